#include "graphics/d3d9/d3d9_present.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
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
double Scale(double s) { return s > 0 ? s : 1.0; }

// Frames left on which the margins around a centred picture are painted
// once more after the window was painted (maximise, restore, uncover).
int g_BorderPaintCountdown = 0;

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
    if (!screen || !MemImg_IsValid(screen) || !screen->store || !screen->store->format) return 0;
    const ColorFormat* target = Graphics_D3D9_GetColorFormatFromD3DFormat(o.subBackFormat);
    if (!target || o.subBackWidth < 1 || o.subBackHeight < 1) return 0;
    const int index = Graphics_D3D9_AcquireUploadTextureWaiting(0, o.subBackWidth, o.subBackHeight, 1, o.subBackFormat);
    if (index < 0) return -1;
    IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(g_D3D9UploadPool.textures[index].texture);
    D3DLOCKED_RECT locked = {};
    if (texture && SUCCEEDED(LockD3D9TextureRect(texture, 0, &locked, nullptr, D3DLOCK_DISCARD))) {
        ColorFormat source = *screen->store->format;
        std::memcpy(source.palette, s.paletteScreenPalette, sizeof source.palette);
        source.highestPaletteIndex = 255;
        const int rect[4] = {0, 0, screen->width < o.subBackWidth ? screen->width : o.subBackWidth,
                             screen->height < o.subBackHeight ? screen->height : o.subBackHeight};
        ConvertImageFormatBlit(locked.pBits, locked.Pitch, target, screen->pixels, screen->store->pitch, &source, nullptr,
                               0, nullptr, rect, 0, 0, 0, 0, 0, 0, 0, 0);
        UnlockD3D9TextureRect(texture, 0);
        IDirect3DSurface9* level = nullptr;
        if (SUCCEEDED(GetD3D9TextureSurfaceLevel(texture, 0, &level)) && level) {
            UpdateD3D9SurfaceRaw(level, nullptr, sub, nullptr);
            ReleaseD3D9Object(level);
        }
    }
    Graphics_D3D9_UploadPool_ReleaseTexture(index);
    return 0;
}
// The window's client area outside the picture, filled with the background
// colour (black when none is set).
void PaintWindowMargins(HWND window, const RECT& picture) {
    EnsureWindowsApi();
    RECT client = {};
    if (!window || !WinApi.GetClientRect || !WinApi.GetClientRect(window, &client)) return;
    if (client.left == picture.left && client.top == picture.top && client.right == picture.right &&
        client.bottom == picture.bottom)
        return;
    HDC dc = WinApi.GetDC(window);
    if (!dc) return;
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    const int* bg = s.backgroundColorSet ? s.backgroundColor : nullptr;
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

void ComputeMarginBands(const RECT& client, const RECT& picture, RECT bands[4]) {
    bands[0] = {client.left, client.top, client.right, picture.top};
    bands[1] = {client.left, picture.bottom, client.right, client.bottom};
    bands[2] = {client.left, picture.top, picture.left, picture.bottom};
    bands[3] = {picture.right, picture.top, client.right, picture.bottom};
}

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
    if ((IsWindowedMode() || s.effectiveFullScreenMode == 0) && s.mode320x240) {
        *source = {0, 0, 320, 240};
        *destination = {0, 0, int(640 * Scale(g_WindowState.scaleX)), int(480 * Scale(g_WindowState.scaleY))};
    }
}

int DrawSubBackBufferToBackBuffer(const RECT* source) {
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    ComputeScreenLetterboxRect();
    const RECT letterbox = {s.letterboxRect[0], s.letterboxRect[1], s.letterboxRect[2], s.letterboxRect[3]};
    const bool linear = s.stretchFilter != 1 && (g_D3D9Caps.caps.StretchRectFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR);
    IDirect3DSurface9* back = g_D3D9Caps.backBuffer;
    if (letterbox.right > letterbox.left && letterbox.bottom > letterbox.top) {
        const int* bg = s.backgroundColor;
        const D3DCOLOR colour = s.backgroundColorSet ? D3DCOLOR_ARGB(bg[3], bg[0], bg[1], bg[2]) : D3DCOLOR_XRGB(0, 0, 0);
        ColorFillD3D9SurfaceRaw(back, nullptr, colour);
    }
    const HRESULT hr = StretchD3D9Rect(g_D3D9Objects.subBackSurface, source, back, &letterbox,
                                       linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    if (FAILED(hr)) {
        AddLogLineFormat(L"Direct3DDevice9 StretchRect 失敗 箇所３ 戻り値 0x%08x", static_cast<unsigned>(hr));
        return -1;
    }
    return 0;
}

int CopySubBackBufferToBackBuffer() {
    RECT source, destination;
    ComputeD3D9PresentRects(&source, &destination);
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    Graphics_D3D9_EndScene();
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    IDirect3DSurface9* sub = g_D3D9Objects.subBackSurface;
    if (sub) {
        // The whole screen (the screen settings keep no display rectangle
        // of their own for the copy).
        int sw = 0, sh = 0;
        GetScreenSizeOrDefault(&sw, &sh);
        const RECT copy = {0, 0, sw, sh};
        const bool useDisplayRect = false;
        if (s.paletteScreenEmulation && UploadPaletteScreen(sub) < 0) return -1;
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
    if (g_D3D9.swapChain && !g_WindowState.minimized) {
        const WindowState& w = g_WindowState;
        HWND window = static_cast<HWND>(GetDrawTargetWindow());
        if (IsWindowedMode()) {
            if (FAILED(PresentD3D9SwapChain(&source, &destination, window))) return -1;
            if (!w.userWindow && !w.toolbar && w.maximized && !w.fitClientSize && !w.fitWindowSize) {
                if (w.painted) {
                    g_WindowState.painted = 0;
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
    if (g_WindowState.runInBackground && !s.vblankWaitOff && g_WindowState.minimized) WaitForVSync();
    return 0;
}

} // namespace DuZiz
