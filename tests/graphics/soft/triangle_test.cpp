// Triangles: coverage of the scan conversion (rows, spans, shared edges,
// clipping), the affine texel map, and the untextured colour through each
// blend mode.
#include "soft_test_support.h"
#include "graphics/soft/memimg_draw.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

using namespace DuZiz;
using soft_test::BlendImage;
using soft_test::DrawStateTest;
using soft_test::Image;
using soft_test::Source;

namespace {

class Triangle : public DrawStateTest {
protected:
    void SetUp() override {
        DrawStateTest::SetUp();
        MemImg_SetBlendGraphBorder(128, 255);   // opacity = blend byte
    }
};

void Fill(MEMIMG* dest, std::initializer_list<std::pair<int, int>> corners, uint32_t colour) {
    MemImgVertex v[3] = {};
    int i = 0;
    for (const auto& c : corners) v[i++] = {c.first, c.second, 0, 0};
    MemImg_DrawTriangle(dest, nullptr, v, 0, nullptr, colour);
}

// Per row the first and last column drawn, or {} when the row is empty.
std::vector<std::pair<int, int>> Spans(Image& img, uint32_t background) {
    std::vector<std::pair<int, int>> rows;
    for (int y = 0; y < img.height(); ++y) {
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y) != background) {
                if (first < 0) first = x;
                last = x;
            }
        rows.push_back(first < 0 ? std::pair<int, int>{} : std::pair<int, int>{first, last});
    }
    return rows;
}

TEST_F(Triangle, CoverageFollowsTheEdgesInEveryCornerOrder) {
    struct Case {
        const char* name;
        int corners[3][2];
        std::vector<std::pair<int, int>> rows;   // rows 0.. drawn, each {first, last}
    };
    const Case cases[] = {
        {"right angle at the origin", {{0, 0}, {10, 0}, {0, 10}},
         {{0, 10}, {0, 9}, {0, 8}, {0, 7}, {0, 6}, {0, 5}, {0, 4}, {0, 3}, {0, 2}, {0, 1}}},
        {"middle corner on the right", {{0, 0}, {4, 2}, {0, 4}}, {{0, 0}, {0, 2}, {0, 4}, {0, 2}}},
        // The lower right edge starts one unit right of (6, 1); without that
        // unit row 3 would reach column 9.
        {"lower right edge starts right of the middle corner", {{4, 0}, {6, 1}, {11, 5}},
         {{4, 4}, {5, 6}, {7, 7}, {8, 8}, {10, 10}}},
        {"flat bottom", {{3, 0}, {0, 3}, {6, 3}}, {{3, 3}, {2, 4}, {1, 5}}},
    };
    for (const auto& c : cases) {
        int order[3] = {0, 1, 2};
        do {
            SCOPED_TRACE(testing::Message() << c.name << " order " << order[0] << order[1] << order[2]);
            Image img(16, 12, 1);
            img.fill(0);
            Fill(img.get(),
                 {{c.corners[order[0]][0], c.corners[order[0]][1]}, {c.corners[order[1]][0], c.corners[order[1]][1]},
                  {c.corners[order[2]][0], c.corners[order[2]][1]}},
                 0x00FFFFFF);
            std::vector<std::pair<int, int>> want = c.rows;
            want.resize(12);
            EXPECT_EQ(Spans(img, 0), want);
        } while (std::next_permutation(order, order + 3));
    }
}

TEST_F(Triangle, DegenerateCornersDrawNothing) {
    const int cases[][3][2] = {
        {{0, 0}, {3, 3}, {6, 6}},   // collinear
        {{1, 2}, {5, 2}, {9, 2}},   // one row
        {{4, 4}, {4, 4}, {8, 1}},   // two corners coincide
    };
    for (const auto& c : cases) {
        Image img(12, 12, 1);
        img.fill(0);
        Fill(img.get(), {{c[0][0], c[0][1]}, {c[1][0], c[1][1]}, {c[2][0], c[2][1]}}, 0x00FFFFFF);
        const std::vector<std::pair<int, int>> none(12);
        EXPECT_EQ(Spans(img, 0), none);
    }
}

