// The own PNG decoder over PNG files built chunk by chunk, and its
// agreement with the libpng loader where both give the same result.
#include <gtest/gtest.h>
#include "graphics/image_codecs.h"
#include "graphics/png_decoder.h"
#include "image_test_util.h"
#include "writers/image_writer.h"

using namespace DuZiz;
using namespace gfx_test;
using namespace kivo_tools;

namespace {

// Rows of `rowBytes` bytes with varied content (so every filter matters).
std::vector<Bytes> VariedRows(int height, size_t rowBytes, int seed = 1) {
    std::vector<Bytes> rows;
    // Unsigned arithmetic wraps, so a given seed gives the same bytes in every run. The state runs
    // on from row to row, so the generated bytes do not repeat at each row start.
    uint32_t s = uint32_t(seed) * 2654435761u;
    for (int y = 0; y < height; ++y) {
        Bytes r;
        for (size_t i = 0; i < rowBytes; ++i) {
            s = s * 1103515245u + 12345u;
            // Bytes 0, 7, 14 and so on take the generator's top byte; the others follow a ramp
            // rising by 31 per byte and 17 per row, modulo 256. Byte 9 of row 1 is 279 + 17 = 296,
            // stored as 40.
            r.push_back(uint8_t(i % 7 == 0 ? s >> 24 : (i * 31 + y * 17) & 255));
        }
        rows.push_back(r);
    }
    return rows;
}

// The filter types PNG defines: none, sub, up, average and Paeth.
const std::vector<int> kAllFilters = {0, 1, 2, 3, 4};

TEST(PngDecoder, RgbaAndRgbReorderToBlueGreenRed) {
    for (int depth : {8, 16}) {
        for (int colorType : {2, 6}) {
            SCOPED_TRACE(std::to_string(depth) + "-bit type " + std::to_string(colorType));
            // `step` is the size of one sample in bytes, 1 or 2, so a 16-bit RGBA pixel takes 4 *
            // 2 = 8 bytes of a source row.
            const int w = 5, h = 6, channels = colorType == 6 ? 4 : 3, step = depth / 8;
            PngRawOptions o;
            o.width = w;
            o.height = h;
            o.depth = depth;
            o.colorType = colorType;
            o.filters = kAllFilters;
            o.idatParts = 3;
            std::vector<Bytes> rows = VariedRows(h, size_t(w * channels * step));
            OwnedImage im;
            ASSERT_EQ(RunLoader(&LoadPngImageFast, WritePngRaw(o, rows), im.get()), 0);
            // The same size is expected at both depths: 16-bit samples must come out as 8-bit
            // channels.
            EXPECT_EQ(im->format.bytesPerPixel, colorType == 6 ? 4 : 3);
            EXPECT_EQ(im->format.alphaMask, colorType == 6 ? 0xFF000000u : 0u);
            // Rows are packed without padding: five RGB pixels give a pitch of 15, not rounded up
            // to 16.
            EXPECT_EQ(im->pitch, w * im->format.bytesPerPixel);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* s = rows[y].data() + x * channels * step;   // high bytes first
                    // Red comes first in the file but belongs in bits 16-23. At 16 bits `s[2 *
                    // step]` is `s[4]`, the high byte of blue, and the low bytes at odd offsets
                    // are never read.
                    uint32_t want = uint32_t(s[2 * step]) | uint32_t(s[step]) << 8 | uint32_t(s[0]) << 16;
                    if (channels == 4) want |= uint32_t(s[3 * step]) << 24;
                    ASSERT_EQ(StoredPixel(im.image, x, y), want) << x << "," << y;
                }
            }
        }
    }
}

