// The windows drawn by the software renderer: a choice window whose frame
// has faded in shows the window skin's corners, edges and fill where the
// frame rectangle puts them, around every choice, and a message's glyphs
// lie inside the area of its laid-out text.
#include "engine/picture/engine_fonts.h"
#include "engine/picture/graphic_cache.h"
#include "engine/picture/message_window.h"
#include "engine/picture/text_renderer.h"
#include "writers/image_writer.h"
#include "picture_fixture.h"
#include "../../font_input/font/font_test_support.h"

using namespace picture_test;

namespace {

struct Fonts : font_test::FontTest {
    void TestBody() override {}
    using font_test::FontTest::Clear;
    using font_test::FontTest::Pixel;
    using font_test::FontTest::SetUp;
    using font_test::FontTest::TearDown;
};

// The nine pieces of the 24 x 24 window skin, each 8 x 8 of one colour.
const uint32_t kSkin[9] = {0xC01010, 0x10C010, 0x1010C0, 0xC0C010, 0x20A0A0,
                           0xA020A0, 0x806040, 0x408060, 0x604080};
const uint32_t kGrey = 0x808080;

std::string* g_file = nullptr;

class WindowPixelsTest : public PictureTest {
protected:
    void SetUp() override {
        PictureTest::SetUp();
        fonts_.SetUp();
        std::vector<uint32_t> skin(24 * 24);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) skin[size_t(y * 24 + x)] = kSkin[(y / 8) * 3 + x / 8];
        kivo_tools::BmpOptions o;
        o.width = o.height = 24;
        const kivo_tools::Bytes bmp = kivo_tools::WriteBmp(o, skin);
        file_.assign(bmp.begin(), bmp.end());
        g_file = &file_;
        // The real graphs, with the skin served from memory.
        g_PictureGraphics = DefaultPictureGraphics();
        g_PictureGraphics.openFile = [](const std::string& path) { return path == DataFolderPath + "skin.bmp" ? 7 : 0; };
        g_PictureGraphics.fileSize = [](const std::string&) { return int64_t(g_file->size()); };
        g_PictureGraphics.readFile = [](void* buffer, size_t size, int) {
            std::copy_n(g_file->data(), std::min(size, g_file->size()), static_cast<char*>(buffer));
            return int64_t(std::min(size, g_file->size()));
        };
        g_PictureGraphics.closeHandle = [](int h) { return h == 7 ? 0 : DefaultPictureGraphics().closeHandle(h); };
        TestPlay = 1;   // images read into memory
        ScreenWidth = 320, ScreenHeight = 240;
        saved_ = SetTextRenderer(LibraryTextRenderer());
        g_EngineFontTable = EngineFontTable();
        SelectDefaultFonts();
    }
    void TearDown() override {
        SetTextRenderer(saved_);
        ResetFontHandleCache();
        fonts_.TearDown();
        PictureTest::TearDown();
    }
    Fonts fonts_;
    std::string file_;
    TextRenderer saved_{};
};

// The frame holds every choice: the choice command lays out all ten of its
// lines, the empty ones after the last choice included, and an empty last
// choice adds no room.
TEST_F(WindowPixelsTest, AFadedInChoiceFrameShowsTheSkinAroundTheChoices) {
    const struct {
        const char* text;
        int count;
    } lists[] = {
        {"Yes\nNo\n", 2},
        {"Yes\nNo\n\n\n\n\n\n\n\n\n", 2},   // as the choice command prepares it
        {"Yes\nNo\n\n", 3},
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.text);
        Game_SystemState& g = g_SystemState;
        g.choiceWindowX = 160, g.choiceWindowY = 60, g.choiceOption = 1;
        ChoiceWindow w;
        ASSERT_NE(LoadDividedGraphic(3, 3, &w.FrameHandles, false, "skin.bmp"), -1);
        w.FrameLoaded = true;
        w.FramePieceWidth = w.FramePieceHeight = 8;
        Game_EventInterpreter waiter;
        Game_EngineState& e = g_EngineState;
        e.choiceText = list.text;
        e.choiceCount = list.count;
        e.choiceIndent = 0;
        e.choiceWaiter = &waiter;
        for (int i = 0; i < 9; ++i) w.Update();
        ASSERT_EQ(w.FrameAlpha, 255);

        fonts_.Clear(kGrey);
        w.Draw();
        int L, T, R, B;
        w.FrameRect(L, T, R, B);
        EXPECT_EQ(L, 160 - w.ContentWidth / 2 - 14);
        EXPECT_EQ(T, 60);
        ASSERT_GT(R - L, 40);
        ASSERT_GT(B - T, 40);
        struct Probe {
            int x, y;
            uint32_t colour;
        } probes[] = {
            {L, T, kSkin[0]}, {R - 1, T, kSkin[2]}, {L, B - 1, kSkin[6]}, {R - 1, B - 1, kSkin[8]},
            {L + 10, T + 2, kSkin[1]}, {L + 2, T + 12, kSkin[3]}, {R - 3, T + 12, kSkin[5]},
            {L + 10, B - 3, kSkin[7]}, {L + 10, T + 12, kSkin[4]},
            {L - 1, T, kGrey}, {L, T - 1, kGrey}, {R, B - 1, kGrey}, {R - 1, B, kGrey},
        };
        for (const Probe& p : probes) EXPECT_EQ(fonts_.Pixel(p.x, p.y), p.colour) << p.x << ", " << p.y;
        // Both choices' glyphs lie inside the content box, none outside the
        // frame.
        int lit[2] = {}, outside = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const uint32_t c = fonts_.Pixel(x, y);
                if (x < L || x >= R || y < T || y >= B) outside += c != kGrey;
                else if (x >= L + 8 && x < R - 8 && y >= T + 8 && y < B - 8 && c != kSkin[4]) ++lit[y < (T + B) / 2 ? 0 : 1];
            }
        EXPECT_GT(lit[0], 0);
        EXPECT_GT(lit[1], 0);
        EXPECT_EQ(outside, 0);
    }
}

