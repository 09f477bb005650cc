// Flow-control commands: branches and their cases, loops, labels and
// jumps, waits, and the commands that end the event, erase it, return to
// the title or end the game. Every search stays inside the list and every
// stack operation inside the loop stacks.
#include "data/game_dat.h"
#include "data/text_utils.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "engine/shell/shell.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include "engine/state/system_variables.h"
#include <deque>

namespace {

bool IsLoopStart(int32_t code) { return code == 170 || code == 179 || code == 179000; }
bool IsLoopEnd(int32_t code) { return code == 498 || code == 498000 || code == 498001; }

// The two stacks describe the same loops and must grow and shrink together. With no loop open this
// does nothing.
void PopLoop(Game_EventInterpreter& in) {
    if (in.loopIndents.empty()) return;
    in.loopIndents.pop_back();
    in.loopCounts.pop_back();
}

// Open loops stand at rising indents, each inside the body of the one
// before. A loop that starts (or that a jump enters) at the indent of a
// loop still open, or further out, takes the place of the loops from that
// indent on: in a damaged list whose loop end stands at another indent than
// its start, the end leads back to the start again and again, and the
// entries would pile up until memory ran out.
void PushLoop(Game_EventInterpreter& in, int32_t indent, int32_t count) {
    while (!in.loopIndents.empty() && in.loopIndents.back() >= indent) PopLoop(in);
    // With loops open at indents 1, 2 and 3, a start at 2 has removed 3 and 2 by now, which leaves
    // 1 and 2 after the push.
    in.loopIndents.push_back(indent);
    in.loopCounts.push_back(count);
}

} // namespace

// Finds the label in one walk from the top of the list and collects in ops the loop-stack changes
// that the jump must make, in the order to apply them. The walk starts at the top, not at the
// jump, because it has to know which loops are open around the label.
int32_t FindJumpLabel(const std::vector<EventCommand>& list, int32_t jump, const std::string& label,
                      std::string (*labelOf)(const EventCommand&, void*), void* context, std::vector<int32_t>& ops) {
    // Phase 0 has met neither the jump nor the label, 1 has met the jump first (a forward jump),
    // -1 the label first (a backward jump).
    int phase = 0;
    int32_t found = -1;
    std::vector<int32_t> open;
    std::deque<int32_t> p;
    for (int32_t i = 0; size_t(i) < list.size(); ++i) {
        const EventCommand& c = list[size_t(i)];
        int32_t code = CommandCode(c);
        // Indent and loop type in one number: a 170 loop at indent 2 is 21, a counted one 20.
        int32_t loopCode = LoopIndent(c) * 10 + (code == 170 ? 1 : 0);
        bool label212 = code == 212;
        if (phase == 0) {
            if (i == jump) {
                phase = 1;
            } else if (label212 && labelOf(c, context) == label) {
                // A matching label before the jump wins over one behind it, and the first of
                // several is taken.
                found = i;
                phase = -1;
            } else if (IsLoopStart(code)) {
                open.push_back(loopCode);
            } else if (IsLoopEnd(code) && !open.empty()) {
                open.pop_back();
            }
        } else if (phase == -1) {
            if (i == jump) break;
            if (IsLoopStart(code)) {
                open.push_back(loopCode);
                // A backward jump undoes the way from label to jump, so operations are put in
                // front and come out reversed. A loop start on the way means that the jump leaves
                // that loop.
                p.push_front(-1);
            } else if (IsLoopEnd(code) && !open.empty()) {
                // A loop end on the way means the label lies inside that loop, so the jump enters
                // it again. For start, label, end, jump with a 170 loop at indent 1, ops is the
                // single entry 11.
                p.push_front(open.back());
                open.pop_back();
            }
        } else {
            if (label212 && labelOf(c, context) == label) {
                found = i;
                break;
            }
            if (IsLoopStart(code)) {
                open.push_back(loopCode);
                // A forward jump passes the commands in running order: a start on the way is a
                // loop entered, an end is a loop left.
                p.push_back(loopCode);
            } else if (IsLoopEnd(code)) {
                if (!open.empty()) open.pop_back();
                p.push_back(-1);
            }
        }
    }
    // If the jump has no label after it, ops still holds what was collected up to the end of the
    // list, so callers must test the result first.
    ops.assign(p.begin(), p.end());
    return found;
}

