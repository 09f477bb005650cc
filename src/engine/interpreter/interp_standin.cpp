// Stand-in until the load into the running game lands; the lead removes this file at merge.
#include "engine/interpreter/interp_standin.h"
#include "engine/interpreter/commands_save_load.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/save_manager.h"
#include "engine/state/state_links.h"

namespace {

// The snapshot that the cache read of (slot, prefix) filled.
Game_SaveSnapshot* SnapshotOf(int slot, const std::string& prefix) {
    SaveManagerLinks links = SetSaveManagerLinks(SaveManagerLinks{});
    SetSaveManagerLinks(links);
    const std::string path = ComposeSavePath(slot, prefix, links.gameFolder(), links.gameTitle());
    if (path.empty()) return nullptr;
    auto it = g_SaveManager.snapshots.find(SaveCacheKey(path));
    return it == g_SaveManager.snapshots.end() ? nullptr : it->second.get();
}

} // namespace

bool LoadSaveFile(int slot, bool load, bool replay, const std::string& prefix) {
    if (!load && !replay) return LoadSaveFile(slot, prefix);
    // A load or replay always reads the file.
    g_SaveManager.ClearCache();
    if (!LoadSaveFile(slot, prefix)) return false;
    Game_SaveSnapshot* snap = SnapshotOf(slot, prefix);
    if (!snap) return false;
    if (replay) {
        g_EngineState.SceneState = 0;
        g_KeyReplayState.playing = true;
        g_KeyReplayState.endRequested = false;
        g_KeyReplay.Codes.clear();
        g_KeyReplay.Values.clear();
        for (const auto& [code, value] : snap->keyReplay.entries) {
            g_KeyReplay.Codes.push_back(code);
            g_KeyReplay.Values.push_back(value);
        }
        g_KeyReplay.Position = 0;
        return true;
    }
    // The live main interpreter (perhaps the one running this load, or the
    // caller of it) keeps its record: no interpreter is part of a save.
    Game_EventInterpreter running = std::move(g_SystemState.mainInterpreter);
    g_SystemState = snap->sysState;
    g_SystemState.mainInterpreter = std::move(running);
    g_VariableStore = snap->variables;
    g_VariableStore.systemState = &g_SystemState;
    g_ChangeableDataBase.types = snap->changeableDb.types;   // the definitions stay those of the files
    RebuildDatabaseNameIndex();
    g_EngineState.halted = true;
    CopyInputFlagsFromSystemState(g_SystemState, g_InputState);
    g_MapState.refreshRequested = true;
    if (g_Player.options.empty()) g_Player.options.push_back(0);
    g_Player.options[0] = uint8_t(g_SystemState.playerShadow);
    g_SystemState.lastSlot = slot;
    g_SaveManager.ClearCache();
    return true;
}
