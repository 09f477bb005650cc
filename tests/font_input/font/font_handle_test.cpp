// Font handles: creation defaults and type rules, charsets and character
// codes, the default font and its settings before and after start, the
// built-in fallback when no platform font can be made, character images,
// re-creation after a lost device, the face check and enumeration, and
// bad handles.
#include "font_test_support.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include <algorithm>
#include <iterator>
#include <vector>

using namespace DuZiz;
using font_test::FontTest;

namespace {

struct CreateCase {
    const char* name;
    int size, thickness, type, edge;
    int wantSize, wantThickness, wantType, wantEdge;
};

const CreateCase kCreateCases[] = {
    {"all defaults", -1, -1, -1, -1, 16, 6, 0, 0},
    {"edge type takes edge 1 for -1", 12, 3, 1, -1, 12, 3, 1, 1},
    {"edge size without edge bit is 0", 12, 3, 0, 3, 12, 3, 0, 0},
    {"antialiased edge keeps its size", 20, 6, 3, 2, 20, 6, 3, 2},
    {"8x8 antialiased", 14, 6, 34, 1, 14, 6, 34, 0},
    {"wide edge makes a brush", 14, 6, 1, 6, 14, 6, 1, 6},
};

HFONT WINAPI RefuseCreateFontW(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                               LPCWSTR) {
    return nullptr;
}
HFONT WINAPI RefuseCreateFontA(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                               LPCSTR) {
    return nullptr;
}

// While it lives every Windows font is refused, so the default font falls
// back to the built-in one.
struct PlatformFontsRefused {
    bool apiReady = (EnsureWindowsApi(), true);
    WinApiSlotOverride<decltype(WinApi.CreateFontW)> w{WinApi.CreateFontW, RefuseCreateFontW};
    WinApiSlotOverride<decltype(WinApi.CreateFontA)> a{WinApi.CreateFontA, RefuseCreateFontA};
};

// A face without outlines, as the raster faces of Windows are: every glyph
// call fails, so glyphs are drawn as text.
DWORD WINAPI NoGlyphOutlines(HDC, UINT, UINT, LPGLYPHMETRICS, DWORD, LPVOID, const MAT2*) { return GDI_ERROR; }

// Windows' own glyph outlines, except that 'A' reports pixels in a black
// box no column wide.
decltype(WinApi.GetGlyphOutlineW) g_RealGlyphOutline = nullptr;
DWORD WINAPI ZeroWideBlackBoxForA(HDC dc, UINT code, UINT format, LPGLYPHMETRICS gm, DWORD size, LPVOID buffer,
                                  const MAT2* matrix) {
    const DWORD result = g_RealGlyphOutline(dc, code, format, gm, size, buffer, matrix);
    if (code == 'A' && !(format & GGO_GLYPH_INDEX) && gm != nullptr && result != GDI_ERROR) gm->gmBlackBoxX = 0;
    return result;
}

} // namespace

TEST_F(FontTest, CreationAppliesDefaultsAndTypeRules) {
    const std::string face = font_test::LatinFace();
    for (const CreateCase& c : kCreateCases) {
        SCOPED_TRACE(c.name);
        int h = CreateFontToHandle(face.c_str(), c.size, c.thickness, c.type, 0, c.edge);
        ASSERT_GT(h, 0);
        FontHandle* f = GetFontRecord(h);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->metrics.size, c.wantSize);
        EXPECT_EQ(f->metrics.thickness, c.wantThickness);
        EXPECT_EQ(f->fontType, c.wantType);
        EXPECT_EQ(f->edgeSize, c.wantEdge);
        EXPECT_EQ(f->edgeBrush.pixels != nullptr, c.wantEdge > 4);
        // The cell is a multiple of 8 and at least the line height.
        EXPECT_EQ(f->metrics.cellSize % 8, 0);
        EXPECT_GE(f->metrics.cellSize, f->metrics.height);
        EXPECT_EQ(f->metrics.height % 2, 0);
        EXPECT_EQ(DeleteFontHandle(h), 0);
        EXPECT_EQ(IsFontHandleValid(h), 0);
    }
}