bool Game_EventInterpreter::CommandBranchNumber() {
    const EventCommand& c = *currentCommand;
    if (!c.jumpTargets.empty()) {
        // The prepared form of a branch of two to four conditions.
        if (int32_t* slot = CurrentSlot()) *slot = -100;
        int n = Target(c, 1);
        for (int k = 0; k < n && k < 4; ++k) {
            // Bound operands stand in pairs, left at 2 * k and right at 2 * k + 1, while the
            // arguments come in threes.
            const int32_t left = ResolvedValue(*this, c, 2 * k, Arg(2 + 3 * k));
            const int32_t right = ResolvedValue(*this, c, 2 * k + 1, Arg(3 + 3 * k));
            int32_t op = Target(c, size_t(2 + k));
            if (op <= 6 && CompareNumbers(op, left, right)) {
                commandIndex = Target(c, size_t(6 + k));
                return true;
            }
        }
        // Nothing held: target 10 is the else case, or the branch end if there is none.
        commandIndex = Target(c, 10);
        return true;
    }
    // Condition k has its values at 3k - 1 and 3k and its flags at 3k + 1. The first that holds
    // gives the result; 0 means none did, which a case numbered 0 matches.
    int n = Arg(1) & 15;
    int32_t result = 0;
    for (int k = 1; k <= n; ++k) {
        int32_t left = GetVariable(Arg(3 * k - 1));
        int32_t flags = Arg(3 * k + 1);
        int32_t right = (flags & 16) ? Arg(3 * k) : GetVariable(Arg(3 * k));
        if (CompareNumbers(flags & 15, left, right)) {
            result = k;
            break;
        }
    }
    if (int32_t* slot = CurrentSlot()) *slot = result;
    return true;
}

bool Game_EventInterpreter::CommandBranchString() {
    const EventCommand& c = *currentCommand;
    int n = Arg(1) & 15;
    int32_t result = 0;
    for (int k = 1; k <= n; ++k) {
        // Low 24 bits name the left string variable, the next four say whether the right side is a
        // variable, the top four choose the comparison. 0x212DC6C5 means variable 3000005, a
        // variable on the right, and comparison 2. The unsigned type keeps the right shifts free
        // of sign bits.
        uint32_t word = uint32_t(Arg(1 + k));
        std::string left = GetStringVariable(VariableId(word & 0xFFFFFF));
        // The right-hand variables follow the n condition words: with n = 2 the first one is
        // argument 4. Literal texts are counted from string 0.
        std::string right = ((word >> 24) & 15) ? GetStringVariable(Arg(1 + n + k)) : CommandString(c, size_t(k - 1));
        right = g_InterpreterLinks.expandText(right, this);
        bool holds = false;
        switch (word >> 28) {
        case 0: holds = left == right; break;
        case 1: holds = left != right; break;
        case 2: holds = FindInCodedText(left, right, 0) >= 0; break;
        case 3: holds = FindInCodedText(left, right, 0) == 0; break;
        default: break;
        }
        if (holds) {
            result = k;
            break;
        }
    }
    if (int32_t* slot = CurrentSlot()) *slot = result;
    return true;
}

bool Game_EventInterpreter::CommandBranchCase() {
    const EventCommand& c = *currentCommand;
    // The case of a prepared branch was reached at the end of another body, so it leads to the
    // branch end without a comparison.
    if (Target(c, 0) == 2 && c.jumpTargets.size() >= 2) {
        // One less than the target, because the run loop moves on by one after the handler and
        // must still execute the target.
        commandIndex = Target(c, 1) - 1;
        return true;
    }
    int32_t* slot = CurrentSlot();
    // The result is used up when a case takes it, so the following cases of the branch do not
    // match and are skipped.
    if (slot && *slot == Arg(1)) {
        *slot = -100;
        return true;
    }
    if (c.jumpTargets.size() >= 2) {
        commandIndex = Target(c, 1) - 1;
        return true;
    }
    SkipBranch();
    return true;
}

