/*
 * Runs the life of the Direct3D 9 device, from creation through loss and rebuilding to its end,
 * and presents frames on it; one function table hands these operations to the dispatch layer.
 * g_operationDepth counts the operations in progress. A release, restore or lost-device check that
 * arrives meanwhile returns 0 and leaves a flag, and the scope that ends last runs a single
 * lost-device check for them. A restore keeps the draw area and the camera aside, releases and
 * restarts the device, then brings back objects before the states that refer to them.
 */
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_present.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_target.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "font_input/input/input.h"
#include "core/library.h"
#include "core/library_thread.h"
#include "core/win_api.h"
#include "core/window.h"
#include "model/model_module.h"
#include <cstring>

namespace DuZiz {

// The probe tunes spanStart alone; it puts spanEnd back to -0.5 and leaves it there.
D3D9PixelCentre g_D3D9PixelCentre = {-0.5f, -0.5f};

namespace {
// Number of holding scopes now open; 0 means that device requests may run at once.
int g_operationDepth = 0;
// A flag, not a count: several requests put off during one operation end in one check.
int g_deferredLostCheck = 0;

// Asking has a side effect: inside an operation the request is noted, so a caller that gets true
// must return without touching the device.
bool Deferred() {
    if (g_operationDepth == 0) return false;
    g_deferredLostCheck = 1;
    return true;
}
} // namespace

// hold_ remembers the choice, so that the destructor takes back just what was counted here.
D3D9DeviceOperationScope::D3D9DeviceOperationScope(bool hold) : hold_(hold) {
    if (hold_) ++g_operationDepth;
}
D3D9DeviceOperationScope::~D3D9DeviceOperationScope() {
    if (!hold_) return;
    // The depth drops first, or the check would find itself inside an operation and be put off
    // again. The flag is cleared before the call because a restore started by the check opens and
    // closes a scope of its own, which would otherwise start a further check.
    if (--g_operationDepth == 0 && g_deferredLostCheck) {
        g_deferredLostCheck = 0;
        Graphics_D3D9_CheckDeviceLost();
    }
}
int D3D9DeviceOperationDepth() { return g_operationDepth; }

// The shader constants are set up once the device start has succeeded; -1 comes from that start
// alone.
int Graphics_D3D9_CreateDevice() {
    if (Graphics_D3D9_Initialize() == -1) return -1;
    Graphics_D3D9_ShaderConstant_Initialize(&g_D3D9ShaderConstants);
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 1);
    return 0;
}

// Both sides lose their top byte before the comparison: against background 0, a pixel of
// 0xFF000000 is unlit and 0xFF010000 is lit.
bool D3D9ProbePixelLit(int pixel, unsigned backgroundRgb) {
    return (static_cast<unsigned>(pixel) & 0xFFFFFF) != (backgroundRgb & 0xFFFFFF);
}

// Tries span starts in the order -0.5, -0.1, 0 and keeps the first that puts the ends right. The
// last is taken without a test, as nothing is left to try after it.
int Graphics_D3D9_RunPixelCentreProbe() {
    g_D3D9PixelCentre.spanStart = g_D3D9PixelCentre.spanEnd = -0.5f;
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    const int* bg = s.backgroundColor;
    // The background as 0xRRGGBB, black when none is set: 255, 128, 0 gives 0xFF8000. `clear` is
    // the same colour in the form the drawing calls take.
    const unsigned background = s.backgroundColorSet ? unsigned(bg[0]) << 16 | unsigned(bg[1]) << 8 | unsigned(bg[2]) : 0;
    const uint32_t clear = s.backgroundColorSet ? PackScreenColor(bg[0], bg[1], bg[2]) : PackScreenColor(0, 0, 0);
    // 1 when the circle's ends are misplaced.
    auto probe = [&]() -> int {
        DrawPixelCentreTestPattern(PackScreenColor(255, 255, 255));
        const int left = GetDrawTargetPixel(5), right = GetDrawTargetPixel(26);
        // The pixels are read before this box paints the pattern over. Without the box the next
        // round would still see the previous circle.
        DrawBoxFront(5, 5, 28, 28, clear, 1);
        return D3D9ProbePixelLit(left, background) || !D3D9ProbePixelLit(right, background) ? 1 : 0;
    };
    if (probe() != 1) return 0;
    g_D3D9PixelCentre.spanStart = -0.1f;
    if (probe() == 1) g_D3D9PixelCentre.spanStart = 0.0f;
    return 0;
}