// A game drawn at double size shows the window skin at double size as
// well: each 8 x 8 piece covers 16 x 16 window pixels at the frame's corners.
TEST_F(WindowPixelsTest, AtDoubleSizeTheChoiceFrameSkinIsDoubled) {
    ScreenScale = 2;
    Game_SystemState& g = g_SystemState;
    g.choiceWindowX = 80, g.choiceWindowY = 10, g.choiceOption = 1;
    ChoiceWindow w;
    ASSERT_NE(LoadDividedGraphic(3, 3, &w.FrameHandles, false, "skin.bmp"), -1);
    w.FrameLoaded = true;
    w.FramePieceWidth = w.FramePieceHeight = 8;
    Game_EventInterpreter waiter;
    Game_EngineState& e = g_EngineState;
    e.choiceText = "Yes\nNo\n";
    e.choiceCount = 2;
    e.choiceIndent = 0;
    e.choiceWaiter = &waiter;
    for (int i = 0; i < 9; ++i) w.Update();
    ASSERT_EQ(w.FrameAlpha, 255);
    fonts_.Clear(kGrey);
    w.Draw();
    int L, T, R, B;
    w.FrameRect(L, T, R, B);
    L *= 2, T *= 2, R *= 2, B *= 2;
    ASSERT_LE(B, 240);
    const struct {
        int x, y;
        uint32_t colour;
    } probes[] = {
        {L, T, kSkin[0]},          {L + 15, T + 15, kSkin[0]}, {L + 16, T + 15, kSkin[1]},
        {L + 15, T + 16, kSkin[3]}, {R - 16, B - 16, kSkin[8]}, {R - 17, B - 16, kSkin[7]},
        {L + 20, T + 20, kSkin[4]}, {L - 1, T, kGrey},
    };
    for (const auto& p : probes) EXPECT_EQ(fonts_.Pixel(p.x, p.y), p.colour) << p.x - L << ", " << p.y - T;
}

TEST_F(WindowPixelsTest, AMessageIsDrawnInsideItsTextArea) {
    g_SystemState.messageSpeed = 30000;
    MessageWindow w;
    g_EngineState.messageText = "Hi!";
    w.Update();
    w.Update();
    ASSERT_TRUE(g_EngineState.messageComplete);
    ASSERT_EQ(w.LineWidths.size(), 1u);
    fonts_.Clear(kGrey);
    w.Draw();
    const int x0 = 8, y0 = 152;   // (320 / 2) / 20 and 240 x 9.5 / 15
    EXPECT_EQ(w.OriginX, float(x0));
    EXPECT_EQ(w.OriginY, float(y0));
    int inside = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            if (fonts_.Pixel(x, y) == kGrey) continue;
            const bool in = x >= x0 && x <= x0 + w.LineWidths[0] && y >= y0 && y < y0 + 2 * w.LineHeights[0];
            ASSERT_TRUE(in) << x << ", " << y;
            ++inside;
        }
    EXPECT_GT(inside, 0);
}

} // namespace
