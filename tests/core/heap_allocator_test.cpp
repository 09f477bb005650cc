/*
 * Runs a TLSF heap on real page memory and checks its block layout, counters, page traffic and
 * fault reports. A TestHeap sets up the heap and puts two recording hooks between it and the page
 * functions, so a test can read from g_pages what was requested or refuse requests above a limit.
 * Tests allocate, free and resize, then compare tags, counters and logged text, and finish most
 * steps with a full consistency check. Where a fault is expected, a StopTrap must be alive around
 * the call, because an untrapped fault ends the process. g_pages is shared by all heaps and starts
 * afresh with each TestHeap.
 */
#include "core/heap_allocator.h"
#include "memory_test_support.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace DuZiz;
using memory_test::LogCapture;
using memory_test::StopTrap;

namespace {

constexpr uint32_t kUnit = 4194304;

// Page requests and returns of the heap under test.
struct PageLog {
    // Sizes in call order, refused ones included, so a test can follow the retries.
    std::vector<uint32_t> requests;
    // Largest size still granted. The default lets every 32-bit size through; 0 refuses any
    // request that asks for bytes.
    uint32_t refuseAbove = 0xFFFFFFFF;
    int frees = 0;
};
PageLog g_pages;

// Logs the size before deciding, so refused attempts also show up in the log. A refusal returns -1
// without reaching AllocHeapPages, so no pages need to be given back for it.
int RecordingAlloc(void* user, HeapPageRecord* record, uint32_t size) {
    g_pages.requests.push_back(size);
    if (size > g_pages.refuseAbove) return -1;
    return AllocHeapPages(user, record, size);
}
int RecordingFree(void* user, HeapPageRecord* record) {
    ++g_pages.frees;
    return FreeHeapPages(user, record);
}

struct TestHeap {
    TlsfHeap heap;
    explicit TestHeap(uint32_t unit = kUnit) {
        // Clearing the log here means that limits such as refuseAbove must be set after the
        // TestHeap is built. A second TestHeap in the same test also wipes what the first one
        // recorded.
        g_pages = PageLog();
        InitTlsfHeap(&heap, unit);
        // The hooks replace the heap's page functions before the first allocation, so the growth
        // caused by that allocation is already logged.
        heap.allocPages = RecordingAlloc;
        heap.freePages = RecordingFree;
    }
    ~TestHeap() {
        // Many tests leave blocks allocated, so the heap is ended here with blocks still in it.
        // The lock is deleted separately, after the heap's own shut-down.
        TermTlsfHeap(&heap);
        heap.lock.Delete();
    }
    uint8_t* Alloc(uint32_t size, const char* file = "heap_test.cpp", int line = 1) {
        return static_cast<uint8_t*>(AllocMemory(&heap, size, 0, file, line));
    }
    // No fault found (the stop is trapped so a fault fails the test instead
    // of ending the run).
    bool Consistent() {
        StopTrap trap;
        return HeapErrorCheck(&heap) == 0 && trap.stops() == 0;
    }
};

// Gives null once a block is freed, so the tests that read fields through it call it on live
// blocks.
const MemTag* TagOf(const void* p) { return FindLiveMemTag(p); }

// Expected tag Size for a user size that is already a multiple of 16. A 256-byte block, for
// example, has Size 256 + 112 = 368.
uint32_t RoundedPlusSplit(uint32_t rounded) { return rounded + 112; }   // tag, guards, distance word

TEST(HeapAllocator, FirstAllocationTakesUnitPlusOneMebibyte) {
    // Both sizes round to 16 and so must lead to the same page request: 1 is rounded up, 16
    // already fits.
    for (uint32_t size : {1u, 16u}) {
        SCOPED_TRACE(size);
        TestHeap t;
        uint8_t* p = t.Alloc(size);
        ASSERT_NE(p, nullptr);
        // (4,194,304 + 1,048,592 + 31) rounded down to 16
        EXPECT_EQ(g_pages.requests, std::vector<uint32_t>{5242912});
        EXPECT_EQ(GetAllocSize(p), 16u) << "growth re-runs the request with the rounded size";
        EXPECT_EQ(uintptr_t(p) % 16, 0u);
        EXPECT_TRUE(t.Consistent());
    }
}

TEST(HeapAllocator, SplitsOnlyTailsOf144BytesOrMore) {
    struct Row { const char* name; uint32_t leftover; bool split; };
    const Row rows[] = {{"128-byte tail stays in the block", 128, false},
                        {"144-byte tail becomes a free block", 144, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestHeap t;
        uint8_t* a = t.Alloc(256);
        uint8_t* b = t.Alloc(1024);
        // c stays allocated so that b, once freed, cannot merge with the chunk's free tail. That
        // fixes b's free block at 1024 + 112 = 1136 bytes.
        uint8_t* c = t.Alloc(256);
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(TagOf(a)->Size, RoundedPlusSplit(256));
        ASSERT_EQ(FreeMemory(b), 0);
        int freeBefore = t.heap.FreeTagNum;
        // A request that leaves exactly `leftover` bytes of b's free block.
        uint8_t* d = t.Alloc(1024 - row.leftover);
        ASSERT_EQ(d, b) << "the freed block between two used ones is the best fit";
        // With 128 left over, the request is 896 and needs 1008 of the 1136 bytes; the tail is too
        // small and d keeps Size 1136. With 144 left over, the request is 880 and needs 992, and
        // the other 144 bytes are cut off.
        EXPECT_EQ(TagOf(d)->Size, row.split ? RoundedPlusSplit(1024 - row.leftover) : RoundedPlusSplit(1024));
        // Taking b's block removes one free block. A split puts the tail back as a new one, so the
        // count then stays the same.
        EXPECT_EQ(t.heap.FreeTagNum, row.split ? freeBefore : freeBefore - 1);
        EXPECT_TRUE(t.Consistent());
    }
}

TEST(HeapAllocator, FreeingBetweenTwoFreeBlocksLeavesOne) {
    TestHeap t;
    uint8_t* a = t.Alloc(300);
    uint8_t* b = t.Alloc(300);
    uint8_t* c = t.Alloc(300);
    // d separates c from the chunk's tail. Without it, freeing c would join the tail and the
    // counts below would be different.
    uint8_t* d = t.Alloc(300);
    ASSERT_EQ(FreeMemory(a), 0);
    ASSERT_EQ(FreeMemory(c), 0);
    int freeBefore = t.heap.FreeTagNum;   // a, c and the chunk's tail
    // Freeing b removes a and c from the free blocks and adds one merged block, so three become
    // two. Each block takes 304 + 112 = 416 bytes, 1248 together, which is enough for the 900-byte
    // request below: 912 + 112 = 1024.
    ASSERT_EQ(FreeMemory(b), 0);
    EXPECT_EQ(t.heap.FreeTagNum, freeBefore - 1);
    EXPECT_TRUE(t.Consistent());
    // The merged block serves a request as large as all three.
    EXPECT_EQ(t.Alloc(3 * 300), a);
    EXPECT_NE(d, nullptr);
}

TEST(HeapAllocator, LastFreeReturnsTheChunk) {
    TestHeap t;
    uint8_t* p = t.Alloc(5000);
    uint8_t* q = t.Alloc(70000);
    ASSERT_TRUE(p && q);
    EXPECT_EQ(FreeMemory(p), 0);
    EXPECT_EQ(g_pages.frees, 0) << "the chunk still holds a used block";
    EXPECT_EQ(FreeMemory(q), 0);
    EXPECT_EQ(g_pages.frees, 1);
    EXPECT_EQ(t.heap.chunks, nullptr);
    EXPECT_EQ(t.heap.firstTag, nullptr);
    EXPECT_EQ(t.heap.FreeTagNum, 0);
    EXPECT_EQ(t.heap.UseTagNum, 0);
    EXPECT_EQ(t.heap.TotalFreeSize, 0);
    EXPECT_EQ(t.heap.TotalUseSize, 0);
    EXPECT_EQ(t.heap.firstLevelBitmap, 0u);
    // q's pages have gone back by now, so this looks up an address that the heap no longer holds.
    EXPECT_EQ(FindLiveMemTag(q), nullptr);
}

TEST(HeapAllocator, ReallocKeepsTheAddressWhenItCan) {
    TestHeap t;
    // Shrinking splits off the tail.
    uint8_t* p = t.Alloc(1024);
    // A used block right behind p keeps the 1136 - 368 = 768 bytes cut off by the shrink apart
    // from the chunk's tail.
    uint8_t* guard = t.Alloc(64);
    for (int i = 0; i < 1024; ++i) p[i] = uint8_t(i);
    EXPECT_EQ(ReallocMemory(p, 256, "shrink.cpp", 7), p);
    EXPECT_EQ(TagOf(p)->Size, RoundedPlusSplit(256));
    EXPECT_EQ(GetAllocSize(p), 256u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(p[i], uint8_t(i));
    EXPECT_TRUE(t.Consistent());

    // Growing into a free neighbour stays in place.
    TestHeap t2;
    auto alloc2 = [&](uint32_t n) { return static_cast<uint8_t*>(AllocMemory(&t2.heap, n, 0, "t2.cpp", 1)); };
    uint8_t* q = alloc2(256);
    uint8_t* r = alloc2(512);
    // s limits how far q can grow. The blocks of q and r make 368 + 624 = 992 bytes: enough for
    // 600, which needs 608 + 112 = 720, but not for 5000, which needs 5008 + 112 = 5120. Without
    // s, the later growth could also stay in place.
    uint8_t* s = alloc2(64);
    for (int i = 0; i < 256; ++i) q[i] = uint8_t(255 - i);
    ASSERT_EQ(FreeMemory(r), 0);
    EXPECT_EQ(ReallocMemory(q, 600, "grow.cpp", 8), q);
    EXPECT_EQ(GetAllocSize(q), 600u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(q[i], uint8_t(255 - i));
    EXPECT_TRUE(t2.Consistent());
    ASSERT_EQ(FindLiveMemTag(q)->heap, &t2.heap);

    // A used neighbour makes it move, with the data.
    uint8_t* moved = static_cast<uint8_t*>(ReallocMemory(q, 5000, "move.cpp", 9));
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, q);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(moved[i], uint8_t(255 - i));
    EXPECT_EQ(FindLiveMemTag(q), nullptr);
    EXPECT_EQ(FindLiveMemTag(moved)->heap, &t2.heap) << "a block never changes heap";
    EXPECT_TRUE(t2.Consistent());

    // The same size keeps the block and renews its tag.
    uint32_t id = TagOf(moved)->ID;
    EXPECT_EQ(ReallocMemory(moved, 5000, "again.cpp", 77), moved);
    EXPECT_NE(TagOf(moved)->ID, id);
    EXPECT_STREQ(TagOf(moved)->name, "again.cpp");
    EXPECT_EQ(TagOf(moved)->line, 77);

    // Size 0 is refused and the block stays.
    EXPECT_EQ(ReallocMemory(moved, 0, "zero.cpp", 1), nullptr);
    EXPECT_EQ(GetAllocSize(moved), 5000u);
    EXPECT_TRUE(t2.Consistent());
    EXPECT_NE(guard, nullptr);
    EXPECT_NE(s, nullptr);
}

TEST(HeapAllocator, TagKeepsFileTailAndLine) {
    struct Row { const char* name; const char* file; int line; const char* wantName; int wantLine; };
    // The name holds at most 17 characters, taken from the end of the path: 20 letters lose the
    // first three. The line number is kept in full above 65535, and a negative one is stored as 0.
    const Row rows[] = {
        {"20 characters keep the last 17", "abcdefghijklmnopqrst", 12, "defghijklmnopqrst", 12},
        {"17 characters stay whole", "abcdefghijklmnopq", 3, "abcdefghijklmnopq", 3},
        {"a path keeps its tail", "src/core/some_long_module.cpp", 4, "e_long_module.cpp", 4},
        {"no file is NoName", nullptr, 5, "NoName", 5},
        {"line above 16 bits", "big.cpp", 200000, "big.cpp", 200000},
        {"negative line counts as 0", "neg.cpp", -3, "neg.cpp", 0},
    };
    TestHeap t;
    // Without this first block, the 40 bytes of the first row would be rounded to 48 by the
    // growth, and its line would show the wrong user size.
    ASSERT_NE(t.Alloc(16), nullptr);   // the heap has grown; later blocks keep their size
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        uint8_t* p = t.Alloc(40, row.file, row.line);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(TagOf(p)->name, row.wantName);
        char line[512];
        FormatMemTagLine(TagOf(p), line);
        std::string text(line);
        EXPECT_NE(text.find(std::string("file:") + row.wantName), std::string::npos) << text;
        EXPECT_NE(text.find("line:" + std::to_string(row.wantLine) + " "), std::string::npos) << text;
        EXPECT_NE(text.find("user size:        40(     0.039kb)"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 2), "]\n");
    }
}

TEST(HeapAllocator, BlockLineShowsTheFirstBytes) {
    TestHeap t;
    uint8_t* p = t.Alloc(3, "data.cpp", 9);
    p[0] = 0x01; p[1] = 0xAB; p[2] = 0xFF;
    char line[512];
    FormatMemTagLine(TagOf(p), line);
    // Growth re-ran the request with 16 bytes; the block shows 16 of them.
    std::string text(line);
    EXPECT_NE(text.find("data:[01 ab ff "), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), ' ') >= 15, true);
    EXPECT_EQ(text.find(" ]"), std::string::npos) << "the bracket replaces the last blank";
}

