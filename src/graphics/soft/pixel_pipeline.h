// The per-pixel step of the image draws (the blit, the stretched blit and
// the textured triangle): a source pixel (texel) meets a destination pixel
// under the blend mode, the blend parameter p, the bright colour, the colour
// key or the source alpha, and the blend-image opacity o. Written once as a
// template over the destination depth, the texel form, the mode and the
// three modifiers (blend image, bright, key); each draw picks one instance
// per call through SelectImageLoop, so a loop tests nothing per pixel but
// the key or alpha.
//
// Arithmetic, kept exactly because saved screens and games' looks depend on
// it:
// - 32-bit: the opacity is a product of up to three factors (p in modes 1,
//   2, 3, 10, 11; o; a), one 8-bit shift per factor, flooring; bright goes
//   through the multiply table per texel (floor(b x c / 255)); modes 2 and
//   3 scale by floor(x p / 255) only when p is the only factor.
// - 16-bit: fields are kept at 5 and 6 bits; unweighted modes 1, 10 and 11
//   go through the delta table (truncating toward zero), weighted ones
//   shift by 8 or 16 bits (flooring); modes 2 and 3 of an alpha texel
//   without blend image weigh by a before bright; mode 11 of such a texel
//   without bright keeps its green product to 1/32 of a step.
// - An alpha texel under the key flag: a = 0 is skipped in every mode
//   (mode 4 included, so that such a pixel stays transparent instead of
//   turning black), a = 255 is drawn without the alpha factor. Without the
//   key flag every alpha texel is weighed by a, also in mode 0, so that an
//   image with alpha looks the same at every scale.
//
// Callers: blit.cpp, stretch_blit.cpp and triangle.cpp (which tests each
// texel against the texture before it calls the step).
// Threading: pure; the tables are read as built.
#pragma once
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg.h"
#include "graphics/soft/pixel_blend.h"
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

namespace DuZiz {
namespace soft {

enum class Form { Paletted, Direct, DirectAlpha };

struct PixelContext {
    const void* palette;
    uint32_t key;
    int p;
    const int* mulP;       // MemImgMulTable row of p
    const int* delta;      // centre of the delta row of p
    const int* mulR;       // rows of the bright colour's red, green and blue bytes
    const int* mulG;
    const int* mulB;
};

template <class Depth, Form F>
constexpr int TexelBytes() {
    if constexpr (F == Form::Paletted) return 1;
    else if constexpr (F == Form::DirectAlpha) return 4;
    else return Depth::kBytes;
}

inline uint32_t Load32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }
inline uint32_t Load16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }

// Modes whose opacity list starts with p.
constexpr bool TakesP(int m) { return m == 1 || m == 2 || m == 3 || m == 10 || m == 11; }

// D + floor((Y - D) x weight / 2^shift) per channel or field value, formed
// as D x 2^shift + (Y - D) x weight in 32-bit wrap-around arithmetic: with
// D, Y <= 255 and weight < 2^shift <= 2^24 the true sum always lies in
// 0 .. 2^32 - 1, so the wrapped sum is exact (the products of three factors
// and 255 pass the signed range; no 64-bit step is needed).
inline int Move(int d, int y, uint32_t weight, int shift) {
    return int(((uint32_t(d) << shift) + uint32_t(y - d) * weight) >> shift);
}

