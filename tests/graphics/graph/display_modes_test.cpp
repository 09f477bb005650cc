// Full-screen resolution modes, the letterbox, coordinate conversion and
// the display queries, over display records made by the test.
#include "graphics/graph/display_modes.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graphics_system_state.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

// Replaces the global graphics state with a zeroed one holding two invented displays side by side,
// and puts the real state back afterwards. Display 0 is the primary one and covers x from 0 to
// 1919, display 1 covers 1920 to 3199.
class DisplayModes : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWindowsApi();
        saved_ = g_GraphicsSystemState;
        savedWindowed_ = g_WindowState.windowed;
        // Zero means that no display is chosen, the effective mode is 0 and the display rectangle
        // starts at the origin; several tests rely on this without setting it.
        std::memset(&g_GraphicsSystemState, 0, sizeof g_GraphicsSystemState);
        // Sized once and not again, because the global state holds a raw pointer into this vector.
        displays_.resize(2);
        std::memset(displays_.data(), 0, sizeof(DisplayInfo) * 2);
        Display(0, 0, 1920, 1080);
        Display(1, 1920, 1280, 1024);
        displays_[0].primary = 1;
        ScreenSettings& s = g_GraphicsSystemState.screen;
        s.displayRecords = displays_.data();
        s.displayCount = 2;
        Screen(640, 480, 32);
    }
    void TearDown() override {
        g_GraphicsSystemState.screen.displayRecords = nullptr;
        g_GraphicsSystemState = saved_;
        g_WindowState.windowed = savedWindowed_;
    }
    // The top edge is left at 0 and the right edge is exclusive: left 1920 and width 1280 give
    // 3200. The density also stays 0, which the test of the chosen display's facts needs.
    void Display(int i, int left, int width, int height) {
        DisplayInfo& d = displays_[i];
        d.desktopRect[0] = left;
        d.desktopRect[2] = left + width;
        d.desktopRect[3] = height;
        d.desktopWidth = width;
        d.desktopHeight = height;
        d.colorBits = 32;
        d.refreshRate = 60;
    }
    // The record keeps only a pointer and a count, so the list lives in `modes_`, and each call
    // must set both again after replacing it.
    void Modes(int display, std::vector<DisplayMode> modes) {
        modes_[display] = std::move(modes);
        displays_[display].modes = modes_[display].data();
        displays_[display].modeCount = int(modes_[display].size());
    }
    void Screen(int width, int height, int bits) {
        SetScreenSize(width, height);
        g_GraphicsSystemState.screen.colorBitDepth = bits;
    }
    void Request(int mode) { g_GraphicsSystemState.screen.requestedFullScreenMode = mode; }
    // Four values in the order width, height, colour bits, refresh rate, all from the mode that
    // was picked.
    const int* Chosen() const { return g_GraphicsSystemState.screen.fullScreenDisplayMode; }
    int Effective() const { return g_GraphicsSystemState.screen.effectiveFullScreenMode; }

    std::vector<DisplayInfo> displays_;
    std::vector<DisplayMode> modes_[2];
    GraphicsSystemState saved_;
    int savedWindowed_ = 1;
};

