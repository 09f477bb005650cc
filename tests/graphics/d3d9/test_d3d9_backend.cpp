// The Direct3D 9 back end on the real device under Wine, one device for
// the whole suite: start-up, an untextured quad drawn through the batch and
// read back, the upload pool's limits, the vertex declarations, release and
// restore, present, and the guard against releasing the device inside an
// operation. Pure tables (brightness texels, declarations, version codes,
// the probe's lit test) run without the device.
#include "d3d9_test_support.h"
#include "core/window.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_present.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/gpu/brightness_texel.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/d3d9/d3d9_vertex_decl.h"
#include "graphics/graph/texture_format.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "core/library.h"
#include "engine/shell/program_assembly.h"
#include <algorithm>
#include <memory>

// The draw-state record (its name meets a platform macro in this file).
using FrontDrawState = std::remove_reference_t<decltype(DuZiz::g_DrawState)>;

using namespace DuZiz;
using namespace d3d9_test;

namespace {

// ---- tables without a device ----

TEST(D3D9Tables, BrightnessTexelsKeepTheHueAtFullBrightness) {
    struct Case {
        int x, y, z;
        uint8_t b, g, r;
    } cases[] = {
        {50, 20, 10, 51, 102, 255},   // colour (100, 40, 20)
        {5, 5, 5, 255, 255, 255},     // grey gives white
        {7, 3, 0, 255, 255, 255},     // every channel below 16 gives white
        {0, 0, 100, 255, 0, 0},       // pure blue stays blue
        {64, 64, 0, 0, 255, 255},     // two equal largest channels
    };
    for (const Case& c : cases) {
        uint8_t out[4];
        ComputeBrightnessTexel(c.x, c.y, c.z, out);
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        EXPECT_EQ(out[0], c.b);
        EXPECT_EQ(out[1], c.g);
        EXPECT_EQ(out[2], c.r);
        EXPECT_EQ(out[3], 255);
    }
}

TEST(D3D9Tables, DeclarationLayouts) {
    D3DVERTEXELEMENT9 e[24];
    // Tangent space, eight bones, eight extra coordinates.
    ASSERT_EQ(D3D9ModelDeclarationElements(1, 2, 8, e), 18);
    EXPECT_EQ(e[9].Offset, 92);
    EXPECT_EQ(e[9].Usage, D3DDECLUSAGE_COLOR);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(e[10 + k].Offset, 96 + 16 * k);
        EXPECT_EQ(e[10 + k].Type, D3DDECLTYPE_FLOAT4);
        EXPECT_EQ(e[10 + k].UsageIndex, k);
    }
    EXPECT_EQ(e[18].Stream, 0xFF);
    EXPECT_EQ(e[18].Type, D3DDECLTYPE_UNUSED);
    struct Case {
        int id, count, lastOffset;
    } batch[] = {{0, 3, 20}, {1, 2, 16}, {3, 5, 32}, {5, 2, 12}, {8, 9, 80}, {9, 10, 76}, {11, 9, 80}};
    for (const Case& c : batch) {
        ASSERT_EQ(D3D9BatchDeclarationElements(c.id, e), c.count) << c.id;
        EXPECT_EQ(e[c.count - 1].Offset, c.lastOffset) << c.id;
    }
    EXPECT_EQ(D3D9BatchDeclarationElements(12, e), -1);
    EXPECT_EQ(D3D9ModelDeclarationElements(2, 0, 0, e), -1);
    EXPECT_EQ(D3D9ModelDeclarationElements(0, 0, 9, e), -1);
}

TEST(D3D9Tables, LightCombinationCounts) {
    auto tables = std::make_unique<D3D9LightCombinationTables>();
    BuildD3D9LightCombinationTables(tables.get());
    EXPECT_EQ(tables->sixSlotCount, 84);
    EXPECT_EQ(tables->threeSlotCount, 20);
    EXPECT_EQ(tables->reducedCount, 10);
    EXPECT_EQ(tables->sixSlot[0][0][0][0][0][0], 0);
    EXPECT_EQ(tables->sixSlot[3][3][3][3][3][3], 83);
    EXPECT_EQ(tables->reduced[2][0][0], -1);
}

TEST(D3D9Tables, ProbeLitTestComparesRgbWithTheBackground) {
    EXPECT_TRUE(D3D9ProbePixelLit(static_cast<int>(0xFFFFFFFF), 0));
    EXPECT_FALSE(D3D9ProbePixelLit(static_cast<int>(0xFF000000), 0));   // alpha alone is not lit
    EXPECT_FALSE(D3D9ProbePixelLit(static_cast<int>(0xFF102030), 0x102030));
    EXPECT_TRUE(D3D9ProbePixelLit(static_cast<int>(0xFF000000), 0x102030));
    EXPECT_FALSE(D3D9ProbePixelLit(static_cast<int>(0xFFFFFFFF), 0xFFFFFF));   // white on white
}

