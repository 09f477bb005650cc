// Presentation without a 3D interface in a real window: what reaches the
// window (read back from its device context) is the main software screen,
// 1:1 and scaled, and graphics start-up and a screen-mode change show six
// cleared frames. A frame already on show is not copied again, and the
// window follows every change of the screen and every paint.
#include "graphics/gpu/graphics_device.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/memimg.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/system_info_log.h"
#include "core/win_api.h"
#include "core/window.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kW = 160, kH = 120;

int NoLog(const wchar_t*) { return 0; }
int NoError(int, const wchar_t*) { return 0; }
int NoIndent() { return 0; }
HRESULT WINAPI NoComObject(REFCLSID, IUnknown*, DWORD, REFIID, void** out) {
    *out = nullptr;
    return E_FAIL;
}

decltype(WinApi.SetDIBitsToDevice) g_realSetDIBits;
decltype(WinApi.StretchDIBits) g_realStretch;
int g_oneToOne = 0, g_stretched = 0;
int WINAPI CountSetDIBits(HDC dc, int x, int y, DWORD w, DWORD h, int sx, int sy, UINT start, UINT lines,
                          const void* bits, const BITMAPINFO* info, UINT usage) {
    ++g_oneToOne;
    return g_realSetDIBits(dc, x, y, w, h, sx, sy, start, lines, bits, info, usage);
}
int WINAPI CountStretch(HDC dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void* bits,
                        const BITMAPINFO* info, UINT usage, DWORD rop) {
    ++g_stretched;
    return g_realStretch(dc, x, y, w, h, sx, sy, sw, sh, bits, info, usage, rop);
}

// The window's client area as 0x00RRGGBB, read through a 32-bit DIB.
std::vector<uint32_t> ReadWindow(HWND window, int width, int height) {
    std::vector<uint32_t> out(size_t(width) * height);
    HDC dc = GetDC(window);
    HDC mem = CreateCompatibleDC(dc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bitmap);
    BitBlt(mem, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    GdiFlush();
    const uint32_t* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < out.size(); ++i) out[i] = p[i] & 0xFFFFFF;
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(window, dc);
    return out;
}

uint32_t Pattern(int x, int y) { return uint32_t((x * 3) & 255) << 16 | uint32_t((y * 5) & 255) << 8 | uint32_t((x ^ y) & 255); }

// Both write the screen as a drawing function does: they mark what they
// write.
void DrawPattern() {
    MEMIMG* screen = GetMainSoftwareScreen();
    MemImg_MarkChanged(screen);
    for (int y = 0; y < screen->height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(screen->pixels + y * screen->store->pitch);
        for (int x = 0; x < screen->width; ++x) row[x] = Pattern(x, y);
    }
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

class WindowPresent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureWindowsApi();
        modules_ = new LibraryModulesOverride;
        LibraryModules.AddLogLine = &NoLog;
        LibraryModules.AddErrorLogLine = &NoError;
        LibraryModules.IncreaseLogIndent = &NoIndent;
        LibraryModules.DecreaseLogIndent = &NoIndent;
        com_ = new WinApiSlotOverride<decltype(WinApi.CoCreateInstance)>(WinApi.CoCreateInstance, &NoComObject);
        g_realSetDIBits = WinApi.SetDIBitsToDevice;
        g_realStretch = WinApi.StretchDIBits;
        WinApi.SetDIBitsToDevice = &CountSetDIBits;
        WinApi.StretchDIBits = &CountStretch;
        ChangeScreenMode(kW, kH, 32, 0);
        g_WindowState.windowed = 1;
        SetWindowStyleIndex(0);
        SetWindowScale(1.0, -1.0);
        SetWindowTitleText("Present test");
        LogSystemInfo();
        ASSERT_EQ(StartMainWindow(), 0);
        window_ = static_cast<HWND>(QueryMainWindow());
        while (RunMessageStep() == 0 && PeekMessageW(nullptr, nullptr, 0, 0, PM_NOREMOVE)) {}
        g_oneToOne = g_stretched = 0;
        RequestHardwareRendering(0);   // the software screen's hand-over
        startResult_ = InitializeGraphics();
        startPresents_ = g_oneToOne;
        g_LibrarySystem.started = 1;
    }
    static void TearDownTestSuite() {
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        EndMainWindow();
        Pump();
        g_WindowState.quit = 0;
        g_LibrarySystem.endRequested = 0;
        g_WindowState.className[0] = 0;
        WinApi.SetDIBitsToDevice = g_realSetDIBits;
        WinApi.StretchDIBits = g_realStretch;
        delete com_;
        delete modules_;
    }
    void SetUp() override {
        ASSERT_NE(window_, nullptr);
        ASSERT_EQ(startResult_, 0);
        g_oneToOne = g_stretched = 0;
    }
    // The window shows white everywhere, then is painted (uncovered,
    // maximised): what it showed before stays where nothing draws.
    static void WhitenAndPaintWindow() {
        RECT all = {0, 0, kW * 2, kH * 2};
        HDC dc = GetDC(window_);
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(window_, dc);
        InvalidateRect(window_, nullptr, FALSE);
        UpdateWindow(window_);
    }
    static LibraryModulesOverride* modules_;
    static WinApiSlotOverride<decltype(WinApi.CoCreateInstance)>* com_;
    static HWND window_;
    static int startResult_, startPresents_;
};
LibraryModulesOverride* WindowPresent::modules_ = nullptr;
WinApiSlotOverride<decltype(WinApi.CoCreateInstance)>* WindowPresent::com_ = nullptr;
HWND WindowPresent::window_ = nullptr;
int WindowPresent::startResult_ = -1;
int WindowPresent::startPresents_ = 0;

