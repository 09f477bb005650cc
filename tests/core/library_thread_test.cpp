/*
 * Creates library threads on real Windows handles and checks that they stay idle until resumed,
 * then run their entry once and end with code 0. A test hands the address of its own stack
 * ThreadProbe to the thread as the user value, and the entry writes what it saw through that
 * address. So the thread must be resumed and waited for before the probe is read for results or
 * goes out of scope.
 */
#include "core/library_thread.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>

using namespace DuZiz;

namespace {
struct ThreadProbe {
    volatile LONG ran = 0;
    volatile LONG threadId = 0;
    uintptr_t userValue = 0;
};

// Sets ran last, with an interlocked exchange, so a reader that sees 1 also sees the id and user
// value written before it.
void RecordRun(LibraryThread* record, uintptr_t userValue) {
    auto* probe = reinterpret_cast<ThreadProbe*>(userValue);
    probe->userValue = userValue;
    probe->threadId = LONG(GetCurrentThreadId());
    InterlockedExchange(&probe->ran, 1);
}
} // namespace

TEST(LibraryThread, RunsNothingBeforeResumeThenRunsEntry) {
    ThreadProbe probe;
    LibraryThread record{};
    ASSERT_EQ(CreateLibraryThread(&record, &RecordRun, reinterpret_cast<uintptr_t>(&probe)), 0);
    EXPECT_EQ(LibraryThreadHasHandle(&record), 1);
    EXPECT_NE(QueryLibraryThreadId(&record), 0);
    SetLibraryThreadPriority(&record, 1);
    EXPECT_EQ(GetThreadPriority(record.threadHandle), THREAD_PRIORITY_BELOW_NORMAL);

    // Gives an entry that started too early 50 ms to show itself; without the pause, ran could be
    // 0 just because the thread had not been scheduled yet.
    SleepMilliseconds(50);
    EXPECT_EQ(probe.ran, 0) << "the entry ran before the thread was resumed";

    // The thread suspends itself at once; a resume that comes before that
    // answers 0 and is tried again, as every creator does.
    ASSERT_TRUE(test_support::WaitUntil([&] { return ResumeLibraryThread(&record) != 0; }));
    ASSERT_EQ(WaitForSingleObject(record.threadHandle, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(probe.ran, 1);
    EXPECT_EQ(probe.threadId, QueryLibraryThreadId(&record));
    EXPECT_EQ(probe.userValue, reinterpret_cast<uintptr_t>(&probe));
    // Starts at 1 so that a failed GetExitCodeThread call cannot pass for exit code 0.
    DWORD exitCode = 1;
    GetExitCodeThread(record.threadHandle, &exitCode);
    EXPECT_EQ(exitCode, 0u);

    CloseLibraryThread(&record);
    EXPECT_EQ(LibraryThreadHasHandle(&record), 0);
}

TEST(LibraryThread, PriorityLevels) {
    struct Row { const char* name; int level; int want; };
    // The order of the rows matters. Levels outside 0 to 3 leave the priority as it was, so the
    // last two rows expect highest because level 3 was set just before them.
    const Row rows[] = {
        {"lowest", 0, THREAD_PRIORITY_LOWEST},
        {"below normal", 1, THREAD_PRIORITY_BELOW_NORMAL},
        {"normal", 2, THREAD_PRIORITY_NORMAL},
        {"highest", 3, THREAD_PRIORITY_HIGHEST},
        {"out of range keeps the last", 7, THREAD_PRIORITY_HIGHEST},
        {"negative keeps the last", -1, THREAD_PRIORITY_HIGHEST},
    };
    ThreadProbe probe;
    LibraryThread record{};
    ASSERT_EQ(CreateLibraryThread(&record, &RecordRun, reinterpret_cast<uintptr_t>(&probe)), 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetLibraryThreadPriority(&record, row.level);
        EXPECT_EQ(GetThreadPriority(record.threadHandle), row.want);
    }
    while (!ResumeLibraryThread(&record)) SleepMilliseconds(1);
    WaitForSingleObject(record.threadHandle, 60000);
    CloseLibraryThread(&record);
}

TEST(LibraryThread, CurrentThreadId) {
    EXPECT_EQ(QueryCurrentThreadId(), int(GetCurrentThreadId()));
}
