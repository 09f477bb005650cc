// Basic game data (Game.dat): the settings the authoring tool writes once
// for the whole game (title, screen size, chip size, frame rate, character
// set and message language, data version …), held as byte, 16-bit and
// string lists. Read at start-up and at every title step; main thread.
// Bad input: every count, offset and length is checked against the file;
// a damaged file fails the load with the damaged-data report and leaves
// what was read so far in the record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct BasicGameData {
    int protectionKind = -1;    // 0 plain, 1 stepped form, 2 twister form; -1 defaults
    std::vector<uint8_t> bytes;
    std::vector<int16_t> shorts;
    std::vector<std::string> strings;
    int utf8 = -1;              // the file's strings are UTF-8; -1 defaults
    // 1: string 12 is the final window title and string 11 the start-up
    // title. No form of Game.dat carries it, so a game keeps the default.
    int customTitle = -1;

    void SetDefaults();
};

extern BasicGameData g_BasicGameData;

// Run whenever one of the lists grows: string 2 is kept at exactly 12
// characters (cut, or padded with zero characters).
void BindBasicDataFields(BasicGameData& data);

// The game's character set (index into the locale table) and its locale
// name for data files that are not UTF-8.
extern int GameCharacterSet;
const char* LocaleNameOfCharacterSet(int characterSet);

// Reads `path` (UTF-8) into g_BasicGameData: 1 on success, 0 on failure.
// With showErrors a missing file and a newer authoring tool are reported
// in message boxes.
int LoadGameDat(const std::string& path, int showErrors, const std::string& extraText);
