// The blend modes of the image draws, checked alike through the three
// routines that draw with a source image: the blit, the stretched blit and
// the textured triangle. Worked values come from the mode formulas by hand;
// the random cases tie the routines and the parameter rules together.
#include "soft_test_support.h"
#include "graphics/soft/memimg_draw.h"
#include <gtest/gtest.h>
#include <random>
#include <vector>

using namespace DuZiz;
using soft_test::BlendImage;
using soft_test::DrawStateTest;
using soft_test::Image;
using soft_test::Source;

namespace {

// Fixture for both tests here. The border goes in after the base class's set-up, so nothing done
// there can replace it, and the opacity of a row is then the very byte stored in the blend image.
class BlendModes : public DrawStateTest {
protected:
    void SetUp() override {
        DrawStateTest::SetUp();
        MemImg_SetBlendGraphBorder(128, 255);   // opacity = blend byte
    }
};

enum class Routine { Blit, Stretch, Triangle };

// One draw worked by hand. want is compared as the whole word read back, so a row also states what
// becomes of the fourth byte: kept from dst, cleared, or copied from the source.
struct PixelCase {
    const char* name;
    int type;          // 0 16-bit, 1 32-bit
    char form;         // 'P' paletted, 'D' direct, 'A' direct with alpha
    int mode, p;
    uint32_t bright;
    // The flag handed to the draw, not a key colour. For form 'A' it chooses between two rules:
    // with 1, alpha 0 is skipped and alpha 255 takes no weight; with 0, alpha weighs as alpha/256,
    // so white at 255 over black gives 254.
    int key;
    int opacity;       // -1: no blend image
    uint32_t texel;    // palette entry, pixel, or (16-bit with alpha) colour | alpha << 16
    uint32_t dst, want;
};

// One source pixel drawn at (0, 0): unscaled, stretched to 2 x 1, or as the
// only texel of a triangle.
uint32_t DrawOne(Routine routine, const PixelCase& c) {
    Source src(1, 1, c.type, c.form);
    // A paletted texel is an index, so the row's colour goes into entry 0 and the pixel points at
    // it; the other forms hold the colour in the pixel itself.
    if (c.form == 'P') {
        src.entry(0, c.texel);
        src.set(0, 0, 0);
    } else {
        src.set(0, 0, c.texel);
    }
    // Large enough for the 2 x 1 stretch and the triangle's two-pixel legs. What happens to the
    // other three pixels does not matter, since (0, 0) alone is read back.
    Image dst(2, 2, c.type);
    dst.fill(c.dst);
    // The -1 for no blend image becomes 0 here, because the cast would turn it into 255; the image
    // is still built, but a null pointer is passed in its place.
    BlendImage blend(1, 1, uint8_t(c.opacity < 0 ? 0 : c.opacity));
    MEMIMG* b = c.opacity < 0 ? nullptr : blend.get();
    // Mode and bright stay set between draws, so both are set for the row before the routine runs;
    // a value left by the previous row would otherwise take part.
    MemImg_SetBlendMode(c.mode, c.p);
    MemImg_SetDrawBright(c.bright);
    switch (routine) {
    case Routine::Blit: MemImg_Blit(dst.get(), src.get(), 0, 0, c.key, b); break;
    case Routine::Stretch: {
        const IntRect r = {0, 0, 2, 1};
        MemImg_StretchBlit(dst.get(), src.get(), &r, c.key, b);
        break;
    }
    case Routine::Triangle: {
        // Vertices read x, y, u, v. With u and v at 0 in all three, a covered pixel can take no
        // other texel than (0, 0).
        const MemImgVertex v[3] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}};
        MemImg_DrawTriangle(dst.get(), src.get(), v, c.key, b, 0);
        break;
    }
    }
    return dst.at(0, 0);
}

// A channel times 255/255 is itself, so white means no change. The rows that test bright give
// another colour, such as 0x00808080, which takes 255 to 128.
constexpr uint32_t W = 0x00FFFFFF;   // bright off

