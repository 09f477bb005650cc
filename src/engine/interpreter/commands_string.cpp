// The string operation command: assigning, appending, cutting lines and
// characters, searching, removing and replacing in a string variable, the
// "<<...>>" queries, text files, folder listings and base64 of files inside
// the game folder, and the text input.
// Every file name passes the game-folder check before any file access: a
// name with a drive letter, "..", a rooted or UNC path is refused (the
// "<<MYGAMES>>" placeholder still resolves to the user's game folder).
// File sizes are checked before a file is read whole.
#include "core/char_code.h"
#include "data/file_layer.h"
#include "data/file_replace.h"
#include "data/data_read_stream.h"
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/stream_function_table.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/interpreter/commands_variable.h"
#include "engine/interpreter/common_event_prepass.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/picture/text_codes.h"
#include "engine/picture/text_expansion.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <windows.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const std::string kBackslashTag("\x01\x02\x01", 3);
const char* const kOutsideFolder = "エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";
const char* const kRelativeOnly = "[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。";
constexpr int64_t kMaxFileBytes = 64 << 20;   // larger text files are not read

void Report(const std::string& message, const std::string& detail) {
    ReportStateError(true, message, detail, GetEventLocationText());
}

bool TestPlayOn() { return g_StateLinks.testPlay(); }

std::string GameTitle() { return g_BasicGameData.strings.empty() ? std::string() : g_BasicGameData.strings[0]; }

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Names of event commands stay inside the game folder: no drive letter,
// no "..", no rooted, UNC or "./" forms.
bool NameRefused(const std::string& name) {
    if (name.find(':') != std::string::npos || name.find("..") != std::string::npos) return true;
    return !IsSafeRelativePath(name, 1);
}

void ReportRefused() {
    if (TestPlayOn()) Report(LocalizeText(kRelativeOnly), LocalizeText(kOutsideFolder));
}

// The whole file through the file layer (plain folders and archives);
// false when it cannot be opened or is too large.
bool ReadWholeFile(const std::string& name, std::string& bytes) {
    std::string path = StartsWith(name, "<<") ? ResolveMyGamesPath(name, GameTitle(), 0) : name;
    CheckPathLength(path);
    int64_t size = DuZiz::GetFileSizeByPath(path.c_str());
    if (size < 0 || size > kMaxFileBytes) return false;
    int handle = DuZiz::OpenFileHandle(path.c_str());
    if (handle == 0) return false;
    bytes.assign(size_t(size), '\0');
    int64_t got = size > 0 ? DuZiz::ReadFileHandle(&bytes[0], size_t(size), handle) : 0;
    DuZiz::CloseFileHandle(handle);
    if (got < 0) return false;
    bytes.resize(size_t(std::min(got, size)));
    return true;
}

// The existence queries look where the command saves and loads: inside
// the game folder, or below the game's documents folder by the
// placeholder. A name that leaves them (a drive, a share, "..") is
// looked for nowhere and answers as missing.
bool FindPath(const std::string& name, bool folderOnly) {
    if (NameRefused(name)) return false;
    const std::string path = StartsWith(name, "<<") ? ResolveMyGamesPath(name, GameTitle(), 0) : name;
    DuZiz::FindFileData data{};
    DuZiz::FindHandle find = DuZiz::FileFindFirst(path.c_str(), &data);
    if (find == -1) return false;
    bool folder = data.directory != 0;
    DuZiz::FileFindClose(find);
    return !folderOnly || folder;
}

// The leading number of a query's argument.
int32_t ArgumentNumber(const std::string& text) { return LeadingDecimalValue(text); }

// Backslashes and backslash tags hidden behind one byte while the text
// is expanded and flattened.
std::string ProtectBackslashes(std::string text, const std::string& by) {
    return ReplaceAll(ReplaceAll(std::move(text), kBackslashTag, by), "\\", by);
}

} // namespace

