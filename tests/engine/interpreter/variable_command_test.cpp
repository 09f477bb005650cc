#include "engine/interpreter/commands_variable.h"
#include "interpreter_fixture.h"
#include <set>

namespace interpreter_test {
namespace {

constexpr int32_t S(int n) { return 3000000 + n; }   // string variable n
constexpr int32_t Flags(int assign, int op, int extra = 0) { return assign << 8 | op << 12 | extra; }

class VariableCommandTest : public InterpreterTest {
protected:
    // Runs the commands as a map event's list (the handler) and returns
    // after the list ended.
    void RunPlain(std::vector<EventCommand> commands) {
        std::vector<EventCommand> list = Commands(std::move(commands));
        ASSERT_GT(RunToEnd(list), 0);
    }
    // Runs them as common event 1 after the pre-pass (prepared where it can).
    void RunPrepared(std::vector<EventCommand> commands) {
        CommonEventList[1].commands = Commands(std::move(commands));
        PrecompileCommonEvents();
        Game_EventInterpreter in;
        in.SetupCommonEvent(1, -1);
        for (int f = 0; f < 10 && !in.IsIdle(); ++f) Frame(in);
        ASSERT_TRUE(in.IsIdle());
    }
};

// V0 (x) assign= V1 (a) op V2 (b); every case through the handler and
// through the common-event form; values worked out by hand.
TEST_F(VariableCommandTest, IntegerOperatorsAndAssignmentsInBothForms) {
    struct Case {
        int assign, op;
        int32_t x, a, b, result;
    } cases[] = {
        {0, 0, 0, 1500000000, 1500000000, 2000000000},   // the sum saturates
        {0, 1, 0, -1500000000, 1500000000, -2000000000},
        {0, 2, 0, 70000, 70000, 2000000000},
        {1, 0, 1999999999, 1, 1, 2000000000},
        {2, 0, -1999999999, 1, 1, -2000000000},
        {3, 0, -3, 1000000000, 0, -2000000000},
        {0, 3, 0, 7, 0, 7},          // 7 / 0 = 7
        {0, 4, 0, 7, 0, 0},          // 7 mod 0 = 0
        {0, 3, 0, -7, 2, -3},
        {0, 4, 0, -7, 2, -1},        // remainder keeps the sign of a
        {0, 4, 0, 7, -2, 1},
        {4, 0, 9, 0, 0, 9},          // x /= 0 keeps x
        {5, 0, 9, 0, 0, 0},          // x mod= 0 gives 0
        {4, 0, -7, 2, 0, -3},
        {5, 0, -7, 2, 0, -1},
        {0, 5, 0, 12, 10, 8},        // AND
        {6, 0, 5, 3, 0, 5},          // lower bound
        {6, 0, 2, 3, 0, 3},
        {7, 0, 5, 3, 0, 3},          // upper bound
        {8, 0, 0, -4, -5, 9},        // |r|
        {9, 5, 77, 3, 4, 531},       // angle ignores the operator
        {9, 0, 0, 10, 0, 0},
        {9, 0, 0, 0, 10, 900},
        {9, 0, 0, -10, 0, 1800},
        {9, 0, 0, 0, -10, 2700},
        {9, 0, 0, 10, 10, 450},
        {9, 0, 0, 0, 0, 0},
        {10, 0, 0, 300, 0, 499},     // sin with pi = 3.1415926535 falls short of 500
        {10, 0, 0, 900, 0, 1000},
        {10, 0, 0, 2700, 0, -1000},
        {11, 0, 0, 0, 0, 1000},
        {11, 0, 0, 600, 0, 500},
        {11, 0, 0, 900, 0, 0},
        {12, 0, 5, 1, 1, 5},         // stores nothing
        {0, 9, 5, 1, 1, 0},          // no defined operator: right side 0
        {4, 3, 1, INT32_MIN, -1, 0}, // no fault: 1 / (quotient saturated to 2^31 - 1)
        {0, 4, 0, INT32_MIN, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "assign " << c.assign << " op " << c.op << " a " << c.a << " b " << c.b);
        for (bool prepared : {false, true}) {
            SCOPED_TRACE(prepared ? "prepared" : "handler");
            ResetStore();
            SetVar(0, c.x), SetVar(1, c.a), SetVar(2, c.b);
            EventCommand cmd = Cmd(121, {V(0), V(1), V(2), Flags(c.assign, c.op)});
            prepared ? RunPrepared({cmd}) : RunPlain({cmd});
            EXPECT_EQ(Var(0), c.result);
        }
    }
    // Literal operands take the same paths (the pre-pass binds them too).
    for (bool prepared : {false, true}) {
        ResetStore();
        SetVar(0, 10);
        EventCommand cmds[] = {Cmd(121, {V(1), 5, -2, Flags(0, 1)}), Cmd(121, {V(0), 5, -2, Flags(4, 0)})};
        prepared ? RunPrepared({cmds[0], cmds[1]}) : RunPlain({cmds[0], cmds[1]});
        EXPECT_EQ(Var(1), 7);
        EXPECT_EQ(Var(0), 3);
    }
    EXPECT_TRUE(world_.reports.empty());
}

TEST_F(VariableCommandTest, ClampRandomAndRaisedRefresh) {
    RunPlain({Cmd(121, {V(0), 1500000000, 1500000000, Flags(0, 0, 1 | 4 | 8)})});
    EXPECT_EQ(Var(0), 999999);
    EXPECT_TRUE(map_.refreshRequested);
    SetVar(0, -5);
    RunPlain({Cmd(121, {V(0), 3, 0, Flags(1, 0, 1)})});
    EXPECT_EQ(Var(0), -2);
    // Random 10..5 covers 5..10 and nothing else; equal ends give the end.
    std::set<int32_t> seen;
    for (int i = 0; i < 300; ++i) {
        RunPlain({Cmd(121, {V(0), 10, 5, Flags(0, 6)})});
        seen.insert(Var(0));
    }
    EXPECT_EQ(seen, (std::set<int32_t>{5, 6, 7, 8, 9, 10}));
    for (bool prepared : {false, true}) {
        SetVar(0, 0);
        EventCommand cmd = Cmd(121, {V(0), 42, 42, Flags(0, 6)});
        prepared ? RunPrepared({cmd}) : RunPlain({cmd});
        EXPECT_EQ(Var(0), 42);
    }
}

TEST_F(VariableCommandTest, RealNumberMode) {
    struct Case {
        int assign, op;
        int32_t x, a, b, result;
    } cases[] = {
        {3, 3, 10, 1, 3, 3},         // 10 x 0.333...
        {0, 3, 0, 7, 2, 3},          // 3.5 truncated
        {1, 3, 1, -7, 2, -2},        // 1 - 3.5 = -2.5
        {4, 3, 10, 1, 4, 40},        // 10 / 0.25
        {4, 3, 10, 0, 0, 10},        // d = 0 taken as 1
        {0, 0, 0, 2000000000, 2000000000, 2000000000},
        {3, 0, 2, 2000000000, 0, 2000000000},
        {6, 3, 1, 3, 2, 1},          // 1.5 > 1
        {5, 3, 7, 5, 2, 1},          // 7 mod trunc(2.5)
        {10, 3, 0, 601, 2, 500},     // sin(30.05 degrees) keeps the fraction
        {0, 6, 9, 1, 5, 0},          // random gives 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "assign " << c.assign << " op " << c.op);
        ResetStore();
        SetVar(0, c.x), SetVar(1, c.a), SetVar(2, c.b);
        RunPlain({Cmd(121, {V(0), V(1), V(2), Flags(c.assign, c.op, 2)})});
        EXPECT_EQ(Var(0), c.result);
    }
    SetVar(0, 10), SetVar(1, 1), SetVar(2, 3);
    RunPlain({Cmd(121, {V(0), V(1), V(2), Flags(3, 3)})});
    EXPECT_EQ(Var(0), 0);   // the integer mode divides first
}

TEST_F(VariableCommandTest, RangesIndirectionAndDatabaseCells) {
    // V11..V13 = V12 + 1: each element reads the values assigned before it.
    RunPlain({Cmd(121, {V(11), V(12), 1, Flags(0, 0, 0x10000), 2})});
    EXPECT_EQ(Var(11), 1);
    EXPECT_EQ(Var(12), 1);
    EXPECT_EQ(Var(13), 2);
    // Indirect target and operands.
    SetVar(20, V(30)), SetVar(21, V(31)), SetVar(31, 6);
    RunPlain({Cmd(121, {V(20), V(21), 4, Flags(0, 2, 0x10 | 0x20 | 8)})});
    EXPECT_EQ(Var(30), 24);
    // Errors end the command and are reported with the value.
    SetVar(22, 5);
    RunPlain({Cmd(121, {V(0), V(22), 0, Flags(0, 0, 0x20)}), Cmd(121, {V(0), 0, V(22), Flags(0, 0, 0x40)}),
              Cmd(121, {V(22), 1, 0, Flags(0, 0, 0x10)})});
    auto messages = TakeReports();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_NE(messages[0].find("> 5"), std::string::npos);
    EXPECT_NE(messages[1].find("右辺２"), std::string::npos);
    EXPECT_NE(messages[2].find("格納しようと"), std::string::npos);
    // The changeable-database marker: type 0, data from V7, field 0 or the
    // text field 1; arguments 5-7 of a million or more are variables.
    state_test::AddType(g_ChangeableDataBase, {1000, 2000}, 3);
    SetVar(7, 2);
    RunPlain({Cmd(121, {1100000000, 40, 2, Flags(0, 0), 0, V(7), 0})});
    EXPECT_EQ(::GetVariable(1100000200), 42);
    ::SetStringVariable(S(3), nullptr, "cell");
    RunPlain({Cmd(121, {1100000000, S(3), 0, Flags(0, 0), 0, V(7), 1})});
    EXPECT_EQ(::GetStringVariable(1100000201), "cell");
    EXPECT_TRUE(TakeReports().empty());
    // A range that would run past the top of the ID space stops there.
    RunPlain({Cmd(121, {INT32_MAX - 1, 1, 0, Flags(0, 0, 0x10000), 5})});
}

// The largest run, from the lowest left ID: every element is taken once
// (a literal target stores nothing, assignment 12 computes nothing) and
// the command ends, so the next one runs.
TEST_F(VariableCommandTest, LargestRunEndsAfterItsLastElement) {
    static int64_t elements;
    elements = 0;
    const auto savedRefresh = g_InterpreterLinks.requestRefresh;
    g_InterpreterLinks.requestRefresh = [] { ++elements; };
    const EventCommand next = Cmd(121, {V(1), 5, 0, Flags(0, 0)});
    RunPlain({next});
    const int64_t others = elements;   // the next command and the run around it
    elements = 0;
    SetVar(1, 0);
    RunPlain({Cmd(121, {INT32_MIN, 1, 0, Flags(12, 0, 0x4 | 0x8 | 0x10000), INT32_MAX}), next});
    g_InterpreterLinks.requestRefresh = savedRefresh;
    EXPECT_EQ(elements - others, int64_t(INT32_MAX) + 1);
    EXPECT_EQ(Var(1), 5);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(VariableCommandTest, StringTargets) {
    ::SetStringVariable(S(1), nullptr, "AB");
    ::SetStringVariable(S(2), nullptr, "x");
    ::SetStringVariable(S(3), nullptr, "y");
    RunPlain({Cmd(121, {S(1), S(2), S(3), Flags(1, 0)})});
    EXPECT_EQ(::GetStringVariable(S(1)), "ABxy");
    RunPlain({Cmd(121, {S(1), S(3), 0, Flags(0, 0)})});
    EXPECT_EQ(::GetStringVariable(S(1)), "y");
    // A number operand is refused; the target keeps its text.
    RunPlain({Cmd(121, {S(1), V(0), 0, Flags(0, 0)})});
    EXPECT_EQ(::GetStringVariable(S(1)), "y");
    EXPECT_EQ(TakeReports().size(), 1u);
    // In a run the strings (self slots 5-9) are skipped and the numbers
    // around them assigned; without a run the string gets the text form.
    constexpr int32_t kSelf = 15000200;   // common event 2's self variables
    ::SetStringVariable(kSelf + 5, nullptr, "keep");
    RunPlain({Cmd(121, {kSelf + 4, 7, 0, Flags(0, 0, 0x10000), 6})});
    EXPECT_EQ(::GetVariable(kSelf + 4), 7);
    EXPECT_EQ(::GetVariable(kSelf + 10), 7);
    EXPECT_EQ(::GetStringVariable(kSelf + 5), "keep");
    EXPECT_TRUE(TakeReports().empty());
    RunPlain({Cmd(121, {kSelf + 5, S(3), 0, Flags(0, 0)})});
    EXPECT_EQ(::GetStringVariable(kSelf + 5), "y");
    // A string operand gives its leading number to a number target.
    ::SetStringVariable(S(4), nullptr, "-12abc");
    RunPlain({Cmd(121, {V(5), S(4), 2, Flags(0, 0)})});
    EXPECT_EQ(Var(5), -10);
}

TEST(VariableArithmetic, LimitsAndLeadingNumbers) {
    EXPECT_EQ(ClampToValueLimit(int64_t(3) << 40), 2000000000);
    EXPECT_EQ(ClampToValueLimit(-(int64_t(3) << 40)), -2000000000);
    EXPECT_EQ(ClampToVariableRange(true, -1000000), -999999);
    EXPECT_EQ(ClampToVariableRange(false, -1000000), -1000000);
    EXPECT_EQ(LeadingDecimalValue("123abc"), 123);
    EXPECT_EQ(LeadingDecimalValue("abc"), 0);
    EXPECT_EQ(LeadingDecimalValue("-99999999999"), INT32_MIN);
}

} // namespace
} // namespace interpreter_test
