/*
 * Wraps a Windows critical section kept inside TrackedLock and notes who entered it last; a lock
 * must be initialised before it is entered and deleted only when no thread uses it.
 */
#include "core/tracked_lock.h"
#include "core/win_api.h"
#include <cstring>

namespace DuZiz {

// The section is built in the opaque bytes of the header, so a size or alignment that does not fit
// must stop the build.
static_assert(sizeof(CRITICAL_SECTION) <= sizeof(TrackedLock::criticalSection));
static_assert(alignof(CRITICAL_SECTION) <= alignof(TrackedLock));

namespace {
CRITICAL_SECTION* SectionOf(TrackedLock* lock) {
    return reinterpret_cast<CRITICAL_SECTION*>(lock->criticalSection);
}
} // namespace

int InitTrackedLock(TrackedLock* lock) {
    EnsureWindowsApi();
    WinApi.InitializeCriticalSection(SectionOf(lock));
    std::memset(lock->ownerFile, 0, sizeof lock->ownerFile);
    return 0;
}

int DeleteTrackedLock(TrackedLock* lock) {
    EnsureWindowsApi();
    WinApi.DeleteCriticalSection(SectionOf(lock));
    return 0;
}

int EnterTrackedLock(TrackedLock* lock, const char* sourceFile, int sourceLine) {
    EnsureWindowsApi();
    const int thread = static_cast<int>(WinApi.GetCurrentThreadId());
    WinApi.EnterCriticalSection(SectionOf(lock));
    // The owner fields are written only while the section is held, so entering threads cannot mix
    // their entries. A null file name is stored as an empty string.
    size_t length = sourceFile ? std::strlen(sourceFile) : 0;
    if (length > sizeof lock->ownerFile - 1) length = sizeof lock->ownerFile - 1;
    if (length) std::memcpy(lock->ownerFile, sourceFile, length);
    lock->ownerFile[length] = 0;
    lock->ownerLine = sourceLine;
    lock->ownerThread = thread;
    return 0;
}

void LeaveTrackedLock(TrackedLock* lock) {
    EnsureWindowsApi();
    WinApi.LeaveCriticalSection(SectionOf(lock));
}

} // namespace DuZiz
