// Shared pieces of the Direct3D 9 layer tests: a test window, a session
// with a log of its own that leaves the layer empty at its end, fakes for
// the entry-point table, and a recording device that counts the calls the
// caches make.
#pragma once
#include "core/library_modules.h"
#include "core/scratch_log.h"
#include "core/win_api.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_target.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graphics_system_state.h"
#include "null_d3d9_device.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace d3d9_test {

inline HWND MakeWindow(int width = 640, int height = 480) {
    return static_cast<HWND>(test_support::MakeTestWindow(width, height));
}

// Names the fake GetProcAddress refuses or replaces, and every name asked.
struct EntryFakes {
    std::set<std::string> refused;
    std::map<std::string, FARPROC> replaced;
    std::vector<std::string> asked;
};
inline EntryFakes& Fakes() {
    static EntryFakes fakes;
    return fakes;
}
inline FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    if (HIWORD(reinterpret_cast<uintptr_t>(name))) {
        Fakes().asked.push_back(name);
        if (Fakes().refused.count(name)) return nullptr;
        auto it = Fakes().replaced.find(name);
        if (it != Fakes().replaced.end()) return it->second;
    }
    return ::GetProcAddress(module, name);
}

// One device call as the recording device saw it.
struct RecordedCall {
    std::string method;
    UINT start;      // register, state, sampler, stage or index
    UINT count;      // register count or value
    std::vector<uint32_t> data;
};

