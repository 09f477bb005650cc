/*
 * Turns one flag word and the front end's draw state into state cache calls before a draw writes
 * its vertices. The check compares the flag word with the last one and looks at two changed marks;
 * when something differs, the full preparation runs through shaders, buffers, lighting, depth,
 * blending and samplers in turn. It then clears both marks and records the word, so an identical
 * next draw can skip the work. Re-applying after a frame runs the same preparation with the cache
 * forced to send.
 */
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_draw.h"

namespace DuZiz {

namespace {
D3D9StateCache& S = g_D3D9StateCache;
}

// Runs without asking whether it is needed. The returned value is that of the last setter whose
// result was kept, not a summary of them all.
int Graphics_D3D9_PrepareDraw(int flags) {
    // Callers that skip the check, such as the re-apply function below, need the waiting model
    // drawn here, before its states are replaced.
    if (PendingDrawModel) MDL_FlushPendingDraw();
    const DrawState& d = g_DrawState;
    int result = 0;
    g_DrawStateChanged = 0;
    S.statesChanged = 0;
    if (!(flags & kD3D9PrepKeepShaders)) {
        // Forcing makes the reset go out even where the cache already holds no shader. The old
        // value is put back rather than 0, because the re-apply function calls this with forcing
        // on and needs it to last.
        const int saved = S.forceApply;
        S.forceApply = 1;
        Graphics_D3D9_StateCache_ResetVertexShader(0);
        Graphics_D3D9_StateCache_ResetPixelShader(0);
        S.forceApply = saved;
        // The base pixel shader just cleared carries the blend description
        // on the shader path: it is applied again below.
        if (g_D3D9BlendCache.shaderPath) g_D3D9DrawWords.blendStatesDirty = 1;
    }
    // A draw that reads from buffers has to bind them after this preparation, since both bindings
    // are dropped here.
    Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
    Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);

    // Lighting: a lit primitive takes the front end's lights and material
    // (each sent once after a change) unless the front end switched 3D
    // lighting off. The material has no colour-source switches of its own,
    // so the lit colours come from the vertices, as on Direct3D 11.
    Transform3DState& t = g_Transform3D;
    if ((flags & kD3D9PrepLighting) && !t.lightingOff) {
        if (t.lightsChanged || t.resendAll)
            result = ApplyLightsToDevice();
        else
            result = Graphics_D3D9_StateCache_SetLighting(1);
        // The mark is cleared as the material is sent, so later lit draws skip this block until
        // the front end marks a new change.
        if (t.materialChanged) {
            t.materialChanged = 0;
            const Material3D& m = t.material;
            D3DMATERIAL9 material;
            material.Diffuse = {m.diffuse.r, m.diffuse.g, m.diffuse.b, m.diffuse.a};
            material.Ambient = {m.ambient.r, m.ambient.g, m.ambient.b, m.ambient.a};
            material.Specular = {m.specular.r, m.specular.g, m.specular.b, m.specular.a};
            material.Emissive = {m.emissive.r, m.emissive.g, m.emissive.b, m.emissive.a};
            material.Power = m.power;
            result = Graphics_D3D9_StateCache_SetMaterial(&material, nullptr);
        }
        Graphics_D3D9_StateCache_SetUseVertexDiffuse(1);
        result = Graphics_D3D9_StateCache_SetUseVertexSpecular(1);
    } else {
        result = Graphics_D3D9_StateCache_SetLighting(0);
    }
    // The flag only permits specular; the front end's switch can still turn it off. The value is
    // used again below to pick the blend stage variant.
    const int specular = (flags & kD3D9PrepSpecular) && !d.specularOff ? 1 : 0;
    result = Graphics_D3D9_StateCache_SetSpecularEnable(specular);

    const bool depth3D = (flags & kD3D9PrepDepth3D) != 0;
    // Two separate sets of depth settings exist, and the flag word picks one for the test, write,
    // compare and bias values alike.
    const int enable = depth3D ? d.depth3DEnable : d.depth2DEnable;
    if (enable) {
        Graphics_D3D9_StateCache_SetZEnable(enable);
        Graphics_D3D9_StateCache_SetZWriteEnable(depth3D ? d.depth3DWrite : d.depth2DWrite);
        Graphics_D3D9_StateCache_SetZFunc(depth3D ? d.depth3DCompare : d.depth2DCompare);
        result = Graphics_D3D9_StateCache_SetDepthBias(depth3D ? d.depth3DBias : d.depth2DBias);
    } else {
        result = Graphics_D3D9_StateCache_SetZEnable(0);
        // With the test off, only a 2D draw also switches depth writing off; a 3D draw leaves the
        // cached write state as it was.
        if (!depth3D) result = Graphics_D3D9_StateCache_SetZWriteEnable(0);
    }
    result = Graphics_D3D9_StateCache_SetFillMode(d.fillMode);
    result = Graphics_D3D9_StateCache_SetFogEnable((flags & kD3D9PrepFog) ? d.fogEnable : 0);

