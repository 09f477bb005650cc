// Stand-in until the pixel shift of characters and the sprite reload land; the lead removes this file at merge.
#include "engine/interpreter/interpcmds_standin.h"
#include "engine/map/game_character.h"
#include "engine/state/game_engine_state.h"

void ReloadCharacterSprite(Game_Character&) { g_EngineState.graphicReload = true; }

// A pixel shift taken as the character's pixel offset at once.
void Game_Character::ShiftByPixels(int32_t dx, int32_t dy) {
    pixelOffsetX += dx;
    pixelOffsetY += dy;
    pixelMoving = 1;
}
