// Placement, culling and painting of one picture, and the draw bands.
#include "engine/picture/picture_draw.h"
#include "engine/picture/picture_commands.h"
#include "engine/picture/picture_graphics.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/text_layout.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace DuZiz;

// Radians in a tenth of a degree, pi / 1800: an angle of 900 becomes about 1.5708.
constexpr double kTenthDegree = 0.0017453292519444446;
constexpr double kPi = 3.1415926535;

// Place picks the kind in the order String, Shape, Free, Turned, Plain, so a string picture stays
// String even with freeTransform set. Turned needs two different angles at the ends of the move or
// one that is not a whole number of turns.
enum class Kind { String, Shape, Free, Turned, Plain };

// Everything the painting needs of the placement.
struct Placed {
    // Frames left and length of the move: with rem == total the from-values apply, with rem == 0
    // the targets.
    int rem = 0, total = 1;
    Kind kind = Kind::Plain;
    double zxT = 100, zxF = 100, zyT = 100, zyF = 100;   // zooms after the zoom effects
    double zx = 100, zy = 100;                          // current zooms
    int angT = 0, angF = 0, angle = 0;                  // tenths of a degree
    int opT = 0, opF = 0;                               // opacity after the extra opacity
    int percent = 100;                                  // scaling about a point
    // The box, the centre and the corners are in game pixels; painting multiplies them by the
    // screen scale.
    double left = 0, right = 0, top = 0, bottom = 0;
    double cx = 0, cy = 0;                              // centre of a turned image
    double corners[8] = {};                             // four x, then four y
    // Counted from 1. It stays 0 for strings and shapes, which do not look up a single cell.
    int cell = 0;
};

// A countdown effect's value: target - (target - from) x left / frames in
// single precision. An effect given a negative frame count never counts
// down and stands at its target, as one of 0 frames does.
float EffectValue(int target, int from, int left, int frames) {
    // Target 100 from 0 with 5 of 20 frames left gives 100 - 100 x 5 / 20 = 75.
    return float(target) - float(target - from) * float(std::max(left, 0)) / float(std::max(frames, 1));
}

// The anchor offset of one end, each axis truncated by itself: a half size
// is the size times 0.5 in single precision, then the zoom in doubles.
double AnchorPart(double fraction, int size, double zoom) {
    if (fraction == 0) return 0;
    if (fraction == 1) return int(size * zoom / 100);
    // A size of 33 at zoom 50 gives 16.5 x 50 / 100 = 8.25, cut to 8.
    return int(double(float(size) * 0.5f) * zoom / 100);
}

// The centre of an end's box from its anchor point.
double CentreOf(double anchorCoordinate, double fraction, double size) {
    // Fraction 0 puts the centre half a size after the anchor point, fraction 1 half a size before
    // it: anchor 100, fraction 1 and size 40 give 80.
    return anchorCoordinate + (0.5 - fraction) * size;
}