// Counts the calls of the caches; the constant registers it holds can be
// read back as the device would hold them.
class RecordingDevice : public NullD3D9Device {
public:
    std::vector<RecordedCall> calls;
    uint32_t constants[6][256][4] = {};
    D3DCAPS9 caps = {};

    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    size_t Count(const std::string& method) const {
        size_t n = 0;
        for (auto& c : calls) n += c.method == method;
        return n;
    }
    HRESULT Constants(const char* name, int kind, UINT start, const void* data, UINT count, int words) {
        RecordedCall c{name, start, count, {}};
        const uint32_t* w = static_cast<const uint32_t*>(data);
        for (UINT i = 0; i < count; ++i)
            for (int j = 0; j < words; ++j) {
                c.data.push_back(w[i * words + j]);
                constants[kind][start + i][j] = w[i * words + j];
            }
        calls.push_back(c);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT s, const float* d, UINT n) override { return Constants("VF", 0, s, d, n, 4); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT s, const int* d, UINT n) override { return Constants("VI", 1, s, d, n, 4); }
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT s, const BOOL* d, UINT n) override { return Constants("VB", 2, s, d, n, 1); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT s, const float* d, UINT n) override { return Constants("PF", 3, s, d, n, 4); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT s, const int* d, UINT n) override { return Constants("PI", 4, s, d, n, 4); }
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT s, const BOOL* d, UINT n) override { return Constants("PB", 5, s, d, n, 1); }
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT*, DWORD flags, D3DCOLOR colour, float, DWORD stencil) override {
        calls.push_back({"Clear", count, stencil, {flags, colour}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitives,
                                                     const void*, D3DFORMAT, const void*, UINT stride) override {
        calls.push_back({"DrawIndexedPrimitiveUP", minIndex, vertexCount, {static_cast<uint32_t>(type), primitives, stride}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        calls.push_back({"SetRenderState", static_cast<UINT>(state), value, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        calls.push_back({"SetSamplerState", sampler, value, {static_cast<uint32_t>(type)}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        calls.push_back({"SetTextureStageState", stage, value, {static_cast<uint32_t>(type)}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX*) override {
        calls.push_back({"SetTransform", static_cast<UINT>(state), 0, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* v) override {
        calls.push_back({"SetViewport", v->X, v->Y, {static_cast<uint32_t>(v->Width), static_cast<uint32_t>(v->Height)}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT*) override {
        calls.push_back({"SetScissorRect", 0, 0, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9*) override {
        calls.push_back({"SetMaterial", 0, 0, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9*) override {
        calls.push_back({"SetLight", index, 0, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL on) override {
        calls.push_back({"LightEnable", index, static_cast<UINT>(on), {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override {
        calls.push_back({"SetFVF", 0, fvf, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9*) override {
        calls.push_back({"SetVertexDeclaration", 0, 0, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index, IDirect3DSurface9*) override {
        calls.push_back({"SetRenderTarget", index, 0, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* out) override {
        *out = caps;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE EndScene() override {
        calls.push_back({"EndScene", 0, 0, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginScene() override {
        calls.push_back({"BeginScene", 0, 0, {}});
        return D3D_OK;
    }
    // data: primitive type, stride, then the first vertex's words.
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices,
                                              UINT stride) override {
        RecordedCall c{"DrawPrimitiveUP", 0, primitives, {static_cast<uint32_t>(type), stride}};
        const uint32_t* w = static_cast<const uint32_t*>(vertices);
        for (UINT i = 0; i < stride / 4; ++i) c.data.push_back(w[i]);
        calls.push_back(c);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD sampler, IDirect3DBaseTexture9* texture) override {
        calls.push_back({"SetTexture", sampler, texture ? 1u : 0u, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override {
        calls.push_back({"SetPixelShader", 0, shader ? 1u : 0u, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override {
        calls.push_back({"SetVertexShader", 0, shader ? 1u : 0u, {}});
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9*) override { return D3D_OK; }
    // The last value sent for a render state, texture-stage state or
    // sampler state; -1 when none was sent.
    long Last(const std::string& method, UINT start, uint32_t type = ~0u) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->method == method && it->start == start && (type == ~0u || (!it->data.empty() && it->data[0] == type)))
                return static_cast<long>(it->count);
        return -1;
    }
};

// A module table whose every entry succeeds and does nothing, so that a
// message step run by a test reaches only the entries the test puts in.
template <class... Args> int QuietModule(Args...) { return 0; }
template <class... Args> constexpr auto QuietModuleFor(int (*)(Args...)) { return &QuietModule<Args...>; }
inline DuZiz::LibraryModuleTable QuietLibraryModules() {
    DuZiz::LibraryModuleTable t{};
#define LIBRARY_MODULE(name, params) t.name = QuietModuleFor(t.name);
#include "core/library_module_list.h"
#undef LIBRARY_MODULE
    return t;
}

// The back end's pixel read goes through the front end's lock, which asks
// the device only while the front end draws through Direct3D 9: a fixture
// that starts the device alone reads a pixel through this, which opens that
// way for the read (and leaves the built-in back end registered).
inline int ReadDevicePixel(int x, int y) {
    using namespace DuZiz;
    const int api = GraphicsApiType, inUse = g_GraphicsSystemState.gpuInterfaceInUse;
    const int software = g_GraphicsSystemState.screen.softwareDrawingOverride;
    RegisterDirect3D9BackEnd();
    GraphicsApiType = 1;
    g_GraphicsSystemState.gpuInterfaceInUse = 1;
    g_GraphicsSystemState.screen.softwareDrawingOverride = 0;
    const int pixel = Graphics_D3D9_GetDrawTargetPixel(x, y);
    GraphicsApiType = api;
    g_GraphicsSystemState.gpuInterfaceInUse = inUse;
    g_GraphicsSystemState.screen.softwareDrawingOverride = software;
    return pixel;
}

// A session with its own log; the layer is left empty at the end.
class D3D9Test : public ::testing::Test {
protected:
    void SetUp() override {
        Fakes() = EntryFakes{};
        saved_ = DuZiz::g_D3D9;
    }
    void TearDown() override {
        if (DuZiz::g_D3D9.device == &recorder_) DuZiz::g_D3D9.device = nullptr;
        DuZiz::ReleaseD3D9Device();
        DuZiz::ReleaseDirect3D9Object();
        DuZiz::FreeD3D9Library();
        DuZiz::g_D3D9 = {};
        DuZiz::g_GraphicsSystemState.programmableShaders = 0;
        for (HWND w : windows_) DestroyWindow(w);
        Fakes() = EntryFakes{};
    }
    std::string Log() const { return test_support::ReadWholeFile(log_.path()); }
    bool Logged(const std::string& text) const { return Log().find(text) != std::string::npos; }
    void UseRecorder(int programmableShaders = 1) {
        DuZiz::g_D3D9.device = &recorder_;
        DuZiz::g_GraphicsSystemState.programmableShaders = programmableShaders;
    }
    HWND Window(int width = 640, int height = 480) {
        HWND w = MakeWindow(width, height);
        windows_.push_back(w);
        return w;
    }

    ScratchLog log_;
    RecordingDevice recorder_;
    std::vector<HWND> windows_;
    DuZiz::D3D9Globals saved_ = {};
};

} // namespace d3d9_test
