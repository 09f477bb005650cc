// Library start-up, shut-down and the message step: the order of the module
// calls and log lines, each failing start step, a second start, and the
// message step's pumping, upkeep order and quit.
#include "core/library.h"
#include "engine/shell/program_assembly.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/tracked_memory.h"
#include "data/file_layer.h"
#include "data/text_encoding.h"
#include "font_input/input/text_input_state.h"
#include "memory_test_support.h"
#include "scratch_log.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace DuZiz;

namespace {

std::vector<std::string> g_trace;
int Record(const char* name) {
    g_trace.push_back(name);
    return 0;
}

// A recorder for every module entry: it writes the entry's name.
#define LIBRARY_MODULE(name, params) int Rec_##name params { return Record(#name); }
#include "core/library_module_list.h"
#undef LIBRARY_MODULE

int RecLog(const wchar_t* text) {
    g_trace.push_back("log:" + WideToUtf8(text));
    return 0;
}
int RecErrorLog(int code, const wchar_t* text) {
    char prefix[32];
    snprintf(prefix, sizeof prefix, "error %08X:", code);
    g_trace.push_back(prefix + WideToUtf8(text));
    return code ? -1 : 0;
}
int RecDrawTarget(int target) {
    g_trace.push_back("SetDrawTarget(" + std::to_string(target) + ")");
    return 0;
}
int RecDeferredDeletes(int all) {
    g_trace.push_back("ProcessDeferredHandleDeletes(" + std::to_string(all) + ")");
    return 0;
}
int FakeStartWindow() {
    Record("StartMainWindow");
    g_WindowState.window = nullptr;   // no real window: the message step has nothing to pump
    return 0;
}
int FakeEndWindow() { return Record("EndMainWindow"); }
int RecordedEndWindow() {
    Record("EndMainWindow");
    return EndMainWindow();
}
int FailWith(const char* name) { Record(name); return -1; }
int FailInput() { return FailWith("InitInputDevices"); }
int FailGraphics() { return FailWith("InitializeGraphics"); }
int FailModel() { return FailWith("MDL_StartUp"); }

HRESULT WINAPI FakeCoInitializeEx(void*, DWORD) { return S_OK; }
void WINAPI FakeCoUninitialize() {}
int WINAPI Desktop24(HDC, int index) { return index == BITSPIXEL ? 24 : 1; }
HWND WINAPI NoWindow(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
    return nullptr;
}

LibraryModuleTable RecordingTable() {
    LibraryModuleTable t{};
#define LIBRARY_MODULE(name, params) t.name = &Rec_##name;
#include "core/library_module_list.h"
#undef LIBRARY_MODULE
    t.AddLogLine = &RecLog;
    t.AddErrorLogLine = &RecErrorLog;
    t.SetDrawTarget = &RecDrawTarget;
    t.ProcessDeferredHandleDeletes = &RecDeferredDeletes;
    t.StartMainWindow = &FakeStartWindow;
    t.EndMainWindow = &FakeEndWindow;
    return t;
}

// Every test starts from a library that is down, with recorders in the
// module table; the destructor takes the library down and restores it.
class LibraryLifeCycle : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWindowsApi();
        LibraryModules = RecordingTable();
        g_trace.clear();
        g_WindowState.windowed = 1;
        g_WindowState.runInBackground = 1;
    }
    void TearDown() override {
        TerminateLibrary();
        MSG msg;   // a window closed by a test leaves its quit message
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
        g_WindowState.quit = 0;
        g_WindowState.dialogWindow = nullptr;
        g_LibrarySystem.endRequested = 0;
    }
    // COM is faked so the log lines do not depend on the test thread's state.
    void FakeCom() {
        EnsureWindowsApi();
        com1_ = std::make_unique<WinApiSlotOverride<decltype(WinApi.CoInitializeEx)>>(WinApi.CoInitializeEx,
                                                                                       &FakeCoInitializeEx);
        com2_ = std::make_unique<WinApiSlotOverride<decltype(WinApi.CoUninitialize)>>(WinApi.CoUninitialize,
                                                                                      &FakeCoUninitialize);
    }
    std::vector<std::string> TraceFrom(const std::string& first) const {
        for (size_t i = 0; i < g_trace.size(); ++i)
            if (g_trace[i] == first) return {g_trace.begin() + i, g_trace.end()};
        return {};
    }
    LibraryModulesOverride restore_;
    std::unique_ptr<WinApiSlotOverride<decltype(WinApi.CoInitializeEx)>> com1_;
    std::unique_ptr<WinApiSlotOverride<decltype(WinApi.CoUninitialize)>> com2_;
};

