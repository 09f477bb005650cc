// Connections over the loopback: listening and accepting with the peer's
// address, framed receive and send in pieces of every size (scripted
// through the Windows API table), the ring buffers' wrap-around, refused
// length prefixes, disconnects, connecting out, receives of two
// connections nested in one another, and a peer that floods the module.
#include "network_test_support.h"
#include "core/win_wrappers.h"
#include <atomic>

using namespace DuZiz;
using namespace network_test;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes ReadAll(int handle) {
    int n = GetNetWorkDataLength(handle);
    Bytes v(size_t(n > 0 ? n : 0));
    EXPECT_EQ(NetWorkRecv(handle, v.data(), n), 0);
    return v;
}

// Clocks for the receive's time slice: one that stands still, one that
// moves on 10 ms at every reading.
struct StillClock {
    static DWORD WINAPI Tick() { return 5000; }
};
struct SteppingClock {
    static inline DWORD now = 0;
    static DWORD WINAPI Tick() { return now += 10; }
};

using NetworkConnection = NetworkFixture;

TEST_F(NetworkConnection, AcceptTakesThePeerAddressAndThePortInNetworkOrder) {
    Peer peer;
    int localPort = 0;
    int handle = -1;
    for (int i = 0; i < 50 && handle == -1; ++i) {
        localPort = port_ + 1 + i * 7;
        peer.Close();
        handle = Accept(peer, false, localPort);
    }
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Valid, 1);
    EXPECT_EQ(r->Connected, 1);
    EXPECT_EQ(r->HasError, 0);
    EXPECT_EQ(r->UseIPv6, 0);
    EXPECT_EQ(r->Framing, 1);
    EXPECT_EQ(r->AutoDelete, 1);
    EXPECT_EQ(r->Accepted, 0) << "handed out";
    const unsigned char loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(r->PeerIPv4, loopback, 4), 0);
    const int swapped = ((localPort & 0xFF) << 8) | (localPort >> 8);
    EXPECT_EQ(r->PeerPort, swapped) << "the port field as it lies, not converted";
    const uint16_t none[8] = {};
    EXPECT_EQ(std::memcmp(r->PeerIPv6, none, 16), 0);
    EXPECT_EQ(GetNewAcceptNetWork(), -1) << "each connection is handed out once";
}

TEST_F(NetworkConnection, AcceptOnIPv6FillsOnlyTheIPv6Address) {
    ASSERT_EQ(StopListenNetWork(), 0);
    int port = Listen(true);
    if (port == 0) GTEST_SKIP() << "no IPv6 loopback here";
    Peer peer;
    int handle = Accept(peer, true, 0, port);
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->UseIPv6, 1);
    unsigned char loopback[16] = {};
    loopback[15] = 1;
    EXPECT_EQ(std::memcmp(r->PeerIPv6, loopback, 16), 0);
    const unsigned char none[4] = {};
    EXPECT_EQ(std::memcmp(r->PeerIPv4, none, 4), 0);
}

TEST_F(NetworkConnection, TheModuleSettingsDecideFramingAndAutoDelete) {
    g_NetworkModule.FramingOff = 1;
    g_NetworkModule.AutoDeleteOff = 1;
    Peer peer;
    int handle = Accept(peer);
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Framing, 0);
    EXPECT_EQ(r->AutoDelete, 0);
    // Unframed: the data stays in the socket for someone else to read.
    ASSERT_TRUE(peer.Send(Frame(3, Pattern(3, 1))));
    ASSERT_TRUE(WaitForBytes(r, 7));
    ScriptedSocket script(r);
    EXPECT_EQ(RecvSocket(handle), 0);
    EXPECT_EQ(SendSocket(handle), 0);
    EXPECT_EQ(Script::recvCalls, 0);
    EXPECT_EQ(Script::sendCalls, 0);
    EXPECT_EQ(Waiting(r), 7);
}

