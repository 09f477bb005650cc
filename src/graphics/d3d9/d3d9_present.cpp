/*
 * Ends a frame by drawing what is still queued, carrying the finished sub back buffer into the
 * back buffer and presenting the swap chain. CopySubBackBufferToBackBuffer drives this: rectangles
 * first, then the flushes and the end of the scene, then one of three transfer roads, then the
 * present. The letterbox road draws through the state cache, so it brackets its work with
 * EnterBackBuffer and LeaveBackBuffer, which keep the previous targets, viewport, filters and
 * depth state in a TransferStates. Screen and window settings are read from the global state, and
 * a small countdown carries the margin painting from one frame to the next.
 */
#include "graphics/d3d9/d3d9_present.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_device.h"
#include "model/model_draw.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/convert_blit.h"
#include "graphics/draw/draw_state.h"
#include "graphics/soft/memimg.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graph/display_modes.h"
#include "graphics/graphics_system_state.h"
#include "core/library_modules.h"
#include "core/log.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "core/win_api.h"
#include <cstring>

namespace DuZiz {

namespace {
// A scale of zero or less counts as 1, so a destination computed from an unset scale keeps its
// area.
double Scale(double s) { return s > 0 ? s : 1.0; }

// Frames left on which the margins around a centred picture are painted
// once more after the window was painted (maximise, restore, uncover).
int g_BorderPaintCountdown = 0;

// Both tests are needed: a full screen whose effective mode is 0 gets its destination the way a
// window does.
bool ExclusiveFullScreen() {
    return !IsWindowedMode() && g_GraphicsSystemState.screen.effectiveFullScreenMode != 0;
}

// Palette-screen emulation: the software screen, read through the
// emulation's palette, converted into a system-memory texture of the sub
// back buffer's size and format and sent to the sub back buffer.
// -1 when no upload texture can be had (the message step ended the wait).
int UploadPaletteScreen(IDirect3DSurface9* sub) {
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    const D3D9BackEndObjects& o = g_D3D9Objects;
    MEMIMG* screen = GetMainSoftwareScreen();
    // A missing screen, an unknown target format or an empty sub back buffer gives 0, not -1, so
    // the frame goes on with what the sub back buffer already holds.
    if (!screen || !MemImg_IsValid(screen) || !screen->store || !screen->store->format) return 0;
    const ColorFormat* target = Graphics_D3D9_GetColorFormatFromD3DFormat(o.subBackFormat);
    if (!target || o.subBackWidth < 1 || o.subBackHeight < 1) return 0;
    const int index = Graphics_D3D9_AcquireUploadTextureWaiting(0, o.subBackWidth, o.subBackHeight, 1, o.subBackFormat);
    if (index < 0) return -1;
    IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(g_D3D9UploadPool.textures[index].texture);
    D3DLOCKED_RECT locked = {};
    if (texture && SUCCEEDED(LockD3D9TextureRect(texture, 0, &locked, nullptr, D3DLOCK_DISCARD))) {
        // The format is copied before its palette is replaced, so the software screen's own format
        // keeps its palette.
        ColorFormat source = *screen->store->format;
        std::memcpy(source.palette, s.paletteScreenPalette, sizeof source.palette);
        source.highestPaletteIndex = 255;
        // The smaller of the two sizes is converted: a 640 x 480 screen and a 320 x 240 sub back
        // buffer give 320 x 240, which neither reads past the screen nor writes past the texture.
        const int rect[4] = {0, 0, screen->width < o.subBackWidth ? screen->width : o.subBackWidth,
                             screen->height < o.subBackHeight ? screen->height : o.subBackHeight};
        ConvertImageFormatBlit(locked.pBits, locked.Pitch, target, screen->pixels, screen->store->pitch, &source, nullptr,
                               0, nullptr, rect, 0, 0, 0, 0, 0, 0, 0, 0);
        UnlockD3D9TextureRect(texture, 0);
        IDirect3DSurface9* level = nullptr;
        if (SUCCEEDED(GetD3D9TextureSurfaceLevel(texture, 0, &level)) && level) {
            // This kind of copy needs a system-memory source and a default-pool destination, hence
            // the upload texture in between. The level surface holds a reference of its own and is
            // released right after the copy.
            UpdateD3D9SurfaceRaw(level, nullptr, sub, nullptr);
            ReleaseD3D9Object(level);
        }
    }
    // Reached after a failed lock as well, so an acquired pool entry is given back on each road
    // out.
    Graphics_D3D9_UploadPool_ReleaseTexture(index);
    return 0;
}
// The window's client area outside the picture, filled with the background
// colour (black when none is set).
void PaintWindowMargins(HWND window, const RECT& picture) {
    EnsureWindowsApi();
    RECT client = {};
    if (!window || !WinApi.GetClientRect || !WinApi.GetClientRect(window, &client)) return;
    // Nothing to paint when the picture fills the client area exactly; leaving here means no
    // device context has to be released.
    if (client.left == picture.left && client.top == picture.top && client.right == picture.right &&
        client.bottom == picture.bottom)
        return;
    HDC dc = WinApi.GetDC(window);
    if (!dc) return;
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    const int* bg = s.backgroundColorSet ? s.backgroundColor : nullptr;
    // A null brush, from an unset colour or a failed creation, falls back to the stock black
    // brush. The created brush is the one deleted below, since stock objects are not the caller's
    // to delete.
    HBRUSH created = bg ? WinApi.CreateSolidBrush(RGB(bg[0], bg[1], bg[2])) : nullptr;
    HBRUSH brush = created ? created : static_cast<HBRUSH>(WinApi.GetStockObject(BLACK_BRUSH));
    RECT bands[4];
    ComputeMarginBands(client, picture, bands);
    for (const RECT& band : bands)
        if (band.right > band.left && band.bottom > band.top) WinApi.FillRect(dc, &band, brush);
    if (created) WinApi.DeleteObject(created);
    WinApi.ReleaseDC(window, dc);
}
} // namespace

// The side bands span just the picture's height, so no pixel is painted twice. Client
// 0,0-1920,1080 with picture 320,180-1600,900 gives top 0,0-1920,180, bottom 0,900-1920,1080, left
// 0,180-320,900 and right 1600,180-1920,900.
void ComputeMarginBands(const RECT& client, const RECT& picture, RECT bands[4]) {
    bands[0] = {client.left, client.top, client.right, picture.top};
    bands[1] = {client.left, picture.bottom, client.right, client.bottom};
    bands[2] = {client.left, picture.top, picture.left, picture.bottom};
    bands[3] = {picture.right, picture.top, client.right, picture.bottom};
}

// Starts from the whole screen as the source. In exclusive full screen the destination is the same
// rectangle; otherwise the window settings decide it, and whether a user window is set is passed
// along.
void ComputeD3D9PresentRects(RECT* source, RECT* destination) {
    int sw = 0, sh = 0;
    GetScreenSizeOrDefault(&sw, &sh);
    *source = {0, 0, sw, sh};
    if (ExclusiveFullScreen()) {
        *destination = *source;
    } else {
        int r[4];
        ComputeWindowModeDestination(g_WindowState.userWindow != nullptr, r);
        *destination = {r[0], r[1], r[2], r[3]};
    }
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    // The condition is the exact opposite of ExclusiveFullScreen. The 320 x 240 mode then replaces
    // both rectangles: with a window scale of 1.5 the 320 x 240 source goes to 960 x 720.
    if ((IsWindowedMode() || s.effectiveFullScreenMode == 0) && s.mode320x240) {
        *source = {0, 0, 320, 240};
        *destination = {0, 0, int(640 * Scale(g_WindowState.scaleX)), int(480 * Scale(g_WindowState.scaleY))};
    }
}

namespace {

// The device states the transfer into the back buffer changes, kept in the
// state cache's terms so they go back through it.
struct TransferStates {
    D3DVIEWPORT9 viewport;
    int pixelOriginX, pixelOriginY;   // a sub-graph's place while it is the draw target
    int magFilter, minFilter, filterMode;
    // Plain pointers copied from the cache; no reference is added here.
    IDirect3DSurface9* targets[kD3D9RenderTargets];
    int targetCount;
    int zEnable;
};

// Saves the states and makes the back buffer the only render target.
void EnterBackBuffer(TransferStates* saved) {
    // Reads the old values from the cache before the first setter below changes them.
    // LeaveBackBuffer must follow with the same structure, or later draws go on into the back
    // buffer.
    D3D9StateCache& c = g_D3D9StateCache;
    saved->viewport = c.viewport;
    saved->pixelOriginX = c.pixelOriginX;
    saved->pixelOriginY = c.pixelOriginY;
    saved->magFilter = c.sampler[0].magFilter;
    saved->minFilter = c.sampler[0].minFilter;
    saved->filterMode = c.textureFilterMode;
    int count = g_GraphicsSystemState.simultaneousRenderTargets;
    // Clamped to 1..kD3D9RenderTargets, so slot 0 is saved even for a count of 0 and the arrays
    // are not overrun.
    saved->targetCount = count < 1 ? 1 : count > kD3D9RenderTargets ? kD3D9RenderTargets : count;
    for (int i = 0; i < saved->targetCount; ++i) saved->targets[i] = c.renderTarget[i];
    saved->zEnable = c.zEnable;
    // The further targets come off before the back buffer goes in: Direct3D 9 wants simultaneous
    // targets of one size, and theirs need not match the back buffer's.
    for (int i = 1; i < saved->targetCount; ++i) Graphics_D3D9_StateCache_SetRenderTarget(nullptr, i);
    Graphics_D3D9_StateCache_SetRenderTarget(g_D3D9Caps.backBuffer, 0);
}

void LeaveBackBuffer(const TransferStates& saved) {
    for (int i = 0; i < saved.targetCount; ++i) Graphics_D3D9_StateCache_SetRenderTarget(saved.targets[i], i);
    Graphics_D3D9_StateCache_SetSamplerFilter(0, 16, saved.magFilter);
    Graphics_D3D9_StateCache_SetSamplerFilter(0, 17, saved.minFilter);
    // Written directly and after the two filter setters, so the mode ends at the saved value
    // whatever they leave in it.
    g_D3D9StateCache.textureFilterMode = saved.filterMode;
    Graphics_D3D9_StateCache_SetZEnable(saved.zEnable);
    D3D9StateCache& c = g_D3D9StateCache;
    const int force = c.forceApply;
    // Setting render target 0 makes Direct3D 9 reset the viewport to the whole surface. The origin
    // and viewport are therefore put back after the targets and with forceApply raised, not left
    // to a comparison with cached values. The previous force value returns afterwards.
    c.forceApply = 1;
    Graphics_D3D9_StateCache_SetPixelOrigin(saved.pixelOriginX, saved.pixelOriginY);
    Graphics_D3D9_StateCache_SetViewport(&saved.viewport);
    c.forceApply = force;
}

// The letterbox margins: the whole back buffer in the background colour.
void ClearBackBuffer() {
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    const int* bg = s.backgroundColor;
    // The array is in the order red, green, blue, alpha, while the macro takes alpha first.
    const D3DCOLOR colour = s.backgroundColorSet ? D3DCOLOR_ARGB(bg[3], bg[0], bg[1], bg[2]) : D3DCOLOR_XRGB(0, 0, 0);
    ClearD3D9Device(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f);
}

// The sub back buffer texture as the only texture of a fixed-function
// draw: its colour, no alpha test, no blending.
void SelectSubBackBufferStages() {
    // The alpha reference and texture factor are taken over from the applied description. This
    // draw uses neither, so there is no reason to change them.
    const BlendStageDescription& applied = g_D3D9BlendCache.applied;
    BlendStageDescription d = {};
    d.alphaTestEnable = 0;
    d.alphaFunc = D3DCMP_LESS;
    d.alphaRef = applied.alphaRef;
    d.alphaBlendEnable = 0;
    d.separateAlphaEnable = 0;
    d.textureFactor = applied.textureFactor;
    d.srcBlend = d.destBlend = d.blendOp = -1;
    d.srcBlendAlpha = d.destBlendAlpha = d.blendOpAlpha = -1;
    d.stageCount = 2;
    for (BlendStageEntry& e : d.stages) e = {nullptr, -1, -1, -1, -1, -1, -1, -1, -1};
    BlendStageEntry& first = d.stages[0];
    first.texture = g_D3D9Objects.subBackTexture;
    first.texCoordIndex = 0;
    first.result = 0;
    first.colorOp = D3DTOP_SELECTARG1;
    first.colorArg1 = D3DTA_TEXTURE;
    first.alphaOp = D3DTOP_SELECTARG1;
    // In stage 0 the current colour is the vertex diffuse, so alpha comes from the quad's
    // 0xFFFFFFFF and not from the texture.
    first.alphaArg1 = D3DTA_CURRENT;
    // A disabled colour operation ends the stage cascade, so stage 1 closes the description.
    d.stages[1].colorOp = D3DTOP_DISABLE;
    d.stages[1].alphaOp = D3DTOP_DISABLE;
    Graphics_D3D9_StateCache_SetBlendStages(&d, 0, 0, 0);
}

} // namespace

int DrawSubBackBufferToBackBuffer(const RECT* source) {
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    // Must run first: it refreshes the letterbox rectangle that is copied on the next line.
    ComputeScreenLetterboxRect();
    const RECT letterbox = {s.letterboxRect[0], s.letterboxRect[1], s.letterboxRect[2], s.letterboxRect[3]};
    // True when the letterbox has an area. The whole back buffer is then cleared and the picture
    // laid over it, so the bars need no rectangles of their own.
    const bool margins = letterbox.right > letterbox.left && letterbox.bottom > letterbox.top;
    TransferStates saved;
    if (!g_D3D9Objects.subBackTexture) {
        // Linear filtering needs both a stretch filter other than 1 and a device that can magnify
        // linearly in StretchRect; otherwise the nearest pixel is taken.
        const bool linear = s.stretchFilter != 1 && (g_D3D9Caps.caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR);
        if (margins) {
            // Just the clear needs the back buffer as render target; StretchRect names its
            // surfaces itself, so the states go back before it.
            EnterBackBuffer(&saved);
            ClearBackBuffer();
            LeaveBackBuffer(saved);
        }
        const HRESULT hr = StretchD3D9Rect(g_D3D9Objects.subBackSurface, source, g_D3D9Caps.backBuffer, &letterbox,
                                           linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        if (FAILED(hr)) {
            AddLogLineFormat(L"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<unsigned>(hr));
            return -1;
        }
        return 0;
    }
    EnterBackBuffer(&saved);
    if (margins) ClearBackBuffer();
    Graphics_D3D9_BeginScene();
    const int filter = s.stretchFilter == 1 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    Graphics_D3D9_StateCache_SetSamplerFilter(0, 16, filter);
    Graphics_D3D9_StateCache_SetSamplerFilter(0, 17, filter);
    Graphics_D3D9_StateCache_SetZEnable(0);
    // Both shaders and the buffers are taken off because the quad below is a fixed-function draw
    // from plain memory.
    Graphics_D3D9_StateCache_ResetVertexShader(0);
    Graphics_D3D9_StateCache_ResetPixelShader(0);
    Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
    Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
    SelectSubBackBufferStages();
    Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // The fields follow the order Direct3D 9 fixes for these format flags: 16 bytes of position, 4
    // of colour, 8 of texture coordinates, 28 in all.
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
        float u, v;
    };
    static_assert(sizeof(Vertex) == 28, "XYZRHW | DIFFUSE | TEX1");
    const float tw = float(g_D3D9Objects.subBackWidth > 0 ? g_D3D9Objects.subBackWidth : 1);
    const float th = float(g_D3D9Objects.subBackHeight > 0 ? g_D3D9Objects.subBackHeight : 1);
    // Direct3D 9 puts pixel centres on whole coordinates but texel centres on halves, so the quad
    // moves half a pixel up and left. For a 640 wide letterbox it runs from -0.5 to 639.5, and
    // pixel 0 reads u = 0.5 / 640, the centre of texel 0, when the source is 640 wide too.
    const float l = float(letterbox.left) - 0.5f, t = float(letterbox.top) - 0.5f;
    const float r = float(letterbox.right) - 0.5f, b = float(letterbox.bottom) - 0.5f;
    const float u0 = float(source->left) / tw, u1 = float(source->right) / tw;
    const float v0 = float(source->top) / th, v1 = float(source->bottom) / th;
    const Vertex quad[4] = {{l, t, 0, 1, 0xFFFFFFFF, u0, v0},
                            {r, t, 0, 1, 0xFFFFFFFF, u1, v0},
                            {l, b, 0, 1, 0xFFFFFFFF, u0, v1},
                            {r, b, 0, 1, 0xFFFFFFFF, u1, v1}};
    DrawD3D9PrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    ++g_GraphicsSystemState.drawCallCounter;
    Graphics_D3D9_EndScene();
    // The next draw chooses its own shaders, stages and vertex format.
    g_D3D9DrawWords.blendStatesDirty = 1;
    g_D3D9DrawWords.textureChanged = 1;
    g_D3D9StateCache.drawPrepWord = 0;
    LeaveBackBuffer(saved);
    return 0;
}

// The copy source: the display area clamped into the screen while it is
// set, else the whole screen. False when the clamped area is empty.
bool SubBackBufferCopySource(RECT* copy) {
    // Each edge is clamped by itself. On a 640 x 480 screen the area -10,20,700,400 becomes
    // 0,20,640,400, while one from x 700 to 800 collapses to 640..640 and gives false.
    int sw = 0, sh = 0;
    GetScreenSizeOrDefault(&sw, &sh);
    *copy = {0, 0, sw, sh};
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    if (!s.displayAreaSet) return true;
    const int* a = s.displayArea;
    copy->left = a[0] < 0 ? 0 : a[0] > sw ? sw : a[0];
    copy->top = a[1] < 0 ? 0 : a[1] > sh ? sh : a[1];
    copy->right = a[2] < 0 ? 0 : a[2] > sw ? sw : a[2];
    copy->bottom = a[3] < 0 ? 0 : a[3] > sh ? sh : a[3];
    return copy->right > copy->left && copy->bottom > copy->top;
}

int CopySubBackBufferToBackBuffer() {
    RECT source, destination;
    ComputeD3D9PresentRects(&source, &destination);
    // Queued 2D vertices and a pending model still belong to this frame's picture, so they are
    // drawn before the scene ends and the surface is copied.
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    Graphics_D3D9_EndScene();
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    IDirect3DSurface9* sub = g_D3D9Objects.subBackSurface;
    if (sub) {
        RECT copy;
        if (!SubBackBufferCopySource(&copy)) return -1;
        const bool useDisplayRect = s.displayAreaSet != 0;
        if (s.paletteScreenEmulation && UploadPaletteScreen(sub) < 0) return -1;
        // A null destination means the whole back buffer. A display area smaller than that is
        // stretched over it, with the nearest-pixel filter named for it.
        if (IsWindowedMode()) {
            const HRESULT hr = StretchD3D9Rect(sub, &copy, g_D3D9Caps.backBuffer, nullptr,
                                               useDisplayRect ? D3DTEXF_POINT : D3DTEXF_NONE);
            if (FAILED(hr)) {
                AddLogLineFormat(L"Direct3DDevice9 StretchRect 失敗 箇所１ 戻り値 0x%08x", static_cast<unsigned>(hr));
                return -1;
            }
        } else if (s.requestedFullScreenMode == 2) {
            const HRESULT hr = StretchD3D9Rect(sub, &copy, g_D3D9Caps.backBuffer, nullptr, D3DTEXF_NONE);
            if (FAILED(hr)) {
                AddLogLineFormat(L"Direct3DDevice9 StretchRect 失敗 箇所２ 戻り値 0x%08x", static_cast<unsigned>(hr));
                return -1;
            }
        } else if (DrawSubBackBufferToBackBuffer(&copy) < 0) {
            AddLogLine(L"サブバックバッファの内容をバックバッファへ転送する処理が失敗しました");
            return -1;
        }
    }
    // While minimised, or without a swap chain, the present is skipped and the result is still 0.
    if (g_D3D9.swapChain && !g_WindowState.minimized) {
        const WindowState& w = g_WindowState;
        HWND window = static_cast<HWND>(GetDrawTargetWindow());
        if (IsWindowedMode()) {
            if (FAILED(PresentD3D9SwapChain(&source, &destination, window))) return -1;
            if (!w.userWindow && !w.toolbar && w.maximized && !w.fitClientSize && !w.fitWindowSize) {
                if (w.painted) {
                    g_WindowState.painted = 0;
                    // Set to 3 and counted down in the same frame, so the margins are painted in
                    // this frame and the next two. The painted flag is cleared here so that one
                    // paint starts one countdown.
                    g_BorderPaintCountdown = 3;
                }
                if (g_BorderPaintCountdown > 0) {
                    --g_BorderPaintCountdown;
                    PaintWindowMargins(window, destination);
                }
            }
        } else if (FAILED(PresentD3D9SwapChain(nullptr, nullptr, window))) {
            return -1;
        }
    }
    // No present happens while minimised, so a program that runs on in the background waits here,
    // which keeps its loop from spinning freely.
    if (g_WindowState.runInBackground && !s.vblankWaitOff && g_WindowState.minimized) WaitForVSync();
    return 0;
}

} // namespace DuZiz
