// Direct3D 9 device creation on the real device under Wine: the Ex path,
// the fixed-function path reached by lowering the capabilities through the
// platform table, the Ex refusal, the screen-setting fallbacks and the
// lock-timing probe.
#include "d3d9_test_support.h"
#include "graphics/display_fixtures.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/soft/draw_state.h"
#include "graphics/graph/display_modes.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/present_screen.h"
#include "core/library.h"
#include "graphics/graphics_system_state.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/gpu/device_dispatch.h"
#include <algorithm>
#include <vector>

using namespace DuZiz;
using namespace d3d9_test;

namespace {

int g_createCalls = 0;
UINT g_acceptWidth = 0;     // 0 refuses every size

HRESULT RefuseDeviceEx(IDirect3D9Ex*, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, D3DDISPLAYMODEEX*,
                       IDirect3DDevice9Ex** out) {
    ++g_createCalls;
    *out = nullptr;
    return D3DERR_NOTAVAILABLE;
}

HRESULT AcceptOneWidth(IDirect3D9* object, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                       D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) {
    ++g_createCalls;
    if (!g_acceptWidth || params->BackBufferWidth != g_acceptWidth) {
        *out = nullptr;
        return D3DERR_NOTAVAILABLE;
    }
    return object->CreateDevice(adapter, type, focus, flags, params, out);
}

void FixedFunctionCaps(D3DCAPS9* caps) {
    caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps->PixelShaderVersion = D3DPS_VERSION(1, 4);
    caps->PrimitiveMiscCaps &= ~static_cast<DWORD>(D3DPMISCCAPS_TSSARGTEMP);
}

class D3D9DeviceTest : public D3D9Test {
protected:
    void SetUp() override {
        D3D9Test::SetUp();
        g_createCalls = 0;
        g_acceptWidth = 0;
        savedScreen_ = g_GraphicsSystemState.screen;
        g_GraphicsSystemState.screen.multisampleCount = g_GraphicsSystemState.screen.multisampleQuality = 0;
        g_D3D9Caps = {};
        g_D3D9StateCache = {};
        g_WindowState.window = Window(640, 480);
        g_WindowState.windowed = 1;
    }
    void TearDown() override {
        if (g_D3D9Caps.backBuffer) g_D3D9Caps.backBuffer->Release();
        g_D3D9Caps = {};
        g_WindowState.window = nullptr;
        g_GraphicsSystemState.screen = savedScreen_;
        D3D9Test::TearDown();
    }
    int Start(int width, int height) {
        g_GraphicsSystemState.screen.width = width;
        g_GraphicsSystemState.screen.height = height;
        if (LoadD3D9Library() < 0 || CreateDirect3D9Object() < 0) return -9;
        return Graphics_D3D9_Device_Create();
    }
    ScreenSettings savedScreen_ = {};
};

TEST_F(D3D9DeviceTest, ExDeviceOnTheRealAdapter) {
    ASSERT_EQ(Start(200, 150), 0) << Log();
    EXPECT_EQ(IsD3D9DeviceCreated(), 1);
    EXPECT_NE(g_D3D9.swapChain, nullptr);
    EXPECT_NE(g_D3D9Caps.backBuffer, nullptr);
    const std::string log = Log();
    const size_t ex = log.find("IDirect3DDevice9Ex オブジェクトを取得します.... ");
    const size_t vp = log.find("頂点演算を使用します");
    const size_t ok = log.find("成功", vp == std::string::npos ? 0 : vp);
    ASSERT_NE(ex, std::string::npos) << log;
    ASSERT_NE(vp, std::string::npos);
    EXPECT_LT(ex, vp);
    EXPECT_NE(ok, std::string::npos);
    // The basic formats exist on any device; the screen-depth slots copy them.
    const int* t = g_D3D9Caps.TextureFormatTable;
    EXPECT_NE(t[6], 0);
    EXPECT_EQ(t[9], D3DFMT_A8R8G8B8);
    const bool bits32 = g_GraphicsSystemState.screen.colorBitDepth == 32;
    EXPECT_EQ(t[0], t[bits32 ? 7 : 6]);
    EXPECT_EQ(t[50], t[bits32 ? 11 : 10]);
    EXPECT_EQ(g_D3D9Caps.D3D9DepthFormatTable[0], D3DFMT_D16);
    EXPECT_EQ(g_LibrarySystem.graphicsInterfaceName, std::wstring(L"DirectX 9"));
    // The capability words the front end keeps for the back ends.
    const GraphicsSystemState& g = g_GraphicsSystemState;
    EXPECT_EQ(g.maxTextureWidth, static_cast<int>(g_D3D9Caps.caps.MaxTextureWidth));
    EXPECT_EQ(g.maxTextureHeight, static_cast<int>(g_D3D9Caps.caps.MaxTextureHeight));
    EXPECT_EQ(g.maxTextureSize, std::min(g.maxTextureWidth, g.maxTextureHeight));
    EXPECT_EQ(g.maxPrimitiveCount, static_cast<int>(g_D3D9Caps.caps.MaxPrimitiveCount));
    EXPECT_EQ(g.maxVertexIndex, static_cast<int>(g_D3D9Caps.caps.MaxVertexIndex));
    EXPECT_EQ(g.separateAlphaBlend, (g_D3D9Caps.caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) ? 1 : 0);
    EXPECT_EQ(g.furtherCapabilityWords[0], 1);
    EXPECT_EQ(g.furtherCapabilityWords[1], 0);
    EXPECT_EQ(g.furtherCapabilityWords[2], 1);
    EXPECT_TRUE(Logged("画面のフォーマットは D3DFMT_"));
    // The probe ran on a 128 x 128 square and decided one way or the other.
    EXPECT_TRUE(Logged("バックバッファロックを使用") || Logged("バックバッファはロックできません")) << log;
}

TEST_F(D3D9DeviceTest, LowCapabilitiesTakeTheSoftwareVertexPath) {
    WinApiSlotOverride caps(D3D9Platform.AdjustCaps, &FixedFunctionCaps);
    ASSERT_EQ(Start(320, 240), 0) << Log();
    EXPECT_EQ(g_D3D9Caps.mixedVertexProcessing, 0);
    EXPECT_EQ(g_D3D9Caps.tempRegisterUsable, 0);
    EXPECT_EQ(g_D3D9Caps.vertexShader20, 0);
    EXPECT_EQ(g_D3D9Caps.pixelShader30, 0);
    EXPECT_TRUE(Logged("ソフトウエア頂点演算を使用します"));
    EXPECT_TRUE(Logged("テクスチャステージテンポラリレジスタ：使用不可"));
    EXPECT_TRUE(Logged("エミュレーション頂点シェーダーバージョンコード：101"));
}

TEST_F(D3D9DeviceTest, RefusedExDeviceForbidsExAndTriesNoFallback) {
    WinApiSlotOverride ex(D3D9Platform.CreateDeviceEx, &RefuseDeviceEx);
    EXPECT_EQ(Start(320, 240), -2);
    EXPECT_EQ(g_createCalls, 2) << "mixed, then software vertex processing";
    EXPECT_EQ(g_D3D9.exForbidden, 1);
    EXPECT_EQ(g_GraphicsSystemState.screen.width, 320);
    EXPECT_TRUE(Logged("Direct3DDevice9Ex の作成に失敗しました"));
    // The caller repeats the creation with the plain interface.
    ASSERT_EQ(CreateDirect3D9Object(), 0);
    EXPECT_EQ(IsDirect3D9ExCreated(), 0);
    EXPECT_EQ(Graphics_D3D9_Device_Create(), 0);
    EXPECT_TRUE(Logged("IDirect3DDevice9 オブジェクトを取得します.... "));
}

TEST_F(D3D9DeviceTest, FallsBackToEightHundredBySixHundred) {
    g_D3D9.exForbidden = 1;
    WinApiSlotOverride plain(D3D9Platform.CreateDevice, &AcceptOneWidth);
    g_acceptWidth = 800;
    ASSERT_EQ(Start(320, 240), 0);
    EXPECT_EQ(g_GraphicsSystemState.screen.width, 800);
    EXPECT_EQ(g_GraphicsSystemState.screen.height, 600);
    EXPECT_EQ(g_GraphicsSystemState.screen.colorBitDepth, 32);
    EXPECT_EQ(g_createCalls, 5) << "two attempts each at 320 x 240 (twice), then 800 x 600";
}

TEST_F(D3D9DeviceTest, TotalFailureLeavesTheScreenSettingsAsTheyWere) {
    g_D3D9.exForbidden = 1;
    WinApiSlotOverride plain(D3D9Platform.CreateDevice, &AcceptOneWidth);
    g_GraphicsSystemState.screen.colorBitDepth = 16;
    EXPECT_EQ(Start(320, 240), -1);
    EXPECT_EQ(g_createCalls, 8);
    EXPECT_EQ(g_GraphicsSystemState.screen.width, 320);
    EXPECT_EQ(g_GraphicsSystemState.screen.height, 240);
    EXPECT_TRUE(Logged("Direct3DDevice9 の作成に失敗しました"));
}

HRESULT RefuseDevice(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9** out) {
    ++g_createCalls;
    *out = nullptr;
    return D3DERR_NOTAVAILABLE;
}

// Exclusive full screen at a 24-bit mode: the first attempt stops before
// any creation (no back buffer of that depth), the 32-bit fallback is
// refused as an Ex device, and the plain interface's round fails too. The
// start fails and the game's depth and colour type are what they were.
TEST_F(D3D9DeviceTest, AMixedFailureOfTheStartLeavesTheGamesColourDepth) {
    WinApiSlotOverride ex(D3D9Platform.CreateDeviceEx, &RefuseDeviceEx);
    WinApiSlotOverride plain(D3D9Platform.CreateDevice, &RefuseDevice);
    DisplayMode modes[2] = {{640, 480, 24, 60}, {640, 480, 32, 60}};
    DisplayInfo display = {};
    display.primary = 1;
    display.width = display.desktopWidth = 640;
    display.height = display.desktopHeight = 480;
    display.colorBits = 32;
    display.modeCount = 2;
    display.modes = modes;
    ScreenSettings& screen = g_GraphicsSystemState.screen;
    screen.displayRecords = &display;
    screen.displayCount = 1;
    screen.primaryDisplay = 0;
    screen.displayChosen = 1;
    screen.chosenDisplay = 0;
    screen.requestedFullScreenMode = screen.effectiveFullScreenMode = 3;
    screen.width = 640;
    screen.height = 480;
    screen.colorBitDepth = 24;
    const int savedColorType = MemImgDrawState.defaultColorType;
    MemImg_SetDefaultColorType(0);
    g_WindowState.windowed = 0;

    const int started = Graphics_D3D9_Initialize();
    g_WindowState.windowed = 1;
    const int colorType = MemImgDrawState.defaultColorType;
    MemImg_SetDefaultColorType(savedColorType);

    EXPECT_EQ(started, -1);
    EXPECT_GE(g_createCalls, 2) << "the Ex device and the plain one were both asked for";
    EXPECT_EQ(screen.colorBitDepth, 24);
    EXPECT_EQ(colorType, 0);
    EXPECT_EQ(screen.width, 640);
    EXPECT_TRUE(Logged("非対応のバックバッファービット深度が指定されました")) << Log();
    EXPECT_TRUE(Logged("Direct3DDevice9Ex の作成に失敗しました")) << Log();
}

// The behaviour flags and present parameters of every creation attempt.
struct CreationCall {
    DWORD flags;
    D3DMULTISAMPLE_TYPE multisample;
    DWORD quality;
};
std::vector<CreationCall> g_creations;
bool g_refuseCreation = false;

HRESULT RecordDeviceEx(IDirect3D9Ex* object, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                       D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode, IDirect3DDevice9Ex** out) {
    g_creations.push_back({flags, params->MultiSampleType, params->MultiSampleQuality});
    if (g_refuseCreation) return RefuseDeviceEx(object, adapter, type, focus, flags, params, mode, out);
    return object->CreateDeviceEx(adapter, type, focus, flags, params, mode, out);
}

TEST_F(D3D9DeviceTest, LibrarySettingsReachTheBehaviourFlags) {
    const struct {
        int multithread, fpuPreserve;
        DWORD added;
    } cases[] = {
        {0, 0, 0},
        {1, 0, D3DCREATE_MULTITHREADED},
        {0, 1, D3DCREATE_FPU_PRESERVE},
        {1, 1, D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE},
    };
    WinApiSlotOverride ex(D3D9Platform.CreateDeviceEx, &RecordDeviceEx);
    const LibrarySystemState saved = g_LibrarySystem;
    for (const auto& c : cases) {
        g_creations.clear();
        g_refuseCreation = false;
        g_LibrarySystem.multithread = c.multithread;
        g_LibrarySystem.fpuPreserve = c.fpuPreserve;
        ASSERT_EQ(Start(200, 150), 0) << Log();
        ASSERT_EQ(g_creations.size(), 1u);
        const DWORD extra = D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
        EXPECT_EQ(g_creations[0].flags & extra, c.added) << c.multithread << c.fpuPreserve;
        EXPECT_NE(g_creations[0].flags & (D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING), 0u);
        if (g_D3D9Caps.backBuffer) g_D3D9Caps.backBuffer->Release();
        g_D3D9Caps.backBuffer = nullptr;
        ReleaseD3D9Device();
    }
    g_LibrarySystem = saved;
}

HRESULT FourForColourTwoForDepth(IDirect3D9*, UINT, D3DDEVTYPE, D3DFORMAT format, BOOL, D3DMULTISAMPLE_TYPE type,
                                 DWORD* levels);

TEST_F(D3D9DeviceTest, MultisampleSettingIsAskedAndWrittenBack) {
    // The creation is refused after the parameters are recorded, so that no
    // device has to take the made-up sample counts.
    const struct {
        int count, quality;
        bool lowCaps;                                    // shader model below 2.0
        D3DMULTISAMPLE_TYPE asked;
        DWORD askedQuality;
        int keptCount, keptQuality;
    } cases[] = {
        {0, 7, false, D3DMULTISAMPLE_NONE, 0, 0, 0},            // none asked: quality cleared
        {2, 0, false, D3DMULTISAMPLE_2_SAMPLES, 0, 2, 0},
        {8, 10, false, D3DMULTISAMPLE_2_SAMPLES, 2, 2, 2},      // lowered to what colour and depth take
        {4, 1, false, D3DMULTISAMPLE_2_SAMPLES, 1, 2, 1},
        {4, 1, true, D3DMULTISAMPLE_NONE, 0, 0, 0},             // no anti-aliasing below shader model 2.0
    };
    WinApiSlotOverride check(D3D9Platform.CheckDeviceMultiSampleType, &FourForColourTwoForDepth);
    WinApiSlotOverride ex(D3D9Platform.CreateDeviceEx, &RecordDeviceEx);
    // The creation asks the active interface for its shader model.
    RegisterDirect3D9BackEnd();
    const int savedApi = GraphicsApiType;
    GraphicsApiType = 1;
    for (const auto& c : cases) {
        WinApiSlotOverride caps(D3D9Platform.AdjustCaps, c.lowCaps ? &FixedFunctionCaps : D3D9Platform.AdjustCaps);
        g_creations.clear();
        g_refuseCreation = true;
        g_D3D9.exForbidden = 0;
        g_GraphicsSystemState.screen.multisampleCount = c.count;
        g_GraphicsSystemState.screen.multisampleQuality = c.quality;
        EXPECT_EQ(Start(320, 240), -2);
        ASSERT_FALSE(g_creations.empty()) << c.count;
        EXPECT_EQ(g_creations[0].multisample, c.asked) << c.count;
        EXPECT_EQ(g_creations[0].quality, c.askedQuality) << c.count;
        EXPECT_EQ(g_GraphicsSystemState.screen.multisampleCount, c.keptCount) << c.count;
        EXPECT_EQ(g_GraphicsSystemState.screen.multisampleQuality, c.keptQuality) << c.count;
    }
    g_refuseCreation = false;
    GraphicsApiType = savedApi;
}

// A Direct3D 11 device made by a start that then failed (or by an earlier
// start) leaves its pixel-centre word behind; the Direct3D 9 device that
// takes over puts pixel centres at half pixels, and text drawn from the
// font cache must keep its half-pixel offset on it.
TEST_F(D3D9DeviceTest, DeviceAfterADirect3D11OneHasHalfPixelCentres) {
    g_GraphicsSystemState.nativePixelCenter = 1;
    ASSERT_EQ(Start(200, 150), 0) << Log();
    EXPECT_EQ(IsNativePixelCenter(), 0);
}

// Full screen at the desktop's own mode on the display right of the primary
// one (listed first, so it is adapter 0 here): the device takes that
// display's rectangle, so the mouse, read on the whole desktop, lands where
// it points on the letterboxed screen.
TEST_F(D3D9DeviceTest, DesktopFullScreenOnASecondDisplayTakesThatDisplaysRectangle) {
    DisplayInfo displays[2];
    gfx_test::SetSideBySideDisplays(displays, 1);
    ScreenSettings& screen = g_GraphicsSystemState.screen;
    screen.displayRecords = displays;
    screen.displayCount = 2;
    screen.primaryDisplay = 1;
    screen.displayChosen = 1;
    screen.chosenDisplay = 0;
    screen.requestedFullScreenMode = screen.effectiveFullScreenMode = 0;
    for (int k = 0; k < 4; ++k) screen.displayRect[k] = 0;
    const WindowDisplayLink savedLink = g_WindowDisplay;
    g_WindowDisplay.QueryChosenDisplay = &QueryChosenDisplayInfo;
    g_WindowState.windowed = 0;

    const int created = Start(640, 480);
    int x = -1, y = -1;
    WindowToScreenCoords(1280 + 640, 512, &x, &y);
    g_WindowDisplay = savedLink;
    g_WindowState.windowed = 1;

    ASSERT_EQ(created, 0) << Log();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(screen.displayRect[k], gfx_test::kRightDisplayRect[k]) << k;
    EXPECT_EQ(x, 320) << "the display's centre is the screen's centre";
    EXPECT_EQ(y, 240);
}

TEST(D3D9LockProbe, EdgeHalvesUntilTheScreenHoldsIt) {
    const struct { int w, h, n; } cases[] = {{200, 150, 128}, {1024, 768, 256}, {640, 480, 256}, {100, 300, 64}};
    for (auto& c : cases) EXPECT_EQ(D3D9LockProbeEdge(c.w, c.h), c.n) << c.w << " x " << c.h;
}

} // namespace