const std::vector<std::string> kStartOrder = {
    "log:DAvarerの初期化処理開始\n", "IncreaseLogIndent", "InitCharCodeLayer", "BuildSineTable",
    "SetupCharCodeFromSystem", "InitArchiveCache", "ResetStreamFunctions", "FileStreamGetDir", "StartLogFile",
    "GetScreenModeInfo", "LogSystemInfo", "SetGraphicsRestoreCallback", "log:ＣＯＭの初期化... ", "log:成功\n",
    "StartMainWindow", "InitInputDevices", "InitSoundDecoding", "InitSoundSystem", "InitializeBaseImageModule",
    "InitializeSoftImage", "InitMovieSystem", "InitializeGraphics", "InitTextInput", "InitOnScreenLog",
    "SetDrawTarget(-2)", "SetDrawTarget(-4)", "MDL_StartUp", "Live2DModel_StartUp", "DecreaseLogIndent",
    "log:DAvarerの初期化処理終了\n"};

const std::vector<std::string> kEndOrder = {
    "GetAsyncLoadRequestCount", "ProcessDeferredHandleDeletes(1)", "DeleteAllSoftImages", "TermOnScreenLog",
    "ShutDownNetwork", "Live2DModel_ShutDown", "StopAndDeleteCurrentMusic", "MDL_ShutDown", "TerminateGraphics",
    "TerminateBaseImageModule", "TerminateSoftImage", "TermMovieSystem", "TermInputDevices", "TermTextInput",
    "TermSoundSystem", "TermSoundDecoding", "EndMainWindow", "log:ＣＯＭを終了... 完了\n", "FileStreamChangeDir",
    "TermArchiveCache", "DumpTrackedAllocs", "EndLogFile", "ReleaseTrackedHeaps"};

TEST_F(LibraryLifeCycle, StartsAndEndsTheModulesInOrder) {
    FakeCom();
    ASSERT_EQ(LockedInitializeLibrary(), 0);
    EXPECT_EQ(g_trace, kStartOrder);
    EXPECT_EQ(IsLibraryStarted(), 1);
    EXPECT_EQ(g_LibrarySystem.starting, 0);

    g_trace.clear();
    EXPECT_EQ(LockedInitializeLibrary(), 0);   // started: nothing runs, nothing is logged
    EXPECT_TRUE(g_trace.empty());

    EXPECT_EQ(TerminateLibrary(), 0);
    EXPECT_EQ(g_trace, kEndOrder);
    EXPECT_EQ(IsLibraryStarted(), 0);
    EXPECT_EQ(WinApi.bound, 0);   // unbound; the next call binds again

    g_trace.clear();
    EXPECT_EQ(LockedTerminateLibrary(), 0);   // not started: nothing runs
    EXPECT_TRUE(g_trace.empty());

    FakeCom();
    ASSERT_EQ(LockedInitializeLibrary(), 0);   // and it starts again
    EXPECT_EQ(g_trace, kStartOrder);
}

