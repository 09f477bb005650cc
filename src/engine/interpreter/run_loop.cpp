// The run loop: one interpreter's share of a frame, its waits, the
// per-frame command budget and the dispatch of commands by code.
#include "data/game_dat.h"
#include "data/text_utils.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "engine/shell/shell.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <new>

namespace {

// The three globals are set together, so that event, common event and line describe the same
// interpreter.
void SetLocation(int32_t event, int32_t common, int32_t line) {
    RunningEventId = event;
    RunningCommonEventId = common;
    RunningLine = line;
}

// Restores the running interpreter of the caller when a Run ends, so that
// no pointer to an interpreter outlives its turn.
struct RunningGuard {
    // Runs nest, a child's inside its parent's. Each level saves the pair it found, and the
    // destructor puts it back on every return, early ones included.
    Game_EventInterpreter* running = RunningInterpreter;
    Game_EventInterpreter* current = g_EngineState.currentInterpreter;
    ~RunningGuard() {
        RunningInterpreter = running;
        g_EngineState.currentInterpreter = current;
    }
};

// The time since frameTimers[0] is cut to whole milliseconds and is mentioned only from 17 ms
// times the frame factor. With a factor of 2, 33,999 microseconds count as 33 and leave that text
// empty, while 34 ms are reported against a goal of 32.
void ReportBudget() {
    int64_t elapsedMs = (g_InterpreterLinks.nowUs() - g_EngineState.frameTimers[0]) / 1000;
    int n = FrameFactor();
    std::string frameText;
    if (elapsedMs >= 17 * n)
        frameText = FormatText(LocalizeText("1フレームの処理時間が %d msになっています、1フレームの処理はなるべく%dms以下にしてください"),
                               int(elapsedMs), 16 * n);
    ReportStateError(true, LocalizeText("1フレームあたりの処理が500万回を越えました！ 無限ループに入った疑いがあります"),
                     frameText, GetEventLocationText());
}

// Building the report needs memory too. A second bad_alloc is caught here because it would
// otherwise leave the handler in ExecuteCommands and end the whole run.
void ReportCommandWithoutMemory() {
    try {
        ReportStateError(true, LocalizeText("メモリが確保できなかったため、このコマンドを実行できませんでした"),
                         GetEventLocationText(), "");
    } catch (const std::bad_alloc&) {
        // Not even the report could be made; the game goes on.
    }
}

// Asks the player and the five followers, then the live events, and stops at the first one still
// on a route. Null entries are skipped, so a missing follower does not hold up the wait.
bool AnyRouteActive() {
    const InterpreterLinks& links = g_InterpreterLinks;
    for (int n = 0; n <= 5; ++n) {
        InterpreterCharacter* c = links.partyMember(n);
        if (c && c->RouteActive()) return true;
    }
    int count = links.eventCount();
    for (int i = 0; i < count; ++i) {
        InterpreterEvent* e = links.eventAt(i);
        if (e && e->RouteActive()) return true;
    }
    return false;
}

// The two stacks run in parallel with one entry for each open loop, so they shrink together or not
// at all. Without an open loop this does nothing.
void PopLoop(Game_EventInterpreter& in) {
    if (in.loopIndents.empty() || in.loopCounts.empty()) return;
    in.loopIndents.pop_back();
    in.loopCounts.pop_back();
}

// 64-bit results saturated to the variables' limits.
int32_t Saturate(int64_t v) {
    // The limits lie inside the 32-bit range, so the cast loses nothing: 3,000,000,000 becomes
    // 2,000,000,000.
    return int32_t(v > 2000000000 ? 2000000000 : v < -2000000000 ? -2000000000 : v);
}

// True when `cell` of a prepared command was bound to a database cell that
// is gone now: its row was removed or cut after the pre-pass. Such a
// command takes its general path, which reads the field's default or grows
// the type as the same command in a map event does.
bool DatabaseCellGone(const EventCommand& c, int cell, const int32_t* resolved) {
    // `resolved` is what ResolvedCell returned for this cell; a non-null pointer means the place
    // still exists. Cell 2 starts at word 8 and needs 12 words in all, and a shorter table gives
    // false, as do the literal and variable kinds.
    const size_t at = size_t(cell) * kCellWords;
    if (resolved || at + kCellWords > c.resolvedSlots.size()) return false;
    const int32_t kind = c.resolvedSlots[at];
    return kind >= 3 && kind <= 5;
}

} // namespace

