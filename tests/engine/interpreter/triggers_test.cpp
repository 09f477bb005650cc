/*
 * Checks which event an interpreter picks up next and what is left behind when it ends. Most tests
 * put fake events into the map or fill common event entries, then reset the main interpreter and
 * step it by frames. A reserved common event goes ahead of flagged map events, and auto-start
 * common events depend on their condition. Fill the common events before calling Main, because its
 * reset already collects the auto-start ones. Parallel common events use a run list instead, whose
 * start rule must add interpreters before a run can do anything.
 */
#include "interpreter_fixture.h"

namespace interpreter_test {
namespace {

class TriggerTest : public InterpreterTest {
protected:
    // Gives the event a single page and appends it, so insertion order is map order. Use the
    // returned reference before adding another event, as the tests do.
    FakeEvent& AddEvent(int id, int trigger, std::vector<EventCommand> page) {
        FakeEvent e;
        e.id = id;
        e.trigger = trigger;
        e.pageLists = {Commands(std::move(page))};
        map_.events.push_back(e);
        return map_.events.back();
    }
    Game_EventInterpreter& Main() {
        Game_EventInterpreter& m = g_SystemState.mainInterpreter;
        m.Reset(true);
        return m;
    }
};

TEST_F(TriggerTest, AReservedCommonEventBeatsATouchedEvent) {
    // The wait keeps the event running past the first frame, so that its turned state can be seen.
    // Had it run before the common event, V1 would be 5 instead of 8.
    AddEvent(5, 3, {Cmd(121, {V(1), V(0), 5, 0}), Cmd(180, {10})});   // V1 = V0 + 5
    map_.events[0].start = true;
    CommonEventList[3].commands = Commands({Set(0, 3)});
    g_EngineState.reservedCommonEvent = 3;
    Game_EventInterpreter& in = Main();
    Frame(in);
    EXPECT_EQ(Var(0), 3);
    EXPECT_EQ(Var(1), 8);   // the common event ran first
    EXPECT_EQ(g_EngineState.reservedCommonEvent, -1);
    FakeEvent& e = map_.events[0];
    EXPECT_FALSE(e.start);
    EXPECT_TRUE(e.turned);
    EXPECT_EQ(e.direction, 8);
    // The direction from before the turn is kept here and is what the event goes back to once its
    // list has ended.
    EXPECT_EQ(e.saved, 2);
    EXPECT_EQ(in.eventId, 5);
    EXPECT_EQ(in.pageOrCommonEvent, -1);
    Frames(in, 10);   // the wait ends, the list ends, the direction comes back
    EXPECT_FALSE(e.turned);
    EXPECT_EQ(e.direction, 2);
    EXPECT_EQ(in.eventId, -1);
}

TEST_F(TriggerTest, EventsStartInMapOrderAndErasedOnesNever) {
    AddEvent(1, 0, {Set(0, 9)}).erase = 30;
    // Event 7 stands before event 3 in the map and starts first despite its higher id. Its wait
    // keeps the interpreter busy, so event 3 holds its start flag until a later frame.
    AddEvent(7, 0, {Set(0, 7), Cmd(180, {2})});
    AddEvent(3, 0, {Set(0, 3), Cmd(180, {2})});
    for (FakeEvent& e : map_.events) e.start = true;
    map_.events[2].fixed = true;
    Game_EventInterpreter& in = Main();
    Frame(in);
    EXPECT_EQ(Var(0), 7);
    EXPECT_TRUE(map_.events[0].start);
    EXPECT_TRUE(map_.events[2].start);
    Frames(in, 3);
    EXPECT_EQ(Var(0), 3);
    EXPECT_FALSE(map_.events[2].start);
}

TEST_F(TriggerTest, AutoStartEventsKeepTheirFlagAndDirection) {
    AddEvent(2, 1, {Add(0, 1), Cmd(180, {1})}).start = true;
    Game_EventInterpreter& in = Main();
    Frames(in, 4);
    FakeEvent& e = map_.events[0];
    // Trigger 1 leaves the flag set, whereas the events with triggers 0 and 3 above lose it on
    // starting. That is why this event runs again and again.
    EXPECT_TRUE(e.start);
    EXPECT_FALSE(e.turned);
    EXPECT_EQ(e.direction, 2);
    EXPECT_EQ(Var(0), 4);   // started again in every frame, as soon as it ended
}

TEST_F(TriggerTest, AutoStartCommonEventsStartWhileTheirConditionHolds) {
    // Operator 2 (=) on V0 = 0; operator 7 never holds.
    CommonEventList[4].trigger = 1 | 2 << 4;
    CommonEventList[4].triggerValue1 = V(0);
    CommonEventList[4].triggerValue2 = 0;
    // The first command sets V0 to 1 and so ends the event's own condition, V0 = 0. Later frames
    // find nothing to start and V2 stays at 1.
    CommonEventList[4].commands = Commands({Set(0, 1), Set(1, 4), Add(2, 1)});
    CommonEventList[5].trigger = 1 | 7 << 4;
    CommonEventList[5].triggerValue1 = V(0);
    CommonEventList[5].commands = Commands({Set(1, 5), Add(2, 1)});
    Game_EventInterpreter& in = Main();
    // Both events are collected although the second one's condition never holds; the condition
    // decides only about starting.
    ASSERT_EQ(in.autoStartEvents.size(), 2u);
    Frames(in, 3);
    EXPECT_EQ(Var(1), 4);
    EXPECT_EQ(Var(2), 1);   // one run of one common event
}

TEST_F(TriggerTest, ParallelCommonEventsRunInListOrderAndRepeat) {
    for (int i : {6, 4, 8}) {
        CommonEventList[size_t(i)].trigger = 3;
        CommonEventList[size_t(i)].commands = Commands({Cmd(121, {V(i), V(20), 1, 0}), Add(20, 1), Cmd(180, {1})});
    }
    CommonEventList[8].trigger = 2 | 0 << 4;   // V9 > 0
    CommonEventList[8].triggerValue1 = V(9);
    CommonEventRunList runs;
    for (int i : {6, 4, 8}) runs.entries.push_back({i, {}});
    // The rule creates an interpreter for each entry that may run. V9 is still 0, so event 8 gets
    // none.
    for (auto& entry : runs.entries) CommonEventRunList::ApplyStartRule(entry);
    EXPECT_EQ(runs.entries[0].interpreters.size(), 1u);
    EXPECT_EQ(runs.entries[2].interpreters.size(), 0u);
    EXPECT_EQ(runs.entries[0].interpreters.front().isParallel, 1);
    RunParallelCommonEvents(runs);
    // V(i) = V20 + 1 before each adds to V20: 6 ran first, then 4.
    EXPECT_EQ(Var(6), 1);
    EXPECT_EQ(Var(4), 2);
    EXPECT_EQ(Var(20), 2);
    for (int f = 0; f < 3; ++f) {
        // Each pass stands for a new frame, so the count of commands run in a frame starts over.
        g_EngineState.commandsThisFrame = 0;
        RunParallelCommonEvents(runs);
    }
    EXPECT_EQ(Var(20), 4);   // each ran again in the frame after its end
    SetVar(9, 1);
    // The rule works both ways: with V9 = 1 event 8 gains its interpreter, and event 6 loses its
    // own once its trigger is 0.
    CommonEventRunList::ApplyStartRule(runs.entries[2]);
    CommonEventList[6].trigger = 0;
    CommonEventRunList::ApplyStartRule(runs.entries[0]);
    EXPECT_EQ(runs.entries[2].interpreters.size(), 1u);
    EXPECT_TRUE(runs.entries[0].interpreters.empty());
}

TEST_F(TriggerTest, FinishRestoresDirectionOnlyForTheMainInterpreterOutsideAHalt) {
    struct Case {
        bool main, halted, fixed;
        int saved, direction;
        int32_t eventIdAfter;
    } cases[] = {
        {true, false, false, 4, 4, -1}, {true, false, true, 4, 8, -1}, {true, false, false, 0, 8, -1},
        {true, true, false, 4, 8, 5},   {false, false, false, 4, 8, 5},
    };
    // The direction returns only if the interpreter is the main one, nothing is halted, the event
    // is not fixed and a saved direction other than 0 exists. The id is dropped even when a fixed
    // event or a missing saved direction prevents the turn, but it stays for a halt or another
    // interpreter.
    for (const Case& c : cases) {
        map_.events.clear();
        FakeEvent& e = AddEvent(5, 0, {});
        e.turned = true, e.direction = 8, e.saved = c.saved, e.fixed = c.fixed;
        g_EngineState.halted = c.halted;
        Game_EventInterpreter in;
        in.isMain = c.main;
        in.eventId = 5;
        in.FinishEvent();
        EXPECT_EQ(map_.events[0].direction, c.direction);
        EXPECT_EQ(in.eventId, c.eventIdAfter);
        EXPECT_EQ(in.commandIndex, -1);
    }
    g_EngineState.halted = false;
    // An event the map does not have: nothing to restore, the id goes.
    map_.events.clear();
    Game_EventInterpreter in;
    in.isMain = true;
    in.eventId = 9;
    in.FinishEvent();
    EXPECT_EQ(in.eventId, -1);
}

} // namespace
} // namespace interpreter_test
