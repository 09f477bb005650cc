#include "core/async_load.h"
#include "core/async_load_args.h"
#include "refused_resume.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <vector>

using namespace DuZiz;

namespace {
// What a test load saw; the request carries a pointer to one.
struct LoadProbe {
    volatile LONG ran = 0;
    volatile LONG thread = 0;
    volatile LONG callResult = 0;
    volatile LONG callThread = 0;
    HANDLE release = nullptr;   // when set, the load waits for it
};

LoadProbe* ProbeOf(AsyncLoadRequest* request) {
    int position = 0;
    return reinterpret_cast<LoadProbe*>(intptr_t(UnpackAsyncArgInt(request->arguments(), &position)));
}

int RecordMainThreadCall(MainThreadCall* call) {
    auto* probe = static_cast<LoadProbe*>(call->arguments[0]);
    probe->callThread = LONG(GetCurrentThreadId());
    return 77;
}

void LoadThatWaits(AsyncLoadRequest* request) {
    LoadProbe* probe = ProbeOf(request);
    probe->thread = LONG(GetCurrentThreadId());
    if (probe->release) WaitForSingleObject(probe->release, 120000);
    InterlockedExchange(&probe->ran, 1);
}

void LoadThatCallsTheMainThread(AsyncLoadRequest* request) {
    LoadProbe* probe = ProbeOf(request);
    probe->thread = LONG(GetCurrentThreadId());
    MainThreadCall call{};
    call.function = &RecordMainThreadCall;
    call.arguments[0] = probe;
    probe->callResult = RequestMainThreadCall(&call);
    InterlockedExchange(&probe->ran, 1);
}

int Submit(LoadProbe& probe, AsyncLoadProcedure procedure) {
    int size = 0;
    PackAsyncArgInt(nullptr, &size, 0);
    AsyncLoadRequest* request = AllocAsyncLoadRequest(size);
    EXPECT_NE(request, nullptr);
    int position = 0;
    PackAsyncArgInt(request->arguments(), &position, int32_t(intptr_t(&probe)));
    request->procedure = procedure;
    const int slot = SubmitAsyncLoadRequest(request);
    EXPECT_GE(slot, 0);
    return slot;
}

// Runs the main thread's side until every request is done. The loading
// threads may be slow to get the processor on a busy machine: the waits
// here end when their state comes, with a limit only for one that never
// does.
bool DrainUntilEmpty() {
    return test_support::WaitUntil([] {
        if (GetAsyncLoadRequestCount() == 0) return true;
        ProcessMainThreadCalls();
        return false;
    });
}

struct CallResult { volatile LONG value = 0; };
DWORD WINAPI DrainOffTheMainThread(void* p) {
    static_cast<CallResult*>(p)->value = ProcessMainThreadCalls();
    return 0;
}
DWORD WINAPI SignalLater(void* event) {
    Sleep(50);
    SetEvent(event);
    return 0;
}

bool WaitUntil(volatile LONG& flag) {
    return test_support::WaitUntil([&] {
        ProcessMainThreadCalls();
        return flag != 0;
    });
}

class AsyncLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenAsyncLoad(int(GetCurrentThreadId())), 0);
        ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    }
    void TearDown() override {
        DrainUntilEmpty();
        StopAsyncLoadThreads();
        EXPECT_EQ(CloseAsyncLoad(), 0);
        SetAsyncLoadThreadLimit(0);
    }
};
} // namespace

TEST_F(AsyncLoad, CallFromLoadingThreadRunsOnMainThreadDuringDrain) {
    LoadProbe probes[3];
    for (auto& probe : probes) Submit(probe, &LoadThatCallsTheMainThread);
    Sleep(50);
    for (auto& probe : probes) EXPECT_EQ(probe.callThread, 0) << "a call ran before the main thread drained";
    ASSERT_TRUE(DrainUntilEmpty());
    for (auto& probe : probes) {
        EXPECT_EQ(probe.ran, 1);
        EXPECT_NE(probe.thread, LONG(GetCurrentThreadId()));
        EXPECT_EQ(probe.callThread, LONG(GetCurrentThreadId()));
        EXPECT_EQ(probe.callResult, 77);
    }
}

