// The main window with a real window under the test display: client size
// at scale 1, scaled and at 144 DPI, centring, aspect-keeping resizing,
// refusal of a second instance, the activation ring and the pause while
// inactive, characters, touch, repaints, moves, colour-depth changes,
// full-screen points, and the end after WM_CLOSE.
// Each real window costs seconds to destroy under Wine, so one window
// serves every case of a suite.
#include "core/clocks.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/system_info_log.h"
#include "core/win_api.h"
#include "core/window.h"
#include "data/text_encoding.h"
#include "scratch_log.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <array>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kScreenW = 320, kScreenH = 240;

std::vector<std::string> g_log;
int RecordLog(const wchar_t* text) {
    g_log.push_back(WideToUtf8(text));
    return 0;
}
int RecordError(int code, const wchar_t* text) {
    char prefix[32];
    snprintf(prefix, sizeof prefix, "error %08X:", code);
    g_log.push_back(prefix + WideToUtf8(text));
    return code ? -1 : 0;
}

RECT ClientOf(HWND w) {
    RECT r = {};
    GetClientRect(w, &r);
    return r;
}
RECT WindowOf(HWND w) {
    RECT r = {};
    GetWindowRect(w, &r);
    return r;
}

void DrainQueue() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
}

// Centred on the primary display, clear of a taskbar when there is one
// (the taskbar rules themselves are checked in window_placement_test).
void ExpectCentred(HWND w) {
    RECT r = WindowOf(w);
    int width = r.right - r.left, height = r.bottom - r.top;
    int display[4] = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    int left = (display[2] - width) / 2, top = (display[3] - height) / 2;
    if (HWND tray = FindWindowW(L"Shell_TrayWnd", nullptr)) {
        RECT t;
        GetWindowRect(tray, &t);
        int taskbar[4] = {t.left, t.top, t.right, t.bottom};
        int current[2] = {r.left, r.top};
        CentreWindowPosition(display, taskbar, width, height, current, &left, &top);
    }
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
}

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureWindowsApi();
        modules_ = new LibraryModulesOverride;
        LibraryModules.AddLogLine = &RecordLog;
        LibraryModules.AddErrorLogLine = &RecordError;
        ChangeScreenMode(kScreenW, kScreenH, 32, 60);
        g_WindowState.windowed = 1;
        SetWindowStyleIndex(0);
        SetWindowSizeChangeEnable(1);
        SetWindowScale(1.0, -1.0);
        SetWindowTitleText("Window test");
        {
            // As in library start-up: the system information first, which
            // stores the Windows version the window goes by.
            ScratchLog log;
            LogSystemInfo();
        }
        ASSERT_EQ(StartMainWindow(), 0);
        window_ = static_cast<HWND>(QueryMainWindow());
        while (RunMessageStep() == 0 && PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {}
    }
    static void TearDownTestSuite() {
        EndMainWindow();
        DrainQueue();
        g_WindowState.quit = 0;
        g_LibrarySystem.endRequested = 0;
        g_WindowState.className[0] = 0;
        delete modules_;
    }
    void SetUp() override {
        ASSERT_NE(window_, nullptr);
        g_WindowState.runInBackground = 1;
        g_WindowState.active = 1;
        g_log.clear();
    }
    static inline LibraryModulesOverride* modules_ = nullptr;
    static inline HWND window_ = nullptr;
};

int g_looks = 0;
decltype(WinApi.PeekMessageW) g_peekW = nullptr;
decltype(WinApi.PeekMessageA) g_peekA = nullptr;
BOOL WINAPI CountedPeekW(MSG* m, HWND w, UINT f, UINT l, UINT r) { ++g_looks; return g_peekW(m, w, f, l, r); }
BOOL WINAPI CountedPeekA(MSG* m, HWND w, UINT f, UINT l, UINT r) { ++g_looks; return g_peekA(m, w, f, l, r); }

// A step takes what was posted to the thread and to the window, and an
// empty queue costs it one look, not one per kind of message.
TEST_F(MainWindow, AMessageStepTakesEveryPostedMessageAndLooksOnceIntoAnEmptyQueue) {
    g_peekW = WinApi.PeekMessageW;
    g_peekA = WinApi.PeekMessageA;
    WinApi.PeekMessageW = &CountedPeekW;
    WinApi.PeekMessageA = &CountedPeekA;
    while (RunMessageStep() == 0 && PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {}

    g_looks = 0;
    EXPECT_EQ(RunMessageStep(), 0);
    EXPECT_EQ(g_looks, 1);

    ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 1, 0));
    ASSERT_TRUE(PostMessageW(window_, WM_APP, 2, 0));
    g_looks = 0;
    EXPECT_EQ(RunMessageStep(), 0);
    EXPECT_GE(g_looks, 3);
    MSG left;
    EXPECT_FALSE(PeekMessageW(&left, nullptr, WM_APP, WM_APP, PM_NOREMOVE));

    WinApi.PeekMessageW = g_peekW;
    WinApi.PeekMessageA = g_peekA;
}

// A refresh timer as the front screen's: its handler presents and sets
// itself again for 32 ms. The present here brings a window message that
// takes 40 ms to handle, so the timer is due again whenever the queue is
// looked into. The sixth present sets no timer, so that a step that never
// ends fails the test instead of hanging it.
constexpr UINT_PTR kRefreshTimerId = 0x7FFF;
constexpr UINT kPresentAftermath = WM_APP + 40;
int g_presents = 0;
int SlowAftermath(void*, unsigned message, uintptr_t, intptr_t) {
    if (message == kPresentAftermath) Sleep(40);
    return 0;
}
void CALLBACK RefreshWithSlowPresent(HWND window, UINT, UINT_PTR id, DWORD) {
    KillTimer(window, id);
    ++g_presents;
    PostMessageW(window, kPresentAftermath, 0, 0);
    if (g_presents < 6) SetTimer(window, id, 32, RefreshWithSlowPresent);
}

