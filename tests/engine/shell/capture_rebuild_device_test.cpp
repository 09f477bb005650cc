// The frozen map display and the transition capture on a device, through
// the program's own rebuilds of the graphics: a Direct3D 9 device lost and
// found again at the window's next activation (the restore runs the
// program's restore callback), and a switch to full screen and back by
// system variable 138 (every graph goes with the old device). Each capture
// must show exactly the screen it last took: not a blank buffer, not an
// earlier capture, not the other capture.
#include "core/library.h"
#include "core/window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/system_keys.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/state_links.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/soft_image.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graphics_startup.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kEarlier = 0x808080, kFrozen = 0x2060C0, kTransition = 0xC04020, kBackground = 0x30A050;

// The lost device's drill: the device answers as lost, a frame is
// presented on it, and the window is deactivated and activated again, where
// the loss is found and the device restored.
bool LoseTheDevice() {
    if (DuZiz::SimulateD3D9DeviceLoss(nullptr) != 0) return false;
    DuZiz::PresentFrame();
    HWND window = static_cast<HWND>(DuZiz::GetMainWindowHandle());
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    return DuZiz::TestD3D9CooperativeLevel() == 0;
}

// System variable 138: full screen, then a window again.
bool SwitchToFullScreenAndBack() {
    g_StateLinks.setWindowMode(2, 1);
    const bool full = DuZiz::IsWindowedMode() == 0;
    g_StateLinks.setWindowMode(0, 1);
    return full && DuZiz::IsWindowedMode() == 1;
}

class CaptureRebuildDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_[0] = ScreenScale, saved_[1] = ScreenWidth, saved_[2] = ScreenHeight, saved_[3] = WindowMaximized;
        ScreenScale = 1, ScreenWidth = kWidth, ScreenHeight = kHeight, WindowMaximized = 0;
        savedIni_ = g_GameIni;
        savedLinks_ = g_StateLinks;
        savedGraphics_ = g_StateGraphics;
        g_StateLinks = DefaultStateLinks();
        g_StateGraphics = DefaultStateGraphics();
        window_.Open("Capture rebuild test", kWidth, kHeight);
        softImages_ = DuZiz::InitializeSoftImage() == 0;   // as the library's start does
    }
    void TearDown() override {
        if (softImages_) DuZiz::TerminateSoftImage();
        window_.Close();
        g_EngineState = Game_EngineState();
        g_StateGraphics = savedGraphics_;
        g_StateLinks = savedLinks_;
        g_GameIni = savedIni_;
        ScreenScale = saved_[0], ScreenWidth = saved_[1], ScreenHeight = saved_[2], WindowMaximized = saved_[3];
    }
    // Graphics on Direct3D 11 (api 2) or 9 (1), the Ex device unless
    // `plain`, with the program's restore callback; true when they run there.
    bool Start(int api, bool plain) {
        using namespace DuZiz;
        exForbidden_ = g_D3D9.exForbidden;
        g_LibrarySystem.started = 0;
        RegisterDirect3D9BackEnd();
        RegisterDirect3D11BackEnd();
        RequestHardwareRendering(1);
        SetDirect3D11Allowed(api == 2 ? 1 : 0);
        if (plain) SelectDirect3D9WithoutEx();
        const bool started = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        SetGraphicsRestoreCallback(&RestoreGraphicsAfterReset);
        return started && GraphicsApiType == api && (api == 2 || (IsDirect3D9ExCreated() != 0) == !plain);
    }
    void Stop() {
        DuZiz::SetGraphicsRestoreCallback(nullptr);
        test_support::StopDeviceGraphics();
        DuZiz::g_GraphicsDeviceSettings.direct3D9WithoutEx = 0;
        DuZiz::g_D3D9.exForbidden = exForbidden_;   // the older interface's start forbids Ex for good
    }
    static void Fill(uint32_t rgb) {
        g_StateGraphics.setDrawBlend(0, 255);
        g_StateGraphics.drawFilledBox(0, 0, kWidth, kHeight, int(rgb >> 16), int(rgb >> 8 & 255), int(rgb & 255));
    }
    // The graph drawn at (0, 0) over the background: the pixels that differ
    // from `rgb`, and the first of them.
    static int PixelsOff(int graph, uint32_t rgb, uint32_t* first) {
        Fill(kBackground);
        g_StateGraphics.drawGraph(0, 0, graph);
        const std::vector<uint32_t> pixels = dds_draw_cases::ReadTarget(kWidth, kHeight);
        if (pixels.size() != size_t(kWidth) * kHeight) return -1;
        int off = 0;
        for (uint32_t v : pixels)
            if (v != rgb && off++ == 0) *first = v;
        return off;
    }

private:
    int saved_[4];
    GameIniSettings savedIni_;
    StateLinks savedLinks_;
    StateGraphics savedGraphics_;
    test_support::DeviceSuiteWindow window_;
    bool softImages_ = false;
    int exForbidden_ = 0;
};

TEST_F(CaptureRebuildDeviceTest, CapturesShowTheirOwnScreenAfterEachRebuild) {
    struct Rebuild {
        const char* name;
        bool (*run)();
    };
    const Rebuild kLoss = {"device lost", &LoseTheDevice}, kModes = {"full screen and back", &SwitchToFullScreenAndBack};
    const struct {
        const char* name;
        int api;
        bool plain;
        std::vector<Rebuild> rebuilds;   // in turn, the captures checked after each
    } cases[] = {
        {"Direct3D 11", 2, false, {kModes}},
        {"Direct3D 9Ex", 1, false, {kLoss, kModes}},
        {"Direct3D 9", 1, true, {kLoss, kModes}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool started = Start(c.api, c.plain);
        if (started) {
            g_EngineState = Game_EngineState();
            Game_EngineState& e = g_EngineState;
            e.CreateScreenBuffers();
            // Both captures taken once before: the rebuild must bring back
            // the later ones.
            Fill(kEarlier);
            e.CaptureScreenInto(true);
            e.CaptureScreenInto(false);
            Fill(kFrozen);
            e.CaptureScreenInto(true);
            Fill(kTransition);
            e.CaptureScreenInto(false);
            e.screenCaptured = true;   // held for the next transition
            for (const Rebuild& rebuild : c.rebuilds) {
                SCOPED_TRACE(rebuild.name);
                EXPECT_TRUE(rebuild.run());
                const struct {
                    const char* name;
                    int32_t graph;
                    uint32_t rgb;
                } captures[] = {{"frozen map display", e.frozenScreen, kFrozen},
                                {"transition capture", e.transitionCapture, kTransition}};
                for (const auto& capture : captures) {
                    SCOPED_TRACE(capture.name);
                    uint32_t first = 0;
                    EXPECT_EQ(PixelsOff(capture.graph, capture.rgb, &first), 0) << std::hex << "first 0x" << first;
                }
            }
        }
        Stop();
        ASSERT_TRUE(started);
    }
}

} // namespace
