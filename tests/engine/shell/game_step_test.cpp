// The frame step and the map transfer with every neighbouring module
// replaced by a recorder: the order of the calls per data version, the
// early return after the interpreters, and the first frame's transfer to
// the start position of the system database.
#include "data/game_dat.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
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
};
Effects effects;

SceneModules Recorders() {
    SceneModules m = DefaultSceneModules();
    m.loadMap = [](int32_t id) {
        Log("loadMap " + std::to_string(id));
        if (effects.loadFails) g_EngineState.SceneState = -1;
        else g_MapState.mapId = id;
    };
    m.updateMap = [] { Log("map"); };
    m.runMainInterpreter = [] {
        Log("main");
        if (effects.mainInterpreterHalts) LoadAbortFlag = 1;
        if (effects.mainInterpreterTransfers) {
            g_EngineState.transferPending = true;
            g_EngineState.transferMap = 5, g_EngineState.transferX = 6, g_EngineState.transferY = 8;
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

TEST_F(GameStepTest, FirstFrameAfterTheTitleTransfersToTheStartPosition) {
    SetDataVersion(231);
    g_MapState.mapId = -1;
    g_EngineState.transferMap = 2, g_EngineState.transferX = 14, g_EngineState.transferY = 20;
    scene_.StepFrame();
    const std::vector<std::string> head = {"releaseIdle", "loadMap 2", "mapSound", "place 14,20", "resetMove",
                                           "map", "releaseGraphics", "followers", "map"};
    ASSERT_GE(log_.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(log_.begin(), log_.begin() + long(head.size())), head);
    EXPECT_EQ(g_MapState.mapId, 2);
    EXPECT_FALSE(g_EngineState.transferPending);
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
    g_EngineState.transferMap = 9;
    scene_.StepFrame();
    EXPECT_EQ(log_, (std::vector<std::string>{"releaseIdle", "loadMap 9"}));
    EXPECT_EQ(g_EngineState.SceneState, -1);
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
