// Untextured shapes in one colour on the current draw target: lines of any
// thickness, boxes filled or outlined, ovals and circles, triangles, and
// the fixed circle the Direct3D 9 back end measures its pixel centre with.
//
// Callers: the engine (screen tone, flashes, fades, debug overlays, lines
// and shapes), the graph fill and the text-input boxes.
// Colours are packed for the screen (PackScreenColor) and passed on
// unchanged. Boxes cover x1 to x2 - 1 and y1 to y2 - 1; on the software
// path a line leaves out its end point. Each draw reads the draw state
// (blend mode and parameter, bright colour, draw area) and picks its path
// once with IsGpuPath(). Nothing takes a handle, so nothing fails: every
// function returns 0, also when the draw area is empty (except a slanted
// thick line, which is handed to the renderer, which clips it).
// Main thread only.
#pragma once
#include "core/base_functions.h"
#include <cstdint>

namespace DuZiz {

int DrawLineFront(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
int DrawThickLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
int DrawBoxFront(int x1, int y1, int x2, int y2, uint32_t colour, int fill);
int DrawFilledBox(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawBoxOutline(int x1, int y1, int x2, int y2, uint32_t colour);
// The rectangle whose border the outline (x1, y1)-(x2, y2) draws, right
// and bottom exclusive: the outline runs through the pixels x1 and x2 - 1
// (y likewise), so with swapped corners it lies outside the filled box's
// rectangle. The back ends draw their outlines on it.
IntRect OutlineBoxRect(int x1, int y1, int x2, int y2);
// Nothing is drawn when a radius is not positive.
int DrawOvalFront(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill);
int DrawTriangleFront(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
// A filled circle of radius 10 centred on (16, 16).
int DrawPixelCentreTestPattern(uint32_t colour);

} // namespace DuZiz
