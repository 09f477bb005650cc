// One step of the game and the map transfer. Every call to a neighbouring
// module goes through g_SceneModules (scene_modules.h).
#include "data/game_dat.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_scene_view.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/scene_modules.h"
#include "engine/shell/system_keys.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/state_links.h"

namespace {

constexpr int kStepCounterWrap = 10000000;
constexpr int kLastOldOrderVersion = 230;   // up to here the interpreters run before the player
constexpr int kFirstFramedSuppressVersion = 331;

// After a saved game was loaded or the live state was replaced: the scene,
// the windows and the common events are set up again for the new state.
void Reinitialise(Game_Scene& scene) {
    const SceneModules& m = g_SceneModules;
    Game_EngineState& e = g_EngineState;
    if (EventDataReloadRequested) {
        EventDataReloadRequested = 0;
        ReloadEventData();
    }
    e.textInputOpen = 0;
    g_SystemState.textInputState = -1;
    // The interpreters that waited for the windows belonged to the state
    // that was replaced: the windows close without answering them.
    e.messageWaiter = nullptr;
    e.choiceWaiter = nullptr;
    m.closeWindows();
    m.releaseCachedGraphics();
    scene.Reset();
    m.resetWindows();
    e.halted = false;
    LoadAbortFlag = 0;
    m.replaySoundsAfterReload();
    m.reloadCommonEvents();
    if (TileReloadRequested) {
        TileReloadRequested = 0;
        g_MapState.ReloadTiles(g_MapState.mapId);
    }
    g_SystemState.mainInterpreter.Reset(true);
    AfterLoadRefreshRunning = true;
    m.updateMap();
    AfterLoadRefreshRunning = false;
    if (ScreenClearRequest) {   // the test-play data reload's notice goes
        m.clearDrawTarget(0);
        g_EngineHooks.present();
        ScreenClearRequest = 0;
    }
}

// The updates after the map: newer games move the player before the
// interpreters and let it take input after them; games of data version 230
// or below update the interpreters first. False when the rest of the step
// is skipped (a save loaded, the state replaced, the game ending).
bool UpdatePhase(Game_Scene& scene) {
    const SceneModules& m = g_SceneModules;
    Game_EngineState& e = g_EngineState;
    const bool oldOrder = GameDataVersion() <= kLastOldOrderVersion;
    auto stopped = [&] { return LoadAbortFlag || e.halted || e.SceneState == -1; };
    m.updateMap();
    if (!oldOrder) {
        m.updatePlayer(0, 1);
        m.updatePanoramaAndFog();
        m.pollDownload();
    }
    m.runMainInterpreter();
    m.runParallelCommonEvents();
    // A transfer that an event queued before a save was loaded in this
    // frame belongs to the game before the load: carried out next frame,
    // it would take the loaded player to that game's map and place.
    if (LoadAbortFlag) e.TransferPending = false;
    if (stopped()) return false;
    m.updatePlayer(1, oldOrder ? 1 : 0);
    if (e.TransferPending) scene.TransferMap();
    m.updateChoiceWindow();
    m.updateMessageWindow();
    m.updatePictures();
    m.updateSound();
    m.updateTransition();
    m.updateScreenTone();
    if (oldOrder) {
        m.updatePanoramaAndFog();
        m.pollDownload();
    }
    return true;
}

// The drawing of a step, when the frame loop allows it.
void DrawStep(Game_Scene& scene) {
    Game_EngineState& e = g_EngineState;
    scene.PresentPending = 0;
    if (!scene.DrawThisFrame) return;
    if (GameDataVersion() < kFirstFramedSuppressVersion && DrawingSuppressed) return;
    scene.HasDrawnFrame = 1;
    if (DrawingSuppressed) return;
    scene.PresentPending = 1;
    scene.DrawCredit = 0.0f;
    const int64_t drawStart = g_EngineHooks.nowUs();
    scene.DrawFrame();
    e.frameTimers[5] = g_EngineHooks.nowUs() - drawStart;
    e.graphicReload = false;
}

} // namespace

void Game_Scene::StepFrame() {
    const SceneModules& m = g_SceneModules;
    Game_EngineState& e = g_EngineState;
    e.commandsThisFrame = 0;
    if (g_MapState.mapId == -1) TransferMap();
    if (e.SceneState == -1) return;
    if (e.halted) Reinitialise(*this);
    StepFrameCounter = (StepFrameCounter + 1) % kStepCounterWrap;
    // A tileset changed by an event shows its chips' flags and images
    // before anything moves on them.
    if (e.tilesetChanged) {
        e.tilesetChanged = false;
        m.refreshChipFlags();
    }
    // The step's duration takes the place of the frame loop's start mark,
    // also in a step that a loaded save cut short: the test-play title
    // shows the longest of the recent entries as a time.
    const bool whole = UpdatePhase(*this);
    if (whole) m.flushSaveWrites();
    e.frameTimers[0] = g_EngineHooks.nowUs() - e.frameTimers[0];
    if (!whole) return;
    ScrollX = g_MapState.displayX / 4;
    ScrollY = g_MapState.displayY / 4;
    PrepareMapSceneView();

    DrawStep(*this);
    if (DebugWindowRefreshPending) RefreshDebugWindow();
}

void Game_Scene::TransferMap() {
    const SceneModules& m = g_SceneModules;
    Game_EngineState& e = g_EngineState;
    e.TransferPending = false;
    bool mapChanged = false;
    if (g_MapState.mapId != e.TransferTarget.map) {
        m.releaseIdleSounds();
        m.loadMap(e.TransferTarget.map);
        if (e.SceneState == -1) return;
        m.playMapBgmAndBgs();
        mapChanged = true;
    }
    // The placement reports a target outside the map. The transfer command
    // ran earlier in the frame, so its recorded location stands in the
    // location words for that report, and the running location comes back.
    const int eventId = RunningEventId, commonEventId = RunningCommonEventId, line = RunningLine;
    RunningEventId = e.transferOrigin[1], RunningCommonEventId = e.transferOrigin[2], RunningLine = e.transferOrigin[3];
    m.placePlayer(e.TransferTarget.x, e.TransferTarget.y);
    RunningEventId = eventId, RunningCommonEventId = commonEventId, RunningLine = line;
    m.resetPlayerMoveState();
    m.updateMap();
    if (mapChanged) {
        m.releaseCachedGraphics();
        Reset();
    }
    m.gatherFollowers();
}
