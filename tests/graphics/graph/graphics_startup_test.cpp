// Graphics start-up and shut-down, the screen settings, the screen-mode
// change with its fallbacks and log lines, the restore of graphs, the
// draw-target lock and the rotation sine table.
#include "graphics/graph/display_modes.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/memimg.h"
#include "core/base_functions.h"
#include "core/handle_manager.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/sine_table.h"
#include "core/win_api.h"
#include "core/window.h"
#include "writers/image_writer.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

// Shared by both recorders and read by Logged. SetUp empties it, and tests empty it again just
// before the step they examine, so a match can only come from a line written since then.
std::vector<std::wstring> g_log;
int RecordLog(const wchar_t* text) {
    g_log.push_back(text);
    return 0;
}
// Error lines join the ordinary log lines in one list, and the error code is dropped. That keeps
// the order between the two kinds, which a check on g_log.back() depends on.
int RecordError(int, const wchar_t* text) {
    g_log.push_back(text);
    return 0;
}
int NoLog() { return 0; }
// DirectDraw stays out of these tests (its creation takes half a minute
// under emulation); the device-less path goes on without it.
HRESULT WINAPI NoComObject(REFCLSID, IUnknown*, DWORD, REFIID, void** out) {
    *out = nullptr;
    // A failure code together with a null out pointer is the COM way of saying that no object was
    // made, so a caller may test either one.
    return E_FAIL;
}

// Compares whole lines, trailing newline included. Neither the position of a line nor how often it
// was written matters.
bool Logged(const std::wstring& line) {
    for (const std::wstring& l : g_log)
        if (l == line) return true;
    return false;
}

// Graphics down, library "started" or not as the test says, the log
// recorded, everything put back afterwards.
class GraphicsStartup : public ::testing::Test {
protected:
    // The old state is copied before anything is cleared. The library flags go to 0 before
    // RequestHardwareRendering, because that setter returns -1 once started is 1.
    void SetUp() override {
        EnsureWindowsApi();
        savedState_ = g_GraphicsSystemState;
        savedLibrary_ = g_LibrarySystem;
        savedWindowed_ = g_WindowState.windowed;
        // Zero is the state before any start. A test that sets no mode of its own therefore gets
        // the default one from InitializeGraphics, while a mode stored beforehand is used instead.
        std::memset(&g_GraphicsSystemState, 0, sizeof g_GraphicsSystemState);
        g_LibrarySystem.started = 0;
        g_LibrarySystem.starting = 0;
        g_WindowState.windowed = 1;
        g_GraphicsDeviceSettings = GraphicsDeviceSettings{};
        RequestHardwareRendering(0);   // the software path unless a test asks otherwise
        LibraryModules.AddLogLine = &RecordLog;
        LibraryModules.AddErrorLogLine = &RecordError;
        LibraryModules.IncreaseLogIndent = &NoLog;
        LibraryModules.DecreaseLogIndent = &NoLog;
        g_log.clear();
    }
    void TearDown() override {
        // Shut-down has to come before the saved state is copied back, as it works on the state
        // the test built up. Some tests never start graphics or have already ended it, so this
        // call must also cope with graphics being down.
        TerminateGraphics();
        g_GraphicsSystemState.screen.displayRecords = nullptr;   // fakes live on the stack
        g_GraphicsSystemState = savedState_;
        g_LibrarySystem = savedLibrary_;
        g_WindowState.windowed = savedWindowed_;
        g_GraphicsDeviceSettings = GraphicsDeviceSettings{};
    }
    LibraryModulesOverride modules_;
    // Fixture members are built before SetUp and destroyed after TearDown, so the replacement
    // covers the whole test, shut-down included.
    WinApiSlotOverride<decltype(WinApi.CoCreateInstance)> com_{WinApi.CoCreateInstance, &NoComObject};
    GraphicsSystemState savedState_;
    LibrarySystemState savedLibrary_;
    int savedWindowed_ = 1;
};

