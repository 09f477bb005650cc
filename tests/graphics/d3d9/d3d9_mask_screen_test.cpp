// The mask screen on the Direct3D 9 device under Wine, with the library's
// graphics started the way the player program starts them: a full mask
// keeps the target, an empty one lets everything through, the reverse
// flag swaps the two, on the screen and on a draw-target graph; a scene
// drawn through a patterned mask matches the software path; the mask
// screen comes back after a device restore; and the device's switch for a
// target with alpha follows the draw target.
#include "core/library.h"
#include "core/win_api.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "test_support.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kWidth = 160, kHeight = 120;

// The tests share a start of the graphics on the device: under emulation a
// start and its end cost many seconds. A test leaves the mask screen taken
// down and the screen's draw target set, as a fresh start has them.
class D3D9MaskScreen : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite_.Open("Direct3D 9 mask screen test", kWidth, kHeight); }
    static void TearDownTestSuite() {
        Stop();
        suite_.Close();
    }
    void TearDown() override {
        if (!started_ || !onDevice_) {
            Stop();
            return;
        }
        EnableMaskScreen(0);
        g_MaskScreen.reverse = 0;
        TeardownMaskScreen();
        SetDrawTarget(kDrawTargetBackScreen);
    }

    // Graphics on Direct3D 9 (device true) or on the software renderer;
    // started graphics of the kind asked are kept.
    static bool Start(bool device) {
        if (started_ && onDevice_ == device) return !device || GraphicsApiType == 1;
        Stop();
        onDevice_ = device;
        g_LibrarySystem.started = 0;
        if (device) {
            if (SelectDirect3D9WithoutEx() != 0) return false;
        } else {
            RequestHardwareRendering(0);
        }
        started_ = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        if (!started_) return false;
        SetBackgroundColor(0, 0, 0, 0);
        return !device || GraphicsApiType == 1;
    }
    static void Stop() {
        if (!started_) return;
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        g_GraphicsDeviceSettings.direct3D9WithoutEx = 0;
        RequestHardwareRendering(1);
        started_ = false;
    }

    static test_support::DeviceSuiteWindow suite_;
    static bool started_, onDevice_;
};
test_support::DeviceSuiteWindow D3D9MaskScreen::suite_;
bool D3D9MaskScreen::started_ = false, D3D9MaskScreen::onDevice_ = false;

// The whole draw target as 0xRRGGBB values, row by row.
std::vector<uint32_t> ReadTarget(int width, int height) {
    std::vector<uint32_t> pixels;
    const IntRect rect = {0, 0, width, height};
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (LockDrawTargetToBaseImage(&rect, &image, -1, -1, -1, 0, 0) < 0) return pixels;
    if (image.format.bytesPerPixel == 4) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, static_cast<const uint8_t*>(image.pixels) + y * image.pitch + x * 4, 4);
                pixels.push_back(v & 0xFFFFFF);
            }
    }
    UnlockDrawTarget();
    return pixels;
}

// The mask buffer set byte by byte and handed to the device the way a
// mask written into the mask screen is.
template <typename F>
void PaintMask(F valueAt) {
    for (int y = 0; y < g_MaskScreen.height; ++y)
        for (int x = 0; x < g_MaskScreen.width; ++x) g_MaskScreen.buffer[y * g_MaskScreen.pitch + x] = valueAt(x, y);
    const IntRect all = {0, 0, g_MaskScreen.width, g_MaskScreen.height};
    if (IsGpuPath()) UploadMaskRectOnDevice(&all);
}

