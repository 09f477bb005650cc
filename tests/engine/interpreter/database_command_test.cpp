// The database command (250) and the row insert, remove and copy command
// (252) on small databases, with names through the name index.
#include "engine/state/database_files.h"
#include "interpreter_fixture.h"

namespace interpreter_test {
namespace {

constexpr int32_t kWrite = 0x0000, kRead = 0x1000;
constexpr int32_t kSystem = 0x100, kUser = 0x200;
constexpr int32_t kTypeName = 0x10000, kDataName = 0x20000, kFieldName = 0x40000;
constexpr int32_t S(int n) { return 3000000 + n; }   // string variable n
int32_t Op(int op) { return op << 4; }

class DatabaseCommandTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        savedCounts_ = InitialChangeableRowCounts;
        g_VariableStore.stringVariables.assign(20, std::string());
        // Type 0 unused; types 1-3: two number fields and one text field.
        for (Game_DataBase* db : {&g_ChangeableDataBase, &g_UserDataBase, &g_SystemDataBase}) {
            state_test::AddType(*db, {1000}, 1);
            for (int t = 1; t <= 3; ++t) state_test::AddType(*db, {1000, 1001, 2000}, 6, {7, 0, 0});
        }
        Game_DataBase& c = g_ChangeableDataBase;
        c.definitions[3].name = "Items";
        c.definitions[3].dataNames = {"Sword", "Shield", "Potion"};
        c.definitions[3].fieldNames = {"Price", "lv\\d[1]", "Text"};
        g_SystemDataBase.ResizeType(2, 16);   // 6 rows in its file, 10 added by the loader
        RebuildDatabaseNameIndex();
    }
    void TearDown() override {
        InitialChangeableRowCounts = savedCounts_;
        for (auto& index : g_DatabaseNameIndex) index = DatabaseNameIndex();
        InterpreterTest::TearDown();
    }
    void Run(std::vector<EventCommand> commands) {
        std::vector<EventCommand> list = Commands(std::move(commands));
        RunToEnd(list);
    }
    // Command 250 with its four string arguments.
    static EventCommand Db(int32_t type, int32_t data, int32_t field, int32_t flags, int32_t side,
                           std::vector<std::string> strings = {"", "", "", ""}) {
        return Cmd(250, {type, data, field, flags, side}, 0, strings);
    }
    static EventCommand Rows(int32_t type, int32_t data, int32_t flags, int32_t n,
                             std::vector<std::string> strings = {"", "", "", ""}) {
        return Cmd(252, {type, data, 0, flags, n}, 0, strings);
    }
    static int32_t Cell(Game_DataBase& db, int t, int d, int f) { return db.GetDatabaseInt(t, d, f); }
    static std::string Str(int n) { return g_VariableStore.stringVariables[size_t(n)]; }
    std::vector<int32_t> savedCounts_;
};

