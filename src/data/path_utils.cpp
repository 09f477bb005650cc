#include "data/path_utils.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "data/data_globals.h"
#include <windows.h>
#include <shlobj.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
const std::string kMyGamesPlaceholder = "<<MYGAMES>>";

std::wstring UpperAscii(std::wstring s) {
    for (auto& c : s) if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
    return s;
}

} // namespace

bool IsDeviceName(std::string element) {
    size_t dot = element.find('.');
    if (dot != std::string::npos) element.resize(dot);
    while (!element.empty() && (element.back() == ' ' || element.back() == '.')) element.pop_back();
    for (auto& c : element) c = char(std::toupper(uint8_t(c)));
    if (element == "CON" || element == "PRN" || element == "AUX" || element == "NUL" ||
        element == "CONIN$" || element == "CONOUT$")
        return true;
    return element.size() == 4 && (element.compare(0, 3, "COM") == 0 || element.compare(0, 3, "LPT") == 0) &&
           element[3] >= '1' && element[3] <= '9';
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// End of the element that starts at `from` and of the separator after it.
size_t SkipElement(const std::wstring& path, size_t from) {
    size_t at = path.find_first_of(L"\\/", from);
    return at == std::wstring::npos ? path.size() : at + 1;
}

// Units of the root that names no folder to make: a network path's server
// and share ("\\server\share\"), and the "\\?\" and "\\.\" prefixes with
// the drive or volume after them ("\\?\C:\", "\\?\UNC\server\share\"):
// neither a server nor a prefix opens as a folder.
size_t RootLength(const std::wstring& path) {
    if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return 0;
    if (path.size() >= 4 && (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3])) {
        if (path.size() >= 8 && _wcsnicmp(path.c_str() + 4, L"UNC", 3) == 0 && IsSeparator(path[7]))
            return SkipElement(path, SkipElement(path, 8));
        return SkipElement(path, 4);
    }
    return SkipElement(path, SkipElement(path, 2));
}
} // namespace

std::wstring GetProgramFolderW() {
    wchar_t path[1024] = {};
    GetModuleFileNameW(nullptr, path, 1024);
    wchar_t drive[_MAX_DRIVE] = {}, dir[1024] = {};
    _wsplitpath_s(path, drive, _MAX_DRIVE, dir, 1024, nullptr, 0, nullptr, 0);
    return std::wstring(drive) + dir;
}

std::string GetProgramFolder() { return WideToUtf8(GetProgramFolderW()); }

bool MakeParentFolders(const std::wstring& path) {
    for (size_t at = path.find_first_of(L"\\/", std::max<size_t>(1, RootLength(path))); at != std::wstring::npos;
         at = path.find_first_of(L"\\/", at + 1)) {
        // A drive's root and a doubled separator name no folder to make.
        if (path[at - 1] == L':' || path[at - 1] == L'\\' || path[at - 1] == L'/') continue;
        const std::wstring folder = path.substr(0, at);
        if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
    }
    return true;
}

std::string CreateFoldersForPath(std::string path, std::string base) {
    if (path.find(":\\") != std::string::npos) return {};
    // The game's folder below the documents folder ("<<MYGAMES>>") does
    // not exist until a first file goes there; the program folder always does.
    MakeParentFolders(Utf8ToWide(base) + L"\\");
    SetCurrentDirectoryW(Utf8ToWide(base).c_str());
    path = ReplaceAll(path, "\\", "/");
    path = ReplaceAll(path, "..", "");
    base = ReplaceAll(base, "//", "/");
    if (path.size() > 1) {
        std::string folder = base;
        size_t from = 0;
        for (size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
            folder += path.substr(from, slash - from) + "/";
            std::wstring w = Utf8ToWide(folder);
            CreateDirectoryW(w.c_str(), nullptr);
            SetCurrentDirectoryW(w.c_str());
        }
    }
    SetCurrentDirectoryW(GetProgramFolderW().c_str());
    size_t last = path.rfind('/');
    return last == std::string::npos ? path : path.substr(last + 1);
}

