// The Direct3D 11 hardware side: draw state, draw targets and the
// back-end table handed to the dispatch.
#include "graphics/gpu/d3d11_user_shader.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "core/handle_manager.h"
#include "core/library_modules.h"
#include "core/log.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/filter/filter_types.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_buffers.h"
#include "graphics/gpu/d3d11_device.h"
#include "graphics/gpu/d3d11_quad.h"
#include "graphics/gpu/d3d11_shapes.h"
#include "graphics/gpu/d3d11_shader_3d.h"
#include "model/model_d3d11_shaders.h"
#include "model/model_draw.h"
#include "graphics/gpu/d3d11_swap_chain.h"
#include "graphics/gpu/d3d11_texture.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "graphics/base_image.h"
#include "graphics/base_image_ops.h"
#include <cstring>

namespace DuZiz {

uint32_t g_D3D11DiffuseColor = 0xFFFFFFFF;

namespace {
ID3D11Texture2D* g_lockStaging = nullptr;

bool IsGraphHandle(int handle) { return handle > 0 && ((handle >> kHandleTypeShift) & 0x1F) == kHandleTypeGraph; }

// The graph of a handle after its loading, or null.
GraphRecord* LoadedGraph(int handle) {
    if (!IsGraphHandle(handle)) return nullptr;
    if (WaitHandleLoadDone(handle) < 0) return nullptr;
    return GetGraphRecord(handle, 1);
}

void ToFloatMatrix(const double* in, float out[16]) {
    for (int i = 0; i < 16; ++i) out[i] = float(in[i]);
}

void Flush() {
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
}

// Texture and render-target view of the screen: the sub back buffer
// (multisample texture first) or the main swap chain's buffer.
void ScreenTarget(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view, ID3D11RenderTargetView** target) {
    if (g_D3D11SubBackBuffer.target) {
        *texture = g_D3D11SubBackBuffer.multisampleTexture ? g_D3D11SubBackBuffer.multisampleTexture
                                                           : g_D3D11SubBackBuffer.texture;
        if (view) *view = g_D3D11SubBackBuffer.view;
        *target = g_D3D11SubBackBuffer.target;
    } else {
        *texture = g_D3D11SwapChains[0].buffer;
        if (view) *view = g_D3D11SwapChains[0].bufferView;
        *target = g_D3D11SwapChains[0].bufferTarget;
    }
}

// The index of a surface's (cube face's) mip level among the render-target
// views of a tile; -1 for a surface or mip level the image does not have,
// which a caller may name with the render-target selection.
int TargetViewIndex(const GraphImage* image, int surface, int mip) {
    const int mips = image->mipLevels > 1 ? image->mipLevels : 1;
    const int faces = image->request.cubeMap ? 6 : 1;
    if (surface < 0 || surface >= faces || mip < 0 || mip >= mips) return -1;
    return surface * mips + mip;
}

// The render-target view of that surface and mip level of the image's first
// tile, or null.
ID3D11RenderTargetView* TargetViewOf(const GraphImage* image, int surface, int mip) {
    if (!image || image->tileCount < 1) return nullptr;
    ID3D11RenderTargetView** views = D3D11Tile(image->tiles[0]).targetViews;
    const int index = TargetViewIndex(image, surface, mip);
    return views && index >= 0 ? views[index] : nullptr;
}

// The graph (0 for none or a screen) and surface that each render-target
// slot was last bound to here. The front end writes the new target into
// the draw state before it asks for the slot, so the graph being replaced,
// whose samples are to be resolved, is known only from this record.
struct BoundTarget {
    int graph, surface;
};
BoundTarget g_boundTargets[8];
} // namespace

uint32_t PackD3D11DiffuseColor() {
    const uint32_t alpha = g_DrawState.blendMode != 0 ? uint32_t(g_DrawState.blendParam) & 0xFF : 255;
    const uint32_t bright = uint32_t(g_DrawState.bright);
    const uint32_t red = (bright >> 16) & 0xFF, green = (bright >> 8) & 0xFF, blue = bright & 0xFF;
    if (g_GraphicsSystemState.bgraVertexColor) return alpha << 24 | red << 16 | green << 8 | blue;
    return alpha << 24 | blue << 16 | green << 8 | red;
}

int Graphics_D3D11_UpdateDiffuseColor() {
    g_D3D11DiffuseColor = PackD3D11DiffuseColor();
    return 0;
}

int Graphics_D3D11_InitializeHardware() { return Graphics_D3D11_Initialize() < 0 ? -1 : 0; }

int Graphics_D3D11_PostInitialize() {
    Graphics_D3D11_StateCache_RefreshAll();
    Graphics_D3D11_ClearDrawTarget();
    return 0;
}

int Graphics_D3D11_ReinitializeStates() { return Graphics_D3D11_SetDefaultDeviceState(); }

int Graphics_D3D11_TerminateHardware() {
    Graphics_D3D11_Terminate();
    for (BoundTarget& b : g_boundTargets) b = {0, 0};
    Graphics_D3D11_FreeBaseShaderCode();
    Graphics_D3D11_Free3DShaderCode();
    Graphics_D3D11_ShaderArchive_Model_Terminate();
    return 0;
}

int Graphics_D3D11_ReleaseDevice() {
    ReleaseMaskScreenBuffersForReset();
    Graphics_D3D11_ReleaseAllObjects();
    Graphics_D3D11_Terminate();
    for (BoundTarget& b : g_boundTargets) b = {0, 0};
    return 0;
}

namespace {
// After a restore: the draw target and the further render targets that the
// draw state still names are bound again to their re-made views, and the
// front end's colours go back into the new constant buffers.
void RebindDrawTargets() {
    Graphics_D3D11_SetDrawTarget(LoadedGraph(g_DrawState.drawTarget), nullptr, nullptr);
    for (int i = 1; i < 8; ++i)
        if (g_DrawState.renderTargets[i - 1])
            Graphics_D3D11_SetRenderTarget(i, g_DrawState.renderTargets[i - 1], g_DrawState.targetSurface[i],
                                           g_DrawState.targetMipLevel[i]);
    const int* bg = g_GraphicsSystemState.screen.backgroundColor;
    Graphics_D3D11_SetBackgroundColor(bg[0], bg[1], bg[2]);
    Graphics_D3D11_UpdateDiffuseColor();
}
} // namespace

int Graphics_D3D11_RestoreDevice(int modeChange, int width, int height, int colorBits, int refreshRate) {
    // The lighting the front end gave, for the re-apply after the defaults.
    const D3D11FixedFunctionState given = g_D3D11FixedFunction;
    // Without a mode change the draw area stays as the program set it; the
    // draw-target binding below resets it to the whole target.
    int clip[4];
    std::memcpy(clip, g_DrawState.requestedClip, sizeof clip);
    ReleaseGraphicsDevice();
    ScreenSettings& s = g_GraphicsSystemState.screen;
    if (modeChange) {
        SetScreenSize(width, height);
        s.colorBitDepth = colorBits;
        s.refreshRate = refreshRate;
    } else {
        LibraryModules.TermInputDevices();
        LibraryModules.InitInputDevices();
    }
    s.effectiveFullScreenMode = s.requestedFullScreenMode;
    if (Graphics_D3D11_Initialize() < 0) return -1;
    // The shut-down emptied the state cache: its defaults (samplers,
    // viewport, the screen as target 0) come first, then the objects. The
    // filter shaders and the gamma graph are handles that the restore
    // keeps, so their slots keep them too (a cleared slot would make a
    // second set and leave the first behind).
    int filterSlots[kFilterShaderSlots];
    std::memcpy(filterSlots, FilterShaderHandleTable, sizeof filterSlots);
    Graphics_D3D11_SetDefaultDeviceState();
    std::memcpy(FilterShaderHandleTable, filterSlots, sizeof filterSlots);
    Graphics_D3D11_RestoreAllObjects();
    RestoreMaskScreen();
    GetScreenSizeOrDefault(&width, &height);
    if (IsWindowedMode()) {
        if (!g_WindowState.modeChanging)
            Graphics_D3D11_ResizeSwapChain(0, width, height);
        else
            Graphics_D3D11_RecreateSwapChain(0);
    }
    RebindDrawTargets();
    Graphics_D3D11_ReapplyDeviceState(&given);
    ResendTransformsToDevice(1);
    if (modeChange)
        SetClipRect(0, 0, width, height);
    else
        SetClipRect(clip[0], clip[1], clip[2], clip[3]);
    RestoreAllGraphics();
    return 0;
}

int Graphics_D3D11_SetRenderTarget(int index, int graph, int surface, int mipLevel) {
    if (!g_D3D11Shaders.shadersUsable || !g_D3D11.device || index < 0 || index > 7) return -1;
    Flush();
    Graphics_D3D11_StandardDraw_SetTexture(nullptr, nullptr);
    const BoundTarget previous = g_boundTargets[index];
    if (GraphRecord* old = previous.graph ? LoadedGraph(previous.graph) : nullptr) {
        const GraphImage* image = old->image;
        if (image && image->hardware && image->tileCount > 0) {
            const D3D11TileObjects& t = D3D11Tile(image->tiles[0]);
            const int idx = D3D11TextureFormatTable[image->formatIndex];
            if (t.multisampleTexture)
                Graphics_D3D11_ResolveTarget(t.multisampleTexture, t.texture, UINT(previous.surface), DXGI_FORMAT(idx));
        }
    }
    if (GraphRecord* record = LoadedGraph(graph)) {
        GraphImage* image = record->image;
        if (!image || !image->hardware || !image->request.drawTarget || image->tileCount < 1) return -1;
        const D3D11TileObjects& t = D3D11Tile(image->tiles[0]);
        if (!t.targetViews || TargetViewIndex(image, surface, mipLevel) < 0) return -1;
        Graphics_D3D11_StateCache_SetRenderTarget(t.multisampleTexture ? t.multisampleTexture : t.texture,
                                                  t.targetViews[TargetViewIndex(image, surface, mipLevel)], index);
        g_boundTargets[index] = {graph, surface};
        if (index == 0) BindDepthBufferForDrawTarget();
        return 0;
    }
    g_boundTargets[index] = {0, 0};
    if (index > 0)
        g_DrawState.renderTargets[index - 1] = 0;
    else
        g_DrawState.drawTarget = 0;
    g_DrawState.targetSurface[index] = 0;
    g_DrawState.targetMipLevel[index] = 0;
    Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, index);
    return 0;
}

