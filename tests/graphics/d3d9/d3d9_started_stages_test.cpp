// The Direct3D 9 back end inside started graphics (Direct3D 11 refused), on
// the real device under Wine: 2D drawing after the shadow-map constants are
// sent, shadow maps of the use slots on samplers 8-10, stage textures given
// by handle, a render-target transfer without staging surfaces, a failed
// start that puts the desktop's display mode back, and the states a
// restored device holds, the fog density among them.
#include "core/library.h"
#include "core/scratch_log.h"
#include "core/win_api.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/shadow_map.h"
#include "graphics/three_d/transform3d.h"
#include "core/handle_manager.h"
#include "test_support.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <string>

using namespace DuZiz;

namespace {

// The tests share one start of the graphics: under emulation a start and
// its end cost many seconds. A test that ends the graphics (the failed start)
// leaves the next test a fresh start; the tests that read what a started
// device holds stand where they meet a fresh one (the first test of the
// suite, the first after the failed start).
class D3D9StartedStages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite_.Open("Direct3D 9 stage test", 160, 120); }
    static void TearDownTestSuite() {
        EndGraphics();
        suite_.Close();
    }
    void SetUp() override {
        ASSERT_TRUE(suite_.windowStarted);
        if (!started_) {
            g_LibrarySystem.started = 0;
            RegisterDirect3D9BackEnd();
            RequestHardwareRendering(1);
            SetDirect3D11Allowed(0);
            started_ = InitializeGraphics() == 0;
            g_LibrarySystem.started = 1;
        }
        ASSERT_TRUE(started_) << Log();
        ASSERT_EQ(GraphicsApiType, 1);
    }
    void TearDown() override { g_Transform3D.shadow = {}; }
    static void EndGraphics() {
        g_LibrarySystem.started = 0;
        if (started_) TerminateGraphics();
        started_ = false;
        SetDirect3D11Allowed(1);
    }
    std::string Log() const { return test_support::ReadWholeFile(log_.path()); }

    // Pixel (x, y) of a draw-target graph as 0xAARRGGBB.
    static uint32_t TargetPixel(int graph, int x, int y) {
        GraphRecord* record = GetGraphRecord(graph, 0);
        if (!record || !record->image || record->image->tileCount < 1) return 0xDEAD;
        IDirect3DSurface9* surface = D3D9TileFace(record->image->tiles[0], 0);
        D3DSURFACE_DESC desc = {};
        IDirect3DSurface9* copy = nullptr;
        if (!surface || FAILED(surface->GetDesc(&desc)) ||
            FAILED(g_D3D9.device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                              &copy, nullptr)))
            return 0xDEAD;
        uint32_t pixel = 0xBAD;
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(g_D3D9.device->GetRenderTargetData(surface, copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            std::memcpy(&pixel, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            copy->UnlockRect();
        }
        copy->Release();
        return pixel;
    }
    static IDirect3DBaseTexture9* DeviceTexture(int sampler) {
        IDirect3DBaseTexture9* texture = nullptr;
        g_D3D9.device->GetTexture(DWORD(sampler), &texture);
        if (texture) texture->Release();   // only compared
        return texture;
    }
    static DWORD SamplerState(int sampler, D3DSAMPLERSTATETYPE type) {
        DWORD value = 0xDEAD;
        g_D3D9.device->GetSamplerState(DWORD(sampler), type, &value);
        return value;
    }
    static int MakeShadowMap() {
        const int h = CreateHandle(kHandleTypeShadowMap, 0, -1);
        return h >= 0 && SetupShadowMapRecord(h, 64, 64, 16, 0) == 0 ? h : -1;
    }
    static void DropShadowMap(int handle) { DeleteHandle(handle, 0, 0); }
    static IDirect3DBaseTexture9* ShadowTexture(int handle) {
        ShadowMapRecord* record = GetShadowMapRecord(handle);
        const D3D9ShadowMapObjects* o = record ? Graphics_D3D9_ShadowMapObjects(record) : nullptr;
        return o ? o->texture : nullptr;
    }

    ScratchLog log_;
    static bool started_;
    static test_support::DeviceSuiteWindow suite_;
};
bool D3D9StartedStages::started_ = false;
test_support::DeviceSuiteWindow D3D9StartedStages::suite_;

