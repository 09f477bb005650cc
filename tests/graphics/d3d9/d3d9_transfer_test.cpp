// Copies and transfers into multisampled render-target graphs on the
// Direct3D 9 device under Wine, checked against the software path: the same
// scene is made on both and read back from the screen.
#include "graphics/multisampled_fill_cases.h"
#include "graphics/same_image_copy_cases.h"
#include "graphics/same_image_draw_cases.h"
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

TEST(D3D9Transfer, AFilterWithinOneImageReadsTheSourceAsItWas) {
    same_image_copy_cases::ExpectFiltersReadTheSourceAsItWas("Direct3D 9 transfer test", 1);
}

TEST(D3D9Transfer, ADrawWithinOneImageReadsTheGraphAsItWas) {
    same_image_draw_cases::ExpectDrawsReadTheGraphAsItWas("Direct3D 9 transfer test", 1);
}

// Row 16 of a sub-graph of a render-target graph, made the draw target,
// read pixel by pixel: red at 4 and 5, green at 20, the target's grey
// elsewhere. The sub-graph lies at (8, 4) of the graph it was cut from.
std::vector<uint32_t> ReadSubGraphPixelsScene() {
    using namespace DuZiz;
    const int target = CreateRenderTargetGraph(48, 48, 0);
    const int sub = target < 0 ? -1 : CreateSubGraph(8, 4, 32, 24, target);
    if (sub < 0 || SetDrawTarget(target) < 0) return {};
    DrawFilledBox(0, 0, 48, 48, 0x202020);
    SetDrawTarget(sub);
    DrawFilledBox(4, 16, 6, 17, 0xFF0000);
    DrawFilledBox(20, 16, 21, 17, 0x00FF00);
    std::vector<uint32_t> read;
    for (int x : {0, 4, 5, 20, 31}) read.push_back(uint32_t(GetDrawTargetPixel(x)) & 0xFFFFFF);
    SetDrawTarget(kDrawTargetBackScreen);
    DeleteGraph(sub);
    DeleteGraph(target);
    return read;
}

TEST(D3D9Transfer, APixelReadOfASubGraphReadsTheSubGraph) {
    std::vector<uint32_t> read[2];
    ASSERT_NO_FATAL_FAILURE(
        dds_draw_cases::DrawOnSoftwareAndDevice("Direct3D 9 transfer test", 1, &ReadSubGraphPixelsScene, 5, read));
    const std::vector<uint32_t> expected = {0x202020, 0xFF0000, 0xFF0000, 0x00FF00, 0x202020};
    EXPECT_EQ(read[0], expected) << "software";
    EXPECT_EQ(read[1], expected) << "device";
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
