// Fonts from font-data images written by the project's writer: glyphs
// drawn pixel for pixel, versions 0 and 1, refused and damaged images,
// duplicate codes, bit depths and their font types, packed bitmaps,
// kerning between neighbours, and an image made from a GDI face drawing
// like that face.
#include "font_test_support.h"
#include "core/win_api.h"
#include "writers/font_data_writer.h"
#include <vector>

using namespace DuZiz;
using font_test::FontTest;
using kivo_tools::Bytes;
using kivo_tools::FontDataGlyph;
using kivo_tools::FontDataOptions;

namespace {

// A 1-bit glyph from rows of '#' and '.'.
FontDataGlyph Glyph1(uint32_t code, std::vector<const char*> rows, int16_t x, int16_t y, int16_t advance,
                     bool packed = false) {
    FontDataGlyph g;
    g.code = code;
    g.xOffset = x;
    g.yOffset = y;
    g.advance = advance;
    // The first row sets the width for the whole glyph, so there must be at least one row and the
    // others must be as long; a shorter one would be read past its end.
    g.width = uint16_t(std::strlen(rows[0]));
    g.height = uint16_t(rows.size());
    // Rows take whole bytes: 3 pixels need 1 byte, 9 would need 2.
    g.pitch = (g.width + 7) / 8;
    g.bitmap.assign(size_t(g.pitch) * g.height, 0);
    // The leftmost pixel is the highest bit, so "#.#" becomes 0xA0.
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < g.width; ++c)
            if (rows[r][c] == '#') g.bitmap[r * g.pitch + c / 8] |= uint8_t(0x80 >> (c % 8));
    // The bitmap above is in plain rows either way; the flag only travels with it to the writer.
    g.packed = packed;
    return g;
}

// The tests count on these numbers: A, V and the smiley have 8, 5 and 4 lit pixels and advances of
// 5, 4 and 3. V is the packed one, and the pair A then V moves 2 closer.
FontDataOptions Sample() {
    FontDataOptions o;
    o.face = u"Sample";
    o.height = 10;
    o.cellSize = 8;
    o.glyphs.push_back(Glyph1('A', {".#.", "#.#", "###", "#.#"}, 1, 2, 5));
    o.glyphs.push_back(Glyph1('V', {"#.#", "#.#", ".#."}, 0, 3, 4, true));
    o.glyphs.push_back(Glyph1(0x1F600, {"##", "##"}, 0, 0, 3));
    o.kerning = {'A', 'V', -2, 0};
    return o;
}

class FontDataTest : public FontTest {
protected:
    // Returns the font handle, or -1 when the image is refused. The creation parameters stay
    // zeroed, so what the tests see comes from the image and the edge.
    int Load(const Bytes& image, int edge = 0) {
        FontCreateParams p{};
        return CreateFontHandleFromFontData(&p, image.data(), int(image.size()), edge, -1, 0);
    }
};

} // namespace

TEST_F(FontDataTest, GlyphsDrawAsWritten) {
    int h = Load(kivo_tools::WriteFontData(Sample()));
    ASSERT_GT(h, 0);
    FontHandle* f = GetFontRecord(h);
    EXPECT_EQ(f->fontData, 1);
    EXPECT_EQ(f->fontType, 0);
    EXPECT_STREQ(f->faceNameChar, "Sample");
    EXPECT_EQ(f->metrics.kerningPairCount, 1u);
    Clear(0);
    ASSERT_EQ(DrawWideStringWithFont(20, 30, L"A", -1, 0xFFFFFF, h, 0), 0);
    const char* want[] = {".#.", "#.#", "###", "#.#"};
    // The glyph's own offset of 1 and 2 is added to the drawing position, so its top left pixel
    // lies at 21, 32.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Pixel(20 + 1 + c, 30 + 2 + r), want[r][c] == '#' ? 0xFFFFFFu : 0u) << r << "," << c;
    // The loop looks only inside the glyph's box; the count over the screen shows that nothing was
    // drawn beside it.
    EXPECT_EQ(CountPixels(0xFFFFFF), 8);
    // The packed glyph and the one above U+FFFF.
    Clear(0);
    // The smiley, 0x1F600, does not fit one 16-bit unit and is given as the surrogate pair D83D
    // DE00, which must be drawn as one glyph.
    const wchar_t text[] = {L'V', 0xD83D, 0xDE00, 0};
    ASSERT_EQ(DrawWideStringWithFont(0, 0, text, -1, 0xFFFFFF, h, 0), 0);
    EXPECT_EQ(CountPixels(0xFFFFFF), 5 + 4);
    EXPECT_EQ(Pixel(4, 0), 0xFFFFFFu);   // the smiley starts after V's advance of 4
    // Missing characters draw nothing and advance by the spacing only.
    EXPECT_EQ(GetWideStringWidthWithFont(L"AzA", -1, h), 10);
}

