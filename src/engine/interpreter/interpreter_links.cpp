/*
 * Fills the table of functions through which the interpreter reaches map, input, text and window,
 * so that every entry can be called before anything is installed. Some entries give a neutral
 * answer such as 0, null or an empty name, while others forward to the text input, the text
 * expansion, the engine hooks or the map state. The three text entries share one helper and differ
 * only in the mode they pass. The program changes its own copy of the table, and the constant one
 * keeps the defaults.
 */
#include "engine/interpreter/interpreter_links.h"
#include "engine/interpreter/commands_message.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/text_expansion.h"
#include "engine/shell/game_scene.h"
#include "engine/state/game_variable_store.h"
#include "font_input/input/text_input.h"

namespace {

enum class ExpandMode { Display, Message, FileName };

// Text codes in the running event's context; the message command's form
// also reads the "@n" line and wraps the text in system strings 26 and 27;
// a file name gets its value codes only.
std::string ExpandInContext(const std::string& text, const Game_EventInterpreter* context, ExpandMode mode) {
    // Without an interpreter the codes are expanded with -1 for event, common event and map alike.
    const int event = context ? context->eventId : -1;
    const int common = context ? context->pageOrCommonEvent : -1;
    const int map = context ? context->mapId : -1;
    if (mode != ExpandMode::Message)
        return ExpandSpecialCharacters(text, event, common, map, mode == ExpandMode::FileName, false, nullptr, nullptr,
                                       false);
    const std::string prefix = GetStringVariable(9900026), suffix = GetStringVariable(9900027);
    return ExpandSpecialCharacters(text, event, common, map, false, true, &prefix, &suffix, true);
}

// The initialiser goes by position, so the order must match the members of InterpreterLinks.
// Neighbours with the same signature, such as the three text entries, would swap without a compile
// error.
const InterpreterLinks kDefaultLinks = {
    [] { return 0; },
    [](int) -> InterpreterEvent* { return nullptr; },
    [](int) { return -1; },
    [](int) -> InterpreterCharacter* { return nullptr; },
    [] { return false; },
    [] {},
    [] {},
    [] { return false; },
    [] { return false; },
    [] { return false; },
    [](int handle) { return DuZiz::GetTextInputState(handle); },
    [](int handle) {
        // The last byte is forced to 0 after the call, so building the string cannot run past the
        // buffer even when the text fills it.
        std::vector<char> buffer(65536, 0);
        DuZiz::GetTextInputText(buffer.data(), int(buffer.size()), handle);
        buffer.back() = 0;
        return std::string(buffer.data());
    },
    [](int handle) { DuZiz::DeleteTextInputHandle(handle); },
    [](const std::string& text, Game_EventInterpreter* context) {
        return ExpandInContext(text, context, ExpandMode::Display);
    },
    [](const std::string& text, Game_EventInterpreter* context) {
        return ExpandInContext(text, context, ExpandMode::Message);
    },
    [](const std::string& text, Game_EventInterpreter* context) {
        return ExpandInContext(text, context, ExpandMode::FileName);
    },
    [](Game_EventInterpreter* i) { i->ReadKeyInput(); },
    [] { return g_EngineHooks.nowUs(); },
    [](const std::string&) {},
    [] { return g_EngineHooks.messageStep(); },
    [](int ms) { g_EngineHooks.waitMs(ms); },
    [](int maxLength, bool cancel, const std::string& initial) {
        SelectTextInputFont();
        DuZiz::SetTextInputRejectOverflow();
        DuZiz::EnableImeInput();
        int handle = DuZiz::CreateTextInputHandle(maxLength, cancel ? 1 : 0);
        // Returned before activation and the initial text, which both need a valid handle.
        if (handle == -1) return -1;
        DuZiz::ActivateTextInput(handle);
        if (!initial.empty()) DuZiz::SetTextInputText(initial.c_str(), handle);
        return handle;
    },
    [](int index) {
        const auto& events = g_MapState.events;
        return index >= 0 && size_t(index) < events.size() ? events[size_t(index)].source.name : std::string();
    },
    [](int) { return std::string(); },
    [](int n) {
        if (g_MapState.mapId == -1 || n < 0 || size_t(n) >= g_MapState.tileSet.imageNames.size()) return std::string();
        return g_MapState.tileSet.imageNames[size_t(n)];
    },
    [](int) { return std::string(); },
    [](const std::string&) { return -1; },
};

} // namespace

// A mutable copy: assigning DefaultInterpreterLinks() to it undoes any installed functions.
InterpreterLinks g_InterpreterLinks = kDefaultLinks;
const InterpreterLinks& DefaultInterpreterLinks() { return kDefaultLinks; }