TEST(PngDecoder, GreyLevelsScaleAndSixteenBitKeepsTheHighByte) {
    struct Case {
        int depth;
        std::vector<uint8_t> samples;   // sample values of one row
        std::vector<uint8_t> want;
    };
    // A level is the sample times 255 / (2^depth - 1): at 2 bits the factor is 85, at 4 bits it is
    // 17, so 7 gives 119 and 9 gives 153. The rows below 8 bits have 9, 5 and 5 samples, so their
    // last byte is only partly used.
    const Case cases[] = {
        {1, {0, 1, 1, 0, 1, 0, 0, 1, 1}, {0, 255, 255, 0, 255, 0, 0, 255, 255}},
        {2, {0, 1, 2, 3, 3}, {0, 85, 170, 255, 255}},
        {4, {0, 1, 7, 15, 9}, {0, 17, 119, 255, 153}},
        {8, {0, 1, 200, 255}, {0, 1, 200, 255}},
        {16, {0x12, 0xAB, 0xFF}, {0x12, 0xAB, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const int w = int(c.samples.size()), h = 3;
        // Rounds the bits up to whole bytes: nine 1-bit samples take (9 + 7) / 8 = 2 bytes, three
        // 16-bit ones (48 + 7) / 8 = 6.
        Bytes row((size_t(w) * c.depth + 7) / 8, 0);
        for (int x = 0; x < w; ++x) {
            if (c.depth == 16) {
                row[2 * x] = c.samples[x];
                // A low byte that must leave no trace in the expected levels.
                row[2 * x + 1] = 0x5A;
            } else {
                // The leftmost sample goes into the highest bits. At depth 2, x = 2 is shifted by
                // 8 - 2 * 3 = 2 within byte 0; at depth 8 the shift is 0.
                row[x * c.depth / 8] |= uint8_t(c.samples[x] << (8 - c.depth * (x % (8 / c.depth) + 1)));
            }
        }
        PngRawOptions o;
        o.width = w;
        o.height = h;
        o.depth = c.depth;
        o.colorType = 0;
        // The three rows are equal but stored with sub, up and Paeth, so each must decode to the
        // same levels.
        o.filters = {1, 2, 4};
        OwnedImage im;
        ASSERT_EQ(RunLoader(&LoadPngImageFast, WritePngRaw(o, {row, row, row}), im.get()), 0);
        EXPECT_EQ(im->format.bytesPerPixel, 1);
        EXPECT_EQ(im->format.palette[77][1], 77);   // the grey palette
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(StoredPixel(im.image, x, y), c.want[x]) << x << "," << y;
    }
}

TEST(PngDecoder, TransparentColoursByTheirStoredBytes) {
    // 8-bit RGB with the key (10, 20, 30).
    {
        PngRawOptions o;
        o.width = 3;
        o.colorType = 2;
        // tRNS holds two bytes per channel, high byte first, even for 8-bit images; hence the
        // zeros.
        o.trns = {0, 10, 0, 20, 0, 30};
        OwnedImage im;
        ASSERT_EQ(RunLoader(&LoadPngImageFast, WritePngRaw(o, {{10, 20, 30, 10, 20, 31, 9, 20, 30}}), im.get()), 0);
        // The key pixel keeps its colour and loses only its alpha. The other two differ from the
        // key by 1 in a single channel and stay opaque.
        EXPECT_EQ(StoredPixel(im.image, 0, 0), 0x000A141Eu);
        EXPECT_EQ(StoredPixel(im.image, 1, 0), 0xFF0A141Fu);
        EXPECT_EQ(StoredPixel(im.image, 2, 0), 0xFF09141Eu);
    }
    // 16-bit RGB: compared by the high bytes, so a low-byte difference is
    // still transparent.
    {
        PngRawOptions o;
        o.width = 2;
        o.depth = 16;
        o.colorType = 2;
        o.trns = {10, 1, 20, 2, 30, 3};
        // The first pixel matches the key in its high bytes 10, 20, 30 only; the second has the
        // key's low bytes but 21 as green's high byte, so it must stay opaque.
        Bytes row = {10, 99, 20, 98, 30, 97, 10, 1, 21, 2, 30, 3};
        OwnedImage im;
        ASSERT_EQ(RunLoader(&LoadPngImageFast, WritePngRaw(o, {row}), im.get()), 0);
        EXPECT_EQ(StoredPixel(im.image, 0, 0) >> 24, 0u);
        EXPECT_EQ(StoredPixel(im.image, 1, 0) >> 24, 255u);
    }
    // 2-bit grey with the key 2: the sample value, not the scaled level.
    {
        PngRawOptions o;
        o.width = 4;
        o.depth = 2;
        o.colorType = 0;
        o.trns = {0, 2};
        OwnedImage im;
        ASSERT_EQ(RunLoader(&LoadPngImageFast, WritePngRaw(o, {{0x1B}}), im.get()), 0);   // 0 1 2 3
        EXPECT_EQ(StoredPixel(im.image, 0, 0), 0xFF000000u);
        EXPECT_EQ(StoredPixel(im.image, 1, 0), 0xFF555555u);
        // Sample 2 scales to 2 * 85 = 0xAA in all three channels. With a key, grey comes out as
        // colour pixels with alpha, not as the one-byte pixels of keyless grey.
        EXPECT_EQ(StoredPixel(im.image, 2, 0), 0x00AAAAAAu);
        EXPECT_EQ(StoredPixel(im.image, 3, 0), 0xFFFFFFFFu);
    }
}

TEST(PngDecoder, PaletteEntriesAlphasAndTheCubeBehind) {
    PngRawOptions o;
    o.width = 8;
    o.depth = 4;
    o.colorType = 3;
    o.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3};
    // Fewer alphas than palette entries: entries 2 and 3 get 255.
    o.trns = {10, 20};
    OwnedImage im;
    // Two indices per byte, the high four bits first.
    ASSERT_EQ(RunLoader(&LoadPngImageFast, WritePngRaw(o, {{0x01, 0x23, 0x45, 0xF0}}), im.get()), 0);
    const ColorFormat& f = im->format;
    EXPECT_EQ(f.highestPaletteIndex, 3);
    EXPECT_EQ(f.alphaMask, 0xFF000000u);
    // Entries are stored blue, green, red, alpha, so the file's (1, 2, 3) is expected as 3, 2, 1.
    const uint8_t want[4][4] = {{0, 0, 255, 10}, {0, 255, 0, 20}, {255, 0, 0, 255}, {3, 2, 1, 255}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(f.palette[i][k], want[i][k]) << i << "," << k;
    // Entry 200 keeps the 3-3-2 cube: red 0 (bits 0-2), green 1 (bits 3-5), blue 3.
    EXPECT_EQ(f.palette[200][2], 0);
    // 200 is binary 11 001 000: green is 1 of 7, which gives 36, and blue is 3 of 3, which gives
    // 255.
    EXPECT_EQ(f.palette[200][1], 255 / 7);
    EXPECT_EQ(f.palette[200][0], 255);
    EXPECT_EQ(f.palette[200][3], 255);
    // Indices 4, 5 and 15 lie past the four entries of PLTE; they are kept as they are and do not
    // make the load fail.
    const uint32_t indices[8] = {0, 1, 2, 3, 4, 5, 15, 0};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(StoredPixel(im.image, x, 0), indices[x]) << x;

    // Without tRNS every palette alpha is 0 and the format has no alpha.
    o.trns.clear();
    OwnedImage plain;
    ASSERT_EQ(RunLoader(&LoadPngImageFast, WritePngRaw(o, {{0x01, 0x23, 0x45, 0xF0}}), plain.get()), 0);
    EXPECT_EQ(plain->format.alphaWidth, 0);
    EXPECT_EQ(plain->format.palette[0][3], 0);
    EXPECT_EQ(plain->format.palette[100][3], 0);
}

TEST(PngDecoder, ExtraChunksAndBadCrcsDoNotMatter) {
    PngRawOptions o;
    o.width = 2;
    o.colorType = 6;
    // The lower-case first letter marks a chunk as ancillary, so a reader may skip it, even a type
    // it does not know such as zzZz.
    o.before = {{"tEXt", {'a', 0, 'b'}}, {"gAMA", {0, 1, 0x86, 0xA0}}};
    o.after = {{"zzZz", {1, 2, 3}}};
    Bytes file = WritePngRaw(o, {{1, 2, 3, 4, 5, 6, 7, 8}});
    // Offset 29: the 8-byte signature, 8 bytes of chunk length and type, then 13 bytes of IHDR
    // data.
    file[8 + 8 + 13] ^= 0xFF;   // the IHDR CRC
    OwnedImage im;
    ASSERT_EQ(RunLoader(&LoadPngImageFast, file, im.get()), 0);
    EXPECT_EQ(StoredPixel(im.image, 1, 0), 0x08050607u);
}

TEST(PngDecoder, RefusalsThatGoOnToLibpng) {
    std::vector<Bytes> rows = VariedRows(4, 12);
    struct Case {
        const char* name;
        Bytes file;
    };
    PngRawOptions base;
    base.width = 4;
    base.height = 4;
    base.colorType = 2;
    // Each variant changes a fresh copy of `base`, so changes do not add up. The rows stay 12
    // bytes long, four RGB pixels, even where the changed header calls for another row size.
    auto with = [&](auto change) {
        PngRawOptions o = base;
        change(o);
        return WritePngRaw(o, rows);
    };
    // The interlaced file must stay first: `cases[0]` is decoded again after the loop.
    std::vector<Case> cases = {
        {"interlaced", WritePngLib(4, 4, 8, 2, rows, {}, {}, 1)},
        {"inflates to one byte more", with([](PngRawOptions& o) { o.extraRawBytes = 1; })},
        {"inflates to one byte less", with([](PngRawOptions& o) { o.extraRawBytes = -1; })},
        {"filter type 5", with([](PngRawOptions& o) { o.filters = {0, 5}; })},
        {"RGB of depth 4", with([](PngRawOptions& o) { o.depth = 4; })},
        {"colour type 5", with([](PngRawOptions& o) { o.colorType = 5; })},
        {"palette without PLTE", with([](PngRawOptions& o) { o.colorType = 3; })},
        {"second IHDR", with([](PngRawOptions& o) { o.before = {{"IHDR", Bytes(13, 0)}}; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedImage im;
        EXPECT_NE(RunLoader(&LoadPngImageFast, c.file, im.get()), 0);
        // A refusal must also leave no pixels behind in the image.
        EXPECT_EQ(im->pixels, nullptr);
    }
    // The interlaced one still decodes through the chain (libpng).
    OwnedImage chained;
    ASSERT_EQ(DecodeBytes(cases[0].file, chained.get()), 0);
    // Pixel 3 of row 2 starts at byte 3 * 3 = 9, with red first.
    EXPECT_EQ(StoredPixel(chained.image, 3, 2), uint32_t(rows[2][11] | rows[2][10] << 8 | rows[2][9] << 16));
    // A chunk length past the data.
    Bytes cut = with([](PngRawOptions&) {});
    // The closing IEND chunk takes 12 bytes, so the cut also removes the last 8 bytes of the chunk
    // before it, whose length then points past the end.
    cut.resize(cut.size() - 20);
    OwnedImage c;
    EXPECT_NE(RunLoader(&LoadPngImageFast, cut, c.get()), 0);
}

TEST(PngDecoder, HeaderOnlyGivesSizeAndFormat) {
    PngRawOptions o;
    o.width = 300;
    o.height = 2;
    // Grey with alpha: two bytes per pixel in the file, hence rows of 600, but four in the image,
    // hence the pitch of 1200.
    o.colorType = 4;
    OwnedImage im;
    // With 1 as the last argument the loader fills in size, pitch and format but makes no pixels.
    ASSERT_EQ(RunLoader(&LoadPngImageFast, WritePngRaw(o, VariedRows(2, 600)), im.get(), 1), 0);
    EXPECT_EQ(im->width, 300);
    EXPECT_EQ(im->pitch, 1200);
    EXPECT_EQ(im->pixels, nullptr);
    EXPECT_EQ(im->format.alphaMask, 0xFF000000u);
}

// Where both readers promise the same result, they give the same bytes.
TEST(PngDecoder, AgreesWithLibpngOnEightBitRgbRgbaAndPalettes) {
    struct Case {
        const char* name;
        int colorType, depth, channels;
        Bytes palette, trns;
    };
    Bytes palette;
    // Entry n starts with 21 * n modulo 256. As 21 is odd, all 256 first bytes differ, so a
    // mixed-up entry shows.
    for (int i = 0; i < 256 * 3; ++i) palette.push_back(uint8_t(i * 7));
    const Case cases[] = {
        {"RGB", 2, 8, 3, {}, {}},
        {"RGBA", 6, 8, 4, {}, {}},
        {"RGB with a key", 2, 8, 3, {}, {0, 5, 0, 6, 0, 7}},
        {"palette", 3, 8, 1, palette, {}},
        {"palette with alphas", 3, 8, 1, palette, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = 13, h = 9;
        std::vector<Bytes> rows = VariedRows(h, size_t(w * c.channels), 7);
        // Only the keyed case gives these values a meaning; in the others they are ordinary
        // samples or indices.
        rows[3][0] = 5;   // one pixel on the key
        rows[3][1] = 6;
        rows[3][2] = 7;
        Bytes file = WritePngLib(w, h, c.depth, c.colorType, rows, c.palette, c.trns, 0);
        OwnedImage fast, lib;
        ASSERT_EQ(RunLoader(&LoadPngImageFast, file, fast.get()), 0);
        ASSERT_EQ(RunLoader(&LoadPngImageLib, file, lib.get()), 0);
        // Must hold before pixels are compared, so a mismatch ends the test here.
        ASSERT_EQ(fast->format.bytesPerPixel, lib->format.bytesPerPixel);
        EXPECT_EQ(fast->format.alphaMask, lib->format.alphaMask);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(StoredPixel(fast.image, x, y), StoredPixel(lib.image, x, y)) << x << "," << y;
        if (c.colorType == 3) {
            // PLTE fills all 256 entries, so no default entry remains to differ. Only the colours
            // are compared, not the palette alphas.
            for (int i = 0; i < 256; ++i)
                for (int k = 0; k < 3; ++k) ASSERT_EQ(fast->format.palette[i][k], lib->format.palette[i][k]) << i;
        }
    }
}

// Low-bit grey is scaled to the same levels by both; where they differ,
// each gives its own result: libpng's palette keeps the 8-bit palette head
// with 255 as the highest index.
TEST(PngDecoder, DiffersFromLibpngWhereEachHasItsOwnResult) {
    // 0x1B is binary 00 01 10 11, the samples 0 to 3 in order.
    Bytes file = WritePngLib(4, 1, 2, 0, {{0x1B}}, {}, {}, 0);
    OwnedImage fast, lib;
    ASSERT_EQ(RunLoader(&LoadPngImageFast, file, fast.get()), 0);
    ASSERT_EQ(RunLoader(&LoadPngImageLib, file, lib.get()), 0);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(StoredPixel(fast.image, x, 0), uint32_t(85 * x)) << x;
        EXPECT_EQ(StoredPixel(lib.image, x, 0), uint32_t(85 * x)) << x;
    }
    Bytes pal = WritePngLib(2, 1, 8, 3, {{0, 1}}, {9, 9, 9, 8, 8, 8}, {}, 0);
    OwnedImage pf, pl;
    ASSERT_EQ(RunLoader(&LoadPngImageFast, pal, pf.get()), 0);
    ASSERT_EQ(RunLoader(&LoadPngImageLib, pal, pl.get()), 0);
    EXPECT_EQ(pf->format.highestPaletteIndex, 1);
    EXPECT_EQ(pl->format.highestPaletteIndex, 255);
    // Entry 5 of the 3-3-2 cube would have red 5 of 7, about 182, so a 0 here rules the cube out.
    EXPECT_EQ(pl->format.palette[5][2], 0);   // no cube behind libpng's entries
}

} // namespace