int Graphics_D3D11_ApplyDrawStateFog() {
    const D3D11FixedFunctionState& f = g_D3D11FixedFunction;
    if (f.fogEnable != g_DrawState.fogEnable) Graphics_D3D11_StateCache_SetFogEnable(g_DrawState.fogEnable);
    if (f.fog2Enable != g_DrawState.pixelFogSwitch)
        Graphics_D3D11_StateCache_SetSecondFogEnable(g_DrawState.pixelFogSwitch);
    return 0;
}

int Graphics_D3D11_SetBackgroundColor(int red, int green, int blue) {
    if (!g_D3D11.device) return -1;
    Flush();
    // The pixel base buffer holds the background colour at byte 64.
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.pixelBase;
    if (!b) return -1;
    const float colour[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f};
    std::memcpy(b->system + 64, colour, sizeof colour);
    b->dirty = 1;
    return 0;
}

int Graphics_D3D11_SetBlendGraph(GraphRecord* blend, int type, const int* params) {
    if (!g_D3D11.device) return -1;
    if (blend && blend->image && blend->image->hardware && blend->image->tileCount > 0 &&
        D3D11Tile(blend->image->tiles[0]).texture) {
        const GraphTile& tile = blend->image->tiles[0];
        const D3D11TileObjects& t = D3D11Tile(tile);
        Graphics_D3D11_StandardDraw_SetBlendTexture(t.texture, t.view, tile.textureWidth, tile.textureHeight);
        Graphics_D3D11_StandardDraw_SetBlendGraphType(type, params);
    } else {
        g_DrawState.blendGraph = -1;
        Graphics_D3D11_StandardDraw_SetBlendTexture(nullptr, nullptr, -1, -1);
    }
    return 0;
}

