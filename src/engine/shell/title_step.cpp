// The title step: puts the engine into the state of a freshly started game.
#include "data/common_event_file.h"
#include "data/game_dat.h"
#include "data/tileset_data.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/shell/shell.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"

void RunTitleStep(bool firstTime) {
    if (!LoadGameDat(DataFolder + BasicDataFolder + "Game.dat", 0, ""))
        LoadGameDat(ProgramFolderPath + "Game.dat", 1, "");
    if (!SystemLanguageName.empty() && SystemLanguageName != "Japanese") MessageLanguage = 1;
    // Common events: a file that cannot be read ends the program (the
    // loader has shown why).
    if (!LoadCommonEvents(BasicDataFolder + "CommonEvent.dat")) ShutDownGame();
    // The databases: at the first start, and on every return to the title
    // outside test play.
    if (firstTime || TestPlay != 1) LoadAllDatabases(false);
    RebuildDatabaseNameIndex();
    g_InputState.Reset();
    StartKeyReplayForTitle();
    g_EngineState = Game_EngineState();
    g_SystemState = Game_SystemState();
    g_VariableStore = Game_VariableStore();
    g_EngineState.CreateScreenBuffers();
    // The player's frame-skip setting; F5 and the system variable change it later.
    SetFrameSkipMode(g_GameIni.FrameSkip);
    g_EngineState.SceneState = 1;
    LoadTileSetData(BasicDataFolder + "TileSetData.dat");
}
