// Stand-in until the interpreter's picture watch lands; the lead removes this file at merge.
#include "engine/picture/pictures_standin.h"

std::set<int> pictureWatchSet;