// A literal is copied into `scratch` and the result points there. The caller therefore needs one
// scratch for each cell, alive as long as the pointer is used, and a write through it does not
// change the command.
int32_t* ResolvedCell(const EventCommand& c, int cell, int32_t& scratch) {
    size_t at = size_t(cell) * kCellWords;
    if (at + kCellWords > c.resolvedSlots.size()) return nullptr;
    const int32_t* w = &c.resolvedSlots[at];
    Game_VariableStore& s = g_VariableStore;
    switch (w[0]) {
    case 0: scratch = w[1]; return &scratch;
    case 1:
        // A negative index turns into a huge size_t and fails the same test as one past the end.
        if (size_t(w[1]) < s.variableBlocks.size() && size_t(w[2]) < s.variableBlocks[size_t(w[1])].size())
            return &s.variableBlocks[size_t(w[1])][size_t(w[2])];
        return nullptr;
    case 2:
        if (size_t(w[1]) < s.commonSelfNumbers.size() && size_t(w[2]) < s.commonSelfNumbers[size_t(w[1])].size())
            return &s.commonSelfNumbers[size_t(w[1])][size_t(w[2])];
        return nullptr;
    case 3: return g_UserDataBase.GetNumberCellPointer(w[1], w[2], w[3]);
    case 4: return g_ChangeableDataBase.GetNumberCellPointer(w[1], w[2], w[3]);
    case 5: return g_SystemDataBase.GetNumberCellPointer(w[1], w[2], w[3]);
    default: return nullptr;
    }
}

// Only a lost database cell is read again through GetVariable; a variable place that is gone gives
// 0.
int32_t ResolvedValue(Game_EventInterpreter& in, const EventCommand& c, int cell, VariableId id) {
    int32_t scratch = 0;
    const int32_t* p = ResolvedCell(c, cell, scratch);
    if (p) return *p;
    return DatabaseCellGone(c, cell, p) ? in.GetVariable(id) : 0;
}

