// The network module's life cycle, its notify window and pump, the
// dispatch of socket notifications, deletion, the log, and the operations
// that listen, connect and hand out connections and data.
#include "model/network_internal.h"
#include "core/async_load.h"
#include "core/char_code.h"
#include "core/format_engine.h"
#include "core/library_thread.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/win_wrappers.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace DuZiz {

// All zero means stopped. ListenHandle is then 0 and not -1, which does no harm because the
// operations that read it test Initialised first; StartUpNetwork sets it to -1.
NetworkModuleState g_NetworkModule{};

namespace {

NetworkModuleState& N() { return g_NetworkModule; }

constexpr wchar_t kNotifyClassName[] = L"DuZizNetworkNotify";
// The events of a data connection. An outgoing socket adds FD_CONNECT in ConnectToNextAddress, and
// the listening socket is selected for FD_ACCEPT alone.
constexpr long kSocketEvents = FD_READ | FD_WRITE | FD_CLOSE;

LRESULT CALLBACK NotifyWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case kSocketEventMessage:
        // The cast keeps the low 32 bits of lparam, which hold both the event and the error;
        // DispatchSocketEvent splits them.
        return LRESULT(DispatchSocketEvent(uintptr_t(wparam), unsigned(lparam)));
    case WM_DESTROY:
        // Tells ShutDownNetwork that the window is gone, so that it neither pumps for it nor
        // destroys it again.
        N().WindowClosed = 1;
        return 0;
    }
    // WM_CLOSE ends up here too: the default handling destroys the window, which brings WM_DESTROY
    // and sets WindowClosed. ShutDownNetwork counts on this path.
    return WinApi.DefWindowProcW(window, message, wparam, lparam);
}

