/*
 * Exercises the handle manager through its public calls, checking how handles are numbered, looked
 * up, deleted, moved and tied to running loads. Each test registers a type, creates records under
 * it and compares return values with the state of the records. Deletion may free a record at once,
 * queue it for ProcessDeferredHandleDeletes, or wait for its pending loads to end. The last tests
 * run real loading threads, whose loads finish after the main thread has served a call for them,
 * so the waits under test must serve such calls while they block. Counters and callback results
 * live in globals that the tests share.
 */
#include "core/handle_manager.h"
#include "core/async_load.h"
#include "core/async_load_args.h"
#include "core/tracked_memory.h"
#include "memory_test_support.h"
#include "test_support.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>
#include <windows.h>

using namespace DuZiz;
using memory_test::LogCapture;

namespace {

// The header must stay the first member: the manager hands out HandleHeader pointers, and the
// tests cast them back to TestObject to reach the payload.
struct TestObject {
    HandleHeader header;
    int payload[8];
};

int Slot(int handle) { return handle & kHandleSlotMask; }
// The check value takes the eight bits between slot and type. For 21 << 26 | 2 << 18 | 1, Check
// gives 2 and Slot gives 1.
int Check(int handle) { return (handle >> kHandleCheckShift) & 0xFF; }

// Registers a type for one test. Each test takes its own type number, since
// check counters live as long as the process.
struct TypeScope {
    // Kept so that the destructor and Create address the type that was registered.
    int type;
    TypeScope(int t, int maxCount, HandleInitFn init = nullptr, HandleTermFn term = nullptr) : type(t) {
        EXPECT_EQ(RegisterHandleType(t, sizeof(TestObject), maxCount, init, term, nullptr, L"TestType"), 0);
    }
    // Unregistering also frees records still alive, so tests may leave handles behind. The result
    // is ignored.
    ~TypeScope() { UnregisterHandleType(type); }
    int Create() { return CreateHandle(type, 0, -1); }
};

// Two creations in a row raise both the check value and the slot: the first handle has check 1 in
// slot 0, the second check 2 in slot 1. The type fills bits 26 to 30, so even type 31 leaves the
// sign bit clear and -1 stays free to mean failure.
TEST(HandleManager, ValuesFollowTheLayout) {
    TypeScope t(21, 100);
    int h = t.Create();
    EXPECT_EQ(h, 21 << 26 | 1 << 18 | 0);
    int h2 = t.Create();
    EXPECT_EQ(h2, 21 << 26 | 2 << 18 | 1);
    EXPECT_GE(h2, 0) << "bit 31 clear";
    EXPECT_EQ(GetHandleObject(h)->handle, h);
    EXPECT_EQ(GetHandleObject(h)->check, 1);
}

TEST(HandleManagerDeathTest, FirstGraphHandleOfAProcess) {
    // The statement runs in a child process, where no earlier test has drawn a check value for
    // this type. The exit code carries the verdict back: 67371008 is 1 << 26 | 1 << 18 | 0, that
    // is type 1, check 1, slot 0.
    EXPECT_EXIT(
        {
            RegisterHandleType(kHandleTypeGraph, sizeof(TestObject), 262144, nullptr, nullptr, nullptr, L"Graph");
            std::exit(CreateHandle(kHandleTypeGraph, 0, -1) == 67371008 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HandleManager, CheckValueRunsToTwoHundredFiftyFourThenZero) {
    TypeScope t(22, 16);
    std::vector<int> checks;
    // Deleting each handle before the next creation lets 256 creations fit into 16 slots. The
    // counter has 255 values: creation 254 gets check 254, creation 255 gets 0 and creation 256
    // gets 1 again, which is why the creation after the re-registration expects 2.
    for (int i = 0; i < 256; ++i) {
        int h = t.Create();
        checks.push_back(Check(h));
        ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    }
    EXPECT_EQ(checks[0], 1);
    EXPECT_EQ(checks[253], 254);
    EXPECT_EQ(checks[254], 0);
    EXPECT_EQ(checks[255], 1);
    // The counter outlives a re-registration.
    UnregisterHandleType(22);
    ASSERT_EQ(RegisterHandleType(22, sizeof(TestObject), 16, nullptr, nullptr, nullptr, L"TestType"), 0);
    EXPECT_EQ(Check(t.Create()), 2);
}

TEST(HandleManager, RefusesStaleAndMalformedHandles) {
    TypeScope t(23, 16);
    int stale = t.Create();
    ASSERT_EQ(DeleteHandle(stale, 0, 0), 0);
    // Same slot, next check value: stale carries check 1 and fresh check 2, and this difference is
    // what exposes the old handle.
    int fresh = t.Create();
    ASSERT_EQ(Slot(fresh), Slot(stale)) << "the slot is given out again";
    ASSERT_NE(fresh, stale);
    int marker = 0;
    struct Row { const char* name; int handle; };
    // All rows but the first two are built from the live handle by changing one part, so each
    // isolates one test of validity. With a maximum of 16 the slots run from 0 to 15, which makes
    // 16 the first one out of range; slot 5 is in range but holds no record.
    const Row rows[] = {
        {"deleted, slot reused", stale},
        {"none", -1},
        {"negative", int(0x80000000u | unsigned(fresh))},
        {"other type", (fresh & ~(31 << 26)) | 24 << 26},
        {"slot beyond the maximum", (fresh & ~kHandleSlotMask) | 16},
        {"empty slot", (fresh & ~kHandleSlotMask) | 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GetHandleObject(row.handle), nullptr);
        EXPECT_EQ(DeleteHandle(row.handle, 0, 0), -1);
        EXPECT_EQ(DeleteHandle(row.handle, 0, 1), -1);
        EXPECT_EQ(IsHandleLoading(row.handle), -1);
        EXPECT_EQ(BeginHandleAsyncLoad(row.handle, 0), -1);
        EXPECT_EQ(EndHandleAsyncLoad(row.handle), -1);
        EXPECT_EQ(WaitHandleLoadDone(row.handle), -1);
        EXPECT_EQ(SetHandleDeleteMarker(row.handle, &marker), -1);
        EXPECT_EQ(ResizeHandleObject(row.handle, 200), -1);
    }
    // None of the refused calls may have touched the live record that shares its slot with the
    // stale handle.
    EXPECT_NE(GetHandleObject(fresh), nullptr);
}

TEST(HandleManager, ChoosesSlotsAfterTheHighestFirst) {
    {
        // Slots 0 to 4 are taken. Deleting slot 4 lowers the highest used slot to 3, so 4 comes
        // next; deleting slot 1 leaves the highest at 4, so the next creation takes 5 rather than
        // the gap.
        TypeScope t(24, 8);
        int h[5];
        for (int i = 0; i < 5; ++i) h[i] = t.Create();
        ASSERT_EQ(DeleteHandle(h[4], 0, 0), 0);
        EXPECT_EQ(Slot(t.Create()), 4) << "the highest dropped to 3";
        ASSERT_EQ(DeleteHandle(h[1], 0, 0), 0);
        EXPECT_EQ(Slot(t.Create()), 5) << "a freed slot is not given out again at once";
    }
    // With all four slots taken and 0 and 1 freed, slot 3 is both the highest in use and the last.
    // The search then turns to the slot under the lowest used one, 2 - 1 = 1, and slot 0 is left
    // for the final scan.
    TypeScope t(25, 4);
    int h[4];
    for (int i = 0; i < 4; ++i) h[i] = t.Create();
    ASSERT_EQ(DeleteHandle(h[0], 0, 0), 0);
    ASSERT_EQ(DeleteHandle(h[1], 0, 0), 0);
    EXPECT_EQ(Slot(t.Create()), 1) << "below the lowest when the highest is the last";
    EXPECT_EQ(Slot(t.Create()), 0) << "slot 0 only by the upward scan";
    // Capture starts after the successful creations, so the single message counted belongs to the
    // refused one. It names the type and its maximum.
    LogCapture log;
    EXPECT_EQ(t.Create(), -1);
    EXPECT_EQ(log.count("TestTypeハンドルの数が限界数( 4 )に達していて新たなハンドルを作成できません"), 1) << log.all();
}

int g_initCalls = 0;
// The comma expression counts the call and then returns 0, whatever the count is.
int CountInit(HandleHeader*) { return ++g_initCalls, 0; }

TEST(HandleManager, NewRecordIsZeroBesidesItsHeader) {
    g_initCalls = 0;
    TypeScope t(26, 8, &CountInit);
    int h = t.Create();
    auto* o = reinterpret_cast<TestObject*>(GetHandleObject(h));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(g_initCalls, 1);
    EXPECT_EQ(o->header.objectSize, int(sizeof(TestObject)));
    EXPECT_EQ(o->header.requestIndex, -1);
    EXPECT_EQ(o->header.pendingLoads, 0);
    EXPECT_EQ(o->header.deferred, 0);
    for (int v : o->payload) EXPECT_EQ(v, 0);
    // Reusing a value gives the same value back when its slot is free.
    int other = t.Create();
    ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    // The third argument asks for a particular handle value, where -1 leaves the choice to the
    // manager. Slot 1 is still in use, so a free choice would not have led back to slot 0 with the
    // old check value.
    EXPECT_EQ(CreateHandle(26, 0, h), h);
    EXPECT_NE(other, h);
}

int g_termCalls = 0, g_keepInTerm = 0;
// A nonzero return tells the manager to keep the record, so setting g_keepInTerm switches between
// refusing and allowing the deletion.
int CountTerm(HandleHeader*) {
    ++g_termCalls;
    return g_keepInTerm;
}

// Queueing a deletion leaves the term callback uncalled and the marker at 0; both change when the
// pass runs. The marker then receives -1, which tells its owner that the handle is gone.
TEST(HandleManager, DeferredDeletionWaitsForTheMessageStep) {
    g_termCalls = g_keepInTerm = 0;
    TypeScope t(27, 8, nullptr, &CountTerm);
    int a = t.Create(), b = t.Create();
    int markerA = 0;
    ASSERT_EQ(SetHandleDeleteMarker(a, &markerA), 0);
    EXPECT_EQ(DeleteHandle(a, 0, 1), 0);
    EXPECT_EQ(DeleteHandle(b, 1, 0), 0) << "the async flag queues as well";
    EXPECT_EQ(g_termCalls, 0);
    EXPECT_EQ(DeleteHandle(a, 0, 0), -1) << "already queued";
    EXPECT_EQ(markerA, 0);
    EXPECT_EQ(ProcessDeferredHandleDeletes(1), 0);
    EXPECT_EQ(g_termCalls, 2);
    EXPECT_EQ(markerA, -1);
    EXPECT_EQ(GetHandleObject(a), nullptr);
    EXPECT_EQ(GetHandleObject(b), nullptr);
    std::thread([] { EXPECT_EQ(ProcessDeferredHandleDeletes(0), -1) << "main thread only"; }).join();
}

// A record kept by its term callback must not make a pass over the queue or over the type loop
// forever. The two counted calls come from the direct deletion and from the deferred pass.
TEST(HandleManager, TermCallbackThatKeepsTheRecordEndsEveryPass) {
    g_termCalls = 0;
    g_keepInTerm = 1;
    TypeScope t(28, 8, nullptr, &CountTerm);
    int kept = t.Create();
    EXPECT_EQ(DeleteHandle(kept, 0, 0), 0);
    EXPECT_NE(GetHandleObject(kept), nullptr);
    EXPECT_EQ(DeleteHandle(kept, 0, 1), 0);
    EXPECT_EQ(ProcessDeferredHandleDeletes(1), 0) << "returns although the record stays";
    EXPECT_EQ(g_termCalls, 2);
    EXPECT_EQ(DeleteAllHandlesOfType(28, nullptr), 0);
    EXPECT_NE(GetHandleObject(kept), nullptr);
    g_keepInTerm = 0;
    // A record still in the queue would be refused with -1, so the 0 here proves that the pass
    // removed it although it was kept.
    EXPECT_EQ(DeleteHandle(kept, 0, 0), 0) << "it left the queue, so it can be deleted";
    EXPECT_EQ(GetHandleObject(kept), nullptr);
}

// Filter for DeleteAllHandlesOfType: a nonzero result spares the record.
int KeepMarked(HandleHeader* h) { return reinterpret_cast<TestObject*>(h)->payload[0] == 7; }

TEST(HandleManager, DeleteAllEndsOnQueuedAndKeptRecords) {
    g_keepInTerm = 0;
    TypeScope t(29, 16);
    int h[5];
    for (int& v : h) v = t.Create();
    reinterpret_cast<TestObject*>(GetHandleObject(h[2]))->payload[0] = 7;
    ASSERT_EQ(DeleteHandle(h[0], 0, 1), 0);   // queued, lowest slot
    // The queued record in the lowest slot is freed here as well, not left for the deferred pass.
    // The pass that follows must therefore cope with a queue whose record has already gone.
    EXPECT_EQ(DeleteAllHandlesOfType(29, &KeepMarked), 0);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(GetHandleObject(h[i]) != nullptr, i == 2);
    }
    EXPECT_EQ(ProcessDeferredHandleDeletes(1), 0);
    EXPECT_EQ(DeleteAllHandlesOfType(29, nullptr), 0);
    EXPECT_EQ(GetHandleObject(h[2]), nullptr);
    EXPECT_EQ(DeleteAllHandlesOfType(30, nullptr), -1) << "not registered";
}

// Starts at -1, which is no valid handle, so the test can tell that the callback has not run yet.
int g_doneHandle = -1, g_doneValue = 0;
void LoadDone(int handle, int value) {
    g_doneHandle = handle;
    g_doneValue = value;
}

TEST(HandleManager, CountsLoadsAndWaitsForThem) {
    TypeScope t(30, 8);
    // The second argument creates the handle with one load already pending. BeginHandleAsyncLoad
    // raises the count to 2, the first EndHandleAsyncLoad lowers it to 1 without calling LoadDone,
    // and the loader thread's call brings it to 0.
    int h = CreateHandle(30, 1, -1);
    EXPECT_EQ(IsHandleLoading(h), 1);
    std::thread([h] { EXPECT_EQ(WaitHandleLoadDone(h), -1) << "main thread only"; }).join();
    EXPECT_EQ(BeginHandleAsyncLoad(h, 5), 0);
    EXPECT_EQ(GetHandleObject(h)->requestIndex, 5);
    GetHandleObject(h)->loadDone = &LoadDone;
    GetHandleObject(h)->loadDoneValue = 42;
    EXPECT_EQ(EndHandleAsyncLoad(h), 0);
    EXPECT_EQ(g_doneHandle, -1) << "one load still runs";
    // The other load ends on a loader thread while the main thread waits.
    std::thread loader([h] {
        Sleep(30);
        EndHandleAsyncLoad(h);
    });
    EXPECT_EQ(WaitHandleLoadDone(h), 0);
    loader.join();
    EXPECT_EQ(IsHandleLoading(h), 0);
    EXPECT_EQ(g_doneHandle, h);
    EXPECT_EQ(g_doneValue, 42);
    EXPECT_EQ(WaitHandleLoadDone(h), 0);

    // Deleting a loading handle waits for its load first.
    int loading = CreateHandle(30, 1, -1);
    // Set just before the load is ended, so a deletion that returns with the flag still false did
    // not wait.
    std::atomic<bool> ended{false};
    std::thread late([&] {
        Sleep(30);
        ended = true;
        EndHandleAsyncLoad(loading);
    });
    EXPECT_EQ(DeleteHandle(loading, 0, 0), 0);
    EXPECT_TRUE(ended.load());
    late.join();
    EXPECT_EQ(GetHandleObject(loading), nullptr);

    // Delete-when-loaded queues the deletion once the last load ends.
    int once = CreateHandle(30, 1, -1);
    GetHandleObject(once)->deleteWhenLoaded = 1;
    EXPECT_EQ(EndHandleAsyncLoad(once), 0);
    // The refusal shows that ending the load has already put the record in the queue; the record
    // itself is freed by the pass below.
    EXPECT_EQ(DeleteHandle(once, 0, 0), -1) << "queued";
    EXPECT_EQ(ProcessDeferredHandleDeletes(1), 0);
    EXPECT_EQ(GetHandleObject(once), nullptr);
}

// Growing a record can move it to a new address, so pointers from before the call must be fetched
// again. Both list neighbours have to point at the new node, or walking the list would reach the
// old block.
TEST(HandleManager, ResizedRecordsStayLinked) {
    TypeScope t(31, 8);
    int a = t.Create(), b = t.Create(), c = t.Create();
    reinterpret_cast<TestObject*>(GetHandleObject(b))->payload[3] = 99;
    HandleHeader* before = GetHandleObject(b);
    EXPECT_EQ(ResizeHandleObject(b, 4096), 0);
    HandleHeader* after = GetHandleObject(b);
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, before) << "moved to a bigger block";
    EXPECT_EQ(reinterpret_cast<TestObject*>(after)->payload[3], 99);
    EXPECT_EQ(after->listNode.prev->next, &after->listNode);
    EXPECT_EQ(after->listNode.next->prev, &after->listNode);
    EXPECT_EQ(after->objectSize, int(sizeof(TestObject))) << "the size given at creation";
    // A queued record that moves is still found by the deferred pass.
    ASSERT_EQ(DeleteHandle(c, 0, 1), 0);
    EXPECT_EQ(ResizeHandleObject(c, 8192), 0);
    EXPECT_EQ(ProcessDeferredHandleDeletes(1), 0);
    EXPECT_EQ(GetHandleObject(c), nullptr);
    EXPECT_NE(GetHandleObject(a), nullptr);
    EXPECT_EQ(DeleteAllHandlesOfType(31, nullptr), 0);
    EXPECT_EQ(GetHandleObject(b), nullptr);
}

TEST(HandleManager, RegistrationRules) {
    EXPECT_EQ(CreateHandle(kHandleTypeNetwork, 0, -1), -1) << "no module registers network handles";
    EXPECT_EQ(UnregisterHandleType(kHandleTypeNetwork), -1);
    ASSERT_EQ(RegisterHandleType(11, sizeof(TestObject), 4, nullptr, nullptr, nullptr, L"Once"), 0);
    EXPECT_EQ(RegisterHandleType(11, sizeof(TestObject), 4, nullptr, nullptr, nullptr, L"Twice"), -1);
    // Taken after registration, so the slot array is already counted. Creating the record gives
    // count + 1, and unregistering frees record and array, giving count - 1.
    int count = GetTrackedAllocCount();
    int h = CreateHandle(11, 0, -1);
    EXPECT_EQ(GetTrackedAllocCount(), count + 1) << "records are tracked memory";
    EXPECT_EQ(UnregisterHandleType(11), 0);
    EXPECT_EQ(GetHandleObject(h), nullptr);
    EXPECT_EQ(GetTrackedAllocCount(), count - 1) << "the record and the slot array are freed";
}

// Two threads delete one handle while a load runs on it: the first waits
// for the load with the type's lock left; the second is refused at once
// instead of freeing the record a second time.
TEST(HandleManager, OfTwoDeletionsOfOneHandleOnlyOneFreesIt) {
    g_termCalls = g_keepInTerm = 0;
    TypeScope t(4, 8, nullptr, &CountTerm);
    int h = CreateHandle(4, 1, -1);
    // 99 is neither result of DeleteHandle, so it marks a deletion that has not returned.
    std::atomic<int> first{99}, second{99};
    std::thread firstDeleter([&] { first = DeleteHandle(h, 0, 0); });
    test_support::WaitUntil([&] { return GetHandleObject(h)->deleting != 0; });
    ASSERT_EQ(GetHandleObject(h)->deleting, 1) << "the first deletion claimed the record";
    std::thread secondDeleter([&] { second = DeleteHandle(h, 0, 0); });
    test_support::WaitUntil([&] { return second != 99; });
    EXPECT_EQ(second, -1) << "refused while the first deletion waits";
    EXPECT_EQ(DeleteHandle(h, 0, 1), -1) << "and it cannot be queued either";
    // Ending the load comes after both refusals. Earlier, the first deletion could have freed the
    // record, and -1 would then prove no more than a stale handle.
    EXPECT_EQ(EndHandleAsyncLoad(h), 0);
    firstDeleter.join();
    secondDeleter.join();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(g_termCalls, 1);
    EXPECT_EQ(GetHandleObject(h), nullptr);
}

// ---- waits that serve asynchronous loading ----

// Ends the test program when a wait hangs, so that a hang fails the run
// instead of stalling it.
class Watchdog {
public:
    // The thread starts in the body, once done_ exists for it to wait on. The text is not copied,
    // so it must outlive the object.
    explicit Watchdog(const char* what) : what_(what), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this] {
            if (WaitForSingleObject(done_, 120000) == WAIT_TIMEOUT) {
                std::fprintf(stderr, "hung: %s\n", what_);
                std::fflush(stderr);
                // Leaves at once with a failing code, without running destructors that might block
                // on the hung thread.
                std::_Exit(3);
            }
        });
    }
    // The event is closed after the join because the thread may still be waiting on it.
    ~Watchdog() {
        SetEvent(done_);
        thread_.join();
        CloseHandle(done_);
    }
