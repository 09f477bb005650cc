#include "interpreter_fixture.h"

namespace interpreter_test {
namespace {

// 3,000,000 passes of a loop of one comment: 6,000,000 no-operations.
TEST_F(InterpreterTest, BudgetIsReportedAtTheCommandAfterFiveMillionThenWaitsThreeFrames) {
    SetVar(5, 3000000);
    std::vector<EventCommand> list = Commands({Cmd(179, {V(5)}), Cmd(103, {}, 1), Cmd(498), Set(0, 1)});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    g_EngineState.frameTimers[0] = 0;
    map_.nowUs = 40000;   // 40 ms into the frame
    Frame(in);
    // Counted: Run's pass (1), the 179 (2), then 2,499,999 pairs of
    // comment and loop end up to 5,000,000; the next pass is the 5,000,001st.
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_NE(world_.reports[0].message.find("500"), std::string::npos);
    EXPECT_NE(world_.reports[0].location.find("40"), std::string::npos);   // the frame time line
    EXPECT_EQ(in.loopCounts, std::vector<int32_t>{3000000 - 1 - 2499999});
    EXPECT_EQ(in.commandIndex, 1);
    Frame(in);
    Frame(in);
    EXPECT_EQ(in.loopCounts, std::vector<int32_t>{500000});
    Frame(in);
    EXPECT_EQ(Var(0), 1);
    EXPECT_EQ(world_.reports.size(), 1u);
}

TEST_F(InterpreterTest, BudgetReportLeavesOutAShortFrameTime) {
    std::vector<EventCommand> list = Commands({Cmd(103), Cmd(103), Cmd(103), Set(0, 1)});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    g_EngineState.frameTimers[0] = 0;
    map_.nowUs = 16999;
    g_EngineState.commandsThisFrame = kFrameCommandBudget - 2;
    in.Run();   // pass 4,999,999, one comment, then the 5,000,001st
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].location, "");
    EXPECT_EQ(in.commandIndex, 1);
    EXPECT_EQ(in.waitFrames, 2);
}

TEST_F(InterpreterTest, WaitsStopTheFrameInOrder) {
    std::vector<EventCommand> list = Commands({Set(0, 1), Cmd(180, {5})});
    struct Case {
        const char* name;
        std::function<void(Game_EventInterpreter&)> set;
        std::function<void()> clear;
    } cases[] = {
        {"window", [](Game_EventInterpreter& i) { i.waitingForWindow = true; }, nullptr},
        {"download", [](Game_EventInterpreter& i) { i.downloadWait = 1; }, nullptr},
        {"routes", [this](Game_EventInterpreter& i) { i.waitingForRoutes = true, map_.party[3].active = true; },
         [this] { map_.party[3].active = false; }},
        {"scroll", [this](Game_EventInterpreter& i) { i.waitingForScroll = true, map_.scrolling = true; },
         [this] { map_.scrolling = false; }},
        {"transition hold",
         [](Game_EventInterpreter&) { g_EngineState.transitionRunning = g_EngineState.transitionHold = true; },
         [] { g_EngineState.transitionRunning = false; }},
        {"transfer to another map",
         [](Game_EventInterpreter&) { g_EngineState.TransferPending = true, g_EngineState.TransferTarget.map = 7; },
         [] { g_EngineState.TransferPending = false; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStore();
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        c.set(in);
        Frame(in);
        EXPECT_EQ(Var(0), 0);
        if (c.clear) {
            c.clear();
            Frame(in);
            EXPECT_EQ(Var(0), 1);
        }
    }
}

TEST_F(InterpreterTest, LoadAbortAndHaltStopEveryInterpreter) {
    std::vector<EventCommand> list = Commands({Set(0, 1)});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    LoadAbortFlag = 1;
    Frame(in);
    LoadAbortFlag = 0;
    g_EngineState.halted = true;
    Frame(in);
    EXPECT_EQ(Var(0), 0);
    g_EngineState.halted = false;
    Frame(in);
    EXPECT_EQ(Var(0), 1);
}

TEST_F(InterpreterTest, DatabaseMissesAreReportedOncePerCommand) {
    // Reads of a user-database type that does not exist, each followed by
    // a command that hands its result to the run, which checks the flag.
    const int32_t missingCell = 1000000000 + 90 * 1000000;
    std::vector<EventCommand> list =
        Commands({Set(0, missingCell), Cmd(10001), Set(1, missingCell), Set(2, missingCell), Cmd(10001)});
    Game_EventInterpreter in;
    in.Setup(&list, 5, -1);
    Frame(in);
    int runReports = 0;
    for (const auto& r : TakeReports())
        if (r.find("DBの存在しない部分を読みに行こうとしました") != std::string::npos) ++runReports;
    EXPECT_EQ(runReports, 2);
    EXPECT_EQ(DatabaseReadErrorFlag, 0);
}

TEST_F(InterpreterTest, MalformedCommandsStayInsideTheirTables) {
    // Missing arguments read 0, indents beyond the slots use none, and a
    // list without its end command ends at its last command.
    EventCommand empty;
    empty.arguments.clear();
    std::vector<EventCommand> list = {Cmd(111), Cmd(401, {}, 200), Cmd(499, {}, 200), Cmd(499, {}, 255), Cmd(498), Cmd(176),
                                      Cmd(210), Cmd(211), Cmd(173, {5}), Cmd(180), Cmd(213), Cmd(112, {15}),
                                      empty, Cmd(420, {}, 130), Set(0, 1)};
    EXPECT_EQ(RunToEnd(list), 2);   // the erase command ends the first frame
    EXPECT_EQ(Var(0), 1);
}

TEST_F(InterpreterTest, FastCodesInLoadedDataAreUnknownCommands) {
    // A list as loaded (no jump targets, no bound cells) holding a code
    // that only the common-event pre-pass makes: nothing happens and the
    // list goes on to its end in the same pass, short of the frame's
    // budget (a jump back would spin into the budget report).
    for (int32_t code : {103000, 111000, 111006, 171000, 176000, 179000, 420000, 498000, 498001, 210000, 250100}) {
        SCOPED_TRACE(code);
        SetVar(0, 0);
        world_.reports.clear();
        std::vector<EventCommand> list = Commands({Cmd(103), Cmd(code, {V(0), 1, 0, 0}), Set(0, 1)});
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        g_EngineState.commandsThisFrame = kFrameCommandBudget - 100;
        in.Run();
        EXPECT_TRUE(in.IsIdle());
        EXPECT_EQ(Var(0), 1);
        EXPECT_TRUE(world_.reports.empty()) << world_.reports[0].message;
    }
}

TEST_F(InterpreterTest, RunningInterpreterIsRestoredWhenRunEnds) {
    std::vector<EventCommand> list = Commands({Cmd(180, {5})});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    RunningInterpreter = nullptr;
    Frame(in);
    EXPECT_EQ(RunningInterpreter, nullptr);
    EXPECT_EQ(g_EngineState.currentInterpreter, nullptr);
}

} // namespace
} // namespace interpreter_test