template <Form F, int M, bool B, bool Br, bool Key>
inline void BlendTexel32(const PixelContext& c, const uint8_t* s, const uint8_t* blend, uint32_t* d) {
    uint32_t colour;
    int a = 255;
    if constexpr (F == Form::Paletted) {
        const uint32_t index = *s;
        if constexpr (Key) if (index == c.key) return;
        colour = static_cast<const uint32_t*>(c.palette)[index];
    } else {
        colour = Load32(s);
        if constexpr (F == Form::Direct && Key) if (colour == c.key) return;
        if constexpr (F == Form::DirectAlpha) a = int(colour >> 24);
    }
    bool useA = false;
    if constexpr (F == Form::DirectAlpha) {
        if constexpr (Key) {
            if (a == 0) return;
            useA = a != 255;
        } else {
            useA = true;
        }
    }
    if constexpr (M == 0 && !B && !Br) {
        if (!useA) {   // whole-pixel copy, fourth byte included
            *d = colour;
            return;
        }
    }
    int x[3] = {int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF)};   // b, g, r
    if constexpr (M == 10) for (int& v : x) v = 255 - v;
    if constexpr (Br) {
        x[0] = c.mulB[x[0]];
        x[1] = c.mulG[x[1]];
        x[2] = c.mulR[x[2]];
    }
    uint32_t weight = 1;
    int n = 0;
    if constexpr (TakesP(M)) { weight *= c.p; ++n; }
    if constexpr (B) { weight *= MemImgBorderTable[*blend]; ++n; }
    if (useA) { weight *= a; ++n; }
    const uint32_t dv = *d;
    const int dc[3] = {int(dv & 0xFF), int(dv >> 8 & 0xFF), int(dv >> 16 & 0xFF)};
    int out[3];
    if constexpr (M == 2 || M == 3) {
        uint32_t l = 0;
        if (n == 1) {
            // Mul(p, x) for red and blue side by side and for green, without
            // the table: floor(v / 255) = (v + (v >> 8) + 1) >> 8 holds for
            // every v = x * p up to 65,025, and no lane passes 65,280.
            const uint32_t xv = uint32_t(x[2]) << 16 | uint32_t(x[1]) << 8 | uint32_t(x[0]);
            const uint32_t rb = (xv & 0x00FF00FF) * weight, g = (xv >> 8 & 0xFF) * weight;
            l = ((rb + (rb >> 8 & 0x00FF00FF) + 0x00010001) >> 8 & 0x00FF00FF) | ((g + (g >> 8) + 1) & 0xFF00);
        } else {
            for (int i = 0; i < 3; ++i) l |= ((uint32_t(x[i]) * weight) >> (8 * n)) << (8 * i);
        }
        *d = M == 2 ? PackedAdd32(dv, l) : PackedSubtract32(dv, l);
        return;
    } else if constexpr (M == 4) {
        for (int i = 0; i < 3; ++i) out[i] = int((uint32_t(x[i]) * uint32_t(dc[i]) * weight) >> (8 * (n + 1)));
    } else {
        int y[3] = {x[0], x[1], x[2]};
        if constexpr (M == 11) for (int i = 0; i < 3; ++i) y[i] = (dc[i] * x[i]) >> 8;
        if (n == 1) {
            // One factor (at most 255): (D x (256 - w) + Y x w) >> 8, which
            // equals the move, for red and blue side by side; no lane
            // passes 65,280.
            const uint32_t w = uint32_t(weight), q = 256 - w;
            const uint32_t yv = uint32_t(y[2]) << 16 | uint32_t(y[1]) << 8 | uint32_t(y[0]);
            *d = (dv & 0xFF000000) | (((dv & 0x00FF00FF) * q + (yv & 0x00FF00FF) * w) >> 8 & 0x00FF00FF) |
                 (((dv & 0x0000FF00) * q + (yv & 0x0000FF00) * w) >> 8 & 0x0000FF00);
            return;
        }
        for (int i = 0; i < 3; ++i) out[i] = n == 0 ? y[i] : Move(dc[i], y[i], weight, 8 * n);
    }
    *d = (dv & 0xFF000000) | uint32_t(out[2]) << 16 | uint32_t(out[1]) << 8 | uint32_t(out[0]);
}