// Such a timer is taken once in a message step, which then ends; it runs
// again in the next step. Other messages are all taken, timer or not.
TEST_F(MainWindow, AMessageStepTakesATimerThatIsAlwaysDueOnceAndEnds) {
    g_WindowState.hook = &SlowAftermath;
    g_presents = 0;
    ASSERT_NE(SetTimer(window_, kRefreshTimerId, 32, RefreshWithSlowPresent), 0u);
    MSG due;
    while (!PeekMessageW(&due, window_, WM_TIMER, WM_TIMER, PM_NOREMOVE)) Sleep(1);
    for (int step = 1; step <= 2; ++step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(PostMessageW(window_, WM_APP, 0, 0));
        EXPECT_EQ(RunMessageStep(), 0);
        EXPECT_EQ(g_presents, step);
        MSG left;
        EXPECT_FALSE(PeekMessageW(&left, nullptr, WM_APP, kPresentAftermath, PM_NOREMOVE));
    }
    KillTimer(window_, kRefreshTimerId);
    g_WindowState.hook = nullptr;
    while (RunMessageStep() == 0 && PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {}
}

TEST_F(MainWindow, ClientAreaIsTheScreenSizeTimesTheScaleAndCentred) {
    struct Row { const char* name; double scale; int width, height; };
    const Row rows[] = {
        {"scale 1", 1.0, kScreenW, kScreenH},
        {"scale 1.5", 1.5, 480, 360},
        {"scale 2", 2.0, 640, 480},
        {"back to 1", 1.0, kScreenW, kScreenH},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetWindowScale(row.scale, -1.0);
        RECT c = ClientOf(window_);
        EXPECT_EQ(c.right, row.width);
        EXPECT_EQ(c.bottom, row.height);
        ExpectCentred(window_);
        double x = 0, y = 0;
        GetWindowScale(&x, &y);
        EXPECT_EQ(x, row.scale);
        EXPECT_EQ(y, row.scale);
    }
    // The client rectangle on the screen follows the window.
    POINT origin = {0, 0};
    ClientToScreen(window_, &origin);
    EXPECT_EQ(g_WindowState.clientRect[0], origin.x);
    EXPECT_EQ(g_WindowState.clientRect[1], origin.y);
}

TEST_F(MainWindow, FullScreenAndBackKeepsTheScaleAndCentres) {
    SetWindowScale(1.5, -1.0);
    EXPECT_EQ(ChangeWindowMode(0), 0);
    EXPECT_EQ(IsWindowedMode(), 0);
    RECT r = WindowOf(window_);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // Full screen at the desktop resolution covers the display: the window
    // is placed at the display's size itself, not at the screen's size in
    // the hope that its own resize message corrects it.
    EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYSCREEN));
    int baseW = 0, baseH = 0;
    GetWindowBaseSize(&baseW, &baseH);
    EXPECT_EQ(baseW, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(baseH, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(GetWindowLongW(window_, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_EQ(ChangeWindowMode(1), 0);
    EXPECT_EQ(IsWindowedMode(), 1);
    GetWindowBaseSize(&baseW, &baseH);
    EXPECT_EQ(baseW, kScreenW);
    EXPECT_EQ(baseH, kScreenH);
    RECT c = ClientOf(window_);
    EXPECT_EQ(c.right, 480);
    EXPECT_EQ(c.bottom, 360);
    ExpectCentred(window_);
    EXPECT_TRUE(GetWindowLongW(window_, GWL_STYLE) & WS_THICKFRAME);
    SetWindowScale(1.0, -1.0);

    // A position from the program wins over centring, once.
    MoveMainWindowTo(50);
    r = WindowOf(window_);
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(g_WindowState.userPositionSet, 0);
    SetWindowStyleIndex(0);
    ExpectCentred(window_);
}

TEST_F(MainWindow, SettersRefuseBadValuesAndKeepTheWindow) {
    EXPECT_EQ(SetWindowStyleIndex(12), -1);
    EXPECT_EQ(SetWindowStyleIndex(-1), -1);
    EXPECT_EQ(g_WindowState.styleIndex, 0);
    // The same scale again changes nothing.
    SetWindowScale(1.0, 0);
    EXPECT_EQ(g_WindowState.scaleX, 1.0);
    EXPECT_EQ(g_WindowState.scaleY, 1.0);
    EXPECT_TRUE(GetWindowLongW(window_, GWL_STYLE) & WS_THICKFRAME);
    wchar_t title[64] = {};
    GetWindowTextW(window_, title, 64);
    EXPECT_STREQ(title, L"Window test");
    SetWindowTitleText("改題");
    GetWindowTextW(window_, title, 64);
    EXPECT_STREQ(title, L"改題");
}

// A title longer than the 255 units the window text holds is cut; a
// character of two units (an emoji) across the cut goes whole, never half.
TEST_F(MainWindow, ALongTitleIsCutBeforeACharacterThatDoesNotFitWhole) {
    const std::string emoji = "\xF0\x9F\x98\x80";   // U+1F600: two UTF-16 units
    struct Case {
        size_t before;      // characters ahead of the emoji
        std::wstring kept;  // what the window shows
    } cases[] = {
        {253, std::wstring(253, L'a') + L"\xD83D\xDE00"},   // ends exactly at the cut
        {254, std::wstring(254, L'a')},                      // would be split
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        SetWindowTitleText((std::string(c.before, 'a') + emoji + "tail").c_str());
        EXPECT_EQ(std::wstring(g_WindowState.windowText), c.kept);
        wchar_t shown[300] = {};
        GetWindowTextW(window_, shown, 300);
        EXPECT_EQ(std::wstring(shown), c.kept);
    }
    SetWindowTitleText("Window test");
}

TEST_F(MainWindow, DraggingABorderKeepsTheAspectRatioAndTheMinimum) {
    RECT before = WindowOf(window_);
    RECT client = ClientOf(window_);
    int frameW = (before.right - before.left) - client.right;
    int frameH = (before.bottom - before.top) - client.bottom;
    struct Row { const char* name; int edge; int dx, dy; int width, height; };
    const Row rows[] = {
        // Right edge 80 pixels out: width drives, height follows 3:4.
        {"right", WMSZ_RIGHT, 80, 0, 400, 300},
        // Bottom edge 60 pixels down: height drives.
        {"bottom", WMSZ_BOTTOM, 0, 60, 400, 300},
        // A corner follows the larger relative change (width here).
        {"corner", WMSZ_BOTTOMRIGHT, 160, 10, 480, 360},
        // Far too small: the short side stops at 16.
        {"tiny", WMSZ_RIGHT, -kScreenW - 100, 0, 21, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RECT r = before;
        r.right += row.dx;
        r.bottom += row.dy;
        SendMessageW(window_, WM_SIZING, row.edge, reinterpret_cast<LPARAM>(&r));
        EXPECT_EQ(r.left, before.left);
        EXPECT_EQ(r.top, before.top);
        EXPECT_EQ(r.right - r.left - frameW, row.width);
        EXPECT_EQ(r.bottom - r.top - frameH, row.height);
        EXPECT_DOUBLE_EQ(g_WindowState.scaleX, double(row.width) / kScreenW);
        EXPECT_EQ(g_WindowState.scaleX, g_WindowState.scaleY);
    }
    // Dragging the left edge moves the left edge, not the right one.
    RECT r = before;
    r.left -= 80;
    SendMessageW(window_, WM_SIZING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&r));
    EXPECT_EQ(r.right, before.right);
    EXPECT_EQ(r.right - r.left - frameW, 400);
    SetWindowScale(1.0, -1.0);
}

// A second display right of and below the primary one, smaller than the
// window at scale 2.5.
int SmallDisplayOnTheRight(DesktopDisplayInfo* out) {
    *out = DesktopDisplayInfo{96, 96, {1280, 100, 1920, 580}, 640, 480, 32, 60};
    return 0;
}

TEST_F(MainWindow, AWindowLargerThanItsDisplayStaysOnThatDisplay) {
    const WindowDisplayLink saved = g_WindowDisplay;
    g_WindowDisplay.QueryChosenDisplay = &SmallDisplayOnTheRight;
    SetWindowScale(2.5, -1.0);
    POINT origin = {0, 0};
    ClientToScreen(window_, &origin);
    RECT c = ClientOf(window_);
    g_WindowDisplay = saved;
    SetWindowScale(1.0, -1.0);
    EXPECT_EQ(c.right, 800);
    EXPECT_EQ(c.bottom, 600);
    // Centring would put the client area left of and above the display; it
    // starts at the display's corner instead.
    EXPECT_EQ(origin.x, 1280);
    EXPECT_EQ(origin.y, 100);
}

// Maximised straight from the minimised state (from the taskbar), before
// the window was ever maximised.
TEST_F(MainWindow, AFirstMaximiseFromMinimisedKeepsTheWindowInPlace) {
    const RECT before = WindowOf(window_);
    SendMessageW(window_, WM_SIZE, SIZE_MINIMIZED, 0);
    SendMessageW(window_, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(kScreenW, kScreenH));
    const RECT after = WindowOf(window_);
    double x = 0, y = 0;
    GetWindowScale(&x, &y);
    SendMessageW(window_, WM_SIZE, SIZE_RESTORED, 0);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_GT(x, 0.9);
    EXPECT_EQ(x, y);
}

TEST_F(MainWindow, ASecondInstanceIsRefused) {
    auto saved = std::make_unique<WindowState>(g_WindowState);
    g_LibrarySystem.endRequested = 0;
    EXPECT_EQ(StartMainWindow(), -1);
    EXPECT_EQ(g_WindowState.quit, 1);
    EXPECT_EQ(IsEndRequested(), 1);
    EXPECT_EQ(g_WindowState.window, nullptr);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "error 01010002:二重起動されています、ソフトを終了します\n"),
              g_log.end());
    EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "二重起動はされていませんでした\n"), g_log.end());
    g_WindowState = *saved;
    g_LibrarySystem.endRequested = 0;
    EXPECT_TRUE(IsWindow(window_));
}

