// Glyph image conversion on hand-made font records: metrics of sampled
// glyphs, coverage levels and the alpha they give in a 32-bit texture
// cache, levels in a system-memory cache, edges, blanks, and a reused cell
// leaving the code table.
#include "font_test_support.h"
#include "graphics/graph/texture_format.h"
#include <memory>
#include <vector>

using namespace DuZiz;

namespace {

struct Record {
    std::unique_ptr<FontHandle> f{new FontHandle()};
    ~Record() {
        if (f->cacheImage.pixels) FreeBaseImage(&f->cacheImage);
        if (f->edgeBrush.pixels) FreeBaseImage(&f->edgeBrush);
        delete[] f->memCachePixels;
    }
};

class GlyphImageTest : public ::testing::Test {
protected:
    void SetUp() override { BuildFontLevelTables(); }

    // A 32-bit ARGB texture cache of 64 x 64 with cells of 32 (twice as wide
    // for an edge font).
    std::unique_ptr<Record> Texture(int type, int edge = 0) {
        auto r = std::make_unique<Record>();
        FontHandle* f = r->f.get();
        f->fontType = type;
        f->edgeSize = edge;
        f->metrics.cellSize = 32;
        f->textureCache = 1;
        f->cacheBitDepth = 32;
        f->cacheWidth = 64;
        f->cacheHeight = 64;
        f->cellsPerColumn = 2;
        f->cellCount = 4;
        EXPECT_EQ(AllocBaseImageARGB8(FontHasEdge(type) ? 128 : 64, 64, &f->cacheImage), 0);
        ResetGlyphCache(f);
        return r;
    }
    // A system-memory cache of four cells of 32.
    std::unique_ptr<Record> Memory(int type, int edge = 0) {
        auto r = std::make_unique<Record>();
        FontHandle* f = r->f.get();
        f->fontType = type;
        f->edgeSize = edge;
        f->metrics.cellSize = 32;
        f->memCacheBits = type == 0 ? 1 : 8;
        f->memCachePitch = (32 * f->memCacheBits + 7) / 8;
        f->cellsPerColumn = 4;
        f->cellCount = 4;
        f->memCachePixels = new uint8_t[size_t(f->memCachePitch) * 128]();
        ResetGlyphCache(f);
        return r;
    }
    static uint32_t Argb(const FontHandle* f, int x, int y) {
        uint32_t v;
        std::memcpy(&v, static_cast<const uint8_t*>(f->cacheImage.pixels) + y * f->cacheImage.pitch + x * 4, 4);
        return v;
    }
    static uint8_t Mem(const FontHandle* f, int x, int y) { return f->memCachePixels[y * f->memCachePitch + x]; }
};

// A 1-bit bitmap of w x h source pixels with every bit set, pitch 4.
std::vector<uint8_t> Solid(int w, int h) {
    std::vector<uint8_t> b(size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b[y * 4 + x / 8] |= uint8_t(0x80 >> (x % 8));
    return b;
}

} // namespace

TEST_F(GlyphImageTest, LevelTables) {
    const FontSystemState& s = g_FontSystem;
    EXPECT_EQ(s.bitCount[0xFF], 8);
    EXPECT_EQ(s.bitCount[0xA5], 4);
    EXPECT_EQ(s.level4To16[0], 0);
    EXPECT_EQ(s.level4To16[1], 2);
    EXPECT_EQ(s.level4To16[15], 16);
    EXPECT_EQ(s.level8To16[254], 15);   // 16 x 254 / 255 = 15.9
    EXPECT_EQ(s.level8To16[255], 16);
    EXPECT_EQ(s.level4To64[7], 29);     // 64 x 7 / 15 = 29.9
    EXPECT_EQ(kLevel64To8[0], 0);
    for (int i = 1; i <= 64; ++i) EXPECT_EQ(kLevel64To8[i], 4 * i - 1) << i;
}

TEST_F(GlyphImageTest, FullCoverageAlphaPerSampling) {
    struct Case {
        const char* name;
        int type, edge, mode, source;
        uint32_t alpha;
    } cases[] = {
        {"8x8 without edge: level 64 -> 252", 34, 0, 2, 8, 252},
        {"8x8 with edge: full body 255", 35, 1, 2, 8, 255},
        {"16x16: 256 samples -> 255", 50, 0, 3, 16, 255},
        {"4x4: level 16 x 4 = 64 -> 252", 18, 0, 1, 4, 252},
        {"1 bit: set pixel opaque", 0, 0, 0, 1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = Texture(c.type, c.edge);
        FontHandle* f = r->f.get();
        auto bits = Solid(c.source, c.source);
        ASSERT_EQ(StoreGlyphImage(f, &f->cells[0], 'X', 0, 0, c.mode, bits.data(), c.source, c.source, 4, 0, 0,
                                  c.source * 2, 1), 0);
        EXPECT_EQ(f->cells[0].width, 1 + 2 * c.edge);
        EXPECT_EQ(f->cells[0].advance, 2 + 2 * c.edge);
        const int p = 1 + c.edge;   // one-pixel border, then the edge
        EXPECT_EQ(Argb(f, p, p) >> 24, c.alpha);
        EXPECT_EQ(Argb(f, p, p) & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(f->codeTable['X'].cell, &f->cells[0]);
        EXPECT_EQ(f->dirty, 1);
    }
}

TEST_F(GlyphImageTest, GreyLevelsInATextureCache) {
    // Mode 7 (8-bit, 0..64) in a 32-bit cache: level L >= 1 -> (L - 1) x 4.
    auto r = Texture(2);
    FontHandle* f = r->f.get();
    const uint8_t bitmap[4] = {0, 1, 33, 64};
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[1], 'g', 0, 0, 7, bitmap, 4, 1, 4, 0, 0, 5, 1), 0);
    const int x0 = 0 * 32 + 1, y0 = 1 * 32 + 1;   // cell 1: column 0, row 1
    const uint32_t want[4] = {0, 0, 128, 252};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Argb(f, x0 + i, y0) >> 24, want[i]) << i;
}

