// The Direct3D 11 draw preparation: the blend-table rows the blend modes
// select (pixel-stage group, blend description, default alpha test), the
// choice of row, alpha test and factor colour for a draw, and the wipe
// factor of a transition with a soft border.
// Pure functions over the state cache's mirrored values; main thread only.
#pragma once
#include <d3d11.h>

namespace DuZiz {

struct BlendTableRow {
    int group;                              // pixel-stage group 0-6
    D3D11_RENDER_TARGET_BLEND_DESC blend;   // write mask always 15
    int defaultAlphaTest;
};
extern const BlendTableRow kD3D11BlendTable[38];

// The factor colour of a wipe whose border range is above 1: (0, 0, s,
// x / 255) for border parameter 0-255, per the three range bands.
void Graphics_D3D11_WipeFactor(int borderParam, int borderRange, float factor[4]);

// What the standard set-up derives for a draw: the blend-table row, the
// alpha test (mode -1 off) and the draw suppression.
struct D3D11StandardDrawChoice {
    int row;
    int alphaTestMode;
    int alphaTestRef;
    int suppress;
    int block;          // textured block 0-3 (no blend image, type 0, 1, 2)
    float factor[4];    // written for blend-image draws only
    int setsFactor;
};
// Inputs: blend mode, the alpha render target word, textured flag, blend
// image present and its type with parameters, the image-alpha blending and
// test switches, the set alpha test (mode -1 none).
struct D3D11StandardDrawInputs {
    int blendMode;
    int alphaRenderTarget;
    int textured;
    int blendImage;
    int blendType;
    int blendParam;
    int borderParam;
    int borderRange;
    int imageAlphaBlend;
    int imageAlphaTest;
    int alphaTestMode;
    int alphaTestRef;
};
D3D11StandardDrawChoice Graphics_D3D11_ChooseStandardDraw(const D3D11StandardDrawInputs& in);

// The standard pixel shader index: untextured 2 * group + variant;
// textured 56 * block + 8 * group + 4 * ignoreColour + 2 * ignoreAlpha +
// variant. The alpha variant is 1 for a test other than GREATER.
int Graphics_D3D11_StandardPixelShaderIndex(int textured, int block, int group, int ignoreColour, int ignoreAlpha,
                                            int alphaTestMode);

} // namespace DuZiz

namespace DuZiz {

// The mirrored standard-draw settings of the state cache.
struct D3D11StandardDrawSettings {
    int lastFlags;
    int imageAlphaBlend, imageAlphaTest;
    int alphaTestMode, alphaTestRef;     // -1: none set
    int blendMode;
    int customBlend[7];
    int keepDestAlpha, ignoreTextureColor, ignoreTextureAlpha, pixelIntA, pixelIntB;
    int blendType, blendParam, borderParam, borderRange;
    float blendWidth, blendHeight, blendInvWidth, blendInvHeight;
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* textureView;
    ID3D11Texture2D* blendTexture;
    ID3D11ShaderResourceView* blendTextureView;
};
extern D3D11StandardDrawSettings g_D3D11StandardDraw;

// Mirror setters: -1 without a device; 0. A change draws what is pending
// first and raises the draw-settings-changed and standard-shader flags
// (the texture setters the texture-changed flag).
int Graphics_D3D11_StandardDraw_SetBlend(int mode, int enable, int source, int destination, int operation,
                                         int alphaSource, int alphaDestination, int alphaOperation,
                                         int imageAlphaTest, int imageAlphaBlend);
int Graphics_D3D11_StandardDraw_SetAlphaTest(int mode, int reference);
int Graphics_D3D11_StandardDraw_SetKeepDestAlpha(int word);
int Graphics_D3D11_StandardDraw_SetIgnoreTextureColor(int value);
int Graphics_D3D11_StandardDraw_SetIgnoreTextureAlpha(int value);
int Graphics_D3D11_StandardDraw_SetTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view);
int Graphics_D3D11_StandardDraw_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                                int height);
// Type 0: parameters[0] the fade ratio; type 1: border parameter, range.
int Graphics_D3D11_StandardDraw_SetBlendGraphType(int type, const int* parameters);
// Derives row, alpha test, factor colour, views and the standard pixel
// shader from the mirrored values. 0; -1 without a device.
int Graphics_D3D11_SetupStandardDraw();
// Copies the front end's draw state into the cache as the flag word of
// the primitive asks (0x1 transparency, 0x2 no alpha from filtering, 0x80
// fog, 0x100 leave the standard part, 0x800 3D depth, 0x1000 address modes,
// 0x4000 cull, 0x8000 textured, 0x10000 alpha channel, 0x20000 alpha test)
// and runs the standard set-up when its inputs changed. Returns flags.
int Graphics_D3D11_PrepareDraw(int flags);
// Runs `Graphics_D3D11_PrepareDraw` only when something it reads changed
// since the last preparation: the draw state's or the back end's changed
// flag, another key, or the 3D state it sends (material, texture
// transform, lights of a lit draw). Every 2D primitive prepares through it,
// so a run of like draws only appends vertices. Returns flags.
int Graphics_D3D11_PrepareDrawOnChange(int flags);
// The draw-state defaults of the device-state set-up.
void Graphics_D3D11_ResetStandardDraw();

} // namespace DuZiz
