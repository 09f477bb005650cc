/*
 * Runs command 290 from one-command event lists and checks where its effect lands. Picture and
 * mask effects end in replaced hooks that write text lines to a log; screen, character and
 * tile-mask effects are read back from g_MapState, g_SystemState and the player with its
 * followers. The hooks, the map and the player are globals, so the fixture resets or saves them
 * before a test and puts them back after it. The low four bits of the first argument choose the
 * family (0 pictures, 1 characters, 2 screen, 3 masks), the bits above them the code within it.
 */
#include "engine/interpreter/commands_picture.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/state/game_system_state.h"
#include "interpreter_fixture.h"
#include <climits>
#include <functional>

namespace interpreter_test {
namespace {

// The shift binds tighter than the |, so Mode(3, 6) is 3 | 96 = 99. A family of 16 or more would
// run into the bits of the code.
constexpr int32_t Mode(int family, int code) { return family | code << 4; }

// The replaced hooks capture nothing, so they reach the fixture's log through this pointer. It is
// set from SetUp to TearDown and null outside.
std::vector<std::string>* g_log = nullptr;
// Joins the parts with single spaces and leaves out an empty text, so that no trailing space
// spoils a comparison: Line("fill", {0}) gives "fill 0".
std::string Line(const char* what, std::vector<int> v, const std::string& text = "") {
    std::string s = what;
    for (int x : v) s += " " + std::to_string(x);
    return text.empty() ? s : s + " " + text;
}

class EffectCommandTest : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        g_log = &log_;
        saved_ = g_PictureCommandCalls;
        g_PictureCommandCalls.rangeEffect = [](int f, int l, int code, int a1, int a2, int a3, int frames) {
            g_log->push_back(Line("effect", {f, l, code, a1, a2, a3, frames}));
        };
        g_PictureCommandCalls.maskClear = [] { g_log->push_back("clear"); };
        g_PictureCommandCalls.maskFill = [](int v) { g_log->push_back(Line("fill", {v})); };
        g_PictureCommandCalls.maskLoadImage = [](int x, int y, int mode, int centred, const std::string& name) {
            g_log->push_back(Line("mask", {x, y, mode, centred}, name));
        };
        g_MapState = Game_MapState();
        // Construct and the new follower list overwrite the global player, so a copy is kept for
        // TearDown.
        savedPlayer_ = g_Player;
        g_Player.Construct();
        g_Player.followers.assign(5, Game_Character());
        // The ids -3 to -7 are the codes by which a command names the followers, so code -4 is
        // followers[1]. Code -2 is the player and -1 the running map event.
        for (int i = 0; i < 5; ++i) g_Player.followers[size_t(i)].id = -3 - i;
    }
    void TearDown() override {
        g_PictureCommandCalls = saved_;
        g_MapState = Game_MapState();
        g_Player = savedPlayer_;
        g_log = nullptr;
        InterpreterTest::TearDown();
    }
    // Runs command 290 as map event `event` (-1: none).
    void Effect(std::vector<int32_t> args, std::vector<std::string> strings = {}, int event = -1) {
        std::vector<EventCommand> list = Commands({Cmd(290, std::move(args), 0, std::move(strings))});
        Game_EventInterpreter in;
        in.Setup(&list, event, -1);
        Frame(in);
        // The command is the whole list, so one frame has to finish it. A failed ASSERT leaves
        // this helper but not the test that called it.
        ASSERT_TRUE(in.IsIdle());
    }
    std::vector<std::string> log_;
    PictureCommandCalls saved_{};
    Game_Player savedPlayer_;
};

