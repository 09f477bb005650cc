// The Direct3D 9 back end's shader objects: the shader-code sources, the
// base shaders of 2D drawing (one 2D vertex shader, the untextured and the
// textured/blend pixel-shader families, the mask shaders), the decision
// whether programmable shaders are used at all (g_GraphicsSystemState.
// programmableShaders), and the release of every shader object. Any shader
// failure leaves the back end on the fixed-function path; it never fails
// the start.
// The sources are built into the program (d3d9_shader_images.inc, written
// by tools/d3d9_shaders): the archive of the base programs and the model
// code table; the filter programs' archive belongs to the GPU filters.
// The model lighting combination tables are built with the sources.
// Main thread only.
#pragma once
#include <d3d9.h>
#include <cstdint>

namespace DuZiz {

struct D3D9BaseShaders {
    IDirect3DVertexShader9* vertex2D;
    IDirect3DPixelShader9* untextured[7 * 2];          // [type][ach]
    IDirect3DPixelShader9* textured[4 * 7 * 2 * 2 * 2];   // [blend][type][igcolor][igtalpha][ach]
    IDirect3DPixelShader9* mask;
    IDirect3DPixelShader9* channelMask[4];               // a, r, g, b
    IDirect3DPixelShader9* channelMaskReverse[4];
};
extern D3D9BaseShaders g_D3D9BaseShaders;

// Numbers of the non-increasing light-type sequences (values 0-3).
struct D3D9LightCombinationTables {
    int sixSlotCount, threeSlotCount, reducedCount;      // 84, 20, 10
    short sixSlot[4][4][4][4][4][4];
    short threeSlot[4][4][4];
    short reduced[4][4][4];                             // values 0, 1, 3; -1 elsewhere
};
extern D3D9LightCombinationTables g_D3D9LightTables;
void BuildD3D9LightCombinationTables(D3D9LightCombinationTables* tables);

int D3D9BasePixelShaderIndex(int blendGroup, int type, int ignoreColor, int ignoreTextureAlpha, int alphaChannel);
int D3D9UntexturedPixelShaderIndex(int type, int alphaChannel);
// The shader of a slot of the textured family (or of the untextured one).
IDirect3DPixelShader9* D3D9BasePixelShader(int slot, int untextured);

// 1 when the sources are open, 0 on failure (everything freed).
int Graphics_D3D9_ShaderCode_Setup();
int Graphics_D3D9_ShaderCode_Terminate();
int Graphics_D3D9_ShaderCode_ReleaseExtraA();
int Graphics_D3D9_ShaderCode_ReleaseExtraB();
int Graphics_D3D9_Shader_CreateBase();
int Graphics_D3D9_Shader_ReleaseAll();
int Graphics_D3D9_Shader_UpdateLightIndex();
// The model programs of a vertex and a pixel word (-1 leaves that shader
// as it is), made from the code table on first use and set through the
// state cache; 1 when set, 0 with shaders off or a program missing. The
// per-pixel words are taken but no per-pixel program exists.
int Graphics_D3D9_Shader_SelectModelShaders(int vertexWord, int perPixelVertexWord, int pixelWord,
                                            int perPixelPixelWord);

// Where the shader programs come from: the byte code of a named file of
// the base shader archive (open sources only), or null. Replaceable (tests).
using D3D9ShaderFileLookup = const DWORD* (*)(const char* name);
extern D3D9ShaderFileLookup g_D3D9ShaderFileLookup;
// Opens the built-in sources (the base archive and the model code table);
// 1 or 0. Replaceable (tests).
using D3D9ShaderSourceOpen = int (*)();
extern D3D9ShaderSourceOpen g_D3D9ShaderSourceOpen;

// The model code table: numbered code blocks, null where none.
constexpr int kD3D9ModelCodeBlocks = 512;

// Block numbers of the model programs, from the words of the model shader
// key (digits: vertex word specular 1 x 2, lights 2 x 20, fog 40 x 4, normal
// map 160 x 2, skinning 320 x 3, 960 x 4 reserved, family 3840 x 3; pixel
// word specular 1 x 2, lights 2 x 10, the material digits from 20 on).
// Programs exist for: the per-vertex family without fog or normal maps,
// rigid or four-bone, with no light (unlit) or one directional light in
// slot 0 (lights digit 10), specular or not (blocks 0-7: specular + 2 x
// light + 4 x four-bone); the outline family without fog, rigid or
// four-bone (blocks 8-9); the pixel program of a plain material with no
// maps, ramps or layers beyond the first, specular or not, its lights
// digit 0 or 4 (blocks 256-257). -1 for every other word.
inline int D3D9ModelVertexProgram(int word) {
    if (word < 0 || word >= 3 * 3840) return -1;
    const int specular = word % 2, lights = word / 2 % 20, fog = word / 40 % 4, normalMap = word / 160 % 2,
              skinning = word / 320 % 3, reserved = word / 960 % 4, family = word / 3840;
    if (fog || normalMap || reserved || skinning > 1) return -1;
    if (family == 0 && (lights == 0 || lights == 10)) return specular + 2 * (lights == 10) + 4 * skinning;
    if (family == 2 && !specular && !lights) return 8 + skinning;
    return -1;
}
inline int D3D9ModelPixelProgram(int word) {
    if (word < 0 || word >= 20) return -1;
    const int lights = word / 2 % 10;
    return lights == 0 || lights == 4 ? 256 + word % 2 : -1;
}
struct D3D9ModelCodeTable {
    const uint8_t* code[kD3D9ModelCodeBlocks];
    int size[kD3D9ModelCodeBlocks];
};
extern D3D9ModelCodeTable g_D3D9ModelCode;

} // namespace DuZiz
