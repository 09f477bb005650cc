// The clock of the game: one frame after another while the game is in the
// in-game scene state. Each frame waits for its time, presents the picture
// drawn by the previous step, updates the input and runs one step. The
// loop keeps a 60 Hz game on 16.65 ms while the machine keeps 54 frames
// per second or more, sleeping on a fine timer and spinning on the
// microsecond counter only for the last fraction of a millisecond; below
// that it paces by whole milliseconds against a three-frame window and
// skips the drawing of single late frames to catch up.
#include "core/frame_wait.h"
#include "core/library.h"
#include "core/win_api.h"
#include "core/window.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/frame_rate_meter.h"
#include "engine/shell/game_scene.h"
#include "engine/shell/input_state.h"
#include "engine/shell/midi_bridge.h"
#include "engine/shell/sound_manager.h"
#include "engine/shell/system_keys.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/game_system_state.h"
#include "graphics/graph/graphics_startup.h"
#include <windows.h>
#include <algorithm>

namespace {

constexpr int kFastPathFps = 54;          // measured rate from which the loop spins
constexpr int kFastPathSleepMs = 16;      // the fast path sleeps to here, then spins
constexpr int64_t kFastPathFrameUs = 16650;
constexpr int kReplayFastFrameMs = 5;     // replay fast-forward with confirm held
constexpr int kReplayFastestFrameMs = 1;  // ... with confirm and sub held

// The precise wait of the fast path. A waitable timer of high resolution
// (where the system has one; else an ordinary one at the library's raised
// timer resolution) sleeps in slices of at most 17 ms, each after a message
// step, until a margin before the target that covers the timer's lateness;
// only that margin is spun. The step comes before its sleep, not after it,
// so that the time it may take need not be kept free (spun) before the
// target. The wait begins right after the frame loop's own message step
// (the last of the frame before, or the two of the loop's entry), so its
// first sleep needs none: a frame's wait is one sleep, and only a longer
// wait serves the window between its slices. The frame's input reads pump
// the window again, and a message step (the looks into the queue, the key
// states and the upkeep) is not cheap.
// Each sleep also wakes for the window: what arrives while the game waits
// (a click, an activation) is taken by a message step when it arrives, so
// that this frame's input sees it, and the sleep goes on for what is left.
struct FrameTimer {
    HANDLE handle = nullptr;
    int64_t marginUs = 1500;   // without any timer: Sleep(1) slices
};

FrameTimer MakeFrameTimer() {
    FrameTimer t;
    constexpr DWORD kHighResolution = 0x00000002;   // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    t.handle = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
    if (t.handle) {
        t.marginUs = 250;
        return t;
    }
    t.handle = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (t.handle) t.marginUs = 1200;
    return t;
}

// Sleeps until the timer fires (or the time-out passes) or a message
// arrives; true for a message. Without a timer only the time-out ends it.
bool SleepUntilTimerOrMessage(HANDLE timer, DWORD timeoutMs) {
    DuZiz::EnsureWindowsApi();
    const auto wait = DuZiz::WinApi.MsgWaitForMultipleObjects;
    if (!wait) {
        if (timer) WaitForSingleObject(timer, timeoutMs);
        else Sleep(timeoutMs);
        return false;
    }
    const DWORD count = timer ? 1 : 0;
    return wait(count, timer ? &timer : nullptr, FALSE, timeoutMs, QS_ALLINPUT) == WAIT_OBJECT_0 + count;
}

void SleepUntilMicroseconds(int64_t targetUs) {
    static const FrameTimer timer = MakeFrameTimer();
    constexpr int64_t kSliceUs = 17000;   // a frame's wait is one sleep; longer waits serve the window this often
    constexpr int64_t kMaxStepEstimateUs = 2000;
    constexpr int64_t kMaxLateUs = 2000;
    static int64_t stepUs = 0;           // what a message step takes
    static int64_t lateUs = 0;           // how late the timer wakes, a running mean
    bool served = true;                  // a message step since the last sleep: the caller's
    for (;;) {
        const int64_t left = targetUs - DuZiz::GetMicrosecondCount() - lateUs - timer.marginUs;
        if (left <= 0) break;
        // Serve the window before sleeping, while a step still fits.
        if (!served && left > stepUs) {
            const int64_t before = DuZiz::GetMicrosecondCount();
            if (DuZiz::LockedRunMessageStep() != 0) return;
            // A cautious estimate: the longest recent step, slowly
            // forgotten, and never more than 2 ms (one stalled step must
            // not keep the following waits from serving the window).
            const int64_t took = DuZiz::GetMicrosecondCount() - before;
            stepUs = std::min(std::max(took, stepUs - stepUs / 8), kMaxStepEstimateUs);
            served = true;
            continue;
        }
        const int64_t sliceUs = std::min(left, kSliceUs);
        LARGE_INTEGER due;
        due.QuadPart = -sliceUs * 10;   // relative, in 100 ns units
        bool message = false;
        if (timer.handle && SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE)) {
            const int64_t dueUs = DuZiz::GetMicrosecondCount() + sliceUs;
            // Bounded: a timer that never fires must not stop the game.
            message = SleepUntilTimerOrMessage(timer.handle, DWORD(sliceUs / 1000 + 2));
            if (!message) {
                const int64_t late = std::clamp<int64_t>(DuZiz::GetMicrosecondCount() - dueUs, 0, kMaxLateUs);
                lateUs += (late - lateUs) / 8;
                if (sliceUs == left) break;   // slept to the margin: only the spin is left
            }
        } else {
            message = SleepUntilTimerOrMessage(nullptr, 1);
        }
        if (message) {
            // Taken now; the next turn sleeps again for what is left.
            if (DuZiz::LockedRunMessageStep() != 0) return;
            served = true;
            continue;
        }
        served = false;
    }
    while (DuZiz::GetMicrosecondCount() < targetUs) {
    }
}

