// The Direct3D 9 model side's texture stages: which textures a mesh binds
// to which samplers (with their address and filter states) and, without
// shaders, how the texture stages combine them; and the plain one-texture
// stages of the toon outline. The description's textures are handles (0
// none); they are turned into the graphs' or shadow maps' textures when the
// description is applied (a handle that is no live graph or shadow map
// binds nothing).
//
// Sampler filter rows by a texture's filter mode (out-of-range modes take
// row 0): 0 point/point/none, 1 linear/linear/none, 2 anisotropic/linear/
// linear (min/mag/mip).
// Main thread only.
#pragma once
#include "graphics/d3d9/d3d9_blend.h"
#include "model/model_records.h"

namespace DuZiz {

inline void* MDL_D3D9_HandleTexture(int handle) { return reinterpret_cast<void*>(static_cast<intptr_t>(handle)); }
inline int MDL_D3D9_TextureHandle(const void* texture) { return static_cast<int>(reinterpret_cast<intptr_t>(texture)); }

// The graph handle a model texture shows, and the one of its sphere-map use
// (blendType: the material's sphere blend type). 0 for an index outside the
// model's textures.
int MDL_D3D9_ResolveTexture(const ModelHandleRecord* model, int index);
int MDL_D3D9_ResolveSphereTexture(const ModelHandleRecord* model, int index, int blendType);

void MDL_D3D9_SetupTextureStages(BlendStageDescription* desc, ModelMesh* mesh, bool shaderMode, int specular);
void MDL_D3D9_SetupPlainTextureStages(BlendStageDescription* desc, ModelMesh* mesh, bool shaderMode);

// Applies desc (handles resolved) through the back end's blend stages.
void MDL_D3D9_ApplyStages(const BlendStageDescription& desc, bool shaderMode);

} // namespace DuZiz