// The depth surface bound after a rebinding for the current draw target (as
// a depth reset and every mask switch make), one row per rule: a shadow map
// its own; while masking the default one; the screen the depth graph when it
// covers the screen, else the default; a graph its own, none when it is
// larger than the default and has none, else the default; a depth graph at
// least as large as the target graph wins.
TEST_F(D3D9StartedStages, TheDepthSurfaceFollowsTheDrawTarget) {
    auto renderTarget = [](int width, int height, int ownDepth) {
        GraphCreateSettings settings;
        SnapshotGraphCreateSettings(&settings);
        settings.drawTarget = 1;
        settings.drawTargetDepthBuffer = ownDepth;
        return CreateEmptyGraphRequest(&settings, width, height, nullptr, 0, 0, 0, 0);
    };
    auto graphDepth = [](int graph) -> IDirect3DSurface9* {
        GraphRecord* record = GetGraphRecord(graph, 0);
        return record && record->image && record->image->tileCount > 0 ? D3D9TileDepth(record->image->tiles[0])
                                                                         : nullptr;
    };
    const int map = MakeShadowMap();
    const int small = renderTarget(64, 64, 0), large = renderTarget(512, 512, 0);
    const int owning = renderTarget(64, 64, 1), depthGraph = renderTarget(160, 120, 1);
    ASSERT_TRUE(map > 0 && small > 0 && large > 0 && owning > 0 && depthGraph > 0);
    ASSERT_NE(graphDepth(owning), nullptr);
    ASSERT_NE(graphDepth(depthGraph), nullptr);
    ShadowMapRecord* mapRecord = GetShadowMapRecord(map);
    ASSERT_NE(mapRecord, nullptr);
    // The shadow map's objects are made at its first pass.
    ASSERT_EQ(BeginShadowMapDraw(map), 0);
    EndShadowMapDraw();
    IDirect3DSurface9* const mapDepth = Graphics_D3D9_ShadowMapObjects(mapRecord)->depth;
    IDirect3DSurface9* const defaultDepth = g_D3D9Objects.depthBuffer;
    ASSERT_NE(mapDepth, nullptr);
    ASSERT_NE(defaultDepth, nullptr);

    const struct Row {
        const char* rule;
        int target, depthGraph;
        bool masked;
        IDirect3DSurface9* expected;
    } rows[] = {
        {"a shadow map", map, -2, false, mapDepth},
        {"masking", small, depthGraph, true, defaultDepth},
        {"the screen, a depth graph smaller than it", kDrawTargetBackScreen, small, false, defaultDepth},
        {"the screen, a depth graph of its size", kDrawTargetBackScreen, depthGraph, false, graphDepth(depthGraph)},
        {"a graph with its own depth", owning, -2, false, graphDepth(owning)},
        {"a graph larger than the default depth", large, -2, false, nullptr},
        {"a graph within the default depth", small, -2, false, defaultDepth},
        {"a depth graph as large as the target", small, depthGraph, false, graphDepth(depthGraph)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        ASSERT_EQ(row.target == map ? BeginShadowMapDraw(map) : SetDrawTarget(row.target), 0);
        g_DrawState.depthBuffer = row.depthGraph;
        if (row.masked) {
            ASSERT_EQ(SetupMaskScreen(), 0);
            EnableMaskScreen(1);   // the switch binds the depth surface
        } else {
            BindDepthBufferForDrawTarget();
        }
        IDirect3DSurface9* bound = nullptr;
        g_D3D9.device->GetDepthStencilSurface(&bound);
        if (bound) bound->Release();   // only compared
        EXPECT_EQ(bound, row.expected);
        if (row.masked) {
            EnableMaskScreen(0);
            TeardownMaskScreen();
        }
        if (row.target == map) EndShadowMapDraw();
    }
    g_DrawState.depthBuffer = -2;
    SetDrawTarget(kDrawTargetBackScreen);
    ResetDrawZBuffer();
    for (int graph : {small, large, owning, depthGraph}) DeleteGraph(graph);
    DropShadowMap(map);
}

// Exponential fog reads its density from the device on the fixed path and
// from vertex register c10 in the shaders; both keep the device's own
// default of 1 from the start and through a restore.
TEST_F(D3D9StartedStages, FogDensityStaysTheSameThroughARestore) {
    auto density = [](const char* when) {
        SCOPED_TRACE(when);
        float device = -1.0f;
        DWORD bits = 0;
        g_D3D9.device->GetRenderState(D3DRS_FOGDENSITY, &bits);
        std::memcpy(&device, &bits, 4);
        EXPECT_EQ(device, 1.0f);
        float c10[4] = {};
        std::memcpy(c10, g_D3D9ShaderConstants.mirror[kD3D9VertexFloat] + 10 * 16, sizeof c10);
        EXPECT_EQ(c10[2], 1.0f);
    };
    const int mode = g_DrawState.fogMode;
    const float start = g_DrawState.fogStart, end = g_DrawState.fogEnd;
    SetFogMode(D3DFOG_EXP);
    SetFogStartEnd(10.0f, 200.0f);
    density("started");
    EXPECT_EQ(RestoreGraphicsDevice(0, 160, 120, 32, 60), 0);
    density("after a lost device");
    EXPECT_EQ(RestoreGraphicsDevice(1, 160, 120, 32, 60), 0);
    density("after a mode change");
    // The front end keeps its fog settings for the tests after this one.
    SetFogMode(mode);
    SetFogStartEnd(start, end);
}

// The shadow-map matrices fill vertex registers 44-55; the 2D vertex
// program reads its pixel mapping elsewhere, so a box drawn after them
// still lands where it belongs.
TEST_F(D3D9StartedStages, TwoDDrawingSurvivesAShadowMatrixUpload) {
    ASSERT_EQ(g_GraphicsSystemState.programmableShaders, 1) << Log();
    ASSERT_NE(g_D3D9BaseShaders.vertex2D, nullptr);
    const int target = CreateRenderTargetGraph(32, 32, 0);
    ASSERT_GE(target, 0);
    ASSERT_EQ(SetDrawTarget(target), 0);
    ASSERT_EQ(ClearGraphToColor(target, 0, 0, 0, 255), 0);
    ASSERT_EQ(ApplyShadowMapMatrices(), 0);
    ASSERT_EQ(DrawBoxFront(4, 6, 20, 24, PackScreenColor(255, 255, 255), 1), 0);
    FlushPendingDraws();
    EXPECT_EQ(TargetPixel(target, 4, 6) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(TargetPixel(target, 19, 23) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(TargetPixel(target, 20, 23) & 0xFFFFFF, 0u);
    EXPECT_EQ(TargetPixel(target, 12, 24) & 0xFFFFFF, 0u);
    SetDrawTarget(kDrawTargetBackScreen);
    DeleteGraph(target);
}

// The valid shadow maps of the use slots go to samplers 8-10, clamped and
// filtered linearly, with the 2D draw unchanged; an empty or dead slot
// binds nothing, and emptying the slots takes them off again.
TEST_F(D3D9StartedStages, UseSlotShadowMapsAreBoundToSamplersEightToTen) {
    const int first = MakeShadowMap(), third = MakeShadowMap(), gone = MakeShadowMap();
    ASSERT_GE(first, 0);
    ASSERT_GE(third, 0);
    ASSERT_GE(gone, 0);
    ASSERT_NE(ShadowTexture(first), nullptr);
    DropShadowMap(gone);
    const int target = CreateRenderTargetGraph(32, 32, 0);
    ASSERT_EQ(SetDrawTarget(target), 0);
    ASSERT_EQ(ClearGraphToColor(target, 0, 0, 0, 255), 0);
    g_Transform3D.shadow.useSlots[0] = first;
    g_Transform3D.shadow.useSlots[1] = gone;
    g_Transform3D.shadow.useSlots[2] = third;
    g_Transform3D.shadow.filledSlots = 3;
    MarkDeviceShadowMapDirty();
    ASSERT_EQ(DrawBoxFront(2, 2, 10, 10, PackScreenColor(255, 0, 0), 1), 0);
    FlushPendingDraws();
    EXPECT_EQ(TargetPixel(target, 5, 5) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(DeviceTexture(8), ShadowTexture(first));
    EXPECT_EQ(DeviceTexture(9), nullptr);
    EXPECT_EQ(DeviceTexture(10), ShadowTexture(third));
    for (int sampler : {8, 10}) {
        SCOPED_TRACE(sampler);
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_CLAMP));
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_ADDRESSV), DWORD(D3DTADDRESS_CLAMP));
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_MINFILTER), DWORD(D3DTEXF_LINEAR));
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR));
        EXPECT_EQ(SamplerState(sampler, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_LINEAR));
    }

    g_Transform3D.shadow = {};
    MarkDeviceShadowMapDirty();
    ASSERT_EQ(DrawBoxFront(12, 2, 20, 10, PackScreenColor(0, 255, 0), 1), 0);
    FlushPendingDraws();
    EXPECT_EQ(TargetPixel(target, 15, 5) & 0xFFFFFF, 0x00FF00u);
    for (int sampler : {8, 9, 10}) EXPECT_EQ(DeviceTexture(sampler), nullptr) << sampler;
    SetDrawTarget(kDrawTargetBackScreen);
    DeleteGraph(target);
    DropShadowMap(first);
    DropShadowMap(third);
}

