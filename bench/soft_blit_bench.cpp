// Throughput of the software blit and stretched blit of a 640 x 480 32-bit
// image: mode 0 (copy) and mode 1 (alpha blend at p = 128; and at p = 255 of
// an image with per-pixel alpha, which is what an OVER composite does),
// against memcpy of the same bytes and, when the build found pixman,
// against pixman's SRC and OVER composites of the same image, in one run.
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
#ifdef KIVO_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace DuZiz;

namespace {

// Fills two source images with random pixels, draws them repeatedly onto a 1024 x 768 screen image
// and turns the elapsed time into a rate. main sets up the library's draw state first (tables,
// brightness, draw area) and the blend mode before each pair of timings, since the blit calls take
// no mode of their own. The memcpy rate and the results table are kept because later lines print
// percentages of them. The pixman part works on the same pixel memory, so the images are released
// last.
constexpr int kWidth = 640, kHeight = 480;
constexpr int kStretchWidth = 960, kStretchHeight = 720;

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// The do-while loop makes at least one timed run, even with a minimum of 0. For example, 1,000
// runs of 1,228,800 bytes in 0.5 s give 2,457.6 MB/s.
template <class Body>
double MegabytesPerSecond(double bytesPerRun, Body&& body, double minimum = 0.5) {
    // This run is not counted, so first-time costs such as cold caches stay out of the figure.
    body();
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

void FillRandom(MEMIMG* img, std::mt19937& rng, bool alpha) {
    for (int y = 0; y < img->height; ++y) {
        // The pitch is in bytes and may exceed width * 4, so each row's address is computed from
        // it before the cast to pixels.
        auto* row = reinterpret_cast<uint32_t*>(img->pixels + y * img->store->pitch);
        // Without alpha the top byte is cleared: 0x9A123456 becomes 0x00123456. With alpha it
        // stays random, so the blend meets the whole range from 0 to 255.
        for (int x = 0; x < img->width; ++x) row[x] = alpha ? rng() : rng() & 0x00FFFFFF;
    }
}

} // namespace

int main() {
    MemImg_BuildTables();
    MemImg_SetDrawBright(0x00FFFFFF);
    MEMIMG plain{}, alpha{}, screen{};
    if (MemImg_Create(&plain, kWidth, kHeight, 0, 0, 1, 0, 0) || MemImg_Create(&alpha, kWidth, kHeight, 0, 0, 1, 0, 1) ||
        MemImg_Create(&screen, 1024, 768, 0, 0, 1, 0, 0)) {
        std::printf("could not create the images\n");
        return 1;
    }
    // The fixed seed and the order of the two fills give the same pixels on every run.
    std::mt19937 rng(3);
    FillRandom(&plain, rng, false);
    FillRandom(&alpha, rng, true);
    const IntRect whole = {0, 0, 1024, 768};
    MemImg_SetDrawArea(&whole);

    const double blitBytes = double(kWidth) * kHeight * 4;
    // Stretched output counts 2,764,800 destination bytes, although the source holds only
    // 1,228,800.
    const double stretchBytes = double(kStretchWidth) * kStretchHeight * 4;
    const size_t imageSize = size_t(blitBytes);
    std::vector<uint8_t> a(imageSize), b(imageSize, 1);
    const double memcpyRate = MegabytesPerSecond(blitBytes, [&] { std::memcpy(a.data(), b.data(), a.size()); });
    std::printf("reference: memcpy %.0f MB/s (%.1f MB an image)\n", memcpyRate, blitBytes / 1e6);

    const IntRect stretchRect = {0, 0, kStretchWidth, kStretchHeight};
    struct Case { const char* name; MEMIMG* src; int mode, p; };
    // The order matters: the pixman part picks its rows of results by index, 0 for the copy and 2
    // for per-pixel alpha.
    const Case cases[] = {{"mode 0", &plain, 0, 255}, {"mode 1 at 128", &plain, 1, 128},
                          {"mode 1 at 255, per-pixel alpha", &alpha, 1, 255}};
    double results[3][2];
    for (int i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        MemImg_SetBlendMode(c.mode, c.p);
        results[i][0] = MegabytesPerSecond(blitBytes, [&] { MemImg_Blit(&screen, c.src, 0, 0, 0, nullptr); });
        results[i][1] = MegabytesPerSecond(stretchBytes, [&] { MemImg_StretchBlit(&screen, c.src, &stretchRect, 0, nullptr); });
        std::printf("%-32s blit %6.0f MB/s (%3.0f%% of memcpy)   stretch to %dx%d %6.0f MB/s (%3.0f%% of memcpy)\n",
                    c.name, results[i][0], 100 * results[i][0] / memcpyRate, kStretchWidth, kStretchHeight,
                    results[i][1], 100 * results[i][1] / memcpyRate);
    }

#ifdef KIVO_HAVE_PIXMAN
    // pixman uses the caller's memory here and makes no copy, so the wrappers must be dropped
    // before the images are released.
    auto wrap = [](MEMIMG* img, pixman_format_code_t format) {
        return pixman_image_create_bits(format, img->width, img->height, reinterpret_cast<uint32_t*>(img->pixels),
                                        img->store->pitch);
    };
    pixman_image_t* pSrc = wrap(&plain, PIXMAN_x8r8g8b8);
    pixman_image_t* pAlpha = wrap(&alpha, PIXMAN_a8r8g8b8);
    pixman_image_t* pDst = wrap(&screen, PIXMAN_x8r8g8b8);
    struct PixCase { const char* name; pixman_op_t op; pixman_image_t* src; int modeRow; };
    const PixCase pixCases[] = {{"pixman SRC", PIXMAN_OP_SRC, pSrc, 0}, {"pixman OVER (per-pixel alpha)", PIXMAN_OP_OVER, pAlpha, 2}};
    for (const auto& c : pixCases) {
        pixman_image_set_transform(c.src, nullptr);
        const double blit = MegabytesPerSecond(blitBytes, [&] {
            pixman_image_composite32(c.op, c.src, nullptr, pDst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        });
        pixman_transform_t scale;
        // A pixman transform maps destination to source, so enlarging 640 to 960 needs 640 / 960,
        // about 0.667, and not 1.5.
        pixman_transform_init_scale(&scale, pixman_double_to_fixed(double(kWidth) / kStretchWidth),
                                    pixman_double_to_fixed(double(kHeight) / kStretchHeight));
        pixman_image_set_transform(c.src, &scale);
        pixman_image_set_filter(c.src, PIXMAN_FILTER_NEAREST, nullptr, 0);
        const double stretch = MegabytesPerSecond(stretchBytes, [&] {
            pixman_image_composite32(c.op, c.src, nullptr, pDst, 0, 0, 0, 0, 0, 0, kStretchWidth, kStretchHeight);
        });
        // Back to no transform, so the image does not keep a pointer-free but scaled state after
        // its case.
        pixman_image_set_transform(c.src, nullptr);
        std::printf("%-32s blit %6.0f MB/s (ours %3.0f%%)   stretch %6.0f MB/s (ours %3.0f%%)\n", c.name, blit,
                    100 * results[c.modeRow][0] / blit, stretch, 100 * results[c.modeRow][1] / stretch);
    }
    pixman_image_unref(pSrc);
    pixman_image_unref(pAlpha);
    pixman_image_unref(pDst);
#else
    std::printf("pixman: not found by the build (libpixman-1.a in the third-party prefix); no comparison\n");
#endif
    MemImg_Release(&plain);
    MemImg_Release(&alpha);
    MemImg_Release(&screen);
    return 0;
}
