// Box outlines (with their corners given either way round), triangle
// outlines, lines and ovals drawn on the Direct3D 9 device under Wine
// cover the pixels that the software path covers; boxes and ovals drawn
// into a multisampled graph keep sharp edges.
#include "graphics/shape_draw_cases.h"

namespace {

using namespace DuZiz;

// Both tests' scenes are drawn once for the suite, in one session of the
// software path and one of the device.
class D3D9ShapeDraw : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        set_ = new dds_draw_cases::SceneSet;
        shapes_ = shape_draw_cases::AddShapes(*set_);
        multisampled_ = shape_draw_cases::AddShapesInAMultisampledGraph(*set_);
        set_->Draw("Direct3D 9 shape draw test", 1);
    }
    static void TearDownTestSuite() {
        delete set_;
        set_ = nullptr;
    }

    static dds_draw_cases::SceneSet* set_;
    static int shapes_, multisampled_;
};
dds_draw_cases::SceneSet* D3D9ShapeDraw::set_ = nullptr;
int D3D9ShapeDraw::shapes_, D3D9ShapeDraw::multisampled_;

TEST_F(D3D9ShapeDraw, ShapesCoverTheSoftwarePathsPixels) {
    shape_draw_cases::ExpectShapesDrawLikeTheSoftwarePath(*set_, shapes_);
}

TEST_F(D3D9ShapeDraw, ShapesInAMultisampledGraphKeepSharpEdges) {
    shape_draw_cases::ExpectShapesInAMultisampledGraphSharp(*set_, multisampled_);
}

} // namespace
