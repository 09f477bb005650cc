// The frame step and the map transfer with every neighbouring module
// replaced by a recorder: the order of the calls per data version, the
// early return after the interpreters, and the first frame's transfer to
// the start position of the system database.
#include "data/game_dat.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/message_window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/scene_modules.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string>* calls = nullptr;
void Log(const std::string& s) { calls->push_back(s); }

// What a recorded module does besides being recorded.
struct Effects {
    bool loadFails = false;
    bool mainInterpreterHalts = false;   // a save loaded by the main interpreter
    bool mainInterpreterTransfers = false;
    bool mapEventTransfers = false;          // a parallel map event moves the player within map 5
    bool mainInterpreterLoadsSave = false;   // a save of map 7
    bool newMapCapture = false;
};
Effects effects;

SceneModules Recorders() {
    SceneModules m = DefaultSceneModules();
    m.loadMap = [](int32_t id) {
        Log("loadMap " + std::to_string(id));
        if (effects.loadFails) g_EngineState.SceneState = -1;
        else g_MapState.mapId = id;
    };
    m.updateMap = [] {
        Log("map");
        if (effects.mapEventTransfers) {
            g_EngineState.TransferPending = true;
            g_EngineState.TransferTarget = {5, 6, 8};
        }
    };
    m.runMainInterpreter = [] {
        Log("main");
        if (effects.mainInterpreterHalts) LoadAbortFlag = 1;
        if (effects.mainInterpreterTransfers) {
            g_EngineState.TransferPending = true;
            g_EngineState.TransferTarget = {5, 6, 8};
        }
        if (effects.mainInterpreterLoadsSave) {
            LoadAbortFlag = 1;
            g_EngineState.halted = true;
            g_MapState.mapId = 7;
        }
    };
    m.runParallelCommonEvents = [] { Log("parallel"); };
    m.reloadCommonEvents = [] { Log("reloadCommon"); };
    m.updatePlayer = [](int input, int movement) {
        Log("player " + std::to_string(input) + std::to_string(movement));
    };
    m.placePlayer = [](int32_t x, int32_t y) { Log("place " + std::to_string(x) + "," + std::to_string(y)); };
    m.resetPlayerMoveState = [] { Log("resetMove"); };
    m.gatherFollowers = [] { Log("followers"); };
    m.updatePanoramaAndFog = [] { Log("layers"); };
    m.pollDownload = [] { Log("download"); };
    m.updateChoiceWindow = [] { Log("choice"); };
    m.updateMessageWindow = [] { Log("message"); };
    m.updatePictures = [] { Log("pictures"); };
    m.updateSound = [] { Log("sound"); };
    m.releaseIdleSounds = [] { Log("releaseIdle"); };
    m.playMapBgmAndBgs = [] { Log("mapSound"); };
    m.updateTransition = [] { Log("transition"); };
    m.updateScreenTone = [] { Log("tone"); };
    m.flushSaveWrites = [] { Log("flush"); };
    m.releaseCachedGraphics = [] { Log("releaseGraphics"); };
    m.drawInfoLine = [] { Log("draw"); };   // the last thing a drawn frame does before effect pass 2
    m.refreshChipFlags = [] { Log("chipFlags"); };
    return m;
}

class GameStepTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedModules_ = g_SceneModules;
        savedEngine_ = g_EngineState;
        savedData_ = g_BasicGameData;
        savedMapId_ = g_MapState.mapId;
        calls = &log_;
        effects = Effects{};
        g_SceneModules = Recorders();
        g_EngineState = Game_EngineState();
        g_EngineState.SceneState = 1;
        g_MapState.mapId = 3;
        LoadAbortFlag = 0;
        scene_.DrawThisFrame = 1;
    }
    void TearDown() override {
        g_SceneModules = savedModules_;
        g_EngineState = savedEngine_;
        g_BasicGameData = savedData_;
        g_MapState.mapId = savedMapId_;
        LoadAbortFlag = 0;
        calls = nullptr;
    }
    void SetDataVersion(int16_t v) {
        g_BasicGameData.shorts.resize(16, 0);
        g_BasicGameData.shorts[15] = v;
    }

    std::vector<std::string> log_;
    Game_Scene scene_;

