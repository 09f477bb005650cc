// One running command list: where it is, which event it belongs to, the
// events it called (children, the first one followed) and its caller.
#pragma once
#include <vector>

struct Game_EventInterpreter {
    int CommandIndex = 0;
    int MapEventId = -1;       // -1: not a map event
    int CommonEventId = -1;    // -1: not a common event
    std::vector<Game_EventInterpreter> Children;
    Game_EventInterpreter* Caller = nullptr;
};

// The running interpreter and what it is running (-1: none).
extern Game_EventInterpreter* RunningInterpreter;
extern int RunningEventId;
extern int RunningCommonEventId;
extern int RunningLine;
