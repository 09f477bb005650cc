// LibraryThread: every thread of the library is made here and starts
// suspended; its creator sets the priority and resumes it. Because the new
// thread suspends itself, a resume that comes before that moment finds the
// thread running: ResumeLibraryThread then returns 0 and the creator tries
// again; -1 means the thread cannot be resumed at all, and the creator
// reports it and goes on without the thread. The entry function runs no
// code before a successful resume.
// Also the thin thread wrappers the modules share (sleep, thread id,
// priority). Calls Windows through the run-time API table; any thread.
#pragma once
#include <cstdint>

namespace DuZiz {

struct LibraryThread;
using LibraryThreadEntry = void (*)(LibraryThread* record, uintptr_t userValue);

struct LibraryThread {
    LibraryThreadEntry entry;
    uintptr_t userValue;
    void* threadHandle;   // null when none
    int threadId;
};

// 0, or -1 when Windows cannot create the thread.
int CreateLibraryThread(LibraryThread* record, LibraryThreadEntry entry, uintptr_t userValue);
// 1 when the thread had been suspended (and now runs), 0 when it was still
// running (try again), -1 when Windows refused to resume it.
int ResumeLibraryThread(LibraryThread* record);
void SuspendCurrentThread();
void CloseLibraryThread(LibraryThread* record);
int LibraryThreadHasHandle(const LibraryThread* record);
int QueryLibraryThreadId(const LibraryThread* record);
// Level 0 lowest, 1 below normal, 2 normal, 3 highest; others do nothing.
void SetLibraryThreadPriority(LibraryThread* record, int level);
// 0 gives up the rest of the time slice.
void SleepMilliseconds(int milliseconds);
int QueryCurrentThreadId();

} // namespace DuZiz
