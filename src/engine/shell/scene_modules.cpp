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
#include "engine/map/game_player.h"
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

// ---- Scene glue, and stand-ins (StandIn...) of modules not built yet. ----

// Characters: the player and its followers move and take input; the draw
// order sees every character where it stands (one tile high).
DrawOrderCharacter DrawOrderOf(const Game_Character& c) {
    DrawOrderCharacter d;
    d.fineY = c.fineY;
    d.graphicHeight = TileSize;
    d.above = c.alwaysOnTop != 0;
    d.screenBaseY = c.GetScreenY(g_MapState.displayY);
    return d;
}
void Characters_Gather(SceneCharacters& out) {
    out.events.clear();
    for (const Game_Event& e : g_MapState.events) out.events.push_back(DrawOrderOf(e));
    out.player = DrawOrderOf(g_Player);
    for (size_t i = 0; i < 5; ++i)
        out.followers[i] = i < g_Player.followers.size() ? DrawOrderOf(g_Player.followers[i]) : out.player;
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
// The captured screen graph of the hidden map display.
void StandInGraphics_CapturedScreen() {}

// ---- The table. ----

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
    [](int input, int movement) { g_Player.Update(input != 0, movement != 0); },
    [](int32_t x, int32_t y) {
        g_Player.MoveTo(x, y, 1);
        CenterMapDisplayOn(x, y);
    },
    [] { g_MapState.refreshRequested = true; },
    [] { g_Player.GatherFollowers(); },
    Characters_Gather,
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
    ReplaySoundsAfterLoad,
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
