/*
 * Draws one mesh of a model through Direct3D 11: its material, its texture slots, then an indexed
 * draw per triangle list, followed by an outline pass for toon materials. The model-wide states
 * are set once by the begin call and must be in place before the first mesh; the end call puts the
 * shared world matrix back. Within a mesh, the material step comes first because it can end the
 * draw, and the list draws then choose shaders, buffers and matrices per list. Everything goes
 * through the shared state cache, and the flags of the shared 3D state are reset where model
 * drawing has replaced what other draws had sent.
 */
#include "model/model_d3d11_draw.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/gpu_objects.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_d3d11_buffers.h"
#include "model/model_d3d11_shaders.h"
#include "model/model_d3d11_skinning.h"
#include "model/model_module.h"
#include "model/model_state.h"
#include "graphics/gpu/d3d11_buffers.h"
#include <cmath>
#include <cstring>

namespace DuZiz {
namespace {

// In Direct3D 11's own numbering 21 is linear filtering for minification, magnification and mips,
// and address mode 3 is clamp. FilterOfMode also uses 85, which is anisotropic, and 0, which is
// point sampling.
constexpr D3D11_FILTER kLinearFilter = D3D11_FILTER(21);
constexpr int kClamp = 3;

// Direct3D 11 filter numbers of the texture filter modes 0 to 2.
D3D11_FILTER FilterOfMode(int mode) {
    return mode == 1 ? kLinearFilter : mode == 2 ? D3D11_FILTER(85) : D3D11_FILTER(0);
}

// A null texture leaves the sampler as the previous draw set it. The slot's view is null in that
// case too, because ViewOf gives null for the same input.
void TextureSampler(const ModelTexture* t, int sampler) {
    if (!t) return;
    Graphics_D3D11_StateCache_SetTextureAddressUVW(t->AddressU, t->AddressV, kClamp, sampler);
    Graphics_D3D11_StateCache_SetSamplerFilter(FilterOfMode(t->FilterMode), sampler);
}

void ClampLinearSampler(int sampler) {
    Graphics_D3D11_StateCache_SetTextureAddressUVW(kClamp, kClamp, kClamp, sampler);
    Graphics_D3D11_StateCache_SetSamplerFilter(kLinearFilter, sampler);
}

// Element `index` of the model's textures; null outside its base's count.
ModelTexture* TextureAt(const ModelMesh* mesh, int index) {
    const ModelHandleRecord* model = mesh->Frame->Model;
    if (!model || !model->Textures || !model->Base || index < 0 || index >= model->Base->TextureCount) return nullptr;
    return &model->Textures[index];
}

ID3D11ShaderResourceView* ViewOf(const ModelTexture* t) { return t ? MDL_D3D11_GetModelTextureView(t) : nullptr; }

int PreserveTargetAlpha() { return 0; }   // the front end never asks to keep the target's alpha

// Shadow passes and alternate render mode 1 force mode 0, whatever the material asks for.
// Otherwise a mesh blend mode of -1 means "use the material's", and a mode without a library
// counterpart returns early, so the blend state of the draw before stays in force.
void SetBlend(const ModelMesh* mesh) {
    const ModelHandleRecord* model = mesh->Frame->Model;
    if (g_Transform3D.shadow.passActive || g_ModelModule.ModelAltRenderMode == 1) {
        Graphics_D3D11_StateCache_SetBlendMode(
            0, 0, 0, 0, 0, 0, 0, 0, g_ModelModule.ModelAltRenderMode != 1 && PreserveTargetAlpha() != 0 ? 1 : 0);
        return;
    }
    const int b = mesh->BlendMode == -1 ? mesh->Material->BlendMode : mesh->BlendMode;
    const int mode = MDL_D3D11_LibraryBlendMode(b, model && model->UsePremultipliedAlpha);
    if (mode < 0) return;
    const int keep = (b == 0 || b == 4 || b >= 10) ? (PreserveTargetAlpha() != 0 ? 1 : 0) : PreserveTargetAlpha();
    Graphics_D3D11_StateCache_SetBlendMode(mode, 0, 0, 0, 0, 0, 0, 0, keep);
}

// The mesh's opacity reaches the shaders as the alpha of the factor colour, not through the
// material. A blend parameter of 255 with an effective opacity of 0.5 gives 255 * 0.5 / 255 = 0.5;
// a mesh parameter of -1 takes the material's parameter instead.
void FactorShaderColorAndBlend(const ModelMesh* mesh) {
    const ModelMaterial& m = *mesh->Material;
    const int p = mesh->BlendParam == -1 ? m.BlendParam : mesh->BlendParam;
    const float factor[4] = {1.0f, 1.0f, 1.0f, float(p) * mesh->EffOpacity / 255.0f};
    Graphics_D3D11_StateCache_SetFactorColor(factor);
    SetShaderColor(m.ShaderColor[0], m.ShaderColor[1], m.ShaderColor[2]);
    SetBlend(mesh);
}

void CommitStates() {
    Graphics_D3D11_BindBaseConstantBuffers();
    Graphics_D3D11_StateCache_ApplyDirty();
}

// The cached states are applied right before the draw call, so shaders, buffers and matrices have
// to be set before this is called. A state set afterwards counts for the next draw.
void Draw(int indexCount, int firstIndex, int baseVertex) {
    CommitStates();
    D3D11Context_DrawIndexed(UINT(indexCount), UINT(firstIndex), baseVertex);
    ++g_GraphicsSystemState.drawCallCounter;
}

// The index is a pointer difference, so the frame must be an element of its own model's Frames
// array.
int FrameIndex(const ModelFrame* frame) {
    const ModelHandleRecord* model = frame->Model;
    return int(frame - model->Frames);
}

// Writes matrix slot `slot` of the skinning constants from 12 floats (or
// the identity for null).
void PutSkinMatrix(int slot, const float* rows) {
    static const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    D3D11ConstantBuffer* b = g_D3D11ConstantBuffers.vertexModel;
    if (!b || slot < 0 || slot >= kD3D11SkinMatrixCount) return;
    // A slot is 48 bytes, three rows of four floats, so slot 2 starts at byte 96. This changes
    // just the system-memory copy; the caller marks the buffer dirty and uploads the rows once the
    // whole batch is written.
    std::memcpy(b->system + 48 * slot, rows ? rows : kIdentity, 48);
}

// The batches of queued copies of a list of an instanced base.
void DrawInstanced(const ModelFrame* frame, const ModelBaseTriangleList& list, int indexCount, int firstIndex,
                   int baseVertex) {
    const ModelHandleRecord* model = frame->Model;
    const ModelBaseHandleRecord* base = model->Base;
    const int perCopy = base->MatricesPerCopy;
    const long long available = model->CopyMatrices ? (long long)model->CopyCount * perCopy : 0;
    const auto source = [&](long long entry) -> const float* {
        return entry >= 0 && entry < available ? model->CopyMatrices + 12 * entry : nullptr;
    };
    // For a rigid list the entry is the frame's place inside one copy's block of matrices, and it
    // moves on by perCopy for each copy. With 50 matrices per copy, an offset of 40 and frame 3,
    // copy 0 reads entry 43 and copy 2 reads entry 143. For skinned lists it is the start of the
    // copy's block, and the bone's place is added below.
    long long first = list.VertexType == 0 ? FrameIndex(frame) + base->CopyFrameOffset : 0;
    int copy = 0;
    for (int n : MDL_D3D11_InstancedCalls(model->CopyCount, list)) {
        // Slots are handed out one after another across the copies of a batch and start again at 0
        // for the next batch. With a skinned list of 10 bones, the third copy of a batch fills
        // slots 20 to 29. The bone slots in the vertices of each copy have to follow the same
        // numbering.
        int o = 0;
        for (int c = 0; c < n; ++c, ++copy, first += perCopy) {
            if (list.VertexType == 0) {
                PutSkinMatrix(o++, source(first));
                continue;
            }
            for (int j = 0; j < list.BoneCount && j < kModelMaxTriangleListBones; ++j) {
                const int ref = list.BoneList[j];
                long long m = -1;
                // A bone the frame's table does not hold reads as the identity.
                const auto* record = ref >= 0 && ref < frame->BaseFrame->BoneMatrixRefCount && frame->BoneMatrixRefs
                                         ? static_cast<const ModelMatrix3x4*>(frame->BoneMatrixRefs[ref])
                                         : nullptr;
                // The bone's number is found from where its matrix lies in the model's
                // BoneMatrices array. That number is then used inside the copy's own block, so the
                // model's current pose is not read here. A number outside 0 to perCopy - 1 gives
                // the identity, since it would land in another copy's block.
                if (record && model->BoneMatrices) m = record - static_cast<const ModelMatrix3x4*>(model->BoneMatrices);
                PutSkinMatrix(o++, m >= 0 && m < perCopy ? source(first + m) : nullptr);
            }
        }
        if (g_D3D11ConstantBuffers.vertexModel) g_D3D11ConstantBuffers.vertexModel->dirty = 1;
        // The upload reads the system copy as it stands, so it must come after the batch's last
        // matrix and before its draw. Every batch overwrites the same slots.
        MDL_D3D11_BindSkinRows();
        // Each batch starts at the same first index and only its length varies: a list of 300
        // indices drawn with n = 4 uses 1,200. The index buffer must therefore hold the list
        // repeated for at least as many copies as the largest batch.
        Draw(indexCount * n, firstIndex, baseVertex);
    }
}

// One list of the mesh in the mesh pass (outline 0) or the outline pass.
void DrawList(ModelMesh* mesh, int position, int listIndex, int outline, int worldSpace) {
    if (listIndex >= 0 && listIndex != position) return;
    ModelFrame* frame = mesh->Frame;
    ModelHandleRecord* model = frame->Model;
    const ModelBaseHandleRecord* base = model->Base;
    ModelBaseTriangleList& list = mesh->BaseMesh->FirstTriangleList[position];
    ModelTriangleList* modelList = mesh->FirstTriangleList ? &mesh->FirstTriangleList[position] : nullptr;
    const ModelBufferBlock* block = list.BufferBlock;
    if (!block || list.VertexType > 3) return;   // refused by the buffer build
    int t = list.VertexType;
    // A rigid list of an instanced base is drawn with the four-bone shaders, because each copy
    // needs its own matrix and a bone slot is what selects it. The switch further down still tests
    // the list's real type.
    if (t == 0 && base->UseInstancing) t = 1;
    if (!MDL_D3D11_ShaderSetup(mesh, t, outline)) return;
    const int indexCount = outline ? list.OutlineIndexCount : list.IndexCount;
    const int firstIndex = outline ? list.BlockOutlineFirstIndex : list.BlockFirstIndex;
    Graphics_D3D11_StateCache_SetIndexBuffer(static_cast<ID3D11Buffer*>(block->Device.D3D11.IndexBuffer),
                                             DXGI_FORMAT_R16_UINT);
    // A model with its own vertices for this list uses them in place of the shared ones. The
    // indices still come from the block, and the stride is the block's too, so both vertex buffers
    // must have the same layout.
    auto* own = modelList && modelList->DeviceVertexData
                    ? static_cast<D3D11DeviceVertexData*>(modelList->DeviceVertexData)->DeviceVertexBuffer
                    : nullptr;
    Graphics_D3D11_StateCache_SetVertexBuffer(
        static_cast<ID3D11Buffer*>(own ? own : block->Device.D3D11.VertexBuffer), block->VertexSize);
    // Indices count from the list's own first vertex, which is how 16-bit numbers can address a
    // block with more than 65,536 vertices. In the shared buffer the draw adds the list's start;
    // in the model's own buffer the list starts at 0.
    const int baseVertex = own ? 0 : list.BlockFirstVertex;
    switch (list.VertexType) {
    case 0:
    case 1:
    case 2:
        if (base->UseInstancing) {
            DrawInstanced(frame, list, indexCount, firstIndex, baseVertex);
            return;
        }
        if (list.VertexType == 0) {
            MDL_D3D11_SetWorldMatrixConstants(&frame->LocalToWorld, worldSpace);
        } else {
            MDL_D3D11_SetSkinMatrixConstants(frame, &list, worldSpace);
            MDL_D3D11_BindSkinRows();
        }
        Draw(indexCount, firstIndex, baseVertex);
        // With double matrices and no world-space request, the float view matrix is put back after
        // the draw, so that the next draw starts from the camera's view whatever the matrix setup
        // above left there.
        if (UseDoubleMatrices && !worldSpace) Graphics_D3D11_StateCache_SetViewMatrix(&g_Transform3D.viewF.m[0][0]);
        return;
    case 3: {
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // These vertices are placed by the CPU before the draw, so the world matrix has to be the
        // identity or they would be transformed a second time.
        Graphics_D3D11_StateCache_SetWorldMatrix(identity);
        MDL_D3D11_SkinTriangleListOnCpu(frame->BaseFrame, &list, frame, modelList);
        Draw(indexCount, firstIndex, baseVertex);
        return;
    }
    default:
        return;
    }
}

} // namespace

int MDL_D3D11_LibraryBlendMode(int b, int premultiplied) {
    switch (b) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 14:
        return b;
    case 1:
        return premultiplied ? 17 : 1;
    case 2:
        return premultiplied ? 18 : 2;
    case 3:
        return 16;
    default:
        return -1;
    }
}