TEST_F(GraphicsStartup, StartsAt640x480With16BitsOnTheSoftwarePath) {
    ASSERT_EQ(InitializeGraphics(), 0);
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    EXPECT_EQ(g_GraphicsSystemState.initialised, 1);
    EXPECT_EQ(GraphicsApiType, 0);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.colorBitDepth, 16);
    int w = 0, h = 0;
    GetScreenSizeOrDefault(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    MEMIMG* screen = GetMainSoftwareScreen();
    ASSERT_TRUE(MemImg_IsValid(screen));
    EXPECT_EQ(screen->width, 640);
    EXPECT_EQ(screen->height, 480);
    // Colour type 0 goes with the 16-bit screen; the mode-change test sees 1 for a 32-bit one.
    EXPECT_EQ(screen->store->colorType, 0);
    EXPECT_EQ(IsSoftwareRendering(), 1);
    // The graph type and the device-object types are registered.
    EXPECT_NE(GetHandleTypeListHead(kHandleTypeGraph), nullptr);
    EXPECT_NE(GetHandleTypeListHead(kHandleTypeShader), nullptr);
    EXPECT_NE(GetHandleTypeListHead(kHandleTypeShadowMap), nullptr);

    // A second start changes nothing.
    SetScreenSize(800, 600);
    // The repeated start reports success, yet the 800 x 600 asked for in between does not reach
    // the existing screen, which stays 640 wide.
    EXPECT_EQ(InitializeGraphics(), 0);
    EXPECT_EQ(GetMainSoftwareScreen()->width, 640);

    EXPECT_EQ(TerminateGraphics(), 0);
    EXPECT_EQ(g_GraphicsSystemState.initialised, 0);
    EXPECT_EQ(GetHandleTypeListHead(kHandleTypeGraph), nullptr);
    EXPECT_FALSE(MemImg_IsValid(GetMainSoftwareScreen()));
}

TEST_F(GraphicsStartup, ChangeScreenModeBeforeStartUpStoresOrRefuses) {
    // The fields up to in320 are the input, in320 being written straight into the state. After the
    // expected result come the size and depth that GetScreenModeInfo should read back.
    struct Row {
        int width, height, bits, rate, in320, result, width2, height2, bits2;
    };
    const Row rows[] = {
        {800, 600, 32, 60, 0, 0, 800, 600, 32},
        {800, 600, 0, 60, 0, 0, 800, 600, 16},     // bits 0 means 16
        {0, 600, 16, 60, 0, -1, 0, 0, 0},          // width below 1
        {800, 600, 24, 60, 0, -1, 0, 0, 0},        // 24 bits refused
        {800, 600, 8, 60, 0, 0, 800, 600, 8},
        {1024, 768, 32, 60, 1, 0, 320, 240, 32},   // 320 x 240 mode ignores the size
        {0, 0, 32, 60, 1, 0, 320, 240, 32},
    };
    for (const Row& r : rows) {
        // Each row starts from an empty screen state. The zeros expected after a refused row thus
        // prove that the refused call stored nothing, not even the values that were valid by
        // themselves.
        std::memset(&g_GraphicsSystemState.screen, 0, sizeof g_GraphicsSystemState.screen);
        g_GraphicsSystemState.screen.mode320x240 = r.in320;
        // Gives a different number for each row: 800 wide at 24 bits shows as 800024, and the row
        // with width 0 and 16 bits as 16.
        SCOPED_TRACE(r.width * 1000 + r.bits);
        EXPECT_EQ(ChangeScreenMode(r.width, r.height, r.bits, r.rate), r.result);
        int w, h, b;
        GetScreenModeInfo(&w, &h, &b);
        EXPECT_EQ(w, r.width2);
        EXPECT_EQ(h, r.height2);
        EXPECT_EQ(b, r.bits2);
    }
}

