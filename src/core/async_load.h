// Asynchronous loading: 32 loading threads plus one reserved thread, a
// table of up to 32,768 load requests and the queue of calls that loading
// threads send to the main thread.
// A loader sizes and packs its arguments (async_load_args.h) into a request
// from AllocAsyncLoadRequest, submits it and keeps the slot index. A
// loading thread runs the request's load procedure and removes it. Work
// that only the main thread may do (the Direct3D device, COM objects) a
// loading thread sends with RequestMainThreadCall and sleeps until the main
// thread has run it inside ProcessMainThreadCalls, which the message step
// and every library wait call. Waiting for a request nobody has started
// runs it at once on the reserved thread while the main thread keeps
// pumping messages; a wait inside an outer one that holds the reserved
// thread wakes an ordinary loading thread for it instead.
// This program never switches the asynchronous-load switch on: every load
// runs synchronously on the calling thread and the threads stay idle.
// The window start opens the module and starts the threads; the window end
// stops them (the reserved thread too) and closes it.
// Threads: one TrackedLock guards the table, the queue and the thread
// records; it is never held while a load procedure or a main-thread call
// runs. Lock order: a handle type's lock, then this lock, then memory.
#pragma once
#include <cstdint>

namespace DuZiz {

struct AsyncLoadRequest;
using AsyncLoadProcedure = void (*)(AsyncLoadRequest* request);

struct AsyncLoadRequest {
    int slot;
    int started;
    volatile int* doneFlag;   // set to 1 when the request is removed; null unless waited for
    int submitTime;           // ms
    AsyncLoadProcedure procedure;
    // The packed arguments follow the header directly.
    unsigned char* arguments() { return reinterpret_cast<unsigned char*>(this + 1); }
};

struct MainThreadCall;
using MainThreadCallFunction = int (*)(MainThreadCall* call);

struct MainThreadCall {
    MainThreadCallFunction function;
    int workerIndex;
    int result;
    void* arguments[6];
};

constexpr int kAsyncLoadWorkers = 32;          // ordinary loading threads
constexpr int kAsyncLoadReservedWorker = 32;   // index of the reserved thread
constexpr int kAsyncLoadMaxRequests = 32768;

int OpenAsyncLoad(int mainThreadId);            // 0, -1 when already open
int StartAsyncLoadThreads(int processorCount);  // 0, -1 when a thread cannot be made
void StopAsyncLoadThreads();
int CloseAsyncLoad();                            // 0, -1 when not open

// Null (and a log line) when memory runs out.
AsyncLoadRequest* AllocAsyncLoadRequest(int argumentSize);
// Frees a request that was never submitted or whose submission failed.
void FreeAsyncLoadRequest(AsyncLoadRequest* request);
// The request's slot index; -1 when the table is full (logged): the
// request was not entered and stays the caller's, who should load
// synchronously and free it. Once submitted the request belongs to the
// loading threads and may be gone at any moment, so the slot comes back
// here rather than being read from the request.
int SubmitAsyncLoadRequest(AsyncLoadRequest* request);
// 0; -1 for an empty slot; -2 when asked to cancel a started request (it
// goes on running).
int RemoveAsyncLoadRequest(int slot, int cancel);
// Main thread: waits until the request is done. 0; -1 off the main thread
// or for an empty slot. Returns 0 early when the message step reports
// that the program is to quit.
int WaitAsyncLoadRequestDone(int slot);
int IsAsyncLoadMainThread();
int GetAsyncLoadRequestCount();
int SetAsyncLoadThreadLimit(int count);

// On a loading thread: the call's result, or -1 when the queue is full or
// the caller is not a loading thread.
int RequestMainThreadCall(MainThreadCall* call);
// Main thread: runs queued calls for at most about 2 ms and wakes loading
// threads for waiting requests. 0; -1 when not open or off the main thread.
int ProcessMainThreadCalls();
int WakeAsyncLoadWorker(int extraAllowance);

// The library's switch that would send new loads to the loading threads.
int IsAsyncLoadEnabled();
int SetAsyncLoadEnabled(int enabled);

} // namespace DuZiz