int Graphics_D3D11_SetProjectionMatrix() {
    // While 2D drawing is begun: the 2D projection, else the camera's
    // projection with its adjustment; either followed by the inverse of
    // the draw area's viewport.
    const Transform3DState& t = g_Transform3D;
    Matrix4F m;
    if (g_DrawState.begun2D) {
        MultiplyMatrix4F(&m, &t.projection2DF, &g_DrawState.viewportInverseF);
    } else {
        Matrix4F pa;
        MultiplyMatrix4F(&pa, &t.projectionF, &t.adjustF);
        MultiplyMatrix4F(&m, &pa, &g_DrawState.viewportInverseF);
    }
    Graphics_D3D11_StateCache_SetProjectionMatrix(&m.m[0][0]);
    return 0;
}

int Graphics_D3D11_ResetDrawStates() {
    if (!g_D3D11.device) return -1;
    Graphics_D3D11_StateCache_RefreshAll();
    g_D3D11StateCache.forceFlag = 1;
    // The stored blend set-up goes to the device again as it stands.
    const D3D11StandardDrawSettings& s = g_D3D11StandardDraw;
    const int* c = s.customBlend;
    Graphics_D3D11_StandardDraw_SetBlend(s.blendMode, c[0], c[1], c[2], c[3], c[4], c[5], c[6], s.imageAlphaTest,
                                         s.imageAlphaBlend);
    g_D3D11StateCache.forceFlag = 0;
    Graphics_D3D11_PrepareDraw(0);
    return 0;
}