TEST_F(GraphicsStartup, SettersRefuseOnceTheLibraryRuns) {
    EXPECT_EQ(GetPresentWaitsForVBlank(), 1);
    EXPECT_EQ(SetPresentWaitsForVBlank(0), 0);
    EXPECT_EQ(GetPresentWaitsForVBlank(), 0);
    EXPECT_EQ(RequestHardwareRendering(0), 0);
    EXPECT_EQ(IsHardwareAccelerated(), 0);
    EXPECT_EQ(Enable320x240Mode(), 0);
    // The setter writes the size and the stretch filter at once, without waiting for graphics to
    // start.
    EXPECT_EQ(g_GraphicsSystemState.screen.width, 320);
    EXPECT_EQ(g_GraphicsSystemState.screen.stretchFilter, 1);
    // Only this flag changes and graphics is never started, so the refusals below depend on the
    // library flag alone.
    g_LibrarySystem.started = 1;
    EXPECT_EQ(SetPresentWaitsForVBlank(1), -1);
    EXPECT_EQ(RequestHardwareRendering(1), -1);
    EXPECT_EQ(Enable320x240Mode(), -1);
    EXPECT_EQ(SetDirect3D11Allowed(1), -1);
    // Still the 0 set earlier: a refused setter returns -1 and leaves the old value in place.
    EXPECT_EQ(GetPresentWaitsForVBlank(), 0);
    EXPECT_EQ(IsHardwareAccelerated(), 0);   // after start-up: the GPU path decides
}

TEST_F(GraphicsStartup, ScreenModeChangeRestartsGraphicsAndKeepsTheSettings) {
    // Called while the library is not started, so it only stores the mode. InitializeGraphics then
    // builds the first screen from it, at 32 bits instead of the default 16.
    ChangeScreenMode(640, 480, 32, 60);
    g_LibrarySystem.started = 1;
    ASSERT_EQ(InitializeGraphics(), 0);
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    // A small graph is made so that the change has something to lose. Its handle tells a real
    // restart, which deletes graphs, from a call that does nothing.
    int handle = AddGraphHandle(-1, 0);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(SetupGraphRecord(&settings, handle, 8, 8, 0, 0, 0, 0, 0, -1, 0), 0);
    // Written directly into the running state, to see that the value is carried across the
    // shut-down and new start.
    g_GraphicsSystemState.screen.stretchFilter = 1;
    g_log.clear();

    // The same mode without a force flag: nothing happens, nothing is logged.
    EXPECT_EQ(ApplyScreenModeChange(640, 480, 32, 0, 60, 0), 0);
    EXPECT_TRUE(g_log.empty());
    EXPECT_TRUE(IsGraphHandleValid(handle));

    EXPECT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
    EXPECT_TRUE(Logged(L"画面モード変更処理を開始します\n"));
    EXPECT_TRUE(Logged(L"画面モード変更処理は正常に終了しました\n"));
    // Graphs do not survive a change of mode. Code that holds a handle has to load its graph again
    // afterwards.
    EXPECT_FALSE(IsGraphHandleValid(handle));
    EXPECT_EQ(g_GraphicsSystemState.initialised, 1);
    EXPECT_EQ(g_GraphicsSystemState.screen.modeChangeInProgress, 0);
    EXPECT_EQ(g_GraphicsSystemState.screen.previousWidth, 640);
    EXPECT_EQ(g_GraphicsSystemState.screen.previousHeight, 480);
    EXPECT_EQ(g_GraphicsSystemState.screen.stretchFilter, 1);
    EXPECT_EQ(GetMainSoftwareScreen()->width, 800);
    EXPECT_EQ(GetMainSoftwareScreen()->store->colorType, 1);
    EXPECT_EQ(GetDrawTarget(), -4);

    // A window-mode switch forces a restart at the same mode.
    g_log.clear();
    // Each -1 keeps the current value, so the width stays 800. The 1 in fourth place is what
    // forces the restart, where the same mode with 0 there did nothing.
    EXPECT_EQ(ApplyScreenModeChange(-1, -1, -1, 1, -1, 0), 0);
    EXPECT_TRUE(Logged(L"画面モード変更処理を開始します\n"));
    EXPECT_EQ(g_GraphicsSystemState.screen.width, 800);
}

