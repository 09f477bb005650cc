// Stand-in until the front end's multisample, capability and library settings, the shader version code and the front end's white image land; the lead removes this file at merge.
#include "graphics/d3d9/d3d9_standin.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_lifecycle.h"

namespace DuZiz {

IDirect3DBaseTexture9* D3D9WhiteTexture() { return nullptr; }

D3D9FrontEndSettingsStandin g_D3D9FrontEnd = {};

} // namespace DuZiz
