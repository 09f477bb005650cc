// Stand-in until the Direct3D 11 batch flush, draw preparation, render-state cache, constant buffers, shader sets, simple blit and read-back land (and the model module's device buffers); the lead removes this file at merge.
// The least of them that the hardware side, the textures, the quads, the
// shapes and the mask need to build and start: the setters store nothing
// the tests read, the batch keeps its vertices in memory and draws them
// with nothing, the read-back copies into a mapped staging texture.
// Main thread only.
#pragma once
#include <d3d11.h>
#include <cstdint>
#include "graphics/base_image.h"

namespace DuZiz {

// Batch and immediate draws.
int Graphics_D3D11_FlushPendingVertices(int dimension, int postToMainThread);
// Room check of `count` vertices of `format` (0 untextured, 1 textured,
// 2 blend-textured) and `topology`; the write pointer for them (already
// counted), or null without a device.
void* Graphics_D3D11_ReserveBatchVertices(int format, int topology, int count);
int Graphics_D3D11_DrawVerticesNow(int format, int topology, const void* vertices, int count);
int Graphics_D3D11_DrawIndexedVerticesNow(const void* vertices, int vertexCount, const uint16_t* indices,
                                          int indexCount);
int Graphics_D3D11_CreateStandardVertexBuffer();
int Graphics_D3D11_ReleaseStandardVertexBuffer();
int Graphics_D3D11_ReleaseGeneralVertexBuffer();
int Graphics_D3D11_ReleaseGeneralIndexBuffer(int dxgiFormat);
int Graphics_D3D11_CreateInputLayouts();
int Graphics_D3D11_ReleaseInputLayouts();
int Graphics_D3D11_ReleaseModelInputLayouts();

// Draw preparation.
int Graphics_D3D11_PrepareDraw(int flags);
int Graphics_D3D11_SetupStandardDraw();
int Graphics_D3D11_StandardDraw_SetTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view);
int Graphics_D3D11_StandardDraw_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                                int height);
int Graphics_D3D11_StandardDraw_SetBlendGraphType(int type, const int* parameters);
int Graphics_D3D11_StandardDraw_SetBlend(int mode, int enable, int source, int destination, int operation,
                                         int alphaSource, int alphaDestination, int alphaOperation,
                                         int imageAlphaTest, int imageAlphaBlend);
// The texture the standard draw has bound (null for none).
ID3D11ShaderResourceView* Graphics_D3D11_StandardDraw_GetTextureView();

// Render-state cache and constants.
int Graphics_D3D11_StateCache_RefreshAll();
int Graphics_D3D11_StateCache_ApplyDirty();
int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT* viewport);
int Graphics_D3D11_StateCache_SetViewportMatrix(const float* matrix);
int Graphics_D3D11_StateCache_SetWorldMatrix(const float* matrix);
int Graphics_D3D11_StateCache_SetViewMatrix(const float* matrix);
int Graphics_D3D11_StateCache_SetProjectionMatrix(const float* matrix);
int Graphics_D3D11_StateCache_SetTextureAddressU(int mode, int slot);
int Graphics_D3D11_StateCache_SetTextureAddressV(int mode, int slot);
int Graphics_D3D11_StateCache_SetTextureTransform(int use, const float* matrix);
int Graphics_D3D11_StateCache_SetTextureFilterMode(int mode);
int Graphics_D3D11_StateCache_SetMaxAnisotropy(int maximum, int slot);
int Graphics_D3D11_StateCache_SetFogEnable(int flag);
int Graphics_D3D11_StateCache_SetFogMode(int mode);
int Graphics_D3D11_StateCache_SetFogColor(uint32_t colour);
int Graphics_D3D11_StateCache_SetFogStartEnd(float start, float end);
int Graphics_D3D11_StateCache_SetLightingEnable(int flag);
int Graphics_D3D11_StateCache_SetLight(int index, const void* light);
int Graphics_D3D11_StateCache_SetLightEnable(int index, int flag);
int Graphics_D3D11_StateCache_SetShaderResourceViews(int firstSlot, int count, ID3D11ShaderResourceView* const* views);
int Graphics_D3D11_StateCache_SetDefaults();
int Graphics_D3D11_StateCache_ReleaseSamplers();
int Graphics_D3D11_StateCache_ReleaseRasterizerStates();
int Graphics_D3D11_StateCache_ReleaseDepthStencilStates();
int Graphics_D3D11_StateCache_ReleaseBlendStates();
// The 128 shader-resource slots of the cache.
extern ID3D11ShaderResourceView* g_D3D11BoundShaderViews[128];
// The background colour constants (red, green, blue, alpha as 0-1).
extern float g_D3D11BackgroundColorConstant[4];
// The shadow-map constants: three matrices of 16 floats and three
// parameter records of 8 floats, with their upload flags.
struct D3D11ShadowMapConstants {
    float matrices[3][16];
    float parameters[3][8];
    int matricesDirty, parametersDirty;
};
extern D3D11ShadowMapConstants g_D3D11ShadowMapConstants;
int Graphics_D3D11_CreateBaseConstantBuffers();
int Graphics_D3D11_ReleaseBaseConstantBuffers();
int Graphics_D3D11_ConstantBuffer_Delete(void* record);

// Shader sets. Until the shader code exists the base shaders fail, so the
// back end does not start; tests that start it raise the switch.
extern int g_D3D11StandinShadersAvailable;
int Graphics_D3D11_CreateBaseShaders();
int Graphics_D3D11_ReleaseAllShaders();
int Graphics_D3D11_FreeBaseShaderCode();
int Graphics_D3D11_Free3DShaderCode();
int Graphics_D3D11_FreeModelShaderCode();
// The mask pixel shaders (null until the shader sets exist): plain and
// reversed for the mask image, and per channel (alpha, red, green, blue)
// plain and reversed for a user mask graph.
struct D3D11MaskShaders {
    ID3D11PixelShader* mask;
    ID3D11PixelShader* maskReverse;
    ID3D11PixelShader* channel[4];
    ID3D11PixelShader* channelReverse[4];
};
extern D3D11MaskShaders g_D3D11MaskShaders;
// Raised by the base-shader set-up.
extern int g_D3D11ShadersUsable;

// Simple blit, resolve, read-back and the shared upload buffer.
int Graphics_D3D11_SetupSimpleBlit();
int Graphics_D3D11_ReleaseSimpleBlit();
int Graphics_D3D11_ResolveTarget(ID3D11Texture2D* multisample, ID3D11Texture2D* texture, UINT subresource,
                                 DXGI_FORMAT format);
// Copies the rectangle (all when null) of the texture's slice and level
// into a mapped staging texture and describes it in `out` (pixels point
// into the mapping until ReleaseReadBack).
int Graphics_D3D11_ReadBackTexture(ID3D11Texture2D* texture, int arraySlice, int mipLevel, const RECT* rect,
                                   BaseImage* out, ID3D11Texture2D** staging);
int Graphics_D3D11_ReleaseReadBack(ID3D11Texture2D* staging);
struct D3D11CommonBuffer {
    void* data;
    int size;
};
extern D3D11CommonBuffer g_D3D11CommonBuffer;
int Graphics_D3D11_Texture_SetupCommonBuffer(int size);
int Graphics_D3D11_ReleaseCommonBuffer();

// Model module.
int MDL_ReleaseAllDeviceBuffers();
int MDL_RecreateAllModelBaseBuffers();

} // namespace DuZiz