TEST_F(NetworkConnection, AFailedAcceptIsLoggedWithItsCodeAndLeavesNoHandle) {
    Peer peer;
    int handle = Accept(peer);   // the queue of the listener is empty again
    ASSERT_NE(handle, -1);
    EXPECT_EQ(AcceptNetWork(), -1);
    EXPECT_NE(LogText().find("ネットワークログ。acceptに失敗しました[10035]"), std::string::npos)
        << "would block: no connection was waiting";
    EXPECT_EQ(GetNewAcceptNetWork(), -1);
    // A connection waits; its notification is taken off the queue so that
    // the accept's own pump does not accept it first.
    Peer second;
    ASSERT_TRUE(second.Connect(port_));
    MSG msg;
    HWND window = static_cast<HWND>(g_NetworkModule.NotifyWindow);
    for (int i = 0; i < 3000 && !PeekMessageW(&msg, window, kSocketEventMessage, kSocketEventMessage, PM_REMOVE); ++i)
        Sleep(1);
    EXPECT_EQ(AcceptNetWork(), 1) << "success is 1, not the new handle";
    EXPECT_NE(GetNewAcceptNetWork(), -1);
}

// A peer that comes while every network handle is taken is turned away,
// and the listener goes on accepting once handles are free again.
TEST_F(NetworkConnection, APeerComingWhileEveryHandleIsTakenIsRefusedAndLaterOnesAccepted) {
    std::vector<int> taken;
    for (int h; (h = CreateHandle(kHandleTypeNetwork, 0, -1)) != -1;) taken.push_back(h);
    Peer refused;
    ASSERT_TRUE(refused.Connect(port_));
    EXPECT_TRUE(PumpUntil([&] { return LogText().find("accept 用のハンドル作成に失敗しました") != std::string::npos; }));
    EXPECT_TRUE(refused.Receive(1).empty()) << "closed, not left waiting";
    for (int h : taken) DeleteHandle(h, 0, 0);
    Peer later;
    int handle = Accept(later);
    ASSERT_NE(handle, -1);
    ASSERT_TRUE(later.Send(Frame(3, Pattern(3, 5))));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(handle) == 3; }));
    EXPECT_EQ(ReadAll(handle), Pattern(3, 5));
}

// Framed receive with the socket handing out at most `cap` bytes a call,
// over messages of assorted sizes, empty ones among them.
TEST_F(NetworkConnection, ReceivesFramedMessagesInPiecesOfEverySize) {
    const std::vector<int> sizes = {5, 0, 1, 1500, 3, 0, 2999, 64};
    for (int cap : {1, 2, 3, 5, 7, 100, 1000, INT32_MAX}) {
        SCOPED_TRACE(cap);
        Peer peer;
        int handle = Accept(peer);
        ASSERT_NE(handle, -1);
        NetworkHandleRecord* r = GetNetworkRecord(handle);
        ScriptedSocket script(r);
        Script::recvCap = cap;
        Bytes stream, data;
        int seed = cap;
        for (int size : sizes) {
            Bytes part = Pattern(size, ++seed);
            Bytes framed = Frame(size, part);
            stream.insert(stream.end(), framed.begin(), framed.end());
            data.insert(data.end(), part.begin(), part.end());
        }
        ASSERT_TRUE(peer.Send(stream));
        ASSERT_TRUE(WaitForBytes(r, int(stream.size())));
        // Each call stands for a read notification.
        for (int i = 0; i < 20000 && GetNetWorkDataLength(handle) != int(data.size()); ++i) RecvSocket(handle);
        EXPECT_EQ(r->RecvRemaining, 0);
        Bytes got = ReadAll(handle);
        ASSERT_EQ(got.size(), data.size());
        size_t at = 0;
        while (at < got.size() && got[at] == data[at]) ++at;
        EXPECT_EQ(at, data.size()) << "first difference";
        EXPECT_EQ(r->HasError, 0);
    }
}

TEST_F(NetworkConnection, APrefixInPiecesIsTakenOnlyWhenWhole) {
    Peer peer;
    int handle = Accept(peer);
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    Bytes framed = Frame(6, Pattern(6, 9));
    for (int have = 1; have <= 3; ++have) {
        ASSERT_TRUE(peer.Send(Bytes(framed.begin() + have - 1, framed.begin() + have)));
        EXPECT_TRUE(PumpUntil([&] { return r->RecvPrefixHave == have; })) << "a partial prefix is gathered in the record";
        EXPECT_EQ(r->RecvRemaining, 0);
        EXPECT_EQ(r->RecvMessageSize, 0);
        EXPECT_EQ(r->RecvBuffer.capacity, 0) << "nothing is reserved before the prefix is whole";
    }
    // The fourth byte and half the data: the message is open, not complete.
    ASSERT_TRUE(peer.Send(Bytes(framed.begin() + 3, framed.begin() + 7)));
    EXPECT_TRUE(PumpUntil([&] { return r->RecvBuffer.dataSize == 3; }));
    EXPECT_EQ(r->RecvPrefixHave, 0);
    EXPECT_EQ(r->RecvMessageSize, 6);
    EXPECT_EQ(r->RecvRemaining, 3);
    EXPECT_EQ(r->RecvBuffer.dataSize, 3);
    EXPECT_EQ(r->RecvCompleteBytes, 0) << "counted only when the last byte is in";
    EXPECT_EQ(r->RecvBuffer.capacity, 6 + 1000) << "reserved once for the whole message";
    ASSERT_TRUE(peer.Send(Bytes(framed.begin() + 7, framed.end())));
    EXPECT_TRUE(PumpUntil([&] { return r->RecvCompleteBytes == 6; }));
    EXPECT_EQ(ReadAll(handle), Pattern(6, 9));
}

