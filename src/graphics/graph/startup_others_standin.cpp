// Stand-in until render-target graphs (simultaneous render targets) land; the lead removes this file at merge.
#include "graphics/graph/startup_others_standin.h"

namespace DuZiz {

} // namespace DuZiz
