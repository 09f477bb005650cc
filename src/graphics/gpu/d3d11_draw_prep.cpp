/*
 * Turns the front end's draw settings into Direct3D 11 state for the standard shaders. A draw
 * enters through Graphics_D3D11_PrepareDrawOnChange, which runs Graphics_D3D11_PrepareDraw when
 * something is stale. That function pushes the draw state into the state cache and, through the
 * StandardDraw setters, into the mirror g_D3D11StandardDraw. A setter that sees a change flushes
 * queued geometry first, then stores the value and raises marks in g_D3D11StateCache. While a mark
 * is up, Graphics_D3D11_SetupStandardDraw lets Graphics_D3D11_ChooseStandardDraw pick blend row,
 * alpha test and factor, then binds views and pixel shader. The marks link these steps, so the
 * order of clearing and raising them matters.
 */
#include "graphics/gpu/d3d11_draw_prep.h"

namespace DuZiz {

namespace {
// The arguments are suffixes pasted onto D3D11_BLEND_ and D3D11_BLEND_OP_, in the field order of
// D3D11_RENDER_TARGET_BLEND_DESC; 15 writes all four channels. `group` selects the pixel shader
// family and `test` becomes defaultAlphaTest, which lets an ordinary textured draw drop its pixels
// of alpha 0.
#define ROW(group, enable, s, d, o, sa, da, oa, test)                                                          \
    {                                                                                                          \
        group,                                                                                                 \
            {enable, D3D11_BLEND_##s, D3D11_BLEND_##d, D3D11_BLEND_OP_##o, D3D11_BLEND_##sa, D3D11_BLEND_##da, \
             D3D11_BLEND_OP_##oa, 15},                                                                         \
            test                                                                                               \
    }
} // namespace

// Indexed directly by blend mode, so the order of the rows is fixed. The code below relies on
// several positions: 0 is opaque, 1 is ordinary alpha blending, 4 multiplies, 14 has the factors
// of row 0 with blending switched on, 16 stands in for mode 3, and 32 is where the caller's custom
// blend is used instead of the row. Groups run from 0 to 6, which is where the stride of 56 (7
// groups of 8) in the shader index comes from.
const BlendTableRow kD3D11BlendTable[38] = {
    ROW(0, FALSE, ONE, ZERO, ADD, ONE, ZERO, ADD, 1),
    ROW(0, TRUE, SRC_ALPHA, INV_SRC_ALPHA, ADD, SRC_ALPHA, INV_SRC_ALPHA, ADD, 1),
    ROW(0, TRUE, SRC_ALPHA, ONE, ADD, SRC_ALPHA, ONE, ADD, 1),
    ROW(0, TRUE, INV_DEST_COLOR, ZERO, ADD, INV_DEST_ALPHA, ZERO, ADD, 1),
    ROW(0, TRUE, ZERO, SRC_COLOR, ADD, ZERO, SRC_ALPHA, ADD, 1),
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

// Maps a wipe position p (0 to 255) to a scale in factor[2] and an offset in factor[3]. The range
// is rounded to one of three widths, 64, 128 or 255. As p rises the offset falls from width/255 to
// -1, so p = 0 with range 64 gives 64/255 and p = 255 gives -255/255.
void Graphics_D3D11_WipeFactor(int p, int range, float factor[4]) {
    int k, x;
    float s;
    if (range <= 64) {
        // k is 256 * (s + 1): 256 * s steps cover the negative part of the offset and the last 256
        // the positive part. A narrower range therefore has a larger scale and a longer negative
        // stretch.
        s = 4.0f, k = 1280;
        const int u = k - (p * k) / 255;
        x = u < 1024 ? -(255 - (u * 255) / 1024) : ((u - 1024) * 64) / 256;
    } else if (range <= 128) {
        s = 2.0f, k = 768;
        const int u = k - (p * k) / 255;
        // Example for range 128 and p = 128: u = 768 - 98304 / 255 = 768 - 385 = 383, which is
        // below 512, so x = -(255 - 97665 / 512) = -(255 - 190) = -65. Multiplying before dividing
        // keeps the precision of the integer arithmetic.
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

// A pure function of its inputs: it touches neither the device nor the mirror. The row is settled
// first, because the default alpha tests further down depend on whether that row blends.
D3D11StandardDrawChoice Graphics_D3D11_ChooseStandardDraw(const D3D11StandardDrawInputs& in) {
    D3D11StandardDrawChoice out = {};
    int row = in.blendMode == 3 ? 16 : in.blendMode;
    // A mode outside the table falls back to the opaque row, so the table lookups below stay in
    // range.
    if (row < 0 || row >= 38) row = 0;
    // Moving to row 14 also skips the promotion to row 1 below, which applies to row 0 alone.
    if (row == 0 && in.alphaRenderTarget) row = 14;
    const bool eitherAlpha = in.imageAlphaBlend || in.imageAlphaTest;
    if (in.textured && row == 0) {
        // An opaque draw is promoted to alpha blending when the picture needs it. Blend types 0
        // and 2 need an image with alpha, type 1 is promoted regardless, and without a blend image
        // imageAlphaBlend alone decides. An image with just imageAlphaTest stays on row 0 and gets
        // a test below.
        if (in.blendImage && (in.blendType == 0 || in.blendType == 2)) {
            if (eitherAlpha) row = 1;
        } else if (in.blendImage && in.blendType == 1) {
            row = 1;
        } else if (!in.blendImage && in.imageAlphaBlend) {
            row = 1;
        }
    }
    const bool rowBlends = kD3D11BlendTable[row].blend.BlendEnable != FALSE;
    // -1 means no alpha test. Zero or above is an explicit test, so 0 can't serve as the off
    // value.
    out.alphaTestMode = -1;
    out.alphaTestRef = 0;
    if (!in.textured) {
        out.block = 0;
        if (in.alphaTestMode >= 0) out.alphaTestMode = in.alphaTestMode, out.alphaTestRef = in.alphaTestRef;
    } else if (!in.blendImage) {
        out.block = 0;
        // The first match wins: the caller's own test, then the image's test (alpha above 16),
        // then the row's default (alpha above 0). Row 1 thus drops clear pixels, while row 15,
        // whose defaultAlphaTest is 0, gets no test.
        if (in.alphaTestMode >= 0) out.alphaTestMode = in.alphaTestMode, out.alphaTestRef = in.alphaTestRef;
        else if (in.imageAlphaTest) out.alphaTestMode = D3D11_COMPARISON_GREATER, out.alphaTestRef = 16;
        else if (rowBlends && kD3D11BlendTable[row].defaultAlphaTest)
            out.alphaTestMode = D3D11_COMPARISON_GREATER, out.alphaTestRef = 0;
    } else if (in.blendType == 0) {
        out.block = 1;
        out.setsFactor = 1;
        out.factor[0] = out.factor[1] = out.factor[2] = 1.0f;
        // The blend ratio travels in the factor's alpha: a blendParam of 128 becomes about 0.502.
        out.factor[3] = float(in.blendParam) / 255.0f;
        if (in.alphaTestMode >= 0) out.alphaTestMode = in.alphaTestMode, out.alphaTestRef = in.alphaTestRef;
        else if (in.imageAlphaTest || rowBlends || in.imageAlphaBlend)
            out.alphaTestMode = D3D11_COMPARISON_GREATER, out.alphaTestRef = 0;
    } else if (in.blendType == 1) {
        out.block = 2;
        out.setsFactor = 1;
        // At 255 the draw is marked as suppressed; SetupStandardDraw hands the mark to the vertex
        // batch.
        out.suppress = in.borderParam == 255;
        // A range of 0 or 1 is a hard edge, done by an alpha test against borderParam instead of a
        // ramp. The caller's own alpha test isn't consulted for this blend type.
        if (in.borderRange <= 1) {
            out.alphaTestMode = D3D11_COMPARISON_GREATER_EQUAL;
            // With a reference of 0, GREATER_EQUAL would pass every pixel, even the clear ones of
            // an image with alpha; raising it to 1 makes those fail.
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

// Untextured shaders come in pairs per group. Textured ones are laid out as block, group, ignore
// colour, ignore alpha, variant. Block 1, group 2, ignoring colour, with GREATER_EQUAL gives 56 +
// 16 + 4 + 1 = 77; block 3 and group 6 with every bit set give the highest index, 223.
int Graphics_D3D11_StandardPixelShaderIndex(int textured, int block, int group, int ignoreColour, int ignoreAlpha,
                                            int alphaTestMode) {
    // Variant 0 serves both no test and GREATER; every other comparison takes variant 1.
    const int variant = alphaTestMode >= 0 && alphaTestMode != D3D11_COMPARISON_GREATER ? 1 : 0;
    if (!textured) return 2 * group + variant;
    return 56 * block + 8 * group + 4 * (ignoreColour ? 1 : 0) + 2 * (ignoreAlpha ? 1 : 0) + variant;
}

} // namespace DuZiz

// ---- The standard-draw mirror and set-up ----

#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_shader.h"
#include "model/model_draw.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "graphics/gpu/d3d11_buffers.h"
#include <cstring>
#include <initializer_list>

namespace DuZiz {

// The settings last given to the setters below. They compare against it to skip calls that change
// nothing, so a field written directly would bypass both the flush and the marks.
D3D11StandardDrawSettings g_D3D11StandardDraw = {};

namespace {

D3D11StandardDrawSettings& S() { return g_D3D11StandardDraw; }

// Must run before a mirrored field is overwritten: vertices already queued and a waiting model
// belong to the old settings.
void FlushBeforeChange() {
    Graphics_D3D11_FlushPendingVertices(-1, 0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
}

// drawSettingsChanged sends the next PrepareDrawOnChange down the full path, and
// standardShaderFlag makes PrepareDraw run SetupStandardDraw.
void RaiseStandard() {
    g_D3D11StateCache.drawSettingsChanged = 1;
    g_D3D11StateCache.standardShaderFlag = 1;
}

// Returns -1 without a device and 0 otherwise, whether or not the value changed. forceFlag makes
// an equal value count as a change.
template <class T> int Mirror(T& field, T value) {
    if (!g_D3D11.device) return -1;
    if (!g_D3D11StateCache.forceFlag && field == value) return 0;
    FlushBeforeChange();
    field = value;
    RaiseStandard();
    return 0;
}

// Rows that write the source whatever its alpha: with an alpha test their
// failing pixels (alpha 0 from the standard pixel shaders) must blend away.
bool RowIgnoresAlpha(int row) { return row == 0 || row == 6 || row == 7 || row == 14; }

} // namespace

// Neither flushes nor needs a device. The -1 values matter: alphaTestMode 0 would count as an
// explicit test, and a lastFlags of 0 could match a real draw and let it skip its preparation.
// standardShaderFlag is raised so that the next standard preparation chooses its shader afresh.
void Graphics_D3D11_ResetStandardDraw() {
    D3D11StandardDrawSettings& s = S();
    s = {};
    s.lastFlags = -1;
    s.alphaTestMode = -1;
    s.blendWidth = s.blendHeight = -1.0f;
    s.borderParam = -1;
    g_D3D11StateCache.standardShaderFlag = 1;
    g_D3D11StateCache.textureChangedFlag = 0;
}

int Graphics_D3D11_StandardDraw_SetBlend(int mode, int enable, int source, int destination, int operation,
                                         int alphaSource, int alphaDestination, int alphaOperation,
                                         int imageAlphaTest, int imageAlphaBlend) {
    if (!g_D3D11.device) return -1;
    D3D11StandardDrawSettings& s = S();
    // The order here is also the order in which SetupStandardDraw reads customBlend back. The
    // comparison covers these words in every mode, so a change to them flushes the batch even when
    // the mode doesn't use them.
    const int custom[7] = {enable, source, destination, operation, alphaSource, alphaDestination, alphaOperation};
    if (!g_D3D11StateCache.forceFlag && s.blendMode == mode && std::memcmp(s.customBlend, custom, sizeof(custom)) == 0 &&
        s.imageAlphaTest == imageAlphaTest && s.imageAlphaBlend == imageAlphaBlend)
        return 0;
    FlushBeforeChange();
    s.blendMode = mode;
    std::memcpy(s.customBlend, custom, sizeof(custom));
    s.imageAlphaTest = imageAlphaTest;
    s.imageAlphaBlend = imageAlphaBlend;
    RaiseStandard();
    return 0;
}

int Graphics_D3D11_StandardDraw_SetAlphaTest(int mode, int reference) {
    if (!g_D3D11.device) return -1;
    D3D11StandardDrawSettings& s = S();
    // Mode and reference are compared together, so changing both costs one flush.
    if (!g_D3D11StateCache.forceFlag && s.alphaTestMode == mode && s.alphaTestRef == reference) return 0;
    FlushBeforeChange();
    s.alphaTestMode = mode;
    s.alphaTestRef = reference;
    RaiseStandard();
    return 0;
}

int Graphics_D3D11_StandardDraw_SetKeepDestAlpha(int word) { return Mirror(S().keepDestAlpha, word); }

int Graphics_D3D11_StandardDraw_SetIgnoreTextureColor(int value) {
    if (!g_D3D11.device) return -1;
    // Tested here as well as in Mirror, because Mirror's 0 doesn't tell a change from no change;
    // an unchanged value must not mark the constant buffer dirty.
    if (!g_D3D11StateCache.forceFlag && S().ignoreTextureColor == value) return 0;
    Mirror(S().ignoreTextureColor, value);
    const float on = value ? 1.0f : 0.0f;
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.pixelBase;
    if (b) {
        // Bytes 48 to 56 are the x, y and z of the buffer's fourth 16-byte register; the alpha
        // switch of the next function is its w, at byte 60. Mirror has already flushed, so queued
        // vertices were drawn with the old constants.
        for (int offset : {48, 52, 56}) std::memcpy(b->system + offset, &on, 4);
        b->dirty = 1;
    }
    return 0;
}

int Graphics_D3D11_StandardDraw_SetIgnoreTextureAlpha(int value) {
    if (Mirror(S().ignoreTextureAlpha, value) < 0) return -1;
    const float on = value ? 1.0f : 0.0f;
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.pixelBase;
    if (b) {
        std::memcpy(b->system + 60, &on, 4);
        b->dirty = 1;
    }
    return 0;
}

int Graphics_D3D11_StandardDraw_SetTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view) {
    if (!g_D3D11.device) return -1;
    D3D11StandardDrawSettings& s = S();
    if (!g_D3D11StateCache.forceFlag && s.texture == texture && s.textureView == view) return 0;
    FlushBeforeChange();
    // Going between no texture and some texture changes the shader family, hence the extra mark.
    // Swapping one texture for another raises textureChangedFlag alone, which PrepareDraw also
    // accepts as a reason for a new set-up.
    if ((s.texture == nullptr) != (texture == nullptr)) g_D3D11StateCache.standardShaderFlag = 1;
    s.texture = texture;
    s.textureView = view;
    g_D3D11StateCache.textureChangedFlag = 1;
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}

int Graphics_D3D11_StandardDraw_SetBlendTexture(ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, int width,
                                                int height) {
    if (!g_D3D11.device) return -1;
    D3D11StandardDrawSettings& s = S();
    // Clearing a blend image that isn't there returns before the force test, so it doesn't flush
    // even under forceFlag.
    if (!texture && !s.blendTexture) {
        s.blendTextureView = nullptr;
        return 0;
    }
    if (!g_D3D11StateCache.forceFlag && s.blendTexture == texture && s.blendTextureView == view) return 0;
    FlushBeforeChange();
    if ((s.blendTexture == nullptr) != (texture == nullptr)) g_D3D11StateCache.standardShaderFlag = 1;
    s.blendTexture = texture;
    s.blendTextureView = view;
    // The size and its inverse change just for a real texture with a positive size, which also
    // rules out a division by zero; otherwise the previous size stays. A 256 by 128 image stores
    // 1/256 and 1/128.
    if (texture && width > 0 && height > 0) {
        s.blendWidth = float(width);
        s.blendHeight = float(height);
        s.blendInvWidth = 1.0f / float(width);
        s.blendInvHeight = 1.0f / float(height);
    }
    g_D3D11StateCache.textureChangedFlag = 1;
    g_D3D11StateCache.drawSettingsChanged = 1;
    return 0;
}

// Type 0 reads one parameter and type 1 reads two, so the array must be that long. Other types
// ignore it, and a null pointer keeps the stored values.
int Graphics_D3D11_StandardDraw_SetBlendGraphType(int type, const int* parameters) {
    if (!g_D3D11.device) return -1;
    D3D11StandardDrawSettings& s = S();
    const bool force = g_D3D11StateCache.forceFlag != 0;
    bool changed = force || s.blendType != type;
    if (type == 0 && parameters) changed = changed || s.blendParam != parameters[0];
    if (type == 1 && parameters) changed = changed || s.borderParam != parameters[0] || s.borderRange != parameters[1];
    if (!changed) return 0;
    FlushBeforeChange();
    if (type == 0 && parameters) s.blendParam = parameters[0];
    if (type == 1 && parameters) s.borderParam = parameters[0], s.borderRange = parameters[1];
    s.blendType = type;
    RaiseStandard();
    g_D3D11StateCache.textureChangedFlag = 1;
    return 0;
}

namespace {

// The view of the shadow map in a use slot, or null when the slot is empty
// or its handle is gone.
ID3D11ShaderResourceView* ShadowMapView(int slot) {
    ShadowMapRecord* record = GetShadowMapInUseSlot(slot);
    const D3D11ShadowMapObjects* map = record ? Graphics_D3D11_ShadowMapObjects(record) : nullptr;
    return map ? map->view : nullptr;
}

// The shadow maps of the three use slots at view slots 8 to 10, sampled
// clamped and linear; slots without a map are left as they are.
void BindShadowMaps() {
    for (int i = 0; i < 3; ++i) {
        ID3D11ShaderResourceView* view = ShadowMapView(i);
        if (!view) continue;
        // Slots 0 and 1 belong to the image and the blend image, so the shadow maps stay clear of
        // them.
        Graphics_D3D11_StateCache_SetShaderResourceViews(8 + i, 1, &view);
        Graphics_D3D11_StateCache_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                                                       D3D11_TEXTURE_ADDRESS_CLAMP, 8 + i);
        Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, 8 + i);
    }
}

} // namespace

// Turns the mirror into bound state: inputs, choice, blend, alpha test, factor, then views and
// shader. Returns -1 without a device, leaving the marks up for a later call.
int Graphics_D3D11_SetupStandardDraw() {
    if (!g_D3D11.device) return -1;
    D3D11StateCache& c = g_D3D11StateCache;
    D3D11StandardDrawSettings& s = S();
    c.standardShaderFlag = 0;
    c.textureChangedFlag = 0;
    // PrepareDraw cleared this mark earlier, so raising it here makes the next PrepareDrawOnChange
    // prepare once more.
    c.drawSettingsChanged = 1;

    D3D11StandardDrawInputs in = {};
    in.blendMode = s.blendMode;
    in.alphaRenderTarget = g_DrawState.alphaRenderTarget;
    in.textured = s.texture != nullptr;
    in.blendImage = s.blendTexture != nullptr;
    in.blendType = s.blendType;
    in.blendParam = s.blendParam;
    in.borderParam = s.borderParam;
    in.borderRange = s.borderRange;
    in.imageAlphaBlend = s.imageAlphaBlend;
    in.imageAlphaTest = s.imageAlphaTest;
    in.alphaTestMode = s.alphaTestMode;
    in.alphaTestRef = s.alphaTestRef;
    D3D11StandardDrawChoice choice = Graphics_D3D11_ChooseStandardDraw(in);
    int row = choice.row;
    // Taken before the swap to row 1 below. Rows 0, 6, 7 and 14 are all in group 0, as row 1 is,
    // so the swap doesn't alter the shader family.
    const int group = kD3D11BlendTable[row].group;
    // The standard pixel shaders give failing pixels alpha 0: rows that
    // would write them anyway blend them away instead.
    if (choice.alphaTestMode >= 0 && RowIgnoresAlpha(row)) row = 1;
    // Testing the mode as well as the row keeps the custom blend when a hard-edged wipe has
    // replaced row 32.
    if (row == 32 || s.blendMode == 32)
        Graphics_D3D11_StateCache_SetBlendMode(32, s.customBlend[0], s.customBlend[1], s.customBlend[2],
                                               s.customBlend[3], s.customBlend[4], s.customBlend[5], s.customBlend[6],
                                               s.keepDestAlpha);
    else
        Graphics_D3D11_StateCache_SetBlendMode(row, 0, 0, 0, 0, 0, 0, 0, s.keepDestAlpha);

    // Written on each set-up, so a wipe that moves away from 255 lifts the suppression again.
    g_D3D11VertexBatch.suppress = choice.suppress;
    const bool testOn = choice.alphaTestMode >= 0;
    Graphics_D3D11_StateCache_SetAlphaTestRef(testOn ? choice.alphaTestRef : -1);
    Graphics_D3D11_StateCache_SetAlphaTestFunc(testOn ? choice.alphaTestMode : D3D11_COMPARISON_GREATER);
    c.alphaTestEnabled = testOn;
    c.alphaTestFunc = choice.alphaTestMode;
    c.alphaTestRef = choice.alphaTestRef;
    // Blocks 0 and 3 leave the factor colour as it was.
    if (choice.setsFactor) Graphics_D3D11_StateCache_SetFactorColor(choice.factor);

    const D3D11BaseShaders& shaders = g_D3D11Shaders.shaders;
    ID3D11PixelShader* shader = nullptr;
    // The multiply scales the target by the source colour, so a pixel that
    // fails the alpha test (a clear texel) must come out white to leave the
    // target as it was: the multiply's own set, the plain group otherwise.
    const bool multiply = row == 4 && testOn;
    if (!in.textured && multiply) {
        c.alphaTestVariant = Graphics_D3D11_StandardPixelShaderIndex(0, 0, 0, 0, 0, choice.alphaTestMode) & 1;
        shader = shaders.multiplyUntexturedPixel[c.alphaTestVariant];
        g_D3D11VertexBatch.kind = 0;
        Graphics_D3D11_MapStandardVertexBuffer();
    } else if (!in.textured) {
        c.alphaTestVariant = Graphics_D3D11_StandardPixelShaderIndex(0, 0, group, 0, 0, choice.alphaTestMode) & 1;
        shader = shaders.untexturedPixel[Graphics_D3D11_StandardPixelShaderIndex(0, 0, group, 0, 0, choice.alphaTestMode)];
        g_D3D11VertexBatch.kind = 0;
        Graphics_D3D11_MapStandardVertexBuffer();
    } else {
        const bool depthOff = !g_D3D11StateCache.depthStencilDesc.DepthEnable;
        // The texture's alpha is ignored when the image uses neither alpha blending nor an alpha
        // test and either depth is off or a blend image is present. This reads the cached depth
        // switch, so PrepareDraw must set depth before it calls this function.
        const int ignoreAlpha = !s.imageAlphaBlend && !s.imageAlphaTest && (depthOff || in.blendImage) ? 1 : 0;
        ID3D11ShaderResourceView* views[2] = {s.textureView, s.blendTextureView};
        // Without a blend image just slot 0 is set; slot 1 keeps its earlier view.
        Graphics_D3D11_StateCache_SetShaderResourceViews(0, in.blendImage ? 2 : 1, views);
        g_D3D11VertexBatch.kind = in.blendImage ? 2 : 1;
        const int index = Graphics_D3D11_StandardPixelShaderIndex(1, choice.block, group, s.ignoreTextureColor,
                                                                  ignoreAlpha, choice.alphaTestMode);
        c.alphaTestVariant = index & 1;
        // Multiply shaders have no group dimension. 56 * block is divisible by 8 and row 4 is in
        // group 0, so the low three bits are the two ignore switches and the variant: index 58
        // (block 1, ignoring alpha) becomes 8 + 2 = 10.
        shader = multiply ? shaders.multiplyTexturedPixel[8 * choice.block + (index & 7)]
                          : shaders.texturedPixel[index];
    }
    BindShadowMaps();
    Graphics_D3D11_StateCache_SetPixelShader(shader, 1);
    return 0;
}

} // namespace DuZiz

namespace DuZiz {

// Returns the flags whether or not it had to prepare. Direct3D state is set again just when one of
// the marks or the flags differ from the last preparation.
int Graphics_D3D11_PrepareDrawOnChange(int flags) {
    // A model waiting to be drawn goes first: its draw changes the states
    // and leaves the marks that make this preparation set them again, which
    // a model drawn later, from the setters below or when the vertices are
    // reserved, would leave to the vertices of this draw.
    if (PendingDrawModel) MDL_FlushPendingDraw();
    const Transform3DState& t = g_Transform3D;
    // Changed lights count just for a lit draw (0x200); for an unlit one they stay pending until a
    // lit draw comes.
    const bool stale = g_DrawStateChanged || g_D3D11StateCache.drawSettingsChanged ||
                       g_D3D11StandardDraw.lastFlags != flags || t.materialChanged || !t.textureTransformSent ||
                       ((flags & 0x200) && (t.lightsChanged || t.resendAll));
    return stale ? Graphics_D3D11_PrepareDraw(flags) : flags;
}

int Graphics_D3D11_PrepareDraw(int flags) {
    // Leaves the marks untouched, so a later call with a device still sees the pending changes.
    if (!g_D3D11.device) return flags;
    if (PendingDrawModel) MDL_FlushPendingDraw();
    D3D11StateCache& c = g_D3D11StateCache;
    D3D11StandardDrawSettings& s = S();
    const DrawState& d = g_DrawState;
    // Cleared before the work and not after it, so that marks raised by the setters and
    // SetupStandardDraw below survive to the next check.
    c.drawSettingsChanged = 0;
    g_DrawStateChanged = 0;

    // Lighting, material and the colour sources of lit drawing.
    Transform3DState& t = g_Transform3D;
    // Lights are sent just for a lit draw. The lighting switch is compared with the cached one, so
    // consecutive draws of the same kind don't set it again.
    if ((flags & 0x200) && !t.lightingOff) {
        if (t.lightsChanged || t.resendAll) ApplyLightsToDevice();
        if (!g_D3D11FixedFunction.lighting) Graphics_D3D11_StateCache_SetLightingEnable(1);
    } else if (g_D3D11FixedFunction.lighting) {
        Graphics_D3D11_StateCache_SetLightingEnable(0);
    }
    if (t.materialChanged) {
        t.materialChanged = 0;
        const Material3D& m = t.material;
        const D3D11Material material = {{m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a},
                                        {m.ambient.r, m.ambient.g, m.ambient.b, m.ambient.a},
                                        {m.specular.r, m.specular.g, m.specular.b, m.specular.a},
                                        {m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a},
                                        m.power};
        Graphics_D3D11_StateCache_SetMaterial(&material, nullptr);
    }
    // The front end keeps no colour-source words beside its material yet:
    // both colours come from the vertices.
    Graphics_D3D11_StateCache_SetUseVertexDiffuse(1);
    Graphics_D3D11_StateCache_SetUseVertexSpecular(1);
    Graphics_D3D11_StateCache_SetSpecularEnable((flags & 0x400) && !d.specularOff ? 1 : 0);

    const bool depth3D = (flags & 0x800) != 0;
    // Bit 0x800 chooses between two separate groups of depth settings, one for 3D draws and one
    // for 2D.
    const int enable = depth3D ? d.depth3DEnable : d.depth2DEnable;
    if (enable) {
        Graphics_D3D11_StateCache_SetDepthEnable(1);
        Graphics_D3D11_StateCache_SetDepthWriteEnable(depth3D ? d.depth3DWrite : d.depth2DWrite);
        Graphics_D3D11_StateCache_SetDepthFunc(D3D11_COMPARISON_FUNC(depth3D ? d.depth3DCompare : d.depth2DCompare));
        Graphics_D3D11_StateCache_SetDepthBias(depth3D ? d.depth3DBias : d.depth2DBias);
    } else {
        // With depth off, the write mask is cleared too, and the compare function and bias keep
        // their last values.
        if (c.depthStencilDesc.DepthEnable) Graphics_D3D11_StateCache_SetDepthEnable(0);
        if (c.depthStencilDesc.DepthWriteMask) Graphics_D3D11_StateCache_SetDepthWriteEnable(0);
    }
    // Any other value leaves the current fill mode in place.
    if (d.fillMode == D3D11_FILL_SOLID || d.fillMode == D3D11_FILL_WIREFRAME)
        Graphics_D3D11_StateCache_SetFillMode(D3D11_FILL_MODE(d.fillMode));
    Graphics_D3D11_StateCache_SetFogEnable((flags & 0x80) ? d.fogEnable : 0);

    // Bit 0x100 leaves the blend, alpha test and pixel shader alone for this draw.
    if (!(flags & 0x100)) {
        int blend = 0, test = 0;
        const bool imageAlpha = (flags & 0x30000) != 0;
        // Decides how an image's own alpha is honoured. A mode other than 0 and 8, or filter mode
        // 1 without bit 0x2, asks for blending; otherwise 0x10000 asks for blending and 0x20000
        // for a test. Flags 0x28001 with blend mode 0 and filter mode 0 give test = 1 and blend =
        // 0: for a plain textured draw, row 0 with alpha above 16, which SetupStandardDraw then
        // turns into row 1.
        if ((flags & 0x1) && (flags & 0x8000) && imageAlpha) {
            if (d.blendMode != 0 && d.blendMode != 8) {
                blend = 1;
            } else if (!(flags & 0x2) && d.textureFilterMode == 1) {
                blend = 1;
            } else {
                blend = (flags & 0x10000) ? 1 : 0;
                test = (flags & 0x20000) ? 1 : 0;
            }
        }
        // The draw state's two stage words: ignore the texture's colour
        // (colour from the vertex, alpha from the texture) and keep the
        // target's alpha. Each setter returns at once when unchanged.
        Graphics_D3D11_StandardDraw_SetIgnoreTextureColor(d.backEndStageWords[kStageWordIgnoreTextureColor]);
        Graphics_D3D11_StandardDraw_SetKeepDestAlpha(d.backEndStageWords[kStageWordKeepDestAlpha]);
        const int* cb = d.customBlend;
        Graphics_D3D11_StandardDraw_SetBlend(d.blendMode, cb[0], cb[1], cb[2], cb[3], cb[4], cb[5], cb[6], test, blend);
        // With the test off the reference is passed as 0, so a leftover reference doesn't look
        // like a change and cause a flush.
        Graphics_D3D11_StandardDraw_SetAlphaTest(d.alphaTestMode, d.alphaTestMode >= 0 ? d.alphaTestRef : 0);
        // The setters above raise the first two marks, so they must run first. The last condition
        // covers usable shaders while the cache's pixelShaderOwner is 0, even if no setting
        // changed.
        if (c.standardShaderFlag || c.textureChangedFlag ||
            (g_D3D11Shaders.shadersUsable && c.pixelShaderOwner == 0))
            Graphics_D3D11_SetupStandardDraw();
    }
    Graphics_D3D11_StateCache_SetTextureFilterMode(d.textureFilterMode);
    Graphics_D3D11_StateCache_SetMaxAnisotropy(d.maxAnisotropy, -1);
    const int cull = (flags & 0x4000) ? d.cullMode : 0;
    // The cached Direct3D cull mode is translated back to the library's numbering before the
    // comparison.
    if (Graphics_D3D11_LibraryModeOfCullMode(c.rasterizerDesc.CullMode) != cull)
        Graphics_D3D11_StateCache_SetCullMode(cull);
    // With bit 0x1000 every sampler slot follows the draw state's addressing; without it slots 0
    // to 3 are clamped. Comparing first avoids needless sampler changes.
    if (flags & 0x1000) {
        for (int i = 0; i < kD3D11SamplerSlots; ++i) {
            const int u = d.textureAddressU[i], v = d.textureAddressV[i];
            const D3D11_SAMPLER_DESC& sd = c.samplerDesc[i];
            if (u == v) {
                if (int(sd.AddressU) != u || int(sd.AddressV) != v) Graphics_D3D11_StateCache_SetTextureAddress(u, i);
            } else {
                if (int(sd.AddressU) != u) Graphics_D3D11_StateCache_SetTextureAddressU(u, i);
                if (int(sd.AddressV) != v) Graphics_D3D11_StateCache_SetTextureAddressV(v, i);
            }
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            const D3D11_SAMPLER_DESC& sd = c.samplerDesc[i];
            if (sd.AddressU != D3D11_TEXTURE_ADDRESS_CLAMP || sd.AddressV != D3D11_TEXTURE_ADDRESS_CLAMP)
                Graphics_D3D11_StateCache_SetTextureAddress(D3D11_TEXTURE_ADDRESS_CLAMP, i);
        }
    }
    if (!t.textureTransformSent) {
        float m[16];
        // Walks the matrix as 16 consecutive elements and converts each to float.
        for (int i = 0; i < 16; ++i) m[i] = float((&t.textureTransform.m[0][0])[i]);
        Graphics_D3D11_StateCache_SetTextureTransform(t.textureTransformUse, m);
        t.textureTransformSent = 1;
        // Keeps the draw state stale, so the next PrepareDrawOnChange runs the full path even with
        // the same flags.
        c.drawSettingsChanged = 1;
    }
    // Recorded for the comparison in PrepareDrawOnChange, so a draw with other flags is prepared
    // again.
    s.lastFlags = flags;
    return flags;
}

} // namespace DuZiz
