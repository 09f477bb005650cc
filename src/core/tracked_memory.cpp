#include "core/tracked_memory.h"
#include "core/format_engine.h"
#include "core/heap_allocator.h"
#include "core/library.h"
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace DuZiz {
namespace {

constexpr uint32_t kSmallGrowthUnit = 4194304;
constexpr uint32_t kLargeGrowthUnit = 33554432;

// Debug switches; all off, and nothing in the program turns them on.
struct TrackedAllocDebug {
    int32_t logEveryCall;    // 1: every call writes its line
    int32_t trapSize;        // negative: every call; else calls of this size
    int32_t printTotals;     // 1: the totals line after every call
    int32_t checkHeaps;      // 1: check both heaps with every call
};

struct TrackedAllocState {
    TlsfHeap smallHeap;
    TlsfHeap largeHeap;
    int heapsReady;
    int32_t totalBytes;
    int32_t blockCount;
    int32_t startTime;       // ms; base of the heaps' time stamp
    MemoryLock lock;         // initialised by the first call that needs it
    TrackedAllocDebug debug;
};

constinit TrackedAllocState g_tracked{};

void InitTrackedHeaps() {
    InitTlsfHeap(&g_tracked.smallHeap, kSmallGrowthUnit);
    InitTlsfHeap(&g_tracked.largeHeap, kLargeGrowthUnit);
    // The memory lock guards every call into the heaps, and their log lines
    // wait until it has been left.
    g_tracked.smallHeap.guardedByOwner = 1;
    g_tracked.largeHeap.guardedByOwner = 1;
    g_tracked.heapsReady = 1;
}

// Under the memory lock: the heaps' log lines still to write.
int TakePendingLines() {
    if (!g_tracked.heapsReady) return 0;
    return TakeHeapPageFailures(&g_tracked.smallHeap) + TakeHeapPageFailures(&g_tracked.largeHeap);
}

bool DebugLineWanted(uint32_t size) {
    const TrackedAllocDebug& d = g_tracked.debug;
    return d.trapSize < 0 || uint32_t(d.trapSize) == size || d.logEveryCall == 1;
}

void FormatTotals(wchar_t* out, size_t capacity) {
    int32_t bytes = g_tracked.totalBytes;
    if (FormatStringInFormat(1200, 1, 65001, 1200, out, int(capacity), L"\tTotal size:%d(%.3fkb)  Alloc num:%d\n",
                             int(bytes), double(float(bytes) / 1024.0f), int(g_tracked.blockCount)) < 0)
        out[0] = 0;
}

void PrintTrackedAllocTotals() {
    wchar_t line[128];
    FormatTotals(line, 128);
    WriteHeapLogWide(line);
}

// Debug lines and checks of one call, written after the lock is left.
[[gnu::always_inline]] inline void AfterCall(const char* label, void* block, uint32_t size, bool check) {
    if (block && DebugLineWanted(size)) {
        WriteHeapLogNarrow(label);
        DumpMemTag(block);
    }
    if (g_tracked.debug.printTotals == 1) PrintTrackedAllocTotals();
    if (check && g_tracked.debug.checkHeaps == 1) CheckTrackedHeaps();
}

void* AllocTrackedBlock(std::size_t size, uint32_t alignment, const char* file, int line) {
    if (size > 0xFFFFFFFFu) return nullptr;
    uint32_t request = size ? uint32_t(size) : 1;
    g_tracked.lock.EnsureInitialized();
    void* block;
    int pendingLines;
    {
        MemoryLockGuard guard(g_tracked.lock, __FILE__, __LINE__);
        if (!g_tracked.heapsReady) InitTrackedHeaps();
        TlsfHeap* heap = request <= kSmallHeapLimit ? &g_tracked.smallHeap : &g_tracked.largeHeap;
        block = AllocMemory(heap, request, alignment, file, line);
        if (block) {
            g_tracked.totalBytes += int32_t(MemTagOfNewBlock(block)->userSize);
            g_tracked.blockCount++;
        }
        pendingLines = TakePendingLines();
    }
    if (pendingLines) WriteHeapPageFailures(pendingLines);
    if (!block) {
        DumpTrackedAllocs();
        CheckTrackedHeaps();
        return nullptr;
    }
    AfterCall("mem alloc  ", block, request, true);
    return block;
}

} // namespace

void* TrackedAlloc(std::size_t size, const char* file, int line) {
    return AllocTrackedBlock(size, 0, file, line);
}

void* TrackedAllocZeroed(std::size_t size, const char* file, int line) {
    void* block = AllocTrackedBlock(size, 0, file, line);
    if (block) std::memset(block, 0, size);
    return block;
}

void* TrackedRealloc(void* pointer, std::size_t newSize, const char* file, int line) {
    if (!pointer) return AllocTrackedBlock(newSize, 0, file, line);
    if (newSize > 0xFFFFFFFFu) return nullptr;
    g_tracked.lock.EnsureInitialized();
    void* block;
    int pendingLines;
    {
        MemoryLockGuard guard(g_tracked.lock, __FILE__, __LINE__);
        MemTag* tag = FindLiveMemTag(pointer);
        if (!tag) {
            // Not a live block: the heap reports it with its own message
            // and stops.
            return ReallocMemory(pointer, uint32_t(newSize), file, line);
        }
        uint32_t oldSize = tag->userSize;
        block = ReallocMemory(pointer, uint32_t(newSize), file, line);
        if (block) g_tracked.totalBytes += int32_t(MemTagOfNewBlock(block)->userSize) - int32_t(oldSize);
        pendingLines = TakePendingLines();
    }
    if (pendingLines) WriteHeapPageFailures(pendingLines);
    if (!block) {
        DumpTrackedAllocs();
        return nullptr;
    }
    AfterCall("mem realloc  ", block, uint32_t(newSize), true);
    return block;
}

void TrackedFree(void* pointer) {
    if (!pointer) return;
    g_tracked.lock.EnsureInitialized();
    if (g_tracked.debug.checkHeaps == 1) CheckTrackedHeaps();
    char line[512];
    bool logged = false;
    {
        MemoryLockGuard guard(g_tracked.lock, __FILE__, __LINE__);
        MemTag* tag = FindLiveMemTag(pointer);
        if (!tag) {
            // Not a live block: the heap reports it with its own message
            // and stops; the counters stay as they are.
            FreeMemory(pointer);
            return;
        }
        uint32_t size = tag->userSize;
        if (DebugLineWanted(size)) {
            logged = true;   // the line is taken now and written after the lock
            FormatMemTagLine(tag, line);
        }
        if (FreeMemTag(tag) != 0) return;
        g_tracked.totalBytes -= int32_t(size);
        g_tracked.blockCount--;
    }
    if (logged) {
        WriteHeapLogNarrow("mem free  ");
        WriteHeapLogNarrow(line);
    }
    if (g_tracked.debug.printTotals == 1) PrintTrackedAllocTotals();
}

int GetTrackedAllocBytes() { return g_tracked.totalBytes; }
int GetTrackedAllocCount() { return g_tracked.blockCount; }

int DumpTrackedAllocs() {
    g_tracked.lock.EnsureInitialized();
    HeapLogText text;
    {
        MemoryLockGuard guard(g_tracked.lock, __FILE__, __LINE__);
        text.AppendWide(L"\n");
        text.AppendWide(L"Alloc memory dump\n");
        if (g_tracked.heapsReady) {
            CollectUsedMemTags(&g_tracked.smallHeap, text);
            CollectUsedMemTags(&g_tracked.largeHeap, text);
        }
        wchar_t totals[128];
        FormatTotals(totals, 128);
        text.AppendWide(totals);
        text.AppendWide(L"\n");
    }
    text.WriteToLog();
    return 0;
}

int CheckTrackedHeaps() {
    g_tracked.lock.EnsureInitialized();
    MemoryLockGuard guard(g_tracked.lock, __FILE__, __LINE__);
    if (!g_tracked.heapsReady) return 0;
    HeapErrorCheck(&g_tracked.smallHeap);
    HeapErrorCheck(&g_tracked.largeHeap);
    return 0;
}

int UpdateTrackedHeapTime() {
    g_tracked.lock.EnsureInitialized();
    MemoryLockGuard guard(g_tracked.lock, __FILE__, __LINE__);
    int32_t now = GetMillisecondCount();
    int64_t elapsed = now >= g_tracked.startTime ? int64_t(now) - g_tracked.startTime
                                                 : int64_t(now) - g_tracked.startTime + 2147483647;
    uint16_t seconds = uint16_t(elapsed / 1000);
    if (g_tracked.heapsReady) {
        SetHeapTime(&g_tracked.smallHeap, seconds);
        SetHeapTime(&g_tracked.largeHeap, seconds);
    }
    return 0;
}

int ReleaseTrackedHeaps() {
    g_tracked.lock.EnsureInitialized();
    MemoryLockGuard guard(g_tracked.lock, __FILE__, __LINE__);
    if (!g_tracked.heapsReady) return 0;
    g_tracked.heapsReady = 0;
    TermTlsfHeap(&g_tracked.smallHeap);
    TermTlsfHeap(&g_tracked.largeHeap);
    // The blocks are gone with their chunks.
    g_tracked.totalBytes = 0;
    g_tracked.blockCount = 0;
    return 0;
}

} // namespace DuZiz
