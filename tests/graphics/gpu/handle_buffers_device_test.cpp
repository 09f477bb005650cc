// Vertex-, index- and constant-buffer handles and shadow maps on the real
// Direct3D 11 and Direct3D 9 devices: device objects created at set-up,
// filled and read back, released and re-created around a device restore
// with their contents, shadow maps drawn into, and nothing left over once
// the handles are gone.
#include "core/handle_manager.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_ops.h"
#include "graphics/d3d9/d3d9_vertex_decl.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/filter/filter_types.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/gpu_filter.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/gpu/d3d11_buffers.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/shadow_map.h"
#include "graphics/three_d/transform3d.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

int NoLog(const wchar_t*) { return 0; }
int NoError(int, const wchar_t*) { return 0; }
int NoIndent() { return 0; }

class BufferHandleDevice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureWindowsApi();
        modules_ = new LibraryModulesOverride;
        LibraryModules.AddLogLine = &NoLog;
        LibraryModules.AddErrorLogLine = &NoError;
        LibraryModules.IncreaseLogIndent = &NoIndent;
        LibraryModules.DecreaseLogIndent = &NoIndent;
        ChangeScreenMode(160, 120, 32, 0);
        windowStarted_ = test_support::OpenTestWindow("Buffer test");
    }
    static void TearDownTestSuite() {
        test_support::CloseTestWindow(windowStarted_);
        RequestHardwareRendering(1);
        delete modules_;
    }
    bool Start(bool d3d11) {
        g_LibrarySystem.started = 0;
        ChangeScreenMode(160, 120, 32, 0);   // other suites leave their own sizes
        RegisterDirect3D9BackEnd();           // and may have taken the back ends away
        RegisterDirect3D11BackEnd();
        RequestHardwareRendering(1);
        SetDirect3D11Allowed(d3d11 ? 1 : 0);
        const bool ok = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        return ok && GraphicsApiType == (d3d11 ? 2 : 1);
    }
    void TearDown() override {
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        SetDirect3D11Allowed(1);
    }
    static LibraryModulesOverride* modules_;
    static bool windowStarted_;
};
LibraryModulesOverride* BufferHandleDevice::modules_ = nullptr;
bool BufferHandleDevice::windowStarted_ = false;

// A vertex or index handle set up with `count` elements of `size` bytes.
int MakeBuffer(int type, int elementType, int size, int count) {
    const int h = CreateHandle(type, 0, -1);
    if (h < 0 || SetupBufferRecord(h, elementType, size, count) < 0) return -1;
    return h;
}

std::vector<uint8_t> Pattern(int bytes, int seed) {
    std::vector<uint8_t> out(static_cast<size_t>(bytes));
    for (int i = 0; i < bytes; ++i) out[size_t(i)] = uint8_t(seed + i * 7);
    return out;
}