TEST_F(MainWindow, ActivationEventsWaitInTheRingInOrder) {
    g_WindowState.runInBackground = 0;
    ResumeSystemSounds();
    g_WindowState.inMessageStep = 1;
    SendMessageW(window_, WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageW(window_, WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageW(window_, WM_ACTIVATEAPP, FALSE, 0);
    SendMessageW(window_, WM_ACTIVATEAPP, TRUE, 0);   // only deactivation is queued
    g_WindowState.inMessageStep = 0;
    ASSERT_EQ(g_WindowState.activationCount, 3);
    int first = (g_WindowState.activationWrite - 3 + kActivationRingSize) % kActivationRingSize;
    const int wantWparam[] = {WA_INACTIVE, WA_ACTIVE, 0};
    const int wantFromApp[] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_WindowState.ringWparam[(first + i) % kActivationRingSize], wantWparam[i]);
        EXPECT_EQ(g_WindowState.ringFromActivateApp[(first + i) % kActivationRingSize], wantFromApp[i]);
    }
    EXPECT_EQ(g_WindowState.active, 1);   // nothing handled yet
    DrainActivationEvents();
    EXPECT_EQ(g_WindowState.activationCount, 0);
    EXPECT_EQ(g_WindowState.active, 0);   // last event: deactivated
    EXPECT_EQ(AreSystemSoundsPaused(), 1);

    // A full ring handles further events at once.
    g_WindowState.inMessageStep = 1;
    for (int i = 0; i < kActivationRingSize; ++i) QueueActivationEvent(WA_INACTIVE, 0, 0, 0);
    QueueActivationEvent(WA_ACTIVE, 0, 0, 0);
    g_WindowState.inMessageStep = 0;
    EXPECT_EQ(g_WindowState.activationCount, kActivationRingSize);
    EXPECT_EQ(g_WindowState.active, 1);
    EXPECT_EQ(AreSystemSoundsPaused(), 0);
    DrainActivationEvents();
    EXPECT_EQ(g_WindowState.active, 0);
    g_WindowState.active = 1;
}

TEST_F(MainWindow, DeactivationPausesOnlyWithoutRunningInBackground) {
    // The sound module hears of it: pause with mark, then resume.
    static std::vector<int> sounds, players, movies;
    LibraryModulesOverride modules;
    LibraryModules.PauseResumeAllSounds = [](int pause) { sounds.push_back(pause); return 0; };
    LibraryModules.PauseResumeAllSoftSoundPlayers = [](int pause) { players.push_back(pause); return 0; };
    LibraryModules.PauseAllMovies = [] { movies.push_back(1); return 0; };
    LibraryModules.ResumeAllMovies = [] { movies.push_back(0); return 0; };
    struct Row { const char* name; int background; int paused; };
    const Row rows[] = {{"background off", 0, 1}, {"background on", 1, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_WindowState.runInBackground = row.background;
        ResumeSystemSounds();
        sounds.clear();
        players.clear();
        movies.clear();
        SendMessageW(window_, WM_ACTIVATE, WA_INACTIVE, 0);   // outside a step: at once
        EXPECT_EQ(g_WindowState.active, 0);
        EXPECT_EQ(AreSystemSoundsPaused(), row.paused);
        EXPECT_EQ(sounds, row.paused ? std::vector<int>{1} : std::vector<int>{});
        EXPECT_EQ(players, sounds);
        EXPECT_EQ(movies, sounds);
        EXPECT_EQ(ShouldPauseWhileInactive(), row.paused);
        SendMessageW(window_, WM_ACTIVATE, WA_ACTIVE, 0);
        EXPECT_EQ(g_WindowState.active, 1);
        EXPECT_EQ(AreSystemSoundsPaused(), 0);
    }
    // A minimised activation counts as inactive.
    SendMessageW(window_, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 1), 0);
    EXPECT_EQ(g_WindowState.active, 0);
    g_WindowState.active = 1;

    // While paused the wait runs message steps until the window is back.
    g_WindowState.runInBackground = 0;
    g_WindowState.active = 0;
    HWND window = window_;
    std::thread activator([window] {
        Sleep(120);
        PostMessageW(window, WM_ACTIVATEAPP, TRUE, 0);
    });
    DWORD start = GetTickCount();
    EXPECT_EQ(WaitWhileInactive(), 0);
    DWORD waited = GetTickCount() - start;
    activator.join();
    EXPECT_GE(waited, 100u);
    EXPECT_EQ(g_WindowState.active, 1);
    EXPECT_EQ(WaitWhileInactive(), 0);   // active: returns at once
}

