// The pixel step checked through the filled box, against the blend rules
// written per channel here (the rounding of each depth, the carry guards of
// the packed add and subtract, the bright scale of b/256).
#include "soft_test_support.h"
#include "graphics/soft/memimg_draw.h"
#include <gtest/gtest.h>
#include <random>

using namespace DuZiz;
using soft_test::DrawStateTest;
using soft_test::Image;

namespace {

// Computes in plain integer arithmetic what a filled pixel should become, and compares it with
// what MemImg_FillBox leaves in a 16-bit (5-6-5) or 32-bit image. Reference unpacks source and
// destination, scales the source by the bright colour, applies the mode and packs the result.
// Blend mode and bright colour are draw state set by separate calls before a fill. One test uses
// hand-worked values, one the settings that must leave the pixel alone, and one random pixels
// compared with Reference.
struct Rgb { int r, g, b; };

// The fourth byte is dropped here, so callers that need it take it from the raw value. Channels
// keep their native range: 0 to 31 or 63 at 16 bits, 0 to 255 at 32.
Rgb Unpack(bool wide, uint32_t v) {
    if (wide) return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
    return {int(v >> 11 & 31), int(v >> 5 & 63), int(v & 31)};
}

// Channels are not masked, so they must already be in range or they spill into their neighbour.
// The fourth byte is ignored at 16 bits.
uint32_t Pack(bool wide, Rgb c, uint32_t fourth = 0) {
    if (wide) return fourth << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    return uint32_t(c.r) << 11 | uint32_t(c.g) << 5 | uint32_t(c.b);
}

// What one pixel becomes, channel by channel.
uint32_t Reference(bool wide, int mode, int p, uint32_t bright, uint32_t s, uint32_t d) {
    const int maxR = wide ? 255 : 31, maxG = wide ? 255 : 63, maxB = maxR;
    if (!wide) s &= 0xFFFF;
    Rgb sc = Unpack(wide, s), dc = Unpack(wide, d);
    const uint32_t dFourth = d >> 24, sFourth = s >> 24;
    // Full bright has to skip the scaling, because b/256 lowers even a 255: white under 0x00FFFFFE
    // gives 255*255/256 = 254 twice and 255*254/256 = 253, so 0x00FEFEFD. The top byte of bright
    // plays no part.
    if ((bright & 0xFFFFFF) != 0xFFFFFF) {
        sc = {sc.r * int(bright >> 16 & 255) / 256, sc.g * int(bright >> 8 & 255) / 256, sc.b * int(bright & 255) / 256};
    }
    // 16-bit blends divide by 255 toward zero, 32-bit ones by 256 toward minus infinity.
    auto mix = [&](int dv, int sv) {
        // The sum is never negative, so plain division rounds down: 255 toward 0 at p 1 is
        // 65025/256 = 254, already one step lower.
        if (wide) return (dv * (256 - p) + sv * p) / 256;
        // The magnitude is divided before the sign returns, so small weights move nothing either
        // way: 31 toward 0 at p 1 has part 31/255 = 0 and stays 31.
        const int diff = sv - dv, part = p * (diff < 0 ? -diff : diff) / 255;
        return dv + (diff < 0 ? -part : part);
    };
    auto mixAll = [&](Rgb t) { return Rgb{mix(dc.r, t.r), mix(dc.g, t.g), mix(dc.b, t.b)}; };
    auto product = [&] {
        // Dividing by the channel size rather than its maximum makes white times white one less
        // than white: 254 here, 30 and 62 at 16 bits.
        if (wide) return Rgb{dc.r * sc.r / 256, dc.g * sc.g / 256, dc.b * sc.b / 256};
        return Rgb{dc.r * sc.r / 32, dc.g * sc.g / 64, dc.b * sc.b / 32};
    };
    const Rgb l = {sc.r * p / 255, sc.g * p / 255, sc.b * p / 255};
    switch (mode) {
    case 0: return Pack(wide, sc, sFourth);
    // Weight 255 must be a copy, since the 32-bit mix would turn white over black into 254 and
    // keep D's fourth byte.
    case 1: return p == 255 ? Pack(wide, sc, sFourth) : Pack(wide, mixAll(sc), dFourth);
    case 10: return Pack(wide, mixAll({maxR - sc.r, maxG - sc.g, maxB - sc.b}), dFourth);
    case 4: return Pack(wide, product(), dFourth);
    case 11: return Pack(wide, mixAll(product()), dFourth);
    case 2: {
        const int blue = dc.b + l.b;
        // Green and red are added as halves, with the low bit ORed from both operands and the
        // overflow of the channel below. Thus 0x0821 plus 0x0821 gives blue 2 but green 1 and red
        // 1: 0x0822.
        const int gl = (dc.g & 1) | (l.g & 1) | (blue > maxB);
        const int g = (dc.g >> 1) + (l.g >> 1), gOver = wide ? 127 : 31;
        // An overflowing 16-bit green clamps only its half, so it ends at 62 or 63 depending on
        // the low bit; a 32-bit one becomes 255.
        const int green = wide ? (g > 127 ? 255 : (g << 1 | gl)) : ((g < 31 ? g : 31) << 1 | gl);
        const int rl = (dc.r & 1) | (l.r & 1) | (g > gOver);
        const int r = (dc.r >> 1) + (l.r >> 1), rOver = wide ? 127 : 15;
        const int red = r > rOver ? maxR : (r << 1 | rl);
        // The fourth byte comes from neither operand: it is 1 when red overflowed, otherwise 0.
        return Pack(wide, {red, green, blue > maxB ? maxB : blue}, r > rOver ? 1 : 0);
    }
    case 3: {
        const int blue = dc.b - l.b;
        const int g = (dc.g >> 1) - (l.g >> 1), r = (dc.r >> 1) - (l.r >> 1);
        // The operands' low bits are lost in the halving. Green's is set only at 32 bits when blue
        // did not borrow, red's when green did not. Subtracting nothing from 0x00204060 therefore
        // gives 0x00214160, and from 16-bit white 0xFFDF.
        const int green = g < 0 ? 0 : (g << 1 | (wide && dc.b >= l.b));
        const int red = r < 0 ? 0 : (r << 1 | (g >= 0));
        return Pack(wide, {red, green, blue < 0 ? 0 : blue}, 0);
    }
    }
    return d;
}

using PixelBlend = DrawStateTest;

// Mode and bright colour must be set beforehand, as the fill receives only the colour.
uint32_t FillOne(int type, uint32_t d, uint32_t s) {
    Image img(1, 1, type);
    img.set(0, 0, d);
    MemImg_FillBox(img.get(), nullptr, s);
    return img.at(0, 0);
}

TEST_F(PixelBlend, WorkedCasesOfEachMode) {
    struct Row { const char* name; int type, mode, p; uint32_t bright, s, d, want; };
    const Row rows[] = {
        {"bright white leaves S", 1, 0, 0, 0xFFFFFFFF, 0x89ABCDEF, 0, 0x89ABCDEF},
        {"bright 255,255,254 lowers full channels", 1, 0, 0, 0x00FFFFFE, 0x00FFFFFF, 0, 0x00FEFEFD},
        {"bright FEFFFF on 16-bit white", 0, 0, 0, 0x00FEFFFF, 0xFFFF, 0, 0xF7DE},
        {"16 alpha 128 white over black", 0, 1, 128, 0xFFFFFF, 0xFFFF, 0x0000, 0x7BEF},
        {"16 alpha 254 white over black", 0, 1, 254, 0xFFFFFF, 0xFFFF, 0x0000, 0xF7DE},
        {"16 alpha 254 black over white", 0, 1, 254, 0xFFFFFF, 0x0000, 0xFFFF, 0x0821},
        {"16 alpha 1 leaves black", 0, 1, 1, 0xFFFFFF, 0xFFFF, 0x0000, 0x0000},
        {"16 alpha 1 leaves white", 0, 1, 1, 0xFFFFFF, 0x0000, 0xFFFF, 0xFFFF},
        {"32 alpha 128 white over black", 1, 1, 128, 0xFFFFFF, 0x00FFFFFF, 0x00000000, 0x007F7F7F},
        {"32 alpha 128 black over white", 1, 1, 128, 0xFFFFFF, 0x00000000, 0x00FFFFFF, 0x007F7F7F},
        {"32 alpha 1 black under white", 1, 1, 1, 0xFFFFFF, 0x00FFFFFF, 0x00000000, 0x00000000},
        {"32 alpha 1 white under black", 1, 1, 1, 0xFFFFFF, 0x00000000, 0xAAFFFFFF, 0xAAFEFEFE},
        {"32 alpha 255 is a copy", 1, 1, 255, 0xFFFFFF, 0x12345678, 0xFF000000, 0x12345678},
        {"16 inverted 255 is ~S", 0, 10, 255, 0xFFFFFF, 0x1234, 0xFFFF, 0xEDCB},
        {"32 inverted 255 black over black", 1, 10, 255, 0xFFFFFF, 0, 0, 0x00FEFEFE},
        {"inverted 0 keeps D", 1, 10, 0, 0xFFFFFF, 0x00123456, 0x55667788, 0x55667788},
        {"32 add saturates", 1, 2, 255, 0xFFFFFF, 0x00C8C8C8, 0x00646464, 0x01FFFFFF},
        {"16 add white plus black", 0, 2, 255, 0xFFFFFF, 0x0000, 0xFFFF, 0xFFFF},
        {"16 add low bits", 0, 2, 255, 0xFFFFFF, 0x0821, 0x0821, 0x0822},
        {"16 subtract nothing", 0, 3, 255, 0xFFFFFF, 0x0000, 0xFFFF, 0xFFDF},
        {"16 subtract itself", 0, 3, 255, 0xFFFFFF, 0x1234, 0x1234, 0x0800},
        {"32 subtract itself", 1, 3, 255, 0xFFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00010100},
        {"32 subtract nothing from 32,64,96", 1, 3, 255, 0xFFFFFF, 0, 0x00204060, 0x00214160},
        {"16 multiply white", 0, 4, 0, 0xFFFFFF, 0xFFFF, 0xFFFF, 0xF7DE},
        {"32 multiply white keeps fourth byte", 1, 4, 0, 0xFFFFFF, 0x00FFFFFF, 0x7FFFFFFF, 0x7FFEFEFE},
        {"32 weighted multiply 200x100 at 128", 1, 11, 128, 0xFFFFFF, 0x00646464, 0x00C8C8C8, 0x008B8B8B},
        {"16 weighted multiply green 40x20 at 128", 0, 11, 128, 0xFFFFFF, 20 << 5, 40 << 5, 26 << 5},
        {"16 colour bits above 15 are ignored", 0, 0, 0, 0xFFFFFF, 0xABCD1234, 0, 0x1234},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        MemImg_SetBlendMode(r.mode, r.p);
        MemImg_SetDrawBright(r.bright);
        EXPECT_EQ(FillOne(r.type, r.d, r.s), r.want);
    }
}

TEST_F(PixelBlend, NothingIsDrawnWhereTheModeOrParameterDrawsNothing) {
    struct Row { int mode, p; };
    // Modes 1 to 3 draw nothing at parameter 0; the other rows use mode numbers that draw nothing
    // whatever the parameter given here.
    const Row rows[] = {{1, 0}, {2, 0}, {3, 0}, {5, 128}, {7, 255}, {9, 1}, {12, 128}, {-1, 128}};
    for (int type : {0, 1})
        for (const auto& r : rows) {
            MemImg_SetBlendMode(r.mode, r.p);
            EXPECT_EQ(FillOne(type, 0x1234, 0xFFFFFFFF), 0x1234u) << "type " << type << " mode " << r.mode;
        }
}

// Every mode at both depths over random pixels, colours, parameters and
// bright colours, against the per-channel rules above.
TEST_F(PixelBlend, EveryModeMatchesThePerChannelRules) {
    // The fixed seed repeats the same sequence on every run, so a failing case can be reproduced.
    std::mt19937 rng(2024);
    const int modes[] = {0, 1, 2, 3, 4, 10, 11};
    for (int type : {0, 1}) {
        const bool wide = type == 1;
        Image img(32, 32, type);
        std::vector<uint32_t> before(32 * 32);
        for (int mode : modes)
            for (int round = 0; round < 12; ++round) {
                // The first two rounds pin the extreme weights 255 and 1, which random values
                // would seldom hit.
                const int p = round == 0 ? 255 : round == 1 ? 1 : int(rng() % 256);
                const uint32_t bright = round < 4 ? 0x00FFFFFF : rng() & 0x00FFFFFF;
                const uint32_t s = wide ? rng() : rng() & 0xFFFF;
                // The fill overwrites the image in place, so D is saved for the reference.
                for (int i = 0; i < 32 * 32; ++i) {
                    before[i] = wide ? rng() : rng() & 0xFFFF;
                    img.set(i % 32, i / 32, before[i]);
                }
                MemImg_SetBlendMode(mode, p);
                MemImg_SetDrawBright(bright);
                MemImg_FillBox(img.get(), nullptr, s);
                for (int i = 0; i < 32 * 32; ++i) {
                    // Weight 0 needs its own branch for modes 1 to 3: Reference would still alter
                    // low bits or the fourth byte in modes 2 and 3, whereas the fill leaves D
                    // untouched.
                    const uint32_t want = (mode >= 1 && mode <= 3 && p == 0) ? before[i]
                                                                            : Reference(wide, mode, p, bright, s, before[i]);
                    ASSERT_EQ(img.at(i % 32, i / 32), want) << "type " << type << " mode " << mode << " p " << p
                                                            << std::hex << " bright " << bright << " S " << s
                                                            << " D " << before[i];
                }
            }
    }
}

} // namespace
