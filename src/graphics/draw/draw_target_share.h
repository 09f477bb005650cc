// Whether a graph drawn on the device shares its image with the draw
// target, for the back ends' graph draws.
#pragma once
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"

namespace DuZiz {

// The hardware graph shares one image with the draw target (it is the
// target, a sub-graph of it, or the graph the target was cut from): a
// device draw of it would read the texture it draws into.
inline bool SharesDrawTargetImage(const GraphRecord* graph) {
    if (graph == nullptr || graph->image == nullptr || !graph->image->hardware) return false;
    const GraphRecord* target = GetGraphRecord(g_DrawState.drawTarget, 1);
    return target != nullptr && target->image == graph->image;
}

} // namespace DuZiz