// The bytes of a Direct3D 11 buffer, through a staging copy.
std::vector<uint8_t> ReadBack11(ID3D11Buffer* buffer) {
    D3D11_BUFFER_DESC desc;
    buffer->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* staging = nullptr;
    std::vector<uint8_t> out;
    if (FAILED(g_D3D11.device->CreateBuffer(&desc, nullptr, &staging))) return out;
    g_D3D11.context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (SUCCEEDED(g_D3D11.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        const uint8_t* p = static_cast<const uint8_t*>(mapped.pData);
        out.assign(p, p + desc.ByteWidth);
        g_D3D11.context->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

// The bytes of a Direct3D 9 vertex or index buffer, through a lock.
std::vector<uint8_t> ReadBack9(IDirect3DResource9* buffer, int bytes) {
    void* bits = nullptr;
    std::vector<uint8_t> out;
    if (SUCCEEDED(LockD3D9BufferRaw(buffer, 0, UINT(bytes), &bits, D3DLOCK_READONLY)) && bits) {
        out.assign(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + bytes);
        UnlockD3D9BufferRaw(buffer);
    }
    return out;
}

ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// Row `y` of a 16-bit shadow map as 0-1 values of its first channel,
// `width` pixels; empty when it cannot be read. The maps' formats have one,
// two or four channels, red first (R16, R16G16, R16G16B16A16; L16, G16R16,
// A16B16G16R16): the bytes of a pixel of `format` by that list, 0 for
// another format.
int MapPixelBytes(int format, const int (&oneTwoFour)[3]) {
    for (int i = 0; i < 3; ++i)
        if (format == oneTwoFour[i]) return 2 << i;
    return 0;
}

std::vector<float> FirstChannelRow(const uint8_t* row, int bytesPerPixel, int width) {
    std::vector<float> out;
    for (int x = 0; x < width; ++x) {
        uint16_t v;
        std::memcpy(&v, row + size_t(x) * bytesPerPixel, 2);
        out.push_back(float(v) / 65535.0f);
    }
    return out;
}

std::vector<float> ShadowMapRow11(ID3D11Texture2D* texture, int y, int width) {
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    const int bytes = MapPixelBytes(desc.Format, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM,
                                                  DXGI_FORMAT_R16G16B16A16_UNORM});
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    std::vector<float> out;
    if (bytes == 0 || FAILED(g_D3D11.device->CreateTexture2D(&desc, nullptr, &staging))) return out;
    g_D3D11.context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (SUCCEEDED(g_D3D11.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        out = FirstChannelRow(static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch, bytes, width);
        g_D3D11.context->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

std::vector<float> ShadowMapRow9(IDirect3DSurface9* surface, int y, int width) {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    const int bytes = MapPixelBytes(desc.Format, {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16});
    IDirect3DSurface9* memory = nullptr;
    std::vector<float> out;
    if (bytes == 0 || FAILED(g_D3D9.device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                         D3DPOOL_SYSTEMMEM, &memory, nullptr)))
        return out;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(g_D3D9.device->GetRenderTargetData(surface, memory)) &&
        SUCCEEDED(memory->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        out = FirstChannelRow(static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, bytes, width);
        memory->UnlockRect();
    }
    memory->Release();
    return out;
}

// A shadow map of 64 x 32 cleared to white with its left half drawn black,
// then blurred in place: its middle row stays black and white away from
// the edge and turns grey at it.
void DrawAnEdgeAndBlurIt(int map) {
    SetBackgroundColor(255, 255, 255, 255);
    EXPECT_EQ(ClearDrawTarget(), 0);
    DrawFilledBox(0, 0, 32, 32, 0x000000);
    EXPECT_EQ(FilterGraphImage(map, kGraphFilterGauss, 8, 100), 0);
}
void ExpectABlurredEdge(const std::vector<float>& row) {
    ASSERT_EQ(row.size(), 64u);
    EXPECT_LT(row[4], 0.02f);
    EXPECT_GT(row[60], 0.98f);
    for (int x : {31, 32}) {
        EXPECT_GT(row[size_t(x)], 0.2f) << x;
        EXPECT_LT(row[size_t(x)], 0.8f) << x;
    }
    EXPECT_LT(row[30], row[33]);
}

TEST_F(BufferHandleDevice, Direct3D11BuffersAndShadowMaps) {
    ASSERT_TRUE(windowStarted_);
    ASSERT_TRUE(Start(true));
    D3D11LiveObjectCounts before = g_D3D11ObjectCounts;
    const int constantBuffers = Graphics_D3D11_ConstantBufferCount();

    struct Case {
        int type, bind;
    } cases[] = {{kHandleTypeVertexBuffer, D3D11_BIND_VERTEX_BUFFER}, {kHandleTypeIndexBuffer, D3D11_BIND_INDEX_BUFFER}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const int h = MakeBuffer(c.type, 0, 8, 4);
        ASSERT_GE(h, 0);
        BufferRecord* r = GetBufferRecord(h);
        ID3D11Buffer* buffer = Graphics_D3D11_BufferObject(r);
        ASSERT_NE(buffer, nullptr);
        D3D11_BUFFER_DESC desc;
        buffer->GetDesc(&desc);
        EXPECT_EQ(desc.ByteWidth, 32u);
        EXPECT_EQ(desc.BindFlags, UINT(c.bind));
        EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
        EXPECT_EQ(desc.CPUAccessFlags, 0u);

        const std::vector<uint8_t> whole = Pattern(32, 3), part = Pattern(16, 100);
        auto upload = c.type == kHandleTypeVertexBuffer ? UploadVertexBufferData : UploadIndexBufferData;
        ASSERT_EQ(upload(h, whole.data(), 4), 0);
        EXPECT_EQ(ReadBack11(buffer), whole);
        // Elements 1 and 2 only: bytes 8 to 23.
        ASSERT_EQ(Graphics_D3D11_UploadBufferRange(r, 1, part.data(), 2), 0);
        std::vector<uint8_t> want = whole;
        std::memcpy(want.data() + 8, part.data(), 16);
        EXPECT_EQ(ReadBack11(buffer), want);
        EXPECT_EQ(Graphics_D3D11_UploadBufferRange(r, 3, part.data(), 2), -1);
        EXPECT_EQ(Graphics_D3D11_UploadBufferRange(r, -1, part.data(), 1), -1);

        // A restore refills the new buffer from the system copy.
        ASSERT_EQ(Graphics_D3D11_ReleaseHandleBuffers(), 0);
        EXPECT_EQ(Graphics_D3D11_BufferObject(r), nullptr);
        EXPECT_EQ(Graphics_D3D11_UploadBufferRange(r, 0, part.data(), 1), 0);   // no buffer: nothing
        ASSERT_EQ(Graphics_D3D11_RestoreHandleBuffers(), 0);
        ASSERT_NE(Graphics_D3D11_BufferObject(r), nullptr);
        EXPECT_EQ(ReadBack11(Graphics_D3D11_BufferObject(r)), whole);
        ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    }

    const int cb = CreateHandle(kHandleTypeShaderConstantBuffer, 0, -1);
    ASSERT_GE(cb, 0);
    EXPECT_EQ(SetupConstantBufferRecord(cb, 20), -1);   // not a multiple of 16
    ASSERT_EQ(SetupConstantBufferRecord(cb, 64), 0);
    EXPECT_NE(Graphics_D3D11_ShaderConstantBufferNode(GetConstantBufferRecord(cb)), nullptr);
    EXPECT_EQ(Graphics_D3D11_ConstantBufferCount(), constantBuffers + 1);

    // Shadow maps: formats by depth bits and float switch, five objects each.
    struct MapCase {
        int bits, isFloat, format, depth;
    } maps[] = {{16, 0, 42, 0}, {32, 1, 44, 2}};
    std::vector<int> handles;
    for (const MapCase& m : maps) {
        SCOPED_TRACE(m.bits);
        const int h = CreateHandle(kHandleTypeShadowMap, 0, -1);
        ASSERT_EQ(SetupShadowMapRecord(h, 64, 32, m.bits, m.isFloat), 0);
        ShadowMapRecord* r = GetShadowMapRecord(h);
        EXPECT_EQ(r->formatIndex, m.format);
        EXPECT_EQ(r->depthFormatIndex, m.depth);
        const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(r);
        ASSERT_NE(o->texture, nullptr);
        EXPECT_NE(o->view, nullptr);
        EXPECT_NE(o->target, nullptr);
        EXPECT_NE(o->depthView, nullptr);
        ASSERT_NE(o->depthTexture, nullptr);
        D3D11_TEXTURE2D_DESC desc;
        o->depthTexture->GetDesc(&desc);
        EXPECT_EQ(desc.Width, 64u);
        EXPECT_EQ(desc.Height, 32u);
        EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_DEPTH_STENCIL));
        handles.push_back(h);
    }
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Texture2D] - before.count[kD3D11Texture2D], 4);
    EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11DepthStencilView] - before.count[kD3D11DepthStencilView], 2);

    // The constants of the use slots: slot 0 the map's matrix transposed.
    ShadowMapRecord* first = GetShadowMapRecord(handles[0]);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) first->viewProjection.m[i][j] = float(10 * i + j);
    g_Transform3D.shadow.useSlots[0] = handles[0];
    g_D3D11ShadowMapConstants = {};
    ASSERT_EQ(ApplyShadowMapMatrices(), 0);
    ASSERT_EQ(ApplyShadowMapParameters(), 0);
    EXPECT_EQ(g_D3D11ShadowMapConstants.matricesDirty, 1);
    EXPECT_EQ(g_D3D11ShadowMapConstants.paramsDirty, 1);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(g_D3D11ShadowMapConstants.matrices[0][i * 4 + j], float(10 * j + i)) << i << j;
            EXPECT_EQ(g_D3D11ShadowMapConstants.matrices[2][i * 4 + j], j == 3 ? -1.0f : 0.0f) << i << j;
        }
    EXPECT_FLOAT_EQ(g_D3D11ShadowMapConstants.params[0][0], 0.002f);
    EXPECT_FLOAT_EQ(g_D3D11ShadowMapConstants.params[0][1], 0.0007f);
    EXPECT_EQ(g_D3D11ShadowMapConstants.params[1][0], 1.0f);
    EXPECT_EQ(g_D3D11ShadowMapConstants.params[1][1], 0.0f);

    // A pass draws into the map's own colour and depth views; the map's
    // size is known as a graph's, the draw area covers it, a clear clears
    // the map and leaves the screen, and the map can be filtered in place
    // (the blur at the end of a pass).
    SetBackgroundColor(0, 0, 0, 0);
    ClearDrawTarget();
    DrawFilledBox(0, 0, 160, 120, 0x30A050);
    const D3D11ShadowMapObjects* o = Graphics_D3D11_ShadowMapObjects(first);
    ASSERT_EQ(BeginShadowMapDraw(handles[0]), 0);
    EXPECT_EQ(g_D3D11StateCache.renderTargetView[0], o->target);
    EXPECT_EQ(g_D3D11StateCache.depthView, o->depthView);
    int w = 0, h = 0;
    EXPECT_EQ(QueryGraphSize(handles[0], &w, &h), 0);
    EXPECT_EQ(w * 1000 + h, 64032);
    EXPECT_EQ(QueryGraphTextureSize(handles[0], &w, &h), 0);
    EXPECT_EQ(w * 1000 + h, 64032);
    int area[4] = {};
    GetClipRect(area);
    EXPECT_EQ(area[2] * 1000 + area[3], 64032);
    const D3D11LiveObjectCounts beforeBlur = g_D3D11ObjectCounts;
    DrawAnEdgeAndBlurIt(handles[0]);
    ASSERT_EQ(EndShadowMapDraw(), 0);
    EXPECT_NE(g_D3D11StateCache.renderTargetView[0], o->target);
    ExpectABlurredEdge(ShadowMapRow11(o->texture, 16, 64));
    const std::vector<uint32_t> screen = dds_draw_cases::ReadTarget(160, 120);
    ASSERT_EQ(screen.size(), 160u * 120u);
    EXPECT_EQ(screen[60 * 160 + 80], 0x30A050u);
    SetBackgroundColor(0, 0, 0, 0);
    // The blur's work textures are graphs kept for reuse; they go here. Its
    // program stays loaded for the next filter: the count below allows it.
    for (int work : g_D3D11FilterWorkTextures)
        if (work > 0 && IsGraphHandleValid(work)) DeleteGraph(work);
    for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind)
        if (kind != kD3D11PixelShader) {
            EXPECT_EQ(g_D3D11ObjectCounts.count[kind], beforeBlur.count[kind]) << "left by the blur, kind " << kind;
        }
    before.count[kD3D11PixelShader] += g_D3D11ObjectCounts.count[kD3D11PixelShader] - beforeBlur.count[kD3D11PixelShader];

    // Restore: the maps and the constant buffer come back.
    ASSERT_EQ(Graphics_D3D11_ReleaseHandleBuffers(), 0);
    EXPECT_EQ(o->texture, nullptr);
    EXPECT_EQ(Graphics_D3D11_ConstantBufferCount(), constantBuffers);
    ASSERT_EQ(Graphics_D3D11_RestoreHandleBuffers(), 0);
    EXPECT_NE(o->depthView, nullptr);
    EXPECT_EQ(Graphics_D3D11_ConstantBufferCount(), constantBuffers + 1);

    EXPECT_EQ(DeleteAllShaderConstantBuffers(), 0);
    for (int h : handles) ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    EXPECT_EQ(Graphics_D3D11_ConstantBufferCount(), constantBuffers);
    for (int kind = 0; kind < kD3D11ObjectKindCount; ++kind)
        EXPECT_EQ(g_D3D11ObjectCounts.count[kind], before.count[kind]) << "objects of kind " << kind;
}