// The tree is walked by UTF-16 names. Entries that a download extracted
// from a zip are written by UTF-16 names, which the system code page may
// not hold; and in a double-byte code page a character's second byte may
// be 0x5C (the last byte of "表" in code page 932), which a walk over the
// narrow text would take for a separator.
int MoveFolderTreeW(std::wstring from, std::wstring to) {
    for (std::wstring* p : {&from, &to})
        if (p->empty() || (p->back() != L'\\' && p->back() != L'/')) *p += L'\\';
    DWORD a = GetFileAttributesW(from.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || _wcsicmp(from.c_str(), to.c_str()) == 0)
        return 0;
    CreateDirectoryW(to.c_str(), nullptr);
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((from + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return 1;
    int ok = 1;
    do {
        if (fd.cFileName[0] == L'.') continue;
        std::wstring s = from + fd.cFileName, d = to + fd.cFileName;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A sub-folder whose entries all moved may still hold the ones
            // named with a leading "." and then stays, as the top folder does.
            if (MoveFolderTreeW(s, d)) RemoveDirectoryW(s.c_str());
            else ok = 0;
        } else if (!CopyFileW(s.c_str(), d.c_str(), FALSE) || !DeleteFileW(s.c_str())) {
            ok = 0;
        }
    } while (ok && FindNextFileW(h, &fd));
    FindClose(h);
    return ok;
}

int MoveFolderTree(const char* source, const char* destination) {
    if (!source || !destination) return 0;
    if (std::strlen(source) > 259 || std::strlen(destination) > 259) return 0;
    return MoveFolderTreeW(Utf8ToWide(SystemCodePageToUtf8(source)), Utf8ToWide(SystemCodePageToUtf8(destination)));
}

bool IsSafeRelativePath(std::string path, int refuseParent) {
    if (path.rfind("//", 0) == 0 || path.rfind("\\\\", 0) == 0) return false;
    if (path.find("..", 1) != std::string::npos) return false;
    if (path.find(':') != std::string::npos || path.find('%') != std::string::npos) return false;
    if (path.find(".\\") != std::string::npos || path.find("./") != std::string::npos) return false;
    if (refuseParent >= 1 && (path.find("../") != std::string::npos || path.find("..\\") != std::string::npos))
        return false;
    // Rooted paths, device names and anything whose canonical form climbs
    // out of the game folder. Windows drops trailing dots and blanks of each
    // element, so ".. " is a parent reference too.
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return false;
    int depth = 0;
    // The documents-folder placeholder stands for a folder: the name after
    // it is the first of the path there, and "<<MYGAMES>>NUL" names the
    // null device as surely as "NUL" does.
    size_t from = path.rfind(kMyGamesPlaceholder, 0) == 0 ? kMyGamesPlaceholder.size() : 0;
    while (from <= path.size()) {
        size_t end = path.find_first_of("/\\", from);
        if (end == std::string::npos) end = path.size();
        std::string element = path.substr(from, end - from);
        if (IsDeviceName(element)) return false;
        std::string trimmed = element;
        while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '.') && trimmed != "." && trimmed != "..")
            trimmed.pop_back();
        if (trimmed == "..") {
            if (--depth < 0) return false;
        } else if (!trimmed.empty() && trimmed != ".") {
            ++depth;
        }
        from = end + 1;
    }
    return true;
}

bool IsMovieFileName(std::string name) {
    if (name.size() <= 3 || name[name.size() - 4] != '.') return false;
    std::string ext = name.substr(name.size() - 3);
    for (auto& c : ext) c = char(std::tolower(uint8_t(c)));
    return ext == "avi" || ext == "mp4" || ext == "mpg" || ext == "ogv";
}

