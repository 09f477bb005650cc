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
int g_copy = 0;

// A 32 x 32 target of one grey holds a 20 x 20 sub-graph at (8, 4); an
// 8 x 8 rectangle of a second target painted in four colours (or of the
// first target's own top-left corner, painted in two) is copied into the
// sub-graph. The first target is shown on the screen.
std::vector<uint32_t> CopyIntoSubGraphScene() {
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
    const SubGraphCopy& c = kSubGraphCopies[g_copy];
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

TEST(D3D11Transfer, DrawingIntoASubGraphOfATargetStaysInTheSubGraph) {
    sub_graph_target_cases::ExpectDrawingsLikeTheSoftwarePath("Direct3D 11 transfer test", 2);
}

TEST(D3D11Transfer, ACopyWithinOneImageReadsTheSourceAsItWas) {
    same_image_copy_cases::ExpectCopiesReadTheSourceAsItWas("Direct3D 11 transfer test", 2);
}

TEST(D3D11Transfer, AFilterWithinOneImageReadsTheSourceAsItWas) {
    same_image_copy_cases::ExpectFiltersReadTheSourceAsItWas("Direct3D 11 transfer test", 2);
}

TEST(D3D11Transfer, ADrawWithinOneImageReadsTheGraphAsItWas) {
    same_image_draw_cases::ExpectDrawsReadTheGraphAsItWas("Direct3D 11 transfer test", 2);
}

TEST(D3D11Transfer, ACopyIntoASubGraphOfATargetLandsInTheSubGraph) {
    for (g_copy = 0; g_copy < int(std::size(kSubGraphCopies)); ++g_copy) {
        SCOPED_TRACE(g_copy);
        std::vector<uint32_t> scene[2];
        ASSERT_NO_FATAL_FAILURE(dds_draw_cases::DrawOnSoftwareAndDevice(
            "Direct3D 11 transfer test", 2, &CopyIntoSubGraphScene, size_t(kWidth * kHeight), scene));
        const SubGraphCopy& c = kSubGraphCopies[g_copy];
        // The copy's corner lies at the sub-graph's place plus the position.
        EXPECT_EQ(scene[0][size_t((4 + c.y) * kWidth + 8 + c.x)], 0xFF0000u);
        EXPECT_EQ(CountDifferentPixels(scene[0], scene[1]), 0);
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

TEST(D3D11Transfer, ACopyFromAMultisampledTargetTakesWhatWasDrawnLast) {
    std::vector<uint32_t> scene[2];
    ASSERT_NO_FATAL_FAILURE(dds_draw_cases::DrawOnSoftwareAndDevice(
        "Direct3D 11 transfer test", 2, &CopyFromMultisampledTargetScene, size_t(kWidth * kHeight), scene));
    EXPECT_EQ(scene[0][size_t(4 * kWidth + 2)], 0x00FF00u);
    EXPECT_EQ(scene[0][size_t(4 * kWidth + 10)], 0x0000FFu);
    EXPECT_EQ(CountDifferentPixels(scene[0], scene[1]), 0);
}

TEST(D3D11Transfer, AMultisampledGraphShowsWhatWasPutIntoIt) {
    multisampled_fill_cases::ExpectEveryFillShown("Direct3D 11 transfer test", 2);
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
int g_place = 0;

// Without programmable shaders a filter reads its graphs into memory piece
// by piece. A gradient 24 pixels wide in textures of 16 maps black to its
// first column (in one texture) and white to its last (in the next); a
// graph half black, half white is mapped through it.
std::vector<uint32_t> GradientAcrossTilesScene() {
    DrawFilledBox(0, 0, kWidth, kHeight, 0x000000);
    const GradientPlace& place = kGradientPlaces[g_place];
    const int image = ColumnGraph(place.imageWidth, 2,
                                  [](int x) {
                                      const int first = kGradientPlaces[g_place].subX < 0 ? 0 : 16;
                                      return x < first        ? 0x00FF00u
                                             : x < first + 16 ? kFirstTileColour
                                                              : kSecondTileColour;
                                  },
                                  16);
    const int gradient = place.subX < 0 ? image : CreateSubGraph(place.subX, 0, 24, 2, image);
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

TEST(D3D11Transfer, AGraphOfSeveralTexturesIsReadFromEachOfThem) {
    for (g_place = 0; g_place < int(std::size(kGradientPlaces)); ++g_place) {
        SCOPED_TRACE(kGradientPlaces[g_place].name);
        std::vector<uint32_t> scene[2];
        ASSERT_NO_FATAL_FAILURE(dds_draw_cases::DrawOnSoftwareAndDevice(
            "Direct3D 11 transfer test", 2, &GradientAcrossTilesScene, size_t(kWidth * kHeight), scene));
        // Each path rounds the mapped colours its own way: within 8 a channel.
        const std::vector<uint32_t> expected = {kFirstTileColour, kSecondTileColour};
        for (const std::vector<uint32_t>& s : scene)
            EXPECT_EQ(dds_draw_cases::CountDifferences({s[2], s[12]}, expected), 0);
        EXPECT_EQ(dds_draw_cases::CountDifferences(scene[0], scene[1]), 0);
    }
}

} // namespace
