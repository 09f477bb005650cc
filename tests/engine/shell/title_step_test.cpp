// The title step run on a small game written into a scratch folder, with a
// software screen: the loading screen's steps, what the step releases of
// the game before, the player's graphic and the background setting of
// Game.dat, and the databases read at start-up kept by the first title
// step only.
#include "core/window.h"
#include "data/common_event_file.h"
#include "data/game_dat.h"
#include "data/tileset_data.h"
#include "engine/interpreter/common_event_prepass.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/interpreter/interpreter_links.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/engine_fonts.h"
#include "engine/picture/graphic_cache.h"
#include "engine/picture/picture_list.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/picture/screen_mask.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/http_download.h"
#include "engine/shell/http_download_platform.h"
#include "engine/shell/message_box.h"
#include "engine/shell/scene_modules.h"
#include "engine/shell/shell.h"
#include "engine/shell/startup_steps.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/save_manager.h"
#include "graphics/draw/soft_image.h"
#include "graphics/graph/graph_blank.h"
#include "writers/common_event_writer.h"
#include "writers/database_writer.h"
#include "writers/game_dat_writer.h"
#include "writers/tileset_writer.h"
#include "software_screen.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

int g_presents = 0;
std::vector<int> g_removedMasks;

bool Write(const std::wstring& path, const kivo_tools::Bytes& bytes) {
    return test_support::WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
}

class TitleStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = {DataFolder, BasicDataFolder, DataFolderPath, ProgramFolderPath, IconFolder};
        savedHooks_ = g_EngineHooks;
        savedMask_ = g_ScreenMaskCalls;
        savedBox_ = SetMessageBoxRoutine([](const char*, const char*, void*, unsigned) { return IDOK; });
        savedFatal_ = SetDatabaseFatalRoutine([] {});
        wchar_t cwd[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, cwd);
        savedCwd_ = cwd;

        // The game: Game.dat naming the player's graphic and asking not to
        // run in the background, one common event, empty databases and
        // tilesets.
        const std::wstring basic = folder_ / L"Data\\BasicData\\";
        CreateDirectoryW((folder_ / L"Data").c_str(), nullptr);
        CreateDirectoryW(basic.c_str(), nullptr);
        auto dat = kivo_tools::GameDatContents::Defaults("Title");
        if (dat.strings.size() < 14) dat.strings.resize(14);
        dat.strings[7] = "Hero.png";
        dat.bytes[19] = 0;
        ASSERT_TRUE(Write(basic + L"Game.dat", kivo_tools::WriteGameDat(dat)));
        CommonEvent event;
        event.commands.resize(1);
        event.commands[0].arguments = {0};
        kivo_tools::CommonEventFileOptions events;
        events.protection.utf8 = true;
        ASSERT_TRUE(Write(basic + L"CommonEvent.dat", kivo_tools::WriteCommonEventFile({event}, events)));
        ASSERT_TRUE(Write(basic + L"TileSetData.dat", kivo_tools::WriteTileSetFile({TileSet{}}, {})));

        SetCurrentDirectoryW(folder_.path().c_str());
        std::string root = test_support::Narrow(folder_.path());
        std::replace(root.begin(), root.end(), '\\', '/');
        ProgramFolderPath = root;
        DataFolder = "Data/";
        BasicDataFolder = "BasicData/";
        DataFolderPath = root + DataFolder;
        IconFolder = BasicDataFolder;
        for (const char* name : {"SysDataBase", "DataBase", "CDataBase"})
            ASSERT_TRUE(kivo_tools::WriteDatabaseFiles(DataFolderPath + "BasicData/" + name, Game_DataBase(), {}));

        ASSERT_TRUE(screen_.Start(320, 240, true));
        g_presents = 0;
        g_EngineHooks.present = [] { ++g_presents; };
        g_EngineHooks.messageStep = [] { return 0; };
        g_ScreenMaskCalls.remove = [](int mask) { g_removedMasks.push_back(mask); };
        g_ScreenMaskCalls.fill = [](int) {};
        g_removedMasks.clear();
        // The main loop's state before a title step: errors stay silent.
        g_EngineState.SceneState = 0;
        g_EngineState.halted = true;
    }
    void TearDown() override {
        // Nothing of the written game outlives the screen it was loaded on.
        ReleaseCachedGraphics();
        ResetFontHandleCache();
        g_EngineFontTable.iconHandles.clear();
        screen_.Stop();
        g_Player = Game_Player();
        g_MapState = Game_MapState();
        g_SystemState = Game_SystemState();
        g_PictureList = Game_PictureList();
        g_VariableStore = Game_VariableStore();
        CommonEventNameIndex.clear();
        CommonEventFileIndex.clear();
        SetCurrentDirectoryW(savedCwd_.c_str());
        DataFolder = saved_[0], BasicDataFolder = saved_[1], DataFolderPath = saved_[2];
        ProgramFolderPath = saved_[3], IconFolder = saved_[4];
        g_EngineHooks = savedHooks_;
        g_ScreenMaskCalls = savedMask_;
        g_ScreenMask = ScreenMask();
        SetMessageBoxRoutine(savedBox_);
        SetDatabaseFatalRoutine(savedFatal_);
        DatabasesLoadedAtStartup = false;
        DuZiz::SetRunInBackground(1);
        DuZiz::SetMouseCursorVisible(1);
        g_EngineState = Game_EngineState();
        g_SaveManager = Game_SaveManager();
    }

    test_support::ScratchFolder folder_{L"kivo-title-step"};
    test_support::SoftwareScreen screen_;

