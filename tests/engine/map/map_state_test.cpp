/*
 * Runs the map state against real map files: the tests write maps into a scratch folder, name them
 * in a small system database built in memory, then call LoadMap, Update, ReloadTiles or Clear and
 * read the fields left behind. The fixture swaps in test values for globals the map code uses and
 * puts the old ones back afterwards. PutMap and SetSetting must run before the load that is to see
 * their changes. Where calls into or out of the map matter, hooks or state links are installed.
 * Positions given to the map's tile queries count half tiles, while layers are indexed by whole
 * tiles.
 */
#include "data/common_event_file.h"
#include "data/report_watch.h"
#include "engine/map/game_map_state.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "test_support.h"
#include "writers/file_writer.h"
#include "writers/map_writer.h"
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Map settings of the system database: file name, BGM, BGS, loop,
// panorama, BGM file, BGS file, panorama text.
const std::vector<int32_t> kMapSettingFields = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};

// Types and definitions are parallel lists, so one entry goes into each and both share the new
// type's number.
void AddMapSettingsType(Game_DataBase& db, int rows) {
    DatabaseRowGroup g;
    g.fieldCodes = kMapSettingFields;
    g.rows.clear();
    DatabaseTypeDefinition d;
    size_t n = kMapSettingFields.size();
    // Each list holds one blank entry per field, so an index that is valid in fieldCodes is valid
    // in these too.
    d.fieldNames.assign(n, std::string());
    d.fieldTexts.assign(n, std::string());
    d.fieldTextLists.assign(n, {});
    d.fieldNumberLists.assign(n, {});
    d.fieldDefaults.assign(n, 0);
    d.dataNames.clear();
    db.types.push_back(g);
    db.definitions.push_back(d);
    // The type just added is the last one; with both lists empty before the call its number is 0.
    db.ResizeType(int32_t(db.types.size() - 1), rows);
}

MapEvent NamedEvent(int32_t id, const std::string& name, int32_t x, int32_t y) {
    MapEvent e;
    e.id = id;
    e.name = name;
    e.x = x;
    e.y = y;
    return e;
}

// Saves and restores every global the map state touches.
class MapStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The copies must be taken before anything below changes a global, since TearDown has
        // nothing else to restore from.
        savedDb_ = g_SystemDataBase;
        savedSystem_ = g_SystemState;
        savedEngine_ = g_EngineState;
        savedCommon_ = CommonEventList;
        savedHooks_ = g_MapStateHooks;
        savedFolder_ = DataFolderPath;
        savedTile_ = TileSize, savedScale_ = ScreenScale, savedW_ = ScreenWidth, savedH_ = ScreenHeight;
        savedInterval_ = FrameInterval;
        savedSelfMap_ = g_VariableStore.selfVariableMap;
        g_SystemDataBase = Game_DataBase();
        g_SystemDataBase.kind = 2;
        // Emptied so that the map settings become type 0, the type number that PutMap, SetSetting
        // and the tests pass.
        g_SystemDataBase.types.clear();
        g_SystemDataBase.definitions.clear();
        // The row number is the map number, so four rows allow maps 0 to 3.
        AddMapSettingsType(g_SystemDataBase, 4);
        CommonEventList.clear();
        g_MapStateHooks = DefaultMapStateHooks();
        DataFolderPath = test_support::Narrow(folder_.path());
        // The screen is 640 / 32 = 20 tiles wide and 480 / 32 = 15 tiles high; the tests that
        // scroll use larger maps, 40 x 30 and 25 x 18.
        TileSize = 32, ScreenScale = 1, ScreenWidth = 640, ScreenHeight = 480, FrameInterval = 1;
    }
    // GoogleTest runs this even after a failed ASSERT in the test body, so a SceneState of -1 or a
    // replaced hook does not leak into the next test.
    void TearDown() override {
        g_SystemDataBase = savedDb_;
        g_SystemState = savedSystem_;
        g_EngineState = savedEngine_;
        CommonEventList = savedCommon_;
        g_MapStateHooks = savedHooks_;
        DataFolderPath = savedFolder_;
        TileSize = savedTile_, ScreenScale = savedScale_, ScreenWidth = savedW_, ScreenHeight = savedH_;
        FrameInterval = savedInterval_;
        g_VariableStore.selfVariableMap = savedSelfMap_;
    }

    // Writes `map` as map `n`'s file and names it in the map settings.
    void PutMap(int32_t n, const MapData& map) {
        std::string name = "MapData/Map" + std::to_string(n) + ".mps";
        ASSERT_TRUE(kivo_tools::WriteFileBytes(DataFolderPath + name, kivo_tools::WriteMapFile(map, {})));
        // Field 0 of row n is the file name. Calling PutMap again with the same n overwrites the
        // file under the same name, which the ReloadTiles test uses to change a map on disk.
        ASSERT_TRUE(g_SystemDataBase.SetDatabaseString(0, n, 0, name));
    }
    // `item` is the position in kMapSettingFields, not the field code: 3 is the loop setting and 4
    // the panorama.
    void SetSetting(int32_t n, int32_t item, int32_t value) {
        ASSERT_TRUE(g_SystemDataBase.SetDatabaseInt(0, n, item, value));
    }

    test_support::ScratchFolder folder_;

