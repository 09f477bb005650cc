#include "engine/state/game_database.h"
#include "interpreter_fixture.h"

namespace interpreter_test {
namespace {

std::vector<int32_t> Codes(const std::vector<EventCommand>& list) {
    std::vector<int32_t> codes;
    for (const EventCommand& c : list) codes.push_back(c.arguments[0]);
    return codes;
}

class PrepassTest : public InterpreterTest {
protected:
    std::vector<EventCommand>& Prepared(std::vector<EventCommand> commands, int index = 1) {
        CommonEventList[size_t(index)].commands = Commands(std::move(commands));
        PrecompileCommonEvents();
        return CommonEventList[size_t(index)].commands;
    }
    // Runs common event 1 to its end.
    void RunCommon() {
        Game_EventInterpreter in;
        in.SetupCommonEvent(1, -1);
        for (int f = 0; f < 10 && !in.IsIdle(); ++f) Frame(in);
        EXPECT_TRUE(in.IsIdle());
    }
};

TEST_F(PrepassTest, CommentRunsBecomeOneSkip) {
    auto& list = Prepared({Set(0, 1), Cmd(103), Set(0, 2), Cmd(103), Cmd(106, {}, 0, {"x"}), Cmd(107), Set(1, 1),
                           Cmd(103), Cmd(106, {}, 0, {"MessageBox:hi"}), Cmd(103)});
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{210000, 103, 210000, 103000, 103, 107, 210000, 103, 106, 103, -1}));
    EXPECT_EQ(list[3].jumpTargets, std::vector<int32_t>{5});
    EXPECT_TRUE(list[1].jumpTargets.empty());

    world_.testPlay = true;   // debug texts are kept and end a run
    auto& again = Prepared({Cmd(103), Cmd(103), Cmd(106, {}, 0, {"x"}), Cmd(103)});
    EXPECT_EQ(Codes(again), (std::vector<int32_t>{103000, 103, 106, 103, -1}));
}

TEST_F(PrepassTest, LoopsBranchesAndJumpsGetTheirFastCodes) {
    auto& list = Prepared({Cmd(170), Cmd(171, {}, 1), Cmd(176, {}, 1), Cmd(498), Cmd(179, {0}), Cmd(498),
                           Cmd(179, {V(1)}), Cmd(498), Cmd(171), If(0, 2, 1), Cmd(401, {1}), Cmd(420, {0}),
                           Cmd(499), Cmd(102), Cmd(420, {1}), Cmd(421, {1}), Cmd(212, {}, 0, {"a"}),
                           Cmd(213, {}, 0, {"a"}), Cmd(213, {}, 0, {"\\v[1]"})});
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{170, 171000, 176000, 498000, 179000, 498001, 179, 498001, 171,
                                                 111002, 401, 420, 499, 102, 420000, 421, 212, 213, 213, -1}));
    EXPECT_EQ(list[1].jumpTargets, std::vector<int32_t>{3});
    EXPECT_EQ(list[2].jumpTargets, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(list[3].jumpTargets, std::vector<int32_t>{0});
    EXPECT_EQ(list[4].jumpTargets, std::vector<int32_t>{5});
    EXPECT_EQ(list[9].jumpTargets[6], 10);
    EXPECT_EQ(list[9].jumpTargets[10], 11);
    EXPECT_EQ(list[10].jumpTargets, (std::vector<int32_t>{2, 12}));
    EXPECT_EQ(list[14].jumpTargets, (std::vector<int32_t>{1, 15}));
    EXPECT_EQ(list[17].jumpTargets, (std::vector<int32_t>{1, 16, 0}));
    EXPECT_TRUE(list[18].jumpTargets.empty());
}

