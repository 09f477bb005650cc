// The Live2D support string against std::string, in one run: making and
// destroying texts below the inline limit (no heap block) and above it (one
// tracked block), comparing strings of equal length whose texts differ
// (the stored hash answers without reading bytes) against memcmp of the
// same texts, and the cached wide conversion against a fresh
// MultiByteToWideChar per call. One tracked block stays live throughout,
// as in a running library, so the heap keeps its chunk between calls.
#include "core/tracked_memory.h"
#include "model/live2d_string.h"
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using DuZiz::D_csmString;

namespace {

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

template <class F> double NanosecondsPerCall(int calls, F&& f) {
    double start = Seconds();
    for (int i = 0; i < calls; ++i) f(i);
    return (Seconds() - start) * 1e9 / calls;
}

volatile int g_sink;

} // namespace

int main() {
    constexpr int kCalls = 200000;
    void* live = DuZiz::TrackedAlloc(16, "bench", 1);
    std::vector<std::string> shortTexts, longTexts;
    for (int i = 0; i < 64; ++i) {
        shortTexts.push_back("ParamAngle" + std::to_string(1000 + i) + std::string(20, 'x'));
        longTexts.push_back("PartArmLeft" + std::to_string(1000 + i) + std::string(120, 'y'));
    }
    std::printf("Live2D string against std::string, %d calls each (ns per call)\n", kCalls);
    for (auto* texts : {&shortTexts, &longTexts}) {
        size_t length = (*texts)[0].size();
        double ours = NanosecondsPerCall(kCalls, [&](int i) {
            D_csmString s((*texts)[size_t(i) & 63].c_str());
            g_sink = s.TextLength;
        });
        double reference = NanosecondsPerCall(kCalls, [&](int i) {
            std::string s((*texts)[size_t(i) & 63].c_str());
            g_sink = int(s.size());
        });
        std::printf("  make and destroy, %3zu bytes: D_csmString %7.1f   std::string %7.1f\n", length, ours,
                    reference);
    }
    std::vector<D_csmString*> made;
    for (const std::string& t : longTexts) made.push_back(new D_csmString(t.c_str()));
    double same = NanosecondsPerCall(kCalls, [&](int i) {
        g_sink = made[size_t(i) & 63]->SameAs(*made[size_t(i + 1) & 63]);
    });
    double byBytes = NanosecondsPerCall(kCalls, [&](int i) {
        const std::string& a = longTexts[size_t(i) & 63];
        const std::string& b = longTexts[size_t(i + 1) & 63];
        g_sink = a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
    });
    std::printf("  equal length, other text:  SameAs %7.1f   size + memcmp %7.1f\n", same, byBytes);
    double cached = NanosecondsPerCall(kCalls, [&](int i) { g_sink = made[size_t(i) & 63]->ToWide()[0]; });
    double fresh = NanosecondsPerCall(kCalls, [&](int i) {
        wchar_t out[256];
        const std::string& a = longTexts[size_t(i) & 63];
        g_sink = MultiByteToWideChar(CP_UTF8, 0, a.c_str(), -1, out, 256);
    });
    std::printf("  wide text, %3zu bytes:      ToWide %7.1f   MultiByteToWideChar %7.1f\n", longTexts[0].size(),
                cached, fresh);
    for (D_csmString* s : made) delete s;
    DuZiz::TrackedFree(live);
    return 0;
}