// The probe draws to the screen, so the basic states are put on the device before it runs.
int Graphics_D3D9_PostInitialize() {
    Graphics_D3D9_DeviceState_ReapplyBasic();
    Graphics_D3D9_ResetPixelCentreProbe();
    Graphics_D3D9_RunPixelCentreProbe();
    g_D3D9Objects.pixelCentreProbeDone = 1;
    return 0;
}

int Graphics_D3D9_ReinitializeStates() { return Graphics_D3D9_DeviceState_Initialize(); }

int Graphics_D3D9_TerminateDevice() {
    Graphics_D3D9_Terminate();
    Graphics_D3D9_ForgetBoundRenderTargets();
    Graphics_D3D9_ShaderCode_Terminate();
    Graphics_D3D9_ShaderCode_ReleaseExtraA();
    Graphics_D3D9_ShaderCode_ReleaseExtraB();
    // No shaders without the device: a later start on another path must
    // not find the flag still set.
    g_GraphicsSystemState.programmableShaders = 0;
    return 0;
}

int Graphics_D3D9_IsDeviceCreated() { return IsD3D9DeviceCreated(); }

namespace {
// Releases without asking Deferred(), which is left to the callers. A restore must come here
// directly: inside its own scope Graphics_D3D9_ReleaseDevice would only note the request. Objects
// go before the device they were made on.
void ReleaseNow() {
    ReleaseMaskScreenBuffersForReset();
    Graphics_D3D9_ReleaseAllObjects();
    Graphics_D3D9_Terminate();
    Graphics_D3D9_ForgetBoundRenderTargets();
}
} // namespace

// 0 also means put off. A release asked for during an operation is not repeated later; the
// lost-device check at the end decides what happens.
int Graphics_D3D9_ReleaseDevice() {
    if (Deferred()) return 0;
    ReleaseNow();
    return 0;
}

// With modeChange 0 (a lost device) the size, depth and rate arguments are ignored and the saved
// draw area and camera come back. A result of -1 means the device did not start: the old objects
// are gone by then and the afterRestore callback is not called.
int Graphics_D3D9_RestoreDevice(int modeChange, int width, int height, int colorBits, int refreshRate) {
    if (Deferred()) return 0;
    // Opened after the Deferred() test, which would otherwise count this very scope and put off
    // every restore.
    D3D9DeviceOperationScope scope;
    GraphicsSystemState& g = g_GraphicsSystemState;
    if (g.beforeRestore) g.beforeRestore(g.beforeRestoreData);
    // After a loss the draw area stays as the program set it; the
    // draw-target selection below resets it to the whole target.
    int clip[4];
    std::memcpy(clip, g_DrawState.requestedClip, sizeof clip);
    ReleaseNow();
    ScreenSettings& s = g.screen;
    if (modeChange) {
        SetScreenSize(width, height);
        s.colorBitDepth = colorBits;
        s.refreshRate = refreshRate;
        MemImg_SetDefaultColorType(colorBits == 32 ? 1 : 0);
    } else {
        TermInputDevices();
        InitInputDevices();
    }
    s.effectiveFullScreenMode = s.requestedFullScreenMode;
    if (Graphics_D3D9_Initialize() < 0) return -1;
    Graphics_D3D9_RestoreAllObjects();
    RestoreMaskScreen();
    // After a loss the camera stays as the program set it; the draw-target
    // selection below would reset it. The world matrix and the projection's
    // kind and values are kept with the matrices, so that the next change of
    // one projection value builds on the others as it would have before.
    const Transform3DState& t3 = g_Transform3D;
    // Copies, not references: t3 refers to the live state, which the draw-target selection below
    // changes.
    const Matrix4D world = t3.world, view = t3.view, projection = t3.projection, adjust = t3.adjust;
    const Matrix4D projectionSource = t3.projectionSource;
    const CameraState camera = t3.camera;
    const int projectionKind = t3.projectionKind;
    const double nearZ = t3.nearZ, farZ = t3.farZ, aspect = t3.aspect, fieldOfView = t3.fieldOfView,
                 orthoSize = t3.orthoSize;
    // The target and surface in use are read back and selected again, which binds them on the new
    // device.
    int surface = 0;
    GetDrawTargetSurface(&surface, nullptr);
    SetRenderTargetGraph(0, g_DrawState.drawTarget, surface, 0);
    Graphics_D3D9_DeviceState_RefreshAll();
    // Graph contents are restored before the afterRestore callback, so the program's own code
    // finds its graphs in place.
    DeleteInternalGraphs();
    RestoreAllGraphics();
    if (g.afterRestore) g.afterRestore(g.afterRestoreData);
    Graphics_D3D9_DeviceState_ReapplyBasic();
    ResendTransformsToDevice(0);
    MDL_RecreateAllModelBaseBuffers();
    if (!modeChange) {
        // After a mode change this block is skipped, and the draw area and camera set by the
        // target selection stand.
        SetClipRect(clip[0], clip[1], clip[2], clip[3]);
        SetWorldMatrix(&world);
        SetViewMatrix(&view);
        Transform3DState& t = g_Transform3D;
        t.camera = camera;
        t.projectionKind = projectionKind;
        t.nearZ = nearZ;
        t.farZ = farZ;
        t.aspect = aspect;
        t.fieldOfView = fieldOfView;
        t.orthoSize = orthoSize;
        t.projectionSource = projectionSource;
        SetProjectionMatrix(&projection);
        SetProjectionAdjustMatrix(&adjust);
    }
    // Target 0 was selected above. The two arrays are indexed differently: target 1 has its graph
    // in renderTargets[0] but its surface in targetSurface[1].
    const int targets = g_GraphicsSystemState.simultaneousRenderTargets;
    for (int i = 1; i < targets && i < 8; ++i)
        if (g_DrawState.renderTargets[i - 1])
            SetRenderTargetGraph(i, g_DrawState.renderTargets[i - 1], g_DrawState.targetSurface[i], 0);
    return 0;
}