// The block line is written by the library's formatter: 192 bytes are
// 0.1875 kb, an exact half after an odd third decimal, which it rounds
// down (where rounding to even would give 0.188).
TEST(HeapAllocator, BlockLineFollowsTheLibraryFormatter) {
    TestHeap t;
    ASSERT_NE(t.Alloc(16), nullptr);   // the heap has grown; later blocks keep their size
    uint8_t* p = t.Alloc(192, "half.cpp", 12);
    ASSERT_NE(p, nullptr);
    char line[512];
    FormatMemTagLine(TagOf(p), line);
    std::string text(line);
    EXPECT_NE(text.find("user size:       192(     0.187kb)"), std::string::npos) << text;
    // %-26s, two blanks, then %-6d.
    EXPECT_NE(text.find("file:half.cpp" + std::string(18 + 2, ' ') + "line:12      ID:"), std::string::npos) << text;
}

TEST(HeapAllocator, RefusesSizesNearFourGibibytesBeforeRounding) {
    TestHeap t;
    uint8_t* keep = t.Alloc(100);
    // Drops the page request made for keep, so that whatever is logged from here on comes from the
    // refused sizes.
    g_pages.requests.clear();
    // Rounding the first two up to 16 in 32 bits would wrap to 0 and look like a tiny request. The
    // last one is the smallest size tried here, just under 2 GiB.
    for (uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF1u, 0xFFFFFF00u, 0x80000000u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(size);
        // No StopTrap is set in this test: a refused size returns null as an ordinary failure and
        // does not stop the process.
        EXPECT_EQ(t.Alloc(size), nullptr);
        EXPECT_EQ(ReallocMemory(keep, size, "r.cpp", 1), nullptr);
        EXPECT_EQ(GetAllocSize(keep), 112u) << "first block of a fresh heap: the rounded size";
    }
    EXPECT_TRUE(g_pages.requests.empty()) << "nothing was asked of the system";
    EXPECT_EQ(t.Alloc(0), nullptr);
    EXPECT_TRUE(t.Consistent());
}