int MDL_D3D11_SetupModelDrawState(ModelHandleRecord* model) {
    // Draws still waiting in the queue belong to the old states, so they have to go out before
    // anything below changes the device.
    FlushPendingDraws();
    ApplyLightsToDevice();
    g_ModelModule.ModelWorldIsIdentity = 0;
    Graphics_D3D11_StateCache_SetDepthEnable(model->UseZBuffer);
    Graphics_D3D11_StateCache_SetDepthWriteEnable(model->WriteZBuffer ? 1 : 0);
    Graphics_D3D11_StateCache_SetDepthFunc(D3D11_COMPARISON_FUNC(model->ZCompareFunc));
    Graphics_D3D11_StateCache_SetDepthBias(model->ZBias);
    Apply3DRenderState();
    for (int s = 0; s < 3; ++s) Graphics_D3D11_StateCache_SetMaxAnisotropy(model->MaxAnisotropy, s);
    Graphics_D3D11_StateCache_SetFillMode(model->WireFrame ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID);
    // The shared 3D setup is run here if it has not been done, and then marked as not done and its
    // world matrix as not sent. Model draws replace these states, so the next user of the shared
    // path has to set them up again.
    if (!g_Transform3D.begun3D && IsGpuPath()) Begin3DDrawing();
    g_Transform3D.worldSent = 0;
    g_Transform3D.begun3D = 0;
    D3D11StateCache& c = g_D3D11StateCache;
    // Meshes set their samplers directly, so the remembered 2D filter mode no longer describes the
    // device. The value 3 lies outside the modes 0 to 2 and cannot match a requested one.
    c.textureFilterMode = 3;
    c.drawSettingsChanged = 1;
    c.standardShaderFlag = 1;
    Graphics_D3D11_StateCache_SetPixelSwitch(model->UsePremultipliedAlpha ? 1 : 0);
    return 0;
}

