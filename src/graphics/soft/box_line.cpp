#include "graphics/soft/memimg_draw.h"
#include "graphics/soft/pixel_blend.h"
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace DuZiz {

using namespace soft;

namespace {

template <class Paint>
using PixelOf = typename std::decay_t<Paint>::Pixel;

int Min(int a, int b) { return a < b ? a : b; }
int Max(int a, int b) { return a > b ? a : b; }
int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

} // namespace

void MemImg_FillBox(MEMIMG* image, const IntRect* rect, uint32_t colour) {
    const int type = BlendTargetType(image);
    if (type < 0) return;
    const MemImgDrawSettings st = MemImgDrawState;
    IntRect area;
    if (!ClipDrawArea(image, st, &area)) return;
    IntRect r = {0, 0, image->width, image->height};
    if (rect) r = {Min(rect->left, rect->right), Min(rect->top, rect->bottom), Max(rect->left, rect->right),
                   Max(rect->top, rect->bottom)};
    ClampRectIntoRect(&r, &area);
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return;
    MemImg_MarkRectChanged(image, r);
    const int pitch = image->store->pitch;
    WithSolidPaint(type, colour, st, [&](const auto& paint) {
        using Pixel = PixelOf<decltype(paint)>;
        uint8_t* row = image->pixels + r.top * pitch + r.left * int(sizeof(Pixel));
        for (int y = 0; y < height; ++y, row += pitch) paint.Row(reinterpret_cast<Pixel*>(row), width);
    });
}

void MemImg_DrawLine(MEMIMG* image, int x1, int y1, int x2, int y2, uint32_t colour) {
    const int type = BlendTargetType(image);
    if (type < 0) return;
    const MemImgDrawSettings st = MemImgDrawState;
    IntRect area;
    if (!ClipDrawArea(image, st, &area)) return;
    const int L = area.left, T = area.top, R = area.right, B = area.bottom;
    if (Min(x1, x2) >= R || Min(y1, y2) >= B || Max(x1, x2) < L || Max(y1, y2) < T) return;

    // The line through the end points as given; every clipped coordinate is
    // taken from it and truncated toward zero.
    const double m = y1 == y2 ? 0.0 : (double(x2) - x1) / (double(y2) - y1);
    const double l = x1 == x2 ? 0.0 : (double(y2) - y1) / (double(x2) - x1);
    const double x0 = x1 - y1 * m, y0 = y1 - x1 * l;
    // The first point is kept inside the area; the second, which is not
    // drawn, one step outside where the line leaves it.
    if (x1 < L) { x1 = L; y1 = TruncateDoubleToInt(x1 * l + y0); }
    else if (x1 >= R) { x1 = R - 1; y1 = TruncateDoubleToInt(x1 * l + y0); }
    if (x2 < L - 1) { x2 = L - 1; y2 = TruncateDoubleToInt(x2 * l + y0); }
    else if (x2 > R) { x2 = R; y2 = TruncateDoubleToInt(x2 * l + y0); }
    if (y1 < T) { y1 = T; x1 = TruncateDoubleToInt(y1 * m + x0); }
    else if (y1 >= B) { y1 = B - 1; x1 = TruncateDoubleToInt(y1 * m + x0); }
    // The first point lies in the area's columns after the x clip; when the
    // y clip moves it out of them again, the line passes beside a corner of
    // the area. Clamping its ends in would leave a dot in that corner, which
    // is right only while the line comes within a pixel of the corner, on
    // the corner's row or on its column.
    if (x1 < L || x1 > R - 1) {
        const double across = std::fabs(y1 * m + x0 - (x1 < L ? L : R - 1));
        if (across > 1.0 && across > std::fabs(m)) return;
    }
    if (y2 < T - 1) { y2 = T - 1; x2 = TruncateDoubleToInt(y2 * m + x0); }
    else if (y2 > B) { y2 = B; x2 = TruncateDoubleToInt(y2 * m + x0); }
    x1 = Clamp(x1, L, R - 1);
    y1 = Clamp(y1, T, B - 1);
    x2 = Clamp(x2, L - 1, R);
    y2 = Clamp(y2, T - 1, B);

    const int dx = x2 - x1, dy = y2 - y1;
    if (dx == 0 && dy == 0) return;
    // Every pixel drawn lies between the two clipped end points.
    MemImg_MarkRectChanged(image, IntRect{Min(x1, x2), Min(y1, y2), Max(x1, x2) + 1, Max(y1, y2) + 1});
    const bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    const int64_t major = xMajor ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    const int64_t minor = xMajor ? (dy < 0 ? -dy : dy) : (dx < 0 ? -dx : dx);
    const int e0 = int(major / 2);
    // The major coordinate stays inside by the clipping above; the minor one
    // reaches its end value only on the last pixels, and that end may lie
    // one row or column outside: those pixels are left out. Pixel i sits
    // (e0 + i * minor) / major steps along the minor axis.
    int64_t count = major;
    const bool minorEndOutside = xMajor ? (y2 < T || y2 >= B) : (x2 < L || x2 >= R);
    if (minorEndOutside && minor > 0) {
        const int64_t inside = (minor * major - e0 + minor - 1) / minor;
        if (inside < count) count = inside;
    }
    const int pitch = image->store->pitch;
    WithSolidPaint(type, colour, st, [&](const auto& paint) {
        using Pixel = PixelOf<decltype(paint)>;
        const std::ptrdiff_t stepX = dx < 0 ? -std::ptrdiff_t(sizeof(Pixel)) : std::ptrdiff_t(sizeof(Pixel));
        const std::ptrdiff_t stepY = dy < 0 ? -std::ptrdiff_t(pitch) : std::ptrdiff_t(pitch);
        const std::ptrdiff_t majorStep = xMajor ? stepX : stepY, minorStep = xMajor ? stepY : stepX;
        const int dMajor = int(major), dMinor = int(minor);
        uint8_t* at = image->pixels + y1 * pitch + x1 * int(sizeof(Pixel));
        int e = e0;
        for (int64_t i = 0; i < count; ++i) {
            paint(reinterpret_cast<Pixel*>(at));
            at += majorStep;
            e += dMinor;
            if (e >= dMajor) {
                at += minorStep;
                e -= dMajor;
            }
        }
    });
}

void MemImg_DrawLineList(MEMIMG* image, const MemImgLineEntry* entries, int count) {
    for (int i = 0; i < count; ++i)
        MemImg_DrawLine(image, entries[i].x1, entries[i].y1, entries[i].x2, entries[i].y2, entries[i].colour);
}

} // namespace DuZiz