TEST(D3D9Tables, MarginBandsAroundThePicture) {
    struct Case {
        RECT client, picture;
        RECT bands[4];   // top, bottom, left, right
    } cases[] = {
        // centred: four bands, the side ones between top and bottom
        {{0, 0, 300, 200}, {70, 40, 230, 160}, {{0, 0, 300, 40}, {0, 160, 300, 200}, {0, 40, 70, 160}, {230, 40, 300, 160}}},
        // wider than tall: only the sides have area
        {{0, 0, 300, 120}, {70, 0, 230, 120}, {{0, 0, 300, 0}, {0, 120, 300, 120}, {0, 0, 70, 120}, {230, 0, 300, 120}}},
        // the picture fills the client area: nothing has area
        {{0, 0, 160, 120}, {0, 0, 160, 120}, {{0, 0, 160, 0}, {0, 120, 160, 120}, {0, 0, 0, 120}, {160, 0, 160, 120}}},
    };
    for (const Case& c : cases) {
        RECT bands[4];
        ComputeMarginBands(c.client, c.picture, bands);
        for (int i = 0; i < 4; ++i) {
            const RECT &got = bands[i], &want = c.bands[i];
            EXPECT_TRUE(got.left == want.left && got.top == want.top && got.right == want.right &&
                        got.bottom == want.bottom)
                << "band " << i << " of picture at " << c.picture.left << "," << c.picture.top << ": " << got.left
                << "," << got.top << "," << got.right << "," << got.bottom;
        }
    }
}

TEST(D3D9Tables, CompressedImagesNeedExpansionWithoutACompressedRequest) {
    for (int kind = 0; kind <= 8; ++kind) {
        int expand = -1, expandAlpha = -1;
        Graphics_D3D9_CheckCompressedImageConversion(nullptr, kind, &expand, -1, &expandAlpha);
        EXPECT_EQ(expand, kind >= 1 && kind <= 7 ? 1 : 0) << kind;
        EXPECT_EQ(expandAlpha, 0);
    }
}

// A compressed request keeps the blocks only where the format table gives
// the matching DXT format; the device has none for the two BC7 kinds.
TEST(D3D9Tables, CompressedRequestsKeepOnlyTheBlocksTheTableHolds) {
    const auto saved = g_D3D9Caps;
    for (int kind = 1; kind <= 7; ++kind) {
        TextureFormatRequest request = {};
        request.blockKind = uint8_t(kind);
        const int index = GetTextureFormatIndex(&request);
        ASSERT_TRUE(index >= 0 && index < kD3D9TextureFormatSlots) << kind;
        g_D3D9Caps.TextureFormatTable[index] =
            kind <= 5 ? int(MAKEFOURCC('D', 'X', 'T', '0' + kind)) : int(D3DFMT_A8R8G8B8);
        int expand = -1, expandAlpha = -1;
        Graphics_D3D9_CheckCompressedImageConversion(&request, kind, &expand, kind, &expandAlpha);
        EXPECT_EQ(expand, kind > 5 ? 1 : 0) << kind;
        EXPECT_EQ(expandAlpha, kind > 5 ? 1 : 0) << kind;
    }
    g_D3D9Caps = saved;
}

// ---- the real device ----

D3DCAPS9 g_capsOverride = {};
void OverrideShaderVersions(D3DCAPS9* caps) {
    caps->VertexShaderVersion = g_capsOverride.VertexShaderVersion;
    caps->PixelShaderVersion = g_capsOverride.PixelShaderVersion;
}

class D3D9BackEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        log_ = new ScratchLog();
        savedScreen_ = g_GraphicsSystemState.screen;
        g_GraphicsSystemState.screen.width = g_GraphicsSystemState.screen.widthOrDefault = 160;
        g_GraphicsSystemState.screen.height = g_GraphicsSystemState.screen.heightOrDefault = 120;
        window_ = MakeWindow(160, 120);
        g_WindowState.window = window_;
        g_WindowState.windowed = 1;
        g_DrawState = FrontDrawState{};
        g_DrawState.fillMode = D3DFILL_SOLID;
        RegisterDirect3D9BackEnd();
        GraphicsApiType = 1;
        started_ = Graphics_D3D9_CreateDevice() == 0 && Graphics_D3D9_DeviceState_Initialize() == 0;
    }
    static void TearDownTestSuite() {
        Graphics_D3D9_UploadPool_FreeAll();
        Graphics_D3D9_TerminateDevice();
        GraphicsApiType = 0;
        // The built-in back end stays in its slot: removing it would leave
        // every later start in this process without Direct3D 9.
        RegisterDirect3D9BackEnd();
        g_WindowState.window = nullptr;
        DestroyWindow(window_);
        g_GraphicsSystemState.screen = savedScreen_;
        delete log_;
    }
    void SetUp() override { ASSERT_TRUE(started_) << test_support::ReadWholeFile(log_->path()); }

    // An untextured quad over pixels [x1, x2) x [y1, y2) on a black target.
    static void DrawQuad(int x1, int y1, int x2, int y2, uint32_t colour) {
        ClearD3D9Device(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f);
        Graphics_D3D9_SetBatchVertexType(0);
        Graphics_D3D9_PrepareDrawIfNeeded(kD3D9PrepVertexColour);
        struct V {
            float x, y, z, rhw;
            uint32_t c;
        };
        V* v = reinterpret_cast<V*>(Graphics_D3D9_ReserveVertices(6, D3DPT_TRIANGLELIST));
        const float l = x1 - 0.5f, t = y1 - 0.5f, r = x2 - 0.5f, b = y2 - 0.5f;
        const V quad[6] = {{l, t, 0, 1, colour}, {r, t, 0, 1, colour}, {l, b, 0, 1, colour},
                           {r, b, 0, 1, colour}, {l, b, 0, 1, colour}, {r, t, 0, 1, colour}};
        std::memcpy(v, quad, sizeof quad);
        Graphics_D3D9_CommitVertices(6);
        Graphics_D3D9_FlushPendingVertices(nullptr);
        Graphics_D3D9_EndScene();
    }
    // Pixel (x, y) of `target` (null: render target 0) as 0x00RRGGBB.
    static uint32_t ReadPixel(int x, int y, IDirect3DSurface9* target = nullptr) {
        if (!target) target = g_D3D9StateCache.renderTarget[0];
        D3DSURFACE_DESC desc = {};
        target->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        if (FAILED(CreateD3D9OffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)))
            return 0xDEAD;
        uint32_t pixel = 0xBAD;
        D3DLOCKED_RECT locked = {};
        if (SUCCEEDED(GetD3D9RenderTargetData(target, copy)) &&
            SUCCEEDED(LockD3D9SurfaceRect(copy, &locked, nullptr, D3DLOCK_READONLY))) {
            std::memcpy(&pixel, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
            UnlockD3D9SurfaceRect(copy);
        }
        copy->Release();
        return pixel & 0xFFFFFF;
    }

    static ScratchLog* log_;
    static HWND window_;
    static bool started_;
    static ScreenSettings savedScreen_;
};
ScratchLog* D3D9BackEndTest::log_ = nullptr;
HWND D3D9BackEndTest::window_ = nullptr;
bool D3D9BackEndTest::started_ = false;
ScreenSettings D3D9BackEndTest::savedScreen_ = {};

