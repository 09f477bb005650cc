// Shapes on the software path: boxes, lines thin and thick, outlines,
// triangles, ovals and the pixel-centre circle in the main screen against
// references computed here, with the blend state, the draw area and the
// empty-area rule.
#include "draw_test_support.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/soft/memimg_draw.h"
#include "graphics/gpu/device_dispatch.h"
#include <climits>
#include <cmath>
#include <vector>

using namespace DuZiz;
using draw_test::DrawTest;

namespace {

constexpr uint32_t kC = 0x00C08040;

class ShapeTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        FillScreen(0);
    }
    static uint32_t In(bool inside) { return inside ? kC : 0u; }
    // The screen equals what `draw` renders into a fresh image of the same
    // size with the same draw state (the renderer's own shape).
    template <class Draw>
    static void ExpectRendererShape(Draw draw) {
        MEMIMG reference{};
        ASSERT_EQ(MemImg_CreatePlain(&reference, 64, 48, 1), 0);
        MemImg_FillRect(&reference, nullptr, 0);
        draw(&reference);
        ExpectScreen([&](int x, int y) {
            uint32_t v;
            std::memcpy(&v, reference.pixels + y * reference.store->pitch + x * 4, 4);
            return v & 0xFFFFFF;
        });
        MemImg_Release(&reference);
    }
};

