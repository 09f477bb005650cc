// Transfers and read-backs of graphs on the Direct3D 11 device under Wine,
// checked against the software path: the same scene is made on both and
// read back from the screen, and the two must agree pixel for pixel.
#include "graphics/base_image.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/draw_target_checks.h"
#include "graphics/multisampled_fill_cases.h"
#include "graphics/same_image_copy_cases.h"
#include "graphics/same_image_draw_cases.h"
#include "graphics/sub_graph_target_cases.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/filter/filter_types.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include <gtest/gtest.h>
#include <cstring>
#include <iterator>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kWidth = 160, kHeight = 120;

// Where a copy goes inside the sub-graph: an inner place and one that
// reaches the sub-graph's right and bottom edges.
struct SubGraphCopy {
    int x, y;
    bool withinTheTarget;   // the copy's source is the target that holds the sub-graph
} const kSubGraphCopies[] = {{2, 2, false}, {12, 12, false}, {2, 2, true}};

// A 32 x 32 target of one grey holds a 20 x 20 sub-graph at (8, 4); an
// 8 x 8 rectangle of a second target painted in four colours (or of the
// first target's own top-left corner, painted in two) is copied into the
// sub-graph. The first target is shown on the screen.
std::vector<uint32_t> CopyIntoSubGraphScene(const SubGraphCopy& c) {
    DrawFilledBox(0, 0, kWidth, kHeight, 0x000040);
    const int source = CreateRenderTargetGraph(16, 16, 0);
    const int destination = CreateRenderTargetGraph(32, 32, 0);
    if (source < 0 || destination < 0) return {};
    SetDrawTarget(source);
    DrawFilledBox(0, 0, 4, 4, 0xFF0000);
    DrawFilledBox(4, 0, 16, 4, 0x00FF00);
    DrawFilledBox(0, 4, 4, 16, 0x0000FF);
    DrawFilledBox(4, 4, 16, 16, 0xFFFF00);
    SetDrawTarget(destination);
    DrawFilledBox(0, 0, 32, 32, 0x202020);
    const int sub = CreateSubGraph(8, 4, 20, 20, destination);
    if (c.withinTheTarget) {
        DrawFilledBox(0, 0, 4, 4, 0xFF0000);
        DrawFilledBox(4, 0, 8, 8, 0x00FF00);
    }
    const int from = c.withinTheTarget ? destination : source;
    SetDrawTarget(from);
    const int copied = CopyDrawTargetRectToGraph(from, 0, 0, 0, 0, 8, 8, c.x, c.y, sub);
    SetDrawTarget(kDrawTargetBackScreen);
    if (sub < 0 || copied < 0) return {};
    DrawGraphAt(0, 0, destination, 0);
    DeleteGraph(sub);
    DeleteGraph(destination);
    DeleteGraph(source);
    return dds_draw_cases::ReadTarget(kWidth, kHeight);
}

int CountDifferentPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int off = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) off += a[i] != b[i];
    return off;
}

std::vector<uint32_t> CopyFromMultisampledTargetScene();
std::vector<uint32_t> GradientAcrossTilesScene(int place);
extern const int kGradientPlaceCount;

// The scenes of the suite's tests are drawn once for the whole suite, in one
// session of the software path and one of the device; each test checks its
// own.
class D3D11Transfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        set_ = new dds_draw_cases::SceneSet;
        subGraphDrawings_ = sub_graph_target_cases::AddDrawings(*set_);
        copies_ = same_image_copy_cases::AddCopies(*set_);
        filters_ = same_image_copy_cases::AddFilters(*set_);
        drawings_ = same_image_draw_cases::AddDrawings(*set_);
        subGraphCopies_ = set_->Add(int(std::size(kSubGraphCopies)),
                                    [](int i) { return CopyIntoSubGraphScene(kSubGraphCopies[i]); });
        multisampledCopy_ = set_->Add(1, [](int) { return CopyFromMultisampledTargetScene(); });
        fills_ = multisampled_fill_cases::AddFills(*set_);
        gradients_ = set_->Add(kGradientPlaceCount, &GradientAcrossTilesScene);
        set_->Draw("Direct3D 11 transfer test", 2);
    }
    static void TearDownTestSuite() {
        delete set_;
        set_ = nullptr;
    }

    static dds_draw_cases::SceneSet* set_;
    static int subGraphDrawings_, copies_, filters_, drawings_, subGraphCopies_, multisampledCopy_, fills_,
        gradients_;
};
dds_draw_cases::SceneSet* D3D11Transfer::set_ = nullptr;
int D3D11Transfer::subGraphDrawings_, D3D11Transfer::copies_, D3D11Transfer::filters_, D3D11Transfer::drawings_,
    D3D11Transfer::subGraphCopies_, D3D11Transfer::multisampledCopy_, D3D11Transfer::fills_,
    D3D11Transfer::gradients_;