// The log puts the frames last, though they are the second argument: 20, 30, 10, 1, 2, 3 is logged
// as span 10 to 30, code 3, values 1 2 3, frames 20. Arguments left off the end arrive as 0.
TEST_F(EffectCommandTest, PictureAndMaskEffectsGoToThePictureSystem) {
    struct Case {
        const char* name;
        std::vector<int32_t> args;
        // An empty list means that no hook may be called, which is how unknown families and codes
        // are told from known ones.
        std::vector<std::string> want;
    } cases[] = {
        {"a span written backwards", {Mode(0, 3), 20, 30, 10, 1, 2, 3}, {"effect 10 30 3 1 2 3 20"}},
        {"copy: code 15 as it stands", {Mode(0, 15), 0, 5, 8, 2}, {"effect 5 8 15 2 0 0 0"}},
        {"mask off for every picture, then cleared", {Mode(3, 0), 4, 0, 0, 7},
         {Line("effect", {INT_MIN + 1, INT_MAX - 1, 1002, 7, 0, 0, 4}), "clear"}},
        {"mask on for a span", {Mode(3, 1), 0, 9, 2}, {"effect 2 9 1001 0 0 0 0"}},
        {"mask off for a span", {Mode(3, 2), 0, 2, 9}, {"effect 2 9 1002 0 0 0 0"}},
        {"fill 0", {Mode(3, 3)}, {"fill 0"}},
        {"fill 1", {Mode(3, 4)}, {"fill 1"}},
        {"mask image centred, mode 1", {Mode(3, 6), 0, 0, 0, 40, 50, 1}, {"mask 40 50 1 1 hole.png"}},
        {"unknown family", {Mode(4, 0), 0, 1, 2}, {}},
        {"unknown mask code", {Mode(3, 11)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        Effect(c.args, {"hole.png"});
        EXPECT_EQ(log_, c.want);
    }
}

// A copy or move makes a picture of every number of its span, so it is
// refused over 10,000 numbers or more as a show is; other effects act on
// the pictures that exist and take any span.
TEST_F(EffectCommandTest, CopiesOntoTenThousandNumbersOrMoreAreRefused) {
    struct Case {
        const char* name;
        int code;
        // What counts is the difference between the two ends, in either order: 1 to 10000 differs
        // by 9999 and runs, 10000 to 0 differs by 10000 and is refused.
        int32_t from, to;
        bool runs;
    } cases[] = {
        {"copy onto 10,001 numbers", 15, 1, 10001, false},
        {"move onto every number", 16, 1, V(1), false},
        {"copy written backwards", 15, 10000, 0, false},
        {"copy onto 10,000 numbers", 15, 1, 10000, true},
        {"move onto 10,000 numbers", 16, -5000, 4994, true},
        {"a flash over every number", 0, 1, V(1), true},
    };
    // V(1) in the table reads this value, which gives the widest span that starts at 1. Its
    // difference is INT_MAX - 1, so the size check still has to work close to the end of the int
    // range.
    SetVar(1, INT_MAX);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        Effect({Mode(0, c.code), 0, c.from, c.to, 3});
        EXPECT_EQ(log_.size(), c.runs ? 1u : 0u);
        const std::vector<std::string> reports = TakeReports();
        if (c.runs) {
            EXPECT_TRUE(reports.empty());
        } else {
            // Stops here when there is no report, since the next line reads reports[0]. The
            // message has to name the limit.
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_NE(reports[0].find("10000"), std::string::npos);
        }
    }
}

// The steps build on one another: what one call sets stays in the global state until the call with
// code 10 clears it.
TEST_F(EffectCommandTest, ScreenEffectsZoomAndTileMask) {
    Effect({Mode(2, 0), 30, 0, 0, 100, 200, 0});   // zoom to 0 % is 1 %
    EXPECT_EQ(g_MapState.zoom.targetX, 100);
    EXPECT_EQ(g_MapState.zoom.targetY, 200);
    EXPECT_EQ(g_MapState.zoom.targetPercent, 1);
    EXPECT_EQ(g_MapState.zoom.totalFrames, 30);
    // From code 10 on, the kind is the code less 10, so 12 is kind 2. The three values follow the
    // frames and two unused zeros, and the brightness is the last, hsbTarget[2].
    Effect({Mode(2, 12), 15, 0, 0, 10, 20, 30});   // kind 2: absolute hue, saturation, brightness
    EXPECT_EQ(g_SystemState.effectsActive, 1);
    EXPECT_EQ(g_SystemState.hsbMode1, 1);
    EXPECT_EQ(g_SystemState.effectLayer1.hsbTarget[2], 30);
    EXPECT_EQ(g_SystemState.effectLayer1.hsbFramesTotal, 15);
    Effect({Mode(2, 18), 5, 0, 0, 64});             // kind 8: blur of the second layer
    EXPECT_EQ(g_SystemState.effectLayer2.blurTarget, 64);
    // The 99 must not turn up as the blur of the first layer, which is still 0 from before.
    Effect({Mode(2, 14), 5, 0, 0, 99});             // kind 4 is not started here
    EXPECT_EQ(g_SystemState.effectLayer1.blurTarget, 0);
    // Code 10 switches the effects off and also clears the targets, so the brightness of 30 set
    // above is gone.
    Effect({Mode(2, 10)});
    EXPECT_EQ(g_SystemState.effectsActive, 0);
    EXPECT_EQ(g_SystemState.effectLayer1.hsbTarget[2], 0);
    Effect({Mode(3, 9)});
    EXPECT_EQ(g_SystemState.mapMaskSetting, 1);
    Effect({Mode(3, 10)});
    EXPECT_EQ(g_SystemState.mapMaskSetting, 0);
}

TEST_F(EffectCommandTest, CharacterEffectsSetTheCharacterRecord) {
    using Check = std::function<bool(const Game_Character&)>;
    struct Case {
        const char* name;
        int code;
        // The first value goes in as the frames and the rest from the fifth argument on; the two
        // between them are the character code and a 0.
        std::vector<int32_t> args;   // arguments 2 (frames), 5, 6, 7
        Check check;
    } cases[] = {
        {"flash: 150 % red is +100", 0, {20, 150, -30, 0},
         [](const Game_Character& c) {
             // A channel is held to -100..100 and stored with 100 added, red in the highest byte:
             // 150 becomes 200, -30 becomes 70 and 0 becomes 100.
             return c.flashColor == 200 * 65536 + 70 * 256 + 100 && c.flashLength == 20 && c.flashFrames == 20;
         }},
        {"flash over 0 frames keeps a length of 1", 0, {0, 0, 0, 0},
         [](const Game_Character& c) { return c.flashFrames == 0 && c.flashLength == 1; }},
        {"shake over 0 frames: half period 1", 1, {0, 3, 4, 6},
         [](const Game_Character& c) {
             // The shake runs for twice its half period, so a half period of 1 gives 2 frames even
             // when 0 were asked for.
             return c.shakeAmplitudeX == 3 && c.shakeAmplitudeY == 4 && c.shakeSwings == 6 &&
                    c.shakeHalfPeriod == 1 && c.shakeFrames == 2;
         }},
        {"shake over every frame there is: half period held to half the range", 1, {V(1), 3, 4, 6},
         [](const Game_Character& c) {
             // Doubling INT_MAX would overflow. Held to INT_MAX / 2 = 1073741823, the half period
             // doubles to 2147483646, which is INT_MAX - 1.
             return c.shakeHalfPeriod == INT_MAX / 2 && c.shakeFrames == INT_MAX - 1;
         }},
        {"blink mode 1", 3, {12, -200, 0, 50},
         [](const Game_Character& c) {
             // Same packing as the flash colour, here at the lower bound: -200 is held to -100 and
             // stored as 0, 0 as 100 and 50 as 150.
             return c.blinkColor == 0 * 65536 + 100 * 256 + 150 && c.blinkPeriod == 12 && c.blinkMode == 1;
         }},
        {"forced pattern", 5, {0, 3}, [](const Game_Character& c) { return c.forcedPattern == 3; }},
        {"height offset", 6, {0, -8}, [](const Game_Character& c) { return c.heightOffset == -8; }},
        {"animate as moving clamped", 8, {0, 5}, [](const Game_Character& c) { return c.animateAsMoving == 1; }},
        {"direction 4", 9, {0, 4}, [](const Game_Character& c) { return c.direction == 4; }},
        {"direction 5 ignored", 9, {0, 5}, [](const Game_Character& c) { return c.direction == 2; }},
        {"direction 10 ignored", 9, {0, 10}, [](const Game_Character& c) { return c.direction == 2; }},
        {"pass-through", 13, {0, 2}, [](const Game_Character& c) { return c.passThrough == 1; }},
        {"move speed 9 is 6", 15, {0, 9}, [](const Game_Character& c) { return c.moveSpeed == 6; }},
        {"frequency -1 is 0", 16, {0, -1}, [](const Game_Character& c) { return c.moveFrequency == 0; }},
        {"step length 7 is 2", 18, {0, 7}, [](const Game_Character& c) { return c.stepLength == 2; }},
        {"step length -3 is 1", 18, {0, -3}, [](const Game_Character& c) { return c.stepLength == 1; }},
        {"code 19 nothing", 19, {0, 1}, [](const Game_Character& c) { return c.direction == 2 && c.forcedPattern == 0; }},
    };
    SetVar(1, INT_MAX);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings back the default values, so that nothing set by one case can satisfy the next.
        // The "ignored" cases rely on it: they expect the default direction 2.
        g_Player.Construct();
        // The flash case, for example, becomes Mode(1, 0), 20, -2, 0, 150, -30, 0, with -2 naming
        // the player.
        std::vector<int32_t> args = {Mode(1, c.code), c.args[0], -2, 0};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        Effect(args);
        EXPECT_TRUE(c.check(g_Player));
    }
}

