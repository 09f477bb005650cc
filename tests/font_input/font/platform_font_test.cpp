// The Windows glyph rasteriser as the strings reach it: characters that
// are addressed by glyph index, glyphs without pixels.
#include "font_test_support.h"

using namespace DuZiz;
using font_test::FontTest;

// A character followed by a variation selector is shaped as one glyph;
// when the platform has no variant for it, the plain character is drawn.
// Itemisation may put the selector into an item of its own.
TEST_F(FontTest, CharacterWithASelectorIsDrawn) {
    const std::string face = font_test::LatinFace();
    if (face.empty()) GTEST_SKIP() << "no Latin face in this Wine prefix";
    for (int type : {0, 34}) {
        SCOPED_TRACE(type);
        const int h = CreateFontToHandle(face.c_str(), 24, 6, type, 0, 0);
        ASSERT_GT(h, 0);
        const int plain = GetWideStringWidthWithFont(L"\x8FBB", -1, h);
        ASSERT_GT(plain, 0);
        EXPECT_EQ(GetWideStringWidthWithFont(L"\x8FBB\xDB40\xDD00", -1, h), plain);   // U+E0100
        EXPECT_EQ(GetWideStringWidthWithFont(L"a\xDB40\xDD01" L"b", -1, h),
                  GetWideStringWidthWithFont(L"ab", -1, h));   // U+E0101
        Clear(0);
        DrawWideStringWithFont(100, 80, L"\x8FBB", -1, 0xFFFFFF, h, 0);
        const int lit = 320 * 240 - CountPixels(0);
        ASSERT_GT(lit, 0);
        Clear(0);
        DrawWideStringWithFont(100, 80, L"\x8FBB\xDB40\xDD00", -1, 0xFFFFFF, h, 0);
        EXPECT_EQ(320 * 240 - CountPixels(0), lit);
        DeleteFontHandle(h);
    }
}

// A character whose glyph has no pixels (a no-break space, an em space)
// advances like the space of the same font, supersampled or not: the
// rasteriser measures it at the enlarged size.
TEST_F(FontTest, GlyphWithoutPixelsAdvancesAtTheFontSize) {
    const std::string face = font_test::LatinFace();
    if (face.empty()) GTEST_SKIP() << "no Latin face in this Wine prefix";
    const int plain = CreateFontToHandle(face.c_str(), 24, 6, 0, 0, 0);
    ASSERT_GT(plain, 0);
    const int emSpace = GetWideStringWidthWithFont(L"\x2003", -1, plain);
    ASSERT_GT(emSpace, 0);
    for (int type : {18, 19, 34, 51}) {
        SCOPED_TRACE(type);
        const int h = CreateFontToHandle(face.c_str(), 24, 6, type, 0, 1);
        ASSERT_GT(h, 0);
        const int edge = FontHasEdge(type) ? 2 : 0;
        EXPECT_EQ(GetWideStringWidthWithFont(L"\xA0", -1, h), GetWideStringWidthWithFont(L" ", -1, h));
        EXPECT_NEAR(GetWideStringWidthWithFont(L"\x2003", -1, h), emSpace + edge, 1);
        DeleteFontHandle(h);
    }
}