// Works out the picture's place at this moment in a fixed order: effects, anchor and move, map
// scroll, map-loop wrap, scaling about a point, shift; a free picture wraps last. It also writes
// to the record: the wrap shifts, the text origin and the screen rectangle or corners. The answer
// is false when there is nothing to paint, though the placement has been recorded by then.
bool Place(Game_ScreenPicture& p, Placed& q) {
    // The count is a divisor throughout, so the record itself is corrected before use.
    if (p.moveFrames < 1) p.moveFrames = 1;
    q.rem = std::max(p.moveFramesLeft, 0);
    q.total = p.moveFrames;
    const int rem = q.rem, total = q.total;
    // An erasing picture uses the move countdown for its fade. Copying the targets over the
    // from-values keeps position, zoom and angle still while the countdown runs.
    if (p.erasing && !p.erased) {
        for (int i = 0; i < 4; ++i) p.cornerXFrom[i] = p.cornerX[i], p.cornerYFrom[i] = p.cornerY[i];
        p.xFrom = p.x;
        p.yFrom = p.y;
        p.zoomXFrom = p.zoomX;
        p.zoomYFrom = p.zoomY;
        p.angleFrom = p.angle;
    }
    int Xt = int(p.x), Xf = int(p.xFrom), Yt = int(p.y), Yf = int(p.yFrom);
    int cT[8], cF[8];
    for (int i = 0; i < 4; ++i) {
        cT[i] = TruncToInt(p.cornerX[i]), cT[4 + i] = TruncToInt(p.cornerY[i]);
        cF[i] = TruncToInt(p.cornerXFrom[i]), cF[4 + i] = TruncToInt(p.cornerYFrom[i]);
    }

    // Effects that move, scale, turn or fade.
    double sx = EffectValue(p.shiftX, p.shiftXFrom, p.shiftFramesLeft, p.shiftFrames);
    double sy = EffectValue(p.shiftY, p.shiftYFrom, p.shiftFramesLeft, p.shiftFrames);
    if (p.shakeCount > 0) {
        // The direction flips with the parity of the shakes left: an odd count pushes along the
        // given amount, an even one against it.
        const int sign = p.shakeCount % 2 != 0 ? 1 : -1;
        const int phase = p.shakePhase, half = std::max(p.shakeHalfPeriod, 1);
        // Rises from 0 to the amount in the first half period and falls back in the second: amount
        // 10 and half 4 give 5 at phase 2, 10 at phase 4 and 5 at phase 6.
        auto hump = [&](int a) {
            return phase < half ? int(double(a) * phase / half) : a - int(double(a) * (phase - half) / half);
        };
        sx += hump(p.shakeX) * sign;
        sy += hump(p.shakeY) * sign;
    }
    double scx = 0, scy = 0;
    int percent = 100;
    // With both percentages at 100 the centre stays (0, 0) and percent 100, which makes the
    // scaling steps further down leave coordinates as they are.
    if (p.scalePercent != 100 || p.scalePercentFrom != 100) {
        if (p.scaleFramesLeft > 0) {
            scx = int(EffectValue(p.scaleCenterX, p.scaleCenterXFrom, p.scaleFramesLeft, p.scaleFrames));
            scy = int(EffectValue(p.scaleCenterY, p.scaleCenterYFrom, p.scaleFramesLeft, p.scaleFrames));
            percent = int(EffectValue(p.scalePercent, p.scalePercentFrom, p.scaleFramesLeft, p.scaleFrames));
        } else {
            scx = p.scaleCenterX, scy = p.scaleCenterY, percent = p.scalePercent;
        }
    }
    q.percent = percent;
    double zxT = p.zoomX, zxF = p.zoomXFrom, zyT = p.zoomY, zyF = p.zoomYFrom;
    if (p.extraZoomActive) {
        const double ex = EffectValue(p.extraZoomX, p.extraZoomXFrom, p.extraZoomFramesLeft, p.extraZoomFrames);
        const double ey = EffectValue(p.extraZoomY, p.extraZoomYFrom, p.extraZoomFramesLeft, p.extraZoomFrames);
        // The factor multiplies both ends of the move, so a zoom move in progress keeps its
        // course: zoom 50 with an extra zoom of 200 becomes 100.
        zxT *= ex / 100, zxF *= ex / 100, zyT *= ey / 100, zyF *= ey / 100;
    }
    if (p.pulseFrames != 0 && p.pulseTimer >= 0) {
        // f climbs from 0 to pulseFrames and comes back to 0 at twice that time: with 10 frames,
        // timer 15 gives f = 5 and half of the pulse zoom is added.
        const double f = p.pulseFrames - std::abs(p.pulseTimer - p.pulseFrames);
        zxT += p.pulseZoomX * f / p.pulseFrames, zxF += p.pulseZoomX * f / p.pulseFrames;
        zyT += p.pulseZoomY * f / p.pulseFrames, zyF += p.pulseZoomY * f / p.pulseFrames;
    }
    int angT = p.angle, angF = p.angleFrom, opT = p.opacity, opF = p.opacityFrom;
    if (p.extraAngleOpacityActive) {
        const float ea = EffectValue(p.extraAngle, p.extraAngleFrom, p.extraAngleFramesLeft, p.extraAngleFrames);
        const float eo =
            EffectValue(p.extraOpacity, p.extraOpacityFrom, p.extraOpacityFramesLeft, p.extraOpacityFrames);
        // The extra angle and opacity are added to both ends and cut to whole numbers there,
        // before the move is interpolated.
        angT = int(p.angle + ea), angF = int(p.angleFrom + ea);
        opT = int(eo + p.opacity), opF = int(eo + p.opacityFrom);
    }
    q.zxT = zxT, q.zxF = zxF, q.zyT = zyT, q.zyF = zyF;
    q.angT = angT, q.angF = angF, q.opT = opT, q.opF = opF;
    const double zx = LerpDouble(zxT, zxF, rem, total), zy = LerpDouble(zyT, zyF, rem, total);
    q.zx = zx, q.zy = zy;
    q.angle = LerpInt(angT, angF, rem, total);
    const double a = q.angle * kPi / 1800;
    // The local shift runs along the picture's own axes: it is zoomed and turned with the picture.
    // At angle 0 and zoom 200 a shift of 10 moves it by 20. Both ends get the same offset, so it
    // does not bend a move.
    if (p.localShiftActive) {
        const double lx = EffectValue(p.localShiftX, p.localShiftXFrom, p.localShiftFramesLeft, p.localShiftFrames);
        const double ly = EffectValue(p.localShiftY, p.localShiftYFrom, p.localShiftFramesLeft, p.localShiftFrames);
        const int dx = int((std::cos(a) * lx * zx - std::sin(a) * ly * zy) / 100);
        const int dy = int((std::sin(a) * lx * zx + std::cos(a) * ly * zy) / 100);
        Xt += dx, Xf += dx, Yt += dy, Yf += dy;
        for (int i = 0; i < 4; ++i) cT[i] += dx, cF[i] += dx, cT[4 + i] += dy, cF[4 + i] += dy;
    }

    // Placement by kind.
    const int m = std::max(ScreenScale, 1);
    double fxT, fyT, fxF, fyF;
    AnchorFractions(p.anchor, &fxT, &fyT);
    AnchorFractions(p.anchorFrom, &fxF, &fyF);
    if (p.isString) q.kind = Kind::String;
    else if (p.isShape) q.kind = Kind::Shape;
    else if (p.freeTransform) q.kind = Kind::Free;
    else if (angT != angF || angT % 3600 != 0) q.kind = Kind::Turned;
    else q.kind = Kind::Plain;

    MapScrollView view;
    const bool haveMap = g_StateLinks.mapScroll(&view);
    // The scroll position counts quarters of a game pixel, so 10 becomes 2 here.
    const int scrollX = p.followsMapScroll && haveMap ? view.scrollX / 4 : 0;
    const int scrollY = p.followsMapScroll && haveMap ? view.scrollY / 4 : 0;
    const int windowW = ScreenWidth, windowH = ScreenHeight;
    // The map-loop wrap of one axis: `ref` is the picture's reference edge.
    auto wrap = [&](double ref, bool loops, int tiles, int window, int32_t& shift) -> double {
        if (!p.followsMapScroll || !haveMap || !loops) return 0;
        // A map of 20 tiles of 16 is 320 long: in a window of 320 an edge at -5 comes back at 315.
        // With a map of 240 in that window g is 40, and the edge may go down to -40 before it
        // wraps.
        const int size = tiles * TileSize;
        const int g = (window - size) / 2;
        const int lower = g >= 0 ? -g : 0;
        if (ref < lower) {
            shift += size;
            return size;
        }
        if (ref > window) {
            shift -= size;
            return -size;
        }
        return 0;
    };
    // wrap adds to these fields, so without the reset the shift would grow from call to call.
    if (p.followsMapScroll) p.wrapShiftX = p.wrapShiftY = 0;
    auto wrapBox = [&](double& l, double& r, double& t, double& b) {
        // Two rounds, because one step moves the box by a single map length and a picture may lie
        // further out than that.
        for (int k = 0; k < 2; ++k) {
            const double dx = wrap(l, view.loopsX, view.widthTiles, windowW, p.wrapShiftX);
            l += dx, r += dx;
            const double dy = wrap(t, view.loopsY, view.heightTiles, windowH, p.wrapShiftY);
            t += dy, b += dy;
        }
    };

    if (q.kind == Kind::Plain) {
        // Each end's corner is cut to whole pixels before the move is interpolated. With x 100, a
        // centred anchor, width 33 and zoom 100 the half size 16.5 counts as 16, so the left edge
        // is 84 and the right edge 117.
        const int Lt = Xt - int(AnchorPart(fxT, p.cellWidth, zxT));
        const int Lf = Xf - int(AnchorPart(fxF, p.cellWidthFrom, zxF));
        const int Tt = Yt - int(AnchorPart(fyT, p.cellHeight, zyT));
        const int Tf = Yf - int(AnchorPart(fyF, p.cellHeightFrom, zyF));
        q.left = Lt + int((int64_t(Lf) - Lt) * rem / total);
        q.top = Tt + int((int64_t(Tf) - Tt) * rem / total);
        const double zxR = zxT + double(float((zxF - zxT) * rem / total));
        const double zyR = zyT + double(float((zyF - zyT) * rem / total));
        q.right = std::trunc(q.left + p.cellWidth * zxR / 100);
        q.bottom = std::trunc(q.top + p.cellHeight * zyR / 100);
    } else if (q.kind == Kind::Turned || q.kind == Kind::String) {
        const double wT = p.cellWidth * zxT / 100, wF = p.cellWidthFrom * zxF / 100;
        const double hT = p.cellHeight * zyT / 100, hF = p.cellHeightFrom * zyF / 100;
        // Here the centre is interpolated and the box built round it afterwards. Each end uses its
        // own anchor and cell size, so a change of either during the move passes gradually.
        const double cxT = CentreOf(Xt, fxT, wT), cxF = CentreOf(Xf, fxF, wF);
        const double cyT = CentreOf(Yt, fyT, hT), cyF = CentreOf(Yf, fyF, hF);
        q.cx = LerpDouble(cxT, cxF, rem, total);
        q.cy = LerpDouble(cyT, cyF, rem, total);
        const double w = LerpDouble(wT, wF, rem, total), h = LerpDouble(hT, hF, rem, total);
        q.left = q.cx - w / 2, q.right = q.cx + w / 2, q.top = q.cy - h / 2, q.bottom = q.cy + h / 2;
    } else if (q.kind == Kind::Shape) {
        auto axis = [&](int at, int af, double frT, double frF, int size, double zT, double zF, double& lo,
                        double& hi) {
            const double sT = size * zT / 100, sF = size * zF / 100;
            // The half turns the cut into rounding for positive edges with the corner anchors:
            // from 10 with size 5 at zoom 50, the far edge 12.5 becomes 13, but 12 with the other
            // anchors.
            const bool corner = p.anchor == 0 || p.anchor == 2 || p.anchor == 3 || p.anchor == 4;
            // The target's anchor picks the case for both ends. Fraction 0 or 1 fixes that edge
            // and derives the other; in between, both edges follow from the centre.
            if (frT == 0) {
                lo = LerpInt(at, af, rem, total);
                hi = std::trunc(LerpDouble(at + sT, af + sF, rem, total) + (corner ? 0.5 : 0));
            } else if (frT == 1) {
                hi = LerpInt(at, af, rem, total);
                lo = std::trunc(LerpDouble(at - sT, af - sF, rem, total));
            } else {
                const double centre = LerpDouble(at, af, rem, total);
                const double now = LerpDouble(sT, sF, rem, total);
                lo = std::trunc(centre - double(float(size) * 0.5f) * LerpDouble(zT, zF, rem, total) / 100);
                hi = std::trunc(lo + now);
            }
            (void)frF;
        };
        axis(Xt, Xf, fxT, fxF, p.divisionsX, zxT, zxF, q.left, q.right);
        axis(Yt, Yf, fyT, fyF, p.divisionsY, zyT, zyF, q.top, q.bottom);
        // Negative zooms can reverse the edges. PaintFrame adds cell sizes to the left and top and
        // takes them from the right and bottom, so a frame needs them in order.
        if (p.shapeKind == -1) {
            if (q.left > q.right) std::swap(q.left, q.right);
            if (q.top > q.bottom) std::swap(q.top, q.bottom);
        }
    } else {
        int c[8];
        for (int i = 0; i < 8; ++i) c[i] = LerpInt(cT[i], cF[i], rem, total);
        // The sums are taken in 64 bits: four corners far out pass the int range.
        const int ccx = int((int64_t(c[0]) + c[1] + c[2] + c[3]) / 4);
        const int ccy = int((int64_t(c[4]) + c[5] + c[6] + c[7]) / 4);
        for (int i = 0; i < 4; ++i) {
            const double dx = c[i] - ccx, dy = c[4 + i] - ccy;
            // Each corner is first turned about the mean of the four and then zoomed, so the zooms
            // act along the screen's axes. Swapping the two steps would change the figure when the
            // zooms differ.
            const int xr = int(std::cos(a) * dx + ccx - std::sin(a) * dy);
            const int yr = int(std::cos(a) * dy + ccy + std::sin(a) * dx);
            q.corners[i] = int((xr - ccx) * zx / 100 + ccx);
            q.corners[4 + i] = int((yr - ccy) * zy / 100 + ccy);
        }
    }

    // The map-scroll link and the map-loop wrap.
    if (q.kind == Kind::Free) {
        for (int i = 0; i < 4; ++i) q.corners[i] -= scrollX, q.corners[4 + i] -= scrollY;
    } else if (q.kind == Kind::String) {
        // The text is drawn from the top-left corner of the turned box, in
        // window pixels; the scroll and the wrap move that origin.
        const double hx = (q.right - q.left) / 2, hy = (q.bottom - q.top) / 2;
        // The half diagonal is turned with the box and taken from its centre; at angle 0 this is
        // simply the left edge times m.
        double ox = m * (q.cx - (std::cos(a) * hx - std::sin(a) * hy));
        double oy = m * (q.cy - (std::sin(a) * hx + std::cos(a) * hy));
        if (p.followsMapScroll && haveMap) {
            // Multiplying before dividing keeps the quarter pixels: a scroll of 10 at scale 2
            // moves the text by 5 window pixels, where 10 / 4 x 2 would give 4.
            ox -= int(int64_t(view.scrollX) * m / 4);
            oy -= int(int64_t(view.scrollY) * m / 4);
        }
        for (int k = 0; k < 2; ++k) {
            const double dx = wrap(ox, view.loopsX, view.widthTiles * m, windowW, p.wrapShiftX);
            const double dy = wrap(oy, view.loopsY, view.heightTiles * m, windowH, p.wrapShiftY);
            ox += dx, oy += dy;
        }
        // The text starts from this origin, so scaling and shift are applied here in window
        // pixels. Origin 200 about centre 100 at 150 percent gives 200 + 100 x 50 / 100 = 250.
        ox = ox + (ox - scx * m) * (percent - 100) / 100 + sx * m;
        oy = oy + (oy - scy * m) * (percent - 100) / 100 + sy * m;
        p.textState.OriginX = float(ox);
        p.textState.OriginY = float(oy);
        q.left -= scrollX, q.right -= scrollX, q.top -= scrollY, q.bottom -= scrollY;
        q.cx -= scrollX, q.cy -= scrollY;
    } else {
        q.left -= scrollX, q.right -= scrollX, q.top -= scrollY, q.bottom -= scrollY;
        q.cx -= scrollX, q.cy -= scrollY;
        const double l0 = q.left, t0 = q.top;
        wrapBox(q.left, q.right, q.top, q.bottom);
        // The centre follows by as much as the wrap moved the box; a turned image is painted from
        // the centre, not from the edges.
        q.cx += q.left - l0, q.cy += q.top - t0;
    }

    // Scaling about a point and the shift.
    auto scaled = [&](double v, double centre, double s) {
        return double(float(v + (v - centre) * (percent - 100) / 100.0 + s));
    };
    if (q.kind == Kind::Free) {
        for (int i = 0; i < 4; ++i) {
            // The corners are cut to whole pixels before the scaling and again after it, unlike
            // the box of the other kinds.
            const int x = int(q.corners[i]), y = int(q.corners[4 + i]);
            q.corners[i] = int(x + (int64_t(x) - int(scx)) * (percent - 100) / 100 + sx);
            q.corners[4 + i] = int(y + (int64_t(y) - int(scy)) * (percent - 100) / 100 + sy);
        }
        double sumX = 0, sumY = 0;
        for (int i = 0; i < 4; ++i) sumX += q.corners[i], sumY += q.corners[4 + i];
        // The mean of the corners stands in as a box without size for the wrap. Moving the four
        // corners by the same amount keeps the figure's form.
        double l = sumX / 4, r = l, t = sumY / 4, b = t;
        const double l0 = l, t0 = t;
        wrapBox(l, r, t, b);
        for (int i = 0; i < 4; ++i) q.corners[i] += l - l0, q.corners[4 + i] += t - t0;
    } else {
        q.left = scaled(q.left, scx, sx), q.right = scaled(q.right, scx, sx);
        q.top = scaled(q.top, scy, sy), q.bottom = scaled(q.bottom, scy, sy);
        q.cx = scaled(q.cx, scx, sx), q.cy = scaled(q.cy, scy, sy);
    }

    // The recorded placement.
    if (q.kind == Kind::Free) {
        // Recorded ahead of the visibility tests, so a picture that is off the screen or fully
        // transparent has its current place on record too.
        for (int i = 0; i < 8; ++i) p.screenCorners[i] = q.corners[i];
    } else {
        p.screenRect[0] = q.left, p.screenRect[1] = q.right, p.screenRect[2] = q.top, p.screenRect[3] = q.bottom;
    }

    // Visibility.
    if (q.kind != Kind::String && q.kind != Kind::Shape) {
        int cell = p.animStepFrames > 0 ? p.animCurrent : p.pattern;
        const uint32_t n = uint32_t(p.cellHandles[0].size());
        // The unsigned comparison catches negative numbers as well: with 4 cells both 9 and -1
        // become 4. Without cells the result is 0 and the picture is not painted.
        if (uint32_t(cell) > n) cell = int(n);
        if (cell == 0) return false;
        q.cell = cell;
    }
    if (int((int64_t(rem) * (opF - opT)) / total + opT) <= 0) return false;
    if (g_GameIni.SoftModeFlag == 1 && q.kind != Kind::Free) {
        auto limit = [](double v, float lo, float hi) { return double(std::clamp(float(v), lo, hi)); };
        q.left = limit(q.left, -20000, 20000), q.right = limit(q.right, -20000, 20000);
        q.top = limit(q.top, -16000, 16000), q.bottom = limit(q.bottom, -16000, 16000);
        q.cx = limit(q.cx, -20000, 20000), q.cy = limit(q.cy, -16000, 16000);
    }
    if (q.kind == Kind::Plain) {
        // The edges are in game pixels, so the window size is divided by the scale. min and max
        // allow for an image mirrored by a negative zoom.
        if (std::min(q.left, q.right) > double(windowW) / m || std::min(q.top, q.bottom) > double(windowH) / m ||
            std::max(q.left, q.right) < 0 || std::max(q.top, q.bottom) < -10)
            return false;
    }
    return true;
}