// Kerning belongs to an ordered pair: "AV" is 5 + 4 - 2 = 7 wide, but "VA" keeps its 9. In "AAV"
// only the second A is next to the V, so the 2 comes off once.
TEST_F(FontDataTest, KerningBetweenNeighboursOnly) {
    int h = Load(kivo_tools::WriteFontData(Sample()));
    EXPECT_EQ(GetWideStringWidthWithFont(L"AV", -1, h), 5 + 4 - 2);
    EXPECT_EQ(GetWideStringWidthWithFont(L"VA", -1, h), 9);
    EXPECT_EQ(GetWideStringWidthWithFont(L"A", -1, h), 5);
    EXPECT_EQ(GetWideStringWidthWithFont(L"AAV", -1, h), 5 + 5 + 4 - 2);
}

TEST_F(FontDataTest, VersionZeroMatchesVersionOne) {
    FontDataOptions o = Sample();
    // The kerning goes first so that both versions describe the same font; with it the pair counts
    // and the width of "AV" would differ.
    o.kerning.clear();
    int one = Load(kivo_tools::WriteFontData(o));
    o.version = 0;
    int zero = Load(kivo_tools::WriteFontData(o));
    ASSERT_GT(one, 0);
    ASSERT_GT(zero, 0);
    FontHandle* a = GetFontRecord(one);
    FontHandle* b = GetFontRecord(zero);
    // Compares the whole metrics block, so a field that only one version fills in shows up too.
    EXPECT_EQ(std::memcmp(&a->metrics, &b->metrics, sizeof a->metrics), 0);
    EXPECT_EQ(b->metrics.kerningPairCount, 0u);
    EXPECT_EQ(GetWideStringWidthWithFont(L"AV", -1, zero), GetWideStringWidthWithFont(L"AV", -1, one));
    o.version = 2;
    EXPECT_EQ(Load(kivo_tools::WriteFontData(o)), -1);
}

TEST_F(FontDataTest, DamagedImagesAreRefused) {
    const Bytes good = kivo_tools::WriteFontData(Sample());
    // No prefix cut before the glyph bitmaps sets up; longer ones may, but
    // every glyph read stays inside the image.
    uint32_t bitmapOffset = 0;
    // The writer puts the start of the bitmaps as a 32-bit number at byte 8 of the header; the
    // loop needs it to tell which cuts must fail.
    std::memcpy(&bitmapOffset, &good[8], 4);
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + n);
        int h = Load(cut);
        if (n < bitmapOffset) { EXPECT_EQ(h, -1) << n; }
        // A cut inside the bitmaps may still load. Measuring the text then makes the font read its
        // glyphs, which is where a read past the end would happen.
        if (h > 0) {
            GetWideStringWidthWithFont(L"AV", -1, h);
            DeleteFontHandle(h);
        }
    }
    // Offsets are in bytes from the start of the image, and a patch overwrites one 32-bit header
    // value.
    struct Patch {
        const char* name;
        size_t offset;
        uint32_t value;
    } patches[] = {
        {"signature", 0, 0x46544E46 + 1},
        {"glyph count past the header", 16, 100000},
        {"wide count above the glyph count", 20, 9},
        {"bitmap offset past the end", 8, 0x7FFFFFFF},
        {"huge largest bitmap", 12, 0x7FFFFFFF},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.name);
        // Starts from the good image again, so only the patched value can be the cause of the
        // refusal.
        Bytes bad = good;
        std::memcpy(&bad[p.offset], &p.value, 4);
        EXPECT_EQ(Load(bad), -1);
    }
    // A glyph whose bitmap runs past the image is skipped, not read.
    FontDataOptions o = Sample();
    // Four rows of 4000 bytes claim 16000 bytes where the bitmap has 4. The font still loads, and
    // the glyph then counts as missing, with a width of 0.
    o.glyphs[0].pitch = 4000;
    int h = Load(kivo_tools::WriteFontData(o));
    ASSERT_GT(h, 0);
    EXPECT_EQ(GetWideStringWidthWithFont(L"A", -1, h), 0);
}

