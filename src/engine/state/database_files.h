// The database files: "<name>.dat" (field codes and data rows, plain or
// protected like the engine's other 10-byte data files, its texts UTF-8
// or in the game's code page) and "<name>.project" (type definitions,
// XOR-scrambled with a seed from the protected ".dat"), and the loading of
// the three databases at start-up and at the title step.
// Bad input: every count and length is checked against the bytes left
// before anything is allocated, and no read passes the end. A format byte
// other than 0xC0-0xC3 loads nothing; a damaged body or closing byte shows
// the "damaged or old" box and keeps the types read so far; a damaged
// ".project" shows the same box and keeps the definitions read so far; a
// missing file shows its box and ends the program; a checksum mismatch
// renames the file and ends the program.
// Main thread; uses the shared DataReadStream.
#pragma once
#include "engine/state/game_database.h"
#include <cstdint>
#include <string>
#include <vector>

struct Game_DataBase;
class DataReadStream;
struct SaveDataStream;

extern int32_t DatabaseFormatVersion;        // 192-195 of the last ".dat" read
extern int32_t DatabaseProtectionVariant;    // 1 or 2 of the last protected ".dat"
// The changeable database as its files define it (per type).
extern std::vector<int32_t> InitialChangeableRowCounts;
extern std::vector<std::vector<uint8_t>> InitialChangeableFieldKinds;
extern std::vector<std::vector<int32_t>> InitialChangeableFieldDefaults;

// The data folder (DataFolderPath) + name + ".dat" and ".project". `seedOut` receives the seed
// the ".project" was unscrambled with (0 when it was not), `infoOut` what
// the ".dat" header declared (form, seed, encoding).
struct DatabaseDatInfo;
bool LoadDatabaseFiles(Game_DataBase& database, const std::string& name, int32_t* seedOut = nullptr,
                       DatabaseDatInfo* infoOut = nullptr);

// Rebuilds and loads the system and user databases (and, unless
// keepChangeable, the changeable one with its first shape); the system
// database's sound types 1-3 get 10 spare rows.
void LoadAllDatabases(bool keepChangeable);

// What LoadAllDatabases puts in place, read aside first: the databases
// and what the changeable one's files define (its encoding and seed, and
// per type its first row count, field kinds and field defaults).
struct DatabaseFileSet;
// Reads the files into `out` (the changeable database's only with
// `withChangeable`); the databases in use stay as they are.
void ReadAllDatabases(DatabaseFileSet& out, bool withChangeable);
// Puts what `set` holds in place of the databases in use (which `set`
// then holds); cannot fail. The name index is the caller's to rebuild.
void InstallDatabases(DatabaseFileSet& set, bool withChangeable) noexcept;

// The two files' parsers over bytes already in `stream` (the loader's
// work without the files). `name` names the database in the boxes.
struct DatabaseDatInfo {
    int variant = 0;      // 0 plain or other header, 1 stepped, 2 twister
    int32_t seed = 0;     // the ".project" seed of the protected forms
    bool utf8 = false;
    int32_t format = 193; // the format byte: 0xC0 keeps the definitions short
    bool ProjectScrambled() const { return variant == 2 || (variant == 1 && seed != 0); }
};
// How the changeable database's files were written: the ".dat" header's
// variant, encoding and format byte, and the seed its ".project" was
// unscrambled with (0 when it was not). A save reads the definitions
// again this way.
extern DatabaseDatInfo ChangeableFilesInfo;

struct DatabaseFileSet {
    Game_DataBase system, user, changeable;
    DatabaseDatInfo changeableInfo;
    std::vector<int32_t> initialRowCounts;
    std::vector<std::vector<uint8_t>> initialFieldKinds;
    std::vector<std::vector<int32_t>> initialFieldDefaults;
};
bool ParseDatabaseDat(DataReadStream& stream, Game_DataBase& database, const std::string& name,
                      const std::string& path, DatabaseDatInfo& info);
bool ParseDatabaseProject(DataReadStream& stream, Game_DataBase& database, const std::string& name,
                          const DatabaseDatInfo& info);

// The changeable database's section of save data: marker 111, the type
// count, then each type's data (marker -2, naming mode, codes, rows padded
// to the field layout). Reading takes the definitions from the game's
// CDataBase.project again and brings types of an older layout up to the
// fields the game's files define. False when the data ran out (the
// cursor's readFailed is set) or, with requireData, when the section holds
// no types (reported).
void WriteChangeableDatabaseSection(Game_DataBase& database, SaveDataStream& cursor);
bool ReadChangeableDatabaseSection(Game_DataBase& database, SaveDataStream& cursor, bool requireData);

// XORs `bytes` with the ".project" keystream of `seed`.
void ScrambleProjectBytes(uint8_t* bytes, size_t count, uint32_t seed);

// What a missing database file does after its box: ends the program.
// Tests put a routine in its place that returns.
using DatabaseFatalRoutine = void (*)();
DatabaseFatalRoutine SetDatabaseFatalRoutine(DatabaseFatalRoutine routine);
