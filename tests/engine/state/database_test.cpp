// The database model: cell access with its fallbacks and reports, names
// through the naming modes, row editing of the changeable database and the
// name index.
#include "state_fixture.h"

using namespace state_test;

namespace {

// Fixture for the cases here. DatabaseReadErrorFlag is a global, so it is cleared both before and
// after a case; otherwise a read that failed in one case would make the flag checks of a later one
// wrong.
class DatabaseTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        DatabaseReadErrorFlag = 0;
    }
    void TearDown() override {
        DatabaseReadErrorFlag = 0;
        StateTest::TearDown();
    }
};

// A field code carries the kind in its thousands and the entry within that kind in the rest: 1005
// is entry 5 of the row's numbers, 2000 entry 0 of its strings. Field position and entry are
// therefore independent, and here field 1 uses the last number entry while fields 3 to 7 use
// entries 0 to 4.
TEST_F(DatabaseTest, CellsByFieldCode) {
    Game_DataBase& db = g_UserDataBase;
    // Field 0 is a string, field 1 reads number entry 5, field 2 has no storage.
    AddType(db, {2000, 1005, 3000, 1000, 1001, 1002, 1003, 1004}, 2, {0, 9, 0, 1, 1, 1, 1, 1});
    // The highest number code is 1005, so the row holds entries 0 to 5, six in all.
    EXPECT_EQ(db.types[0].rows[0].numbers.size(), 6u);
    EXPECT_EQ(db.GetDatabaseInt(0, 1, 1), 9);   // the default of field 1 went to entry 5
    EXPECT_TRUE(db.SetDatabaseInt(0, 1, 1, 44));
    EXPECT_EQ(db.types[0].rows[1].numbers[5], 44);
    // Refused writes answer false and file no report, as the empty report list further down
    // confirms.
    EXPECT_FALSE(db.SetDatabaseInt(0, 1, 0, 1));        // a string field
    EXPECT_FALSE(db.SetDatabaseInt(0, 1, 2, 1));        // no storage
    EXPECT_FALSE(db.SetDatabaseString(0, 1, 2, "x"));
    EXPECT_FALSE(db.SetDatabaseInt(0, 2, 1, 1));        // no such row: never grows
    EXPECT_EQ(db.GetDatabaseInt(0, 1, 2), 0);
    EXPECT_EQ(db.GetDatabaseString(0, 1, 2), "<<ERROR>>");
    // A number field read as a string gives the error text, not the number in digits.
    EXPECT_EQ(db.GetDatabaseString(0, 1, 1), "<<ERROR>>");
    std::string also;
    EXPECT_TRUE(db.SetDatabaseString(0, 0, 0, "name"));
    EXPECT_EQ(db.GetDatabaseString(0, 0, 0, &also), "name");
    EXPECT_EQ(also, "name");
    EXPECT_TRUE(world_.reports.empty());
    // For a type that does not exist the two counts differ: no fields is 0, but the row count is
    // -1, which keeps it apart from a type with zero rows.
    EXPECT_EQ(db.GetFieldCount(3), 0);
    EXPECT_EQ(db.GetDataCount(3), -1);
    // The type has fields 0 to 7, so 8 is the first position past the end.
    EXPECT_EQ(db.GetFieldKind(0, 8), -1);
}