TEST_F(AsyncLoad, OnlyLoadingThreadsAndTheMainThreadMayUseTheQueue) {
    MainThreadCall call{};
    call.function = &RecordMainThreadCall;
    EXPECT_EQ(RequestMainThreadCall(&call), -1) << "the main thread is not a loading thread";
    CallResult result;
    HANDLE other = CreateThread(nullptr, 0, &DrainOffTheMainThread, &result, 0, nullptr);
    WaitForSingleObject(other, 60000);
    CloseHandle(other);
    EXPECT_EQ(result.value, -1);
    EXPECT_EQ(IsAsyncLoadMainThread(), 1);
}

TEST_F(AsyncLoad, WaitingRunsAnUnstartedRequestOnTheReservedThread) {
    SetAsyncLoadThreadLimit(1);
    LoadProbe blocker;
    blocker.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const int blockerSlot = Submit(blocker, &LoadThatWaits);
    ASSERT_TRUE(WaitUntil(blocker.thread));

    LoadProbe waited, cancelled;
    const int waitedSlot = Submit(waited, &LoadThatWaits);
    const int cancelledSlot = Submit(cancelled, &LoadThatWaits);
    Sleep(30);
    EXPECT_EQ(waited.thread, 0) << "the one allowed thread is busy";

    EXPECT_EQ(RemoveAsyncLoadRequest(cancelledSlot, 1), 0) << "an unstarted request can be cancelled";
    EXPECT_EQ(RemoveAsyncLoadRequest(cancelledSlot, 1), -1);
    EXPECT_EQ(WaitAsyncLoadRequestDone(waitedSlot), 0);
    ASSERT_TRUE(WaitUntil(waited.ran));
    EXPECT_NE(waited.thread, blocker.thread);
    EXPECT_NE(waited.thread, LONG(GetCurrentThreadId()));
    EXPECT_EQ(blocker.ran, 0);

    EXPECT_EQ(RemoveAsyncLoadRequest(blockerSlot, 1), -2) << "a started request goes on running";
    SetEvent(blocker.release);
    ASSERT_TRUE(DrainUntilEmpty());
    EXPECT_EQ(blocker.ran, 1);
    EXPECT_EQ(cancelled.ran, 0);
    CloseHandle(blocker.release);
}

TEST_F(AsyncLoad, WaitingForAStartedRequestReturnsWhenItIsDone) {
    LoadProbe probe;
    probe.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const int slot = Submit(probe, &LoadThatWaits);
    ASSERT_TRUE(WaitUntil(probe.thread));
    HANDLE releaser = CreateThread(nullptr, 0, &SignalLater, probe.release, 0, nullptr);
    EXPECT_EQ(WaitAsyncLoadRequestDone(slot), 0);
    EXPECT_EQ(probe.ran, 1);
    EXPECT_EQ(GetAsyncLoadRequestCount(), 0);
    EXPECT_EQ(WaitAsyncLoadRequestDone(slot), -1) << "the slot is empty now";
    WaitForSingleObject(releaser, 5000);
    CloseHandle(releaser);
    CloseHandle(probe.release);
}

// A loading thread that Windows will not resume is asked once and given
// up: a wait leaves its request to another thread, and the stop ends.
TEST_F(AsyncLoad, AThreadThatCannotResumeIsGivenUp) {
    SetAsyncLoadThreadLimit(1);
    LoadProbe blocker;
    blocker.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Submit(blocker, &LoadThatWaits);
    ASSERT_TRUE(WaitUntil(blocker.thread));
    {
        // The ordinary threads sleep: the first one asked for is the
        // reserved thread.
        test_support::RefusedResume refused;
        LoadProbe waited;
        EXPECT_EQ(WaitAsyncLoadRequestDone(Submit(waited, &LoadThatWaits)), 0);
        EXPECT_EQ(waited.ran, 1);
        EXPECT_NE(waited.thread, blocker.thread);
        EXPECT_EQ(refused.asks(), 1);
    }
    SetEvent(blocker.release);
    ASSERT_TRUE(DrainUntilEmpty());
    test_support::RefusedResume refused;
    StopAsyncLoadThreads();
    EXPECT_EQ(refused.asks(), 1);
    CloseHandle(blocker.release);
}

TEST_F(AsyncLoad, ManyRequestsAllRunAndTheTableEmpties) {
    std::vector<LoadProbe> probes(200);
    for (auto& probe : probes) Submit(probe, &LoadThatWaits);
    ASSERT_TRUE(DrainUntilEmpty());
    for (auto& probe : probes) EXPECT_EQ(probe.ran, 1);
    // The end index went back to 0: the next request takes slot 0.
    LoadProbe next;
    EXPECT_EQ(Submit(next, &LoadThatWaits), 0);
}