private:
    const char* what_;
    HANDLE done_;
    std::thread thread_;
};

// A load on a loading thread that needs one call on the main thread before
// it ends; `release`, when set, holds it before that call.
struct LoadState {
    // The state sits on the test's stack while the loading thread uses its address, so a test has
    // to see the load ended, or taken out of the queue, before the state goes out of scope.
    int handle = -1;
    volatile LONG started = 0, ran = 0, callThread = 0;
    HANDLE release = nullptr;
};

int NoteMainThreadCall(MainThreadCall* call) {
    static_cast<LoadState*>(call->arguments[0])->callThread = LONG(GetCurrentThreadId());
    return 0;
}

void LoadNeedingTheMainThread(AsyncLoadRequest* request) {
    int position = 0;
    auto* state = reinterpret_cast<LoadState*>(intptr_t(UnpackAsyncArgInt(request->arguments(), &position)));
    InterlockedExchange(&state->started, 1);
    if (state->release) WaitForSingleObject(state->release, 120000);
    MainThreadCall call{};
    call.function = &NoteMainThreadCall;
    call.arguments[0] = state;
    RequestMainThreadCall(&call);
    // Reached once the main thread has served the call. Ending the load comes last, since that
    // lets the waiting test go on and its state disappear.
    InterlockedExchange(&state->ran, 1);
    EndHandleAsyncLoad(state->handle);
}

