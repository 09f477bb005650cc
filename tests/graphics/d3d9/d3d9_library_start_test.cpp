// The library's graphics on Direct3D 9 started the way the player program
// starts them (Direct3D 11 refused, or the setting for the older
// interface): the interface the setting picks, and graphs of every kind the
// start-up makes (an image, the font's empty texture cache, a draw target)
// getting their textures on the device and their pixels.
#include "core/library.h"
#include "core/library_modules.h"
#include "core/tracked_memory.h"
#include "core/scratch_log.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/base_image.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/draw_target_checks.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_target.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/transform3d.h"
#include "test_support.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

class D3D9LibraryStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite_.Open("Direct3D 9 start test", 160, 120); }
    static void TearDownTestSuite() {
        EndDirect3D9();
        suite_.Close();
    }
    // The library started on Direct3D 9 with Direct3D 11 ruled out; true
    // when that is the interface in use. The tests that need no fresh start
    // share one, as under emulation a start and its end cost many seconds;
    // EndDirect3D9 shuts it down again, and a test that checks a start of
    // its own calls it first.
    static bool StartDirect3D9() {
        if (shared_) return GraphicsApiType == 1;
        shared_ = true;
        g_LibrarySystem.started = 0;
        RequestHardwareRendering(1);
        SetDirect3D11Allowed(0);
        const bool started = InitializeGraphics() == 0 && GraphicsApiType == 1;
        g_LibrarySystem.started = 1;
        return started;
    }
    static void EndDirect3D9() {
        if (!shared_) return;
        shared_ = false;
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        SetDirect3D11Allowed(1);
    }
    static test_support::DeviceSuiteWindow suite_;
    static bool shared_;
};
test_support::DeviceSuiteWindow D3D9LibraryStart::suite_;
bool D3D9LibraryStart::shared_ = false;

