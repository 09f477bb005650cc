// String layout and drawing on the software path: widths, lines and
// spacing, lengths, the bright colour, edges, antialiased alpha, blended,
// scaled and rotated draws, formatted text, vertical layout and Japanese
// text when the prefix has a Japanese face.
#include "font_test_support.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/soft/draw_state.h"
#include <algorithm>
#include <vector>

using namespace DuZiz;
using font_test::FontTest;

namespace {

class StringDrawTest : public FontTest {
protected:
    int Font(int type = 0, int edge = 0, int size = 16) {
        int h = CreateFontToHandle(font_test::LatinFace().c_str(), size, 6, type, 0, edge);
        EXPECT_GT(h, 0);
        return h;
    }
    int Measure(int font, const wchar_t* text, int* size = nullptr, int vertical = 0) {
        StringCoreRequest q{};
        q.text = text;
        q.length = -1;
        q.font = GetFontRecord(font);
        q.scaleX = q.scaleY = 1;
        q.intPosition = 1;
        q.vertical = vertical;
        q.size = size;
        return DrawOrMeasureStringCore(q);
    }
    std::vector<uint32_t> Snapshot() {
        std::vector<uint32_t> v;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) v.push_back(Pixel(x, y));
        return v;
    }
    // Rows (or columns) of the screen that hold a pixel other than black.
    int LitLines(bool rows) {
        int n = 0;
        for (int i = 0; i < (rows ? 240 : 320); ++i)
            n += rows ? CountPixels(0, 0, i, 320, i + 1) < 320 : CountPixels(0, i, 0, i + 1, 240) < 240;
        return n;
    }
    uint32_t MaxAlpha(MEMIMG* img, uint32_t* colourAtMax = nullptr) {
        uint32_t best = 0;
        for (int y = 0; y < img->height; ++y)
            for (int x = 0; x < img->width; ++x) {
                uint32_t v;
                std::memcpy(&v, img->pixels + y * img->store->pitch + x * 4, 4);
                if ((v >> 24) > best) {
                    best = v >> 24;
                    if (colourAtMax) *colourAtMax = v & 0xFFFFFF;
                }
            }
        return best;
    }
};

} // namespace

TEST_F(StringDrawTest, WidthsLinesAndSpacing) {
    int h = Font();
    FontHandle* f = GetFontRecord(h);
    const int bcd = GetWideStringWidthWithFont(L"bcd", -1, h);
    ASSERT_GT(bcd, 0);
    EXPECT_EQ(GetWideStringWidthWithFont(L"a\nbcd", -1, h), bcd);
    int size[2];
    Measure(h, L"a\nbcd", size);
    const int line = f->metrics.height - f->metrics.gap;
    EXPECT_EQ(size[0], bcd);
    EXPECT_EQ(size[1], 2 * line);
    // The spacing counts after every character, the last one too.
    const int ab = GetWideStringWidthWithFont(L"ab", -1, h);
    SetFontCharSpacing(3, h);
    EXPECT_EQ(GetWideStringWidthWithFont(L"ab", -1, h), ab + 6);
    SetFontLineSpacing(30, h);
    Measure(h, L"a\nb\nc", size);
    EXPECT_EQ(size[1], line + 60);
    // Spaces advance the pen.
    SetFontCharSpacing(0, h);
    EXPECT_GT(GetWideStringWidthWithFont(L"a b", -1, h), ab);
}

TEST_F(StringDrawTest, LengthsAndHandles) {
    int h = Font();
    const int abc = GetWideStringWidthWithFont(L"abc", -1, h);
    EXPECT_EQ(GetWideStringWidthWithFont(L"abc", 99, h), abc);
    EXPECT_EQ(GetWideStringWidthWithFont(L"abcdef", 3, h), abc);
    EXPECT_EQ(GetWideStringWidthWithFont(L"abc", 0, h), 0);
    EXPECT_EQ(GetStringWidthWithFont("abcdef", 3, h), abc);
    EXPECT_EQ(GetStringWidthWithFont("abc", -1, h), abc);
    EXPECT_EQ(GetStringWidthWithFont("", -1, h), 0);
    EXPECT_EQ(GetStringWidthWithFont("abc", -1, -1), -1);
    EXPECT_EQ(GetStringWidthWithFont("abc", -1, -2), GetWideStringWidthWithFont(L"abc", -1, QueryDefaultFontHandle()));
    EXPECT_EQ(DrawStringWithFont(0, 0, "", 0xFFFFFF, h, 0), 0);
    EXPECT_EQ(DrawStringWithFont(0, 0, nullptr, 0xFFFFFF, h, 0), 0);
}

