#include "graphics/d3d9/d3d9_target.h"
#include "core/half_float.h"
#include "core/library.h"
#include "core/library_thread.h"
#include "core/log.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/d3d9/d3d9_device.h"
#include "model/model_draw.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/d3d9/d3d9_ops.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/graphics_system_state.h"
#include <cstring>

namespace DuZiz {

namespace {

struct LockState {
    IDirect3DSurface9* direct;     // the back buffer locked in place
    IDirect3DSurface9* pooled;     // the pooled copy
    int poolIndex;
};
LockState g_Lock = {nullptr, nullptr, -1};
// Held from a lock to its unlock: a device loss noticed meanwhile (while the
// lock waits for a pooled surface, say) is handled only after the unlock,
// since its restore frees the pooled surfaces, the locked one too.
D3D9DeviceOperationScope* g_lockScope = nullptr;

void FlushAndEndScene() {
    Graphics_D3D9_FlushPendingVertices(nullptr);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    Graphics_D3D9_EndScene();
}

const GraphTile* FirstTile(const GraphRecord* graph) {
    return graph && graph->image && graph->image->tileCount > 0 ? &graph->image->tiles[0] : nullptr;
}

bool IsRenderTarget(const GraphRecord* graph) {
    return graph && graph->image && graph->image->hardware && graph->image->request.drawTarget;
}

int ClampSurface(int surface) { return surface >= 0 && surface < 6 ? surface : 0; }

// The graph (0 for none) and surface that each render-target slot 1-7 was
// last bound to here. The front end writes the new target into the draw
// state before it asks for the slot, so the graph being replaced, whose
// samples are to be resolved, is known only from this record.
struct BoundTarget {
    int graph, surface;
};
BoundTarget g_boundTargets[8];

} // namespace

IDirect3DSurface9* D3D9GraphTargetSurface(const GraphRecord* graph, int surface) {
    const GraphTile* tile = FirstTile(graph);
    if (!tile) return nullptr;
    if (D3D9TileMultisample(*tile)) return D3D9TileMultisample(*tile);
    return D3D9TileFace(*tile, ClampSurface(surface));
}

// Copies the multisample surface of every tile into its face `index`.
static void ResolveTiles(GraphImage* image, int index) {
    if (!image || index < 0 || index > 5) return;
    for (int t = 0; t < image->tileCount; ++t) {
        IDirect3DSurface9* multisample = D3D9TileMultisample(image->tiles[t]);
        IDirect3DSurface9* face = D3D9TileFace(image->tiles[t], index);
        if (multisample && face) Graphics_D3D9_ResolveRenderTargetSurface(multisample, face);
    }
}

IDirect3DSurface9* D3D9ScreenTargetSurface() {
    return g_D3D9Objects.subBackSurface ? g_D3D9Objects.subBackSurface : g_D3D9Caps.backBuffer;
}

int Graphics_D3D9_SetRenderTarget(int index, int graph, int surface) {
    if (!g_D3D9.device || !g_GraphicsSystemState.programmableShaders) return -1;
    if (index < 1 || index > 7) return -1;
    FlushAndEndScene();
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    const BoundTarget bound = g_boundTargets[index];
    GraphRecord* current = bound.graph ? GetGraphRecord(bound.graph, 0) : nullptr;
    if (current && current->image && FirstTile(current) && D3D9TileMultisample(*FirstTile(current)))
        ResolveTiles(current->image, ClampSurface(bound.surface));
    GraphRecord* record = graph ? GetGraphRecord(graph, 0) : nullptr;
    if (!record) {
        g_DrawState.renderTargets[index - 1] = 0;
        g_DrawState.targetSurface[index] = 0;
        Graphics_D3D9_StateCache_SetRenderTarget(nullptr, index);
        g_boundTargets[index] = {0, 0};
        Graphics_D3D9_UpdateTargetAlphaSwitch();
        return 0;
    }
    if (!IsRenderTarget(record)) return -1;
    Graphics_D3D9_StateCache_SetRenderTarget(D3D9GraphTargetSurface(record, surface), index);
    g_boundTargets[index] = {graph, surface};
    return 0;
}

void Graphics_D3D9_ForgetBoundRenderTargets() {
    for (BoundTarget& b : g_boundTargets) b = {0, 0};
}

int Graphics_D3D9_SetDrawTarget(GraphRecord* target, GraphRecord* previous, D3D9ShadowMapObjects* shadowMap) {
    if (!g_D3D9.device) return -1;
    FlushAndEndScene();
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    if (previous && previous->image && FirstTile(previous) && D3D9TileMultisample(*FirstTile(previous)))
        ResolveTiles(previous->image, g_DrawState.targetSurface[0]);
    const int shadow = shadowMap ? 1 : 0;
    if (shadow != g_D3D9StateCache.shadowSwitch) {
        g_D3D9StateCache.shadowSwitch = shadow;
        Graphics_D3D9_SetShadowMapParams();
    }
    IDirect3DSurface9* mask = Graphics_D3D9_MaskScreenSurface();
    Graphics_D3D9_StateCache_SetRenderTarget(mask ? mask : D3D9TargetSurfaceOf(target, shadowMap), 0);
    Graphics_D3D9_BindDepthBuffer(target, shadowMap);
    return 0;
}

IDirect3DSurface9* D3D9TargetSurfaceOf(GraphRecord* target, D3D9ShadowMapObjects* shadowMap) {
    if (shadowMap) return shadowMap->surface;
    if (target) return D3D9GraphTargetSurface(target, g_DrawState.targetSurface[0]);
    return D3D9ScreenTargetSurface();
}

IDirect3DSurface9* D3D9RealDrawTargetSurface() {
    const int handle = g_DrawState.drawTarget;
    if (g_D3D9StateCache.shadowSwitch) {
        ShadowMapRecord* map = GetShadowMapRecord(handle);
        return map ? D3D9TargetSurfaceOf(nullptr, Graphics_D3D9_ShadowMapObjects(map)) : nullptr;
    }
    GraphRecord* graph = handle >= 0 ? GetGraphRecord(handle, 0) : nullptr;
    return D3D9TargetSurfaceOf(graph, nullptr);
}

int Graphics_D3D9_StartFrontScreenRefresh(int handle) {
    // The same 32 ms window timer as the dispatch layer's.
    return SetFrontScreenRefreshTimer(handle);
}

int Graphics_D3D9_BindDepthBuffer(GraphRecord* target, D3D9ShadowMapObjects* shadowMap) {
    if (!g_D3D9.device) return 0;
    IDirect3DSurface9* depth = g_D3D9Objects.depthBuffer;
    GraphRecord* chosen = g_DrawState.depthBuffer >= 0 ? GetGraphRecord(g_DrawState.depthBuffer, 0) : nullptr;
    const GraphTile* chosenTile = FirstTile(chosen);
    if (shadowMap) {
        depth = shadowMap->depth;
    } else if (Graphics_D3D9_MaskScreenSurface()) {
        // Masked draws go to the mask screen's work surface, of the screen's size.
        depth = g_D3D9Objects.depthBuffer;
    } else if (target) {
        if (chosenTile && D3D9TileDepth(*chosenTile) && chosen->width >= target->width &&
                   chosen->height >= target->height) {
            depth = D3D9TileDepth(*chosenTile);
        } else if (FirstTile(target) && D3D9TileDepth(*FirstTile(target))) {
            depth = D3D9TileDepth(*FirstTile(target));
        } else if (target->width > g_D3D9Objects.depthWidth || target->height > g_D3D9Objects.depthHeight) {
            depth = nullptr;
        }
    } else if (chosenTile && D3D9TileDepth(*chosenTile) && chosen->width >= g_DrawState.targetWidth &&
               chosen->height >= g_DrawState.targetHeight) {
        depth = D3D9TileDepth(*chosenTile);
    }
    SetD3D9DepthStencilSurface(depth);
    return 0;
}

int Graphics_D3D9_SetDrawArea() {
    if (!g_D3D9.device) return -1;
    const IntRect& a = g_DrawState.drawArea;
    if (a.right <= a.left || a.bottom <= a.top) return -1;
    // A sub-graph is drawn into through the surface it shares: the draw
    // area lies at its place there, which also keeps the draws inside its
    // box. The mask screen's work surface is the sub-graph's own size.
    int x = 0, y = 0;
    if (!Graphics_D3D9_MaskScreenSurface()) GetDrawTargetPlace(&x, &y);
    Graphics_D3D9_StateCache_SetPixelOrigin(x, y);
    Graphics_D3D9_SetViewportRect(a.left + x, a.top + y, a.right + x, a.bottom + y);
    const RECT scissor = {a.left + x, a.top + y, a.right + x, a.bottom + y};
    Graphics_D3D9_StateCache_SetScissorRect(&scissor);
    Graphics_D3D9_SetProjectionFromDrawState(0, 1);
    g_DrawState.begun2D = 1;
    return 0;
}

int Graphics_D3D9_ClearDrawTarget(const RECT* rect) {
    if (!g_D3D9.device) return 0;
    const int handle = g_DrawState.drawTarget;
    GraphRecord* target = handle >= 0 ? GetGraphRecord(handle, 0) : nullptr;
    FlushAndEndScene();
    if (target && !FirstTile(target)) return 0;
    // While the mask screen is on, the draws go to its work surface: the
    // clear goes to the surface the target is drawn into, the samples of a
    // multisampled graph, which are copied over its face when it stops
    // being the target.
    IDirect3DSurface9* surface =
        target ? D3D9GraphTargetSurface(target, g_DrawState.targetSurface[0]) : D3D9ScreenTargetSurface();
    IDirect3DSurface9* mask = Graphics_D3D9_MaskScreenSurface();
    if (mask) Graphics_D3D9_StateCache_SetRenderTarget(surface, 0);
    // A sub-graph clears its own box of the surface it shares.
    int x = 0, y = 0;
    GetDrawTargetPlace(&x, &y);
    Graphics_D3D9_SetViewportRect(x, y, x + g_DrawState.targetWidth, y + g_DrawState.targetHeight);
    const int* bg = g_GraphicsSystemState.screen.backgroundColor;
    const D3DCOLOR colour = D3DCOLOR(uint32_t(bg[3] & 0xFF) << 24 | uint32_t(bg[0] & 0xFF) << 16 |
                                     uint32_t(bg[1] & 0xFF) << 8 | uint32_t(bg[2] & 0xFF));
    if (rect) {
        const D3DRECT r = {x + rect->left, y + rect->top, x + rect->right, y + rect->bottom};
        ClearD3D9Device(1, &r, D3DCLEAR_TARGET, colour, 1.0f);
    } else {
        ClearD3D9Device(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f);
    }
    if (g_D3D9Objects.depthBuffer) ClearD3D9Device(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f);
    if (mask) {
        Graphics_D3D9_StateCache_SetRenderTarget(mask, 0);
        x = y = 0;
    }
    const IntRect& a = g_DrawState.drawArea;
    Graphics_D3D9_SetViewportRect(a.left + x, a.top + y, a.right + x, a.bottom + y);
    return 0;
}

int Graphics_D3D9_LockDrawTarget(const IntRect* rect, BaseImage* out, int handle, GraphRecord* graph, int surface,
                                 int, int readOnly, int tile) {
    if (!g_D3D9.device || !rect || !out) return -1;
    if (g_Lock.direct || g_Lock.pooled) return -1;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) return -1;
    D3D9DeviceOperationScope operation;
    FlushAndEndScene();
    const DWORD flags = readOnly ? D3DLOCK_READONLY : 0;
    IDirect3DSurface9* source;
    D3DFORMAT format;
    const RECT r = {rect->left, rect->top, rect->right, rect->bottom};
    D3DLOCKED_RECT locked = {};
    const bool isGraph = graph && handle != kDrawTargetBackScreen && handle != kDrawTargetFrontScreen;
    if (isGraph) {
        if (!graph->image || tile < 0 || tile >= graph->image->tileCount) return -1;
        const GraphTile& t = graph->image->tiles[tile];
        source = D3D9TileMultisample(t) ? D3D9TileMultisample(t) : D3D9TileFace(t, ClampSurface(surface));
        format = D3D9ImageFormat(graph->image);
    } else {
        source = D3D9ScreenTargetSurface();
        format = g_D3D9Caps.backBufferFormat;
        if (g_D3D9Caps.backBufferLockUsable && source == g_D3D9Caps.backBuffer &&
            SUCCEEDED(LockD3D9SurfaceRect(source, &locked, &r, flags))) {
            g_Lock.direct = source;
        }
    }
    const ColorFormat* cf = Graphics_D3D9_GetColorFormatFromD3DFormat(format);
    if (!source || !cf) {
        if (g_Lock.direct) UnlockD3D9SurfaceRect(g_Lock.direct);
        g_Lock.direct = nullptr;
        return -1;
    }
    if (!g_Lock.direct) {
        IDirect3DSurface9* target = nullptr;
        if (FAILED(CreateD3D9RenderTarget(UINT(width), UINT(height), format, D3DMULTISAMPLE_NONE, 0, FALSE, &target,
                                          nullptr))) {
            AddLogLine(L"バックバッファロック用描画可能サーフェスの作成に失敗しました\n");
            return -1;
        }
        const int index = D3D9AcquireUploadWaiting(
            [&] { return Graphics_D3D9_UploadPool_AcquireSurface(width, height, format, nullptr); });
        if (index < 0) {
            AddLogLine(L"バックバッファロック用システムメモリサーフェスの作成に失敗しました\n");
            ReleaseD3D9Object(target);
            return -1;
        }
        IDirect3DSurface9* pooled = g_D3D9UploadPool.surfaces[index].surface;
        if (FAILED(StretchD3D9Rect(source, &r, target, nullptr, D3DTEXF_NONE)) ||
            FAILED(GetD3D9RenderTargetData(target, pooled)) ||
            FAILED(LockD3D9SurfaceRect(pooled, &locked, nullptr, flags))) {
            ReleaseD3D9Object(target);
            Graphics_D3D9_UploadPool_ReleaseSurface(index, nullptr);
            return -1;
        }
        ReleaseD3D9Object(target);
        g_Lock.pooled = pooled;
        g_Lock.poolIndex = index;
    }
    std::memset(out, 0, sizeof(*out));
    out->format = *cf;
    out->width = width;
    out->height = height;
    out->pitch = locked.Pitch;
    out->pixels = locked.pBits;
    out->mipLevelCount = 0;
    g_lockScope = new D3D9DeviceOperationScope;
    return 0;
}

