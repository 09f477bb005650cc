// Image filters: the three public entry points, the common core that
// checks and clips the handles and rectangles, reads each filter type's
// arguments from the caller's variable argument list, plans the passes
// with the GPU filter layer and runs the filter's implementation once per
// pass, and the CPU side's reading of source pixels into 32-bit ARGB base
// images and writing of results back.
//
// Callers: the engine's screen effects and picture filters (FilterGraphImage
// with Hsb, Gauss, Invert and Level), shadow-map drawing (Gauss).
// Source and destination are graphs or shadow maps; the destination may
// also be -2, the back screen. Arguments after the type: see
// GraphFilterType in filter_types.h; ints as int, colours as the screen
// colour value (PackScreenColor), floating-point values as double.
//
// Bad input: a dead handle, an empty or reversed rectangle, a type outside
// 0..28 or a UV graph of an unfitting size gives -1 with nothing changed;
// a rectangle wholly outside the source or a position outside the
// destination gives 0 with nothing changed. A software filter that cannot
// read its images or allocate its result writes nothing and the call
// returns -1. Nothing is logged.
// Main thread only.
#pragma once
#include <cstdarg>
#include "graphics/filter/filter_types.h"

namespace DuZiz {

int FilterGraphImage(int graph, int type, ...);
int FilterGraphImageInto(int source, int destination, int type, ...);
int FilterGraphImageRectInto(int source, int destination, int left, int top, int right, int bottom, int x, int y,
                             int type, ...);
int FilterGraphImageCore(int source, int destination, int type, int left, int top, int right, int bottom, int x,
                         int y, va_list* args);

// A rectangle (null: the whole graph) of a graph, or of the back screen
// (-2), as a new 32-bit ARGB base image; 0 or -1 (nothing allocated).
int PrepareFilterSourceImage(int handle, BaseImage* image, const IntRect* rect);
// The three base images of a software filter: the source over the rectangle
// (null: the operation's), and a fresh width x height result (both sizes
// 0 or more replace the rectangle's) or, with freshDestination 0, the
// destination's current pixels. 0, or -1 with every image released.
int PrepareFilterImages(GraphFilterOperation* op, int freshDestination, int width, int height, const IntRect* rect);
// Releases the sources, writes the result into the destination and
// releases it; 0.
int FinishFilterImages(GraphFilterOperation* op);
// Releases the three images without writing anything; 0.
int ReleaseFilterImages(GraphFilterOperation* op);
// The in-place DownScale clear: when the operation's first pass filters a
// graph into itself, its source rectangle becomes transparent black.
int ClearFilterSourceInPlace(GraphFilterOperation* op);
int ResetFilterShaderTable();

} // namespace DuZiz