TEST_F(StringDrawTest, SpacesAndLineFeedsDrawNothing) {
    int h = Font();
    Clear(0);
    EXPECT_EQ(DrawWideStringWithFont(10, 10, L"  \n \x3000", -1, 0xFFFFFF, h, 0), 0);
    EXPECT_EQ(CountPixels(0), 320 * 240);
}

TEST_F(StringDrawTest, BrightColourScalesTheText) {
    int h = Font();
    SetDrawColorScale(0x80, 0x80, 0x80);
    Clear(0);
    EXPECT_EQ(DrawStringWithFont(10, 10, "HIH", 0x808080, h, 0), 0);
    const int lit = 320 * 240 - CountPixels(0);
    EXPECT_GT(lit, 20);
    EXPECT_EQ(CountPixels(0x404040), lit);   // 128 x 128 / 255 = 64 per channel
    EXPECT_EQ(*DrawStateBrightField() & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(MemImgDrawState.bright & 0xFFFFFF, 0x808080u);
    EXPECT_EQ(StringDrawingFlag, 0);
}

TEST_F(StringDrawTest, EdgeSurroundsTheBody) {
    int h = Font(1, 1);
    Clear(0);
    EXPECT_EQ(DrawStringWithFont(10, 10, "I", 0xFFFFFF, h, 0xFF0000), 0);
    const int body = CountPixels(0xFFFFFF), edge = CountPixels(0xFF0000);
    ASSERT_GT(body, 0);
    EXPECT_GT(edge, body / 2);
    // Every body pixel's left neighbour is body or edge, never background.
    for (int y = 0; y < 240; ++y)
        for (int x = 1; x < 320; ++x)
            if (Pixel(x, y) == 0xFFFFFF) { EXPECT_NE(Pixel(x - 1, y), 0u) << x << "," << y; }
}

// A window-mode change carries the default font's settings over, edge size
// 0 included when the font had no edge; a text box that then asks for an
// edged default type still shows its text in software mode.
TEST_F(StringDrawTest, DefaultEdgeTypeAfterEdgeSizeZeroDrawsItsText) {
    const std::string face = font_test::LatinFace();
    std::wstring wide(face.begin(), face.end());
    SetDefaultFontParams(wide.c_str(), 16, 6, 0, 0, 0, 0);
    auto lit = [&](int type) {
        SetDefaultFontType(type);
        Clear(0);
        EXPECT_EQ(DrawStringDefaultFont(10, 10, "HIH", 0xFFFFFF, 0xFF0000), 0);
        return 320 * 240 - CountPixels(0);
    };
    // The edged type covers the pixels of its plain twin.
    for (int type : {1, 35}) {
        SCOPED_TRACE(type);
        const int plain = lit(type & ~1);
        ASSERT_GT(plain, 20);
        EXPECT_EQ(lit(type), plain);
        EXPECT_EQ(GetFontRecord(-2)->fontType, type);
        EXPECT_EQ(GetFontRecord(-2)->edgeSize, 0);
    }
}

TEST_F(StringDrawTest, AntialiasedAlpha) {
    struct Case {
        const char* name;
        int type, edge;
        uint32_t alpha;
    } cases[] = {
        {"grey levels: full coverage 15 x 16", 2, 0, 240},
        {"4x4: full coverage 15 x 16", 18, 0, 240},
        {"grey levels with edge: full body 255", 3, 1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int h = Font(c.type, c.edge, 24);
        MEMIMG* work = SoftwareStringWorkImage(1);
        MemImg_FillRect(work, nullptr, 0);
        StringCoreRequest q{};
        q.draw = 1;
        q.text = L"HIM";
        q.length = -1;
        q.font = GetFontRecord(h);
        q.scaleX = q.scaleY = 1;
        q.intPosition = 1;
        q.dest = work;
        q.clip[2] = 320;
        q.clip[3] = 240;
        q.transparent = 1;
        q.color = 0x00FF00;
        q.edgeColor = 0x0000FF;
        q.x = 4;
        q.y = 4;
        EXPECT_GT(DrawOrMeasureStringCore(q), 0);
        uint32_t colour = 0;
        EXPECT_EQ(MaxAlpha(work, &colour), c.alpha);
        EXPECT_EQ(colour, 0x00FF00u);
    }
    // Through the public function the glyph is blended onto the screen.
    int h = Font(2, 0, 24);
    Clear(0);
    EXPECT_EQ(DrawStringWithFont(10, 10, "H", 0xFFFFFF, h, 0), 0);
    uint32_t brightest = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) brightest = std::max(brightest, Pixel(x, y) & 0xFF);
    EXPECT_GE(brightest, 230u);
    EXPECT_LT(brightest, 255u);   // alpha 240 never covers fully
}

TEST_F(StringDrawTest, BlendedDrawGoesThroughTheWorkImage) {
    int h = Font();
    Clear(0);
    DrawStringWithFont(10, 10, "HIH", 0xFFFFFF, h, 0);
    const int lit = CountPixels(0xFFFFFF);
    SetDrawBlend(1, 128);
    Clear(0);
    EXPECT_EQ(DrawStringWithFont(10, 10, "HIH", 0xFFFFFF, h, 0), 0);
    const int background = CountPixels(0);
    EXPECT_EQ(320 * 240 - background, lit);
    uint32_t any = 0;
    for (int y = 0; y < 240 && !any; ++y)
        for (int x = 0; x < 320 && !any; ++x) any = Pixel(x, y);
    EXPECT_EQ(CountPixels(any), lit);   // one blended value
    EXPECT_GE(any & 0xFF, 126u);
    EXPECT_LE(any & 0xFF, 129u);
    SetDrawBlend(0, 0);
}

// Black packed for the software screen carries the unused top byte; its
// glyph pixels do not, and must not take the work image's key (0), or black
// text and black edges vanish from a blended, scaled or rotated draw.
TEST_F(StringDrawTest, BlendedBlackTextAndEdgeAreDrawn) {
    const uint32_t black = PackScreenColor(0, 0, 0), white = PackScreenColor(255, 255, 255);
    struct Case {
        const char* name;
        int type, edge;
        uint32_t colour, edgeColour;
    } cases[] = {
        {"black text", 0, 0, black, white},
        {"black edge", 1, 1, white, black},
        {"black text, white edge", 1, 1, black, white},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int h = Font(c.type, c.edge);
        Clear(0x808080);
        ASSERT_EQ(DrawStringWithFont(10, 10, "HIH", c.colour, h, c.edgeColour), 0);
        const int changed = 320 * 240 - CountPixels(0x808080);
        ASSERT_GT(changed, 20);
        SetDrawBlend(1, 128);
        Clear(0x808080);
        EXPECT_EQ(DrawStringWithFont(10, 10, "HIH", c.colour, h, c.edgeColour), 0);
        SetDrawBlend(0, 0);
        EXPECT_EQ(320 * 240 - CountPixels(0x808080), changed);
        // Scaled and rotated text always goes through the work image.
        Clear(0x808080);
        EXPECT_EQ(DrawStringScaledWithFont(10, 10, "HIH", c.colour, h, c.edgeColour, 0, 2.0, 2.0), 0);
        EXPECT_GT(320 * 240 - CountPixels(0x808080), changed * 3);
        Clear(0x808080);
        EXPECT_EQ(DrawStringRotatedWithFont(10, 10, c.colour, h, c.edgeColour, 0, "HIH", 1.0, 1.0, 0, 0, 0.0), 0);
        EXPECT_EQ(320 * 240 - CountPixels(0x808080), changed);
    }
}

// A glyph taller than the screen (size 300 on this 240-line screen) does
// not fit the work image that rotated text is drawn through: it is cut at
// the screen's edge as plain text is, not left out.
TEST_F(StringDrawTest, RotatedTextLargerThanTheScreenIsCutNotLost) {
    int h = Font(0, 0, 300);
    ASSERT_GT(GetFontRecord(h)->metrics.height, 240);
    Clear(0);
    ASSERT_EQ(DrawStringWithFont(0, 0, "W", 0xFFFFFF, h, 0), 0);
    const std::vector<uint32_t> plain = Snapshot();
    ASSERT_GT(320 * 240 - CountPixels(0), 1000);
    Clear(0);
    ASSERT_EQ(DrawStringRotatedWithFont(0, 0, 0xFFFFFF, h, 0, 0, "W", 1.0, 1.0, 0, 0, 0.0), 0);
    EXPECT_TRUE(Snapshot() == plain);
    Clear(0);
    ASSERT_EQ(DrawStringRotatedWithFont(160, 120, 0xFFFFFF, h, 0, 0, "W", 1.0, 1.0, 100, 150, 0.3), 0);
    EXPECT_GT(320 * 240 - CountPixels(0), 1000);
}

TEST_F(StringDrawTest, ScaledAndRotatedDraws) {
    int h = Font();
    Clear(0);
    DrawStringWithFont(10, 20, "HIH", 0xFFFFFF, h, 0);
    const std::vector<uint32_t> plain = Snapshot();
    const int lit = CountPixels(0xFFFFFF);
    // Centre (10, 5), angle 0: the string's point (10, 5) lands on (x, y).
    Clear(0);
    EXPECT_EQ(DrawStringRotatedWithFont(20, 25, 0xFFFFFF, h, 0, 0, "HIH", 1.0, 1.0, 10.0, 5.0, 0.0), 0);
    EXPECT_TRUE(Snapshot() == plain);
    // Twice the size: four times the pixels.
    Clear(0);
    EXPECT_EQ(DrawStringScaledWithFont(10.0f, 20.0f, "HIH", 0xFFFFFF, h, 0, 0, 2.0, 2.0), 0);
    EXPECT_EQ(CountPixels(0xFFFFFF), 4 * lit);
    // A quarter turn keeps the pixel count of the plain string.
    Clear(0);
    EXPECT_EQ(DrawStringRotatedWithFont(100, 100, 0xFFFFFF, h, 0, 0, "HIH", 1.0, 1.0, 0.0, 0.0, 1.5707963267948966),
              0);
    EXPECT_NEAR(CountPixels(0xFFFFFF), lit, lit / 10);
}

// Blended, antialiased, scaled and rotated strings are drawn into a work
// image first; descenders below the line step and overhangs left of the
// pen or right of the advance must come out of it whole.
TEST_F(StringDrawTest, GlyphsReachingPastTheLineComeOutWhole) {
    struct Case {
        int type, edge;
    };
    for (const Case c : {Case{0, 0}, Case{34, 0}, Case{35, 2}}) {
        const int h = Font(c.type, c.edge, 48);
        FontHandle* f = GetFontRecord(h);
        ASSERT_EQ(f->textureCache, 0);
        for (const char* glyph : {"g", "j", "y", "|", "f"}) {
            SCOPED_TRACE(std::string(glyph) + " type " + std::to_string(c.type));
            const int lit = [&] {
                Clear(0);
                return 320 * 240 - CountPixels(0);
            }();
            int expected;
            if (c.type == 0) {
                // Unblended, the glyph goes straight into the screen.
                DrawStringWithFont(100, 80, glyph, 0xFFFFFF, h, 0);
                expected = 320 * 240 - CountPixels(0) - lit;
                SetDrawBlend(1, 128);
            } else {
                // Every pixel the glyph's cache cell holds.
                GlyphCell* cell = FindGlyph(f, uint32_t(glyph[0]), 0, 1, nullptr, nullptr, nullptr);
                ASSERT_NE(cell, nullptr);
                const uint8_t* rows = f->memCachePixels + size_t(cell->row) * f->metrics.cellSize * f->memCachePitch;
                expected = 0;
                for (int y = 0; y < cell->height; ++y)
                    for (int x = 0; x < cell->width; ++x) expected += rows[y * f->memCachePitch + x] != 0;
            }
            ASSERT_GT(expected, 0);
            Clear(0);
            DrawStringWithFont(100, 80, glyph, 0xFFFFFF, h, 0x0000FF);
            EXPECT_EQ(320 * 240 - CountPixels(0), expected);
            const std::vector<uint32_t> drawn = Snapshot();
            const int rows = LitLines(true), columns = LitLines(false);
            SetDrawBlend(0, 0);
            Clear(0);
            DrawStringRotatedWithFont(100, 80, 0xFFFFFF, h, 0x0000FF, 0, glyph, 1.0, 1.0, 0.0, 0.0, 0.0);
            EXPECT_EQ(320 * 240 - CountPixels(0), expected);
            if (c.type != 0) {
                EXPECT_TRUE(Snapshot() == drawn);
            }
            // Twice the size: at least twice the rows and columns (the
            // stretch may repeat a line more).
            Clear(0);
            DrawStringScaledWithFont(60.0f, 50.0f, glyph, 0xFFFFFF, h, 0x0000FF, 0, 2.0, 2.0);
            EXPECT_GE(LitLines(true), 2 * rows);
            EXPECT_GE(LitLines(false), 2 * columns);
        }
        DeleteFontHandle(h);
    }
}

TEST_F(StringDrawTest, DrawAreaClipsTheText) {
    int h = Font();
    SetClipRect(0, 0, 15, 240);
    Clear(0);
    EXPECT_EQ(DrawStringWithFont(10, 10, "HHHH", 0xFFFFFF, h, 0), 0);
    EXPECT_GT(CountPixels(0xFFFFFF, 0, 0, 15, 240), 0);
    EXPECT_EQ(CountPixels(0xFFFFFF, 15, 0, 320, 240), 0);
    SetClipRect(0, 0, 0, 0);
    EXPECT_EQ(DrawStringWithFont(10, 10, "HHHH", 0xFFFFFF, h, 0), 0);
}

TEST_F(StringDrawTest, TextDrawnOverKeptPixelsIsPutBack) {
    int h = Font();   // not antialiased: the glyphs go straight into the screen
    Clear(0);
    DrawAreaPixels kept;
    ASSERT_EQ(KeepDrawAreaPixels(&kept), 0);
    EXPECT_EQ(DrawStringWithFont(10, 10, "HIH", 0xFFFFFF, h, 0), 0);
    ASSERT_LT(CountPixels(0), 320 * 240);
    ASSERT_EQ(PutBackDrawAreaPixels(kept), 0);
    EXPECT_EQ(CountPixels(0), 320 * 240);
}

TEST_F(StringDrawTest, FormattedTextMatchesThePlainText) {
    Clear(0);
    DrawStringDefaultFont(5, 5, "x=42", 0xFFFFFF, 0);
    const std::vector<uint32_t> plain = Snapshot();
    Clear(0);
    EXPECT_EQ(DrawFormatStringDefaultFont(5, 5, 0xFFFFFF, "x=%d", 42), 0);
    EXPECT_TRUE(Snapshot() == plain);
}

TEST_F(StringDrawTest, VerticalLayoutSwapsTheSize) {
    int h = Font();
    FontHandle* f = GetFontRecord(h);
    int across[2], down[2];
    Measure(h, L"ab\ncd", across, 0);
    Measure(h, L"ab\ncd", down, 1);
    EXPECT_EQ(down[0], across[1]);
    EXPECT_EQ(down[1], across[0]);
    // Drawn downward: one glyph turned clockwise lands right of x.
    MEMIMG* target = Screen();
    Clear(0);
    StringCoreRequest q{};
    q.draw = 1;
    q.text = L"I";
    q.length = -1;
    q.font = f;
    q.scaleX = q.scaleY = 1;
    q.intPosition = 1;
    q.dest = target;
    q.clip[2] = 320;
    q.clip[3] = 240;
    q.transparent = 1;
    q.color = 0xFFFFFF;
    q.x = 50;
    q.y = 50;
    q.vertical = 1;
    DrawOrMeasureStringCore(q);
    EXPECT_GT(CountPixels(0xFFFFFF, 50, 50, 50 + f->metrics.height, 50 + f->metrics.cellSize), 0);
    EXPECT_EQ(CountPixels(0xFFFFFF, 0, 0, 50, 240), 0);
}

TEST_F(StringDrawTest, JapaneseTextFromAJapaneseFace) {
    char names[64 * 8] = {};
    int found = EnumFontFaces(names, 8, 1, 0, 0, nullptr, 0);
    if (found < 1) GTEST_SKIP() << "no Japanese face in this Wine prefix";
    int h = CreateFontToHandle(names, 16, 6, 0, 1, 0);
    ASSERT_GT(h, 0);
    FontHandle* f = GetFontRecord(h);
    // Full-width kana advance about the font size; Latin about half of it.
    const int kana = GetStringWidthWithFont("\xE3\x81\x82\xE3\x81\x84", -1, h);   // あい
    const int latin = GetStringWidthWithFont("ab", -1, h);
    EXPECT_GE(kana, 2 * (f->metrics.size - 2));
    EXPECT_GT(kana, latin);
    Clear(0);
    EXPECT_EQ(DrawStringWithFont(10, 10, "\xE6\x97\xA5\xE6\x9C\xAC", 0xFFFFFF, h, 0), 0);   // 日本
    EXPECT_GT(CountPixels(0xFFFFFF), 20);
}