// The display steps of the activation changes, recorded in order:
// "fs0"/"fs1" the Direct3D 11 swap chain's full-screen state, "release" and
// "recreate" the graphics device, "desktop" the desktop's display mode
// restored, "minimise" the window minimised, "composition" desktop
// composition switched on. The window and composition calls are swapped for
// recorders so the test window and the desktop stay as they are; a restore
// routine is registered, as library start-up does.
std::vector<std::string> g_displaySteps;
int g_activeInterface = 2;
bool g_windowModeOnMinimise = false;   // the window mode is switched while the window steps aside
BOOL WINAPI RecordShowWindow(HWND, int command) {
    if (command == SW_MINIMIZE) {
        g_displaySteps.push_back("minimise");
        if (g_windowModeOnMinimise) g_WindowState.windowed = 1;
    }
    return TRUE;
}
LONG WINAPI RecordChangeDisplaySettings(DEVMODEA* mode, DWORD flags) {
    if (!mode && !flags) g_displaySteps.push_back("desktop");
    return DISP_CHANGE_SUCCESSFUL;
}
HRESULT WINAPI RecordComposition(UINT on) {
    g_displaySteps.push_back(on ? "composition" : "no composition");
    return S_OK;
}
struct DisplayStepRecorder {
    LibraryModulesOverride modules;
    decltype(WinApi.ShowWindow) showWindow = WinApi.ShowWindow;
    decltype(WinApi.ChangeDisplaySettingsA) changeDisplay = WinApi.ChangeDisplaySettingsA;
    decltype(WinApi.DwmEnableComposition) composition = WinApi.DwmEnableComposition;
    const int compositionSetting = g_WindowState.compositionSetting;
    DisplayStepRecorder() {
        g_displaySteps.clear();
        g_windowModeOnMinimise = false;
        WinApi.ShowWindow = &RecordShowWindow;
        WinApi.ChangeDisplaySettingsA = &RecordChangeDisplaySettings;
        WinApi.DwmEnableComposition = &RecordComposition;
        g_WindowState.compositionSetting = 0;
        LibraryModules.HasGraphicsRestoreCallback = [] { return 1; };
        LibraryModules.Graphics_D3D11_SetMainFullScreenState = [](int on) {
            return g_displaySteps.push_back(on ? "fs1" : "fs0"), 0;
        };
        LibraryModules.ReleaseGraphicsDevice = [] { return g_displaySteps.push_back("release"), 0; };
        LibraryModules.RecreateGraphicsDevice = [] { return g_displaySteps.push_back("recreate"), 0; };
        LibraryModules.GetActiveGraphicsInterface = [] { return g_activeInterface; };
    }
    ~DisplayStepRecorder() {
        WinApi.ShowWindow = showWindow;
        WinApi.ChangeDisplaySettingsA = changeDisplay;
        WinApi.DwmEnableComposition = composition;
        g_WindowState.compositionSetting = compositionSetting;
    }
};

// A Direct3D 9 device lost while the window was away is looked for when it
// comes back: in a window or desktop full screen, not in exclusive full
// screen (nor on deactivation).
TEST_F(MainWindow, ActivationLooksForALostDeviceUnlessInExclusiveFullScreen) {
    static int checks = 0, fullScreenMode = 0;
    DisplayStepRecorder recorder;   // leaving exclusive full screen must not minimise the test window
    LibraryModules.CheckD3D9DeviceLost = [] { return ++checks, 0; };
    LibraryModules.GetEffectiveFullScreenMode = [] { return fullScreenMode; };
    struct Row { const char* name; int windowed; int fullScreenMode; int checks; };
    const Row rows[] = {{"window", 1, 1, 1}, {"desktop full screen", 0, 0, 1}, {"exclusive full screen", 0, 1, 0}};
    const int savedWindowed = g_WindowState.windowed;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_WindowState.windowed = row.windowed;
        fullScreenMode = row.fullScreenMode;
        checks = 0;
        SendMessageW(window_, WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_EQ(checks, 0);
        SendMessageW(window_, WM_ACTIVATE, WA_ACTIVE, 0);
        EXPECT_EQ(checks, row.checks);
    }
    g_WindowState.windowed = savedWindowed;
    g_WindowState.active = 1;
}

