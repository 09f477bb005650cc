#include "graphics/soft/memimg_draw.h"
#include "graphics/soft/pixel_pipeline.h"
#include <cstddef>

namespace DuZiz {

using namespace soft;

namespace {

constexpr int64_t kOne = 65536;   // 1.0 in the 16.16 error terms

// Each destination pixel shows the source pixel the error walk has reached:
// the column error loses one destination pixel (65536) per pixel and gains
// the ratio (destination pixels per source pixel) per source step; the row
// error likewise per row and is carried from row to row.
// Err is int32_t whenever the ratios allow (the walk then costs 32-bit
// steps on this processor), int64_t for stretches beyond 32,767 to one.
template <class Err>
struct StretchWalk {
    const uint8_t* src;
    std::ptrdiff_t srcStepX, srcStepY;
    uint8_t* dst;
    std::ptrdiff_t dstPitch;
    const uint8_t* blend;
    std::ptrdiff_t blendStepX, blendStepY;
    Err ratioX, ratioY, errorX, errorY;
    int columns, rows;

    template <int SrcBytes, int DstBytes, bool Blend, class Visit>
    void Run(Visit&& visit) const {
        const uint8_t* srcRow = src;
        const uint8_t* blendRow = blend;
        uint8_t* dstRow = dst;
        Err rowError = errorY;
        for (int i = 0; i < rows; ++i) {
            const uint8_t* s = srcRow;
            const uint8_t* b = blendRow;
            uint8_t* d = dstRow;
            Err columnError = errorX;
            for (int j = 0; j < columns; ++j, d += DstBytes) {
                visit(s, b, d);
                columnError -= Err(kOne);
                while (columnError <= 0) {
                    columnError += ratioX;
                    s += srcStepX;
                    if constexpr (Blend) b += blendStepX;
                }
            }
            dstRow += dstPitch;
            rowError -= Err(kOne);
            while (rowError <= 0) {
                rowError += ratioY;
                srcRow += srcStepY;
                if constexpr (Blend) blendRow += blendStepY;
            }
        }
    }
};

// Skip, error start and the check that the last drawn pixel's source
// column (row) lies inside the source. The ratio is rounded down; a source
// of more than 65,536 pixels on the axis can leave it 0, or so far below
// the true ratio that the last pixels would step past the source's end,
// and then it is rounded up instead, which keeps every pixel's source
// column at or before its true position and so inside the source.
void AxisWalk(int64_t span, int64_t sourceSize, int64_t cut, int64_t count, int64_t* ratio, int64_t* skip,
              int64_t* error) {
    *ratio = span * kOne / sourceSize;
    if (*ratio <= 0 || (cut + count - 1) * kOne / *ratio > sourceSize - 1)
        *ratio = (span * kOne + sourceSize - 1) / sourceSize;
    *skip = cut * kOne / *ratio;
    *error = *ratio - (cut * kOne) % *ratio;
}

} // namespace

void MemImg_StretchBlit(MEMIMG* dest, const MEMIMG* source, const IntRect* rect, int keyFlag,
                        const MEMIMG* blendImage) {
    if (!CanDrawImage(dest, source) || source->width < 1 || source->height < 1) return;
    const MemImgStore* src = source->store;
    const int effectiveKey = keyFlag != 0 && src->colorKeyEnable != 0 ? keyFlag : 0;
    const bool mirrorX = rect->left > rect->right, mirrorY = rect->top > rect->bottom;
    const IntRect r = {mirrorX ? rect->right : rect->left, mirrorY ? rect->bottom : rect->top,
                       mirrorX ? rect->left : rect->right, mirrorY ? rect->top : rect->bottom};
    const int64_t dw = int64_t(r.right) - r.left, dh = int64_t(r.bottom) - r.top;
    if (dw == 0 || dh == 0) return;
    if (dw == source->width && dh == source->height && !mirrorX && !mirrorY) {
        MemImg_Blit(dest, source, r.left, r.top, effectiveKey, blendImage);
        return;
    }
    const MemImgDrawSettings st = MemImgDrawState;
    IntRect area, clipped = r;
    if (!ClipDrawArea(dest, st, &area)) return;
    ClampRectIntoRect(&clipped, &area);
    const int columns = clipped.right - clipped.left, rows = clipped.bottom - clipped.top;
    if (columns <= 0 || rows <= 0) return;
    int64_t ratioX, ratioY, skipX, skipY, errorX, errorY;
    AxisWalk(dw, source->width, int64_t(clipped.left) - r.left, columns, &ratioX, &skipX, &errorX);
    AxisWalk(dh, source->height, int64_t(clipped.top) - r.top, rows, &ratioY, &skipY, &errorY);
    if (blendImage && !BlendImageCovers(blendImage, source->width, source->height)) return;
    MemImg_MarkRectChanged(dest, clipped);
    const int64_t sx = mirrorX ? source->width - 1 - skipX : skipX;
    const int64_t sy = mirrorY ? source->height - 1 - skipY : skipY;
    const int srcBytes = src->format->bytesPerPixel, dstBytes = dest->store->format->bytesPerPixel;

    auto run = [&](auto walk) {
        PixelContext c;
        using Walk = decltype(walk);
        const ImageLoop<Walk> loop = SelectImageLoop<Walk>(src, st, blendImage != nullptr, effectiveKey != 0, &c);
        if (!loop) return;
        walk.ratioX = ratioX;
        walk.ratioY = ratioY;
        walk.errorX = errorX;
        walk.errorY = errorY;
        walk.src = source->pixels + sy * src->pitch + sx * srcBytes;
        walk.srcStepX = mirrorX ? -srcBytes : srcBytes;
        walk.srcStepY = mirrorY ? -std::ptrdiff_t(src->pitch) : src->pitch;
        walk.dst = dest->pixels + std::ptrdiff_t(clipped.top) * dest->store->pitch + clipped.left * dstBytes;
        walk.dstPitch = dest->store->pitch;
        if (blendImage) {
            const std::ptrdiff_t pitch = blendImage->store->pitch;
            walk.blend = blendImage->pixels + sy * pitch + sx;
            walk.blendStepX = mirrorX ? -1 : 1;
            walk.blendStepY = mirrorY ? -pitch : pitch;
        } else {
            walk.blend = nullptr;
            walk.blendStepX = walk.blendStepY = 0;
        }
        walk.columns = columns;
        walk.rows = rows;
        loop(c, walk);
    };
    // The errors stay between -65536 and the ratio.
    if (ratioX < 0x7FFF0000 && ratioY < 0x7FFF0000) run(StretchWalk<int32_t>{});
    else run(StretchWalk<int64_t>{});
}

} // namespace DuZiz
