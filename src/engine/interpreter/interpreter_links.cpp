#include "engine/interpreter/interpreter_links.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/text_expansion.h"
#include "engine/shell/game_scene.h"
#include "font_input/input/text_input.h"

namespace {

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
        std::vector<char> buffer(65536, 0);
        DuZiz::GetTextInputText(buffer.data(), int(buffer.size()), handle);
        buffer.back() = 0;
        return std::string(buffer.data());
    },
    [](int handle) { DuZiz::DeleteTextInputHandle(handle); },
    [](const std::string& text, Game_EventInterpreter* context) {
        if (!context) return ExpandSpecialCharacters(text, -1, -1, -1, false, false, nullptr, nullptr, false);
        return ExpandSpecialCharacters(text, context->eventId, context->pageOrCommonEvent, context->mapId, false,
                                       false, nullptr, nullptr, false);
    },
    [](Game_EventInterpreter* i) { i->ReadKeyInput(); },
    [](Game_EventInterpreter*, int32_t) { return true; },
    [] { return g_EngineHooks.nowUs(); },
    [](const std::string&) {},
    [] { return g_EngineHooks.messageStep(); },
    [](int ms) { g_EngineHooks.waitMs(ms); },
    [](int maxLength, bool cancel, const std::string& initial) {
        DuZiz::SetTextInputRejectOverflow();
        DuZiz::EnableImeInput();
        int handle = DuZiz::CreateTextInputHandle(maxLength, cancel ? 1 : 0);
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

InterpreterLinks g_InterpreterLinks = kDefaultLinks;
const InterpreterLinks& DefaultInterpreterLinks() { return kDefaultLinks; }

const std::vector<DelegatedCommand>& DelegatedCommands() {
    static const std::vector<DelegatedCommand> table = {
        {251, false, "CommandDatabaseCsv"},
    };
    return table;
}
