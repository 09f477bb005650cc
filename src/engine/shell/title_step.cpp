// The title step: puts the engine into the state of a freshly started game.
// It reads the basic game data, the common events, the databases and the
// tilesets again, replaces every game record by a fresh one and sets the
// player's transfer to the start map, which the first frame performs.
#include "data/common_event_file.h"
#include "data/game_dat.h"
#include "data/tileset_data.h"
#include "engine/interpreter/common_event_prepass.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/engine_fonts.h"
#include "engine/picture/message_window.h"
#include "engine/map/game_player.h"
#include "engine/picture/picture_list.h"
#include "engine/picture/screen_mask.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_ini.h"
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
constexpr int kTextureFilterByte = 18;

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
// the transfer counts half tiles).
void SetStartTransfer(Game_EngineState& e) {
    const Game_DataBase& db = g_SystemDataBase;
    e.transferPending = false;
    if (db.GetDataCount(kStartPositionType) < 1) return;
    e.transferMap = db.GetDatabaseInt(kStartPositionType, 0, 0);
    e.transferX = db.GetDatabaseInt(kStartPositionType, 0, 1) * 2;
    e.transferY = db.GetDatabaseInt(kStartPositionType, 0, 2) * 2;
}

} // namespace

void RunTitleStep(bool firstTime) {
    const SceneModules& m = g_SceneModules;
    // Windows still open close and release their interpreters.
    if (g_MessageWindow) g_MessageWindow->Reset();
    if (g_ChoiceWindow) g_ChoiceWindow->Reset();
    DuZiz::SetDrawTarget(DuZiz::kDrawTargetBackScreen);
    if (!firstTime) ShowLoadingScreen(-999);
    m.releaseCachedGraphics();
    // The pictures of the game before go with their images.
    g_PictureList.Clear(true);
    drawOrderKeyed = 0;
    if (!LoadGameDat(DataFolder + BasicDataFolder + "Game.dat", 0, ""))
        LoadGameDat(ProgramFolderPath + "Game.dat", 1, "");
    if (!SystemLanguageName.empty() && SystemLanguageName != "Japanese") MessageLanguage = 1;
    ShowLoadingScreen(-1000);
    if (!firstTime)
        for (int p : {-100, -67, -34, -1}) {
            ShowLoadingScreen(p);
            DuZiz::WaitMilliseconds(16);
        }
    ShowLoadingScreen(20);
    const auto& bytes = g_BasicGameData.bytes;
    // The characters built below take their directions, patterns, steps
    // and speeds from the basic data just read.
    LoadCharacterSettings(g_BasicGameData);
    ScreenTextureFilter = bytes.size() > size_t(kTextureFilterByte) ? bytes[kTextureFilterByte] : 0;

    // Common events: a file that cannot be read ends the program (the
    // loader has shown why).
    CommonEventNameIndex.clear();
    CommonEventList.clear();
    CommonEventList.resize(1);
    if (!LoadCommonEvents(BasicDataFolder + "CommonEvent.dat")) ShutDownGame();
    RebuildCommonEventNameIndex();

    ShowLoadingScreen(40);
    UpdateWindowTitle(2);
    LoadAbortFlag = 0;
    // The databases, the changeable one rebuilt from its files. Start-up
    // does not read them, so every title step does.
    LoadAllDatabases(false);
    // Fonts, icons and the window images of the game data just read.
    SelectDefaultFonts();
    LoadIconImages();
    CreateTextWindows();
    g_ScreenMask.ClearForTitle();

    // Sound: everything stops, then a fresh sound manager over the
    // databases just read.
    for (int kind = 0; kind < 3; ++kind) g_SoundManager.Play(kind, -1, 0, 0, -1);
    for (int i = 0; i < 3; ++i) g_SoundManager.Update();
    g_SoundLibrary.deleteAll();
    {
        Game_SoundManager fresh;
        fresh.Construct();
        g_SoundManager.CopyAssign(fresh);
        fresh.Destroy();
    }

    // Fresh game records. The engine state's fresh value also ends a
    // replaced-state mark.
    g_EngineState = Game_EngineState();
    SetFileSoundSlots(g_EngineState);
    g_SoundManager.SizeSlotTables();
    g_SoundManager.Update();
    g_VariableStore = Game_VariableStore();
    g_SystemState = Game_SystemState();
    g_MapState = Game_MapState();
    g_Player = Game_Player();
    g_Player.ApplyMovementSettings();
    g_PictureList = Game_PictureList();
    g_InputState.Reset();
    StartKeyReplayForTitle();
    StepFrameCounter = 0;
    MapHidden = DrawingSuppressed = TileReloadRequested = 0;
    for (int32_t n = 1; n <= 4; ++n) WriteSystemVariable(&g_SystemState, n, -1);
    // The player's frame-skip setting; F5 and the system variable change it later.
    g_SystemState.frameSkipMode = g_GameIni.FrameSkip;
    SetFrameSkipMode(g_GameIni.FrameSkip);

    g_EngineState.SceneState = 1;
    g_MapState.mapId = -1;
    SetStartTransfer(g_EngineState);
    g_EngineState.CreateScreenBuffers();
    LoadTileSetData(BasicDataFolder + "TileSetData.dat");
    g_MapState.tileSets = TileSetList;   // the maps take their chips and flags from it
    g_EngineState.infoLineMode = TestPlay == 1 ? 1 : -10;
    UpdateWindowTitle(3);
    ShowLoadingScreen(90);
    PrecompileCommonEvents();
    ShowLoadingScreen(100);
    UpdateWindowTitle(4);
    g_SystemState.mainInterpreter.Reset(true);
    RebuildDatabaseNameIndex();
    for (int p : {100, 130, 160, 190}) {
        ShowLoadingScreen(p);
        DuZiz::WaitMilliseconds(16);
    }
    ShowLoadingScreen(-999);
}