// The fallback depends on which part of the address is missing. With only the row missing, the
// field is still known, so a number read gives its default (7) and a string read of a string field
// gives blank text. With the type or field missing there is nothing to go by, and the reads give 0
// and the error text.
TEST_F(DatabaseTest, MissingCellsReadFallbacksWithReports) {
    for (Game_DataBase* db : {&g_UserDataBase, &g_ChangeableDataBase}) AddType(*db, {1000, 2000}, 10, {7, 0});
    struct Case {
        const char* name;
        Game_DataBase* db;
        int type, data, field;
        int32_t number;
        std::string text;
        std::string report;   // of each read; "" none
    } cases[] = {
        {"user: missing row gives the default", &g_UserDataBase, 0, 50, 0, 7, "<<ERROR>>",
         "【ユーザDB】エラー：タイプ 0 に存在しないデータ番号 50 を読みに行っています"},
        {"changeable: missing row, silently", &g_ChangeableDataBase, 0, 50, 0, 7, "<<ERROR>>", ""},
        {"changeable: missing row of a string field", &g_ChangeableDataBase, 0, 50, 1, 0, "", ""},
        {"missing type", &g_UserDataBase, 4, 0, 0, 0, "<<ERROR>>",
         "【ユーザDB】エラー：存在しないタイプ番号 4 を読みに行っています"},
        {"missing field", &g_ChangeableDataBase, 0, 1, 5, 0, "<<ERROR>>", "エラー：存在しない内容番号を読みに行っています"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.db->GetDatabaseInt(c.type, c.data, c.field), c.number);
        EXPECT_EQ(c.db->GetDatabaseString(c.type, c.data, c.field), c.text);
        // One number read and one string read were made, so a reporting case leaves the same text
        // twice, in that order.
        std::vector<std::string> want;
        if (!c.report.empty()) want = {c.report, c.report};
        EXPECT_EQ(TakeReports(), want);
        EXPECT_EQ(DatabaseReadErrorFlag, c.report.empty() ? 0 : 1);
        // The flag stays up once raised, so it is lowered by hand; a silent case following a
        // reporting one would otherwise see 1.
        DatabaseReadErrorFlag = 0;
    }
}

// With no types at all, the two writes answer true although there is no cell to store into, so the
// result alone does not tell a caller that the value was kept. The report and the flag do.
TEST_F(DatabaseTest, ChangeableDatabaseWithoutTypes) {
    Game_DataBase snapshot;   // a save that carried no database
    EXPECT_EQ(snapshot.GetDatabaseInt(0, 0, 0), 0);
    EXPECT_EQ(snapshot.GetDatabaseString(0, 0, 0), "<<ERROR>>");
    EXPECT_TRUE(snapshot.SetDatabaseInt(0, 0, 0, 1));
    EXPECT_TRUE(snapshot.SetDatabaseString(0, 0, 0, "x"));
    EXPECT_EQ(TakeReports(), std::vector<std::string>(4, "【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"));
    EXPECT_EQ(DatabaseReadErrorFlag, 1);
}

TEST_F(DatabaseTest, ResizeKeepsNamesInStepAndFillsDefaults) {
    Game_DataBase& db = g_UserDataBase;
    AddType(db, {1000, 2000}, 3, {7, 0});
    // Five names for three rows, deliberately out of step: resizing to 2 must cut the name list to
    // the new row count, not shorten it by the one row removed.
    db.definitions[0].dataNames = {"a", "b", "c", "d", "e"};
    db.ResizeType(0, 2);
    EXPECT_EQ(db.types[0].rows.size(), 2u);
    EXPECT_EQ(db.definitions[0].dataNames, (std::vector<std::string>{"a", "b"}));
    db.ResizeType(0, 4);
    EXPECT_EQ(db.definitions[0].dataNames, (std::vector<std::string>{"a", "b", "", ""}));
    // Rows added by growing start from the field defaults, 7 for the number and blank for the
    // string, while their names are blank.
    EXPECT_EQ(db.types[0].rows[3].numbers, std::vector<int32_t>{7});
    EXPECT_EQ(db.types[0].rows[3].strings, std::vector<std::string>{""});
    db.ResizeType(5, 1);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"このDBにタイプ5は存在しません、対象DBを間違えていないかご確認下さい"});
    // Resizing a missing type is reported but leaves the read error flag down, unlike a failed
    // read.
    EXPECT_EQ(DatabaseReadErrorFlag, 0);
}

