// The network module around its connections: the stopped module, the
// dispatch of socket notifications, the pump's deletion of finished
// connections, the shut-down with its worker wait, and the socket message
// reaching the main window procedure.
#include "core/window.h"
#include "network_test_support.h"
#include <atomic>

using namespace DuZiz;
using namespace network_test;

namespace {

// Counts the Winsock calls a stopped module must not make.
struct WinsockWatch {
    // Shared by all the stubs below and kept across tests, so a test sets it to 0 before it
    // installs them.
    static inline int calls = 0;
    static int WSAAPI Cleanup() { return ++calls, 0; }
    static int WSAAPI LastError() { return ++calls, 0; }
    // The comma operator counts first and then yields the failure value, so a caller that does get
    // here sees a failed transfer and no real socket is touched.
    static int WSAAPI Recv(SOCKET, char*, int, int) { return ++calls, SOCKET_ERROR; }
    static int WSAAPI Send(SOCKET, const char*, int, int) { return ++calls, SOCKET_ERROR; }
    static SOCKET WSAAPI Accept(SOCKET, sockaddr*, int*) { return ++calls, INVALID_SOCKET; }
};

TEST(NetworkStopped, PumpShutDownAndDispatchTouchNothing) {
    EnsureWindowsApi();
    ScratchLog log;
    // The checks below mean something only while the module is stopped, so the test ends here if
    // an earlier one left it running.
    ASSERT_EQ(g_NetworkModule.Initialised, 0);
    WinsockWatch::calls = 0;
    // The overrides are named locals, so they stay in place until the end of the test and cover
    // each call below.
    WinApiSlotOverride<decltype(WinApi.WSACleanup)> cleanup(WinApi.WSACleanup, &WinsockWatch::Cleanup);
    WinApiSlotOverride<decltype(WinApi.WSAGetLastError)> lastError(WinApi.WSAGetLastError, &WinsockWatch::LastError);
    WinApiSlotOverride<decltype(WinApi.recv)> recv(WinApi.recv, &WinsockWatch::Recv);
    WinApiSlotOverride<decltype(WinApi.send)> send(WinApi.send, &WinsockWatch::Send);
    WinApiSlotOverride<decltype(WinApi.accept)> accept(WinApi.accept, &WinsockWatch::Accept);

    // Pump, shut-down and dispatch answer 0 when stopped, while the calls that work on a handle or
    // accept a connection answer -1.
    EXPECT_EQ(PumpNetworkMessages(1), 0);
    EXPECT_EQ(PumpNetworkMessages(0), 0);
    EXPECT_EQ(ShutDownNetwork(), 0);
    EXPECT_EQ(DeleteNetworkHandle(0x28040000), -1);
    EXPECT_EQ(DispatchSocketEvent(0x1234, FD_READ), 0);
    EXPECT_EQ(AcceptNetWork(), -1);
    EXPECT_EQ(RecvSocket(0x28040000), -1);
    EXPECT_EQ(SendSocket(0x28040000), -1);
    // The main window's procedure gives it default processing.
    EXPECT_EQ(MainWindowProc(nullptr, kSocketEventMessage, 0x1234, FD_CLOSE), 0);
    EXPECT_EQ(WinsockWatch::calls, 0);
    EXPECT_EQ(test_support::ReadWholeFile(log.path()), "") << "nothing is logged";
}

// A started module without a listener; records made straight through the
// handle manager, their sockets fake values that no call ever accepts.
class StartedModule : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWindowsApi();
        ASSERT_EQ(StartUpNetwork(), 0);
    }
    // The fake socket values are replaced with INVALID_SOCKET first, so the shut-down does not
    // work on them. A test may already have deleted a record, hence the null check. The shut-down
    // may also run on a module that the test has already stopped, where it answers 0.
    void TearDown() override {
        for (int h : made_)
            if (NetworkHandleRecord* r = GetNetworkRecord(h)) r->Socket = INVALID_SOCKET;
        ShutDownNetwork();
    }
    // The handle is remembered before the record is looked up, so TearDown visits it even if the
    // lookup fails. The result can be null, and callers check it before use.
    NetworkHandleRecord* Make(uintptr_t socket = INVALID_SOCKET) {
        int h = CreateHandle(kHandleTypeNetwork, 0, -1);
        made_.push_back(h);
        NetworkHandleRecord* r = GetNetworkRecord(h);
        if (r) r->Socket = socket;
        return r;
    }
    std::string LogText() const { return test_support::ReadWholeFile(log_.path()); }
    // As a member it exists before SetUp runs and until after TearDown, so it spans both the start
    // and the end of the module.
    ScratchLog log_;
    std::vector<int> made_;
};

