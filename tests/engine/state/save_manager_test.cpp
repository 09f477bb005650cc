// The save manager and slot variables: reads answered from the cache within
// a second, writes deferred to one flush, missing files created from fresh
// records, refused ID ranges, and failed writes reported.
#include "data/path_utils.h"
#include "data/report_watch.h"
#include "data/text_encoding.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/key_replay.h"
#include "engine/state/database_files.h"
#include "engine/state/save_manager.h"
#include "state_fixture.h"
#include "test_support.h"
#include <windows.h>
#include <cstdlib>
#include <new>

using namespace state_test;

// Allocations above this many bytes fail, as in a process whose address
// space is spent.
static size_t g_refuseAbove = SIZE_MAX;

void* operator new(size_t n) {
    if (n > g_refuseAbove) throw std::bad_alloc();
    if (void* block = std::malloc(n ? n : 1)) return block;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

std::string g_folder;
int32_t g_second = 100;
int g_reads = 0, g_creates = 0;
bool g_denyCreate = false, g_denyRead = false, g_readWithoutMemory = false;

bool CountingRead(const std::string& p, std::vector<uint8_t>& out) {
    ++g_reads;
    if (g_readWithoutMemory) throw std::bad_alloc();
    return !g_denyRead && DefaultSaveFileIo().readFile(p, out);
}
void* CountingCreate(const std::string& p) {
    ++g_creates;
    return g_denyCreate ? nullptr : DefaultSaveFileIo().createFile(p);
}

class SaveManagerTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        if (g_BasicGameData.strings.empty()) g_BasicGameData.strings.resize(1);
        g_BasicGameData.strings[0] = "Game";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        g_folder = WideToUtf8(temp) + "kivo_save_manager_" + std::to_string(GetCurrentProcessId()) + "\\";
        // A process of an earlier run with the same number may have left
        // files behind (a save renamed aside): every test starts empty.
        test_support::RemoveTree(Utf8ToWide(g_folder));
        CreateDirectoryW(Utf8ToWide(g_folder).c_str(), nullptr);
        savedLinks_ = SetSaveManagerLinks({[] { return g_folder; }, [] { return std::string("Game"); },
                                           [] { return g_second; }});
        SaveFileIo io = DefaultSaveFileIo();
        io.readFile = CountingRead;
        io.createFile = CountingCreate;
        SetSaveFileIo(io);
        savedFatal_ = SetDatabaseFatalRoutine([] {});
        g_reads = g_creates = 0;
        g_denyCreate = g_denyRead = g_readWithoutMemory = false;
        g_second = 100;
        g_SaveManager = Game_SaveManager();
    }
    void TearDown() override {
        g_SaveManager = Game_SaveManager();
        SetSaveFileIo(DefaultSaveFileIo());
        SetSaveManagerLinks(savedLinks_);
        SetDatabaseFatalRoutine(savedFatal_);
        test_support::RemoveTree(Utf8ToWide(g_folder));
        StateTest::TearDown();
    }
    static bool Exists(const std::string& name) {
        return GetFileAttributesW(Utf8ToWide(g_folder + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    BoxWatch boxes_;   // the database section's box about the missing CDataBase.project
    SaveManagerLinks savedLinks_{};
    DatabaseFatalRoutine savedFatal_ = nullptr;
};

constexpr VariableId kString0 = 3000000;

TEST_F(SaveManagerTest, MissingSlotReadsZeroAndAWriteCreatesIt) {
    EXPECT_EQ(0, ReadSaveSlotNumber(1, 2000000, "Save/SaveData"));
    EXPECT_EQ("", ReadSaveSlotString(1, kString0, "Save/SaveData"));
    EXPECT_FALSE(Exists("Save\\SaveData01.sav"));

    WriteSaveSlotString(1, kString0, "hello", "Save/SaveData");
    EXPECT_TRUE(Exists("Save\\SaveData01.sav"));   // written at once from fresh records
    WriteSaveSlotString(1, kString0, "again", "Save/SaveData");
    EXPECT_EQ(1, g_creates);
    EXPECT_EQ("again", ReadSaveSlotString(1, kString0, "Save/SaveData"));
    FlushPendingSaveWrites();
    EXPECT_EQ(2, g_creates);                       // once more at the end of the frame
    FlushPendingSaveWrites();
    EXPECT_EQ(2, g_creates);

    g_SaveManager.ClearCache();
    EXPECT_EQ("again", ReadSaveSlotString(1, kString0, "Save/SaveData"));
    EXPECT_TRUE(world_.reports.empty());
}

TEST_F(SaveManagerTest, CacheIsTrustedWithinASecond) {
    WriteSaveSlotString(2, kString0, "v1", "Save/SaveData");
    FlushPendingSaveWrites();
    g_SaveManager.ClearCache();
    g_reads = 0;
    EXPECT_EQ("v1", ReadSaveSlotString(2, kString0, "Save/SaveData"));
    EXPECT_EQ("v1", ReadSaveSlotString(2, kString0, "Save/SaveData"));
    EXPECT_EQ(1, g_reads);

    // Another writer changes the file; the cache holds until the next second.
    Game_SaveManager saved = std::move(g_SaveManager);
    g_SaveManager = Game_SaveManager();
    Sleep(20);
    WriteSaveSlotString(2, kString0, "v2", "Save/SaveData");
    FlushPendingSaveWrites();
    g_SaveManager = std::move(saved);
    g_reads = 0;
    EXPECT_EQ("v1", ReadSaveSlotString(2, kString0, "Save/SaveData"));
    EXPECT_EQ(0, g_reads);
    ++g_second;
    EXPECT_EQ("v2", ReadSaveSlotString(2, kString0, "Save/SaveData"));
    EXPECT_EQ(1, g_reads);
}

TEST_F(SaveManagerTest, RefusedIdsAndSlots) {
    WriteSaveSlotNumber(1, 1150000, 5, "Save/SaveData");
    WriteSaveSlotString(1, 1650000, "x", "Save/SaveData");
    EXPECT_FALSE(Exists("Save\\SaveData01.sav"));
    EXPECT_EQ(0, ReadSaveSlotNumber(1, 1150000, "Save/SaveData"));
    EXPECT_EQ("", ReadSaveSlotString(1, 1650000, "Save/SaveData"));
    EXPECT_EQ("ERROR -1番目以下のデータを読みに行っています", ReadSaveSlotString(-1, kString0, "Save/SaveData"));
    EXPECT_EQ(0, g_reads);
}

TEST_F(SaveManagerTest, FailedFlushReportsWithTheFrameEndLocation) {
    WriteSaveSlotString(1, kString0, "1", "Save/SaveData");
    world_.reports.clear();
    g_denyCreate = true;
    WriteSaveSlotString(1, kString0, "2", "Save/SaveData");
    FlushPendingSaveWrites();
    ASSERT_EQ(1u, world_.reports.size());
    // The message, the path, then the location.
    EXPECT_EQ("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください", world_.reports[0].message);
    const std::string& path = world_.reports[0].location;
    EXPECT_EQ(path.substr(path.size() - std::min<size_t>(path.size(), 14)), "SaveData01.sav") << path;
    EXPECT_EQ("セーブデータへの変数の書き込み(フレーム終了時処理)", world_.reports[0].detail);
    FlushPendingSaveWrites();   // not retried
    EXPECT_EQ(1u, world_.reports.size());
}

TEST_F(SaveManagerTest, FailedSaveCommandReportsTheRunningEvent) {
    g_denyCreate = true;
    RunningInterpreter = nullptr;
    RunningEventId = 5, RunningCommonEventId = -1, RunningLine = 12;
    EXPECT_FALSE(SaveGameToSlot(3, "Save/SaveData"));
    ASSERT_EQ(1u, world_.reports.size());
    const std::string& path = world_.reports[0].location;
    EXPECT_EQ(path.substr(path.size() - std::min<size_t>(path.size(), 14)), "SaveData03.sav") << path;
    EXPECT_EQ(GetEventLocationText(), world_.reports[0].detail);
    EXPECT_NE(world_.reports[0].detail.find("12"), std::string::npos) << world_.reports[0].detail;
    RunningEventId = -1, RunningLine = 0;
}

TEST_F(SaveManagerTest, SaveCommandWritesTheLiveStateAndRefusesEscapingNames) {
    g_VariableStore.stringVariables = {"live"};
    g_SystemState.playSeconds = 77;
    ASSERT_TRUE(SaveGameToSlot(2, "Save/SaveData"));
    EXPECT_EQ(2, g_SystemState.lastSlot);
    g_SaveManager.ClearCache();
    EXPECT_EQ("live", ReadSaveSlotString(2, kString0, "Save/SaveData"));

    const int savedTestPlay = TestPlay;
    for (int testPlay : {0, 1}) {
        TestPlay = testPlay;
        for (const char* name : {"C:\\x.sav", "../x.sav", "a..b"}) EXPECT_FALSE(SaveGameToSlot(0, name)) << name;
        EXPECT_EQ(testPlay ? 3u : 0u, world_.reports.size());
        world_.reports.clear();
    }

    // In test play the report names why and where.
    TestPlay = 1;
    RunningInterpreter = nullptr;
    RunningEventId = 3, RunningCommonEventId = -1, RunningLine = 7;
    EXPECT_FALSE(SaveGameToSlot(0, "..save"));
    RunningEventId = -1, RunningLine = 0;
    TestPlay = savedTestPlay;
    ASSERT_EQ(1u, world_.reports.size());
    EXPECT_EQ("[セーブ処理] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。", world_.reports[0].message);
    EXPECT_EQ("ゲームフォルダ外部にはファイル出力できません。", world_.reports[0].location);
    EXPECT_EQ("処理地点:【マップEv 3 行 7 】", world_.reports[0].detail);
}

// On a player's first run the game's folder below "My Games" does not
// exist: a save there makes it, with the save's own folders, as a save in
// the game folder makes its folders.
TEST_F(SaveManagerTest, AFirstSaveUnderMyGamesMakesItsFolders) {
    static std::string s_title;
    s_title = "KivoFirstRun" + std::to_string(GetCurrentProcessId());
    SetSaveManagerLinks({[] { return g_folder; }, [] { return s_title; }, [] { return g_second; }});
    const std::string base = ResolveMyGamesPath("<<MYGAMES>>", s_title, 1);
    ASSERT_NE(base.find("My Games"), std::string::npos) << base;
    ASSERT_EQ(GetFileAttributesW(Utf8ToWide(base).c_str()), INVALID_FILE_ATTRIBUTES);
    g_VariableStore.stringVariables = {"mine"};
    EXPECT_TRUE(SaveGameToSlot(0, "<<MYGAMES>>Save/First.sav"));
    EXPECT_TRUE(world_.reports.empty());
    g_SaveManager.ClearCache();
    EXPECT_EQ("mine", ReadSaveSlotString(0, kString0, "<<MYGAMES>>Save/First.sav"));
    DeleteFileW(Utf8ToWide(base + "Save\\First.sav").c_str());
    RemoveDirectoryW(Utf8ToWide(base + "Save").c_str());
    RemoveDirectoryW(Utf8ToWide(base).c_str());
}

// A file command deleted the file: its name may differ from the slot's in
// letter case and in the separator, as Windows does not tell them apart.
TEST_F(SaveManagerTest, AnInvalidatedSaveIsForgottenAndItsPendingWriteDropped) {
    for (const char* deleted : {"SAVE/savedata01.sav", "Save\\SaveData01.sav"}) {
        g_SaveManager = Game_SaveManager();
        WriteSaveSlotString(1, kString0, "kept", "Save/SaveData");
        WriteSaveSlotString(1, kString0, "pending", "Save/SaveData");   // marked for the frame end
        DeleteFileW(Utf8ToWide(g_folder + "Save\\SaveData01.sav").c_str());
        EXPECT_TRUE(InvalidateCachedSave(deleted)) << deleted;
        g_creates = 0;
        FlushPendingSaveWrites();
        EXPECT_EQ(0, g_creates) << deleted;
        EXPECT_FALSE(Exists("Save\\SaveData01.sav")) << deleted;
        g_reads = 0;
        EXPECT_EQ("", ReadSaveSlotString(1, kString0, "Save/SaveData")) << deleted;   // known missing: no read
        EXPECT_EQ(0, g_reads) << deleted;
    }
    EXPECT_FALSE(InvalidateCachedSave("Save/SaveData09.sav"));
}

// A save of a newer program is sound: a slot write that meets it ends the
// game like a read and leaves the file as it is, for the newer program.
TEST_F(SaveManagerTest, ASlotWriteLeavesASaveOfANewerProgramAlone) {
    WriteSaveSlotString(1, kString0, "newer", "Save/SaveData");
    const std::wstring path = Utf8ToWide(g_folder + "Save\\SaveData01.sav");
    std::vector<uint8_t> image;
    ASSERT_TRUE(DefaultSaveFileIo().readFile(g_folder + "Save\\SaveData01.sav", image));
    image[8] = 3;   // the header version of a newer program
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, image.data(), DWORD(image.size()), &written, nullptr);
    CloseHandle(h);
    g_SaveManager = Game_SaveManager();

    g_creates = 0;
    WriteSaveSlotNumber(1, 2000000, 5, "Save/SaveData");
    WriteSaveSlotString(1, kString0, "older", "Save/SaveData");
    FlushPendingSaveWrites();
    EXPECT_EQ(0, g_creates);
    std::vector<uint8_t> after;
    ASSERT_TRUE(DefaultSaveFileIo().readFile(g_folder + "Save\\SaveData01.sav", after));
    EXPECT_TRUE(after == image) << "the newer save was written over";
    EXPECT_EQ(-1, g_EngineState.SceneState);
    EXPECT_FALSE(world_.reports.empty());
}

// A save that could not be read (another program holding it for a moment,
// or a read short of memory) is still the player's: a slot write then is
// refused with the access report, and the save keeps its bytes and every
// variable, instead of being replaced by fresh records that hold only the
// one written variable.
TEST_F(SaveManagerTest, ASlotWriteLeavesASaveItCouldNotReadAlone) {
    struct Case {
        const char* what;
        bool* failure;
        std::vector<std::string> reports;
    } cases[] = {
        {"read denied", &g_denyRead,
         {"エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"}},
        {"read without memory", &g_readWithoutMemory,
         {"セーブデータチェック:メモリが確保できませんでした",
          "エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SaveManager = Game_SaveManager();
        WriteSaveSlotString(1, kString0, "kept", "Save/SaveData");
        FlushPendingSaveWrites();
        std::vector<uint8_t> before;
        ASSERT_TRUE(DefaultSaveFileIo().readFile(g_folder + "Save\\SaveData01.sav", before));
        g_SaveManager = Game_SaveManager();
        world_.reports.clear();

        *c.failure = true;
        WriteSaveSlotNumber(1, 2000000, 5, "Save/SaveData");
        *c.failure = false;
        FlushPendingSaveWrites();
        std::vector<std::string> reports;
        for (const auto& r : world_.reports) reports.push_back(r.message);
        EXPECT_EQ(reports, c.reports);
        std::vector<uint8_t> after;
        ASSERT_TRUE(DefaultSaveFileIo().readFile(g_folder + "Save\\SaveData01.sav", after));
        EXPECT_TRUE(after == before) << "the save was written over";
        g_SaveManager.ClearCache();
        EXPECT_EQ("kept", ReadSaveSlotString(1, kString0, "Save/SaveData"));
        EXPECT_EQ(0, ReadSaveSlotNumber(1, 2000000, "Save/SaveData"));
    }
}

// A save that runs short of memory on the way, copying the live records or
// building the file, leaves the slot's cache as its file is: a later slot
// write puts the old save back with the one variable changed, never a mix
// of the failed save's records and the old ones.
TEST_F(SaveManagerTest, ASaveShortOfMemoryLeavesTheCachedSlotAsItsFile) {
    struct Case {
        const char* what;
        std::vector<size_t> strings;   // the live strings' lengths at the failed save
        size_t refuseAbove;
    } cases[] = {
        {"copying the records", {4 << 20}, 2 << 20},
        {"building the file", {3 << 20, 3 << 20}, 5 << 20},
    };
    const int32_t liveMap = g_MapState.mapId;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_SaveManager = Game_SaveManager();
        g_MapState.mapId = 4;
        g_VariableStore.variableBlocks.resize(1);
        g_VariableStore.variableBlocks[0].assign(10, 0);
        g_VariableStore.stringVariables = {"old"};
        ASSERT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
        g_MapState.mapId = 9;
        g_VariableStore.stringVariables.clear();
        for (size_t n : c.strings) g_VariableStore.stringVariables.emplace_back(n, 'x');
        g_refuseAbove = c.refuseAbove;
        EXPECT_THROW(SaveGameToSlot(1, "Save/SaveData"), std::bad_alloc);
        g_refuseAbove = SIZE_MAX;
        g_VariableStore.stringVariables = {"live"};

        WriteSaveSlotNumber(1, 2000000, 5, "Save/SaveData");
        FlushPendingSaveWrites();
        g_SaveManager.ClearCache();
        EXPECT_EQ("old", ReadSaveSlotString(1, kString0, "Save/SaveData").substr(0, 8));
        EXPECT_EQ(5, ReadSaveSlotNumber(1, 2000000, "Save/SaveData"));
        ASSERT_EQ(1u, g_SaveManager.snapshots.size());
        EXPECT_EQ(4, g_SaveManager.snapshots.begin()->second->mapState.mapId);
    }
    g_MapState.mapId = liveMap;
    EXPECT_TRUE(world_.reports.empty());
}

// One limit on a save's body serves the writer and the reader: a save just
// under it is written and reads back; one just over it is refused with the
// writer's report, and the save before it stays as it was.
TEST_F(SaveManagerTest, TheWriterRefusesABodyTheReaderWouldRefuse) {
    struct Case {
        const char* what;
        size_t length;   // of the one string variable
        bool written;
    } cases[] = {
        {"just under the limit", kMaxSaveBodyBytes - (64 << 10), true},
        {"just over the limit", kMaxSaveBodyBytes + 1, false},
    };
    g_VariableStore.stringVariables = {"old"};
    ASSERT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> before;
        ASSERT_TRUE(DefaultSaveFileIo().readFile(g_folder + "Save\\SaveData01.sav", before));
        world_.reports.clear();
        g_VariableStore.stringVariables.assign(1, std::string(c.length, 'x'));
        EXPECT_EQ(c.written, SaveGameToSlot(1, "Save/SaveData"));
        g_SaveManager.ClearCache();
        const std::string read = ReadSaveSlotString(1, kString0, "Save/SaveData");
        if (c.written) {
            EXPECT_TRUE(read == g_VariableStore.stringVariables[0]) << read.size();
            EXPECT_TRUE(world_.reports.empty());
        } else {
            std::vector<uint8_t> after;
            ASSERT_TRUE(DefaultSaveFileIo().readFile(g_folder + "Save\\SaveData01.sav", after));
            EXPECT_TRUE(after == before) << "the save before was written over";
            ASSERT_EQ(1u, world_.reports.size());
            EXPECT_EQ("エラー：セーブデータが保存できませんでした、ファイルのアクセス権限を確認してください",
                      world_.reports[0].message);
        }
        g_VariableStore.stringVariables.clear();
        g_SaveManager.ClearCache();
    }
    EXPECT_FALSE(Exists("Save\\SaveData01.sav.broken"));
}

TEST_F(SaveManagerTest, APlayingReplayNeverSaves) {
    g_KeyReplayState.playing = true;
    EXPECT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
    g_KeyReplayState.playing = false;
    EXPECT_FALSE(Exists("Save\\SaveData01.sav"));
    EXPECT_NE(1, g_SystemState.lastSlot);
}

TEST_F(SaveManagerTest, ASlotKeepsTheReplayOfItsSaveWhenItsVariablesAreWritten) {
    const Game_KeyReplay live = g_KeyReplay;
    // Seed 1234, 30 frames of nothing, 12 frames of up with confirm.
    g_KeyReplay.Codes = {250, 30, 12};
    g_KeyReplay.Values = {1234, 0, 0x11};
    g_VariableStore.stringVariables = {"live"};
    ASSERT_TRUE(SaveGameToSlot(1, "Save/SaveData"));
    // The recording goes on from another title; the slot's variables are
    // written from the cached snapshot and, after the cache is dropped,
    // from the file read again.
    g_KeyReplay.Codes = {250, 5};
    g_KeyReplay.Values = {99, 2};
    WriteSaveSlotString(1, kString0, "seven", "Save/SaveData");
    FlushPendingSaveWrites();
    g_SaveManager.ClearCache();
    WriteSaveSlotString(1, kString0, "eight", "Save/SaveData");
    FlushPendingSaveWrites();
    g_KeyReplay = live;

    g_SaveManager.ClearCache();
    EXPECT_EQ("eight", ReadSaveSlotString(1, kString0, "Save/SaveData"));
    ASSERT_EQ(1u, g_SaveManager.snapshots.size());
    const KeyReplayBlock& kept = g_SaveManager.snapshots.begin()->second->keyReplay;
    EXPECT_TRUE(kept.present);
    const std::vector<std::pair<uint8_t, int32_t>> expected = {{250, 1234}, {30, 0}, {12, 0x11}};
    EXPECT_EQ(expected, kept.entries);
}

} // namespace
