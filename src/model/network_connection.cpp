// One connection's accept, framed receive and framed send. Data moves
// straight between the socket and the ring's memory: at most two socket
// calls for a part of a message that crosses the end of the ring.
#include "model/network_internal.h"
#include "core/log.h"
#include <cstdint>
#include <cstring>

namespace DuZiz {

namespace {

void NormalisePositions(RingBuffer& ring) {
    if (ring.readPosition == ring.capacity) ring.readPosition = 0;
    if (ring.writePosition == ring.capacity) ring.writePosition = 0;
}

int SocketRecv(const NetworkHandleRecord* r, void* into, int length, int flags) {
    return WinApi.recv(SOCKET(r->Socket), static_cast<char*>(into), length, flags);
}

int SocketSend(const NetworkHandleRecord* r, const void* from, int length) {
    return WinApi.send(SOCKET(r->Socket), static_cast<const char*>(from), length, 0);
}

// A length the receive ring will not hold: negative, above the message
// limit (the peer's prefix would otherwise reserve up to 2 GB), or one
// whose room check or growth (length + 1000 + 3 × stored / 2) leaves the
// int range.
bool UnusableLength(int32_t length, const RingBuffer& ring) {
    return length < 0 || length > kMaxNetworkMessageBytes ||
           int64_t(length) + 1000 + int64_t(ring.dataSize) * 3 / 2 > INT32_MAX;
}

// Marks the connection in error and drops what its receive ring holds, as
// a failed growth does.
int FailReceive(NetworkHandleRecord* r) {
    TermRingBuffer(&r->RecvBuffer);
    r->RecvRemaining = 0;
    r->RecvPrefixHave = 0;
    r->RecvCompleteBytes = 0;
    r->HasError = 1;
    return -1;
}

// The framed receive: prefix, data, bookkeeping, next message. Goes on
// while the socket gives bytes; a short recv may stop at a segment boundary
// with more waiting, for which no further notification would come. Ends
// after its time slice with the connection marked pending; the read
// notifications of that step are then passed over without a socket call,
// so Winsock posts no new one and the pump's queue runs dry.
int ReceiveMessages(NetworkHandleRecord* r) {
    const DWORD start = WinApi.GetTickCount();
    r->RecvPending = 0;
    for (;;) {
        if (WinApi.GetTickCount() - start >= DWORD(kReceiveSliceMs)) {
            r->RecvPending = 1;
            r->RecvSpentStep = g_NetworkModule.ReceiveStep;
            return 0;
        }
        RingBuffer& ring = r->RecvBuffer;
        if (r->RecvRemaining == 0) {
            int n = SocketRecv(r, r->RecvPrefix + r->RecvPrefixHave, 4 - r->RecvPrefixHave, 0);
            if (n == SOCKET_ERROR || n <= 0) return 0;
            r->RecvPrefixHave += n;
            if (r->RecvPrefixHave < 4) continue;   // the rest, if it is there
            r->RecvPrefixHave = 0;
            int32_t prefix;
            std::memcpy(&prefix, r->RecvPrefix, 4);
            r->RecvMessageSize = prefix;
            if (UnusableLength(prefix, ring)) {
                AddLogLineFormat(L"受信したデータのサイズが不正です(データサイズ %d byte)", prefix);
                return FailReceive(r);
            }
            r->RecvRemaining = prefix;
            if (ReserveRingBuffer(&ring, prefix) != 0) {
                AddLogLineFormat(L"受信データを保存するリングバッファのリサイズに失敗しました(データサイズ %d byte)", prefix);
                return FailReceive(r);
            }
            if (prefix == 0) {   // an empty message: complete as it stands
                PumpNetworkMessages(0);
                continue;
            }
        }

        int received;
        NormalisePositions(ring);
        if (ring.writePosition + r->RecvRemaining > ring.capacity) {
            const int first = ring.capacity - ring.writePosition;
            int n = SocketRecv(r, ring.data + ring.writePosition, first, 0);
            if (n == SOCKET_ERROR) return 0;
            if (n < first) {
                ring.writePosition += n;
                received = n;
            } else {
                int m = SocketRecv(r, ring.data, r->RecvRemaining - n, 0);
                if (m == SOCKET_ERROR) {
                    ring.writePosition = 0;
                    received = n;
                } else {
                    ring.writePosition = m;
                    received = n + m;
                }
            }
        } else {
            int n = SocketRecv(r, ring.data + ring.writePosition, r->RecvRemaining, 0);
            if (n == SOCKET_ERROR) return 0;
            ring.writePosition += n;
            received = n;
        }

        ring.dataSize += received;
        r->RecvRemaining -= received;
        if (r->RecvRemaining == 0) r->RecvCompleteBytes += r->RecvMessageSize;
        PumpNetworkMessages(0);
        if (received < 1) return 0;
    }
}

// The framed send: rest of a prefix, new prefix, data, next message. Goes
// on while the socket takes bytes: Winsock announces room again only after
// a send that would block, not after one that took part of its bytes.
int SendMessages(NetworkHandleRecord* r) {
    for (;;) {
        RingBuffer& ring = r->SendBuffer;
        if (r->SendPrefixRemaining != 0) {
            const auto* prefix = reinterpret_cast<const unsigned char*>(&r->SendRemaining);
            int n = SocketSend(r, prefix + 4 - r->SendPrefixRemaining, r->SendPrefixRemaining);
            if (n == SOCKET_ERROR || n <= 0) return 0;
            r->SendPrefixRemaining -= n;
            if (r->SendPrefixRemaining != 0) continue;
        }
        if (r->SendRemaining == 0) {
            r->SendRemaining = ring.dataSize;
            int n = SocketSend(r, &r->SendRemaining, 4);
            if (n == SOCKET_ERROR || n <= 0) {
                r->SendRemaining = 0;   // nothing of the message has left
                return 0;
            }
            if (n < 4) {
                r->SendPrefixRemaining = 4 - n;
                continue;
            }
        }

        NormalisePositions(ring);
        int sent;
        if (ring.readPosition + r->SendRemaining > ring.capacity) {
            const int first = ring.capacity - ring.readPosition;
            int n = SocketSend(r, ring.data + ring.readPosition, first);
            if (n == SOCKET_ERROR) return 0;
            if (n < first) {
                ring.readPosition += n;
                sent = n;
            } else {
                int m = SocketSend(r, ring.data, r->SendRemaining - n);
                if (m == SOCKET_ERROR) {
                    ring.readPosition = 0;
                    sent = n;
                } else {
                    ring.readPosition = m;
                    sent = n + m;
                }
            }
        } else {
            int n = SocketSend(r, ring.data + ring.readPosition, r->SendRemaining);
            if (n == SOCKET_ERROR) return 0;
            ring.readPosition += n;
            sent = n;
        }

        ring.dataSize -= sent;
        r->SendRemaining -= sent;
        PumpNetworkMessages(0);
        if (sent < 1 || ring.dataSize == 0) return 0;
    }
}

} // namespace

int AcceptNetWork() {
    NetworkModuleState& n = g_NetworkModule;
    if (n.Initialised == 0) return -1;
    NETWORK_LOCK(lock);
    PumpNetworkMessages(0);
    NetworkHandleRecord* listening = CheckNetworkHandle(n.ListenHandle);
    if (!listening) return -1;
    const int useIPv6 = listening->UseIPv6;
    const SOCKET listenSocket = SOCKET(listening->Socket);

    int handle = CreateHandle(kHandleTypeNetwork, 0, -1);
    NetworkHandleRecord* record = CheckNetworkHandle(handle, false);
    if (!record) {
        AddLogLine(L"accept 用のハンドル作成に失敗しました \n");
        // The peer is turned away: Winsock announces the next connection
        // only after an accept, so one left waiting would end listening.
        SOCKET s = WinApi.accept(listenSocket, nullptr, nullptr);
        if (s != INVALID_SOCKET) WinApi.closesocket(s);
        return -1;
    }
    SetUpConnectionRecord(record, useIPv6);

    sockaddr_in6 address = {};
    int addressSize = useIPv6 == 1 ? int(sizeof(sockaddr_in6)) : int(sizeof(sockaddr_in));
    SOCKET s = WinApi.accept(listenSocket, reinterpret_cast<sockaddr*>(&address), &addressSize);
    record->Socket = uintptr_t(s);
    if (s == INVALID_SOCKET) {
        LogNetworkError(L"acceptに失敗しました");
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    StorePeerAddress(record, reinterpret_cast<const sockaddr*>(&address));
    if (WinApi.WSAAsyncSelect(s, static_cast<HWND>(n.NotifyWindow), kSocketEventMessage, FD_READ | FD_WRITE | FD_CLOSE) ==
        SOCKET_ERROR) {
        LogNetworkError(L"WSAAsyncSelectのエラー in AcceptNetWork");
        DeleteHandle(handle, 0, 0);
        return -1;
    }
    return 1;
}

int RecvSocket(int handle) {
    if (g_NetworkModule.Initialised == 0) return -1;
    NETWORK_LOCK(lock);
    NetworkHandleRecord* r = CheckNetworkHandle(handle);
    if (!r) return -1;
    if (r->NotifyOnly != 0 || r->ReceiveBusy == 1) return -1;
    r->ReceiveBusy = 1;
    PumpNetworkMessages(0);
    int result;
    if (r->Valid == 0) {
        AddLogLine(L"有効なネットワークハンドルではありません in RecvSocket\n");
        result = -1;
    } else if (r->HasError == 1) {
        AddLogLine(L"このネットワークハンドルにはエラーが発生しています in RecvSocket\n");
        result = -1;
    } else if (r->Framing != 1) {
        result = 0;
    } else {
        result = ReceiveMessages(r);
    }
    r->ReceiveBusy = 0;
    return result;
}

int SendSocket(int handle) {
    if (g_NetworkModule.Initialised == 0) return -1;
    NETWORK_LOCK(lock);
    NetworkHandleRecord* r = CheckNetworkHandle(handle);
    if (!r) return -1;
    if (r->NotifyOnly != 0 || r->SendBusy == 1) return -1;
    r->SendBusy = 1;
    PumpNetworkMessages(0);
    int result = 0;
    if (r->Valid == 0) {
        AddLogLine(L"有効なネットワークハンドルではありません in SendSocket\n");
        result = -1;
    } else if (r->HasError == 1) {
        AddLogLine(L"このネットワークハンドルにはエラーが発生しています in SendSocket\n");
        result = -1;
    } else if (r->SendBuffer.dataSize != 0 && r->Framing == 1) {
        result = SendMessages(r);
    }
    r->SendBusy = 0;
    return result;
}

} // namespace DuZiz
