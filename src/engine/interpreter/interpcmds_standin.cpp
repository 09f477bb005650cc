// Stand-in until the debug text commands land; the lead removes this file at merge.
#include "engine/interpreter/interpcmds_standin.h"

std::set<int32_t> PictureWatchSet;

