// Shared by the network tests: a started module listening on a loopback
// port, a plain blocking peer socket, pumping with a time limit, the log
// as text, and scripted Winsock calls through the Windows API table.
// Everything talks over 127.0.0.1 (or ::1) only.
#pragma once
#include "core/scratch_log.h"
#include "core/win_api.h"
#include "model/network_module.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace network_test {

using namespace DuZiz;

inline std::vector<unsigned char> Pattern(int count, int seed) {
    std::vector<unsigned char> v(size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) v[size_t(i)] = static_cast<unsigned char>(seed + i * 7 + i / 251);
    return v;
}

// The bytes of one framed message: length little-endian, then the data.
inline std::vector<unsigned char> Frame(int32_t length, const std::vector<unsigned char>& data = {}) {
    std::vector<unsigned char> v(4);
    const uint32_t u = uint32_t(length);
    for (int i = 0; i < 4; ++i) v[size_t(i)] = static_cast<unsigned char>(u >> (8 * i));
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

// `count` framed messages back to back, message i holding Pattern(size(i),
// i); `data` receives their data bytes in order.
template <class Size>
std::vector<unsigned char> FramedMessages(int count, Size size, std::vector<unsigned char>& data) {
    std::vector<unsigned char> stream;
    for (int i = 0; i < count; ++i) {
        const std::vector<unsigned char> part = Pattern(size(i), i);
        const std::vector<unsigned char> framed = Frame(int32_t(part.size()), part);
        stream.insert(stream.end(), framed.begin(), framed.end());
        data.insert(data.end(), part.begin(), part.end());
    }
    return stream;
}

// Pumps the module (as the message step does) until `done` holds or the
// time is up; the final answer of `done`.
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 4000) {
    const DWORD start = GetTickCount();
    for (;;) {
        PumpNetworkMessages(1);
        if (done()) return true;
        if (int(GetTickCount() - start) > limitMs) return done();
        Sleep(1);
    }
}

// A plain blocking socket on the test's side of the connection.
class Peer {
public:
    Peer() = default;
    ~Peer() { Close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Connects to 127.0.0.1 (or ::1); with localPort set, from that port.
    bool Connect(int port, bool ipv6 = false, int localPort = 0) {
        s_ = WinApi.socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s_ == INVALID_SOCKET) return false;
        DWORD timeout = 3000;
        WinApi.setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        sockaddr_in6 a6 = {};
        sockaddr_in a4 = {};
        if (ipv6) {
            a6.sin6_family = AF_INET6;
            a6.sin6_addr.s6_addr[15] = 1;
        } else {
            a4.sin_family = AF_INET;
            a4.sin_addr.s_addr = WinApi.inet_addr("127.0.0.1");
        }
        auto* address = ipv6 ? reinterpret_cast<sockaddr*>(&a6) : reinterpret_cast<sockaddr*>(&a4);
        int size = ipv6 ? int(sizeof a6) : int(sizeof a4);
        if (localPort) {
            a4.sin_port = a6.sin6_port = WinApi.htons(u_short(localPort));
            if (WinApi.bind(s_, address, size) == SOCKET_ERROR) return false;
        }
        a4.sin_port = a6.sin6_port = WinApi.htons(u_short(port));
        return WinApi.connect(s_, address, size) == 0;
    }
    bool Send(const std::vector<unsigned char>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            int n = WinApi.send(s_, reinterpret_cast<const char*>(bytes.data() + done), int(bytes.size() - done), 0);
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }
    // Exactly `count` bytes, or fewer when the time-out or the close came.
    std::vector<unsigned char> Receive(int count) {
        std::vector<unsigned char> v(static_cast<size_t>(count));
        int done = 0;
        while (done < count) {
            int n = WinApi.recv(s_, reinterpret_cast<char*>(v.data() + done), count - done, 0);
            if (n <= 0) break;
            done += n;
        }
        v.resize(size_t(done));
        return v;
    }
    // One framed message: its length, and its data in `data`.
    int32_t ReceiveMessage(std::vector<unsigned char>& data) {
        std::vector<unsigned char> prefix = Receive(4);
        if (prefix.size() != 4) return INT32_MIN;
        int32_t length;
        std::memcpy(&length, prefix.data(), 4);
        data = Receive(length);
        return length;
    }
    void Close() {
        if (s_ != INVALID_SOCKET) WinApi.closesocket(s_);
        s_ = INVALID_SOCKET;
    }
private:
    SOCKET s_ = INVALID_SOCKET;
};

