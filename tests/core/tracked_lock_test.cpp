/*
 * Checks a recursive lock that notes the file, line and thread of its latest entry. Two tests read
 * those fields back on one thread, and the last has four threads compete for a shared counter.
 * Each lock is initialised before use and deleted after its last leave.
 */
#include "core/tracked_lock.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <cstring>
#include <string>

using namespace DuZiz;

TEST(TrackedLock, RecordsOwnerFileLineAndThread) {
    TrackedLock lock;
    InitTrackedLock(&lock);
    EXPECT_STREQ(lock.ownerFile, "");
    // ENTER_TRACKED_LOCK records the line it stands on, so it must stay directly below this one.
    const int line = __LINE__ + 1;
    ENTER_TRACKED_LOCK(&lock);
    EXPECT_STREQ(lock.ownerFile, __FILE__);
    EXPECT_EQ(lock.ownerLine, line);
    EXPECT_EQ(lock.ownerThread, int(GetCurrentThreadId()));

    // Recursive on the owning thread; the owner fields follow the last entry
    // and survive the leave.
    EnterTrackedLock(&lock, "inner.cpp", 7);
    LeaveTrackedLock(&lock);
    LeaveTrackedLock(&lock);
    EXPECT_STREQ(lock.ownerFile, "inner.cpp");
    EXPECT_EQ(lock.ownerLine, 7);
    DeleteTrackedLock(&lock);
}

TEST(TrackedLock, LongFileNameIsCutTo511Bytes) {
    TrackedLock lock;
    InitTrackedLock(&lock);
    const std::string longName(700, 'f');
    EnterTrackedLock(&lock, longName.c_str(), 1);
    LeaveTrackedLock(&lock);
    // The name is cut, not refused: 511 of the 700 bytes are kept, followed by a terminator.
    EXPECT_EQ(std::strlen(lock.ownerFile), 511u);
    EXPECT_EQ(std::string(lock.ownerFile), longName.substr(0, 511));
    DeleteTrackedLock(&lock);
}

namespace {
struct ContendedCounter {
    TrackedLock lock;
    int value = 0;
};

DWORD WINAPI AddManyTimes(void* parameter) {
    auto* counter = static_cast<ContendedCounter*>(parameter);
    for (int i = 0; i < 20000; ++i) {
        ENTER_TRACKED_LOCK(&counter->lock);
        const int v = counter->value;
        // Giving up the time slice between the read and the write invites another thread in;
        // without exclusion its additions would be overwritten and lost.
        if ((i & 255) == 0) Sleep(0);
        counter->value = v + 1;
        LeaveTrackedLock(&counter->lock);
    }
    return 0;
}
} // namespace

TEST(TrackedLock, ExcludesOtherThreads) {
    ContendedCounter counter;
    InitTrackedLock(&counter.lock);
    HANDLE threads[4];
    for (auto& t : threads) t = CreateThread(nullptr, 0, &AddManyTimes, &counter, 0, nullptr);
    // The threads use the counter on this stack, so they must end before it is checked and its
    // lock deleted.
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (auto t : threads) CloseHandle(t);
    EXPECT_EQ(counter.value, 4 * 20000);
    DeleteTrackedLock(&counter.lock);
}
