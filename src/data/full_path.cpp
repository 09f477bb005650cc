/*
 * Builds full paths by working on the text alone and splits paths into their parts. MakeFullPathW
 * picks a starting text from the path's own root or the base, then adds or removes one component
 * at a time; MakeFullPath wraps it for UTF-8. Full paths leave through CopyOut, which fails when
 * the text does not fit, while the split functions use CopyCut, which shortens it. Sizes are in
 * bytes and include the terminator.
 */
#include "data/full_path.h"
#include "data/stream_function_table.h"
#include "data/text_encoding.h"
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

namespace DuZiz {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Length of a leading drive name ("C", "drive1", letters, digits and
// surrogate pairs) when a ':' follows it; 0 otherwise.
size_t DriveNameLength(const wchar_t* p) {
    size_t i = 0;
    for (;;) {
        if (IsHighSurrogate(p[i]) && IsLowSurrogate(p[i + 1])) i += 2;
        else if (p[i] < 0x80 ? std::iswalnum(p[i]) : std::iswalpha(p[i])) i += 1;
        else break;
    }
    return (i > 0 && p[i] == L':') ? i : 0;
}

// Copies `text` into a sized UTF-16 output with its terminator; false
// (and an empty output) when it does not fit.
bool CopyOut(const std::wstring& text, wchar_t* out, size_t outBytes) {
    size_t units = outBytes / sizeof(wchar_t);
    if (!out || units == 0) return false;
    if (text.size() + 1 > units) {
        out[0] = 0;
        return false;
    }
    std::wmemcpy(out, text.c_str(), text.size() + 1);
    return true;
}

void CopyCut(const wchar_t* from, size_t length, wchar_t* out, size_t outBytes) {
    size_t units = outBytes / sizeof(wchar_t);
    if (!out || units == 0) return;
    if (length > units - 1) length = units - 1;
    if (length > 0 && IsHighSurrogate(from[length - 1])) --length;   // keep pairs whole
    std::wmemcpy(out, from, length);
    out[length] = 0;
}

} // namespace

int MakeFullPathW(const wchar_t* path, wchar_t* result, size_t resultBytes, const wchar_t* base) {
    // The result is emptied before path and base are read, so neither may share its buffer.
    if (result && resultBytes >= sizeof(wchar_t)) result[0] = 0;
    std::wstring baseText;
    if (base) {
        baseText = base;
    } else {
        wchar_t current[1536] = {};
        int units = FileStreamGetDir(current, sizeof current);
        if (units <= 0 || units >= 1536) return -1;   // too long for a base
        baseText = current;
    }
    if (!path || !*path) return CopyOut(baseText, result, resultBytes) ? 0 : -1;

    std::wstring out;
    size_t rootLength = 0;   // ".." never removes these leading units
    const wchar_t* rest = path;
    size_t drive = DriveNameLength(path);
    if (IsSeparator(path[0]) && path[1] == path[0]) {
        out = L"\\\\";
        rootLength = 2;
        rest = path + 2;
    } else if (drive > 0) {
        // "C:foo" and "C:\foo" both become "C:\foo": append supplies the separator after the
        // colon.
        out.assign(path, drive + 1);
        rootLength = drive + 1;
        rest = path + drive + 1;
        if (IsSeparator(*rest)) ++rest;
    } else if (IsSeparator(path[0])) {
        // With base "C:\g", "\x" starts from "C:" and gives "C:\x". rootLength stays 0 here, so it
        // is the ':' that stops climb.
        out = baseText.substr(0, 2);
        rest = path + 1;
    } else {
        out = baseText;
        // climb expects no separator at the end. With base "C:\g\" left as it is, "..\x" would
        // lose only that separator and give "C:\g\x" instead of "C:\x".
        if (!out.empty() && IsSeparator(out.back())) out.pop_back();
    }

    auto append = [&](const std::wstring& component) {
        if (!out.empty() && !IsSeparator(out.back())) out += L'\\';
        out += component;
    };
    auto climb = [&] {
        size_t i = out.size();
        while (i > rootLength && out[i - 1] != L':' && !IsSeparator(out[i - 1])) --i;
        // "C:\a\b" shrinks to "C:\a", then to "C:", where further climbs change nothing.
        if (i > rootLength && IsSeparator(out[i - 1])) --i;   // the component's separator goes too
        out.resize(i < rootLength ? rootLength : i);
    };

    const wchar_t* p = rest;
    while (*p) {
        if (IsSeparator(*p)) { ++p; continue; }
        const wchar_t* start = p;
        while (*p && !IsSeparator(*p)) ++p;
        size_t length = size_t(p - start);
        if (length > kMaxPathComponentUnits) {
            if (result && resultBytes >= sizeof(wchar_t)) result[0] = 0;
            return -1;
        }
        std::wstring component(start, length);
        // With base "C:\g", "a\..\b" gives "C:\g\b", but "a\.." ends as "C:\g\a\..".
        bool last = (*p == 0);
        if (!last && component == L".") continue;
        if (!last && component == L"..") { climb(); continue; }
        append(component);
    }
    return CopyOut(out, result, resultBytes) ? 0 : -1;
}

int MakeFullPath(const char* path, char* result, size_t resultBytes) {
    if (result && resultBytes > 0) result[0] = 0;
    if (!result || resultBytes == 0) return -1;
    // Through UTF-16: a byte-wise walk of UTF-8 could take a trail byte for
    // a lead byte and swallow the separator after it.
    std::wstring wide = path ? Utf8ToWide(path) : std::wstring();
    // Room for the longest base accepted (1535 units), the whole path and the separator between
    // them, so only the caller's size can be too small.
    std::wstring full(wide.size() + 1536 * 2 + 16, L'\0');
    if (MakeFullPathW(path ? wide.c_str() : nullptr, full.data(), full.size() * sizeof(wchar_t)) != 0) return -1;
    // Goes through c_str() to stop at the terminator; the string itself is still padded with
    // zeros.
    std::string narrow = WideToUtf8(full.c_str());
    if (narrow.size() + 1 > resultBytes) return -1;
    std::memcpy(result, narrow.c_str(), narrow.size() + 1);
    return 0;
}

void SplitFileNameW(const wchar_t* path, wchar_t* fileName, size_t fileNameBytes, wchar_t* folder,
                    size_t folderBytes) {
    if (!path) path = L"";
    size_t length = std::wcslen(path);
    size_t cut = SIZE_MAX;
    for (size_t i = 0; i < length; ++i) {
        if (IsHighSurrogate(path[i]) && IsLowSurrogate(path[i + 1])) { ++i; continue; }
        if (path[i] == L'\\' || path[i] == L'/' || path[i] == L':') cut = i;
    }
    if (cut == SIZE_MAX) {
        CopyCut(path, length, fileName, fileNameBytes);
        CopyCut(path, 0, folder, folderBytes);
    } else {
        CopyCut(path + cut + 1, length - cut - 1, fileName, fileNameBytes);
        // The separator at the cut goes to neither part: "C:\d\a.txt" gives "C:\d" and "a.txt".
        CopyCut(path, cut, folder, folderBytes);
    }
}

void SplitExtensionW(const wchar_t* fileName, wchar_t* base, wchar_t* extension) {
    wchar_t name[1536];
    // Dropping the folder first keeps a dot in a folder name from counting: "v1.2\readme" has no
    // extension.
    SplitFileNameW(fileName, name, sizeof name, nullptr, 0);
    const wchar_t* dot = std::wcsrchr(name, L'.');
    if (!dot) {
        CopyCut(name, std::wcslen(name), base, 1024);
        CopyCut(name, 0, extension, 256);
        return;
    }
    // "a.tar.gz" gives "a.tar" and "gz"; ".ini" gives an empty base and "ini". The sizes are
    // fixed, so the caller's buffers must hold 1024 and 256 bytes.
    CopyCut(name, size_t(dot - name), base, 1024);
    CopyCut(dot + 1, std::wcslen(dot + 1), extension, 256);
}

} // namespace DuZiz