int Graphics_D3D11_BindDepthBuffer(ID3D11DepthStencilView* explicitView) {
    if (explicitView) {
        ID3D11Resource* resource = nullptr;
        D3D11View_GetResource(explicitView, &resource);
        Graphics_D3D11_StateCache_SetDepthStencilTarget(static_cast<ID3D11Texture2D*>(resource), explicitView);
        if (resource) resource->Release();
        return 0;
    }
    // A shadow map drawn into uses its own depth texture.
    if (ShadowMapRecord* record = g_DrawState.drawTarget > 0 ? GetShadowMapRecord(g_DrawState.drawTarget) : nullptr) {
        const D3D11ShadowMapObjects* map = Graphics_D3D11_ShadowMapObjects(record);
        Graphics_D3D11_StateCache_SetDepthStencilTarget(map->depthTexture, map->depthView);
        return 0;
    }
    GraphRecord* depthGraph = LoadedGraph(g_DrawState.depthBuffer);
    const D3D11TileObjects* depth =
        depthGraph && depthGraph->image && depthGraph->image->tileCount > 0 ? &D3D11Tile(depthGraph->image->tiles[0])
                                                                            : nullptr;
    const int mip = g_DrawState.targetMipLevel[0];
    if (depth && !depth->depthViews) depth = nullptr;
    GraphRecord* target = LoadedGraph(g_DrawState.drawTarget);
    if (!target) {
        int sw = 0, sh = 0;
        GetScreenSizeOrDefault(&sw, &sh);
        if (!depth || depthGraph->width != sw || depthGraph->height != sh)
            Graphics_D3D11_StateCache_SetDepthStencilTarget(g_D3D11DepthBuffer.texture, g_D3D11DepthBuffer.view);
        else
            Graphics_D3D11_StateCache_SetDepthStencilTarget(depth->depthTexture, depth->depthViews[mip]);
        return 0;
    }
    if (!depth || depthGraph->width < target->width || depthGraph->height < target->height) {
        const D3D11TileObjects* own =
            target->image && target->image->tileCount > 0 ? &D3D11Tile(target->image->tiles[0]) : nullptr;
        if (own && own->depthTexture && own->depthViews)
            Graphics_D3D11_StateCache_SetDepthStencilTarget(own->depthTexture, own->depthViews[mip]);
        else if (target->width == g_D3D11DepthBuffer.width && target->height == g_D3D11DepthBuffer.height)
            Graphics_D3D11_StateCache_SetDepthStencilTarget(g_D3D11DepthBuffer.texture, g_D3D11DepthBuffer.view);
        else
            Graphics_D3D11_StateCache_SetDepthStencilTarget(nullptr, nullptr);
        return 0;
    }
    Graphics_D3D11_StateCache_SetDepthStencilTarget(depth->depthTexture, depth->depthViews[mip]);
    return 0;
}

namespace {
bool IsPartOfImage(const GraphRecord* graph) {
    return graph->imageX != 0 || graph->imageY != 0 || graph->width != graph->image->width ||
           graph->height != graph->image->height;
}

// Writes the colour over the graph's area of its image.
void ClearGraphArea(const GraphRecord* graph, const int* rgba) {
    BaseImage painted = {};
    if (AllocBaseImageARGB8(graph->width, graph->height, &painted) < 0) return;
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    PaintBaseImage(&painted, clamp(rgba[0]), clamp(rgba[1]), clamp(rgba[2]), clamp(rgba[3]));
    const IntRect whole = {0, 0, graph->width, graph->height};
    Graphics_D3D11_TransferImageToGraph(&whole, 0, 0, graph->header.handle, &painted, nullptr, 0, 0, 0, 0);
    FreeBaseImage(&painted);
}
} // namespace

int Graphics_D3D11_ClearDrawTarget() {
    if (!g_D3D11.device) return 0;
    const int* bg = g_GraphicsSystemState.screen.backgroundColor;
    const float colour[4] = {bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, bg[3] / 255.0f};
    for (int slot = 0; slot < 8; ++slot) {
        const int handle = slot == 0 ? g_DrawState.drawTarget : g_DrawState.renderTargets[slot - 1];
        if (handle == 0) continue;
        GraphRecord* graph = LoadedGraph(handle);
        ShadowMapRecord* shadowMap = !graph && handle > 0 ? GetShadowMapRecord(handle) : nullptr;
        if (slot > 0 && !graph && !shadowMap) continue;
        Flush();
        ID3D11RenderTargetView* view = nullptr;
        if (shadowMap) {
            // A shadow map drawn into is cleared itself, never the screen.
            if (const D3D11ShadowMapObjects* map = Graphics_D3D11_ShadowMapObjects(shadowMap)) view = map->target;
        } else if (graph && graph->image && IsPartOfImage(graph) && g_DrawState.targetSurface[slot] == 0 &&
                   g_DrawState.targetMipLevel[slot] == 0) {
            // A view clears the whole texture; a sub-graph clears only its
            // own box of the texture it shares.
            ClearGraphArea(graph, bg);
        } else if (graph) {
            view = TargetViewOf(graph->image, g_DrawState.targetSurface[slot], g_DrawState.targetMipLevel[slot]);
        } else if (handle == -6) {
            view = g_D3D11StateCache.renderTargetView[slot];
        } else {
            ID3D11Texture2D* texture = nullptr;
            ScreenTarget(&texture, nullptr, &view);
        }
        if (view) ClearD3D11RenderTargetView(view, colour);
    }
    if (g_D3D11StateCache.depthView) ClearD3D11DepthStencilView(g_D3D11StateCache.depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);
    return 0;
}

