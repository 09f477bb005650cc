// What the font system reads of the draw state, the mask screen and the
// software screens, under the names the string drawing uses.
// Main thread only.
#pragma once
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/soft/memimg.h"
#include <cstdint>

namespace DuZiz {

// The bright colour (0x00RRGGBB) and the draw area (left, top, right,
// bottom; right and bottom exclusive) of the draw state.
inline uint32_t* DrawStateBrightField() { return reinterpret_cast<uint32_t*>(&g_DrawState.bright); }
inline int* DrawStateDrawArea() { return &g_DrawState.drawArea.left; }
inline int DrawStateBlendGraph(int* graph, int* borderParam, int* borderRange) {
    if (graph) *graph = g_DrawState.blendGraph;
    if (borderParam) *borderParam = g_DrawState.blendBorderParam;
    if (borderRange) *borderRange = g_DrawState.blendBorderRange;
    return 0;
}
inline int MaskScreenActive() { return g_MaskScreen.active; }
inline MEMIMG* SoftwareDrawTarget() { return GetSoftwareDrawTarget(); }
inline MEMIMG* SoftwareStringWorkImage(int alpha) {
    return GetSoftwareScreen(alpha ? kSoftScreenWorkAlpha : kSoftScreenWork);
}
inline MEMIMG* SoftwareBlendImage() { return const_cast<MEMIMG*>(GetSoftwareBlendImage()); }

} // namespace DuZiz