private:
    Game_DataBase savedDb_;
    Game_SystemState savedSystem_;
    Game_EngineState savedEngine_;
    std::vector<CommonEvent> savedCommon_;
    MapStateHooks savedHooks_;
    std::string savedFolder_;
    int savedTile_, savedScale_, savedW_, savedH_, savedInterval_, savedSelfMap_;
};

MapData SmallMap(int32_t w, int32_t h, int32_t tileSetNumber = 0) {
    MapData map;
    map.info.width = w;
    map.info.height = h;
    map.info.tileSetNumber = tileSetNumber;
    // Takes the dimensions from map.info, so width and height must be set first. The layers are
    // then indexed [layer][x][y].
    SizeMapLayers(map);
    return map;
}

TEST_F(MapStateTest, LoadsTheMapItsTilesetEventsAndLoopSetting) {
    MapData file = SmallMap(4, 3, 1);
    // Layer 1, tile (2, 1). The map reports this cell as chip 7 + 32 = 39, which is also its index
    // into chipFlags; half tile (5, 3) lies in the same tile, as 5 / 2 = 2 and 3 / 2 = 1.
    file.layers[1][2][1] = 7;
    file.events = {NamedEvent(0, "door", 2, 4), NamedEvent(3, "chest", 6, 0), NamedEvent(5, "door", 1, 1)};
    PutMap(2, file);

    Game_MapState map;
    TileSet second;
    second.imageNames[0] = "base.png";
    // Image 0 is the base image, so the autotile images move down by one: entry 31 arrives as
    // autotileImages[30].
    second.imageNames[31] = "auto31.png";
    second.chipFlags = std::vector<int32_t>(40, 0);
    second.chipFlags[39] = 0xf;
    second.chipTags = std::vector<uint8_t>(40, 3);
    map.tileSets = {TileSet(), second};
    // Leftovers of an earlier view; the load has to clear the position and the remaining scroll
    // and set the scroll steps to 4.
    map.displayX = 999, map.displayY = 77;
    map.scrollRemainX = 50, map.scrollStepY = 9;

    struct Row { int32_t loop; bool x, y; };
    // 1 loops in x, 2 in y and 3 in both; a value past 3 loops in neither.
    const Row rows[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {4, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.loop);
        SetSetting(2, 3, row.loop);
        map.LoadMap(2);
        EXPECT_EQ(map.loopX, row.x);
        EXPECT_EQ(map.loopY, row.y);
    }
    EXPECT_EQ(map.mapId, 2);
    EXPECT_EQ(map.GetWidth(), 4);
    EXPECT_EQ(map.GetHeight(), 3);
    EXPECT_EQ(map.GetTileChip(5, 3, 1), 39);
    EXPECT_EQ(map.baseTileImage, "base.png");
    EXPECT_EQ(map.autotileImages[30], "auto31.png");
    EXPECT_EQ(map.chipFlags, second.chipFlags);
    EXPECT_EQ(map.originalChipFlags, second.chipFlags);
    EXPECT_EQ(map.chipTags, second.chipTags);
    EXPECT_EQ(map.displayX, 0);
    EXPECT_EQ(map.displayY, 0);
    EXPECT_EQ(map.scrollRemainX, 0);
    EXPECT_EQ(map.scrollStepX, 4);
    EXPECT_EQ(map.scrollStepY, 4);

    ASSERT_EQ(map.events.size(), 3u);
    EXPECT_EQ(map.events[1].source.id, 3);
    EXPECT_EQ(map.events[1].source.x, 6);
    EXPECT_EQ(map.events[1].mapId, 2);
    EXPECT_EQ(map.eventIdsByName.at("door"), 5);   // the later event of the name
    EXPECT_EQ(map.eventIdsByName.at("chest"), 3);
    // The result is a position in the event list, not an id: ids 0, 3 and 5 sit at 0, 1 and 2.
    EXPECT_EQ(FindMapEventIndex(map.mapData, 5), 2);
    EXPECT_FALSE(map.IsPassable(4, 1, 0, 1, false));   // the 0xf chip at tile (2, 1)
    EXPECT_FALSE(map.IsPassable(-6, 1, 0, 1, false));  // outside: this map does not loop

    // The table ended with looping off, so the map is loaded again with both axes on. It measures
    // 8 x 6 half tiles: x -6 wraps to 2, and a step down from y -4 reaches -3, which wraps to 3.
    SetSetting(2, 3, 3);
    map.LoadMap(2);
    EXPECT_TRUE(map.IsPassable(-6, 1, 0, 1, false));   // feet at x 2 and 3
    EXPECT_FALSE(map.IsPassable(-4, 1, 0, 1, false));  // feet at x 4 and 5: tile (2, 1)
    EXPECT_FALSE(map.IsPassable(4, -4, 0, 1, false));  // feet at y -3 = 3
    EXPECT_TRUE(map.IsPassable(2, -4, 0, 1, false));
}