int Graphics_D3D11_GetRealDrawTarget(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view,
                                     ID3D11RenderTargetView** target) {
    *texture = nullptr;
    *view = nullptr;
    *target = nullptr;
    if (GraphRecord* graph = LoadedGraph(g_DrawState.drawTarget)) {
        GraphImage* image = graph->image;
        if (!image || image->tileCount < 1) return -1;
        const D3D11TileObjects& t = D3D11Tile(image->tiles[0]);
        if (!t.targetViews) return -1;
        *texture = t.texture;
        *view = t.view;
        *target = TargetViewOf(image, g_DrawState.targetSurface[0], g_DrawState.targetMipLevel[0]);
    } else if (g_D3D11SubBackBuffer.target) {
        *texture = g_D3D11SubBackBuffer.texture;
        *view = g_D3D11SubBackBuffer.view;
        *target = g_D3D11SubBackBuffer.target;
    } else {
        *texture = g_D3D11SwapChains[0].buffer;
        *view = g_D3D11SwapChains[0].bufferView;
        *target = g_D3D11SwapChains[0].bufferTarget;
    }
    return *target ? 0 : -1;
}

int Graphics_D3D11_SetDrawTarget(GraphRecord* target, GraphRecord* previous, void* shadowMap) {
    if (!g_D3D11.device) return -1;
    g_boundTargets[0] = {target ? target->header.handle : 0, g_DrawState.targetSurface[0]};
    Flush();
    Graphics_D3D11_StandardDraw_SetTexture(nullptr, nullptr);
    ID3D11ShaderResourceView* none[128] = {};
    Graphics_D3D11_StateCache_SetShaderResourceViews(0, 128, none);
    if (previous && previous->image && previous->image->tileCount > 0) {
        const D3D11TileObjects& t = D3D11Tile(previous->image->tiles[0]);
        if (t.multisampleTexture)
            Graphics_D3D11_ResolveTarget(t.multisampleTexture, t.texture, UINT(g_DrawState.targetSurface[0]),
                                         DXGI_FORMAT(D3D11TextureFormatTable[previous->image->formatIndex]));
    }
    if (D3D11MaskTargetActive()) {
        D3D11BindMaskScreenTarget();
        Graphics_D3D11_BindDepthBuffer(nullptr);
        return 0;
    }
    ID3D11Texture2D* texture = nullptr;
    ID3D11RenderTargetView* view = nullptr;
    const D3D11ShadowMapObjects* map = Graphics_D3D11_ShadowMapObjects(static_cast<ShadowMapRecord*>(shadowMap));
    if (map) {
        texture = map->texture;
        view = map->target;
    } else if (target && target->image && target->image->tileCount > 0 && D3D11Tile(target->image->tiles[0]).targetViews) {
        const D3D11TileObjects& t = D3D11Tile(target->image->tiles[0]);
        texture = t.multisampleTexture ? t.multisampleTexture : t.texture;
        view = TargetViewOf(target->image, g_DrawState.targetSurface[0], g_DrawState.targetMipLevel[0]);
    } else {
        ScreenTarget(&texture, nullptr, &view);
    }
    Graphics_D3D11_StateCache_SetRenderTarget(texture, view, 0);
    Graphics_D3D11_BindDepthBuffer(nullptr);
    return 0;
}