TEST_F(D3D9BackEndTest, StartsAndRegistersWithTheDispatch) {
    EXPECT_EQ(g_GraphicsSystemState.gpuInterfaceInUse, 1);
    EXPECT_EQ(Graphics_D3D9_IsDeviceCreated(), 1);
    const GraphicsBackEnd* backEnd = GetGraphicsBackEnd(1);
    ASSERT_NE(backEnd, nullptr);
    EXPECT_EQ(backEnd->InitializeHardware, &Graphics_D3D9_CreateDevice);
    EXPECT_NE(g_D3D9Objects.depthBuffer, nullptr);
    // The device has shader model 2 or better: the base shaders draw.
    EXPECT_EQ(g_GraphicsSystemState.programmableShaders, 1);
    EXPECT_NE(g_D3D9BaseShaders.vertex2D, nullptr);
    const std::string log = test_support::ReadWholeFile(log_->path());
    EXPECT_NE(log.find("Ｚバッファを作成します"), std::string::npos);
    EXPECT_NE(log.find("プログラマブルシェーダーを使用します"), std::string::npos);
}

TEST_F(D3D9BackEndTest, QuadDrawnThroughTheBatchReadsBack) {
    DrawQuad(10, 10, 30, 30, 0xFF00FF00);
    EXPECT_EQ(ReadPixel(20, 20), 0x00FF00u);
    EXPECT_EQ(ReadPixel(10, 10), 0x00FF00u);
    EXPECT_EQ(ReadPixel(29, 29), 0x00FF00u);
    EXPECT_EQ(ReadPixel(30, 30), 0u);
    EXPECT_EQ(ReadPixel(9, 20), 0u);
}

TEST_F(D3D9BackEndTest, UploadPoolLimits) {
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) held.push_back(Graphics_D3D9_UploadPool_AcquireTexture(0, 16, 16, 1, D3DFMT_A8R8G8B8));
    for (int index : held) ASSERT_GE(index, 0);
    EXPECT_EQ(Graphics_D3D9_UploadPool_AcquireTexture(0, 16, 16, 1, D3DFMT_A8R8G8B8), -1);   // the seventeenth
    EXPECT_GE(Graphics_D3D9_UploadPool_AcquireTexture(0, 32, 16, 1, D3DFMT_A8R8G8B8), 0);    // another description

    int now = 10000;
    auto savedClock = g_D3D9UploadClock;
    static int* clock = nullptr;
    clock = &now;
    g_D3D9UploadClock = [] { return *clock; };
    Graphics_D3D9_UploadPool_ReleaseTexture(held[3]);
    EXPECT_EQ(Graphics_D3D9_UploadPool_AcquireTexture(0, 16, 16, 1, D3DFMT_A8R8G8B8), held[3]);   // given back, taken again
    Graphics_D3D9_UploadPool_ReleaseTexture(held[3]);
    now += 1999;
    Graphics_D3D9_UploadPool_FreeIdleTextures();
    EXPECT_EQ(g_D3D9UploadPool.textures[held[3]].valid, 1);
    now += 1;
    Graphics_D3D9_UploadPool_FreeIdleTextures();
    EXPECT_EQ(g_D3D9UploadPool.textures[held[3]].valid, 0);
    EXPECT_EQ(g_D3D9UploadPool.textures[held[4]].valid, 1);   // still in use
    g_D3D9UploadClock = savedClock;

    const int surface = Graphics_D3D9_UploadPool_AcquireSurface(8, 8, D3DFMT_X8R8G8B8);
    ASSERT_GE(surface, 0);
    EXPECT_NE(g_D3D9UploadPool.surfaces[surface].surface, nullptr);
    Graphics_D3D9_UploadPool_ReleaseSurface(surface);
    Graphics_D3D9_UploadPool_ReleaseSurface(surface);   // not in use: left alone
    EXPECT_EQ(Graphics_D3D9_UploadPool_AcquireSurface(8, 8, D3DFMT_X8R8G8B8), surface);
    Graphics_D3D9_UploadPool_FreeAll();
    EXPECT_EQ(g_D3D9UploadPool.textureCount, 0);
    EXPECT_EQ(g_D3D9UploadPool.surfaceCount, 0);
}