bool Game_EventInterpreter::CommandBranchCaseEnd() {
    // Compares and uses up the result just as a plain case does, but always searches for the next
    // command at its indent.
    int32_t* slot = CurrentSlot();
    if (slot && *slot == Arg(1)) {
        *slot = -100;
        return true;
    }
    SkipBranch();
    return true;
}

bool Game_EventInterpreter::CommandBranchEnd() {
    // Clears a result that no case has taken, so that it cannot match in a later branch.
    if (int32_t* slot = CurrentSlot()) *slot = -100;
    return true;
}

// Moves to just before the next command at the current indent, so that this command runs next.
// Without one it goes to just before the last command of the list.
void Game_EventInterpreter::SkipBranch() {
    const std::vector<EventCommand>& list = *List();
    uint8_t indent = currentCommand->indent;
    int32_t last = int32_t(list.size()) - 1;
    for (int32_t i = commandIndex + 1; i <= last; ++i) {
        if (list[size_t(i)].indent == indent || i == last) {
            commandIndex = i - 1;
            return;
        }
    }
}

bool Game_EventInterpreter::CommandLoop() {
    PushLoop(*this, LoopIndent(*currentCommand), kEndlessLoopCount);
    return true;
}

bool Game_EventInterpreter::CommandLoopTimes() {
    // The pass about to begin is not counted: 3 is stored as 2, and the loop end goes back at 2
    // and at 1 and leaves at 0. The 64-bit step keeps the lowest value from wrapping around to a
    // large count.
    int64_t count = int64_t(GetVariable(Arg(1))) - 1;
    PushLoop(*this, LoopIndent(*currentCommand), int32_t(count < INT32_MIN ? INT32_MIN : count));
    // The loop must be pushed before this, because SkipPastLoopEnd takes the indent from the top
    // of the stack and removes that entry.
    if (GetVariable(Arg(1)) <= 0) SkipPastLoopEnd();
    return true;
}

bool Game_EventInterpreter::CommandLoopEnd() {
    if (loopCounts.empty()) return true;
    // A count of 0 or less means that the pass just finished was the last one.
    if (loopCounts.back() <= 0) {
        PopLoop(*this);
        return true;
    }
    --loopCounts.back();
    const std::vector<EventCommand>& list = *List();
    uint8_t indent = currentCommand->indent;
    // The body stands deeper than the loop, so the nearest earlier command at this indent is the
    // start. Running resumes behind it, and the loop is not pushed a second time.
    do {
        --commandIndex;
    } while (commandIndex > 0 && list[size_t(commandIndex)].indent != indent);
    return true;
}

bool Game_EventInterpreter::CommandBreakLoop() {
    SkipPastLoopEnd();
    return true;
}

bool Game_EventInterpreter::CommandContinueLoop() {
    // On the last pass a continue leaves the loop; otherwise it uses up one pass, as the loop end
    // would. With no loop open, ReturnToLoopHead does nothing.
    if (!loopCounts.empty() && loopCounts.back() <= 0) SkipPastLoopEnd();
    else ReturnToLoopHead();
    return true;
}

// Takes the indent from the loop stack rather than from the current command, since a continue
// usually stands deeper, for example inside a branch.
void Game_EventInterpreter::ReturnToLoopHead() {
    if (loopIndents.empty()) return;
    --loopCounts.back();
    const std::vector<EventCommand>& list = *List();
    int32_t indent = loopIndents.back();
    do {
        --commandIndex;
    } while (commandIndex > 0 && LoopIndent(list[size_t(commandIndex)]) != indent);
}

void Game_EventInterpreter::SkipPastLoopEnd() {
    if (loopIndents.empty()) return;
    const std::vector<EventCommand>& list = *List();
    int32_t indent = loopIndents.back();
    // The indent test passes over the ends of inner loops. The last command of the list is not
    // examined, and if no end is found both the position and the stacks stay as they are.
    for (size_t i = size_t(commandIndex) + 1; i + 1 < list.size(); ++i) {
        int32_t code = CommandCode(list[i]);
        if ((code == 498 || (code >= 498000 && code <= 498999)) && LoopIndent(list[i]) == indent) {
            // The entry is removed here because the end command itself is passed over; if it ran,
            // it would act on the next outer loop.
            PopLoop(*this);
            commandIndex = int32_t(i);
            return;
        }
    }
}

