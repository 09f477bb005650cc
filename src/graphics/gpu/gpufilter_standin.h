// Stand-in until the front end's shader handles and the camera's projection land; the lead removes this file at merge.
// Each keeps the least the GPU filters need: shader handles in a
// small table of their own (pixel shaders of either back end) and a fixed
// camera projection.
// Main thread only.
#pragma once
#include <d3d11.h>
#include <d3d9.h>

namespace DuZiz {

struct Matrix4F;

// Shader handles: kind 1 is a pixel shader of the active back end.
struct ShaderRecord {
    int kind;
    ID3D11PixelShader* d3d11PixelShader;
    IDirect3DPixelShader9* d3d9PixelShader;
};
int CreateShaderFromMemoryImage(int kind, const void* image, int size, int ignored, int async);
ShaderRecord* GetShaderRecord(int handle);
int DeleteShader(int handle);

// The camera's near and far distances and projection matrix (the front
// end's 3D settings): 0.1, 1000 and the identity until they exist.
int GetCameraProjectionForFilters(double* nearZ, double* farZ, Matrix4F* projection);

} // namespace DuZiz
