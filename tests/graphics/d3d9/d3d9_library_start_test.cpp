// The library's graphics on Direct3D 9 started the way the player program
// starts them (Direct3D 11 refused, or the setting for the older
// interface): the interface the setting picks, and graphs of every kind the
// start-up makes (an image, the font's empty texture cache, a draw target)
// getting their textures on the device and their pixels.
#include "core/library.h"
#include "core/library_modules.h"
#include "core/scratch_log.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include "test_support.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <string>

using namespace DuZiz;

namespace {

class D3D9LibraryStart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureWindowsApi();
        tablesStarted_ = InitializeBaseImageModule() == 0;
        ChangeScreenMode(160, 120, 32, 0);
        windowStarted_ = test_support::OpenTestWindow("Direct3D 9 start test");
    }
    static void TearDownTestSuite() {
        test_support::CloseTestWindow(windowStarted_);
        RequestHardwareRendering(1);
        if (tablesStarted_) TerminateBaseImageModule();
    }
    static bool windowStarted_;
    static bool tablesStarted_;
};
bool D3D9LibraryStart::windowStarted_ = false;
bool D3D9LibraryStart::tablesStarted_ = false;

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

bool HasDeviceTexture(int graph) {
    GraphRecord* record = GetGraphRecord(graph, 0);
    return record && record->image && record->image->hardware && record->image->tileCount > 0 &&
           D3D9TileTexture(record->image->tiles[0]) != nullptr;
}

TEST_F(D3D9LibraryStart, TheSettingPicksTheInterfaceAndGraphsGetDeviceTextures) {
    ASSERT_TRUE(windowStarted_);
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


// A frame shown on the device repaints nothing: the window's paint
// presents the screen again, so a present that invalidated the window
// would keep the message step busy for good (the player program then
// never got past its loading screen). One paint is asked for; messages are
// pumped for at most five seconds, and the paints must stop at once.
TEST_F(D3D9LibraryStart, APaintPresentsOnceAndTheWindowQuietensDown) {
    ASSERT_TRUE(windowStarted_);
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
} // namespace