bool Game_EventInterpreter::CommandJumpToLabel() {
    const EventCommand& c = *currentCommand;
    if (!c.jumpTargets.empty()) {
        // Pairs of indent and count start at target 3, so the second operation stands at 5 and 6.
        // They are applied in order before the position changes.
        int32_t operations = Target(c, 2);
        for (int32_t k = 0; k < operations; ++k) {
            int32_t indent = Target(c, size_t(3 + 2 * k)), count = Target(c, size_t(4 + 2 * k));
            if (indent == -1 && count == -1) {
                PopLoop(*this);
            } else {
                PushLoop(*this, indent, count);
            }
        }
        commandIndex = Target(c, 1);
        return true;
    }
    // Both the wanted label and those in the list are expanded now, so a label may depend on the
    // present values of variables.
    std::string label = g_InterpreterLinks.expandText(CommandString(c, 0), this);
    std::vector<int32_t> ops;
    auto labelOf = [](const EventCommand& l, void* self) {
        return g_InterpreterLinks.expandText(CommandString(l, 0), static_cast<Game_EventInterpreter*>(self));
    };
    int32_t found = FindJumpLabel(*List(), commandIndex, label, labelOf, this, ops);
    // Without a matching label the event goes on with the next command and its loop stacks
    // untouched.
    if (found < 0) return true;
    for (int32_t op : ops) {
        if (op == -1) {
            PopLoop(*this);
        } else {
            // A counted loop entered by a jump gets count 0, so it finishes the current pass and
            // does not repeat.
            PushLoop(*this, op / 10, op % 10 == 1 ? kEndlessLoopCount : 0);
        }
    }
    commandIndex = found;
    return true;
}

bool Game_EventInterpreter::CommandEndEvent() {
    FinishEvent();
    return true;
}

bool Game_EventInterpreter::CommandReturnToTitle() {
    g_EngineState.SceneState = 0;
    TitleReturnWord = 2;
    FinishEvent();
    return true;
}

bool Game_EventInterpreter::CommandEndGame() {
    g_EngineState.SceneState = -1;
    FinishEvent();
    // No value is returned after this call, so ShutDownGame must not come back.
    ShutDownGame();
}

namespace {

void EraseMapEvent(Game_EventInterpreter& in, InterpreterEvent* event) {
    int32_t fade = in.GetVariable(in.Arg(2));
    // A negative fade value counts as 0.
    fade = fade >= 0 ? in.GetVariable(in.Arg(2)) : 0;
    if (event) event->Erase(fade);
}

} // namespace

bool Game_EventInterpreter::CommandEraseEvent() {
    int32_t target = GetVariable(Arg(1));
    // Tests the argument itself, not its value: a variable that holds -1 does not select the
    // running event.
    if (Arg(1) <= -1) {
        if (eventId < 0) {
            if (pageOrCommonEvent >= 0) {
                ReportStateError(true, LocalizeText("【エラー】イベントの一時消去：コモンイベントを一時消去することはできません。"),
                                 GetEventLocationText(), "");
                // Once confirmed, the event goes on with the next command
                // in the next frame; staying here would show the same error
                // every frame.
                ++commandIndex;
            }
            return false;
        }
        // The map has changed since, so the id could now belong to a different event. The event
        // ends without erasing anything.
        if (mapId != g_StateLinks.currentMapId()) {
            FinishEvent();
            return false;
        }
        EraseMapEvent(*this, MapEventById(eventId));
        FinishEvent();
        // Only the outermost main interpreter goes on to start another triggered event; a called
        // one has a caller to return to.
        if (isMain && callDepth == 0) StartTriggeredEvent();
        return false;
    }
    if (InterpreterEvent* event = MapEventById(target)) EraseMapEvent(*this, event);
    // Returning false does not move the position on, so it is moved here; otherwise the same erase
    // would run again. An unknown target erases nothing and passes on in the same way.
    ++commandIndex;
    return false;
}

bool Game_EventInterpreter::CommandWait() {
    int32_t frames = GetVariable(Arg(1));
    // A negative number of frames counts as no wait.
    waitFrames = frames < 0 ? 0 : GetVariable(Arg(1));
    return true;
}

bool Game_EventInterpreter::CommandWaitForRoutes() {
    waitingForRoutes = true;
    return true;
}
