/*
 * Translates a model's settings and a mesh's material into device state, a blend description and
 * digits of the four shader-key words. MDL_D3D9_SetupModelRenderState runs once when a model draw
 * begins and marks the shared caches as changed, so that later ordinary drawing sets its own
 * states again. MDL_D3D9_SetupMaterial follows for each mesh and works on key words its caller has
 * already filled with the base key. Both write the shader colour register, which is built from
 * g_DrawState and so has to follow a change of shader colour.
 */
#include "model/model_d3d9_material.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_module.h"
#include "graphics/three_d/transform3d.h"
#include <algorithm>
#include <cstring>

namespace DuZiz {

namespace {

// Types 1 and 2 take the toon path; types 3 to 8 also draw with lighting off but get their own
// digit instead.
bool IsToon(int type) { return type == 1 || type == 2; }

void SetBlend(BlendStageDescription* d, int src, int dest, int op) {
    d->alphaBlendEnable = 1;
    d->srcBlend = src;
    d->destBlend = dest;
    d->blendOp = op;
}

} // namespace

// -1 on the mesh means no override, so a mesh value of 0 still wins over the material's.
int MDL_D3D9_MeshBlendMode(const ModelMesh* mesh) {
    return mesh->BlendMode != -1 ? mesh->BlendMode : mesh->Material->BlendMode;
}
int MDL_D3D9_MeshBlendParam(const ModelMesh* mesh) {
    return mesh->BlendParam != -1 ? mesh->BlendParam : mesh->Material->BlendParam;
}

uint32_t MDL_D3D9_OpacityFactor(int param, float opacity) {
    // A parameter or opacity out of range would carry into the colour bits.
    const float product = float(std::clamp(param, 0, 255)) * std::clamp(opacity, 0.0f, 1.0f);
    // The product is truncated, not rounded: 255 at opacity 0.5 gives 127.5, then 127, so the
    // result is 0x7FFFFFFF. The colour bits stay full and only the alpha byte fades.
    return uint32_t(int(product)) << 24 | 0xFFFFFFu;
}

void MDL_D3D9_WriteShaderColorRegister(const ModelHandleRecord* model) {
    // A null model is accepted and counts as not premultiplied, which is what a mesh without a
    // frame passes in.
    const float c[4] = {model && model->UsePremultipliedAlpha ? 1.0f : 0.0f, g_DrawState.shaderColorF[0],
                        g_DrawState.shaderColorF[1], g_DrawState.shaderColorF[2]};
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9PixelFloat, kD3D9AreaLibrary, 22, c, 1, 1);
}

