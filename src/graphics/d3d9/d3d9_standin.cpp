// Stand-in until the vertex batch and dispatch (FlushPendingVertices), the model module's pending draw, the Direct3D 9 scene bracket and the Direct3D 9 shader light index land; the lead removes this file at merge.
#include "graphics/d3d9/d3d9_standin.h"
#include "graphics/d3d9/d3d9_api.h"

namespace DuZiz {

int g_D3D9StandinFlushCount = 0;
int FlushPendingVertices(int) {
    ++g_D3D9StandinFlushCount;
    return 0;
}

void* PendingModelDraw = nullptr;
int MDL_FlushPendingDraw() {
    PendingModelDraw = nullptr;
    return 0;
}

int g_D3D9SceneOpen = 0;
int Graphics_D3D9_EndScene() {
    if (!g_D3D9SceneOpen) return 0;
    g_D3D9SceneOpen = 0;
    return EndD3D9Scene() == D3D_OK ? 0 : -1;
}

int Graphics_D3D9_Shader_UpdateLightIndex() { return 0; }

} // namespace DuZiz