TEST_F(WindowPresent, StartUpShowsSixClearedFrames) {
    EXPECT_EQ(startPresents_, 6);
    // The window shows the cleared (black) screen.
    Pump();
    ASSERT_EQ(PresentScreen(), 0);
    std::vector<uint32_t> shown = ReadWindow(window_, kW, kH);
    for (size_t i = 0; i < shown.size(); i += 97) EXPECT_EQ(shown[i], 0u);
}

TEST_F(WindowPresent, TheWindowShowsTheSoftwareScreenPixelForPixel) {
    DrawPattern();
    ASSERT_EQ(PresentFrame(), 0);
    EXPECT_EQ(g_oneToOne, 1);
    EXPECT_EQ(g_stretched, 0);
    std::vector<uint32_t> shown = ReadWindow(window_, kW, kH);
    int mismatches = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (shown[size_t(y) * kW + x] != Pattern(x, y) && mismatches++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shown[size_t(y) * kW + x]
                              << " != " << Pattern(x, y);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(WindowPresent, AScaledWindowStretchesTheScreenIntoItsCentre) {
    SetWindowScale(2.0, -1.0);
    Pump();   // the resized window repaints itself from the back buffer
    DrawPattern();
    ForgetShownPicture();   // the repaint may have shown the pattern already
    g_oneToOne = g_stretched = 0;
    ASSERT_EQ(PresentFrame(), 0);
    EXPECT_EQ(g_stretched, 1);
    EXPECT_EQ(g_oneToOne, 0);
    std::vector<uint32_t> shown = ReadWindow(window_, kW * 2, kH * 2);
    for (int y = 0; y < kH; y += 7)
        for (int x = 0; x < kW; x += 11)
            EXPECT_EQ(shown[size_t(y * 2 + 1) * kW * 2 + x * 2 + 1], Pattern(x, y)) << x << "," << y;
    SetWindowScale(1.0, -1.0);
    Pump();
}

// A picture smaller than the window's client area (the screen centred in a
// maximised window) is framed by the background colour, black when none is
// set, not by what an earlier, larger picture left around it.
TEST_F(WindowPresent, TheAreaAroundACentredPictureIsFilledWithTheBackgroundColour) {
    SetWindowScale(2.0, -1.0);   // a client area of 320 x 240
    Pump();
    // Shown at 1.5 the screen is 240 x 180, centred at (40, 30).
    g_WindowState.scaleX = g_WindowState.scaleY = 1.5;
    ScreenSettings& settings = g_GraphicsSystemState.screen;
    const int savedSet = settings.backgroundColorSet;
    int savedColour[4];
    std::memcpy(savedColour, settings.backgroundColor, sizeof savedColour);
    const struct {
        const char* what;
        int set;
        uint32_t margin;
    } cases[] = {{"no background colour", 0, 0x000000}, {"a background colour", 1, 0x336699}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings.backgroundColorSet = c.set;
        const int colour[4] = {0x33, 0x66, 0x99, 0xFF};
        std::memcpy(settings.backgroundColor, colour, sizeof colour);
        // The last picture filled the whole window; then the window is
        // painted (maximised, uncovered).
        WhitenAndPaintWindow();
        DrawPattern();
        ASSERT_EQ(PresentFrame(), 0);
        const std::vector<uint32_t> shown = ReadWindow(window_, kW * 2, kH * 2);
        auto at = [&](int x, int y) { return shown[size_t(y) * kW * 2 + x]; };
        const int margins[][2] = {{0, 0}, {319, 0}, {160, 29}, {39, 120}, {280, 120}, {160, 210}, {319, 239}};
        for (const auto& m : margins) EXPECT_EQ(at(m[0], m[1]), c.margin) << m[0] << "," << m[1];
        EXPECT_EQ(at(40, 30), Pattern(0, 0));
        EXPECT_EQ(at(279, 209), Pattern(kW - 1, kH - 1));
    }
    settings.backgroundColorSet = savedSet;
    std::memcpy(settings.backgroundColor, savedColour, sizeof savedColour);
    SetWindowScale(1.0, -1.0);
    Pump();
}

// Full screen in the letterbox: the bars around the picture are black
// after every paint, not what the window showed before (a switch from the
// window at run time paints no display-mode black fill, and the window
// class erases nothing).
TEST_F(WindowPresent, FullScreenLetterboxBarsAreBlackAfterAPaint) {
    SetWindowScale(2.0, -1.0);   // a client area of 320 x 240
    Pump();
    ScreenSettings& s = g_GraphicsSystemState.screen;
    const int savedMode = s.effectiveFullScreenMode;
    const int savedDisplay[2] = {s.fullScreenDisplayMode[0], s.fullScreenDisplayMode[1]};
    const int savedClear = g_GraphicsDeviceSettings.fullScreenClearCount;
    // A display of 300 x 240: the 160 x 120 screen fills (0, 7) to (300, 232).
    g_WindowState.windowed = 0;
    s.effectiveFullScreenMode = 3;
    s.fullScreenDisplayMode[0] = 300;
    s.fullScreenDisplayMode[1] = 240;
    g_GraphicsDeviceSettings.fullScreenClearCount = 0;
    WhitenAndPaintWindow();
    DrawPattern();
    const int presented = PresentScreen();
    const std::vector<uint32_t> shown = ReadWindow(window_, kW * 2, kH * 2);
    g_WindowState.windowed = 1;
    s.effectiveFullScreenMode = savedMode;
    s.fullScreenDisplayMode[0] = savedDisplay[0];
    s.fullScreenDisplayMode[1] = savedDisplay[1];
    g_GraphicsDeviceSettings.fullScreenClearCount = savedClear;
    ASSERT_EQ(presented, 0);
    auto at = [&](int x, int y) { return shown[size_t(y) * kW * 2 + x]; };
    const int bars[][2] = {{0, 0}, {150, 6}, {299, 3}, {150, 232}, {0, 239}, {310, 120}};
    for (const auto& b : bars) EXPECT_EQ(at(b[0], b[1]), 0u) << b[0] << "," << b[1];
    EXPECT_EQ(at(299, 231), Pattern(kW - 1, kH - 1));
    SetWindowScale(1.0, -1.0);
    Pump();
}

TEST_F(WindowPresent, AScreenModeChangeRestartsWithSixClearedFrames) {
    DrawPattern();
    g_oneToOne = 0;
    ASSERT_EQ(ChangeScreenMode(kW, kH, 16, 0), 0);
    // Six cleared presents at least: the reset draw state targets the front
    // screen, whose refresh timer may present too while the restart runs.
    EXPECT_GE(g_oneToOne, 6);
    EXPECT_EQ(GetMainSoftwareScreen()->store->colorType, 0);
    Pump();
    PresentScreen();
    std::vector<uint32_t> shown = ReadWindow(window_, kW, kH);
    for (size_t i = 0; i < shown.size(); i += 89) EXPECT_EQ(shown[i], 0u);
    // A pure 16-bit red and white reach the window as full red and white.
    MEMIMG* screen = GetMainSoftwareScreen();
    MemImg_MarkRectChanged(screen, IntRect{0, 0, 2, 1});
    reinterpret_cast<uint16_t*>(screen->pixels)[0] = 0xF800;
    reinterpret_cast<uint16_t*>(screen->pixels)[1] = 0xFFFF;
    PresentScreen();
    shown = ReadWindow(window_, kW, kH);
    EXPECT_EQ(shown[0] & 0xF8F8F8, 0xF80000u);
    EXPECT_EQ(shown[1] & 0xF8F8F8, 0xF8F8F8u);
    ASSERT_EQ(ChangeScreenMode(kW, kH, 32, 0), 0);
}

// The window shows the screen, read back at a few pixels and at the given
// one.
void ExpectWindowShowsScreen(HWND window, int x, int y) {
    const MEMIMG* screen = GetMainSoftwareScreen();
    std::vector<uint32_t> shown = ReadWindow(window, kW, kH);
    auto at = [&](int px, int py) {
        return reinterpret_cast<const uint32_t*>(screen->pixels + py * screen->store->pitch)[px] & 0xFFFFFF;
    };
    EXPECT_EQ(shown[size_t(y) * kW + x], at(x, y)) << x << "," << y;
    for (int i = 0; i < kW * kH; i += 101) EXPECT_EQ(shown[size_t(i)], at(i % kW, i / kW)) << i;
}

void SetPixel(int x, int y, uint32_t colour) {
    MEMIMG* screen = GetMainSoftwareScreen();
    MemImg_MarkRectChanged(screen, IntRect{x, y, x + 1, y + 1});
    reinterpret_cast<uint32_t*>(screen->pixels + y * screen->store->pitch)[x] = colour;
}

TEST_F(WindowPresent, AFrameAlreadyOnShowIsCopiedOnlyAfterAChangeOrAPaint) {
    struct Row {
        const char* name;
        int x, y;                // a pixel changed before the frame (-1: none)
        bool partialPaint;       // part of the window painted before the frame
        int copies;
    };
    const Row rows[] = {
        {"unchanged", -1, -1, false, 0},
        {"first pixel", 0, 0, false, 1},
        {"unchanged again", -1, -1, false, 0},
        {"last pixel", kW - 1, kH - 1, false, 1},
        {"middle of a row", kW / 2 + 1, kH / 3, false, 1},
        {"a paint of part of the window", -1, -1, true, 1},
        {"unchanged after the paint", -1, -1, false, 0},
    };
    DrawPattern();
    ForgetShownPicture();
    ASSERT_EQ(PresentFrame(), 0);
    Pump();
    uint32_t colour = 0x123456;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.x >= 0) SetPixel(row.x, row.y, colour += 0x010203);
        if (row.partialPaint) {
            // Part of the window loses its picture (covered, then
            // uncovered) and is painted; a paint of part of the window
            // leaves the repair to the next frame.
            RECT part = {10, 10, 20, 20};
            HDC dc = GetDC(window_);
            FillRect(dc, &part, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            ReleaseDC(window_, dc);
            g_WindowState.refreshPending = 0;
            InvalidateRect(window_, &part, FALSE);
            UpdateWindow(window_);
        }
        g_oneToOne = 0;
        ASSERT_EQ(PresentFrame(), 0);
        EXPECT_EQ(g_oneToOne, row.copies);
        ExpectWindowShowsScreen(window_, row.x >= 0 ? row.x : 15, row.y >= 0 ? row.y : 15);
    }
    // A pixel, away from those changed above, set back as it was two frames
    // ago: the last frame showed another colour there, so this one is
    // copied too.
    const MEMIMG* screen = GetMainSoftwareScreen();
    const uint32_t before = reinterpret_cast<const uint32_t*>(screen->pixels + 100 * screen->store->pitch)[40];
    for (uint32_t value : {0xFEDCBAu, before}) {
        SetPixel(40, 100, value);
        g_oneToOne = 0;
        ASSERT_EQ(PresentFrame(), 0);
        EXPECT_EQ(g_oneToOne, 1);
        ExpectWindowShowsScreen(window_, 40, 100);
    }
}

TEST_F(WindowPresent, AScreenThatKeepsChangingIsCopiedUnwatchedForAWhile) {
    DrawPattern();
    ForgetShownPicture();
    // Eight changed frames in a row: the next sixty are copied without
    // comparing, even when they repeat the last one.
    for (int i = 0; i < 8; ++i) {
        SetPixel(i, 0, 0x101010u * uint32_t(i + 1));
        ASSERT_EQ(PresentFrame(), 0);
    }
    g_oneToOne = 0;
    for (int i = 0; i < 60; ++i) ASSERT_EQ(PresentFrame(), 0);
    EXPECT_EQ(g_oneToOne, 60);
    // Then a frame is compared and kept (copied once), and its repeats are
    // left out; a change is copied at once.
    g_oneToOne = 0;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(PresentFrame(), 0);
    EXPECT_EQ(g_oneToOne, 1);
    SetPixel(kW - 1, kH - 1, 0xABCDEF);
    ASSERT_EQ(PresentFrame(), 0);
    EXPECT_EQ(g_oneToOne, 2);
    ExpectWindowShowsScreen(window_, kW - 1, kH - 1);
}

TEST_F(WindowPresent, APictureDrawnOverAndPutBackIsShownAgain) {
    DrawPattern();
    ForgetShownPicture();
    ASSERT_EQ(PresentFrame(), 0);
    DrawAreaPixels kept;
    ASSERT_EQ(KeepDrawAreaPixels(&kept), 0);
    ASSERT_EQ(DrawBoxFront(30, 30, 50, 50, 0xFFFFFF, 1), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "drawn over" : "put back");
        g_oneToOne = 0;
        ASSERT_EQ(PresentFrame(), 0);
        EXPECT_EQ(g_oneToOne, 1);
        ExpectWindowShowsScreen(window_, 40, 40);
        ASSERT_EQ(PutBackDrawAreaPixels(kept), 0);
    }
}

} // namespace