int LibraryBlendMode(int blendMode) {
    static const int kModes[15] = {1, 2, 3, 11, 10, 1, 1, 6, 5, 4, 2, 3, 0, 0, 0};
    return blendMode >= 0 && blendMode < 15 ? kModes[blendMode] : 0;
}

// Channel 0 is the highest of the three bytes: 0x643296 gives 100, 50 and 150.
int ColourByte(int word, int channel) { return word >> (16 - 8 * channel) & 255; }

// The summed colour effects per channel.
void ColourEffects(const Game_ScreenPicture& p, int e[3]) {
    // In these colours 100 per channel is neutral, below it darkens and above it brightens. The
    // running sum is cut to a whole number at each step, so reordering the effects can change the
    // result by one.
    for (int c = 0; c < 3; ++c) {
        int v = 0;
        if (p.flashFramesLeft > 0)
            v += int(2 * 2.55 * (ColourByte(p.flashColor, c) - 100) * p.flashFramesLeft / std::max(p.flashFrames, 1));
        if (p.flashInOutFramesLeft > 0) {
            const int h = std::max(p.flashInOutFrames / 2, 1);
            // The weight rises to 1 at the middle and falls again: with 20 frames h is 10, so 15
            // frames left give 0.5, 10 give 1 and 0 give 0.
            const double w = double(h - std::abs(p.flashInOutFramesLeft - h)) / h;
            v = int(2.55 * (ColourByte(p.flashInOutColor, c) - 100) * w + v);
        }
        {
            const int t = ColourByte(p.tint, c), f = ColourByte(p.tintFrom, c);
            // The tint has no condition, since it holds after its countdown ends. From 50 to 100
            // with 5 of 10 frames left the level is 0 - 50 x 5 / 10 = -25.
            float level = float(t - 100);
            if (p.tintFramesLeft > 0)
                level = float(t - 100) - float(t - f) * float(p.tintFramesLeft) / float(std::max(p.tintFrames, 1));
            v = int(2.0f * 2.55f * level + float(v));   // single precision: 50 % gives -255
        }
        if (p.blinkFrames > 0 && (p.blinkVariant == 0 || p.blinkVariant == 1)) {
            // Variant 0 fades to nothing at blinkFrames and swells again as the counter passes it;
            // variant 1 just fades.
            const int w = p.blinkVariant == 0 ? std::abs(p.blinkCounter - p.blinkFrames) : p.blinkFrames - p.blinkCounter;
            v = int(2 * 2.55 * (ColourByte(p.blinkColor, c) - 100) * w / p.blinkFrames + v);
        }
        e[c] = v;
    }
}

