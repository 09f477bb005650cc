// The text-drawing state, its typing step, and the layout and drawing walk
// over prepared text through a recording renderer.
#include "engine/picture/text_codes.h"
#include "engine/picture/text_expansion.h"
#include "engine/picture/text_layout.h"
#include "../state/state_fixture.h"
#include "test_support.h"
#include "engine/picture/engine_fonts.h"
#include <cmath>

using namespace state_test;

namespace {

struct Drawn {
    double x, y;
    std::string text;
    int colour, size, slot;
};
std::vector<Drawn>* g_drawn = nullptr;

int RecordGlyph(double x, double y, const char* t, int n, int colour, int, int slot, int size, int, int, double,
                double, double) {
    g_drawn->push_back({x, y, std::string(t, size_t(n)), colour, size, slot});
    return 0;
}

int g_cacheLimit = 1000;
int TestCacheable(int, int size, int, int) { return size <= g_cacheLimit; }

int TestIcon(int n, int* w, int* h) {
    if (n != 5) return 0;
    *w = 24, *h = 24;
    return 77;
}

std::vector<std::string>* g_images = nullptr;
std::vector<std::string> g_loads;   // every name asked of the image loader
int TestLoadImage(const std::string& name) {
    g_loads.push_back(name);
    return name == "a.png" ? 50 : 0;
}
int TestImageSize(int, int* w, int* h) { *w = 128, *h = 32; return 0; }
int TestSubImage(int x, int y, int w, int h, int) {
    g_images->push_back("sub " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                        std::to_string(h));
    return 60;
}
void TestDeleteImage(int g) { g_images->push_back("delete " + std::to_string(g)); }
std::string Rounded(double v) { return std::to_string(std::lround(v)); }
void TestDrawImage(int g, double x1, double y1, double x2, double y2, double) {
    g_images->push_back("draw " + std::to_string(g) + " " + Rounded(x1) + "," + Rounded(y1) + "-" + Rounded(x2) + "," +
                        Rounded(y2));
}
int TestFrames() { return 25; }

class TextLayoutTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        g_VariableStore.variableBlocks.assign(10, std::vector<int32_t>(100));
        SetVariable(9000008, 24);
        SetVariable(9000011, 120);
        SetVariable(9000023, 12);
        g_drawn = &drawn_;
        TextRenderer r = DefaultTextRenderer();
        r.drawGlyph = RecordGlyph;
        r.icon = TestIcon;
        r.glyphCacheable = TestCacheable;
        g_cacheLimit = 1000;
        r.loadImage = TestLoadImage;
        r.imageSize = TestImageSize;
        r.subImage = TestSubImage;
        r.deleteImage = TestDeleteImage;
        r.drawImage = TestDrawImage;
        r.frameCounter = TestFrames;
        g_images = &images_;
        saved_ = SetTextRenderer(r);
    }
    void TearDown() override {
        SetTextRenderer(saved_);
        g_drawn = nullptr;
        StateTest::TearDown();
    }
    static std::string Prepare(const std::string& text) {
        return ExpandSpecialCharacters(text, -1, -1, -1, false, false, nullptr, nullptr, false);
    }
    std::string DrawnText() const {
        std::string s;
        for (const auto& d : drawn_) s += d.text;
        return s;
    }
    std::vector<Drawn> drawn_;
    std::vector<std::string> images_;
    TextRenderer saved_{};
};