// The cell side is a 16-bit field of the image; a cell beyond the largest
// texture side overflowed the cache's sizes (a divide by zero, a wrapped
// allocation) and is refused instead, however the height raises it.
TEST_F(FontDataTest, CellsBeyondTheLargestTextureAreRefused) {
    // The first three cases are too large by the cell size alone. In the fourth a small cell of 16
    // is raised by the height, and in the last the edge of 2, counted on both sides, makes 8194 of
    // 8190.
    struct Case {
        uint16_t cellSize, height;
        int edge;
    } cases[] = {{8193, 10, 0}, {46344, 10, 0}, {65535, 10, 0}, {16, 65535, 0}, {8190, 10, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cellSize << " " << c.height << " " << c.edge);
        FontDataOptions o = Sample();
        o.cellSize = c.cellSize;
        o.height = c.height;
        EXPECT_EQ(Load(kivo_tools::WriteFontData(o), c.edge), -1);
    }
    // The counterpart: a large cell within the limit must still load and measure.
    FontDataOptions o = Sample();
    o.cellSize = 1024;
    const int h = Load(kivo_tools::WriteFontData(o));
    ASSERT_GT(h, 0);
    EXPECT_GT(GetWideStringWidthWithFont(L"AV", -1, h), 0);
    DeleteFontHandle(h);
}

// Both entries for A are in the image, with advances 5 and 9; the one added last gives the width.
TEST_F(FontDataTest, LaterDuplicateWins) {
    FontDataOptions o = Sample();
    o.glyphs.push_back(Glyph1('A', {"#"}, 0, 0, 9));
    int h = Load(kivo_tools::WriteFontData(o));
    EXPECT_EQ(GetWideStringWidthWithFont(L"A", -1, h), 9);
}

// The depth picks the type and the sample mode, and an edge of whatever width adds 1 to the type:
// depth 2 gives 34, or 35 with an edge of 3. An unknown depth such as 7 is treated as depth 0.
TEST_F(FontDataTest, DepthGivesTheFontType) {
    struct Case {
        uint8_t depth;
        int edge, type, mode;
    } cases[] = {{0, 0, 0, 0}, {0, 2, 1, 0}, {1, 0, 18, 4}, {1, 1, 19, 4}, {2, 0, 34, 8}, {2, 3, 35, 8}, {7, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.depth) * 10 + c.edge);
        FontDataOptions o;
        o.face = u"Depth";
        o.depth = c.depth;
        FontDataGlyph g;
        g.code = 'x';
        g.width = 2;
        g.height = 1;
        g.advance = 3;
        g.pitch = 2;
        g.bitmap = {0xF0, 0xFF};   // 4-bit: levels 15, 0; 8-bit: 240, 255
        o.glyphs.push_back(g);
        int h = Load(kivo_tools::WriteFontData(o), c.edge);
        ASSERT_GT(h, 0);
        FontHandle* f = GetFontRecord(h);
        EXPECT_EQ(f->fontType, c.type);
        EXPECT_EQ(f->fontDataSampleMode, c.mode);
        // The edge widens the character on both sides, so an edge of 3 makes 3 + 2 * 3 = 9.
        EXPECT_EQ(GetWideStringWidthWithFont(L"x", -1, h), 3 + 2 * c.edge);
    }
}