TEST_F(NetworkConnection, OneReadTakesEveryWaitingMessageEmptyOnesIncluded) {
    Peer peer;
    int handle = Accept(peer);
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    ASSERT_TRUE(peer.Send(Concat({Frame(10, Pattern(10, 1)), Frame(20, Pattern(20, 2)), Frame(0), Frame(5, Pattern(5, 3)),
                                  Frame(0)})));
    ASSERT_TRUE(WaitForBytes(r, 5 * 4 + 35));
    EXPECT_EQ(RecvSocket(handle), 0);
    EXPECT_EQ(r->RecvCompleteBytes, 35);
    EXPECT_EQ(r->RecvMessageSize, 0);
    EXPECT_EQ(r->RecvBuffer.dataSize, 35) << "empty messages store nothing";
    EXPECT_EQ(Waiting(r), 0);
    EXPECT_EQ(ReadAll(handle), Concat({Pattern(10, 1), Pattern(20, 2), Pattern(5, 3)}));
}

// Under this platform's sockets a recv (and a peek) may stop at a segment
// boundary while more bytes wait: a receive must not end there, or the
// connection would wait for a notification that never comes.
TEST_F(NetworkConnection, AReceiveGoesOnPastShortReadsUntilTheSocketIsEmpty) {
    Peer peer;
    int handle = Accept(peer);
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    Bytes data;
    const Bytes stream = FramedMessages(40, [](int i) { return 61 + i; }, data);
    ASSERT_TRUE(peer.Send(stream));
    ASSERT_TRUE(WaitForBytes(r, int(stream.size())));
    ScriptedSocket script(r);
    Script::recvCap = 3;   // every recv comes short, prefixes included
    // The clock stands still: only the socket may end this receive.
    WinApiSlotOverride<decltype(WinApi.GetTickCount)> clock(WinApi.GetTickCount, &StillClock::Tick);
    EXPECT_EQ(RecvSocket(handle), 0);
    EXPECT_EQ(GetNetWorkDataLength(handle), int(data.size())) << "one notification takes all";
    EXPECT_EQ(ReadAll(handle), data);
}

TEST_F(NetworkConnection, DataCrossingTheEndOfTheReceiveRingWrapsToItsStart) {
    Peer peer;
    int handle = Accept(peer);
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    ASSERT_TRUE(peer.Send(Frame(100, Pattern(100, 1))));
    ASSERT_TRUE(PumpUntil([&] { return r->RecvCompleteBytes == 100; }));
    ASSERT_EQ(r->RecvBuffer.capacity, 1100) << "a first message of n bytes reserves n + 1000";
    ASSERT_EQ(ReadAll(handle), Pattern(100, 1));   // write and read position 100, nothing held

    // 1,050 bytes fit without growth: 1,000 up to the end, 50 from the start.
    Bytes whole = Pattern(1050, 2);
    ASSERT_TRUE(peer.Send(Frame(1050, whole)));
    ASSERT_TRUE(WaitForBytes(r, 1054));
    EXPECT_EQ(RecvSocket(handle), 0);
    EXPECT_EQ(r->RecvBuffer.capacity, 1100);
    EXPECT_EQ(r->RecvBuffer.writePosition, 50);
    EXPECT_EQ(ReadAll(handle), whole);

    // From 50, 1,080 bytes: 1,050 up to the end, then only 10 of the 30
    // at the start have come.
    Bytes parted = Pattern(1080, 3);
    Bytes framed = Frame(1080, parted);
    ASSERT_TRUE(peer.Send(Bytes(framed.begin(), framed.begin() + 4 + 1060)));
    ASSERT_TRUE(WaitForBytes(r, 4 + 1060));
    EXPECT_EQ(RecvSocket(handle), 0);
    EXPECT_EQ(r->RecvBuffer.writePosition, 10);
    EXPECT_EQ(r->RecvBuffer.dataSize, 1060);
    EXPECT_EQ(r->RecvRemaining, 20);
    EXPECT_EQ(r->RecvCompleteBytes, 0);
    ASSERT_TRUE(peer.Send(Bytes(framed.begin() + 4 + 1060, framed.end())));
    EXPECT_TRUE(PumpUntil([&] { return r->RecvRemaining == 0; }));
    EXPECT_EQ(r->RecvBuffer.writePosition, 30);
    EXPECT_EQ(r->RecvBuffer.capacity, 1100);
    EXPECT_EQ(ReadAll(handle), parted);
}