namespace {

// Colour formats take up to 4 samples with 5 quality levels, D16 up to 2
// with 3 levels.
HRESULT FourForColourTwoForDepth(IDirect3D9*, UINT, D3DDEVTYPE, D3DFORMAT format, BOOL, D3DMULTISAMPLE_TYPE type,
                                 DWORD* levels) {
    const int limit = format == D3DFMT_D16 ? 2 : 4;
    if (type > limit) return D3DERR_NOTAVAILABLE;
    *levels = format == D3DFMT_D16 ? 3 : 5;
    return D3D_OK;
}

TEST_F(D3D9DeviceTest, MultisampleTypeIsLoweredUntilColourAndDepthTakeIt) {
    WinApiSlotOverride check(D3D9Platform.CheckDeviceMultiSampleType, &FourForColourTwoForDepth);
    ASSERT_EQ(LoadD3D9Library(), 0);
    ASSERT_EQ(CreateDirect3D9Object(), 0);
    D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_8_SAMPLES;
    DWORD quality = 10;
    EXPECT_EQ(SelectD3D9MultiSampleType(D3DFMT_X8R8G8B8, &type, &quality, 0), 0);
    EXPECT_EQ(type, D3DMULTISAMPLE_2_SAMPLES);
    EXPECT_EQ(quality, 2u) << "min(5, 3) - 1";
    // Strict mode refuses at the first check.
    type = D3DMULTISAMPLE_8_SAMPLES;
    quality = 1;
    EXPECT_EQ(SelectD3D9MultiSampleType(D3DFMT_X8R8G8B8, &type, &quality, 1), -1);
    EXPECT_EQ(quality, 0u);
}

} // namespace