TEST_F(PrepassTest, NumberBranchesArePreparedOnlyWhenTheirCasesAllowIt) {
    auto cond = [](int k) { return std::vector<int32_t>{V(k), k, 2 | kLiteral}; };
    auto branch = [&](int n) {
        std::vector<int32_t> args{n};
        for (int k = 0; k < n; ++k) for (int32_t a : cond(k)) args.push_back(a);
        return Cmd(111, args);
    };
    struct Case {
        const char* name;
        std::vector<EventCommand> commands;
        bool prepared;
    } cases[] = {
        {"four conditions and an else case",
         {branch(4), Cmd(401, {1}), Cmd(401, {2}), Cmd(401, {3}), Cmd(401, {4}), Cmd(420, {0}), Cmd(499)}, true},
        {"five conditions", {branch(5), Cmd(401, {1}), Cmd(499)}, false},
        {"six cases",
         {branch(1), Cmd(401, {1}), Cmd(401, {2}), Cmd(401, {3}), Cmd(401, {4}), Cmd(401, {5}), Cmd(401, {6}),
          Cmd(499)},
         false},
        {"a literal left operand", {Cmd(111, {1, 5, 5, 2 | kLiteral}), Cmd(401, {1}), Cmd(499)}, false},
        {"cases out of order", {branch(2), Cmd(401, {2}), Cmd(401, {1}), Cmd(499)}, false},
        {"fewer cases than conditions", {branch(2), Cmd(401, {1}), Cmd(499)}, false},
        {"no branch end", {branch(1), Cmd(401, {1})}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& list = Prepared(c.commands);
        EXPECT_EQ(!list[0].jumpTargets.empty(), c.prepared);
        // The cases of a plain branch are plain cases.
        for (size_t i = 1; i + 1 < list.size(); ++i)
            if (!c.prepared) { EXPECT_NE(list[i].jumpTargets.empty() ? 0 : list[i].jumpTargets[0], 2); }
    }
}

// A branch of two conditions whose else case does not come last runs the
// case of the condition that holds, as the plain branch does, and does not
// start its event over.
TEST_F(PrepassTest, ABranchWithItsElseCaseBeforeACaseRunsThatCase) {
    const EventCommand branch = Cmd(111, {2, V(0), 1, 2 | kLiteral, V(1), 1, 2 | kLiteral});
    const EventCommand first = Cmd(401, {1}), second = Cmd(401, {2}), otherwise = Cmd(420, {0});
    struct Case {
        const char* name;
        std::vector<EventCommand> commands;
        int32_t v0, v1, result;
    } cases[] = {
        {"else between, the second holds",
         {Add(9, 1), branch, first, Set(5, 1, 1), otherwise, Set(5, 9, 1), second, Set(5, 2, 1), Cmd(499)}, 0, 1, 2},
        {"else first, the first holds",
         {Add(9, 1), branch, otherwise, Set(5, 9, 1), first, Set(5, 1, 1), second, Set(5, 2, 1), Cmd(499)}, 1, 0, 1},
        {"else first, the second holds",
         {Add(9, 1), branch, otherwise, Set(5, 9, 1), first, Set(5, 1, 1), second, Set(5, 2, 1), Cmd(499)}, 0, 1, 2},
        {"else first, none holds",
         {Add(9, 1), branch, otherwise, Set(5, 9, 1), first, Set(5, 1, 1), second, Set(5, 2, 1), Cmd(499)}, 0, 0, 9},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepared(c.commands);
        ResetStore();
        SetVar(0, c.v0), SetVar(1, c.v1);
        RunCommon();
        EXPECT_EQ(Var(5), c.result);
        EXPECT_EQ(Var(9), 1);   // the command before the branch ran once
    }
}

TEST_F(PrepassTest, VariableArithmeticFollowsTheVariableCommand) {
    // Assignment a, operator b: V0 (x) a= V1 (p) b V2 (q); values by hand.
    struct Case {
        int assign, op;
        int32_t x, p, q, result;
    } cases[] = {
        {2, 2, 10, 3, 4, -2},                                   // 10 - 3 x 4
        {0, 0, 0, 1500000000, 1500000000, 2000000000},          // the sum saturates
        {1, 0, 1999999999, 1, 1, 2000000000},                   // so does the assignment
        {3, 2, 3, -70000, 70000, -2000000000},                  // and the product
        {0, 1, 5, 7, 9, -2},
        {3, 0, -4, 2, 3, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.assign << "/" << c.op);
        auto& list = Prepared({Cmd(121, {V(0), V(1), V(2), c.assign << 8 | c.op << 12})});
        EXPECT_EQ(list[0].arguments[0], 210000 + 10 * c.assign + c.op);
        ResetStore();
        SetVar(0, c.x), SetVar(1, c.p), SetVar(2, c.q);
        RunCommon();
        EXPECT_EQ(Var(0), c.result);
    }
    // Division by a literal sum; a zero divisor, real mode or a range stay plain.
    auto& list = Prepared({Cmd(121, {V(0), 5, -2, 4 << 8}), Cmd(121, {V(0), 5, -5, 4 << 8}),
                           Cmd(121, {V(0), 5, 0, 2}), Cmd(121, {V(0), 5, 0, 0x10000})});
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{210040, 121, 121, 121, -1}));
    EXPECT_TRUE(list[1].jumpTargets.empty());
    ResetStore();
    SetVar(0, -10);
    CommonEventList[1].commands.resize(1);
    CommonEventList[1].commands.push_back(Cmd(-1));
    RunCommon();
    EXPECT_EQ(Var(0), -3);
}