int MDL_D3D11_RestoreWorldMatrix() {
    Graphics_D3D11_StateCache_SetWorldMatrix(&g_Transform3D.worldF.m[0][0]);
    return 0;
}

bool MDL_D3D11_SetupMeshMaterial(ModelMesh* mesh) {
    const ModelMaterial& m = *mesh->Material;
    D3D11Material material;
    if (mesh->EffHasColorScale) {
        // The scale holds 16 floats, four per colour in the order diffuse, ambient, specular,
        // emissive. The transparency test uses the product: a scale alpha of 0.5 on a diffuse
        // alpha of 0.8 gives 0.4 and draws, while a scale alpha of 0 ends the mesh before any
        // state is touched.
        const float* s = mesh->EffColorScale;
        const float alpha = s[3] * m.Diffuse[3];
        if (alpha <= 1e-7f) return false;
        for (int k = 0; k < 3; ++k) material.diffuse[k] = s[k] * m.Diffuse[k];
        material.diffuse[3] = alpha;
        for (int k = 0; k < 4; ++k) {
            material.ambient[k] = s[4 + k] * m.Ambient[k];
            material.specular[k] = s[8 + k] * m.Specular[k];
            material.emissive[k] = s[12 + k] * m.Emissive[k];
        }
    } else {
        if (m.Diffuse[3] <= 1e-7f) return false;
        std::memcpy(material.diffuse, m.Diffuse, 16);
        std::memcpy(material.ambient, m.Ambient, 16);
        std::memcpy(material.specular, m.Specular, 16);
        std::memcpy(material.emissive, m.Emissive, 16);
    }
    material.power = m.Power;
    int extra[4];
    std::memcpy(extra, m.ExtraParams, sizeof(extra));   // the material-extra vector, as its bits
    g_Transform3D.materialChanged = 1;
    g_D3D11StateCache.drawSettingsChanged = 1;
    Graphics_D3D11_StateCache_SetMaterial(&material, extra);
    // During a shadow pass the mesh's own cull mode is replaced by 0.
    Graphics_D3D11_StateCache_SetCullMode(g_Transform3D.shadow.passActive ? 0 : mesh->BaseMesh->CullMode);
    FactorShaderColorAndBlend(mesh);
    // Specular is switched on by vertex specular colours or by a scaled material colour above 1e-5
    // in one of its first three components. A colour scale that brings specular down to zero
    // therefore turns it off as well.
    const bool specular = mesh->BaseMesh->UsesVertexSpecular != 0 || material.specular[0] > 1e-5f ||
                          material.specular[1] > 1e-5f || material.specular[2] > 1e-5f;
    Graphics_D3D11_StateCache_SetSpecularEnable(specular ? 1 : 0);
    Graphics_D3D11_StateCache_SetUseVertexDiffuse(mesh->BaseMesh->UsesVertexColor);
    Graphics_D3D11_StateCache_SetUseVertexSpecular(mesh->BaseMesh->UsesVertexSpecular);
    return true;
}

