// A stand-in ASIO driver, built from our own source: an in-process COM
// server whose object is an ASIO driver with two output channels of the
// sample type the test asks for (32-bit little-endian integers unless set).
// Once started, a thread of its own switches between the two halves of the
// double buffer at the pace of the sample rate, calls the host's buffer
// switch and keeps what the host wrote (up to ten seconds a channel, as
// floats from -1 to 1) for the tests, which also read its call counts.
// The tests register it in the prefix's registry themselves.
#include <windows.h>
#include <unknwn.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>
#include "sound_movie/asio_interface.h"

using namespace DuZiz;

#define EXPORT extern "C" __declspec(dllexport)

namespace {

// {0000ABCD-4B1F-4E8B-9A31-7C5D2E0F4A11}: sorts near the front of the
// class list, which the host searches key by key.
const CLSID kStandinClsid = {0x0000ABCD, 0x4B1F, 0x4E8B, {0x9A, 0x31, 0x7C, 0x5D, 0x2E, 0x0F, 0x4A, 0x11}};
const IID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kIidClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr int kCaptureFrames = 441000;

long g_sampleType = kAsioInt32Lsb;
volatile LONG g_objects = 0;
// These counters only ever rise while the DLL stays loaded, so a test that follows another
// compares differences, not absolute values. They are changed with interlocked calls because the
// driver's own thread counts switches while the host's threads count the rest.
volatile LONG g_switches = 0, g_outputReady = 0, g_starts = 0, g_stops = 0, g_disposes = 0, g_inits = 0;
CRITICAL_SECTION g_captureLock;
// Both vectors are guarded by g_captureLock and grow and empty together, so the size of g_left
// speaks for both.
std::vector<float> g_left, g_right;

int BytesOf(long type) {
    switch (type) {
    case kAsioInt16Lsb: case kAsioInt16Msb: return 2;
    case kAsioInt24Lsb: case kAsioInt24Msb: return 3;
    default: return 4;
    }
}

// One sample of the host's buffer as a float from -1 to 1.
float Read(const unsigned char* p, long type) {
    // The bytes are first put into little-endian order, whichever way the host wrote them, so that
    // each case below can copy them straight into a native value. Type numbers below kAsioInt16Lsb
    // are taken as big-endian.
    unsigned char b[4] = {0, 0, 0, 0};
    const int n = BytesOf(type);
    const bool big = type < kAsioInt16Lsb;
    for (int i = 0; i < n; ++i) b[i] = big ? p[n - 1 - i] : p[i];
    switch (type) {
    case kAsioInt16Lsb: case kAsioInt16Msb: {
        int16_t v;
        std::memcpy(&v, b, 2);
        return v / 32768.0f;
    }
    case kAsioInt24Lsb: case kAsioInt24Msb: {
        // The three bytes go into the top of the 32-bit value, which puts their sign bit in the
        // right place and lets the 32-bit divisor serve: bytes 00 00 40 give 0x40000000, divided
        // by 2^31 that is 0.5.
        int32_t v = int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24);
        return float(v / 2147483648.0);
    }
    case kAsioFloat32Lsb: case kAsioFloat32Msb: {
        float v;
        std::memcpy(&v, b, 4);
        return v;
    }
    default: {
        int32_t v;
        std::memcpy(&v, b, 4);
        return float(v / 2147483648.0);
    }
    }
}

