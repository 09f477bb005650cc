/*
 * Draws one model mesh on Direct3D 9: a mesh pass over its triangle lists, then an outline pass
 * for toon materials. MDL_D3D9_DrawMesh fills a MeshDraw with the mesh, its shader key and its
 * stage description, and both passes work from that record. A list of vertex type 0 to 2 is first
 * offered to DrawProgrammable, which uses the base's shared buffers and a matrix palette. When
 * that refuses, a fixed-function path positions the vertices on the CPU and draws them from system
 * memory. The state cache and the world-is-identity flag outlive the draw, so code that changes
 * the device must keep them in step.
 */
#include "model/model_d3d9_draw.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_ops.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_vertex_decl.h"
#include "graphics/draw/draw_state.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graphics_system_state.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_d3d9_buffers.h"
#include "model/model_d3d9_shapes.h"
#include "model/model_d3d9_skin.h"
#include "model/model_d3d9_stages.h"
#include "model/model_d3d9_toon.h"
#include "model/model_module.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_state.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace DuZiz {

namespace {

// A matrix takes three four-float registers, so the palette ends at 94 + 54 * 3 - 1 = 255, the
// last vertex constant of shader model 2.0 hardware with 256 of them.
constexpr int kMatrixRegister = 94;
constexpr int kMaxMatrices = kModelD3D9PaletteMatrices;   // registers 94-255
// Position 12, normal 12 and two colours of 4 bytes make a 32-byte head; the coordinate sets
// follow at 16 bytes each.
constexpr uint32_t kCpuFvfHead = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
// 12 bytes of position and 4 of colour give the 16-byte stride that DrawOutlineFixed writes and
// passes to the draw call.
constexpr uint32_t kOutlineFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

// Never null: SetModelD3D9ShaderSelect puts the default back when it is given null, so
// DrawProgrammable calls it unchecked.
ModelD3D9ShaderSelect g_select = &MDL_D3D9_SelectModelShaders;

const Matrix4F kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// Everything one mesh draw shares between its lists and passes.
struct MeshDraw {
    ModelMesh* mesh;
    ModelFrame* frame;
    ModelHandleRecord* model;
    ModelBaseHandleRecord* base;
    ModelBaseMesh* baseMesh;
    int type;                       // material type
    int listIndex;
    // Set only with double matrices; it stops DrawProgrammable from folding the view into the
    // palette.
    bool shadowInUse;
    D3D9ModelShaderKey key;
    BlendStageDescription desc;
    int specular;
    // Lists of one mesh may alternate between the two paths, so the texture stages are set up
    // again only when this value differs from the path about to draw. Writing -1 forces a setup.
    int state;                      // -1 none, 1 shader stages, 0 fixed stages
    int lists;                      // the mesh's triangle lists that the base holds
    // The CPU vertices belong to the base's list, which models of the same base share, so the
    // flags start at 0 in each draw. The outline pass reuses what the mesh pass prepared.
    std::vector<uint8_t> prepared;  // list i's CPU vertices hold this draw's positions
};

bool IsToon(int type) { return type == 1 || type == 2; }

// The system-memory draws read vertices straight from an array, so an index at or past vertexCount
// would read beyond its end. A null array fails; a count of 0 with an array passes.
bool IndicesInside(const uint16_t* indices, int count, int vertexCount) {
    if (!indices) return false;
    for (int i = 0; i < count; ++i)
        if (indices[i] >= vertexCount) return false;
    return true;
}

void CountDraw() { ++g_GraphicsSystemState.drawCallCounter; }

// The frame's float device matrix, rebuilt when stale.
const Matrix4F* FrameWorld(ModelFrame* frame) {
    // Code that changes LocalToWorld has to clear this flag, or the old device matrix stays in
    // use.
    if (!frame->WorldMatrixFValid) {
        MDL_FrameMatrixTo4x4F(frame->WorldMatrixF, &frame->LocalToWorld);
        frame->WorldMatrixFValid = 1;
    }
    return reinterpret_cast<const Matrix4F*>(frame->WorldMatrixF);
}

// Lets a run of skinned lists set the world matrix once. It relies on the flag being cleared
// wherever another world matrix is applied, as both fixed-function paths do for rigid lists.
void InstallIdentityWorld() {
    if (g_ModelModule.ModelWorldIsIdentity) return;
    g_ModelModule.ModelWorldIsIdentity = 1;
    ApplyWorldMatrixDirect(&kIdentity);
}

// One bone or frame matrix as float 3 x 4, the view folded in when asked.
void PrepareMatrix(float out[3][4], const void* source, bool fold, const double view[3][4]) {
    // With float matrices the source is copied as it stands and fold is ignored; the caller asks
    // for folding only with double matrices.
    if (!UseDoubleMatrices) {
        std::memcpy(out, static_cast<const ModelMatrix3x4*>(source)->f, sizeof(float) * 12);
        return;
    }
    const double(*m)[4] = static_cast<const ModelMatrix3x4*>(source)->d;
    if (!fold) {
        MDL_Matrix3x4DTo3x4F(out, m);
        return;
    }
    // Multiplying in double before narrowing keeps positions far from the origin exact. A bone at
    // x = 100000001 seen from a camera at 100000000 comes out as 1, while a float near that size
    // moves in steps of 8 and would lose the difference.
    double r[3][4];
    MDL_MultiplyMatrix3x4D(r, m, view);
    MDL_Matrix3x4DTo3x4F(out, r);
}

D3DMATRIX ViewF() {
    D3DMATRIX v;
    std::memcpy(&v, &g_Transform3D.viewF, sizeof v);
    return v;
}

// -1 means the user's handle gives no shader; DrawProgrammable then refuses the list and it goes
// to the fixed-function path.
int SetUserVertexShader() {
    IDirect3DVertexShader9* s = Graphics_D3D9_UserVertexShader();
    if (!s) return -1;
    return Graphics_D3D9_StateCache_SetVertexShader(s, 0);
}
int SetUserPixelShader() {
    IDirect3DPixelShader9* s = Graphics_D3D9_UserPixelShader();
    if (!s) return -1;
    return Graphics_D3D9_StateCache_SetPixelShader(s, 0);
}

// Draws list i through the shaders; false sends it to the fixed-function path.
bool DrawProgrammable(MeshDraw& c, int i, bool outline, const D3D9ModelShaderKey& passKey) {
    // False is returned only before anything has been drawn, so the fallback cannot draw a list
    // twice. True means the list is dealt with, which includes instanced lists that end up drawing
    // nothing.
    ModelBaseTriangleList& list = c.baseMesh->FirstTriangleList[i];
    ModelTriangleList* inst = c.mesh->FirstTriangleList ? &c.mesh->FirstTriangleList[i] : nullptr;
    ModelBufferBlock* block = list.BufferBlock;
    if (!block || !block->Device.D3D9.VertexBuffer || !block->Device.D3D9.IndexBuffer) return false;
    const bool instanced = c.base->UseInstancing != 0;
    const bool rigid = list.VertexType == 0;
    D3D9ModelShaderKey k = passKey;
    // The vertex kind is a base-3 digit worth 320 in VertexKey and 8 per step in
    // PerPixelVertexKey. Rigid lists of an instanced base take the four-bone kind, because their
    // vertices need blend indices to pick the matrix of their copy.
    if (list.VertexType == 1 || (rigid && instanced)) k.VertexKey += 320, k.PerPixelVertexKey += 8;
    else if (list.VertexType == 2) k.VertexKey += 640, k.PerPixelVertexKey += 16;

    // Bones must name matrices the frame holds before anything is set.
    const int bones = rigid ? 0 : list.BoneCount;
    const int refCount = c.frame->BaseFrame ? c.frame->BaseFrame->BoneMatrixRefCount : 0;
    if (bones < 0 || bones > kMaxMatrices) return false;
    for (int j = 0; j < bones; ++j)
        if (list.BoneList[j] < 0 || list.BoneList[j] >= refCount || !c.frame->BoneMatrixRefs ||
            !c.frame->BoneMatrixRefs[list.BoneList[j]])
            return false;

    // Only this copy gets -1 for a stage the user's shader fills. k keeps its digits, since the
    // vertex declaration is worked out from them below.
    D3D9ModelShaderKey words = k;
    if (g_ModelModule.ModelUseUserShaders) {
        if (g_Transform3D.userVertexShader > 0 && SetUserVertexShader() < 0) return false;
        if (g_Transform3D.userPixelShader > 0 && SetUserPixelShader() < 0) return false;
        if (g_Transform3D.userVertexShader >= 1) words.VertexKey = -1;
        if (g_Transform3D.userPixelShader >= 1) words.PixelKey = -1;
    }
    if (!g_select(words)) return false;
    int normalMap = (k.VertexKey / 160) % 2;
    // The outline key has no normal-map digit, but a normal-mapped list's
    // buffers hold tangent and binormal before the normal.
    if (outline && c.mesh->Material->BaseMaterial && c.mesh->Material->BaseMaterial->NormalMapCount) normalMap = 1;
    Graphics_D3D9_StateCache_SetModelVertexDeclaration(normalMap, (k.VertexKey / 320) % 3, outline ? 1 : 2);

    auto* shaped = inst ? static_cast<D3D9DeviceVertexData*>(inst->DeviceVertexData) : nullptr;
    // A model with shapes has its own vertex buffer for the list. It is bound with the block's
    // VertexSize, so it must hold the same layout as the block.
    const bool perModel = shaped && shaped->DeviceVertexBuffer;
    Graphics_D3D9_StateCache_SetVertexBuffer(
        static_cast<IDirect3DVertexBuffer9*>(perModel ? shaped->DeviceVertexBuffer : block->Device.D3D9.VertexBuffer),
        block->VertexSize);
    if (c.state != 1) {
        if (outline) MDL_D3D9_SetupPlainTextureStages(&c.desc, c.mesh, true);
        else MDL_D3D9_SetupTextureStages(&c.desc, c.mesh, true, c.specular);
        c.state = 1;
    }
    Graphics_D3D9_StateCache_SetIndexBuffer(static_cast<IDirect3DIndexBuffer9*>(block->Device.D3D9.IndexBuffer));
    // The per-model buffer starts with this list, while the block holds many lists one after
    // another. The indices count from the list's first vertex, so the same index buffer serves
    // both cases.
    const int baseVertex = perModel ? 0 : list.BlockFirstVertex;
    const int firstIndex = outline ? list.BlockOutlineFirstIndex : list.BlockFirstIndex;
    const int primitives = (outline ? list.OutlineIndexCount : list.IndexCount) / 3;
    float matrices[kMaxMatrices][3][4];

    if (instanced) {
        const int perCopy = std::max(1, bones);
        // Limited by the copies stored in the block and by the palette: with 20 bones 54 / 20
        // gives 2 copies, or 40 matrices. A rigid list needs one matrix per copy, and the max with
        // 1 also keeps its bone count of 0 out of the division.
        const int batch = std::min(list.CopiesPerBatch, kMaxMatrices / perCopy);
        // Returning true here matters: false would make the fallback draw the mesh once although
        // no copy is queued.
        if (batch <= 0 || !c.model->CopyMatrices) return true;
        const int frameNumber = int(c.frame - c.model->Frames);
        // The queued copies hold CopyCount x MatricesPerCopy matrices; an
        // entry outside them (a frame offset or matrix count from damaged
        // data) reads as the identity, as on Direct3D 11.
        const long long available = (long long)c.model->CopyCount * c.base->MatricesPerCopy;
        // Entry of the current copy's matrix, moved on by MatricesPerCopy after each copy. With a
        // CopyFrameOffset of 10, frame 2 and 16 matrices per copy, a rigid list reads entries 12,
        // 28, 44. For skinned lists it is the start of the copy's group and the slot is added.
        long long first = rigid ? (long long)c.base->CopyFrameOffset + frameNumber : 0;
        auto put = [&](float* into, long long entry) {
            static const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
            const float* from = entry >= 0 && entry < available ? c.model->CopyMatrices + entry * 12 : kIdentity;
            std::memcpy(into, from, sizeof(float) * 12);
        };
        int slots[kMaxMatrices] = {};
        for (int j = 0; j < bones; ++j) {
            // The frame refers to its bones by pointer. The distance from the start of the model's
            // bone matrices gives the slot, which is the same in each copy's group. The first
            // declared here hides the outer entry counter inside this loop only.
            const auto* ref = static_cast<const ModelMatrix3x4*>(c.frame->BoneMatrixRefs[list.BoneList[j]]);
            const auto* first = static_cast<const ModelMatrix3x4*>(c.model->BoneMatrices);
            const ptrdiff_t slot = ref - first;
            if (!first || slot < 0 || slot >= c.base->MatricesPerCopy) return true;
            slots[j] = int(slot);
        }
        // Five copies in batches of 2 are drawn as 2, 2 and 1.
        for (int remaining = c.model->CopyCount; remaining > 0;) {
            const int n = std::min(remaining, batch);
            int count = 0;
            for (int copy = 0; copy < n; ++copy) {
                if (rigid) put(matrices[count++][0], first);
                else
                    for (int j = 0; j < bones; ++j) put(matrices[count++][0], first + slots[j]);
                first += c.base->MatricesPerCopy;
            }
            Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9VertexFloat, kD3D9AreaLibrary,
                                             kMatrixRegister, matrices, 3 * count, 1);
            // Copies lie back to back in the vertex and index buffers, so a short last batch just
            // uses the first n of them; vertex and triangle counts grow by the same factor.
            DrawD3D9IndexedTriangleList(baseVertex, UINT(n * list.VertexCount), UINT(firstIndex), UINT(n * primitives));
            CountDraw();
            remaining -= n;
        }
        return true;
    }

