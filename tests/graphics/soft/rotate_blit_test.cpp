// The turned blit: which destination pixels a turned and scaled source
// covers and which source pixel each shows (against a float model of the
// mapping written here), the refused cases, and the blend modes through the
// shared pixel step.
#include "soft_test_support.h"
#include "core/base_functions.h"
#include "graphics/soft/memimg_draw.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <random>

using namespace DuZiz;
using soft_test::BlendImage;
using soft_test::DrawStateTest;
using soft_test::Image;
using soft_test::Source;

namespace {

class RotateBlit : public DrawStateTest {
protected:
    void SetUp() override {
        DrawStateTest::SetUp();
        MemImg_SetBlendGraphBorder(128, 255);   // opacity = blend byte
    }
};

// A 32-bit source whose pixel (x, y) holds 1 + y * 256 + x.
void Number(Source& src, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src.set(x, y, uint32_t(1 + y * 256 + x));
}
uint32_t Named(int x, int y) { return uint32_t(1 + y * 256 + x); }

struct Covered {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;   // inclusive
};
Covered Cover(Image& img) {
    Covered c;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.at(x, y) != 0) {
                c.left = std::min(c.left, x);
                c.right = std::max(c.right, x);
                c.top = std::min(c.top, y);
                c.bottom = std::max(c.bottom, y);
            }
    return c;
}

