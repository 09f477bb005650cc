// Stand-in until the screen commands land; the lead removes this file at merge.
#include "engine/interpreter/interp_standin.h"
#include "engine/shell/engine_globals.h"
#include "engine/state/game_engine_state.h"
#include "engine/state/state_links.h"

bool StartScreenTransition() {
    Game_EngineState& e = g_EngineState;
    if (!e.screenCaptured && !e.windowOpen && !e.transitionRunning) {
        e.screenCaptured = true;
        g_StateGraphics.copyScreenToGraph(ScreenWidth, ScreenHeight, e.transitionCapture);
    }
    if (e.transitionRunning) return false;
    e.StartTransition();
    return true;
}