// The answer of a "<<...>>" query; false when `s` is no query.
bool Game_EventInterpreter::AnswerQuery(const std::string& s, std::string& answer) {
    if (!StartsWith(s, "<<") || ResolveMyGamesPath(s, GameTitle(), 4) == "1") return false;
    const InterpreterLinks& links = g_InterpreterLinks;
    auto after = [&](const char* key) { return s.substr(std::string(key).size()); };
    if (StartsWith(s, "<<GET_SOUNDTIME>>")) {
        answer = IntToText(links.soundLengthMs(after("<<GET_SOUNDTIME>>")));
    } else if (StartsWith(s, "<<GET_FILE_EXIST>>")) {
        answer = FindPath(after("<<GET_FILE_EXIST>>"), false) ? "1" : "0";
    } else if (StartsWith(s, "<<GET_DIRECTORY_EXIST>>")) {
        std::string path = after("<<GET_DIRECTORY_EXIST>>");
        if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
        answer = FindPath(path, true) ? "1" : "0";
    } else if (StartsWith(s, "<<GET_MAPEVENT_ID_FROM_NAME>>")) {
        // Of events that share the name, the later one in the map's order
        // answers, as in the map's name index.
        std::string name = after("<<GET_MAPEVENT_ID_FROM_NAME>>");
        answer = "-1";
        for (int i = 0, n = links.eventCount(); i < n; ++i) {
            InterpreterEvent* e = links.eventAt(i);
            if (e && links.mapEventName(i) == name) answer = IntToText(e->Id());
        }
    } else if (StartsWith(s, "<<GET_MAPEVENT_NAME_FROM_ID>>")) {
        int32_t id = ArgumentNumber(after("<<GET_MAPEVENT_NAME_FROM_ID>>"));
        answer = "<<NotFound>>";
        for (int i = 0, n = links.eventCount(); i < n; ++i) {
            InterpreterEvent* e = links.eventAt(i);
            if (e && e->Id() == id) answer = links.mapEventName(i);
        }
    } else if (StartsWith(s, "<<GET_COMMONEVENT_ID_FROM_NAME>>")) {
        auto it = CommonEventNameIndex.find(after("<<GET_COMMONEVENT_ID_FROM_NAME>>"));
        answer = it == CommonEventNameIndex.end() ? "-1" : IntToText(it->second);
    } else if (StartsWith(s, "<<GET_FILENAME_FROM_PICTURE>>")) {
        answer = links.pictureFileName(ArgumentNumber(after("<<GET_FILENAME_FROM_PICTURE>>")));
        if (answer.empty()) answer = "<<NotFound>>";
    } else if (StartsWith(s, "<<GET_TILE_FILENAME>>")) {
        int32_t n = ArgumentNumber(after("<<GET_TILE_FILENAME>>"));
        answer = n >= 0 && n <= 31 ? links.tilesetImageName(n) : std::string("<<NotFound>>");
    } else if (StartsWith(s, "<<GET_MAPEV_FILENAME>>")) {
        // A map event that exists answers with its graphic, empty when it
        // shows none; a party member without a graphic counts as absent
        // (the party always holds five follower records).
        int32_t id = ArgumentNumber(after("<<GET_MAPEV_FILENAME>>"));
        if (id >= 0) {
            answer = MapEventById(id) ? links.characterGraphicText(id) : std::string("<<NotFound>>");
        } else {
            answer = id == -1 || id < -7 ? std::string() : links.characterGraphicText(id);
            if (answer.empty()) answer = "<<NotFound>>";
        }
    } else if (StartsWith(s, "<<GET_STRING_WIDTH_COUNT>>")) {
        std::string text = ProtectBackslashes(after("<<GET_STRING_WIDTH_COUNT>>"), "X");
        text = CodedTextToPlain(links.expandText(text, this));
        text = ReplaceAll(ReplaceAll(text, "\r\n", ""), "\n", "");
        answer = IntToText(GetTextDisplayWidth(text));
    } else if (StartsWith(s, "<<CUT_STRING_WIDTH_COUNT=")) {
        size_t close = s.find(">>");
        if (close == std::string::npos) {
            answer = s;
        } else {
            int32_t width = ArgumentNumber(s.substr(25, close - 25));
            std::string text = ProtectBackslashes(s.substr(close + 2), std::string(1, '\x04'));
            text = CodedTextToPlain(links.expandText(text, this));
            answer = ReplaceAll(CutTextToWidth(text, width, false), std::string(1, '\x04'), "\\");
        }
    } else {
        return false;
    }
    return true;
}