// The display answers only modes of the accepted colour depth.
int g_acceptBits = 0;
int g_changeCalls = 0;
// Looks at the colour depth alone; size and refresh rate never cause a refusal. A null mode, the
// Windows request to return to the default mode, is accepted but counted too. With g_acceptBits at
// 0 any depth passes.
LONG WINAPI FakeChangeDisplay(DEVMODEA* mode, DWORD) {
    ++g_changeCalls;
    if (!mode) return DISP_CHANGE_SUCCESSFUL;
    return g_acceptBits == 0 || int(mode->dmBitsPerPel) == g_acceptBits ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
}

class FullScreenStartup : public GraphicsStartup {
protected:
    void SetUp() override {
        // Has to run first: it clears the whole graphics state and selects windowed mode, which
        // would undo the display record and the full-screen setting made below.
        GraphicsStartup::SetUp();
        modes_[0] = DisplayMode{1024, 768, 32, 60};
        modes_[1] = DisplayMode{1024, 768, 16, 60};
        display_.desktopWidth = 1024;
        display_.desktopHeight = 768;
        display_.colorBits = 32;
        display_.primary = 1;
        display_.modeCount = 2;
        display_.modes = modes_;
        // The state points at the fixture's own record, which in turn points at modes_. A test can
        // therefore still edit modes_ or modeCount after SetUp and the library sees the change.
        g_GraphicsSystemState.screen.displayRecords = &display_;
        g_GraphicsSystemState.screen.displayCount = 1;
        g_GraphicsSystemState.screen.requestedFullScreenMode = 3;
        g_GraphicsSystemState.screen.effectiveFullScreenMode = 3;
        g_WindowState.windowed = 0;
        g_acceptBits = 0;
        g_changeCalls = 0;
    }
    void TearDown() override {
        // Shut-down inside the base TearDown then runs as for a window. The base restores the
        // saved value last, so setting this after the base call would overwrite it.
        g_WindowState.windowed = 1;
        GraphicsStartup::TearDown();
    }
    DisplayInfo display_{};
    DisplayMode modes_[2];
    // Still in place while TearDown shuts graphics down, so a display change made there would also
    // go to the fake and not to the real screen.
    WinApiSlotOverride<decltype(WinApi.ChangeDisplaySettingsA)> change_{WinApi.ChangeDisplaySettingsA,
                                                                        &FakeChangeDisplay};
};

TEST_F(FullScreenStartup, FallsBackTo640x480With16BitsAndSaysSo) {
    // Becomes the remembered mode. It needs 32 bits like the later 800 x 600 request, so limiting
    // the display to 16 bits makes both fail and leaves only the last fallback.
    ChangeScreenMode(1024, 768, 32, 60);
    g_LibrarySystem.started = 1;
    ASSERT_EQ(InitializeGraphics(), 0);
    EXPECT_EQ(g_GraphicsDeviceSettings.fullScreenClearCount, 10);
    // Now the display takes only 16 bits: the request and the remembered
    // mode fail, 640 x 480 at 16 bits and refresh 0 is taken.
    g_acceptBits = 16;
    g_log.clear();
    // -2 means that the requested mode was not obtained but graphics runs in another one. The
    // caller has to read the size again instead of assuming 800 x 600.
    EXPECT_EQ(ChangeScreenMode(800, 600, 32, 60), -2);
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    EXPECT_EQ(s.colorBitDepth, 16);
    EXPECT_EQ(s.refreshRate, 0);
    EXPECT_EQ(g_GraphicsSystemState.initialised, 1);
    EXPECT_TRUE(Logged(L"画面モードの変更に失敗しました\n"));
    // The failure line and the normal closing line both appear, because a change that ends in a
    // fallback still counts as completed.
    EXPECT_TRUE(Logged(L"画面モード変更処理は正常に終了しました\n"));
}

