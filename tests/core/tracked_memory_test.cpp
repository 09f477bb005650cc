#include "core/tracked_memory.h"
#include "core/heap_allocator.h"
#include "memory_test_support.h"
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <random>
#include <string>
#include <vector>

using namespace DuZiz;
using memory_test::LogCapture;
using memory_test::StopTrap;

namespace {

constexpr uint32_t kSmallUnit = 4194304, kLargeUnit = 33554432;

uint32_t GrowthUnitOf(const void* p) { return FindLiveMemTag(p)->heap->growthUnit; }

TEST(TrackedMemory, SizeDecidesTheHeapAndReallocKeepsIt) {
    void* small = TrackedAlloc(65536, "tm_test.cpp", 1);
    void* large = TrackedAlloc(65537, "tm_test.cpp", 2);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(GrowthUnitOf(small), kSmallUnit);
    EXPECT_EQ(GrowthUnitOf(large), kLargeUnit);
    EXPECT_NE(FindLiveMemTag(small)->heap, FindLiveMemTag(large)->heap);
    void* grown = TrackedRealloc(small, 200000, "tm_test.cpp", 3);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(GrowthUnitOf(grown), kSmallUnit) << "a reallocation never changes heap";
    TrackedFree(grown);
    TrackedFree(large);
}

TEST(TrackedMemory, CountersFollowTheRecordedSizes) {
    struct Row { const char* name; size_t size; };
    const Row rows[] = {{"size 0 is taken as 1", 0}, {"small", 100}, {"large", 70000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int bytes = GetTrackedAllocBytes(), count = GetTrackedAllocCount();
        void* p = TrackedAlloc(row.size, "count.cpp", 5);
        ASSERT_NE(p, nullptr);
        uint32_t recorded = GetAllocSize(p);
        uint32_t asked = row.size ? uint32_t(row.size) : 1;
        // The request itself, or rounded up to 16 when it made the heap grow.
        EXPECT_TRUE(recorded == asked || recorded == ((asked + 15) & ~15u)) << recorded;
        EXPECT_EQ(GetTrackedAllocBytes(), bytes + int(recorded));
        EXPECT_EQ(GetTrackedAllocCount(), count + 1);
        TrackedFree(p);
        EXPECT_EQ(GetTrackedAllocBytes(), bytes);
        EXPECT_EQ(GetTrackedAllocCount(), count);
    }
}

TEST(TrackedMemory, ReallocOfNullAllocatesAndToZeroKeepsTheBlock) {
    int count = GetTrackedAllocCount();
    auto* p = static_cast<char*>(TrackedRealloc(nullptr, 40, "re.cpp", 9));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetTrackedAllocCount(), count + 1);
    std::strcpy(p, "still here");
    int bytes = GetTrackedAllocBytes();
    int oldSize = int(GetAllocSize(p));
    {
        LogCapture log;
        EXPECT_EQ(TrackedRealloc(p, 0, "re.cpp", 10), nullptr);
        EXPECT_EQ(log.count("Alloc memory dump"), 1) << "a failed reallocation writes the dump";
    }
    EXPECT_STREQ(p, "still here");
    EXPECT_EQ(GetTrackedAllocBytes(), bytes);
    EXPECT_EQ(GetTrackedAllocCount(), count + 1);
    auto* q = static_cast<char*>(TrackedRealloc(p, 5000, "re.cpp", 11));
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "still here");
    EXPECT_EQ(GetTrackedAllocBytes(), bytes - oldSize + int(GetAllocSize(q)));
    TrackedFree(q);
    EXPECT_EQ(GetTrackedAllocCount(), count);
}

TEST(TrackedMemory, ZeroedAllocationIsZero) {
    auto* dirty = static_cast<uint8_t*>(TrackedAlloc(3000, "z.cpp", 1));
    std::memset(dirty, 0xCD, 3000);
    TrackedFree(dirty);
    auto* p = static_cast<uint8_t*>(TrackedAllocZeroed(3000, "z.cpp", 2));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(p[i], 0) << i;
    TrackedFree(p);
}

