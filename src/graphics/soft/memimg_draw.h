// Blended drawing of the software renderer through the draw state: in one
// colour (a raw pixel in the image's format: a 565 value for 16-bit images,
// 0xXXRRGGBB for 32-bit ones) filled boxes, lines, line lists, ovals filled
// or outlined and the fixed circle of the pixel-centre probe; images drawn
// unscaled, stretched or turned; and triangles, textured or in one colour.
//
// Callers: the graphics front end's software path (boxes, graph clears,
// lines, box and triangle outlines, ovals, the test pattern, graphs drawn to
// four corners, filled triangles, thick lines).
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
// the outline. The last two words are not read. Radii are held to 2^28.
// Any radius draws the pixels of the oval's walk that fall in the draw
// area, in time that grows with the area, not the radii: the walk is
// followed move by move only near the area (see g_OvalWalkLimits).
void MemImg_DrawOval(MEMIMG* image, int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int, int);

namespace soft {
// How far an oval's walk is followed move by move. Ovals whose radii add up
// to at most plainMoves are walked whole. Larger ones take the flat part of
// the walk in closed form, and walk the rest from its end when at most
// steepMoves moves lie between it and the draw area; further on, the walk
// resumes on the area's first level at the flat rule's exit, which may be a
// pixel or so from the walked one. Tests change these.
struct OvalWalkLimits {
    int64_t plainMoves, steepMoves;
};
extern OvalWalkLimits g_OvalWalkLimits;
// Steps the ovals' walks have taken so far: each move or run of moves that
// draw nothing, each level, column or point of the closed form. Tests read
// it to see that a draw's work follows its area, not its radii.
extern int64_t g_OvalWalkSteps;
} // namespace soft
// Filled circle, centre (16, 16), radius 10.
void MemImg_DrawCircle(MEMIMG* image, uint32_t colour);

// Draws the whole source unscaled with its top-left pixel at (x, y),
// through the draw state, the colour key (keyFlag non-zero; for a source
// with alpha the alpha test) and an optional blend image, an 8-bit image
// read at source coordinates. Both images must share their colour type
// (0 or 1); the destination must have neither palette nor alpha; a blend
// image that is not a single-channel 8-bit image (colour type 2) or does
// not cover the drawn part of the source draws nothing, and so in every
// blit below.
void MemImg_Blit(MEMIMG* dest, const MEMIMG* source, int x, int y, int keyFlag, const MEMIMG* blendImage);
// Whether MemImg_Blit(dest, source, x, y, keyFlag, no blend image) under
// the current draw state sets every pixel it reaches to a value of the
// source pixel alone (blend mode 0, or 1 at parameter 255, no bright, and
// no source pixel passed over by the key or weighed by its alpha), so that
// whatever was there before cannot show: 0 no; 1 yes; 2 yes, and the key
// flag changes nothing (a source without alpha holding no key pixel), so
// the same draw with key flag 0 gives the same picture. Reads every source
// pixel, unless the memo (see memimg.h) holds what they showed at the
// store's present content version; the memo is then kept up to date.
int MemImg_BlitReplaces(const MEMIMG* dest, const MEMIMG* source, int keyFlag, MemImgScanMemo* memo = nullptr);
// Draws the whole source scaled into the rectangle (left, top, right,
// bottom); an axis given in descending order is mirrored. Each destination
// pixel shows the source pixel at or before its position. An exact-size,
// unmirrored rectangle is drawn by MemImg_Blit.
void MemImg_StretchBlit(MEMIMG* dest, const MEMIMG* source, const IntRect* rect, int keyFlag,
                        const MEMIMG* blendImage);

// Draws the whole source turned clockwise by angle (radians) about its
// centre, scaled along its own axes first (a negative scale mirrors), with
// the source pixel (width / 2, height / 2) on the destination pixel (x, y).
// Each destination pixel of a box around the turned image shows the source
// pixel that holds the point its top-left corner maps back to, through the
// pipeline of the blits; points outside the source leave their pixel alone.
// The source store's key, when enabled, is honoured (a source with alpha is
// tested on its alpha); the blend image is read at the source pixel. Draws
// nothing for a scale of 0 or one whose steps leave 32 bits, an angle or
// scale that is not a finite number, a blend image smaller than the source,
// or corners on one line. The three words after the scales are not read.
// The box around the turned image is found in 64 bits, so a source placed
// far off the destination stays off it; the walk steps in 14.18 fixed
// point, in 32 bits where that holds every point and in 64 bits for a
// source of 8192 pixels or more or a box far from the source's centre, so
// the visible end of a very tall or wide picture is drawn in its place.
// Nothing outside the draw area is written.
void MemImg_RotateBlit(MEMIMG* dest, const MEMIMG* source, int x, int y, float angle, float scaleX, float scaleY,
                       int, int, int, const MEMIMG* blendImage);

// A triangle corner: destination pixel (x, y) and texel (u, v).
struct MemImgVertex {
    int x, y, u, v;
};

// Fills the triangle of three corners in any order, each at the centre of
// its pixel: rows from the top corner's down to but not including the
// bottom corner's, in each row the columns from the one holding the left
// edge to the one holding the right edge. With a texture (same colour type
// as the destination) each pixel draws the texel the affine map of the
// corners' (u, v) gives it, through the pipeline of the blits, with the key
// flag and a blend image read at the texel; a texel outside the texture
// leaves its pixel alone, and a blend image smaller than the texture draws
// nothing. Without one, colour (a pixel value of the destination, its bright
// step taken through the multiply table) is blended into every pixel.
// Collinear or coincident corners draw nothing. Corners beyond -8192..8191
// keep their true place (the edges are walked in 64 bits), and no pixel
// outside the draw area is written; the texel map is exact for corners
// within -8192..8191 and less than 8192 apart on each axis.
void MemImg_DrawTriangle(MEMIMG* dest, const MEMIMG* texture, const MemImgVertex* vertices, int keyFlag,
                         const MEMIMG* blendImage, uint32_t colour);

} // namespace DuZiz
