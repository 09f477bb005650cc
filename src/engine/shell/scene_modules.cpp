#include "engine/shell/scene_modules.h"
#include "data/common_event_file.h"
#include "engine/interpreter/common_event_prepass.h"
#include "engine/interpreter/commands_message.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/map/map_scene_view.h"
#include "engine/picture/engine_fonts.h"
#include "engine/picture/graphic_cache.h"
#include "engine/picture/message_window.h"
#include "engine/picture/picture_draw.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/game_database.h"
#include "engine/shell/http_download.h"
#include "engine/shell/info_display.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/save_manager.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"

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

// After a replaced state: the fonts, the icons and the windows' images
// again, then the slot fonts the loaded game asked for.
void ResetWindows() {
    SelectDefaultFonts();
    ResetFontHandleCache();
    LoadIconImages();
    if (g_MessageWindow) g_MessageWindow->LoadCursorImage();
    if (g_ChoiceWindow) g_ChoiceWindow->LoadCursorImage();
    const std::vector<std::string> names = g_SystemState.fontNames;
    for (size_t slot = 0; slot < names.size() && slot < size_t(kFontSlots); ++slot)
        SetEngineFontName(int(slot), names[slot]);
}

// The map's music (the map state's part): the BGM and BGS numbers of the
// map's row of system-database type 0 (fields 1 and 2) played with a fade
// of 5 frames; -3 plays the file named in field 5 or 6. The volume
// changes that go with it belong to the map state.
void StandInMapMusic_Play() {
    const Game_DataBase& db = g_SystemDataBase;
    const int32_t mapId = g_MapState.mapId;
    if (mapId < 0 || mapId >= db.GetDataCount(0)) return;
    const int32_t fields = db.GetFieldCount(0);
    for (int kind = 0; kind < 2; ++kind) {
        if (fields <= 1 + kind) continue;
        const int32_t number = db.GetDatabaseInt(0, mapId, 1 + kind);
        if (number == -3 && fields > 5 + kind) {
            const int32_t r = g_SoundManager.PlayFile(kind, 5, 0, 100, 100, 0, db.GetDatabaseString(0, mapId, 5 + kind));
            if (r != -10) g_SoundManager.Play(kind, r, 5, 0, -1);
        } else if (number >= -1) {
            g_SoundManager.Play(kind, number, 5, 0, -1);
        }
    }
}
// Sounds after a replaced state (the save loader's part).
void StandInSoundManager_ReplayAfterReload() {}


// The captured screen graph of the hidden map display.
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
    DrawSceneCharacter,
    UpdatePanoramaAndFog,
    [] { g_MapSceneView.panorama.Draw(); },
    [] { g_MapSceneView.fog.Draw(); },
    [](int pass, int row) { g_MapSceneView.tiles.DrawLayers(pass, row); },
    [] { if (g_ChoiceWindow) g_ChoiceWindow->Update(); },
    [] { if (g_MessageWindow) g_MessageWindow->Update(); },
    [] { g_PictureList.Update(); },
    &DrawPictureBand,
    [] { if (g_MessageWindow) g_MessageWindow->Draw(); },
    [] { if (g_ChoiceWindow) g_ChoiceWindow->Draw(); },
    DrawTextInputBoxes,
    [] { ReleaseCachedGraphics(); },
    ResetWindows,
    [] { g_SoundManager.Update(); },
    [] { g_SoundManager.ReleaseIdleSounds(false); },
    StandInMapMusic_Play,
    StandInSoundManager_ReplayAfterReload,
    [] { g_EngineState.UpdateTransition(); },
    [] { g_SystemState.UpdateScreenTone(); },
    [](int additive, int* out) { g_SystemState.DrawScreenTone(additive != 0, out); },
    [] { g_EngineState.DrawScreenTransition(); },
    [](int pass) { g_SystemState.DrawScreenEffect(pass); },
    PollDownload,
    [] { FlushPendingSaveWrites(); },
    UpdateInfoDisplay,
    [] { DuZiz::ClearDrawTarget(); },
    [](int r, int g, int b) { DuZiz::SetDrawColorScale(r, g, b); },
    [](int mode) { DuZiz::SetTextureFilterMode(mode); },
    [](int mode, int parameter) { DuZiz::SetDrawBlend(mode, parameter); },
    // The colour is 0x00RRGGBB; the box takes it packed for the screen.
    [](int x1, int y1, int x2, int y2, int colour) {
        DuZiz::DrawBoxFront(x1, y1, x2, y2,
                            DuZiz::PackScreenColor(colour >> 16 & 255, colour >> 8 & 255, colour & 255), 1);
    },
    StandInGraphics_CapturedScreen,
};

} // namespace

SceneModules g_SceneModules = kDefaults;
const SceneModules& DefaultSceneModules() { return kDefaults; }
