// The mask screen on the Direct3D 9 device under Wine, with the library's
// graphics started the way the player program starts them: a full mask
// keeps the target, an empty one lets everything through, the reverse
// flag swaps the two, on the screen and on a draw-target graph; the mask
// screen comes back after a device restore; the device's switch for a
// target with alpha follows the draw target; and the cases every device
// shares (mask_screen_cases.h).
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/mask_screen_cases.h"
#include "graphics/three_d/gpu_objects.h"

using namespace DuZiz;
using mask_screen_cases::kHeight;
using mask_screen_cases::kWidth;
using mask_screen_cases::ReadTarget;

namespace {

class D3D9MaskScreen : public mask_screen_cases::MaskScreenSuite<1> {};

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

TEST_F(D3D9MaskScreen, PatternedMaskMatchesTheSoftwarePath) { ExpectPatternedMaskMatchesTheSoftwarePath(); }

TEST_F(D3D9MaskScreen, ARefusedGrowthKeepsTheMask) { ExpectARefusedGrowthKeepsTheMask(); }

TEST_F(D3D9MaskScreen, APolygonBatchDrawsThroughTheMask) { ExpectAPolygonBatchDrawsThroughTheMask(); }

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
