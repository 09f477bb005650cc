// The program's media seams as its assembly fills them: Live2D sees the
// interface the graphics device runs on (and so starts on Direct3D 11 and
// Direct3D 9 once its core library is there), and the main window's display
// query answers for the display the graphics front end selected.
#include "engine/shell/program_assembly.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/base_image.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graph/display_modes.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "model/live2d_module.h"
#include "model/live2d_test_support.h"
#include "test_window.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

// Assembles the media seams for one test and puts the earlier entries back.
class AssembledMediaSeams : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWindowsApi();
        AssembleMediaSeams();
    }
    void TearDown() override {
        g_Live2DGraphics = savedLive2D_;
        g_WindowDisplay = savedDisplay_;
        GraphicsApiType = savedApi_;
    }
    Live2DGraphicsLink savedLive2D_ = g_Live2DGraphics;
    WindowDisplayLink savedDisplay_ = g_WindowDisplay;
    int savedApi_ = GraphicsApiType;
};

TEST_F(AssembledMediaSeams, Live2DSeesTheRunningInterface) {
    for (int api : {0, 1, 2}) {
        SCOPED_TRACE(api);
        GraphicsApiType = api;
        ASSERT_NE(g_Live2DGraphics.GetGraphicsApiType, nullptr);
        EXPECT_EQ(g_Live2DGraphics.GetGraphicsApiType(), api);
    }
}

// The core library's stand-in beside the program: the module binds it,
// opens the shader archive of the running interface and is started.
TEST_F(AssembledMediaSeams, Live2DStartsOnDirect3D11AndDirect3D9) {
    LibraryModulesOverride restore;
    ScratchLog log;
    InitializeBaseImageModule();
    ChangeScreenMode(160, 120, 32, 0);
    const bool window = test_support::OpenTestWindow("Live2D start test");
    ASSERT_TRUE(window);
    live2d_test::CoreLibraryBeside beside(L"complete");
    ASSERT_TRUE(beside.copied());
    struct Row {
        const char* name;
        int d3d11Allowed, apiType;
    } rows[] = {{"Direct3D 11", 1, 2}, {"Direct3D 9", 0, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_LibrarySystem.started = 0;
        RequestHardwareRendering(1);
        SetDirect3D11Allowed(row.d3d11Allowed);
        g_GraphicsSystemState.screen.multisampleCount = g_GraphicsSystemState.screen.multisampleQuality = 0;
        const bool started = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        EXPECT_TRUE(started);
        EXPECT_EQ(GraphicsApiType, row.apiType);
        EXPECT_EQ(Live2DModel_StartUp(), 0);
        EXPECT_EQ(g_Live2DModule.ModuleStarted, 1);
        EXPECT_NE(g_Live2DModule.ShaderArchiveImage, nullptr);
        EXPECT_EQ(Live2DModel_ShutDown(), 0);
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        SetDirect3D11Allowed(1);
    }
    test_support::CloseTestWindow(window);
    TerminateBaseImageModule();
}

// Two displays side by side; the front end selects the second.
TEST_F(AssembledMediaSeams, TheWindowsDisplayIsTheOneTheFrontEndSelected) {
    ScreenSettings& s = g_GraphicsSystemState.screen;
    const ScreenSettings saved = s;
    std::vector<DisplayInfo> displays(2);
    std::memset(displays.data(), 0, sizeof(DisplayInfo) * 2);
    const int rects[2][4] = {{0, 0, 1024, 768}, {1024, -100, 1824, 500}};
    for (int i = 0; i < 2; ++i) {
        std::memcpy(displays[size_t(i)].desktopRect, rects[i], sizeof rects[i]);
        displays[size_t(i)].width = rects[i][2] - rects[i][0];
        displays[size_t(i)].height = rects[i][3] - rects[i][1];
        displays[size_t(i)].colorBits = 32;
        displays[size_t(i)].refreshRate = 60;
    }
    displays[0].primary = 1;
    displays[1].dpiX = displays[1].dpiY = 144;
    s.displayRecords = displays.data();
    s.displayCount = 2;
    s.primaryDisplay = 0;
    s.displayChosen = 0;
    ASSERT_EQ(SelectDisplay(1), 0);

    DesktopDisplayInfo d;
    ASSERT_EQ(QueryDisplayInfo(&d), 0);
    EXPECT_EQ(d.desktop[0], 1024);
    EXPECT_EQ(d.desktop[1], -100);
    EXPECT_EQ(d.desktop[2], 1824);
    EXPECT_EQ(d.desktop[3], 500);
    EXPECT_EQ(d.width, 800);
    EXPECT_EQ(d.height, 600);
    int dpiX = 0, dpiY = 0;
    QueryDisplayDpi(&dpiX, &dpiY);
    EXPECT_EQ(dpiX, 144);
    EXPECT_EQ(dpiY, 144);

    s.displayRecords = nullptr;   // the records are the test's, not the process heap's
    s = saved;
}

} // namespace