// The outline colour travels as the diffuse colour with alpha 1, and every other material colour
// is zero. The outline still fades with the mesh, since the factor colour carries the mesh's
// opacity. The width goes to the vertex shader as a scalar. These settings stay on the device
// until the next mesh's material replaces them.
void MDL_D3D11_SetupOutlineMaterial(ModelMesh* mesh, float width) {
    const ModelMaterial& m = *mesh->Material;
    g_Transform3D.materialChanged = 1;
    g_D3D11StateCache.drawSettingsChanged = 1;
    D3D11Material material = {};
    material.diffuse[0] = m.OutlineColor[0];
    material.diffuse[1] = m.OutlineColor[1];
    material.diffuse[2] = m.OutlineColor[2];
    material.diffuse[3] = 1.0f;
    Graphics_D3D11_StateCache_SetMaterial(&material, nullptr);
    Graphics_D3D11_StateCache_SetVertexScalar(width);
    Graphics_D3D11_StateCache_SetCullMode(2);
    FactorShaderColorAndBlend(mesh);
    Graphics_D3D11_StateCache_SetSpecularEnable(0);
}

ID3D11ShaderResourceView* MDL_D3D11_GetGraphTextureView(int graphHandle) {
    GraphRecord* graph = GetGraphRecord(graphHandle, 0);
    if (!graph || !graph->image || !graph->image->hardware || !graph->image->tiles || !graph->image->tiles[0].objects)
        return nullptr;
    // Only the first tile's view is returned, which is why nothing beyond tile 0 is checked above.
    return D3D11Tile(graph->image->tiles[0]).view;
}

