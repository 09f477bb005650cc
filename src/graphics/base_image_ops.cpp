// Pixel operations on base images.
#include "graphics/base_image_ops.h"
#include <cstring>
#include "core/half_float.h"
#include "core/tracked_memory.h"
#include "graphics/base_image_neighbours.h"
#include "graphics/block_decode.h"
#include "graphics/convert_blit.h"

namespace DuZiz {

namespace {
// Works on image pixels through a small set of shared helpers: Row finds a row by its pitch,
// PutPixel and GetPixel move raw values of 1 to 4 bytes, and FillSpan and ClipRect serve the
// filling code. Colours become raw values through PackColorForFormat before any loop starts, so a
// fill packs its colour once and then only copies bytes. Block data goes through DecodeIfBlocks,
// which must run before format, pitch or pixels are read, because it replaces all three. Copies
// between formats end in ConvertImageFormatBlit, with the clipping done here beforehand. Images
// carry the state; the alpha table must have been filled by the module start.
constexpr const char* kSourceFile = "VeDadeVuzer";

bool IsBlockKind(const BaseImage* image) { return image->format.kind != kColorKindPlain; }

// Block-compressed pixels become A8R8G8B8 in place, laid out as every
// uncompressed image (only the top levels are decoded); 0 or -1.
int DecodeIfBlocks(BaseImage* image) {
    if (!IsBlockKind(image)) return 0;
    // The flag 1 frees the compressed buffer once the decoded one has taken its place, so the
    // image still owns exactly one buffer.
    if (BaseImageNeighbours.DecompressBaseImage(image, 1) < 0) return -1;
    // Decoding leaves rows and cube faces at block-rounded spacing and the old mip count in place;
    // this step closes the gaps between faces and resets the count.
    PackDecodedBaseImage(image);
    return 0;
}

// The offset is computed in ptrdiff_t so that a large image does not overflow an int. Block kinds
// have pitch 0, which would put every row at the start of the buffer, so this is meaningful only
// for plain images.
uint8_t* Row(const BaseImage* image, int y) { return static_cast<uint8_t*>(image->pixels) + ptrdiff_t(y) * image->pitch; }

// Stores the low bytes of v, lowest byte first for the 3-byte case. The 2- and 4-byte cases use
// memcpy because a pixel address need not be aligned for those types. Other sizes write nothing.
void PutPixel(uint8_t* p, int bytes, uint32_t v) {
    switch (bytes) {
    case 1: *p = uint8_t(v); break;
    case 2: { uint16_t w = uint16_t(v); std::memcpy(p, &w, 2); break; }
    case 3: p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); break;
    case 4: std::memcpy(p, &v, 4); break;
    default: break;
    }
}

// Mirror of PutPixel, with one difference: a size other than 1, 2 or 3 is read as 4 bytes, so
// callers have to settle the pixel size first.
uint32_t GetPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
    case 1: return *p;
    case 2: { uint16_t w; std::memcpy(&w, p, 2); return w; }
    case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

// Fills `count` pixels from p; 1-byte fills go 16 bytes a step.
void FillSpan(uint8_t* p, int bytes, int count, uint32_t v) {
    // The count turns into a size_t here, so it must not be negative; the callers that clip check
    // for an empty span before calling.
    if (bytes == 1) {
        std::memset(p, int(v & 255), size_t(count));
        return;
    }
    if (bytes < 1 || bytes > 4) return;
    for (int i = 0; i < count; ++i) PutPixel(p + ptrdiff_t(i) * bytes, bytes, v);
}

// True only for the exact layout the premultiply loop indexes by byte: blue, green, red, alpha at
// offsets 0 to 3. A 32-bit format with swapped channels or unused bits fails the test and gets
// converted.
bool IsExactArgb8(const ColorFormat& f) {
    return f.kind == kColorKindPlain && f.channelCount == 0 && f.colorBitDepth == 32 && f.bytesPerPixel == 4 &&
           !f.floatFlag && f.noUseMask == 0 && f.redMask == 0xFF0000 && f.greenMask == 0xFF00 &&
           f.blueMask == 0xFF && f.alphaMask == 0xFF000000;
}

// The rectangle clipped to the image: -1 for one that starts past the
// image or is empty, else 0 with the column and row bounds.
int ClipRect(const BaseImage* image, int x, int y, int w, int h, int* x0, int* x1, int* y0, int* y1) {
    // Only a start beyond the right or bottom edge, or an empty size, is refused. A rectangle
    // lying wholly left of or above the image still returns 0, with an end bound at or below the
    // start bound, so callers must test x0 < x1 themselves.
    if (x >= image->width || w <= 0 || y >= image->height || h <= 0) return -1;
    *x0 = x < 0 ? 0 : x;
    *y0 = y < 0 ? 0 : y;
    // The sums are 64-bit because x + w may exceed an int. With x = -3, w = 10 and an image 8
    // wide, right is 7 and the columns are 0 to 6.
    int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
    *x1 = int(right > image->width ? image->width : right);
    *y1 = int(bottom > image->height ? image->height : bottom);
    return 0;
}

bool InImage(const BaseImage* image, int x, int y) {
    // The unsigned casts turn negative coordinates into huge values, so one comparison per axis
    // covers both ends.
    return uint32_t(x) < uint32_t(image->width) && uint32_t(y) < uint32_t(image->height) && image->pixels;
}
} // namespace

