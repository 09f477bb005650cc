// Stand-in until the pixel shift of characters and the sprite reload land; the lead removes this file at merge.
// The names the picture and effect commands call, with
// the least behaviour that lets them run.
// Main thread only.
#pragma once
#include <cstdint>

class Game_Character;

// Reloads the sprite of a character whose graphic changed (here: every map
// event's sprite reloads before the next drawing).
void ReloadCharacterSprite(Game_Character& character);