// Each failing start step: the log lines, then exactly the modules started
// so far are ended in shut-down order, and -1. The log file stays open so
// its failure lines survive; a later start succeeds.
TEST_F(LibraryLifeCycle, EachFailingStepUndoesWhatItStartedAndReturnsMinusOne) {
    struct Row {
        const char* name;
        int (*input)();
        int (*graphics)();
        int (*model)();
        bool desktop24;
        bool noWindow;
        std::vector<std::string> after;   // the trace from the failing call on
    };
    const std::string fail = "log:DAvarerの初期化処理失敗\n";
    const std::string comEnd = "log:ＣＯＭを終了... 完了\n";
    const Row rows[] = {
        {"24-bit desktop", nullptr, nullptr, nullptr, true, false,
         {"GetScreenModeInfo", "log:DAvarerは２４ビットカラーモードに対応していません\n", "DecreaseLogIndent",
          "error 01010001:DAvarerの初期化処理失敗\n", "GetAsyncLoadRequestCount", "ProcessDeferredHandleDeletes(1)",
          "ShutDownNetwork", "FileStreamChangeDir", "TermArchiveCache"}},
        {"window", nullptr, nullptr, nullptr, false, true,
         {"DecreaseLogIndent", fail, "GetAsyncLoadRequestCount", "ProcessDeferredHandleDeletes(1)",
          "ShutDownNetwork", comEnd, "FileStreamChangeDir", "TermArchiveCache"}},
        {"input", &FailInput, nullptr, nullptr, false, false,
         {"InitInputDevices", "DecreaseLogIndent", fail, "GetAsyncLoadRequestCount",
          "ProcessDeferredHandleDeletes(1)", "ShutDownNetwork", "EndMainWindow", comEnd, "FileStreamChangeDir",
          "TermArchiveCache"}},
        {"graphics", nullptr, &FailGraphics, nullptr, false, false,
         {"InitializeGraphics", "DecreaseLogIndent", fail, "GetAsyncLoadRequestCount",
          "ProcessDeferredHandleDeletes(1)", "DeleteAllSoftImages", "ShutDownNetwork", "StopAndDeleteCurrentMusic",
          "TerminateBaseImageModule", "TerminateSoftImage", "TermMovieSystem", "TermInputDevices",
          "TermSoundSystem", "TermSoundDecoding", "EndMainWindow", comEnd, "FileStreamChangeDir",
          "TermArchiveCache"}},
        {"model", nullptr, nullptr, &FailModel, false, false,
         {"MDL_StartUp", "DecreaseLogIndent", fail, "GetAsyncLoadRequestCount", "ProcessDeferredHandleDeletes(1)",
          "DeleteAllSoftImages", "TermOnScreenLog", "ShutDownNetwork", "StopAndDeleteCurrentMusic",
          "TerminateGraphics", "TerminateBaseImageModule", "TerminateSoftImage", "TermMovieSystem",
          "TermInputDevices", "TermTextInput", "TermSoundSystem", "TermSoundDecoding", "EndMainWindow", comEnd,
          "FileStreamChangeDir", "TermArchiveCache"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LibraryModules = RecordingTable();
        if (row.input) LibraryModules.InitInputDevices = row.input;
        if (row.graphics) LibraryModules.InitializeGraphics = row.graphics;
        if (row.model) LibraryModules.MDL_StartUp = row.model;
        // The window failure goes through the real window start.
        if (row.noWindow) LibraryModules.StartMainWindow = &StartMainWindow;
        FakeCom();
        {
            WinApiSlotOverride caps(WinApi.GetDeviceCaps, row.desktop24 ? &Desktop24 : WinApi.GetDeviceCaps);
            WinApiSlotOverride window(WinApi.CreateWindowExW, row.noWindow ? &NoWindow : WinApi.CreateWindowExW);
            g_trace.clear();
            EXPECT_EQ(LockedInitializeLibrary(), -1);
        }
        std::vector<std::string> from = TraceFrom(row.after.front());
        if (row.noWindow) from = TraceFrom("DecreaseLogIndent");
        EXPECT_EQ(from, row.after);
        EXPECT_EQ(IsLibraryStarted(), 0);
        EXPECT_EQ(g_LibrarySystem.starting, 0);
        for (const char* neverEnded : {"DumpTrackedAllocs", "EndLogFile", "ReleaseTrackedHeaps"})
            EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), neverEnded), 0) << neverEnded;
        if (row.noWindow) {
            EXPECT_EQ(g_WindowState.quit, 1);
            EXPECT_EQ(IsEndRequested(), 1);
        }

        // Nothing is left half started: the next start runs the whole sequence.
        LibraryModules = RecordingTable();
        FakeCom();
        g_trace.clear();
        EXPECT_EQ(LockedInitializeLibrary(), 0);
        EXPECT_EQ(g_trace, kStartOrder);
        EXPECT_EQ(IsEndRequested(), 0);
        TerminateLibrary();
    }
}

