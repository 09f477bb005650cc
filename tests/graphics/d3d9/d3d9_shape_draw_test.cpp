// Box outlines (with their corners given either way round), triangle
// outlines, lines and ovals drawn on the Direct3D 9 device under Wine
// cover the pixels that the software path covers; boxes and ovals drawn
// into a multisampled graph keep sharp edges.
#include "graphics/shape_draw_cases.h"

namespace {

using namespace DuZiz;

TEST(D3D9ShapeDraw, ShapesCoverTheSoftwarePathsPixels) {
    shape_draw_cases::ExpectShapesDrawLikeTheSoftwarePath("Direct3D 9 shape draw test", 1);
}

TEST(D3D9ShapeDraw, ShapesInAMultisampledGraphKeepSharpEdges) {
    shape_draw_cases::ExpectShapesInAMultisampledGraphSharp("Direct3D 9 shape draw test", 1);
}

} // namespace
