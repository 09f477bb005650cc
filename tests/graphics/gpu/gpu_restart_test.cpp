// Graphics restarted on the other interface in the same process: after a
// Direct3D 11 session, Direct3D 9 fills a box to its very edges with the
// box's own colour (a count of samples left behind by Direct3D 11 must not
// turn on multisampling there, which halves the top row and the left
// column), and the other way round. A Direct3D 9 device let go (as on
// leaving exclusive full screen) comes back on the next re-creation, with
// the 3D camera and projection the program had set.
#include "core/library.h"
#include "core/win_api.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "core/handle_manager.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/shadow_map.h"
#include "graphics/three_d/transform3d.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <cstring>

using namespace DuZiz;

namespace {

constexpr int kWidth = 96, kHeight = 64;
constexpr uint32_t kColour = 0x204060;

uint32_t ReadPixel(int x, int y) {
    const IntRect rect = {x, y, x + 1, y + 1};
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (LockDrawTargetToBaseImage(&rect, &image, -1, -1, -1, 0, 0) < 0) return 0xDEADBEEF;
    uint32_t v = 0;
    std::memcpy(&v, image.pixels, 4);
    const ColorFormat& f = image.format;
    UnlockDrawTarget();
    return (v >> f.redShift & 255) << 16 | (v >> f.greenShift & 255) << 8 | (v >> f.blueShift & 255);
}

// The image tables, the screen and the main window, made once for the
// suite: the window's making and end cost seconds under emulation.
class GpuRestart : public ::testing::Test {
protected:
    static void SetUpTestSuite() { suite_.Open("Graphics restart test", kWidth, kHeight); }
    static void TearDownTestSuite() { suite_.Close(); }
    void SetUp() override {
        ASSERT_TRUE(suite_.tablesStarted);
        ASSERT_TRUE(suite_.windowStarted);
    }
    static test_support::DeviceSuiteWindow suite_;
};
test_support::DeviceSuiteWindow GpuRestart::suite_;

TEST_F(GpuRestart, EachInterfaceFillsToTheEdgesAfterTheOther) {
    g_GraphicsSystemState.screen.multisampleCount = g_GraphicsSystemState.screen.multisampleQuality = 0;
    for (const int apiType : {2, 1, 2}) {
        SCOPED_TRACE(apiType == 2 ? "Direct3D 11" : "Direct3D 9");
        ASSERT_TRUE(test_support::StartDeviceGraphics(apiType));
        EXPECT_EQ(GraphicsApiType, apiType);
        EXPECT_LE(g_GraphicsSystemState.screen.multisampleCount, 0);
        ClearDrawTarget();
        DrawFilledBox(0, 0, kWidth, kHeight, kColour);
        const int points[][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}, {kWidth - 1, kHeight - 1}};
        for (const auto& p : points) EXPECT_EQ(ReadPixel(p[0], p[1]), kColour) << p[0] << ", " << p[1];
        test_support::StopDeviceGraphics();
    }
}

// Leaving exclusive full screen on Direct3D 9 releases the device; coming
// back re-creates it on the same interface, not on the path without one.
TEST_F(GpuRestart, Direct3D9DeviceReleasedIsCreatedAgain) {
    ASSERT_TRUE(test_support::StartDeviceGraphics(1));
    ASSERT_EQ(GetActiveGraphicsInterface(), 1);
    EXPECT_EQ(ReleaseGraphicsDevice(), 0);
    EXPECT_EQ(IsGraphicsDeviceCreated(), 0);
    EXPECT_EQ(GetActiveGraphicsInterface(), 0);
    EXPECT_EQ(RecreateGraphicsDevice(), 0);
    EXPECT_EQ(IsGraphicsDeviceCreated(), 1);
    EXPECT_EQ(GetActiveGraphicsInterface(), 1);
    ClearDrawTarget();
    DrawFilledBox(0, 0, kWidth, kHeight, kColour);
    EXPECT_EQ(ReadPixel(kWidth / 2, kHeight / 2), kColour);
    test_support::StopDeviceGraphics();
}

