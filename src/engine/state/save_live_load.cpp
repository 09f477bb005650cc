// Loading a save into the running game, and the replay load that sends the
// game back to the title to play a save's key replay.
// The file is read whole into staging records first (save_file.cpp checks
// and verifies it); only a whole, verified file replaces the live map
// state, system state, variables, player, pictures and changeable
// database. A refused file leaves the running game as it was. The live
// main interpreter keeps its own record (the running command may be on
// it): no interpreter is part of a save. The frame step that follows
// finishes the load (halted): the scene, windows, fonts, common events and
// the map's first update.
// Main thread only.
#include "data/file_layer.h"
#include "engine/interpreter/commands_save_load.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/messages/localize.h"
#include "engine/picture/graphic_cache.h"
#include "engine/picture/picture_list.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/engine_random.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/save_manager.h"
#include "engine/state/state_report.h"
#include <memory>

namespace {

void ReadDatabases(DatabaseFileSet& into) { ReadAllDatabases(into, true); }
DatabaseReload g_readDatabases = ReadDatabases;

// The records a save is read into before they replace the live ones.
struct Staging {
    Game_MapState map;
    Game_SystemState system;
    Game_VariableStore variables;
    Game_Player player;
    Game_PictureList pictures;
    Game_DataBase database;
    KeyReplayBlock replay;
    SaveWorld world{&map, &player};
};

// What a load puts in place besides the save's records, made before
// anything of the running game changes: the user and system databases read
// again from their files (the changeable one is the save's), their name
// index, and the save's replay as the recording's two lists.
struct Prepared {
    DatabaseFileSet databases;
    DatabaseNameIndex index[3];
    bool playReplay = false;
    std::vector<uint8_t> replayCodes;
    std::vector<int32_t> replayValues;
};

// Everything of the load that can fail, run by the read on the records it
// read (before they move into the staging records): a failure leaves the
// running game as it was.
void Prepare(const SaveRecords& read, Prepared& p) {
    g_readDatabases(p.databases);
    BuildDatabaseNameIndex(*read.changeableDb, p.databases.system, p.databases.user, p.index);
    Game_Player& player = *read.world->player;
    if (player.options.empty()) player.options.push_back(0);
    // A load inside a playback keeps playing the replay it belongs to.
    const KeyReplayBlock& replay = *read.keyReplay;
    p.playReplay = replay.present && !g_KeyReplayState.playing;
    if (p.playReplay) {
        p.replayCodes.reserve(replay.entries.size());
        p.replayValues.reserve(replay.entries.size());
        for (const auto& [code, value] : replay.entries) {
            p.replayCodes.push_back(code);
            p.replayValues.push_back(value);
        }
    }
    // The images of the pictures the load replaces become candidates for
    // release at the end of the frame; a picture that still shows one
    // keeps it, so this is harmless should the load go no further.
    ReleasePictureImagesLater(g_PictureList);
}

// The save's replay takes the place of the running one: the open run of
// the frames before the load is dropped (it never happened in the save's
// history) and the playback clock starts again.
void PlayReplay(std::vector<uint8_t>& codes, std::vector<int32_t>& values) noexcept {
    g_KeyReplay.CurrentCode = 0;
    g_KeyReplay.RunLength = 0;
    g_KeyReplay.PlayedFrames = 0;
    g_KeyReplay.Codes.swap(codes);
    g_KeyReplay.Values.swap(values);
    g_KeyReplay.Position = 0;
}
void PlayReplay(const KeyReplayBlock& saved) {
    std::vector<uint8_t> codes;
    std::vector<int32_t> values;
    for (const auto& [code, value] : saved.entries) {
        codes.push_back(code);
        values.push_back(value);
    }
    PlayReplay(codes, values);
}

// Puts the staged records in place of the live ones and applies what the
// loaded system state carries. Everything that allocates was done by
// Prepare: the records move in, nothing is copied.
void Commit(Staging& s, Prepared& p, int32_t seed) {
    Game_EngineState& e = g_EngineState;
    g_SoundManager.Play(kSoundBgm, -1, 0, 0, -1);
    g_SoundManager.Play(kSoundBgs, -1, 0, 0, -1);
    // Effects the game before the load queued are not the loaded game's.
    g_SoundManager.DropPendingSe();
    ReleaseCachedGraphics();
    // A transition under way, or a screen captured for the next one, keeps
    // its capture: the loaded game fades in from the screen it holds, not
    // from a blank graph. This also drops a reserved common event.
    e.CreateScreenBuffers(true);
    e.halted = true;
    // A transfer of the game before that asked for a held transition while
    // none could start (a window open, one already running) left its wish
    // for the next one; the loaded game's fade-in is not that transition,
    // and would otherwise run a second time and hold the player meanwhile.
    e.transferTransition = false;

    g_MapState = std::move(s.map);
    // The graphs of the replaced system state and pictures are theirs alone.
    ReleaseGraphsOfRecords(g_SystemState, g_PictureList);
    // The main interpreter stays: the running command may be on it, or on
    // a common event it called.
    g_SystemState.TakeKeepingInterpreter(s.system);
    // Reading the saved map set its file panorama up to be applied; the
    // saved panorama took its place, and only a saved file panorama is
    // applied at the next draw: an image number the game had set before
    // saving would otherwise be taken as a file and read -2 from then on.
    e.panoramaByFile = g_SystemState.panoramaNumber == -2;
    g_VariableStore = std::move(s.variables);
    g_VariableStore.systemState = &g_SystemState;
    GetRandom(2, uint32_t(seed));
    g_Player = std::move(s.player);
    g_PictureList = std::move(s.pictures);
    // The user and system databases go back to their files; the
    // changeable one is the save's.
    InstallDatabases(p.databases, true);
    std::swap(g_ChangeableDataBase, s.database);
    LinkDatabases(g_ChangeableDataBase, g_SystemDataBase, g_UserDataBase);
    for (int selector = 0; selector < 3; ++selector) std::swap(g_DatabaseNameIndex[selector], p.index[selector]);
    SetFrameSkipMode(g_SystemState.frameSkipMode);

    CopyInputFlagsFromSystemState(g_SystemState, g_InputState);
    g_MapState.refreshRequested = true;
    g_Player.options[0] = uint8_t(g_SystemState.playerShadow);
    e.LoadTransitionImage(g_SystemState.transitionSettingNumber, g_SystemState.transitionSettingDuration,
                          g_SystemState.transitionSettingHold != 0);
    TileReloadRequested = e.layersNotSaved ? 1 : 0;
    if (!TestPlay) e.infoLineMode = -10;
    if (p.playReplay) PlayReplay(p.replayCodes, p.replayValues);
}

bool LoadIntoGame(int slot, const std::string& path, const std::string& title) {
    Game_SaveManager& m = g_SaveManager;
    const std::string key = SaveCacheKey(path);
    m.currentSavePath = key;
    Game_SaveSnapshot& snap = m.Snapshot(key);
    // The cached save is reset for the read: it no longer holds the file,
    // which the next slot read or write reads again.
    m.loadedPaths[key] = false;
    snap.Reset();
    if (DuZiz::GetFileSizeByPath(path.c_str()) < 0) {
        m.missingPaths[key] = true;
        snap.fileTime = 0;
        return false;
    }
    m.missingPaths[key] = false;

    auto staged = std::make_unique<Staging>();
    staged->map.tileSets = g_MapState.tileSets;
    staged->database = g_ChangeableDataBase;
    staged->variables.systemState = &staged->system;
    SaveReadInfo info;
    const SaveRecords records{&staged->system, &staged->variables, &staged->database, &staged->replay,
                              &staged->world, &staged->pictures};
    auto prepared = std::make_unique<Prepared>();
    if (LoadSaveFileInto(path, title, records, true, true, info,
                         [&](const SaveRecords& read) { Prepare(read, *prepared); }) != SaveReadResult::kLoaded)
        return false;
    if (staged->database.types.empty()) {
        // A save made by a slot-variable write holds no game to load.
        Game_EngineState& e = g_EngineState;
        e.halted = false;
        e.SceneState = 1;   // so that the report shows
        ReportStateError(true, LocalizeText("マップならびに可変DB情報が保存されていないセーブデータをロードしました、ゲームを終了します"),
                         "", "");
        e.SceneState = -1;   // the game ends at the end of the frame
        return false;
    }
    Commit(*staged, *prepared, info.seed);
    g_SystemState.lastSlot = slot;
    m.ClearCache();
    return true;
}

} // namespace

