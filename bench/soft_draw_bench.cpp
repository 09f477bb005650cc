// Throughput of the software renderer's filled box and line on a
// 1920 x 1080 32-bit image in blend modes 0 (copy) and 1 (alpha blend at
// 128), against memset and memcpy of the same bytes in the same run.
// Figures are MB/s of destination pixels written (4 bytes a pixel).
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg.h"
#include "graphics/soft/memimg_draw.h"
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Runs body until at least `minimum` seconds have passed; MB/s of
// bytesPerRun per run.
template <class Body>
double MegabytesPerSecond(double bytesPerRun, Body&& body, double minimum = 0.5) {
    body();   // warm
    int runs = 0;
    const double start = Seconds();
    double now;
    do {
        body();
        ++runs;
        now = Seconds();
    } while (now - start < minimum);
    return bytesPerRun * runs / (now - start) / 1e6;
}

} // namespace

int main() {
    MemImg_BuildTables();
    MemImg_SetDrawBright(0x00FFFFFF);
    const IntRect whole = {0, 0, kWidth, kHeight};
    MemImg_SetDrawArea(&whole);
    MEMIMG image{};
    if (MemImg_CreatePlain(&image, kWidth, kHeight, 1) != 0) {
        std::printf("could not create the image\n");
        return 1;
    }
    const double frameBytes = double(kWidth) * kHeight * 4;
    const size_t frameSize = size_t(frameBytes);
    std::vector<uint8_t> a(frameSize), b(frameSize, 1);

    const double memsetRate = MegabytesPerSecond(frameBytes, [&] { std::memset(a.data(), 0x5A, a.size()); });
    const double memcpyRate = MegabytesPerSecond(frameBytes, [&] { std::memcpy(a.data(), b.data(), a.size()); });
    std::printf("reference: memset %.0f MB/s, memcpy %.0f MB/s (%.1f MB a frame)\n", memsetRate, memcpyRate,
                frameBytes / 1e6);

    // Lines: a fixed set of random lines across the image, long enough that
    // the per-line set-up is small beside the pixels.
    std::mt19937 rng(1);
    struct L { int x1, y1, x2, y2; };
    std::vector<L> lines(2000);
    double linePixels = 0;
    for (auto& l : lines) {
        l = {int(rng() % kWidth), int(rng() % kHeight), int(rng() % kWidth), int(rng() % kHeight)};
        const int dx = l.x2 > l.x1 ? l.x2 - l.x1 : l.x1 - l.x2, dy = l.y2 > l.y1 ? l.y2 - l.y1 : l.y1 - l.y2;
        linePixels += dx > dy ? dx : dy;
    }

    for (int mode : {0, 1}) {
        MemImg_SetBlendMode(mode, 128);
        const double box = MegabytesPerSecond(frameBytes, [&] { MemImg_FillBox(&image, nullptr, 0x00336699); });
        const double line = MegabytesPerSecond(linePixels * 4, [&] {
            for (const auto& l : lines) MemImg_DrawLine(&image, l.x1, l.y1, l.x2, l.y2, 0x00336699);
        });
        std::printf("mode %d: FillBox %.0f MB/s (%.0f%% of memset, %.0f%% of memcpy); "
                    "lines %.0f MB/s (%.0f%% of memset), %.1f Mpixel/s\n",
                    mode, box, 100 * box / memsetRate, 100 * box / memcpyRate, line, 100 * line / memsetRate,
                    line / 4);
    }
    MemImg_Release(&image);
    return 0;
}
