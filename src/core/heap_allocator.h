// One heap of the library: a two-level segregated-fit allocator over
// chunks of at least 1 MiB taken from virtual memory. Every block carries a
// tag in front of it ("DMEM", the last 17 characters of the allocating
// source file, the line, a serial number and a time stamp) and 16 guard
// bytes of 0xAA on each side, so that a bad pointer, a double free, an
// overwritten guard or a leak is reported with the place that caused it.
// A chunk goes back to the system as soon as its last used block is freed.
//
// Callers: the tracked allocator (tracked_memory.h) owns the library's two
// heaps and is their only user; tests build private heaps.
//
// Bad input: a request that cannot be served (size 0, a search size of
// 2 GiB or more, which also covers sizes near 4 GiB, the system refusing
// pages) gives null. A pointer that is not a live block of a heap, a
// second free, an overwritten guard or inconsistent heap state is written
// to the log with its message and stops the process at once (ExitProcess
// through the API table); no operation goes on with a damaged heap.
//
// Limits: 32-bit sizes; a block's line keeps 18 bits; user addresses are
// found through a map of the 32-bit address space in 64 KiB granules.
//
// Threads: each heap has its own recursive lock; any thread may allocate
// and free. A heap whose owner guards every call with its own lock (the
// tracked allocator's memory lock) is marked `guardedByOwner` and skips
// its lock, which would only ever be taken uncontended. Log lines that are
// not fatal are written only after every heap and memory lock of the
// calling thread has been left (see TakeHeapPageFailures), so the log may
// allocate under its own lock. Fatal messages are written where the fault
// is found, locks held. Internal to the library (includes <windows.h>).
#pragma once
#include "core/memory_lock.h"
#include <cstdint>