TEST_F(EffectCommandTest, OpacityChangeStartsFromTheValueShownNow) {
    // Half way through a change from +0 to +200: +100 shown now.
    Game_Character& f = g_Player.followers[1];
    f.opacityChangeStart = 0, f.opacityChangeTarget = 200, f.opacityChangeFrames = 5, f.opacityChangeLength = 10;
    Effect({Mode(1, 4), 8, -4, 0, -50});
    // The value shown is target - (target - start) * frames left / length, here 200 - 200 * 5 / 10
    // = 100. Starting from 0 or 200 instead would make the picture of the character jump.
    EXPECT_EQ(f.opacityChangeStart, 100);
    EXPECT_EQ(f.opacityChangeTarget, -50);
    EXPECT_EQ(f.opacityChangeFrames, 8);
    EXPECT_EQ(f.opacityChangeLength, 8);
    // A change of length 0 divides by 1; a new change over 0 frames keeps
    // a length of 1.
    f.opacityChangeLength = 0;
    Effect({Mode(1, 4), 0, -4, 0, 10});
    // The same formula with 8 frames left and the length 0 taken as 1: -50 + 150 * 8 = 1150. The
    // result is not held to any opacity range.
    EXPECT_EQ(f.opacityChangeStart, -50 - (-50 - 100) * 8);
    EXPECT_EQ(f.opacityChangeFrames, 0);
    EXPECT_EQ(f.opacityChangeLength, 1);
}