// A placed coordinate in window pixels. A picture placed near the end of the
// int range may reach past it; it is held there, so that it stays on its
// side of the screen.
int WindowPixel(double v, int m) { return int(std::clamp(std::trunc(v * m), double(INT32_MIN), double(INT32_MAX))); }

void PaintImage(Game_ScreenPicture& p, const Placed& q, int m) {
    if (q.cell < 1 || size_t(q.cell) > p.cellHandles[0].size()) return;
    int graph = p.cellHandles[0][size_t(q.cell - 1)];
    int sub = -1;
    if (p.cutEnabled) {
        // The cut is a temporary handle made anew for each painting. It must be closed at the end
        // of this function, or handles would pile up frame by frame.
        sub = g_PictureGraphics.createSubGraph(p.cutX, p.cutY, p.cutWidth, p.cutHeight, graph);
        if (sub == -1) return;
        graph = sub;
    }
    const double angle = q.angle * kTenthDegree;
    if (q.kind == Kind::Plain) {
        DrawGraphStretched(WindowPixel(q.left, m), WindowPixel(q.top, m), WindowPixel(q.right, m),
                           WindowPixel(q.bottom, m), graph, 1);
    } else if (q.kind == Kind::Turned) {
        if (GameDataVersion() < 230) {
            // Data below version 230 has one zoom for both axes of a turned image: the x zoom, or
            // the y zoom when x is 100. Zooms 100 and 150 give 150, while 80 and 150 give 80.
            auto end = [&](double zx, double zy) { return (zx == 100 ? zy : zx) * q.percent / 100; };
            const double sT = end(q.zxT, q.zyT), sF = end(q.zxF, q.zyF);
            const double scale = (sT + (sF - sT) * q.rem / q.total) * 0.01 * m;
            DrawGraphRotated(float(q.cx * m), float(q.cy * m), graph, 1, 0, 0, scale, angle);
        } else {
            const int cw = p.cellWidth, ch = p.cellHeight;
            DrawGraphTransformedFloat(int(q.cx * m), int(q.cy * m), cw / 2, ch / 2,
                                      float(q.zx * 0.01 * m * q.percent / 100), float(q.zy * 0.01 * m * q.percent / 100),
                                      float(angle), graph);
        }
    } else if (q.kind == Kind::Free) {
        const double* c = q.corners;
        // The corners go in as 0, 1, 3, 2, round the outline of the figure; the record keeps them
        // row by row.
        DrawGraphQuad(float(c[0] * m), float(c[4] * m), float(c[1] * m), float(c[5] * m), float(c[3] * m),
                      float(c[7] * m), float(c[2] * m), float(c[6] * m), graph);
    }
    if (sub != -1) g_PictureGraphics.closeHandle(sub);
}

