// The title step: puts the engine into the state of a freshly started game.
// It reads the basic game data, the common events, the databases and the
// tilesets again, replaces every game record by a fresh one and sets the
// player's transfer to the start map, which the first frame performs.
#include "data/common_event_file.h"
#include "data/game_dat.h"
#include "data/tileset_data.h"
#include "engine/interpreter/common_event_prepass.h"
#include "engine/interpreter/commands_variable.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/engine_fonts.h"
#include "engine/picture/message_window.h"
#include "engine/map/game_player.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/text_renderer.h"
#include "engine/picture/screen_mask.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/startup_steps.h"
#include "engine/state/save_manager.h"
#include "core/window.h"
#include "graphics/draw/soft_image.h"
#include "graphics/graph/graph_handle.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/http_download.h"
#include "engine/shell/info_display.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/shell/scene_modules.h"
#include "engine/shell/shell.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/system_variables.h"
#include "core/frame_wait.h"
#include "graphics/draw/draw_state.h"

namespace {

constexpr int32_t kStartPositionType = 7;     // system database: start map and position
constexpr int32_t kFirstSoundType = 1;        // BGM, BGS, SE
constexpr int32_t kSpareSoundRows = 10;       // rows kept for sounds played by file name
constexpr size_t kTextureFilterByte = 18;
constexpr size_t kRunInBackgroundByte = 19;
constexpr size_t kPlayerGraphicString = 7;

int GameByte(const BasicGameData& g, size_t index) { return index < g.bytes.size() ? g.bytes[index] : 0; }

// For BGM, BGS and SE: the first of the spare rows that sounds played by
// file name borrow (-11 when the type is missing), none in use.
void SetFileSoundSlots(Game_EngineState& e) {
    for (int k = 0; k < 3; ++k) {
        const int32_t rows = g_SystemDataBase.GetDataCount(kFirstSoundType + k);
        e.databaseSoundCounts[k] = rows < 0 ? -(kSpareSoundRows + 1) : rows - kSpareSoundRows;
        e.fileSoundCounts[k] = 0;
    }
}

// The start map and position: fields 0-2 of row 0 (map, x and y in tiles;
// the transfer counts half tiles). A place past what an int holds in half
// tiles stays at the value limit, which the placement reports and clamps
// as any place outside the map.
void SetStartTransfer(Game_EngineState& e) {
    const Game_DataBase& db = g_SystemDataBase;
    e.TransferPending = false;
    if (db.GetDataCount(kStartPositionType) < 1) return;
    e.TransferTarget.map = db.GetDatabaseInt(kStartPositionType, 0, 0);
    e.TransferTarget.x = ClampToValueLimit(int64_t(db.GetDatabaseInt(kStartPositionType, 0, 1)) * 2);
    e.TransferTarget.y = ClampToValueLimit(int64_t(db.GetDatabaseInt(kStartPositionType, 0, 2)) * 2);
}

// The interpreters of the game before end here, while the records they
// write to are still that game's: one that ends with a text input open
// puts its target's text back, which would otherwise land in the new
// game's variables or databases once they have taken the old ones' place.
void EndInterpretersOfTheGameBefore() {
    g_SystemState.mainInterpreter = Game_EventInterpreter();
    for (Game_Event& event : g_MapState.events) event.interpreters.clear();
    g_MapState.commonEventRuns.entries.clear();
}

} // namespace

