// Stand-in until the interpreter's picture watch lands; the lead removes this file at merge.
// The set of watched picture numbers that the debug-text command's
// "PictureWatch:" directive maintains in test play.
#pragma once
#include <set>

extern std::set<int> pictureWatchSet;
