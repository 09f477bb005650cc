#include "soft_test_support.h"
#include "graphics/soft/memimg_draw.h"
#include "core/tracked_memory.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

using namespace DuZiz;
using soft_test::DrawStateTest;
using soft_test::Image;

namespace {

// Pixel -> how many times it was blended: drawn additively with blue 1 on
// black, so each blend adds one.
using Counts = std::map<std::pair<int, int>, int>;

Counts Blends(const Image& img) {
    Counts out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (uint32_t v = img.at(x, y)) out[{x, y}] = int(v);
    return out;
}

// The filled oval as rows y - k and y + k with the given half-widths.
Counts FromHalfWidths(int cx, int cy, const std::vector<int>& widths) {
    Counts out;
    for (int k = 0; k < int(widths.size()); ++k)
        for (int dy : {-k, k})
            for (int x = cx - widths[k]; x <= cx + widths[k]; ++x) out[{x, cy + dy}] = 1;
    return out;
}

class Oval : public DrawStateTest {
protected:
    void SetUp() override {
        DrawStateTest::SetUp();
        MemImg_SetBlendMode(2, 255);
    }
    Counts Draw(int x, int y, int rx, int ry, int fill, int type = 1, int size = 48) {
        Image img(size, size, type);
        img.fill(0);
        MemImg_DrawOval(img.get(), x, y, rx, ry, 1, fill, 0, 0);
        return Blends(img);
    }
};

// Limits of the move-by-move walk set for one test.
struct WalkLimits {
    explicit WalkLimits(soft::OvalWalkLimits l) : saved(soft::g_OvalWalkLimits) { soft::g_OvalWalkLimits = l; }
    ~WalkLimits() { soft::g_OvalWalkLimits = saved; }
    soft::OvalWalkLimits saved;
};

// The ways a draw may take the walk: as the radii call for (small ones
// walked whole); with the flat part in closed form and the rest walked
// from its end; and with the rest resumed where the draw area begins, at
// the flat rule's exit, which below the flat part may lie a pixel or so
// from the walked one (up to three at radii under 40), so that only the
// first two give the walked oval exactly at any radii.
const soft::OvalWalkLimits kAsCalled = soft::g_OvalWalkLimits;
constexpr soft::OvalWalkLimits kClosedForm = {0, INT64_MAX / 4};
constexpr soft::OvalWalkLimits kResumed = {0, 0};

TEST_F(Oval, FilledRowsHaveTheirHalfWidthsAndBlendOnce) {
    struct Row { const char* name; int a, b; std::vector<int> widths; size_t pixels; };
    const Row rows[] = {
        {"tall 5 x 10", 5, 10, {5, 5, 5, 4, 4, 4, 4, 3, 3, 2, 1}, 171},
        {"wide 10 x 5", 10, 5, {10, 10, 9, 8, 6, 2}, 171},
        {"circle 10", 10, 10, {10, 10, 10, 10, 9, 9, 8, 7, 6, 5, 3}, 349},
        {"circle 1", 1, 1, {1, 0}, 5},
        {"negative radii", -5, -10, {5, 5, 5, 4, 4, 4, 4, 3, 3, 2, 1}, 171},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        for (int type : {0, 1}) {
            const Counts got = Draw(20, 22, r.a, r.b, 1, type);
            EXPECT_EQ(got, FromHalfWidths(20, 22, r.widths)) << "type " << type;
            EXPECT_EQ(got.size(), r.pixels);
        }
    }
}

TEST_F(Oval, OutlinesPlotTheWalkAndBlendAxisPointsTwice) {
    // a = 5, b = 10: half-width sets per row offset from the centre.
    const std::vector<std::vector<int>> tall = {{5}, {5}, {5}, {4}, {4}, {4}, {4}, {3}, {2, 3}, {1, 2}, {0, 1}};
    Counts want;
    for (int k = 0; k <= 10; ++k)
        for (int dy : {-k, k})
            for (int w : tall[k])
                for (int dx : {-w, w}) want[{20 + dx, 22 + dy}] = 1;
    EXPECT_EQ(Draw(20, 22, 5, 10, 0), want);

    // a = 1, b = 5: the ends and the side points once, the inner axis twice.
    Counts thin = {{{20, 17}, 1}, {{20, 27}, 1}, {{19, 22}, 1}, {{21, 22}, 1}};
    for (int k = 1; k <= 4; ++k) thin[{20, 22 - k}] = thin[{20, 22 + k}] = 2;
    EXPECT_EQ(Draw(20, 22, 1, 5, 0), thin);
    Counts turned;
    for (const auto& [p, n] : thin) turned[{20 + (p.second - 22), 22 + (p.first - 20)}] = n;
    EXPECT_EQ(Draw(20, 22, 5, 1, 0), turned);

    const Counts ring = {{{19, 22}, 1}, {{21, 22}, 1}, {{20, 21}, 1}, {{20, 23}, 1}};
    EXPECT_EQ(Draw(20, 22, 1, 1, 0), ring);
}

TEST_F(Oval, TwicePlottedPixelsBlendTwice) {
    MemImg_SetBlendMode(1, 128);
    Image wide(12, 12, 1), narrow(12, 12, 0);
    wide.fill(0);
    narrow.fill(0);
    MemImg_DrawOval(wide.get(), 5, 5, 1, 5, 0x00FFFFFF, 0, 0, 0);
    MemImg_DrawOval(narrow.get(), 5, 5, 1, 5, 0xFFFF, 0, 0, 0);
    EXPECT_EQ(wide.at(5, 0), 0x007F7F7Fu);
    EXPECT_EQ(wide.at(4, 5), 0x007F7F7Fu);
    EXPECT_EQ(wide.at(5, 3), 0x00BFBFBFu);
    EXPECT_EQ(wide.at(5, 5), 0u);
    EXPECT_EQ(narrow.at(5, 10), 0x7BEFu);
    EXPECT_EQ(narrow.at(5, 7), uint32_t(23 << 11 | 47 << 5 | 23));
}

// Drawn inside any draw area, an oval is the unclipped oval cut to the
// area: the last row and column of the area included, nothing outside;
// and so with the flat part in closed form.
TEST_F(Oval, ClippingCutsTheOvalToTheArea) {
    std::mt19937 rng(5);
    for (int i = 0; i < 300; ++i) {
        const int x = int(rng() % 60) - 6, y = int(rng() % 60) - 6;
        const int rx = int(rng() % 25) + 1, ry = int(rng() % 25) + 1, fill = int(rng() % 2);
        const int l = int(rng() % 48), t = int(rng() % 48);
        const int r = l + 1 + int(rng() % (48 - l)), b = t + 1 + int(rng() % (48 - t));
        SetArea(0, 0, 48, 48);
        const Counts full = Draw(x, y, rx, ry, fill);
        Counts want;
        for (const auto& [p, n] : full)
            if (p.first >= l && p.first < r && p.second >= t && p.second < b) want[p] = n;
        SetArea(l, t, r, b);
        for (const soft::OvalWalkLimits& limits : {kAsCalled, kClosedForm}) {
            WalkLimits set(limits);
            ASSERT_EQ(Draw(x, y, rx, ry, fill), want)
                << "oval " << x << "," << y << " " << rx << "x" << ry << " fill " << fill << " area " << l << "," << t
                << "-" << r << "," << b << ", limits " << limits.plainMoves << " " << limits.steepMoves;
        }
    }
    // One column: every row of the oval that crosses it gets its pixel.
    SetArea(20, 0, 21, 48);
    const Counts column = Draw(20, 22, 5, 10, 1);
    EXPECT_EQ(column.size(), 21u);
    EXPECT_EQ(column.count({20, 12}), 1u);
    EXPECT_EQ(column.count({20, 32}), 1u);
}

TEST_F(Oval, NothingIsDrawnForZeroRadiiRefusedImagesOrModes) {
    EXPECT_TRUE(Draw(20, 20, 0, 5, 1).empty());
    EXPECT_TRUE(Draw(20, 20, 5, 0, 0).empty());
    for (int mode : {5, 9, 12, -3}) {
        MemImg_SetBlendMode(mode, 128);
        EXPECT_TRUE(Draw(20, 20, 5, 5, 1).empty()) << mode;
    }
    for (int mode : {1, 2, 3}) {
        MemImg_SetBlendMode(mode, 0);
        EXPECT_TRUE(Draw(20, 20, 5, 5, 0).empty()) << mode;
    }
    MemImg_SetBlendMode(0, 0);
    struct Row { int type, palette, alpha; };
    for (const Row r : {Row{1, 1, 0}, Row{0, 0, 1}, Row{1, 0, 1}, Row{2, 0, 0}}) {
        MEMIMG img{};
        ASSERT_EQ(MemImg_Create(&img, 40, 40, 0, 0, r.type, r.palette, r.alpha), 0);
        MemImg_FillRect(&img, nullptr, 0);
        const int blocks = GetTrackedAllocCount();
        MemImg_DrawOval(&img, 20, 20, 8, 8, 0xFFFFFFFF, 1, 0, 0);
        MemImg_DrawOval(&img, 20, 20, 8, 8, 0xFFFFFFFF, 0, 0, 0);
        MemImg_DrawCircle(&img, 0xFFFFFFFF);
        EXPECT_EQ(GetTrackedAllocCount(), blocks) << "row flags released";
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40 * img.store->format->bytesPerPixel; ++x)
                ASSERT_EQ(img.pixels[y * img.store->pitch + x], 0) << r.type << r.palette << r.alpha;
        MemImg_Release(&img);
    }
}

