// The Direct3D 11 back end's standard 3D drawing programs: the 3D code
// image (2,822 entries, unpacked under the graph handle type's lock on the
// first 3D draw), its sets and shader objects, the entry numbering shared
// with the writer in tools/d3d11_shaders, and the choice of the programs
// for a 3D draw from the lights, specular, fog, blend group and draw
// target.
// Sets, in image order, and how an entry number is made (format 0 is the
// 48-byte lit vertex, 1 the 88-byte vertex with tangent frame; rt 1 a
// floating-point draw target; group the blend row's pixel-stage group):
//   basic vertex        8  format * 4 + specular * 2 + fog
//   per-pixel lit pixel 2352 ((six-light number * 7 + group) * 2 + rt) * 2 + fog
//   shadow-map vertex   2  format
//   unlit vertex        4  format * 2 + specular
//   vertex-lit vertex   160 ((three-light number * 2 + format) * 2 + specular) * 2 + fog
//   shadow-map pixel    2  rt
//   unlit pixel         14 group * 2 + rt
//   vertex-lit pixel    280 ((no-spot number * 7 + group) * 2 + rt) * 2 + fog
// The batch draws the 48-byte format: the format-1 entries serve callers
// that bind the 88-byte layout themselves.
// Main thread only, except the decode (under the graph type's lock).
#pragma once
#include <cstdint>

struct ID3D11VertexShader;
struct ID3D11PixelShader;

namespace DuZiz {

struct D3D11ShaderCode;

constexpr int kD3D11ThreeDImageEntries = 2822;
constexpr int kD3D11ThreeDBasicVertex = 8;
constexpr int kD3D11ThreeDPixelLitPixel = 2352;
constexpr int kD3D11ThreeDShadowVertex = 2;
constexpr int kD3D11ThreeDUnlitVertex = 4;
constexpr int kD3D11ThreeDVertexLitVertex = 160;
constexpr int kD3D11ThreeDShadowPixel = 2;
constexpr int kD3D11ThreeDUnlitPixel = 14;
constexpr int kD3D11ThreeDVertexLitPixel = 280;

constexpr int D3D11ThreeDBasicVertexIndex(int format, int specular, int fog) { return format * 4 + specular * 2 + fog; }
constexpr int D3D11ThreeDPixelLitIndex(int six, int group, int rt, int fog) { return ((six * 7 + group) * 2 + rt) * 2 + fog; }
constexpr int D3D11ThreeDUnlitVertexIndex(int format, int specular) { return format * 2 + specular; }
constexpr int D3D11ThreeDVertexLitVertexIndex(int three, int format, int specular, int fog) {
    return ((three * 2 + format) * 2 + specular) * 2 + fog;
}
constexpr int D3D11ThreeDUnlitPixelIndex(int group, int rt) { return group * 2 + rt; }
constexpr int D3D11ThreeDVertexLitPixelIndex(int noSpot, int group, int rt, int fog) {
    return ((noSpot * 7 + group) * 2 + rt) * 2 + fog;
}

struct D3D11ThreeDShaderState {
    int loaded;
    uint8_t* image;
    const D3D11ShaderCode* basicVertex;      // each points into codes
    const D3D11ShaderCode* pixelLitPixel;
    const D3D11ShaderCode* shadowVertex;
    const D3D11ShaderCode* unlitVertex;
    const D3D11ShaderCode* vertexLitVertex;
    const D3D11ShaderCode* shadowPixel;
    const D3D11ShaderCode* unlitPixel;
    const D3D11ShaderCode* vertexLitPixel;
    // Objects per entry, in image order (vertex and pixel entries mixed:
    // each slot holds the kind its set makes), null until created.
    void* objects[kD3D11ThreeDImageEntries];
};
extern D3D11ThreeDShaderState g_D3D11ThreeDShaders;

// 1 when the 3D image is decoded and split (at once when it is), 0 on
// failure with the buffer freed.
int Graphics_D3D11_Load3DShaderCode();
int Graphics_D3D11_Free3DShaderCode();
// Releases the 3D sets' shader objects.
void Graphics_D3D11_Release3DShaders();

// The inputs of the choice, as the state cache and front end hold them.
struct D3D11ThreeDChoiceInputs {
    int shadowPass;      // drawing into a shadow map
    int lighting;
    int lightTypes[6];   // 0 for a disabled slot
    int specular;
    int fog;
    int group;           // pixel-stage group of the blend row
    int floatTarget;
    int modelVariant;    // the device's model-shader variant flag
};
// The chosen entries: image entry numbers of the vertex and pixel
// programs (-1 none).
struct D3D11ThreeDChoice {
    int vertexEntry;
    int pixelEntry;
};
D3D11ThreeDChoice Graphics_D3D11_Choose3DShaders(const D3D11ThreeDChoiceInputs& in);

// Decodes the image when needed, chooses, creates and binds the programs
// of a 3D draw from the current state. 1 when bound, 0 on failure.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();

} // namespace DuZiz
