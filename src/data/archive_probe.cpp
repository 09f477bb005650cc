// First version: no archive format is recognised yet, so every file is
// "no archive" and only folders count.
#include "data/archive_probe.h"
#include <windows.h>

int ProbeArchiveVersion(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) return -2;
    std::wstring folder = path;
    size_t dot = folder.find_last_of(L'.');
    size_t slash = folder.find_last_of(L"\\/");
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) folder.resize(dot);
    a = GetFileAttributesW(folder.c_str());
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    return -1;
}

bool FolderHasDataArchive(const std::wstring&) { return false; }
