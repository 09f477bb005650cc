#include "graphics/soft/memimg_draw.h"
#include "graphics/soft/pixel_pipeline.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace DuZiz {

using namespace soft;

namespace {

constexpr int kShift = 18;
constexpr float kOne = 262144.0f;   // one pixel in 14.18
constexpr int64_t kPixel = int64_t(1) << kShift;

// A float truncated toward zero; false when it does not fit 32 bits (or is
// not a number), which the geometry treats as a scale it cannot draw.
bool Truncate(float f, int32_t* out) {
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return false;
    *out = int32_t(f);
    return true;
}

// The same in 64 bits, for the corners: a turned image scaled past 16384
// pixels has corners more than 8192 pixels (2^31 in 14.18) from its centre
// and still covers the screen around it.
bool Truncate64(float f, int64_t* out) {
    if (!(f > -4.6e18f && f < 4.6e18f)) return false;
    *out = int64_t(f);
    return true;
}

// Every destination pixel of the box, row by row, maps back to a source
// point that steps by whole 14.18 increments; a point outside the source
// leaves its pixel alone. Source and blend rows are addressed by
// multiplication, so any height is served.
//
// The points are stepped in 32 bits, wrapping as the mapping is defined to,
// while every point of the box and the source's far edges fit that range.
// A source of 8192 pixels or more, or a box whose points lie 8192 source
// pixels or more from the source's centre (the visible end of a very tall
// or wide picture), takes a walk of the same steps in 64 bits: in 32 the
// points there wrap, a point before the source reads as one inside it, and
// the start point itself does not fit.
struct RotateWalk {
    uint8_t* dst;
    std::ptrdiff_t dstPitch;
    int cols, rows;
    const uint8_t* src;
    std::ptrdiff_t srcPitch;
    const uint8_t* blend;
    std::ptrdiff_t blendPitch;
    uint64_t limitU, limitV;
    int64_t u, v, duRow, dvRow;
    int32_t duCol, dvCol;
    bool wide;

    template <int SrcBytes, int DstBytes, bool Blend, class Visit>
    void Run(Visit&& visit) const {
        if (wide) Walk<uint64_t, SrcBytes, DstBytes, Blend>(visit);
        else Walk<uint32_t, SrcBytes, DstBytes, Blend>(visit);
    }

    template <class Pos, int SrcBytes, int DstBytes, bool Blend, class Visit>
    void Walk(Visit& visit) const {
        // Unsigned, so that the 32-bit steps wrap and a point before the
        // source is a large value that fails the bounds test.
        Pos rowU = Pos(u), rowV = Pos(v);
        const Pos stepU = Pos(int64_t(duCol)), stepV = Pos(int64_t(dvCol));
        const Pos rowStepU = Pos(duRow), rowStepV = Pos(dvRow);
        uint8_t* dstRow = dst;
        for (int j = 0; j < rows; ++j, dstRow += dstPitch) {
            Pos pu = rowU, pv = rowV;
            uint8_t* d = dstRow;
            for (int i = 0; i < cols; ++i, d += DstBytes) {
                if (pu < limitU && pv < limitV) {
                    const std::ptrdiff_t sx = std::ptrdiff_t(pu >> kShift), sy = std::ptrdiff_t(pv >> kShift);
                    visit(src + sy * srcPitch + sx * SrcBytes, Blend ? blend + sy * blendPitch + sx : nullptr, d);
                }
                pu += stepU;
                pv += stepV;
            }
            rowU += rowStepU;
            rowV += rowStepV;
        }
    }
};

} // namespace

void MemImg_RotateBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, float angle, float scaleX, float scaleY,
                       int, int, int, const MEMIMG* blendImage) {
    // Same colour type (0 or 1), a destination without palette or alpha.
    if (!CanDrawImage(dest, source)) return;
    // A scale of 0 (or one whose steps leave 32 bits) draws nothing rather
    // than dividing by it.
    if (!(scaleX != 0.0f) || !(scaleY != 0.0f) || !std::isfinite(scaleX) || !std::isfinite(scaleY) ||
        !std::isfinite(angle))
        return;
    // The blend image is read at every source position drawn.
    if (blendImage && !BlendImageCovers(blendImage, source->width, source->height)) return;
    const MemImgDrawSettings st = MemImgDrawState;
    IntRect area;
    if (!ClipDrawArea(dest, st, &area)) return;

    float sN, cN, s, c;
    SinCosFloat(&sN, &cN, -angle);
    SinCosFloat(&s, &c, angle);
    const int32_t sinN = int32_t(sN * kOne), cosN = int32_t(cN * kOne);
    const float sinA = float(int32_t(s * kOne)), cosA = float(int32_t(c * kOne));
    const float hw = (float(source->width) * scaleX) * 0.5f, hh = (float(source->height) * scaleY) * 0.5f;
    const float chw = cosA * hw, shw = sinA * hw, shh = sinA * hh, chh = cosA * hh;
    const float fx[4] = {-chw + shh, -chw - shh, chw - shh, chw + shh};
    const float fy[4] = {-shw - chh, chh - shw, chh + shw, shw - chh};
    // The corners, the box and the box's source points in 64 bits: in 32
    // they would wrap for a centre or a corner 8192 pixels or more from the
    // origin, and a picture placed far off the screen (x = 16400 is x = 16
    // there) would turn up on it.
    const int64_t X = int64_t(x) * kPixel, Y = int64_t(y) * kPixel;
    int64_t cx[4], cy[4];
    for (int k = 0; k < 4; ++k) {
        int64_t tx, ty;
        if (!Truncate64(fx[k], &tx) || !Truncate64(fy[k], &ty)) return;
        cx[k] = X + tx;
        cy[k] = Y + ty;
    }
    int32_t duCol, dvCol;
    if (!Truncate(cosA / scaleX, &duCol) || !Truncate(float(sinN) / scaleY, &dvCol)) return;

    // Box around the corners: a later corner replaces the one found only
    // when strictly beyond it.
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int k = 1; k < 4; ++k) {
        if (cx[k] < cx[minX]) minX = k;
        if (cx[k] > cx[maxX]) maxX = k;
        if (cy[k] < cy[minY]) minY = k;
        if (cy[k] > cy[maxY]) maxY = k;
    }
    if (minY == maxY) return;   // all four corners on one line
    // Cut to the draw area.
    auto into = [](int64_t v, int lo, int hi) { return int(v < lo ? lo : v > hi ? hi : v); };
    const IntRect box = {into(cx[minX] / kPixel - 2, area.left, area.right),
                         into(cy[minY] / kPixel - 2, area.top, area.bottom),
                         into(cx[maxX] / kPixel + 4, area.left, area.right),
                         into(cy[maxY] / kPixel + 4, area.top, area.bottom)};
    if (box.right <= box.left || box.bottom <= box.top) return;
    const int cols = box.right - box.left, rows = box.bottom - box.top;

    // The source point of the box's top-left pixel, and of the row below
    // the box; the row step spreads their difference over the rows.
    const int64_t dx = int64_t(box.left) - x, dy = int64_t(box.top) - y, db = int64_t(box.bottom) - y;
    int64_t u0, v0, ub, vb;
    if (!Truncate64(float(dx * cosN - dy * sinN) / scaleX, &u0) ||
        !Truncate64(float(dy * cosN + dx * sinN) / scaleY, &v0) ||
        !Truncate64(float(dx * cosN - db * sinN) / scaleX, &ub) ||
        !Truncate64(float(db * cosN + dx * sinN) / scaleY, &vb))
        return;
    const int64_t duRow = (ub - u0) / rows, dvRow = (vb - v0) / rows;
    const int64_t startU = u0 + (int64_t(source->width >> 1) << kShift);
    const int64_t startV = v0 + (int64_t(source->height >> 1) << kShift);
    // The points at the box's corners bound all others, the walk being
    // linear; out beyond 2^62 nothing is drawn.
    bool wide = source->width >= 8192 || source->height >= 8192;
    auto corner = [&](int64_t start, int32_t col, int64_t row, int i, int j) {
        return double(start) + double(i) * col + double(j) * double(row);
    };
    for (int i : {0, cols - 1})
        for (int j : {0, rows - 1})
            for (const double at : {corner(startU, duCol, duRow, i, j), corner(startV, dvCol, dvRow, i, j)}) {
                if (!(at > -4.6e18 && at < 4.6e18)) return;
                if (!(at >= -2147483648.0 && at < 2147483648.0)) wide = true;
            }

    const MemImgStore* src = source->store;
    // A source with alpha is always tested on its alpha; one without is
    // keyed while its store's key is enabled.
    const bool key = src->alphaFlag == 1 || src->colorKeyEnable != 0;
    PixelContext ctx;
    const ImageLoop<RotateWalk> loop = SelectImageLoop<RotateWalk>(src, st, blendImage != nullptr, key, &ctx);
    if (!loop) return;
    const int dstBytes = dest->store->format->bytesPerPixel;
    RotateWalk walk;
    walk.dst = dest->pixels + std::ptrdiff_t(box.top) * dest->store->pitch + std::ptrdiff_t(box.left) * dstBytes;
    walk.dstPitch = dest->store->pitch;
    walk.cols = cols;
    walk.rows = rows;
    walk.src = source->pixels;
    walk.srcPitch = src->pitch;
    walk.blend = blendImage ? blendImage->pixels : nullptr;
    walk.blendPitch = blendImage ? blendImage->store->pitch : 0;
    walk.limitU = uint64_t(source->width) << kShift;
    walk.limitV = uint64_t(source->height) << kShift;
    walk.u = startU;
    walk.v = startV;
    walk.duCol = duCol;
    walk.dvCol = dvCol;
    walk.duRow = duRow;
    walk.dvRow = dvRow;
    walk.wide = wide;
    MemImg_MarkRectChanged(dest, box);
    loop(ctx, walk);
}

} // namespace DuZiz
