#include "engine/shell/scene_modules.h"
#include "data/common_event_file.h"
#include "engine/interpreter/common_event_prepass.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/http_download.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"

namespace {

// ---- Stand-ins of the modules that are not part of the engine yet. ----

// Characters (player, followers, event sprites): no player record exists,
// so nothing moves, nothing takes input and no sprite is drawn. The draw
// order sees the map events at their map-file positions and the player at
// the place of its last transfer.
struct StandInPlayerPlace {
    int32_t x = 0, y = 0;   // half tiles
};
StandInPlayerPlace standInPlayer;

void StandInCharacters_UpdatePlayer(int, int) {}
void StandInCharacters_PlacePlayer(int32_t x, int32_t y) {
    standInPlayer.x = x;
    standInPlayer.y = y;
}
void StandInCharacters_ResetMoveState() {}
void StandInCharacters_GatherFollowers() {}
void StandInCharacters_Gather(SceneCharacters& out) {
    // Positions in half tiles; fine y counts quarter pixels (a half tile is 2T).
    auto fineY = [](int32_t halfTiles) { return halfTiles * TileSize * 2; };
    out.events.clear();
    for (const Game_Event& e : g_MapState.events) {
        DrawOrderCharacter c;
        c.fineY = fineY(e.source.y * 2);
        c.graphicHeight = TileSize;
        out.events.push_back(c);
    }
    out.player = DrawOrderCharacter{};
    out.player.fineY = fineY(standInPlayer.y);
    out.player.graphicHeight = TileSize;
    out.player.screenBaseY = (out.player.fineY - g_MapState.displayY) / 4 + TileSize;
    for (DrawOrderCharacter& f : out.followers) f = out.player;
}
void StandInCharacters_DrawSprite(int) {}

// Map view layers (tile-map view, panorama, fog).
void StandInMapView_UpdateLayers() {}
void StandInMapView_DrawPanorama() {}
void StandInMapView_DrawFog() {}
void StandInMapView_DrawTileLayers(int, int) {}

// Pictures and the message and choice windows.
void StandInPictures_Update() {}
void StandInPictures_DrawBand(int) {}
void StandInWindows_Update() {}
void StandInWindows_Draw() {}
void StandInWindows_DrawTextInputBoxes() {}
void StandInWindows_Reset() {}
void StandInGraphicsCache_Release() {}

// The sound manager.
void StandInSoundManager_Update() {}
void StandInSoundManager_ReleaseIdle() {}
void StandInSoundManager_PlayMapBgmAndBgs() {}
void StandInSoundManager_ReplayAfterReload() {}

// Save writer, information line.
void StandInSaveWriter_Flush() {}
void StandInInfoLine_Draw() {}

// The graphics front end (draw state and drawing functions).
void StandInGraphics_Clear() {}
void StandInGraphics_ColorScale(int, int, int) {}
void StandInGraphics_Filter(int) {}
void StandInGraphics_Blend(int, int) {}
void StandInGraphics_Box(int, int, int, int, int) {}
void StandInGraphics_CapturedScreen() {}

// ---- Modules that exist. ----

const SceneModules kDefaults = {
    [](int32_t id) { g_MapState.LoadMap(id); },
    [] { g_MapState.Update(); },
    [] { g_SystemState.mainInterpreter.Run(); },
    [] { RunParallelCommonEvents(g_MapState.commonEventRuns); },
    [] {
        if (CommonEventList.empty()) CommonEventList.resize(1);
        LoadCommonEvents(BasicDataFolder + "CommonEvent.dat");
        PrecompileCommonEvents();
    },
    StandInCharacters_UpdatePlayer,
    StandInCharacters_PlacePlayer,
    StandInCharacters_ResetMoveState,
    StandInCharacters_GatherFollowers,
    StandInCharacters_Gather,
    StandInCharacters_DrawSprite,
    StandInMapView_UpdateLayers,
    StandInMapView_DrawPanorama,
    StandInMapView_DrawFog,
    StandInMapView_DrawTileLayers,
    StandInWindows_Update,
    StandInWindows_Update,
    StandInPictures_Update,
    StandInPictures_DrawBand,
    StandInWindows_Draw,
    StandInWindows_Draw,
    StandInWindows_DrawTextInputBoxes,
    StandInGraphicsCache_Release,
    StandInWindows_Reset,
    StandInSoundManager_Update,
    StandInSoundManager_ReleaseIdle,
    StandInSoundManager_PlayMapBgmAndBgs,
    StandInSoundManager_ReplayAfterReload,
    [] { g_EngineState.UpdateTransition(); },
    [] { g_SystemState.UpdateScreenTone(); },
    [](int additive, int* out) { g_SystemState.DrawScreenTone(additive != 0, out); },
    [] { g_EngineState.DrawScreenTransition(); },
    [](int pass) { g_SystemState.DrawScreenEffect(pass); },
    PollDownload,
    StandInSaveWriter_Flush,
    StandInInfoLine_Draw,
    StandInGraphics_Clear,
    StandInGraphics_ColorScale,
    StandInGraphics_Filter,
    StandInGraphics_Blend,
    StandInGraphics_Box,
    StandInGraphics_CapturedScreen,
};

} // namespace

SceneModules g_SceneModules = kDefaults;
const SceneModules& DefaultSceneModules() { return kDefaults; }
