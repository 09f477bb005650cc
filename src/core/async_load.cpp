#include "core/async_load.h"
#include "core/interim_alloc.h"
#include "core/library.h"
#include "core/library_thread.h"
#include "core/log.h"
#include "core/tracked_lock.h"
#include <cstring>

namespace DuZiz {
namespace {
constexpr int kAllWorkers = kAsyncLoadWorkers + 1;

struct AsyncLoadWorker {
    LibraryThread thread;
    int ended;
    int busy;
    int waitingForMainThread;
    int suspendedForCall;
    int suspended;            // idle, or asleep for a main-thread call
    int idleSince;            // ms
    AsyncLoadRequest* current;
};

struct AsyncLoadState {
    int initialised;
    int mainThreadId;
    volatile int stop;
    int workerCount;
    int allowedRunning;
    int limitBeforeOpen;      // 0 when none was set
    AsyncLoadWorker workers[kAllWorkers];
    int runningCount;
    TrackedLock lock;
    MainThreadCall* calls[kAllWorkers];
    int callCount;
    int callSuspendedCount;
    AsyncLoadRequest* requests[kAsyncLoadMaxRequests];
    int requestCount;
    int endIndex;
    int priorityFlag;
    int prioritySlot;
};
AsyncLoadState g_async;
int g_asyncLoadSwitch = 0;

#define LOCK_ASYNC() ENTER_TRACKED_LOCK(&g_async.lock)
#define UNLOCK_ASYNC() LeaveTrackedLock(&g_async.lock)

// Marks the worker asleep; under the lock.
void MarkSuspended(AsyncLoadWorker& worker) {
    worker.suspended = 1;
    worker.idleSince = GetMillisecondCount();
    --g_async.runningCount;
}

// Under the lock: a worker whose thread Windows will not resume is given
// up. It counts as ended, so no wake-up chooses it and the stop does not
// wait for it.
void GiveUpWorker(AsyncLoadWorker& worker) {
    if (worker.ended) return;
    worker.ended = 1;
    AddLogLine(L"非同期読み込みスレッドを再開できませんでした\n");
}

// Under the lock: resumes a suspended worker (1), finds it not yet asleep
// (0), or gives it up (-1).
int ResumeWorker(AsyncLoadWorker& worker) {
    const int resumed = ResumeLibraryThread(&worker.thread);
    if (resumed < 0) GiveUpWorker(worker);
    return resumed;
}

// The oldest request not started yet; on equal times the higher slot.
AsyncLoadRequest* OldestWaitingRequest() {
    AsyncLoadRequest* best = nullptr;
    for (int i = 0; i < g_async.endIndex; ++i) {
        AsyncLoadRequest* r = g_async.requests[i];
        if (r && !r->started && (!best || r->submitTime <= best->submitTime)) best = r;
    }
    return best;
}

void WorkerThreadLoop(LibraryThread*, uintptr_t userValue) {
    const int index = int(userValue);
    AsyncLoadWorker& self = g_async.workers[index];
    LOCK_ASYNC();
    while (!g_async.stop) {
        AsyncLoadRequest* request = nullptr;
        if (index == kAsyncLoadReservedWorker) {
            if (g_async.priorityFlag) request = g_async.requests[g_async.prioritySlot];
        } else if (g_async.requestCount > 0) {
            request = OldestWaitingRequest();
        }
        if (!request) {
            if (index != kAsyncLoadReservedWorker) WakeAsyncLoadWorker(1);
            MarkSuspended(self);
            UNLOCK_ASYNC();
            SuspendCurrentThread();
            LOCK_ASYNC();
            continue;
        }
        request->started = 1;
        self.busy = 1;
        self.current = request;
        const int slot = request->slot;
        UNLOCK_ASYNC();
        request->procedure(request);
        LOCK_ASYNC();
        RemoveAsyncLoadRequest(slot, 0);
        self.busy = 0;
        self.current = nullptr;
        if (index == kAsyncLoadReservedWorker) g_async.priorityFlag = 0;
    }
    self.ended = 1;
    --g_async.runningCount;
    UNLOCK_ASYNC();
}

// Under the lock: the worker chosen by the second step of the wake-up.
int ChooseWorkerToWake() {
    int chosen = -1;
    bool chosenBusy = false;
    int chosenTime = 0;
    for (int i = 0; i < g_async.workerCount; ++i) {
        const AsyncLoadWorker& w = g_async.workers[i];
        if (w.ended || !w.suspended || w.waitingForMainThread) continue;
        const bool busy = w.busy && w.current;
        const int time = busy ? w.current->submitTime : w.idleSince;
        if (chosen < 0 || (busy && !chosenBusy) || (busy == chosenBusy && time < chosenTime)) {
            chosen = i;
            chosenBusy = busy;
            chosenTime = time;
        }
    }
    return chosen;
}
} // namespace

int IsAsyncLoadEnabled() { return g_asyncLoadSwitch ? 1 : 0; }

int SetAsyncLoadEnabled(int enabled) {
    g_asyncLoadSwitch = enabled;
    return 0;
}

int OpenAsyncLoad(int mainThreadId) {
    if (g_async.initialised) return -1;
    AddLogLine(L"非同期読み込み処理の初期化...");
    g_async.mainThreadId = mainThreadId;
    InitTrackedLock(&g_async.lock);
    g_async.initialised = 1;
    AddLogLine(L"成功\n");
    return 0;
}

int StartAsyncLoadThreads(int processorCount) {
    g_async.workerCount = kAsyncLoadWorkers;
    if (g_async.limitBeforeOpen > 0) {
        g_async.allowedRunning = g_async.limitBeforeOpen > kAsyncLoadWorkers ? kAsyncLoadWorkers
                                                                            : g_async.limitBeforeOpen;
    } else {
        g_async.allowedRunning = processorCount - 1 < 1 ? 1 : processorCount - 1;
    }
    std::memset(g_async.workers, 0, sizeof g_async.workers);
    g_async.runningCount = 0;
    g_async.stop = 0;
    for (int i = 0; i < kAllWorkers; ++i) {
        AsyncLoadWorker& w = g_async.workers[i];
        w.suspended = 1;
        w.idleSince = GetMillisecondCount();
        if (CreateLibraryThread(&w.thread, &WorkerThreadLoop, uintptr_t(i)) != 0) return -1;
        SetLibraryThreadPriority(&w.thread, i == kAsyncLoadReservedWorker ? 2 : 1);
    }
    SleepMilliseconds(16);
    return 0;
}

void StopAsyncLoadThreads() {
    g_async.stop = 1;
    for (int i = 0; i < kAllWorkers; ++i) {
        AsyncLoadWorker& w = g_async.workers[i];
        if (!LibraryThreadHasHandle(&w.thread)) continue;
        while (!w.ended) {
            ProcessMainThreadCalls();
            if (i == kAsyncLoadReservedWorker) {
                // The reserved thread ends too, so that a later window start
                // does not leave one suspended thread behind per start.
                LOCK_ASYNC();
                if (w.suspended && ResumeWorker(w) > 0) {
                    w.suspended = 0;
                    ++g_async.runningCount;
                }
                UNLOCK_ASYNC();
            } else if (g_async.runningCount <= 0) {
                WakeAsyncLoadWorker(0);
            }
            SleepMilliseconds(1);
        }
        CloseLibraryThread(&w.thread);
    }
    g_async.stop = 0;
}

int CloseAsyncLoad() {
    if (!g_async.initialised) return -1;
    DeleteTrackedLock(&g_async.lock);
    g_async.initialised = 0;
    return 0;
}

AsyncLoadRequest* AllocAsyncLoadRequest(int argumentSize) {
    void* block = argumentSize >= 0 ? INTERIM_ALLOC(sizeof(AsyncLoadRequest) + size_t(argumentSize)) : nullptr;
    if (!block) {
        AddLogLineFormat(L"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", argumentSize);
        return nullptr;
    }
    std::memset(block, 0, sizeof(AsyncLoadRequest));
    return static_cast<AsyncLoadRequest*>(block);
}

void FreeAsyncLoadRequest(AsyncLoadRequest* request) { InterimFree(request); }

int SubmitAsyncLoadRequest(AsyncLoadRequest* request) {
    LOCK_ASYNC();
    if (g_async.requestCount >= kAsyncLoadMaxRequests) {
        UNLOCK_ASYNC();
        AddLogLine(L"非同期読み込みデータの数が許容量を越えました終了します\n");
        request->slot = -1;
        return -1;
    }
    int slot;
    if (g_async.endIndex < kAsyncLoadMaxRequests) {
        slot = g_async.endIndex++;
    } else {
        slot = 0;
        while (g_async.requests[slot]) ++slot;
    }
    request->slot = slot;
    request->started = 0;
    request->doneFlag = nullptr;
    request->submitTime = GetMillisecondCount();
    g_async.requests[slot] = request;
    ++g_async.requestCount;
    WakeAsyncLoadWorker(0);
    UNLOCK_ASYNC();
    return slot;
}

int RemoveAsyncLoadRequest(int slot, int cancel) {
    if (slot < 0 || slot >= kAsyncLoadMaxRequests) return -1;
    LOCK_ASYNC();
    AsyncLoadRequest* request = g_async.requests[slot];
    if (!request) {
        UNLOCK_ASYNC();
        return -1;
    }
    if (cancel && request->started) {
        UNLOCK_ASYNC();
        return -2;
    }
    if (request->doneFlag) *request->doneFlag = 1;
    --g_async.requestCount;
    g_async.requests[slot] = nullptr;
    if (slot == g_async.endIndex - 1) {
        int end = slot;
        while (end > 0 && !g_async.requests[end - 1]) --end;
        g_async.endIndex = end;
    }
    InterimFree(request);
    UNLOCK_ASYNC();
    return 0;
}

int IsAsyncLoadMainThread() { return QueryCurrentThreadId() == g_async.mainThreadId ? 1 : 0; }

int GetAsyncLoadRequestCount() {
    if (!g_async.initialised) return g_async.requestCount;
    LOCK_ASYNC();
    const int count = g_async.requestCount;
    UNLOCK_ASYNC();
    return count;
}

int SetAsyncLoadThreadLimit(int count) {
    if (!g_async.initialised) {
        g_async.limitBeforeOpen = count;
        return 0;
    }
    LOCK_ASYNC();
    const int most = g_async.workerCount > 0 ? g_async.workerCount : kAsyncLoadWorkers;
    g_async.allowedRunning = count < 1 ? 1 : count > most ? most : count;
    UNLOCK_ASYNC();
    return 0;
}

int WakeAsyncLoadWorker(int extraAllowance) {
    LOCK_ASYNC();
    // First a worker whose main-thread call has been served.
    for (int i = 0; i < kAllWorkers; ++i) {
        AsyncLoadWorker& w = g_async.workers[i];
        if (w.ended || !w.suspended || !w.busy || !w.suspendedForCall || w.waitingForMainThread) continue;
        if (!LibraryThreadHasHandle(&w.thread) || ResumeWorker(w) <= 0) continue;
        w.suspendedForCall = 0;
        --g_async.callSuspendedCount;
        w.suspended = 0;
        ++g_async.runningCount;
        break;
    }
    // Then at most one more, while fewer than the allowed number run.
    if (g_async.runningCount < g_async.allowedRunning + extraAllowance) {
        int lastChoice = -1, failures = 0;
        for (;;) {
            const int i = ChooseWorkerToWake();
            if (i < 0) break;
            AsyncLoadWorker& w = g_async.workers[i];
            const int resumed = LibraryThreadHasHandle(&w.thread) ? ResumeWorker(w) : 0;
            if (resumed > 0) {
                w.suspended = 0;
                ++g_async.runningCount;
                break;
            }
            if (resumed < 0) continue;   // given up: the next choice passes it by
            // Not suspended yet: it is on its way to suspending itself.
            failures = i == lastChoice ? failures + 1 : 1;
            lastChoice = i;
            if (failures >= 3) break;
        }
    }
    UNLOCK_ASYNC();
    return 0;
}

int WaitAsyncLoadRequestDone(int slot) {
    if (!g_async.initialised || !IsAsyncLoadMainThread()) return -1;
    if (slot < 0 || slot >= kAsyncLoadMaxRequests) return -1;
    LOCK_ASYNC();
    AsyncLoadRequest* request = g_async.requests[slot];
    if (!request) {
        UNLOCK_ASYNC();
        return -1;
    }
    AsyncLoadWorker& reserved = g_async.workers[kAsyncLoadReservedWorker];
    if (!request->started && !g_async.priorityFlag && !reserved.ended) {
        // Nobody has started it: the reserved thread runs it now.
        request->started = 1;
        g_async.priorityFlag = 1;
        g_async.prioritySlot = slot;
        reserved.suspended = 0;
        ++g_async.runningCount;
        UNLOCK_ASYNC();
        int resumed;
        while ((resumed = ResumeLibraryThread(&reserved.thread)) == 0) SleepMilliseconds(0);
        if (resumed > 0) {
            while (g_async.priorityFlag) {
                if (RunMessageStep() != 0) return 0;
                ProcessMainThreadCalls();
                SleepMilliseconds(1);
            }
            while (!reserved.suspended) {
                if (RunMessageStep() != 0) return 0;
                ProcessMainThreadCalls();
                SleepMilliseconds(1);
            }
            return 0;
        }
        // The reserved thread cannot run: the request is left to the
        // ordinary loading threads, as one that another wait holds.
        LOCK_ASYNC();
        GiveUpWorker(reserved);
        reserved.suspended = 1;
        --g_async.runningCount;
        g_async.priorityFlag = 0;
        request->started = 0;
    }
    // A wait for the same request from inside another one (a main-thread
    // call that the outer wait runs) shares the outer wait's flag: the
    // request sets only one, and the outer wait outlives the inner one.
    // The reserved thread already runs the request of an outer wait, and
    // this wait runs inside one of that request's main-thread calls or
    // message steps: the reserved thread cannot take this request before
    // the call returns, so an ordinary loading thread is woken for it, past
    // the limit if need be.
    volatile int done = 0;
    if (!request->doneFlag) request->doneFlag = &done;
    volatile int* const flag = request->doneFlag;
    UNLOCK_ASYNC();
    for (;;) {
        LOCK_ASYNC();
        const bool waiting = !*flag && !request->started;
        const bool finished = *flag != 0;
        UNLOCK_ASYNC();
        if (finished) break;
        if (waiting) WakeAsyncLoadWorker(1);
        ProcessMainThreadCalls();
        SleepMilliseconds(0);
    }
    return 0;
}

int RequestMainThreadCall(MainThreadCall* call) {
    if (!g_async.initialised) return -1;
    LOCK_ASYNC();
    if (g_async.callCount >= kAllWorkers) {
        UNLOCK_ASYNC();
        AddLogLine(L"非同期読み込みスレッドからメインスレッドへの処理依頼数が許容量を越えました終了します\n");
        return -1;
    }
    const int thread = QueryCurrentThreadId();
    int index = -1;
    for (int i = 0; i < kAllWorkers; ++i)
        if (LibraryThreadHasHandle(&g_async.workers[i].thread) && g_async.workers[i].thread.threadId == thread)
            index = i;
    if (index < 0) {
        UNLOCK_ASYNC();
        AddLogLine(L"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました\n");
        return -1;
    }
    AsyncLoadWorker& self = g_async.workers[index];
    call->result = 0;
    call->workerIndex = index;
    g_async.calls[g_async.callCount++] = call;
    self.waitingForMainThread = 1;
    WakeAsyncLoadWorker(1);
    MarkSuspended(self);
    self.suspendedForCall = 1;
    ++g_async.callSuspendedCount;
    UNLOCK_ASYNC();
    SuspendCurrentThread();
    return call->result;
}

int ProcessMainThreadCalls() {
    if (!g_async.initialised || !IsAsyncLoadMainThread()) return -1;
    LOCK_ASYNC();
    if (g_async.callCount > 0) {
        const int start = GetMillisecondCount();
        while (g_async.callCount > 0 && GetMillisecondCount() - start <= 2) {
            // The call leaves the queue before it runs: a message step
            // inside it (a wait while the window is inactive) processes the
            // queue again and must find only the calls still waiting.
            MainThreadCall* call = g_async.calls[0];
            --g_async.callCount;
            for (int i = 0; i < g_async.callCount; ++i) g_async.calls[i] = g_async.calls[i + 1];
            // Calls run outside the lock: they may take a handle type's
            // lock, which comes before this one.
            UNLOCK_ASYNC();
            const int result = call->function(call);
            LOCK_ASYNC();
            call->result = result;
            g_async.workers[call->workerIndex].waitingForMainThread = 0;
            WakeAsyncLoadWorker(0);
        }
    }
    if (g_async.requestCount > 0) {
        int wanted = g_async.allowedRunning > 1 ? g_async.allowedRunning - 1 : 1;
        if (wanted > g_async.requestCount) wanted = g_async.requestCount;
        for (int missing = wanted - g_async.runningCount; missing > 0; --missing) WakeAsyncLoadWorker(0);
    }
    UNLOCK_ASYNC();
    return 0;
}

} // namespace DuZiz