int Graphics_D3D11_SetDrawArea() {
    const IntRect& a = g_DrawState.drawArea;
    if (!g_D3D11.device || a.right - a.left <= 0 || a.bottom - a.top <= 0) return -1;
    // A sub-graph is drawn into through the texture it shares: the viewport
    // lies at its place there, which also keeps the draws inside its box.
    // The mask screen's work target is the sub-graph's own size.
    int x = 0, y = 0;
    if (!D3D11MaskTargetActive()) GetDrawTargetPlace(&x, &y);
    D3D11_VIEWPORT viewport = {float(a.left + x), float(a.top + y), float(a.right - a.left), float(a.bottom - a.top),
                               0, 1};
    Graphics_D3D11_StateCache_SetViewport(&viewport);
    Graphics_D3D11_SetProjectionMatrix();
    const int force = g_D3D11StateCache.forceFlag;
    g_D3D11StateCache.forceFlag = 1;
    // The standard shaders take already transformed positions in pixels of
    // the target and need them in clip space: the inverse of the viewport.
    Graphics_D3D11_StateCache_SetViewportMatrix(&g_DrawState.viewportInverseF.m[0][0]);
    g_D3D11StateCache.forceFlag = force;
    return 0;
}

int Graphics_D3D11_StartFrontScreenRefresh(int drawTarget) { return SetFrontScreenRefreshTimer(drawTarget); }

int Graphics_D3D11_LockDrawTarget(const IntRect* rect, BaseImage* out, int handle, GraphRecord* graph, int surface,
                                  int mipLevel, int tile) {
    (void)handle;
    FlushPendingVertices(0);
    ID3D11Texture2D* source = nullptr;
    if (graph && graph->image && graph->image->tileCount > 0) {
        // A graph wider or taller than the largest texture is read one
        // texture at a time: the rectangle lies in texture `tile`.
        if (tile < 0 || tile >= graph->image->tileCount) return -1;
        const D3D11TileObjects& t = D3D11Tile(graph->image->tiles[tile]);
        if (t.multisampleTexture)
            Graphics_D3D11_ResolveTarget(t.multisampleTexture, t.texture, UINT(surface),
                                         DXGI_FORMAT(D3D11TextureFormatTable[graph->image->formatIndex]));
        source = t.texture;
    } else if (g_D3D11SubBackBuffer.texture) {
        if (g_D3D11SubBackBuffer.multisampleTexture)
            D3D11Context_ResolveSubresource(g_D3D11SubBackBuffer.texture, 0, g_D3D11SubBackBuffer.multisampleTexture,
                                            0, g_D3D11SubBackBuffer.format);
        source = g_D3D11SubBackBuffer.texture;
        surface = 0;
        mipLevel = 0;
    } else {
        source = g_D3D11SwapChains[0].buffer;
        surface = 0;
        mipLevel = 0;
    }
    if (g_lockStaging) Graphics_D3D11_ReleaseReadBack(g_lockStaging);
    g_lockStaging = nullptr;
    RECT r = {rect->left, rect->top, rect->right, rect->bottom};
    D3D11ReadBack back = {};
    if (!source || Graphics_D3D11_ReadBackTexture(source, surface, mipLevel, &r, &back, &g_lockStaging) < 0) {
        AddLogLine(L"描画対象バッファのロックに失敗しました\n");
        return -1;
    }
    // A texture of a format without a base-image colour format (a block
    // compressed image kept as blocks) cannot be handed out as pixels.
    if (!back.format) {
        Graphics_D3D11_ReleaseReadBack(g_lockStaging);
        g_lockStaging = nullptr;
        AddLogLine(L"描画対象バッファのロックに失敗しました\n");
        return -1;
    }
    *out = BaseImage{};
    out->format = *back.format;
    out->width = back.width;
    out->height = back.height;
    out->pitch = back.pitch;
    out->pixels = back.pixels;
    return 0;
}

int Graphics_D3D11_UnlockDrawTarget() {
    Graphics_D3D11_ReleaseReadBack(g_lockStaging);
    g_lockStaging = nullptr;
    return 0;
}