    const bool fold = UseDoubleMatrices && !c.shadowInUse;
    double view[3][4] = {};
    if (fold) MDL_Matrix4x4DTo3x4D(view, g_Transform3D.view.m);
    int count = 0;
    if (rigid) {
        PrepareMatrix(matrices[count++], &c.frame->LocalToWorld, fold, view);
    } else {
        for (int j = 0; j < bones; ++j) PrepareMatrix(matrices[count++], c.frame->BoneMatrixRefs[list.BoneList[j]], fold, view);
    }
    // The palette already contains the view, so the device's view must be identity for this draw
    // or it would be applied twice.
    if (fold) {
        const D3DMATRIX identity = *reinterpret_cast<const D3DMATRIX*>(&kIdentity);
        Graphics_D3D9_StateCache_SetViewMatrix(&identity);
    }
    Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9VertexFloat, kD3D9AreaLibrary, kMatrixRegister,
                                     matrices, 3 * count, 1);
    DrawD3D9IndexedTriangleList(baseVertex, UINT(list.VertexCount), UINT(firstIndex), UINT(primitives));
    CountDraw();
    // Later draws expect the real view, so every fold has to be undone here; no return may be
    // added between the two changes.
    if (fold) {
        const D3DMATRIX v = ViewF();
        Graphics_D3D9_StateCache_SetViewMatrix(&v);
    }
    return true;
}

