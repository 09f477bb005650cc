// The Direct3D 11 model mesh draw with its render state, materials and
// textures: the model's depth, anisotropy and fill states before its
// meshes, each mesh's material colours, culling, blending and texture
// slots, the indexed draw of every triangle list (in batches of queued
// copies for instanced bases), and the toon outline pass.
//
// Model blend modes: 0, 4, 10, 11 and 14 are the library's modes of the
// same number; 1 and 2 become 17 and 18 with premultiplied alpha; 3 is 16;
// every other value leaves the blend state as it was.
// A mesh whose (scaled) diffuse alpha is at most 1e-7 is not drawn at all.
// A list without a buffer block (refused by the buffer build) is skipped.
//
// Texture slots: 0 diffuse (white default), 1 normal map, 2 specular
// (white default), 3 and 4 toon gradations, 5 sphere map, 6 colour lookup
// volume, 7 second diffuse layer, 8 to 10 shadow maps; user shader textures
// override slots 0 to 15 in user-shader mode.
//
// Callers: the model dispatch (model_device.h) while Direct3D 11 draws.
// Main thread only.
#pragma once
#include "model/model_records.h"
#include <d3d11.h>

namespace DuZiz {

int MDL_D3D11_SetupModelDrawState(ModelHandleRecord* model);
int MDL_D3D11_RestoreWorldMatrix();
// False when the mesh is fully transparent (nothing is changed then).
bool MDL_D3D11_SetupMeshMaterial(ModelMesh* mesh);
void MDL_D3D11_SetupOutlineMaterial(ModelMesh* mesh, float width);
// The library blend mode of a model blend mode, -1 to leave the state.
int MDL_D3D11_LibraryBlendMode(int modelBlendMode, int premultiplied);

void MDL_D3D11_SetupMeshTextures(ModelMesh* mesh);
void MDL_D3D11_SetDefaultTexture();
ID3D11ShaderResourceView* MDL_D3D11_GetGraphTextureView(int graphHandle);
ID3D11ShaderResourceView* MDL_D3D11_GetShadowMapTextureView(int shadowMapHandle);
ID3D11ShaderResourceView* MDL_D3D11_GetModelTextureView(const ModelTexture* texture);
ID3D11ShaderResourceView* MDL_D3D11_GetDefaultTextureView();

// `listIndex` negative: every list of the mesh.
int MDL_D3D11_DrawMesh(ModelMesh* mesh, int listIndex);
int MDL_D3D11_BeginModelDraw(ModelHandleRecord* model);
int MDL_D3D11_EndModelDraw();

} // namespace DuZiz
