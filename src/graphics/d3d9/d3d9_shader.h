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

// Vertex float register (area 0) of the 2D vertex shader's mapping from
// draw-target pixels to clip space, (2 / width, -2 / height, -1 - 2 x /
// width, 1 + 2 y / height), written by the viewport setter. It lies in the
// free span between the shadow-map matrices (c44-c55) and the model
// programs' texture rows (c88-c89), so no other constant overwrites it.
constexpr int kD3D9PixelToClipRegister = 60;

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
// The light, fog and shadow part of the model shader words, kept up to
// date by every light, lighting, fog and shadow-map change while shaders
// are on: light types of slots 0-2 (0-5 for the per-pixel word) by the
// combination tables, the fog mode (0 while fog is off) and whether a
// shadow map is set. A spot light counts as a point light in the pixel
// word (the per-vertex pair lights in the vertex program).
struct D3D9ModelLightIndex {
    int vertex;           // 2 x (three-slot + 20 x (fog + 24 x shadow))
    int pixel;            // 2 x (reduced three-slot + 9600 x shadow)
    int perPixelVertex;   // fog + 24 x shadow
    int perPixelPixel;    // 2 x six-slot + 80640 x shadow
    int extraLights;      // lights 3-5 in use: bit 0 light 3, bit 1 light 4, bit 2 light 5
};
extern D3D9ModelLightIndex g_D3D9ModelLightIndex;
int Graphics_D3D9_Shader_UpdateLightIndex();
// The `lighting` of D3D9ModelVertexProgram for the device's state: 0
// lighting off, 1 on, 2 on with light 3 in use.
int D3D9ModelProgramLighting();
// The model programs of a vertex and a pixel word (-1 leaves that shader
// as it is), made from the code table on first use and set through the
// state cache; 1 when set, 0 with shaders off or a program missing. The
// per-vertex pair is used wherever it can be; on a shader model 3 device
// the per-pixel lighting pair of the per-pixel words (both words given, no
// toon material) is tried when it cannot, and always for a light in slot 4
// or 5, which the per-vertex programs do not see. Without the per-pixel
// pair such a light has no program to light it (0).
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
// map 160 x 2, skinning 320 x 3, shadow 960 x 2, 1920 x 2 reserved, family
// 3840 x 3; pixel word specular 1 x 2, lights 2 x 10, the material digits
// from 20 on, shadow 19200 x 2).
// The vertex programs read the light types and the fog mode from the
// boolean registers, so one program serves every light configuration and
// every fog mode. `lighting` says what the device lights with: 0 lighting
// off, 1 on (with lights 0-2 or with none: the lit program still gives the
// global ambient and emissive colour), 2 on with light 3 in use
// (D3D9ModelProgramLighting).
// Vertex blocks, the per-vertex family without shadow:
// - 0-11: specular + 2 x lit + 4 x skinning (rigid, four or eight bones),
//   lights 0-2; unlit normal-mapped vertices use these too (their
//   declaration gives the same inputs);
// - 16-18: 16 + skinning, lights 0-3 without specular;
// - 24-26: 24 + skinning, lights 0-3 with specular, of shader model 3 (past
//   the model 2 instruction limit): drawn only on a device with model 3
//   and with the model 3 twin of the pixel program (D3D9ModelPixelProgram3);
// - 20-22: 20 + skinning, normal-mapped, lit by lights 0-2 without
//   specular, the diffuse term left to the pixel program;
// - 12-14: the outline family.
// Pixel blocks, plain materials, any lights:
// - 256-275: 256 + specular + 2 x specular map + 4 x (second layer's
//   blend type + 1); a specular map without specular counts as none;
// - 280-284: 280 + second layer digit, normal-mapped and lit (`lighting`
//   1, no specular); unlit, the map plays no part.
// -1 for every other word: that list goes the fixed-function way.
inline int D3D9ModelVertexProgram(int word, int lighting) {
    if (word < 0 || word >= 3 * 3840) return -1;
    const int specular = word % 2, lights = word / 2 % 20, normalMap = word / 160 % 2, skinning = word / 320 % 3,
              shadow = word / 960 % 2, reserved = word / 1920 % 2, family = word / 3840;
    if (shadow || reserved || (normalMap && family != 0)) return -1;
    if (family == 0 && normalMap && lighting) return lighting == 1 && !specular ? 20 + skinning : -1;
    if (family == 0 && lighting == 2) return specular ? 24 + skinning : 16 + skinning;
    if (family == 0) return specular + 2 * (lighting ? 1 : 0) + 4 * skinning;
    if (family == 2 && !specular && !lights) return 12 + skinning;
    return -1;
}
inline int D3D9ModelPixelProgram(int word, int lighting) {
    if (word < 0 || word >= 19200) return -1;
    const int specular = word % 2, normalMap = word / 20 % 2, toonDigits = word / 80 % 48, layer = word / 3840;
    const int specularMap = specular ? word / 40 % 2 : 0;   // nothing to multiply without specular
    if (toonDigits) return -1;
    if (normalMap && lighting) return lighting == 1 && !specular ? 280 + layer : -1;
    return 256 + specular + 2 * specularMap + 4 * layer;
}
inline bool D3D9ModelProgramIsModel3(int vertexBlock) { return vertexBlock >= 24 && vertexBlock <= 26; }
// The shader model 3 twin of a plain material's pixel program without
// normal map (blocks 288-307: 288 + specular + 2 x specular map + 4 x
// second layer digit); -1 for every other word.
inline int D3D9ModelPixelProgram3(int word) {
    const int block = D3D9ModelPixelProgram(word, 0);
    if (block < 0 || word / 20 % 2) return -1;
    const int specular = word % 2, specularMap = specular ? word / 40 % 2 : 0;
    return 288 + specular + 2 * specularMap + 4 * (word / 3840);
}
// Toon materials, marked by the toon digit of the pixel word (1920; toon 2
// also has 960). Their vertex programs follow the pixel word's material
// type: toon or toon 2, rigid, four- or eight-bone, specular or not
// (blocks 200-211: specular + 2 x skinning + 6 x toon 2; the vertex
// word's light and fog digits are read from the boolean registers as
// above; normal maps and shadow have none). Their pixel programs (blocks
// 400-459) take for toon the multiplying diffuse gradation (toon 2 always
// multiplies and has no such digit) and the additive
// specular gradation (without it and with specular, the specular
// gradation blends by its alpha) and for toon 2 the sphere map digit, and
// the second diffuse layer's digit; the light and specular-map digits do
// not change them, a normal map or shadow has none.
inline bool D3D9ModelToonWord(int pixelWord) { return pixelWord >= 0 && pixelWord < 230400 && pixelWord / 1920 % 2; }
inline int D3D9ModelToonVertexProgram(int word, int pixelWord) {
    if (word < 0 || word >= 3840 || !D3D9ModelToonWord(pixelWord)) return -1;
    const int specular = word % 2, normalMap = word / 160 % 2, skinning = word / 320 % 3, shadow = word / 960 % 2,
              reserved = word / 1920 % 2;
    if (normalMap || shadow || reserved) return -1;
    return 200 + specular + 2 * skinning + 6 * (pixelWord / 960 % 2);
}
inline int D3D9ModelToonPixelProgram(int word) {
    if (!D3D9ModelToonWord(word)) return -1;
    const int normalMap = word / 20 % 2, addSpecular = word / 80 % 2, multiply = word / 160 % 2, sphere = word / 320 % 3,
              toon2 = word / 960 % 2, layer = word / 3840 % 5, shadow = word / 19200 % 2;
    if (normalMap || shadow || (toon2 ? addSpecular || multiply : sphere)) return -1;
    // Toon: no specular, additive or blended specular gradation.
    const int kind = toon2 ? 3 + sphere : addSpecular ? 1 : word % 2 ? 2 : 0;
    return 400 + multiply + 2 * kind + 12 * layer;
}
// The per-pixel lighting pair (shader model 3 only), for plain materials
// lit by at least one light (the light digit of the per-pixel pixel word
// is not 0) without normal map or shadow. Per-pixel vertex word: fog 1 x
// 4, normal map 4 x 2, skinning 8 x 3, shadow 24 x 2; its programs (blocks
// 32-34: 32 + skinning) serve every fog mode. Per-pixel pixel word:
// specular 1 x 2, lights 2 x 84, normal map 168 x 2, specular map 336 x 2,
// additive specular gradation 672 x 2, multiplying diffuse gradation 1344
// x 2, sphere map 2688 x 3, toon 2 8064 x 2, second layer 16128 x 5,
// shadow 80640 x 2, toon 161280 x 2; its programs (blocks 320-339: 320 +
// specular + 2 x specular map + 4 x second layer digit) light lights 0-5
// by the flags in pixel registers c74-c79 (kD3D9PixelLightFlagsRegister),
// so one program serves every light configuration.
constexpr int kD3D9PixelLightFlagsRegister = 74;
inline int D3D9ModelPerPixelVertexProgram(int word) {
    if (word < 0 || word >= 24) return -1;   // the shadow digit has none
    const int normalMap = word / 4 % 2, skinning = word / 8 % 3;
    return normalMap ? -1 : 32 + skinning;
}
inline int D3D9ModelPerPixelPixelProgram(int word) {
    if (word < 0 || word >= 80640) return -1;   // shadow and toon have none
    const int specular = word % 2, lights = word / 2 % 84, materialDigits = word / 168 % 96, layer = word / 16128;
    // Of the material digits only the specular map (336) has a program.
    if (!lights || (materialDigits & ~2)) return -1;
    const int specularMap = specular ? materialDigits / 2 : 0;
    return 320 + specular + 2 * specularMap + 4 * layer;
}
struct D3D9ModelCodeTable {
    const uint8_t* code[kD3D9ModelCodeBlocks];
    int size[kD3D9ModelCodeBlocks];
};
extern D3D9ModelCodeTable g_D3D9ModelCode;

} // namespace DuZiz