TEST_F(ShapeTest, BoxesCoverUpToButNotIncludingTheFarCorner) {
    struct Row {
        const char* name;
        int x1, y1, x2, y2, fill;
        bool (*inside)(int x, int y);
    };
    const Row rows[] = {
        {"filled", 10, 10, 20, 20, 1, [](int x, int y) { return x >= 10 && x < 20 && y >= 10 && y < 20; }},
        {"filled, corners swapped", 20, 20, 10, 10, 1,
         [](int x, int y) { return x >= 10 && x < 20 && y >= 10 && y < 20; }},
        {"outline", 10, 10, 20, 20, 0,
         [](int x, int y) {
             return x >= 10 && x <= 19 && y >= 10 && y <= 19 && (x == 10 || x == 19 || y == 10 || y == 19);
         }},
        {"filled beyond the screen", -5, 40, 3, 60, 1, [](int x, int y) { return x < 3 && y >= 40; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        ASSERT_EQ(DrawBoxFront(row.x1, row.y1, row.x2, row.y2, kC, row.fill), 0);
        ExpectScreen([&](int x, int y) { return In(row.inside(x, y)); });
    }
}

TEST_F(ShapeTest, ThinLinesLeaveOutTheEndPoint) {
    struct Row {
        const char* name;
        int x1, y1, x2, y2, thickness;
        bool (*inside)(int x, int y);
    };
    const Row rows[] = {
        {"across", 2, 3, 9, 3, 1, [](int x, int y) { return y == 3 && x >= 2 && x <= 8; }},
        {"up", 5, 20, 5, 10, 0, [](int x, int y) { return x == 5 && y <= 20 && y >= 11; }},
        {"diagonal", 30, 30, 35, 35, 1, [](int x, int y) { return x == y && x >= 30 && x <= 34; }},
        {"a point", 7, 7, 7, 7, 1, [](int, int) { return false; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        ASSERT_EQ(DrawLineFront(row.x1, row.y1, row.x2, row.y2, kC, row.thickness), 0);
        ExpectScreen([&](int x, int y) { return In(row.inside(x, y)); });
    }
}

TEST_F(ShapeTest, OddThickLinesAlongAnAxisAreBoxes) {
    struct Row {
        const char* name;
        int x1, y1, x2, y2, thickness;
        IntRect box;
    };
    const Row rows[] = {
        {"vertical, 3", 5, 0, 5, 10, 3, {4, 0, 7, 10}},
        {"horizontal, 5", 10, 20, 30, 20, 5, {10, 18, 30, 23}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        ASSERT_EQ(DrawLineFront(row.x1, row.y1, row.x2, row.y2, kC, row.thickness), 0);
        ExpectScreen([&](int x, int y) {
            return In(x >= row.box.left && x < row.box.right && y >= row.box.top && y < row.box.bottom);
        });
    }
}

TEST_F(ShapeTest, SlantedThickLineIsABandAroundTheLine) {
    // From (10, 10) to (40, 30), thickness 6: every pixel whose centre lies
    // well inside the band (distance to the line below 2, between the end
    // caps) is drawn; none farther than 4 is.
    ASSERT_EQ(DrawThickLine(10, 10, 40, 30, kC, 6), 0);
    const double dx = 30, dy = 20, length = std::sqrt(dx * dx + dy * dy);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const double px = x + 0.5 - 10, py = y + 0.5 - 10;
            const double along = (px * dx + py * dy) / length, across = std::fabs(px * dy - py * dx) / length;
            const bool drawn = ScreenPixel(x, y) == kC;
            if (across < 2.0 && along > 1.5 && along < length - 1.5) {
                EXPECT_TRUE(drawn) << x << "," << y;
            }
            if (across > 4.0 || along < -2.0 || along > length + 2.0) {
                EXPECT_FALSE(drawn) << x << "," << y;
            }
        }
    // Even thickness along an axis takes the same band road: corners
    // (4, 10), (6, 10), (6, 20), (4, 20), whose triangles fill rows 10 to
    // 19 from the column of the left corners to that of the right ones.
    FillScreen(0);
    ASSERT_EQ(DrawThickLine(5, 10, 5, 20, kC, 2), 0);
    ExpectScreen([](int x, int y) { return In(x >= 4 && x <= 6 && y >= 10 && y < 20); });
    FillScreen(0);
    EXPECT_EQ(DrawThickLine(9, 9, 9, 9, kC, 4), 0);   // no direction: nothing
    ExpectScreen([](int, int) { return 0u; });
}

// A band whose far end lies at the end of the int range (a picture's line
// that long, drawn with an even width) shows on the screen as the same
// band ended far off it does.
TEST_F(ShapeTest, ThickLinesToTheEndOfTheIntRangeCrossTheScreen) {
    struct Row {
        const char* name;
        int line[4], far[4];
    };
    const Row rows[] = {
        {"to the right", {10, 20, INT_MAX, 20}, {10, 20, 1000000, 20}},
        {"down", {30, 5, 30, INT_MAX}, {30, 5, 30, 1000000}},
        {"from the left", {INT_MIN, 20, 10, 20}, {-1000000, 20, 10, 20}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        ASSERT_EQ(DrawLineFront(row.far[0], row.far[1], row.far[2], row.far[3], kC, 4), 0);
        std::vector<uint32_t> want;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) want.push_back(ScreenPixel(x, y));
        FillScreen(0);
        ASSERT_EQ(DrawLineFront(row.line[0], row.line[1], row.line[2], row.line[3], kC, 4), 0);
        ExpectScreen([&](int x, int y) { return want[size_t(y * 64 + x)]; });
    }
}

// An odd-width line along an axis at an end of the int range lies off the
// screen: its box keeps to that side instead of spanning the screen.
TEST_F(ShapeTest, OddThickLinesAtTheEndsOfTheIntRangeStayOffTheScreen) {
    struct Row {
        const char* name;
        int line[4];
    };
    const Row rows[] = {
        {"vertical, far right", {INT_MAX, 5, INT_MAX, 40}},
        {"vertical, far left", {INT_MIN, 5, INT_MIN, 40}},
        {"horizontal, far below", {5, INT_MAX, 60, INT_MAX}},
        {"horizontal, far above", {5, INT_MIN, 60, INT_MIN}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        ASSERT_EQ(DrawLineFront(row.line[0], row.line[1], row.line[2], row.line[3], kC, 5), 0);
        ExpectScreen([](int, int) { return 0u; });
    }
}

// An outline whose far corner lies at the smallest int shows the same
// edges on the screen as one ended far off it.
TEST_F(ShapeTest, OutlinesEndingAtTheSmallestIntShowTheirNearEdges) {
    struct Row {
        const char* name;
        int box[4], far[4];
    };
    const Row rows[] = {
        {"left", {20, 10, INT_MIN, 30}, {20, 10, -1000000, 30}},
        {"up", {10, 20, 40, INT_MIN}, {10, 20, 40, -1000000}},
        {"both", {20, 20, INT_MIN, INT_MIN}, {20, 20, -1000000, -1000000}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        ASSERT_EQ(DrawBoxFront(row.far[0], row.far[1], row.far[2], row.far[3], kC, 0), 0);
        std::vector<uint32_t> want;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) want.push_back(ScreenPixel(x, y));
        FillScreen(0);
        ASSERT_EQ(DrawBoxFront(row.box[0], row.box[1], row.box[2], row.box[3], kC, 0), 0);
        ExpectScreen([&](int x, int y) { return want[size_t(y * 64 + x)]; });
    }
}

TEST_F(ShapeTest, TrianglesFilledAndOutlined) {
    ASSERT_EQ(DrawTriangleFront(10, 10, 30, 10, 10, 30, kC, 1), 0);
    // Inside points well away from the edges, outside points beyond them.
    EXPECT_EQ(ScreenPixel(12, 12), kC);
    EXPECT_EQ(ScreenPixel(19, 19), kC);
    EXPECT_EQ(ScreenPixel(10, 28), kC);
    EXPECT_EQ(ScreenPixel(22, 22), 0u);
    EXPECT_EQ(ScreenPixel(9, 15), 0u);
    EXPECT_EQ(ScreenPixel(15, 9), 0u);

    // The outline is the three edges chained end to start.
    FillScreen(0);
    ASSERT_EQ(DrawTriangleFront(10, 10, 30, 10, 10, 30, kC, 0), 0);
    ExpectRendererShape([](MEMIMG* image) {
        MemImg_DrawLine(image, 10, 10, 30, 10, kC);
        MemImg_DrawLine(image, 30, 10, 10, 30, kC);
        MemImg_DrawLine(image, 10, 30, 10, 10, kC);
    });
    EXPECT_EQ(ScreenPixel(20, 10), kC);
    EXPECT_EQ(ScreenPixel(10, 20), kC);
    EXPECT_EQ(ScreenPixel(15, 15), 0u);
}

TEST_F(ShapeTest, OvalsAndTheTestCircle) {
    ASSERT_EQ(DrawOvalFront(30, 20, 8, 5, kC, 1), 0);
    ExpectRendererShape([](MEMIMG* image) { MemImg_DrawOval(image, 30, 20, 8, 5, kC, 1, 0, 0); });
    EXPECT_EQ(ScreenPixel(30, 20), kC);
    EXPECT_EQ(ScreenPixel(30 + 10, 20), 0u);

    FillScreen(0);
    ASSERT_EQ(DrawOvalFront(30, 20, 8, 5, kC, 0), 0);
    EXPECT_EQ(ScreenPixel(30, 20), 0u);   // outline only

    FillScreen(0);
    EXPECT_EQ(DrawOvalFront(30, 20, 0, 5, kC, 1), 0);
    EXPECT_EQ(DrawOvalFront(30, 20, 5, -1, kC, 1), 0);
    ExpectScreen([](int, int) { return 0u; });

    ASSERT_EQ(DrawPixelCentreTestPattern(kC), 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const int d2 = (x - 16) * (x - 16) + (y - 16) * (y - 16);
            if (d2 <= 81) {
                EXPECT_EQ(ScreenPixel(x, y), kC) << x << "," << y;
            }
            if (d2 >= 121) {
                EXPECT_EQ(ScreenPixel(x, y), 0u) << x << "," << y;
            }
        }
}

TEST_F(ShapeTest, EmptyAreaDrawsNothing) {
    ASSERT_EQ(SetClipRect(5, 5, 5, 100), 0);
    EXPECT_EQ(DrawBoxFront(0, 0, 64, 48, kC, 1), 0);
    EXPECT_EQ(DrawBoxFront(0, 0, 64, 48, kC, 0), 0);
    EXPECT_EQ(DrawLineFront(0, 0, 60, 0, kC, 1), 0);
    EXPECT_EQ(DrawLineFront(0, 5, 60, 5, kC, 3), 0);
    EXPECT_EQ(DrawThickLine(0, 0, 60, 40, kC, 6), 0);   // handed on and clipped away
    EXPECT_EQ(DrawOvalFront(20, 20, 5, 5, kC, 1), 0);
    EXPECT_EQ(DrawTriangleFront(0, 0, 40, 0, 0, 40, kC, 1), 0);
    EXPECT_EQ(DrawPixelCentreTestPattern(kC), 0);
    ExpectScreen([](int, int) { return 0u; });
}

TEST_F(ShapeTest, ShapesFollowBlendAreaAndTarget) {
    // Additive at full parameter, saturating: 0x10 + 0x20 and 0xF0 + 0x20.
    FillScreen(0x101010);
    MemImg_FillRect(GetMainSoftwareScreen(), nullptr, 0x101010);
    const IntRect right = {32, 0, 64, 48};
    MemImg_FillRect(GetMainSoftwareScreen(), &right, 0xF0F0F0);
    ASSERT_EQ(SetDrawBlend(kBlendAdd, 255), 0);
    ASSERT_EQ(SetClipRect(0, 0, 40, 48), 0);
    ASSERT_EQ(DrawBoxFront(0, 0, 64, 48, 0x202020, 1), 0);
    ExpectScreen([](int x, int) { return x < 32 ? 0x303030u : x < 40 ? 0xFFFFFFu : 0xF0F0F0u; });

    ASSERT_EQ(SetDrawBlend(kBlendNone, 0), 0);
    const int target = NewGraph(10, 10);
    MemImg_FillRect(&GetGraphRecord(target, 0)->view, nullptr, 0);
    ASSERT_EQ(SetDrawTarget(target), 0);
    ASSERT_EQ(DrawBoxFront(2, 2, 50, 50, kC, 1), 0);   // cut at the graph's edge
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(GraphPixel(target, x, y), In(x >= 2 && y >= 2)) << x << "," << y;
}

// Deleting the graph that is the draw target puts the front screen back as
// the target, with its whole area: later drawing lands on the screen.
TEST_F(ShapeTest, DeletingTheTargetGraphReturnsDrawingToTheScreen) {
    FillScreen(0x010203);
    const int target = NewGraph(10, 10);
    ASSERT_EQ(SetDrawTarget(target), 0);
    DeleteGraph(target);
    EXPECT_EQ(GetDrawTarget(), kDrawTargetFrontScreen);
    int area[4];
    GetClipRect(area);
    EXPECT_EQ(area[2], 64);
    EXPECT_EQ(area[3], 48);
    EXPECT_EQ(DrawBoxFront(20, 20, 64, 48, kC, 1), 0);
    ExpectScreen([](int x, int y) { return x >= 20 && y >= 20 ? kC : 0x010203u; });
}

TEST_F(ShapeTest, SixteenBitScreen) {
    ReleaseSoftwareScreens();
    StartGraphics(40, 30, 16);
    FillScreen(0);
    const uint32_t red = PackScreenColor(255, 0, 0);
    EXPECT_EQ(red, 0xF800u);
    ASSERT_EQ(DrawBoxFront(2, 3, 12, 8, red, 1), 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(ScreenPixel(x, y), x >= 2 && x < 12 && y >= 3 && y < 8 ? 0xF800u : 0u) << x << "," << y;
}

} // namespace

namespace {

int g_ovalRadii[2];
int RecordOval(int, int, int radiusX, int radiusY, uint32_t, int, int, int) {
    g_ovalRadii[0] = radiusX;
    g_ovalRadii[1] = radiusY;
    return 0;
}

// A device traces an oval a step per unit of its longer radius: a radius
// past both 16384 and the target's size reaches it cut to the larger of
// them, as the software renderer cuts it, so that a huge oval cannot stall
// a frame; an oval that fits is handed on as it is.
TEST_F(ShapeTest, HugeOvalRadiiReachTheDeviceCut) {
    static GraphicsBackEnd fake = [] {
        GraphicsBackEnd b{};
        b.name = "fake";
        b.DrawOvalOnDevice = &RecordOval;
        return b;
    }();
    const GraphicsBackEnd* before = GetGraphicsBackEnd(2);
    const int apiBefore = GraphicsApiType;
    RegisterGraphicsBackEnd(2, &fake);
    GraphicsApiType = 2;
    g_GraphicsSystemState.gpuInterfaceInUse = 1;
    struct Row {
        int radiusX, radiusY, wantX, wantY;
    };
    const Row rows[] = {{8, 5, 8, 5}, {INT_MAX, 1000000, 16384, 16384}, {20000, 16384, 16384, 16384}};
    for (const Row& row : rows) {
        g_ovalRadii[0] = g_ovalRadii[1] = 0;
        ASSERT_EQ(DrawOvalFront(30, 20, row.radiusX, row.radiusY, kC, 1), 0);
        EXPECT_EQ(g_ovalRadii[0], row.wantX) << row.radiusX;
        EXPECT_EQ(g_ovalRadii[1], row.wantY) << row.radiusY;
    }
    g_GraphicsSystemState.gpuInterfaceInUse = 0;
    GraphicsApiType = apiBefore;
    RegisterGraphicsBackEnd(2, before);
}

} // namespace
