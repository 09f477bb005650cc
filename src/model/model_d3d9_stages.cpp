/*
 * Turns a mesh's material into a BlendStageDescription and hands it to the state cache. In shader
 * mode each kind of texture has a fixed sampler number and the rest travels in shader constants;
 * in fixed-function mode the stages form a chain, numbered by a running n, in which each stage
 * works on the result of earlier ones and OpacityAndClose adds the tail. Both routes end in
 * MDL_D3D9_ApplyStages, while address modes and filters go to the cache directly as the stages are
 * filled. The caller has to set textureFactor in the description beforehand, as the fixed-function
 * tail reads it.
 */
#include "model/model_d3d9_stages.h"
#include "core/handle_manager.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_d3d9_material.h"
#include "model/model_module.h"
#include <cmath>
#include <cstring>

namespace DuZiz {
namespace {

// Operations and arguments of the texture stages.
constexpr int16_t kDisable = D3DTOP_DISABLE, kSelect1 = D3DTOP_SELECTARG1, kModulate = D3DTOP_MODULATE,
                  kModulate2x = D3DTOP_MODULATE2X, kAdd = D3DTOP_ADD, kBlendTextureAlpha = D3DTOP_BLENDTEXTUREALPHA,
                  kBlendFactorAlpha = D3DTOP_BLENDFACTORALPHA, kBlendCurrentAlpha = D3DTOP_BLENDCURRENTALPHA;
constexpr int16_t kDiffuse = D3DTA_DIFFUSE, kCurrent = D3DTA_CURRENT, kTexture = D3DTA_TEXTURE,
                  kFactor = D3DTA_TFACTOR, kSpecular = D3DTA_SPECULAR, kTemp = D3DTA_TEMP,
                  kCurrentAlpha = D3DTA_CURRENT | D3DTA_ALPHAREPLICATE;

// Minification, magnification and mip filter of a sampler, as D3DTEXF values.
struct FilterRow {
    int min, mag, mip;
};
// Indexed by filter mode 0 to 2. The first two rows have no mip filter, so they sample the top
// level only.
const FilterRow kFilterRows[3] = {
    {D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
    {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
    {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR},
};
const FilterRow kLinearRow = {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR};
// A mode outside 0 to 2 falls back to the point row instead of reading past the table.
const FilterRow& Row(int mode) { return kFilterRows[mode >= 0 && mode <= 2 ? mode : 0]; }

void SetFilters(int sampler, const FilterRow& r) {
    Graphics_D3D9_StateCache_SetSamplerFilter(sampler, 17, r.min);
    Graphics_D3D9_StateCache_SetSamplerFilter(sampler, 16, r.mag);
    Graphics_D3D9_StateCache_SetSamplerFilter(sampler, 18, r.mip);
}

// Null stands for no texture, so callers may pass a negative index or a missing model untested.
// The bound comes from the base, so the model's Textures array must hold at least that many
// entries.
const ModelTexture* TextureAt(const ModelHandleRecord* model, int index) {
    if (!model || !model->Textures || !model->Base || index < 0 || index >= model->Base->TextureCount) return nullptr;
    return &model->Textures[index];
}

// The texture's own address modes (W clamped) and its filter row.
void TextureSampler(int sampler, const ModelTexture* t) {
    // Without a texture the sampler keeps whatever address modes and filters it had.
    if (!t) return;
    Graphics_D3D9_StateCache_SetTextureAddressUVW(t->AddressU, t->AddressV, D3DTADDRESS_CLAMP, sampler);
    SetFilters(sampler, Row(t->FilterMode));
}
// For gradation and sphere maps in the fixed-function chain, where wrapping would bring in the
// opposite edge. Unlike TextureSampler it ignores the texture's own address modes and sets the
// sampler even for null, with the point row.
void ClampedSampler(int sampler, const ModelTexture* t) {
    Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, sampler);
    SetFilters(sampler, Row(t ? t->FilterMode : 0));
}

// A handle of -1 means the default textures are still to be made, so the first caller creates
// them. A handle that is not positive comes back as 0, which the stages use for no texture.
int White() {
    if (g_ModelModule.DefaultWhiteTexture == -1) {
        MDL_CreateDefaultTextures();
        Graphics_D3D9_BeginScene();
    }
    return g_ModelModule.DefaultWhiteTexture > 0 ? g_ModelModule.DefaultWhiteTexture : 0;
}
int Black() {
    // Called only for its side effect: it creates the default textures if they do not exist yet.
    White();
    return g_ModelModule.DefaultBlackTexture > 0 ? g_ModelModule.DefaultBlackTexture : 0;
}
// The selector is the material's own negative gradation index, passed on unchanged by the callers.
int Ramp(int selector) {
    White();
    const int h = MDL_GetDefaultRampTexture(selector);
    return h > 0 ? h : 0;
}

// Sets where a stage reads and writes but leaves its operations alone. A temp of 1 sends the
// output to the temporary register. Since result is overwritten here, a redirection has to be set
// after this call.
void Stage(BlendStageDescription* d, int k, int texture, int coord, int temp) {
    BlendStageEntry& s = d->stages[k];
    s.texture = MDL_D3D9_HandleTexture(texture);
    s.texCoordIndex = coord;
    s.result = temp;
}
// Needed by the fixed-function chain alone; shader mode binds textures without operations.
void Ops(BlendStageDescription* d, int k, int16_t colorOp, int16_t c1, int16_t c2, int16_t alphaOp, int16_t a1,
         int16_t a2) {
    BlendStageEntry& s = d->stages[k];
    s.colorOp = colorOp, s.colorArg1 = c1, s.colorArg2 = c2;
    s.alphaOp = alphaOp, s.alphaArg1 = a1, s.alphaArg2 = a2;
}

// The tolerance keeps rounding noise from forcing a texture matrix: a scale of 1.00005 counts as
// unscaled, 1.001 does not.
bool Scaled(const ModelTexture* t) {
    return t && (std::fabs(t->ScaleU - 1.0f) > 1e-4f || std::fabs(t->ScaleV - 1.0f) > 1e-4f);
}

// Stage n's opacity step (when the factor is below full), the premultiply
// step of a premultiplied model and the closing stage; returns the stage
// count.
int OpacityAndClose(BlendStageDescription* d, int n, int blendMode, bool premultiply) {
    d->stages[n].result = 0;
    // A factor of all ones would multiply by one, so the stage is saved. Otherwise the factor
    // scales the alpha and leaves the colour, except in blend mode 11, where the colour fades
    // towards the factor's colour as the factor's alpha falls and the alpha stays.
    if (d->textureFactor != 0xFFFFFFFFu) {
        Stage(d, n, 0, 0, 0);
        if (blendMode == 11) Ops(d, n, kBlendFactorAlpha, kCurrent, kFactor, kSelect1, kCurrent, kDiffuse);
        else Ops(d, n, kSelect1, kCurrent, kDiffuse, kModulate, kCurrent, kFactor);
        ++n;
    }
    // Has to follow the opacity stage, because the colour must be multiplied by the final alpha:
    // colour 0.8 with alpha 0.5 leaves as 0.4.
    if (premultiply) {
        // The colour times its alpha, as the programs give it: such a
        // model blends with source factor one.
        Stage(d, n, 0, 0, 0);
        Ops(d, n, kModulate, kCurrent, kCurrentAlpha, kSelect1, kCurrent, kCurrent);
        ++n;
    }
    // A disabled stage ends the chain and is included in the count: starting from n = 1 with both
    // optional stages, the closing one is stage 3 and the result is 4.
    Stage(d, n, 0, 0, 0);
    Ops(d, n, kDisable, kTexture, kDiffuse, kDisable, kTexture, kDiffuse);
    return n + 1;
}

} // namespace

// The first graph found wins: the one set by the user, then the model's own, then the base
// texture's alternate and its normal one. An index without a texture gives 0.
int MDL_D3D9_ResolveTexture(const ModelHandleRecord* model, int index) {
    const ModelTexture* t = TextureAt(model, index);
    if (!t) return 0;
    if (t->UseUserGraph) return t->UserGraphHandle;
    if (t->HasOwnGraph) return t->OwnGraphHandle;
    if (!t->BaseTexture) return 0;
    return t->BaseTexture->UseAltGraph ? t->BaseTexture->AltGraphHandle : t->BaseTexture->GraphHandle;
}

// Like MDL_D3D9_ResolveTexture, but passes over graphs flagged as sphere fallbacks. What remains
// is a neutral texture: white leaves a multiplied colour unchanged, black an added one.
int MDL_D3D9_ResolveSphereTexture(const ModelHandleRecord* model, int index, int blendType) {
    const ModelTexture* t = TextureAt(model, index);
    if (t) {
        if (t->UseUserGraph) return t->UserGraphHandle;
        if (t->HasOwnGraph && !t->OwnSphereFallback) return t->OwnGraphHandle;
        if (t->BaseTexture && t->BaseTexture->UseAltGraph) return t->BaseTexture->AltGraphHandle;
        if (t->BaseTexture && !t->BaseTexture->SphereFallback) return t->BaseTexture->GraphHandle;
    }
    return blendType == 2 ? White() : Black();
}

void MDL_D3D9_ApplyStages(const BlendStageDescription& desc, bool shaderMode) {
    // Works on a copy, so the caller's description keeps its textures.
    BlendStageDescription applied = desc;
    // One stage past the count is kept and the others are emptied, so leftovers of an earlier
    // material are not bound: a stageCount of 3 keeps stages 0 to 3 and clears 4 to 15.
    const int count = desc.stageCount < 16 ? desc.stageCount + 1 : 16;
    for (int i = count; i < 16; ++i) applied.stages[i].texture = nullptr;
    // The stages name graphs and shadow maps by handle; the back end
    // resolves them. Shader mode binds textures only; the fixed-function
    // mode applies every stage operation and the texture factor itself.
    Graphics_D3D9_StateCache_SetBlendStages(&applied, shaderMode ? 1 : 0, 1, shaderMode ? 1 : 0);
}

// The mesh must have a material and a frame; a missing base material counts as type 0. Types 1 and
// 2 are the toon types and take the gradation textures.
void MDL_D3D9_SetupTextureStages(BlendStageDescription* d, ModelMesh* mesh, bool shaderMode, int specular) {
    const ModelMaterial* mat = mesh->Material;
    const ModelBaseMaterial* base = mat->BaseMaterial;
    const int type = base ? base->Type : 0;
    const bool toon = type == 1 || type == 2;
    ModelFrame* frame = mesh->Frame;
    const ModelHandleRecord* model = frame->Model;
    const int layers = mat->DiffuseLayerCount;
    const ModelTexture* diffuse0 = layers > 0 ? TextureAt(model, mat->DiffuseLayers[0].Texture) : nullptr;
    const bool scaled = Scaled(diffuse0);
    const float(*tt)[4] = frame->TextureTransform;

    if (shaderMode) {
        Graphics_D3D9_StateCache_SetSpecularEnable(specular);
        // Each row gathers one column of the frame's matrix, the first for u and the second for v.
        // The texture's scale goes into the diagonal only: over an identity matrix, ScaleU = 2
        // makes the first row 2, 0, 0, 0.
        float rows[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
        if (frame->UseTextureTransform || scaled) {
            rows[0][0] = scaled ? tt[0][0] * diffuse0->ScaleU : tt[0][0];
            rows[0][1] = tt[1][0], rows[0][2] = tt[2][0], rows[0][3] = tt[3][0];
            rows[1][0] = tt[0][1];
            rows[1][1] = scaled ? tt[1][1] * diffuse0->ScaleV : tt[1][1];
            rows[1][2] = tt[2][1], rows[1][3] = tt[3][1];
        }
        Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9VertexFloat, kD3D9AreaModel, 88, rows, 2, 1);
        d->stageCount = 0;
        // Slots the material does not fill must bind nothing, so the textures are emptied before
        // any is set.
        for (int i = 0; i < 12; ++i) d->stages[i].texture = nullptr;
        d->stages[0].texCoordIndex = 0, d->stages[0].result = 0;
        if (layers > 0) {
            d->stages[0].texture = MDL_D3D9_HandleTexture(MDL_D3D9_ResolveTexture(model, mat->DiffuseLayers[0].Texture));
            TextureSampler(0, diffuse0);
        } else {
            d->stages[0].texture = MDL_D3D9_HandleTexture(White());
        }
        // The sampler numbers are fixed, so an absent texture leaves a gap and does not move the
        // later ones up. The counts set along the way are replaced by 11 once the shadow maps are
        // in.
        d->stageCount = 1;
        if (base && base->NormalMapCount) {
            Stage(d, 1, MDL_D3D9_ResolveTexture(model, base->NormalMapTexture), 1, 0);
            TextureSampler(1, TextureAt(model, base->NormalMapTexture));
            d->stageCount = 2;
        } else {
            d->stages[1].texCoordIndex = 1, d->stages[1].result = 0;
        }
        d->stages[2].texCoordIndex = 2, d->stages[2].result = 0;
        if (mat->SpecularLayerCount) {
            const int idx = mat->SpecularLayers[0].Texture;
            d->stages[2].texture = MDL_D3D9_HandleTexture(MDL_D3D9_ResolveTexture(model, idx));
            TextureSampler(2, TextureAt(model, idx));
            d->stageCount = 3;
        } else if (toon) {
            d->stages[2].texture = MDL_D3D9_HandleTexture(White());
        }
        // Gradations go to samplers 3 and 4 and the sphere map to 5. A negative gradation index
        // selects a default ramp, except for the diffuse gradation of type 2, which gets plain
        // white.
        if (toon) {
            d->stageCount = 5;
            const int dg = mat->DiffuseGradTexture;
            if (dg >= 0) {
                Stage(d, 3, MDL_D3D9_ResolveTexture(model, dg), 3, 0);
                TextureSampler(3, TextureAt(model, dg));
            } else {
                Stage(d, 3, type == 1 ? Ramp(dg) : White(), 3, 0);
            }
            const int sg = mat->SpecularGradTexture;
            if (sg >= 0) {
                Stage(d, 4, MDL_D3D9_ResolveTexture(model, sg), 4, 0);
                TextureSampler(4, TextureAt(model, sg));
            } else {
                Stage(d, 4, Ramp(sg), 4, 0);
            }
            if (mat->SphereTexture >= 0) {
                d->stageCount = 6;
                Stage(d, 5, MDL_D3D9_ResolveSphereTexture(model, mat->SphereTexture, mat->SphereBlendType), 5, 0);
                TextureSampler(5, TextureAt(model, mat->SphereTexture));
            }
            // Prepared here for the brightness volume, which is bound to sampler 6 only after the
            // stages have been applied.
            SetFilters(6, kLinearRow);
            Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, 6);
            const float* oc = mat->OutlineColor;
            Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9PixelFloat, kD3D9AreaModel, 6, oc, 1, 1);
            // A width of 0 (no outline) must not put an infinity in the register.
            const float w = mat->OutlineWidth;
            // A width of 0.5 puts 2.0 in all four components.
            const float inv = std::fabs(w) > 1e-6f ? 1.0f / w : 0.0f;
            const float r7[4] = {inv, inv, inv, inv};
            Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9PixelFloat, kD3D9AreaModel, 7, r7, 1, 1);
        }
        // The second diffuse layer sits on sampler 7, clear of the toon textures, and shares
        // coordinate set 0 with the first.
        if (layers > 1) {
            const int idx = mat->DiffuseLayers[1].Texture;
            Stage(d, 7, MDL_D3D9_ResolveTexture(model, idx), 0, 0);
            TextureSampler(7, TextureAt(model, idx));
            d->stageCount = 8;
        }
        // Up to three shadow maps take samplers 8 to 10. An unused slot is still written, with no
        // texture.
        for (int i = 0; i < 3; ++i) {
            const int slot = g_Transform3D.shadow.useSlots[i];
            Stage(d, 8 + i, slot > 0 ? slot : 0, 0, 0);
            if (slot > 0) {
                Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                                              8 + i);
                SetFilters(8 + i, kLinearRow);
            }
        }
        d->stageCount = 11;
        // A user texture replaces the material's on the same sampler but keeps its coordinate set;
        // where none is given the material's texture stays. Address modes are held per sampler,
        // while one filter mode serves them all.
        if (g_ModelModule.ModelUseUserShaders) {
            int highest = -1;
            for (int i = 0; i < 16; ++i) {
                const int h = g_Transform3D.shaderTextures[i];
                if (h != 0) {
                    Stage(d, i, h, d->stages[i].texCoordIndex, d->stages[i].result);
                    Graphics_D3D9_StateCache_SetTextureAddressUVW(g_DrawState.textureAddressU[i],
                                                                  g_DrawState.textureAddressV[i],
                                                                  g_DrawState.textureAddressW[i], i);
                    SetFilters(i, Row(g_DrawState.textureFilterMode));
                    highest = i;
                } else if (i >= d->stageCount) {
                    Stage(d, i, 0, 0, 0);
                }
            }
            // The count only grows: a highest sampler of 13 raises it to 14, one of 4 leaves it at
            // 11.
            if (highest > 0 && highest + 1 > d->stageCount) d->stageCount = highest + 1;
        }
        MDL_D3D9_ApplyStages(*d, true);
        // Toon type 1 gets the back end's brightness volume (a colour at
        // full brightness with its hue kept) on sampler 6 unless a texture
        // is already there.
        if (type == 1 && !d->stages[6].texture) {
            // Has to come after the stages are applied, since stage 6 is empty in the description.
            // The volume is bound directly, so the cache's record is set by hand to agree with the
            // device.
            IDirect3DBaseTexture9* volume = g_D3D9Objects.brightnessVolume;
            SetD3D9Texture(6, volume);
            g_D3D9BlendCache.applied.stages[6].texture = volume;
        }
        Graphics_D3D9_StateCache_ResetTexCoordIndex();
        return;
    }

    // Fixed-function mode.
    Graphics_D3D9_StateCache_SetSpecularEnable(toon ? 0 : specular);
    // A scaled texture needs a matrix even when the frame's transform is off, so the scale is then
    // put on an identity matrix and the transform enabled regardless.
    if (scaled) {
        Matrix4F m = {};
        if (frame->UseTextureTransform) std::memcpy(&m, tt, sizeof m);
        else m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
        m.m[0][0] *= diffuse0->ScaleU;
        m.m[1][1] *= diffuse0->ScaleV;
        for (int k = 0; k < 4; ++k) ApplyTextureTransformDirect(1, &m, k);
    } else {
        Matrix4F m;
        std::memcpy(&m, tt, sizeof m);
        for (int k = 0; k < 4; ++k) ApplyTextureTransformDirect(frame->UseTextureTransform, &m, k);
    }
    if (layers > 0) {
        Stage(d, 0, MDL_D3D9_ResolveTexture(model, mat->DiffuseLayers[0].Texture), 0, 0);
        TextureSampler(0, diffuse0);
    } else {
        Stage(d, 0, White(), 0, 0);
    }
    // The base of the chain: texture times lit vertex colour, in colour and alpha. The stages
    // after it take this in as the current value.
    Ops(d, 0, kModulate, kTexture, kDiffuse, kModulate, kTexture, kDiffuse);
    int n = 1;
    if (!toon) {
        // The second layer changes the colour only; the alpha of the first is carried through.
        // Blend types other than 1, 2 and 3 mix by the layer's own alpha.
        if (layers >= 2) {
            const int idx = mat->DiffuseLayers[1].Texture;
            Stage(d, 1, MDL_D3D9_ResolveTexture(model, idx), 1, 0);
            TextureSampler(1, TextureAt(model, idx));
            const int t = mat->DiffuseLayers[1].BlendType;
            const int16_t op = t == 1 ? kAdd : t == 2 ? kModulate : t == 3 ? kModulate2x : kBlendTextureAlpha;
            Ops(d, 1, op, kTexture, kCurrent, kSelect1, kCurrent, kCurrent);
            n = 2;
        }
    } else {
        // The sphere map goes in ahead of the gradation and pushes the later stages up by one,
        // which is why they are numbered by n and not by constants.
        if (type == 2 && mat->SphereTexture >= 0 && mat->SphereBlendType != 3) {
            Stage(d, n, MDL_D3D9_ResolveSphereTexture(model, mat->SphereTexture, mat->SphereBlendType), 2, 0);
            ClampedSampler(n, TextureAt(model, mat->SphereTexture));
            if (mat->SphereBlendType == 1) Ops(d, n, kAdd, kTexture, kCurrent, kSelect1, kCurrent, kCurrent);
            else if (mat->SphereBlendType == 2) Ops(d, n, kModulate, kTexture, kCurrent, kSelect1, kCurrent, kCurrent);
            ++n;
        }
        const int dg = mat->DiffuseGradTexture;
        if (dg >= 0) {
            Stage(d, n, MDL_D3D9_ResolveTexture(model, dg), 1, 0);
            ClampedSampler(n, TextureAt(model, dg));
        } else {
            Stage(d, n, Ramp(dg), 1, 0);
        }
        if (mat->DiffuseGradBlendType == 0) Ops(d, n, kBlendTextureAlpha, kTexture, kCurrent, kSelect1, kCurrent, kCurrent);
        else if (mat->DiffuseGradBlendType == 2) Ops(d, n, kModulate, kTexture, kCurrent, kSelect1, kCurrent, kCurrent);
        ++n;
        // Specular output is switched off for toon materials in this mode, so type 2 adds the
        // specular colour as a stage of its own.
        if (type == 2) {
            Stage(d, n, 0, -1, 0);
            Ops(d, n, kAdd, kSpecular, kCurrent, kSelect1, kCurrent, kCurrent);
            ++n;
        } else {
            const int sg = mat->SpecularGradTexture;
            const int bt = mat->SpecularGradBlendType;
            // With the temporary register the gradation can be multiplied by the specular colour
            // apart from the lit colour and then combined with it. Without it a single stage
            // applies the gradation directly and the specular colour plays no part.
            const bool temp = g_D3D9Caps.tempRegisterUsable != 0;
            int texture;
            if (!temp && bt == 1) texture = sg < 0 ? Ramp(sg) : 0;
            else if (sg < 0) texture = Ramp(sg);
            else texture = MDL_D3D9_ResolveTexture(model, sg), ClampedSampler(n, TextureAt(model, sg));
            Stage(d, n, texture, 2, 0);
            if (!temp) {
                if (bt == 0) Ops(d, n, kBlendTextureAlpha, kTexture, kCurrent, kSelect1, kCurrent, kCurrent);
                else if (bt == 1) Ops(d, n, kAdd, kTexture, kCurrent, kSelect1, kCurrent, kCurrent);
                ++n;
            } else if (bt == 0 || bt == 1) {
                // The diffuse gradation stage just before is redirected, so the lit colour waits
                // in the temporary register. For type 1 that is stage 1; stage 2 forms the
                // specular part, stage 3 joins the two, and n ends at 4.
                d->stages[n - 1].result = 1;
                // The blending kind blends by the gradation's alpha, as it
                // does without the temporary register; the colour's own
                // alpha (opaque for most) would replace the lit colour by
                // the specular part. The next stage takes the alpha back.
                if (bt == 1) Ops(d, n, kModulate, kTexture, kSpecular, kSelect1, kCurrent, kCurrent);
                else Ops(d, n, kModulate, kTexture, kSpecular, kSelect1, kTexture, kCurrent);
                Stage(d, n + 1, 0, 0, 0);
                // Adding sums both parts. The blending kind weights them by the gradation's alpha,
                // now the current alpha: at 0.25 the result is a quarter specular part and three
                // quarters lit colour. The final alpha comes from the temporary register in both.
                if (bt == 1) Ops(d, n + 1, kAdd, kTemp, kCurrent, kSelect1, kTemp, kCurrent);
                else Ops(d, n + 1, kBlendCurrentAlpha, kCurrent, kTemp, kSelect1, kTemp, kCurrent);
                n += 2;
            } else {
                ++n;
            }
        }
    }
    d->stageCount = OpacityAndClose(d, n, MDL_D3D9_MeshBlendMode(mesh), model && model->UsePremultipliedAlpha);
    MDL_D3D9_ApplyStages(*d, false);
}

// Draws with the default white texture in place of the material's, so the colour comes from the
// vertices or the shader.
void MDL_D3D9_SetupPlainTextureStages(BlendStageDescription* d, ModelMesh* mesh, bool shaderMode) {
    const int blendMode = MDL_D3D9_MeshBlendMode(mesh);
    const int white = White();
    if (shaderMode) {
        // Only stage 0 is written here; stages 1 to 3 pass on what the description already holds,
        // and the ones above are cleared when it is applied.
        d->stageCount = 3;
        d->stages[0].texture = MDL_D3D9_HandleTexture(white);
        d->stages[0].texCoordIndex = 0;
        MDL_D3D9_ApplyStages(*d, true);
        Graphics_D3D9_StateCache_ResetTexCoordIndex();
        return;
    }
    // White times the vertex colour leaves that colour as it is, and the shared tail still applies
    // the opacity from textureFactor.
    Stage(d, 0, white, 0, 0);
    Ops(d, 0, kModulate, kTexture, kDiffuse, kModulate, kTexture, kDiffuse);
    // The outline blends by its source alpha even on a premultiplied model.
    d->stageCount = OpacityAndClose(d, 1, blendMode, false);
    MDL_D3D9_ApplyStages(*d, false);
}

} // namespace DuZiz
