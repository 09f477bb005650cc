// A restore of the Direct3D 11 back end in the middle of play: a scene of a
// loaded graph, a render-target graph drawn into and then onto the screen,
// with a blend mode and a draw target set before the restore, is read back
// from the screen before and after; the frames must agree pixel for pixel,
// and the shut-down afterwards leaves no Direct3D object alive.
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "graphics/base_image.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/draw_target_checks.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kW = 160, kH = 120;
constexpr int kGraphW = 32, kGraphH = 24;

int NoLog(const wchar_t*) { return 0; }
int NoError(int, const wchar_t*) { return 0; }
int NoIndent() { return 0; }

uint32_t Pattern(int x, int y) {
    return 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 10) << 8 | uint32_t((x * 5 + y * 7) & 255);
}

int MakePatternGraph() {
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (AllocBaseImageARGB8(kGraphW, kGraphH, &image) < 0) return -1;
    for (int y = 0; y < kGraphH; ++y)
        for (int x = 0; x < kGraphW; ++x) {
            const uint32_t v = Pattern(x, y);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + size_t(y) * image.pitch + 4 * x, &v, 4);
        }
    const int graph = MakeGraphFromBaseImage(&image);
    FreeBaseImageCore(&image);
    return graph;
}

struct Frame {
    std::vector<uint32_t> pixels;   // 0xAARRGGBB
};

// One frame of play. It starts with the render-target graph as the draw
// target (where the previous frame left it) and ends the same way.
bool DrawFrame(int graph, int target, Frame* out) {
    ClearDrawTarget();
    DrawGraphAt(0, 0, graph, 0);
    DrawGraphAt(8, 6, graph, 0);
    SetDrawTarget(kDrawTargetBackScreen);
    ClearDrawTarget();
    DrawGraphAt(0, 0, graph, 0);
    DrawGraphAt(60, 40, target, 0);
    DrawGraphStretched(100, 10, 150, 100, graph, 0);
    const IntRect rect = {0, 0, kW, kH};
    BaseImage locked = {};
    if (LockDrawTargetToBaseImage(&rect, &locked, -1, -1, -1, 0, 0) < 0) return false;
    out->pixels.resize(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(locked.pixels) + size_t(y) * locked.pitch +
                                size_t(x) * locked.format.bytesPerPixel,
                        locked.format.bytesPerPixel);
            int r = 0, g = 0, b = 0, a = 0;
            UnpackColorForFormat(&locked.format, v, &r, &g, &b, &a);
            out->pixels[size_t(y) * kW + x] = uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    UnlockDrawTarget();
    PresentFrame();
    SetDrawTarget(target);
    return true;
}

// The image tables and the window are made once for the suite (a window's
// making and end cost seconds under emulation); each test starts graphics.
class D3D11Restore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureWindowsApi();
        tablesStarted_ = InitializeBaseImageModule() == 0;
        modules_ = new LibraryModulesOverride;
        LibraryModules.AddLogLine = &NoLog;
        LibraryModules.AddErrorLogLine = &NoError;
        LibraryModules.IncreaseLogIndent = &NoIndent;
        LibraryModules.DecreaseLogIndent = &NoIndent;
        ChangeScreenMode(kW, kH, 32, 0);
        windowStarted_ = test_support::OpenTestWindow("Restore test");
    }
    static void TearDownTestSuite() {
        test_support::CloseTestWindow(windowStarted_);
        windowStarted_ = false;
        delete modules_;
        modules_ = nullptr;
        if (tablesStarted_) TerminateBaseImageModule();
        tablesStarted_ = false;
    }
    void SetUp() override {
        savedDrawState_ = g_DrawState;
        g_LibrarySystem.started = 0;
        RequestHardwareRendering(1);
        SetDirect3D11Allowed(1);
        graphicsStarted_ = windowStarted_ && InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
    }
    void TearDown() override {
        g_LibrarySystem.started = 0;
        if (graphicsStarted_) TerminateGraphics();
        g_DrawState = savedDrawState_;   // the blend mode and target set here stay out of later tests
    }
    static bool tablesStarted_, windowStarted_;
    static LibraryModulesOverride* modules_;
    bool graphicsStarted_ = false;
    decltype(g_DrawState) savedDrawState_;
};
bool D3D11Restore::tablesStarted_ = false;
bool D3D11Restore::windowStarted_ = false;
LibraryModulesOverride* D3D11Restore::modules_ = nullptr;

TEST_F(D3D11Restore, FramesAfterAModeChangeRestoreEqualTheFramesBefore) {
    ASSERT_TRUE(graphicsStarted_);
    ASSERT_EQ(GraphicsApiType, 2);
    const int graph = MakePatternGraph();
    ASSERT_GE(graph, 0);
    const int target = CreateRenderTargetGraph(kGraphW * 2, kGraphH * 2, 1);
    ASSERT_GE(target, 0);
    SetDrawBlend(1, 160);   // alpha blend: a state the restore has to send again
    SetDrawTarget(target);

    Frame before, again, after;
    ASSERT_TRUE(DrawFrame(graph, target, &before));
    ASSERT_TRUE(DrawFrame(graph, target, &again));
    // The scene is no empty screen: the stretched graph's centre holds its
    // own pixel at 160 / 255 over black.
    const uint32_t source = Pattern(16, 12);
    const uint32_t seen = before.pixels[size_t(55) * kW + 125];
    for (int shift : {16, 8, 0}) {
        const int expect = int(source >> shift & 255) * 160 / 255;
        const int got = int(seen >> shift & 255);
        EXPECT_NEAR(got, expect, 2) << "channel " << shift;
    }

    ASSERT_EQ(RestoreGraphicsDevice(1, kW, kH, 32, 60), 0);
    EXPECT_EQ(g_GraphicsSystemState.gpuInterfaceInUse, 1);
    EXPECT_EQ(GetDrawTarget(), target);
    ASSERT_TRUE(DrawFrame(graph, target, &after));

    int mismatches = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const size_t i = size_t(y) * kW + x;
            EXPECT_EQ(before.pixels[i], again.pixels[i]) << "steady frames differ at " << x << "," << y;
            if (before.pixels[i] != after.pixels[i] && mismatches++ < 8)
                ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": before " << before.pixels[i]
                              << ", after " << after.pixels[i];
        }
    EXPECT_EQ(mismatches, 0);

    DeleteGraph(target);
    DeleteGraph(graph);
    g_LibrarySystem.started = 0;
    EXPECT_EQ(TerminateGraphics(), 0);
    graphicsStarted_ = false;
    for (int i = 0; i < kD3D11ObjectKindCount; ++i) EXPECT_EQ(g_D3D11ObjectCounts.count[i], 0) << "kind " << i;
}

// A restore without a mode change (a lost device) keeps the draw area the
// program set, on the screen and on a draw-target graph: a box over the
// whole target lights only the area.
TEST_F(D3D11Restore, ARestoreWithoutAModeChangeKeepsTheDrawArea) {
    ASSERT_TRUE(graphicsStarted_);
    ASSERT_EQ(GraphicsApiType, 2);
    draw_target_checks::ExpectDrawAreaKeptThrough([] { return RestoreGraphicsDevice(0, -1, -1, -1, -1) == 0; });
}

} // namespace