// A shadow map put in a use slot is what the 2D draw preparation binds at
// view slot 8 + use slot on the device, sampled clamped; an emptied slot
// binds it no longer.
TEST_F(BufferHandleDevice, Direct3D11DrawBindsTheShadowMapOfAUseSlot) {
    ASSERT_TRUE(windowStarted_);
    ASSERT_TRUE(Start(true));
    const int map = CreateHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_EQ(SetupShadowMapRecord(map, 32, 32, 16, 0), 0);
    ID3D11ShaderResourceView* view = Graphics_D3D11_ShadowMapObjects(GetShadowMapRecord(map))->view;
    ASSERT_NE(view, nullptr);
    auto boundAt = [](UINT slot) {
        ID3D11ShaderResourceView* bound = nullptr;
        g_D3D11.context->PSGetShaderResources(slot, 1, &bound);
        if (bound) bound->Release();
        return bound;
    };

    ShadowMapUseState& use = g_Transform3D.shadow;
    use.useSlots[1] = map;
    use.filledSlots = 1;
    g_D3D11StateCache.standardShaderFlag = 1;   // the next draw prepares its settings afresh
    ASSERT_EQ(DrawFilledBox(0, 0, 8, 8, 0xFFFFFF), 0);
    EXPECT_EQ(boundAt(9), view);
    EXPECT_EQ(boundAt(8), nullptr);
    ID3D11SamplerState* sampler = nullptr;
    g_D3D11.context->PSGetSamplers(9, 1, &sampler);
    ASSERT_NE(sampler, nullptr);
    D3D11_SAMPLER_DESC desc;
    sampler->GetDesc(&desc);
    sampler->Release();
    EXPECT_EQ(desc.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(desc.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);

    // Emptied: a fresh preparation leaves slot 9 alone, so clear it first.
    ASSERT_EQ(ClearShadowMapUseSlot(1), 0);
    ID3D11ShaderResourceView* none = nullptr;
    Graphics_D3D11_StateCache_SetShaderResourceViews(9, 1, &none);
    g_D3D11StateCache.standardShaderFlag = 1;
    ASSERT_EQ(DrawFilledBox(0, 0, 8, 8, 0xFFFFFF), 0);
    EXPECT_EQ(boundAt(9), nullptr);
    ASSERT_EQ(DeleteHandle(map, 0, 0), 0);
}

TEST_F(BufferHandleDevice, Direct3D9BuffersAndShadowMaps) {
    ASSERT_TRUE(windowStarted_);
    ASSERT_TRUE(Start(false));
    ASSERT_TRUE(g_D3D9Caps.mixedVertexProcessing || g_D3D9Caps.vertexShader20);

    EXPECT_EQ(MakeBuffer(kHandleTypeVertexBuffer, 2, 8, 4), -1);   // no such vertex kind
    struct Case {
        int type, elementType, size;
        D3DFORMAT format;
        DWORD fvf;
    } cases[] = {
        {kHandleTypeVertexBuffer, 0, 48, D3DFMT_VERTEXDATA,
         D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2},
        {kHandleTypeVertexBuffer, 1, 16, D3DFMT_VERTEXDATA, 0},
        {kHandleTypeIndexBuffer, 0, 2, D3DFMT_INDEX16, 0},
        {kHandleTypeIndexBuffer, 1, 4, D3DFMT_INDEX32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.elementType);
        const int h = MakeBuffer(c.type, c.elementType, c.size, 6);
        ASSERT_GE(h, 0);
        BufferRecord* r = GetBufferRecord(h);
        IDirect3DResource9* buffer = Graphics_D3D9_BufferObject(r);
        ASSERT_NE(buffer, nullptr);
        if (c.type == kHandleTypeVertexBuffer) {
            D3DVERTEXBUFFER_DESC desc;
            static_cast<IDirect3DVertexBuffer9*>(buffer)->GetDesc(&desc);
            EXPECT_EQ(desc.Size, UINT(c.size * 6));
            EXPECT_EQ(desc.FVF, c.fvf);
            EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
            EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_WRITEONLY));
        } else {
            D3DINDEXBUFFER_DESC desc;
            static_cast<IDirect3DIndexBuffer9*>(buffer)->GetDesc(&desc);
            EXPECT_EQ(desc.Size, UINT(c.size * 6));
            EXPECT_EQ(desc.Format, c.format);
        }
        const std::vector<uint8_t> whole = Pattern(c.size * 6, c.size);
        auto upload = c.type == kHandleTypeVertexBuffer ? UploadVertexBufferData : UploadIndexBufferData;
        ASSERT_EQ(upload(h, whole.data(), 6), 0);
        EXPECT_EQ(ReadBack9(buffer, c.size * 6), whole);
        auto range = c.type == kHandleTypeVertexBuffer ? Graphics_D3D9_UploadVertexBuffer : Graphics_D3D9_UploadIndexBuffer;
        EXPECT_EQ(range(r, 5, whole.data(), 2), -1);

        ASSERT_EQ(Graphics_D3D9_ReleaseHandleBuffers(), 0);
        EXPECT_EQ(Graphics_D3D9_BufferObject(r), nullptr);
        EXPECT_EQ(range(r, 0, whole.data(), 1), 0);   // no buffer: nothing
        ASSERT_EQ(Graphics_D3D9_RestoreHandleBuffers(), 0);
        buffer = Graphics_D3D9_BufferObject(r);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(ReadBack9(buffer, c.size * 6), whole);
        EXPECT_EQ(References(buffer), 1u);   // the handle's reference only
        ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    }

    // A shadow map: square texture of the larger side, its surface and depth.
    const int h = CreateHandle(kHandleTypeShadowMap, 0, -1);
    ASSERT_EQ(SetupShadowMapRecord(h, 64, 32, 16, 0), 0);
    ShadowMapRecord* r = GetShadowMapRecord(h);
    D3D9ShadowMapObjects* o = Graphics_D3D9_ShadowMapObjects(r);
    ASSERT_NE(o->texture, nullptr);
    ASSERT_NE(o->surface, nullptr);
    ASSERT_NE(o->depth, nullptr);
    EXPECT_EQ(o->size, 64);
    EXPECT_EQ(r->formatIndex, 42);
    D3DSURFACE_DESC desc;
    o->surface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 64u);
    EXPECT_EQ(desc.Height, 64u);
    EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));

    // Drawn into, and filtered in place as a graph is.
    ClearDrawTarget();
    DrawFilledBox(0, 0, 160, 120, 0x30A050);
    ASSERT_EQ(BeginShadowMapDraw(h), 0);
    EXPECT_EQ(g_D3D9StateCache.renderTarget[0], o->surface);
    if (g_GraphicsSystemState.programmableShaders) DrawAnEdgeAndBlurIt(h);
    ASSERT_EQ(EndShadowMapDraw(), 0);
    EXPECT_NE(g_D3D9StateCache.renderTarget[0], o->surface);
    SetBackgroundColor(0, 0, 0, 0);
    if (g_GraphicsSystemState.programmableShaders) ExpectABlurredEdge(ShadowMapRow9(o->surface, 16, 64));
    const std::vector<uint32_t> screen = dds_draw_cases::ReadTarget(160, 120);
    ASSERT_EQ(screen.size(), 160u * 120u);
    EXPECT_EQ(screen[60 * 160 + 80], 0x30A050u);
    for (int work : g_D3D9FilterWorkTextures)
        if (work > 0 && IsGraphHandleValid(work)) DeleteGraph(work);

    // User vertex lists take the batch declarations by vertex format id.
    ASSERT_NE(Graphics_D3D9_UserVertexDeclaration(3), nullptr);
    EXPECT_EQ(Graphics_D3D9_UserVertexDeclaration(11), g_D3D9VertexDecls.batch[11]);
    EXPECT_EQ(Graphics_D3D9_UserVertexDeclaration(12), nullptr);
    EXPECT_EQ(Graphics_D3D9_UserVertexDeclaration(-1), nullptr);

    // "ps_2_0; mov oC0, c0" with a constant-table comment whose count (word
    // at byte 24) the code cannot hold: the shader is made, the table ignored.
    const uint32_t overlong[] = {0xFFFF0200u, 0x0009FFFEu, 0x42415443u, 28u, 0u, 0xFFFF0200u, 1000u, 28u, 0u, 0u, 0u,
                                 0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu};
    const int shader = CreateShaderFromMemoryImage(1, overlong, int(sizeof overlong), 0, 0);
    ASSERT_GE(shader, 0);
    const D3D9ShaderObject* so = Graphics_D3D9_ShaderObject(GetShaderRecord(shader));
    ASSERT_NE(so, nullptr);
    EXPECT_NE(so->object, nullptr);
    EXPECT_EQ(so->constants, nullptr);
    EXPECT_EQ(so->constantCount, 0);
    ASSERT_EQ(DeleteHandle(shader, 0, 0), 0);

    ASSERT_EQ(Graphics_D3D9_ReleaseHandleBuffers(), 0);
    EXPECT_EQ(o->texture, nullptr);
    EXPECT_EQ(o->depth, nullptr);
    ASSERT_EQ(Graphics_D3D9_RestoreHandleBuffers(), 0);
    ASSERT_NE(o->depth, nullptr);
    EXPECT_EQ(References(o->depth), 1u);
    EXPECT_EQ(References(o->texture), 2u);   // the texture and its level-0 surface
    ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
}

} // namespace
