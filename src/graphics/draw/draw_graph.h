// Drawing graphs onto the current draw target: at a position, stretched,
// turned and scaled, mirrored, mapped onto four free corners, tiled over a
// rectangle, a part cut out of a graph, lists of textured quads and the
// vertex list of the GPU filters.
//
// Callers: the engine's picture, tile, character, window and transition
// drawing, and the string drawing on its glyph sheets.
// Each draw reads the draw state once (blend mode and parameter, bright
// colour, blend image, draw target and area) and takes the GPU draw when
// the graph's image lives on the GPU, else the software renderer's blit
// into the software target. A graph that shows a movie first advances the
// movie to the frame due, so a played movie moves by being drawn. Positions are pixels of the draw target; float
// positions are truncated toward zero wherever they become pixels (10.9
// draws at 10). Angles are radians, positive clockwise on the screen.
// Every function returns 0 on success and also when it draws nothing
// because the draw area is empty, and -1 for a dead graph handle, a blend
// image that does not cover the graph in software, or a non-positive part
// size. The rectangle forms always restore the draw area they narrow.
// Main thread only.
#pragma once
#include "core/base_functions.h"
#include "graphics/soft/memimg.h"
#include <cstdint>
#include <vector>

namespace DuZiz {

// One list of textured quads from one graph. Four vertices per quad of
// four floats each (x, y, u, v with u and v as texture fractions), in the
// order top-left, top-right, bottom-left, bottom-right.
struct GraphQuadList {
    int count;
    const float* vertices;
    int graph;
    int transparency;
};

int DrawGraphAt(int x, int y, int graph, int transparency);
// What DrawGraphAt(x, y, graph, transparency) would do under the current
// draw state, for a caller that may leave out draws nobody can see: 1 when
// it would set every pixel of the graph's rectangle inside the draw area to
// a value of the graph's own pixel alone (software path, blend mode 0 or 1
// at 255, no bright, blend graph or mask, a target other than the graph's
// own image, and no pixel passed over by the key or weighed by alpha), so
// that a draw just before it inside that rectangle cannot show (2 where
// transparency 0 would draw the same picture: no key colour to pass over
// and no alpha); 0 when it
// would write pixels of that rectangle and do nothing else; -1 when it
// might do more (a movie graph moves its movie on, a graph still loading
// is waited for) or on the GPU path. Reads every pixel of the graph when
// examinePixels is non-zero; without it the answer is 0 in place of 1 or 2.
int GraphDrawCoverage(int graph, int transparency, int examinePixels);
// What a software draw of the graph puts down as far as the graph's own
// pixels go: the store's content version, the view and its key and alpha
// facts. Two equal stamps taken at two moments mean a draw of the graph
// writes the same pixels at both. -1 (and nothing filled) where that
// cannot be told: the GPU path, a dead graph, a graph on the GPU, still
// loading or showing a movie, a paletted graph.
using GraphPixelStamp = MemImgViewStamp;
int GetGraphPixelStamp(int graph, GraphPixelStamp* out);
// The pixels of the software draw target inside the draw area, kept by
// KeepDrawAreaPixels and written back unchanged by PutBackDrawAreaPixels,
// which refuses (-1, nothing written) unless the draw area and the
// target's pixel format are the ones kept. For a caller that knows a run
// of draws would set those pixels to what they were when kept. Both refuse
// on the GPU path and while the mask screen is on.
struct DrawAreaPixels {
    std::vector<uint8_t> bytes;
    IntRect area{};
    const ColorFormat* format = nullptr;
    bool held = false;
    uint64_t keptAt = 0;   // which keep the bytes come from
};
int KeepDrawAreaPixels(DrawAreaPixels* out);
int PutBackDrawAreaPixels(const DrawAreaPixels& kept);
int DrawGraphAtFloat(float x, float y, int graph, int transparency);
// Corners (x1, y1) and (x2, y2), right and bottom exclusive; x2 < x1 or
// y2 < y1 mirrors.
int DrawGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparency);
int DrawGraphStretchedFloat(float x1, float y1, float x2, float y2, int graph, int transparency);
// The graph's centre at (x, y), scaled, turned about it.
int DrawGraphRotated(float x, float y, int graph, int transparency, int, int, double scale, double angle);
int DrawGraphRotatedFloat(float x, float y, float scale, float angle, int graph, int transparency, int, int);
int DrawGraphFlipped(int x, int y, int graph, int transparency, int flipX, int flipY);
int DrawGraphFlippedFloat(float x, float y, int graph, int transparency, int flipX, int flipY);
// The graph's top-left corner at (x, y), scaled and turned about it;
// always with transparency.
int DrawGraphTransformed(int x, int y, int, int, int graph, int, int, int, double scaleX, double scaleY,
                         double angle);
// The graph's point (centreX, centreY) at (x, y), scaled and turned about
// it; always with transparency.
int DrawGraphTransformedFloat(int x, int y, int centreX, int centreY, float scaleX, float scaleY, float angle,
                              int graph);
int DrawGraphTransformedCore(float x, float y, float centreX, float centreY, int graph, int, int, int,
                             double scaleX, double scaleY, double angle);
int DrawGraphTransformedFloatCore(float x, float y, float centreX, float centreY, int graph, float scaleX,
                                  float scaleY, float angle);
// Corners in the order top-left, top-right, bottom-right, bottom-left.
int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph);
int DrawGraphQuadCore(int graph, int transparency, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4);
// The rectangle filled with copies of the graph, scrolled by the offsets,
// scaled and turned about the rectangle's centre; always with transparency.
int DrawGraphTiled(int x1, int y1, int x2, int y2, int offsetX, int offsetY, int graph, int, double scale,
                   double angle);
int DrawGraphRect(int x, int y, int srcX, int srcY, int width, int height, int graph, int transparency);
int DrawGraphRectStretched(int x1, int y1, int x2, int y2, int srcX, int srcY, int width, int height, int graph,
                           int transparency);
int DrawGraphRectFloat(float x, float y, int srcX, int srcY, int width, int height, int graph, int transparency);
int DrawGraphRectStretchedFloat(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                                int graph, int transparency);
// The graph at (0, 0), opaque, through the transition graph as a wipe with
// the border parameter and border range 64.
int DrawGraphWithWipeBlend(int graph, int, int transition, int border);
// GPU path only: on the software path they draw nothing and return 0.
int DrawGraphQuadList(const GraphQuadList* list);
// Four vertices of 28 bytes (x, y, z, rhw floats, colour bytes blue,
// green, red, alpha, u, v floats) as one triangle strip; graph -5 for none.
int DrawGraphPolygonBatch(const void* vertices, int, int graph);

// Releases the work buffer of DrawGraphPolygonBatch (graphics shut-down).
int ReleasePolygonBatchBuffer();

} // namespace DuZiz
