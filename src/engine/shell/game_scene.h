// The scene object: it lives for the whole run on the start-up routine's
// stack and holds the frame-timing state of the frame loop. The main loop
// dispatches on the scene table.
#pragma once
#include "engine/shell/character_draw_order.h"
#include <cstdint>

struct Game_Scene {
    // Frame timing, kept by the frame loop and the step.
    uint8_t DrawThisFrame = 0;     // the step draws only when set
    float DrawCredit = 0.0f;       // grows by the speed factor every frame
    int FrameStartMs = 0;
    int64_t FrameStartUs = 0;
    int FrameLengthMs = 16;
    int NormalFrameLengthMs = 16;
    int ThreeFrameBudgetMs = 49;
    int RecentFrameMs[3] = {16, 16, 16};   // newest first
    uint8_t PresentPending = 0;    // the step drew; the next frame presents it
    uint8_t HasDrawnFrame = 0;
    // The map's scroll in pixels, written by every step.
    int32_t ScrollX = 0, ScrollY = 0;
    CharacterDrawOrder DrawOrder;

    void Construct();
    void Reset();
    void RunFrameLoop();
    // One frame: the transfer to the start map, the re-initialisation after
    // a replaced state, the updates in the order of the game's data version,
    // and the drawing when the frame loop allows it.
    void StepFrame();
    // Moves the player to the pending transfer target (loading its map).
    void TransferMap();
    // The whole frame, and the map scene within it.
    void DrawFrame();
    // hiddenByTiles: the first tile pass sets every pixel (the panorama is
    // left out).
    void Draw(int hiddenByTiles);
    static void Run(Game_Scene* scene);
};

using SceneRoutine = void (*)(Game_Scene*);

// The library's millisecond count has 31 bits and wraps every 24.8 days.
// Differences are taken modulo 2^31 and read as signed 31-bit values, so a
// span across the wrap comes out right (spans up to about 12 days).
inline int MillisecondsBetween(int later, int earlier) {
    uint32_t d = (uint32_t(later) - uint32_t(earlier)) & 0x7FFFFFFFu;
    return d >= 0x40000000u ? int(d) - 0x7FFFFFFF - 1 : int(d);
}
// A point on the 31-bit count `ms` milliseconds after `from`.
inline int MillisecondsAfter(int from, int ms) { return int((uint32_t(from) + uint32_t(ms)) & 0x7FFFFFFFu); }

// What the engine's loops (the frame loop and every loop that waits for
// the player) need from the library and the window: clocks, waits, the
// message step, presenting and the active state. One replaceable table,
// so tests drive the loops with a fake clock.
struct EngineHooks {
    int (*nowMs)();
    int64_t (*nowUs)();
    void (*waitMs)(int ms);            // waits while keeping the window alive
    int (*messageStep)();              // -1 once the window is closed
    void (*present)();
    int (*windowActive)();             // the library's active flag
    int (*isForeground)();             // the main window is the foreground window
    void (*stepFrame)(Game_Scene*);
    void (*systemKeys)();
    // Waits until the microsecond count reaches the target while keeping
    // the window alive: sleeps in short slices, then spins only the last
    // fraction of a millisecond. Returns early when the window closes.
    void (*sleepUntilUs)(int64_t targetUs);
};
extern EngineHooks g_EngineHooks;
const EngineHooks& DefaultEngineHooks();

// The key replay's state as the frame loop sees it (the held keys come
// from the input record).
struct KeyReplayState {
    bool playing = false;
    bool endRequested = false;
    // Set by a replay-mode load: the next title step begins the playback.
    // Any later title step (the reset key, the game's own title return)
    // ends it.
    bool startPending = false;
};
extern KeyReplayState g_KeyReplayState;