int MDL_D3D9_SetupModelRenderState(ModelHandleRecord* model) {
    const bool userShaders = g_ModelModule.ModelUseUserShaders && g_GraphicsSystemState.programmableShaders;
    Graphics_D3D9_ShaderConstant_SetUseAreaMask(&g_D3D9ShaderConstants, userShaders ? 13 : 5);
    // deferredEnd marks a mask that is already open for this run of draws, so a second model does
    // not begin it again.
    if (g_MaskScreen.active && !g_MaskScreen.deferredEnd) {
        const IntRect& a = g_DrawState.drawArea;
        BeginMaskedDraw(a.left, a.top, a.right, a.bottom);
        g_MaskScreen.deferredEnd = 1;
    }
    // Whatever is still queued has to go out before the depth, fill and shading states below
    // change under it.
    FlushPendingDraws();
    ApplyLightsToDevice();
    g_ModelModule.ModelWorldIsIdentity = 0;
    Graphics_D3D9_BeginScene();
    Graphics_D3D9_StateCache_SetZEnable(model->UseZBuffer);
    Graphics_D3D9_StateCache_SetZWriteEnable(model->WriteZBuffer);
    Graphics_D3D9_StateCache_SetZFunc(model->ZCompareFunc);
    Graphics_D3D9_StateCache_SetDepthBias(model->ZBias);
    Graphics_D3D9_StateCache_SetShadeMode(D3DSHADE_GOURAUD);
    Apply3DRenderState();
    for (int sampler = 0; sampler < 3; ++sampler) Graphics_D3D9_StateCache_SetMaxAnisotropy(model->MaxAnisotropy, sampler);
    Graphics_D3D9_StateCache_SetFillMode(model->WireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    if (!g_Transform3D.begun3D && IsGpuPath()) Begin3DDrawing();
    g_Transform3D.begun3D = 0;
    g_Transform3D.worldSent = 0;
    // No draw mode has filter kind 3: the next ordinary draw sets its filters again.
    g_D3D9StateCache.textureFilterMode = 3;
    g_D3D9DrawWords.alphaTestFunc = -1;
    g_D3D9DrawWords.alphaTestRef = 0;
    g_D3D9StateCache.statesChanged = 1;
    MDL_D3D9_WriteShaderColorRegister(model);
    return 0;
}

// Both transparency tests return before anything is written, so a false result leaves device,
// description and words as they were. For types 3 to 8 the light, fog and similar digits are
// peeled off by weight: a vertex word of 46 loses 2 * 3 for lights, then 40 * 1 for fog, and ends
// at 0. The normal map, specular and layer digits are added after that peeling and so still count
// for those types.
bool MDL_D3D9_SetupMaterial(int32_t* vk, int32_t* pk, int32_t* pvk, int32_t* ppk, BlendStageDescription* desc,
                            ModelMesh* mesh, int* specular) {
    const ModelMaterial* mat = mesh->Material;
    const ModelBaseMaterial* base = mat->BaseMaterial;
    const ModelBaseMesh* baseMesh = mesh->BaseMesh;
    const int type = base ? base->Type : 0;
    const bool programmable = g_GraphicsSystemState.programmableShaders != 0;

    // 1. Colours.
    const float* sources[4] = {mat->Diffuse, mat->Ambient, mat->Specular, mat->Emissive};
    float colours[4][4];
    if (mesh->EffHasColorScale) {
        // EffColorScale holds four floats for each colour in the order of sources, so entry 3
        // scales the diffuse alpha and entry 9 (2 * 4 + 1) the specular green. The scaled alpha
        // decides here: 0.5 scaled by 0 skips the mesh.
        if (mesh->EffColorScale[3] * mat->Diffuse[3] <= 1e-7f) return false;
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 4; ++c) colours[k][c] = sources[k][c] * mesh->EffColorScale[k * 4 + c];
    } else {
        if (mat->Diffuse[3] <= 1e-7f) return false;
        for (int k = 0; k < 4; ++k) std::memcpy(colours[k], sources[k], sizeof colours[k]);
    }

    // 2. Device material; the front end re-applies its own at its next 3D draw.
    D3DMATERIAL9 m = {};
    std::memcpy(&m.Diffuse, colours[0], 16);
    std::memcpy(&m.Ambient, colours[1], 16);
    std::memcpy(&m.Specular, colours[2], 16);
    std::memcpy(&m.Emissive, colours[3], 16);
    m.Power = mat->Power;
    g_Transform3D.materialChanged = 1;
    g_D3D9StateCache.statesChanged = 1;
    Graphics_D3D9_StateCache_SetMaterial(&m, mat->ExtraParams);

    // 3, 4. Culling and shader colour.
    Graphics_D3D9_StateCache_SetCullMode(g_Transform3D.shadow.passActive ? 0 : baseMesh->CullMode);
    SetShaderColor(mat->ShaderColor[0], mat->ShaderColor[1], mat->ShaderColor[2]);
    // Written again for each mesh because the material has just changed the shader colour that the
    // register carries.
    MDL_D3D9_WriteShaderColorRegister(mesh->Frame ? mesh->Frame->Model : nullptr);

    // 5, 6. Blend head.
    desc->separateAlphaEnable = 0;
    desc->srcBlendAlpha = desc->destBlendAlpha = desc->blendOpAlpha = -1;
    desc->alphaTestEnable = mat->AlphaTestEnable;
    desc->alphaFunc = mat->AlphaFunc;
    desc->alphaRef = mat->AlphaRef;
    desc->textureFactor = MDL_D3D9_OpacityFactor(MDL_D3D9_MeshBlendParam(mesh), mesh->EffOpacity);
    const int mode = g_Transform3D.shadow.passActive ? 0 : MDL_D3D9_MeshBlendMode(mesh);
    const bool pma = mesh->Frame && mesh->Frame->Model && mesh->Frame->Model->UsePremultipliedAlpha;
    // Premultiplied colours already contain their alpha, so multiplying by source alpha again
    // would darken them.
    const int srcAlpha = pma ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
    switch (mode) {
    case 0:
        // With blending off the factors do not matter; copying the applied ones keeps the
        // description from asking for a change of them.
        desc->alphaBlendEnable = 0;
        desc->srcBlend = g_D3D9BlendCache.applied.srcBlend;
        desc->destBlend = g_D3D9BlendCache.applied.destBlend;
        desc->blendOp = g_D3D9BlendCache.applied.blendOp;
        break;
    case 1: SetBlend(desc, srcAlpha, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 2: SetBlend(desc, srcAlpha, D3DBLEND_ONE, D3DBLENDOP_ADD); break;
    // Reverse subtraction takes the source, times its factor, away from what is already in the
    // target.
    case 3: SetBlend(desc, srcAlpha, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT); break;
    case 4:
    case 11: SetBlend(desc, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
    // Unlike mode 1, this one multiplies by source alpha even when the model is premultiplied.
    case 10: SetBlend(desc, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 14: SetBlend(desc, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD); break;
    default: break;   // the description keeps what it held
    }
    // The programs fade a multiplying mesh's colour towards white by its
    // opacity, as the fixed-function opacity stage does.
    const float multiply[4] = {mode == 11 ? 1.0f : 0.0f, 0, 0, 0};
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9PixelFloat, kD3D9AreaModel, 23, multiply, 1, 1);
    desc->stageCount = mat->DiffuseLayerCount;

    // 7. Specular switch.
    int s = (baseMesh->UsesVertexSpecular || colours[2][0] > 1e-5f || colours[2][1] > 1e-5f || colours[2][2] > 1e-5f)
                ? 1 : 0;
    // This has to be settled before the digits, since both the specular digit and the specular
    // ramp digit below depend on s.
    if (IsToon(type) && !programmable) s = 0;
    *specular = s;
    Graphics_D3D9_StateCache_SetSpecularEnable(s);

    // 8. Material sources: software-lit toon vertices carry the light in their colours.
    if (IsToon(type) && !programmable) {
        Graphics_D3D9_StateCache_SetUseVertexDiffuse(1);
        Graphics_D3D9_StateCache_SetUseVertexSpecular(1);
    } else {
        Graphics_D3D9_StateCache_SetUseVertexDiffuse(baseMesh->UsesVertexColor);
        Graphics_D3D9_StateCache_SetUseVertexSpecular(baseMesh->UsesVertexSpecular);
    }

    // 9. Lighting. The caller took the base words before this step; when it
    // changes the lighting, the base's light digits move with it (a plain
    // mesh after a toon mesh, which turned lighting off, must not keep the
    // unlit digits), and the words follow that move.
    const D3D9ModelShaderKey baseBefore = MDL_D3D9_BaseShaderKey();
    if (type >= 1 && type <= 8) Graphics_D3D9_StateCache_SetLighting(0);
    else EnableLighting(g_Transform3D.lightingOff ? 0 : 1);
    // Only the difference is carried over, so other digits in the caller's words survive: if the
    // light digits fall from 6 to 0 in the base vertex word, 6 is taken off *vk.
    const D3D9ModelShaderKey baseAfter = MDL_D3D9_BaseShaderKey();
    *vk += baseAfter.VertexKey - baseBefore.VertexKey;
    *pk += baseAfter.PixelKey - baseBefore.PixelKey;
    *pvk += baseAfter.PerPixelVertexKey - baseBefore.PerPixelVertexKey;
    *ppk += baseAfter.PerPixelPixelKey - baseBefore.PerPixelPixelKey;

    // 10. Shader key digits.
    if (type >= 3 && type <= 8) {
        *ppk -= 2 * ((*ppk / 2) % 84);
        *pk -= 2 * ((*pk / 2) % 10);
        *vk -= 3840 * ((*vk / 3840) % 3);
        *vk -= 2 * ((*vk / 2) % 20);
        *vk -= 40 * ((*vk / 40) % 4);
        *vk -= 160 * ((*vk / 160) % 2);
        *vk -= *vk % 2;
        *pk += 230400 * type;
    } else if (type == 1) {
        *pk += 1920, *ppk += 161280;
        if (mat->DiffuseGradBlendType == 2) *pk += 160, *ppk += 1344;
        // The ramp digit is added only together with specular; without it the ramp would have
        // nothing to act on.
        if (mat->SpecularGradBlendType == 1 && s == 1) *pk += 80, *ppk += 672;
    } else if (type == 2) {
        *pk += 2880, *ppk += 169344;
        // The 2880 and 169344 just added are two digits at once, 1920 + 960 and 161280 + 8064. The
        // sphere digit runs opposite to the blend type: type 2 gives digit 1 (320) and type 1
        // gives digit 2 (640). A negative texture means no sphere digit.
        if (mat->SphereTexture >= 0) {
            if (mat->SphereBlendType == 2) *pk += 320, *ppk += 2688;
            else if (mat->SphereBlendType == 1) *pk += 640, *ppk += 5376;
        }
    }
    if (mat->DiffuseLayerCount > 1) {
        // The digit holds blend types 0-3; any other combines as 0 does
        // (by the texture's alpha) and must not carry into the next digit.
        int t = mat->DiffuseLayers[1].BlendType;
        // Digit 0 is left to mean no second layer, hence the t + 1 below: blend type 2 adds 3840 *
        // 3 = 11520 to the pixel word and 48384 to the per-pixel one.
        if (t < 0 || t > 3) t = 0;
        *pk += 3840 * (t + 1), *ppk += 16128 * (t + 1);
    }
    // The normal map is the one material feature here that has a digit in all four words.
    if (base && base->NormalMapCount) *vk += 160, *pk += 20, *pvk += 4, *ppk += 168;
    if (s == 1) *vk += 1, *pk += 1, *ppk += 1;
    if (mat->SpecularLayerCount) *pk += 40, *ppk += 336;
    return true;
}

} // namespace DuZiz
