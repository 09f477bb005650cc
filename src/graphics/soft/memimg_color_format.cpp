/*
 * Builds pixel format records from channel masks and converts rectangles of pixels between two
 * such formats. The masks are reduced once to shifts and widths, which the blit then reads for
 * each pixel, so both formats must be filled in before a conversion. A pixel is loaded as a raw
 * integer, tested against the key, split into channels, rescaled, packed and stored. Nothing is
 * kept between calls, and palettes are not consulted.
 */
#include "graphics/soft/memimg_color_format.h"
#include <cstring>

namespace DuZiz {

namespace {

// Measures only the lowest unbroken run of set bits. The 565 green mask 0x07E0 gives shift 5 and
// width 6.
void ShiftAndWidth(uint32_t mask, uint8_t* shift, uint8_t* width) {
    *shift = 0;
    *width = 0;
    // An absent channel keeps shift 0 and width 0; the search below needs at least one set bit to
    // stop.
    if (!mask) return;
    int s = 0;
    while (!(mask >> s & 1)) ++s;
    int w = 0;
    while (s + w < 32 && (mask >> (s + w) & 1)) ++w;
    *shift = uint8_t(s);
    *width = uint8_t(w);
}

// The 2- and 4-byte cases go through memcpy, so the pixel address needs no alignment.
uint32_t LoadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
    case 1: return p[0];
    case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    case 4: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
    return 0;
}

void StorePixel(uint8_t* p, int bytes, uint32_t v) {
    switch (bytes) {
    case 1: p[0] = uint8_t(v); break;
    case 2: { uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); break; }
    case 3: p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); break;
    case 4: std::memcpy(p, &v, 4); break;
    }
}

// A channel value of `from` bits as one of `to` bits: narrowing drops low
// bits, widening repeats the value's top bits below it.
uint32_t Rescale(uint32_t v, int from, int to) {
    // Width 0 means the channel is absent and yields 0. It must leave here, since the widening
    // loop would take no bits and never end.
    if (from == to || from == 0) return from == 0 ? 0 : v;
    if (from > to) return v >> (from - to);
    // Widening 5 bits to 8 turns 10101 into 10101101: all five bits first, then the top three
    // again. So 0 stays 0 and 31 becomes 255.
    uint32_t out = 0;
    int filled = 0;
    while (filled < to) {
        int take = to - filled < from ? to - filled : from;
        out = out << take | v >> (from - take);
        filled += take;
    }
    return out;
}

} // namespace

int MemImg_SetColorFormatFromMasks(MemImgColorFormat* f, int bits, uint32_t red, uint32_t green,
                                   uint32_t blue, uint32_t alpha, int channelCount, int channelBits,
                                   int floatFlag) {
    // This clears the palette too, so palette entries have to be written after this call.
    std::memset(f, 0, sizeof(*f));
    f->formatType = 0;
    f->bytesPerPixel = uint8_t(bits / 8);
    f->bitDepth = uint8_t(bits);
    f->redMask = red;
    f->greenMask = green;
    f->blueMask = blue;
    f->alphaMask = alpha;
    ShiftAndWidth(red, &f->redShift, &f->redWidth);
    ShiftAndWidth(green, &f->greenShift, &f->greenWidth);
    ShiftAndWidth(blue, &f->blueShift, &f->blueWidth);
    ShiftAndWidth(alpha, &f->alphaShift, &f->alphaWidth);
    // Shifting a 32-bit value by 32 is undefined, so full-width pixels take the constant.
    uint32_t all = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    f->unusedMask = all & ~(red | green | blue | alpha);
    ShiftAndWidth(f->unusedMask, &f->unusedShift, &f->unusedWidth);
    return 0;
}

int MemImg_ConvertFormatBlit(void* destPixels, int destPitch, const MemImgColorFormat* df,
                             const void* srcPixels, int srcPitch, const MemImgColorFormat* sf,
                             const void* alphaPixels, int alphaPitch, const MemImgColorFormat* af,
                             const IntRect* rect, int, int keyFlag, uint32_t colorKey, int,
                             int singleChannel1, int singleChannel2, int, int, int destX, int destY) {
    int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) return -1;
    if (singleChannel2) keyFlag = 0;
    const int sb = sf->bytesPerPixel, db = df->bytesPerPixel;
    if (sb < 1 || sb > 4 || db < 1 || db > 4) return -1;
    // Zero doubles as "no alpha image" and as the step that leaves the null pointer a unmoved.
    const int ab = alphaPixels && af ? af->bytesPerPixel : 0;
    for (int y = 0; y < height; ++y) {
        // The alpha image is read at the source's coordinates, so it must cover the same
        // rectangle.
        const uint8_t* s = static_cast<const uint8_t*>(srcPixels) + (rect->top + y) * srcPitch + rect->left * sb;
        uint8_t* d = static_cast<uint8_t*>(destPixels) + (destY + y) * destPitch + destX * db;
        const uint8_t* a = ab ? static_cast<const uint8_t*>(alphaPixels) + (rect->top + y) * alphaPitch + rect->left * ab
                              : nullptr;
        for (int x = 0; x < width; ++x, s += sb, d += db, a += ab) {
            uint32_t v = LoadPixel(s, sb);
            // The key is compared with the whole raw source pixel, alpha and unused bits included,
            // before any conversion. A match leaves the destination pixel as it was.
            if (keyFlag && v == colorKey) continue;
            if (sb == 1 && db == 1 && !singleChannel2) {
                *d = uint8_t(v);   // palette index to palette index
                continue;
            }
            uint32_t red = (v & sf->redMask) >> sf->redShift;
            uint32_t out = 0;
            if (singleChannel2) {
                // Red moves without rescaling, and bits beyond the alpha mask are cut. The whole
                // pixel is stored, so its colour bits become 0.
                out = (red << df->alphaShift) & df->alphaMask;
                StorePixel(d, db, out);
                continue;
            }
            if (!singleChannel1) {
                uint32_t green = (v & sf->greenMask) >> sf->greenShift;
                uint32_t blue = (v & sf->blueMask) >> sf->blueShift;
                // The shift binds tighter than the mask. Red 31 from a 565 pixel becomes 255, then
                // 0x00FF0000 under that red mask.
                out |= Rescale(red, sf->redWidth, df->redWidth) << df->redShift & df->redMask;
                out |= Rescale(green, sf->greenWidth, df->greenWidth) << df->greenShift & df->greenMask;
                out |= Rescale(blue, sf->blueWidth, df->blueWidth) << df->blueShift & df->blueMask;
            }
            if (df->alphaMask) {
                uint32_t alpha;
                if (a) {
                    uint32_t av = LoadPixel(a, ab);
                    alpha = af->alphaMask ? Rescale((av & af->alphaMask) >> af->alphaShift, af->alphaWidth, df->alphaWidth)
                                          : Rescale((av & af->redMask) >> af->redShift, af->redWidth, df->alphaWidth);
                } else if (sf->alphaMask) {
                    alpha = Rescale((v & sf->alphaMask) >> sf->alphaShift, sf->alphaWidth, df->alphaWidth);
                } else {
                    // With no alpha from either image the pixel becomes fully opaque: a mask of
                    // 0x00FF0000 with shift 16 gives 255.
                    alpha = df->alphaMask >> df->alphaShift;
                }
                out |= alpha << df->alphaShift & df->alphaMask;
            }
            StorePixel(d, db, out);
        }
    }
    return 0;
}

} // namespace DuZiz
