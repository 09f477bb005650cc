// Move routes: the commands a character carries out one after another
// across frames (Game_Character::ForceMoveRoute, RunMoveRoute and
// Game_Event::RunCustomRoute). This header holds the route's one seam.
// Main thread only.
#pragma once
#include <cstdint>

// Plays the sound effect of a system-database number (route code 46). The
// default plays nothing; the program's assembly puts the sound manager
// behind it.
extern void (*g_RouteSoundEffect)(int32_t number);