TEST_F(DisplayModes, LetterboxKeepsTheAspectCentred) {
    struct Row {
        int screenW, screenH, areaW, areaH, left, top, right, bottom;
    };
    // The smaller of the two ratios sets the scale. For 640 x 480 in 1920 x 1080 that is 1080 /
    // 480 = 2.25, so the picture is 1440 wide and (1920 - 1440) / 2 = 240 is left on each side.
    const Row rows[] = {
        {640, 480, 1920, 1080, 240, 0, 1680, 1080},
        {640, 480, 1280, 1024, 0, 32, 1280, 992},
        {640, 480, 640, 480, 0, 0, 640, 480},
        {800, 600, 1920, 1200, 160, 0, 1760, 1200},
    };
    for (const Row& r : rows) {
        Screen(r.screenW, r.screenH, 32);
        g_GraphicsSystemState.screen.effectiveFullScreenMode = 0;
        displays_[0].desktopWidth = r.areaW;
        displays_[0].desktopHeight = r.areaH;
        ComputeScreenLetterboxRect();
        const int* lb = g_GraphicsSystemState.screen.letterboxRect;
        EXPECT_EQ(lb[0], r.left);
        EXPECT_EQ(lb[1], r.top);
        EXPECT_EQ(lb[2], r.right);
        EXPECT_EQ(lb[3], r.bottom);
    }
    // Mode 3 boxes into the chosen display mode; mode 2 leaves the box alone.
    Screen(640, 480, 32);
    g_GraphicsSystemState.screen.effectiveFullScreenMode = 3;
    g_GraphicsSystemState.screen.fullScreenDisplayMode[0] = 1280;
    g_GraphicsSystemState.screen.fullScreenDisplayMode[1] = 1024;
    ComputeScreenLetterboxRect();
    // Display 0 still has the 1920 x 1200 desktop of the last row, which would give a top of 0.
    // The 32 therefore shows that the chosen mode was used.
    EXPECT_EQ(g_GraphicsSystemState.screen.letterboxRect[1], 32);
    g_GraphicsSystemState.screen.effectiveFullScreenMode = 2;
    // A marker value: it survives only if the call below writes nothing.
    g_GraphicsSystemState.screen.letterboxRect[1] = 7;
    ComputeScreenLetterboxRect();
    EXPECT_EQ(g_GraphicsSystemState.screen.letterboxRect[1], 7);
}

TEST_F(DisplayModes, ExactModeTakesTheSmallestWholeMultiple) {
    Request(2);
    // The exact size stands second, after its double, so taking the first match in the list would
    // fail.
    Modes(0, {{1280, 960, 32, 60}, {640, 480, 32, 60}, {1920, 1080, 32, 60}});
    SetupFullScreenResolution();
    EXPECT_EQ(Chosen()[0], 640);
    EXPECT_EQ(Effective(), 2);

    // 1280 x 960 is 2 x 2 times the screen. 1920 x 1080 is 3 times as wide but 2.25 times as high,
    // so it is no whole multiple. Since the picture must now be scaled, the effective mode becomes
    // 3.
    Modes(0, {{1280, 960, 32, 60}, {1920, 1080, 32, 60}});
    SetupFullScreenResolution();
    EXPECT_EQ(Chosen()[0], 1280);
    EXPECT_EQ(Effective(), 3);

    // Only another colour depth: taken, shown scaled.
    Modes(0, {{640, 480, 16, 60}});
    SetupFullScreenResolution();
    EXPECT_EQ(Chosen()[0], 640);
    EXPECT_EQ(Chosen()[2], 16);
    EXPECT_EQ(Effective(), 3);
}

TEST_F(DisplayModes, NoMultipleFallsToTheDesktopThenToTheLargestMode) {
    Request(2);
    // Neither mode is a whole multiple of 640 x 480: the heights give 2.25 and 1.6. The 1920 x
    // 1080 desktop is large enough for the screen, so it is used.
    Modes(0, {{1920, 1080, 32, 60}, {1024, 768, 32, 60}});
    SetupFullScreenResolution();
    EXPECT_EQ(Effective(), 1);
    EXPECT_EQ(Chosen()[0], 1920);   // the desktop
    EXPECT_EQ(Chosen()[1], 1080);

    // Now the screen is larger than the desktop, which rules the desktop out as well.
    Screen(2560, 1440, 32);
    SetupFullScreenResolution();
    EXPECT_EQ(Effective(), 3);
    EXPECT_EQ(Chosen()[0], 1920);   // the largest mode
}

TEST_F(DisplayModes, LargestModePrefersTheScreenDepthOnlyAtEqualArea) {
    Request(3);
    // The first mode has 2,304,000 pixels against 2,073,600, so it wins in spite of its 16 bits.
    // With equal areas, the next list is decided by the screen's 32 bits.
    Modes(0, {{1920, 1200, 16, 60}, {1920, 1080, 32, 60}});
    SetupFullScreenResolution();
    EXPECT_EQ(Chosen()[1], 1200);
    Modes(0, {{1920, 1080, 16, 60}, {1920, 1080, 32, 60}});
    SetupFullScreenResolution();
    EXPECT_EQ(Chosen()[2], 32);
    // With no modes to pick from, the result is marked with -1 instead of keeping the earlier
    // choice.
    Modes(0, {});
    SetupFullScreenResolution();
    EXPECT_EQ(Chosen()[0], -1);
    EXPECT_EQ(Chosen()[3], -1);
}