// Alt+Tab in exclusive full screen: leaving takes the Direct3D 11 swap
// chain out of full screen or lets any other device go, gives the desktop
// its mode back and minimises the window (from Vista on, or always without
// a GPU device); coming back puts the swap chain in again or makes the
// device anew. In a window or desktop full screen none of it happens.
TEST_F(MainWindow, ExclusiveFullScreenIsLeftAndTakenAgainOnActivation) {
    static int fullScreenMode = 0;
    DisplayStepRecorder recorder;
    LibraryModules.GetEffectiveFullScreenMode = [] { return fullScreenMode; };
    using Steps = std::vector<std::string>;
    struct Row {
        const char* name;
        int windowed, fullScreenMode, gpu, osVersion;
        Steps leave, back;
    };
    const Row rows[] = {
        {"window", 1, 1, 2, 268, {}, {}},
        {"desktop full screen", 0, 0, 2, 268, {}, {}},
        {"Direct3D 11", 0, 1, 2, 268, {"fs0", "desktop", "minimise"}, {"fs1"}},
        {"Direct3D 11 before Vista", 0, 1, 2, 263, {"fs0"}, {"fs1"}},
        {"Direct3D 9", 0, 1, 1, 268, {"release", "desktop", "minimise"}, {"recreate"}},
        {"Direct3D 9 before Vista", 0, 1, 1, 261, {"release"}, {"recreate"}},
        {"no GPU device before Vista", 0, 1, 0, 261, {"release", "desktop", "minimise", "composition"}, {"recreate"}},
    };
    const int savedWindowed = g_WindowState.windowed, savedStarted = g_LibrarySystem.started;
    const int savedVersion = g_WindowState.osVersion;
    g_LibrarySystem.started = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_WindowState.windowed = row.windowed;
        g_WindowState.osVersion = row.osVersion;
        fullScreenMode = row.fullScreenMode;
        g_activeInterface = row.gpu;
        g_displaySteps.clear();
        SendMessageW(window_, WM_ACTIVATE, WA_INACTIVE, 0);
        EXPECT_EQ(g_displaySteps, row.leave);
        g_displaySteps.clear();
        SendMessageW(window_, WM_ACTIVATE, WA_ACTIVE, 0);
        EXPECT_EQ(g_displaySteps, row.back);
    }
    // Before the library has started there is no device to take back.
    g_LibrarySystem.started = 0;
    g_WindowState.osVersion = 263;
    g_activeInterface = 2;
    g_displaySteps.clear();
    SendMessageW(window_, WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageW(window_, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(g_displaySteps, Steps{"fs0"});
    g_LibrarySystem.started = savedStarted;
    g_WindowState.windowed = savedWindowed;
    g_WindowState.osVersion = savedVersion;
    g_WindowState.active = 1;
}

std::vector<UINT> g_posted;
BOOL WINAPI RecordPostMessage(HWND, UINT message, WPARAM, LPARAM) {
    g_posted.push_back(message);
    return TRUE;
}

// Alt+Tab out of a scaled full screen without a GPU device: the desktop
// gets its composition back and sound and movies pause, also when the game
// runs in the background, with no new look at the input devices. A window
// mode switched while the window stepped aside leaves that for the
// ordinary deactivation. Without a restore routine the program asks to
// close.
TEST_F(MainWindow, LeavingAScaledFullScreenWithoutAGpuDevice) {
    static std::vector<int> sounds;
    static int reacquired = 0, restoreRoutine = 1;
    DisplayStepRecorder recorder;
    LibraryModules.GetEffectiveFullScreenMode = [] { return 1; };
    LibraryModules.HasGraphicsRestoreCallback = [] { return restoreRoutine; };
    LibraryModules.PauseResumeAllSounds = [](int pause) { return sounds.push_back(pause), 0; };
    LibraryModules.ReacquireInputDevices = [] { return ++reacquired, 0; };
    const auto postMessage = WinApi.PostMessageW;
    WinApi.PostMessageW = &RecordPostMessage;
    using Steps = std::vector<std::string>;
    const Steps away = {"release", "desktop", "minimise"};
    const Steps awayComposed = {"release", "desktop", "minimise", "composition"};
    struct Row {
        const char* name;
        int background;
        bool windowModeMeanwhile;
        int restoreRoutine;
        const Steps& steps;
        std::vector<int> sounds;
        int reacquired, result;
        bool close;
    };
    const Row rows[] = {
        {"in the foreground only", 0, false, 1, awayComposed, {1}, 0, 0, false},
        {"in the background too", 1, false, 1, awayComposed, {1}, 0, 0, false},
        {"window mode meanwhile, foreground only", 0, true, 1, away, {1}, 1, 0, false},
        {"window mode meanwhile, background too", 1, true, 1, away, {}, 0, 0, false},
        {"no restore routine", 0, false, 0, awayComposed, {}, 0, -1, true},
    };
    const int savedWindowed = g_WindowState.windowed, savedStarted = g_LibrarySystem.started;
    g_LibrarySystem.started = 1;
    g_activeInterface = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_WindowState.windowed = 0;
        g_WindowState.active = 1;
        g_WindowState.runInBackground = row.background;
        g_WindowState.compositionSetting = 0;
        g_windowModeOnMinimise = row.windowModeMeanwhile;
        restoreRoutine = row.restoreRoutine;
        ResumeSystemSounds();
        g_displaySteps.clear();
        sounds.clear();
        reacquired = 0;
        g_posted.clear();
        g_log.clear();
        EXPECT_EQ(HandleActivation(WA_INACTIVE, 0, 0), row.result);
        EXPECT_EQ(g_WindowState.active, 0);
        EXPECT_EQ(g_displaySteps, row.steps);
        EXPECT_EQ(sounds, row.sounds);
        EXPECT_EQ(reacquired, row.reacquired);
        EXPECT_EQ(g_WindowState.closeRequested, row.close ? 1 : 0);
        EXPECT_EQ(g_posted, row.close ? std::vector<UINT>{WM_CLOSE} : std::vector<UINT>{});
        EXPECT_EQ(std::find(g_log.begin(), g_log.end(), "復元関数が登録されていないため終了します\n") != g_log.end(),
                  row.close);
        g_WindowState.closeRequested = 0;
    }
    WinApi.PostMessageW = postMessage;
    ResumeSystemSounds();
    g_activeInterface = 2;
    g_LibrarySystem.started = savedStarted;
    g_WindowState.windowed = savedWindowed;
    g_WindowState.active = 1;
}

// Units handed to the text-input ring, recorded through the module table.
std::vector<int> g_charsIn;
int RecordChar(int unit) {
    g_charsIn.push_back(unit);
    return 0;
}

int g_imeFlags = 0;   // bit 0 the input method is open, bit 1 a composition runs
int FakeImeFlags() { return g_imeFlags; }

TEST_F(MainWindow, KeysAndCharactersReachTextInput) {
    // The filter follows the version code the library keeps, not the host:
    // from Windows 10 (268) on, a repeat of the same key or character within
    // 40 ms is dropped, and the input method's own input is left to it.
    struct Case {
        const char* name;
        int version, ime;
        std::vector<int> want;
    } cases[] = {
        {"Windows 10", 268, 0, {0x1D, '\r', 0x1B, L'あ'}},
        {"Windows 2000", 262, 0, {0x1D, 0x1D, '\r', 0x1B, L'あ'}},
        {"Windows 10, composing", 268, 2, {}},
        {"Windows 10, input method open", 268, 1, {0x1D, '\r', 0x1B}},   // text comes as the composition's result
        {"Windows 2000, composing", 262, 2, {0x1D, 0x1D, '\r', 0x1B, L'あ'}},
    };
    const int savedVersion = g_WindowState.osVersion;
    LibraryModulesOverride modules;
    LibraryModules.PushInputChar = &RecordChar;
    LibraryModules.GetImeInputFlags = &FakeImeFlags;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_WindowState.osVersion = c.version;
        g_imeFlags = c.ime;
        g_WindowState.lastChar = -1;
        g_charsIn.clear();
        SendMessageW(window_, WM_KEYDOWN, VK_LEFT, 0);
        // The same key again at once, however slowly the host runs.
        g_WindowState.lastCharMs = GetMillisecondCount();
        SendMessageW(window_, WM_KEYDOWN, VK_LEFT, 0);
        SendMessageW(window_, WM_KEYDOWN, 'A', 0);       // not in the table
        SendMessageW(window_, WM_CHAR, '\n', 0);         // becomes CR
        SendMessageW(window_, WM_CHAR, 0x02, 0);         // other control characters are dropped
        SendMessageW(window_, WM_CHAR, 0x1B, 0);
        SendMessageW(window_, WM_CHAR, L'あ', 0);
        EXPECT_EQ(g_charsIn, c.want);
    }
    g_WindowState.osVersion = savedVersion;
    g_imeFlags = 0;
    EXPECT_EQ(SendMessageW(window_, WM_SYSCHAR, 'x', 0), 0);
    EXPECT_EQ(SendMessageW(window_, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 1);
    EXPECT_EQ(SendMessageW(window_, WM_SYSCOMMAND, SC_MONITORPOWER, 2), 1);
}

