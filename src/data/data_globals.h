// Settings of the running game that the data readers need and the engine
// fills in at start-up: where the game's data lives, the player's version
// (the basic game data refuses data written by a newer editor) and the
// language of the engine's messages, which the basic game data sets.
// Main thread; written during start-up, read afterwards.
#pragma once
#include <string>

extern int ProgramVersion;         // major * 100 + minor / 10
extern int MessageLanguage;        // 0 Japanese, 1 English
extern std::string DataFolder;     // always ends in "/"
extern std::string BasicDataFolder;
extern std::string DataFolderPath;
