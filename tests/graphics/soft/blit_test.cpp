/*
 * Checks MemImg_Blit pixel by pixel against tables of values worked by hand and against Family32
 * and Field16, which work out one 32-bit or 16-bit pixel again from source, destination, mode and
 * modifiers. Single pixels go through BlitOne; larger 32-bit draws keep their own copy of texels
 * and background and ask Family32 for each pixel. Blend mode, bright, blend border and draw area
 * are state shared between draws, so a test sets what it depends on first. Further tests cover
 * keys, clipping, refused images, a draw onto its own source and MemImg_BlitReplaces.
 */
#include "soft_test_support.h"
#include "graphics/soft/memimg_draw.h"
#include "graphics/soft/pixel_blend.h"
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <vector>

using namespace DuZiz;
using soft_test::DrawStateTest;
using soft_test::Image;
using soft_test::Source;
using soft_test::BlendImage;
using soft_test::kNoKey;

namespace {

// Fixture of the blit tests. The border is set after the base class's set-up, so nothing there can
// replace it, and a row's opacity can be used as the blend byte without conversion.
class Blit : public DrawStateTest {
protected:
    void SetUp() override {
        DrawStateTest::SetUp();
        MemImg_SetBlendGraphBorder(128, 255);   // opacity = blend byte
    }
};

// One draw of one pixel, shared by the tables and the random tests. The random tests leave want
// unused, as Family32 or Field16 gives the value there. The unnamed namespace keeps the type apart
// from the one of the same name in blend_modes_test.cpp.
struct PixelCase {
    const char* name;
    int type;          // 0 16-bit, 1 32-bit
    char form;         // 'P', 'D', 'A'
    int mode, p;
    uint32_t bright;
    int key;
    int opacity;       // -1: no blend image
    uint32_t texel;    // palette entry, pixel, or (16-bit with alpha) colour | alpha << 16
    uint32_t dst, want;
};

// Builds source, destination and blend image anew and sets mode and bright, so the result depends
// on the row alone and a repeated call gives the same pixel. Mode and bright stay set afterwards.
uint32_t BlitOne(const PixelCase& c) {
    Source src(1, 1, c.type, c.form);
    if (c.form == 'P') {
        src.entry(0, c.texel);
        src.set(0, 0, 0);
    } else {
        src.set(0, 0, c.texel);
    }
    Image dst(1, 1, c.type);
    dst.set(0, 0, c.dst);
    BlendImage blend(1, 1, uint8_t(c.opacity < 0 ? 0 : c.opacity));
    MemImg_SetBlendMode(c.mode, c.p);
    MemImg_SetDrawBright(c.bright);
    MemImg_Blit(dst.get(), src.get(), 0, 0, c.key, c.opacity < 0 ? nullptr : blend.get());
    return dst.at(0, 0);
}

constexpr uint32_t W = 0x00FFFFFF;   // bright off

// The rows show how the number of factors changes the divisor. Mode 2 at 255 adds 200 x 255 / 255
// = 200, but with opacity 255 as a second factor it adds 200 x 255 x 255 / 65536 = 198, or 0xC6.
TEST_F(Blit, ThirtyTwoBitSourcesFollowTheFactorFamily) {
    const PixelCase cases[] = {
        {"paletted copy takes the entry's zero fourth byte", 1, 'P', 0, 0, W, 0, -1, 0x00123456, 0xAB000000, 0x00123456},
        {"direct copy hands over all four bytes", 1, 'D', 0, 0, W, 0, -1, 0x89ABCDEF, 0, 0x89ABCDEF},
        {"mode 0, opacity 255", 1, 'D', 0, 0, W, 0, 255, 0x00FFFFFF, 0x11000000, 0x11FEFEFE},
        {"mode 0, opacity 0", 1, 'D', 0, 0, W, 0, 0, 0x00FFFFFF, 0x11223344, 0x11223344},
        {"mode 1 at 128 with opacity 128", 1, 'D', 1, 128, W, 0, 128, 0x00FFFFFF, 0, 0x003F3F3F},
        {"mode 1 at 128", 1, 'D', 1, 128, W, 0, -1, 0x00FFFFFF, 0, 0x007F7F7F},
        {"alpha 128 keyed, white over black", 1, 'A', 0, 0, W, 1, -1, 0x80FFFFFF, 0, 0x007F7F7F},
        {"alpha 128 keyed, black over white", 1, 'A', 0, 0, W, 1, -1, 0x80000000, 0x00FFFFFF, 0x007F7F7F},
        {"alpha 0 keyed is skipped", 1, 'A', 0, 0, W, 1, -1, 0x00FFFFFF, 0x44332211, 0x44332211},
        {"alpha 255 keyed copies all four bytes", 1, 'A', 0, 0, W, 1, -1, 0xFF123456, 0, 0xFF123456},
        {"alpha 0 unkeyed weighs by its alpha", 1, 'A', 0, 0, W, 0, -1, 0x00FFFFFF, 0x44332211, 0x44332211},
        {"alpha 255 unkeyed weighs by 255/256", 1, 'A', 0, 0, W, 0, -1, 0xFFFFFFFF, 0, 0x00FEFEFE},
        {"alpha 0 unkeyed with bright", 1, 'A', 0, 0, 0x00FFFFFE, 0, -1, 0x00FFFFFF, 0x44332211, 0x44332211},
        {"mode 1 at 254, alpha 255 unkeyed", 1, 'A', 1, 254, W, 0, -1, 0xFFFFFFFF, 0, 0x00FCFCFC},
        {"mode 1 at 254, alpha 255 keyed", 1, 'A', 1, 254, W, 1, -1, 0xFFFFFFFF, 0, 0x00FDFDFD},
        {"mode 4, alpha 0 keyed is skipped", 1, 'A', 4, 0, W, 1, -1, 0x00FFFFFF, 0x7F808080, 0x7F808080},
        {"mode 2, alpha 0 unkeyed", 1, 'A', 2, 255, W, 0, -1, 0x00FFFFFF, 0x7F808080, 0x00808080},
        {"mode 3, alpha 0 unkeyed", 1, 'A', 3, 255, W, 0, -1, 0x00FFFFFF, 0x7F808080, 0x00818180},
        {"bright FEFEFE", 1, 'D', 0, 0, 0x00FEFEFE, 0, -1, 0x00FFFFFF, 0x5A000000, 0x5AFEFEFE},
        {"mode 10 with bright 808080", 1, 'D', 10, 255, 0x00808080, 0, -1, 0, 0, 0x007F7F7F},
        {"mode 2 adds 200", 1, 'D', 2, 255, W, 0, -1, 0x00C8C8C8, 0, 0x00C8C8C8},
        {"mode 2 with opacity 255 adds 198", 1, 'D', 2, 255, W, 0, 255, 0x00C8C8C8, 0, 0x00C6C6C6},
        {"paletted mode 3 at 0", 1, 'P', 3, 0, W, 0, -1, 0x00FFFFFF, 0xAB123456, 0x00133556},
        {"direct mode 3 at 0 draws nothing", 1, 'D', 3, 0, W, 0, -1, 0x00FFFFFF, 0xAB123456, 0xAB123456},
        {"mode 4 of alpha and opacity", 1, 'A', 4, 0, W, 0, 128, 0x80FFFFFF, 0x00FFFFFF, 0x003F3F3F},
        {"mode 11 at 128", 1, 'D', 11, 128, W, 0, -1, 0x00646464, 0x00C8C8C8, 0x008B8B8B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The streamed part runs just on a failure, so the second BlitOne costs nothing when the
        // row holds.
        EXPECT_EQ(BlitOne(c), c.want) << std::hex << BlitOne(c);
    }
}

// Division that rounds down for negative a too, where C++ rounds toward zero; b must be above 0.
// It matters when a pixel gets darker: -255 x 128 / 256 is -127.5 and gives -128 here, where plain
// division gives -127.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// One 32-bit pixel by the factor family: working colour X (complement in
// mode 10, then bright through floor(b x c / 255)), factors p, o, a and
// their product; the packed add and subtract are checked on their own in
// the blend formula tests.
uint32_t Family32(char form, int mode, int p, uint32_t bright, int key, int o, uint32_t c, uint32_t d) {
    const int a = int(c >> 24);
    bool useA = false;
    // Keyed alpha has two ends that are not weighed: 0 leaves the destination bit for bit, even in
    // modes that would change it, and 255 adds no factor. Without the key flag alpha is a factor
    // at 255 too, so white over black stops at 254.
    if (form == 'A') {
        if (key && a == 0) return d;
        useA = !key || a != 255;
    }
    // Done before the factors are gathered: as a factor, 255 would count as 255/256 and white over
    // black would come out as 254 in place of 255.
    if (mode == 1 && p == 255) mode = 0;
    const bool brightOn = (bright & 0xFFFFFF) != 0xFFFFFF;
    // The one return that hands over the source's fourth byte. Alpha 255 with the key flag ends
    // here too, so 0xFF123456 arrives whole.
    if (mode == 0 && o < 0 && !brightOn && !useA) return c;
    std::vector<int64_t> factors;
    // Modes 0 and 4 have no parameter, so p is left out for them. In modes 2 and 3 it is always in
    // the list, so a list of one there means p alone.
    if (mode == 1 || mode == 2 || mode == 3 || mode == 10 || mode == 11) factors.push_back(p);
    if (o >= 0) factors.push_back(o);
    if (useA) factors.push_back(a);
    int64_t product = 1, scale = 1;
    // The factors are multiplied out before one division, so their rounding happens once. A
    // channel with three factors, or two channels with two, reaches 255 to the fourth power,
    // 4228250625, which is past a signed 32-bit int.
    for (int64_t f : factors) { product *= f; scale *= 256; }
    uint32_t out = 0, l = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int x = int(c >> shift & 255);
        const int dc = int(d >> shift & 255);
        // The complement comes before bright. Source 0 in mode 10 with bright 128 goes to 255,
        // then 128, and at p 255 over black to 127; in the other order bright would work on 0 and
        // have no effect.
        if (mode == 10) x = 255 - x;
        if (brightOn) x = int(bright >> shift & 255) * x / 255;
        int64_t v;
        switch (mode) {
        // The extra 256 scales the product of two channels back to one. The result replaces the
        // destination channel instead of moving it, so a small factor darkens, and opacity 0 gives
        // 0.
        case 4: v = FloorDiv(int64_t(x) * dc * product, scale * 256); break;
        // Rounds twice: first the product of the channels, then the weighted step. Source 100 over
        // 200 at p 128 gives 200 x 100 / 256 = 78, a step of (78 - 200) x 128 / 256 = -61, and the
        // result 139, or 0x8B.
        case 11: v = dc + FloorDiv(int64_t(dc * x / 256 - dc) * product, scale); break;
        // With p alone the divisor is 255, so p 255 leaves x as it is; with a further factor each
        // one, p included, is divided by 256. The channels gather in l, and continue skips the
        // line that fills out.
        case 2: case 3: l |= uint32_t(factors.size() == 1 ? p * x / 255 : x * product / scale) << shift; continue;
        // Modes 0, 1 and 10. The list is empty here only when mode 0 draws with bright and no
        // weight, and x then replaces the channel.
        default: v = factors.empty() ? x : dc + FloorDiv(int64_t(x - dc) * product, scale); break;
        }
        out |= uint32_t(v) << shift;
    }
    // Modes 2 and 3 work on the whole word, so the fourth byte comes out as the packed functions
    // leave it and is not taken from d: 0x7F808080 plus 0 gives 0x00808080.
    if (mode == 2) return soft::PackedAdd32(d, l);
    if (mode == 3) return soft::PackedSubtract32(d, l);
    return (d & 0xFF000000) | out;
}

TEST_F(Blit, RandomThirtyTwoBitPixelsMatchTheFactorFamily) {
    std::mt19937 rng(12);
    const int modes[] = {0, 1, 2, 3, 4, 10, 11};
    for (int i = 0; i < 4000; ++i) {
        PixelCase c{};
        c.name = "random";
        c.type = 1;
        c.form = "PDA"[rng() % 3];
        c.mode = modes[rng() % 7];
        c.p = rng() % 4 == 0 ? 255 : int(rng() % 256);
        // At 0 these modes leave the destination alone, a rule for the whole draw that Family32
        // does not have; its mode 2 would clear the fourth byte. Paletted mode 3 at 0 does draw
        // and so stays in.
        if (c.p == 0 && (c.mode == 1 || c.mode == 2 || (c.mode == 3 && c.form != 'P'))) c.p = 1;
        c.bright = rng() % 2 ? W : rng() & 0x00FFFFFF;
        c.key = int(rng() % 2);
        c.opacity = rng() % 2 ? -1 : int(rng() % 256);
        c.texel = rng();
        // Forces about a quarter of the alpha texels to 0 or 255, which a random byte would hit
        // about once in 128.
        if (c.form == 'A' && rng() % 4 == 0) c.texel = (c.texel & 0x00FFFFFF) | (rng() % 2 ? 0xFF000000 : 0);
        if (c.form == 'P') c.texel &= 0x00FFFFFF;   // palette entries carry no fourth byte
        // Family32 has no colour-key test for direct texels, so the value kNoKey is kept out of
        // the draw.
        if (c.form == 'D' && c.texel == kNoKey) c.texel = 0;
        c.dst = rng();
        const uint32_t want = Family32(c.form, c.mode, c.p, c.bright, c.key, c.opacity, c.texel, c.dst);
        ASSERT_EQ(BlitOne(c), want) << std::hex << "form " << c.form << std::dec << " mode " << c.mode << " p " << c.p
                                    << std::hex << " bright " << c.bright << " key " << c.key << std::dec
                                    << " opacity " << c.opacity << std::hex << " texel " << c.texel << " dst " << c.dst;
    }
}

// Whole rows as tiles and characters have them, at widths of one to three
// texels (no step of four), 19 (a remainder of four) and 70 (past the
// library copy's 64), each placed inside the draw area and cut by each of
// its four edges. The rows: opaque throughout; runs of key-colour (or
// clear), opaque and partly transparent texels; the same without partial
// texels; one that alternates texel by texel. Each source is drawn twice,
// since a keyed copy goes run by run from its second draw on. Every pixel
// follows the one-pixel rule, and nothing outside the area or the source
// changes.
TEST_F(Blit, RowsOfTransparentOpaqueAndKeyedRunsMatchTheFactorFamily) {
    std::mt19937 rng(7);
    constexpr int kH = 4;
    constexpr uint32_t kKey = 0x00FF00FF;
    struct Row { const char* name; char form; int mode, p, key; };
    const Row rows[] = {
        {"direct copy", 'D', 0, 255, 0},       {"direct keyed copy", 'D', 0, 255, 1},
        {"direct alpha 1", 'D', 1, 128, 0},    {"direct keyed alpha 254", 'D', 1, 254, 1},
        {"direct keyed alpha 255", 'D', 1, 255, 1},
        {"alpha keyed copy", 'A', 0, 255, 1},  {"alpha keyed alpha 254", 'A', 1, 254, 1},
        {"alpha keyed alpha 1", 'A', 1, 1, 1}, {"alpha weighed copy", 'A', 0, 255, 0},
        {"alpha weighed alpha 254", 'A', 1, 254, 0}, {"alpha weighed alpha 77", 'A', 1, 77, 0},
    };
    // 0 clear (key colour, or alpha 0), 1 opaque, 2 partial alpha; runs of
    // 5 clear, 6 opaque, 3 partial, 4 opaque, shifted per width so that the
    // narrow rows begin in different runs.
    auto runOf = [](int y, int x, int shift) {
        static const int kRuns[18] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1};
        const int r = kRuns[(x + shift) % 18];
        switch (y) {
        case 0: return 1;                  // opaque throughout
        case 1: return r;                  // all three kinds
        case 2: return r == 2 ? 0 : r;     // clear and opaque only
        default: return (x + shift) % 2;   // too broken up for runs
        }
    };
    struct Cut { const char* name; int dx, dy; };   // placement against the area's edges
    for (const int w : {1, 2, 3, 19, 70}) {
        // Half the width, rounded up, goes past the edge. Width 19 loses 10 texels on the left or
        // right cut and shows 9; width 1 loses its single texel, so nothing may be drawn.
        const int cut = (w + 1) / 2;
        // Destination w + 4 by kH + 2; draw area inside a margin of one pixel.
        const int dw = w + 4, dh = kH + 2;
        // The area runs from 1 to w + 3 across and from 1 to 5 down, ends excluded. Off the right
        // ends at w + 3 + cut, which is cut texels too far; the source has four rows, so placing
        // it at row 0 or row 2 loses one of them.
        const Cut cuts[] = {{"inside", 2, 1}, {"off the left", 1 - cut, 1}, {"off the right", 3 + cut, 1},
                            {"off the top", 2, 0}, {"off the bottom", 2, 2}};
        for (const Row& r : rows)
            for (const Cut& at : cuts) {
                SCOPED_TRACE(testing::Message() << r.name << ", width " << w << ", " << at.name);
                // Rows without the key flag get kNoKey. Texels of the value kKey still occur in
                // their direct sources and must be drawn like the rest.
                Source src(w, kH, 1, r.form, r.key ? kKey : kNoKey);
                std::vector<uint32_t> texels(size_t(w) * kH);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < w; ++x) {
                        // In row 1, width 1 has shift 2 and begins in the clear run, while width
                        // 19 has shift 6 and begins in an opaque one.
                        const int run = runOf(y, x, w % 7 + y);
                        uint32_t t = rng() & 0x00FFFFFF;
                        // Partial alpha is 1 to 254, so it cannot fall on the two ends that the
                        // keyed rule treats apart. Direct sources have no partial texels: run 2
                        // counts as opaque there and gets a random fourth byte, which a plain copy
                        // must hand over.
                        if (r.form == 'A') t |= run == 0 ? 0u : run == 1 ? 0xFF000000u : (rng() % 254 + 1) << 24;
                        else t = run == 0 ? kKey : t | (rng() & 0xFF000000u);
                        texels[size_t(y * w + x)] = t;
                        src.set(x, y, t);
                    }
                // The source is the same for both draws while the destination is new each time, so
                // the second draw differs from the first just in meeting a source that was drawn
                // before.
                for (int draw = 0; draw < 2; ++draw) {
                    SCOPED_TRACE(draw == 0 ? "first draw" : "second draw");
                    Image dst(dw, dh, 1);
                    std::vector<uint32_t> before(size_t(dw) * dh);
                    for (int y = 0; y < dh; ++y)
                        for (int x = 0; x < dw; ++x) dst.set(x, y, before[size_t(y * dw + x)] = rng());
                    // Leaves a margin of one pixel around the area, so a draw that runs past an
                    // edge of it writes into pixels that are checked.
                    SetArea(1, 1, dw - 1, dh - 1);
                    MemImg_SetBlendMode(r.mode, r.p);
                    MemImg_Blit(dst.get(), src.get(), at.dx, at.dy, r.key, nullptr);
                    for (int y = 0; y < dh; ++y)
                        for (int x = 0; x < dw; ++x) {
                            const uint32_t d = before[size_t(y * dw + x)];
                            const int u = x - at.dx, v = y - at.dy;
                            const bool inArea = x >= 1 && x < dw - 1 && y >= 1 && y < dh - 1;
                            uint32_t want = d;
                            if (inArea && u >= 0 && u < w && v >= 0 && v < kH) {
                                const uint32_t t = texels[size_t(v * w + u)];
                                // The colour key of direct sources is tested here, on the whole
                                // texel, because Family32 knows just the alpha rule.
                                if (!(r.form == 'D' && r.key && t == kKey))
                                    want = Family32(r.form, r.mode, r.p, W, r.key, -1, t, d);
                            }
                            ASSERT_EQ(dst.at(x, y), want) << x << "," << y;
                        }
                }
            }
    }
}

