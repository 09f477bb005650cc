// Blended sprite blits of the software renderer: 1,000 blits of a 64 x 64
// 32-bit sprite a frame onto a 640 x 480 32-bit screen, at the same
// scattered positions every frame, in modes 1 (alpha blend at p = 128, and
// per-pixel alpha at p = 255), 2 (add) and 4 (multiply), and a mode-0 copy
// as the in-run reference. When the build found pixman, its OVER (per-pixel
// alpha, and a constant mask of 128), ADD and MULTIPLY composites of the
// same sprites at the same positions are timed in the same run. Figures are
// milliseconds per frame.
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg.h"
#include "graphics/soft/memimg_draw.h"
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>
#ifdef KIVO_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace DuZiz;

namespace {

constexpr int kScreenWidth = 640, kScreenHeight = 480, kSprite = 64, kSpritesPerFrame = 1000;

double Seconds() {
    static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / double(frequency.QuadPart);
}

// Milliseconds one call of frame() takes, over at least half a second.
template <class Frame>
double MillisecondsPerFrame(Frame&& frame) {
    frame();
    int frames = 0;
    const double start = Seconds();
    double now;
    do {
        frame();
        ++frames;
        now = Seconds();
    } while (now - start < 0.5);
    return (now - start) * 1000 / frames;
}

void FillRandom(MEMIMG* img, std::mt19937& rng, bool alpha) {
    for (int y = 0; y < img->height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(img->pixels + y * img->store->pitch);
        for (int x = 0; x < img->width; ++x) row[x] = alpha ? rng() : rng() & 0x00FFFFFF;
    }
}

struct Position {
    int x, y;
};

} // namespace

int main() {
    MemImg_BuildTables();
    MemImg_SetDrawBright(0x00FFFFFF);
    MEMIMG plain{}, alpha{}, screen{};
    if (MemImg_Create(&plain, kSprite, kSprite, 0, 0, 1, 0, 0) ||
        MemImg_Create(&alpha, kSprite, kSprite, 0, 0, 1, 0, 1) ||
        MemImg_Create(&screen, kScreenWidth, kScreenHeight, 0, 0, 1, 0, 0)) {
        std::printf("could not create the images\n");
        return 1;
    }
    std::mt19937 rng(24);
    FillRandom(&plain, rng, false);
    FillRandom(&alpha, rng, true);
    FillRandom(&screen, rng, false);
    const IntRect whole = {0, 0, kScreenWidth, kScreenHeight};
    MemImg_SetDrawArea(&whole);
    std::vector<Position> positions(kSpritesPerFrame);
    for (auto& p : positions) p = {int(rng() % (kScreenWidth - kSprite + 1)), int(rng() % (kScreenHeight - kSprite + 1))};

    std::printf("%d blits of %dx%d 32-bit sprites a frame onto %dx%d (%.1f Mpixels a frame)\n", kSpritesPerFrame,
                kSprite, kSprite, kScreenWidth, kScreenHeight, kSpritesPerFrame * kSprite * kSprite / 1e6);
    struct Case { const char* name; MEMIMG* sprite; int mode, p; };
    const Case cases[] = {
        {"mode 0 copy (reference)", &plain, 0, 255},
        {"mode 1 at 128", &plain, 1, 128},
        {"mode 1 at 255, per-pixel alpha", &alpha, 1, 255},
        {"mode 2 at 255", &plain, 2, 255},
        {"mode 4", &plain, 4, 255},
    };
    double ours[5];
    for (int i = 0; i < 5; ++i) {
        const Case& c = cases[i];
        MemImg_SetBlendMode(c.mode, c.p);
        ours[i] = MillisecondsPerFrame([&] {
            for (const auto& p : positions) MemImg_Blit(&screen, c.sprite, p.x, p.y, 0, nullptr);
        });
        std::printf("ours   %-34s %7.2f ms a frame (%.2f x the copy)\n", c.name, ours[i], ours[i] / ours[0]);
    }

#ifdef KIVO_HAVE_PIXMAN
    auto wrap = [](MEMIMG* img, pixman_format_code_t format) {
        return pixman_image_create_bits(format, img->width, img->height, reinterpret_cast<uint32_t*>(img->pixels),
                                        img->store->pitch);
    };
    pixman_image_t* pPlain = wrap(&plain, PIXMAN_x8r8g8b8);
    pixman_image_t* pAlpha = wrap(&alpha, PIXMAN_a8r8g8b8);
    pixman_image_t* pScreen = wrap(&screen, PIXMAN_x8r8g8b8);
    const pixman_color_t half = {0x8080, 0x8080, 0x8080, 0x8080};
    pixman_image_t* pHalf = pixman_image_create_solid_fill(&half);
    struct PixCase { const char* name; pixman_op_t op; pixman_image_t* src; pixman_image_t* mask; int ourRow; };
    const PixCase pixCases[] = {
        {"OVER, constant mask 128", PIXMAN_OP_OVER, pPlain, pHalf, 1},
        {"OVER, per-pixel alpha", PIXMAN_OP_OVER, pAlpha, nullptr, 2},
        {"ADD", PIXMAN_OP_ADD, pPlain, nullptr, 3},
        {"MULTIPLY", PIXMAN_OP_MULTIPLY, pPlain, nullptr, 4},
    };
    for (const auto& c : pixCases) {
        const double ms = MillisecondsPerFrame([&] {
            for (const auto& p : positions)
                pixman_image_composite32(c.op, c.src, c.mask, pScreen, 0, 0, 0, 0, p.x, p.y, kSprite, kSprite);
        });
        std::printf("pixman %-34s %7.2f ms a frame (ours, %s: %.2f x pixman's time)\n", c.name, ms,
                    cases[c.ourRow].name, ours[c.ourRow] / ms);
    }
    pixman_image_unref(pPlain);
    pixman_image_unref(pAlpha);
    pixman_image_unref(pScreen);
    pixman_image_unref(pHalf);
#else
    std::printf("pixman: not found by the build (libpixman-1.a under KIVO_PIXMAN_PREFIX); no comparison\n");
#endif
    MemImg_Release(&plain);
    MemImg_Release(&alpha);
    MemImg_Release(&screen);
    return 0;
}