// Prefixes no 32-bit ring can hold, and one too large for memory: each
// marks its connection in error, drops what it held, and the next message
// step deletes it; the module serves a fresh connection as before.
TEST_F(NetworkConnection, RefusedLengthPrefixesEndOnlyTheirConnection) {
    struct Case {
        const char* name;
        int32_t length;
        const char* logged;
    };
    const Case cases[] = {
        {"minus one", -1, "受信したデータのサイズが不正です(データサイズ -1 byte)"},
        {"most negative", INT32_MIN, "受信したデータのサイズが不正です"},
        {"largest", INT32_MAX, "受信したデータのサイズが不正です"},
        {"growth past 32 bits", INT32_MAX - 999 - 15, "受信したデータのサイズが不正です"},
        {"more than memory", 0x7FFF0000 - 1000, "受信したデータのサイズが不正です"},
        {"one past the message limit", kMaxNetworkMessageBytes + 1,
         "受信したデータのサイズが不正です(データサイズ 16777217 byte)"},
        {"a gigabyte", 1 << 30, "受信したデータのサイズが不正です"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer peer;
        int handle = Accept(peer);
        ASSERT_NE(handle, -1);
        NetworkHandleRecord* r = GetNetworkRecord(handle);
        // A whole message first, held in the ring.
        ASSERT_TRUE(peer.Send(Frame(10, Pattern(10, 4))));
        ASSERT_TRUE(WaitForBytes(r, 14));
        ASSERT_EQ(RecvSocket(handle), 0);
        ASSERT_EQ(r->RecvCompleteBytes, 10);
        ASSERT_TRUE(peer.Send(Concat({Frame(c.length), Pattern(32, 5)})));
        ASSERT_TRUE(WaitForBytes(r, 36));
        EXPECT_EQ(RecvSocket(handle), -1);
        EXPECT_EQ(r->HasError, 1);
        EXPECT_EQ(r->RecvBuffer.data, nullptr);
        EXPECT_EQ(r->RecvBuffer.dataSize, 0);
        EXPECT_EQ(r->RecvCompleteBytes, 0);
        EXPECT_EQ(r->RecvRemaining, 0);
        EXPECT_NE(LogText().find(c.logged), std::string::npos);
        EXPECT_EQ(RecvSocket(handle), -1) << "refused from now on";
        EXPECT_EQ(NetWorkSend(handle, "x", 1), -1);
        PumpNetworkMessages(1);
        EXPECT_EQ(GetNetworkRecord(handle), nullptr);

        Peer fresh;
        int next = Accept(fresh);
        ASSERT_NE(next, -1);
        ASSERT_TRUE(fresh.Send(Frame(3, Pattern(3, 6))));
        EXPECT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(next) == 3; }));
        EXPECT_EQ(ReadAll(next), Pattern(3, 6));
        EXPECT_EQ(DeleteNetworkHandle(next), 0);
    }
}

