// An opaque image drawn through a wipe image with a translucent blend on
// the Direct3D 11 device under Wine: the blend parameter weighs the wipe,
// as on the software path.
#include "graphics/wipe_draw_cases.h"

namespace {

TEST(D3D11WipeDraw, BlendParameterWeighsTheWipeAsOnTheSoftwarePath) {
    wipe_draw_cases::ExpectWipeWeighedByTheBlendParameter("Direct3D 11 wipe draw test", 2);
}

} // namespace