TEST_F(Oval, ModesWithoutSpecialParameterStillWriteAtZero) {
    for (int mode : {4, 10, 11}) {
        MemImg_SetBlendMode(mode, 0);
        Image img(30, 30, 1);
        img.fill(0x00808080);
        MemImg_DrawOval(img.get(), 15, 15, 4, 4, 0, 1, 0, 0);
        const uint32_t want = mode == 4 ? 0 : 0x00808080;   // multiply by black; 10 and 11 at p = 0 keep D
        EXPECT_EQ(img.at(15, 15), want) << mode;
        EXPECT_EQ(img.at(0, 0), 0x00808080u);
    }
}

using Circle = Oval;

TEST_F(Circle, CoversTheFilledOvalOfItsCentreAndRadiusOnce) {
    Image img(40, 40, 1);
    img.fill(0);
    MemImg_DrawCircle(img.get(), 1);
    const Counts got = Blends(img);
    EXPECT_EQ(got, FromHalfWidths(16, 16, {10, 10, 10, 10, 9, 9, 8, 7, 6, 5, 3}));
    EXPECT_EQ(got.size(), 349u);
    EXPECT_EQ(got.count({5, 16}), 0u) << "the probe's untouched pixel";
    EXPECT_EQ(got.count({26, 16}), 1u) << "the probe's drawn pixel";
    EXPECT_EQ(got, Draw(16, 16, 10, 10, 1));
}