TEST_F(DisplayModes, DesktopModeAndTheChosenDisplay) {
    Request(0);
    SetupFullScreenResolution();
    EXPECT_EQ(Chosen()[0], 1920);
    EXPECT_EQ(SelectDisplay(1), 0);
    SetupFullScreenResolution();
    EXPECT_EQ(Chosen()[0], 1280);
    // There are only displays 0 and 1; the refused index leaves the selection at 1.
    EXPECT_EQ(SelectDisplay(2), -1);
    EXPECT_EQ(GetSelectedDisplay(), 1);
    EXPECT_EQ(GetDisplayCount(), 2);
}

// The fake has the signature of the system call and no room for a context, so the position is
// passed through this global.
POINT g_cursor;
BOOL WINAPI FakeCursor(POINT* p) {
    *p = g_cursor;
    return TRUE;
}

TEST_F(DisplayModes, DisplayUnderTheCursor) {
    WinApiSlotOverride<decltype(WinApi.GetCursorPos)> cursor(WinApi.GetCursorPos, &FakeCursor);
    // The last column of display 0; one pixel further belongs to display 1, since right edges are
    // exclusive. The 0 returned by the selection means success, not the display's index.
    g_cursor = {1919, 100};
    EXPECT_EQ(SelectDisplay(-1), 0);
    EXPECT_EQ(GetSelectedDisplay(), 0);
    g_cursor = {1920, 100};
    EXPECT_EQ(SelectDisplay(-1), 0);
    EXPECT_EQ(GetSelectedDisplay(), 1);
    // Beyond the right edge of display 1 at 3200, so no display holds the point.
    g_cursor = {5000, 100};
    EXPECT_EQ(SelectDisplay(-1), -1);
}

TEST_F(DisplayModes, CoordinatesThroughTheLetterbox) {
    g_GraphicsSystemState.screen.effectiveFullScreenMode = 0;
    int x = 0, y = 0;
    // Letterbox (240, 0, 1680, 1080): 1440 wide for 640 pixels.
    WindowToScreenCoords(240 + 720, 540, &x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 240);
    WindowToScreenCoords(239, 0, &x, &y);
    EXPECT_EQ(x, 0);   // -1 x 640 / 1440 truncates toward zero
    WindowToScreenCoords(0, 0, &x, &y);
    EXPECT_EQ(x, -106);   // -240 x 640 / 1440 = -106.7
    // The way back: 240 + 320 x 1440 / 640 = 960 and 240 x 1080 / 480 = 540.
    ScreenToWindowCoords(320, 240, &x, &y);
    EXPECT_EQ(x, 960);
    EXPECT_EQ(y, 540);
    // The display rectangle moves the desktop point, not the display one.
    g_GraphicsSystemState.screen.displayRect[0] = 1920;
    // 2160 less the display's left edge 1920 and the box's left edge 240 is 0. The null pointer
    // shows that a caller may ask for one coordinate alone.
    WindowToScreenCoords(1920 + 240, 0, &x, nullptr);
    EXPECT_EQ(x, 0);
    g_GraphicsSystemState.screen.effectiveFullScreenMode = 2;
    // Mode 2 has no box and no scale, so only the display's offset is taken off: 1925 - 1920 = 5.
    // The opposite direction does not add it, so its result is relative to the display.
    WindowToScreenCoords(1925, 3, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 3);
    ScreenToWindowCoords(7, 9, &x, &y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 9);
}

