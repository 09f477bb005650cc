// Benchmarks that run a game through the real frame loop write the settings
// file the program reads at start-up beside their own executable.
#pragma once
#include <string>
#include <windows.h>

// Writes `text` as "Game.ini" in the folder of this program; false when the
// file could not be written.
inline bool WriteGameIniBesideProgram(const std::string& text) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring iniPath = path;
    iniPath = iniPath.substr(0, iniPath.find_last_of(L"\\/") + 1) + L"Game.ini";
    HANDLE ini = CreateFileW(iniPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ini == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(ini, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
    CloseHandle(ini);
    return ok;
}