// No Direct3D 11 shadow-map texture is made by the back end yet: a shadow
// map gives no view and its slot stays empty.
ID3D11ShaderResourceView* MDL_D3D11_GetShadowMapTextureView(int shadowMapHandle) {
    ShadowMapRecord* record = GetShadowMapRecord(shadowMapHandle);
    const D3D11ShadowMapObjects* map = record ? Graphics_D3D11_ShadowMapObjects(record) : nullptr;
    return map ? map->view : nullptr;
}

// The first source whose flag is set decides: user graph, then the model's own graph, then the
// base texture's alternate or normal graph. If that source has no view the result is null; the
// later sources are not tried.
ID3D11ShaderResourceView* MDL_D3D11_GetModelTextureView(const ModelTexture* t) {
    if (t->UseUserGraph) return MDL_D3D11_GetGraphTextureView(t->UserGraphHandle);
    if (t->HasOwnGraph) return MDL_D3D11_GetGraphTextureView(t->OwnGraphHandle);
    const ModelBaseTexture* b = t->BaseTexture;
    if (!b) return nullptr;
    return MDL_D3D11_GetGraphTextureView(b->UseAltGraph ? b->AltGraphHandle : b->GraphHandle);
}

ID3D11ShaderResourceView* MDL_D3D11_GetDefaultTextureView() {
    if (g_ModelModule.DefaultWhiteTexture < 0) MDL_CreateDefaultTextures();
    return MDL_D3D11_GetGraphTextureView(g_ModelModule.DefaultWhiteTexture);
}