private:
    std::vector<std::string> saved_;
    EngineHooks savedHooks_;
    ScreenMaskCalls savedMask_;
    MessageBoxRoutine savedBox_ = nullptr;
    DatabaseFatalRoutine savedFatal_ = nullptr;
    std::wstring savedCwd_;
};

TEST_F(TitleStepTest, TheFirstTitleStepSetsUpAFreshGameFromTheGameData) {
    // What the game before left behind.
    const int graph = DuZiz::CreateEmptyGraph(8, 8);
    ASSERT_NE(graph, -1);
    CommonEventFileIndex["old.common"] = 9;
    g_SaveManager.currentSavePath = "SaveData01.sav";
    g_SaveManager.MarkPendingWrite("SaveData01.sav");
    g_ScreenMask.MaskImages["mask.png"] = 41;
    g_ScreenMask.MaskState = 1;
    g_ScreenMask.MaskOperations = {{1, 2, 3}};
    DuZiz::SetRunInBackground(1);

    // Start-up has read the databases; a value changed since stays.
    LoadStartupDatabases();
    g_UserDataBase.kind = 7;
    RunTitleStep(true);

    // Sixteen gauge steps and four fade-out steps; no fade-in the first time.
    EXPECT_EQ(g_presents, 20);
    EXPECT_EQ(DuZiz::IsGraphHandleValid(graph), 0);
    EXPECT_TRUE(CommonEventFileIndex.empty());
    EXPECT_TRUE(g_SaveManager.currentSavePath.empty());
    EXPECT_TRUE(g_SaveManager.pendingWrites.empty());
    EXPECT_EQ(g_removedMasks, std::vector<int>{41});
    EXPECT_TRUE(g_ScreenMask.MaskImages.empty());
    EXPECT_EQ(g_ScreenMask.MaskOperations, (std::vector<ScreenMask::Operation>{{-9999, -1, 0}}));
    EXPECT_EQ(g_Player.graphicName, "Hero.png");
    EXPECT_EQ(RunInBackgroundSetting, 0);
    EXPECT_EQ(DuZiz::GetRunInBackgroundFlag(), 0);
    EXPECT_EQ(g_UserDataBase.kind, 7);   // not read again
    EXPECT_FALSE(DatabasesLoadedAtStartup);
    EXPECT_EQ(g_EngineState.SceneState, 1);

    // A later title step fades the loading screen in and reads the
    // databases again. The game before had hidden the mouse cursor; it
    // stays hidden.
    g_presents = 0;
    g_EngineState.SceneState = 0;
    g_SystemState.mouseCursorVisible = 0;
    DuZiz::SetMouseCursorVisible(0);
    RunTitleStep(false);
    EXPECT_EQ(g_presents, 24);
    EXPECT_EQ(g_UserDataBase.kind, 0);
    EXPECT_EQ(DuZiz::g_WindowState.cursorSetting, 0);
}

