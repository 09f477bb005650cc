// The common-event pre-pass: rewrites the command lists of all common
// events in place so that the run loop executes the most frequent commands
// without calling a handler: runs of comments become one skip, loops and
// breaks get their jump targets, number branches of one to four conditions
// and simple variable arithmetic get their operands bound to storage
// places, and jumps to labels get their target and loop-stack operations.
// A prepared command does exactly what its plain handler does; a command
// that cannot be prepared keeps its plain code. Map-event pages are never
// prepared. Runs again over a prepared list (codes are turned back and
// prepared anew). The number and order of commands never change.
// Called after the common events were loaded or grew (title step, reload,
// the insert command). Main thread only.
#pragma once
#include <cstdint>
#include <map>
#include <string>

void PrecompileCommonEvents();

// Common-event name -> index, and ".common" file -> first index read
// from it (the call-by-name command).
extern std::map<std::string, int32_t> CommonEventNameIndex;
extern std::map<std::string, int32_t> CommonEventFileIndex;
// Rebuilds the name index from the list (a later name wins).
void RebuildCommonEventNameIndex();
// Reads CommonEvent.dat again over the list: the events ".common" files
// added are gone, and so are the names and places the indexes kept for
// them (a file inserted again is read again). Returns LoadCommonEvents'
// result; the pre-pass is left to the caller.
int ReadCommonEventsAgain();
