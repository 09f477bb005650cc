// The Direct3D 11 back end's built-in shaders: the compiled code images
// held in the program (6-bit text of an LZ-packed image, unpacked in place
// on first use), their split into shader sets, the shader objects made
// from them, and the light-combination index tables.
// A code image is a table of N 16-bit little-endian lengths followed by the
// N byte codes back to back; a zero length has no code and no pointer.
// Base image (293 entries): the eight standard-draw vertex shaders (one per
// vertex format, labelled as in kD3D11StandardVertexShaderNames), 14
// untextured and 224 textured fixed-function-compatible pixel shaders, the
// mask and reversed-mask programs (1, 1, 4, 4), the simple-blit vertex
// shader, its eight-coordinate form and its pixel shader, and the
// multiply's 2 untextured and 32 textured pixel shaders (the plain group's
// colour, with white for the pixels that fail the alpha test, so that they
// leave the target as it was; indexed like one group of the fixed-function
// tables: alpha variant, and 8 x block + 4 x ignore-colour + 2 x
// ignore-alpha + alpha variant). The second image
// (512 entries) is split but unused. The filter image is an archive the GPU
// filters open by file name.
// The images come from tools/d3d11_shaders (compiled HLSL); an image that
// does not unpack or whose table runs past its code fails the load, which
// fails the back end's start with the error report.
// Main thread only.
#pragma once
#include <d3d11.h>
#include <cstdint>

namespace DuZiz {

struct ArchiveRecord;

struct D3D11ShaderCode {
    const void* code;   // inside a decoded image; null for a zero length
    int length;
};

constexpr int kD3D11BaseImageEntries = 293;
constexpr int kD3D11SecondImageEntries = 512;
constexpr int kD3D11StandardVertexShaders = 8;
constexpr int kD3D11UntexturedPixelShaders = 14;
constexpr int kD3D11TexturedPixelShaders = 224;
constexpr int kD3D11MultiplyUntexturedPixelShaders = 2;
constexpr int kD3D11MultiplyTexturedPixelShaders = 32;

extern const char* const kD3D11StandardVertexShaderNames[kD3D11StandardVertexShaders];

// The base sets, in image order.
struct D3D11BaseShaderCodes {
    D3D11ShaderCode standardVertex[kD3D11StandardVertexShaders];
    D3D11ShaderCode untexturedPixel[kD3D11UntexturedPixelShaders];
    D3D11ShaderCode texturedPixel[kD3D11TexturedPixelShaders];
    D3D11ShaderCode maskPixel;
    D3D11ShaderCode reversedMaskPixel;
    D3D11ShaderCode maskPixelByChannel[4];
    D3D11ShaderCode reversedMaskPixelByChannel[4];
    D3D11ShaderCode blitVertex;
    D3D11ShaderCode blit8Vertex;
    D3D11ShaderCode blitPixel;
    D3D11ShaderCode multiplyUntexturedPixel[kD3D11MultiplyUntexturedPixelShaders];
    D3D11ShaderCode multiplyTexturedPixel[kD3D11MultiplyTexturedPixelShaders];
};
struct D3D11BaseShaders {
    ID3D11VertexShader* standardVertex[kD3D11StandardVertexShaders];
    ID3D11PixelShader* untexturedPixel[kD3D11UntexturedPixelShaders];
    ID3D11PixelShader* texturedPixel[kD3D11TexturedPixelShaders];
    ID3D11PixelShader* maskPixel;
    ID3D11PixelShader* reversedMaskPixel;
    ID3D11PixelShader* maskPixelByChannel[4];
    ID3D11PixelShader* reversedMaskPixelByChannel[4];
    ID3D11VertexShader* blitVertex;
    ID3D11VertexShader* blit8Vertex;
    ID3D11PixelShader* blitPixel;
    ID3D11PixelShader* multiplyUntexturedPixel[kD3D11MultiplyUntexturedPixelShaders];
    ID3D11PixelShader* multiplyTexturedPixel[kD3D11MultiplyTexturedPixelShaders];
};

struct D3D11ShaderState {
    int baseCodeLoaded;
    int shadersUsable;             // 1 after a successful creation
    uint8_t* baseImage;            // decoded images (tracked memory)
    uint8_t* secondImage;
    uint8_t* filterImage;
    size_t filterImageSize;
    D3D11BaseShaderCodes codes;
    D3D11ShaderCode secondCodes[kD3D11SecondImageEntries];
    D3D11BaseShaders shaders;
};
extern D3D11ShaderState g_D3D11Shaders;
// The filter shaders' archive, open while the base code is loaded.
ArchiveRecord* Graphics_D3D11_FilterShaderArchive();

// Light-combination tables: six lights t1 >= ... >= t6 of types 0-3 (84
// numbers, index t1*1024 + t2*256 + t3*64 + t4*16 + t5*4 + t6), three lights
// (20 numbers, t1*16 + t2*4 + t3), and three lights of types {0, 1, 3} by
// position p1 >= p2 >= p3 (10 numbers, p1*9 + p2*3 + p3; the reverse bytes
// hold the types). Unlisted indices hold -1.
struct D3D11LightIndexTables {
    int16_t six[4096];
    uint8_t sixTypes[84][6];
    int16_t three[64];
    uint8_t threeTypes[20][3];
    int16_t threeNoSpot[27];
    uint8_t threeNoSpotTypes[10][3];
};
extern D3D11LightIndexTables g_D3D11LightIndexTables;
void Graphics_D3D11_BuildLightIndexTables();

// Walks `count` lengths from *lengths and code from *code, filling
// `entries`, and leaves both cursors behind the last entry. `codeEnd`
// bounds the code area: an entry running past it makes the call return -1
// (entries from there on stay empty); else 0.
int Graphics_D3D11_AssignShaderCodes(const uint8_t** lengths, const uint8_t** code, D3D11ShaderCode* entries,
                                     int count, const uint8_t* codeEnd);

// 1 when the base, second and filter images are decoded and split (a second
// call returns 1 at once), 0 on failure with every buffer freed.
int Graphics_D3D11_LoadBaseShaderCode();
// Frees the decoded images and closes the filter archive (final shutdown).
void Graphics_D3D11_FreeBaseShaderCode();
// Releases every shader object, loads the code and creates all base sets.
// 0; -1 with the failing set and entry logged (shaders usable is 0 then).
int Graphics_D3D11_CreateBaseShaders();
// Unbinds the cached shaders and releases every shader object. -1 without
// a device, else 0.
int Graphics_D3D11_ReleaseAllShaders();

// The state cache's and model code's predicate: value non-zero, mode not 5.
inline int Graphics_D3D11_IsActiveSetting(int value, int mode) { return value != 0 && mode != 5 ? 1 : 0; }

} // namespace DuZiz
