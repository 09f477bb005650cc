// Allocation throughput of the tracked allocator against the process heap
// (HeapAlloc/HeapFree) and the C runtime (malloc/free), measured on the same
// replayed sequence in one run. Each round fills a pool of live blocks, then
// times 1,000,000 operations: a free of a random live block followed by an
// allocation of a random size into its place. Sizes run from 16 bytes to
// 1 MiB, smaller ones far more often (each doubling of size is 0.6 times as
// likely as the one below), about 1 KiB on average.
// Committed bytes are the process's committed private memory measured with
// VirtualQuery before the fill and with the pool full; live bytes are the
// requested sizes of the pool.
#include "core/heap_allocator.h"
#include "core/tracked_memory.h"
#include <windows.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kOperations = 1000000;

struct Step {
    uint32_t slot;
    uint32_t size;
};

uint32_t RandomSize(std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Exponents 4..19 with weights 0.6^(e-4).
    double weights[16], total = 0;
    for (int i = 0; i < 16; ++i) total += weights[i] = std::pow(0.6, i);
    double pick = u(rng) * total;
    int e = 0;
    while (e < 15 && pick >= weights[e]) pick -= weights[e++];
    uint32_t low = 16u << e;
    uint32_t size = low + uint32_t(u(rng) * low);
    return size > 1048576 ? 1048576 : size;
}

uint64_t CommittedPrivateBytes() {
    uint64_t total = 0;
    MEMORY_BASIC_INFORMATION info;
    uint8_t* at = nullptr;
    while (VirtualQuery(at, &info, sizeof(info)) == sizeof(info)) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
        uint8_t* next = static_cast<uint8_t*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

struct Allocator {
    const char* name;
    void* (*alloc)(uint32_t size);
    void (*free)(void* p);
};

HANDLE g_processHeap;
const Allocator kAllocators[] = {
    {"tracked", [](uint32_t n) { return DuZiz::TrackedAlloc(n, __FILE__, __LINE__); }, [](void* p) { DuZiz::TrackedFree(p); }},
    {"HeapAlloc", [](uint32_t n) { return HeapAlloc(g_processHeap, 0, n); }, [](void* p) { HeapFree(g_processHeap, 0, p); }},
    {"malloc", [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); }},
};

struct Result {
    double nsPerOp;
    double committedPerLive;
    uint64_t live, blocks, committed;   // bytes; blocks only for the tracked allocator
};

Result Run(const Allocator& a, const std::vector<uint32_t>& fill, const std::vector<Step>& steps) {
    std::vector<void*> live(fill.size());
    std::vector<uint32_t> sizes(fill);
    uint64_t before = CommittedPrivateBytes();
    for (size_t i = 0; i < fill.size(); ++i) live[i] = a.alloc(fill[i]);
    double start = Seconds();
    for (const Step& s : steps) {
        a.free(live[s.slot]);
        live[s.slot] = a.alloc(s.size);
        sizes[s.slot] = s.size;
    }
    double elapsed = Seconds() - start;
    uint64_t liveBytes = 0;
    for (uint32_t n : sizes) liveBytes += n;
    uint64_t committed = CommittedPrivateBytes() - before;
    uint64_t blockBytes = 0;
    for (void* p : live) {
        if (!p) {
            std::printf("  %s ran out of memory\n", a.name);
            break;
        }
        if (const DuZiz::MemTag* tag = DuZiz::FindLiveMemTag(p)) blockBytes += tag->Size;
    }
    for (void* p : live) a.free(p);
    return {elapsed * 1e9 / (2.0 * double(steps.size())), double(committed) / double(liveBytes), liveBytes, blockBytes,
            committed};
}

} // namespace

int main() {
    g_processHeap = GetProcessHeap();
    std::printf("heap_bench: %d operations (free + allocate pairs count as two), sizes 16 B to 1 MiB\n", kOperations);
    double trackedNs[2];
    int round = 0;
    for (uint32_t liveCount : {1000u, 100000u}) {
        std::mt19937 rng(liveCount);
        std::vector<uint32_t> fill(liveCount);
        for (auto& n : fill) n = RandomSize(rng);
        std::vector<Step> steps(kOperations / 2);
        for (auto& s : steps) s = {uint32_t(rng() % liveCount), RandomSize(rng)};
        std::printf("\n%u live blocks\n", liveCount);
        std::printf("  %-10s %12s %18s\n", "allocator", "ns/op", "committed/live");
        Result results[3];
        for (int i = 0; i < 3; ++i) {
            results[i] = Run(kAllocators[i], fill, steps);
            std::printf("  %-10s %12.1f %18.3f\n", kAllocators[i].name, results[i].nsPerOp, results[i].committedPerLive);
        }
        std::printf("  tracked / HeapAlloc time: %.2f, tracked / malloc time: %.2f\n",
                    results[0].nsPerOp / results[1].nsPerOp, results[0].nsPerOp / results[2].nsPerOp);
        const Result& t = results[0];
        std::printf("  tracked: live %.1f MiB, blocks %.1f MiB (+%.0f%% tags, guards, rounding), committed %.1f MiB\n",
                    t.live / 1048576.0, t.blocks / 1048576.0, 100.0 * (double(t.blocks) / double(t.live) - 1.0),
                    t.committed / 1048576.0);
        trackedNs[round++] = t.nsPerOp;
    }
    std::printf("\ntracked, 100,000 / 1,000 live blocks time: %.2f\n", trackedNs[1] / trackedNs[0]);
    return 0;
}