int PremultiplyBaseImageAlpha(BaseImage* image) {
    // Without alpha there is nothing to multiply by, and the image keeps its format, even a
    // compressed one.
    if (image->format.alphaWidth == 0) return 0;
    if (DecodeIfBlocks(image) < 0) return -1;
    if (!IsExactArgb8(image->format)) {
        // The record copy keeps hold of the old buffer while the allocation overwrites the image.
        // From here on `old` owns those pixels, and they are freed after the conversion has read
        // them.
        BaseImage old = *image;
        if (AllocBaseImageARGB8(old.width, old.height, image) < 0) {
            // Without room for the converted copy the image stays as it was.
            *image = old;
            return -1;
        }
        CopyBaseImageConverted(&old, image);
        FreeBaseImageCore(&old);
    }
    for (int y = 0; y < image->height; ++y) {
        uint8_t* p = Row(image, y);
        for (int x = 0; x < image->width; ++x, p += 4) {
            // One table row per pixel alpha replaces a division per channel. For alpha 128 a
            // channel of 200 becomes 200 * 128 / 255 = 100; alpha itself is not changed.
            const uint8_t* multiply = AlphaMultiplyTable[p[3]];
            p[0] = multiply[p[0]];
            p[1] = multiply[p[1]];
            p[2] = multiply[p[2]];
        }
    }
    return 0;
}

int PaintBaseImage(BaseImage* image, int red, int green, int blue, int alpha) {
    int bytes = image->format.bytesPerPixel;
    // In an 8-bit image red is taken as the raw byte to store; green, blue and alpha are ignored
    // and no nearest palette entry is searched.
    uint32_t value = bytes == 1 ? uint32_t(red) : PackColorForFormat(&image->format, red, green, blue, alpha);
    if (bytes < 1 || bytes > 4 || !image->pixels) return 0;
    for (int y = 0; y < image->height; ++y) FillSpan(Row(image, y), bytes, image->width, value);
    return 0;
}

int PaintBaseImageRectMax(BaseImage* image, int x, int y, int width, int height) {
    int x0, x1, y0, y1;
    if (ClipRect(image, x, y, width, height, &x0, &x1, &y0, &y1) < 0) return -1;
    int bytes = image->format.bytesPerPixel;
    uint32_t value = bytes == 1 ? 255u : PackColorForFormat(&image->format, 255, 255, 255, 0);
    // The x0 < x1 test stops a rectangle that ends left of the image from reaching FillSpan with a
    // negative count.
    for (int row = y0; row < y1 && x0 < x1; ++row)
        FillSpan(Row(image, row) + ptrdiff_t(x0) * bytes, bytes, x1 - x0, value);
    return 0;
}