TEST_F(DatabaseTest, DataNamesThroughNamingModes) {
    Game_DataBase& u = g_UserDataBase;
    for (int t = 0; t < 4; ++t) AddType(u, {2000}, 3);
    u.definitions[0].dataNames = {"zero", "one", "two"};
    u.definitions[1].dataNames = {"x", "y", "z"};
    // The blank names of types 2 and 3 are not shown, as mode 2 takes the text from elsewhere, but
    // the length of the list still decides which row numbers are valid.
    u.definitions[2].dataNames = {"", "", ""};
    u.definitions[3].dataNames = {"", "", ""};
    u.types[1].namingMode = 1;
    u.types[1].rows[1].strings[0] = "first string";
    u.types[2].namingMode = 2;   // named as type 1 (the nearest before it that is not 2)
    u.types[3].namingMode = 2;
    AddType(g_SystemDataBase, {2000}, 2);
    g_SystemDataBase.definitions[0].dataNames = {"sys0", "sys1"};
    g_SystemDataBase.types[0].namingMode = 10000;   // points at itself through the system link
    AddType(g_ChangeableDataBase, {2000}, 2);
    g_ChangeableDataBase.definitions[0].dataNames = {"", ""};
    g_ChangeableDataBase.types[0].namingMode = 20000;   // user type 0
    RebuildDatabaseNameIndex();
    struct Case { const Game_DataBase* db; int type, data; std::string want; } cases[] = {
        {&u, 0, 2, "two"},
        {&u, 1, 1, "first string"},
        {&u, 3, 1, "first string"},
        {&u, 0, 3, "×NoData"},
        {&u, 9, 0, "×NoData"},
        {&g_ChangeableDataBase, 0, 1, "one"},
        {&g_SystemDataBase, 0, 1, "×NoData"},   // its target has its own mode
    };
    for (const auto& c : cases) EXPECT_EQ(c.db->GetDataName(c.type, c.data), c.want) << c.type << "/" << c.data;
    // The modes change after the rebuild and no new rebuild follows, so a lookup may not rely on
    // targets worked out for the old modes.
    u.types[0].namingMode = u.types[1].namingMode = 2;
    EXPECT_EQ(u.GetDataName(3, 0), "×NoData");   // mode 2 all the way down
    // Two databases naming through each other: stopped at depth 51.
    u.types[0].namingMode = 30000;   // changeable type 0
    g_ChangeableDataBase.types[0].namingMode = 20000;
    EXPECT_EQ(u.GetDataName(0, 1), "×LoopError");
}

// A row's name found the long way: a mode-2 type walks back over the types
// before it to the nearest whose mode is not 2, on every call.
std::string WalkedDataName(const Game_DataBase& db, int32_t type, int32_t data, int32_t depth = 0) {
    const std::string none = "×NoData";
    if (depth > 50) return "×LoopError";
    // The row must be within the type's own name list whatever the mode, even when the name is
    // then taken from a string or another type. A type with 4 rows and 3 names gives ×NoData for
    // row 3.
    if (type < 0 || data < 0 || size_t(type) >= db.definitions.size() ||
        size_t(data) >= db.definitions[size_t(type)].dataNames.size())
        return none;
    // A type that has a definition but no entry in types counts as mode 0 and uses its listed
    // names.
    const int32_t mode = size_t(type) < db.types.size() ? db.types[size_t(type)].namingMode : 0;
    if (mode == 0) return db.definitions[size_t(type)].dataNames[size_t(data)];
    if (mode == 1) {
        if (size_t(type) >= db.types.size() || size_t(data) >= db.types[size_t(type)].rows.size()) return none;
        const auto& strings = db.types[size_t(type)].rows[size_t(data)].strings;
        // A row without strings has a blank name, which is different from ×NoData.
        return strings.empty() ? std::string() : strings[0];
    }
    if (mode == 2) {
        // With modes 0, 2, 2, type 2 passes over type 1 and lands on type 0. If the run reaches
        // down to type 0, target ends at -1 and there is no name.
        int32_t target = type - 1;
        while (target >= 0 && db.types[size_t(target)].namingMode == 2) --target;
        if (target < 0 || size_t(data) >= db.definitions[size_t(target)].dataNames.size()) return none;
        return WalkedDataName(db, target, data, depth + 1);
    }
    // The ten-thousands of the mode choose the database in this order and the rest is the type:
    // 20001 is type 1 of the user database. This order is not the selector order of the name
    // index, which is changeable, system, user.
    const Game_DataBase* linked[3] = {db.systemDataBase, db.userDataBase, db.changeableDataBase};
    for (int i = 0; i < 3; ++i) {
        if (mode / 10000 != i + 1 || !linked[i]) continue;
        const Game_DataBase& other = *linked[i];
        const int32_t t = mode % 10000;
        // A target with the very same mode would only send the lookup on to itself, so it ends
        // here as ×NoData. Two databases linking to each other have different modes, such as 30000
        // and 20000, and are stopped by the depth instead.
        if (size_t(t) >= other.definitions.size() || size_t(data) >= other.definitions[size_t(t)].dataNames.size() ||
            (size_t(t) < other.types.size() && other.types[size_t(t)].namingMode == mode))
            return none;
        return WalkedDataName(other, t, data, depth + 1);
    }
    // A mode that matches no case, or whose database is not linked, gives a blank name.
    return {};
}

