// The draw state: clamping setters and the changed flag, the clip
// rectangle, draw-target rules, clearing and reading the target, the
// software screens, the reset and saving and restoring the settings.
#include "draw_test_support.h"
#include "graphics/base_image.h"

using namespace DuZiz;
using draw_test::DrawTest;

namespace {

// Drives the draw-state setters and checks what they leave in the shared draw settings, in the
// software renderer's own copy of them, and in the pixels of the software screens and graphs. The
// fixture starts each test with a fresh 64 x 48, 32-bit software screen and default settings, so a
// test only sets what it needs. Tests that want another size or depth release the software screens
// first and then build them again. Table rows share one body, so each pass sets its own starting
// point before the call it checks.
TEST_F(DrawTest, BlendSettingsClampAndMarkOnlyRealChanges) {
    struct Row {
        const char* name;
        int mode, param;
        int wantParam;
        // Follows the mode alone: a parameter that moves from 100 to 255 or 0 is stored but leaves
        // the flag at zero, while going from mode 1 to 2 or 37 sets it.
        bool wantChanged;
    };
    // Each row starts from blend mode 1 with parameter 100.
    const Row rows[] = {
        {"parameter above 255", 1, 300, 255, false},
        {"negative parameter", 1, -5, 0, false},
        {"same values", 1, 100, 100, false},
        {"new mode", 2, 100, 100, true},
        {"unknown mode stored as given", 37, 7, 7, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(SetDrawBlend(1, 100), 0);
        // Cleared after the starting call, because returning to mode 1 from the previous row's
        // mode can itself set the flag.
        g_DrawStateChanged = 0;
        EXPECT_EQ(SetDrawBlend(row.mode, row.param), 0);
        // No row expects -1, so a getter that wrote nothing would fail the checks below.
        int mode = -1, param = -1;
        GetDrawBlend(&mode, &param);
        EXPECT_EQ(mode, row.mode);
        EXPECT_EQ(param, row.wantParam);
        EXPECT_EQ(g_DrawStateChanged != 0, row.wantChanged);
        // The software renderer draws with the same values.
        EXPECT_EQ(MemImgDrawState.blendMode, row.mode);
        EXPECT_EQ(MemImgDrawState.blendParam, row.wantParam);
    }
    GetDrawBlend(nullptr, nullptr);   // null outputs are skipped
}

// Channels are clamped to 0..255 one by one and packed as 0x00RRGGBB: 256, 128, -1 become FF, 80,
// 00, which gives 0x00FF8000.
TEST_F(DrawTest, ColorScaleClampsEachChannel) {
    struct Row {
        const char* name;
        int r, g, b;
        uint32_t want;
    };
    const Row rows[] = {
        {"over, middle and under", 256, 128, -1, 0x00FF8000},
        {"plain", 1, 2, 3, 0x00010203},
        {"white", 255, 255, 255, 0x00FFFFFF},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SetDrawColorScale(row.r, row.g, row.b), 0);
        // The mask leaves the top byte out of the comparison, here and for the software copy.
        EXPECT_EQ(uint32_t(g_DrawState.bright) & 0xFFFFFF, row.want);
        EXPECT_EQ(MemImgDrawState.bright & 0xFFFFFF, row.want);
    }
}

TEST_F(DrawTest, OtherSettersClampOrStoreAsGiven) {
    g_DrawStateChanged = 0;
    // The mode is kept as passed while the reference value is clamped, 300 to 255 here and -3 to 0
    // below.
    EXPECT_EQ(SetAlphaTestState(5, 300), 0);
    EXPECT_EQ(g_DrawState.alphaTestMode, 5);
    EXPECT_EQ(g_DrawState.alphaTestRef, 255);
    EXPECT_EQ(g_DrawStateChanged, 1);
    EXPECT_EQ(SetAlphaTestState(-1, -3), 0);
    EXPECT_EQ(g_DrawState.alphaTestRef, 0);
    // Drops the mark left by the alpha test calls, so the next checks see only what the filter
    // setter does. Mode 0 counts as unchanged because the fixture's reset has already stored it.
    g_DrawStateChanged = 0;
    EXPECT_EQ(SetTextureFilterMode(0), 0);   // unchanged: no mark
    EXPECT_EQ(g_DrawStateChanged, 0);
    EXPECT_EQ(SetTextureFilterMode(9), 0);
    EXPECT_EQ(g_DrawState.textureFilterMode, 9);
    EXPECT_EQ(g_DrawStateChanged, 1);
    EXPECT_EQ(SetAnisotropyLimit(-4), 0);
    EXPECT_EQ(g_DrawState.maxAnisotropy, -4);
    // The integers come back unclamped, even 510 and -1.
    EXPECT_EQ(SetShaderColor(510, -1, 51), 0);
    int r, g, b;
    GetShaderColor(&r, &g, &b);
    EXPECT_EQ(r, 510);
    EXPECT_EQ(g, -1);
    EXPECT_EQ(b, 51);
    // Index 2 is blue, kept as a fraction of 255: 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(g_DrawState.shaderColorF[2], 0.2f);
}

TEST_F(DrawTest, ClipRectOrdersAndClampsIntoTheTarget) {
    ReleaseSoftwareScreens();
    StartGraphics(640, 480, 32);
    struct Row {
        const char* name;
        int x1, y1, x2, y2;
        IntRect want;
        // Judged after clamping: in the last row 700 and 800 both become 640, so the width is 0
        // and the area counts as empty.
        int empty;
    };
    const Row rows[] = {
        {"reversed corners", 100, 50, 20, 10, {20, 10, 100, 50}, 0},
        {"beyond every edge", -10, -10, 1000, 1000, {0, 0, 640, 480}, 0},
        {"no width", 5, 5, 5, 100, {5, 5, 5, 100}, 1},
        {"wholly outside", 700, 10, 800, 20, {640, 10, 640, 20}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SetClipRect(row.x1, row.y1, row.x2, row.y2), 0);
        int got[4];
        GetClipRect(got);
        EXPECT_EQ(got[0], row.want.left);
        EXPECT_EQ(got[1], row.want.top);
        EXPECT_EQ(got[2], row.want.right);
        EXPECT_EQ(got[3], row.want.bottom);
        EXPECT_EQ(g_DrawState.drawAreaEmpty, row.empty);
        // The request is kept as passed, before ordering and clamping: the reversed row stores 100
        // here although the area's left edge is 20.
        EXPECT_EQ(g_DrawState.requestedClip[0], row.x1);
        EXPECT_EQ(g_DrawState.requestedClip[3], row.y2);
        // The software renderer clips with the same area.
        EXPECT_EQ(MemImgDrawState.drawArea.left, row.want.left);
        EXPECT_EQ(MemImgDrawState.drawArea.bottom, row.want.bottom);
    }
}

TEST_F(DrawTest, ClipRectOnAScreenBufferTargetKeepsTheArea) {
    ASSERT_EQ(SetClipRect(1, 2, 30, 40), 0);
    // Choosing this target leaves the clip area alone, unlike the back screen or a graph, which
    // reset it to their full size.
    ASSERT_EQ(SetDrawTarget(kDrawTargetScreenBuffer1), 0);
    // The rectangle has no width, so applying it would set the empty flag. The call fails and the
    // flag stays 0, yet the request is still recorded.
    EXPECT_EQ(SetClipRect(5, 5, 5, 5), -1);
    int got[4];
    GetClipRect(got);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[3], 40);
    EXPECT_EQ(g_DrawState.drawAreaEmpty, 0);
    EXPECT_EQ(g_DrawState.requestedClip[0], 5);
}