// A sheet drawn frame after frame, as characters and chips are: the same
// store drawn again (whole, as cells cut from it and placed partly off the
// draw area) gives every pixel by the one-pixel rule on every draw, also
// after its pixels, its key or its alpha change in between. The sheet's
// rows hold long opaque runs (past 64 texels), short runs of clear, opaque,
// partial and keyed texels, cells whose neighbours have partial texels
// where they have none, and a row that alternates texel by texel.
TEST_F(Blit, ASheetDrawnAgainAndAgainKeepsTheOnePixelRule) {
    std::mt19937 rng(21);
    constexpr int kW = 80, kH = 6, kCell = 40;
    constexpr uint32_t kKey = 0x00FF00FF, kOtherKey = 0x00123456;
    for (const char form : {'D', 'A'}) {
        SCOPED_TRACE(form);
        Source src(kW, kH, 1, form, kKey);
        std::vector<uint32_t> texels(kW * kH);
        // Writes the same texel to the source and to texels, the copy that the checks read; the
        // two must change together. It does not call MemImg_MarkChanged itself; the repaint in
        // round 3 does so afterwards.
        auto paint = [&](uint32_t key) {
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    // 0 clear, 1 opaque, 2 partial, 3 keyed or mixed; row 0
                    // opaque throughout, partial texels only in the right cell
                    // of rows 1 and 2.
                    int run = y == 0 ? 1 : int(rng() % 7 == 0 ? rng() % 4 : (x / 5 + y) % 4);
                    // Makes partial texels opaque outside columns 40 to 79 of rows 1 and 2. The
                    // left cell then has none while the right cell has some, so what holds for one
                    // cell must not be taken to hold for the other or for the whole sheet.
                    if (run == 2 && (y > 2 || x < kCell)) run = 1;
                    if (y == kH - 1) run = x % 2;   // too broken up for runs
                    uint32_t t = rng() & 0x00FFFFFF;
                    if (form == 'A')
                        t |= run == 0 ? 0u : run == 1 ? 0xFF000000u : run == 2 ? (rng() % 254 + 1) << 24 : (rng() % 2 ? 0xFF000000u : 0u);
                    else
                        t = run == 3 && x % 2 ? key : run == 0 ? key : t | (rng() & 0xFF000000u);
                    texels[size_t(y * kW + x)] = t;
                    src.set(x, y, t);
                }
        };
        paint(kKey);
        MEMIMG left{}, right{}, middle{};
        // The views are made once and drawn through all six rounds, so they must show later
        // changes to the sheet's pixels and key. The middle view covers columns 30 to 49 and so
        // crosses from one cell into the other.
        MemImg_CreateView(&left, src.get(), 0, 0, kCell, kH);
        MemImg_CreateView(&right, src.get(), kCell, 1, kCell, kH - 1);
        MemImg_CreateView(&middle, src.get(), 30, 2, 20, 3);
        // vx and vy repeat the view's origin in the sheet. The check adds them to find the texel
        // in texels, so they must match the MemImg_CreateView calls above.
        struct Draw { const char* name; MEMIMG* view; int vx, vy, x, y; };
        const Draw draws[] = {
            {"whole", src.get(), 0, 0, 2, 1}, {"left cell", &left, 0, 0, -5, 0}, {"right cell", &right, kCell, 1, 50, 2},
            {"middle", &middle, 30, 2, 0, -1}, {"whole, off the right", src.get(), 0, 0, 40, 3},
        };
        constexpr int kDW = 90, kDH = 10;
        uint32_t key = kKey;
        // Rounds 0 to 2 draw the same pixels, round 3 repaints, round 4 repeats the new picture,
        // and round 5 changes the key or a single pixel.
        for (int round = 0; round < 6; ++round) {
            if (round == 3) {   // new pixels, told as every writer tells them
                paint(key);
                MemImg_MarkChanged(src.get());
            }
            if (round == 5 && form == 'D') {   // a new key over the same pixels
                key = kOtherKey;
                src.get()->store->colorKey = key;
                // About a third of the texels take the new key. Texels that still hold the old key
                // are plain colour from now on and must be drawn.
                for (int i = 0; i < kW * kH; i += 3) {
                    texels[size_t(i)] = key;
                    src.set(i % kW, i / kW, key);
                }
            }
            if (round == 5 && form == 'A') {   // pixels changed by a fill of the sheet
                // One pixel, column 7 of row 0, as right and bottom are excluded. The copy is
                // changed by hand at the same index; with alpha 255 the keyed draw must hand the
                // new word over whole.
                const IntRect dot = {7, 0, 8, 1};
                MemImg_FillRect(src.get(), &dot, 0xFF0A0B0C);
                texels[7] = 0xFF0A0B0C;
            }
            for (const Draw& d : draws) {
                SCOPED_TRACE(d.name);
                SCOPED_TRACE(round);
                Image dst(kDW, kDH, 1);
                std::vector<uint32_t> before(kDW * kDH);
                for (int y = 0; y < kDH; ++y)
                    for (int x = 0; x < kDW; ++x) dst.set(x, y, before[size_t(y * kDW + x)] = rng());
                // Columns 85 to 89 of the destination lie outside the area. The right cell placed
                // at 50 would reach 90 and the sheet placed at 40 would reach 120, so both are cut
                // at 85.
                SetArea(0, 0, 85, kDH);
                MemImg_SetBlendMode(0, 255);
                MemImg_Blit(dst.get(), d.view, d.x, d.y, 1, nullptr);
                for (int y = 0; y < kDH; ++y)
                    for (int x = 0; x < kDW; ++x) {
                        const uint32_t was = before[size_t(y * kDW + x)];
                        const int u = x - d.x, v = y - d.y;
                        uint32_t want = was;
                        if (x < 85 && u >= 0 && v >= 0 && u < d.view->width && v < d.view->height) {
                            const uint32_t t = texels[size_t((d.vy + v) * kW + d.vx + u)];
                            if (!(form == 'D' && t == key)) want = Family32(form, 0, 255, W, 1, -1, t, was);
                        }
                        ASSERT_EQ(dst.at(x, y), want) << x << "," << y;
                    }
            }
        }
        // The views are released while the sheet they were cut from still exists; src goes at the
        // end of this pass of the loop.
        MemImg_Release(&left);
        MemImg_Release(&right);
        MemImg_Release(&middle);
    }
}

