// Box outlines (with their corners given either way round), triangle
// outlines, lines and ovals drawn on the Direct3D 11 device under Wine
// cover the pixels that the software path covers.
#include "graphics/shape_draw_cases.h"

namespace {

TEST(D3D11ShapeDraw, ShapesCoverTheSoftwarePathsPixels) {
    shape_draw_cases::ExpectShapesDrawLikeTheSoftwarePath("Direct3D 11 shape draw test", 2);
}

} // namespace