// A lost Direct3D 9 device is re-created with the world matrix, the camera
// and the projection the program had set, its kind and distances included,
// as a Direct3D 11 restore keeps them: a later change of one projection
// value builds on the others as before the loss.
TEST_F(GpuRestart, Direct3D9DeviceLossKeepsTheCameraAndProjection) {
    ASSERT_TRUE(test_support::StartDeviceGraphics(1));
    const Matrix4D world = {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {5, 6, 7, 1}}};
    SetWorldMatrix(&world);
    ASSERT_EQ(SetCameraPositionTargetUp({1, 2, -50}, {1, 2, 0}, {0, 1, 0}), 0);
    SetProjectionNearFar(3.0, 300.0);
    SetPerspectiveFov(0.5);
    const Transform3DState before = g_Transform3D;
    ASSERT_EQ(RecreateGraphicsDevice(), 0);
    ASSERT_EQ(GetActiveGraphicsInterface(), 1);
    const Transform3DState& t = g_Transform3D;
    EXPECT_EQ(std::memcmp(&t.world, &before.world, sizeof t.world), 0);
    EXPECT_EQ(std::memcmp(&t.view, &before.view, sizeof t.view), 0);
    EXPECT_EQ(std::memcmp(&t.projection, &before.projection, sizeof t.projection), 0);
    EXPECT_EQ(std::memcmp(&t.adjust, &before.adjust, sizeof t.adjust), 0);
    EXPECT_EQ(std::memcmp(&t.camera, &before.camera, sizeof t.camera), 0);
    EXPECT_EQ(t.projectionKind, 0);
    EXPECT_EQ(t.nearZ, 3.0);
    EXPECT_EQ(t.farZ, 300.0);
    EXPECT_EQ(t.fieldOfView, 0.5);
    SetPerspectiveFov(0.25);
    EXPECT_NEAR(t.projection.m[2][2], 300.0 / 297.0, 1e-12);
    test_support::StopDeviceGraphics();
}

// A device lost while a shadow map is the draw target (the player leaving
// full screen in the middle of a shadow pass): the pass goes on into the
// map once the device is back, and its end puts the screen back as the
// draw target, which takes the scene as before, on either interface.
TEST_F(GpuRestart, AShadowMapPassOutlivesADeviceLoss) {
    for (const int apiType : {1, 2}) {
        SCOPED_TRACE(apiType == 2 ? "Direct3D 11" : "Direct3D 9");
        ASSERT_TRUE(test_support::StartDeviceGraphics(apiType));
        const int screen = g_DrawState.drawTarget;
        const int map = CreateHandle(kHandleTypeShadowMap, 0, -1);
        ASSERT_GE(map, 0);
        ASSERT_EQ(SetupShadowMapRecord(map, 64, 64, 16, 0), 0);
        ASSERT_EQ(BeginShadowMapDraw(map), 0);
        ASSERT_EQ(RecreateGraphicsDevice(), 0);
        ASSERT_EQ(GetActiveGraphicsInterface(), apiType);
        EXPECT_EQ(g_DrawState.drawTarget, map);
        EXPECT_EQ(g_Transform3D.shadow.passActive, 1);
        EXPECT_EQ(ClearDrawTarget(), 0);
        EXPECT_EQ(DrawFilledBox(0, 0, 64, 64, 0xFFFFFF), 0);
        ASSERT_EQ(EndShadowMapDraw(), 0);
        EXPECT_EQ(g_DrawState.drawTarget, screen);
        ClearDrawTarget();
        DrawFilledBox(0, 0, kWidth, kHeight, kColour);
        EXPECT_EQ(ReadPixel(kWidth / 2, kHeight / 2), kColour);
        EXPECT_EQ(ReadPixel(kWidth - 1, kHeight - 1), kColour);
        // The map took the pass: it is in use again for a second one.
        ASSERT_EQ(BeginShadowMapDraw(map), 0);
        ASSERT_EQ(EndShadowMapDraw(), 0);
        ASSERT_EQ(DeleteHandle(map, 0, 0), 0);
        test_support::StopDeviceGraphics();
    }
}

} // namespace
