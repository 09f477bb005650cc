// The pixel step every software draw ends in: a source colour S meets a
// destination pixel D under the blend mode, an opacity p and the bright
// colour, bit for bit, on 16-bit 565 and 32-bit targets. Written once as
// templates over the depth and the mode; a draw picks its instance once
// (WithSolidPaint) and runs its own loop with the rule inline.
//
// The two depths round differently on purpose, and saved screens depend on
// it: the 16-bit blends (modes 1, 10, 11) go through the delta table and
// truncate toward zero, the 32-bit blends shift by 8 and round toward minus
// infinity. The bright step scales by b/256, so any tint other than exact
// white lowers a full channel. The packed add and subtract keep the lowest
// bits of green and red out of the sum as carry guards.
//
// Callers: the box, line, oval and circle draws, the blits and the
// one-colour triangle.
// Bad input: a 16-bit colour's bits 16-31 are dropped before use (they
// would index outside the tables); p is 0..255 by the draw state's setter.
// Threading: pure functions; the draw state is read by the callers.
#pragma once
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg.h"
#include <cstdint>

namespace DuZiz {
namespace soft {

enum class Blend { Copy, Alpha, Add, Subtract, Multiply, InvertedAlpha, WeightedMultiply };

// ---- 16-bit 565 --------------------------------------------------------

inline uint32_t Pack565(uint32_t r, uint32_t g, uint32_t b) { return r << 11 | g << 5 | b; }

inline uint32_t Bright16(uint32_t s, uint32_t bright) {
    if ((bright & 0xFFFFFF) == 0xFFFFFF) return s;
    return Pack565(((s >> 11) * (bright >> 16 & 0xFF)) >> 8, ((s >> 5 & 63) * (bright >> 8 & 0xFF)) >> 8,
                   ((s & 31) * (bright & 0xFF)) >> 8);
}

// D_c + delta[S_c - D_c] per channel; delta is the centre of a delta row.
inline uint32_t Alpha16(uint32_t d, uint32_t s, const int* delta) {
    const int dr = int(d >> 11), dg = int(d >> 5 & 63), db = int(d & 31);
    return Pack565(uint32_t(dr + delta[int(s >> 11) - dr]), uint32_t(dg + delta[int(s >> 5 & 63) - dg]),
                   uint32_t(db + delta[int(s & 31) - db]));
}

// Channels multiplied as 5- and 6-bit values, each shifted by its width.
inline uint32_t Multiply16(uint32_t d, uint32_t s) {
    return Pack565(((d >> 11) * (s >> 11)) >> 5, ((d >> 5 & 63) * (s >> 5 & 63)) >> 6, ((d & 31) * (s & 31)) >> 5);
}

inline uint32_t Scale16(uint32_t s, const int* mul) {
    return Pack565(uint32_t(mul[s >> 11]), uint32_t(mul[s >> 5 & 63]), uint32_t(mul[s & 31]));
}

inline uint32_t PackedAdd16(uint32_t d, uint32_t l) {
    const uint32_t k = (d & 0xF7DF) + (l & 0xF7DF);
    const uint32_t m = k & 0x08210820;
    return ((m - (m >> 5)) | ((d | l) & 0x0820) | k) & 0xFFFF;
}

inline uint32_t PackedSubtract16(uint32_t d, uint32_t l) {
    const uint32_t k = (d | 0x08210820) - (l & 0xF7DF);
    const uint32_t m = k & 0x08210820;
    return (k & (m - (m >> 5))) & 0xFFFF;
}

// ---- 32-bit ------------------------------------------------------------

inline uint32_t Bright32(uint32_t s, uint32_t bright) {
    if ((bright & 0xFFFFFF) == 0xFFFFFF) return s;
    return (s & 0xFF000000) | ((s >> 16 & 0xFF) * (bright >> 16 & 0xFF)) >> 8 << 16 |
           ((s >> 8 & 0xFF) * (bright >> 8 & 0xFF)) >> 8 << 8 | ((s & 0xFF) * (bright & 0xFF)) >> 8;
}

// (D_c * 256 + (S_c - D_c) * p) >> 8 per channel, rounding toward minus
// infinity; the fourth byte of D is kept.
inline uint32_t Alpha32(uint32_t d, uint32_t s, int p) {
    uint32_t out = d & 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int dc = int(d >> shift & 0xFF), sc = int(s >> shift & 0xFF);
        out |= uint32_t((dc * 256 + (sc - dc) * p) >> 8) << shift;
    }
    return out;
}

inline uint32_t Multiply32(uint32_t d, uint32_t s) {
    return (d & 0xFF000000) | ((d >> 16 & 0xFF) * (s >> 16 & 0xFF)) >> 8 << 16 |
           ((d >> 8 & 0xFF) * (s >> 8 & 0xFF)) >> 8 << 8 | ((d & 0xFF) * (s & 0xFF)) >> 8;
}

inline uint32_t Scale32(uint32_t s, const int* mul) {
    return uint32_t(mul[s >> 16 & 0xFF]) << 16 | uint32_t(mul[s >> 8 & 0xFF]) << 8 | uint32_t(mul[s & 0xFF]);
}

// The fourth byte becomes 1 when red overflowed.
inline uint32_t PackedAdd32(uint32_t d, uint32_t l) {
    const uint32_t k = (d & 0x00FEFEFF) + (l & 0x00FEFEFF);
    const uint32_t m = k & 0x01010100;
    return (m - (m >> 8)) | ((d | l) & 0x00010100) | k;
}

inline uint32_t PackedSubtract32(uint32_t d, uint32_t l) {
    const uint32_t k = (d | 0x01010100) - (l & 0xFEFEFEFF);
    const uint32_t m = k & 0x01010100;
    return k & (m - (m >> 8));
}

// ---- depths ------------------------------------------------------------

struct Depth16 {
    using Pixel = uint16_t;
    static constexpr int kBytes = 2;
    static uint32_t Bright(uint32_t s, uint32_t bright) { return Bright16(s & 0xFFFF, bright); }
    static uint32_t Alpha(uint32_t d, uint32_t s, int, const int* delta) { return Alpha16(d, s, delta); }
    static uint32_t Inverted(uint32_t s) { return ~s & 0xFFFF; }
    static uint32_t Multiply(uint32_t d, uint32_t s) { return Multiply16(d, s); }
    static uint32_t Scale(uint32_t s, const int* mul) { return Scale16(s, mul); }
    static uint32_t Add(uint32_t d, uint32_t l) { return PackedAdd16(d, l); }
    static uint32_t Subtract(uint32_t d, uint32_t l) { return PackedSubtract16(d, l); }
};

struct Depth32 {
    using Pixel = uint32_t;
    static constexpr int kBytes = 4;
    static uint32_t Bright(uint32_t s, uint32_t bright) { return Bright32(s, bright); }
    static uint32_t Alpha(uint32_t d, uint32_t s, int p, const int*) { return Alpha32(d, s, p); }
    static uint32_t Inverted(uint32_t s) { return ~s & 0xFFFFFF; }
    static uint32_t Multiply(uint32_t d, uint32_t s) { return Multiply32(d, s); }
    static uint32_t Scale(uint32_t s, const int* mul) { return Scale32(s, mul); }
    static uint32_t Add(uint32_t d, uint32_t l) { return PackedAdd32(d, l); }
    static uint32_t Subtract(uint32_t d, uint32_t l) { return PackedSubtract32(d, l); }
};

// One blend rule with everything that depends only on the draw settled at
// construction: S after the bright step (I for mode 10, L for modes 2 and
// 3), p and its delta row.
template <class Depth, Blend M>
struct SolidPaint {
    using Pixel = typename Depth::Pixel;
    uint32_t s;
    int p;
    const int* delta;

