// Stand-in until the model module's pending draw, the front end's multisample and capability words, the Direct3D 11 state cache, simple blit and back-end flags land; the lead removes this file at merge.
// Each keeps the least state the Direct3D 11 device, swap-chain and
// depth-buffer code and its tests need.
// Main thread only.
#pragma once
#include <d3d11.h>

namespace DuZiz {

// Model module: no model exists, so no draw is ever pending. The Direct3D 9
// caches use the same two names (declared again in d3d9_standin.h).
extern void* PendingModelDraw;
int MDL_FlushPendingDraw();

// Front end screen settings the record does not hold yet: the multisample
// count and quality (written back with what the device supports).
struct ScreenMultisampleSettings {
    int count;
    int quality;
};
extern ScreenMultisampleSettings g_ScreenMultisample;

// Front end capability words the record does not hold yet.
struct GraphicsCapabilityWordsStandin {
    int separateAlphaBlend;
    int maxVertexIndex;
    int bgraVertexColor;
    int maxPrimitiveCount;
    int maxTextureWidth;
    int maxTextureHeight;
    int modelShaderVariant;
};
extern GraphicsCapabilityWordsStandin g_GraphicsCapabilityWords;

// Direct3D 11 back-end flags: the device-lost counter.
extern int g_D3D11DeviceLostCount;

// Direct3D 11 state cache: the render-target slots, the depth target and
// the force flag. The setters store and bind the targets.
struct D3D11StateCache {
    int forceFlag;
    ID3D11Texture2D* renderTargetTexture[8];
    ID3D11RenderTargetView* renderTargetView[8];
    ID3D11Texture2D* depthTexture;
    ID3D11DepthStencilView* depthView;
};
extern D3D11StateCache g_D3D11StateCache;
int Graphics_D3D11_StateCache_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot);
int Graphics_D3D11_StateCache_SetDepthStencilTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view);

// Simple blit: copies what it can with CopySubresourceRegion (same format,
// unscaled, single-sample); everything else is left undone.
int Graphics_D3D11_SimpleBlit(ID3D11Texture2D* sourceTexture, ID3D11ShaderResourceView* sourceView,
                              const RECT* sourceRect, ID3D11Texture2D* destinationTexture,
                              ID3D11RenderTargetView* destinationView, const RECT* destinationRect, int bilinear,
                              int alphaBlend, ID3D11PixelShader* pixelShader, ID3D11Texture2D* secondTexture,
                              ID3D11ShaderResourceView* secondView, const RECT* secondRect, const void* vertices,
                              ID3D11Texture2D* thirdTexture, ID3D11ShaderResourceView* thirdView, int wrap);

} // namespace DuZiz