TEST_F(FullScreenStartup, AChangeWhoseEveryStartFailsLeavesGraphicsDown) {
    ChangeScreenMode(1024, 768, 32, 60);
    g_LibrarySystem.started = 1;
    ASSERT_EQ(InitializeGraphics(), 0);
    // The request and the remembered mode need 32 bits and the last fallback 16, so all of them
    // are refused.
    g_acceptBits = 8;   // nothing the library asks for
    g_log.clear();
    EXPECT_EQ(ApplyScreenModeChange(800, 600, 32, 0, 60, 0), -1);
    // It must be the very last line, so nothing may be logged after the change has given up.
    EXPECT_EQ(g_log.back(), L"予期せぬ画面モード変更不能現象が起きました2\n");
    EXPECT_FALSE(Logged(L"画面モード変更処理は正常に終了しました\n"));
    EXPECT_EQ(g_GraphicsSystemState.initialised, 0);
    // The flag has to be cleared on the failing path as well, or the state would go on claiming
    // that a change is running.
    EXPECT_EQ(g_GraphicsSystemState.screen.modeChangeInProgress, 0);
    EXPECT_EQ(GetHandleTypeListHead(kHandleTypeGraph), nullptr);
}

TEST_F(FullScreenStartup, DisplayModeOfAnotherDepthFailsBeforeAnyChange) {
    modes_[0] = DisplayMode{1024, 768, 24, 60};
    display_.modeCount = 1;
    g_GraphicsSystemState.screen.colorBitDepth = 24;
    g_GraphicsSystemState.screen.width = 640;
    g_GraphicsSystemState.screen.height = 480;
    // Takes its target from the screen fields set above and works without a graphics start. The
    // count of 0 shows that the depth is rejected before Windows is asked for anything.
    EXPECT_EQ(ChangeDisplayMode(), -1);
    EXPECT_EQ(g_changeCalls, 0);
    EXPECT_TRUE(Logged(L"DAvarerが対応していない画面カラーモードが指定されました\n"));
}

TEST_F(FullScreenStartup, ARefusedRefreshRateIsDroppedAndTheSoftwarePathTries32Bits) {
    g_GraphicsSystemState.screen.width = 640;
    g_GraphicsSystemState.screen.height = 480;
    g_GraphicsSystemState.screen.colorBitDepth = 16;
    g_GraphicsSystemState.screen.refreshRate = 75;
    g_acceptBits = 32;
    g_GraphicsSystemState.softwareRenderingRequested = 0;
    // 16 bits at 75 Hz is refused, the rate is dropped to 0, and the second try fails too because
    // the fake wants 32 bits. That makes two calls and leaves the rate at 0.
    EXPECT_EQ(ChangeDisplayMode(), -1);
    EXPECT_EQ(g_changeCalls, 2);
    EXPECT_EQ(g_GraphicsSystemState.screen.refreshRate, 0);
    g_changeCalls = 0;
    g_GraphicsSystemState.softwareRenderingRequested = 1;
    EXPECT_EQ(ChangeDisplayMode(), 0);
    // The fake accepts nothing but 32 bits, so success here means that a request of that depth was
    // among the three calls, although the screen settings ask for 16.
    EXPECT_EQ(g_changeCalls, 3);
    EXPECT_EQ(g_GraphicsDeviceSettings.fullScreenClearCount, 10);
}

