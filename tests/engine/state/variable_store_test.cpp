// The numeric addressing of variables: where each ID range reads and
// writes, which accesses report and which read 0 silently, character and
// database fields, the one-shot map selector, slot bindings and the
// ValWatch log.
#include "engine/shell/debug_window.h"
#include "engine/shell/error_report.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

// Numbers and strings are written by numeric ID through SetVariable and SetStringVariable, read
// back through the matching getters, and compared with the global store, the three databases and a
// fake world of map events and party members. SetUp adds the database types first and resets the
// store after them, because the store takes its block sizes from system types 14 on. Error reports
// collect in the world, and the table-driven tests drain them between steps so that a report is
// tied to the access that raised it. Several tests then resize a table or change the data version,
// and check that IDs and bound slots still find their place.
class VariableStoreTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        // System database: types 14-23 size the ten variable blocks.
        for (int t = 0; t < 24; ++t) AddType(g_SystemDataBase, {1000, 2000}, t == 14 ? 10 : t == 17 ? 50 : 1);
        // Field code 1000 makes a number field and 2000 a string field, so in user type 0 field 0
        // takes numbers and field 1 takes strings. The last list, where given, holds the defaults:
        // type 1 below has 5 and 6 in its two number fields.
        AddType(g_UserDataBase, {1000, 2000}, 1);
        AddType(g_UserDataBase, {1000, 1001, 2000}, 4, {5, 6, 0});
        // The default 77 tells an untouched changeable field from a missing one that reads 0.
        AddType(g_ChangeableDataBase, {1000, 2000}, 10, {77, 0});
        // This has to follow the system types above: block 0 gets 10 variables from type 14 and
        // block 3 gets 50 from type 17.
        g_VariableStore.Reset();
        // Naming the event is enough to create it. IDs 1234567 and 9134563 in the tests below both
        // lead to event 3456.
        world_.events[3456];
    }
};

// Where a written number lands: (range, block or table, index) by hand.
TEST_F(VariableStoreTest, IdsAddressTheirStorage) {
    // An ID splits by decimal digits. 15000203 less 15000000 is 203, so common event 2, slot 3;
    // 1001000301 is type 1, data 3, field 1. In 1234567 the last digit is the slot and the four
    // before it the event, 3456; the 2 in front plays no part.
    Game_VariableStore& s = g_VariableStore;
    struct Case {
        const char* name;
        VariableId id;
        std::function<int32_t()> cell;
    } cases[] = {
        {"map self: event 3456 slot 7 of map 1", 1234567, [&] { return s.mapSelfVariables.at(1).at(3456).at(7); }},
        {"normal variable 5", 2000005, [&] { return s.variableBlocks.at(0).at(5); }},
        {"spare 3 variable 42", 2300042, [&] { return s.variableBlocks.at(3).at(42); }},
        {"common event 2 slot 3", 15000203, [&] { return s.commonSelfNumbers.at(2).at(3); }},
        {"common event 1 slot 99", 15000199, [&] { return s.commonSelfNumbers.at(1).at(99); }},
        {"user type 1 data 3 field 1", 1001000301, [] { return g_UserDataBase.types[1].rows.at(3).numbers.at(1); }},
        {"changeable type 0 data 5", 1100000500, [] { return g_ChangeableDataBase.types[0].rows.at(5).numbers.at(0); }},
        {"system type 2 data 0", 1302000000, [] { return g_SystemDataBase.types[2].rows.at(0).numbers.at(0); }},
    };
    // The value rises with each case, so a number left by an earlier case cannot pass for the one
    // just written.
    int32_t value = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetVariable(c.id, ++value);
        // The lambda goes straight to the container, so a write and a read that agree on the same
        // wrong place would still fail here.
        EXPECT_EQ(c.cell(), value);
        EXPECT_EQ(GetVariable(c.id), value);
    }
    EXPECT_TRUE(world_.reports.empty());
}

