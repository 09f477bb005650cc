// Stand-in until the model module's pending draw, the front end's multisample and capability words, the Direct3D 11 state cache, simple blit and back-end flags land; the lead removes this file at merge.
#include "graphics/gpu/d3d11_standin.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/device_dispatch.h"

namespace DuZiz {

void* PendingModelDraw = nullptr;
int MDL_FlushPendingDraw() {
    PendingModelDraw = nullptr;
    return 0;
}

ScreenMultisampleSettings g_ScreenMultisample = {};
GraphicsCapabilityWordsStandin g_GraphicsCapabilityWords = {};
int g_D3D11DeviceLostCount = 0;
D3D11StateCache g_D3D11StateCache = {};

namespace {
void ApplyTargets() {
    ID3D11RenderTargetView* views[8];
    UINT count = 0;
    for (int i = 0; i < 8; ++i) {
        views[i] = g_D3D11StateCache.renderTargetView[i];
        if (views[i]) count = UINT(i + 1);
    }
    D3D11Context_OMSetRenderTargets(count, views, g_D3D11StateCache.depthView);
}
} // namespace

int Graphics_D3D11_StateCache_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot) {
    if (slot < 0 || slot > 7) return -1;
    if (!g_D3D11StateCache.forceFlag && g_D3D11StateCache.renderTargetTexture[slot] == texture &&
        g_D3D11StateCache.renderTargetView[slot] == view)
        return 0;
    FlushPendingVertices(0);
    if (PendingModelDraw) MDL_FlushPendingDraw();
    g_D3D11StateCache.renderTargetTexture[slot] = texture;
    g_D3D11StateCache.renderTargetView[slot] = view;
    ApplyTargets();
    return 0;
}

int Graphics_D3D11_StateCache_SetDepthStencilTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
    if (!g_D3D11StateCache.forceFlag && g_D3D11StateCache.depthTexture == texture &&
        g_D3D11StateCache.depthView == view)
        return 0;
    FlushPendingVertices(0);
    if (PendingModelDraw) MDL_FlushPendingDraw();
    g_D3D11StateCache.depthTexture = texture;
    g_D3D11StateCache.depthView = view;
    ApplyTargets();
    return 0;
}

int Graphics_D3D11_SimpleBlit(ID3D11Texture2D* sourceTexture, ID3D11ShaderResourceView*, const RECT* sourceRect,
                              ID3D11Texture2D* destinationTexture, ID3D11RenderTargetView*,
                              const RECT* destinationRect, int, int, ID3D11PixelShader*, ID3D11Texture2D*,
                              ID3D11ShaderResourceView*, const RECT*, const void*, ID3D11Texture2D*,
                              ID3D11ShaderResourceView*, int) {
    if (!g_D3D11.context || !sourceTexture || !destinationTexture) return 0;
    D3D11_TEXTURE2D_DESC s = {}, d = {};
    sourceTexture->GetDesc(&s);
    destinationTexture->GetDesc(&d);
    if (s.Format != d.Format || s.SampleDesc.Count != 1 || d.SampleDesc.Count != 1) return 0;
    RECT from = sourceRect ? *sourceRect : RECT{0, 0, LONG(s.Width), LONG(s.Height)};
    RECT to = destinationRect ? *destinationRect : RECT{0, 0, LONG(d.Width), LONG(d.Height)};
    if (from.right - from.left != to.right - to.left || from.bottom - from.top != to.bottom - to.top) return 0;
    D3D11_BOX box = {UINT(from.left), UINT(from.top), 0, UINT(from.right), UINT(from.bottom), 1};
    g_D3D11.context->CopySubresourceRegion(destinationTexture, 0, UINT(to.left), UINT(to.top), 0, sourceTexture, 0,
                                           &box);
    return 0;
}

} // namespace DuZiz
