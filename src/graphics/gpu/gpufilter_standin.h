// Stand-in until the front end's shader handles and the Direct3D 9 back end's filter archive, textures and draw calls land; the lead removes this file at merge.
// Each keeps the least the GPU filters need: shader handles in a
// small table of their own (pixel shaders of either back end), the
// Direct3D 9 filter archive opened from its image, and Direct3D 9 graph
// surfaces and draws that report no device.
// Main thread only.
#pragma once
#include <d3d11.h>
#include <d3d9.h>

namespace DuZiz {

struct ArchiveRecord;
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

// The Direct3D 9 filter archive (null when it does not open).
ArchiveRecord* Graphics_D3D9_FilterShaderArchive();

// Direct3D 9 graph surfaces and the user-shader quad: none exist yet.
IDirect3DSurface9* Graphics_D3D9_GetGraphSurface(int handle, IDirect3DTexture9** texture, int* textureWidth,
                                                 int* textureHeight);
int Graphics_D3D9_DrawUserShaderQuad(IDirect3DSurface9* target, IDirect3DTexture9* source,
                                     IDirect3DPixelShader9* shader, const void* vertices, int vertexSize,
                                     unsigned fvf);

} // namespace DuZiz
