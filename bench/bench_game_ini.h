// Benchmarks that run a game through the real frame loop write the settings
// file the program reads at start-up beside their own executable, and play
// the game as the program's entry does.
#pragma once
#include "data/data_globals.h"
#include "engine/shell/message_box.h"
#include "engine/shell/shell.h"
#include <cstdio>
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

// Plays the game of `dataFolder` (beside this program's folder, with its
// final slash: "../sample/Data/") under the settings `gameIni`, as the
// program's entry does, and shuts the program down at its end. A message
// box would wait for a player: its text goes to the error output instead
// (a benchmark has no version resource, which the start-up points out).
[[noreturn]] inline void PlayGameFromBench(const std::string& gameIni, const std::string& dataFolder) {
    WriteGameIniBesideProgram(gameIni);
    SetMessageBoxRoutine([](const char* text, const char* caption, void*, unsigned) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return 1;
    });
    DataFolder = dataFolder;
    DetectDataMode();
    RunEngine(GetModuleHandleW(nullptr), ("-f " + dataFolder.substr(0, dataFolder.size() - 1)).c_str());
    ShutDownGame();
}