TEST_F(Circle, KeepsToTheDrawArea) {
    struct Row { const char* name; IntRect area; size_t pixels; };
    const Row rows[] = {{"bottom edge 27 keeps row 26", {0, 0, 40, 27}, 349},
                        {"bottom edge 26 loses row 26", {0, 0, 40, 26}, 342},
                        {"one column at x 16", {16, 0, 17, 40}, 21},
                        {"empty area", {10, 10, 10, 30}, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        SetArea(r.area.left, r.area.top, r.area.right, r.area.bottom);
        Image img(40, 40, 0);
        img.fill(0);
        MemImg_DrawCircle(img.get(), 1);
        const Counts got = Blends(img);
        EXPECT_EQ(got.size(), r.pixels);
        for (const auto& [p, n] : got) {
            EXPECT_EQ(n, 1);
            EXPECT_TRUE(p.first >= r.area.left && p.first < r.area.right && p.second >= r.area.top &&
                        p.second < r.area.bottom);
        }
    }
}

// The walk move by move as the drawing rule states it, for comparison with
// the drawn ovals (whose runs of moves that draw nothing are taken at once).
// Blend counts per pixel, unclipped.
// Pixels outside [0, width) x [0, height) are left out.
Counts WalkedOval(int x, int y, int64_t a, int64_t b, bool fill, int64_t width = INT32_MAX, int64_t height = INT32_MAX) {
    Counts out;
    std::map<int64_t, bool> filled;
    auto row = [&](int64_t r, int64_t xl, int64_t xr) {
        if (r < 0 || r >= height || filled[r]) return;
        filled[r] = true;
        for (int64_t c = std::max<int64_t>(xl, 0); c <= std::min(xr, width - 1); ++c) ++out[{int(c), int(r)}];
    };
    auto plot = [&](int64_t px, int64_t py) {
        if (px >= 0 && px < width && py >= 0 && py < height) ++out[{int(px), int(py)}];
    };
    const bool tall = a < b;
    const int64_t major = tall ? b : a, minor = tall ? a : b;
    // Position along the major axis M (from major down) and minor m.
    int64_t M = major, m = 0, A = 0;
    const int64_t K = major * major / minor;
    int64_t F = 3 - 2 * major, G = 3 - 4 * major;
    auto at = [&](int64_t major_, int64_t minor_, int64_t& px, int64_t& py) {
        px = tall ? minor_ : major_;
        py = tall ? major_ : minor_;
    };
    int64_t px, py;
    if (fill && !tall) row(y, x - a, x + a);
    if (!fill) {
        at(major, 0, px, py);
        plot(x - px, y - py);
        plot(x + px, y + py);
    }
    while (M >= 0) {
        int64_t An = A + minor, mn = m;
        if (An >= K) { An -= K; mn = m + 1; }
        const int64_t M0 = M, m0 = m;
        bool advanced;
        if (F < 0) {
            advanced = mn != m;
            m = mn; A = An;
            F += 4 * m + 2;
            G += 4 * m;
        } else {
            --M;
            if (G >= 0) {
                advanced = false;
                F -= 4 * M;
                G += 2 - 4 * M;
            } else {
                advanced = mn != m;
                m = mn; A = An;
                F += 4 * (m - M) + 2;
                G += 4 * (m - M) + 2;
            }
        }
        const bool lowered = M != M0, changed = lowered || m != m0;
        if (fill && tall && lowered) {
            row(y - M0, x - m0, x + m0);
            row(y + M0, x - m0, x + m0);
        }
        if (fill && !tall && advanced && M >= 0) {
            row(y + m, x - M, x + M);
            row(y - m, x - M, x + M);
        }
        if (!fill && changed) {
            if (M >= 1) {
                at(M, m, px, py);
                plot(x + px, y - py), plot(x + px, y + py), plot(x - px, y - py), plot(x - px, y + py);
            } else {
                at(0, m, px, py);
                plot(x - px, y - py);
                plot(x + px, y + py);
                break;
            }
        }
    }
    return out;
}

// Flat and thin ovals spend most moves on the shorter axis without drawing;
// the drawn oval is still the walked one, pixel for pixel, and so with the
// flat part in closed form.
TEST_F(Oval, FlatAndThinOvalsAreTheWalkedOnes) {
    for (const soft::OvalWalkLimits& limits : {kAsCalled, kClosedForm}) {
        WalkLimits set(limits);
        std::mt19937 rng(11);
        for (int i = 0; i < 200; ++i) {
            int a = 1 + int(rng() % 400), b = 1 + int(rng() % 4);
            if (rng() % 2) std::swap(a, b);
            if (rng() % 4 == 0) b = 1 + int(rng() % 60), a = 1 + int(rng() % 60);
            const int fill = int(rng() % 2);
            SCOPED_TRACE(testing::Message() << a << " x " << b << " fill " << fill << ", limits " << limits.plainMoves
                                            << " " << limits.steepMoves);
            Counts want;
            for (const auto& [p, n] : WalkedOval(48, 48, a, b, fill != 0))
                if (p.first >= 0 && p.first < 96 && p.second >= 0 && p.second < 96) want[p] = n;
            ASSERT_EQ(Draw(48, 48, a, b, fill, 1, 96), want);
        }
    }
}

// Ovals far larger than the image show the pixels of their walk that fall
// on it: the top of a circle whose centre lies 100,000 rows below, and
// arcs of circles, tall and wide ovals seen at each side and across the
// diagonal, filled and outlined. Drawn as the radii call for; with the
// flat part of the walk taken in closed form; and with the rest resumed
// where the image begins.
TEST_F(Oval, HugeOvalsShowTheirWalkedPixelsOnTheImage) {
    constexpr int kSize = 64;
    struct Case { const char* name; int x, y, rx, ry; };
    const Case cases[] = {
        {"top of a circle", 32, 100032, 100000, 100000},
        {"bottom of a circle", 40, 20 - 100000, 100000, 100000},
        {"left of a circle", 100020, 32, 100000, 100000},
        {"right of a circle", 30 - 100000, 10, 100000, 100000},
        {"across the diagonal", 70720, 70730, 100000, 100000},
        {"top of a wide oval", 32, 100020, 150000, 100000},
        {"side of a wide oval", 150020, 32, 150000, 100000},
        {"top of a tall oval", 32, 150020, 100000, 150000},
        {"side of a tall oval", 100020, 32, 100000, 150000},
        {"diagonal of a wide oval", 106100, 70730, 150000, 100000},
    };
    for (const Case& c : cases)
        for (int fill : {1, 0}) {
            const Counts want = WalkedOval(c.x, c.y, c.rx, c.ry, fill != 0, kSize, kSize);
            ASSERT_FALSE(want.empty()) << c.name;
            for (const soft::OvalWalkLimits& limits : {kAsCalled, kClosedForm, kResumed}) {
                SCOPED_TRACE(testing::Message() << c.name << " fill " << fill << ", limits " << limits.plainMoves << " "
                                                << limits.steepMoves);
                WalkLimits set(limits);
                EXPECT_EQ(Draw(c.x, c.y, c.rx, c.ry, fill, 1, kSize), want);
            }
        }
    // As the walk gives it: rows 33 to 63 whole, nothing above row 32.
    const Counts top = Draw(32, 100032, 100000, 100000, 1, 1, kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const auto it = top.find({x, y});
            if (y < 32) {
                EXPECT_TRUE(it == top.end()) << x << "," << y;
            } else if (y > 32) {
                EXPECT_TRUE(it != top.end() && it->second == 1) << x << "," << y;
            }
        }
}

// Radii far beyond the image return at once; the oval's rows that cross
// the image are still drawn. The walk's steps are counted, not timed:
// radii the walk takes whole cost two steps a level at most (each level
// lowered once, each run of moves that draw nothing at once); larger ones
// a few steps for each row or column of the image.
TEST_F(Oval, HugeRadiiReturnAtOnce) {
    struct Case { int rx, ry; std::pair<int, int> drawn; int64_t steps; };
    const Case cases[] = {
        {100000, 1, {0, 32}, 200002}, {1, 100000, {32, 0}, 200002}, {100000, 100000, {0, 0}, 256},
        {INT32_MAX, 1, {63, 32}, 256}, {1, INT32_MIN, {32, 63}, 256}, {INT32_MAX, INT32_MAX, {5, 60}, 256},
    };
    for (const Case& c : cases)
        for (int fill : {1, 0}) {
            SCOPED_TRACE(testing::Message() << c.rx << " x " << c.ry << " fill " << fill);
            Image img(64, 64, 1);
            img.fill(0);
            const int64_t before = soft::g_OvalWalkSteps;
            MemImg_DrawOval(img.get(), 32, 32, c.rx, c.ry, 1, fill, 0, 0);
            EXPECT_LE(soft::g_OvalWalkSteps - before, c.steps);
            if (!fill) continue;
            EXPECT_EQ(img.at(c.drawn.first, c.drawn.second), 1u);
            EXPECT_EQ(img.at(32, 32), 1u);
        }
}

} // namespace