TEST_F(DrawTest, DrawTargetRules) {
    const int target = NewGraph(20, 10);
    const int withAlpha = NewGraph(20, 10, 1);
    const int blend = NewGraph(20, 10, 0, 1);
    const int dead = NewGraph(4, 4);
    // The number is kept after deletion so that a row can check that a stale handle is refused.
    DeleteGraph(dead);
    ASSERT_GT(target, 0);
    ASSERT_GT(withAlpha, 0);
    ASSERT_GT(blend, 0);
    struct Row {
        const char* name;
        int handle;
        int want;
        int wantWidth, wantHeight;   // draw area afterwards
    };
    const Row rows[] = {
        {"back screen", kDrawTargetBackScreen, 0, 64, 48},
        {"front screen", kDrawTargetFrontScreen, 0, 64, 48},
        {"drawable graph", target, 0, 20, 10},
        {"graph with alpha in software", withAlpha, -1, 0, 0},
        {"blend image, not drawable", blend, -1, 0, 0},
        {"deleted graph", dead, -1, 0, 0},
        {"unknown value", 5, -1, 0, 0},
        {"unknown negative value", -5, -1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The target comes before the clip area, because a successful target change resets the
        // area to the whole target and would wipe out 3, 4, 13, 14. A refused target must leave
        // exactly that area behind.
        ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
        ASSERT_EQ(SetClipRect(3, 4, 13, 14), 0);
        EXPECT_EQ(SetDrawTarget(row.handle), row.want);
        int area[4];
        GetClipRect(area);
        if (row.want == 0) {
            EXPECT_EQ(GetDrawTarget(), row.handle);
            EXPECT_EQ(area[0], 0);
            EXPECT_EQ(area[2], row.wantWidth);
            EXPECT_EQ(area[3], row.wantHeight);
            EXPECT_EQ(g_DrawState.targetWidth, row.wantWidth);
        } else {
            // A refusal changes nothing: target, area and software target.
            EXPECT_EQ(GetDrawTarget(), kDrawTargetBackScreen);
            EXPECT_EQ(GetDrawTargetEntry(), kDrawTargetBackScreen);
            EXPECT_EQ(area[0], 3);
            EXPECT_EQ(area[3], 14);
            EXPECT_EQ(GetSoftwareDrawTarget(), GetMainSoftwareScreen());
        }
    }
    // The last row was refused, so the graph is chosen again here. The software renderer then
    // draws straight into the view held in the graph's record.
    ASSERT_EQ(SetDrawTarget(target), 0);
    EXPECT_EQ(GetSoftwareDrawTarget(), &GetGraphRecord(target, 0)->view);
}

TEST_F(DrawTest, DrawTargetRefusedBeforeGraphicsStart) {
    g_GraphicsSystemState.initialised = 0;
    EXPECT_EQ(SetDrawTarget(kDrawTargetBackScreen), -1);
    EXPECT_EQ(ResetDrawZBuffer(), -1);
    g_GraphicsSystemState.initialised = 1;
    EXPECT_EQ(ResetDrawZBuffer(), 0);
    // -2 is also the value the full reset gives this field.
    EXPECT_EQ(g_DrawState.depthBuffer, -2);
}

TEST_F(DrawTest, ClearFillsTheWholeTargetWithTheBackground) {
    ASSERT_EQ(SetBackgroundColor(0x12, 0x34, 0x56, 255), 0);
    EXPECT_EQ(g_GraphicsSystemState.screen.backgroundColorSet, 1);
    ASSERT_EQ(SetClipRect(10, 10, 20, 20), 0);   // the draw area does not limit a clear
    ASSERT_EQ(ClearDrawTarget(), 0);
    ExpectScreen([](int, int) { return 0x123456u; });

    const int g = NewGraph(8, 6);
    // From here on the clear goes to the graph, so the screen must keep the colour of the first
    // clear even though the background changes.
    ASSERT_EQ(SetDrawTarget(g), 0);
    ASSERT_EQ(SetBackgroundColor(1, 2, 3, 0), 0);
    ASSERT_EQ(ClearDrawTargetEntry(), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(GraphPixel(g, x, y), 0x010203u) << x << "," << y;
    EXPECT_EQ(ScreenPixel(0, 0), 0x123456u);   // the screen is left alone
}

TEST_F(DrawTest, TargetPixelReadsRowSixteen) {
    FillScreen(0);
    const MEMIMG* s = GetMainSoftwareScreen();
    const uint32_t v = 0x00ABCDEF;
    // Writes straight to row 16, column 7 of the 32-bit screen: 16 pitches down and 7 * 4 bytes
    // along. The reader takes only an x, and its row is fixed at 16.
    std::memcpy(s->pixels + 16 * s->store->pitch + 7 * 4, &v, 4);
    EXPECT_EQ(GetDrawTargetPixel(7), int(v));
    EXPECT_EQ(GetDrawTargetPixel(6), 0);
    EXPECT_EQ(GetDrawTargetPixel(64), -1);   // x at the target width
    EXPECT_EQ(GetDrawTargetPixel(-1), -1);
    const int low = NewGraph(30, 16);        // 16 rows: no row 16
    ASSERT_EQ(SetDrawTarget(low), 0);
    EXPECT_EQ(GetDrawTargetPixel(0), -1);
    const int tall = NewGraph(30, 17);
    ASSERT_EQ(SetDrawTarget(tall), 0);
    SetGraphPixel(tall, 2, 16, 0x00010101);
    EXPECT_EQ(GetDrawTargetPixel(2) & 0xFFFFFF, 0x010101);
}

TEST_F(DrawTest, TargetPixelOnASixteenBitScreen) {
    ReleaseSoftwareScreens();
    // 20 rows, so that row 16 exists.
    StartGraphics(32, 20, 16);
    EXPECT_EQ(GetMainSoftwareScreen()->store->colorType, 0);
    FillScreen(0xF81F);
    // The stored 16-bit word comes back as it is, not widened to 24-bit colour; 31 is the last
    // valid column.
    EXPECT_EQ(GetDrawTargetPixel(31), 0xF81F);
}

TEST_F(DrawTest, CopyScreenToGraphNeedsTheExactSize) {
    FillScreen(0);
    // Only row 3 gets a ramp, with all three channels equal to x: 5 gives 0x050505 and 63 gives
    // 0x3F3F3F. Row 4 stays black, so a copy that slipped by a row would show.
    for (int x = 0; x < 64; ++x) {
        const uint32_t v = uint32_t(x) * 0x10101;
        std::memcpy(GetMainSoftwareScreen()->pixels + 3 * GetMainSoftwareScreen()->store->pitch + x * 4, &v, 4);
    }
    const int small = NewGraph(32, 24);
    EXPECT_EQ(CopyDrawScreenToGraph(64, 48, small), -1);
    EXPECT_EQ(CopyDrawScreenToGraph(64, 48, 12345), -1);
    const int whole = NewGraph(64, 48);
    ASSERT_EQ(CopyDrawScreenToGraph(64, 48, whole), 0);
    EXPECT_EQ(GraphPixel(whole, 5, 3), 0x050505u);
    EXPECT_EQ(GraphPixel(whole, 63, 3), 0x3F3F3Fu);
    EXPECT_EQ(GraphPixel(whole, 5, 4), 0u);
}

TEST_F(DrawTest, BlendImageSettings) {
    const int blend = NewGraph(16, 16, 0, 1);
    const int dead = NewGraph(4, 4);
    DeleteGraph(dead);
    EXPECT_EQ(SetBlendImageGraph(dead, 10, 20), -1);
    EXPECT_EQ(g_DrawState.blendGraph, -1);
    // The type is checked even when the graph is a valid blend image, and a refusal leaves no
    // blend graph set.
    EXPECT_EQ(SetBlendImageGraphTyped(blend, 3), -1);
    EXPECT_EQ(g_DrawState.blendGraph, -1);

    // Both border values are clamped: 300 to 255 and -2 to 0.
    EXPECT_EQ(SetBlendImageGraph(blend, 300, -2), 0);
    EXPECT_EQ(g_DrawState.blendGraph, blend);
    EXPECT_EQ(g_DrawState.blendBorderParam, 255);
    EXPECT_EQ(g_DrawState.blendBorderRange, 0);
    EXPECT_EQ(GetSoftwareBlendImage(), &GetGraphRecord(blend, 0)->view);
    EXPECT_EQ(SetBlendImageGraphTyped(blend, 0, 999), 0);   // cross-fade: ratio only for the back end
    EXPECT_EQ(g_DrawState.blendBorderParam, 255);

    // Handle 0 switches the blend image off and succeeds, whereas a deleted handle is an error.
    EXPECT_EQ(SetBlendImageGraph(0, 1, 1), 0);
    EXPECT_EQ(g_DrawState.blendGraph, -1);
    EXPECT_EQ(GetSoftwareBlendImage(), nullptr);
}

TEST_F(DrawTest, ResetWritesTheDefaults) {
    SetDrawBlend(3, 77);
    SetDrawColorScale(1, 2, 3);
    SetAlphaTestState(4, 4);
    SetTextureFilterMode(2);
    const int g = NewGraph(10, 10);
    SetDrawTarget(g);
    SetClipRect(-1, -2, 3, 4);
    // Set to a value of its own to show that the reset leaves this field alone; it is still 1
    // afterwards.
    g_DrawState.modelMatrixLayout = 1;
    ASSERT_EQ(ResetDrawState(), 0);
    EXPECT_EQ(g_DrawState.blendMode, 0);
    EXPECT_EQ(g_DrawState.blendParam, 0);
    EXPECT_EQ(MemImgDrawState.blendMode, 0);
    EXPECT_EQ(uint32_t(g_DrawState.bright), 0x00FFFFFFu);
    EXPECT_EQ(MemImgDrawState.bright & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(g_DrawState.alphaTestMode, -1);
    EXPECT_EQ(g_DrawState.textureFilterMode, 0);
    EXPECT_EQ(g_DrawState.maxAnisotropy, 1);
    EXPECT_EQ(g_DrawState.blendGraph, -1);
    EXPECT_EQ(g_DrawState.depthBuffer, -2);
    EXPECT_EQ(g_DrawState.fillMode, 3);
    EXPECT_EQ(g_DrawState.textureAddressW[15], 3);
    EXPECT_EQ(g_DrawState.fogColor, -1);
    EXPECT_FLOAT_EQ(g_DrawState.fogEnd, 1500.0f);
    EXPECT_FLOAT_EQ(g_DrawState.vertexDepth2D, 0.2f);
    EXPECT_EQ(g_DrawState.modelMatrixLayout, 1);
    // The reset also drops the graph target, and the clip area and the recorded request go back to
    // the full 64 x 48 screen.
    EXPECT_EQ(GetDrawTarget(), kDrawTargetFrontScreen);
    EXPECT_EQ(GetSoftwareDrawTarget(), GetMainSoftwareScreen());
    int area[4];
    GetClipRect(area);
    EXPECT_EQ(area[0], 0);
    EXPECT_EQ(area[1], 0);
    EXPECT_EQ(area[2], 64);
    EXPECT_EQ(area[3], 48);
    EXPECT_EQ(g_DrawState.requestedClip[2], 64);
}

TEST_F(DrawTest, SoftwareScreensFollowTheScreenDepth) {
    struct Row {
        const char* name;
        int bits, colorType;
        // For 16 bits the channels shrink to 5, 6 and 5 bits: 4 << 11, 16 << 5 and 16 add up to
        // 0x2210.
        uint32_t background;   // (0x20, 0x40, 0x80) packed
    };
    const Row rows[] = {
        {"16-bit", 16, 0, (0x20 >> 3) << 11 | (0x40 >> 2) << 5 | (0x80 >> 3)},
        {"32-bit", 32, 1, 0x204080},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReleaseSoftwareScreens();
        g_GraphicsSystemState.screen.colorBitDepth = row.bits;
        g_GraphicsSystemState.screen.width = 40;
        g_GraphicsSystemState.screen.height = 30;
        // Must come before the screens are created, because creation fills the main screen with
        // the background colour in force at that moment.
        SetBackgroundColor(0x20, 0x40, 0x80, 255);
        ASSERT_EQ(CreateSoftwareScreens(), 0);
        for (int i = kSoftScreenMain; i <= kSoftScreenWorkAlpha; ++i) {
            const MEMIMG* s = GetSoftwareScreen(i);
            ASSERT_TRUE(MemImg_IsValid(s)) << i;
            EXPECT_EQ(s->width, 40);
            EXPECT_EQ(s->height, 30);
            EXPECT_EQ(s->store->colorType, row.colorType);
            // Of the screens in this range only the last carries an alpha channel.
            EXPECT_EQ(s->store->alphaFlag, i == kSoftScreenWorkAlpha ? 1 : 0);
        }
        // The bottom right pixel of 40 x 30, which shows that the fill reaches the far corner.
        EXPECT_EQ(ScreenPixel(39, 29), row.background);
        EXPECT_EQ(GetSoftwareDrawTarget(), GetMainSoftwareScreen());
    }
    EXPECT_EQ(GetSoftwareScreen(4), nullptr);
    ReleaseSoftwareScreens();
    EXPECT_FALSE(MemImg_IsValid(GetMainSoftwareScreen()));
    EXPECT_EQ(GetSoftwareDrawTarget(), nullptr);
}

TEST_F(DrawTest, RestoreGivesBackSavedSettings) {
    const int g = NewGraph(30, 20);
    SetDrawBlend(2, 90);
    SetTextureFilterMode(1);
    SetDrawTarget(g);
    // Set after the target, since choosing the graph resets the area to 30 x 20.
    SetClipRect(2, 3, 12, 13);
    SavedDrawState saved;
    ASSERT_EQ(SaveDrawState(&saved), 0);
    SetDrawBlend(0, 0);
    SetTextureFilterMode(0);
    SetDrawTarget(kDrawTargetBackScreen);
    SetClipRect(0, 0, 1, 1);
    // The restored area must be the saved 2, 3, 12, 13 and not the graph's full size, so putting
    // the target back must not leave its own reset area in force.
    ASSERT_EQ(RestoreDrawState(&saved), 0);
    int mode, param, area[4];
    GetDrawBlend(&mode, &param);
    EXPECT_EQ(mode, 2);
    EXPECT_EQ(param, 90);
    EXPECT_EQ(g_DrawState.textureFilterMode, 1);
    EXPECT_EQ(GetDrawTarget(), g);
    GetClipRect(area);
    EXPECT_EQ(area[0], 2);
    EXPECT_EQ(area[1], 3);
    EXPECT_EQ(area[2], 12);
    EXPECT_EQ(area[3], 13);
}

} // namespace
