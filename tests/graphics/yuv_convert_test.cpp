// YUV frames into 32-bit pixels and into luma and chroma planes.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "graphics/base_image.h"
#include "graphics/yuv_convert.h"

using namespace DuZiz;

namespace {

struct Rgb { int r, g, b; };

// A 32-bit destination image filled with a marker colour.
struct Frame32 {
    BaseImage img = {};
    Frame32(int w, int h) {
        EXPECT_EQ(AllocBaseImageARGB8(w, h, &img), 0);
        std::memset(img.pixels, 0xCD, size_t(img.pitch) * h);
    }
    ~Frame32() { FreeBaseImageCore(&img); }
    const uint8_t* At(int x, int y) const { return static_cast<const uint8_t*>(img.pixels) + y * img.pitch + 4 * x; }
    bool Written(int x, int y) const { return At(x, y)[3] != 0xCD; }
    Rgb Px(int x, int y) const { return {At(x, y)[2], At(x, y)[1], At(x, y)[0]}; }
};

TEST(YuvConvert, ColourEquation) {
    struct Case { int y, u, v; Rgb want; };
    const Case kCases[] = {
        {255, 128, 128, {255, 255, 255}},
        {0, 128, 128, {0, 0, 0}},
        {100, 128, 128, {100, 100, 100}},
        {76, 85, 255, {254, 0, 0}},
        {150, 44, 21, {0, 255, 1}},
        {29, 255, 107, {0, 0, 254}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.y * 1000000 + c.u * 1000 + c.v);
        // YUY2 pair: Y0 U Y1 V, both pixels the same.
        const uint8_t frame[4] = {uint8_t(c.y), uint8_t(c.u), uint8_t(c.y), uint8_t(c.v)};
        Frame32 out(2, 1);
        ConvertYUY2ToBaseImage(frame, 2, 1, &out.img);
        for (int x = 0; x < 2; ++x) {
            Rgb got = out.Px(x, 0);
            EXPECT_EQ(got.r, c.want.r);
            EXPECT_EQ(got.g, c.want.g);
            EXPECT_EQ(got.b, c.want.b);
            EXPECT_EQ(out.At(x, 0)[3], 255);
        }
    }
}

TEST(YuvConvert, PackedLayoutsPlaceTheirBytes) {
    // Two pixels with Y 50 and 200 and chroma U 128, V 255 (red shift):
    // red = Y + 178.05 clamped, green = Y - 90.68 clamped, blue = Y,
    // each rounded down.
    const int y0 = 50, y1 = 200, u = 128, v = 255;
    struct Layout {
        const char* name;
        int (*convert)(const uint8_t*, int, int, BaseImage*);
        uint8_t bytes[4];
    };
    const Layout kLayouts[] = {
        {"YUY2", ConvertYUY2ToBaseImage, {uint8_t(y0), uint8_t(u), uint8_t(y1), uint8_t(v)}},
        {"UYVY", ConvertUYVYToBaseImage, {uint8_t(u), uint8_t(y0), uint8_t(v), uint8_t(y1)}},
        {"YVYU", ConvertYVYUToBaseImage, {uint8_t(y0), uint8_t(v), uint8_t(y1), uint8_t(u)}},
    };
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        // Width 3: the odd last column is not written.
        uint8_t frame[12];
        for (int row = 0; row < 2; ++row) std::memcpy(frame + row * 6, l.bytes, 4), frame[row * 6 + 4] = frame[row * 6 + 5] = 9;
        Frame32 out(3, 2);
        l.convert(frame, 3, 2, &out.img);
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(out.Px(0, row).r, 228);
            EXPECT_EQ(out.Px(0, row).g, 0);
            EXPECT_EQ(out.Px(0, row).b, 50);
            EXPECT_EQ(out.Px(1, row).r, 255);
            EXPECT_EQ(out.Px(1, row).g, 109);
            EXPECT_EQ(out.Px(1, row).b, 200);
            EXPECT_FALSE(out.Written(2, row));
        }
    }
}

