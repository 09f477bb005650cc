// Stand-in until shadow-map handles land; the lead removes this file at merge.
#include "graphics/filter/filter_standin.h"

namespace DuZiz {

} // namespace DuZiz