TEST_F(RotateBlit, TurnsScalesAndMirrorsAboutTheCentre) {
    const float pi = 3.14159265358979f;
    struct Probe { int x, y, sx, sy; };
    struct Case {
        const char* name;
        int w, h;
        float angle, scaleX, scaleY;
        int left, top, right, bottom;   // covered, inclusive
        Probe probes[3];
    };
    const Case cases[] = {
        {"unturned", 8, 4, 0, 1, 1, 12, 14, 19, 17, {{16, 16, 4, 2}, {12, 14, 0, 0}, {19, 17, 7, 3}}},
        {"doubled", 8, 4, 0, 2, 2, 8, 12, 23, 19, {{8, 12, 0, 0}, {9, 13, 0, 0}, {10, 12, 1, 0}}},
        {"odd sizes", 5, 3, 0, 1, 1, 14, 15, 18, 17, {{16, 16, 2, 1}, {14, 15, 0, 0}, {18, 17, 4, 2}}},
        {"quarter turn clockwise", 8, 4, pi / 2, 1, 1, 15, 12, 18, 19, {{18, 12, 0, 0}, {18, 19, 7, 0}, {15, 12, 0, 3}}},
        {"half turn", 8, 4, pi, 1, 1, 13, 15, 20, 18, {{13, 15, 7, 3}, {16, 16, 4, 2}, {20, 18, 0, 0}}},
        {"mirrored across", 8, 4, 0, -1, 1, 13, 14, 20, 17, {{13, 14, 7, 0}, {16, 15, 4, 1}, {20, 17, 0, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(c.w, c.h, 1, 'D');
        Number(src, c.w, c.h);
        Image img(40, 40, 1);
        img.fill(0);
        MemImg_RotateBlit(img.get(), src.get(), 16, 16, c.angle, c.scaleX, c.scaleY, 1, 0, 0, nullptr);
        const Covered got = Cover(img);
        EXPECT_EQ(got.left, c.left);
        EXPECT_EQ(got.top, c.top);
        EXPECT_EQ(got.right, c.right);
        EXPECT_EQ(got.bottom, c.bottom);
        for (const auto& p : c.probes) EXPECT_EQ(img.at(p.x, p.y), Named(p.sx, p.sy)) << p.x << "," << p.y;
    }
}

// The mapping as stated for the turned blit, in float and wrapping 32-bit
// integers: the source pixel destination pixel (px, py) shows, or -1.
struct Model {
    int32_t u0, v0, duCol, dvCol, duRow, dvRow, left, top, right, bottom;
    bool empty;
};

int32_t Trunc(float f) { return int32_t(f); }

Model Map(int w, int h, int x, int y, float angle, float sx, float sy, const IntRect& area) {
    Model m{};
    float sN, cN, s, c;
    SinCosFloat(&sN, &cN, -angle);
    SinCosFloat(&s, &c, angle);
    const int32_t sinN = Trunc(sN * 262144.0f), cosN = Trunc(cN * 262144.0f);
    const float sinA = float(Trunc(s * 262144.0f)), cosA = float(Trunc(c * 262144.0f));
    const float hw = (float(w) * sx) * 0.5f, hh = (float(h) * sy) * 0.5f;
    const float chw = cosA * hw, shw = sinA * hw, shh = sinA * hh, chh = cosA * hh;
    const float fx[4] = {-chw + shh, -chw - shh, chw - shh, chw + shh};
    const float fy[4] = {-shw - chh, chh - shw, chh + shw, shw - chh};
    int32_t cx[4], cy[4];
    for (int k = 0; k < 4; ++k) {
        cx[k] = x * 262144 + Trunc(fx[k]);
        cy[k] = y * 262144 + Trunc(fy[k]);
    }
    m.duCol = Trunc(cosA / sx);
    m.dvCol = Trunc(float(sinN) / sy);
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int k = 1; k < 4; ++k) {
        if (cx[k] < cx[minX]) minX = k;
        if (cx[k] > cx[maxX]) maxX = k;
        if (cy[k] < cy[minY]) minY = k;
        if (cy[k] > cy[maxY]) maxY = k;
    }
    IntRect box = {cx[minX] / 262144 - 2, cy[minY] / 262144 - 2, cx[maxX] / 262144 + 4, cy[maxY] / 262144 + 4};
    ClampRectIntoRect(&box, &area);
    m.left = box.left;
    m.top = box.top;
    m.right = box.right;
    m.bottom = box.bottom;
    m.empty = box.left == box.right || box.top == box.bottom || minY == maxY;
    if (m.empty) return m;
    const int32_t dx = box.left - x, dy = box.top - y, db = box.bottom - y;
    m.u0 = Trunc(float(dx * cosN - dy * sinN) / sx) + ((w >> 1) << 18);
    m.v0 = Trunc(float(dy * cosN + dx * sinN) / sy) + ((h >> 1) << 18);
    const int32_t ub = Trunc(float(dx * cosN - db * sinN) / sx), vb = Trunc(float(db * cosN + dx * sinN) / sy);
    m.duRow = (ub - (m.u0 - ((w >> 1) << 18))) / (box.bottom - box.top);
    m.dvRow = (vb - (m.v0 - ((h >> 1) << 18))) / (box.bottom - box.top);
    return m;
}

// Random turns, scales (mirrors included), sizes, positions and draw areas:
// every destination pixel matches the model bit for bit.
TEST_F(RotateBlit, RandomTurnsMatchTheFloatModel) {
    std::mt19937 rng(25);
    std::uniform_real_distribution<float> angle(-7.0f, 7.0f), scale(0.3f, 3.0f);
    for (int n = 0; n < 150; ++n) {
        const int w = 1 + int(rng() % 12), h = 1 + int(rng() % 12);
        const int x = int(rng() % 48) - 4, y = int(rng() % 48) - 4;
        const float a = n % 10 == 0 ? 0.0f : angle(rng);
        const float sx = scale(rng) * (rng() % 4 == 0 ? -1.0f : 1.0f), sy = scale(rng) * (rng() % 4 == 0 ? -1.0f : 1.0f);
        IntRect area = {int(rng() % 10), int(rng() % 10), 30 + int(rng() % 11), 30 + int(rng() % 11)};
        Source src(w, h, 1, 'D');
        Number(src, w, h);
        Image img(40, 40, 1);
        img.fill(0);
        SetArea(area.left, area.top, area.right, area.bottom);
        MemImg_RotateBlit(img.get(), src.get(), x, y, a, sx, sy, 1, 0, 0, nullptr);
        const Model m = Map(w, h, x, y, a, sx, sy, area);
        for (int py = 0; py < 40; ++py)
            for (int px = 0; px < 40; ++px) {
                uint32_t want = 0;
                if (!m.empty && px >= m.left && px < m.right && py >= m.top && py < m.bottom) {
                    const int i = px - m.left, j = py - m.top;
                    const uint32_t u = uint32_t(m.u0) + uint32_t(i) * uint32_t(m.duCol) + uint32_t(j) * uint32_t(m.duRow);
                    const uint32_t v = uint32_t(m.v0) + uint32_t(i) * uint32_t(m.dvCol) + uint32_t(j) * uint32_t(m.dvRow);
                    if (u < uint32_t(w) << 18 && v < uint32_t(h) << 18) want = Named(int(u >> 18), int(v >> 18));
                }
                ASSERT_EQ(img.at(px, py), want) << "case " << n << " at " << px << "," << py << " angle " << a
                                                << " scales " << sx << "," << sy;
            }
    }
}

TEST_F(RotateBlit, RefusedCallsLeaveTheDestination) {
    Source src32(8, 4, 1, 'D'), src16(8, 4, 0, 'D'), tall(2, 5000, 1, 'D');
    Number(src32, 8, 4);
    src16.set(0, 0, 0xFFFF);
    for (int y = 0; y < 5000; ++y) tall.set(0, y, 0x00FFFFFF);
    BlendImage small(8, 3, 255);
    Image dest(40, 40, 1);
    dest.fill(0x11111111);
    MemImg_RotateBlit(dest.get(), src16.get(), 16, 16, 0, 1, 1, 1, 0, 0, nullptr);        // colour types differ
    MemImg_RotateBlit(dest.get(), src32.get(), 16, 16, 0, 0, 0, 1, 0, 0, nullptr);        // both scales 0
    MemImg_RotateBlit(dest.get(), src32.get(), 16, 16, 0.5f, 0, 1, 1, 0, 0, nullptr);     // one scale 0
    MemImg_RotateBlit(dest.get(), src32.get(), 16, 16, 0, 1e-30f, 1, 1, 0, 0, nullptr);   // steps beyond 32 bits
    MemImg_RotateBlit(dest.get(), src32.get(), 16, 16, std::nanf(""), 1, 1, 1, 0, 0, nullptr);
    MemImg_RotateBlit(dest.get(), src32.get(), 16, 16, 0, 1, 1, 1, 0, 0, small.get());    // blend image too small
    MemImg_SetBlendMode(5, 255);
    MemImg_RotateBlit(dest.get(), src32.get(), 16, 16, 0, 1, 1, 1, 0, 0, nullptr);
    MemImg_SetBlendMode(0, 255);
    SetArea(30, 30, 40, 40);
    MemImg_RotateBlit(dest.get(), src32.get(), 10, 10, 0, 1, 1, 1, 0, 0, nullptr);        // box outside the area
    SetArea(0, 0, 40, 40);
    MEMIMG single{};
    ASSERT_EQ(MemImg_Create(&single, 8, 4, 0, 0, 2, 0, 0), 0);
    MemImg_RotateBlit(dest.get(), &single, 16, 16, 0, 1, 1, 1, 0, 0, nullptr);
    MemImg_Release(&single);
    // Centres far off the destination, whose fixed-point positions would
    // wrap around onto it.
    const int far[][2] = {{16384 + 16, 16}, {16, 16384 + 16}, {-16384 + 16, 16}, {65536 + 16, 32768 + 16}};
    for (const auto& at : far)
        for (float angle : {0.0f, 0.3f, 1.5707964f})
            MemImg_RotateBlit(dest.get(), src32.get(), at[0], at[1], angle, 1, 1, 1, 0, 0, nullptr);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(dest.at(x, y), 0x11111111u) << x << "," << y;

    // A source taller than any fixed row table is drawn row for row.
    MemImg_RotateBlit(dest.get(), tall.get(), 20, 2500, 0, 1, 1, 1, 0, 0, nullptr);
    EXPECT_EQ(dest.at(19, 39), 0x00FFFFFFu);

    // Stretched across x 7744 to 8255: the corners past 8192 pixels are
    // still the box's right edge.
    Image wide(8300, 8, 1);
    wide.fill(0);
    SetArea(0, 0, 8300, 8);
    MemImg_RotateBlit(wide.get(), src32.get(), 8000, 4, 0, 64, 1, 1, 0, 0, nullptr);
    EXPECT_EQ(wide.at(7744, 2), Named(0, 0));
    EXPECT_EQ(wide.at(8000, 2), Named(4, 0));
    EXPECT_EQ(wide.at(8255, 5), Named(7, 3));
    EXPECT_EQ(wide.at(8256, 2), 0u);
}

// Zoomed so far that its corners lie more than 8192 pixels from its centre
// (beyond 32 bits in 14.18), a turned image still covers the screen around
// its centre with the source pixels there.
TEST_F(RotateBlit, HugeZoomsCoverTheScreenAroundTheCentre) {
    Source src(8, 4, 1, 'D');
    Number(src, 8, 4);
    struct Case { const char* name; float angle, scale; int x, y; };
    const Case cases[] = {
        {"turned a little", 0.25f, 4000.0f, 20, 20},
        {"a quarter turn", 1.5707964f, 3000.0f, 20, 20},
        {"centre off the screen", 0.25f, 40000.0f, -5000, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image img(40, 40, 1);
        img.fill(0);
        MemImg_RotateBlit(img.get(), src.get(), c.x, c.y, c.angle, c.scale, c.scale, 1, 0, 0, nullptr);
        // Each destination pixel shows the source pixel under the point its
        // offset from the centre turns back to, scaled down.
        const double sn = std::sin(-double(c.angle)), cs = std::cos(-double(c.angle));
        for (int py = 0; py < 40; ++py)
            for (int px = 0; px < 40; ++px) {
                const double dx = px - c.x, dy = py - c.y;
                const double u = 4 + (dx * cs - dy * sn) / c.scale, v = 2 + (dy * cs + dx * sn) / c.scale;
                const double nearU = u - std::floor(u), nearV = v - std::floor(v);
                if (nearU < 1e-3 || nearU > 1 - 1e-3 || nearV < 1e-3 || nearV > 1 - 1e-3) continue;   // on a seam
                ASSERT_EQ(img.at(px, py), Named(int(std::floor(u)), int(std::floor(v)))) << px << "," << py;
            }
    }
}

// A source 16384 pixels or more tall or wide, shown with its end on the
// destination (a long strip scrolled in turned or zoomed), keeps that end
// in its place: its points lie 8192 source pixels or more from its centre.
TEST_F(RotateBlit, TheEndsOfVeryLongSourcesAreDrawnInTheirPlace) {
    struct Case { const char* name; int w, h, x, y; float angle, scale; };
    const Case cases[] = {
        {"tall, top edge on the screen", 4, 16384, 20, 8192 + 10, 0.0f, 1.0f},
        {"tall, a shade turned and zoomed", 4, 16390, 20, 12292 + 10, 0.0001f, 1.5f},
        {"tall, zoomed", 4, 16384, 20, 2 * 8192 + 10, 0.0f, 2.0f},
        {"wide, turned half round", 16400, 4, 8200 + 10, 20, 3.14159265f, 1.0f},
    };
    auto named = [](int x, int y) { return uint32_t(1 + (y << 15) + x); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(c.w, c.h, 1, 'D');
        src.get()->store->colorKeyEnable = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) src.set(x, y, named(x, y));
        Image img(40, 40, 1);
        img.fill(0);
        MemImg_RotateBlit(img.get(), src.get(), c.x, c.y, c.angle, c.scale, c.scale, 1, 0, 0, nullptr);
        // The turn as the blit takes it, in 14.18.
        float fs, fc;
        SinCosFloat(&fs, &fc, -c.angle);
        const double sn = double(int32_t(fs * 262144.0f)) / 262144, cs = double(int32_t(fc * 262144.0f)) / 262144;
        int shown = 0;
        for (int py = 0; py < 40; ++py)
            for (int px = 0; px < 40; ++px) {
                const double dx = px - c.x, dy = py - c.y;
                double u = (c.w >> 1) + (dx * cs - dy * sn) / c.scale, v = (c.h >> 1) + (dy * cs + dx * sn) / c.scale;
                // A point on a pixel's corner is that pixel's; one within a
                // rounding of a seam may fall either side.
                bool seam = false;
                for (double* t : {&u, &v}) {
                    const double whole = std::round(*t);
                    if (std::fabs(*t - whole) < 1e-9) *t = whole;
                    else seam = seam || std::fabs(*t - whole) < 0.02;
                }
                if (seam) continue;
                const bool inside = u >= 0 && u < c.w && v >= 0 && v < c.h;
                shown += inside;
                ASSERT_EQ(img.at(px, py), inside ? named(int(std::floor(u)), int(std::floor(v))) : 0u) << px << "," << py;
            }
        EXPECT_GT(shown, 0);
    }
}

// The store's key and the source alpha decide per pixel without a key
// argument; a blend image turns with the source.
TEST_F(RotateBlit, KeyAlphaAndBlendImageFollowTheSource) {
    const float pi = 3.14159265358979f;
    Source keyed(2, 1, 1, 'D', 0x00000005);
    keyed.set(0, 0, 0x00000005);
    keyed.set(1, 0, 0x00FFFFFF);
    Image img(8, 8, 1);
    img.fill(0x00202020);
    MemImg_RotateBlit(img.get(), keyed.get(), 4, 4, 0, 1, 1, 1, 0, 0, nullptr);
    EXPECT_EQ(img.at(3, 4), 0x00202020u) << "key hit";
    EXPECT_EQ(img.at(4, 4), 0x00FFFFFFu);
    keyed.get()->store->colorKeyEnable = 0;
    MemImg_RotateBlit(img.get(), keyed.get(), 4, 4, 0, 1, 1, 1, 0, 0, nullptr);
    EXPECT_EQ(img.at(3, 4), 5u) << "key disabled";

    Source alpha(2, 1, 1, 'A');
    alpha.set(0, 0, 0x00FFFFFF);   // alpha 0: left alone, in mode 4 too
    alpha.set(1, 0, 0xFFFFFFFF);   // alpha 255: opaque
    for (int mode : {0, 4}) {
        img.fill(0x00808080);
        MemImg_SetBlendMode(mode, 255);
        MemImg_RotateBlit(img.get(), alpha.get(), 4, 4, 0, 1, 1, 1, 0, 0, nullptr);
        EXPECT_EQ(img.at(3, 4), 0x00808080u) << "mode " << mode;
        EXPECT_EQ(img.at(4, 4), mode == 0 ? 0xFFFFFFFFu : 0x007F7F7Fu) << "mode " << mode;
    }
    MemImg_SetBlendMode(0, 255);

    // Turned half way round, the blend image's left byte lands on the right.
    Source plain(2, 1, 1, 'D');
    plain.set(0, 0, 0x00FFFFFF);
    plain.set(1, 0, 0x00FFFFFF);
    BlendImage blend(2, 1, 0);
    blend.set(0, 0, 128);
    img.fill(0);
    MemImg_RotateBlit(img.get(), plain.get(), 4, 4, pi, 1, 1, 1, 0, 0, blend.get());
    EXPECT_EQ(img.at(5, 4), 0x007F7F7Fu);   // source (0, 0), opacity 128
    EXPECT_EQ(img.at(4, 4), 0u);            // source (1, 0), opacity 0
}

// Worked values of the turned blit's source forms, one pixel drawn unturned.
TEST_F(RotateBlit, BlendModesOfEachSourceForm) {
    struct Case {
        const char* name;
        int type;
        char form;
        int mode, p;
        uint32_t bright;
        int opacity;
        uint32_t texel, dst, want;
    };
    constexpr uint32_t W = 0x00FFFFFF;
    const Case cases[] = {
        {"paletted copy keeps the entry's fourth byte", 1, 'P', 0, 0, W, -1, 0x12345678, 0xAA000000, 0x12345678},
        {"paletted, bright 808080", 1, 'P', 0, 0, 0x00808080, -1, 0x00FFFFFF, 0xAA000000, 0xAA808080},
        {"paletted mode 3 at 0 still draws", 1, 'P', 3, 0, W, -1, 0x00FFFFFF, 0xAA204060, 0x00214160},
        {"paletted mode 11 at 128", 1, 'P', 11, 128, W, -1, 0x00646464, 0x00C8C8C8, 0x008B8B8B},
        {"direct mode 2 saturates", 1, 'D', 2, 255, W, -1, 0x00C800C8, 0x77640064, 0x01FF01FF},
        {"direct mode 3", 1, 'D', 3, 255, W, -1, 0x000A0A0A, 0x77143264, 0x000B295A},
        {"direct mode 4 with opacity 0", 1, 'D', 4, 0, W, 0, 0x00FFFFFF, 0x55FFFFFF, 0x55000000},
        {"16-bit paletted mode 4", 0, 'P', 4, 0, W, -1, 0xFFFF, 0xFFFF, 0xF7DE},
        {"16-bit paletted mode 11 at 255", 0, 'P', 11, 255, W, -1, 0xFFFF, 0x1234, 0x0A13},
        {"16-bit paletted mode 4 with opacity 255", 0, 'P', 4, 0, W, 255, 0xFFFF, 0xFFFF, 29 << 11 | 61 << 5 | 29},
        {"16-bit alpha green to 1/32 of a step", 0, 'A', 11, 255, W, -1, 0x800000 | 1 << 5, 63 << 5, 32 << 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Source src(1, 1, c.type, c.form);
        if (c.form == 'P') {
            src.entry(0, c.texel);
            src.set(0, 0, 0);
        } else {
            src.set(0, 0, c.texel);
        }
        Image dst(3, 3, c.type);
        dst.fill(c.dst);
        BlendImage blend(1, 1, uint8_t(c.opacity < 0 ? 0 : c.opacity));
        MemImg_SetBlendMode(c.mode, c.p);
        MemImg_SetDrawBright(c.bright);
        MemImg_RotateBlit(dst.get(), src.get(), 1, 1, 0, 1, 1, 1, 0, 0, c.opacity < 0 ? nullptr : blend.get());
        EXPECT_EQ(dst.at(1, 1), c.want) << std::hex << dst.at(1, 1);
        EXPECT_EQ(dst.at(0, 0), c.dst);
    }
}

} // namespace
