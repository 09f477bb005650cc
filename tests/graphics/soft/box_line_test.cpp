/*
 * Checks the box and line drawing of the software renderer by painting small in-memory images and
 * comparing their pixels with expected sets or rectangles. The draw area and the blend mode are
 * state held outside the image, so each test that depends on one sets it before the drawing call.
 * Two rules of extent run through the expectations: rectangles leave out their right and bottom
 * edges, and a line leaves out its end point. Table-driven tests fix exact results, and a closing
 * random run checks only that drawing stays inside the area.
 */
#include "soft_test_support.h"
#include "graphics/soft/memimg_draw.h"
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <utility>
#include <vector>

using namespace DuZiz;
using soft_test::DrawStateTest;
using soft_test::Image;

namespace {

using Points = std::set<std::pair<int, int>>;
// Ink and paper also differ in their low 16 bits (0xCDEF against 0x1010), so the same pair works
// on 16-bit images once masked.
constexpr uint32_t kInk = 0x00ABCDEF, kPaper = 0x00101010;

// The pixels that differ from the paper.
Points Drawn(const Image& img) {
    Points out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y) != kPaper) out.insert({x, y});
    return out;
}

// Both ends are included: RowOf(5, 0, 4) gives the five pixels x = 0 to 4.
Points RowOf(int y, int from, int to) {
    Points out;
    for (int x = from; x <= to; ++x) out.insert({x, y});
    return out;
}

using FilledBox = DrawStateTest;

TEST_F(FilledBox, CoversTheOrderedRectangleInsideTheDrawArea) {
    // When whole is set, a null rectangle is passed and rect is ignored. An all-zero want means
    // that nothing may be drawn.
    struct Row { const char* name; IntRect area; bool whole; IntRect rect; IntRect want; };
    const Row rows[] = {
        {"as given", {0, 0, 20, 20}, false, {0, 0, 10, 10}, {0, 0, 10, 10}},
        {"reversed corners", {0, 0, 20, 20}, false, {10, 10, 0, 0}, {0, 0, 10, 10}},
        {"zero width", {0, 0, 20, 20}, false, {5, 5, 5, 9}, {0, 0, 0, 0}},
        {"null is the draw area", {3, 4, 11, 9}, true, {}, {3, 4, 11, 9}},
        {"clipped to the draw area", {3, 4, 11, 9}, false, {-100, 6, 100, 100}, {3, 6, 11, 9}},
        {"draw area larger than the image", {-50, -50, 500, 500}, false, {15, 15, 99, 99}, {15, 15, 20, 20}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        SetArea(r.area.left, r.area.top, r.area.right, r.area.bottom);
        // Type 0 has 16-bit pixels and type 1 has 32-bit ones, hence the 0xFFFF mask on colours
        // for type 0.
        for (int type : {0, 1}) {
            Image img(20, 20, type);
            img.fill(kPaper & (type ? 0xFFFFFFFF : 0xFFFF));
            MemImg_FillBox(img.get(), r.whole ? nullptr : &r.rect, kInk & (type ? 0xFFFFFFFF : 0xFFFF));
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x) {
                    // The test is half-open: for want {3, 6, 11, 9}, x runs from 3 to 10 and y
                    // from 6 to 8.
                    const bool in = x >= r.want.left && x < r.want.right && y >= r.want.top && y < r.want.bottom;
                    ASSERT_EQ(img.at(x, y) != (kPaper & (type ? 0xFFFFFFFF : 0xFFFF)), in) << type << ": " << x << "," << y;
                }
        }
    }
}

TEST_F(FilledBox, PalettedAlphaAndSingleChannelImagesAreNotTouched) {
    struct Row { const char* name; int type, palette, alpha; };
    const Row rows[] = {{"paletted", 1, 1, 0}, {"16-bit with alpha", 0, 0, 1}, {"32-bit with alpha", 1, 0, 1},
                        {"single channel", 2, 0, 0}};
    for (int mode : {0, 1, 2}) {
        MemImg_SetBlendMode(mode, 128);
        for (const auto& r : rows) {
            MEMIMG img{};
            ASSERT_EQ(MemImg_Create(&img, 6, 6, 0, 0, r.type, r.palette, r.alpha), 0);
            // Four equal bytes make every byte of a pixel 0x5A whatever its size, so the check
            // below can go byte by byte for all formats.
            MemImg_FillRect(&img, nullptr, 0x5A5A5A5A);
            MemImg_FillBox(&img, nullptr, 0xFFFFFFFF);
            MemImg_DrawLine(&img, 0, 0, 5, 5, 0xFFFFFFFF);
            // Rows are stepped by pitch, but only the bytes of the six pixels are compared, as a
            // row may be longer than its pixels.
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < img.store->format->bytesPerPixel * 6; ++x)
                    ASSERT_EQ(img.pixels[y * img.store->pitch + x], 0x5A) << r.name;
            MemImg_Release(&img);
        }
    }
    // There is nothing to compare afterwards; the two calls pass by returning without touching the
    // missing pixels.
    MEMIMG empty{};
    MemImg_FillBox(&empty, nullptr, 0);   // an empty record is ignored
    MemImg_DrawLine(&empty, 0, 0, 5, 5, 0);
}