    // 32-bit alpha blends of one colour: S_c x p for red and blue side by
    // side and for green, so a pixel costs two multiplications. Each lane
    // stays below 65,536, so the sums equal the per-channel formula.
    uint32_t spRedBlue = 0, spGreen = 0;

    SolidPaint(uint32_t colour, int param) : s(colour), p(param), delta(MemImg_DeltaRow(param)) {
        if constexpr (M == Blend::Add || M == Blend::Subtract) s = Depth::Scale(colour, MemImgMulTable[param]);
        if constexpr (M == Blend::InvertedAlpha) s = Depth::Inverted(colour);
        spRedBlue = (s & 0x00FF00FF) * uint32_t(p);
        spGreen = (s & 0x0000FF00) * uint32_t(p);
    }

    uint32_t Apply(uint32_t d) const {
        if constexpr (M == Blend::Copy) return s;
        else if constexpr ((M == Blend::Alpha || M == Blend::InvertedAlpha) && Depth::kBytes == 4) {
            const uint32_t q = 256 - uint32_t(p);
            return (d & 0xFF000000) | (((d & 0x00FF00FF) * q + spRedBlue) >> 8 & 0x00FF00FF) |
                   (((d & 0x0000FF00) * q + spGreen) >> 8 & 0x0000FF00);
        }
        else if constexpr (M == Blend::Alpha || M == Blend::InvertedAlpha) return Depth::Alpha(d, s, p, delta);
        else if constexpr (M == Blend::Add) return Depth::Add(d, s);
        else if constexpr (M == Blend::Subtract) return Depth::Subtract(d, s);
        else if constexpr (M == Blend::Multiply) return Depth::Multiply(d, s);
        else return Depth::Alpha(d, Depth::Multiply(d, s), p, delta);
    }

