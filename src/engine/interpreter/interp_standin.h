// Stand-in until the screen commands land; the lead removes this file at merge.
// The transition start that command 162 shares with the transfer command.
// Main thread only.
#pragma once
#include <string>

// The transition start of command 162: captures the screen into the
// transition capture graph when it has not been captured, then starts the
// transition. Nothing starts (false) while a transition runs.
bool StartScreenTransition();
