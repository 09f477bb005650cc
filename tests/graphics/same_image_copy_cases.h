// Copies of draw-target rectangles whose source and destination share one
// image, for the device tests: a render-target graph copied onto itself,
// into a sub-graph of it and out of one, the two areas overlapping. A copy
// reads its source as it was before the copy, so the copied area shows the
// source's old pixels wherever it was written over meanwhile. The software
// path and the device must both show that.
#pragma once
#include "graphics/dds_draw_cases.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include <gtest/gtest.h>
#include <cstdint>
#include <iterator>
#include <vector>

namespace same_image_copy_cases {

using namespace DuZiz;

constexpr int kSize = 32;
// The sub-graph: 16 x 12 at (8, 4) of the 32 x 32 target.
constexpr int kSubX = 8, kSubY = 4, kSubW = 16, kSubH = 12;

// Every 4 x 4 block of the target a colour of its own.
inline uint32_t Pattern(int x, int y) { return uint32_t(x / 4 * 32) << 16 | uint32_t(y / 4 * 32) << 8 | 0x80; }

// Source and destination: 0 the target, 1 its sub-graph; the rectangle and
// the place are in the named graph's own pixels.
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
inline int g_copy = 0;

// The target after the copy, as the copy must leave it.
inline uint32_t Expected(const Copy& c, int x, int y) {
    const int fromX = c.from ? kSubX : 0, fromY = c.from ? kSubY : 0;
    const int toX = (c.to ? kSubX : 0) + c.x, toY = (c.to ? kSubY : 0) + c.y;
    const int w = c.right - c.left, h = c.bottom - c.top;
    if (x < toX || x >= toX + w || y < toY || y >= toY + h) return Pattern(x, y);
    return Pattern(fromX + c.left + x - toX, fromY + c.top + y - toY);
}

inline std::vector<uint32_t> CopyWithinOneImageScene() {
    DrawFilledBox(0, 0, kSize, kSize, 0x000040);
    const int target = CreateRenderTargetGraph(kSize, kSize, 0);
    if (target < 0) return {};
    SetDrawTarget(target);
    for (int y = 0; y < kSize; y += 4)
        for (int x = 0; x < kSize; x += 4) DrawFilledBox(x, y, x + 4, y + 4, Pattern(x, y));
    SetDrawTarget(kDrawTargetBackScreen);
    const int sub = CreateSubGraph(kSubX, kSubY, kSubW, kSubH, target);
    const Copy& c = kCopies[g_copy];
    const int copied = sub < 0 ? -1
                               : CopyDrawTargetRectToGraph(c.from ? sub : target, 0, 0, c.left, c.top, c.right,
                                                           c.bottom, c.x, c.y, c.to ? sub : target);
    DrawGraphAt(0, 0, target, 0);
    DeleteGraph(sub);
    DeleteGraph(target);
    if (copied < 0) return {};
    return dds_draw_cases::ReadTarget(kSize, kSize);
}

// Runs every copy on the software path and on the device of `api` (1:
// Direct3D 9, 2: Direct3D 11) and expects the target as the copy must
// leave it on both.
inline void ExpectCopiesReadTheSourceAsItWas(const char* title, int api) {
    for (g_copy = 0; g_copy < int(std::size(kCopies)); ++g_copy) {
        const Copy& c = kCopies[g_copy];
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> scene[2];
        ASSERT_NO_FATAL_FAILURE(dds_draw_cases::DrawOnSoftwareAndDevice(title, api, &CopyWithinOneImageScene,
                                                                        size_t(kSize * kSize), scene));
        for (int device = 0; device < 2; ++device) {
            SCOPED_TRACE(device ? "device" : "software");
            int off = 0;
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) off += scene[device][size_t(y * kSize + x)] != Expected(c, x, y);
            EXPECT_EQ(off, 0);
        }
    }
}

} // namespace same_image_copy_cases
