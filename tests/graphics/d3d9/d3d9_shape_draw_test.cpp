// Box outlines (with their corners given either way round), triangle
// outlines, lines and ovals drawn on the Direct3D 9 device under Wine
// cover the pixels that the software path covers; boxes and ovals drawn
// into a multisampled graph keep sharp edges.
#include "graphics/shape_draw_cases.h"

namespace {

class D3D9ShapeDraw : public shape_draw_cases::ShapeDrawSuite<1> {};

TEST_F(D3D9ShapeDraw, ShapesCoverTheSoftwarePathsPixels) { ExpectShapesDrawLikeTheSoftwarePath(); }

TEST_F(D3D9ShapeDraw, ShapesInAMultisampledGraphKeepSharpEdges) { ExpectShapesInAMultisampledGraphSharp(); }

} // namespace