    void operator()(Pixel* px) const { *px = Pixel(Apply(*px)); }

    void Row(Pixel* px, int count) const {
        if constexpr (M == Blend::Copy) {
            const Pixel v = Pixel(s);
            for (int i = 0; i < count; ++i) px[i] = v;
        } else {
            for (int i = 0; i < count; ++i) px[i] = Pixel(Apply(px[i]));
        }
    }
};

// Runs draw(paint) with the rule of the draw state's mode and parameter for
// a colour whose bright step has already been taken (the triangle prepares
// its colour through the multiply table). False, with draw never called,
// where the mode or parameter draws nothing (modes 1-3 at p = 0, unknown
// modes).
template <class Depth, class Draw>
bool WithPreparedPaintAt(uint32_t s, const MemImgDrawSettings& st, Draw&& draw) {
    const int p = st.blendParam < 0 ? 0 : st.blendParam > 255 ? 255 : st.blendParam;
    switch (st.blendMode) {
    case 0: draw(SolidPaint<Depth, Blend::Copy>(s, p)); return true;
    case 1:
        if (p == 0) return false;
        if (p == 255) draw(SolidPaint<Depth, Blend::Copy>(s, p));
        else draw(SolidPaint<Depth, Blend::Alpha>(s, p));
        return true;
    case 2:
        if (p == 0) return false;
        draw(SolidPaint<Depth, Blend::Add>(s, p));
        return true;
    case 3:
        if (p == 0) return false;
        draw(SolidPaint<Depth, Blend::Subtract>(s, p));
        return true;
    case 4: draw(SolidPaint<Depth, Blend::Multiply>(s, p)); return true;
    case 10: draw(SolidPaint<Depth, Blend::InvertedAlpha>(s, p)); return true;
    case 11: draw(SolidPaint<Depth, Blend::WeightedMultiply>(s, p)); return true;
    }
    return false;
}

// The same for a colour before the bright step of b/256.
template <class Depth, class Draw>
bool WithSolidPaintAt(uint32_t colour, const MemImgDrawSettings& st, Draw&& draw) {
    return WithPreparedPaintAt<Depth>(Depth::Bright(colour, st.bright), st, draw);
}

// The same for a destination colour type (0 16-bit, 1 32-bit); draw is a
// generic callable, instantiated once per depth and rule, that finds the
// pixel type as the paint's Pixel.
template <class Draw>
bool WithSolidPaint(int colorType, uint32_t colour, const MemImgDrawSettings& st, Draw&& draw) {
    if (colorType == 0) return WithSolidPaintAt<Depth16>(colour, st, draw);
    if (colorType == 1) return WithSolidPaintAt<Depth32>(colour, st, draw);
    return false;
}

// The colour type of an image a blended draw may write (0 or 1), or -1 for
// an empty record, a paletted, alpha or single-channel image.
inline int BlendTargetType(const MEMIMG* image) {
    if (!MemImg_IsValid(image)) return -1;
    const MemImgStore* st = image->store;
    if (st->paletteFlag == 1 || st->alphaFlag == 1 || (st->colorType != 0 && st->colorType != 1)) return -1;
    return st->colorType;
}

// The draw area intersected with the image; false when that is empty.
inline bool ClipDrawArea(const MEMIMG* image, const MemImgDrawSettings& st, IntRect* area) {
    const IntRect bound = {0, 0, image->width, image->height};
    *area = st.drawArea;
    ClampRectIntoRect(area, &bound);
    return area->right > area->left && area->bottom > area->top;
}

} // namespace soft
} // namespace DuZiz