TEST_F(TextLayoutTest, FreshStateRestartAndTyping) {
    TextDrawState s;
    EXPECT_EQ(s.FontSize, 24);
    EXPECT_EQ(s.TypingSpeed, 240.0);
    EXPECT_EQ(s.BaseTypingSpeed, 240.0);
    EXPECT_EQ(s.PixelScale, 1);
    EXPECT_EQ(s.ColourTableDirty, 1);
    EXPECT_EQ(s.OutlineColourIndex, -1);
    EXPECT_EQ(s.OriginMapEvent, -1);
    EXPECT_EQ(s.RubySize, 12);

    s.ShowAll = 1;
    s.PreviousProgress = 7;
    s.Restart();
    EXPECT_EQ(s.TypingProgress, 1000000.0);
    EXPECT_EQ(s.PreviousProgress, 7.0);

    // A speed tag caps the speed before it.
    const std::pair<int, double> caps[] = {{5, 180.0}, {0, 30.0}, {10, 240.0}};
    for (auto [at, speed] : caps) {
        TextDrawState t;
        t.SourceText = std::string(size_t(at), 'x') + Prepare("\\sp[10]");
        t.Restart();
        EXPECT_EQ(t.TypingSpeed, speed) << at;
    }

    FrameInterval = 2;
    TextDrawState w;
    w.WaitFrames = 16;
    for (int i = 0; i < 8; ++i) w.AdvanceTyping();
    EXPECT_EQ(w.TypingProgress, 0.0);
    w.AdvanceTyping();
    EXPECT_EQ(w.TypingProgress, 16.0);
    w.WaitFrames = 1;
    w.AdvanceTyping();
    EXPECT_EQ(w.WaitFrames, -1);
    EXPECT_EQ(w.TypingProgress, 16.0);
    w.KeyWait = 1;
    w.WaitFrames = 4;
    w.AdvanceTyping();
    EXPECT_EQ(w.TypingProgress, 16.0);
    EXPECT_EQ(w.WaitFrames, 2);

    EXPECT_EQ(w.GetColour(0), 0);
    w.ColourTable = {5, 6};
    EXPECT_EQ(w.GetColour(1), 6);
    EXPECT_EQ(w.GetColour(2), 0);
    EXPECT_EQ(w.GetColour(-1), 0);
}

int g_defaultFontType = -1, g_defaultFontThickness = -1;

TEST_F(TextLayoutTest, ConstructionSetsTheLibrarysDefaultFont) {
    const EngineFontCalls saved = g_EngineFontCalls;
    g_EngineFontCalls.setDefaultType = [](int type) { g_defaultFontType = type; };
    g_EngineFontCalls.setDefaultThickness = [](int thickness) { g_defaultFontThickness = thickness; };
    g_defaultFontType = g_defaultFontThickness = -1;
    TextDrawState s;
    EXPECT_EQ(g_defaultFontType, 34);   // 8 x 8 antialiased
    EXPECT_EQ(g_defaultFontThickness, 5);
    g_EngineFontCalls = saved;
}

TEST_F(TextLayoutTest, LayoutLinesAndSizes) {
    TextDrawState s;
    s.SourceText = "ab\n" + Prepare("\\f[40]c");
    int w = 0, h = 0;
    MeasureTaggedText(s, &w, &h);
    // Stand-in glyphs: one-byte characters half their size wide.
    EXPECT_EQ(s.LineWidths, (std::vector<int>{24, 20}));
    EXPECT_EQ(s.LineTops, (std::vector<int>{0, 30}));      // 24 + spacing 6
    EXPECT_EQ(s.LineHeights, (std::vector<int>{24, 40}));
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 70);

    // Empty source: nothing changes.
    TextDrawState e;
    e.CursorX = 9;
    DrawTaggedText(e, true, 0, 1, 1);
    EXPECT_EQ(e.CursorX, 9);
}

TEST_F(TextLayoutTest, DrawingFollowsTyping) {
    TextDrawState s;
    s.SourceText = Prepare("ab\\c[1]cdefghijk");
    DrawTaggedText(s, false, 0, 1, 1);
    s.AdvanceTyping();   // 240 / 30 = 8 units
    DrawTaggedText(s, true, 0, 1, 1);
    EXPECT_EQ(DrawnText(), "abcdefgh");

    // A short wait holds the rest of the text; a key wait until it is cleared.
    drawn_.clear();
    TextDrawState t;
    t.SourceText = Prepare("ab\\.cd\\!ef");
    t.TypingProgress = 100;
    t.StartedText = t.SourceText, t.Text = t.SourceText;
    DrawTaggedText(t, true, 0, 1, 1);
    EXPECT_EQ(DrawnText(), "ab");
    EXPECT_EQ(t.WaitFrames, 16);
    for (int i = 0; i < 16; ++i) t.AdvanceTyping();
    drawn_.clear();
    DrawTaggedText(t, true, 0, 1, 1);
    EXPECT_EQ(DrawnText(), "abcd");
    EXPECT_EQ(t.KeyWait, 1);
    t.KeyWait = 0;
    drawn_.clear();
    DrawTaggedText(t, true, 0, 1, 1);
    EXPECT_EQ(DrawnText(), "abcdef");

    // Instant display runs the typing past the enclosed text.
    drawn_.clear();
    TextDrawState u;
    u.SourceText = Prepare("\\>abcdefghij\\<klm");
    DrawTaggedText(u, false, 0, 1, 1);
    u.AdvanceTyping();
    DrawTaggedText(u, true, 0, 1, 1);
    EXPECT_EQ(DrawnText(), "abcdefghijk");   // the closing tag's hidden bytes pay for one more
    EXPECT_GE(u.TypingProgress, 10.0);
}

