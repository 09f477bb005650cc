// Graphs not loaded from an image: blank graphs and draw targets, the two
// kept internal graphs (an 8 x 8 white one and the 4 x 4 random-vector
// texture of the ambient-occlusion filter), filling a graph or its
// top-left area with one colour, and copying a draw-target rectangle into
// a graph.
//
// Bad input: a dead handle, a rectangle outside the source or a
// destination too small is refused with -1. Colour channels are clamped to
// 0-255. A software fill writes the colour as it is (no blending, no draw
// area). Main thread only.
#pragma once
#include "graphics/graph/texture_format.h"

namespace DuZiz {

int CreateEmptyGraph(int width, int height);
int CreateRenderTargetGraph(int width, int height, int alpha);
int CreateEmptyGraphRequest(const GraphCreateSettings* settings, int width, int height, void* ignored,
                            int paletted, int paletteBits, int asyncRequest, int handleAsync);
int CreateEmptyGraphCore(const GraphCreateSettings* settings, int handle, int width, int height, int ignored,
                         int paletted, int paletteBits, int alpha, int async);
int GetWhiteGraph();
int GetSsaoRandomGraph();

int ClearGraphToColor(int graph, int red, int green, int blue, int alpha);
int ClearGraphToColorEntry(int graph, int red, int green, int blue, int alpha);
int ClearGraphRectToColor(int graph, int ignored, int width, int height, int red, int green, int blue, int alpha);
// source: a graph handle, or any other value for the current software
// draw target.
int CopyDrawTargetRectToGraph(int source, int surface, int mipLevel, int left, int top, int right, int bottom,
                              int x, int y, int destination);

} // namespace DuZiz