TEST_F(DisplayModes, ModeQueries) {
    Modes(1, {{800, 600, 32, 60}, {1280, 1024, 32, 75}});
    EXPECT_EQ(GetDisplayModeCount(1), 2);
    EXPECT_EQ(GetDisplayModeCount(2), -1);
    int info[4];
    GetDisplayModeInfo(1, 1, info);
    EXPECT_EQ(info[0], 1280);
    EXPECT_EQ(info[3], 75);
    // The index 2 is one past the end both for the two displays and for the two modes; the call
    // reports this by filling the result with -1.
    GetDisplayModeInfo(2, 1, info);
    EXPECT_EQ(info[0], -1);
    EXPECT_EQ(info[2], -1);
}

TEST_F(DisplayModes, ExactModeRequestIsKept) {
    g_WindowState.windowed = 1;
    EXPECT_EQ(SelectExactFullScreenMode(), 0);
    EXPECT_EQ(g_GraphicsSystemState.screen.requestedFullScreenMode, 2);
    EXPECT_EQ(GetEffectiveFullScreenMode(), 2);
    EXPECT_EQ(IsScaledFullScreen(), 0);
    // The same mode answers differently once the window flag is cleared, so the query depends on
    // more than the requested mode.
    g_WindowState.windowed = 0;
    EXPECT_EQ(IsScaledFullScreen(), 1);
    EXPECT_EQ(SelectExactFullScreenMode(), 0);   // already requested: nothing happens
}

int g_rate;
// Answers only the refresh-rate query, and without looking at the device context.
int WINAPI FakeCaps(HDC, int index) { return index == VREFRESH ? g_rate : 0; }

TEST_F(DisplayModes, RefreshRateBelowTwentyIsUnknown) {
    WinApiSlotOverride<decltype(WinApi.GetDeviceCaps)> caps(WinApi.GetDeviceCaps, &FakeCaps);
    // Windows may report 0 or 1 for a display at its default rate, which is no real frequency. The
    // limit itself, 20, is accepted.
    g_rate = 1;
    EXPECT_EQ(GetDisplayRefreshRate(), -1);
    g_rate = 20;
    EXPECT_EQ(GetDisplayRefreshRate(), 20);
}

// The main window's facts of the display in use: the selected one, else
// the primary one; a record without its own density has the system's.
TEST_F(DisplayModes, ChosenDisplayFactsFollowTheSelection) {
    // Read from the system because its density differs between machines. Display 0 has a density
    // of 0 in its record, so its rows expect these values.
    DesktopDisplayInfo metrics;
    QueryScreenMetricsDisplay(&metrics);
    // Two different densities, so that an exchange of the axes would be noticed.
    displays_[1].dpiX = 144;
    displays_[1].dpiY = 120;
    displays_[1].colorBits = 16;
    displays_[1].refreshRate = 75;
    // The order of the rows matters: a selection lasts until the next one, so the row without a
    // choice has to run first.
    struct Row {
        const char* name;
        int select;   // -2: nothing selected
        int left, right, width, height, dpiX, dpiY, bits, rate;
    } rows[] = {
        {"the primary display without a choice", -2, 0, 1920, 1920, 1080, metrics.dpiX, metrics.dpiY, 32, 60},
        {"the selected second display", 1, 1920, 3200, 1280, 1024, 144, 120, 16, 75},
        {"the selected first display", 0, 0, 1920, 1920, 1080, metrics.dpiX, metrics.dpiY, 32, 60},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The braces keep the macro's own if and else apart from this `if`.
        if (r.select >= 0) { ASSERT_EQ(SelectDisplay(r.select), 0); }
        DesktopDisplayInfo d;
        ASSERT_EQ(QueryChosenDisplayInfo(&d), 0);
        EXPECT_EQ(d.desktop[0], r.left);
        EXPECT_EQ(d.desktop[1], 0);
        EXPECT_EQ(d.desktop[2], r.right);
        EXPECT_EQ(d.width, r.width);
        EXPECT_EQ(d.height, r.height);
        EXPECT_EQ(d.dpiX, r.dpiX);
        EXPECT_EQ(d.dpiY, r.dpiY);
        EXPECT_EQ(d.colorBits, r.bits);
        EXPECT_EQ(d.refreshRate, r.rate);
    }
}

} // namespace