// Each turn of the loop checks the budget, then the children, then the waits, and only then
// executes commands. A return gives up this interpreter's turn, and since the waits are kept in
// members, the next Run tests them afresh. Reaching the end of the loop body means that commands
// may go on within the same frame.
void Game_EventInterpreter::Run() {
    Game_EngineState& es = g_EngineState;
    const InterpreterLinks& links = g_InterpreterLinks;
    RunningGuard guard;
    if (LoadAbortFlag) return;
    SetLocation(eventId, pageOrCommonEvent, commandIndex);
    for (;;) {
        // The count is shared by all interpreters, so a child's commands use up its parent's
        // budget as well. After the report this interpreter has to wait, and the count starts
        // again at 0 for whatever runs next.
        if (++es.commandsThisFrame > kFrameCommandBudget) {
            ReportBudget();
            waitFrames = 3;
            es.commandsThisFrame = 0;
        }
        // A called event runs as a child, and its caller executes nothing of its own until the
        // queue is empty.
        if (!children.empty()) {
            Game_EventInterpreter& child = children.front();
            child.Run();
            if (LoadAbortFlag || es.SceneState <= 0) return;
            if (child.IsIdle()) {
                // The child's Run left its own place in the globals, so the caller's place is set
                // again before the result is copied.
                SetLocation(eventId, pageOrCommonEvent, commandIndex - 1);
                if (resultTarget != 0) {
                    // The last two digits of the source choose the type: 5 to 9 copy a string,
                    // anything else a number. A source ending in 07 is read as text, one ending in
                    // 12 as a number.
                    int rest = resultSource % 100;
                    if (rest >= 5 && rest <= 9) SetStringVariable(resultTarget, GetStringVariable(resultSource));
                    else SetVariable(resultTarget, GetVariable(resultSource));
                    resultTarget = resultSource = 0;
                }
                children.pop_front();
            }
            // Reached with a child still at work or another one queued; either gets its turn at
            // the next Run.
            if (!children.empty()) return;
        }
        // True means that the input is closed, and the remaining waits are then checked in the
        // same turn.
        if (textInputHandle != 0 && !FinishTextInput()) return;
        if (downloadWait != 0) return;
        if (waitingForWindow) return;
        // A running transition blocks only with one of the two flags set; otherwise commands go on
        // while it plays.
        if (es.transitionRunning && (es.transitionHold || es.transferTransition)) return;
        if (routeWaitTarget != kNoRouteWait) {
            // The character is looked up again on each turn from argument 1 of the command that
            // began the wait. If it no longer exists, the wait ends instead of holding the event
            // forever.
            const EventCommand* c = CommandAt(*this, currentCommandIndex);
            InterpreterCharacter* character = GetTargetCharacter(c ? CommandArg(*c, 1) : 0);
            if (character && character->RouteActive()) return;
            routeWaitTarget = kNoRouteWait;
        }
        if (waitingForRoutes) {
            if (AnyRouteActive()) return;
            waitingForRoutes = false;
        }
        if (waitingForScroll) {
            if (links.scrolling()) return;
            waitingForScroll = false;
        }
        if (waitingForKey) {
            // The line is lowered only for the duration of the call. Run returns in any case, so
            // even when the key arrives now, the next command waits for the next Run.
            --RunningLine;
            links.readKeyInput(this);
            ++RunningLine;
            return;
        }
        // With a factor of 1, a wait of 3 gives up three turns (3, 2, 1) and commands go on in the
        // fourth. With a factor of 2 the value goes 3, 1, -1, and anything not above 0 lets
        // commands run.
        if (waitFrames > 0) {
            waitFrames -= FrameFactor();
            return;
        }
        // A pending transfer to another map stops commands here, while one within the current map
        // does not.
        if (es.TransferPending && es.TransferTarget.map != g_StateLinks.currentMapId()) return;
        if (es.SceneState == 0) return;
        if (IsIdle()) {
            // Only the main interpreter at call depth 0 picks up a triggered event. The second
            // idle test covers the case that none was found.
            if (isMain && callDepth == 0) StartTriggeredEvent();
            if (IsIdle()) return;
        }
        // Set once more, because a child or a newly started event may have changed the place since
        // the top of Run.
        SetLocation(eventId, pageOrCommonEvent, commandIndex);
        links.requestRefresh();
        es.currentInterpreter = this;
        RunningInterpreter = this;
        // False ends the turn without the increment below; true leads through the checks and round
        // the loop again, where waits set by the command take effect.
        if (!ExecuteCommands()) return;
        // A halted game executes nothing; the pass ends here rather than
        // spinning through the budget.
        if (es.halted) {
            // ExecuteCommands lowers the index on entry. If the game is already halted at command
            // 7, it returns with 6 and this restores 7, so no command is skipped.
            ++commandIndex;
            return;
        }
        if (es.SceneState <= 0) return;
        if (DatabaseReadErrorFlag >= 1) {
            ReportStateError(true,
                             FormatText(LocalizeText("Ev%d Common%d Line%d DBの存在しない部分を読みに行こうとしました"),
                                        eventId, pageOrCommonEvent, commandIndex),
                             "", "");
            // Cleared after the report, so several such reads in one pass give a single message.
            DatabaseReadErrorFlag = 0;
        }
        if (LoadAbortFlag) return;
        ++commandIndex;
    }
}

// False while the player is still typing, with nothing changed. Otherwise it stores the typed
// text, or on a cancel the original one, deletes the handle and returns true. Escape is judged
// before a simulated Enter, which accepts without asking for the input's state.
bool Game_EventInterpreter::FinishTextInput() {
    const InterpreterLinks& links = g_InterpreterLinks;
    bool escape = links.escapePressed();
    // Up to data version 202 Escape cancels regardless of textInputNoCancel; above that it does so
    // only when the flag is 0.
    bool escapeEnds = escape && (GameDataVersion() <= 202 || textInputNoCancel == 0);
    int state = 0;
    if (!escapeEnds && !links.simulatedEnter()) {
        state = links.textInputState(textInputHandle);
        if (state == 0) return false;
    }
    g_EngineState.textInputOpen = 0;
    bool cancelled = escapeEnds || state == 2;
    if (cancelled) {
        links.deleteTextInput(textInputHandle);
        g_SystemState.textInputState = -1;
        StoreTextInputTarget(textInputOriginal);
        textInputHandle = 0;
        textInputNoCancel = 0;
        return true;
    }
    g_SystemState.textInputState = 0;
    // The text has to be read before its handle is deleted.
    std::string text = links.textInputText(textInputHandle);
    links.deleteTextInput(textInputHandle);
    std::string clean;
    for (char ch : text) {
        // Byte 1 serves below as the marker around a replaced backslash, so typed ones are dropped
        // and cannot be mistaken for it. A typed a\b becomes five bytes: a, 1, 2, 1, b.
        if (ch == '\x01') continue;
        if (ch == '\\') clean += "\x01\x02\x01";
        else clean += ch;
    }
    textInputOriginal = clean;
    StoreTextInputTarget(clean);
    textInputHandle = 0;
    return true;
}

