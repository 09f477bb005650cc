// Stand-in until the debug text commands land; the lead removes this file at merge.
// The names the message, picture and screen commands call, with
// the least behaviour that lets them run.
// Main thread only.
#pragma once
#include <cstdint>
#include <set>
#include <string>

// The watched picture numbers of the debug text command.
extern std::set<int32_t> PictureWatchSet;
