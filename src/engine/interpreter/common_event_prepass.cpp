/*
 * Works out loop partners, skip targets and operand places once, ahead of running, and writes them
 * into the command lists themselves. Four passes go over each list in a fixed order: comment runs,
 * a forward walk for continues, a backward walk for loop ends and breaks, and last branches,
 * arithmetic, database access and label jumps. Later passes build on the codes written by earlier
 * ones. The results stand in the first argument (the code), in jumpTargets and in resolvedSlots.
 * Targets are plain list indexes, so they hold only as long as no command is inserted or removed.
 */
#include "engine/interpreter/common_event_prepass.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/state/game_database.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"

namespace {

using List = std::vector<EventCommand>;

// With a start position of 0, rfind can match at index 0 alone, so a long text is not searched
// through.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Accepts 103000 beside 103, so that a run marked by an earlier preparation is recognized again.
// In test play 106 and 107 stay outside the runs and still reach their handlers.
bool IsCommentLike(const EventCommand& c, bool testPlay) {
    int32_t code = CommandCode(c);
    if (code == 103 || code == 103000) return true;
    if (testPlay) return false;
    if (code == 107) return true;
    return code == 106 && !StartsWith(CommandString(c, 0), "MessageBox:");
}

// Leaves resolvedSlots as they were, unlike MakePlain. Both write arguments[0] unchecked and rely
// on PrecompileCommonEvents having filled empty argument lists first.
void SetFast(EventCommand& c, int32_t code, std::vector<int32_t> targets) {
    c.arguments[0] = code;
    c.jumpTargets = std::move(targets);
}

void MakePlain(EventCommand& c, int32_t code) {
    c.arguments[0] = code;
    c.jumpTargets.clear();
    c.resolvedSlots.clear();
}

// Pass 1: runs of two or more comments become one skip to their last one.
void MarkCommentRuns(List& list, bool testPlay) {
    // -1 means that no run is open.
    int32_t start = -1;
    for (int32_t i = 0; size_t(i) < list.size(); ++i) {
        if (IsCommentLike(list[size_t(i)], testPlay)) {
            if (start < 0) start = i;
            continue;
        }
        // A run is closed by the first command after it that is not a comment, so a run that
        // reaches the end of the list keeps its codes.
        if (start >= 0) {
            EventCommand& first = list[size_t(start)];
            // With comments at 4, 5 and 6 and another command at 7, start is 4 and i is 7: command
            // 4 becomes 103000 with target 6. A lone comment fails the test and loses a 103000
            // from an earlier preparation.
            if (start < i - 1) SetFast(first, 103000, {i - 1});
            else if (CommandCode(first) == 103000) MakePlain(first, 103);
        }
        start = -1;
    }
}

// The -1 at the bottom is never removed, so back() is valid at any time. A result of -1 means that
// the loop end or start has no partner.
int32_t Pop(std::vector<int32_t>& stack) {
    if (stack.size() <= 1) return -1;
    int32_t top = stack.back();
    stack.pop_back();
    return top;
}

// Pass 2: continue commands learn their loop's start.
void MarkContinues(List& list) {
    std::vector<int32_t> stack{-1};
    for (int32_t i = 0; size_t(i) < list.size(); ++i) {
        EventCommand& c = list[size_t(i)];
        int32_t code = CommandCode(c);
        if (code == 170 || code == 179 || code == 179000) stack.push_back(i);
        else if (code == 498 || code == 498000 || code == 498001) Pop(stack);
        else if (code == 176 || code == 176000) {
            // The second target is a placeholder for the loop's end, which MarkLoopEnds fills in.
            // Outside a loop the command goes back to 176.
            if (stack.back() != -1) SetFast(c, 176000, {stack.back(), 0});
            else MakePlain(c, 176);
        }
    }
}

// Pass 3, backward: loop ends, breaks, skipped counted loops.
void MarkLoopEnds(List& list) {
    // Walking backward meets a loop's end before its start, so here ends are pushed and starts pop
    // them. The top is the end of the innermost loop around the current command.
    std::vector<int32_t> stack{-1};
    // The size is cast before the subtraction, so an empty list starts at -1 and the body does not
    // run.
    for (int32_t i = int32_t(list.size()) - 1; i >= 0; --i) {
        EventCommand& c = list[size_t(i)];
        int32_t code = CommandCode(c);
        if (code == 498 || code == 498000 || code == 498001) {
            stack.push_back(i);
        } else if (code == 176000) {
            // Depends on MarkContinues having just set both targets. A continue with a start but
            // no end after it becomes plain again.
            if (stack.back() != -1 && c.jumpTargets.size() >= 2) c.jumpTargets[1] = stack.back();
            else MakePlain(c, 176);
        } else if (code == 171 && stack.back() != -1) {
            SetFast(c, 171000, {stack.back()});
        } else if (code == 179 || code == 179000) {
            // A literal count of 0 means the body never runs, so the command gets its loop end as
            // a skip target. Other values may name variables and are left to the handler. The top
            // must be read before Pop below removes it.
            if (CommandArg(c, 1) == 0 && stack.back() != -1) SetFast(c, 179000, {stack.back()});
            else MakePlain(c, 179);
            int32_t end = Pop(stack);
            // The end of a counted loop becomes 498001 and that of a 170 loop 498000; both hold
            // the index of their start.
            if (end != -1) SetFast(list[size_t(end)], 498001, {i});
        } else if (code == 170) {
            int32_t end = Pop(stack);
            if (end != -1) SetFast(list[size_t(end)], 498000, {i});
        }
    }
}

// Turns a variable id into four cells: a kind from 1 to 5 and the slot's three coordinates. On
// false nothing was appended, and the caller leaves its command plain.
bool Bind(VariableId id, int32_t commonEvent, std::vector<int32_t>& cells) {
    VariableSlot slot = ResolveVariableSlot(id, commonEvent);
    int32_t kind = 0;
    switch (slot.kind) {
    case VariableSlot::Kind::Block: kind = 1; break;
    case VariableSlot::Kind::CommonSelf: kind = 2; break;
    case VariableSlot::Kind::Database:
        // The cells hold only integers, so the database pointer is reduced to a kind number by
        // comparing addresses.
        if (slot.database == &g_UserDataBase) kind = 3;
        else if (slot.database == &g_ChangeableDataBase) kind = 4;
        else if (slot.database == &g_SystemDataBase) kind = 5;
        else return false;
        break;
    default: return false;
    }
    cells.insert(cells.end(), {kind, slot.a, slot.b, slot.c});
    return true;
}

// Kind 0 is a literal. It fills four cells like a bound variable, so operand k begins at cell 4 *
// k whatever the mix.
void Literal(int32_t value, std::vector<int32_t>& cells) { cells.insert(cells.end(), {0, value, 0, 0}); }

// Follows the same rule as SkipBranch: the next command at this indent, or the last command if
// there is none. For the last command itself the result is its own index.
int32_t NextAtIndent(const List& list, int32_t from) {
    uint8_t indent = list[size_t(from)].indent;
    int32_t last = int32_t(list.size()) - 1;
    for (int32_t i = from + 1; i <= last; ++i)
        if (list[size_t(i)].indent == indent) return i;
    return last;
}

bool IsCase420(int32_t code) { return code == 420 || code == 420000; }

// Empties the [2, end] targets of the cases of a branch that stays plain.
void ReleaseCases(List& list, int32_t branch) {
    // Needed when a branch was prepared before and now is not: its cases would still lead to the
    // end instead of comparing the result. PrepareCommands reaches them later in the same pass and
    // gives them ordinary skip targets.
    uint8_t indent = list[size_t(branch)].indent;
    for (size_t i = size_t(branch) + 1; i < list.size(); ++i) {
        EventCommand& c = list[i];
        if (c.indent != indent) continue;
        int32_t code = CommandCode(c);
        // Stops at the end of this branch, so that the cases of later branches keep their targets.
        if (code == 499) return;
        if ((code == 401 || IsCase420(code)) && Target(c, 0) == 2) MakePlain(c, code == 401 ? 401 : 420);
    }
}

// A number branch of up to four conditions whose cases the authoring tool
// laid out (401 cases 1..n in order, an else case 420 of number 0, the
// end 499), so that the prepared jumps land where the plain cases would.
bool PrepareNumberBranch(List& list, int32_t at, int32_t commonEvent) {
    EventCommand& c = list[size_t(at)];
    c.jumpTargets.clear();
    c.resolvedSlots.clear();
    int n = CommandArg(c, 1) & 15;
    // The target layout has room for four conditions. More than four, or an indent of 128 and
    // above, stays plain.
    if (n > 4 || int8_t(c.indent) < 0) return false;
    // Layout read by CommandBranchNumber: 1 is the number of conditions, 2 to 5 the operators, 6
    // to 9 the case indexes, 10 the place to go when nothing holds.
    std::vector<int32_t> targets(12, 0), cells;
    targets[1] = n;
    for (int k = 0; k < n; ++k) {
        // Each condition takes three arguments: the second one (k = 1) has left, right and flags
        // at 5, 6 and 7.
        int32_t left = CommandArg(c, size_t(2 + 3 * k)), right = CommandArg(c, size_t(3 + 3 * k));
        int32_t flags = CommandArg(c, size_t(4 + 3 * k));
        if (left >= 1100000000 || !Bind(left, commonEvent, cells)) return false;
        // Flag 16 takes the right side as a number even where it looks like a variable id: 1600003
        // is then compared as 1600003. The handler's plain form does the same.
        if ((flags & 16) || right < 1000000) Literal(right, cells);
        else if (!Bind(right, commonEvent, cells)) return false;
        targets[size_t(2 + k)] = flags & 15;
    }
    uint8_t indent = c.indent;
    std::vector<int32_t> cases;
    int32_t end = -1, fallThrough = -1, cases401 = 0;
    // The whole layout is checked before any case is changed, so a refusal leaves the cases as
    // they were.
    for (int32_t i = at + 1; size_t(i) < list.size(); ++i) {
        const EventCommand& x = list[size_t(i)];
        if (x.indent != indent) continue;
        int32_t code = CommandCode(x);
        if (code == 499) {
            end = i;
            break;
        }
        if (code == 401) {
            if (cases.size() >= 5) return false;
            int32_t number = CommandArg(x, 1);
            // With n = 2 the first cases must be numbered 1 and 2; a further 401 may follow, but
            // not with number 0. The plain form stores 0 when nothing holds and would enter such a
            // case, which the prepared jump would miss.
            if (cases401 < n ? number != cases401 + 1 : number == 0) return false;
            // A fifth case would land on index 10, which belongs to the fall-through target.
            if (size_t(6 + cases.size()) <= 9) targets[6 + cases.size()] = i;
            cases.push_back(i);
            ++cases401;
        } else if (IsCase420(code)) {
            // An else case before the last condition's case would take that
            // case's place among the jumps: such a branch stays plain.
            if (cases.size() >= 5 || CommandArg(x, 1) != 0 || cases401 < n) return false;
            if (fallThrough < 0) fallThrough = i;
            cases.push_back(i);
        } else {
            return false;   // case ends and other commands at the branch's indent
        }
    }
    if (end < 0 || cases401 < n) return false;
    for (int32_t i : cases) {
        EventCommand& x = list[size_t(i)];
        // The branch jumps onto the chosen case directly, so a case that is reached by running on
        // means the previous body is over. The leading 2 makes CommandBranchCase go to the end
        // without comparing.
        SetFast(x, CommandCode(x) == 401 ? 401 : 420, {2, end});
    }
    targets[10] = fallThrough >= 0 ? fallThrough : end;
    targets[0] = 1;
    EventCommand& branch = list[size_t(at)];
    branch.jumpTargets = targets;
    branch.resolvedSlots = cells;
    // A single condition with operator 0 to 6 gets its own code, for example 111002 for operator
    // 2. Other prepared branches keep 111 and run through CommandBranchNumber.
    if (n == 1 && targets[2] <= 6) branch.arguments[0] = 111000 + targets[2];
    return true;
}

// Variable arithmetic of the plain form (one variable, operands that are
// literals or variables, assignments =, +=, -=, *= with +, -, x, and /=
// by a literal sum or difference) bound to fast codes.
void PrepareVariableOperation(EventCommand& c, int32_t commonEvent) {
    c.jumpTargets.clear();
    c.resolvedSlots.clear();
    if (c.arguments.size() < 5) return;
    int32_t a1 = c.arguments[1], a2 = c.arguments[2], a3 = c.arguments[3], flags = c.arguments[4];
    if (a1 == 1100000000 || (flags & 0x100FF) != 0) return;
    if (!IsNumberVariableId(a2) || !IsNumberVariableId(a3) || a2 >= 1000000000 || a3 >= 1000000000) return;
    std::vector<int32_t> cells;
    // The cells stand in the order destination, first operand, second operand. They are collected
    // aside, so a failed Bind leaves resolvedSlots empty.
    if (!Bind(a1, commonEvent, cells)) return;
    for (int32_t operand : {a2, a3}) {
        if (operand < 1000000) Literal(operand, cells);
        else if (!Bind(operand, commonEvent, cells)) return;
    }
    // Flags of 0x1100 give assign 1 and op 1, so the code becomes 210000 + 10 + 1 = 210011.
    int32_t assign = (flags >> 8) & 15, op = (flags >> 12) & 15;
    int32_t code = 0;
    // Division is taken only with a literal divisor known not to be zero: 5 + -5 and 7 - 7 are
    // left to the handler. The sum is formed in 64 bits so that it cannot overflow. The codes are
    // 210040 for a sum and 210041 for a difference.
    if (assign < 4 && op < 3) code = 210000 + 10 * assign + op;
    else if (assign == 4 && a2 < 1000000 && a3 < 1000000 &&
             ((op == 0 && int64_t(a2) + a3 != 0) || (op == 1 && a2 != a3)))
        code = 210040 + op;
    if (code == 0) return;   // the handler's general form runs
    c.arguments[0] = code;
    c.jumpTargets = {1, assign, op, 0, 0, 0, 0, 0};
    c.resolvedSlots = cells;
}

// The names of a database command that the name index already knows
// become numbers for good (data names only for the system and user
// databases, whose rows do not move); then a number cell moved to or from
// a variable gets the fast form 250100 (write) or 250101 (read). A named
// part that stays unresolved leaves the command to its handler, which
// reports it.
void PrepareDatabase(EventCommand& c, int32_t commonEvent) {
    c.jumpTargets.clear();
    c.resolvedSlots.clear();
    if (c.arguments.size() < 5) return;
    std::vector<int32_t>& a = c.arguments;
    const int32_t selector = (a[4] >> 8) & 15;
    // The name index is read for selectors 0 to 2 only; other selectors get a null pointer and
    // skip all name lookups.
    const DatabaseNameIndex* index = selector <= 2 ? &g_DatabaseNameIndex[selector] : nullptr;
    if (index && (a[4] & 0xF0000) && c.strings.size() >= 2 && (a[4] & 0x10000)) {
        auto it = index->typeNames.find(c.strings[1]);
        if (it != index->typeNames.end()) {
            a[1] = it->second;
            // The number is stored in any case, but the name bit stays set while the data or field
            // argument is -3.
            if (a[2] != -3 && a[3] != -3) a[4] &= ~0x10000;
        }
    }
    // Data and field names are kept per type, so they can be looked up only once the type is a
    // plain number.
    if (index && a[1] >= 0 && a[1] <= 999999 && c.strings.size() >= 2) {
        const size_t type = size_t(a[1]);
        if (selector != 0 && (a[4] & 0x20000) && type < index->dataNames.size() && c.strings.size() > 2) {
            auto it = index->dataNames[type].find(c.strings[2]);
            if (it != index->dataNames[type].end()) {
                a[2] = it->second;
                if (a[3] != -3) a[4] &= ~0x20000;
            }
        }
        if ((a[4] & 0x40000) && type < index->fieldNames.size() && c.strings.size() > 3) {
            auto it = index->fieldNames[type].find(c.strings[3]);
            if (it != index->fieldNames[type].end()) {
                a[3] = it->second;
                if (a[2] != -3) a[4] &= ~0x40000;
            }
        }
    }

    Game_DataBase* db = selector == 0 ? &g_ChangeableDataBase : selector == 1 ? &g_SystemDataBase
                      : selector == 2 ? &g_UserDataBase : nullptr;
    if (!db || a.size() < 6) return;
    const int32_t type = a[1], data = a[2], field = a[3], flags = a[4], side = a[5];
    // Type and field must be literals, while the row may also be a variable. A name bit that is
    // still set ends the preparation here.
    if (!IsNumberVariableId(side) || side >= 1000000000 || type < 0 || type > 999999 || field < 0 ||
        field > 999999 || data < 0 || (flags & 15) != 0 || (flags & 0x70000) != 0)
        return;
    if (size_t(type) >= db->types.size() || size_t(field) >= db->types[size_t(type)].fieldCodes.size()) return;
    const int32_t code = db->types[size_t(type)].fieldCodes[size_t(field)];
    if (code < 1000 || code > 1999) return;
    std::vector<int32_t> cells;
    // The cells hold four operands in this order: selector, row, variable side, and the field's
    // default value.
    Literal(selector, cells);
    for (int32_t operand : {data, side}) {
        if (operand < 1000000) Literal(operand, cells);
        else if (!Bind(operand, commonEvent, cells)) return;
    }
    const std::vector<int32_t>* defaults =
        size_t(type) < db->definitions.size() ? &db->definitions[size_t(type)].fieldDefaults : nullptr;
    Literal(defaults && size_t(field) < defaults->size() ? (*defaults)[size_t(field)] : 0, cells);
    const int32_t direction = (flags >> 12) & 15;
    const bool rowExists = selector != 0 && data < db->GetDataCount(type);
    // The direction has four bits, so codes run up to 250115; PrepareCommands turns back exactly
    // this range.
    c.arguments[0] = 250100 + direction;
    c.jumpTargets = {1, code - 1000, (flags >> 4) & 15, direction, rowExists ? 1 : 0};
    c.resolvedSlots = cells;
}

// Compares labels as stored, where the handler passes FindJumpLabel a callback that expands them.
std::string RawLabel(const EventCommand& c, void*) { return CommandString(c, 0); }

void PrepareJump(List& list, int32_t at) {
    EventCommand& c = list[size_t(at)];
    c.jumpTargets.clear();
    std::string label = CommandString(c, 0);
    // A backslash marks text that is expanded when the jump runs, so its label cannot be fixed in
    // advance.
    if (label.find('\\') != std::string::npos) return;
    std::vector<int32_t> ops;
    int32_t found = FindJumpLabel(list, at, label, RawLabel, nullptr, ops);
    if (found < 0) return;
    std::vector<int32_t> targets{1, found, int32_t(ops.size())};
    // Each operation becomes a pair of indent and count: 21 gives indent 2 with the endless count,
    // 20 gives indent 2 with count 0, and -1 gives -1, -1 for a pop.
    for (int32_t op : ops) {
        if (op == -1) targets.insert(targets.end(), {-1, -1});
        else targets.insert(targets.end(), {op / 10, op % 10 == 1 ? kEndlessLoopCount : 0});
    }
    list[size_t(at)].jumpTargets = targets;
}

// The last digit is checked too: 210017 lies inside the range, but its 7 is no operator.
bool IsFastVariableCode(int32_t code) {
    if (code < 210000 || code > 210043) return false;
    int32_t a = (code - 210000) / 10, b = code % 10;
    return a <= 4 && b <= 3;
}

// Pass 4. False when the list asks for the value log of test play.
bool PrepareCommands(List& list, int32_t commonEvent, bool testPlay) {
    for (int32_t i = 0; size_t(i) < list.size(); ++i) {
        EventCommand& c = list[size_t(i)];
        int32_t code = CommandCode(c);
        // Codes from an earlier preparation are turned back first, so the switch needs to know
        // only the plain ones.
        if (code >= 111000 && code <= 111006) code = c.arguments[0] = 111;
        else if (IsFastVariableCode(code)) code = c.arguments[0] = 121;
        else if (code >= 250100 && code <= 250115) code = c.arguments[0] = 250;
        switch (code) {
        case 106:
            if (testPlay && StartsWith(CommandString(c, 0), "ValWatch:")) return false;
            if (!testPlay && !StartsWith(CommandString(c, 0), "MessageBox:")) MakePlain(c, 103);
            break;
        case 111:
            if (!PrepareNumberBranch(list, i, commonEvent)) {
                MakePlain(list[size_t(i)], 111);
                ReleaseCases(list, i);
            }
            break;
        case 121: PrepareVariableOperation(c, commonEvent); break;
        case 213: PrepareJump(list, i); break;
        case 250: PrepareDatabase(c, commonEvent); break;
        case 401:
            // Targets set by a prepared branch are kept. The leading 1, unlike 2, lets
            // CommandBranchCase compare first and use the target only to skip the body.
            if (c.jumpTargets.empty()) c.jumpTargets = {1, NextAtIndent(list, i)};
            break;
        case 420:
            if (c.jumpTargets.empty()) SetFast(c, 420000, {1, NextAtIndent(list, i)});
            break;
        default: break;
        }
    }
    return true;
}

bool UsesValueLog() {
    for (const CommonEvent& event : CommonEventList)
        for (const EventCommand& c : event.commands)
            if (CommandCode(c) == 106 && StartsWith(CommandString(c, 0), "ValWatch:")) return true;
    return false;
}

} // namespace

void PrecompileCommonEvents() {
    const InterpreterLinks& links = g_InterpreterLinks;
    bool testPlay = g_StateLinks.testPlay();
    // The value log must see every write, so nothing is prepared at all
    // (the list stays as it was, earlier preparations included).
    if (testPlay && UsesValueLog()) {
        links.setWindowTitle(LocalizeText("* ValWatch機能が使われているためコモンイベント高速化「オフ」で起動します。"));
        links.messageStep();
        links.waitMs(400);
        return;
    }
    for (size_t i = 0; i < CommonEventList.size(); ++i) {
        if (i % 40 == 0) links.messageStep();
        List& list = CommonEventList[i].commands;
        // The passes write the code to arguments[0], so each command needs at least that one
        // argument.
        for (EventCommand& c : list)
            if (c.arguments.empty()) c.arguments.push_back(0);
        MarkCommentRuns(list, testPlay);
        MarkContinues(list);
        MarkLoopEnds(list);
        PrepareCommands(list, int32_t(i), testPlay);
    }
}