int Graphics_D3D9_UnlockDrawTarget() {
    if (g_Lock.pooled) {
        UnlockD3D9SurfaceRect(g_Lock.pooled);
        Graphics_D3D9_UploadPool_ReleaseSurface(g_Lock.poolIndex, nullptr);
    } else if (g_Lock.direct) {
        UnlockD3D9SurfaceRect(g_Lock.direct);
    }
    g_Lock = {nullptr, nullptr, -1};
    // Last: a loss noticed during the lock is handled here.
    D3D9DeviceOperationScope* scope = g_lockScope;
    g_lockScope = nullptr;
    delete scope;
    return 0;
}

uint32_t D3D9PixelToColour(const ColorFormat* format, const void* pixel) {
    int red = 0, green = 0, blue = 0;
    if (format->floatFlag && format->channelCount > 0) {
        float ch[4] = {0, 1, 1, 1};
        for (int i = 0; i < format->channelCount && i < 4; ++i) {
            if (format->channelBits == 16) {
                uint16_t h;
                std::memcpy(&h, static_cast<const uint8_t*>(pixel) + 2 * i, 2);
                ch[i] = HalfToFloat(h);
            } else {
                std::memcpy(&ch[i], static_cast<const uint8_t*>(pixel) + 4 * i, 4);
            }
        }
        auto to255 = [](float v) { return !(v > 0) ? 0 : v >= 1 ? 255 : int(v * 255); };
        red = to255(ch[0]);
        green = to255(format->channelCount >= 2 ? ch[1] : 1.0f);
        blue = to255(format->channelCount >= 3 ? ch[2] : 1.0f);
    } else {
        uint32_t value = 0;
        std::memcpy(&value, pixel, format->bytesPerPixel <= 4 ? format->bytesPerPixel : 4);
        UnpackColorForFormat(format, value, &red, &green, &blue, nullptr);
    }
    return 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

int Graphics_D3D9_GetDrawTargetPixel(int x, int y) {
    if (!g_D3D9.device) return -1;
    FlushAndEndScene();
    // The front end's lock finds the pixel where the draw target lies in its
    // surface: a sub-graph's pixels lie at its place in the graph it shares.
    const IntRect r = {x, y, x + 1, y + 1};
    BaseImage image;
    if (LockDrawTargetToBaseImage(&r, &image, -1, -1, -1, 0, 0) < 0) return -1;
    const uint32_t colour = D3D9PixelToColour(&image.format, image.pixels);
    UnlockDrawTarget();
    return int(colour);
}

int Graphics_D3D9_CheckDepthBufferGraph(GraphRecord* graph) {
    if (!graph) return 0;
    if (!IsRenderTarget(graph)) return -1;
    return FirstTile(graph) && D3D9TileDepth(*FirstTile(graph)) ? 0 : -1;
}

int Graphics_D3D9_UpdateTargetAlphaSwitch() {
    int value = 0;
    bool others = false;
    for (int i = 0; i < 7; ++i) others = others || g_DrawState.renderTargets[i] != 0;
    const int h = g_DrawState.drawTarget;
    if (!others && h != kDrawTargetBackScreen && h != kDrawTargetFrontScreen && h != kDrawTargetScreenBuffer1 &&
        h != kDrawTargetScreenBuffer2) {
        GraphRecord* g = GetGraphRecord(h, 0);
        if (g && g->image && g->image->request.alpha && g->image->hardware) value = 1;
    }
    if (value != g_D3D9StateCache.targetAlphaSwitch) {
        // What waits in the batch was built for the old target.
        Graphics_D3D9_FlushPendingVertices(nullptr);
        g_D3D9StateCache.targetAlphaSwitch = value;
        g_D3D9DrawWords.blendStatesDirty = 1;
        g_D3D9StateCache.statesChanged = 1;
    }
    return 0;
}

int Graphics_D3D9_ClearGraph(GraphRecord* graph, int red, int green, int blue, int alpha) {
    if (!g_D3D9.device) return -1;
    if (!IsRenderTarget(graph)) return 2;
    FlushAndEndScene();
    const D3DCOLOR colour = D3DCOLOR(uint32_t(alpha & 0xFF) << 24 | uint32_t(red & 0xFF) << 16 |
                                     uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF));
    for (int i = 0; i < graph->image->tileCount; ++i) {
        const GraphTile& t = graph->image->tiles[i];
        const RECT r = {0, 0, t.usedWidth, t.usedHeight};
        for (int f = 0; f < (graph->image->request.cubeMap ? 6 : 1); ++f)
            if (D3D9TileFace(t, f)) ColorFillD3D9Surface(D3D9TileFace(t, f), &r, colour);
        // Drawing goes to the samples, which are copied over the face when
        // the graph stops being the target: they take the colour too.
        if (D3D9TileMultisample(t)) ColorFillD3D9Surface(D3D9TileMultisample(t), &r, colour);
    }
    return 0;
}

