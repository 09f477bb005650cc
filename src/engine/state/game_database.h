// One database of the game (the user database "DataBase", the changeable
// database "CDataBase" or the system database "SysDataBase"): a list of
// types, each a table of data rows with a fixed list of number and string
// fields, and the type definitions with their names and field defaults.
// Called by the variable store (cells addressed by variable ID), the event
// commands and the engine's own tables (sounds, transitions, block sizes).
// Bad addresses never touch memory outside the lists: a read of a missing
// type, row or field reports (user and system databases), sets
// DatabaseReadErrorFlag and gives 0, the field default or "<<ERROR>>"; a
// write to a missing or wrong-kind cell is refused with false.
// Loading the files and the name index live elsewhere.
// Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One data row: number cells by field code - 1000, string cells by code - 2000.
struct DatabaseRowRecord {
    std::vector<int32_t> numbers;
    std::vector<std::string> strings{std::string()};
};

// The data of one type.
struct DatabaseRowGroup {
    std::vector<int32_t> fieldCodes{2000};   // 1000-1999 number, 2000-2999 string
    std::vector<DatabaseRowRecord> rows{DatabaseRowRecord()};
    int32_t formatMarker = -2;
    int32_t namingMode = 0;
};

// The definition of one type (names and defaults from the ".project" file).
struct DatabaseTypeDefinition {
    std::string name;
    std::string extraText;
    std::vector<std::string> dataNames{std::string()};
    std::vector<std::string> fieldNames{std::string()};
    std::vector<uint8_t> fieldFlags = std::vector<uint8_t>(100, 0);
    std::vector<std::string> fieldTexts{std::string()};
    std::vector<std::vector<std::string>> fieldTextLists{{}};
    std::vector<std::vector<int32_t>> fieldNumberLists{{}};
    std::vector<int32_t> fieldDefaults{0};
};

struct Game_DataBase {
    int32_t kind = 1;    // 0 user, 1 changeable, 2 system
    Game_DataBase* systemDataBase = nullptr;
    Game_DataBase* userDataBase = nullptr;
    Game_DataBase* changeableDataBase = nullptr;
    std::vector<DatabaseRowGroup> types;
    std::vector<DatabaseTypeDefinition> definitions;
    uint8_t projectSeed = 0;
    // NamingTargets of this database as the name index rebuild found them,
    // so that GetDataName takes a mode-2 type's target from here rather than
    // walking back over the types before it on every call. Emptied by
    // whatever replaces the types (the loaders, SetTypeCount); GetDataName
    // walks while it does not cover every type.
    std::vector<int32_t> namingTargets;

    int32_t GetDataCount(int32_t type) const;    // -1: no such type
    int32_t GetFieldCount(int32_t type) const;   // 0: no such type
    int32_t GetFieldKind(int32_t type, int32_t field) const;   // 1 number, 2 string, -1 missing

    // The number cell, or null. The pointer is good only until the next
    // change of this database's shape (rows resized, inserted or removed,
    // the database rebuilt); callers that keep a binding keep the address
    // (type, data, field) and ask again, as VariableSlot does.
    int32_t* GetNumberCellPointer(int32_t type, int32_t data, int32_t field);

    int32_t GetDatabaseInt(int32_t type, int32_t data, int32_t field) const;
    std::string GetDatabaseString(int32_t type, int32_t data, int32_t field,
                                  std::string* alsoOut = nullptr) const;
    bool SetDatabaseInt(int32_t type, int32_t data, int32_t field, int32_t value);
    bool SetDatabaseString(int32_t type, int32_t data, int32_t field, std::string text);

    // Names; "×NoData" where there is none. GetDataName follows the
    // type's naming mode through earlier types and the linked databases,
    // at most 50 steps deep ("×LoopError").
    std::string GetTypeName(int32_t type) const;
    std::string GetDataName(int32_t type, int32_t data, int32_t depth = 0) const;
    std::string GetFieldName(int32_t type, int32_t field) const;
    // For every type, the nearest type before it whose naming mode is not
    // 2 (-1 for none): what a mode-2 type names its rows as.
    std::vector<int32_t> NamingTargets() const;

    // Sets the row count of an existing type; new rows get the defaults.
    // A missing type is reported and changes nothing.
    void ResizeType(int32_t type, int32_t count);
    // Cuts or extends the type list (new types: one string field, one row).
    void SetTypeCount(int32_t count);
    // Brings a type's fields to `kinds` (1 number, 2 string), appending
    // cells with `defaults` to every row (save data of an older layout).
    void UpgradeTypeFields(int32_t type, const uint8_t* kinds, int32_t kindCount, const int32_t* defaults,
                           int32_t defaultCount);
    // The defaults of a row of `type` (numbers and strings sized by the
    // field codes).
    void FillRowDefaults(int32_t type, DatabaseRowRecord& row) const;

    // The name of the database in messages ("ユーザDB" ...).
    std::string KindText() const;

private:
    bool IsMissingChangeable() const;
};

// The most rows a type of the changeable database may reach by insertion.
constexpr int32_t kMaxDatabaseRows = 10000;

// Editing the global changeable database (event commands).
void ResetDatabaseData(int32_t type, int32_t data);
bool InsertDatabaseData(int32_t type, int32_t position, int32_t count);
bool RemoveDatabaseData(int32_t type, int32_t position, int32_t count);

// The name index, by selector (0 changeable, 1 system, 2 user): type names
// to type numbers, per type the data names and the field names to their
// numbers; the lowest number wins where names repeat.
struct DatabaseNameIndex {
    std::map<std::string, int32_t> typeNames;
    std::vector<std::map<std::string, int32_t>> dataNames;
    std::vector<std::map<std::string, int32_t>> fieldNames;
};
extern DatabaseNameIndex g_DatabaseNameIndex[3];
// Links the three global databases to one another and rebuilds the index.
void RebuildDatabaseNameIndex();
// The same for three databases not yet in use, into `out`: a load puts
// them and the index in place afterwards without allocating.
void BuildDatabaseNameIndex(Game_DataBase& changeable, Game_DataBase& system, Game_DataBase& user,
                            DatabaseNameIndex (&out)[3]);
// Links three databases to one another (the names of one database's rows
// may come from another's).
void LinkDatabases(Game_DataBase& changeable, Game_DataBase& system, Game_DataBase& user) noexcept;
// Renumbers the data names of one type after rows were inserted (delta > 0)
// or removed (delta < 0) at `position`; names of removed rows map to -1.
void ShiftDatabaseNameIndex(int selector, int32_t type, int32_t position, int32_t delta);

extern Game_DataBase g_UserDataBase;
extern Game_DataBase g_ChangeableDataBase;
extern Game_DataBase g_SystemDataBase;

// Set by every reported database access error; the run loop reports and
// clears it.
extern int32_t DatabaseReadErrorFlag;
