// The engine state record; its first word is the scene state.
#pragma once
#include <cstdint>
#include <string>

struct Game_EngineState {
    int SceneState = 0;             // 1 in game, 0 return to the title, -1 quit
    uint8_t StateReloaded = 0;      // the live state is being replaced
    int CommandBudgetCounter = 0;
    int OwedWaitMs = 0;             // milliseconds of event waits still to be waited
    int WasInactive = 0;
    int InactiveSinceMs = 0;
    int InactiveTotalMs = 0;        // time the window spent inactive
    int64_t StepTimeHistory[5] = {};
    int SecondStartMs = 0;          // copy of the running clock's second start
    std::string LastErrorText;      // message, location and detail of the last error shown
};

extern Game_EngineState g_EngineState;
