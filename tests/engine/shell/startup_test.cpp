// The start-up's own steps and what they leave behind: images loaded after
// the library switches keep their pure black pixels and ignore "_a"
// companion files; the screen's stretch filter follows byte 18; the
// display and the full-screen mode follow Game.ini.
#include "core/window.h"
#include "data/game_dat.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/shell.h"
#include "graphics/draw/soft_image.h"
#include "graphics/graph/graph_blank.h"
#include "engine/shell/startup_steps.h"
#include "engine/state/game_system_state.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/graph/display_modes.h"
#include "writers/image_writer.h"
#include "software_screen.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kivo_tools::Bytes;

// The engine's globals the steps write, put back after each test.
class StartupStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedData_ = g_BasicGameData;
        savedIni_ = g_GameIni;
        savedGraphics_ = DuZiz::g_GraphicsSystemState;
        savedOptions_ = DuZiz::g_GraphCreateOptions;
        savedHooks_ = g_EngineHooks;
        savedLanguage_ = SystemLanguageName;
        savedMidi_ = MidiAvailable;
        savedWindowed_ = DuZiz::IsWindowedMode();
        savedScreen_ = {TileSize, ScreenScale, ScreenWidth, ScreenHeight, FrameInterval};
        g_BasicGameData.SetDefaults();
        g_EngineHooks.messageStep = [] { return 0; };
    }
    void TearDown() override {
        DuZiz::SetMessageHook(nullptr);
        MainWindowHandle = nullptr;
        DuZiz::ChangeWindowMode(savedWindowed_);
        g_BasicGameData = savedData_;
        g_GameIni = savedIni_;
        DuZiz::g_GraphicsSystemState = savedGraphics_;
        DuZiz::g_GraphCreateOptions = savedOptions_;
        g_EngineHooks = savedHooks_;
        SystemLanguageName = savedLanguage_;
        MidiAvailable = savedMidi_;
        TileSize = savedScreen_[0], ScreenScale = savedScreen_[1];
        ScreenWidth = savedScreen_[2], ScreenHeight = savedScreen_[3], FrameInterval = savedScreen_[4];
        g_SystemState = Game_SystemState();
    }

private:
    BasicGameData savedData_;
    GameIniSettings savedIni_;
    DuZiz::GraphicsSystemState savedGraphics_;
    DuZiz::GraphCreateOptions savedOptions_;
    EngineHooks savedHooks_;
    std::string savedLanguage_;
    int savedMidi_ = 0;
    int savedWindowed_ = 0;
    std::vector<int> savedScreen_;
};

// One row of 8-bit RGB pixels, no alpha channel.
Bytes RgbRow(const std::vector<uint32_t>& pixels) {
    Bytes row;
    for (uint32_t p : pixels) {
        row.push_back(uint8_t(p >> 16));
        row.push_back(uint8_t(p >> 8));
        row.push_back(uint8_t(p));
    }
    return row;
}

Bytes RgbPng(const std::vector<uint32_t>& pixels) {
    kivo_tools::PngRawOptions o;
    o.width = int(pixels.size());
    o.colorType = 2;
    return kivo_tools::WritePngRaw(o, {RgbRow(pixels)});
}

TEST_F(StartupStepTest, ImagesLoadedAfterTheStartUpKeepTheirBlackPixels) {
    // A program start: no creation option set yet.
    DuZiz::g_GraphCreateOptions = DuZiz::GraphCreateOptions{};
    test_support::SoftwareScreen screen;
    ASSERT_TRUE(screen.Start(64, 32, false));
    ApplyLibrarySwitches();
    ConnectEngineToWindow();

    // Black and white pixels, and a grey beside them; the companion "_a"
    // file would make the whole picture transparent if it were read.
    test_support::ScratchFolder folder(L"kivo-startup-black");
    const std::vector<uint32_t> pixels = {0x000000, 0xFFFFFF, 0x000000, 0x102030};
    const Bytes picture = RgbPng(pixels);
    ASSERT_TRUE(test_support::WriteWholeFile(folder / L"pic.png", std::string(picture.begin(), picture.end())));
    const Bytes hidden = RgbPng({0, 0, 0, 0});
    ASSERT_TRUE(test_support::WriteWholeFile(folder / L"pic_a.png", std::string(hidden.begin(), hidden.end())));

    const int graph = DuZiz::LoadImageAsGraph(test_support::Narrow(folder / L"pic.png").c_str());
    ASSERT_NE(graph, -1);
    DuZiz::DrawBoxFront(0, 0, 64, 32, DuZiz::PackScreenColor(255, 0, 0), 1);
    DuZiz::DrawGraphAt(10, 10, graph, 1);   // pictures are drawn with their transparency
    for (size_t i = 0; i < pixels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(test_support::SoftwareScreen::Pixel(10 + int(i), 10), pixels[i]);
    }
    EXPECT_EQ(test_support::SoftwareScreen::Pixel(9, 10), 0xFF0000u);   // the screen beside it
    DuZiz::DeleteGraph(graph);
    screen.Stop();
}

TEST_F(StartupStepTest, StretchFilterFollowsByte18) {
    struct Case {
        uint8_t byte18;
        int filter;
    };
    for (const Case& c : {Case{1, 0}, Case{0, 1}, Case{2, 1}}) {
        SCOPED_TRACE(int(c.byte18));
        g_BasicGameData.bytes[18] = c.byte18;
        DuZiz::g_GraphicsSystemState.screen.stretchFilter = -5;
        ApplyScreenSettings(32);
        EXPECT_EQ(DuZiz::g_GraphicsSystemState.screen.stretchFilter, c.filter);
    }
}

TEST_F(StartupStepTest, DisplayAndFullScreenModeFollowGameIni) {
    // Display_Number counts from 1.
    g_GameIni.Display_Number = 1;
    DuZiz::g_GraphicsSystemState.screen.displayChosen = 0;
    DuZiz::g_GraphicsSystemState.screen.chosenDisplay = -7;
    SelectStartupDisplay();
    EXPECT_EQ(DuZiz::g_GraphicsSystemState.screen.displayChosen, 1);
    EXPECT_EQ(DuZiz::g_GraphicsSystemState.screen.chosenDisplay, 0);

    // 0: the display under the mouse cursor, and that monitor's rectangle.
    g_GameIni.Display_Number = 0;
    DuZiz::g_GraphicsSystemState.screen.displayChosen = 0;
    std::fill(std::begin(MonitorRect), std::end(MonitorRect), 0);
    SelectStartupDisplay();
    EXPECT_EQ(DuZiz::g_GraphicsSystemState.screen.displayChosen, 1);
    EXPECT_GT(MonitorRect[2] - MonitorRect[0], 0);
    EXPECT_GT(MonitorRect[3] - MonitorRect[1], 0);

    // Window mode -1 asks for the exact full-screen mode; 1 does not.
    for (int flag : {1, -1}) {
        SCOPED_TRACE(flag);
        DuZiz::g_GraphicsSystemState.screen.requestedFullScreenMode = 0;
        g_GameIni.WindowModeFlag = flag;
        ApplyWindowModeSetting();
        EXPECT_EQ(DuZiz::g_GraphicsSystemState.screen.requestedFullScreenMode, flag == -1 ? 2 : 0);
        EXPECT_EQ(DuZiz::IsWindowedMode() != 0, flag == 1);
    }
}

TEST_F(StartupStepTest, ShutDownReleasesEveryGraphAndSoftImageWhileTheLibraryRuns) {
    test_support::SoftwareScreen screen;
    ASSERT_TRUE(screen.Start(64, 32, true));
    ASSERT_EQ(DuZiz::InitializeSoftImage(), 0);
    const int graph = DuZiz::CreateEmptyGraph(8, 8);
    const int soft = DuZiz::CreateSoftImageBlank(8, 8);
    ASSERT_NE(graph, -1);
    ASSERT_NE(soft, -1);
    MidiAvailable = 0;
    ReleaseEngineHoldings();
    EXPECT_EQ(DuZiz::IsGraphHandleValid(graph), 0);
    EXPECT_EQ(DuZiz::GetSoftImageRecord(soft), nullptr);
    DuZiz::TerminateSoftImage();
    screen.Stop();
}

} // namespace