// Pixel (x, y) of a draw-target graph as 0xAARRGGBB, read through a
// system-memory copy of its surface.
uint32_t ReadTargetPixel(int graph, int x, int y) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    if (!record || !record->image || record->image->tileCount < 1) return 0xDEAD;
    IDirect3DSurface9* surface = D3D9TileFace(record->image->tiles[0], 0);
    if (!surface) return 0xDEAD;
    D3DSURFACE_DESC desc = {};
    surface->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    if (FAILED(g_D3D9.device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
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

// Every pixel of a render-target surface as 0xAARRGGBB, row by row; empty
// when it cannot be read.
std::vector<uint32_t> ReadSurfacePixels(IDirect3DSurface9* surface) {
    std::vector<uint32_t> pixels;
    D3DSURFACE_DESC desc = {};
    IDirect3DSurface9* copy = nullptr;
    if (!surface || FAILED(surface->GetDesc(&desc)) ||
        FAILED(g_D3D9.device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                          &copy, nullptr)))
        return pixels;
    D3DLOCKED_RECT locked = {};
    if (SUCCEEDED(g_D3D9.device->GetRenderTargetData(surface, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        pixels.resize(size_t(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                        desc.Width * 4);
        copy->UnlockRect();
    }
    copy->Release();
    return pixels;
}

// Texels of the back end's brightness volume as 0xRRGGBB, sampled by the
// fixed-function stage 0 (nearest) into one pixel each of a render target
// and read back; the device's states are saved and put back around it.
// Empty when the volume is missing or cannot be read.
struct Texel {
    int x, y, z;
};
std::vector<uint32_t> ReadBrightnessTexels(const std::vector<Texel>& texels) {
    IDirect3DDevice9* device = g_D3D9.device;
    IDirect3DVolumeTexture9* volume = g_D3D9Objects.brightnessVolume;
    std::vector<uint32_t> out;
    if (!device || !volume) return out;
    const UINT n = UINT(texels.size());
    IDirect3DSurface9 *target = nullptr, *savedTarget = nullptr;
    IDirect3DStateBlock9* saved = nullptr;
    if (FAILED(device->CreateRenderTarget(n, 1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr)) ||
        FAILED(device->CreateStateBlock(D3DSBT_ALL, &saved))) {
        if (target) target->Release();
        return out;
    }
    Graphics_D3D9_EndScene();
    device->GetRenderTarget(0, &savedTarget);
    device->SetRenderTarget(0, target);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    const DWORD renderStates[][2] = {{D3DRS_ZENABLE, FALSE},          {D3DRS_ALPHABLENDENABLE, FALSE},
                                     {D3DRS_ALPHATESTENABLE, FALSE},  {D3DRS_LIGHTING, FALSE},
                                     {D3DRS_CULLMODE, D3DCULL_NONE},  {D3DRS_FOGENABLE, FALSE},
                                     {D3DRS_STENCILENABLE, FALSE},    {D3DRS_SCISSORTESTENABLE, FALSE},
                                     {D3DRS_COLORWRITEENABLE, 0xF}};
    for (const auto& r : renderStates) device->SetRenderState(D3DRENDERSTATETYPE(r[0]), r[1]);
    device->SetTexture(0, volume);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    for (D3DSAMPLERSTATETYPE a : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
        device->SetSamplerState(0, a, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0);
    device->BeginScene();
    for (UINT i = 0; i < n; ++i) {
        const float u = (texels[i].x + 0.5f) / 128, v = (texels[i].y + 0.5f) / 128, w = (texels[i].z + 0.5f) / 128;
        const float l = float(i) - 0.5f, r = float(i) + 0.5f;
        const float quad[4][7] = {{l, -0.5f, 0, 1, u, v, w}, {r, -0.5f, 0, 1, u, v, w},
                                  {l, 0.5f, 0, 1, u, v, w},  {r, 0.5f, 0, 1, u, v, w}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
    }
    device->EndScene();
    std::vector<uint32_t> pixels = ReadSurfacePixels(target);
    device->SetRenderTarget(0, savedTarget);
    saved->Apply();
    saved->Release();
    if (savedTarget) savedTarget->Release();
    target->Release();
    for (uint32_t p : pixels) out.push_back(p & 0xFFFFFF);
    return out;
}

bool HasDeviceTexture(int graph) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    return record && record->image && record->image->hardware && record->image->tileCount > 0 &&
           D3D9TileTexture(record->image->tiles[0]) != nullptr;
}

TEST_F(D3D9LibraryStart, TheSettingPicksTheInterfaceAndGraphsGetDeviceTextures) {
    ASSERT_TRUE(suite_.windowStarted);
    EndDirect3D9();
    struct Case {
        const char* name;
        bool withoutEx;
    } cases[] = {{"Direct3D 11 refused", false}, {"the older interface asked for", true}};
    const int savedExForbidden = g_D3D9.exForbidden;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchLog log;
        g_D3D9.exForbidden = 0;
        g_LibrarySystem.started = 0;
        if (c.withoutEx) {
            ASSERT_EQ(SelectDirect3D9WithoutEx(), 0);
        } else {
            RequestHardwareRendering(1);
            SetDirect3D11Allowed(0);
        }
        const bool started = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        if (started) {
            EXPECT_EQ(GraphicsApiType, 1);
            EXPECT_EQ(IsDirect3D9ExCreated(), c.withoutEx ? 0 : 1);

            // An image graph: its texture exists (the managed pool on the
            // plain device, the default pool on an Ex device).
            BaseImage image;
            std::memset(&image, 0, sizeof image);
            ASSERT_EQ(AllocBaseImageARGB8(8, 8, &image), 0);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) + y * image.pitch)[x] =
                        0xFF20C040u;
            const int picture = MakeGraphFromBaseImage(&image);
            FreeBaseImageCore(&image);
            EXPECT_TRUE(HasDeviceTexture(picture));
            // The font's cache: an empty texture graph.
            GraphCreateSettings settings;
            SnapshotGraphCreateSettings(&settings);
            InitGraphCreateSettings(&settings, 32, 1, 0);
            settings.textureFlag = 1;
            const int cache = CreateEmptyGraphRequest(&settings, 256, 128, nullptr, 0, 0, 0, 0);
            EXPECT_TRUE(HasDeviceTexture(cache));
            // A draw target cleared through the graph code reads back.
            const int target = CreateRenderTargetGraph(16, 16, 1);
            ASSERT_TRUE(HasDeviceTexture(target));
            EXPECT_EQ(ClearGraphToColor(target, 255, 128, 0, 255), 0);
            EXPECT_EQ(ReadTargetPixel(target, 3, 5), 0xFFFF8000u);
            for (int graph : {picture, cache, target})
                if (graph >= 0) DeleteGraph(graph);

            EXPECT_EQ(std::wstring(g_LibrarySystem.graphicsInterfaceName), L"DirectX 9");
            // Untextured drawing in stage modes 3 (row 12) and 6 (row 21)
            // reads the white graph's texture on stage 0; after the internal
            // graphs went (as in a device restore) it is a new one.
            const D3D9DrawStateWords savedWords = g_D3D9DrawWords;
            g_D3D9DrawWords.drawTexture = g_D3D9DrawWords.blendTexture = nullptr;
            for (bool restored : {false, true}) {
                if (restored) DeleteInternalGraphs();
                for (int row : {12, 21, 0}) {
                    g_D3D9DrawWords.blendMode = row;
                    BlendStageDescription built;
                    float c5[4] = {};
                    int slot = -1;
                    BuildD3D9BlendDescription(&built, 0, c5, &slot);
                    GraphRecord* white = GetGraphRecord(GetWhiteGraph(), 0);
                    ASSERT_TRUE(white && white->drawInfo[0].tile);
                    IDirect3DBaseTexture9* texture = D3D9TileTexture(*white->drawInfo[0].tile);
                    ASSERT_NE(texture, nullptr);
                    EXPECT_EQ(built.stages[0].texture, row ? texture : nullptr) << row << (restored ? " restored" : "");
                }
            }
            g_D3D9DrawWords = savedWords;
        }
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        SetDirect3D11Allowed(1);
        g_GraphicsDeviceSettings.direct3D9WithoutEx = 0;
        ASSERT_TRUE(started) << test_support::ReadWholeFile(log.path());
        const std::string text = test_support::ReadWholeFile(log.path());
        EXPECT_EQ(text.find("IDirect3D9Ex オブジェクトを取得します") == std::string::npos, c.withoutEx) << text;
        EXPECT_EQ(text.find("テクスチャの作成に失敗しました"), std::string::npos) << text;
    }
    g_D3D9.exForbidden = savedExForbidden;
}


// The filter programs' archive opens at the first GPU filter after a start
// and goes with the back end: each start with a filter gives back at its end
// every block it took (a game on Direct3D 9 listed the archive's image as
// leaked in its log at every exit).
TEST_F(D3D9LibraryStart, AStartWithAFilterGivesBackItsMemoryAtTheEnd) {
    ASSERT_TRUE(suite_.windowStarted);
    EndDirect3D9();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int count = GetTrackedAllocCount(), bytes = GetTrackedAllocBytes();
        ScratchLog log;
        const bool started = test_support::StartDeviceGraphics(1);
        if (started) {
            const int graph = CreateRenderTargetGraph(16, 16, 1);
            ASSERT_EQ(ClearGraphToColor(graph, 255, 128, 0, 255), 0);
            EXPECT_EQ(FilterGraphImage(graph, kGraphFilterInvert), 0);
            EXPECT_EQ(ReadTargetPixel(graph, 3, 5), 0xFF007FFFu);
            DeleteGraph(graph);
        }
        test_support::StopDeviceGraphics();
        ASSERT_TRUE(started) << test_support::ReadWholeFile(log.path());
        EXPECT_EQ(GetTrackedAllocCount(), count);
        EXPECT_EQ(GetTrackedAllocBytes(), bytes);
    }
}

// A frame shown on the device repaints nothing: the window's paint
// presents the screen again, so a present that invalidated the window
// would keep the message step busy for good (the player program then
// never got past its loading screen). One paint is asked for; messages are
// pumped for at most five seconds, and the paints must stop at once.
TEST_F(D3D9LibraryStart, APaintPresentsOnceAndTheWindowQuietensDown) {
    ASSERT_TRUE(suite_.windowStarted);
    EndDirect3D9();
    ScratchLog log;
    g_D3D9.exForbidden = 0;
    g_LibrarySystem.started = 0;
    ASSERT_EQ(SelectDirect3D9WithoutEx(), 0);
    const bool started = InitializeGraphics() == 0;
    g_LibrarySystem.started = 1;
    const int apiType = GraphicsApiType;
    int paints = 0;
    DWORD lastPaint = 0;
    bool quiet = false;
    if (started && apiType == 1) {
        ClearDrawTarget();
        PresentFrame();
        HWND window = static_cast<HWND>(GetMainWindowHandle());
        InvalidateRect(window, nullptr, FALSE);
        const DWORD begin = GetTickCount();
        lastPaint = begin;
        for (DWORD now = begin; now - begin < 5000; now = GetTickCount()) {
            if (paints > 0 && now - lastPaint >= 1500) {
                quiet = true;
                break;
            }
            MSG msg;
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                Sleep(5);
                continue;
            }
            if (msg.message == WM_PAINT) {
                ++paints;
                lastPaint = GetTickCount();
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    g_LibrarySystem.started = 0;
    TerminateGraphics();
    g_GraphicsDeviceSettings.direct3D9WithoutEx = 0;
    ASSERT_TRUE(started) << test_support::ReadWholeFile(log.path());
    ASSERT_EQ(apiType, 1) << test_support::ReadWholeFile(log.path());
    EXPECT_TRUE(quiet) << paints << " paints in five seconds";
    EXPECT_LE(paints, 2);
}

// A device lost in the middle of play comes back through the library's own
// path: the frame presented on it fails, the window's next activation finds
// the loss, the device and everything on it are made again and the graphs
// refilled. The next frame equals the one before pixel for pixel, the camera
// is the one set before, nothing made on the lost device outlived it, and
// the new device's objects are all
// gone at the end. On the Ex device image graphs live in the default pool,
// which a loss empties; on the plain device in the managed pool.
unsigned long g_lostDeviceReferences = ~0ul;

// The restore's steps as the program's callbacks see them: the before-restore
// callback while the lost device is still there, the graphs restored, then
// the after-restore callback on a usable device.
std::vector<std::string> g_restoreSteps;
std::string DeviceState(const char* step) {
    if (!g_D3D9.device) return std::string(step) + ": no device";
    return std::string(step) + (D3D9Platform.TestCooperativeLevel(g_D3D9.device) == D3D_OK ? ": usable" : ": lost");
}
void BeforeRestore(void* data) { static_cast<std::vector<std::string>*>(data)->push_back(DeviceState("before")); }
void AfterRestore(void* data) { static_cast<std::vector<std::string>*>(data)->push_back(DeviceState("after")); }
int RecordGraphRestore() {
    g_restoreSteps.push_back("graphs");
    return RestoreGraphsAfterDeviceLoss();
}

TEST_F(D3D9LibraryStart, ALostDeviceComesBackWithTheSameFrame) {
    ASSERT_TRUE(suite_.windowStarted);
    EndDirect3D9();
    struct Case {
        const char* name;
        bool withoutEx;
    } cases[] = {{"Ex device", false}, {"plain device", true}};
    const int savedExForbidden = g_D3D9.exForbidden;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchLog log;
        g_D3D9.exForbidden = 0;
        g_LibrarySystem.started = 0;
        if (c.withoutEx) {
            ASSERT_EQ(SelectDirect3D9WithoutEx(), 0);
        } else {
            RequestHardwareRendering(1);
            SetDirect3D11Allowed(0);
        }
        const bool started = InitializeGraphics() == 0 && GraphicsApiType == 1;
        g_LibrarySystem.started = 1;
        std::vector<uint32_t> before, whileLost, after;
        // The brightness volume: a colour at full brightness with its hue
        // kept; grey and every colour with all channels below 16 give white.
        const std::vector<Texel> kTexels = {{50, 20, 10}, {100, 50, 25}, {0, 0, 100}, {64, 64, 0},
                                            {127, 0, 0},  {5, 5, 5},     {7, 3, 0},   {8, 3, 0}};
        const std::vector<uint32_t> kWantTexels = {0xFF6633, 0xFF8040, 0x0000FF, 0xFFFF00,
                                                   0xFF0000, 0xFFFFFF, 0xFFFFFF, 0xFF5F00};
        std::vector<uint32_t> volumeBefore, volumeAfter;
        bool volumeOnNewDevice = false;
        HRESULT cooperative = E_FAIL;
        bool keptView = false, keptProjection = false;
        unsigned long referencesAtEnd = ~0ul;
        g_lostDeviceReferences = ~0ul;
        if (started) {
            // A picture with a different colour in every pixel, and a draw
            // target the frame draws it into before it shows the target.
            BaseImage image;
            std::memset(&image, 0, sizeof image);
            ASSERT_EQ(AllocBaseImageARGB8(16, 16, &image), 0);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) + y * image.pitch)[x] =
                        0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | uint32_t((x + y) * 8);
            const int picture = MakeGraphFromBaseImage(&image);
            FreeBaseImageCore(&image);
            const int target = CreateRenderTargetGraph(32, 32, 0);
            ASSERT_GE(picture, 0);
            ASSERT_GE(target, 0);
            const auto frame = [&] {
                SetDrawTarget(target);
                ClearDrawTarget();
                DrawGraphAt(8, 4, picture, 0);
                SetDrawTarget(kDrawTargetBackScreen);
                ClearDrawTarget();
                DrawGraphAt(2, 2, picture, 0);
                DrawGraphStretched(40, 10, 104, 74, target, 0);
                const int presented = PresentFrame();
                return presented == 0 ? ReadSurfacePixels(g_D3D9Objects.subBackSurface) : std::vector<uint32_t>{};
            };
            before = frame();
            volumeBefore = ReadBrightnessTexels(kTexels);
            GraphicsSystemState& g = g_GraphicsSystemState;
            g_restoreSteps.clear();
            g.beforeRestore = &BeforeRestore;
            g.afterRestore = &AfterRestore;
            g.beforeRestoreData = g.afterRestoreData = &g_restoreSteps;
            SetGraphicsRestoreCallback(&RecordGraphRestore);
            ASSERT_EQ(SimulateD3D9DeviceLoss([](unsigned long left) { g_lostDeviceReferences = left; }), 0);
            whileLost = frame();
            // A camera the program set stays set (a draw-target change resets it).
            Matrix4D view = {}, projection = {};
            for (int i = 0; i < 4; ++i) view.m[i][i] = projection.m[i][i] = 1.0;
            view.m[3][0] = 5.0;
            projection.m[2][3] = 1.0;
            projection.m[3][2] = -0.5;
            SetViewMatrix(&view);
            SetProjectionMatrixFromRecord(&projection);
            HWND window = static_cast<HWND>(GetMainWindowHandle());
            SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
            SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
            if (g_D3D9.device) cooperative = D3D9Platform.TestCooperativeLevel(g_D3D9.device);
            keptView = std::memcmp(&g_Transform3D.view, &view, sizeof view) == 0;
            keptProjection = std::memcmp(&g_Transform3D.projection, &projection, sizeof projection) == 0;
            after = frame();
            volumeAfter = ReadBrightnessTexels(kTexels);
            IDirect3DDevice9* owner = nullptr;
            if (g_D3D9Objects.brightnessVolume && SUCCEEDED(g_D3D9Objects.brightnessVolume->GetDevice(&owner))) {
                volumeOnNewDevice = owner == g_D3D9.device;
                owner->Release();
            }
            g.beforeRestore = g.afterRestore = nullptr;
            SetGraphicsRestoreCallback(nullptr);
            DeleteGraph(picture);
            DeleteGraph(target);
            if (g_D3D9.device) g_D3D9.device->AddRef();
        }
        // The shut-down frees the library's hold on d3d9.dll; the device's
        // last reference is given back before this one goes.
        HMODULE keepLoaded = LoadLibraryW(L"d3d9.dll");
        IDirect3DDevice9* device = g_D3D9.device;
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        if (started && device) referencesAtEnd = device->Release();
        if (keepLoaded) FreeLibrary(keepLoaded);
        SetDirect3D11Allowed(1);
        g_GraphicsDeviceSettings.direct3D9WithoutEx = 0;
        ASSERT_TRUE(started) << test_support::ReadWholeFile(log.path());
        EXPECT_TRUE(whileLost.empty()) << "the frame on the lost device was presented";
        EXPECT_EQ(g_lostDeviceReferences, 0ul) << "objects made on the lost device outlived it";
        EXPECT_EQ(cooperative, D3D_OK);
        EXPECT_TRUE(keptView);
        EXPECT_TRUE(keptProjection);
        EXPECT_EQ(g_restoreSteps, (std::vector<std::string>{"before: lost", "graphs", "after: usable"}));
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(after.size(), before.size());
        const int width = 160;
        // The picture itself, and through the draw target stretched twice.
        EXPECT_EQ(before[(2 + 5) * width + 2 + 3], 0xFF305040u);
        EXPECT_EQ(before[(10 + 2 * (4 + 5)) * width + 40 + 2 * (8 + 3)], 0xFF305040u);
        int differing = 0, first = -1;
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i] && differing++ == 0) first = int(i);
        EXPECT_EQ(differing, 0) << "first at (" << first % width << ", " << first / width << ")";
        EXPECT_EQ(referencesAtEnd, 0ul) << "objects of the restored device were left at the end";
        EXPECT_EQ(volumeBefore, kWantTexels);
        EXPECT_EQ(volumeAfter, kWantTexels);
        EXPECT_TRUE(volumeOnNewDevice) << "the brightness volume was not made again on the restored device";
        EXPECT_EQ(g_D3D9Objects.brightnessVolume, nullptr) << "the shut-down left the brightness volume";
    }
    g_D3D9.exForbidden = savedExForbidden;
}