std::vector<TOUCHINPUT> g_touches;
int g_closedTouches = 0;
BOOL WINAPI FakeTouchInfo(HTOUCHINPUT handle, UINT count, PTOUCHINPUT out, int size) {
    if (handle != reinterpret_cast<HTOUCHINPUT>(0x4321) || size != int(sizeof(TOUCHINPUT)) ||
        count != g_touches.size())
        return FALSE;
    std::copy(g_touches.begin(), g_touches.end(), out);
    return TRUE;
}
BOOL WINAPI FakeCloseTouch(HTOUCHINPUT) {
    ++g_closedTouches;
    return TRUE;
}

// What the window procedure hands to input, recorded through the module
// table.
int g_touchFramesIn = 0;
TouchFrame g_lastTouchIn = {};
int RecordTouch(const TouchFrame* frame) {
    ++g_touchFramesIn;
    g_lastTouchIn = *frame;
    return 0;
}
int g_inputFlagsIn[2] = {};
int RecordInputFlag(int which, int on) {
    if (which >= 0 && which < 2) g_inputFlagsIn[which] = on;
    return 0;
}
std::vector<std::array<int, 5>> g_mouseEventsIn;   // click?, button, x, y, released
int RecordClick(int button, int x, int y) {
    g_mouseEventsIn.push_back({1, button, x, y, 0});
    return 0;
}
int RecordButton(int button, int x, int y, int released) {
    g_mouseEventsIn.push_back({0, button, x, y, released});
    return 0;
}
int GetTouchFrameCount() { return g_touchFramesIn; }
const TouchFrame& GetLastTouchFrame() { return g_lastTouchIn; }
int GetInputMessageFlag(int which) { return g_inputFlagsIn[which]; }

TEST_F(MainWindow, TouchInputsBecomeAFrameOfAtMostSixteenPoints) {
    LibraryModulesOverride modules;
    LibraryModules.ApplyTouchFrame = &RecordTouch;
    WinApiSlotOverride info(WinApi.GetTouchInputInfo, &FakeTouchInfo);
    WinApiSlotOverride close(WinApi.CloseTouchInputHandle, &FakeCloseTouch);
    auto touch = [](int id, int x, int y, DWORD flags, DWORD time) {
        TOUCHINPUT t = {};
        t.x = x * 100;
        t.y = y * 100;
        t.dwID = DWORD(id);
        t.dwFlags = flags;
        t.dwTime = time;
        return t;
    };
    const int left = g_WindowState.clientRect[0], top = g_WindowState.clientRect[1];
    g_touches = {touch(7, left + 10, top + 20, TOUCHEVENTF_DOWN, 1234),
                 touch(8, left + 30, top + 40, TOUCHEVENTF_UP, 1234),
                 touch(9, left + 50, top + 60, TOUCHEVENTF_MOVE, 1234)};
    int frames = GetTouchFrameCount();
    g_closedTouches = 0;
    PostMessageW(window_, WM_TOUCH, 3, 0x4321);
    RunMessageStep();
    ASSERT_EQ(GetTouchFrameCount(), frames + 1);
    const TouchFrame& f = GetLastTouchFrame();
    EXPECT_EQ(f.timeMicroseconds, 1234000);
    ASSERT_EQ(f.count, 2);   // the lifted finger is left out
    EXPECT_EQ(f.points[0].id, 7);
    EXPECT_EQ(f.points[0].x, 10);
    EXPECT_EQ(f.points[0].y, 20);
    EXPECT_EQ(f.points[1].id, 9);
    EXPECT_EQ(f.points[1].x, 50);
    EXPECT_EQ(g_closedTouches, 1);

    // Twenty fingers down: the frame holds the first sixteen.
    g_touches.clear();
    for (int i = 0; i < 20; ++i) g_touches.push_back(touch(100 + i, left + i, top, TOUCHEVENTF_DOWN, 5));
    PostMessageW(window_, WM_TOUCH, 20, 0x4321);
    RunMessageStep();
    EXPECT_EQ(GetLastTouchFrame().count, kTouchFramePoints);
    EXPECT_EQ(GetLastTouchFrame().points[15].id, 115);

    // A failed read hands nothing on and still closes the handle.
    frames = GetTouchFrameCount();
    PostMessageW(window_, WM_TOUCH, 2, 0x4321);   // count does not match: the fake fails
    RunMessageStep();
    EXPECT_EQ(GetTouchFrameCount(), frames);
    EXPECT_EQ(g_closedTouches, 3);
}

TEST_F(MainWindow, ButtonMessagesAreLoggedInDrawScreenCoordinates) {
    LibraryModulesOverride modules;
    LibraryModules.LogMouseClick = &RecordClick;
    LibraryModules.LogMouseButtonEvent = &RecordButton;
    g_mouseEventsIn.clear();
    SendMessageW(window_, WM_LBUTTONDOWN, 0, MAKELPARAM(10, 20));
    SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(11, 21));
    SendMessageW(window_, WM_RBUTTONDOWN, 0, MAKELPARAM(3, 4));
    SendMessageW(window_, WM_MBUTTONUP, 0, MAKELPARAM(WORD(-5), 6));
    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
    const std::vector<std::array<int, 5>> want = {
        {1, 1, 10, 20, 0}, {0, 1, 10, 20, 0}, {0, 1, 11, 21, 1},
        {1, 2, 3, 4, 0},   {0, 2, 3, 4, 0},   {0, 4, -5, 6, 1},
    };
    EXPECT_EQ(g_mouseEventsIn, want);
}

TEST_F(MainWindow, WheelMessagesAndInputFlags) {
    LibraryModulesOverride modules;
    LibraryModules.SetInputMessageFlag = &RecordInputFlag;
    g_WindowState.wheelVertical = 0;
    SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(g_WindowState.wheelVertical, 240);
    SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, WORD(-120)), 0);   // direction change restarts
    EXPECT_EQ(g_WindowState.wheelVertical, -120);
    PostMessageW(window_, WM_USER + 111, 1, 0);
    PostMessageW(window_, WM_DEVICECHANGE, 7, 0);
    RunMessageStep();
    EXPECT_EQ(GetInputMessageFlag(0), 1);
    SendMessageW(window_, WM_USER + 111, 0, 0);
    EXPECT_EQ(GetInputMessageFlag(0), 0);
}