TEST_F(TextLayoutTest, PlacementColoursAndAlignment) {
    AddType(g_SystemDataBase, {1000, 1001, 1002}, 0);
    for (int i = 0; i < 13; ++i) AddType(g_SystemDataBase, {1000, 1001, 1002}, 0);
    g_SystemDataBase.ResizeType(12, 10);
    g_SystemDataBase.types[12].rows[9].numbers = {1, 2, 3};
    TextDrawState s;
    s.SourceText = Prepare("<C>aaaa\n\\c[50]aa\n\\m[40]a\\f[40]b");
    s.ShowAll = 1;
    DrawTaggedText(s, false, 0, 1, 1);
    DrawTaggedText(s, true, 0, 1, 1);
    ASSERT_EQ(drawn_.size(), 8u);
    EXPECT_EQ(drawn_[0].x, 0);
    EXPECT_EQ(drawn_[4].x, 12);                      // (48 - 24) / 2
    EXPECT_EQ(drawn_[4].colour, 0x010203);           // colour 50 limited to row 9
    EXPECT_EQ(drawn_[6].y - drawn_[4].y, 30 + 16);   // next line, 16 lower under \m[40]
    EXPECT_EQ(drawn_[7].y, drawn_[6].y - 16);        // the larger glyph sits at the line top
    EXPECT_EQ(drawn_[7].size, 40);

    // Hand-made font tags: a slot past the last uses the last; the digit
    // of a negative number (above 127, read signed) uses the first.
    const std::pair<char, int> fonts[] = {{'\x17', 3}, {'\x0F', 1}, {'\xFA', 0}, {'\x8F', 0}};
    for (const auto& [digit, slot] : fonts) {
        drawn_.clear();
        TextDrawState f;
        f.SourceText = std::string("\x01\x04\x11", 3) + digit + "\x01x";
        f.ShowAll = 1;
        DrawTaggedText(f, true, 0, 1, 1);
        ASSERT_EQ(drawn_.size(), 1u);
        EXPECT_EQ(drawn_[0].slot, slot) << int(uint8_t(digit));
    }
}

TEST_F(TextLayoutTest, UncachableGlyphsAreDroppedAndReportedOnce) {
    g_cacheLimit = 30;
    TextDrawState s;
    s.SourceText = Prepare("a\\f[40]bb\\f[24]c");
    s.ShowAll = 1;
    DrawTaggedText(s, true, 0, 1, 1);
    DrawTaggedText(s, true, 0, 1, 1);
    EXPECT_EQ(DrawnText(), "acac");
    EXPECT_EQ(drawn_[1].x, 12);   // "b" took no room
    EXPECT_EQ(TakeReports(), std::vector<std::string>{
                                 "次の文字がキャッシュできませんでした。サイズを小さくしてください =>　文字「b」 フォントサイズ 40"});
}

TEST_F(TextLayoutTest, BrokenTagsAreText) {
    TextDrawState s;
    s.SourceText = std::string("\x01\xFF", 2) + "a" + std::string("\x01\x06\x02", 3);
    s.ShowAll = 1;
    DrawTaggedText(s, true, 0, 1, 1);
    EXPECT_EQ(DrawnText(), std::string("\x01\xFF", 2) + "a" + std::string("\x01\x06\x02", 3));

    // An escaped backslash is a glyph that costs no typing.
    drawn_.clear();
    TextDrawState b;
    b.SourceText = Prepare("\\\\\\\\\\\\\\\\\\\\abcdefghij");   // five backslashes, then text
    DrawTaggedText(b, false, 0, 1, 1);
    b.AdvanceTyping();
    DrawTaggedText(b, true, 0, 1, 1);
    EXPECT_EQ(DrawnText(), "\\\\\\\\\\abcdefgh");
}