using Line = DrawStateTest;

// The minor coordinate is rounded with half the major length. For (0, 0)-(3, 1), pixel i is on row
// (1 + i) / 3 in whole numbers, giving rows 0, 0, 1. Since the end point is left out, a line whose
// ends coincide draws nothing.
TEST_F(Line, PixelsOfLinesInsideTheArea) {
    struct Row { const char* name; int x1, y1, x2, y2; std::vector<std::pair<int, int>> want; };
    const Row rows[] = {
        {"shallow, forward", 0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}}},
        {"shallow, backward", 3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}}},
        {"steep", 0, 0, 1, 3, {{0, 0}, {0, 1}, {1, 2}}},
        {"a point", 5, 5, 5, 5, {}},
        {"diagonal up-left", 4, 4, 1, 1, {{4, 4}, {3, 3}, {2, 2}}},
        {"vertical up", 7, 9, 7, 6, {{7, 9}, {7, 8}, {7, 7}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Image img(12, 12, 1);
        img.fill(kPaper);
        MemImg_DrawLine(img.get(), r.x1, r.y1, r.x2, r.y2, kInk);
        EXPECT_EQ(Drawn(img), Points(r.want.begin(), r.want.end()));
    }
    // The same end rule at 16 bits: a line from x = 0 to x = 10 sets pixels 0 to 9.
    Image img(12, 12, 0);
    img.fill(kPaper & 0xFFFF);
    MemImg_DrawLine(img.get(), 0, 0, 10, 0, 0xFFFF);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(img.at(x, 0), x < 10 ? 0xFFFFu : (kPaper & 0xFFFF)) << x;
}