// A screen may show a bitmap of the window's instead of its own buffer:
// drawn again and again with its key, its texels come from what it shows.
TEST_F(Blit, AnImageShowingPixelsOutsideItsStoreIsDrawnFromThem) {
    constexpr int kW = 24, kH = 3;
    constexpr uint32_t kKey = 0x00FF00FF;
    Source src(kW, kH, 1, 'D', kKey);
    std::vector<uint32_t> shown(size_t(kW) * kH);
    // Every fifth texel is the key. The others run from 0x00102031 to 0x00102077, no two alike and
    // none equal to the background, so a texel taken from the wrong place shows.
    for (size_t i = 0; i < shown.size(); ++i) shown[i] = i % 5 == 0 ? kKey : 0x00102030u + uint32_t(i);
    src.get()->pixels = reinterpret_cast<uint8_t*>(shown.data());   // rows kW x 4 bytes apart: the store's pitch
    // The rows of shown are 96 bytes apart, 24 x 4. With a wider pitch the draw would step past
    // them and read beyond the end of the vector.
    ASSERT_EQ(src.get()->store->pitch, kW * 4);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Image dst(kW, kH, 1);
        dst.fill(0x00ABCDEF);
        MemImg_Blit(dst.get(), src.get(), 0, 0, 1, nullptr);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t t = shown[size_t(y * kW + x)];
                ASSERT_EQ(dst.at(x, y), t == kKey ? 0x00ABCDEFu : t) << x << "," << y;
            }
    }
    // Points the image back at its own buffer before shown is destroyed, which happens before src
    // goes, so src is not left with a pointer to freed memory.
    src.get()->pixels = src.get()->store->buffer;
}

