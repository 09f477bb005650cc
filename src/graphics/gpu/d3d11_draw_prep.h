// The Direct3D 11 draw preparation: the blend-table rows the blend modes
// select (pixel-stage group, blend description, default alpha test), the
// choice of row, alpha test and factor colour for a draw, and the wipe
// factor of a transition with a soft border.
// Pure functions over the state cache's mirrored values; main thread only.
#pragma once
#include <d3d11.h>

namespace DuZiz {

struct D3D11BlendTableRow {
    int group;                              // pixel-stage group 0-6
    D3D11_RENDER_TARGET_BLEND_DESC blend;   // write mask always 15
    int defaultAlphaTest;
};
extern const D3D11BlendTableRow kD3D11BlendTable[38];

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
