// Library life cycle: start-up, shut-down and the message step. The other
// modules are reached through the module table (library_modules.h) and
// Windows through the run-time table.
#include "core/library.h"
#include "core/api_lock.h"
#include "core/async_load.h"
#include "core/format_engine.h"
#include "core/library_modules.h"
#include "core/win_wrappers.h"
#include "core/window.h"
#include <cstdarg>
#include <cwchar>

namespace DuZiz {

LibrarySystemState g_LibrarySystem;

namespace {

// Which parts of the library are up, so that a failed start ends exactly
// what it started and shut-down ends everything in its fixed order.
struct ModulesUp {
    bool archiveCache, savedDirectory, window, input, soundDecoding, sound, baseImage, softImage,
        movie, graphics, textInput, onScreenLog, model, live2d;
};
ModulesUp g_up;
bool g_comOpen = false;

LibraryModuleTable& M() { return LibraryModules; }

void LogText(const wchar_t* text) { M().AddLogLine(text); }


// Exclusive full screen: not windowed and a full-screen mode other than
// the desktop resolution. Window mode and full screen at the desktop
// resolution behave alike.
bool ExclusiveFullScreen() { return g_WindowState.windowed == 0 && M().GetEffectiveFullScreenMode() != 0; }

bool Paused() {
    const WindowState& w = g_WindowState;
    return (!w.active || w.minimized) && !w.runInBackground;
}

void OpenComApartment() {
    if (g_comOpen) return;
    LogText(L"ＣＯＭの初期化... ");
    HRESULT hr = WinApi.CoInitializeEx ? WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) : E_FAIL;
    if (SUCCEEDED(hr)) {
        LogText(L"成功\n");
        g_comOpen = true;
    } else {
        LogText(L"失敗\n");
    }
}

void CloseComApartment() {
    if (!g_comOpen) return;
    EnsureWindowsApi();
    if (WinApi.CoUninitialize) WinApi.CoUninitialize();
    LogText(L"ＣＯＭを終了... 完了\n");
    g_comOpen = false;
}

// The configured mode must exist on the display; when it does not, the
// search widens to 32-bit modes (software rendering) or the mode becomes
// 640 x 480 at 32 bits, and the check makes one further pass. A missing
// mode is only logged.
void CheckDisplayMode() {
    int accept32 = 0;
    for (int pass = 0; pass < 3; ++pass) {
        int width = 640, height = 480, bits = 16;
        M().GetScreenModeInfo(&width, &height, &bits);
        ModuleLogFormat(true, L"設定されている画面設定 %dx%d %dbit color", width, height, bits);
        int display = M().GetSelectedDisplay();
        int count = M().GetDisplayModeCount(display);
        bool found = false;
        for (int i = 0; i < count && !found; ++i) {
            int info[4] = {-1, -1, -1, -1};
            M().GetDisplayModeInfo(i, display, info);
            found = info[0] == width && info[1] == height && (info[2] == bits || (accept32 && info[2] == 32));
        }
        if (found) return;
        LogText(L"対応している画面モードなし\n");
        if (width != 640 || height != 480 || bits != 16) return;
        if (M().IsSoftwareRenderingRequested()) {
            if (accept32) return;
            accept32 = 1;
            continue;
        }
        M().ChangeScreenMode(640, 480, 32, M().GetScreenRefreshRate());
    }
}

bool DesktopIs24Bit() {
    int width, height, bits = 16;
    M().GetScreenModeInfo(&width, &height, &bits);
    int desktop = 0;
    if (WinApi.GetDC && WinApi.GetDeviceCaps && WinApi.ReleaseDC) {
        HDC dc = WinApi.GetDC(nullptr);
        desktop = WinApi.GetDeviceCaps(dc, BITSPIXEL) * WinApi.GetDeviceCaps(dc, PLANES);
        WinApi.ReleaseDC(nullptr, dc);
    }
    return (desktop == 24 && !ExclusiveFullScreen()) || bits == 24;
}

// Ends every module that is up, in the fixed order of shut-down (steps 2 to
// 13). The caller decides about the allocation dump, the log and the table.
void EndModules() {
    LibrarySystemState& s = g_LibrarySystem;
    WindowState& w = g_WindowState;
    SetAsyncLoadEnabled(0);
    while (M().GetAsyncLoadRequestCount() > 0) {
        M().ProcessDeferredHandleDeletes(0);
        M().ProcessMainThreadCalls();
        WinApi.Sleep(1);
    }
    M().ProcessDeferredHandleDeletes(1);
    w.ending = 1;

    if (g_up.softImage) M().DeleteAllSoftImages();
    if (g_up.onScreenLog) M().TermOnScreenLog();
    M().ShutDownNetwork();
    if (g_up.live2d) M().Live2DModel_ShutDown();
    if (g_up.sound) M().StopAndDeleteCurrentMusic();
    if (g_up.model) M().MDL_ShutDown();
    if (g_up.graphics) M().TerminateGraphics();
    if (g_up.baseImage) M().TerminateBaseImageModule();
    if (g_up.softImage) M().TerminateSoftImage();
    if (g_up.movie) M().TermMovieSystem();
    if (g_up.input) M().TermInputDevices();
    if (g_up.textInput) M().TermTextInput();
    if (g_up.sound) M().TermSoundSystem();
    if (g_up.soundDecoding) M().TermSoundDecoding();

    HWND window = static_cast<HWND>(w.window);
    if (g_up.window) M().EndMainWindow();
    CloseComApartment();
    s.started = 0;

    if (g_up.window) {
        // Let the window's last messages through. Without a window the step
        // has nothing to pump, so the loop also ends when the window is gone.
        while (RunMessageStep() == 0 && !w.quit && !w.windowDestroyed && w.window) {}
        HINSTANCE instance = WinGetModuleHandle(nullptr);
        WinUnregisterClass(GetMainWindowClassName(), instance);
        for (int tries = 0; window && tries < 50 && WinFindWindow(GetMainWindowClassName(), nullptr) == window;
             ++tries) {
            WinApi.DestroyWindow(window);
            WinApi.Sleep(100);
        }
    }
    if (g_up.savedDirectory) M().FileStreamChangeDir(s.savedDirectory);
    if (g_up.archiveCache) M().TermArchiveCache();
    w.ending = 0;
    g_up = ModulesUp{};
}

// A start step failed: log it, end what was started and report -1. The log
// stays open, so its lines about the failure survive.
int FailStart() {
    M().DecreaseLogIndent();
    LogText(L"DAvarerの初期化処理失敗\n");
    EndModules();
    g_LibrarySystem.starting = 0;
    return -1;
}

} // namespace

