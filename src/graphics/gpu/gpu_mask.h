// The mask screen on the GPU. The front end keeps the 8-bit mask in
// memory (g_MaskScreen: 0 lets drawing through, non-zero keeps the
// target); these dispatchers keep its device copy, the mask image (an
// alpha texture of the mask), and the mask screen, a render target of the
// screen's format that takes every primitive while masking is on. Each
// primitive is bracketed: Begin copies the target's rectangle into the
// mask screen, the primitive is drawn into the mask screen, End blends the
// rectangle back into the real target through the mask, so only the
// pixels the mask lets through change.
// The dispatchers pick the Direct3D 11 or Direct3D 9 side by
// `GraphicsApiType` (anything else does nothing and returns 0). Every
// operation returns 0; creation returns -1 when a texture cannot be made.
// Main thread only.
#pragma once
#include <d3d11.h>
#include <d3d9.h>

namespace DuZiz {

struct IntRect;

// A resize: Detach keeps the objects of the old size aside, Create makes
// those of the new size, and Finish carries the old mask screen's pixels
// over and releases the old objects; when Create fails, Reattach releases
// what it made and puts the old objects back.
int DetachMaskScreenOnDevice();
int CreateMaskScreenOnDevice(int width, int height);
int FinishMaskScreenResizeOnDevice(int width, int height);
int ReattachMaskScreenOnDevice();
int ReleaseMaskScreenOnDevice();
int SelectMaskDrawTargetOnDevice();
int BeginMaskedDrawOnDevice(const IntRect* rect);
int EndMaskedDrawOnDevice(const IntRect* rect);
int UploadWholeMaskOnDevice(int flag);
int UploadMaskRectOnDevice(const IntRect* rect);

// Direct3D 9: the mask screen's surface while drawing goes through it
// (masking on and the mask screen created), else null. The draw-target
// change, the clear and the depth-buffer choice of the Direct3D 9 side ask.
IDirect3DSurface9* Graphics_D3D9_MaskScreenSurface();

// Direct3D 11: masking is on and the mask screen exists; binds the mask
// screen as target 0.
bool D3D11MaskTargetActive();
void D3D11BindMaskScreenTarget();

// The Direct3D 11 objects (exposed for the device checks).
struct D3D11MaskObjects {
    ID3D11Texture2D* imageTexture;          // the mask, one alpha byte per pixel
    ID3D11ShaderResourceView* imageView;
    ID3D11Texture2D* screenTexture;         // the mask screen
    ID3D11ShaderResourceView* screenView;
    ID3D11RenderTargetView* screenTarget;
    ID3D11Texture2D* oldScreenTexture;      // kept during a resize
    ID3D11ShaderResourceView* oldScreenView;
    ID3D11RenderTargetView* oldScreenTarget;
    ID3D11Texture2D* oldImageTexture;
    ID3D11ShaderResourceView* oldImageView;
    int oldWidth, oldHeight;
    ID3D11Texture2D* realTexture;           // the real target of the open bracket
    ID3D11ShaderResourceView* realView;
    ID3D11RenderTargetView* realTarget;
    int width, height;
};
extern D3D11MaskObjects g_D3D11Mask;

} // namespace DuZiz
