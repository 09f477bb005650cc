#include "graphics/soft/memimg_draw.h"
#include "graphics/soft/pixel_blend.h"
#include "core/tracked_memory.h"
#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace DuZiz {

using namespace soft;

namespace {

// Source name under which the allocation log lists the row flags.
constexpr const char* kRowFlagSource = "DzMemImgDrawFunction3";

// The longest radius walked on a destination smaller than it.
constexpr int64_t kMaxOvalRadius = int64_t(1) << 14;

// Where a draw writes: the image and its draw area clipped to it, with one
// flag per row 0..bottom-1 for the filled forms, so that a row reached
// twice is blended once.
template <class Paint>
struct Raster {
    using Pixel = typename Paint::Pixel;
    const Paint& paint;
    uint8_t* pixels;
    int pitch;
    IntRect area;
    uint8_t* rowFlags;

    Pixel* At(int64_t x, int64_t y) const {
        return reinterpret_cast<Pixel*>(pixels + y * pitch) + x;
    }

    // The span is tested with its unclipped ends.
    void FillRow(int64_t row, int64_t xl, int64_t xr) const {
        if (row < area.top || row > area.bottom - 1 || rowFlags[row] || xr < area.left || xl > area.right - 1) return;
        rowFlags[row] = 1;
        const int64_t from = xl > area.left ? xl : area.left, to = xr < area.right - 1 ? xr : area.right - 1;
        paint.Row(At(from, row), int(to - from + 1));
    }

