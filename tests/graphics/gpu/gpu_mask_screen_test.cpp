// The mask screen on the Direct3D 11 device under Wine, with the library's
// graphics started the way the player program starts them: the mask image
// (one byte per pixel) lets a draw through where its byte is 0 and keeps
// the target elsewhere, the reverse flag swaps the two, and the cases
// every device shares (mask_screen_cases.h).
#include "graphics/mask_screen_cases.h"

using namespace DuZiz;
using mask_screen_cases::PaintMask;
using mask_screen_cases::ReadTarget;

namespace {

class D3D11MaskScreen : public mask_screen_cases::MaskScreenSuite<2> {};

// A mask whose left half is 255 and right half 0, on the screen and on a
// render-target graph: the draw shows only in the right half (reversed:
// only in the left), and a whole mask of 0 or 255 lets all or nothing
// through.
TEST_F(D3D11MaskScreen, TheMaskImageKeepsTheTargetWhereItsByteIsSet) {
    ASSERT_TRUE(suite_.windowStarted);
    ASSERT_TRUE(Start(true));
    const int graph = CreateRenderTargetGraph(64, 32, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(SetupMaskScreen(), 0);
    constexpr uint32_t kBack = 0x102030, kDrawn = 0xFF8000;
    enum Mask { kHalf, kAll0, kAll255 };
    struct Case {
        const char* name;
        bool onGraph;
        Mask mask;
        int reverse;
        bool leftDrawn, rightDrawn;
    } cases[] = {
        {"screen, half", false, kHalf, 0, false, true},  {"screen, half reversed", false, kHalf, 1, true, false},
        {"screen, all 0", false, kAll0, 0, true, true},  {"screen, all 255", false, kAll255, 0, false, false},
        {"screen, all 0 reversed", false, kAll0, 1, false, false},
        {"graph, half", true, kHalf, 0, false, true},    {"graph, half reversed", true, kHalf, 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnableMaskScreen(0);
        ASSERT_EQ(SetDrawTarget(c.onGraph ? graph : kDrawTargetBackScreen), 0);
        ClearDrawTarget();
        DrawFilledBox(0, 0, 64, 32, kBack);
        if (c.mask == kHalf) {
            PaintMask([](int x, int) { return uint8_t(x < 32 ? 255 : 0); });
        } else {
            ASSERT_EQ(FillWholeMaskScreen(c.mask == kAll255 ? 1 : 0), 0);
        }
        g_MaskScreen.reverse = c.reverse;
        EnableMaskScreen(1);
        DrawFilledBox(8, 4, 56, 28, kDrawn);
        EnableMaskScreen(0);
        g_MaskScreen.reverse = 0;
        const std::vector<uint32_t> p = ReadTarget(64, 32);
        ASSERT_EQ(p.size(), 64u * 32u);
        for (int y : {4, 15, 27}) {
            for (int x : {8, 20, 31}) EXPECT_EQ(p[y * 64 + x], c.leftDrawn ? kDrawn : kBack) << x << "," << y;
            for (int x : {32, 44, 55}) EXPECT_EQ(p[y * 64 + x], c.rightDrawn ? kDrawn : kBack) << x << "," << y;
        }
        for (int x : {7, 32, 56}) EXPECT_EQ(p[3 * 64 + x], kBack) << x;   // outside the box
    }
    SetDrawTarget(kDrawTargetBackScreen);
    DeleteGraph(graph);
}

TEST_F(D3D11MaskScreen, PatternedMaskMatchesTheSoftwarePath) { ExpectPatternedMaskMatchesTheSoftwarePath(); }

TEST_F(D3D11MaskScreen, ARefusedGrowthKeepsTheMask) { ExpectARefusedGrowthKeepsTheMask(); }

TEST_F(D3D11MaskScreen, APolygonBatchDrawsThroughTheMask) { ExpectAPolygonBatchDrawsThroughTheMask(); }

} // namespace
