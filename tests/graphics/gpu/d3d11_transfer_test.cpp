// Transfers and read-backs of graphs on the Direct3D 11 device under Wine,
// checked against the software path: the same scene is made on both and
// read back from the screen, and the two must agree pixel for pixel.
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kWidth = 160, kHeight = 120;

// Where a copy goes inside the sub-graph: an inner place and one that
// reaches the sub-graph's right and bottom edges.
struct SubGraphCopy {
    int x, y;
} const kSubGraphCopies[] = {{2, 2}, {12, 12}};
int g_copy = 0;

// A 32 x 32 target of one grey holds a 20 x 20 sub-graph at (8, 4); an
// 8 x 8 rectangle of a second target, painted in four colours, is copied
// into the sub-graph. The first target is shown on the screen.
std::vector<uint32_t> CopyIntoSubGraphScene() {
    SetBackgroundColor(0, 0, 64, 0);
    ClearDrawTarget();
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
    SetDrawTarget(source);
    const SubGraphCopy& c = kSubGraphCopies[g_copy];
    const int copied = CopyDrawTargetRectToGraph(source, 0, 0, 0, 0, 8, 8, c.x, c.y, sub);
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

} // namespace
