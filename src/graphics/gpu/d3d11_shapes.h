// Direct3D 11 untextured shapes (filled rectangle, rectangle outline, line,
// thick line, triangle, oval and the fixed test circle) and the user vertex
// list. Rectangles, lines and triangles share the batch with the textured
// quads; ovals are traced row by row (filled) or point by point (outline)
// and drawn at once in chunks of at most 2,000 vertices; a user vertex list
// is drawn at once. Shape vertices carry the caller's colour modulated by
// the batch's diffuse colour.
// Every draw returns 0, or -1 without a device and for the errors named.
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

struct GraphicsBackEnd;
struct GraphRecord;

// The shape colour of a screen colour (byte order of the batch's colour).
uint32_t D3D11ShapeColor(uint32_t colour);

int Graphics_D3D11_DrawFilledRect(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_DrawRectOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D11_DrawThickLine(uint32_t colour, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                 float y4);
int Graphics_D3D11_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
int G_D3D_DrawCircle(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill);
int Graphics_D3D11_DrawTestCircle(uint32_t colour);
int Graphics_D3D11_DrawUserVertices(const void* vertices, int count, int topology, GraphRecord* graph, int states3D,
                                    int tile);

// Fills the shape and user-vertex slots of the back-end table.
void FillD3D11ShapeSlots(GraphicsBackEnd* table);

} // namespace DuZiz
