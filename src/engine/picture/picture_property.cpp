// The numbered properties of a picture as the game reads them: current
// values computed from target, from-value and countdown as the drawing
// does, the mouse test, movie position and length, draw-order key and
// anchor. Values kept as doubles (a far box, a zoom in the millions) are
// read truncated and held to the int range.
#include "engine/picture/picture_commands.h"
#include "engine/picture/picture_draw.h"
#include "engine/picture/picture_graphics.h"
#include "engine/state/state_links.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kPi = 3.1415926535;

struct Point {
    double x, y;
};

// The angle-sum test: the mouse lies inside when the angles under which
// it sees the polygon's edges add up to a full turn.
bool InsideByAngles(const Point* v, int count, Point mouse) {
    double sum = 0;
    for (int j = 0; j < count; ++j) {
        const Point a{v[j].x - mouse.x, v[j].y - mouse.y};
        const Point b{v[(j + 1) % count].x - mouse.x, v[(j + 1) % count].y - mouse.y};
        // The lengths are cut to whole pixels, so the quotient can pass 1: for a = b = (1, 1) it
        // is 2 / 1. The clamp keeps acos in its domain. A mouse less than a pixel from a vertex
        // makes the product 0, and that edge then adds no angle.
        const double denominator = double(int(std::hypot(a.x, a.y))) * int(std::hypot(b.x, b.y));
        double c = denominator == 0 ? 1.0 : (a.x * b.x + a.y * b.y) / denominator;
        c = std::clamp(c, -1.0, 1.0);
        sum += std::acos(c);
    }
    // A full turn is about 6.283; the limit lies 0.05 lower because the cut lengths and rounding
    // can leave the sum slightly short.
    return sum > 6.233185307;
}

int MouseOver(Game_ScreenPicture& p, int rem, int total) {
    if (p.erased) return 0;
    // Keep this call ahead of the reads of screenRect and screenCorners below.
    DrawPicture(p, 0);
    // The extra angle has its own countdown, apart from the move's. With a target of 900, a start
    // of 0 and 5 of 10 frames left it is 900 - 450 = 450. Angles are in tenths of a degree, hence
    // the division by 1800 for radians.
    const int extra = p.extraAngle - int((int64_t(p.extraAngle) - p.extraAngleFrom) * std::max(p.extraAngleFramesLeft, 0) /
                                         std::max(p.extraAngleFrames, 1));
    const double a = LerpInt(p.angle, p.angleFrom, rem, total) * kPi / 1800 + extra * kPi / 1800;
    const Point mouse{double(g_StateLinks.mouseX()), double(g_StateLinks.mouseY())};
    const double* r = p.screenRect;   // left, right, top, bottom
    const double* c = p.screenCorners;
    // Data below version 230, shapes and unturned pictures get a plain box test with the edges
    // included; for old data a turned picture is thus tested by its unturned box. Min and max
    // accept edges stored in either order, and a free-form picture uses the box around its four
    // corners.
    if (GameDataVersion() < 230 || p.isShape || (!p.freeTransform && a == 0)) {
        double l, rt, t, b;
        if (!p.freeTransform) {
            l = std::min(r[0], r[1]), rt = std::max(r[0], r[1]), t = std::min(r[2], r[3]), b = std::max(r[2], r[3]);
        } else {
            l = rt = TruncToInt(c[0]), t = b = TruncToInt(c[4]);
            for (int i = 1; i < 4; ++i) {
                l = std::min(l, double(TruncToInt(c[i]))), rt = std::max(rt, double(TruncToInt(c[i])));
                t = std::min(t, double(TruncToInt(c[4 + i]))), b = std::max(b, double(TruncToInt(c[4 + i])));
            }
        }
        return l <= mouse.x && mouse.x <= rt && t <= mouse.y && mouse.y <= b ? 1 : 0;
    }
    if (!p.freeTransform) {
        // The corners turn about the box's centre, cut to a whole pixel, and are listed around the
        // outline because InsideByAngles joins neighbours by edges. A box of 100 by 50 at the
        // origin, turned by 90 degrees, moves its top left corner to (75, -25).
        const double cx = int((r[0] + r[1]) * 0.5), cy = int((r[2] + r[3]) * 0.5);
        const Point box[4] = {{r[0], r[2]}, {r[1], r[2]}, {r[1], r[3]}, {r[0], r[3]}};
        Point turned[4];
        for (int i = 0; i < 4; ++i) {
            const double dx = box[i].x - cx, dy = box[i].y - cy;
            turned[i] = {std::cos(a) * dx - std::sin(a) * dy + cx, std::sin(a) * dx + std::cos(a) * dy + cy};
        }
        return InsideByAngles(turned, 4, mouse) ? 1 : 0;
    }
    // The corners are stored with bottom left before bottom right; the last two are swapped here
    // to run around the outline.
    const Point P[4] = {{c[0], c[4]}, {c[1], c[5]}, {c[3], c[7]}, {c[2], c[6]}};   // TL, TR, BR, BL
    // The first two triangles split the shape along one diagonal, the last two along the other. A
    // hit in either split counts, so a dented shape is also hit inside its dent.
    const int triangles[4][3] = {{0, 2, 3}, {0, 1, 2}, {1, 2, 3}, {3, 0, 1}};
    for (const auto& t : triangles) {
        const Point v[3] = {P[t[0]], P[t[1]], P[t[2]]};
        if (InsideByAngles(v, 3, mouse)) return 1;
    }
    return 0;
}

} // namespace