int Graphics_D3D9_CopyDrawTargetRectToGraph(GraphRecord* dest, GraphRecord* source, int drawTarget, int surface,
                                            const IntRect* rect, int destX, int destY) {
    if (!g_D3D9.device) return -1;
    if (!dest || !rect) return -1;
    FlushAndEndScene();
    // Within one image source and destination are one surface, between
    // whose rectangles the device does not copy: such a copy goes through
    // memory, as one into a graph that is no target does, and so reads the
    // source as it was where the two areas overlap.
    const bool sameImage = source && source->image == dest->image;
    if (IsRenderTarget(dest) && !sameImage) {
        IDirect3DSurface9* from = source ? D3D9GraphTargetSurface(source, surface) : D3D9ScreenTargetSurface();
        const GraphTile* tile = FirstTile(dest);
        IDirect3DSurface9* to = tile ? D3D9TileFace(*tile, 0) : nullptr;
        if (from && to) {
            // A part of a draw-target graph lies at its place in the surface,
            // on either side of the copy.
            const int fromX = source ? source->imageX : 0, fromY = source ? source->imageY : 0;
            const RECT s = {fromX + rect->left, fromY + rect->top, fromX + rect->right, fromY + rect->bottom};
            const int x = destX + dest->imageX, y = destY + dest->imageY;
            const RECT d = {x, y, x + (rect->right - rect->left), y + (rect->bottom - rect->top)};
            StretchD3D9Rect(from, &s, to, &d, D3DTEXF_NONE);
            // Drawing into the graph goes to its samples, which are copied
            // over the face when it stops being the target: they take the
            // copied rectangle too.
            if (IDirect3DSurface9* samples = D3D9TileMultisample(*tile))
                StretchD3D9Rect(to, &d, samples, &d, D3DTEXF_NONE);
        }
        return 0;
    }
    // The lock reads the source's surface, where a sub-graph lies at its
    // place.
    const int fromX = source ? source->imageX : 0, fromY = source ? source->imageY : 0;
    const IntRect from = {fromX + rect->left, fromY + rect->top, fromX + rect->right, fromY + rect->bottom};
    BaseImage image;
    if (Graphics_D3D9_LockDrawTarget(&from, &image, drawTarget, source, surface, 0, 1, 0) < 0) return -1;
    const IntRect whole = {0, 0, image.width, image.height};
    Graphics_D3D9_TransferImageToGraph(&whole, destX, destY, dest->header.handle, &image, nullptr, 0, 0, 0);
    Graphics_D3D9_UnlockDrawTarget();
    return 0;
}

int Graphics_D3D9_CopyMovieFrameToGraph(void*, GraphRecord*) {
    if (!g_D3D9.device) return -1;
    // No movie decoder of this program offers a Direct3D 9 surface.
    return 0;
}

} // namespace DuZiz
