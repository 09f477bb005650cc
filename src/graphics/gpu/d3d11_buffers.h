// The Direct3D 11 side of the front end's vertex-, index- and
// constant-buffer handles and shadow maps: device buffers created, filled
// and released, the five device objects of a shadow map, and the shadow-map
// constants (the light matrices and parameters of the three use slots)
// kept for the 3D shaders with their two upload flags. Also the release
// and re-creation of all of it around a device restore.
//
// A handle's device objects sit in its record's device area. Creation logs
// its message and returns -1 when the device refuses; uploads outside a
// buffer's element range are refused with -1; a buffer without a device
// object takes uploads silently (0, nothing copied).
// Main thread only.
#pragma once
#include <d3d11.h>

namespace DuZiz {

struct BufferRecord;
struct ConstantBufferRecord;
struct D3D11ConstantBuffer;
struct ShadowMapRecord;

struct D3D11ShadowMapObjects {
    ID3D11Texture2D* texture;               // colour, shader resource and render target
    ID3D11ShaderResourceView* view;
    ID3D11RenderTargetView* target;
    ID3D11Texture2D* depthTexture;
    ID3D11DepthStencilView* depthView;
};
D3D11ShadowMapObjects* Graphics_D3D11_ShadowMapObjects(ShadowMapRecord* record);
ID3D11Buffer* Graphics_D3D11_BufferObject(const BufferRecord* record);
D3D11ConstantBuffer* Graphics_D3D11_ShaderConstantBufferNode(const ConstantBufferRecord* record);

// Three slots: the view-projection matrix transposed (16 floats) and eight
// parameter floats (depth adjustment, gradation, three light switches).
struct D3D11ShadowMapConstants {
    float matrices[3][16];
    float params[3][8];
    int matricesDirty, paramsDirty;
};
extern D3D11ShadowMapConstants g_D3D11ShadowMapConstants;

int Graphics_D3D11_CreateVertexBufferObject(void* record, int upload);
int Graphics_D3D11_CreateIndexBufferObject(void* record, int upload);
int Graphics_D3D11_ReleaseBufferObject(void* record);
int Graphics_D3D11_UploadBufferRange(void* record, int first, const void* data, int count);

int Graphics_D3D11_CreateShaderConstantBuffer(void* record);
int Graphics_D3D11_ReleaseShaderConstantBuffer(void* record);

int Graphics_D3D11_CreateShadowMapTextures(void* record);
int Graphics_D3D11_ReleaseShadowMapTextures(void* record);
int Graphics_D3D11_SetShadowMapMatrices();
int Graphics_D3D11_SetShadowMapParams();
int Graphics_D3D11_MarkShadowMapConstantsDirty();

// Around a device restore: every shadow map, vertex and index buffer and
// constant buffer of the handles loses its device objects, and gets them
// back afterwards (buffers refilled from their system copies).
int Graphics_D3D11_ReleaseHandleBuffers();
int Graphics_D3D11_RestoreHandleBuffers();

} // namespace DuZiz
