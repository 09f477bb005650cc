// Start-up, shut-down, release and restore of the Direct3D 9 back end:
// the interface, the device (d3d9_device.h) with its depth buffer, the
// base shaders and vertex declarations, the brightness lookup volume and
// the sub back buffer; on a lost device or a screen-mode change every
// handle's device objects and the upload pool's objects are released and
// made again. Also the colour-format descriptors of D3DFORMAT codes and
// the decision whether a compressed image must be decompressed first.
// Results: 0, or -1 on failure (a failed start leaves nothing behind).
// Main thread only.
#pragma once
#include <d3d9.h>
#include <cstdint>

namespace DuZiz {

struct ColorFormat;
struct GraphImage;
struct TextureFormatRequest;

struct D3D9BackEndObjects {
    IDirect3DSurface9* depthBuffer;
    int depthWidth, depthHeight, depthBits;
    int presetDepthWidth, presetDepthHeight, presetDepthSizeSet;
    int presetDepthBits, presetDepthBitsSet;
    IDirect3DTexture9* subBackTexture;
    IDirect3DSurface9* subBackSurface;
    int subBackWidth, subBackHeight;
    D3DFORMAT subBackFormat;
    IDirect3DVolumeTexture9* brightnessVolume;
    int pixelCentreProbeDone;
};
extern D3D9BackEndObjects g_D3D9Objects;

int Graphics_D3D9_Initialize();
int Graphics_D3D9_Terminate();
int Graphics_D3D9_ReleaseAllObjects();
int Graphics_D3D9_RestoreAllObjects();
int Graphics_D3D9_ResetPixelCentreProbe();
int Graphics_D3D9_CreateDepthBuffer();
int Graphics_D3D9_CreateSubBackBuffer();
// The sub back buffer's format under palette-screen emulation for the
// emulated screen's colour type: the first candidate `usableTexture`
// accepts, else the texture-format slot of that kind (16-bit colour,
// 16-bit alpha-test or 32-bit colour).
D3DFORMAT ChooseD3D9PaletteScreenFormat(int colorType, bool (*usableTexture)(D3DFORMAT));
int Graphics_D3D9_CreateBrightnessLookupTexture();
const ColorFormat* Graphics_D3D9_GetColorFormatFromD3DFormat(D3DFORMAT format);
int Graphics_D3D9_ResolveRenderTargetSurface(IDirect3DSurface9* multisampleSurface, IDirect3DSurface9* target);
// request null: compressed textures are not asked for. Kinds 1-5 DXT1-5,
// 6 and 7 BC7; an alpha kind below 0 gives 0.
int Graphics_D3D9_CheckCompressedImageConversion(const TextureFormatRequest* request, int kind, int* expand,
                                                 int alphaKind, int* expandAlpha);

} // namespace DuZiz
