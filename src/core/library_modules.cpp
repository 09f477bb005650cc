// The default module table. Entries marked as stand-ins succeed and do
// nothing (or the least the life cycle needs) until their module exists;
// the module then takes the entry over.
#include "core/library_modules.h"
#include <cstdarg>
#include <cwchar>
#include "core/async_load.h"
#include "core/char_code.h"
#include "core/format_engine.h"
#include "core/handle_manager.h"
#include "core/tracked_memory.h"
#include "core/log.h"
#include "core/on_screen_log.h"
#include "core/sine_table.h"
#include "core/system_info_log.h"
#include "core/win_wrappers.h"
#include "core/window.h"
#include "sound_movie/movie_handle.h"
#include "sound_movie/music_handle.h"
#include "sound_movie/soft_sound.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/sound_output_midi.h"
#include "sound_movie/sound_system.h"
#include "sound_movie/stream_sound.h"
#include "data/archive_cache.h"
#include "data/file_layer.h"
#include "data/stream_function_table.h"
#include "font_input/input/input.h"
#include "font_input/input/text_input.h"
#include "graphics/base_image.h"
#include "graphics/draw/soft_image.h"
#include "graphics/graph/display_modes.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "model/model_module.h"
#include "sound_movie/sound_decoder.h"
#include "model/network_module.h"