// A caller's description may name its textures by graph or shadow-map
// handle; the back end binds what they hold, and nothing for a handle that
// holds no texture.
TEST_F(D3D9StartedStages, StageTexturesGivenByHandleAreResolved) {
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    ASSERT_EQ(AllocBaseImageARGB8(8, 8, &image), 0);
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImageCore(&image);
    const int map = MakeShadowMap();
    ASSERT_GE(graph, 0);
    ASSERT_GE(map, 0);
    GraphRecord* record = GetGraphRecord(graph, 0);
    ASSERT_TRUE(record && record->image && record->image->tileCount > 0);
    IDirect3DBaseTexture9* graphTexture = D3D9TileTexture(record->image->tiles[0]);
    ASSERT_NE(graphTexture, nullptr);

    BlendStageDescription d{};
    for (BlendStageEntry& s : d.stages) s = {nullptr, -1, -1, -1, -1, -1, -1, -1, -1};
    d.alphaBlendEnable = 0;
    d.textureFactor = 0xFFFFFFFFu;
    d.srcBlend = d.destBlend = d.blendOp = d.srcBlendAlpha = d.destBlendAlpha = d.blendOpAlpha = -1;
    d.stageCount = 3;
    auto handle = [](int h) { return reinterpret_cast<void*>(static_cast<intptr_t>(h)); };
    d.stages[0].texture = handle(graph);
    d.stages[1].texture = handle(0x7FFF0001);
    d.stages[2].texture = handle(map);
    Graphics_D3D9_StateCache_SetBlendStages(&d, 1, 1, 0);
    EXPECT_EQ(DeviceTexture(0), graphTexture);
    EXPECT_EQ(DeviceTexture(1), nullptr);
    EXPECT_EQ(DeviceTexture(2), ShadowTexture(map));
    EXPECT_EQ(Graphics_D3D9_TextureOfHandle(graph), graphTexture);
    EXPECT_EQ(Graphics_D3D9_TextureOfHandle(-1), nullptr);
    DeleteGraph(graph);
    DropShadowMap(map);
}

