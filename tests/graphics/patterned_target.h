// The patterned render-target graph of the tests that draw or copy a graph
// within one image: 32 x 32, every 4 x 4 block a colour of its own.
#pragma once
#include "graphics/draw/draw_shape.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_blank.h"
#include <cstdint>

namespace patterned_target {

constexpr int kSize = 32;

inline uint32_t Pattern(int x, int y) { return uint32_t(x / 4 * 32) << 16 | uint32_t(y / 4 * 32) << 8 | 0x80; }

// The graph, painted and left the draw target (what is painted may still
// wait in the device's batch); -1 when it could not be made.
inline int MakePatternedTarget() {
    using namespace DuZiz;
    const int target = CreateRenderTargetGraph(kSize, kSize, 0);
    if (target < 0) return -1;
    SetDrawTarget(target);
    for (int y = 0; y < kSize; y += 4)
        for (int x = 0; x < kSize; x += 4) DrawFilledBox(x, y, x + 4, y + 4, Pattern(x, y));
    return target;
}

} // namespace patterned_target
