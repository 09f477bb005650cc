// The Direct3D 11 render-state cache (`D3D11StateCache`): the back end's
// copy of every setting it makes (sampler, rasterizer, depth-stencil and
// blend descriptions, viewport, targets, shaders, buffers, views and
// constant-buffer slots). Setters compare with the cache and return at
// once when nothing changes; a setter that changes a drawing state draws
// the pending vertices (and a pending model draw) first, so every batch is
// drawn with the states it was built under. Changed descriptions become
// state objects only when a draw applies them; the common descriptions
// share objects through lookup tables that live until the back end ends,
// so steady drawing creates no state objects.
// The force flag (raised around a full refresh and the default set-up)
// bypasses every comparison. Without a device the setters return -1.
// Main thread only, no locks.
#pragma once
#include <d3d11.h>

namespace DuZiz {

struct D3D11ConstantBuffer;

constexpr int kD3D11SamplerSlots = 16;
constexpr int kD3D11SharedSamplers = 18 * 6 * 6 * 6 * 3;   // 11,664
constexpr int kD3D11SharedRasterizers = 64;
constexpr int kD3D11SharedDepthStencils = 36;
constexpr int kD3D11BlendRows = 38;
constexpr int kD3D11ConstantSlots = 14;
constexpr int kD3D11ViewSlots = 128;

struct D3D11StateCache {
    // Control words.
    int forceFlag;
    int drawSettingsChanged;
    int standardShaderFlag;
    int textureChangedFlag;

    // Samplers (pixel stage).
    D3D11_SAMPLER_DESC samplerDesc[kD3D11SamplerSlots];
    int samplerDirty[kD3D11SamplerSlots];
    int anySamplerDirty;
    ID3D11SamplerState* sampler[kD3D11SamplerSlots];
    int samplerOwned[kD3D11SamplerSlots];
    ID3D11SamplerState* sharedSamplers[kD3D11SharedSamplers];
    int textureFilterMode;   // -1 none remembered
    int maxAnisotropy;       // -1 none remembered

    // Rasterizer.
    D3D11_RASTERIZER_DESC rasterizerDesc;
    int rasterizerDirty;
    ID3D11RasterizerState* rasterizer;
    int rasterizerOwned;
    ID3D11RasterizerState* sharedRasterizers[kD3D11SharedRasterizers];

    // Depth-stencil.
    D3D11_DEPTH_STENCIL_DESC depthStencilDesc;
    int depthStencilDirty;
    ID3D11DepthStencilState* depthStencil;
    int depthStencilOwned;
    ID3D11DepthStencilState* sharedDepthStencils[kD3D11SharedDepthStencils];

    // Blend: the key (row -1 the explicit description, 32 the custom codes).
    int blendRow;
    int customBlend[7];      // enable, source, destination, operation, alpha source, destination, operation
    int keepDestAlpha;
    int blendDirty;
    D3D11_BLEND_DESC explicitBlendDesc;
    ID3D11BlendState* blend;
    int blendOwned;
    ID3D11BlendState* sharedBlends[kD3D11BlendRows * 2];

    // Pipeline bindings.
    D3D11_VIEWPORT viewport;
    ID3D11Texture2D* renderTargetTexture[8];
    D3D11_TEXTURE2D_DESC renderTargetDesc[8];
    ID3D11RenderTargetView* renderTargetView[8];
    ID3D11Texture2D* depthTexture;
    D3D11_TEXTURE2D_DESC depthDesc;
    ID3D11DepthStencilView* depthView;
    int topology;
    ID3D11InputLayout* inputLayout;
    ID3D11VertexShader* vertexShader;
    int vertexShaderOwner;   // 1 the back end's standard drawing, 0 anything else
    ID3D11GeometryShader* geometryShader;
    ID3D11PixelShader* pixelShader;
    int pixelShaderOwner;
    ID3D11Buffer* vertexBuffer;
    int vertexStride;
    ID3D11Buffer* indexBuffer;
    int indexFormat;
    ID3D11Buffer* vertexConstantBuffer[kD3D11ConstantSlots];
    ID3D11Buffer* pixelConstantBuffer[kD3D11ConstantSlots];
    ID3D11ShaderResourceView* views[kD3D11ViewSlots];

