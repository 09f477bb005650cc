// The Direct3D 9 model side's render state: what a model draw sets once
// when it begins (depth, fill, shading, anisotropy, the constant areas and
// the premultiplied-alpha register) and what each mesh sets before its
// lists are drawn (device material, cull mode, specular, material sources,
// lighting, the blend head of its texture-stage description and the
// material's digits in the four words that pick the built-in model
// shaders).
//
// Shader-key digits (weight x values), by word:
//   VertexKey: specular 1 x 2, lights 2 x 20, fog 40 x 4, normal map 160 x 2,
//     skinning 320 x 3, shader family 3840 x 3 (2 = outline).
//   PixelKey: specular 1 x 2, lights 2 x 10, normal map 20 x 2, specular
//     map 40 x 2, additive specular ramp 80 x 2, multiplying diffuse ramp
//     160 x 2, sphere 320 x 3, toon 2 960 x 2, toon 1920 x 2, second
//     diffuse layer 3840 x 5, special type 230400 x 9.
//   PerPixelVertexKey: normal map 4, skinning 8 x 3.
//   PerPixelPixelKey: specular 1 x 2, lights 2 x 84, normal map 168 x 2,
//     specular map 336 x 2, additive specular ramp 672 x 2, multiplying
//     diffuse ramp 1344 x 2, sphere 2688 x 3, toon 2 8064 x 2, second
//     diffuse layer 16128 x 5, toon 161280 x 2.
//
// The description's stage textures hold graph or shadow-map handles on
// the model side; they become textures only when the stages are applied.
// Main thread only.
#pragma once
#include "graphics/d3d9/d3d9_blend.h"
#include "model/model_records.h"
#include <cstdint>

namespace DuZiz {

struct D3D9ModelShaderKey {
    int32_t VertexKey;
    int32_t PerPixelVertexKey;
    int32_t PixelKey;
    int32_t PerPixelPixelKey;
};

// The base key of the lights, fog and shadow maps in effect, as the back
// end last noted them; the model draw takes it at the start of every mesh.
D3D9ModelShaderKey MDL_D3D9_BaseShaderKey();
// Sets the built-in model programs of the key words; 1 when set, 0 when a
// program is missing or the shaders are off (the fixed-function path draws).
int MDL_D3D9_SelectModelShaders(const D3D9ModelShaderKey& words);

// Pixel register 22 = (premultiplied-alpha flag, shader colour / 255).
void MDL_D3D9_WriteShaderColorRegister(const ModelHandleRecord* model);

// Once per model draw; 0.
int MDL_D3D9_SetupModelRenderState(ModelHandleRecord* model);
// Once per mesh: fills desc's blend head, *specular and the key words.
// The words come in as the base words taken before the call; what the
// call's lighting change does to the base is carried into them.
// False (nothing changed) when the mesh is too transparent to draw.
bool MDL_D3D9_SetupMaterial(int32_t* vertexKey, int32_t* pixelKey, int32_t* perPixelVertexKey,
                            int32_t* perPixelPixelKey, BlendStageDescription* desc, ModelMesh* mesh, int* specular);

// The mesh's blend mode and parameter (the material's where the mesh says -1).
int MDL_D3D9_MeshBlendMode(const ModelMesh* mesh);
int MDL_D3D9_MeshBlendParam(const ModelMesh* mesh);
// (truncate(p x opacity) << 24) | 0xFFFFFF, p limited to 0-255 first.
uint32_t MDL_D3D9_OpacityFactor(int param, float opacity);

} // namespace DuZiz
