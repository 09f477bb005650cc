// Direct3D 9 untextured shapes of one colour: filled boxes, box outlines,
// lines and triangles appended to the vertex batch, thick lines and ovals
// drawn at once, and the fixed filled test circle of the pixel-centre
// probe. Vertices sit on whole-number coordinates; a horizontal or
// vertical line ends 0.1 short of its end point so Direct3D 9's last-pixel
// rule leaves the end pixel out. A filled oval is drawn as one line span
// per row (each row once, even where the trace revisits it, so translucent
// ovals get no darker lines); an outline as points inside the draw area.
// The colour of every vertex is the shape's colour times the batch colour,
// channel by channel, with the batch colour's alpha.
// Each draw returns 0, or -1 without a device (and for a zero radius).
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

// The vertex colour of a screen colour under the batch colour.
uint32_t D3D9ShapeColour(uint32_t colour);

int Graphics_D3D9_DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_D3D9_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
// Corners as (x, y) pairs in the order the front end passes them.
int Graphics_D3D9_DrawThickLine(uint32_t colour, const float* p0, const float* p1, const float* p2, const float* p3);
int Graphics_D3D9_DrawTestCircle(uint32_t colour);

// The oval routine of this back end (the Direct3D 11 back end has its own
// of the same name).
namespace D3D9 {
int G_D3D_DrawCircle(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill);
} // namespace D3D9

} // namespace DuZiz
