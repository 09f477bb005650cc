// Event calls: common events and map-event pages run as children of the
// caller, by number (210), by name or from a ".common" file (300), and
// reservations for the main interpreter (211). Calls nest at most 501
// interpreters deep, whatever mix of map events and common events.
#include "data/common_event_file.h"
#include "data/data_globals.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/text_utils.h"
#include "engine/interpreter/common_event_prepass.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <algorithm>

std::map<std::string, int32_t> CommonEventNameIndex;
std::map<std::string, int32_t> CommonEventFileIndex;

int ReadCommonEventsAgain() {
    // Both indexes go first: a file entry left over would make CommandCallByName take an old
    // position for events that are no longer there.
    CommonEventNameIndex.clear();
    CommonEventFileIndex.clear();
    if (CommonEventList.empty()) CommonEventList.resize(1);
    const int result = LoadCommonEvents(BasicDataFolder + "CommonEvent.dat");
    // Done whatever the load returned, so that the names match the list as it now stands.
    RebuildCommonEventNameIndex();
    return result;
}

void RebuildCommonEventNameIndex() {
    CommonEventNameIndex.clear();
    // Events without a name get no entry, so a call with an empty name finds nothing.
    for (size_t i = 0; i < CommonEventList.size(); ++i)
        if (!CommonEventList[i].name.empty()) CommonEventNameIndex[CommonEventList[i].name] = int32_t(i);
}

