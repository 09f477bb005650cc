// Graph draws whose graph shares one image with the draw target, for the
// device tests: a render-target graph drawn onto itself (plain, stretched,
// flipped, added, twice in a row), a sub-graph of it drawn into
// it, and the graph drawn into a sub-graph of itself. A draw reads its
// graph as it was before the draw, and a second draw reads what the first
// one left; the screen must read the same on the device as on the
// software path (each channel within 1: the software add rounds its own
// way).
#pragma once
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/patterned_target.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <iterator>
#include <vector>

namespace same_image_draw_cases {

using namespace DuZiz;

using patterned_target::kSize;
// The sub-graphs: 16 x 12 at (8, 4) and 8 x 8 at (4, 4) of the target.
constexpr int kSubX = 8, kSubY = 4, kSubW = 16, kSubH = 12;

// The graphs a drawing is given: the target, its sub-graph at (8, 4) and
// its 8 x 8 sub-graph at (4, 4).
struct Graphs {
    int target, sub, small;
};

// Each drawing draws while the draw target is the target (`intoSub`
// false) or its sub-graph at (8, 4).
struct Drawing {
    const char* name;
    bool intoSub;
    void (*draw)(const Graphs& g);
} const kDrawings[] = {
    {"onto itself, down and right", false, [](const Graphs& g) { DrawGraphAt(4, 4, g.target, 0); }},
    {"onto itself, up and left", false, [](const Graphs& g) { DrawGraphAt(-6, -5, g.target, 0); }},
    {"onto itself twice, the second reading the first", false,
     [](const Graphs& g) {
         DrawGraphAt(4, 0, g.target, 0);
         DrawGraphAt(0, 8, g.target, 0);
     }},
    {"its sub-graph drawn into it", false, [](const Graphs& g) { DrawGraphAt(0, 0, g.sub, 0); }},
    {"into its own sub-graph", true, [](const Graphs& g) { DrawGraphAt(-4, -4, g.target, 0); }},
    {"its sub-graph stretched to twice its size", false,
     [](const Graphs& g) { DrawGraphStretched(0, 0, 16, 16, g.small, 0); }},
    {"flipped onto itself", false, [](const Graphs& g) { DrawGraphFlipped(0, 0, g.target, 0, 1, 0); }},
    {"added onto itself", false,
     [](const Graphs& g) {
         SetDrawBlend(kBlendAdd, 255);
         DrawGraphAt(4, 4, g.target, 0);
         SetDrawBlend(kBlendNone, 255);
     }},
};
inline std::vector<uint32_t> DrawWithinOneImageScene(const Drawing& d) {
    DrawFilledBox(0, 0, kSize, kSize, 0x000040);
    const int target = patterned_target::MakePatternedTarget();
    if (target < 0) return {};
    const Graphs g = {target, CreateSubGraph(kSubX, kSubY, kSubW, kSubH, target), CreateSubGraph(4, 4, 8, 8, target)};
    if (g.sub < 0 || g.small < 0) return {};
    SetDrawTarget(d.intoSub ? g.sub : target);
    d.draw(g);
    SetDrawTarget(kDrawTargetBackScreen);
    DrawGraphAt(0, 0, target, 0);
    DeleteGraph(g.small);
    DeleteGraph(g.sub);
    DeleteGraph(target);
    return dds_draw_cases::ReadTarget(kSize, kSize);
}

// Adds every drawing to `set`, to be drawn on the software path and on a
// device; the index of the first.
inline int AddDrawings(dds_draw_cases::SceneSet& set) {
    return set.Add(int(std::size(kDrawings)), [](int i) { return DrawWithinOneImageScene(kDrawings[i]); });
}

// Expects the same screen on both paths for every drawing; `first` is what
// AddDrawings returned.
inline void ExpectDrawsReadTheGraphAsItWas(const dds_draw_cases::SceneSet& set, int first) {
    for (int i = 0; i < int(std::size(kDrawings)); ++i) {
        SCOPED_TRACE(kDrawings[i].name);
        if (!set.OfSize(first + i, size_t(kSize * kSize))) continue;
        const std::vector<uint32_t>& soft = set.Scene(0, first + i);
        const std::vector<uint32_t>& device = set.Scene(1, first + i);
        int off = 0;
        for (size_t p = 0; p < soft.size(); ++p)
            for (int shift : {0, 8, 16}) {
                const int d = int(soft[p] >> shift & 255) - int(device[p] >> shift & 255);
                if (d > 1 || d < -1) {
                    ++off;
                    break;
                }
            }
        EXPECT_EQ(off, 0);
    }
}

} // namespace same_image_draw_cases
