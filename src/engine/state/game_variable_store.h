// The variable store and the numeric addressing of everything an event can
// read or write. A VariableId (signed 32-bit) names, by range: a literal
// (below 1,000,000), a map event's self variable, a normal or spare
// variable, a string variable, a random number, a system variable or
// string, a field of a map event or party member, a common event's self
// variable, or a cell of one of the three databases
// (1,000,000,000 user, 1,100,000,000 changeable, 1,300,000,000 system
// + type x 1,000,000 + data x 100 + field).
// Called by the interpreter, the text codes, the map refresh and the save
// code, always on the main thread. Reads and writes outside a table never
// touch memory: they give 0, -1, "" or "<<ERROR>>", or report through the
// engine's error report, as each range says; nothing throws.
// Growth is bounded: string variables to 1,000,000 entries, self-variable
// tables by the ID's own digits.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Game_SystemState;
struct Game_DataBase;

using VariableId = int32_t;

struct Game_VariableStore {
    Game_SystemState* systemState;        // the record whose fields are the system variables
    int32_t selfVariableMap = -1;         // one-shot: map of the next self-variable access; -1 current
    std::vector<std::vector<std::vector<int32_t>>> mapSelfVariables;   // map, event, slot
    std::vector<std::vector<int32_t>> variableBlocks;                  // 0 normal, 1-9 spare
    std::vector<std::string> stringVariables;
    std::vector<std::vector<int32_t>> commonSelfNumbers;               // 100 slots each
    std::vector<std::vector<std::string>> commonSelfStrings;           // slots 5-9 as 0-4

    // Links to the global system state, then Reset.
    Game_VariableStore();
    // Empties the tables and sizes them from the common events and the
    // system database (types 14-23 give the ten blocks).
    void Reset();

    // The store's section of save data on g_SaveDataStream. The writer
    // cannot fail (the sizing pass only advances the position). The reader
    // returns false when the data ends early (the cursor's readFailed is
    // set) or a count is out of range; the store may then hold part of the
    // section. With restoreSeed the random generator's state is set to the
    // saved seed; `seedOut` (may be null) receives it in any case.
    bool WriteToSaveData();
    bool ReadFromSaveData(bool restoreSeed, int32_t* seedOut = nullptr);
};

extern Game_VariableStore g_VariableStore;

// The debug-text directive "ValWatch:" fills it; every write whose ID is in
// it is logged to the debug log (test play, debug window open).
extern std::map<VariableId, bool> ValWatchSet;

// The five accessors on the global store. `changeableOverride` (may be
// null) replaces the global changeable database for its ID range.
bool IsNumberVariableId(VariableId id);
int32_t GetVariable(VariableId id, Game_DataBase* changeableOverride = nullptr);
void SetVariable(VariableId id, int32_t value, Game_DataBase* changeableOverride = nullptr);
std::string GetStringVariable(VariableId id, Game_DataBase* changeableOverride = nullptr);
void SetStringVariable(VariableId id, Game_DataBase* changeableOverride, std::string text);

// The same on a given store (a save snapshot's).
int32_t GetVariable(Game_VariableStore& store, VariableId id, Game_DataBase* changeableOverride);
void SetVariable(Game_VariableStore& store, VariableId id, int32_t value, Game_DataBase* changeableOverride);
std::string GetStringVariable(Game_VariableStore& store, VariableId id, Game_DataBase* changeableOverride);
void SetStringVariable(Game_VariableStore& store, VariableId id, Game_DataBase* changeableOverride,
                       std::string text);

// A number cell bound once and looked up again at every use, so that a
// binding never points into storage that moved when a block, a common
// event table or a database type was resized or rebuilt: the place is kept
// by its indices, and a place that no longer exists gives null.
struct VariableSlot {
    enum class Kind : uint8_t { None, Block, CommonSelf, Database };
    Kind kind = Kind::None;
    Game_DataBase* database = nullptr;
    int32_t a = 0, b = 0, c = 0;   // block, index | common event, slot | type, data, field

    int32_t* Cell() const;          // null when the place is gone
    explicit operator bool() const { return kind != Kind::None; }
};

// Binds a number ID to its cell in the global store or databases (the
// common-event pre-pass). An empty slot means: use the general path.
VariableSlot ResolveVariableSlot(VariableId id, int32_t commonEventIndex);