// A message-only window of its own class; null when it cannot be made.
HWND CreateNotifyWindow() {
    HINSTANCE instance = WinGetModuleHandle(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &NotifyWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kNotifyClassName;
    WinRegisterClassEx(&wc);   // already registered by an earlier start: kept
    return WinCreateWindowEx(0, kNotifyClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

// Takes the notifications of a closed socket out of the notify window's
// queue and puts the others back in their order. Winsock may have posted
// some before the close, and Windows may hand the socket's number to the
// next socket, which would then get them (a close would mark it lost).
void DropQueuedNotifications(SOCKET socket) {
    HWND window = static_cast<HWND>(N().NotifyWindow);
    if (!window) return;
    // The messages are gathered first and posted back after the loop, since one posted back inside
    // the loop would be found by the next peek and the loop would not end. With notifications for
    // sockets 5, 7, 5, 9 queued and 5 closed, 7 and 9 go back in that order. The message filter
    // leaves others, such as WM_CLOSE, in the queue.
    std::vector<MSG> kept;
    MSG msg;
    while (WinPeekMessage(&msg, window, kSocketEventMessage, kSocketEventMessage, PM_REMOVE))
        if (SOCKET(msg.wParam) != socket) kept.push_back(msg);
    for (const MSG& m : kept) WinPostMessage(window, m.message, m.wParam, m.lParam);
}

// Does nothing for a record without a socket, so it may be called again after a close, as happens
// when a connect moves through its addresses and the handle is deleted later.
void CloseRecordSocket(NetworkHandleRecord* record) {
    if (record->Socket == INVALID_SOCKET) return;
    EnsureWindowsApi();
    // The close has to come before the drop: a notification posted between a drop and a later
    // close would stay in the queue under the dead socket's number.
    WinApi.closesocket(SOCKET(record->Socket));
    DropQueuedNotifications(SOCKET(record->Socket));
    record->Socket = INVALID_SOCKET;
}

// ConnectNext points into the list that ConnectAddresses owns, so both are cleared together; a
// ConnectNext left behind would point into freed memory. A record without a list is accepted.
void ReleaseConnectAddresses(NetworkHandleRecord* record) {
    if (record->ConnectAddresses) {
        EnsureWindowsApi();
        WinApi.freeaddrinfo(static_cast<addrinfo*>(record->ConnectAddresses));
    }
    record->ConnectAddresses = nullptr;
    record->ConnectNext = nullptr;
}

// The handle type's clean-up function. It takes the socket, the address list and both rings, so
// code that has stored these in a record only deletes the handle on failure and must not close or
// free them itself.
int TermNetworkRecord(HandleHeader* header) {
    auto* record = reinterpret_cast<NetworkHandleRecord*>(header);
    CloseRecordSocket(record);
    ReleaseConnectAddresses(record);
    TermRingBuffer(&record->RecvBuffer);
    TermRingBuffer(&record->SendBuffer);
    return 0;
}

// A record without a socket must hold INVALID_SOCKET, not 0: CloseRecordSocket tests for that
// value alone and would pass a 0 on to closesocket.
int InitNetworkRecord(HandleHeader* header) {
    reinterpret_cast<NetworkHandleRecord*>(header)->Socket = INVALID_SOCKET;
    return 0;
}

// Waits for the worker thread to say it has ended, at most the limit.
void StopWorkerThread() {
    NetworkModuleState& n = N();
    n.WorkerStopRequest = 1;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // it gives 0x200, that is 512 ms. Comparing against a precomputed end time would fail there.
    const DWORD start = WinApi.GetTickCount();
    while (!n.WorkerThreadEnded && WinApi.GetTickCount() - start < DWORD(kWorkerStopLimitMs)) SleepMilliseconds(1);
    if (!n.WorkerThreadEnded) AddLogLine(L"ネットワークのワーカースレッドが終了しないまま終了処理を続けます\n");
    // Closing the handle does not end the thread; after a timeout it may still be running while
    // the shut-down goes on.
    WinApi.CloseHandle(n.WorkerThread);
    n.WorkerThread = nullptr;
}

// A walk over the live network records, newest first; null when the type
// is not registered.
template <class Fn> void ForEachNetworkRecord(Fn fn) {
    // The list has a sentinel at each end: the head is stepped over, and a node without a
    // successor is the tail and is not visited. fn returns false to stop the walk.
    HandleListNode* node = GetHandleTypeListHead(kHandleTypeNetwork);
    if (!node) return;
    for (node = node->next; node && node->next;) {
        // Read before fn runs, because fn may delete the record it is given, as the pump's first
        // walk does, and the node must not be touched after that.
        HandleListNode* next = node->next;
        if (!fn(static_cast<NetworkHandleRecord*>(node->object), node->handle)) return;
        node = next;
    }
}

} // namespace

// Negative values are refused before the type bits are looked at, so a ListenHandle of -1 can be
// passed in as it is and gives null.
NetworkHandleRecord* CheckNetworkHandle(int handle, bool waitForLoads) {
    if (handle < 0 || ((handle >> kHandleTypeShift) & 31) != kHandleTypeNetwork) return nullptr;
    HandleHeader* header = GetHandleObject(handle);
    if (!header) return nullptr;
    if (waitForLoads && header->pendingLoads > 0) {
        // A single pending load with a known request is waited for by that request; with several
        // loads, or no request index, the wait is on the handle as a whole.
        int waited = header->pendingLoads == 1 && header->requestIndex >= 0
                         ? WaitAsyncLoadRequestDone(header->requestIndex)
                         : WaitHandleLoadDone(handle);
        if (waited < 0) return nullptr;
        // Looked up again because the handle may be gone after the wait; the pointer from before
        // it must not be used.
        header = GetHandleObject(handle);
        if (!header) return nullptr;
    }
    return reinterpret_cast<NetworkHandleRecord*>(header);
}

// Does not wait for pending loads, so it returns at once even while one is running on the handle.
NetworkHandleRecord* GetNetworkRecord(int handle) { return CheckNetworkHandle(handle, false); }

NetworkHandleRecord* FindNetworkRecordBySocket(SOCKET socket) {
    NetworkHandleRecord* found = nullptr;
    ForEachNetworkRecord([&](NetworkHandleRecord* record, int) {
        if (record->Socket == uintptr_t(socket)) found = record;
        return found == nullptr;
    });
    return found;
}

// Writes the address field of one family and leaves the other as it was. Any family but AF_INET6
// is read as IPv4, so callers must pass one of these two.
void StorePeerAddress(NetworkHandleRecord* record, const sockaddr* address) {
    if (address->sa_family == AF_INET6) {
        auto* a6 = reinterpret_cast<const sockaddr_in6*>(address);
        std::memcpy(record->PeerIPv6, &a6->sin6_addr, 16);
        // Kept without a byte swap: port 80 lies in memory as 00 50 and reads as 0x5000, 20480, on
        // a little-endian machine. Use ntohs before showing it.
        record->PeerPort = int(a6->sin6_port);
    } else {
        auto* a4 = reinterpret_cast<const sockaddr_in*>(address);
        std::memcpy(record->PeerIPv4, &a4->sin_addr, 4);
        record->PeerPort = int(a4->sin_port);
    }
}

// Leaves the record as an accepted connection that already stands; ConnectNetWork calls it as well
// and then turns the flags that differ. The socket and the peer address are not touched.
// FramingOff and AutoDeleteOff are read here once, so changing them later affects new connections
// and not this one.
void SetUpConnectionRecord(NetworkHandleRecord* record, int useIPv6) {
    NetworkModuleState& n = N();
    record->NotifyOnly = 0;
    record->AuxFlagA = 0;
    record->UseIPv6 = useIPv6;
    record->HasError = 0;
    record->Valid = 1;
    record->ConnectPending = 0;
    record->Connected = 1;
    record->DeleteReady = 0;
    record->AuxFlagB = 0;
    record->Accepted = 1;
    record->Framing = n.FramingOff == 0 ? 1 : 0;
    record->AutoDelete = n.AutoDeleteOff == 0 ? 1 : 0;
    // Without framing the rings are not set up, which is why the calls that read, count and queue
    // data refuse a record whose Framing is not 1.
    if (record->Framing == 1) {
        InitRingBuffer(&record->RecvBuffer);
        record->RecvRemaining = 0;
        record->RecvPrefixHave = 0;
        record->RecvMessageSize = 0;
        record->RecvCompleteBytes = 0;
        InitRingBuffer(&record->SendBuffer);
        record->SendRemaining = 0;
        record->SendPrefixRemaining = 0;
    }
}

namespace {

// Starts the connect of an outgoing connection to the next of its
// addresses that takes one: the socket of the address before is closed, a
// socket of the address's family is selected on the notify window and its
// connect set on its way. False when no address is left; the list is then
// let go of and the record keeps the socket of the last try.
bool ConnectToNextAddress(NetworkHandleRecord* record) {
    for (auto* a = static_cast<const addrinfo*>(record->ConnectNext); a; a = a->ai_next) {
        record->ConnectNext = a->ai_next;
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        SOCKET s = WinApi.socket(a->ai_family, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) {
            LogNetworkError(L"接続用のソケットの作成に失敗しました");
            continue;
        }
        // The old socket goes only once the new one exists, so a failed creation leaves the
        // record's socket in place. As both are open for a moment their numbers differ, and
        // dropping the old one's notifications cannot hit the new one.
        CloseRecordSocket(record);
        record->Socket = uintptr_t(s);
        record->UseIPv6 = a->ai_family == AF_INET6 ? 1 : 0;
        // Both are cleared because the family can change from one address to the next and
        // StorePeerAddress fills in just one of them.
        std::memset(record->PeerIPv4, 0, sizeof record->PeerIPv4);
        std::memset(record->PeerIPv6, 0, sizeof record->PeerIPv6);
        StorePeerAddress(record, a->ai_addr);
        // Selecting first makes the socket non-blocking, so the connect
        // returns at once and its end arrives as a notification.
        if (WinApi.WSAAsyncSelect(s, static_cast<HWND>(N().NotifyWindow), kSocketEventMessage,
                                  kSocketEvents | FD_CONNECT) == SOCKET_ERROR) {
            LogNetworkError(L"WSAAsyncSelectのエラー in ConnectNetWork");
            // The socket already belongs to the record, so it is not closed here: the next try or
            // the deletion of the handle does that.
            continue;
        }
        // WSAEWOULDBLOCK is the normal answer of a non-blocking connect under way, not a failure;
        // the outcome comes with FD_CONNECT.
        if (WinApi.connect(s, a->ai_addr, int(a->ai_addrlen)) == SOCKET_ERROR &&
            WinApi.WSAGetLastError() != WSAEWOULDBLOCK) {
            LogNetworkError(L"connect に失敗しました");
            continue;
        }
        return true;
    }
    // ConnectPending is left at 1, which keeps GetLostNetWork from handing out a connection that
    // never stood.
    ReleaseConnectAddresses(record);
    return false;
}

} // namespace

// The fixed result lets callers log and fail in one statement, as in "return
// LogNetworkError(...)". Call it before any clean-up that uses Winsock, since the code logged is
// the last error at the time of the call.
int LogNetworkError(const wchar_t* format, ...) {
    SetupCharCodeFromSystem();
    wchar_t text[512];
    text[0] = 0;
    va_list args;
    va_start(args, format);
    FormatStringInFormatV(kEncodingUtf16Le, 1, GetCharEncoding(), kEncodingUtf16Le, text, 512, format, args);
    va_end(args);
    EnsureWindowsApi();
    // Code 0 is logged when the Winsock function is not loaded, so the log also works without
    // Winsock.
    int code = WinApi.WSAGetLastError ? WinApi.WSAGetLastError() : 0;
    AddLogLineFormat(L"ネットワークログ。%s[%d]", text, code);
    return -1;
}

// Takes Winsock, the handle type and the window in that order; a step that fails gives back the
// earlier ones in reverse, so a failed start can simply be tried again.
int StartUpNetwork() {
    NetworkModuleState& n = N();
    if (n.Initialised) return 0;
    EnsureWindowsApi();
    WSADATA data;
    if (!WinApi.WSAStartup || WinApi.WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        AddLogLine(L"WinSock の初期化に失敗しました\n");
        return -1;
    }
    if (RegisterHandleType(kHandleTypeNetwork, int(sizeof(NetworkHandleRecord)), kMaxNetworkHandles,
                           &InitNetworkRecord, &TermNetworkRecord, nullptr, L"Network") != 0) {
        AddLogLine(L"ネットワークハンドルの登録に失敗しました\n");
        WinApi.WSACleanup();
        return -1;
    }
    HWND window = CreateNotifyWindow();
    if (!window) {
        AddLogLine(L"ネットワーク通知用のウインドウの作成に失敗しました\n");
        UnregisterHandleType(kHandleTypeNetwork);
        WinApi.WSACleanup();
        return -1;
    }
    // Cleared only after every step has succeeded, and before the fields are set; this also wipes
    // the WindowClosed of an earlier run. The window is held in a local until here for that
    // reason.
    std::memset(&n, 0, sizeof n);
    n.ListenHandle = -1;
    n.NotifyWindow = window;
    n.FramingOff = 0;
    n.AutoDeleteOff = 0;
    n.Initialised = 1;
    return 0;
}

int PumpNetworkMessages(int deleteFinished) {
    NetworkModuleState& n = N();
    if (!n.NotifyWindow || n.Initialised == 0) return 0;
    NETWORK_LOCK(lock);
    // A pump with 0 deletes nothing and leaves ReceiveStep alone, so it gives no fresh receive
    // time to a connection that has used up its share.
    if (deleteFinished == 1) {
        ForEachNetworkRecord([](NetworkHandleRecord* r, int handle) {
            // An error is enough for deletion, whatever AutoDelete says. A connection closed by
            // its peer stays until GetLostNetWork has set DeleteReady, so the caller can still
            // read its data.
            if (r->Valid == 1 && (r->HasError == 1 || (r->Connected == 0 && r->DeleteReady == 1 && r->AutoDelete == 1)))
                DeleteNetworkHandle(handle);
            return true;
        });
        // Counted up before the receives resume. If one ran out of time in step 7, its read
        // notifications are passed over while the step is 7; now it is 8, and both the walk below
        // and new notifications may receive again. The step is compared for equality only, so a
        // wrap does no harm.
        ++n.ReceiveStep;
        ForEachNetworkRecord([](NetworkHandleRecord* r, int handle) {
            if (r->RecvPending == 1 && r->Valid == 1 && r->HasError == 0) RecvSocket(handle);
            return true;
        });
    }
    HWND window = static_cast<HWND>(n.NotifyWindow);
    MSG msg;
    while (WinPeekMessage(&msg, window, 0, 0, PM_REMOVE)) {
        WinApi.TranslateMessage(&msg);
        WinApi.DispatchMessageW(&msg);
    }
    return 0;
}

int DispatchSocketEvent(uintptr_t socket, unsigned eventWord) {
    // Stopped, or stopping with the handles gone: the notification is
    // someone else's or stale, and no list is there to walk.
    if (N().Initialised == 0) return 0;
    NETWORK_LOCK(lock);
    if (!lock.held()) return 0;
    NetworkHandleRecord* target = FindNetworkRecordBySocket(SOCKET(socket));
    if (!target) {
        AddLogLine(L"通信エラー No.1\n");
        return 0;
    }
    // For 0x274D0010 the event is 0x10, FD_CONNECT, and the error is 0x274D, 10061, connection
    // refused.
    const unsigned event = eventWord & 0xFFFF;
    const unsigned error = eventWord >> 16;
    // For such a record the accept, connect and close events are swallowed as well: nothing but
    // the two ready flags changes.
    if (target->NotifyOnly != 0) {
        if (event == FD_READ) target->ReadReady = 1;
        else if (event == FD_WRITE) target->WriteReady = 1;
        return 1;
    }
    switch (event) {
    case FD_READ:
        // A receive out of time in this step is left to the next step's
        // pump: reading on would let a flooding peer keep the queue full.
        if (target->RecvPending != 1 || target->RecvSpentStep != N().ReceiveStep) RecvSocket(target->header.handle);
        return 1;
    case FD_WRITE:
        SendSocket(target->header.handle);
        return 1;
    case FD_ACCEPT:
        return AcceptNetWork();
    case FD_CONNECT:
        if (error == 0) {
            // Data queued while the connect was under way is not sent here; it goes out with the
            // FD_WRITE that Winsock posts once the connection stands.
            target->Connected = 1;
            target->ConnectPending = 0;
            ReleaseConnectAddresses(target);
        } else if (target->ConnectPending == 1 && target->ConnectAddresses) {
            // Refused or unanswered there: the host name's next address.
            ConnectToNextAddress(target);
        }
        return 1;
    case FD_CLOSE:
        // Connected 0 with DeleteReady 0 is what GetLostNetWork looks for. The record, its socket
        // and its received data stay until the handle is deleted.
        target->Connected = 0;
        target->DeleteReady = 0;
        return 1;
    }
    return 1;
}

int DeleteNetworkHandle(int handle) {
    if (N().Initialised == 0) return -1;
    return DeleteHandle(handle, IsAsyncLoadEnabled(), 0);
}

int ShutDownNetwork() {
    NetworkModuleState& n = N();
    if (n.Initialised == 0) return 0;
    LogNetworkError(L"ネットワーク関連の終了処理を行います \n");
    // The worker is stopped first, before the handles and the buffers go.
    if (n.WorkerThread) StopWorkerThread();
    // Has to come while the window and Winsock are still there: TermNetworkRecord closes sockets
    // and clears their notifications out of the window's queue.
    UnregisterHandleType(kHandleTypeNetwork);
    if (n.WorkBufferA) TrackedFree(n.WorkBufferA);
    n.WorkBufferA = nullptr;
    if (n.WorkBufferB) TrackedFree(n.WorkBufferB);
    n.WorkBufferB = nullptr;
    if (HWND window = static_cast<HWND>(n.NotifyWindow)) {
        WinPostMessage(window, WM_CLOSE, 0, 0);
        // Delivers the WM_CLOSE just posted. The pump returns at once when Initialised is 0 or
        // NotifyWindow is null, so the state may be cleared only after this.
        if (!n.WindowClosed) PumpNetworkMessages(0);
        // The close may have been taken by another pump of the thread's
        // queue; the window must not outlive the module either way.
        if (!n.WindowClosed && WinApi.IsWindow(window)) WinApi.DestroyWindow(window);
        // Windows refuses to unregister a class that still has a window, hence after the
        // destruction.
        WinUnregisterClass(kNotifyClassName, WinGetModuleHandle(nullptr));
    }
    std::memset(&n, 0, sizeof n);
    WinApi.WSACleanup();
    LogNetworkError(L"ネットワーク関連の終了処理は完了しました\n");
    return 0;
}

// ---- listening, connecting, handing out ----

int PreparePortNetWork(int port, int useIPv6, int localOnly) {
    NetworkModuleState& n = N();
    if (n.Initialised == 0) return -1;
    if (port < 1 || port > 65535 || (useIPv6 != 0 && useIPv6 != 1)) return -1;
    NETWORK_LOCK(lock);
    // A listening handle that was ended through DeleteNetworkHandle leaves its old value in
    // ListenHandle; the check then gives null and listening can start anew.
    if (CheckNetworkHandle(n.ListenHandle)) {
        AddLogLine(L"既に接続を待ち受けています\n");
        return -1;
    }
    SOCKET s = WinApi.socket(useIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return LogNetworkError(L"待ち受け用のソケットの作成に失敗しました");
    // Zeroed, so the IPv6 address is already the one for every interface; the loopback case
    // changes just its last byte.
    sockaddr_in6 a6 = {};
    sockaddr_in a4 = {};
    const sockaddr* address;
    int addressSize;
    if (useIPv6) {
        a6.sin6_family = AF_INET6;
        a6.sin6_port = WinApi.htons(u_short(port));
        if (localOnly == 1) a6.sin6_addr.s6_addr[15] = 1;   // ::1
        address = reinterpret_cast<const sockaddr*>(&a6);
        addressSize = sizeof a6;
    } else {
        a4.sin_family = AF_INET;
        a4.sin_port = WinApi.htons(u_short(port));
        a4.sin_addr.s_addr = localOnly == 1 ? WinApi.inet_addr("127.0.0.1") : INADDR_ANY;
        address = reinterpret_cast<const sockaddr*>(&a4);
        addressSize = sizeof a4;
    }
    int handle = CreateHandle(kHandleTypeNetwork, 0, -1);
    NetworkHandleRecord* record = CheckNetworkHandle(handle, false);
    if (!record) {
        WinApi.closesocket(s);
        AddLogLine(L"待ち受け用のハンドル作成に失敗しました\n");
        return -1;
    }
    record->Socket = uintptr_t(s);   // closed with the handle from here on
    // SetUpConnectionRecord is not used for the listening record: it carries no data and must not
    // be marked as accepted, or GetNewAcceptNetWork would hand it out.
    record->UseIPv6 = useIPv6;
    record->Valid = 1;
    if (WinApi.bind(s, address, addressSize) == SOCKET_ERROR) {
        // Logged before the deletion, because closing the socket can replace the last Winsock
        // error. The same order holds for the two failures below.
        LogNetworkError(L"ポート %d の bind に失敗しました", port);
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    if (WinApi.listen(s, SOMAXCONN) == SOCKET_ERROR) {
        LogNetworkError(L"listen に失敗しました");
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    if (WinApi.WSAAsyncSelect(s, static_cast<HWND>(n.NotifyWindow), kSocketEventMessage, FD_ACCEPT) == SOCKET_ERROR) {
        LogNetworkError(L"WSAAsyncSelectのエラー in PreparePortNetWork");
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    // Set last, so a failed attempt leaves no listening handle behind. Connections arriving since
    // the select wait as messages in the queue until the next pump.
    n.ListenHandle = handle;
    return 0;
}

int StopListenNetWork() {
    NetworkModuleState& n = N();
    if (n.Initialised == 0) return -1;
    NETWORK_LOCK(lock);
    if (!CheckNetworkHandle(n.ListenHandle)) return -1;
    int handle = n.ListenHandle;
    // Cleared before the deletion, so nothing that runs during it takes the handle for a listening
    // one.
    n.ListenHandle = -1;
    return DeleteHandle(handle, 0, 0);
}

int ConnectNetWork(const char* host, int port) {
    NetworkModuleState& n = N();
    if (n.Initialised == 0 || !host || port < 1 || port > 65535) return -1;
    NETWORK_LOCK(lock);
    // The longest port, "65535", needs six characters with its terminator.
    char service[8];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    // The name is resolved in this call, which does not return until the resolver answers; only
    // the connect itself goes on in the background.
    if (WinApi.getaddrinfo(host, service, &hints, &found) != 0 || !found)
        return LogNetworkError(L"接続先のアドレスを得られませんでした");
    // Looked for before a handle is made, so a result without an IPv4 or IPv6 address costs no
    // handle. The whole list stays owned through found, since freeaddrinfo needs its first entry.
    const addrinfo* a = found;
    while (a && a->ai_family != AF_INET && a->ai_family != AF_INET6) a = a->ai_next;
    if (!a) {
        WinApi.freeaddrinfo(found);
        return LogNetworkError(L"接続先のアドレスを得られませんでした");
    }
    int handle = CreateHandle(kHandleTypeNetwork, 0, -1);
    NetworkHandleRecord* record = CheckNetworkHandle(handle, false);
    if (!record) {
        WinApi.freeaddrinfo(found);
        AddLogLine(L"接続用のハンドル作成に失敗しました\n");
        return -1;
    }
    // Sets up the rings too, so NetWorkSend can queue data before the connection stands. The next
    // three lines turn the accepted state into one under way.
    SetUpConnectionRecord(record, a->ai_family == AF_INET6 ? 1 : 0);
    record->Accepted = 0;
    record->Connected = 0;
    record->ConnectPending = 1;
    record->ConnectAddresses = found;   // let go of with the handle
    record->ConnectNext = a;
    // A false result has already released the address list and cleared the pointers, so the
    // deletion does not free it a second time.
    if (!ConnectToNextAddress(record)) {
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return handle;
}

int GetNewAcceptNetWork() {
    if (N().Initialised == 0) return -1;
    NETWORK_LOCK(lock);
    // The list holds the newest first: the last match is the oldest.
    NetworkHandleRecord* oldest = nullptr;
    ForEachNetworkRecord([&](NetworkHandleRecord* r, int) {
        // Connected is not tested, so a peer that connected, sent its data and closed before this
        // call is still handed out.
        if (r->Valid == 1 && r->Accepted == 1) oldest = r;
        return true;
    });
    if (!oldest) return -1;
    oldest->Accepted = 0;
    return oldest->header.handle;
}

int GetLostNetWork() {
    if (N().Initialised == 0) return -1;
    NETWORK_LOCK(lock);
    NetworkHandleRecord* oldest = nullptr;
    ForEachNetworkRecord([&](NetworkHandleRecord* r, int handle) {
        // The listening record is also valid and not connected, so it has to be excluded by its
        // handle; ConnectPending keeps out calls still under way.
        if (r->Valid == 1 && r->Connected == 0 && r->ConnectPending == 0 && r->DeleteReady == 0 &&
            handle != N().ListenHandle)
            oldest = r;
        return true;
    });
    if (!oldest) return -1;
    // Each lost connection is handed out once, and calling until -1 empties the list. With
    // AutoDelete set, the next pump with 1 deletes it, so its data must be read before that.
    oldest->DeleteReady = 1;
    return oldest->header.handle;
}

int GetNetWorkDataLength(int handle) {
    if (N().Initialised == 0) return -1;
    NETWORK_LOCK(lock);
    NetworkHandleRecord* r = CheckNetworkHandle(handle);
    if (!r || r->Framing != 1) return -1;
    // With a message of 100 bytes whole and 30 bytes of the next one in, the answer is 100. Whole
    // messages are added up, so the boundaries between them cannot be seen here.
    return r->RecvCompleteBytes;
}

int NetWorkRecv(int handle, void* buffer, int length) {
    if (N().Initialised == 0) return -1;
    NETWORK_LOCK(lock);
    NetworkHandleRecord* r = CheckNetworkHandle(handle);
    // Refuses a request for too much without taking anything. The cap also keeps the bytes of an
    // unfinished message, which lie behind the whole ones in the ring, out of reach. A null buffer
    // is accepted for length 0.
    if (!r || r->Framing != 1 || length < 0 || length > r->RecvCompleteBytes || (!buffer && length > 0)) return -1;
    if (ReadRingBuffer(&r->RecvBuffer, buffer, length, 0) != 0) return -1;
    // Lowered only after the ring has given the bytes, so the count stays in step with its
    // content: 150 less a read of 40 leaves 110.
    r->RecvCompleteBytes -= length;
    return 0;
}

int NetWorkSend(int handle, const void* data, int length) {
    if (N().Initialised == 0) return -1;
    NETWORK_LOCK(lock);
    NetworkHandleRecord* r = CheckNetworkHandle(handle);
    // Connected is not tested, which lets data be queued while an outgoing connection is still
    // under way.
    if (!r || r->Valid != 1 || r->HasError == 1 || r->Framing != 1 || length < 0 || (!data && length > 0))
        return -1;
    if (length == 0) return 0;
    RingBuffer& ring = r->SendBuffer;
    if (ReserveRingBuffer(&ring, length) != 0) {
        // The ring dropped what it held, a message on its way included:
        // the stream cannot go on.
        r->HasError = 1;
        return -1;
    }
    // The position may rest at the capacity after a write that ended exactly there; it is wrapped
    // now, so that the first piece below is not empty.
    if (ring.writePosition == ring.capacity) ring.writePosition = 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Measured after the reservation, which may have changed the ring. With capacity 100, position
    // 90 and length 25, 10 bytes go to 90-99, 15 to 0-14, and the position becomes 15; with length
    // 10 it becomes 100 and wraps at the next call.
    int first = ring.capacity - ring.writePosition;
    if (first > length) first = length;
    std::memcpy(ring.data + ring.writePosition, bytes, size_t(first));
    if (length > first) std::memcpy(ring.data, bytes + first, size_t(length - first));
    ring.writePosition = length > first ? length - first : ring.writePosition + first;
    ring.dataSize += length;
    // The result is ignored on purpose: the data is queued by now, and a refusal because a send is
    // already running on this connection loses nothing. A return of 0 means queued, not delivered.
    SendSocket(handle);
    return 0;
}

} // namespace DuZiz
