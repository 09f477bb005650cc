// The conversion blit: every fast-path pair, the key-colour pairs, the
// special cases, the general path (exact widening, alpha sources, rounding,
// float and 16-bit channels) and exhaustive runs over all 16-bit values.
// Expected values are worked out by hand from the layouts.
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include "format_fixtures.h"
#include "graphics/convert_blit.h"

using namespace DuZiz;
using namespace gfx_test;

namespace {

// Palette used by the palette rows: entry 3 is (R F0, G 80, B 10) with a
// fourth byte of 0x40, entry 4 the same colour with a fourth byte of 0.
ColorFormat TestPalette(bool alpha) {
    ColorFormat f = Palette(alpha);
    // Both entries share one colour and differ in the fourth byte, so the key tests can tell
    // whether that byte takes part in the comparison.
    SetEntry(&f, 3, 0xF0, 0x80, 0x10, 0x40);
    SetEntry(&f, 4, 0xF0, 0x80, 0x10, 0x00);
    return f;
}

// One source pixel and the pixel it must become, both as plain numbers; 3-byte formats use the low
// 24 bits. Formats are held as functions, so a fresh one is built when a case runs.
struct PairCase {
    const char* name;
    ColorFormat (*src)();
    int srcBytes;
    ColorFormat (*dst)();
    int dstBytes;
    uint32_t in, want;
};

// The table columns take functions without arguments, so these two bind the alpha choice of
// TestPalette.
ColorFormat Pal() { return TestPalette(false); }
ColorFormat PalAlpha() { return TestPalette(true); }

// Source values: A8R8G8B8 0x80FF4010; A1R5G5B5 0xFE01 (r 31, g 16, b 1);
// R5G6B5 0xFC01 (r 31, g 32, b 1); R5G5B5X1 0xFC02 (r 31, g 16, b 1);
// X1R5G5B5 0x7E01; X8R8G8B8 0x77FF4010; X8B8G8R8 0x771040FF; R8G8B8 and
// B8G8R8 both red FF, green 40, blue 10.
const PairCase kFastPairs[] = {
    {"one channel copied", One8, 1, One8, 1, 0x5A, 0x5A},
    {"one channel into two", One8, 1, Two8, 2, 0x5A, 0x5A5A},
    {"one channel into X8R8G8B8", One8, 1, X8R8G8B8, 4, 0x5A, 0x5A5A5A5A},
    {"one channel into A8B8G8R8", One8, 1, A8B8G8R8, 4, 0x5A, 0x5A5A5A5A},
    {"two channels copied", Two8, 2, Two8, 2, 0x3412, 0x3412},
    {"two channels into X8R8G8B8", Two8, 2, X8R8G8B8, 4, 0x3412, 0x34123412},
    {"palette into R5G6B5", Pal, 1, R5G6B5, 2, 3, 0xF402},
    {"palette into X1R5G5B5", Pal, 1, X1R5G5B5, 2, 3, 0x7A02},
    {"palette into X8R8G8B8", Pal, 1, X8R8G8B8, 4, 3, 0xFFF08010},
    {"palette into A8R8G8B8", Pal, 1, A8R8G8B8, 4, 3, 0xFFF08010},
    {"alpha palette into A8R8G8B8", PalAlpha, 1, A8R8G8B8, 4, 3, 0x40F08010},
    {"palette into A8B8G8R8", Pal, 1, A8B8G8R8, 4, 3, 0xFF1080F0},
    {"alpha palette into A8B8G8R8", PalAlpha, 1, A8B8G8R8, 4, 3, 0x401080F0},
    {"A8R8G8B8 into A8B8G8R8", A8R8G8B8, 4, A8B8G8R8, 4, 0x80FF4010, 0x801040FF},
    {"A8R8G8B8 into X8R8G8B8 keeps the alpha byte", A8R8G8B8, 4, X8R8G8B8, 4, 0x80FF4010, 0x80FF4010},
    {"A1R5G5B5 into A8B8G8R8", A1R5G5B5, 2, A8B8G8R8, 4, 0xFE01, 0xFF0880F8},
    {"A1R5G5B5 without alpha bit", A1R5G5B5, 2, A8B8G8R8, 4, 0x7E01, 0x000880F8},
    {"R5G6B5 into R8G8B8", R5G6B5, 2, R8G8B8, 3, 0xFC01, 0xF88008},
    {"R5G6B5 into X8R8G8B8", R5G6B5, 2, X8R8G8B8, 4, 0xFC01, 0x00F88008},
    {"R5G6B5 white by shifting", R5G6B5, 2, X8R8G8B8, 4, 0xFFFF, 0x00F8FCF8},
    {"R5G6B5 into A8B8G8R8", R5G6B5, 2, A8B8G8R8, 4, 0xFC01, 0xFF0880F8},
    {"R5G6B5 into X1R5G5B5", R5G6B5, 2, X1R5G5B5, 2, 0xFC01, 0x7E01},
    {"R5G6B5 into A1R5G5B5", R5G6B5, 2, A1R5G5B5, 2, 0xFC01, 0xFE01},
    {"R5G5B5X1 into R5G6B5", R5G5B5X1, 2, R5G6B5, 2, 0xFC02, 0xFC01},
    {"R5G5B5X1 into X1R5G5B5", R5G5B5X1, 2, X1R5G5B5, 2, 0xFC02, 0xFE01},
    {"R5G5B5X1 into A1R5G5B5", R5G5B5X1, 2, A1R5G5B5, 2, 0xFC02, 0xFE01},
    {"R5G5B5X1 into A4R4G4B4", R5G5B5X1, 2, A4R4G4B4, 2, 0xFC02, 0xFF80},
    {"R5G5B5X1 into A8R8G8B8", R5G5B5X1, 2, A8R8G8B8, 4, 0xFC02, 0xFFF88008},
    {"R5G5B5X1 into A8B8G8R8", R5G5B5X1, 2, A8B8G8R8, 4, 0xFC02, 0xFF0880F8},
    {"X1R5G5B5 into R5G6B5", X1R5G5B5, 2, R5G6B5, 2, 0x7E01, 0xFC01},
    {"odd green repeats its low bit", X1R5G5B5, 2, R5G6B5, 2, 0x7E21, 0xFC61},
    {"X1R5G5B5 into A1R5G5B5", X1R5G5B5, 2, A1R5G5B5, 2, 0x7E01, 0xFE01},
    {"X1R5G5B5 into A4R4G4B4", X1R5G5B5, 2, A4R4G4B4, 2, 0x7E01, 0xFF80},
    {"X1R5G5B5 into A8R8G8B8", X1R5G5B5, 2, A8R8G8B8, 4, 0x7E01, 0xFFF88008},
    {"X1R5G5B5 into A8B8G8R8", X1R5G5B5, 2, A8B8G8R8, 4, 0x7E01, 0xFF0880F8},
    {"X8R8G8B8 into R5G6B5", X8R8G8B8, 4, R5G6B5, 2, 0x77FF4010, 0xFA02},
    {"X8R8G8B8 into X1R5G5B5", X8R8G8B8, 4, X1R5G5B5, 2, 0x77FF4010, 0x7D02},
    {"X8R8G8B8 into A8B8G8R8", X8R8G8B8, 4, A8B8G8R8, 4, 0x77FF4010, 0xFF1040FF},
    {"X8B8G8R8 into X8R8G8B8", X8B8G8R8, 4, X8R8G8B8, 4, 0x771040FF, 0xFFFF4010},
    {"X8B8G8R8 into A8R8G8B8", X8B8G8R8, 4, A8R8G8B8, 4, 0x771040FF, 0xFFFF4010},
    {"X8B8G8R8 into R5G6B5", X8B8G8R8, 4, R5G6B5, 2, 0x771040FF, 0xFA02},
    {"X8B8G8R8 into X1R5G5B5", X8B8G8R8, 4, X1R5G5B5, 2, 0x771040FF, 0x7D02},
    {"R8G8B8 into R5G6B5", R8G8B8, 3, R5G6B5, 2, 0xFF4010, 0xFA02},
    {"R8G8B8 into X1R5G5B5", R8G8B8, 3, X1R5G5B5, 2, 0xFF4010, 0x7D02},
    {"R8G8B8 into X8R8G8B8", R8G8B8, 3, X8R8G8B8, 4, 0xFF4010, 0xFFFF4010},
    {"R8G8B8 into A8R8G8B8", R8G8B8, 3, A8R8G8B8, 4, 0xFF4010, 0xFFFF4010},
    {"R8G8B8 into X8B8G8R8", R8G8B8, 3, X8B8G8R8, 4, 0xFF4010, 0xFF1040FF},
    {"B8G8R8 into R5G6B5", B8G8R8, 3, R5G6B5, 2, 0x1040FF, 0xFA02},
    {"B8G8R8 into X1R5G5B5 sets the top bit", B8G8R8, 3, X1R5G5B5, 2, 0x1040FF, 0xFD02},
    {"B8G8R8 into A1R5G5B5", B8G8R8, 3, A1R5G5B5, 2, 0x1040FF, 0xFD02},
    {"B8G8R8 into X8R8G8B8", B8G8R8, 3, X8R8G8B8, 4, 0x1040FF, 0xFFFF4010},
    {"B8G8R8 into A8B8G8R8", B8G8R8, 3, A8B8G8R8, 4, 0x1040FF, 0xFF1040FF},
};

// These pairs widen by plain shifts: 0xFC01 has r 31, g 32, b 1 and becomes F8, 80, 08. Unused
// bits differ from pair to pair: X1R5G5B5 gets its top bit set from B8G8R8 (0xFD02) but not from
// R8G8B8 (0x7D02), so a shared helper must keep that difference.
TEST(ConvertBlit, FastPathPairs) {
    for (const PairCase& c : kFastPairs) {
        SCOPED_TRACE(c.name);
        // Three equal pixels in a row also show a loop that handles its first or last pixel
        // differently.
        auto out = ConvertRow(c.dst(), c.dstBytes, c.src(), c.srcBytes, {c.in, c.in, c.in});
        for (uint32_t v : out) EXPECT_EQ(v, c.want) << std::hex << v;
    }
}

// Like PairCase, with a key added. The key is written as 0x00RRGGBB whatever the source layout, so
// a B8G8R8 pixel 0x1040FF matches key 0xFF4010.
struct KeyCase {
    const char* name;
    ColorFormat (*src)();
    int srcBytes;
    ColorFormat (*dst)();
    int dstBytes;
    uint32_t key;
    uint32_t in, want;
};

// Key 0x00FF4010 matches red FF, green 40, blue 10; the palette's entry 4
// matches 0x00F08010 whole, entry 3 differs only in its fourth byte.
const KeyCase kKeyPairs[] = {
    {"matching entry", Pal, 1, A1R5G5B5, 2, 0x00F08010, 4, 0x7A02},
    {"fourth byte differs", Pal, 1, A1R5G5B5, 2, 0x00F08010, 3, 0xFA02},
    {"matching entry", Pal, 1, A8R8G8B8, 4, 0x00F08010, 4, 0x00F08010},
    {"other entry", Pal, 1, A8R8G8B8, 4, 0x00F08010, 3, 0xFFF08010},
    {"matching entry", Pal, 1, A8B8G8R8, 4, 0x00F08010, 4, 0x001080F0},
    {"match", R8G8B8, 3, A1R5G5B5, 2, 0xFF4010, 0xFF4010, 0x7D02},
    {"same 5-bit colour is no match", R8G8B8, 3, A1R5G5B5, 2, 0xFF4010, 0xFF4011, 0xFD02},
    {"key with a top byte never matches", R8G8B8, 3, A1R5G5B5, 2, 0x01FF4010, 0xFF4010, 0xFD02},
    {"match", R8G8B8, 3, A8R8G8B8, 4, 0xFF4010, 0xFF4010, 0x00FF4010},
    {"other", R8G8B8, 3, A8R8G8B8, 4, 0xFF4010, 0xFF4011, 0xFFFF4011},
    {"match", R8G8B8, 3, A8B8G8R8, 4, 0xFF4010, 0xFF4010, 0x001040FF},
    {"match", B8G8R8, 3, A1R5G5B5, 2, 0xFF4010, 0x1040FF, 0x7D02},
    {"match", B8G8R8, 3, A8R8G8B8, 4, 0xFF4010, 0x1040FF, 0x00FF4010},
    {"match", B8G8R8, 3, A8B8G8R8, 4, 0xFF4010, 0x1040FF, 0x001040FF},
    {"other", B8G8R8, 3, A8B8G8R8, 4, 0xFF4010, 0x1040FE, 0xFF1040FE},
    {"match", R5G6B5, 2, R5G5B5A1, 2, 0xFF4010, 0xFA02, 0xFA04},
    {"green compared truncated", R5G6B5, 2, R5G5B5A1, 2, 0xFF4010, 0xFA22, 0xFA04},
    {"other", R5G6B5, 2, R5G5B5A1, 2, 0xFF4010, 0xFA03, 0xFA07},
    {"match", R5G6B5, 2, A1R5G5B5, 2, 0xFF4010, 0xFA02, 0x7D02},
    {"other", R5G6B5, 2, A1R5G5B5, 2, 0xFF4010, 0xFA03, 0xFD03},
    {"match", R5G6B5, 2, A8R8G8B8, 4, 0xFF4010, 0xFA02, 0x00F84010},
    {"green compared whole", R5G6B5, 2, A8R8G8B8, 4, 0xFF4010, 0xFA22, 0xFFF84410},
    {"into A8B8G8R8", R5G6B5, 2, A8B8G8R8, 4, 0xFF4010, 0xFA02, 0x001040F8},
    {"match", X1R5G5B5, 2, R5G5B5A1, 2, 0xFF4010, 0x7D02, 0xFA04},
    {"top bit dropped", X1R5G5B5, 2, R5G5B5A1, 2, 0xFF4010, 0xFD02, 0xFA04},
    {"other", X1R5G5B5, 2, R5G5B5A1, 2, 0xFF4010, 0x7D03, 0xFA07},
    {"white key", X1R5G5B5, 2, A8R8G8B8, 4, 0xF8F8F8, 0x7FFF, 0x00F8F8F8},
    {"top bit ignored", X1R5G5B5, 2, A8R8G8B8, 4, 0xF8F8F8, 0xFFFF, 0x00F8F8F8},
    {"other", X1R5G5B5, 2, A8R8G8B8, 4, 0xF8F8F8, 0x7FFE, 0xFFF8F8F0},
    {"into A8B8G8R8", X1R5G5B5, 2, A8B8G8R8, 4, 0xF8F8F8, 0x7FFE, 0xFFF0F8F8},
    {"match", X8R8G8B8, 4, A8B8G8R8, 4, 0xFF4010, 0x77FF4010, 0x001040FF},
    {"other", X8R8G8B8, 4, A8B8G8R8, 4, 0xFF4010, 0x77FF4011, 0xFF1140FF},
    {"X1R5G5B5 onto A1R5G5B5 (same colour layout) match", X1R5G5B5, 2, A1R5G5B5, 2, 0, 0x0000, 0x0000},
    {"X1R5G5B5 onto A1R5G5B5 (same colour layout) other", X1R5G5B5, 2, A1R5G5B5, 2, 0, 0x0001, 0x8001},
};

// A match still converts the colour and clears just the alpha: 0xFF4010 becomes 0x7D02 instead of
// 0xFD02 in A1R5G5B5. The precision of the comparison depends on the pair. R5G6B5 0xFA22 has green
// 17 against the key's 16: cut to five bits both are 8 and match, but into A8R8G8B8 the six bits
// are compared and it stays opaque.
TEST(ConvertBlit, KeyColourPairs) {
    for (const KeyCase& c : kKeyPairs) {
        SCOPED_TRACE(c.name);
        BlitFlags flags;
        flags.key = 1;
        flags.keyColor = c.key;
        auto out = ConvertRow(c.dst(), c.dstBytes, c.src(), c.srcBytes, {c.in, c.in}, flags);
        for (uint32_t v : out) EXPECT_EQ(v, c.want) << std::hex << v;
    }
}

// The first pixel carries exactly the key's colour, so its kept alpha of 0x80 shows that the key
// was not applied.
TEST(ConvertBlit, KeyIgnoredWhenTheSourceHasAlphaOrTheDestinationHasNone) {
    BlitFlags flags;
    flags.key = 1;
    flags.keyColor = 0xFF4010;
    // A source with alpha: converted as without a key, alpha kept.
    EXPECT_EQ(ConvertRow(A8B8G8R8(), 4, A8R8G8B8(), 4, {0x80FF4010}, flags)[0], 0x801040FFu);
    // No destination alpha: a plain conversion.
    EXPECT_EQ(ConvertRow(R5G6B5(), 2, R8G8B8(), 3, {0xFF4010}, flags)[0], 0xFA02u);
}

// General-path values worked out with exact widening
// floor(v * (2^(w+k) - 1) / (2^w - 1)).
const PairCase kGeneralPairs[] = {
    {"R5G6B5 white into A8R8G8B8", R5G6B5, 2, A8R8G8B8, 4, 0xFFFF, 0xFFFFFFFF},
    {"R5G6B5 mid grey into A8R8G8B8", R5G6B5, 2, A8R8G8B8, 4, 0x8410, 0xFF838183},
    {"A8R8G8B8 into X1R5G5B5 sets the no-use bit", A8R8G8B8, 4, X1R5G5B5, 2, 0x80FF4010, 0xFD02},
    {"A8R8G8B8 into A1R5G5B5 alpha 128", A8R8G8B8, 4, A1R5G5B5, 2, 0x80FF4010, 0xFD02},
    {"A8R8G8B8 into A1R5G5B5 alpha 127", A8R8G8B8, 4, A1R5G5B5, 2, 0x7FFF4010, 0x7D02},
    {"X8R8G8B8 into A8R8G8B8 gets full alpha", X8R8G8B8, 4, A8R8G8B8, 4, 0x77FF4010, 0xFFFF4010},
    {"A4R4G4B4 into A8R8G8B8", A4R4G4B4, 2, A8R8G8B8, 4, 0x8F31, 0x88FF3311},
    {"X1R5G5B5 into R8G8B8 widens exactly", X1R5G5B5, 2, R8G8B8, 3, 0x4210, 0x838383},
    {"A8R8G8B8 into R8G8B8", A8R8G8B8, 4, R8G8B8, 3, 0x80FF4010, 0xFF4010},
    {"A8B8G8R8 into A8R8G8B8", A8B8G8R8, 4, A8R8G8B8, 4, 0x801040FF, 0x80FF4010},
    {"four 8-bit channels read as black with full alpha", [] { return Channels(4, 8, 0); }, 4, A8R8G8B8, 4,
     0x11223344, 0xFF000000},
};

// Unlike most widening fast pairs, full intensity stays full here: R5G6B5 white becomes FFFFFF,
// not F8FCF8. Mid grey 0x8410 has r 16 and g 32, giving 16 x 255 / 31 = 131 (0x83) and 32 x 255 /
// 63 = 129 (0x81). Narrowing alpha to one bit keeps its top bit, so 128 is opaque and 127 clear.
TEST(ConvertBlit, GeneralPathPairs) {
    for (const PairCase& c : kGeneralPairs) {
        SCOPED_TRACE(c.name);
        auto out = ConvertRow(c.dst(), c.dstBytes, c.src(), c.srcBytes, {c.in, c.in, c.in});
        for (uint32_t v : out) EXPECT_EQ(v, c.want) << std::hex << v;
    }
}

// No entry equals the key exactly, so the nearest colour stands in for it. Entries 1 and 2 are
// both (F0, 0, 0) and both must lose their alpha, not just the first one found.
TEST(ConvertBlit, PaletteKeyOnGeneralPathMakesEveryEntryOfTheNearestColourClear) {
    ColorFormat pal = Palette();
    // White fills the whole palette first so that unused entries are far from red; the four
    // entries under test are then written over it, so this loop has to come before them.
    for (int i = 0; i < 256; ++i) SetEntry(&pal, i, 255, 255, 255, 0);
    SetEntry(&pal, 0, 0, 0, 0, 0);
    SetEntry(&pal, 1, 0xF0, 0, 0, 0);   // nearest to pure red
    SetEntry(&pal, 2, 0xF0, 0, 0, 0);   // same colour
    SetEntry(&pal, 3, 0, 0, 0xFF, 0);
    BlitFlags flags;
    flags.key = 1;
    flags.keyColor = 0xFF0000;
    auto out = ConvertRow(A4R4G4B4(), 2, pal, 1, {0, 1, 2, 3}, flags);
    EXPECT_EQ(out, (std::vector<uint32_t>{0xF000, 0x0F00, 0x0F00, 0xF00F}));
}

// Alpha can come from a second image or from the source's own red channel; both ways are checked
// on X8R8G8B8 pixels, which have no alpha of their own.
TEST(ConvertBlit, AlphaImageAndChannelFlags) {
    // The alpha image's red channel gives alpha to a source without alpha.
    std::vector<uint8_t> src(8), alpha(8), dst(8);
    // The top byte is 0 in both source pixels, so an alpha of 0xAA or 0x55 in the result can have
    // come from nowhere but the alpha image.
    Put(src, 0, 4, 0x00FF4010);
    Put(src, 4, 4, 0x00FF4010);
    Put(alpha, 0, 4, 0x00AA0000);
    Put(alpha, 4, 4, 0x00550000);
    // The rectangle is left, top, right, bottom, with right and bottom excluded: two pixels of one
    // row.
    const int rect[4] = {0, 0, 2, 1};
    ColorFormat argb = A8R8G8B8(), xrgb = X8R8G8B8(), a1 = A1R5G5B5();
    ASSERT_EQ(ConvertImageFormatBlit(dst.data(), 8, &argb, src.data(), 8, &xrgb, alpha.data(), 8, &xrgb, rect, 0, 0,
                                     0, 0, 0, 0, 0, 0),
              0);
    EXPECT_EQ(Get(dst, 0, 4), 0xAAFF4010u);
    EXPECT_EQ(Get(dst, 4, 4), 0x55FF4010u);
    // Narrowed to one alpha bit: 0xAA keeps its top bit, 0x55 does not.
    ASSERT_EQ(ConvertImageFormatBlit(dst.data(), 8, &a1, src.data(), 8, &xrgb, alpha.data(), 8, &xrgb, rect, 0, 0, 0,
                                     0, 0, 0, 0, 0),
              0);
    // The destination now has two bytes per pixel, so the second pixel is at offset 2, not 4.
    EXPECT_EQ(Get(dst, 0, 2), 0xFD02u);
    EXPECT_EQ(Get(dst, 2, 2), 0x7D02u);

    BlitFlags redAsAlpha;
    // Red 0x33 is copied into alpha while the colours stay as they are.
    redAsAlpha.redAsAlpha = 1;
    EXPECT_EQ(ConvertRow(argb, 4, xrgb, 4, {0x00334010}, redAsAlpha)[0], 0x33334010u);
    // redAsAlpha is still set here. Adding alphaOnly zeroes the colour channels and leaves the
    // 0x33 alpha.
    redAsAlpha.alphaOnly = 1;
    EXPECT_EQ(ConvertRow(argb, 4, xrgb, 4, {0x00334010}, redAsAlpha)[0], 0x33000000u);
    // A single-channel destination (all four masks alike) receives red.
    ColorFormat single = Masks(8, 0xFF, 0xFF, 0xFF, 0xFF);
    EXPECT_EQ(ConvertRow(single, 1, xrgb, 4, {0x00334010}, redAsAlpha)[0], 0x33u);
}

// Plain truncation would turn red 3 into 0 in every pixel. Both modes spread the lost remainder
// over the row instead, so equal input pixels give different outputs.
TEST(ConvertBlit, RoundingModes) {
    // Red 3 of 8 bits into 5 drops the three bits 011.
    BlitFlags dither;
    // Mode 1 compares the dropped remainder with a threshold that depends on the pixel's position.
    // Remainder 3 exceeds 0 and 1 but not 4 and 5, so the first and third pixels go up one step,
    // to 1 << 11 = 0x0800.
    dither.rounding = 1;
    auto out = ConvertRow(R5G6B5(), 2, X8R8G8B8(), 4, {0x030000, 0x030000, 0x030000, 0x030000}, dither);
    // Thresholds (entry << 3) >> 4 for row 0: 0, 4, 1, 5.
    EXPECT_EQ(out, (std::vector<uint32_t>{0x0800, 0x0000, 0x0800, 0x0000}));
    // A carry past the top of a channel saturates.
    EXPECT_EQ(ConvertRow(R5G6B5(), 2, X8R8G8B8(), 4, {0xFF0000}, dither)[0], 0xF800u);
    BlitFlags carried;
    // Mode 2 adds the remainder to the one left by the pixel before it. Three bits are dropped, so
    // a sum of 8 or more adds one step and keeps the rest.
    carried.rounding = 2;
    out = ConvertRow(R5G6B5(), 2, X8R8G8B8(), 4, {0x030000, 0x030000, 0x030000, 0x030000}, carried);
    // Remainders 3, 6, 9 (carry, 1 kept), 4.
    EXPECT_EQ(out, (std::vector<uint32_t>{0x0000, 0x0000, 0x0800, 0x0000}));
}

// The parts share the src and dst buffers and several rely on what an earlier part left in src, so
// their order matters. Sixteen bytes hold one pixel of the largest format, four 32-bit channels.
TEST(ConvertBlit, FloatAndSixteenBitChannels) {
    ColorFormat f32 = Channels(4, 32, 1), f16 = Channels(4, 16, 1), i16 = Channels(4, 16, 0);
    ColorFormat argb = A8R8G8B8();
    // Values outside 0 to 1 are clamped: 1.5 becomes 0xFF and -0.2 becomes 0. 0.5 x 255 = 127.5 is
    // cut to 127 (0x7F). Channels run red, green, blue, alpha, hence 0xFFFF007F.
    const float in[4] = {1.5f, -0.2f, 0.5f, 1.0f};
    uint8_t src[16], dst[16];
    std::memcpy(src, in, 16);
    const int rect[4] = {0, 0, 1, 1};
    ASSERT_EQ(ConvertImageFormatBlit(dst, 16, &argb, src, 16, &f32, nullptr, 0, nullptr, rect, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    uint32_t v;
    std::memcpy(&v, dst, 4);
    EXPECT_EQ(v, 0xFFFF007Fu);

    // Half floats: 0.5 is 0x3800, 1.0 is 0x3C00; channels beyond the
    // count read as 1.0.
    ColorFormat h2 = Channels(2, 16, 1);
    // Two channels supply red and green; blue and alpha are filled with 1.0, which gives
    // 0xFF7FFFFF.
    const uint16_t halves[2] = {0x3800, 0x3C00};
    std::memcpy(src, halves, 4);
    ASSERT_EQ(ConvertImageFormatBlit(dst, 16, &argb, src, 16, &h2, nullptr, 0, nullptr, rect, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    std::memcpy(&v, dst, 4);
    EXPECT_EQ(v, 0xFF7FFFFFu);

    // Mask layout into floats: channel / maximum; an absent alpha is 1.0.
    uint32_t px = 0x77FF4010;
    std::memcpy(src, &px, 4);
    ColorFormat xrgb = X8R8G8B8();
    ASSERT_EQ(ConvertImageFormatBlit(dst, 16, &f32, src, 16, &xrgb, nullptr, 0, nullptr, rect, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    float got[4];
    std::memcpy(got, dst, 16);
    EXPECT_FLOAT_EQ(got[0], 1.0f);
    EXPECT_FLOAT_EQ(got[1], 64.0f / 255.0f);
    EXPECT_FLOAT_EQ(got[2], 16.0f / 255.0f);
    EXPECT_FLOAT_EQ(got[3], 1.0f);

    // Into half floats through the truncating converter: 1.0 -> 0x3C00.
    ASSERT_EQ(ConvertImageFormatBlit(dst, 16, &f16, src, 16, &xrgb, nullptr, 0, nullptr, rect, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    // src still holds the X8R8G8B8 pixel from the step before, so red and the filled-in alpha are
    // both 1.0.
    uint16_t hs[4];
    std::memcpy(hs, dst, 8);
    EXPECT_EQ(hs[0], 0x3C00);
    EXPECT_EQ(hs[3], 0x3C00);

    // Into 16-bit integers: v * 65535 / 255; back to 8 bits by >> 8.
    px = 0x80FF4010;
    std::memcpy(src, &px, 4);
    ASSERT_EQ(ConvertImageFormatBlit(dst, 16, &i16, src, 16, &argb, nullptr, 0, nullptr, rect, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    uint16_t ints[4];
    std::memcpy(ints, dst, 8);
    // 65535 / 255 is exactly 257, so widening repeats the byte: 0x40 gives 64 x 257 = 16448, or
    // 0x4040. That is why taking the high byte on the way back restores the original pixel without
    // loss.
    EXPECT_EQ(ints[0], 65535);
    EXPECT_EQ(ints[1], 16448);
    EXPECT_EQ(ints[2], 4112);
    EXPECT_EQ(ints[3], 32896);
    // Feeds the 16-bit result back in as the source for the round trip.
    std::memcpy(src, ints, 8);
    ASSERT_EQ(ConvertImageFormatBlit(dst, 16, &argb, src, 16, &i16, nullptr, 0, nullptr, rect, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    std::memcpy(&v, dst, 4);
    EXPECT_EQ(v, 0x80FF4010u);

    // Identical float layouts are copied bit for bit.
    std::memcpy(src, in, 16);
    ASSERT_EQ(ConvertImageFormatBlit(dst, 16, &f32, src, 16, &f32, nullptr, 0, nullptr, rect, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(std::memcmp(dst, src, 16), 0);
}

TEST(ConvertBlit, SpecialCases) {
    // One channel into two, 11 pixels: every pixel, both channels.
    std::vector<uint32_t> ramp;
    // Eleven distinct values from 1 to 201 make an odd length, so a loop working on groups of
    // pixels must also handle the remainder. Multiplying by 0x101 puts the byte in both channels.
    for (uint32_t i = 0; i < 11; ++i) ramp.push_back(i * 20 + 1);
    auto out = ConvertRow(Two8(), 2, One8(), 1, ramp);
    for (size_t i = 0; i < ramp.size(); ++i) EXPECT_EQ(out[i], ramp[i] * 0x101) << i;

    // Same layout, width 2 of 24 bits: all six bytes.
    EXPECT_EQ(ConvertRow(R8G8B8(), 3, R8G8B8(), 3, {0x123456, 0xABCDEF}),
              (std::vector<uint32_t>{0x123456, 0xABCDEF}));

    // 8-bit into 8-bit returns the largest byte.
    int result = 0;
    // The return value is a maximum over the copied indices, so the largest one is placed in the
    // middle, where taking the first or last byte would give the wrong answer.
    ColorFormat pal = Palette();
    out = ConvertRow(pal, 1, pal, 1, {5, 37, 0, 12}, {}, &result);
    EXPECT_EQ(result, 37);
    EXPECT_EQ(out, (std::vector<uint32_t>{5, 37, 0, 12}));

    // 4-bit destination: pairs into one byte, first in the low nibble; an
    // odd last pixel stored whole.
    ColorFormat nibble = pal;
    // Lowering the depth of a copied palette format makes a 4-bit destination. Sources 1, 2, 3
    // pack as 1 | 2 << 4 = 0x21, then 0x03.
    nibble.colorBitDepth = 4;
    // The 0xEE fill shows how far the call writes: the third byte must keep it.
    std::vector<uint8_t> src = {0x1, 0x2, 0x3}, dst(4, 0xEE);
    int rect[4] = {0, 0, 3, 1};
    EXPECT_EQ(ConvertImageFormatBlit(dst.data(), 4, &nibble, src.data(), 3, &pal, nullptr, 0, nullptr, rect, 0, 0, 0,
                                     0, 0, 0, 0, 0),
              0);
    EXPECT_EQ(dst[0], 0x21);
    EXPECT_EQ(dst[1], 0x03);
    EXPECT_EQ(dst[2], 0xEE);
    // The last two arguments are the destination position. An x of 1 would start in the middle of
    // a packed byte, and the call refuses it.
    EXPECT_EQ(ConvertImageFormatBlit(dst.data(), 4, &nibble, src.data(), 3, &pal, nullptr, 0, nullptr, rect, 0, 0, 0,
                                     0, 0, 0, 1, 0),
              -1);
    ColorFormat rgb565 = R5G6B5();
    // A 16-bit source has no 8-bit indices to pack into nibbles, so this pair is refused too.
    EXPECT_EQ(ConvertImageFormatBlit(dst.data(), 4, &nibble, src.data(), 3, &rgb565, nullptr, 0, nullptr, rect, 0, 0,
                                     0, 0, 0, 0, 0, 0),
              -1);

    // Empty rectangles and block kinds are refused, nothing written.
    int empty[4] = {1, 0, 1, 1};
    EXPECT_EQ(ConvertImageFormatBlit(dst.data(), 4, &pal, src.data(), 3, &pal, nullptr, 0, nullptr, empty, 0, 0, 0, 0,
                                     0, 0, 0, 0),
              -1);
    ColorFormat dxt = A8R8G8B8();
    // Block data has to be decoded to a plain kind before it can be blitted; here the block kind
    // on the source makes the call return -1.
    dxt.kind = kColorKindDxt1;
    ColorFormat argb = A8R8G8B8();
    std::vector<uint8_t> big(64);
    EXPECT_EQ(ConvertImageFormatBlit(big.data(), 16, &argb, big.data(), 16, &dxt, nullptr, 0, nullptr, rect, 0, 0, 0,
                                     0, 0, 0, 0, 0),
              -1);
}

// In the cube the low three bits of an index are red, the next three green and the top two blue.
// Full red is therefore 7 and full green 7 << 3 = 56.
TEST(ConvertBlit, PaletteRemapAndPaletteDestinations) {
    // A grey palette remapped into the 3-3-2 cube: black -> 0, white -> 255,
    // (255, 0, 0) -> 7.
    ColorFormat grey, cube;
    SetColorFormatP8Gray(&grey);
    SetEntry(&grey, 9, 255, 0, 0, 0);
    SetColorFormatP8RGB332(&cube, 0);
    BlitFlags remap;
    // Without this flag an 8-bit to 8-bit blit copies the indices unchanged, as SpecialCases
    // shows; with it they are translated by colour.
    remap.paletteRemap = 1;
    EXPECT_EQ(ConvertRow(cube, 1, grey, 1, {0, 255, 9}, remap), (std::vector<uint32_t>{0, 255, 7}));
    // Equal palettes: a plain copy with its largest byte.
    int result = 0;
    // The flag is still set, but with the same palette on both sides index 9 stays 9, and the
    // largest byte is returned as for a copy.
    EXPECT_EQ(ConvertRow(grey, 1, grey, 1, {0, 200, 9}, remap, &result), (std::vector<uint32_t>{0, 200, 9}));
    EXPECT_EQ(result, 200);
    // A 32-bit and a 16-bit source into the cube: the nearest entry.
    EXPECT_EQ(ConvertRow(cube, 1, X8R8G8B8(), 4, {0x00FFFFFF, 0x0000FF00, 0x00000000}),
              (std::vector<uint32_t>{255, 56, 0}));
    EXPECT_EQ(ConvertRow(cube, 1, R5G6B5(), 2, {0xFFFF, 0x07E0}), (std::vector<uint32_t>{255, 56}));
}

// Uneven sizes, different pitches and different origins on the two sides make a swapped coordinate
// or a wrong pitch visible.
TEST(ConvertBlit, RectangleAndPositionAreHonoured) {
    // A 4 x 3 X8R8G8B8 source, rectangle (1, 1)-(3, 3), into a 5 x 4
    // A8B8G8R8 destination at (2, 1); nothing else of the destination
    // changes.
    std::vector<uint8_t> src(4 * 4 * 3), dst(5 * 4 * 4, 0xCD);
    // The pixel encodes its own position: red is 0x10 x (x + 1) and blue 0x10 x (y + 1), so a
    // misplaced pixel can be traced to where it was read from.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) Put(src, size_t(y * 16 + x * 4), 4, uint32_t(0x00100000 * (x + 1) + 0x10 * (y + 1)));
    ColorFormat s = X8R8G8B8(), d = A8B8G8R8();
    const int rect[4] = {1, 1, 3, 3};
    ASSERT_EQ(ConvertImageFormatBlit(dst.data(), 20, &d, src.data(), 16, &s, nullptr, 0, nullptr, rect, 0, 0, 0, 0, 0,
                                     0, 2, 1),
              0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            uint32_t got = Get(dst, size_t(y * 20 + x * 4), 4);
            bool inside = x >= 2 && x < 4 && y >= 1 && y < 3;
            // Maps a destination pixel back to its source: minus the destination position, plus
            // the rectangle's origin. (2, 1) maps to source (1, 1), which gives 0xFF200020.
            // Outside the rectangle these values may wrap, but they are not used there.
            uint32_t sx = uint32_t(x - 2 + 1), sy = uint32_t(y - 1 + 1);
            uint32_t want = inside ? 0xFF000000u | (0x10 * (sy + 1)) << 16 | (0x10 * (sx + 1)) : 0xCDCDCDCDu;
            EXPECT_EQ(got, want) << x << "," << y;
        }
}

// ---------------------------------------------------------------------------
// Every 16-bit source value, converted in one 256 x 256 image.

uint32_t Bits(uint32_t v, int shift, int width) { return v >> shift & ((1u << width) - 1); }
// Narrowing drops the low bits; widening scales so that the largest value maps to the largest,
// rounding down. From 5 to 8 bits, 31 gives 255 and 16 gives 16 x 255 / 31 = 131, where a shift
// would give 248 and 128.
uint32_t Exact(uint32_t c, int from, int to) {
    if (from >= to) return c >> (from - to);
    return c * ((1u << to) - 1) / ((1u << from) - 1);
}

// Here the expected pixel is computed from the source value by a function instead of being listed.
// The source size is left out because these sources are two bytes wide.
struct Exhaustive16 {
    const char* name;
    ColorFormat (*src)();
    ColorFormat (*dst)();
    int dstBytes;
    std::function<uint32_t(uint32_t)> want;
};

// Rows marked fast expect shifts, with the widening folded into the position: red << 19 is 16 for
// the place plus 3 for the widening. Rows marked general call Exact wherever they widen. Moving a
// pair from one path to the other can thus change its results and fail its row.
const Exhaustive16 kExhaustive[] = {
    {"-> R8G8B8 (fast)", R5G6B5, R8G8B8, 3,
     [](uint32_t v) { return Bits(v, 11, 5) << 19 | Bits(v, 5, 6) << 10 | Bits(v, 0, 5) << 3; }},
    {"-> X8R8G8B8 (fast)", R5G6B5, X8R8G8B8, 4,
     [](uint32_t v) { return Bits(v, 11, 5) << 19 | Bits(v, 5, 6) << 10 | Bits(v, 0, 5) << 3; }},
    {"-> A8B8G8R8 (fast)", R5G6B5, A8B8G8R8, 4,
     [](uint32_t v) { return 0xFF000000u | Bits(v, 0, 5) << 19 | Bits(v, 5, 6) << 10 | Bits(v, 11, 5) << 3; }},
    {"-> X1R5G5B5 (fast)", R5G6B5, X1R5G5B5, 2,
     [](uint32_t v) { return Bits(v, 11, 5) << 10 | Bits(v, 6, 5) << 5 | Bits(v, 0, 5); }},
    {"-> A1R5G5B5 (fast)", R5G6B5, A1R5G5B5, 2,
     [](uint32_t v) { return 0x8000u | Bits(v, 11, 5) << 10 | Bits(v, 6, 5) << 5 | Bits(v, 0, 5); }},
    {"-> A8R8G8B8 (general)", R5G6B5, A8R8G8B8, 4,
     [](uint32_t v) {
         // The same source into X8R8G8B8 is a shift pair above; with a real alpha channel in the
         // destination it is widened exactly and white comes out as 0xFFFFFFFF.
         return 0xFF000000u | Exact(Bits(v, 11, 5), 5, 8) << 16 | Exact(Bits(v, 5, 6), 6, 8) << 8 |
                Exact(Bits(v, 0, 5), 5, 8);
     }},
    {"-> A4R4G4B4 (general)", R5G6B5, A4R4G4B4, 2,
     [](uint32_t v) { return 0xF000u | Bits(v, 12, 4) << 8 | Bits(v, 7, 4) << 4 | Bits(v, 1, 4); }},
    {"5551X -> 565 (fast)", R5G5B5X1, R5G6B5, 2,
     [](uint32_t v) { return Bits(v, 11, 5) << 11 | Bits(v, 6, 5) << 6 | Bits(v, 1, 5); }},
    {"5551X -> A1R5G5B5 (fast)", R5G5B5X1, A1R5G5B5, 2,
     [](uint32_t v) { return 0x8000u | Bits(v, 11, 5) << 10 | Bits(v, 6, 5) << 5 | Bits(v, 1, 5); }},
    {"5551X -> A4R4G4B4 (fast)", R5G5B5X1, A4R4G4B4, 2,
     [](uint32_t v) { return 0xF000u | Bits(v, 12, 4) << 8 | Bits(v, 7, 4) << 4 | Bits(v, 2, 4); }},
    {"5551X -> A8R8G8B8 (fast)", R5G5B5X1, A8R8G8B8, 4,
     [](uint32_t v) { return 0xFF000000u | Bits(v, 11, 5) << 19 | Bits(v, 6, 5) << 11 | Bits(v, 1, 5) << 3; }},
    {"-> 565 (fast)", X1R5G5B5, R5G6B5, 2,
     [](uint32_t v) {
         uint32_t g = Bits(v, 5, 5);
         // Green gains a sixth bit by repeating its lowest one, so 17 becomes 35, 16 becomes 32
         // and 31 becomes 63.
         return Bits(v, 10, 5) << 11 | (g * 2 + (g & 1)) << 5 | Bits(v, 0, 5);
     }},
    {"-> A1R5G5B5 (fast)", X1R5G5B5, A1R5G5B5, 2, [](uint32_t v) { return v | 0x8000u; }},
    {"-> A4R4G4B4 (fast)", X1R5G5B5, A4R4G4B4, 2,
     [](uint32_t v) { return 0xF000u | Bits(v, 11, 4) << 8 | Bits(v, 6, 4) << 4 | Bits(v, 1, 4); }},
    {"-> A8R8G8B8 (fast)", X1R5G5B5, A8R8G8B8, 4,
     [](uint32_t v) { return 0xFF000000u | Bits(v, 10, 5) << 19 | Bits(v, 5, 5) << 11 | Bits(v, 0, 5) << 3; }},
    {"-> R8G8B8 (general)", X1R5G5B5, R8G8B8, 3,
     [](uint32_t v) {
         return Exact(Bits(v, 10, 5), 5, 8) << 16 | Exact(Bits(v, 5, 5), 5, 8) << 8 | Exact(Bits(v, 0, 5), 5, 8);
     }},
    {"-> A8B8G8R8 (fast)", A1R5G5B5, A8B8G8R8, 4,
     [](uint32_t v) {
         // The single alpha bit selects 0xFF or 0, while the colours are shifted up by three.
         return (v & 0x8000 ? 0xFF000000u : 0u) | Bits(v, 0, 5) << 19 | Bits(v, 5, 5) << 11 | Bits(v, 10, 5) << 3;
     }},
    {"-> A8R8G8B8 (general)", A1R5G5B5, A8R8G8B8, 4,
     [](uint32_t v) {
         // Same source as the row above, but with exact widening: green 16 gives 0x83 here and
         // 0x80 there.
         return (v & 0x8000 ? 0xFF000000u : 0u) | Exact(Bits(v, 10, 5), 5, 8) << 16 |
                Exact(Bits(v, 5, 5), 5, 8) << 8 | Exact(Bits(v, 0, 5), 5, 8);
     }},
    {"-> 565 (general)", A1R5G5B5, R5G6B5, 2,
     [](uint32_t v) { return Bits(v, 10, 5) << 11 | Exact(Bits(v, 5, 5), 5, 6) << 5 | Bits(v, 0, 5); }},
    {"-> A8R8G8B8 (general)", A4R4G4B4, A8R8G8B8, 4,
     [](uint32_t v) {
         // From 4 to 8 bits the factor is 255 / 15 = 17, which repeats the digit: 8 becomes 0x88.
         // Alpha is widened in the same way as the colours.
         return Exact(Bits(v, 12, 4), 4, 8) << 24 | Exact(Bits(v, 8, 4), 4, 8) << 16 |
                Exact(Bits(v, 4, 4), 4, 8) << 8 | Exact(Bits(v, 0, 4), 4, 8);
     }},
};

// Value v is pixel v of the image, at row v / 256 and column v % 256, so a failing value leads
// straight to its position.
TEST(ConvertBlit, EverySixteenBitValue) {
    // 256 rows of 256 two-byte pixels, which makes the source pitch 512.
    std::vector<uint8_t> src(256 * 512);
    for (uint32_t v = 0; v < 65536; ++v) Put(src, size_t(v) * 2, 2, v);
    const int rect[4] = {0, 0, 256, 256};
    for (const Exhaustive16& c : kExhaustive) {
        SCOPED_TRACE(c.name);
        ColorFormat s = c.src(), d = c.dst();
        // The destination rows are packed without padding, 768 bytes for a 3-byte format, so pixel
        // v can be read at v x dstBytes with no row arithmetic.
        int pitch = 256 * c.dstBytes;
        std::vector<uint8_t> dst(size_t(pitch) * 256);
        ASSERT_EQ(ConvertImageFormatBlit(dst.data(), pitch, &d, src.data(), 512, &s, nullptr, 0, nullptr, rect, 0, 0,
                                         0, 0, 0, 0, 0, 0),
                  0);
        int failures = 0;
        // Stops a case after five mismatches, since one wrong channel could otherwise print tens
        // of thousands of lines. The count restarts with the next case, so the other pairs are
        // still checked.
        for (uint32_t v = 0; v < 65536 && failures < 5; ++v) {
            uint32_t got = Get(dst, size_t(v) * c.dstBytes, c.dstBytes), want = c.want(v);
            if (got != want) {
                ADD_FAILURE() << std::hex << "value " << v << ": got " << got << ", want " << want;
                ++failures;
            }
        }
    }
}

} // namespace
