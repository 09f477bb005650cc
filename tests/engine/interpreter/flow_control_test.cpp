/*
 * Runs hand-written command lists through the interpreter and compares variables, loop stacks,
 * branch slots and frame counts with results worked out beforehand. The table of flow cases goes
 * through twice, once as a plain list and once as a prepared common event, because both ways have
 * to agree on branches, loops, labels and jumps. The later tests look at an interpreter between
 * frames, several of them by parking the list on wait command 180 so that its inner state can
 * still be read. Variables outlive an interpreter, so tests that loop over cases and depend on
 * them call ResetStore first.
 */
#include "interpreter_fixture.h"

namespace interpreter_test {
namespace {

// One list with its starting variables and the values expected at the end. Variables missing from
// "before" start at 0, and those missing from "after" are not checked.
struct FlowCase {
    const char* name;
    std::vector<std::pair<int, int32_t>> before;   // variable, value
    std::vector<EventCommand> commands;
    std::vector<std::pair<int, int32_t>> after;
};

// Each list is run as written (the plain handlers) and as a prepared
// common event; both must give the same variables, computed by hand.
std::vector<FlowCase> FlowCases() {
    // In these lists 111 opens a branch, 401 a numbered case, 420 the else case, and 499 closes
    // it; 170 and 179 open loops that 498 closes; 171 breaks, 176 continues, 212 is a label and
    // 213 jumps to it. Blocks are told apart by indent, the third argument of Cmd and Set. In "a
    // jump backwards out of its loop pops it", one pass makes variable 0 equal 1, the jump drops
    // that loop, and the fresh loop adds 5, which gives 6.
    return {
        {"two conditions, the second holds",
         {},
         {Cmd(111, {2, V(0), 5, 2 | kLiteral, V(1), 0, 2 | kLiteral}), Cmd(401, {1}), Set(2, 1, 1), Cmd(401, {2}),
          Set(3, 1, 1), Cmd(420, {0}), Set(4, 1, 1), Cmd(499)},
         {{2, 0}, {3, 1}, {4, 0}}},
        {"no condition holds: case 0 runs",
         {},
         {If(0, 2, 5), Cmd(401, {1}), Set(2, 1, 1), Cmd(420, {0}), Set(4, 1, 1), Cmd(499), Set(5, 1)},
         {{2, 0}, {4, 1}, {5, 1}}},
        {"operator 6: 13 AND 5 = 5 holds, 13 AND 6 does not",
         {{0, 13}},
         {If(0, 6, 5), Cmd(401, {1}), Set(1, 1, 1), Cmd(499), If(0, 6, 6), Cmd(401, {1}), Set(2, 1, 1), Cmd(499)},
         {{1, 1}, {2, 0}}},
        {"operator 7 never holds",
         {},
         {If(0, 7, 0), Cmd(401, {1}), Set(1, 1, 1), Cmd(420, {0}), Set(2, 1, 1), Cmd(499)},
         {{1, 0}, {2, 1}}},
        {"999,999 is a number, 1,000,000 a variable",
         {},
         {Cmd(111, {1, 999999, 999998, 0 | kLiteral}), Cmd(401, {1}), Set(1, 1, 1), Cmd(499),
          Cmd(111, {1, V(0), 1000000, 2}), Cmd(401, {1}), Set(2, 1, 1), Cmd(499)},
         {{1, 1}, {2, 1}}},
        {"four conditions with an else case",
         {{0, 9}},
         {Cmd(111, {4, V(0), 1, 2 | kLiteral, V(0), 2, 2 | kLiteral, V(0), 3, 2 | kLiteral, V(0), 9, 2 | kLiteral}),
          Cmd(401, {1}), Set(1, 1, 1), Cmd(401, {2}), Set(1, 2, 1), Cmd(401, {3}), Set(1, 3, 1), Cmd(401, {4}),
          Set(1, 4, 1), Cmd(420, {0}), Set(1, 5, 1), Cmd(499)},
         {{1, 4}}},
        {"loop 3 times", {}, {Cmd(179, {3}), Add(0, 1, 1), Cmd(498)}, {{0, 3}}},
        {"loop 0 times skips the body", {}, {Cmd(179, {0}), Add(0, 1, 1), Cmd(498), Set(1, 1)}, {{0, 0}, {1, 1}}},
        {"loop -5 times skips the body", {}, {Cmd(179, {-5}), Add(0, 1, 1), Cmd(498), Set(1, 1)}, {{0, 0}, {1, 1}}},
        {"loop count from a variable",
         {{5, 4}},
         {Cmd(179, {V(5)}), Add(0, 1, 1), Cmd(498)},
         {{0, 4}}},
        {"endless loop left by a break",
         {},
         {Cmd(170), Add(0, 1, 1), If(0, 2, 4, 1), Cmd(401, {1}, 1), Cmd(171, {}, 2), Cmd(499, {}, 1), Cmd(498),
          Set(1, 1)},
         {{0, 4}, {1, 1}}},
        {"continue skips the rest of the body; on the last pass it leaves the loop",
         {},
         {Cmd(179, {3}), Add(0, 1, 1), Cmd(176, {}, 1), Add(1, 1, 1), Cmd(498), Set(2, 1)},
         {{0, 3}, {1, 0}, {2, 1}}},
        {"nested loops",
         {},
         {Cmd(179, {3}), Cmd(179, {4}, 1), Add(0, 1, 2), Cmd(498, {}, 1), Add(1, 1, 1), Cmd(498)},
         {{0, 12}, {1, 3}}},
        {"break with no open loop does nothing", {}, {Cmd(171), Set(0, 1)}, {{0, 1}}},
        {"jump forward out of a loop",
         {},
         {Cmd(170), Add(0, 1, 1), Cmd(213, {}, 1, {"out"}), Cmd(498), Cmd(212, {}, 0, {"out"}), Set(1, 7)},
         {{0, 1}, {1, 7}}},
        {"jump back into a loop that has ended runs it with count 0",
         {},
         {Cmd(179, {2}), Cmd(212, {}, 1, {"in"}), Add(0, 1, 1), Cmd(498), Add(1, 1), If(1, 2, 1), Cmd(401, {1}),
          Cmd(213, {}, 1, {"in"}), Cmd(499)},
         {{0, 3}, {1, 2}}},
        {"a label before the jump wins over one after it",
         {},
         {Cmd(212, {}, 0, {"L"}), Add(0, 1), If(0, 4, 3), Cmd(401, {1}), Cmd(213, {}, 1, {"L"}), Cmd(499),
          Cmd(212, {}, 0, {"L"}), Add(1, 1)},
         {{0, 3}, {1, 1}}},
        {"a jump backwards out of its loop pops it",
         {},
         {Cmd(212, {}, 0, {"top"}), Add(2, 1), Cmd(179, {5}), Add(0, 1, 1), If(2, 2, 1, 1), Cmd(401, {1}, 1),
          Cmd(213, {}, 2, {"top"}), Cmd(499, {}, 1), Cmd(498)},
         {{0, 6}, {2, 2}}},
        {"a missing label: the next command runs", {}, {Cmd(213, {}, 0, {"nowhere"}), Set(0, 1)}, {{0, 1}}},
        {"comments between commands", {}, {Cmd(103), Cmd(103), Cmd(103), Set(0, 1), Cmd(103), Set(1, 1)},
         {{0, 1}, {1, 1}}},
    };
}

// The parameter picks the way a list is run: false for the plain handlers, true for a prepared
// common event.
class FlowTest : public InterpreterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FlowTest, ListsGiveTheirVariables) {
    bool prepared = GetParam();
    for (const FlowCase& fc : FlowCases()) {
        SCOPED_TRACE(fc.name);
        ResetStore();
        for (auto [n, v] : fc.before) SetVar(n, v);
        std::vector<EventCommand> list = Commands(fc.commands);
        if (prepared) {
            // The commands have to be in the common event before PrecompileCommonEvents runs,
            // since that call prepares what the list holds at that moment.
            CommonEventList[4].commands = list;
            PrecompileCommonEvents();
            Game_EventInterpreter in;
            in.SetupCommonEvent(4, -1);
            // The limit of 20 frames turns a list that does not end into a failed check below
            // instead of a test that hangs.
            for (int f = 0; f < 20 && !in.IsIdle(); ++f) Frame(in);
            EXPECT_TRUE(in.IsIdle());
            // Loops left by a break or a jump must have been popped as well, not just those that
            // counted down.
            EXPECT_TRUE(in.loopIndents.empty());
        } else {
            EXPECT_GT(RunToEnd(list), 0);
        }
        for (auto [n, v] : fc.after) EXPECT_EQ(Var(n), v) << "variable " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndPrepared, FlowTest, ::testing::Values(false, true));

// The loop stacks after a jump, looked at while the list waits.
TEST_F(InterpreterTest, JumpsMoveTheLoopStacks) {
    struct Case {
        const char* name;
        std::vector<EventCommand> commands;
        // The expected stacks, outermost loop first: the indent a loop stands at and its count. In
        // the last case the loop has ended when variable 0 is set and the jump goes back inside,
        // so a loop at indent 0 with count 0 is pushed, and the condition that now holds leads to
        // the wait.
        std::vector<int32_t> indents, counts;
    } cases[] = {
        {"forward over the end pops",
         {Cmd(170), Cmd(213, {}, 1, {"x"}), Cmd(498), Cmd(212, {}, 0, {"x"}), Cmd(180, {5})},
         {},
         {}},
        {"back into an ended endless loop pushes 2,000,000,000",
         {Cmd(170), Cmd(212, {}, 1, {"x"}), Cmd(171, {}, 1), Cmd(498), If(0, 2, 0), Cmd(401, {1}), Set(0, 1, 1),
          Cmd(213, {}, 1, {"x"}), Cmd(499), Cmd(180, {5})},
         {},
         {}},
        {"back into an ended counted loop pushes 0, then waits inside",
         {Cmd(179, {1}), Cmd(212, {}, 1, {"x"}), If(0, 2, 1, 1), Cmd(401, {1}, 1), Cmd(180, {5}, 2), Cmd(499, {}, 1),
          Cmd(498), Set(0, 1), Cmd(213, {}, 0, {"x"})},
         {0},
         {0}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetStore();
        std::vector<EventCommand> list = Commands(c.commands);
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        Frame(in);
        // Shows that the list stopped at its wait. A list that had run to its end could leave
        // empty stacks too, and the first two cases would pass for the wrong reason.
        EXPECT_FALSE(in.IsIdle());
        EXPECT_EQ(in.loopIndents, c.indents);
        EXPECT_EQ(in.loopCounts, c.counts);
    }
}

// A damaged list whose loop end stands further out than its loop start:
// the end walks back past the start, which opens the loop again on every
// pass, a frame's five million commands long. The open loops stay as many
// as the indents they stand at.
TEST_F(InterpreterTest, ALoopStartedAgainAtItsIndentTakesThePlaceOfTheOpenOne) {
    for (int32_t start : {170, 179}) {
        SCOPED_TRACE(start);
        // The loop starts at indent 1 but its end stands at indent 0, so the end does not match
        // the loop that is open.
        std::vector<EventCommand> list = Commands({Set(0, 1), Cmd(start, {3}, 1), Cmd(498)});
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        Frame(in);
        // One entry is left after all those passes. Pushing a new one on each pass would make both
        // stacks grow throughout the frame.
        EXPECT_EQ(in.loopIndents, std::vector<int32_t>{1});
        EXPECT_EQ(in.loopCounts.size(), 1u);
    }
}

TEST_F(InterpreterTest, WaitsCountSixtiethsOfASecond) {
    struct Case {
        int32_t frames;
        int factor;
        // The number of the Frame call in which the command after the wait runs. It is the wait
        // divided by the factor, rounded up, plus 1: 3 at factor 2 gives 2 + 1 = 3. Waits of 0 or
        // less do not hold the list, so the answer is 1.
        int runsInFrame;
    } cases[] = {{3, 1, 4}, {3, 2, 3}, {1, 2, 2}, {0, 1, 1}, {-5, 1, 1}, {60, 1, 61}, {60, 2, 31}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wait " << c.frames << " at N=" << c.factor);
        ResetStore();
        FrameInterval = c.factor;
        std::vector<EventCommand> list = Commands({Cmd(180, {c.frames}), Set(0, 1)});
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        // Counts Frame calls until the command after the wait has set variable 0. The longest case
        // needs 61, so the limit of 100 is reached only by a wait that does not end.
        int frame = 0;
        while (Var(0) == 0 && frame < 100) Frame(in), ++frame;
        EXPECT_EQ(frame, c.runsInFrame);
    }
}

TEST_F(InterpreterTest, StringBranchComparesTheStoredLeftWithTheExpandedRight) {
    // Expands just the text "\v" and returns other texts unchanged, so the case with "\v" holds
    // only if the right side was expanded before the comparison.
    g_InterpreterLinks.expandText = [](const std::string& t, Game_EventInterpreter*) {
        return t == "\\v" ? std::string("abc") : t;
    };
    ::SetStringVariable(3000000, nullptr, "abcdef");
    struct Case {
        // The stored string is "abcdef". Operator 0 asks for equality, 2 for a part found inside
        // it ("cde") and 3 for its beginning, so "abc" holds and "bcd" does not.
        int op;
        std::string right;
        int32_t slot;
    } cases[] = {{0, "abcdef", 1}, {0, "abc", 0}, {1, "abc", 1}, {2, "cde", 1}, {2, "xyz", 0},
                 {3, "\\v", 1},    {3, "bcd", 0}, {4, "abcdef", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.right);
        // The operator sits in the top four bits of the word, above the string variable's number
        // 3000000. The shift is done unsigned, so a large operator could not overflow a signed
        // int. The wait keeps the interpreter from finishing before its slot is read.
        std::vector<EventCommand> list =
            Commands({Cmd(112, {1, int32_t(uint32_t(c.op) << 28 | 3000000u)}, 0, {c.right}), Cmd(180, {5})});
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        Frame(in);
        // Slot 1 means that the first condition held, 0 that none did.
        EXPECT_EQ(in.branchSlots[0], c.slot);
    }
}

TEST_F(InterpreterTest, EndReturnAndEraseCommands) {
    // Two events with ids 3 and 4 share the map's log, so the id in a log line shows which of them
    // was erased.
    map_.events.resize(2);
    map_.events[0].id = 3;
    map_.events[0].log = &map_.log;
    map_.events[1].id = 4;
    map_.events[1].log = &map_.log;

    // Erasing another event with fade 0 ends the frame; the next command
    // runs in the next frame.
    std::vector<EventCommand> list = Commands({Cmd(173, {4, 0}), Set(0, 1)});
    Game_EventInterpreter in;
    in.Setup(&list, 3, -1);
    Frame(in);
    EXPECT_EQ(map_.log, std::vector<std::string>{"erase 4 0"});
    EXPECT_EQ(Var(0), 0);
    Frame(in);
    EXPECT_EQ(Var(0), 1);

    // This event, with a fade read from a variable.
    SetVar(9, 12);
    list = Commands({Cmd(173, {-1, V(9)}), Set(1, 1)});
    in.Setup(&list, 3, -1);
    Frame(in);
    EXPECT_EQ(map_.log.back(), "erase 3 12");
    // Erasing the event that runs the list ends the list as well: the interpreter is idle and the
    // write to variable 1 is not reached.
    EXPECT_TRUE(in.IsIdle());
    EXPECT_EQ(Var(1), 0);

    // A common event that no map event called cannot erase itself.
    list = Commands({Cmd(173, {-1, 0})});
    in.Setup(&list, -1, 2);
    Frame(in);
    EXPECT_EQ(TakeReports().size(), 1u);
    // The refused erase still leaves the interpreter active after this frame, although it was the
    // only command in the list.
    EXPECT_FALSE(in.IsIdle());

    // Return to title.
    list = Commands({Cmd(174), Set(2, 1)});
    in.Setup(&list, -1, -1);
    Frame(in);
    EXPECT_EQ(g_EngineState.SceneState, 0);
    EXPECT_EQ(TitleReturnWord, 2);
    // The return to title ends the frame, so the command behind it has not run.
    EXPECT_EQ(Var(2), 0);
}

// The error box of a common event that tries to erase itself is shown
// once: after it the event goes on with the next command, in the next
// frame, instead of trying the erase again and showing the box every frame.
TEST_F(InterpreterTest, ACommonEventErasingItselfIsReportedOnceAndGoesOn) {
    // The long wait at the end keeps the event busy during the later frames, so the silence
    // checked below does not come from a list that is over.
    std::vector<EventCommand> list = Commands({Cmd(173, {-1, 0}), Set(3, 1), Cmd(180, {100})});
    Game_EventInterpreter in;
    in.Setup(&list, -1, 2);
    Frame(in);
    EXPECT_EQ(TakeReports().size(), 1u);
    // A refused erase ends the frame just as a successful one does, so the next command has not
    // run yet.
    EXPECT_EQ(Var(3), 0);
    // The first of these frames writes variable 3 and reaches the wait; the second shows that the
    // erase is not tried again later.
    Frame(in);
    Frame(in);
    EXPECT_TRUE(TakeReports().empty());
    EXPECT_EQ(Var(3), 1);
}

} // namespace
} // namespace interpreter_test
