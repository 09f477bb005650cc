// Stand-in until the draw state lands; the lead removes this file at merge.
#include "graphics/graph/draw_state_standin.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg.h"
#include "graphics/soft/memimg_draw.h"
#include "core/log.h"
#include <cstring>

namespace DuZiz {

namespace {
// One shared record holds what the setters below were last given; each setter stores its value
// here first and then passes it to the software or the device drawing side, so the getters never
// have to ask either of them.
struct StandInDrawState {
    int background[4];
    IntRect area;
    int blendMode, blendParam;
    uint32_t bright;
    int target;
};
// Values in force before the first ResetDrawState: black background, a 640 x 480 area, full
// brightness and screen target -2.
StandInDrawState g_draw = {{0, 0, 0, 0}, {0, 0, 640, 480}, 0, 0, 0xFFFFFF, -2};

// Index 0 is the main screen and 1 the auxiliary one; the release runs over indexes 0 to 3.
MEMIMG* Slot(int index) { return reinterpret_cast<MEMIMG*>(g_GraphicsSystemState.softwareScreens.words[index]); }

// Negative targets are the screen values, which share slot 0. A graph handle gives the view of its
// record, after waiting for a pending load, and null when the graph is gone.
MEMIMG* TargetImage() {
    if (g_draw.target < 0) return Slot(0);
    GraphRecord* r = GetGraphRecord(g_draw.target, 0);
    return r ? &r->view : nullptr;
}

int ClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
} // namespace

MEMIMG* GetMainSoftwareScreen() { return Slot(0); }
MEMIMG* GetAuxSoftwareScreen() { return Slot(1); }

int CreateSoftwareScreens() {
    int width = 0, height = 0;
    GetScreenSizeOrDefault(&width, &height);
    int type = g_GraphicsSystemState.screen.colorBitDepth == 16 ? 0 : 1;
    // The slots are reused on each start, so earlier images go before new ones are made in the
    // same place.
    ReleaseSoftwareScreens();
    if (MemImg_CreatePlain(Slot(0), width, height, type) < 0) {
        AddLogLine(L"仮画面用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    if (MemImg_CreatePlain(Slot(1), width, height, type) < 0) {
        AddLogLine(L"補助用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    const ColorFormat* f = Slot(0)->store->format;
    MemImg_FillRect(Slot(0), nullptr,
                    PackColorForFormat(f, g_draw.background[0], g_draw.background[1], g_draw.background[2],
                                       g_draw.background[3]));
    g_GraphicsSystemState.softwareScreens.currentTarget = Slot(0);
    return 0;
}

int ReleaseSoftwareScreens() {
    for (int i = 0; i < 4; ++i) MemImg_Release(Slot(i));
    g_GraphicsSystemState.softwareScreens.currentTarget = nullptr;
    return 0;
}

int ResetDrawState() {
    g_draw.blendMode = 0;
    g_draw.blendParam = 0;
    MemImg_SetBlendMode(0, 0);
    // Clearing the stored word makes the next call see a change: 0x00FFFFFF differs from 0, so
    // full brightness is passed on even if it was already set before the reset.
    g_draw.bright = 0;
    SetDrawColorScale(255, 255, 255);
    // With -2 as the previous target, SetDrawTarget(-4) does not take its leaving-the-front-screen
    // branch, so a reset presents nothing.
    g_draw.target = -2;
    SetDrawTarget(-4);
    int width = 0, height = 0;
    GetScreenSizeOrDefault(&width, &height);
    SetClipRect(0, 0, width, height);
    return 0;
}

int SetBackgroundColor(int red, int green, int blue, int alpha) {
    g_draw.background[0] = red;
    g_draw.background[1] = green;
    g_draw.background[2] = blue;
    g_draw.background[3] = alpha;
    g_GraphicsSystemState.screen.backgroundColorSet = 1;
    return 0;
}

int ClearDrawTarget() {
    if (IsGpuPath()) return ClearDeviceDrawTarget();
    MEMIMG* image = TargetImage();
    if (!image || !MemImg_IsValid(image)) return -1;
    MemImg_FillRect(image, nullptr,
                    PackColorForFormat(image->store->format, g_draw.background[0], g_draw.background[1],
                                       g_draw.background[2], g_draw.background[3]));
    return 0;
}

int SetClipRect(int x1, int y1, int x2, int y2) {
    // Draws still pending were issued under the old area, so they go out before it changes.
    FlushPendingDraws();
    g_draw.area = IntRect{x1, y1, x2, y2};
    if (IsGpuPath()) return SetDeviceDrawArea();
    MemImg_SetDrawArea(&g_draw.area);
    return 0;
}

int GetClipRect(int rect[4]) {
    rect[0] = g_draw.area.left;
    rect[1] = g_draw.area.top;
    rect[2] = g_draw.area.right;
    rect[3] = g_draw.area.bottom;
    return 0;
}

int SetDrawBlend(int mode, int param) {
    if (mode == g_draw.blendMode && param == g_draw.blendParam) return 0;
    g_draw.blendMode = mode;
    g_draw.blendParam = ClampByte(param);
    MemImg_SetBlendMode(mode, g_draw.blendParam);
    if (IsGpuPath()) UpdateDrawDiffuseColor();
    return 0;
}

int GetDrawBlend(int* mode, int* param) {
    if (mode) *mode = g_draw.blendMode;
    if (param) *param = g_draw.blendParam;
    return 0;
}

int SetDrawColorScale(int red, int green, int blue) {
    // Packs the clamped channels below the kept top byte: (300, 128, -5) becomes 255, 128, 0 and
    // the word 0x00FF8000.
    uint32_t word = (g_draw.bright & 0xFF000000u) | uint32_t(ClampByte(red)) << 16 |
                    uint32_t(ClampByte(green)) << 8 | uint32_t(ClampByte(blue));
    if (word == g_draw.bright) return 0;
    g_draw.bright = word;
    if (IsGpuPath()) return UpdateDrawDiffuseColor();
    MemImg_SetDrawBright(word);
    return 0;
}

uint32_t GetDrawBrightColor() { return g_draw.bright; }

int SetDrawTarget(int handle) {
    bool screen = handle == -2 || handle == -4 || handle == -3 || handle == -16;
    if (!screen && !IsGraphHandleValid(handle)) return -1;
    int previous = g_draw.target;
    // Leaving the front screen (-4) for another target shows what was drawn there; this runs while
    // the stored target is still the old one.
    if (previous == -4 && handle != -4) PresentFrameRefreshBackBuffer();
    g_draw.target = handle;
    // TargetImage reads the stored target, so the assignment above has to come first.
    g_GraphicsSystemState.softwareScreens.currentTarget = TargetImage();
    StartFrontScreenRefreshTimer(handle);
    int width = 0, height = 0;
    if (screen) GetScreenSizeOrDefault(&width, &height);
    else QueryGraphSize(handle, &width, &height);
    // A new target starts with its full size as the draw area; an area set for the previous target
    // does not carry over.
    SetClipRect(0, 0, width, height);
    return 0;
}

int GetDrawTarget() { return g_draw.target; }

int GetDrawTargetSurface(int* surface, int* mipLevel) {
    if (surface) *surface = 0;
    if (mipLevel) *mipLevel = 0;
    return 0;
}

int DrawGraphAt(int x, int y, int graph, int transparent) {
    GraphRecord* r = GetGraphRecord(graph, 0);
    if (!r) return -1;
    // On the device path the record is handed over as it is; the software path below copies its
    // view into the target's image.
    if (IsGpuPath()) return DrawGraphOnDevice(x, y, r, nullptr, transparent, 1, float(x), float(y));
    MEMIMG* target = TargetImage();
    if (!target || !MemImg_IsValid(target)) return -1;
    MemImg_Blit(target, &r->view, x, y, transparent, nullptr);
    return 0;
}

} // namespace DuZiz
