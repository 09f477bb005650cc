// 100,000 sprites of one texture per frame through the Direct3D 11 batch
// on the real device: CPU time in the library from the first append to
// the end of the present, against memcpy of the same vertex bytes in the
// same run, and the draw calls per frame (389 quads per draw predicts
// ceil(100,000 / 389) = 258). Under Wine the device is a software
// rasteriser, so the present includes drawing the pixels; the appending
// figure is the library's own part.
#include "core/window.h"
#include "graphics/graphics_system_state.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_device.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_swap_chain.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include <windows.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace DuZiz;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSprites = 100000;
constexpr int kFrames = 5;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Writes 6 vertices of 28 bytes, so `write` needs room for 168 bytes. The corners form two
// triangles that share the diagonal from top right to bottom left.
void WriteSprite(uint8_t* write, float x, float y) {
    const float corner[6][4] = {{x, y, 0, 0},           {x + 32, y, 1, 0}, {x, y + 32, 0, 1},
                                {x + 32, y + 32, 1, 1}, {x, y + 32, 0, 1}, {x + 32, y, 1, 0}};
    for (const auto& c : corner) {
        // Each vertex is a 16-byte position (x, y, 0, 1), then a 4-byte colour, then 8 bytes of
        // texture coordinates taken from the last two values of the corner.
        const float head[4] = {c[0], c[1], 0.0f, 1.0f};
        const uint32_t colour = 0xFFFFFFFFu;
        std::memcpy(write, head, 16);
        std::memcpy(write + 16, &colour, 4);
        std::memcpy(write + 20, &c[2], 8);
        write += 28;
    }
}

} // namespace

int main() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KivoBenchWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                  nullptr, nullptr, wc.hInstance, nullptr);
    // The window is entered in the library's state by hand, before the device is created below.
    g_WindowState.window = window;
    RECT r = {};
    GetWindowRect(window, &r);
    g_WindowState.windowRect[0] = r.left, g_WindowState.windowRect[1] = r.top;
    g_WindowState.windowRect[2] = r.right, g_WindowState.windowRect[3] = r.bottom;
    // The order matters, and the chain stops at the first failure: the libraries are loaded before
    // the device is created, the device comes before the resources made on it, and the shaders
    // before the input layouts that are matched to them.
    if (LoadD3D11Library() < 0 || LoadDxgiLibrary() < 0 || Graphics_D3D11_Device_Create() < 0 ||
        Graphics_D3D11_CreateStandardVertexBuffer() < 0 || Graphics_D3D11_CreateBaseShaders() < 0 ||
        Graphics_D3D11_CreateInputLayouts() < 0 || Graphics_D3D11_CreateBaseConstantBuffers() < 0) {
        std::printf("no Direct3D 11 device here\n");
        return 1;
    }
    Graphics_D3D11_BindBaseConstantBuffers();
    Graphics_D3D11_StateCache_SetDefaults(640, 480);
    Graphics_D3D11_SetDefaultConstants();
    Graphics_D3D11_ResetStandardDraw();
    // Maps pixels to clip space, with the translation in the last four values: x becomes x * 2 /
    // 640 - 1 and y becomes 1 - y * 2 / 480. Pixel (0, 0) lands on (-1, 1), and (320, 240) on (0,
    // 0).
    const float viewport[16] = {2.0f / 640, 0, 0, 0, 0, -2.0f / 480, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    Graphics_D3D11_StateCache_SetViewportMatrix(viewport);

    D3D11_TEXTURE2D_DESC d = {32, 32, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE, 0, 0};
    std::vector<uint32_t> pixels(32 * 32, 0xFF80C0FFu);
    // The second value is the row pitch: 32 pixels of 4 bytes, 128 bytes.
    D3D11_SUBRESOURCE_DATA data = {pixels.data(), 32 * 4, 0};
    ID3D11Texture2D* texture = nullptr;
    ID3D11ShaderResourceView* view = nullptr;
    CreateD3D11Texture2D(&d, &data, &texture);
    CreateD3D11ShaderResourceView(texture, nullptr, &view);
    Graphics_D3D11_StandardDraw_SetTexture(texture, view);
    g_D3D11VertexBatch.kind = 1;
    Graphics_D3D11_FlushPendingVertices(0, 0);

    // 100,000 sprites of 168 bytes make 16,800,000 bytes.
    std::vector<uint8_t> reference(size_t(kSprites) * 6 * 28), copy(reference.size());
    // The positions must stay the same as in the timed loop, so that memcpy moves the very bytes
    // the batch receives. The remainders keep each 32-pixel sprite on the 640 x 480 screen: the
    // furthest edges are 599 + 32 = 631 and 439 + 32 = 471.
    for (int i = 0; i < kSprites; ++i) WriteSprite(&reference[size_t(i) * 168], float(i % 600), float(i % 440));

    double libraryMs = 0, appendMs = 0, memcpyMs = 0;
    int drawCalls = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        // The counter keeps running from frame to frame, so the draws of one frame are the
        // difference from this value.
        const int before = g_D3D11VertexBatch.drawCalls;
        const auto t0 = Clock::now();
        Graphics_D3D11_PrepareDraw(0x8000);
        for (int i = 0; i < kSprites; ++i) {
            // The pointer is asked for again for each sprite, since the batch can be flushed along
            // the way. The six vertices are written before they are committed.
            uint8_t* write = Graphics_D3D11_ReserveVertices(6, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
            WriteSprite(write, float(i % 600), float(i % 440));
            Graphics_D3D11_CommitVertices(6);
        }
        const auto tAppended = Clock::now();
        // Sends the vertices still waiting in the batch, so that they are drawn before the
        // present.
        Graphics_D3D11_FlushPendingVertices(-1, 0);
        PresentD3D11SwapChain(g_D3D11SwapChains[0].swapChain, 0);
        const auto t1 = Clock::now();
        // Timed after t1, so the copy does not count towards the library's time.
        std::memcpy(copy.data(), reference.data(), reference.size());
        const auto t2 = Clock::now();
        if (frame > 0) {   // the first frame creates the state objects
            libraryMs += Ms(t0, t1);
            appendMs += Ms(t0, tAppended);
            memcpyMs += Ms(t1, t2);
        }
        // Overwritten each time round, so the printed number is that of the last frame and not a
        // mean.
        drawCalls = g_D3D11VertexBatch.drawCalls - before;
    }
    // Must match the number of frames skipped in the sums above, here one.
    const int measured = kFrames - 1;
    std::printf("100,000 sprites per frame (%d frames measured, %u vertex bytes):\n", measured,
                unsigned(reference.size()));
    std::printf("  library, append to present : %8.2f ms per frame\n", libraryMs / measured);
    std::printf("  of which appending (with the batch flushes on the way): %8.2f ms\n", appendMs / measured);
    std::printf("  memcpy of the vertex bytes : %8.2f ms per frame (%.1fx)\n", memcpyMs / measured,
                memcpyMs > 0 ? libraryMs / memcpyMs : 0.0);
    // Adding 388 before dividing rounds up: 257 full draws hold 99,973 sprites, and the remaining
    // 27 need draw 258.
    std::printf("  draw calls per frame       : %d (predicted %d)\n", drawCalls, (kSprites + 388) / 389);
    ReleaseD3D11ShaderResourceView(view);
    ReleaseD3D11Texture2D(texture);
    // Reading copy here also gives the timed memcpy a result that is used.
    return copy[100] == reference[100] ? 0 : 1;
}