// An object the device refuses to create is a failure, never a reason to
// wait: the acquire says so, takes no entry, and the waiting forms return.
TEST_F(D3D9BackEndTest, ARefusedUploadObjectEndsTheWait) {
    const D3DFORMAT refused = D3DFORMAT(0x7F000001);
    const int textures = g_D3D9UploadPool.textureCount, surfaces = g_D3D9UploadPool.surfaceCount;
    EXPECT_EQ(Graphics_D3D9_UploadPool_AcquireTexture(0, 16, 16, 1, refused), kD3D9UploadCreateFailed);
    EXPECT_EQ(Graphics_D3D9_UploadPool_AcquireSurface(16, 16, refused), kD3D9UploadCreateFailed);
    EXPECT_EQ(Graphics_D3D9_AcquireUploadTextureWaiting(0, 16, 16, 1, refused), -1);
    EXPECT_EQ(g_D3D9UploadPool.textureCount, textures);
    EXPECT_EQ(g_D3D9UploadPool.surfaceCount, surfaces);
    // A busy description is still worth the wait: -1, not a refusal.
    std::vector<int> held;
    for (int i = 0; i < kD3D9UploadBusyLimit; ++i)
        held.push_back(Graphics_D3D9_UploadPool_AcquireTexture(0, 4, 4, 1, D3DFMT_A8R8G8B8));
    EXPECT_EQ(Graphics_D3D9_UploadPool_AcquireTexture(0, 4, 4, 1, D3DFMT_A8R8G8B8), -1);
    for (int index : held) Graphics_D3D9_UploadPool_ReleaseTexture(index);
    Graphics_D3D9_UploadPool_FreeAll();
}

// An entry whose object the restored device will not make again leaves the
// pool: kept, it would be handed out without an object, and every transfer
// of its description would fail on it instead of trying a new object.
TEST_F(D3D9BackEndTest, AnUploadObjectNotMadeAgainAfterARestoreLeavesThePool) {
    const D3DFORMAT refused = D3DFORMAT(0x7F000001);
    const int texture = Graphics_D3D9_UploadPool_AcquireTexture(0, 16, 16, 1, D3DFMT_A8R8G8B8);
    const int surface = Graphics_D3D9_UploadPool_AcquireSurface(16, 16, D3DFMT_A8R8G8B8);
    ASSERT_GE(texture, 0);
    ASSERT_GE(surface, 0);
    Graphics_D3D9_UploadPool_ReleaseTexture(texture);
    Graphics_D3D9_UploadPool_ReleaseSurface(surface);
    const int textures = g_D3D9UploadPool.textureCount, surfaces = g_D3D9UploadPool.surfaceCount;
    Graphics_D3D9_UploadPool_ReleaseObjects();
    // The device that comes back no longer takes the entries' format.
    g_D3D9UploadPool.textures[texture].format = refused;
    g_D3D9UploadPool.surfaces[surface].format = refused;
    Graphics_D3D9_UploadPool_RestoreObjects();
    EXPECT_EQ(g_D3D9UploadPool.textures[texture].valid, 0);
    EXPECT_EQ(g_D3D9UploadPool.surfaces[surface].valid, 0);
    EXPECT_EQ(g_D3D9UploadPool.textureCount, textures - 1);
    EXPECT_EQ(g_D3D9UploadPool.surfaceCount, surfaces - 1);
    EXPECT_EQ(Graphics_D3D9_UploadPool_AcquireTexture(0, 16, 16, 1, refused), kD3D9UploadCreateFailed);
    EXPECT_EQ(Graphics_D3D9_UploadPool_AcquireSurface(16, 16, refused), kD3D9UploadCreateFailed);
    Graphics_D3D9_UploadPool_FreeAll();
}

TEST_F(D3D9BackEndTest, AFullPoolEvictsTheIdleEntryUsedLeast) {
    // A full table of idle entries without objects (nothing to release).
    D3D9UploadPool& p = g_D3D9UploadPool;
    for (int i = 0; i < kD3D9UploadEntries; ++i) {
        UploadTextureEntry& e = p.textures[i];
        e = UploadTextureEntry{};
        e.valid = 1, e.inUse = 1, e.useCount = 1, e.width = 4, e.height = 4 + i, e.mipLevels = 1;
        e.format = D3DFMT_A8R8G8B8;
    }
    p.textureCount = kD3D9UploadEntries;
    p.textures[100].inUse = 0, p.textures[100].useCount = 5;
    p.textures[200].inUse = 0, p.textures[200].useCount = 2;
    p.textures[300].inUse = 0, p.textures[300].useCount = 2;
    EXPECT_EQ(Graphics_D3D9_UploadPool_AcquireTexture(0, 8, 8, 1, D3DFMT_A8R8G8B8), 300);   // equal counts: the later
    EXPECT_EQ(p.textureCount, kD3D9UploadEntries);
    EXPECT_EQ(p.textures[300].width, 8);
    EXPECT_EQ(p.textures[100].valid, 1);
    for (int i = 0; i < kD3D9UploadEntries; ++i) p.textures[i].inUse = 1;
    EXPECT_EQ(Graphics_D3D9_UploadPool_AcquireTexture(0, 2, 2, 1, D3DFMT_A8R8G8B8), -1);   // every entry busy
    Graphics_D3D9_UploadPool_FreeAll();
    EXPECT_EQ(p.textureCount, 0);
}

