// The module operations that library start-up, shut-down and the message
// step call, one line each: LIBRARY_MODULE(name, parameters). Every one
// returns an int (0 on success; a start returns -1 on failure).
// Expanded by library_modules.h into the dispatch table.
// No include guard: included once per expansion (library_modules.h brings
// <cstdint> for the pointer-sized integers).

// The log.
LIBRARY_MODULE(AddLogLine, (const wchar_t* text))
LIBRARY_MODULE(AddErrorLogLine, (int errorCode, const wchar_t* text))
LIBRARY_MODULE(IncreaseLogIndent, ())
LIBRARY_MODULE(DecreaseLogIndent, ())
LIBRARY_MODULE(StartLogFile, ())
LIBRARY_MODULE(EndLogFile, ())
LIBRARY_MODULE(LogSystemInfo, ())
LIBRARY_MODULE(InitOnScreenLog, ())
LIBRARY_MODULE(TermOnScreenLog, ())

// Character codes, base tables, archive cache and file layer.
LIBRARY_MODULE(InitCharCodeLayer, ())
LIBRARY_MODULE(BuildSineTable, ())
LIBRARY_MODULE(SetupCharCodeFromSystem, ())
LIBRARY_MODULE(InitArchiveCache, ())
LIBRARY_MODULE(TermArchiveCache, ())
LIBRARY_MODULE(ResetStreamFunctions, ())
LIBRARY_MODULE(FileStreamGetDir, (wchar_t* buffer, int bufferBytes))
LIBRARY_MODULE(FileStreamChangeDir, (const wchar_t* path))
LIBRARY_MODULE(InitFileAccess, ())
LIBRARY_MODULE(TermFileAccess, ())

// Screen settings and display modes.
LIBRARY_MODULE(GetEffectiveFullScreenMode, ())
LIBRARY_MODULE(GetScreenModeInfo, (int* width, int* height, int* colorBits))
LIBRARY_MODULE(GetScreenRefreshRate, ())
LIBRARY_MODULE(GetSelectedDisplay, ())
LIBRARY_MODULE(GetDisplayModeCount, (int display))
LIBRARY_MODULE(GetDisplayModeInfo, (int mode, int display, int* widthHeightBitsRate))
LIBRARY_MODULE(IsSoftwareRenderingRequested, ())
LIBRARY_MODULE(ChangeScreenMode, (int width, int height, int colorBits, int refreshRate))
LIBRARY_MODULE(ApplyScreenModeChange, (int width, int height, int colorBits, int windowModeFlag, int refreshRate,
                                       int exactModeFlag))

// Main window.
LIBRARY_MODULE(StartMainWindow, ())
LIBRARY_MODULE(EndMainWindow, ())
LIBRARY_MODULE(BringMainWindowToFront, ())
LIBRARY_MODULE(FullScreenCursorUpkeep, ())
LIBRARY_MODULE(DrainActivationEvents, ())

// Memory, handles and asynchronous loading.
LIBRARY_MODULE(UpdateTrackedHeapTime, ())
LIBRARY_MODULE(DumpTrackedAllocs, ())
LIBRARY_MODULE(ReleaseTrackedHeaps, ())
LIBRARY_MODULE(ProcessDeferredHandleDeletes, (int all))
LIBRARY_MODULE(GetAsyncLoadRequestCount, ())
LIBRARY_MODULE(ProcessMainThreadCalls, ())

// Input and text input.
LIBRARY_MODULE(InitInputDevices, ())
LIBRARY_MODULE(TermInputDevices, ())
LIBRARY_MODULE(UpdateKeyboardState, ())
LIBRARY_MODULE(UpdateJoypadVibrationTimers, ())
LIBRARY_MODULE(RefreshJoypads, ())
LIBRARY_MODULE(ReacquireInputDevices, ())
LIBRARY_MODULE(ApplyJoypadVibration, ())
LIBRARY_MODULE(ApplyTouchFrame, (const TouchFrame* frame))
LIBRARY_MODULE(LogMouseClick, (int button, int x, int y))
LIBRARY_MODULE(LogMouseButtonEvent, (int button, int x, int y, int released))
LIBRARY_MODULE(SetInputMessageFlag, (int which, int on))
LIBRARY_MODULE(InitTextInput, ())
LIBRARY_MODULE(TermTextInput, ())
LIBRARY_MODULE(ProcessTextInput, ())
LIBRARY_MODULE(PushInputChar, (int unit))
LIBRARY_MODULE(IsInputCharRingFull, ())
LIBRARY_MODULE(HandleImeMessage, (void* window, unsigned message, uintptr_t wparam, intptr_t lparam))
LIBRARY_MODULE(GetImeInputFlags, ())
LIBRARY_MODULE(GetProgramImeSwitch, ())
LIBRARY_MODULE(RequestImeRestore, ())
LIBRARY_MODULE(DeleteAllTextInputHandles, ())

