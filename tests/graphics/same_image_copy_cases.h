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
#include "graphics/patterned_target.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <iterator>
#include <vector>

namespace same_image_copy_cases {

using namespace DuZiz;

using patterned_target::kSize;
using patterned_target::Pattern;
// The sub-graphs: 16 x 12 at (8, 4) and 16 x 16 at the top-left corner of
// the 32 x 32 target.
constexpr int kSubX = 8, kSubY = 4, kSubW = 16, kSubH = 12, kCornerSize = 16;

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

inline std::vector<uint32_t> CopyWithinOneImageScene(const Copy& c, bool filter) {
    DrawFilledBox(0, 0, kSize, kSize, 0x000040);
    const int target = patterned_target::MakePatternedTarget();
    if (target < 0) return {};
    SetDrawTarget(kDrawTargetBackScreen);
    const int graphs[3] = {target, CreateSubGraph(kSubX, kSubY, kSubW, kSubH, target),
                           CreateSubGraph(0, 0, kCornerSize, kCornerSize, target)};
    const int from = graphs[c.from], to = graphs[c.to];
    int copied = -1;
    if (from >= 0 && to >= 0)
        copied = filter ? FilterGraphImageRectInto(from, to, c.left, c.top, c.right, c.bottom, c.x, c.y,
                                                   kGraphFilterInvert)
                        : CopyDrawTargetRectToGraph(from, 0, 0, c.left, c.top, c.right, c.bottom, c.x, c.y, to);
    DrawGraphAt(0, 0, target, 0);
    for (int i = 2; i >= 0; --i) DeleteGraph(graphs[i]);
    if (copied < 0) return {};
    return dds_draw_cases::ReadTarget(kSize, kSize);
}

// Adds every copy (or filter) of the table to `set`, to be drawn on the
// software path and on a device; the index of the first.
inline int AddTransfers(dds_draw_cases::SceneSet& set, const Copy* table, int count, bool filter) {
    return set.Add(count, [table, filter](int i) { return CopyWithinOneImageScene(table[i], filter); });
}
inline int AddCopies(dds_draw_cases::SceneSet& set) {
    return AddTransfers(set, kCopies, int(std::size(kCopies)), false);
}
inline int AddFilters(dds_draw_cases::SceneSet& set) {
    return AddTransfers(set, kFilters, int(std::size(kFilters)), true);
}

// Expects the target as each transfer must leave it on both paths; `first`
// is what AddTransfers returned.
inline void ExpectTransfersReadTheSourceAsItWas(const dds_draw_cases::SceneSet& set, int first, const Copy* table,
                                                int count, bool filter) {
    for (int i = 0; i < count; ++i) {
        const Copy& c = table[i];
        SCOPED_TRACE(c.name);
        if (!set.OfSize(first + i, size_t(kSize * kSize))) continue;
        for (int device = 0; device < 2; ++device) {
            SCOPED_TRACE(device ? "device" : "software");
            const std::vector<uint32_t>& scene = set.Scene(device, first + i);
            int off = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) off += scene[size_t(y * kSize + x)] != Expected(c, filter, x, y);
            EXPECT_EQ(off, 0);
        }
    }
}

inline void ExpectCopiesReadTheSourceAsItWas(const dds_draw_cases::SceneSet& set, int first) {
    ExpectTransfersReadTheSourceAsItWas(set, first, kCopies, int(std::size(kCopies)), false);
}
inline void ExpectFiltersReadTheSourceAsItWas(const dds_draw_cases::SceneSet& set, int first) {
    ExpectTransfersReadTheSourceAsItWas(set, first, kFilters, int(std::size(kFilters)), true);
}

} // namespace same_image_copy_cases