TEST_F(GraphicsStartup, PresentFrameRefusesAfterTheEndWasRequested) {
    g_LibrarySystem.started = 1;
    ASSERT_EQ(InitializeGraphics(), 0);
    EXPECT_EQ(PresentFrame(), 0);
    g_LibrarySystem.endRequested = 1;
    EXPECT_EQ(PresentFrame(), -1);
    // Taken back so that the next refusal can only come from started being 0, while graphics
    // itself is still up.
    g_LibrarySystem.endRequested = 0;
    g_LibrarySystem.started = 0;
    EXPECT_EQ(PresentFrame(), -1);
    // A refused frame must not leave the presenting mark set.
    EXPECT_EQ(g_GraphicsSystemState.screen.presenting, 0);
}

// An inactive window does not hold graphics start-up: the wait of the
// draw-state setters stays out of the start (whose log lines are heard
// here) and comes back once graphics is up.
std::vector<int> g_pausesHeard;
// Takes the place of RecordLog. Each line logged during the start calls it from inside the start,
// which lets the test sample the pause decision at moments it could not reach otherwise. The text
// is ignored.
int RecordPause(const wchar_t*) {
    g_pausesHeard.push_back(ShouldPauseWhileInactive());
    return 0;
}

TEST_F(GraphicsStartup, AnInactiveWindowDoesNotHoldTheStart) {
    // TearDown puts back only the windowed field, so this test keeps a copy of the whole window
    // state and restores it itself.
    const WindowState savedWindow = g_WindowState;
    LibraryModules.IsGraphicsStartingOrPresenting = &IsGraphicsStartingOrPresenting;
    LibraryModules.AddLogLine = &RecordPause;
    g_WindowState.active = 0;
    g_WindowState.runInBackground = 0;
    g_WindowState.painting = 0;
    g_pausesHeard.clear();
    g_LibrarySystem.started = 1;
    ASSERT_EQ(InitializeGraphics(), 0);
    // Without a single sample the comparison below would match two empty lists and prove nothing.
    ASSERT_FALSE(g_pausesHeard.empty());
    // The expected list has as many zeros as there are samples, so one pause request anywhere in
    // the start fails the test.
    EXPECT_EQ(g_pausesHeard, std::vector<int>(g_pausesHeard.size(), 0));
    EXPECT_EQ(IsGraphicsStartingOrPresenting(), 0);
    // The window fields are unchanged since before the start, so the switch from 0 to 1 comes from
    // the start having ended.
    EXPECT_EQ(ShouldPauseWhileInactive(), 1);
    g_WindowState = savedWindow;
}

TEST_F(GraphicsStartup, LockGivesAViewIntoTheMainScreen) {
    // 32 bits gives four bytes per pixel, which the address check in the loop counts on.
    ChangeScreenMode(64, 32, 32, 0);
    ASSERT_EQ(InitializeGraphics(), 0);
    MEMIMG* screen = GetMainSoftwareScreen();
    struct Case {
        IntRect rect;
        int result;
    };
    const Case cases[] = {
        {{0, 0, 64, 32}, 0},     // right and bottom may equal the size
        {{10, 5, 20, 9}, 0},
        {{5, 0, 5, 10}, -1},     // empty
        {{0, 0, 65, 32}, -1},
        {{-1, 0, 10, 10}, -1},
        {{0, 3, 10, 2}, -1},
    };
    for (const Case& c : cases) {
        BaseImage view;
        // Cleared by hand so that a lock left by one case cannot influence the next.
        g_GraphicsSystemState.drawTargetLocked = 0;
        EXPECT_EQ(LockDrawTargetToBaseImage(&c.rect, &view, -1, -1, -1, 0, 0), c.result);
        EXPECT_EQ(g_GraphicsSystemState.drawTargetLocked, c.result == 0 ? 1 : 0);
        if (c.result == 0) {
            EXPECT_EQ(view.width, c.rect.right - c.rect.left);
            EXPECT_EQ(view.height, c.rect.bottom - c.rect.top);
            EXPECT_EQ(view.pitch, screen->store->pitch);
            // The view shares the screen's memory and its pitch. For {10, 5, 20, 9} it is 10 x 4
            // pixels and begins 40 bytes plus five screen lines after the first pixel; stepping by
            // its own width would land in the wrong row.
            EXPECT_EQ(view.pixels, screen->pixels + c.rect.left * 4 + c.rect.top * screen->store->pitch);
        }
        // Also called after a refused lock, where it must leave the flag at 0.
        UnlockDrawTarget();
        EXPECT_EQ(g_GraphicsSystemState.drawTargetLocked, 0);
    }
    // A copy into a smaller image fails without locking.
    BaseImage small;
    // The pixel pointer is null after this, so both copies below have to be refused before a pixel
    // is written.
    std::memset(&small, 0, sizeof small);
    small.width = 8;
    small.height = 8;
    EXPECT_EQ(CopyDrawScreenRectToBaseImage(16, 8, &small), -1);
    EXPECT_EQ(CopyDrawScreenRectToBaseImage(0, 8, &small), -1);
}

