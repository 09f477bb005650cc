// Stand-in until the front end's multisample, capability and library settings, the shader version code, the model module's pending draw, the Direct3D 9 scene bracket and the Direct3D 9 shader light index land; the lead removes this file at merge.
#include "graphics/d3d9/d3d9_standin.h"
#include "graphics/d3d9/d3d9_api.h"

namespace DuZiz {

int g_D3D9SceneOpen = 0;
int Graphics_D3D9_EndScene() {
    if (!g_D3D9SceneOpen) return 0;
    g_D3D9SceneOpen = 0;
    return EndD3D9Scene() == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_Shader_UpdateLightIndex() { return 0; }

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