int ZeroBaseImageRect(BaseImage* image, int x, int y, int width, int height) {
    int x0, x1, y0, y1;
    if (ClipRect(image, x, y, width, height, &x0, &x1, &y0, &y1) < 0) return -1;
    int bytes = image->format.bytesPerPixel;
    // Raw zero bytes are written without looking at the format, so a palette image gets index 0
    // whatever colour that entry holds. The column test keeps the memset size from going negative.
    for (int row = y0; row < y1 && x0 < x1; ++row)
        std::memset(Row(image, row) + ptrdiff_t(x0) * bytes, 0, size_t(x1 - x0) * bytes);
    return 0;
}

int WriteBaseImagePixel(BaseImage* image, int x, int y, int red, int green, int blue, int alpha) {
    // Decoding comes first because InImage also checks the pixel pointer and the lines below use
    // the new format and pitch.
    if (DecodeIfBlocks(image) < 0 || !InImage(image, x, y)) return -1;
    const ColorFormat& f = image->format;
    uint8_t* p = Row(image, y) + ptrdiff_t(x) * f.bytesPerPixel;
    if (f.floatFlag) {
        // Float channels are stored in the order red, green, blue, alpha with 255 mapped to 1.0; a
        // format with fewer channels takes the first ones and drops the rest.
        const float values[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
        if (f.channelBits != 32 && f.channelBits != 16) return -1;
        for (int c = 0; c < f.channelCount && c < 4; ++c) {
            if (f.channelBits == 32) {
                std::memcpy(p + 4 * c, &values[c], 4);
            } else {
                uint16_t h = uint16_t(FloatToHalf(values[c]));
                std::memcpy(p + 2 * c, &h, 2);
            }
        }
        return 0;
    }
    PutPixel(p, f.bytesPerPixel, PackColorForFormat(&f, red, green, blue, alpha));
    return 0;
}

int ReadBaseImagePixel(BaseImage* image, int x, int y, int* red, int* green, int* blue, int* alpha) {
    if (DecodeIfBlocks(image) < 0 || !InImage(image, x, y)) return -1;
    const ColorFormat& f = image->format;
    const uint8_t* p = Row(image, y) + ptrdiff_t(x) * f.bytesPerPixel;
    int* outs[4] = {red, green, blue, alpha};
    if (f.floatFlag) {
        if (f.channelBits != 32 && f.channelBits != 16) return -1;
        for (int c = 0; c < f.channelCount && c < 4; ++c) {
            float v;
            if (f.channelBits == 32) {
                std::memcpy(&v, p + 4 * c, 4);
            } else {
                uint16_t h;
                std::memcpy(&h, p + 2 * c, 2);
                v = HalfToFloat(h);
            }
            // The result is truncated and not clamped, so a stored 2.0 reads as 510. Outputs for
            // channels the format lacks keep the caller's values.
            if (outs[c]) *outs[c] = int(v * 255.0f);
        }
        return 0;
    }
    switch (f.bytesPerPixel) {
    case 1: {
        // Palette entries are stored blue, green, red, alpha, hence the reversed indices.
        const uint8_t* e = f.palette[*p];
        if (red) *red = e[2];
        if (green) *green = e[1];
        if (blue) *blue = e[0];
        if (alpha) *alpha = e[3];
        return 0;
    }
    case 2: case 3: case 4:
        return UnpackColorForFormat(&f, GetPixel(p, f.bytesPerPixel), red, green, blue, alpha);
    default:
        return -1;
    }
}

int DrawBaseImageCircle(BaseImage* image, int cx, int cy, int r) {
    if (image->height <= 0 || !image->pixels) return 0;
    // One byte per image row, zeroed, records which rows already have their span.
    uint8_t* marks = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(image->height), kSourceFile, __LINE__));
    if (!marks) return -1;
    const int bytes = image->format.bytesPerPixel;
    const uint32_t value = PackColorForFormat(&image->format, 255, 255, 255, 0);
    // One span per row: the first span drawn on a row marks it.
    auto span = [&](int row, int from, int to) {
        if (row < 0 || row >= image->height || marks[row]) return;
        marks[row] = 1;
        if (from < 0) from = 0;
        if (to >= image->width) to = image->width - 1;
        if (from <= to) FillSpan(Row(image, row) + ptrdiff_t(from) * bytes, bytes, to - from + 1, value);
    };
    // Integer circle stepping: d decides when the half-width y must shrink as x grows, without
    // square roots. The centre row and the first step are done ahead of the loop. For r = 2, d
    // starts at -1 and becomes 5 with y = 2; the rows at distance 0 and 1 then span 5 pixels and
    // those at distance 2 span 3.
    int d = 3 - 2 * r;
    int y;
    span(cy, cx - r, cx + r);
    if (d >= 0) {
        span(cy + r, cx, cx);
        span(cy - r, cx, cx);
        d += 10 - 4 * r;
        y = r - 1;
    } else {
        d += 6;
        y = r;
    }
    // Each step covers two pairs of rows by symmetry: those x away from the centre with half-width
    // y, and those y away with half-width x. The second pair is drawn only when y is about to
    // drop, when x is widest for that row.
    for (int x = 1; x <= y; ++x) {
        span(cy + x, cx - y, cx + y);
        span(cy - x, cx - y, cx + y);
        if (d >= 0) {
            span(cy + y, cx - x, cx + x);
            span(cy - y, cx - x, cx + x);
            d += 4 - 4 * y;
            --y;
        }
        d += 4 * x + 6;
    }
    TrackedFree(marks);
    return 0;
}

