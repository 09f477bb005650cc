// Blended primitives of the software renderer, each in one colour (a raw
// pixel in the image's format: a 565 value for 16-bit images, 0xXXRRGGBB
// for 32-bit ones) through the draw state: filled boxes, lines, line lists,
// ovals filled or outlined, and the fixed circle of the pixel-centre probe.
//
// Callers: the graphics front end's software path (boxes, graph clears,
// lines, box and triangle outlines, ovals, the test pattern).
// Guarantees: each draw reads the draw state once, intersects the draw area
// with the destination image before its first pixel and never writes a
// pixel outside that intersection, whatever the coordinates or radii.
// Nothing is drawn, silently, into an empty record, a paletted, alpha or
// single-channel image, for an unknown blend mode, or for modes 1-3 with
// parameter 0. Ovals and the circle take one row-flag byte per row of the
// area from the tracked allocator for the call; when that fails they draw
// nothing.
// Threading: the drawing thread only.
#pragma once
#include "graphics/soft/memimg.h"

namespace DuZiz {

// Six words per entry: x1, y1, x2, y2, colour, and a word not read.
struct MemImgLineEntry {
    int x1, y1, x2, y2;
    uint32_t colour;
    int unused;
};

// Null rectangle: the whole image; corners are put in order first.
void MemImg_FillBox(MEMIMG* image, const IntRect* rect, uint32_t colour);
// Draws from (x1, y1) up to but not including (x2, y2).
void MemImg_DrawLine(MEMIMG* image, int x1, int y1, int x2, int y2, uint32_t colour);
void MemImg_DrawLineList(MEMIMG* image, const MemImgLineEntry* entries, int count);
// Only the absolute radii count; a zero radius draws nothing. fill 0 draws
// the outline. The last two words are not read.
void MemImg_DrawOval(MEMIMG* image, int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int, int);
// Filled circle, centre (16, 16), radius 10.
void MemImg_DrawCircle(MEMIMG* image, uint32_t colour);

} // namespace DuZiz