// The tables fill this by position: {1, 0, 1, 0, 0} means connected, not pending, ready for
// deletion, nothing to read or write. Reordering the fields would silently change the meaning of
// each row.
struct Flags {
    int connected, pending, deleteReady, readReady, writeReady;
    bool operator==(const Flags&) const = default;
};
Flags FlagsOf(const NetworkHandleRecord* r) {
    return {r->Connected, r->ConnectPending, r->DeleteReady, r->ReadReady, r->WriteReady};
}
// Writes just the five compared flags; Valid and NotifyOnly must be set separately.
void SetFlags(NetworkHandleRecord* r, Flags f) {
    r->Connected = f.connected;
    r->ConnectPending = f.pending;
    r->DeleteReady = f.deleteReady;
    r->ReadReady = f.readReady;
    r->WriteReady = f.writeReady;
}

TEST_F(StartedModule, NotificationsChangeTheFlagsOfTheirConnection) {
    // A socket message carries the event in its low 16 bits and the error code in its high 16
    // bits. FD_CONNECT with 10061 (0x274D) gives 0x274D0010.
    constexpr unsigned kRefused = 10061u << 16, kAborted = 10053u << 16;
    struct Case {
        const char* name;
        int notifyOnly;
        unsigned eventWord;
        Flags before, after;
        int result;
    };
    // With NotifyOnly at 0, a connect without error moves the record from pending to connected,
    // and a close clears both Connected and DeleteReady. With NotifyOnly at 1 or 2, read and write
    // merely raise their flag, and connect, close and accept leave the flags alone and answer 1.
    const Case cases[] = {
        {"connect without error", 0, FD_CONNECT, {0, 1, 0, 0, 0}, {1, 0, 0, 0, 0}, 1},
        {"connect with an error changes nothing", 0, FD_CONNECT | kRefused, {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}, 1},
        {"close, whatever the error", 0, FD_CLOSE | kAborted, {1, 0, 1, 0, 0}, {0, 0, 0, 0, 0}, 1},
        {"out-of-band is ignored", 0, FD_OOB, {1, 0, 1, 0, 0}, {1, 0, 1, 0, 0}, 1},
        {"event 0 is ignored", 0, 0, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, 1},
        {"event 64 is ignored", 0, 64, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, 1},
        {"accept without a listener: the accept's failure", 0, FD_ACCEPT, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, -1},
        {"notify-only read", 2, FD_READ, {1, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, 1},
        {"notify-only write", 1, FD_WRITE, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, 1},
        {"notify-only close", 1, FD_CLOSE, {1, 0, 1, 0, 0}, {1, 0, 1, 0, 0}, 1},
        {"notify-only connect", 1, FD_CONNECT, {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}, 1},
        {"notify-only accept", 1, FD_ACCEPT, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, 1},
    };
    // The target is made between two others, so a dispatch that took the first or last record
    // instead of matching the socket would fail. The pointers are used after the third record is
    // made and must still be valid then.
    NetworkHandleRecord* other = Make(0x7F7F0002);
    NetworkHandleRecord* r = Make(0x7F7F0001);
    Make(0x7F7F0003);
    ASSERT_TRUE(r && other);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One record serves all rows, so each row sets its whole starting state again.
        r->NotifyOnly = c.notifyOnly;
        r->Valid = 1;
        SetFlags(r, c.before);
        // In this state a close sent to the wrong record would show, because it would clear both
        // set flags.
        SetFlags(other, {1, 0, 1, 0, 0});
        EXPECT_EQ(DispatchSocketEvent(0x7F7F0001, c.eventWord), c.result);
        EXPECT_EQ(FlagsOf(r), c.after);
        EXPECT_EQ(FlagsOf(other), (Flags{1, 0, 1, 0, 0})) << "another connection is left alone";
    }
}

TEST_F(StartedModule, ReadAndWriteAnswerOneEvenWhenTheTransferFails) {
    NetworkHandleRecord* r = Make(0x7F7F0001);
    ASSERT_TRUE(r);
    r->Valid = 0;   // refused by both with a log line
    // The answer is 1 although the transfer is refused; the log lines checked below prove that
    // RecvSocket and SendSocket were really reached.
    EXPECT_EQ(DispatchSocketEvent(0x7F7F0001, FD_READ), 1);
    EXPECT_EQ(DispatchSocketEvent(0x7F7F0001, FD_WRITE), 1);
    std::string log = LogText();
    EXPECT_NE(log.find("有効なネットワークハンドルではありません in RecvSocket"), std::string::npos);
    EXPECT_NE(log.find("有効なネットワークハンドルではありません in SendSocket"), std::string::npos);
}