// Brings list i's CPU vertices to this draw's positions (and, skinned, its
// normals); false when they cannot be made.
bool PrepareCpuVertices(MeshDraw& c, int i) {
    ModelBaseTriangleList& list = c.baseMesh->FirstTriangleList[i];
    ModelTriangleList* inst = c.mesh->FirstTriangleList ? &c.mesh->FirstTriangleList[i] : nullptr;
    if (!list.DeviceScratch.D3D9CpuVertices && !MDL_D3D9_CreateCpuVertices(&list)) return false;
    // Tested after the creation above, so a list marked as prepared has its array. Without the
    // test a mesh with an outline would be skinned twice per draw.
    if (c.prepared[i]) return true;
    if (list.VertexType == 0) {
        // Only the 12 position bytes of each 32-byte shaped vertex are copied; normals, colours
        // and coordinates in the CPU vertices stay as they are.
        if (c.baseMesh->HasShapes && inst && inst->ShapedPositions) {
            const uint8_t* from = MDL_D3D9_Align16(inst->ShapedPositions);
            uint8_t* to = static_cast<uint8_t*>(list.DeviceScratch.D3D9CpuVertices);
            for (int v = 0; v < list.VertexCount; ++v)
                std::memcpy(to + size_t(v) * list.CpuVertexStride, from + size_t(v) * 32, 12);
        }
    } else {
        // Shapes come before bones: skinning starts from the shaped positions when the model has
        // them.
        void* source = c.baseMesh->HasShapes && inst && inst->ShapedPositions ? inst->ShapedPositions : list.PositionData;
        const int refCount = c.frame->BaseFrame ? c.frame->BaseFrame->BoneMatrixRefCount : 0;
        if (MDL_D3D9_SkinList(&list, source, c.frame->BoneMatrixRefs, refCount, UseDoubleMatrices) < 0) return false;
    }
    // Reached only on success, so after a failed skinning the outline pass tries again.
    c.prepared[i] = 1;
    return true;
}

