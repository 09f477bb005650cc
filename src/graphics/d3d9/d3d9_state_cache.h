// The Direct3D 9 device-state cache: the back end's copy of every device
// state the library sets. Each setter compares the request with the copy
// and returns 0 at once when nothing changes; otherwise it draws what waits
// in the vertex batch (and the model module's pending draw) so a batch is
// always drawn with the states it was built under, calls the device,
// stores the value and marks the states changed. Setters that feed the
// library's own shaders also write their registers of area 0 of the
// shader-constant cache (the viewport setter: the pixel-to-clip mapping of
// the 2D vertex shader, kD3D9PixelToClipRegister). While `forceApply` is set every setter re-issues
// its value regardless of the copy (used when a new device gets the whole
// state).
// Values are kept in the units the library passes in; the mapping to
// Direct3D happens in the setter.
// Errors: -1 without a device or for an index outside its table.
// Main thread only.
#pragma once
#include <d3d9.h>

namespace DuZiz {

constexpr int kD3D9Samplers = 16;
constexpr int kD3D9Lights = 256;
constexpr int kD3D9ShaderLights = 6;     // lights with shader constants (4 in the vertex shader)
constexpr int kD3D9RenderTargets = 8;

struct D3D9SamplerCache {
    int addressU, addressV, addressW;
    int magFilter, minFilter, mipFilter;
    int maxAnisotropy;
};

struct D3D9StateCache {
    int zEnable, zWriteEnable, zFunc, depthBias;
    int fillMode, shadeMode, cullMode, specularEnable, lighting;
    int useVertexDiffuse, useVertexSpecular;
    int fogEnable, fogMode;
    DWORD fogColor;
    float fogStart, fogEnd, fogDensity;
    float ambient[4];                       // r, g, b, a as fractions
    D3DMATERIAL9 material;
    float materialExtra[4];                 // the words after the material in the front end's record
    D3DLIGHT9 light[kD3D9Lights];
    int lightEnabled[kD3D9Lights];
    int highestEnabledLight;                // -1 when none
    D3DMATRIX viewMatrix;                   // for the light blocks in view space
    D3D9SamplerCache sampler[kD3D9Samplers];
    int textureFilterMode;                  // 0 nearest, 1 bilinear, 2 anisotropic, 3 none yet
    int globalAnisotropy;                   // last value set for all samplers; -1 after a single one
    int deviceMaxAnisotropy;                // the device's limit (device creation)
    int blendStageCount;                    // stage count of the last blending step
    int textureTransformOn[8];
    D3DMATRIX textureTransform[8];
    D3DVIEWPORT9 viewport;
    RECT scissor;
    // Where the draw target's pixel (0, 0) lies on the bound surface: a
    // sub-graph's place in the texture it shares; 0, 0 after every change
    // of render target 0.
    int pixelOriginX, pixelOriginY;
    IDirect3DSurface9* renderTarget[kD3D9RenderTargets];
    DWORD fvf;
    IDirect3DVertexDeclaration9* declaration;
    IDirect3DVertexBuffer9* streamBuffer;
    UINT streamStride;
    IDirect3DIndexBuffer9* indexBuffer;
    IDirect3DVertexShader9* vertexShader;
    int vertexShaderIsLibrary;
    IDirect3DPixelShader9* pixelShader;
    int pixelShaderIsLibrary;
    int statesChanged;
    int drawPrepWord;                       // flag word of the last draw preparation; 0 after a scene opens
    int forceApply;
    // 1 while the draw target is a graph with its own alpha channel (no
    // other render target bound): plain copies then write the source alpha.
    // Kept by Graphics_D3D9_UpdateTargetAlphaSwitch; read by the blending step.
    int targetAlphaSwitch;
    // 1 while drawing goes into a shadow map (set with the draw target);
    // the shadow-map parameter block carries it to the shaders.
    int shadowSwitch;
};
extern D3D9StateCache g_D3D9StateCache;

int Graphics_D3D9_StateCache_SetZEnable(int value);       // the device gets 1 only for 1
int Graphics_D3D9_StateCache_SetZWriteEnable(int value);
int Graphics_D3D9_StateCache_SetZFunc(int value);
int Graphics_D3D9_StateCache_SetDepthBias(int value);
int Graphics_D3D9_StateCache_SetFillMode(int value);
int Graphics_D3D9_StateCache_SetShadeMode(int value);
int Graphics_D3D9_StateCache_SetCullMode(int value);      // 0 none, 1 CCW, 2 CW
int Graphics_D3D9_StateCache_SetSpecularEnable(int value);
int Graphics_D3D9_StateCache_SetLighting(int value);
int Graphics_D3D9_StateCache_SetUseVertexDiffuse(int value);
int Graphics_D3D9_StateCache_SetUseVertexSpecular(int value);
int Graphics_D3D9_StateCache_SetAmbientColor(DWORD argb);
int Graphics_D3D9_StateCache_SetFogEnable(int value);
int Graphics_D3D9_StateCache_SetFogMode(int mode);        // D3DFOGMODE
int Graphics_D3D9_StateCache_SetFogColor(DWORD argb);
int Graphics_D3D9_StateCache_SetFogStartEnd(float start, float end);
int Graphics_D3D9_StateCache_SetFogDensity(float density);
int Graphics_D3D9_StateCache_SetMaterial(const D3DMATERIAL9* material, const float extra[4]);
int Graphics_D3D9_StateCache_SetLight(int index, const D3DLIGHT9* light);
int Graphics_D3D9_StateCache_EnableLight(int index, int on);
int Graphics_D3D9_StateCache_SetWorldMatrix(const D3DMATRIX* matrix);
int Graphics_D3D9_StateCache_SetViewMatrix(const D3DMATRIX* matrix);
int Graphics_D3D9_StateCache_SetProjectionMatrix(const D3DMATRIX* matrix);
// Index 0-15, or -1 for all 16 samplers (compared as a whole).
int Graphics_D3D9_StateCache_SetTextureAddressU(int mode, int index);
int Graphics_D3D9_StateCache_SetTextureAddressV(int mode, int index);
int Graphics_D3D9_StateCache_SetTextureAddressW(int mode, int index);
int Graphics_D3D9_StateCache_SetTextureAddress(int mode, int index);
int Graphics_D3D9_StateCache_SetTextureAddressUVW(int u, int v, int w, int index);
// type 16 magnification, 17 minification, 18 mip filter of one sampler.
int Graphics_D3D9_StateCache_SetSamplerFilter(int sampler, int type, int value);
int Graphics_D3D9_StateCache_SetTextureFilterMode(int mode);
int Graphics_D3D9_StateCache_SetMaxAnisotropy(int value, int index);
int Graphics_D3D9_StateCache_SetViewport(const D3DVIEWPORT9* viewport);
int Graphics_D3D9_SetViewportRect(int x1, int y1, int x2, int y2);
int Graphics_D3D9_StateCache_SetPixelOrigin(int x, int y);
int Graphics_D3D9_StateCache_SetScissorRect(const RECT* rect);
int Graphics_D3D9_StateCache_SetRenderTarget(IDirect3DSurface9* surface, int index);
int Graphics_D3D9_StateCache_SetFVF(DWORD fvf);
int Graphics_D3D9_StateCache_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
// Batch vertex format id 0-9 through its FVF code.
int Graphics_D3D9_StateCache_SetVertexFormat(int id);
DWORD D3D9VertexFormatFvf(int id);
int Graphics_D3D9_StateCache_SetVertexShader(IDirect3DVertexShader9* shader, int libraryShader);
int Graphics_D3D9_StateCache_ResetVertexShader(int keepLibraryShader);
int Graphics_D3D9_StateCache_SetPixelShader(IDirect3DPixelShader9* shader, int libraryShader);
int Graphics_D3D9_StateCache_ResetPixelShader(int keepLibraryShader);
int Graphics_D3D9_StateCache_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, UINT stride);
int Graphics_D3D9_StateCache_SetIndexBuffer(IDirect3DIndexBuffer9* buffer);