template <Form F, int M, bool B, bool Br, bool Key>
inline void BlendTexel16(const PixelContext& c, const uint8_t* s, const uint8_t* blend, uint16_t* d) {
    uint32_t texel;
    int a = 255;
    if constexpr (F == Form::Paletted) {
        const uint32_t index = *s;
        if constexpr (Key) if (index == c.key) return;
        texel = static_cast<const uint16_t*>(c.palette)[index];
    } else if constexpr (F == Form::Direct) {
        texel = Load16(s);
        if constexpr (Key) if (texel == c.key) return;
    } else {
        const uint32_t word = Load32(s);
        texel = word & 0xFFFF;
        a = int(word >> 16 & 0xFF);
    }
    bool useA = false;
    if constexpr (F == Form::DirectAlpha) {
        if constexpr (Key) {
            if (a == 0) return;
            useA = a != 255;
        } else {
            useA = true;
        }
    }
    uint32_t sv = M == 10 ? ~texel & 0xFFFF : texel;
    int sc[3] = {int(sv >> 11), int(sv >> 5 & 63), int(sv & 31)};   // r, g, b
    if constexpr (Br) {
        sc[0] = c.mulR[sc[0]];
        sc[1] = c.mulG[sc[1]];
        sc[2] = c.mulB[sc[2]];
    }
    constexpr int width[3] = {5, 6, 5};
    uint32_t w = 0;
    int k = 0;
    bool weighted = false;
    if (useA) {
        weighted = true;
        w = B ? uint32_t(a) * MemImgBorderTable[*blend] : uint32_t(a);
        k = B ? 16 : 8;
    } else if constexpr (B) {
        weighted = true;
        w = MemImgBorderTable[*blend];
        k = 8;
    }
    const uint32_t dv = *d;
    const int dc[3] = {int(dv >> 11), int(dv >> 5 & 63), int(dv & 31)};
    int out[3];
    if constexpr (M == 2 || M == 3) {
        int l[3];
        for (int i = 0; i < 3; ++i) {
            int xc = sc[i];
            if (weighted) {
                if constexpr (B) {
                    xc = int((uint32_t(sc[i]) * w) >> k);
                } else {
                    // The alpha weighs the raw field first; bright scales the result.
                    const int raw[3] = {int(texel >> 11), int(texel >> 5 & 63), int(texel & 31)};
                    xc = (raw[i] * a) >> 8;
                    if constexpr (Br) xc = (i == 0 ? c.mulR : i == 1 ? c.mulG : c.mulB)[xc];
                }
            }
            l[i] = c.mulP[xc];
        }
        const uint32_t lv = Pack565(uint32_t(l[0]), uint32_t(l[1]), uint32_t(l[2]));
        *d = uint16_t(M == 2 ? PackedAdd16(dv, lv) : PackedSubtract16(dv, lv));
        return;
    } else {
        for (int i = 0; i < 3; ++i) {
            if constexpr (M == 0) {
                out[i] = weighted ? Move(dc[i], sc[i], w, k) : sc[i];
            } else if constexpr (M == 1 || M == 10) {
                out[i] = weighted ? Move(dc[i], sc[i], w * c.p, k + 8) : dc[i] + c.delta[sc[i] - dc[i]];
            } else if constexpr (M == 4) {
                out[i] = weighted ? int((uint32_t(dc[i]) * uint32_t(sc[i]) * w) >> (width[i] + k)) : (dc[i] * sc[i]) >> width[i];
            } else {   // 11
                const int t = (sc[i] * dc[i]) >> width[i];
                out[i] = weighted ? Move(dc[i], t, w * c.p, k + 8) : dc[i] + c.delta[t - dc[i]];
            }
        }
        if constexpr (M == 11 && !B && !Br) {
            // Green of an alpha texel without blend image and bright: the
            // product kept to 1/32 of a step.
            if (useA) {
                const int64_t g = dc[1], sg = texel >> 5 & 63;
                out[1] = int(((int64_t(1) << 21) * g + (((sg * g) >> 1) - 32 * g) * a * c.p) >> 21);
            }
        }
    }
    *d = uint16_t(Pack565(uint32_t(out[0]), uint32_t(out[1]), uint32_t(out[2])));
}