void RunTitleStep(bool firstTime) {
    // Windows still open close and let their interpreters go on, while the
    // records those interpreters live in still exist.
    if (g_MessageWindow) g_MessageWindow->Reset();
    if (g_ChoiceWindow) g_ChoiceWindow->Reset();
    EndInterpretersOfTheGameBefore();
    // A download of the game before must not write into the new game's
    // variables nor keep it from starting its own.
    DropDownload();
    DuZiz::SetDrawTarget(DuZiz::kDrawTargetBackScreen);
    if (!firstTime) ShowLoadingScreen(-999);

    // Everything the game before held on the screen goes: cached images,
    // graphs, soft images and the masks.
    g_SceneModules.releaseCachedGraphics();
    DuZiz::DeleteAllGraphs();
    DuZiz::DeleteAllSoftImages();
    g_ScreenMask.ClearForTitle();

    ShowLoadingScreen(-1000);
    if (!firstTime)
        for (int p : {-100, -67, -34, -1}) {
            ShowLoadingScreen(p);
            DuZiz::WaitMilliseconds(16);
        }
    ShowLoadingScreen(20);
    g_EngineState.CreateScreenBuffers();
    // The pictures of the game before go with their images.
    g_PictureList.Clear(true);
    drawOrderKeyed = 0;
    if (g_MessageWindow) g_MessageWindow->LoadCursorImage();
    if (g_ChoiceWindow) g_ChoiceWindow->LoadCursorImage();

    if (!LoadGameDat(DataFolder + BasicDataFolder + "Game.dat", 0, ""))
        LoadGameDat(ProgramFolderPath + "Game.dat", 1, "");
    if (!SystemLanguageName.empty() && SystemLanguageName != "Japanese") MessageLanguage = 1;
    const BasicGameData& g = g_BasicGameData;
    ScreenTextureFilter = GameByte(g, kTextureFilterByte);
    ShowLoadingScreen(30);
    RunInBackgroundSetting = GameByte(g, kRunInBackgroundByte);
    DuZiz::SetRunInBackground(RunInBackgroundSetting);
    // The cursor as the game before left it: a game that hid it keeps it
    // hidden across a return to the title.
    DuZiz::SetMouseCursorVisible(g_SystemState.mouseCursorVisible);
    ApplyGameTextSettings();
    // The characters built below take their directions, patterns, steps
    // and speeds from the basic data just read.
    LoadCharacterSettings(g);

    // Common events: a file that cannot be read ends the program (the
    // loader has shown why). The file index named the rows of the list
    // just replaced.
    CommonEventNameIndex.clear();
    CommonEventFileIndex.clear();
    CommonEventList.clear();
    CommonEventList.resize(1);
    ShowLoadingScreen(33);
    if (!LoadCommonEvents(BasicDataFolder + "CommonEvent.dat")) ShutDownGame();
    ShowLoadingScreen(37);
    RebuildCommonEventNameIndex();
    ShowLoadingScreen(40);
    UpdateWindowTitle(2);

    // Sound: everything stops, then a fresh sound manager.
    for (int kind = 0; kind < 3; ++kind) g_SoundManager.Play(kind, -1, 0, 0, -1);
    for (int i = 0; i < 3; ++i) g_SoundManager.Update();
    ShowLoadingScreen(45);
    g_SoundLibrary.deleteAll();
    {
        Game_SoundManager fresh;
        fresh.Construct();
        g_SoundManager.CopyAssign(fresh);
        fresh.Destroy();
    }
    g_SoundManager.SizeSlotTables();
    g_SoundManager.Update();
    ShowLoadingScreen(50);

    LoadAbortFlag = 0;
    StartKeyReplayForTitle();
    // The databases: start-up has read them for the first title step; test
    // play reads them again (the editor may have changed them), and so does
    // every later title step, the changeable one rebuilt from its files.
    // Without a reload the changeable database is still the one read at
    // start-up, untouched by any game.
    if (!DatabasesLoadedAtStartup || TestPlay) LoadAllDatabases(false);
    DatabasesLoadedAtStartup = false;

    ShowLoadingScreen(55);
    SelectDefaultFonts();
    ShowLoadingScreen(63);
    LoadIconImages();
    g_EngineState.CreateScreenBuffers();
    ShowLoadingScreen(67);

    // A fresh engine state; it also ends a replaced-state mark. The screen
    // buffers just made are handed over and made again below.
    {
        Game_EngineState fresh;
        fresh.transitionCapture = g_EngineState.transitionCapture;
        fresh.frozenScreen = g_EngineState.frozenScreen;
        fresh.transitionCaptureCopy = g_EngineState.transitionCaptureCopy;
        fresh.frozenScreenCopy = g_EngineState.frozenScreenCopy;
        // The inactive time and the mark of a spell away run on the
        // process's clock, as the play-time meter does: dropped, the next
        // game would count every earlier spell away as its play time.
        fresh.paused = g_EngineState.paused;
        fresh.pauseStart = g_EngineState.pauseStart;
        fresh.pausedTime = g_EngineState.pausedTime;
        g_EngineState = std::move(fresh);
    }
    SetFileSoundSlots(g_EngineState);
    ShowLoadingScreen(71);

    g_VariableStore = Game_VariableStore();
    g_SystemState = Game_SystemState();
    g_Player = Game_Player();
    if (g.strings.size() > kPlayerGraphicString) g_Player.SetGraphic(g.strings[kPlayerGraphicString]);
    g_MapState = Game_MapState();
    g_PictureList = Game_PictureList();
    g_InputState.Reset();
    ShowLoadingScreen(77);
    StepFrameCounter = 0;
    MapHidden = DrawingSuppressed = TileReloadRequested = EventDataReloadRequested = 0;
    for (int32_t n = 1; n <= 4; ++n) WriteSystemVariable(&g_SystemState, n, -1);
    g_Player.ApplyMovementSettings();
    // The player's frame-skip setting; F5 and the system variable change it later.
    g_SystemState.frameSkipMode = g_GameIni.FrameSkip;
    SetFrameSkipMode(g_GameIni.FrameSkip);
    ShowLoadingScreen(80);
    // Cached save files belong to the game before.
    g_SaveManager = Game_SaveManager();

    g_EngineState.SceneState = 1;
    g_MapState.mapId = -1;
    SetStartTransfer(g_EngineState);
    g_EngineState.CreateScreenBuffers();
    LoadTileSetData(BasicDataFolder + "TileSetData.dat");
    g_MapState.tileSets = TileSetList;   // the maps take their chips and flags from it
    ShowLoadingScreen(85);
    g_EngineState.infoLineMode = TestPlay == 1 ? 1 : -10;
    // The databases reach one another, and their name indexes follow the
    // databases just read before the common events resolve names by them.
    RebuildDatabaseNameIndex();
    UpdateWindowTitle(3);
    ShowLoadingScreen(90);
    PrecompileCommonEvents();
    ShowLoadingScreen(100);
    UpdateWindowTitle(4);
    g_SystemState.mainInterpreter.Reset(true);
    for (int p : {100, 130, 160, 190}) {
        ShowLoadingScreen(p);
        DuZiz::WaitMilliseconds(16);
    }
    ShowLoadingScreen(-999);
}