// The draw area the program set stays set through a device loss, on the
// screen and on a draw-target graph: a box over the whole target lights
// only the area.
TEST_F(D3D9LibraryStart, ALostDeviceKeepsTheDrawArea) {
    ASSERT_TRUE(suite_.windowStarted);
    const bool started = StartDirect3D9();
    if (started) {
        draw_target_checks::ExpectDrawAreaKeptThrough([] {
            if (SimulateD3D9DeviceLoss(nullptr) != 0) return false;
            HWND window = static_cast<HWND>(GetMainWindowHandle());
            SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
            SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
            return true;
        });
    }
    ASSERT_TRUE(started);
}
} // namespace

namespace {
std::vector<int> g_busyLockSurfaces;
// The message step of the pool wait: the device is lost and the loss is
// noticed there, then the busy entries come back.
int LoseDuringLockWait() {
    if (g_busyLockSurfaces.empty()) return 0;
    SimulateD3D9DeviceLoss(nullptr);
    Graphics_D3D9_CheckDeviceLost();
    for (int index : g_busyLockSurfaces) Graphics_D3D9_UploadPool_ReleaseSurface(index, nullptr);
    g_busyLockSurfaces.clear();
    return 0;
}

// A loss noticed while a lock of the screen waits for a pooled surface is
// handled once the lock is given back, not under the open lock: the device
// and the surface the lock handed out stay until the unlock.
TEST_F(D3D9LibraryStart, ALossNoticedWhileALockWaitsIsHandledAfterTheUnlock) {
    ASSERT_TRUE(suite_.windowStarted);
    const bool started = StartDirect3D9();
    if (started) {
        const int lockUsable = g_D3D9Caps.backBufferLockUsable;
        g_D3D9Caps.backBufferLockUsable = 0;   // through a pooled surface
        for (int i = 0; i < kD3D9UploadBusyLimit; ++i) {
            g_busyLockSurfaces.push_back(
                Graphics_D3D9_UploadPool_AcquireSurface(40, 30, g_D3D9Caps.backBufferFormat, nullptr));
            EXPECT_GE(g_busyLockSurfaces.back(), 0);
        }
        LibraryModulesOverride modules;
        LibraryModules.ProcessMainThreadCalls = &LoseDuringLockWait;
        const int background = g_WindowState.runInBackground;
        g_WindowState.runInBackground = 1;
        IDirect3DDevice9* device = g_D3D9.device;
        const IntRect rect = {0, 0, 40, 30};
        BaseImage image = {};
        EXPECT_EQ(Graphics_D3D9_LockDrawTarget(&rect, &image, kDrawTargetBackScreen, nullptr, 0, 0, 1, 0), 0);
        EXPECT_TRUE(g_busyLockSurfaces.empty()) << "the lock never waited";
        EXPECT_EQ(g_D3D9.device, device) << "the device was restored under the open lock";
        EXPECT_GT(D3D9DeviceOperationDepth(), 0);
        Graphics_D3D9_UnlockDrawTarget();
        EXPECT_EQ(D3D9DeviceOperationDepth(), 0);
        EXPECT_EQ(TestD3D9CooperativeLevel(), 0) << "the loss was never handled";
        g_WindowState.runInBackground = background;
        g_D3D9Caps.backBufferLockUsable = lockUsable;
    }
    ASSERT_TRUE(started);
}
} // namespace
