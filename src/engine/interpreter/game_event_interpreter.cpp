// The interpreter record: construction, copies, reset, set-up, the context
// accessors and the characters that command arguments name.
#include "engine/interpreter/game_event_interpreter.h"
#include "data/game_dat.h"
#include "data/text_utils.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/interpreter/interpreter_links.h"
#include "engine/messages/localize.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/http_download.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"

// Keeps the record of one running command list valid while it is copied, moved, cleared and
// started again. Reset and Setup both go through Clear; Setup then attaches a list, and List and
// CommandAt turn that list and an index back into a command, which copies and moves use to rebuild
// their pointers. The variable accessors turn interpreter-relative IDs into plain ones from
// eventId and pageOrCommonEvent, then reach the global store. An open text input has one owning
// record, so copying, moving, resetting and destroying each decide who closes it.
uint8_t LoadAbortFlag = 0;

namespace {

// Clear zeroes slots 0 to 49 of the 500 in branchSlots; slots from 50 up keep their values through
// a Setup.
constexpr int kClearedSlots = 50;

bool In(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

} // namespace

int32_t CommonEventReturnSlot(const CommonEvent& event) { return event.value4; }

// Built once and kept for the life of the program, so an interpreter may hold its address as a
// list that outlives the run.
const std::vector<EventCommand>& EndOnlyList() {
    static const std::vector<EventCommand> list = [] {
        EventCommand end;
        end.arguments = {kEndOfCommandList};
        return std::vector<EventCommand>{end};
    }();
    return list;
}

Game_EventInterpreter::Game_EventInterpreter(const Game_EventInterpreter& other) { CopyFrom(other); }

Game_EventInterpreter::Game_EventInterpreter(Game_EventInterpreter&& other) noexcept { MoveFrom(other); }

// The old text input is closed first, because the copy overwrites the handle and the target needed
// to close it. Self-assignment must skip this, or it would close the input it is meant to keep.
Game_EventInterpreter& Game_EventInterpreter::operator=(const Game_EventInterpreter& other) {
    if (this != &other) {
        EndTextInput();
        CopyFrom(other);
    }
    return *this;
}

Game_EventInterpreter& Game_EventInterpreter::operator=(Game_EventInterpreter&& other) noexcept {
    if (this != &other) {
        EndTextInput();
        MoveFrom(other);
    }
    return *this;
}

Game_EventInterpreter::~Game_EventInterpreter() {
    // At exit the library has ended and the other global records may be
    // gone already: the text input died with the library.
    if (!LibraryEnded) {
        EndTextInput();
        // A window never releases an interpreter that is gone (a parallel
        // event's interpreter dropped by a page change while it waits).
        Game_EngineState& e = g_EngineState;
        if (e.messageWaiter == this) e.messageWaiter = nullptr;
        if (e.choiceWaiter == this) e.choiceWaiter = nullptr;
    }
    // A download must not clear the wait word of an interpreter that is gone.
    MoveDownloadBusyWord(&downloadWait, nullptr);
}

void Game_EventInterpreter::CopyFrom(const Game_EventInterpreter& o) {
    isMain = o.isMain;
    callDepth = o.callDepth;
    commandIndex = o.commandIndex;
    waitingForWindow = o.waitingForWindow;
    waitingForRoutes = o.waitingForRoutes;
    waitingForKey = o.waitingForKey;
    mapId = o.mapId;
    eventId = o.eventId;
    pageOrCommonEvent = o.pageOrCommonEvent;
    waitFrames = o.waitFrames;
    children = o.children;
    parent = o.parent;
    std::copy(std::begin(o.branchSlots), std::end(o.branchSlots), branchSlots);
    ownedCommands = o.ownedCommands;
    // A source that runs its own list points into itself; the copy must point at its own vector,
    // or it would dangle once the source goes.
    commandList = o.commandList == &o.ownedCommands ? &ownedCommands : o.commandList;
    autoStartEvents = o.autoStartEvents;
    loopIndents = o.loopIndents;
    loopCounts = o.loopCounts;
    keyboardKeyState = o.keyboardKeyState;
    padKeyState = o.padKeyState;
    textInputHandle = o.textInputHandle;
    textInputTarget = o.textInputTarget;
    textInputMaxLength = o.textInputMaxLength;
    textInputOriginal = o.textInputOriginal;
    textInputNoCancel = o.textInputNoCancel;
    keyInputDevice = o.keyInputDevice;
    downloadWait = o.downloadWait;
    routeWaitTarget = o.routeWaitTarget;
    isParallel = o.isParallel;
    resultTarget = o.resultTarget;
    resultSource = o.resultSource;
    waitingForScroll = o.waitingForScroll;
    listCommonEvent = o.listCommonEvent;
    currentCommandIndex = o.currentCommandIndex;
    // Fetched again by index, since the source's pointer may lead into its ownedCommands.
    // CommandAt goes through List, so commandList and listCommonEvent have to be set before this.
    currentCommand = CommandAt(*this, currentCommandIndex);
    ownsTextInput_ = false;   // the source keeps the handle
    // The copied children still name the source's parent address. Deeper levels are already right,
    // as each child's own copy did the same for its children.
    AdoptChildren();
}

void Game_EventInterpreter::MoveFrom(Game_EventInterpreter& o) {
    bool ownedList = o.commandList == &o.ownedCommands;
    CopyFrom(o);   // small members; the lists are moved below
    children = std::move(o.children);
    ownedCommands = std::move(o.ownedCommands);
    autoStartEvents = std::move(o.autoStartEvents);
    if (ownedList) commandList = &ownedCommands;
    // The pointer that CopyFrom found led into the copied vector, whose storage the move has just
    // replaced.
    currentCommand = CommandAt(*this, currentCommandIndex);
    // CopyFrom cleared the ownership; a move takes it over, and the zeroed handle below makes the
    // source's EndTextInput return at once.
    ownsTextInput_ = o.ownsTextInput_;
    o.textInputHandle = 0;
    MoveDownloadBusyWord(&o.downloadWait, &downloadWait);
    // With no list the source counts as idle, even though its listCommonEvent keeps its value,
    // because List tests commandList first.
    o.commandList = nullptr;
    o.currentCommand = nullptr;
    AdoptChildren();
}

void Game_EventInterpreter::AdoptChildren() {
    for (Game_EventInterpreter& child : children) child.parent = this;
}

// Does nothing for a copy that merely knows the handle. For the owner it cancels the input and
// puts the original text back.
void Game_EventInterpreter::EndTextInput() {
    if (textInputHandle == 0 || !ownsTextInput_) return;
    g_EngineState.textInputOpen = 0;
    // The handle is deleted whatever the scene state, so that no input
    // stays active with nobody to read it.
    g_InterpreterLinks.deleteTextInput(textInputHandle);
    textInputHandle = 0;
    g_SystemState.textInputState = -1;
    // This maps a relative target with the eventId and pageOrCommonEvent still held here, another
    // reason to run before a copy replaces them.
    SetStringVariable(textInputTarget, textInputOriginal);
}

void Game_EventInterpreter::Reset(bool main) {
    // An open text input goes with the reset (a load or the test-play
    // reload), or it would stay active with nobody to read or delete it;
    // its target belongs to the state that replaced it and is left alone.
    if (textInputHandle != 0 && ownsTextInput_) {
        g_InterpreterLinks.deleteTextInput(textInputHandle);
        g_EngineState.textInputOpen = 0;
        g_SystemState.textInputState = -1;
    }
    textInputHandle = 0;
    callDepth = 0;
    isMain = main;
    if (main) {
        autoStartEvents.clear();
        // The low four bits of the trigger are its kind: 33 & 15 is 1, so that event is taken.
        // These are copies, so later changes to CommonEventList show up only after the next
        // Reset(true).
        for (const CommonEvent& event : CommonEventList)
            if ((event.trigger & 15) == 1) autoStartEvents.push_back(event);
    }
    Clear();
}

// ownedCommands is left alone because Setup calls this before attaching a list that may be that
// very vector. commandIndex and parent are left to Setup, callDepth and isMain to Reset.
void Game_EventInterpreter::Clear() {
    mapId = 0;
    eventId = -1;
    pageOrCommonEvent = -1;
    waitingForWindow = waitingForRoutes = waitingForKey = false;
    waitFrames = 0;
    commandList = nullptr;
    listCommonEvent = -1;
    currentCommand = nullptr;
    currentCommandIndex = -1;
    // Destroys the called interpreters, and each one's destructor closes a text input it owns.
    children.clear();
    std::fill(branchSlots, branchSlots + kClearedSlots, 0);
    loopIndents.clear();
    loopCounts.clear();
    keyboardKeyState = padKeyState = 0;
    resultTarget = resultSource = 0;
}

void Game_EventInterpreter::Setup(const std::vector<EventCommand>* list, int32_t event, int32_t pageOrCommon) {
    Clear();
    mapId = g_StateLinks.currentMapId();
    eventId = event;
    pageOrCommonEvent = pageOrCommon;
    commandList = list;
    // Matches by address, not content, so a copy of a common event's list is run through the
    // pointer. A null list skips the search and leaves the interpreter idle.
    for (size_t i = 0; list && i < CommonEventList.size(); ++i)
        if (list == &CommonEventList[i].commands) listCommonEvent = int32_t(i);
    commandIndex = 0;
    // A caller that wants this interpreter as its child has to set the parent after Setup.
    parent = nullptr;
}

void Game_EventInterpreter::SetupCommonEvent(int32_t index, int32_t event) {
    // A bad index still gives a runnable list that ends at once, and the index is recorded as
    // given.
    if (index < 0 || size_t(index) >= CommonEventList.size()) {
        Setup(&EndOnlyList(), event, index);
        return;
    }
    Setup(&CommonEventList[size_t(index)].commands, event, index);
}

// For a common event the stored pointer only tells busy from idle. It may be stale after the
// common-event list has grown, so the address is taken from the index each time.
const std::vector<EventCommand>* Game_EventInterpreter::List() const {
    if (!commandList) return nullptr;
    if (listCommonEvent < 0) return commandList;
    if (size_t(listCommonEvent) < CommonEventList.size()) return &CommonEventList[size_t(listCommonEvent)].commands;
    return &EndOnlyList();
}

int Game_EventInterpreter::ChainLength() const {
    int n = 1;
    // Counting stops at kMaxCallDepth + 3, or 503, which bounds the walk however long the chain
    // is.
    for (const Game_EventInterpreter* p = parent; p && n <= kMaxCallDepth + 2; p = p->parent) ++n;
    return n;
}

int32_t* Game_EventInterpreter::CurrentSlot() {
    if (!currentCommand) return nullptr;
    // Read as a signed byte, so 255 becomes -1 and gets no slot.
    int indent = int8_t(currentCommand->indent);
    return indent >= 0 && indent < kBranchSlotCount ? &branchSlots[indent] : nullptr;
}

// Context mapping.

void Game_EventInterpreter::MapSelfVariableMap() {
    if (pageOrCommonEvent == -1 || GameDataVersion() < 317) g_VariableStore.selfVariableMap = mapId;
}

VariableId Game_EventInterpreter::MapStringId(VariableId id) const {
    // With pageOrCommonEvent 12, ID 1600007 becomes 15000000 + 1200 + 7 = 15001207.
    if (In(id, 1600000, 1699999)) return 15000000 + pageOrCommonEvent * 100 + id % 100;
    // With eventId 4, ID 9190003 becomes 9100000 + 40 + 3 = 9100043.
    if (In(id, 9190000, 9199999)) return 9100000 + eventId * 10 + id % 10;
    return id;
}

// The map event's self variables are handled here and not in MapStringId: for event 5, ID 1100003
// becomes 1000053. Without a map event the write is reported and dropped.
void Game_EventInterpreter::SetVariable(VariableId id, int32_t value) {
    if (In(id, 1100000, 1199999)) {
        if (eventId == -1) {
            ReportStateError(true,
                             FormatText(LocalizeText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"), id),
                             GetEventLocationText(), "");
            return;
        }
        id = 1000000 + eventId * 10 + id % 10;
    } else {
        id = MapStringId(id);
    }
    MapSelfVariableMap();
    ::SetVariable(id, value);
}

int32_t Game_EventInterpreter::GetVariable(VariableId id) {
    // Numbers below 1000000 stand for themselves, negative ones included, so an argument can be a
    // constant or a variable ID.
    if (id < 1000000) return id;
    // Without a map event the read falls back to ID 0 and reports nothing, unlike the write.
    if (In(id, 1100000, 1199999)) id = eventId == -1 ? 0 : 1000000 + eventId * 10 + id % 10;
    else id = MapStringId(id);
    MapSelfVariableMap();
    return ::GetVariable(id);
}

void Game_EventInterpreter::SetStringVariable(VariableId id, const std::string& text) {
    id = MapStringId(id);
    MapSelfVariableMap();
    ::SetStringVariable(id, nullptr, text);
}

std::string Game_EventInterpreter::GetStringVariable(VariableId id) {
    id = MapStringId(id);
    MapSelfVariableMap();
    return ::GetStringVariable(id);
}

// The argument is resolved first, so a variable can choose the character. The result -2 is party
// member 0, -3 is member 1 and so on to -7, member 5; -1 is this map event, and other values are
// event IDs. Callers must handle null.
InterpreterCharacter* Game_EventInterpreter::GetTargetCharacter(VariableId id) {
    const InterpreterLinks& links = g_InterpreterLinks;
    int32_t v = GetVariable(id);
    if (v < -7) return nullptr;
    if (v <= -3) return links.partyMember(-2 - v);
    if (v == -2) return links.partyMember(0);
    if (v == -1) {
        if (eventId == -1) return nullptr;
        v = eventId;
    }
    return MapEventById(v);
}

InterpreterEvent* MapEventById(int32_t id) {
    const InterpreterLinks& links = g_InterpreterLinks;
    int index = links.findEventIndex(id);
    if (index < 0 || index >= links.eventCount()) return nullptr;
    return links.eventAt(index);
}

// The pointer leads into the list's storage and lasts only until that list changes; keep the index
// to find the command again.
const EventCommand* CommandAt(const Game_EventInterpreter& interpreter, int32_t index) {
    const std::vector<EventCommand>* list = interpreter.List();
    if (!list || index < 0 || size_t(index) >= list->size()) return nullptr;
    return &(*list)[size_t(index)];
}

std::string PlainName(const std::string& text) {
    std::string plain;
    for (char ch : RestoreBackslashes(text))
        if (ch != '\\' || plain.empty() || plain.back() != '\\') plain += ch;
    return plain;
}

bool CompareNumbers(int32_t op, int32_t left, int32_t right) {
    switch (op) {
    case 0: return left > right;
    case 1: return left >= right;
    case 2: return left == right;
    case 3: return left <= right;
    case 4: return left < right;
    case 5: return left != right;
    // Holds when every bit of right is set in left: 6 against 2 holds, 5 against 2 does not, and a
    // right of 0 always holds.
    case 6: return (left & right) == right;
    default: return false;
    }
}

// No interpreter is involved, so the relative ID is mapped from the index: 1600005 for event 3
// reads 15000305. A trigger of 33 gives operator 33 >> 4 = 2, equality.
bool CommonEventConditionHolds(const CommonEvent& event, int32_t index) {
    VariableId id = event.triggerValue1;
    if (In(id, 1600000, 1699999)) id = 15000000 + index * 100 + id % 100;
    return CompareNumbers(event.trigger >> 4, ::GetVariable(id), event.triggerValue2);
}
