// The handle manager: every library resource a caller holds (an image, a
// sound, a font, a movie, an open file, ...) is reached through an int
// handle. Bit 31 is clear, bits 26-30 hold the handle type, bits 18-25 a
// check value copied from the record, bits 0-17 the slot; -1 is no handle.
// A module registers its type once with the size of its per-handle record
// (which starts with a HandleHeader) and its callbacks, then creates and
// deletes handles here. The manager also counts pending asynchronous loads
// per handle and queues deletions for the main thread's message step.
//
// Bad input: a negative value, a value of another type, a slot out of
// range or empty, or a check value that does not match the slot's record
// (a stale handle) is refused with -1 (null from GetHandleObject) and no
// message. A full type and a failed record allocation are logged.
//
// Limits: 32 types; at most 262,144 slots per type; check values run 1 to
// 254, then 0, 1, ... per type and survive re-registration.
//
// Threads: each type has its own recursive lock; callbacks run under it and
// may call the manager again. GetHandleObject and SetHandleDeleteMarker take
// no lock. Queued deletions, waiting for loads and the deferred pass run on
// the main thread (the thread that registered the first type). A deletion
// claims its record under the type's lock, so of two threads deleting one
// handle only one frees it; the other is refused with -1. Waiting for a
// running load leaves the lock and services the loading threads' calls to
// the main thread (ProcessMainThreadCalls), so a load that needs the main
// thread can finish; a load still queued is taken out of the queue instead.
#pragma once
#include <cstdint>

namespace DuZiz {

enum HandleType : int {
    kHandleTypeGraph = 1,
    kHandleTypeSoftImage = 2,
    kHandleTypeSound = 3,
    kHandleTypeSoftSound = 4,
    kHandleTypeMusic = 5,
    kHandleTypeMovie = 6,
    kHandleTypeMask = 7,
    kHandleTypeFont = 8,
    kHandleTypeNetwork = 10,
    kHandleTypeShader = 12,
    kHandleTypeModelBase = 13,
    kHandleTypeModel = 14,
    kHandleTypeVertexBuffer = 15,
    kHandleTypeIndexBuffer = 16,
    kHandleTypeFile = 17,
    kHandleTypeShadowMap = 18,
    kHandleTypeShaderConstantBuffer = 19,
    kHandleTypeLive2DModel = 20,
};

constexpr int kHandleTypeCount = 32;
constexpr int kHandleTypeShift = 26;
constexpr int kHandleCheckShift = 18;
constexpr int32_t kHandleCheckMask = 0xFF << kHandleCheckShift;
constexpr int32_t kHandleSlotMask = 0x3FFFF;
constexpr int kHandleMaxSlots = 262144;

struct HandleListNode {
    int handle;               // -1 in the sentinels
    void* object;             // null in the sentinels
    HandleListNode* prev;
    HandleListNode* next;
};

struct ObjectListNode {
    void* object;
    ObjectListNode* prev;
    ObjectListNode* next;
};

using HandleLoadDoneFn = void (*)(int handle, int userValue);

// The first fields of every handle's record.
struct HandleHeader {
    int32_t check;                // 0 to 254
    int32_t handle;
    int32_t objectSize;           // the type's object size at creation
    int* deleteMarker;            // receives -1 when the handle is deleted
    int32_t pendingLoads;
    int32_t requestIndex;         // asynchronous-loading request, -1 none
    int32_t deleteWhenLoaded;     // 1: queue the deletion once loads reach 0
    HandleLoadDoneFn loadDone;
    int32_t loadDoneValue;
    HandleListNode listNode;      // the type's list of live records
    int32_t deferred;             // 1 while queued for deletion
    HandleListNode deferredNode;
    int32_t deleting;             // 1 once a deletion has claimed the record
};

using HandleInitFn = int (*)(HandleHeader* record);
using HandleTermFn = int (*)(HandleHeader* record);   // 1 keeps the handle
using HandleDumpFn = int (*)(HandleHeader* record);
using HandleKeepFn = int (*)(HandleHeader* record);   // non-zero keeps the handle

int RegisterHandleType(int type, int objectSize, int maxCount, HandleInitFn init, HandleTermFn term,
                       HandleDumpFn dump, const wchar_t* name);
int UnregisterHandleType(int type);
// reuseHandle: a value this type gave out earlier, to be created again
// under the same value; -1 for a new one.
int CreateHandle(int type, int async, int reuseHandle);
// With async or deferred set the deletion is queued for the message step.
int DeleteHandle(int handle, int async, int deferred);
int DeleteAllHandlesOfType(int type, HandleKeepFn keep);
// Main thread only: the message step passes 0 (about 2 ms of work), the
// library's shut-down 1 (until nothing is queued).
int ProcessDeferredHandleDeletes(int untilEmpty);

HandleHeader* GetHandleObject(int handle);
int ResizeHandleObject(int handle, int newSize);
int SetHandleDeleteMarker(int handle, int* marker);
int IsHandleLoading(int handle);
int BeginHandleAsyncLoad(int handle, int requestIndex);
int EndHandleAsyncLoad(int handle);
// Ends a worker's load and, when `failed`, deletes the handle in the same
// step under the type's lock: the main thread never finds the handle
// finished but about to be freed.
int EndHandleAsyncLoadOrDelete(int handle, bool failed);
int WaitHandleLoadDone(int handle);

// The type's own lock, for a module that works on a type's records
// outside the handle calls (the network module, the sound streaming
// thread), and the head node of its list of live records (newest after the
// head; the tail's next is null). -1 / null while the type is not
// registered; leave only what was entered.
int EnterHandleTypeLock(int type, const char* file, int line);
int LeaveHandleTypeLock(int type);
HandleListNode* GetHandleTypeListHead(int type);

int InitHandleList(HandleListNode* head, HandleListNode* tail);
int AppendHandleListNode(HandleListNode* head, HandleListNode* node, int handle, void* object);
int UnlinkHandleListNode(HandleListNode* node);
int RelinkHandleListNode(HandleListNode* node, void* object);
int InitObjectList(ObjectListNode* head, ObjectListNode* tail);
int AppendObjectListNode(ObjectListNode* head, ObjectListNode* node, void* object);
int UnlinkObjectListNode(ObjectListNode* node);

} // namespace DuZiz
