// Commands 101 (message), 102 (choices), 104 and 105 (close requests): the
// request words of the engine state that the message and choice windows
// serve; the windows write the chosen case into the waiter's branch slot
// and release it. Also the text-input box of an open text input.
#include "engine/interpreter/commands_message.h"
#include "data/path_utils.h"
#include "data/text_utils.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/engine_fonts.h"
#include "engine/picture/message_window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_ini.h"
#include "engine/state/game_database.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "font_input/font/font.h"
#include "font_input/input/text_input.h"
#include "graphics/base_image.h"
#include <algorithm>

namespace {

constexpr int kMessageCode = 101;
constexpr int kChoicesCode = 102;
constexpr int kWindowColourType = 12;   // system database: window and text colours

bool WindowInUse() {
    const Game_EngineState& e = g_EngineState;
    return !e.messageText.empty() || !e.choiceText.empty();
}

} // namespace

void Game_EventInterpreter::SetMessageWaiter(const std::string& text) {
    Game_EngineState& e = g_EngineState;
    waitingForWindow = true;
    e.messageWaiter = this;
    e.messageRequest = 1;
    e.messageText = text;
}

bool Game_EventInterpreter::CommandMessage() {
    Game_EngineState& e = g_EngineState;
    if (WindowInUse()) return false;
    const std::string text = g_InterpreterLinks.expandMessageText(CommandString(*currentCommand, 0), this);
    SetMessageWaiter(text.empty() ? std::string(" ") : text);
    e.lastMessage = text;
    e.messageOptionCopy = g_SystemState.messageWindowOption;
    if (g_GameIni.ClipBoard_Use >= 1 && g_GameIni.MainText_to_ClipBoard >= 1) SetClipboardText(CodedTextToPlain(text));
    e.messageCloseRequest = false;
    const EventCommand* next = CommandAt(*this, commandIndex + 1);
    if (next && CommandCode(*next) == kChoicesCode) {
        ++commandIndex;
        e.choiceRequest = 0;
        e.choicesFollow = 1;
        if (!PrepareChoices(*next)) {
            // No choices to show: their cancel case is taken, but the
            // message is still up and the event waits for it to close.
            e.choicesFollow = 0;
            waitingForWindow = true;
        }
    }
    // The window names this command in its own reports (an inline image
    // that cannot be loaded).
    if (g_MessageWindow) {
        g_MessageWindow->OriginMapEvent = RunningEventId;
        g_MessageWindow->OriginCommonEvent = RunningCommonEventId;
        g_MessageWindow->OriginLine = RunningLine;
    }
    return true;
}

bool Game_EventInterpreter::CommandChoices() {
    Game_EngineState& e = g_EngineState;
    if (WindowInUse()) return false;
    e.choiceRequest = 0;
    e.choicesFollow = 0;
    PrepareChoices(*currentCommand);
    return true;
}

bool Game_EventInterpreter::PrepareChoices(const EventCommand& command) {
    Game_EngineState& e = g_EngineState;
    const int32_t word = CommandArg(command, 1);
    e.choiceCount = word & 15;
    e.choiceCloseRequest = false;
    e.choiceText.clear();
    bool allEmpty = true;
    for (int k = 0; k < 10; ++k) {
        std::string text = g_InterpreterLinks.expandText(CommandString(command, size_t(k)), this);
        if (!text.empty()) allEmpty = false;
        e.choiceText += text;
        e.choiceText += "\n";
        e.choiceTexts[k] = std::move(text);
    }
    waitingForWindow = true;
    e.choiceCancelCase = ((word >> 4) & 15) - 2;
    e.choiceOptions = (word >> 8) & 15;
    // A message's choices stand at the message's indent, which is the
    // current command's.
    const int indent = currentCommand ? int8_t(currentCommand->indent) : 0;
    e.choiceIndent = indent;
    e.choiceWaiter = this;
    if (allEmpty) {
        // Nothing to choose from: the cancel case is taken at once.
        e.choiceCloseRequest = true;
        e.messageCloseRequest = false;
        e.choiceText.clear();
        if (int32_t* slot = CurrentSlot()) *slot = (word >> 4) & 15;
        waitingForWindow = false;
        return false;
    }
    return true;
}

