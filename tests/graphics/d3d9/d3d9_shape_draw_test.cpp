// Box outlines (with their corners given either way round), triangle
// outlines, lines and ovals drawn on the Direct3D 9 device under Wine
// cover the pixels that the software path covers; boxes drawn into a
// multisampled graph keep sharp edges.
#include "graphics/shape_draw_cases.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_load.h"

namespace {

using namespace DuZiz;

TEST(D3D9ShapeDraw, ShapesCoverTheSoftwarePathsPixels) {
    shape_draw_cases::ExpectShapesDrawLikeTheSoftwarePath("Direct3D 9 shape draw test", 1);
}

constexpr int kSide = 16;

// A multisampled graph (a plain one on the software path) with a filled box
// and a box outline drawn into it, shown on the screen.
std::vector<uint32_t> BoxesInAMultisampledGraphScene() {
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    settings.drawTarget = 1;
    settings.multisampleCount = 4;
    settings.multisampleQuality = 0;
    const int graph = CreateEmptyGraphRequest(&settings, kSide, kSide, nullptr, 0, 0, 0, 0);
    if (graph < 0) return {};
    SetDrawTarget(graph);
    DrawFilledBox(0, 0, kSide, kSide, 0x000000);
    DrawFilledBox(3, 3, 9, 8, 0xFFFFFF);
    DrawBoxFront(2, 10, 14, 15, 0xFFFFFF, 0);
    SetDrawTarget(kDrawTargetBackScreen);
    DrawFilledBox(0, 0, kSide, kSide, 0x000000);
    DrawGraphAt(0, 0, graph, 0);
    DeleteGraph(graph);
    return dds_draw_cases::ReadTarget(kSide, kSide);
}

TEST(D3D9ShapeDraw, BoxesInAMultisampledGraphKeepSharpEdges) {
    std::vector<uint32_t> scene[2];
    ASSERT_NO_FATAL_FAILURE(dds_draw_cases::DrawOnSoftwareAndDevice(
        "Direct3D 9 shape draw test", 1, &BoxesInAMultisampledGraphScene, size_t(kSide * kSide), scene));
    EXPECT_EQ(scene[0][size_t(3 * kSide + 3)], 0xFFFFFFu);
    int apart = 0;
    std::string picture;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const bool same = scene[0][size_t(y * kSide + x)] == scene[1][size_t(y * kSide + x)];
            apart += !same;
            picture += same ? (scene[0][size_t(y * kSide + x)] ? '#' : '.') : 'x';
        }
        picture += '\n';
    }
    EXPECT_EQ(apart, 0) << picture;
}

} // namespace
