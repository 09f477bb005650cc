// Stand-in until graphics start-up, presentation and the GPU layer's dispatch land; the lead removes this file at merge.
//
// The functions of graphics start-up and of the GPU layer that the draw
// state and the drawing functions call. Without a graphics interface every
// dispatcher here returns 0 (the drawing dispatchers -1, no device) and
// touches nothing; the software path never reaches them.
#pragma once
#include "graphics/graph/graph_handle.h"

namespace DuZiz {

struct GraphQuadList;

// Graphics start-up and presentation.
int PresentFrameRefreshBackBuffer();
int TableSinCos(float angle, float* outSin, float* outCos);
int BindDepthBufferForDrawTarget();

// Batch contract.
int FlushPendingVertices(int async);

// State dispatchers.
int UpdateDrawDiffuseColor();
int SetDeviceTextureFilter(int mode);
int SetDeviceBackgroundColor(int red, int green, int blue);
int SetDeviceMaxAnisotropy(int limit);
int SetDeviceBlendGraph(GraphRecord* blendGraph, int type, const int* params);
int SetDeviceDrawTarget(GraphRecord* newTarget, GraphRecord* previousTarget, void* shadowMap);
int StartFrontScreenRefreshTimer(int handle);
int SetDeviceDrawArea();
int ClearDeviceDrawTarget();
int ResetDeviceDepthBuffer(GraphRecord* graph);
int GetDeviceDrawTargetPixel(int x, int y);
int SetDeviceProjectionMatrix();

// Drawing dispatchers.
int DrawGraphOnDevice(int x, int y, GraphRecord* graph, GraphRecord* blendGraph, int transparency, int integerFlag,
                      float xf, float yf);
int DrawStretchedGraphOnDevice(int x1, int y1, int x2, int y2, GraphRecord* graph, GraphRecord* blendGraph,
                               int transparency, int integerFlag, float x1f, float y1f, float x2f, float y2f);
int DrawRotatedGraphOnDevice(float x, float y, GraphRecord* graph, GraphRecord* blendGraph, double scale,
                             double angle, int transparency);
int DrawGraphToQuadOnDevice(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                            GraphRecord* graph, GraphRecord* blendGraph, int transparency);
int DrawGraphQuadListOnDevice(const GraphQuadList* list, GraphRecord* graph, GraphRecord* blendGraph);
int DrawFilledRectOnDevice(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawBoxOutlineOnDevice(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawLineOnDevice(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawTestCircleOnDevice(uint32_t colour);
int DrawOvalOnDevice(int x, int y, int radiusX, int radiusY, uint32_t colour, int fill, int, int);
int DrawTriangleOnDevice(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);
int DrawThickLineOnDevice(uint32_t colour, const float* p1, const float* p2, const float* p3, const float* p4);
int DrawUserVerticesOnDevice(const void* vertices, int count, int topology, GraphRecord* graph);

} // namespace DuZiz
