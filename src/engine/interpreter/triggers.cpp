// Which list an interpreter runs and when it ends: the main interpreter's
// start of reserved, touched and auto-start events, the end of a list, and
// the parallel common events.
#include "engine/interpreter/interpreter_internal.h"
#include "engine/state/game_engine_state.h"

// At most one list is set up per call, looked for in a fixed order: the reserved common event,
// then the first map event in index order that can start, then the first auto-start event whose
// condition holds.
void Game_EventInterpreter::StartTriggeredEvent() {
    const InterpreterLinks& links = g_InterpreterLinks;
    Game_EngineState& es = g_EngineState;
    if (links.refreshRequested()) links.refreshEvents();

    int32_t reserved = es.reservedCommonEvent;
    if (reserved >= 0) {
        // Taken back before the range check, so a number past the end of the list is dropped
        // instead of being tried again on the next call.
        es.reservedCommonEvent = -1;
        if (size_t(reserved) < CommonEventList.size()) {
            int32_t caller = eventId;
            ownedCommands = CommonEventList[size_t(reserved)].commands;
            Setup(&ownedCommands, caller, reserved);
        }
        return;
    }

    int count = links.eventCount();
    for (int i = 0; i < count; ++i) {
        InterpreterEvent* event = links.eventAt(i);
        if (!event || !event->StartRequested() || event->EraseCountdown() != -1) continue;
        if (event->TriggerKind() != 1) {
            // Events of kind 1 skip this block: they keep their start request and do not turn to
            // the player.
            event->SetStartRequested(false);
            if (!event->TurnedForEvent()) {
                event->SetSavedDirection(event->Direction());
                event->TurnTowardPlayer();
                event->SetTurnedForEvent(true);
            }
        }
        const std::vector<EventCommand>* page = event->CurrentPageCommands();
        // The page is copied, so the running list does not hang on the event's current page.
        ownedCommands = page && !page->empty() ? *page : EndOnlyList();
        Setup(&ownedCommands, event->Id(), -1);
        return;
    }

    for (const CommonEvent& event : autoStartEvents) {
        if (!CommonEventConditionHolds(event, event.id)) continue;
        ownedCommands = event.commands;
        Setup(&ownedCommands, -1, event.id);
        return;
    }
}

// Clears the list for any interpreter, but gives the direction back only for the main one at call
// depth 0, where eventId still names the event.
void Game_EventInterpreter::FinishEvent() {
    commandList = nullptr;
    listCommonEvent = -1;
    commandIndex = -1;
    loopIndents.clear();
    loopCounts.clear();
    if (g_EngineState.halted) return;
    if (isMain && callDepth == 0 && eventId >= 0) {
        // An event that the map no longer has keeps nothing to restore;
        // the finished run forgets it all the same.
        InterpreterEvent* event = MapEventById(eventId);
        if (event && event->TurnedForEvent()) {
            event->SetTurnedForEvent(false);
            if (!event->DirectionFixed() && event->SavedDirection() != 0) event->SetDirection(event->SavedDirection());
        }
        eventId = -1;
    }
}

void CommonEventRunList::ApplyStartRule(CommonEventRunEntry& entry) {
    int32_t i = entry.commonEvent;
    bool start = false;
    if (i >= 0 && size_t(i) < CommonEventList.size()) {
        const CommonEvent& event = CommonEventList[size_t(i)];
        // The low four bits hold the kind: a trigger of 19 gives 19 & 15 = 3, which starts without
        // a condition.
        int kind = event.trigger & 15;
        start = kind == 3 || (kind == 2 && CommonEventConditionHolds(event, i));
    }
    if (!start) {
        entry.interpreters.clear();
        return;
    }
    // A list that is already running keeps its interpreter and its place.
    if (!entry.interpreters.empty()) return;
    entry.interpreters.emplace_back();
    entry.interpreters.back().Reset(false);
    entry.interpreters.back().isParallel = 1;
}

void RunParallelCommonEvents(CommonEventRunList& list) {
    for (size_t k = 0; k < list.entries.size(); ++k) {
        CommonEventRunEntry& entry = list.entries[k];
        if (entry.interpreters.empty()) continue;
        Game_EventInterpreter& interpreter = entry.interpreters.front();
        // A finished list starts over here and runs in the same pass.
        if (interpreter.IsIdle()) interpreter.SetupCommonEvent(entry.commonEvent, -1);
        interpreter.Run();
    }
}