// x / m rounded down and up, for any sign of x (m > 0).
int64_t FloorDiv(int64_t x, int64_t m) { return x >= 0 ? x / m : -((-x + m - 1) / m); }
// CeilDiv(7, 2) is -FloorDiv(-7, 2) = 4, and FloorDiv(-7, 2) is -4.
int64_t CeilDiv(int64_t x, int64_t m) { return -FloorDiv(-x, m); }

void PaintGradient(const Game_ScreenPicture& p, int X1, int X2, int Y1, int Y2, int m) {
    int first[3], second[3];
    const int param = p.shapeParam;
    static const int kPlace[6] = {100000, 10000, 1000, 100, 10, 1};
    for (int c = 0; c < 3; ++c) {
        // The parameter's six decimal digits are two colours, each digit times 29 with 9 held at
        // 255: 900009 runs from (255, 0, 0) to (0, 0, 255). A negative parameter gives black at
        // both ends.
        first[c] = std::clamp(param / kPlace[c] % 10 * 29, 0, 255);
        second[c] = std::clamp(param / kPlace[3 + c] % 10 * 29, 0, 255);
    }
    // Kind 4 changes colour along x; the other kind that comes here, 5, along y.
    const bool across = p.shapeKind == 4;
    const int64_t from = across ? X1 : Y1, to = across ? X2 : Y2;
    // A strip is one game pixel, so a length of 640 at scale 2 has 320 strips.
    const int64_t n = (to > from ? to - from : from - to) / m;
    // Strip i covers from + i x m to from + (i + 1) x m. A figure may be far
    // larger than the screen, so only the strips that reach the draw area
    // are painted; the others would leave no pixel.
    const IntRect& area = *GetDrawArea();
    const int64_t lo = across ? area.left : area.top, hi = across ? area.right : area.bottom;
    const int64_t begin = std::max<int64_t>(FloorDiv(lo - from, m), 0);
    // With n = 0 stop is at most 0, so the loop and its division by n are not entered.
    const int64_t stop = std::min<int64_t>(CeilDiv(hi - from, m), n);
    for (int64_t i = begin; i < stop; ++i) {
        int col[3];
        for (int c = 0; c < 3; ++c) col[c] = int(first[c] - i * (first[c] - second[c]) / n);
        const uint32_t colour = PackScreenColor(col[0], col[1], col[2]);
        const int a = int(from + i * m), b = int(from + (i + 1) * m);
        if (across) DrawBoxFront(a, Y1, b, Y2, colour, 1);
        else DrawBoxFront(X1, a, X2, b, colour, 1);
    }
    // The second colour fills what the whole strips leave over: 641 window pixels at scale 2 have
    // 320 strips and one pixel more.
    const uint32_t last = PackScreenColor(second[0], second[1], second[2]);
    // Past the end of a reversed figure the last strip may end beyond the
    // int range; the box keeps its side of the screen.
    const int end = int(std::clamp<int64_t>(from + n * m, INT32_MIN, INT32_MAX));
    if (across) DrawBoxFront(end, Y1, X2, Y2, last, 1);
    else DrawBoxFront(X1, end, X2, Y2, last, 1);
}

