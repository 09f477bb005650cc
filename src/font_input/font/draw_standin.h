// Stand-in until the draw state, graph drawing and graphics start-up land; the lead removes this file at merge.
//
// What the font system needs of the draw state (blend mode, bright colour,
// draw area, blend graph, software screens), of graph drawing and of the
// graphics start-up facts. Functions carry the names of the real ones; the
// few accessors at the end stand for reads of `DrawState` fields and the
// software-screen slots that have no function of their own.
#pragma once
#include <cstdint>
#include "graphics/soft/memimg.h"

namespace DuZiz {

// Graphics start-up and the GPU layer.
int IsHardwareAccelerated();
int IsNativePixelCenter();
int IsGraphicsDeviceCreated();
int Begin2DDrawing();
int UpdateDrawDiffuseColor();

// Draw state.
int SetDrawBlend(int mode, int param);
int GetDrawBlend(int* mode, int* param);
int SetDrawColorScale(int red, int green, int blue);
int SetClipRect(int x1, int y1, int x2, int y2);
int GetClipRect(int rect[4]);
int SetBlendImageGraph(int graph, int borderParam, int borderRange);
int BeginBlendMode3Pass(const int rect[4]);
int EndBlendMode3Pass(const int rect[4]);
int CreateSoftwareScreens();
int ReleaseSoftwareScreens();

// Mask screen.
int BeginMaskedDraw(const int rect[4]);
int EndMaskedDraw();

// Graph drawing.
struct GraphQuadList {
    int count;
    const float* vertices;     // x, y, u, v per vertex; TL, TR, BL, BR per quad
    int graph;
    int transparent;
};
int DrawGraphAt(int x, int y, int graph, int transparent);
int DrawGraphAtFloat(float x, float y, int graph, int transparent);
int DrawGraphStretchedFloat(float x1, float y1, float x2, float y2, int graph, int transparent);
int DrawGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph);
int DrawGraphRect(int x, int y, int sx, int sy, int width, int height, int graph, int transparent);
int DrawGraphRectFloat(float x, float y, int sx, int sy, int width, int height, int graph, int transparent);
int DrawGraphRectStretchedFloat(float x1, float y1, float x2, float y2, int sx, int sy, int width, int height,
                                int graph, int transparent);
int DrawGraphQuadList(const GraphQuadList* list);

// Reads and writes of `DrawState` fields and software-screen slots.
uint32_t* DrawStateBrightField();          // 0x00RRGGBB
int* DrawStateDrawArea();                  // left, top, right, bottom
int DrawStateBlendGraph(int* graph, int* borderParam, int* borderRange);
int MaskScreenActive();
MEMIMG* SoftwareDrawTarget();
MEMIMG* SoftwareStringWorkImage(int alpha);
MEMIMG* SoftwareBlendImage();

} // namespace DuZiz
