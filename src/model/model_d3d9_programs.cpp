#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/graphics_system_state.h"
#include "model/model_d3d9_material.h"

namespace DuZiz {

// Picks and sets the built-in model shaders for the key words; 1 when set,
// 0 when a needed program is not available (the list is then drawn by the
// fixed-function stages).
int MDL_D3D9_SelectModelShaders(const D3D9ModelShaderKey& k) {
    if (!g_GraphicsSystemState.programmableShaders) return 0;
    return Graphics_D3D9_Shader_SelectModelShaders(k.VertexKey, k.PerPixelVertexKey, k.PixelKey, k.PerPixelPixelKey);
}

} // namespace DuZiz
