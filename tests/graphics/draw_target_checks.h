// Draw-target set-ups and checks the device tests of both back ends share:
// a 4x multisampled draw-target graph, and a draw area that must outlive a
// device restore or loss.
#pragma once
#include "graphics/dds_draw_cases.h"
#include "graphics/graph/graph_blank.h"
#include <functional>
#include <vector>

namespace draw_target_checks {

// A draw-target graph of 4 samples a pixel (plain on the software path),
// with an alpha channel when `alpha` is 1; -1 when it cannot be made.
inline int MakeMultisampledTargetGraph(int width, int height, int alpha = 0) {
    using namespace DuZiz;
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    settings.drawTarget = 1;
    settings.drawTargetAlpha = alpha;
    settings.multisampleCount = 4;
    settings.multisampleQuality = 0;
    return CreateEmptyGraphRequest(&settings, width, height, nullptr, 0, 0, 0, 0);
}

// On the back screen and on a 40 x 30 draw-target graph: the draw area
// (5, 4)-(30, 25) set before `lose` (a restore or a loss, true when it went
// through) is still set after it, and a box over the whole target lights
// only the area.
inline void ExpectDrawAreaKeptThrough(const std::function<bool()>& lose) {
    using namespace DuZiz;
    const int graph = CreateRenderTargetGraph(40, 30, 0);
    ASSERT_GE(graph, 0);
    for (int target : {int(kDrawTargetBackScreen), graph}) {
        SCOPED_TRACE(target);
        SetDrawTarget(target);
        SetBackgroundColor(0, 0, 0, 0);
        ClearDrawTarget();
        SetClipRect(5, 4, 30, 25);
        ASSERT_TRUE(lose());
        EXPECT_EQ(GetDrawTarget(), target);
        int area[4] = {};
        GetClipRect(area);
        EXPECT_EQ(std::vector<int>(area, area + 4), (std::vector<int>{5, 4, 30, 25}));
        ClearDrawTarget();
        DrawFilledBox(0, 0, 40, 30, 0xFFFFFF);
        const std::vector<uint32_t> pixels = dds_draw_cases::ReadTarget(40, 30);
        ASSERT_EQ(pixels.size(), 40u * 30u);
        EXPECT_EQ(pixels[4 * 40 + 5], 0xFFFFFFu);
        EXPECT_EQ(pixels[24 * 40 + 29], 0xFFFFFFu);
        EXPECT_EQ(pixels[3 * 40 + 5], 0u);
        EXPECT_EQ(pixels[4 * 40 + 4], 0u);
        EXPECT_EQ(pixels[25 * 40 + 29], 0u);
        EXPECT_EQ(pixels[24 * 40 + 30], 0u);
    }
    SetDrawTarget(kDrawTargetBackScreen);
    DeleteGraph(graph);
}

} // namespace draw_target_checks