namespace {
// Dispatch slots whose argument lists differ from the back end's.
int SlotFlush(int async) { return Graphics_D3D11_FlushPendingVertices(-1, async); }
int SlotTextureFilter(int mode) { return Graphics_D3D11_StateCache_SetTextureFilterMode(mode); }
// The draw preparation takes the anisotropy from the draw state before
// every draw; the setter has nothing to hand over here.
int SlotMaxAnisotropy(int) { return 0; }
int SlotWorld(const double* matrix) {
    float m[16];
    ToFloatMatrix(matrix, m);
    Graphics_D3D11_StateCache_SetWorldMatrix(m);
    return 0;
}
int SlotView(const double* matrix) {
    float m[16];
    ToFloatMatrix(matrix, m);
    Graphics_D3D11_StateCache_SetViewMatrix(m);
    return 0;
}
// The direct matrix application of the 3D front end: the state cache's
// result goes back to the caller.
int SlotApplyWorld(const double* matrix) {
    float m[16];
    ToFloatMatrix(matrix, m);
    return Graphics_D3D11_StateCache_SetWorldMatrix(m);
}
int SlotApplyView(const double* matrix) {
    float m[16];
    ToFloatMatrix(matrix, m);
    return Graphics_D3D11_StateCache_SetViewMatrix(m);
}
int SlotTransfer(const IntRect* rect, int x, int y, int graph, const BaseImage* image, const BaseImage* alpha,
                 int flags, int async) {
    return Graphics_D3D11_TransferImageToGraph(rect, x, y, graph, image, alpha, flags, 0, 0, async);
}
int SlotAddress(int u, int v, int stage) {
    Graphics_D3D11_StateCache_SetTextureAddressU(u, stage);
    Graphics_D3D11_StateCache_SetTextureAddressV(v, stage);
    return 0;
}
int SlotTransform(int use, const double* matrix, int) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (matrix) ToFloatMatrix(matrix, m);
    Graphics_D3D11_StateCache_SetTextureTransform(use, m);
    return 0;
}
int SlotFogEnable(int flag) {
    Graphics_D3D11_StateCache_SetFogEnable(flag);
    return 0;
}
int SlotFogMode() {
    Graphics_D3D11_StateCache_SetFogMode(g_DrawState.fogMode);
    return 0;
}
int SlotFogColor() {
    Graphics_D3D11_StateCache_SetFogColor(g_DrawState.fogColor & 0xFFFFFF);
    return 0;
}
int SlotFogStartEnd(float start, float end) {
    Graphics_D3D11_StateCache_SetFogStartEnd(start, end);
    return 0;
}
int SlotLockTarget(const IntRect* rect, BaseImage* out, int handle, GraphRecord* graph, int surface, int mipLevel,
                   int, int tile) {
    return Graphics_D3D11_LockDrawTarget(rect, out, handle, graph, surface, mipLevel, tile);
}
int SlotRefreshPreparation() {
    if (!IsWindowedMode() && LibraryModules.GetEffectiveFullScreenMode() != 0) Graphics_D3D11_CreateSubBackBuffer();
    return 0;
}
int SlotCompressed(const GraphImage* image, int kind, int* expandImage, int alphaKind, int* expandAlpha) {
    return Graphics_D3D11_CheckCompressedImageConversion(image ? &image->request : nullptr, kind, expandImage,
                                                         alphaKind, expandAlpha);
}
int SlotLighting(int flag) { return Graphics_D3D11_StateCache_SetLightingEnable(flag); }
int SlotLight(int index, const void* light) {
    return Graphics_D3D11_StateCache_SetLight(index, static_cast<const D3D11LightDesc*>(light));
}
int SlotLightEnable(int index, int flag) { return Graphics_D3D11_StateCache_SetLightEnable(index, flag); }
int SlotShaderModel() {
    const int level = g_D3D11.featureLevel;
    if (level >= D3D_FEATURE_LEVEL_11_0) return 500;
    if (level >= D3D_FEATURE_LEVEL_10_0) return 400;
    if (level >= D3D_FEATURE_LEVEL_9_1) return 200;
    return 0;
}
int SlotBindDepth() { return Graphics_D3D11_BindDepthBuffer(nullptr); }
int SlotPixel(int x, int y) { return Graphics_D3D11_GetDrawTargetPixel(x, y); }

