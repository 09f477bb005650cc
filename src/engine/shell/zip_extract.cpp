/*
 * Unpacks a zip archive into a folder, one entry after another in the archive's order. For each
 * entry the loop reads the name, converts it to UTF-16, turns "/" into "\" and has it judged
 * before a path is built from it. Accepted data then goes through a temporary file to its final
 * name. A refused or damaged entry is passed over and the loop goes on. The ANSI folder walk
 * stands apart: the extraction loop does not call it.
 */
#include "engine/shell/zip_extract.h"
#include "data/path_utils.h"
#include <minizip/unzip.h>
#include <vector>
#include <windows.h>

// minizip's Windows file functions with UTF-16 paths (iowin32); its
// header still spells its prototypes with a macro that zlib no longer has.
extern "C" void fill_win32_filefunc64W(zlib_filefunc64_def* functions);

namespace {

// The longest accepted name is 511 bytes, which leaves room for the terminating zero that strlen
// relies on.
constexpr int kNameBufferBytes = 512;
constexpr unsigned kReadChunk = 81920;
constexpr unsigned long kUtf8NameFlag = 0x800;
const wchar_t kPartSuffix[] = L".part~";

// The gap from 0xA0 to 0xDF holds the single-byte half-width katakana, which have no trail byte.
bool IsLeadByte932(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// The first call only measures. As the length is passed in, no terminator is counted or written.
// Failure gives an empty string, which the name check refuses.
std::wstring ToWide(const char* text, size_t length, unsigned codePage) {
    if (length == 0) return {};
    int n = MultiByteToWideChar(codePage, 0, text, int(length), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(codePage, 0, text, int(length), &out[0], n);
    return out;
}

// Windows ignores an extension and blanks before it, so only the stem counts: "nul .txt" becomes
// "NUL" and matches. The element comes by value because it is cut and upper-cased here.
bool IsDeviceElement(std::wstring element) {
    size_t dot = element.find(L'.');
    if (dot != std::wstring::npos) element.resize(dot);
    while (!element.empty() && element.back() == L' ') element.pop_back();
    for (wchar_t& c : element)
        if (c >= L'a' && c <= L'z') c = wchar_t(c - 32);
    static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
    for (const wchar_t* n : kNames)
        if (element == n) return true;
    // The three codes are the superscript digits 1, 2 and 3, which Windows also accepts as port
    // numbers. "COM10" has five characters and passes.
    if (element.size() == 4 && (element.compare(0, 3, L"COM") == 0 || element.compare(0, 3, L"LPT") == 0))
        return (element[3] >= L'0' && element[3] <= L'9') || element[3] == 0xB9 || element[3] == 0xB2 ||
               element[3] == 0xB3;
    return false;
}

// Writes the open entry to `path` through a temporary file that takes the
// name only when the entry was read whole and its CRC matched.
void WriteEntry(unzFile zip, const std::wstring& path, uint64_t declared) {
    std::wstring part = path + kPartSuffix;
    HANDLE file = CreateFileW(part.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // The caller leaves the entry open, so every way out of this function has to close it.
        unzCloseCurrentFile(zip);
        return;
    }
    std::vector<char> chunk(kReadChunk);
    uint64_t written = 0;
    bool ok = true;
    for (;;) {
        int got = unzReadCurrentFile(zip, chunk.data(), kReadChunk);
        if (got == 0) break;
        if (got < 0) {
            ok = false;
            break;
        }
        written += unsigned(got);
        DWORD put = 0;
        // The caller charged only the declared size to the total, so data running past it stops
        // the entry.
        if (written > declared || !WriteFile(file, chunk.data(), DWORD(got), &put, nullptr) || put != DWORD(got)) {
            ok = false;
            break;
        }
    }
    FlushFileBuffers(file);
    // The file was opened without sharing; the rename or delete below would fail while the handle
    // is open.
    CloseHandle(file);
    // The CRC is checked only when the entry was read to its end.
    if (unzCloseCurrentFile(zip) != UNZ_OK || written != declared) ok = false;
    // A failed rename falls through to the delete, so no temporary file stays behind.
    if (ok && MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return;
    DeleteFileW(part.c_str());
}

} // namespace

// Expects "/" already turned into "\". Each element is checked by itself: "a\..\b" passes "a" and
// is refused at "..". Empty elements, as in "a\\b", pass.
bool IsAcceptableZipEntryName(const std::wstring& name) {
    if (name.empty() || name[0] == L'\\' || name.find(L':') != std::wstring::npos) return false;
    if (name.find(L'\0') != std::wstring::npos) return false;
    size_t from = 0;
    while (from < name.size()) {
        size_t end = name.find(L'\\', from);
        if (end == std::wstring::npos) end = name.size();
        std::wstring element = name.substr(from, end - from);
        // Windows drops trailing dots and blanks, so "..." and ". ." climb too.
        if (!element.empty() && element.find_first_not_of(L". ") == std::wstring::npos) return false;
        if (IsDeviceElement(element)) return false;
        for (wchar_t c : element)
            if (c < 0x20 || wcschr(L"<>\"|?*", c)) return false;
        from = end + 1;
    }
    return true;
}

bool FileExistsAnsi(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// For "a\b\c.txt" the walk stops at index 1 to create "a" and at index 3 to create "a\b".
bool CreateZipEntryFolders(const char* path) {
    std::string text(path);
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLeadByte932(uint8_t(text[i]))) {
            if (i + 1 >= text.size()) break;
            ++i;
            continue;
        }
        if (text[i] != '\\') continue;
        std::string folder = text.substr(0, i);
        if (FileExistsAnsi(folder.c_str())) continue;
        if (!CreateDirectoryA(folder.c_str(), nullptr)) return false;
    }
    return true;
}

bool ExtractZipToFolder(const char* zipPath, const char* folder) {
    if (!zipPath || !folder) return false;
    return ExtractZipToFolderW(ToWide(zipPath, strlen(zipPath), CP_ACP), ToWide(folder, strlen(folder), CP_ACP));
}

bool ExtractZipToFolderW(const std::wstring& zipPath, const std::wstring& folder) {
    // Opened by its UTF-16 path: the system code page may not hold it.
    zlib_filefunc64_def wideFiles;
    fill_win32_filefunc64W(&wideFiles);
    unzFile zip = unzOpen2_64(zipPath.c_str(), &wideFiles);
    if (!zip) return false;
    const std::wstring& base = folder;
    uint64_t total = 0;
    for (;;) {
        unz_file_info info{};
        char name[kNameBufferBytes] = {};
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        // A name that does not fit the buffer, or holds a zero byte, is refused.
        bool acceptable = info.size_filename < kNameBufferBytes && strlen(name) == info.size_filename;
        std::wstring entry;
        if (acceptable) {
            entry = ToWide(name, info.size_filename, (info.flag & kUtf8NameFlag) ? CP_UTF8 : 932);
            for (wchar_t& c : entry)
                if (c == L'/') c = L'\\';
            acceptable = IsAcceptableZipEntryName(entry);
        }
        if (acceptable) {
            // Joined without a separator, hence the need for `folder` to end in "\".
            std::wstring path = base + entry;
            if (entry.size() >= 2 && entry.back() == L'\\') {
                MakeParentFolders(path);
            } else if (info.uncompressed_size <= kMaxZipEntryBytes &&
                       total + info.uncompressed_size <= kMaxZipTotalBytes) {
                // An entry that cannot be opened ends the whole loop, and the result is still
                // true.
                if (unzOpenCurrentFile(zip) != UNZ_OK) break;
                total += info.uncompressed_size;
                MakeParentFolders(path);
                WriteEntry(zip, path, info.uncompressed_size);
            }
        }
        // The end of the archive also arrives here as a result other than UNZ_OK.
        if (unzGoToNextFile(zip) != UNZ_OK) break;
    }
    unzClose(zip);
    return true;
}