// Database commands: names the index knows become numbers, and a number
// cell moved to or from a variable runs in its fast form, which writes
// into the database the selector names.
TEST_F(PrepassTest, DatabaseCommandsResolveNamesAndGetFastForms) {
    struct Saved {
        Game_DataBase c = g_ChangeableDataBase, s = g_SystemDataBase, u = g_UserDataBase;
        ~Saved() {
            g_ChangeableDataBase = c, g_SystemDataBase = s, g_UserDataBase = u;
            for (auto& index : g_DatabaseNameIndex) index = DatabaseNameIndex();
        }
    } saved;
    for (Game_DataBase* db : {&g_ChangeableDataBase, &g_SystemDataBase, &g_UserDataBase}) {
        *db = Game_DataBase();
        state_test::AddType(*db, {1000, 2000, 1001}, 4, {0, 0, 77});
        db->definitions[0].name = "Items";
        db->definitions[0].dataNames = {"a", "b", "c", "d"};
        db->definitions[0].fieldNames = {"n", "s", "m"};
    }
    g_ChangeableDataBase.kind = 1, g_SystemDataBase.kind = 2, g_UserDataBase.kind = 0;
    RebuildDatabaseNameIndex();
    constexpr int32_t kRead = 0x1000, kSystem = 0x100, kUser = 0x200;
    constexpr int32_t kTypeName = 0x10000, kDataName = 0x20000, kFieldName = 0x40000;
    const std::vector<std::string> names{"", "Items", "c", "m"};
    auto Db = [&](int32_t type, int32_t data, int32_t field, int32_t flags, int32_t side) {
        return Cmd(250, {type, data, field, flags, side}, 0, names);
    };
    SetVar(1, 9);
    SetVar(2, 3);
    auto& list = Prepared({
        Db(5, 7, 8, kSystem | kTypeName | kDataName | kFieldName, V(1)),   // 0: system c.m := V1
        Db(0, V(2), 0, kUser | 1 << 4, 5),                                 // 1: user row V2 .n += 5
        Db(0, 6, 2, kRead | kSystem, V(3)),                               // 2: V3 := system row 6 .m (default)
        Db(0, 2, 0, kDataName, V(1)),                                      // 3: changeable data names stay
        Db(0, 1, 1, 0, V(1)),                                              // 4: a text field stays plain
        Db(0, -1, 0, 0, V(1)),                                             // 5: a negative row stays plain
        Db(0, 1, 0, 0x300, V(1)),                                          // 6: selector 3 stays plain
    });
    EXPECT_EQ(Codes(list), (std::vector<int32_t>{250100, 250100, 250101, 250, 250, 250, 250, -1}));
    EXPECT_EQ(std::vector<int32_t>(list[0].arguments.begin() + 1, list[0].arguments.begin() + 5),
              (std::vector<int32_t>{0, 2, 2, kSystem}));
    EXPECT_EQ(list[0].jumpTargets, (std::vector<int32_t>{1, 1, 0, 0, 1}));
    EXPECT_EQ(list[1].jumpTargets, (std::vector<int32_t>{1, 0, 1, 0, 0}));
    EXPECT_EQ(list[3].arguments[4], kDataName);
    RunCommon();
    EXPECT_EQ(g_SystemDataBase.GetDatabaseInt(0, 2, 2), 9);
    EXPECT_EQ(g_ChangeableDataBase.GetDatabaseInt(0, 2, 2), 77);
    EXPECT_EQ(g_UserDataBase.GetDatabaseInt(0, 3, 0), 5);
    EXPECT_EQ(Var(3), 77);
    TakeReports();   // the plain commands' own reports
    // A write past the last row grows the type; a negative row is reported.
    SetVar(2, 5);
    auto& grow = Prepared({Db(0, V(2), 0, kUser | 2 << 4, 4), Db(0, V(4), 0, kUser, 1)});
    SetVar(4, -2);
    RunCommon();
    EXPECT_EQ(g_UserDataBase.GetDataCount(0), 6);
    EXPECT_EQ(g_UserDataBase.GetDatabaseInt(0, 5, 0), -4);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"DB操作：データ番号がマイナスです！ => データ -2"});
    EXPECT_EQ(Codes(grow)[1], 250100);
    // Prepared again, the same forms.
    PrecompileCommonEvents();
    EXPECT_EQ(Codes(CommonEventList[1].commands)[0], 250100);
    // Two string arguments are enough for the pre-pass to resolve a name
    // (the handler looks names up only with four).
    auto& two = Prepared({Cmd(250, {5, 1, 0, kSystem | kTypeName, V(1)}, 0, {"", "Items"})});
    EXPECT_EQ(Codes(two)[0], 250100);
    EXPECT_EQ(two[0].arguments[1], 0);
    RunCommon();
    EXPECT_EQ(g_SystemDataBase.GetDatabaseInt(0, 1, 0), 9);
}

