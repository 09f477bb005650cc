#include "engine/interpreter/interpreter_internal.h"
bool Game_EventInterpreter::CommandVariableOperationPlus() { return true; }