// A row of an image drawn onto itself a few texels to the side takes each
// texel after the one before it has been written, whatever the row's length
// or the shift.
TEST_F(Blit, AnImageDrawnOntoItselfCopiesTexelAfterTexel) {
    // Starting at column 4 leaves room for the shifts: -3 writes from column 1, and 5 with width
    // 70 writes up to column 78 of 0 to 79.
    constexpr int kW = 80, kH = 2, kFrom = 4;
    for (const int width : {5, 8, 40, 63, 64, 70})
        for (const int shift : {-3, -1, 1, 2, 3, 4, 5}) {
            SCOPED_TRACE(width);
            SCOPED_TRACE(shift);
            Image img(kW, kH, 1);
            std::vector<uint32_t> want(size_t(kW) * kH);
            for (int i = 0; i < kW * kH; ++i) img.set(i % kW, i / kW, want[size_t(i)] = 0x00010203u * uint32_t(i + 1));
            // Makes the expected picture in place by the same forward walk. With shift 1, column 4
            // goes to 5, then 5, by now a copy of 4, goes to 6, and the whole run ends up as texel
            // 4. A copy that allowed for the overlap would move the row unchanged instead.
            for (int y = 0; y < kH; ++y)
                for (int i = 0; i < width; ++i)
                    want[size_t(y * kW + kFrom + shift + i)] = want[size_t(y * kW + kFrom + i)];
            MEMIMG view{};
            // The view stands on the image's own pixels, so source and destination of the blit
            // overlap.
            MemImg_CreateView(&view, img.get(), kFrom, 0, width, kH);
            MemImg_Blit(img.get(), &view, kFrom + shift, 0, 0, nullptr);
            MemImg_Release(&view);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) ASSERT_EQ(img.at(x, y), want[size_t(y * kW + x)]) << x << "," << y;
        }
}

// Packs the fields without masking them, so r and b must be 0 to 31 and g 0 to 63; a larger value
// would run into the next field.
constexpr uint32_t Rgb565(int r, int g, int b) { return uint32_t(r << 11 | g << 5 | b); }

