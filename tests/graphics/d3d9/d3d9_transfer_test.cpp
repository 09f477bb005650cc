// Copies and transfers into multisampled render-target graphs on the
// Direct3D 9 device under Wine, checked against the software path: the same
// scene is made on both and read back from the screen.
#include "graphics/multisampled_fill_cases.h"
#include "graphics/same_image_copy_cases.h"
#include "graphics/sub_graph_target_cases.h"
#include "core/win_api.h"
#include "graphics/d3d9/d3d9_api.h"
#include <gtest/gtest.h>

namespace {

TEST(D3D9Transfer, AMultisampledGraphKeepsWhatWasPutIntoIt) {
    multisampled_fill_cases::ExpectEveryFillShown("Direct3D 9 transfer test", 1);
}

TEST(D3D9Transfer, DrawingIntoASubGraphOfATargetStaysInTheSubGraph) {
    sub_graph_target_cases::ExpectDrawingsLikeTheSoftwarePath("Direct3D 9 transfer test", 1);
}

TEST(D3D9Transfer, ACopyWithinOneImageReadsTheSourceAsItWas) {
    same_image_copy_cases::ExpectCopiesReadTheSourceAsItWas("Direct3D 9 transfer test", 1);
}

// A device without shader model 2 draws with pre-transformed vertices and
// the fixed stages.
void NoProgrammableShaders(D3DCAPS9* caps) {
    caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps->PixelShaderVersion = D3DPS_VERSION(1, 4);
}

TEST(D3D9Transfer, DrawingIntoASubGraphWithoutShadersStaysInTheSubGraph) {
    DuZiz::WinApiSlotOverride caps(DuZiz::D3D9Platform.AdjustCaps, &NoProgrammableShaders);
    sub_graph_target_cases::ExpectDrawingsLikeTheSoftwarePath("Direct3D 9 transfer test", 1);
}

} // namespace