TEST_F(Line, ClippedLinesKeepToTheArea) {
    SetArea(0, 0, 100, 100);
    Points diagonal, column;
    for (int i = 0; i < 100; ++i) {
        diagonal.insert({i, i});
        column.insert({50, i});
    }
    // Stops at 98 because (99, 99) is the line's own end. In the corner to corner case the end
    // lies beyond the area, so pixel 99 is drawn there.
    Points upTo98;
    for (int i = 0; i < 99; ++i) upTo98.insert({i, i});
    struct Row { const char* name; int x1, y1, x2, y2; Points want; };
    const Row rows[] = {
        {"enters from the left", -10, 5, 5, 5, RowOf(5, 0, 4)},
        {"crosses top to bottom", 50, -20, 50, 200, column},
        {"crosses right to left", 150, 50, -50, 50, RowOf(50, 0, 99)},
        {"crosses corner to corner", -20, -20, 200, 200, diagonal},
        {"ends on the last pixel, which is not drawn", 0, 0, 99, 99, upTo98},
        {"wholly left of the area", -5, -5, -1, 40, {}},
        {"wholly below the area", 10, 100, 90, 150, {}},
        // Lines that pass a corner of the area without meeting it.
        {"beside the top left corner", -60, 50, 50, -60, {}},
        {"beside the top right corner", 0, -150, 200, 50, {}},
        {"beside the bottom left corner", -10, 50, 5, 200, {}},
        {"beside the bottom right corner", 150, 50, 50, 150, {}},
        {"through the corner pixel", -10, 10, 10, -10, {{0, 0}}},
        {"within a row of the corner", 61, -2, 146, 2, {{99, 0}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Ten pixels larger than the area in each direction, so that anything drawn past the right
        // or bottom edge lands in the image and shows up in the comparison.
        Image img(110, 110, 1);
        img.fill(kPaper);
        MemImg_DrawLine(img.get(), r.x1, r.y1, r.x2, r.y2, kInk);
        EXPECT_EQ(Drawn(img), r.want);
    }
}

// A shallow line leaving through the bottom edge: its last pixels would
// fall on the row below the area; they are left out.
TEST_F(Line, PixelsPastTheMinorEdgeAreDropped) {
    SetArea(0, 0, 200, 100);
    Image img(210, 110, 1);
    img.fill(kPaper);
    MemImg_DrawLine(img.get(), 0, 95, 200, 105, kInk);
    // Clipped to (0, 95)-(100, 100): pixel i is on row 95 + (50 + 5i) / 100.
    Points want;
    // At i = 89 the row is 95 + 495 / 100 = 99, the last in the area; at i = 90 it would be 95 +
    // 500 / 100 = 100. So 90 pixels remain of the 100 in the clipped line.
    for (int i = 0; i < 90; ++i) want.insert({i, 95 + (50 + 5 * i) / 100});
    EXPECT_EQ(Drawn(img), want);
}

TEST_F(Line, ListDrawsItsEntriesInOrder) {
    MemImg_SetBlendMode(2, 255);   // additive: each entry's pixels add up
    Image img(8, 8, 1);
    img.fill(0);
    // The first and third entries share (0, 0), and the second and third share (0, 1). The
    // distinct bits in the colours show which entries reached a pixel.
    const MemImgLineEntry entries[4] = {{0, 0, 4, 0, 0x000001, 99}, {0, 1, 4, 1, 0x000002, 0},
                                        {0, 0, 0, 4, 0x000010, 0}, {7, 7, 7, 3, 0x000100, 0}};
    MemImg_DrawLineList(img.get(), entries, 0);
    MemImg_DrawLineList(img.get(), entries, -1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(img.at(x, y), 0u) << "counts 0 and -1 draw nothing";
    MemImg_DrawLineList(img.get(), entries, 4);
    // 0x01 from the first entry plus 0x10 from the third. A later entry that replaced the pixel
    // instead of adding to it would leave 0x10.
    EXPECT_EQ(img.at(0, 0), 0x11u);
    EXPECT_EQ(img.at(3, 0), 0x01u);
    EXPECT_EQ(img.at(0, 1), 0x12u);
    EXPECT_EQ(img.at(2, 1), 0x02u);
    EXPECT_EQ(img.at(0, 3), 0x10u);
    EXPECT_EQ(img.at(7, 4), 0x100u);
    // The last entry runs upwards from (7, 7) to (7, 3), so y = 4 is its last pixel and its end
    // stays empty.
    EXPECT_EQ(img.at(7, 3), 0u);
}

// Random lines, boxes and ovals with end points and centres far outside a
// small area: no pixel outside the area changes, at either depth, whatever
// the mode.
TEST_F(Line, CanaryOfRandomShapesAroundASmallArea) {
    // The fixed seed makes the generator give the same sequence on each run, so a failure can be
    // repeated.
    std::mt19937 rng(77);
    auto coord = [&] {
        switch (rng() % 4) {
        case 0: return int(rng() % 60) - 10;
        case 1: return int(rng() % 4000) - 2000;
        // Covers the whole int range, so the difference between two coordinates may not fit in an
        // int; clipping has to cope with that.
        case 2: return int(rng()) ;
        default: return int(rng() % 40);
        }
    };
    for (int type : {0, 1}) {
        Image img(40, 40, type);
        const uint32_t paper = type ? 0x00101010 : 0x1010;
        img.fill(paper);
        const IntRect area = {10, 12, 27, 25};
        SetArea(area.left, area.top, area.right, area.bottom);
        for (int i = 0; i < 3000; ++i) {
            MemImg_SetBlendMode(i % 3 == 0 ? 2 : 0, 200);
            const int x1 = coord(), y1 = coord(), x2 = coord(), y2 = coord();
            if (i % 5 == 4) {
                // Centres are cut to within 4999 of zero, unlike the ends of lines and boxes. The
                // two sizes run from -1500 to 1499, so zero and negative ones occur too.
                MemImg_DrawOval(img.get(), x1 % 5000, y1 % 5000, int(rng() % 3000) - 1500, int(rng() % 3000) - 1500,
                                0xFFFFFFFF & (type ? ~0u : 0xFFFF), int(rng() % 2), 0, 0);
            } else if (i % 2) {
                MemImg_DrawLine(img.get(), x1, y1, x2, y2, 0xFFFFFFFF & (type ? ~0u : 0xFFFF));
            } else {
                const IntRect r = {x1, y1, x2, y2};
                MemImg_FillBox(img.get(), &r, 0x00FFFFFF & (type ? ~0u : 0xFFFF));
            }
        }
        // Counts changed pixels within the area; without it the test would also pass if nothing
        // were ever drawn.
        int inside = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool in = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
                if (!in) ASSERT_EQ(img.at(x, y), paper) << "type " << type << " at " << x << "," << y;
                else inside += img.at(x, y) != paper;
            }
        EXPECT_GT(inside, 0) << "the shapes did reach the area";
    }
}

} // namespace