// Sound and movie.
LIBRARY_MODULE(InitSoundDecoding, ())
LIBRARY_MODULE(TermSoundDecoding, ())
LIBRARY_MODULE(InitSoundSystem, ())
LIBRARY_MODULE(TermSoundSystem, ())
LIBRARY_MODULE(InitMovieSystem, ())
LIBRARY_MODULE(TermMovieSystem, ())
LIBRARY_MODULE(PauseAllMovies, ())
LIBRARY_MODULE(ResumeAllMovies, ())
LIBRARY_MODULE(RefillStreamSounds, ())
LIBRARY_MODULE(UpdateSoftSoundPlayers, ())
LIBRARY_MODULE(PauseResumeAllSounds, (int pause))
LIBRARY_MODULE(PauseResumeAllSoftSoundPlayers, (int pause))
LIBRARY_MODULE(ReleaseIdleSoundVoices, ())
LIBRARY_MODULE(PrunePlayingSoundList, ())
LIBRARY_MODULE(DeleteStoppedTemporarySounds, ())
LIBRARY_MODULE(UpdateMusicHandles, ())
LIBRARY_MODULE(CheckSoundDeviceChange, ())
LIBRARY_MODULE(StopAndDeleteCurrentMusic, ())
LIBRARY_MODULE(HandleMidiNotify, ())

// Graphics.
LIBRARY_MODULE(SetGraphicsRestoreCallback, (int (*routine)()))
// 1 when a graphics-restore routine is registered (library start-up
// registers the default one), else 0.
LIBRARY_MODULE(HasGraphicsRestoreCallback, ())
LIBRARY_MODULE(InitializeBaseImageModule, ())
LIBRARY_MODULE(TerminateBaseImageModule, ())
LIBRARY_MODULE(InitializeSoftImage, ())
LIBRARY_MODULE(TerminateSoftImage, ())
LIBRARY_MODULE(DeleteAllSoftImages, ())
LIBRARY_MODULE(InitializeGraphics, ())
LIBRARY_MODULE(TerminateGraphics, ())
LIBRARY_MODULE(SetDrawTarget, (int target))
// The current draw target: -2 the back screen, -4 the front screen, else a
// graph handle.
LIBRARY_MODULE(GetDrawTargetEntry, ())
LIBRARY_MODULE(PresentFrameRefreshBackBufferEntry, ())
LIBRARY_MODULE(IsGraphicsStartingOrPresenting, ())
// The present's wait for the vertical blank (1 waits). The window's repaint
// switches it off around its present and back, also after start-up.
LIBRARY_MODULE(GetPresentWaitsForVBlank, ())
LIBRARY_MODULE(SwitchPresentVBlankWait, (int wait))
// Full screen's mapping between desktop points and draw-screen points; -1
// (the core's answer without a front end) leaves the point as it was.
LIBRARY_MODULE(WindowToScreenCoords, (int x, int y, int* outX, int* outY))
LIBRARY_MODULE(ScreenToWindowCoords, (int x, int y, int* outX, int* outY))
// The mask screen's switch and its setting.
LIBRARY_MODULE(EnableMaskScreen, (int flag))
LIBRARY_MODULE(IsMaskScreenEnabled, ())
LIBRARY_MODULE(ReleaseIdleUploadBuffers, ())
LIBRARY_MODULE(CheckD3D9DeviceLost, ())
// 1 Direct3D 9 or 2 Direct3D 11 while that interface's device is in use,
// 0 without a GPU device.
LIBRARY_MODULE(GetActiveGraphicsInterface, ())
// Lets the graphics device go / makes it again in the current mode (the
// exclusive full-screen activation changes without Direct3D 11).
LIBRARY_MODULE(ReleaseGraphicsDevice, ())
LIBRARY_MODULE(RecreateGraphicsDevice, ())
// Puts the Direct3D 11 swap chain into exclusive full screen (1) or takes
// it out (0); does nothing without a Direct3D 11 swap chain.
LIBRARY_MODULE(Graphics_D3D11_SetMainFullScreenState, (int on))

// Models, Live2D and network.
LIBRARY_MODULE(MDL_StartUp, ())
LIBRARY_MODULE(MDL_ShutDown, ())
LIBRARY_MODULE(Live2DModel_StartUp, ())
LIBRARY_MODULE(Live2DModel_ShutDown, ())
LIBRARY_MODULE(PumpNetworkMessages, ())
LIBRARY_MODULE(ShutDownNetwork, ())
// A socket event the main window received; -1 when no started network
// module takes it (the window's default processing then gets it).
LIBRARY_MODULE(HandleSocketEvent, (uintptr_t socket, unsigned eventWord))