template <class Depth, Form F, int M, bool B, bool Br, bool Key>
inline void BlendTexel(const PixelContext& c, const uint8_t* s, const uint8_t* blend, uint8_t* d) {
    if constexpr (Depth::kBytes == 4)
        BlendTexel32<F, M, B, Br, Key>(c, s, blend, reinterpret_cast<uint32_t*>(d));
    else
        BlendTexel16<F, M, B, Br, Key>(c, s, blend, reinterpret_cast<uint16_t*>(d));
}

// The mode a draw runs for the draw state's mode and p: mode 1 at p = 255
// runs mode 0; -1 where nothing is drawn (modes 1 and 2 at p = 0, mode 3 at
// p = 0 for direct sources, unknown modes). A paletted mode 3 runs at p = 0.
inline int EffectiveImageMode(int mode, int p, bool paletted) {
    switch (mode) {
    case 0: case 4: case 10: case 11: return mode;
    case 1: return p == 0 ? -1 : p == 255 ? 0 : 1;
    case 2: return p == 0 ? -1 : 2;
    case 3: return p == 0 && !paletted ? -1 : 3;
    }
    return -1;
}

// ---- whole rows of the common 32-bit draws ------------------------------
// Tiles, characters and pictures drawn 1:1 into a 32-bit screen without
// blend image or bright: mode 0, and mode 1 (the characters and the
// panorama of the software mode are drawn at p = 254). One tight loop per
// case, the weights settled per row, each pixel exactly as BlendTexel32
// makes it. Plain integer code: on the emulated machines the software mode
// serves, vector instructions cost more than they save.

// The move with one factor w (0..255) for the red, green and blue bytes:
// (D x (256 - w) + S x w) >> 8, red and blue side by side (no lane passes
// 255 x 256); the fourth byte of D kept.
inline uint32_t MoveOneFactor(uint32_t d, uint32_t s, uint32_t w) {
    const uint32_t q = 256 - w;
    return (d & 0xFF000000) | (((d & 0x00FF00FF) * q + (s & 0x00FF00FF) * w) >> 8 & 0x00FF00FF) |
           (((d & 0x0000FF00) * q + (s & 0x0000FF00) * w) >> 8 & 0x0000FF00);
}

// The move with a weight w below 65,536 of 16 bits: D + floor((S - D) x w /
// 65536) per byte; the product stays within 32 signed bits and the shift
// of a negative one rounds toward minus infinity.
inline uint32_t MoveTwoFactors(uint32_t d, uint32_t s, int32_t w) {
    const int32_t db = int32_t(d & 0xFF), dg = int32_t(d >> 8 & 0xFF), dr = int32_t(d >> 16 & 0xFF);
    const int32_t sb = int32_t(s & 0xFF), sg = int32_t(s >> 8 & 0xFF), sr = int32_t(s >> 16 & 0xFF);
    return (d & 0xFF000000) | uint32_t(dr + ((sr - dr) * w >> 16)) << 16 | uint32_t(dg + ((sg - dg) * w >> 16)) << 8 |
           uint32_t(db + ((sb - db) * w >> 16));
}

// The same for the opaque texels of one weight w = p x 255, through a table
// of the 511 differences: D + step[S - D]. Built for the last p asked for;
// drawing runs on one thread.
inline const int32_t* OpaqueSteps(uint32_t p) {
    static int32_t steps[511];
    static uint32_t builtFor = 0;   // p is 1..254 here: 0 means none yet
    if (builtFor != p) {
        const int32_t w = int32_t(p * 255);
        for (int32_t k = -255; k <= 255; ++k) steps[k + 255] = k * w >> 16;
        builtFor = p;
    }
    return steps + 255;
}

