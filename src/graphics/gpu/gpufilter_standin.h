// Stand-in until the front end's shader handles land; the lead removes this file at merge.
// Each keeps the least the GPU filters need: shader handles in a
// small table of their own (pixel shaders of either back end).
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

} // namespace DuZiz