// The driver object the host talks to. createBuffers must come before start, which fails without
// callbacks; the thread then runs Loop until stop, disposeBuffers or the destructor ends it. A
// non-null callbacks_ means that buffers exist, a non-null thread_ that the thread has been
// started and not yet joined.
class StandinDriver : public IAsio {
public:
    StandinDriver() { InterlockedIncrement(&g_objects); }
    virtual ~StandinDriver() {
        // The thread works on this object and its buffers, so it is joined before anything is
        // freed. A host that only releases the driver therefore still raises the stop and dispose
        // counts.
        stop();
        disposeBuffers();
        InterlockedDecrement(&g_objects);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // ASIO has no interface id of its own: hosts pass the driver's class id as the interface
        // id as well, so both are answered with the same pointer.
        if (IsEqualGUID(iid, kIidUnknown) || IsEqualGUID(iid, kStandinClsid)) {
            *out = static_cast<IAsio*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return ULONG(n);
    }

    AsioBool init(void*) override {
        InterlockedIncrement(&g_inits);
        return 1;
    }
    void getDriverName(char* name) override { std::strcpy(name, "Kivo stand-in"); }
    long getDriverVersion() override { return 1; }
    void getErrorMessage(char* text) override { text[0] = 0; }
    AsioError start() override {
        if (!callbacks_ || thread_) return -1000;
        // Set before the thread exists, because Loop ends as soon as it reads 0.
        running_ = 1;
        thread_ = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
        if (!thread_) return -1000;
        InterlockedIncrement(&g_starts);
        return kAsioOk;
    }
    AsioError stop() override {
        if (!thread_) return kAsioOk;
        running_ = 0;
        // Once this returns, no further buffer switch can come, which is what lets disposeBuffers
        // free the memory. It must not be reached from within bufferSwitch: the thread would wait
        // for itself forever.
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
        InterlockedIncrement(&g_stops);
        return kAsioOk;
    }
    AsioError getChannels(long* inputs, long* outputs) override {
        *inputs = 0;
        *outputs = 2;
        return kAsioOk;
    }
    AsioError getLatencies(long* input, long* output) override {
        *input = 0;
        *output = size_;
        return kAsioOk;
    }
    // A granularity of -1 tells an ASIO host that sizes go in powers of two. createBuffers itself
    // takes any size from 64 to 2048.
    AsioError getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) override {
        *minimum = 64;
        *maximum = 2048;
        *preferred = 512;
        *granularity = -1;
        return kAsioOk;
    }
    AsioError canSampleRate(AsioSampleRate rate) override { return rate >= 8000 && rate <= 192000 ? kAsioOk : -995; }
    AsioError getSampleRate(AsioSampleRate* rate) override {
        *rate = rate_;
        return kAsioOk;
    }
    AsioError setSampleRate(AsioSampleRate rate) override {
        if (canSampleRate(rate) != kAsioOk) return -995;
        rate_ = rate;
        return kAsioOk;
    }
    AsioError getClockSources(AsioClockSource*, long* count) override {
        *count = 0;
        return kAsioOk;
    }
    AsioError setClockSource(long) override { return kAsioOk; }
    AsioError getSamplePosition(AsioSamples* position, AsioTimeStamp* stamp) override {
        std::memset(position, 0, sizeof *position);
        std::memset(stamp, 0, sizeof *stamp);
        return kAsioOk;
    }
    AsioError getChannelInfo(AsioChannelInfo* info) override {
        if (info->channel < 0 || info->channel > 1 || info->isInput) return -998;
        info->isActive = 0;
        info->channelGroup = 0;
        // Reports the type the test has set now; a host that asks before createBuffers sees the
        // type its buffers will have, as long as the test does not change it in between.
        info->type = g_sampleType;
        std::strcpy(info->name, info->channel ? "Right" : "Left");
        return kAsioOk;
    }
    AsioError createBuffers(AsioBufferInfo* infos, long channels, long bufferSize, AsioCallbacks* callbacks) override {
        if (channels != 2 || bufferSize < 64 || bufferSize > 2048 || !callbacks) return -998;
        // Frees the buffers of an earlier call, stopping its thread first. With none to free it
        // returns an error, which does not matter here.
        disposeBuffers();
        size_ = bufferSize;
        // A copy for the life of these buffers: a later AsioStandinSetSampleType must not change
        // the sample width while Loop steps through memory sized for the old one.
        type_ = g_sampleType;
        const size_t bytes = size_t(bufferSize) * size_t(BytesOf(type_));
        for (int c = 0; c < 2; ++c) {
            if (infos[c].isInput || infos[c].channelNum != c) return -998;
            for (int h = 0; h < 2; ++h) {
                memory_[c][h] = new (std::nothrow) unsigned char[bytes]();
                infos[c].buffers[h] = memory_[c][h];
            }
        }
        // Only the pointer is kept, so the host's structure has to stay valid until
        // disposeBuffers.
        callbacks_ = callbacks;
        return kAsioOk;
    }
    AsioError disposeBuffers() override {
        if (!callbacks_) return -997;
        stop();
        for (auto& channel : memory_)
            for (unsigned char*& half : channel) {
                delete[] half;
                half = nullptr;
            }
        callbacks_ = nullptr;
        InterlockedIncrement(&g_disposes);
        return kAsioOk;
    }
    AsioError controlPanel() override { return kAsioOk; }
    AsioError future(long, void*) override { return -997; }
    AsioError outputReady() override {
        InterlockedIncrement(&g_outputReady);
        return kAsioOk;
    }

