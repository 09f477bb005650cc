// First version: defaults only; the file is accepted when it exists.
#include "data/game_dat.h"
#include "data/text_encoding.h"
#include <windows.h>

BasicGameData g_BasicGameData = [] { BasicGameData d; d.SetDefaults(); return d; }();

void BasicGameData::SetDefaults() {
    protectionKind = -1;
    bytes.assign(35, 0);
    bytes[0] = 32; bytes[1] = 8; bytes[2] = 8; bytes[3] = 1; bytes[4] = 60; bytes[5] = 1;
    bytes[32] = 1;
    shorts.assign(23, 0);
    shorts[16] = 640;
    shorts[17] = 480;
    strings.assign(14, std::string());
    strings[2].assign(12, '\0');
    utf8 = -1;
}

bool LoadGameDat(const std::string& path, int, const std::string&) {
    DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