// Sends with the socket taking at most `cap` bytes a call; each call stands
// for a write notification.
TEST_F(NetworkConnection, SendsFramedMessagesInPiecesOfEverySize) {
    for (int cap : {1, 2, 3, 4, 5, 9, 1000, INT32_MAX}) {
        SCOPED_TRACE(cap);
        Peer peer;
        int handle = Accept(peer);
        ASSERT_NE(handle, -1);
        NetworkHandleRecord* r = GetNetworkRecord(handle);
        ScriptedSocket script(r);
        Script::sendCap = cap;
        Script::sendBlocksAfterEach = true;   // as a full socket: one piece per notification
        Bytes first = Pattern(700, cap), second = Pattern(33, cap + 1);
        ASSERT_EQ(NetWorkSend(handle, first.data(), int(first.size())), 0);
        if (cap < 4) {
            EXPECT_EQ(r->SendPrefixRemaining, 4 - cap);
        }
        // Handed over while the first is on its way: a message of its own.
        ASSERT_EQ(NetWorkSend(handle, second.data(), int(second.size())), 0);
        for (int i = 0; i < 2000 && r->SendBuffer.dataSize > 0; ++i) EXPECT_EQ(SendSocket(handle), 0);
        EXPECT_EQ(r->SendBuffer.dataSize, 0);
        EXPECT_EQ(r->SendRemaining, 0);
        EXPECT_EQ(r->SendPrefixRemaining, 0);
        Bytes got;
        EXPECT_EQ(peer.ReceiveMessage(got), 700);
        EXPECT_EQ(got, first);
        EXPECT_EQ(peer.ReceiveMessage(got), 33) << "with a prefix of its own";
        EXPECT_EQ(got, second);
    }
}

TEST_F(NetworkConnection, APrefixThatFailsOutrightLeavesTheSendIdle) {
    Peer peer;
    int handle = Accept(peer);
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    ScriptedSocket script(r);
    EXPECT_EQ(SendSocket(handle), 0);
    EXPECT_EQ(Script::sendCalls, 0) << "an empty send ring sends nothing";
    Script::sendPlan = {-1};
    ASSERT_EQ(NetWorkSend(handle, "abc", 3), 0);
    EXPECT_EQ(r->SendRemaining, 0);
    EXPECT_EQ(r->SendPrefixRemaining, 0);
    EXPECT_EQ(r->SendBuffer.dataSize, 3);
    EXPECT_EQ(SendSocket(handle), 0);
    Bytes got;
    EXPECT_EQ(peer.ReceiveMessage(got), 3);
    EXPECT_EQ(got, (Bytes{'a', 'b', 'c'}));
}

TEST_F(NetworkConnection, DataCrossingTheEndOfTheSendRingLeavesInTwoParts) {
    Peer peer;
    int handle = Accept(peer);
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    Bytes warm = Pattern(1000, 1);
    ASSERT_EQ(NetWorkSend(handle, warm.data(), 1000), 0);
    ASSERT_EQ(r->SendBuffer.capacity, 2000);
    ASSERT_EQ(r->SendBuffer.readPosition, 1000);
    Bytes got;
    ASSERT_EQ(peer.ReceiveMessage(got), 1000);

    ScriptedSocket script(r);
    Bytes data = Pattern(1500, 2);
    Script::sendPlan = {-1};   // blocked while it is handed over
    ASSERT_EQ(NetWorkSend(handle, data.data(), 1500), 0);
    ASSERT_EQ(r->SendBuffer.capacity, 2000) << "fits without growth";
    ASSERT_EQ(r->SendBuffer.writePosition, 500);
    // Prefix whole, the part up to the end whole, the part from the start short.
    Script::sendPlan = {4, 1000, 200, -1};
    EXPECT_EQ(SendSocket(handle), 0);
    EXPECT_EQ(r->SendBuffer.readPosition, 200);
    EXPECT_EQ(r->SendRemaining, 300);
    EXPECT_EQ(r->SendBuffer.dataSize, 300);
    EXPECT_EQ(SendSocket(handle), 0);
    EXPECT_EQ(r->SendBuffer.dataSize, 0);
    EXPECT_EQ(peer.ReceiveMessage(got), 1500);
    EXPECT_EQ(got, data);
}