// With the real window: pumping, the per-frame upkeep and the quit.
class MessageStep : public LibraryLifeCycle {
protected:
    void SetUp() override {
        LibraryLifeCycle::SetUp();
        LibraryModules.StartMainWindow = &StartMainWindow;
        LibraryModules.EndMainWindow = &RecordedEndWindow;
        LibraryModules.DrainActivationEvents = AssembledLibraryModules().DrainActivationEvents;
        SetMessageHook(&Hook);
        hookMessages_.clear();
        ASSERT_EQ(LockedInitializeLibrary(), 0);
        g_WindowState.runInBackground = 1;
        g_WindowState.processorCount = 4;   // the streaming thread services the sounds
        window_ = static_cast<HWND>(GetMainWindowHandle());
        ASSERT_NE(window_, nullptr);
        while (RunMessageStep() == 0 && PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {}
        g_trace.clear();
    }
    void TearDown() override {
        SetMessageHook(nullptr);
        LibraryLifeCycle::TearDown();
    }
    static int Hook(void*, unsigned message, uintptr_t, intptr_t) {
        if (message >= WM_USER) hookMessages_.push_back(message);
        return 0;
    }
    static inline std::vector<unsigned> hookMessages_;
    HWND window_ = nullptr;
};

const std::vector<std::string> kUpkeep = {
    "FullScreenCursorUpkeep", "DeleteStoppedTemporarySounds", "ReleaseIdleUploadBuffers",
    "ProcessDeferredHandleDeletes(0)", "ProcessMainThreadCalls", "UpdateMusicHandles", "UpdateKeyboardState",
    "UpdateJoypadVibrationTimers", "PumpNetworkMessages", "UpdateTrackedHeapTime", "CheckSoundDeviceChange",
    "ProcessTextInput"};

TEST_F(MessageStep, PumpsThenRunsTheUpkeepInOrder) {
    PostMessageW(window_, WM_USER + 7, 0, 0);
    PostMessageW(window_, WM_USER + 8, 0, 0);
    EXPECT_EQ(LockedRunMessageStep(), 0);
    EXPECT_EQ(hookMessages_, (std::vector<unsigned>{WM_USER + 7, WM_USER + 8}));
    EXPECT_EQ(g_trace, kUpkeep);

    // On one processor the step services the sound streams itself, first.
    g_WindowState.processorCount = 1;
    g_WindowState.joypadRefreshPending = 1;
    g_trace.clear();
    EXPECT_EQ(RunMessageStep(), 0);
    std::vector<std::string> want = kUpkeep;
    want.insert(want.begin() + 1, {"RefillStreamSounds", "UpdateSoftSoundPlayers", "ReleaseIdleSoundVoices",
                                   "PrunePlayingSoundList"});
    want.insert(want.begin() + 10, "RefreshJoypads");
    EXPECT_EQ(g_trace, want);
    EXPECT_EQ(g_WindowState.joypadRefreshPending, 0);
}

TEST_F(MessageStep, ReturnsMinusOneOnceTheWindowIsClosed) {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    EXPECT_EQ(LockedRunMessageStep(), -1);
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
    EXPECT_EQ(IsEndRequested(), 1);
    EXPECT_EQ(LockedRunMessageStep(), -1);   // and on every later call
    // A closing window skips the deferred deletions and main-thread calls.
    g_trace.clear();
    g_WindowState.window = window_;   // pretend it still exists, to reach the upkeep
    EXPECT_EQ(RunMessageStep(), -1);
    g_WindowState.window = nullptr;
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "ProcessMainThreadCalls"), 0);
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "UpdateMusicHandles"), 1);

    // Shut-down after the close ends everything and the library starts again.
    g_trace.clear();
    EXPECT_EQ(LockedTerminateLibrary(), 0);
    // The real window end also ends the file layer it started.
    std::vector<std::string> endOrder = kEndOrder;
    endOrder.insert(std::find(endOrder.begin(), endOrder.end(), "EndMainWindow") + 1, "TermFileAccess");
    EXPECT_EQ(TraceFrom("GetAsyncLoadRequestCount"), endOrder);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
    ASSERT_EQ(LockedInitializeLibrary(), 0);
    EXPECT_NE(GetMainWindowHandle(), nullptr);
    EXPECT_EQ(LockedRunMessageStep(), 0);
}