TEST_F(TextLayoutTest, RubyAndIcons) {
    AddType(g_SystemDataBase, {1000, 1001, 1002}, 0);
    for (int i = 0; i < 13; ++i) AddType(g_SystemDataBase, {1000, 1001, 1002}, 0);
    g_SystemDataBase.ResizeType(12, 14);
    g_SystemDataBase.types[12].rows[13].numbers = {9, 9, 9};
    TextDrawState s;
    s.SourceText = Prepare("\\r[abcd,xy]z");
    s.ShowAll = 1;
    DrawTaggedText(s, false, 0, 1, 1);
    DrawTaggedText(s, true, 0, 1, 1);
    // Base 48 pixels wide, reading 2 x 6: each reading glyph centred in its half.
    ASSERT_EQ(DrawnText(), "abcdxyz");
    EXPECT_EQ(drawn_[4].x, 0 + (24 - 6) / 2);
    EXPECT_EQ(drawn_[5].x, 24 + (24 - 6) / 2);
    EXPECT_EQ(drawn_[4].colour, 0x090909);
    EXPECT_EQ(drawn_[4].size, 12);
    EXPECT_EQ(drawn_[4].y, -12);
    EXPECT_EQ(drawn_[6].x, 48);
    EXPECT_EQ(drawn_[6].size, 24);

    // Narrower base: the reading centred as one string.
    drawn_.clear();
    TextDrawState n;
    n.SourceText = Prepare("\\r[a,wxyz]");
    n.ShowAll = 1;
    DrawTaggedText(n, true, 0, 1, 1);
    ASSERT_EQ(drawn_.size(), 2u);
    EXPECT_EQ(drawn_[1].text, "wxyz");
    EXPECT_EQ(drawn_[1].x, 6 - 12);

    // Icon 5 at half size advances 12 and raises the line to 12.
    TextDrawState i;
    i.SourceText = Prepare("\\f[2]\\isize[50]\\i[5]\\i[6]");
    DrawTaggedText(i, false, 0, 1, 1);
    EXPECT_EQ(i.LineWidths.at(0), 12);
    EXPECT_EQ(i.LineHeights.at(0), 12);
}

// A ruby without its "," draws its base up to the end of the text: the
// line is as wide as that base, for the window sizes and the alignment.
TEST_F(TextLayoutTest, ARubyCutShortIsMeasuredAsDrawn) {
    const struct {
        const char* text;
        std::vector<int> widths;
        double baseX;   // where the base's first glyph "a" is drawn
    } cases[] = {
        {"\\r[ab", {24}, 0},
        {"xy\\r[ab", {48}, 24},
        {"<R>xxxxxxxx\n\\r[ab", {96, 24}, 72},
    };
    for (const auto& c : cases) {
        drawn_.clear();
        TextDrawState s;
        s.SourceText = Prepare(c.text);
        s.ShowAll = 1;
        DrawTaggedText(s, false, 0, 1, 1);
        EXPECT_EQ(s.LineWidths, c.widths) << c.text;
        DrawTaggedText(s, true, 0, 1, 1);
        auto a = std::find_if(drawn_.begin(), drawn_.end(), [](const Drawn& d) { return d.text == "a"; });
        ASSERT_NE(a, drawn_.end()) << c.text;
        EXPECT_EQ(a->x, c.baseX) << c.text;
    }
}