// Channels read (R, G, B); 16-bit words as fields r << 11 | g << 5 | b.
const PixelCase kWorkedCases[] = {
    // Opaque draw.
    {"0: opacity 255 moves 0 toward 255 to 254", 1, 'D', 0, 0, W, 0, 255, 0x00FFFFFF, 0, 0x00FEFEFE},
    {"0: alpha 255 keyed copies all four bytes", 1, 'A', 0, 0, W, 1, -1, 0xFF123456, 0, 0xFF123456},
    {"0: alpha 255 unkeyed moves by 255/256", 1, 'A', 0, 0, W, 0, -1, 0xFFFFFFFF, 0, 0x00FEFEFE},
    {"0: alpha and opacity 255 unkeyed", 1, 'A', 0, 0, W, 0, 255, 0xFFFFFFFF, 0, 0x00FDFDFD},
    {"0: 16-bit opacity 255", 0, 'D', 0, 0, W, 0, 255, 0xFFFF, 0, 30 << 11 | 62 << 5 | 30},
    {"0: bright 808080 keeps the fourth byte", 1, 'D', 0, 0, 0x00808080, 0, -1, 0x00FFFFFF, 0x11000000, 0x11808080},
    {"0: 16-bit bright 808080 on the fields", 0, 'D', 0, 0, 0x00808080, 0, -1, 0xFFFF, 0, 15 << 11 | 31 << 5 | 15},
    {"0: paletted copy writes the entry's fourth byte", 1, 'P', 0, 0, W, 0, -1, 0x00123456, 0xAB000000, 0x00123456},
    // Translucent blend.
    {"1 at 128: both directions halve", 1, 'D', 1, 128, W, 0, -1, 0x00FF00C8, 0x0000FF64, 0x007F7F96},
    {"1 at 254", 1, 'D', 1, 254, W, 0, -1, 0x00FF0000, 0x0000FFFF, 0x00FD0101},
    {"1 at 1: darker lowers by one, brighter stays", 1, 'D', 1, 1, W, 0, -1, 0x00FE00FF, 0x00FF64FE, 0x00FE63FE},
    {"1 at 254, 16-bit through the delta table", 0, 'D', 1, 254, W, 0, -1, 31 << 11 | 63 << 5, 31,
     30 << 11 | 62 << 5 | 1},
    {"1 at 1, 16-bit keeps every field", 0, 'D', 1, 1, W, 0, -1, 0xFFFF, 0, 0},
    {"1 at 254 with opacity 255", 1, 'D', 1, 254, W, 0, 255, 0x00FF0000, 0x0000FFFF, 0x00FC0202},
    {"1 at 254, alpha 255 keyed", 1, 'A', 1, 254, W, 1, -1, 0xFFFFFFFF, 0, 0x00FDFDFD},
    {"1 at 254, alpha 255 unkeyed", 1, 'A', 1, 254, W, 0, -1, 0xFFFFFFFF, 0, 0x00FCFCFC},
    {"1 at 254, alpha and opacity 255 beyond 31 bits", 1, 'A', 1, 254, W, 0, 255, 0xFFFF0000, 0x0000FFFF,
     0x00FB0303},
    // Additive blend.
    {"2: plain sum, fourth byte cleared", 1, 'D', 2, 255, W, 0, -1, 0x00405060, 0x7F102030, 0x00507090},
    {"2: green saturates and carries into red", 1, 'D', 2, 255, W, 0, -1, 0x00008100, 0x00008100, 0x0001FF00},
    {"2: blue saturates and carries into green", 1, 'D', 2, 255, W, 0, -1, 0x00000001, 0x000000FF, 0x000001FF},
    {"2: red saturates, fourth byte 1", 1, 'D', 2, 255, W, 0, -1, 0x00202020, 0x00F0F0F0, 0x01FFFFFF},
    {"2 at 128", 1, 'D', 2, 128, W, 0, -1, 0x000000C8, 0, 0x00000064},
    {"2: opacity 128 shifts by 16", 1, 'D', 2, 255, W, 0, 128, 0x000000C8, 0, 0x00000063},
    {"2: alpha 255 keyed", 1, 'A', 2, 255, W, 1, -1, 0xFF0000FF, 0, 0x000000FF},
    {"2: alpha 255 unkeyed", 1, 'A', 2, 255, W, 0, -1, 0xFF0000FF, 0, 0x000000FD},
    {"2: alpha 0 unkeyed adds nothing, clears the fourth byte", 1, 'A', 2, 255, W, 0, -1, 0x00FFFFFF, 0x7F808080,
     0x00808080},
    {"2: alpha 254 and opacity 255", 1, 'A', 2, 255, W, 0, 255, 0xFE0000FF, 0, 0x000000FB},
    {"2: 16-bit green guard", 0, 'D', 2, 255, W, 0, -1, 2 << 5, 62 << 5, 1 << 11 | 62 << 5},
    {"2: 16-bit red 15 + 15", 0, 'D', 2, 255, W, 0, -1, 15 << 11, 15 << 11, 29 << 11},
    {"2: 16-bit at 128", 0, 'D', 2, 128, W, 0, -1, 0xFFFF, 0, 15 << 11 | 31 << 5 | 15},
    {"2: 16-bit opacity 255", 0, 'D', 2, 255, W, 0, 255, 31 << 11, 0, 30 << 11},
    {"2: 16-bit alpha weighs before bright", 0, 'A', 2, 255, 0x0080FFFF, 0, -1, 0xFF0000 | 31 << 11, 0, 15 << 11},
    {"2: 16-bit alpha and opacity, bright first", 0, 'A', 2, 255, 0x0080FFFF, 0, 255, 0xFF0000 | 31 << 11, 0,
     14 << 11},
    // Subtractive blend.
    {"3: paletted at 0 rewrites by the zero rule", 1, 'P', 3, 0, W, 0, -1, 0x00FFFFFF, 0x80402010, 0x00412110},
    {"3: 16-bit paletted at 0, white", 0, 'P', 3, 0, W, 0, -1, 0xFFFF, 0xFFFF, 0xFFDF},
    {"3: 16-bit paletted at 0, black", 0, 'P', 3, 0, W, 0, -1, 0xFFFF, 0, 0x0800},
    {"3: white minus white", 1, 'D', 3, 255, W, 0, -1, 0x00FFFFFF, 0x00FFFFFF, 0x00010100},
    {"3: one from 128 raises green and red", 1, 'D', 3, 255, W, 0, -1, 0x00010101, 0x00808080, 0x0081817F},
    {"3: two from 128", 1, 'D', 3, 255, W, 0, -1, 0x00020202, 0x00808080, 0x007F7F7E},
    {"3: 16-bit one from the middle", 0, 'D', 3, 255, W, 0, -1, 1 << 11 | 1 << 5 | 1, 16 << 11 | 32 << 5 | 16,
     17 << 11 | 32 << 5 | 15},
    {"3: 16-bit two from the middle", 0, 'D', 3, 255, W, 0, -1, 2 << 11 | 2 << 5 | 2, 16 << 11 | 32 << 5 | 16,
     15 << 11 | 30 << 5 | 14},
    {"3: opacity 255 does not reach the source", 1, 'D', 3, 255, W, 0, 255, 0x000000FF, 0x000000FF, 0x00010102},
    // Multiply.
    {"4: white lowers every channel by one", 1, 'D', 4, 0, W, 0, -1, 0x00FFFFFF, 0x77C86401, 0x77C76300},
    {"4: 16-bit white by white", 0, 'D', 4, 255, W, 0, -1, 0xFFFF, 0xFFFF, 30 << 11 | 62 << 5 | 30},
    {"4: mid-grey", 1, 'D', 4, 0, W, 0, -1, 0x00808080, 0x00C8C8C8, 0x00646464},
    {"4: bright 808080 over white", 1, 'D', 4, 0, 0x00808080, 0, -1, 0x00FFFFFF, 0x00FFFFFF, 0x007F7F7F},
    {"4: one weight of 255", 1, 'D', 4, 0, W, 0, 255, 0x00FFFFFF, 0x00FFFFFF, 0x00FDFDFD},
    {"4: two weights of 255", 1, 'A', 4, 0, W, 0, 255, 0xFFFFFFFF, 0x00FFFFFF, 0x00FCFCFC},
    {"4: 16-bit, two weights of 255", 0, 'A', 4, 0, W, 0, 255, 0xFFFFFF, 0xFFFF, 29 << 11 | 61 << 5 | 29},
    {"4: opacity 0 blackens", 1, 'D', 4, 0, W, 0, 0, 0x00FFFFFF, 0x55FFFFFF, 0x55000000},
    {"4: alpha 255 unkeyed", 1, 'A', 4, 0, W, 0, -1, 0xFFFFFFFF, 0x00FFFFFF, 0x00FDFDFD},
    {"4: alpha 255 keyed", 1, 'A', 4, 0, W, 1, -1, 0xFFFFFFFF, 0x00FFFFFF, 0x00FEFEFE},
    {"4: alpha 0 unkeyed blackens", 1, 'A', 4, 0, W, 0, -1, 0x00FFFFFF, 0x00FFFFFF, 0},
    {"4: alpha 0 keyed stays transparent", 1, 'A', 4, 0, W, 1, -1, 0x00FFFFFF, 0x7F808080, 0x7F808080},
    {"4: 16-bit alpha 0 keyed stays transparent", 0, 'A', 4, 0, W, 1, -1, 0xFFFF, 0x1234, 0x1234},
    // Inverted source.
    {"10 at 128", 1, 'D', 10, 128, W, 0, -1, 0x00FF0000, 0x00FFC80A, 0x007FE384},
    {"10 at 128, bright multiplies the complement", 1, 'D', 10, 128, 0x00FF8000, 0, -1, 0x00FF0000, 0x00FFC80A,
     0x007FA405},
    {"10 at 255: black over black", 1, 'D', 10, 255, W, 0, -1, 0, 0, 0x00FEFEFE},
    {"10: opacity 255", 1, 'D', 10, 255, W, 0, 255, 0, 0, 0x00FDFDFD},
    {"10: 16-bit at 255 writes the complement", 0, 'D', 10, 255, W, 0, -1, 0, 0x1234, 0xFFFF},
    {"10: 16-bit at 128, black under black", 0, 'D', 10, 128, W, 0, -1, 0, 0, 15 << 11 | 31 << 5 | 15},
    {"10: 16-bit at 128, white under white", 0, 'D', 10, 128, W, 0, -1, 0xFFFF, 0xFFFF, 16 << 11 | 32 << 5 | 16},
    {"10: 16-bit opacity 255", 0, 'D', 10, 255, W, 0, 255, 0, 0, 30 << 11 | 62 << 5 | 30},
    {"10: alpha 255 keyed", 1, 'A', 10, 255, W, 1, -1, 0xFF000000, 0, 0x00FEFEFE},
    {"10: alpha 255 unkeyed", 1, 'A', 10, 255, W, 0, -1, 0xFF000000, 0, 0x00FDFDFD},
    // Weighted multiply.
    {"11: opacity 255 stops one above", 1, 'D', 11, 255, W, 0, 255, 0, 0x000000FF, 0x00000001},
    {"11: alpha and opacity 255 stop two above", 1, 'A', 11, 255, W, 0, 255, 0xFF000000, 0x000000FF, 0x00000002},
    {"11 at 1: white still lowers", 1, 'D', 11, 1, W, 0, -1, 0x00FFFFFF, 0x00C8C8C8, 0x00C7C7C7},
    {"11 at 128, black", 1, 'D', 11, 128, W, 0, -1, 0, 0x00FF6400, 0x007F3200},
    {"11: 16-bit at 128, black", 0, 'D', 11, 128, W, 0, -1, 0, 31 << 11, 16 << 11},
    {"11: 16-bit white at 254 keeps the fields", 0, 'D', 11, 254, W, 0, -1, 0xFFFF, 0xFFFF, 0xFFFF},
    {"11: alpha 255 keyed", 1, 'A', 11, 255, W, 1, -1, 0xFF000000, 0x000000FF, 0},
    {"11: alpha 255 unkeyed", 1, 'A', 11, 255, W, 0, -1, 0xFF000000, 0x000000FF, 0x00000001},
    {"11: 16-bit green kept to 1/32 of a step", 0, 'A', 11, 255, W, 0, -1, 0xFF0000 | 1 << 5, 63 << 5, 1 << 5},
    {"11: the same with bright on", 0, 'A', 11, 255, 0x00FEFFFF, 0, -1, 0xFF0000 | 1 << 5, 63 << 5, 0},
};