TEST_F(NetworkConnection, RefusedHandlesAndTheirLogLines) {
    Peer peer;
    int handle = Accept(peer);
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    struct Case {
        const char* name;
        int valid, hasError, notifyOnly;
        const char* recvLog;
        const char* sendLog;
    };
    const Case cases[] = {
        {"not valid", 0, 0, 0, "有効なネットワークハンドルではありません in RecvSocket",
         "有効なネットワークハンドルではありません in SendSocket"},
        {"in error", 1, 1, 0, "このネットワークハンドルにはエラーが発生しています in RecvSocket",
         "このネットワークハンドルにはエラーが発生しています in SendSocket"},
        {"notify only", 1, 0, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r->Valid = c.valid;
        r->HasError = c.hasError;
        r->NotifyOnly = c.notifyOnly;
        size_t before = LogText().size();
        EXPECT_EQ(RecvSocket(handle), -1);
        EXPECT_EQ(SendSocket(handle), -1);
        std::string added = LogText().substr(before);
        if (c.recvLog) {
            EXPECT_NE(added.find(c.recvLog), std::string::npos);
            EXPECT_NE(added.find(c.sendLog), std::string::npos);
        } else {
            EXPECT_EQ(added, "");
        }
    }
    r->Valid = 1;
    r->HasError = r->NotifyOnly = 0;
    for (int bad : {-1, 0, handle + 1, (handle & ~(31 << 26)) | (14 << 26)}) {
        EXPECT_EQ(RecvSocket(bad), -1);
        EXPECT_EQ(SendSocket(bad), -1);
        EXPECT_EQ(GetNetWorkDataLength(bad), -1);
    }
}

TEST_F(NetworkConnection, ALostConnectionIsDeletedOnceHandedOut) {
    for (int autoDeleteOff : {0, 1}) {
        SCOPED_TRACE(autoDeleteOff);
        g_NetworkModule.AutoDeleteOff = autoDeleteOff;
        Peer peer;
        int handle = Accept(peer);
        ASSERT_NE(handle, -1);
        NetworkHandleRecord* r = GetNetworkRecord(handle);
        ASSERT_TRUE(peer.Send(Frame(4, Pattern(4, 8))));
        peer.Close();
        ASSERT_TRUE(PumpUntil([&] { return r->Connected == 0; }));
        EXPECT_EQ(r->DeleteReady, 0);
        PumpNetworkMessages(1);
        ASSERT_NE(GetNetworkRecord(handle), nullptr) << "kept until handed out";
        EXPECT_EQ(GetLostNetWork(), handle);
        EXPECT_EQ(GetLostNetWork(), -1);
        EXPECT_EQ(ReadAll(handle), Pattern(4, 8)) << "its data is still there";
        PumpNetworkMessages(1);
        EXPECT_EQ(GetNetworkRecord(handle) == nullptr, autoDeleteOff == 0);
        if (autoDeleteOff) {
            EXPECT_EQ(DeleteNetworkHandle(handle), 0);
        }
    }
}

TEST_F(NetworkConnection, AnOutgoingConnectionCompletesAndCarriesMessagesBothWays) {
    int out = ConnectNetWork("127.0.0.1", port_);
    ASSERT_NE(out, -1);
    NetworkHandleRecord* o = GetNetworkRecord(out);
    ASSERT_TRUE(o);
    Bytes early = Pattern(50, 3);
    ASSERT_EQ(NetWorkSend(out, early.data(), 50), 0) << "handed over before the connection stands";
    int in = -1;
    ASSERT_TRUE(PumpUntil([&] { return o->Connected == 1 && (in != -1 || (in = GetNewAcceptNetWork()) != -1); }));
    EXPECT_EQ(o->ConnectPending, 0);
    EXPECT_NE(in, out);
    const unsigned char loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(o->PeerIPv4, loopback, 4), 0);
    EXPECT_EQ(o->PeerPort, ((port_ & 0xFF) << 8) | (port_ >> 8));
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(in) == 50; }));
    EXPECT_EQ(ReadAll(in), early);
    Bytes reply = Pattern(3000, 4);
    ASSERT_EQ(NetWorkSend(in, reply.data(), 3000), 0);
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(out) == 3000; }));
    EXPECT_EQ(ReadAll(out), reply);
}

TEST_F(NetworkConnection, AConnectionRefusedLeavesTheHandleUnconnected) {
    ASSERT_EQ(StopListenNetWork(), 0);
    int out = ConnectNetWork("127.0.0.1", port_);
    ASSERT_NE(out, -1);
    NetworkHandleRecord* o = GetNetworkRecord(out);
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(o->Connected, 0);
    EXPECT_EQ(o->ConnectPending, 1);
    EXPECT_EQ(ConnectNetWork("127.0.0.1", 0), -1);
    EXPECT_EQ(ConnectNetWork(nullptr, port_), -1);
}

