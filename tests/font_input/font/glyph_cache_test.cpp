// The glyph cache: texture sizing under a request, the screen quota and
// the device limit; the system-memory cache's cell count; the ring that
// evicts first in, first out; the batch limit of one preparation; the
// supplementary list; surrogates and variation selectors; a lost texture
// rebuilt on the next draw.
#include "font_test_support.h"
#include <memory>
#include <string>
#include "core/tracked_memory.h"
#include "graphics/gpu/device_dispatch.h"

using namespace DuZiz;
using font_test::FontTest;

namespace {

class GlyphCacheTest : public FontTest {
protected:
    // A GPU that accepts every texture, as the graph tests fake it.
    void FakeDevice(int maxSize) {
        g_GraphicsSystemState.gpuInterfaceInUse = 1;
        g_GraphicsSystemState.maxTextureSize = maxSize;
        g_GraphicsSystemState.powerOfTwoRequired = 1;
        GraphDeviceDispatch.CreateImageTextures = [](GraphImage*, int) { return 0; };
        GraphDeviceDispatch.ReleaseImageTextures = [](GraphImage*) { return 0; };
        GraphDeviceDispatch.TransferBaseImage = [](const IntRect*, int, int, int, const BaseImage*, const BaseImage*,
                                                   int, int, int, int) { return 0; };
        // A back end whose device exists, selected as the Direct3D 11 one.
        static GraphicsBackEnd fake = [] {
            GraphicsBackEnd b{};
            b.name = "fake";
            b.IsDeviceCreated = [] { return 1; };
            return b;
        }();
        RegisterGraphicsBackEnd(2, &fake);
        GraphicsApiType = 2;
        fakeBackEnd_ = true;
    }
    void TearDown() override {
        if (fakeBackEnd_) {
            GraphicsApiType = 0;
            RegisterGraphicsBackEnd(2, nullptr);
        }
        FontTest::TearDown();
    }
    bool fakeBackEnd_ = false;
    // A bare font-data record with the given cell and line height, whose
    // cache is then made with the request.
    struct Sized {
        int width, height, cells, perColumn, textureCache;
    };
    Sized SizeCache(int cell, int type, int edge, int request) {
        std::unique_ptr<FontHandle> f(new FontHandle());
        f->platform = &f->cfont;
        f->fontData = 1;
        f->fontType = type;
        f->edgeSize = edge;
        f->metrics.cellSize = uint16_t(cell);
        f->metrics.height = uint16_t(cell);
        f->cacheGraph = f->edgeGraph = -1;
        FontCreateParams p{};
        p.cacheCharCount = request;
        EXPECT_EQ(CreateFontGlyphCache(&p, f.get(), 0), 0);
        Sized s{f->cacheWidth, f->cacheHeight, f->cellCount, f->cellsPerColumn, f->textureCache};
        if (f->cacheGraph != -1) DeleteGraph(f->cacheGraph);
        if (f->edgeGraph != -1) DeleteGraph(f->edgeGraph);
        if (f->cacheImage.pixels) FreeBaseImage(&f->cacheImage);
        TrackedFree(f->memCachePixels);
        TrackedFree(f->workBuffer);
        return s;
    }
};

} // namespace

TEST_F(GlyphCacheTest, TextureSizing) {
    FakeDevice(4096);
    struct Case {
        const char* name;
        int cell, type, edge, request;
        int width, height, cells;
    } cases[] = {
        {"170 cells of 24", 24, 0, 0, 170, 512, 256, 210},
        {"170 cells of 16", 16, 0, 0, 170, 256, 256, 256},
        {"cell 20 rounds up to 24", 20, 0, 0, 170, 512, 256, 210},
        // Edge 4 adds 8 to 120: cells of 128 need far more room than 4096 allows.
        {"edge font stops at half the limit", 120, 1, 4, 2024, 2048, 4096, 512},
        // No request: about 85 % of the 320 x 240 screen (65,280 pixels).
        {"screen quota", 16, 0, 0, 0, 256, 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sized s = SizeCache(c.cell, c.type, c.edge, c.request);
        EXPECT_EQ(s.textureCache, 1);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.cells, c.cells);
    }
}