void ResetShaders() {
    Graphics_D3D9_StateCache_ResetVertexShader(0);
    Graphics_D3D9_StateCache_ResetPixelShader(0);
}

// DrawIndexedPrimitiveUP leaves stream 0 and the index buffer unset on the device. Setting both to
// null through the cache beforehand keeps the cache equal to the device, so the next buffered draw
// binds its buffers again.
void ClearVertexInput(uint32_t fvf) {
    Graphics_D3D9_StateCache_SetVertexShader(nullptr, 0);
    Graphics_D3D9_StateCache_SetPixelShader(nullptr, 0);
    Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
    Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
    Graphics_D3D9_StateCache_SetFVF(fvf);
}

void DrawFixed(MeshDraw& c, int i) {
    ModelBaseTriangleList& list = c.baseMesh->FirstTriangleList[i];
    const Matrix4F* world = nullptr;
    // Rigid vertices stay in the frame's space and the device moves them by the world matrix.
    // Skinned vertices have been through their bone matrices already, so they are drawn under the
    // identity.
    if (list.VertexType == 0) {
        world = FrameWorld(c.frame);
        ApplyWorldMatrixDirect(world);
        g_ModelModule.ModelWorldIsIdentity = 0;
    }
    if (c.state != 0) {
        MDL_D3D9_SetupTextureStages(&c.desc, c.mesh, false, c.specular);
        c.state = 0;
    }
    ResetShaders();
    if (list.VertexType != 0) InstallIdentityWorld();
    if (!PrepareCpuVertices(c, i)) return;
    if (IsToon(c.type)) {
        bool normalise;
        if (world) {
            normalise = false;
            // Measures the squared length of each column of the upper 3 x 3 part. A pure rotation
            // gives 1 and needs no normalising; a scale of 2 gives 4, which does. The band from
            // 0.999 to 1.001 absorbs rounding.
            for (int r = 0; r < 3; ++r) {
                const float x = world->m[0][r], y = world->m[1][r], z = world->m[2][r];
                const float sq = x * x + y * y + z * z;
                if (sq < 0.999f || double(sq) > 1.001) normalise = true;
            }
        } else {
            const int refCount = c.frame->BaseFrame ? c.frame->BaseFrame->BoneMatrixRefCount : 0;
            normalise = MDL_D3D9_SkinNeedsNormalising(&list, c.frame->BoneMatrixRefs, refCount, UseDoubleMatrices);
        }
        // Has to follow PrepareCpuVertices, which supplies the skinned normals the lighting works
        // on.
        MDL_D3D9_ComputeToonLighting(&list, normalise ? 1 : 0, world);
    }
    if (!IndicesInside(list.Indices, list.IndexCount, list.VertexCount)) return;
    // Every set the CPU vertices hold is declared: a mesh without sets of
    // its own still gets room for set 2 (the toon lighting's specular
    // brightness), which its own count would leave out.
    ClearVertexInput(MDL_D3D9_CpuVertexFvf(list.CpuVertexStride / 16 - 2));
    DrawD3D9IndexedPrimitiveUP(D3DPT_TRIANGLELIST, UINT(list.VertexCount), list.IndexCount / 3u, list.Indices,
                               D3DFMT_INDEX16, list.DeviceScratch.D3D9CpuVertices, list.CpuVertexStride);
    CountDraw();
}