void MDL_D3D11_SetDefaultTexture() {
    ID3D11ShaderResourceView* view = MDL_D3D11_GetDefaultTextureView();
    Graphics_D3D11_StateCache_SetShaderResourceViews(0, 1, &view);
}

void MDL_D3D11_SetupMeshTextures(ModelMesh* mesh) {
    const ModelMaterial& m = *mesh->Material;
    const int type = MDL_D3D11_MaterialType(m);
    const bool toon = type == 1 || type == 2;
    ModelFrame* frame = mesh->Frame;
    // Slots start as null and the first 11 are bound in any case, so a slot this mesh does not
    // fill is cleared instead of keeping the previous mesh's texture.
    ID3D11ShaderResourceView* slots[16] = {};

    // Texture-coordinate transform.
    const ModelTexture* first = m.DiffuseLayerCount > 0 ? TextureAt(mesh, m.DiffuseLayers[0].Texture) : nullptr;
    // The scale of the first diffuse texture counts as a transform of its own once it differs from
    // 1 by more than 0.0001. It multiplies the diagonal of the frame's matrix: with an identity
    // matrix, ScaleU 2 and ScaleV 0.5 give the diagonal entries 2 and 0.5. The frame's matrix is
    // the base even when only the scale asks for a transform.
    const bool scaled = first && (std::fabs(first->ScaleU - 1.0f) > 1e-4f || std::fabs(first->ScaleV - 1.0f) > 1e-4f);
    if (frame->UseTextureTransform == 0 && !scaled) {
        if (g_Transform3D.textureTransformUse) g_Transform3D.textureTransformSent = 0;
        Graphics_D3D11_StateCache_SetTextureTransform(0, nullptr);
    } else {
        g_Transform3D.textureTransformSent = 0;
        float matrix[16];
        std::memcpy(matrix, frame->TextureTransform, sizeof(matrix));
        if (scaled) {
            matrix[0] *= first->ScaleU;
            matrix[5] *= first->ScaleV;
        }
        Graphics_D3D11_StateCache_SetTextureTransform(1, matrix);
    }

    // The white default stands in for a material without layers. A layer whose texture index is
    // out of range gives a null view instead.
    if (m.DiffuseLayerCount != 0) {
        slots[0] = ViewOf(first);
        TextureSampler(first, 0);
    } else {
        slots[0] = MDL_D3D11_GetDefaultTextureView();
    }
    const ModelBaseMaterial* baseMaterial = mesh->BaseMesh->Material;
    if (baseMaterial && baseMaterial->NormalMapCount != 0) {
        const ModelTexture* t = TextureAt(mesh, baseMaterial->NormalMapTexture);
        slots[1] = ViewOf(t);
        TextureSampler(t, 1);
    }
    if (m.SpecularLayerCount != 0) {
        const ModelTexture* t = TextureAt(mesh, m.SpecularLayers[0].Texture);
        slots[2] = ViewOf(t);
        TextureSampler(t, 2);
    } else {
        slots[2] = MDL_D3D11_GetDefaultTextureView();
    }
    if (toon) {
        // A negative gradation index also serves as the number of a built-in ramp. For the diffuse
        // gradation this holds for type 1, while type 2 takes the white texture; the specular
        // gradation uses a ramp for both types.
        if (m.DiffuseGradTexture >= 0) {
            const ModelTexture* t = TextureAt(mesh, m.DiffuseGradTexture);
            slots[3] = ViewOf(t);
            TextureSampler(t, 3);
        } else {
            slots[3] = type == 1 ? MDL_D3D11_GetGraphTextureView(MDL_GetDefaultRampTexture(m.DiffuseGradTexture))
                                 : MDL_D3D11_GetDefaultTextureView();
        }
        if (m.SpecularGradTexture >= 0) {
            const ModelTexture* t = TextureAt(mesh, m.SpecularGradTexture);
            slots[4] = ViewOf(t);
            TextureSampler(t, 4);
        } else {
            slots[4] = MDL_D3D11_GetGraphTextureView(MDL_GetDefaultRampTexture(m.SpecularGradTexture));
        }
        if (m.SphereTexture >= 0) {
            const ModelTexture* t = TextureAt(mesh, m.SphereTexture);
            if (t) {
                const ModelBaseTexture* b = t->BaseTexture;
                int graph;
                // This follows the same priority as MDL_D3D11_GetModelTextureView, except that a
                // graph marked as a sphere fallback is passed over. The last resort is a plain
                // texture chosen by blend type: white is neutral when colours are multiplied,
                // black when they are added.
                if (t->UseUserGraph) graph = t->UserGraphHandle;
                else if (t->HasOwnGraph && !t->OwnSphereFallback) graph = t->OwnGraphHandle;
                else if (b && b->UseAltGraph) graph = b->AltGraphHandle;
                else if (b && !b->SphereFallback) graph = b->GraphHandle;
                else {
                    if (g_ModelModule.DefaultWhiteTexture < 0) MDL_CreateDefaultTextures();
                    graph = m.SphereBlendType == 2 ? g_ModelModule.DefaultWhiteTexture
                                                   : g_ModelModule.DefaultBlackTexture;
                }
                slots[5] = MDL_D3D11_GetGraphTextureView(graph);
                TextureSampler(t, 5);
            }
        }
        slots[6] = g_D3D11BrightnessVolume.view;   // the colour lookup volume of the back end
        ClampLinearSampler(6);
    }
    if (m.DiffuseLayerCount > 1) {
        const ModelTexture* t = TextureAt(mesh, m.DiffuseLayers[1].Texture);
        slots[7] = ViewOf(t);
        TextureSampler(t, 7);
    }
    for (int i = 0; i < 3; ++i) {
        const int handle = g_Transform3D.shadow.useSlots[i];
        if (handle > 0) {
            slots[8 + i] = MDL_D3D11_GetShadowMapTextureView(handle);
            ClampLinearSampler(8 + i);
        }
    }
    int count = 11;
    if (g_ModelModule.ModelUseUserShaders) {
        for (int j = 0; j < 16; ++j) {
            const int handle = g_Transform3D.shaderTextures[j];
            ID3D11ShaderResourceView* view = nullptr;
            if (GetGraphRecord(handle, 0)) view = MDL_D3D11_GetGraphTextureView(handle);
            else if (GetShadowMapRecord(handle)) view = MDL_D3D11_GetShadowMapTextureView(handle);
            // A handle that gives no view leaves the mesh's own texture and sampler in that slot.
            if (!view) continue;
            slots[j] = view;
            const DrawState& d = g_DrawState;
            Graphics_D3D11_StateCache_SetTextureAddressUVW(d.textureAddressU[j], d.textureAddressV[j],
                                                           d.textureAddressW[j], j);
            Graphics_D3D11_StateCache_SetSamplerFilter(FilterOfMode(d.textureFilterMode), j);
            // The bound range grows to the highest user slot. A texture in slot 13 makes it 14, so
            // slots 11 and 12 are bound as null unless the user filled them too.
            if (j + 1 > count) count = j + 1;
        }
    }
    Graphics_D3D11_StateCache_SetShaderResourceViews(0, count, slots);
}