// The index names every row as GetDataName does on its own, however the
// naming modes chain: runs of mode 2 from type 0 or after a named type,
// links into such runs from the other databases, links that loop. The
// targets the rebuild found stay for the names asked for one at a time,
// which give what the walk gives, also once the types have changed.
TEST_F(DatabaseTest, NameIndexNamesRowsAsGetDataNameDoes) {
    struct Layout { const char* name; std::vector<int32_t> user, changeable, system; };
    const Layout layouts[] = {
        {"mode 2 down to type 0", {2, 2, 2}, {0}, {0}},
        {"runs after a listed and a string-named type", {0, 2, 2, 1, 2, 2, 0, 2}, {2, 1}, {0}},
        {"links into runs of the other databases", {0, 2, 30001, 2}, {1, 2, 10002}, {0, 2, 20001, 2}},
        {"links that loop", {30000, 2, 2}, {20000, 2}, {10000, 2}},
    };
    Game_DataBase* all[3] = {&g_ChangeableDataBase, &g_SystemDataBase, &g_UserDataBase};   // by selector
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::vector<int32_t>* modes[3] = {&layout.changeable, &layout.system, &layout.user};
        for (int selector = 0; selector < 3; ++selector) {
            Game_DataBase& db = *all[selector];
            db = Game_DataBase{};
            // The fresh object has lost its kind, which must be set again. Kinds are numbered
            // differently from selectors: changeable is 1, system 2 and user 0.
            db.kind = selector == 0 ? 1 : selector == 1 ? 2 : 0;
            for (size_t t = 0; t < modes[selector]->size(); ++t) {
                AddType(db, {2000}, 4);
                db.types[t].namingMode = (*modes[selector])[t];
                auto& names = db.definitions[t].dataNames;
                names.resize(4 - t % 2);   // some rows without a listed name
                for (size_t r = 0; r < names.size(); ++r) {
                    // The remainder by 3 gives rows 0 and 3 the same name, so the index has
                    // duplicates to settle.
                    names[r] = "n" + std::to_string(selector) + "." + std::to_string(t) + "." + std::to_string(r % 3);
                    db.types[t].rows[r].strings[0] = "s" + std::to_string(t) + "." + std::to_string(r);
                }
            }
        }
        RebuildDatabaseNameIndex();
        for (int selector = 0; selector < 3; ++selector) {
            const Game_DataBase& db = *all[selector];
            ASSERT_EQ(g_DatabaseNameIndex[selector].dataNames.size(), db.types.size());
            for (int32_t t = 0; t < int32_t(db.types.size()); ++t) {
                std::map<std::string, int32_t> want;
                // Going from the last row down lets a lower row overwrite a higher one with the
                // same name, so the lowest number is kept. Rows beyond the name list take part
                // too, under ×NoData.
                for (int32_t r = db.GetDataCount(t) - 1; r >= 0; --r) want[db.GetDataName(t, r)] = r;
                EXPECT_EQ(g_DatabaseNameIndex[selector].dataNames[size_t(t)], want) << selector << "/" << t;
            }
        }
        auto expectWalkedNames = [&] {
            for (int selector = 0; selector < 3; ++selector) {
                const Game_DataBase& db = *all[selector];
                // Types and rows run from one below the first to one past the last, so both edges
                // of the valid range are compared as well.
                for (int32_t t = -1; t <= int32_t(db.types.size()); ++t)
                    for (int32_t r = -1; r <= 4; ++r)
                        EXPECT_EQ(db.GetDataName(t, r), WalkedDataName(db, t, r)) << selector << "/" << t << "/" << r;
            }
        };
        for (const Game_DataBase* db : all) EXPECT_EQ(db->namingTargets, db->NamingTargets());
        expectWalkedNames();
        // New types after the rebuild: a run of mode 2 reaching back into
        // the old ones, and an old type named by the new run's type.
        Game_DataBase& user = g_UserDataBase;
        const size_t old = user.types.size();
        // In the first layout, new type 3 continues the run down to type 0 and has no name, while
        // type 5 is named by type 4, whose strings are blank, and so gets a blank name.
        user.SetTypeCount(int32_t(old) + 3);
        for (size_t t = old; t < user.types.size(); ++t) {
            user.types[t].namingMode = t == old + 1 ? 1 : 2;
            user.ResizeType(int32_t(t), 4);
        }
        expectWalkedNames();
    }
}