// A square as two triangles: the pixels of the shared diagonal are drawn by
// both, all others once; the bottom row by neither.
TEST_F(Triangle, AdjacentTrianglesBothDrawTheirSharedDiagonal) {
    Image img(10, 10, 1);
    img.fill(0);
    MemImg_SetBlendMode(2, 255);
    Fill(img.get(), {{0, 0}, {8, 0}, {0, 8}}, 1);
    Fill(img.get(), {{8, 0}, {0, 8}, {8, 8}}, 1);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const uint32_t want = y >= 8 || x > 8 ? 0 : x + y == 8 ? 2 : 1;
            EXPECT_EQ(img.at(x, y), want) << x << "," << y;
        }
}

// Random triangles and draw areas, partly outside the image: the clipped
// draw shows exactly the unclipped one inside the area, and moving the
// triangle up by a row moves its pixels with it.
TEST_F(Triangle, ClippingAndMovingNeverChangeTheShape) {
    std::mt19937 rng(24);
    std::uniform_int_distribution<int> coord(-20, 60), edge(-5, 45);
    for (int n = 0; n < 300; ++n) {
        MemImgVertex v[3];
        for (auto& c : v) c = {coord(rng), coord(rng), 0, 0};
        int l = edge(rng), r = edge(rng), t = edge(rng), b = edge(rng);
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        Image full(40, 40, 1), clipped(40, 40, 1), moved(40, 40, 1);
        full.fill(0);
        clipped.fill(0);
        moved.fill(0);
        SetArea(0, 0, 40, 40);
        MemImg_DrawTriangle(full.get(), nullptr, v, 0, nullptr, 0x00FFFFFF);
        MemImgVertex up[3] = {v[0], v[1], v[2]};
        for (auto& c : up) --c.y;
        MemImg_DrawTriangle(moved.get(), nullptr, up, 0, nullptr, 0x00FFFFFF);
        SetArea(l, t, r, b);
        MemImg_DrawTriangle(clipped.get(), nullptr, v, 0, nullptr, 0x00FFFFFF);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool inside = x >= l && x < r && y >= t && y < b;
                ASSERT_EQ(clipped.at(x, y), inside ? full.at(x, y) : 0u) << n << ": " << x << "," << y;
                if (y < 39) {
                    ASSERT_EQ(moved.at(x, y), full.at(x, y + 1)) << n << ": " << x << "," << y;
                }
            }
    }
}

// Corners beyond -8192..8191 (a picture slid far off the screen, a corner
// or line end far out) keep their true place: nothing of a triangle far
// to the right or below reaches the screen, and one reaching in from far
// away shows its true edges.
TEST_F(Triangle, CornersFarOutKeepTheirPlace) {
    using Rows = std::vector<std::pair<int, int>>;
    struct Case {
        const char* name;
        MemImgVertex corners[3];
        std::vector<int> rows;   // rows checked
        Rows want;               // their spans, {} for none
    };
    const Case cases[] = {
        {"far to the right", {{16484, 0, 0, 0}, {16584, 0, 0, 0}, {16484, 100, 0, 0}}, {0, 50, 99}, {{}, {}, {}}},
        {"far below", {{0, 16484, 0, 0}, {100, 16484, 0, 0}, {0, 16584, 0, 0}}, {0, 100}, {{}, {}}},
        {"a corner far to the right", {{0, 0, 0, 0}, {20000, 0, 0, 0}, {0, 100, 0, 0}}, {0, 98, 99, 100},
         {{0, 299}, {0, 299}, {0, 200}, {}}},
        {"a corner far below", {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 9000, 0, 0}}, {0, 100, 199},
         {{0, 100}, {0, 99}, {0, 98}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image img(300, 200, 1);
        img.fill(0);
        MemImg_DrawTriangle(img.get(), nullptr, c.corners, 0, nullptr, 0x00FFFFFF);
        const Rows spans = Spans(img, 0);
        for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(spans[size_t(c.rows[i])], c.want[i]) << "row " << c.rows[i];
    }

    // A graph drawn one to one to four corners far to the right.
    Source tex(4, 4, 1, 'D');
    MemImg_FillRect(tex.get(), nullptr, 0x00FFFFFF);
    Image img(300, 200, 1);
    img.fill(0);
    const int corners[4][2] = {{16484, 10}, {16488, 10}, {16484, 14}, {16488, 14}};
    const MemImgVertex first[3] = {{corners[0][0], corners[0][1], 0, 0}, {corners[1][0], corners[1][1], 4, 0},
                                   {corners[2][0], corners[2][1], 0, 4}};
    const MemImgVertex second[3] = {{corners[1][0], corners[1][1], 4, 0}, {corners[2][0], corners[2][1], 0, 4},
                                    {corners[3][0], corners[3][1], 4, 4}};
    MemImg_DrawTriangle(img.get(), tex.get(), first, 0, nullptr, 0);
    MemImg_DrawTriangle(img.get(), tex.get(), second, 0, nullptr, 0);
    EXPECT_EQ(Spans(img, 0), Rows(200));
}

// A 32-bit texture whose texel (x, y) holds 1 + y * 256 + x.
void NumberTexels(Source& tex, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) tex.set(x, y, uint32_t(1 + y * 256 + x));
}