void PaintFrame(const Game_ScreenPicture& p, const Placed& q, int m) {
    const std::vector<int32_t>& cells = p.cellHandles[0];
    const int cw = p.cellWidth, ch = p.cellHeight;
    // The cells are numbered row by row, 0 to 8, from the top-left corner to the bottom-right one.
    // Fewer than nine paint nothing, and the cell sizes serve as divisors below.
    if (cells.size() < 9 || cw <= 0 || ch <= 0) return;
    // The edges and the cells' sides are worked out in doubles: a frame
    // near the end of the int range reaches past it.
    const double l = std::trunc(q.left), r = std::trunc(q.right), t = std::trunc(q.top), b = std::trunc(q.bottom);
    auto stretch = [&](int cell, double x1, double y1, double x2, double y2) {
        DrawGraphStretched(WindowPixel(x1, m), WindowPixel(y1, m), WindowPixel(x2, m), WindowPixel(y2, m),
                           cells[size_t(cell)], 1);
    };
    // The four corner cells keep their own size whatever the size of the frame; the sides and the
    // middle take up the rest.
    stretch(0, l, t, l + cw, t + ch);
    stretch(2, r - cw, t, r, t + ch);
    stretch(6, l, b - ch, l + cw, b);
    stretch(8, r - cw, b - ch, r, b);
    struct Part {
        int cell;
        double x1, y1, x2, y2;
        bool offsetX, offsetY;
    };
    const Part parts[5] = {{3, l, t + ch, l + cw, b - ch, false, true},
                           {5, r - cw, t + ch, r, b - ch, false, true},
                           {1, l + cw, t, r - cw, t + ch, true, false},
                           {7, l + cw, b - ch, r - cw, b, true, false},
                           {4, l + cw, t + ch, r - cw, b - ch, true, true}};
    // Half of the remainder over two cell widths: a frame 100 wide with cells of 16 gives 84 % 32
    // / 2 = 10. Doubling in 64 bits avoids an overflow.
    const int ox = int(int64_t(q.right - q.left - cw) % (2 * int64_t(cw)) / 2);
    const int oy = int(int64_t(q.bottom - q.top - ch) % (2 * int64_t(ch)) / 2);
    for (const Part& part : parts) {
        if (!p.tileFrameEdges) {
            stretch(part.cell, part.x1, part.y1, part.x2, part.y2);
            continue;
        }
        // Just the middle's pattern turns with the picture's angle; the sides are tiled upright.
        const double angle = part.cell == 4 ? q.angle * kPi / 1800 : 0.0;
        DrawGraphTiled(WindowPixel(part.x1, m), WindowPixel(part.y1, m), WindowPixel(part.x2, m),
                       WindowPixel(part.y2, m), part.offsetX ? ox : 0,
                       part.offsetY ? oy : 0, cells[size_t(part.cell)], 1, double(m), angle);
    }
}

