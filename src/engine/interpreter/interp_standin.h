// Stand-in until the load into the running game lands; the lead removes this file at merge.
// The save reader's load and replay modes.
// Main thread only.
#pragma once
#include <string>

// Reads a save file: with neither flag into its cached snapshot; with
// `load` into the running game (the records the save manager knows: the
// system state, the variable store and the changeable database; the live
// main interpreter keeps its own record, the key-enable flags go back to the
// input state, `halted` is set and the cache emptied); with `replay` the
// game goes back to the title and plays the file's key replay. True when
// the file was read.
bool LoadSaveFile(int slot, bool load, bool replay, const std::string& prefix);
