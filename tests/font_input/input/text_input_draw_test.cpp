// A text input line drawn through the real fonts onto the software screen:
// glyph pixels where the characters go, the cursor box after the text.
#include "../font/font_test_support.h"
#include "font_input/input/text_input.h"
#include "font_input/input/text_input_state.h"

using namespace DuZiz;

namespace {

class TextInputPixels : public font_test::FontTest {
protected:
    void SetUp() override {
        font_test::FontTest::SetUp();
        face_ = font_test::LatinFace();
        ASSERT_EQ(InitTextInput(), 0);
        g_TextInputDrawOps = DefaultTextInputDrawOps();
    }
    void TearDown() override {
        DeleteAllTextInputHandles();
        TermTextInput();
        font_test::FontTest::TearDown();
    }
    std::string face_;
};

TEST_F(TextInputPixels, CharactersAndCursorAreDrawnWithTheDefaultFont) {
    if (face_.empty()) GTEST_SKIP() << "no Latin face in this prefix";
    ASSERT_EQ(SetDefaultFontFace(face_.c_str(), -1), 0);
    ASSERT_EQ(SetDefaultFontSize(16), 0);
    ASSERT_GE(QueryDefaultFontHandle(), 0);

    int h = CreateTextInputHandle(32, 0);
    ASSERT_GE(h, 0);
    ASSERT_EQ(ActivateTextInput(h), 0);
    ASSERT_EQ(SetTextInputText("MW", h), 0);
    const int width = GetStringWidthDefaultFont("MW", 2);
    ASSERT_GT(width, 0);

    Clear(0);
    ASSERT_EQ(DrawTextInputHandle(20, 30, h), 0);
    // The default text colour is white: the glyphs land right of x 20 and
    // inside one line height below y 30, nothing left of the start.
    EXPECT_GT(CountPixels(0xFFFFFF, 20, 30, 20 + width, 30 + 16), 10);
    EXPECT_EQ(CountPixels(0xFFFFFF, 0, 0, 20, 240), 0);
    EXPECT_EQ(CountPixels(0xFFFFFF, 0, 60, 320, 240), 0);
    // The cursor: a 2-pixel box as tall as the font right after the text,
    // in the cursor colour (white by default), so its two columns are solid.
    int solidColumns = 0;
    for (int x = 20 + width - 1; x <= 20 + width + 2; ++x)
        solidColumns += CountPixels(0xFFFFFF, x, 30, x + 1, 30 + 16) == 16;
    EXPECT_GE(solidColumns, 2);
}

} // namespace