// One 16-bit pixel by the field rules: S' (complement in mode 10, bright
// through floor(b x c / 255) on the 5- and 6-bit fields), the weight W with
// its shift k (a, o or a x o), the delta table's truncation where nothing
// weighs, flooring shifts where something does.
uint32_t Field16(char form, int mode, int p, uint32_t bright, int key, int o, uint32_t texel, uint32_t d) {
    const uint32_t s = texel & 0xFFFF;
    const int a = int(texel >> 16 & 0xFF);
    // True means that alpha takes no part: for forms without alpha, and for keyed alpha 255.
    // Without the key flag even 255 stays a weight.
    bool opaque = true;
    if (form == 'A') {
        if (key && a == 0) return d;
        opaque = key && a == 255;
    }
    if (mode == 1 && p == 255) mode = 0;
    const bool brightOn = (bright & 0xFFFFFF) != 0xFFFFFF;
    const uint32_t sv = mode == 10 ? ~s & 0xFFFF : s;
    const int widths[3] = {5, 6, 5}, shifts[3] = {11, 5, 0}, brightShift[3] = {16, 8, 0};
    int64_t w = 0;
    int k = 0;
    const bool weighted = !opaque || o >= 0;
    // The weight is w over 2 to the power k. Alpha 128 with opacity 128 gives 16384 / 65536, a
    // quarter, so white over black becomes 31 / 4 = 7 and 63 / 4 = 15.
    if (!opaque) { w = o >= 0 ? int64_t(a) * o : a; k = o >= 0 ? 16 : 8; }
    else if (o >= 0) { w = o; k = 8; }
    // Rounds toward zero, unlike FloorDiv. Black over white at p 254 in a 5-bit field: 254 x -31 /
    // 255 is -30.9 and becomes -30, which leaves 1, where rounding down would reach 0.
    auto trunc255 = [](int64_t v) { return v >= 0 ? v / 255 : -(-v / 255); };
    int out[3], l[3];
    for (int i = 0; i < 3; ++i) {
        const int mask = (1 << widths[i]) - 1, bc = int(bright >> brightShift[i] & 255);
        const int dc = int(d >> shifts[i]) & mask, raw = int(s >> shifts[i]) & mask;
        int sc = int(sv >> shifts[i]) & mask;
        // Bright's 8-bit channel multiplies the narrower field directly, so 128 takes 31 to 15 and
        // 63 to 31.
        if (brightOn) sc = bc * sc / 255;
        switch (mode) {
        case 0: out[i] = weighted ? int(dc + FloorDiv((sc - dc) * w, int64_t(1) << k)) : sc; break;
        case 1: case 10:
            // p counts as p/256 when something else weighs too and as p/255 when nothing does.
            // With p 1 and opacity 255, black over white gives 31 + floor(-31 x 255 / 65536) = 30,
            // so even a tiny weight lowers the field by one.
            out[i] = weighted ? int(dc + FloorDiv((sc - dc) * w * p, int64_t(1) << (k + 8))) : int(dc + trunc255(int64_t(p) * (sc - dc)));
            break;
        case 4:
            // Divides by 32 or 64, not by the field's highest value, so white by white gives 31 x
            // 31 / 32 = 30 and 63 x 63 / 64 = 62.
            out[i] = weighted ? int(FloorDiv(int64_t(dc) * sc * w, int64_t(1) << (widths[i] + k))) : dc * sc >> widths[i];
            break;
        case 11: {
            const int t = sc * dc >> widths[i];
            out[i] = weighted ? int(dc + FloorDiv((t - dc) * w * p, int64_t(1) << (k + 8))) : int(dc + trunc255(int64_t(p) * (t - dc)));
            // Green weighed by alpha alone, without bright, keeps the product to 1/32 of a step.
            // Source 33 over 63 with alpha 200 and p 255: 33 x 63 / 2 - 32 x 63 = -977, and 63 -
            // 977 x 51000 / 2097152 = 39.2 gives 39. The line above first cuts 33 x 63 / 64 to 32
            // and would give 38.
            if (i == 1 && !opaque && o < 0 && !brightOn)
                out[i] = int(FloorDiv((int64_t(1) << 21) * dc + int64_t(raw * dc / 2 - 32 * dc) * a * p, int64_t(1) << 21));
            break;
        }
        default: {   // 2, 3
            int x = sc;
            // The order of bright and weight depends on the blend image. With opacity, the
            // brightened field is weighed: red 31 under bright 128, alpha 255 and opacity 255 goes
            // to 15, then 14. With alpha alone the raw field is weighed first: 31 goes to 30, then
            // bright makes it 15.
            if (weighted && o >= 0) x = int(FloorDiv(sc * w, int64_t(1) << k));
            else if (weighted) { x = raw * a / 256; if (brightOn) x = bc * x / 255; }
            l[i] = p * x / 255;
            out[i] = 0;
        }
        }
    }
    if (mode == 2 || mode == 3) {
        const uint32_t lv = uint32_t(l[0] << 11 | l[1] << 5 | l[2]);
        return mode == 2 ? soft::PackedAdd16(d, lv) : soft::PackedSubtract16(d, lv);
    }
    return uint32_t(out[0] << 11 | out[1] << 5 | out[2]);
}

TEST_F(Blit, RandomSixteenBitPixelsMatchTheFieldRules) {
    std::mt19937 rng(16);
    const int modes[] = {0, 1, 2, 3, 4, 10, 11};
    for (int i = 0; i < 4000; ++i) {
        PixelCase c{};
        c.name = "random";
        c.type = 0;
        c.form = "PDA"[rng() % 3];
        c.mode = modes[rng() % 7];
        c.p = rng() % 4 == 0 ? 255 : int(rng() % 256);
        if (c.p == 0 && (c.mode == 1 || c.mode == 2 || (c.mode == 3 && c.form != 'P'))) c.p = 1;
        c.bright = rng() % 2 ? W : rng() & 0x00FFFFFF;
        c.key = int(rng() % 2);
        c.opacity = rng() % 2 ? -1 : int(rng() % 256);
        // An alpha source gets a full random word, so bits 24 to 31 hold noise that the blit must
        // ignore; the other forms are cut to 16 bits.
        c.texel = c.form == 'A' ? rng() : rng() & 0xFFFF;
        if (c.form == 'A' && rng() % 4 == 0) c.texel = (c.texel & 0xFF00FFFF) | (rng() % 2 ? 0x00FF0000 : 0);
        c.dst = rng() & 0xFFFF;
        const uint32_t want = Field16(c.form, c.mode, c.p, c.bright, c.key, c.opacity, c.texel, c.dst);
        ASSERT_EQ(BlitOne(c), want) << std::hex << "form " << c.form << std::dec << " mode " << c.mode << " p " << c.p
                                    << std::hex << " bright " << c.bright << " key " << c.key << std::dec
                                    << " opacity " << c.opacity << std::hex << " texel " << c.texel << " dst " << c.dst;
    }
}

