// The oval trace both Direct3D back ends draw ovals with: the outline is
// symmetric, reaches the four extreme points and stays within a pixel of
// the ellipse; the rows of a filled oval cover every row once at least,
// with a half width on the ellipse.
#include "graphics/draw/oval_trace.h"
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <utility>

using namespace DuZiz;

namespace {

// (x, y) lies within one pixel of the ellipse x²/a² + y²/b² = 1 in both axes.
bool NearEllipse(int x, int y, int a, int b) {
    auto f = [&](double px, double py) { return px * px / (double(a) * a) + py * py / (double(b) * b); };
    const double ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    const double inner = f(ax > 1 ? ax - 1 : 0, ay > 1 ? ay - 1 : 0), outer = f(ax + 1, ay + 1);
    return inner <= 1.0 && outer >= 1.0;
}

TEST(OvalTrace, OutlinesAndRowsFollowTheEllipse) {
    // Past 46,340 the square of the long radius no longer fits an int; a
    // flat oval walks about R x R / r moves along its long axis.
    const std::pair<int, int> radii[] = {{10, 10}, {12, 5}, {4, 9}, {1, 1}, {-6, 3},
                                         {30000, 50000}, {50000, 30000}, {60000, 1}, {2, 70000}};
    for (auto [rx, ry] : radii) {
        SCOPED_TRACE(std::to_string(rx) + " x " + std::to_string(ry));
        const int a = rx < 0 ? -rx : rx, b = ry < 0 ? -ry : ry;
        std::set<std::pair<int, int>> points;
        TraceOvalPoints(rx, ry, [](void* u, int dx, int dy) {
            static_cast<std::set<std::pair<int, int>>*>(u)->insert({dx, dy});
        }, &points);
        for (auto extreme : {std::make_pair(a, 0), std::make_pair(-a, 0), std::make_pair(0, b), std::make_pair(0, -b)})
            EXPECT_EQ(points.count(extreme), 1u) << extreme.first << "," << extreme.second;
        for (auto [x, y] : points) {
            EXPECT_TRUE(NearEllipse(x, y, a, b)) << x << "," << y;
            EXPECT_EQ(points.count({-x, y}) + points.count({x, -y}), 2u) << "mirror of " << x << "," << y;
        }

        std::map<int, int> widest;   // row -> largest half width
        TraceOvalRows(rx, ry, [](void* u, int dy, int w) {
            int& slot = (*static_cast<std::map<int, int>*>(u))[dy];
            if (w > slot) slot = w;
        }, &widest);
        EXPECT_EQ(widest.size(), size_t(2 * b + 1)) << "every row from -b to b";
        for (auto [dy, w] : widest) {
            EXPECT_LE(dy < 0 ? -dy : dy, b);
            EXPECT_TRUE(NearEllipse(w, dy, a, b)) << "row " << dy << " half width " << w;
            EXPECT_EQ(widest.count(-dy), 1u);
        }
    }
    // A zero radius traces nothing.
    int calls = 0;
    TraceOvalRows(0, 5, [](void* u, int, int) { ++*static_cast<int*>(u); }, &calls);
    TraceOvalPoints(5, 0, [](void* u, int, int) { ++*static_cast<int*>(u); }, &calls);
    EXPECT_EQ(calls, 0);
}

} // namespace
