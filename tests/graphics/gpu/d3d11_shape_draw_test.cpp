// Box outlines (with their corners given either way round), triangle
// outlines, lines and ovals drawn on the Direct3D 11 device under Wine
// cover the pixels that the software path covers; boxes and ovals drawn
// into a multisampled graph keep sharp edges.
#include "graphics/shape_draw_cases.h"

namespace {

TEST(D3D11ShapeDraw, ShapesCoverTheSoftwarePathsPixels) {
    shape_draw_cases::ExpectShapesDrawLikeTheSoftwarePath("Direct3D 11 shape draw test", 2);
}

TEST(D3D11ShapeDraw, ShapesInAMultisampledGraphKeepSharpEdges) {
    shape_draw_cases::ExpectShapesInAMultisampledGraphSharp("Direct3D 11 shape draw test", 2);
}

} // namespace
