// Stand-in until the Direct3D back ends settle the drawing dispatchers below; the lead removes this file at merge.
//
// The drawing code calls the GPU layer through its dispatch. Six drawing
// dispatchers are still called here with the argument lists the front end
// hands over, which differ from the dispatch table's; until the back ends
// that fill those slots exist they report no device (-1), and the software
// path never reaches them.
#pragma once
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/vertex_batch.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"

namespace DuZiz {

int DrawStretchedGraphOnDevice(int x1, int y1, int x2, int y2, GraphRecord* graph, GraphRecord* blendGraph,
                               int transparency, int integerFlag, float x1f, float y1f, float x2f, float y2f);
int DrawRotatedGraphOnDevice(float x, float y, GraphRecord* graph, GraphRecord* blendGraph, double scale,
                             double angle, int transparency);
int DrawGraphToQuadOnDevice(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            GraphRecord* graph, GraphRecord* blendGraph, int transparency);
int DrawOvalOnDevice(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int, int);
int DrawThickLineOnDevice(uint32_t colour, const float* p1, const float* p2, const float* p3, const float* p4);
int DrawUserVerticesOnDevice(const void* vertices, int count, int topology, GraphRecord* graph);

} // namespace DuZiz
