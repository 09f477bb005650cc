// The system state's per-frame screen work: the tone change, the flash,
// the two effect layers (HSB and blur) and the screen captures, with the
// drawing calls they make.
#include "state_fixture.h"

using namespace state_test;

namespace {

using SystemStateTest = StateTest;

struct Rgb { int r, g, b; };
Rgb Tone() { return {g_SystemState.toneCurrent[0], g_SystemState.toneCurrent[1], g_SystemState.toneCurrent[2]}; }

TEST_F(SystemStateTest, ToneChangeStepsByFrameFactor) {
    struct Step { int r, b, left; };
    struct Case {
        const char* name;
        int n, frames;
        std::vector<Step> steps;   // after each update
    } cases[] = {
        // target + left x (start - target) / total, total = frames + 1
        {"60 fps, 3 frames", 1, 3, {{0, 0, 3}, {-64, 64, 2}, {-128, 128, 1}, {-192, 192, 0}, {-255, 255, -1}, {-255, 255, -1}}},
        {"30 fps, 3 frames", 2, 3, {{0, 0, 2}, {-128, 128, 0}, {-255, 255, -1}}},
        {"0 frames: the start, then the target", 1, 0, {{0, 0, 0}, {-255, 255, -1}}},
        {"-1 frames: the target at once", 1, -1, {{-255, 255, -1}, {-255, 255, -1}}},
        {"-2 frames: never moves", 1, -2, {{0, 0, -1}, {0, 0, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_SystemState = Game_SystemState();
        FrameInterval = c.n;
        StartScreenToneChange(-255, 0, 255, c.frames);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            g_SystemState.UpdateScreenTone();
            EXPECT_EQ(Tone().r, c.steps[i].r);
            EXPECT_EQ(Tone().g, 0);
            EXPECT_EQ(Tone().b, c.steps[i].b);
            EXPECT_EQ(g_SystemState.toneFramesLeft, c.steps[i].left);
        }
    }
}

TEST_F(SystemStateTest, SecondToneChangeStartsFromTheToneShown) {
    StartScreenToneChange(100, 100, 100, 3);   // total 4
    g_SystemState.UpdateScreenTone();           // 0
    g_SystemState.UpdateScreenTone();           // 100 + 3 x (0 - 100) / 4 = 25
    StartScreenToneChange(0, 0, 0, 1);          // total 2, from 25
    g_SystemState.UpdateScreenTone();           // 0 + 2 x 25 / 2 = 25
    EXPECT_EQ(Tone().r, 25);
    g_SystemState.UpdateScreenTone();           // 0 + 1 x 25 / 2 = 12
    EXPECT_EQ(Tone().r, 12);
}

TEST_F(SystemStateTest, LongToneChangeStillMoves) {
    StartScreenToneChange(255, 255, 255, 100000);   // longer than the 16-bit counters hold
    EXPECT_GT(g_SystemState.toneFramesLeft, 0);
    for (int i = 0; i < 20000; ++i) g_SystemState.UpdateScreenTone();
    EXPECT_GT(Tone().r, 0);
}

TEST_F(SystemStateTest, FlashCountsDownByFrameFactor) {
    struct Case { int n; std::vector<int> left; } cases[] = {{1, {2, 1, 0, 0}}, {2, {1, -1, -1}}};
    for (const auto& c : cases) {
        FrameInterval = c.n;
        g_SystemState.flashFramesLeft = 3;
        for (int want : c.left) {
            g_SystemState.UpdateScreenTone();
            EXPECT_EQ(g_SystemState.flashFramesLeft, want) << c.n;
        }
    }
}

TEST_F(SystemStateTest, DrawScreenToneDarkensAndBrightens) {
    struct Case {
        const char* name;
        int r, g, b;
        std::vector<DrawCall> additive, scale;
        Rgb out;
    } cases[] = {
        {"neutral", 0, 0, 0, {{"blend", {2, 255}}, {"scale", {255, 255, 255}}},
         {{"scale", {255, 255, 255}}}, {255, 255, 255}},
        {"darker red", -100, 0, 0, {{"blend", {2, 255}}, {"scale", {255, 255, 255}}},
         {{"scale", {155, 255, 255}}}, {155, 255, 255}},
        {"mixed", -255, 40, 300, {{"blend", {2, 255}}, {"scale", {255, 255, 255}}, {"box", {0, 0, 640, 480, 0, 40, 255}}},
         {{"scale", {0, 255, 255}}}, {0, 255, 255}},
        {"all brighter", 10, 20, 30, {{"blend", {2, 255}}, {"scale", {255, 255, 255}}, {"box", {0, 0, 640, 480, 10, 20, 30}}},
         {}, {-1, -1, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_SystemState.toneCurrent[0] = int16_t(c.r), g_SystemState.toneCurrent[1] = int16_t(c.g);
        g_SystemState.toneCurrent[2] = int16_t(c.b);
        world_.draws.clear();
        g_SystemState.DrawScreenTone(true);
        EXPECT_EQ(world_.draws, c.additive);
        world_.draws.clear();
        int out[3] = {-1, -1, -1};
        g_SystemState.DrawScreenTone(false, out);
        EXPECT_EQ(world_.draws, c.scale);
        EXPECT_EQ(out[0], c.out.r);
        EXPECT_EQ(out[1], c.out.g);
        EXPECT_EQ(out[2], c.out.b);
    }
}

// The blur drawn in stage 1 for each frame of a change from 0 to 20 over
// 10 frames: strength target x 100 + (start - target) x left x 100 / total,
// at most 1,600, width 8 up to 800.
TEST_F(SystemStateTest, BlurChangeOverFrames) {
    for (int n : {1, 2}) {   // the effect counters count frames, whatever the frame rate
        SCOPED_TRACE(n);
        FrameInterval = n;
        g_SystemState = Game_SystemState();
        g_SystemState.StartScreenEffect(3, 20, 0, 0, 10);
        int graph = g_SystemState.effectGraph;
        std::vector<std::vector<DrawCall>> got;
        for (int frame = 0; frame <= 11; ++frame) {
            world_.draws.clear();
            g_SystemState.DrawScreenEffect(1);
            got.push_back(world_.draws);
            g_SystemState.UpdateScreenTone();
        }
        auto gauss = [&](int w, int s) { return std::vector<DrawCall>{{"gauss", {graph, w, s}}}; };
        std::vector<std::vector<DrawCall>> want = {
            {}, gauss(8, 200), gauss(8, 400), gauss(8, 600), gauss(8, 800), gauss(16, 1000),
            gauss(16, 1200), gauss(16, 1400), gauss(16, 1600), gauss(16, 1600), gauss(16, 1600), gauss(16, 1600),
        };
        EXPECT_EQ(got, want);
    }
}

TEST_F(SystemStateTest, HsbChangeContinuesFromTheValuesShown) {
    g_SystemState.StartScreenEffect(1, 100, 0, -50, 4);   // relative
    int graph = g_SystemState.effectGraph;
    world_.draws.clear();
    g_SystemState.DrawScreenEffect(1);
    EXPECT_TRUE(world_.draws.empty());   // first frame of a relative change
    g_SystemState.UpdateScreenTone();    // 3 left: 100 + (0 - 100) x 3 / 4 = 25
    g_SystemState.DrawScreenEffect(1);
    EXPECT_EQ(world_.draws, (std::vector<DrawCall>{{"hsb", {graph, 0, 25, 0, -13}}}));   // b: -50 + 50 x 3 / 4
    g_SystemState.StartScreenEffect(7, 0, 0, 0, 2);       // layer 2, absolute: leaves layer 1
    g_SystemState.StartScreenEffect(2, 0, 0, 0, 2);       // layer 1 restarts from (25, 0, -13)
    EXPECT_EQ(g_SystemState.effectLayer1.hsbStart[0], 25);
    EXPECT_EQ(g_SystemState.effectLayer1.hsbStart[2], -13);
    EXPECT_EQ(g_SystemState.hsbMode1, 1);
    EXPECT_EQ(g_SystemState.hsbMode2, 1);
    world_.draws.clear();
    g_SystemState.DrawScreenEffect(2);   // layer 2 absolute at its first frame, then the graph onto the screen
    EXPECT_EQ(world_.draws, (std::vector<DrawCall>{{"hsb", {graph, 1, 0, 0, 0}}, {"target", {-2}}, {"draw", {0, 0, graph}}}));
}

// The filter holds a shift beyond -180..180 and an absolute hue beyond
// 0..360 at those ends; the screen effect hands it the hue a whole turn
// away instead, so that a shift of 270 turns by -90, not by 180.
TEST_F(SystemStateTest, HsbHueGoesToTheFilterWithinOneTurn) {
    struct Case {
        int kind, hue, want;
    };
    const Case cases[] = {
        {1, 270, -90}, {1, 360, 0}, {1, -270, 90}, {1, 180, 180}, {1, -180, -180}, {1, 900, 180}, {1, -30, -30},
        {2, 400, 40}, {2, -90, 270}, {2, 360, 0}, {2, 359, 359},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " hue " << c.hue);
        g_SystemState = Game_SystemState();
        g_SystemState.StartScreenEffect(c.kind, c.hue, 5, -5, 0);
        const int graph = g_SystemState.effectGraph;
        world_.draws.clear();
        g_SystemState.DrawScreenEffect(1);
        EXPECT_EQ(world_.draws, (std::vector<DrawCall>{{"hsb", {graph, c.kind - 1, c.want, 5, -5}}}));
    }
    // A full turn over 4 frames passes through every quarter and ends where
    // it began; the change itself still runs from 0 to 360.
    g_SystemState = Game_SystemState();
    g_SystemState.StartScreenEffect(1, 360, 0, 0, 4);
    const int graph = g_SystemState.effectGraph;
    std::vector<int> shown;
    for (int frame = 0; frame < 5; ++frame) {
        g_SystemState.UpdateScreenTone();
        world_.draws.clear();
        g_SystemState.DrawScreenEffect(1);
        ASSERT_EQ(world_.draws.size(), 1u);
        EXPECT_EQ(world_.draws[0].args[0], graph);
        shown.push_back(world_.draws[0].args[2]);
    }
    EXPECT_EQ(shown, (std::vector<int>{90, 180, -90, 0, 0}));
    EXPECT_EQ(g_SystemState.effectLayer1.hsbTarget[0], 360);
}

TEST_F(SystemStateTest, EffectsOfZeroOrNegativeFramesDrawTheirTargets) {
    g_SystemState.StartScreenEffect(1, 30, 0, 0, 0);
    g_SystemState.StartScreenEffect(3, 12, 0, 0, -5);
    int graph = g_SystemState.effectGraph;
    world_.draws.clear();
    g_SystemState.DrawScreenEffect(1);
    EXPECT_EQ(world_.draws, (std::vector<DrawCall>{{"hsb", {graph, 0, 30, 0, 0}}, {"gauss", {graph, 16, 1200}}}));
}

// A blur from INT32_MIN to INT32_MAX over INT32_MAX frames: one frame in,
// 100 x MAX + (MIN - MAX) x (MAX - 1) x 100 / MAX is about -2.1e11, which
// must come out negative (held at the int range), not wrapped around.
TEST_F(SystemStateTest, ExtremeBlurDoesNotWrap) {
    g_SystemState.StartScreenEffect(3, INT32_MIN, 0, 0, 1);
    g_SystemState.UpdateScreenTone();                        // shows INT32_MIN
    g_SystemState.StartScreenEffect(3, INT32_MAX, 0, 0, INT32_MAX);
    g_SystemState.UpdateScreenTone();
    int graph = g_SystemState.effectGraph;
    world_.draws.clear();
    g_SystemState.DrawScreenEffect(1);
    EXPECT_EQ(world_.draws, (std::vector<DrawCall>{{"gauss", {graph, 8, INT32_MIN}}}));
}

TEST_F(SystemStateTest, ClearingAndOtherKinds) {
    world_.draws.clear();
    g_SystemState.StartScreenEffect(4, 1, 2, 3, 5);   // only switches the effects on
    EXPECT_EQ(g_SystemState.effectsActive, 1);
    EXPECT_EQ(world_.draws, (std::vector<DrawCall>{{"renderTarget", {640, 480}}}));
    int graph = g_SystemState.effectGraph;
    g_SystemState.StartScreenEffect(8, 9, 0, 0, 5);
    g_SystemState.hsbMode2 = 1;
    g_SystemState.StartScreenEffect(-1, 0, 0, 0, 0);
    EXPECT_EQ(g_SystemState.effectsActive, 0);
    EXPECT_EQ(g_SystemState.effectLayer2.blurTarget, 0);
    EXPECT_EQ(g_SystemState.effectLayer2.blurFramesLeft, 0);
    EXPECT_EQ(g_SystemState.effectGraph, graph);   // the graph stays allocated
    world_.draws.clear();
    g_SystemState.DrawScreenEffect(0);
    g_SystemState.DrawScreenEffect(1);
    g_SystemState.DrawScreenEffect(2);
    EXPECT_EQ(world_.draws, (std::vector<DrawCall>{{"target", {-2}}}));
}

// An absolute colour on either layer, then "all effects end", then a blur:
// the blur alone is drawn, without the ended layer's hue laid over the screen.
TEST_F(SystemStateTest, EndingTheEffectsEndsAnAbsoluteColour) {
    for (int kind : {2, 7}) {
        SCOPED_TRACE(kind);
        g_SystemState = Game_SystemState();
        g_SystemState.StartScreenEffect(kind, 200, 0, 0, 0);
        g_SystemState.StartScreenEffect(-1, 0, 0, 0, 0);
        g_SystemState.StartScreenEffect(3, 4, 0, 0, 0);
        const int graph = g_SystemState.effectGraph;
        world_.draws.clear();
        g_SystemState.DrawScreenEffect(1);
        g_SystemState.DrawScreenEffect(2);
        EXPECT_EQ(world_.draws,
                  (std::vector<DrawCall>{{"gauss", {graph, 8, 400}}, {"target", {-2}}, {"draw", {0, 0, graph}}}));
    }
}

TEST_F(SystemStateTest, CaptureIsTakenOnceUntilAskedAgain) {
    EXPECT_EQ(g_SystemState.CaptureScreen(1), 1);
    int image = g_SystemState.captureImage1, first = g_SystemState.captureGraph1;
    EXPECT_EQ(g_SystemState.CaptureScreen(1), 0);
    g_SystemState.recapture1 = 1;
    EXPECT_EQ(g_SystemState.CaptureScreen(1), 0);    // already taken this frame
    g_SystemState.UpdateScreenTone();
    EXPECT_EQ(g_SystemState.CaptureScreen(1), 1);
    EXPECT_EQ(g_SystemState.captureImage1, image);   // the soft image is reused
    EXPECT_EQ(g_SystemState.recapture1, 0);
    EXPECT_EQ(g_SystemState.CaptureScreen(3), 0);
    int deletes = 0;
    for (const auto& d : world_.draws) deletes += d.what == "delete" && d.args[0] == first;
    EXPECT_EQ(deletes, 1);
}

TEST_F(SystemStateTest, OnlyTheGlobalRecordReleasesItsCaptures) {
    g_SystemState.CaptureScreen(1);
    int image = g_SystemState.captureImage1;
    world_.draws.clear();
    {
        Game_SystemState snapshot = g_SystemState;   // a save snapshot carries the numbers
    }
    EXPECT_TRUE(world_.draws.empty());
    Game_SystemState copy = g_SystemState;
    g_SystemState = copy;                            // same handles: nothing released
    EXPECT_TRUE(world_.draws.empty());
    g_SystemState = Game_SystemState();              // a fresh record: the old image goes
    EXPECT_EQ(world_.draws, (std::vector<DrawCall>{{"removeSoft", {image}}}));
}

TEST_F(SystemStateTest, ResetFollowsScreenAndTileSize) {
    struct Case { int w, scale, tile, version; int font, spacing, center, box, inputX, inputY, margin; } cases[] = {
        {640, 1, 32, 330, 22, 10, 320, 137, 150, 400, 14},
        {800, 1, 16, 330, 28, 10, 160, 68, 75, 200, 14},
        {640, 2, 16, 229, 12, 5, 160, 68, 75, 200, -999},
    };
    for (const auto& c : cases) {
        ScreenWidth = c.w, ScreenScale = c.scale, TileSize = c.tile;
        SetDataVersion(c.version);
        Game_SystemState s;
        EXPECT_EQ(s.messageFontSize, c.font) << c.w;
        EXPECT_EQ(s.textSpacing, c.spacing);
        EXPECT_EQ(s.messageCenterX, c.center);
        EXPECT_EQ(s.messageBoxHeight, c.box);   // int(T x 4.3)
        EXPECT_EQ(s.textInputX, c.inputX);      // int(T x 4.7)
        EXPECT_EQ(s.textInputY, c.inputY);      // int(T x 12.5)
        EXPECT_EQ(s.choiceMarginX, c.margin == 14 ? 14 / c.scale : -999);
    }
}

} // namespace
