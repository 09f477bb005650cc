// The library-backed text renderer: a laid-out line is measured with the
// library's fonts and its glyphs are lit where the layout puts them, in the
// software screen, whatever face the system offers.
#include "engine/picture/engine_fonts.h"
#include "engine/picture/text_layout.h"
#include "engine/picture/text_renderer.h"
#include "../state/state_fixture.h"
#include "../../font_input/font/font_test_support.h"

using namespace state_test;

namespace {

// The font fixture's graphics and fonts, run inside the state fixture.
struct Fonts : font_test::FontTest {
    void TestBody() override {}
    using font_test::FontTest::Clear;
    using font_test::FontTest::Pixel;
    using font_test::FontTest::SetUp;
    using font_test::FontTest::TearDown;
};

class TextRendererTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        g_VariableStore.variableBlocks.assign(10, std::vector<int32_t>(100));
        fonts_.SetUp();
        SelectDefaultFonts();
        saved_ = SetTextRenderer(LibraryTextRenderer());
    }
    void TearDown() override {
        SetTextRenderer(saved_);
        ResetFontHandleCache();
        fonts_.TearDown();
        StateTest::TearDown();
    }
    Fonts fonts_;
    TextRenderer saved_{};
};

TEST_F(TextRendererTest, ALineIsMeasuredAndDrawnWithTheLibraryFonts) {
    TextDrawState s;
    s.SourceText = "ab";
    s.ShowAll = 1;
    s.OriginX = 40;
    s.OriginY = 50;
    DrawTaggedText(s, false, 0, 1, 1);
    ASSERT_EQ(s.LineWidths.size(), 1u);

    // The walk measures each glyph with the font of the text's size.
    const int smoothing = LibraryTextRenderer().smoothing;
    const int font = TextRendererFont(0, s.FontSize, 0, smoothing);
    ASSERT_GE(font, 0);
    EXPECT_EQ(TextRendererFont(0, s.FontSize, 0, smoothing), font);   // made once
    const int wa = DuZiz::GetStringWidthWithFont("a", 1, font);
    const int wb = DuZiz::GetStringWidthWithFont("b", 1, font);
    ASSERT_GT(wa, 0);
    ASSERT_GT(wb, 0);
    EXPECT_EQ(s.LineWidths[0], wa + wb);

    // Black glyphs (the colour table is empty) on a grey screen.
    const uint32_t grey = 0x808080;
    fonts_.Clear(grey);
    DrawTaggedText(s, true, 0, 1, 1);
    auto litIn = [&](int x0, int x1) {
        int n = 0;
        for (int y = 50; y < 50 + 2 * s.FontSize; ++y)
            for (int x = x0; x < x1; ++x) n += fonts_.Pixel(x, y) != grey;
        return n;
    };
    EXPECT_GT(litIn(40, 40 + wa), 0) << "a";
    EXPECT_GT(litIn(40 + wa, 40 + wa + wb), 0) << "b";
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            bool inside = x >= 40 && x < 40 + wa + wb + 1 && y >= 50 && y < 50 + 2 * s.FontSize;
            if (!inside) { ASSERT_EQ(fonts_.Pixel(x, y), grey) << x << ", " << y; }
        }
}

TEST_F(TextRendererTest, TheGamesSpacingSettingsReachTheWalk) {
    auto& bytes = g_BasicGameData.bytes;
    if (bytes.size() < 35) bytes.resize(35, 0);
    auto layout = [] {
        TextDrawState s;
        s.SourceText = "ab\ncd";
        s.ShowAll = 1;
        DrawTaggedText(s, false, 0, 1, 1);
        DrawTaggedText(s, false, 0, 1, 1);   // the line spacing needs the line table of a layout
        return s;
    };
    // The settings of a game that keeps the defaults.
    bytes[10] = 0, bytes[11] = 6, bytes[12] = 6, bytes[18] = 0;
    SetTextRenderer(LibraryTextRenderer());
    const TextDrawState plain = layout();
    ASSERT_EQ(plain.LineTops.size(), 2u);

    // Characters one pixel further apart (the setting counts half pixels
    // per byte, negative widens), message lines 12 apart instead of 6.
    bytes[10] = uint8_t(-2), bytes[11] = 12, bytes[12] = uint8_t(-1), bytes[18] = 1;
    const TextRenderer fresh = LibraryTextRenderer();
    EXPECT_EQ(fresh.characterSpacing, -2);
    EXPECT_EQ(fresh.messageLineSpacing, 12);
    EXPECT_EQ(fresh.choiceLineSpacing, -1);
    EXPECT_EQ(fresh.defaultSampling, 1);
    // The title step reads Game.dat again and hands its settings on.
    SetTextRenderer(LibraryTextRenderer());
    bytes[10] = uint8_t(-4);
    ApplyGameTextSettings();
    const TextDrawState spaced = layout();
    ASSERT_EQ(spaced.LineTops.size(), 2u);
    EXPECT_EQ(spaced.LineWidths[0], plain.LineWidths[0] + 4);
    EXPECT_EQ(spaced.LineTops[1], plain.LineTops[1] + 6);
}

TEST_F(TextRendererTest, EveryCallMakesSureOfItsStartingFont) {
    TextDrawState s;
    s.SourceText = "\n";   // no glyph asks for a font
    DrawTaggedText(s, false, 0, 1, 1);
    EXPECT_GT(FontHandleOf(0, s.FontSize, 0, -1), 0);
}

} // namespace
