// The save manager: per save file a cached snapshot of the records a save
// holds, so that events can read and write single variables of save files
// many times a frame; such writes mark the file, and FlushPendingSaveWrites
// writes each marked file once at the end of the frame.
// Snapshots hold the map state, the system state, the variable store
// (linked to that system state), the player, the picture list, the
// changeable database and the key replay.
// A cached snapshot is compared with its file at most once per second
// stamp. Reads of damaged, foreign or newer files rename and report them
// (save_file.h); a file that cannot be read leaves the snapshot fresh.
// Main thread only.
#pragma once
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/picture_list.h"
#include "engine/state/game_database.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/save_file.h"
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct Game_SaveSnapshot {
    Game_MapState mapState;
    Game_SystemState sysState;
    Game_VariableStore variables;
    Game_Player player;
    Game_PictureList pictures;
    Game_DataBase changeableDb;
    KeyReplayBlock keyReplay;
    uint64_t fileTime = 0;
    int32_t validatedSecond = -1;
    SaveWorld world{&mapState, &player};

    Game_SaveSnapshot();
    Game_SaveSnapshot(const Game_SaveSnapshot&) = delete;
    Game_SaveSnapshot& operator=(const Game_SaveSnapshot&) = delete;
    // Fresh records, the variables linked to this snapshot's system state.
    void Reset();
    SaveRecords Records() { return {&sysState, &variables, &changeableDb, &keyReplay, &world, &pictures}; }
};

struct Game_SaveManager {
    std::map<std::string, std::unique_ptr<Game_SaveSnapshot>> snapshots;   // by cache key
    std::map<std::string, bool> loadedPaths;
    std::map<std::string, bool> missingPaths;
    std::string currentSavePath;
    std::map<std::string, int> pendingWrites;   // composed path in its own case

    Game_SaveSnapshot& Snapshot(const std::string& key);
    void ClearCache();
    void MarkPendingWrite(const std::string& path) { pendingWrites[path] = 1; }
    // Makes no entry for a file that has none, so that it cannot fail.
    void ClearPendingWrite(const std::string& path) {
        auto mark = pendingWrites.find(path);
        if (mark != pendingWrites.end()) mark->second = 0;
    }
};

extern Game_SaveManager g_SaveManager;

// What the manager reads of the program: the game folder (ending in a
// separator), the game title and the second stamp. Tests replace them.
struct SaveManagerLinks {
    std::string (*gameFolder)();
    std::string (*gameTitle)();
    int32_t (*secondStamp)();
};
SaveManagerLinks SetSaveManagerLinks(const SaveManagerLinks& links);
const SaveManagerLinks& CurrentSaveManagerLinks();

// How a load into the running game reads the databases again, into a set
// that takes the place of the user and system databases (and gives the
// changeable database's definitions) once nothing of the load can fail: by
// default from their files. Tests replace it; null restores the default.
struct DatabaseFileSet;
using DatabaseReload = void (*)(DatabaseFileSet& into);
DatabaseReload SetLiveLoadDatabaseReload(DatabaseReload reload);

// Writes the cached snapshot of `path` (mode 1 an event command, 2 the
// end-of-frame flush: the location line of the reports). True when written.
bool WriteSaveFile(int mode, const std::string& path);
// Fills the snapshot of the slot's file (a cache read: answered from the
// cache when it is known good or known missing within the second). True
// when the snapshot holds the file's content.
bool LoadSaveFile(int slot, const std::string& prefix);
// The same with neither flag; with `load` the file goes into the running
// game (save_live_load.cpp); with `replay` the game goes back to the title
// and plays the file's key replay (refused, false, while a replay plays;
// a `load` during a playback keeps the playing replay). Callers pass at
// most one flag. True when the file was read (and, with `load`, the
// running game replaced).
bool LoadSaveFile(int slot, bool load, bool replay, const std::string& prefix);
bool FlushPendingSaveWrites();
// Forgets the save file `name` (relative to the game folder) after a file
// command deleted it: its snapshot no longer counts as present and its
// pending write is dropped. True when the file had been read or written.
bool InvalidateCachedSave(const std::string& name);
// Forgets what the cache holds of the file at `path` (a full path) after a
// file command copied another file over it: the next read reads the copy,
// and no pending write puts the old content back.
void ForgetReplacedSave(const std::string& path);
// The save command: copies the live map state, system state, variable
// store, player, pictures and changeable database into the slot's
// snapshot and writes it. A slot-0
// name holding ':' or ".." is refused (reported only in test play).
bool SaveGameToSlot(int slot, const std::string& prefix);

int32_t ReadSaveSlotNumber(int slot, VariableId id, const std::string& prefix);
std::string ReadSaveSlotString(int slot, VariableId id, const std::string& prefix);
void WriteSaveSlotNumber(int slot, VariableId id, int32_t value, const std::string& prefix);
void WriteSaveSlotString(int slot, VariableId id, const std::string& value, const std::string& prefix);
