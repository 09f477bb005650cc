// Drawing graphs on the software path: every form's pixels in the main
// screen against a reference computed here, truncation of float
// positions, the draw area, empty areas and refused handles, and the
// rectangle forms restoring the area they narrow.
#include "draw_test_support.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include <climits>
#include <cmath>
#include <set>
#include <cstring>
#include <functional>
#include <vector>

using namespace DuZiz;
using draw_test::DrawTest;

namespace {

constexpr int kW = 6, kH = 4;   // the test graph's size
constexpr double kPi = 3.14159265358979323846;

// Every texel of the test graph differs from the others and from black.
uint32_t Texel(int x, int y) { return uint32_t(0x100000 * (x + 1) + 0x001000 * (y + 1) + 0x11); }

class GraphDrawTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        graph_ = PaintedGraph(kW, kH, Texel);
        ASSERT_GT(graph_, 0);
        FillScreen(0);
    }
    // The screen expected when texel (u, v) of the graph lands at pixel
    // (x, y) for map(x, y) = {u, v} inside the graph, and nothing elsewhere.
    static uint32_t Mapped(int u, int v) {
        return u >= 0 && u < kW && v >= 0 && v < kH ? Texel(u, v) : 0;
    }
    static uint32_t Placed(int x, int y, int left, int top) { return Mapped(x - left, y - top); }
    int graph_ = -1;
};

