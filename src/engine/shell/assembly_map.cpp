// The map's and the characters' hooks that the program fills: the
// interpreters' per-frame command counter, the stop after an event's update
// loaded a save, the movement unit of the counter test, and the sound
// effect of move-route code 46.
#include "engine/shell/program_assembly.h"
#include "engine/interpreter/game_event_interpreter.h"
#include "engine/map/game_character.h"
#include "engine/map/game_map_state.h"
#include "engine/map/move_route.h"
#include "engine/shell/sound_manager.h"
#include "engine/state/game_engine_state.h"

void AssembleMapHooks() {
    MapStateHooks& h = g_MapStateHooks;
    h.resetCommandCounter = [] { g_EngineState.commandsThisFrame = 0; };
    h.loadAborted = [] { return LoadAbortFlag != 0; };
    h.wholeTileSteps = [] { return g_CharacterSettings.movementUnit == 1; };
    g_RouteSoundEffect = [](int32_t number) { g_SoundManager.Play(kSoundSe, number, 1, 0, -1); };
}