// Corners as the four-corner graph draw gives them: two triangles, texel
// corners (0, 0), (W, 0), (0, H), (W, H).
void Quad(MEMIMG* dest, MEMIMG* tex, const int c[4][2], int key, MEMIMG* blend) {
    const int w = tex->width, h = tex->height;
    const MemImgVertex first[3] = {{c[0][0], c[0][1], 0, 0}, {c[1][0], c[1][1], w, 0}, {c[2][0], c[2][1], 0, h}};
    const MemImgVertex second[3] = {{c[1][0], c[1][1], w, 0}, {c[2][0], c[2][1], 0, h}, {c[3][0], c[3][1], w, h}};
    MemImg_DrawTriangle(dest, tex, first, key, blend, 0);
    MemImg_DrawTriangle(dest, tex, second, key, blend, 0);
}

TEST_F(Triangle, TexturedQuadsMapTexelsAffinely) {
    struct Case {
        const char* name;
        int corners[4][2];
        int (*texelX)(int x, int y);   // -1: the pixel stays untouched
        int (*texelY)(int x, int y);
    };
    const Case cases[] = {
        {"unscaled: the right column falls outside the texture", {{0, 0}, {4, 0}, {0, 4}, {4, 4}},
         [](int x, int y) { return x < 4 && y < 4 ? x : -1; }, [](int x, int y) { return y; }},
        {"doubled", {{0, 0}, {8, 0}, {0, 8}, {8, 8}},
         [](int x, int y) { return x < 8 && y < 8 ? x / 2 : -1; }, [](int x, int y) { return y / 2; }},
        {"mirrored across", {{4, 0}, {0, 0}, {4, 4}, {0, 4}},
         [](int x, int y) { return x >= 1 && x <= 4 && y < 4 ? 4 - x : -1; }, [](int x, int y) { return y; }},
        {"turned a quarter", {{4, 0}, {4, 4}, {0, 0}, {0, 4}},
         [](int x, int y) { return y < 4 && x >= 1 && x <= 4 ? y : -1; }, [](int x, int y) { return 4 - x; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source tex(4, 4, 1, 'D');
        NumberTexels(tex, 4, 4);
        Image img(10, 10, 1);
        img.fill(0);
        Quad(img.get(), tex.get(), c.corners, 0, nullptr);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const int tx = c.texelX(x, y);
                const uint32_t want = tx < 0 ? 0 : uint32_t(1 + c.texelY(x, y) * 256 + tx);
                EXPECT_EQ(img.at(x, y), want) << x << "," << y;
            }
    }
}

// Key and blend image are read at the texel, not at the screen position:
// a doubled quad shows each of them as 2 x 2 blocks.
TEST_F(Triangle, KeyAndBlendImageFollowTheTexel) {
    Source tex(2, 2, 1, 'D', 0x00000005);
    tex.set(0, 0, 0x00FFFFFF);
    tex.set(1, 0, 0x00000005);   // the key
    tex.set(0, 1, 0x00FFFFFF);
    tex.set(1, 1, 0x00FFFFFF);
    BlendImage blend(2, 2, 255);
    blend.set(0, 1, 0);
    blend.set(1, 1, 128);
    Image img(4, 4, 1);
    img.fill(0);
    const int corners[4][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
    Quad(img.get(), tex.get(), corners, 1, blend.get());
    const uint32_t want[2][2] = {{0x00FEFEFE, 0}, {0, 0x007F7F7F}};   // [texel row][texel column]
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            if (x == 2 && y == 2) continue;
            EXPECT_EQ(img.at(x, y), want[y / 2][x / 2]) << x << "," << y;
        }
    // (2, 2) lies on the diagonal both triangles draw: blended twice.
    EXPECT_EQ(img.at(2, 2), 0x00BFBFBFu);

    img.fill(0);
    tex.get()->store->colorKeyEnable = 0;   // the store's switch overrides the caller's flag
    Quad(img.get(), tex.get(), corners, 1, nullptr);
    EXPECT_EQ(img.at(2, 0), 5u);
}

TEST_F(Triangle, RefusedPairsDrawNothing) {
    Source tex16(2, 2, 0, 'D'), tex32(2, 2, 1, 'D');
    tex32.set(0, 0, 0x00FFFFFF);
    BlendImage small(1, 1, 255);
    const MemImgVertex v[3] = {{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}};
    Image dest(6, 6, 1);
    dest.fill(0x11111111);
    MemImg_DrawTriangle(dest.get(), tex16.get(), v, 0, nullptr, 0);
    MemImg_DrawTriangle(dest.get(), tex32.get(), v, 0, small.get(), 0);   // blend image smaller than the texture
    MemImg_SetBlendMode(7, 255);
    MemImg_DrawTriangle(dest.get(), tex32.get(), v, 0, nullptr, 0);
    MemImg_DrawTriangle(dest.get(), nullptr, v, 0, nullptr, 0);
    MemImg_SetBlendMode(0, 255);
    MEMIMG paletted{}, withAlpha{};
    ASSERT_EQ(MemImg_Create(&paletted, 6, 6, 0, 0, 1, 1, 0), 0);
    ASSERT_EQ(MemImg_Create(&withAlpha, 6, 6, 0, 0, 1, 0, 1), 0);
    MemImg_FillRect(&paletted, nullptr, 7);
    MemImg_FillRect(&withAlpha, nullptr, 7);
    MemImg_DrawTriangle(&paletted, nullptr, v, 0, nullptr, 0x00FFFFFF);
    MemImg_DrawTriangle(&withAlpha, tex32.get(), v, 0, nullptr, 0);
    EXPECT_EQ(paletted.pixels[0], 7);
    EXPECT_EQ(withAlpha.pixels[0], 7);
    MemImg_Release(&paletted);
    MemImg_Release(&withAlpha);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(dest.at(x, y), 0x11111111u);
}

// One untextured pixel: the colour after the bright colour (through the
// multiply table) blended by the mode's rule.
struct SolidCase {
    const char* name;
    int type, mode, p;
    uint32_t bright, colour, dst, want;
};

TEST_F(Triangle, UntexturedColourBlendsByEachMode) {
    constexpr uint32_t W = 0x00FFFFFF;
    const SolidCase cases[] = {
        {"mode 0 writes all four bytes", 1, 0, 0, W, 0xAB123456, 0x00FFFFFF, 0xAB123456},
        {"bright 0 blackens, fourth byte kept", 1, 0, 0, 0, 0xAB123456, 0, 0xAB000000},
        {"bright 808080 through the table", 1, 0, 0, 0x00808080, 0x00FFFFFF, 0, 0x00808080},
        {"16-bit bright 808080 on the fields", 0, 0, 0, 0x00808080, 0xFFFF, 0, 0x7BEF},
        {"mode 1 at 128", 1, 1, 128, W, 0x00C8C8C8, 0x5A646464, 0x5A969696},
        {"16-bit mode 1 at 128 through the delta table", 0, 1, 128, W, 0xF800, 0, 15 << 11},
        {"mode 1 at 255 copies", 1, 1, 255, W, 0xAB123456, 0, 0xAB123456},
        {"mode 1 at 0 draws nothing", 1, 1, 0, W, 0x00FFFFFF, 0x12345678, 0x12345678},
        {"mode 2: blue saturates, its carry sets green's low bit", 1, 2, 255, W, 0x000000C8, 0x7F000064, 0x000001FF},
        {"mode 2 at 0 draws nothing", 1, 2, 0, W, 0x00FFFFFF, 0x12345678, 0x12345678},
        {"16-bit mode 2, green guard", 0, 2, 255, W, 2 << 5, 62 << 5, 1 << 11 | 62 << 5},
        {"mode 3: blue's borrow takes green's guard", 1, 3, 255, W, 0x00000032, 0x00000028, 0x00010000},
        {"mode 3 at 0 draws nothing", 1, 3, 0, W, 0x00FFFFFF, 0x12345678, 0x12345678},
        {"16-bit mode 3, white minus white", 0, 3, 255, W, 0xFFFF, 0xFFFF, 0x0800},
        {"mode 4 by white is not neutral", 1, 4, 0, W, 0x00FFFFFF, 0x77C86400, 0x77C76300},
        {"16-bit mode 4, white by white", 0, 4, 0, W, 0xFFFF, 0xFFFF, 0xF7DE},
        {"mode 10 complements the brightened colour", 1, 10, 255, 0x00808080, 0x00FFFFFF, 0, 0x007E7E7E},
        {"mode 10 at 0 keeps the pixel", 1, 10, 0, W, 0x00FFFFFF, 0x12345678, 0x12345678},
        {"mode 11 at 255 is the product", 1, 11, 255, W, 0x00808080, 0x33FFFFFF, 0x337F7F7F},
        {"16-bit mode 11 at 255", 0, 11, 255, W, 0xFFFF, 0xFFFF, 0xF7DE},
        {"mode 11 at 0 keeps the pixel", 0, 11, 0, W, 0x0000, 0xFFFF, 0xFFFF},
        {"mode 5 draws nothing", 1, 5, 255, W, 0x00FFFFFF, 0x12345678, 0x12345678},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image img(4, 4, c.type);
        img.fill(c.dst);
        MemImg_SetBlendMode(c.mode, c.p);
        MemImg_SetDrawBright(c.bright);
        Fill(img.get(), {{0, 0}, {3, 0}, {0, 3}}, c.colour);
        EXPECT_EQ(img.at(0, 0), c.want) << std::hex << img.at(0, 0);
        EXPECT_EQ(img.at(3, 3), c.dst) << "outside the triangle";
    }
}

} // namespace

