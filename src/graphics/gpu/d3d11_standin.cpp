// Stand-in until the 3D and model shader images, the front end's multisample and capability words, and back-end flags land; the lead removes this file at merge.
#include "graphics/gpu/d3d11_standin.h"

namespace DuZiz {

int Graphics_D3D11_Free3DShaderCode() { return 0; }

ScreenMultisampleSettings g_ScreenMultisample = {};
GraphicsCapabilityWordsStandin g_GraphicsCapabilityWords = {};
int g_D3D11DeviceLostCount = 0;

} // namespace DuZiz