// A host name that stands for several addresses, the first of which
// refuses: the resolver is scripted to give a loopback address where
// nothing listens and then the one where the fixture does.
struct TwoAddresses {
    static inline sockaddr_in refusing{}, listening{};
    static inline addrinfo second{}, first{};
    static inline int freed = 0;
    static int WSAAPI Resolve(const char*, const char*, const addrinfo*, addrinfo** out) {
        second = {};
        second.ai_family = AF_INET;
        second.ai_socktype = SOCK_STREAM;
        second.ai_protocol = IPPROTO_TCP;
        second.ai_addrlen = sizeof listening;
        second.ai_addr = reinterpret_cast<sockaddr*>(&listening);
        first = second;
        first.ai_addr = reinterpret_cast<sockaddr*>(&refusing);
        first.ai_next = &second;
        *out = &first;
        return 0;
    }
    static void WSAAPI Free(addrinfo* list) { freed += list == &first ? 1 : 100; }
};

TEST_F(NetworkConnection, AHostNameIsTriedAtEachOfItsAddressesInTurn) {
    // The fixture listens on 127.0.0.1 alone: the same port on another
    // loopback address refuses.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = WinApi.htons(u_short(port_));
    TwoAddresses::listening = at;
    TwoAddresses::listening.sin_addr.s_addr = WinApi.inet_addr("127.0.0.1");
    TwoAddresses::refusing = at;
    TwoAddresses::refusing.sin_addr.s_addr = WinApi.inet_addr("127.0.0.2");
    TwoAddresses::freed = 0;
    WinApiSlotOverride<decltype(WinApi.getaddrinfo)> resolve(WinApi.getaddrinfo, &TwoAddresses::Resolve);
    WinApiSlotOverride<decltype(WinApi.freeaddrinfo)> release(WinApi.freeaddrinfo, &TwoAddresses::Free);

    int out = ConnectNetWork("both.example", port_);
    ASSERT_NE(out, -1);
    NetworkHandleRecord* o = GetNetworkRecord(out);
    Bytes message = Pattern(20, 5);
    ASSERT_EQ(NetWorkSend(out, message.data(), 20), 0);
    int in = -1;
    EXPECT_TRUE(PumpUntil([&] { return o->Connected == 1 && (in != -1 || (in = GetNewAcceptNetWork()) != -1); }))
        << "the second address was never tried";
    EXPECT_EQ(o->ConnectPending, 0);
    EXPECT_EQ(o->PeerPort, int(WinApi.htons(u_short(port_))));
    EXPECT_EQ(TwoAddresses::freed, 1) << "the list is let go of once the connection stands";
    ASSERT_NE(in, -1);
    ASSERT_TRUE(PumpUntil([&] { return GetNetWorkDataLength(in) == 20; }));
    EXPECT_EQ(ReadAll(in), message);
    EXPECT_EQ(DeleteNetworkHandle(out), 0);
    EXPECT_EQ(TwoAddresses::freed, 1);
}

// A connection deleted while notifications of its socket wait in the queue:
// Windows may give the next socket the same number, and those notifications
// must not reach it (a close would report the new connection as lost).
TEST_F(NetworkConnection, NotificationsOfADeletedSocketDoNotReachTheNextOne) {
    Peer peerA, peerB;
    int a = Accept(peerA), b = Accept(peerB);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    NetworkHandleRecord* rb = GetNetworkRecord(b);
    const uintptr_t socketA = GetNetworkRecord(a)->Socket;
    const uintptr_t socketB = rb->Socket;
    HWND window = static_cast<HWND>(g_NetworkModule.NotifyWindow);
    // Read, then close, as Winsock posts them when the peer sends and leaves.
    WinPostMessage(window, kSocketEventMessage, WPARAM(socketA), FD_READ);
    WinPostMessage(window, kSocketEventMessage, WPARAM(socketA), FD_CLOSE);
    ASSERT_EQ(DeleteNetworkHandle(a), 0);

    rb->Socket = socketA;   // the number handed out again
    PumpNetworkMessages(1);
    rb->Socket = socketB;
    EXPECT_EQ(rb->Connected, 1);
    EXPECT_EQ(GetLostNetWork(), -1);
}

