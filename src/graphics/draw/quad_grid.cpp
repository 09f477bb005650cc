/*
 * Turns four corners into mesh data for a textured quad. The side comparison tells whether two
 * triangles will do; otherwise the grid is filled by interpolating down the left and right edges
 * and then across between them, and the index routine links such points into one strip. No state
 * is kept, but the strip's row-major numbering must match the order in which the grid is written.
 */
#include "graphics/draw/quad_grid.h"
#include <cmath>

namespace DuZiz {

bool IsQuadNearParallelogram(const float p[8]) {
    return std::fabs((p[2] - p[0]) - (p[6] - p[4])) < 1 && std::fabs((p[3] - p[1]) - (p[7] - p[5])) < 1 &&
           std::fabs((p[4] - p[0]) - (p[6] - p[2])) < 1 && std::fabs((p[5] - p[1]) - (p[7] - p[3])) < 1;
}

void BuildQuadGrid(const float p[8], float u0, float v0, float u1, float v1, float pixelWidth, float pixelHeight,
                   QuadGridPoint* out) {
    const float pw = pixelWidth > 0 ? pixelWidth : 1, ph = pixelHeight > 0 ? pixelHeight : 1;
    auto inset = [](float& a, float& b, float step) {
        if (a > 0.000001f && a < 0.99999f) a += step;
        if (b > 0.000001f && b < 0.99999f) b -= step;
    };
    float ua = u0, ub = u1, va = v0, vb = v1;
    // The step keeps the sign of u1 - u0, so a mirrored rectangle also shrinks inwards.
    inset(ua, ub, (u1 - u0) / pw * 0.001f);
    inset(va, vb, (v1 - v0) / ph * 0.001f);
    constexpr int n = kQuadGridSize;
    for (int r = 0; r < n; ++r) {
        const float t = float(r) / (n - 1);
        const float lx = p[0] + (p[4] - p[0]) * t, ly = p[1] + (p[5] - p[1]) * t;
        const float rx = p[2] + (p[6] - p[2]) * t, ry = p[3] + (p[7] - p[3]) * t;
        for (int c = 0; c < n; ++c) {
            const float s = float(c) / (n - 1);
            out[r * n + c] = {lx + (rx - lx) * s, ly + (ry - ly) * s, ua + (ub - ua) * s, va + (vb - va) * t};
        }
    }
}

int QuadGridStripIndices(int columns, int rows, uint16_t* out) {
    int n = 0;
    for (int r = 0; r + 1 < rows; ++r) {
        // Repeating the last index and the next row's first makes zero-area triangles that hide
        // the jump.
        if (r > 0) {
            out[n] = out[n - 1];
            ++n;
            out[n++] = uint16_t((r + 1) * columns);
        }
        for (int c = 0; c < columns; ++c) {
            out[n++] = uint16_t((r + 1) * columns + c);
            out[n++] = uint16_t(r * columns + c);
        }
    }
    return n;
}

} // namespace DuZiz