int InitializeLibrary() {
    LibrarySystemState& s = g_LibrarySystem;
    WindowState& w = g_WindowState;
    if (s.started) return 0;
    LogText(L"DAvarerの初期化処理開始\n");
    M().IncreaseLogIndent();
    EnsureWindowsApi();

    s.starting = 1;
    w.quit = 0;
    s.endRequested = 0;
    g_up = ModulesUp{};

    M().InitCharCodeLayer();
    M().BuildSineTable();
    M().SetupCharCodeFromSystem();
    M().InitArchiveCache();
    g_up.archiveCache = true;
    M().ResetStreamFunctions();
    s.savedDirectory[0] = 0;
    g_up.savedDirectory = M().FileStreamGetDir(s.savedDirectory, int(sizeof s.savedDirectory)) == 0;
    M().StartLogFile();

    if (ExclusiveFullScreen()) CheckDisplayMode();
    if (DesktopIs24Bit()) {
        LogText(L"DAvarerは２４ビットカラーモードに対応していません\n");
        M().DecreaseLogIndent();
        M().AddErrorLogLine(0x01010001, L"DAvarerの初期化処理失敗\n");
        EndModules();
        s.starting = 0;
        return -1;
    }

    SetupTimerBase();
    M().LogSystemInfo();
    M().SetGraphicsRestoreCallback(nullptr);
    OpenComApartment();

    if (M().StartMainWindow() == -1) {
        w.quit = 1;
        s.endRequested = 1;
        return FailStart();
    }
    g_up.window = true;
    if (M().InitInputDevices() == -1) return FailStart();
    g_up.input = true;
    M().InitSoundDecoding();
    g_up.soundDecoding = true;
    M().InitSoundSystem();
    g_up.sound = true;
    M().InitializeBaseImageModule();
    g_up.baseImage = true;
    M().InitializeSoftImage();
    g_up.softImage = true;
    M().InitMovieSystem();
    g_up.movie = true;
    if (M().InitializeGraphics() < 0) return FailStart();
    g_up.graphics = true;
    M().InitTextInput();
    g_up.textInput = true;

    s.started = 1;
    if (ExclusiveFullScreen()) M().BringMainWindowToFront();
    M().InitOnScreenLog();
    g_up.onScreenLog = true;
    M().SetDrawTarget(-2);
    M().SetDrawTarget(-4);
    if (M().MDL_StartUp() < 0) return FailStart();
    g_up.model = true;
    M().Live2DModel_StartUp();
    g_up.live2d = true;

    s.starting = 0;
    M().DecreaseLogIndent();
    LogText(L"DAvarerの初期化処理終了\n");
    return 0;
}

