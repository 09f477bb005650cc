/*
 * Keeps the one record of how drawing is done (target, draw area, blending, colours, filters,
 * depth and alpha tests) and passes each change on to the GPU device or the software renderer, as
 * IsGpuPath() says at that moment. Many setters leave early when the value is already stored, so
 * the record and the renderer must change together. Choosing a target sets the draw area to the
 * whole of it, and setting the draw area rebuilds the viewport matrices and makes the next 2D draw
 * send its projection again. The software screens live in the system state, and the drawing code
 * gets its target and blend image from here at each use. A reset, a save and a restore cover the
 * state as a group.
 */
#include "graphics/draw/draw_state.h"
#include "core/log.h"
#include "graphics/draw/inactive_wait.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/vertex_batch.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/shadow_map.h"
#include "graphics/three_d/transform3d.h"
#include <cstdarg>
#include <cstring>

namespace DuZiz {

DrawState g_DrawState;
// Raised to 1 when a value such as the blend mode, a filter or a depth flag really changes. A new
// blend parameter under the same mode does not raise it.
int g_DrawStateChanged = 0;

namespace {

static_assert(sizeof(MEMIMG) == sizeof(uint32_t) * 5, "the screen slots of the system state hold MEMIMG records");

// The system state holds the screens as raw words, read here as an array of MEMIMG records indexed
// by the kSoftScreen constants. The assertion above ties the record size to that layout, so a new
// field in MEMIMG stops the build instead of shifting the slots.
MEMIMG* ScreenSlots() {
    return reinterpret_cast<MEMIMG*>(g_GraphicsSystemState.softwareScreens.words);
}

int ClampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Only a depth of 16 gives type 0; every other depth gives type 1.
int ScreenColorType() { return g_GraphicsSystemState.screen.colorBitDepth == 16 ? 0 : 1; }

void ScreenSize(int* width, int* height) { QueryGraphSize(kDrawTargetBackScreen, width, height); }

bool IsScreenTarget(int handle) {
    return handle == kDrawTargetBackScreen || handle == kDrawTargetFrontScreen ||
           handle == kDrawTargetScreenBuffer1 || handle == kDrawTargetScreenBuffer2;
}

// The setters that change values baked into appended vertices draw the
// pending batch first. No model draw is ever pending in this program.
void FlushForSetter() { FlushPendingVertices(0); }

// The integer and float copies of the draw area are written together here, so no caller should
// change one of them alone.
void StoreDrawArea(const IntRect& area) {
    g_DrawState.drawArea = area;
    g_DrawState.drawAreaF[0] = float(area.left);
    g_DrawState.drawAreaF[1] = float(area.top);
    g_DrawState.drawAreaF[2] = float(area.right);
    g_DrawState.drawAreaF[3] = float(area.bottom);
}

// The MEMIMG of the current draw target: the graph's view, else the main screen.
MEMIMG* TargetImage() {
    GraphRecord* record = GetGraphRecord(g_DrawState.drawTarget, 0);
    if (record != nullptr) return record->image != nullptr && !record->image->hardware ? &record->view : nullptr;
    return g_DrawState.drawTarget >= 0 ? nullptr : GetMainSoftwareScreen();   // a deleted graph: nothing
}

// Stores the packed value as it comes, top byte included, without the comparison and clamping of
// SetDrawColorScale, and tells the renderer every time.
void SetBrightRaw(int bright) {
    g_DrawState.bright = bright;
    if (IsGpuPath())
        UpdateDrawDiffuseColor();
    else
        MemImg_SetDrawBright(uint32_t(bright));
}

// One white rectangle in blend mode 3 at full parameter inverts what it covers.
void InvertRect(const int rect[4]) {
    // The bright colour is set to full white for the fill, since a tint would darken the white and
    // leave the inversion incomplete. It is put back afterwards.
    const int bright = g_DrawState.bright;
    const bool tinted = (bright & 0xFFFFFF) != 0xFFFFFF;
    const uint32_t white = PackScreenColor(255, 255, 255);
    if (tinted) SetBrightRaw(0xFFFFFF);
    // This leaves the blend state at kBlendSub and 255. Both callers therefore read their own
    // parameter before the call and set their blend mode after it.
    SetDrawBlend(kBlendSub, 255);
    DrawFilledRectOnDevice(rect[0], rect[1], rect[2], rect[3], white);
    if (tinted) SetBrightRaw(bright & 0xFFFFFF);
}

} // namespace

// Gives the slot itself, whether or not an image has been created in it, and null for an index
// outside the four screens. The slot belongs to the system state, so callers must not free it.
MEMIMG* GetSoftwareScreen(int index) {
    if (index < kSoftScreenMain || index > kSoftScreenWorkAlpha) return nullptr;
    return &ScreenSlots()[index];
}

MEMIMG* GetMainSoftwareScreen() { return GetSoftwareScreen(kSoftScreenMain); }

MEMIMG* GetSoftwareDrawTarget() {
    MEMIMG* target = static_cast<MEMIMG*>(g_GraphicsSystemState.softwareScreens.currentTarget);
    // A graph target deleted since it was chosen leaves nothing to draw
    // into: its view went with its record.
    if (target != nullptr && g_DrawState.drawTarget >= 0 && GetGraphRecord(g_DrawState.drawTarget, 1) == nullptr)
        return nullptr;
    // Those who take the target write its pixels and mark what they write,
    // some of them directly (the string and mask-screen draws).
    if (target != nullptr) MemImg_NewContentVersion(target);
    return target;
}

// Found through the handle rather than the stored target pointer: any negative handle means the
// main screen, and a graph on the GPU or one that is gone gives null. Like GetSoftwareDrawTarget
// it starts a new content version, because the caller is expected to write. TargetImage does the
// same lookup without that mark and serves reading.
MEMIMG* GetDrawTargetImage() {
    if (g_DrawState.drawTarget < 0) return GetMainSoftwareScreen();
    GraphRecord* record = GetGraphRecord(g_DrawState.drawTarget, 1);
    if (record == nullptr || record->image == nullptr || record->image->hardware) return nullptr;
    MemImg_NewContentVersion(&record->view);
    return &record->view;
}

// Looked up at each use, so a blend graph deleted since it was set is
// never read.
const MEMIMG* GetSoftwareBlendImage() {
    if (g_DrawState.blendGraph <= 0) return nullptr;
    GraphRecord* record = GetGraphRecord(g_DrawState.blendGraph, 0);
    if (record == nullptr || record->image == nullptr || record->image->hardware) return nullptr;
    return &record->view;
}

// Can be called again, as it releases the old screens first. When one creation fails it returns -1
// and the screens already made stay in their slots until the next ReleaseSoftwareScreens.
int CreateSoftwareScreens() {
    ReleaseSoftwareScreens();
    int width = 0, height = 0;
    ScreenSize(&width, &height);
    const int type = ScreenColorType();
    MEMIMG* main = GetSoftwareScreen(kSoftScreenMain);
    if (MemImg_CreatePlain(main, width, height, type) < 0) {
        AddLogLine(L"仮画面用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    const ScreenSettings& screen = g_GraphicsSystemState.screen;
    // Software drawing may go straight into the window's own bitmap; the
    // screen's pitch is the bitmap's (both round rows up to 16 bytes).
    if (screen.softwareDrawingOverride && !g_GraphicsSystemState.gpuInterfaceInUse && screen.windowPixelBuffer)
        main->pixels = static_cast<uint8_t*>(screen.windowPixelBuffer);
    if (MemImg_CreatePlain(GetSoftwareScreen(kSoftScreenAux), width, height, type) < 0) {
        AddLogLine(L"補助用の MEMIMG の作成に失敗しました\n");
        return -1;
    }
    MEMIMG* work = GetSoftwareScreen(kSoftScreenWork);
    MEMIMG* workAlpha = GetSoftwareScreen(kSoftScreenWorkAlpha);
    // Both work slots are emptied before either is created, so a failure on the first leaves no
    // stale record in the second.
    std::memset(work, 0, sizeof(*work));
    std::memset(workAlpha, 0, sizeof(*workAlpha));
    if (MemImg_Create(work, width, height, 0, 0, type, 0, 0) < 0) return -1;
    if (MemImg_Create(workAlpha, width, height, 0, 0, type, 0, 1) < 0) return -1;
    // The background colour is stored as the caller gave it, so it is clamped where it is used: a
    // component of 300 is packed as 255.
    const int* bg = screen.backgroundColor;
    MemImg_FillRect(main, nullptr,
                    PackColorForFormat(main->store->format, ClampByte(bg[0]), ClampByte(bg[1]), ClampByte(bg[2]),
                                       ClampByte(bg[3])));
    // Reached only when all four screens exist, so a failed creation never selects the new main
    // screen as target.
    g_GraphicsSystemState.softwareScreens.currentTarget = main;
    return 0;
}

int ReleaseSoftwareScreens() {
    for (int i = kSoftScreenMain; i <= kSoftScreenWorkAlpha; ++i) {
        MEMIMG* image = GetSoftwareScreen(i);
        if (MemImg_IsValid(image)) MemImg_Release(image);
    }
    // Only a target that was the main screen is forgotten. A graph chosen as target has its own
    // image and stays selected.
    if (GetSoftwareDrawTarget() == GetMainSoftwareScreen()) g_GraphicsSystemState.softwareScreens.currentTarget = nullptr;
    return 0;
}

// Clears the whole record and then builds the defaults through the normal setters, so that the
// renderer receives them too. The model matrix layout is carried across the clearing.
int ResetDrawState() {
    int requested[4];
    std::memcpy(requested, g_DrawState.requestedClip, sizeof requested);
    const int layout = g_DrawState.modelMatrixLayout;
    // The zeroes matter to the setters below, which compare with the stored value. The bright
    // colour is now 0, so SetDrawColorScale(255, 255, 255) sees a change and sends it on, while
    // SetShaderColor(0, 0, 0) finds its value already there and returns.
    std::memset(&g_DrawState, 0, sizeof g_DrawState);
    Clear3DDrawState();
    std::memcpy(g_DrawState.requestedClip, requested, sizeof requested);
    g_DrawState.modelMatrixLayout = layout;
    for (int i = 0; i < 16; ++i)
        g_DrawState.textureAddressU[i] = g_DrawState.textureAddressV[i] = g_DrawState.textureAddressW[i] = 3;
    g_DrawState.blendGraph = -1;
    g_DrawState.depthBuffer = -2;
    g_DrawStateChanged = 1;
    g_DrawState.vertexDepth2D = 0.2f;
    g_DrawState.depth2DCompare = g_DrawState.depth3DCompare = 4;
    g_DrawState.fillMode = 3;
    g_DrawState.textureFilterMode = 0;
    g_DrawState.maxAnisotropy = 1;
    g_DrawState.blendMode = kBlendNone;
    g_DrawState.alphaTestMode = -1;
    // The software renderer keeps its own copies: a restart must not leave
    // it drawing with the blend state or blend image of the last run.
    MemImg_SetBlendMode(kBlendNone, 0);
    SetDrawColorScale(255, 255, 255);
    SetShaderColor(0, 0, 0);
    SetFogMode(3);
    SetFogColor(-1);
    SetFogStartEnd(0.0f, 1500.0f);
    ResetGraphColorBitDepth();
    // Masking is wanted as soon as a mask screen exists, but none is active yet.
    g_MaskScreen.useRequest = 1;
    g_MaskScreen.active = 0;
    // Written directly, so that the SetDrawTarget call below finds the back screen as the previous
    // target. With the front screen left there it would present a frame in the middle of the
    // reset.
    g_DrawState.drawTarget = kDrawTargetBackScreen;
    SetDrawTarget(kDrawTargetFrontScreen);
    int width = 0, height = 0;
    ScreenSize(&width, &height);
    // SetDrawTarget sets the full area itself but returns early while graphics are not
    // initialised; this call sets the area in that case too.
    SetClipRect(0, 0, width, height);
    Reset3DDrawState();
    return 0;
}

// The software renderer is told on both paths, unlike with the bright colour, so its blend copy
// stays in step while the GPU draws. The wait for an inactive window happens only on a real
// change.
int SetDrawBlend(int mode, int param) {
    if (mode == g_DrawState.blendMode && param == g_DrawState.blendParam) return 0;
    WaitIfWindowInactive();
    param = ClampByte(param);
    if (mode != g_DrawState.blendMode) g_DrawStateChanged = 1;
    g_DrawState.blendMode = mode;
    g_DrawState.blendParam = param;
    if (IsGpuPath()) UpdateDrawDiffuseColor();
    MemImg_SetBlendMode(mode, param);
    return 0;
}

int GetDrawBlend(int* mode, int* param) {
    if (mode) *mode = g_DrawState.blendMode;
    if (param) *param = g_DrawState.blendParam;
    return 0;
}

// Packs red into bits 16 to 23, green into 8 to 15 and blue into 0 to 7, and keeps the top byte:
// (255, 128, 0) becomes 0xFF8000 in the low 24 bits. A component out of range never equals a
// stored byte, so it passes the early return and is clamped.
int SetDrawColorScale(int red, int green, int blue) {
    const int b = g_DrawState.bright;
    if (red == ((b >> 16) & 255) && green == ((b >> 8) & 255) && blue == (b & 255)) return 0;
    const int packed = (ClampByte(red) << 16) | (ClampByte(green) << 8) | ClampByte(blue);
    g_DrawState.bright = int((uint32_t(b) & 0xFF000000u) | uint32_t(packed));
    if (IsGpuPath())
        UpdateDrawDiffuseColor();
    else
        MemImg_SetDrawBright(uint32_t(g_DrawState.bright));
    return 0;
}

// On the software path the mode is only recorded. The same holds for SetAnisotropyLimit.
int SetTextureFilterMode(int mode) {
    if (mode == g_DrawState.textureFilterMode) return 0;
    g_DrawState.textureFilterMode = mode;
    g_DrawStateChanged = 1;
    if (IsGpuPath()) SetDeviceTextureFilter(mode);
    return 0;
}

int SetAnisotropyLimit(int limit) {
    if (limit == g_DrawState.maxAnisotropy) return 0;
    g_DrawState.maxAnisotropy = limit;
    g_DrawStateChanged = 1;
    if (IsGpuPath()) SetDeviceMaxAnisotropy(limit);
    return 0;
}

int SetAlphaTestState(int mode, int reference) {
    if (mode == g_DrawState.alphaTestMode && reference == g_DrawState.alphaTestRef) return 0;
    WaitIfWindowInactive();
    g_DrawState.alphaTestMode = mode;
    g_DrawState.alphaTestRef = ClampByte(reference);
    g_DrawStateChanged = 1;
    if (IsGpuPath()) UpdateDrawDiffuseColor();
    return 0;
}

int SetBlendImageGraph(int graph, int borderParam, int borderRange) {
    return SetBlendImageGraphTyped(graph, 1, borderParam, borderRange);
}

// The type decides how many arguments are read: one for type 0, two for type 1 and none otherwise.
// They are read as int, so a caller must pass exactly that many ints. Types above 2 are refused
// before anything is read.
int SetBlendImageGraphTyped(int graph, int type, ...) {
    if (type > 2) return -1;
    int args[2] = {0, 0};
    const int count = type == 0 ? 1 : type == 1 ? 2 : 0;
    va_list list;
    va_start(list, type);
    for (int i = 0; i < count; ++i) args[i] = va_arg(list, int);
    va_end(list);
    return SetBlendImageGraphCore(graph, type, args);
}

// A handle of 0 or less switches the blend graph off and is stored as -1. An unknown positive
// handle returns -1 and leaves the earlier blend graph in force. The arguments may be null and
// then count as zeroes.
int SetBlendImageGraphCore(int graph, int type, const int* args) {
    GraphRecord* record = nullptr;
    if (graph > 0) {
        record = GetGraphRecord(graph, 0);
        if (record == nullptr) return -1;
    } else {
        graph = -1;
    }
    g_DrawState.blendGraph = graph;
    WaitIfWindowInactive();
    int params[2] = {0, 0};
    if (record != nullptr) {
        if (type == 0) {
            params[0] = ClampByte(args ? args[0] : 0);
        } else if (type == 1) {
            // Only type 1 replaces the stored border values. Both are held to 0 to 255, and the
            // software renderer is given its copy here when it does the drawing.
            params[0] = ClampByte(args ? args[0] : 0);
            params[1] = ClampByte(args ? args[1] : 0);
            g_DrawState.blendBorderParam = params[0];
            g_DrawState.blendBorderRange = params[1];
            if (!IsGpuPath()) MemImg_SetBlendGraphBorder(params[0], params[1]);
        }
    }
    // Without a device the software renderer reads the blend graph's
    // MEMIMG through GetSoftwareBlendImage.
    if (IsGpuPath()) SetDeviceBlendGraph(record, type, params);
    return 0;
}

int SetShaderColor(int red, int green, int blue) {
    if (red == g_DrawState.shaderColor[0] && green == g_DrawState.shaderColor[1] &&
        blue == g_DrawState.shaderColor[2])
        return 0;
    // The pending vertices must go out before the new colour is stored, or they would be drawn
    // with a colour set after them.
    FlushForSetter();
    const int c[3] = {red, green, blue};
    for (int i = 0; i < 3; ++i) {
        g_DrawState.shaderColor[i] = c[i];
        g_DrawState.shaderColorF[i] = float(c[i]) / 255.0f;
    }
    if (IsGpuPath()) ApplyShaderColorOnDevice(red, green, blue);
    return 0;
}

int GetShaderColor(int* red, int* green, int* blue) {
    if (red) *red = g_DrawState.shaderColor[0];
    if (green) *green = g_DrawState.shaderColor[1];
    if (blue) *blue = g_DrawState.shaderColor[2];
    return 0;
}

// Kept unclamped, with alpha. The device is given only the three colours, while the software clear
// also packs the alpha.
int SetBackgroundColor(int red, int green, int blue, int alpha) {
    ScreenSettings& s = g_GraphicsSystemState.screen;
    s.backgroundColor[0] = red;
    s.backgroundColor[1] = green;
    s.backgroundColor[2] = blue;
    s.backgroundColor[3] = alpha;
    s.backgroundColorSet = 1;
    if (IsGpuPath()) SetDeviceBackgroundColor(red, green, blue);
    return 0;
}

int SetDepthTestFor3D(int flag) {
    if (flag == g_DrawState.depth3DEnable) return 0;
    FlushForSetter();
    g_DrawState.depth3DEnable = flag;
    g_DrawStateChanged = 1;
    return 0;
}

// Takes the corners in either order, cuts them to the target's size and hands the result to the
// renderer. The uncut request is stored first, so it is replaced even when the call then fails.
// When no size can be found for the target it returns -1 and the old draw area stays.
int SetClipRect(int x1, int y1, int x2, int y2) {
    FlushForSetter();
    // A pending masked draw ends over the area it was drawn in.
    FinishDeferredMaskedDraw();
    g_DrawState.requestedClip[0] = x1;
    g_DrawState.requestedClip[1] = y1;
    g_DrawState.requestedClip[2] = x2;
    g_DrawState.requestedClip[3] = y2;
    int width = 0, height = 0;
    const int target = g_DrawState.drawTarget;
    if (target == kDrawTargetBackScreen || target == kDrawTargetFrontScreen) {
        ScreenSize(&width, &height);
    } else if (GraphRecord* record = GetGraphRecord(target, 0)) {
        // For a graph the limit is the size of the mip level being drawn to, not that of the whole
        // graph.
        GetMipLevelSize(record->width, record->height, g_DrawState.targetMipLevel[0], &width, &height);
    } else if (QueryShadowMapSize(target, &width, &height) < 0) {
        return -1;
    }
    auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
    IntRect area;
    // On a target 640 wide, x1 = 700 and x2 = -20 are sorted to -20 and 700 and then cut to 0 and
    // 640. A rectangle wholly to the right of the target gives 640 for both sides and so an empty
    // area.
    area.left = clamp(x1 < x2 ? x1 : x2, width);
    area.right = clamp(x1 < x2 ? x2 : x1, width);
    area.top = clamp(y1 < y2 ? y1 : y2, height);
    area.bottom = clamp(y1 < y2 ? y2 : y1, height);
    StoreDrawArea(area);
    MemImg_SetDrawArea(&area);
    // An empty area returns before the matrices, since a viewport of zero width or height has no
    // inverse. The old matrices stay, and draws must look at drawAreaEmpty first.
    if (area.right == area.left || area.bottom == area.top) {
        g_DrawState.drawAreaEmpty = 1;
        return 0;
    }
    g_DrawState.drawAreaEmpty = 0;
    const double w = area.right - area.left, h = area.bottom - area.top;
    // The viewport is given by its centre and size: an area from 100 to 300 across has its centre
    // at 200 and a width of 200.
    SetViewportMatrixD(&g_DrawState.viewport, area.left + w * 0.5, area.top + h * 0.5, w, h);
    InvertMatrix4D(&g_DrawState.viewportInverse, &g_DrawState.viewport);
    NarrowMatrixToFloat(&g_DrawState.viewportF, &g_DrawState.viewport);
    NarrowMatrixToFloat(&g_DrawState.viewportInverseF, &g_DrawState.viewportInverse);
    // The projection depends on the area, so both the 2D and the 3D set-up count as not done, and
    // the next 2D draw goes through Begin2DDrawing again.
    g_DrawState.begun2D = 0;
    g_Transform3D.begun3D = 0;
    g_Transform3D.projectionSent = 0;
    if (IsGpuPath()) SetDeviceDrawArea();
    return 0;
}

int GetClipRect(int rect[4]) {
    rect[0] = g_DrawState.drawArea.left;
    rect[1] = g_DrawState.drawArea.top;
    rect[2] = g_DrawState.drawArea.right;
    rect[3] = g_DrawState.drawArea.bottom;
    return 0;
}

int SetDrawTarget(int handle) {
    if (!g_GraphicsSystemState.initialised) return -1;
    WaitIfWindowInactive();
    return SetDrawTargetNoWait(handle);
}

// Every refusal comes before the first change, so a call that returns -1 leaves the old target
// fully in use. After that the order matters: the old target is finished, the handle and size are
// stored, the renderer is switched, and only then are area and camera set for the new size.
int SetDrawTargetNoWait(int handle) {
    if (!g_GraphicsSystemState.initialised) return -1;
    // A shadow map is taken only when a pass into it has been asked for.
    ShadowMapUseState& shadow = g_Transform3D.shadow;
    ShadowMapRecord* shadowMap = shadow.targetRequested ? GetShadowMapRecord(handle) : nullptr;
    // While a shadow pass is requested, only a shadow map handle is accepted, and the request
    // stays open after a refusal.
    if (shadow.targetRequested && shadowMap == nullptr) return -1;
    GraphRecord* record = shadowMap != nullptr ? nullptr : GetGraphRecord(handle, 0);
    if (record != nullptr) {
        // A graph can be a target only if its image was requested as one.
        if (record->image == nullptr || !record->image->request.drawTarget) return -1;
    } else if (shadowMap == nullptr && !IsScreenTarget(handle)) {
        return -1;
    }
    const bool gpu = IsGpuPath();
    // Software drawing cannot go into an image with an alpha channel; this
    // is refused here, before anything of the old target is given up.
    if (!gpu && record != nullptr && !record->image->hardware && record->view.store != nullptr &&
        record->view.store->alphaFlag)
        return -1;

    const int previous = g_DrawState.drawTarget;
    // Done while the record still names the front screen as the target; the handle is replaced
    // further down.
    if (previous == kDrawTargetFrontScreen) PresentFrameRefreshBackBuffer();
    if (g_Transform3D.shadow.passActive) EndShadowMapDraw();
    GraphRecord* previousRecord = GetGraphRecord(previous, 0);

    g_DrawState.drawTarget = handle;
    g_DrawState.targetSurface[0] = 0;
    g_DrawState.targetMipLevel[0] = 0;
    int width = 0, height = 0;
    if (record != nullptr) {
        width = record->width;
        height = record->height;
    } else if (shadowMap != nullptr) {
        width = shadowMap->width;
        height = shadowMap->height;
    } else {
        ScreenSize(&width, &height);
    }
    // The mask screen is off while the target changes, and grows to the
    // new target's size so that masked drawing reaches all of it.
    const int maskRequest = g_MaskScreen.useRequest;
    EnableMaskScreen(0);
    if (shadowMap == nullptr && g_MaskScreen.created) SetupMaskScreenBuffers(1, width, height);
    g_DrawState.targetWidth = width;
    g_DrawState.targetHeight = height;
    // Reads the draw target from the record, so it has to follow the new handle.
    UpdateRenderTargetFlags();

    if (gpu) {
        SetDeviceDrawTarget(record, previousRecord, shadowMap);
    } else {
        // A graph whose image lives on the GPU leaves no software target, and software draws then
        // find null and do nothing.
        MEMIMG* target = record != nullptr ? (record->image->hardware ? nullptr : &record->view) : GetMainSoftwareScreen();
        g_GraphicsSystemState.softwareScreens.currentTarget = target;
    }
    // Uses the new handle and the mip level cleared above. A caller that wants a smaller area must
    // set it after choosing the target.
    SetClipRect(0, 0, width, height);
    if (!g_Transform3D.keepArea) ResetCameraForTarget(width, height);
    EnableMaskScreen(maskRequest);
    if (shadowMap != nullptr) {
        // A request is good for one pass. The active flag makes the next change of target end this
        // pass before it switches.
        shadow.targetRequested = 0;
        shadow.passActive = 1;
        shadow.passHandle = handle;
        shadowMap->drawingActive = 1;
    }
    StartFrontScreenRefreshTimer(handle);
    return 0;
}

int GetDrawTarget() { return g_DrawState.drawTarget; }

// Gives the target graph's imageX and imageY, halved once per mip level: 64 at level 2 becomes 16.
// For a screen, or a graph without a record or image, both are 0.
void GetDrawTargetPlace(int* x, int* y) {
    *x = *y = 0;
    const GraphRecord* record = g_DrawState.drawTarget >= 0 ? GetGraphRecord(g_DrawState.drawTarget, 0) : nullptr;
    if (record == nullptr || record->image == nullptr) return;
    const int mip = g_DrawState.targetMipLevel[0];
    *x = mip > 0 ? record->imageX >> mip : record->imageX;
    *y = mip > 0 ? record->imageY >> mip : record->imageY;
}
int GetDrawTargetEntry() { return GetDrawTarget(); }

// A pending masked draw is finished first, since it would otherwise reach the target after the
// clearing. On the software path it also returns 0 when there is no image to clear.
int ClearDrawTarget() {
    FinishDeferredMaskedDraw();
    if (IsGpuPath()) return ClearDeviceDrawTarget();
    MEMIMG* image = TargetImage();
    if (image == nullptr || !MemImg_IsValid(image)) return 0;
    const int* bg = g_GraphicsSystemState.screen.backgroundColor;
    MemImg_FillRect(image, nullptr,
                    PackColorForFormat(image->store->format, ClampByte(bg[0]), ClampByte(bg[1]), ClampByte(bg[2]),
                                       ClampByte(bg[3])));
    return 0;
}

int ClearDrawTargetEntry() { return ClearDrawTarget(); }

// The recorded depth buffer goes back to its reset value of -2 only after the device has
// succeeded, and the binding for the current target follows from that.
int ResetDrawZBuffer() {
    if (!g_GraphicsSystemState.initialised) return -1;
    WaitIfWindowInactive();
    if (ResetDeviceDepthBuffer(nullptr) < 0) return -1;
    g_DrawState.depthBuffer = -2;
    BindDepthBufferForDrawTarget();
    return 0;
}

// Reads the pixel at column x of row 16 and returns it in the target's own packed format, without
// converting it to a common colour order. Row 16 is the seventeenth, so a target of 16 rows or
// fewer gives -1.
int GetDrawTargetPixel(int x) {
    if (x < 0 || x >= g_DrawState.targetWidth || g_DrawState.targetHeight <= 16) return -1;
    if (IsGpuPath()) return GetDeviceDrawTargetPixel(x, 16);
    const int depth = g_GraphicsSystemState.screen.colorBitDepth;
    if (depth != 16 && depth != 32) return -1;
    const MEMIMG* image = TargetImage();
    if (image == nullptr || !MemImg_IsValid(image) || x >= image->width || image->height <= 16) return -1;
    // With a pitch of 2560 bytes, row 16 starts at byte 40960. The pixel is then copied out with
    // memcpy, which needs no alignment.
    const uint8_t* p = image->pixels + 16 * image->store->pitch;
    switch (image->store->format->bytesPerPixel) {
    case 2: {
        uint16_t v;
        std::memcpy(&v, p + x * 2, 2);
        return v;
    }
    case 4: {
        uint32_t v;
        std::memcpy(&v, p + x * 4, 4);
        return int(v);
    }
    default:
        return -1;
    }
}

// The graph must have exactly the given size, as nothing is scaled. A target graph that has been
// deleted is refused as well.
int CopyDrawScreenToGraph(int width, int height, int graph) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (record == nullptr || record->width != width || record->height != height) return -1;
    if (g_DrawState.drawTarget >= 0 && GetGraphRecord(g_DrawState.drawTarget, 0) == nullptr) return -1;
    return CopyDrawTargetRectToGraph(g_DrawState.drawTarget, g_DrawState.targetSurface[0],
                                     g_DrawState.targetMipLevel[0], 0, 0, width, height, 0, 0, graph);
}

// The flag is 1 only when no further render target is set (a handle above 0) and the draw target
// is a graph requested on the GPU with alpha. The device is told on every call, even when the flag
// stays the same.
int UpdateRenderTargetFlags() {
    int flag = 0;
    bool others = false;
    for (int i = 0; i < 7; ++i) others = others || g_DrawState.renderTargets[i] > 0;
    if (!others) {
        GraphRecord* record = GetGraphRecord(g_DrawState.drawTarget, 0);
        if (record != nullptr && record->image != nullptr && record->image->request.hardware &&
            record->image->request.alpha)
            flag = 1;
    }
    if (flag != g_DrawState.alphaRenderTarget) {
        g_DrawState.alphaRenderTarget = flag;
        g_DrawStateChanged = 1;
    }
    UpdateDeviceRenderTargetFlags();
    return 0;
}

// 2D and 3D set-up exclude each other: starting one marks the other as not begun. Pending vertices
// go out first, because they belong to the projection that is about to be replaced.
int Begin2DDrawing() {
    if (!IsGpuPath() || g_DrawState.begun2D) return 0;
    FlushForSetter();
    g_DrawState.begun2D = 1;
    g_Transform3D.begun3D = 0;
    g_Transform3D.projectionSent = 0;
    SetDeviceProjectionMatrix();
    return 0;
}

// Subtracts by adding between two inversions. At parameter 255 a target value of 200 and a source
// of 50 go 200 to 55, plus 50 to 105, inverted to 150. With a target of 30 the sum 225 + 50 is
// held at 255, which inverts to 0, so the result stops at black. The parameter is read first
// because InvertRect overwrites it.
int BeginBlendMode3Pass(const int rect[4]) {
    const int param = g_DrawState.blendParam;
    InvertRect(rect);
    SetDrawBlend(kBlendAddSecond, param);
    return 0;
}

// Needs the same rectangle as BeginBlendMode3Pass, or part of the target stays inverted. The
// parameter is still the one that call set for the adding draw, so restoring it with kBlendSub
// gives back the caller's blend state.
int EndBlendMode3Pass(const int rect[4]) {
    const int param = g_DrawState.blendParam;
    InvertRect(rect);
    SetDrawBlend(kBlendSub, param);
    return 0;
}

// Copies the state without changing it. The draw area saved is the one already cut to the target,
// not the requested one. The bright colour, blend graph, shader colour and alpha test are not in
// the record, so a caller that changes them must put them back itself.
int SaveDrawState(SavedDrawState* out) {
    std::memset(out, 0, sizeof(*out));
    out->hardwareAccelerated = IsGpuPath() ? 1 : 0;
    std::memcpy(out->backgroundColor, g_GraphicsSystemState.screen.backgroundColor, sizeof out->backgroundColor);
    out->blendMode = g_DrawState.blendMode;
    out->blendParam = g_DrawState.blendParam;
    out->textureFilterMode = g_DrawState.textureFilterMode;
    // Stored the other way round from the system state's flag; RestoreDrawState turns it back.
    out->waitForVBlank = g_GraphicsSystemState.screen.vblankWaitOff ? 0 : 1;
    out->drawTarget = g_DrawState.drawTarget;
    const Transform3DState& t = g_Transform3D;
    out->view = t.view;
    out->projection = t.projection;
    out->adjust = t.adjust;
    out->world = t.world;
    out->projectionKind = t.projectionKind;
    out->fieldOfView = t.fieldOfView;
    out->orthoSize = t.orthoSize;
    out->nearZ = t.nearZ;
    out->farZ = t.farZ;
    out->aspect = t.aspect;
    out->userProjection = t.projectionSource;
    GetClipRect(out->drawArea);
    std::memcpy(out->textureAddressU, g_DrawState.textureAddressU, sizeof out->textureAddressU);
    std::memcpy(out->textureAddressV, g_DrawState.textureAddressV, sizeof out->textureAddressV);
    std::memcpy(out->textureAddressW, g_DrawState.textureAddressW, sizeof out->textureAddressW);
    out->maxAnisotropy = g_DrawState.maxAnisotropy;
    out->cullMode = g_DrawState.cullMode;
    return 0;
}

// Goes through the setters for almost everything, so the renderer follows the record.
int RestoreDrawState(const SavedDrawState* in) {
    SetBackgroundColor(in->backgroundColor[0], in->backgroundColor[1], in->backgroundColor[2],
                       in->backgroundColor[3]);
    SetDrawBlend(in->blendMode, in->blendParam);
    SetTextureFilterMode(in->textureFilterMode);
    g_GraphicsSystemState.screen.vblankWaitOff = in->waitForVBlank ? 0 : 1;
    // The target first: selecting it resets the draw area.
    SetDrawTarget(in->drawTarget);
    SetClipRect(in->drawArea[0], in->drawArea[1], in->drawArea[2], in->drawArea[3]);
    // The matrices come after the target as well, because choosing a target can reset the camera.
    SetWorldMatrix(&in->world);
    SetViewMatrix(&in->view);
    // Kind 1 is the orthographic projection and kind 2 the caller's own matrix; any other value is
    // taken as perspective.
    if (in->projectionKind == 1)
        SetOrthoProjection(in->orthoSize);
    else if (in->projectionKind == 2)
        SetProjectionMatrixFromRecord(&in->userProjection);
    else
        SetPerspectiveFov(in->fieldOfView);
    SetProjectionNearFar(in->nearZ, in->farZ);
    SetProjectionAspect(in->aspect);
    SetProjectionAdjustMatrix(&in->adjust);
    for (int stage = 0; stage < 16; ++stage)
        SetTextureAddressMode(in->textureAddressU[stage], in->textureAddressV[stage], stage);
    SetCullMode(in->cullMode);
    SetAnisotropyLimit(in->maxAnisotropy);
    return 0;
}

} // namespace DuZiz