// Corners beyond the coordinate limits, up to the ends of the int range
// (where 32-bit 14.18 positions would wrap, and y differing by 16384 would
// land on the same row): such a triangle must return and leave everything
// outside the draw area as it was, textured or not, in every corner order.
TEST_F(Triangle, CornersBeyondTheLimitsStayInsideTheDrawArea) {
    const int cases[][3][2] = {
        {{0, 0}, {5, 16384}, {10, 0}},
        {{99, 0}, {101, 16384}, {101, 0}},
        {{0, -8192}, {5, 8192}, {10, -8192}},
        {{100, 0}, {100, 16384}, {102, 16384}},   // a thick line's half
        {{-20000, 3}, {20000, 5}, {7, 40000}},
        {{INT32_MIN, INT32_MIN}, {INT32_MAX, 0}, {0, INT32_MAX}},
    };
    Source tex(4, 4, 1, 'D');
    NumberTexels(tex, 4, 4);
    for (const auto& c : cases)
        for (int textured = 0; textured < 2; ++textured) {
            int order[3] = {0, 1, 2};
            do {
                SCOPED_TRACE(testing::Message() << c[0][0] << "," << c[0][1] << " " << c[1][0] << "," << c[1][1]
                                                << " " << c[2][0] << "," << c[2][1] << " order " << order[0]
                                                << order[1] << order[2] << (textured ? " textured" : ""));
                Image img(128, 48, 1);
                img.fill(0);
                SetArea(8, 4, 120, 40);
                MemImgVertex v[3];
                for (int i = 0; i < 3; ++i) v[i] = {c[order[i]][0], c[order[i]][1], i == 1 ? 4 : 0, i == 2 ? 4 : 0};
                MemImg_DrawTriangle(img.get(), textured ? tex.get() : nullptr, v, 0, nullptr, 0x00FFFFFF);
                for (int y = 0; y < 48; ++y)
                    for (int x = 0; x < 128; ++x)
                        if (x < 8 || x >= 120 || y < 4 || y >= 40) { ASSERT_EQ(img.at(x, y), 0u) << x << "," << y; }
            } while (std::next_permutation(order, order + 3));
        }
}