// A remainder by a zero operand gives 0 whether a map event runs the
// database command or a common event runs its prepared form.
TEST_F(PrepassTest, ADatabaseRemainderByZeroIsZeroInBothForms) {
    const Game_DataBase saved = g_ChangeableDataBase;
    g_ChangeableDataBase = Game_DataBase();
    state_test::AddType(g_ChangeableDataBase, {1000, 1001}, 2);
    constexpr int32_t kRemainder = 5 << 4, kRead = 0x1000;
    // Cell (0, 1, 0) %= V0 (0); V1 %= cell (0, 1, 1) (0).
    const std::vector<EventCommand> commands{Cmd(250, {0, 1, 0, kRemainder, V(0)}),
                                             Cmd(250, {0, 1, 1, kRemainder | kRead, V(1)})};
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "common event" : "map event");
        g_ChangeableDataBase.SetDatabaseInt(0, 1, 0, 7);
        g_ChangeableDataBase.SetDatabaseInt(0, 1, 1, 0);
        SetVar(0, 0);
        SetVar(1, 9);
        if (prepared) {
            EXPECT_EQ(Codes(Prepared(commands)), (std::vector<int32_t>{250100, 250101, -1}));
            RunCommon();
        } else {
            std::vector<EventCommand> list = Commands(commands);
            EXPECT_GT(RunToEnd(list), 0);
        }
        EXPECT_EQ(g_ChangeableDataBase.GetDatabaseInt(0, 1, 0), 0);
        EXPECT_EQ(Var(1), 0);
    }
    EXPECT_TRUE(TakeReports().empty());
    g_ChangeableDataBase = saved;
}

// Rows removed after the pre-pass bound their cells: the prepared commands
// go on as a map event's would. A data number read from a removed row is
// its field's default, and a write to a removed row grows the type again.
TEST_F(PrepassTest, CellsOfRemovedRowsTakeTheGeneralPath) {
    const Game_DataBase saved = g_ChangeableDataBase;
    g_ChangeableDataBase = Game_DataBase();
    state_test::AddType(g_ChangeableDataBase, {1000, 1001}, 6, {2, 9});
    auto cell = [](int data, int field) { return 1100000000 + data * 100 + field; };
    SetVar(5, 33);
    auto& list = Prepared({Cmd(252, {0, 3, 0, 0x1000, 3}),           // rows 3 to 5 go
                           Cmd(250, {0, cell(4, 0), 1, 0, V(5)}),     // row (row 4, field 0), field 1 := V5
                           Cmd(121, {cell(5, 1), 42, 0, 0})});        // row 5, field 1 := 42
    ASSERT_EQ(Codes(list), (std::vector<int32_t>{252, 250100, 210000, -1}));
    RunCommon();
    EXPECT_EQ(g_ChangeableDataBase.GetDatabaseInt(0, 2, 1), 33);   // row 2: the default of field 0
    EXPECT_EQ(g_ChangeableDataBase.GetDataCount(0), 6);
    EXPECT_EQ(g_ChangeableDataBase.GetDatabaseInt(0, 5, 1), 42);
    EXPECT_TRUE(TakeReports().empty());
    g_ChangeableDataBase = saved;
}