// Worked on the separate fields. Mode 11 of white over 0x1234, fields 2, 17 and 20, gives 31 x 2 /
// 32 = 1, 63 x 17 / 64 = 16 and 31 x 20 / 32 = 19, which packs to 0x0A13.
TEST_F(Blit, SixteenBitSourcesFollowTheirFieldRules) {
    const PixelCase cases[] = {
        {"copy keeps the colour", 0, 'P', 0, 0, W, 0, -1, 0xFFFF, 0x1234, 0xFFFF},
        {"bright black", 0, 'D', 0, 0, 0x000000, 0, -1, 0xFFFF, 0x1234, 0x0000},
        {"bright FFFFFFFF is off", 0, 'D', 0, 0, 0xFFFFFFFF, 0, -1, 0xABCD, 0, 0xABCD},
        {"bright FEFFFF through the table", 0, 'D', 0, 0, 0x00FEFFFF, 0, -1, 0xFFFF, 0, 0xF7FF},
        {"alpha 0 keyed", 0, 'A', 0, 0, W, 1, -1, 0x0000FFFF, 0x1234, 0x1234},
        {"alpha 255 keyed", 0, 'A', 0, 0, W, 1, -1, 0x00FFFFFF, 0, 0xFFFF},
        {"alpha 128 keyed", 0, 'A', 0, 0, W, 1, -1, 0x0080FFFF, 0, 0x7BEF},
        {"alpha 0 unkeyed weighs by its alpha", 0, 'A', 0, 0, W, 0, -1, 0x0000FFFF, 0x1234, 0x1234},
        {"alpha 128 unkeyed, bright FFFFFE", 0, 'A', 0, 0, 0x00FFFFFE, 0, -1, 0x0080FFFF, 0, 0x7BEF},
        {"alpha 255 unkeyed, bright FFFFFE", 0, 'A', 0, 0, 0x00FFFFFE, 0, -1, 0x00FFFFFF, 0, 0xF7DD},
        {"alpha 0 unkeyed, bright FFFFFE", 0, 'A', 0, 0, 0x00FFFFFE, 0, -1, 0x0000FFFF, 0x1234, 0x1234},
        {"high byte of the texel word is not read", 0, 'A', 0, 0, W, 1, -1, 0xAB80FFFF, 0, 0x7BEF},
        {"opacity 255, white over black", 0, 'D', 0, 0, W, 0, 255, 0xFFFF, 0, 0xF7DE},
        {"opacity 255, black over white", 0, 'D', 0, 0, W, 0, 255, 0x0000, 0xFFFF, 0x0000},
        {"opacity 0", 0, 'D', 0, 0, W, 0, 0, 0xFFFF, 0x1234, 0x1234},
        {"alpha 128 under opacity 128", 0, 'A', 0, 0, W, 1, 128, 0x0080FFFF, 0, Rgb565(7, 15, 7)},
        {"mode 1 at 128", 0, 'D', 1, 128, W, 0, -1, 0xFFFF, 0, 0x7BEF},
        {"mode 1 at 254", 0, 'D', 1, 254, W, 0, -1, 0xFFFF, 0, 0xF7DE},
        {"mode 1 at 254, black over white", 0, 'D', 1, 254, W, 0, -1, 0x0000, 0xFFFF, 0x0821},
        {"mode 1 at 255 is mode 0", 0, 'A', 1, 255, W, 1, -1, 0x0080FFFF, 0, 0x7BEF},
        {"mode 1 at 128, alpha 128 keyed", 0, 'A', 1, 128, W, 1, -1, 0x0080FFFF, 0, Rgb565(7, 15, 7)},
        {"mode 1 at 1, opacity 255, black over white", 0, 'D', 1, 1, W, 0, 255, 0x0000, 0xFFFF, 0xF7DE},
        {"mode 1 at 1, opacity 255, white over black", 0, 'D', 1, 1, W, 0, 255, 0xFFFF, 0x0000, 0x0000},
        {"paletted mode 3 at 0 over black", 0, 'P', 3, 0, W, 0, -1, 0xFFFF, 0x0000, 0x0800},
        {"paletted mode 3 at 0 over white", 0, 'P', 3, 0, W, 0, -1, 0xFFFF, 0xFFFF, 0xFFDF},
        {"direct mode 3 at 0 draws nothing", 0, 'D', 3, 0, W, 0, -1, 0xFFFF, 0x1234, 0x1234},
        {"mode 2 saturates", 0, 'D', 2, 255, W, 0, -1, Rgb565(16, 32, 16), Rgb565(16, 32, 16), 0xFFFF},
        {"mode 2, alpha 128 unkeyed", 0, 'A', 2, 255, W, 0, -1, 0x00800000 | Rgb565(16, 32, 16), Rgb565(16, 32, 16), 0xC618},
        {"mode 3", 0, 'D', 3, 255, W, 0, -1, 0x0821, 0xFFFF, Rgb565(31, 62, 30)},
        {"mode 3, alpha 0 keyed", 0, 'A', 3, 255, W, 1, -1, 0x00000000, 0x0000, 0x0000},
        {"mode 3, alpha 0 unkeyed", 0, 'A', 3, 255, W, 0, -1, 0x00000000, 0x0000, 0x0800},
        {"mode 4", 0, 'D', 4, 0, W, 0, -1, 0xFFFF, 0xFFFF, 0xF7DE},
        {"mode 4, opacity 255", 0, 'D', 4, 0, W, 0, 255, 0xFFFF, 0xFFFF, Rgb565(29, 61, 29)},
        {"mode 4, opacity 0", 0, 'D', 4, 0, W, 0, 0, 0xFFFF, 0xFFFF, 0x0000},
        {"mode 4, alpha 255 unkeyed", 0, 'A', 4, 0, W, 0, -1, 0x00FFFFFF, 0xFFFF, Rgb565(29, 61, 29)},
        {"mode 4, alpha 255 keyed", 0, 'A', 4, 0, W, 1, -1, 0x00FFFFFF, 0xFFFF, 0xF7DE},
        {"mode 4, alpha 0 keyed is skipped", 0, 'A', 4, 0, W, 1, -1, 0x0000FFFF, 0xFFFF, 0xFFFF},
        {"mode 10 of white", 0, 'D', 10, 255, W, 0, -1, 0xFFFF, 0x1234, 0x0000},
        {"mode 10 of black", 0, 'D', 10, 255, W, 0, -1, 0x0000, 0x1234, 0xFFFF},
        {"mode 10 with bright 808080", 0, 'D', 10, 255, 0x00808080, 0, -1, 0x0000, 0x1234, 0x7BEF},
        {"mode 10 at 0", 0, 'D', 10, 0, W, 0, -1, 0x0000, 0x1234, 0x1234},
        {"mode 11 of white", 0, 'D', 11, 255, W, 0, -1, 0xFFFF, 0x1234, 0x0A13},
        {"mode 11 of half grey", 0, 'D', 11, 255, W, 0, -1, Rgb565(16, 32, 16), 0xFFFF, 0x7BEF},
        {"mode 11 green to 1/32", 0, 'A', 11, 255, W, 0, -1, 0x00C80420, 0x07E0, 0x04E0},
        {"mode 11 green with bright", 0, 'A', 11, 255, 0x00FFFFFE, 0, -1, 0x00C80420, 0x07E0, 0x04C0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BlitOne(c), c.want) << std::hex << BlitOne(c);
    }
}

// The key is compared with all its bits against what the pixel stores. A key of 0x11234 can
// therefore not equal a 16-bit texel, nor 0x105 an index, though their low bits do. For sources
// with alpha the key value plays no part.
TEST_F(Blit, ColourKeysCompareTheRawTexel) {
    struct Row { const char* name; int type; char form; uint32_t key; int keyFlag; uint32_t texel; bool drawn; };
    const Row rows[] = {
        {"16-bit key hit", 0, 'D', 0x1234, 1, 0x1234, false},
        {"16-bit key above 16 bits", 0, 'D', 0x11234, 1, 0x1234, true},
        {"16-bit key flag 0", 0, 'D', 0x1234, 0, 0x1234, true},
        {"32-bit key hit", 1, 'D', 0x00FF00FF, 1, 0x00FF00FF, false},
        {"32-bit fourth byte differs", 1, 'D', 0x00FF00FF, 1, 0xFFFF00FF, true},
        {"alpha texel equal to the key", 1, 'A', 0x80FF00FF, 1, 0x80FF00FF, true},
        {"paletted key is an index", 0, 'P', 5, 1, 5, false},
        {"paletted key above 255", 0, 'P', 0x105, 1, 5, true},
    };
    // Drawn: the same result as with a key no texel takes; skipped: the
    // destination as it was.
    auto blit = [](const Row& r, uint32_t key) {
        Source src(1, 1, r.type, r.form, key);
        // Gives index 5 a colour unlike the 0x0F0F background, so a paletted draw that goes
        // through can be seen.
        if (r.form == 'P') src.entry(5, 0xFFFF);
        src.set(0, 0, r.texel);
        Image dst(1, 1, r.type);
        dst.set(0, 0, 0x0F0F);
        MemImg_Blit(dst.get(), src.get(), 0, 0, r.keyFlag, nullptr);
        return dst.at(0, 0);
    };
    for (int mode : {0, 1, 2, 3, 4, 10, 11})
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            MemImg_SetBlendMode(mode, 128);
            const uint32_t got = blit(r, r.key), unkeyed = blit(r, kNoKey);
            EXPECT_EQ(got, r.drawn ? unkeyed : 0x0F0Fu) << "mode " << mode;
            // Guards against a blit that does nothing at all, for which got and unkeyed would
            // agree. Mode 0 alone is asked, since a blending mode might reach the background's
            // value by its own formula.
            if (mode == 0) {
                EXPECT_NE(unkeyed, 0x0F0Fu);
            }
        }
    // Two indices of one colour are told apart; the key test is on the
    // texel before bright, so a texel bright turns into the key is drawn.
    Source pal(2, 1, 0, 'P', 1);
    pal.entry(1, 0xFFFF);
    pal.entry(4, 0xFFFF);
    pal.set(0, 0, 1);
    pal.set(1, 0, 4);
    Image dst(2, 1, 0);
    dst.fill(0x1234);
    // The loop above left mode 11 at 128 set; the plain mode is needed for index 4 to show its own
    // 0xFFFF.
    MemImg_SetBlendMode(0, 0);
    MemImg_Blit(dst.get(), pal.get(), 0, 0, 1, nullptr);
    EXPECT_EQ(dst.at(0, 0), 0x1234u);
    EXPECT_EQ(dst.at(1, 0), 0xFFFFu);
    Source white(1, 1, 0, 'D', 0x0000);
    white.set(0, 0, 0xFFFF);
    // Bright 0 turns the white texel into 0x0000, which is the key itself. The pixel held 0x1234
    // before, so a 0 proves that it was drawn.
    MemImg_SetDrawBright(0);
    MemImg_Blit(dst.get(), white.get(), 0, 0, 1, nullptr);
    EXPECT_EQ(dst.at(0, 0), 0x0000u);
    // Key enable 0 turns the caller's flag off.
    Source keyed(1, 1, 1, 'D', 0x00FF00FF);
    keyed.set(0, 0, 0x00FF00FF);
    keyed.get()->store->colorKeyEnable = 0;
    Image dst32(1, 1, 1);
    dst32.set(0, 0, 0);
    // Bright is still 0 from the check above and would draw black over black; white lets the key
    // colour show.
    MemImg_SetDrawBright(W);
    MemImg_Blit(dst32.get(), keyed.get(), 0, 0, 1, nullptr);
    EXPECT_EQ(dst32.at(0, 0), 0x00FF00FFu);
}

