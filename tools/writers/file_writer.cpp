/*
 * Appends little-endian numbers to byte buffers and writes finished buffers to disk, making the
 * folders on the way.
 */
#include "writers/file_writer.h"
#include "data/text_encoding.h"
#include <windows.h>
#include <cstdio>

namespace kivo_tools {

void PutU8(Bytes& out, uint8_t v) { out.push_back(v); }
void PutU16(Bytes& out, uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); }
void PutU32(Bytes& out, uint32_t v) { PutU16(out, uint16_t(v)); PutU16(out, uint16_t(v >> 16)); }

bool MakeFolders(const std::string& folder) {
    std::wstring w = Utf8ToWide(folder);
    for (size_t i = 1; i <= w.size(); ++i) {
        if (i == w.size() || w[i] == L'/' || w[i] == L'\\') {
            std::wstring part = w.substr(0, i);
            // Every prefix is tried, so "a/b" makes "a" and then "a/b". Failures are ignored
            // because a folder may already exist; the attribute check below decides the result.
            if (!part.empty() && part.back() != L':') CreateDirectoryW(part.c_str(), nullptr);
        }
    }
    DWORD a = GetFileAttributesW(w.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool WriteFileBytes(const std::string& path, const Bytes& bytes) {
    size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && !MakeFolders(path.substr(0, slash))) return false;
    FILE* f = _wfopen(Utf8ToWide(path).c_str(), L"wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and so that a
    // failed final flush counts as failure.
    return std::fclose(f) == 0 && ok;
}

} // namespace kivo_tools