TEST_F(D3D9BackEndTest, DeclarationsAreSeparateObjects) {
    ASSERT_EQ(Graphics_D3D9_VertexDecl_CreateAll(), 0);
    const D3D9VertexDeclarations& d = g_D3D9VertexDecls;
    for (int id = 0; id < kD3D9BatchDeclarations; ++id) EXPECT_NE(d.batch[id], nullptr) << id;
    EXPECT_NE(d.batch[2], d.batch[0]);
    EXPECT_NE(d.batch[4], d.batch[3]);
    EXPECT_NE(d.batch[10], d.batch[7]);
    EXPECT_NE(d.batch[11], d.batch[8]);
    EXPECT_NE(d.model[1][2][8], nullptr);
    EXPECT_EQ(Graphics_D3D9_StateCache_SetModelVertexDeclaration(1, 2, 8), 0);
    EXPECT_EQ(g_D3D9StateCache.declaration, d.model[1][2][8]);
    EXPECT_EQ(Graphics_D3D9_StateCache_SetModelVertexDeclaration(1, 3, 0), -1);
    Graphics_D3D9_VertexDecl_ReleaseAll();
    EXPECT_EQ(d.batch[0], nullptr);
}

TEST_F(D3D9BackEndTest, VersionCodeFromTheAdapterShaders) {
    struct Case {
        DWORD vs, ps;
        int code;
    } cases[] = {{D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4), 0},   {D3DVS_VERSION(1, 1), D3DPS_VERSION(2, 0), 200},
                 {D3DVS_VERSION(3, 0), D3DPS_VERSION(2, 0), 200}, {D3DVS_VERSION(2, 0), D3DPS_VERSION(3, 0), 200},
                 {D3DVS_VERSION(3, 0), D3DPS_VERSION(3, 0), 300}};
    g_GraphicsSystemState.programmableShaders = 1;
    WinApiSlotOverride caps(D3D9Platform.AdjustCaps, &OverrideShaderVersions);
    for (const Case& c : cases) {
        g_capsOverride.VertexShaderVersion = c.vs, g_capsOverride.PixelShaderVersion = c.ps;
        EXPECT_EQ(Graphics_D3D9_GetApiVersionCode(), c.code) << std::hex << c.vs << " " << c.ps;
    }
    g_GraphicsSystemState.programmableShaders = 0;
    EXPECT_EQ(Graphics_D3D9_GetApiVersionCode(), 0);   // a device drawing without shaders
}

TEST_F(D3D9BackEndTest, PresentCopiesTheSubBackBuffer) {
    ASSERT_EQ(Graphics_D3D9_PresentScreen(), 0);
    ASSERT_NE(g_D3D9Objects.subBackSurface, nullptr);
    EXPECT_EQ(g_D3D9StateCache.renderTarget[0], g_D3D9Objects.subBackSurface);
    DrawQuad(40, 40, 50, 50, 0xFFFF0000);
    EXPECT_EQ(ReadPixel(45, 45), 0xFF0000u);   // drawing now lands in the sub back buffer
    EXPECT_EQ(Graphics_D3D9_PresentScreen(), 0);
}

int g_presents = 0;
HRESULT CountPresent(IDirect3DSwapChain9*, const RECT*, const RECT*, HWND) {
    ++g_presents;
    return D3D_OK;
}

// With the display area set, the present shows that part of the screen,
// clamped into it, over the whole window; an area with nothing left inside
// the screen fails the frame and presents nothing.
TEST_F(D3D9BackEndTest, PresentShowsTheDisplayAreaClampedIntoTheScreen) {
    ASSERT_EQ(Graphics_D3D9_PresentScreen(), 0);
    ScreenSettings& s = g_GraphicsSystemState.screen;
    WinApiSlotOverride present(D3D9Platform.PresentSwapChain, &CountPresent);
    struct Case {
        int area[4];
        bool shown;
    } cases[] = {
        {{-10, -20, 80, 60}, true},    // clamped to (0, 0, 80, 60)
        {{200, 10, 300, 50}, false},   // right of the screen
        {{50, 70, 90, 70}, false},     // no height
        {{-30, 10, -1, 40}, false},    // left of the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.area[0] << "," << c.area[1] << "," << c.area[2] << "," << c.area[3]);
        DrawQuad(40, 30, 80, 60, 0xFFFF0000);   // red in the area's lower right quarter
        ColorFillD3D9SurfaceRaw(g_D3D9Caps.backBuffer, nullptr, D3DCOLOR_XRGB(0, 255, 0));
        s.displayAreaSet = 1;
        std::memcpy(s.displayArea, c.area, sizeof c.area);
        g_presents = 0;
        const int result = Graphics_D3D9_PresentScreen();
        s.displayAreaSet = 0;
        EXPECT_EQ(result, c.shown ? 0 : -1);
        EXPECT_EQ(g_presents, c.shown ? 1 : 0);
        if (!c.shown) continue;
        // (0, 0, 80, 60) of the screen doubled onto the 160 x 120 back buffer.
        IDirect3DSurface9* back = g_D3D9Caps.backBuffer;
        EXPECT_EQ(ReadPixel(100, 80, back), 0xFF0000u);
        EXPECT_EQ(ReadPixel(159, 119, back), 0xFF0000u);
        EXPECT_EQ(ReadPixel(60, 40, back), 0u);
        EXPECT_EQ(ReadPixel(78, 58, back), 0u);
    }
}

