#include "graphics/draw/draw_shape.h"
#include "graphics/draw/oval_trace.h"
#include "graphics/draw/inactive_wait.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/vertex_batch.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/memimg_draw.h"
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace DuZiz {

namespace {

// Towards zero, held to the int range: a thick line's corner beyond it
// (a line that ends at the largest int lies half its width further on)
// would otherwise come out as the smallest int, on the far side.
int Trunc(float v) { return TruncateDoubleIntoIntRange(double(v)); }
int Min(int a, int b) { return a < b ? a : b; }
int Max(int a, int b) { return a > b ? a : b; }

MEMIMG* SoftTarget() {
    MEMIMG* t = GetSoftwareDrawTarget();
    return t != nullptr && MemImg_IsValid(t) ? t : nullptr;
}

// The common road of the shapes after the draw-area test and the path
// choice: the 2D projection on the GPU, then the draw, bracketed by the
// mask screen while it is active and wrapped in the two passes of the
// blend mode 3 emulation when the device cannot subtract, both over the
// covered rectangle.
template <class Gpu, class Soft>
int DrawShape(bool gpu, IntRect covered, Gpu gpuDraw, Soft softDraw) {
    auto draw = [&] {
        if (gpu) return gpuDraw();
        if (MEMIMG* t = SoftTarget()) softDraw(t);
        return 0;
    };
    if (gpu && !g_DrawState.begun2D) Begin2DDrawing();
    const bool mask = g_MaskScreen.active != 0;
    const bool twoPass = gpu && g_DrawState.blendMode == kBlendSub && !g_GraphicsSystemState.blendOperationCapability;
    if (!mask && !twoPass) return draw();
    const IntRect& a = g_DrawState.drawArea;
    if (covered.left < a.left || covered.top < a.top || covered.right > a.right || covered.bottom > a.bottom)
        ClampRectIntoRect(&covered, &a);
    const int rect[4] = {covered.left, covered.top, covered.right, covered.bottom};
    if (mask) BeginMaskedDraw(rect[0], rect[1], rect[2], rect[3]);
    if (twoPass) BeginBlendMode3Pass(rect);
    int result = draw();
    if (twoPass) EndBlendMode3Pass(rect);
    if (mask) EndMaskedDraw(rect[0], rect[1], rect[2], rect[3]);
    return result;
}

// The rectangle that holds the pixels x1..x2 - 1 and y1..y2 - 1 of a box,
// whichever way round its corners are given.
IntRect FilledBoxCover(int x1, int y1, int x2, int y2) {
    return IntRect{Min(x1, x2), Min(y1, y2), Max(x1, x2), Max(y1, y2)};
}

// A covered rectangle worked out in 64 bits, its sides held to the int
// range: a shape reaching to the end of that range still covers the draw
// area instead of wrapping round to an inverted rectangle.
IntRect WideCover(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    auto side = [](int64_t v) { return int(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
    return IntRect{side(left), side(top), side(right), side(bottom)};
}

// A line of thickness t from one point to another: its end points and t
// pixels around them, as a device may put a thin line half a pixel off.
IntRect LineCover(int minX, int minY, int maxX, int maxY, int t) {
    return WideCover(int64_t(minX) - t, int64_t(minY) - t, int64_t(maxX) + t + 1, int64_t(maxY) + t + 1);
}

void SoftwareDrawLineList(MEMIMG* target, const int (*points)[2], int count, uint32_t colour) {
    MemImgLineEntry entries[4];
    for (int i = 0; i < count; ++i) {
        const int* from = points[i];
        const int* to = points[(i + 1) % count];
        entries[i] = {from[0], from[1], to[0], to[1], colour, g_DrawState.blendParam};
    }
    MemImg_DrawLineList(target, entries, count);
}

void SoftwareDrawTriangle(MEMIMG* target, const MemImgVertex* vertices, uint32_t colour) {
    MemImg_DrawTriangle(target, nullptr, vertices, 0, GetSoftwareBlendImage(), colour);
}

} // namespace

int DrawLineFront(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
    if (thickness > 1) return DrawThickLine(x1, y1, x2, y2, colour, thickness);
    if (g_DrawState.drawAreaEmpty) return 0;
    const bool gpu = IsGpuPath();
    WaitIfWindowInactive();
    return DrawShape(
        gpu, LineCover(Min(x1, x2), Min(y1, y2), Max(x1, x2), Max(y1, y2), thickness),
        [&] { return DrawLineOnDevice(x1, y1, x2, y2, colour); },
        [&](MEMIMG* target) { MemImg_DrawLine(target, x1, y1, x2, y2, colour); });
}

int DrawThickLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness) {
    if (thickness <= 1) return DrawLineFront(x1, y1, x2, y2, colour, 1);
    const int half = thickness / 2;
    if (thickness % 2 == 1) {
        // The box's sides in 64 bits, held to the int range: a line at the
        // end of that range would otherwise wrap its far side round to the
        // other end, and the box would span the whole screen.
        auto side = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        if (x1 == x2)
            return DrawBoxFront(side(int64_t(x1) - half), y1, side(int64_t(x1) + thickness - half), y2, colour, 1);
        if (y1 == y2)
            return DrawBoxFront(x1, side(int64_t(y1) - half), x2, side(int64_t(y1) + thickness - half), colour, 1);
    }
    const bool gpu = IsGpuPath();
    WaitIfWindowInactive();
    if (gpu && !g_DrawState.begun2D) Begin2DDrawing();
    // The differences in 64 bits: a line from one end of the int range to
    // the other would wrap in 32.
    const float dx = float(int64_t(x2) - x1), dy = float(int64_t(y2) - y1);
    const float length = std::sqrt(dx * dx + dy * dy);
    // A line from a point to itself has no direction to widen along.
    if (length == 0.0f) return 0;
    const float k = float(thickness) * 0.5f / length;
    const float r = dy * k, s = -dx * k;
    const float p1[2] = {float(x1) + r, float(y1) + s}, p2[2] = {float(x2) + r, float(y2) + s};
    const float p3[2] = {float(x2) - r, float(y2) - s}, p4[2] = {float(x1) - r, float(y1) - s};
    auto draw = [&] {
        if (gpu) return DrawThickLineOnDevice(colour, p1, p2, p3, p4);
        MEMIMG* target = SoftTarget();
        if (target == nullptr) return 0;
        const MemImgVertex v1 = {Trunc(p1[0]), Trunc(p1[1]), 0, 0}, v2 = {Trunc(p2[0]), Trunc(p2[1]), 0, 0};
        const MemImgVertex v3 = {Trunc(p3[0]), Trunc(p3[1]), 0, 0}, v4 = {Trunc(p4[0]), Trunc(p4[1]), 0, 0};
        const MemImgVertex first[3] = {v1, v2, v4}, second[3] = {v3, v4, v2};
        SoftwareDrawTriangle(target, first, colour);
        SoftwareDrawTriangle(target, second, colour);
        return 0;
    };
    // While masking is on, drawing goes to the mask's work image and reaches
    // the target only through the bracket, which covers the quadrilateral.
    if (!g_MaskScreen.active) return draw();
    const float left = std::fmin(std::fmin(p1[0], p2[0]), std::fmin(p3[0], p4[0]));
    const float top = std::fmin(std::fmin(p1[1], p2[1]), std::fmin(p3[1], p4[1]));
    const float right = std::fmax(std::fmax(p1[0], p2[0]), std::fmax(p3[0], p4[0]));
    const float bottom = std::fmax(std::fmax(p1[1], p2[1]), std::fmax(p3[1], p4[1]));
    IntRect covered = LineCover(Trunc(std::floor(left)), Trunc(std::floor(top)), Trunc(std::ceil(right)),
                                Trunc(std::ceil(bottom)), 1);
    ClampRectIntoRect(&covered, &g_DrawState.drawArea);
    BeginMaskedDraw(covered.left, covered.top, covered.right, covered.bottom);
    const int result = draw();
    EndMaskedDraw(covered.left, covered.top, covered.right, covered.bottom);
    return result;
}

IntRect OutlineBoxRect(int x1, int y1, int x2, int y2) {
    const int64_t x3 = int64_t(x2) - 1, y3 = int64_t(y2) - 1;
    return WideCover(std::min<int64_t>(x1, x3), std::min<int64_t>(y1, y3), std::max<int64_t>(x1, x3) + 1,
                     std::max<int64_t>(y1, y3) + 1);
}

int DrawBoxFront(int x1, int y1, int x2, int y2, uint32_t colour, int fill) {
    return fill ? DrawFilledBox(x1, y1, x2, y2, colour) : DrawBoxOutline(x1, y1, x2, y2, colour);
}

int DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (g_DrawState.drawAreaEmpty) return 0;
    const bool gpu = IsGpuPath();
    WaitIfWindowInactive();
    return DrawShape(
        gpu, FilledBoxCover(x1, y1, x2, y2), [&] { return DrawFilledRectOnDevice(x1, y1, x2, y2, colour); },
        [&](MEMIMG* target) {
            const IntRect rect = {x1, y1, x2, y2};
            MemImg_FillBox(target, &rect, colour);
        });
}

int DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
    if (g_DrawState.drawAreaEmpty) return 0;
    const bool gpu = IsGpuPath();
    WaitIfWindowInactive();
    return DrawShape(
        gpu, OutlineBoxRect(x1, y1, x2, y2), [&] { return DrawBoxOutlineOnDevice(x1, y1, x2, y2, colour); },
        [&](MEMIMG* target) {
            // The far corner held to the int range: a box ending at its
            // smallest value would wrap that corner round to the largest,
            // and its edges would cross the screen the other way.
            const int x3 = int(std::max<int64_t>(int64_t(x2) - 1, INT32_MIN));
            const int y3 = int(std::max<int64_t>(int64_t(y2) - 1, INT32_MIN));
            const int corners[4][2] = {{x1, y1}, {x3, y1}, {x3, y3}, {x1, y3}};
            SoftwareDrawLineList(target, corners, 4, colour);
        });
}