TEST_F(TextLayoutTest, InlineImages) {
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"\\img[a.png]x", {"draw 50 0,0-128,32"}},
        {"\\img[<CUT/X0-16/Y16-32>a.png]", {"sub 0,16 16x16", "draw 60 0,0-16,16", "delete 60"}},
        {"\\img[<ANIME/X4/Y1/10>a.png]", {"sub 64,0 32x32", "draw 60 0,0-32,32", "delete 60"}},   // (25/10)%4 = 2
        {"\\img[<DIV/X2/Y2/9>a.png]", {"sub 64,16 64x16", "draw 60 0,0-64,16", "delete 60"}},     // 9 held to 4
        {"\\img[]", {}},
    };
    for (const auto& [text, expected] : cases) {
        images_.clear();
        TextDrawState s;
        s.SourceText = Prepare(text);
        s.ShowAll = 1;
        DrawTaggedText(s, true, 0, 1, 1);
        EXPECT_EQ(images_, expected) << text;
    }
    EXPECT_TRUE(TakeReports().empty());

    // Turned text: icons and images stand at the pen point turned about the
    // origin, as the glyphs do; the far corner keeps the drawn size.
    const std::pair<const char*, const char*> turned[] = {
        {"ab\\i[5]", "draw 77 100,124-124,148"},
        {"ab\\img[<CUT/X0-16/Y16-32>a.png]", "draw 60 92,124-108,140"},   // its top 8 below the line's: 8 further left
    };
    for (const auto& [text, expected] : turned) {
        images_.clear();
        drawn_.clear();
        TextDrawState s;
        s.SourceText = Prepare(text);
        s.ShowAll = 1;
        s.OriginX = s.OriginY = 100;
        DrawTaggedText(s, false, 0, 1, 1);
        DrawTaggedText(s, true, std::acos(-1.0) / 2, 1, 1);
        ASSERT_FALSE(drawn_.empty());
        EXPECT_NEAR(drawn_[1].x, 100, 1e-9) << text;   // "b" turned the same way
        EXPECT_NEAR(drawn_[1].y, 112, 1e-9) << text;
        ASSERT_GE(images_.size(), 1u);
        EXPECT_NE(std::find(images_.begin(), images_.end(), expected), images_.end()) << text;
    }

    // A missing or unsafe file is reported once per text and name, and draws nothing.
    TextDrawState m;
    m.OriginMapEvent = 3, m.OriginLine = 12;
    m.SourceText = Prepare("\\img[b.png]\\img[b.png]\\imgS[../c.png]");
    DrawTaggedText(m, false, 0, 1, 1);
    DrawTaggedText(m, true, 0, 1, 1);
    ASSERT_EQ(world_.reports.size(), 2u);
    EXPECT_EQ(world_.reports[0].message, "【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！");
    EXPECT_EQ(world_.reports[0].location, "b.png");
    EXPECT_EQ(world_.reports[0].detail, "処理地点:【マップEv 3 行 12 】");
    EXPECT_EQ(world_.reports[1].location, "../c.png");
    EXPECT_EQ(m.CursorX, 0);
}

// A variation selector picks the form of the character before it: the font
// gets the two together (the standard selectors, which it does not know,
// left out), the pen moves once, and the selector costs no typing.
TEST_F(TextLayoutTest, VariationSelectorsStayWithTheirCharacter) {
    const std::string kKatsura = "\xE8\x91\x9B", kShiro = "\xE5\x9F\x8E", kShime = "\xE3\x80\x86";
    const std::string kIdeographic = "\xF3\xA0\x84\x80", kEmoji = "\xEF\xB8\x8F";   // U+E0100, U+FE0F
    const std::pair<std::string, std::vector<std::pair<std::string, double>>> cases[] = {
        {kKatsura + kIdeographic + kShiro, {{kKatsura + kIdeographic, 0}, {kShiro, 24}}},
        {kShime + kEmoji + "a", {{kShime, 0}, {"a", 24}}},
        {"\\r[" + kKatsura + kIdeographic + kShiro + ",ab]c",
         {{kKatsura + kIdeographic, 0}, {kShiro, 24}, {"a", 9}, {"b", 33}, {"c", 48}}},
    };
    for (const auto& [text, expected] : cases) {
        drawn_.clear();
        TextDrawState s;
        s.SourceText = Prepare(text);
        s.ShowAll = 1;
        DrawTaggedText(s, false, 0, 1, 1);
        DrawTaggedText(s, true, 0, 1, 1);
        std::vector<std::pair<std::string, double>> got;
        for (const auto& d : drawn_) got.push_back({d.text, d.x});
        EXPECT_EQ(got, expected) << text;
    }

    // One typing step of 8 units shows four wide characters with their selectors.
    drawn_.clear();
    TextDrawState t;
    for (int i = 0; i < 4; ++i) t.SourceText += kKatsura + kIdeographic;
    t.SourceText += "x";
    DrawTaggedText(t, false, 0, 1, 1);
    t.AdvanceTyping();
    DrawTaggedText(t, true, 0, 1, 1);
    EXPECT_EQ(drawn_.size(), 4u);
    EXPECT_EQ(DrawnText(), t.SourceText.substr(0, t.SourceText.size() - 1));
}