// A write that finds no place may be dropped silently or with a report, and the read afterwards
// has its own rule: literals give themselves, most bad IDs 0, but a string variable read as a
// number and a missing party member give -1. A missing map event gives 0.
TEST_F(VariableStoreTest, ReadsAndWritesGiveTheirResultsAndReports) {
    const std::string r1 = "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません";
    struct Case {
        const char* name;
        VariableId id;
        int32_t write;
        std::vector<std::string> writeReports;
        int32_t read;
        std::vector<std::string> readReports;
    } cases[] = {
        {"negative literal", -5, 9, {}, -5, {}},
        {"largest literal", 999999, 9, {}, 999999, {}},
        {"old common self", 1500000, 9, {}, 0, {r1}},
        {"unused 1.6 million", 1600000, 9, {}, 0, {}},
        {"string variable as number", 3000000, 9, {},
         -1, {"「変数」呼び出し時の呼び出しIDが不適切です => ID 3000000"}},
        {"unused 4 million", 4000000, 9, {}, 0, {}},
        {"random up to 0", 8000000, 9, {}, 0, {}},
        {"random up to 9 (generator gives 7)", 8000009, 9, {}, 7, {}},
        {"system string as number", 9900000, 9, {}, 0, {}},
        {"unused 10 million", 10000000, 9, {}, 0, {}},
        {"common string slot as number", 15000005, 9, {"整数をコモンセルフの文字列域に代入しようとしました"}, 0, {}},
        {"common event beyond the table", 15000510, 9, {}, 0, {}},
        {"between the databases", 1200000000, 9, {"格納先 1200000000 代入値 9  変数処理:エラー、代入できません"}, 0, {}},
        {"beyond the databases", 1400000000, 9, {"格納先 1400000000 代入値 9  変数処理:エラー、代入できません"}, 0, {}},
        {"user string field", 1000000001, 9,
         {"ユーザDBの「変数」を格納すべき場所に「文字列変数」を代入しようとしました"}, 0, {}},
        {"map event beyond the map", 9100500, 9, {}, 0, {}},
        {"party member beyond the followers", 9180030, 9, {}, -1, {}},
    };
    // The reports are taken once after the write and once after the read, so the two lists are
    // checked apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetVariable(c.id, c.write);
        EXPECT_EQ(TakeReports(), c.writeReports);
        EXPECT_EQ(GetVariable(c.id), c.read);
        EXPECT_EQ(TakeReports(), c.readReports);
    }
}

// The size asked for is the index plus one: 2000010 is index 10 of a block of 10, so the report
// wants 11, and 2300070 wants 71 for block 3.
TEST_F(VariableStoreTest, WriteBeyondABlockReportsTheSizeNeededAndDoesNotGrow) {
    struct Case { VariableId id; std::string need; } cases[] = {
        {2000010, "エラー：以下の変数の保存領域が確保されていません、通常変数のサイズを11個に増やしてください"},
        {2300070, "エラー：以下の変数の保存領域が確保されていません、予備変数3のサイズを71個に増やしてください"},
        {2900001, "エラー：以下の変数の保存領域が確保されていません、予備変数9のサイズを2個に増やしてください"},
    };
    for (const auto& c : cases) {
        SetVariable(c.id, 5);
        // An assertion, since the next lines index the first report.
        ASSERT_EQ(world_.reports.size(), 1u) << c.id;
        EXPECT_EQ(world_.reports[0].location, c.need);   // location first, then the message
        EXPECT_EQ(world_.reports[0].detail, std::to_string(c.id));
        // Without this the count of one would fail from the second case on.
        world_.reports.clear();
    }
    // The refused writes to index 10 and index 70 leave the blocks at their sizes from SetUp.
    EXPECT_EQ(g_VariableStore.variableBlocks[0].size(), 10u);
    EXPECT_EQ(g_VariableStore.variableBlocks[3].size(), 50u);
}

