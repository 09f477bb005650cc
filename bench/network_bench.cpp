// Receive throughput of the network module's framed connections over the
// loopback, against plain blocking recv calls on a socket of the same kind
// fed the same bytes in the same run: framed (a recv for the prefix, one
// for the data, as the module makes) and in bulk (1 MiB reads). A sender thread writes 2 MiB as
// framed messages of one size; the module side pumps its notify window as
// the message step does and takes whole messages out as they complete.
#include "core/win_api.h"
#include "model/network_module.h"
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kTotalBytes = 2 << 20;

struct SendJob {
    SOCKET socket;
    std::vector<unsigned char> stream;   // the framed messages, once
    int repeat;
};

DWORD WINAPI SendAll(void* argument) {
    auto* job = static_cast<SendJob*>(argument);
    for (int i = 0; i < job->repeat; ++i) {
        size_t done = 0;
        while (done < job->stream.size()) {
            int n = WinApi.send(job->socket, reinterpret_cast<const char*>(job->stream.data() + done),
                                int(job->stream.size() - done), 0);
            if (n <= 0) return 1;
            done += size_t(n);
        }
    }
    return 0;
}

SOCKET ConnectTo(int port) {
    SOCKET s = WinApi.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = WinApi.inet_addr("127.0.0.1");
    a.sin_port = WinApi.htons(u_short(port));
    if (WinApi.connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        WinApi.closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

int ListenSomewhere() {
    for (int port = 41000; port < 41400; port += 7)
        if (PreparePortNetWork(port, 0, 1) == 0) return port;
    return 0;
}

SendJob MakeJob(SOCKET s, int messageSize) {
    SendJob job{s, {}, 0};
    int perStream = (kTotalBytes / 4) / (messageSize + 4);
    if (perStream < 1) perStream = 1;
    for (int m = 0; m < perStream; ++m) {
        unsigned char prefix[4];
        int32_t length = messageSize;
        std::memcpy(prefix, &length, 4);
        job.stream.insert(job.stream.end(), prefix, prefix + 4);
        for (int i = 0; i < messageSize; ++i) job.stream.push_back(static_cast<unsigned char>(i * 13 + m));
    }
    job.repeat = kTotalBytes / int(job.stream.size());
    return job;
}

double Seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return double(to.QuadPart - from.QuadPart) / double(f.QuadPart);
}

// The module's side: pumps until every data byte has come and been taken.
double ModuleReceive(int port, int messageSize, long long* dataBytes) {
    SOCKET s = ConnectTo(port);
    if (s == INVALID_SOCKET) return -1;
    int handle = -1;
    for (int i = 0; i < 5000 && handle == -1; ++i) {
        PumpNetworkMessages(1);
        handle = GetNewAcceptNetWork();
        if (handle == -1) Sleep(1);
    }
    if (handle == -1) return -1;
    SendJob job = MakeJob(s, messageSize);
    const long long want = (long long)(job.stream.size() / (messageSize + 4)) * messageSize * job.repeat;
    std::vector<unsigned char> out(1 << 20);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    HANDLE thread = CreateThread(nullptr, 0, &SendAll, &job, 0, nullptr);
    long long got = 0;
    while (got < want) {
        PumpNetworkMessages(1);
        int n = GetNetWorkDataLength(handle);
        while (n > 0) {
            int take = n < int(out.size()) ? n : int(out.size());
            NetWorkRecv(handle, out.data(), take);
            got += take;
            n -= take;
        }
        QueryPerformanceCounter(&end);
        if (Seconds(start, end) > 120) break;   // stalled: reported as failed
    }
    QueryPerformanceCounter(&end);
    if (got < want) got = 0;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    WinApi.closesocket(s);
    DeleteNetworkHandle(handle);
    *dataBytes = got;
    return Seconds(start, end);
}

// The references: the same stream read with blocking recv calls, either in
// large reads into one buffer or framed, a prefix and then its data.
int RecvExactly(SOCKET s, char* into, int count) {
    int done = 0;
    while (done < count) {
        int n = WinApi.recv(s, into + done, count - done, 0);
        if (n <= 0) return -1;
        done += n;
    }
    return done;
}

double PlainReceive(int messageSize, bool framed, long long* bytes) {
    SOCKET listener = WinApi.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = WinApi.inet_addr("127.0.0.1");
    int port = 0;
    for (int p = 42000; p < 42400 && !port; p += 7) {
        a.sin_port = WinApi.htons(u_short(p));
        if (WinApi.bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = p;
    }
    if (!port || WinApi.listen(listener, 1) != 0) return -1;
    SOCKET s = ConnectTo(port);
    SOCKET in = WinApi.accept(listener, nullptr, nullptr);
    SendJob job = MakeJob(s, messageSize);
    const long long want = (long long)job.stream.size() * job.repeat;
    std::vector<char> out(1 << 20);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    HANDLE thread = CreateThread(nullptr, 0, &SendAll, &job, 0, nullptr);
    long long got = 0;
    while (got < want) {
        // Prefixes included: the plain side moves the same bytes.
        int n;
        if (framed) {
            int32_t length = 0;
            if (RecvExactly(in, reinterpret_cast<char*>(&length), 4) != 4 || length != messageSize) break;
            n = 4 + RecvExactly(in, out.data(), length);
        } else {
            n = WinApi.recv(in, out.data(), int(out.size()), 0);
        }
        if (n <= 0) break;
        got += n;
    }
    QueryPerformanceCounter(&end);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    WinApi.closesocket(s);
    WinApi.closesocket(in);
    WinApi.closesocket(listener);
    *bytes = got;
    return Seconds(start, end);
}

} // namespace

int main() {
    EnsureWindowsApi();
    if (StartUpNetwork() != 0) {
        std::printf("the network module did not start\n");
        return 1;
    }
    int port = ListenSomewhere();
    if (!port) {
        std::printf("no loopback port to listen on\n");
        return 1;
    }
    std::printf("framed receive over the loopback, %d MiB a run\n", kTotalBytes >> 20);
    std::printf("%10s %14s %18s %18s %14s\n", "message", "module MiB/s", "framed recv MiB/s", "bulk recv MiB/s",
                "module/framed");
    for (int size : {64, 1024, 16384, 262144}) {
        long long moduleBytes = 0, framedBytes = 0, bulkBytes = 0;
        double module = ModuleReceive(port, size, &moduleBytes);
        double framed = PlainReceive(size, true, &framedBytes);
        double bulk = PlainReceive(size, false, &bulkBytes);
        if (module <= 0 || framed <= 0 || bulk <= 0 || moduleBytes == 0) {
            std::printf("%10d  failed\n", size);
            continue;
        }
        // All on the bytes of the stream, prefixes included.
        double m = double(moduleBytes) * (size + 4) / size / module / 1048576.0;
        double f = double(framedBytes) / framed / 1048576.0, b = double(bulkBytes) / bulk / 1048576.0;
        std::printf("%10d %14.2f %18.2f %18.2f %14.2f\n", size, m, f, b, m / f);
        std::fflush(stdout);
    }
    ShutDownNetwork();
    return 0;
}