// The sum needs 64 bits, as two coordinates near the end of the int range would overflow.
int Middle(int a, int b) { return int((int64_t(a) + b) / 2); }

void PaintShape(const Game_ScreenPicture& p, const Placed& q, int m) {
    const int X1 = WindowPixel(q.left, m), X2 = WindowPixel(q.right, m);
    const int Y1 = WindowPixel(q.top, m), Y2 = WindowPixel(q.bottom, m);
    // Boxes, lines, ovals and triangles are painted white, so their colour comes from the colour
    // scale that DrawPicture sets before.
    const uint32_t white = PackScreenColor(255, 255, 255);
    const int fill = p.shapeFilled == 1 ? 1 : 0;
    switch (p.shapeKind) {
    case 0: DrawBoxFront(X1, Y1, X2, Y2, white, fill); break;
    case 1: DrawLineFront(X1, Y1, X2, Y2, white, p.lineWidth); break;
    case 2:
        DrawOvalFront(Middle(X1, X2), Middle(Y1, Y2), int(std::abs(int64_t(X2) - X1) / 2),
                      int(std::abs(int64_t(Y2) - Y1) / 2), white, fill);
        break;
    case 3:
        // The parameter tells where the tip is: 1 at the bottom, 2 at the left, 3 at the right, 4
        // at the top. Other values paint nothing.
        switch (p.shapeParam) {
        case 1: DrawTriangleFront(X1, Y1, X2, Y1, Middle(X1, X2), Y2, white, fill); break;
        case 2: DrawTriangleFront(X2, Y1, X2, Y2, X1, Middle(Y1, Y2), white, fill); break;
        case 3: DrawTriangleFront(X1, Y1, X1, Y2, X2, Middle(Y1, Y2), white, fill); break;
        case 4: DrawTriangleFront(X1, Y2, X2, Y2, Middle(X1, X2), Y1, white, fill); break;
        default: break;
        }
        break;
    case 4:
    case 5: PaintGradient(p, X1, X2, Y1, Y2, m); break;
    default: break;
    }
}

bool TooSmall(const Placed& q) { return std::fabs(q.right - q.left) < 1 || std::fabs(q.bottom - q.top) < 1; }

