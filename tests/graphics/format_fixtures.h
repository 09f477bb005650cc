// Named pixel layouts for the graphics tests, built from their masks, and a
// one-call wrapper of the conversion blit for small pixel rows.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>
#include "graphics/base_image.h"
#include "graphics/convert_blit.h"

namespace gfx_test {

using DuZiz::ColorFormat;

inline ColorFormat Masks(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    ColorFormat f;
    DuZiz::SetColorFormatFromMasks(&f, depth, r, g, b, a, 0, 0, 0);
    return f;
}
inline ColorFormat Channels(int count, int bits, int isFloat) {
    ColorFormat f;
    DuZiz::SetColorFormatFromMasks(&f, 0, 0, 0, 0, 0, count, bits, isFloat);
    return f;
}

inline ColorFormat R5G6B5() { return Masks(16, 0xF800, 0x7E0, 0x1F, 0); }
inline ColorFormat X1R5G5B5() { return Masks(16, 0x7C00, 0x3E0, 0x1F, 0); }
inline ColorFormat A1R5G5B5() { return Masks(16, 0x7C00, 0x3E0, 0x1F, 0x8000); }
inline ColorFormat R5G5B5X1() { return Masks(16, 0xF800, 0x7C0, 0x3E, 0); }
inline ColorFormat R5G5B5A1() { return Masks(16, 0xF800, 0x7C0, 0x3E, 0x1); }
inline ColorFormat A4R4G4B4() { return Masks(16, 0xF00, 0xF0, 0xF, 0xF000); }
inline ColorFormat R8G8B8() { return Masks(24, 0xFF0000, 0xFF00, 0xFF, 0); }
inline ColorFormat B8G8R8() { return Masks(24, 0xFF, 0xFF00, 0xFF0000, 0); }
inline ColorFormat X8R8G8B8() { return Masks(32, 0xFF0000, 0xFF00, 0xFF, 0); }
inline ColorFormat A8R8G8B8() { return Masks(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000); }
inline ColorFormat X8B8G8R8() { return Masks(32, 0xFF, 0xFF00, 0xFF0000, 0); }
inline ColorFormat A8B8G8R8() { return Masks(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000); }
inline ColorFormat One8() { return Channels(1, 8, 0); }
inline ColorFormat Two8() { return Channels(2, 8, 0); }
// A palette of 8-bit indices whose entries are described as X8R8G8B8,
// or as A8R8G8B8 with `alpha`.
inline ColorFormat Palette(bool alpha = false) {
    ColorFormat f = Masks(8, 0xFF0000, 0xFF00, 0xFF, alpha ? 0xFF000000 : 0);
    return f;
}
inline void SetEntry(ColorFormat* f, int i, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    f->palette[i][0] = b;
    f->palette[i][1] = g;
    f->palette[i][2] = r;
    f->palette[i][3] = a;
}

// Little-endian pixel values in rows of `bytes` per pixel.
inline void Put(std::vector<uint8_t>& buf, size_t at, int bytes, uint32_t v) {
    for (int k = 0; k < bytes; ++k) buf[at + k] = uint8_t(v >> (8 * k));
}
inline uint32_t Get(const std::vector<uint8_t>& buf, size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = 0; k < bytes; ++k) v |= uint32_t(buf[at + k]) << (8 * k);
    return v;
}

// Converts one row of pixel values with the given flags; returns the
// destination values (dstBytes each) and the blit's result in *result.
struct BlitFlags {
    int key = 0;
    uint32_t keyColor = 0;
    int rounding = 0;
    int alphaOnly = 0;
    int redAsAlpha = 0;
    int paletteRemap = 0;
};
inline std::vector<uint32_t> ConvertRow(const ColorFormat& dst, int dstBytes, const ColorFormat& src, int srcBytes,
                                        const std::vector<uint32_t>& pixels, BlitFlags flags = {},
                                        int* result = nullptr) {
    int n = int(pixels.size());
    std::vector<uint8_t> s(size_t(n) * srcBytes + 4), d(size_t(n) * dstBytes + 4, 0);
    for (int i = 0; i < n; ++i) Put(s, size_t(i) * srcBytes, srcBytes, pixels[i]);
    const int rect[4] = {0, 0, n, 1};
    int r = DuZiz::ConvertImageFormatBlit(d.data(), int(d.size()), &dst, s.data(), int(s.size()), &src, nullptr, 0,
                                          nullptr, rect, flags.key, flags.keyColor, flags.rounding, flags.alphaOnly,
                                          flags.redAsAlpha, flags.paletteRemap, 0, 0);
    if (result) *result = r;
    std::vector<uint32_t> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out[i] = Get(d, size_t(i) * dstBytes, dstBytes);
    return out;
}

} // namespace gfx_test
