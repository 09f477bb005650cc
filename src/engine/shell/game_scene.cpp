#include "engine/shell/game_scene.h"
#include "engine/shell/engine_globals.h"
#include <windows.h>

void Game_Scene::Construct() { frameCount = 0; }

// One frame at the game's frame rate; the paced loop with drawing replaces
// this once the frame clock exists.
void Game_Scene::RunFrameLoop() {
    Sleep(DWORD(1000 * (FrameInterval > 0 ? FrameInterval : 1) / 60));
    ++frameCount;
}

void Game_Scene::Run(Game_Scene* scene) { scene->RunFrameLoop(); }
