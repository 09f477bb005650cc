// Direct3D 11 textured quads: a graph stretched into a rectangle, rotated
// and scaled about its centre or about a point, mapped onto four free
// corners, and a list of quads cut from one graph. Each texture tile of
// the graph becomes two triangles (corners 0, 1, 2, 3, 2, 1) appended to
// the batch, cut at the draw area with their texture coordinates moved;
// a four-corner quad that is no parallelogram is drawn at once as an 8 x 8
// grid so that the texture follows the trapezoid. With a blend graph the
// vertices also carry the blend graph's coordinates.
// Vertices go to `g_D3D11DrawSink` (the batch, or a recorder in tests).
// Every draw returns 0, or -1 without a device or for the argument errors
// named. Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

struct GraphicsBackEnd;
struct GraphRecord;
struct GraphDrawInfo;
struct GraphQuadList;

// Where the drawing code puts its vertices.
struct D3D11DrawSink {
    int (*ready)();                                              // 1 with a device
    void* (*reserve)(int format, int topology, int count);      // the batch room check
    int (*drawNow)(int format, int topology, const void* vertices, int count);
    int (*drawIndexedNow)(const void* vertices, int vertexCount, const uint16_t* indices, int indexCount);
};
extern D3D11DrawSink g_D3D11DrawSink;
// The batch of the back end.
D3D11DrawSink D3D11BatchSink();

constexpr int kD3D11TriangleList = 4;
constexpr int kD3D11TriangleStrip = 5;
constexpr int kD3D11LineList = 2;
constexpr int kD3D11PointList = 1;

int Graphics_D3D11_DrawGraphAt(int x, int y, float xf, float yf, GraphRecord* graph, GraphRecord* blend,
                               int transparent, int integerPosition);
int Graphics_D3D11_DrawStretchedGraph(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f, float y2f,
                                      GraphRecord* graph, GraphRecord* blend, int transparent, int noBilinearAlpha);
int Graphics_D3D11_DrawRotatedGraph(GraphRecord* graph, GraphRecord* blend, double scale, double angle, int x, int y,
                                    float xf, float yf);
int Graphics_D3D11_DrawRotatedGraphAtPoint(float x, float y, float scale, float angle, GraphRecord* graph,
                                           GraphRecord* blend);
int Graphics_D3D11_DrawGraphToIntQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
                                      GraphRecord* graph, GraphRecord* blend, int flags, int transparent);
int Graphics_D3D11_DrawGraphToQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                   GraphRecord* graph, GraphRecord* blend, int flags, int transparent);
int Graphics_D3D11_DrawTileToQuad(const GraphDrawInfo* tile, float x1, float y1, float x2, float y2, float x3,
                                  float y3, float x4, float y4);
int Graphics_D3D11_DrawGraphQuadList(const GraphQuadList* list, GraphRecord* graph, GraphRecord* blend);

// Fills the textured-draw slots of the back-end table.
void FillD3D11DrawSlots(GraphicsBackEnd* table);

} // namespace DuZiz