inline uint32_t MoveBySteps(uint32_t d, uint32_t s, const int32_t* step) {
    const int32_t db = int32_t(d & 0xFF), dg = int32_t(d >> 8 & 0xFF), dr = int32_t(d >> 16 & 0xFF);
    return (d & 0xFF000000) | uint32_t(dr + step[int32_t(s >> 16 & 0xFF) - dr]) << 16 |
           uint32_t(dg + step[int32_t(s >> 8 & 0xFF) - dg]) << 8 | uint32_t(db + step[int32_t(s & 0xFF) - db]);
}

template <Form F, int M, bool Key>
constexpr bool HasRow32() {
    return (M == 0 || M == 1) && (F == Form::Direct || F == Form::DirectAlpha);
}

// Writes d[i] = take ? drawn : d[i] for every pixel without a branch per
// pixel (under emulation every branch ends a translated block), four at a
// time. drawn(v, old) gives the drawn colour, take(v) 0 or ~0.
template <class Drawn, class Take>
inline void SelectRow(const uint32_t* s, uint32_t* d, int n, Drawn drawn, Take take) {
    auto one = [&](int i) {
        const uint32_t v = s[i], old = d[i], m = take(v);
        d[i] = (drawn(v, old) & m) | (old & ~m);
    };
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        one(i);
        one(i + 1);
        one(i + 2);
        one(i + 3);
    }
    for (; i < n; ++i) one(i);
}

// How the alphas of a row's texels fall: some partial, each 0 or 255, or
// all 255.
enum class RowAlpha { Partial, ZeroOrFull, Full };
inline RowAlpha ClassifyRowAlpha(const uint32_t* s, int n) {
    uint32_t partial = 0, all = 0xFF000000;
    for (int i = 0; i < n; ++i) {
        partial |= uint32_t(uint8_t((s[i] >> 24) + 1)) >> 1;   // 0 for a = 0 and 255
        all &= s[i];
    }
    return partial != 0 ? RowAlpha::Partial : all == 0xFF000000 ? RowAlpha::Full : RowAlpha::ZeroOrFull;
}

// Four texels a step, unless the destination starts within a step after
// the source (an image drawn onto itself a texel or three to the right),
// where each texel is copied after the one before as written.
inline void CopyRow(const uint32_t* s, uint32_t* d, int n) {
    int i = 0;
    if (reinterpret_cast<uintptr_t>(d) - reinterpret_cast<uintptr_t>(s) >= 16) {
        for (; i + 4 <= n; i += 4) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), four);
        }
    }
    for (; i < n; ++i) d[i] = s[i];
}

