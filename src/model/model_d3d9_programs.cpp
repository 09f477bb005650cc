#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_d3d9_material.h"

namespace DuZiz {

D3D9ModelShaderKey MDL_D3D9_BaseShaderKey() {
    const D3D9ModelLightIndex& x = g_D3D9ModelLightIndex;
    D3D9ModelShaderKey k = {};
    k.VertexKey = x.vertex;
    k.PixelKey = x.pixel;
    k.PerPixelVertexKey = x.perPixelVertex;
    k.PerPixelPixelKey = x.perPixelPixel;
    return k;
}

// Picks and sets the built-in model shaders for the key words; 1 when set,
// 0 when a needed program is not available (the list is then drawn by the
// fixed-function stages). The vertex programs without lights are the
// unlit ones: with lighting on and no light they would miss the ambient
// term, so that case goes the fixed-function way; so do lights beyond the
// first three, which the programs do not see.
// Toon materials draw with lighting off, so the light digits and the
// extra-light note do not count for them; their programs light with the
// first three lights, and the software toon lighting takes more.
int MDL_D3D9_SelectModelShaders(const D3D9ModelShaderKey& k) {
    if (!g_GraphicsSystemState.programmableShaders) return 0;
    if (D3D9ModelToonWord(k.PixelKey) && g_Transform3D.enabledLightCount > 3) return 0;
    if (g_D3D9ModelLightIndex.extraLights && g_D3D9StateCache.lighting) return 0;
    if (k.VertexKey >= 0 && k.VertexKey / 3840 == 0 && k.VertexKey / 2 % 20 == 0 && g_D3D9StateCache.lighting) return 0;
    return Graphics_D3D9_Shader_SelectModelShaders(k.VertexKey, k.PerPixelVertexKey, k.PixelKey, k.PerPixelPixelKey);
}

} // namespace DuZiz
