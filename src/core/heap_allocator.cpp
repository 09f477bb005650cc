/*
 * Carves blocks out of large page chunks, each block led by a MemTag and guard bytes, and files
 * free blocks by size class so that two bitmap lookups find one that fits. AllocLocked takes a
 * block from these lists, adding a chunk first when none fits; TakeFreeMemTag splits off the
 * surplus, and ReleaseMemTag joins a freed block with free neighbours. A user address leads back
 * to its tag through a distance word, checked against the shared chunk map. InitTlsfHeap must run
 * first, and the helpers that change a heap expect its lock to be held. Damage is logged and stops
 * the process.
 */
#include "core/heap_allocator.h"
#include "core/format_engine.h"
#include "core/log.h"
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace DuZiz {

// Addresses are cast to uint32_t throughout, and the map below has one entry for each of the
// 65,536 granules of 4 GiB.
static_assert(sizeof(void*) == 4, "the chunk map covers a 32-bit address space");
// The offsets of the head guard and of the user data follow from this size.
static_assert(sizeof(MemTag) == 72, "tag layout");

namespace {

constexpr uint32_t kTagSize = sizeof(MemTag);
// The least distance from a tag to its user address. With 16-byte alignment the user data starts
// at 96 and the distance word lies at 92.
constexpr uint32_t kUserOffset = kTagSize + kMemTagGuardBytes + 4;   // 92: tag, guard, distance word
constexpr uint32_t kMinSplitBytes = 144;                               // smaller tails stay in the block
constexpr uint32_t kMinGrowBytes = 1048576;
constexpr uint32_t kTagIdLimit = 16777216;
// Sizes from here up are refused, so the 32-bit class arithmetic is enough for blocks and
// searches.
constexpr uint64_t kLargestSearch = 0x80000000ull;                     // 2^31
constexpr unsigned kFaultExitCode = 1;
// Small helpers on the allocation path are forced inline: under emulation
// every call and return costs more than the work inside.
constexpr int kGranuleShift = 16;                                       // VirtualAlloc hands out 64 KiB granules

// The chunk that owns each 64 KiB granule of the address space, so that a
// user address is checked against real heap memory before it is read.
constinit std::atomic<HeapMemInfo*> g_chunkMap[1u << (32 - kGranuleShift)];

std::atomic<HeapLogObserver> g_observer{nullptr};

// A heap fault ends the process; only a test's replacement of ExitProcess
// returns, and then the failing operation backs out without touching the
// heap again.
void StopProcess() {
    EnsureWindowsApi();
    WinApi.ExitProcess(kFaultExitCode);
}

// a must be a power of two: AlignUp(100, 16) is 115 & ~15 = 112. A value just below 4 GiB would
// wrap to a small one, so ReallocLocked bounds the size before it calls this.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }
uint8_t* AlignUp(uint8_t* p, uint32_t a) { return reinterpret_cast<uint8_t*>(AlignUp(uint32_t(uintptr_t(p)), a)); }

uint8_t* Bytes(MemTag* tag) { return reinterpret_cast<uint8_t*>(tag); }
const uint8_t* Bytes(const MemTag* tag) { return reinterpret_cast<const uint8_t*>(tag); }
// 64 bits wide, so that adding a block size to an address cannot wrap in the checks.
uint64_t Addr(const void* p) { return uint64_t(uintptr_t(p)); }

bool IsUsed(const MemTag* tag) { return (tag->flags & kTagUsed) != 0; }
bool HasMagic(const MemTag* tag) { return std::memcmp(tag->MagicID, "DMEM", 4) == 0; }
int TagLine(const MemTag* tag) { return tag->line | ((tag->flags >> kTagLineShift) & 3) << 16; }

// The last byte decides the last granule: a chunk at 0x10000 with 0x100000 bytes fills entries 1
// to 16 and leaves 17 alone. The release stores pair with the acquire load in ChunkHolding, so the
// chunk's fields must be set before this call.
void RegisterChunk(HeapMemInfo* info) {
    uint32_t first = uint32_t(uintptr_t(info->rawAddress)) >> kGranuleShift;
    uint32_t last = (uint32_t(uintptr_t(info->rawAddress)) + info->rawSize - 1) >> kGranuleShift;
    for (uint32_t g = first; g <= last; ++g) g_chunkMap[g].store(info, std::memory_order_release);
}

void UnregisterChunk(HeapMemInfo* info) {
    uint32_t first = uint32_t(uintptr_t(info->rawAddress)) >> kGranuleShift;
    uint32_t last = (uint32_t(uintptr_t(info->rawAddress)) + info->rawSize - 1) >> kGranuleShift;
    // An entry is cleared only while it still names this chunk.
    for (uint32_t g = first; g <= last; ++g)
        if (g_chunkMap[g].load(std::memory_order_relaxed) == info) g_chunkMap[g].store(nullptr, std::memory_order_release);
}

// The chunk whose block area holds [p, p + bytes), or null.
[[gnu::always_inline]] inline HeapMemInfo* ChunkHolding(const void* p, uint32_t bytes) {
    uint32_t a = uint32_t(uintptr_t(p));
    HeapMemInfo* info = g_chunkMap[a >> kGranuleShift].load(std::memory_order_acquire);
    if (!info) return nullptr;
    // Block areas end below 4 GiB, so these differences cannot wrap.
    uint32_t offset = a - uint32_t(uintptr_t(info->blockAreaStart));
    // A hit in the map is not enough: the first granule also holds the chunk's own record, and the
    // range must lie wholly in the block area.
    if (a < uint32_t(uintptr_t(info->blockAreaStart)) || offset > info->blockAreaSize || info->blockAreaSize - offset < bytes)
        return nullptr;
    return info;
}

// The tag that a user address leads to through its distance word: inside a
// chunk, aligned, marked "DMEM" and naming this address. Null otherwise.
[[gnu::always_inline]] inline MemTag* LocateMemTag(const void* address) {
    const uint8_t* u = static_cast<const uint8_t*>(address);
    // Each test makes the next read possible: alignment and chunk are checked before the distance
    // word is read, and the distance is bounded before the tag is touched.
    if (uintptr_t(u) & 15) return nullptr;
    HeapMemInfo* info = ChunkHolding(u - 4, 4);
    if (!info) return nullptr;
    uint32_t distance;
    std::memcpy(&distance, u - 4, 4);
    // The tag then lies between the block area's start and the user address.
    if (distance < kUserOffset || distance > uint32_t(u - info->blockAreaStart)) return nullptr;
    MemTag* tag = reinterpret_cast<MemTag*>(const_cast<uint8_t*>(u) - distance);
    if (uintptr_t(tag) & 15) return nullptr;
    // The tag must point back to this very address. A freed block can still pass, because
    // releasing leaves its mark and UserAddress in place; callers that need a live block test
    // IsUsed as well.
    if (!HasMagic(tag) || tag->UserAddress != u) return nullptr;
    return tag;
}

void ClearHeapRecord(TlsfHeap* heap) {
    // Stops short of the lock, which may be held while the record is cleared.
    std::memset(static_cast<void*>(heap), 0, offsetof(TlsfHeap, lock));
}

// The heap's own lock, unless its owner's lock already guards every call.
class HeapLockScope {
public:
    // Decided once on entry and remembered in heap_, so the destructor leaves exactly what was
    // entered even when the record is cleared in between.
    explicit HeapLockScope(TlsfHeap* heap) : heap_(heap->guardedByOwner ? nullptr : heap) {
        if (heap_) heap_->lock.Enter(__FILE__, __LINE__);
    }
    ~HeapLockScope() {
        if (heap_) heap_->lock.Leave();
    }
    HeapLockScope(const HeapLockScope&) = delete;
    HeapLockScope& operator=(const HeapLockScope&) = delete;
private:
    TlsfHeap* heap_;
};

int HighestBitIndex(uint64_t v) { return v ? 63 - __builtin_clzll(v) : -1; }
int LowestBitIndex(uint32_t v) { return v ? __builtin_ctz(v) : -1; }

// fli is the index of the highest set bit and sli the five bits below it, so each power of two
// from 32 up is divided into 32 steps. 1,000 gives fli 9 and sli (1000 - 512) >> 4 = 30, the class
// of 992 to 1,007.
void SizeClass(uint64_t s, int& fli, int& sli) {
    fli = HighestBitIndex(s);
    sli = fli < 5 ? 0 : int((s - (uint64_t(1) << fli)) >> (fli - 5));
}

// The same for sizes below 2^31, which every block and search size is.
[[gnu::always_inline]] inline void SizeClass32(uint32_t s, int& fli, int& sli) {
    fli = s ? 31 - __builtin_clz(s) : -1;
    sli = fli < 5 ? 0 : int((s - (1u << fli)) >> (fli - 5));
}

// Rounds a search up: a block filed in the class after that of a size is larger than the size, so
// the head of the list fits and no list is walked. After (9, 30) comes (9, 31), then (10, 0).
void NextClass(int& fli, int& sli) {
    if (sli == 31) { ++fli; sli = 0; } else { ++sli; }
}

void WriteLineWide(const wchar_t* text) { WriteHeapLogWide(text); }

// The heap's lines go through the library's own formatter: wide lines in
// UTF-16, the block lines in UTF-8 (%s narrow there).
template <class... Args>
void FormatWide(wchar_t* out, int chars, const wchar_t* format, Args... args) {
    // A failed format leaves an empty string instead of whatever the buffer held.
    if (FormatStringInFormat(1200, 1, 65001, 1200, out, chars, format, args...) < 0) out[0] = 0;
}
template <class... Args>
int FormatNarrow(char* out, int chars, const char* format, Args... args) {
    int n = FormatStringInFormat(65001, 0, 65001, 1200, out, chars, format, args...);
    // Failure counts as nothing written, because FormatMemTagLine adds the result to its write
    // position.
    if (n < 0) {
        out[0] = 0;
        n = 0;
    }
    return n;
}

// Logs first and stops the process last, as nothing can be written afterwards. lineOf may be null
// when there is no tag worth printing.
void FaultLine(const wchar_t* message, const MemTag* lineOf) {
    wchar_t buffer[600];
    FormatWide(buffer, 600, L"%ls\n", message);
    WriteLineWide(buffer);
    if (lineOf) {
        char line[512];
        FormatMemTagLine(lineOf, line);
        WriteHeapLogNarrow(line);
    }
    StopProcess();
}

// FaultLine adds the newline, so formats passed here carry none.
template <class... Args>
void FaultFormat(const MemTag* lineOf, const wchar_t* format, Args... args) {
    wchar_t buffer[600];
    FormatWide(buffer, 600, format, args...);
    FaultLine(buffer, lineOf);
}

// ---- tags ----

// The name field for a source file name: its last 17 characters, zero
// filled. Callers pass the same few literals over and over, so the fields
// are kept by address.
const HeapNameCacheEntry& NameField(TlsfHeap* heap, const char* name) {
    // Each address has one slot, and a colliding name simply replaces the entry. The match is by
    // pointer and not by text, so the text behind a pointer must not change while its entry is in
    // use.
    HeapNameCacheEntry& entry = heap->nameCache[(uintptr_t(name) >> 2) % kHeapNameCacheSize];
    if (entry.name != name) {
        size_t length = std::strlen(name);
        // "src/core/handle_manager.cpp" is kept as "andle_manager.cpp"; the zero fill before the
        // copy terminates it.
        const char* tail = length > 17 ? name + length - 17 : name;
        std::memset(entry.field, 0, sizeof(entry.field));
        std::memcpy(entry.field, tail, length > 17 ? 17 : length);
        entry.name = name;
    }
    return entry;
}

// Carries the neighbour flags over, so the caller must have set them even in memory that was no
// tag before. Size, links and addresses are left to the caller.
[[gnu::always_inline]] inline void SetupMemTag(TlsfHeap* heap, MemTag* tag, bool used, const char* file, int line) {
    static constexpr char kFreeName[18] = "Free";
    std::memcpy(tag->MagicID, "DMEM", 4);
    if (used) std::memcpy(tag->name, NameField(heap, file ? file : "NoName").field, sizeof(tag->name));
    else std::memcpy(tag->name, kFreeName, sizeof(tag->name));
    // Negative lines become 0, and 18 bits are kept, enough for lines up to 262,143.
    if (line < 0) line = 0;
    tag->flags = uint8_t((tag->flags & (kTagHasNext | kTagHasPrev)) | (used ? kTagUsed : 0) |
                         ((uint32_t(line) >> 16) & 3) << kTagLineShift);
    tag->line = uint16_t(line);
    tag->ID = heap->idCounter;
    // IDs run from 0 to 16,777,215 and then start again, so in a long run two blocks can carry the
    // same one.
    heap->idCounter = heap->idCounter + 1 >= kTagIdLimit ? 0 : heap->idCounter + 1;
    tag->time = heap->time;
    tag->heap = heap;
}

// Size must be final, since the second guard is placed by it. The first guard takes bytes 72 to
// 87, right after the tag; the second takes the last 16 bytes of the block, behind any slack after
// the user data.
[[gnu::always_inline]] inline void FillMemTagGuard(MemTag* tag) {
    std::memset(Bytes(tag) + kTagSize, kMemTagGuardValue, kMemTagGuardBytes);
    std::memset(Bytes(tag) + tag->Size - kMemTagGuardBytes, kMemTagGuardValue, kMemTagGuardBytes);
}

// Reads the tail guard at an offset taken from Size, so a tag of doubtful origin needs its Size
// checked first.
[[gnu::always_inline]] inline int CheckMemTagGuard(const MemTag* tag) {
    constexpr uint32_t kWord = 0x01010101u * kMemTagGuardValue;
    uint32_t head[4], tail[4];
    std::memcpy(head, Bytes(tag) + kTagSize, sizeof(head));
    std::memcpy(tail, Bytes(tag) + tag->Size - kMemTagGuardBytes, sizeof(tail));
    // Differences are gathered without a branch per word; the sum of them is 0 only when all 32
    // guard bytes match.
    uint32_t differ = 0;
    for (int i = 0; i < 4; ++i) differ |= (head[i] ^ kWord) | (tail[i] ^ kWord);
    return differ ? -1 : 0;
}

// ---- free lists ----

[[gnu::always_inline]] inline void InsertTlsfFreeTag(TlsfHeap* heap, MemTag* tag) {
    // The class comes from Size, which must be final here, and is stored in the tag for the
    // removal. The block goes to the head of its list, so the one freed last is reused first.
    int fli, sli;
    SizeClass32(tag->Size, fli, sli);
    tag->FLI = uint8_t(fli);
    tag->SLI = uint8_t(sli);
    heap->firstLevelBitmap |= 1u << fli;
    heap->secondLevelBitmaps[fli] |= 1u << sli;
    MemTag*& head = heap->freeLists[fli][sli];
    tag->listPrev = nullptr;
    tag->listNext = head;
    if (head) head->listPrev = tag;
    head = tag;
}

[[gnu::always_inline]] inline void RemoveTlsfFreeTag(TlsfHeap* heap, MemTag* tag) {
    // Uses the class stored at insertion, which names the list the tag is really in.
    int fli = tag->FLI, sli = tag->SLI;
    if (tag->listPrev) tag->listPrev->listNext = tag->listNext;
    else heap->freeLists[fli][sli] = tag->listNext;
    if (tag->listNext) tag->listNext->listPrev = tag->listPrev;
    tag->listPrev = tag->listNext = nullptr;
    // The bitmaps must mirror the lists: a bit left set over an empty list would end a search
    // there although larger blocks are free.
    if (!heap->freeLists[fli][sli]) {
        heap->secondLevelBitmaps[fli] &= ~(1u << sli);
        if (!heap->secondLevelBitmaps[fli]) heap->firstLevelBitmap &= ~(1u << fli);
    }
}

// ---- used list (kept in tag-list order) ----

[[gnu::always_inline]] inline void LinkUsedMemTag(TlsfHeap* heap, MemTag* tag) {
    // Looks back past free tags for the nearest used one. The walk is short: touching free blocks
    // are merged on release, so only wholly empty chunks put several free tags in a row.
    MemTag* before = tag->Prev;
    while (before && !IsUsed(before)) before = before->Prev;
    tag->listPrev = before;
    tag->listNext = before ? before->listNext : heap->firstUsed;
    if (tag->listNext) tag->listNext->listPrev = tag;
    else heap->lastUsed = tag;
    if (before) before->listNext = tag;
    else heap->firstUsed = tag;
}

[[gnu::always_inline]] inline void UnlinkUsedMemTag(TlsfHeap* heap, MemTag* tag) {
    if (tag->listPrev) tag->listPrev->listNext = tag->listNext;
    else heap->firstUsed = tag->listNext;
    if (tag->listNext) tag->listNext->listPrev = tag->listPrev;
    else heap->lastUsed = tag->listPrev;
    // The same two links serve the free lists, so they are cleared before the tag goes there.
    tag->listPrev = tag->listNext = nullptr;
}

// The word sits at least 88 bytes behind the tag's start, just past the head guard, which ends
// there.
void WriteDistance(uint8_t* user, uint32_t distance) { std::memcpy(user - 4, &distance, 4); }

// Turns a free block into a used one at user address `user` and splits off
// the tail when it is big enough to be a block of its own.
void TakeFreeMemTag(TlsfHeap* heap, MemTag* block, uint8_t* user, uint32_t size, uint32_t rounded,
                    const char* file, int line) {
    heap->UseTagNum++;
    block->UseHeapMem->UseMemTagCount++;
    block->userSize = size;
    block->UserAddress = user;
    WriteDistance(user, uint32_t(user - Bytes(block)));
    // The tag leaves the free list before it joins the used one, because both lists run through
    // listPrev and listNext.
    RemoveTlsfFreeTag(heap, block);
    SetupMemTag(heap, block, true, file, line);
    LinkUsedMemTag(heap, block);

    uint8_t* blockEnd = Bytes(block) + block->Size;
    // With 16-byte alignment, 100 bytes round up to 112, the data starts at 96 and the guard ends
    // at 224. A 4,096-byte block is cut into 224 and a free tail of 3,872; a 352-byte block would
    // leave 128, less than 144, and stays whole.
    uint8_t* split = AlignUp(user + rounded + kMemTagGuardBytes, 16);
    if (uint32_t(blockEnd - split) < kMinSplitBytes) {
        // The free block is used up. In the other branch the tail takes its place, so the count
        // stands.
        heap->FreeTagNum--;
    } else {
        MemTag* tail = reinterpret_cast<MemTag*>(split);
        // Set before SetupMemTag, which keeps these two bits. The tail touches a following block
        // just when the undivided block did.
        tail->flags = uint8_t(kTagHasPrev | (block->flags & kTagHasNext));
        SetupMemTag(heap, tail, false, nullptr, 0);
        tail->UseHeapMem = block->UseHeapMem;
        tail->UserAddress = nullptr;
        tail->userSize = 0;
        tail->Size = uint32_t(blockEnd - split);
        FillMemTagGuard(tail);
        tail->Prev = block;
        tail->Next = block->Next;
        // Next may belong to another chunk; its back link is set all the same, because the tag
        // list runs through the chunks.
        if (block->Next) block->Next->Prev = tail;
        else heap->lastTag = tail;
        block->Next = tail;
        InsertTlsfFreeTag(heap, tail);
        block->flags |= kTagHasNext;
        // The block ends earlier now, so its tail guard has to be written at the new end.
        block->Size = uint32_t(split - Bytes(block));
        FillMemTagGuard(block);
    }
    // Counted after the split, so that only the part taken leaves the free total.
    heap->TotalFreeSize -= block->Size;
    heap->TotalUseSize += block->Size;
}

int AddHeapMemoryLocked(TlsfHeap* heap, uint64_t size);
int RemoveHeapMemoryLocked(TlsfHeap* heap, HeapMemInfo* info);

// keep is set for reallocation in place: joining the free block in front would move the tag away
// from the user data, and handing back an emptied chunk would take the data with it. Otherwise the
// block joins free neighbours on both sides, and a chunk from the page allocator goes back once
// its last used block is gone.
void ReleaseMemTag(TlsfHeap* heap, MemTag* tag, bool keep) {
    HeapMemInfo* chunk = tag->UseHeapMem;
    heap->UseTagNum--;
    chunk->UseMemTagCount--;
    heap->FreeTagNum++;
    heap->TotalUseSize -= tag->Size;
    heap->TotalFreeSize += tag->Size;
    tag->flags &= ~kTagUsed;
    UnlinkUsedMemTag(heap, tag);

    // The flags, and not Prev and Next alone, tell whether a neighbour touches: the list also
    // links the tags of different chunks, which must not be merged.
    if (!keep && (tag->flags & kTagHasPrev) && !IsUsed(tag->Prev)) {
        MemTag* prev = tag->Prev;
        RemoveTlsfFreeTag(heap, prev);
        // No guard needs writing: prev's head guard and tag's tail guard already stand at the two
        // ends of the joined block.
        prev->Size += tag->Size;
        prev->Next = tag->Next;
        if (tag->Next) tag->Next->Prev = prev;
        else heap->lastTag = prev;
        prev->flags = uint8_t((prev->flags & ~kTagHasNext) | (tag->flags & kTagHasNext));
        heap->FreeTagNum--;
        // The joined block goes on under prev's tag, so the next step can add the block behind it
        // as well.
        tag = prev;
    }
    if ((tag->flags & kTagHasNext) && !IsUsed(tag->Next)) {
        MemTag* next = tag->Next;
        RemoveTlsfFreeTag(heap, next);
        tag->Size += next->Size;
        tag->Next = next->Next;
        if (next->Next) next->Next->Prev = tag;
        else heap->lastTag = tag;
        tag->flags = uint8_t((tag->flags & ~kTagHasNext) | (next->flags & kTagHasNext));
        heap->FreeTagNum--;
    }
    InsertTlsfFreeTag(heap, tag);
    if (!keep && chunk->UseMemTagCount == 0 && chunk->fromPageAllocator) RemoveHeapMemoryLocked(heap, chunk);
}

void* AllocLocked(TlsfHeap* heap, uint32_t size, uint32_t alignment, const char* file, int line, bool mayGrow);

void* GrowHeapAndAlloc(TlsfHeap* heap, uint32_t rounded, uint32_t a, const char* file, int line) {
    if (!heap->autoGrow) return nullptr;
    int targetFli, targetSli;
    SizeClass(rounded, targetFli, targetSli);
    // The class in which a search for the bare request would start; the chunk has to reach it.
    NextClass(targetFli, targetSli);
    uint64_t g = rounded;
    for (;;) {
        // Steps of 1%, but at least 1 MiB. A request of 1 MiB has the target (20, 1); one step
        // gives 2 MiB, class (21, 0), and the loop ends.
        g += std::max<uint64_t>(g / 100, kMinGrowBytes);
        int fli, sli;
        SizeClass(g, fli, sli);
        if (fli > targetFli || sli >= targetSli) break;
    }
    uint64_t unit = heap->growthUnit;
    // When pages are short the unit is halved: 4 MiB is tried as 4, 2 and 1 before giving up. Each
    // failed try adds one to the pending failures.
    while (AddHeapMemoryLocked(heap, unit + g) != 0) {
        unit /= 2;
        if (unit < kMinGrowBytes) return nullptr;
    }
    // No second growth: the same arithmetic would only add another chunk of
    // the same size. The growth is sized from the request alone, so a
    // request of a few hundred MiB that only gets a halved unit can fall
    // just short of the size class its search needs; the chunk, still
    // empty, then goes back instead of staying committed without use.
    void* user = AllocLocked(heap, rounded, a, file, line, false);
    // The head of the chunk list is the chunk just added, since AddHeapMemoryLocked puts new ones
    // in front.
    if (!user && heap->chunks && heap->chunks->UseMemTagCount == 0) RemoveHeapMemoryLocked(heap, heap->chunks);
    return user;
}

void* AllocLocked(TlsfHeap* heap, uint32_t size, uint32_t alignment, const char* file, int line, bool mayGrow) {
    if (size == 0) return nullptr;
    // 0 asks for the heap's default; other values are raised to at least 16, because LocateMemTag
    // refuses addresses that are not 16-byte aligned. Anything but a power of two gets null.
    uint32_t a = alignment == 0 ? heap->Aligned : std::max<uint32_t>(alignment, 16);
    if (a & (a - 1)) return nullptr;
    // Refuse before rounding: a size near 4 GiB would wrap to a small one.
    if (size >= kLargestSearch) return nullptr;
    uint64_t rounded = (uint64_t(size) + a - 1) & ~uint64_t(a - 1);
    // Adds room for tag, guards, distance word and alignment. 100 bytes at alignment 16 round to
    // 112 and search for 287 & ~15 = 272, class (8, 2); the next class starts at 280, and the
    // block needs 224.
    uint64_t search = (rounded + 143 + 2 * uint64_t(a)) & ~uint64_t(a - 1);
    if (search >= kLargestSearch) return nullptr;

    int fli, sli;
    SizeClass32(uint32_t(search), fli, sli);
    NextClass(fli, sli);
    MemTag* block = nullptr;
    if (fli < kTlsfLevels) {
        // Masks off the classes below sli. When none is left at this level, each class of a higher
        // level is large enough, so the lowest level and class with a block are taken.
        uint32_t second = heap->secondLevelBitmaps[fli] & (~0u << sli);
        if (!second) {
            uint32_t first = fli + 1 < kTlsfLevels ? heap->firstLevelBitmap & (~0u << (fli + 1)) : 0;
            if (first) {
                fli = LowestBitIndex(first);
                second = heap->secondLevelBitmaps[fli];
            }
        }
        if (second) block = heap->freeLists[fli][LowestBitIndex(second)];
    }
    if (!block) return mayGrow ? GrowHeapAndAlloc(heap, uint32_t(rounded), a, file, line) : nullptr;

    uint8_t* user = AlignUp(Bytes(block) + kUserOffset, a);
    // The search class already implies that the block fits, so a failure here means that the lists
    // and the sizes disagree.
    if (Addr(block) + block->Size < Addr(user) + rounded + kMemTagGuardBytes) {
        FaultFormat(nullptr, L"TLSF カテゴリ構造エラー 2  MemTag->Size %d", int(block->Size));
        return nullptr;
    }
    TakeFreeMemTag(heap, block, user, size, uint32_t(rounded), file, line);
    return user;
}

int AddHeapMemoryLocked(TlsfHeap* heap, uint64_t size) {
    // At least 1 MiB, with spare bytes for aligning the start: 1,048,576 becomes 1,048,607 & ~15 =
    // 1,048,592.
    uint64_t request = (std::max<uint64_t>(size, kMinGrowBytes) + 31) & ~uint64_t(15);
    if (request > 0xFFFF0000ull) {
        // Only counted here, under the heap's lock; the log lines are written after it is left.
        heap->pendingPageFailures++;
        return -1;
    }
    HeapPageRecord record{};
    if (heap->allocPages(heap->userData, &record, uint32_t(request)) != 0) {
        heap->pendingPageFailures++;
        return -1;
    }
    uint8_t* raw = static_cast<uint8_t*>(heap->pagesAddress(heap->userData, &record));
    // The page allocator reports the size it really gave, which may be more than was asked for,
    // and all of it is used.
    uint32_t rawSize = heap->pagesSize(heap->userData, &record);
    uint8_t* aligned = AlignUp(raw, 16);
    // The chunk's record lives at the start of its own pages and vanishes with them.
    HeapMemInfo* info = reinterpret_cast<HeapMemInfo*>(aligned);
    std::memset(static_cast<void*>(info), 0, sizeof(*info));
    info->rawAddress = raw;
    info->rawSize = rawSize;
    info->alignedStart = aligned;
    info->alignedSize = uint32_t(raw + rawSize - aligned) & ~15u;
    info->blockAreaStart = AlignUp(aligned + sizeof(HeapMemInfo), 16);
    info->blockAreaSize = uint32_t(raw + rawSize - info->blockAreaStart) & ~15u;
    info->fromPageAllocator = 1;
    info->pageRecord = record;
    info->next = heap->chunks;
    if (heap->chunks) heap->chunks->prev = info;
    heap->chunks = info;

    MemTag* tag = reinterpret_cast<MemTag*>(info->blockAreaStart);
    // No neighbour flags: the chunk starts as one block that touches nothing, so later merges stop
    // at its borders although the tag list runs on into older chunks.
    tag->flags = 0;
    SetupMemTag(heap, tag, false, nullptr, 0);
    tag->Size = info->blockAreaSize;
    tag->UseHeapMem = info;
    tag->UserAddress = nullptr;
    tag->userSize = 0;
    info->firstTag = tag;
    FillMemTagGuard(tag);
    tag->Prev = nullptr;
    tag->Next = heap->firstTag;
    if (heap->firstTag) heap->firstTag->Prev = tag;
    else heap->lastTag = tag;
    heap->firstTag = tag;
    heap->FreeTagNum++;
    heap->TotalFreeSize += tag->Size;
    InsertTlsfFreeTag(heap, tag);
    // Comes last, so that a lookup from another thread finds the record and the first tag
    // complete.
    RegisterChunk(info);
    return 0;
}

int RemoveHeapMemoryLocked(TlsfHeap* heap, HeapMemInfo* info) {
    // A chunk can only go when it is one single free block. Four checks establish that before a
    // link is changed.
    if (info->UseMemTagCount != 0) {
        FaultFormat(nullptr,
                    L"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  HeapMemInfo->UseMemTagCount:%d",
                    info->UseMemTagCount);
        return -1;
    }
    MemTag* tag = info->firstTag;
    if (IsUsed(tag)) {
        FaultLine(L"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした", tag);
        return -1;
    }
    if (tag->UseHeapMem != info) {
        FaultFormat(tag,
                    L"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
                    Addr(tag->UseHeapMem), Addr(info));
        return -1;
    }
    // A following tag is fine when it belongs to another chunk; one of this chunk means that the
    // block area is still divided.
    if (tag->Next && tag->Next->UseHeapMem == info) {
        FaultLine(L"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります", tag);
        return -1;
    }
    heap->TotalFreeSize -= tag->Size;
    heap->FreeTagNum--;
    if (tag->Prev) tag->Prev->Next = tag->Next;
    else heap->firstTag = tag->Next;
    if (tag->Next) tag->Next->Prev = tag->Prev;
    else heap->lastTag = tag->Prev;
    // Must come before the pages are released, because the tag and its links lie in them.
    RemoveTlsfFreeTag(heap, tag);
    if (info->prev) info->prev->next = info->next;
    else heap->chunks = info->next;
    if (info->next) info->next->prev = info->prev;
    UnregisterChunk(info);
    if (info->fromPageAllocator) {
        // Copied to the stack, as info itself lies in the pages that are about to go.
        HeapPageRecord record = info->pageRecord;
        heap->freePages(heap->userData, &record);
    }
    return 0;
}

// Writes the page allocator's failures once the heap's lock is left; an
// owner that guards the heap does this itself after leaving its lock.
void FlushIfOwnLog(TlsfHeap* heap) {
    // A look without the lock spares entering it when there is nothing to report.
    if (heap->guardedByOwner || !heap->pendingPageFailures) return;
    int count;
    {
        HeapLockScope guard(heap);
        count = TakeHeapPageFailures(heap);
    }
    WriteHeapPageFailures(count);
}

void* ReallocLocked(TlsfHeap* heap, MemTag* tag, uint32_t newSize, const char* file, int line) {
    // A new size of 0 gives null and leaves the block allocated.
    if (newSize == 0) return nullptr;
    // The block is checked before anything else: re-tagging a freed block
    // as used would put a block of a free list into the used list.
    if (CheckMemTagGuard(tag) != 0) {
        FaultLine(L"ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", tag);
        return nullptr;
    }
    if (!IsUsed(tag)) {
        FaultLine(L"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました", tag);
        return nullptr;
    }
    uint8_t* user = tag->UserAddress;
    // For the same size only the tag's file, line, ID and time are renewed; the data stays where
    // it is.
    if (newSize == tag->userSize) {
        SetupMemTag(heap, tag, true, file, line);
        return user;
    }
    if (newSize >= kLargestSearch) return nullptr;   // refused before rounding
    uint32_t a = heap->Aligned;
    uint32_t rounded = AlignUp(newSize, a);
    uint8_t* blockEnd = Bytes(tag) + tag->Size;
    // What the block can hold between the user address and its tail guard, slack included, in
    // whole alignment units.
    uint32_t room = uint32_t(blockEnd - kMemTagGuardBytes - user) & ~(a - 1);
    bool inPlace = room >= rounded;
    if (!inPlace && (tag->flags & kTagHasNext) && !IsUsed(tag->Next)) {
        // After a merge the next block's tag and guards become usable space, so its whole Size
        // counts.
        uint64_t wider = (Addr(blockEnd) + tag->Next->Size - kMemTagGuardBytes - Addr(user)) & ~uint64_t(a - 1);
        inPlace = wider >= rounded;
    }
    if (inPlace) {
        // Releasing with keep set joins the free block behind without touching the user bytes, and
        // taking the result again splits it at the new end. Shrinking goes the same way.
        ReleaseMemTag(heap, tag, true);
        TakeFreeMemTag(heap, tag, user, newSize, rounded, file, line);
        return user;
    }
    // The new block is had before the old one is given up, so after a failure the caller still
    // owns the old data.
    void* moved = AllocLocked(heap, newSize, a, file, line, true);
    if (!moved) return nullptr;
    // Copies the whole room of the old block and not just userSize. It fits, because the in-place
    // test has shown this room to be smaller than the rounded new size.
    std::memcpy(moved, user, uint32_t(blockEnd - kMemTagGuardBytes - user));
    ReleaseMemTag(heap, tag, false);
    return moved;
}

} // namespace

// ---- log output ----

int TakeHeapPageFailures(TlsfHeap* heap) {
    int count = heap->pendingPageFailures;
    heap->pendingPageFailures = 0;
    return count;
}

void WriteHeapPageFailures(int count) {
    for (int i = 0; i < count; ++i) WriteHeapLogWide(L"ヒープ用メモリの確保に失敗しました\n");
}

void SetHeapLogObserver(HeapLogObserver observer) { g_observer.store(observer); }

void WriteHeapLogWide(const wchar_t* text) {
    AddLogLine(text);
    // Loaded once into a local, so that a reset to null between the test and the call cannot
    // matter. The argument that is null tells the observer which kind of text it got.
    if (HeapLogObserver observer = g_observer.load()) observer(text, nullptr);
}

void WriteHeapLogNarrow(const char* text) {
    AddLogTextChar(text);
    if (HeapLogObserver observer = g_observer.load()) observer(nullptr, text);
}

HeapLogText::~HeapLogText() {
    if (data_) WinApi.VirtualFree(data_, 0, MEM_RELEASE);
}

// The buffer comes from VirtualAlloc and not from a heap, so lines can be gathered while a heap is
// locked and walked. It grows to twice the need: 65,000 bytes held and 1,000 wanted give 132,000.
// On failure the old buffer stays as it was.
bool HeapLogText::Reserve(uint32_t bytes) {
    if (capacity_ - size_ >= bytes) return true;
    uint32_t want = std::max<uint32_t>(65536, (size_ + bytes) * 2);
    EnsureWindowsApi();
    auto* grown = static_cast<uint8_t*>(WinApi.VirtualAlloc(nullptr, want, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!grown) return false;
    if (data_) {
        std::memcpy(grown, data_, size_);
        WinApi.VirtualFree(data_, 0, MEM_RELEASE);
    }
    data_ = grown;
    capacity_ = want;
    return true;
}

// Entries are stored as a kind byte (0 narrow, 1 wide), padding to 4, then
// the zero-terminated text, padded to 4 bytes.
void HeapLogText::AppendNarrow(const char* text) {
    uint32_t length = uint32_t(std::strlen(text)) + 1;
    uint32_t padded = AlignUp(length, 4);
    // Without memory this one text is dropped, and those before it stay.
    if (!Reserve(4 + padded)) return;
    data_[size_] = 0;
    std::memcpy(data_ + size_ + 4, text, length);
    size_ += 4 + padded;
}

void HeapLogText::AppendWide(const wchar_t* text) {
    // Counted in bytes with the terminator: L"ab" takes 6, padded to 8, which makes an entry of
    // 12.
    uint32_t length = uint32_t((std::wcslen(text) + 1) * sizeof(wchar_t));
    uint32_t padded = AlignUp(length, 4);
    if (!Reserve(4 + padded)) return;
    data_[size_] = 1;
    std::memcpy(data_ + size_ + 4, text, length);
    size_ += 4 + padded;
}

void HeapLogText::WriteToLog() {
    uint32_t at = 0;
    while (at < size_) {
        uint8_t kind = data_[at];
        at += 4;
        if (kind == 0) {
            const char* text = reinterpret_cast<const char*>(data_ + at);
            WriteHeapLogNarrow(text);
            // Must repeat the padding of AppendNarrow exactly, or the entries after this one are
            // read from the wrong place.
            at += AlignUp(uint32_t(std::strlen(text)) + 1, 4);
        } else {
            const wchar_t* text = reinterpret_cast<const wchar_t*>(data_ + at);
            WriteHeapLogWide(text);
            at += AlignUp(uint32_t((std::wcslen(text) + 1) * sizeof(wchar_t)), 4);
        }
    }
    // The buffer is kept, so the object can be filled again.
    size_ = 0;
}

// ---- page allocator ----

int AllocHeapPages(void* userData, HeapPageRecord* record, uint32_t size) {
    EnsureWindowsApi();
    // With a null address MEM_COMMIT reserves the range as well.
    void* address = WinApi.VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    if (!address) return -1;
    MEMORY_BASIC_INFORMATION info;
    // RegionSize gives the size in whole pages, so the rest of the last page goes to the heap too.
    if (WinApi.VirtualQuery(address, &info, sizeof(info)) == 0) {
        WinApi.VirtualFree(address, 0, MEM_RELEASE);
        return -1;
    }
    record->words[0] = uint32_t(uintptr_t(address));
    record->words[1] = uint32_t(info.RegionSize);
    return 0;
}

void* GetHeapPagesAddress(void*, HeapPageRecord* record) { return reinterpret_cast<void*>(uintptr_t(record->words[0])); }
uint32_t GetHeapPagesSize(void*, HeapPageRecord* record) { return record->words[1]; }

int FreeHeapPages(void*, HeapPageRecord* record) {
    EnsureWindowsApi();
    // Takes the address as VirtualAlloc returned it, which is why the record keeps it apart from
    // the aligned start.
    WinApi.VirtualFree(reinterpret_cast<void*>(uintptr_t(record->words[0])), 0, MEM_RELEASE);
    return 0;
}

// ---- interface ----

int InitTlsfHeap(TlsfHeap* heap, uint32_t growthUnit) {
    // The lock must exist before the scope below can enter it. No pages are taken here: the first
    // allocation finds empty lists and grows the heap. A heap that owns chunks must go through
    // TermTlsfHeap first, since clearing the record forgets them.
    heap->lock.EnsureInitialized();
    HeapLockScope guard(heap);
    ClearHeapRecord(heap);
    heap->autoGrow = 1;
    heap->growthUnit = growthUnit;
    heap->userData = nullptr;
    heap->allocPages = AllocHeapPages;
    heap->pagesAddress = GetHeapPagesAddress;
    heap->pagesSize = GetHeapPagesSize;
    heap->freePages = FreeHeapPages;
    heap->mode = 1;
    heap->Aligned = 16;
    heap->UseSeparateInfo = 0;
    return 0;
}

int TermTlsfHeap(TlsfHeap* heap) {
    if (!heap->lock.IsInitialized()) return 0;
    HeapLockScope guard(heap);
    // Blocks still in use go with their chunks, without a message. A chunk that did not come from
    // the page allocator is only taken out of the map.
    HeapMemInfo* info = heap->chunks;
    while (info) {
        // Read now, because info is gone once its pages are released.
        HeapMemInfo* next = info->next;
        UnregisterChunk(info);
        if (info->fromPageAllocator) {
            HeapPageRecord record = info->pageRecord;
            heap->freePages(heap->userData, &record);
        }
        info = next;
    }
    ClearHeapRecord(heap);
    return 0;
}

void* AllocMemory(TlsfHeap* heap, uint32_t size, uint32_t alignment, const char* file, int line) {
    void* result;
    {
        HeapLockScope guard(heap);
        result = AllocLocked(heap, size, alignment, file, line, true);
    }
    // Runs after the scope above has ended, so that the log is written without the heap's own
    // lock.
    FlushIfOwnLog(heap);
    return result;
}

void* ReallocMemory(void* address, uint32_t newSize, const char* file, int line) {
    if (!address) return nullptr;
    // Looked up before the lock is entered, because only the tag tells which heap to lock.
    MemTag* tag = LocateMemTag(address);
    if (!tag) {
        FaultLine(L"ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています", nullptr);
        return nullptr;
    }
    TlsfHeap* heap = tag->heap;
    void* result;
    {
        HeapLockScope guard(heap);
        result = ReallocLocked(heap, tag, newSize, file, line);
    }
    FlushIfOwnLog(heap);
    return result;
}

int FreeMemory(void* address) {
    if (!address) return 0;
    MemTag* tag = LocateMemTag(address);
    if (!tag) {
        FaultLine(L"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています", nullptr);
        return -1;
    }
    return FreeMemTag(tag);
}

int FreeMemTag(MemTag* tag) {
    TlsfHeap* heap = tag->heap;
    HeapLockScope guard(heap);
    // A freed block keeps its guards, so freeing it twice gets past this test and is reported by
    // the next one, as long as its old tag has not been overwritten.
    if (CheckMemTagGuard(tag) != 0) {
        FaultLine(L"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", tag);
        return -1;
    }
    if (!IsUsed(tag)) {
        FaultLine(L"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました", tag);
        return -1;
    }
    ReleaseMemTag(heap, tag, false);
    return 0;
}

// Returns the size that was asked for, not the rounded one. Null counts as a bad address here,
// while FreeMemory and ReallocMemory accept it.
uint32_t GetAllocSize(void* address) {
    MemTag* tag = LocateMemTag(address);
    if (!tag) {
        FaultLine(L"GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています", nullptr);
        return 0;
    }
    if (!IsUsed(tag)) {
        FaultLine(L"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました", tag);
        return 0;
    }
    return tag->userSize;
}

// The quiet lookup: null, foreign and freed addresses give null, with no log line and no stop.
MemTag* FindLiveMemTag(const void* address) {
    MemTag* tag = address ? LocateMemTag(address) : nullptr;
    return tag && IsUsed(tag) ? tag : nullptr;
}

void FormatMemTagLine(const MemTag* tag, char out[512]) {
    float sizeKb = float(tag->Size) / 1024.0f, userKb = float(tag->userSize) / 1024.0f;
    char name[18];
    // Copied and terminated here, so that an overwritten name field cannot run on into the bytes
    // behind it.
    std::memcpy(name, tag->name, sizeof(name));
    name[17] = 0;
    int n = FormatNarrow(out, 512,
                         "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%08x  data:[",
                         int(tag->Size), double(sizeKb), int(tag->userSize), double(userKb), int(tag->time), name,
                         TagLine(tag), int(tag->ID & 0xFFFFFF), unsigned(uintptr_t(tag->UserAddress)));
    // The cap leaves 112 bytes, and sixteen data bytes need 48 and the ending 3.
    if (n > 400) n = 400;
    uint32_t shown = std::min<uint32_t>(tag->userSize, 16);
    // A damaged tag may point anywhere: show data only from heap memory.
    if (!tag->UserAddress || !ChunkHolding(tag->UserAddress, shown)) shown = 0;
    for (uint32_t i = 0; i < shown; ++i) n += FormatNarrow(out + n, 512 - n, "%02x ", int(tag->UserAddress[i]));
    if (shown) --n;   // the closing bracket replaces the last blank
    FormatNarrow(out + n, 512 - n, "]\n");
}

// Prints a freed block too while its tag is readable, since the used flag is not asked.
int DumpMemTag(void* address) {
    MemTag* tag = LocateMemTag(address);
    if (!tag) return -1;
    char line[512];
    FormatMemTagLine(tag, line);
    WriteHeapLogNarrow(line);
    return 0;
}

int CollectUsedMemTags(TlsfHeap* heap, HeapLogText& out) {
    if (!heap->lock.IsInitialized()) return 0;
    // Lines are only gathered under the lock; DumpUsedMemTags writes them after it is left.
    HeapLockScope guard(heap);
    char line[512];
    for (MemTag* tag = heap->firstUsed; tag; tag = tag->listNext) {
        FormatMemTagLine(tag, line);
        out.AppendNarrow(line);
    }
    return 0;
}

int DumpUsedMemTags(TlsfHeap* heap) {
    HeapLogText text;
    CollectUsedMemTags(heap, text);
    text.WriteToLog();
    return 0;
}

int SetHeapTime(TlsfHeap* heap, uint16_t time) {
    // Marks tags set up from now on; earlier ones keep their time.
    heap->time = time;
    return 0;
}

// Provides memory ahead of need. The chunk is not permanent: ReleaseMemTag hands it back when the
// last used block in it is freed.
int AddHeapMemory(TlsfHeap* heap, uint32_t size) {
    int result;
    {
        HeapLockScope guard(heap);
        result = AddHeapMemoryLocked(heap, size);
    }
    FlushIfOwnLog(heap);
    return result;
}

// A chunk that still has used blocks is a heap fault, which stops the process, and not a plain
// refusal.
int RemoveHeapMemory(TlsfHeap* heap, HeapMemInfo* chunk) {
    HeapLockScope guard(heap);
    return RemoveHeapMemoryLocked(heap, chunk) == 0 ? 0 : -1;
}

// The checks build on each other, so their order matters: tags are proved readable before their
// links and sizes are used. The first mismatch ends the check.
int HeapErrorCheck(TlsfHeap* heap) {
    if (!heap->lock.IsInitialized()) return 0;
    HeapLockScope guard(heap);

    // 1 and 2: every tag is a real, aligned tag of one of this heap's chunks
    // with its guards intact. A link that leaves the chunks is reported
    // before it is followed.
    int64_t totalSize = 0;
    for (MemTag* tag = heap->firstTag; tag; tag = tag->Next) {
        HeapMemInfo* chunk = ChunkHolding(tag, kTagSize);
        if (!chunk || !HasMagic(tag)) {
            FaultLine(L"HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています", nullptr);
            return -1;
        }
        // Size is bounded before the guards are compared, because the tail guard is found through
        // it. A tag with its two guards takes at least 104 bytes.
        if (tag->UseHeapMem != chunk || Addr(tag) + tag->Size > Addr(chunk->blockAreaStart) + chunk->blockAreaSize ||
            tag->Size < kTagSize + 2 * kMemTagGuardBytes || (tag->Size & 15)) {
            FaultLine(L"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE", tag);
            return -1;
        }
        if (CheckMemTagGuard(tag) != 0) {
            FaultLine(L"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", tag);
            return -1;
        }
        if (uintptr_t(tag) & 15) {
            FaultLine(L"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE", tag);
            return -1;
        }
        totalSize += tag->Size;
    }
    // 3: sizes add up.
    if (totalSize != heap->TotalUseSize + heap->TotalFreeSize) {
        FaultFormat(nullptr, L"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + Heap->TotalFreeSize ):%lld",
                    (long long)totalSize, (long long)(heap->TotalUseSize + heap->TotalFreeSize));
        return -1;
    }
    // The tags of a chunk must fill its block area without a gap, so this sum has to agree with
    // the first one.
    int64_t areaSize = 0;
    for (HeapMemInfo* info = heap->chunks; info; info = info->next) areaSize += info->blockAreaSize;
    if (totalSize != areaSize) {
        FaultFormat(nullptr, L"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                    (long long)totalSize, (long long)areaSize);
        return -1;
    }
    // 4 and 5: neighbours touch, and no two free blocks do.
    for (MemTag* tag = heap->firstTag; tag; tag = tag->Next) {
        if ((tag->flags & kTagHasPrev) && (!tag->Prev || Bytes(tag->Prev) + tag->Prev->Size != Bytes(tag))) {
            FaultFormat(tag, L"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size ):0x%016llx  MemTag:0x%016llx",
                        tag->Prev ? Addr(tag->Prev) + tag->Prev->Size : 0ull, Addr(tag));
            return -1;
        }
        if ((tag->flags & kTagHasNext) && (!tag->Next || Bytes(tag) + tag->Size != Bytes(tag->Next))) {
            FaultFormat(tag, L"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + MemTag->Size ):0x%016llx",
                        Addr(tag->Next), Addr(tag) + tag->Size);
            return -1;
        }
        // Releasing merges touching free blocks, so two in a row mean a damaged flag or a missed
        // merge.
        if (!IsUsed(tag) && (tag->flags & kTagHasPrev) && !IsUsed(tag->Prev)) {
            FaultLine(L"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています", tag);
            return -1;
        }
        if (!IsUsed(tag) && (tag->flags & kTagHasNext) && !IsUsed(tag->Next)) {
            FaultLine(L"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています", tag);
            return -1;
        }
    }
    // 6: the used list.
    int useNum = 0;
    int64_t useSize = 0;
    for (MemTag* tag = heap->firstUsed; tag; tag = tag->listNext) {
        if (!ChunkHolding(tag, kTagSize) || !HasMagic(tag)) {
            FaultLine(L"HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています", nullptr);
            return -1;
        }
        if (!IsUsed(tag)) {
            FaultLine(L"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました", tag);
            return -1;
        }
        ++useNum;
        useSize += tag->Size;
    }
    // A tag lost from the list or linked twice shows up as a difference from the running counters.
    if (useNum != heap->UseTagNum) {
        FaultFormat(nullptr, L"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", useNum, heap->UseTagNum);
        return -1;
    }
    if (useSize != heap->TotalUseSize) {
        FaultFormat(nullptr, L"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld",
                    (long long)useSize, (long long)heap->TotalUseSize);
        return -1;
    }
    // 7 and 8: the free lists.
    int freeNum = 0;
    int64_t freeSize = 0;
    for (int i = 0; i < kTlsfLevels; ++i) {
        if (!(heap->firstLevelBitmap & (1u << i))) continue;
        if (!heap->secondLevelBitmaps[i]) {
            FaultLine(L"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー", nullptr);
            return -1;
        }
        for (int j = 0; j < kTlsfLevels; ++j) {
            if (!(heap->secondLevelBitmaps[i] & (1u << j))) continue;
            if (!heap->freeLists[i][j]) {
                FaultLine(L"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー", nullptr);
                return -1;
            }
            for (MemTag* tag = heap->freeLists[i][j]; tag; tag = tag->listNext) {
                if (!ChunkHolding(tag, kTagSize) || !HasMagic(tag)) {
                    FaultLine(L"HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています", nullptr);
                    return -1;
                }
                int msb, sli;
                // Computed afresh from Size, which shows a size that changed while the tag was in
                // its list.
                SizeClass(tag->Size, msb, sli);
                if (msb != i || sli != j) {
                    FaultFormat(nullptr, L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d", msb, i, sli, j);
                    return -1;
                }
                if (tag->FLI != msb || tag->SLI != sli) {
                    FaultFormat(nullptr, L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                                int(tag->FLI), msb, int(tag->SLI), sli);
                    return -1;
                }
                if (IsUsed(tag)) {
                    FaultLine(L"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました", tag);
                    return -1;
                }
                ++freeNum;
                freeSize += tag->Size;
            }
        }
    }
    if (freeNum != heap->FreeTagNum) {
        FaultFormat(nullptr, L"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", freeNum, heap->FreeTagNum);
        return -1;
    }
    if (freeSize != heap->TotalFreeSize) {
        FaultFormat(nullptr, L"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld",
                    (long long)freeSize, (long long)heap->TotalFreeSize);
        return -1;
    }
    // 9: user addresses.
    for (MemTag* tag = heap->firstUsed; tag; tag = tag->listNext) {
        // Blocks with a larger alignment pass as well, since their addresses are multiples of the
        // default.
        if (uintptr_t(tag->UserAddress) & (heap->Aligned - 1)) {
            FaultFormat(tag, L"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
                        Addr(tag->UserAddress), heap->Aligned);
            return -1;
        }
        // Takes the same way as FreeMemory and must arrive at this tag. It finds an overwritten
        // distance word, which lies outside both guards.
        if (LocateMemTag(tag->UserAddress) != tag) {
            FaultLine(L"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE", tag);
            return -1;
        }
    }
    return 0;
}

} // namespace DuZiz
