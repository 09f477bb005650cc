// An image with a clear background drawn in the multiply blend on the
// Direct3D 11 device under Wine: its clear texels leave the screen as it
// was, as on the software path, instead of multiplying it to black.
#include "graphics/multiply_draw_cases.h"

namespace {

TEST(D3D11MultiplyDraw, ClearTexelsKeepTheTargetAsOnTheSoftwarePath) {
    multiply_draw_cases::ExpectClearTexelsKeepTheTarget("Direct3D 11 multiply draw test", 2);
}

} // namespace
