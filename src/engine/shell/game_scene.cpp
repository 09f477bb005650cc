#include "engine/shell/game_scene.h"
#include "engine/map/map_scene_view.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_system_state.h"

void Game_Scene::Construct() {
    for (auto& bands : DrawOrder.levels) bands.clear();
    DrawOrder.SetChipSize(TileSize);
    DrawOrder.bandOffset = 0;
    Reset();
    FrameLengthMs = NormalFrameLengthMs = 16;
    ThreeFrameBudgetMs = 49;
    for (int& r : RecentFrameMs) r = 16;
    DrawCredit = g_SystemState.speedFactor;
    FrameStartUs = 0;
    PresentPending = 0;
}

// Rebuilds the tile-map view, the panorama and fog layers and the sprites
// from the current map and characters.
void Game_Scene::Reset() { ResetMapSceneView(); }

void Game_Scene::Run(Game_Scene* scene) { scene->RunFrameLoop(); }
