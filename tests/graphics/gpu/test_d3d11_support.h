// Shared pieces of the Direct3D 11 layer tests: a test window, a session
// that loads the two DLLs against a log of its own and releases every
// object of the layer at its end, fakes for the entry-point table, and a
// read-back of a texture's first pixel.
#pragma once
#include "core/library_modules.h"
#include "core/scratch_log.h"
#include "core/win_api.h"
#include "core/window.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_device.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/graphics_system_state.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_swap_chain.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <set>
#include <string>

namespace d3d11_test {

inline HWND MakeWindow(int width = 640, int height = 480) {
    return static_cast<HWND>(test_support::MakeTestWindow(width, height));
}

// Releases everything of the layer that hangs on the device, in the order
// of the back end's end, and leaves the device and its factory.
inline void ReleaseEverythingButTheDevice() {
    using namespace DuZiz;
    if (g_D3D11MainFullScreenState && g_D3D11SwapChains[0].swapChain)
        g_D3D11SwapChains[0].swapChain->SetFullscreenState(FALSE, nullptr);
    g_D3D11MainFullScreenState = 0;
    Graphics_D3D11_ReleaseSubBackBuffer();
    Graphics_D3D11_ReleaseDepthBuffer();
    for (int i = 0; i < kD3D11SwapChainSlots; ++i)
        if (g_D3D11SwapChains[i].used) Graphics_D3D11_ReleaseSwapChain(i);
    Graphics_D3D11_ReleaseSimpleBlit();
    Graphics_D3D11_ReleaseBaseConstantBuffers();
    Graphics_D3D11_ReleaseInputLayouts();
    Graphics_D3D11_ReleaseAllShaders();
    Graphics_D3D11_ReleaseGeneralVertexBuffer();
    Graphics_D3D11_ReleaseGeneralIndexBuffer(DXGI_FORMAT_R16_UINT);
    Graphics_D3D11_ReleaseGeneralIndexBuffer(DXGI_FORMAT_R32_UINT);
    Graphics_D3D11_ReleaseStandardVertexBuffer();
    Graphics_D3D11_StateCache_ReleaseAll();
    g_D3D11StateCache = {};
    g_D3D11VertexBatch = {};
}

// Releases everything of the layer in the order of the back end's end.
inline void ReleaseEverything() {
    using namespace DuZiz;
    ReleaseEverythingButTheDevice();
    ReleaseD3D11Device();
    FreeD3D11Library();
    FreeDxgiLibrary();
}

// The main window a suite keeps for its tests, ended with the suite: a
// window's making and end cost about two seconds under emulation.
inline HWND& KeptWindow() {
    static HWND window = nullptr;
    return window;
}
inline void EndKeptWindow() {
    if (KeptWindow()) DestroyWindow(KeptWindow());
    KeptWindow() = nullptr;
}

// Names the fake GetProcAddress refuses, and entries it replaces.
struct EntryFakes {
    std::set<std::string> refused;
    std::string replacedName;
    FARPROC replacement = nullptr;
};
inline EntryFakes& Fakes() {
    static EntryFakes fakes;
    return fakes;
}
inline FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    if (HIWORD(reinterpret_cast<uintptr_t>(name))) {
        if (Fakes().refused.count(name)) return nullptr;
        if (Fakes().replacement && Fakes().replacedName == name) return Fakes().replacement;
    }
    return ::GetProcAddress(module, name);
}

// A session with its own log; the layer is left empty at the end, or all
// but the device when a suite keeps one device for its tests (making one
// costs seconds under emulation); such a suite releases it, and the
// window it keeps, at its end (EndKeptDevice).
class D3D11Test : public ::testing::Test {
protected:
    void SetUp() override {
        Fakes() = EntryFakes{};
        DuZiz::g_GraphicsSystemState.screen.multisampleCount = DuZiz::g_GraphicsSystemState.screen.multisampleQuality = 0;
        DuZiz::g_D3D11ObjectCounts = {};
    }
    void TearDown() override {
        if (keepDevice_)
            ReleaseEverythingButTheDevice();
        else
            ReleaseEverything();
        for (int i = 0; i < DuZiz::kD3D11ObjectKindCount; ++i)
            EXPECT_EQ(DuZiz::g_D3D11ObjectCounts.count[i], 0) << "live objects of kind " << i;
        DuZiz::g_WindowState.window = nullptr;
        DuZiz::g_WindowState.windowed = 1;
        for (HWND w : windows_) DestroyWindow(w);
        Fakes() = EntryFakes{};
    }
    static void EndKeptDevice() {
        ReleaseEverything();
        DuZiz::g_WindowState.window = nullptr;
        EndKeptWindow();
    }
    std::string Log() const { return test_support::ReadWholeFile(log_.path()); }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }

    // A window that becomes the library's main window: a new one, or with
    // `kept` the suite's window.
    HWND UseMainWindow(int width = 640, int height = 480, bool kept = false) {
        HWND w = kept ? KeptWindow() : nullptr;
        if (!w) {
            w = MakeWindow(width, height);
            if (kept)
                KeptWindow() = w;
            else
                windows_.push_back(w);
        }
        DuZiz::g_WindowState.window = w;
        RECT r = {};
        GetWindowRect(w, &r);
        DuZiz::g_WindowState.windowRect[0] = r.left;
        DuZiz::g_WindowState.windowRect[1] = r.top;
        DuZiz::g_WindowState.windowRect[2] = r.right;
        DuZiz::g_WindowState.windowRect[3] = r.bottom;
        return w;
    }
    HWND ExtraWindow(int width = 320, int height = 240) {
        HWND w = MakeWindow(width, height);
        windows_.push_back(w);
        return w;
    }
    // The DLLs and the whole device creation of the back end.
    int CreateDevice() {
        if (DuZiz::LoadD3D11Library() < 0 || DuZiz::LoadDxgiLibrary() < 0) return -1;
        return DuZiz::Graphics_D3D11_Device_Create();
    }

    ScratchLog log_;
    bool keepDevice_ = false;
    std::vector<HWND> windows_;
};

// Pixel `x` of the first row of a 2D texture (single-sample, R8G8B8A8) as
// 0xAABBGGRR.
inline uint32_t ReadFirstPixel(ID3D11Texture2D* texture, int x = 0) {
    using namespace DuZiz;
    D3D11_TEXTURE2D_DESC desc = {};
    texture->GetDesc(&desc);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(g_D3D11.device->CreateTexture2D(&desc, nullptr, &staging))) return 0xDEADBEEF;
    g_D3D11.context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    uint32_t pixel = 0xDEADBEEF;
    if (SUCCEEDED(g_D3D11.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        std::memcpy(&pixel, static_cast<const unsigned char*>(mapped.pData) + 4 * x, 4);
        g_D3D11.context->Unmap(staging, 0);
    }
    staging->Release();
    return pixel;
}

} // namespace d3d11_test