void Paint(Game_ScreenPicture& p, const Placed& q) {
    const int m = std::max(ScreenScale, 1);
    switch (q.kind) {
    case Kind::String:
        DrawTaggedText(p.textState, true, q.angle * kTenthDegree, q.zx * 0.01 * q.percent / 100,
                       q.zy * 0.01 * q.percent / 100);
        break;
    case Kind::Shape:
        // Frames and lines skip the size test; a level line has no height and would otherwise
        // vanish.
        if (p.shapeKind == -1) PaintFrame(p, q, m);
        else if (p.shapeKind == 1 || !TooSmall(q)) PaintShape(p, q, m);
        break;
    case Kind::Plain:
        if (!TooSmall(q)) PaintImage(p, q, m);
        break;
    default: PaintImage(p, q, m); break;
    }
}

} // namespace

// Places the picture, sets up the library's drawing state, paints once or twice and puts blend,
// colour scale and filter back. Place runs before draw is looked at, so draw = 0 still updates the
// recorded placement without painting.
void DrawPicture(Game_ScreenPicture& p, uint8_t draw) {
    if (p.erased || p.hidden) return;
    Placed q;
    if (!Place(p, q) || !draw) return;

    if (g_MaskScreen.created) {
        // Other mask modes leave the mask screen as the picture before left it.
        if (p.maskMode == 1) EnableMaskScreen(1);
        else if (p.maskMode == 0 || p.maskMode == -1) EnableMaskScreen(0);
    }
    if (p.pixelSampling == 1) SetTextureFilterMode(0);
    int alpha = int(q.opT + (double(q.opF) - q.opT) * q.rem / q.total);
    // While erasing, the opacity falls from the target to 0: 200 with 5 of 20 frames left gives
    // 50.
    if (p.erasing && !p.erased) alpha = int(double(q.opT) * q.rem / q.total);
    SetDrawBlend(LibraryBlendMode(p.blendMode), alpha);
    p.drawnOpacity = alpha;

    int e[3];
    ColourEffects(p, e);
    int tone[3] = {255, 255, 255};
    // From data version 306 on, pictures with negative numbers are dimmed by the current tone: -55
    // gives 200. A tone above 0 has no effect here.
    if (p.number < 0 && GameDataVersion() >= 306)
        for (int c = 0; c < 3; ++c)
            if (g_SystemState.toneCurrent[c] <= 0) tone[c] = 255 + g_SystemState.toneCurrent[c];
    int offset[3], scale[3];
    bool brighter = false;
    for (int c = 0; c < 3; ++c) {
        offset[c] = LerpInt(p.colorOffset[c], p.colorOffsetFrom[c], q.rem, q.total);
        // The scale can darken but not pass 255: a sum of -55 gives 200, while +60 stays at 255
        // and is left to the second painting.
        scale[c] = std::min(offset[c] + 255 + e[c], 255);
        brighter = brighter || p.colorOffset[c] + e[c] > 0 || p.colorOffsetFrom[c] + e[c] > 0;
    }
    SetDrawColorScale(scale[0] * tone[0] / 255, scale[1] * tone[1] / 255, scale[2] * tone[2] / 255);
    Paint(p, q);
    // What lies above full brightness is painted over the first pass with blend mode 2: a sum of
    // 60 is drawn at colour scale 60, and channels without a surplus at 0.
    if (brighter) {
        SetDrawColorScale(std::max(0, offset[0] + e[0]), std::max(0, offset[1] + e[1]), std::max(0, offset[2] + e[2]));
        SetDrawBlend(2, alpha);
        Paint(p, q);
    }

    SetDrawBlend(0, 255);
    SetDrawColorScale(255, 255, 255);
    if (p.pixelSampling == 1) SetTextureFilterMode(ScreenTextureFilter);
}

namespace {

// The four bands cover the int range without gap or overlap. Any band other than -2, -1 and 0
// counts as the top one here, so the callers check the range first.
bool InBand(int band, int n) {
    switch (band) {
    case -2: return n <= -100000;
    case -1: return n >= -99999 && n <= -1;
    case 0: return n >= 0 && n <= 99999;
    default: return n >= 100000;
    }
}

} // namespace

bool PictureBandHasPictures(int band) {
    if (band < -2 || band > 1) return false;
    for (const Game_ScreenPicture& p : g_PictureList.pictures)
        if (InBand(band, p.number)) return true;
    return false;
}

// Draws one band in list order, or by the keyed order when it is in use.
void DrawPictureBand(int band) {
    if (band < -2 || band > 1) return;
    if (drawOrderKeyed) {
        // The order holds pointers into the live list: it is made again
        // when the list changed since it was made.
        const Game_ScreenPicture* first = g_PictureList.pictures.data();
        const Game_ScreenPicture* end = first + g_PictureList.pictures.size();
        bool stale = pictureListChanged || drawOrderList.size() != g_PictureList.pictures.size();
        // Pointers outside the list's present memory show that it was moved even when its size is
        // the same. They are compared, not followed.
        for (const Game_ScreenPicture* p : drawOrderList) stale = stale || p < first || p >= end;
        if (stale) RebuildDrawOrder(g_PictureList);
    }
    // Tested again, because RebuildDrawOrder may have changed the flag.
    if (drawOrderKeyed) {
        for (Game_ScreenPicture* p : drawOrderList)
            if (p && InBand(band, p->number)) DrawPicture(*p, 1);
    } else {
        for (Game_ScreenPicture& p : g_PictureList.pictures)
            if (InBand(band, p.number)) DrawPicture(p, 1);
    }
    // DrawPicture leaves the mask as its last picture set it, so it is switched off here for
    // whatever is drawn after the band.
    if (g_MaskScreen.created) EnableMaskScreen(0);
}
