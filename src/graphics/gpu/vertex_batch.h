// The vertex layouts every hardware back end's batch holds and the
// geometry of the most used draw, a graph at a position without scaling:
// which graphs lie inside, outside or across the draw area, and the six
// vertices of each texture tile, cut at the draw area with the texture
// coordinates moved so that texels stay one to one with pixels. The
// Direct3D 11 graph draw (d3d11_quad.cpp) builds its vertices here; the
// batch itself and its flush rule (another dimension or topology, or the
// capacity of the pending vertex kind reached) live with each back end
// (Graphics_D3D11_ReserveVertices). Pure functions over records; main
// thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

struct GraphDrawInfo;
struct IntRect;

// Pre-transformed 2D vertices, as consecutive 32-bit fields.
struct UntexturedVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
struct DrawGraphVertexFormat {
    float x, y, z, rhw;          // rhw always 1.0
    uint32_t colour;             // the packed diffuse colour of the draw state
    float u, v;
};
struct DrawGraphBlendVertexFormat {
    float x, y, z, rhw;
    uint32_t colour;
    float unused;                // left unwritten
    float blendU, blendV;
    float u, v;
};
static_assert(sizeof(UntexturedVertex) == 20 && sizeof(DrawGraphVertexFormat) == 28 &&
                  sizeof(DrawGraphBlendVertexFormat) == 40,
              "the vertex layouts the back ends' input layouts describe");

enum GraphAreaClass { kGraphOutside = -1, kGraphInside = 0, kGraphClipped = 1 };
// A w x h graph at (x, y) against the draw area (right and bottom
// exclusive).
int ClassifyGraphInDrawArea(int x, int y, int width, int height, const IntRect& area);

// The two triangles (top-left, top-right, bottom-left) and (bottom-right,
// bottom-left, top-right) of one tile drawn at the float position. With
// `clip` (the float draw area: left, top, right, bottom) every corner is
// clamped into it and its texture coordinates moved by the clamped
// distance over the tile texture's size.
void BuildGraphTileVertices(const GraphDrawInfo& tile, float x, float y, float z, uint32_t colour,
                            const float* clip, DrawGraphVertexFormat out[6]);

} // namespace DuZiz
