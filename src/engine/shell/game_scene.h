// The scene object that lives for the whole run on the start-up routine's
// stack, and the scene table that the main loop dispatches on.
#pragma once

struct Game_Scene {
    int frameCount = 0;

    void Construct();
    void RunFrameLoop();
    static void Run(Game_Scene* scene);
};

using SceneRoutine = void (*)(Game_Scene*);