void Game_EventInterpreter::StoreTextInputTarget(const std::string& text) { SetStringVariable(textInputTarget, text); }

// Cases that return hand control back to Run, which checks the waits before the next command.
// Cases that break go straight on to the next command, so a wait set there is not looked at until
// this loop is left.
bool Game_EventInterpreter::ExecuteCommands() {
    Game_EngineState& es = g_EngineState;
    // Offsets the increment at the top of the loop, so that the first command is the one Run
    // pointed to.
    --commandIndex;
    for (;;) {
        // Both tests come before the increment, so the index still names the last command run. At
        // the limit, Run's own count then goes one over and makes the report.
        if (es.commandsThisFrame >= kFrameCommandBudget) return true;
        if (es.halted) return true;
        ++commandIndex;
        RunningLine = commandIndex;
        const std::vector<EventCommand>* list = List();
        if (!list || commandIndex < 0 || size_t(commandIndex) >= list->size()) {
            // A list without its end command ends where it ends.
            FinishEvent();
            return true;
        }
        const EventCommand& c = (*list)[size_t(commandIndex)];
        // The pointer and the index name the same command; the route wait in Run finds it again by
        // the index.
        currentCommand = &c;
        currentCommandIndex = commandIndex;
        int32_t code = CommandCode(c);
        // A command whose data asks for more memory than this 32-bit
        // process can get fails with a report, and the list goes on.
        try {
            switch (code) {
            case kEndOfCommandList: FinishEvent(); return true;
            case 172: return CommandEndEvent();
            case 173: return CommandEraseEvent();
            case 174: return CommandReturnToTitle();
            case 175: CommandEndGame(); return true;
            case 180: return CommandWait();
            case 202: return CommandWaitForRoutes();
            case 210: return CommandCallEvent();
            case 211: return CommandReserveEvent();
            case 300: return CommandCallByName();
            case 122: return CommandStringOperation();
            case 130: return CommandTransfer();
            case 201: return CommandMoveRoute();
            case 220: return CommandSaveLoad();
            case 221: return CommandReadSaveSlotVariable();
            case 222: return CommandWriteSaveSlotVariable();
            case 230: return CommandEnableMovementDuringEvents();
            case 231: return CommandDisableMovementDuringEvents();
            case 240: return CommandMapChip();
            case 241: return CommandChangeTileset();
            case 242: return CommandMapChipRange();
            case 270: return CommandParty();
            case 260: return CommandDownload();
            case 101: return CommandMessage();
            case 102: return CommandChoices();
            case 104: return CommandChoiceFlag();
            case 105: return CommandMessageFlag();
            case 123: return CommandKeyInput();
            case 151: return CommandScreenTone();
            case 160: return CommandScreenTransitionSetting();
            case 161: return CommandPrepareTransition();
            case 162: return CommandExecuteTransition();
            case 177: return CommandHideMapDisplay();
            case 178: return CommandShowMapDisplay();
            case 280: return CommandShake();
            case 281: return CommandScroll();
            case 290: return CommandEffect();
            case 10001: return CommandSystemExtended();
            case 106: CommandDebugText(); break;
            case 107: CommandClearDebugText(); break;
            case 1000: CommandFileOperation(); break;
            case 1001: CommandRestartProgram(); break;
            case 125: CommandKeyInputSetup(); break;
            case 126: CommandKeyLock(); break;
            case 150: CommandPicture(); break;
            case 111: CommandBranchNumber(); break;
            case 121: CommandVariableOperation(); break;
            case 124: CommandVariableOperationPlus(); break;
            case 250: CommandDatabase(); break;
            case 251: CommandDatabaseCsv(); break;
            case 252: CommandDatabaseInsertRemove(); break;
            case 140: CommandSound(); break;
            case 141: CommandVoice(); break;
            case 112: CommandBranchString(); break;
            case 170: CommandLoop(); break;
            case 171: CommandBreakLoop(); break;
            case 176: CommandContinueLoop(); break;
            case 179: CommandLoopTimes(); break;
            case 213: CommandJumpToLabel(); break;
            case 401:
            case 420: CommandBranchCase(); break;
            case 402:
            case 421: CommandBranchCaseEnd(); break;
            case 498: CommandLoopEnd(); break;
            case 499: CommandBranchEnd(); break;
            default:
                // Only the common-event pre-pass makes fast codes, and it
                // always gives them their targets; such a code in loaded data
                // is an unknown command, never a jump to a missing target.
                if (code >= 103000 && !c.jumpTargets.empty()) ExecuteFastCode(code, c);
                break;
            }
        } catch (const std::bad_alloc&) {
            ReportCommandWithoutMemory();
        }
        // Counts only the commands that break; one that returns true is counted by Run's next
        // turn.
        if (++es.commandsThisFrame >= kFrameCommandBudget) return true;
    }
}

