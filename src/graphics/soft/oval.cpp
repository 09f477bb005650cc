#include "graphics/soft/memimg_draw.h"
#include "graphics/soft/pixel_blend.h"
#include "core/tracked_memory.h"
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace DuZiz {

using namespace soft;

namespace {

// Source name under which the allocation log lists the row flags.
constexpr const char* kRowFlagSource = "DzMemImgDrawFunction3";

// Where a draw writes: the image and its draw area clipped to it, with one
// flag per row 0..bottom-1 for the filled forms, so that a row reached
// twice is blended once.
template <class Paint>
struct Raster {
    using Pixel = typename Paint::Pixel;
    using PaintType = Paint;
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

// The walk follows the oval's edge over one quarter in its own axes: L on
// the longer semi-axis (radius R) takes every value from R down to 0,
// driven by the two decision values F and G of a midpoint circle of radius
// R, while S on the shorter one (radius s) advances only when the
// accumulator A passes the threshold K = R x R / s. A tall oval (x radius
// below y radius) walks with S = x offset and L = y offset, a wide one the
// other way round. 64-bit throughout: radii are held to kMaxOvalRadius,
// where every value below stays far inside 63 bits.
//
// Let m count the moves that take the candidate advance of S (every move
// but a vertical one). Then S = m x s / K and A = m x s mod K (s is at most
// K), and F and G are functions of (m, L) alone:
//   F = 3 - 2R + 4 x (sum of S over the first m moves) + 2m - 2(R - L)(R + L - 1)
//   G = F - 2(m + L)
// which lets a draw start the walk anywhere: see OvalWalk below.
//
// A move along S whose candidate does not advance changes only A, F and G
// and draws nothing; for a flat oval (100000 x 1) there are about R x R / s
// of them in a row. Such runs are taken in one step: n moves while F stays
// negative and A stays below K - s.
constexpr int64_t kMaxOvalRadius = int64_t(1) << 28;

struct WalkState {
    int64_t S, L, A, F, G;
};

// Moves of a run that neither draws nor advances: F < 0 before each and
// the candidate below K after each.
inline int64_t IdleMoves(int64_t F, int64_t A, int64_t step, int64_t K, int64_t fStep) {
    if (F >= 0 || A + step >= K) return 0;
    const int64_t byA = (K - 1 - A) / step;               // A + n * step < K
    const int64_t byF = (-F + fStep - 1) / fStep;         // F + (n - 1) * fStep < 0
    return byA < byF ? byA : byF;
}

// The part of the walk a draw can see: positions with L in [lLow, lHigh]
// and S in [sLow, sHigh] (distances from the centre that reach the draw
// area's rows or columns); outside them nothing the walk draws touches the
// area.
struct WalkWindow {
    int64_t lLow, lHigh, sLow, sHigh;
};

// The walk from `w` on. Before each move that lowers L the visitor hears
// Lowering(S, L); after each move Moved(S, L, S raised, S or L changed),
// which returns false to end the walk. The walk ends early once L is below
// the window or S beyond it, since L only falls and S only grows.
template <class Visit>
void Walk(WalkState w, int64_t s, int64_t K, const WalkWindow& win, const Visit& visit) {
    int64_t S = w.S, L = w.L, A = w.A, F = w.F, G = w.G;
    while (L >= 0) {
        if (L < win.lLow || S > win.sHigh) return;
        ++soft::g_OvalWalkSteps;
        if (const int64_t n = IdleMoves(F, A, s, K, 4 * S + 2)) {
            A += n * s;
            F += n * (4 * S + 2);
            G += n * 4 * S;
            continue;
        }
        int64_t An = A + s, Sn = S;
        if (An >= K) { An -= K; Sn = S + 1; }
        bool raised = false, lowered = false;
        if (F < 0) {
            raised = Sn != S;
            S = Sn; A = An;
            F += 4 * S + 2;
            G += 4 * S;
        } else {
            visit.Lowering(S, L);
            --L;
            lowered = true;
            if (G >= 0) {
                F -= 4 * L;
                G += 2 - 4 * L;
            } else {
                raised = Sn != S;
                S = Sn; A = An;
                F += 4 * (S - L) + 2;
                G += 4 * (S - L) + 2;
            }
        }
        if (!visit.Moved(S, L, raised, raised || lowered)) return;
    }
}

// Sum of floor((a i + b) / m) for i = 0 .. n - 1, by the Euclid-like
// reduction; unsigned, so that sums whose true value fits 64 bits come out
// right whatever the order of the terms.
uint64_t FloorSum(uint64_t n, uint64_t m, uint64_t a, uint64_t b) {
    uint64_t sum = 0;
    for (;;) {
        if (a >= m) {
            sum += (n % 2 == 0 ? n / 2 * (n - 1) : (n - 1) / 2 * n) * (a / m);
            a %= m;
        }
        if (b >= m) {
            sum += n * (b / m);
            b %= m;
        }
        const uint64_t top = a * n + b;
        if (top < m) return sum;
        n = top / m;
        b = top % m;
        std::swap(m, a);
    }
}

// The walk's state in closed form. Exit(L) is the m at which the walk
// leaves level L when it arrives there from above at or before it (the
// first m whose F is not negative). While S stays below L on the levels
// passed (the flat part of the quarter, walked first), every level is left
// there: at each level the walk arrives at most one move past the level
// above's exit, where F is still negative. So from FlatEnd() up, the walk's
// state on any level, and the level on which any S is first reached, are
// exact without walking. Below it (S and L close, or S past L) a level may
// be left later than Exit says, and the walk is followed move by move.
class OvalWalk {
public:
    OvalWalk(int64_t R, int64_t s) : R_(R), s_(s), K_(R * R / s) {}
    int64_t K() const { return K_; }
    WalkState Start() const { return {0, R_, 0, 3 - 2 * R_, 3 - 4 * R_}; }
    int64_t SAt(int64_t m) const { return m * s_ / K_; }
    int64_t FAt(int64_t m, int64_t L) const {
        const int64_t sumS = int64_t(FloorSum(uint64_t(m) + 1, uint64_t(K_), uint64_t(s_), 0));
        return 3 - 2 * R_ + 4 * sumS + 2 * m - 2 * (R_ - L) * (R_ + L - 1);
    }
    WalkState At(int64_t m, int64_t L) const {
        const int64_t F = FAt(m, L);
        return {SAt(m), L, m * s_ % K_, F, F - 2 * (m + L)};
    }
    // F grows with m by at least 2 a move; by m = 2K + 2 it has passed 0
    // on every level.
    int64_t Exit(int64_t L) const {
        int64_t lo = 0, hi = 2 * K_ + 2;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (FAt(mid, L) >= 0) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    }
    // The level on which the m-th advancing move is made (m at least 1),
    // or -1 when the walk ends before it: the highest level whose exit is
    // m or later. F does not fall as L grows.
    int64_t LevelOfMove(int64_t m) const {
        if (FAt(m - 1, 0) >= 0) return -1;
        int64_t lo = 0, hi = R_;
        while (lo < hi) {
            const int64_t mid = hi - (hi - lo) / 2;
            if (FAt(m - 1, mid) < 0) lo = mid;
            else hi = mid - 1;
        }
        return lo;
    }
    // The first move that brings S to `target` (at least 1).
    int64_t MoveReaching(int64_t target) const { return (target * K_ + s_ - 1) / s_; }
    // The lowest level from which up every level is left at its Exit.
    int64_t FlatEnd() const {
        int64_t lo = 1, hi = R_;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (SAt(Exit(mid + 1)) < mid) hi = mid;
            else lo = mid + 1;
        }
        return lo;
    }

private:
    int64_t R_, s_, K_;
};

// The three forms of the oval, each as a visitor of the walk; point (S, L)
// lies at (x +- S, y +- L) for a tall oval and (x +- L, y +- S) for a wide
// one.
template <class Paint>
struct OvalForm {
    const Raster<Paint>& r;
    int64_t x, y;
    bool tall;

    int64_t Dx(int64_t S, int64_t L) const { return tall ? S : L; }
    int64_t Dy(int64_t S, int64_t L) const { return tall ? L : S; }
    // The four mirror points, plotted without a test for coincidence: a
    // position on an axis reached inside the walk blends its pixels twice.
    void PlotFour(int64_t S, int64_t L) const {
        const int64_t dx = Dx(S, L), dy = Dy(S, L);
        r.Plot(x + dx, y - dy);
        r.Plot(x + dx, y + dy);
        r.Plot(x - dx, y - dy);
        r.Plot(x - dx, y + dy);
    }
    void PlotTwo(int64_t S, int64_t L) const {
        r.Plot(x - Dx(S, L), y - Dy(S, L));
        r.Plot(x + Dx(S, L), y + Dy(S, L));
    }
};

// Filled, tall: before each move that lowers L, rows y - L and y + L with
// the span x - S to x + S. The centre row comes twice and is filled once.
template <class Paint>
struct FilledTall : OvalForm<Paint> {
    void Lowering(int64_t S, int64_t L) const {
        this->r.FillRow(this->y - L, this->x - S, this->x + S);
        this->r.FillRow(this->y + L, this->x - S, this->x + S);
    }
    bool Moved(int64_t, int64_t, bool, bool) const { return true; }
};

// Filled, wide: after each move that raised S, while L is not negative,
// rows y + S and y - S with the span x - L to x + L.
template <class Paint>
struct FilledWide : OvalForm<Paint> {
    void Lowering(int64_t, int64_t) const {}
    void Fill(int64_t S, int64_t L) const {
        this->r.FillRow(this->y + S, this->x - L, this->x + L);
        this->r.FillRow(this->y - S, this->x - L, this->x + L);
    }
    bool Moved(int64_t S, int64_t L, bool raised, bool) const {
        if (raised && L >= 0) Fill(S, L);
        return true;
    }
};

// Outline: after each move that changed S or L, the four mirror points
// while L is 1 or more; the two points on the axis once L is 0, and stop.
template <class Paint>
struct Outline : OvalForm<Paint> {
    void Lowering(int64_t, int64_t) const {}
    bool Moved(int64_t S, int64_t L, bool, bool changed) const {
        if (!changed) return true;
        if (L >= 1) {
            this->PlotFour(S, L);
            return true;
        }
        this->PlotTwo(S, 0);
        return false;
    }
};

// Distances d >= 0 from centre c for which c - d or c + d lies in
// [first, last].
inline void Reach(int64_t c, int64_t first, int64_t last, int64_t* low, int64_t* high) {
    *low = c < first ? first - c : c > last ? c - last : 0;
    *high = std::max(last - c, c - first);
}

// The flat part of the quarter, from level R down to `from` (FlatEnd), in
// closed form and only where the draw can see it, for each form.
template <class Paint>
void FlatPart(const OvalWalk& ow, const FilledTall<Paint>& f, const WalkWindow& win, int64_t R, int64_t, int64_t from) {
    for (int64_t L = std::min(R, win.lHigh); L >= std::max(from, win.lLow); --L) {
        ++soft::g_OvalWalkSteps;
        const int64_t S = ow.SAt(ow.Exit(L));
        if (S >= win.sLow) f.Lowering(S, L);
    }
}

template <class Paint>
void FlatPart(const OvalWalk& ow, const FilledWide<Paint>& f, const WalkWindow& win, int64_t, int64_t s, int64_t from) {
    // S never passes s + 1; each S is filled on the level where it is
    // first reached, with that level's half-width.
    for (int64_t S = std::max<int64_t>(1, win.sLow); S <= std::min(win.sHigh, s + 1); ++S) {
        ++soft::g_OvalWalkSteps;
        const int64_t L = ow.LevelOfMove(ow.MoveReaching(S));
        if (L < from || L < win.lLow) return;
        f.Fill(S, L);
    }
}

template <class Paint>
void FlatPart(const OvalWalk& ow, const Outline<Paint>& f, const WalkWindow& win, int64_t R, int64_t, int64_t from) {
    const int64_t top = std::min(R, win.lHigh);
    int64_t above = top < R ? ow.Exit(top + 1) : 0;
    for (int64_t L = top; L >= std::max({from, win.lLow, int64_t(1)}); --L) {
        // The S plotted on a level: the one of the move that arrived (a
        // diagonal move when G was negative at the level above's exit,
        // else a vertical one), then each S reached before its exit. The
        // top level starts at (0, R), plotted before the walk.
        int64_t first = 1;
        if (L < R) first = ow.SAt(above + (ow.At(above, L + 1).G < 0 ? 1 : 0));
        const int64_t exit = ow.Exit(L);
        const int64_t last = ow.SAt(exit);
        above = exit;
        ++soft::g_OvalWalkSteps;
        for (int64_t S = std::max(first, win.sLow); S <= std::min(last, win.sHigh); ++S) {
            ++soft::g_OvalWalkSteps;
            f.PlotFour(S, L);
        }
    }
}

} // namespace

namespace soft {
OvalWalkLimits g_OvalWalkLimits = {int64_t(1) << 21, int64_t(1) << 21};
int64_t g_OvalWalkSteps = 0;
}

namespace {

// One walk for every oval: the whole walk move by move while the radii
// are small enough to pass quickly; otherwise the flat part in closed form
// where the draw area sees it, then the rest of the walk from the flat
// part's end, taken move by move from where the area's part begins.
template <class Form>
void RunOval(const Form& form, int64_t R, int64_t s, const WalkWindow& win) {
    const OvalWalk ow(R, s);
    const OvalWalkLimits limits = g_OvalWalkLimits;
    if (R + s <= limits.plainMoves) {
        Walk(ow.Start(), s, ow.K(), win, form);
        return;
    }
    const int64_t flatEnd = ow.FlatEnd();
    FlatPart(ow, form, win, R, s, flatEnd);
    // The last level the draw cannot see: above lHigh, or before S first
    // reaches sLow.
    int64_t unseen = std::min(R, win.lHigh < R ? win.lHigh + 1 : R);
    if (win.sLow > 0 && win.sLow <= s + 1) {
        const int64_t level = ow.LevelOfMove(ow.MoveReaching(win.sLow));
        unseen = std::min(unseen, level + 1);
    } else if (win.sLow > s + 1) {
        return;
    }
    int64_t from = flatEnd;
    if (unseen < flatEnd) {
        // Below the flat part the walk goes move by move from its end, as
        // long as the moves up to the seen part stay within the limit;
        // past that it resumes at the seen part's first level, at the exit
        // the flat rule gives there, a pixel or so from the walked one.
        const int64_t moves = (flatEnd - unseen) + ow.SAt(ow.Exit(unseen)) - ow.SAt(ow.Exit(flatEnd));
        if (moves > limits.steepMoves) from = unseen;
    }
    Walk(ow.At(ow.Exit(from), from), s, ow.K(), win, form);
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
    const int64_t a = std::min<int64_t>(radiusX < 0 ? -int64_t(radiusX) : radiusX, kMaxOvalRadius);
    const int64_t b = std::min<int64_t>(radiusY < 0 ? -int64_t(radiusY) : radiusY, kMaxOvalRadius);
    const int64_t box[4] = {x - a, y - b, x + a, y + b};
    DrawShape(image, colour, fill != 0, box, [&](const auto& raster) {
        using Paint = typename std::decay_t<decltype(raster)>::PaintType;
        const bool tall = a < b;
        const int64_t R = tall ? b : a, s = tall ? a : b;
        // The distances from the centre that reach the area's rows and
        // columns; a span reaches the columns from the nearest one out.
        constexpr int64_t kFar = INT64_MAX / 4;
        int64_t rowLow, rowHigh, colLow, colHigh;
        Reach(y, raster.area.top, raster.area.bottom - 1, &rowLow, &rowHigh);
        Reach(x, raster.area.left, raster.area.right - 1, &colLow, &colHigh);
        const OvalForm<Paint> at{raster, x, y, tall};
        if (fill && tall) {
            RunOval(FilledTall<Paint>{at}, R, s, WalkWindow{rowLow, rowHigh, colLow, kFar});
        } else if (fill) {
            const FilledWide<Paint> wide{at};
            raster.FillRow(y, x - a, x + a);
            RunOval(wide, R, s, WalkWindow{colLow, kFar, rowLow, rowHigh});
        } else {
            const Outline<Paint> outline{at};
            outline.PlotTwo(0, R);
            RunOval(outline, R, s,
                    tall ? WalkWindow{rowLow, rowHigh, colLow, colHigh} : WalkWindow{colLow, colHigh, rowLow, rowHigh});
        }
    });
}

void MemImg_DrawCircle(MEMIMG* image, uint32_t colour) {
    constexpr int64_t kProbeBox[4] = {kProbeCentre - kProbeRadius, kProbeCentre - kProbeRadius,
                                      kProbeCentre + kProbeRadius, kProbeCentre + kProbeRadius};
    DrawShape(image, colour, true, kProbeBox, [&](const auto& raster) { ProbeCircle(raster); });
}

} // namespace DuZiz
