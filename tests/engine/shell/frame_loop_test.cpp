// The frame loop and the frame-rate meter driven by a fake clock: every
// wait advances the clock, every message step costs a little time, and the
// step can be made to take as long as a case needs.
#include "core/window.h"
#include "data/game_dat.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_ini.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/key_replay.h"
#include "engine/shell/scene_modules.h"
#include "engine/shell/shell.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <iterator>
#include <numeric>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

struct FakeWorld {
    int64_t us = 5'000'000;               // the clock, in microseconds
    int64_t messageStepUs = 50;           // cost of one message step
    int framesToRun = 0;
    std::function<int64_t(int frame)> stepCostUs = [](int) { return 1000; };
    std::function<void(int frame)> beforeStep = [](int) {};
    std::vector<int64_t> frameStartsUs;   // at each step
    std::vector<int> drawn;               // DrawThisFrame at each step
    std::vector<int64_t> presentsUs;
    std::vector<int> waits;
    std::vector<int64_t> sleeps;          // precise waits, in microseconds
    int messageSteps = 0;                 // since the last step
    std::vector<int> stepsPerFrame;       // message steps before each step
    bool foreground = true;
};
FakeWorld* world = nullptr;

const EngineHooks kFakeHooks = {
    // The library's millisecond count: 31 bits, wrapping.
    [] { return int((world->us / 1000) & 0x7FFFFFFF); },
    [] { return world->us; },
    [](int ms) { world->waits.push_back(ms); world->us += int64_t(ms) * 1000; },
    [] {
        ++world->messageSteps;
        world->us += world->messageStepUs;
        return 0;
    },
    [] { world->presentsUs.push_back(world->us); },
    [] { return int(world->foreground); },
    [] { return int(world->foreground); },
    [](Game_Scene* scene) {
        int frame = int(world->drawn.size());
        world->beforeStep(frame);
        world->frameStartsUs.push_back(world->us);
        world->stepsPerFrame.push_back(world->messageSteps);
        world->messageSteps = 0;
        world->drawn.push_back(scene->DrawThisFrame);
        world->us += world->stepCostUs(frame);
        scene->StepFrame();
        if (int(world->drawn.size()) >= world->framesToRun) g_EngineState.SceneState = -1;
    },
    [] {},
    [](int64_t targetUs) {
        world->sleeps.push_back(targetUs - world->us);
        if (world->us < targetUs) world->us = targetUs;
    },
};

// Installs the fake clock and a clean engine state; restores both after.
class FrameLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_EngineHooks;
        g_EngineHooks = kFakeHooks;
        world = &world_;
        g_EngineState = Game_EngineState();
        g_SystemState = Game_SystemState();
        g_KeyReplayState = KeyReplayState();
        g_InputState.Reset();
        ResetFrameRateMeter();
        savedInterval_ = FrameInterval;
        // The steps only pace here: the start-map transfer finds its map at once.
        savedModules_ = g_SceneModules;
        g_SceneModules.loadMap = [](int32_t) {};
        g_SceneModules.updateMap = [] {};
    }
    void TearDown() override {
        g_EngineHooks = saved_;
        g_SceneModules = savedModules_;
        world = nullptr;
        g_EngineState = Game_EngineState();
        g_SystemState = Game_SystemState();
        FrameInterval = savedInterval_;
        ResetFrameRateMeter();
    }
    // A new world and a fresh game state for the next case of a table.
    void StartAfresh() {
        world_ = FakeWorld();
        g_EngineState = Game_EngineState();
        g_SystemState = Game_SystemState();
        g_InputState.Reset();
        ResetFrameRateMeter();
    }
    void Run(int frames, int interval) {
        FrameInterval = interval;
        world_.framesToRun = frames;
        g_EngineState.SceneState = 1;
        Game_Scene scene;
        scene.Construct();
        scene.RunFrameLoop();
    }
    double MeanIntervalMs(size_t from) const {
        const auto& s = world_.frameStartsUs;
        return double(s.back() - s[from]) / double(s.size() - 1 - from) / 1000.0;
    }
    FakeWorld world_;
    EngineHooks saved_{};
    SceneModules savedModules_;
    int savedInterval_ = 1;
};