TEST_F(D3D11Transfer, DrawingIntoASubGraphOfATargetStaysInTheSubGraph) {
    sub_graph_target_cases::ExpectDrawingsLikeTheSoftwarePath(*set_, subGraphDrawings_);
}

TEST_F(D3D11Transfer, ACopyWithinOneImageReadsTheSourceAsItWas) {
    same_image_copy_cases::ExpectCopiesReadTheSourceAsItWas(*set_, copies_);
}

TEST_F(D3D11Transfer, AFilterWithinOneImageReadsTheSourceAsItWas) {
    same_image_copy_cases::ExpectFiltersReadTheSourceAsItWas(*set_, filters_);
}

TEST_F(D3D11Transfer, ADrawWithinOneImageReadsTheGraphAsItWas) {
    same_image_draw_cases::ExpectDrawsReadTheGraphAsItWas(*set_, drawings_);
}

TEST_F(D3D11Transfer, ACopyIntoASubGraphOfATargetLandsInTheSubGraph) {
    for (int i = 0; i < int(std::size(kSubGraphCopies)); ++i) {
        SCOPED_TRACE(i);
        const int at = subGraphCopies_ + i;
        if (!set_->OfSize(at, size_t(kWidth * kHeight))) continue;
        const SubGraphCopy& c = kSubGraphCopies[i];
        // The copy's corner lies at the sub-graph's place plus the position.
        EXPECT_EQ(set_->Scene(0, at)[size_t((4 + c.y) * kWidth + 8 + c.x)], 0xFF0000u);
        EXPECT_EQ(CountDifferentPixels(set_->Scene(0, at), set_->Scene(1, at)), 0);
    }
}

// A multisampled 16 x 16 target (a plain one on the software path) is
// painted green and its left half copied into a second target, then
// painted blue and its left half copied beside the first copy.
std::vector<uint32_t> CopyFromMultisampledTargetScene() {
    const int source = draw_target_checks::MakeMultisampledTargetGraph(16, 16);
    const int destination = CreateRenderTargetGraph(16, 16, 0);
    if (source < 0 || destination < 0) return {};
    SetDrawTarget(source);
    DrawFilledBox(0, 0, 16, 16, 0x00FF00);
    const int first = CopyDrawTargetRectToGraph(source, 0, 0, 0, 0, 8, 16, 0, 0, destination);
    DrawFilledBox(0, 0, 16, 16, 0x0000FF);
    const int second = CopyDrawTargetRectToGraph(source, 0, 0, 0, 0, 8, 16, 8, 0, destination);
    SetDrawTarget(kDrawTargetBackScreen);
    if (first < 0 || second < 0) return {};
    DrawFilledBox(0, 0, kWidth, kHeight, 0x000000);
    DrawGraphAt(0, 0, destination, 0);
    DeleteGraph(destination);
    DeleteGraph(source);
    return dds_draw_cases::ReadTarget(kWidth, kHeight);
}

TEST_F(D3D11Transfer, ACopyFromAMultisampledTargetTakesWhatWasDrawnLast) {
    ASSERT_TRUE(set_->OfSize(multisampledCopy_, size_t(kWidth * kHeight)));
    const std::vector<uint32_t>& soft = set_->Scene(0, multisampledCopy_);
    EXPECT_EQ(soft[size_t(4 * kWidth + 2)], 0x00FF00u);
    EXPECT_EQ(soft[size_t(4 * kWidth + 10)], 0x0000FFu);
    EXPECT_EQ(CountDifferentPixels(soft, set_->Scene(1, multisampledCopy_)), 0);
}

