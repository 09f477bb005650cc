// The recursive lock of the memory and handle modules: a Windows critical
// section (through the run-time API table) that remembers the source file,
// line and thread of its last entry, as the library's tracked lock does.
// Every heap, the tracked allocator and every handle type use this one type,
// so moving them onto the library-wide lock is a change in this file only.
// Recursive on one thread. `EnsureInitialized` may race between threads:
// exactly one initialises, the others wait until it has. Never deleted
// while another thread is inside.
#pragma once
#include "core/win_api.h"
#include <atomic>

namespace DuZiz {

class MemoryLock {
public:
    // 0: not initialised, 1: being initialised, 2: ready.
    void Init() {
        EnsureWindowsApi();
        WinApi.InitializeCriticalSection(&section_);
        ownerFile_ = nullptr;
        ownerLine_ = 0;
        ownerThread_ = 0;
        state_.store(2, std::memory_order_release);
    }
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
        if (state_.exchange(0, std::memory_order_acq_rel) == 2) WinApi.DeleteCriticalSection(&section_);
    }
    void Enter(const char* file, int line) {
        WinApi.EnterCriticalSection(&section_);
        ownerFile_ = file;
        ownerLine_ = line;
        ownerThread_ = CurrentThreadId();
    }
    void Leave() { WinApi.LeaveCriticalSection(&section_); }

private:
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
    CRITICAL_SECTION section_{};
    const char* ownerFile_ = nullptr;   // last entry; leaving keeps it
    int ownerLine_ = 0;
    DWORD ownerThread_ = 0;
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
