#include "graphics/soft/memimg_draw.h"
#include "graphics/soft/key_runs.h"
#include "graphics/soft/pixel_pipeline.h"
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace DuZiz {

using namespace soft;

namespace {

// Row by row, left to right; the blend image is walked with the source.
struct BlitWalk {
    const uint8_t* src;
    std::ptrdiff_t srcPitch;
    uint8_t* dst;
    std::ptrdiff_t dstPitch;
    const uint8_t* blend;
    std::ptrdiff_t blendPitch;
    int width, height;

    static constexpr bool kRowWise = true;
    template <class Row>
    void RunRows(Row&& row) const {
        const uint8_t* s = src;
        uint8_t* d = dst;
        for (int y = 0; y < height; ++y, s += srcPitch, d += dstPitch) row(s, d, width);
    }

    template <int SrcBytes, int DstBytes, bool Blend, class Visit>
    void Run(Visit&& visit) const {
        const uint8_t* s = src;
        uint8_t* d = dst;
        const uint8_t* b = blend;
        for (int y = 0; y < height; ++y, s += srcPitch, d += dstPitch) {
            for (int x = 0; x < width; ++x) visit(s + x * SrcBytes, Blend ? b + x : nullptr, d + x * DstBytes);
            if constexpr (Blend) b += blendPitch;
        }
    }
};

// The unblended keyed copy of a 32-bit image, run by run over the texels
// the key leaves (key_runs.h); the area (left, top, w, h) of the destination
// shows the source from (sx, sy). False where it does not apply or there
// are no runs to keep yet: the caller draws texel by texel.
bool BlitByKeyRuns(MEMIMG* dest, const MEMIMG* source, const MemImgDrawSettings& st, int64_t left, int64_t top,
                   int sx, int sy, int w, int h) {
    MemImgStore* src = source->store;
    const int p = st.blendParam < 0 ? 0 : st.blendParam > 255 ? 255 : st.blendParam;
    if (src->paletteFlag == 1 || EffectiveImageMode(st.blendMode, p, false) != 0 ||
        (st.bright & 0xFFFFFF) != 0xFFFFFF)
        return false;
    // The runs describe the store's own buffer; a screen may show a
    // bitmap of the window's instead.
    int viewX, viewY;
    if (!MemImg_PlaceInStore(source, &viewX, &viewY)) return false;
    MemImgKeyRuns* runs = KeyRunsFor(src);
    if (runs == nullptr) return false;
    PixelContext c{};
    c.key = src->colorKey;
    c.p = 255;
    const bool alpha = src->alphaFlag == 1;
    const int firstRow = viewY + sy;
    const int c0 = viewX + sx, c1 = c0 + w;
    const std::ptrdiff_t destPitch = dest->store->pitch;
    uint8_t* destRow = dest->pixels + top * destPitch + left * 4;
    for (int y = 0; y < h; ++y, destRow += destPitch) {
        const int row = firstRow + y;
        const uint8_t* srcRow = src->buffer + std::ptrdiff_t(row) * src->pitch;
        int count = 0;
        const MemImgKeyRun* first = KeyRunsOfRow(runs, src, row, &count);
        if (first == nullptr) {   // a row too broken up for runs
            uint32_t* d = reinterpret_cast<uint32_t*>(destRow);
            if (alpha) BlendRow32<Form::DirectAlpha, 0, true>(c, srcRow + 4 * c0, d, w);
            else BlendRow32<Form::Direct, 0, true>(c, srcRow + 4 * c0, d, w);
            continue;
        }
        const MemImgKeyRun* last = first + count;
        const MemImgKeyRun* run =
            std::partition_point(first, last, [c0](const MemImgKeyRun& r) { return r.end <= c0; });
        for (; run != last && run->begin < c1; ++run) {
            const int b = std::max(run->begin, c0), n = std::min(run->end, c1) - b;
            const uint32_t* s = reinterpret_cast<const uint32_t*>(srcRow + 4 * b);
            uint32_t* d = reinterpret_cast<uint32_t*>(destRow) + (b - c0);
            if (!run->partial) {
                if (n >= 64) std::memcpy(d, s, size_t(n) * 4);
                else CopyRow(s, d, n);
                continue;
            }
            // Alpha 255 drawn whole, any other weighed by itself.
            for (int i = 0; i < n; ++i) {
                const uint32_t v = s[i], a = v >> 24;
                d[i] = a == 255 ? v : MoveOneFactor(d[i], v, a);
            }
        }
    }
    return true;
}

} // namespace

void MemImg_Blit(MEMIMG* dest, const MEMIMG* source, int x, int y, int keyFlag, const MEMIMG* blendImage) {
    if (!CanDrawImage(dest, source)) return;
    const MemImgStore* src = source->store;
    const bool key = keyFlag != 0 && src->colorKeyEnable != 0;
    const MemImgDrawSettings st = MemImgDrawState;
    IntRect area;
    if (!ClipDrawArea(dest, st, &area)) return;
    // Placed with 64-bit edges, then cut to the area.
    const int64_t left = x > area.left ? x : area.left, top = y > area.top ? y : area.top;
    const int64_t right = int64_t(x) + source->width < area.right ? int64_t(x) + source->width : area.right;
    const int64_t bottom = int64_t(y) + source->height < area.bottom ? int64_t(y) + source->height : area.bottom;
    if (right <= left || bottom <= top) return;
    const int w = int(right - left), h = int(bottom - top);
    const int sx = int(left - x), sy = int(top - y);
    if (blendImage && !BlendImageCovers(blendImage, int64_t(sx) + w, int64_t(sy) + h)) return;
    MemImg_MarkRectChanged(dest, IntRect{int(left), int(top), int(right), int(bottom)});
    if (key && blendImage == nullptr && BlitByKeyRuns(dest, source, st, left, top, sx, sy, w, h)) return;

    PixelContext c;
    const ImageLoop<BlitWalk> loop = SelectImageLoop<BlitWalk>(src, st, blendImage != nullptr, key, &c);
    if (!loop) return;
    const int srcBytes = src->format->bytesPerPixel, dstBytes = dest->store->format->bytesPerPixel;
    BlitWalk walk;
    walk.src = source->pixels + sy * std::ptrdiff_t(src->pitch) + sx * srcBytes;
    walk.srcPitch = src->pitch;
    walk.dst = dest->pixels + top * dest->store->pitch + left * dstBytes;
    walk.dstPitch = dest->store->pitch;
    walk.blend = blendImage ? blendImage->pixels + sy * std::ptrdiff_t(blendImage->store->pitch) + sx : nullptr;
    walk.blendPitch = blendImage ? blendImage->store->pitch : 0;
    walk.width = w;
    walk.height = h;
    loop(c, walk);
}

namespace {

// Whether any texel of the view is passed over by the key or weighed by its
// alpha. Counted without a branch per pixel; one test per row.
bool AnyTexelPassed(const MEMIMG* source, bool paletted, bool alpha) {
    const MemImgStore* src = source->store;
    const int bytes = paletted ? 1 : alpha ? 4 : src->format->bytesPerPixel;
    const uint32_t k = src->colorKey;
    for (int y = 0; y < source->height; ++y) {
        const uint8_t* row = source->pixels + y * std::ptrdiff_t(src->pitch);
        uint32_t passed = 0;
        if (alpha) {
            const int shift = src->colorType == 1 ? 24 : 16;   // a = 255 drawn whole, any other passed or weighed
            for (int x = 0; x < source->width; ++x) passed |= ((Load32(row + 4 * x) >> shift) & 0xFF) ^ 0xFF;
        } else if (bytes == 1) {
            for (int x = 0; x < source->width; ++x) passed |= uint32_t(row[x] == k);
        } else if (bytes == 2) {
            for (int x = 0; x < source->width; ++x) passed |= uint32_t(Load16(row + 2 * x) == k);
        } else {
            for (int x = 0; x < source->width; ++x) passed |= uint32_t(Load32(row + 4 * x) == k);
        }
        if (passed != 0) return true;
    }
    return false;
}

} // namespace

int MemImg_BlitReplaces(const MEMIMG* dest, const MEMIMG* source, int keyFlag, MemImgScanMemo* memo) {
    if (!CanDrawImage(dest, source)) return 0;
    const MemImgStore* src = source->store;
    const MemImgDrawSettings& st = MemImgDrawState;
    const int p = st.blendParam < 0 ? 0 : st.blendParam > 255 ? 255 : st.blendParam;
    const bool paletted = src->paletteFlag == 1;
    if (EffectiveImageMode(st.blendMode, p, paletted) != 0 || (st.bright & 0xFFFFFF) != 0xFFFFFF) return 0;
    if (paletted && !src->palette) return 0;
    const bool key = keyFlag != 0 && src->colorKeyEnable != 0;
    const bool alpha = !paletted && src->alphaFlag == 1;
    if (!key) return alpha ? 0 : 2;   // every texel weighed, or every one drawn whole
    bool passed;
    const MemImgViewStamp now = MemImg_ViewStamp(source);
    if (memo != nullptr && memo->view == now) {
        passed = memo->passed != 0;
    } else {
        passed = AnyTexelPassed(source, paletted, alpha);
        if (memo != nullptr) *memo = MemImgScanMemo{now, passed ? 1 : 0};
    }
    if (passed) return 0;
    return alpha ? 1 : 2;
}

} // namespace DuZiz