// A row must give one result whichever routine draws it. The row "1 at 128" shows the rounding
// down: red 255 over 0 gives 255 x 128 / 256 = 127, green 0 over 255 moves by -127.5, taken as
// -128, to 127, and blue 200 over 100 gives 150, together 0x007F7F96.
TEST_F(BlendModes, WorkedValuesAreTheSameInEveryRoutine) {
    for (const auto& c : kWorkedCases)
        for (Routine r : {Routine::Blit, Routine::Stretch, Routine::Triangle}) {
            SCOPED_TRACE(testing::Message() << c.name << ", routine " << int(r));
            const uint32_t got = DrawOne(r, c);
            EXPECT_EQ(got, c.want) << std::hex << got;
        }
}

// A random source of one form: alpha values of 0 and 255 are frequent, and
// the key value occurs in it.
void RandomSource(Source& src, std::mt19937& rng, int type, char form, int w, int h, uint32_t key) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t v = rng();
            if (form == 'P') v &= 0xFF;
            else if (type == 0 && form == 'D') v &= 0xFFFF;
            else if (form == 'A') {
                // About a third of the pixels get alpha 0, a third 255 and the rest a random byte,
                // since 0 and 255 are where the keyed rule stops weighing.
                const uint32_t a = rng() % 3 == 0 ? 0 : rng() % 2 ? 255 : rng() & 0xFF;
                v = type == 0 ? (v & 0xFFFF) | a << 16 : (v & 0x00FFFFFF) | a << 24;
            }
            // Comes after the masking, so the caller must pass a key that already fits the form.
            // The 16-bit keys passed below have nothing above bit 15, so in form 'A' such a pixel
            // also has alpha 0.
            if (rng() % 8 == 0) v = key;
            src.set(x, y, v);
        }
    if (form == 'P')
        for (int i = 0; i < 256; ++i) src.entry(i, type == 0 ? rng() & 0xFFFF : rng());
}