TEST_F(GlyphCacheTest, SystemMemoryCellCount) {
    struct Case {
        const char* name;
        int cell, request, cells;
    } cases[] = {
        {"request", 24, 170, 170},
        {"request above the limit", 8, 5000, 2024},
        {"327,680 / 24 x 24", 24, 0, 568},
        {"at least 20", 128, 0, 20},
        {"at most 2024", 8, 0, 2024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sized s = SizeCache(c.cell, 0, 0, c.request);
        EXPECT_EQ(s.textureCache, 0);
        EXPECT_EQ(s.cells, c.cells);
        EXPECT_EQ(s.width, c.cell);
        EXPECT_EQ(s.height, c.cells * c.cell);
        EXPECT_EQ(s.perColumn, c.cells);
    }
}

// The engine asks every font for 170 cells. An 8-bit system-memory cache
// of 170 cells of 5,040 pixels needs 4,318,272,000 bytes, more than the
// address space: the font is refused, where the wrapped size of 23 MB was
// allocated and the glyphs of the later cells written far past it.
TEST_F(GlyphCacheTest, CacheLargerThanTheAddressSpaceIsRefused) {
    struct Case {
        int cell, type;
        bool made;
    } cases[] = {{5040, 34, false}, {7112, 2, false}, {256, 34, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cell << " type " << c.type);
        std::unique_ptr<FontHandle> f(new FontHandle());
        f->platform = &f->cfont;
        f->fontData = 1;
        f->fontType = c.type;
        f->metrics.cellSize = uint16_t(c.cell);
        f->metrics.height = 16;
        f->cacheGraph = f->edgeGraph = -1;
        FontCreateParams p{};
        p.cacheCharCount = 170;
        EXPECT_EQ(CreateFontGlyphCache(&p, f.get(), 0), c.made ? 0 : -1);
        EXPECT_EQ(f->memCachePixels != nullptr, c.made);
        TrackedFree(f->memCachePixels);
        TrackedFree(f->workBuffer);
    }
}

TEST_F(GlyphCacheTest, RingEvictsOldestAndBatchIsLimited) {
    FontCreateParams p{};
    p.cacheCharCount = 20;
    std::string face = font_test::LatinFace();
    std::wstring wide(face.begin(), face.end());
    int h = CreateFontHandleWithParams(&p, wide.c_str(), 16, 6, 0, 0, 0, 0, -1, 0);
    FontHandle* f = GetFontRecord(h);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->cellCount, 20);
    // 25 distinct characters: the preparation renders only 20.
    const wchar_t* text = L"ABCDEFGHIJKLMNOPQRSTUVWXY";
    int count = 0;
    ASSERT_EQ(PrepareStringGlyphs(f, text, -1, nullptr, nullptr, &count), 0);
    EXPECT_EQ(count, 25);
    for (wchar_t c = L'A'; c <= L'T'; ++c) EXPECT_EQ(f->codeTable[c].cached, 1) << char(c);
    for (wchar_t c = L'U'; c <= L'Y'; ++c) EXPECT_EQ(f->codeTable[c].cached, 0) << char(c);
    EXPECT_EQ(f->nextCell, 0);
    // Looking up 'U' renders it into cell 0, which held 'A'.
    GlyphCell* u = FindGlyph(f, L'U', 0, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u, &f->cells[0]);
    EXPECT_EQ(f->codeTable[L'A'].cached, 0);
    // 'A' comes back into the next cell.
    GlyphCell* a = FindGlyph(f, L'A', 0, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(a, &f->cells[1]);
    EXPECT_EQ(f->codeTable[L'B'].cached, 0);
    // Measuring all 25 still gives the full width (each glyph found in turn).
    int one = GetWideStringWidthWithFont(L"ABCDEFGHIJKLM", -1, h) + GetWideStringWidthWithFont(L"NOPQRSTUVWXY", -1, h);
    EXPECT_EQ(GetWideStringWidthWithFont(text, -1, h), one);
}

TEST_F(GlyphCacheTest, SurrogatesSelectorsAndTheSupplementaryList) {
    int h = CreateFontToHandle(font_test::LatinFace().c_str(), 16, 6, 0, 0, 0);
    FontHandle* f = GetFontRecord(h);
    ASSERT_NE(f, nullptr);
    uint32_t codes[8] = {}, selectors[8] = {};
    int count = 0;
    // U+20000 as a pair, 'a' with selector U+E0100 (DB40 DD00), then 'b'.
    const wchar_t text[] = {0xD840, 0xDC00, L'a', 0xDB40, 0xDD00, L'b', 0};
    ASSERT_EQ(PrepareStringGlyphs(f, text, -1, codes, selectors, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(codes[0], 0x20000u);
    EXPECT_EQ(codes[1], uint32_t('a'));
    EXPECT_EQ(selectors[1], 0xE0100u);
    EXPECT_EQ(codes[2], uint32_t('b'));
    // A last unit that is a high surrogate ends the walk before it.
    const wchar_t cut[] = {L'x', 0xD840, 0};
    ASSERT_EQ(PrepareStringGlyphs(f, cut, -1, codes, selectors, &count), 0);
    EXPECT_EQ(count, 1);
    // A length shorter than the string cuts the pair too.
    ASSERT_EQ(PrepareStringGlyphs(f, text, 1, codes, selectors, &count), 0);
    EXPECT_EQ(count, 0);
    // 'a' without selector and 'a' with one are different glyphs.
    GlyphCell* plain = FindGlyph(f, 'a', 0, 1, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->selector, 0u);
}

TEST_F(GlyphCacheTest, SupplementaryListDropsItsOldest) {
    std::unique_ptr<FontHandle> f(new FontHandle());
    f->metrics.cellSize = 8;
    f->cellCount = 2024;
    f->cellsPerColumn = 2024;
    ResetGlyphCache(f.get());
    for (int i = 0; i < kSupplementaryGlyphMax; ++i) {
        f->cells[i].code = 0x10000 + i;
        RegisterGlyphCell(f.get(), &f->cells[i]);
    }
    ASSERT_EQ(f->supplementaryCount, kSupplementaryGlyphMax);
    f->cells[1024].code = 0x20000;
    RegisterGlyphCell(f.get(), &f->cells[1024]);
    EXPECT_EQ(f->supplementaryCount, kSupplementaryGlyphMax);
    EXPECT_EQ(f->cells[0].used, 0);
    EXPECT_EQ(f->supplementary[0], &f->cells[1]);
    EXPECT_EQ(f->supplementary[kSupplementaryGlyphMax - 1], &f->cells[1024]);
}

TEST_F(GlyphCacheTest, LostTextureIsRebuiltByTheNextDraw) {
    FakeDevice(4096);
    int h = CreateFontToHandle(font_test::LatinFace().c_str(), 16, 6, 2, 0, 0);
    FontHandle* f = GetFontRecord(h);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->textureCache, 1);
    EXPECT_EQ(f->cacheBitDepth, 32);
    int graph = f->cacheGraph;
    ASSERT_GT(graph, 0);
    EXPECT_EQ(DrawStringWithFont(0, 0, "abc", 0xFFFFFF, h, 0), 0);
    EXPECT_EQ(f->codeTable['a'].cached, 1);
    DeleteGraph(graph);
    EXPECT_EQ(f->textureLost, 1);
    EXPECT_EQ(DrawStringWithFont(0, 0, "abc", 0xFFFFFF, h, 0), 0);
    EXPECT_EQ(f->textureLost, 0);
    EXPECT_GT(f->cacheGraph, 0);
    EXPECT_EQ(IsGraphHandleValid(f->cacheGraph), 1);
    EXPECT_EQ(f->codeTable['a'].cached, 1);   // rendered again after the reset
    EXPECT_EQ(IsFontTextureCached(h), 1);
    // Without a device nothing is rendered into a texture cache.
    GraphicsApiType = 0;
    EXPECT_EQ(FindGlyph(f, 'z', 0, 1, nullptr, nullptr, nullptr), nullptr);
    GraphicsApiType = 2;
}

// A cache texture that cannot be made again at a draw (the device short of
// memory for a moment) is tried again at the next draw; the font's text
// stayed invisible for good.
TEST_F(GlyphCacheTest, LostTextureThatCannotBeMadeIsTriedAgain) {
    FakeDevice(4096);
    int h = CreateFontToHandle(font_test::LatinFace().c_str(), 16, 6, 2, 0, 0);
    FontHandle* f = GetFontRecord(h);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->textureCache, 1);
    DeleteGraph(f->cacheGraph);
    ASSERT_EQ(f->textureLost, 1);
    GraphDeviceDispatch.CreateImageTextures = [](GraphImage*, int) { return -1; };
    DrawStringWithFont(0, 0, "abc", 0xFFFFFF, h, 0);
    EXPECT_EQ(IsGraphHandleValid(f->cacheGraph), 0);
    GraphDeviceDispatch.CreateImageTextures = [](GraphImage*, int) { return 0; };
    EXPECT_EQ(DrawStringWithFont(0, 0, "abc", 0xFFFFFF, h, 0), 0);
    EXPECT_EQ(f->textureLost, 0);
    EXPECT_EQ(IsGraphHandleValid(f->cacheGraph), 1);
    EXPECT_EQ(f->codeTable['a'].cached, 1);
    // At creation the font takes a system-memory cache instead, for good.
    GraphDeviceDispatch.CreateImageTextures = [](GraphImage*, int) { return -1; };
    FontHandle* m = GetFontRecord(CreateFontToHandle(font_test::LatinFace().c_str(), 16, 6, 2, 0, 0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->textureCache, 0);
    EXPECT_EQ(m->textureLost, 0);
}
