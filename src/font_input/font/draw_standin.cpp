// Stand-in until the draw state, graph drawing and graphics start-up land; the lead removes this file at merge.
//
// Software path only: the draw state lives here and is pushed into the
// software renderer's own state; the software screens live in the slots of
// the graphics system state (main screen, auxiliary screen, the two string
// work images); graphs are drawn from their software image with the blits.
#include "font_input/font/draw_standin.h"
#include "core/window_neighbours.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg_draw.h"
#include <cstring>
#include <utility>

namespace DuZiz {

namespace {
struct StandinDrawState {
    int blendMode = 0, blendParam = 0;
    uint32_t bright = 0xFFFFFF;
    int drawArea[4] = {0, 0, 0, 0};
    int blendGraph = -1, borderParam = 0, borderRange = 0;
};
StandinDrawState g_state;

MEMIMG* Slot(int i) { return reinterpret_cast<MEMIMG*>(g_GraphicsSystemState.softwareScreens.words[i]); }

void PushArea() {
    IntRect r{g_state.drawArea[0], g_state.drawArea[1], g_state.drawArea[2], g_state.drawArea[3]};
    MemImg_SetDrawArea(&r);
}
} // namespace

int IsHardwareAccelerated() { return IsGpuPath() ? 1 : 0; }
int IsNativePixelCenter() { return g_GraphicsSystemState.nativePixelCenter; }
int IsGraphicsDeviceCreated() { return g_GraphicsSystemState.gpuInterfaceInUse ? 1 : 0; }
int Begin2DDrawing() { return 0; }
int UpdateDrawDiffuseColor() { return 0; }

int SetDrawBlend(int mode, int param) {
    g_state.blendMode = mode;
    g_state.blendParam = param < 0 ? 0 : param > 255 ? 255 : param;
    MemImg_SetBlendMode(mode, g_state.blendParam);
    return 0;
}

int GetDrawBlend(int* mode, int* param) {
    if (mode) *mode = g_state.blendMode;
    if (param) *param = g_state.blendParam;
    return 0;
}

int SetDrawColorScale(int red, int green, int blue) {
    auto c = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    g_state.bright = uint32_t(c(red)) << 16 | uint32_t(c(green)) << 8 | uint32_t(c(blue));
    MemImg_SetDrawBright(g_state.bright);
    return 0;
}

int SetClipRect(int x1, int y1, int x2, int y2) {
    int w = 0, h = 0;
    GetScreenSizeOrDefault(&w, &h);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    g_state.drawArea[0] = x1 < 0 ? 0 : x1;
    g_state.drawArea[1] = y1 < 0 ? 0 : y1;
    g_state.drawArea[2] = x2 > w ? w : x2;
    g_state.drawArea[3] = y2 > h ? h : y2;
    PushArea();
    return 0;
}

int GetClipRect(int rect[4]) {
    std::memcpy(rect, g_state.drawArea, sizeof g_state.drawArea);
    return 0;
}

int SetBlendImageGraph(int graph, int borderParam, int borderRange) {
    g_state.blendGraph = graph > 0 ? graph : -1;
    g_state.borderParam = borderParam;
    g_state.borderRange = borderRange;
    return 0;
}

int BeginBlendMode3Pass(const int*) { return 0; }
int EndBlendMode3Pass(const int*) { return 0; }
int BeginMaskedDraw(const int*) { return 0; }
int EndMaskedDraw() { return 0; }

int CreateSoftwareScreens() {
    ReleaseSoftwareScreens();
    int w = 0, h = 0;
    GetScreenSizeOrDefault(&w, &h);
    int type = GetScreenColorBits() == 16 ? 0 : 1;
    MemImg_BuildTables();
    if (MemImg_CreatePlain(Slot(0), w, h, type) < 0) return -1;
    if (MemImg_CreatePlain(Slot(1), w, h, type) < 0) return -1;
    std::memset(Slot(2), 0, sizeof(MEMIMG));
    std::memset(Slot(3), 0, sizeof(MEMIMG));
    if (MemImg_Create(Slot(2), w, h, 0, 0, type, 0, 0) < 0) return -1;
    if (MemImg_Create(Slot(3), w, h, 0, 0, type, 0, 1) < 0) return -1;
    MemImg_FillRect(Slot(0), nullptr, 0);
    g_GraphicsSystemState.softwareScreens.currentTarget = Slot(0);
    g_state = StandinDrawState{};
    g_state.drawArea[2] = w;
    g_state.drawArea[3] = h;
    PushArea();
    MemImg_SetBlendMode(0, 0);
    MemImg_SetDrawBright(0xFFFFFF);
    return 0;
}

int ReleaseSoftwareScreens() {
    for (int i = 0; i < 4; ++i) MemImg_Release(Slot(i));
    g_GraphicsSystemState.softwareScreens.currentTarget = nullptr;
    return 0;
}

static MEMIMG* GraphSoft(int graph) {
    GraphRecord* r = GetGraphRecord(graph, 0);
    if (r == nullptr || r->image == nullptr || r->image->hardware) return nullptr;
    return MemImg_IsValid(&r->view) ? &r->view : nullptr;
}

int DrawGraphAt(int x, int y, int graph, int transparent) {
    MEMIMG* src = GraphSoft(graph);
    MEMIMG* dst = SoftwareDrawTarget();
    if (src == nullptr || dst == nullptr) return -1;
    MemImg_Blit(dst, src, x, y, transparent, nullptr);
    return 0;
}

int DrawGraphAtFloat(float x, float y, int graph, int transparent) {
    return DrawGraphAt(int(x), int(y), graph, transparent);
}

int DrawGraphStretchedFloat(float x1, float y1, float x2, float y2, int graph, int transparent) {
    MEMIMG* src = GraphSoft(graph);
    MEMIMG* dst = SoftwareDrawTarget();
    if (src == nullptr || dst == nullptr) return -1;
    IntRect r{int(x1), int(y1), int(x2), int(y2)};
    MemImg_StretchBlit(dst, src, &r, transparent, nullptr);
    return 0;
}

int DrawGraphQuad(float, float, float, float, float, float, float, float, int) { return 0; }
int DrawGraphRect(int, int, int, int, int, int, int, int) { return 0; }
int DrawGraphRectFloat(float, float, int, int, int, int, int, int) { return 0; }
int DrawGraphRectStretchedFloat(float, float, float, float, int, int, int, int, int, int) { return 0; }
int DrawGraphQuadList(const GraphQuadList*) { return 0; }

uint32_t* DrawStateBrightField() { return &g_state.bright; }
int* DrawStateDrawArea() { return g_state.drawArea; }
int DrawStateBlendGraph(int* graph, int* borderParam, int* borderRange) {
    if (graph) *graph = g_state.blendGraph;
    if (borderParam) *borderParam = g_state.borderParam;
    if (borderRange) *borderRange = g_state.borderRange;
    return 0;
}
int MaskScreenActive() { return 0; }
MEMIMG* SoftwareDrawTarget() { return static_cast<MEMIMG*>(g_GraphicsSystemState.softwareScreens.currentTarget); }
MEMIMG* SoftwareStringWorkImage(int alpha) { return Slot(alpha ? 3 : 2); }
MEMIMG* SoftwareBlendImage() { return nullptr; }

} // namespace DuZiz
