/*
 * Works out how an unscaled graph meets the draw area and builds its vertices.
 * BuildGraphTileVertices takes an axis-aligned rectangle from the tile's corners, passes its four
 * points through Clamp when a clip is given, and emits them as two triangles. No state is kept
 * between calls.
 */
#include "graphics/gpu/vertex_batch.h"
#include "graphics/graph/graph_handle.h"
#include "core/base_functions.h"

namespace DuZiz {

int ClassifyGraphInDrawArea(int x, int y, int width, int height, const IntRect& area) {
    // Touching edges count as outside because right and bottom are exclusive: with area.right 640,
    // a graph at x 640 shares no pixel with the area.
    if (x >= area.right || y >= area.bottom || x + width <= area.left || y + height <= area.top) return kGraphOutside;
    if (x >= area.left && y >= area.top && x + width <= area.right && y + height <= area.bottom) return kGraphInside;
    return kGraphClipped;
}

namespace {
struct Corner {
    float x, y, u, v;
};

void Clamp(Corner& c, const float* clip, float textureWidth, float textureHeight) {
    // With clip[0] 0, textureWidth 64 and x -8, u grows by 8/64 = 0.125 while x becomes 0.
    if (c.x < clip[0]) {
        c.u += (clip[0] - c.x) / textureWidth;
        c.x = clip[0];
    } else if (c.x > clip[2]) {
        c.u -= (c.x - clip[2]) / textureWidth;
        c.x = clip[2];
    }
    if (c.y < clip[1]) {
        c.v += (clip[1] - c.y) / textureHeight;
        c.y = clip[1];
    } else if (c.y > clip[3]) {
        c.v -= (c.y - clip[3]) / textureHeight;
        c.y = clip[3];
    }
}
} // namespace

void BuildGraphTileVertices(const GraphDrawInfo& tile, float x, float y, float z, uint32_t colour,
                            const float* clip, DrawGraphVertexFormat out[6]) {
    const float left = x + tile.corners[0].x, right = x + tile.corners[1].x;
    const float top = y + tile.corners[0].y, bottom = y + tile.corners[2].y;
    const float u0 = tile.corners[0].u, u1 = tile.corners[1].u;
    const float v0 = tile.corners[0].v, v1 = tile.corners[2].v;
    Corner c[4] = {{left, top, u0, v0}, {right, top, u1, v0}, {left, bottom, u0, v1}, {right, bottom, u1, v1}};
    if (clip) {
        const float tw = tile.tile && tile.tile->textureWidth > 0 ? float(tile.tile->textureWidth) : 1.0f;
        const float th = tile.tile && tile.tile->textureHeight > 0 ? float(tile.tile->textureHeight) : 1.0f;
        for (Corner& k : c) Clamp(k, clip, tw, th);
    }
    // Starting the second triangle at the bottom-right corner gives both triangles the same
    // winding.
    static const int kOrder[6] = {0, 1, 2, 3, 2, 1};
    for (int i = 0; i < 6; ++i) {
        const Corner& k = c[kOrder[i]];
        out[i] = DrawGraphVertexFormat{k.x, k.y, z, 1.0f, colour, k.u, k.v};
    }
}

} // namespace DuZiz
