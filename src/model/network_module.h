// The network module: TCP connections behind handles of type 10, driven by
// Winsock's window-message notifications. Every socket of the module is
// selected on the module's own message-only window (the notify window) with
// the message WM_USER + 261 (wParam the socket, lParam the event in the low
// 16 bits and the Winsock error in the high 16 bits); the library's message
// step pumps that window, and each notification goes to the accept, the
// receive or the send of the connection, or changes its state flags.
//
// Framing, both directions: a signed 32-bit length in little-endian order
// (as it lies in memory) followed by that many data bytes. Received data is
// kept without the prefixes in the connection's receive ring; the bytes of
// messages that arrived whole are counted and can be read out. Data handed
// to the send ring leaves as one message per send pass, the message taking
// the ring's whole content at the moment its prefix goes out.
//
// Use: StartUpNetwork, then PreparePortNetWork to listen (new connections
// come from GetNewAcceptNetWork) or ConnectNetWork to call out; NetWorkSend,
// GetNetWorkDataLength and NetWorkRecv move data; GetLostNetWork hands out
// each connection the peer closed and lets the next message step delete it;
// DeleteNetworkHandle ends a connection at once; ShutDownNetwork ends all.
// The library's start-up does not start the module: until StartUpNetwork
// the pump and the shut-down return 0 at once and touch nothing, and a
// socket message that reaches a window of the library is passed on as is.
//
// Bad input: a handle of another type, a stale or a negative handle gives
// -1 without a log line. A length prefix that is negative, or so large that
// the receive ring's sizes leave 32-bit range, and a receive ring that
// cannot grow, are logged; the connection is marked in error, its received
// data dropped, and the next message step deletes it. Socket errors (would
// block, reset, closed) end a transfer with 0; it resumes at the next
// notification. A receive or a send goes on while the socket takes or
// gives bytes and ends only when it would block (or the message stream is
// through), so a transfer cut at a segment boundary never waits for a
// notification that Winsock does not send; a length prefix that comes in
// pieces is gathered in the record. A receive also ends once it has run
// kReceiveSliceMs, so a peer that sends faster than the messages are taken
// cannot hold the main thread: its read notifications are then passed over
// until the next message step's pump, which goes on with the receive.
//
// Limits: 8,192 network handles; one listening socket at a time.
//
// Threads: main (window) thread only. Every operation runs under the lock
// of handle type 10 (recursive): a receive or a send pumps the notify
// window between its socket calls, so notifications of other connections
// are served in the middle of it. At most one receive and one send run per
// connection; a nested one on the same connection returns -1 and the
// running one goes on.
#pragma once
#include "core/handle_manager.h"
#include "core/ring_buffer.h"
#include <cstdint>

