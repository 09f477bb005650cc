#include "graphics/soft/memimg_draw.h"
#include "graphics/soft/pixel_pipeline.h"
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace DuZiz {

using namespace soft;

namespace {

// Positions are 14.18 fixed point; a vertex sits at the centre of its pixel.
// The edges are kept in 64 bits: for corners within -8192..8191 every value
// is the same as in 32 bits, and corners beyond (a picture slid far off the
// screen, a line or corner far out) keep their true place instead of
// wrapping onto the screen.
constexpr int kShift = 18;
constexpr int64_t kHalf = int64_t(1) << (kShift - 1);

// The texel position's sums and products wrap around in 32 bits, as the
// texel arithmetic is defined to.
inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapMul(int64_t a, int32_t b) { return int32_t(uint32_t(uint64_t(a)) * uint32_t(b)); }

struct Segment {
    int64_t x;       // 14.18 start
    int64_t step;    // 14.18 per row
    int64_t startRow;
    int64_t rows;
};

Segment MakeSegment(int64_t startX, int64_t startRow, int64_t endX, int64_t endRow) {
    Segment s;
    s.x = startX;
    s.startRow = startRow;
    s.rows = endRow - startRow;
    s.step = s.rows > 0 ? (endX - startX) / s.rows : 0;   // truncates toward zero
    return s;
}

struct Side {
    Segment segments[2];
    int count = 1;
    int current = 0;
    int64_t x = 0, step = 0;
    int64_t remaining = 0;

    void Enter(int i) {
        current = i;
        x = segments[i].x;
        step = segments[i].step;
        remaining = segments[i].rows;
    }
    bool Last() const { return current + 1 >= count; }
};

bool Walkable(const Side& side) {
    for (int i = 0; i < side.count; ++i)
        if (side.segments[i].rows <= 0) return false;
    return true;
}

struct Triangle {
    Side left, right;
    int64_t firstRow;
    int anchorX, anchorY;            // vertex l, where the texel position is exact
    int32_t anchorU, anchorV;
    int32_t dudx, dudy, dvdx, dvdy;
};

// Orders three indices by key with the exchange sort the coverage rules
// are stated for: equal keys never swap directly.
void SortIndices(const int64_t key[3], int order[3]) {
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    for (int j = 0; j < 3; ++j)
        for (int k = j + 1; k < 3; ++k)
            if (key[order[j]] > key[order[k]]) {
                const int t = order[j];
                order[j] = order[k];
                order[k] = t;
            }
}

// Edges and texture gradients; false for collinear or coincident vertices.
bool SetUp(const MemImgVertex* v, Triangle* t) {
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = int64_t(v[i].x) * (1 << kShift) + kHalf;
        Y[i] = int64_t(v[i].y) * (1 << kShift) + kHalf;
    }
    int byX[3], byY[3];
    SortIndices(X, byX);
    SortIndices(Y, byY);
    const MemImgVertex &l = v[byX[0]], &m = v[byX[1]], &r = v[byX[2]];
    const int64_t dxr = int64_t(r.x) - l.x, dyr = int64_t(r.y) - l.y;
    const int64_t dxm = int64_t(m.x) - l.x, dym = int64_t(m.y) - l.y;
    const int64_t area2 = dxr * dym - dxm * dyr;
    if (area2 == 0) return false;

    const double d = double(area2);
    const int64_t dur = int64_t(r.u) - l.u, dum = int64_t(m.u) - l.u;
    const int64_t dvr = int64_t(r.v) - l.v, dvm = int64_t(m.v) - l.v;
    // Numerators as products of doubles: exact within the limits (below
    // 2^27), and near the true value beyond them.
    auto gradient = [d](int64_t a, int64_t b, int64_t c, int64_t e) {
        const double numerator = double(a) * double(b) - double(c) * double(e);
        return TruncateDoubleToInt(numerator * 262144.0 / d);
    };
    t->dudx = gradient(dur, dym, dum, dyr);
    t->dudy = gradient(dum, dxr, dur, dxm);
    t->dvdx = gradient(dvr, dym, dvm, dyr);
    t->dvdy = gradient(dvm, dxr, dvr, dxm);
    t->anchorX = l.x;
    t->anchorY = l.y;
    t->anchorU = WrapMul(l.u, 1 << kShift);
    t->anchorV = WrapMul(l.v, 1 << kShift);

    const int top = byY[0], mid = byY[1], bottom = byY[2];
    Side& left = t->left;
    Side& right = t->right;
    if (v[top].y == v[mid].y) {
        const int a = X[top] <= X[mid] ? top : mid, b = a == top ? mid : top;
        left.segments[0] = MakeSegment(X[a], v[a].y, X[bottom], v[bottom].y);
        right.segments[0] = MakeSegment(X[b], v[b].y, X[bottom], v[bottom].y);
    } else if (v[mid].y == v[bottom].y) {
        const int a = X[mid] <= X[bottom] ? mid : bottom, b = a == mid ? bottom : mid;
        left.segments[0] = MakeSegment(X[top], v[top].y, X[a], v[a].y);
        right.segments[0] = MakeSegment(X[top], v[top].y, X[b], v[b].y);
    } else {
        const double s1 = double(X[mid] - X[top]) / double(int64_t(v[mid].y) - v[top].y);
        const double s2 = double(X[bottom] - X[top]) / double(int64_t(v[bottom].y) - v[top].y);
        const Segment whole = MakeSegment(X[top], v[top].y, X[bottom], v[bottom].y);
        const Segment upper = MakeSegment(X[top], v[top].y, X[mid], v[mid].y);
        if (s2 > s1) {
            left.segments[0] = upper;
            left.segments[1] = MakeSegment(X[mid], v[mid].y, X[bottom], v[bottom].y);
            left.count = 2;
            right.segments[0] = whole;
        } else {
            // The right side's lower edge starts one unit right of the
            // middle vertex, so a row's end never reaches past the edge.
            right.segments[0] = upper;
            right.segments[1] = MakeSegment(X[mid] + 1, v[mid].y, X[bottom], v[bottom].y);
            right.count = 2;
            left.segments[0] = whole;
        }
    }
    t->firstRow = left.segments[0].startRow;
    return Walkable(left) && Walkable(right);
}

// Walks the rows top to bottom and calls span(row, first column, count) for
// each non-empty part of a row inside the area. Rows above the area are
// stepped over in whole runs (the same edge positions as row by row); the
// walk ends at the area's bottom, since rows only grow.
template <class Span>
void Scan(Triangle t, const IntRect& area, Span&& span) {
    Side& left = t.left;
    Side& right = t.right;
    left.Enter(0);
    right.Enter(0);
    int64_t row = t.firstRow;
    for (;;) {
        if (row >= area.bottom) return;
        int64_t k = 1;
        if (row < area.top) {
            const int64_t gap = area.top - row;
            k = gap < left.remaining ? gap : left.remaining;
            if (right.remaining < k) k = right.remaining;
        } else {
            int64_t xs = left.x >> kShift;
            const int64_t xe = right.x >> kShift;
            int64_t count = xe - xs;
            if (xs < area.left) {
                count -= area.left - xs;
                xs = area.left;
            }
            count += 1;
            if (xs < area.right && count > 0) {
                if (count > area.right - xs) count = area.right - xs;
                span(int(row), int(xs), int(count));
            }
        }
        left.x += k * left.step;   // within the segment's span: no overflow
        right.x += k * right.step;
        row += k;
        left.remaining -= k;
        right.remaining -= k;
        if (left.remaining == 0) {
            if (left.Last()) return;
            left.Enter(left.current + 1);
            row = left.segments[left.current].startRow;
        }
        if (right.remaining == 0) {
            if (right.Last()) return;
            right.Enter(right.current + 1);
        }
    }
}

// The textured walk: per span the texel position is recomputed from the
// anchor, per pixel it steps by the x gradients; a texel outside the
// texture leaves its pixel alone. The blend image is read at the texel.
struct TriangleWalk {
    const Triangle* tri;
    IntRect area;
    uint8_t* dst;
    std::ptrdiff_t dstPitch;
    const uint8_t* tex;
    std::ptrdiff_t texPitch;
    uint64_t limitU, limitV;         // texture width and height in 14.18
    const uint8_t* blend;
    std::ptrdiff_t blendPitch;

    template <int SrcBytes, int DstBytes, bool Blend, class Visit>
    void Run(Visit&& visit) const {
        const Triangle& t = *tri;
        Scan(t, area, [&](int row, int xs, int count) {
            int32_t u = WrapAdd(WrapAdd(t.anchorU, WrapMul(int64_t(xs) - t.anchorX, t.dudx)),
                                WrapMul(int64_t(row) - t.anchorY, t.dudy));
            int32_t v = WrapAdd(WrapAdd(t.anchorV, WrapMul(int64_t(xs) - t.anchorX, t.dvdx)),
                                WrapMul(int64_t(row) - t.anchorY, t.dvdy));
            uint8_t* d = dst + row * dstPitch + std::ptrdiff_t(xs) * DstBytes;
            for (int i = 0; i < count; ++i, d += DstBytes) {
                const uint32_t uu = uint32_t(u), vv = uint32_t(v);
                if (uu < limitU && vv < limitV) {
                    const std::ptrdiff_t col = uu >> kShift, line = vv >> kShift;
                    visit(tex + line * texPitch + col * SrcBytes, Blend ? blend + line * blendPitch + col : nullptr, d);
                }
                u = WrapAdd(u, t.dudx);
                v = WrapAdd(v, t.dvdx);
            }
        });
    }
};

// The fill colour after the bright colour, through the multiply table on
// 8-bit channels (32-bit) or on the 5- and 6-bit fields as they stand
// (16-bit). The fourth byte of a 32-bit colour is carried along.
uint32_t PrepareColour(int colorType, uint32_t colour, uint32_t bright) {
    const int* mulR = MemImgMulTable[bright >> 16 & 0xFF];
    const int* mulG = MemImgMulTable[bright >> 8 & 0xFF];
    const int* mulB = MemImgMulTable[bright & 0xFF];
    if (colorType == 1)
        return (colour & 0xFF000000) | uint32_t(mulR[colour >> 16 & 0xFF]) << 16 |
               uint32_t(mulG[colour >> 8 & 0xFF]) << 8 | uint32_t(mulB[colour & 0xFF]);
    return Pack565(uint32_t(mulR[colour >> 11 & 31]), uint32_t(mulG[colour >> 5 & 63]), uint32_t(mulB[colour & 31]));
}

// Marks where the walk may write: the corners' box, with a pixel to spare
// for the edges' rounding.
void MarkTriangle(MEMIMG* dest, const MemImgVertex* v, const IntRect& area) {
    int64_t left = v[0].x, top = v[0].y, right = v[0].x, bottom = v[0].y;
    for (int i = 0; i < 3; ++i) {
        left = std::min<int64_t>(left, v[i].x);
        right = std::max<int64_t>(right, v[i].x);
        top = std::min<int64_t>(top, v[i].y);
        bottom = std::max<int64_t>(bottom, v[i].y);
    }
    MemImg_MarkBoxChanged(dest, left - 1, top - 1, right + 2, bottom + 2, area);
}

} // namespace

