// The Direct3D 11 frame hand-over: the screen (the sub back buffer) is
// copied into the window's swap-chain buffer, scaled by the window scale
// or letterboxed in full screen, and presented.
#include "graphics/gpu/d3d11_hardware.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/gpu/d3d11_api.h"
#include "model/model_draw.h"
#include "graphics/gpu/d3d11_swap_chain.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graph/display_modes.h"
#include "graphics/graphics_system_state.h"

namespace DuZiz {

D3D11PresentLayout ComputeD3D11PresentLayout(int slot, int bufferWidth, int bufferHeight) {
    D3D11PresentLayout out = {};
    int sw = 0, sh = 0;
    GetScreenSizeOrDefault(&sw, &sh);
    out.source = {0, 0, sw, sh};
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    if (IsWindowedMode()) {
        int r[4];
        ComputeWindowModeDestination(slot != 0, r);
        out.destination = {r[0], r[1], r[2], r[3]};
    } else if (s.effectiveFullScreenMode == 2) {
        out.destination = {0, 0, sw, sh};
    } else {
        ComputeScreenLetterboxRect();
        out.destination = {s.letterboxRect[0], s.letterboxRect[1], s.letterboxRect[2], s.letterboxRect[3]};
    }
    if (out.destination.right > bufferWidth && out.destination.right > 0) {
        const unsigned excess = unsigned(out.destination.right - bufferWidth);
        out.source.right -= LONG(excess * unsigned(out.source.right) / unsigned(out.destination.right));
        out.destination.right = bufferWidth;
    }
    if (out.destination.bottom > bufferHeight && out.destination.bottom > 0) {
        const unsigned excess = unsigned(out.destination.bottom - bufferHeight);
        out.source.bottom -= LONG(excess * unsigned(out.source.bottom) / unsigned(out.destination.bottom));
        out.destination.bottom = bufferHeight;
    }
    out.clearBuffer = bufferWidth != g_D3D11SubBackBuffer.width || bufferHeight != g_D3D11SubBackBuffer.height;
    return out;
}

int Graphics_D3D11_CopyScreenToSwapChainBuffer(int slot) {
    if (slot < 0 || slot >= kD3D11SwapChainSlots) return -1;
    const D3D11SwapChainSlot& s = g_D3D11SwapChains[slot];
    if (!g_D3D11SubBackBuffer.texture || !s.buffer) return -1;
    const ScreenSettings& screen = g_GraphicsSystemState.screen;
    const int bufferWidth = int(s.bufferDesc.Width), bufferHeight = int(s.bufferDesc.Height);
    D3D11PresentLayout layout = ComputeD3D11PresentLayout(slot, bufferWidth, bufferHeight);
    if (layout.clearBuffer && s.bufferTarget) {
        const int* bg = screen.backgroundColor;
        const float colour[4] = {bg[0] / 255.0f, bg[1] / 255.0f, bg[2] / 255.0f, bg[3] / 255.0f};
        ClearD3D11RenderTargetView(s.bufferTarget, colour);
    }
    if (g_D3D11SubBackBuffer.multisampleTexture)
        D3D11Context_ResolveSubresource(g_D3D11SubBackBuffer.texture, 0, g_D3D11SubBackBuffer.multisampleTexture, 0,
                                        DXGI_FORMAT_R8G8B8A8_UNORM);
    // The game chooses how its scaled screen looks (the Direct3D 9
    // letterbox reads the same setting): a pixel-art game keeps hard pixels.
    const int bilinear = screen.stretchFilter != 1 ? 1 : 0;
    return Graphics_D3D11_SimpleBlit(g_D3D11SubBackBuffer.texture, g_D3D11SubBackBuffer.view, &layout.source,
                                     s.buffer, s.bufferTarget, &layout.destination, bilinear, 0, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

int Graphics_D3D11_PresentScreen() {
    if (!g_D3D11.device) return -1;
    const ScreenSettings& screen = g_GraphicsSystemState.screen;
    if (IsWindowedMode() || screen.effectiveFullScreenMode != 2) Graphics_D3D11_CreateSubBackBuffer();
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();

    // The swap chain of the window drawn into: the main window's (slot 0
    // from the device's creation) or the user window's, made on its first
    // frame.
    EnsureWindowsApi();
    HWND window = static_cast<HWND>(GetDrawTargetWindow());
    if (!window || !WinApi.IsWindow || !WinApi.IsWindow(window)) return 0;
    const int slot = Graphics_D3D11_GetSwapChainForWindow(window);
    if (slot < 0) return -1;
    D3D11SwapChainSlot& s = g_D3D11SwapChains[slot];

    // The buffer follows the client area of the slot's window. The main
    // window's whole rectangle would count its frame too, and the picture,
    // made for that larger buffer, would be shrunk into the client area.
    int width = 0, height = 0;
    if (WinApi.GetClientRect) {
        RECT client = {};
        WinApi.GetClientRect(s.window, &client);
        width = client.right - client.left;
        height = client.bottom - client.top;
    }
    if (width != 0 && height != 0 && (UINT(width) != s.bufferDesc.Width || UINT(height) != s.bufferDesc.Height)) {
        Graphics_D3D11_CreateSubBackBuffer();
        Graphics_D3D11_ResizeSwapChain(slot, width, height);
    }

    Graphics_D3D11_CopyScreenToSwapChainBuffer(slot);

    if (s.swapChain) {
        const bool wait = screen.vblankWaitOff == 0;
        if (FAILED(PresentD3D11SwapChain(s.swapChain, wait ? 1 : 0))) return -1;
        if (g_WindowState.runInBackground && wait && g_WindowState.minimized && s.output)
            WaitForOutputVBlank(s.output);
    }
    RestoreDeviceDrawStates();
    return 0;
}

} // namespace DuZiz