    // Skips the range check of setSampleRate and calls the host on the caller's thread. Loop reads
    // rate_ on each pass, so a running stream takes up the new pace too.
    void ChangeRate(double rate) {
        rate_ = rate;
        if (callbacks_ && callbacks_->sampleRateDidChange) callbacks_->sampleRateDidChange(rate);
    }

private:
    static DWORD WINAPI Run(void* self) {
        static_cast<StandinDriver*>(self)->Loop();
        return 0;
    }
    void Loop() {
        long half = 0;
        const int bytes = BytesOf(type_);
        const DWORD start = GetTickCount();
        double played = 0;
        while (running_) {
            // The host fills this half during the call, and the capture below reads it straight
            // afterwards, so only what was written by the time of the return is kept. The lock is
            // not held here, so a slow host does not block AsioStandinTakeCapture.
            callbacks_->bufferSwitch(half, 1);
            InterlockedIncrement(&g_switches);
            EnterCriticalSection(&g_captureLock);
            // When the capture is full, further frames are dropped while the switches go on as
            // before; taking the capture makes room again.
            for (long i = 0; i < size_ && int(g_left.size()) < kCaptureFrames; ++i) {
                g_left.push_back(Read(memory_[0][half] + i * bytes, type_));
                g_right.push_back(Read(memory_[1][half] + i * bytes, type_));
            }
            LeaveCriticalSection(&g_captureLock);
            half ^= 1;
            // Keep to the rate: the next switch when the device would need it.
            played += double(size_) / rate_;
            // Compares total time played with total time elapsed, so rounding in Sleep does not
            // add up. With 512 frames at 44100 a pass adds about 11.6 ms: the first sleeps up to
            // 11 ms, and later ones make up the remainder. A late thread does not sleep until it
            // has caught up. The unsigned subtraction stays right when the tick count wraps.
            const double elapsed = double(GetTickCount() - start) / 1000.0;
            if (played > elapsed) Sleep(DWORD((played - elapsed) * 1000.0));
        }
    }

    // Starts at 1 for the creator, which CreateInstance gives up again.
    volatile LONG refs_ = 1;
    volatile LONG running_ = 0;
    HANDLE thread_ = nullptr;
    double rate_ = 44100.0;
    long size_ = 0;
    long type_ = kAsioInt32Lsb;
    unsigned char* memory_[2][2] = {};
    AsioCallbacks* callbacks_ = nullptr;
};

StandinDriver* g_last = nullptr;

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualGUID(iid, kIidUnknown) || IsEqualGUID(iid, kIidClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is a static object that is never deleted, so its reference counts are fixed
    // numbers and QueryInterface need not add one.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        auto* driver = new (std::nothrow) StandinDriver;
        if (!driver) return E_OUTOFMEMORY;
        HRESULT hr = driver->QueryInterface(iid, out);
        // Drops the creator's reference. After a successful query the count goes from 2 to 1, held
        // by the caller; after a failed one it goes from 1 to 0 and the driver deletes itself.
        driver->Release();
        if (SUCCEEDED(hr)) g_last = driver;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    // Done at process attach, so that the lock is ready before any export or driver thread can use
    // it.
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_captureLock);
    return TRUE;
}

EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!IsEqualGUID(clsid, kStandinClsid)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

// Only driver objects count here; a host holding just the factory does not keep the DLL loaded.
EXPORT HRESULT WINAPI DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }

// The tests' side.
EXPORT void AsioStandinSetSampleType(long type) { g_sampleType = type; }

// The values are read one after another without a lock, so with the thread running the switch
// count may already be ahead of the others.
EXPORT void AsioStandinCounts(long* inits, long* starts, long* switches, long* outputReady, long* stops,
                              long* disposes, long* objects) {
    *inits = g_inits;
    *starts = g_starts;
    *switches = g_switches;
    *outputReady = g_outputReady;
    *stops = g_stops;
    *disposes = g_disposes;
    *objects = g_objects;
}

// Copies up to maxFrames captured frames and forgets them; the count.
EXPORT int AsioStandinTakeCapture(float* left, float* right, int maxFrames) {
    EnterCriticalSection(&g_captureLock);
    int n = int(g_left.size()) < maxFrames ? int(g_left.size()) : maxFrames;
    if (n > 0) {
        std::memcpy(left, g_left.data(), size_t(n) * sizeof(float));
        std::memcpy(right, g_right.data(), size_t(n) * sizeof(float));
    }
    // Everything goes, including frames beyond maxFrames, so the next capture starts with sound
    // played after this call. A maxFrames of 0 simply discards what was kept.
    g_left.clear();
    g_right.clear();
    LeaveCriticalSection(&g_captureLock);
    return n;
}

// As a device whose clock changed: tells the host the new rate.
EXPORT void AsioStandinChangeRate(double rate) {
    if (g_last && g_objects > 0) g_last->ChangeRate(rate);
}