TEST_F(DatabaseTest, InsertAndRemoveRows) {
    AddType(g_ChangeableDataBase, {1000}, 3, {5});
    // The cases run on one table and each starts from the rows the previous one left, so their
    // order matters: 3 rows grow to 5 to reach the position, 2 more make 7, removing from 6 takes
    // just the last row, and 6 + 9994 reaches exactly 10000.
    struct Case { const char* name; bool insert; int position, count; bool ok; size_t rows; } cases[] = {
        {"insert beyond the end grows first", true, 5, 2, true, 7},
        {"remove past the end cuts the count", false, 6, 5, true, 6},
        {"remove at the end", false, 6, 1, false, 6},
        {"negative count", true, 0, -1, false, 6},
        {"up to the limit", true, 0, 9994, true, 10000},
        {"over the limit", true, 0, 1, false, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = c.insert ? InsertDatabaseData(0, c.position, c.count) : RemoveDatabaseData(0, c.position, c.count);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(g_ChangeableDataBase.types[0].rows.size(), c.rows);
    }
    EXPECT_EQ(g_ChangeableDataBase.types[0].rows[5].numbers, std::vector<int32_t>{5});
    RemoveDatabaseData(0, 0, 10000);
    EXPECT_EQ(g_ChangeableDataBase.types[0].rows.size(), 0u);
    // A far insertion point counts against the limit before anything grows.
    EXPECT_FALSE(InsertDatabaseData(0, 50000000, 1));
    EXPECT_EQ(g_ChangeableDataBase.types[0].rows.size(), 0u);
    // The highest position that works on an empty type: 9999 rows are filled in before it, and the
    // inserted one makes 10000.
    EXPECT_TRUE(InsertDatabaseData(0, 9999, 1));
    EXPECT_EQ(g_ChangeableDataBase.types[0].rows.size(), 10000u);
}

TEST_F(DatabaseTest, ResetRowToDefaults) {
    AddType(g_ChangeableDataBase, {1000, 2000, 1001}, 2, {4, 0, 6});
    g_ChangeableDataBase.types[0].rows[1] = {{9, 9}, {"text"}};
    ResetDatabaseData(0, 1);
    // Defaults are listed by field, not by number entry: the 0 belongs to the string field, so the
    // two number entries get 4 and 6.
    EXPECT_EQ(g_ChangeableDataBase.types[0].rows[1].numbers, (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(g_ChangeableDataBase.types[0].rows[1].strings, std::vector<std::string>{""});
    ResetDatabaseData(0, 7);   // no such row: nothing
    EXPECT_TRUE(world_.reports.empty());
    // Type and row number are checked separately, so one call can file two reports, the type
    // first. A negative row is reported, whereas one past the end is passed over in silence.
    ResetDatabaseData(3, -1);
    EXPECT_EQ(TakeReports(), (std::vector<std::string>{"DB初期化:初期化しようとしたタイプ番号3がありません",
                                                       "DB初期化:初期化しようとしたデータ番号 -1 はマイナスです"}));
}

TEST_F(DatabaseTest, NameIndexAfterRemovingRows) {
    AddType(g_ChangeableDataBase, {1000}, 7);
    auto& names = g_ChangeableDataBase.definitions[0].dataNames;
    names = {"r0", "twin", "twin", "r3", "r4", "r5", "r6"};
    g_ChangeableDataBase.definitions[0].name = "Items";
    g_ChangeableDataBase.definitions[0].fieldNames = {"price"};
    RebuildDatabaseNameIndex();
    const DatabaseNameIndex& index = g_DatabaseNameIndex[0];
    EXPECT_EQ(index.typeNames.at("Items"), 0);
    EXPECT_EQ(index.fieldNames[0].at("price"), 0);
    EXPECT_EQ(index.dataNames[0].at("twin"), 1);   // the lower number
    RemoveDatabaseData(0, 3, 2);
    // Removing rows does not move the index; the caller follows it with a shift at the same
    // position and the negated count. Had the removal already moved r5 to 3, this shift would have
    // marked it as removed.
    ShiftDatabaseNameIndex(0, 0, 3, -2);
    // Names of removed rows stay in the index with -1, so a lookup has to check the number and not
    // just whether the name is found.
    EXPECT_EQ(index.dataNames[0].at("r3"), -1);
    EXPECT_EQ(index.dataNames[0].at("r4"), -1);
    EXPECT_EQ(index.dataNames[0].at("r5"), 3);
    EXPECT_EQ(index.dataNames[0].at("r0"), 0);
    // A positive count moves numbers at or above the position up, so twin goes from 1 to 3 and r0
    // stays. Only the index changes here; no rows are inserted.
    ShiftDatabaseNameIndex(0, 0, 1, 2);
    EXPECT_EQ(index.dataNames[0].at("twin"), 3);
    EXPECT_EQ(index.dataNames[0].at("r0"), 0);
    ShiftDatabaseNameIndex(0, 9, 0, 1);   // no such type: nothing
    EXPECT_EQ(g_UserDataBase.changeableDataBase, &g_ChangeableDataBase);
}

TEST_F(DatabaseTest, OlderTypeLayoutIsUpgraded) {
    AddType(g_ChangeableDataBase, {1000, 1001, 1002}, 2);
    // Codes are built from the kinds with a separate count for each: the 2 becomes 2000, the first
    // string, and the 1 after it 1003, the fourth number. Existing rows gain the new entries, with
    // 8 as the default of the last field.
    const uint8_t kinds[] = {1, 1, 1, 2, 1};
    const int32_t defaults[] = {0, 0, 0, 0, 8};
    g_ChangeableDataBase.UpgradeTypeFields(0, kinds, 5, defaults, 5);
    EXPECT_EQ(g_ChangeableDataBase.types[0].fieldCodes, (std::vector<int32_t>{1000, 1001, 1002, 2000, 1003}));
    EXPECT_EQ(g_ChangeableDataBase.types[0].rows[1].numbers, (std::vector<int32_t>{0, 0, 0, 8}));
    EXPECT_EQ(g_ChangeableDataBase.types[0].rows[1].strings, std::vector<std::string>{""});
    g_ChangeableDataBase.SetTypeCount(3);
    EXPECT_EQ(g_ChangeableDataBase.types.size(), 3u);
    EXPECT_EQ(g_ChangeableDataBase.definitions.size(), 3u);
    // A type added by raising the type count starts with one row, not zero.
    EXPECT_EQ(g_ChangeableDataBase.GetDataCount(2), 1);
    g_ChangeableDataBase.SetTypeCount(1);
    EXPECT_EQ(g_ChangeableDataBase.definitions.size(), 1u);
}

} // namespace
