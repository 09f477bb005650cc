// The scene object: it lives for the whole run on the start-up routine's
// stack and holds the frame-timing state of the frame loop. The main loop
// dispatches on the scene table.
#pragma once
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

    void Construct();
    void Reset();
    void RunFrameLoop();
    void StepFrame();
    static void Run(Game_Scene* scene);
};

using SceneRoutine = void (*)(Game_Scene*);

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
};
extern EngineHooks g_EngineHooks;
const EngineHooks& DefaultEngineHooks();

// The key replay's state as the frame loop sees it (the held keys come
// from the input record).
struct KeyReplayState {
    bool playing = false;
    bool endRequested = false;
};
extern KeyReplayState g_KeyReplayState;