    if (!(flags & kD3D9PrepNoBlendSetup)) {
        int alphaTest = 0, alphaBlend = 0;
        if ((flags & kD3D9PrepTextured) && (flags & kD3D9PrepTransparent) &&
            (flags & (kD3D9PrepTextureHasAlpha | kD3D9PrepTextureAlphaTest))) {
            // Alpha testing is possible only in blend modes 0 and 8, and with filter mode 1 only
            // if the flag word allows it. For example, word 0x28001 (textured, transparent,
            // alpha-test texture) in blend mode 0 with filter mode 0 gives test on and blend off;
            // in blend mode 1 it gives blend on and test off.
            if ((d.blendMode == 0 || d.blendMode == 8) &&
                ((flags & kD3D9PrepAlphaTestWithFilter) || d.textureFilterMode != 1)) {
                alphaTest = flags & kD3D9PrepTextureAlphaTest;
                alphaBlend = flags & kD3D9PrepTextureHasAlpha;
            } else {
                alphaBlend = 1;
            }
        }
        // Only the low 24 bits of the brightness count: 0xFF808080 masks to 0x808080 and needs
        // modulation, while 0xFFFFFFFF masks to 0xFFFFFF and does not.
        const int vertexColour = (flags & kD3D9PrepVertexColour) || (d.bright & 0xFFFFFF) != 0xFFFFFF ||
                                 d.forceColorModulation;
        const int vertexAlpha = (flags & kD3D9PrepVertexAlpha) || d.blendMode != 0 || d.parameterAsAlpha;
        Graphics_D3D9_DrawState_SetColorModulate(vertexColour ? 1 : 0);
        Graphics_D3D9_DrawState_SetAlphaModulate(vertexAlpha ? 1 : 0);
        Graphics_D3D9_DrawState_SetIgnoreTextureColor(d.backEndStageWords[0]);
        Graphics_D3D9_DrawState_SetKeepDestAlpha(d.backEndStageWords[1]);
        Graphics_D3D9_DrawState_SetBlendMode(d.blendMode, d.blendParam, d.customBlend, alphaBlend ? 1 : 0,
                                             alphaTest ? 1 : 0);
        Graphics_D3D9_DrawState_SetAlphaTest(d.alphaTestMode, d.alphaTestRef);
    }
    const int specularVariant = depth3D && specular ? 1 : 0;
    const D3D9DrawStateWords& w = g_D3D9DrawWords;
    if (!(flags & kD3D9PrepNoBlendSetup) && (w.blendStatesDirty || w.textureChanged)) {
        Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, specularVariant ? 0 : 1);
        // A draw that skips blend setup, or whose blend words are clean, still needs the stages
        // applied again when the specular variant changes under programmable shaders.
        g_D3D9BlendCache.specularVariant = specularVariant;
    } else if (g_GraphicsSystemState.programmableShaders && g_D3D9BlendCache.specularVariant != specularVariant) {
        g_D3D9DrawWords.blendStatesDirty = 1;
        Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, specularVariant ? 0 : 1);
        g_D3D9BlendCache.specularVariant = specularVariant;
    }

    result = Graphics_D3D9_StateCache_SetShadeMode((flags & kD3D9PrepGouraud) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    // A mode outside 0 to 2 leaves the filter as the last draw set it.
    if (d.textureFilterMode >= 0 && d.textureFilterMode <= 2)
        result = Graphics_D3D9_StateCache_SetTextureFilterMode(d.textureFilterMode);
    result = Graphics_D3D9_StateCache_SetMaxAnisotropy(d.maxAnisotropy, -1);
    result = Graphics_D3D9_StateCache_SetCullMode((flags & kD3D9PrepCull) ? d.cullMode : 0);

    if (flags & kD3D9PrepTextureAddress) {
        for (int stage = 0; stage < 8; ++stage) {
            if (S.sampler[stage].addressU != d.textureAddressU[stage])
                result = Graphics_D3D9_StateCache_SetTextureAddressU(d.textureAddressU[stage], stage);
            if (S.sampler[stage].addressV != d.textureAddressV[stage])
                result = Graphics_D3D9_StateCache_SetTextureAddressV(d.textureAddressV[stage], stage);
        }
    } else {
        // Without the address flag the first four stages are clamped, whatever the front end's
        // modes say; stages 4 to 7 are not touched.
        for (int stage = 0; stage < 4; ++stage)
            if (S.sampler[stage].addressU != D3DTADDRESS_CLAMP || S.sampler[stage].addressV != D3DTADDRESS_CLAMP) {
                Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_CLAMP, stage);
                Graphics_D3D9_StateCache_SetTextureAddressV(D3DTADDRESS_CLAMP, stage);
                result = Graphics_D3D9_StateCache_SetTextureAddressW(D3DTADDRESS_CLAMP, stage);
            }
    }
    // The setters above mark their own changes; they are applied now.
    S.statesChanged = 0;
    g_DrawStateChanged = 0;
    // Recorded last, for the comparison in the check below.
    S.drawPrepWord = flags;
    return result;
}

int Graphics_D3D9_PrepareDrawIfNeeded(int flags) {
    // A model waiting to be drawn goes first: its draw changes the states
    // and leaves the marks that make this preparation set them again, which
    // a model drawn later, when the vertices are reserved, would leave to
    // the vertices of this draw.
    if (PendingDrawModel) MDL_FlushPendingDraw();
    if (!g_DrawStateChanged && !S.statesChanged && S.drawPrepWord == flags) return 0;
    Graphics_D3D9_PrepareDraw(flags);
    return 1;
}

// Returns -1 without a device. Forcing covers both the blend stages and the preparation, and ends
// at 0. The preparation uses word 0, so the next draw with a non-zero word prepares again.
int Graphics_D3D9_ReapplyDeviceStates() {
    if (!IsD3D9DeviceCreated()) return -1;
    Graphics_D3D9_DeviceState_ResetStandard();
    S.forceApply = 1;
    Graphics_D3D9_ApplyBlendStages(nullptr, 0, 1, g_D3D9BlendCache.specularVariant ? 0 : 1);
    Graphics_D3D9_PrepareDraw(0);
    S.forceApply = 0;
    return 0;
}

} // namespace DuZiz