int MainWindowIsForeground() {
    return GetForegroundWindow() == static_cast<HWND>(MainWindowHandle) ? 1 : 0;
}

const EngineHooks kDefaultHooks = {
    DuZiz::GetMillisecondCount,
    DuZiz::GetMicrosecondCount,
    [](int ms) { DuZiz::WaitMilliseconds(ms); },
    DuZiz::LockedRunMessageStep,
    [] { DuZiz::PresentFrame(); },
    // The library's active flag, kept by the window's activation messages:
    // no trip to the window system, unlike the foreground test below.
    DuZiz::IsWindowActive,
    MainWindowIsForeground,
    [](Game_Scene* scene) { scene->StepFrame(); },
    HandleSystemKeys,
    SleepUntilMicroseconds,
};

void Shift(int (&recent)[3], int newest) {
    recent[2] = recent[1];
    recent[1] = recent[0];
    recent[0] = newest;
}

void ForegroundCheck() {
    const EngineHooks& h = g_EngineHooks;
    if (!h.isForeground()) {
        g_EngineState.paused = 1;
        g_EngineState.pauseStart = h.nowMs();
    }
}

} // namespace

EngineHooks g_EngineHooks = kDefaultHooks;
KeyReplayState g_KeyReplayState;

const EngineHooks& DefaultEngineHooks() { return kDefaultHooks; }