namespace DuZiz {

struct TlsfHeap;
struct HeapMemInfo;

// Block tag, 72 bytes, at the start of every block (16-byte aligned).
struct MemTag {
    char MagicID[4];          // "DMEM"
    char name[18];            // last 17 characters of the source file, "NoName" or "Free"
    uint8_t flags;            // kTagUsed, kTagHasNext, kTagHasPrev, line bits 16-17 in bits 6-7
    uint8_t FLI;
    uint8_t SLI;
    uint8_t reserved[3];
    uint32_t ID;              // 24 bits
    uint16_t time;
    uint16_t line;            // low 16 bits
    uint32_t Size;            // whole block, tag and guards included
    uint8_t* UserAddress;
    uint32_t userSize;        // the requested size
    MemTag* Prev;             // heap's tag list
    MemTag* Next;
    MemTag* listPrev;         // used list or free list
    MemTag* listNext;
    TlsfHeap* heap;
    HeapMemInfo* UseHeapMem;
};

constexpr uint8_t kTagUsed = 0x01;
constexpr uint8_t kTagHasNext = 0x02;
constexpr uint8_t kTagHasPrev = 0x04;
constexpr int kTagLineShift = 6;           // flags bits 6-7 hold line bits 16-17
constexpr uint32_t kMemTagGuardBytes = 16;
constexpr uint8_t kMemTagGuardValue = 0xAA;

// Page record of the page callbacks: this system keeps the address and size.
struct HeapPageRecord {
    uint32_t words[8];
};

// Chunk header, at the first multiple of 16 of each chunk.
struct HeapMemInfo {
    void* rawAddress;
    uint32_t rawSize;
    uint8_t* alignedStart;
    uint32_t alignedSize;
    uint8_t* blockAreaStart;
    uint32_t blockAreaSize;
    int UseMemTagCount;
    MemTag* firstTag;
    HeapMemInfo* prev;
    HeapMemInfo* next;
    int fromPageAllocator;
    HeapPageRecord pageRecord;
};

using HeapPagesAllocFn = int (*)(void* userData, HeapPageRecord* record, uint32_t size);
using HeapPagesAddressFn = void* (*)(void* userData, HeapPageRecord* record);
using HeapPagesSizeFn = uint32_t (*)(void* userData, HeapPageRecord* record);
using HeapPagesFreeFn = int (*)(void* userData, HeapPageRecord* record);

constexpr int kTlsfLevels = 32;
constexpr int kHeapNameCacheSize = 16;

struct HeapNameCacheEntry {
    const char* name;
    char field[18];
};

struct TlsfHeap {
    int autoGrow;
    uint32_t growthUnit;
    void* userData;
    HeapPagesAllocFn allocPages;
    HeapPagesAddressFn pagesAddress;
    HeapPagesSizeFn pagesSize;
    HeapPagesFreeFn freePages;
    int mode;                     // 1: TLSF
    uint32_t Aligned;             // default alignment of user addresses
    uint32_t idCounter;
    uint16_t time;
    int UseSeparateInfo;
    HeapMemInfo* chunks;          // newest first
    int FreeTagNum;
    int64_t TotalFreeSize;
    MemTag* firstTag;
    MemTag* lastTag;
    int UseTagNum;
    int64_t TotalUseSize;
    MemTag* firstUsed;
    MemTag* lastUsed;
    uint32_t firstLevelBitmap;
    uint32_t secondLevelBitmaps[kTlsfLevels];
    MemTag* freeLists[kTlsfLevels][kTlsfLevels];
    HeapNameCacheEntry nameCache[kHeapNameCacheSize];   // tag names by source file
    int pendingPageFailures;      // log lines still to write
    int guardedByOwner;           // 1: the owner's lock guards every call, and
                                  //    the owner writes the log lines above
    MemoryLock lock;              // last: the clearing of the record stops before it
};

int InitTlsfHeap(TlsfHeap* heap, uint32_t growthUnit);
int TermTlsfHeap(TlsfHeap* heap);
// alignment 0 = the heap's default; below 16 taken as 16; a power of two.
void* AllocMemory(TlsfHeap* heap, uint32_t size, uint32_t alignment, const char* file, int line);
void* ReallocMemory(void* address, uint32_t newSize, const char* file, int line);
int FreeMemory(void* address);
// FreeMemory of a tag that FindLiveMemTag returned.
int FreeMemTag(MemTag* tag);
uint32_t GetAllocSize(void* address);
int DumpMemTag(void* address);
int DumpUsedMemTags(TlsfHeap* heap);
int SetHeapTime(TlsfHeap* heap, uint16_t time);
int HeapErrorCheck(TlsfHeap* heap);
int AddHeapMemory(TlsfHeap* heap, uint32_t size);
int RemoveHeapMemory(TlsfHeap* heap, HeapMemInfo* chunk);

// The page allocator of this system: committed virtual memory.
int AllocHeapPages(void* userData, HeapPageRecord* record, uint32_t size);
void* GetHeapPagesAddress(void* userData, HeapPageRecord* record);
uint32_t GetHeapPagesSize(void* userData, HeapPageRecord* record);
int FreeHeapPages(void* userData, HeapPageRecord* record);

// The tag of a live block, or null when the address is not the user address
// of a used block of some heap. Reads nothing outside the heaps' chunks.
MemTag* FindLiveMemTag(const void* address);

// The tag of a block that AllocMemory or ReallocMemory has just returned
// (no checks).
inline MemTag* MemTagOfNewBlock(void* address) {
    uint32_t distance;
    __builtin_memcpy(&distance, static_cast<uint8_t*>(address) - 4, 4);
    return reinterpret_cast<MemTag*>(static_cast<uint8_t*>(address) - distance);
}

// Formats a block's log line (ASCII, ends in "\n") into out (512 bytes).
void FormatMemTagLine(const MemTag* tag, char out[512]);

// Collected lines handed to the log only after the memory locks are left.
// Pages come straight from the system, never from a heap.
class HeapLogText {
public:
    HeapLogText() = default;
    ~HeapLogText();
    HeapLogText(const HeapLogText&) = delete;
    HeapLogText& operator=(const HeapLogText&) = delete;
    void AppendNarrow(const char* text);
    void AppendWide(const wchar_t* text);
    // Writes every entry to the log in order and empties the text.
    void WriteToLog();
private:
    bool Reserve(uint32_t bytes);
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0, capacity_ = 0;
};

// Appends one line per used block of the heap (address order) under the
// heap's lock.
int CollectUsedMemTags(TlsfHeap* heap, HeapLogText& out);

// The page allocator's failures that the heap noted during its operations,
// as log lines still to write. A heap writes them itself once its lock is
// left; a heap guarded by its owner leaves that to the owner, which takes
// them under its lock and writes them after leaving it (the log may
// allocate, so no memory lock may be held while writing).
int TakeHeapPageFailures(TlsfHeap* heap);
void WriteHeapPageFailures(int count);

// Every line the memory modules write also goes to this observer when one
// is set (tests read the messages this way). Exactly one of the two texts
// is non-null.
using HeapLogObserver = void (*)(const wchar_t* wide, const char* narrow);
void SetHeapLogObserver(HeapLogObserver observer);
// Writes through the log and the observer.
void WriteHeapLogWide(const wchar_t* text);
void WriteHeapLogNarrow(const char* text);

} // namespace DuZiz