TEST_F(MessageStep, AfterQuitEveryStepReturnsMinusOne) {
    PostQuitMessage(0);
    EXPECT_EQ(RunMessageStep(), -1);
    EXPECT_EQ(g_WindowState.quit, 1);
    EXPECT_EQ(RunMessageStep(), -1);
}

int g_nestedResult = 99;
int NestedStep() {
    g_nestedResult = RunMessageStep();
    return 0;
}

TEST_F(MessageStep, FromInsideTextInputReturnsAtOnce) {
    LibraryModules.ProcessTextInput = &NestedStep;
    EXPECT_EQ(RunMessageStep(), 0);
    EXPECT_EQ(g_nestedResult, 0);
    PostMessageW(window_, WM_USER + 9, 0, 0);
    g_WindowState.textInputGuard = 1;
    EXPECT_EQ(RunMessageStep(), 0);
    g_WindowState.textInputGuard = 0;
    EXPECT_TRUE(hookMessages_.empty());   // not pumped
    RunMessageStep();
    EXPECT_EQ(hookMessages_, (std::vector<unsigned>{WM_USER + 9}));
}

TEST_F(MessageStep, AnotherThreadGetsOnePassAndNoCursorUpkeep) {
    g_WindowState.runInBackground = 0;
    g_WindowState.active = 0;   // paused: the main thread would wait here
    int result = 99;
    std::thread other([&] { result = RunMessageStep(); });
    other.join();
    g_WindowState.active = 1;
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "FullScreenCursorUpkeep"), 0);
    EXPECT_GE(std::count(g_trace.begin(), g_trace.end(), "UpdateTrackedHeapTime"), 2);   // paused upkeep ran
}

// The network pumps of the message step, counted where another thread can
// read them.
std::atomic<int> g_networkPumps{0};
int CountedNetworkPump() {
    ++g_networkPumps;
    return Record("PumpNetworkMessages");
}

TEST_F(MessageStep, WhileInactiveWaitsUntilActivated) {
    g_WindowState.runInBackground = 0;
    g_WindowState.active = 0;
    LibraryModules.PumpNetworkMessages = &CountedNetworkPump;
    g_networkPumps = 0;
    HWND window = window_;
    // The window comes back once the wait has done ten passes of upkeep:
    // on a busy machine a pass can take far longer than its two
    // milliseconds of sleep.
    std::thread activator([window] {
        Sleep(150);
        test_support::WaitUntil([] { return g_networkPumps >= 10; });
        PostMessageW(window, WM_ACTIVATEAPP, 1, 0);
    });
    DWORD start = GetTickCount();
    EXPECT_EQ(LockedRunMessageStep(), 0);
    DWORD waited = GetTickCount() - start;
    activator.join();
    EXPECT_GE(waited, 120u);
    EXPECT_EQ(g_WindowState.active, 1);
    EXPECT_GE(std::count(g_trace.begin(), g_trace.end(), "PumpNetworkMessages"), 10);   // paused upkeep
}

TEST_F(MessageStep, WhilePausedRefreshesAPendingScreenOnce) {
    g_WindowState.runInBackground = 0;
    g_WindowState.active = 0;
    g_WindowState.refreshPending = 1;
    g_WindowState.lastRefreshMs = GetMillisecondCount() - 1000;
    HWND window = window_;
    std::thread activator([window] {
        Sleep(100);
        PostMessageW(window, WM_ACTIVATEAPP, 1, 0);
    });
    EXPECT_EQ(RunMessageStep(), 0);
    activator.join();
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "PresentFrameRefreshBackBufferEntry"), 1);
    EXPECT_EQ(g_WindowState.refreshPending, 0);
}

std::vector<UINT> g_dialogMessages;
BOOL WINAPI AcceptForDialog(HWND, LPMSG msg) {
    if (msg->message >= WM_USER) {
        g_dialogMessages.push_back(msg->message);
        return TRUE;
    }
    return FALSE;
}

