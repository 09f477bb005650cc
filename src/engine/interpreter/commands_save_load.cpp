// The save and load commands: command 220 saves the game, loads a save into
// the running game or restarts from a save's key replay; commands 221 and
// 222 read and write one variable of a save file without loading it.
// The handlers choose the file, the slot and the variable; the save
// subsystem reads, writes and caches the files. A name prefix that would
// leave the game folder is refused before any file is touched; a load from
// a parallel interpreter is refused.
#include "engine/interpreter/commands_save_load.h"
#include "data/path_utils.h"
#include "engine/interpreter/commands_screen.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "engine/shell/input_state.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/save_manager.h"
#include "engine/state/state_report.h"
#include <cstring>

namespace {

const char* const kDefaultPrefix = "Save/SaveData";
const char* const kOutsideFolder = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
const char* const kParallelLoad = "【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！";
constexpr int kSlotAccessWeight = 100;   // a save-file access counts as this many commands
constexpr int kGroupOrder[7] = {0, 1, 2, 4, 5, 6, 3};

struct SaveFileChoice {
    int slot = 0;
    std::string prefix = kDefaultPrefix;
};

// False (reported) when the prefix would leave the game folder.
bool PrefixAllowed(const std::string& prefix) {
    if (IsSafeRelativePath(prefix, 1)) return true;
    ReportStateError(true, LocalizeText(kOutsideFolder), prefix, GetEventLocationText());
    return false;
}

} // namespace

void CopyInputFlagsToSystemState(const Game_InputState& input, Game_SystemState& system) {
    uint8_t* out = system.inputFlagsCopy;
    for (int k = 0; k < 7; ++k) {
        out[2 * k] = input.GroupEnabled[kGroupOrder[k]];
        out[2 * k + 1] = input.PlayerGroupEnabled[kGroupOrder[k]];
    }
    std::memcpy(out + 14, input.KeyEnabled, 256);
    out[270] = input.MouseEnabled;
    out[271] = input.PadEnabled;
}

void CopyInputFlagsFromSystemState(const Game_SystemState& system, Game_InputState& input) {
    const uint8_t* in = system.inputFlagsCopy;
    for (int k = 0; k < 7; ++k) {
        input.GroupEnabled[kGroupOrder[k]] = in[2 * k];
        input.PlayerGroupEnabled[kGroupOrder[k]] = in[2 * k + 1];
    }
    std::memcpy(input.KeyEnabled, in + 14, 256);
    input.MouseEnabled = in[270];
    input.PadEnabled = in[271];
}

static_assert(kInputFlagsCopySize == 272, "seven pairs, 256 keys, mouse and pad");

bool Game_EventInterpreter::CommandSaveLoad() {
    FlushPendingSaveWrites();
    SaveFileChoice file;
    const std::string named = GetStringVariable(Arg(2));
    if (named == "<<ERROR>>") file.slot = GetVariable(Arg(2));
    else file.prefix = PlainName(named);
    if (!PrefixAllowed(file.prefix)) return true;
    switch (Arg(1)) {
    case 0:
        CopyInputFlagsToSystemState(g_InputState, g_SystemState);
        SaveGameToSlot(file.slot, file.prefix);
        break;
    case 1:
        if (isParallel == 1) {
            ReportStateError(true, LocalizeText(kParallelLoad), GetEventLocationText(), "");
            break;
        }
        // A load replaces the live records; nothing of the command is read
        // after it.
        if (LoadSaveFile(file.slot, true, false, file.prefix)) {
            StartScreenTransition();
            Game_EventInterpreter& main = g_SystemState.mainInterpreter;
            main.commandList = nullptr;
            main.listCommonEvent = -1;
            LoadAbortFlag = 1;
        }
        break;
    case 2:
        if (LoadSaveFile(file.slot, false, true, file.prefix)) LoadAbortFlag = 1;
        break;
    default: break;
    }
    return true;
}

namespace {

// The file and the save-file variable of commands 221 and 222.
SaveFileChoice ChooseSlotFile(Game_EventInterpreter& in, VariableId& variable) {
    SaveFileChoice file;
    if (IsNumberVariableId(in.Arg(2))) file.slot = in.GetVariable(in.Arg(2));
    else file.prefix = PlainName(in.GetStringVariable(in.Arg(2))), file.slot = 0;
    variable = in.Arg(3);
    if (in.currentCommand && in.currentCommand->arguments.size() >= 5 && (in.Arg(4) & 1))
        variable = in.GetVariable(in.Arg(3));
    return file;
}

} // namespace

bool Game_EventInterpreter::CommandReadSaveSlotVariable() {
    VariableId variable = 0;
    SaveFileChoice file = ChooseSlotFile(*this, variable);
    if (!PrefixAllowed(file.prefix)) return true;
    if (IsNumberVariableId(Arg(1))) SetVariable(Arg(1), ReadSaveSlotNumber(file.slot, variable, file.prefix));
    else SetStringVariable(Arg(1), ReadSaveSlotString(file.slot, variable, file.prefix));
    g_EngineState.commandsThisFrame += kSlotAccessWeight;
    return true;
}

bool Game_EventInterpreter::CommandWriteSaveSlotVariable() {
    VariableId variable = 0;
    SaveFileChoice file = ChooseSlotFile(*this, variable);
    if (!PrefixAllowed(file.prefix)) return true;
    if (IsNumberVariableId(Arg(1))) WriteSaveSlotNumber(file.slot, variable, GetVariable(Arg(1)), file.prefix);
    else WriteSaveSlotString(file.slot, variable, GetStringVariable(Arg(1)), file.prefix);
    g_EngineState.commandsThisFrame += kSlotAccessWeight;
    return true;
}
