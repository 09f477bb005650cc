// Save and load commands (220-222): the file choice, the game-folder check,
// the key-enable flags carried by the system state, and a save loaded back
// into the running game by command.
#include "data/report_watch.h"
#include "data/text_encoding.h"
#include "engine/interpreter/commands_save_load.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/engine_random.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/database_files.h"
#include "engine/state/save_manager.h"
#include "engine/replay_test_support.h"
#include "interpreter_fixture.h"
#include "../picture/picture_fixture.h"
#include "data/data_protection.h"
#include "writers/file_writer.h"
#include "writers/map_writer.h"
#include "writers/save_file_writer.h"
#include "test_support.h"
#include <windows.h>
#include <lz4.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <new>
#include <random>

namespace interpreter_test {
namespace {

std::string g_folder;
int g_databaseReloads = 0;
constexpr int32_t S(int n) { return 3000000 + n; }   // string variable n

// In place of the database files a load reads again: the databases as the
// game has them.
void KeepDatabases(DatabaseFileSet& into) {
    ++g_databaseReloads;
    into.system = g_SystemDataBase;
    into.user = g_UserDataBase;
    into.changeableInfo = ChangeableFilesInfo;
    into.initialRowCounts = InitialChangeableRowCounts;
    into.initialFieldKinds = InitialChangeableFieldKinds;
    into.initialFieldDefaults = InitialChangeableFieldDefaults;
}

class SaveLoadTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        if (g_BasicGameData.strings.empty()) g_BasicGameData.strings.resize(1);
        g_BasicGameData.strings[0] = "Game";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        g_folder = WideToUtf8(temp) + "kivo_save_command_" + std::to_string(GetCurrentProcessId()) + "\\";
        // An earlier process of the same number may have left files behind
        // (a save renamed aside): every test starts from an empty folder.
        test_support::RemoveTree(Utf8ToWide(g_folder));
        CreateDirectoryW(Utf8ToWide(g_folder).c_str(), nullptr);
        savedLinks_ = SetSaveManagerLinks({[] { return g_folder; }, [] { return std::string("Game"); },
                                           [] { return int32_t(100); }});
        savedFatal_ = SetDatabaseFatalRoutine([] {});
        g_SaveManager = Game_SaveManager();
        savedInput_ = g_InputState;
        g_VariableStore.stringVariables.assign(10, std::string());
        state_test::AddType(g_ChangeableDataBase, {1000, 2000}, 3);
        g_SystemState.mainInterpreter.Reset(true);
        savedMap_ = g_MapState;
        savedPlayer_ = g_Player;
        savedPictures_ = g_PictureList;
        g_MapState.Clear();
        g_Player = Game_Player();
        g_PictureList.Clear(false);
        g_databaseReloads = 0;
        savedReload_ = SetLiveLoadDatabaseReload(KeepDatabases);
    }
    void TearDown() override {
        SetLiveLoadDatabaseReload(savedReload_);
        g_MapState = savedMap_;
        g_Player = savedPlayer_;
        g_PictureList = savedPictures_;
        g_SaveManager = Game_SaveManager();
        SetSaveManagerLinks(savedLinks_);
        SetDatabaseFatalRoutine(savedFatal_);
        g_InputState = savedInput_;
        test_support::RemoveTree(Utf8ToWide(g_folder));
        LoadAbortFlag = 0;
        InterpreterTest::TearDown();
    }
    static bool Exists(const std::string& name) {
        return GetFileAttributesW(Utf8ToWide(g_folder + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // Runs `commands` for one frame on the main interpreter.
    void RunMain(std::vector<EventCommand> commands) {
        mainList_ = Commands(std::move(commands));
        g_SystemState.mainInterpreter.Reset(true);
        g_SystemState.mainInterpreter.Setup(&mainList_, -1, 0);
        Frame(g_SystemState.mainInterpreter);
    }
    void Run(std::vector<EventCommand> commands) {
        std::vector<EventCommand> list = Commands(std::move(commands));
        RunToEnd(list);
    }
    BoxWatch boxes_;
    SaveManagerLinks savedLinks_{};
    DatabaseFatalRoutine savedFatal_ = nullptr;
    Game_InputState savedInput_;
    std::vector<EventCommand> mainList_;
    Game_MapState savedMap_;
    Game_Player savedPlayer_;
    Game_PictureList savedPictures_;
    DatabaseReload savedReload_ = nullptr;
};

// What the tests change between a save and a load, section by section,
// and read back afterwards.
struct SectionCase {
    const char* section;
    void (*set)(int32_t v);
    int32_t (*get)();
};
const SectionCase kSections[] = {
    {"map view", [](int32_t v) { g_MapState.displayX = v; }, [] { return g_MapState.displayX; }},
    {"map zoom", [](int32_t v) { g_MapState.zoom.currentPercent = v; }, [] { return g_MapState.zoom.currentPercent; }},
    {"map event", [](int32_t v) { g_MapState.events[1].x = v; }, []() -> int32_t { return g_MapState.events[1].x; }},
    {"system state", [](int32_t v) { g_SystemState.messageSpeed = v; }, [] { return g_SystemState.messageSpeed; }},
    {"variables", [](int32_t v) { g_VariableStore.variableBlocks[0][1] = v; },
     [] { return g_VariableStore.variableBlocks[0][1]; }},
    {"string variables", [](int32_t v) { g_VariableStore.stringVariables[2] = std::to_string(v); },
     [] { return int32_t(std::stoi(g_VariableStore.stringVariables[2])); }},
    {"player", [](int32_t v) { g_Player.x = v; }, []() -> int32_t { return g_Player.x; }},
    {"player effect", [](int32_t v) { g_Player.blinkPeriod = v; }, [] { return g_Player.blinkPeriod; }},
    {"follower", [](int32_t v) { g_Player.followers[2].y = v; }, [] { return g_Player.followers[2].y; }},
    {"step history", [](int32_t v) { g_Player.stepHistory.assign(3, v); },
     [] { return g_Player.stepHistory.size() == 3 ? g_Player.stepHistory[2] : -1; }},
    {"pictures", [](int32_t v) { g_PictureList.pictures[0].moveFrames = v; },
     [] { return g_PictureList.pictures.size() == 1 ? g_PictureList.pictures[0].moveFrames : -1; }},
    {"changeable database", [](int32_t v) { g_ChangeableDataBase.SetDatabaseInt(0, 2, 0, v); },
     [] { return g_ChangeableDataBase.GetDatabaseInt(0, 2, 0); }},
    {"key flags", [](int32_t v) { g_InputState.KeyEnabled[30] = uint8_t(v); },
     [] { return int32_t(g_InputState.KeyEnabled[30]); }},
};

void PrepareSections() {
    MapEvent source;
    InitMapEvent(source);
    source.pages.clear();
    g_MapState.events.assign(2, Game_Event(-1, source));
    // A string picture: an image picture without its image is erased on load.
    Game_ScreenPicture picture;
    picture.number = 7;
    picture.isString = 1;
    picture.textState.SourceText = "Sun";
    g_PictureList.pictures.push_back(picture);
    g_PictureList.RebuildIndex();
}

TEST_F(SaveLoadTest, KeyFlagsTravelInTheSystemStateInTheirOwnOrder) {
    Game_InputState input;
    for (int e = 0; e < 7; ++e) input.GroupEnabled[e] = uint8_t(10 + e), input.PlayerGroupEnabled[e] = uint8_t(20 + e);
    for (int k = 0; k < 256; ++k) input.KeyEnabled[k] = uint8_t(k % 7);
    input.MouseEnabled = 3;
    input.PadEnabled = 4;
    Game_SystemState system;
    CopyInputFlagsToSystemState(input, system);
    const uint8_t pairs[14] = {10, 20, 11, 21, 12, 22, 14, 24, 15, 25, 16, 26, 13, 23};
    EXPECT_TRUE(std::equal(pairs, pairs + 14, system.inputFlagsCopy));
    EXPECT_EQ(system.inputFlagsCopy[14 + 100], 100 % 7);
    EXPECT_EQ(system.inputFlagsCopy[270], 3);
    EXPECT_EQ(system.inputFlagsCopy[271], 4);

    Game_InputState back;
    CopyInputFlagsFromSystemState(system, back);
    EXPECT_TRUE(std::equal(input.GroupEnabled, input.GroupEnabled + 7, back.GroupEnabled));
    EXPECT_TRUE(std::equal(input.PlayerGroupEnabled, input.PlayerGroupEnabled + 7, back.PlayerGroupEnabled));
    EXPECT_TRUE(std::equal(input.KeyEnabled, input.KeyEnabled + 256, back.KeyEnabled));
    EXPECT_EQ(back.MouseEnabled, 3);
    EXPECT_EQ(back.PadEnabled, 4);
}

TEST_F(SaveLoadTest, ALoadByCommandGivesBackTheSavedGame) {
    SetVar(1, 11);
    g_VariableStore.stringVariables[2] = "saved";
    g_ChangeableDataBase.SetDatabaseInt(0, 2, 0, 5);
    g_ChangeableDataBase.SetDatabaseString(0, 1, 1, "row one");
    g_SystemState.messageSpeed = 77;
    g_InputState.GroupEnabled[3] = 0;   // up locked
    g_InputState.KeyEnabled[30] = 0;
    Run({Cmd(220, {0, 3})});   // a literal slot: Save/SaveData03.sav
    ASSERT_TRUE(Exists("Save\\SaveData03.sav"));
    EXPECT_EQ(g_SystemState.lastSlot, 3);
    EXPECT_EQ(g_SystemState.inputFlagsCopy[12], 0);   // pair 6 holds entry 3

    SetVar(1, 99);
    g_VariableStore.stringVariables[2] = "changed";
    g_ChangeableDataBase.SetDatabaseInt(0, 2, 0, 6);
    g_ChangeableDataBase.SetDatabaseString(0, 1, 1, "");
    g_SystemState.messageSpeed = 5;
    g_InputState.GroupEnabled[3] = 1;
    g_InputState.KeyEnabled[30] = 1;
    g_EngineState.reservedCommonEvent = 4;   // waiting for the main interpreter
    RunMain({Cmd(220, {1, 3}), Set(8, 1)});
    EXPECT_EQ(g_EngineState.reservedCommonEvent, -1);   // the screen buffers were made anew
    EXPECT_EQ(Var(1), 11);
    EXPECT_EQ(g_VariableStore.stringVariables[2], "saved");
    EXPECT_EQ(g_ChangeableDataBase.GetDatabaseInt(0, 2, 0), 5);
    EXPECT_EQ(g_ChangeableDataBase.GetDatabaseString(0, 1, 1), "row one");
    EXPECT_EQ(g_SystemState.messageSpeed, 77);
    EXPECT_EQ(g_InputState.GroupEnabled[3], 0);
    EXPECT_EQ(g_InputState.KeyEnabled[30], 0);
    // The issuing interpreter stops at once and the main one is idle.
    EXPECT_EQ(LoadAbortFlag, 1);
    EXPECT_TRUE(g_EngineState.halted);
    EXPECT_TRUE(g_SystemState.mainInterpreter.IsIdle());
    EXPECT_EQ(Var(8), 0);
    EXPECT_TRUE(g_EngineState.transitionRunning);
    EXPECT_TRUE(g_SaveManager.snapshots.empty());
    EXPECT_TRUE(TakeReports().empty());
}

// A load right after a transition started (162) or the screen was captured
// for one (161) fades the loaded game in from that screen: the capture is
// kept when the load makes the screen buffers anew, not swapped for a
// blank graph that the transition would fade from (a black screen).
TEST_F(SaveLoadTest, ALoadFadesInFromTheScreenATransitionTookBeforeIt) {
    Run({Cmd(220, {0, 3})});
    ASSERT_TRUE(Exists("Save\\SaveData03.sav"));
    for (int before : {161, 162}) {
        SCOPED_TRACE(before);
        g_EngineState.CreateScreenBuffers();
        g_EngineState.transitionRunning = g_EngineState.screenCaptured = g_EngineState.halted = false;
        const int captured = g_EngineState.transitionCapture;
        world_.draws.clear();
        RunMain({Cmd(before), Cmd(220, {1, 3})});
        ASSERT_EQ(LoadAbortFlag, 1);
        LoadAbortFlag = 0;
        const state_test::DrawCall capture{"copyScreen", {640, 480, captured}}, dropped{"delete", {captured}};
        EXPECT_EQ(std::count(world_.draws.begin(), world_.draws.end(), capture), 1);
        EXPECT_EQ(std::count(world_.draws.begin(), world_.draws.end(), dropped), 0);
        EXPECT_EQ(g_EngineState.transitionCapture, captured);
        EXPECT_TRUE(g_EngineState.transitionRunning);
        EXPECT_NE(g_EngineState.frozenScreen, 0);
    }
}

// A transfer that asked for a held transition while a message was open
// left its wish waiting for the next transition. A load is not that
// game's next transition: the loaded game fades in once, for the duration
// of its transition, and the player and the events take over after it.
TEST_F(SaveLoadTest, ALoadFadesInOnceWhateverTransferTheGameBeforeLeftWaiting) {
    Run({Cmd(220, {0, 3})});
    ASSERT_TRUE(Exists("Save\\SaveData03.sav"));
    Game_EngineState& e = g_EngineState;
    e.windowOpen = true;
    Run({Cmd(130, {-1, 2, 2, -1, 0x20})});   // the player, with a transition the events wait for
    ASSERT_TRUE(e.TransferPending);
    ASSERT_FALSE(e.transitionRunning);
    e.TransferPending = e.windowOpen = false;   // the step carried the transfer out, the message closed

    world_.draws.clear();
    RunMain({Cmd(220, {1, 3})});
    ASSERT_EQ(LoadAbortFlag, 1);
    ASSERT_TRUE(e.transitionRunning);
    EXPECT_FALSE(e.transferTransition);
    int frames = 0;
    for (; e.transitionRunning && frames < 200; ++frames) {
        e.UpdateTransition();
        e.DrawScreenTransition();
    }
    EXPECT_EQ(frames, g_SystemState.transitionSettingDuration);
    EXPECT_EQ(std::count_if(world_.draws.begin(), world_.draws.end(),
                            [](const state_test::DrawCall& d) { return d.what == "copyScreen"; }),
              1);   // the load's own capture, no second run from the loaded screen
}

// The frozen map display is not part of a save: its picture is not kept.
// A save made while the map was frozen (177) shows the loaded map, not a
// frozen picture the load left blank, and the display is no longer frozen.
TEST_F(SaveLoadTest, ASaveMadeWhileTheMapIsFrozenLoadsWithTheMapShown) {
    Run({Cmd(177), Cmd(220, {0, 3})});
    ASSERT_TRUE(Exists("Save\\SaveData03.sav"));
    ASSERT_EQ(g_SystemState.mapDisplayShown, 0);
    RunMain({Cmd(220, {1, 3})});
    ASSERT_EQ(LoadAbortFlag, 1);
    EXPECT_EQ(g_SystemState.mapDisplayShown, 1);
}

TEST_F(SaveLoadTest, ALoadGivesBackEverySectionOfTheSave) {
    PrepareSections();
    for (const SectionCase& s : kSections) s.set(1);
    Run({Cmd(220, {0, 3})});
    ASSERT_TRUE(Exists("Save\\SaveData03.sav"));
    ASSERT_EQ(g_PictureList.pictures.size(), 1u);
    for (const SectionCase& s : kSections) s.set(0);
    g_MapState.events.resize(1);
    g_Player.followers.resize(3);
    g_Player.stepHistory.clear();
    g_PictureList.Clear(false);
    g_EngineState.infoLineMode = 0;

    RunMain({Cmd(220, {1, 3}), Set(8, 1)});
    EXPECT_EQ(LoadAbortFlag, 1);
    EXPECT_EQ(Var(8), 0);
    ASSERT_EQ(g_MapState.events.size(), 2u);
    ASSERT_EQ(g_Player.followers.size(), 5u);
    ASSERT_EQ(g_PictureList.pictures.size(), 1u);
    for (const SectionCase& s : kSections) EXPECT_EQ(s.get(), 1) << s.section;
    EXPECT_TRUE(g_MapState.refreshRequested);
    EXPECT_EQ(g_VariableStore.systemState, &g_SystemState);
    EXPECT_EQ(g_databaseReloads, 1);
    EXPECT_EQ(g_EngineState.infoLineMode, -10);   // the title bar is rebuilt
    EXPECT_EQ(g_SystemState.lastSlot, 3);
}

// Sound effects that the game before the load queued and had not started
// (one delayed by half a second, a delayed stop) are dropped with that game;
// one already playing finishes.
TEST_F(SaveLoadTest, ALoadDropsTheEffectsTheGameBeforeQueued) {
    Run({Cmd(220, {0, 3})});
    ASSERT_TRUE(Exists("Save\\SaveData03.sav"));
    Game_SoundManager& sm = g_SoundManager;
    sm.seHandles = {5, -1, 7};
    sm.seDelays = {30, 10, -1};
    sm.seIds = {0, 0, 0};
    RunMain({Cmd(220, {1, 3})});
    ASSERT_TRUE(g_EngineState.halted);
    EXPECT_EQ(sm.seHandles, std::vector<int32_t>({7}));
    EXPECT_EQ(sm.seDelays, std::vector<int32_t>({-1}));
    sm.seHandles.clear(), sm.seDelays.clear(), sm.seIds.clear();
}

// The body of a save file, unscrambled and unpacked; empty when it does
// not unpack.
kivo_tools::Bytes UnpackedSaveBody(const std::string& file) {
    if (file.size() < 28) return {};
    kivo_tools::Bytes image(file.begin(), file.end());
    uint8_t keys[3] = {image[0], image[1], image[5]};
    DecodeProtectedData(image.data(), 20, image.size(), 3, keys, 0, nullptr, kProtectionTwister, "");
    const uint32_t unpacked = uint32_t(image[20] | image[21] << 8 | image[22] << 16 | uint32_t(image[23]) << 24);
    kivo_tools::Bytes body(unpacked);
    if (LZ4_decompress_safe(reinterpret_cast<const char*>(image.data() + 28), reinterpret_cast<char*>(body.data()),
                            int(image.size() - 28), int(unpacked)) != int(unpacked))
        return {};
    return body;
}

// Pictures load through a fake front from "D:/game/Data/" for one test;
// the picture image cache and the graphics seam are put back after it.
struct FakePictureFront {
    explicit FakePictureFront(picture_test::FakeFront& front) {
        picture_test::g_front = &front;
        g_PictureGraphics = picture_test::FakePictureGraphics();
        DataFolderPath = "D:/game/Data/";
    }
    ~FakePictureFront() {
        PictureImageCache.clear();
        UnusedImageNames.clear();
        UnusedImageOwners.clear();
        g_PictureGraphics = graphics;
        DataFolderPath = folder;
        picture_test::g_front = nullptr;
    }
    PictureGraphics graphics = g_PictureGraphics;
    std::string folder = DataFolderPath;
};

// Image pictures of a loaded save show their images; the images that only
// the game before the load showed go at the next picture update.
TEST_F(SaveLoadTest, ALoadedSaveShowsItsImagePictures) {
    picture_test::FakeFront front;
    FakePictureFront fakes(front);
    front.files[DataFolderPath + "Picture/Sun.png"] = {64, 32};
    front.files[DataFolderPath + "Picture/Moon.png"] = {16, 16};
    // A picture of two cells across, its image in the cache.
    auto show = [&](int number, const std::string& name) {
        PictureImageEntry image;
        image.name = name;
        image.divisionsX = 2, image.divisionsY = 1;
        image.graph = front.NewGraph({64, 32, -1, 0, 0, DataFolderPath + name});
        image.cells = {front.NewGraph({32, 32, image.graph, 0, 0, ""}), front.NewGraph({32, 32, image.graph, 32, 0, ""})};
        PictureImageCache.push_back(image);
        Game_ScreenPicture p;
        p.number = number;
        p.sourceName = name;
        p.divisionsX = 2, p.divisionsY = 1;
        p.graphHandle = image.graph;
        p.cellHandles[0] = image.cells;
        p.hidden = 0;
        g_PictureList.pictures.push_back(p);
        g_PictureList.RebuildIndex();
    };
    auto cached = [](const std::string& name) {
        return std::count_if(PictureImageCache.begin(), PictureImageCache.end(),
                             [&](const PictureImageEntry& e) { return e.name == name; });
    };
    show(5, "Picture/Sun.png");
    Run({Cmd(220, {0, 3})});
    g_PictureList.Clear(true);   // the game goes on with another picture
    show(6, "Picture/Moon.png");

    RunMain({Cmd(220, {1, 3})});
    ASSERT_EQ(LoadAbortFlag, 1);
    ASSERT_EQ(g_PictureList.pictures.size(), 1u);
    const Game_ScreenPicture& sun = g_PictureList.pictures[0];
    EXPECT_EQ(sun.number, 5);
    EXPECT_EQ(sun.hidden, 0);
    auto shown = [&] {
        if (!front.graphs.count(sun.graphHandle) || sun.cellHandles[0].size() != 2) return false;
        return std::all_of(sun.cellHandles[0].begin(), sun.cellHandles[0].end(),
                           [&](int cell) { return front.graphs.count(cell) != 0; });
    };
    EXPECT_TRUE(shown());
    ReleaseUnusedPictureImages();   // the picture update at the end of the frame
    EXPECT_TRUE(shown());
    EXPECT_EQ(cached("Picture/Sun.png"), 1);
    EXPECT_EQ(cached("Picture/Moon.png"), 0);
    EXPECT_TRUE(TakeReports().empty());
}

// The graphs that a live read makes for a save's records belong to those
// records alone: the screen-effect graph of its system state and the
// filtered image of a picture. A save refused after its sections were read
// (more bytes behind its end than allowed) deletes them again; a loaded
// save deletes those of the game it replaces.
TEST_F(SaveLoadTest, GraphsOfRefusedOrReplacedRecordsAreDeleted) {
    picture_test::FakeFront front;
    FakePictureFront fakes(front);
    front.files[DataFolderPath + "Picture/Sun.png"] = {64, 32};
    PictureImageEntry image;
    image.name = "Picture/Sun.png";
    image.divisionsX = image.divisionsY = 1;
    image.graph = front.NewGraph({64, 32, -1, 0, 0, DataFolderPath + image.name});
    image.cells = {front.NewGraph({64, 32, image.graph, 0, 0, ""})};
    PictureImageCache.push_back(image);
    Game_ScreenPicture sun;
    sun.number = 5;
    sun.sourceName = image.name;
    sun.divisionsX = sun.divisionsY = 1;
    sun.imageWidth = sun.cellWidth = sun.cellWidthFrom = 64;
    sun.imageHeight = sun.cellHeight = sun.cellHeightFrom = 32;
    sun.graphHandle = image.graph;
    sun.cellHandles[0] = image.cells;
    sun.hidden = 0;
    sun.filterOps = {{3}};
    sun.ApplyFilter(sun.filterOps[0]);
    ASSERT_NE(sun.filterGraph, -1);
    g_PictureList.pictures.push_back(sun);
    g_PictureList.RebuildIndex();
    g_SystemState.effectsActive = 1;
    g_SystemState.EnsureEffectGraph();
    ASSERT_NE(g_SystemState.effectGraph, -1);
    Run({Cmd(220, {0, 3})});

    const std::wstring file = Utf8ToWide(g_folder + "Save\\SaveData03.sav");
    const std::string good = test_support::ReadWholeFile(file);
    ASSERT_GT(good.size(), 28u);
    kivo_tools::Bytes body = UnpackedSaveBody(good);
    ASSERT_FALSE(body.empty());
    body.resize(body.size() + 400, 0);
    const kivo_tools::Bytes refused = kivo_tools::WriteSaveFileImage(body, {});

    // The state graphs made and deleted since `from`, and the picture
    // graphs alive now.
    auto stateGraphsSince = [&](size_t from) {
        size_t made = 0;
        std::vector<int> deleted;
        for (size_t i = from; i < world_.draws.size(); ++i) {
            const auto& d = world_.draws[i];
            if (d.what == std::string("renderTarget")) ++made;
            if (d.what == std::string("delete")) deleted.push_back(d.args[0]);
        }
        return std::make_pair(made, deleted);
    };
    const size_t pictureGraphs = front.graphs.size();
    const int liveEffect = g_SystemState.effectGraph;
    const int liveFilter = g_PictureList.pictures[0].filterGraph;

    ASSERT_TRUE(test_support::WriteWholeFile(file, std::string(refused.begin(), refused.end())));
    const int firstHandle = world_.nextHandle;
    size_t mark = world_.draws.size();
    RunMain({Cmd(220, {1, 3})});
    ASSERT_EQ(LoadAbortFlag, 0);
    ASSERT_FALSE(g_EngineState.halted);
    {
        auto [made, deleted] = stateGraphsSince(mark);
        EXPECT_EQ(made, 1u);   // the refused save's effect graph
        EXPECT_EQ(deleted, std::vector<int>{firstHandle});
    }
    EXPECT_EQ(front.graphs.size(), pictureGraphs);   // its filtered image went too
    EXPECT_EQ(g_SystemState.effectGraph, liveEffect);
    EXPECT_EQ(g_PictureList.pictures[0].filterGraph, liveFilter);
    EXPECT_TRUE(front.graphs.count(liveFilter));
    TakeReports();
    DeleteFileW((file + L".broken").c_str());

    ASSERT_TRUE(test_support::WriteWholeFile(file, good));
    mark = world_.draws.size();
    RunMain({Cmd(220, {1, 3})});
    ASSERT_EQ(LoadAbortFlag, 1);
    {
        const auto deleted = stateGraphsSince(mark).second;
        EXPECT_NE(std::find(deleted.begin(), deleted.end(), liveEffect), deleted.end());
    }
    EXPECT_FALSE(front.graphs.count(liveFilter));
    ASSERT_EQ(g_PictureList.pictures.size(), 1u);
    EXPECT_NE(g_PictureList.pictures[0].filterGraph, -1);   // the loaded picture's own
    EXPECT_TRUE(front.graphs.count(g_PictureList.pictures[0].filterGraph));
    EXPECT_EQ(front.graphs.size(), pictureGraphs);
    g_PictureList.pictures[0].RemoveFilters();
}

// Loads with a real map: map 1 of the map settings is written into a
// scratch data folder.
class SaveLoadMapTest : public SaveLoadTest {
protected:
    void SetUp() override {
        SaveLoadTest::SetUp();
        savedFolder_ = DataFolderPath;
        DataFolderPath = test_support::Narrow(folder_.path());
        // File name, BGM, BGS, loop, panorama, BGM file, BGS file, panorama text.
        state_test::AddType(g_SystemDataBase, {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003}, 2);
    }
    void TearDown() override {
        DataFolderPath = savedFolder_;
        SaveLoadTest::TearDown();
    }
    // Map 1: 8 x 8 tiles with `events`; with a panorama text, its panorama
    // comes from that text (item 4 at -3).
    void PutMapOne(std::vector<MapEvent> events, const std::string& panorama = "") {
        if (!panorama.empty()) {
            ASSERT_TRUE(g_SystemDataBase.SetDatabaseInt(0, 1, 4, -3));
            ASSERT_TRUE(g_SystemDataBase.SetDatabaseString(0, 1, 7, panorama));
        }
        PutMap(1, 8, std::move(events));
    }
    // Map n: size x size tiles with `events`, in the file "Map<n>.mps".
    void PutMap(int n, int32_t size, std::vector<MapEvent> events) {
        const std::string name = "Map" + std::to_string(n) + ".mps";
        ASSERT_TRUE(g_SystemDataBase.SetDatabaseString(0, n, 0, name));
        MapData map;
        InitMapData(map);
        map.info.width = map.info.height = size;
        SizeMapLayers(map);
        map.events = std::move(events);
        map.info.eventCount = int32_t(map.events.size());
        ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + name, kivo_tools::WriteMapFile(map, {})));
    }
    test_support::ScratchFolder folder_{L"kivo-save-map"};
    std::string savedFolder_;
};

// The events of a loaded map take their pages as in a fresh game, before
// the frame after the load refreshes them by the save's variables: an
// event saved on its first page facing up faces up after the load, also
// when the game before the load had turned it to its second page.
TEST_F(SaveLoadMapTest, ALoadedMapIsTheSameWhateverTheGameBeforeTheLoad) {
    MapEvent sign;
    InitMapEvent(sign);
    sign.id = 0, sign.x = 3, sign.y = 3;
    sign.pages.resize(2);
    sign.pages[1].conditionKinds[0] = 1 | 1 << 4;   // while V[20] >= 1
    sign.pages[1].conditionValues1[0] = V(20);
    sign.pages[1].conditionValues2[0] = 1;
    sign.pageCount = 2;
    for (EventPage& page : sign.pages) page.commands = {Cmd(kEndOfCommandList)}, page.commandCount = 1;
    PutMapOne({sign});

    g_MapState.LoadMap(1);
    ASSERT_EQ(g_MapState.events.size(), 1u);
    ASSERT_EQ(g_MapState.events[0].activePage, 0);
    g_MapState.events[0].direction = 8;
    Run({Cmd(220, {0, 3})});
    SetVar(20, 1);
    g_MapState.events[0].RefreshPage(0);
    ASSERT_EQ(g_MapState.events[0].activePage, 1);

    RunMain({Cmd(220, {1, 3})});
    ASSERT_EQ(LoadAbortFlag, 1);
    EXPECT_EQ(Var(20), 0);
    Game_Event& loaded = g_MapState.events[0];
    EXPECT_EQ(loaded.activePage, 0);
    EXPECT_EQ(loaded.direction, 8);
    AfterLoadRefreshRunning = true;   // the frame after the load
    loaded.RefreshPage(0);
    AfterLoadRefreshRunning = false;
    EXPECT_EQ(loaded.activePage, 0);
    EXPECT_EQ(loaded.direction, 8);
    EXPECT_EQ(g_VariableStore.systemState, &g_SystemState);
    EXPECT_TRUE(TakeReports().empty());
}

// A save made on a large map loads while the player stands on a small one:
// the saved map's events are placed on the saved map, and none of them is
// reported as sent off the map the player is leaving.
TEST_F(SaveLoadMapTest, ASaveOfALargerMapLoadsOnASmallerOneWithoutReports) {
    MapEvent corner;
    InitMapEvent(corner);
    corner.id = 0, corner.x = 6, corner.y = 7;
    for (EventPage& page : corner.pages) page.commands = {Cmd(kEndOfCommandList)}, page.commandCount = 1;
    PutMapOne({corner});
    PutMap(0, 4, {});
    g_MapState.LoadMap(1);
    ASSERT_EQ(g_MapState.events.size(), 1u);
    Run({Cmd(220, {0, 3})});
    g_MapState.LoadMap(0);
    ASSERT_EQ(g_MapState.GetWidth(), 4);

    // A report would wait for the player; here the window is gone, and a
    // report ends the game.
    const EngineHooks savedHooks = g_EngineHooks;
    g_EngineHooks.messageStep = [] { return -1; };
    RunMain({Cmd(220, {1, 3})});
    g_EngineHooks = savedHooks;
    ASSERT_EQ(LoadAbortFlag, 1);
    EXPECT_EQ(g_EngineState.lastErrorText, "");
    EXPECT_EQ(g_EngineState.SceneState, 1);
    EXPECT_EQ(g_MapState.mapId, 1);
    ASSERT_EQ(g_MapState.events.size(), 1u);
    EXPECT_EQ(g_MapState.events[0].x, 12);
    EXPECT_EQ(g_MapState.events[0].y, 14);
}

// A save made while the player walks (a parallel event saving, a forced
// route) holds the square the player is stepping to: after the load the
// view stands where the end of that step put it, the player where the view
// follows it, on both axes and whichever way the step went.
TEST_F(SaveLoadMapTest, ASaveMadeMidStepLoadsWithTheViewWhereTheStepEnds) {
    PutMap(1, 60, {});
    struct StepCase {
        int32_t dx, dy;
    };
    for (const StepCase c : {StepCase{2, 0}, StepCase{-2, 0}, StepCase{0, 2}, StepCase{0, -2}, StepCase{2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        g_MapState.LoadMap(1);
        ASSERT_EQ(g_MapState.GetWidth(), 60);
        g_Player.x = g_Player.y = 60;
        g_Player.fineX = g_Player.fineY = 60 * 2 * 32;
        CenterMapDisplayOn(60, 60);
        g_Player.x += c.dx, g_Player.y += c.dy;   // a step under way
        g_Player.moveSpeed = 3;
        for (int i = 0; i < 3; ++i) g_Player.Update(false, true);
        ASSERT_TRUE(g_Player.IsMoving());
        const int32_t midX = g_MapState.displayX, midY = g_MapState.displayY;
        g_EngineState.halted = false;
        Run({Cmd(220, {0, 3})});
        for (int i = 0; i < 200 && g_Player.IsMoving(); ++i) g_Player.Update(false, true);
        ASSERT_FALSE(g_Player.IsMoving());
        const int32_t endX = g_MapState.displayX, endY = g_MapState.displayY;
        ASSERT_TRUE(endX != midX || endY != midY);

        g_MapState.displayX = g_MapState.displayY = 0;
        RunMain({Cmd(220, {1, 3})});
        ASSERT_EQ(LoadAbortFlag, 1);
        LoadAbortFlag = 0;
        EXPECT_EQ(g_Player.x, 60 + c.dx);
        EXPECT_EQ(g_MapState.displayX, endX);
        EXPECT_EQ(g_MapState.displayY, endY);
    }
    EXPECT_TRUE(TakeReports().empty());
}

// A refused save leaves the running game's panorama as it was, also when
// the map it names takes its panorama from a file, and so the message
// language and the mouse cursor that its system state holds.
TEST_F(SaveLoadMapTest, ARefusedSaveLeavesPanoramaLanguageAndCursorAsTheyWere) {
    PutMapOne({}, "Picture/Sky.png\r\n5\r\n3\r\n2");
    g_MapState.LoadMap(1);
    ASSERT_TRUE(g_EngineState.panoramaByFile);
    g_SystemState.messageLanguage = 1;
    g_SystemState.mouseCursorVisible = 0;
    Run({Cmd(220, {0, 3})});
    g_SystemState.messageLanguage = -1;
    g_SystemState.mouseCursorVisible = 1;
    MessageLanguage = 0;
    world_.cursorCalls.clear();
    const std::wstring file = Utf8ToWide(g_folder + "Save\\SaveData03.sav");
    std::string bytes = test_support::ReadWholeFile(file);
    ASSERT_GT(bytes.size(), 8u);
    bytes[4] = char(bytes[4] ^ 0x40);   // the check value no longer holds
    ASSERT_TRUE(test_support::WriteWholeFile(file, bytes));

    Game_SystemState& s = g_SystemState;
    s.panoramaNumber = 4, s.panoramaFile.clear(), s.panoramaSpeedX = 1, s.panoramaSpeedY = 2, s.panoramaParallax = 0;
    g_EngineState.panoramaByFile = false;
    RunMain({Cmd(220, {1, 3})});
    EXPECT_EQ(LoadAbortFlag, 0);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{"セーブデータが破損しています、.brokenファイルに置き換えました"});
    EXPECT_EQ(s.panoramaNumber, 4);
    EXPECT_EQ(s.panoramaFile, "");
    EXPECT_EQ(s.panoramaSpeedX, 1);
    EXPECT_EQ(s.panoramaSpeedY, 2);
    EXPECT_EQ(s.panoramaParallax, 0);
    EXPECT_FALSE(g_EngineState.panoramaByFile);
    EXPECT_EQ(MessageLanguage, 0);
    EXPECT_TRUE(world_.cursorCalls.empty() || world_.cursorCalls.back() == 1);
    DeleteFileW((file + L".broken").c_str());
}

// A damaged save whose map cannot be loaded (a map number changed by the
// damage) is refused like any other damaged file, and the game goes on:
// the map that the read could not load ends nothing.
TEST_F(SaveLoadMapTest, ARefusedSaveWhoseMapCannotBeLoadedLeavesTheGameRunning) {
    PutMapOne({});
    g_MapState.LoadMap(1);
    Run({Cmd(220, {0, 3})});
    const std::wstring file = Utf8ToWide(g_folder + "Save\\SaveData03.sav");
    std::string bytes = test_support::ReadWholeFile(file);
    ASSERT_GT(bytes.size(), 8u);
    bytes[4] = char(bytes[4] ^ 0x40);   // the check value no longer holds
    ASSERT_TRUE(test_support::WriteWholeFile(file, bytes));
    ASSERT_TRUE(DeleteFileW(Utf8ToWide(DataFolderPath + "Map1.mps").c_str()));

    g_EngineState.SceneState = 1;
    RunMain({Cmd(220, {1, 3})});
    EXPECT_EQ(LoadAbortFlag, 0);
    const std::vector<std::string> reports = TakeReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "セーブデータが破損しています、.brokenファイルに置き換えました");
    EXPECT_EQ(g_EngineState.SceneState, 1);
    DeleteFileW((file + L".broken").c_str());
}

// Loading reads the saved map, whose file panorama is due to be applied
// then; the saved panorama replaces it, and only a saved file panorama is
// applied at the next draw. Left pending, a panorama the game had changed
// to an image number before saving would be applied as a file and read -2.
TEST_F(SaveLoadMapTest, ALoadedPanoramaIsAppliedAsSaved) {
    PutMapOne({}, "Picture/Sky.png");
    struct Case { const char* name; int32_t number; const char* file; bool byFile; };
    const Case cases[] = {
        {"an image number", 4, "Picture/Four.png", false},
        {"none", -1, "", false},
        {"a file", -2, "Picture/Rain.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_MapState.LoadMap(1);
        ASSERT_TRUE(g_EngineState.panoramaByFile);
        Game_SystemState& s = g_SystemState;
        s.panoramaNumber = c.number, s.panoramaFile = c.file;
        g_EngineState.panoramaByFile = false;   // the layer has applied it
        Run({Cmd(220, {0, 3})});
        s.panoramaNumber = 7;
        RunMain({Cmd(220, {1, 3})});
        ASSERT_EQ(LoadAbortFlag, 1);
        LoadAbortFlag = 0;
        g_EngineState.halted = false;   // the frame after the load
        EXPECT_EQ(s.panoramaNumber, c.number);
        EXPECT_EQ(s.panoramaFile, c.file);
        EXPECT_EQ(g_EngineState.panoramaByFile, c.byFile);
    }
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(SaveLoadTest, DamagedOrCutSavesLeaveTheRunningGameAsItWas) {
    PrepareSections();
    for (const SectionCase& s : kSections) s.set(1);
    Run({Cmd(220, {0, 3})});
    const std::wstring file = Utf8ToWide(g_folder + "Save\\SaveData03.sav");
    std::string bytes;
    {
        HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        bytes.resize(GetFileSize(h, nullptr));
        DWORD got = 0;
        ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr);
        CloseHandle(h);
    }
    auto put = [&](const std::string& content) {
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD put = 0;
        WriteFile(h, content.data(), DWORD(content.size()), &put, nullptr);
        CloseHandle(h);
    };
    for (const SectionCase& s : kSections) s.set(2);

    struct Case { const char* what; std::string content; bool renamed; } cases[] = {
        {"last byte cut", bytes.substr(0, bytes.size() - 1), false},
        {"header only", bytes.substr(0, 24), false},
        {"check value", bytes.substr(0, 4) + char(bytes[4] ^ 0x40) + bytes.substr(5), true},
    };
    for (const Case& k : cases) {
        put(k.content);
        TakeReports();
        RunMain({Cmd(220, {1, 3}), Set(8, 1)});
        EXPECT_EQ(Var(8), 1) << k.what;   // the event goes on
        SetVar(8, 0);
        EXPECT_EQ(LoadAbortFlag, 0) << k.what;
        EXPECT_FALSE(g_EngineState.halted) << k.what;
        for (const SectionCase& s : kSections) EXPECT_EQ(s.get(), 2) << k.what << ": " << s.section;
        EXPECT_EQ(g_databaseReloads, 0) << k.what;
        const std::vector<std::string> reports = TakeReports();
        EXPECT_EQ(Exists("Save\\SaveData03.sav.broken"), k.renamed) << k.what;
        EXPECT_EQ(reports, k.renamed ? std::vector<std::string>{"セーブデータが破損しています、.brokenファイルに置き換えました"}
                                     : std::vector<std::string>{})
            << k.what;
        DeleteFileW((file + L".broken").c_str());
    }
}

// Damaged copies of a save, each loaded by command 220 into the running
// game: whole files (bits, cuts, extreme counts, spliced bytes) and damaged
// bodies wrapped in files whose check value holds, so the section readers
// meet the damage. Every load ends in a report or a normal load, the event
// goes on, and none takes more than a few seconds. The start value is
// fixed, so a failing case reproduces; KIVO_LONG_MUTATION runs ten times
// as many. Crafted saves come first: a 640 x 480 picture with 200,000
// blur filters, each a pass over its image when it is loaded.
TEST_F(SaveLoadTest, MutatedSavesLoadedByCommandEndInAReportOrALoad) {
    picture_test::FakeFront front;
    FakePictureFront fakes(front);
    std::vector<std::string> crafted;
    {
        front.files[DataFolderPath + "Picture/Big.png"] = {640, 480};
        Game_ScreenPicture p;
        p.number = 1;
        p.sourceName = "Picture/Big.png";
        p.divisionsX = p.divisionsY = 1;
        p.filterOps.assign(200000, {2, 16, 0, 0, 0});
        g_PictureList.pictures.push_back(p);
        g_PictureList.RebuildIndex();
        Run({Cmd(220, {0, 4})});
        g_PictureList.Clear(false);
        HANDLE h = CreateFileW(Utf8ToWide(g_folder + "Save\\SaveData04.sav").c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::string content(GetFileSize(h, nullptr), '\0');
        DWORD got = 0;
        ReadFile(h, content.data(), DWORD(content.size()), &got, nullptr);
        CloseHandle(h);
        EXPECT_LT(content.size(), 64u << 10);
        crafted.push_back(content);
    }
    PrepareSections();
    for (const SectionCase& s : kSections) s.set(1);
    g_MapState.chipFlags = {0, 15, 3};
    g_Player.stepHistory = {2, 8, 6};
    Run({Cmd(220, {0, 3})});
    const std::wstring file = Utf8ToWide(g_folder + "Save\\SaveData03.sav");
    std::string bytes;
    {
        HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        bytes.resize(GetFileSize(h, nullptr));
        DWORD got = 0;
        ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr);
        CloseHandle(h);
    }
    // The body, unscrambled and unpacked, for the wrapped damage.
    const kivo_tools::Bytes body = UnpackedSaveBody(bytes);
    ASSERT_FALSE(body.empty());
    auto put = [&](const std::string& content) {
        HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD written = 0;
        WriteFile(h, content.data(), DWORD(content.size()), &written, nullptr);
        CloseHandle(h);
    };
    std::mt19937 rng(20261213);
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    auto damage = [&](std::string b) {
        for (int r = 0, rounds = 1 + int(pick(3)); r < rounds && !b.empty(); ++r) {
            switch (pick(5)) {
            case 0:
                for (int i = 0, n = 1 + int(pick(8)); i < n; ++i) b[pick(b.size())] ^= char(1 << pick(8));
                break;
            case 1: b.resize(pick(b.size())); break;
            case 2: {
                static const uint32_t kValues[] = {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x00100000, 0x40000000, 10000};
                if (b.size() < 4) break;
                const uint32_t v = kValues[pick(std::size(kValues))];
                const size_t at = pick(b.size() - 3);
                for (int k = 0; k < 4; ++k) b[at + size_t(k)] = char(v >> (8 * k));
                break;
            }
            case 3: {
                const size_t at = pick(b.size()), from = pick(b.size()), n = 1 + pick(32);
                for (size_t i = 0; i < n && at + i < b.size() && from + i < b.size(); ++i) b[at + i] = b[from + i];
                break;
            }
            default: b[pick(b.size())] = char(rng()); break;
            }
        }
        return b;
    };
    const char* longRun = std::getenv("KIVO_LONG_MUTATION");
    const int runs = longRun && *longRun ? 1500 : 150;
    int loaded = 0, reported = 0, endings = 0;
    const auto scene = g_EngineState.SceneState;
    for (int i = 0; i < runs; ++i) {
        std::string content;
        if (size_t(i) < crafted.size()) {
            content = crafted[size_t(i)];
        } else if (i % 2 == 0) {
            content = damage(bytes);
        } else {
            const std::string b = damage(std::string(body.begin(), body.end()));
            const kivo_tools::Bytes wrapped = kivo_tools::WriteSaveFileImage(kivo_tools::Bytes(b.begin(), b.end()), {});
            content.assign(wrapped.begin(), wrapped.end());
        }
        put(content);
        TakeReports();
        LoadAbortFlag = 0;
        g_EngineState.halted = false;
        SetVar(8, 0);
        front.filters.clear();
        const DWORD start = GetTickCount();
        RunMain({Cmd(220, {1, 3}), Set(8, 1)});
        ASSERT_LT(GetTickCount() - start, 5000u) << "case " << i;
        EXPECT_LE(front.filters.size(), kMaxPictureFilters) << "case " << i << ": filter passes";
        const bool load = g_EngineState.halted;
        loaded += load ? 1 : 0;
        reported += TakeReports().empty() ? 0 : 1;
        // A save naming a map that cannot be loaded ends the game while it
        // is read, whatever the rest of the file holds; otherwise a load
        // that did not happen lets the event go on.
        const bool ended = g_EngineState.SceneState == -1;
        endings += ended ? 1 : 0;
        if (!load && !ended) { EXPECT_EQ(Var(8), 1) << "case " << i << ": the event goes on"; }
        g_EngineState.SceneState = scene;
        DeleteFileW((file + L".broken").c_str());
        DeleteFileW((file + L".anotherGame").c_str());
        g_MapState.Clear();
        g_Player = Game_Player();
        g_PictureList.Clear(false);
        PrepareSections();
    }
    std::printf("command 220 on %d damaged saves: %d loaded, %d reported, %d ended the game\n", runs, loaded, reported,
                endings);
    LoadAbortFlag = 0;
    g_EngineState.halted = false;
}

// A load that runs short of memory before it replaces anything (here the
// databases read again from their files) leaves the game as it was: one
// report, and the list goes on; from a called common event (a save menu)
// the calling interpreters run on as well.
TEST_F(SaveLoadTest, ALoadShortOfMemoryLeavesTheGameAsItWas) {
    SetVar(0, 1);
    Run({Cmd(220, {0, 3})});
    SetVar(0, 2);
    SetLiveLoadDatabaseReload([](DatabaseFileSet&) { throw std::bad_alloc(); });
    CommonEventList[2].commands = Commands({Cmd(220, {1, 3}), Set(8, 1)});
    struct Case {
        const char* what;
        std::vector<EventCommand> main;
    } cases[] = {
        {"from the main list", {Cmd(220, {1, 3}), Set(8, 1), Set(9, 1)}},
        {"from a called common event", {Cmd(210, {500002, 0}), Set(9, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetVar(8, 0), SetVar(9, 0);
        TakeReports();
        RunMain(c.main);
        EXPECT_EQ(Var(0), 2);
        EXPECT_FALSE(g_EngineState.halted);
        EXPECT_EQ(LoadAbortFlag, 0);
        EXPECT_EQ(TakeReports(), std::vector<std::string>{"セーブデータチェック:メモリが確保できませんでした"});
        EXPECT_EQ(Var(8), 1);   // the command after the load ran
        EXPECT_EQ(Var(9), 1);
        g_EngineState.halted = false;
        LoadAbortFlag = 0;
    }
}

// A load that could not read its file (another program holding it for a
// moment) leaves the slot to be read again from its file: its variables
// still read as saved, and a slot variable written afterwards keeps the
// rest of the save.
TEST_F(SaveLoadTest, ASlotStaysAsSavedAfterALoadThatCouldNotReadIt) {
    SetVar(1, 11);
    Run({Cmd(220, {0, 3})});   // the cache holds slot 3 as written
    SaveFileIo io = DefaultSaveFileIo();
    io.readFile = [](const std::string&, std::vector<uint8_t>&) { return false; };
    SetSaveFileIo(io);
    RunMain({Cmd(220, {1, 3}), Set(8, 1)});
    SetSaveFileIo(DefaultSaveFileIo());
    ASSERT_FALSE(g_EngineState.halted);
    ASSERT_EQ(Var(8), 1);   // the event went on
    Run({Cmd(221, {V(2), 3, V(1)})});
    EXPECT_EQ(Var(2), 11);
    SetVar(5, 6);
    Run({Cmd(222, {V(5), 3, V(5)})});
    FlushPendingSaveWrites();
    g_SaveManager.ClearCache();
    Run({Cmd(221, {V(2), 3, V(1)}), Cmd(221, {V(3), 3, V(5)})});
    EXPECT_EQ(Var(2), 11);
    EXPECT_EQ(Var(3), 6);
}

TEST_F(SaveLoadTest, RefusedAndFailedLoadsChangeNothing) {
    g_VariableStore.stringVariables[1] = "../x";
    Run({Cmd(220, {0, S(1)})});
    ASSERT_EQ(world_.reports.size(), 1u);
    EXPECT_EQ(world_.reports[0].message, "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)");
    EXPECT_EQ(world_.reports[0].location, "../x");
    EXPECT_FALSE(Exists("x"));
    world_.reports.clear();

    Run({Cmd(220, {0, 3})});
    SetVar(1, 12);
    std::vector<EventCommand> list = Commands({Cmd(220, {1, 3})});
    Game_EventInterpreter parallel;
    parallel.Setup(&list, -1, 1);
    parallel.isParallel = 1;
    Frame(parallel);
    EXPECT_EQ(TakeReports(), (std::vector<std::string>{"【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"}));
    EXPECT_EQ(Var(1), 12);
    EXPECT_EQ(LoadAbortFlag, 0);

    RunMain({Cmd(220, {1, 9}), Set(8, 1)});   // no such file: the event goes on
    EXPECT_EQ(Var(8), 1);
    EXPECT_EQ(Var(1), 12);
    EXPECT_EQ(LoadAbortFlag, 0);
    EXPECT_FALSE(g_EngineState.halted);
}

TEST_F(SaveLoadTest, AReplayLoadGoesBackToTheTitleAndPlaysTheSave) {
    const KeyReplayState savedState = g_KeyReplayState;
    const Game_KeyReplay savedReplay = g_KeyReplay;
    Run({Cmd(220, {0, 3})});
    SetVar(1, 5);
    Run({Cmd(220, {2, 3}), Set(8, 1)});
    EXPECT_EQ(g_EngineState.SceneState, 0);
    EXPECT_TRUE(g_KeyReplayState.playing);
    EXPECT_EQ(LoadAbortFlag, 1);
    EXPECT_EQ(Var(1), 5);   // the title step rebuilds the game; nothing is loaded here
    EXPECT_EQ(Var(8), 0);
    g_KeyReplayState = savedState;
    g_KeyReplay = savedReplay;
}

using namespace replay_test;

class KeyReplaySaveTest : public SaveLoadTest {
protected:
    void SetUp() override {
        SaveLoadTest::SetUp();
        savedDevices_ = g_InputDevices;
        savedHooks_ = g_EngineHooks;
        savedState_ = g_KeyReplayState;
        savedReplay_ = g_KeyReplay;
        g_InputDevices = kKeysOnly;
        g_EngineHooks = kQuietHooks;
        HoldKeys({});
        g_KeyReplayState = KeyReplayState();
    }
    void TearDown() override {
        g_InputDevices = savedDevices_;
        g_EngineHooks = savedHooks_;
        g_KeyReplayState = savedState_;
        g_KeyReplay = savedReplay_;
        Game_InputState::ForgetHistory();
        SaveLoadTest::TearDown();
    }
    // The title step's part: a fresh input record, then a fresh recording
    // or the playing replay's seed.
    static void TitleStart() {
        g_InputState = Game_InputState();
        g_InputState.Reset();
        Game_InputState::ForgetHistory();
        StartKeyReplayForTitle();
    }
    // A recording of `script` from a title start with `seed`, saved into
    // `slot`; its frames. An idle frame after the script closes its last run.
    std::vector<std::vector<int>> RecordAndSave(uint32_t seed, const std::vector<HeldKeys>& script, int slot) {
        GetRandom(2, seed);
        TitleStart();
        std::vector<std::vector<int>> frames = PlayKeys(script);
        PlayKeys({{1, {}}});
        GetRandom(0);   // the game draws numbers meanwhile
        Run({Cmd(220, {0, slot})});
        return frames;
    }
    InputDevices savedDevices_{};
    EngineHooks savedHooks_{};
    KeyReplayState savedState_;
    Game_KeyReplay savedReplay_;
};

// Walking right, down-right, a confirm press, up with cancel, left with sub.
const std::vector<HeldKeys> kWalk = {
    {3, {}}, {12, {205}}, {4, {205, 208}}, {2, {}}, {1, {44}}, {2, {}}, {1, {44}}, {6, {200, 45}}, {5, {203, 42}},
};
// Another run: down, then confirm held.
const std::vector<HeldKeys> kOther = {{8, {208}}, {4, {28}}, {3, {}}, {2, {205}}};

TEST_F(KeyReplaySaveTest, ARecordingSavedThenReplayedGivesEachFrameItsRecordedKeys) {
    const std::vector<std::vector<int>> recorded = RecordAndSave(4242, kWalk, 3);
    ASSERT_TRUE(Exists("Save\\SaveData03.sav"));
    // Play goes on after the save; the replay must come from the file.
    PlayKeys({{7, {203}}});
    g_SaveManager.ClearCache();

    Run({Cmd(220, {2, 3})});
    ASSERT_TRUE(g_KeyReplayState.playing);
    EXPECT_EQ(g_EngineState.SceneState, 0);
    TitleStart();
    EXPECT_EQ(GetRandom(1), 4242u);   // the recording's seed is back
    g_EngineState.SceneState = 1;
    HoldKeys({});   // the player holds nothing
    for (size_t f = 0; f < recorded.size(); ++f) {
        g_InputState.Update();
        ASSERT_EQ(InputOfFrame(g_InputState), recorded[f]) << "frame " << f;
    }
    EXPECT_EQ(g_KeyReplay.PlayedFrames, int(recorded.size()));
    EXPECT_FALSE(g_KeyReplayState.endRequested);
    EXPECT_TRUE(TakeReports().empty());
}

TEST_F(KeyReplaySaveTest, LoadsInsideAPlaybackKeepPlayingItsReplay) {
    RecordAndSave(99, kOther, 4);
    const std::vector<std::vector<int>> recorded = RecordAndSave(4242, kWalk, 3);
    Run({Cmd(220, {2, 3})});
    TitleStart();
    g_EngineState.SceneState = 1;
    LoadAbortFlag = 0;
    HoldKeys({});
    size_t f = 0;
    auto playTo = [&](size_t end) {
        for (; f < end; ++f) {
            g_InputState.Update();
            ASSERT_EQ(InputOfFrame(g_InputState), recorded[f]) << "frame " << f;
        }
    };
    playTo(5);

    // A replay load of another slot (a game reading what changed after the
    // recording) would restart the playback again and again: refused, the
    // event goes on.
    RunMain({Cmd(220, {2, 4}), Set(8, 1)});
    EXPECT_EQ(g_EngineState.SceneState, 1);
    EXPECT_EQ(LoadAbortFlag, 0);
    EXPECT_EQ(Var(8), 1);
    EXPECT_EQ(g_KeyReplay.PlayedFrames, 5);
    playTo(12);

    // A load replaces the game, not the playing replay.
    RunMain({Cmd(220, {1, 4})});
    EXPECT_EQ(LoadAbortFlag, 1);
    EXPECT_TRUE(g_KeyReplayState.playing);
    LoadAbortFlag = 0;
    playTo(recorded.size());
}

TEST_F(KeyReplaySaveTest, ALoadContinuesTheSavesRecordingAndAReplayLoadRestartsTheClock) {
    // The frames held before a load are not part of the loaded history.
    RecordAndSave(7, kOther, 4);
    GetRandom(2, 4242);
    TitleStart();
    PlayKeys({{30, {203}}});   // an open run of left
    RunMain({Cmd(220, {1, 4})});
    LoadAbortFlag = 0;
    g_EngineState.halted = false;   // the next frame step finishes the load
    PlayKeys({{2, {44}}, {1, {}}});
    Run({Cmd(220, {0, 3})});
    // Slot 3: slot 4's recording (its open idle run was never saved),
    // then the two confirm frames.
    Run({Cmd(220, {2, 3})});
    TitleStart();
    EXPECT_EQ(GetRandom(1), 7u);
    EXPECT_EQ(g_KeyReplay.PlayedFrames, 0);
    g_EngineState.SceneState = 1;
    LoadAbortFlag = 0;
    std::vector<HeldKeys> expected = kOther;
    expected.push_back({2, {44}});
    std::vector<std::vector<int>> want;
    {
        // The expected frames, through the live input of a fresh record.
        const Game_KeyReplay keep = g_KeyReplay;
        const KeyReplayState keepState = g_KeyReplayState;
        g_KeyReplayState.playing = false;
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
        want = PlayKeys(expected);
        g_KeyReplay = keep;
        g_KeyReplayState = keepState;
        g_InputState = Game_InputState();
        Game_InputState::ForgetHistory();
    }
    HoldKeys({});
    for (size_t f = 0; f < want.size(); ++f) {
        g_InputState.Update();
        ASSERT_EQ(InputOfFrame(g_InputState), want[f]) << "frame " << f;
    }
}

TEST_F(SaveLoadTest, NamedFilesFoldTheirBackslashes) {
    CreateDirectoryW(Utf8ToWide(g_folder + "Save").c_str(), nullptr);
    g_VariableStore.stringVariables[1] = "Save\\\\My";
    Run({Cmd(220, {0, S(1)})});
    EXPECT_TRUE(Exists("Save\\My"));
    EXPECT_EQ(g_SystemState.lastSlot, 0);
}

TEST_F(SaveLoadTest, SlotVariablesAreReadAndWrittenWithoutLoading) {
    // The variable blocks of a save's fresh records take their sizes from
    // system-database types 14 and up.
    g_SystemDataBase.types.resize(14);
    g_SystemDataBase.definitions.resize(14);
    state_test::AddType(g_SystemDataBase, {1000}, 100);
    state_test::AddType(g_SystemDataBase, {1000}, 100);
    SetVar(1, 21);
    SetVar(9, V(7));
    g_VariableStore.stringVariables[1] = "text";
    Run({Cmd(222, {V(1), 4, V(7)}), Cmd(222, {S(1), 4, S(5)})});
    FlushPendingSaveWrites();
    EXPECT_TRUE(Exists("Save\\SaveData04.sav"));
    SetVar(1, 0);
    Run({Cmd(221, {V(2), 4, V(7)}), Cmd(221, {V(3), 4, V(9), 1}), Cmd(221, {S(2), 4, S(5)})});
    EXPECT_EQ(Var(2), 21);
    EXPECT_EQ(Var(3), 21);   // bit 0: the variable names the save file's variable
    EXPECT_EQ(g_VariableStore.stringVariables[2], "text");
    EXPECT_EQ(Var(1), 0);    // nothing was loaded

    EventCommand read = Cmd(221, {V(2), 4, V(7)});
    Game_EventInterpreter in;
    in.currentCommand = &read;
    g_EngineState.commandsThisFrame = 5;
    EXPECT_TRUE(in.CommandReadSaveSlotVariable());
    EXPECT_EQ(g_EngineState.commandsThisFrame, 105);   // a file access weighs 100 commands
}

} // namespace
} // namespace interpreter_test