namespace {

// A game of the older format exchanges every text in its code page.
bool OldFormatGame() { return g_BasicGameData.utf8 == 0; }

// Text file content: zero-terminated, converted from the game's code page
// when asked or needed, without its byte-order mark.
std::string DecodeTextFile(std::string bytes, int32_t readMode) {
    size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    bool bom = StartsWith(bytes, "\xEF\xBB\xBF");
    bool convert = OldFormatGame() || (!bom && (readMode == 2 || (readMode != 1 && !IsValidUtf8(bytes.c_str()))));
    if (convert) {
        int length = 0;
        bytes = LocaleTextToUtf8(bytes, &length, LocaleNameOfCharacterSet(GameCharacterSet));
    }
    if (StartsWith(bytes, "\xEF\xBB\xBF")) bytes.erase(0, 3);
    return bytes;
}

// The entries of a folder (not "." and ".."), one per line; false when it
// is no folder.
bool ListFolder(const std::string& path, std::string& out) {
    std::wstring pattern = Utf8ToWide(path);
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    DWORD attributes = GetFileAttributesW(pattern.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    pattern += L'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    std::wstring names;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            if (!names.empty()) names += L'\n';
            names += name;
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    out = WideToUtf8(names);
    return true;
}

bool UpperContains(std::string text, const char* part) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; });
    return text.find(part) != std::string::npos;
}

} // namespace

// The save of sub-operation 0x600: the target's text into the named file.
void Game_EventInterpreter::SaveTextFile(const std::string& source, const std::string& content) {
    // The name and the text leave the tag world: tags become their codes
    // again, so a backslash kept as a tag is written as a backslash.
    const std::string name = ConvertTagsToTextCodes(source);
    if (name.empty() && TestPlayOn()) {
        Report(LocalizeText("[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"), "");
        return;
    }
    if (name.find(':') != std::string::npos || name.find("..") != std::string::npos) {
        ReportRefused();
        return;
    }
    if (!IsSafeRelativePath(name, 1)) {
        Report(LocalizeText(kOutsideFolder), name);
        return;
    }
    std::string title = GameTitle();
    std::string base = ResolveMyGamesPath(name, title, 1);
    std::string relative = ResolveMyGamesPath(name, title, 2);
    if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
    CreateFoldersForPath(relative, base);
    std::string path = base + relative;
    if ((UpperContains(path, "BASICDATA\\") || UpperContains(path, "BASICDATA/")) &&
        (UpperContains(path, ".DAT") || UpperContains(path, ".PROJECT"))) {
        Report(LocalizeText("【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはできません。"), path);
        return;
    }
    std::string text = ConvertTagsToTextCodes(content);
    if (OldFormatGame()) text = WideToLocaleText(Utf8ToWide(text), LocaleNameOfCharacterSet(GameCharacterSet));
    if (Arg(4) == 1 && !StartsWith(text, "\xEF\xBB\xBF")) text.insert(0, "\xEF\xBB\xBF");
    // The line ends of a text-mode write: every LF is stored as CR LF. The
    // file is replaced whole: a text that does not reach the disk in full
    // (a full disk) is reported and leaves the previous file as it was.
    text = ReplaceAll(std::move(text), "\n", "\r\n");
    switch (DuZiz::WriteFileReplacing(path, text.data(), text.size())) {
    case DuZiz::FileWriteResult::kWritten: break;
    case DuZiz::FileWriteResult::kNotReplaced:
        Report(LocalizeText("【テキスト出力】 ファイルを出力できませんでした。"),
               std::string(LocalizeText("フォルダが存在しないか、アクセス制限されている可能性があります")) + "\n" + path);
        break;
    default: Report(LocalizeText("【テキスト出力】 ファイルを出力できませんでした。"), path); break;
    }
}