// While one connection receives, the pump between its socket calls serves
// the read notification of another: that receive runs, it is not dropped.
TEST_F(NetworkConnection, AReceiveNestedForAnotherConnectionIsServed) {
    Peer peerA, peerB;
    int a = Accept(peerA), b = Accept(peerB);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    NetworkHandleRecord* ra = GetNetworkRecord(a);
    NetworkHandleRecord* rb = GetNetworkRecord(b);
    ASSERT_TRUE(peerB.Send(Frame(8, Pattern(8, 2))));
    ASSERT_TRUE(peerA.Send(Frame(9, Pattern(9, 1))));
    ASSERT_TRUE(WaitForBytes(ra, 13));
    ASSERT_TRUE(WaitForBytes(rb, 12));
    Sleep(50);   // the read notifications are queued
    EXPECT_EQ(RecvSocket(a), 0);
    EXPECT_EQ(ra->RecvCompleteBytes, 9);
    EXPECT_EQ(rb->RecvCompleteBytes, 8) << "received inside the other's receive";
    EXPECT_EQ(ReadAll(b), Pattern(8, 2));
}

// A receive ends after its time slice even while messages wait, its read
// notifications take nothing more in that message step, and the next
// steps' pumps go on with it until every message is in, in order.
TEST_F(NetworkConnection, AReceiveEndsAfterItsTimeSliceAndTheNextStepsGoOn) {
    Peer peer;
    int handle = Accept(peer);
    ASSERT_NE(handle, -1);
    NetworkHandleRecord* r = GetNetworkRecord(handle);
    Bytes data;
    const Bytes stream = FramedMessages(200, [](int) { return 3; }, data);
    ASSERT_TRUE(peer.Send(stream));
    ASSERT_TRUE(WaitForBytes(r, int(stream.size())));
    {
        ScriptedSocket script(r);
        WinApiSlotOverride<decltype(WinApi.GetTickCount)> clock(WinApi.GetTickCount, &SteppingClock::Tick);
        EXPECT_EQ(RecvSocket(handle), 0);
        const int first = GetNetWorkDataLength(handle);
        EXPECT_GT(first, 0);
        EXPECT_LT(first, int(data.size())) << "the slice ended the receive";
        EXPECT_EQ(r->RecvPending, 1);
        const int calls = Script::recvCalls;
        EXPECT_EQ(DispatchSocketEvent(r->Socket, FD_READ), 1) << "a further read notification in the same step";
        EXPECT_EQ(Script::recvCalls, calls) << "no socket call until the next step";
        EXPECT_EQ(GetNetWorkDataLength(handle), first);
        for (int step = 0; step < 1000 && GetNetWorkDataLength(handle) < int(data.size()); ++step)
            PumpNetworkMessages(1);
        PumpNetworkMessages(1);
    }
    EXPECT_EQ(r->RecvPending, 0) << "the socket is empty";
    EXPECT_EQ(ReadAll(handle), data);
}

// A peer that sends small messages without pause, faster than they are
// taken: each receive still gives the main thread back within its slice.
struct Flood {
    Peer* peer;
    const Bytes* chunk;
    std::atomic<bool> stop{false};
    static DWORD WINAPI Run(void* p) {
        auto* f = static_cast<Flood*>(p);
        const DWORD start = GetTickCount();
        while (!f->stop && GetTickCount() - start < 3000 && f->peer->Send(*f->chunk)) {
        }
        return 0;
    }
};

TEST_F(NetworkConnection, AFloodingPeerDoesNotHoldTheMainThread) {
    Peer peer;
    int handle = Accept(peer);
    ASSERT_NE(handle, -1);
    Bytes chunk;
    for (int i = 0; i < 4096; ++i) {
        Bytes framed = Frame(1, Pattern(1, i));
        chunk.insert(chunk.end(), framed.begin(), framed.end());
    }
    Flood flood{&peer, &chunk};
    HANDLE thread = CreateThread(nullptr, 0, &Flood::Run, &flood, 0, nullptr);
    ASSERT_TRUE(thread);
    Sleep(100);
    DWORD longest = 0;
    for (int step = 0; step < 5; ++step) {
        const DWORD start = GetTickCount();
        PumpNetworkMessages(1);
        RecvSocket(handle);
        const DWORD took = GetTickCount() - start;
        if (took > longest) longest = took;
    }
    flood.stop = true;
    // Its last send may wait for room: the module goes on taking.
    while (WaitForSingleObject(thread, 1) == WAIT_TIMEOUT) PumpNetworkMessages(1);
    CloseHandle(thread);
    EXPECT_LT(longest, DWORD(1000)) << "a message step's receiving";
    EXPECT_GT(GetNetWorkDataLength(handle), 0);
}

} // namespace