// 250100 writes the variable side into a number cell (growing the type
// to the row unless the pre-pass knew the row exists), 250101 reads a cell
// (the field's default beyond the rows) into the variable. Operators:
// =, +, -, x, / (nothing by 0), mod (0 by 0, as the plain command), max,
// min; 32-bit wrapping.
void Game_EventInterpreter::ExecuteFastDatabase(int32_t code, const EventCommand& c) {
    // Cell 0 selects the database, cell 1 gives the row, cell 2 is the variable side and cell 3
    // the default for reads. Each has its own scratch because a literal's pointer leads there.
    int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    const int32_t* selector = ResolvedCell(c, 0, s0);
    const int32_t* data = ResolvedCell(c, 1, s1);
    int32_t* variable = ResolvedCell(c, 2, s2);
    const int32_t* fallback = ResolvedCell(c, 3, s3);
    if (!selector || !variable || !fallback) return;
    // A row number that was itself kept in a lost database cell does not end the command; it is
    // read through GetVariable by argument 2.
    if (!data && !DatabaseCellGone(c, 1, data)) return;
    const int32_t d = data ? *data : GetVariable(CommandArg(c, 2));
    if (d < 0) {
        ReportStateError(true, FormatText(LocalizeText("DB操作：データ番号がマイナスです！ => データ %d"), d),
                         GetEventLocationText(), "");
        return;
    }
    // 1 is the system and 2 the user database; every other value means the changeable one.
    Game_DataBase& db = *selector == 1 ? g_SystemDataBase : *selector == 2 ? g_UserDataBase : g_ChangeableDataBase;
    const int32_t type = CommandArg(c, 1), field = CommandArg(c, 3);
    // Here jumpTargets carries settings instead of places in the list: entry 2 the operator, entry
    // 4 whether the row is known to exist.
    const bool rowKnown = Target(c, 4) == 1;
    auto apply = [op = Target(c, 2)](int32_t& x, int32_t v) {
        // Sums and products are formed unsigned, where wrapping is defined: 2147483647 + 1 gives
        // -2147483648.
        const uint32_t ux = uint32_t(x), uv = uint32_t(v);
        switch (op) {
        case 0: x = v; break;
        case 1: x = int32_t(ux + uv); break;
        case 2: x = int32_t(ux - uv); break;
        case 3: x = int32_t(ux * uv); break;
        case 4:
            // Division by -1 is done as a negation, because -2147483648 / -1 does not fit in 32
            // bits. Other quotients are cut toward 0: 7 / -2 gives -3.
            if (v != 0) x = v == -1 ? int32_t(0u - ux) : x / v;
            break;
        // The remainder by -1 is always 0 and is not computed, for the same overflow. The sign
        // follows the left side: -7 mod 3 gives -1.
        case 5: x = v == 0 || v == -1 ? 0 : x % v; break;
        case 6: x = std::max(x, v); break;
        case 7: x = std::min(x, v); break;
        default: break;
        }
    };
    if (code == 250100) {
        // Rows beyond the most a type may hold are not made for a script value.
        if (!rowKnown && db.GetDataCount(type) <= d && d < kMaxDatabaseRows) db.ResizeType(type, d + 1);
        // Looked up after any growth: with 5 rows and row 7 wanted, the type is resized to 8
        // first. A null cell drops the write.
        if (int32_t* cell = db.GetNumberCellPointer(type, d, field)) apply(*cell, *variable);
        return;
    }
    // A read does not grow the type. The operator applies to the default as well: adding a default
    // of 10 to a variable of 5 gives 15.
    const int32_t* cell = rowKnown || db.GetDataCount(type) > d ? db.GetNumberCellPointer(type, d, field) : nullptr;
    apply(*variable, cell ? *cell : *fallback);
}

