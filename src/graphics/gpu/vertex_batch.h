// The vertex-batch contract that both hardware back ends keep. 2D
// primitives are appended to the active back end's pending batch and drawn
// with one call when something forces the batch out: every front-end state
// change that a pending primitive depends on, presenting, locking or
// clearing the draw target, another texture, and a draw that finds the
// batch in another dimension or topology or too full (VertexBatchMustFlush).
// FlushPendingVertices (device_dispatch.h) draws it through the back end.
// This module keeps the record and vertex layouts every back end shares and
// the geometry of the most used draw, a graph at a position without
// scaling: which graphs lie inside, outside or across the draw area, and
// the six vertices of each texture tile, cut at the draw area with the
// texture coordinates moved so that texels stay one to one with pixels.
// Pure functions over records; main thread only.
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

constexpr int kVertexBatchBytes = 65536;
constexpr int kTopologyTriangleList = 4;

enum VertexBatchType { kVertexUntextured = 0, kVertexTextured = 1, kVertexBlendTextured = 2 };

struct VertexBatch {
    int count;                   // pending vertices
    int type;                    // VertexBatchType
    int dimension;               // 0 2D, 1 3D
    int topology;                // 4 triangle list for every quad draw
    uint8_t* write;              // next vertex in the batch memory
    int capacity[3];             // per vertex type
};

// Empty batch over `memory` of kVertexBatchBytes: 3,276 untextured,
// 2,340 textured and 1,638 blend-textured vertices.
void InitVertexBatch(VertexBatch* batch, uint8_t* memory);
// Flush rule for a draw of `adding` vertices of `type`: the pending batch
// is not 2D, not a triangle list, or count + adding reaches the capacity
// of the pending vertex type.
bool VertexBatchMustFlush(const VertexBatch& batch, int adding);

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