TEST_F(GlyphImageTest, SupersampledOriginAboveTheLine) {
    // 4 x 4 sampling, origin y -1: y offset -1 (toward minus infinity), r = 3,
    // so the first source row lands in the last row of the first block.
    auto r = Texture(18);
    FontHandle* f = r->f.get();
    auto bits = Solid(8, 2);
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[0], 'o', 0, 0, 1, bits.data(), 8, 2, 4, -3, -1, 16, 1), 0);
    const GlyphCell& c = f->cells[0];
    EXPECT_EQ(c.yOffset, -1);
    EXPECT_EQ(c.xOffset, -1);          // (-3 + 1) / 4 rounded down
    EXPECT_EQ(c.width, 2);
    EXPECT_EQ(c.height, 2);            // ceil((2 + 3) / 4)
    EXPECT_EQ(c.advance, 4);
    // Block row 0 holds one source row (4 samples x 4 = 16 x 4 = level 16 -> 60),
    // block row 1 the other (also one row).
    EXPECT_EQ(Argb(f, 1, 1) >> 24, uint32_t((16 - 1) * 4));
    EXPECT_EQ(Argb(f, 1, 2) >> 24, uint32_t((16 - 1) * 4));
}

TEST_F(GlyphImageTest, SystemMemoryLevels) {
    // Type 2 with mode 6 (levels 0..16): stored L - 1, where 0 and 1 both give 0.
    auto r = Memory(2);
    FontHandle* f = r->f.get();
    const uint8_t bitmap[4] = {0, 1, 2, 16};
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[2], 'm', 0, 0, 6, bitmap, 4, 1, 4, 0, 0, 5, 1), 0);
    const uint8_t want[4] = {0, 0, 1, 15};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Mem(f, i, 64), want[i]) << i;
    EXPECT_EQ(f->dirty, 0);   // no texture
    // Font data at 4 bits: nibble 15 -> level 16 -> 15; nibble 1 -> 2 -> 1.
    auto r4 = Memory(18);
    const uint8_t nibbles[2] = {0xF1, 0x00};
    ASSERT_EQ(StoreGlyphImage(r4->f.get(), &r4->f->cells[0], 'n', 0, 0, 4, nibbles, 2, 1, 2, 0, 0, 3, 1), 0);
    EXPECT_EQ(Mem(r4->f.get(), 0, 0), 15);
    EXPECT_EQ(Mem(r4->f.get(), 1, 0), 1);
    // One bit per pixel for type 0.
    auto r1 = Memory(0);
    const uint8_t one[4] = {0xA0, 0, 0, 0};
    ASSERT_EQ(StoreGlyphImage(r1->f.get(), &r1->f->cells[0], '1', 0, 0, 0, one, 3, 1, 4, 0, 0, 3, 1), 0);
    EXPECT_EQ(Mem(r1->f.get(), 0, 0), 0xA0);
    // A combination outside the rules leaves the cell empty.
    auto bad = Memory(0);
    EXPECT_EQ(StoreGlyphImage(bad->f.get(), &bad->f->cells[0], 'b', 0, 0, 6, bitmap, 4, 1, 4, 0, 0, 5, 1), -1);
    EXPECT_EQ(bad->f->cells[0].used, 0);
    EXPECT_EQ(bad->f->codeTable['b'].cached, 0);
}

