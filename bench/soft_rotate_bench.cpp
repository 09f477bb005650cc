// Turned blits of the software renderer: a 256 x 256 32-bit sprite turned
// by an angle that changes every draw and drawn 1,000 times onto a
// 640 x 480 32-bit screen in mode 0 (copy) and mode 1 (alpha blend at
// p = 128), printed as source pixels a second against the unturned blit of
// the same sprite in the same modes, in the same run.
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg.h"
#include "graphics/soft/memimg_draw.h"
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <random>

using namespace DuZiz;

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480, kSprite = 256, kDraws = 1000;

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Source pixels a second over kDraws calls of draw(i), after one warm-up.
template <class Draw>
double PixelsPerSecond(Draw&& draw) {
    draw(0);
    const double start = Seconds();
    for (int i = 0; i < kDraws; ++i) draw(i);
    return double(kSprite) * kSprite * kDraws / (Seconds() - start);
}

} // namespace

int main() {
    MemImg_BuildTables();
    MemImg_SetDrawBright(0x00FFFFFF);
    MEMIMG sprite{}, screen{};
    if (MemImg_Create(&sprite, kSprite, kSprite, 0, 0, 1, 0, 0) ||
        MemImg_Create(&screen, kScreenWidth, kScreenHeight, 0, 0, 1, 0, 0)) {
        std::printf("could not create the images\n");
        return 1;
    }
    std::mt19937 rng(25);
    for (int y = 0; y < kSprite; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(sprite.pixels + y * sprite.store->pitch);
        for (int x = 0; x < kSprite; ++x) row[x] = rng() & 0x00FFFFFF;
    }
    const IntRect whole = {0, 0, kScreenWidth, kScreenHeight};
    MemImg_SetDrawArea(&whole);
    sprite.store->colorKeyEnable = 0;

    std::printf("%d draws of a %dx%d 32-bit sprite onto %dx%d; figures in million source pixels a second\n", kDraws,
                kSprite, kSprite, kScreenWidth, kScreenHeight);
    struct Case { const char* name; int mode, p; };
    const Case cases[] = {{"mode 0", 0, 255}, {"mode 1 at 128", 1, 128}};
    for (const auto& c : cases) {
        MemImg_SetBlendMode(c.mode, c.p);
        const double plain = PixelsPerSecond([&](int) { MemImg_Blit(&screen, &sprite, 192, 112, 0, nullptr); });
        const double turned = PixelsPerSecond([&](int i) {
            MemImg_RotateBlit(&screen, &sprite, 320, 240, 0.37f + 0.001f * float(i), 1.0f, 1.0f, 1, 0, 0, nullptr);
        });
        std::printf("%-14s unturned blit %7.1f   turned %7.1f (%.0f%% of the unturned rate)\n", c.name, plain / 1e6,
                    turned / 1e6, 100 * turned / plain);
    }
    MemImg_Release(&sprite);
    MemImg_Release(&screen);
    return 0;
}
