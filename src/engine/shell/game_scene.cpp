#include "engine/shell/game_scene.h"
#include "engine/state/game_system_state.h"

void Game_Scene::Construct() {
    Reset();
    FrameLengthMs = NormalFrameLengthMs = 16;
    ThreeFrameBudgetMs = 49;
    for (int& r : RecentFrameMs) r = 16;
    DrawCredit = g_SystemState.speedFactor;
    FrameStartUs = 0;
    PresentPending = 0;
}

// The sprites, the tile-map view and the layers are rebuilt here once the
// map display exists.
void Game_Scene::Reset() {}

// One step of the game. Until the map, the interpreters and the drawing
// exist, a step only takes its drawing turn.
void Game_Scene::StepFrame() {
    if (DrawThisFrame) {
        DrawCredit = 0.0f;
        PresentPending = 1;
        HasDrawnFrame = 1;
    }
}

void Game_Scene::Run(Game_Scene* scene) { scene->RunFrameLoop(); }
