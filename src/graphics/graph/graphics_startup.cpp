/*
 * Starts and ends graphics, changes the screen mode, shows frames, runs the restore after a device
 * loss and gives access to the draw target's pixels. The settings live in g_GraphicsSystemState:
 * before the library starts, a mode change only stores them, and StartGraphics reads them when it
 * runs. Once the library runs, a mode change ends graphics, stores the new mode and starts again,
 * trying fallback modes when that fails. The frame functions all lead to PresentFrameCore, which
 * draws the on-screen log before showing the frame. A successful lock of the draw target has to be
 * paired with UnlockDrawTarget.
 */
#include "graphics/graph/graphics_startup.h"
#include "graphics/graph/display_modes.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/mask_screen.h"
#include "font_input/font/font.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg.h"
#include "graphics/base_image_ops.h"
#include "graphics/graph/texture_format.h"
#include "core/async_load.h"
#include "core/base_functions.h"
#include "core/clocks.h"
#include "core/sine_table.h"
#include "core/handle_manager.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/on_screen_log.h"
#include "core/window.h"
#include "model/live2d_module.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_draw.h"
#include "model/model_module.h"
#include <cstring>

namespace DuZiz {

namespace {
GraphicsSystemState& G() { return g_GraphicsSystemState; }
ScreenSettings& S() { return g_GraphicsSystemState.screen; }

bool LibraryInitialised() { return g_LibrarySystem.started != 0; }

int Log(const wchar_t* text) { return LibraryModules.AddLogLine(text); }

void RegisterGraphicsHandleTypes() {
    InitializeGraphHandles();
    RegisterGpuObjectHandleTypes();
}

// Undoes RegisterGraphicsHandleTypes in reverse order.
void UnregisterGraphicsHandleTypes() {
    UnregisterGpuObjectHandleTypes();
    TerminateGraphHandles();
}

// Set while PresentFrameCore draws the on-screen log, so that a present made from inside that
// drawing returns at once and does not draw the log again.
int g_drawingOnScreenLog = 0;
GraphicsRestoreRoutine g_restoreRoutine = nullptr;
int g_graphicsStarting = 0;

int StartGraphics();
} // namespace

// ---- Life ----

// The start runs with its flag set, so the inactive-window wait of the
// draw-state setters and the first presents lets it finish.
int InitializeGraphics() {
    // A call while graphics are up succeeds and changes nothing, which is why a mode change has to
    // end graphics before calling this.
    if (G().initialised) return 0;
    g_graphicsStarting = 1;
    const int result = StartGraphics();
    g_graphicsStarting = 0;
    return result;
}

// The || binds before the ?:, so either flag alone gives 1.
int IsGraphicsStartingOrPresenting() { return g_graphicsStarting || S().presenting ? 1 : 0; }

namespace {
int StartGraphics() {
    GraphicsSystemState& g = G();
    // Zero means not chosen yet: the defaults are 640 x 480 in 16 bits, and the software
    // renderer's colour type is set to match.
    if (S().width == 0 || S().height == 0) SetScreenSize(640, 480);
    if (S().colorBitDepth == 0) {
        S().colorBitDepth = 16;
        MemImg_SetDefaultColorType(0);
    }
    RegisterGraphicsHandleTypes();
    if (CreateGraphicsDevice() < 0) {
        // `initialised` is still 0 here, so TerminateGraphics returns before it reaches the handle
        // types and they must be unregistered separately. The later failure path needs no such
        // call, because by then the flag is 1.
        TerminateGraphics();
        UnregisterGraphicsHandleTypes();
        return -1;
    }
    // Set before the remaining steps, because a failure in them relies on TerminateGraphics doing
    // its full work, which it skips while this is 0.
    g.initialised = 1;
    if (g.gpuInterfaceInUse) {
        ReinitializeDeviceStates();
        // On the GPU path the software screens are made only when drawing has been switched to
        // software.
        if (S().softwareDrawingOverride) CreateSoftwareScreens();
    } else {
        CreateSoftwareScreens();
    }
    ResetGraphCreateOptionsAtStart();
    ResetDrawState();
    MemImg_BuildTables();
    InitFontSystem();
    InitializeMask();
    if (PostInitializeGraphicsDevice() < 0) {
        TerminateGraphics();
        return -1;
    }
    // PresentScreen is called directly, with the flag set by hand, since PresentFrameCore refuses
    // to show anything until the library counts as started. The repeated time updates also leave
    // both stored present times filled.
    for (int i = 0; i < 6; ++i) {
        ClearDrawTarget();
        S().presenting = 1;
        PresentScreen();
        S().presenting = 0;
        UpdateFrameTime();
    }
    return 0;
}
} // namespace

int TerminateGraphics() {
    // Runs even when graphics are not up, since it stands before the test.
    TermFontSystem();
    GraphicsSystemState& g = G();
    if (!g.initialised) return 0;
    g.terminating = 1;
    TerminateMask();
    MDL_DeleteAllModels();
    // A screen-mode change keeps the model bases: their device buffers go
    // with the device and are built again once graphics are back, and the
    // images of their textures are held to be made into graphs again.
    if (!g_GraphicsSystemState.screen.modeChangeInProgress) MDL_DeleteAllModelBases();
    else MDL_KeepBaseTexturesForModeChange();
    DeleteAllLive2DModels();
    // Graphs, buffers, shaders and lights are deleted while the device and their handle types
    // still exist; only then do the device and the types go.
    DeleteAllGraphs();
    DeleteAllVertexBuffers();
    DeleteAllIndexBuffers();
    DeleteAllShaderConstantBuffers();
    DeleteAllShaders();
    DeleteAllLightsExceptDefault();
    DeleteLight(g_Transform3D.defaultLight);
    // The default light is left out by the call above, so it is deleted by itself and its handle
    // reset to -1, leaving no stale handle for the next start.
    g_Transform3D.defaultLight = -1;
    ReleaseSoftwareScreens();
    TerminateGraphicsDevice();
    ReleasePolygonBatchBuffer();
    UnregisterGraphicsHandleTypes();
    FreeTempBuffers();
    g.terminating = 0;
    // Cleared last, so InitializeGraphics does a new start only after the whole teardown is
    // through.
    g.initialised = 0;
    return 0;
}

int RestoreGraphicsPlatform(int modeChange, int width, int height, int colorBits, int refreshRate) {
    return RestoreGraphicsDevice(modeChange, width, height, colorBits, refreshRate);
}

int RecreateGraphicsDevice() {
    RestoreGraphicsPlatform(0, -1, -1, -1, -1);
    return 0;
}

// ---- Screen settings ----

int SetScreenSize(int width, int height) {
    S().width = width;
    S().height = height;
    // width and height keep a 0 as given, while these two hold a usable size: a width of 0 is
    // stored here as 640.
    S().widthOrDefault = width != 0 ? width : 640;
    S().heightOrDefault = height != 0 ? height : 480;
    return 0;
}

int GetScreenSizeOrDefault(int* width, int* height) {
    if (width) *width = S().widthOrDefault != 0 ? S().widthOrDefault : 640;
    if (height) *height = S().heightOrDefault != 0 ? S().heightOrDefault : 480;
    return 0;
}

int GetScreenColorBits() { return S().colorBitDepth != 0 ? S().colorBitDepth : 16; }

// Gives the stored values as they are, so unlike GetScreenColorBits it can report 0 for a setting
// not chosen yet.
int GetScreenModeInfo(int* width, int* height, int* colorBits) {
    if (width) *width = S().width;
    if (height) *height = S().height;
    if (colorBits) *colorBits = S().colorBitDepth;
    return 0;
}

int Enable320x240Mode() {
    if (LibraryInitialised()) return -1;
    // Must be set first, because ChangeScreenMode forces 320 x 240 only while this is on.
    S().mode320x240 = 1;
    ChangeScreenMode(320, 240, S().colorBitDepth, S().refreshRate);
    SetScreenStretchFilter(1);
    return 0;
}

int SetPresentWaitsForVBlank(int flag) {
    if (LibraryInitialised()) return -1;
    // Stored inverted, so a zeroed state means that presents wait.
    S().vblankWaitOff = flag ? 0 : 1;
    return 0;
}

int GetPresentWaitsForVBlank() { return S().vblankWaitOff ? 0 : 1; }

// The same switch as SetPresentWaitsForVBlank, but accepted while the library is running too.
int SwitchPresentVBlankWait(int wait) {
    S().vblankWaitOff = wait ? 0 : 1;
    return 0;
}

int RequestHardwareRendering(int flag) {
    if (LibraryInitialised()) return -1;
    G().softwareRenderingRequested = flag ? 0 : 1;
    return 0;
}

int IsHardwareAccelerated() {
    // Before the start only the request can be reported; afterwards the path really in use is.
    if (!LibraryInitialised()) return G().softwareRenderingRequested ? 0 : 1;
    return IsGpuPath() ? 1 : 0;
}

int IsSoftwareRendering() { return IsGpuPath() ? 0 : 1; }

int IsNativePixelCenter() { return G().nativePixelCenter; }

int FlushPendingDraws() {
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    return 0;
}

// Returns 0 when the wanted mode is in force, -2 when the change ended in the 640 x 480 fallback,
// and -1 for refused values or other failures. Before the library starts the mode is only stored.
int ChangeScreenMode(int width, int height, int colorBits, int refreshRate) {
    if (colorBits == 0) colorBits = 16;
    // In 320 x 240 mode the given size is replaced, so even a size below 1 is accepted.
    if (S().mode320x240) {
        width = 320;
        height = 240;
    } else if (width < 1 || height < 1) {
        return -1;
    }
    if (colorBits != 8 && colorBits != 16 && colorBits != 32) return -1;
    if (!LibraryInitialised()) {
        SetScreenSize(width, height);
        S().colorBitDepth = colorBits;
        S().refreshRate = refreshRate;
        MemImg_SetDefaultColorType(colorBits == 32 ? 1 : 0);
        return 0;
    }
    const int oldW = S().width, oldH = S().height, oldBits = S().colorBitDepth, oldRate = S().refreshRate;
    // The outcome is judged from the settings now in force rather than from the return value,
    // since a fallback mode also lets that call finish with 0.
    ApplyScreenModeChange(width, height, colorBits, 0, refreshRate, 0);
    const ScreenSettings& s = S();
    // With scaled full screen only the size has to match; colour depth and refresh rate are not
    // compared.
    const bool scaledFullScreen = !IsWindowedMode() && s.effectiveFullScreenMode != 0;
    if (s.width == width && s.height == height &&
        (scaledFullScreen || (s.colorBitDepth == colorBits && s.refreshRate == refreshRate)))
        return 0;
    const bool unchanged = s.width == oldW && s.height == oldH && s.colorBitDepth == oldBits && s.refreshRate == oldRate;
    // Going from 800 x 600 to a failing 1024 x 768 gives -1 if 800 x 600 came back, and -2 if 640
    // x 480 in 16 bits with refresh rate 0 did.
    if (unchanged || !(s.width == 640 && s.height == 480)) return -1;
    return scaledFullScreen || (s.colorBitDepth == 16 && s.refreshRate == 0) ? -2 : -1;
}

namespace {
void StoreMode(int width, int height, int colorBits, int refreshRate) {
    SetScreenSize(width, height);
    S().refreshRate = refreshRate;
    S().colorBitDepth = colorBits;
    // Kept in step with the screen depth: 32 bits uses colour type 1, other depths use 0.
    MemImg_SetDefaultColorType(colorBits == 32 ? 1 : 0);
}
} // namespace

int ApplyScreenModeChange(int width, int height, int colorBits, int windowModeFlag, int refreshRate,
                          int exactModeFlag) {
    ScreenSettings& s = S();
    // TerminateGraphics reads this flag to keep the model bases. The local object's destructor
    // clears it on every return path.
    s.modeChangeInProgress = 1;
    struct Done {
        ~Done() { g_GraphicsSystemState.screen.modeChangeInProgress = 0; }
    } done;
    FlushPendingDraws();
    // -1 keeps the current value of that setting.
    if (width == -1) width = s.width;
    if (height == -1) height = s.height;
    if (colorBits == -1) colorBits = s.colorBitDepth;
    if (refreshRate == -1) refreshRate = s.refreshRate;
    if (width == s.width && height == s.height && colorBits == s.colorBitDepth && refreshRate == s.refreshRate &&
        !windowModeFlag && !exactModeFlag)
        return 0;
    Log(L"画面モード変更処理を開始します\n");
    LibraryModules.IncreaseLogIndent();

    // Ending graphics also ends the font system, so the default font's settings are copied out
    // first and put back before the new start.
    bool keptFont = false;
    wchar_t face[kFontFaceNameLength] = {};
    int size = 0, thickness = 0, fontType = 0, charSet = 0, edge = 0, italic = 0, spacing = 0;
    if (G().initialised && IsFontHandleValid(QueryDefaultFontHandle())) {
        GetDefaultFontParams(face, &size, &thickness, &fontType, &charSet, &edge, &italic);
        spacing = GetDefaultFontCharSpacing();
        keptFont = true;
    }
    const int oldW = s.width, oldH = s.height, oldBits = s.colorBitDepth, oldRate = s.refreshRate;
    s.previousWidth = s.width;
    s.previousHeight = s.height;
    if (!g_LibrarySystem.starting && !g_LibrarySystem.started) return 0;
    if (G().initialised) TerminateGraphics();

    // Stored between the end and the new start, because StartGraphics takes the mode from these
    // settings.
    StoreMode(width, height, colorBits, refreshRate);
    s.effectiveFullScreenMode = s.requestedFullScreenMode;
    if (keptFont) {
        SetDefaultFontParams(face, size, thickness, fontType, charSet, edge, italic);
        SetDefaultFontCharSpacing(spacing);
    }
    if (InitializeGraphics() < 0) {
        // Each step runs only if the ones before it failed: a retry for 320 x 240, the old mode,
        // 640 x 480 in 16 bits, then the same size in 32 bits. A failed start leaves `initialised`
        // at 0, so the next attempt really starts again.
        bool up = false;
        if (s.width == 320 && s.height == 240) {
            SetScreenSize(640, 480);
            Enable320x240Mode();
            up = InitializeGraphics() == 0;
        }
        if (!up) {
            StoreMode(oldW, oldH, oldBits, oldRate);
            up = InitializeGraphics() == 0;
        }
        if (!up) {
            StoreMode(640, 480, 16, 0);
            up = InitializeGraphics() == 0;
        }
        if (!up) {
            StoreMode(640, 480, 32, 0);
            up = InitializeGraphics() == 0;
        }
        if (!up) {
            Log(L"予期せぬ画面モード変更不能現象が起きました2\n");
            return -1;
        }
    }
    // The counterpart of the keeping done in TerminateGraphics: textures and device buffers of the
    // kept model bases are made again for the new device.
    MDL_RecreateKeptBaseTextures();
    MDL_RecreateAllModelBaseBuffers();
    if (IsWindowedMode() || s.effectiveFullScreenMode == 0) ApplyWindowStyle(1);
    LibraryModules.DecreaseLogIndent();
    Log(L"画面モード変更処理は正常に終了しました\n");
    RunMessageStep();
    // The new device has to be told the draw target again: slot 0 gets the current one, and the
    // further slots get -1.
    int surface = 0, mip = 0;
    GetDrawTargetSurface(&surface, &mip);
    SetRenderTargetGraph(0, GetDrawTarget(), surface, mip);
    for (int n = 1; n < G().simultaneousRenderTargets; ++n) SetRenderTargetGraph(n, -1, 0, 0);
    ApplyFileDropSetting();
    return 0;
}

// ---- Presentation ----

int PresentFrame() { return PresentFrameCore(); }

int PresentFrameRefreshBackBuffer() {
    if (IsGpuPath()) PrepareDeviceBackBufferRefresh();
    return PresentFrameCore();
}

int PresentFrameRefreshBackBufferEntry() { return PresentFrameRefreshBackBuffer(); }

int PresentFrameCore() {
    ScreenSettings& s = S();
    s.presenting = 1;
    int result = 0;
    if (g_drawingOnScreenLog) {
        result = 0;
    } else if (!LibraryInitialised() || IsEndRequested()) {
        result = -1;
    } else {
        // A model draw's masked bracket ends before the frame is shown.
        FinishDeferredMaskedDraw();
        if (GetOnScreenLogFlag()) {
            int area[4], mode = 0, param = 0;
            // The log must show whatever the program has set, so clip area, blend and brightness
            // are saved, set to neutral values for the log, and put back afterwards.
            GetClipRect(area);
            GetDrawBlend(&mode, &param);
            const uint32_t bright = GetDrawBrightColor();
            int width = 0, height = 0;
            GetScreenSizeOrDefault(&width, &height);
            SetClipRect(0, 0, width, height);
            SetDrawBlend(0, 0);
            SetDrawColorScale(255, 255, 255);
            g_drawingOnScreenLog = 1;
            DrawOnScreenLog();
            g_drawingOnScreenLog = 0;
            SetClipRect(area[0], area[1], area[2], area[3]);
            SetDrawBlend(mode, param);
            // The brightness is packed as 0xRRGGBB: 0xFF8040 is restored as 255, 128, 64.
            SetDrawColorScale(int(bright >> 16 & 255), int(bright >> 8 & 255), int(bright & 255));
        }
        result = PresentScreen();
        UpdateFrameTime();
        G().drawCallCounter = 0;
    }
    s.presenting = 0;
    return result;
}

int UpdateFrameTime() {
    // Element 0 is the newest time and element 1 the one before, so their difference is the length
    // of the last frame.
    G().presentTimes[1] = G().presentTimes[0];
    G().presentTimes[0] = GetRawTimerCount();
    return 0;
}

// The table is built on the first call and stays for the program's life, so callers may keep the
// pointer; an index outside 0 to 4 gives null. Entries 0 to 2 are 16-bit layouts, 3 and 4 are
// 32-bit ones with the outer two channels swapped.
const ColorFormat* GetScreenColorFormatByIndex(int index) {
    static ColorFormat formats[5];
    static bool built = false;
    if (index < 0 || index > 4) return nullptr;
    if (!built) {
        SetColorFormatFromMasks(&formats[0], 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0);
        SetColorFormatFromMasks(&formats[1], 16, 0xF800, 0x7C0, 0x3E, 0, 0, 0, 0);
        SetColorFormatFromMasks(&formats[2], 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0);
        SetColorFormatFromMasks(&formats[3], 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0);
        SetColorFormatFromMasks(&formats[4], 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0);
        built = true;
    }
    return &formats[index];
}

// ---- Restore ----

int SetGraphicsRestoreCallback(GraphicsRestoreRoutine routine) {
    // Passing null selects the built-in graph restore, so after this call a routine is always set.
    g_restoreRoutine = routine ? routine : &RestoreGraphsAfterDeviceLoss;
    G().restoreRoutine = g_restoreRoutine;
    return 0;
}

int HasGraphicsRestoreCallback() { return G().restoreRoutine ? 1 : 0; }

int RestoreAllGraphics() {
    const int async = IsAsyncLoadEnabled();
    // Asynchronous loading is off while graphs and fonts are remade, and the caller's setting
    // returns afterwards.
    SetAsyncLoadEnabled(0);
    if (G().restoreRoutine) G().restoreRoutine();
    else RestoreGraphsAfterDeviceLoss();
    RecreateAllFontHandles();
    SetAsyncLoadEnabled(async);
    return 0;
}

// ---- Draw-target access ----

int LockDrawTargetToBaseImage(const IntRect* rect, BaseImage* out, int handle, int surface, int mipLevel, int,
                              int tile) {
    if (!rect || !out) return -1;
    if (handle == -1) {
        handle = GetDrawTarget();
        // For handle -1 the surface and mip level passed in are ignored and those of the current
        // draw target used. With a named handle, -1 for either means 0.
        GetDrawTargetSurface(&surface, &mipLevel);
    } else {
        if (surface == -1) surface = 0;
        if (mipLevel == -1) mipLevel = 0;
    }
    GraphRecord* graph = IsGraphHandleValid(handle) ? GetGraphRecord(handle, 0) : nullptr;
    int limitW = 0, limitH = 0;
    if (graph) {
        GetMipLevelSize(graph->width, graph->height, mipLevel, &limitW, &limitH);
    } else if (GetDrawTarget() >= 0) {
        QueryGraphSize(GetDrawTarget(), &limitW, &limitH);
    } else {
        GetScreenSizeOrDefault(&limitW, &limitH);
    }
    // An empty rectangle or one reaching outside the limits is refused, not cut, so the caller
    // always gets the exact size asked for.
    if (rect->left < 0 || rect->left >= rect->right || rect->right > limitW || rect->top < 0 ||
        rect->top >= rect->bottom || rect->bottom > limitH)
        return -1;
    if (IsGpuPath()) {
        // The device reads a texture: a graph's rectangle lies there at the
        // graph's place in the image (a sub-graph's), less the place of the
        // texture asked for (a graph cut into several textures).
        IntRect inTexture = *rect;
        if (graph && graph->image && graph->image->tiles && tile >= 0 && tile < graph->image->tileCount) {
            const GraphTile& t = graph->image->tiles[tile];
            // Each mip level halves the offset. A sub-graph at 300 in a texture starting at 256 is
            // 44 in, or 22 at level 1, so a left edge of 10 becomes 32.
            const int dx = (graph->imageX - t.x) >> (mipLevel > 0 ? mipLevel : 0);
            const int dy = (graph->imageY - t.y) >> (mipLevel > 0 ? mipLevel : 0);
            inTexture = {rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
        }
        if (LockDeviceDrawTarget(&inTexture, out, handle, graph, surface, mipLevel, 1, tile) < 0) return -1;
    } else {
        MEMIMG* image = graph ? &graph->view : GetMainSoftwareScreen();
        if (!image || !MemImg_IsValid(image)) return -1;
        // The pixels handed out are written until the unlock, with no draw
        // between; a version taken now is never one a scan saw before.
        MemImg_MarkChanged(image);
        const MemImgStore* store = image->store;
        std::memset(out, 0, sizeof *out);
        out->format = *store->format;
        out->width = rect->right - rect->left;
        out->height = rect->bottom - rect->top;
        out->pitch = store->pitch;
        // Points into the image itself, so the result must not be freed, and its pitch is that of
        // the whole store. With 4 bytes per pixel and a pitch of 256, left 3 and top 2 lie 12 +
        // 512 = 524 bytes in.
        out->pixels = image->pixels + rect->left * store->format->bytesPerPixel + rect->top * store->pitch;
        out->mipLevelCount = 0;
        out->cubeFaceCount = 0;
    }
    G().drawTargetLocked = 1;
    return 0;
}

int UnlockDrawTarget() {
    // The device is unlocked only if a lock succeeded; otherwise the call just leaves the flag at
    // 0.
    if (G().drawTargetLocked && IsGpuPath()) UnlockDeviceDrawTarget();
    G().drawTargetLocked = 0;
    return 0;
}

int CopyDrawScreenRectToBaseImage(int width, int height, BaseImage* destination) {
    return CopyDrawScreenRectToBaseImageCore(width, height, destination);
}

int CopyDrawScreenRectToBaseImageCore(int width, int height, BaseImage* destination) {
    // The destination may be larger than the area copied, but not smaller. The area starts at the
    // target's top left corner.
    if (!destination || width < 1 || height < 1 || destination->width < width || destination->height < height)
        return -1;
    IntRect rect = {0, 0, width, height};
    BaseImage locked;
    if (LockDrawTargetToBaseImage(&rect, &locked, -1, -1, -1, 0, 0) < 0) return -1;
    CopyBaseImageConverted(&locked, destination);
    UnlockDrawTarget();
    return 0;
}

int DrawBaseImageAt(int x, int y, const BaseImage* image) {
    if (!image) return -1;
    int graph = CreateGraphFromBaseImageNow(image);
    if (graph < 0) return -1;
    // Alpha is used only when the image's format has alpha bits. The graph exists for this one
    // draw and is deleted right after it.
    DrawGraphAt(x, y, graph, image->format.alphaWidth != 0 ? 1 : 0);
    DeleteGraph(graph);
    return 0;
}

int BindDepthBufferForDrawTarget() {
    // Only the Direct3D back ends keep depth buffers; with no interface
    // there is nothing to bind.
    if (GraphicsApiType == 1 || GraphicsApiType == 2) BindDeviceDepthBuffer();
    return 0;
}

void TableSinCos(float angle, float* outSin, float* outCos) {
    // Larger angles, and NaN, which fails both comparisons, go to the computed version below.
    if (angle >= -10.0f && angle <= 10.0f) {
        // 10430.378 is 65536 / 2π, so a full turn spans 65536 steps. Adding 12582912 (1.5 x 2^23)
        // puts the sum where floats are whole numbers, so the rounded step count sits in the low
        // mantissa bits.
        const float f = angle * 10430.378f + 12582912.0f;
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        // The low 16 bits wrap the angle into one turn, negative ones too: π/2 gives 16384 and
        // -π/2 gives 49152. The cosine is the sine a quarter turn, 16384 entries, further on.
        const uint32_t i = bits & 0xFFFF;
        *outSin = SineTable[i];
        *outCos = SineTable[(i + 16384) & 0xFFFF];
        return;
    }
    SinCosFloat(outSin, outCos, angle);
}

} // namespace DuZiz
