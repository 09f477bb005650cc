// Copies and transfers into multisampled render-target graphs on the
// Direct3D 9 device under Wine, checked against the software path: the same
// scene is made on both and read back from the screen.
#include "graphics/base_image.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graph_transfer.h"
#include <gtest/gtest.h>
#include <cstring>
#include <iterator>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kWidth = 160, kHeight = 120;

// A multisampled 16 x 16 target (a plain one on the software path), filled
// by `fill`, is shown on the screen.
struct MultisampledFill {
    const char* name;
    int (*fill)(int graph);
} const kMultisampledFills[] = {
    {"copied into from a target and drawn into",
     [](int graph) {
         const int source = CreateRenderTargetGraph(16, 16, 0);
         SetDrawTarget(source);
         DrawFilledBox(0, 0, 16, 16, 0xFF8000);
         const int copied = CopyDrawTargetRectToGraph(source, 0, 0, 0, 0, 16, 16, 0, 0, graph);
         SetDrawTarget(graph);
         DrawFilledBox(12, 12, 16, 16, 0x0000FF);
         SetDrawTarget(kDrawTargetBackScreen);
         DeleteGraph(source);
         return source < 0 ? -1 : copied;
     }},
    {"transferred into and drawn into",
     [](int graph) {
         BaseImage image;
         std::memset(&image, 0, sizeof image);
         if (AllocBaseImageARGB8(16, 16, &image) < 0) return -1;
         for (int y = 0; y < 16; ++y)
             for (int x = 0; x < 16; ++x) {
                 const uint32_t v = 0xFFFF8000u;
                 std::memcpy(static_cast<uint8_t*>(image.pixels) + size_t(y) * image.pitch + 4 * x, &v, 4);
             }
         const int sent = BltBaseImageToGraph(&image, nullptr, 0, 0, graph, 0, 0);
         FreeBaseImageCore(&image);
         SetDrawTarget(graph);
         DrawFilledBox(12, 12, 16, 16, 0x0000FF);
         SetDrawTarget(kDrawTargetBackScreen);
         return sent;
     }},
};
int g_fill = 0;

std::vector<uint32_t> FilledMultisampledGraphScene() {
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    settings.drawTarget = 1;
    settings.multisampleCount = 4;
    settings.multisampleQuality = 0;
    const int graph = CreateEmptyGraphRequest(&settings, 16, 16, nullptr, 0, 0, 0, 0);
    if (graph < 0 || kMultisampledFills[g_fill].fill(graph) < 0) return {};
    DrawFilledBox(0, 0, kWidth, kHeight, 0x000000);
    DrawGraphAt(0, 0, graph, 0);
    DeleteGraph(graph);
    return dds_draw_cases::ReadTarget(kWidth, kHeight);
}

TEST(D3D9Transfer, AMultisampledGraphKeepsWhatWasPutIntoIt) {
    for (g_fill = 0; g_fill < int(std::size(kMultisampledFills)); ++g_fill) {
        SCOPED_TRACE(kMultisampledFills[g_fill].name);
        std::vector<uint32_t> scene[2];
        ASSERT_NO_FATAL_FAILURE(dds_draw_cases::DrawOnSoftwareAndDevice(
            "Direct3D 9 transfer test", 1, &FilledMultisampledGraphScene, size_t(kWidth * kHeight), scene));
        EXPECT_EQ(scene[0][size_t(4 * kWidth + 4)], 0xFF8000u);
        EXPECT_EQ(scene[1][size_t(14 * kWidth + 14)], 0x0000FFu);
        // The device smooths the edges of the box drawn into the samples;
        // everything away from them agrees with the software path.
        int off = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if ((x < 11 || x > 16 || y < 11 || y > 16) &&
                    scene[0][size_t(y * kWidth + x)] != scene[1][size_t(y * kWidth + x)])
                    ++off;
        EXPECT_EQ(off, 0);
    }
}

} // namespace