TEST(HeapAllocator, PageAllocatorFailureHalvesTheUnitAndLogs) {
    TestHeap t;
    g_pages.refuseAbove = 0;
    LogCapture log;
    EXPECT_EQ(t.Alloc(1000), nullptr);
    const uint32_t rounded = 1008, g = rounded + 1048576;
    std::vector<uint32_t> want;
    // Repeats the heap's growth sum for units of 4, 2 and 1 MiB, giving 5,243,904, 3,146,752 and
    // 2,098,176 bytes. The loop ends below 1 MiB, which makes three attempts and therefore three
    // log lines.
    for (uint32_t unit = kUnit; unit >= 1048576; unit /= 2) want.push_back((unit + g + 31) & ~15u);
    EXPECT_EQ(g_pages.requests, want);
    EXPECT_EQ(log.count("ヒープ用メモリの確保に失敗しました"), 3);
    EXPECT_TRUE(t.Consistent());
}

// A request of a few hundred MiB whose growth only succeeds with the unit
// halved down to 1 MiB gets a chunk just short of the size class its
// search needs: the request fails, and the chunk must not stay committed
// without a block in it.
TEST(HeapAllocator, ChunkThatCannotServeTheRequestGoesBack) {
    TestHeap t(33554432);
    const uint32_t size = 264269458, rounded = 264269472;
    // The reserve is a hundredth of the request here, 2,642,694 bytes, where small requests get 1
    // MiB.
    const uint32_t g = rounded + rounded / 100;            // one growth step reaches the target class
    const uint32_t last = (1048576 + g + 31) & ~15u;       // the 1 MiB unit's request
    // Exactly the 1 MiB unit's request, 267,960,768 bytes, is still granted, while larger units
    // exceed the limit. The granted chunk is larger than the 264,269,472 bytes wanted, and the
    // allocation fails all the same.
    g_pages.refuseAbove = last;
    EXPECT_EQ(t.Alloc(size), nullptr);
    ASSERT_FALSE(g_pages.requests.empty());
    ASSERT_EQ(g_pages.requests.back(), last) << "the halved units were tried down to 1 MiB";
    EXPECT_EQ(t.heap.chunks, nullptr) << "the empty chunk went back to the system";
    EXPECT_EQ(g_pages.frees, 1);
    EXPECT_EQ(t.heap.TotalFreeSize, 0);
    EXPECT_EQ(t.heap.FreeTagNum, 0);
    EXPECT_TRUE(t.Consistent());
}