void MemImg_DrawTriangle(MEMIMG* dest, const MEMIMG* texture, const MemImgVertex* vertices, int keyFlag,
                         const MEMIMG* blendImage, uint32_t colour) {
    if (!vertices) return;
    if (texture) {
        if (!CanDrawImage(dest, texture)) return;
    } else if (BlendTargetType(dest) < 0) {
        return;
    }
    const MemImgDrawSettings st = MemImgDrawState;
    IntRect area;
    if (!ClipDrawArea(dest, st, &area)) return;
    Triangle tri;
    if (!SetUp(vertices, &tri)) return;
    MarkTriangle(dest, vertices, area);

    if (!texture) {
        const int type = dest->store->colorType;
        const uint32_t s = PrepareColour(type, colour, st.bright);
        uint8_t* base = dest->pixels;
        const std::ptrdiff_t pitch = dest->store->pitch;
        auto fill = [&](auto paint) {
            using Pixel = typename decltype(paint)::Pixel;
            Scan(tri, area, [&](int row, int xs, int count) {
                paint.Row(reinterpret_cast<Pixel*>(base + row * pitch) + xs, count);
            });
        };
        if (type == 1) WithPreparedPaintAt<Depth32>(s, st, fill);
        else WithPreparedPaintAt<Depth16>(s, st, fill);
        return;
    }

    const MemImgStore* src = texture->store;
    // The blend image is read at every texel position that is drawn.
    if (blendImage && !BlendImageCovers(blendImage, texture->width, texture->height)) return;
    const bool key = keyFlag != 0 && src->colorKeyEnable != 0;
    PixelContext c;
    const ImageLoop<TriangleWalk> loop = SelectImageLoop<TriangleWalk>(src, st, blendImage != nullptr, key, &c);
    if (!loop) return;
    TriangleWalk walk;
    walk.tri = &tri;
    walk.area = area;
    walk.dst = dest->pixels;
    walk.dstPitch = dest->store->pitch;
    walk.tex = texture->pixels;
    walk.texPitch = src->pitch;
    walk.limitU = uint64_t(texture->width) << kShift;
    walk.limitV = uint64_t(texture->height) << kShift;
    walk.blend = blendImage ? blendImage->pixels : nullptr;
    walk.blendPitch = blendImage ? blendImage->store->pitch : 0;
    loop(c, walk);
}

} // namespace DuZiz