TEST_F(D3D9MaskScreen, FullMaskKeepsTheTargetEmptyMaskPassesAndReverseSwaps) {
    ASSERT_TRUE(suite_.windowStarted);
    ASSERT_TRUE(Start(true));
    const int graph = CreateRenderTargetGraph(64, 32, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SetupMaskScreen(), 0);
    struct Case {
        const char* name;
        bool onGraph;
        int fill, reverse;
        bool drawn;
    } cases[] = {
        {"screen, mask 0", false, 0, 0, true},     {"screen, mask 255", false, 1, 0, false},
        {"screen, reversed 0", false, 0, 1, false}, {"screen, reversed 255", false, 1, 1, true},
        {"graph, mask 0", true, 0, 0, true},       {"graph, mask 255", true, 1, 0, false},
        {"graph, reversed 0", true, 0, 1, false},  {"graph, reversed 255", true, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableMaskScreen(0);
        ASSERT_EQ(SetDrawTarget(c.onGraph ? graph : kDrawTargetBackScreen), 0);
        ClearDrawTarget();
        DrawFilledBox(0, 0, 64, 32, 0x102030);
        ASSERT_EQ(FillWholeMaskScreen(c.fill), 0);
        g_MaskScreen.reverse = c.reverse;
        EnableMaskScreen(1);
        // Drawing lands in the mask screen until the bracket's end.
        EXPECT_EQ(g_D3D9StateCache.renderTarget[0], Graphics_D3D9_MaskScreenSurface());
        EXPECT_NE(Graphics_D3D9_MaskScreenSurface(), nullptr);
        DrawFilledBox(8, 4, 40, 20, 0xFF8000);
        EnableMaskScreen(0);
        g_MaskScreen.reverse = 0;
        EXPECT_EQ(Graphics_D3D9_MaskScreenSurface(), nullptr);
        const std::vector<uint32_t> p = ReadTarget(64, 32);
        ASSERT_EQ(p.size(), 64u * 32u);
        const uint32_t inside = c.drawn ? 0xFF8000 : 0x102030;
        for (int y : {4, 12, 19})
            for (int x : {8, 20, 39}) EXPECT_EQ(p[y * 64 + x], inside) << x << "," << y;
        for (int y : {3, 20})
            for (int x : {7, 20, 40}) EXPECT_EQ(p[y * 64 + x], 0x102030u) << x << "," << y;
    }
    SetDrawTarget(kDrawTargetBackScreen);
    DeleteGraph(graph);
}

// A checker mask of 10-pixel cells and a scene of opaque and half
// transparent boxes, a line and an oval: the device must match the software
// renderer. Tolerance: 2 per channel for the blended pixels (the two paths
// round a half blend differently), and at most 1% of pixels off by more,
// for the edges of the oval and the line, which the two rasterisers may
// place one pixel apart.
TEST_F(D3D9MaskScreen, PatternedMaskMatchesTheSoftwarePath) {
    ASSERT_TRUE(suite_.windowStarted);
    struct Case {
        const char* name;
        int reverse;
    } cases[] = {{"mask", 0}, {"reversed", 1}};
    // Each path draws every case in one start of its own; the mask screen
    // is taken down between the cases.
    std::vector<uint32_t> results[2][2];
    for (int device = 0; device < 2; ++device) {
        ASSERT_TRUE(Start(device == 1));
        ASSERT_EQ(IsGpuPath() ? 1 : 0, device);
        for (int i = 0; i < 2; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            ClearDrawTarget();
            DrawFilledBox(0, 0, kWidth, kHeight, 0x204060);
            ASSERT_EQ(SetupMaskScreen(), 0);
            PaintMask([](int x, int y) { return uint8_t((x / 10 + y / 10) % 2 ? 255 : 0); });
            g_MaskScreen.reverse = c.reverse;
            EnableMaskScreen(1);
            DrawFilledBox(10, 10, 150, 90, 0xE02010);
            SetDrawBlend(1, 128);
            DrawFilledBox(30, 30, 130, 110, 0x10F040);
            SetDrawBlend(0, 255);
            DrawLineFront(0, 115, 159, 60, 0xFFFFFF, 1);
            DrawOvalFront(80, 60, 25, 15, 0x4080FF, 1);
            EnableMaskScreen(0);
            g_MaskScreen.reverse = 0;
            DrawFilledBox(150, 0, 160, 10, 0xFFFF00);   // after masking: everywhere
            results[i][device] = ReadTarget(kWidth, kHeight);
            TeardownMaskScreen();
        }
    }
    for (int k = 0; k < 2; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t>* result = results[k];
        ASSERT_EQ(result[0].size(), size_t(kWidth * kHeight));
        ASSERT_EQ(result[1].size(), result[0].size());
        int beyond = 0, within = 0;
        for (size_t i = 0; i < result[0].size(); ++i) {
            int worst = 0;
            for (int shift : {0, 8, 16}) {
                const int d = std::abs(int((result[0][i] >> shift) & 0xFF) - int((result[1][i] >> shift) & 0xFF));
                if (d > worst) worst = d;
            }
            if (worst > 2) ++beyond;
            else if (worst > 0) ++within;
        }
        EXPECT_LE(beyond, kWidth * kHeight / 100) << within << " pixels within the tolerance";
        // Spots away from every edge agree exactly: masked cells keep the
        // background, open cells show the box.
        const int drawnParity = c.reverse ? 1 : 0;   // of (x / 10 + y / 10) % 2
        for (int cell = 0; cell < 2; ++cell) {
            const int x = 15 + cell * 10, y = 15;   // inside the red box only
            const uint32_t want = ((x / 10 + y / 10) % 2) == drawnParity ? 0xE02010 : 0x204060;
            EXPECT_EQ(result[1][y * kWidth + x], want) << x;
            EXPECT_EQ(result[0][y * kWidth + x], want) << x;
        }
        EXPECT_EQ(result[1][5 * kWidth + 155], 0xFFFF00u);
    }
}

// After a restore the mask screen is back, with the mask it held.
TEST_F(D3D9MaskScreen, TheMaskScreenComesBackAfterADeviceRestore) {
    ASSERT_TRUE(suite_.windowStarted);
    ASSERT_TRUE(Start(true));
    ASSERT_EQ(SetupMaskScreen(), 0);
    // The left half masked before the restore stays masked after it.
    ASSERT_EQ(FillWholeMaskScreen(0), 0);
    for (int y = 0; y < kHeight; ++y) std::memset(g_MaskScreen.buffer + y * g_MaskScreen.pitch, 0xFF, kWidth / 2);
    const IntRect all = {0, 0, kWidth, kHeight};
    ASSERT_EQ(UploadMaskRectOnDevice(&all), 0);
    ASSERT_EQ(RestoreGraphicsDevice(1, kWidth, kHeight, 32, 60), 0);
    ASSERT_NE(g_MaskScreen.buffer, nullptr);
    EXPECT_EQ(g_D3D9StateCache.renderTarget[0], Graphics_D3D9_MaskScreenSurface());
    EXPECT_EQ(g_MaskScreen.kept, nullptr);
    {
        EnableMaskScreen(0);
        ClearDrawTarget();
        EnableMaskScreen(1);
        DrawFilledBox(0, 20, kWidth, 60, 0x00FF00);
        EnableMaskScreen(0);
        const std::vector<uint32_t> p = ReadTarget(kWidth, kHeight);
        ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
        EXPECT_EQ(p[40 * kWidth + kWidth / 4], 0u);
        EXPECT_EQ(p[40 * kWidth + kWidth * 3 / 4], 0x00FF00u);
    }
    for (int fill : {1, 0}) {
        SCOPED_TRACE(fill);
        EnableMaskScreen(0);
        ClearDrawTarget();
        ASSERT_EQ(FillWholeMaskScreen(fill), 0);
        EnableMaskScreen(1);
        DrawFilledBox(20, 20, 60, 60, 0x00FF00);
        EnableMaskScreen(0);
        const std::vector<uint32_t> p = ReadTarget(kWidth, kHeight);
        ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
        EXPECT_EQ(p[40 * kWidth + 40], fill ? 0u : 0x00FF00u);
    }
}

TEST_F(D3D9MaskScreen, TargetAlphaSwitchFollowsTheDrawTarget) {
    ASSERT_TRUE(suite_.windowStarted);
    ASSERT_TRUE(Start(true));
    const int withAlpha = CreateRenderTargetGraph(16, 16, 1);
    const int opaque = CreateRenderTargetGraph(16, 16, 0);
    ASSERT_GE(withAlpha, 0);
    ASSERT_GE(opaque, 0);
    const bool secondTarget = g_GraphicsSystemState.simultaneousRenderTargets > 1;
    struct Case {
        const char* name;
        int target, second;
        int want;
    } cases[] = {
        {"graph with alpha", withAlpha, 0, 1},
        {"back screen", kDrawTargetBackScreen, 0, 0},
        {"graph with alpha again", withAlpha, 0, 1},
        {"opaque graph", opaque, 0, 0},
        {"graph with alpha and a second target", withAlpha, opaque, 0},
        {"second target taken away", withAlpha, -1, 1},
        {"front screen", kDrawTargetFrontScreen, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.second != 0 && !secondTarget) continue;
        ASSERT_EQ(SetDrawTarget(c.target), 0);
        if (c.second != 0) { ASSERT_EQ(SetRenderTargetGraph(1, c.second > 0 ? c.second : -1, 0, 0), 0); }
        EXPECT_EQ(g_D3D9StateCache.targetAlphaSwitch, c.want);
        EXPECT_EQ(g_DrawState.alphaRenderTarget, c.want);
    }
    SetDrawTarget(kDrawTargetBackScreen);
    DeleteGraph(withAlpha);
    DeleteGraph(opaque);
}

} // namespace