HRESULT RefuseSystemSurfaces(IDirect3DDevice9* device, UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                             IDirect3DSurface9** out, HANDLE* shared) {
    if (pool == D3DPOOL_SYSTEMMEM) return E_OUTOFMEMORY;
    return device->CreateOffscreenPlainSurface(w, h, format, pool, out, shared);
}

// Without system-memory surfaces an image still reaches a one-tile
// render-target graph, through a system-memory texture of the tile.
TEST_F(D3D9StartedStages, ARenderTargetTransferWithoutStagingSurfacesGoesThroughATexture) {
    const int target = CreateRenderTargetGraph(16, 16, 1);
    ASSERT_GE(target, 0);
    ASSERT_EQ(ClearGraphToColor(target, 0, 0, 0, 255), 0);
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    ASSERT_EQ(AllocBaseImageARGB8(4, 4, &image), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) + y * image.pitch)[x] = 0xFF20C040u;
    int result;
    {
        WinApiSlotOverride refuse(D3D9Platform.CreateOffscreenPlainSurface, &RefuseSystemSurfaces);
        result = BltBaseImageToGraphCore(0, 0, 4, 4, 6, 5, target, &image, nullptr, 0, 0, 0, 0);
    }
    FreeBaseImageCore(&image);
    EXPECT_EQ(result, 0) << Log();
    EXPECT_EQ(TargetPixel(target, 6, 5), 0xFF20C040u);
    EXPECT_EQ(TargetPixel(target, 9, 8), 0xFF20C040u);
    EXPECT_EQ(Log().find("画像転送用のシステムメモリテクスチャの作成に失敗しました"), std::string::npos) << Log();
    DeleteGraph(target);
}