// Each row holds something the draws must refuse. It is tried as a blit, a stretch and a stretch
// with left and right swapped, all over one destination, of which no byte may change.
TEST_F(Blit, RefusedPairsModesAndParametersLeaveTheDestination) {
    struct Row { const char* name; int srcType; char srcForm; int dstType, dstPalette, dstAlpha, mode, p; };
    const Row rows[] = {
        {"colour types differ", 1, 'D', 0, 0, 0, 0, 0},
        {"paletted destination", 1, 'D', 1, 1, 0, 0, 0},
        {"destination with alpha", 1, 'D', 1, 0, 1, 0, 0},
        {"single-channel images", 2, 'D', 2, 0, 0, 0, 0},
        {"mode 7", 1, 'D', 1, 0, 0, 7, 128},
        {"mode 1 at 0", 1, 'D', 1, 0, 0, 1, 0},
        {"mode 2 at 0", 0, 'D', 0, 0, 0, 2, 0},
        {"mode -1", 0, 'P', 0, 0, 0, -1, 128},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Source src(4, 4, r.srcType, r.srcForm);
        MemImg_FillRect(src.get(), nullptr, 0xFFFFFFFF);
        MEMIMG dst{};
        ASSERT_EQ(MemImg_Create(&dst, 4, 4, 0, 0, r.dstType, r.dstPalette, r.dstAlpha), 0);
        // The same byte four times over, so the check can go byte by byte whatever the number of
        // bytes in a pixel.
        MemImg_FillRect(&dst, nullptr, 0x5A5A5A5A);
        MemImg_SetBlendMode(r.mode, r.p);
        MemImg_Blit(&dst, src.get(), 0, 0, 0, nullptr);
        const IntRect rect = {0, 0, 4, 4};
        MemImg_StretchBlit(&dst, src.get(), &rect, 0, nullptr);
        const IntRect mirrored = {4, 0, 0, 4};
        MemImg_StretchBlit(&dst, src.get(), &mirrored, 0, nullptr);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4 * dst.store->format->bytesPerPixel; ++x)
                ASSERT_EQ(dst.pixels[y * dst.store->pitch + x], 0x5A);
        MemImg_Release(&dst);
    }
}

TEST_F(Blit, ClippedPlacementShowsTheSourceAndBlendPixelsItCovers) {
    SetArea(0, 0, 640, 480);
    Source src(10, 10, 1, 'D');
    BlendImage blend(10, 10, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Red holds the row and green the column, so a result tells which source pixel it came
            // from; the blend byte likewise differs for each of the 100 pixels.
            src.set(x, y, uint32_t(y << 16 | x << 8 | 0xFF));
            blend.set(x, y, uint8_t(x * 10 + y));
        }
    Image dst(640, 480, 1);
    dst.fill(0);
    MemImg_Blit(dst.get(), src.get(), -3, -2, 0, blend.get());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // Placed at (-3, -2), the source keeps 7 columns and 8 rows. Pixel (0, 0) shows source
            // (3, 2) under blend byte 32, so its blue is 255 x 32 / 256 = 31. The blend image must
            // be cut by the same offset as the source.
            const bool drawn = x <= 6 && y <= 7;
            if (!drawn) { ASSERT_EQ(dst.at(x, y), 0u) << x << "," << y; continue; }
            // Source (x + 3, y + 2) weighed by blend byte (x + 3) * 10 + y + 2.
            const int o = (x + 3) * 10 + y + 2;
            const uint32_t want = uint32_t((y + 2) * o / 256) << 16 | uint32_t((x + 3) * o / 256) << 8 | uint32_t(255 * o / 256);
            ASSERT_EQ(dst.at(x, y), want) << x << "," << y;
        }
    // Wider than the draw area, which ends at 640. The source lies within this image but wholly
    // outside the area, so it is the area that must stop the draw.
    Image untouched(700, 10, 1);
    untouched.fill(0);
    MemImg_Blit(untouched.get(), src.get(), 640, 0, 0, nullptr);
    for (int x = 0; x < 700; ++x) ASSERT_EQ(untouched.at(x, 0), 0u);
    // A blend image smaller than the drawn part of the source draws nothing.
    BlendImage small(5, 5, 255);
    dst.fill(0);
    MemImg_Blit(dst.get(), src.get(), 0, 0, 0, small.get());
    EXPECT_EQ(dst.at(0, 0), 0u);
}

