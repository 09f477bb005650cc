// Direct3D 9 textured quads: a graph at a position, stretched into a
// rectangle, rotated and scaled about its centre (with pixel snapping under
// nearest filtering) or about a point, mapped onto four free points, a list
// of quads cut from one graph, the filter quad and caller-built vertex
// lists. Each texture tile becomes two triangles of the vertex batch with
// Direct3D 9's pixel-centre offset of -0.5; quads that reach past the draw
// area are cut at its edges with their texture coordinates moved. A
// four-point quad that is no parallelogram is drawn at once as an 8 x 8
// grid so that the texture follows the trapezoid; the filter quad and the
// user lists are drawn at once too. With a blend graph the vertices also
// carry the blend graph's coordinates.
// Every draw returns 0, or -1 without a device and for the argument errors
// named. Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

struct GraphRecord;
struct GraphQuadList;

struct D3D9UntexturedVertex {
    float x, y, z, rhw;
    uint32_t colour;
};
struct D3D9TexturedVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
struct D3D9BlendVertex {
    float x, y, z, rhw;
    uint32_t colour, specular;
    float blendU, blendV;      // coordinate set 0: the blend texture
    float u, v;                // coordinate set 1: the drawn texture
};

// drawKind: the integer-position flag of the caller (bit 0x2 of the flag word).
// Runs `draw` (given `context`), a draw of `graph`. A graph that shares its
// image with the draw target is read from a copy of its texture (of its
// samples when multisampled) taken before the draw, since the device does
// not read the texture it draws into; the draw is made before the copy
// goes, so the next draw of the graph reads what this one left. -1 when the
// copy cannot be made.
int Graphics_D3D9_DrawReadingTheGraphAsItWas(GraphRecord* graph, int (*draw)(void*), void* context);
int Graphics_D3D9_DrawGraph(int x, int y, GraphRecord* graph, GraphRecord* blend, int transparent, int drawKind,
                            float xf, float yf);
// -1 also for an empty rectangle.
int Graphics_D3D9_DrawStretchedGraph(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                     GraphRecord* graph, GraphRecord* blend, int transparent, int alphaTestRequest);
// (x, y) the centre truncated toward zero, (xf, yf) as given. -1 also for scale 0.
int Graphics_D3D9_DrawRotatedGraph(int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blend,
                                   double scale, double angle, int flags);
int Graphics_D3D9_DrawRotatedGraphFast(float x, float y, float scale, float angle, GraphRecord* graph,
                                       GraphRecord* blend);
// Points in the order top-left, top-right, bottom-right, bottom-left.
int Graphics_D3D9_DrawGraphToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                  GraphRecord* graph, GraphRecord* blend, int flags);
// -1 also when the graph has more than one tile.
int Graphics_D3D9_DrawGraphQuadList(const GraphQuadList* list, GraphRecord* graph, GraphRecord* blend);
// Four textured vertices as one triangle strip, drawn at once.
int Graphics_D3D9_DrawFilterQuad(const D3D9TexturedVertex* vertices, GraphRecord* graph, int tile);
int Graphics_D3D9_DrawUserVertices(const D3D9TexturedVertex* vertices, int count, int primitiveType,
                                   GraphRecord* graph, int flags, int depthAndFog, int tile);

} // namespace DuZiz