// A prepared number branch that compares with a cell of a removed row
// compares with what a map event reads there, the field's default, not 0.
TEST_F(PrepassTest, BranchesOnCellsOfRemovedRowsReadTheFieldsDefault) {
    const Game_DataBase saved = g_ChangeableDataBase;
    const int32_t cell = 1100000000 + 4 * 100;   // type 0, row 4, field 0
    struct Case {
        const char* name;
        EventCommand branch;
    } cases[] = {
        {"one condition", Cmd(111, {1, V(0), cell, 2})},
        {"two conditions", Cmd(111, {2, V(2), 1, 2 | kLiteral, V(0), cell, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_ChangeableDataBase = Game_DataBase();
        state_test::AddType(g_ChangeableDataBase, {1000}, 6, {7});
        SetVar(0, 7);
        SetVar(1, 0);
        SetVar(2, 0);
        const bool two = c.branch.arguments[1] == 2;
        std::vector<EventCommand> commands{Cmd(252, {0, 3, 0, 0x1000, 3}), c.branch};   // rows 3 to 5 go
        if (two) commands.push_back(Cmd(401, {1}));
        commands.insert(commands.end(), {Cmd(401, {two ? 2 : 1}), Set(1, 1, 1), Cmd(420, {0}), Set(1, 2, 1), Cmd(499)});
        auto& list = Prepared(commands);
        ASSERT_FALSE(list[1].jumpTargets.empty());
        RunCommon();
        EXPECT_EQ(Var(1), 1);
    }
    EXPECT_TRUE(TakeReports().empty());
    g_ChangeableDataBase = saved;
}

TEST_F(PrepassTest, RunningItAgainGivesTheSameLists) {
    Prepared({Cmd(170), Cmd(103, {}, 1), Cmd(103, {}, 1), If(0, 2, 1, 1), Cmd(401, {1}, 1), Cmd(171, {}, 2),
              Cmd(499, {}, 1), Cmd(176, {}, 1), Cmd(498), Cmd(179, {0}), Cmd(498), Set(0, 1), Cmd(420, {0}),
              Cmd(212, {}, 0, {"a"}), Cmd(213, {}, 0, {"a"})});
    std::vector<CommonEvent> first = CommonEventList;
    PrecompileCommonEvents();
    EXPECT_TRUE(first == CommonEventList);
}

TEST_F(PrepassTest, TheValueLogSwitchesThePrepassOffInTestPlay) {
    world_.testPlay = true;
    CommonEventList[1].commands = Commands({Cmd(170), Cmd(171, {}, 1), Cmd(498)});
    CommonEventList[7].commands = Commands({Cmd(106, {}, 0, {"ValWatch:V0"})});
    std::vector<CommonEvent> before = CommonEventList;
    PrecompileCommonEvents();
    EXPECT_TRUE(before == CommonEventList);
    EXPECT_FALSE(map_.title.empty());
}

TEST_F(PrepassTest, BindingsFollowTheirPlaceWhenTablesAreRebuilt) {
    Prepared({If(3, 2, 5), Cmd(401, {1}), Set(4, 1, 1), Cmd(499)});
    g_VariableStore.variableBlocks[0].clear();   // the variable is gone: reads 0, no write
    RunCommon();
    ResetStore();
    SetVar(3, 5);
    RunCommon();
    EXPECT_EQ(Var(4), 1);
}

} // namespace
} // namespace interpreter_test
