#include "graphics/draw/oval_trace.h"
#include <cstdint>

namespace DuZiz {

namespace {

// The stepping scheme in the frame of the long axis: `l` runs from R down
// along the larger radius, `s` advances through the accumulator. The
// accumulator's limit is R * R / r and the decision terms grow with R * s,
// so they are kept in 64 bits: in 32 bits they wrap once the larger radius
// passes 46340 and the oval comes out of shape.
struct OvalTrace {
    bool fill;
    int R, r;
    void (*onLeaveRow)(void* user, int s, int l);          // fill: leaving long coordinate l
    void (*onShortAdvance)(void* user, int s, int l);      // fill: s has advanced
    void (*onPlot)(void* user, int s, int l);              // outline: mirrored points
    void (*onEnd)(void* user, int s, int l);               // outline: the final position
    void* user;
};

// Moves of a run that neither plots nor advances: d1 < 0 before each and
// the accumulator below K after each. A flat oval (100000 x 1) has about
// R x R / r of them in a row; they are taken in one step.
int64_t IdleMoves(int64_t d1, int64_t acc, int64_t r, int64_t K, int64_t d1Step) {
    if (d1 >= 0 || acc + r >= K) return 0;
    const int64_t byAcc = (K - 1 - acc) / r;
    const int64_t byD1 = (-d1 + d1Step - 1) / d1Step;
    return byAcc < byD1 ? byAcc : byD1;
}

void RunTrace(const OvalTrace& t) {
    const int64_t R = t.R, r = t.r;
    const int64_t K = R * R / r;
    int64_t d1 = 3 - 2 * R, d2 = 3 - 4 * R, acc = 0;
    int s = 0, l = t.R;
    bool plot;
    auto advance = [&]() {
        acc += r;
        if (acc >= K) {
            ++s;
            acc -= K;
            if (t.onShortAdvance) t.onShortAdvance(t.user, s, l);
            return true;
        }
        return false;
    };
    const int64_t firstAcc = r < K ? r : r - K;
    if (d1 < 0) {
        const int step = K <= r ? 1 : 0;
        s = step;
        if (step && t.onShortAdvance) t.onShortAdvance(t.user, s, l);
        d1 = 5 - 2 * R + 4 * int64_t(s);
        d2 = 3 - 4 * R + 4 * int64_t(s);
        plot = step != 0;
        acc = firstAcc;
    } else {
        if (t.fill && t.onLeaveRow) t.onLeaveRow(t.user, s, l);
        l = t.R - 1;
        plot = true;
        if (d2 < 0) {
            s = K <= r ? 1 : 0;
            if (s && t.onShortAdvance) t.onShortAdvance(t.user, s, l);
            d1 = 5 - 2 * R + 4 * (int64_t(s) - l);
            d2 = 5 - 4 * R + 4 * (int64_t(s) - l);
            acc = firstAcc;
        } else {
            d1 = 3 - 2 * R - 4 * int64_t(l);
            d2 = d2 - 4 * int64_t(l) + 2;
        }
    }
    while (t.fill ? l >= 0 : l > 0) {
        if (!t.fill && plot && t.onPlot) t.onPlot(t.user, s, l);
        if (const int64_t n = IdleMoves(d1, acc, r, K, 2 + 4 * int64_t(s))) {
            acc += n * r;
            d1 += n * (2 + 4 * int64_t(s));
            d2 += n * 4 * int64_t(s);
            plot = false;
            continue;
        }
        if (d1 < 0) {
            plot = advance();
            d1 += 2 + 4 * int64_t(s);
            d2 += 4 * int64_t(s);
        } else {
            if (t.fill && t.onLeaveRow) t.onLeaveRow(t.user, s, l);
            --l;
            if (d2 < 0) {
                advance();
                d1 += 2 + 4 * (int64_t(s) - l);
                d2 += 2 + 4 * (int64_t(s) - l);
            } else {
                d1 -= 4 * int64_t(l);
                d2 += 2 - 4 * int64_t(l);
            }
            plot = true;
        }
    }
    if (!t.fill && t.onEnd) t.onEnd(t.user, s, l);
}

struct RowUser {
    bool tall;
    void (*row)(void*, int, int);
    void* user;
};
struct PointUser {
    bool tall;
    void (*point)(void*, int, int);
    void* user;
};

} // namespace

void TraceOvalRows(int radiusX, int radiusY, void (*row)(void*, int, int), void* user) {
    const int A = radiusX < 0 ? -radiusX : radiusX, B = radiusY < 0 ? -radiusY : radiusY;
    if (A == 0 || B == 0) return;
    RowUser u = {A < B, row, user};
    OvalTrace t = {};
    t.fill = true;
    t.user = &u;
    if (u.tall) {
        t.R = B;
        t.r = A;
        t.onLeaveRow = [](void* p, int s, int l) {
            auto* ru = static_cast<RowUser*>(p);
            ru->row(ru->user, -l, s);
            if (l != 0) ru->row(ru->user, l, s);
        };
    } else {
        t.R = A;
        t.r = B;
        row(user, 0, A);
        t.onShortAdvance = [](void* p, int s, int l) {
            auto* ru = static_cast<RowUser*>(p);
            ru->row(ru->user, -s, l);
            ru->row(ru->user, s, l);
        };
    }
    RunTrace(t);
}

void TraceOvalPoints(int radiusX, int radiusY, void (*point)(void*, int, int), void* user) {
    const int A = radiusX < 0 ? -radiusX : radiusX, B = radiusY < 0 ? -radiusY : radiusY;
    if (A == 0 || B == 0) return;
    PointUser u = {A < B, point, user};
    OvalTrace t = {};
    t.fill = false;
    t.user = &u;
    t.R = u.tall ? B : A;
    t.r = u.tall ? A : B;
    if (u.tall) {
        point(user, 0, -B);
        point(user, 0, B);
    } else {
        point(user, -A, 0);
        point(user, A, 0);
    }
    t.onPlot = [](void* p, int s, int l) {
        auto* pu = static_cast<PointUser*>(p);
        const int x = pu->tall ? s : l, y = pu->tall ? l : s;
        pu->point(pu->user, x, y);
        pu->point(pu->user, -x, y);
        pu->point(pu->user, x, -y);
        pu->point(pu->user, -x, -y);
    };
    t.onEnd = [](void* p, int s, int l) {
        auto* pu = static_cast<PointUser*>(p);
        const int x = pu->tall ? s : l, y = pu->tall ? l : s;
        pu->point(pu->user, -x, y);
        pu->point(pu->user, x, -y);
    };
    RunTrace(t);
}

int LimitOvalRadius(int radius, int targetWidth, int targetHeight) {
    int64_t limit = int64_t(1) << 14;
    if (targetWidth > limit) limit = targetWidth;
    if (targetHeight > limit) limit = targetHeight;
    const int64_t size = radius < 0 ? -int64_t(radius) : int64_t(radius);
    return int(size < limit ? size : limit);
}

} // namespace DuZiz