// Reading a string from a place that holds none gives "<<ERROR>>", mostly without a report; only
// the old common self range reports on the read too. In a common event, slots 5 to 9 hold strings,
// so 15000207 works while slot 10 is refused.
TEST_F(VariableStoreTest, StringAccesses) {
    auto s6For = [](int id) {
        return "格納先 " + std::to_string(id) + " 代入値「x」  文字列操作：「文字列」を格納すべき場所に「変数」を代入しようとしました";
    };
    // ID 1000000101 is user type 0, data 1, but SetUp gave that type a single row. The write
    // therefore has to add the row, and it does so without a report.
    struct Case {
        const char* name;
        VariableId id;
        std::vector<std::string> writeReports;
        std::string read;
        std::vector<std::string> readReports = {};
    } cases[] = {
        {"string variable 10", 3000010, {}, "x"},
        {"common event 2 string slot 7", 15000207, {}, "x"},
        {"common number slot", 15000010, {"文字列をコモンセルフの整数域に代入しようとしました"}, "<<ERROR>>"},
        {"old common self", 1500001,
         {"格納先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数指定]です､格納できません"}, "<<ERROR>>",
         {"読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"}},
        {"literal", 5, {s6For(5)}, "<<ERROR>>"},
        {"normal variable", 2000001, {s6For(2000001)}, "<<ERROR>>"},
        {"system variable", 9000001, {s6For(9000001)}, "<<ERROR>>"},
        {"user string field", 1000000101, {}, "x"},
        {"user number field", 1000000100,
         {"ユーザDBの「変数」を格納すべき場所に「文字列」を代入しようとしました"}, "<<ERROR>>"},
        {"between the databases", 1250000000, {s6For(1250000000)}, "<<ERROR>>"},
        {"map event field 3 (not a string)", 9134563, {}, "<<ERROR>>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetStringVariable(c.id, nullptr, "x");
        EXPECT_EQ(TakeReports(), c.writeReports);
        EXPECT_EQ(GetStringVariable(c.id), c.read);
        EXPECT_EQ(TakeReports(), c.readReports);
    }
    // Growth: the string list to the index + 1, empty before it.
    EXPECT_EQ(g_VariableStore.stringVariables.size(), 11u);
    // Index 9 lies inside the grown list but was never written, while 3000500 below lies past its
    // end; both give an empty string, not the error text.
    EXPECT_EQ(GetStringVariable(3000009), "");
    EXPECT_EQ(GetStringVariable(3000500), "");
}

// The number table has a fixed size from the reset, while the string table grows on a write. With
// one common event loaded, event 1 therefore loses its number but keeps its string.
TEST_F(VariableStoreTest, CommonSelfTablesAndOneLoadedCommonEvent) {
    // The resize comes before the reset, which sizes the number table from this list.
    CommonEventList.resize(1);
    g_VariableStore.Reset();
    SetVariable(15000110, 4);   // number slot of common event 1: beyond the table, dropped
    EXPECT_EQ(g_VariableStore.commonSelfNumbers.size(), 1u);
    EXPECT_EQ(GetVariable(15000110), 0);
    SetVariable(15000105, 4);   // a string slot takes no number, wherever it is
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"整数をコモンセルフの文字列域に代入しようとしました"});
    SetStringVariable(15000105, nullptr, "s");   // string slot 5 of common event 1 grows the strings
    // Two entries, for common events 0 and 1: the table grew to the index plus one.
    EXPECT_EQ(g_VariableStore.commonSelfStrings.size(), 2u);
    EXPECT_EQ(GetStringVariable(15000105), "s");
    EXPECT_EQ(GetStringVariable(15000106), "");
    EXPECT_TRUE(world_.reports.empty());
}

// The selector sends the next numeric self variable access to another map and then falls back to
// -1, which stands for the current map. Accesses that do not touch a self variable must not use it
// up.
TEST_F(VariableStoreTest, SelfVariableMapIsOneShot) {
    g_VariableStore.selfVariableMap = 3;
    SetVariable(1000017, 9);               // map 3, event 1, slot 7
    EXPECT_EQ(g_VariableStore.selfVariableMap, -1);
    EXPECT_EQ(GetVariable(1000017), 0);     // the current map (1) has none
    g_VariableStore.selfVariableMap = 3;
    GetStringVariable(2000000);
    EXPECT_EQ(g_VariableStore.selfVariableMap, 3);   // string reads leave it
    EXPECT_EQ(GetVariable(1000017), 9);
    EXPECT_EQ(g_VariableStore.selfVariableMap, -1);
    g_VariableStore.selfVariableMap = 3;
    GetVariable(1100000000);                // database reads leave it too
    EXPECT_EQ(g_VariableStore.selfVariableMap, 3);
    // No map loaded: self variables read 0 and writes go nowhere.
    world_.mapId = -1;
    // The database read above left the selector at 3. If it stayed so, the write below would go to
    // map 3 instead of finding no map.
    g_VariableStore.selfVariableMap = -1;
    SetVariable(1000017, 5);
    EXPECT_EQ(GetVariable(1000017), 0);
}

