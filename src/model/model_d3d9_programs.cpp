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
// fixed-function stages). The per-pixel pair lights with lights 0-5, the
// per-vertex programs with lights 0-3 (light 3 with specular only through
// shader model 3 programs); lights 4 and 5 without the per-pixel pair go
// the fixed-function way.
// Toon materials draw with lighting off, so the light digits and the
// extra-light note do not count for them; their programs light with the
// first three lights, and the software toon lighting takes more.
int MDL_D3D9_SelectModelShaders(const D3D9ModelShaderKey& k) {
    if (!g_GraphicsSystemState.programmableShaders) return 0;
    if (D3D9ModelToonWord(k.PixelKey) && g_Transform3D.enabledLightCount > 3) return 0;
    return Graphics_D3D9_Shader_SelectModelShaders(k.VertexKey, k.PerPixelVertexKey, k.PixelKey, k.PerPixelPixelKey);
}

} // namespace DuZiz
