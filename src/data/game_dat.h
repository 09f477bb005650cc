// Basic game data (Game.dat): the settings the authoring tool writes once
// for the whole game, held as byte, 16-bit and string lists.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct BasicGameData {
    int protectionKind = -1;
    std::vector<uint8_t> bytes;
    std::vector<int16_t> shorts;
    std::vector<std::string> strings;
    int utf8 = -1;

    void SetDefaults();
};

extern BasicGameData g_BasicGameData;

// Reads `path` into g_BasicGameData; false when the file is missing or bad
// (with showErrors set the reason is shown to the player).
bool LoadGameDat(const std::string& path, int showErrors, const std::string& extraText);
