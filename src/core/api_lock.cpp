#include "core/api_lock.h"
#include "core/library_thread.h"
#include "core/tracked_lock.h"
#include "core/win_api.h"

namespace DuZiz {
namespace {
constexpr int kMaxWaiters = 4096;

struct ApiLockWaiter {
    int threadId;
    HANDLE wakeEvent;   // manual reset; signalled when this waiter is at the head
};

struct ApiLockState {
    int recursionCount;
    int owned;
    int ownerThreadId;
    ApiLockWaiter waiters[kMaxWaiters];
    // Each 0 nothing made, 1 being made by one thread, 2 made. Two threads
    // entering for the first time at once must not both make the record,
    // nor two threads queueing for the first time both make the events.
    // The events are made together the first time a thread must queue:
    // a program whose entries never overlap (this player's) never pays
    // for 4,096 of them at start-up.
    volatile LONG ready;
    volatile LONG eventsCreated;
    int waiterCount;
    TrackedLock guard;
};
ApiLockState g_apiLock;

// Runs `make` once for the flag's 0 -> 2 change; a thread that finds it
// being made waits until it is.
template <class Make> void MakeOnce(volatile LONG& flag, Make make) {
    if (flag == 2) return;
    EnsureWindowsApi();
    if (InterlockedCompareExchange(&flag, 1, 0) == 0) {
        make();
        InterlockedExchange(&flag, 2);
        return;
    }
    while (flag != 2) WinApi.Sleep(0);
}

void EnsureApiLockReady() {
    MakeOnce(g_apiLock.ready, [] {
        for (auto& waiter : g_apiLock.waiters) waiter = {};
        g_apiLock.recursionCount = 0;
        g_apiLock.owned = 0;
        g_apiLock.ownerThreadId = -1;
        g_apiLock.waiterCount = 0;
        InitTrackedLock(&g_apiLock.guard);
    });
}

void EnsureWaitEvents() {
    MakeOnce(g_apiLock.eventsCreated, [] {
        for (auto& waiter : g_apiLock.waiters) waiter.wakeEvent = WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    });
}

// Takes the lock for the caller; called with the guard held, leaves it.
void TakeApiLock(int thread) {
    ++g_apiLock.recursionCount;
    g_apiLock.owned = 1;
    g_apiLock.ownerThreadId = thread;
    LeaveTrackedLock(&g_apiLock.guard);
}

// Removes the head waiter. Its event goes to the end of the used slots so
// that every queued thread keeps the event it waits on.
void RemoveHeadWaiter() {
    auto& q = g_apiLock.waiters;
    const int count = g_apiLock.waiterCount;
    if (count == 1) {
        g_apiLock.waiterCount = 0;
        return;
    }
    const HANDLE headEvent = q[0].wakeEvent;
    for (int i = 0; i < count - 1; ++i) q[i] = q[i + 1];
    q[count - 1].threadId = 0;
    q[count - 1].wakeEvent = headEvent;
    g_apiLock.waiterCount = count - 1;
}
} // namespace

void EnterApiLock() {
    EnsureApiLockReady();
    const int thread = QueryCurrentThreadId();
    for (;;) {
        ENTER_TRACKED_LOCK(&g_apiLock.guard);
        if (g_apiLock.owned && g_apiLock.ownerThreadId == thread) return TakeApiLock(thread);
        if (!g_apiLock.owned) {
            if (g_apiLock.waiterCount == 0) return TakeApiLock(thread);
            if (g_apiLock.waiters[0].threadId == thread) {
                RemoveHeadWaiter();
                return TakeApiLock(thread);
            }
        }
        // A thread woken at the head is still queued; it must not queue twice.
        bool queued = false;
        HANDLE wakeEvent = nullptr;
        for (int i = 0; i < g_apiLock.waiterCount; ++i) {
            if (g_apiLock.waiters[i].threadId == thread) {
                queued = true;
                wakeEvent = g_apiLock.waiters[i].wakeEvent;
                break;
            }
        }
        if (!queued) {
            if (g_apiLock.eventsCreated != 2) {
                // The first wait of all: the events are made outside the
                // guard, then the caller looks again.
                LeaveTrackedLock(&g_apiLock.guard);
                EnsureWaitEvents();
                continue;
            }
            if (g_apiLock.waiterCount == kMaxWaiters) {
                LeaveTrackedLock(&g_apiLock.guard);
                SleepMilliseconds(1);
                continue;
            }
            ApiLockWaiter& slot = g_apiLock.waiters[g_apiLock.waiterCount++];
            slot.threadId = thread;
            wakeEvent = slot.wakeEvent;
        }
        LeaveTrackedLock(&g_apiLock.guard);
        WinApi.WaitForSingleObject(wakeEvent, INFINITE);
        WinApi.ResetEvent(wakeEvent);
    }
}

void LeaveApiLock() {
    EnsureApiLockReady();
    ENTER_TRACKED_LOCK(&g_apiLock.guard);
    if (g_apiLock.recursionCount == 1) {
        g_apiLock.owned = 0;
        g_apiLock.ownerThreadId = -1;
        if (g_apiLock.waiterCount > 0) {
            g_apiLock.recursionCount = 0;
            const HANDLE head = g_apiLock.waiters[0].wakeEvent;
            LeaveTrackedLock(&g_apiLock.guard);
            WinApi.SetEvent(head);
            SleepMilliseconds(0);
            return;
        }
    }
    if (g_apiLock.recursionCount > 0) --g_apiLock.recursionCount;
    LeaveTrackedLock(&g_apiLock.guard);
}

void CloseApiLock() {
    if (g_apiLock.ready != 2) return;
    EnsureWindowsApi();
    g_apiLock.ready = 0;
    g_apiLock.eventsCreated = 0;
    for (auto& waiter : g_apiLock.waiters) {
        if (waiter.wakeEvent) WinApi.CloseHandle(waiter.wakeEvent);
        waiter.wakeEvent = nullptr;
        waiter.threadId = 0;
    }
    g_apiLock.waiterCount = 0;
    DeleteTrackedLock(&g_apiLock.guard);
}

int GetApiLockWaiterCount() {
    if (g_apiLock.ready != 2) return 0;
    ENTER_TRACKED_LOCK(&g_apiLock.guard);
    const int count = g_apiLock.waiterCount;
    LeaveTrackedLock(&g_apiLock.guard);
    return count;
}

} // namespace DuZiz
