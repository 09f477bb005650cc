/*
 * Checks how an error report reaches its outputs and how the running event is named in text. The
 * fixture swaps the global engine hooks for fakes, moves into a scratch folder and resets the
 * globals that reporting reads. A test then calls ReportError and compares the log file,
 * lastErrorText and DebugLogText, which differ in line ends and content. The hook lambdas capture
 * nothing, so tests steer them through the file-level variables, which SetUp must reset each time.
 */
#include "engine/interpreter/game_event_interpreter.h"
#include "core/window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/state/game_engine_state.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>

using namespace test_support;

namespace {

int g_waits = 0;
int g_stepsUntilClosed = -1;   // message steps before the window "closes"; -1 never
// While set, each wait forces confirm again, so the key looks held down for as long as the box
// waits.
bool g_holdConfirm = false;

// The message step counts down and then keeps returning -1: a start value of 5 gives five zeros
// first, while -1 gives zeros without end.
const EngineHooks kHooks = {
    [] { return 0; },
    [] { return int64_t(0); },
    [](int) {
        ++g_waits;
        if (g_holdConfirm) g_InputState.ForcedConfirm = 1;
    },
    [] { return g_stepsUntilClosed == 0 ? -1 : (g_stepsUntilClosed > 0 ? --g_stepsUntilClosed, 0 : 0); },
    [] {},
    [] { return 1; },
    [] { return 1; },
    [](Game_Scene*) {},
    [] {},
};

// Runs each report in a scratch folder (the error log is written to the
// current folder) with fake message steps and input.
class ErrorReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old folder has to be read before the switch below, or TearDown could not return to
        // it.
        GetCurrentDirectoryW(MAX_PATH, oldDir_);
        // A library run of an earlier test may have left its window asked to close.
        DuZiz::g_WindowState.closeRequested = 0;
        SetCurrentDirectoryW(scratch_.path().c_str());
        saved_ = g_EngineHooks;
        g_EngineHooks = kHooks;
        g_waits = 0;
        g_stepsUntilClosed = -1;
        g_holdConfirm = false;
        g_EngineState = Game_EngineState();
        g_EngineState.SceneState = 1;   // a game is running
        g_InputState.Reset();
        DebugLogText.clear();
        savedLanguage_ = MessageLanguage;
        MessageLanguage = 0;
        savedFolder_ = ProgramFolderPath;
        ProgramFolderPath = "C:/Games/kivo/";
        RunningInterpreter = nullptr;
        RunningEventId = RunningCommonEventId = -1;
        RunningLine = 0;
    }
    // Leaving the scratch folder comes before scratch_ is destroyed, since Windows does not remove
    // a directory that is still a process's current one.
    void TearDown() override {
        SetCurrentDirectoryW(oldDir_);
        g_EngineHooks = saved_;
        g_EngineState = Game_EngineState();
        g_InputState.Reset();
        MessageLanguage = savedLanguage_;
        ProgramFolderPath = savedFolder_;
    }
    std::string ErrorLog() { return ReadWholeFile(scratch_ / L"Game_ErrorLog.txt"); }
    ScratchFolder scratch_;
    wchar_t oldDir_[MAX_PATH] = {};
    EngineHooks saved_{};
    int savedLanguage_ = 1;
    std::string savedFolder_;
};

TEST_F(ErrorReportTest, LogsShowsAndWaitsForConfirmation) {
    RunningEventId = 3;
    RunningLine = 7;
    g_InputState.ForcedConfirm = 1;
    ReportError(true, "msg", "c:/GAMES/Kivo/Data/Map.mps", "detail");
    // CR CR LF is what a text-mode write makes of CR LF. The folder prefix is gone although its
    // case differs from ProgramFolderPath.
    EXPECT_EQ(ErrorLog(), "msg\r\r\nData/Map.mps\r\r\ndetail\r\r\n--------------------\r\r\n");
    EXPECT_EQ(g_EngineState.lastErrorText, "msg\nData/Map.mps\ndetail");
    EXPECT_EQ(DebugLogText, L"msg\r\nData/Map.mps\r\ndetail -->[MapEv 3/7\x884c]\r\n");
    EXPECT_EQ(g_EngineState.SceneState, 1);
    // Confirm was already forced before the call, so the box closes without a single wait.
    EXPECT_EQ(g_waits, 0);
}

TEST_F(ErrorReportTest, SilentWhileTheStateIsReplaced) {
    // Two separate conditions silence a report: halted set while a game runs, then SceneState 0
    // with halted clear.
    g_EngineState.halted = 1;
    ReportError(true, "msg", "", "");
    g_EngineState.halted = 0;
    g_EngineState.SceneState = 0;
    ReportError(true, "msg", "", "");
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_EQ(g_EngineState.lastErrorText, "");
}