// Exclusive full screen with a scaled mode: the sub back buffer texture is
// drawn into the letterbox, nearest or bilinear after the stretch filter,
// the margins take the background colour, and the states go back.
TEST_F(D3D9BackEndTest, LetterboxDrawsTheSubBackBufferTextureFiltered) {
    ASSERT_EQ(Graphics_D3D9_PresentScreen(), 0);
    IDirect3DSurface9* sub = g_D3D9Objects.subBackSurface;
    ASSERT_NE(g_D3D9Objects.subBackTexture, nullptr) << "without multisampling the sub back buffer is a texture";
    ScreenSettings& s = g_GraphicsSystemState.screen;
    const ScreenSettings saved = s;
    s.effectiveFullScreenMode = s.requestedFullScreenMode = 3;
    s.fullScreenDisplayMode[0] = 160;   // a 160 x 60 display: letterbox (40, 0)-(120, 60)
    s.fullScreenDisplayMode[1] = 60;
    s.backgroundColorSet = 1;
    const int blue[4] = {0, 0, 255, 255};
    std::memcpy(s.backgroundColor, blue, sizeof blue);
    // Columns 0-39 of the sub back buffer: even ones white, odd ones black.
    ColorFillD3D9SurfaceRaw(sub, nullptr, D3DCOLOR_XRGB(0, 0, 0));
    for (int x = 0; x < 40; x += 2) {
        const RECT column = {x, 0, x + 1, 120};
        ColorFillD3D9SurfaceRaw(sub, &column, D3DCOLOR_XRGB(255, 255, 255));
    }
    const D3DVIEWPORT9 viewport = g_D3D9StateCache.viewport;
    const D3D9SamplerCache sampler = g_D3D9StateCache.sampler[0];
    const int zEnable = g_D3D9StateCache.zEnable;
    const RECT source = {0, 0, 40, 30};   // doubled into the 80 x 60 letterbox
    for (int filter : {1, 0}) {
        SCOPED_TRACE(filter == 1 ? "nearest" : "bilinear");
        s.stretchFilter = filter;
        ColorFillD3D9SurfaceRaw(g_D3D9Caps.backBuffer, nullptr, D3DCOLOR_XRGB(0, 255, 0));
        ASSERT_EQ(DrawSubBackBufferToBackBuffer(&source), 0);
        IDirect3DSurface9* back = g_D3D9Caps.backBuffer;
        // Letterbox column 40 + i samples texel column i / 2 + 0.25.
        for (int i = 8; i < 32; ++i) {
            const int level = int(ReadPixel(40 + i, 30, back) >> 8 & 0xFF);
            const bool evenTexel = i / 2 % 2 == 0;
            if (filter == 1) {
                EXPECT_EQ(level, evenTexel ? 255 : 0) << "column " << i;
            } else {
                // Three quarters of the nearer texel, a quarter of the other.
                EXPECT_NEAR(level, evenTexel ? 191 : 64, 3) << "column " << i;
            }
        }
        EXPECT_EQ(ReadPixel(10, 30, back), 0x0000FFu);
        EXPECT_EQ(ReadPixel(140, 30, back), 0x0000FFu);
        EXPECT_EQ(ReadPixel(80, 90, back), 0x0000FFu);
        EXPECT_EQ(g_D3D9StateCache.renderTarget[0], sub);
        EXPECT_EQ(std::memcmp(&g_D3D9StateCache.viewport, &viewport, sizeof viewport), 0);
        EXPECT_EQ(g_D3D9StateCache.sampler[0].magFilter, sampler.magFilter);
        EXPECT_EQ(g_D3D9StateCache.sampler[0].minFilter, sampler.minFilter);
        EXPECT_EQ(g_D3D9StateCache.zEnable, zEnable);
    }
    s = saved;
    // Drawing goes on into the sub back buffer as before.
    DrawQuad(10, 10, 20, 20, 0xFF00FF00);
    EXPECT_EQ(ReadPixel(15, 15), 0x00FF00u);
    EXPECT_EQ(ReadPixel(25, 15), 0u);
}

// A sub-graph of a render-target graph stays the draw target through the
// letterbox transfer: what is drawn after it still lands at the
// sub-graph's place in the surface it shares.
TEST_F(D3D9BackEndTest, LetterboxTransferKeepsTheSubGraphsPlace) {
    ASSERT_EQ(Graphics_D3D9_PresentScreen(), 0);
    ASSERT_NE(g_D3D9Objects.subBackTexture, nullptr);
    ScreenSettings& s = g_GraphicsSystemState.screen;
    const ScreenSettings saved = s;
    s.effectiveFullScreenMode = s.requestedFullScreenMode = 3;
    s.fullScreenDisplayMode[0] = 160;
    s.fullScreenDisplayMode[1] = 60;
    // As the draw area of a 16 x 12 sub-graph at (8, 4) sets it.
    Graphics_D3D9_StateCache_SetPixelOrigin(8, 4);
    Graphics_D3D9_SetViewportRect(8, 4, 24, 16);
    const RECT source = {0, 0, 160, 120};
    ASSERT_EQ(DrawSubBackBufferToBackBuffer(&source), 0);
    s = saved;
    EXPECT_EQ(g_D3D9StateCache.pixelOriginX, 8);
    EXPECT_EQ(g_D3D9StateCache.pixelOriginY, 4);
    DrawQuad(0, 0, 4, 4, 0xFF00FF00);
    EXPECT_EQ(ReadPixel(9, 5), 0x00FF00u);
    EXPECT_EQ(ReadPixel(1, 1), 0u);
    Graphics_D3D9_StateCache_SetPixelOrigin(0, 0);
    Graphics_D3D9_SetViewportRect(0, 0, 160, 120);
}