TEST_F(EffectCommandTest, MaskModeOverCharacterCodes) {
    // The ids differ from the positions in the vector, so a lookup by position instead of by id
    // would mark the wrong event.
    g_MapState.events.resize(3);
    g_MapState.events[0].id = 0;
    g_MapState.events[1].id = 3;
    g_MapState.events[2].id = 8;
    // The last argument runs the command as map event 3, which makes code -1 mean events[1]. Ids 0
    // and 8 lie outside the span and keep mode 0.
    Effect({Mode(3, 7), 0, -1, -7}, {}, 3);   // -7..-1 with this event 3
    for (const Game_Character& f : g_Player.followers) EXPECT_EQ(f.maskMode, 1);
    EXPECT_EQ(g_Player.maskMode, 1);
    EXPECT_EQ(g_MapState.events[1].maskMode, 1);
    EXPECT_EQ(g_MapState.events[0].maskMode, 0);
    EXPECT_EQ(g_MapState.events[2].maskMode, 0);
    Effect({Mode(3, 8), 0, 0, 8});            // events 0..8 back to 0
    EXPECT_EQ(g_MapState.events[1].maskMode, 0);
    // The far end belongs to the span, so event 8 changes, while event 3 lies below it and stays
    // at 0.
    Effect({Mode(3, 7), 0, 5, 8});
    EXPECT_EQ(g_MapState.events[2].maskMode, 1);
    EXPECT_EQ(g_MapState.events[1].maskMode, 0);
    EXPECT_EQ(g_Player.maskMode, 1);          // outside the span: unchanged
}

// Covers both ways of naming nobody: an id that no event has, and -1 when no map event runs the
// list. The height offset of 9 must not fall back on the player.
TEST_F(EffectCommandTest, AMissingCharacterChangesNothing) {
    Effect({Mode(1, 6), 0, 42, 0, 9});   // no event 42
    Effect({Mode(1, 6), 0, -1, 0, 9});   // no running map event
    EXPECT_EQ(g_Player.heightOffset, 0);
}

} // namespace
} // namespace interpreter_test