DatabaseReload SetLiveLoadDatabaseReload(DatabaseReload reload) {
    DatabaseReload old = g_readDatabases;
    g_readDatabases = reload ? reload : ReadDatabases;
    return old;
}

bool LoadSaveFile(int slot, bool load, bool replay, const std::string& prefix) {
    if (!load && !replay) return LoadSaveFile(slot, prefix);
    const SaveManagerLinks& links = CurrentSaveManagerLinks();
    const std::string title = links.gameTitle();
    const std::string path = ComposeSavePath(slot, prefix, links.gameFolder(), title);
    if (path.empty()) return false;
    if (load) return LoadIntoGame(slot, path, title);
    // A playback never reaches a replay load of its own recording (that
    // recording ended there); one that runs now comes from a game that
    // reads what changed after the recording, and would restart the
    // playback for ever.
    if (g_KeyReplayState.playing) return false;

    // The replay reads the file whatever the cache holds.
    Game_SaveManager& m = g_SaveManager;
    const std::string key = SaveCacheKey(path);
    m.loadedPaths[key] = false;
    m.missingPaths[key] = false;
    m.Snapshot(key).validatedSecond = -1;
    if (!LoadSaveFile(slot, prefix)) return false;
    g_EngineState.SceneState = 0;
    g_KeyReplayState.playing = true;
    g_KeyReplayState.endRequested = false;
    g_KeyReplayState.startPending = true;
    PlayReplay(m.Snapshot(key).keyReplay);
    return true;
}