TEST_F(D3D11Transfer, AMultisampledGraphShowsWhatWasPutIntoIt) {
    multisampled_fill_cases::ExpectEveryFillShown(*set_, fills_);
}

// A graph of w x h pixels, column x painted `paint(x)` (0xRRGGBB), cut
// into textures of at most `tileSide` pixels on a device.
int ColumnGraph(int w, int h, uint32_t (*paint)(int x), int tileSide) {
    BaseImage image;
    std::memset(&image, 0, sizeof image);
    if (AllocBaseImageARGB8(w, h, &image) < 0) return -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = 0xFF000000u | paint(x);
            std::memcpy(static_cast<uint8_t*>(image.pixels) + size_t(y) * image.pitch + 4 * x, &v, 4);
        }
    const int saved = g_GraphicsSystemState.maxTextureSize;
    g_GraphicsSystemState.maxTextureSize = tileSide;
    const int graph = MakeGraphFromBaseImage(&image);
    g_GraphicsSystemState.maxTextureSize = saved;
    FreeBaseImageCore(&image);
    return graph;
}

constexpr uint32_t kFirstTileColour = 0xFF0000, kSecondTileColour = 0x0000FF;

// Where the gradient lies: a whole graph, or a sub-graph of a graph one
// texture wider that starts inside that graph's second texture (so the
// sub-graph's first piece is not in the image's first texture).
struct GradientPlace {
    const char* name;
    int imageWidth, subX;   // subX -1: the whole graph
} const kGradientPlaces[] = {{"a whole graph", 24, -1}, {"a sub-graph from the second texture on", 48, 20}};
const int kGradientPlaceCount = int(std::size(kGradientPlaces));
int g_place = 0;

// Without programmable shaders a filter reads its graphs into memory piece
// by piece. A gradient 24 pixels wide in textures of 16 maps black to its
// first column (in one texture) and white to its last (in the next); a
// graph half black, half white is mapped through it.
std::vector<uint32_t> GradientAcrossTilesScene(int place) {
    g_place = place;
    DrawFilledBox(0, 0, kWidth, kHeight, 0x000000);
    const GradientPlace& at = kGradientPlaces[g_place];
    const int image = ColumnGraph(at.imageWidth, 2,
                                  [](int x) {
                                      const int first = kGradientPlaces[g_place].subX < 0 ? 0 : 16;
                                      return x < first        ? 0x00FF00u
                                             : x < first + 16 ? kFirstTileColour
                                                              : kSecondTileColour;
                                  },
                                  16);
    const int gradient = at.subX < 0 ? image : CreateSubGraph(at.subX, 0, 24, 2, image);
    const int graph = ColumnGraph(16, 8, [](int x) { return x < 8 ? 0x000000u : 0xFFFFFFu; }, 256);
    if (image < 0 || gradient < 0 || graph < 0) return {};
    const int shaders = g_GraphicsSystemState.programmableShaders;
    g_GraphicsSystemState.programmableShaders = 0;
    const int filtered = FilterGraphImage(graph, kGraphFilterGradientMap, gradient, 0);
    g_GraphicsSystemState.programmableShaders = shaders;
    if (filtered < 0) return {};
    DrawGraphAt(0, 0, graph, 0);
    DeleteGraph(graph);
    if (gradient != image) DeleteGraph(gradient);
    DeleteGraph(image);
    return dds_draw_cases::ReadTarget(kWidth, kHeight);
}

TEST_F(D3D11Transfer, AGraphOfSeveralTexturesIsReadFromEachOfThem) {
    for (int i = 0; i < kGradientPlaceCount; ++i) {
        SCOPED_TRACE(kGradientPlaces[i].name);
        const int at = gradients_ + i;
        if (!set_->OfSize(at, size_t(kWidth * kHeight))) continue;
        // Each path rounds the mapped colours its own way: within 8 a channel.
        const std::vector<uint32_t> expected = {kFirstTileColour, kSecondTileColour};
        for (int device = 0; device < 2; ++device) {
            const std::vector<uint32_t>& s = set_->Scene(device, at);
            EXPECT_EQ(dds_draw_cases::CountDifferences({s[2], s[12]}, expected), 0);
        }
        EXPECT_EQ(dds_draw_cases::CountDifferences(set_->Scene(0, at), set_->Scene(1, at)), 0);
    }
}

} // namespace
