// Stand-in until render-target graphs (simultaneous render targets) land; the lead removes this file at merge.
#pragma once
#include "font_input/font/font.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"

namespace DuZiz {

// Draw-state reads the start-up code needs.
inline uint32_t GetDrawBrightColor() { return uint32_t(g_DrawState.bright) & 0xFFFFFF; }
inline int GetDrawTargetSurface(int* surface, int* mipLevel) {
    if (surface) *surface = g_DrawState.targetSurface[0];
    if (mipLevel) *mipLevel = g_DrawState.targetMipLevel[0];
    return 0;
}
inline MEMIMG* GetAuxSoftwareScreen() { return GetSoftwareScreen(kSoftScreenAux); }

} // namespace DuZiz