TEST_F(ErrorReportTest, ProgramFolderIsStrippedWhereverItStands) {
    g_InputState.ForcedConfirm = 1;
    ReportError(true, "see C:/games/KIVO/Save/a.sav now", "no folder here", "");
    // The words before the folder ("see ") go along with it. The empty third part still leaves its
    // separating newline.
    EXPECT_EQ(g_EngineState.lastErrorText, "Save/a.sav now\nno folder here\n");
}

TEST_F(ErrorReportTest, ConfirmHeldFromBeforeClosesAfterElevenPasses) {
    g_InputState.ConfirmHeld = true;   // held when the box appears
    g_InputState.ForcedConfirm = 1;
    g_holdConfirm = true;
    ReportError(true, "msg", "", "");
    // Ten waits lie between eleven passes; the eleventh closes the box before waiting again.
    EXPECT_EQ(g_waits, 10);
    EXPECT_EQ(g_EngineState.SceneState, 1);
}

TEST_F(ErrorReportTest, ClosingTheWindowWhileWaitingEndsTheGame) {
    // No confirm is forced here, so only the -1 after five message steps can end the wait.
    g_stepsUntilClosed = 5;
    ReportError(true, "msg", "", "");
    EXPECT_EQ(g_EngineState.SceneState, -1);
    EXPECT_EQ(g_EngineState.commandsThisFrame, 5000000);
    EXPECT_NE(ErrorLog().find("msg"), std::string::npos);
}

TEST_F(ErrorReportTest, TheDebugLogShowsBackslashesWhereTheTextHoldsTheirTag) {
    g_InputState.ForcedConfirm = 1;
    // The literal is split because b is a hex digit and would otherwise join the \x01 escape.
    ReportError(true, "a\x01\x02\x01" "b", "", "");
    EXPECT_EQ(DebugLogText.substr(0, 5), L"a\\b\r\n");
    EXPECT_EQ(g_EngineState.lastErrorText, "a\x01\x02\x01" "b\n\n");   // the tag stays in the text itself
}

TEST_F(ErrorReportTest, AWindowAskedToCloseShowsNothingAndEndsTheGame) {
    const int saved = DuZiz::g_WindowState.closeRequested;
    DuZiz::g_WindowState.closeRequested = 1;
    g_stepsUntilClosed = 3;   // should a box wait after all, it ends soon
    ReportError(true, "msg", "", "");
    DuZiz::g_WindowState.closeRequested = saved;
    EXPECT_EQ(g_EngineState.SceneState, -1);
    EXPECT_EQ(DebugLogText, L"");
    EXPECT_NE(ErrorLog().find("msg"), std::string::npos);   // still logged
}

TEST(EventLocation, NamesTheRunningEventAndItsCallers) {
    int savedLanguage = MessageLanguage;
    MessageLanguage = 0;
    Game_EventInterpreter caller;
    caller.eventId = 12;
    caller.commandIndex = 7;
    caller.children.emplace_back();
    Game_EventInterpreter& running = caller.children.front();
    running.pageOrCommonEvent = 5;
    running.commandIndex = 3;
    running.parent = &caller;
    RunningInterpreter = &running;
    EXPECT_EQ(GetEventLocationText(),
              "\xe5\x87\xa6\xe7\x90\x86\xe5\x9c\xb0\xe7\x82\xb9:\xe3\x80\x90\xe3\x82\xb3\xe3\x83\xa2\xe3\x83\xb3" "Ev 5 "
              "\xe8\xa1\x8c 3 \xe3\x80\x91       <=[ Ev12  line6 ]");
    // With true the innermost event comes first; with false the order and the arrows turn round.
    EXPECT_EQ(GetEventCallStackText(&running, true), "Common5 line3 <- \r\nEv12  line6");
    EXPECT_EQ(GetEventCallStackText(&running, false), "Ev12  line6 -> \r\nCommon5 line3");
    Game_EventInterpreter alone;
    alone.commandIndex = 2;
    EXPECT_EQ(GetEventCallStackText(&alone, false), " line2");
    EXPECT_EQ(GetEventCallStackText(nullptr, true), "");

    MessageLanguage = 1;
    // With no interpreter set, the location comes from the Running ids and line instead.
    RunningInterpreter = nullptr;
    RunningEventId = 4;
    RunningCommonEventId = -1;
    RunningLine = 9;
    EXPECT_EQ(GetEventLocationText(), "Process mark:[MapEv 4 Line 9] ");
    RunningEventId = -1;
    MessageLanguage = savedLanguage;
}

} // namespace
