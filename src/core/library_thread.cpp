/*
 * Carries a thread from creation to its entry function through the LibraryThread record that
 * creator and thread share. CreateLibraryThread stores the entry and its argument, then starts a
 * trampoline that suspends itself; a ResumeLibraryThread that returns 1 lets it go on. The record
 * must stay valid until the entry has been called.
 */
#include "core/library_thread.h"
#include "core/win_api.h"

namespace DuZiz {
namespace {
DWORD WINAPI ThreadEntryTrampoline(void* parameter) {
    auto* record = static_cast<LibraryThread*>(parameter);
    SuspendCurrentThread();
    record->entry(record, record->userValue);
    return 0;
}
} // namespace

int CreateLibraryThread(LibraryThread* record, LibraryThreadEntry entry, uintptr_t userValue) {
    EnsureWindowsApi();
    record->entry = entry;
    record->userValue = userValue;
    DWORD id = 0;
    HANDLE thread = WinApi.CreateThread(nullptr, 0, &ThreadEntryTrampoline, record, 0, &id);
    // On failure threadHandle and threadId keep whatever the record held before.
    if (!thread) return -1;
    record->threadHandle = thread;
    record->threadId = static_cast<int>(id);
    return 0;
}

int ResumeLibraryThread(LibraryThread* record) {
    EnsureWindowsApi();
    // ResumeThread answers the previous suspend count: 0 means the thread
    // was running (it has not suspended itself yet), -1 that Windows
    // refused, which no retry mends.
    const DWORD previous = WinApi.ResumeThread(static_cast<HANDLE>(record->threadHandle));
    // Tested first, since DWORD(-1) is also non-zero and would otherwise count as a successful
    // resume.
    if (previous == DWORD(-1)) return -1;
    return previous != 0 ? 1 : 0;
}

void SuspendCurrentThread() {
    EnsureWindowsApi();
    WinApi.SuspendThread(WinApi.GetCurrentThread());
}

void CloseLibraryThread(LibraryThread* record) {
    EnsureWindowsApi();
    // Closing the handle does not stop the thread; clearing it afterwards makes a second call skip
    // CloseHandle.
    if (record->threadHandle) WinApi.CloseHandle(static_cast<HANDLE>(record->threadHandle));
    record->threadHandle = nullptr;
}

int LibraryThreadHasHandle(const LibraryThread* record) { return record->threadHandle ? 1 : 0; }

int QueryLibraryThreadId(const LibraryThread* record) { return record->threadId; }

void SetLibraryThreadPriority(LibraryThread* record, int level) {
    static const int kPriority[4] = {THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL,
                                     THREAD_PRIORITY_NORMAL, THREAD_PRIORITY_HIGHEST};
    if (level < 0 || level > 3) return;
    EnsureWindowsApi();
    WinApi.SetThreadPriority(static_cast<HANDLE>(record->threadHandle), kPriority[level]);
}

void SleepMilliseconds(int milliseconds) {
    EnsureWindowsApi();
    // The cast turns -1 into 0xFFFFFFFF, which Windows takes as an endless wait.
    WinApi.Sleep(static_cast<DWORD>(milliseconds));
}

int QueryCurrentThreadId() {
    EnsureWindowsApi();
    return static_cast<int>(WinApi.GetCurrentThreadId());
}

} // namespace DuZiz
