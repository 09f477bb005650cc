// Stand-in until the model module's pending draw, the front end's multisample and capability words, and back-end flags land; the lead removes this file at merge.
#include "graphics/gpu/d3d11_standin.h"

namespace DuZiz {

void* PendingModelDraw = nullptr;
int MDL_FlushPendingDraw() {
    PendingModelDraw = nullptr;
    return 0;
}

ScreenMultisampleSettings g_ScreenMultisample = {};
GraphicsCapabilityWordsStandin g_GraphicsCapabilityWords = {};
int g_D3D11DeviceLostCount = 0;

} // namespace DuZiz
