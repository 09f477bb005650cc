/*
 * Drives the interpreter's call and reserve commands (210, 300 and 211) with small hand-built
 * command lists and checks what they leave behind. A test fills the global common event list or
 * the fixture's map events, hands a list to an interpreter with a caller's map event and common
 * event number, and runs it. Results are read from the variable store, the fixture's reports and
 * the map events. Those globals are shared, so tests that run several cases put back what an
 * earlier case wrote before they check the next.
 */
#include "interpreter_fixture.h"
#include "test_support.h"
#include "writers/common_event_writer.h"
#include <windows.h>

namespace interpreter_test {
namespace {

// Bit 24 of the call flags: the number after the last argument is then the variable that takes the
// return value.
constexpr int32_t kReturnValue = 1 << 24;

// Common event 2 doubles its number argument into self variable 3 and
// returns it; its string argument 0 lands in self string 5.
class CallTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        // The first command assigns self variable 0 to self variable 3, the second adds it again
        // through 0x100: an argument of 21 gives 21, then 42.
        CommonEventList[2].commands = Commands({Cmd(121, {1600003, 1600000, 0, 0}), Cmd(121, {1600003, 1600000, 0, 0x100})});
        // The self slot whose value is returned. Slot 3 holds a number; a later test picks slot 5,
        // which holds a string.
        CommonEventList[2].value4 = 3;
    }
};

TEST_F(CallTest, CommonEventCallPassesArgumentsAndReturnsInTheSameFrame) {
    SetVar(7, 21);
    // n = 1 number argument (V7), m = 1 literal string argument, return into V3.
    std::vector<EventCommand> list =
        Commands({Cmd(210, {500002, 1 | 1 << 4 | 1 << 12 | kReturnValue, V(7), 0, V(3)}, 0, {"", "hello"}), Set(4, 1)});
    Game_EventInterpreter in;
    in.Setup(&list, 6, -1);
    // One frame has to cover the call, the return and the Set after it, so V3 and V4 are both
    // checked without running another.
    Frame(in);
    EXPECT_EQ(Var(3), 42);
    EXPECT_EQ(Var(4), 1);
    // 15000205 is common event 2, self slot 5: 15000000 + 2 * 100 + 5.
    EXPECT_EQ(::GetStringVariable(15000205), "hello");
    EXPECT_TRUE(in.children.empty());
    EXPECT_TRUE(in.IsIdle());
}

TEST_F(CallTest, AStringSlotReturnsAString) {
    CommonEventList[2].value4 = 5;
    std::vector<EventCommand> list =
        Commands({Cmd(210, {500002, 1 << 4 | 1 << 12 | kReturnValue, 0, 3000001}, 0, {"", "text"})});
    EXPECT_EQ(RunToEnd(list), 1);
    EXPECT_EQ(::GetStringVariable(3000001), "text");
}

TEST_F(CallTest, ReturnIntoTheCallersMapEventSelfVariableNeedsAMapEvent) {
    // 1100005 is a self variable of the calling map event. With no such event the return has
    // nowhere to go, which costs one report but does not undo the call.
    std::vector<EventCommand> list = Commands({Cmd(210, {500002, 1 | kReturnValue, 4, 1100005})});
    Game_EventInterpreter in;
    in.Setup(&list, -1, 8);   // a common event that no map event called
    Frame(in);
    EXPECT_EQ(TakeReports().size(), 1u);
    EXPECT_EQ(in.resultTarget, 0);
    EXPECT_EQ(g_VariableStore.commonSelfNumbers[2][3], 8);   // the call itself happened
}

TEST_F(CallTest, RelativeTargetsAreClampedToTheCommonEvents) {
    // Each event writes its own number to V10, so V10 tells which one ran.
    for (int i = 0; i < 10; ++i) CommonEventList[size_t(i)].commands = Commands({Cmd(121, {V(10), i, 0, 0})});
    // Targets around 600100 are offsets from the caller: 600099 from 7 is 6, from 0 it would be -1
    // and becomes 0, and 600150 from 7 would be 57 and becomes 9, the last event. 500004 is
    // absolute and ignores the caller.
    struct Case {
        int32_t caller, target, called;
    } cases[] = {{7, 600100, 7}, {7, 600099, 6}, {0, 600099, 0}, {7, 600150, 9}, {3, 500004, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.caller << " -> " << c.target);
        // No event writes -1, so a call that runs nothing cannot pass on the previous case's
        // value.
        SetVar(10, -1);
        std::vector<EventCommand> list = Commands({Cmd(210, {c.target, 0})});
        Game_EventInterpreter in;
        in.Setup(&list, -1, c.caller);
        Frame(in);
        EXPECT_EQ(Var(10), c.called);
    }
}