int MDL_D3D11_DrawMesh(ModelMesh* mesh, int listIndex) {
    if (!IsGraphicsDeviceCreated()) return 0;
    ModelFrame* frame = mesh->Frame;
    ModelHandleRecord* model = frame->Model;
    const ModelBaseMesh* baseMesh = mesh->BaseMesh;
    const ShadowMapUseState& sm = g_Transform3D.shadow;
    const int worldSpace =
        UseDoubleMatrices && (sm.useSlots[0] != 0 || sm.useSlots[1] != 0 || sm.useSlots[2] != 0) ? 1 : 0;
    Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (!MDL_D3D11_SetupMeshMaterial(mesh)) return 0;
    MDL_D3D11_SetupMeshTextures(mesh);
    const int lists = MDL_MeshTriangleListCount(model->Base, baseMesh);
    // The mark sits in the base's list, which other models of the same base share, so it must not
    // carry over from an earlier draw. It is cleared once for both passes, not between them.
    for (int i = 0; i < lists; ++i) baseMesh->FirstTriangleList[i].DeviceScratch.D3D11SkinnedThisDraw = 0;

    if (!model->SkipMeshPass)
        for (int i = 0; i < lists; ++i) DrawList(mesh, i, listIndex, 0, worldSpace);

    const ModelMaterial& m = *mesh->Material;
    // Without user shaders one flag of the model decides, in user-shader mode 1 another does, and
    // any other mode has no outline. SkipMeshPass plays no part here, so a model can be drawn as
    // outlines alone.
    const bool skip = g_ModelModule.ModelUseUserShaders == 0   ? model->SkipOutline != 0
                      : g_ModelModule.ModelUseUserShaders == 1 ? model->SkipOutlineWithUserShaders != 0
                                                               : true;
    const int type = MDL_D3D11_MaterialType(m);
    if (skip || (type != 1 && type != 2) || g_Transform3D.shadow.passActive || !(m.OutlineWidth > 1e-6f || m.OutlineDotWidth > 1e-6f))
        return 0;
    Vector3D p;
    if (UseDoubleMatrices) p = {frame->LocalToWorld.d[0][3], frame->LocalToWorld.d[1][3], frame->LocalToWorld.d[2][3]};
    else p = {frame->LocalToWorld.f[0][3], frame->LocalToWorld.f[1][3], frame->LocalToWorld.f[2][3]};
    const Matrix4D& view = g_Transform3D.view;
    // The second point lies one outline width away from the frame's origin along the camera's
    // right axis, so the screen distance between the two shows how wide the outline appears. It is
    // measured once, at the origin, and the result serves the whole mesh.
    const Vector3D q = {p.x + m.OutlineWidth * view.m[0][0], p.y + m.OutlineWidth * view.m[1][0],
                        p.z + m.OutlineWidth * view.m[2][0]};
    Vector3D a, b;
    TransformPointToScreen(&a, p);
    TransformPointToScreen(&b, q);
    const double dx = std::fabs(a.x - b.x);
    double d = m.OutlineDotWidth;
    if (d < 1e-7) d = 1.125;
    float w = m.OutlineWidth;
    // The outline is widened when it would look thinner than the wanted dot width, and is not
    // narrowed. With a width of 0.2 that covers 0.5 dots and a wanted 2 dots, the width becomes
    // 0.2 * 4 = 0.8. A distance below 1e-8 would make the division blow up, so a fixed factor is
    // used there.
    if (d > dx) w = dx < 1e-8 ? float(double(w) * 1e7) : float(double(w) * (d / dx));
    MDL_D3D11_SetupOutlineMaterial(mesh, w);
    MDL_D3D11_SetDefaultTexture();
    for (int i = 0; i < lists; ++i)
        if (baseMesh->FirstTriangleList[i].OutlineIndexCount != 0) DrawList(mesh, i, listIndex, 1, worldSpace);
    return 0;
}

int MDL_D3D11_BeginModelDraw(ModelHandleRecord* model) { return MDL_D3D11_SetupModelDrawState(model); }
int MDL_D3D11_EndModelDraw() { return MDL_D3D11_RestoreWorldMatrix(); }

} // namespace DuZiz
