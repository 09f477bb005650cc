// Direct3D 11 constant buffers and the fixed-function constants the
// standard shaders read in place of the fixed pipeline's states: a record
// per buffer with a zeroed system copy that setters write and mark dirty,
// uploaded whole (UpdateSubresource) once before the next draw. The seven
// buffers of the back end and their slots:
//   base 864 bytes (vertex and pixel slot 0): six 112-byte light records,
//     material, ambient, two fog blocks;
//   matrix 256 (vertex 1): viewport, projection, view (3 rows), world (3
//     rows), model scalar, vertex-diffuse / vertex-specular / specular;
//   vertex extra 288 (vertex 2): texture-coordinate transform at 192;
//   vertex model 2,592 (vertex 3); pixel base 80 (pixel 1): factor colour,
//     alpha-test reference / 255 at 20 and function at 32, switches 48-60,
//     background colour 64; pixel extra 96 (pixel 2); pixel filter 1,280
//     (pixel 3).
// Matrices are stored transposed (row r holds column r of the library's
// row-vector matrix). The record list is guarded by its lock; everything
// else is main thread only.
#pragma once
#include <d3d11.h>

namespace DuZiz {

struct D3D11ConstantBuffer {
    int size;
    ID3D11Buffer* buffer;
    unsigned char* system;       // the bytes behind the record
    int dirty;
    D3D11ConstantBuffer* next;
    D3D11ConstantBuffer* previous;
};

struct D3D11BaseConstantBuffers {
    D3D11ConstantBuffer* base;
    D3D11ConstantBuffer* matrix;
    D3D11ConstantBuffer* vertexExtra;
    D3D11ConstantBuffer* vertexModel;
    D3D11ConstantBuffer* pixelBase;
    D3D11ConstantBuffer* pixelExtra;
    D3D11ConstantBuffer* pixelFilter;
};
extern D3D11BaseConstantBuffers g_D3D11ConstantBuffers;
int Graphics_D3D11_ConstantBufferCount();

// A light as the front end describes it.
struct D3D11LightDesc {
    int type;
    float diffuse[4], specular[4], ambient[4];
    float position[3], direction[3];
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};
static_assert(sizeof(D3D11LightDesc) == 104, "the light description the front end hands over");
struct D3D11Material {
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
};

// The fixed-function inputs the constants are computed from.
struct D3D11FixedFunctionState {
    D3D11LightDesc lights[6];
    int lightEnabled[6];
    int highestEnabledLight;
    D3D11Material material;
    int materialParams[4];
    float ambient[4];
    float view[16];              // the current view matrix (row-vector, row major)
    int fogEnable, fogMode, fogColor;
    float fogStart, fogEnd, fogDensity;
    int fog2Enable, fog2Mode, fog2Color;
    float fog2Start, fog2End, fog2Param1, fog2Param2;
    int lighting, specular, useVertexDiffuse, useVertexSpecular;
    int textureTransformUse;
    float factorColor[4];
    int alphaTestFunc, alphaTestRef;
};
extern D3D11FixedFunctionState g_D3D11FixedFunction;

D3D11ConstantBuffer* Graphics_D3D11_ConstantBuffer_Create(int size, int asyncFlag);
int Graphics_D3D11_ConstantBuffer_Delete(D3D11ConstantBuffer* record);
int Graphics_D3D11_ConstantBuffer_Update(D3D11ConstantBuffer* record);
int Graphics_D3D11_ConstantBuffer_BindVertex(int slot, D3D11ConstantBuffer* record);
int Graphics_D3D11_ConstantBuffer_BindPixel(int slot, D3D11ConstantBuffer* record);
int Graphics_D3D11_CreateBaseConstantBuffers();
int Graphics_D3D11_ReleaseBaseConstantBuffers();
// Uploads the dirty ones of the seven buffers (the apply step of a draw).
int Graphics_D3D11_UploadDirtyConstantBuffers();
// Binds the seven buffers at their slots.
int Graphics_D3D11_BindBaseConstantBuffers();

int Graphics_D3D11_StateCache_SetWorldMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetViewMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetProjectionMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetViewportMatrix(const float matrix[16]);
int Graphics_D3D11_StateCache_SetLight(int index, const D3D11LightDesc* light);
int Graphics_D3D11_StateCache_SetLightEnable(int index, int on);
// `params` may be null (then the cached words stay).
int Graphics_D3D11_StateCache_SetMaterial(const D3D11Material* material, const int params[4]);
int Graphics_D3D11_StateCache_SetAmbientColor(const float color[4]);
int Graphics_D3D11_StateCache_SetFogEnable(int enable);
int Graphics_D3D11_StateCache_SetFogMode(int mode);
int Graphics_D3D11_StateCache_SetFogColor(int rgb);
int Graphics_D3D11_StateCache_SetFogStartEnd(float start, float end);
int Graphics_D3D11_StateCache_SetFogDensity(float density);
int Graphics_D3D11_StateCache_SetSecondFogEnable(int enable);
int Graphics_D3D11_StateCache_SetSecondFogMode(int mode);
int Graphics_D3D11_StateCache_SetSecondFogColor(int rgb);
int Graphics_D3D11_StateCache_SetSecondFogStartEnd(float start, float end);
int Graphics_D3D11_StateCache_SetSecondFogParams(float first, float second);
// The lighting switch has no constant: it and the lights choose the 3D
// programs.
int Graphics_D3D11_StateCache_SetLightingEnable(int enable);
int Graphics_D3D11_StateCache_SetSpecularEnable(int enable);
int Graphics_D3D11_StateCache_SetUseVertexDiffuse(int use);
int Graphics_D3D11_StateCache_SetUseVertexSpecular(int use);
// Model-module constants: the pixel switch (always written) and the
// vertex scalar (compared with its first float).
int Graphics_D3D11_StateCache_SetPixelSwitch(int value);
int Graphics_D3D11_StateCache_SetVertexScalar(float value);
int Graphics_D3D11_StandardDraw_SetPixelIntA(int value);
int Graphics_D3D11_StandardDraw_SetPixelIntB(int value);
int Graphics_D3D11_StateCache_SetTextureTransform(int use, const float matrix[16]);
int Graphics_D3D11_StateCache_SetAlphaTestFunc(int func);
int Graphics_D3D11_StateCache_SetAlphaTestRef(int reference);
int Graphics_D3D11_StateCache_SetFactorColor(const float color[4]);
// The fixed-function defaults of the device-state set-up, written with
// the force flag.
int Graphics_D3D11_SetDefaultConstants();

} // namespace DuZiz
