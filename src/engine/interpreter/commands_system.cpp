// Commands 1000, 1001 and 10001. Refused paths, failed screen images and
// failed copies of command 1000 are reported and end the command; the
// extended command reports only its two missing separators and refused
// paths. Both always let the event go on (a restart never returns).
#include "engine/interpreter/commands_system.h"
#include "core/library.h"
#include "data/data_globals.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/picture/picture_image_cache.h"
#include "engine/shell/debug_window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/shell/game_ini.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/save_manager.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include "font_input/font/font.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/screen_capture.h"
#include "sound_movie/sound_system.h"
#include <windows.h>
#include <shellapi.h>
#include <algorithm>
#include <cctype>
#include <cwctype>

namespace {

// The highest chip-image index a setting may create: far beyond the chips
// of any tileset, and small enough that a stray number costs no memory.
constexpr size_t kMaxChipImageIndex = 100000;

constexpr const char* kOutsideFolder = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

void ShutDownForRestart() {
    FlushPendingSaveWrites();
    if (DebugWindowOpen) DestroyDebugWindow();
    DuZiz::DeleteAllGraphs();
    DuZiz::DeleteAllSoundHandles();
    DuZiz::ReinitializeFontsWithDefault();
    WriteGameIniAtExit(g_SystemState.frameSkipMode);
    SetCurrentDirectoryW(GetProgramFolderW().c_str());
    for (const std::wstring& font : PrivateFontList) RemoveFontResourceExW(font.c_str(), FR_PRIVATE, nullptr);
    LibraryEnded = 1;
    DuZiz::LockedTerminateLibrary();
}

void LaunchProgram(const std::string& options) {
    wchar_t program[520] = {};
    GetModuleFileNameW(nullptr, program, 520);
    program[519] = 0;
    ShellExecuteW(nullptr, nullptr, program, Utf8ToWide(options).c_str(), L"", SW_SHOWNORMAL);
}

const RestartLinks kDefaultRestart = {ShutDownForRestart, LaunchProgram, [] { ExitProcess(0); }};

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(uint8_t(text[i])) != std::tolower(uint8_t(prefix[i]))) return false;
    return true;
}

std::string GameTitleText() { return g_BasicGameData.strings.empty() ? std::string() : g_BasicGameData.strings[0]; }

void Report(const std::string& message, const std::string& detail) {
    ReportStateError(true, message, detail, GetEventLocationText());
}

// The canonical full path, folded to upper case, for comparing two names
// of one file.
std::wstring FullPathKey(const std::wstring& path) {
    wchar_t buffer[1024];
    DWORD n = GetFullPathNameW(path.c_str(), 1024, buffer, nullptr);
    std::wstring full = n > 0 && n < 1024 ? std::wstring(buffer, n) : path;
    for (wchar_t& c : full) c = wchar_t(std::towupper(c));
    return full;
}

// True when `file` lies in the data folder by any spelling the file system
// accepts (a short name, say), not only by the folder's own name: both are
// compared as full, long, upper-case paths.
bool IsInDataFolder(const std::wstring& file) {
    auto key = [](const std::wstring& path) {
        std::wstring full = FullPathKey(path);
        // A path of MAX_PATH or more names no file that DeleteFileW reaches,
        // and the long-name lookup of some Windows layers (Wine's) overruns
        // a buffer of its own on a path of a thousand characters or more.
        if (full.size() >= MAX_PATH) return full;
        wchar_t buffer[1024];
        DWORD n = GetLongPathNameW(full.c_str(), buffer, 1024);
        if (n > 0 && n < 1024) full.assign(buffer, n);
        for (wchar_t& c : full) c = wchar_t(std::towupper(c));
        return full;
    };
    std::wstring folder = key(Utf8ToWide(GetProgramFolder() + DataFolder));
    if (folder.empty() || folder.back() != L'\\') folder += L'\\';
    return key(file).compare(0, folder.size(), folder) == 0;
}