TEST_F(StartedModule, ANotificationForAnUnknownSocketIsLoggedAndAnsweredZero) {
    NetworkHandleRecord* r = Make(0x7F7F0001);
    ASSERT_TRUE(r);
    r->Connected = 1;
    // No record holds this socket value, so the close finds no target and the existing connection
    // stays connected.
    EXPECT_EQ(DispatchSocketEvent(0x7F7F0009, FD_CLOSE), 0);
    EXPECT_EQ(r->Connected, 1);
    EXPECT_NE(LogText().find("通信エラー No.1"), std::string::npos);
}

TEST_F(StartedModule, TheMainWindowHandsTheSocketMessageToTheModule) {
    NetworkHandleRecord* r = Make(0x7F7F0001);
    ASSERT_TRUE(r);
    r->Valid = r->Connected = r->DeleteReady = 1;
    // The socket travels in wParam and the event word in lParam. The answer 1 is the dispatch's
    // own result, passed back by the window procedure.
    EXPECT_EQ(MainWindowProc(nullptr, kSocketEventMessage, 0x7F7F0001, FD_CLOSE), 1);
    EXPECT_EQ(r->Connected, 0);
    EXPECT_EQ(r->DeleteReady, 0);
}

TEST_F(StartedModule, ThePumpWithOneDeletesConnectionsInErrorAndLostOnesHandedOut) {
    struct Case {
        const char* name;
        int valid, hasError, connected, deleteReady, autoDelete;
        bool deleted;
    };
    // The rows pin this rule: Valid must be exactly 1, and then either HasError is set, or the
    // connection is lost with both DeleteReady and AutoDelete set. Valid 2 with an error is
    // therefore kept, while Valid 1 with an error goes even when connected.
    const Case cases[] = {
        {"in error while connected", 1, 1, 1, 0, 0, true},
        {"in error, lost", 1, 1, 0, 0, 0, true},
        {"lost, handed out, deleting itself", 1, 0, 0, 1, 1, true},
        {"lost, not handed out", 1, 0, 0, 0, 1, false},
        {"lost, handed out, kept by its owner", 1, 0, 0, 1, 0, false},
        {"connected", 1, 0, 1, 1, 1, false},
        {"not valid, in error", 0, 1, 0, 1, 1, false},
        {"valid is not 1", 2, 1, 0, 1, 1, false},
    };
    // Handles are kept instead of record pointers, because a pointer to a deleted record could not
    // be checked afterwards.
    std::vector<int> handles;
    for (const Case& c : cases) {
        NetworkHandleRecord* r = Make();
        ASSERT_TRUE(r);
        r->Valid = c.valid;
        r->HasError = c.hasError;
        r->Connected = c.connected;
        r->DeleteReady = c.deleteReady;
        r->AutoDelete = c.autoDelete;
        handles.push_back(r->header.handle);
    }
    // This must come before the pump with 1, since both passes use the same records.
    PumpNetworkMessages(0);
    for (size_t i = 0; i < handles.size(); ++i)
        EXPECT_NE(GetNetworkRecord(handles[i]), nullptr) << cases[i].name << ": the pump with 0 deletes nothing";
    EXPECT_EQ(PumpNetworkMessages(1), 0);
    for (size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(GetNetworkRecord(handles[i]) == nullptr, cases[i].deleted) << cases[i].name;
}

struct Cleanup {
    static inline int calls = 0;
    static inline decltype(WinApi.WSACleanup) real = nullptr;
    // Counts and then passes the call on, so Winsock is really ended and the later restart begins
    // from a true stop.
    static int WSAAPI Count() { return ++calls, real(); }
};

TEST_F(StartedModule, ShutDownEndsEveryHandleTheWindowAndWinsock) {
    Cleanup::calls = 0;
    // The real function must be saved before the override goes in; otherwise Count would call
    // itself without end.
    Cleanup::real = WinApi.WSACleanup;
    WinApiSlotOverride<decltype(WinApi.WSACleanup)> cleanup(WinApi.WSACleanup, &Cleanup::Count);
    NetworkHandleRecord* r = Make();
    ASSERT_TRUE(r);
    int handle = r->header.handle;
    ASSERT_EQ(ReserveRingBuffer(&r->RecvBuffer, 100), 0);   // freed with the handle
    // The window is read now because the shut-down clears the module record that holds it.
    HWND window = static_cast<HWND>(g_NetworkModule.NotifyWindow);
    ASSERT_TRUE(IsWindow(window));

    EXPECT_EQ(ShutDownNetwork(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetNetworkRecord(handle), nullptr);
    EXPECT_EQ(Cleanup::calls, 1);
    // The comparison covers the whole record byte by byte, so a field added later that the
    // shut-down leaves set will fail here.
    NetworkModuleState zero{};
    EXPECT_EQ(std::memcmp(&g_NetworkModule, &zero, sizeof zero), 0) << "the module record is cleared whole";
    EXPECT_EQ(ShutDownNetwork(), 0) << "a second end does nothing";
    EXPECT_EQ(Cleanup::calls, 1);

    // Each line's text ends in a line feed: its error code stands on the next line.
    std::string log = LogText();
    for (const char* text : {"ネットワークログ。ネットワーク関連の終了処理を行います ",
                             "ネットワークログ。ネットワーク関連の終了処理は完了しました"}) {
        size_t at = log.find(text);
        ASSERT_NE(at, std::string::npos) << text;
        size_t next = at + std::strlen(text);
        // The search starts just behind the text, so it finds the bracket of this line's own error
        // code, and a line feed must lie between the two.
        size_t code = log.find('[', next);
        ASSERT_NE(code, std::string::npos);
        EXPECT_NE(log.substr(next, code - next).find('\n'), std::string::npos) << "the code is on the next line";
    }
    EXPECT_EQ(StartUpNetwork(), 0) << "the module starts again after its end";
}

// Ignores the stop request and never reports its end. The 20 second cap must stay longer than the
// shut-down's limit, yet it lets the thread finish if the event is never set.
DWORD WINAPI NeverEndingWorker(void* event) {
    WaitForSingleObject(static_cast<HANDLE>(event), 20000);
    return 0;
}
// Leaves its loop only once the shut-down has raised WorkerStopRequest, and reports its end
// through WorkerThreadEnded before returning.
DWORD WINAPI CooperatingWorker(void*) {
    while (!g_NetworkModule.WorkerStopRequest) Sleep(1);
    g_NetworkModule.WorkerThreadEnded = 1;
    return 0;
}

TEST_F(StartedModule, ShutDownWaitsForTheWorkerAtMostItsTimeLimit) {
    // Manual reset and initially unset: once set it stays set, so a worker that waits late still
    // gets through.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Case {
        const char* name;
        LPTHREAD_START_ROUTINE worker;
        bool timedOut;
    };
    // The cooperating worker must come first. The log is read whole each round, so a time-out line
    // from an earlier round would be found again.
    for (const Case& c : {Case{"a worker that ends on request", &CooperatingWorker, false},
                          Case{"a worker that never ends", &NeverEndingWorker, true}}) {
        SCOPED_TRACE(c.name);
        // SetUp started the module for the first round; the shut-down of that round stopped it, so
        // the second needs a new start.
        if (g_NetworkModule.Initialised == 0) {
            ASSERT_EQ(StartUpNetwork(), 0);
        }
        HANDLE thread = CreateThread(nullptr, 0, c.worker, release, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        g_NetworkModule.WorkerThread = thread;   // closed by the shut-down
        DWORD start = GetTickCount();
        EXPECT_EQ(ShutDownNetwork(), 0);
        // The unsigned subtraction stays right even if the tick counter wraps between the two
        // readings.
        int took = int(GetTickCount() - start);
        EXPECT_EQ(g_NetworkModule.WorkerThread, nullptr);
        bool logged = LogText().find("ワーカースレッドが終了しないまま") != std::string::npos;
        EXPECT_EQ(logged, c.timedOut);
        if (c.timedOut) {
            // The 20 ms allow for the coarse steps of GetTickCount, and the 3000 ms above the
            // limit for a slow machine.
            EXPECT_GE(took, kWorkerStopLimitMs - 20);
            EXPECT_LT(took, kWorkerStopLimitMs + 3000);
        } else {
            EXPECT_LT(took, kWorkerStopLimitMs);
        }
    }
    // Wakes the worker still waiting from the second round, so it need not sit out its 20 seconds.
    SetEvent(release);
    CloseHandle(release);
}

} // namespace
