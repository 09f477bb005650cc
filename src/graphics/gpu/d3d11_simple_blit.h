// The Direct3D 11 simple blit: copies a rectangle of one texture into a
// rectangle of a render target with one four-vertex strip, outside the
// vertex batch and the cached draw state (which it puts back by direct
// calls afterwards, so the state cache never sees it). Used for the sub
// back buffer, the mask, and every GPU filter pass (own pixel shader,
// second and third textures in slots 1 and 2, custom vertices with eight
// texture coordinates). Also the read-back of a render target into CPU
// memory through a staging texture, the resolve of a multisampled target,
// and the shared CPU buffer of image uploads.
// Main thread only.
#pragma once
#include <windows.h>
#include <d3d11.h>
#include <cstddef>

namespace DuZiz {

struct ColorFormat;

struct D3D11SimpleBlitObjects {
    ID3D11BlendState* copyBlend;
    ID3D11BlendState* alphaBlend;
    ID3D11BlendState* maskOutBlend;   // the target times one minus the source alpha
    ID3D11BlendState* addBlend;       // the source added to the target
    ID3D11SamplerState* pointSampler;
    ID3D11SamplerState* bilinearSampler;
    ID3D11SamplerState* pointWrapSampler;
    ID3D11RasterizerState* rasterizer;
    ID3D11DepthStencilState* depthStencil;
};
extern D3D11SimpleBlitObjects g_D3D11SimpleBlit;

// How the blit's pixels meet the target's (`alphaBlend`).
enum D3D11BlitBlend : int {
    kD3D11BlitCopy = 0,
    kD3D11BlitAlpha = 1,
    kD3D11BlitMaskOut = 2,   // every channel of the target times (1 - source alpha)
    kD3D11BlitAdd = 3,       // source plus target
};

// Custom vertices: four of 21 floats (pixel x, pixel y, three unused, eight
// u, v pairs), top-left, top-right, bottom-left, bottom-right.
int Graphics_D3D11_SimpleBlit(ID3D11Texture2D* sourceTexture, ID3D11ShaderResourceView* sourceView,
                              const RECT* sourceRect, ID3D11Texture2D* destinationTexture,
                              ID3D11RenderTargetView* destinationView, const RECT* destinationRect, int bilinear,
                              int alphaBlend, ID3D11PixelShader* pixelShader, ID3D11Texture2D* secondTexture,
                              ID3D11ShaderResourceView* secondView, const RECT* secondRect, const void* vertices,
                              ID3D11Texture2D* thirdTexture, ID3D11ShaderResourceView* thirdView, int wrap);
int Graphics_D3D11_SetupSimpleBlit();
int Graphics_D3D11_ReleaseSimpleBlit();

// The plain blit's four vertices (x, y, u0, v0, u1, v1 each) for the
// rectangles in pixels of their textures; `second` null gives (0, 0).
void Graphics_D3D11_BuildBlitVertices(const RECT& source, int sourceWidth, int sourceHeight, const RECT& destination,
                                      int destinationWidth, int destinationHeight, const RECT* second,
                                      int secondWidth, int secondHeight, float out[4][6]);

struct D3D11ReadBack {
    const ColorFormat* format;
    int width, height;
    int pitch;
    void* pixels;        // the rectangle's first pixel in the mapped memory
    int reserved[2];
};
// Maps the rectangle of (slice, mip) for reading; the caller keeps
// *staging until it calls Graphics_D3D11_ReleaseReadBack. 0 or -1.
int Graphics_D3D11_ReadBackTexture(ID3D11Texture2D* texture, int arraySlice, int mipLevel, const RECT* rect,
                                   D3D11ReadBack* out, ID3D11Texture2D** staging);
int Graphics_D3D11_ReleaseReadBack(ID3D11Texture2D* staging);
int Graphics_D3D11_ResolveTarget(ID3D11Texture2D* multisampled, ID3D11Texture2D* single, int subresource,
                                 DXGI_FORMAT format);

int Graphics_D3D11_Texture_SetupCommonBuffer(size_t size);
int Graphics_D3D11_ReleaseCommonBuffer();
void* Graphics_D3D11_CommonBuffer();
size_t Graphics_D3D11_CommonBufferSize();

} // namespace DuZiz
