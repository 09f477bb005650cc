// The Direct3D 11 model shaders: the model shader table (2,476 compiled
// programs in 18 groups, unpacked on first use from the text image held in
// the program), the shader objects made from it one at a time when first
// needed, the six input layouts of the model vertex kinds, and the choice
// of a vertex and pixel shader pair for one triangle list.
//
// The image (written by tools/d3d11_shaders/make_model_shader_image):
// 2,476 little-endian 16-bit code sizes (4,952 bytes, 0 for an entry
// without code) followed by the codes of the non-empty entries in entry
// order. An image whose header is cut or whose sizes run past its end is
// refused with a log line and leaves the table empty.
//
// Entries no selection reaches hold no code (22): group 5 [0..5] (material
// types 0 to 2 never take that group), group 11 [4..11], [14], [15], [18],
// [19], [22], [23] (no toon option set lands there) and group 13 [6], [7].
//
// The skinning matrices reach the vertex stage as a 162 x 1 float texture
// in view slot 16 (`MDL_D3D11_BindSkinRows`), copied from the skinning
// constants before each skinned draw: the shader compiler of the build
// cannot index a constant array by a vertex value.
//
// Callers: the mesh draw (model_d3d11_draw.h); the back end releases the
// shader objects and layouts with its own and frees the table at its end.
// Main thread only; the table set-up runs under the graph handle type's
// lock.
#pragma once
#include "graphics/gpu/d3d11_shader.h"
#include "model/model_records.h"
#include <d3d11.h>
#include <cstddef>
#include <cstdint>

namespace DuZiz {

constexpr int kModelShaderEntries = 2476;
constexpr int kModelShaderGroups = 18;
constexpr int kModelShaderHeaderBytes = kModelShaderEntries * 2;   // 4,952
constexpr int kModelSkinRowsSlot = 16;

// First entry of each group, and the total as a nineteenth value.
extern const int kModelShaderGroupFirst[kModelShaderGroups + 1];
// 1 for the vertex groups (1, 6 to 10), 0 for the pixel groups.
extern const uint8_t kModelShaderGroupIsVertex[kModelShaderGroups];

extern D3D11ShaderCode ModelShaderTable[kModelShaderEntries];
extern IUnknown* ModelShaderObjects[kModelShaderEntries];
extern ID3D11InputLayout* ModelInputLayouts[2][3];   // [bump][vertex kind]
extern int ModelShaderArchiveReady;
// Non-zero prefers the light-count pair whenever it has code; never set.
extern int PreferLightCountShaders;

// Fills `table` from an unpacked image of `size` bytes: 0, or -1 with a log
// line (and every entry empty) when the header is cut or a code runs past
// the end.
int MDL_D3D11_FillShaderTable(const uint8_t* image, size_t size, D3D11ShaderCode* table);

// 1 when the table is ready, 0 when the image cannot be unpacked.
int Graphics_D3D11_ShaderArchive_Model_Setup();
// Frees the unpacked image and empties the table; 1.
int Graphics_D3D11_ShaderArchive_Model_Terminate();
// Releases every model shader object (the back end's shader release).
void Graphics_D3D11_ReleaseModelShaders();
// Releases the six model input layouts and the skinning texture.
int Graphics_D3D11_InputLayout_Model_ReleaseAll();
// 0 when the layout for (bump, kind) exists afterwards; -1 without a
// device or when its signature shader or the layout cannot be made.
int Graphics_D3D11_InputLayout_Model_Create(int bump, int kind);

// The selection inputs of one triangle list (names as in the shader
// choice) and the chosen entries.
struct ModelShaderInputs {
    int outline;       // 1 the toon outline pass
    int shadowDraw;    // a shadow map is the draw target
    int altMode;       // ModelAltRenderMode == 1
    int lighting;      // the back end's lighting switch
    int type;          // material type
    int kind, bump, alpha, shadow, fog, layer, gradMul, specAdd, sphere;
    int lights;        // enabled device lights (0 to 6)
    int t[3];          // types of device lights 0 to 2 (0 off)
};
struct ModelShaderChoice {
    int vertexB, pixelB;   // always chosen
    int vertexA, pixelA;   // the light-count pair, -1 when there is none
    int useA;              // pair A is always used (alternative render mode)
};
ModelShaderChoice MDL_D3D11_ChooseShaders(const ModelShaderInputs& in);
// Light-type and light-kind combinations of a triple (0 for one that is not
// sorted).
int MDL_D3D11_LightTypeCombination(int t0, int t1, int t2);
int MDL_D3D11_LightKindCombination(int t0, int t1, int t2);

// The type of the material a model material copies; 0 (plain) for a copy
// that names none, as on Direct3D 9.
inline int MDL_D3D11_MaterialType(const ModelMaterial& m) { return m.BaseMaterial ? m.BaseMaterial->Type : 0; }

// For one list of `mesh` (vertex type 0 to 3) in the mesh pass (outline 0)
// or the outline pass (1): 1 when shaders and layout are in place, 0 when
// nothing is to be drawn for the list.
int MDL_D3D11_ShaderSetup(ModelMesh* mesh, int vertexType, int outline);
// Copies the skinning constants into the skinning texture and binds it to
// view slot 16; 0, or -1 when the texture cannot be made.
int MDL_D3D11_BindSkinRows();

} // namespace DuZiz
