// Stand-in until the model shader image, the front end's multisample and capability words, and back-end flags land; the lead removes this file at merge.
#include "graphics/gpu/d3d11_standin.h"

namespace DuZiz {

int Graphics_D3D11_FreeModelShaderCode() { return 0; }
int Graphics_D3D11_ReleaseModelInputLayouts() { return 0; }

ScreenMultisampleSettings g_ScreenMultisample = {};
GraphicsCapabilityWordsStandin g_GraphicsCapabilityWords = {};
int g_D3D11DeviceLostCount = 0;

} // namespace DuZiz
