// The filter core: handle and type checks, clipping of the rectangle and
// the destination position, the shrink's divisor and in-place clear, the
// UV size check, the GPU-only types without shaders, and results drawn
// into the back screen.
#include "graphics/filter/graph_filter.h"
#include "graphics/filter/graph_fixture.h"
#include <climits>

using namespace DuZiz;

namespace {

class FilterFront : public graph_fixture::SoftwareGraphics {
protected:
    // A graph whose pixel (x, y) is 0xFF0000xx with xx = 16 y + x.
    int Numbered(int width, int height) {
        int g = NewGraph(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Put(g, x, y, 0xFF000000u | uint32_t(16 * y + x));
        return g;
    }
};

TEST_F(FilterFront, RefusesBadHandlesRectanglesAndTypes) {
    int g = NewGraph(4, 4);
    Fill(g, 0xFF102030u);
    struct Row { const char* name; int result; };
    const Row rows[] = {
        {"type 29", FilterGraphImage(g, 29)},
        {"type -1", FilterGraphImage(g, -1)},
        {"dead source", FilterGraphImage(g + 1, kGraphFilterInvert)},
        {"dead destination", FilterGraphImageInto(g, g + 1, kGraphFilterInvert)},
        {"back screen as source", FilterGraphImageInto(kGraphBackScreen, g, kGraphFilterInvert)},
        {"empty rectangle", FilterGraphImageRectInto(g, g, 2, 0, 2, 4, 0, 0, kGraphFilterInvert)},
        {"reversed rectangle", FilterGraphImageRectInto(g, g, 0, 3, 4, 1, 0, 0, kGraphFilterInvert)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.result, -1);
    }
    EXPECT_EQ(Get(g, 0, 0), 0xFF102030u);
}

TEST_F(FilterFront, ClipsRectangleAndPosition) {
    int src = Numbered(8, 4);
    int dst = NewGraph(16, 4);
    Fill(dst, 0u);
    // Left -10 at x 0: source column 0 lands in destination column 10.
    ASSERT_EQ(FilterGraphImageRectInto(src, dst, -10, 0, 2, 1, 0, 0, kGraphFilterInvert), 0);
    EXPECT_EQ(Get(dst, 9, 0), 0u);
    EXPECT_EQ(Get(dst, 10, 0), 0xFFFFFFFFu);   // ~0x00 in blue, red and green 255
    EXPECT_EQ(Get(dst, 11, 0), 0xFFFFFFFEu);
    EXPECT_EQ(Get(dst, 12, 0), 0u);
    // Right beyond the source is cut at its width.
    Fill(dst, 0u);
    ASSERT_EQ(FilterGraphImageRectInto(src, dst, 6, 0, 100, 1, 0, 0, kGraphFilterInvert), 0);
    EXPECT_EQ(Get(dst, 1, 0), 0xFFFFFFF8u);
    EXPECT_EQ(Get(dst, 2, 0), 0u);
    // Wholly right of the source, or a position past the destination: 0 and nothing.
    Fill(dst, 0u);
    EXPECT_EQ(FilterGraphImageRectInto(src, dst, 8, 0, 12, 1, 0, 0, kGraphFilterInvert), 0);
    EXPECT_EQ(FilterGraphImageRectInto(src, dst, 0, 0, 4, 1, 16, 0, kGraphFilterInvert), 0);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(Get(dst, x, 0), 0u) << x;
    // A destination narrower than the rectangle cuts the rectangle.
    int small = NewGraph(2, 1);
    Fill(small, 0u);
    ASSERT_EQ(FilterGraphImageInto(src, small, kGraphFilterInvert), 0);
    EXPECT_EQ(Get(small, 1, 0), 0xFFFFFFFEu);
}

// A position near the end of the int range moves the rectangle's side by
// its full amount: the rectangle then lies wholly right of the source, 0
// and nothing written.
TEST_F(FilterFront, ClipsFarSidesAndPositionsWithoutWrapping) {
    int src = Numbered(8, 4);
    int dst = NewGraph(16, 4);
    Fill(dst, 0u);
    struct Row {
        const char* name;
        int left, right, x;
    } rows[] = {
        {"position at the far left", 100, 200, INT_MIN},
        {"position near the far left", 50, 60, INT_MIN + 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(FilterGraphImageRectInto(src, dst, r.left, 0, r.right, 4, r.x, 0, kGraphFilterInvert), 0);
        EXPECT_EQ(FilterGraphImageRectInto(src, dst, 0, r.left, 8, r.right, 0, r.x, kGraphFilterInvert), 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(Get(dst, x, y), 0u) << x << "," << y;
    }
}

TEST_F(FilterFront, DownScaleDivisorsAndBlocks) {
    // Divisor 3 shrinks by 4; 0 copies.
    int src = NewGraph(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) Put(src, x, y, x < 4 && y < 4 ? 0x40404040u : 0x80808080u);
    Put(src, 0, 0, 0x43434343u);   // the block's sum 16 x 0x40 + 3, >> 4 truncates the 3
    int dst = NewGraph(8, 8);
    Fill(dst, 0x11111111u);
    ASSERT_EQ(FilterGraphImageInto(src, dst, kGraphFilterDownScale, 3), 0);
    EXPECT_EQ(Get(dst, 0, 0), 0x40404040u);
    EXPECT_EQ(Get(dst, 1, 0), 0x80808080u);
    EXPECT_EQ(Get(dst, 2, 0), 0x11111111u);
    EXPECT_EQ(Get(dst, 0, 2), 0x11111111u);
    Fill(dst, 0x11111111u);
    ASSERT_EQ(FilterGraphImageInto(src, dst, kGraphFilterDownScale, 0), 0);
    EXPECT_EQ(Get(dst, 0, 0), 0x43434343u);
    EXPECT_EQ(Get(dst, 7, 7), 0x80808080u);
    // By 2 from a 5 x 5 rectangle: 2 x 2 pixels, the last column and row unread.
    int five = NewGraph(5, 5);
    Fill(five, 0x04040404u);
    for (int i = 0; i < 5; ++i) {
        Put(five, 4, i, 0xFFFFFFFFu);
        Put(five, i, 4, 0xFFFFFFFFu);
    }
    Put(five, 3, 3, 0x08080808u);   // (4 + 4 + 4 + 8) >> 2 = 5
    Fill(dst, 0x11111111u);
    ASSERT_EQ(FilterGraphImageInto(five, dst, kGraphFilterDownScale, 2), 0);
    EXPECT_EQ(Get(dst, 0, 0), 0x04040404u);
    EXPECT_EQ(Get(dst, 1, 1), 0x05050505u);
    EXPECT_EQ(Get(dst, 2, 0), 0x11111111u);
    EXPECT_EQ(Get(dst, 0, 2), 0x11111111u);
}

TEST_F(FilterFront, DownScaleInPlaceLeavesTransparentBlackAround) {
    int g = NewGraph(8, 8);
    Fill(g, 0xFF204060u);
    ASSERT_EQ(FilterGraphImage(g, kGraphFilterDownScale, 2), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Get(g, x, y), x < 4 && y < 4 ? 0xFF204060u : 0u) << x << "," << y;
}

TEST_F(FilterFront, UvGraphSizeIsChecked) {
    int y = NewGraph(12, 6);
    Fill(y, 0xFF000080u);
    int dst = NewGraph(12, 6);
    Fill(dst, 0x12345678u);
    int third = NewGraph(4, 6);
    EXPECT_EQ(FilterGraphImageInto(y, dst, kGraphFilterY2uv1ToRgb, third), -1);
    EXPECT_EQ(FilterGraphImageInto(y, dst, kGraphFilterY2uv1ToRgbRra, third), -1);
    EXPECT_EQ(FilterGraphImageInto(y, dst, kGraphFilterY2uv1ToRgb, -1), -1);
    EXPECT_EQ(Get(dst, 0, 0), 0x12345678u);
}

TEST_F(FilterFront, GpuOnlyTypesLeaveTheDestinationWithoutShaders) {
    int src = NewGraph(2, 2), dst = NewGraph(2, 2);
    Fill(src, 0xFFFFFFFFu);
    Fill(dst, 0x01020304u);
    EXPECT_EQ(FilterGraphImageInto(src, dst, kGraphFilterBicubicScale, 4, 4), 0);
    EXPECT_EQ(FilterGraphImageInto(src, dst, kGraphFilterLanczos3Scale, 4, 4), 0);
    EXPECT_EQ(FilterGraphImageInto(src, dst, kGraphFilterSsao, src, 1.0, 2.0, 3.0, 4.0, 0, 5.0), 0);
    EXPECT_EQ(FilterGraphImageInto(src, dst, kGraphFilterFloatColorScale, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0,
                                   0.0),
              0);
    EXPECT_EQ(Get(dst, 1, 1), 0x01020304u);
}

TEST_F(FilterFront, IntoTheBackScreenDrawsAtThePositionAndRestoresTheBlend) {
    int src = NewGraph(2, 1);
    Put(src, 0, 0, 0xFF000000u);
    Put(src, 1, 0, 0xFF102030u);
    MemImg_FillRect(screen(), nullptr, 0x00777777u);
    SetDrawBlend(1, 99);
    ASSERT_EQ(FilterGraphImageRectInto(src, kGraphBackScreen, 0, 0, 2, 1, 50, 60, kGraphFilterInvert), 0);
    EXPECT_EQ(ScreenPixel(49, 60), 0x777777u);
    EXPECT_EQ(ScreenPixel(50, 60), 0xFFFFFFu);
    EXPECT_EQ(ScreenPixel(51, 60), 0xEFDFCFu);
    EXPECT_EQ(ScreenPixel(52, 60), 0x777777u);
    int mode = -1, param = -1;
    GetDrawBlend(&mode, &param);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(param, 99);
}

// With programmable shaders the filters hand over to the GPU layer and never
// report its result; refused arguments are still refused.
TEST_F(FilterFront, ShaderPathNeverReportsTheGpuResult) {
    int g = NewGraph(2, 2);
    Fill(g, 0xFF102030u);
    g_state().programmableShaders = 1;
    EXPECT_EQ(FilterGraphImage(g, kGraphFilterInvert), 0);
    EXPECT_EQ(FilterGraphImage(g, kGraphFilterGauss, 8, 100), 0);
    EXPECT_EQ(FilterGraphImage(g, kGraphFilterBrightClip, 3, 0, 0), -1);
    g_state().programmableShaders = 0;
    EXPECT_EQ(Get(g, 0, 0), 0xFF102030u);
}

TEST_F(FilterFront, ResetFilterShaderTableEmptiesEverySlot) {
    FilterShaderHandleTable[0] = 5;
    FilterShaderHandleTable[kFilterShaderSlots - 1] = 7;
    EXPECT_EQ(ResetFilterShaderTable(), 0);
    for (int slot : FilterShaderHandleTable) ASSERT_EQ(slot, -1);
}

} // namespace
