// Stand-in until the shadow-map draw flag lands; the lead removes this file at merge.
#include "model/model_standin.h"

namespace DuZiz {

int ShadowMapDrawActive = 0;

} // namespace DuZiz