template <Form F, int M, bool Key>
void BlendRow32(const PixelContext& c, const uint8_t* src, uint32_t* d, int n) {
    const uint32_t* s = reinterpret_cast<const uint32_t*>(src);   // 32-bit rows are 4-byte aligned
    const uint32_t key = c.key, p = uint32_t(c.p);
    auto copy = [](uint32_t v, uint32_t) { return v; };
    auto moveP = [p](uint32_t v, uint32_t old) { return MoveOneFactor(old, v, p); };
    auto notKey = [key](uint32_t v) { return 0u - uint32_t(v != key); };
    auto visible = [](uint32_t v) { return 0u - uint32_t((v >> 24) != 0); };
    if constexpr (F == Form::Direct) {
        if constexpr (M == 0 && !Key) {
            // Long rows by the library's copy; short ones (a tile's) cost
            // less without its call. Rows that overlap (an image drawn onto
            // itself) go texel after texel, which the library's copy does
            // not promise.
            const uintptr_t from = reinterpret_cast<uintptr_t>(s), to = reinterpret_cast<uintptr_t>(d);
            const uintptr_t bytes = uintptr_t(n) * 4;
            if (n >= 64 && (to + bytes <= from || from + bytes <= to)) {
                std::memcpy(d, s, size_t(n) * 4);
                return;
            }
            CopyRow(s, d, n);
        } else if constexpr (M == 0) {
            SelectRow(s, d, n, copy, notKey);
        } else if constexpr (Key) {
            SelectRow(s, d, n, moveP, notKey);
        } else {
            SelectRow(s, d, n, moveP, [](uint32_t) { return ~0u; });
        }
    } else if constexpr (Key) {
        // a = 0 skipped, a = 255 without the alpha factor.
        const RowAlpha kind = ClassifyRowAlpha(s, n);
        if (kind == RowAlpha::Full) {
            if constexpr (M == 0) CopyRow(s, d, n);
            else SelectRow(s, d, n, moveP, [](uint32_t) { return ~0u; });
            return;
        }
        if (kind == RowAlpha::ZeroOrFull) {
            if constexpr (M == 0) SelectRow(s, d, n, copy, visible);
            else SelectRow(s, d, n, moveP, visible);
            return;
        }
        for (int i = 0; i < n; ++i) {
            const uint32_t v = s[i], a = v >> 24;
            if (a == 0) continue;
            if constexpr (M == 0) d[i] = a == 255 ? v : MoveOneFactor(d[i], v, a);
            else d[i] = a == 255 ? MoveOneFactor(d[i], v, p) : MoveTwoFactors(d[i], v, int32_t(p * a));
        }
    } else {
        // Every texel weighed by its alpha.
        if constexpr (M == 0) {
            for (int i = 0; i < n; ++i) d[i] = MoveOneFactor(d[i], s[i], s[i] >> 24);
        } else {
            const int32_t* step = OpaqueSteps(p);
            for (int i = 0; i < n; ++i) {
                const uint32_t v = s[i], a = v >> 24;
                d[i] = a == 255 ? MoveBySteps(d[i], v, step) : MoveTwoFactors(d[i], v, int32_t(p * a));
            }
        }
    }
}

// A walk calls visit(texel, blend byte or null, destination pixel) for each
// pixel it draws; each loop instance runs one walk with one rule inline. A
// walk that goes by whole unscaled rows (kRowWise) also offers
// RunRows(row(source, destination, count)) for the row forms above.
template <class Walk>
using ImageLoop = void (*)(const PixelContext&, const Walk&);

template <class W, class = void>
struct WalksRows : std::false_type {};
template <class W>
struct WalksRows<W, std::void_t<decltype(W::kRowWise)>> : std::true_type {};

template <class Walk, class Depth, Form F, int M, bool B, bool Br, bool Key>
void RunImageLoop(const PixelContext& c, const Walk& walk) {
    if constexpr (WalksRows<Walk>::value && Depth::kBytes == 4 && !B && !Br && HasRow32<F, M, Key>()) {
        walk.RunRows([&c](const uint8_t* s, uint8_t* d, int n) {
            BlendRow32<F, M, Key>(c, s, reinterpret_cast<uint32_t*>(d), n);
        });
    } else {
        walk.template Run<TexelBytes<Depth, F>(), Depth::kBytes, B>(
            [&c](const uint8_t* s, const uint8_t* blend, uint8_t* d) { BlendTexel<Depth, F, M, B, Br, Key>(c, s, blend, d); });
    }
}

template <class Walk, class Depth, Form F, int M>
ImageLoop<Walk> PickModifiers(bool blend, bool bright, bool key) {
    static constexpr ImageLoop<Walk> loops[8] = {
        &RunImageLoop<Walk, Depth, F, M, false, false, false>, &RunImageLoop<Walk, Depth, F, M, false, false, true>,
        &RunImageLoop<Walk, Depth, F, M, false, true, false>,  &RunImageLoop<Walk, Depth, F, M, false, true, true>,
        &RunImageLoop<Walk, Depth, F, M, true, false, false>,  &RunImageLoop<Walk, Depth, F, M, true, false, true>,
        &RunImageLoop<Walk, Depth, F, M, true, true, false>,   &RunImageLoop<Walk, Depth, F, M, true, true, true>,
    };
    return loops[(blend ? 4 : 0) + (bright ? 2 : 0) + (key ? 1 : 0)];
}