std::string ResolveMyGamesPath(const std::string& path, const std::string& title, int mode) {
    // Asked for in UTF-16 and kept as UTF-8 like every other engine path: the
    // system code page cannot hold every user name.
    wchar_t documents[MAX_PATH] = {};
    bool known = SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents)) && documents[0];
    if (path.rfind(kMyGamesPlaceholder, 0) != 0 || !known) {
        if (mode == 0 || mode == 2) return path;
        if (mode == 1) return GetProgramFolder();
        return {};
    }
    std::string folder = WideToUtf8(documents) + "\\My Games\\";
    if (!title.empty()) {
        // The title names one folder: separators and the characters that
        // Windows refuses in a name ("Who am I?", "Quest: Part 2") are left
        // out, or no file of the game could be written there.
        std::string name;
        for (char c : title)
            if (uint8_t(c) >= 0x20 && !std::strchr("\\/:*?\"<>|", c)) name += c;
        // A name of dots and blanks alone names no folder of its own: ".."
        // would put the game's files into Documents itself, and Windows
        // drops trailing dots and blanks, so the others came to the same
        // place. Such a title counts as none.
        if (name.find_first_not_of(". ") != std::string::npos) folder += name + "\\";
    }
    switch (mode) {
    case 0: return ReplaceAll(path, kMyGamesPlaceholder, folder);
    case 1: return folder;
    case 2: return ReplaceAll(path, kMyGamesPlaceholder, "");
    case 4: return "1";
    default: return {};
    }
}

int IsPathInDataFolder(int dataMode, int mounted, std::string path) {
    if (dataMode <= 1 || mounted >= 1) return 1;
    path = ReplaceAll(path, "/", "\\");
    size_t last = path.rfind('\\');
    std::wstring folder = UpperAscii(Utf8ToWide(last == std::string::npos ? std::string() : path.substr(0, last + 1)));
    std::wstring program = GetProgramFolderW();
    std::wstring data = UpperAscii(ReplaceAllW(program + Utf8ToWide(DataFolder), L"/", L"\\"));
    if (folder == data) return 1;
    std::wstring basic = UpperAscii(ReplaceAllW(program + Utf8ToWide(DataFolder + BasicDataFolder), L"/", L"\\"));
    return folder == basic ? 1 : -1;
}

uint64_t GetFileWriteTime(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FILETIME t;
    uint64_t result = GetFileTime(h, nullptr, nullptr, &t) ? (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) : 0;
    CloseHandle(h);
    return result;
}

bool DeleteErrorLog() {
    DeleteFileW(L"Game_ErrorLog.txt");
    return true;
}

bool AppendErrorLog(const std::string& text) {
    auto write = [&](FILE* f) {
        std::fputs(text.c_str(), f);
        std::fputs("\r\n", f);   // text mode makes this CR CR LF
        std::fclose(f);
    };
    if (FILE* f = _wfopen(L"Game_ErrorLog.txt", L"at")) {
        write(f);
        return true;
    }
    DeleteFileW(L"Game_ErrorLog.txt");
    if (FILE* f = _wfopen(L"Game_ErrorLog.txt", L"wt")) std::fclose(f);
    if (FILE* f = _wfopen(L"Game_ErrorLog.txt", L"at")) write(f);
    return false;
}

bool SetClipboardText(const std::string& text) {
    if (text.empty()) return false;
    if (!OpenClipboard(nullptr)) return false;
    std::wstring wide = Utf8ToWide(text);
    SIZE_T bytes = std::max<SIZE_T>(4 * text.size() + 4, (wide.size() + 1) * sizeof(wchar_t));
    HGLOBAL block = GlobalAlloc(GMEM_FIXED, bytes);
    if (!block) {
        CloseClipboard();
        return false;
    }
    std::memcpy(block, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    EmptyClipboard();
    if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    CloseClipboard();
    return true;
}

std::string GetClipboardText() {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(nullptr)) return {};
    std::string out;
    // A clipboard that announces text but hands out no data gives "".
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            size_t limit = GlobalSize(data) / sizeof(wchar_t);
            out = WideToUtf8(std::wstring(p, wcsnlen(p, limit)));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return out;
}