namespace DuZiz {

constexpr unsigned kSocketEventMessage = 0x0400 + 261;   // WM_USER + 261
constexpr int kMaxNetworkHandles = 8192;
// The longest framed message taken from a peer; a longer length prefix
// ends that connection (logged as a bad data size) before anything is
// reserved for it.
constexpr int32_t kMaxNetworkMessageBytes = 16 << 20;
// The longest one receive runs in one message step.
constexpr int kReceiveSliceMs = 200;

struct NetworkModuleState {
    int ListenHandle;          // the listening handle, -1 none
    int Initialised;           // 1 while started
    void* WorkBufferA;         // tracked blocks freed by the shut-down (none are made)
    void* WorkBufferB;
    void* NotifyWindow;        // HWND of the notify window
    int FramingOff;            // 0: new connections frame their data
    int AutoDeleteOff;         // 0: new connections are deleted once lost and handed out
    int WindowClosed;          // set when the notify window is destroyed
    void* WorkerThread;        // a worker thread's handle, or null (none is started)
    volatile int WorkerThreadEnded;
    volatile int WorkerStopRequest;
    unsigned ReceiveStep;      // counts the message step's pumps (with 1)
};
extern NetworkModuleState g_NetworkModule;

struct NetworkHandleRecord {
    HandleHeader header;
    int NotifyOnly;            // non-zero: read/write events only set the ready flags
    int AuxFlagA;
    int Valid;                 // 1: a usable connection
    int UseIPv6;
    int HasError;              // 1: failed inside the module; final
    int ConnectPending;        // 1 while an outgoing connection is on its way
    int Connected;
    int DeleteReady;           // 1: handed out as lost; the pump may delete it
    int AuxFlagB;
    int Accepted;              // 1: accepted and not yet handed out
    int Framing;               // 1: buffered and length-framed
    int AutoDelete;
    uintptr_t Socket;          // INVALID_SOCKET when none
    int RecvRemaining;         // data bytes of the incoming message still to come
    RingBuffer RecvBuffer;
    int RecvMessageSize;
    int RecvCompleteBytes;     // bytes of whole messages in RecvBuffer
    RingBuffer SendBuffer;
    int SendRemaining;         // data bytes of the outgoing message still to send
    int SendPrefixRemaining;   // bytes of its prefix still to send
    unsigned char PeerIPv4[4];         // network order
    uint16_t PeerIPv6[8];              // network order
    int PeerPort;              // the address's port field as it lies: network order
    int ReadReady;
    int WriteReady;
    int ReceiveBusy;           // 1 while RecvSocket runs on this connection
    int SendBusy;              // 1 while SendSocket runs on this connection
    int RecvPrefixHave;        // bytes of the incoming length prefix taken so far
    unsigned char RecvPrefix[4];
    int RecvPending;           // 1: a receive ran out of time with data left
    unsigned RecvSpentStep;    // the step in which it ran out
    void* ConnectAddresses;    // an outgoing connection's resolved addresses (addrinfo), null once it stands or all failed
    const void* ConnectNext;   // the address to try when the current one fails
};

// Life cycle. 0, or -1 (logged) when Winsock, the handle type or the
// notify window cannot be had; a started module answers 0.
int StartUpNetwork();
// Always 0. Waits at most kWorkerStopLimitMs for a worker thread.
int ShutDownNetwork();
constexpr int kWorkerStopLimitMs = 3000;

// The message step's pump: with deleteFinished 1 first deletes the
// connections in error and the lost ones handed out (with AutoDelete) and
// goes on with the receives that ran out of time; then delivers the notify
// window's queue. Always 0.
int PumpNetworkMessages(int deleteFinished);
// One notification: 1 handled, 0 for a socket of no handle (logged) or
// while the module is stopped (not logged), or the accept's result.
int DispatchSocketEvent(uintptr_t socket, unsigned eventWord);
// -1 while stopped, else the handle manager's result.
int DeleteNetworkHandle(int handle);
// Logs the formatted UTF-16 text with the last Winsock error; always -1.
int LogNetworkError(const wchar_t* format, ...);

// Connections.
int AcceptNetWork();            // 1, or -1
int RecvSocket(int handle);     // 0, or -1 refused / in error
int SendSocket(int handle);     // 0, or -1 refused

// Listens on `port` (1-65535) over IPv4 or IPv6, on the loopback address
// only when localOnly is 1, else on every address. 0, or -1 (logged) when
// the socket cannot be bound or a listening socket exists already.
int PreparePortNetWork(int port, int useIPv6, int localOnly);
// Closes the listening socket; 0, or -1 when none.
int StopListenNetWork();
// Starts a connection to `host` (a name or a numeric address) and `port`;
// the new handle, or -1 (logged). It completes in the background: the
// handle's connect flags follow, and data handed over before goes out then.
// A name may stand for several addresses ("localhost" for ::1 and
// 127.0.0.1): each is tried in the order the resolver gives them until one
// takes the connection; when none does, the handle stays unconnected.
int ConnectNetWork(const char* host, int port);
// The oldest accepted connection not handed out yet, or -1.
int GetNewAcceptNetWork();
// A connection the peer closed, not handed out yet, or -1. Once handed out
// the next message step deletes it when its AutoDelete is set; its
// received data stays readable until then.
int GetLostNetWork();
// Bytes of whole received messages, or -1 for a bad handle.
int GetNetWorkDataLength(int handle);
// Takes `length` bytes of whole messages; -1 when fewer are there.
int NetWorkRecv(int handle, void* buffer, int length);
// Queues `length` bytes as data and starts sending; 0, or -1 for a bad
// handle or length or when the send ring cannot grow (the connection is
// then in error).
int NetWorkSend(int handle, const void* data, int length);

// The record of a valid network handle, or null.
NetworkHandleRecord* GetNetworkRecord(int handle);

} // namespace DuZiz
