// The Direct3D 9 model side's mesh draw: each triangle list of a mesh is
// drawn from the base's device buffers with the built-in (or the user's)
// shaders when they can be set, else from its system-memory copy through
// the fixed-function stages (skinned lists skinned and toon lists lit on
// the CPU first); then toon materials get their inverted-hull outline,
// pushed out along the normals by the outline width (at least a minimum
// width on screen), culled the other way round and unlit.
//
// Limits kept against the data: one draw carries at most 54 matrices (a
// batch of copies is cut to fit), a list whose bones or copy matrices
// name entries the model does not hold is not drawn by the shaders, index
// lists that name vertices past the list are not drawn from system memory,
// the fixed-function vertex declares at most 8 coordinate sets, and the
// outline colour is clamped to 0-1.
//
// The shaders are picked through ModelD3D9ShaderSelect (tests put their own
// in place); it answers 1 when the pair for the key words is set.
// Main thread only, inside the deferred model draw.
#pragma once
#include "model/model_d3d9_material.h"
#include "model/model_records.h"

namespace DuZiz {

using ModelD3D9ShaderSelect = int (*)(const D3D9ModelShaderKey& words);
// Null puts the built-in selection back; returns the one in place.
ModelD3D9ShaderSelect SetModelD3D9ShaderSelect(ModelD3D9ShaderSelect select);

// The fixed-function vertex format of a system-memory vertex with
// `sets` four-float coordinate sets (at most 8 are declared).
uint32_t MDL_D3D9_CpuVertexFvf(int sets);
// Outline colour as D3DCOLOR, each channel clamped to 0-1.
uint32_t MDL_D3D9_OutlineColor(const float colour[4]);
// The outline width after the minimum screen width (dotWidth, 1.125 when
// below 1e-7) is applied, given the width d that w projects to.
float MDL_D3D9_OutlineWidthForScreen(float w, double dotWidth, double projected);

int MDL_D3D9_BeginModelDraw(ModelHandleRecord* model);
// listIndex < 0: all lists. 0.
int MDL_D3D9_DrawMesh(ModelMesh* mesh, int listIndex);

} // namespace DuZiz