TEST_F(FontDataTest, ImageOfAGdiFaceDrawsLikeTheFace) {
    const std::string face = font_test::LatinFace();
    ASSERT_FALSE(face.empty());
    int gdi = CreateFontToHandle(face.c_str(), 20, 6, 0, 0, 0);
    FontHandle* g = GetFontRecord(gdi);
    ASSERT_NE(g, nullptr);
    // Take the glyphs from GDI as the rasteriser does and write them out.
    EnsureWindowsApi();
    HDC dc = WinApi.CreateCompatibleDC(nullptr);
    // The font belongs to the handle and is only borrowed here; the previous object is kept so
    // that it can go back before the context is deleted.
    HGDIOBJ old = WinApi.SelectObject(dc, static_cast<HFONT>(g->cfont.font));
    TEXTMETRICW tm{};
    WinApi.GetTextMetricsW(dc, &tm);
    // The entries are fixed-point numbers with the fraction first, so {0, 1} is 1.0 and the glyphs
    // are not scaled or turned.
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    FontDataOptions o;
    o.face = u"FromGdi";
    o.thickness = g->metrics.thickness;
    o.size = g->metrics.size;
    o.height = g->metrics.height;
    o.gap = g->metrics.gap;
    o.cellSize = g->metrics.cellSize;
    o.ascent = g->metrics.ascent;
    const wchar_t* text = L"Hello, Wine!";
    for (const wchar_t* p = text; *p; ++p) {
        GLYPHMETRICS gm{};
        // Without a buffer the call only returns the bytes needed, and it already fills in the
        // metrics for the advance.
        DWORD size = WinApi.GetGlyphOutlineW(dc, *p, GGO_BITMAP, &gm, 0, nullptr, &identity);
        ASSERT_NE(size, GDI_ERROR);
        FontDataGlyph glyph;
        glyph.code = *p;
        glyph.advance = gm.gmCellIncX;
        // A space keeps its advance but gets no bitmap.
        if (size > 0 && *p != L' ') {
            glyph.width = uint16_t(gm.gmBlackBoxX);
            // GDI pads the rows of a 1-bit glyph to 4 bytes: 9 pixels take 2 bytes and are padded
            // to 4. The height follows from the size divided by this pitch.
            glyph.pitch = ((gm.gmBlackBoxX + 7) / 8 + 3) & ~3u;
            glyph.height = uint16_t(size / glyph.pitch);
            glyph.bitmap.resize(size);
            WinApi.GetGlyphOutlineW(dc, *p, GGO_BITMAP, &gm, size, glyph.bitmap.data(), &identity);
            glyph.xOffset = int16_t(gm.gmptGlyphOrigin.x);
            // GDI measures the glyph's top upward from the baseline, while the image wants it
            // downward from the top of the line, hence the subtraction from the ascent.
            glyph.yOffset = int16_t(tm.tmAscent - gm.gmptGlyphOrigin.y);
            // Even character codes are packed and odd ones are not, so one text covers both forms:
            // H is 72 and packed, e is 101 and plain.
            glyph.packed = (*p % 2) == 0;
        }
        o.glyphs.push_back(glyph);
    }
    WinApi.SelectObject(dc, old);
    WinApi.DeleteDC(dc);
    int data = Load(kivo_tools::WriteFontData(o));
    ASSERT_GT(data, 0);
    FontHandle* d = GetFontRecord(data);
    EXPECT_EQ(d->metrics.cellSize, g->metrics.cellSize);
    EXPECT_EQ(d->metrics.height, g->metrics.height);
    EXPECT_EQ(d->cellCount, g->cellCount);
    EXPECT_EQ(GetWideStringWidthWithFont(text, -1, data), GetWideStringWidthWithFont(text, -1, gdi));
    Clear(0);
    DrawWideStringWithFont(10, 10, text, -1, 0xFFFFFF, gdi, 0);
    std::vector<uint32_t> viaGdi;
    // The screen is kept row by row, 320 pixels each; the comparison below relies on the same
    // order for its index.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) viaGdi.push_back(Pixel(x, y));
    Clear(0);
    DrawWideStringWithFont(10, 10, text, -1, 0xFFFFFF, data, 0);
    int differ = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) differ += Pixel(x, y) != viaGdi[size_t(y) * 320 + x];
    EXPECT_EQ(differ, 0);
    // Two empty screens would also be equal, so some pixels must have been drawn.
    EXPECT_GT(CountPixels(0xFFFFFF), 50);
}

TEST_F(FontDataTest, RecreationRebuildsFromTheKeptCopy) {
    Bytes image = kivo_tools::WriteFontData(Sample());
    int h = Load(image, 0);
    // Set after the font was made and not part of the image, so the rebuild has to carry it over
    // from the handle.
    SetFontCharSpacing(2, h);
    std::fill(image.begin(), image.end(), 0);   // the caller's image may go
    ASSERT_EQ(RecreateAllFontHandles(), 0);
    FontHandle* f = GetFontRecord(h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fontData, 1);
    // The old handle number still works after the rebuild, and the width is A's advance of 5 plus
    // the spacing of 2.
    EXPECT_EQ(GetWideStringWidthWithFont(L"A", -1, h), 5 + 2);
}