// Submits the load and records it on its handle. The load cannot end
// before the main thread serves its call, so recording after the
// submission is safe.
void SubmitLoad(LoadState& state) {
    int size = 0;
    // Packing into a null buffer just advances the size, which gives the length to allocate before
    // the same value is packed for real.
    PackAsyncArgInt(nullptr, &size, 0);
    AsyncLoadRequest* request = AllocAsyncLoadRequest(size);
    ASSERT_NE(request, nullptr);
    int position = 0;
    PackAsyncArgInt(request->arguments(), &position, int32_t(intptr_t(&state)));
    request->procedure = &LoadNeedingTheMainThread;
    const int slot = SubmitAsyncLoadRequest(request);
    ASSERT_GE(slot, 0);
    // The slot links the handle to its request, and the pending load is what makes a later wait or
    // deletion deal with it.
    ASSERT_EQ(BeginHandleAsyncLoad(state.handle, slot), 0);
}

// Waits without serving the loading threads.
bool Raised(volatile LONG& flag) {
    return test_support::WaitUntil([&] { return flag != 0; });
}

class HandleLoads : public ::testing::Test {
protected:
    void SetUp() override {
        // Names the calling thread as the main thread, the one expected to serve the loads' calls.
        ASSERT_EQ(OpenAsyncLoad(int(GetCurrentThreadId())), 0);
        ASSERT_EQ(StartAsyncLoadThreads(4), 0);
    }
    void TearDown() override {
        // Calls are served while the requests drain, because a load still waiting for the main
        // thread could not finish and the count would not reach 0.
        test_support::WaitUntil([] {
            ProcessMainThreadCalls();
            return GetAsyncLoadRequestCount() == 0;
        });
        StopAsyncLoadThreads();
        EXPECT_EQ(CloseAsyncLoad(), 0);
        // Undoes the limit of one thread that a test may have set, so it does not carry over to
        // later tests.
        SetAsyncLoadThreadLimit(0);
    }
};