    void Plot(int64_t x, int64_t y) const {
        if (x >= area.left && x <= area.right - 1 && y >= area.top && y <= area.bottom - 1) paint(At(x, y));
    }
};

// The walks below follow the oval's edge over one quarter: the longer
// semi-axis takes every value from its radius down to 0, driven by the two
// decision values of a midpoint circle of that radius, while the shorter
// one advances only when the accumulator passes the threshold K. 64-bit
// throughout so that any int radius is safe.
//
// A move along the longer axis's partner whose candidate does not advance
// changes only A, F and G and draws nothing; for a flat oval (100000 x 1)
// there are about a x a / b of them in a row. Such runs are taken in one
// step: n moves while F stays negative and A stays below K - step.

// Moves of a run that neither draws nor advances: F < 0 before each and
// the candidate below K after each.
inline int64_t IdleMoves(int64_t F, int64_t A, int64_t step, int64_t K, int64_t fStep) {
    if (F >= 0 || A + step >= K) return 0;
    const int64_t byA = (K - 1 - A) / step;               // A + n * step < K
    const int64_t byF = (-F + fStep - 1) / fStep;         // F + (n - 1) * fStep < 0
    return byA < byF ? byA : byF;
}

template <class Paint>
void FilledTall(const Raster<Paint>& r, int64_t x, int64_t y, int64_t a, int64_t b) {
    int64_t X = 0, Y = b, A = 0;
    const int64_t K = b * b / a;
    int64_t F = 3 - 2 * b, G = 3 - 4 * b;
    while (Y >= 0) {
        if (const int64_t n = IdleMoves(F, A, a, K, 4 * X + 2)) {
            A += n * a;
            F += n * (4 * X + 2);
            G += n * 4 * X;
            continue;
        }
        int64_t An = A + a, Xn = X;
        if (An >= K) { An -= K; Xn = X + 1; }
        if (F < 0) {
            X = Xn; A = An;
            F += 4 * X + 2;
            G += 4 * X;
            continue;
        }
        r.FillRow(y - Y, x - X, x + X);
        r.FillRow(y + Y, x - X, x + X);
        --Y;
        if (G >= 0) {
            F -= 4 * Y;
            G += 2 - 4 * Y;
        } else {
            X = Xn; A = An;
            F += 4 * (X - Y) + 2;
            G += 4 * (X - Y) + 2;
        }
    }
}

template <class Paint>
void FilledWide(const Raster<Paint>& r, int64_t x, int64_t y, int64_t a, int64_t b) {
    r.FillRow(y, x - a, x + a);
    int64_t X = a, Y = 0, A = 0;
    const int64_t K = a * a / b;
    int64_t F = 3 - 2 * a, G = 3 - 4 * a;
    while (X >= 0) {
        if (const int64_t n = IdleMoves(F, A, b, K, 4 * Y + 2)) {
            A += n * b;
            F += n * (4 * Y + 2);
            G += n * 4 * Y;
            continue;
        }
        int64_t An = A + b, Yn = Y;
        if (An >= K) { An -= K; Yn = Y + 1; }
        bool raised;
        if (F < 0) {
            raised = Yn != Y;
            Y = Yn; A = An;
            F += 4 * Y + 2;
            G += 4 * Y;
        } else {
            --X;
            if (G >= 0) {
                raised = false;
                F -= 4 * X;
                G += 2 - 4 * X;
            } else {
                raised = Yn != Y;
                Y = Yn; A = An;
                F += 4 * (Y - X) + 2;
                G += 4 * (Y - X) + 2;
            }
        }
        if (raised && X >= 0) {
            r.FillRow(y + Y, x - X, x + X);
            r.FillRow(y - Y, x - X, x + X);
        }
    }
}

template <class Paint>
void PlotFour(const Raster<Paint>& r, int64_t x, int64_t y, int64_t X, int64_t Y) {
    r.Plot(x + X, y - Y);
    r.Plot(x + X, y + Y);
    r.Plot(x - X, y - Y);
    r.Plot(x - X, y + Y);
}

// The four mirror points are plotted without a test for coincidence: a
// position on an axis reached inside the walk blends its pixels twice.
template <class Paint>
void OutlineTall(const Raster<Paint>& r, int64_t x, int64_t y, int64_t a, int64_t b) {
    r.Plot(x, y - b);
    r.Plot(x, y + b);
    int64_t X = 0, Y = b, A = 0;
    const int64_t K = b * b / a;
    int64_t F = 3 - 2 * b, G = 3 - 4 * b;
    while (Y >= 0) {
        if (const int64_t n = IdleMoves(F, A, a, K, 4 * X + 2)) {
            A += n * a;
            F += n * (4 * X + 2);
            G += n * 4 * X;
            continue;
        }
        int64_t An = A + a, Xn = X;
        if (An >= K) { An -= K; Xn = X + 1; }
        if (F < 0) {
            const bool moved = Xn != X;
            X = Xn; A = An;
            F += 4 * X + 2;
            G += 4 * X;
            if (!moved) continue;
        } else {
            --Y;
            if (G >= 0) {
                F -= 4 * Y;
                G += 2 - 4 * Y;
            } else {
                X = Xn; A = An;
                F += 4 * (X - Y) + 2;
                G += 4 * (X - Y) + 2;
            }
        }
        if (Y >= 1) {
            PlotFour(r, x, y, X, Y);
        } else {
            r.Plot(x - X, y);
            r.Plot(x + X, y);
            return;
        }
    }
}

template <class Paint>
void OutlineWide(const Raster<Paint>& r, int64_t x, int64_t y, int64_t a, int64_t b) {
    r.Plot(x - a, y);
    r.Plot(x + a, y);
    int64_t X = a, Y = 0, A = 0;
    const int64_t K = a * a / b;
    int64_t F = 3 - 2 * a, G = 3 - 4 * a;
    while (X >= 0) {
        if (const int64_t n = IdleMoves(F, A, b, K, 4 * Y + 2)) {
            A += n * b;
            F += n * (4 * Y + 2);
            G += n * 4 * Y;
            continue;
        }
        int64_t An = A + b, Yn = Y;
        if (An >= K) { An -= K; Yn = Y + 1; }
        if (F < 0) {
            const bool moved = Yn != Y;
            Y = Yn; A = An;
            F += 4 * Y + 2;
            G += 4 * Y;
            if (!moved) continue;
        } else {
            --X;
            if (G >= 0) {
                F -= 4 * X;
                G += 2 - 4 * X;
            } else {
                Y = Yn; A = An;
                F += 4 * (Y - X) + 2;
                G += 4 * (Y - X) + 2;
            }
        }
        if (X >= 1) {
            PlotFour(r, x, y, X, Y);
        } else {
            r.Plot(x, y - Y);
            r.Plot(x, y + Y);
            return;
        }
    }
}

// Midpoint circle over one eighth of the edge, centre (16, 16), radius 10;
// covers exactly the filled oval of the same centre and radii.
constexpr int kProbeCentre = 16, kProbeRadius = 10;
template <class Paint>
void ProbeCircle(const Raster<Paint>& r) {
    constexpr int cx = kProbeCentre, cy = kProbeCentre, radius = kProbeRadius;
    int x = 0, y = radius, d = 3 - 2 * radius;
    while (x <= y) {
        if (x == 0) {
            r.FillRow(cy, cx - y, cx + y);
        } else {
            r.FillRow(cy + x, cx - y, cx + y);
            r.FillRow(cy - x, cx - y, cx + y);
        }
        if (d >= 0) {
            r.FillRow(cy + y, cx - x, cx + x);
            r.FillRow(cy - y, cx - x, cx + x);
            d += 4 * (x - y) + 10;
            --y;
        } else {
            d += 4 * x + 6;
        }
        ++x;
    }
}

// Common set-up of the oval and the circle: target, area, row flags, and
// the paint for the draw state; marks the shape's box (edges as ints, a
// pixel to spare) and calls walk(raster) once.
template <class Walk>
void DrawShape(MEMIMG* image, uint32_t colour, bool rowFlags, const int64_t (&box)[4], Walk&& walk) {
    const int type = BlendTargetType(image);
    if (type < 0) return;
    const MemImgDrawSettings st = MemImgDrawState;
    IntRect area;
    if (!ClipDrawArea(image, st, &area)) return;
    MemImg_MarkBoxChanged(image, box[0] - 1, box[1] - 1, box[2] + 2, box[3] + 2, area);
    uint8_t* flags = nullptr;
    if (rowFlags) {
        flags = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(area.bottom), kRowFlagSource, __LINE__));
        if (!flags) return;
    }
    WithSolidPaint(type, colour, st, [&](const auto& paint) {
        using Paint = std::decay_t<decltype(paint)>;
        const Raster<Paint> raster{paint, image->pixels, image->store->pitch, area, flags};
        walk(raster);
    });
    TrackedFree(flags);
}

} // namespace

