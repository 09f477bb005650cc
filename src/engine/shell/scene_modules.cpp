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
#include "engine/picture/screen_mask.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/game_database.h"
#include "engine/shell/http_download.h"
#include "engine/shell/info_display.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/save_manager.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/graphics_system_state.h"

namespace {

// ---- Scene glue. ----

constexpr int32_t kFirstSoundType = 1;   // system database: BGM, BGS, SE

// Characters: the player and its followers move and take input; the draw
// order sees every character where it stands, as high as its sprite's cell.
DrawOrderCharacter DrawOrderOf(const Game_Character& c) {
    DrawOrderCharacter d;
    d.fineY = c.fineY;
    d.drawOffsetY = c.shakeOffsetY;   // a shaking character sorts where it is drawn
    d.graphicHeight = c.cellHeight > 0 ? c.cellHeight : TileSize;   // the sprite's cell once loaded
    d.above = c.alwaysOnTop != 0;
    d.screenBaseY = c.GetScreenBaseY();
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

// Sounds after a replaced state. A BGM or BGS that the game played by file
// name (-3, or a borrowed spare row) comes back under the first spare row
// of its type in the system database as it is now: the row gets the file
// name and the three parameters, the file is loaded under that row (a save
// loaded after a return to the title finds the file-name cache empty; a
// MIDI file joins the player's list at the row's item), and the row takes
// the handle the cache holds. Each plays again before the next is loaded:
// a file that the BGM now plays is loaded anew for the BGS, not shared.
void ReplaySoundsAfterReload() {
    Game_SystemState& sys = g_SystemState;
    Game_SoundManager& sm = g_SoundManager;
    sm.TakeSpareRows();
    int32_t numbers[2] = {sys.bgmNumber, sys.bgsNumber};
    sys.bgmNumber = sys.bgsNumber = -100;
    for (int kind = kSoundBgm; kind <= kSoundBgs; ++kind) {
        int32_t& n = numbers[kind];
        const int32_t spare = g_EngineState.databaseSoundCounts[kind];
        const std::string& file = kind == kSoundBgm ? sys.currentBgmFile : sys.currentBgsFile;
        if (n != -3 && (spare < 0 || n < spare)) {
            sm.Play(kind, n, 20, 0, -1);
            continue;
        }
        if (file.empty() || spare < 0) {
            sm.Play(kind, -1, 20, 0, -1);
            continue;
        }
        n = spare;
        const int32_t type = kFirstSoundType + kind;
        g_SystemDataBase.SetDatabaseString(type, n, 0, file);
        const int32_t values[3] = {kind == kSoundBgm ? sys.bgmVolume : sys.bgsVolume,
                                   kind == kSoundBgm ? sys.bgmValue2 : sys.bgsValue2,
                                   kind == kSoundBgm ? sys.bgmValue3 : sys.bgsValue3};
        for (int f = 0; f < 3; ++f) g_SystemDataBase.SetDatabaseInt(type, n, 1 + f, values[f]);
        sm.LoadSoundFile(kind, n, file);
        const auto& cache = SoundFileCache(0);
        const auto it = cache.find(DataFolder + file);
        sm.slots[kind][n] = it != cache.end() ? it->second : 0;
        ++g_EngineState.fileSoundCounts[kind];
        sm.Play(kind, n, 20, 0, -1);
    }
}

// The frozen map display, drawn in place of the map scene.
void DrawFrozenScreen() {
    if (g_EngineState.frozenScreen > 0) DuZiz::DrawGraphAt(0, 0, g_EngineState.frozenScreen, 0);
}

// ---- The table. ----

const SceneModules kDefaults = {
    [](int32_t id) { g_MapState.LoadMap(id); },
    [] { g_MapState.Update(); },
    [] { g_SystemState.mainInterpreter.Run(); },
    [] { RunParallelCommonEvents(g_MapState.commonEventRuns); },
    [] {
        ReadCommonEventsAgain();
        PrecompileCommonEvents();
    },
    [](int input, int movement) { g_Player.Update(input != 0, movement != 0); },
    [](int32_t x, int32_t y) {
        // The view goes where the player stands: a target outside the map
        // has been brought onto its last square by the placement.
        g_Player.MoveTo(x, y, 1);
        CenterMapDisplayOn(g_Player.x, g_Player.y);
    },
    [] {
        g_Player.ResetMoveState();
        g_MapState.refreshRequested = true;
    },
    [] { g_Player.GatherFollowers(); },
    Characters_Gather,
    DrawSceneCharacter,
    UpdatePanoramaAndFog,
    [](int hidden) { g_MapSceneView.panorama.Draw(hidden != 0); },
    // Made only when there is a panorama to leave out: on a map of many
    // different chips the test costs about what the clear alone does.
    [] {
        if (DuZiz::IsGpuPath() || g_MapSceneView.panorama.imageId < 0 || PictureBandHasPictures(-2)) return 0;
        const uint32_t scale = DuZiz::GetDrawBrightColor();
        g_SystemState.DrawScreenTone(false, nullptr);
        const bool hides = g_MapSceneView.tiles.FirstPassHidesScreen();
        DuZiz::SetDrawColorScale(int(scale >> 16 & 255), int(scale >> 8 & 255), int(scale & 255));
        return hides ? 1 : 0;
    },
    [] { g_MapSceneView.fog.Draw(); },
    [](int pass, int row) { g_MapSceneView.tiles.DrawLayers(pass, row); },
    [] { g_MapSceneView.tiles.RefreshChipFlags(); },
    [] { if (g_ChoiceWindow) g_ChoiceWindow->Update(); },
    [] { if (g_MessageWindow) g_MessageWindow->Update(); },
    [] { g_PictureList.Update(); },
    &DrawPictureBand,
    [] { if (g_MessageWindow) g_MessageWindow->Draw(); },
    [] { if (g_ChoiceWindow) g_ChoiceWindow->Draw(); },
    DrawTextInputBoxes,
    [] { ReleaseCachedGraphics(); },
    [] {
        if (g_ChoiceWindow) g_ChoiceWindow->Reset();
        if (g_MessageWindow) g_MessageWindow->Reset();
    },
    ResetWindows,
    [] { g_SoundManager.Update(); },
    [] { g_SoundManager.ReleaseIdleSounds(false); },
    [] { g_MapState.PlayMapBgmAndBgs(); },
    ReplaySoundsAfterReload,
    [] { g_EngineState.UpdateTransition(); },
    [] { g_SystemState.UpdateScreenTone(); },
    [](int additive, int* out) { g_SystemState.DrawScreenTone(additive != 0, out); },
    [] { g_EngineState.DrawScreenTransition(); },
    [](int pass) { g_SystemState.DrawScreenEffect(pass); },
    [] { return g_SystemState.CaptureScreen(1); },
    [](const char* name) { ReloadImagesOfFile(name); },
    [] {
        if (g_ScreenMask.MaskState == 1) g_ScreenMaskCalls.enable(0);
    },
    PollDownload,
    [] { FlushPendingSaveWrites(); },
    UpdateInfoDisplay,
    // Tiles that set every pixel of the whole target leave nothing of the
    // clear; what it finishes first is still finished.
    [](int hiddenByTiles) {
        const DuZiz::IntRect* a = DuZiz::GetDrawArea();
        int w = 0, h = 0;
        DuZiz::GetDrawTargetSize(&w, &h);
        if (hiddenByTiles && a->left <= 0 && a->top <= 0 && a->right >= w && a->bottom >= h)
            DuZiz::FinishDeferredMaskedDraw();
        else
            DuZiz::ClearDrawTarget();
    },
    [](int r, int g, int b) { DuZiz::SetDrawColorScale(r, g, b); },
    [](int mode) { DuZiz::SetTextureFilterMode(mode); },
    [](int mode, int parameter) { DuZiz::SetDrawBlend(mode, parameter); },
    // The colour is 0x00RRGGBB; the box takes it packed for the screen.
    [](int x1, int y1, int x2, int y2, int colour) {
        DuZiz::DrawBoxFront(x1, y1, x2, y2,
                            DuZiz::PackScreenColor(colour >> 16 & 255, colour >> 8 & 255, colour & 255), 1);
    },
    DrawFrozenScreen,
};

} // namespace

SceneModules g_SceneModules = kDefaults;
const SceneModules& DefaultSceneModules() { return kDefaults; }
