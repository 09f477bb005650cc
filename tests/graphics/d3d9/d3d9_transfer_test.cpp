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

constexpr const char* kTitle = "Direct3D 9 transfer test";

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

// The scenes of the suite's tests are drawn once for the whole suite, in one
// session of the software path and one of the device; each test checks its
// own.
class D3D9Transfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        set_ = new dds_draw_cases::SceneSet;
        fills_ = multisampled_fill_cases::AddFills(*set_);
        subGraphDrawings_ = sub_graph_target_cases::AddDrawings(*set_);
        copies_ = same_image_copy_cases::AddCopies(*set_);
        filters_ = same_image_copy_cases::AddFilters(*set_);
        drawings_ = same_image_draw_cases::AddDrawings(*set_);
        pixelRead_ = set_->Add(1, [](int) { return ReadSubGraphPixelsScene(); });
        set_->Draw(kTitle, 1);
    }
    static void TearDownTestSuite() {
        delete set_;
        set_ = nullptr;
    }

    static dds_draw_cases::SceneSet* set_;
    static int fills_, subGraphDrawings_, copies_, filters_, drawings_, pixelRead_;
};
dds_draw_cases::SceneSet* D3D9Transfer::set_ = nullptr;
int D3D9Transfer::fills_, D3D9Transfer::subGraphDrawings_, D3D9Transfer::copies_, D3D9Transfer::filters_,
    D3D9Transfer::drawings_, D3D9Transfer::pixelRead_;

TEST_F(D3D9Transfer, AMultisampledGraphKeepsWhatWasPutIntoIt) {
    multisampled_fill_cases::ExpectEveryFillShown(*set_, fills_);
}

TEST_F(D3D9Transfer, DrawingIntoASubGraphOfATargetStaysInTheSubGraph) {
    sub_graph_target_cases::ExpectDrawingsLikeTheSoftwarePath(*set_, subGraphDrawings_);
}

TEST_F(D3D9Transfer, ACopyWithinOneImageReadsTheSourceAsItWas) {
    same_image_copy_cases::ExpectCopiesReadTheSourceAsItWas(*set_, copies_);
}

TEST_F(D3D9Transfer, AFilterWithinOneImageReadsTheSourceAsItWas) {
    same_image_copy_cases::ExpectFiltersReadTheSourceAsItWas(*set_, filters_);
}

TEST_F(D3D9Transfer, ADrawWithinOneImageReadsTheGraphAsItWas) {
    same_image_draw_cases::ExpectDrawsReadTheGraphAsItWas(*set_, drawings_);
}

TEST_F(D3D9Transfer, APixelReadOfASubGraphReadsTheSubGraph) {
    ASSERT_TRUE(set_->OfSize(pixelRead_, 5));
    const std::vector<uint32_t> expected = {0x202020, 0xFF0000, 0xFF0000, 0x00FF00, 0x202020};
    EXPECT_EQ(set_->Scene(0, pixelRead_), expected) << "software";
    EXPECT_EQ(set_->Scene(1, pixelRead_), expected) << "device";
}

// A device without shader model 2 draws with pre-transformed vertices and
// the fixed stages.
void NoProgrammableShaders(D3DCAPS9* caps) {
    caps->VertexShaderVersion = D3DVS_VERSION(1, 1);
    caps->PixelShaderVersion = D3DPS_VERSION(1, 4);
}

// The drawings on a device of their own, made with the capabilities cut
// down.
TEST_F(D3D9Transfer, DrawingIntoASubGraphWithoutShadersStaysInTheSubGraph) {
    DuZiz::WinApiSlotOverride caps(DuZiz::D3D9Platform.AdjustCaps, &NoProgrammableShaders);
    dds_draw_cases::SceneSet set;
    const int first = sub_graph_target_cases::AddDrawings(set);
    ASSERT_NO_FATAL_FAILURE(set.Draw(kTitle, 1));
    sub_graph_target_cases::ExpectDrawingsLikeTheSoftwarePath(set, first);
}

} // namespace
