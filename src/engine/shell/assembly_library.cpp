// The library's module table: the core fills its own entries, this fills
// every entry of the modules above it.
#include "engine/shell/program_assembly.h"
#include "engine/shell/engine_globals.h"
#include "core/window.h"
#include "data/archive_cache.h"
#include "data/file_layer.h"
#include "data/stream_function_table.h"
#include "font_input/input/input.h"
#include "font_input/input/text_input.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/draw/soft_image.h"
#include "graphics/gpu/d3d11_swap_chain.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/display_modes.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/screen_capture.h"
#include "model/live2d_module.h"
#include "model/model_module.h"
#include "model/network_module.h"
#include "sound_movie/movie_handle.h"
#include "sound_movie/music_handle.h"
#include "sound_movie/soft_sound.h"
#include "sound_movie/sound_decoder.h"
#include "sound_movie/sound_output_midi.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/sound_system.h"
#include "sound_movie/stream_sound.h"

using namespace DuZiz;

namespace {

// The current directory through the file layer's stream functions, with
// 0 for success as the life cycle expects.
int SavedDirectoryGet(wchar_t* buffer, int bufferBytes) {
    if (!buffer || bufferBytes < 2) return -1;
    buffer[0] = 0;
    int n = FileStreamGetDir(buffer, bufferBytes);
    // A result as large as the buffer means it did not fit.
    if (n <= 0 || n >= bufferBytes / 2 || buffer[0] == 0) {
        buffer[0] = 0;
        return -1;
    }
    return 0;
}
int SavedDirectoryChange(const wchar_t* path) { return path && path[0] && FileStreamChangeDir(path) ? 0 : -1; }

// The screen settings of the graphics front end, with the defaults the
// life cycle's display check expects.
int ScreenModeInfo(int* width, int* height, int* colorBits) {
    GetScreenSizeOrDefault(width, height);
    *colorBits = GetScreenColorBits();
    return 0;
}
int DisplayModeInfo(int index, int display, int* info) {
    GetDisplayModeInfo(index, display, info);
    return info[0] == -1 ? -1 : 0;
}
int SoftwareRenderingRequested() { return g_GraphicsSystemState.softwareRenderingRequested; }
int StoreScreenMode(int width, int height, int colorBits, int refreshRate) {
    return DuZiz::ChangeScreenMode(width, height, colorBits, refreshRate);
}
// The configured refresh rate (0: any), which the display check keeps when
// it falls back to 640 x 480 at 32 bits.
int ConfiguredRefreshRate() { return g_GraphicsSystemState.screen.refreshRate; }

// The archive cache and its stream set: the set is handed to the file
// layer before the layer's table is written, so the table reads archives.
// Start-up may have made the cache already (archives mounted before the
// library starts); that cache is kept.
int ArchiveCacheUp() {
    InitArchiveCache();
    return 0;
}
int StreamFunctionsUp() {
    InstallArchiveStreamFunctions();
    return ResetStreamFunctions();
}

// The file layer: the window start starts it and the window end ends it.
// A layer started earlier (the engine reads its first files before the
// library starts) stays as it is, which is no failure of the start.
int FileAccessUp() {
    InitFileAccess();
    return 0;
}
int FileAccessDown() {
    TermFileAccess();
    return 0;
}

// Input: the window procedure and the message step reach it through here.
int KeyboardUpkeep() { UpdateKeyboardState(0); return 0; }
int TouchFrameIn(const TouchFrame* frame) { return frame ? ApplyTouchFrame(*frame) : 0; }
int MouseClickIn(int button, int x, int y) { LogMouseClick(button, x, y); return 0; }
int MouseButtonIn(int button, int x, int y, int released) { LogMouseButtonEvent(button, x, y, released); return 0; }
int InputMessageFlag(int which, int on) {
    if (which == 0) return on ? SetMessage1135Flag() : ClearMessage1135Flag();
    return on ? SetMessage1136Flag() : ClearMessage1136Flag();
}

int ImeMessage(void* window, unsigned message, uintptr_t wparam, intptr_t lparam) {
    return int(HandleImeMessage(window, message, wparam, lparam));
}

int ModelShutDown() { MDL_ShutDown(); return 0; }
int Live2DShutDown() { Live2DModel_ShutDown(); return 0; }
int NetworkShutDown() { return ShutDownNetwork(); }
int NetworkPump() { return PumpNetworkMessages(1); }
// A socket event belongs to the network module while it is started.
int SocketEvent(uintptr_t socket, unsigned eventWord) {
    return g_NetworkModule.Initialised ? DispatchSocketEvent(socket, eventWord) : -1;
}

LibraryModuleTable BuildLibraryModules() {
    LibraryModuleTable t = CoreLibraryModules();
    // Archives and the file layer.
    t.InitArchiveCache = &ArchiveCacheUp;
    t.TermArchiveCache = &TermArchiveCache;
    t.ResetStreamFunctions = &StreamFunctionsUp;
    t.FileStreamGetDir = &SavedDirectoryGet;
    t.FileStreamChangeDir = &SavedDirectoryChange;
    t.InitFileAccess = &FileAccessUp;
    t.TermFileAccess = &FileAccessDown;
    // Screen settings and display modes.
    t.GetEffectiveFullScreenMode = &GetEffectiveFullScreenMode;
    t.GetScreenModeInfo = &ScreenModeInfo;
    t.GetScreenRefreshRate = &ConfiguredRefreshRate;
    t.GetSelectedDisplay = &GetSelectedDisplay;
    t.GetDisplayModeCount = &GetDisplayModeCount;
    t.GetDisplayModeInfo = &DisplayModeInfo;
    t.IsSoftwareRenderingRequested = &SoftwareRenderingRequested;
    t.ChangeScreenMode = &StoreScreenMode;
    t.ApplyScreenModeChange = &ApplyScreenModeChange;
    // Input and text input.
    t.InitInputDevices = &InitInputDevices;
    t.TermInputDevices = &TermInputDevices;
    t.UpdateKeyboardState = &KeyboardUpkeep;
    t.UpdateJoypadVibrationTimers = &UpdateJoypadVibrationTimers;
    t.RefreshJoypads = &RefreshJoypads;
    t.ReacquireInputDevices = &ReacquireInputDevices;
    t.ApplyJoypadVibration = &ApplyJoypadVibration;
    t.ApplyTouchFrame = &TouchFrameIn;
    t.LogMouseClick = &MouseClickIn;
    t.LogMouseButtonEvent = &MouseButtonIn;
    t.SetInputMessageFlag = &InputMessageFlag;
    t.InitTextInput = &InitTextInput;
    t.TermTextInput = &TermTextInput;
    t.ProcessTextInput = &ProcessTextInput;
    t.PushInputChar = &PushInputChar;
    t.IsInputCharRingFull = &IsInputCharRingFull;
    t.HandleImeMessage = &ImeMessage;
    t.GetImeInputFlags = &GetImeInputFlags;
    t.GetProgramImeSwitch = &GetProgramImeSwitch;
    t.RequestImeRestore = &RequestImeRestore;
    t.DeleteAllTextInputHandles = &DeleteAllTextInputHandles;
    // Sound and movie.
    t.InitSoundDecoding = &InitSoundDecoding;
    t.TermSoundDecoding = &TermSoundDecoding;
    t.InitSoundSystem = &InitSoundSystem;
    t.TermSoundSystem = &TermSoundSystem;
    t.InitMovieSystem = &InitMovieSystem;
    t.TermMovieSystem = &TermMovieSystem;
    t.PauseAllMovies = &PauseAllMovies;
    t.ResumeAllMovies = &ResumeAllMovies;
    t.RefillStreamSounds = &RefillStreamSounds;
    t.UpdateSoftSoundPlayers = &UpdateSoftSoundPlayers;
    t.PauseResumeAllSounds = &PauseResumeAllSounds;
    t.PauseResumeAllSoftSoundPlayers = &PauseResumeAllSoftSoundPlayers;
    t.ReleaseIdleSoundVoices = &ReleaseIdleSoundVoices;
    t.PrunePlayingSoundList = &PrunePlayingSoundList;
    t.DeleteStoppedTemporarySounds = &DeleteStoppedTemporarySounds;
    t.UpdateMusicHandles = &UpdateMusicHandles;
    t.CheckSoundDeviceChange = &CheckSoundDeviceChange;
    t.StopAndDeleteCurrentMusic = &StopAndDeleteCurrentMusic;
    t.HandleMidiNotify = &HandleMidiNotify;
    // Graphics.
    t.SetGraphicsRestoreCallback = &SetGraphicsRestoreCallback;
    t.HasGraphicsRestoreCallback = &HasGraphicsRestoreCallback;
    t.InitializeBaseImageModule = &InitializeBaseImageModule;
    t.TerminateBaseImageModule = &TerminateBaseImageModule;
    t.InitializeSoftImage = &InitializeSoftImage;
    t.TerminateSoftImage = &TerminateSoftImage;
    t.DeleteAllSoftImages = &DeleteAllSoftImages;
    t.InitializeGraphics = &InitializeGraphics;
    t.TerminateGraphics = &TerminateGraphics;
    t.SetDrawTarget = &SetDrawTarget;
    t.GetDrawTargetEntry = &GetDrawTargetEntry;
    t.PresentFrameRefreshBackBufferEntry = &PresentFrameRefreshBackBufferEntry;
    t.GetPresentWaitsForVBlank = &GetPresentWaitsForVBlank;
    t.SwitchPresentVBlankWait = &SwitchPresentVBlankWait;
    t.WindowToScreenCoords = &WindowToScreenCoords;
    t.ScreenToWindowCoords = &ScreenToWindowCoords;
    t.EnableMaskScreen = &EnableMaskScreen;
    t.IsMaskScreenEnabled = &IsMaskScreenEnabled;
    t.ReleaseIdleUploadBuffers = &ReleaseIdleUploadBuffers;
    t.CheckD3D9DeviceLost = &CheckD3D9DeviceLost;
    t.IsGraphicsStartingOrPresenting = &IsGraphicsStartingOrPresenting;
    t.GetActiveGraphicsInterface = &GetActiveGraphicsInterface;
    t.ReleaseGraphicsDevice = &ReleaseGraphicsDevice;
    t.RecreateGraphicsDevice = &RecreateGraphicsDevice;
    t.Graphics_D3D11_SetMainFullScreenState = &Graphics_D3D11_SetMainFullScreenState;
    // Models, Live2D and network.
    t.MDL_StartUp = &MDL_StartUp;
    t.MDL_ShutDown = &ModelShutDown;
    t.Live2DModel_StartUp = &Live2DModel_StartUp;
    t.Live2DModel_ShutDown = &Live2DShutDown;
    t.PumpNetworkMessages = &NetworkPump;
    t.ShutDownNetwork = &NetworkShutDown;
    t.HandleSocketEvent = &SocketEvent;
    return t;
}

} // namespace

const LibraryModuleTable& AssembledLibraryModules() {
    static const LibraryModuleTable table = BuildLibraryModules();
    return table;
}

void AssembleLibraryModules() { LibraryModules = AssembledLibraryModules(); }

namespace {
// Screenshots and the screen-image commands save the game screen: the
// size the engine took from the basic game data.
int GameScreenSize(int* width, int* height) {
    *width = ScreenWidth;
    *height = ScreenHeight;
    return 0;
}
} // namespace

void AssembleLibraryEngineLinks() { ScreenCaptureNeighbours.GetGameScreenSize = &GameScreenSize; }