// The image loader reports each load that fails, and the windows draw their
// text every frame: a missing file is asked for once per text, or every
// frame would stop on a report and a message could never be closed.
TEST_F(TextLayoutTest, AMissingImageIsAskedForOncePerText) {
    g_loads.clear();
    TextDrawState s;
    s.ShowAll = 1;
    s.SourceText = Prepare("x\\img[b.png]y\\img[b.png]\\img[a.png]");
    DrawTaggedText(s, false, 0, 1, 1);
    for (int frame = 0; frame < 3; ++frame) {
        drawn_.clear();
        DrawTaggedText(s, true, 0, 1, 1);
        EXPECT_EQ(DrawnText(), "xy");   // the text goes on past the missing image
    }
    EXPECT_EQ(std::count(g_loads.begin(), g_loads.end(), "b.png"), 1);
    EXPECT_EQ(std::count(g_loads.begin(), g_loads.end(), "a.png"), 4);   // a loaded image is looked up each time
    EXPECT_EQ(world_.reports.size(), 1u);

    // A new text asks again and reports again.
    s.SourceText = Prepare("\\img[b.png]");
    DrawTaggedText(s, false, 0, 1, 1);
    EXPECT_EQ(std::count(g_loads.begin(), g_loads.end(), "b.png"), 2);
    EXPECT_EQ(world_.reports.size(), 2u);
}

// The size rule: the limits by data version and magnification, and on a
// Windows outside the NT line the sizes it is given in place of some.
TEST_F(TextLayoutTest, FontSizeRuleByVersionMagnificationAndPlatform) {
    struct Case {
        int magnification, version, platform, size, expected;
    } const cases[] = {
        {1, 330, 2, 2, 4},    {1, 330, 2, 200, 128}, {1, 200, 2, 6, 7},   {1, 200, 2, 100, 100},
        {1, 330, 2, 8, 8},    {1, 330, 2, 26, 26},   {2, 330, 2, 5, 5},   {2, 330, 2, 90, 64},
        {2, 200, 2, 1, 2},    {2, 200, 2, 100, 64},
        // Outside the NT line: 8 10 11 13 18 22 26 at magnification 1 ...
        {1, 330, 1, 8, 7},    {1, 330, 1, 10, 9},    {1, 330, 1, 11, 9},  {1, 330, 1, 13, 12},
        {1, 330, 1, 18, 17},  {1, 330, 1, 22, 21},   {1, 330, 1, 26, 25}, {1, 330, 1, 24, 24},
        {1, 200, 0, 8, 7},    {1, 200, 1, 4, 7},     {1, 330, 1, 9, 9},   {1, 330, 1, 5, 5},
        // ... and 4 5 9 11 13 at magnification 2, after the limits.
        {2, 330, 1, 4, 3},    {2, 330, 1, 5, 6},     {2, 330, 1, 9, 8},   {2, 330, 1, 11, 10},
        {2, 330, 1, 13, 12},  {2, 330, 1, 8, 8},     {2, 200, 1, 3, 3},   {2, 330, 1, 10, 10},
    };
    for (const Case& c : cases) {
        ScreenScale = c.magnification;
        SetDataVersion(c.version);
        g_EngineState.osVersion.platformId = uint32_t(c.platform);
        EXPECT_EQ(AdjustFontSize(c.size), c.expected) << "magnification " << c.magnification << " version "
                                                      << c.version << " platform " << c.platform << " size " << c.size;
    }
}

} // namespace
