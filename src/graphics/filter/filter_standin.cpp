// Stand-in until shadow-map handles and movie frames land; the lead removes this file at merge.
#include "graphics/filter/filter_standin.h"

namespace DuZiz {

int QueryShadowMapSize(int, int*, int*) { return -1; }
int AdvanceMovieFrame(int) { return 0; }

} // namespace DuZiz
