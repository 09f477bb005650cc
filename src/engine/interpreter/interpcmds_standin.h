// Stand-in until the debug text commands, the pixel shift of characters and the sprite reload land; the lead removes this file at merge.
// The names the message, picture, screen and effect commands call, with
// the least behaviour that lets them run.
// Main thread only.
#pragma once
#include <cstdint>
#include <set>
#include <string>

class Game_Character;

// The watched picture numbers of the debug text command.
extern std::set<int32_t> PictureWatchSet;

// Reloads the sprite of a character whose graphic changed (here: every map
// event's sprite reloads before the next drawing).
void ReloadCharacterSprite(Game_Character& character);