namespace DuZiz {
namespace {

// The stand-in of any entry: succeeds and does nothing.
template <class... Args> int NoOp(Args...) { return 0; }
template <class... Args> constexpr auto NoOpFor(int (*)(Args...)) { return &NoOp<Args...>; }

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
int RefreshRate60() { return 60; }

// The system information log, and the processor count it found for the
// message step.
int SystemInfo() {
    LogSystemInfo();
    int processors = GetLogicalProcessorCount();
    g_WindowState.processorCount = processors > 0 ? processors : 1;
    return 0;
}

int BringToFront() { return BringWindowToFront(g_WindowState.window); }

int WithLog(const wchar_t* text) { return AddLogLine(text); }
int WithErrorLog(int code, const wchar_t* text) { return AddErrorLogLine(code, text); }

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

int ModelShutDown() { MDL_ShutDown(); return 0; }
int Live2DShutDown() { Live2DModel_ShutDown(); return 0; }
int NetworkShutDown() { return ShutDownNetwork(); }
int NetworkPump() { return PumpNetworkMessages(1); }

const LibraryModuleTable kDefaults = [] {
    LibraryModuleTable t{};
    // Everything not named below is a stand-in that succeeds.
#define LIBRARY_MODULE(name, params) t.name = NoOpFor(t.name);
#include "core/library_module_list.h"
#undef LIBRARY_MODULE
    t.AddLogLine = &WithLog;
    t.AddErrorLogLine = &WithErrorLog;
    t.IncreaseLogIndent = &IncreaseLogIndent;
    t.DecreaseLogIndent = &DecreaseLogIndent;
    t.StartLogFile = &StartLogFile;
    t.EndLogFile = &EndLogFile;
    t.InitCharCodeLayer = &InitCharCodeLayer;
    t.BuildSineTable = &BuildSineTable;
    t.SetupCharCodeFromSystem = &SetupCharCodeFromSystem;
    t.LogSystemInfo = &SystemInfo;
    t.InitOnScreenLog = &InitOnScreenLog;
    t.TermOnScreenLog = &TermOnScreenLog;
    t.GetAsyncLoadRequestCount = &GetAsyncLoadRequestCount;
    t.ProcessMainThreadCalls = &ProcessMainThreadCalls;
    t.UpdateTrackedHeapTime = &UpdateTrackedHeapTime;
    t.DumpTrackedAllocs = &DumpTrackedAllocs;
    t.ReleaseTrackedHeaps = &ReleaseTrackedHeaps;
    t.ProcessDeferredHandleDeletes = &ProcessDeferredHandleDeletes;
    t.InitArchiveCache = &ArchiveCacheUp;
    t.TermArchiveCache = &TermArchiveCache;
    t.ResetStreamFunctions = &StreamFunctionsUp;
    t.FileStreamGetDir = &SavedDirectoryGet;
    t.FileStreamChangeDir = &SavedDirectoryChange;
    t.InitFileAccess = &FileAccessUp;
    t.TermFileAccess = &FileAccessDown;
    t.GetScreenModeInfo = &ScreenModeInfo;
    t.GetScreenRefreshRate = &RefreshRate60;
    t.GetDisplayModeCount = &GetDisplayModeCount;
    t.GetDisplayModeInfo = &DisplayModeInfo;
    t.ChangeScreenMode = &StoreScreenMode;
    t.ApplyScreenModeChange = &ApplyScreenModeChange;
    t.GetSelectedDisplay = &GetSelectedDisplay;
    t.IsSoftwareRenderingRequested = &SoftwareRenderingRequested;
    t.SetGraphicsRestoreCallback = &SetGraphicsRestoreCallback;
    t.InitializeGraphics = &InitializeGraphics;
    t.TerminateGraphics = &TerminateGraphics;
    t.SetDrawTarget = &SetDrawTarget;
    t.CheckD3D9DeviceLost = &CheckD3D9DeviceLost;
    t.PresentFrameRefreshBackBufferEntry = &PresentFrameRefreshBackBufferEntry;
    t.ReleaseIdleUploadBuffers = &ReleaseIdleUploadBuffers;
    t.StartMainWindow = &StartMainWindow;
    t.EndMainWindow = &EndMainWindow;
    t.BringMainWindowToFront = &BringToFront;
    t.DrainActivationEvents = &DrainActivationEvents;
    t.FullScreenCursorUpkeep = &FullScreenCursorUpkeep;
    t.GetEffectiveFullScreenMode = &GetEffectiveFullScreenMode;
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
    t.RequestImeRestore = &RequestImeRestore;
    t.DeleteAllTextInputHandles = &DeleteAllTextInputHandles;
    t.InitializeBaseImageModule = &InitializeBaseImageModule;
    t.TerminateBaseImageModule = &TerminateBaseImageModule;
    t.InitializeSoftImage = &InitializeSoftImage;
    t.TerminateSoftImage = &TerminateSoftImage;
    t.DeleteAllSoftImages = &DeleteAllSoftImages;
    t.InitSoundDecoding = &InitSoundDecoding;
    t.TermSoundDecoding = &TermSoundDecoding;
    t.MDL_StartUp = &MDL_StartUp;
    t.MDL_ShutDown = &ModelShutDown;
    t.Live2DModel_StartUp = &Live2DModel_StartUp;
    t.Live2DModel_ShutDown = &Live2DShutDown;
    t.PumpNetworkMessages = &NetworkPump;
    t.ShutDownNetwork = &NetworkShutDown;
    t.InitSoundSystem = &InitSoundSystem;
    t.InitMovieSystem = &InitMovieSystem;
    t.TermMovieSystem = &TermMovieSystem;
    t.PauseAllMovies = &PauseAllMovies;
    t.ResumeAllMovies = &ResumeAllMovies;
    t.TermSoundSystem = &TermSoundSystem;
    t.ReleaseIdleSoundVoices = &ReleaseIdleSoundVoices;
    t.PrunePlayingSoundList = &PrunePlayingSoundList;
    t.DeleteStoppedTemporarySounds = &DeleteStoppedTemporarySounds;
    t.CheckSoundDeviceChange = &CheckSoundDeviceChange;
    t.RefillStreamSounds = &RefillStreamSounds;
    t.UpdateSoftSoundPlayers = &UpdateSoftSoundPlayers;
    t.PauseResumeAllSounds = &PauseResumeAllSounds;
    t.PauseResumeAllSoftSoundPlayers = &PauseResumeAllSoftSoundPlayers;
    t.UpdateMusicHandles = &UpdateMusicHandles;
    t.StopAndDeleteCurrentMusic = &StopAndDeleteCurrentMusic;
    t.HandleMidiNotify = &HandleMidiNotify;
    return t;
}();

} // namespace

const LibraryModuleTable& DefaultLibraryModules() { return kDefaults; }
LibraryModuleTable LibraryModules = kDefaults;

int ModuleLogFormat(bool lineFeed, const wchar_t* format, ...) {
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    if (FormatStringInFormatV(1200, 1, 65001, 1200, buffer, 1022, format, args) < 0) buffer[0] = 0;
    va_end(args);
    if (lineFeed) std::wcscat(buffer, L"\n");
    return LibraryModules.AddLogLine(buffer);
}

} // namespace DuZiz