TEST(TrackedMemory, NormalRunningWritesNothing) {
    LogCapture log;
    void* p = TrackedAlloc(10, "quiet.cpp", 1);
    p = TrackedRealloc(p, 100000, "quiet.cpp", 2);
    TrackedFree(p);
    TrackedFree(nullptr);
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

TEST(TrackedMemory, DumpListsEveryLiveBlockWithFileAndLine) {
    void* a = TrackedAlloc(24, "leak_one.cpp", 101);
    void* b = TrackedAlloc(100000, "leak_two.cpp", 202);
    void* c = TrackedAlloc(8, "freed.cpp", 303);
    TrackedFree(c);
    LogCapture log;
    DumpTrackedAllocs();
    const auto& lines = log.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "\n");
    EXPECT_EQ(lines[1], "Alloc memory dump\n");
    EXPECT_EQ(lines.back(), "\n");
    int blockLines = log.count("\tsize:");
    EXPECT_EQ(blockLines, GetTrackedAllocCount()) << "one line per live block";
    EXPECT_EQ(log.count("file:leak_one.cpp"), 1);
    EXPECT_EQ(log.count("file:leak_two.cpp"), 1);
    EXPECT_EQ(log.count("freed.cpp"), 0);
    for (const auto& l : lines) {
        if (l.find("leak_one.cpp") != std::string::npos) {
            EXPECT_NE(l.find("line:101 "), std::string::npos) << l;
        }
        if (l.find("leak_two.cpp") != std::string::npos) {
            EXPECT_NE(l.find("line:202 "), std::string::npos) << l;
        }
    }
    // Kilobytes with three decimals as the library's formatter writes them:
    // a remaining fraction of exactly one half rounds down.
    const int64_t bytes = GetTrackedAllocBytes();
    int64_t thousandths = bytes * 1000 / 1024;
    if (bytes * 1000 % 1024 * 2 > 1024) ++thousandths;
    char totals[128];
    std::snprintf(totals, sizeof(totals), "\tTotal size:%lld(%lld.%03lldkb)  Alloc num:%d\n", (long long)bytes,
                  (long long)(thousandths / 1000), (long long)(thousandths % 1000), GetTrackedAllocCount());
    EXPECT_EQ(lines[lines.size() - 2], totals);
    TrackedFree(a);
    TrackedFree(b);
}

// In a fresh process nothing else holds tracked memory, so the dump of
// shut-down can be checked whole.
TEST(TrackedMemoryDeathTest, DumpAfterEverythingWasFreedListsNoBlock) {
    EXPECT_EXIT(
        {
            void* a = TrackedAlloc(16, "a.cpp", 1);
            void* b = TrackedAlloc(1 << 20, "b.cpp", 2);
            TrackedFree(a);
            TrackedFree(b);
            LogCapture log;
            DumpTrackedAllocs();
            bool ok = log.count("\tsize:") == 0 && log.count("Alloc num:0") == 1;
            ReleaseTrackedHeaps();
            // Fresh heaps after the release.
            void* c = TrackedAlloc(100, "c.cpp", 3);
            ok = ok && c && GetTrackedAllocCount() == 1;
            TrackedFree(c);
            std::exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TrackedMemory, RefusesSizesNearFourGibibytes) {
    int count = GetTrackedAllocCount();
    LogCapture log;
    EXPECT_EQ(TrackedAlloc(0xFFFFFFF0u, "huge.cpp", 1), nullptr);
    EXPECT_EQ(TrackedAllocZeroed(0xFFFFFFFFu, "huge.cpp", 2), nullptr);
    EXPECT_EQ(GetTrackedAllocCount(), count);
    EXPECT_EQ(log.count("Alloc memory dump"), 2);
}

TEST(TrackedMemory, ForeignPointerIsReportedAndCountsStay) {
    void* foreign = std::malloc(64);
    int count = GetTrackedAllocCount(), bytes = GetTrackedAllocBytes();
    LogCapture log;
    {
        StopTrap trap;
        TrackedFree(foreign);
        EXPECT_EQ(trap.stops(), 1);
    }
    EXPECT_EQ(log.count("FreeMemory Error : メモリタグの MagicID が不正です"), 1) << log.all();
    {
        StopTrap trap;
        EXPECT_EQ(TrackedRealloc(foreign, 128, "re.cpp", 1), nullptr);
        EXPECT_EQ(trap.stops(), 1);
    }
    EXPECT_EQ(log.count("ReallocMemory Error : メモリタグの MagicID が不正です"), 1) << log.all();
    EXPECT_EQ(GetTrackedAllocCount(), count);
    EXPECT_EQ(GetTrackedAllocBytes(), bytes);
    std::free(foreign);
}

// The log takes its own lock and then allocates. If anything here wrote to
// the log while holding the memory lock, a log writer on another thread
// would wait for ever. The observer plays that writer: each time a line
// arrives it has a thread of its own allocate, which must finish at once.
// The thread is started before the first line and lives through them all,
// so a line waits only for the memory lock, never for a thread to start or
// end on a busy machine.
class LogSideWriter {
public:
    LogSideWriter() : thread_([this] { Run(); }) {}
    ~LogSideWriter() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();   // a stuck writer finishes once the lock is free
    }
    // False when the allocation has not finished within a minute: a writer
    // held by the lock never finishes, one only starved of the processor
    // does well within that.
    bool AllocatesFromAnotherThread() {
        std::unique_lock<std::mutex> hold(mutex_);
        const unsigned ticket = ++asked_;
        wake_.notify_all();
        return wake_.wait_for(hold, std::chrono::seconds(60), [&] { return done_ >= ticket; });
    }
private:
    void Run() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            wake_.wait(hold, [&] { return quit_ || asked_ > done_; });
            if (asked_ == done_) return;   // quit with nothing asked
            hold.unlock();
            void* p = TrackedAlloc(32, "log_side.cpp", 1);
            TrackedFree(p);
            hold.lock();
            ++done_;
            wake_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    unsigned asked_ = 0, done_ = 0;
    bool quit_ = false;
    std::thread thread_;
};

LogSideWriter* g_logSideWriter = nullptr;
int g_blockedWriters = 0, g_checkedWriters = 0;
void AllocateFromAnotherThread(const wchar_t*, const char*) {
    if (g_blockedWriters) return;   // one stuck writer says enough
    ++g_checkedWriters;
    if (!g_logSideWriter->AllocatesFromAnotherThread()) ++g_blockedWriters;
}

// Refuses the pages for the tests' 300 MiB requests only: the override
// holds for every thread, and a log writer's small allocation on another
// thread may need an ordinary new page, which must not fail with them.
void* WINAPI RefuseLargeVirtualAlloc(void* address, SIZE_T size, DWORD type, DWORD protect) {
    if (size >= (SIZE_T(256) << 20)) return nullptr;
    return VirtualAlloc(address, size, type, protect);
}

TEST(TrackedMemory, LogLinesAreWrittenWithoutTheMemoryLock) {
    g_blockedWriters = g_checkedWriters = 0;
    LogSideWriter writer;
    g_logSideWriter = &writer;
    void* live = TrackedAlloc(50, "held.cpp", 7);
    SetHeapLogObserver(&AllocateFromAnotherThread);
    DumpTrackedAllocs();
    {
        // Out of pages: the heap's failure lines and the dump.
        EnsureWindowsApi();
        WinApiSlotOverride<decltype(WinApi.VirtualAlloc)> refuse(WinApi.VirtualAlloc, &RefuseLargeVirtualAlloc);
        EXPECT_EQ(TrackedAlloc(300u << 20, "oom.cpp", 8), nullptr);
    }
    SetHeapLogObserver(nullptr);
    EXPECT_GT(g_checkedWriters, 6 + 4);
    EXPECT_EQ(g_blockedWriters, 0);
    TrackedFree(live);
    g_logSideWriter = nullptr;
}

TEST(TrackedMemory, OutOfPagesIsLoggedPerTry) {
    EnsureWindowsApi();
    LogCapture log;
    {
        WinApiSlotOverride<decltype(WinApi.VirtualAlloc)> refuse(WinApi.VirtualAlloc, &RefuseLargeVirtualAlloc);
        EXPECT_EQ(TrackedAlloc(300u << 20, "oom.cpp", 9), nullptr);
    }
    // 32, 16, 8, 4, 2 and 1 MiB on top of the request.
    EXPECT_EQ(log.count("ヒープ用メモリの確保に失敗しました"), 6);
    EXPECT_EQ(log.count("Alloc memory dump"), 1);
}

} // namespace