namespace {

bool In(int32_t id, int32_t first, int32_t last) { return id >= first && id <= last; }

// Relative targets (600,000 and above) made absolute (500,000 + index).
int32_t AbsoluteCommonTarget(int32_t target, int32_t caller) {
    if (target < 600000) return target;
    int64_t count = int64_t(CommonEventList.size());
    // 600100 stands for the caller itself. For caller 12, 600103 gives 15 and so 500015, while
    // 600000 gives -88 and is raised to 0. The 64-bit sum cannot overflow.
    int64_t index = int64_t(caller) + int64_t(target) - 600100;
    index = std::min(index, count - 1);
    // With an empty list the upper bound is -1 and the result still becomes 0, so callers must
    // check the index against the list before using it.
    index = std::max<int64_t>(index, 0);
    return int32_t(500000 + index);
}

// The refused call of common event `commonEvent` (an index) by `target`.
void ReportDepth(int32_t target, int32_t commonEvent) {
    // An index outside the list gives an empty name instead of a read past the end. The number
    // shown drops the base: 500015 is reported as 15.
    std::string name = size_t(commonEvent) < CommonEventList.size() ? CommonEventList[size_t(commonEvent)].name : "";
    ReportStateError(true,
                     LocalizeText("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
                     FormatText(LocalizeText("コモンイベント %d [%s]"), target % 100000, name.c_str()),
                     GetEventLocationText());
}

bool TestPlayOn() { return g_StateLinks.testPlay(); }

} // namespace

// Writes the arguments straight into the called event's self variables: for event 7, numbers go to
// 15000700 onward and strings to 15000705 onward. In the command the n numbers start at argument 3
// and the m strings follow them.
void Game_EventInterpreter::PassArguments(int32_t commonEvent, int n, int m) {
    int32_t flags = Arg(2);
    for (int k = 0; k < n; ++k) ::SetVariable(15000000 + commonEvent * 100 + k, GetVariable(Arg(3 + k)));
    for (int k = 0; k < m; ++k) {
        std::string text;
        // Bits 12 to 15 mark the first four string arguments as text held in the command. For k =
        // 1 that is bit 13 and string 2, since string 0 is the event name in a call by name. Later
        // ones are read from string variables.
        if (k < 4 && ((flags >> (12 + k)) & 1))
            text = g_InterpreterLinks.expandText(CommandString(*currentCommand, size_t(1 + k)), this);
        else
            text = GetStringVariable(Arg(3 + n + k));
        ::SetStringVariable(15000005 + commonEvent * 100 + k, nullptr, text);
    }
}

// The index must already be checked against the list, and the nesting limits too; both callers do
// so.
void Game_EventInterpreter::CallCommonEvent(int32_t c, int n, int m) {
    PassArguments(c, n, m);
    children.emplace_back();
    Game_EventInterpreter& child = children.back();
    child.SetupCommonEvent(c, eventId);
    // Only this path raises callDepth; the map-event path below does not hand it on.
    child.callDepth = callDepth + 1;
    child.isMain = isMain;
    child.isParallel = isParallel;
    child.parent = this;

    // Cleared first, so that a call that asks for no result cannot leave the target of an earlier
    // call in force.
    resultTarget = 0;
    resultSource = 0;
    int32_t slot = CommonEventReturnSlot(CommonEventList[size_t(c)]);
    // Bit 24 asks for a return value, and the slot must be one of the event's 100 self variables.
    if (!((Arg(2) >> 24) & 1) || slot < 0 || slot > 99) return;
    // The result's destination follows the numbers and strings. Ids relative to the caller are
    // made absolute here: 1600003 in common event 12 becomes 15001203.
    VariableId t = Arg(3 + n + m);
    if (In(t, 1600000, 1699999)) {
        t = 15000000 + pageOrCommonEvent * 100 + t % 100;
    } else if (In(t, 1100000, 1199999)) {
        // The child has already been added, so the call still runs; only its result is dropped.
        if (eventId == -1) {
            ReportStateError(true,
                             FormatText(LocalizeText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"), t),
                             GetEventLocationText(), "");
            return;
        }
        // For map event 7, 1100004 becomes 1000074; by the same pattern 9190002 becomes 9100072
        // below.
        t = 1000000 + eventId * 10 + t % 10;
    } else if (In(t, 9190000, 9199999)) {
        t = 9100000 + eventId * 10 + t % 10;
    }
    resultTarget = t;
    resultSource = 15000000 + c * 100 + slot;
}

bool Game_EventInterpreter::CommandCallEvent() {
    int32_t target = GetVariable(Arg(1));
    // These counts matter only to common events. For a map event the same argument holds the page.
    int n = Arg(2) & 15, m = (Arg(2) >> 4) & 15;
    if (target >= 500000) {
        target = AbsoluteCommonTarget(target, pageOrCommonEvent);
        int32_t c = target % 500000;
        // Still needed after the conversion, since absolute targets pass through it unclamped. The
        // call is skipped, with a message in test play only.
        if (size_t(c) >= CommonEventList.size()) {
            if (TestPlayOn())
                ReportStateError(true, LocalizeText("【テストプレイ専用エラー】"),
                                 FormatText(LocalizeText("存在しないコモンEv%dを呼び出そうとしました"), GetVariable(Arg(1)) % 500000),
                                 "");
            return true;
        }
        // A map event in between does not pass callDepth on, so the length of the parent chain is
        // checked as well.
        if (callDepth > kMaxCallDepth || ChainLength() > kMaxCallDepth + 1) {
            ReportDepth(target, c);
            return true;
        }
        CallCommonEvent(c, n, m);
        return true;
    }

    if (target == -1) target = eventId;
    int32_t page = Arg(2);
    int version = GameDataVersion();
    // From 323 on, smaller values are the page itself, and larger ones name the variable before
    // the one to read: 1600002 reads 1600003, and a value of 3 there gives page 2. Below 323 the
    // argument is evaluated directly.
    if (version >= 323 && Arg(2) >= 999999) page = GetVariable(Arg(2) + 1) - 1;
    else if (version < 323) page = GetVariable(Arg(2));
    const InterpreterLinks& links = g_InterpreterLinks;
    int index = target < 0 ? -1 : links.findEventIndex(target);
    InterpreterEvent* event = index >= 0 && index < links.eventCount() ? links.eventAt(index) : nullptr;
    // A negative page passes this test on purpose of the code below, where it selects the event's
    // current page.
    if (!event || event->PageCount() <= page) {
        if (TestPlayOn())
            ReportStateError(true, LocalizeText("【テストプレイ専用エラー】"),
                             FormatText(LocalizeText("存在しないマップEv%d,ページ%dを呼び出そうとしました"), GetVariable(Arg(1)), page),
                             "");
        return true;
    }
    if (ChainLength() > kMaxCallDepth + 1) {
        ReportStateError(true,
                         LocalizeText("【エラー】コモンイベント呼び出しが500階層を超えたため、以下のイベントは呼び出されませんでした。"),
                         FormatText(LocalizeText("マップEv %d "), target), GetEventLocationText());
        return true;
    }
    children.emplace_back();
    Game_EventInterpreter& child = children.back();
    if (page < 0) {
        if (version >= 323) event->RefreshPage();
        const std::vector<EventCommand>* list = event->CurrentPageCommands();
        // The child runs on its own copy of the commands. A missing or empty page is replaced by
        // the end-only list, so the child always has a command to run. The copy must be in place
        // before Setup gets its address.
        child.ownedCommands = list && !list->empty() ? *list : EndOnlyList();
    } else {
        const std::vector<EventCommand>* list = event->PageCommands(page);
        child.ownedCommands = list && !list->empty() ? *list : EndOnlyList();
    }
    child.Setup(&child.ownedCommands, target, -1);
    child.parent = this;
    child.isParallel = isParallel;
    return true;
}

bool Game_EventInterpreter::CommandReserveEvent() {
    int32_t target = GetVariable(Arg(1));
    if (target >= 500000) {
        target = AbsoluteCommonTarget(target, pageOrCommonEvent);
        // There is room for one reservation, so a later one replaces it. The index is not checked
        // against the list here.
        g_EngineState.reservedCommonEvent = target % 500000;
        return true;
    }
    // -1 names the calling map event, as for a call.
    if (target == -1) target = eventId;
    InterpreterEvent* event = target < 0 ? nullptr : MapEventById(target);
    // An event whose erase countdown is anything but -1, or whose page has no commands, is not
    // started.
    if (event && event->EraseCountdown() == -1) {
        const std::vector<EventCommand>* list = event->CurrentPageCommands();
        if (list && !list->empty()) event->SetStartRequested(true);
    }
    return true;
}

bool Game_EventInterpreter::CommandCallByName() {
    const EventCommand& command = *currentCommand;
    std::string name = CommandString(command, 0);
    if ((Arg(2) >> 8) & 1) {
        // The name is expanded as if the event belonged to the current map; the interpreter's own
        // map id is put back right after.
        int32_t savedMap = mapId;
        mapId = g_StateLinks.currentMapId();
        name = g_InterpreterLinks.expandFileText(name, this);
        mapId = savedMap;
    }
    int32_t c = -1;
    if (name.find(".common") != std::string::npos) {
        if (!isMain) {
            ReportStateError(true, LocalizeText("【エラー】並列イベント中では.commonファイルの読み込みはできません。"),
                             GetEventLocationText(), "");
            return true;
        }
        // Like every file an event reads, the export stays inside the game
        // folder: no drive, rooted, network or parent path.
        if (!IsSafeRelativePath(name, 1)) {
            ReportStateError(true, LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
                             name, GetEventLocationText());
            return true;
        }
        if (TestPlayOn())
            ReportStateError(true, LocalizeText("【テストプレイ専用メッセージ】.commonファイル読み込み機能は2.00でサポート対象外になりました。"),
                             LocalizeText("正常動作は保証できませんのでご了承ください"), GetEventLocationText());
        auto known = CommonEventFileIndex.find(name);
        if (known != CommonEventFileIndex.end()) {
            c = known->second;
        } else {
            // The events of the export go behind the existing ones, so the old size is the index
            // of its first event.
            int32_t first = int32_t(CommonEventList.size());
            int k = LoadCommonEventExport(name, first);
            // A failed load is not entered in the file index, so the next call tries to read the
            // file again.
            if (k < 0) return true;
            Game_VariableStore& store = g_VariableStore;
            // The new events need rows for their self variables before arguments are written to
            // them. Taking the larger size means that existing rows are never cut off.
            size_t rows = std::max(store.commonSelfNumbers.size(), CommonEventList.size());
            store.commonSelfNumbers.resize(rows, std::vector<int32_t>(100, 0));
            store.commonSelfStrings.resize(std::max(store.commonSelfStrings.size(), CommonEventList.size()),
                                           std::vector<std::string>(5));
            CommonEventFileIndex[name] = first;
            for (size_t i = size_t(first); i < CommonEventList.size(); ++i)
                if (!CommonEventList[i].name.empty()) CommonEventNameIndex[CommonEventList[i].name] = int32_t(i);
            c = first;
        }
        // The lists are looked up by index (List()), so every interpreter
        // that runs a common event sees the grown list.
        PrecompileCommonEvents();
        // Growing the list may have moved the commands in memory, so the pointer is fetched again
        // by index. The reference taken at the top must not be used from here on.
        currentCommand = CommandAt(*this, currentCommandIndex);
        if (!currentCommand) return true;
    } else {
        auto found = CommonEventNameIndex.find(name);
        if (found == CommonEventNameIndex.end()) return true;
        c = found->second;
    }
    // Also catches an export that added no events, where the first index equals the size of the
    // list.
    if (c < 0 || size_t(c) >= CommonEventList.size()) return true;
    // The message alone does not stop the call; the chain length below does.
    if (callDepth > kMaxCallDepth)
        ReportStateError(true, LocalizeText("コモン挿入：500階層以上呼び出そうとしています！処理を見直してください。"),
                         GetEventLocationText(), "");
    if (ChainLength() > kMaxCallDepth + 1) return true;   // no unbounded nesting
    CallCommonEvent(c, Arg(2) & 15, (Arg(2) >> 4) & 15);
    return true;
}
