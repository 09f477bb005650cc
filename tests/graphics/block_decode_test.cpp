// Block decoding of DXT1 to DXT5 images, with expected texels worked out
// by hand from the endpoint and table rules.
#include <gtest/gtest.h>
#include "core/tracked_memory.h"
#include "graphics/block_decode.h"
#include "image_test_util.h"

using namespace DuZiz;
using namespace gfx_test;

namespace {

// Packs alpha into the top byte, then red, green and blue, the layout in which the decoded texels
// are read back. Nothing is masked, so an argument above 255 would spill into the next channel.
// Argb(200, 124, 61, 0) is 0xC87C3D00.
uint32_t Argb(int a, int r, int g, int b) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Appends one eight-byte colour block: two R5G6B5 endpoints, then two index bits per texel with
// texel 0 in the lowest bits. For DXT2 to DXT5 the caller must first push the eight alpha bytes
// that precede the colours.
void PutColorBlock(Bytes& out, uint16_t c0, uint16_t c1, uint32_t indices) {
    kivo_tools::PutU16(out, c0);
    kivo_tools::PutU16(out, c1);
    kivo_tools::PutU32(out, indices);
}

// Texel t of block row 0 uses index t % 4 (texels 0-3 of the top row).
constexpr uint32_t kIndices0123 = 0 | 1 << 2 | 2 << 4 | 3 << 6;

// Wraps hand-built blocks in an image the decoder accepts. The plain A8R8G8B8 format is filled in
// first and the block kind written over it, so the kind is what the decoder dispatches on.
struct BlockImage {
    OwnedImage im;
    // The data length is not checked against the size here: the caller supplies one block per
    // started 4 x 4 area and per cube face. A 5 x 3 DXT1 image needs two blocks, 16 bytes.
    BlockImage(int kind, int width, int height, const Bytes& data, int cube = 0) {
        SetColorFormatA8R8G8B8(&im->format);
        im->format.kind = uint8_t(kind);
        im->width = width;
        im->height = height;
        im->cubeFaceCount = cube;
        im->pixels = TrackedAlloc(data.size(), "test", __LINE__);
        std::memcpy(im->pixels, data.data(), data.size());
    }
    // Coordinates address the stored buffer, not the logical size, so tests can read padding
    // texels or later cube faces through it.
    uint32_t At(int x, int y) { return StoredPixel(im.image, x, y); }
};

// The order of the endpoints picks the table. 0xF800 > 0x001F gives four colours, index 2 being (2
// x 255 + 0) / 3 = 170 red. With c0 <= c1, index 2 is the average and index 3 has the same colour
// with alpha 0, not black.
TEST(BlockDecode, Dxt1FourAndThreeColourTables) {
    struct Case {
        const char* name;
        uint16_t c0, c1;
        uint32_t want[4];
    };
    const Case cases[] = {
        {"red over blue: four colours", 0xF800, 0x001F,
         {Argb(255, 255, 0, 0), Argb(255, 0, 0, 255), Argb(255, 170, 0, 85), Argb(255, 85, 0, 170)}},
        {"equal white: index 3 keeps white with alpha 0", 0xFFFF, 0xFFFF,
         {Argb(255, 255, 255, 255), Argb(255, 255, 255, 255), Argb(255, 255, 255, 255), Argb(0, 255, 255, 255)}},
        // 5-bit 16 widens to 131 and 6-bit 32 to 129 (no bit replication).
        {"blue over red: average, transparent average", 0x001F, 0x8000 | 0x0400,
         {Argb(255, 0, 0, 255), Argb(255, 131, 129, 0), Argb(255, 65, 64, 127), Argb(0, 65, 64, 127)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data;
        PutColorBlock(data, c.c0, c.c1, kIndices0123);
        BlockImage b(kColorKindDxt1, 4, 4, data);
        ASSERT_EQ(DecompressBaseImage(b.im.get(), 1), 0);
        // The image must come back described as a plain kind with alpha in the top byte, or later
        // code would still treat the new pixels as blocks.
        EXPECT_EQ(b.im->format.kind, 0);
        EXPECT_EQ(b.im->format.alphaMask, 0xFF000000u);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(b.At(x, 0), c.want[x]) << x;
        EXPECT_EQ(b.At(0, 1), c.want[0]);   // index 0 elsewhere
    }
}

// 5 x 3 rounds up to 8 x 4 stored texels, so two blocks sit side by side and the pitch is 8 x 4 =
// 32 bytes. Width and height keep their logical values.
TEST(BlockDecode, EdgeBlocksPitchAndSizesOfA5x3Image) {
    Bytes data;
    PutColorBlock(data, 0xF800, 0xF800, 0);
    PutColorBlock(data, 0x07E0, 0x07E0, 0);
    BlockImage b(kColorKindDxt1, 5, 3, data);
    ASSERT_EQ(DecompressBaseImage(b.im.get(), 1), 0);
    EXPECT_EQ(b.im->pitch, 32);
    EXPECT_EQ(b.im->width, 5);
    EXPECT_EQ(b.im->height, 3);
    EXPECT_EQ(b.At(3, 3), Argb(255, 255, 0, 0));   // the fourth row exists
    EXPECT_EQ(b.At(4, 0), Argb(255, 0, 255, 0));
    EXPECT_EQ(b.At(7, 3), Argb(255, 0, 255, 0));
}

TEST(BlockDecode, ExplicitAndInterpolatedAlpha) {
    // DXT3: texel t has 4-bit alpha t, which widens to 17 t.
    Bytes dxt3;
    // Byte i holds texel 2i in its low half and 2i + 1 in its high half; i = 3 gives 0x76.
    for (int i = 0; i < 8; ++i) dxt3.push_back(uint8_t((2 * i) | (2 * i + 1) << 4));
    PutColorBlock(dxt3, 0xFFFF, 0xFFFF, 0);
    BlockImage b3(kColorKindDxt3, 4, 4, dxt3);
    ASSERT_EQ(DecompressBaseImage(b3.im.get(), 1), 0);
    for (int t = 0; t < 16; ++t) EXPECT_EQ(b3.At(t % 4, t / 4), Argb(17 * t, 255, 255, 255)) << t;

    // DXT5 with a0 = 0, a1 = 255: the five-step table, texel t uses index t % 8.
    const int table5[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    // a0 = 200 > a1 = 60: the seven-step table.
    const int table7[8] = {200, 60, (6 * 200 + 60) / 7, (5 * 200 + 120) / 7, (4 * 200 + 180) / 7,
                           (3 * 200 + 240) / 7, (2 * 200 + 300) / 7, (200 + 360) / 7};
    // Pass 0 has a0 <= a1, so indices 6 and 7 are fixed at 0 and 255; pass 1 has a0 > a1. The
    // chosen endpoints divide exactly (steps of 51 and 20), so the expected values do not depend
    // on rounding.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass ? "seven steps" : "five steps");
        Bytes dxt5 = {uint8_t(pass ? 200 : 0), uint8_t(pass ? 60 : 255)};
        uint64_t bits = 0;
        // Sixteen 3-bit indices fill 48 bits, stored as six bytes from the lowest up; some indices
        // straddle two bytes.
        for (int t = 0; t < 16; ++t) bits |= uint64_t(t % 8) << (3 * t);
        for (int i = 0; i < 6; ++i) dxt5.push_back(uint8_t(bits >> (8 * i)));
        PutColorBlock(dxt5, 0xFFFF, 0xFFFF, 0);
        BlockImage b5(kColorKindDxt5, 4, 4, dxt5);
        ASSERT_EQ(DecompressBaseImage(b5.im.get(), 1), 0);
        const int* table = pass ? table7 : table5;
        for (int t = 0; t < 16; ++t) EXPECT_EQ(b5.At(t % 4, t / 4) >> 24, uint32_t(table[t % 8])) << t;
    }
}

TEST(BlockDecode, PremultipliedKindsDivideBackAndClamp) {
    // Red 5-bit 12 widens to 98, green 6-bit 12 to 48; alpha 200:
    // 98 x 255 / 200 = 124, 48 x 255 / 200 = 61. Red 31 (255) exceeds its
    // alpha: 255 x 255 / 200 clamps to 255. Alpha 0 gives black.
    struct Case {
        const char* name;
        uint16_t color;
        int alpha;
        uint32_t want;
    };
    const Case cases[] = {
        {"divided back", uint16_t(12 << 11 | 12 << 5), 200, Argb(200, 124, 61, 0)},
        {"clamped", uint16_t(31 << 11), 200, Argb(200, 255, 0, 0)},
        {"alpha 0", uint16_t(12 << 11 | 12 << 5), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Equal alpha endpoints with index 0 yield that alpha whichever table is chosen.
        Bytes dxt4 = {uint8_t(c.alpha), uint8_t(c.alpha), 0, 0, 0, 0, 0, 0};
        PutColorBlock(dxt4, c.color, c.color, 0);
        BlockImage b(kColorKindDxt4, 4, 4, dxt4);
        ASSERT_EQ(DecompressBaseImage(b.im.get(), 1), 0);
        EXPECT_EQ(b.At(2, 2), c.want);
        // DXT2 gives the same through its explicit 4-bit alpha when the
        // alpha is a multiple of 17.
    }
    Bytes dxt2(8, 0xCC);   // alpha 12 x 17 = 204
    PutColorBlock(dxt2, uint16_t(12 << 11), uint16_t(12 << 11), 0);
    BlockImage b2(kColorKindDxt2, 4, 4, dxt2);
    ASSERT_EQ(DecompressBaseImage(b2.im.get(), 1), 0);
    EXPECT_EQ(b2.At(0, 0), Argb(204, 98 * 255 / 204, 0, 0));
}

// Faces are decoded one below the other, four rows apiece, so row 4f + 3 is the last row of face
// f. Distinct colours reveal a face read from the wrong block.
TEST(BlockDecode, CubeFacesDecodeFromTheirOwnData) {
    const uint16_t faceColors[6] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF};
    Bytes data;
    for (uint16_t c : faceColors) PutColorBlock(data, c, c, 0);
    BlockImage b(kColorKindDxt1, 4, 4, data, 6);
    ASSERT_EQ(DecompressBaseImage(b.im.get(), 1), 0);
    for (int f = 0; f < 6; ++f) {
        // The colours have channels that are either zero or full, so a non-zero field means 255.
        // 0xFFE0 gives yellow.
        uint32_t want = Argb(255, faceColors[f] >> 11 ? 255 : 0, faceColors[f] >> 5 & 63 ? 255 : 0,
                             faceColors[f] & 31 ? 255 : 0);
        EXPECT_EQ(b.At(3, 4 * f + 3), want) << f;
    }
}

TEST(BlockDecode, PlainKindsPassAndOtherKindsAreRefused) {
    OwnedImage plain;
    AllocBaseImageARGB8(2, 2, plain.get());
    void* before = plain->pixels;
    EXPECT_EQ(DecompressBaseImage(plain.get(), 1), 0);
    EXPECT_EQ(plain->pixels, before);

    BlockImage bc7(kColorKindBc7, 4, 4, Bytes(16, 0));
    void* kept = bc7.im->pixels;
    // A refusal must leave the image as it was: same buffer, same kind.
    EXPECT_EQ(DecompressBaseImage(bc7.im.get(), 1), -1);
    EXPECT_EQ(bc7.im->pixels, kept);
    EXPECT_EQ(bc7.im->format.kind, kColorKindBc7);

    // Release flag 0: the compressed buffer stays with its owner.
    Bytes data;
    PutColorBlock(data, 0, 0, 0);
    BlockImage copy(kColorKindDxt1, 4, 4, data);
    // Saved before decoding, because the call replaces the image's pixel pointer and this test has
    // to free the old buffer itself.
    void* compressed = copy.im->pixels;
    ASSERT_EQ(DecompressBaseImage(copy.im.get(), 0), 0);
    EXPECT_NE(copy.im->pixels, compressed);
    TrackedFree(compressed);
}

} // namespace