TEST_F(FontTest, WideEdgeBrushIsAFilledCircle) {
    int h = CreateFontToHandle(font_test::LatinFace().c_str(), 14, 6, 1, 0, 5);
    FontHandle* f = GetFontRecord(h);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->edgeBrush.width, 11);
    auto at = [&](int x, int y) { return static_cast<const uint8_t*>(f->edgeBrush.pixels)[y * f->edgeBrush.pitch + x]; };
    EXPECT_NE(at(5, 5), 0);
    EXPECT_NE(at(0, 5), 0);     // radius 5 reaches the edge midpoints
    EXPECT_EQ(at(0, 0), 0);     // but not the corners
}

TEST_F(FontTest, CharsetGivesTheCharacterCode) {
    const std::string face = font_test::LatinFace();
    int none = CreateFontToHandle(face.c_str(), 16, 6, 0, 0, 0);
    int japanese = CreateFontToHandle(face.c_str(), 16, 6, 0, 1, 0);
    int automatic = CreateFontToHandle(face.c_str(), 16, 6, 0, 8, 0);
    EXPECT_EQ(GetFontHandleCharCode(none), GetCharEncoding());
    EXPECT_EQ(GetFontHandleCharCode(japanese), 932);
    EXPECT_EQ(GetFontHandleCharCode(automatic), GetCharEncoding());
    EXPECT_EQ(SetFontHandleCharCode(1252, japanese), 0);
    EXPECT_EQ(GetFontHandleCharCode(japanese), 1252);
    EXPECT_EQ(GetFontHandleCharCode(-1), -1);
}

TEST_F(FontTest, FaceChosenByWindowsIsKept) {
    int h = CreateFontToHandle("", 16, 6, 0, 0, 0);
    FontHandle* f = GetFontRecord(h);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->faceName[0], 0);   // what Windows chose for the default face
    const std::string face = font_test::LatinFace();
    int named = CreateFontToHandle(face.c_str(), 16, 6, 0, 0, 0);
    EXPECT_STREQ(GetFontRecord(named)->faceNameChar, face.c_str());
}

TEST_F(FontTest, LeadingAdjustmentMakesTheGap) {
    const std::string face = font_test::LatinFace();
    FontCreateParams plain{}, adjusted{};
    plain.noLeadingAdjustment = 1;
    std::wstring wide(face.begin(), face.end());
    int a = CreateFontHandleWithParams(&adjusted, wide.c_str(), 32, 6, 0, 0, 0, 0, -1, 0);
    int p = CreateFontHandleWithParams(&plain, wide.c_str(), 32, 6, 0, 0, 0, 0, -1, 0);
    FontHandle* fa = GetFontRecord(a);
    FontHandle* fp = GetFontRecord(p);
    ASSERT_TRUE(fa && fp);
    EXPECT_EQ(fp->metrics.gap, 0);
    EXPECT_GT(fa->metrics.gap, 0);           // DejaVu has internal leading
    EXPECT_GT(fa->metrics.height, fp->metrics.height);
}

TEST_F(FontTest, KerningTableIsSorted) {
    int h = CreateFontToHandle(font_test::LatinFace().c_str(), 32, 6, 0, 0, 0);
    FontHandle* f = GetFontRecord(h);
    ASSERT_NE(f, nullptr);
    for (uint32_t i = 1; i < f->metrics.kerningPairCount; ++i) {
        uint32_t a = uint32_t(f->kerningTable[(i - 1) * 4]) << 16 | uint32_t(f->kerningTable[(i - 1) * 4 + 1]);
        uint32_t b = uint32_t(f->kerningTable[i * 4]) << 16 | uint32_t(f->kerningTable[i * 4 + 1]);
        ASSERT_LE(a, b) << i;
    }
}