// The blend image is a single-channel 8-bit image. A paletted image also
// holds one byte per pixel, but as indices: every blit refuses it and
// leaves the destination as it was, and draws through the same bytes held
// as a blend image.
TEST_F(Blit, APalettedImageIsNoBlendImage) {
    Source src(4, 4, 1, 'D');
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.set(x, y, 0x00C08040);
    // Opacity 200 moves red from 16 toward 192 by 176 x 200 / 256 = 137, to 153, so an accepted
    // draw stands out from the background.
    BlendImage single(4, 4, 200);
    MEMIMG paletted{};
    ASSERT_EQ(MemImg_Create(&paletted, 4, 4, 0, 0, 1, 1, 0), 0);
    ASSERT_EQ(paletted.store->format->bytesPerPixel, 1);
    for (int y = 0; y < 4; ++y) std::memset(paletted.pixels + y * paletted.store->pitch, 200, 4);
    const IntRect stretched = {0, 0, 8, 8};
    const MemImgVertex corners[3] = {{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 8, 0, 4}};
    // One signature for four routines with different arguments: a lambda that captures nothing
    // converts to a plain function pointer, and each leaves aside what it has no use for.
    struct Row { const char* name; void (*draw)(MEMIMG*, MEMIMG*, const MEMIMG*, const IntRect*, const MemImgVertex*); };
    const Row rows[] = {
        {"blit", [](MEMIMG* d, MEMIMG* s, const MEMIMG* b, const IntRect*, const MemImgVertex*) { MemImg_Blit(d, s, 2, 2, 0, b); }},
        {"stretch", [](MEMIMG* d, MEMIMG* s, const MEMIMG* b, const IntRect* r, const MemImgVertex*) { MemImg_StretchBlit(d, s, r, 0, b); }},
        {"rotate", [](MEMIMG* d, MEMIMG* s, const MEMIMG* b, const IntRect*, const MemImgVertex*) {
             MemImg_RotateBlit(d, s, 4, 4, 0.0f, 1.0f, 1.0f, 1, 0, 0, b);
         }},
        {"triangle", [](MEMIMG* d, MEMIMG* s, const MEMIMG* b, const IntRect*, const MemImgVertex* v) { MemImg_DrawTriangle(d, s, v, 0, b, 0); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Image refused(8, 8, 1), drawn(8, 8, 1);
        refused.fill(0x00102030);
        drawn.fill(0x00102030);
        r.draw(refused.get(), src.get(), &paletted, &stretched, corners);
        r.draw(drawn.get(), src.get(), single.get(), &stretched, corners);
        // Counted on the accepted draw, to show that the call does draw; without it an unchanged
        // refused image would prove nothing.
        int changed = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(refused.at(x, y), 0x00102030u) << x << "," << y;
                changed += drawn.at(x, y) != 0x00102030u;
            }
        EXPECT_GT(changed, 0);
    }
    MemImg_Release(&paletted);
}

// Random placements and draw areas: every visible pixel shows the source
// pixel of the unclipped draw, and nothing outside the area changes.
TEST_F(Blit, RandomClippingKeepsEachPixelsSource) {
    std::mt19937 rng(9);
    Source src(13, 9, 0, 'D');
    // Numbers the pixels 1 to 117, which leaves 0 to mean not drawn and lets a value name its
    // source pixel.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x) src.set(x, y, uint32_t(1 + y * 13 + x));
    for (int i = 0; i < 300; ++i) {
        // -15 to 34 in both directions: the 13 x 9 source may lie wholly off the left or top, or
        // hang over the right or bottom edge of the image.
        const int px = int(rng() % 50) - 15, py = int(rng() % 50) - 15;
        const int l = int(rng() % 40), t = int(rng() % 40);
        // The area stays within the image and may be empty: r can equal l or b equal t, and then
        // no pixel counts as visible.
        const int r = l + int(rng() % (41 - l)), b = t + int(rng() % (41 - t));
        SetArea(l, t, r, b);
        Image dst(40, 40, 0);
        dst.fill(0);
        MemImg_Blit(dst.get(), src.get(), px, py, 0, nullptr);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const bool visible = x >= l && x < r && y >= t && y < b && x >= px && x < px + 13 && y >= py && y < py + 9;
                ASSERT_EQ(dst.at(x, y), visible ? uint32_t(1 + (y - py) * 13 + (x - px)) : 0u)
                    << "placed " << px << "," << py << " area " << l << "," << t << "-" << r << "," << b;
            }
    }
}

// A draw is said to replace what it covers exactly when the picture it
// leaves does not depend on what was there: drawn over two different
// backgrounds it gives the same pixels.
TEST_F(Blit, ReplacingDrawsLeaveTheSamePictureOverAnyBackground) {
    std::mt19937 rng(11);
    constexpr int kW = 5, kH = 3;
    struct Row {
        const char* name;
        int type;
        char form;
        int keyFlag, mode, p;
        uint32_t bright;
        int odd;        // the texel at (3, 2): 0 like the others, 1 the key (index or alpha 0), 2 alpha 128
        // 0 means that the picture depends on the background, 1 that it does not with the key flag
        // as given. Sources with alpha all 255 get 1, because without the flag 255 becomes a
        // weight of 255/256 and the picture changes.
        int replaces;   // 2: and key flag 0 draws the same picture
    };
    const Row rows[] = {
        {"32-bit keyed, no key texel", 1, 'D', 1, 0, 255, W, 0, 2},
        {"32-bit keyed, one key texel", 1, 'D', 1, 0, 255, W, 1, 0},
        {"32-bit key texel without the key flag", 1, 'D', 0, 0, 255, W, 1, 2},
        {"mode 1 at 255", 1, 'D', 1, 1, 255, W, 0, 2},
        {"mode 1 at 254", 1, 'D', 1, 1, 254, W, 0, 0},
        {"mode 2 at 255", 1, 'D', 1, 2, 255, W, 0, 0},
        {"bright on one channel", 1, 'D', 1, 0, 255, 0x00FFFFFE, 0, 0},
        {"32-bit alpha all 255", 1, 'A', 1, 0, 255, W, 0, 1},
        {"32-bit alpha with a 0", 1, 'A', 1, 0, 255, W, 1, 0},
        {"32-bit alpha with a 128", 1, 'A', 1, 0, 255, W, 2, 0},
        {"32-bit alpha without the key flag", 1, 'A', 0, 0, 255, W, 0, 0},
        {"32-bit paletted, no key index", 1, 'P', 1, 0, 255, W, 0, 2},
        {"32-bit paletted, one key index", 1, 'P', 1, 0, 255, W, 1, 0},
        {"16-bit keyed, no key texel", 0, 'D', 1, 0, 255, W, 0, 2},
        {"16-bit keyed, one key texel", 0, 'D', 1, 0, 255, W, 1, 0},
        {"16-bit alpha all 255", 0, 'A', 1, 0, 255, W, 0, 1},
        {"16-bit alpha with a 128", 0, 'A', 1, 0, 255, W, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const uint32_t key = r.form == 'P' ? 7 : r.type == 1 ? 0x00FF00FF : 0xF81F;
        Source src(kW, kH, r.type, r.form, key);
        if (r.form == 'P')
            for (int i = 0; i < 256; ++i) src.entry(i, rng());
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const int odd = x == 3 && y == 2 ? r.odd : 0;
                // Indices run from 8 to 207, clear of the key index 7, so the odd texel alone can
                // bring the key into a paletted source.
                uint32_t t = r.form == 'P' ? 8 + rng() % 200 : r.type == 1 ? rng() & 0x00FFFFFF : rng() & 0xFFFF;
                if (r.form == 'A') t |= (odd == 1 ? 0u : odd == 2 ? 128u : 255u) << (r.type == 1 ? 24 : 16);
                else if (odd == 1) t = key;
                src.set(x, y, t);
            }
        Image a(kW, kH, r.type), b(kW, kH, r.type), unkeyed(kW, kH, r.type);
        // b is the bitwise complement of a, so a pixel that the draw leaves alone cannot come out
        // the same in both. unkeyed starts from the same pixels as b.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) a.set(x, y, rng()), b.set(x, y, ~a.at(x, y)), unkeyed.set(x, y, b.at(x, y));
        MemImg_SetBlendMode(r.mode, r.p);
        MemImg_SetDrawBright(r.bright);
        // Asked after mode and bright are set, since the answer depends on them: mode 1 gives 2 at
        // 255 and 0 at 254.
        EXPECT_EQ(MemImg_BlitReplaces(a.get(), src.get(), r.keyFlag), r.replaces);
        MemImg_Blit(a.get(), src.get(), 0, 0, r.keyFlag, nullptr);
        MemImg_Blit(b.get(), src.get(), 0, 0, r.keyFlag, nullptr);
        MemImg_Blit(unkeyed.get(), src.get(), 0, 0, 0, nullptr);
        bool same = true, sameUnkeyed = true;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                same = same && a.at(x, y) == b.at(x, y);
                sameUnkeyed = sameUnkeyed && a.at(x, y) == unkeyed.at(x, y);
            }
        // Tests both ways: an answer of 0 must go with two pictures that really differ, so a
        // function that answered 0 for everything would fail as well.
        EXPECT_EQ(same, r.replaces != 0);
        if (r.replaces == 2) { EXPECT_TRUE(sameUnkeyed); }
    }
}

} // namespace