TEST_F(FrameLoopTest, KeepsTheGamesFrameRate) {
    struct Case { const char* name; int interval; double meanMs; int64_t minGapUs; bool fastPath; };
    const Case cases[] = {
        {"60 fps", 1, 16.7, 16650, true},
        // Paced by the three-frame budget: int(interval * 16.6 * 3 + 0.5) ms.
        {"30 fps", 2, 100.0 / 3, 0, false},
        {"20 fps", 3, 149.0 / 3, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world_ = FakeWorld();
        Run(400, c.interval);
        ASSERT_EQ(world_.frameStartsUs.size(), 400u);
        EXPECT_NEAR(MeanIntervalMs(200), c.meanMs, 0.4);
        EXPECT_EQ(g_SystemState.measuredFps >= 54, c.fastPath) << g_SystemState.measuredFps;
        for (size_t i = 201; i < world_.frameStartsUs.size(); ++i)
            ASSERT_GE(world_.frameStartsUs[i] - world_.frameStartsUs[i - 1], c.minGapUs) << i;
        // Every drawn frame is presented at the start of the next frame.
        EXPECT_EQ(world_.presentsUs.size() + 1, world_.drawn.size());
        g_EngineState = Game_EngineState();
        g_SystemState = Game_SystemState();
        ResetFrameRateMeter();
    }
}

TEST_F(FrameLoopTest, FastPathSleepsToTheFrameTimeInsteadOfSpinning) {
    // The fast path's wait ends at 16,650 us after the frame start, so the
    // spin on the microsecond counter that follows has nothing left to do:
    // one message step per frame remains (the loop's own, at the frame's end).
    Run(300, 1);
    ASSERT_GE(g_SystemState.measuredFps, 54);
    for (size_t f = 100; f < world_.stepsPerFrame.size(); ++f) {
        EXPECT_EQ(world_.stepsPerFrame[f], 1) << f;
        EXPECT_GE(world_.frameStartsUs[f] - world_.frameStartsUs[f - 1], 16650) << f;
    }
}

TEST_F(FrameLoopTest, SkipsTheDrawingOfOneLateFrameButNeverTwo) {
    // 30 fps stays on the slow path; frame 50 overruns by 70 ms.
    world_.stepCostUs = [](int frame) { return frame == 50 || frame == 51 ? 100'000 : 1000; };
    Run(60, 2);
    for (int f = 5; f < 50; ++f) EXPECT_EQ(world_.drawn[f], 1) << f;
    EXPECT_EQ(world_.drawn[51], 0);    // late: drawing skipped
    EXPECT_EQ(world_.drawn[52], 1);    // late again: drawn, lag forgotten
    for (int f = 53; f < 60; ++f) EXPECT_EQ(world_.drawn[f], 1) << f;
}

TEST_F(FrameLoopTest, SlowPathFramesStayEvenAlsoAfterASlowFrame) {
    // The three-frame window evens out whole milliseconds: 33, 33, 34 ms
    // for 30 fps. It must not settle into uneven threes, neither from the
    // first frame (which waits for nothing) nor after a step of 150 ms:
    // every frame stays within a millisecond or so of its length, except
    // the two late ones that follow the slow step at once.
    struct Case { const char* name; int interval; int64_t lengthUs; };
    const Case cases[] = {{"30 fps", 2, 33'000}, {"20 fps", 3, 50'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        world_.stepCostUs = [](int frame) { return frame == 150 ? 150'000 : 1000; };
        Run(300, c.interval);
        ASSERT_EQ(world_.frameStartsUs.size(), 300u);
        for (size_t f = 5; f < 300; ++f) {
            if (f >= 151 && f <= 153) continue;
            const int64_t gap = world_.frameStartsUs[f] - world_.frameStartsUs[f - 1];
            ASSERT_GE(gap, c.lengthUs - 2000) << f;
            ASSERT_LE(gap, c.lengthUs + 2100) << f;
        }
        for (int f = 155; f < 300; ++f) ASSERT_EQ(world_.drawn[f], 1) << f;
    }
}

TEST_F(FrameLoopTest, FrameSkipModeDrawsEverySecondFrame) {
    SetFrameSkipMode(1);
    Run(40, 2);
    for (int f = 10; f < 40; ++f) EXPECT_EQ(world_.drawn[f], f % 2 == world_.drawn[10] ? 0 : 1) << f;
    int drawn = std::accumulate(world_.drawn.begin() + 10, world_.drawn.end(), 0);
    EXPECT_EQ(drawn, 15);
}

TEST_F(FrameLoopTest, EventWaitsAreWaitedInFull) {
    // After a run of paced frames a 500 ms wait from an event is still
    // 500 ms: the pacing waits never leave a negative balance behind.
    static std::vector<int> owed;   // the balance as each step begins
    owed.clear();
    world_.beforeStep = [](int frame) {
        owed.push_back(g_EngineState.waitDebt);
        if (frame == 100) g_EngineState.waitDebt += 500;
    };
    Run(110, 2);
    EXPECT_EQ(g_EngineState.waitDebt, 0);
    int64_t gap = world_.frameStartsUs[101] - world_.frameStartsUs[100];
    EXPECT_GE(gap, 500'000);
    EXPECT_LT(gap, 540'000);
    ASSERT_EQ(owed.size(), 110u);
    for (int f = 0; f <= 100; ++f) ASSERT_EQ(owed[f], 0) << f;
}

TEST_F(FrameLoopTest, EventWaitOnTheFastPath) {
    // The longest wait an event can owe is waited in full too.
    static int32_t wait;
    for (int32_t ms : {200, INT32_MAX}) {
        StartAfresh();
        wait = ms;
        world_.beforeStep = [](int frame) {
            if (frame == 150) g_EngineState.waitDebt += wait;
        };
        Run(160, 1);
        int64_t gap = world_.frameStartsUs[151] - world_.frameStartsUs[150];
        EXPECT_GE(gap, int64_t(ms) * 1000) << ms;
        EXPECT_LT(gap, int64_t(ms) * 1000 + 20'000) << ms;
    }
}

TEST_F(FrameLoopTest, ReplayFastForwardAndEnd) {
    // Steps of 6 ms: with confirm held a replay frame lasts 5 ms, so the
    // slow path finds every frame late and waits nothing.
    world_.stepCostUs = [](int) { return 6000; };
    // The player's keys (Z confirm, X cancel) come from the keyboard; a key
    // that goes down during a step is seen by the next frame's input update.
    static uint8_t keys[256];
    std::fill(std::begin(keys), std::end(keys), uint8_t(0));
    const InputDevices savedDevices = g_InputDevices;
    g_InputDevices.getAllKeyStates = [](uint8_t* out) {
        std::copy(std::begin(keys), std::end(keys), out);
        return 0;
    };
    g_KeyReplay.Construct();
    for (int i = 0; i < 4; ++i) {
        g_KeyReplay.Codes.push_back(240);
        g_KeyReplay.Values.push_back(0);
    }
    world_.beforeStep = [](int frame) {
        if (frame >= 20) keys[44] = 1;
        if (frame == 20) g_KeyReplayState.playing = true;
        if (frame >= 60) keys[45] = 1;
    };
    Run(200, 2);
    g_InputDevices = savedDevices;
    // Cancel, held from frame 61 on, ends the replay at the start of the
    // next frame and returns to the title.
    EXPECT_EQ(g_EngineState.SceneState, 0);
    EXPECT_EQ(world_.drawn.size(), 62u);
    EXPECT_FALSE(g_KeyReplayState.playing);
    double fast = double(world_.frameStartsUs[60] - world_.frameStartsUs[30]) / 30 / 1000.0;
    double normal = double(world_.frameStartsUs[19] - world_.frameStartsUs[10]) / 9 / 1000.0;
    EXPECT_GT(normal, 30.0);
    EXPECT_LT(fast, normal * 0.85);
}

TEST_F(FrameLoopTest, ReplayFastForwardRunsShortFramesAtEveryGameRate) {
    // Steps of 1 ms, far shorter than any frame. Holding confirm during a
    // playback gives frames of 5 ms, confirm and sub about 1 ms, in a 60 fps
    // game as in a 30 fps one; let go, the game is back at its own rate
    // (the rate the fast-forward measured keeps no game on the 60 Hz path).
    struct Case { const char* name; int interval; double normalMs; };
    const Case cases[] = {{"60 fps", 1, 16.67}, {"30 fps", 2, 100.0 / 3}};
    static uint8_t keys[256];
    const InputDevices savedDevices = g_InputDevices;
    g_InputDevices.getAllKeyStates = [](uint8_t* out) {
        std::copy(std::begin(keys), std::end(keys), out);
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        std::fill(std::begin(keys), std::end(keys), uint8_t(0));
        g_KeyReplay.Construct();
        for (int i = 0; i < 4; ++i) {
            g_KeyReplay.Codes.push_back(240);
            g_KeyReplay.Values.push_back(0);
        }
        g_KeyReplayState.playing = true;
        world_.beforeStep = [](int frame) {
            keys[44] = frame >= 120 && frame < 280;   // Z, confirm
            keys[42] = frame >= 220 && frame < 280;   // left Shift, sub
        };
        Run(500, c.interval);
        ASSERT_EQ(world_.frameStartsUs.size(), 500u);
        ASSERT_TRUE(g_KeyReplayState.playing);
        auto meanMs = [&](size_t from, size_t to) {
            const auto& s = world_.frameStartsUs;
            return double(s[to] - s[from]) / double(to - from) / 1000.0;
        };
        EXPECT_NEAR(meanMs(60, 120), c.normalMs, 0.5);
        EXPECT_NEAR(meanMs(160, 220), 5.0, 0.5);
        EXPECT_LT(meanMs(240, 279), 2.5);
        EXPECT_NEAR(meanMs(400, 499), c.normalMs, 0.5);
        // Nor does it end in one long frame that makes up for the short ones.
        for (size_t f = 281; f < 500; ++f)
            ASSERT_LE(world_.frameStartsUs[f] - world_.frameStartsUs[f - 1], int64_t((c.normalMs + 2) * 1000)) << f;
        // Frames this short are never late: each one is drawn.
        EXPECT_EQ(std::accumulate(world_.drawn.begin() + 160, world_.drawn.begin() + 220, 0), 60);
    }
    g_InputDevices = savedDevices;
    g_KeyReplayState = KeyReplayState();
}

TEST_F(FrameLoopTest, FirstFrameDoesNotWaitBeforeAnythingWasDrawn) {
    SetFrameSkipMode(2);   // credit reaches 1.0 only on the fourth frame
    Run(4, 2);
    ASSERT_EQ(world_.drawn.size(), 4u);
    EXPECT_EQ(world_.drawn[0] + world_.drawn[1] + world_.drawn[2], 0);
    // Nothing was drawn yet, so the slow path did not wait for its budget.
    EXPECT_LT(world_.frameStartsUs[2] - world_.frameStartsUs[0], 10'000);
}

TEST_F(FrameLoopTest, MeterSumsTwoHalfSecondBuckets) {
    // One frame every 10 ms from t = 0: the frame at 500 ms closes the first
    // bucket (51 frames), the one at 1000 ms the second (50 frames).
    world_.us = 0;
    for (int t = 0; t <= 1000; t += 10) {
        world_.us = int64_t(t) * 1000;
        UpdateFrameRateMeter(1);
    }
    EXPECT_EQ(g_SystemState.measuredFps, 101);
    EXPECT_EQ(g_SystemState.playSeconds, 1);
    // A call without counting moves the clock but not the buckets.
    world_.us = 1'999'000;
    EXPECT_EQ(UpdateFrameRateMeter(0), 101);
    EXPECT_EQ(g_SystemState.playMilliseconds, 999);
}

TEST_F(FrameLoopTest, RunningTimeLeavesOutInactiveTimeAndNeverRunsBack) {
    struct Case { const char* name; int dataVersion; int want; };
    const Case cases[] = {{"new data leaves out inactive time", 334, 7},
                          {"old data counts it", 333, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFrameRateMeter();
        g_SystemState = Game_SystemState();
        g_EngineState = Game_EngineState();
        g_BasicGameData.shorts[15] = int16_t(c.dataVersion);
        int last = 0;
        for (int t = 0; t <= 10'000; t += 100) {
            world_.us = int64_t(t) * 1000;
            if (t == 6000) g_EngineState.pausedTime += 3000;   // reported after the spell
            UpdateFrameRateMeter(1);
            ASSERT_GE(g_SystemState.playSeconds, last) << t;
            last = g_SystemState.playSeconds;
        }
        EXPECT_EQ(g_SystemState.playSeconds, c.want);
    }
    g_BasicGameData.SetDefaults();
}

// The player switched to another program while the game loaded: the
// spell is inactive time before the meter's first frame. The play clock
// starts at the first frame all the same, not that many seconds later.
TEST_F(FrameLoopTest, RunningTimeStartsAtTheFirstFrameAfterASpellAwayWhileLoading) {
    ResetFrameRateMeter();
    g_SystemState = Game_SystemState();
    g_EngineState = Game_EngineState();
    g_BasicGameData.shorts[15] = 334;
    g_EngineState.pausedTime = 60'000;
    for (int t = 0; t <= 3000; t += 100) {
        world_.us = (int64_t(70'000) + t) * 1000;
        UpdateFrameRateMeter(1);
        ASSERT_GE(g_SystemState.playMilliseconds, 0) << t;
        ASSERT_LT(g_SystemState.playMilliseconds, 1000) << t;
    }
    EXPECT_EQ(g_SystemState.playSeconds, 3);
    g_BasicGameData.SetDefaults();
}

// A game left in the background for days (running in the background off,
// so the whole spell is inactive time) counts its play time on afterwards.
TEST_F(FrameLoopTest, RunningTimeGoesOnAfterDaysInactive) {
    const int64_t kDayMs = 86'400'000;
    for (int64_t spellMs : {int64_t(10'000), 13 * kDayMs, 20 * kDayMs}) {
        SCOPED_TRACE(spellMs);
        ResetFrameRateMeter();
        g_SystemState = Game_SystemState();
        g_EngineState = Game_EngineState();
        g_BasicGameData.shorts[15] = 334;
        int64_t now = 0;
        auto play = [&](int ms) {
            for (int t = 0; t < ms; t += 100, now += 100) {
                world_.us = now * 1000;
                UpdateFrameRateMeter(1);
            }
        };
        play(3000);
        now += spellMs;
        g_EngineState.pausedTime += int(spellMs);
        play(5100);
        EXPECT_EQ(g_SystemState.playSeconds, 8);
    }
    g_BasicGameData.SetDefaults();
}

TEST_F(FrameLoopTest, RunningTimeLeavesOutASpellInactiveThatPausedTheGameInAWait) {
    // Without running in the background the library's message step holds
    // the game while the window is inactive. Here the message step at the
    // end of frame 150 takes the deactivation and the next one, the first
    // of the wait that follows (the 60 Hz path's sleep, the slow path's
    // pacing wait), holds for 10 s: none of the frame's own checks comes in
    // between. Those 10 s are no play time.
    struct Case { const char* name; int interval; };
    const Case cases[] = {{"60 fps", 1}, {"30 fps", 2}};
    static int phase;   // 0 active, 1 armed, 2 deactivated, 3 active again
    g_EngineHooks.messageStep = [] {
        world->us += world->messageStepUs;
        if (phase == 1) {
            phase = 2;
            world->foreground = false;
            EngineWindowHook(nullptr, WM_ACTIVATEAPP, 0, 0);
        } else if (phase == 2) {
            world->us += 10'000'000;   // until the player comes back
            world->foreground = true;
            phase = 3;
        }
        return 0;
    };
    // The waits serve the window first, as the library's and the frame
    // loop's own do.
    g_EngineHooks.waitMs = [](int ms) {
        for (int i = 0; i < ms; ++i) {
            g_EngineHooks.messageStep();
            world->us += 1000;
        }
    };
    g_EngineHooks.sleepUntilUs = [](int64_t targetUs) {
        g_EngineHooks.messageStep();
        if (world->us < targetUs) world->us = targetUs;
    };
    g_BasicGameData.shorts[15] = 340;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartAfresh();
        phase = 0;
        world_.beforeStep = [](int frame) {
            if (frame == 150) phase = 1;
        };
        const int64_t startUs = world_.us;
        Run(300, c.interval);
        ASSERT_EQ(phase, 3);
        EXPECT_NEAR(g_EngineState.pausedTime, 10'000, 100);
        const double playedS = double(world_.us - startUs) / 1e6 - 10.0;
        EXPECT_NEAR(g_SystemState.playSeconds, playedS, 1.0);
    }
    g_BasicGameData.SetDefaults();
}

// Windows scrolls an inactive window under the mouse: wheel turns made
// over the game while another program had the focus (the game held in the
// message step meanwhile) are not the game's and never arrive.
TEST_F(FrameLoopTest, WheelTurnsMadeWhileInactiveDoNotArrive) {
    static int phase;   // 0 active, 1 armed, 2 away and back
    static int turns;   // the library's wheel count not yet read
    static std::vector<int> wheels;
    phase = turns = 0;
    wheels.clear();
    const InputDevices savedDevices = g_InputDevices;
    g_InputDevices.mouseWheel = [] { return std::exchange(turns, 0); };
    // The message step that takes the deactivation holds until the
    // player comes back.
    g_EngineHooks.messageStep = [] {
        world->us += world->messageStepUs;
        if (phase == 1) {
            phase = 2;
            EngineWindowHook(nullptr, WM_ACTIVATEAPP, 0, 0);
            turns += 3;   // scrolled over the window meanwhile
            world->us += 10'000'000;
        }
        return 0;
    };
    world_.beforeStep = [](int frame) {
        if (frame == 10) phase = 1;
        wheels.push_back(g_InputState.Wheel);
    };
    Run(30, 1);
    g_InputDevices = savedDevices;
    ASSERT_EQ(phase, 2);
    EXPECT_EQ(std::count(wheels.begin(), wheels.end(), 0), 30);
}

TEST_F(FrameLoopTest, MillisecondCountWrapsUnnoticed) {
    // The 31-bit millisecond count wraps 3 s into the run (after 24.8 days
    // of uptime): the pacing, the meter and the running time go on.
    world_.us = (int64_t(0x7FFFFFFF) - 3000) * 1000;
    g_BasicGameData.shorts[15] = 340;
    Run(600, 1);
    ASSERT_EQ(world_.frameStartsUs.size(), 600u);
    for (size_t i = 100; i < world_.frameStartsUs.size(); ++i) {
        int64_t gap = world_.frameStartsUs[i] - world_.frameStartsUs[i - 1];
        ASSERT_GE(gap, 16650) << i;
        ASSERT_LT(gap, 18000) << i;
    }
    EXPECT_GE(g_SystemState.measuredFps, 54);
    // About 10 s ran; the seconds before and after the wrap all count.
    EXPECT_GE(g_SystemState.playSeconds, 9);
    EXPECT_LE(g_SystemState.playSeconds, 11);
    EXPECT_GE(g_SystemState.playMilliseconds, 0);
    EXPECT_LT(g_SystemState.playMilliseconds, 1000);
    g_BasicGameData.SetDefaults();
}

TEST(MillisecondsBetween, TakesDifferencesModulo2To31) {
    struct Row { int later, earlier, want; } rows[] = {
        {1000, 400, 600},
        {400, 1000, -600},
        {100, 0x7FFFFFFF - 99, 200},        // across the wrap
        {0x7FFFFFFF - 99, 100, -200},
        {0, 0, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(MillisecondsBetween(r.later, r.earlier), r.want) << r.later << " " << r.earlier;
    EXPECT_EQ(MillisecondsAfter(0x7FFFFFFF - 99, 300), 200);
    EXPECT_EQ(MillisecondsAfter(100, -300), 0x7FFFFFFF - 199);
}

TEST_F(FrameLoopTest, FrameSkipModeIsClamped) {
    struct Case { int mode, want; float speed; };
    for (const Case& c : {Case{7, 2, 0.25f}, Case{-3, 0, 1.0f}, Case{1, 1, 0.5f}}) {
        SetFrameSkipMode(c.mode);
        EXPECT_EQ(g_SystemState.frameSkipMode, c.want);
        EXPECT_EQ(g_GameIni.FrameSkip, c.want);
        EXPECT_EQ(g_SystemState.speedFactor, c.speed);
    }
    SetFrameSkipMode(0);
}

// "Active" is the library's flag that the activation messages keep, not a
// question to the window system: the test has no main window at all.
TEST(DefaultEngineHooks, WindowActiveIsTheLibrarysActiveFlag) {
    DuZiz::WindowState& w = DuZiz::g_WindowState;
    const int saved = w.active;
    for (int flag : {1, 0, 1}) {
        w.active = flag;
        EXPECT_EQ(DefaultEngineHooks().windowActive(), flag);
    }
    w.active = saved;
}

} // namespace