int g_desktopRestores = 0;
LONG WINAPI CountDesktopRestore(DEVMODEA* mode, DWORD flags) {
    if (!mode && flags == 0) ++g_desktopRestores;
    return DISP_CHANGE_SUCCESSFUL;
}
HMODULE WINAPI RefuseD3D9(LPCWSTR) { return nullptr; }

// A start that fails after the display mode was changed for full screen
// puts the desktop's mode back, as the back end's end does.
TEST_F(D3D9StartedStages, AFailedStartPutsTheDesktopModeBack) {
    EndGraphics();
    g_desktopRestores = 0;
    g_GraphicsDeviceSettings.displayModeChanged = 1;
    {
        WinApiSlotOverride change(WinApi.ChangeDisplaySettingsA, &CountDesktopRestore);
        WinApiSlotOverride load(D3D9Platform.LoadLibraryW, &RefuseD3D9);
        EXPECT_EQ(Graphics_D3D9_Initialize(), -1);
    }
    EXPECT_EQ(g_desktopRestores, 1);
    EXPECT_EQ(g_GraphicsDeviceSettings.displayModeChanged, 0);
}


// A restore makes a new device, which starts with every state at its own
// default: afterwards it holds the sampler states the cache keeps for it
// (a shadow map on sampler 8-10 is read clamped), the vertex-texture
// samplers clamped and normals normalised for the fixed lighting, as the
// first device did. Returns the states it does not hold.
std::string StatesNotOnTheDevice() {
    std::string off;
    auto check = [&](const std::string& name, DWORD value, DWORD want) {
        if (value != want) off += name + "=" + std::to_string(value) + " want " + std::to_string(want) + "\n";
    };
    auto sampler = [&](int index, D3DSAMPLERSTATETYPE type) {
        DWORD value = 0xDEAD;
        g_D3D9.device->GetSamplerState(DWORD(index), type, &value);
        return value;
    };
    DWORD normalize = 0xDEAD;
    g_D3D9.device->GetRenderState(D3DRS_NORMALIZENORMALS, &normalize);
    check("NORMALIZENORMALS", normalize, TRUE);
    for (int i = 0; i < 16; ++i) {
        const D3D9SamplerCache& c = g_D3D9StateCache.sampler[i];
        const std::string name = "sampler " + std::to_string(i);
        check(name + " U", sampler(i, D3DSAMP_ADDRESSU), DWORD(c.addressU));
        check(name + " V", sampler(i, D3DSAMP_ADDRESSV), DWORD(c.addressV));
        check(name + " W", sampler(i, D3DSAMP_ADDRESSW), DWORD(c.addressW));
    }
    for (int v = 0; v < 4; ++v) {
        const std::string name = "vertex sampler " + std::to_string(v);
        check(name + " U", sampler(D3DVERTEXTEXTURESAMPLER0 + v, D3DSAMP_ADDRESSU), D3DTADDRESS_CLAMP);
        check(name + " V", sampler(D3DVERTEXTEXTURESAMPLER0 + v, D3DSAMP_ADDRESSV), D3DTADDRESS_CLAMP);
    }
    return off;
}

TEST_F(D3D9StartedStages, ARestoredDeviceHoldsTheStatesOfTheFirst) {
    ASSERT_EQ(StatesNotOnTheDevice(), "");
    ASSERT_EQ(RestoreGraphicsDevice(0, 160, 120, 32, 60), 0);
    EXPECT_EQ(StatesNotOnTheDevice(), "") << "after a lost device";
    ASSERT_EQ(RestoreGraphicsDevice(1, 160, 120, 32, 60), 0);
    EXPECT_EQ(StatesNotOnTheDevice(), "") << "after a mode change";
}

} // namespace
