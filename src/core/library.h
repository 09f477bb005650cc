// Library life cycle: start-up, the per-frame message step and shut-down.
// The engine calls only the Locked* entry points, from its main thread.
// Every function returns 0 on success and -1 on failure.
#pragma once
#include <cstdint>

namespace DuZiz {

int LockedInitializeLibrary();
int LockedRunMessageStep();      // -1 once the program is to quit
int LockedTerminateLibrary();

int InitializeLibrary();
int RunMessageStep();
int TerminateLibrary();
int IsLibraryStarted();
int IsEndRequested();

int GetMillisecondCount();       // 31-bit multimedia timer
int64_t GetMicrosecondCount();   // high-resolution counter

} // namespace DuZiz