// A repaint shows the frame kept in the back screen again without waiting
// for the vertical blank, and puts the wait back afterwards; with the
// window itself or a graph as the draw target nothing is kept to show, so
// neither a present nor a later refresh is due.
TEST_F(MainWindow, ARepaintShowsTheBackScreenWithoutWaitingForTheVerticalBlank) {
    static int target = -2, vblankWait = 1;
    static std::vector<int> presents;   // the wait in force at each present
    LibraryModulesOverride modules;
    LibraryModules.GetDrawTargetEntry = [] { return target; };
    LibraryModules.GetPresentWaitsForVBlank = [] { return vblankWait; };
    LibraryModules.SwitchPresentVBlankWait = [](int wait) { return vblankWait = wait, 0; };
    LibraryModules.PresentFrameRefreshBackBufferEntry = [] { return presents.push_back(vblankWait), 0; };
    const int savedStarted = g_LibrarySystem.started;
    g_LibrarySystem.started = 1;
    struct Row { const char* name; int target; std::vector<int> presents; int pending; };
    const Row rows[] = {
        {"back screen", -2, {0}, 1},
        {"front screen", -4, {}, 0},
        {"graph", 0x04000001, {}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        target = row.target;
        vblankWait = 1;
        presents.clear();
        InvalidateRect(window_, nullptr, FALSE);   // the whole client area: shown at once
        UpdateWindow(window_);
        EXPECT_EQ(presents, row.presents);
        g_WindowState.refreshPending = 0;
        const RECT part = {0, 0, 8, 8};            // a part: a refresh is marked
        InvalidateRect(window_, &part, FALSE);
        UpdateWindow(window_);
        EXPECT_EQ(presents, row.presents);
        EXPECT_EQ(g_WindowState.refreshPending, row.pending);
        EXPECT_EQ(vblankWait, 1);
        g_WindowState.refreshPending = 0;
    }
    g_LibrarySystem.started = savedStarted;
}

// A move while drawing goes straight onto the window switches the mask
// screen off and back to its setting, so that the software draw target
// follows the window; drawing into the back screen leaves the mask alone.
TEST_F(MainWindow, AMoveWhileDrawingOntoTheWindowReappliesTheMaskScreen) {
    static int target = -4, maskSetting = 1;
    static std::vector<int> switches;
    LibraryModulesOverride modules;
    LibraryModules.GetDrawTargetEntry = [] { return target; };
    LibraryModules.IsMaskScreenEnabled = [] { return maskSetting; };
    LibraryModules.EnableMaskScreen = [](int flag) { return switches.push_back(flag), 0; };
    POINT origin = {0, 0};
    ClientToScreen(window_, &origin);
    struct Row { const char* name; int target, maskSetting; std::vector<int> switches; };
    const Row rows[] = {
        {"front screen, mask on", -4, 1, {0, 1}},
        {"front screen, mask off", -4, 0, {0, 0}},
        {"back screen", -2, 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        target = row.target;
        maskSetting = row.maskSetting;
        switches.clear();
        SendMessageW(window_, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
        EXPECT_EQ(switches, row.switches);
        EXPECT_EQ(g_WindowState.clientRect[0], origin.x);
        EXPECT_EQ(g_WindowState.clientRect[1], origin.y);
    }
}

// A change of the desktop's colour depth while windowed lets the movies that
// the system paused play on; a change to 24 or 8 bits ends the program
// instead (its close is already asked for here, so the test window stays),
// and the screen's own depth is no change.
TEST_F(MainWindow, AColourDepthChangeResumesThePausedMovies) {
    static int resumed = 0;
    LibraryModulesOverride modules;
    LibraryModules.ResumeAllMovies = [] { return ++resumed, 0; };
    const int savedStarted = g_LibrarySystem.started, savedClose = g_WindowState.closeRequested;
    g_LibrarySystem.started = 1;
    g_WindowState.closeRequested = 1;
    struct Row { int bits, resumed; size_t closeLines; };
    const Row rows[] = {{16, 1, 0}, {32, 0, 0}, {24, 0, 1}, {8, 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bits);
        resumed = 0;
        g_log.clear();
        SendMessageW(window_, WM_DISPLAYCHANGE, row.bits, MAKELPARAM(800, 600));
        EXPECT_EQ(resumed, row.resumed);
        EXPECT_EQ(g_log.size(), row.closeLines);
    }
    g_WindowState.closeRequested = savedClose;
    g_LibrarySystem.started = savedStarted;
}

// In full screen, desktop or exclusive, the screen is shown through the
// full-screen mapping (letterboxed on the desktop), not at the window's
// scale: cursor positions and the button messages of desktop full screen go
// through it (exclusive full screen takes a button's point as it comes),
// and a mapping that fails leaves the point as it was.
TEST_F(MainWindow, FullScreenPointsGoThroughTheFullScreenMapping) {
    static int fullScreenMode = 0, mapping = 0;
    LibraryModulesOverride modules;
    LibraryModules.GetEffectiveFullScreenMode = [] { return fullScreenMode; };
    LibraryModules.WindowToScreenCoords = [](int x, int y, int* outX, int* outY) {
        *outX = (x - 100) / 2;
        *outY = (y - 10) / 2;
        return mapping;
    };
    LibraryModules.ScreenToWindowCoords = [](int x, int y, int* outX, int* outY) {
        *outX = x * 2 + 100;
        *outY = y * 2 + 10;
        return mapping;
    };
    LibraryModules.LogMouseClick = &RecordClick;
    LibraryModules.LogMouseButtonEvent = &RecordButton;
    const int savedWindowed = g_WindowState.windowed;
    g_WindowState.windowed = 0;
    const int left = g_WindowState.clientRect[0], top = g_WindowState.clientRect[1];
    struct Row {
        const char* name;
        int fullScreenMode, mapping;
        std::array<int, 2> screen, desktop, button;
    };
    const Row rows[] = {
        {"desktop full screen", 0, 0, {100, 100}, {300, 210}, {(50 + left - 100) / 2, (60 + top - 10) / 2}},
        {"exclusive full screen", 3, 0, {100, 100}, {300, 210}, {50, 60}},
        {"no mapping", 0, -1, {300, 210}, {100, 100}, {50 + left, 60 + top}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fullScreenMode = row.fullScreenMode;
        mapping = row.mapping;
        std::array<int, 2> screen = {}, desktop = {};
        DesktopToScreenPosition(300, 210, &screen[0], &screen[1]);
        EXPECT_EQ(screen, row.screen);
        ScreenToDesktopPosition(100, 100, &desktop[0], &desktop[1]);
        EXPECT_EQ(desktop, row.desktop);
        g_mouseEventsIn.clear();
        SendMessageW(window_, WM_LBUTTONDOWN, 0, MAKELPARAM(50, 60));
        ASSERT_EQ(g_mouseEventsIn.size(), 2u);
        EXPECT_EQ((std::array<int, 2>{g_mouseEventsIn[0][2], g_mouseEventsIn[0][3]}), row.button);
    }
    g_WindowState.windowed = savedWindowed;
}

// A window opened at 144 DPI without a scale from the program, closed by
// the player.
class MainWindowAtHighDpi : public ::testing::Test {};

int WINAPI Caps144(HDC dc, int index) {
    if (index == LOGPIXELSX || index == LOGPIXELSY) return 144;
    return GetDeviceCaps(dc, index);
}

TEST_F(MainWindowAtHighDpi, OpensOneAndAHalfTimesAsLargeAndEndsOnClose) {
    EnsureWindowsApi();
    LibraryModulesOverride modules;
    LibraryModules.AddLogLine = &RecordLog;
    LibraryModules.AddErrorLogLine = &RecordError;
    ChangeScreenMode(kScreenW, kScreenH, 32, 60);
    g_WindowState.scaleSet = 0;
    g_WindowState.scaleX = g_WindowState.scaleY = 0;
    g_WindowState.windowed = 1;
    g_WindowState.runInBackground = 1;
    g_WindowState.className[0] = 0;
    {
        WinApiSlotOverride caps(WinApi.GetDeviceCaps, &Caps144);
        ASSERT_EQ(StartMainWindow(), 0);
    }
    HWND window = static_cast<HWND>(QueryMainWindow());
    ASSERT_NE(window, nullptr);
    RECT c = ClientOf(window);
    EXPECT_EQ(c.right, kScreenW * 3 / 2);
    EXPECT_EQ(c.bottom, kScreenH * 3 / 2);
    ExpectCentred(window);

    EXPECT_EQ(RunMessageStep(), 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageStep(), -1);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(QueryMainWindow(), nullptr);
    EXPECT_EQ(IsEndRequested(), 1);
    EXPECT_EQ(g_WindowState.ending, 4);
    EXPECT_EQ(RunMessageStep(), -1);
    EndMainWindow();
    DrainQueue();
    g_WindowState.quit = 0;
    g_WindowState.className[0] = 0;
    g_LibrarySystem.endRequested = 0;
    SetWindowScale(1.0, -1.0);
}

} // namespace

namespace {

HWND WINAPI NoWindow(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID) {
    return nullptr;
}

// The window the frame goes to is the user window while one is set; the
// toolbar height counts only with a toolbar.
TEST(WindowQueries, DrawTargetWindowAndToolbarHeight) {
    const WindowState saved = g_WindowState;
    void* const main = reinterpret_cast<void*>(0x100);
    void* const user = reinterpret_cast<void*>(0x200);
    struct Row {
        void* userWindow;
        int toolbar, toolbarHeight;
        void* target;
        int height;
    };
    const Row rows[] = {
        {nullptr, 0, 0, main, 0},
        {user, 0, 24, user, 0},
        {nullptr, 1, 24, main, 24},
        {user, 1, 0, user, 0},
    };
    for (const Row& r : rows) {
        g_WindowState.window = main;
        g_WindowState.userWindow = r.userWindow;
        g_WindowState.toolbar = r.toolbar;
        g_WindowState.toolbarHeight = r.toolbarHeight;
        EXPECT_EQ(GetDrawTargetWindow(), r.target);
        EXPECT_EQ(QueryMainWindow(), main);
        EXPECT_EQ(QueryToolbarHeight(), r.height);
    }
    g_WindowState = saved;
}

TEST(MainWindowStart, AWindowThatCannotBeCreatedFailsTheStart) {
    EnsureWindowsApi();
    LibraryModulesOverride modules;
    LibraryModules.AddLogLine = &RecordLog;
    LibraryModules.AddErrorLogLine = &RecordError;
    g_log.clear();
    g_WindowState.className[0] = 0;
    SetWindowTitleText("Window start failure");
    {
        WinApiSlotOverride create(WinApi.CreateWindowExW, &NoWindow);
        EXPECT_EQ(StartMainWindow(), -1);
    }
    EXPECT_EQ(QueryMainWindow(), nullptr);
    EXPECT_EQ(g_WindowState.quit, 1);
    EXPECT_EQ(IsEndRequested(), 1);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "error 01010003:ウインドウの作成に失敗しました\n"), g_log.end());
    // The class went with the failure, so a later start registers it again.
    WNDCLASSEXW wc = {sizeof wc};
    EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"Window start failure", &wc));
    // The class name came from the title set before the start.
    EXPECT_STREQ(GetMainWindowClassName(), L"Window start failure");
    g_WindowState.quit = 0;
    g_WindowState.className[0] = 0;
    g_LibrarySystem.endRequested = 0;
}