TEST_F(MessageStep, ARegisteredDialogTakesTheMessagesItAccepts) {
    WinApiSlotOverride fake(WinApi.IsDialogMessageW, &AcceptForDialog);
    g_dialogMessages.clear();
    g_WindowState.dialogWindow = window_;   // any window serves: the fake decides
    PostMessageW(window_, WM_USER + 4, 0, 0);
    EXPECT_EQ(RunMessageStep(), 0);
    g_WindowState.dialogWindow = nullptr;
    EXPECT_FALSE(g_dialogMessages.empty());
    EXPECT_EQ(g_dialogMessages.front(), UINT(WM_USER + 4));
    EXPECT_TRUE(hookMessages_.empty());   // not dispatched to the main window
}

TEST_F(MessageStep, ActivationInsideTheStepIsQueuedAndHandledAfterThePump) {
    g_WindowState.active = 1;
    SendMessageW(window_, WM_ACTIVATEAPP, 0, 0);   // outside a step: handled at once
    EXPECT_EQ(g_WindowState.active, 0);
    g_WindowState.active = 1;
    g_WindowState.inMessageStep = 1;
    SendMessageW(window_, WM_ACTIVATEAPP, 0, 0);   // inside: queued
    g_WindowState.inMessageStep = 0;
    EXPECT_EQ(g_WindowState.active, 1);
    EXPECT_NE(g_WindowState.activationRead, g_WindowState.activationWrite);
    g_WindowState.runInBackground = 1;
    EXPECT_EQ(RunMessageStep(), 0);
    EXPECT_EQ(g_WindowState.active, 0);
    EXPECT_EQ(g_WindowState.activationRead, g_WindowState.activationWrite);
    g_WindowState.active = 1;
}

} // namespace

namespace {

// A display with a fixed list of modes and a configured mode that the
// check may change, for the start in exclusive full screen.
struct FakeScreen {
    int width, height, bits;
    std::vector<std::array<int, 3>> modes;
    bool software;
};
FakeScreen g_screen;
int ScreenInfo(int* w, int* h, int* b) {
    *w = g_screen.width;
    *h = g_screen.height;
    *b = g_screen.bits;
    return 0;
}
int ModeCount(int) { return int(g_screen.modes.size()); }
int ModeInfo(int i, int, int* info) {
    info[0] = g_screen.modes[i][0];
    info[1] = g_screen.modes[i][1];
    info[2] = g_screen.modes[i][2];
    info[3] = 60;
    return 0;
}
int Software() { return g_screen.software; }
int StoreMode(int w, int h, int b, int rate) {
    g_trace.push_back("ChangeScreenMode " + std::to_string(w) + "x" + std::to_string(h) + "x" +
                      std::to_string(b) + "@" + std::to_string(rate));
    g_screen = {w, h, b, g_screen.modes, g_screen.software};
    return 0;
}
int FullScreenMode() { return 1; }
int RefreshRate() { return 75; }

TEST_F(LibraryLifeCycle, ExclusiveFullScreenChecksTheDisplayModeAndComesToTheFront) {
    const std::string none = "log:対応している画面モードなし\n";
    auto config = [](const char* mode) { return "log:設定されている画面設定 " + std::string(mode) + "bit color\n"; };
    struct Row {
        const char* name;
        FakeScreen screen;
        std::vector<std::string> want;   // the check's lines and mode changes
    };
    const Row rows[] = {
        {"offered", {800, 600, 32, {{640, 480, 16}, {800, 600, 32}}, false}, {config("800x600 32")}},
        {"missing and not the basic mode: only logged", {800, 600, 16, {{800, 600, 32}}, false},
         {config("800x600 16"), none}},
        {"basic mode with software rendering accepts 32 bits", {640, 480, 16, {{640, 480, 32}}, true},
         {config("640x480 16"), none, config("640x480 16")}},
        {"basic mode switches to 32 bits", {640, 480, 16, {{640, 480, 32}}, false},
         {config("640x480 16"), none, "ChangeScreenMode 640x480x32@75", config("640x480 32")}},
        {"nothing offered: one further pass", {640, 480, 16, {}, false},
         {config("640x480 16"), none, "ChangeScreenMode 640x480x32@75", config("640x480 32"), none}},
        {"nothing offered with software rendering", {640, 480, 16, {}, true},
         {config("640x480 16"), none, config("640x480 16"), none}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LibraryModules = RecordingTable();
        LibraryModules.GetEffectiveFullScreenMode = &FullScreenMode;
        LibraryModules.GetScreenModeInfo = &ScreenInfo;
        LibraryModules.GetDisplayModeCount = &ModeCount;
        LibraryModules.GetDisplayModeInfo = &ModeInfo;
        LibraryModules.IsSoftwareRenderingRequested = &Software;
        LibraryModules.ChangeScreenMode = &StoreMode;
        LibraryModules.GetScreenRefreshRate = &RefreshRate;
        g_screen = row.screen;
        g_WindowState.windowed = 0;
        FakeCom();
        g_trace.clear();
        {
            // A 24-bit desktop does not matter in exclusive full screen.
            WinApiSlotOverride caps(WinApi.GetDeviceCaps, &Desktop24);
            EXPECT_EQ(InitializeLibrary(), 0);
        }
        std::vector<std::string> check;
        for (const std::string& line : g_trace)
            if (line.rfind("log:設定", 0) == 0 || line == none || line.rfind("ChangeScreenMode", 0) == 0)
                check.push_back(line);
        EXPECT_EQ(check, row.want);
        EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "BringMainWindowToFront"), 1);
        TerminateLibrary();
        g_WindowState.windowed = 1;
    }
}

