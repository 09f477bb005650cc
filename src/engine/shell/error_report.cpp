/*
 * Turns an error during play into log entries and a box that holds the game until the player
 * answers. ReportError runs the whole sequence on the calling thread: it writes the log, keeps the
 * screen, draws the box, waits, and puts the screen back. A confirmed box returns to the caller
 * and play goes on; a closing window instead sets the scene state to -1, which ends the frame
 * loop. The location and call chain texts are built from the running interpreter and its parent
 * and child links, and the last function hands these routines to the data readers.
 */
#include "engine/picture/screen_mask.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/error_report.h"
#include "engine/shell/key_replay.h"
#include "core/library.h"
#include "data/data_report.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/messages/localize.h"
#include "engine/shell/debug_screens.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/message_box.h"
#include "engine/state/save_manager.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "core/window.h"
#include "font_input/font/font.h"
#include "graphics/base_image.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include <algorithm>
#include <cstdio>

std::wstring DebugLogText;
// While this is null, GetEventLocationText falls back on the three values below; an id of -1 means
// there is no such event.
Game_EventInterpreter* RunningInterpreter = nullptr;
int RunningEventId = -1;
int RunningCommonEventId = -1;
int RunningLine = 0;

namespace {

constexpr int kQuitBudget = 5000000;       // every interpreter ends its frame
constexpr int kHeldPassesToClose = 10;     // confirm held from before the box

// Changes only the bytes a to z, so the length and every byte position stay the same.
// StripProgramFolder relies on that when it uses an offset found in the upper-case copy to cut the
// original text.
std::string UpperAscii(std::string s) {
    for (auto& c : s) if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Drops everything up to and including the program folder, found without
// regard to ASCII letter case.
void StripProgramFolder(std::string& text) {
    if (ProgramFolderPath.empty()) return;
    size_t at = UpperAscii(text).find(UpperAscii(ProgramFolderPath));
    if (at != std::string::npos) text.erase(0, at + ProgramFolderPath.size());
}

std::string StackEntry(const Game_EventInterpreter& i) {
    bool map = i.eventId != -1, common = i.pageOrCommonEvent != -1;
    // An interpreter with a child is shown one line back, at the call: index 13 prints as 12.
    int line = i.children.empty() ? i.commandIndex : i.commandIndex - 1;
    std::string entry = map ? "Ev" : "";
    if (map) entry += IntToText(i.eventId);
    entry += map ? " " : "";
    entry += common ? "Common" : "";
    if (common) entry += IntToText(i.pageOrCommonEvent);
    return entry + " line" + IntToText(line);
}

// When this is false no box is drawn and no screen is kept, but ReportError still logs the error
// and waits for the confirmation.
bool CanDrawErrorBox() { return DuZiz::IsLibraryStarted() && DuZiz::IsFontSystemStarted(); }

// One text of the box at (x, y); a text as wide as the screen or wider goes
// on two lines (its first 100 columns at y, the rest at `tailY`).
void DrawBoxText(const std::string& text, int x, int y, int tailY, bool split) {
    const uint32_t white = DuZiz::PackScreenColor(255, 255, 255);
    if (split && DuZiz::GetStringWidthDefaultFont(text.c_str(), -1) >= ScreenWidth) {
        std::string head = CutTextToWidth(text, 100, false);
        DuZiz::DrawStringDefaultFont(x, y, head.c_str(), white, 0);
        // The tail starts head.size() bytes into the text, so the head must be an unchanged prefix
        // of it. The tail is not measured or split again.
        DuZiz::DrawStringDefaultFont(x, tailY, text.c_str() + head.size(), white, 0);
    } else {
        DuZiz::DrawStringDefaultFont(x, y, text.c_str(), white, 0);
    }
}

// The box across the middle of the game screen. Large screens shown in a
// shrunken window get larger text, up to a width / 480 times. Keeps the
// screen as it was under the box in `under` (in memory, so that a device
// lost while the box waits cannot take it), which PutBackScreen draws
// again once the box is confirmed: the box is translucent, and the next
// report must show the game through it, not the text of this one.
void ShowErrorBox(const std::string& message, const std::string& location, const std::string& detail,
                  KeptScreen* under) {
    if (!CanDrawErrorBox()) return;
    under->Keep();
    double sx = 1.0, sy = 1.0;
    if (ScreenWidth > 1280) {
        double kx = 1.0, ky = 1.0;
        DuZiz::GetWindowScale(&kx, &ky);
        // This is an integer division: 1920 gives 4, and 1366 gives 2. A 1920 wide screen shown at
        // half size gets a factor of 2, so the box spans y 384 to 576 instead of 192 to 288.
        const double cap = ScreenWidth / 480;
        sx = std::min(std::max(1.0, 1.0 / kx), cap);
        sy = std::min(std::max(1.0, 1.0 / ky), cap);
    }
    SetDebugScreenFont(sx);
    const int scale = ScreenScale > 0 ? ScreenScale : 1;
    const int width = ScreenWidth / scale * scale;
    DuZiz::SetDrawBlend(DuZiz::kBlendAlpha, 240);
    DuZiz::DrawBoxFront(0, int(192 * sy), int(width * sx), int(288 * sy), DuZiz::PackScreenColor(0, 50, 0), 1);
    // The box's blend of 240 must not carry over to the text.
    DuZiz::SetDrawBlend(DuZiz::kBlendNone, 255);
    DuZiz::SetDrawColorScale(255, 255, 255);
    const int x = int(10 * sx);
    DrawBoxText(message, x, int(200 * sy), int(210 * sy), true);
    DrawBoxText(location, x, int(234 * sy), int(244 * sy), true);
    DrawBoxText(detail, x, int(260 * sy), 0, false);
    // The frame loop stands still during the wait, so the box has to be presented here to be seen
    // at all.
    g_EngineHooks.present();
}

void PutBackScreen(KeptScreen* under, bool draw) {
    // Nothing was kept if the box could not be drawn.
    if (!under->kept()) return;
    if (draw) {
        DuZiz::SetDrawBlend(DuZiz::kBlendNone, 255);
        DuZiz::SetDrawColorScale(255, 255, 255);
        under->Draw();
    }
    // The kept picture is given up even when it is not drawn, as after the window went away.
    under->Release();
}

// Waits for the player's confirmation. False when the window went away.
bool WaitForConfirmation() {
    const EngineHooks& h = g_EngineHooks;
    KeyReplayWaitOutsideFrames outsideFrames;
    h.messageStep();
    if (h.messageStep() != 0) return false;
    int heldPasses = 0;
    for (;;) {
        // The frame loop's own input update does not run meanwhile, so each pass must read the
        // input itself.
        g_InputState.Update();
        if (g_InputState.F12Held || g_InputState.F11Held) {
            // A held F11 or F12 goes to the system key handler and also counts as a confirmation,
            // so the game goes on afterwards.
            h.systemKeys();
            return true;
        }
        if (g_InputState.ConfirmPressed || g_InputState.MouseLeftPressed) return true;
        if (g_InputState.ConfirmHeld || g_InputState.MouseLeftHeld) {
            // A key already down before the box may never count as newly pressed. The eleventh
            // held pass in a row closes the box, after ten waits of 16 ms, or about 160 ms; one
            // pass without a hold starts the count again.
            if (++heldPasses > kHeldPassesToClose) return true;
        } else {
            heldPasses = 0;
        }
        h.waitMs(16);
        h.messageStep();
        if (h.messageStep() != 0) return false;
    }
}

} // namespace

void ReportDataFileError(const std::string& message, const char* caption) {
    const Game_EngineState& state = g_EngineState;
    // The scene state and halted tests mirror the ones that make ReportError return silently; keep
    // the two in step, or an error could be shown nowhere.
    if (DuZiz::IsLibraryStarted() && state.SceneState > 0 && !state.halted)
        ReportError(true, message, "", "");
    else
        ShowMessageBox(message.c_str(), caption, nullptr, 0x10 /* error icon */);
}

std::string GetEventCallStackText(const Game_EventInterpreter* interpreter, bool upward) {
    if (!interpreter) return {};
    std::string text;
    if (upward) {
        text = StackEntry(*interpreter);
        for (const Game_EventInterpreter* i = interpreter->parent; i; i = i->parent)
            text += " <- \r\n" + StackEntry(*i);
    } else {
        // Climbs to the root first, then follows the first child at each level down to the
        // innermost, so the text does not stop at the interpreter passed in.
        const Game_EventInterpreter* i = interpreter;
        while (i->parent) i = i->parent;
        text = StackEntry(*i);
        while (!i->children.empty()) {
            i = &i->children.front();
            text += " -> \r\n" + StackEntry(*i);
        }
    }
    return text;
}

std::string GetEventLocationText() {
    std::string text = LocalizeText("処理地点:【");
    const Game_EventInterpreter* i = RunningInterpreter;
    int mapEvent = i ? i->eventId : RunningEventId;
    int commonEvent = i ? i->pageOrCommonEvent : RunningCommonEventId;
    int line = i ? i->commandIndex : RunningLine;
    if (mapEvent != -1) text += FormatText(LocalizeText("マップEv %d "), mapEvent);
    if (commonEvent != -1) text += FormatText(LocalizeText("コモンEv %d "), commonEvent);
    text += FormatText(LocalizeText("行 %d 】"), line);
    // The chain starts at the parent because the running interpreter is already named above; its
    // line breaks are removed to keep the location on one line.
    if (i && i->parent)
        text += "       <=[ " + ReplaceAll(GetEventCallStackText(i->parent, true), "\r\n", "") + " ]";
    return text;
}

void ReportError(bool flush, std::string message, std::string location, std::string detail) {
    Game_EngineState& state = g_EngineState;
    if (state.halted || state.SceneState <= 0) return;
    if (g_ScreenMask.MaskState == 1) g_ScreenMask.SetEnabled(0);
    if (flush) FlushPendingSaveWrites();
    // The texts were passed by value, so the caller's strings keep their full paths.
    for (std::string* text : {&message, &location, &detail}) StripProgramFolder(*text);

    // Logged before the box and before the closing test, so the entry exists even if the window
    // goes away and no box is shown.
    AppendErrorLog(message);
    AppendErrorLog(location);
    AppendErrorLog(detail);
    AppendErrorLog("--------------------");

    bool closing = DuZiz::IsWindowCloseRequested() || state.SceneState == -1;
    if (!closing) {
        KeptScreen under;
        ShowErrorBox(message, location, detail, &under);
        std::string origin = " -->[";
        if (RunningEventId != -1) origin += FormatText("MapEv %d/", RunningEventId);
        if (RunningCommonEventId != -1) origin += FormatText(LocalizeText("ｺﾓﾝ%d/"), RunningCommonEventId);
        origin += FormatText(LocalizeText("%d行]"), RunningLine);
        // The debug log shows a backslash where the text holds its tag.
        auto shown = [](const std::string& text) { return Utf8ToWide(RestoreBackslashes(text)); };
        DebugLogText += shown(message) + L"\r\n" + shown(location) + L"\r\n" + shown(detail) +
                        Utf8ToWide(origin) + L"\r\n";
        state.lastErrorText = message + "\n" + location + "\n" + detail;
        // Refreshed before the wait, so the debug window can show the new entry while the box is
        // still up.
        RefreshDebugWindow();
        const bool confirmed = WaitForConfirmation();
        // Drawing is tested again here because the wait ran message steps, and the state may have
        // changed since the box was drawn.
        PutBackScreen(&under, confirmed && CanDrawErrorBox());
        if (confirmed) {
            // ShowErrorBox set the debug screens' font, scaled for the box; the game's message
            // size has to return before play goes on.
            if (CanDrawErrorBox()) DuZiz::SetDefaultFontSize(g_SystemState.messageFontSize);
            return;
        }
    }
    // Reached when the window was closing already or went away during the wait. The frame loop
    // returns once it sees -1 after the step, and further reports stay silent because the state is
    // no longer above 0.
    state.commandsThisFrame = kQuitBudget;
    state.SceneState = -1;
}

void InstallDataReportLinks() {
    // The braces clear every member, so a routine added later but not set here starts out empty.
    DataReportRoutines links{};
    links.localize = [](const char* japanese) { return LocalizeText(japanese); };
    links.localizeWide = [](const char* japanese) { return LocalizeTextW(japanese); };
    links.reportError = ReportError;
    links.reportDataFileError = ReportDataFileError;
    links.eventLocationText = GetEventLocationText;
    links.showMessageBox = ShowMessageBox;
    SetDataReportRoutines(links);
}