TEST_F(DatabaseCommandTest, WritesGoToTheChangeableDatabaseWithTheOperator) {
    Game_DataBase& c = g_ChangeableDataBase;
    SetVar(4, V(5));
    SetVar(5, 3);
    SetVar(6, 0x40000000);
    struct Case {
        const char* name;
        EventCommand command;
        int32_t before, after;
    } cases[] = {
        {"the user selector still writes the changeable cell", Db(3, 5, 1, kWrite | kUser, 9), 10, 9},
        {"add", Db(3, 5, 1, Op(1), 5), 10, 15},
        {"subtract a variable", Db(3, 5, 1, Op(2), V(5)), 10, 7},
        {"the variable holds the operand's ID", Db(3, 5, 1, 1 | Op(3), V(4)), 10, 30},
        {"divide by 0 divides by 1", Db(3, 5, 1, Op(4), 0), 10, 10},
        {"remainder by 0 is 0", Db(3, 5, 1, Op(5), 0), 10, 0},
        {"larger", Db(3, 5, 1, Op(6), 4), 10, 10},
        {"smaller", Db(3, 5, 1, Op(7), 4), 10, 4},
        {"operator 8 does nothing", Db(3, 5, 1, Op(8), 4), 10, 10},
        {"multiplication wraps", Db(3, 5, 1, Op(3), V(6)), 4, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c.SetDatabaseInt(3, 5, 1, k.before);
        Run({k.command});
        EXPECT_EQ(Cell(c, 3, 5, 1), k.after);
        EXPECT_EQ(Cell(g_UserDataBase, 3, 5, 1), 0);
    }
    g_VariableStore.stringVariables[2] = "cd";
    c.SetDatabaseString(3, 1, 2, "ab");
    Run({Db(3, 1, 2, Op(1), S(2)), Db(3, 2, 2, 2, 0, {"text", "", "", ""})});
    EXPECT_EQ(c.GetDatabaseString(3, 1, 2), "abcd");
    EXPECT_EQ(c.GetDatabaseString(3, 2, 2), "text");
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(DatabaseCommandTest, WriteErrorsLeaveTheCell) {
    Game_DataBase& c = g_ChangeableDataBase;
    c.SetDatabaseInt(3, 5, 1, 10);
    SetVar(4, S(1));
    Run({Db(3, 5, 1, 0, S(10)),       // W1
         Db(3, 5, 2, 0, 4),           // W2
         Db(3, 5, 1, 1, V(4)),        // W3
         Db(3, 5, 2, 1, V(5)),        // W4 (V(5) holds 0, a number)
         Db(3, 5, 1, 2, 0),           // W5
         Db(-1, -2 - 1, -4, 0, 1)});  // E1, E2, E3 (data -3 is no reset)
    EXPECT_EQ(TakeReports(), (std::vector<std::string>{
                                 "DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました",
                                 "DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました",
                                 "DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました",
                                 "DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました",
                                 "DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました",
                                 "DB操作：タイプ番号がマイナスです！",
                                 "DB操作：データ番号がマイナスです！ => データ -3",
                                 "DB操作：内容番号がマイナスです！",
                             }));
    EXPECT_EQ(Cell(c, 3, 5, 1), 10);
    EXPECT_EQ(c.GetDatabaseString(3, 5, 2), "");
}

TEST_F(DatabaseCommandTest, MinusTwoResetsRowsToTheirDefaults) {
    Game_DataBase& c = g_ChangeableDataBase;
    InitialChangeableRowCounts = {1, 10, 6, 6};
    c.ResizeType(1, 25);
    c.SetDatabaseInt(1, 3, 0, 99);
    c.SetDatabaseInt(2, 2, 0, 98);
    c.SetDatabaseInt(2, 3, 0, 97);
    Run({Db(1, -2, 0, kWrite, 0), Db(2, 2, -2, kWrite, 0)});
    EXPECT_EQ(c.GetDataCount(1), 10);
    EXPECT_EQ(Cell(c, 1, 3, 0), 7);   // the field default
    EXPECT_EQ(Cell(c, 2, 2, 0), 7);
    EXPECT_EQ(Cell(c, 2, 3, 0), 97);
}

TEST_F(DatabaseCommandTest, ReadsCellsNamesAndCounts) {
    Game_DataBase& c = g_ChangeableDataBase;
    c.SetDatabaseInt(3, 2, 0, 40);
    g_UserDataBase.SetDatabaseInt(3, 2, 0, 50);
    g_UserDataBase.SetDatabaseString(3, 1, 2, "user text");
    SetVar(1, 2);
    Run({Db(3, 2, 0, kRead, V(0)),                              // changeable cell
         Db(3, 2, 0, kRead | kUser | Op(1), V(1)),               // user cell, added
         Db(3, 1, 2, kRead | kUser, S(3)),                       // a text cell
         Db(3, -3, -3, kRead, S(4)),                             // the type's name
         Db(0, -3, -3, kRead | kTypeName, V(2), {"", "Items", "", ""}),   // its number by name
         Db(3, 2, -3, kRead, S(5)),                              // a row's name
         Db(3, -3, 1, kRead, S(6)),                              // a field name with a number code
         Db(2, -1, 0, kRead | kSystem, V(3)),                    // system rows less the 10 added
         Db(3, -1, -1, kRead, V(4)),                             // both -1: the field count
         Db(3, 0, 0, kRead, V(7), {"", "", "Potion", "Text"}),   // names need their bits
         Db(3, 0, 0, kRead | kDataName | kFieldName, V(8), {"", "", "Shield", "Price"}),
         Db(3, 2, 0, kRead | kDataName, V(9), {"", "", "Shield"})});   // names only with four strings
    EXPECT_EQ(Var(0), 40);
    EXPECT_EQ(Var(9), 40);   // row 2 as given, not the row named
    EXPECT_EQ(Var(1), 52);
    EXPECT_EQ(Str(3), "user text");
    EXPECT_EQ(Str(4), "Items");
    EXPECT_EQ(Var(2), 3);
    EXPECT_EQ(Str(5), "Potion");
    EXPECT_EQ(Str(6), "lv2");   // field 1 + 1
    EXPECT_EQ(Var(3), 6);
    EXPECT_EQ(Var(4), 3);
    EXPECT_EQ(Var(7), 7);   // row 0, field 0: its default
    c.SetDatabaseInt(3, 1, 0, 12);
    Run({Db(3, 0, 0, kRead | kDataName | kFieldName, V(8), {"", "", "Shield", "Price"})});
    EXPECT_EQ(Var(8), 12);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(DatabaseCommandTest, ReadErrors) {
    Run({Db(9, -1, 0, kRead | kUser, V(0)),                       // R5
         Db(3, -3, -3, kRead, V(0)),                               // R1
         Db(3, 2, 0, kRead, S(1)),                                 // R6
         Db(3, 2, 2, kRead, V(1)),                                 // R7
         Db(0, 0, 0, kRead | kTypeName, V(0), {"", "Nothing", "", ""}),   // N1
         Db(3, 0, 0, kRead | kDataName, V(0), {"", "", "Nothing", ""})}); // N2
    ASSERT_EQ(world_.reports.size(), 6u);
    EXPECT_EQ(world_.reports[0].message, "DB読込 ERROR：読み込もうとしたタイプ番号が存在しません ");
    EXPECT_EQ(world_.reports[0].location, "ユーザDB タイプ9");
    EXPECT_EQ(world_.reports[1].message, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を2000000に)");
    EXPECT_EQ(world_.reports[2].location, "代入先 3000001 代入元 1103000200");
    EXPECT_EQ(world_.reports[3].message, "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (1103000202を2000001に)");
    EXPECT_EQ(world_.reports[4].location, "Nothing");
    EXPECT_EQ(world_.reports[5].message, "【DB操作】 タイプ3  には以下のデータ名は存在しません");
    EXPECT_EQ(Var(0), 0);
}

TEST_F(DatabaseCommandTest, FieldCountOfAMissingTypeIsZero) {
    // A loop over the type numbers that stops at a field count of 0: the
    // first missing type answers 0 without an error window, also with both
    // counts asked for; its row count is still reported.
    SetVar(5, 9);
    SetVar(6, 9);
    Run({Db(9, 0, -1, kRead | kUser, V(5)), Db(9, -1, -1, kRead, V(6))});
    EXPECT_EQ(Var(5), 0);
    EXPECT_EQ(Var(6), 0);
    EXPECT_TRUE(TakeReports().empty());
    SetVar(7, 9);
    Run({Db(9, -1, 0, kRead | kSystem, V(7))});
    EXPECT_EQ(TakeReports(), (std::vector<std::string>{"DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "}));
    EXPECT_EQ(Var(7), 9);
}

TEST_F(DatabaseCommandTest, InsertRemoveAndCopyRows) {
    Game_DataBase& c = g_ChangeableDataBase;
    c.ResizeType(3, 4);
    for (int d = 0; d < 4; ++d) c.SetDatabaseInt(3, d, 0, 100 + d);
    Run({Rows(3, 2, 0x0000, 5)});   // five rows at position 2
    ASSERT_EQ(c.GetDataCount(3), 9);
    EXPECT_EQ(Cell(c, 3, 2, 0), 7);
    EXPECT_EQ(Cell(c, 3, 7, 0), 102);
    EXPECT_EQ(Cell(c, 3, 8, 0), 103);
    EXPECT_EQ(g_DatabaseNameIndex[0].dataNames[3]["Potion"], 7);
    EXPECT_EQ(g_DatabaseNameIndex[0].dataNames[3]["Shield"], 1);

    Run({Rows(3, 7, 0x1000, 10)});   // removes rows 7 and 8
    EXPECT_EQ(c.GetDataCount(3), 7);
    EXPECT_EQ(g_DatabaseNameIndex[0].dataNames[3]["Potion"], -1);
    Run({Rows(3, 7, 0x1000, 1)});   // at the end: nothing
    EXPECT_EQ(c.GetDataCount(3), 7);
    // A row name removed reads as row -1, which the cell read reports.
    Run({Db(3, 0, 0, kRead | kDataName, V(0), {"", "", "Potion", ""})});
    EXPECT_EQ(TakeReports(), (std::vector<std::string>{"DB操作：データ番号がマイナスです！ => データ -1"}));

    c.ResizeType(2, 3);
    Run({Rows(2, 8, 0x0000, 2)});   // beyond the end: grows to 8, then 2 more
    EXPECT_EQ(c.GetDataCount(2), 10);
    c.ResizeType(1, 9990);
    Run({Rows(1, 0, 0x0000, 20)});   // up to 10,000 rows
    EXPECT_EQ(c.GetDataCount(1), 10000);

    c.SetDatabaseInt(3, 0, 1, 55);
    c.SetDatabaseString(3, 0, 2, "first");
    c.ResizeType(3, 5);
    Run({Rows(3, 20, 0x2000, 0)});   // copy row 0 to row 20
    EXPECT_EQ(c.GetDataCount(3), 21);
    EXPECT_EQ(Cell(c, 3, 20, 1), 55);
    EXPECT_EQ(c.GetDatabaseString(3, 20, 2), "first");
    EXPECT_EQ(Cell(c, 3, 19, 1), 0);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(DatabaseCommandTest, RowCommandErrors) {
    Game_DataBase& c = g_ChangeableDataBase;
    Run({Rows(3, 0, 0x0100, 2),                                   // C1: system database
         Rows(0, 0, 0x10000, 2, {"", "Nothing", "", ""}),         // N1
         Rows(3, 0, 0x2000, 6),                                   // C4: source beyond the rows
         Rows(9, 0, 0x2000, 0),                                   // C4: no such type
         Rows(3, -1, 0x0000, 2)});                                // C3, then the insert fails
    EXPECT_EQ(TakeReports(), (std::vector<std::string>{
                                 "DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません",
                                 "【DB操作】 以下のタイプ名は存在しません",
                                 "DB操作：データのコピーに失敗しました　タイプ・コピー先・コピー元のいずれかが範囲外です",
                                 "DB操作：データのコピーに失敗しました　タイプ・コピー先・コピー元のいずれかが範囲外です",
                                 "DB操作：データ番号がマイナスです！ => データ -1",
                             }));
    EXPECT_EQ(c.GetDataCount(3), 6);
}

} // namespace
} // namespace interpreter_test
