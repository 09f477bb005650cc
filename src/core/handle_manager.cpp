#include "core/handle_manager.h"
#include "core/async_load.h"
#include "core/format_engine.h"
#include "core/heap_allocator.h"
#include "core/library.h"
#include "core/memory_lock.h"
#include "core/tracked_memory.h"
#include <cstring>
#include <cwchar>

namespace DuZiz {
namespace {

struct HandleTypeTable {
    int registered;
    HandleHeader** slots;
    HandleListNode allHead, allTail;      // newest first
    int32_t typeMask;
    int objectSize;
    int maxCount;
    int count;
    int lowestSlot, highestSlot;          // both 0 while count is 0
    int checkCounter;                     // survives re-registration
    MemoryLock lock;
    HandleInitFn init;
    HandleTermFn term;
    HandleDumpFn dump;
    const wchar_t* name;
    wchar_t name16[64];                   // UTF-16 copy used in messages
    int deferredCount;
    HandleListNode deferredHead, deferredTail;   // newest after the head
};

constinit HandleTypeTable g_types[kHandleTypeCount]{};
DWORD g_mainThreadId = 0;

// ---- asynchronous loading ----
// Takes a request that no loading thread has started out of the queue: -1
// or above when it is gone (or was already done), below -1 while it runs.
int RemoveQueuedLoadRequest(int slot) { return RemoveAsyncLoadRequest(slot, 1); }
// Runs the loading threads' calls to the main thread; a load that waits for
// one cannot end otherwise. Does nothing off the main thread or while
// asynchronous loading is closed.
void RunMainThreadCalls() { ProcessMainThreadCalls(); }
bool OnMainThread() {
    EnsureWindowsApi();
    return g_mainThreadId == 0 || WinApi.GetCurrentThreadId() == g_mainThreadId;
}

int32_t LoadPending(const HandleHeader* record) { return __atomic_load_n(&record->pendingLoads, __ATOMIC_ACQUIRE); }

HandleTypeTable* TypeOf(int handle) {
    if (handle < 0) return nullptr;
    HandleTypeTable* t = &g_types[(handle >> kHandleTypeShift) & 31];
    return t->registered ? t : nullptr;
}

// The record of a valid handle: type registered, slot in range and holding
// a record whose check value matches. Queued records only when allowed.
HandleHeader* Validate(int handle, bool allowQueued, HandleTypeTable** typeOut = nullptr) {
    HandleTypeTable* t = TypeOf(handle);
    if (!t) return nullptr;
    int slot = handle & kHandleSlotMask;
    if (slot >= t->maxCount) return nullptr;
    HandleHeader* record = t->slots[slot];
    if (!record) return nullptr;
    if (((record->check << kHandleCheckShift) & kHandleCheckMask) != (handle & kHandleCheckMask)) return nullptr;
    if (record->deferred && !allowQueued) return nullptr;
    if (typeOut) *typeOut = t;
    return record;
}

void LogTypeMessage(const wchar_t* format, const HandleTypeTable* t, int value) {
    wchar_t line[256];
    if (FormatStringInFormat(1200, 1, 65001, 1200, line, 256, format, t->name16, value) < 0) line[0] = 0;
    WriteHeapLogWide(line);
}

void Dequeue(HandleTypeTable* t, HandleHeader* record) {
    UnlinkHandleListNode(&record->deferredNode);
    record->deferred = 0;
    t->deferredCount--;
}

// Claims a record for deletion; under the type's lock. False when another
// deletion has claimed it already.
bool ClaimForDeletion(HandleHeader* record) {
    if (record->deleting) return false;
    record->deleting = 1;
    return true;
}

// Deletes a record that the caller has claimed (ClaimForDeletion) at once;
// waits first for loads that are running. The caller holds the type's lock
// at most once when loads may be pending.
int DeleteHandleNow(HandleTypeTable* t, HandleHeader* record) {
    if (!t->registered) return -1;
    t->lock.Enter(__FILE__, __LINE__);
    if (record->pendingLoads > 0) {
        bool removed = record->requestIndex >= 0 && RemoveQueuedLoadRequest(record->requestIndex) >= -1;
        if (!removed) {
            t->lock.Leave();
            while (LoadPending(record) > 0) {
                RunMainThreadCalls();
                WinApi.Sleep(0);
            }
            t->lock.Enter(__FILE__, __LINE__);
        }
    }
    if (t->term && t->term(record) == 1) {
        // Kept alive and valid: it leaves the deletion queue, or the
        // deferred pass would retry it on every message step.
        if (record->deferred) Dequeue(t, record);
        record->deleting = 0;
        t->lock.Leave();
        return 0;
    }
    if (record->deleteMarker) *record->deleteMarker = -1;
    UnlinkHandleListNode(&record->listNode);
    if (record->deferred) Dequeue(t, record);
    int slot = record->handle & kHandleSlotMask;
    TrackedFree(record);
    t->slots[slot] = nullptr;
    t->count--;
    if (t->count == 0) {
        t->lowestSlot = t->highestSlot = 0;
    } else if (slot == t->highestSlot) {
        while (t->highestSlot > 0 && !t->slots[t->highestSlot]) t->highestSlot--;
    } else if (slot == t->lowestSlot) {
        while (t->lowestSlot < t->maxCount - 1 && !t->slots[t->lowestSlot]) t->lowestSlot++;
    }
    t->lock.Leave();
    return 0;
}

} // namespace

int RegisterHandleType(int type, int objectSize, int maxCount, HandleInitFn init, HandleTermFn term,
                       HandleDumpFn dump, const wchar_t* name) {
    if (type < 0 || type >= kHandleTypeCount) return -1;
    if (objectSize < int(sizeof(HandleHeader)) || maxCount <= 0 || maxCount > kHandleMaxSlots) return -1;
    HandleTypeTable* t = &g_types[type];
    if (t->registered) return -1;
    EnsureWindowsApi();
    if (g_mainThreadId == 0) g_mainThreadId = WinApi.GetCurrentThreadId();
    int check = t->checkCounter;
    t->slots = nullptr;
    t->typeMask = type << kHandleTypeShift;
    t->objectSize = objectSize;
    t->maxCount = maxCount;
    t->count = 0;
    t->lowestSlot = t->highestSlot = 0;
    t->checkCounter = check;
    t->init = init;
    t->term = term;
    t->dump = dump;
    t->name = name;
    std::memset(t->name16, 0, sizeof(t->name16));
    if (name) {
        // Wide text is UTF-16 on this platform: a copy is the conversion.
        for (int i = 0; i < 63 && name[i]; ++i) t->name16[i] = name[i];
    }
    t->deferredCount = 0;
    t->slots = static_cast<HandleHeader**>(TrackedAllocZeroed(sizeof(HandleHeader*) * size_t(maxCount), __FILE__, __LINE__));
    if (!t->slots) return -1;
    InitHandleList(&t->allHead, &t->allTail);
    InitHandleList(&t->deferredHead, &t->deferredTail);
    t->lock.Init();
    t->registered = 1;
    return 0;
}

int UnregisterHandleType(int type) {
    if (type < 0 || type >= kHandleTypeCount || !g_types[type].registered) return -1;
    HandleTypeTable* t = &g_types[type];
    DeleteAllHandlesOfType(type, nullptr);
    TrackedFree(t->slots);
    t->lock.Delete();
    int check = t->checkCounter;
    t->registered = 0;
    t->slots = nullptr;
    t->count = t->maxCount = t->objectSize = 0;
    t->lowestSlot = t->highestSlot = 0;
    t->init = nullptr;
    t->term = nullptr;
    t->dump = nullptr;
    t->name = nullptr;
    t->deferredCount = 0;
    t->checkCounter = check;
    return 0;
}

int CreateHandle(int type, int async, int reuseHandle) {
    if (type < 0 || type >= kHandleTypeCount || !g_types[type].registered) return -1;
    HandleTypeTable* t = &g_types[type];
    MemoryLockGuard guard(t->lock, __FILE__, __LINE__);
    if (t->count >= t->maxCount) {
        LogTypeMessage(L"%lsハンドルの数が限界数( %d )に達していて新たなハンドルを作成できません\n", t, t->maxCount);
        return -1;
    }
    int slot = -1;
    if (reuseHandle != -1 && reuseHandle >= 0) {
        int wanted = reuseHandle & kHandleSlotMask;
        if (wanted < t->maxCount && !t->slots[wanted]) slot = wanted;
    }
    if (slot < 0) {
        if (t->count == 0) slot = 0;
        else if (t->highestSlot + 1 < t->maxCount) slot = t->highestSlot + 1;
        else if (t->lowestSlot - 1 > 0) slot = t->lowestSlot - 1;
        else {
            slot = 0;
            while (t->slots[slot]) ++slot;   // count < maxCount: a free slot exists
        }
    }
    auto* record = static_cast<HandleHeader*>(TrackedAllocZeroed(size_t(t->objectSize), __FILE__, __LINE__));
    if (!record) {
        LogTypeMessage(L"%lsハンドルのデータを格納するメモリ領域の確保に失敗しました\n", t, 0);
        return -1;
    }
    t->slots[slot] = record;
    int check;
    if (reuseHandle != -1) {
        check = (reuseHandle >> kHandleCheckShift) & 0xFF;
    } else {
        check = t->checkCounter + 1;
        if (check >= 255) check = 0;
        t->checkCounter = check;
    }
    record->check = check;
    record->objectSize = t->objectSize;
    record->deleteWhenLoaded = 0;
    record->loadDone = nullptr;
    record->loadDoneValue = 0;
    record->requestIndex = -1;
    if (async) record->pendingLoads = 1;
    record->handle = (check << kHandleCheckShift) | t->typeMask | slot;
    t->count++;
    if (t->count == 1) {
        t->lowestSlot = t->highestSlot = slot;
    } else {
        if (slot < t->lowestSlot) t->lowestSlot = slot;
        if (slot > t->highestSlot) t->highestSlot = slot;
    }
    AppendHandleListNode(&t->allHead, &record->listNode, record->handle, record);
    if (t->init) t->init(record);
    return record->handle;
}

int DeleteHandle(int handle, int async, int deferred) {
    HandleTypeTable* t = TypeOf(handle);
    if (!t) return -1;
    HandleHeader* record;
    {
        MemoryLockGuard guard(t->lock, __FILE__, __LINE__);
        record = Validate(handle, false);
        // Refused as well while another thread is deleting it (it may be
        // waiting for a load with the lock left).
        if (!record || record->deleting) return -1;
        if (async || deferred) {
            AppendHandleListNode(&t->deferredHead, &record->deferredNode, handle, record);
            record->deferred = 1;
            t->deferredCount++;
            return 0;
        }
        ClaimForDeletion(record);
    }
    // Deleted with the lock left once, so that a wait for a running load
    // does not hold it.
    return DeleteHandleNow(t, record) == 0 ? 0 : -1;
}

int DeleteAllHandlesOfType(int type, HandleKeepFn keep) {
    if (type < 0 || type >= kHandleTypeCount || !g_types[type].registered) return -1;
    HandleTypeTable* t = &g_types[type];
    // Every slot is visited once, upwards: a record that stays (kept by the
    // predicate or by its term callback) is not met again, so the scan ends.
    int next = 0;
    for (;;) {
        int handle = -1;
        HandleHeader* queued = nullptr;
        {
            MemoryLockGuard guard(t->lock, __FILE__, __LINE__);
            if (t->count > 0) {
                for (int slot = next > t->lowestSlot ? next : t->lowestSlot; slot <= t->highestSlot; ++slot) {
                    HandleHeader* record = t->slots[slot];
                    // A record another thread is deleting is left to it.
                    if (record && !record->deleting && (!keep || keep(record) == 0)) {
                        handle = record->handle;
                        next = slot + 1;
                        // Queued for the message step: it goes now with the
                        // rest, claimed here before the lock is left.
                        if (record->deferred) {
                            queued = record;
                            ClaimForDeletion(record);
                        }
                        break;
                    }
                }
            }
        }
        if (handle == -1) return 0;
        if (!queued) DeleteHandle(handle, 0, 0);
        else DeleteHandleNow(t, queued);
    }
}

int ProcessDeferredHandleDeletes(int untilEmpty) {
    if (!OnMainThread()) return -1;
    int start = GetMillisecondCount();
    for (;;) {
        int remaining = 0;
        for (int type = 0; type < kHandleTypeCount; ++type) {
            HandleTypeTable* t = &g_types[type];
            if (!t->registered || t->deferredCount <= 0) continue;
            MemoryLockGuard guard(t->lock, __FILE__, __LINE__);
            while (t->deferredCount > 0) {
                auto* record = static_cast<HandleHeader*>(t->deferredTail.prev->object);
                if (record->pendingLoads > 0 || !ClaimForDeletion(record)) break;   // a later pass
                DeleteHandleNow(t, record);
                if (GetMillisecondCount() - start >= 2) break;
            }
            remaining += t->deferredCount;
        }
        if (!untilEmpty || remaining == 0) return 0;
        RunMainThreadCalls();
        WinApi.Sleep(0);
    }
}

HandleHeader* GetHandleObject(int handle) { return Validate(handle, true); }

int ResizeHandleObject(int handle, int newSize) {
    HandleTypeTable* t;
    HandleHeader* record = Validate(handle, true, &t);
    if (!record) return -1;
    if (newSize == record->objectSize) return 0;
    if (newSize < int(sizeof(HandleHeader))) return -1;
    MemoryLockGuard guard(t->lock, __FILE__, __LINE__);
    auto* moved = static_cast<HandleHeader*>(TrackedRealloc(record, size_t(newSize), __FILE__, __LINE__));
    if (!moved) return -1;
    if (moved != record) {
        t->slots[handle & kHandleSlotMask] = moved;
        RelinkHandleListNode(&moved->listNode, moved);
        // A queued record's queue node moved with it as well.
        if (moved->deferred) RelinkHandleListNode(&moved->deferredNode, moved);
    }
    return 0;
}

int SetHandleDeleteMarker(int handle, int* marker) {
    HandleHeader* record = Validate(handle, false);
    if (!record) return -1;
    record->deleteMarker = marker;
    return 0;
}

int IsHandleLoading(int handle) {
    HandleTypeTable* t = TypeOf(handle);
    if (!t) return -1;
    MemoryLockGuard guard(t->lock, __FILE__, __LINE__);
    HandleHeader* record = Validate(handle, true);
    if (!record) return -1;
    return record->pendingLoads > 0 ? 1 : 0;
}

int BeginHandleAsyncLoad(int handle, int requestIndex) {
    HandleTypeTable* t = TypeOf(handle);
    if (!t) return -1;
    MemoryLockGuard guard(t->lock, __FILE__, __LINE__);
    HandleHeader* record = Validate(handle, true);
    if (!record) return -1;
    __atomic_add_fetch(&record->pendingLoads, 1, __ATOMIC_ACQ_REL);
    record->requestIndex = requestIndex;
    return 0;
}

int EndHandleAsyncLoad(int handle) {
    HandleTypeTable* t = TypeOf(handle);
    if (!t) return -1;
    MemoryLockGuard guard(t->lock, __FILE__, __LINE__);
    HandleHeader* record = Validate(handle, true);
    if (!record) return -1;
    if (__atomic_sub_fetch(&record->pendingLoads, 1, __ATOMIC_ACQ_REL) == 0) {
        if (record->loadDone) record->loadDone(handle, record->loadDoneValue);
        if (record->deleteWhenLoaded) DeleteHandle(handle, 0, 1);
    }
    return 0;
}

int EndHandleAsyncLoadOrDelete(int handle, bool failed) {
    HandleTypeTable* t = TypeOf(handle);
    if (!t) return -1;
    MemoryLockGuard guard(t->lock, __FILE__, __LINE__);
    const int result = EndHandleAsyncLoad(handle);
    if (failed) DeleteHandle(handle, 0, 0);
    return result;
}

int WaitHandleLoadDone(int handle) {
    if (!OnMainThread()) return -1;
    HandleTypeTable* t = TypeOf(handle);
    if (!t) return -1;
    // The record is looked up again each time: a worker may delete it as
    // its load ends.
    for (bool first = true;; first = false) {
        {
            MemoryLockGuard guard(t->lock, __FILE__, __LINE__);
            HandleHeader* record = Validate(handle, true);
            if (!record) return first ? -1 : 0;
            if (record->pendingLoads <= 0) return 0;
        }
        RunMainThreadCalls();
        WinApi.Sleep(1);
    }
}

int EnterHandleTypeLock(int type, const char* file, int line) {
    if (type < 0 || type >= kHandleTypeCount || !g_types[type].registered) return -1;
    g_types[type].lock.Enter(file, line);
    return 0;
}

int LeaveHandleTypeLock(int type) {
    if (type < 0 || type >= kHandleTypeCount || !g_types[type].registered) return -1;
    g_types[type].lock.Leave();
    return 0;
}

HandleListNode* GetHandleTypeListHead(int type) {
    if (type < 0 || type >= kHandleTypeCount || !g_types[type].registered) return nullptr;
    return &g_types[type].allHead;
}

int InitHandleList(HandleListNode* head, HandleListNode* tail) {
    head->handle = tail->handle = -1;
    head->object = tail->object = nullptr;
    head->prev = nullptr;
    head->next = tail;
    tail->prev = head;
    tail->next = nullptr;
    return 0;
}

int AppendHandleListNode(HandleListNode* head, HandleListNode* node, int handle, void* object) {
    node->handle = handle;
    node->object = object;
    node->prev = head;
    node->next = head->next;
    head->next->prev = node;
    head->next = node;
    return 0;
}

int UnlinkHandleListNode(HandleListNode* node) {
    if (node->prev) node->prev->next = node->next;
    if (node->next) node->next->prev = node->prev;
    node->prev = node->next = nullptr;
    return 0;
}

int RelinkHandleListNode(HandleListNode* node, void* object) {
    node->object = object;
    if (node->prev) node->prev->next = node;
    if (node->next) node->next->prev = node;
    return 0;
}

int InitObjectList(ObjectListNode* head, ObjectListNode* tail) {
    head->object = tail->object = nullptr;
    head->prev = nullptr;
    head->next = tail;
    tail->prev = head;
    tail->next = nullptr;
    return 0;
}

int AppendObjectListNode(ObjectListNode* head, ObjectListNode* node, void* object) {
    node->object = object;
    node->prev = head;
    node->next = head->next;
    head->next->prev = node;
    head->next = node;
    return 0;
}

int UnlinkObjectListNode(ObjectListNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    return 0;
}

} // namespace DuZiz