TEST_F(LibraryLifeCycle, AConfigured24BitDepthIsRefusedInEveryMode) {
    for (int windowed : {1, 0}) {
        SCOPED_TRACE(windowed ? "windowed" : "exclusive full screen");
        LibraryModules = RecordingTable();
        LibraryModules.GetEffectiveFullScreenMode = &FullScreenMode;
        LibraryModules.GetScreenModeInfo = &ScreenInfo;
        LibraryModules.GetDisplayModeCount = &ModeCount;
        LibraryModules.GetDisplayModeInfo = &ModeInfo;
        g_screen = {640, 480, 24, {{640, 480, 24}}, false};
        g_WindowState.windowed = windowed;
        g_trace.clear();
        EXPECT_EQ(InitializeLibrary(), -1);
        EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "error 01010001:DAvarerの初期化処理失敗\n"), 1);
        EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "StartMainWindow"), 0);
    }
    g_WindowState.windowed = 1;
}

TEST(FatalErrorExit, LogsTheTextAndEndsWithMinusOne) {
    // The child process of the exit check runs this body again; it finds
    // the parent's folder in the environment and logs there.
    ScratchLog log;
    wchar_t folder[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"KIVO_FATAL_TEST_FOLDER", folder, MAX_PATH)) {
        GetCurrentDirectoryW(MAX_PATH, folder);
        SetEnvironmentVariableW(L"KIVO_FATAL_TEST_FOLDER", folder);
    } else {
        SetCurrentDirectoryW(folder);
    }
    EXPECT_EXIT(FatalErrorExit(L"致命的なエラー"), ::testing::ExitedWithCode(-1), "");
    SetEnvironmentVariableW(L"KIVO_FATAL_TEST_FOLDER", nullptr);
    std::string text = test_support::ReadWholeFile(log.path());
    EXPECT_NE(text.find("致命的なエラー\r\n"), std::string::npos) << text;
}

} // namespace

