// The back-end-neutral geometry of a graph tile drawn into a free
// four-cornered quad: whether the quad is close enough to a parallelogram
// to be drawn as two triangles, and otherwise the 8 x 8 grid of positions
// and texture coordinates that approximates the perspective, with the
// triangle-strip indices that join its rows. Corners come in the order
// top-left, top-right, bottom-left, bottom-right as (x, y) pairs.
#pragma once
#include <cstdint>

namespace DuZiz {

constexpr int kQuadGridSize = 8;

struct QuadGridPoint {
    float x, y, u, v;
};

// True when both pairs of opposite sides differ by less than a pixel in x
// and in y.
bool IsQuadNearParallelogram(const float corners[8]);

// The kQuadGridSize x kQuadGridSize points row by row, from the tile's
// texture rectangle (u0, v0)-(u1, v1) and its size in pixels (a size of 0
// or less counts as 1). Texture coordinates strictly inside 0..1 are
// pulled a thousandth of a texel inwards.
void BuildQuadGrid(const float corners[8], float u0, float v0, float u1, float v1, float pixelWidth,
                   float pixelHeight, QuadGridPoint* out);

// The 16-bit triangle-strip indices of a grid (rows joined by repeated
// indices); returns the count written: 2 columns (rows - 1) + 2 (rows - 2).
int QuadGridStripIndices(int columns, int rows, uint16_t* out);

} // namespace DuZiz
