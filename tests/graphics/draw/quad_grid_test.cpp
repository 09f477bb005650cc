// The free-quad geometry both Direct3D back ends share: the parallelogram
// test, the 8 x 8 grid with its texture inset, and the strip indices.
#include "graphics/draw/quad_grid.h"
#include <gtest/gtest.h>

using namespace DuZiz;

namespace {

TEST(QuadGrid, ParallelogramTest) {
    struct Case {
        const char* name;
        float p[8];   // TL, TR, BL, BR
        bool want;
    } cases[] = {
        {"rectangle", {0, 0, 10, 0, 0, 5, 10, 5}, true},
        {"sheared, sides parallel", {0, 0, 10, 0, 3, 5, 13, 5}, true},
        {"bottom 0.9 wider", {0, 0, 10, 0, 0, 5, 10.9f, 5}, true},
        {"bottom 1 wider", {0, 0, 10, 0, 0, 5, 11, 5}, false},
        {"trapezoid", {2, 0, 8, 0, 0, 5, 10, 5}, false},
        {"right side lower", {0, 0, 10, 0, 0, 5, 10, 6.5f}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsQuadNearParallelogram(c.p), c.want) << c.name;
}

TEST(QuadGrid, GridFollowsTheCornersAndInsetsInnerTextureEdges) {
    // A trapezoid: the top edge (20, 10)-(60, 10), the bottom (0, 80)-(80, 80).
    const float p[8] = {20, 10, 60, 10, 0, 80, 80, 80};
    QuadGridPoint g[kQuadGridSize * kQuadGridSize];
    // A texture area from the border (0) to the middle (0.5) of a 100-pixel tile.
    BuildQuadGrid(p, 0.0f, 0.25f, 0.5f, 1.0f, 100.0f, 100.0f, g);
    const int last = kQuadGridSize - 1;
    EXPECT_FLOAT_EQ(g[0].x, 20);
    EXPECT_FLOAT_EQ(g[last].x, 60);
    EXPECT_FLOAT_EQ(g[last * kQuadGridSize].x, 0);
    EXPECT_FLOAT_EQ(g[last * kQuadGridSize + last].y, 80);
    // Row 7/7 * 3 = 3: left edge at 20 - 20 * 3/7, right at 60 + 20 * 3/7; column 2 of 7.
    const float t = 3.0f / 7, s = 2.0f / 7;
    const float lx = 20 - 20 * t, rx = 60 + 20 * t;
    EXPECT_NEAR(g[3 * kQuadGridSize + 2].x, lx + (rx - lx) * s, 1e-4);
    EXPECT_NEAR(g[3 * kQuadGridSize + 2].y, 10 + 70 * t, 1e-4);
    // u: 0 stays, 0.5 is pulled in by 0.5 / 100 / 1000; v: 0.25 pulled in,
    // 1 stays.
    EXPECT_FLOAT_EQ(g[0].u, 0.0f);
    EXPECT_NEAR(g[last].u, 0.5f - 0.5f / 100 * 0.001f, 1e-7);
    EXPECT_NEAR(g[0].v, 0.25f + 0.75f / 100 * 0.001f, 1e-7);
    EXPECT_FLOAT_EQ(g[last * kQuadGridSize].v, 1.0f);
}

TEST(QuadGrid, StripIndicesJoinTheRows) {
    uint16_t indices[128];
    struct Case {
        int columns, rows, count;
    } cases[] = {{8, 8, 2 * 8 * 7 + 2 * 6}, {3, 2, 6}, {2, 3, 2 * 2 * 2 + 2}};
    for (const Case& c : cases) EXPECT_EQ(QuadGridStripIndices(c.columns, c.rows, indices), c.count);
    // 2 columns, 3 rows: 2 0 3 1 | 1 4 | 4 2 5 3.
    const uint16_t want[] = {2, 0, 3, 1, 1, 4, 4, 2, 5, 3};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(indices[i], want[i]) << i;
}

} // namespace
