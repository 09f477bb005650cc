// Pixel helpers of the software filters: ARGB base-image access, the
// luminance in 1/4096 units, the alpha tables, the clamps and the common
// frame of a per-pixel filter. Internal to the filter folder.
#pragma once
#include <cstdint>
#include "graphics/base_image.h"
#include "graphics/filter/graph_filter.h"

namespace DuZiz {
namespace filter_px {

inline uint8_t* At(const BaseImage* image, int x, int y) {
    return static_cast<uint8_t*>(image->pixels) + y * image->pitch + x * 4;
}
// Y = 2404 G + 1224 R + 466 B; white is 4094 x 255.
inline int Luma(int blue, int green, int red) { return 2404 * green + 1224 * red + 466 * blue; }
// M[c][a] = c x a / 255 and D[c][a] = min(255, c x 255 / a), 0 for a = 0.
inline int Mul(int c, int a) { return AlphaMultiplyTable[a][c]; }
inline int Div(int c, int a) { return AlphaDivideTable[c][a]; }
inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline float ClampF(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
inline uint32_t Pack(int blue, int green, int red, int alpha) {
    return uint32_t(blue) | uint32_t(green) << 8 | uint32_t(red) << 16 | uint32_t(alpha) << 24;
}
// A four-float colour as a pixel (each x 255, truncated, clamped); with the
// premultiplied flag the colour bytes are multiplied by its alpha.
inline uint32_t PixelOfFloatColor(const FloatColor& c, int premultiplied) {
    int r = Clamp255(int(c.red * 255.0f)), g = Clamp255(int(c.green * 255.0f));
    int b = Clamp255(int(c.blue * 255.0f)), a = Clamp255(int(c.alpha * 255.0f));
    if (premultiplied) {
        r = Mul(r, a);
        g = Mul(g, a);
        b = Mul(b, a);
    }
    return Pack(b, g, r, a);
}

// Prepares the images, calls fn(src, dst) for each pixel of the result
// (4 bytes each, blue first) and finishes; -1 when the preparation fails.
template <class Fn>
int ForEachPixel(GraphFilterOperation* op, int freshDestination, Fn fn) {
    if (PrepareFilterImages(op, freshDestination, -1, -1, nullptr) < 0) return -1;
    for (int y = 0; y < op->resultHeight; ++y) {
        for (int x = 0; x < op->resultWidth; ++x) fn(At(&op->sourceImage, x, y), At(&op->destinationImage, x, y));
    }
    return FinishFilterImages(op);
}

} // namespace filter_px
} // namespace DuZiz
