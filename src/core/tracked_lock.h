// TrackedLock: the library's critical section that remembers where it was
// last entered (source file, line and thread). Every library module guards
// its own tables with one. Entering is recursive on the same thread, as a
// Windows critical section is.
// The owner fields describe the last entry and are not cleared on leave;
// they are there for a debugger, nothing in the program reads them.
// A source file name longer than 511 bytes is stored cut to 511 bytes.
// Calls Windows through the run-time API table; any thread.
#pragma once

namespace DuZiz {

struct TrackedLock {
    // Storage of the Windows CRITICAL_SECTION (four pointers and two longs),
    // kept opaque so that this header needs no <windows.h>.
    alignas(void*) unsigned char criticalSection[sizeof(void*) * 4 + 8];
    char ownerFile[512];
    int ownerLine;
    int ownerThread;
};

int InitTrackedLock(TrackedLock* lock);
int DeleteTrackedLock(TrackedLock* lock);
int EnterTrackedLock(TrackedLock* lock, const char* sourceFile, int sourceLine);
void LeaveTrackedLock(TrackedLock* lock);

} // namespace DuZiz

// Enters the lock recording the caller's own file and line.
#define ENTER_TRACKED_LOCK(lock) ::DuZiz::EnterTrackedLock((lock), __FILE__, __LINE__)
