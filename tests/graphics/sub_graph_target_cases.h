// A sub-graph of a render-target graph made the draw target, for the device
// tests: what is drawn into it (plain, through the mask screen, or a clear)
// lands at its place in the graph it was cut from and stays inside its box,
// and a copy or a read-back from it takes its own area. The screen must
// read the same on the device as on the software path.
#pragma once
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/gpu_mask.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace sub_graph_target_cases {

using namespace DuZiz;

constexpr int kWidth = 160, kHeight = 120;
// The sub-graph: 16 x 12 at (8, 4) of a 32 x 32 target.
constexpr int kSubX = 8, kSubY = 4, kSubW = 16, kSubH = 12;

// What is drawn into the sub-graph while it is the draw target.
struct Drawing {
    const char* name;
    void (*draw)(int blue8x8);
} const kDrawings[] = {
    {"boxes, one reaching past the box",
     [](int) {
         DrawFilledBox(0, 0, 4, 4, 0xFF0000);
         DrawFilledBox(10, 6, 40, 40, 0x00FF00);
     }},
    {"ovals, one reaching past the box",
     [](int) {
         DrawOvalFront(4, 4, 3, 2, 0x00FFFF, 1);
         DrawOvalFront(14, 9, 6, 5, 0xFF00FF, 0);
     }},
    {"a graph reaching past the top and right edges", [](int blue8x8) { DrawGraphAt(12, -2, blue8x8, 0); }},
    {"a graph reaching past the left and bottom edges", [](int blue8x8) { DrawGraphAt(-3, 7, blue8x8, 0); }},
    {"a box in a draw area set inside the sub-graph",
     [](int) {
         SetClipRect(2, 2, 6, 5);
         DrawFilledBox(0, 0, kSubW, kSubH, 0xFFFF00);
     }},
    {"a box through a mask screen that keeps the sub-graph's first columns",
     [](int) {
         if (SetupMaskScreen() < 0 || FillWholeMaskScreen(0) < 0) return;
         for (int y = 0; y < g_MaskScreen.height; ++y)
             std::memset(g_MaskScreen.buffer + y * g_MaskScreen.pitch, 0xFF, 6);
         const IntRect all = {0, 0, g_MaskScreen.width, g_MaskScreen.height};
         if (IsGpuPath()) UploadMaskRectOnDevice(&all);
         EnableMaskScreen(1);
         DrawFilledBox(2, 2, 30, 30, 0xFF8000);
         EnableMaskScreen(0);
         TeardownMaskScreen();
     }},
    {"a clear to the background colour",
     [](int) {
         // The background colour is put back for the tests that follow.
         ScreenSettings& screen = g_GraphicsSystemState.screen;
         int saved[4];
         std::copy(screen.backgroundColor, screen.backgroundColor + 4, saved);
         const int wasSet = screen.backgroundColorSet;
         SetBackgroundColor(0x80, 0x00, 0xC0, 0xFF);
         ClearDrawTarget();
         SetBackgroundColor(saved[0], saved[1], saved[2], saved[3]);
         screen.backgroundColorSet = wasSet;
     }},
};
// A 16 x 16 graph that is no draw target, painted one grey.
inline int PlainGraph() {
    const int graph = CreateEmptyGraph(16, 16);
    return graph < 0 || ClearGraphToColor(graph, 0x40, 0x40, 0x40, 0xFF) < 0 ? -1 : graph;
}

// A grey 32 x 32 target holds the sub-graph; the drawing goes into the
// sub-graph, whose top-left 12 x 8 is then copied into a second target and
// into a graph that is no target while the sub-graph is still the draw
// target, and whose pixels are read back. The three graphs are shown on
// the screen, at (0, 0), (40, 0) and (80, 0); the screen is read back and
// the sub-graph's pixels follow.
inline std::vector<uint32_t> DrawIntoSubGraphScene(const Drawing& drawing) {
    DrawFilledBox(0, 0, kWidth, kHeight, 0x000040);
    const int parent = CreateRenderTargetGraph(32, 32, 0);
    const int copy = CreateRenderTargetGraph(16, 16, 0);
    const int blue = CreateRenderTargetGraph(8, 8, 0);
    const int plain = PlainGraph();
    if (parent < 0 || copy < 0 || blue < 0 || plain < 0) return {};
    SetDrawTarget(blue);
    DrawFilledBox(0, 0, 8, 8, 0x0000FF);
    DrawFilledBox(0, 0, 2, 2, 0xFF00FF);
    SetDrawTarget(copy);
    DrawFilledBox(0, 0, 16, 16, 0x404040);
    SetDrawTarget(parent);
    DrawFilledBox(0, 0, 32, 32, 0x202020);
    const int sub = CreateSubGraph(kSubX, kSubY, kSubW, kSubH, parent);
    if (sub < 0 || SetDrawTarget(sub) < 0) return {};
    drawing.draw(blue);
    const int copied = CopyDrawTargetRectToGraph(sub, 0, 0, 0, 0, 12, 8, 0, 0, copy);
    const int copiedToPlain = CopyDrawTargetRectToGraph(sub, 0, 0, 0, 0, 12, 8, 0, 0, plain);
    const std::vector<uint32_t> own = dds_draw_cases::ReadTarget(kSubW, kSubH);
    SetDrawTarget(kDrawTargetBackScreen);
    if (copied < 0 || copiedToPlain < 0 || own.empty()) return {};
    DrawGraphAt(0, 0, parent, 0);
    DrawGraphAt(40, 0, copy, 0);
    DrawGraphAt(80, 0, plain, 0);
    DeleteGraph(sub);
    DeleteGraph(blue);
    DeleteGraph(copy);
    DeleteGraph(plain);
    DeleteGraph(parent);
    std::vector<uint32_t> scene = dds_draw_cases::ReadTarget(kWidth, kHeight);
    scene.insert(scene.end(), own.begin(), own.end());
    return scene;
}

// Adds every drawing to `set`, to be drawn on the software path and on a
// device; the index of the first.
inline int AddDrawings(dds_draw_cases::SceneSet& set) {
    return set.Add(int(std::size(kDrawings)), [](int i) { return DrawIntoSubGraphScene(kDrawings[i]); });
}

// Expects the same screen on both paths for every drawing; `first` is what
// AddDrawings returned.
inline void ExpectDrawingsLikeTheSoftwarePath(const dds_draw_cases::SceneSet& set, int first) {
    for (int i = 0; i < int(std::size(kDrawings)); ++i) {
        SCOPED_TRACE(kDrawings[i].name);
        if (!set.OfSize(first + i, size_t(kWidth * kHeight + kSubW * kSubH))) continue;
        const std::vector<uint32_t>& soft = set.Scene(0, first + i);
        const std::vector<uint32_t>& device = set.Scene(1, first + i);
        // The grey outside the sub-graph is kept on the software path too.
        EXPECT_EQ(soft[size_t(31 * kWidth + 31)], 0x202020u);
        int off = 0;
        for (size_t p = 0; p < soft.size() && p < device.size(); ++p) off += soft[p] != device[p];
        EXPECT_EQ(off, 0);
    }
}

} // namespace sub_graph_target_cases
