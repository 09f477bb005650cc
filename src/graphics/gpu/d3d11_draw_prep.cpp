#include "graphics/gpu/d3d11_draw_prep.h"

namespace DuZiz {

namespace {
#define ROW(group, enable, s, d, o, sa, da, oa, test)                                                          \
    {                                                                                                          \
        group,                                                                                                 \
            {enable, D3D11_BLEND_##s, D3D11_BLEND_##d, D3D11_BLEND_OP_##o, D3D11_BLEND_##sa, D3D11_BLEND_##da, \
             D3D11_BLEND_OP_##oa, 15},                                                                         \
            test                                                                                               \
    }
} // namespace

const D3D11BlendTableRow kD3D11BlendTable[38] = {
    ROW(0, FALSE, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    ROW(0, TRUE, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    ROW(0, TRUE, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    ROW(0, TRUE, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 1),
    ROW(0, TRUE, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 0),
    ROW(0, TRUE, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    ROW(0, FALSE, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    ROW(0, FALSE, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    ROW(0, TRUE, ZERO, ONE, ADD, ZERO, ONE, ADD, 0),
    ROW(0, TRUE, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 0),
    ROW(2, TRUE, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    ROW(1, TRUE, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 1),
    ROW(3, TRUE, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    ROW(3, TRUE, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    ROW(0, TRUE, ONE, ZERO, ADD, ONE, ZERO, ADD, 0),
    ROW(0, TRUE, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    ROW(0, TRUE, SRC_ALPHA, ONE, REV_SUBTRACT, SRC_ALPHA, ONE, REV_SUBTRACT, 1),
    ROW(4, TRUE, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    ROW(4, TRUE, ONE, ONE, ADD, ONE, ONE, ADD, 1),
    ROW(4, TRUE, ONE, ONE, REV_SUBTRACT, ONE, ONE, REV_SUBTRACT, 1),
    ROW(5, TRUE, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    ROW(6, TRUE, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 1),
    ROW(6, TRUE, ONE, ONE, ADD, ONE, ONE, ADD, 1),
    ROW(0, TRUE, ZERO, ZERO, ADD, ZERO, ZERO, ADD, 0),
    ROW(0, TRUE, ONE, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    ROW(0, TRUE, ONE, ONE, ADD, ZERO, ONE, ADD, 0),
    ROW(0, TRUE, DEST_COLOR, INV_SRC_ALPHA, ADD, ZERO, ONE, ADD, 0),
    ROW(0, TRUE, ZERO, INV_SRC_COLOR, ADD, ZERO, INV_SRC_ALPHA, ADD, 0),
    ROW(0, TRUE, SRC_ALPHA, INV_SRC_ALPHA, ADD, ONE, INV_SRC_ALPHA, ADD, 0),
    ROW(0, TRUE, SRC_ALPHA, ONE, ADD, ONE, ONE, ADD, 0),
    ROW(0, TRUE, DEST_COLOR, INV_SRC_ALPHA, ADD, INV_SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),
    ROW(0, TRUE, ONE, INV_SRC_COLOR, ADD, INV_SRC_COLOR, INV_SRC_COLOR, ADD, 0),
    ROW(0, TRUE, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 0),
    ROW(0, TRUE, ZERO, ONE, ADD, ONE, ZERO, ADD, 0),
    ROW(0, TRUE, ZERO, ONE, ADD, INV_DEST_ALPHA, ZERO, ADD, 0),
    ROW(0, TRUE, ZERO, ONE, ADD, ZERO, SRC_ALPHA, ADD, 0),
    ROW(0, TRUE, ZERO, SRC_ALPHA, ADD, INV_DEST_ALPHA, ZERO, ADD, 0),
    ROW(0, TRUE, ZERO, SRC_ALPHA, ADD, ZERO, SRC_ALPHA, ADD, 0),
};

void Graphics_D3D11_WipeFactor(int p, int range, float factor[4]) {
    int k, x;
    float s;
    if (range <= 64) {
        s = 4.0f, k = 1280;
        const int u = k - (p * k) / 255;
        x = u < 1024 ? -(255 - (u * 255) / 1024) : ((u - 1024) * 64) / 256;
    } else if (range <= 128) {
        s = 2.0f, k = 768;
        const int u = k - (p * k) / 255;
        x = u < 512 ? -(255 - (u * 255) / 512) : ((u - 512) * 128) / 256;
    } else {
        s = 1.0f, k = 512;
        const int u = k - (p * k) / 255;
        x = u < 256 ? -(255 - (u * 255) / 256) : (u * 255 - 65280) / 256;
    }
    factor[0] = 0.0f;
    factor[1] = 0.0f;
    factor[2] = s;
    factor[3] = float(x) / 255.0f;
}

D3D11StandardDrawChoice Graphics_D3D11_ChooseStandardDraw(const D3D11StandardDrawInputs& in) {
    D3D11StandardDrawChoice out = {};
    int row = in.blendMode == 3 ? 16 : in.blendMode;
    if (row < 0 || row >= 38) row = 0;
    if (row == 0 && in.alphaRenderTarget) row = 14;
    const bool eitherAlpha = in.imageAlphaBlend || in.imageAlphaTest;
    if (in.textured && row == 0) {
        if (in.blendImage && (in.blendType == 0 || in.blendType == 2)) {
            if (eitherAlpha) row = 1;
        } else if (in.blendImage && in.blendType == 1) {
            row = 1;
        } else if (!in.blendImage && in.imageAlphaBlend) {
            row = 1;
        }
    }
    const bool rowBlends = kD3D11BlendTable[row].blend.BlendEnable != FALSE;
    out.alphaTestMode = -1;
    out.alphaTestRef = 0;
    if (!in.textured) {
        out.block = 0;
        if (in.alphaTestMode >= 0) out.alphaTestMode = in.alphaTestMode, out.alphaTestRef = in.alphaTestRef;
    } else if (!in.blendImage) {
        out.block = 0;
        if (in.alphaTestMode >= 0) out.alphaTestMode = in.alphaTestMode, out.alphaTestRef = in.alphaTestRef;
        else if (in.imageAlphaTest) out.alphaTestMode = D3D11_COMPARISON_GREATER, out.alphaTestRef = 16;
        else if (rowBlends && kD3D11BlendTable[row].defaultAlphaTest)
            out.alphaTestMode = D3D11_COMPARISON_GREATER, out.alphaTestRef = 0;
    } else if (in.blendType == 0) {
        out.block = 1;
        out.setsFactor = 1;
        out.factor[0] = out.factor[1] = out.factor[2] = 1.0f;
        out.factor[3] = float(in.blendParam) / 255.0f;
        if (in.alphaTestMode >= 0) out.alphaTestMode = in.alphaTestMode, out.alphaTestRef = in.alphaTestRef;
        else if (in.imageAlphaTest || rowBlends || in.imageAlphaBlend)
            out.alphaTestMode = D3D11_COMPARISON_GREATER, out.alphaTestRef = 0;
    } else if (in.blendType == 1) {
        out.block = 2;
        out.setsFactor = 1;
        out.suppress = in.borderParam == 255;
        if (in.borderRange <= 1) {
            out.alphaTestMode = D3D11_COMPARISON_GREATER_EQUAL;
            out.alphaTestRef = in.borderParam == 0 && eitherAlpha ? 1 : in.borderParam;
            row = 0;
            out.factor[0] = out.factor[1] = 0.0f;
            out.factor[2] = 1.0f;
            out.factor[3] = 0.0f;
        } else {
            Graphics_D3D11_WipeFactor(in.borderParam, in.borderRange, out.factor);
        }
    } else {
        out.block = 3;
        if (in.alphaTestMode >= 0) out.alphaTestMode = in.alphaTestMode, out.alphaTestRef = in.alphaTestRef;
        else if (rowBlends) out.alphaTestMode = D3D11_COMPARISON_GREATER, out.alphaTestRef = 0;
    }
    out.row = row;
    return out;
}

int Graphics_D3D11_StandardPixelShaderIndex(int textured, int block, int group, int ignoreColour, int ignoreAlpha,
                                            int alphaTestMode) {
    const int variant = alphaTestMode >= 0 && alphaTestMode != D3D11_COMPARISON_GREATER ? 1 : 0;
    if (!textured) return 2 * group + variant;
    return 56 * block + 8 * group + 4 * (ignoreColour ? 1 : 0) + 2 * (ignoreAlpha ? 1 : 0) + variant;
}

} // namespace DuZiz