void Game_Scene::RunFrameLoop() {
    const EngineHooks& h = g_EngineHooks;
    Game_EngineState& state = g_EngineState;
    KeyReplayState& replay = g_KeyReplayState;
    const Game_InputState& input = g_InputState;

    DrawCredit = 0.0f;
    FrameStartMs = h.nowMs();
    Reset();
    NormalFrameLengthMs = FrameLengthMs = int(FrameInterval * 16.6 + 0.5);
    ThreeFrameBudgetMs = int(FrameInterval * 16.6 * 3.0 + 0.5);
    for (int& r : RecentFrameMs) r = NormalFrameLengthMs;
    int lag = 0;          // milliseconds behind schedule
    int lateFrames = 0;   // consecutive late frames

    h.messageStep();
    g_InputState.ProbePad();
    if (h.messageStep() != 0) return;

    for (;;) {
        // The inactive spell ends once the window is active again; until
        // then its mark stays, so a spell that began in a wait and paused
        // the game there is counted in full.
        if (h.windowActive()) {
            if (state.paused) {
                // Windows scrolls an inactive window under the mouse: the
                // turns made while another program had the focus are not
                // the game's. (The input update drops them only when it is
                // the first to see the spell end.)
                g_InputDevices.mouseWheel();
                state.pausedTime += MillisecondsBetween(h.nowMs(), state.pauseStart);
            }
            state.paused = 0;
        }
        DrawThisFrame = 0;
        DrawCredit += g_SystemState.speedFactor;

        // The fast path keeps 60 Hz: it serves a game of that rate at its
        // own frame length only. A slower game, or a replay fast-forwarding
        // with its short frames, paces on the slow path whatever the meter
        // says; else a fast-forward would do nothing in a 60 fps game, and
        // the rate it measured would keep a 30 fps game on the fast path,
        // twice as fast as it is made for, long after it ended.
        const bool fastForward = FrameLengthMs < NormalFrameLengthMs;
        if (g_SystemState.measuredFps >= kFastPathFps && FrameInterval <= 1 && !fastForward) {
            int elapsed = MillisecondsBetween(h.nowMs(), FrameStartMs);
            Shift(RecentFrameMs, elapsed);
            lag = 0;
            // Sleep to 16 ms after the frame start (plus what events owe),
            // but never short of the 16,650 us the spin below aims at: the
            // precise wait leaves that spin next to nothing to do.
            // In 64 bits: an event may owe up to INT32_MAX ms.
            const int64_t waitMs = std::max<int64_t>(0, int64_t(state.waitDebt) - elapsed + kFastPathSleepMs);
            const int64_t until = std::max(h.nowUs() + waitMs * 1000, FrameStartUs + kFastPathFrameUs + 1);
            h.sleepUntilUs(until);
            ForegroundCheck();
            while (h.nowUs() - FrameStartUs <= kFastPathFrameUs)
                if (h.messageStep() != 0) break;
            state.waitDebt = 0;
            if (DrawCredit >= 1.0f) DrawThisFrame = 1;
        } else {
            int sinceStart = MillisecondsBetween(h.nowMs(), FrameStartMs);
            int over = sinceStart - FrameLengthMs;
            lag = HasDrawnFrame ? lag + std::max(0, over) : over;
            Shift(RecentFrameMs, sinceStart);
            if (lag > 0) {
                ++lateFrames;
                DrawThisFrame = 0;
                if (lateFrames > 1) {   // never skip two drawings in a row
                    if (DrawCredit >= 1.0f) DrawThisFrame = 1;
                    lateFrames = 0;
                    lag = 0;
                }
                if (state.waitDebt >= 1) {
                    if (state.waitDebt >= lag) {
                        state.waitDebt -= lag;
                        lag = 0;
                        if (state.waitDebt >= 1) h.waitMs(state.waitDebt);
                        state.waitDebt = 0;
                    } else {
                        lag -= state.waitDebt;
                        state.waitDebt = 0;
                    }
                }
            } else {
                if (HasDrawnFrame) {
                    // Three frames of the current length: a fast-forward's
                    // short frames are not padded to the game's own.
                    const int budget = fastForward ? 3 * FrameLengthMs : ThreeFrameBudgetMs;
                    int w = std::max(0, budget - (RecentFrameMs[0] + RecentFrameMs[1] + RecentFrameMs[2]));
                    // The window evens out the whole milliseconds (33, 33,
                    // 34 ms for 30 fps), no more: it neither squeezes a
                    // frame for a slow one before it (the lag has dealt
                    // with that) nor stretches one for quick ones. Each
                    // frame stays within a millisecond of its length;
                    // unbounded, any uneven three frames repeat for good,
                    // and after one slow step a 30 fps game went on in
                    // bursts of three steps and a pause of 98 ms.
                    const int e = RecentFrameMs[0];
                    w = std::clamp(w, std::max(0, FrameLengthMs - 1 - e), std::max(0, FrameLengthMs + 1 - e));
                    h.waitMs(w);
                    RecentFrameMs[0] += w;
                    // The pacing wait counts towards waits that events asked
                    // for, but never below zero: a negative balance would
                    // silently swallow the next wait an event asks for.
                    state.waitDebt = std::max(0, state.waitDebt - w);
                }
                lateFrames = 0;
                if (DrawCredit >= 1.0f) DrawThisFrame = 1;
                if (state.waitDebt >= 1) {
                    h.waitMs(state.waitDebt);
                    state.waitDebt = 0;
                }
            }
        }

        FrameStartMs = h.nowMs();
        FrameStartUs = h.nowUs();
        if (PresentPending) h.present();
        g_InputState.Update();

        if (replay.playing && replay.endRequested) {
            replay.playing = false;
            replay.endRequested = false;
            state.SceneState = 0;
            return;
        }
        for (int i = 4; i > 0; --i) state.frameTimers[i] = state.frameTimers[i - 1];
        state.frameTimers[0] = h.nowUs();

        h.stepFrame(this);
        if (state.SceneState == -1) return;
        h.systemKeys();
        UpdateFrameRateMeter(1);
        if (state.SceneState != 1) {
            // Leaving the game: the music and every loaded sound end here.
            GetMidiBridge().Stop();
            g_SoundManager.ReleaseIdleSounds(true);
            return;
        }

        // The player's own keys steer a playback, not the replayed ones.
        int nextLengthMs = NormalFrameLengthMs;
        if (replay.playing && input.LiveConfirmHeld)
            nextLengthMs = input.LiveSubHeld ? kReplayFastestFrameMs : kReplayFastFrameMs;
        // The three-frame window starts anew at a new length, so the end of
        // a fast-forward is not one long frame making up for its short ones.
        if (nextLengthMs != FrameLengthMs)
            for (int& r : RecentFrameMs) r = nextLengthMs;
        FrameLengthMs = nextLengthMs;
        if (replay.playing && input.LiveCancelHeld) replay.endRequested = true;

        ForegroundCheck();
        if (h.messageStep() != 0) return;
    }
}
