// The BMP, TGA, DDS, DBIM and raw BGRA readers over fixtures written by the
// image writer: every pixel compared with what the fixture encodes.
#include <gtest/gtest.h>
#include "graphics/base_image_ops.h"
#include "graphics/block_decode.h"
#include "graphics/image_readers.h"
#include "image_test_util.h"
#include "writers/image_writer.h"

using namespace DuZiz;
using namespace gfx_test;
using namespace kivo_tools;

namespace {

// Values of a w x h image, different in every pixel within `mask`.
std::vector<uint32_t> Pattern(int w, int h, uint32_t mask, uint32_t salt = 0x9E3779B9) {
    // Unsigned arithmetic wraps modulo 2^32, so large indices need no special care. Index 0 gives
    // 0x1234567 & mask whatever the salt is (0x67 for mask 0xFF). The same arguments give the same
    // list, which is why tests can pass the list to a writer and then use it again as the
    // expectation.
    std::vector<uint32_t> v;
    for (int i = 0; i < w * h; ++i) v.push_back((uint32_t(i) * salt + 0x1234567u * (i + 1)) & mask);
    return v;
}

// Builds the number from single bytes, so neither the host's byte order nor the alignment of `at`
// matters. The bytes 36 04 00 00 give 0x436 = 1078. There is no range check: `at + 3` must lie
// inside `b`.
size_t ReadLe32At(const Bytes& b, size_t at) {
    return size_t(b[at]) | size_t(b[at + 1]) << 8 | size_t(b[at + 2]) << 16 | size_t(b[at + 3]) << 24;
}

// Entry 0 is 0x010203, with a different value in red, green and blue, so a reader that swaps
// channels is caught. The mask drops the carry out of red at the end of a 256-entry palette: entry
// 255 is 0x1020300 cut to 0x020300.
std::vector<uint32_t> Palette(int n) {
    std::vector<uint32_t> p;
    for (int i = 0; i < n; ++i) p.push_back(uint32_t(0x10203 * (i + 1)) & 0xFFFFFF);
    return p;
}

// `values` runs row by row, with pixel (x, y) at y * w + x. The pointer and size checks come first
// because the loop reads pixels through them. A failed ASSERT returns from this helper only; the
// calling test carries on with its next statement.
void ExpectValues(const BaseImage& im, int w, int h, const std::vector<uint32_t>& values, uint32_t mask) {
    ASSERT_NE(im.pixels, nullptr);
    ASSERT_EQ(im.width, w);
    ASSERT_EQ(im.height, h);
    // Bits outside `mask` are ignored, since a format such as X1R5G5B5 has a bit that belongs to
    // no channel and says nothing about the colour.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(StoredPixel(im, x, y) & mask, values[size_t(y) * w + x]) << x << "," << y;
}

// One fixture and its expected format. The fields up to `masks` are copied into BmpOptions for the
// writer; the rest are compared with the loaded image.
struct BmpCase {
    const char* name;
    int bitCount;
    uint32_t compression;
    bool topDown;
    uint32_t headerSize;
    // Order is red, green, blue, alpha. An empty initialiser leaves all four zero, as in the rows
    // that do not use bit fields.
    uint32_t masks[4];
    // Expected result:
    int bytesPerPixel;
    // Paletted rows expect the 8-bit-per-channel masks with no alpha although a pixel is a
    // one-byte index.
    uint32_t redMask, greenMask, blueMask, alphaMask;
    // It also limits the values written to the file: 0x7FFF keeps the unused top bit of a 5-5-5
    // pixel clear in the fixture as well as out of the comparison.
    uint32_t valueMask;   // the bits of each value the image keeps
};

// Depths of 1, 4 and 8 bits all expect one byte per pixel, so the packed indices must come out
// unpacked. Deeper formats expect their stored width and their own masks, including the implied
// 5-5-5 masks of plain 16-bit files.
const BmpCase kBmpCases[] = {
    {"1-bit bottom-up", 1, 0, false, 40, {}, 1, 0xFF0000, 0xFF00, 0xFF, 0, 1},
    {"4-bit top-down", 4, 0, true, 40, {}, 1, 0xFF0000, 0xFF00, 0xFF, 0, 15},
    {"8-bit bottom-up", 8, 0, false, 40, {}, 1, 0xFF0000, 0xFF00, 0xFF, 0, 255},
    {"8-bit V5 header", 8, 0, false, 124, {}, 1, 0xFF0000, 0xFF00, 0xFF, 0, 255},
    {"RLE8", 8, 1, false, 40, {}, 1, 0xFF0000, 0xFF00, 0xFF, 0, 3},
    {"RLE4", 4, 2, false, 40, {}, 1, 0xFF0000, 0xFF00, 0xFF, 0, 3},
    {"24-bit bottom-up", 24, 0, false, 40, {}, 3, 0xFF0000, 0xFF00, 0xFF, 0, 0xFFFFFF},
    {"24-bit top-down", 24, 0, true, 40, {}, 3, 0xFF0000, 0xFF00, 0xFF, 0, 0xFFFFFF},
    {"32-bit alpha as stored", 32, 0, false, 40, {}, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0xFFFFFFFF},
    {"16-bit plain is X1R5G5B5", 16, 0, false, 40, {}, 2, 0x7C00, 0x3E0, 0x1F, 0, 0x7FFF},
    {"bit fields 5-6-5", 16, 3, false, 40, {0xF800, 0x7E0, 0x1F, 0}, 2, 0xF800, 0x7E0, 0x1F, 0, 0xFFFF},
    {"bit fields 5-5-5", 16, 3, true, 40, {0x7C00, 0x3E0, 0x1F, 0}, 2, 0x7C00, 0x3E0, 0x1F, 0, 0x7FFF},
    {"bit fields red on top", 32, 3, false, 40, {0xFF000000, 0xFF0000, 0xFF00, 0}, 4, 0xFF000000, 0xFF0000,
     0xFF00, 0, 0xFFFFFF00},
    {"bit fields X8R8G8B8", 32, 3, false, 40, {0xFF0000, 0xFF00, 0xFF, 0}, 4, 0xFF0000, 0xFF00, 0xFF, 0,
     0xFFFFFF},
    {"V5 bit fields with alpha", 32, 3, false, 124, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 4, 0xFF0000, 0xFF00,
     0xFF, 0xFF000000, 0xFFFFFFFF},
    {"V4 bit fields 5-6-5", 16, 3, true, 108, {0xF800, 0x7E0, 0x1F, 0}, 2, 0xF800, 0x7E0, 0x1F, 0, 0xFFFF},
};

// Runs each row of the table through writer and loader, then checks format, pixels, palette and
// pitch. SCOPED_TRACE adds the row's name to a failure message; a failed ASSERT in this body ends
// the test, so later rows are not tried.
TEST(BmpReader, EveryDepthAndLayoutDecodesToItsValues) {
    for (const BmpCase& c : kBmpCases) {
        SCOPED_TRACE(c.name);
        const int w = 7, h = 5;   // odd sizes: padded rows and half-filled bytes
        BmpOptions o;
        o.width = w;
        o.height = h;
        o.bitCount = c.bitCount;
        o.compression = c.compression;
        o.topDown = c.topDown;
        o.headerSize = c.headerSize;
        // The length is that of the destination, so BmpCase::masks must not be smaller than
        // BmpOptions::masks.
        std::memcpy(o.masks, c.masks, sizeof o.masks);
        // A full palette for the depth: 2, 16 or 256 entries. The palette check below reads the
        // same number of entries from o.palette.
        if (c.bitCount <= 8) o.palette = Palette(1 << c.bitCount);
        // RLE fixtures: long runs and literal stretches of few values.
        std::vector<uint32_t> values = Pattern(w, h, c.valueMask);
        // Columns 0 to 3 repeat the row number modulo 4 and columns 4 to 6 cycle through i % 3.
        // Row 1 (i = 7 to 13) becomes 1 1 1 1 2 0 1. Values stay within 0 to 3, which fits the
        // 4-bit pixels of RLE4 and the valueMask of both RLE rows.
        if (c.compression == 1 || c.compression == 2)
            for (int i = 0; i < w * h; ++i) values[i] = (i % w) < 4 ? uint32_t(i / w % 4) : uint32_t(i % 3);
        Bytes file = WriteBmp(o, values);
        OwnedImage im;
        ASSERT_EQ(RunLoader(&LoadBmpImage, file, im.get()), 0);
        const ColorFormat& f = im->format;
        EXPECT_EQ(f.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(f.redMask, c.redMask);
        EXPECT_EQ(f.greenMask, c.greenMask);
        EXPECT_EQ(f.blueMask, c.blueMask);
        EXPECT_EQ(f.alphaMask, c.alphaMask);
        ExpectValues(im.image, w, h, values, c.valueMask);
        // The loaded palette holds blue, green, red and a zero byte per entry, so 0x010203 must
        // arrive as 3, 2, 1, 0.
        if (c.bitCount <= 8) {
            for (int i = 0; i < (1 << c.bitCount); ++i) {
                uint32_t rgb = o.palette[i];
                EXPECT_EQ(f.palette[i][0], rgb & 255) << i;
                EXPECT_EQ(f.palette[i][1], rgb >> 8 & 255) << i;
                EXPECT_EQ(f.palette[i][2], rgb >> 16 & 255) << i;
                EXPECT_EQ(f.palette[i][3], 0) << i;
            }
        }
        if (c.bitCount == 1) {
            EXPECT_EQ(f.highestPaletteIndex, 1);
        }
        if (c.bitCount == 4 && c.compression == 0) {
            EXPECT_EQ(f.highestPaletteIndex, 15);
        }
        if (c.bitCount >= 16) {
            // Rows are rounded up to a multiple of four bytes. For the width of 7, 24-bit rows
            // take 21 bytes and become 24, 16-bit rows go from 14 to 16, and 32-bit rows stay at
            // 28.
            EXPECT_EQ(im->pitch, (w * c.bitCount / 8 + 3) & ~3);
        }
    }
}

TEST(BmpReader, RleEscapesMoveAndEndTheBitmapWithoutLeavingIt) {
    // 4 x 3 RLE8, bottom-up: row 0 (bottom) = 2 x index 5, then a delta of
    // (1 right, 1 up) and a literal run of 3 that reaches past the row end,
    // then a run of 200 in the top row, then end of bitmap.
    BmpOptions o;
    o.width = 4;
    o.height = 3;
    o.bitCount = 8;
    o.compression = 1;
    o.palette = Palette(256);
    Bytes file = WriteBmp(o, std::vector<uint32_t>(12, 0));
    // Offset 10 of a BMP file holds the position of the pixel data. Cutting there keeps the
    // headers and palette that the writer produced and replaces only its encoded rows with the
    // hand-made stream.
    size_t pixelsAt = ReadLe32At(file, 10);
    file.resize(pixelsAt);
    // After the run of two the position is (2, 0), and the delta moves it to (3, 1). Of the
    // literals 7, 8, 9 only 7 still fits in that row; the 0 after them pads the odd count to an
    // even length. The next 0, 0 ends the line, and the run of 200 then fills the four pixels of
    // the top row and must stop there. Pixels that were jumped over are expected to be 0.
    const uint8_t rle[] = {2, 5, 0, 2, 1, 1, 0, 3, 7, 8, 9, 0, 0, 0, 200, 6, 0, 1};
    file.insert(file.end(), rle, rle + sizeof rle);
    OwnedImage im;
    ASSERT_EQ(RunLoader(&LoadBmpImage, file, im.get()), 0);
    const uint32_t want[3][4] = {{6, 6, 6, 6}, {0, 0, 0, 7}, {5, 5, 0, 0}};   // top row first
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(StoredPixel(im.image, x, y), want[y][x]) << x << "," << y;
}

// The masks describe 4-4-4 pixels, and the result is expected as 3 bytes per pixel rather than the
// stored 2. 0xF0F sets red and blue fully and leaves green empty.
TEST(BmpReader, UnusualMasksAreConvertedByTheSystemToRgb) {
    BmpOptions o;
    o.width = 2;
    o.height = 1;
    o.bitCount = 16;
    o.compression = 3;
    o.masks[0] = 0xF00;
    o.masks[1] = 0xF0;
    o.masks[2] = 0xF;
    OwnedImage im;
    ASSERT_EQ(RunLoader(&LoadBmpImage, WriteBmp(o, {0x000, 0xF0F}), im.get()), 0);
    EXPECT_EQ(im->format.bytesPerPixel, 3);
    EXPECT_EQ(im->format.redMask, 0xFF0000u);
    EXPECT_EQ(StoredPixel(im.image, 0, 0), 0u);
    uint32_t magenta = StoredPixel(im.image, 1, 0);
    // Widening a 4-bit 0xF to 8 bits may give 0xF0 or 0xFF depending on how the low bits are
    // filled, so only a lower bound is checked. Zero stays zero either way, so green is compared
    // exactly.
    EXPECT_GE(magenta >> 16 & 255, 0xF0u);
    EXPECT_EQ(magenta >> 8 & 255, 0u);
    EXPECT_GE(magenta & 255, 0xF0u);
}

// Bit fields that the system cannot draw: the file is refused (and goes
// on down the chain) instead of loading as a black picture.
TEST(BmpReader, BitFieldsTheSystemCannotDrawAreRefused) {
    struct Case {
        int bitCount;
        bool topDown;
        uint32_t masks[3];
        bool loads;
    };
    // Bit fields are expected to load at 16 and 32 bits, even with unusual masks such as 4-4-4 or
    // red in the low byte. At 24 and 8 bits the same compression value must be refused, however
    // ordinary the masks look.
    const Case cases[] = {
        {24, false, {0xFF0000, 0xFF00, 0xFF}, false},
        {8, false, {0xE0, 0x1C, 0x3}, false},
        {16, true, {0xF00, 0xF0, 0xF}, true},
        {32, false, {0xFF, 0xFF00, 0xFF0000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bitCount);
        BmpOptions o;
        o.width = 3;
        o.height = 2;
        o.bitCount = c.bitCount;
        o.compression = 3;
        o.topDown = c.topDown;
        for (int i = 0; i < 3; ++i) o.masks[i] = c.masks[i];
        if (c.bitCount <= 8) o.palette = Palette(1 << c.bitCount);
        OwnedImage im;
        // Comparing success with `loads` checks both directions in one line: a row that should be
        // refused fails the test if it loads, and the other way round.
        EXPECT_EQ(RunLoader(&LoadBmpImage, WriteBmp(o, std::vector<uint32_t>(6, 0xFFFFFFFF)), im.get()) == 0,
                  c.loads);
        if (c.loads) {
            ASSERT_NE(im->pixels, nullptr);
            // The fixture has all bits set, so the last pixel must be white in any channel order.
            // A black result would mean that the conversion drew nothing.
            EXPECT_EQ(StoredPixel(im.image, 2, 1) & 0xFFFFFF, 0xFFFFFFu);
        } else {
            EXPECT_EQ(im->pixels, nullptr);
        }
    }
}

TEST(BmpReader, BrokenHeadersAndShortFilesAreRefused) {
    BmpOptions o;
    o.width = 3;
    o.height = 2;
    Bytes good = WriteBmp(o, Pattern(3, 2, 0xFFFFFF));
    OwnedImage im;
    ASSERT_EQ(RunLoader(&LoadBmpImage, good, im.get()), 0);
    // Tries each length from 0 up to one byte short of the file that has just loaded, so cuts
    // inside the headers and inside the pixel rows are both covered. A refused load must also
    // leave `pixels` null.
    for (size_t n = 0; n < good.size(); ++n) {
        OwnedImage cut;
        EXPECT_NE(RunLoader(&LoadBmpImage, Bytes(good.begin(), good.begin() + n), cut.get()), 0) << n;
        EXPECT_EQ(cut->pixels, nullptr);
    }
    // Overwrites four bytes at offset `at` of a file known to load, so the patched field is the
    // reason for the refusal. The value is copied in host byte order, which matches the file on a
    // little-endian machine.
    struct Patch {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // Height 0x80000000 has its own row because a negative height marks a top-down image and this
    // one has no positive counterpart in a 32-bit int, so negating it overflows.
    const Patch patches[] = {
        {"info header size below 40", 14, 12},
        {"info header past the data", 14, 4000},
        {"width 0", 18, 0},
        {"negative width", 18, 0xFFFFFFFF},
        {"height of the most negative int", 22, 0x80000000},
        {"size past the cap", 18, 0x10000},
        {"pixel offset past the data", 10, 0x7FFFFFFF},
        {"unknown compression", 30, 4},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.name);
        Bytes bad = good;
        std::memcpy(bad.data() + p.at, &p.value, 4);
        // This row needs both dimensions changed: 0x10000 x 0x10000 is 2^32 pixels, a count that
        // does not fit in 32 bits.
        if (std::string(p.name) == "size past the cap") std::memcpy(bad.data() + 22, &p.value, 4);
        OwnedImage b;
        EXPECT_NE(RunLoader(&LoadBmpImage, bad, b.get()), 0);
    }
}

// `depth` is the size of a colour: that of the pixels for types 2 and 10, that of the colour map
// entries for types 1 and 9. Types 9 and 10 are the run-length encoded forms.
struct TgaCase {
    const char* name;
    int type, depth;
    bool topDown, rightToLeft, footer;
    int idLength;
};

const TgaCase kTgaCases[] = {
    {"true-colour 32 top-down", 2, 32, true, false, false, 0},
    {"true-colour 24 bottom-up flips vertically", 2, 24, false, false, false, 3},
    {"true-colour 24 right-to-left flips horizontally", 2, 24, true, true, false, 0},
    {"true-colour 16", 2, 16, false, true, false, 0},
    {"RLE 32 with footer", 10, 32, true, false, true, 0},
    {"RLE 24 bottom-up", 10, 24, false, false, false, 5},
    {"colour-mapped 24", 1, 24, true, false, false, 0},
    {"colour-mapped RLE 32 with footer", 9, 32, false, false, true, 2},
    {"colour-mapped RLE 16", 9, 16, true, true, false, 0},
};

// Pixels are expected at the same (x, y) for all orientations. The flags change how the fixture is
// laid out, and the reader has to undo that.
TEST(TgaReader, EveryTypeAndOrientationDecodesToItsValues) {
    for (const TgaCase& c : kTgaCases) {
        SCOPED_TRACE(c.name);
        const int w = 9, h = 4;
        TgaOptions o;
        o.width = w;
        o.height = h;
        o.type = c.type;
        o.depth = c.depth;
        o.topDown = c.topDown;
        o.rightToLeft = c.rightToLeft;
        o.footer = c.footer;
        o.idLength = c.idLength;
        // A 16-bit pixel is compared in its low 15 bits only, in line with the alpha mask of 0
        // expected for it below.
        uint32_t mask = c.depth == 32 ? 0xFFFFFFFF : c.depth == 24 ? 0xFFFFFF : 0x7FFF;
        std::vector<uint32_t> values = Pattern(w, h, mask);
        for (int i = 0; i < w * h; i += 5) values[i] = values[0];   // runs for the RLE packets
        // Indices 9 to 15 become one run of seven equal pixels in row 1. This loop has to follow
        // the one above, which also writes 10 and 15.
        for (int i = 10; i < 16; ++i) values[i] = values[9];
        std::vector<uint32_t> expected = values;
        bool mapped = c.type == 1 || c.type == 9;
        if (mapped) {
            // The map starts at index 3, so a reader that ignores the start picks the wrong
            // colour. Pixels hold 3 to 22 for the 20 entries: a pattern value of 25 becomes index
            // 3 + 5 = 8 and must show colorMap[5].
            o.firstMapIndex = 3;
            o.colorMap = Pattern(20, 1, mask, 0x51);
            for (int i = 0; i < w * h; ++i) {
                values[i] = 3 + values[i] % 20;
                expected[i] = o.colorMap[values[i] - 3];
            }
        }
        OwnedImage im;
        ASSERT_EQ(RunLoader(&LoadTgaImage, WriteTga(o, values), im.get()), 0);
        EXPECT_EQ(im->format.bytesPerPixel, c.depth / 8);
        EXPECT_EQ(im->format.alphaMask, c.depth == 32 ? 0xFF000000u : 0u);
        // Rows are packed with no padding, unlike those of the BMP reader: 9 pixels of 24 bits
        // give 27 bytes.
        EXPECT_EQ(im->pitch, w * c.depth / 8);
        ExpectValues(im.image, w, h, expected, mask);
    }
}

TEST(TgaReader, RefusedVariantsAndBrokenData) {
    TgaOptions o;
    o.width = 4;
    o.height = 3;
    o.type = 10;
    Bytes good = WriteTga(o, Pattern(4, 3, 0xFFFFFFFF));
    OwnedImage ok;
    ASSERT_EQ(RunLoader(&LoadTgaImage, good, ok.get()), 0);
    // The replacement is a byte list because the fields differ in size: the type is one byte,
    // while the origins and the width are two bytes, low byte first. {0x01, 0x80} is 0x8001 =
    // 32769, one above the limit named in that row.
    struct Patch {
        const char* name;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const Patch patches[] = {
        {"y origin equal to the height", 10, {3, 0}},
        {"x origin", 8, {1, 0}},
        {"greyscale", 2, {3}},
        {"RLE greyscale", 2, {11}},
        {"image type 5", 2, {5}},
        {"depth 8", 16, {8}},
        {"width above 32768", 12, {0x01, 0x80}},
        {"id field past the data", 0, {255}},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.name);
        Bytes bad = good;
        std::copy(p.bytes.begin(), p.bytes.end(), bad.begin() + p.at);
        OwnedImage b;
        EXPECT_NE(RunLoader(&LoadTgaImage, bad, b.get()), 0);
    }
    // RLE data that ends before the last pixel.
    OwnedImage shortRle;
    EXPECT_NE(RunLoader(&LoadTgaImage, Bytes(good.begin(), good.end() - 2), shortRle.get()), 0);

    // Unpacked data one byte short, and a bare header claiming 8000 x 8000
    // (refused before a buffer for the pixels is made).
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        TgaOptions plain;
        plain.width = 4;
        plain.height = 3;
        plain.type = type;
        // With two map entries and index 1 in all pixels, the mapped fixture uses the last valid
        // entry.
        if (type == 1) plain.colorMap = {0xFF000000, 0xFFFFFFFF};
        std::vector<uint32_t> values(12, type == 1 ? 1 : 0xFF336699);
        Bytes whole = WriteTga(plain, values);
        OwnedImage full, cut, bare;
        EXPECT_EQ(RunLoader(&LoadTgaImage, whole, full.get()), 0);
        EXPECT_NE(RunLoader(&LoadTgaImage, Bytes(whole.begin(), whole.end() - 1), cut.get()), 0);
        // Only the 18 header bytes are kept, so a claim of 64 million pixels has no data behind
        // it.
        Bytes header(whole.begin(), whole.begin() + 18);
        header[1] = 0;    // no colour map
        header[12] = header[14] = 0x40;
        header[13] = header[15] = 0x1F;   // 8000
        EXPECT_NE(RunLoader(&LoadTgaImage, header, bare.get()), 0);
    }
}

TEST(DdsReader, Direct3D9NumbersMasksAndChannelFormats) {
    // `fourCc` carries either a four-character code or a plain Direct3D 9 format number. A
    // non-zero `channelCount` marks a format described by channels, and for those the red and
    // alpha masks are expected to be 0.
    struct Case {
        const char* name;
        uint32_t pixelFlags, fourCc, bitCount;
        uint32_t masks[4];
        int bytesPerPixel, channelCount;
        uint32_t redMask, alphaMask;
    };
    const Case cases[] = {
        {"number 21 is A8R8G8B8", 0x4, 21, 0, {}, 4, 0, 0xFF0000, 0xFF000000},
        {"number 23 is R5G6B5", 0x4, 23, 0, {}, 2, 0, 0xF800, 0},
        {"number 31 is A2B10G10R10", 0x4, 31, 0, {}, 4, 0, 0x3FF, 0xC0000000},
        {"number 113 is four half floats", 0x4, 113, 0, {}, 8, 4, 0, 0},
        {"RGB masks", 0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 4, 0, 0xFF0000, 0xFF000000},
        {"8-bit red is one channel", 0x40, 0, 8, {0xFF, 0, 0, 0}, 1, 1, 0, 0},
        {"16-bit red-green is two channels", 0x40, 0, 16, {0xFF00, 0xFF, 0, 0}, 2, 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsOptions o;
        o.width = 3;
        o.height = 2;
        o.pixelFlags = c.pixelFlags;
        o.fourCc = c.fourCc;
        o.bitCount = c.bitCount;
        std::memcpy(o.masks, c.masks, sizeof o.masks);
        Bytes data;
        // The multiplier is odd, so the byte values do not repeat within the at most 48 bytes
        // used, and a shifted or swapped copy is noticed.
        for (int i = 0; i < 3 * 2 * c.bytesPerPixel; ++i) data.push_back(uint8_t(i * 7 + 1));
        OwnedImage im;
        ASSERT_EQ(RunLoader(&LoadDdsImage, WriteDds(o, data), im.get()), 0);
        EXPECT_EQ(im->format.kind, 0);
        EXPECT_EQ(im->format.bytesPerPixel, c.bytesPerPixel);
        EXPECT_EQ(im->format.channelCount, c.channelCount);
        EXPECT_EQ(im->format.redMask, c.redMask);
        EXPECT_EQ(im->format.alphaMask, c.alphaMask);
        EXPECT_EQ(im->pitch, 3 * c.bytesPerPixel);
        ASSERT_NE(im->pixels, nullptr);
        // Comparing the whole buffer at once works only because the pitch checked above has no row
        // padding.
        EXPECT_EQ(std::memcmp(im->pixels, data.data(), data.size()), 0);
        // One byte short is refused.
        OwnedImage cut;
        Bytes shortFile = WriteDds(o, Bytes(data.begin(), data.end() - 1));
        EXPECT_NE(RunLoader(&LoadDdsImage, shortFile, cut.get()), 0);
    }
}

TEST(DdsReader, EightBitPackedChannelsShowTheirColours) {
    struct Case {
        const char* name;
        uint32_t pixelFlags, fourCc, bitCount;
        uint32_t masks[4];
        uint8_t values[4];
        uint32_t want[4];   // A8R8G8B8
    };
    // Narrow channels are scaled to 0 to 255 with the fraction dropped. 0x49 in R3G3B2 is red 2,
    // green 2, blue 1: 2 * 255 / 7 gives 72 (0x48) and 1 * 255 / 3 gives 85 (0x55). In the second
    // row 0x9B splits into alpha 2, red 1, green 2, blue 3, which become AA, 55, AA, FF.
    const Case cases[] = {
        {"number 27 is R3G3B2", 0x4, 27, 0, {}, {0xE0, 0x1C, 0x03, 0x49},
         {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF484855}},
        {"A2R2G2B2 masks", 0x41, 0, 8, {0x30, 0x0C, 0x03, 0xC0}, {0xF0, 0x4C, 0x03, 0x9B},
         {0xFFFF0000, 0x5500FF00, 0x000000FF, 0xAA55AAFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsOptions o;
        o.width = 4;
        o.height = 1;
        o.pixelFlags = c.pixelFlags;
        o.fourCc = c.fourCc;
        o.bitCount = c.bitCount;
        std::memcpy(o.masks, c.masks, sizeof o.masks);
        OwnedImage im;
        ASSERT_EQ(RunLoader(&LoadDdsImage, WriteDds(o, Bytes(c.values, c.values + 4)), im.get()), 0);
        // Loading must keep the packed bytes as they are. The channels are widened only by the
        // conversion that follows.
        EXPECT_EQ(std::memcmp(im->pixels, c.values, 4), 0);
        OwnedImage argb;
        // The target is allocated first, in the size of the source, because it is the image the
        // conversion writes to.
        ASSERT_EQ(AllocBaseImageARGB8(4, 1, argb.get()), 0);
        ASSERT_GE(CopyBaseImageConverted(im.get(), argb.get()), 0);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(StoredPixel(argb.image, x, 0), c.want[x]) << x;
    }
}

TEST(DdsReader, BlockKindsCubeMapsMipLevelsAndDx10) {
    // A 16 x 16 DXT1 cube map with three levels: 6 x (128 + 32 + 8) bytes.
    DdsOptions o;
    o.width = 16;
    o.height = 16;
    o.flags = 0x1007 | 0x20000;
    o.mipCount = 3;
    o.fourCc = FourCc("DXT1");
    o.caps = 0x1000 | 0x8 | 0x400000;
    // 0x200 marks a cube map and 0xFC00 has six bits set, one for each face, which is where the
    // expected face count of 6 comes from.
    o.caps2 = 0x200 | 0xFC00;
    Bytes data;
    for (int i = 0; i < 6 * (128 + 32 + 8); ++i) data.push_back(uint8_t(i));
    OwnedImage cube;
    ASSERT_EQ(RunLoader(&LoadDdsImage, WriteDds(o, data), cube.get()), 0);
    EXPECT_EQ(cube->format.kind, kColorKindDxt1);
    // For block formats this is the average number of bits per pixel: an 8-byte DXT1 block covers
    // 16 pixels, giving 4, and a 16-byte DXT5 block gives 8. The pitch is 0 because block data has
    // no pixel rows.
    EXPECT_EQ(cube->format.colorBitDepth, 4);
    EXPECT_EQ(cube->cubeFaceCount, 6);
    EXPECT_EQ(cube->mipLevelCount, 3);
    EXPECT_EQ(cube->pitch, 0);
    EXPECT_EQ(std::memcmp(cube->pixels, data.data(), data.size()), 0);
    OwnedImage cut;
    EXPECT_NE(RunLoader(&LoadDdsImage, WriteDds(o, Bytes(data.begin(), data.end() - 1)), cut.get()), 0);

    DdsOptions five;
    five.width = 5;
    five.height = 3;
    five.fourCc = FourCc("DXT5");
    OwnedImage dxt5;
    // Sizes round up to whole blocks: 5 x 3 pixels need 2 x 1 blocks of 16 bytes.
    ASSERT_EQ(RunLoader(&LoadDdsImage, WriteDds(five, Bytes(2 * 16, 0x55)), dxt5.get()), 0);
    EXPECT_EQ(dxt5->format.kind, kColorKindDxt5);
    EXPECT_EQ(dxt5->format.colorBitDepth, 8);

    DdsOptions bc7;
    bc7.dxgiFormat = 98;
    OwnedImage b;
    ASSERT_EQ(RunLoader(&LoadDdsImage, WriteDds(bc7, Bytes(16, 0)), b.get()), 0);
    EXPECT_EQ(b->format.kind, kColorKindBc7);
    // BC7 data is accepted by the loader but must be turned down by this decompression call, so a
    // successful load does not mean the pixels can be unpacked.
    EXPECT_EQ(DecompressBaseImage(b.get(), 1), -1);

    // Plain mip levels: a missing later level keeps the levels read.
    DdsOptions mips;
    mips.width = 4;
    mips.height = 4;
    mips.flags = 0x1007 | 0x20000;
    mips.mipCount = 3;
    mips.caps = 0x1000 | 0x8 | 0x400000;
    mips.pixelFlags = 0x4;
    mips.fourCc = 21;
    OwnedImage partial;
    // The levels need 64, 16 and 4 bytes, and only 2 bytes remain for the third. The load still
    // succeeds and reports two levels, whereas the cube map above is refused when a single byte is
    // missing.
    ASSERT_EQ(RunLoader(&LoadDdsImage, WriteDds(mips, Bytes(64 + 16 + 2, 1)), partial.get()), 0);
    EXPECT_EQ(partial->mipLevelCount, 2);
}

TEST(DdsReader, RefusesBrokenHeaders) {
    DdsOptions o;
    o.fourCc = 21;
    Bytes good = WriteDds(o, Bytes(64, 0));
    struct Patch {
        const char* name;
        size_t at;
        uint32_t value;
    };
    const Patch patches[] = {
        {"header size too small", 4, 40},
        {"header size past the data", 4, 0x7FFFFFF0},
        {"width 0", 16, 0},
        {"huge height", 12, 0x40000000},
        {"no RGB flag for an unknown number", 84, 99},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.name);
        Bytes bad = good;
        std::memcpy(bad.data() + p.at, &p.value, 4);
        OwnedImage b;
        EXPECT_NE(RunLoader(&LoadDdsImage, bad, b.get()), 0);
    }
    // Mip count beyond any real image with the mip flags set.
    DdsOptions m = o;
    // The header flags and caps announce mip levels, so that the count is meant to be used.
    // 0xFFFFFFFF is -1 when taken as a signed 32-bit int.
    m.flags |= 0x20000;
    m.caps |= 0x8 | 0x400000;
    m.mipCount = 0xFFFFFFFF;
    m.fourCc = FourCc("DXT1");
    OwnedImage b;
    EXPECT_NE(RunLoader(&LoadDdsImage, WriteDds(m, Bytes(64, 0)), b.get()), 0);
}

// Each case builds an image, fills it, writes it as a record and loads it back. The captureless
// lambdas convert to plain function pointers, so they must not capture anything.
TEST(DbimReader, RoundTripsMaskPaletteChannelAndBlockFormats) {
    struct Case {
        const char* name;
        void (*make)(BaseImage*);
    };
    const Case cases[] = {
        {"A8R8G8B8", [](BaseImage* im) { AllocBaseImageARGB8(5, 3, im); }},
        {"R5G6B5 with padded pitch",
         [](BaseImage* im) {
             // Three 2-byte pixels take 6 bytes, which is not a multiple of four. The test
             // compares the loaded pitch with that of the source instead of a fixed number.
             SetColorFormatR5G6B5(&im->format);
             AllocBaseImageWithFormat(3, 2, &im->format, im);
         }},
        {"palette",
         [](BaseImage* im) {
             AllocBaseImagePalette8(4, 4, im);
             // Changes one byte of the palette by hand, so that a reader which rebuilds a default
             // palette instead of loading the stored one fails.
             im->format.palette[7][2] = 99;
             im->format.highestPaletteIndex = 200;
         }},
        {"two 16-bit channels",
         [](BaseImage* im) {
             ColorFormat f;
             SetColorFormatFromMasks(&f, 0, 0, 0, 0, 0, 2, 16, 0);
             AllocBaseImageWithFormat(3, 3, &f, im);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedImage src;
        c.make(src.get());
        ASSERT_NE(src->pixels, nullptr);
        int bytes = ComputeBaseImageByteSize(src.get());
        // Fills the full byte size, row padding included, because the final memcmp covers the
        // padding too.
        for (int i = 0; i < bytes; ++i) static_cast<uint8_t*>(src->pixels)[i] = uint8_t(i * 13 + 5);
        OwnedImage back;
        ASSERT_EQ(RunLoader(&LoadDBIMImage, WriteDbim(src.image), back.get()), 0);
        EXPECT_EQ(back->width, src->width);
        EXPECT_EQ(back->height, src->height);
        EXPECT_EQ(back->pitch, src->pitch);
        const ColorFormat& a = src->format;
        const ColorFormat& b = back->format;
        if (a.channelCount != 0) {
            // A channel format stores no masks and no palette.
            EXPECT_EQ(std::memcmp(&b, &a, 5), 0);
            EXPECT_EQ(b.redMask, 0u);
        } else {
            // The lengths 5 and 40 count bytes from the start of ColorFormat, so these checks
            // depend on the order and size of its fields and must be adjusted if that layout
            // changes.
            EXPECT_EQ(std::memcmp(&b, &a, 40), 0);
            if (a.colorBitDepth <= 8) {
                EXPECT_EQ(std::memcmp(b.palette, a.palette, sizeof a.palette), 0);
            }
        }
        EXPECT_EQ(std::memcmp(back->pixels, src->pixels, size_t(bytes)), 0);
    }
}

TEST(DbimReader, RefusesDataThatDoesNotHoldTheImage) {
    OwnedImage src;
    AllocBaseImageARGB8(4, 4, src.get());
    std::memset(src->pixels, 0x11, 64);
    Bytes good = WriteDbim(src.image);
    OwnedImage ok;
    ASSERT_EQ(RunLoader(&LoadDBIMImage, good, ok.get()), 0);
    struct Patch {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // The 4 x 4 image has 16-byte rows and 64 bytes of data, so 63 and 65 miss the right size by
    // one on either side and a pitch of 15 is one byte less than a row.
    const Patch patches[] = {
        {"data size below the rows", 28, 63},
        {"data past the end", 28, 65},
        {"pitch below a row", 12, 15},
        {"offset past the end", 24, 0x7FFFFFFF},
        {"a cube face count of 5", 20, 5},
        {"a huge mip count", 16, 0x7FFFFFFF},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.name);
        Bytes bad = good;
        std::memcpy(bad.data() + p.at, &p.value, 4);
        OwnedImage b;
        EXPECT_NE(RunLoader(&LoadDBIMImage, bad, b.get()), 0);
        EXPECT_EQ(b->pixels, nullptr);
    }
    // A DXT1 record whose data is shorter than its blocks.
    OwnedImage block;
    // Only the description is set up here; no pixel buffer is allocated. An 8 x 8 DXT1 image has
    // four blocks of 8 bytes, so the 31 bytes requested from the writer are one short of 32.
    SetColorFormatA8R8G8B8(&block->format);
    block->format.kind = kColorKindDxt1;
    block->width = block->height = 8;
    OwnedImage b;
    EXPECT_NE(RunLoader(&LoadDBIMImage, WriteDbim(block.image, 31), b.get()), 0);
    // A 1 x 64 image with 7 levels holds 64 + 32 + ... + 1 pixels: data
    // sized by quartering the top level (341 bytes) ends inside the levels.
    OwnedImage narrow;
    // Allocated at twice the final height so that the buffer has room for the smaller levels: 128
    // pixels are 512 bytes, and the seven levels need 127 pixels, or 508 bytes. Height and level
    // count are set afterwards by hand.
    AllocBaseImageARGB8(1, 128, narrow.get());
    narrow->height = 64;
    narrow->mipLevelCount = 7;
    OwnedImage shortLevels, whole;
    EXPECT_NE(RunLoader(&LoadDBIMImage, WriteDbim(narrow.image, 341), shortLevels.get()), 0);
    ASSERT_EQ(RunLoader(&LoadDBIMImage, WriteDbim(narrow.image, 508), whole.get()), 0);
    EXPECT_EQ(whole->mipLevelCount, 7);
}

// The float flag makes every pixel reader take 2 or 4 bytes a channel: a
// stored format that claims it for 8-bit channels or for a mask layout
// would have them read past each pixel, and is refused.
TEST(DbimReader, FloatFlagOnlyOnHalfOrSingleChannels) {
    struct Case {
        const char* name;
        int channels, bits;
        bool mask;
        bool accepted;
    };
    const Case cases[] = {
        {"four 8-bit float channels", 4, 8, false, false},
        {"one 8-bit float channel", 1, 8, false, false},
        {"a mask layout with a channel count", 4, 0, true, false},
        {"four half channels", 4, 16, false, true},
        {"one single channel", 1, 32, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OwnedImage src;
        if (c.mask) {
            // Starts from a valid mask layout and adds only a channel count, giving a format that
            // claims to be both kinds at once. `bits` is not used for this row.
            AllocBaseImageARGB8(3, 2, src.get());
            src->format.channelCount = uint8_t(c.channels);
        } else {
            ColorFormat f;
            SetColorFormatFromMasks(&f, 0, 0, 0, 0, 0, c.channels, c.bits, 1);
            AllocBaseImageWithFormat(3, 2, &f, src.get());
        }
        // Set after both branches, so the mask layout claims to be float as well.
        src->format.floatFlag = 1;
        std::memset(src->pixels, 0x3C, size_t(ComputeBaseImageByteSize(src.get())));
        OwnedImage back;
        // A refused record must also leave the image without pixels, which the next line checks.
        EXPECT_EQ(RunLoader(&LoadDBIMImage, WriteDbim(src.image), back.get()) == 0, c.accepted);
        EXPECT_EQ(back->pixels != nullptr, c.accepted);
    }
}

// Both channel widths are expected to give the same 8-bit BGRA image, hence one pattern, one set
// of masks and a pitch of 3 x 4 = 12 for both.
TEST(RawBgraReader, EightAndSixteenBitChannels) {
    std::vector<uint32_t> argb = Pattern(3, 2, 0xFFFFFFFF);
    for (bool sixteen : {false, true}) {
        SCOPED_TRACE(sixteen ? "16-bit" : "8-bit");
        OwnedImage im;
        ASSERT_EQ(RunLoader(&LoadRawBGRAImage, WriteRawBgra(3, 2, argb, sixteen, 0xAB), im.get()), 0);
        EXPECT_EQ(im->pitch, 12);
        EXPECT_EQ(im->format.alphaMask, 0xFF000000u);
        EXPECT_EQ(im->format.redMask, 0xFF0000u);
        ExpectValues(im.image, 3, 2, argb, 0xFFFFFFFF);
        Bytes file = WriteRawBgra(3, 2, argb, sixteen);
        // Removes the last byte of a complete file, in both widths, to check that the reader
        // compares the data length with the size it needs.
        OwnedImage cut;
        EXPECT_NE(RunLoader(&LoadRawBGRAImage, Bytes(file.begin(), file.end() - 1), cut.get()), 0);
    }
    Bytes badTag = WriteRawBgra(1, 1, {0});
    // Changes a single header byte of an otherwise complete 1 x 1 file, so that byte alone must
    // cause the refusal.
    badTag[4] = 0x09;
    OwnedImage b;
    EXPECT_NE(RunLoader(&LoadRawBGRAImage, badTag, b.get()), 0);
}

} // namespace
