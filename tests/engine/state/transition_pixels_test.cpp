// A screen transition through an image, drawn by the software renderer
// behind the program's own graphics links: the transition image is loaded
// from a file as the game's command loads it, and the captured screen must
// give way to the new one in the order of the image's brightness, also
// where an image smaller than the screen leaves it uncovered.
#include "engine/shell/engine_globals.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/state_links.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/draw/soft_image.h"
#include "graphics/soft/memimg.h"
#include "software_screen.h"
#include "test_support.h"
#include "writers/image_writer.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace test_support;

namespace {

constexpr int kWidth = 160, kHeight = 120;
constexpr uint32_t kOld = 0x2060C0, kNew = 0xC04020;

class TransitionPixelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_[0] = ScreenScale, saved_[1] = ScreenWidth, saved_[2] = ScreenHeight;
        ScreenScale = 1, ScreenWidth = kWidth, ScreenHeight = kHeight;
        savedGraphics_ = g_StateGraphics;
        g_StateGraphics = DefaultStateGraphics();
        g_EngineState = Game_EngineState();
        ASSERT_TRUE(screen_.Start(kWidth, kHeight, false));
    }
    void TearDown() override {
        screen_.Stop();
        g_EngineState = Game_EngineState();
        g_StateGraphics = savedGraphics_;
        ScreenScale = saved_[0], ScreenWidth = saved_[1], ScreenHeight = saved_[2];
    }
    static void Fill(uint32_t rgb) {
        g_StateGraphics.setDrawBlend(0, 255);
        g_StateGraphics.drawFilledBox(0, 0, kWidth, kHeight, int(rgb >> 16), int(rgb >> 8 & 255), int(rgb & 255));
    }
    static uint32_t Pixel(int x, int y) {
        DuZiz::MEMIMG* s = DuZiz::GetSoftwareDrawTarget();
        uint32_t v;
        std::memcpy(&v, s->pixels + y * s->store->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    // Whether the pixel is the colour, each channel within 2 (the blend
    // of an opaque draw rounds by a step).
    static bool Near(uint32_t pixel, uint32_t rgb) {
        for (int shift : {0, 8, 16}) {
            const int d = int(pixel >> shift & 255) - int(rgb >> shift & 255);
            if (d > 2 || d < -2) return false;
        }
        return true;
    }
    ScratchFolder scratch_;

private:
    int saved_[3];
    StateGraphics savedGraphics_;
    SoftwareScreen screen_;
};

TEST_F(TransitionPixelsTest, TheCapturedScreenGivesWayInTheOrderOfTheImagesBrightness) {
    // The transition image: black on its left half, white on its right; one
    // of the screen's size, one smaller than it and one wider but lower:
    // their last column and row reach on over the rest of the screen as the
    // GPU samples them.
    const struct {
        int width, height;
    } images[] = {{kWidth, kHeight}, {40, 30}, {200, 30}};
    for (const auto& image : images) {
        SCOPED_TRACE(image.width);
        kivo_tools::BmpOptions bmp;
        bmp.width = image.width, bmp.height = image.height;
        std::vector<uint32_t> values;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) values.push_back(x < image.width / 2 ? 0x000000 : 0xFFFFFF);
        const kivo_tools::Bytes bytes = kivo_tools::WriteBmp(bmp, values);
        ASSERT_TRUE(WriteWholeFile(scratch_ / L"wipe.bmp", std::string(bytes.begin(), bytes.end())));

        g_EngineState = Game_EngineState();
        Game_EngineState& e = g_EngineState;
        e.CreateScreenBuffers();
        Fill(kOld);
        g_StateGraphics.copyScreenToGraph(kWidth, kHeight, e.transitionCapture);
        e.transitionImage = g_StateGraphics.loadTransitionGraph(Narrow(scratch_ / L"wipe.bmp"));
        ASSERT_GT(e.transitionImage, 0);
        e.transitionKind = false;
        e.transitionDuration = 60;
        e.StartTransition();

        // Frames left of 60: the start shows the old screen whole, the
        // middle has wiped the dark part away, the last frame shows the new
        // screen.
        const int dark = image.width / 2;
        const struct {
            int counter;
            uint32_t left, right;
        } cases[] = {{60, kOld, kOld}, {30, kNew, kOld}, {0, kNew, kNew}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.counter);
            Fill(kNew);
            e.runningCounter = c.counter;
            e.DrawScreenTransition();
            EXPECT_PRED2(Near, Pixel(dark / 2, kHeight / 2), c.left);
            EXPECT_PRED2(Near, Pixel(dark - 10, kHeight - 1), c.left);
            EXPECT_PRED2(Near, Pixel(dark + 10, 10), c.right);
            EXPECT_PRED2(Near, Pixel(dark + 10, kHeight - 20), c.right);
            EXPECT_PRED2(Near, Pixel(kWidth - 1, kHeight - 1), c.right);
        }
        g_StateGraphics.deleteGraph(e.transitionImage);
    }
}

// The captures' pixels outlive a rebuild of the graphics, which takes
// every graph with the device: the frozen map display and a transition
// capture held for the next transition show the screen they captured.
TEST_F(TransitionPixelsTest, CapturesShowTheirScreenAfterTheGraphsWereRebuilt) {
    ASSERT_EQ(DuZiz::InitializeSoftImage(), 0);   // as the library's start does
    Game_EngineState& e = g_EngineState;
    e.CreateScreenBuffers();
    Fill(kOld);
    e.CaptureScreenInto(true);
    e.CaptureScreenInto(false);
    e.screenCaptured = true;
    DuZiz::DeleteAllGraphs();
    e.RestoreScreenBuffers();
    for (const int32_t graph : {e.frozenScreen, e.transitionCapture}) {
        SCOPED_TRACE(graph == e.frozenScreen ? "frozen map display" : "transition capture");
        ASSERT_GT(graph, 0);
        Fill(kNew);
        g_StateGraphics.setDrawBlend(0, 255);
        g_StateGraphics.drawGraph(0, 0, graph);
        EXPECT_PRED2(Near, Pixel(0, 0), kOld);
        EXPECT_PRED2(Near, Pixel(kWidth / 2, kHeight / 2), kOld);
        EXPECT_PRED2(Near, Pixel(kWidth - 1, kHeight - 1), kOld);
    }
    DuZiz::TerminateSoftImage();
}

} // namespace
