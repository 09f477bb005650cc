// The Direct3D 9 drawing operations on the real device under Wine: shapes
// drawn into the back buffer and read back through the pixel read (the
// screen lock), and an image sent through the upload pool into a texture
// whose padding repeats the image's last column and row, and the base
// shaders drawing the same pixels as the fixed-function stages.
#include "d3d9_test_support.h"
#include "core/window.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_quad.h"
#include "graphics/d3d9/d3d9_shapes.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_target.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/draw/draw_state.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_vertex_decl.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/gpu/device_dispatch.h"
#include "core/async_load.h"
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>


using namespace DuZiz;
using namespace d3d9_test;

namespace {

// The tests share one device, made by the first: under emulation the
// library's load, the Direct3D object and the device cost seconds each.
// Every test starts from the device's standard states and a cleared screen.
class D3D9DrawDeviceTest : public D3D9Test {
protected:
    static void TearDownTestSuite() {
        if (g_D3D9Caps.backBuffer) g_D3D9Caps.backBuffer->Release();
        g_D3D9Caps = {};
        ReleaseD3D9Device();
        ReleaseDirect3D9Object();
        FreeD3D9Library();
        g_D3D9 = {};
        g_GraphicsSystemState.programmableShaders = 0;
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
        made_ = started_ = false;
    }
    void SetUp() override {
        D3D9Test::SetUp();
        savedScreen_ = g_GraphicsSystemState.screen;
        savedDraw_ = g_DrawState;
        g_GraphicsSystemState.screen.multisampleCount = g_GraphicsSystemState.screen.multisampleQuality = 0;
        if (!window_) window_ = MakeWindow(160, 120);
        g_WindowState.window = window_;
        g_WindowState.windowed = 1;
        g_GraphicsSystemState.screen.width = 160;
        g_GraphicsSystemState.screen.height = 120;
        // The pixel read's lock checks its rectangle against this size.
        g_GraphicsSystemState.screen.widthOrDefault = 160;
        g_GraphicsSystemState.screen.heightOrDefault = 120;
        g_GraphicsSystemState.screen.backgroundColor[0] = 0;
        g_GraphicsSystemState.screen.backgroundColor[1] = 0;
        g_GraphicsSystemState.screen.backgroundColor[2] = 0;
        g_GraphicsSystemState.screen.backgroundColor[3] = 0;
        g_DrawState.drawArea = {0, 0, 160, 120};
        g_DrawState.drawAreaF[0] = g_DrawState.drawAreaF[1] = 0;
        g_DrawState.drawAreaF[2] = 160;
        g_DrawState.drawAreaF[3] = 120;
        g_DrawState.drawTarget = kDrawTargetBackScreen;
        g_DrawState.targetWidth = 160;
        g_DrawState.targetHeight = 120;
        g_DrawState.blendMode = 0;
        g_DrawState.blendGraph = -1;
        g_DrawState.textureFilterMode = 0;
        g_DrawState.vertexDepth2D = 0;
        g_D3D9Batch.diffuse = 0xFFFFFFFFu;
        g_D3D9Batch.skipDraw = 0;
        g_D3D9DrawWords.blendGraphMode = 0;
        g_D3D9DrawWords.blendGraphParam[0] = g_D3D9DrawWords.blendGraphParam[1] = 0;
        g_D3D9DrawWords.blendStatesDirty = 1;
        if (!made_) {
            made_ = true;
            g_D3D9Caps = {};
            g_D3D9StateCache = {};
            started_ = LoadD3D9Library() == 0 && CreateDirect3D9Object() == 0 && Graphics_D3D9_Device_Create() == 0;
        }
        if (started_) {
            Graphics_D3D9_ReapplyDeviceStates();
            Graphics_D3D9_ClearDrawTarget(nullptr);
        }
    }
    void TearDown() override {
        Graphics_D3D9_FlushPendingVertices(nullptr);
        Graphics_D3D9_DrawState_SetTexture(nullptr);
        Graphics_D3D9_EndScene();
        Graphics_D3D9_UploadPool_FreeAll();
        g_WindowState.window = nullptr;
        g_GraphicsSystemState.screen = savedScreen_;
        g_DrawState = savedDraw_;
        g_GraphicsSystemState.programmableShaders = 0;
        Fakes() = EntryFakes{};
    }
    bool Lit(int x, int y) { return (uint32_t(ReadDevicePixel(x, y)) & 0xFFFFFF) != 0; }

