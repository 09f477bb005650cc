// Throughput of the pixel-format conversion blit for the common pairs on a
// 1920 x 1080 image, against memcpy of the destination's bytes measured in
// the same run. Each figure is the best of several rounds, in MB/s of
// destination bytes (1 MB = 1,000,000 bytes).
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include "graphics/base_image.h"
#include "graphics/convert_blit.h"

namespace {

using namespace DuZiz;

constexpr int kWidth = 1920, kHeight = 1080, kRounds = 15;

double Seconds() {
    // The counter's frequency is fixed while the system runs, so it is asked for once, on the
    // first call.
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

template <class F>
double Best(F&& f) {
    double best = 1e9;
    for (int i = 0; i < kRounds; ++i) {
        double t0 = Seconds();
        f();
        double t = Seconds() - t0;
        if (t < best) best = t;
    }
    return best;
}

// The byte counts must agree with the formats their setters fill in, because the row pitches and
// the byte total are worked out from them.
struct Pair {
    const char* name;
    int (*setSrc)(ColorFormat*);
    int srcBytes;
    int (*setDst)(ColorFormat*);
    int dstBytes;
};

} // namespace

int main() {
    const Pair kPairs[] = {
        {"X8R8G8B8 -> A8R8G8B8", SetColorFormatX8R8G8B8, 4, SetColorFormatA8R8G8B8, 4},
        {"A8R8G8B8 -> X8R8G8B8", SetColorFormatA8R8G8B8, 4, SetColorFormatX8R8G8B8, 4},
        {"A8R8G8B8 -> A8B8G8R8", SetColorFormatA8R8G8B8, 4, SetColorFormatA8B8G8R8, 4},
        {"R5G6B5 -> X8R8G8B8", SetColorFormatR5G6B5, 2, SetColorFormatX8R8G8B8, 4},
    };
    // All three buffers have room for 4 bytes a pixel, 8,294,400 bytes. The 2-byte source format
    // uses just the first half of src.
    std::vector<uint8_t> src(size_t(kWidth) * kHeight * 4), dst(src.size()), copy(src.size());
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 2654435761u >> 13);
    std::printf("Conversion blit, %d x %d, best of %d rounds\n", kWidth, kHeight, kRounds);
    std::printf("%-24s %10s %10s %8s\n", "pair", "MB/s", "memcpy", "ratio");
    for (const Pair& p : kPairs) {
        ColorFormat s, d;
        p.setSrc(&s);
        p.setDst(&d);
        const int rect[4] = {0, 0, kWidth, kHeight};
        // Counts destination bytes, so the 16-bit pair is rated on the 4 bytes it writes per pixel
        // and not the 2 it reads.
        size_t bytes = size_t(kWidth) * kHeight * p.dstBytes;
        double blit = Best([&] {
            ConvertImageFormatBlit(dst.data(), kWidth * p.dstBytes, &d, src.data(), kWidth * p.srcBytes, &s, nullptr,
                                   0, nullptr, rect, 0, 0, 0, 0, 0, 0, 0, 0);
        });
        // Copies as many bytes as the blit writes, into a buffer of its own, so the two rates can
        // be divided directly.
        double mem = Best([&] { std::memcpy(copy.data(), src.data(), bytes); });
        double blitRate = double(bytes) / blit / 1e6, memRate = double(bytes) / mem / 1e6;
        std::printf("%-24s %10.0f %10.0f %7.0f%%\n", p.name, blitRate, memRate, 100.0 * blitRate / memRate);
    }
    return 0;
}
