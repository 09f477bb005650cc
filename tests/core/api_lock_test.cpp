#include "core/api_lock.h"
#include "core/win_api.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <vector>

using namespace DuZiz;

namespace {
struct ArrivalLog {
    CRITICAL_SECTION guard;
    std::vector<int> order;
    volatile LONG inside = 0;     // threads holding the lock at once
    volatile LONG overlap = 0;
};

struct Arrival {
    ArrivalLog* log;
    int index;
};

DWORD WINAPI TakeApiLockOnce(void* parameter) {
    auto* arrival = static_cast<Arrival*>(parameter);
    EnterApiLock();
    EnterApiLock();   // recursion by the owner never waits
    if (InterlockedIncrement(&arrival->log->inside) != 1) InterlockedExchange(&arrival->log->overlap, 1);
    EnterCriticalSection(&arrival->log->guard);
    arrival->log->order.push_back(arrival->index);
    LeaveCriticalSection(&arrival->log->guard);
    Sleep(1);
    InterlockedDecrement(&arrival->log->inside);
    LeaveApiLock();
    LeaveApiLock();
    return 0;
}

// A new thread may be slow to get the processor on a busy machine.
bool WaitForWaiters(int count) {
    return test_support::WaitUntil([count] { return GetApiLockWaiterCount() == count; });
}
} // namespace

// Threads that queue while the lock is held get it in the order they came,
// whatever order the scheduler would pick.
TEST(ApiLock, ServesWaitersInArrivalOrder) {
    constexpr int kThreads = 8;
    ArrivalLog log;
    InitializeCriticalSection(&log.guard);
    Arrival arrivals[kThreads];
    HANDLE threads[kThreads];

    EnterApiLock();
    for (int i = 0; i < kThreads; ++i) {
        arrivals[i] = {&log, i};
        threads[i] = CreateThread(nullptr, 0, &TakeApiLockOnce, &arrivals[i], 0, nullptr);
        // The next thread starts only once this one is queued.
        ASSERT_TRUE(WaitForWaiters(i + 1)) << "thread " << i << " did not queue";
        // Later threads get a higher priority, so a scheduler that preferred
        // them would break the order.
        SetThreadPriority(threads[i], THREAD_PRIORITY_ABOVE_NORMAL);
    }
    LeaveApiLock();

    ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 60000), WAIT_OBJECT_0);
    for (auto t : threads) CloseHandle(t);
    std::vector<int> expected;
    for (int i = 0; i < kThreads; ++i) expected.push_back(i);
    EXPECT_EQ(log.order, expected);
    EXPECT_EQ(log.overlap, 0) << "two threads held the lock at once";
    EXPECT_EQ(GetApiLockWaiterCount(), 0);
    DeleteCriticalSection(&log.guard);
}

// A thread that arrives while the lock is free but others still wait to
// be woken queues behind them; the owner's recursion releases only at 0.
TEST(ApiLock, ReleasesOnlyWhenRecursionReturnsToZero) {
    ArrivalLog log;
    InitializeCriticalSection(&log.guard);
    Arrival first{&log, 1};

    EnterApiLock();
    EnterApiLock();
    EnterApiLock();
    HANDLE thread = CreateThread(nullptr, 0, &TakeApiLockOnce, &first, 0, nullptr);
    ASSERT_TRUE(WaitForWaiters(1));
    LeaveApiLock();
    LeaveApiLock();
    Sleep(30);
    EXPECT_TRUE(log.order.empty()) << "the lock was handed over while still held";
    LeaveApiLock();
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(log.order, std::vector<int>{1});
    DeleteCriticalSection(&log.guard);
}

TEST(ApiLock, WorksAgainAfterTearDown) {
    EnterApiLock();
    LeaveApiLock();
    CloseApiLock();
    EXPECT_EQ(GetApiLockWaiterCount(), 0);
    CloseApiLock();   // a second tear-down finds nothing to close

    ArrivalLog log;
    InitializeCriticalSection(&log.guard);
    Arrival arrival{&log, 5};
    EnterApiLock();
    HANDLE thread = CreateThread(nullptr, 0, &TakeApiLockOnce, &arrival, 0, nullptr);
    ASSERT_TRUE(WaitForWaiters(1));
    LeaveApiLock();
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(log.order, std::vector<int>{5});
    DeleteCriticalSection(&log.guard);
}

// Entries that never overlap (the player's own) make no wait events: the
// 4,096 of them come with the first thread that must queue.
namespace {
volatile LONG g_eventsMade = 0;
decltype(WinApi.CreateEventA) g_realCreateEvent = nullptr;
HANDLE WINAPI CountedCreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manual, BOOL initial, LPCSTR name) {
    InterlockedIncrement(&g_eventsMade);
    return g_realCreateEvent(attributes, manual, initial, name);
}
} // namespace

TEST(ApiLock, MakesItsWaitEventsOnlyWhenAThreadMustQueue) {
    CloseApiLock();
    EnsureWindowsApi();
    g_realCreateEvent = WinApi.CreateEventA;
    WinApiSlotOverride<decltype(WinApi.CreateEventA)> counted(WinApi.CreateEventA, &CountedCreateEvent);
    g_eventsMade = 0;
    EnterApiLock();
    EnterApiLock();
    LeaveApiLock();
    LeaveApiLock();
    EXPECT_EQ(g_eventsMade, 0) << "wait events were made without a waiter";

    ArrivalLog log;
    InitializeCriticalSection(&log.guard);
    Arrival arrival{&log, 7};
    EnterApiLock();
    HANDLE thread = CreateThread(nullptr, 0, &TakeApiLockOnce, &arrival, 0, nullptr);
    const bool queued = WaitForWaiters(1);
    EXPECT_EQ(g_eventsMade, 4096);
    LeaveApiLock();
    EXPECT_TRUE(queued);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_EQ(log.order, std::vector<int>{7});
    DeleteCriticalSection(&log.guard);
}