// The device test comes before Deferred(), so nothing is noted when there is no device to check.
int Graphics_D3D9_CheckDeviceLost() {
    if (!IsD3D9DeviceCreated()) return 0;
    if (Deferred()) return 0;
    Graphics_D3D9_EndScene();
    if (TestD3D9CooperativeLevel() != 0) return RecreateGraphicsDevice();
    return 0;
}

int Graphics_D3D9_SetDialogBoxMode(int flag) {
    if (!IsD3D9DeviceCreated()) return 0;
    Graphics_D3D9_EndScene();
    SetD3D9DialogBoxMode(flag ? TRUE : FALSE);
    return 0;
}

int Graphics_D3D9_RefreshSubBackBuffer() {
    if (!IsWindowedMode() && g_GraphicsSystemState.screen.effectiveFullScreenMode != 0)
        Graphics_D3D9_CreateSubBackBuffer();
    return 0;
}

// -1 means no device, while a missing window counts as success with nothing shown. The scope keeps
// messages handled during the present from releasing the device halfway.
int Graphics_D3D9_PresentScreen() {
    if (!IsD3D9DeviceCreated()) return -1;
    // A window that is gone shows no frame.
    EnsureWindowsApi();
    HWND window = static_cast<HWND>(GetDrawTargetWindow());
    if (!window || !WinApi.IsWindow || !WinApi.IsWindow(window)) return 0;
    D3D9DeviceOperationScope scope;
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    // The step is left out in one case: full screen with effective mode 2 and mode320x240 off.
    if (IsWindowedMode() || s.effectiveFullScreenMode != 2 || s.mode320x240) Graphics_D3D9_CreateSubBackBuffer();
    return CopySubBackBufferToBackBuffer();
}

// Asks the adapter, so it also answers before a device exists; a created device without
// programmable shaders gives 0. The low word of each version is major and minor, 0x300 for 3.0.
// Both at 3.0 give 300, vertex 3.0 with pixel 2.0 gives 200, vertex 1.1 with pixel 2.0 gives 200,
// and both below 2.0 give 0.
int Graphics_D3D9_GetApiVersionCode() {
    if (IsD3D9DeviceCreated() && !g_GraphicsSystemState.programmableShaders) return 0;
    D3DCAPS9 caps = {};
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    if (FAILED(GetD3D9AdapterCaps(s.displayChosen ? s.chosenDisplay : 0, &caps))) return 0;
    const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
    if (vs < 0x200) return ps < 0x200 ? 0 : 200;
    return vs < 0x300 || ps < 0x300 ? 200 : 300;
}