TEST_F(GraphicsStartup, ScreenColorFormats) {
    // Red, green and blue for each index. Row 0 splits 16 bits as 5-6-5; rows 1 and 2 are 5-5-5
    // with the spare bit at the bottom and at the top. Rows 3 and 4 are 32-bit formats, with red
    // in the lowest byte and then blue.
    const uint32_t masks[5][3] = {{0xF800, 0x7E0, 0x1F},
                                  {0xF800, 0x7C0, 0x3E},
                                  {0x7C00, 0x3E0, 0x1F},
                                  {0xFF, 0xFF00, 0xFF0000},
                                  {0xFF0000, 0xFF00, 0xFF}};
    for (int i = 0; i < 5; ++i) {
        const ColorFormat* f = GetScreenColorFormatByIndex(i);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->redMask, masks[i][0]);
        EXPECT_EQ(f->greenMask, masks[i][1]);
        EXPECT_EQ(f->blueMask, masks[i][2]);
        EXPECT_EQ(f->alphaMask, 0u);
        EXPECT_EQ(f->colorBitDepth, i < 3 ? 16 : 32);
    }
    EXPECT_EQ(GetScreenColorFormatByIndex(5), nullptr);
    EXPECT_EQ(GetScreenColorFormatByIndex(-1), nullptr);
}

TEST(TableSinCos, TableInsideTenRadiansExactOutside) {
    // The table has to be filled before the first lookup. This test uses no fixture, so it does so
    // itself.
    BuildSineTable();
    float s, c;
    TableSinCos(0.0f, &s, &c);
    EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(c, 1.0f);
    // 10 rad: 10 x 65536 / 2pi = 104303.8, rounded 104304, modulo 65536 = 38768.
    TableSinCos(10.0f, &s, &c);
    EXPECT_EQ(s, SineTable[38768]);
    // Cosine is sine a quarter turn further on, and 65536 / 4 = 16384. The sum 55152 needs no wrap
    // here, but larger entries do.
    EXPECT_EQ(c, SineTable[(38768 + 16384) % 65536]);
    float es, ec;
    // Floats near 10 lie about 0.00000095 apart, so this literal becomes the next value above 10
    // and falls just outside the table's range. Exact equality shows that the result is computed
    // and not looked up.
    SinCosFloat(&es, &ec, 10.000001f);
    TableSinCos(10.000001f, &s, &c);
    EXPECT_EQ(s, es);
    EXPECT_EQ(c, ec);
    TableSinCos(-1.5707964f, &s, &c);   // -pi/2: entry 49152
    // A negative angle wraps round: a quarter turn back is -16384, and 65536 - 16384 = 49152.
    EXPECT_EQ(s, SineTable[49152]);
}