TEST_F(HandleLoads, WaitingForALoadServesItsCallToTheMainThread) {
    TypeScope t(2, 8);
    struct Row {
        const char* name;
        void (*wait)(int handle);
    };
    // Each row blocks the main thread in a different call and must leave the handle deleted. In
    // the last row DeleteHandle merely queues, so the waiting happens inside the deferred pass.
    const Row rows[] = {
        {"waiting for the load",
         [](int h) {
             EXPECT_EQ(WaitHandleLoadDone(h), 0);
             EXPECT_EQ(IsHandleLoading(h), 0);
             EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
         }},
        {"deleting the handle", [](int h) { EXPECT_EQ(DeleteHandle(h, 0, 0), 0); }},
        {"the deferred pass of shut-down",
         [](int h) {
             EXPECT_EQ(DeleteHandle(h, 0, 1), 0);
             EXPECT_EQ(ProcessDeferredHandleDeletes(1), 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadState state;
        state.handle = t.Create();
        SubmitLoad(state);
        // The load must be running before the wait begins; one still in the queue could be taken
        // out by the deletion, and ran would stay 0.
        ASSERT_TRUE(Raised(state.started));
        {
            Watchdog watchdog(row.name);
            row.wait(state.handle);
        }
        EXPECT_EQ(state.ran, 1);
        EXPECT_EQ(state.callThread, LONG(GetCurrentThreadId()));
        EXPECT_EQ(GetHandleObject(state.handle), nullptr);
    }
}

TEST_F(HandleLoads, DeletingAHandleTakesItsQueuedLoadOutOfTheQueue) {
    // Four threads exist, but with one allowed to work the blocker keeps the second load in the
    // queue.
    SetAsyncLoadThreadLimit(1);
    TypeScope t(3, 8);
    LoadState blocker;
    blocker.handle = t.Create();
    blocker.release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SubmitLoad(blocker);
    ASSERT_TRUE(Raised(blocker.started));
    LoadState queued;
    queued.handle = t.Create();
    SubmitLoad(queued);
    // Gives the idle threads time to pick up the second load, should the limit not hold them back.
    Sleep(30);
    ASSERT_EQ(queued.started, 0) << "the one allowed thread is busy";
    {
        Watchdog watchdog("deleting a handle whose load is queued");
        // The blocker is still held here, so a deletion that waited for the queued load to run
        // would hang and trip the watchdog.
        EXPECT_EQ(DeleteHandle(queued.handle, 0, 0), 0);
    }
    EXPECT_EQ(GetHandleObject(queued.handle), nullptr);
    SetEvent(blocker.release);
    {
        Watchdog watchdog("the other load");
        // Waiting on the main thread also serves the blocker's call, without which the released
        // load could not end.
        EXPECT_EQ(WaitHandleLoadDone(blocker.handle), 0);
    }
    EXPECT_EQ(blocker.ran, 1);
    EXPECT_EQ(queued.started, 0) << "the deleted handle's load never ran";
    // Closed after the blocker's load has ended, as its thread waits on this event.
    CloseHandle(blocker.release);
}

} // namespace