TEST(YuvConvert, PlanarLayoutsShareChromaPerBlock) {
    // 5 x 3 YV12: the 2 x 2 blocks of rows 0-1 and columns 0-3 only.
    {
        const int w = 5, h = 3;
        std::vector<uint8_t> frame(size_t(w * h + 2 * (w * h / 4)), 0);
        for (int i = 0; i < w * h; ++i) frame[size_t(i)] = uint8_t(100 + i);
        uint8_t* vPlane = frame.data() + w * h;
        uint8_t* uPlane = vPlane + w * h / 4;
        vPlane[0] = 128, uPlane[0] = 128;   // block 0 neutral
        vPlane[1] = 255, uPlane[1] = 128;   // block 1 red shift
        Frame32 out(w, h);
        ConvertYV12ToBaseImage(frame.data(), w, h, &out.img);
        EXPECT_EQ(out.Px(0, 0).g, 100);
        EXPECT_EQ(out.Px(1, 1).g, 106);
        EXPECT_EQ(out.Px(2, 0).r, 255);
        EXPECT_EQ(out.Px(2, 0).g, 11);
        EXPECT_EQ(out.Px(3, 1).b, 108);
        for (int x = 0; x < w; ++x) EXPECT_FALSE(out.Written(x, 2)) << x;
        for (int y = 0; y < h; ++y) EXPECT_FALSE(out.Written(4, y)) << y;
    }
    // NV12 4 x 2: one U, V pair per block.
    {
        const uint8_t frame[12] = {10, 20, 30, 40, 50, 60, 70, 80, 128, 128, 128, 255};
        Frame32 out(4, 2);
        ConvertNV12ToBaseImage(frame, 4, 2, &out.img);
        EXPECT_EQ(out.Px(1, 1).r, 60);
        EXPECT_EQ(out.Px(3, 0).r, 40 + 178);
        EXPECT_EQ(out.Px(2, 1).b, 70);
    }
    // NV11 6 x 1: one pair per four pixels; columns 4 and 5 unwritten.
    {
        const uint8_t frame[9] = {10, 20, 30, 40, 50, 60, 128, 255, 0};
        Frame32 out(6, 1);
        ConvertNV11ToBaseImage(frame, 6, 1, &out.img);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out.Px(x, 0).r, 10 * (x + 1) + 178) << x;
        EXPECT_FALSE(out.Written(4, 0));
        EXPECT_FALSE(out.Written(5, 0));
    }
    // A height below 2 writes nothing for 4:2:0.
    {
        const uint8_t frame[8] = {1, 2, 3, 4, 128, 128};
        Frame32 out(4, 1);
        ConvertNV12ToBaseImage(frame, 4, 1, &out.img);
        EXPECT_FALSE(out.Written(0, 0));
    }
}

