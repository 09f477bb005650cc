// Stand-in until shadow-map handles land; the lead removes this file at merge.
#include "graphics/filter/filter_standin.h"

namespace DuZiz {

int QueryShadowMapSize(int, int*, int*) { return -1; }

} // namespace DuZiz
