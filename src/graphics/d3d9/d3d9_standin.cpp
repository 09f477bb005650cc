// Stand-in until the front end's multisample, capability and library settings, the shader version code and the front end's white image land; the lead removes this file at merge.
#include "graphics/d3d9/d3d9_standin.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_lifecycle.h"

namespace DuZiz {

IDirect3DBaseTexture9* D3D9WhiteTexture() { return nullptr; }

int GetGraphicsApiVersionCode() {
    D3DCAPS9 caps = {};
    if (GetD3D9AdapterCaps(0, &caps) != D3D_OK) return 0;
    const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
    if (vs >= 0x300 && ps >= 0x300) return 300;
    if (vs >= 0x200 && ps >= 0x200) return 200;
    return 0;
}

D3D9FrontEndSettingsStandin g_D3D9FrontEnd = {};

} // namespace DuZiz