TEST_F(GraphDrawTest, PositionFormsTruncateFloatCoordinates) {
    struct Row {
        const char* name;
        bool isFloat;
        float x, y;
        int left, top;   // where the graph's top-left pixel lands
    };
    const Row rows[] = {
        {"int inside", false, 10, 5, 10, 5},
        {"int cut at the top-left", false, -2, -1, -2, -1},
        {"int cut at the bottom-right", false, 61, 46, 61, 46},
        {"float 10.9 draws at 10", true, 10.9f, 5.2f, 10, 5},
        {"float truncates toward zero", true, -0.5f, -1.9f, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        const int r = row.isFloat ? DrawGraphAtFloat(row.x, row.y, graph_, 0)
                                  : DrawGraphAt(int(row.x), int(row.y), graph_, 0);
        ASSERT_EQ(r, 0);
        ExpectScreen([&](int x, int y) { return Placed(x, y, row.left, row.top); });
    }
}

TEST_F(GraphDrawTest, DrawAreaCutsEveryForm) {
    ASSERT_EQ(SetClipRect(12, 6, 14, 8), 0);
    ASSERT_EQ(DrawGraphAt(10, 5, graph_, 0), 0);
    ExpectScreen([](int x, int y) { return x >= 12 && x < 14 && y >= 6 && y < 8 ? Placed(x, y, 10, 5) : 0u; });
    FillScreen(0);
    ASSERT_EQ(DrawGraphStretched(10, 5, 22, 13, graph_, 0), 0);
    ExpectScreen([](int x, int y) {
        return x >= 12 && x < 14 && y >= 6 && y < 8 ? Mapped((x - 10) / 2, (y - 5) / 2) : 0u;
    });
}

TEST_F(GraphDrawTest, StretchedAndMirrored) {
    struct Row {
        const char* name;
        int x1, y1, x2, y2;
        int (*u)(int);
        int (*v)(int);
    };
    const Row rows[] = {
        {"doubled", 10, 5, 22, 13, [](int x) { return x < 10 ? -1 : (x - 10) / 2; },
         [](int y) { return y < 5 ? -1 : (y - 5) / 2; }},
        {"mirrored across", 16, 0, 10, 4, [](int x) { return x < 10 || x >= 16 ? -1 : 15 - x; },
         [](int y) { return y; }},
        {"mirrored down", 0, 8, 6, 4, [](int x) { return x; }, [](int y) { return y < 4 || y >= 8 ? -1 : 7 - y; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        ASSERT_EQ(DrawGraphStretched(row.x1, row.y1, row.x2, row.y2, graph_, 0), 0);
        ExpectScreen([&](int x, int y) { return Mapped(row.u(x), row.v(y)); });
    }
    FillScreen(0);
    ASSERT_EQ(DrawGraphStretchedFloat(10.5f, 5.9f, 22.99f, 13.1f, graph_, 0), 0);
    ExpectScreen([](int x, int y) { return x < 10 || y < 5 ? 0u : Mapped((x - 10) / 2, (y - 5) / 2); });
}

// An edge far past the largest int (a picture zoomed that far) stays on
// its side: the graph's first column spreads right from x 10, the rows
// doubled, and nothing is drawn to the left of it.
TEST_F(GraphDrawTest, AnEdgePastTheIntRangeKeepsItsSide) {
    struct Row {
        const char* name;
        std::function<int()> draw;
    };
    const Row rows[] = {
        {"stretched", [&] { return DrawGraphStretchedFloat(10.0f, 5.0f, 3e9f, 13.0f, graph_, 0); }},
        {"zoomed across", [&] { return DrawGraphTransformedFloat(10, 5, 0, 0, 1e9f, 2.0f, 0.0f, graph_); }},
        {"quad", [&] { return DrawGraphQuad(10.0f, 5.0f, 3e9f, 5.0f, 3e9f, 13.0f, 10.0f, 13.0f, graph_); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        ASSERT_EQ(row.draw(), 0);
        ExpectScreen([](int x, int y) { return x < 10 || y < 5 ? 0u : Mapped(0, (y - 5) / 2); });
    }
}

TEST_F(GraphDrawTest, FlippedEqualsStretchedWithSwappedCorners) {
    struct Row {
        const char* name;
        int fx, fy;
    };
    const Row rows[] = {{"none", 0, 0}, {"across", 1, 0}, {"down", 0, 1}, {"both", 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int asFloat = 0; asFloat < 2; ++asFloat) {
            FillScreen(0);
            ASSERT_EQ(asFloat ? DrawGraphFlippedFloat(10.7f, 20.2f, graph_, 1, row.fx, row.fy)
                              : DrawGraphFlipped(10, 20, graph_, 1, row.fx, row.fy),
                      0);
            ExpectScreen([&](int x, int y) {
                if (x < 10 || x >= 10 + kW || y < 20 || y >= 20 + kH) return 0u;
                const int u = x - 10, v = y - 20;
                return Texel(row.fx ? kW - 1 - u : u, row.fy ? kH - 1 - v : v);
            });
        }
    }
    EXPECT_EQ(DrawGraphFlipped(0, 0, graph_ + 1, 0, 1, 0), -1);
}

// A mirrored graph placed at the far end of the int range lies off the
// screen: its far side must not wrap round to the other end and stretch
// it across the whole screen.
TEST_F(GraphDrawTest, FlippedAtTheEndOfTheIntRangeDrawsNothing) {
    struct Row {
        const char* name;
        int x, y, fx, fy;
    };
    const Row rows[] = {{"across", INT_MAX - 2, 0, 1, 0},
                        {"down", 0, INT_MAX - 1, 0, 1},
                        {"both", INT_MAX - 2, INT_MAX - 1, 1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        ASSERT_EQ(DrawGraphFlipped(row.x, row.y, graph_, 0, row.fx, row.fy), 0);
        ExpectScreen([](int, int) { return 0u; });
    }
}

// A part stretched from one end of the int range to the other is still
// drawn the right way round: the span of its destination passes the int
// range, and wrapped it turned the part round and off the screen.
// The boxes a device is handed to bracket a graph drawn in subtract mode
// on a device that cannot subtract.
std::vector<IntRect> g_BracketBoxes;

// A graph placed at the far end of the int range and drawn subtracting on
// such a device lies off the screen: the box inverted before and after it
// must not come out turned round (which a device fills from one side of
// the screen to the other).
TEST_F(GraphDrawTest, SubtractedOnADeviceAtTheEndOfTheIntRangeBracketsNoTurnedBox) {
    static GraphicsBackEnd fake = [] {
        GraphicsBackEnd b{};
        b.name = "bracket boxes";
        b.IsDeviceCreated = [] { return 1; };
        b.DrawFilledRectOnDevice = [](int x1, int y1, int x2, int y2, uint32_t) {
            g_BracketBoxes.push_back({x1, y1, x2, y2});
            return 0;
        };
        return b;
    }();
    GraphRecord* record = GetGraphRecord(graph_, 0);
    ASSERT_NE(record, nullptr);
    const int savedApi = GraphicsApiType, savedMode = g_DrawState.blendMode;
    const int savedHardware = record->image->hardware, savedCapability = g_GraphicsSystemState.blendOperationCapability;
    RegisterGraphicsBackEnd(2, &fake);
    GraphicsApiType = 2;
    g_GraphicsSystemState.gpuInterfaceInUse = 1;
    g_GraphicsSystemState.blendOperationCapability = 0;
    g_DrawState.blendMode = kBlendSub;
    record->image->hardware = 1;
    struct Row {
        const char* name;
        int x, y;
    };
    const Row rows[] = {{"across", INT_MAX - 2, 0}, {"down", 0, INT_MAX - 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_BracketBoxes.clear();
        EXPECT_EQ(DrawGraphAt(row.x, row.y, graph_, 0), 0);
        EXPECT_EQ(g_BracketBoxes.size(), 2u);
        for (const IntRect& box : g_BracketBoxes) {
            EXPECT_LE(box.left, box.right);
            EXPECT_LE(box.top, box.bottom);
        }
    }
    record->image->hardware = savedHardware;
    g_DrawState.blendMode = savedMode;
    g_GraphicsSystemState.blendOperationCapability = savedCapability;
    g_GraphicsSystemState.gpuInterfaceInUse = 0;
    GraphicsApiType = savedApi;
    RegisterGraphicsBackEnd(2, nullptr);
}

TEST_F(GraphDrawTest, RectPartStretchedAcrossTheIntRange) {
    ASSERT_EQ(DrawGraphRectStretched(-2000000000, 0, 2000000000, 48, 0, 0, kW, kH, graph_, 0), 0);
    ExpectScreen([](int, int y) { return Texel(3, y / 12); });
}

TEST_F(GraphDrawTest, RotatedAtAngleZeroScalesAboutTheCentre) {
    // Centre (13, 7): at scale 1 the top-left lands at (10, 5); at scale 2
    // the 12 x 8 image spans (7, 3)-(19, 11).
    ASSERT_EQ(DrawGraphRotated(13.9f, 7.9f, graph_, 0, 0, 0, 1.0, 0.0), 0);
    ExpectScreen([](int x, int y) { return Placed(x, y, 10, 5); });
    FillScreen(0);
    ASSERT_EQ(DrawGraphRotatedFloat(13.0f, 7.0f, 2.0f, 0.0f, graph_, 0, 0, 0), 0);
    ExpectScreen([](int x, int y) { return x < 7 || y < 3 ? 0u : Mapped((x - 7) / 2, (y - 3) / 2); });
}

TEST_F(GraphDrawTest, QuarterTurnStandsTheGraphUp) {
    ASSERT_EQ(DrawGraphRotated(30.0f, 20.0f, graph_, 0, 0, 0, 1.0, kPi / 2), 0);
    int count = 0, left = 64, right = -1, top = 48, bottom = -1;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (ScreenPixel(x, y) != 0) {
                ++count;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_EQ(count, kW * kH);
    EXPECT_EQ(right - left + 1, kH);   // turned: 4 wide, 6 high
    EXPECT_EQ(bottom - top + 1, kW);
    // Clockwise: the graph's top-left texel ends at the top-right.
    EXPECT_EQ(ScreenPixel(right, top), Texel(0, 0));
    EXPECT_EQ(ScreenPixel(left, bottom), Texel(kW - 1, kH - 1));
}

TEST_F(GraphDrawTest, TransformedForms) {
    // The key colour of the graph shows that these always draw keyed.
    const uint32_t key = GetGraphRecord(graph_, 0)->view.store->colorKey;
    SetGraphPixel(graph_, 0, 0, key);
    auto keyed = [&](int x, int y, int left, int top) {
        return x == left && y == top ? 0u : Placed(x, y, left, top);
    };
    ASSERT_EQ(DrawGraphTransformed(10, 5, 0, 0, graph_, 0, 0, 0, 1.0, 1.0, 0.0), 0);
    ExpectScreen([&](int x, int y) { return keyed(x, y, 10, 5); });

    FillScreen(0);
    ASSERT_EQ(DrawGraphTransformedFloat(20, 10, 3, 2, 1.0f, 1.0f, 0.0f, graph_), 0);
    ExpectScreen([&](int x, int y) { return keyed(x, y, 17, 8); });

    // Scaled only: the point (3, 2) stays at (20, 10), the graph doubles
    // across: (14, 8)-(26, 12).
    FillScreen(0);
    ASSERT_EQ(DrawGraphTransformedFloat(20, 10, 3, 2, 2.0f, 1.0f, 0.0f, graph_), 0);
    ExpectScreen([](int x, int y) {
        if (x < 14 || y < 8) return 0u;
        const int u = (x - 14) / 2, v = y - 8;
        return u == 0 && v == 0 ? 0u : Mapped(u, v);
    });

    // Turned half a turn about the point (0, 0) at (20, 20): the graph
    // lies up and to the left of it.
    FillScreen(0);
    ASSERT_EQ(DrawGraphTransformed(20, 20, 0, 0, graph_, 0, 0, 0, 1.0, 1.0, kPi), 0);
    int count = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            if (ScreenPixel(x, y) != 0) {
                ++count;
                EXPECT_TRUE(x >= 20 - kW - 1 && x <= 20 && y >= 20 - kH - 1 && y <= 20) << x << "," << y;
            }
    EXPECT_GE(count, kW * kH - 1 - kW - kH);   // edge rows may fall to either side of a pixel
}

TEST_F(GraphDrawTest, QuadOnItsOwnRectangleEqualsAPlainDraw) {
    ASSERT_EQ(DrawGraphQuad(10, 5, 16, 5, 16, 9, 10, 9, graph_), 0);
    std::vector<uint32_t> quad;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) quad.push_back(ScreenPixel(x, y));
    FillScreen(0);
    ASSERT_EQ(DrawGraphAt(10, 5, graph_, 0), 0);
    int bad = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) bad += quad[size_t(y * 64 + x)] != ScreenPixel(x, y);
    EXPECT_EQ(bad, 0);
}

TEST_F(GraphDrawTest, TiledFillsTheRectangleOnly) {
    // Rectangle (3, 5)-(30, 20) with offset (1, 2) at scale 1: n = 9
    // tiles per side, the first tile's corner at (-2.5, -7.5); inside the
    // rectangle the tile corners fall on x = 1 + 4i and y = 4j, so texel
    // ((x - 1) mod 4, y mod 4) of a 4 x 4 graph shows at (x, y).
    const int tile = PaintedGraph(4, 4, [](int x, int y) { return Texel(x, y); });
    ASSERT_EQ(SetClipRect(1, 1, 40, 40), 0);
    ASSERT_EQ(DrawGraphTiled(3, 5, 30, 20, 1, 2, tile, 0, 1.0, 0.0), 0);
    ExpectScreen([](int x, int y) {
        if (x < 3 || x >= 30 || y < 5 || y >= 20) return 0u;
        return Texel((x - 1) % 4, y % 4);
    });
    int area[4];
    GetClipRect(area);
    EXPECT_EQ(area[0], 1);
    EXPECT_EQ(area[3], 40);

    // A collapsed rectangle draws nothing; a scale of 0 stays inside the
    // rectangle and returns.
    FillScreen(0);
    EXPECT_EQ(DrawGraphTiled(3, 5, 3, 20, 0, 0, tile, 0, 1.0, 0.0), 0);
    EXPECT_EQ(DrawGraphTiled(3, 5, 30, 20, 0, 0, tile, 0, 0.0, 0.0), 0);
    EXPECT_EQ(DrawGraphTiled(3, 5, 30, 20, 0, 0, tile, 0, -1.0, 0.5), 0);
    ExpectScreen([](int x, int y) {
        return x >= 3 && x < 30 && y >= 5 && y < 20 ? ScreenPixel(x, y) : 0u;
    });
    EXPECT_EQ(DrawGraphTiled(3, 5, 30, 20, 0, 0, 99, 0, 1.0, 0.0), -1);
}

// A rectangle far larger than the screen (a framed picture at a huge zoom)
// is tiled over the whole screen in the time of a screen-sized one, also
// turned: straight, the screen shows the graph repeated every 4 pixels
// both ways, each 4 x 4 block holding all 16 texels. The draw area is put
// back afterwards.
TEST_F(GraphDrawTest, TiledHugeRectangleCoversTheScreenWithTheGraphRepeated) {
    const int tile = PaintedGraph(4, 4, [](int x, int y) { return Texel(x, y); });
    const double angles[] = {0.0, 0.5};
    for (double angle : angles) {
        SCOPED_TRACE(angle);
        FillScreen(0);
        ASSERT_EQ(SetClipRect(0, 0, 64, 48), 0);
        ASSERT_EQ(DrawGraphTiled(-1000000000, -1000000000, 1000000000, 1000000000, 0, 0, tile, 0, 1.0, angle), 0);
        if (angle == 0.0) {
            int bad = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    const uint32_t v = ScreenPixel(x, y);
                    bad += v == 0 || (x >= 4 && v != ScreenPixel(x - 4, y)) || (y >= 4 && v != ScreenPixel(x, y - 4));
                }
            EXPECT_EQ(bad, 0);
            std::set<uint32_t> texels;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) texels.insert(ScreenPixel(x, y));
            EXPECT_EQ(texels.size(), 16u);
        }
        int area[4];
        GetClipRect(area);
        EXPECT_EQ(area[2], 64);
        EXPECT_EQ(area[3], 48);
    }
}

TEST_F(GraphDrawTest, RectanglePartsAndTheirDrawArea) {
    ASSERT_EQ(SetClipRect(0, 0, 22, 48), 0);   // cuts the part's last column
    ASSERT_EQ(DrawGraphRect(20, 10, 2, 1, 3, 2, graph_, 0), 0);
    ExpectScreen([](int x, int y) {
        return x >= 20 && x < 22 && y >= 10 && y < 12 ? Texel(2 + x - 20, 1 + y - 10) : 0u;
    });
    int area[4];
    GetClipRect(area);
    EXPECT_EQ(area[2], 22);
    EXPECT_EQ(MemImgDrawState.drawArea.right, 22);
    // A part whose size reaches past the int range is cut at the draw area.
    FillScreen(0);
    ASSERT_EQ(DrawGraphRect(20, 10, 2, 1, INT_MAX, INT_MAX, graph_, 0), 0);
    ExpectScreen([](int x, int y) {
        return x >= 20 && x < 22 && y >= 10 && y < 10 + kH - 1 ? Texel(2 + x - 20, 1 + y - 10) : 0u;
    });
    EXPECT_EQ(DrawGraphRect(20, 10, 2, 1, 0, 2, graph_, 0), -1);
    EXPECT_EQ(DrawGraphRect(20, 10, 2, 1, 3, -1, graph_, 0), -1);
    EXPECT_EQ(DrawGraphRectStretched(20, 10, 26, 14, 2, 1, 0, 2, graph_, 0), -1);
    EXPECT_EQ(DrawGraphRectStretchedFloat(20, 10, 26, 14, 2, 1, 3, 0, graph_, 0), -1);
    EXPECT_EQ(DrawGraphRectStretched(20, 10, 26, 14, 2, 1, 3, 2, 12345, 0), -1);

    ASSERT_EQ(SetClipRect(0, 0, 64, 48), 0);
    struct Row {
        const char* name;
        int which;   // 0 int, 1 float, 2 stretched, 3 stretched float, 4 mirrored
    };
    const Row rows[] = {{"rect", 0}, {"rect float", 1}, {"stretched", 2}, {"stretched float", 3},
                        {"stretched mirrored", 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FillScreen(0);
        int r = -1;
        switch (row.which) {
        case 0: r = DrawGraphRect(20, 10, 2, 1, 3, 2, graph_, 0); break;
        case 1: r = DrawGraphRectFloat(20.7f, 10.2f, 2, 1, 3, 2, graph_, 0); break;
        case 2: r = DrawGraphRectStretched(20, 10, 26, 14, 2, 1, 3, 2, graph_, 0); break;
        case 3: r = DrawGraphRectStretchedFloat(20.5f, 10.5f, 26.9f, 14.2f, 2, 1, 3, 2, graph_, 0); break;
        case 4: r = DrawGraphRectStretched(26, 10, 20, 14, 2, 1, 3, 2, graph_, 0); break;
        }
        ASSERT_EQ(r, 0);
        ExpectScreen([&](int x, int y) {
            const bool stretched = row.which >= 2;
            const int w = stretched ? 6 : 3, h = stretched ? 4 : 2;
            if (x < 20 || x >= 20 + w || y < 10 || y >= 10 + h) return 0u;
            int u = stretched ? (x - 20) / 2 : x - 20, v = stretched ? (y - 10) / 2 : y - 10;
            if (row.which == 4) u = 2 - u;
            return Texel(2 + u, 1 + v);
        });
        GetClipRect(area);
        EXPECT_EQ(area[0], 0);
        EXPECT_EQ(area[2], 64);
        EXPECT_EQ(MemImgDrawState.drawArea.left, 0);
        EXPECT_EQ(MemImgDrawState.drawArea.right, 64);
    }
}

TEST_F(GraphDrawTest, EmptyAreaAndDeadHandles) {
    const int dead = NewGraph(2, 2);
    DeleteGraph(dead);
    ASSERT_EQ(SetClipRect(5, 5, 5, 100), 0);
    const GraphQuadList list = {0, nullptr, graph_, 1};
    struct Row {
        const char* name;
        int (*draw)(int graph);
    };
    const Row rows[] = {
        {"at", [](int g) { return DrawGraphAt(10, 10, g, 0); }},
        {"at float", [](int g) { return DrawGraphAtFloat(10, 10, g, 0); }},
        {"stretched", [](int g) { return DrawGraphStretched(0, 0, 30, 30, g, 0); }},
        {"stretched float", [](int g) { return DrawGraphStretchedFloat(0, 0, 30, 30, g, 0); }},
        {"rotated", [](int g) { return DrawGraphRotated(10, 10, g, 0, 0, 0, 1.0, 0.3); }},
        {"rotated float", [](int g) { return DrawGraphRotatedFloat(10, 10, 1.0f, 0.3f, g, 0, 0, 0); }},
        {"quad", [](int g) { return DrawGraphQuad(0, 0, 9, 0, 9, 9, 0, 9, g); }},
        {"rect", [](int g) { return DrawGraphRect(10, 10, 0, 0, 2, 2, g, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.draw(graph_), 0);
        EXPECT_EQ(row.draw(dead), 0);   // the empty area answers first
    }
    EXPECT_EQ(DrawGraphQuadList(&list), 0);
    ExpectScreen([](int, int) { return 0u; });

    ASSERT_EQ(SetClipRect(0, 0, 64, 48), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.draw(dead), -1);
        EXPECT_EQ(row.draw(-7), -1);
    }
    g_LibrarySystem.started = 0;
    EXPECT_EQ(DrawGraphAt(10, 10, graph_, 0), -1);
    EXPECT_EQ(DrawGraphQuadList(&list), -1);
}

TEST_F(GraphDrawTest, GpuOnlyFormsDrawNothingInSoftware) {
    const float vertices[16] = {0, 0, 0, 0, 6, 0, 1, 0, 0, 4, 0, 1, 6, 4, 1, 1};
    const GraphQuadList list = {1, vertices, graph_, 1};
    EXPECT_EQ(DrawGraphQuadList(&list), 0);
    float batch[28] = {};
    EXPECT_EQ(DrawGraphPolygonBatch(batch, 0, graph_), 0);
    EXPECT_EQ(DrawGraphPolygonBatch(batch, 0, -5), 0);
    EXPECT_EQ(DrawGraphPolygonBatch(batch, 0, 99), -1);
    ExpectScreen([](int, int) { return 0u; });
}

TEST_F(GraphDrawTest, BlendImageMustCoverTheGraphInSoftware) {
    const int small = NewGraph(kW - 1, kH, 0, 1);
    const int large = NewGraph(kW, kH, 0, 1);
    ASSERT_EQ(SetBlendImageGraph(small, 0, 0), 0);
    EXPECT_EQ(DrawGraphAt(10, 5, graph_, 0), -1);
    EXPECT_EQ(DrawGraphStretched(10, 5, 20, 20, graph_, 0), -1);
    ExpectScreen([](int, int) { return 0u; });
    ASSERT_EQ(SetBlendImageGraph(large, 0, 0), 0);
    EXPECT_EQ(DrawGraphAt(10, 5, graph_, 0), 0);
    DeleteGraph(large);   // a blend graph deleted since is refused, never read
    EXPECT_EQ(DrawGraphAt(10, 5, graph_, 0), -1);
}

TEST_F(GraphDrawTest, WipeDrawsThroughTheTransitionAndPutsTheBlendBack) {
    const int transition = NewGraph(64, 48, 0, 1);
    MemImg_FillRect(&GetGraphRecord(transition, 0)->view, nullptr, 200);
    // Border parameter 0 opens the whole wipe: every blend byte gives
    // opacity 255, which the renderer applies as a factor of 255 / 256,
    // flooring, over the black screen.
    ASSERT_EQ(DrawGraphWithWipeBlend(graph_, 0, transition, 0), 0);
    ExpectScreen([](int x, int y) {
        const uint32_t c = Placed(x, y, 0, 0);
        return ((c >> 16 & 255) * 255 >> 8) << 16 | ((c >> 8 & 255) * 255 >> 8) << 8 | (c & 255) * 255 >> 8;
    });
    EXPECT_EQ(g_DrawState.blendGraph, -1);
    EXPECT_EQ(GetSoftwareBlendImage(), nullptr);
}

TEST_F(GraphDrawTest, DrawsHonourBlendBrightAndTarget) {
    // Alpha blend at 128 over black: each channel c becomes c * 128 / 255.
    FillScreen(0);
    ASSERT_EQ(SetDrawBlend(kBlendAlpha, 128), 0);
    ASSERT_EQ(DrawGraphAt(10, 5, graph_, 0), 0);
    auto scaled = [](uint32_t c, int r, int g, int b) {
        return uint32_t(((c >> 16 & 255) * r / 255) << 16 | ((c >> 8 & 255) * g / 255) << 8 | (c & 255) * b / 255);
    };
    ExpectScreen([&](int x, int y) { return scaled(Placed(x, y, 10, 5), 128, 128, 128); });

    // Bright colour (255, 128, 0) without blending.
    FillScreen(0);
    ASSERT_EQ(SetDrawBlend(kBlendNone, 0), 0);
    ASSERT_EQ(SetDrawColorScale(255, 128, 0), 0);
    ASSERT_EQ(DrawGraphAt(10, 5, graph_, 0), 0);
    ExpectScreen([&](int x, int y) { return scaled(Placed(x, y, 10, 5), 255, 128, 0); });

    // Into a graph target: the screen is left alone.
    ASSERT_EQ(SetDrawColorScale(255, 255, 255), 0);
    FillScreen(0);
    const int target = NewGraph(8, 8);
    MemImg_FillRect(&GetGraphRecord(target, 0)->view, nullptr, 0);
    ASSERT_EQ(SetDrawTarget(target), 0);
    ASSERT_EQ(DrawGraphAt(1, 2, graph_, 0), 0);
    ExpectScreen([](int, int) { return 0u; });
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(GraphPixel(target, x, y), Placed(x, y, 1, 2)) << x << "," << y;
}

TEST_F(GraphDrawTest, CoverageTellsWhenADrawHidesWhatLiesUnder) {
    // The graph's texels are neither black nor its key; each row changes
    // one thing from the plain state and puts it back afterwards.
    const int blend = NewGraph(kW, kH, 0, 1);
    const uint32_t key = GetGraphRecord(graph_, 0)->view.store->colorKey;
    const uint32_t kept = GraphPixel(graph_, 2, 1);
    struct Row {
        const char* name;
        std::function<void()> change, undo;
        int transparency, examine, want;
    };
    const Row rows[] = {
        {"plain, pixels examined", [] {}, [] {}, 1, 1, 2},
        {"plain, pixels not examined", [] {}, [] {}, 1, 0, 0},
        {"a key texel under the key flag", [&] { SetGraphPixel(graph_, 2, 1, key); },
         [&] { SetGraphPixel(graph_, 2, 1, kept); }, 1, 1, 0},
        {"a key texel without the key flag", [&] { SetGraphPixel(graph_, 2, 1, key); },
         [&] { SetGraphPixel(graph_, 2, 1, kept); }, 0, 1, 2},
        {"alpha blend at 128", [] { SetDrawBlend(kBlendAlpha, 128); }, [] { SetDrawBlend(kBlendNone, 0); }, 1, 1, 0},
        {"a bright colour", [] { SetDrawColorScale(255, 128, 0); }, [] { SetDrawColorScale(255, 255, 255); }, 1, 1, 0},
        {"a blend image", [&] { SetBlendImageGraph(blend, 0, 0); }, [] { SetBlendImageGraph(-1, 0, 0); }, 1, 1, 0},
        {"drawn into itself", [&] { SetDrawTarget(graph_); }, [] { SetDrawTarget(kDrawTargetBackScreen); }, 1, 1, 0},
        {"library not started", [] { g_LibrarySystem.started = 0; }, [] { g_LibrarySystem.started = 1; }, 1, 1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.change();
        EXPECT_EQ(GraphDrawCoverage(graph_, r.transparency, r.examine), r.want);
        r.undo();
    }
    EXPECT_EQ(GraphDrawCoverage(-5, 1, 1), 0);   // a dead handle draws nothing
}

TEST_F(GraphDrawTest, CoverageSeesEveryWriterOfTheGraphsPixels) {
    // The answer about a graph's texels is kept between queries. Each
    // writer puts magenta at texel (2, 1), made the key for the row as the
    // writer stores it; after the write the graph (or a sub-graph over
    // that texel) must no longer hide what lies under.
    MemImgStore* store = GetGraphRecord(graph_, 0)->view.store;
    const uint32_t savedKey = store->colorKey, magenta = 0xFF00FF;
    const int sub = CreateSubGraph(1, 0, 3, 3, graph_);
    ASSERT_GT(sub, 0);
    const int keyed = PaintedGraph(1, 1, [&](int, int) { return magenta; });
    auto intoGraph = [&](const std::function<void()>& draw) {
        ASSERT_EQ(SetDrawTarget(graph_), 0);
        draw();
        ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
    };
    struct Row {
        const char* name;
        uint32_t stored;   // the pixel as the writer stores magenta
        bool querySub;
        std::function<void()> write;
    };
    const Row rows[] = {
        {"a box drawn into it", magenta, false, [&] { intoGraph([&] { DrawBoxFront(2, 1, 3, 2, magenta, 1); }); }},
        {"a graph drawn into it", magenta, false, [&] { intoGraph([&] { DrawGraphAt(2, 1, keyed, 0); }); }},
        {"a box drawn into the graph, asked of its sub-graph", magenta, true,
         [&] { intoGraph([&] { DrawBoxFront(2, 1, 3, 2, magenta, 1); }); }},
        {"cleared to magenta", 0xFF000000 | magenta, false, [&] { ClearGraphToColor(graph_, 255, 0, 255, 255); }},
        {"an image sent to it", magenta, false,
         [&] {
             BaseImage image{};
             ASSERT_EQ(AllocBaseImageXRGB8(kW, kH, &image), 0);
             for (int y = 0; y < kH; ++y)
                 for (int x = 0; x < kW; ++x)
                     static_cast<uint32_t*>(image.pixels)[y * image.pitch / 4 + x] =
                         x == 2 && y == 1 ? magenta : Texel(x, y);
             EXPECT_EQ(BltBaseImageToGraph(&image, nullptr, 0, 0, graph_, 1, 0), 0);
             FreeBaseImage(&image);
         }},
        {"written through a lock", magenta, false,
         [&] {
             const IntRect rect = {0, 0, kW, kH};
             BaseImage locked{};
             ASSERT_EQ(LockDrawTargetToBaseImage(&rect, &locked, graph_, 0, 0, 0, 0), 0);
             std::memcpy(static_cast<uint8_t*>(locked.pixels) + locked.pitch + 2 * 4, &magenta, 4);
             UnlockDrawTarget();
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        store->colorKey = r.stored;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) SetGraphPixel(graph_, x, y, Texel(x, y));
        const int asked = r.querySub ? sub : graph_;
        ASSERT_EQ(GraphDrawCoverage(asked, 1, 1), 2);
        ASSERT_EQ(GraphDrawCoverage(asked, 1, 1), 2);   // the kept answer
        r.write();
        ASSERT_EQ(GraphPixel(graph_, 2, 1), magenta);
        EXPECT_EQ(GraphDrawCoverage(asked, 1, 1), 0);
    }
    store->colorKey = savedKey;
}

TEST_F(GraphDrawTest, PixelStampsChangeWithTheGraphsPixelsAndViews) {
    GraphPixelStamp before{}, now{};
    ASSERT_EQ(GetGraphPixelStamp(graph_, &before), 0);
    ASSERT_EQ(GetGraphPixelStamp(graph_, &now), 0);
    EXPECT_TRUE(before == now);
    ASSERT_EQ(SetDrawTarget(graph_), 0);
    DrawBoxFront(0, 0, 1, 1, 0x123456, 1);
    ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
    ASSERT_EQ(GetGraphPixelStamp(graph_, &now), 0);
    EXPECT_FALSE(before == now);
    // Two views of the same pixels, and a view whose handle is gone.
    const int left = CreateSubGraph(0, 0, 2, 2, graph_), right = CreateSubGraph(1, 0, 2, 2, graph_);
    GraphPixelStamp a{}, b{};
    ASSERT_EQ(GetGraphPixelStamp(left, &a), 0);
    ASSERT_EQ(GetGraphPixelStamp(right, &b), 0);
    EXPECT_FALSE(a == b);
    DeleteGraph(right);
    EXPECT_EQ(GetGraphPixelStamp(right, &b), -1);
}

TEST_F(GraphDrawTest, KeptDrawAreaPixelsComeBackOnlyIntoTheSameArea) {
    auto drawBoxes = [] {
        ASSERT_EQ(SetClipRect(0, 0, 64, 48), 0);
        for (int i = 0; i < 40; ++i) DrawBoxFront(i, i / 2, i + 3, i / 2 + 5, 0x010203u * uint32_t(i + 1), 1);
    };
    drawBoxes();
    std::vector<uint32_t> drawn;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) drawn.push_back(ScreenPixel(x, y));
    DrawAreaPixels kept;
    // A band as wide as the screen (its rows end to end), then part of one.
    for (const IntRect a : {IntRect{0, 3, 64, 20}, IntRect{5, 3, 30, 20}}) {
        SCOPED_TRACE(a.left);
        ASSERT_EQ(SetClipRect(a.left, a.top, a.right, a.bottom), 0);
        ASSERT_EQ(KeepDrawAreaPixels(&kept), 0);
        EXPECT_TRUE(kept.held);
        // Written over inside and outside the area, then put back: the area
        // is as kept, what lies outside it as written.
        FillScreen(0x777777);
        ASSERT_EQ(PutBackDrawAreaPixels(kept), 0);
        ExpectScreen([&](int x, int y) {
            return x >= a.left && x < a.right && y >= a.top && y < a.bottom ? drawn[size_t(y * 64 + x)] : 0x777777u;
        });
        drawBoxes();
    }
    // Another area: refused, nothing written.
    FillScreen(0x777777);
    ASSERT_EQ(SetClipRect(5, 3, 31, 20), 0);
    EXPECT_EQ(PutBackDrawAreaPixels(kept), -1);
    ExpectScreen([](int, int) { return 0x777777u; });
    EXPECT_EQ(PutBackDrawAreaPixels(DrawAreaPixels{}), -1);
}

TEST_F(GraphDrawTest, APutBackUndoesEveryKindOfDrawAndCopiesOnlyWhatWasDrawnOver) {
    auto kept = [](int x, int y) { return 0x800000u | uint32_t((x * 7 + y * 13) & 0xFF) * 0x000101u; };
    const int picture = PaintedGraph(64, 48, kept);
    ASSERT_GT(picture, 0);
    ASSERT_EQ(DrawGraphAt(0, 0, picture, 0), 0);
    DrawAreaPixels pixels;
    ASSERT_EQ(KeepDrawAreaPixels(&pixels), 0);
    MEMIMG* screen = GetMainSoftwareScreen();
    struct Row {
        const char* name;
        std::function<void()> draw;
    };
    const Row rows[] = {
        {"a graph at its place", [&] { DrawGraphAt(20, 10, graph_, 0); }},
        {"a graph cut at the edge", [&] { DrawGraphAt(61, 46, graph_, 0); }},
        {"stretched and mirrored", [&] { DrawGraphStretched(40, 30, 20, 5, graph_, 0); }},
        {"turned", [&] { DrawGraphRotated(30.0f, 20.0f, graph_, 0, 0, 0, 2.0, 0.5); }},
        {"a filled box", [] { DrawBoxFront(3, 3, 30, 9, 0x00FF00, 1); }},
        {"a box outline", [] { DrawBoxFront(5, 20, 50, 40, 0x00FF00, 0); }},
        {"a line", [] { DrawLineFront(60, 2, 2, 45, 0x00FF00, 1); }},
        {"an oval", [] { DrawOvalFront(32, 24, 10, 6, 0x00FF00, 1); }},
        {"an oval outline cut at the edge", [] { DrawOvalFront(60, 40, 9, 14, 0x00FF00, 0); }},
        {"a triangle", [] { DrawTriangleFront(50, 2, 63, 30, 35, 20, 0x00FF00, 1); }},
        {"a triangle whose edges wrap", [] { DrawTriangleFront(-8200, 10, 20, 11, -8200, 40, 0x00FF00, 1); }},
        {"a triangle whose edges wrap the other way", [] { DrawTriangleFront(8300, 5, 40, 6, 8300, 30, 0x00FF00, 1); }},
        {"a thick line", [] { DrawLineFront(2, 40, 40, 30, 0x00FF00, 5); }},
        {"a graph on four corners", [&] { DrawGraphQuad(10, 5, 40, 12, 6, 30, 45, 44, graph_); }},
        {"the centre test pattern", [] { DrawPixelCentreTestPattern(0x00FF00); }},
        {"a clear of the screen", [] { FillScreen(0x123456); }},
        {"a fill through a view of the screen",
         [&] {
             MEMIMG view{};
             MemImg_CreateView(&view, screen, 17, 33, 20, 10);
             const IntRect r = {0, 0, 3, 2};
             MemImg_FillRect(&view, &r, 0x00FF00);
             MemImg_Release(&view);
         }},
        {"the screen's pixels handed out",
         [] {
             const IntRect r = {40, 8, 44, 12};
             BaseImage locked{};
             ASSERT_EQ(LockDrawTargetToBaseImage(&r, &locked, -1, -1, -1, 0, 0), 0);
             std::memset(locked.pixels, 0x5A, 4);
             UnlockDrawTarget();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.draw();
        ASSERT_EQ(PutBackDrawAreaPixels(pixels), 0);
        ExpectScreen(kept);
    }
    // A pixel written behind the drawing functions' back, in a cell no draw
    // reached, is left as it is: only what the draws marked is copied.
    auto raw = [screen](int x, int y) -> uint32_t& {
        return *reinterpret_cast<uint32_t*>(screen->pixels + y * screen->store->pitch + x * 4);
    };
    // The shapes, turned and cornered draws mark their bounds, not the
    // whole screen.
    raw(60, 44) = 0x0000FF;
    DrawGraphAt(2, 2, graph_, 0);
    DrawGraphRotated(8.0f, 8.0f, graph_, 0, 0, 0, 1.0, 0.7);
    DrawOvalFront(10, 30, 5, 4, 0x00FF00, 1);
    DrawTriangleFront(20, 2, 30, 12, 24, 14, 0x00FF00, 1);
    DrawGraphQuad(30, 20, 40, 22, 31, 30, 42, 33, graph_);
    DrawPixelCentreTestPattern(0x00FF00);
    ASSERT_EQ(PutBackDrawAreaPixels(pixels), 0);
    ExpectScreen([&](int x, int y) { return x == 60 && y == 44 ? 0x0000FFu : kept(x, y); });
    // Pixels kept by another keep since then are put back whole.
    raw(60, 44) = kept(60, 44);
    DrawAreaPixels other;
    FillScreen(0x222222);
    ASSERT_EQ(KeepDrawAreaPixels(&other), 0);
    ASSERT_EQ(PutBackDrawAreaPixels(pixels), 0);
    ExpectScreen(kept);
    DeleteGraph(picture);
}

} // namespace