int Graphics_D3D9_ReleaseIdleUploads() {
    Graphics_D3D9_UploadPool_FreeIdleTextures();
    Graphics_D3D9_UploadPool_FreeIdleSurfaces();
    return 0;
}

bool D3D9UploadWaitStep() {
    // The message step belongs to the main thread; a loading thread only
    // sleeps while the main thread gives entries back.
    const unsigned mainThread = g_WindowState.mainThreadId;
    // A main-thread id of 0 (not set yet) lets the calling thread run the message step.
    if ((mainThread == 0 || unsigned(QueryCurrentThreadId()) == mainThread) && RunMessageStep() < 0) return false;
    EnsureWindowsApi();
    if (WinApi.Sleep) WinApi.Sleep(1);
    return true;
}

// This scope covers the wait alone and has closed when the caller receives the index.
int Graphics_D3D9_AcquireUploadTextureWaiting(int cube, int width, int height, int mipLevels, D3DFORMAT format) {
    D3D9DeviceOperationScope scope;
    return D3D9AcquireUploadWaiting(
        [&] { return Graphics_D3D9_UploadPool_AcquireTexture(cube, width, height, mipLevels, format); });
}

namespace {
// The flush takes a pointer: null stands for 0, otherwise the address of this parameter, which is
// valid during the call only.
int SlotFlush(int async) { return Graphics_D3D9_FlushPendingVertices(async ? &async : nullptr); }
int SlotTextureFilter(int mode) { return Graphics_D3D9_StateCache_SetTextureFilterMode(mode); }
int SlotMaxAnisotropy(int maximum) { return Graphics_D3D9_StateCache_SetMaxAnisotropy(maximum, -1); }
int SlotCompressed(const GraphImage* image, int kind, int* expand, int alphaKind, int* expandAlpha) {
    return Graphics_D3D9_CheckCompressedImageConversion(image ? &image->request : nullptr, kind, expand, alphaKind,
                                                        expandAlpha);
}
int SlotReleaseUploads() { return Graphics_D3D9_UploadPool_FreeAll(); }

// Starts zeroed, so a slot that neither this function nor FillD3D9DrawSlots sets stays null.
GraphicsBackEnd MakeTable() {
    GraphicsBackEnd b = {};
    b.name = "Direct3D 9";
    b.InitializeHardware = Graphics_D3D9_CreateDevice;
    b.PostInitialize = Graphics_D3D9_PostInitialize;
    b.ReinitializeStates = Graphics_D3D9_ReinitializeStates;
    b.TerminateHardware = Graphics_D3D9_TerminateDevice;
    b.ReleaseDevice = Graphics_D3D9_ReleaseDevice;
    b.RestoreDevice = Graphics_D3D9_RestoreDevice;
    b.IsDeviceCreated = Graphics_D3D9_IsDeviceCreated;
    b.CheckDeviceLost = Graphics_D3D9_CheckDeviceLost;
    b.ReleaseIdleUploads = Graphics_D3D9_ReleaseIdleUploads;
    b.SetDialogBoxMode = Graphics_D3D9_SetDialogBoxMode;
    b.PresentBackEnd = Graphics_D3D9_PresentScreen;
    b.UpdateDrawDiffuseColor = Graphics_D3D9_UpdateDrawDiffuseColor;
    b.SetDeviceTextureFilter = SlotTextureFilter;
    b.SetDeviceMaxAnisotropy = SlotMaxAnisotropy;
    b.PrepareDeviceBackBufferRefresh = Graphics_D3D9_RefreshSubBackBuffer;
    b.CheckCompressedImageConversionOnDevice = SlotCompressed;
    b.GetDeviceShaderModelVersion = Graphics_D3D9_GetApiVersionCode;
    b.ReleaseDeviceUploadPools = SlotReleaseUploads;
    b.RestoreDeviceDrawStates = Graphics_D3D9_ReapplyDeviceStates;
    b.FlushPendingVertices = SlotFlush;
    FillD3D9DrawSlots(&b);
    return b;
}
} // namespace

int RegisterDirect3D9BackEnd() {
    // Static because the dispatch is given the table's address; it is built on the first call.
    static const GraphicsBackEnd table = MakeTable();
    return RegisterGraphicsBackEnd(1, &table);
}

} // namespace DuZiz