TEST(YuvConvert, Splitters) {
    // NV12 4 x 4: 16 luma bytes and two chroma rows of four.
    {
        uint8_t frame[24];
        for (int i = 0; i < 24; ++i) frame[i] = uint8_t(i + 1);
        std::vector<uint8_t> luma(20, 0xCD), chroma(12, 0xCD);
        SplitNV12ToYAndUV(frame, 4, 4, luma.data(), chroma.data());
        for (int i = 0; i < 16; ++i) EXPECT_EQ(luma[size_t(i)], i + 1);
        EXPECT_EQ(luma[16], 0xCD);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(chroma[size_t(i)], 17 + i);
        EXPECT_EQ(chroma[8], 0xCD);
    }
    // YV12 4 x 2: U then V for each chroma sample.
    {
        const uint8_t frame[12] = {1, 2, 3, 4, 5, 6, 7, 8, /*V*/ 90, 91, /*U*/ 80, 81};
        uint8_t luma[8], chroma[4];
        SplitYV12ToYAndUV(frame, 4, 2, luma, chroma);
        EXPECT_EQ(luma[7], 8);
        EXPECT_EQ(chroma[0], 80);
        EXPECT_EQ(chroma[1], 90);
        EXPECT_EQ(chroma[2], 81);
        EXPECT_EQ(chroma[3], 91);
    }
    // NV11 8 x 1: chroma rows of width / 2.
    {
        const uint8_t frame[12] = {1, 2, 3, 4, 5, 6, 7, 8, 60, 61, 62, 63};
        uint8_t luma[8], chroma[4];
        SplitNV11ToYAndUV(frame, 8, 1, luma, chroma);
        EXPECT_EQ(luma[7], 8);
        EXPECT_EQ(chroma[3], 63);
    }
    // Packed pairs: luma gathered, chroma as U, V.
    struct Packed {
        const char* name;
        int (*split)(const uint8_t*, int, int, uint8_t*, uint8_t*);
        uint8_t bytes[4];
    };
    const Packed kPacked[] = {
        {"YUY2", SplitYUY2ToYAndUV, {10, 80, 11, 90}},
        {"UYVY", SplitUYVYToYAndUV, {80, 10, 90, 11}},
        {"YVYU", SplitYVYUToYAndUV, {10, 90, 11, 80}},
    };
    for (const Packed& p : kPacked) {
        SCOPED_TRACE(p.name);
        uint8_t luma[2], chroma[2];
        p.split(p.bytes, 2, 1, luma, chroma);
        EXPECT_EQ(luma[0], 10);
        EXPECT_EQ(luma[1], 11);
        EXPECT_EQ(chroma[0], 80);
        EXPECT_EQ(chroma[1], 90);
    }
}

// Every layout of one 4 x 2 frame whose luma is 1..8 and whose chroma
// samples are U 40.., V 50..: the Y plane and the interleaved U, V plane
// written by hand, and nothing past either.
TEST(YuvConvert, SplitterTable) {
    using Split = int (*)(const uint8_t*, int, int, uint8_t*, uint8_t*);
    struct Case {
        const char* name;
        Split split;
        std::vector<uint8_t> frame, chroma;
    };
    const Case cases[] = {
        // 4:2:0, one chroma sample per 2 x 2 block: a single chroma row.
        {"YV12", SplitYV12ToYAndUV, {1, 2, 3, 4, 5, 6, 7, 8, /*V*/ 50, 51, /*U*/ 40, 41}, {40, 50, 41, 51}},
        {"NV12", SplitNV12ToYAndUV, {1, 2, 3, 4, 5, 6, 7, 8, 40, 50, 41, 51}, {40, 50, 41, 51}},
        // 4:1:1: one sample per four pixels of a row.
        {"NV11", SplitNV11ToYAndUV, {1, 2, 3, 4, 5, 6, 7, 8, 40, 50, 42, 52}, {40, 50, 42, 52}},
        // Packed 4:2:2: one sample per pixel pair.
        {"YUY2", SplitYUY2ToYAndUV,
         {1, 40, 2, 50, 3, 41, 4, 51, 5, 42, 6, 52, 7, 43, 8, 53},
         {40, 50, 41, 51, 42, 52, 43, 53}},
        {"UYVY", SplitUYVYToYAndUV,
         {40, 1, 50, 2, 41, 3, 51, 4, 42, 5, 52, 6, 43, 7, 53, 8},
         {40, 50, 41, 51, 42, 52, 43, 53}},
        {"YVYU", SplitYVYUToYAndUV,
         {1, 50, 2, 40, 3, 51, 4, 41, 5, 52, 6, 42, 7, 53, 8, 43},
         {40, 50, 41, 51, 42, 52, 43, 53}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> luma(9, 0xCD), chroma(c.chroma.size() + 1, 0xCD);
        EXPECT_EQ(c.split(c.frame.data(), 4, 2, luma.data(), chroma.data()), 0);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(luma[size_t(i)], i + 1) << i;
        EXPECT_EQ(luma[8], 0xCD);
        for (size_t i = 0; i < c.chroma.size(); ++i) EXPECT_EQ(chroma[i], c.chroma[i]) << i;
        EXPECT_EQ(chroma.back(), 0xCD);
    }
}

} // namespace
