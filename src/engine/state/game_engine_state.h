// The engine state record; its first word is the scene state.
#pragma once
#include <cstdint>

struct Game_EngineState {
    int SceneState = 1;             // 1 in game, 0 return to the title, -1 quit
    uint8_t StateReloaded = 0;      // the live state is being replaced
    int CommandBudgetCounter = 0;
};

extern Game_EngineState g_EngineState;