namespace {

// Several threads allocate, fill, check and free at once; nothing may be
// lost or overwritten and the heaps must stay consistent.
TEST(TrackedMemory, ThreadsShareTheHeaps) {
    int count = GetTrackedAllocCount(), bytes = GetTrackedAllocBytes();
    std::atomic<int> damaged{0};
    auto worker = [&damaged](unsigned start) {
        std::mt19937 rng(start);
        std::vector<std::pair<uint8_t*, uint32_t>> live;
        for (int step = 0; step < 4000; ++step) {
            if (live.size() < 64 && rng() % 3 != 0) {
                uint32_t n = 1 + (rng() % 8 == 0 ? rng() % 150000 : rng() % 600);
                auto* p = static_cast<uint8_t*>(TrackedAlloc(n, "thread.cpp", int(start)));
                if (!p) { ++damaged; continue; }
                std::memset(p, int(start), n);
                live.emplace_back(p, n);
            } else if (!live.empty()) {
                size_t i = rng() % live.size();
                for (uint32_t k = 0; k < live[i].second; ++k)
                    if (live[i].first[k] != uint8_t(start)) { ++damaged; break; }
                TrackedFree(live[i].first);
                live[i] = live.back();
                live.pop_back();
            }
        }
        for (auto& [p, n] : live) TrackedFree(p);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t <= 4; ++t) threads.emplace_back(worker, t * 17);
    for (auto& t : threads) t.join();
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(GetTrackedAllocCount(), count);
    EXPECT_EQ(GetTrackedAllocBytes(), bytes);
    StopTrap trap;
    CheckTrackedHeaps();
    EXPECT_EQ(trap.stops(), 0);
}

} // namespace