void MemImg_DrawOval(MEMIMG* image, int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int, int) {
    if (radiusX == 0 || radiusY == 0) return;
    // The walk makes a move per unit of the longer radius; a radius past
    // both kMaxOvalRadius and the destination's size is cut to the larger
    // of them, so that any call returns in milliseconds. Ovals that fit the
    // draw area are drawn unchanged.
    const int64_t limit = std::max<int64_t>({kMaxOvalRadius, image ? image->width : 0, image ? image->height : 0});
    const int64_t a = std::min<int64_t>(radiusX < 0 ? -int64_t(radiusX) : radiusX, limit);
    const int64_t b = std::min<int64_t>(radiusY < 0 ? -int64_t(radiusY) : radiusY, limit);
    const int64_t box[4] = {x - a, y - b, x + a, y + b};
    DrawShape(image, colour, fill != 0, box, [&](const auto& raster) {
        if (fill) {
            if (a < b) FilledTall(raster, x, y, a, b);
            else FilledWide(raster, x, y, a, b);
        } else {
            if (a < b) OutlineTall(raster, x, y, a, b);
            else OutlineWide(raster, x, y, a, b);
        }
    });
}

void MemImg_DrawCircle(MEMIMG* image, uint32_t colour) {
    constexpr int64_t kProbeBox[4] = {kProbeCentre - kProbeRadius, kProbeCentre - kProbeRadius,
                                      kProbeCentre + kProbeRadius, kProbeCentre + kProbeRadius};
    DrawShape(image, colour, true, kProbeBox, [&](const auto& raster) { ProbeCircle(raster); });
}

} // namespace DuZiz