int DrawOvalFront(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill) {
    if (g_DrawState.drawAreaEmpty) return 0;
    const bool gpu = IsGpuPath();
    WaitIfWindowInactive();
    if (radiusX <= 0 || radiusY <= 0) return 0;
    // Cut as the back ends and the software renderer cut a huge radius, so
    // that the covered rectangle is the one they draw in.
    radiusX = LimitOvalRadius(radiusX, g_DrawState.targetWidth, g_DrawState.targetHeight);
    radiusY = LimitOvalRadius(radiusY, g_DrawState.targetWidth, g_DrawState.targetHeight);
    return DrawShape(
        gpu, WideCover(int64_t(x) - radiusX - 1, int64_t(y) - radiusY - 1, int64_t(x) + radiusX + 1,
                       int64_t(y) + radiusY + 1),
        [&] { return DrawOvalOnDevice(x, y, radiusX, radiusY, colour, fill, 0, 0); },
        [&](MEMIMG* target) { MemImg_DrawOval(target, x, y, radiusX, radiusY, colour, fill, 0, 0); });
}

int DrawTriangleFront(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill) {
    if (g_DrawState.drawAreaEmpty) return 0;
    const bool gpu = IsGpuPath();
    WaitIfWindowInactive();
    // Its corners are drawn, and an outline is three lines of thickness 1.
    const IntRect box =
        LineCover(Min(x1, Min(x2, x3)), Min(y1, Min(y2, y3)), Max(x1, Max(x2, x3)), Max(y1, Max(y2, y3)), 1);
    return DrawShape(
        gpu, box, [&] { return DrawTriangleOnDevice(x1, y1, x2, y2, x3, y3, colour, fill); },
        [&](MEMIMG* target) {
            if (fill) {
                const MemImgVertex v[3] = {{x1, y1, 0, 0}, {x2, y2, 0, 0}, {x3, y3, 0, 0}};
                SoftwareDrawTriangle(target, v, colour);
            } else {
                const int corners[3][2] = {{x1, y1}, {x2, y2}, {x3, y3}};
                SoftwareDrawLineList(target, corners, 3, colour);
            }
        });
}

int DrawPixelCentreTestPattern(uint32_t colour) {
    if (g_DrawState.drawAreaEmpty) return 0;
    const bool gpu = IsGpuPath();
    WaitIfWindowInactive();
    return DrawShape(
        gpu, IntRect{5, 5, 27, 27}, [&] { return DrawTestCircleOnDevice(colour); },
        [&](MEMIMG* target) { MemImg_DrawCircle(target, colour); });
}

} // namespace DuZiz
