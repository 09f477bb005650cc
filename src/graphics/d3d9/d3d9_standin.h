// Stand-in until the vertex batch and dispatch (FlushPendingVertices), the model module's pending draw, the Direct3D 9 scene bracket and the Direct3D 9 shader light index land; the lead removes this file at merge.
// Each keeps the least state the Direct3D 9 caches and their tests need.
// Main thread only.
#pragma once

namespace DuZiz {

// Vertex batch: nothing is pending here; counts the calls so tests can see
// that a state change draws the batch first.
int FlushPendingVertices(int fromLoadingThread);
extern int g_D3D9StandinFlushCount;

// Model module: no model exists, so no draw is ever pending.
extern void* PendingModelDraw;
int MDL_FlushPendingDraw();

// Scene bracket of the Direct3D 9 batch: ends the open scene.
extern int g_D3D9SceneOpen;
int Graphics_D3D9_EndScene();

// Shader selection: recomputes the model light index (nothing to do
// without the model shaders).
int Graphics_D3D9_Shader_UpdateLightIndex();

} // namespace DuZiz
