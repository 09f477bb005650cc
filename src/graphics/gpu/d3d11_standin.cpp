// Stand-in until the front end's multisample and capability words, and back-end flags land; the lead removes this file at merge.
#include "graphics/gpu/d3d11_standin.h"

namespace DuZiz {


ScreenMultisampleSettings g_ScreenMultisample = {};
GraphicsCapabilityWordsStandin g_GraphicsCapabilityWords = {};
int g_D3D11DeviceLostCount = 0;

} // namespace DuZiz