TEST_F(GlyphImageTest, EdgeOfOnePixel) {
    const uint8_t dot[4] = {0x80, 0, 0, 0};
    // Texture cache: a 3 x 3 square of edge around the body.
    auto t = Texture(1, 1);
    FontHandle* f = t->f.get();
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[0], '.', 0, 0, 0, dot, 1, 1, 4, 0, 0, 4, 1), 0);
    EXPECT_EQ(f->cells[0].width, 3);
    EXPECT_EQ(f->cells[0].advance, 6);
    int edge = 0;
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) {
            uint32_t body = Argb(f, x, y) >> 24, e = Argb(f, 64 + x, y) >> 24;
            if (x == 2 && y == 2) {
                EXPECT_EQ(body, 255u);
                EXPECT_EQ(e, 0u);   // the edge under a set body is cleared
            } else {
                EXPECT_EQ(body, 0u);
                edge += e == 255;
            }
        }
    EXPECT_EQ(edge, 8);
    // System-memory cache: a plus sign (body 1, edge 2).
    auto m = Memory(1, 1);
    FontHandle* g = m->f.get();
    ASSERT_EQ(StoreGlyphImage(g, &g->cells[0], '.', 0, 0, 0, dot, 1, 1, 4, 0, 0, 4, 1), 0);
    const uint8_t want[3][3] = {{0, 2, 0}, {2, 1, 2}, {0, 2, 0}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(Mem(g, x, y), want[y][x]) << x << "," << y;
}

TEST_F(GlyphImageTest, AntialiasedEdgeInSystemMemory) {
    // Type 3: body level in the low nibble, the largest neighbour level in the high one.
    auto m = Memory(3, 1);
    FontHandle* f = m->f.get();
    const uint8_t levels[4] = {16, 5, 0, 0};
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[0], 'a', 0, 0, 6, levels, 2, 1, 4, 0, 0, 2, 1), 0);
    EXPECT_EQ(Mem(f, 1, 1), 0xF0 | 15);   // body 16 -> 15, its own edge 15
    EXPECT_EQ(Mem(f, 2, 1), 0xF0 | 4);    // body 5 -> 4, edge from the left neighbour 15
    EXPECT_EQ(Mem(f, 3, 1), 0x40);        // edge only, from the level-5 pixel
    EXPECT_EQ(Mem(f, 1, 0), 0xF0);
    EXPECT_EQ(Mem(f, 0, 0), 0x00);        // corners are outside the plus sign
}