// Moving values are worked out from the target, the from-value and the frames left. A finished or
// unstarted move has rem 0 and yields the target, and total is at least 1 so that the division
// holds.
int GetPictureProperty(Game_ScreenPicture& p, int property) {
    const int rem = std::max(p.moveFramesLeft, 0);
    const int total = std::max(p.moveFrames, 1);
    MapScrollView view;
    const bool follows = p.followsMapScroll && g_StateLinks.mapScroll(&view);
    const int sx = follows ? view.scrollX / 4 : 0, sy = follows ? view.scrollY / 4 : 0;
    auto cornerNow = [&](int axis, int i) {
        const double* target = axis == 0 ? p.cornerX : p.cornerY;
        const double* from = axis == 0 ? p.cornerXFrom : p.cornerYFrom;
        return LerpInt(TruncToInt(target[i]), TruncToInt(from[i]), rem, total);
    };
    auto position = [&](int axis) {
        const int wrap = axis == 0 ? p.wrapShiftX : p.wrapShiftY;
        const int scroll = axis == 0 ? sx : sy;
        if (p.freeTransform) {
            // A free-form picture's position is the mean of its four corners, summed in 64 bits
            // because far corners can pass the int range together.
            const int64_t sum =
                int64_t(cornerNow(axis, 0)) + cornerNow(axis, 1) + cornerNow(axis, 2) + cornerNow(axis, 3);
            return TruncToInt(double(sum / 4 + wrap - scroll));
        }
        const int now = axis == 0 ? LerpInt(TruncToInt(p.x), TruncToInt(p.xFrom), rem, total)
                                  : LerpInt(TruncToInt(p.y), TruncToInt(p.yFrom), rem, total);
        return TruncToInt(double(int64_t(now) + wrap - scroll));
    };
    const double zx = LerpDouble(p.zoomX, p.zoomXFrom, rem, total);
    const double zy = LerpDouble(p.zoomY, p.zoomYFrom, rem, total);
    const PictureGraphics& g = g_PictureGraphics;
    auto movieLength = [&]() -> int {
        const int64_t frames = g.movieTotalFrames(p.graphHandle);
        const int64_t frameTime = std::max<int64_t>(g.movieFrameTime(p.graphHandle), 1);
        // For example, 300 frames with a frame time of 33333 give 9999900 / 1000 = 9999.
        return int(frames * frameTime / 1000);
    };
    switch (property) {
    case 0: return position(0);
    case 1: return position(1);
    // A shape's size is its division count scaled by the target zoom, even during a move; other
    // pictures report the cell size without zoom.
    case 2: return p.isShape ? TruncToInt(p.divisionsX * p.zoomX / 100) : p.cellWidth;
    case 3: return p.isShape ? TruncToInt(p.divisionsY * p.zoomY / 100) : p.cellHeight;
    case 4: return p.pattern;
    case 5: return LerpInt(p.opacity, p.opacityFrom, rem, total);
    case 6: return LerpInt(p.angle, p.angleFrom, rem, total);
    // One number for two zooms: the vertical one counts only when the horizontal is exactly 100,
    // so 100 and 150 give 150, but 120 and 150 give 120.
    case 7: return zx == 100 ? TruncToInt(zy) : TruncToInt(zx);
    case 8: return MouseOver(p, rem, total);
    // A picture fading out still counts as shown until its countdown reaches 0.
    case 9: return !p.erased && (!p.erasing || p.moveFramesLeft > 0) ? 1 : 0;
    case 10: {
        if (!p.isString) return -1;
        const TextDrawState& t = p.textState;
        // The text counts as complete once its size is within the limit. With progress 12.7, a
        // HiddenCount of 10 and a speed term of 1, the limit is 12 + 10 - 1 + 1 = 22.
        const double limit =
            int(t.TypingProgress) + t.HiddenCount - FrameFactor() * t.TypingSpeed / 30 + 1;
        return double(t.Text.size()) <= limit ? 1 : 0;
    }
    case 11: return TruncToInt(zx);
    case 12: return TruncToInt(zy);
    case 13: case 14: case 15: case 16: case 17: case 18: case 19: case 20: {
        if (!p.freeTransform) return -1;
        // Properties run in x, y pairs per corner: 17 gives i = 2 and axis 0, the x of the third
        // corner.
        const int i = (property - 13) / 2, axis = (property - 13) % 2;
        const double target = axis == 0 ? p.cornerX[i] : p.cornerY[i];
        const double from = axis == 0 ? p.cornerXFrom[i] : p.cornerYFrom[i];
        return TruncToInt(target + (from - target) * rem / total - (axis == 0 ? sx : sy));
    }
    case 21: {
        const int position = g.moviePosition(p.graphHandle);
        if (p.moviePlaying == 0) {
            const int length = movieLength();
            // A stopped movie within 24 of its computed length reports the length itself, so that
            // position and length compare equal: with length 9999, position 9980 reads as 9999,
            // but 9970 stays 9970.
            if (length > 0 && std::abs(length - position) <= 24) return length;
        }
        return position;
    }
    case 22: return movieLength();
    case 23: return p.drawOrderKey;
    case 24: {
        static const int kAnchors[7] = {0, 11, 2, 20, 22, 10, 12};
        return p.anchor >= 0 && p.anchor <= 6 ? kAnchors[p.anchor] : 0;
    }
    default: return -1;
    }
}