bool ListSelected(const MeshDraw& c, int i) { return c.listIndex < 0 || i == c.listIndex; }

void MeshPass(MeshDraw& c) {
    for (int i = 0; i < c.lists; ++i) {
        if (!ListSelected(c, i)) continue;
        const int type = c.baseMesh->FirstTriangleList[i].VertexType;
        // Types 0 to 2 have a shader path, type 3 goes straight to the fixed-function path, and
        // higher types are not drawn.
        if (type > 3) continue;
        if (type <= 2 && DrawProgrammable(c, i, false, c.key)) continue;
        DrawFixed(c, i);
    }
}

void DrawOutlineFixed(MeshDraw& c, int i, float width, uint32_t colour) {
    ModelBaseTriangleList& list = c.baseMesh->FirstTriangleList[i];
    if (list.VertexType == 0) {
        ApplyWorldMatrixDirect(FrameWorld(c.frame));
        g_ModelModule.ModelWorldIsIdentity = 0;
    }
    if (c.state != 0) {
        MDL_D3D9_SetupPlainTextureStages(&c.desc, c.mesh, false);
        c.state = 0;
    }
    ResetShaders();
    if (list.VertexType != 0) InstallIdentityWorld();
    if (!PrepareCpuVertices(c, i)) return;
    if (!list.DeviceArray.D3D9OutlinePositions && !MDL_D3D9_CreateOutlinePositions(&list)) return;
    if (!IndicesInside(list.OutlineIndices, list.OutlineIndexCount, list.VertexCount)) return;
    const uint8_t* from = static_cast<const uint8_t*>(list.DeviceScratch.D3D9CpuVertices);
    uint8_t* to = MDL_D3D9_Align16(list.DeviceArray.D3D9OutlinePositions);
    // Pushes each vertex out along its normal: position 1.0, normal 0.6 and width 0.05 give 1.03.
    // For rigid lists this happens before the world matrix, so a scaled frame scales the outline
    // too.
    for (int v = 0; v < list.VertexCount; ++v) {
        const float* p = reinterpret_cast<const float*>(from + size_t(v) * list.CpuVertexStride);
        const float* n = reinterpret_cast<const float*>(from + size_t(v) * list.CpuVertexStride + kCpuVertexNormal);
        float* o = reinterpret_cast<float*>(to + size_t(v) * 16);
        o[0] = p[0] + width * n[0], o[1] = p[1] + width * n[1], o[2] = p[2] + width * n[2];
        // Copies the packed colour's bits; assigning it to the float would convert the number and
        // spoil the colour.
        std::memcpy(o + 3, &colour, 4);
    }
    ClearVertexInput(kOutlineFvf);
    DrawD3D9IndexedPrimitiveUP(D3DPT_TRIANGLELIST, UINT(list.VertexCount), list.OutlineIndexCount / 3u,
                               list.OutlineIndices, D3DFMT_INDEX16, to, 16);
    CountDraw();
}

