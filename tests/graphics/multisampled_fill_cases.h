// Fills of a multisampled render-target graph for the device tests: a
// 16 x 16 target (a plain one on the software path) is filled one way or
// another, some of them drawn into afterwards, and shown on the screen; the
// screen must read the same on the device as on the software path. Drawing
// into the graph goes to its samples and a draw of it reads its texture, so
// every fill has to reach both.
#pragma once
#include "graphics/base_image.h"
#include "graphics/dds_draw_cases.h"
#include "graphics/draw_target_checks.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graphics_system_state.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace multisampled_fill_cases {

using namespace DuZiz;

constexpr int kWidth = 160, kHeight = 120;

inline int DrawBlueCorner(int graph) {
    SetDrawTarget(graph);
    DrawFilledBox(12, 12, 16, 16, 0x0000FF);
    SetDrawTarget(kDrawTargetBackScreen);
    return 0;
}

inline int CopyOrangeFromATarget(int graph) {
    const int source = CreateRenderTargetGraph(16, 16, 0);
    SetDrawTarget(source);
    DrawFilledBox(0, 0, 16, 16, 0xFF8000);
    const int copied = CopyDrawTargetRectToGraph(source, 0, 0, 0, 0, 16, 16, 0, 0, graph);
    SetDrawTarget(kDrawTargetBackScreen);
    DeleteGraph(source);
    return source < 0 ? -1 : copied;
}

// The graph made the draw target and cleared to an orange background while
// the mask screen is on, a mask that lets everything through.
inline int ClearOrangeThroughTheMaskScreen(int graph) {
    ScreenSettings& screen = g_GraphicsSystemState.screen;
    int saved[4];
    std::copy(screen.backgroundColor, screen.backgroundColor + 4, saved);
    const int wasSet = screen.backgroundColorSet;
    SetDrawTarget(graph);
    int cleared = -1;
    if (SetupMaskScreen() == 0 && FillWholeMaskScreen(0) == 0) {
        EnableMaskScreen(1);
        SetBackgroundColor(0xFF, 0x80, 0x00, 0xFF);
        cleared = ClearDrawTarget();
        EnableMaskScreen(0);
    }
    TeardownMaskScreen();
    SetBackgroundColor(saved[0], saved[1], saved[2], saved[3]);
    screen.backgroundColorSet = wasSet;
    SetDrawTarget(kDrawTargetBackScreen);
    return cleared;
}

// Every fill leaves orange at (4, 4).
struct Fill {
    const char* name;
    int (*fill)(int graph);
} const kFills[] = {
    {"cleared", [](int graph) { return ClearGraphToColor(graph, 0xFF, 0x80, 0x00, 0xFF); }},
    {"cleared as the draw target with the mask screen on", &ClearOrangeThroughTheMaskScreen},
    {"copied into from a target", &CopyOrangeFromATarget},
    // Drawing into the graph afterwards must not take the colour out again.
    {"copied into from a target and drawn into",
     [](int graph) { return CopyOrangeFromATarget(graph) < 0 ? -1 : DrawBlueCorner(graph); }},
    {"cleared in part and drawn into",
     [](int graph) {
         const int cleared = ClearGraphRectToColor(graph, 0, 8, 8, 0xFF, 0x80, 0x00, 0xFF);
         return cleared < 0 ? -1 : DrawBlueCorner(graph);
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
         return sent < 0 ? -1 : DrawBlueCorner(graph);
     }},
};
inline std::vector<uint32_t> FilledGraphScene(const Fill& fill) {
    const int graph = draw_target_checks::MakeMultisampledTargetGraph(16, 16);
    if (graph < 0 || fill.fill(graph) < 0) return {};
    DrawFilledBox(0, 0, kWidth, kHeight, 0x000000);
    DrawGraphAt(0, 0, graph, 0);
    DeleteGraph(graph);
    return dds_draw_cases::ReadTarget(kWidth, kHeight);
}

// Adds every fill to `set`, to be drawn on the software path and on a
// device; the index of the first.
inline int AddFills(dds_draw_cases::SceneSet& set) {
    return set.Add(int(std::size(kFills)), [](int i) { return FilledGraphScene(kFills[i]); });
}

// Expects the same screen on both paths for every fill; `first` is what
// AddFills returned.
inline void ExpectEveryFillShown(const dds_draw_cases::SceneSet& set, int first) {
    for (int i = 0; i < int(std::size(kFills)); ++i) {
        SCOPED_TRACE(kFills[i].name);
        if (!set.OfSize(first + i, size_t(kWidth * kHeight))) continue;
        const std::vector<uint32_t>& soft = set.Scene(0, first + i);
        const std::vector<uint32_t>& device = set.Scene(1, first + i);
        EXPECT_EQ(soft[size_t(4 * kWidth + 4)], 0xFF8000u);
        int off = 0;
        for (size_t p = 0; p < soft.size() && p < device.size(); ++p) off += soft[p] != device[p];
        EXPECT_EQ(off, 0);
    }
}

} // namespace multisampled_fill_cases