// Copies one file over another; copying a file onto itself leaves it as it
// is (the system's copy could empty it). False with the system's error.
// Either file may be a save: variables of saves written this frame reach
// the disk first, so that a copy carries them and none of them is written
// over the copy at the end of the frame; and the save cache forgets the
// destination, so that its next read reads the copy.
bool CopyOneFile(const std::string& source, const std::string& destination, DWORD& error) {
    const std::wstring from = Utf8ToWide(source), to = Utf8ToWide(destination);
    error = 0;
    if (FullPathKey(from) == FullPathKey(to)) {
        if (GetFileAttributesW(from.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        error = ERROR_FILE_NOT_FOUND;
        return false;
    }
    FlushPendingSaveWrites();
    if (CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        ForgetReplacedSave(destination);
        return true;
    }
    error = GetLastError();
    return false;
}

// Base folder and relative path of a checked text; false (reported) when
// the text could leave the game folder.
bool ResolvePath(const std::string& text, std::string& base, std::string& relative) {
    if (!IsSafeRelativePath(text, 1)) {
        Report(LocalizeText(kOutsideFolder), text);
        return false;
    }
    const std::string title = GameTitleText();
    base = ResolveMyGamesPath(text, title, 1);
    relative = ResolveMyGamesPath(text, title, 2);
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '\\';
    return true;
}

// The file of a checked text with the missing folders on its way created.
bool PrepareFile(const std::string& text, std::string& relative, std::string& file) {
    std::string base;
    if (!ResolvePath(text, base, relative)) return false;
    CreateFoldersForPath(relative, base);
    file = base + relative;
    return true;
}

// A path of the extended command: below the game folder when it is safe;
// refused (reported) otherwise.
bool ExtendedPath(const std::string& text, std::string& file) {
    if (!IsSafeRelativePath(text, 1)) {
        Report(LocalizeText(kOutsideFolder), text);
        return false;
    }
    file = GetProgramFolder() + text;
    return true;
}

bool SaveScreenImage(const std::string& file, bool png) {
    if (!png) return DuZiz::SaveScreenToJpegFile(file.c_str(), 85) != -1;
    const int graph = DuZiz::CreateRenderTargetGraph(ScreenWidth, ScreenHeight, 0);
    if (graph == -1) return false;
    DuZiz::CopyDrawScreenToGraph(ScreenWidth, ScreenHeight, graph);
    const int saved = DuZiz::SaveGraphToPngFile(graph, file.c_str());
    DuZiz::DeleteGraph(graph);
    return saved != -1;
}

// True when `file` names the running program.
bool IsRunningProgram(const std::wstring& file) {
    wchar_t program[520] = {};
    GetModuleFileNameW(nullptr, program, 520);
    program[519] = 0;
    return FullPathKey(file) == FullPathKey(program);
}

// The fields of a chip-image setting: "s,x,y/frames,step", each field up
// to its separator; a missing separator lets its field run to the end and
// leaves the later fields empty.
void SplitChipFields(const std::string& text, int32_t (&fields)[5]) {
    static const char kSeparators[4] = {',', ',', '/', ','};
    size_t from = 0;
    bool ended = false;
    for (int f = 0; f < 5; ++f) {
        if (ended) {
            fields[f] = 0;
            continue;
        }
        size_t end = f < 4 ? text.find(kSeparators[f], from) : text.find(',', from);
        if (end == std::string::npos) {
            end = text.size();
            ended = true;
        }
        fields[f] = ReadLeadingInteger(text.substr(from, end - from));
        from = end + 1;
    }
}

// Shuts down, starts the program again with `options` and ends.
void Restart(const std::string& options);

} // namespace

RestartLinks g_RestartLinks = kDefaultRestart;
const RestartLinks& DefaultRestartLinks() { return kDefaultRestart; }

std::string RestartOptions(std::string options, bool testPlay, bool debugWindowOption) {
    if (testPlay && options.find("Test_Of_Main") == std::string::npos) options += " Test_Of_Main";
    if (debugWindowOption && options.find("Use_Debug_Window") == std::string::npos) options += " Use_Debug_Window";
    return options;
}

std::string SavedImageReloadName(const std::string& text, const std::string& relative) {
    if (StartsWith(text, "<<MYGAMES>>")) return text;
    const std::string name = ReplaceAll(relative, "\\", "/");
    return StartsWith(name, DataFolder) ? name : "../" + relative;
}

bool Game_EventInterpreter::CommandFileOperation() {
    const EventCommand& c = *currentCommand;
    const InterpreterLinks& links = g_InterpreterLinks;
    switch (Arg(1)) {
    case 0:
    case 4: {
        std::string relative, file;
        const std::string text = links.expandFileText(CommandString(c, 0), this);
        if (!PrepareFile(text, relative, file)) return true;
        if (!SaveScreenImage(file, Arg(1) == 4)) {
            Report(LocalizeText("スクリーンショットの保存に失敗しました."), relative);
            return true;
        }
        ReloadImagesOfFile(SavedImageReloadName(text, relative));
        return true;
    }
    case 1: {
        std::string base, relative;
        if (!ResolvePath(links.expandFileText(CommandString(c, 0), this), base, relative)) return true;
        CreateFoldersForPath(relative + "/", base);
        return true;
    }
    case 2: {
        const std::string source = links.expandFileText(CommandString(c, 0), this);
        const std::string destination = links.expandFileText(CommandString(c, 1), this);
        for (const std::string* text : {&source, &destination}) {
            if (!IsSafeRelativePath(*text, 1)) {
                Report(LocalizeText(kOutsideFolder), *text);
                return true;
            }
        }
        std::string relative, from, to;
        PrepareFile(source, relative, from);
        PrepareFile(destination, relative, to);
        DWORD error = 0;
        if (!CopyOneFile(from, to, error))
            Report(LocalizeText("ファイルのコピーに失敗しました。"),
                   source + " => " + destination + "   / Error " + IntToText(int(error)));
        return true;
    }
    case 3: {
        const std::string text = links.expandFileText(CommandString(c, 0), this);
        if (!IsSafeRelativePath(text, 1)) {
            Report(LocalizeText(kOutsideFolder), text);
            return true;
        }
        // Either separator names the data folder.
        const std::string name = ReplaceAll(text, "\\", "/");
        const std::wstring file = Utf8ToWide(GetProgramFolder() + text);
        if (StartsWithIgnoringCase(name, DataFolder) || IsInDataFolder(file)) {
            Report(LocalizeText("Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。"), text);
            return true;
        }
        if (!IsRunningProgram(file)) DeleteFileW(file.c_str());
        InvalidateCachedSave(text);
        return true;
    }
    case 5: {
        const int64_t sum = int64_t(g_EngineState.waitDebt) + GetVariable(Arg(2));
        g_EngineState.waitDebt = int32_t(std::clamp<int64_t>(sum, 0, INT32_MAX));
        return true;
    }
    case 6: // as the restart command without options of its own
        Restart(RestartOptions(CommandLineText, g_StateLinks.testPlay(), DebugWindowRequested == 1));
        return true;
    default: return true;
    }
}

bool Game_EventInterpreter::CommandRestartProgram() {
    const EventCommand& c = *currentCommand;
    std::string options = c.strings.empty() ? CommandLineText : g_InterpreterLinks.expandFileText(c.strings[0], this);
    Restart(RestartOptions(options, g_StateLinks.testPlay(), DebugWindowRequested == 1));
    return true;
}

namespace {

void Restart(const std::string& options) {
    g_RestartLinks.shutDown();
    g_RestartLinks.launch(options);
    g_RestartLinks.exitProcess();
}

} // namespace

bool Game_EventInterpreter::CommandSystemExtended() {
    const EventCommand& c = *currentCommand;
    const InterpreterLinks& links = g_InterpreterLinks;
    switch (Arg(1)) {
    case 14: Restart(CommandLineText); return true;
    case 16: {
        std::string folder;
        if (ExtendedPath(CommandString(c, 0), folder)) CreateDirectoryW(Utf8ToWide(folder).c_str(), nullptr);
        return true;
    }
    case 17: {
        std::string file;
        if (ExtendedPath(links.expandFileText(CommandString(c, 0), this), file))
            DuZiz::SaveScreenToJpegFile(file.c_str(), 95);
        return true;
    }
    case 18: {
        const std::string text = links.expandFileText(CommandString(c, 0), this);
        const size_t at = text.find(">>");
        if (at == std::string::npos) {
            ReportStateError(true, "[Copy Error] Not found \">>\"", GetEventLocationText(), "");
            return true;
        }
        std::string from, to;
        if (!ExtendedPath(text.substr(0, at), from) || !ExtendedPath(text.substr(at + 2), to)) return true;
        DWORD error = 0;
        CopyOneFile(from, to, error);
        return true;
    }
    case 20: {
        Game_SystemState& s = g_SystemState;
        const std::string text = links.expandFileText(CommandString(c, 0), this);
        if (text == "RESET") {
            s.chipImageNames.clear();
            s.chipOffsetsX.clear();
            s.chipOffsetsY.clear();
            s.chipFrameCounts.clear();
            s.chipFrameSteps.clear();
            return true;
        }
        const size_t at = text.find("=>");
        if (at == std::string::npos) {
            ReportStateError(true, "[MapSetting Error] Not found \"=>\"", GetEventLocationText(), "");
            return true;
        }
        int32_t f[5];
        SplitChipFields(text.substr(at + 2), f);
        if (f[0] <= 0 || f[0] == INT32_MAX) return true;
        const size_t i = size_t(f[0]) + 1;
        // One entry per chip number: a number beyond what a tileset can
        // hold would only exhaust memory.
        if (i > kMaxChipImageIndex) return true;
        if (i >= s.chipImageNames.size()) {
            s.chipImageNames.resize(i + 1);
            s.chipOffsetsX.resize(i + 1, 0);
            s.chipOffsetsY.resize(i + 1, 0);
            s.chipFrameCounts.resize(i + 1, 0);
            s.chipFrameSteps.resize(i + 1, 0);
        }
        s.chipImageNames[i] = text.substr(0, at);
        s.chipOffsetsX[i] = f[1];
        s.chipOffsetsY[i] = f[2];
        s.chipFrameCounts[i] = std::max(f[3], 1);
        s.chipFrameSteps[i] = std::max(f[4], 1);
        g_EngineState.tilesetChanged = true;
        return true;
    }
    default: return true;
    }
}