// The message step's upkeep reaches the upload pool: objects idle for two
// seconds go.
TEST_F(D3D9BackEndTest, TheMessageStepFreesIdleUploadObjects) {
    LibraryModulesOverride modules;
    LibraryModules = QuietLibraryModules();
    LibraryModules.ReleaseIdleUploadBuffers = AssembledLibraryModules().ReleaseIdleUploadBuffers;
    WindowState& w = g_WindowState;
    const int background = w.runInBackground;
    w.runInBackground = 1;
    static int now = 50000;
    auto savedClock = g_D3D9UploadClock;
    g_D3D9UploadClock = [] { return now; };
    const int texture = Graphics_D3D9_UploadPool_AcquireTexture(0, 8, 8, 1, D3DFMT_A8R8G8B8);
    const int surface = Graphics_D3D9_UploadPool_AcquireSurface(8, 8, D3DFMT_A8R8G8B8);
    ASSERT_GE(texture, 0);
    ASSERT_GE(surface, 0);
    Graphics_D3D9_UploadPool_ReleaseTexture(texture);
    Graphics_D3D9_UploadPool_ReleaseSurface(surface);
    now += 1999;
    EXPECT_EQ(RunMessageStep(), 0);
    EXPECT_EQ(g_D3D9UploadPool.textures[texture].valid, 1);
    EXPECT_EQ(g_D3D9UploadPool.surfaces[surface].valid, 1);
    now += 1;
    EXPECT_EQ(RunMessageStep(), 0);
    EXPECT_EQ(g_D3D9UploadPool.textures[texture].valid, 0);
    EXPECT_EQ(g_D3D9UploadPool.surfaces[surface].valid, 0);
    g_D3D9UploadClock = savedClock;
    w.runInBackground = background;
}

// A maximised window larger than the picture: the picture is presented
// centred at the largest scale that fits the client area less a pixel, and
// the three frames after a paint of the window fill the margins with the
// background colour; the fourth leaves them alone.
TEST_F(D3D9BackEndTest, MaximisedWindowMarginsTakeTheBackgroundColour) {
    HWND big = MakeWindow(560, 300);   // wide: bands left and right of the picture
    RECT client = {};
    GetClientRect(big, &client);
    WindowState& w = g_WindowState;
    ScreenSettings& s = g_GraphicsSystemState.screen;
    const ScreenSettings savedScreen = s;
    w.window = big;
    w.maximized = 1;
    const int clientRect[4] = {client.left, client.top, client.right, client.bottom};
    std::memcpy(w.maxClientRect, clientRect, sizeof clientRect);
    s.backgroundColorSet = 1;
    const int blue[4] = {0, 0, 255, 255};
    std::memcpy(s.backgroundColor, blue, sizeof blue);

    RECT source, picture;
    ComputeD3D9PresentRects(&source, &picture);
    const double fit = std::min((client.right - 1) / 160.0, (client.bottom - 1) / 120.0);
    const int width = int(160 * fit), height = int(120 * fit);
    EXPECT_EQ(picture.left, (client.right - width) / 2);
    EXPECT_EQ(picture.top, (client.bottom - height) / 2);
    EXPECT_EQ(picture.right - picture.left, width);
    EXPECT_EQ(picture.bottom - picture.top, height);
    ASSERT_GT(picture.left, 2);
    ASSERT_LT(picture.bottom, client.bottom);

    ASSERT_EQ(Graphics_D3D9_PresentScreen(), 0);   // the sub back buffer now exists
    DrawQuad(0, 0, 160, 120, 0xFFFF0000);
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    HDC dc = GetDC(big);
    const POINT margins[] = {{2, 2}, {picture.left - 1, picture.top + 10}, {picture.right, picture.bottom - 1},
                             {picture.left + 5, picture.bottom}, {client.right - 1, client.bottom - 1}};
    w.painted = 1;
    for (int frame = 0; frame < 4; ++frame) {
        FillRect(dc, &client, white);
        ASSERT_EQ(Graphics_D3D9_PresentScreen(), 0);
        GdiFlush();
        const COLORREF want = frame < 3 ? RGB(0, 0, 255) : RGB(255, 255, 255);
        for (const POINT& p : margins) EXPECT_EQ(GetPixel(dc, p.x, p.y), want) << frame << " " << p.x << "," << p.y;
    }
    EXPECT_EQ(w.painted, 0);
    ReleaseDC(big, dc);

    // The picture itself, seen on the desktop, exactly in its rectangle.
    POINT origin = {picture.left, picture.top};
    ClientToScreen(big, &origin);
    HDC desktop = GetDC(nullptr);
    // The device shows the frame when its queue gets to it, which the
    // present does not wait for: a loaded machine may take a while (Wine's
    // Direct3D thread has been seen to wait minutes for the processor).
    // Wine sends the window's own painting (the white above) to the screen
    // as one box over the whole client area, so when the device's thread
    // shows the frame before that, the white covers the picture until the
    // next present: the frame is presented again while it does not show, as
    // the program does every frame (a present leaves the margins alone now).
    test_support::WaitUntil([&] {
        if (GetPixel(desktop, origin.x + 80, origin.y + 60) == RGB(255, 0, 0)) return true;
        Graphics_D3D9_PresentScreen();
        return false;
    });
    EXPECT_EQ(GetPixel(desktop, origin.x + 80, origin.y + 60), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(desktop, origin.x, origin.y), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(desktop, origin.x + width - 1, origin.y + height - 1), RGB(255, 0, 0));
    EXPECT_NE(GetPixel(desktop, origin.x - 1, origin.y), RGB(255, 0, 0));
    EXPECT_NE(GetPixel(desktop, origin.x + width, origin.y + height - 1), RGB(255, 0, 0));
    EXPECT_NE(GetPixel(desktop, origin.x + 80, origin.y + height), RGB(255, 0, 0));
    ReleaseDC(nullptr, desktop);

    // A window that is gone: nothing is presented, the paint stays pending.
    DestroyWindow(big);
    w.painted = 1;
    EXPECT_EQ(Graphics_D3D9_PresentScreen(), 0);
    EXPECT_EQ(w.painted, 1);

    w.window = window_;
    w.maximized = 0;
    w.painted = 0;
    std::memset(w.maxClientRect, 0, sizeof w.maxClientRect);
    s = savedScreen;
}