TEST_F(MapStateTest, TilesetNumberOutsideTheListGivesAnEmptyTileset) {
    // Tileset 9 lies past the end of the list. The load still succeeds, with 32 chip flags that
    // let a character walk on empty cells.
    PutMap(1, SmallMap(2, 2, 9));
    Game_MapState map;
    map.LoadMap(1);
    EXPECT_EQ(map.mapId, 1);
    EXPECT_EQ(map.tileSet, TileSet());
    EXPECT_EQ(map.chipFlags.size(), 32u);
    EXPECT_TRUE(map.IsPassable(0, 0, 0, 1, false));
}

TEST_F(MapStateTest, FailedLoadEndsTheGameAndKeepsTheMap) {
    PutMap(1, SmallMap(3, 2));
    Game_MapState map;
    map.LoadMap(1);
    ASSERT_EQ(g_EngineState.SceneState, 0);
    ASSERT_TRUE(g_SystemDataBase.SetDatabaseString(0, 2, 0, "MapData/Missing.mps"));
    // Has to exist before the load, so that it records the message box the failure shows.
    BoxWatch boxes;
    map.LoadMap(2);
    EXPECT_EQ(g_EngineState.SceneState, -1);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    // The map number has already moved on to 2, while the cells are still those of map 1.
    EXPECT_EQ(map.mapId, 2);
    EXPECT_EQ(map.GetWidth(), 3);
}

// A map file that reads well but gives the map no cells (no column wide or
// no row high) cannot be played: the game ends as for a damaged file, and
// the player is told which map it was.
TEST_F(MapStateTest, MapWithoutCellsEndsTheGameWithTheMapError) {
    PutMap(1, SmallMap(3, 2));
    for (const auto& [w, h] : {std::pair{0, 5}, std::pair{4, 0}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        MapData file = SmallMap(w, h);
        file.events = {NamedEvent(1, "sign", 0, 0)};
        PutMap(2, file);
        Game_MapState map;
        map.LoadMap(1);
        ASSERT_EQ(g_EngineState.SceneState, 0);
        BoxWatch boxes;
        map.LoadMap(2);
        EXPECT_EQ(g_EngineState.SceneState, -1);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("MapData/Map2.mps"), std::string::npos);
        EXPECT_EQ(map.GetWidth(), 3);
        // The failed load left -1, and the next size starts by asserting 0.
        g_EngineState.SceneState = 0;
    }
}