// The player's frame-skip setting of Game.ini holds in the new game.
TEST_F(TitleStepTest, TheNewGameSkipsFramesAsGameIniAsks) {
    const int savedSkip = g_GameIni.FrameSkip;
    g_GameIni.FrameSkip = 2;
    LoadStartupDatabases();
    RunTitleStep(true);
    EXPECT_EQ(g_SystemState.frameSkipMode, 2);
    EXPECT_EQ(g_SystemState.speedFactor, 0.25f);
    g_GameIni.FrameSkip = savedSkip;
}

// The time the window spent inactive is the process's: the game after a
// title return neither starts with the play time of every spell away
// during the game before, nor counts a spell still marked as play.
TEST_F(TitleStepTest, PlayTimeOfTheNextGameLeavesOutTheSpellsAwayDuringTheGameBefore) {
    static int now;
    now = 5'000'000;
    g_EngineHooks.nowMs = [] { return now; };
    ResetFrameRateMeter();
    RunTitleStep(true);
    const BasicGameData savedData = g_BasicGameData;
    g_BasicGameData.shorts[15] = 334;
    UpdateFrameRateMeter(1);
    // An hour away in all, then a spell that is still marked.
    now += 3'600'000;
    g_EngineState.pausedTime += 3'600'000;
    UpdateFrameRateMeter(1);
    g_EngineState.paused = 1;
    g_EngineState.pauseStart = now;

    g_EngineState.SceneState = 0;
    RunTitleStep(false);
    g_BasicGameData.shorts[15] = 334;
    UpdateFrameRateMeter(1);
    EXPECT_EQ(g_SystemState.playSeconds, 0);
    // The window is active again 10 s later; those 10 s are no play time.
    now += 10'000;
    if (g_EngineState.paused) g_EngineState.pausedTime += now - g_EngineState.pauseStart;
    g_EngineState.paused = 0;
    now += 2'500;
    UpdateFrameRateMeter(1);
    EXPECT_EQ(g_SystemState.playSeconds, 2);
    g_BasicGameData = savedData;
}

// A download the game before started: its worker's read waits until the
// test lets it go, or ends when the request is closed, as a blocking read
// does. No connection is made.
struct OldDownload {
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> requestClosed{false}, internetClosed{false};
    std::atomic<DWORD> worker{0};
    int reads = 0;
};
OldDownload* g_old = nullptr;

HINTERNET WINAPI FakeOpen(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD) { return HINTERNET(1); }
HINTERNET WINAPI FakeConnect(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR) {
    return HINTERNET(2);
}
HINTERNET WINAPI FakeRequest(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD, DWORD_PTR) {
    return HINTERNET(3);
}
BOOL WINAPI FakeSend(HINTERNET, LPCSTR, DWORD, LPVOID, DWORD) { return TRUE; }
BOOL WINAPI FakeQuery(HINTERNET, DWORD what, LPVOID buffer, LPDWORD, LPDWORD) {
    if ((what & 0xFFFF) != HTTP_QUERY_STATUS_CODE) return FALSE;   // no length
    *static_cast<DWORD*>(buffer) = 200;
    return TRUE;
}
BOOL WINAPI FakeRead(HINTERNET, LPVOID buffer, DWORD, LPDWORD got) {
    g_old->worker = GetCurrentThreadId();
    *got = 0;
    if (g_old->reads++ > 0) return TRUE;
    WaitForSingleObject(g_old->gate, 60000);
    if (g_old->requestClosed) return FALSE;
    std::memcpy(buffer, "old game", 8);
    *got = 8;
    return TRUE;
}
BOOL WINAPI FakeClose(HINTERNET handle) {
    if (handle == HINTERNET(3)) {
        g_old->requestClosed = true;
        SetEvent(g_old->gate);
    }
    if (handle == HINTERNET(1)) g_old->internetClosed = true;
    return TRUE;
}