TEST(HeapAllocator, ReportsBadFreesWithoutTouchingTheHeap) {
    const std::string magic = "FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています";
    const std::string twice = "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました";
    const std::string guard = "FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます";
    struct Row { const char* name; std::string message; int damage; };
    // damage: 0 double free, 1 malloc pointer, 2 inside a block, 3 stack,
    // 4 byte past the end, 5 byte in front of the user area.
    const Row rows[] = {{"double free", twice, 0},       {"pointer from malloc", magic, 1},
                        {"pointer inside a block", magic, 2}, {"stack address", magic, 3},
                        {"end guard overwritten", guard, 4},  {"front guard overwritten", guard, 5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestHeap t;
        // keep and after stay in use around p. In the double-free row they stop the first free
        // from merging p's block or returning the whole chunk.
        uint8_t* keep = t.Alloc(64);
        uint8_t* p = t.Alloc(100);   // rounded 112
        uint8_t* after = t.Alloc(64);
        ASSERT_TRUE(keep && p && after);
        void* target = p;
        void* foreign = std::malloc(256);
        alignas(16) uint8_t local[256] = {};
        if (row.damage == 0) { ASSERT_EQ(FreeMemory(p), 0); }
        if (row.damage == 1) target = foreign;
        if (row.damage == 2) target = p + 32;
        // The offset leaves 128 bytes of the array in front of the address, so the memory where a
        // block would have its tag belongs to the test.
        if (row.damage == 3) target = local + 128;
        // 100 bytes are rounded to 112, so index 112 is the first byte of the end guard; a write
        // to p[100] would go unnoticed.
        if (row.damage == 4) p[112] = 0;
        if (row.damage == 5) p[-20] = 0;
        {
            LogCapture log;
            StopTrap trap;
            EXPECT_EQ(FreeMemory(target), -1);
            EXPECT_EQ(trap.stops(), 1);
            EXPECT_EQ(log.count(row.message), 1) << log.all();
            // In these rows the address still leads to a tag, so the block can be described. The
            // other rows have no valid tag, and only the message is expected. The 1 is the default
            // line of TestHeap::Alloc.
            if (row.damage == 0 || row.damage >= 4) {
                EXPECT_EQ(log.count("line:1 "), 1) << "the block's own line follows";
            }
        }
        // 0xAA is the guard's fill value. Putting it back makes the block valid again, so the free
        // below must succeed.
        if (row.damage == 4) p[112] = 0xAA;
        if (row.damage == 5) p[-20] = 0xAA;
        EXPECT_TRUE(t.Consistent());
        // The double-free row is left out because its block is already free, and another free
        // would be a new fault.
        if (row.damage != 0) { EXPECT_EQ(FreeMemory(p), 0) << "the block is still intact"; }
        EXPECT_TRUE(t.Consistent());
        std::free(foreign);
    }
}

TEST(HeapAllocator, ReportsBadReallocAndSizeQueries) {
    struct Row { const char* name; int op; const char* message; };
    const Row rows[] = {
        {"realloc of a freed block", 0, "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました"},
        {"realloc of a freed block to its old size", 1, "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました"},
        {"size of a freed block", 2, "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました"},
        {"realloc of a foreign pointer", 3, "ReallocMemory Error : メモリタグの MagicID が不正です"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestHeap t;
        uint8_t* keep = t.Alloc(64);
        uint8_t* p = t.Alloc(200);
        uint8_t* after = t.Alloc(64);
        ASSERT_EQ(FreeMemory(p), 0);
        // Taken after p is freed, so it counts keep and after. The rejected calls must leave it
        // unchanged.
        int used = t.heap.UseTagNum;
        LogCapture log;
        {
            StopTrap trap;
            if (row.op == 0) { EXPECT_EQ(ReallocMemory(p, 500, "x.cpp", 1), nullptr); }
            // Resizing to the current size normally just renews the tag; this row shows that the
            // check for a freed block comes before that shortcut.
            if (row.op == 1) { EXPECT_EQ(ReallocMemory(p, 200, "x.cpp", 1), nullptr); }
            if (row.op == 2) { EXPECT_EQ(GetAllocSize(p), 0u); }
            if (row.op == 3) { EXPECT_EQ(ReallocMemory(keep + 16, 500, "x.cpp", 1), nullptr); }
            EXPECT_EQ(trap.stops(), 1);
        }
        EXPECT_EQ(log.count(row.message), 1) << log.all();
        EXPECT_EQ(t.heap.UseTagNum, used);
        EXPECT_TRUE(t.Consistent());
        EXPECT_NE(after, nullptr);
    }
}

TEST(HeapAllocator, CheckFindsAnOverwrittenGuard) {
    TestHeap t;
    uint8_t* p = t.Alloc(48, "victim.cpp", 31);
    EXPECT_TRUE(t.Consistent());
    p[48] = 0x11;   // one byte past the rounded user area
    LogCapture log;
    {
        StopTrap trap;
        EXPECT_EQ(HeapErrorCheck(&t.heap), -1);
        EXPECT_EQ(trap.stops(), 1);
    }
    EXPECT_EQ(log.count("HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます"), 1);
    EXPECT_EQ(log.count("file:victim.cpp"), 1);
    EXPECT_EQ(log.count("line:31 "), 1);
    p[48] = 0xAA;
    EXPECT_TRUE(t.Consistent());
}

TEST(HeapAllocator, CheckFindsDamagedCounters) {
    TestHeap t;
    ASSERT_NE(t.Alloc(48), nullptr);
    // Blocks and guards stay intact and only the running total is off, so the check has to compare
    // it with sizes it gathers itself. It is put back below before the heap is used again.
    t.heap.TotalFreeSize += 16;
    LogCapture log;
    {
        StopTrap trap;
        EXPECT_EQ(HeapErrorCheck(&t.heap), -1);
    }
    EXPECT_EQ(log.count("HeapErrorCheck Error : 総メモリサイズが一致しません"), 1) << log.all();
    t.heap.TotalFreeSize -= 16;
    EXPECT_TRUE(t.Consistent());
}

TEST(HeapAllocator, DumpListsUsedBlocksInAddressOrder) {
    TestHeap t;
    uint8_t* a = t.Alloc(10, "first.cpp", 11);
    uint8_t* b = t.Alloc(20, "second.cpp", 22);
    uint8_t* c = t.Alloc(30, "third.cpp", 33);
    ASSERT_EQ(FreeMemory(b), 0);
    {
        LogCapture log;
        DumpUsedMemTags(&t.heap);
        // Asserted rather than expected, because the lines are indexed next. The freed second
        // block must not be listed.
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_NE(log.lines()[0].find("file:first.cpp"), std::string::npos);
        EXPECT_NE(log.lines()[0].find("line:11 "), std::string::npos);
        EXPECT_NE(log.lines()[1].find("file:third.cpp"), std::string::npos);
        EXPECT_NE(log.lines()[1].find("line:33 "), std::string::npos);
    }
    FreeMemory(a);
    FreeMemory(c);
    LogCapture log;
    // Both blocks are free and the chunk has gone back, so the dump runs on a heap without chunks.
    DumpUsedMemTags(&t.heap);
    EXPECT_TRUE(log.lines().empty());
}

// Random allocations, reallocations and frees against a model of the
// contents; the heap must stay consistent and keep every byte.
TEST(HeapAllocator, RandomWorkloadKeepsDataAndConsistency) {
    // A 1 MiB unit with blocks of up to 200,000 bytes makes the heap grow often, so several chunks
    // come and go.
    TestHeap t(1048576);
    // The fixed seed repeats the same sequence in every run, so a step number printed by a failure
    // can be reproduced.
    std::mt19937 rng(12345);
    struct Live { uint8_t* p; uint32_t size; uint8_t fill; };
    std::vector<Live> live;
    auto fill = [](Live& l) { std::memset(l.p, l.fill, l.size); };
    auto intact = [](const Live& l) {
        for (uint32_t i = 0; i < l.size; ++i) if (l.p[i] != l.fill) return false;
        return true;
    };
    for (int step = 0; step < 6000; ++step) {
        int op = int(rng() % 10);
        uint32_t size = 1 + (rng() % 4 == 0 ? rng() % 200000 : rng() % 2000);
        // About half the steps allocate, three in ten free and two in ten resize. An empty list
        // forces an allocation, which also keeps the modulo by live.size() below from dividing by
        // zero.
        if (op < 5 || live.empty()) {
            Live l{t.Alloc(size), size, uint8_t(rng())};
            ASSERT_NE(l.p, nullptr);
            fill(l);
            live.push_back(l);
        } else if (op < 8) {
            size_t i = rng() % live.size();
            ASSERT_TRUE(intact(live[i])) << step;
            ASSERT_EQ(FreeMemory(live[i].p), 0);
            // Fills the gap with the last entry instead of shifting the rest. If i is the last
            // entry, it is copied onto itself and then dropped.
            live[i] = live.back();
            live.pop_back();
        } else {
            Live& l = live[rng() % live.size()];
            ASSERT_TRUE(intact(l)) << step;
            auto* q = static_cast<uint8_t*>(ReallocMemory(l.p, size, "re.cpp", step));
            ASSERT_NE(q, nullptr);
            // Only the bytes common to the old and new size have to survive. l.size must still
            // hold the old size here, so it is updated afterwards.
            for (uint32_t k = 0; k < std::min(size, l.size); ++k) ASSERT_EQ(q[k], l.fill) << step;
            l.p = q;
            l.size = size;
            fill(l);
        }
        if (step % 1000 == 999) { ASSERT_TRUE(t.Consistent()) << step; }
    }
    for (auto& l : live) {
        ASSERT_TRUE(intact(l));
        ASSERT_EQ(FreeMemory(l.p), 0);
    }
    EXPECT_EQ(t.heap.chunks, nullptr) << "every chunk went back";
    // Nothing is refused in this test, so each logged request stands for one chunk and must be
    // matched by one return.
    EXPECT_EQ(g_pages.frees, int(g_pages.requests.size()));
}

TEST(HeapAllocatorDeathTest, AFaultStopsTheProcess) {
    // The block runs in a child process without a StopTrap, so the second free of p must end it
    // with code 1. If that free returned, the exit with 0 would fail the test. keep holds the
    // chunk in place after the first free.
    EXPECT_EXIT(
        {
            TestHeap t;
            uint8_t* keep = t.Alloc(64);
            uint8_t* p = t.Alloc(64);
            FreeMemory(p);
            FreeMemory(p);
            std::exit(keep ? 0 : 0);
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace
