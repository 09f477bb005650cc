// The window title texts, the step-time bar, the "<RAND" choice of the
// loading screen and the information line's title updates. Expected texts
// are written out by hand from the rules of each display.
#include "core/window.h"
#include "data/game_dat.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/info_display.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "data/text_encoding.h"
#include "graphics/draw/draw_state.h"
#include "software_screen.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

int g_nowMs = 0;
int g_messageSteps = 0;

const EngineHooks kHooks = {
    [] { return g_nowMs; },
    [] { return int64_t(g_nowMs) * 1000; },
    [](int) {},
    [] { return ++g_messageSteps, 0; },
    [] {},
    [] { return 1; },
    [] { return 1; },
    [](Game_Scene*) {},
    [] {},
};

std::string Title() { return WideToUtf8(DuZiz::g_WindowState.windowText); }

class InfoDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedHooks_ = g_EngineHooks;
        g_EngineHooks = kHooks;
        savedData_ = g_BasicGameData;
        savedIni_ = g_GameIni;
        savedLanguage_ = MessageLanguage;
        savedTestPlay_ = TestPlay;
        MessageLanguage = 0;
        TestPlay = 0;
        g_BasicGameData.strings.assign(14, "");
        g_BasicGameData.strings[0] = "Quest";
        g_BasicGameData.strings[8] = " Plus";
        g_BasicGameData.bytes.assign(40, 0);
        g_GameIni.SoftModeFlag = 0;
        g_EngineState = Game_EngineState();
        g_SystemState = Game_SystemState();
        g_BasicGameData.customTitle = -1;
        ResetInfoDisplay();
        g_nowMs = 0;
        g_messageSteps = 0;
    }
    void TearDown() override {
        g_EngineHooks = savedHooks_;
        g_BasicGameData = savedData_;
        g_GameIni = savedIni_;
        MessageLanguage = savedLanguage_;
        TestPlay = savedTestPlay_;
        g_EngineState = Game_EngineState();
        g_SystemState = Game_SystemState();
        ResetInfoDisplay();
    }
    EngineHooks savedHooks_{};
    BasicGameData savedData_;
    GameIniSettings savedIni_;
    int savedLanguage_ = 0, savedTestPlay_ = 0;
};

TEST_F(InfoDisplayTest, StartupTitleShowsTheGaugeOfItsStage) {
    const std::string head = "起動中です、初期化処理を行っています ";
    struct Case {
        int stage;
        int softMode;
        std::string want;
    } cases[] = {
        {0, 0, head + "□ □ □ □   "},
        {2, 0, head + "■ ■ □ □   "},
        {4, 0, head + "■ ■ ■ ■   "},
        {1, 1, head + "■ □ □ □   【ソフトウェアモード】"},
    };
    for (const Case& c : cases) {
        g_GameIni.SoftModeFlag = c.softMode;
        EXPECT_EQ(StartupTitleText(c.stage), c.want) << c.stage;
    }
    // The stage call sets the window title and runs one message step.
    g_GameIni.SoftModeFlag = 0;
    UpdateWindowTitle(2);
    EXPECT_EQ(Title(), cases[1].want);
    EXPECT_EQ(g_messageSteps, 1);
}

TEST_F(InfoDisplayTest, CustomStartupTitleUsesStringElevenAndItsGaugeTag) {
    g_BasicGameData.customTitle = 1;
    g_BasicGameData.strings[11] = "<TITLE> loading <GUAGE>";
    EXPECT_EQ(StartupTitleText(3), "Quest loading ■ ■ ■ □ ");
    g_BasicGameData.strings[11] = "";
    EXPECT_EQ(StartupTitleText(1), "起動中です、初期化処理を行っています ■ □ □ □   ");
}

TEST_F(InfoDisplayTest, FinalAndRestoredTitles) {
    const std::string plain = "Quest Plus　 　 F4:画面変更 / F8:情報変更";
    struct Case {
        int custom;
        std::string string12;
        int softMode;
        std::string gameTitle;
        std::string wantFinal;
        std::string wantRestored;
    } cases[] = {
        {-1, "", 0, "", plain, plain},
        // Setting 0 with a string 12: start-up shows the default, the
        // information line restores string 12.
        {0, "<TITLE>!<SOFT>", 0, "", plain, "Quest!"},
        {1, "<TITLE>!<SOFT>", 0, "", "Quest!", "Quest!"},
        // The software-mode notice only in the restored title.
        {-1, "", 1, "", plain, "Quest Plus　 【ソフトウェアモード】　 F4:画面変更 / F8:情報変更"},
        // A title the game set wins in the restored title.
        {-1, "", 0, "My Game", plain, "My Game"},
    };
    for (const Case& c : cases) {
        g_BasicGameData.customTitle = c.custom;
        g_BasicGameData.strings[12] = c.string12;
        g_GameIni.SoftModeFlag = c.softMode;
        g_SystemState.windowTitle = c.gameTitle;
        EXPECT_EQ(FinalTitleText(), c.wantFinal) << c.custom << " " << c.string12;
        EXPECT_EQ(RestoredTitleText(), c.wantRestored) << c.custom << " " << c.string12;
    }
}