// A main-thread call may itself run a message step (a wait while the
// window is inactive), which processes the queue again: the call must run
// once, and the queue must go on serving the calls that come after it.
namespace {
LONG g_nestedCallRuns = 0;
int CallThatProcessesTheQueueAgain(MainThreadCall* call) {
    if (InterlockedIncrement(&g_nestedCallRuns) == 1) ProcessMainThreadCalls();
    return RecordMainThreadCall(call);
}
void LoadWithANestingCall(AsyncLoadRequest* request) {
    LoadProbe* probe = ProbeOf(request);
    MainThreadCall call{};
    call.function = &CallThatProcessesTheQueueAgain;
    call.arguments[0] = probe;
    probe->callResult = RequestMainThreadCall(&call);
    InterlockedExchange(&probe->ran, 1);
}
} // namespace

TEST_F(AsyncLoad, ACallThatProcessesTheQueueAgainRunsOnce) {
    g_nestedCallRuns = 0;
    LoadProbe nesting;
    Submit(nesting, &LoadWithANestingCall);
    ASSERT_TRUE(DrainUntilEmpty());
    EXPECT_EQ(g_nestedCallRuns, 1);
    EXPECT_EQ(nesting.callResult, 77);

    LoadProbe later;
    Submit(later, &LoadThatCallsTheMainThread);
    ASSERT_TRUE(DrainUntilEmpty());
    EXPECT_EQ(later.callResult, 77);
    EXPECT_EQ(later.callThread, LONG(GetCurrentThreadId()));
}

// Two waits for one started request, the second from a main-thread call
// that the first runs while it waits: both must return once the request is
// done. The library's main thread is a helper here, so that a wait that
// never ends fails the test instead of hanging it.
namespace {
struct NestedWait {
    int slotA = -1;
    HANDLE releaseA = nullptr;   // lets request A finish
    HANDLE startC = nullptr;     // lets request C ask for its call
    volatile LONG innerResult = -2;
    volatile LONG outerResult = -2;
    volatile LONG outerDone = 0;
};
NestedWait* g_nested = nullptr;

int WaitForAInACall(MainThreadCall*) {
    // C's call, which lets A finish, can only run inside this wait.
    SetEvent(g_nested->startC);
    g_nested->innerResult = WaitAsyncLoadRequestDone(g_nested->slotA);
    return 0;
}
int ReleaseAInACall(MainThreadCall*) {
    SetEvent(g_nested->releaseA);
    return 0;
}
void LoadThatWaitsForAOnTheMainThread(AsyncLoadRequest*) {
    MainThreadCall call{};
    call.function = &WaitForAInACall;
    RequestMainThreadCall(&call);
}
void LoadThatReleasesAOnTheMainThread(AsyncLoadRequest*) {
    WaitForSingleObject(g_nested->startC, 120000);
    MainThreadCall call{};
    call.function = &ReleaseAInACall;
    RequestMainThreadCall(&call);
}
DWORD WINAPI WaitForAThenDrain(void*) {
    g_nested->outerResult = WaitAsyncLoadRequestDone(g_nested->slotA);
    InterlockedExchange(&g_nested->outerDone, 1);
    DrainUntilEmpty();
    return 0;
}
} // namespace

TEST(AsyncLoadNesting, TwoWaitsForOneStartedRequestBothReturn) {
    NestedWait nested;
    g_nested = &nested;
    nested.releaseA = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    nested.startC = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD mainId = 0;
    HANDLE mainThread = CreateThread(nullptr, 0, &WaitForAThenDrain, nullptr, CREATE_SUSPENDED, &mainId);
    ASSERT_NE(mainThread, nullptr);
    ASSERT_EQ(OpenAsyncLoad(int(mainId)), 0);
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    LoadProbe a, b, c;
    a.release = nested.releaseA;
    nested.slotA = Submit(a, &LoadThatWaits);
    ASSERT_TRUE(test_support::WaitUntil([&] { return a.thread != 0; }));
    Submit(b, &LoadThatWaitsForAOnTheMainThread);
    Submit(c, &LoadThatReleasesAOnTheMainThread);
    ResumeThread(mainThread);

    EXPECT_TRUE(test_support::WaitUntil([&] { return nested.outerDone != 0; })) << "the first wait never ended";
    EXPECT_EQ(nested.outerResult, 0);
    EXPECT_EQ(nested.innerResult, 0);
    EXPECT_EQ(a.ran, 1);
    EXPECT_EQ(WaitForSingleObject(mainThread, 60000), WAIT_OBJECT_0);
    EXPECT_EQ(GetAsyncLoadRequestCount(), 0);
    StopAsyncLoadThreads();
    EXPECT_EQ(CloseAsyncLoad(), 0);
    CloseHandle(mainThread);
    CloseHandle(nested.releaseA);
    CloseHandle(nested.startC);
}