TEST_F(GlyphImageTest, BlankGlyphsHaveOnlyAnAdvance) {
    auto t = Texture(35, 2);
    FontHandle* f = t->f.get();
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[0], ' ', 0, 1, 2, nullptr, 0, 0, 0, 5, 5, 64, 1), 0);
    EXPECT_EQ(f->cells[0].width, 0);
    EXPECT_EQ(f->cells[0].height, 0);
    EXPECT_EQ(f->cells[0].xOffset, 0);
    EXPECT_EQ(f->cells[0].advance, 8 + 4);   // 64 / 8, plus twice the edge
    EXPECT_EQ(f->codeTable[' '].cell, &f->cells[0]);
}

TEST_F(GlyphImageTest, ReusedCellLeavesTheTables) {
    auto t = Texture(0);
    FontHandle* f = t->f.get();
    auto bits = Solid(2, 2);
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[0], 'A', 0, 0, 0, bits.data(), 2, 2, 4, 0, 0, 3, 1), 0);
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[0], 0x20000, 0, 0, 0, bits.data(), 2, 2, 4, 0, 0, 3, 1), 0);
    EXPECT_EQ(f->codeTable['A'].cached, 0);
    EXPECT_EQ(f->codeTable['A'].cell, nullptr);
    ASSERT_EQ(f->supplementaryCount, 1);
    EXPECT_EQ(f->supplementary[0], &f->cells[0]);
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[0], 'B', 0, 0, 0, bits.data(), 2, 2, 4, 0, 0, 3, 1), 0);
    EXPECT_EQ(f->supplementaryCount, 0);
    EXPECT_EQ(f->codeTable['B'].cell, &f->cells[0]);
}

TEST_F(GlyphImageTest, GlyphLargerThanItsCellIsCut) {
    auto m = Memory(2);
    FontHandle* f = m->f.get();
    std::vector<uint8_t> big(64 * 64, 16);
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[0], 'W', 0, 0, 6, big.data(), 64, 64, 64, 0, 0, 64, 1), 0);
    EXPECT_EQ(f->cells[0].width, 32);
    EXPECT_EQ(f->cells[0].height, 32);
    EXPECT_EQ(Mem(f, 0, 32), 0);   // the next cell is untouched
}

// An edge font may have edge size 0 (the settings that a screen-mode change
// carries over give the default font one): its body is written with the
// edge under it, in the layout of every edge font.
TEST_F(GlyphImageTest, EdgeFontOfEdgeSizeZero) {
    const uint8_t dot[4] = {0x80, 0, 0, 0};
    auto m1 = Memory(1, 0);
    FontHandle* f = m1->f.get();
    ASSERT_EQ(StoreGlyphImage(f, &f->cells[0], '.', 0, 0, 0, dot, 1, 1, 4, 0, 0, 4, 1), 0);
    EXPECT_EQ(f->cells[0].width, 1);
    EXPECT_EQ(Mem(f, 0, 0), 1);
    EXPECT_EQ(Mem(f, 1, 0), 0);
    auto m3 = Memory(35, 0);
    FontHandle* g = m3->f.get();
    const uint8_t levels[4] = {16, 5, 0, 0};
    ASSERT_EQ(StoreGlyphImage(g, &g->cells[0], 'a', 0, 0, 6, levels, 2, 1, 4, 0, 0, 2, 1), 0);
    EXPECT_EQ(Mem(g, 0, 0), 0xF0 | 15);
    EXPECT_EQ(Mem(g, 1, 0), 0x40 | 4);
    EXPECT_EQ(Mem(g, 2, 0), 0);
    // Texture cache: a full body is opaque and the edge under it clear.
    auto t = Texture(35, 0);
    FontHandle* h = t->f.get();
    auto bits = Solid(8, 8);
    ASSERT_EQ(StoreGlyphImage(h, &h->cells[0], 'X', 0, 0, 2, bits.data(), 8, 8, 4, 0, 0, 16, 1), 0);
    EXPECT_EQ(Argb(h, 1, 1) >> 24, 255u);
    EXPECT_EQ(Argb(h, 64 + 1, 1) >> 24, 0u);
}
