// Writing base-image pixels into graphs: a rectangle of a BaseImage (with
// an optional alpha BaseImage of the same size) goes into one graph's area
// (its place in the shared image added) or into the whole shared image.
// Each transfer first records where in the base image the graph's pixels
// came from. Block-compressed sources the destination cannot take are
// expanded for the length of the call. Software graphs are filled through
// the software renderer; hardware graphs through the device dispatch.
//
// Bad input: a dead handle, graphics not started or a cube/plain mismatch
// is refused with -1; an empty rectangle does nothing and succeeds.
// Main thread only.
#pragma once
#include "core/base_functions.h"
#include "graphics/base_image.h"

namespace DuZiz {

// 1 while pixels of an image's transparent colour are keyed out in
// transfers (cleared by the start-up switch that turns keying off).
extern int g_GraphTransparentColorFlag;

int BltBaseImageToGraph(const BaseImage* image, const BaseImage* alpha, int x, int y, int graph, int colorKey,
                        int async);
int BltBaseImageRectToGraph(const BaseImage* image, const BaseImage* alpha, int left, int top, int right,
                            int bottom, int x, int y, int graph, int colorKey);
int BltBaseImageToDivGraph(const BaseImage* image, const BaseImage* alpha, int count, int across, int down,
                           int xStep, float xStepf, int yStep, float yStepf, const int* handles, int mirror,
                           int colorKey, int async);
int BltBaseImageToGraphCore(int left, int top, int right, int bottom, int destX, int destY, int graph,
                            const BaseImage* image, const BaseImage* alpha, int blendGraph, int colorKey,
                            int wholeImage, int async);
// Also makes a copy of the image the graph's kept source.
int WriteBaseImageToGraph(const BaseImage* image, int x, int y, int graph);
int WriteBaseImageRectToGraph(const BaseImage* image, int left, int top, int right, int bottom, int x, int y,
                              int graph);

} // namespace DuZiz