int CopyBaseImageArea(int w, int h, int x, int y, BaseImage* source, BaseImage* destination) {
    if (DecodeIfBlocks(source) < 0 || DecodeIfBlocks(destination) < 0) return -1;
    // The destination is clipped first, and whatever is cut off at the left or top moves the
    // source start by the same amount. With x = -2, w = 10, a source 8 wide and a destination 20
    // wide, the width starts as 8, is cut to 6 by the source, and source columns 2 to 7 land in
    // columns 0 to 5.
    int dstX0 = x < 0 ? 0 : x, dstY0 = y < 0 ? 0 : y;
    int64_t dstX1 = int64_t(x) + w, dstY1 = int64_t(y) + h;
    if (dstX1 > destination->width) dstX1 = destination->width;
    if (dstY1 > destination->height) dstY1 = destination->height;
    int srcX0 = x < 0 ? -x : 0, srcY0 = y < 0 ? -y : 0;
    int64_t width = dstX1 - dstX0, height = dstY1 - dstY0;
    if (srcX0 + width > source->width) width = int64_t(source->width) - srcX0;
    if (srcY0 + height > source->height) height = int64_t(source->height) - srcY0;
    // Nothing left after clipping counts as success, and is tested before the pixel pointers.
    if (width <= 0 || height <= 0) return 0;
    if (!source->pixels || !destination->pixels) return -1;
    // Left, top, right, bottom in the source, with right and bottom exclusive.
    const int rect[4] = {srcX0, srcY0, int(srcX0 + width), int(srcY0 + height)};
    int result = ConvertImageFormatBlit(destination->pixels, destination->pitch, &destination->format,
                                        source->pixels, source->pitch, &source->format, nullptr, 0, nullptr, rect,
                                        0, 0, 0, 0, 0, 1, dstX0, dstY0);
    return result < 0 ? -1 : 0;
}

int CopyBaseImageConverted(BaseImage* source, BaseImage* destination) {
    return CopyBaseImageArea(source->width, source->height, 0, 0, source, destination);
}

