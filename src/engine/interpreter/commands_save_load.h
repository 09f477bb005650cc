// The key-enable flags as a save carries them: the system state keeps a
// copy of the input state's flags (seven pairs of the two group lists, the
// 256 key flags, the mouse and pad flags). The save command copies the live
// flags in before it saves; a load copies them back.
// Main thread only.
#pragma once

struct Game_InputState;
struct Game_SystemState;

// Pair k of the copy holds entry e of both group lists, e = 0, 1, 2, 4, 5,
// 6, 3 for k = 0 to 6; the key table and the two flags follow in order.
void CopyInputFlagsToSystemState(const Game_InputState& input, Game_SystemState& system);
// The exact reverse.
void CopyInputFlagsFromSystemState(const Game_SystemState& system, Game_InputState& input);
