// Copies of draw-target rectangles and filters whose source and destination
// share one image, for the device tests: a render-target graph copied onto
// itself, into a sub-graph of it and out of one, or inverted from a
// sub-graph into the graph and back, the two areas overlapping. A transfer
// reads its source as it was before the transfer, so the written area shows
// the source's old pixels wherever it was written over meanwhile. The
// software path and the device must both show that.
#pragma once
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/filter/filter_types.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <iterator>
#include <vector>

namespace same_image_copy_cases {

using namespace DuZiz;

constexpr int kSize = 32;
// The sub-graphs: 16 x 12 at (8, 4) and 16 x 16 at the top-left corner of
// the 32 x 32 target.
constexpr int kSubX = 8, kSubY = 4, kSubW = 16, kSubH = 12, kCornerSize = 16;

// Every 4 x 4 block of the target a colour of its own.
inline uint32_t Pattern(int x, int y) { return uint32_t(x / 4 * 32) << 16 | uint32_t(y / 4 * 32) << 8 | 0x80; }

// Source and destination: 0 the target, 1 its sub-graph at (8, 4), 2 the
// one at its corner; the rectangle and the place are in the named graph's
// own pixels.
struct Copy {
    const char* name;
    int from, left, top, right, bottom, to, x, y;
} const kCopies[] = {
    {"onto itself, down and right", 0, 0, 0, 16, 16, 0, 4, 4},
    {"onto itself, up and left", 0, 4, 4, 20, 20, 0, 0, 0},
    {"onto itself, right along its rows", 0, 0, 0, 24, 8, 0, 5, 0},
    {"into its sub-graph", 0, 0, 0, 12, 8, 1, 0, 0},
    {"out of its sub-graph", 1, 0, 0, 12, 8, 0, 0, 0},
};
// Inverted (a filter of one pass, of pixels one by one).
const Copy kFilters[] = {
    {"inverted into its corner", 0, 4, 4, 20, 20, 2, 0, 0},
    {"inverted out of its corner", 2, 0, 0, 16, 16, 0, 4, 4},
};
inline const Copy* g_table = kCopies;
inline int g_copy = 0;
inline bool g_filter = false;

inline int PlaceX(int graph) { return graph == 1 ? kSubX : 0; }
inline int PlaceY(int graph) { return graph == 1 ? kSubY : 0; }

// The target after the copy, as the copy must leave it.
inline uint32_t Expected(const Copy& c, bool filter, int x, int y) {
    const int toX = PlaceX(c.to) + c.x, toY = PlaceY(c.to) + c.y;
    const int w = c.right - c.left, h = c.bottom - c.top;
    if (x < toX || x >= toX + w || y < toY || y >= toY + h) return Pattern(x, y);
    const uint32_t from = Pattern(PlaceX(c.from) + c.left + x - toX, PlaceY(c.from) + c.top + y - toY);
    return filter ? from ^ 0xFFFFFFu : from;
}

inline std::vector<uint32_t> CopyWithinOneImageScene() {
    DrawFilledBox(0, 0, kSize, kSize, 0x000040);
    const int target = CreateRenderTargetGraph(kSize, kSize, 0);
    if (target < 0) return {};
    SetDrawTarget(target);
    for (int y = 0; y < kSize; y += 4)
        for (int x = 0; x < kSize; x += 4) DrawFilledBox(x, y, x + 4, y + 4, Pattern(x, y));
    SetDrawTarget(kDrawTargetBackScreen);
    const int graphs[3] = {target, CreateSubGraph(kSubX, kSubY, kSubW, kSubH, target),
                           CreateSubGraph(0, 0, kCornerSize, kCornerSize, target)};
    const Copy& c = g_table[g_copy];
    const int from = graphs[c.from], to = graphs[c.to];
    int copied = -1;
    if (from >= 0 && to >= 0)
        copied = g_filter ? FilterGraphImageRectInto(from, to, c.left, c.top, c.right, c.bottom, c.x, c.y,
                                                     kGraphFilterInvert)
                          : CopyDrawTargetRectToGraph(from, 0, 0, c.left, c.top, c.right, c.bottom, c.x, c.y, to);
    DrawGraphAt(0, 0, target, 0);
    for (int i = 2; i >= 0; --i) DeleteGraph(graphs[i]);
    if (copied < 0) return {};
    return dds_draw_cases::ReadTarget(kSize, kSize);
}

// Runs every copy (or filter) of the table on the software path and on the
// device of `api` (1: Direct3D 9, 2: Direct3D 11) and expects the target as
// the transfer must leave it on both.
inline void ExpectTransfersReadTheSourceAsItWas(const char* title, int api, const Copy* table, int count,
                                                bool filter) {
    g_table = table;
    g_filter = filter;
    for (g_copy = 0; g_copy < count; ++g_copy) {
        const Copy& c = table[g_copy];
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> scene[2];
        ASSERT_NO_FATAL_FAILURE(dds_draw_cases::DrawOnSoftwareAndDevice(title, api, &CopyWithinOneImageScene,
                                                                        size_t(kSize * kSize), scene));
        for (int device = 0; device < 2; ++device) {
            SCOPED_TRACE(device ? "device" : "software");
            int off = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) off += scene[device][size_t(y * kSize + x)] != Expected(c, g_filter, x, y);
            EXPECT_EQ(off, 0);
        }
    }
}

inline void ExpectCopiesReadTheSourceAsItWas(const char* title, int api) {
    ExpectTransfersReadTheSourceAsItWas(title, api, kCopies, int(std::size(kCopies)), false);
}
inline void ExpectFiltersReadTheSourceAsItWas(const char* title, int api) {
    ExpectTransfersReadTheSourceAsItWas(title, api, kFilters, int(std::size(kFilters)), true);
}

} // namespace same_image_copy_cases