int TerminateLibrary() {
    if (!g_LibrarySystem.started) return 0;
    EnsureWindowsApi();
    EndModules();
    M().DumpTrackedAllocs();
    M().EndLogFile();
    M().ReleaseTrackedHeaps();
    UnbindWindowsApi();
    return 0;
}

namespace {
// A registered dialog gets one look at its own messages after each
// message the step takes.
void PeekDialogMessage() {
    HWND dialog = static_cast<HWND>(g_WindowState.dialogWindow);
    if (!dialog) return;
    MSG msg;
    if (WinPeekMessage(&msg, dialog, 0, 0, PM_REMOVE)) WinIsDialogMessage(dialog, &msg);
}

// The timers a message step has taken. A timer whose handler, with the
// window messages it brings, takes as long as its period is due again
// whenever the queue is looked into: the front screen's refresh presents
// and sets itself again every 32 ms, and a slow present can outlast that.
// A step that waits for an empty queue would then never end. So a step
// takes each timer once; when it is due again it waits in the queue for
// the next step and counts as nothing waiting. (Windows hands out a timer
// only when nothing else is waiting, so the first look meets it last.)
class TakenTimers {
public:
    bool Has(const MSG& msg) const {
        if (count_ == kMost) return true;   // that many in one step: the rest wait
        for (int i = 0; i < count_; ++i)
            if (windows_[i] == msg.hwnd && ids_[i] == msg.wParam) return true;
        return false;
    }
    void Add(const MSG& msg) {
        if (count_ == kMost || Has(msg)) return;
        windows_[count_] = msg.hwnd;
        ids_[count_++] = msg.wParam;
    }
private:
    static constexpr int kMost = 8;
    HWND windows_[kMost] = {};
    WPARAM ids_[kMost] = {};
    int count_ = 0;
};

// Takes every pending message, each timer once per step. Returns the
// number taken; `quitSeen` is set when the quit flag stops the pump.
int PumpMessages(TakenTimers& timers, bool& quitSeen) {
    WindowState& w = g_WindowState;
    int taken = 0;
    MSG msg;
    for (;;) {
        if (w.quit) {
            quitSeen = true;
            return taken;
        }
        // The look without a filter sees every message of the thread: the
        // ones posted to the thread itself and those of all its windows.
        // The narrower looks that follow can only find what the first one
        // left, so they are made only when it found one it did not take.
        // An empty queue, the common case, thus costs one look, not three:
        // each is a trip to the window system, and a message step runs
        // several times a frame.
        const bool pending = WinPeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) != 0 &&
                             !(msg.message == WM_TIMER && timers.Has(msg));
        bool got = pending && WinPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE);
        // Messages posted to the thread itself, then the main window's.
        if (!got && pending) got = WinPeekMessage(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE);
        if (!got && pending && w.window)
            got = WinPeekMessage(&msg, static_cast<HWND>(w.window), 0, 0, PM_REMOVE);
        if (!got) {
            PeekDialogMessage();
            return taken;
        }
        ++taken;
        if (msg.message == WM_TIMER) timers.Add(msg);
        HWND dialog = static_cast<HWND>(w.dialogWindow);
        if (!(dialog && WinIsDialogMessage(dialog, &msg))) {
            if (msg.message == WM_ACTIVATEAPP && w.windowed) w.active = LOWORD(msg.wParam) != 0;
            if (msg.message == WM_QUIT) {
                w.quit = 1;
                g_LibrarySystem.endRequested = 1;
            }
            WinApi.TranslateMessage(&msg);
            WinDispatchMessage(&msg);
        }
        PeekDialogMessage();
    }
}

// Sound streaming on a one-processor machine; with more processors the
// streaming thread does this.
void SingleProcessorSoundUpkeep() {
    if (g_WindowState.processorCount > 1) return;
    M().RefillStreamSounds();
    M().UpdateSoftSoundPlayers();
    M().ReleaseIdleSoundVoices();
    M().PrunePlayingSoundList();
}