bool Game_EventInterpreter::CommandStringOperation() {
    const InterpreterLinks& links = g_InterpreterLinks;
    const int32_t flags = Arg(2);
    const int32_t source = flags & 15;
    const int32_t sub = flags & 0x40F00;
    if (source == 3 && g_EngineState.textInputOpen) return false;

    VariableId target = Arg(1);
    if (flags & 0x10) target = GetVariable(target);
    const bool numberTarget = IsNumberVariableId(target);
    auto readTarget = [&] { return numberTarget ? std::string(IntToText(GetVariable(target))) : GetStringVariable(target); };

    std::string t;
    switch (sub) {
    case 0x100: case 0x600: case 0x800: case 0x900: case 0xA00: case 0xB00: case 0xF00: t = readTarget(); break;
    default: break;
    }

    // The source text, and where a cut writes the rest back.
    VariableId sourceId = Arg(3);
    if (source == 2 && sourceId >= 1000000 && IsNumberVariableId(sourceId)) sourceId = GetVariable(sourceId);
    std::string s;
    switch (source) {
    case 0: s = links.expandText(CommandString(*currentCommand, 0), this); break;
    case 1:
    case 2: s = GetStringVariable(sourceId); break;
    default: break;
    }
    // What a cut leaves in the source: stored only once the cut part is
    // ready for the target, so that a cut that fails takes nothing.
    std::string rest;
    bool cut = false;
    auto writeBack = [&](std::string left) {
        rest = std::move(left);
        cut = source == 1 || source == 2;
    };

    if (source == 3) {
        int32_t length = GetVariable(Arg(3));
        if (GameDataVersion() < 230 || OldFormatGame()) length = int32_t(std::clamp<int64_t>(int64_t(length) * 3 / 2, INT32_MIN, INT32_MAX));
        length = std::clamp(length, 4, 5000);
        std::string initial;
        if (flags & 0x2000) initial = ReplaceAll(readTarget(), kBackslashTag, "\\");
        int handle = links.openTextInput(length, (flags & 0x1000) != 0, initial);
        if (handle != -1) {
            g_EngineState.textInputOpen = 1;
            g_SystemState.textInputState = 1;
            textInputHandle = handle;
            // Opened here, it is this interpreter's to close, whatever
            // copy this interpreter began as.
            ownsTextInput_ = true;
            textInputMaxLength = length;
            textInputNoCancel = (flags & 0x1000) ? 0 : 1;
            textInputTarget = target;
            textInputOriginal = t;
        }
        t.clear();
        s.clear();
    }

    switch (sub) {
    case 0x200:
    case 0x300: {
        s = ReplaceAll(s, "\r", "");
        int at = FindInCodedText(s, "\n", 0);
        std::string rest = at < 0 ? std::string() : s.substr(size_t(at) + 1);
        if (at >= 0) s.resize(size_t(at));
        if (sub == 0x300) writeBack(rest);
        break;
    }
    case 0x400: {
        size_t size = 0;
        if (!s.empty()) {
            if (s[0] == '\x01') {
                size = s.size() > 1 ? size_t(uint8_t(s[1])) + 1 : 1;
            } else {
                int bytes = DuZiz::MeasureCharBytesInFormat(DuZiz::kEncodingUtf8, s.data());
                if (bytes < 1) {
                    Report(LocalizeText("【文字列操作】処理に失敗しました。ファイル読み込み時の文字コードが違う可能性があります(内部処理はUTF-8)"), s);
                    bytes = 1;
                }
                size = size_t(bytes);
            }
            size = std::clamp<size_t>(size, 1, s.size());
        }
        writeBack(s.substr(size));
        s.resize(size);
        break;
    }
    case 0x40100: {
        size_t last = 0;
        for (size_t p = 0; p < s.size();) {
            last = p;
            size_t step = 1;
            if (s[p] == '\x01') step = p + 1 < s.size() ? size_t(uint8_t(s[p + 1])) + 1 : 1;
            else if (int bytes = DuZiz::MeasureCharBytesInFormat(DuZiz::kEncodingUtf8, s.data() + p); bytes > 0) step = size_t(bytes);
            p += std::max<size_t>(step, 1);
        }
        writeBack(s.substr(0, last));
        s.erase(0, last);
        break;
    }
    case 0x500: {
        std::string answer;
        if (AnswerQuery(s, answer)) {
            s = answer;
        } else {
            std::string name = ConvertTagsToTextCodes(s);
            if (NameRefused(name)) {
                ReportRefused();
                return true;
            }
            std::string bytes;
            s = ReadWholeFile(name, bytes) ? DecodeTextFile(std::move(bytes), Arg(4)) : std::string("<NoFile>");
        }
        g_EngineState.commandsThisFrame += 50;
        break;
    }
    case 0x600:
        g_EngineState.commandsThisFrame += 50;
        SaveTextFile(s, t);
        return true;
    case 0x700: {
        std::string name = ConvertTagsToTextCodes(s);
        if (!IsSafeRelativePath(name, 1) || name.find(':') != std::string::npos) {
            if (TestPlayOn()) Report(LocalizeText(kRelativeOnly), name);
            s = "<<ERROR>>";
            break;
        }
        std::string resolved = ResolveMyGamesPath(name, GameTitle(), 0);
        std::string full = resolved == name ? ProgramFolderPath + name : resolved;
        if (!ListFolder(full, s)) {
            if (TestPlayOn() && !name.empty())
                Report(LocalizeText("[文字列操作]ﾃｽﾄ専用ｴﾗｰ:指定されたフォルダが存在しないか、暗号化データ内のファイルリストは読み込めません。"), name);
            s = "<<ERROR>>";
        }
        break;
    }
    case 0x800:
    case 0x900: {
        t = ReplaceAll(t, "\\", kBackslashTag);
        std::string by = sub == 0x900 ? links.expandText(CommandString(*currentCommand, 1), this) : std::string();
        if (!s.empty()) {
            // Built in one pass (a text loaded from a file may hold a match
            // on every line); the search goes on behind each match in the
            // original, which is the text behind the inserted replacement.
            std::string out;
            size_t done = 0;
            for (int at = FindInCodedText(t, s, 0); at >= 0; at = FindInCodedText(t, s, int(done))) {
                out.append(t, done, size_t(at) - done);
                out += by;
                done = size_t(at) + s.size();
            }
            if (done > 0) t = out.append(t, done, std::string::npos);
        }
        s.clear();
        break;
    }
    case 0xA00:
    case 0xB00: {
        t = ReplaceAll(t, "\\", kBackslashTag);
        s = ReplaceAll(s, "\r", "");
        int at = s.empty() ? -1 : FindInCodedText(t, s, 0);
        if (at < 0) t = "<<NotFound>>";
        else t = sub == 0xA00 ? t.substr(0, size_t(at)) : t.substr(size_t(at) + s.size());
        s.clear();
        break;
    }
    case 0xE00: {
        std::string name = ConvertTagsToTextCodes(s);
        if (NameRefused(name)) {
            ReportRefused();
            return true;
        }
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
        for (const char* end : {"commonevent.dat", "database.dat", "database.project", "cdatabase.dat", "cdatabase.project",
                                "sysdatabase.dat", "sysdatabase.project", ".mps"}) {
            if (lower.size() >= strlen(end) && lower.compare(lower.size() - strlen(end), std::string::npos, end) == 0) {
                Report(LocalizeText("【文字列操作】セキュリティの都合で、Base64読込では以下のファイルを読み込めません。"), name);
                return true;
            }
        }
        std::string bytes;
        s = ReadWholeFile(name, bytes) ? EncodeBase64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())
                                       : std::string("<NoFile>");
        g_EngineState.commandsThisFrame += 50;
        break;
    }
    case 0x40000: s = CodedTextToPlain(s); break;
    default: break;
    }

    std::string text = t + links.expandText(s, this);
    if (cut) SetStringVariable(sourceId, rest);
    if (numberTarget) SetVariable(target, LeadingDecimalValue(text));
    else SetStringVariable(target, text);
    return true;
}