TEST_F(CallTest, MissingCommonEventsAndPagesAreReportedInTestPlayOnly) {
    // Common event 10 and map event 3 do not exist. The Set behind them shows that the list goes
    // on after a failed call.
    std::vector<EventCommand> list = Commands({Cmd(210, {500010, 0}), Cmd(210, {3, 0}), Set(0, 1)});
    EXPECT_EQ(RunToEnd(list), 1);
    EXPECT_TRUE(TakeReports().empty());
    world_.testPlay = true;
    EXPECT_EQ(RunToEnd(list), 1);
    EXPECT_EQ(TakeReports().size(), 2u);
    EXPECT_EQ(Var(0), 1);
}

TEST_F(CallTest, CallsFromDepth500SucceedAndFrom501AreRefused) {
    std::vector<EventCommand> list = Commands({Cmd(210, {500002, 1, 5})});
    Game_EventInterpreter in;
    in.Setup(&list, -1, -1);
    // Setting the depth by hand stands in for 500 nested calls and puts the test right at the
    // limit.
    in.callDepth = 500;
    Frame(in);
    EXPECT_EQ(g_VariableStore.commonSelfNumbers[2][3], 10);
    EXPECT_TRUE(world_.reports.empty());

    // Clears the 10 left by the accepted call, so that a 0 afterwards proves the refused event did
    // not run.
    g_VariableStore.commonSelfNumbers[2][3] = 0;
    CommonEventList[2].name = "Double";
    in.Setup(&list, -1, -1);
    in.callDepth = 501;
    Frame(in);
    EXPECT_EQ(g_VariableStore.commonSelfNumbers[2][3], 0);
    // The report names the refused common event by number and name.
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].location, "コモンイベント 2 [Double]");
    TakeReports();
}

TEST_F(CallTest, SelfCallingEventsStopAt501Levels) {
    // A map event page that calls itself, and two common events that call
    // each other through a map event: both end with a report.
    map_.events.resize(1);
    map_.events[0].id = 1;
    // Target -1 is the calling map event itself, here with page 0.
    map_.events[0].pageLists = {Commands({Add(0, 1), Cmd(210, {-1, 0})})};
    std::vector<EventCommand> list = map_.events[0].pageLists[0];
    Game_EventInterpreter in;
    in.Setup(&list, 1, -1);
    Frame(in);
    EXPECT_TRUE(in.IsIdle());
    // The level at depth 501 still adds its 1 before its own call is refused.
    EXPECT_EQ(Var(0), 502);   // depths 0 to 501
    EXPECT_EQ(TakeReports().size(), 1u);

    // Calls page index 1 of map event 1, the page pushed next, which calls this event back.
    CommonEventList[3].commands = Commands({Add(1, 1), Cmd(210, {1, 1})});
    map_.events[0].pageLists.push_back(Commands({Cmd(210, {500003, 0})}));
    list = Commands({Cmd(210, {500003, 0})});
    in.Setup(&list, 1, -1);
    Frame(in);
    EXPECT_TRUE(in.IsIdle());
    // The outer list is depth 0, so common event 3 runs at the odd depths 1, 3, ... 501, which
    // makes 251 additions.
    EXPECT_EQ(Var(1), 251);   // every second level
    EXPECT_EQ(TakeReports().size(), 1u);
}

