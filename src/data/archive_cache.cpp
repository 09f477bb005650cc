/*
 * Resolves paths to archives that stand in for folders and serves file operations from those or
 * from plain files. ArchiveStreamOpen asks ResolveArchivePath for the archive, which
 * OpenCachedArchive keeps in a slot; an archive stream then holds one use of that slot until it is
 * closed. Releasing a slot lowers its count but leaves the archive open for the next user, and
 * CloseUnusedLocked frees it later. Slots, streams and the last archive found share one lock. The
 * extension and key string live apart in `g_settings` and are unhidden just while they are copied
 * out.
 */
#include "data/archive_cache.h"
#include "core/log.h"
#include "core/date_time.h"
#include "core/tracked_lock.h"
#include "core/win_api.h"
#include "data/archive_entry_stream.h"
#include "data/archive_text.h"
#include "data/direct_stream.h"
#include "data/full_path.h"
#include "data/text_encoding.h"
#include <cstring>
#include <cwchar>
#include <new>

namespace DuZiz {
namespace {

// Counts the terminator, so a slot path has at most 519 units; OpenCachedArchive refuses a longer
// one before it touches the slots.
constexpr size_t kSlotPathUnits = 520;
constexpr size_t kResolveUnits = 1536;   // 3072 bytes

struct ArchiveCacheSlot {
    wchar_t path[kSlotPathUnits];
    // How many streams, searches and loads hold the slot. Zero does not empty it: the archive
    // stays open until CloseUnusedLocked runs.
    int32_t useCount;
    ArchiveRecord record;
};

struct StreamRecord {
    bool inArchive;
    void* plain;   // the direct set's stream of a plain file
    // Used when `inArchive` is set; the stream then owns one use of this slot, given back by
    // ArchiveStreamClose.
    int slot;
    ArchiveEntryStream entry;
};

struct SearchRecord {
    bool inArchive;
    int slot;
    ArchiveSearch* search;
    FindHandle plain;
};

struct CacheState {
    bool initialised = false;
    TrackedLock lock;
    ArchiveCacheSlot* slots[kArchiveCacheSlots] = {};
    int count = 0;
    // Full path, extension included, of the archive the last walk in ResolveArchivePath found.
    // `rememberedFolderUnits` is the length of the folder it stands for: 12 for C:\GAME\DATA.DZA.
    // While this string is empty the other two remembered values mean nothing.
    std::wstring rememberedArchive;
    size_t rememberedFolderUnits = 0;
    int rememberedSlot = -1;
    StreamRecord* streams[kArchiveStreamSlots] = {};
    int streamCount = 0;
};

CacheState& Cache() {
    static CacheState* state = new CacheState;   // lives to the end of the process
    return *state;
}

// Holds the cache lock for a scope; the cache (and its lock) comes into
// being on first use when start-up has not made it yet.
class CacheLock {
public:
    CacheLock() {
        if (!Cache().initialised) InitArchiveCache();
        // One thread takes this lock several times over: ArchiveStreamOpen holds it, calls
        // ResolveArchivePath, and that calls OpenCachedArchive. The lock must therefore let its
        // owner enter again.
        ENTER_TRACKED_LOCK(&Cache().lock);
    }
    ~CacheLock() { LeaveTrackedLock(&Cache().lock); }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;
};

// Settings, held hidden: XORed with a generator run whose start value is
// drawn from the tick count when the value is stored.
struct HiddenSettings {
    uint16_t extension[128] = {};
    size_t extensionLength = 0;
    uint16_t extensionStart = 0;
    int extensionSpan = 0;
    uint8_t key[128] = {};
    bool keySet = false;
    uint8_t keyStart = 0;
    int keySpan = 0;
    bool folderFirst = true;
} g_settings;

// The run-time library's generator rule (state × 214013 + 2531011, bits
// 16-30), kept here so that the program's own random numbers are untouched.
struct MsRand {
    uint32_t state;
    int next() {
        // A start state of 1 becomes 2745024, whose bits 16-30 give 41 as the first number.
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }
};

uint32_t TickCount() {
    EnsureWindowsApi();
    return WinApi.GetTickCount ? WinApi.GetTickCount() : 0x1234u;
}

// Hides the extension or brings it back: the run restarts from `extensionStart` on each call, so
// two calls cancel out. Start and span must not change between hiding and reading.
void XorExtension() {
    uint16_t b = g_settings.extensionStart;
    for (int i = 0; i < g_settings.extensionSpan; ++i) {
        b = uint16_t(b * 42896u + 59586u);
        g_settings.extension[i] ^= b;
    }
}

void XorKey() {
    uint8_t d = g_settings.keyStart;
    for (int i = 0; i < g_settings.keySpan; ++i) {
        d = uint8_t(d * 726u + 57u);
        g_settings.key[i] ^= d;
    }
}

std::wstring HeldExtension() {
    if (g_settings.extensionLength == 0) return L"DZA";
    // The text lies open in `g_settings` between the two calls. This function and HeldKey are
    // reached with the cache lock held, so two opens cannot unhide the settings at the same time
    // and cancel each other.
    XorExtension();
    std::wstring out(g_settings.extension, g_settings.extension + g_settings.extensionLength);
    XorExtension();
    return out;
}

// The held key string, or false when none is set.
bool HeldKey(char out[64]) {
    if (!g_settings.keySet) return false;
    XorKey();
    std::memcpy(out, g_settings.key, 64);
    XorKey();
    // Ends the text after 63 characters at the latest, whatever was stored, so the caller can use
    // it as a C string.
    out[63] = 0;
    return true;
}

// Folds ASCII letters alone, as NormaliseArchivePath does; any other letter must match unit for
// unit.
bool SameNoCase(const wchar_t* a, const wchar_t* b) {
    for (;; ++a, ++b) {
        wchar_t x = *a, y = *b;
        if (x >= L'a' && x <= L'z') x = wchar_t(x - 32);
        if (y >= L'a' && y <= L'z') y = wchar_t(y - 32);
        if (x != y) return false;
        if (!x) return true;
    }
}

bool IsSep(wchar_t c) { return c == L'\\' || c == L'/'; }

// Takes the index back out of a handle: 0xF0000003 gives entry 3. A null handle lacks the top
// bits, and a closed stream's entry is empty until it is reused, so both give null, which the
// operations below turn into their failure value.
StreamRecord* StreamOf(void* handle) {
    uintptr_t h = reinterpret_cast<uintptr_t>(handle);
    if ((h & 0xF0000000u) != 0xF0000000u) return nullptr;
    size_t index = h & 0x0FFFFFFFu;
    return index < size_t(kArchiveStreamSlots) ? Cache().streams[index] : nullptr;
}

void ToFindData(const ArchiveFindData& in, FindFileDataW* out) {
    if (!out) return;
    // At most 259 units are copied, which leaves room for the terminator. A cut that would fall
    // after the first half of a surrogate pair drops that half too, giving 258.
    size_t n = in.name.size() < 259 ? in.name.size() : 259;
    if (n == 259 && in.name[258] >= 0xD800 && in.name[258] < 0xDC00) --n;   // keep surrogate pairs whole
    std::wmemcpy(out->name, in.name.data(), n);
    out->name[n] = 0;
    out->directory = in.directory ? 1 : 0;
    out->size = int64_t(in.size);
    // Cleared first, because a time of 0 in the archive means none is known and the conversion
    // below is then skipped.
    out->creationTime = DateTimeRecord{};
    out->lastWriteTime = DateTimeRecord{};
    if (in.creationTime) FileTimeToDateTime(in.creationTime, &out->creationTime);
    if (in.lastWriteTime) FileTimeToDateTime(in.lastWriteTime, &out->lastWriteTime);
}

// The caller must hold the cache lock. With `all` the use counts are ignored, so streams and
// searches on archives should be closed before that. The loop ends early once the count reaches 0.
int CloseUnusedLocked(bool all) {
    CacheState& c = Cache();
    for (int i = 0; i < kArchiveCacheSlots && c.count > 0; ++i) {
        ArchiveCacheSlot* slot = c.slots[i];
        if (!slot || (!all && slot->useCount > 0)) continue;
        TermArchiveRecord(slot->record);
        delete slot;
        c.slots[i] = nullptr;
        --c.count;
    }
    return 0;
}

// The result is empty when the path cannot be made full or does not fit.
std::wstring NormaliseNarrow(const char* path) {
    std::wstring wide = Utf8ToWide(path ? path : "");
    std::wstring norm;
    NormaliseArchivePath(wide.c_str(), norm, kResolveUnits, true);
    return norm;
}

} // namespace

int InitArchiveCache() {
    CacheState& c = Cache();
    if (c.initialised) return -1;
    InitTrackedLock(&c.lock);
    c.initialised = true;
    return 0;
}

int TermArchiveCache() {
    CacheState& c = Cache();
    if (!c.initialised) return -1;
    {
        // The inner scope matters: the lock has to be left before DeleteTrackedLock destroys it
        // below.
        CacheLock hold;
        CloseUnusedLocked(true);
        c.rememberedArchive.clear();
        c.rememberedSlot = -1;
    }
    DeleteTrackedLock(&c.lock);
    c.initialised = false;
    return 0;
}

bool NormaliseArchivePath(const wchar_t* path, std::wstring& result, size_t resultUnits, bool upper) {
    // One unit more than the limit, so a path that is just too long can still arrive whole and be
    // refused by the size test below.
    std::wstring buffer(resultUnits + 1, L'\0');
    if (MakeFullPathW(path ? path : L"", buffer.data(), buffer.size() * sizeof(wchar_t)) != 0) {
        result.clear();
        return false;
    }
    result.assign(buffer.c_str());
    if (upper)
        for (wchar_t& ch : result)
            if (ch >= L'a' && ch <= L'z') ch = wchar_t(ch - 32);
    // Room for a terminator is counted in: with 520 units a path of 519 passes and one of 520
    // fails.
    if (result.size() >= resultUnits) {
        result.clear();
        return false;
    }
    return true;
}

// Looks at the hinted slot first, then at the occupied slots, and opens the archive only when
// neither has it. An archive already cached is returned as it is, so `image` and `preload` have no
// effect on it beyond the raised use count.
int OpenCachedArchive(const wchar_t* path, void* image, size_t size, int hint, bool preload) {
    CacheState& c = Cache();
    if (!path || std::wcslen(path) >= kSlotPathUnits) return -1;
    CacheLock hold;
    // The hint may be stale, its slot closed or given to another archive since, so it counts only
    // if the path there is the same.
    if (hint >= 0 && hint < kArchiveCacheSlots && c.slots[hint] && std::wcscmp(c.slots[hint]->path, path) == 0) {
        ++c.slots[hint]->useCount;
        return hint;
    }
    int lastFree = -1;
    // Stops once as many archives were seen as are open, and notes an empty slot passed on the
    // way. With slots 0 and 2 in use it notes slot 1; with 0 and 1 in use it notes none, and the
    // search further down takes slot 2.
    for (int i = 0, seen = 0; i < kArchiveCacheSlots && seen < c.count; ++i) {
        if (!c.slots[i]) {
            lastFree = i;
            continue;
        }
        ++seen;
        if (SameNoCase(c.slots[i]->path, path)) {
            ++c.slots[i]->useCount;
            return i;
        }
    }
    if (c.count >= kArchiveCacheSlots) {
        // A full cache first gives up the archives nobody uses; the open fails only when every
        // slot is held.
        CloseUnusedLocked(false);
        if (c.count >= kArchiveCacheSlots) return -1;
        lastFree = -1;
    }
    int index = lastFree;
    for (int i = 0; index < 0 && i < kArchiveCacheSlots; ++i)
        if (!c.slots[i]) index = i;
    ArchiveCacheSlot* slot = new (std::nothrow) ArchiveCacheSlot;
    if (!slot) return -1;
    InitArchiveRecord(slot->record);
    char key[64];
    const char* keyString = HeldKey(key) ? key : nullptr;
    int rc = image ? OpenArchiveFromMemory(slot->record, image, size, false, false, keyString, path)
           : preload ? OpenArchiveFileToMemory(slot->record, path, keyString, false)
                     : OpenArchiveFileStreaming(slot->record, path, keyString);
    // The reader has had the key string by now, so the plain copy on the stack is wiped on success
    // and failure alike.
    std::memset(key, 0, sizeof key);
    if (rc != 0) {
        delete slot;
        return -1;
    }
    std::wcsncpy(slot->path, path, kSlotPathUnits - 1);
    slot->path[kSlotPathUnits - 1] = 0;
    slot->useCount = 1;
    c.slots[index] = slot;
    ++c.count;
    return index;
}

// Searches by path, or by image address when `path` is null. The path must match exactly, case
// included, unlike in OpenCachedArchive. The use count is not raised.
int FindCachedArchive(const wchar_t* path, const void* image) {
    CacheState& c = Cache();
    CacheLock hold;
    for (int i = 0; i < kArchiveCacheSlots; ++i) {
        ArchiveCacheSlot* s = c.slots[i];
        if (!s) continue;
        // When the record works on a copy, the address the caller knows is kept in `callerImage`,
        // so that one is compared.
        if (path ? std::wcscmp(s->path, path) == 0
                 : (s->record.copied ? s->record.callerImage : s->record.image) == image)
            return i;
    }
    return -1;
}

int ReleaseCachedArchiveSlot(int index) {
    CacheState& c = Cache();
    CacheLock hold;
    // A count already at 0 is refused, so an extra release cannot push it negative and unbalance
    // later opens.
    if (index < 0 || index >= kArchiveCacheSlots || !c.slots[index] || c.slots[index]->useCount <= 0) return -1;
    --c.slots[index]->useCount;
    return 0;
}

void CloseUnusedArchives(bool all) {
    CacheLock hold;
    CloseUnusedLocked(all);
}

// Takes no lock and no use: the pointer holds good only while the caller has a use of the slot
// that keeps the archive from being closed.
ArchiveRecord* GetCachedArchiveRecord(int index) {
    CacheState& c = Cache();
    if (index < 0 || index >= kArchiveCacheSlots || !c.slots[index]) return nullptr;
    return &c.slots[index]->record;
}

int GetCachedArchiveUseCount(int index) {
    CacheState& c = Cache();
    if (index < 0 || index >= kArchiveCacheSlots || !c.slots[index]) return -1;
    return c.slots[index]->useCount;
}

int GetCachedArchiveCount() { return Cache().count; }

// Turns the path into a full upper-case one and tries each folder on it, from the root down, as an
// archive name. For C:\GAME\DATA\A.PNG with extension DZA it tries C:.DZA, C:\GAME.DZA and
// C:\GAME\DATA.DZA, and the first that opens wins, with A.PNG as the path inside. The last
// component is not tried, as no separator follows it.
int ResolveArchivePath(const wchar_t* path, int* slotOut, std::string* inside) {
    CacheState& c = Cache();
    CacheLock hold;
    std::wstring norm;
    if (!NormaliseArchivePath(path, norm, kResolveUnits, true)) return -1;
    int slot = -1;
    size_t restStart = 0;
    const size_t fold = c.rememberedFolderUnits;
    // The separator test keeps a remembered C:\GAME\DATA from claiming C:\GAME\DATA2\A.PNG, which
    // shares its first 12 units.
    if (!c.rememberedArchive.empty() && norm.size() > fold && norm.compare(0, fold, c.rememberedArchive, 0, fold) == 0 &&
        IsSep(norm[fold])) {
        // The remembered archive may have been closed in the meantime; OpenCachedArchive checks
        // the slot and opens the file again if need be.
        slot = OpenCachedArchive(c.rememberedArchive.c_str(), nullptr, size_t(-1), c.rememberedSlot, false);
        if (slot < 0) return -1;
        restStart = fold + 1;
    } else {
        std::wstring prefix;
        size_t i = 0;
        if (norm.size() >= 2 && norm[0] == L'\\' && norm[1] == L'\\') {
            prefix = L"\\\\";
            i = 2;
        }
        // A path that starts with a single separator would otherwise fail the empty component test
        // below.
        if (i < norm.size()) prefix += norm[i++];   // the first character is always copied
        const std::wstring extension = HeldExtension();
        for (; i < norm.size(); ++i) {
            if (!IsSep(norm[i])) {
                prefix += norm[i];
                continue;
            }
            if (prefix.empty() || IsSep(prefix.back())) return -1;   // an empty component
            std::wstring candidate = prefix + L"." + extension;
            slot = OpenCachedArchive(candidate.c_str(), nullptr, size_t(-1), -1, false);
            if (slot >= 0) {
                c.rememberedArchive = candidate;
                c.rememberedFolderUnits = prefix.size();
                c.rememberedSlot = slot;
                restStart = i + 1;
                break;
            }
            prefix += L'\\';
        }
        if (slot < 0) return -1;
    }
    if (slotOut) *slotOut = slot;
    if (inside) {
        std::wstring rest = norm.substr(restStart);
        *inside = WideToArchiveText(c.slots[slot]->record.codePage, rest.data(), rest.size());
        if (inside->size() > 1536) {   // no name inside can be that long
            // On -1 the caller does not release anything, so the use taken above is given back
            // here.
            ReleaseCachedArchiveSlot(slot);
            return -1;
        }
    }
    return 0;
}

void* ArchiveStreamOpen(const wchar_t* path, int useReadAhead, int alwaysOne, int useReaderThread) {
    CacheState& c = Cache();
    CacheLock hold;   // starts the cache when needed
    // With the count below the limit a free entry must exist, so the search below ends on a valid
    // index.
    if (c.streamCount >= kArchiveStreamSlots) {
        AddLogLine(L"同時に開けるファイルの数が限界を超えました\n");
        return nullptr;
    }
    int index = 0;
    while (index < kArchiveStreamSlots && c.streams[index]) ++index;
    StreamRecord* rec = new (std::nothrow) StreamRecord{};
    if (!rec) {
        AddLogLine(L"ファイルの情報を格納するメモリの確保に失敗しました\n");
        return nullptr;
    }
    // On failure the slot's use is given back and the record is left for the other way of opening
    // to fill.
    auto tryArchive = [&] {
        int slot = -1;
        std::string inside;
        if (ResolveArchivePath(path, &slot, &inside) != 0) return false;
        if (OpenArchiveEntryStream(rec->entry, c.slots[slot]->record, inside, useReaderThread != 0) != 0) {
            ReleaseCachedArchiveSlot(slot);
            return false;
        }
        rec->inArchive = true;
        rec->slot = slot;
        return true;
    };
    auto tryPlain = [&] { return (rec->plain = DirectStreamOpen(path, useReadAhead, alwaysOne, useReaderThread)) != nullptr; };
    // The second way is tried only when the first fails, so a file present in both places comes
    // from the preferred one.
    bool ok = g_settings.folderFirst ? (tryPlain() || tryArchive()) : (tryArchive() || tryPlain());
    if (!ok) {
        delete rec;
        return nullptr;
    }
    c.streams[index] = rec;
    ++c.streamCount;
    // The top bits also make entry 0 differ from null, which stands for failure.
    return reinterpret_cast<void*>(uintptr_t(index) | 0xF0000000u);
}

int ArchiveStreamClose(void* stream) {
    CacheState& c = Cache();
    CacheLock hold;
    StreamRecord* rec = StreamOf(stream);
    if (!rec) return -1;
    if (rec->inArchive) {
        // This only lowers the count, and the lock is held throughout, so the archive is still
        // open when the entry stream is closed on the next line.
        ReleaseCachedArchiveSlot(rec->slot);
        CloseArchiveEntryStream(rec->entry);
    } else {
        DirectStreamClose(rec->plain);
    }
    delete rec;
    c.streams[reinterpret_cast<uintptr_t>(stream) & 0x0FFFFFFFu] = nullptr;
    --c.streamCount;
    return 0;
}

int64_t ArchiveStreamTell(void* stream) {
    StreamRecord* rec = StreamOf(stream);
    if (!rec) return -1;
    return rec->inArchive ? TellArchiveEntryStream(rec->entry) : DirectStreamTell(rec->plain);
}

int ArchiveStreamSeek(void* stream, int64_t offset, int origin) {
    StreamRecord* rec = StreamOf(stream);
    if (!rec) return -1;
    return rec->inArchive ? SeekArchiveEntryStream(rec->entry, offset, origin)
                          : DirectStreamSeek(rec->plain, offset, origin);
}

size_t ArchiveStreamRead(void* buffer, size_t elementSize, size_t count, void* stream) {
    StreamRecord* rec = StreamOf(stream);
    if (!rec || elementSize == 0) return 0;
    if (!rec->inArchive) return DirectStreamRead(buffer, elementSize, count, rec->plain);
    // Keeps the product below from wrapping round for a huge count.
    if (count > SIZE_MAX / elementSize) count = SIZE_MAX / elementSize;
    // Whole elements are reported: 10 bytes read with 4-byte elements give 2.
    return ReadArchiveEntryStream(rec->entry, buffer, elementSize * count) / elementSize;
}

int ArchiveStreamEof(void* stream) {
    StreamRecord* rec = StreamOf(stream);
    if (!rec) return -1;
    return rec->inArchive ? EofArchiveEntryStream(rec->entry) : DirectStreamEof(rec->plain);
}

int ArchiveStreamIdleCheck(void* stream) {
    StreamRecord* rec = StreamOf(stream);
    if (!rec) return -1;
    return rec->inArchive ? IdleCheckArchiveEntryStream(rec->entry) : DirectStreamIdleCheck(rec->plain);
}

int ArchiveStreamIsInArchive(void* stream) {
    StreamRecord* rec = StreamOf(stream);
    if (!rec) return -1;
    return rec->inArchive ? 1 : 0;
}

// Directories inside archives cannot be made current: these are the plain
// folder functions.
int ArchiveStreamChangeDir(const wchar_t* path) {
    DirectChangeDir(path);
    return 0;
}
int ArchiveStreamGetDir(wchar_t* buffer) { return DirectGetDir(buffer); }
int ArchiveStreamGetDirSize(wchar_t* buffer, size_t bufferBytes) { return DirectGetDirSize(buffer, bufferBytes); }

// Asks the archives first whatever `folderFirst` says, and turns to the plain folder when the
// pattern lies in no archive. The search keeps its use of the slot until ArchiveStreamFindClose,
// so a handle that is not closed keeps the archive open.
FindHandle ArchiveStreamFindFirst(const wchar_t* pattern, FindFileDataW* out) {
    SearchRecord* rec = new (std::nothrow) SearchRecord{};
    if (!rec) return -1;
    int slot = -1;
    std::string inside;
    if (ResolveArchivePath(pattern, &slot, &inside) == 0) {
        rec->inArchive = true;
        rec->slot = slot;
        ArchiveFindData found;
        rec->search = ArchiveFindFirst(Cache().slots[slot]->record, inside, out ? &found : nullptr);
        if (!rec->search) {
            ReleaseCachedArchiveSlot(slot);
            delete rec;
            return -1;
        }
        ToFindData(found, out);
    } else {
        rec->plain = DirectFindFirst(pattern, out);
        if (rec->plain == -1) {
            delete rec;
            return -1;
        }
    }
    // The handle is the record's address. The other two functions reject only -1 and 0 and follow
    // anything else, so a handle must not be used after its close.
    return reinterpret_cast<FindHandle>(rec);
}

int ArchiveStreamFindNext(FindHandle find, FindFileDataW* out) {
    if (find == -1 || find == 0) return -1;
    SearchRecord* rec = reinterpret_cast<SearchRecord*>(find);
    if (!rec->inArchive) return DirectFindNext(rec->plain, out);
    ArchiveFindData found;
    if (ArchiveFindNextCounted(rec->search, out ? &found : nullptr) != 0) return -1;
    ToFindData(found, out);
    return 0;
}

int ArchiveStreamFindClose(FindHandle find) {
    if (find == -1 || find == 0) return -1;
    SearchRecord* rec = reinterpret_cast<SearchRecord*>(find);
    if (rec->inArchive) {
        FreeArchiveSearch(rec->search);
        ReleaseCachedArchiveSlot(rec->slot);
    } else {
        DirectFindClose(rec->plain);
    }
    delete rec;
    return 0;
}

int GetOpenArchiveStreamCount() { return Cache().streamCount; }

// Entries are matched by position. Eof, IdleCheck and IsInArchive share one signature, so the
// compiler would not notice two of them swapped.
const StreamFunctionTable kArchiveStreamFunctions = {
    ArchiveStreamOpen,      ArchiveStreamClose,    ArchiveStreamTell,       ArchiveStreamSeek,
    ArchiveStreamRead,      ArchiveStreamEof,      ArchiveStreamIdleCheck,  ArchiveStreamIsInArchive,
    ArchiveStreamChangeDir, ArchiveStreamGetDir,   ArchiveStreamGetDirSize, ArchiveStreamFindFirst,
    ArchiveStreamFindNext,  ArchiveStreamFindClose};

int InstallArchiveStreamFunctions() {
    SetArchiveStreamFunctions(&kArchiveStreamFunctions);
    return 0;
}

// The size comes from seeking to the end (origin 2). A file larger than `bufferSize` is not read
// at all, yet its size is returned, so a caller can ask with a null buffer first and then
// allocate.
uint64_t ReadWholeFileArchiveAware(const wchar_t* path, void* buffer, uint64_t bufferSize) {
    void* s = ArchiveStreamOpen(path, 0, 1, 0);
    if (!s) return 0;
    ArchiveStreamSeek(s, 0, 2);
    uint64_t size = uint64_t(ArchiveStreamTell(s));
    ArchiveStreamSeek(s, 0, 0);
    if (buffer && size <= bufferSize) ArchiveStreamRead(buffer, 1, size_t(size), s);
    ArchiveStreamClose(s);
    return size;
}

int SetArchiveExtension(const wchar_t* extension) {
    size_t n = extension ? std::wcslen(extension) : 0;
    std::memset(g_settings.extension, 0, sizeof g_settings.extension);
    if (n == 0 || n >= 64) {
        g_settings.extensionLength = 0;
        g_settings.extensionSpan = 0;
        return 0;
    }
    for (size_t i = 0; i < n; ++i) g_settings.extension[i] = uint16_t(extension[i]);
    g_settings.extensionLength = n;
    MsRand r{TickCount()};
    g_settings.extensionStart = uint16_t(r.next());
    // From 64 to 127 units, which covers the longest extension of 63 and stays inside the array of
    // 128. The zeros after the text are hidden as well.
    g_settings.extensionSpan = 64 + r.next() % 64;
    XorExtension();
    return 0;
}

int SetArchiveKeyString(const char* keyString) {
    if (!keyString) {
        g_settings.keySet = false;
        return 0;
    }
    size_t n = std::strlen(keyString);
    // A longer key string is cut, not refused. The array was sized and cleared so that zeros
    // follow the text.
    if (n > kArchiveKeyStringMax) n = kArchiveKeyStringMax;
    std::memset(g_settings.key, 0, sizeof g_settings.key);
    std::memcpy(g_settings.key, keyString, n);
    g_settings.keySet = true;
    MsRand r{TickCount()};
    g_settings.keyStart = uint8_t(r.next());
    g_settings.keySpan = 64 + r.next() % 64;
    XorKey();
    return 0;
}

int PreferArchiveOverFolder() {
    g_settings.folderFirst = false;
    return 0;
}

void ResetArchiveSettings() {
    g_settings = HiddenSettings{};
    CacheLock hold;
    // The remembered path was built with the old extension; if kept, it would go on answering for
    // its folder after the reset.
    Cache().rememberedArchive.clear();
    Cache().rememberedSlot = -1;
}

// The use taken here is kept on purpose: it holds the archive in the cache until
// ReleaseArchiveByPath. Loading twice takes two releases.
int LoadArchiveToCache(const char* path) {
    std::wstring norm = NormaliseNarrow(path);
    return OpenCachedArchive(norm.c_str(), nullptr, size_t(-1), -1, true) >= 0 ? 0 : -1;
}

int LoadArchiveImageToCache(void* image, size_t size, const char* path) {
    std::wstring norm = NormaliseNarrow(path);
    return OpenCachedArchive(norm.c_str(), image, size, -1, false) >= 0 ? 0 : -1;
}

// Gives back one use, then closes every archive that has none left, not just this one. If others
// still hold it, it stays open. An unknown path is no error, and the result is 0 either way.
int ReleaseArchiveByPath(const char* path) {
    std::wstring norm = NormaliseNarrow(path);
    int slot = FindCachedArchive(norm.c_str(), nullptr);
    if (slot >= 0) {
        ReleaseCachedArchiveSlot(slot);
        CloseUnusedArchives(false);
    }
    return 0;
}

int ReleaseArchiveByImage(const void* image) {
    int slot = FindCachedArchive(nullptr, image);
    if (slot >= 0) {
        ReleaseCachedArchiveSlot(slot);
        CloseUnusedArchives(false);
    }
    return 0;
}

} // namespace DuZiz