// The game before started a download into a string variable and went back
// to the title, while the download still ran or after it had ended
// unnoticed: the new game sees no download, and the old response never
// lands in its variable.
TEST_F(TitleStepTest, ADownloadOfTheGameBeforeNeverReachesTheNewGame) {
    LoadStartupDatabases();
    RunTitleStep(true);
    const DownloadPlatform savedPlatform = g_DownloadPlatform;
    ASSERT_TRUE(BindDownloadPlatform());
    DownloadPlatform& p = g_DownloadPlatform;
    p.InternetOpenA = FakeOpen, p.InternetConnectA = FakeConnect, p.HttpOpenRequestA = FakeRequest;
    p.HttpSendRequestA = FakeSend, p.HttpQueryInfoA = FakeQuery, p.InternetReadFile = FakeRead;
    p.InternetCloseHandle = FakeClose;
    for (bool ended : {false, true}) {
        SCOPED_TRACE(ended ? "ended" : "running");
        OldDownload old;
        g_old = &old;
        int32_t busy = 0;
        ASSERT_TRUE(StartDownload("http://127.0.0.1/old.txt", "old.txt", true, 3000004, &busy, false, "", false));
        if (ended) {
            // The worker has ended; no poll has seen it yet.
            SetEvent(old.gate);
            ASSERT_TRUE(test_support::WaitUntil([&] { return old.internetClosed.load(); }));
            HANDLE worker = OpenThread(SYNCHRONIZE, FALSE, old.worker);
            ASSERT_NE(worker, nullptr);
            EXPECT_EQ(WaitForSingleObject(worker, 60000), WAIT_OBJECT_0);
            CloseHandle(worker);
        } else {
            ASSERT_TRUE(test_support::WaitUntil([&] { return old.worker != 0; }));
        }
        g_EngineState.SceneState = 0;
        RunTitleStep(false);
        EXPECT_FALSE(DownloadBusy());
        EXPECT_EQ(busy, 0);
        SetEvent(old.gate);
        test_support::WaitUntil([] {
            PollDownload();
            return !DownloadBusy();
        });
        EXPECT_EQ(GetStringVariable(3000004), "");
        EXPECT_EQ(DownloadProgress[5], -1);   // system variable 48: none running
        // The worker is done with the fake table before it goes.
        ASSERT_TRUE(test_support::WaitUntil([&] { return old.internetClosed.load(); }));
        CloseHandle(old.gate);
        g_old = nullptr;
    }
    g_DownloadPlatform = savedPlatform;
    ResetDownloadState();
}

