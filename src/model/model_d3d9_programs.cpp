#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/graphics_system_state.h"
#include "model/model_d3d9_material.h"
#include <algorithm>
#include <functional>

namespace DuZiz {

D3D9ModelShaderKey MDL_D3D9_BaseShaderKey() {
    const D3D9StateCache& s = g_D3D9StateCache;
    int types[6] = {};
    if (s.lighting)
        for (int i = 0; i < 6; ++i)
            if (s.lightEnabled[i] && s.light[i].Type >= D3DLIGHT_POINT && s.light[i].Type <= D3DLIGHT_DIRECTIONAL)
                types[i] = s.light[i].Type;
    int three[3] = {types[0], types[1], types[2]};
    std::sort(three, three + 3, std::greater<int>());
    std::sort(types, types + 6, std::greater<int>());
    const D3D9LightCombinationTables& t = g_D3D9LightTables;
    if (t.threeSlotCount == 0) BuildD3D9LightCombinationTables(&g_D3D9LightTables);
    const int vertexLights = t.threeSlot[three[0]][three[1]][three[2]];
    const int reduced = t.reduced[three[0]][three[1]][three[2]];
    const int six = t.sixSlot[types[0]][types[1]][types[2]][types[3]][types[4]][types[5]];
    const int fog = s.fogEnable ? std::clamp(s.fogMode, 0, 3) : 0;
    D3D9ModelShaderKey k = {};
    k.VertexKey = 2 * std::max(vertexLights, 0) + 40 * fog;
    // A spot light has no reduced combination: the last one stands for "none made".
    k.PixelKey = 2 * (reduced >= 0 ? reduced : 9);
    k.PerPixelPixelKey = 2 * std::max(six, 0);
    return k;
}

// Picks and sets the built-in model shaders for the key words; 1 when set,
// 0 when a needed program is not available (the list is then drawn by the
// fixed-function stages). The vertex programs without lights are the
// unlit ones: with lighting on and no light they would miss the ambient
// term, so that case goes the fixed-function way.
int MDL_D3D9_SelectModelShaders(const D3D9ModelShaderKey& k) {
    if (!g_GraphicsSystemState.programmableShaders) return 0;
    if (k.VertexKey >= 0 && k.VertexKey / 3840 == 0 && k.VertexKey / 2 % 20 == 0 && g_D3D9StateCache.lighting) return 0;
    return Graphics_D3D9_Shader_SelectModelShaders(k.VertexKey, k.PerPixelVertexKey, k.PixelKey, k.PerPixelPixelKey);
}

} // namespace DuZiz