// Over random images, every form, mode and modifier: a triangle that maps
// the texture one to one shows exactly the blit's pixels where it covers;
// mode 1 at 255 draws mode 0's image in every routine; modes 1 and 2 at 0,
// and mode 3 at 0 for direct sources, leave the destination bit-identical.
TEST_F(BlendModes, RoutinesAndParameterRulesAgreeOverRandomImages) {
    // The fixed seed gives the same images on each run, so a failure can be repeated; adding or
    // removing a call to rng changes everything drawn after it.
    std::mt19937 rng(24);
    constexpr int kSize = 12;
    const int modes[] = {0, 1, 2, 3, 4, 10, 11};
    // u and v equal x and y at each corner, so a covered pixel (x, y) takes texel (x, y), just as
    // in a blit to (0, 0). The corners stay within 0 to 11, the range of the 12 x 12 texture.
    const MemImgVertex tri[3] = {{0, 0, 0, 0}, {11, 2, 11, 2}, {3, 11, 3, 11}};
    for (int type : {0, 1})
        for (char form : {'P', 'D', 'A'})
            for (int mode : modes)
                for (int round = 0; round < 8; ++round) {
                    SCOPED_TRACE(testing::Message() << "type " << type << " form " << form << " mode " << mode
                                                    << " round " << round);
                    // The three bits of round switch the modifiers, so eight rounds go once
                    // through each combination: round 5, binary 101, has the blend image and the
                    // key but no bright.
                    const bool withBlend = round & 1, bright = round & 2, key = round & 4;
                    const uint32_t keyValue = form == 'P' ? rng() & 0xFF : type == 0 ? rng() & 0xFFFF : rng();
                    Source src(kSize, kSize, type, form, keyValue);
                    RandomSource(src, rng, type, form, kSize, kSize, keyValue);
                    BlendImage blend(kSize, kSize, 0);
                    for (int y = 0; y < kSize; ++y)
                        for (int x = 0; x < kSize; ++x) blend.set(x, y, uint8_t(rng()));
                    MEMIMG* b = withBlend ? blend.get() : nullptr;
                    // Kept as the reference: fresh copies it into an image before a draw, and a
                    // pixel the draw does not reach must still equal it.
                    Image background(kSize, kSize, type);
                    for (int y = 0; y < kSize; ++y)
                        for (int x = 0; x < kSize; ++x) background.set(x, y, type == 0 ? rng() & 0xFFFF : rng());
                    auto fresh = [&](Image& img) {
                        for (int y = 0; y < kSize; ++y)
                            for (int x = 0; x < kSize; ++x) img.set(x, y, background.at(x, y));
                    };
                    const uint32_t brightColour = bright ? rng() & 0x00FFFFFF : 0x00FFFFFF;
                    MemImg_SetDrawBright(brightColour);
                    // 1 to 254 keeps clear of the ends, where 0 draws nothing in modes 1 and 2 and
                    // 255 turns mode 1 into mode 0; both ends are checked further down.
                    const int p = mode == 0 ? 255 : int(rng() % 254) + 1;

                    MemImg_SetBlendMode(mode, p);
                    Image blitted(kSize, kSize, type), drawn(kSize, kSize, type), covered(kSize, kSize, 1);
                    fresh(blitted);
                    fresh(drawn);
                    covered.fill(0);
                    MemImg_Blit(blitted.get(), src.get(), 0, 0, key, b);
                    MemImg_DrawTriangle(drawn.get(), src.get(), tri, key, b, 0);
                    // The mask is drawn in the plain mode with bright white, so a random bright or
                    // blend cannot leave a covered pixel at 0 and hide it. The comparison rests on
                    // the triangle without a source filling the same pixels as the textured one.
                    MemImg_SetBlendMode(0, 255);
                    MemImg_SetDrawBright(0x00FFFFFF);
                    MemImg_DrawTriangle(covered.get(), nullptr, tri, 0, nullptr, 1);
                    // The random bright comes back for the draws below. The mode need not, as the
                    // draw lambda sets its own.
                    MemImg_SetDrawBright(brightColour);
                    for (int y = 0; y < kSize; ++y)
                        for (int x = 0; x < kSize; ++x)
                            ASSERT_EQ(drawn.at(x, y), covered.at(x, y) ? blitted.at(x, y) : background.at(x, y))
                                << x << "," << y;

                    // Twelve rows onto eleven make this a scaled draw; a 12 x 12 rectangle would
                    // be one to one like the blit.
                    const IntRect stretch = {0, 0, kSize, kSize - 1};
                    for (Routine r : {Routine::Blit, Routine::Stretch, Routine::Triangle}) {
                        auto draw = [&](Image& img, int m, int param) {
                            fresh(img);
                            MemImg_SetBlendMode(m, param);
                            if (r == Routine::Blit) MemImg_Blit(img.get(), src.get(), 0, 0, key, b);
                            else if (r == Routine::Stretch) MemImg_StretchBlit(img.get(), src.get(), &stretch, key, b);
                            else MemImg_DrawTriangle(img.get(), src.get(), tri, key, b, 0);
                        };
                        Image a(kSize, kSize, type), c(kSize, kSize, type);
                        // Mode 0 takes no parameter, so 37 must have no effect, and mode 1 at 255
                        // must give the same pixels instead of a weight of 255/256.
                        if (mode == 0) {
                            draw(a, 0, 37);
                            draw(c, 1, 255);
                            for (int y = 0; y < kSize; ++y)
                                for (int x = 0; x < kSize; ++x)
                                    ASSERT_EQ(a.at(x, y), c.at(x, y)) << "routine " << int(r) << " " << x << "," << y;
                        }
                        // Paletted mode 3 is left out because it still draws at 0: in the table
                        // above, 0x80402010 becomes 0x00412110.
                        if (mode == 1 || mode == 2 || (mode == 3 && form != 'P')) {
                            // Comparing whole words shows that the draw is skipped, not worked out
                            // with a weight of 0: a mode 2 that added 0 would clear the fourth
                            // byte.
                            draw(a, mode, 0);
                            for (int y = 0; y < kSize; ++y)
                                for (int x = 0; x < kSize; ++x)
                                    ASSERT_EQ(a.at(x, y), background.at(x, y)) << "routine " << int(r);
                        }
                    }
                }
}

} // namespace
