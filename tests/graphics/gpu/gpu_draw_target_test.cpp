// Draw-target and draw-state hand-over on the Direct3D 11 and Direct3D 9
// devices under Wine: deleting the graph that is the draw target puts the
// front screen back as the target and later drawing shows on the screen;
// the shader colour reaches the back end's pixel constants; the draw-state
// reset leaves the mask screen wanted but not active.
#include "core/library.h"
#include "core/win_api.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <cstring>

using namespace DuZiz;

namespace {

// Besides sizing the window, these bound the pixel checks below: index y * kWidth + x is in range
// only while x is under 160 and y under 120.
constexpr int kWidth = 160, kHeight = 120;

// The window is shared by the whole suite, while graphics start and stop per test and per device.
// TearDown calls Stop as well, because a failed ASSERT returns from the test before its own Stop.
class GpuDrawTarget : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite_.Open("Draw target test", kWidth, kHeight); }
    static void TearDownTestSuite() { suite_.Close(); }
    void TearDown() override { Stop(); }
    bool Start(int apiType) {
        // Set before the start is tried, so that a start that fails part way is still stopped.
        started_ = true;
        return test_support::StartDeviceGraphics(apiType);
    }
    void Stop() {
        // Makes a second call harmless: the loops stop each device themselves and TearDown then
        // calls again.
        if (!started_) return;
        test_support::StopDeviceGraphics();
        started_ = false;
    }
    static test_support::DeviceSuiteWindow suite_;
    bool started_ = false;
};
test_support::DeviceSuiteWindow GpuDrawTarget::suite_;

struct Device {
    const char* name;
    int apiType;
} const kDevices[] = {{"Direct3D 11", 2}, {"Direct3D 9", 1}};

TEST_F(GpuDrawTarget, DeletingTheTargetGraphReturnsDrawingToTheScreen) {
    ASSERT_TRUE(suite_.windowStarted);
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(Start(d.apiType));
        SetBackgroundColor(0, 0, 0, 0);
        ClearDrawTarget();
        const int graph = CreateRenderTargetGraph(64, 32, 0);
        ASSERT_GE(graph, 0);
        ASSERT_EQ(SetDrawTarget(graph), 0);
        // Covers the whole graph, including (20, 20), the point read on the screen below; grey
        // there would mean the box had landed on the screen.
        DrawFilledBox(0, 0, 64, 32, 0x808080);
        DeleteGraph(graph);
        EXPECT_EQ(GetDrawTarget(), kDrawTargetFrontScreen);
        int area[4];
        // The clip must widen from the 64 x 32 graph to the screen; elements 2 and 3 are compared
        // with the screen's width and height.
        GetClipRect(area);
        EXPECT_EQ(area[2], kWidth);
        EXPECT_EQ(area[3], kHeight);
        // Lies wholly outside 64 x 32, so a clip left over from the deleted graph would remove all
        // of it.
        DrawFilledBox(70, 40, 150, 110, 0x20C040);
        const std::vector<uint32_t> p = dds_draw_cases::ReadTarget(kWidth, kHeight);
        ASSERT_EQ(p.size(), size_t(kWidth * kHeight));
        // Index 80 * 160 + 100 = 12900 is the point (100, 80), inside the green box.
        EXPECT_EQ(p[80 * kWidth + 100], 0x20C040u);
        EXPECT_EQ(p[20 * kWidth + 20], 0u);
        Stop();
    }
}

TEST_F(GpuDrawTarget, TheShaderColourReachesThePixelConstants) {
    ASSERT_TRUE(suite_.windowStarted);
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        ASSERT_TRUE(Start(d.apiType));
        EXPECT_EQ(g_MaskScreen.useRequest, 1);   // the reset wants masking once a mask screen exists
        // Each channel is divided by 255: 51 gives 0.2, 102 gives 0.4 and 255 gives 1.0. Three
        // different values also reveal swapped channels.
        ASSERT_EQ(SetShaderColor(51, 102, 255), 0);
        float c[4] = {};
        if (d.apiType == 2) {
            ASSERT_NE(g_D3D11ConstantBuffers.pixelBase, nullptr);
            std::memcpy(c, g_D3D11ConstantBuffers.pixelBase->system + 64, sizeof c);
            EXPECT_FLOAT_EQ(c[0], 0.2f);
            EXPECT_FLOAT_EQ(c[1], 0.4f);
            EXPECT_FLOAT_EQ(c[2], 1.0f);
            EXPECT_FLOAT_EQ(c[3], 0.0f);
        } else {
            // The colour sits one float later here than on Direct3D 11: zero comes first, then
            // red, green and blue.
            std::memcpy(c, &g_D3D9ShaderConstants.kind[kD3D9PixelFloat].values[kD3D9AreaLibrary][22 * 16], sizeof c);
            EXPECT_FLOAT_EQ(c[0], 0.0f);
            EXPECT_FLOAT_EQ(c[1], 0.2f);
            EXPECT_FLOAT_EQ(c[2], 0.4f);
            EXPECT_FLOAT_EQ(c[3], 1.0f);
        }
        Stop();
    }
}

// On Direct3D 11 the anisotropy setter hands nothing to the device; the
// next draw's preparation takes the draw state's value.
TEST_F(GpuDrawTarget, TheAnisotropyReachesTheSamplersWithTheNextDraw) {
    ASSERT_TRUE(suite_.windowStarted);
    ASSERT_TRUE(Start(2));
    // A first draw, so that the value read next is one that draw preparation has left in the
    // cache.
    DrawFilledBox(0, 0, 4, 4, 0x102030);
    const int before = g_D3D11StateCache.maxAnisotropy;
    // Picks a limit that differs from the current one; with an equal value the last check would
    // pass without any hand-over.
    ASSERT_EQ(SetAnisotropyLimit(before == 8 ? 4 : 8), 0);
    EXPECT_EQ(g_D3D11StateCache.maxAnisotropy, before);
    const int graph = CreateRenderTargetGraph(8, 8, 0);
    ASSERT_GE(graph, 0);
    ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
    // Sends out the queued vertices, so the draw has been carried out before the cache is read.
    FlushPendingVertices(0);
    EXPECT_EQ(g_D3D11StateCache.maxAnisotropy, before == 8 ? 4 : 8);
    DeleteGraph(graph);
}

} // namespace