// Slots left empty, for which the dispatch answers 0: the Direct3D 9 only
// ones (lost-device test, idle upload pools, dialog-box mode), the target
// alpha switch (the front end keeps the word this back end reads), and the
// ones that do nothing here (depth-buffer check, movie surface copy,
// upload pools, shadow-map state).
GraphicsBackEnd MakeTable() {
    GraphicsBackEnd b = {};
    b.name = "Direct3D 11";
    b.InitializeHardware = Graphics_D3D11_InitializeHardware;
    b.PostInitialize = Graphics_D3D11_PostInitialize;
    b.ReinitializeStates = Graphics_D3D11_ReinitializeStates;
    b.TerminateHardware = Graphics_D3D11_TerminateHardware;
    b.ReleaseDevice = Graphics_D3D11_ReleaseDevice;
    b.RestoreDevice = Graphics_D3D11_RestoreDevice;
    b.IsDeviceCreated = IsD3D11DeviceCreated;
    b.PresentBackEnd = Graphics_D3D11_PresentScreen;
    b.SetDeviceRenderTarget = Graphics_D3D11_SetRenderTarget;
    b.UpdateDrawDiffuseColor = Graphics_D3D11_UpdateDiffuseColor;
    b.SetDeviceTextureFilter = SlotTextureFilter;
    b.SetDeviceBackgroundColor = Graphics_D3D11_SetBackgroundColor;
    // The shader colour goes into the same pixel constants (byte 64 of the pixel base buffer).
    b.ApplyShaderColorOnDevice = Graphics_D3D11_SetBackgroundColor;
    b.SetDeviceBlendGraph = Graphics_D3D11_SetBlendGraph;
    b.SetDeviceMaxAnisotropy = SlotMaxAnisotropy;
    b.SetDeviceWorldMatrix = SlotWorld;
    b.SetDeviceViewMatrix = SlotView;
    b.SetDeviceProjectionMatrix = Graphics_D3D11_SetProjectionMatrix;
    b.SetDeviceTextureAddressMode = SlotAddress;
    b.SetDeviceTextureTransform = SlotTransform;
    b.SetDeviceFogEnable = SlotFogEnable;
    b.SetDeviceFogMode = SlotFogMode;
    b.SetDeviceFogColor = SlotFogColor;
    b.SetDeviceFogStartEnd = SlotFogStartEnd;
    b.ApplyDeviceWorldMatrix = SlotApplyWorld;
    b.ApplyDeviceViewMatrix = SlotApplyView;
    b.ApplyDevice3DStates = Graphics_D3D11_ApplyDrawStateFog;
    b.ClearDeviceDrawTarget = Graphics_D3D11_ClearDrawTarget;
    b.SetDeviceDrawTarget = Graphics_D3D11_SetDrawTarget;
    b.SetDeviceDrawArea = Graphics_D3D11_SetDrawArea;
    b.StartFrontScreenRefresh = Graphics_D3D11_StartFrontScreenRefresh;
    b.LockDeviceDrawTarget = SlotLockTarget;
    b.UnlockDeviceDrawTarget = Graphics_D3D11_UnlockDrawTarget;
    b.PrepareDeviceBackBufferRefresh = SlotRefreshPreparation;
    b.GetDeviceDrawTargetPixel = SlotPixel;
    b.ClearGraphOnDevice = Graphics_D3D11_ClearGraph;
    b.CopyDrawTargetRectToGraphOnDevice = Graphics_D3D11_CopyRectToGraph;
    b.TransferImageToGraphOnDevice = SlotTransfer;
    b.CheckCompressedImageConversionOnDevice = SlotCompressed;
    b.CreateImageTexturesOnDevice = Graphics_D3D11_CreateImageTextures;
    b.ReleaseImageTexturesOnDevice = Graphics_D3D11_ReleaseImageTextures;
    b.SetDeviceLighting = SlotLighting;
    b.SetDeviceLight = SlotLight;
    b.EnableDeviceLight = SlotLightEnable;
    b.GetDeviceShaderModelVersion = SlotShaderModel;
    b.CreateVertexBufferOnDevice = Graphics_D3D11_CreateVertexBufferObject;
    b.CreateIndexBufferOnDevice = Graphics_D3D11_CreateIndexBufferObject;
    b.ReleaseBufferOnDevice = Graphics_D3D11_ReleaseBufferObject;
    b.UploadVertexBufferOnDevice = Graphics_D3D11_UploadBufferRange;
    b.UploadIndexBufferOnDevice = Graphics_D3D11_UploadBufferRange;
    b.CreateShaderConstantBufferOnDevice = Graphics_D3D11_CreateShaderConstantBuffer;
    b.ReleaseShaderConstantBufferOnDevice = Graphics_D3D11_ReleaseShaderConstantBuffer;
    b.CreateShadowMapOnDevice = Graphics_D3D11_CreateShadowMapTextures;
    b.ReleaseShadowMapOnDevice = Graphics_D3D11_ReleaseShadowMapTextures;
    b.SetDeviceShadowMapMatrices = Graphics_D3D11_SetShadowMapMatrices;
    b.SetDeviceShadowMapParams = Graphics_D3D11_SetShadowMapParams;
    b.MarkDeviceShadowMapDirty = Graphics_D3D11_MarkShadowMapConstantsDirty;
    b.CreateShaderOnDevice = Graphics_D3D11_CreateUserShader;
    b.ReleaseShaderOnDevice = Graphics_D3D11_ReleaseUserShader;
    b.RestoreDeviceDrawStates = Graphics_D3D11_ResetDrawStates;
    b.BindDeviceDepthBuffer = SlotBindDepth;
    b.FlushPendingVertices = SlotFlush;
    FillD3D11DrawSlots(&b);
    FillD3D11ShapeSlots(&b);
    return b;
}
} // namespace

int RegisterDirect3D11BackEnd() {
    static const GraphicsBackEnd table = MakeTable();
    return RegisterGraphicsBackEnd(2, &table);
}

} // namespace DuZiz
