// Chip numbers: the numbering of map chips that event commands use, and
// its conversion to the tile numbers stored in the map layers:
//   0 to 7 stay, 8 and above gain 24 (past the 32 autotile slots),
//   -11 to -34 name autotile slots 8 to 31 (-3 - n).
// Called by the map-chip event commands.
// Bad input: -1 to -10 and -35 and below are reported through the
// engine's error report and give 0.
// Main thread (the error report waits for the player).
#pragma once
#include <cstdint>

int32_t ConvertChipNumber(int32_t chipNumber);