// Pairs as a face may list them: out of order, one pair listed three times.
const KERNINGPAIR kListedPairs[] = {
    {'B', 'A', 1}, {'A', 'V', -2}, {'A', 'V', -5}, {'A', 'B', 3}, {0x3042, 'A', 7}, {'A', 'V', -9},
};
DWORD WINAPI ListedKerningPairs(HDC, DWORD count, LPKERNINGPAIR pairs) {
    const DWORD n = DWORD(std::size(kListedPairs));
    if (!pairs) return n;
    for (DWORD i = 0; i < n && i < count; ++i) pairs[i] = kListedPairs[i];
    return std::min(n, count);
}

// The table is ordered by first and then second character; of a pair
// listed more than once the one listed last comes first, and a string
// takes that one.
TEST_F(FontTest, KerningTableOrdersThePairsAsListed) {
    EnsureWindowsApi();
    WinApiSlotOverride<decltype(WinApi.GetKerningPairsW)> pairs{WinApi.GetKerningPairsW, ListedKerningPairs};
    FontHandle* f = GetFontRecord(CreateFontToHandle(font_test::LatinFace().c_str(), 32, 6, 0, 0, 0));
    ASSERT_NE(f, nullptr);
    const int32_t want[][3] = {{'A', 'B', 3}, {'A', 'V', -9}, {'A', 'V', -5}, {'A', 'V', -2}, {'B', 'A', 1}, {0x3042, 'A', 7}};
    ASSERT_EQ(f->metrics.kerningPairCount, std::size(want));
    for (size_t i = 0; i < std::size(want); ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(f->kerningTable[i * 4 + k], want[i][k]) << i << " " << k;
}

TEST_F(FontTest, DefaultFontFollowsItsSettings) {
    int first = QueryDefaultFontHandle();
    ASSERT_GT(first, 0);
    EXPECT_EQ(GetFontHandleSize(-2), 16);
    // The same value again keeps the font.
    SetDefaultFontSize(16);
    EXPECT_EQ(QueryDefaultFontHandle(), first);
    SetDefaultFontSize(20);
    int second = QueryDefaultFontHandle();
    EXPECT_EQ(GetFontHandleSize(-2), 20);
    EXPECT_EQ(IsFontHandleValid(first), 0);
    // A charset change alone re-creates the font once.
    SetDefaultFontFace("", g_DefaultFontSettings.charsetIndex == 5 ? 6 : 5);
    int third = QueryDefaultFontHandle();
    EXPECT_NE(third, second);
    EXPECT_EQ(QueryDefaultFontHandle(), third);
    SetDefaultFontCharSpacing(3);
    EXPECT_EQ(GetDefaultFontCharSpacing(), 3);
    // Deleting the default font makes the next use create it again.
    DeleteFontHandle(third);
    EXPECT_EQ(g_FontSystem.defaultFont, -1);
    EXPECT_GT(QueryDefaultFontHandle(), 0);
    wchar_t face[256] = {};
    int size = 0, type = -1;
    EXPECT_EQ(GetDefaultFontParams(face, &size, nullptr, &type, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(type, 0);
}

// A default face without outlines loses its antialiasing when it is made;
// asking for the default font again keeps that font instead of making it
// anew (and rendering every glyph again) at each use.
TEST_F(FontTest, DefaultFaceWithoutOutlinesIsKept) {
    EnsureWindowsApi();
    WinApiSlotOverride<decltype(WinApi.GetGlyphOutlineW)> w(WinApi.GetGlyphOutlineW, NoGlyphOutlines);
    SetDefaultFontFace(font_test::LatinFace().c_str(), 0);
    for (int type : {34, 35}) {
        SCOPED_TRACE(type);
        SetDefaultFontType(type);
        const int first = QueryDefaultFontHandle();
        FontHandle* f = GetFontRecord(first);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->platform->textOutPath, 1);
        EXPECT_EQ(f->fontType, type & 1);
        EXPECT_GT(GetStringWidthDefaultFont("AB", -1), 0);
        EXPECT_EQ(QueryDefaultFontHandle(), first);
        SetDefaultFontType(type);
        EXPECT_EQ(QueryDefaultFontHandle(), first);
    }
}

// A face without outlines draws its glyphs as text, which nothing reduces:
// a supersampled type draws like the plain type of the same size, where
// its glyphs came out 4, 8 or 16 times too large and cut to the cell.
TEST_F(FontTest, FaceWithoutOutlinesDrawsAtItsSize) {
    EnsureWindowsApi();
    WinApiSlotOverride<decltype(WinApi.GetGlyphOutlineW)> w(WinApi.GetGlyphOutlineW, NoGlyphOutlines);
    const std::string face = font_test::LatinFace();
    auto drawn = [&](int type, int* width) {
        const int h = CreateFontToHandle(face.c_str(), 16, 6, type, 0, 1);
        EXPECT_GT(h, 0);
        *width = GetStringWidthWithFont("AB", -1, h);
        Clear(0);
        DrawStringWithFont(10, 10, "AB", 0xFFFFFF, h, 0xFF0000);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) pixels.push_back(Pixel(x, y));
        DeleteFontHandle(h);
        return pixels;
    };
    for (int type : {18, 34, 50, 19, 35, 51}) {
        SCOPED_TRACE(type);
        int width = 0, plainWidth = 0;
        const std::vector<uint32_t> pixels = drawn(type, &width);
        const std::vector<uint32_t> plain = drawn(type & 1, &plainWidth);
        EXPECT_EQ(width, plainWidth);
        EXPECT_TRUE(pixels == plain);
    }
}

// A size or thickness beyond the font's 16-bit fields (the thickness comes
// from a game variable) is stored cut to 16 bits; the default font made
// with it is kept at its next use instead of being made anew at each one.
// A glyph whose bitmap Windows sizes above 0 in a black box no column wide
// has no rows to take: it keeps its advance and draws nothing, for the
// plain and the antialiased types.
TEST_F(FontTest, GlyphWithPixelsInAZeroWideBoxKeepsItsAdvance) {
    EnsureWindowsApi();
    const std::string face = font_test::LatinFace();
    for (int type : {0, 2}) {
        SCOPED_TRACE(type);
        const int h = CreateFontToHandle(face.c_str(), 16, 6, type, 0, 1);
        ASSERT_GT(h, 0);
        const int width = GetStringWidthWithFont("AB", -1, h);
        DeleteFontHandle(h);
        g_RealGlyphOutline = WinApi.GetGlyphOutlineW;
        WinApiSlotOverride<decltype(WinApi.GetGlyphOutlineW)> w(WinApi.GetGlyphOutlineW, ZeroWideBlackBoxForA);
        const int odd = CreateFontToHandle(face.c_str(), 16, 6, type, 0, 1);
        ASSERT_GT(odd, 0);
        EXPECT_EQ(DrawStringWithFont(10, 10, "AB", 0xFFFFFF, odd, 0xFF0000), 0);
        EXPECT_EQ(GetStringWidthWithFont("AB", -1, odd), width);
        DeleteFontHandle(odd);
    }
}

TEST_F(FontTest, DefaultFontOfAnOversizedSettingIsKept) {
    struct Case {
        const char* name;
        int size, thickness;
    } cases[] = {{"size", 65536 + 16, 6}, {"thickness", 16, 70000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetDefaultFontSize(c.size);
        SetDefaultFontThickness(c.thickness);
        const int first = QueryDefaultFontHandle();
        ASSERT_GT(first, 0);
        EXPECT_GT(GetStringWidthDefaultFont("abc", -1), 0);
        EXPECT_EQ(QueryDefaultFontHandle(), first);
        EXPECT_EQ(IsFontHandleValid(first), 1);
    }
}

class FontBeforeStartTest : public FontTest {
protected:
    FontBeforeStartTest() { startFonts_ = false; }
};

TEST_F(FontBeforeStartTest, SettingsBeforeStartAreKept) {
    SetDefaultFontSize(20);
    SetDefaultFontType(1);
    ASSERT_EQ(InitFontSystem(), 0);
    EXPECT_EQ(InitFontSystem(), -1);
    FontHandle* f = GetFontRecord(-2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->metrics.size, 20);
    EXPECT_EQ(f->fontType, 1);
    EXPECT_EQ(f->edgeSize, 1);
    EXPECT_EQ(f->metrics.thickness, 6);   // not set before start: the built-in value
    EXPECT_EQ(TermFontSystem(), 0);
    EXPECT_EQ(TermFontSystem(), -1);
}

TEST_F(FontBeforeStartTest, FallbackReplacesAnUncreatableDefaultFont) {
    PlatformFontsRefused refused;
    ASSERT_EQ(InitFontSystem(), 0);
    EXPECT_EQ(CreateFontToHandle("", 16, 6, 0, 0, 0), -1);
    EXPECT_EQ(GetStringWidthDefaultFont("AB c", -1), 32);   // advance 8 each
    EXPECT_EQ(g_FontSystem.fallback, 1);
    EXPECT_GT(g_FontSystem.fallbackGraphs[0], 0);
    FontHandle* f = GetFontRecord(-2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fontData, 1);
    EXPECT_EQ(f->charImageCount, 128);
    // Codes from 128 on have no glyph: only the character spacing (0).
    EXPECT_EQ(GetStringWidthDefaultFont("A\xC3\xA9", -1), 8);
    // The glyphs come from the sheet: 'H' has two full-height stems.
    Clear(0);
    EXPECT_EQ(DrawStringDefaultFont(0, 0, "H", 0xFFFFFF, 0), 0);
    int lit = CountPixels(0xFFFFFF, 0, 0, 8, 16);
    EXPECT_GT(lit, 20);
    EXPECT_EQ(Pixel(1, 2), 0xFFFFFFu);
    EXPECT_EQ(Pixel(5, 2), 0xFFFFFFu);
    EXPECT_EQ(Pixel(3, 2), 0u);
    EXPECT_EQ(CountPixels(0xFFFFFF, 8, 0, 320, 240), 0);
    ASSERT_EQ(TermFontSystem(), 0);
    EXPECT_EQ(g_FontSystem.fallbackGraphs[0], 0);
    EXPECT_EQ(g_FontSystem.fallbackSheet, nullptr);
}

// A device restore re-creates every font, the fallback too, and drops the
// character images its glyphs are; the fallback still draws afterwards.
TEST_F(FontBeforeStartTest, FallbackKeepsItsGlyphsAcrossADeviceRestore) {
    PlatformFontsRefused refused;
    ASSERT_EQ(InitFontSystem(), 0);
    ASSERT_EQ(GetStringWidthDefaultFont("AB c", -1), 32);
    const int fallback = QueryDefaultFontHandle();
    ASSERT_EQ(RecreateAllFontHandles(), 0);
    EXPECT_EQ(QueryDefaultFontHandle(), fallback);
    EXPECT_EQ(GetStringWidthDefaultFont("AB c", -1), 32);
    Clear(0);
    EXPECT_EQ(DrawStringDefaultFont(0, 0, "H", 0xFFFFFF, 0), 0);
    EXPECT_GT(CountPixels(0xFFFFFF, 0, 0, 8, 16), 20);
    ASSERT_EQ(TermFontSystem(), 0);
}

// Once the default font can be made again, re-initialising the fonts (at
// a screen-mode change) makes it from the settings, not from the fallback
// that stood in for it, and later settings reach it.
TEST_F(FontTest, ReinitialisationLeavesTheFallback) {
    const std::string face = font_test::LatinFace();
    SetDefaultFontFace(face.c_str(), 0);
    {
        PlatformFontsRefused refused;
        SetDefaultFontSize(18);
        ASSERT_EQ(g_FontSystem.fallback, 1);
    }
    ASSERT_EQ(ReinitializeFontsWithDefault(), 0);
    EXPECT_EQ(g_FontSystem.fallback, 0);
    FontHandle* f = GetFontRecord(-2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fontData, 0);
    EXPECT_STREQ(f->faceNameChar, face.c_str());
    EXPECT_EQ(GetFontHandleSize(-2), 18);
    SetDefaultFontSize(20);
    EXPECT_EQ(GetFontHandleSize(-2), 20);
}

// While the fallback stands in, the default font's parameters are those it
// stands in for (a screen-mode change makes the default font again from
// them), not the fallback's face.
TEST_F(FontTest, DefaultFontParamsWhileTheFallbackStandsIn) {
    const std::string face = font_test::LatinFace();
    SetDefaultFontFace(face.c_str(), 0);
    PlatformFontsRefused refused;
    SetDefaultFontSize(18);
    ASSERT_EQ(g_FontSystem.fallback, 1);
    wchar_t got[256] = {};
    int size = 0, thickness = 0, type = 0, charset = 0, edge = 0, italic = 0;
    ASSERT_EQ(GetDefaultFontParams(got, &size, &thickness, &type, &charset, &edge, &italic), 0);
    EXPECT_EQ(std::wstring(got), std::wstring(face.begin(), face.end()));
    EXPECT_EQ(size, 18);
    EXPECT_EQ(thickness, g_DefaultFontSettings.thickness);
    EXPECT_EQ(type, g_DefaultFontSettings.fontType);
}

TEST_F(FontTest, CharacterImagesReplaceAndAreLimited) {
    int h = CreateFontToHandle(font_test::LatinFace().c_str(), 16, 6, 0, 0, 0);
    FontHandle* f = GetFontRecord(h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(RegisterFontCharImage(h, L"A", -1, 0, 0, 10), 0);
    EXPECT_EQ(RegisterFontCharImage(h, L"A", -1, 1, 2, 12), 0);
    EXPECT_EQ(f->charImageCount, 1);
    EXPECT_EQ(f->charImages[0].advance, 12);
    for (int i = 1; i < 256; ++i) {
        wchar_t c[2] = {wchar_t(0x4E00 + i), 0};
        ASSERT_EQ(RegisterFontCharImage(h, c, -1, 0, 0, 4), 0) << i;
    }
    wchar_t extra[2] = {wchar_t(0x5000), 0};
    EXPECT_EQ(RegisterFontCharImage(h, extra, -1, 0, 0, 4), -1);
    EXPECT_EQ(f->charImageCount, 256);
    // An image glyph's advance counts in the width.
    EXPECT_EQ(GetWideStringWidthWithFont(L"AA", -1, h), 24);
}

TEST_F(FontTest, RecreationKeepsHandlesAndSettings) {
    int h = CreateFontToHandle(font_test::LatinFace().c_str(), 18, 6, 1, 0, 2);
    SetFontCharSpacing(4, h);
    SetFontLineSpacing(30, h);
    SetFontHandleCharCode(1252, h);
    RegisterFontCharImage(h, L"A", -1, 0, 0, 10);
    int deleted = -1;
    SetFontDeletedFlag(h, &deleted);
    EXPECT_EQ(deleted, 0);
    int def = QueryDefaultFontHandle();
    ASSERT_EQ(RecreateAllFontHandles(), 0);
    EXPECT_EQ(deleted, 1);
    FontHandle* f = GetFontRecord(h);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->charSpacing, 4);
    EXPECT_EQ(f->lineSpacingSet, 1);
    EXPECT_EQ(f->lineSpacing, 30);
    EXPECT_EQ(f->charCode, 1252);
    EXPECT_EQ(f->edgeSize, 2);
    EXPECT_EQ(f->metrics.size, 18);
    EXPECT_EQ(f->charImageCount, 0);
    EXPECT_EQ(QueryDefaultFontHandle(), def);
}

TEST_F(FontTest, TypeNamesOfTheDump) {
    struct { int type; const wchar_t* name; } cases[] = {
        {0, L"ZO_ZAZEVERU_NORMAL"}, {3, L"ZO_ZAZEVERU_ANTIALIASING_EDGE"},
        {51, L"ZO_ZAZEVERU_ANTIALIASING_EDGE_16X16"}, {4, L"Null"}, {-1, L"Null"}};
    for (auto& c : cases) EXPECT_STREQ(FontTypeName(c.type), c.name) << c.type;
}

TEST_F(FontTest, FaceCheckAndEnumeration) {
    const std::string face = font_test::LatinFace();
    ASSERT_FALSE(face.empty());
    EXPECT_EQ(CheckFontFaceExists(face.c_str(), 0), 1);
    EXPECT_EQ(CheckFontFaceExists("No Such Face Anywhere", 0), 0);
    int count = EnumFontFaces(nullptr, 0, 0, 0, 0, nullptr, 0);
    ASSERT_GT(count, 0);
    std::vector<char> names(size_t(count) * 64);
    EXPECT_EQ(EnumFontFaces(names.data(), 0, 0, 0, 0, nullptr, 0), count);
    bool seen = false;
    for (int i = 0; i < count; ++i) {
        const char* n = &names[size_t(i) * 64];
        EXPECT_NE(n[0], '@') << n;
        seen = seen || face == n;
        for (int k = 0; k < i; ++k) EXPECT_STRNE(n, &names[size_t(k) * 64]);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(EnumFontFaces(names.data(), 1, 0, 0, 0, nullptr, 0), 1);
}

TEST_F(FontTest, BadHandlesAreRefused) {
    for (int h : {-1, 0, 12345, (kHandleTypeGraph << kHandleTypeShift) | 1}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(SetFontCharSpacing(1, h), -1);
        EXPECT_EQ(SetFontLineSpacing(1, h), -1);
        EXPECT_EQ(IsFontHandleValid(h), 0);
        EXPECT_EQ(GetFontHandleSize(h), -1);
        EXPECT_EQ(IsFontTextureCached(h), -1);
        EXPECT_EQ(GetStringWidthWithFont("abc", -1, h), -1);
        EXPECT_EQ(GetWideStringWidthWithFont(L"abc", -1, h), -1);
        EXPECT_EQ(DrawStringWithFont(0, 0, "abc", 0xFFFFFF, h, 0), -1);
        EXPECT_EQ(DrawWideStringWithFont(0, 0, L"abc", -1, 0xFFFFFF, h, 0), -1);
        EXPECT_EQ(DeleteFontHandle(h), -1);
    }
    int h = CreateFontToHandle(font_test::LatinFace().c_str(), 16, 6, 0, 0, 0);
    DeleteFontHandle(h);
    EXPECT_EQ(GetFontHandleSize(h), -1);   // stale
}

TEST_F(FontBeforeStartTest, FontSystemReleasesEverythingItTook) {
    const int before = GetTrackedAllocCount();
    ASSERT_EQ(InitFontSystem(), 0);
    int h = CreateFontToHandle(font_test::LatinFace().c_str(), 20, 6, 35, 0, 6);
    ASSERT_GT(h, 0);
    SetDrawBlend(1, 200);
    DrawStringWithFont(0, 0, "Long enough text, with edges", 0xFFFFFF, h, 0xFF0000);
    DrawStringScaledWithFont(0.0f, 40.0f, "scaled", 0xFFFFFF, h, 0, 0, 1.5, 1.5);
    SetDrawBlend(0, 0);
    {
        PlatformFontsRefused refused;
        SetDefaultFontSize(12);   // the default font falls back to the built-in one
        EXPECT_EQ(g_FontSystem.fallback, 1);
    }
    RecreateAllFontHandles();
    ASSERT_EQ(TermFontSystem(), 0);
    EXPECT_EQ(GetTrackedAllocCount(), before);
}