// Setting -3 reads the text line by line as file, x speed, y speed and divisor, and stores number
// -2, or -1 when the text is empty. Numbers stop at the first odd character, so " -4x" gives -4,
// and missing lines give 0. Settings 6 and -1 are stored as the number themselves, and -5 changes
// nothing.
TEST_F(MapStateTest, PanoramaSettingOfTheMap) {
    PutMap(1, SmallMap(2, 2));
    struct Row {
        const char* name;
        int32_t item4;
        const char* text;
        int32_t number;
        std::string file;
        int32_t speedX, speedY, divisor;
        bool byFile;
    };
    const Row rows[] = {
        {"four lines", -3, "f\r\n5\r\n0\r\n2", -2, "f", 5, 0, 2, true},
        {"signs and spaces", -3, "sky.png\n -4x\n+3\n", -2, "sky.png", -4, 3, 0, true},
        {"file name only", -3, "f", -2, "f", 0, 0, 0, true},
        {"empty text", -3, "", -1, "", 0, 0, 0, false},
        {"database entry", 6, "ignored", 6, "old", 1, 1, 1, false},
        {"none", -1, "ignored", -1, "old", 1, 1, 1, false},
        {"other negative", -5, "ignored", 8, "old", 1, 1, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No row expects these values from a write, so a result of 8, "old" or 1 means that
        // LoadMap left the field alone.
        g_SystemState.panoramaNumber = 8;
        g_SystemState.panoramaFile = "old";
        g_SystemState.panoramaSpeedX = g_SystemState.panoramaSpeedY = g_SystemState.panoramaParallax = 1;
        g_EngineState.panoramaByFile = false;
        SetSetting(1, 4, row.item4);
        ASSERT_TRUE(g_SystemDataBase.SetDatabaseString(0, 1, 7, row.text));
        Game_MapState map;
        map.LoadMap(1);
        EXPECT_EQ(g_SystemState.panoramaNumber, row.number);
        EXPECT_EQ(g_SystemState.panoramaFile, row.file);
        EXPECT_EQ(g_SystemState.panoramaSpeedX, row.speedX);
        EXPECT_EQ(g_SystemState.panoramaSpeedY, row.speedY);
        EXPECT_EQ(g_SystemState.panoramaParallax, row.divisor);
        EXPECT_EQ(g_EngineState.panoramaByFile, row.byFile);
    }
}

// The low four bits of the trigger choose the kind: 3 runs always, 2 runs while its condition
// holds, and 1 gets no entry in the run list. For kind 2 the high four bits choose the comparison,
// and an unknown one never holds.
TEST_F(MapStateTest, ParallelCommonEventsStartByTriggerAndCondition) {
    auto common = [](uint8_t trigger, int32_t value, int32_t operand) {
        CommonEvent e;
        e.trigger = trigger;
        e.triggerValue1 = value;   // below 1,000,000: the number itself
        e.triggerValue2 = operand;
        return e;
    };
    CommonEventList = {common(0x03, 0, 0), common(0x01, 0, 0), common(0x02, 5, 7),   // 5 > 7
                       common(0x22, 5, 5),                                            // 5 == 5
                       common(0x62, 5, 4),                                            // 5 & 4 == 4
                       common(0x42, 5, 5),                                            // 5 < 5
                       common(0x72, 5, 5)};                                           // no such operator
    PutMap(1, SmallMap(2, 2));
    Game_MapState map;
    map.LoadMap(1);
    std::vector<int32_t> indexes, running;
    for (const CommonEventRunEntry& run : map.commonEventRuns.entries) {
        indexes.push_back(run.commonEvent);
        running.push_back(int32_t(run.interpreters.size()));
    }
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 2, 3, 4, 5, 6}));
    EXPECT_EQ(running, (std::vector<int32_t>{1, 0, 1, 1, 0, 0}));

    // A refresh stops what no longer holds and keeps a running entry's
    // interpreter; a second map load keeps the list as it is.
    map.commonEventRuns.entries[0].interpreters.front().commandIndex = 12;
    // Event 1 has no entry, so events 2 and 3 are entries 1 and 2. Now 5 == 6 fails and 5 > 4
    // holds: entry 2 stops and entry 1 starts.
    CommonEventList[3].triggerValue2 = 6;
    CommonEventList[2].triggerValue2 = 4;
    map.refreshRequested = true;
    map.Update();
    EXPECT_FALSE(map.refreshRequested);
    running.clear();
    for (const CommonEventRunEntry& run : map.commonEventRuns.entries) running.push_back(int32_t(run.interpreters.size()));
    EXPECT_EQ(running, (std::vector<int32_t>{1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(map.commonEventRuns.entries[0].interpreters.front().commandIndex, 12);
    map.LoadMap(1);
    EXPECT_EQ(map.commonEventRuns.entries[0].interpreters.front().commandIndex, 12);
    EXPECT_EQ(map.commonEventRuns.entries[1].interpreters.size(), 1u);
}

// Lambdas without captures cannot reach a test's locals, so the hooks write to static members.
// These outlive the test and must be reset before use.
struct UpdateLog {
    static inline std::vector<int32_t> updated, refreshed;
    static inline int resets = 0;
    static inline size_t abortAfter = 99;
};

TEST_F(MapStateTest, UpdateRefreshesEventsAndStopsAfterALoad) {
    MapData file = SmallMap(2, 2);
    file.events = {NamedEvent(1, "a", 0, 0), NamedEvent(2, "b", 0, 0), NamedEvent(4, "c", 0, 0)};
    PutMap(3, file);
    UpdateLog::updated.clear(), UpdateLog::refreshed.clear(), UpdateLog::resets = 0, UpdateLog::abortAfter = 99;
    g_MapStateHooks.resetCommandCounter = [] { ++UpdateLog::resets; };
    g_MapStateHooks.refreshEventPage = [](Game_Event& e, int flag) {
        EXPECT_EQ(flag, 0);
        UpdateLog::refreshed.push_back(e.source.id);
    };
    g_MapStateHooks.updateEvent = [](Game_Event& e) { UpdateLog::updated.push_back(e.source.id); };
    g_MapStateHooks.loadAborted = [] { return UpdateLog::updated.size() >= UpdateLog::abortAfter; };
    Game_MapState map;
    map.LoadMap(3);
    map.refreshRequested = true;
    // One step before the wrap, so a complete update brings the counter to 0.
    map.updateCounter = kUpdateCounterWrap - 1;
    map.Update();
    EXPECT_EQ(UpdateLog::resets, 1);
    EXPECT_EQ(g_VariableStore.selfVariableMap, 3);
    EXPECT_EQ(UpdateLog::refreshed, (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(UpdateLog::updated, (std::vector<int32_t>{1, 2, 4}));
    EXPECT_EQ(map.updateCounter, 0);

    UpdateLog::updated.clear();
    // The load counts as aborted once two events are updated. Update then returns early: event 4
    // is skipped, and the counter stays at 0 instead of reaching 1.
    UpdateLog::abortAfter = 2;
    map.Update();
    EXPECT_EQ(UpdateLog::updated, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(map.updateCounter, 0);
    EXPECT_EQ(UpdateLog::refreshed.size(), 3u);   // no refresh without a request
}

TEST_F(MapStateTest, ClearResetsTheViewAndTheRunsButKeepsTheMap) {
    PutMap(1, SmallMap(3, 3));
    CommonEventList = {CommonEvent()};
    CommonEventList[0].trigger = 3;
    Game_MapState map;
    map.LoadMap(1);
    StartScreenShake(map, 2, 3, 1, 10);
    map.StartZoom(1, 2, 150, 5);
    // One frame with shake and zoom under way, so that Clear has running effects to reset.
    map.Update();
    map.displayX = 40;
    map.Clear();
    EXPECT_EQ(map.mapId, -1);
    EXPECT_EQ(map.displayX, 0);
    EXPECT_EQ(map.shakeX.offset, 0);
    EXPECT_EQ(map.shakeX.framesLeft, 0);
    EXPECT_EQ(map.zoom.currentPercent, 100);
    EXPECT_EQ(map.zoom.targetPercent, 100);
    EXPECT_TRUE(map.events.empty());
    EXPECT_TRUE(map.commonEventRuns.entries.empty());
    EXPECT_EQ(map.GetWidth(), 3);
    // Without a map the questions about characters answer "nothing".
    EXPECT_EQ(map.GetTileTag(0, 0), 0);
    EXPECT_FALSE(map.IsCounterAt(0, 0));
    EXPECT_FALSE(map.IsOnTranslucentChips(0, 0));
}

// In contrast to Clear, LoadMap leaves a running shake and zoom alone and resets only the view
// position and the scroll. Of the zoom's 10 frames, one Update has used one, leaving 9.
TEST_F(MapStateTest, MapChangeKeepsShakeAndZoomButEndsTheScroll) {
    PutMap(1, SmallMap(40, 30));
    PutMap(2, SmallMap(40, 30));
    Game_MapState map;
    map.LoadMap(1);
    StartScreenShake(map, 2, 3, 1, 50);
    map.StartZoom(5, 6, 120, 10);
    map.StartScroll(400, 40, 2);
    map.Update();
    int32_t offset = map.shakeX.offset;
    map.LoadMap(2);
    EXPECT_EQ(map.scrollRemainX, 0);
    EXPECT_EQ(map.scrollRemainY, 0);
    EXPECT_EQ(map.displayX, 0);
    EXPECT_EQ(map.shakeX.offset, offset);
    EXPECT_EQ(map.shakeX.framesLeft, 50);
    EXPECT_EQ(map.zoom.framesLeft, 9);
    EXPECT_EQ(map.zoom.targetPercent, 120);
}

TEST_F(MapStateTest, GameStateSeesTheMapThroughItsLinks) {
    StateLinks saved = g_StateLinks;
    Game_MapState savedMap = g_MapState;
    InstallMapStateLinks();
    // An empty map state has number -1, and the scroll link answers false instead of filling the
    // view.
    g_MapState = Game_MapState();
    MapScrollView view;
    EXPECT_EQ(g_StateLinks.currentMapId(), -1);
    EXPECT_FALSE(g_StateLinks.mapScroll(&view));
    PutMap(3, SmallMap(25, 18));
    SetSetting(3, 3, 1);
    g_MapState.LoadMap(3);
    g_MapState.ScrollRight(120);
    EXPECT_EQ(g_StateLinks.currentMapId(), 3);
    ASSERT_TRUE(g_StateLinks.mapScroll(&view));
    EXPECT_EQ(view.scrollX, 120);
    EXPECT_EQ(view.widthTiles, 25);
    EXPECT_EQ(view.heightTiles, 18);
    EXPECT_TRUE(view.loopsX);
    EXPECT_FALSE(view.loopsY);
    // The first argument picks the axis; 1 is vertical.
    g_StateLinks.setMapScroll(1, 44);
    EXPECT_EQ(g_MapState.displayY, 44);
    // The fixture does not save these two globals, so the test restores them itself.
    g_MapState = savedMap;
    g_StateLinks = saved;
}

TEST_F(MapStateTest, ReloadTilesReplacesOnlyTheLayers) {
    MapData first = SmallMap(3, 2);
    first.events = {NamedEvent(1, "a", 0, 0)};
    PutMap(1, first);
    Game_MapState map;
    map.LoadMap(1);
    map.displayX = 12;
    MapData changed = SmallMap(3, 2);
    changed.layers[0][2][1] = 5;
    PutMap(1, changed);
    map.ReloadTiles(1);
    // Half tile (4, 2) is tile (2, 1), where the new file holds 5: 5 + 32 = 37.
    EXPECT_EQ(map.GetTileChip(4, 2, 0), 37);
    EXPECT_EQ(map.events.size(), 1u);
    EXPECT_EQ(map.displayX, 12);

    // A smaller file leaves the map's size; the cells it lacks block.
    PutMap(2, SmallMap(2, 1));
    // The 2 x 1 file has no cell for tile (2, 1), but the map stays 3 wide. Such a cell reads as
    // chip -1 and is impassable, whereas an empty cell that exists reads as 0.
    map.ReloadTiles(2);
    EXPECT_EQ(map.mapId, 2);
    EXPECT_EQ(map.GetWidth(), 3);
    EXPECT_EQ(map.GetTileChip(0, 0, 0), 0);
    EXPECT_EQ(map.GetTileChip(4, 2, 0), -1);
    EXPECT_FALSE(map.IsPointPassable(4, 2));

    ASSERT_TRUE(g_SystemDataBase.SetDatabaseString(0, 3, 0, "MapData/Missing.mps"));
    BoxWatch boxes;
    map.ReloadTiles(3);
    EXPECT_EQ(g_EngineState.SceneState, -1);
    // A failed reload ends the game but leaves the earlier cells readable.
    EXPECT_EQ(map.GetTileChip(0, 0, 0), 0);
}

} // namespace