    // Alpha test of the standard pixel shaders.
    int alphaTestEnabled;
    int alphaTestFunc;
    int alphaTestRef;
    int alphaTestVariant;
};
extern D3D11StateCache g_D3D11StateCache;

// Library code tables.
extern const D3D11_BLEND kD3D11BlendFactorOfCode[11];
extern const D3D11_BLEND_OP kD3D11BlendOpOfCode[5];
D3D11_CULL_MODE Graphics_D3D11_CullModeOfLibraryMode(int mode);
int Graphics_D3D11_LibraryModeOfCullMode(D3D11_CULL_MODE mode);
D3D11_FILTER Graphics_D3D11_FilterOfTextureFilterMode(int mode);   // -1 outside 0..2

// The shared-table indices of a description, or -1 when it has no entry
// (such a description gets an object of its own).
int Graphics_D3D11_SharedSamplerIndex(const D3D11_SAMPLER_DESC& desc);
int Graphics_D3D11_SharedRasterizerIndex(const D3D11_RASTERIZER_DESC& desc);
int Graphics_D3D11_SharedDepthStencilIndex(const D3D11_DEPTH_STENCIL_DESC& desc);

// Samplers: slot -1 all 16.
int Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER filter, int slot);
int Graphics_D3D11_StateCache_SetTextureAddress(int mode, int slot);
int Graphics_D3D11_StateCache_SetTextureAddressU(int mode, int slot);
int Graphics_D3D11_StateCache_SetTextureAddressV(int mode, int slot);
int Graphics_D3D11_StateCache_SetTextureAddressW(int mode, int slot);
int Graphics_D3D11_StateCache_SetTextureAddressUVW(int u, int v, int w, int slot);
int Graphics_D3D11_StateCache_SetMaxAnisotropy(int anisotropy, int slot);
int Graphics_D3D11_StateCache_SetTextureFilterMode(int mode);

// Depth-stencil and rasterizer.
int Graphics_D3D11_StateCache_SetDepthEnable(int enable);
int Graphics_D3D11_StateCache_SetDepthWriteEnable(int enable);
int Graphics_D3D11_StateCache_SetDepthFunc(D3D11_COMPARISON_FUNC func);
int Graphics_D3D11_StateCache_SetDepthBias(int bias);
int Graphics_D3D11_StateCache_SetFillMode(D3D11_FILL_MODE mode);
int Graphics_D3D11_StateCache_SetCullMode(int libraryCullMode);

// Blend.
int Graphics_D3D11_StateCache_SetBlendMode(int row, int customEnable, int srcFactor, int dstFactor, int op,
                                           int srcAlphaFactor, int dstAlphaFactor, int alphaOp, int keepDestAlpha);
// The description the blend key builds (row 0-37 or 32 with the custom
// codes; -1 the explicit description).
void Graphics_D3D11_BuildBlendDesc(int row, const int customBlend[7], int keepDestAlpha, D3D11_BLEND_DESC* desc);

// Viewport and targets.
int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT* viewport);
int Graphics_D3D11_StateCache_SetViewportRect(float x1, float y1, float x2, float y2);
int Graphics_D3D11_StateCache_SetRenderTarget(ID3D11Texture2D* texture, ID3D11RenderTargetView* view, int slot);
int Graphics_D3D11_StateCache_SetDepthStencilTarget(ID3D11Texture2D* texture, ID3D11DepthStencilView* view);
int Graphics_D3D11_StateCache_ApplyRenderTargets();

// Low-level bindings (no flush).
int Graphics_D3D11_StateCache_SetPrimitiveTopology(int topology);
int Graphics_D3D11_StateCache_SetInputLayout(ID3D11InputLayout* layout);
int Graphics_D3D11_StateCache_SetVertexBuffer(ID3D11Buffer* buffer, int stride);
int Graphics_D3D11_StateCache_SetIndexBuffer(ID3D11Buffer* buffer, int format);
int Graphics_D3D11_StateCache_SetVertexShader(ID3D11VertexShader* shader, int owner);
int Graphics_D3D11_StateCache_SetPixelShader(ID3D11PixelShader* shader, int owner);
int Graphics_D3D11_StateCache_SetGeometryShader(ID3D11GeometryShader* shader);
int Graphics_D3D11_StateCache_ResetVertexShader();
int Graphics_D3D11_StateCache_ResetGeometryShader();
int Graphics_D3D11_StateCache_ResetPixelShader();
int Graphics_D3D11_StateCache_SetVertexConstantBuffer(int slot, ID3D11Buffer* buffer);
int Graphics_D3D11_StateCache_SetPixelConstantBuffer(int slot, ID3D11Buffer* buffer);
int Graphics_D3D11_StateCache_SetShaderResourceViews(int firstSlot, int count, ID3D11ShaderResourceView* const* views);

// Apply and release.
int Graphics_D3D11_StateCache_ApplyDirty();
int Graphics_D3D11_StateCache_ApplyStateObjects();
// Re-issues every cached state with the force flag (after the device
// set-up, a restore or a frame hand-over): states, standard draw, fixed-
// function constants, bindings, targets and the seven constant buffers.
int Graphics_D3D11_StateCache_RefreshAll();
int Graphics_D3D11_StateCache_ReleaseSamplers();
int Graphics_D3D11_StateCache_ReleaseRasterizerStates();
int Graphics_D3D11_StateCache_ReleaseDepthStencilStates();
int Graphics_D3D11_StateCache_ReleaseBlendStates();
// Every state object of the cache (the four releases above) and every
// binding forgotten; the descriptions stay.
int Graphics_D3D11_StateCache_ReleaseAll();
// The defaults of the device-state set-up, with the force flag raised,
// for a draw target of width x height: sampler, rasterizer, depth and blend
// descriptions, viewport and topology. The render target is left to the
// caller.
int Graphics_D3D11_StateCache_SetDefaults(int width, int height);

} // namespace DuZiz
