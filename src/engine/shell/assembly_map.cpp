#include "engine/shell/program_assembly.h"

void AssembleMapHooks() {}