void OutlinePass(MeshDraw& c) {
    const ModelMaterial* mat = c.mesh->Material;
    const bool user = g_ModelModule.ModelUseUserShaders != 0;
    // Which of the two skip flags counts depends on whether user shaders are on; the other one is
    // ignored.
    if (user ? c.model->SkipOutlineWithUserShaders != 0 : c.model->SkipOutline != 0) return;
    if (!IsToon(c.type) || g_Transform3D.shadow.passActive) return;

    if (mat->OutlineWidth > 1e-6f || mat->OutlineDotWidth > 1e-6f) {
        // Width: at least the dot width on screen at the frame's origin.
        const ModelMatrix3x4& m = c.frame->LocalToWorld;
        Vector3D o;
        if (UseDoubleMatrices) o = {m.d[0][3], m.d[1][3], m.d[2][3]};
        else o = {m.f[0][3], m.f[1][3], m.f[2][3]};
        const double(*v)[4] = g_Transform3D.view.m;
        const double w0 = mat->OutlineWidth;
        // The first column of the view matrix is the camera's sideways axis in world space. Moving
        // the origin along it by the outline width and comparing both screen x values tells how
        // many pixels that width covers at this depth.
        const Vector3D o1 = {o.x + w0 * v[0][0], o.y + w0 * v[1][0], o.z + w0 * v[2][0]};
        Vector3D p0, p1;
        TransformPointToScreen(&p0, o);
        TransformPointToScreen(&p1, o1);
        const float w = MDL_D3D9_OutlineWidthForScreen(mat->OutlineWidth, mat->OutlineDotWidth, std::fabs(p0.x - p1.x));

        D3D9ModelShaderKey key = {};
        const int fog = g_D3D9StateCache.fogEnable ? std::clamp(g_D3D9StateCache.fogMode, 0, 3) : 0;
        // Fog adds at most 3 * 40 = 120, less than the 160 of the normal-map digit. From 7680 to
        // 7800 both that digit and the vertex kind digit read as 0, so DrawProgrammable can add
        // the kind itself.
        key.VertexKey = (192 + fog) * 40;
        D3DMATERIAL9 material = {};
        material.Diffuse = {mat->OutlineColor[0], mat->OutlineColor[1], mat->OutlineColor[2], 1.0f};
        g_Transform3D.materialChanged = 1;
        g_D3D9StateCache.statesChanged = 1;
        Graphics_D3D9_StateCache_SetMaterial(&material, g_D3D9StateCache.materialExtra);
        // The shader path reads the width from this register; the fixed-function path gets the
        // same w as an argument.
        const float r42[4] = {w, w, w, w};
        Graphics_D3D9_ShaderConstant_Set(&g_D3D9ShaderConstants, kD3D9VertexFloat, kD3D9AreaModel, 42, r42, 1, 1);
        Graphics_D3D9_StateCache_SetCullMode(2);
        SetShaderColor(mat->ShaderColor[0], mat->ShaderColor[1], mat->ShaderColor[2]);
        MDL_D3D9_WriteShaderColorRegister(c.model);

        BlendStageDescription& d = c.desc;
        d.alphaTestEnable = mat->AlphaTestEnable;
        d.alphaRef = mat->AlphaRef;
        d.alphaFunc = mat->AlphaFunc;
        d.textureFactor = MDL_D3D9_OpacityFactor(MDL_D3D9_MeshBlendParam(c.mesh), c.mesh->EffOpacity);
        const int b = MDL_D3D9_MeshBlendMode(c.mesh);
        // Modes without a branch below keep the blend values c.desc already holds. The last pair
        // multiplies the target by the source colour: 0.8 under a source of 0.5 becomes 0.4.
        auto blend = [&](int src, int dest) {
            d.alphaBlendEnable = 1, d.srcBlend = src, d.destBlend = dest, d.blendOp = D3DBLENDOP_ADD;
        };
        if (b == 0) {
            d.alphaBlendEnable = 0;
            d.srcBlend = g_D3D9BlendCache.applied.srcBlend;
            d.destBlend = g_D3D9BlendCache.applied.destBlend;
            d.blendOp = g_D3D9BlendCache.applied.blendOp;
        } else if (b == 1 || b == 10) blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
        else if (b == 2) blend(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
        else if (b == 4 || b == 11) blend(D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
        d.stageCount = 1;
        Graphics_D3D9_StateCache_SetSpecularEnable(0);
        Graphics_D3D9_StateCache_SetLighting(0);
        const uint32_t colour = MDL_D3D9_OutlineColor(mat->OutlineColor);

        // The mesh pass may have left 0 or 1 here for its own stages. Without this reset the first
        // outline list could match that value and draw with the mesh's textures setup instead of
        // the plain one.
        c.state = -1;
        for (int i = 0; i < c.lists; ++i) {
            if (!ListSelected(c, i)) continue;
            const ModelBaseTriangleList& list = c.baseMesh->FirstTriangleList[i];
            if (list.OutlineIndexCount == 0 || list.VertexType > 3) continue;
            if (list.VertexType <= 2 && DrawProgrammable(c, i, true, key)) continue;
            DrawOutlineFixed(c, i, w, colour);
        }
    }
    // Undoes the lighting switched off for the outline, following the user's setting. It also runs
    // when both widths were too small to draw.
    Graphics_D3D9_StateCache_SetLighting(g_Transform3D.lightingOff ? 0 : 1);
}

} // namespace

// Returns the selector that was in place, so a caller can put it back later.
ModelD3D9ShaderSelect SetModelD3D9ShaderSelect(ModelD3D9ShaderSelect select) {
    const ModelD3D9ShaderSelect old = g_select;
    g_select = select ? select : &MDL_D3D9_SelectModelShaders;
    return old;
}

// The set count goes into bits 8 and up, and each set adds a two-bit 2 from bit 16, the code for
// four floats. A CPU vertex stride of 64 means 64 / 16 - 2 = 2 sets, whose part is 0x200 + 0x20000
// + 0x80000 = 0xA0200. Counts outside 0 to 8 are clamped.
uint32_t MDL_D3D9_CpuVertexFvf(int sets) {
    // The coordinate part for 0-8 sets of four floats each.
    static const struct Table {
        uint32_t bits[9];
        Table() {
            for (int n = 0; n <= 8; ++n) {
                bits[n] = uint32_t(n) << 8;
                for (int i = 0; i < n; ++i) bits[n] |= 2u << (16 + 2 * i);
            }
        }
    } table;
    return kCpuFvfHead | table.bits[std::clamp(sets, 0, 8)];
}

// Always opaque; the fourth float is not read. Clamping keeps a channel from spilling into its
// neighbour, and fractions are cut off: (1, 0.5, 0) becomes 0xFFFF7F00.
uint32_t MDL_D3D9_OutlineColor(const float colour[4]) {
    auto channel = [](float v) { return uint32_t(int(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return 0xFF000000u | channel(colour[0]) << 16 | channel(colour[1]) << 8 | channel(colour[2]);
}

// Widens w until it covers the wanted number of pixels, d being what it covers now. With w 0.1, a
// dot width of 2 and d 0.5 the result is 0.4; with d 3 it stays 0.1. A dot width near zero counts
// as 1.125, and a d near zero takes a fixed factor instead of a division.
float MDL_D3D9_OutlineWidthForScreen(float w, double dotWidth, double d) {
    const double m = dotWidth < 1e-7 ? 1.125 : dotWidth;
    if (m > d) {
        if (d < 1e-8) return w * 10000000.0f;
        return float(m / d) * w;
    }
    return w;
}

int MDL_D3D9_BeginModelDraw(ModelHandleRecord* model) { return model ? MDL_D3D9_SetupModelRenderState(model) : -1; }

// Returns 0 in every case, even when nothing is drawn. A negative listIndex draws all lists of the
// mesh, otherwise just that one.
int MDL_D3D9_DrawMesh(ModelMesh* mesh, int listIndex) {
    if (!IsGraphicsDeviceCreated()) return 0;
    // The passes follow these pointers without testing them again. The material's BaseMaterial is
    // not covered and is tested where it is used.
    if (!mesh || !mesh->Frame || !mesh->Frame->Model || !mesh->Frame->Model->Base || !mesh->BaseMesh ||
        !mesh->Material)
        return 0;
    MeshDraw c;
    c.mesh = mesh;
    c.frame = mesh->Frame;
    c.model = mesh->Frame->Model;
    c.base = c.model->Base;
    c.baseMesh = mesh->BaseMesh;
    c.type = mesh->Material->BaseMaterial ? mesh->Material->BaseMaterial->Type : 0;
    c.listIndex = listIndex;
    const int* slots = g_Transform3D.shadow.useSlots;
    c.shadowInUse = UseDoubleMatrices && (slots[0] || slots[1] || slots[2]);
    c.key = MDL_D3D9_BaseShaderKey();
    // Stages start as "leave the device alone"; the blend head as it stands.
    std::memset(&c.desc, 0, sizeof c.desc);
    const BlendStageDescription& applied = g_D3D9BlendCache.applied;
    // A negative value in the applied state counts as blending off.
    c.desc.alphaBlendEnable = std::max(applied.alphaBlendEnable, 0);
    c.desc.srcBlend = applied.srcBlend, c.desc.destBlend = applied.destBlend, c.desc.blendOp = applied.blendOp;
    for (BlendStageEntry& s : c.desc.stages) {
        s.texCoordIndex = s.result = -1;
        s.alphaArg1 = s.alphaArg2 = s.alphaOp = s.colorArg1 = s.colorArg2 = s.colorOp = -1;
    }
    c.specular = 0;
    c.state = -1;
    c.lists = MDL_MeshTriangleListCount(c.base, c.baseMesh);
    c.prepared.assign(size_t(c.lists), 0);
    // Completes the key and the stage description, so it must come before both passes. When it
    // fails, neither pass runs.
    if (!MDL_D3D9_SetupMaterial(&c.key.VertexKey, &c.key.PixelKey, &c.key.PerPixelVertexKey, &c.key.PerPixelPixelKey,
                                &c.desc, mesh, &c.specular))
        return 0;
    // Skipping the mesh pass does not skip the outline, which has its own flags.
    if (!c.model->SkipMeshPass) MeshPass(c);
    OutlinePass(c);
    return 0;
}

} // namespace DuZiz