void PausedUpkeep() {
    M().UpdateTrackedHeapTime();
    M().PumpNetworkMessages();
    SingleProcessorSoundUpkeep();
    M().DeleteStoppedTemporarySounds();
    M().ReleaseIdleUploadBuffers();
    M().ProcessDeferredHandleDeletes(0);
    M().ProcessMainThreadCalls();
    WinApi.Sleep(1);
}
} // namespace

int RunMessageStep() {
    WindowState& w = g_WindowState;
    if (w.textInputGuard) return 0;
    EnsureWindowsApi();
    w.inMessageStep = 1;
    if (!w.window) {
        w.inMessageStep = 0;
        return w.quit == 1 ? -1 : 0;
    }
    bool mainThread = WinApi.GetCurrentThreadId() == w.mainThreadId;

    bool previousEmpty = false;
    TakenTimers timers;
    for (int passes = 0;;) {
        bool ready = w.closeRequested || w.activationCount > 0 || w.runInBackground ||
                     (w.active && !w.minimized);
        // While not ready (inactive, paused) the pass always runs: this is
        // how the program waits in the background.
        if (ready && (previousEmpty || w.quit)) break;
        if (Paused()) {
            WinApi.Sleep(1);
            int now = GetMillisecondCount();
            if (w.refreshPending && now - w.lastRefreshMs > 64) {
                M().PresentFrameRefreshBackBufferEntry();
                w.lastRefreshMs = now;
                w.refreshPending = 0;
            }
        }
        bool quitSeen = false;
        previousEmpty = PumpMessages(timers, quitSeen) == 0;
        if (quitSeen) break;
        if (Paused()) PausedUpkeep();
        if (w.quit || !mainThread) break;
        ++passes;
        if (w.ending && passes >= 10) break;
    }

    if (mainThread) M().FullScreenCursorUpkeep();
    if (!w.closeRequested) {
        M().DrainActivationEvents();
    }

    SingleProcessorSoundUpkeep();
    M().DeleteStoppedTemporarySounds();
    M().ReleaseIdleUploadBuffers();
    if (!w.quit) {
        M().ProcessDeferredHandleDeletes(0);
        M().ProcessMainThreadCalls();
    }
    M().UpdateMusicHandles();
    if (w.joypadRefreshPending) {
        w.joypadRefreshPending = 0;
        if (!w.quit) M().RefreshJoypads();
    }
    M().UpdateKeyboardState();
    M().UpdateJoypadVibrationTimers();
    M().PumpNetworkMessages();
    M().UpdateTrackedHeapTime();
    M().CheckSoundDeviceChange();
    w.textInputGuard = 1;
    M().ProcessTextInput();
    w.textInputGuard = 0;

    w.inMessageStep = 0;
    return w.quit == 1 ? -1 : 0;
}

int LockedInitializeLibrary() {
    if (g_LibrarySystem.started) return 0;
    EnterApiLock();
    int result = InitializeLibrary();
    LeaveApiLock();
    return result;
}

int LockedRunMessageStep() {
    EnterApiLock();
    int result = RunMessageStep();
    LeaveApiLock();
    return result;
}

int LockedTerminateLibrary() {
    if (!g_LibrarySystem.started) return 0;
    EnterApiLock();
    TerminateLibrary();
    LeaveApiLock();
    CloseApiLock();
    return 0;
}

int IsLibraryStarted() { return g_LibrarySystem.started; }
int IsEndRequested() { return g_LibrarySystem.endRequested; }

void FatalErrorExit(const wchar_t* text) {
    M().AddLogLine(text ? text : L"");
    M().AddLogLine(L"\n");
    TerminateLibrary();
    CloseApiLock();
    EnsureWindowsApi();
    WinApi.ExitProcess(UINT(-1));
    for (;;) {}
}

void FatalErrorExitWide(const wchar_t* text) { FatalErrorExit(text); }

void FatalErrorFormat(const wchar_t* format, ...) {
    wchar_t buffer[1024];
    va_list args;
    va_start(args, format);
    if (FormatStringInFormatV(1200, 1, 65001, 1200, buffer, 1024, format, args) < 0) buffer[0] = 0;
    va_end(args);
    FatalErrorExitWide(buffer);
}

} // namespace DuZiz