// A wait for an unstarted request B from a main-thread call of request A,
// which an outer wait runs on the reserved thread: B must run elsewhere and
// A's call must end only when B is done, with the one allowed loading
// thread taken by a load that waits until the outer wait is over.
namespace {
struct ReservedNesting {
    int slotA = -1, slotB = -1;
    LoadProbe* b = nullptr;
    volatile LONG innerResult = -2;
    volatile LONG bRanBeforeInnerReturned = 0;
    volatile LONG callResult = 0;
    volatile LONG outerResult = -2;
    volatile LONG outerDone = 0;
};
ReservedNesting* g_reserved = nullptr;

int WaitForBInACall(MainThreadCall*) {
    g_reserved->innerResult = WaitAsyncLoadRequestDone(g_reserved->slotB);
    g_reserved->bRanBeforeInnerReturned = g_reserved->b->ran;
    return 77;
}
void LoadThatWaitsForBOnTheMainThread(AsyncLoadRequest*) {
    MainThreadCall call{};
    call.function = &WaitForBInACall;
    g_reserved->callResult = RequestMainThreadCall(&call);
}
DWORD WINAPI WaitForAOnTheMainThread(void*) {
    g_reserved->outerResult = WaitAsyncLoadRequestDone(g_reserved->slotA);
    InterlockedExchange(&g_reserved->outerDone, 1);
    return 0;
}
} // namespace

TEST(AsyncLoadNesting, AWaitInsideTheReservedThreadsCallRunsItsRequestElsewhere) {
    ReservedNesting nested;
    g_reserved = &nested;
    DWORD mainId = 0;
    HANDLE mainThread = CreateThread(nullptr, 0, &WaitForAOnTheMainThread, nullptr, CREATE_SUSPENDED, &mainId);
    ASSERT_NE(mainThread, nullptr);
    ASSERT_EQ(OpenAsyncLoad(int(mainId)), 0);
    ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    SetAsyncLoadThreadLimit(1);
    LoadProbe blocker, a, b;
    blocker.release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Submit(blocker, &LoadThatWaits);
    ASSERT_TRUE(test_support::WaitUntil([&] { return blocker.thread != 0; }));
    nested.b = &b;
    nested.slotA = Submit(a, &LoadThatWaitsForBOnTheMainThread);
    nested.slotB = Submit(b, &LoadThatWaits);
    ResumeThread(mainThread);

    EXPECT_TRUE(test_support::WaitUntil([&] { return nested.outerDone != 0; }, 20000)) << "the outer wait never ended";
    EXPECT_EQ(nested.outerResult, 0);
    EXPECT_EQ(nested.innerResult, 0);
    EXPECT_EQ(nested.bRanBeforeInnerReturned, 1) << "the inner wait returned before its request ran";
    EXPECT_EQ(nested.callResult, 77) << "A went on before its call ended";
    EXPECT_EQ(blocker.ran, 0);
    SetEvent(blocker.release);
    EXPECT_TRUE(test_support::WaitUntil([&] { return GetAsyncLoadRequestCount() == 0; }, 20000));
    EXPECT_EQ(WaitForSingleObject(mainThread, 20000), WAIT_OBJECT_0);
    StopAsyncLoadThreads();
    EXPECT_EQ(CloseAsyncLoad(), 0);
    SetAsyncLoadThreadLimit(0);
    CloseHandle(mainThread);
    CloseHandle(blocker.release);
}

TEST(AsyncLoadLife, OpenTwiceAndCloseUnopenedFail) {
    EXPECT_EQ(CloseAsyncLoad(), -1);
    ASSERT_EQ(OpenAsyncLoad(int(GetCurrentThreadId())), 0);
    EXPECT_EQ(OpenAsyncLoad(int(GetCurrentThreadId())), -1);
    EXPECT_EQ(CloseAsyncLoad(), 0);
    EXPECT_EQ(IsAsyncLoadEnabled(), 0) << "this program never switches asynchronous loading on";
}