// Jump targets are ready-made list indices, so nothing is searched. ExecuteCommands adds 1 before
// the next command, so a target of 12 goes on at command 13.
void Game_EventInterpreter::ExecuteFastCode(int32_t code, const EventCommand& c) {
    int32_t s0 = 0, s1 = 0, s2 = 0;
    switch (code) {
    case 103000: commandIndex = Target(c, 0); return;
    case 171000:
        commandIndex = Target(c, 0);
        PopLoop(*this);
        return;
    case 176000:
        if (loopCounts.empty()) return;
        // The count holds the rounds still to go. Above 0 it drops by one and the jump takes
        // target 0; at 0 the loop is left through target 1 and its stack entry goes.
        if (loopCounts.back() > 0) {
            --loopCounts.back();
            commandIndex = Target(c, 0);
        } else {
            commandIndex = Target(c, 1);
            PopLoop(*this);
        }
        return;
    case 179000: commandIndex = Target(c, 0); return;
    case 498000: commandIndex = Target(c, 0); return;
    case 498001:
        // A count of 2 goes back twice (2 to 1, 1 to 0); the third time the loop is popped and the
        // next command follows without a jump.
        if (!loopCounts.empty() && loopCounts.back() > 0) {
            --loopCounts.back();
            commandIndex = Target(c, 0);
        } else {
            PopLoop(*this);
        }
        return;
    case 420000: {
        int32_t* slot = CurrentSlot();
        // A match sets the slot to -100, so that a later case with another value does not match
        // too. Without a match, or without a slot, the 1 taken off makes the target itself the
        // next command.
        if (slot && *slot == CommandArg(c, 1)) *slot = -100;
        else commandIndex = Target(c, 1) - 1;
        return;
    }
    default: break;
    }
    if (code >= 111000 && code <= 111006) {
        if (int32_t* slot = CurrentSlot()) *slot = -100;
        // The last digit picks the comparison: 111003 passes 3. Target 6 is used when it holds and
        // target 10 when it does not.
        const bool holds = CompareNumbers(code - 111000, ResolvedValue(*this, c, 0, CommandArg(c, 2)),
                                          ResolvedValue(*this, c, 1, CommandArg(c, 3)));
        commandIndex = holds ? Target(c, 6) : Target(c, 10);
        return;
    }
    if (code == 250100 || code == 250101) {
        ExecuteFastDatabase(code, c);
        return;
    }
    if (code >= 210000 && code <= 210041) {
        // The tens digit says how the target changes, the last digit how the operands combine.
        // 210021 gives a = 2 and b = 1: the difference of the operands is subtracted from the
        // target.
        int a = (code - 210000) / 10, b = code % 10;
        if (b > 2 || (a == 4 && b > 1)) return;
        int32_t* target = ResolvedCell(c, 0, s0);
        int32_t* p1 = ResolvedCell(c, 1, s1);
        int32_t* p2 = ResolvedCell(c, 2, s2);
        // All three cells are checked before anything is written, since the general command then
        // carries out the whole operation itself.
        if (DatabaseCellGone(c, 0, target) || DatabaseCellGone(c, 1, p1) || DatabaseCellGone(c, 2, p2)) {
            CommandVariableOperation();
            return;
        }
        if (!target) return;
        // A missing operand counts as 0. The sums are done in 64 bits and limited before they meet
        // the target: 50,000 x 50,000 becomes 2,000,000,000.
        int64_t x = *target, o1 = p1 ? *p1 : 0, o2 = p2 ? *p2 : 0;
        int64_t r = Saturate(b == 0 ? o1 + o2 : b == 1 ? o1 - o2 : o1 * o2);
        switch (a) {
        case 0: *target = int32_t(r); break;
        case 1: *target = Saturate(x + r); break;
        case 2: *target = Saturate(x - r); break;
        case 3: *target = Saturate(x * r); break;
        // A divisor of 0 is replaced by 1, which leaves the target as it was.
        case 4: *target = int32_t(x / (r == 0 ? 1 : r)); break;
        default: break;
        }
    }
    // Any other code of this range does nothing.
}