TEST_F(GraphicsStartup, RestoreRefillsAGraphFromItsMemoryImage) {
    ChangeScreenMode(64, 64, 32, 0);
    ASSERT_EQ(InitializeGraphics(), 0);
    SetGraphicsRestoreCallback(nullptr);
    // Setting a null callback still counts as having set one.
    EXPECT_EQ(HasGraphicsRestoreCallback(), 1);
    // A 2 x 2 24-bit BMP in memory.
    kivo_tools::BmpOptions options;
    options.width = 2;
    options.height = 2;
    // The first colour ends up at (0, 0) and the last at (1, 1), the two corners checked after the
    // restore.
    kivo_tools::Bytes bmp = kivo_tools::WriteBmp(options, {0x112233, 0x445566, 0x778899, 0xAABBCC});
    int graph = MakeGraphFromMemoryImage(bmp.data(), int(bmp.size()));
    ASSERT_GE(graph, 0);
    GraphRecord* r = GetGraphRecord(graph, 0);
    // Goes through the record at each call, so it reads whatever pixels the graph has at that
    // moment. The top byte is masked off because the 24-bit source carries no alpha.
    auto pixel = [&](int x, int y) {
        return *reinterpret_cast<uint32_t*>(r->view.pixels + y * r->view.store->pitch + x * 4) & 0xFFFFFF;
    };
    ASSERT_EQ(pixel(1, 1), 0xAABBCCu);
    MemImg_FillRect(&r->view, nullptr, 0);
    // Proves that the wipe took effect; otherwise the old pixels could pass for restored ones.
    ASSERT_EQ(pixel(1, 1), 0u);
    g_log.clear();
    EXPECT_EQ(RestoreAllGraphics(), 0);
    EXPECT_EQ(pixel(0, 0), 0x112233u);
    EXPECT_EQ(pixel(1, 1), 0xAABBCCu);
    EXPECT_TRUE(Logged(L"グラフィックを復帰します\n"));
    EXPECT_TRUE(Logged(L"グラフィックの復帰が完了しました\n"));
}

TEST_F(GraphicsStartup, RestoreKeepsTheAlphaImageOfAMemoryGraph) {
    ChangeScreenMode(64, 64, 32, 0);
    ASSERT_EQ(InitializeGraphics(), 0);
    SetGraphicsRestoreCallback(nullptr);
    kivo_tools::BmpOptions options;
    options.width = 2;
    options.height = 2;
    kivo_tools::Bytes bmp = kivo_tools::WriteBmp(options, {0x112233, 0x445566, 0x778899, 0xAABBCC});
    // Every channel of the grey is 0x40, which becomes the alpha of each pixel of the loaded
    // graph.
    kivo_tools::Bytes alphaBmp = kivo_tools::WriteBmp(options, {0x404040, 0x404040, 0x404040, 0x404040});
    GraphLoadRequest request;
    // Fills the request with the current load settings first; the four memory fields are then set
    // on top.
    SnapshotGraphLoadRequestSettings(&request);
    request.memory = bmp.data();
    request.memorySize = int(bmp.size());
    request.alphaMemory = alphaBmp.data();
    request.alphaMemorySize = int(alphaBmp.size());
    int graph = LoadGraphRequest(&request);
    ASSERT_GE(graph, 0);
    GraphRecord* r = GetGraphRecord(graph, 0);
    // Keeps all 32 bits, unlike the reader in the previous test, since the alpha byte is what
    // matters here.
    auto pixel = [&](int x, int y) {
        return *reinterpret_cast<uint32_t*>(r->view.pixels + y * r->view.store->pitch + x * 4);
    };
    const uint32_t loaded = pixel(1, 1);
    ASSERT_EQ(loaded & 0xFFFFFF, 0xAABBCCu);
    ASSERT_EQ(loaded >> 24, 0x40u);
    MemImg_FillRect(&r->view, nullptr, 0);
    EXPECT_EQ(RestoreAllGraphics(), 0);
    // Compares the full value 0x40AABBCC. A restore that used only the colour image would bring
    // back the lower 24 bits and miss the 0x40 on top.
    EXPECT_EQ(pixel(1, 1), loaded);
}

} // namespace