int FlipBaseImageVertical(BaseImage* image) {
    // Rows inside a compressed block cannot be swapped as bytes, and this function does not
    // decode, so block images are refused.
    if (IsBlockKind(image)) return -1;
    int bytes = image->format.bytesPerPixel;
    if (bytes < 1 || bytes > 4 || !image->pixels) return 0;
    size_t rowBytes = size_t(image->width) * bytes;
    // Rows are swapped pairwise from the outside in; the middle row of an odd height stays put.
    // Only pixel bytes move, not the padding up to the pitch.
    for (int i = 0; i < image->height / 2; ++i) {
        uint8_t* a = Row(image, i);
        uint8_t* b = Row(image, image->height - 1 - i);
        for (size_t k = 0; k < rowBytes; ++k) {
            uint8_t t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
    }
    return 0;
}

int GetBaseImageMaxValue8(const BaseImage* image) {
    if (image->format.kind != kColorKindPlain || image->format.bytesPerPixel != 1) return -1;
    int largest = 0;
    for (int y = 0; y < image->height && image->pixels; ++y) {
        const uint8_t* p = Row(image, y);
        for (int x = 0; x < image->width; ++x) {
            // No 8-bit value can be larger, so the scan ends at the first 255.
            if (p[x] == 255) return 255;
            if (p[x] > largest) largest = p[x];
        }
    }
    return largest;
}

int HalveImageForMipMap(const ColorFormat* f, void* dst, int dstPitch, const void* src, int srcPitch, int width,
                        int height) {
    // A side must be even or exactly 1, so that each target pixel has a full set of source pixels.
    if ((width != 1 && (width & 1)) || (height != 1 && (height & 1))) return -1;
    int depth = f->colorBitDepth;
    // Other depths cannot be averaged here; a 1 x 1 level of such a depth reports success with
    // nothing written.
    if (depth != 16 && depth != 32) return width == 1 && height == 1 ? 0 : -1;
    const int bytes = depth / 8;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint32_t masks[4] = {f->redMask, f->greenMask, f->blueMask, f->alphaMask};
    const int shifts[4] = {f->redShift, f->greenShift, f->blueShift, f->alphaShift};
    // Per channel: the sum of n values shifted down by log2(n), shifted back.
    auto average = [&](const uint32_t* px, int n, int down) {
        uint32_t out = 0;
        for (int c = 0; c < 4; ++c) {
            if (!masks[c]) continue;
            uint32_t sum = 0;
            // Channels are moved down to bit 0 before adding, so that four top-byte values cannot
            // overflow 32 bits. Four 5-bit values 31, 30, 30, 30 sum to 121, and 121 >> 2 gives
            // 30; the fraction is dropped. Bits outside the four masks come out as 0.
            for (int k = 0; k < n; ++k) sum += (px[k] & masks[c]) >> shifts[c];
            out |= (sum >> down) << shifts[c] & masks[c];
        }
        return out;
    };
    auto at = [&](int col, int row) { return GetPixel(s + ptrdiff_t(row) * srcPitch + ptrdiff_t(col) * bytes, bytes); };
    auto put = [&](int col, int row, uint32_t v) { PutPixel(d + ptrdiff_t(row) * dstPitch + ptrdiff_t(col) * bytes, bytes, v); };
    if (width == 1 && height == 1) {
        put(0, 0, at(0, 0));
    } else if (width == 1) {
        // A level one pixel wide has no neighbour column, so pairs of rows are averaged instead of
        // 2 x 2 boxes.
        for (int i = 0; i < height / 2; ++i) {
            const uint32_t px[2] = {at(0, 2 * i), at(0, 2 * i + 1)};
            put(0, i, average(px, 2, 1));
        }
    } else if (height == 1) {
        for (int i = 0; i < width / 2; ++i) {
            const uint32_t px[2] = {at(2 * i, 0), at(2 * i + 1, 0)};
            put(i, 0, average(px, 2, 1));
        }
    } else {
        for (int j = 0; j < height / 2; ++j)
            for (int i = 0; i < width / 2; ++i) {
                const uint32_t px[4] = {at(2 * i, 2 * j), at(2 * i + 1, 2 * j), at(2 * i, 2 * j + 1),
                                        at(2 * i + 1, 2 * j + 1)};
                put(i, j, average(px, 4, 2));
            }
    }
    return 0;
}

// Fills the caller's record and also returns a copy, so the call can be used inside an expression;
// out must not be null.
FloatColor MakeFloatColor(float red, float green, float blue, float alpha, FloatColor* out) {
    out->red = red;
    out->green = green;
    out->blue = blue;
    out->alpha = alpha;
    return *out;
}

} // namespace DuZiz