    static bool made_, started_;
    static HWND window_;
    ScreenSettings savedScreen_ = {};
    std::remove_reference_t<decltype(g_DrawState)> savedDraw_ = {};
};
bool D3D9DrawDeviceTest::made_ = false, D3D9DrawDeviceTest::started_ = false;
HWND D3D9DrawDeviceTest::window_ = nullptr;

// An image of one tile (`width` x `height` of a `textureWidth` x
// `textureHeight` texture of the given format slot), the transfer of a
// whole source into it and the record that draws the whole texture 1:1.
// Its device objects go with it.
struct DeviceImage {
    void* slots[kGraphBackEndSlots] = {};
    GraphTile tile = {};
    GraphImage image = {};
    GraphRecord record = {};
    IDirect3DSurface9* faces[6] = {};

    DeviceImage(int width, int height, int textureWidth, int textureHeight, int formatIndex, int mipLevels,
                int managed) {
        tile = {slots, 0, 0, width, height, textureWidth, textureHeight};
        image.formatIndex = formatIndex;
        image.hardware = 1;
        image.mipLevels = mipLevels;
        image.tileCount = 1;
        image.tiles = &tile;
        image.request.managed = uint8_t(managed);
        record.image = &image;
        record.width = record.height = textureWidth;
        record.widthf = record.heightf = float(textureWidth);
        record.drawInfoCount = 1;
        GraphDrawInfo& d = record.drawInfo[0];
        d.width = d.height = textureWidth;
        d.widthf = d.heightf = float(textureWidth);
        const float w = float(textureWidth), h = float(textureHeight);
        d.corners[0] = {0, 0, 0, 0};
        d.corners[1] = {w, 0, 1, 0};
        d.corners[2] = {0, h, 0, 1};
        d.corners[3] = {w, h, 1, 1};
        d.tile = &tile;
    }
    ~DeviceImage() {
        if (D3D9TileTexture(tile)) Graphics_D3D9_ReleaseImageTextures(&image);
    }
    int Create() { return Graphics_D3D9_CreateImageTextures(&image, 0); }
    // The whole source into the tile's own texture (or `texture`).
    D3D9TextureTransfer Transfer(const BaseImage* source, int post = 0, IDirect3DBaseTexture9* texture = nullptr) {
        for (int f = 0; f < 6; ++f) faces[f] = D3D9TileFace(tile, f);
        const IntRect rect = {0, 0, tile.usedWidth, tile.usedHeight};
        return {&image, texture ? texture : D3D9TileTexture(tile), faces, tile.textureWidth, tile.textureHeight,
                tile.usedWidth, tile.usedHeight, rect, rect, source, nullptr, -1, post};
    }
};

// A plain 32-bit source over `pixels` (rows `width` pixels apart).
BaseImage ArgbSource(const void* pixels, int width, int height) {
    BaseImage source = {};
    SetColorFormatA8R8G8B8(&source.format);
    source.width = width;
    source.height = height;
    source.pitch = width * 4;
    source.pixels = const_cast<void*>(pixels);
    return source;
}
// A DXT1 source of `levels` levels (and `faces` cube faces) over `blocks`.
BaseImage Dxt1Source(std::vector<uint8_t>& blocks, int size, int levels, int faces = 0) {
    BaseImage source = {};
    source.format.kind = 1;
    source.width = source.height = size;
    source.mipLevelCount = levels;
    source.cubeFaceCount = faces;
    source.pixels = blocks.data();
    return source;
}

TEST_F(D3D9DrawDeviceTest, ShapesLightTheirPixelsAndNoMore) {
    ASSERT_TRUE(started_) << Log();
    const uint32_t white = PackScreenColor(255, 255, 255);
    ASSERT_EQ(Graphics_D3D9_DrawFilledBox(10, 10, 20, 15, white), 0);
    ASSERT_EQ(Graphics_D3D9_DrawLine(10, 30, 20, 30, white), 0);
    ASSERT_EQ(D3D9::G_D3D_DrawCircle(60, 60, 5, 5, white, 1), 0);
    struct Probe {
        int x, y;
        bool lit;
    } probes[] = {
        {10, 10, true}, {19, 14, true}, {20, 14, false}, {19, 15, false}, {9, 10, false},   // box, right/bottom open
        {10, 30, true}, {19, 30, true}, {20, 30, false}, {15, 29, false},                   // line, last pixel left out
        {55, 60, true}, {65, 60, true}, {54, 60, false}, {66, 60, false}, {60, 55, true}, {60, 66, false},
    };
    for (const Probe& p : probes) EXPECT_EQ(Lit(p.x, p.y), p.lit) << p.x << ", " << p.y;
    // The pixel read gives the colour with alpha 0xFF.
    EXPECT_EQ(uint32_t(ReadDevicePixel(12, 12)), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(ReadDevicePixel(100, 100)), 0xFF000000u);
}

TEST_F(D3D9DrawDeviceTest, PooledTransferFillsTheTexturePadding) {
    ASSERT_TRUE(started_) << Log();
    // A 3 x 2 image in a 4 x 4 render-free texture of the 32-bit alpha slot.
    DeviceImage image(3, 2, 4, 4, 9, 1, IsDirect3D9ExCreated() ? 1 : 0);   // managed: cleared on the Ex device
    ASSERT_EQ(image.Create(), 0) << Log();
    ASSERT_NE(D3D9TileTexture(image.tile), nullptr);
    if (IsDirect3D9ExCreated()) { EXPECT_EQ(image.image.request.managed, 0); }

    const uint32_t pixels[2][3] = {{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}, {0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu}};
    const BaseImage source = ArgbSource(pixels, 3, 2);
    const D3D9TextureTransfer t = image.Transfer(&source);
    ASSERT_EQ(Graphics_D3D9_TransferSingleLevel(&t), 0) << Log();

    // Draw the whole texture 1:1 at (40, 40) and read it back.
    ASSERT_EQ(Graphics_D3D9_DrawGraph(40, 40, &image.record, nullptr, 0, 1, 40, 40), 0);
    auto at = [&](int x, int y) { return uint32_t(ReadDevicePixel(40 + x, 40 + y)) & 0xFFFFFF; };
    EXPECT_EQ(at(0, 0), 0xFF0000u);
    EXPECT_EQ(at(2, 1), 0xFF00FFu);
    EXPECT_EQ(at(3, 0), at(2, 0)) << "column 3 repeats column 2";
    EXPECT_EQ(at(3, 1), at(2, 1));
    EXPECT_EQ(at(0, 2), at(0, 1)) << "row 2 repeats row 1";
    EXPECT_EQ(at(3, 2), at(2, 1)) << "the corner takes its upper-left neighbour";
    Graphics_D3D9_DrawState_SetTexture(nullptr);
    Graphics_D3D9_ReleaseImageTextures(&image.image);
    EXPECT_EQ(D3D9TileTexture(image.tile), nullptr);
}

// A mipmapped DXT1 image sent whole into a default-pool DXT1 texture,
// which cannot be locked: every level goes through a pooled surface of its
// size. Levels 0, 1 and 2 are red, green and blue blocks; drawn 1:1 the
// texture shows level 0.
TEST_F(D3D9DrawDeviceTest, DxtLevelsReachADefaultPoolTextureThroughThePool) {
    ASSERT_TRUE(started_) << Log();
    if (g_D3D9Caps.TextureFormatTable[12] != D3DFMT_DXT1) GTEST_SKIP() << "the device has no DXT1 textures";
    DeviceImage image(16, 16, 16, 16, 12, 3, 0);
    ASSERT_EQ(image.Create(), 0) << Log();
    auto* texture = static_cast<IDirect3DTexture9*>(D3D9TileTexture(image.tile));
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC level0 = {};
    ASSERT_EQ(texture->GetLevelDesc(0, &level0), D3D_OK);
    EXPECT_EQ(level0.Pool, D3DPOOL_DEFAULT);

    // One solid block per 4 x 4 texels: both end colours the level's colour.
    const uint16_t colours[3] = {0xF800, 0x07E0, 0x001F};
    const int blocks[3] = {16, 4, 1};
    std::vector<uint8_t> data;
    for (int level = 0; level < 3; ++level)
        for (int b = 0; b < blocks[level]; ++b) {
            const uint8_t block[8] = {uint8_t(colours[level]), uint8_t(colours[level] >> 8), uint8_t(colours[level]),
                                      uint8_t(colours[level] >> 8), 0, 0, 0, 0};
            data.insert(data.end(), block, block + 8);
        }
    const BaseImage source = Dxt1Source(data, 16, 3);
    const D3D9TextureTransfer t = image.Transfer(&source);
    ASSERT_EQ(Graphics_D3D9_TransferMipLevels(&t), 0) << Log();
    EXPECT_EQ(Log().find("ロックに失敗"), std::string::npos) << Log();

    ASSERT_EQ(Graphics_D3D9_DrawGraph(40, 40, &image.record, nullptr, 0, 1, 40, 40), 0);
    for (const auto& [x, y] : {std::pair{40, 40}, std::pair{47, 52}, std::pair{55, 55}})
        EXPECT_EQ(uint32_t(ReadDevicePixel(x, y)) & 0xFFFFFF, 0xFF0000u) << x << ", " << y;
    Graphics_D3D9_DrawState_SetTexture(nullptr);
}

// The six faces of a DXT1 cube map sent whole into a DXT1 cube texture:
// each face takes its own blocks. A block image has no row pitch, so its
// faces lie whole blocks of every level apart (here a second level that the
// single-level texture leaves out).
TEST_F(D3D9DrawDeviceTest, DxtCubeFacesEachTakeTheirOwnBlocks) {
    ASSERT_TRUE(started_) << Log();
    if (g_D3D9Caps.TextureFormatTable[12] != D3DFMT_DXT1) GTEST_SKIP() << "the device has no DXT1 textures";
    // A lockable texture written straight, as a managed one is, and read
    // back here.
    IDirect3DCubeTexture9* texture = nullptr;
    ASSERT_EQ(g_D3D9.device->CreateCubeTexture(4, 1, 0, D3DFMT_DXT1, D3DPOOL_SYSTEMMEM, &texture, nullptr), D3D_OK);
    DeviceImage image(4, 4, 4, 4, 12, 1, 1);
    image.image.request.cubeMap = 1;

    std::vector<uint8_t> data;
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 2; ++level) {
            const uint8_t block[8] = {uint8_t(face * 16 + level), 0, 0, 0, 0, 0, 0, 0};
            data.insert(data.end(), block, block + 8);
        }
    const BaseImage source = Dxt1Source(data, 4, 2, 6);
    const D3D9TextureTransfer t = image.Transfer(&source, 0, texture);
    ASSERT_EQ(Graphics_D3D9_TransferSingleLevel(&t), 0) << Log();
    for (int face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked = {};
        ASSERT_EQ(texture->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        EXPECT_EQ(static_cast<const uint8_t*>(locked.pBits)[0], face * 16) << "face " << face;
        texture->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    }
    texture->Release();
}

// Every pooled surface of the transfer's description is busy, so the
// transfer waits, running the message step; there the activation handling
// asks for the device to be released and the busy surfaces are given back.
// The device stays for the rest of the transfer, which succeeds; the
// request turns into a lost-device check once the transfer has ended.
std::vector<int> g_busySurfaces;
int g_depthInWait = -1, g_deviceInWait = -1;
int ReleaseDuringWait() {
    if (g_busySurfaces.empty()) return 0;
    g_depthInWait = D3D9DeviceOperationDepth();
    Graphics_D3D9_ReleaseDevice();
    g_deviceInWait = IsD3D9DeviceCreated();
    for (int index : g_busySurfaces) Graphics_D3D9_UploadPool_ReleaseSurface(index, nullptr);
    g_busySurfaces.clear();
    return 0;
}

TEST_F(D3D9DrawDeviceTest, ADeviceReleaseAskedDuringAPoolWaitWaitsForTheTransfer) {
    ASSERT_TRUE(started_) << Log();
    DeviceImage image(4, 4, 4, 4, 9, 1, 0);   // not managed: through the pooled surfaces
    ASSERT_EQ(image.Create(), 0) << Log();
    const D3DFORMAT format = D3D9ImageFormat(&image.image);
    for (int i = 0; i < kD3D9UploadBusyLimit; ++i) {
        g_busySurfaces.push_back(Graphics_D3D9_UploadPool_AcquireSurface(4, 4, format, nullptr));
        ASSERT_GE(g_busySurfaces.back(), 0);
    }
    LibraryModulesOverride modules;
    LibraryModules = QuietLibraryModules();
    LibraryModules.ProcessMainThreadCalls = &ReleaseDuringWait;
    const int background = g_WindowState.runInBackground;
    g_WindowState.runInBackground = 1;
    IDirect3DDevice9* device = g_D3D9.device;

    uint32_t pixels[4][4];
    for (auto& row : pixels)
        for (uint32_t& p : row) p = 0xFF336699u;
    const BaseImage source = ArgbSource(pixels, 4, 4);
    D3D9TextureTransfer t = image.Transfer(&source);
    EXPECT_EQ(Graphics_D3D9_TransferSingleLevel(&t), 0) << Log();
    g_WindowState.runInBackground = background;
    EXPECT_TRUE(g_busySurfaces.empty()) << "the transfer never waited";
    EXPECT_GT(g_depthInWait, 0);
    EXPECT_EQ(g_deviceInWait, 1);
    EXPECT_EQ(D3D9DeviceOperationDepth(), 0);
    EXPECT_EQ(g_D3D9.device, device) << "the lost-device check found the device usable";
}

// A transfer for an asynchronous load runs on a loading thread with every
// device and pool call posted to the main thread. While the pool is busy the
// loading thread only sleeps: the message step, which belongs to the main
// thread, never runs there.
struct PostedTransfer {
    D3D9TextureTransfer* transfer = nullptr;
    volatile LONG result = 99, done = 0;
};
PostedTransfer g_posted;
volatile LONG g_offMainMessageSteps = 0;
DWORD g_mainThread = 0;
int CountingMainThreadCalls() {
    if (GetCurrentThreadId() != g_mainThread) InterlockedIncrement(&g_offMainMessageSteps);
    return 0;
}
void TransferOnLoadingThread(AsyncLoadRequest*) {
    g_posted.result = Graphics_D3D9_TransferSingleLevel(g_posted.transfer);
    InterlockedExchange(&g_posted.done, 1);
}

TEST_F(D3D9DrawDeviceTest, ALoadingThreadsTransferPostsItsPoolCallsAndNeverRunsTheMessageStep) {
    ASSERT_TRUE(started_) << Log();
    g_mainThread = GetCurrentThreadId();
    const bool opened = OpenAsyncLoad(int(g_mainThread)) == 0;
    ASSERT_TRUE(opened) << "the loading threads are free for this test";
    ASSERT_EQ(StartAsyncLoadThreads(1), 0);
    const unsigned savedMain = g_WindowState.mainThreadId;
    g_WindowState.mainThreadId = g_mainThread;

    DeviceImage image(4, 4, 4, 4, 9, 1, 0);   // not managed: through the pooled surfaces
    ASSERT_EQ(image.Create(), 0) << Log();
    std::vector<int> busy;
    for (int i = 0; i < kD3D9UploadBusyLimit; ++i) {
        busy.push_back(Graphics_D3D9_UploadPool_AcquireSurface(4, 4, D3D9ImageFormat(&image.image), nullptr));
        ASSERT_GE(busy.back(), 0);
    }
    LibraryModulesOverride modules;
    LibraryModules = QuietLibraryModules();
    LibraryModules.ProcessMainThreadCalls = &CountingMainThreadCalls;
    const int background = g_WindowState.runInBackground;
    g_WindowState.runInBackground = 1;

    uint32_t pixels[4][4];
    for (auto& row : pixels)
        for (uint32_t& p : row) p = 0xFF336699u;
    const BaseImage source = ArgbSource(pixels, 4, 4);
    D3D9TextureTransfer t = image.Transfer(&source, 1);
    g_posted = {};
    g_posted.transfer = &t;
    AsyncLoadRequest* request = AllocAsyncLoadRequest(0);
    ASSERT_NE(request, nullptr);
    request->procedure = &TransferOnLoadingThread;
    ASSERT_GE(SubmitAsyncLoadRequest(request), 0);
    // The main thread serves the posted calls and, after a while, gives
    // the busy surfaces back.
    for (int i = 0; i < 5000 && !g_posted.done; ++i) {
        ProcessMainThreadCalls();
        if (i == 50)
            for (int index : busy) Graphics_D3D9_UploadPool_ReleaseSurface(index, nullptr);
        Sleep(1);
    }
    for (int i = 0; i < 1000 && GetAsyncLoadRequestCount() > 0; ++i) {
        ProcessMainThreadCalls();
        Sleep(1);
    }
    StopAsyncLoadThreads();
    CloseAsyncLoad();
    g_WindowState.runInBackground = background;
    g_WindowState.mainThreadId = savedMain;
    EXPECT_EQ(g_posted.done, 1);
    EXPECT_EQ(g_posted.result, 0) << Log();
    EXPECT_EQ(g_offMainMessageSteps, 0) << "the loading thread ran the message step";
    for (int i = 0; i < kD3D9UploadEntries; ++i)
        EXPECT_EQ(g_D3D9UploadPool.surfaces[i].inUse, 0) << "surface entry " << i << " was not given back";
}

// An 8 x 8 graph in an 8 x 8 texture of the 32-bit alpha slot, filled
// through the texture transfer.
struct DeviceGraph : DeviceImage {
    DeviceGraph() : DeviceImage(8, 8, 8, 8, 9, 1, IsDirect3D9ExCreated() ? 0 : 1) { image.request.alpha = 1; }
    bool Make(const uint32_t (&pixels)[8][8]) {
        if (Create() != 0 || !D3D9TileTexture(tile)) return false;
        const BaseImage source = ArgbSource(pixels, 8, 8);
        const D3D9TextureTransfer t = Transfer(&source);
        return Graphics_D3D9_TransferSingleLevel(&t) == 0;
    }
};

// The 8 x 8 pixels at (x, y) of the screen's target as 0x00RRGGBB, row by row.
void ReadBlock(int x, int y, std::vector<uint32_t>* out) {
    out->clear();
    Graphics_D3D9_FlushPendingVertices(nullptr);
    Graphics_D3D9_EndScene();
    IDirect3DSurface9* target = D3D9ScreenTargetSurface();
    D3DSURFACE_DESC desc = {};
    if (!target || FAILED(target->GetDesc(&desc))) return;
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(CreateD3D9OffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
        return;
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(GetD3D9RenderTargetData(target, copy)) &&
        SUCCEEDED(LockD3D9SurfaceRect(copy, &locked, nullptr, D3DLOCK_READONLY))) {
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) {
                uint32_t pixel;
                std::memcpy(&pixel, static_cast<uint8_t*>(locked.pBits) + (y + j) * locked.Pitch + (x + i) * 4, 4);
                out->push_back(pixel & 0xFFFFFF);
            }
        UnlockD3D9SurfaceRect(copy);
    }
    copy->Release();
}

