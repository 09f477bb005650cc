#include "soft_test_support.h"
#include "graphics/soft/memimg_draw.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <vector>

using namespace DuZiz;
using soft_test::DrawStateTest;
using soft_test::Image;

namespace {

// A 32-bit source whose pixel (x, y) holds 1 + y * 256 + x, so a drawn
// destination pixel names its source pixel.
class Numbered {
public:
    Numbered(int width, int height) {
        EXPECT_EQ(MemImg_Create(&img_, width, height, 0, 0x7FFFFFFF, 1, 0, 0), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                reinterpret_cast<uint32_t*>(img_.pixels + y * img_.store->pitch)[x] = Id(x, y);
    }
    ~Numbered() { MemImg_Release(&img_); }
    MEMIMG* get() { return &img_; }
    static uint32_t Id(int x, int y) { return uint32_t(1 + y * 256 + x); }

private:
    MEMIMG img_{};
};

// The source column (row) that destination column j of a span of `span`
// pixels shows: floor(j * 65536 / ratio), counted from the far edge when
// mirrored.
int SourceIndex(int64_t j, int64_t span, int size, bool mirrored) {
    const int64_t ratio = span * 65536 / size;
    const int index = int(int64_t(j) * 65536 / ratio);
    return mirrored ? size - 1 - index : index;
}

std::vector<int> ColumnsOfRow(Image& img, int y, int from, int to) {
    std::vector<int> out;
    for (int x = from; x < to; ++x) out.push_back(img.at(x, y) ? int((img.at(x, y) - 1) % 256) : -1);
    return out;
}

using StretchBlit = DrawStateTest;

TEST_F(StretchBlit, ColumnMapsUpDownAndMirrored) {
    struct Row { const char* name; int sourceWidth; IntRect rect; std::vector<int> want; };
    const Row rows[] = {
        {"3 up to 5", 3, {0, 0, 5, 1}, {0, 0, 1, 1, 2}},
        {"7 down to 3", 7, {0, 0, 3, 1}, {0, 2, 4}},
        {"2 doubled", 2, {0, 0, 4, 1}, {0, 0, 1, 1}},
        {"3 up to 5, mirrored", 3, {5, 0, 0, 1}, {2, 2, 1, 1, 0}},
        {"exact size, mirrored", 4, {4, 0, 0, 1}, {3, 2, 1, 0}},
        {"exact size, ascending", 4, {0, 0, 4, 1}, {0, 1, 2, 3}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Numbered src(r.sourceWidth, 1);
        Image dst(8, 1, 1);
        dst.fill(0);
        MemImg_StretchBlit(dst.get(), src.get(), &r.rect, 0, nullptr);
        EXPECT_EQ(ColumnsOfRow(dst, 0, 0, int(r.want.size())), r.want);
        EXPECT_EQ(dst.at(int(r.want.size()), 0), 0u);
    }
}

TEST_F(StretchBlit, EachAxisMirrorsOnItsOwn) {
    Numbered src(10, 10);
    struct Row { const char* name; IntRect rect; bool mx, my; };
    const Row rows[] = {{"x only", {10, 0, 0, 10}, true, false}, {"y only", {0, 10, 10, 0}, false, true},
                        {"both", {10, 10, 0, 0}, true, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Image dst(10, 10, 1);
        MemImg_StretchBlit(dst.get(), src.get(), &r.rect, 0, nullptr);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(dst.at(x, y), Numbered::Id(r.mx ? 9 - x : x, r.my ? 9 - y : y)) << x << "," << y;
    }
    Image flat(10, 10, 1);
    flat.fill(0x55);
    const IntRect empty = {3, 0, 3, 10};
    MemImg_StretchBlit(flat.get(), src.get(), &empty, 0, nullptr);
    EXPECT_EQ(flat.at(3, 3), 0x55u) << "zero width draws nothing";
}

// Random rectangles (either order on each axis) and draw areas: each
// visible pixel shows the source pixel the unclipped walk gives it, and
// nothing outside the rectangle and the area changes.
TEST_F(StretchBlit, ClippingNeverChangesWhichSourcePixelIsShown) {
    std::mt19937 rng(31);
    for (int i = 0; i < 200; ++i) {
        const int sw = 1 + int(rng() % 9), sh = 1 + int(rng() % 9);
        Numbered src(sw, sh);
        IntRect rect = {int(rng() % 60) - 10, int(rng() % 60) - 10, int(rng() % 60) - 10, int(rng() % 60) - 10};
        const int l = int(rng() % 40), t = int(rng() % 40);
        const int r = l + int(rng() % (41 - l)), b = t + int(rng() % (41 - t));
        SetArea(l, t, r, b);
        Image dst(40, 40, 1);
        dst.fill(0);
        MemImg_StretchBlit(dst.get(), src.get(), &rect, 0, nullptr);
        const bool mx = rect.left > rect.right, my = rect.top > rect.bottom;
        const int left = mx ? rect.right : rect.left, right = mx ? rect.left : rect.right;
        const int top = my ? rect.bottom : rect.top, bottom = my ? rect.top : rect.bottom;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool visible = x >= l && x < r && y >= t && y < b && x >= left && x < right && y >= top && y < bottom;
                uint32_t want = 0;
                if (visible)
                    want = Numbered::Id(SourceIndex(x - left, right - left, sw, mx),
                                        SourceIndex(y - top, bottom - top, sh, my));
                ASSERT_EQ(dst.at(x, y), want) << "source " << sw << "x" << sh << " rect " << rect.left << ","
                                              << rect.top << "-" << rect.right << "," << rect.bottom << " area " << l
                                              << "," << t << "-" << r << "," << b << " at " << x << "," << y;
            }
    }
}

// Stretches beyond 32,767 to one keep the closed form: the walk's figures
// no longer fit 32 bits, and the source position stays inside the image.
TEST_F(StretchBlit, HugeStretchesShowTheClosedFormColumns) {
    struct Row { const char* name; int sourceWidth; IntRect rect; };
    const Row rows[] = {{"3 columns over 100,000", 3, {-60000, 0, 40000, 1}},
                        {"mirrored", 3, {40000, 0, -60000, 1}},
                        {"7 columns over 2,000,000,000", 7, {-1000000000, 0, 1000000000, 1}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Numbered src(r.sourceWidth, 1);
        Image dst(40, 1, 1);
        dst.fill(0);
        MemImg_StretchBlit(dst.get(), src.get(), &r.rect, 0, nullptr);
        const bool mirrored = r.rect.left > r.rect.right;
        const int left = mirrored ? r.rect.right : r.rect.left, right = mirrored ? r.rect.left : r.rect.right;
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(dst.at(x, 0), Numbered::Id(SourceIndex(int64_t(x) - left, int64_t(right) - left, r.sourceWidth, mirrored), 0)) << x;
    }
}

// A source of more than 65,536 pixels on an axis (a long strip image)
// shrunk onto a few pixels draws every one of them, its source columns
// (rows) in order from the first and inside the source, where the ratio
// rounded down would step past the source's end.
TEST_F(StretchBlit, SourcesBeyondTheFixedPointStillDrawEveryPixel) {
    struct Row { const char* name; int sourceWidth, sourceHeight; IntRect rect; };
    const Row rows[] = {{"70,000 columns onto 16", 70000, 1, {0, 0, 16, 1}},
                        {"70,000 columns onto 32, cut at the left", 70000, 1, {-8, 0, 24, 1}},
                        {"70,000 columns onto 16, mirrored", 70000, 1, {16, 0, 0, 1}},
                        {"100,000 columns onto 1", 100000, 1, {3, 0, 4, 1}},
                        {"70,000 rows onto 16", 1, 70000, {0, 0, 1, 16}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Numbered src(r.sourceWidth, r.sourceHeight);
        Image dst(40, 40, 1);
        dst.fill(0);
        MemImg_StretchBlit(dst.get(), src.get(), &r.rect, 0, nullptr);
        const bool across = r.sourceWidth > 1, mirrored = r.rect.left > r.rect.right;
        const int size = across ? r.sourceWidth : r.sourceHeight;
        const int from = across ? std::min(r.rect.left, r.rect.right) : r.rect.top;
        const int to = across ? std::max(r.rect.left, r.rect.right) : r.rect.bottom;
        int last = -1;
        for (int i = std::max(from, 0); i < to; ++i) {
            const uint32_t v = across ? dst.at(i, 0) : dst.at(0, i);
            ASSERT_NE(v, 0u) << i;
            const int index = int(across ? v - 1 : (v - 1) / 256);
            const int walked = mirrored ? size - 1 - index : index;   // counted along the walk
            ASSERT_LT(walked, size) << i;
            ASSERT_GE(walked, last) << i;
            if (i == from) {
                EXPECT_EQ(walked, 0);
            }
            last = walked;
        }
    }
}

TEST_F(StretchBlit, KeyAndBlendImageFollowTheSourcePixel) {
    // A keyed source pixel leaves every destination pixel that repeats it.
    MEMIMG src{};
    ASSERT_EQ(MemImg_Create(&src, 2, 1, 0, 0x00ABCDEF, 1, 0, 0), 0);
    reinterpret_cast<uint32_t*>(src.pixels)[0] = 0x00ABCDEF;
    reinterpret_cast<uint32_t*>(src.pixels)[1] = 0x00111111;
    Image dst(6, 1, 1);
    dst.fill(0);
    const IntRect wide = {0, 0, 6, 1};
    MemImg_StretchBlit(dst.get(), &src, &wide, 1, nullptr);
    const uint32_t want[6] = {0, 0, 0, 0x00111111, 0x00111111, 0x00111111};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(dst.at(x, 0), want[x]) << x;

    // Mirrored in x: the leftmost column reads blend column width - 1.
    MemImg_SetBlendGraphBorder(128, 255);
    MEMIMG blend{};
    ASSERT_EQ(MemImg_Create(&blend, 2, 1, 0, 0, 2, 0, 0), 0);
    blend.pixels[0] = 0;
    blend.pixels[1] = 255;
    reinterpret_cast<uint32_t*>(src.pixels)[0] = 0x00FFFFFF;
    reinterpret_cast<uint32_t*>(src.pixels)[1] = 0x00FFFFFF;
    dst.fill(0);
    const IntRect mirrored = {4, 0, 0, 1};
    MemImg_StretchBlit(dst.get(), &src, &mirrored, 0, &blend);
    EXPECT_EQ(dst.at(0, 0), 0x00FEFEFEu);
    EXPECT_EQ(dst.at(1, 0), 0x00FEFEFEu);
    EXPECT_EQ(dst.at(2, 0), 0u);
    EXPECT_EQ(dst.at(3, 0), 0u);
    MemImg_Release(&blend);
    MemImg_Release(&src);
}

// An image with alpha looks the same drawn at its own size (handed to the
// blit) and one pixel larger (stretched), in the pixels both show alike.
TEST_F(StretchBlit, AlphaImagesBlendAtEveryScale) {
    MEMIMG src{};
    ASSERT_EQ(MemImg_Create(&src, 2, 2, 0, 0, 1, 0, 1), 0);
    for (int i = 0; i < 4; ++i) reinterpret_cast<uint32_t*>(src.pixels + (i / 2) * src.store->pitch)[i % 2] = 0x80FFFFFF;
    for (int mode : {0, 1}) {
        MemImg_SetBlendMode(mode, 255);
        Image exact(4, 4, 1), larger(4, 4, 1);
        exact.fill(0);
        larger.fill(0);
        const IntRect same = {0, 0, 2, 2}, bigger = {0, 0, 3, 3};
        MemImg_StretchBlit(exact.get(), &src, &same, 0, nullptr);
        MemImg_StretchBlit(larger.get(), &src, &bigger, 0, nullptr);
        EXPECT_EQ(exact.at(0, 0), 0x007F7F7Fu) << mode;
        EXPECT_EQ(larger.at(0, 0), exact.at(0, 0)) << mode;
    }
    MemImg_Release(&src);
}

} // namespace