private:
    SceneModules savedModules_;
    Game_EngineState savedEngine_;
    BasicGameData savedData_;
    int32_t savedMapId_;
};

TEST_F(GameStepTest, CallOrderDependsOnTheDataVersion) {
    struct Case {
        int16_t version;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {230, {"map", "main", "parallel", "player 11", "choice", "message", "pictures", "sound", "transition",
               "tone", "layers", "download", "flush", "draw"}},
        {231, {"map", "player 01", "layers", "download", "main", "parallel", "player 10", "choice", "message",
               "pictures", "sound", "transition", "tone", "flush", "draw"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        log_.clear();
        SetDataVersion(c.version);
        scene_.StepFrame();
        EXPECT_EQ(log_, c.expected);
        EXPECT_EQ(scene_.PresentPending, 1);
    }
}

TEST_F(GameStepTest, ASaveLoadedByTheInterpretersEndsTheStepBeforeThePlayerAndTheDrawing) {
    for (int16_t version : {230, 231}) {
        SCOPED_TRACE(version);
        log_.clear();
        SetDataVersion(version);
        effects.mainInterpreterHalts = true;
        scene_.PresentPending = 1;
        scene_.StepFrame();
        ASSERT_FALSE(log_.empty());
        EXPECT_EQ(log_.back(), "parallel");   // the run list still finishes its pass
        EXPECT_EQ(scene_.PresentPending, 1);  // the previous frame's value stays
        LoadAbortFlag = 0;
    }
}

// The step's duration replaces the start mark that the frame loop put in
// the newest step-time entry, also when a loaded save cuts the step short:
// the test-play title shows the longest of these entries as a time.
TEST_F(GameStepTest, AStepCutShortByALoadStillRecordsItsDuration) {
    static int64_t clock;
    clock = 7'000'000'000;
    const EngineHooks savedHooks = g_EngineHooks;
    g_EngineHooks.nowUs = [] { return clock; };
    g_SceneModules.runMainInterpreter = [] {
        clock += 3000;
        LoadAbortFlag = 1;
    };
    SetDataVersion(231);
    g_EngineState.frameTimers[0] = clock;
    scene_.StepFrame();
    g_EngineHooks = savedHooks;
    EXPECT_EQ(g_EngineState.frameTimers[0], 3000);
}

// A parallel map event moved the player within the map in the frame in
// which the main interpreter loaded a save: that transfer belonged to the
// game before the load, and the loaded game stays on its own map and place.
TEST_F(GameStepTest, ATransferQueuedBeforeASaveWasLoadedInTheSameFrameIsDropped) {
    SetDataVersion(231);
    g_MapState.mapId = 5;
    effects.mapEventTransfers = true;
    effects.mainInterpreterLoadsSave = true;
    scene_.StepFrame();
    EXPECT_EQ(log_.back(), "parallel");

    log_.clear();
    effects = Effects{};
    scene_.StepFrame();
    EXPECT_FALSE(g_EngineState.TransferPending);
    EXPECT_EQ(g_MapState.mapId, 7);
    for (const std::string& call : log_) {
        EXPECT_NE(call.rfind("loadMap", 0), 0u) << call;
        EXPECT_NE(call.rfind("place", 0), 0u) << call;
    }
}

TEST_F(GameStepTest, FirstFrameAfterTheTitleTransfersToTheStartPosition) {
    SetDataVersion(231);
    g_MapState.mapId = -1;
    g_EngineState.TransferTarget = {2, 14, 20};
    scene_.StepFrame();
    const std::vector<std::string> head = {"releaseIdle", "loadMap 2", "mapSound", "place 14,20", "resetMove",
                                           "map", "releaseGraphics", "followers", "map"};
    ASSERT_GE(log_.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(log_.begin(), log_.begin() + long(head.size())), head);
    EXPECT_EQ(g_MapState.mapId, 2);
    EXPECT_FALSE(g_EngineState.TransferPending);
}

TEST_F(GameStepTest, TransferWithinTheMapKeepsItAndAFailedLoadEndsTheGame) {
    SetDataVersion(231);
    effects.mainInterpreterTransfers = true;
    g_MapState.mapId = 5;
    scene_.StepFrame();
    // Same map: no load, no sound change, no graphics release.
    const std::vector<std::string> expected = {"map", "player 01", "layers", "download", "main", "parallel",
                                               "player 10", "place 6,8", "resetMove", "map", "followers",
                                               "choice", "message", "pictures", "sound", "transition",
                                               "tone", "flush", "draw"};
    EXPECT_EQ(log_, expected);

    log_.clear();
    effects = Effects{};
    effects.loadFails = true;
    g_MapState.mapId = -1;
    g_EngineState.TransferTarget.map = 9;
    scene_.StepFrame();
    EXPECT_EQ(log_, (std::vector<std::string>{"releaseIdle", "loadMap 9"}));
    EXPECT_EQ(g_EngineState.SceneState, -1);
}

// The player is placed after every event of the frame has run: a target
// outside the map is reported at the transfer command that asked for it,
// and the location of whatever ran last comes back afterwards.
TEST_F(GameStepTest, ThePlacementReportsAtTheTransferCommand) {
    static int placedAt[3];
    g_SceneModules.placePlayer = [](int32_t, int32_t) {
        placedAt[0] = RunningEventId, placedAt[1] = RunningCommonEventId, placedAt[2] = RunningLine;
    };
    g_EngineState.transferOrigin[0] = 5, g_EngineState.transferOrigin[1] = 7;
    g_EngineState.transferOrigin[2] = -1, g_EngineState.transferOrigin[3] = 12;
    g_EngineState.TransferTarget = {5, 6, 8};
    RunningEventId = -1, RunningCommonEventId = 3, RunningLine = 0;   // a parallel common event ran last
    scene_.TransferMap();
    EXPECT_EQ(placedAt[0], 7);
    EXPECT_EQ(placedAt[1], -1);
    EXPECT_EQ(placedAt[2], 12);
    EXPECT_EQ(RunningEventId, -1);
    EXPECT_EQ(RunningCommonEventId, 3);
    EXPECT_EQ(RunningLine, 0);
}

TEST_F(GameStepTest, FrameWithoutDrawingRunsTheUpdatesAndLeavesNothingToPresent) {
    SetDataVersion(231);
    scene_.DrawThisFrame = 0;
    scene_.PresentPending = 1;
    scene_.StepFrame();
    EXPECT_EQ(log_.back(), "flush");
    EXPECT_EQ(scene_.PresentPending, 0);
}

TEST_F(GameStepTest, SuppressedDrawingCountsAsDrawnOnlyFromVersion331) {
    struct Case {
        int16_t version;
        uint8_t hasDrawn;
    };
    for (const Case& c : {Case{330, 0}, Case{331, 1}}) {
        SCOPED_TRACE(c.version);
        SetDataVersion(c.version);
        DrawingSuppressed = 1;
        scene_.HasDrawnFrame = 0;
        log_.clear();
        scene_.StepFrame();
        DrawingSuppressed = 0;
        EXPECT_EQ(scene_.HasDrawnFrame, c.hasDrawn);
        EXPECT_EQ(scene_.PresentPending, 0);
        EXPECT_EQ(log_.back(), "flush");
    }
}

TEST_F(GameStepTest, ReplacedStateIsSetUpAgainAndCleared) {
    SetDataVersion(231);
    g_EngineState.halted = true;
    scene_.StepFrame();
    EXPECT_FALSE(g_EngineState.halted);
    ASSERT_GE(log_.size(), 2u);
    EXPECT_EQ(log_[0], "releaseGraphics");
    EXPECT_EQ(log_.back(), "draw");   // the rest of the step runs in the same frame
}

TEST_F(GameStepTest, ReplacedStateClosesBothWindowsWithoutAnsweringTheOldWaiters) {
    SetDataVersion(231);
    MessageWindow message;
    ChoiceWindow choice;
    MessageWindow* savedMessage = g_MessageWindow;
    ChoiceWindow* savedChoice = g_ChoiceWindow;
    g_MessageWindow = &message;
    g_ChoiceWindow = &choice;
    g_SceneModules.resetWindows = [] { Log("windowImages"); };
    g_SceneModules.drawMessageWindow = [] {};
    g_SceneModules.drawChoiceWindow = [] {};

    // An event's message and choice were open when a save was loaded: the
    // interpreter they wait for went with the replaced state.
    Game_EventInterpreter gone;
    gone.waitingForWindow = true;
    gone.branchSlots[0] = 77;
    Game_EngineState& e = g_EngineState;
    e.messageRequest = 1;
    e.messageWaiter = &gone;
    e.choiceIndent = 0;
    e.choiceWaiter = &gone;
    message.IsOpen = true;
    choice.IsOpen = true;
    g_SystemState.textInputState = 1;
    e.textInputOpen = 1;
    e.halted = true;
    scene_.StepFrame();

    EXPECT_TRUE(gone.waitingForWindow);   // never written: it stands for freed memory
    EXPECT_EQ(gone.branchSlots[0], 77);
    EXPECT_EQ(e.messageWaiter, nullptr);
    EXPECT_EQ(e.choiceWaiter, nullptr);
    EXPECT_FALSE(message.IsOpen);
    EXPECT_FALSE(choice.IsOpen);
    EXPECT_EQ(g_SystemState.textInputState, -1);
    EXPECT_EQ(e.textInputOpen, 0);
    g_MessageWindow = savedMessage;
    g_ChoiceWindow = savedChoice;
    g_SystemState.textInputState = 0;
}

TEST_F(GameStepTest, ChangedTilesetRefreshesTheChipFlagsBeforeTheUpdates) {
    SetDataVersion(231);
    g_EngineState.tilesetChanged = true;
    scene_.StepFrame();
    ASSERT_GE(log_.size(), 2u);
    EXPECT_EQ(log_[0], "chipFlags");
    EXPECT_EQ(log_[1], "map");
    EXPECT_FALSE(g_EngineState.tilesetChanged);

    log_.clear();
    scene_.StepFrame();
    EXPECT_EQ(log_[0], "map");   // once only
}

// The drawing of a frame with its picture bands, effect passes, map
// capture and texture filters recorded.
class SceneDrawTest : public GameStepTest {
protected:
    void SetUp() override {
        GameStepTest::SetUp();
        SetDataVersion(231);
        savedSystem_ = g_SystemState;
        g_SystemState.mapDisplayShown = 1;
        SceneModules& m = g_SceneModules;
        m.drawScreenEffect = [](int pass) { Log("effect " + std::to_string(pass)); };
        m.drawPictureBand = [](int band) { Log("band " + std::to_string(band)); };
        m.captureMapScreen = [] {
            Log("capture");
            return effects.newMapCapture ? 1 : 0;
        };
        m.reloadImagesOfFile = [](const char* name) { Log(std::string("reload ") + name); };
        m.setTextureFilter = [](int mode) { Log("filter " + std::to_string(mode)); };
        m.drawTileLayers = [](int pass, int) { Log("tiles " + std::to_string(pass)); };
        m.disableMaskScreen = [] { Log("noMask"); };
    }
    void TearDown() override {
        g_SystemState = savedSystem_;
        GameStepTest::TearDown();
    }
    // The recorded calls from `first` up to (not including) `last`.
    std::vector<std::string> Between(const std::string& first, const std::string& last) const {
        auto a = std::find(log_.begin(), log_.end(), first);
        auto b = std::find(a, log_.end(), last);
        return std::vector<std::string>(a, b);
    }

private:
    Game_SystemState savedSystem_;
};

TEST_F(SceneDrawTest, TheMapCaptureIsRenewedBeforePictureBandZero) {
    for (bool fresh : {false, true}) {
        SCOPED_TRACE(fresh);
        log_.clear();
        effects.newMapCapture = fresh;
        scene_.StepFrame();
        std::vector<std::string> expected = {"effect 1", "capture"};
        if (fresh) expected.push_back("reload <MAP_SCREENSHOT>");
        EXPECT_EQ(Between("effect 1", "band 0"), expected);
    }
}

TEST_F(SceneDrawTest, SmoothDrawingSamplesTheMapLayersBetweenTexels) {
    struct Case {
        int smooth;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {"band -2", "noMask", "filter 0", "tiles 0", "filter " + std::to_string(ScreenTextureFilter),
             "band -1", "noMask", "filter 0"}},
        {1, {"band -2", "noMask", "filter 2", "tiles 0", "filter " + std::to_string(ScreenTextureFilter),
             "band -1", "noMask", "filter 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.smooth);
        log_.clear();
        g_SystemState.smoothDrawing = c.smooth;
        scene_.StepFrame();
        std::vector<std::string> drawn = Between("band -2", "tiles 2");
        std::vector<std::string> head;
        for (const std::string& call : drawn)
            if (call.rfind("band", 0) == 0 || call.rfind("filter", 0) == 0 || call == "noMask" || call == "tiles 0")
                head.push_back(call);
        EXPECT_EQ(head, c.expected);
    }
}

// Zoomed out to half size about the screen's middle, the view shows the
// nine rows above the screen (the tile pass reports its first row, -9).
// An event whose feet stand 92 pixels above the screen's top, in screen
// row -3, is drawn there by its sprite; the draw order sorts it there,
// after the tiles of the row behind it and before those in front, on a
// plain map and on a looping one alike.
TEST_F(SceneDrawTest, ZoomedOutAnEventAboveTheScreenIsDrawnAmongTheRowsThere) {
    const Game_MapState savedMap = g_MapState;
    g_SceneModules.drawTileLayers = [](int pass, int row) {
        if (pass == 0) {
            const int32_t range[6] = {-10, 31, -9, 30, 10, 9};
            std::copy(range, range + 6, g_EngineState.visibleRange);
        }
        Log(pass == 1 ? "row " + std::to_string(row) : "tiles " + std::to_string(pass));
    };
    g_SceneModules.gatherDrawCharacters = [](SceneCharacters& out) {
        DrawOrderCharacter event;
        event.fineY = 4 * (320 - 124);   // feet at 320 - 92: screen y -92
        event.graphicHeight = 32;
        out.events = {event};
        for (DrawOrderCharacter& f : out.followers) f.fineY = 4 * 480;
        out.player.fineY = 4 * 480;
        out.player.screenBaseY = 192;
    };
    g_SceneModules.drawCharacterSprite = [](int code) { Log("sprite " + std::to_string(code)); };
    for (bool loops : {false, true}) {
        SCOPED_TRACE(loops);
        log_.clear();
        g_MapState.mapData.info.height = 40;
        g_MapState.loopY = loops;
        g_MapState.displayY = 4 * 320;   // the screen's top at map row 10
        g_MapState.zoom.currentPercent = 50;
        g_MapState.zoom.currentX = 320;
        g_MapState.zoom.currentY = 240;
        scene_.StepFrame();
        auto at = [&](const std::string& call) { return std::find(log_.begin(), log_.end(), call) - log_.begin(); };
        ASSERT_LT(at("sprite 0"), std::ptrdiff_t(log_.size())) << "the event is drawn";
        EXPECT_LT(at("row 6"), at("sprite 0"));
        EXPECT_LT(at("sprite 0"), at("row 7"));
    }
    g_MapState = savedMap;
}

// The first map update after a replaced state runs as the after-load
// refresh; the step's own update after it does not.
TEST_F(GameStepTest, FirstMapUpdateAfterAReplacedStateIsTheAfterLoadRefresh) {
    SetDataVersion(231);
    g_SceneModules.updateMap = [] { Log(AfterLoadRefreshRunning ? "map after load" : "map"); };
    g_EngineState.halted = true;
    scene_.StepFrame();
    const auto first = std::find(log_.begin(), log_.end(), "map after load");
    ASSERT_NE(first, log_.end());
    EXPECT_NE(std::find(first, log_.end(), "map"), log_.end());
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "map after load"), 1);
    EXPECT_FALSE(AfterLoadRefreshRunning);
}

} // namespace