bool Game_EventInterpreter::CommandChoiceFlag() {
    g_EngineState.choiceCloseRequest = true;
    return true;
}

bool Game_EventInterpreter::CommandMessageFlag() {
    g_EngineState.messageCloseRequest = true;
    return true;
}

TextInputRgb TextInputEdgeColour(TextInputRgb c) {
    // A channel past 255 would spill into its neighbour when packed.
    auto lighter = [](int v) { return std::min(v + 70, 255); };
    if (0.299 * c.r + 0.587 * c.g + 0.114 * c.b <= 70.0) return {lighter(c.r), lighter(c.g), lighter(c.b)};
    return {0, 0, 0};
}

void DrawTextInputBox(Game_EventInterpreter& interpreter) {
    Game_EventInterpreter* in = &interpreter;
    while (!in->children.empty()) in = &in->children.front();
    if (in->textInputHandle == 0) return;
    const Game_DataBase& db = g_SystemDataBase;
    // A field past 255 would spill into the neighbouring channel when
    // packed; it is held to the channel's range like a negative one.
    auto colourOf = [&](int data) {
        TextInputRgb c;
        c.r = std::clamp(db.GetDatabaseInt(kWindowColourType, data, 0), 0, 255);
        c.g = std::clamp(db.GetDatabaseInt(kWindowColourType, data, 1), 0, 255);
        c.b = std::clamp(db.GetDatabaseInt(kWindowColourType, data, 2), 0, 255);
        return c;
    };
    const TextInputRgb text = colourOf(10), second = colourOf(11), third = colourOf(12);
    const TextInputRgb edge = TextInputEdgeColour(text);
    auto pack = [](TextInputRgb c) { return int64_t(DuZiz::PackScreenColor(c.r, c.g, c.b)); };
    // The colours this box does not choose keep the library's own (-1).
    DuZiz::SetTextInputColors(pack(text), pack(text), pack(second), pack(text), pack(third), pack({255, 255, 255}),
                              pack(third), -1, -1, -1, -1, pack(edge));
    switch (g_SystemState.fontQuality) {
    case 0: DuZiz::SetDefaultFontType(0); break;
    case 1: DuZiz::SetDefaultFontType(34); break;
    case 2: DuZiz::SetDefaultFontType(1); break;
    case 3: DuZiz::SetDefaultFontType(35); break;
    default: break;
    }
    // The place counts game pixels; the box is drawn on the game screen,
    // which the window merely stretches to its own size.
    const int scale = std::max(ScreenScale, 1);
    DuZiz::DrawTextInputHandle(g_SystemState.textInputX * scale, g_SystemState.textInputY * scale,
                               in->textInputHandle);
}

void SelectTextInputFont() {
    DuZiz::SetDefaultFontFace(Slot4FontName.c_str(), 7);
    DuZiz::SetDefaultFontSize(int(std::clamp<int64_t>(int64_t(g_SystemState.messageFontSize) * std::max(ScreenScale, 1), 1,
                                                      kMaxFontSize)));
    DuZiz::SetDefaultFontThickness(GetVariable(9000125));
    DuZiz::SetDefaultFontType(g_EngineFontTable.normalFontType);
}

void DrawTextInputBoxes() {
    DrawTextInputBox(g_SystemState.mainInterpreter);
    for (Game_Event& e : g_MapState.events)
        for (Game_EventInterpreter& in : e.interpreters) DrawTextInputBox(in);
    for (CommonEventRunEntry& entry : g_MapState.commonEventRuns.entries)
        for (Game_EventInterpreter& in : entry.interpreters) DrawTextInputBox(in);
}