TEST_F(D3D9BackEndTest, ReleaseInsideAnOperationWaitsForItsEnd) {
    {
        D3D9DeviceOperationScope scope;
        EXPECT_EQ(Graphics_D3D9_ReleaseDevice(), 0);
        EXPECT_EQ(IsD3D9DeviceCreated(), 1);
        EXPECT_EQ(Graphics_D3D9_CheckDeviceLost(), 0);
    }
    // The deferred check found the device usable: it is still there.
    EXPECT_EQ(IsD3D9DeviceCreated(), 1);
    EXPECT_EQ(D3D9DeviceOperationDepth(), 0);
}

TEST_F(D3D9BackEndTest, ReleaseAndRestoreGiveTheSameFrame) {
    DrawQuad(10, 10, 30, 30, 0xFF0000FF);
    const uint32_t before[3] = {ReadPixel(20, 20), ReadPixel(5, 5), ReadPixel(29, 10)};
    const int pooled = Graphics_D3D9_UploadPool_AcquireTexture(0, 16, 16, 1, D3DFMT_A8R8G8B8);
    ASSERT_GE(pooled, 0);

    Graphics_D3D9_ReleaseAllObjects();
    EXPECT_EQ(g_D3D9UploadPool.textures[pooled].texture, nullptr);
    EXPECT_EQ(g_D3D9UploadPool.textures[pooled].valid, 1);
    Graphics_D3D9_Terminate();
    EXPECT_EQ(IsD3D9DeviceCreated(), 0);
    ASSERT_EQ(Graphics_D3D9_Initialize(), 0);
    Graphics_D3D9_RestoreAllObjects();
    EXPECT_NE(g_D3D9UploadPool.textures[pooled].texture, nullptr);
    Graphics_D3D9_DeviceState_RefreshAll();
    Graphics_D3D9_DeviceState_ReapplyBasic();
    g_D3D9StateCache.renderTarget[0] = g_D3D9Caps.backBuffer;

    DrawQuad(10, 10, 30, 30, 0xFF0000FF);
    const uint32_t after[3] = {ReadPixel(20, 20), ReadPixel(5, 5), ReadPixel(29, 10)};
    EXPECT_EQ(before[0], 0x0000FFu);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(after[i], before[i]) << i;
    Graphics_D3D9_UploadPool_FreeAll();
}

// A start that fails after the device was made (here the depth buffer,
// asked far beyond any device's size) gives back every reference it took:
// a back buffer kept past the failure would keep the device alive after
// its library was unloaded, for the next start or the end to release.
TEST_F(D3D9BackEndTest, AFailedStartKeepsNoDeviceObject) {
    Graphics_D3D9_ReleaseAllObjects();
    Graphics_D3D9_Terminate();
    D3D9BackEndObjects& o = g_D3D9Objects;
    o.presetDepthSizeSet = 1, o.presetDepthWidth = o.presetDepthHeight = 1 << 16;
    EXPECT_EQ(Graphics_D3D9_Initialize(), -1);
    EXPECT_EQ(IsD3D9DeviceCreated(), 0);
    EXPECT_EQ(g_D3D9Caps.backBuffer, nullptr);
    EXPECT_EQ(g_GraphicsSystemState.gpuInterfaceInUse, 0);

    o.presetDepthSizeSet = 0, o.presetDepthWidth = o.presetDepthHeight = 0;
    ASSERT_EQ(Graphics_D3D9_Initialize(), 0);
    Graphics_D3D9_RestoreAllObjects();
    Graphics_D3D9_DeviceState_RefreshAll();
    Graphics_D3D9_DeviceState_ReapplyBasic();
    g_D3D9StateCache.renderTarget[0] = g_D3D9Caps.backBuffer;
    DrawQuad(10, 10, 30, 30, 0xFF00FF00);
    EXPECT_EQ(ReadPixel(20, 20), 0x00FF00u);
}

} // namespace