TEST_F(InfoDisplayTest, StepTimeBar) {
    const std::string bar10 = "||||||||||";
    struct Case {
        int64_t us;
        std::string want;
    } cases[] = {
        {0, "0.0ms"},
        {999, "0.9ms"},
        {3050, "3.0ms|||"},
        {12000, "12.0ms" + bar10},
        // Marks at 12, 15, 18, 21 and 24.
        {30400, "30.4ms" + bar10 + "■■■■■"},
        // Stars at 30, 35, ... until 21 marks stand.
        {100000, "100.0ms" + bar10 + "■■■■■" + "★★★★★★"},
    };
    for (const Case& c : cases) EXPECT_EQ(StepTimeText(c.us), c.want) << c.us;
}

TEST_F(InfoDisplayTest, RandomTagsChooseOneImage) {
    struct Case {
        std::string path;
        int random;
        std::string want;
    } cases[] = {
        {"Data/bg<RAND3>.png", 7, "Data/bg2.png"},
        {"Data/bg<RAND3>.png", 9, "Data/bg1.png"},
        {"a<RAND4>/b<RAND4>.png", 10, "a3/b3.png"},
        {"Data/bg<RAND0>.png", 5, "Data/bg1.png"},   // no choice: always the first
        {"Data/bg<RAND>.png", 5, "Data/bg1.png"},
        {"Data/bg<RAND2", 3, "Data/bg2"},            // the tag runs to the end
        {"Data/plain.png", 3, "Data/plain.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandRandomTags(c.path, c.random), c.want) << c.path;
}

// The loading screen's fade covers the whole screen of an enlarged game
// (320 x 240 shown at twice its size), as the images it fades do: the box
// is the game's resolution times the scale.
TEST_F(InfoDisplayTest, LoadingScreenFadesTheWholeScaledScreen) {
    test_support::SoftwareScreen screen;
    ASSERT_TRUE(screen.Start(640, 480, false));
    const int savedScale = ScreenScale, savedWidth = ScreenWidth, savedHeight = ScreenHeight;
    ScreenScale = 2, ScreenWidth = 640, ScreenHeight = 480;
    g_BasicGameData.shorts.assign(21, 0);
    g_BasicGameData.shorts[16] = 320;
    g_BasicGameData.shorts[17] = 240;
    g_BasicGameData.bytes[33] = 3;   // fade in and out
    DuZiz::SetBackgroundColor(255, 255, 255, 0);
    for (int p : {-100, 199}) {
        SCOPED_TRACE(p);
        ShowLoadingScreen(p);
        for (int y : {10, 470})
            for (int x : {10, 630}) EXPECT_LT(test_support::SoftwareScreen::Pixel(x, y), 0x101010u) << x << "," << y;
    }
    DuZiz::SetBackgroundColor(0, 0, 0, 0);
    ScreenScale = savedScale, ScreenWidth = savedWidth, ScreenHeight = savedHeight;
    screen.Stop();
}

// The calls the loading screen makes to show its frames and to wait.
std::vector<std::string> g_screenCalls;

// A loading image that cannot be found is named on the screen for the
// 1.5 seconds the loading screen waits. At a title step the draw target is
// the back screen: the notice must be presented before the wait, or the
// player only sees the game stand still.
TEST_F(InfoDisplayTest, AMissingLoadingImageIsShownWhileTheLoadingScreenWaits) {
    test_support::SoftwareScreen screen;
    ASSERT_TRUE(screen.Start(320, 240, true));
    const int savedMode = DataMode;
    DataMode = -1;
    g_BasicGameData.strings[9] = "kivo-no-such-loading-image.png";
    g_screenCalls.clear();
    g_EngineHooks.present = [] { g_screenCalls.push_back("present"); };
    g_EngineHooks.waitMs = [](int ms) { g_screenCalls.push_back("wait " + std::to_string(ms)); };
    ShowLoadingScreen(-1000);
    EXPECT_EQ(g_screenCalls, (std::vector<std::string>{"present", "wait 1500"}));
    ShowLoadingScreen(-999);
    DataMode = savedMode;
    screen.Stop();
}

TEST_F(InfoDisplayTest, FrameRateTitleIsRewrittenOnlyWhenAValueChanges) {
    g_BasicGameData.bytes[23] = 1;
    g_EngineState.infoLineMode = 1;
    g_SystemState.frameSkipMode = 0;
    DuZiz::SetWindowTitleText("old");
    UpdateInfoDisplay();   // the first frame: drawing FPS 0 differs from 60
    const std::string first = Title();
    EXPECT_EQ(first.rfind("[描画FPS0/内部FPS", 0), 0u) << first;
    EXPECT_NE(first.find("[高スペック用/なめらか(F5で変更)]　 F8:情報変更"), std::string::npos) << first;

    DuZiz::SetWindowTitleText("kept");
    g_nowMs = 10;
    UpdateInfoDisplay();
    EXPECT_EQ(Title(), "kept");

    g_SystemState.frameSkipMode = 2;
    g_nowMs = 20;
    UpdateInfoDisplay();
    EXPECT_NE(Title().find("[低スペック用/ガクガク(F5で変更)]"), std::string::npos) << Title();
    EXPECT_EQ(g_EngineState.infoLineMode, 1);

    // Back to mode 0: the plain title once, then nothing.
    g_EngineState.infoLineMode = 0;
    UpdateInfoDisplay();
    EXPECT_EQ(Title(), "Quest Plus　 　 F4:画面変更 / F8:情報変更");
    DuZiz::SetWindowTitleText("kept");
    UpdateInfoDisplay();
    EXPECT_EQ(Title(), "kept");
}

TEST_F(InfoDisplayTest, TestPlayTitleShowsTheLongestStep) {
    TestPlay = 1;
    g_EngineState.infoLineMode = -11;
    g_EngineState.frameTimers[0] = -5;   // the newest counts as 0 while negative
    g_EngineState.frameTimers[2] = 30400;
    g_EngineState.frameTimers[5] = 4250;
    g_EngineState.commandsThisFrame = 12345;
    UpdateInfoDisplay();   // frame 1 of the second: no title
    EXPECT_EQ(g_EngineState.infoLineMode, 1);
    for (int i = 0; i < 4; ++i) UpdateInfoDisplay();
    g_nowMs = 1000;
    DuZiz::SetWindowTitleText("old");
    UpdateInfoDisplay();   // six frames in the second: drawing FPS 6, count restarts at 0
    const std::string t = Title();
    EXPECT_EQ(t.rfind("FPS[描画6=4.2ms<NoSkip>/内部", 0), 0u) << t;
    EXPECT_NE(t.find("[(12.3k)Ev処理]=30.4ms||||||||||■■■■■"), std::string::npos) << t;
    EXPECT_EQ(g_SystemState.infoLineCount, 6);
}

// The overlay's chain of running events, in both message languages: a map
// event that called a common event that called four more, five entries
// with their arrows, four to a line.
TEST_F(InfoDisplayTest, RunningEventChainSpeaksTheMessageLanguage) {
    Game_EventInterpreter main;
    main.eventId = 3;
    main.commandIndex = 8;   // has called: shown one less
    Game_EventInterpreter* at = &main;
    for (int common : {12, 40, 41, 42, 43}) {
        at->children.emplace_back();
        at = &at->children.back();
        at->pageOrCommonEvent = common;
        at->commandIndex = common == 43 ? 5 : 2;
    }
    struct Case {
        int language;
        std::vector<std::string> want;
    } cases[] = {
        {0,
         {"<Ev3 7行> -> < ｺﾓﾝ12 1行> -> < ｺﾓﾝ40 1行> -> < ｺﾓﾝ41 1行> -> ", "< ｺﾓﾝ42 1行> -> < ｺﾓﾝ43 5行>"}},
        {1,
         {"<Ev3 Line7> -> < Common12 Line1> -> < Common40 Line1> -> < Common41 Line1> -> ",
          "< Common42 Line1> -> < Common43 Line5>"}},
    };
    for (const Case& c : cases) {
        MessageLanguage = c.language;
        EXPECT_EQ(RunningEventLines(main), c.want) << c.language;
    }
    // A lone main interpreter of neither kind: one entry, no arrow.
    MessageLanguage = 1;
    EXPECT_EQ(RunningEventLines(Game_EventInterpreter()), std::vector<std::string>{"< Line0>"});
}

} // namespace
