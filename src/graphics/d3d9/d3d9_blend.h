// Blending and texture stages of the Direct3D 9 back end: the draw-state
// words (blend mode, blend image, alpha flags, modulation, textures) are
// turned into alpha-test and blend render states, a texture factor, the
// bound textures and either a fixed-function stage set or one of the base
// pixel shaders. Callers may also hand an explicit description (the sub
// back buffer transfer, the GPU filters). The last applied description is
// kept, and only states that differ are sent (all of them while the state
// cache forces).
// Blend rows: 38 rows of D3DBLEND factors and ops (-1 = leave) with the
// stage mode, the two enables and the alpha-test column. Fixed-function
// stage sets: [stage mode 0-6][blend group 0-3][colour modulate][alpha
// modulate][alpha use 0-2], 16 entries each, the first entry's texture
// field holding the set's stage count.
// Main thread only.
#pragma once
#include <d3d9.h>
#include <cstdint>

namespace DuZiz {

struct BlendStageEntry {
    void* texture;             // IDirect3DBaseTexture9*, or in a caller's description a handle
    int texCoordIndex;         // -1 leave
    int result;                // 0 CURRENT, other TEMP, -1 leave
    int16_t alphaArg1, alphaArg2, alphaOp, colorArg1, colorArg2, colorOp;   // -1 leave
};

struct BlendStageDescription {
    int alphaTestEnable, alphaRef, alphaFunc;
    int alphaBlendEnable;
    int separateAlphaEnable;
    uint32_t textureFactor;
    int srcBlend, destBlend, blendOp;
    int srcBlendAlpha, destBlendAlpha, blendOpAlpha;
    int stageCount;
    BlendStageEntry stages[16];
};

struct D3D9BlendModeRow {
    int src, dest, op, srcAlpha, destAlpha, opAlpha, stage, blend, separate, test;
};
extern const D3D9BlendModeRow kD3D9BlendRows[38];

// The draw-state words the blending step reads.
struct D3D9DrawStateWords {
    int blendMode, blendParam;
    int customFactors[6];      // library factor and op indices of row 32
    int textureAlpha, alphaTest;
    int alphaTestFunc, alphaTestRef;   // function -1 = the computed test
    int keepDestAlpha, ignoreTextureColor, colorModulate, alphaModulate;
    int blendGraphMode;        // 0 border, 1 rate and range, 2 plain
    int blendGraphParam[2];    // mode 0: border; mode 1: rate, range
    IDirect3DBaseTexture9* drawTexture;
    IDirect3DBaseTexture9* blendTexture;
    int blendWidth, blendHeight;
    float blendInvWidth, blendInvHeight;
    int blendStatesDirty, textureChanged;
};
extern D3D9DrawStateWords g_D3D9DrawWords;

// The last applied description and the pixel register c5.
struct D3D9BlendCache {
    BlendStageDescription applied;
    float pixelC5[4];
    int shaderPath;            // the last application used the base pixel shaders
    int specularVariant;       // the draw preparation's variant of the last application
    int shadowMapsBound;       // the last description built from the draw state bound shadow maps
};
extern D3D9BlendCache g_D3D9BlendCache;

// The fixed-function stage set of one combination; false outside the table.
bool BuildD3D9StageSet(int stageMode, int blendGroup, int colorModulate, int alphaModulate, int alphaUse,
                       BlendStageEntry out[16]);
// Texture factor alpha and the stage-0/stage-1 alpha ops of blend-graph
// mode 1 with a range above 1 (rate 0-255, range 2-255); scale 4, 2 or 1.
struct D3D9WipeFactor {
    int scale;                 // the MODULATE4X/2X/1X of stage 1
    int factorAlpha;           // 0-255
    int subtract;              // stage 0's alpha op SUBTRACT (else ADD)
};
D3D9WipeFactor ComputeD3D9WipeFactor(int rate, int range);
// The description the draw-state words ask for (no device calls besides
// marking the batch's skip flag).
void BuildD3D9BlendDescription(BlendStageDescription* out, int shaderPath, float c5[4], int* pixelShaderSlot);

// Draw-state setters: each flushes the batch before a change and marks
// the blend states dirty; the texture setters mark the texture changed.
int Graphics_D3D9_DrawState_SetBlendMode(int mode, int param, const int* customFactors, int textureAlpha,
                                         int alphaTest);
int Graphics_D3D9_DrawState_SetAlphaTest(int function, int reference);
int Graphics_D3D9_DrawState_SetKeepDestAlpha(int flag);
int Graphics_D3D9_DrawState_SetIgnoreTextureColor(int flag);
int Graphics_D3D9_DrawState_SetColorModulate(int flag);
int Graphics_D3D9_DrawState_SetAlphaModulate(int flag);
int Graphics_D3D9_DrawState_SetBlendGraphMode(int mode, int param0, int param1);
int Graphics_D3D9_DrawState_SetTexture(IDirect3DBaseTexture9* texture);
int Graphics_D3D9_DrawState_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height);

// The texture of a graph (its first tile) or shadow-map handle, after its
// pending load; null for any other value.
IDirect3DBaseTexture9* Graphics_D3D9_TextureOfHandle(int handle);

// Applies a description (null: built from the draw-state words, with the
// valid shadow maps of the front end's use slots on samplers 8-10). With
// `texturesAreHandles` a caller's stage textures are graph or shadow-map
// handles, resolved here. 0; -1 without a device, and -1 when, without
// forcing, nothing changed.
int Graphics_D3D9_ApplyBlendStages(const BlendStageDescription* description, int noShaderHandling,
                                   int texturesAreHandles, int shaderFlag);
// Flushes, applies, then marks blend states dirty, texture changed and
// states changed.
int Graphics_D3D9_StateCache_SetBlendStages(const BlendStageDescription* description, int noShaderHandling,
                                            int texturesAreHandles, int shaderFlag);
// Empties the kept description (stage count 0, default stage entries).
void Graphics_D3D9_ResetBlendCache();

} // namespace DuZiz