// The last digit of the ID picks the field and the digits before it the event: 9100070 to 9100079
// are fields 0 to 9 of event 7.
TEST_F(VariableStoreTest, CharacterFieldsReadAndWrite) {
    FakeCharacter& ev = world_.events[7];
    // The odd half-tile positions show the rounding: -7 reads as tile -3 and 9 as tile 4, so the
    // division goes toward zero and not down.
    ev.hx = -7, ev.hy = 9, ev.height = 4, ev.options = {3}, ev.dir = 6, ev.px = 2, ev.py = -1, ev.graphic = "a.png";
    int32_t want[] = {-3, 4, -7, 9, 4, 3, 6, 2, -1, 0};
    for (int f = 0; f < 10; ++f) EXPECT_EQ(GetVariable(9100070 + f), want[f]) << f;
    EXPECT_EQ(GetStringVariable(9100079), "a.png");

    // Whole tiles are stored doubled, so 5 becomes the half-tile position 10; field 3 below is
    // stored as given.
    SetVariable(9100070, 5);   // X in tiles
    SetVariable(9100073, 11);  // half-tile Y
    SetVariable(9100077, 5);   // pixel offset X: shifted by 3
    SetVariable(9100078, -4);  // pixel offset Y: shifted by -3
    EXPECT_EQ(ev.hx, 10);
    EXPECT_EQ(ev.hy, 11);
    EXPECT_EQ(ev.px, 5);
    EXPECT_EQ(ev.py, -4);
    // With no option bytes the shadow reads 0, and the write below has to create the byte. Of 258
    // only 258 - 256 = 2 is kept.
    ev.options.clear();
    EXPECT_EQ(GetVariable(9100075), 0);
    SetVariable(9100075, 258);   // low 8 bits
    EXPECT_EQ(ev.options, std::vector<uint8_t>{2});
}