TEST_F(CallTest, MapEventCallsRunAPageOrTheCurrentPage) {
    map_.events.resize(1);
    map_.events[0].id = 4;
    map_.events[0].log = &map_.log;
    // The third page is empty: calling it must change nothing and still let the caller go on to
    // its Set of V1.
    map_.events[0].pageLists = {Commands({Set(0, 1)}), Commands({Set(0, 2)}), {}};
    // Page -1 takes the event's current page: with current 1 that is the second page, which sets
    // 2.
    struct Case {
        int32_t page;
        int current;
        int32_t value;
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {-1, 1, 2}, {-1, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ResetStore();
        map_.events[0].current = c.current;
        std::vector<EventCommand> list = Commands({Cmd(210, {4, c.page}), Set(1, 1)});
        EXPECT_EQ(RunToEnd(list), 1);
        EXPECT_EQ(Var(0), c.value);
        EXPECT_EQ(Var(1), 1);
    }
    std::vector<std::string> refreshes;
    for (const std::string& line : map_.log)
        if (line.rfind("refresh", 0) == 0) refreshes.push_back(line);
    // Four calls leave two refresh entries, as many as there are cases asking for the current
    // page.
    EXPECT_EQ(refreshes, (std::vector<std::string>{"refresh 4", "refresh 4"}));
}

TEST_F(CallTest, CallByNameFindsTheCommonEventAndRunsItAsAChild) {
    CommonEventList[2].name = "Double";
    // Names are looked up in an index, so it must be rebuilt after the name is set and before the
    // call.
    RebuildCommonEventNameIndex();
    // The flags and arguments follow the layout of command 210: 9 goes in and 18 comes back into
    // V2. The unknown name is passed over without a report.
    std::vector<EventCommand> list =
        Commands({Cmd(300, {0, 1 | kReturnValue, 9, V(2)}, 0, {"Double"}), Cmd(300, {0, 0}, 0, {"Nobody"})});
    EXPECT_EQ(RunToEnd(list), 1);
    EXPECT_EQ(Var(2), 18);
    EXPECT_TRUE(TakeReports().empty());
}

// A ".common" file is read from inside the game folder only: a parent,
// drive or network path is refused with its report and adds no event.
TEST_F(CallTest, CommonFilesOutsideTheGameFolderAreRefused) {
    test_support::ScratchFolder scratch;
    const std::wstring game = scratch / L"game";
    CreateDirectoryW(game.c_str(), nullptr);
    CreateDirectoryW((game + L"\\Sub").c_str(), nullptr);
    CommonEvent event;
    event.name = "FromFile";
    const kivo_tools::Bytes bytes = kivo_tools::WriteCommonEventExport({event}, true);
    const std::string file(bytes.begin(), bytes.end());
    // Real files wait at the parent and drive paths, so adding no event there means a refusal and
    // not just a missing file.
    for (const std::wstring& path : {scratch / L"out.common", std::wstring(L"C:\\out.common"), game + L"\\Sub\\in.common"})
        ASSERT_TRUE(test_support::WriteWholeFile(path, file));
    // Makes the game folder the current one for the test. Being declared after the scratch folder,
    // it is destroyed first, so the process has left that folder before the scratch object goes.
    struct InFolder {
        wchar_t old[MAX_PATH] = {};
        explicit InFolder(const std::wstring& folder) {
            GetCurrentDirectoryW(MAX_PATH, old);
            SetCurrentDirectoryW(folder.c_str());
        }
        ~InFolder() {
            SetCurrentDirectoryW(old);
            DeleteFileW(L"C:\\out.common");
            // Both indexes are global and would otherwise carry this test's entries into later
            // tests.
            CommonEventFileIndex.clear();
            CommonEventNameIndex.clear();
        }
    } inGame(game);
    struct Row {
        const char* name;
        bool read;
    } rows[] = {{"..\\out.common", false}, {"C:\\out.common", false}, {"\\\\srv\\s\\a.common", false}, {"Sub\\in.common", true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t before = CommonEventList.size();
        std::vector<EventCommand> list = Commands({Cmd(300, {0, 0}, 0, {row.name})});
        Game_EventInterpreter in;
        in.Reset(true);
        in.Setup(&list, -1, -1);
        Frame(in);
        EXPECT_EQ(CommonEventList.size(), before + (row.read ? 1 : 0));
        if (row.read) EXPECT_TRUE(TakeReports().empty());
        else EXPECT_EQ(TakeReports(), std::vector<std::string>{"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"});
    }
}

TEST_F(CallTest, ReservedCommonEventsReplaceEachOther) {
    // There is one reservation slot: 4 replaces 3, and reserving 4 again leaves it at 4.
    std::vector<EventCommand> list = Commands({Cmd(211, {500003}), Cmd(211, {500004}), Cmd(211, {500004})});
    EXPECT_EQ(RunToEnd(list), 1);
    EXPECT_EQ(g_EngineState.reservedCommonEvent, 4);

    map_.events.resize(2);
    map_.events[0].id = 1;
    // This value keeps event 1 from being started although it has a page; event 2, left without
    // it, does start.
    map_.events[0].erase = 10;
    map_.events[0].pageLists = {Commands({})};
    map_.events[1].id = 2;
    map_.events[1].pageLists = {Commands({})};
    list = Commands({Cmd(211, {1}), Cmd(211, {2})});
    RunToEnd(list);
    EXPECT_FALSE(map_.events[0].start);
    EXPECT_TRUE(map_.events[1].start);

    // -1 reserves the calling map event itself; a common event that no map
    // event called reserves nothing.
    map_.events[1].start = false;
    list = Commands({Cmd(211, {-1})});
    Game_EventInterpreter in;
    in.Setup(&list, 2, -1);
    Frame(in);
    EXPECT_TRUE(map_.events[1].start);
    // Resets the flag set by the run for map event 2, so the last check sees just the run without
    // a map event.
    map_.events[1].start = false;
    in.Setup(&list, -1, 3);
    Frame(in);
    EXPECT_FALSE(map_.events[0].start || map_.events[1].start);
}

} // namespace
} // namespace interpreter_test
