// Tracked memory: every allocation of the library goes through
// TrackedAlloc, TrackedAllocZeroed, TrackedRealloc and TrackedFree with the
// caller's source file and line, which the block keeps, so that the log can
// say where every leaked or damaged block came from. Requests of up to
// 65,536 bytes come from a small heap that grows in 4 MiB steps, larger
// ones from a large heap that grows in 32 MiB steps (heap_allocator.h);
// a block never changes heap, also not by reallocation.
//
// Callers: every module of the library; library shut-down writes
// DumpTrackedAllocs (each live block is a leak) and then calls
// ReleaseTrackedHeaps. The engine's own records do not use it.
//
// Bad input: out of memory gives null after the live-block dump has been
// written to the log; the caller reports its own failure. A pointer that
// did not come from here, a second free or an overwritten guard is
// reported by the heap and stops the process.
//
// Threads: any thread may allocate and free; one memory lock guards the
// heaps and the counters, taken before a heap's own lock. Nothing here
// writes to the log while the memory lock is held (the dump is gathered
// first and written afterwards), so the log may allocate under its lock.
// The counters are read without the lock.
#pragma once
#include <cstddef>

namespace DuZiz {

constexpr std::size_t kSmallHeapLimit = 65536;   // largest request of the small heap

// At least size bytes aligned to 16; size 0 is taken as 1. Null when out
// of memory.
void* TrackedAlloc(std::size_t size, const char* file, int line);
// As TrackedAlloc, with the requested bytes set to zero.
void* TrackedAllocZeroed(std::size_t size, const char* file, int line);
// Null pointer: an allocation. Size 0 or out of memory: null, the block
// stays valid and unchanged.
void* TrackedRealloc(void* pointer, std::size_t newSize, const char* file, int line);
// Null is ignored.
void TrackedFree(void* pointer);

int GetTrackedAllocBytes();      // recorded sizes of all live blocks
int GetTrackedAllocCount();      // live blocks

// Writes every live block (small heap, then large heap, each in address
// order) with its source file and line, then the totals line.
int DumpTrackedAllocs();
// Checks both heaps; a damaged heap stops the process.
int CheckTrackedHeaps();
// Gives the heaps the seconds since start as the time stamp of new blocks.
int UpdateTrackedHeapTime();
// Returns every chunk to the system; every tracked pointer becomes invalid.
// A later allocation sets up fresh heaps.
int ReleaseTrackedHeaps();

} // namespace DuZiz