// Texture-coordinate transform of one stage, or (index -1) of stages 0-3
// without comparison.
int Graphics_D3D9_StateCache_SetTextureTransform(int on, const D3DMATRIX* matrix, int index);
// TEXCOORDINDEX = stage number for every stage of the device.
int Graphics_D3D9_StateCache_ResetTexCoordIndex();
// The library's standard device state: sampler addresses 0-3, texture
// coordinates, result register, shade, lighting, no culling, no dither,
// the constant registers v c0 and p c0, no shaders, no vertex or index buffer.
int Graphics_D3D9_DeviceState_ResetStandard();

// After every device creation: presets the batch buffers, the sampler and
// render-state defaults, the cached values and the draw-state words, opens
// a scene, prepares once and leaves one point pending.
int Graphics_D3D9_DeviceState_Initialize();
// Re-issues the basic states (forced) and uploads the constant mirrors.
int Graphics_D3D9_DeviceState_ReapplyBasic();
// After a restore: every cached state re-sent from the front end's state.
int Graphics_D3D9_DeviceState_RefreshAll();

// Forgets the vertex input and shaders (after a device creation).
void Graphics_D3D9_StateCache_ClearVertexInput();

// The light colour registers: ambient x material ambient per enabled light
// and global ambient x material ambient + emissive.
int Graphics_D3D9_UpdateLightColorConstants();

} // namespace DuZiz
