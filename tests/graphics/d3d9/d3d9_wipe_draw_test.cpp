// An opaque image drawn through a wipe image with a translucent blend on
// the Direct3D 9 device under Wine: the blend parameter weighs the wipe,
// as on the software path, instead of vanishing under the wipe's scale.
#include "graphics/wipe_draw_cases.h"

namespace {

TEST(D3D9WipeDraw, BlendParameterWeighsTheWipeAsOnTheSoftwarePath) {
    wipe_draw_cases::ExpectWipeWeighedByTheBlendParameter("Direct3D 9 wipe draw test", 1);
}

} // namespace