int g_oldMemoryQueries = 0;
void WINAPI FakeMemoryStatus(LPMEMORYSTATUS status) {
    ++g_oldMemoryQueries;
    status->dwTotalPhys = 3 * 1048576;
    status->dwAvailPhys = 1048576 / 2;
}

TEST(MemoryLine, SharesItsLineWithWhatFollowsOnEitherQuery) {
    EnsureWindowsApi();
    LibraryModulesOverride modules;
    LibraryModules.AddLogLine = &RecordLog;
    WinApiSlotOverride old(WinApi.GlobalMemoryStatus, &FakeMemoryStatus);
    // The version code chooses the query: the extended one above 261
    // (Windows 2000 on), the older one below.
    const struct {
        int version;
        bool oldQuery;
    } cases[] = {{268, false}, {262, false}, {261, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        g_log.clear();
        g_oldMemoryQueries = 0;
        ASSERT_EQ(LogMemoryLine(c.version), 0);
        EXPECT_EQ(g_oldMemoryQueries, c.oldQuery ? 1 : 0);
        ASSERT_EQ(g_log.size(), 1u);
        EXPECT_EQ(g_log[0].rfind("メモリ総量:", 0), 0u);
        EXPECT_EQ(g_log[0].back(), ' ');
        if (c.oldQuery) { EXPECT_EQ(g_log[0], "メモリ総量:3.00MB  空きメモリ領域:0.50MB "); }
    }
}

} // namespace