namespace {

// Opens `path`, reads it whole and, unless `keepOpen`, closes it again;
// the text read, or "(no handle)".
std::string ReadThroughFileHandle(const char* path, bool keepOpen) {
    int handle = OpenFileHandle(path);
    if (handle <= 0) return "(no handle)";
    char text[16] = {};
    int64_t n = ReadFileHandle(text, sizeof text - 1, handle);
    if (!keepOpen) CloseFileHandle(handle);
    return n >= 0 ? std::string(text, size_t(n)) : "(read failed)";
}

// The library with its real window, file layer and tracked heaps, started
// twice in one process. Each failure has its own exit code.
int StartEndStartWithFiles() {
    LibraryModules = RecordingTable();
    for (auto entry : {&LibraryModuleTable::StartMainWindow, &LibraryModuleTable::EndMainWindow,
                       &LibraryModuleTable::InitFileAccess, &LibraryModuleTable::TermFileAccess,
                       &LibraryModuleTable::DumpTrackedAllocs, &LibraryModuleTable::ReleaseTrackedHeaps})
        LibraryModules.*entry = AssembledLibraryModules().*entry;
    g_WindowState.windowed = 1;
    g_WindowState.runInBackground = 1;
    if (!test_support::WriteWholeFile(L"probe.txt", "abc")) return 2;

    if (InitializeLibrary() != 0) return 3;
    if (ReadThroughFileHandle("probe.txt", false) != "abc") return 4;
    if (ReadThroughFileHandle("probe.txt", true) != "abc") return 5;   // left open for shut-down
    int leaks;
    {
        memory_test::LogCapture dump;
        TerminateLibrary();
        leaks = dump.count("\tsize:") + (dump.count("Alloc num:0") == 1 ? 0 : 1);
    }
    if (leaks != 0) return 6;

    // The second start gets a file layer of its own, in the new heaps.
    if (InitializeLibrary() != 0) return 7;
    if (ReadThroughFileHandle("probe.txt", false) != "abc") return 8;
    TerminateLibrary();
    return 0;
}

// The file layer lives from the window start to the window end: shut-down
// leaves no block of it behind, open files included, and a library started
// again in the same process opens files in its fresh heaps. Checked in a
// process of its own, where nothing else holds tracked memory.
TEST(LibraryRestartDeathTest, FileLayerLivesFromWindowStartToWindowEnd) {
    EXPECT_EXIT(
        {
            int code;
            {
                ScratchLog log;   // the log and the probe file in a folder of their own
                code = StartEndStartWithFiles();
            }
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

std::vector<std::pair<HWND, BOOL>> g_imeEnables;
BOOL WINAPI RecordImeEnable(HWND window, BOOL enable) {
    g_imeEnables.push_back({window, enable});
    return TRUE;
}
// The real window start with WINNLSEnableIME recorded. Each library start
// binds the table afresh, so the fake goes in once the start has bound it.
int StartWindowRecordingIme() {
    WinApi.WINNLSEnableIME = &RecordImeEnable;
    return StartMainWindow();
}

// The program's input-method switch is kept for the process: a library
// started again after the program switched it on gives its new window the
// input method at once; before the switch a window starts without it.
TEST_F(LibraryLifeCycle, TheProgramsImeSwitchEnablesTheImeOfTheWindowOfALaterStart) {
    for (auto entry : {&LibraryModuleTable::EndMainWindow, &LibraryModuleTable::InitTextInput,
                       &LibraryModuleTable::TermTextInput, &LibraryModuleTable::GetProgramImeSwitch})
        LibraryModules.*entry = AssembledLibraryModules().*entry;
    LibraryModules.StartMainWindow = &StartWindowRecordingIme;
    g_TextInput.programImeSwitch = 0;
    g_TextInput.imeAssociated = 0;

    // What each start gave its window.
    auto startedWith = [] {
        g_imeEnables.clear();
        EXPECT_EQ(LockedInitializeLibrary(), 0);
        HWND window = static_cast<HWND>(GetMainWindowHandle());
        std::vector<BOOL> given;
        for (const auto& [to, enable] : g_imeEnables)
            if (to == window) given.push_back(enable);
        return given;
    };
    EXPECT_EQ(startedWith(), std::vector<BOOL>{FALSE});
    EnableImeInput();
    TerminateLibrary();
    EXPECT_EQ(startedWith(), std::vector<BOOL>{TRUE});
    EXPECT_EQ(g_TextInput.imeAssociated, 1);
    TerminateLibrary();

    g_TextInput.programImeSwitch = 0;   // the process's other windows start without it
    g_TextInput.imeAssociated = 0;
    g_TextInput.savedContext = nullptr;
}

} // namespace
