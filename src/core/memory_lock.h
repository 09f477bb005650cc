// The recursive lock of the memory and handle modules: the library's
// TrackedLock (a critical section that remembers the source file, line and
// thread of its last entry), with a lazy start that threads may race for
// (exactly one initialises, the others wait until it has) and an entry
// that copies the owner's file name only when it changed, since the
// allocation path enters it on every call. Every heap, the tracked
// allocator and every handle type use this one type. Recursive on one
// thread; never deleted while another thread is inside.
#pragma once
#include "core/tracked_lock.h"
#include "core/win_api.h"
#include <atomic>

namespace DuZiz {

class MemoryLock {
public:
    void Init() {
        InitTrackedLock(&lock_);
        lastFile_ = nullptr;
        state_.store(2, std::memory_order_release);
    }
    // 0: not initialised, 1: being initialised, 2: ready.
    void EnsureInitialized() {
        if (state_.load(std::memory_order_acquire) == 2) return;
        int expected = 0;
        if (state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            Init();
            return;
        }
        while (state_.load(std::memory_order_acquire) != 2) {
            EnsureWindowsApi();
            WinApi.Sleep(0);
        }
    }
    bool IsInitialized() const { return state_.load(std::memory_order_acquire) == 2; }
    void Delete() {
        if (state_.exchange(0, std::memory_order_acq_rel) == 2) DeleteTrackedLock(&lock_);
    }
    // As EnterTrackedLock, but the owner's file name is copied only when it
    // differs from the last entry's: the allocation path enters with the
    // same literal every time.
    void Enter(const char* file, int line) {
        WinApi.EnterCriticalSection(Section());
        if (file != lastFile_) {
            size_t length = file ? __builtin_strlen(file) : 0;
            if (length > sizeof(lock_.ownerFile) - 1) length = sizeof(lock_.ownerFile) - 1;
            if (length) __builtin_memcpy(lock_.ownerFile, file, length);
            lock_.ownerFile[length] = 0;
            lastFile_ = file;
        }
        lock_.ownerLine = line;
        lock_.ownerThread = int(CurrentThreadId());
    }
    void Leave() { WinApi.LeaveCriticalSection(Section()); }

private:
    CRITICAL_SECTION* Section() { return reinterpret_cast<CRITICAL_SECTION*>(lock_.criticalSection); }
    // GetCurrentThreadId reads the thread's environment block; reading it
    // here saves a call on every entry.
    static DWORD CurrentThreadId() {
#if defined(__i386__)
        DWORD id;
        __asm__("movl %%fs:0x24, %0" : "=r"(id));
        return id;
#else
        return WinApi.GetCurrentThreadId();
#endif
    }
    TrackedLock lock_{};
    const char* lastFile_ = nullptr;   // whose name ownerFile holds
    std::atomic<int> state_{0};
};

// Holds a lock for one scope.
class MemoryLockGuard {
public:
    MemoryLockGuard(MemoryLock& lock, const char* file, int line) : lock_(lock) { lock_.Enter(file, line); }
    ~MemoryLockGuard() { lock_.Leave(); }
    MemoryLockGuard(const MemoryLockGuard&) = delete;
    MemoryLockGuard& operator=(const MemoryLockGuard&) = delete;
private:
    MemoryLock& lock_;
};

} // namespace DuZiz