template <class Walk, class Depth, Form F>
ImageLoop<Walk> PickMode(int mode, bool blend, bool bright, bool key) {
    switch (mode) {
    case 0: return PickModifiers<Walk, Depth, F, 0>(blend, bright, key);
    case 1: return PickModifiers<Walk, Depth, F, 1>(blend, bright, key);
    case 2: return PickModifiers<Walk, Depth, F, 2>(blend, bright, key);
    case 3: return PickModifiers<Walk, Depth, F, 3>(blend, bright, key);
    case 4: return PickModifiers<Walk, Depth, F, 4>(blend, bright, key);
    case 10: return PickModifiers<Walk, Depth, F, 10>(blend, bright, key);
    case 11: return PickModifiers<Walk, Depth, F, 11>(blend, bright, key);
    }
    return nullptr;
}

// The loop for a source store and the draw state, or null where nothing is
// drawn. Fills the context's table rows.
template <class Walk>
ImageLoop<Walk> SelectImageLoop(const MemImgStore* source, const MemImgDrawSettings& st, bool blend, bool key,
                                PixelContext* c) {
    const int p = st.blendParam < 0 ? 0 : st.blendParam > 255 ? 255 : st.blendParam;
    const bool paletted = source->paletteFlag == 1;
    const int mode = EffectiveImageMode(st.blendMode, p, paletted);
    if (mode < 0) return nullptr;
    const bool bright = (st.bright & 0xFFFFFF) != 0xFFFFFF;
    c->palette = source->palette;
    c->key = source->colorKey;
    c->p = p;
    c->mulP = MemImgMulTable[p];
    c->delta = MemImg_DeltaRow(p);
    c->mulR = MemImgMulTable[st.bright >> 16 & 0xFF];
    c->mulG = MemImgMulTable[st.bright >> 8 & 0xFF];
    c->mulB = MemImgMulTable[st.bright & 0xFF];
    if (paletted && !source->palette) return nullptr;
    const Form form = paletted ? Form::Paletted : source->alphaFlag == 1 ? Form::DirectAlpha : Form::Direct;
    if (source->colorType == 1) {
        switch (form) {
        case Form::Paletted: return PickMode<Walk, Depth32, Form::Paletted>(mode, blend, bright, key);
        case Form::Direct: return PickMode<Walk, Depth32, Form::Direct>(mode, blend, bright, key);
        case Form::DirectAlpha: return PickMode<Walk, Depth32, Form::DirectAlpha>(mode, blend, bright, key);
        }
    } else if (source->colorType == 0) {
        switch (form) {
        case Form::Paletted: return PickMode<Walk, Depth16, Form::Paletted>(mode, blend, bright, key);
        case Form::Direct: return PickMode<Walk, Depth16, Form::Direct>(mode, blend, bright, key);
        case Form::DirectAlpha: return PickMode<Walk, Depth16, Form::DirectAlpha>(mode, blend, bright, key);
        }
    }
    return nullptr;
}

// Whether the source may be drawn into the destination: both hold images
// of the same colour type, 0 or 1, and the destination has neither palette
// nor alpha.
inline bool CanDrawImage(const MEMIMG* dest, const MEMIMG* source) {
    if (!MemImg_IsValid(dest) || !MemImg_IsValid(source)) return false;
    const MemImgStore* d = dest->store;
    return d->colorType == source->store->colorType && d->paletteFlag != 1 && d->alphaFlag != 1 &&
           (d->colorType == 0 || d->colorType == 1);
}

// Whether a blend image is a single-channel 8-bit image (colour type 2; a
// paletted image has one byte per pixel too, but its bytes are indices)
// and covers source columns below `right` and rows below `bottom`.
inline bool BlendImageCovers(const MEMIMG* blend, int64_t right, int64_t bottom) {
    return MemImg_IsValid(blend) && blend->store->colorType == 2 && blend->store->format->bytesPerPixel == 1 &&
           blend->width >= right && blend->height >= bottom;
}

} // namespace soft
} // namespace DuZiz
