/*
 * Checks the state an interpreter carries from one frame to the next: its command list, its child
 * interpreters, its variable context, its branch and loop records and an open text input. The
 * tests fill the interpreter's fields by hand or through Setup, step it with Frame, then read the
 * results from the variable store. Text inputs go through replaceable functions in
 * g_InterpreterLinks, so the tests can record deletions and choose the input's state and keys.
 */
#include "interpreter_fixture.h"

namespace interpreter_test {
namespace {

TEST_F(InterpreterTest, ACopyRunsOnWithoutItsSource) {
    // The wait at the head of common event 2 keeps the child alive after the first frame, so there
    // is a child to copy. Argument 500002 of the 210 below calls this event.
    CommonEventList[2].commands = Commands({Cmd(180, {1}), Set(1, 2)});
    std::vector<EventCommand> page = Commands({Set(0, 1), Cmd(210, {500002, 0}), Set(0, 3)});
    auto original = std::make_unique<Game_EventInterpreter>();
    // Setup takes the address of the list, so ownedCommands must be filled before it.
    original->ownedCommands = page;
    original->Setup(&original->ownedCommands, 4, -1);
    Frame(*original);
    ASSERT_EQ(original->children.size(), 1u);

    // A plain memberwise copy would leave commandList and the child's parent pointing into the
    // original, which is destroyed before the copy runs on.
    Game_EventInterpreter copy(*original);
    EXPECT_EQ(copy.commandList, &copy.ownedCommands);
    EXPECT_EQ(copy.children.front().parent, &copy);
    original.reset();   // the copy keeps nothing of it
    Frame(copy);
    EXPECT_EQ(Var(1), 2);
    EXPECT_EQ(Var(0), 3);
    EXPECT_TRUE(copy.IsIdle());

    // Moving keeps the children attached too.
    Game_EventInterpreter a;
    a.ownedCommands = page;
    a.Setup(&a.ownedCommands, 4, -1);
    Frame(a);
    Game_EventInterpreter b(std::move(a));
    EXPECT_EQ(b.commandList, &b.ownedCommands);
    EXPECT_EQ(b.children.front().parent, &b);
}

TEST_F(InterpreterTest, ACommonEventListThatGrowsKeepsRunning) {
    CommonEventList[2].commands = Commands({Cmd(180, {1}), Set(0, 1), Cmd(180, {1}), Set(1, 1)});
    Game_EventInterpreter in;
    in.SetupCommonEvent(2, -1);
    Frame(in);
    CommonEventList.resize(5000);   // moves every record
    // Moving a record may hand over its command buffer unchanged, so this reserve is what gives
    // the commands themselves a new address.
    CommonEventList[2].commands.reserve(100);
    Frames(in, 3);
    EXPECT_EQ(Var(0), 1);
    EXPECT_EQ(Var(1), 1);
}

TEST_F(InterpreterTest, ContextMapsSelfVariablesOfTheRunningEvents) {
    Game_EventInterpreter in;
    std::vector<EventCommand> list = Commands({});
    // No map event (-1), common event 3: 1600012 is then its self variable 12, and string 1600006
    // is also reachable as 15000306, that is 15000000 + 3 * 100 + 6.
    in.Setup(&list, -1, 3);

    // No calling map event: a write of its self variable is refused.
    in.SetVariable(1100005, 9);
    EXPECT_EQ(TakeReports().size(), 1u);
    EXPECT_EQ(in.GetVariable(1100005), 0);

    g_VariableStore.selfVariableMap = -1;
    // A plain number reads as itself, and the read must leave the store's map context at -1.
    EXPECT_EQ(in.GetVariable(999999), 999999);
    EXPECT_EQ(g_VariableStore.selfVariableMap, -1);

    in.SetVariable(1600012, 70);
    EXPECT_EQ(g_VariableStore.commonSelfNumbers[3][12], 70);
    EXPECT_EQ(in.GetVariable(1600012), 70);
    in.SetStringVariable(1600006, "six");
    EXPECT_EQ(::GetStringVariable(15000306), "six");
    EXPECT_EQ(in.GetStringVariable(1600006), "six");
}

TEST_F(InterpreterTest, TargetCharactersByArgument) {
    map_.events.resize(2);
    map_.events[0].id = 9;
    map_.events[1].id = 2;
    Game_EventInterpreter in;
    // The running event is looked up by id, not by index: id 2 sits at index 1. Party members
    // count down from -2, so the index is -2 - id: -7 gives 5, and -8 is out of range.
    in.eventId = 2;
    struct Case {
        int32_t id;
        InterpreterCharacter* expected;
    } cases[] = {{-8, nullptr},         {-7, &map_.party[5]},     {-3, &map_.party[1]}, {-2, &map_.party[0]},
                 {-1, &map_.events[1]}, {9, &map_.events[0]},    {4, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(in.GetTargetCharacter(c.id), c.expected) << c.id;
    in.eventId = -1;
    EXPECT_EQ(in.GetTargetCharacter(-1), nullptr);
}

TEST_F(InterpreterTest, ClearKeepsTheUpperBranchSlotsAndEmptiesTheLoops) {
    Game_EventInterpreter in;
    for (int i = 0; i < kBranchSlotCount; ++i) in.branchSlots[i] = 7;
    in.loopIndents = {1};
    in.loopCounts = {3};
    in.Clear();
    // Slots 49 and 50 are the two sides of the border: Clear zeroes up to 49 and leaves 50 as it
    // was.
    EXPECT_EQ(in.branchSlots[49], 0);
    EXPECT_EQ(in.branchSlots[50], 7);
    EXPECT_TRUE(in.loopIndents.empty() && in.loopCounts.empty());
    EXPECT_TRUE(in.IsIdle());
    EXPECT_EQ(in.eventId, -1);
}

TEST_F(InterpreterTest, AnOpenTextInputEndsWithItsInterpreterOnce) {
    std::vector<int> deleted;
    // The lambda can use a static without capturing it; it is pointed at this run's local vector.
    static std::vector<int>* s_deleted = nullptr;
    s_deleted = &deleted;
    g_InterpreterLinks.deleteTextInput = [](int h) { s_deleted->push_back(h); };
    ::SetStringVariable(3000002, nullptr, "typed");
    {
        Game_EventInterpreter in;
        in.textInputHandle = 77;
        in.textInputTarget = 3000002;
        in.textInputOriginal = "before";
        g_EngineState.textInputOpen = 1;
        // The snapshot is destroyed before its source, so a copy that ended the input would show
        // up as a second deletion.
        Game_EventInterpreter snapshot(in);   // copies never end the input
    }
    EXPECT_EQ(deleted, std::vector<int>{77});
    EXPECT_EQ(g_EngineState.textInputOpen, 0);
    EXPECT_EQ(::GetStringVariable(3000002), "before");
}

TEST_F(InterpreterTest, AResetLetsGoOfAnOpenTextInputAndLeavesItsTarget) {
    // A load by a parallel event, or the test-play reload, resets the main
    // interpreter while its text input is open: the handle is deleted, and
    // the target (the loaded game's variable by now) keeps its text.
    std::vector<int> deleted;
    static std::vector<int>* s_deleted = nullptr;
    s_deleted = &deleted;
    g_InterpreterLinks.deleteTextInput = [](int h) { s_deleted->push_back(h); };
    ::SetStringVariable(3000002, nullptr, "loaded");
    Game_EventInterpreter in;
    in.textInputHandle = 77;
    in.textInputTarget = 3000002;
    in.textInputOriginal = "before";
    {
        Game_EventInterpreter snapshot(in);
        snapshot.Reset(true);   // a copy does not own the input
    }
    EXPECT_TRUE(deleted.empty());
    in.Reset(true);
    EXPECT_EQ(in.textInputHandle, 0);
    EXPECT_EQ(deleted, std::vector<int>{77});
    EXPECT_EQ(::GetStringVariable(3000002), "loaded");
    // The first reset zeroed the handle, so a second one has nothing to delete.
    in.Reset(true);
    EXPECT_EQ(deleted.size(), 1u);
}

TEST_F(InterpreterTest, TextInputFinishesByTheKeysAndTheHandle) {
    static int s_state = 0;
    static bool s_escape = false, s_enter = false;
    g_InterpreterLinks.textInputState = [](int) { return s_state; };
    // When stored, the backslash becomes the bytes 1, 2, 1 and the raw byte 1 at the end is
    // dropped.
    g_InterpreterLinks.textInputText = [](int) { return std::string("a\\b\x01"); };
    g_InterpreterLinks.escapePressed = [] { return s_escape; };
    g_InterpreterLinks.simulatedEnter = [] { return s_enter; };
    // State 1 or Enter stores the text; state 2 or Escape keeps the old one. With noCancel set,
    // Escape does nothing while Enter still finishes.
    struct Case {
        int state;
        bool escape, enter;
        int noCancel;
        bool finished;
        std::string stored;
    } cases[] = {
        {0, false, false, 0, false, "old"},          {1, false, false, 0, true, "a\x01\x02\x01" "b"},
        {2, false, false, 0, true, "old"},           {0, true, false, 0, true, "old"},
        {0, true, false, 1, false, "old"},           {0, false, true, 1, true, "a\x01\x02\x01" "b"},
    };
    for (const Case& c : cases) {
        s_state = c.state, s_escape = c.escape, s_enter = c.enter;
        // A finished case leaves Var(0) at 1, which the unfinished fifth case would otherwise
        // inherit.
        ResetStore();
        ::SetStringVariable(3000003, nullptr, "old");
        // This command runs only once the input no longer holds the list, so Var(0) shows whether
        // it finished within the frame.
        std::vector<EventCommand> list = Commands({Set(0, 1)});
        Game_EventInterpreter in;
        in.Setup(&list, -1, -1);
        in.textInputHandle = 5;
        in.textInputTarget = 3000003;
        in.textInputOriginal = "old";
        in.textInputNoCancel = c.noCancel;
        Frame(in);
        EXPECT_EQ(Var(0), c.finished ? 1 : 0) << c.state << c.escape << c.enter;
        EXPECT_EQ(::GetStringVariable(3000003), c.finished ? c.stored : "old");
        // Destroying an interpreter with an open handle ends the input, so the handle is dropped
        // first for the cases that did not finish.
        in.textInputHandle = 0;
    }
}

} // namespace
} // namespace interpreter_test
