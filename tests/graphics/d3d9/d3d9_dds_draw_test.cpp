// Block-compressed and mipmapped DDS files loaded into graphs and drawn on
// the Direct3D 9 device under Wine: the screen matches the software
// path's decode of the same files (the compressed blocks go into the
// compressed texture as they are, the mip levels of a file in another byte
// order than the texture's are converted on the way up).
#include "core/library.h"
#include "core/win_api.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "test_window.h"
#include <gtest/gtest.h>

using namespace DuZiz;

namespace {

TEST(D3D9DdsDraw, CompressedAndMipmappedFilesMatchTheSoftwareDecode) {
    EnsureWindowsApi();
    const bool tables = InitializeBaseImageModule() == 0;
    ChangeScreenMode(160, 120, 32, 0);
    const bool window = test_support::OpenTestWindow("Direct3D 9 DDS draw test");
    ASSERT_TRUE(window);
    std::vector<uint32_t> scene[2];
    for (int device = 0; device < 2; ++device) {
        SCOPED_TRACE(device ? "Direct3D 9" : "software");
        g_LibrarySystem.started = 0;
        RegisterDirect3D9BackEnd();   // other suites may have taken the back ends away
        RegisterDirect3D11BackEnd();
        RequestHardwareRendering(device);
        SetDirect3D11Allowed(device ? 0 : 1);
        const bool started = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        ASSERT_TRUE(started);
        EXPECT_EQ(GraphicsApiType, device ? 1 : 0);
        scene[device] = dds_draw_cases::DrawScene();
        g_LibrarySystem.started = 0;
        TerminateGraphics();
    }
    RequestHardwareRendering(1);
    SetDirect3D11Allowed(1);
    test_support::CloseTestWindow(window);
    if (tables) TerminateBaseImageModule();
    const size_t size = size_t(dds_draw_cases::kSceneWidth * dds_draw_cases::kSceneHeight);
    ASSERT_EQ(scene[0].size(), size);
    ASSERT_EQ(scene[1].size(), size);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        std::vector<uint32_t> soft, hard;
        for (int y = 0; y < dds_draw_cases::kSceneHeight; ++y)
            for (int x = c * 20; x < c * 20 + 20; ++x) {
                soft.push_back(scene[0][y * dds_draw_cases::kSceneWidth + x]);
                hard.push_back(scene[1][y * dds_draw_cases::kSceneWidth + x]);
            }
        EXPECT_EQ(dds_draw_cases::CountDifferences(soft, hard), 0);
        int shown = 0;   // the image shows at all
        for (uint32_t v : soft) shown += v != 0x204060u;
        EXPECT_GT(shown, 32);
    }
}

} // namespace
