#include "engine/shell/game_ini.h"
#include "data/file_replace.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/message_box.h"
#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

GameIniSettings g_GameIni;

namespace {

const char kTemplate[] =
    "[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ "
    "3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\n"
    "Old_DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n";

enum class Kind { Number, OneChar, TwoChars, RestOfLine, RestOfLineNumber };

// Where the key's value starts, or npos.
size_t FindValue(const std::string& text, const char* key) {
    std::string needle = std::string(key) + "=";
    size_t at = text.find(needle);
    return at == std::string::npos ? at : at + needle.size();
}

int ParseNumber(const std::string& s) { return std::atoi(s.c_str()); }

// The value up to the line end. Only a CR before the LF is dropped (a file
// with bare LF line ends keeps its last character).
std::string RestOfLine(const std::string& text, size_t from) {
    size_t lf = text.find('\n', from);
    std::string value = text.substr(from, lf == std::string::npos ? std::string::npos : lf - from);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    return value;
}

int ReadInt(const std::string& text, const char* key, Kind kind, int fallback) {
    size_t at = FindValue(text, key);
    if (at == std::string::npos) return fallback;
    switch (kind) {
    case Kind::OneChar: return ParseNumber(text.substr(at, 1));
    case Kind::TwoChars: return ParseNumber(text.substr(at, 2));
    case Kind::RestOfLineNumber: return ParseNumber(RestOfLine(text, at));
    default: return ParseNumber(text.substr(at, 32));
    }
}

std::string ReadText(const std::string& text, const char* key) {
    size_t at = FindValue(text, key);
    return at == std::string::npos ? std::string() : RestOfLine(text, at);
}

std::wstring IniPath() { return GetProgramFolderW() + L"Game.ini"; }

// Replaces the file's contents in place, sharing it as a plain open does:
// another program may hold it open.
bool WriteInPlace(const std::vector<uint8_t>& bytes) {
    FILE* f = _wfopen(IniPath().c_str(), L"wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The file's bytes up to the first zero byte; empty when unreadable.
std::string ReadIniFile() {
    std::string text;
    FILE* f = _wfopen(IniPath().c_str(), L"rb");
    if (!f) return text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() < (1u << 20)) text.append(buffer, n);
    std::fclose(f);
    size_t zero = text.find('\0');
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

} // namespace

void ParseGameIniText(const std::string& text, int* start, int* softMode, int* windowMode, int* seAndBgm,
                      int* frameSkip) {
    GameIniSettings& g = g_GameIni;
    int startValue = ReadInt(text, "Start", Kind::Number, 0);
    int soft = ReadInt(text, "SoftModeFlag", Kind::OneChar, 0);
    int window = ReadInt(text, "WindowModeFlag", Kind::TwoChars, 1);
    int sound = ReadInt(text, "SEandBGM", Kind::OneChar, 3);
    int skip = ReadInt(text, "FrameSkip", Kind::OneChar, 0);
    g.Proxy = ReadText(text, "Proxy");
    g.ProxyPort = ReadText(text, "ProxyPort");
    g.ScreenShotFlag = ReadInt(text, "ScreenShotFlag", Kind::OneChar, 1);
    g.F12_Reset = ReadInt(text, "F12_Reset", Kind::OneChar, 1);
    g.Display_Number = ReadInt(text, "Display_Number", Kind::OneChar, 0);
    g.Old_DirectX_Use = ReadInt(text, "Old_DirectX_Use", Kind::OneChar, 0);
    g.ClipBoard_Use = ReadInt(text, "ClipBoard_Use", Kind::OneChar, 1);
    g.MainText_to_ClipBoard = ReadInt(text, "MainText_to_ClipBoard", Kind::OneChar, 0);
    g.SelectedText_to_ClipBoard_F2 = ReadInt(text, "SelectedText_to_ClipBoard_F2", Kind::OneChar, 0);
    g.DebugWindow_Width = ReadInt(text, "DebugWindow_Width", Kind::Number, -1);
    g.DebugWindow_Height = ReadInt(text, "DebugWindow_Height", Kind::Number, -1);
    g.StartWindowScale = ReadInt(text, "Start_Window_Scale[x0.1]", Kind::RestOfLineNumber, -1);
    g.NextBoot_BasicFolder = ReadText(text, "NextBoot_BasicFolder");
    if (start) *start = startValue;
    if (softMode) *softMode = soft;
    if (windowMode) *windowMode = window;
    if (seAndBgm) *seAndBgm = sound;
    if (frameSkip) *frameSkip = skip;
}

int ReadGameIni(int* start, int* softMode, int* windowMode, int* seAndBgm, int* frameSkip) {
    ParseGameIniText(ReadIniFile(), start, softMode, windowMode, seAndBgm, frameSkip);
    return 1;
}

std::string ComposeGameIniText(int start, int frameSkip) {
    const GameIniSettings& g = g_GameIni;
    std::string text = FormatText(LocalizeText(kTemplate), start, g.SoftModeFlag, g.WindowModeFlag, g.SEandBGM,
                              frameSkip, g.Proxy.c_str(), g.ProxyPort.c_str(), g.ScreenShotFlag, g.F12_Reset,
                              g.Display_Number, g.Old_DirectX_Use, g.ClipBoard_Use, g.MainText_to_ClipBoard,
                              g.SelectedText_to_ClipBoard_F2);
    if (g.DebugWindow_Width != -1 && g.DebugWindow_Height != -1)
        text += FormatText("DebugWindow_Width=%d\r\nDebugWindow_Height=%d\r\n", g.DebugWindow_Width, g.DebugWindow_Height);
    text += FormatText("Start_Window_Scale[x0.1]=%d\n", g.StartWindowScale);
    text += FormatText(LocalizeText("NextBoot_BasicFolder=%s\n"), g.NextBoot_BasicFolder.c_str());
    return text;
}

namespace {
bool g_readInFull = false;
} // namespace

void MarkGameIniReadInFull() { g_readInFull = true; }
bool IsGameIniReadInFull() { return g_readInFull; }

bool WriteGameIniAtExit(int frameSkipMode) { return g_readInFull && WriteGameIni(0, frameSkipMode); }

bool WriteGameIni(int start, int frameSkip) {
    const std::string text = ComposeGameIniText(start, frameSkip);
    // The file keeps the line ends of a text-mode write: every LF is stored
    // as CR LF.
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() + text.size() / 8);
    for (char ch : text) {
        if (ch == '\n') bytes.push_back('\r');
        bytes.push_back(uint8_t(ch));
    }
    // Written beside the old file and put in its place in one step, as a
    // save is: a full disk or a failed write leaves the player's settings
    // as they were instead of a cut-off file. Where no file may be made
    // beside it, or the old one may not be swapped (held open by a backup
    // or sync tool), the text goes into Game.ini itself.
    const std::string path = WideToUtf8(IniPath());
    using DuZiz::FileWriteResult;
    FileWriteResult result = DuZiz::WriteFileReplacing(path, bytes.data(), bytes.size());
    if (result == FileWriteResult::kNotReplaced && WriteInPlace(bytes)) result = FileWriteResult::kWritten;
    if (result != FileWriteResult::kWritten) {
        ShowMessageBox(LocalizeText("Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"),
                       LocalizeText("書き込みエラー"), nullptr, MB_OK);
        return false;
    }
    return true;
}
