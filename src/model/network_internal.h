// Shared by the network module's two files: the network lock (the lock of
// handle type 10) and the check of a network handle argument.
// Main thread only.
#pragma once
#include "core/win_api.h"
#include "model/network_module.h"

namespace DuZiz {

// Holds the lock of handle type 10 for one scope, when the type is
// registered on entry.
class NetworkLock {
public:
    NetworkLock(const char* file, int line) : held_(EnterHandleTypeLock(kHandleTypeNetwork, file, line) == 0) {}
    ~NetworkLock() {
        if (held_) LeaveHandleTypeLock(kHandleTypeNetwork);
    }
    NetworkLock(const NetworkLock&) = delete;
    NetworkLock& operator=(const NetworkLock&) = delete;
    bool held() const { return held_; }
private:
    bool held_;
};

#define NETWORK_LOCK(name) NetworkLock name(__FILE__, __LINE__)

// The library's check of a handle argument: type 10 registered, the type
// bits, the slot and the check value; a pending load is waited for.
NetworkHandleRecord* CheckNetworkHandle(int handle, bool waitForLoads = true);

// The first record whose socket is `socket`, or null.
NetworkHandleRecord* FindNetworkRecordBySocket(SOCKET socket);

// Copies the peer's address and port out of a socket address.
void StorePeerAddress(NetworkHandleRecord* record, const sockaddr* address);

// Fills a new connection's flags and empties its rings.
void SetUpConnectionRecord(NetworkHandleRecord* record, int useIPv6);

} // namespace DuZiz