// Bytes waiting in a module socket, by peeking.
inline int Waiting(const NetworkHandleRecord* r) {
    static char buffer[65536];
    int n = WinApi.recv(SOCKET(r->Socket), buffer, sizeof buffer, MSG_PEEK);
    return n == SOCKET_ERROR ? 0 : n;
}

// Waits (without pumping) until the module socket holds `count` bytes.
inline bool WaitForBytes(const NetworkHandleRecord* r, int count) {
    const DWORD start = GetTickCount();
    while (Waiting(r) < count) {
        if (GetTickCount() - start > 3000) return false;
        Sleep(1);
    }
    return true;
}

// Scripted Winsock: the module's recv and send through fakes that cap each
// call, fail it (would block), or count it. Peeks pass as they are, as do
// the calls of every other socket (the peers').
struct Script {
    static inline SOCKET socket = INVALID_SOCKET;   // the module's socket under script
    static inline int recvCap = INT32_MAX;          // most bytes per data recv
    static inline std::vector<int> sendPlan;        // per send call: bytes to take (-1 fail); then sendCap
    static inline int sendCap = INT32_MAX;
    static inline bool sendBlocksAfterEach = false;   // each taking call is followed by a would-block
    static inline bool blockNext = false;
    static inline int recvCalls = 0, sendCalls = 0;
    static inline decltype(WinApi.recv) realRecv = nullptr;
    static inline decltype(WinApi.send) realSend = nullptr;

    static int WSAAPI Recv(SOCKET s, char* buffer, int length, int flags) {
        if (s != socket) return realRecv(s, buffer, length, flags);
        ++recvCalls;
        if (!(flags & MSG_PEEK) && length > recvCap) length = recvCap;
        return realRecv(s, buffer, length, flags);
    }
    static int WSAAPI Send(SOCKET s, const char* buffer, int length, int flags) {
        if (s != socket) return realSend(s, buffer, length, flags);
        ++sendCalls;
        int take = sendCap;
        if (sendBlocksAfterEach) {
            take = blockNext ? -1 : sendCap;
            blockNext = !blockNext;
        }
        if (!sendPlan.empty()) {
            take = sendPlan.front();
            sendPlan.erase(sendPlan.begin());
        }
        if (take < 0) {
            SetLastError(WSAEWOULDBLOCK);   // what WSAGetLastError reads
            return SOCKET_ERROR;
        }
        return realSend(s, buffer, length < take ? length : take, flags);
    }
};

class ScriptedSocket {
public:
    explicit ScriptedSocket(const NetworkHandleRecord* r) {
        Script::realRecv = WinApi.recv;
        Script::realSend = WinApi.send;
        WinApi.recv = &Script::Recv;
        WinApi.send = &Script::Send;
        Script::socket = SOCKET(r->Socket);
        Script::recvCap = Script::sendCap = INT32_MAX;
        Script::sendPlan.clear();
        Script::sendBlocksAfterEach = Script::blockNext = false;
        Script::recvCalls = Script::sendCalls = 0;
    }
    ~ScriptedSocket() {
        WinApi.recv = Script::realRecv;
        WinApi.send = Script::realSend;
        Script::socket = INVALID_SOCKET;
    }
    ScriptedSocket(const ScriptedSocket&) = delete;
    ScriptedSocket& operator=(const ScriptedSocket&) = delete;
};

// A started module with its own log, listening on a loopback port.
class NetworkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWindowsApi();
        ASSERT_EQ(StartUpNetwork(), 0);
        port_ = Listen(false);
        ASSERT_NE(port_, 0) << "no free loopback port";
    }
    void TearDown() override {
        ShutDownNetwork();
        EXPECT_EQ(g_NetworkModule.Initialised, 0);
    }

    // Listens on a free loopback port; the port, or 0.
    static int Listen(bool ipv6) {
        int base = 20000 + int(GetCurrentProcessId() * 37 % 20000);
        for (int i = 0; i < 200; ++i) {
            int port = base + i * 13;
            if (PreparePortNetWork(port, ipv6 ? 1 : 0, 1) == 0) return port;
        }
        return 0;
    }

    // Connects `peer` and returns the module's handle of the connection.
    int Accept(Peer& peer, bool ipv6 = false, int localPort = 0, int port = 0) {
        if (!peer.Connect(port ? port : port_, ipv6, localPort)) return -1;
        int handle = -1;
        PumpUntil([&] { return (handle = GetNewAcceptNetWork()) != -1; });
        return handle;
    }

    std::string LogText() const { return test_support::ReadWholeFile(log_.path()); }

    ScratchLog log_;
    int port_ = 0;
};

} // namespace network_test