// A value is first clamped to 1 to 9, and 5 becomes 2. A diagonal then stays only on an eight-way
// event; a four-way event turns it to 2, while a party member takes 8 for the upper ones and 2 for
// the lower. So 12 becomes 9, which gives 2, 8 and 9 in the order of the columns.
TEST_F(VariableStoreTest, DirectionWritesClampAndFold) {
    world_.party.resize(3);   // the player and two followers
    struct Case { int value, fourWayEvent, fourWayParty, eightWay; } cases[] = {
        {7, 2, 8, 7}, {9, 2, 8, 9}, {1, 2, 2, 1}, {3, 2, 2, 3}, {5, 2, 2, 2},
        {0, 2, 2, 1}, {12, 2, 8, 9}, {4, 4, 4, 4}, {8, 8, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The flags are set ahead of the writes because the folding depends on them when the
        // direction is stored.
        world_.events[1].eight = false;
        world_.events[2].eight = true;
        SetVariable(9100016, c.value);
        SetVariable(9180016, c.value);   // follower 1
        SetVariable(9100026, c.value);
        EXPECT_EQ(world_.events[1].dir, c.fourWayEvent);
        EXPECT_EQ(world_.party[1].dir, c.fourWayParty);
        EXPECT_EQ(world_.events[2].dir, c.eightWay);
    }
}

// Member 0 is the player and the followers start at 1, so with three characters 9180030 is one
// past the end.
TEST_F(VariableStoreTest, PartyMembers) {
    world_.party.resize(3);
    world_.party[2].graphic = "f2.png";
    EXPECT_EQ(GetVariable(9180030), -1);                // member 3 of two followers
    EXPECT_EQ(GetStringVariable(9180039), "<<ERROR>>");
    EXPECT_EQ(GetStringVariable(9180029), "f2.png");
    // A shadow is stored twice, on the character and in the system state. Followers are counted
    // from 0 there, so member 2 lands in followerShadows[1].
    SetVariable(9180005, 4);                           // the player's shadow
    SetVariable(9180025, 6);                           // follower 2's shadow
    EXPECT_EQ(world_.party[0].Shadow(), 4);
    EXPECT_EQ(g_SystemState.playerShadow, 4);
    EXPECT_EQ(g_SystemState.followerShadows[1], 6);
    SetStringVariable(9180019, nullptr, "new.png");
    EXPECT_EQ(world_.party[1].graphic, "new.png");
    // Changing a member's graphic has to raise this flag as well as store the name.
    EXPECT_TRUE(g_EngineState.graphicReload);
    SetStringVariable(9180039, nullptr, "gone.png");   // beyond the list: ignored
    EXPECT_TRUE(world_.reports.empty());
}

// From data version 317 on, writing number field 5 or 6 refreshes the event's page; at 316 it does
// not. Field 4 does not refresh even at 317, and the graphic name, field 9, does so already at
// version 200.
TEST_F(VariableStoreTest, MapEventPageRefreshBeforeWrites) {
    world_.events[4];
    struct Case { int version; VariableId id; bool refreshed; } cases[] = {
        {317, 9100045, true}, {317, 9100046, true}, {316, 9100045, false}, {316, 9100046, false},
        {317, 9100044, false}, {200, 9100049, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        SetDataVersion(c.version);
        world_.refreshed.clear();
        // Field 9 holds the graphic's name and takes a string, so it needs the other setter.
        if (c.id % 10 == 9) SetStringVariable(c.id, nullptr, "g.png");
        else SetVariable(c.id, 2);
        // The whole list is compared, so a second refresh of event 4 would fail as well.
        EXPECT_EQ(world_.refreshed, c.refreshed ? std::vector<int>{4} : std::vector<int>{});
    }
    world_.refreshed.clear();
    SetStringVariable(9100509, nullptr, "g.png");   // no such event: no refresh, ignored
    EXPECT_TRUE(world_.refreshed.empty());
    EXPECT_TRUE(world_.reports.empty());
}

// Up to version 318 reading data 50 leaves 51 rows behind; from 319 on the table keeps its 10.
// Both give the default 77.
TEST_F(VariableStoreTest, ChangeableDatabaseGrowsOnReadOnlyForOldData) {
    struct Case { int version; size_t rowsAfterRead; } cases[] = {{318, 51}, {319, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        SetDataVersion(c.version);
        // The first case ends with 61 rows, so the table is cut back before the next one counts
        // them.
        g_ChangeableDataBase.ResizeType(0, 10);
        EXPECT_EQ(GetVariable(1100005000), 77);   // a missing row reads the field default, silently
        EXPECT_EQ(g_ChangeableDataBase.types[0].rows.size(), c.rowsAfterRead);
        SetVariable(1100006000, 3);               // writes grow for every version
        EXPECT_EQ(g_ChangeableDataBase.types[0].rows.size(), 61u);
        EXPECT_EQ(GetVariable(1100006000), 3);
        EXPECT_TRUE(world_.reports.empty());
    }
}

// A database passed in stands in for the global changeable one in both directions, so the write to
// data 1 must not reach the global table.
TEST_F(VariableStoreTest, OverrideDatabaseTakesTheChangeableRange) {
    Game_DataBase snapshot;
    AddType(snapshot, {1000}, 2);
    SetVariable(1100000100, 12, &snapshot);
    EXPECT_EQ(snapshot.types[0].rows[1].numbers[0], 12);
    EXPECT_EQ(GetVariable(1100000100, &snapshot), 12);
    EXPECT_EQ(GetVariable(1100000100), 77);   // the global one: still the default
}

// Type 1 has rows 0 to 3. Unlike the changeable database, a missing row here is reported and
// raises a flag, though the default is still returned.
TEST_F(VariableStoreTest, UserDatabaseMissingRowReports) {
    EXPECT_EQ(GetVariable(1001000900), 5);    // type 1, data 9, field 0: default 5 with a report
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, "【ユーザDB】エラー：タイプ 1 に存在しないデータ番号 9 を読みに行っています");
    EXPECT_EQ(DatabaseReadErrorFlag, 1);
    // The flag is global, so it is lowered again for the tests that follow.
    DatabaseReadErrorFlag = 0;
}

// IDs outside the known ranges, such as 1200000000 and 1400000000, count as numbers. For common
// events the slot decides: 15000005 is a string, 15000004 and 15000099 are numbers.
TEST_F(VariableStoreTest, NumberOrStringIds) {
    struct Case { VariableId id; bool number; } cases[] = {
        {-1, true}, {1600004, true}, {1600005, false}, {1600009, false}, {2999999, true},
        {3000000, false}, {3999999, false}, {15000004, true}, {15000005, false}, {15000099, true},
        {9100009, false}, {9189999, false}, {9199999, false}, {9100008, true}, {9900000, false},
        {9000000, true}, {1000000000, true}, {1000000001, false}, {1099999999, false},
        {1200000000, true}, {1300000000, true}, {1400000000, true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsNumberVariableId(c.id), c.number) << c.id;
}

// A slot remembers which place it stands for and looks the cell up on each Cell() call, so it
// outlives a move of the storage. The second argument is the common event that relative IDs refer
// to, with -1 for none: 1600003 with event 2 is the same cell as 15000203.
TEST_F(VariableStoreTest, SlotBindingsFollowMovedStorage) {
    VariableSlot block = ResolveVariableSlot(2000005, -1);
    VariableSlot cell = ResolveVariableSlot(1100000200, -1);
    VariableSlot relative = ResolveVariableSlot(1600003, 2);
    ASSERT_TRUE(block && cell && relative);
    EXPECT_FALSE(ResolveVariableSlot(1600007, 2));    // a string slot
    EXPECT_FALSE(ResolveVariableSlot(1600003, -1));   // no common event
    EXPECT_FALSE(ResolveVariableSlot(15000203, -1));  // no common event: the general path
    EXPECT_FALSE(ResolveVariableSlot(1000000001, -1));   // a string field
    EXPECT_FALSE(ResolveVariableSlot(2000010, -1));   // beyond block 0

    // Grow the database type (its rows move) and rebuild the store.
    g_ChangeableDataBase.ResizeType(0, 5000);
    *cell.Cell() = 41;
    // Reading through the general path shows that the slot wrote to the moved row and not to the
    // old memory.
    EXPECT_EQ(GetVariable(1100000200), 41);
    *relative.Cell() = 8;
    EXPECT_EQ(GetVariable(15000203), 8);
    g_SystemDataBase.ResizeType(14, 3);
    g_VariableStore.Reset();
    EXPECT_EQ(block.Cell(), nullptr);   // block 0 now holds 3: the place is gone
    // Once block 0 is long enough for index 5 again, the same slot works without being resolved
    // anew.
    g_SystemDataBase.ResizeType(14, 20);
    g_VariableStore.Reset();
    ASSERT_NE(block.Cell(), nullptr);
    *block.Cell() = 6;
    EXPECT_EQ(GetVariable(2000005), 6);
}

// A record needs a watched ID and an open debug window in test play; it is added to the log text
// and marks the window for a refresh.
TEST_F(VariableStoreTest, ValWatchLogsWatchedWrites) {
    DebugLogText.clear();
    DebugWindowRefreshPending = 0;
    ValWatchSet[5] = true;
    ValWatchSet[3000001] = true;
    SetVariable(5, 42);   // watched, but the debug window is closed
    EXPECT_TRUE(DebugLogText.empty());
    EXPECT_EQ(DebugWindowRefreshPending, 0);
    world_.testPlay = world_.debugWindow = true;
    SetVariable(6, 42);   // not watched: the window has nothing new to show
    EXPECT_EQ(DebugWindowRefreshPending, 0);
    SetVariable(5, 42);   // a literal: stores nothing, still logged
    // Each record reaches the open window at the end of the step, not only
    // when something else refreshes it.
    EXPECT_EQ(DebugWindowRefreshPending, 1);
    // Lowered by hand so that the string write has to raise it by itself.
    DebugWindowRefreshPending = 0;
    SetStringVariable(3000001, nullptr, "abc");
    EXPECT_EQ(DebugWindowRefreshPending, 1);
    // The string record follows the number record, so writes append to the log and do not replace
    // it.
    EXPECT_EQ(DebugLogText, L"# ValWatch=>  5 = 42\r\n     -->[0行]\r\n"
                            L"# ValWatch=>  3000001 = abc\r\n     -->[0行]\r\n");
    // The log, the flag and the watch set are globals and would carry over into later tests.
    DebugLogText.clear();
    DebugWindowRefreshPending = 0;
    ValWatchSet.clear();
}

} // namespace
