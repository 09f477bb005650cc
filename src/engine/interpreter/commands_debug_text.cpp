// Commands 106 and 107. A directive counts only at the very start of the
// text and in its exact letter case; anything else is logged as it is,
// followed by where it ran.
#include "engine/interpreter/commands_debug_text.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <windows.h>

std::set<int32_t> PictureWatchSet;

namespace {

void ShowSystemMessageBox(const std::wstring& text) { MessageBoxW(nullptr, text.c_str(), L"Message", MB_OK); }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Appends one line of a directive (backslash tags restored) while the
// window is open; the log counts as changed either way.
void LogDirective(const std::string& line) {
    AppendDebugText(RestoreBackslashes(line));
    DebugWindowRefreshPending = 1;
}

} // namespace

int32_t ReadLeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483648LL) value = 2147483648LL;   // saturates like the C library's reading
    }
    if (negative) value = -value;
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

const DebugMessageBox kDefaultDebugMessageBox = ShowSystemMessageBox;
DebugMessageBox g_DebugMessageBox = kDefaultDebugMessageBox;

std::string RunningLocationSuffix() {
    std::string suffix = " -->[";
    if (RunningEventId != -1) suffix += FormatText("MapEv%d/", RunningEventId);
    if (RunningCommonEventId != -1) suffix += FormatText(LocalizeText("ｺﾓﾝ%d/"), RunningCommonEventId);
    suffix += FormatText(LocalizeText("%d行]"), RunningLine);
    return suffix;
}

std::string PictureWatchLine(int32_t number, const std::string& kind) {
    return FormatText(LocalizeText("# PictureWatch=> %d <%s>"), number, kind.c_str()) + "\r\n    " +
           RunningLocationSuffix();
}

void LogPictureWatch(int first, int last, const std::string& kind) {
    if (PictureWatchSet.empty() || !g_StateLinks.debugWindowOpen()) return;
    for (auto it = PictureWatchSet.lower_bound(first); it != PictureWatchSet.end() && *it <= last; ++it) {
        DebugLogText += Utf8ToWide(RestoreBackslashes(PictureWatchLine(*it, kind))) + L"\r\n";
        DebugWindowRefreshPending = 1;
    }
}

bool Game_EventInterpreter::CommandDebugText() {
    const std::string text = CommandString(*currentCommand, 0);
    const InterpreterLinks& links = g_InterpreterLinks;
    // The operand of a watch: "ON=" switches on, anything else off (a
    // leading "OFF=" skipped); the number is read after expansion.
    auto operand = [&](size_t keyword, bool& on) {
        std::string rest = text.substr(keyword);
        on = StartsWith(rest, "ON=");
        if (on) rest.erase(0, 3);
        else if (StartsWith(rest, "OFF=")) rest.erase(0, 4);
        return ReadLeadingInteger(links.expandText(rest, this));
    };

    if (StartsWith(text, "MessageBox:")) {
        // The box shows text, not the codes that expansion leaves behind
        // (an escaped backslash is one such code).
        g_DebugMessageBox(Utf8ToWide(RestoreBackslashes(CodedTextToPlain(links.expandText(text.substr(11), this)))));
    } else if (StartsWith(text, "PictureWatch:")) {
        bool on;
        const int32_t n = operand(13, on);
        if (on) PictureWatchSet.insert(n);
        else PictureWatchSet.erase(n);
        LogDirective(FormatText(LocalizeText(on ? "# 開始 ﾋﾟｸﾁｬ番号監視 %d" : "# 終了 ﾋﾟｸﾁｬ番号監視 %d"), n));
        return true;
    } else if (StartsWith(text, "ValWatch:")) {
        bool on;
        int32_t v = operand(9, on);
        if (v >= 1600000 && v <= 1699999) {
            v = 15000000 + pageOrCommonEvent * 100 + v % 100;
        } else if (v >= 1100000 && v <= 1199999) {
            if (eventId == -1) {
                ReportStateError(true,
                                 FormatText(LocalizeText("マップEvのセルフ変数に格納しようとしましたが、呼出元マップEvがありませんでした => %d"), v),
                                 GetEventLocationText(), "");
                return true;
            }
            v = 1000000 + eventId * 10 + v % 10;
        } else if (v >= 9190000 && v <= 9199999) {
            v = 9100000 + eventId * 10 + v % 10;
        }
        if (on) ValWatchSet[v] = true;
        else ValWatchSet.erase(v);
        LogDirective(FormatText(LocalizeText(on ? "# 開始 変数監視=> %d" : "# 停止 変数監視=> %d"), v));
        return true;
    }

    if (DebugWindowOpen != 1) return true;
    std::string line = links.expandText(text, this);
    // In one pass: a text of many lines (a file read into a string) would
    // otherwise move its tail once per line.
    line = ReplaceAll(line, "\n", "\r\n");
    AppendDebugText(RestoreBackslashes(CodedTextToPlain(line)) + RestoreBackslashes(RunningLocationSuffix()));
    return true;
}

bool Game_EventInterpreter::CommandClearDebugText() {
    ClearDebugText();
    return true;
}