// A text input still open when the game goes back to the title (the
// reset key during a name entry, a replay load while a parallel event
// asks for text) closes with the game it belongs to: the text its target
// held before the input does not find its way into the new game's
// variables or changeable database, whichever interpreter had it open.
TEST_F(TitleStepTest, ATextInputOpenAtTheTitleReturnLeavesTheNewGameAlone) {
    const InterpreterLinks savedLinks = g_InterpreterLinks;
    static std::vector<int> deleted;
    static int handle = 40;
    g_InterpreterLinks.openTextInput = [](int, bool, const std::string&) { return ++handle; };
    g_InterpreterLinks.deleteTextInput = [](int h) { deleted.push_back(h); };
    g_InterpreterLinks.textInputState = [](int) { return 0; };   // still typing
    g_InterpreterLinks.escapePressed = [] { return false; };
    g_InterpreterLinks.simulatedEnter = [] { return false; };
    LoadStartupDatabases();
    RunTitleStep(true);
    // S[4] += text input of up to 10 characters.
    EventCommand input, end;
    input.arguments = {122, 3000004, 0x1000 | 0x100 | 3, 10};
    input.strings = {""};
    end.arguments = {-1};
    const std::vector<EventCommand> list = {input, end};
    struct Case {
        const char* holder;
        Game_EventInterpreter& (*get)();
    };
    const Case cases[] = {
        {"main interpreter", []() -> Game_EventInterpreter& { return g_SystemState.mainInterpreter; }},
        {"its called event",
         []() -> Game_EventInterpreter& { return g_SystemState.mainInterpreter.children.emplace_back(); }},
        {"parallel common event",
         []() -> Game_EventInterpreter& {
             g_MapState.commonEventRuns.entries.emplace_back();
             return g_MapState.commonEventRuns.entries.back().interpreters.emplace_back();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        g_VariableStore.stringVariables.assign(5, "");
        g_VariableStore.stringVariables[4] = "name of the game before";
        Game_EventInterpreter& in = c.get();
        in.Setup(&list, -1, -1);
        g_EngineState.commandsThisFrame = 0;
        in.Run();
        ASSERT_EQ(in.textInputHandle, handle);
        deleted.clear();
        g_EngineState.SceneState = 0;
        RunTitleStep(false);
        EXPECT_EQ(deleted, std::vector<int>{handle});
        EXPECT_EQ(GetStringVariable(3000004), "");
        EXPECT_EQ(g_EngineState.textInputOpen, 0);
    }
    g_InterpreterLinks = savedLinks;
}

// The start place of the system database (type 7, row 0: map, x and y in
// tiles) becomes the first transfer's target in half tiles; a place past
// what an int holds in half tiles stays at the value limit, which the
// placement then reports and clamps into the map, instead of wrapping to
// the other side.
TEST_F(TitleStepTest, TheStartPlaceBecomesTheFirstTransferInHalfTiles) {
    struct Case {
        const char* name;
        int32_t x, y, halfX, halfY;
    };
    const Case cases[] = {
        {"a place on the map", 3, 4, 6, 8},
        {"past the int range in half tiles", 1500000000, -1500000000, 2000000000, -2000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Game_DataBase system;
        system.kind = 2;
        system.SetTypeCount(8);
        system.types[7].fieldCodes = {1000, 1001, 1002};
        system.types[7].rows.assign(1, DatabaseRowRecord{{5, c.x, c.y}, {}});
        system.definitions.resize(8);
        ASSERT_TRUE(kivo_tools::WriteDatabaseFiles(DataFolderPath + "BasicData/SysDataBase", system, {}));
        LoadStartupDatabases();
        RunTitleStep(true);
        EXPECT_EQ(g_EngineState.TransferTarget.map, 5);
        EXPECT_EQ(g_EngineState.TransferTarget.x, c.halfX);
        EXPECT_EQ(g_EngineState.TransferTarget.y, c.halfY);
    }
}

// A common event's database command that names a row of the user database
// gets the row that the databases read by this title step give the name:
// after the author moved the row in the editor and went back to the
// title, the command reads the row that now bears the name.
TEST_F(TitleStepTest, DatabaseNamesInCommonEventsFollowTheDatabasesReadAgain) {
    const std::wstring basic = folder_ / L"Data\\BasicData\\";
    auto writeUser = [&](std::vector<std::string> names) {
        Game_DataBase user;
        user.kind = 0;
        user.types.emplace_back();
        user.types[0].fieldCodes = {1000};
        user.definitions.emplace_back();
        DatabaseTypeDefinition& d = user.definitions[0];
        d.name = "Fruit";
        d.fieldNames = {"price"};
        d.fieldTexts = {""};
        d.fieldTextLists = {{}};
        d.fieldNumberLists = {{}};
        d.fieldDefaults = {0};
        d.dataNames = names;
        user.ResizeType(0, int32_t(names.size()));
        return kivo_tools::WriteDatabaseFiles(DataFolderPath + "BasicData/DataBase", user, {});
    };
    // V[0] := user database "Fruit", the row named "Pear", field 0.
    CommonEvent event;
    EventCommand read;
    read.arguments = {250, 0, 0, 0, 0x200 | 0x1000 | 0x20000, 2000000};
    read.strings = {"", "", "Pear"};
    EventCommand end;
    end.arguments = {-1};
    event.commands = {read, end};
    kivo_tools::CommonEventFileOptions events;
    events.protection.utf8 = true;
    ASSERT_TRUE(Write(basic + L"CommonEvent.dat", kivo_tools::WriteCommonEventFile({event}, events)));
    auto pearRow = [] {
        for (const CommonEvent& e : CommonEventList)
            for (const EventCommand& c : e.commands)
                if (c.arguments.size() > 2 && c.strings.size() > 2 && c.strings[2] == "Pear") return c.arguments[2];
        return -100;
    };

    ASSERT_TRUE(writeUser({"Apple", "Pear"}));
    LoadStartupDatabases();
    RunTitleStep(true);
    EXPECT_EQ(pearRow(), 1);

    ASSERT_TRUE(writeUser({"Pear", "Apple"}));
    g_EngineState.SceneState = 0;
    TestPlay = 1;
    RunTitleStep(false);
    TestPlay = 0;
    EXPECT_EQ(pearRow(), 0);
}

// A ".common" file that an event inserted is read again when an event
// inserts it after a saved game was loaded (the step after the load reads
// CommonEvent.dat again, which drops the inserted events): it runs its own
// event, not the one that another file brought in at the same place since.
TEST_F(TitleStepTest, AnInsertedCommonFileRunsItsOwnEventAfterTheCommonEventsWereReadAgain) {
    // Each file's event sets V[0] to its own number.
    auto writeExport = [&](const wchar_t* file, const char* name, int32_t value) {
        CommonEvent event;
        event.name = name;
        event.commands.resize(2);
        event.commands[0].arguments = {121, 2000000, value, 0, 0};
        event.commands[1].arguments = {-1};
        return Write(folder_ / file, kivo_tools::WriteCommonEventExport({event}, true));
    };
    ASSERT_TRUE(writeExport(L"A.common", "FromA", 1));
    ASSERT_TRUE(writeExport(L"B.common", "FromB", 2));
    LoadStartupDatabases();
    RunTitleStep(true);
    g_VariableStore.variableBlocks.resize(1);
    g_VariableStore.variableBlocks[0].assign(1, 0);
    auto insert = [](const char* file) {
        std::vector<EventCommand> list(2);
        list[0].arguments = {300, 0, 0};
        list[0].strings = {file};
        list[1].arguments = {-1};
        Game_EventInterpreter main;
        main.isMain = true;
        main.Setup(&list, -1, -1);
        for (int frame = 0; frame < 10 && !main.IsIdle(); ++frame) {
            g_EngineState.commandsThisFrame = 0;
            main.Run();
        }
        return main.GetVariable(2000000);
    };

    EXPECT_EQ(insert("A.common"), 1);
    DefaultSceneModules().reloadCommonEvents();   // as after a loaded save
    EXPECT_EQ(insert("B.common"), 2);
    EXPECT_EQ(insert("A.common"), 1);
    EXPECT_EQ(CommonEventNameIndex.count("FromB"), 1u);
    EXPECT_EQ(CommonEventNameIndex.at("FromA"), CommonEventFileIndex.at("A.common"));
}

} // namespace