TEST_F(D3D9DrawDeviceTest, BaseShadersDrawWhatTheFixedStagesDraw) {
    ASSERT_TRUE(started_) << Log();
    // The draw-state setters flush the batch through the dispatch.
    RegisterDirect3D9BackEnd();
    GraphicsApiType = 1;
    Graphics_D3D9_PresetBatchBuffers();
    Graphics_D3D9_ShaderConstant_Initialize(&g_D3D9ShaderConstants);
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, 1);
    Graphics_D3D9_Shader_CreateBase();
    Graphics_D3D9_VertexDecl_CreateAll();
    ASSERT_EQ(g_GraphicsSystemState.programmableShaders, 1) << Log();
    // The viewport gives the 2D vertex shader its pixel mapping.
    g_D3D9StateCache.forceApply = 1;
    Graphics_D3D9_SetViewportRect(0, 0, 160, 120);
    g_D3D9StateCache.forceApply = 0;
    ASSERT_NE(g_D3D9BaseShaders.vertex2D, nullptr);

    // The drawn image: colour ramps with alpha 255 in the upper half and
    // 160 in the lower; the blend image: an alpha ramp along x.
    uint32_t picture[8][8], ramp[8][8];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            picture[y][x] = (y < 4 ? 0xFF000000u : 0xA0000000u) | uint32_t(x * 32 + 8) << 16 | uint32_t(y * 32 + 8) << 8 |
                            uint32_t(200 - x * 16);
            ramp[y][x] = uint32_t(x * 36) << 24 | 0x00FFFFFFu;
        }
    DeviceGraph graph, blend;
    ASSERT_TRUE(graph.Make(picture)) << Log();
    ASSERT_TRUE(blend.Make(ramp)) << Log();

    struct Case {
        const char* what;
        int textured;
        int blendMode, blendParam, bright;
        int blendGraphMode, rate, range;   // blendGraphMode -1: no blend image
    } cases[] = {
        {"normal", 1, 0, 255, 0xFFFFFF, -1, 0, 0},
        {"alpha, tinted", 1, 1, 160, 0xC08040, -1, 0, 0},
        {"add", 1, 2, 200, 0xFFFFFF, -1, 0, 0},
        {"multiply", 1, 4, 255, 0x80C0FF, -1, 0, 0},
        {"inverse (stage mode 2)", 1, 10, 200, 0xC0C0C0, -1, 0, 0},
        {"towards white (stage mode 1)", 1, 11, 180, 0xFFFFFF, -1, 0, 0},
        {"times four (stage mode 3)", 1, 12, 200, 0x404040, -1, 0, 0},
        {"premultiplied (stage mode 4)", 1, 17, 150, 0xFFC080, -1, 0, 0},
        {"premultiplied inverse (stage mode 5)", 1, 20, 150, 0xFFFFFF, -1, 0, 0},
        {"premultiplied times four (stage mode 6)", 1, 21, 150, 0x404040, -1, 0, 0},
        {"cross-fade", 1, 0, 255, 0xFFFFFF, 0, 100, 0},
        {"wipe, narrow range", 1, 1, 255, 0xFFFFFF, 1, 90, 32},
        {"wipe, wide range", 1, 1, 255, 0xFFFFFF, 1, 200, 200},
        {"blend image alpha", 1, 1, 255, 0xFFFFFF, 2, 0, 0},
        {"untextured normal", 0, 0, 255, 0xFFFFFF, -1, 0, 0},
        {"untextured alpha", 0, 1, 128, 0xFFFFFF, -1, 0, 0},
        {"untextured inverse", 0, 10, 200, 0xFFFFFF, -1, 0, 0},
        {"untextured towards white", 0, 11, 100, 0xFFFFFF, -1, 0, 0},
        {"untextured premultiplied", 0, 17, 150, 0xFFFFFF, -1, 0, 0},
    };
    const uint32_t grey = PackScreenColor(96, 128, 160), shape = PackScreenColor(200, 100, 50);
    auto drawAndRead = [&](const Case& c, int programmable, std::vector<uint32_t>* out) {
        g_GraphicsSystemState.programmableShaders = programmable;
        g_D3D9DrawWords.blendStatesDirty = 1;
        // The background in the plain mode.
        g_DrawState.blendMode = 0, g_DrawState.blendParam = 255, g_DrawState.bright = 0xFFFFFF;
        g_DrawStateChanged = 1;
        Graphics_D3D9_UpdateDrawDiffuseColor();
        Graphics_D3D9_DrawFilledBox(0, 0, 40, 40, grey);
        g_DrawState.blendMode = c.blendMode, g_DrawState.blendParam = c.blendParam, g_DrawState.bright = c.bright;
        g_DrawStateChanged = 1;
        Graphics_D3D9_UpdateDrawDiffuseColor();
        if (!c.textured) {
            Graphics_D3D9_DrawFilledBox(10, 10, 18, 18, shape);
        } else if (c.blendGraphMode < 0) {
            Graphics_D3D9_DrawGraph(10, 10, &graph.record, nullptr, 1, 1, 10, 10);
        } else {
            Graphics_D3D9_DrawState_SetBlendGraphMode(c.blendGraphMode, c.rate, c.range);
            Graphics_D3D9_DrawGraph(10, 10, &graph.record, &blend.record, 1, 1, 10, 10);
        }
        ReadBlock(10, 10, out);
        Graphics_D3D9_DrawState_SetBlendTexture(nullptr, 1, 1);
        Graphics_D3D9_DrawState_SetTexture(nullptr);
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> shaded, fixed;
        drawAndRead(c, 1, &shaded);
        drawAndRead(c, 0, &fixed);
        ASSERT_EQ(shaded.size(), 64u);
        int worst = 0, changed = 0;
        for (size_t i = 0; i < 64; ++i) {
            for (int shift = 0; shift < 24; shift += 8)
                worst = std::max(worst, std::abs(int(shaded[i] >> shift & 0xFF) - int(fixed[i] >> shift & 0xFF)));
            changed += fixed[i] != 0x6080A0u;
        }
        EXPECT_LE(worst, 3) << c.what << std::hex << ": " << shaded[0] << " " << fixed[0];
        EXPECT_GT(changed, 0) << c.what << ": the draw left the background as it was";
    }
    g_DrawState.blendMode = 0, g_DrawState.blendParam = 255, g_DrawState.bright = 0xFFFFFF;
    Graphics_D3D9_DrawState_SetBlendGraphMode(0, 0, 0);
    Graphics_D3D9_FlushPendingVertices(nullptr);
    Graphics_D3D9_VertexDecl_ReleaseAll();
    Graphics_D3D9_Shader_ReleaseAll();
    g_GraphicsSystemState.programmableShaders = 0;
    GraphicsApiType = 0;
    RegisterGraphicsBackEnd(1, nullptr);
}

} // namespace
