// Writes a database as its two files: "<name>.dat" in any of the protected
// forms of the engine's 10-byte data files, with the ".project" seed in
// the passed-over block of the protected forms, and "<name>.project",
// XOR-scrambled with that seed where the loader expects it. Used by the
// tests and the sample game.
#pragma once
#include "engine/state/game_database.h"
#include "writers/protected_data_writer.h"

namespace kivo_tools {

struct DatabaseWriteOptions {
    ProtectionSettings protection;   // kPlain, kTwister (variant 2), kStepped (variant 1), kUnmarked
    uint8_t format = 0xC3;           // the format byte; 0xC0 leaves the definitions short
    uint8_t closing = 0xC3;          // the closing byte
    int8_t seed = 0;                 // the ".project" seed of the protected forms
};

Bytes WriteDatabaseDatFile(const Game_DataBase& db, const DatabaseWriteOptions& options);
Bytes WriteDatabaseProjectFile(const Game_DataBase& db, const DatabaseWriteOptions& options);
// `basePath` without extension, such as ".../Data/BasicData/DataBase".
bool WriteDatabaseFiles(const std::string& basePath, const Game_DataBase& db, const DatabaseWriteOptions& options);

} // namespace kivo_tools
