/*
 * Gathers a model's visible meshes into opaque, translucent and last-pass lists and draws them in
 * that order. MDL_FlushPendingDraw takes the waiting model and hands it to MDL_DrawPendingMesh,
 * which encloses the device calls between MDL_BeginPendingDraw and MDL_EndPendingDraw. The lists
 * live in one work buffer in the module state, reused from draw to draw and enlarged when a model
 * has more meshes. Whether a mesh is translucent is decided on first need and remembered on the
 * mesh.
 */
#include "model/model_draw.h"
#include "core/tracked_memory.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "model/model_device.h"
#include "model/model_module.h"
#include "graphics/graph/movie_graph.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_state.h"
#include "sound_movie/movie_handle.h"

namespace DuZiz {

// At most one model waits here; null means none does.
ModelHandleRecord* PendingDrawModel = nullptr;

// Called through a pointer, so another test can be put in its place; a result of 1 makes the frame
// be skipped.
int (*ModelBoxOutsideFrustum)(const Vector3F corners[8]) = &IsBoxOutsideFrustum;

namespace {

ModelModuleState& M() { return g_ModelModule; }

// The corners of the box in the order the frustum test takes them, by the
// frame's world matrix.
void TransformBox(const ModelFrame& frame, Vector3F out[8]) {
    const float* lo = frame.BaseFrame->BoxMin;
    const float* hi = frame.BaseFrame->BoxMax;
    const float corners[8][3] = {
        {lo[0], lo[1], lo[2]}, {hi[0], lo[1], lo[2]}, {hi[0], hi[1], lo[2]}, {lo[0], hi[1], lo[2]},
        {lo[0], hi[1], hi[2]}, {lo[0], lo[1], hi[2]}, {hi[0], lo[1], hi[2]}, {hi[0], hi[1], hi[2]},
    };
    // Three rows of four with the translation in the last column, so points are columns here.
    // UseDoubleMatrices tells which form holds the values; the double sum is narrowed only once
    // complete.
    const ModelMatrix3x4& m = frame.LocalToWorld;
    for (int i = 0; i < 8; ++i) {
        const float* p = corners[i];
        float r[3];
        for (int row = 0; row < 3; ++row) {
            if (UseDoubleMatrices)
                r[row] = float(m.d[row][0] * p[0] + m.d[row][1] * p[1] + m.d[row][2] * p[2] + m.d[row][3]);
            else
                r[row] = m.f[row][0] * p[0] + m.f[row][1] * p[1] + m.f[row][2] * p[2] + m.f[row][3];
        }
        out[i] = {r[0], r[1], r[2]};
    }
}

// A pointer difference, valid only while BaseMaterial points into this model's own Materials
// array.
int MaterialIndex(const ModelHandleRecord* model, const ModelMesh* mesh) {
    return int(mesh->Material->BaseMaterial - model->Base->Materials);
}

// Not-a-number counts as different from 1.
bool NotOne(float v) { return !(v == 1.0f); }

// Answers 1 at the first sign of translucency. Only blend mode 1 with parameter 255 can be opaque,
// and a mesh value of -1 means the material's value applies.
int DecideTranslucency(const ModelHandleRecord* model, const ModelMesh* mesh) {
    const ModelMaterial* material = mesh->Material;
    const ModelBaseMesh* baseMesh = mesh->BaseMesh;
    const int blendMode = mesh->BlendMode != -1 ? mesh->BlendMode : material->BlendMode;
    if (blendMode != 1) return 1;
    const int blendParam = mesh->BlendParam != -1 ? mesh->BlendParam : material->BlendParam;
    if (blendParam != 255) return 1;
    // With vertex colours in use, the material's alpha and the colour scale play no part.
    if (baseMesh->UsesVertexColor) {
        if (baseMesh->HasTranslucentVertex) return 1;
    } else {
        if (NotOne(material->Diffuse[3])) return 1;
        if (mesh->EffHasColorScale && NotOne(mesh->EffColorScale[3])) return 1;
    }
    if (NotOne(mesh->EffOpacity)) return 1;
    if (material->DiffuseLayerCount > 0) {
        // Only the first diffuse layer counts. Its graph is looked up as user graph, then own
        // graph, then base texture, and the first found decides; an index outside the textures
        // leaves the mesh opaque.
        const int index = material->DiffuseLayers[0].Texture;
        if (index >= 0 && index < model->Base->TextureCount && model->Textures) {
            const ModelTexture& t = model->Textures[index];
            if (t.UseUserGraph) return t.UserHasAlpha ? 1 : 0;
            if (t.HasOwnGraph) return t.OwnHasAlpha ? 1 : 0;
            const ModelBaseTexture* bt = t.BaseTexture;
            if (bt) return (bt->UseAltGraph ? bt->AltHasAlpha : bt->HasAlpha) ? 1 : 0;
        }
    }
    return 0;
}

void AdvanceMovieTextures(const ModelHandleRecord* model) {
    const ModelBaseHandleRecord* base = model->Base;
    for (int i = 0; i < base->TextureCount && model->Textures; ++i) {
        const ModelTexture& t = model->Textures[i];
        // Only graphs assigned by the user are looked at for movies.
        if (!t.UseUserGraph) continue;
        GraphRecord* graph = GetGraphRecord(t.UserGraphHandle, 0);
        if (graph && graph->image && graph->image->movie != -1) AdvanceMovieFrame(graph->image->movie);
    }
    UpdateAllMovieGraphs();
}

} // namespace

int MDL_FlushPendingDraw() {
    ModelHandleRecord* model = PendingDrawModel;
    if (!model) return 0;
    // Cleared before drawing, so a flush reached from inside the draw finds nothing waiting and
    // returns 0 instead of drawing the model again.
    PendingDrawModel = nullptr;
    return MDL_DrawPendingMesh(model);
}

// The colour is saved in a single place in the module state, so begin and end must be paired and
// cannot be nested.
int MDL_BeginPendingDraw(ModelHandleRecord* model) {
    int* c = M().SavedShaderColor;
    GetShaderColor(&c[0], &c[1], &c[2]);
    return MDL_Device_BeginModelDraw(model);
}

// The colour is restored after the device's end step, whatever that step returned.
int MDL_EndPendingDraw() {
    int result = MDL_Device_EndModelDraw();
    const int* c = M().SavedShaderColor;
    SetShaderColor(c[0], c[1], c[2]);
    return result;
}

// Gives 1 for translucent, 0 for opaque and -1 when the module is not started or the handle or
// index is bad, so the result must not be used as a plain truth value.
int MDL_ComputeMeshTranslucency(int modelHandle, int meshIndex) {
    if (!M().ModelModuleStarted) return -1;
    ModelHandleRecord* model = GetModelRecord(modelHandle);
    if (!model || !model->Base || meshIndex < 0 || meshIndex >= model->Base->MeshCount) return -1;
    ModelMesh* mesh = &model->Meshes[meshIndex];
    // Comes before the remembered answer is used, since the decision rests on the mesh's Eff
    // values.
    if (MDL_IsChanged(&mesh->DrawChangeLink)) MDL_RefreshDrawState(nullptr, mesh);
    if (mesh->TranslucencyKnown) return mesh->Translucent;
    mesh->Translucent = uint8_t(DecideTranslucency(model, mesh));
    mesh->TranslucencyKnown = 1;
    return mesh->Translucent;
}

int MDL_DrawPendingMesh(ModelHandleRecord* model) {
    ModelModuleState& m = M();
    if (!m.ModelModuleStarted || !model || !model->Base) return -1;
    const ModelBaseHandleRecord* base = model->Base;
    AdvanceMovieTextures(model);

    // The old contents are not needed, so the buffer is freed before the new one is requested.
    // Pointer and capacity are reset first, so a failed allocation leaves an empty buffer and the
    // next draw tries again.
    if (base->MeshCount > m.DrawWorkCapacity) {
        TrackedFree(m.DrawWorkBuffer);
        m.DrawWorkBuffer = nullptr;
        m.DrawWorkCapacity = 0;
        auto* buffer = static_cast<ModelMesh**>(TrackedAlloc(sizeof(ModelMesh*) * 3 * size_t(base->MeshCount), "VeZivad", 450));
        if (!buffer) return -1;
        m.DrawWorkBuffer = buffer;
        m.DrawWorkCapacity = base->MeshCount;
    }
    ModelMesh** opaque = m.DrawWorkBuffer;
    // Offsets use the capacity, which may exceed this model's mesh count: with capacity 10 the
    // lists start at 0, 10 and 20.
    ModelMesh** translucent = opaque + m.DrawWorkCapacity;
    ModelMesh** lastPass = translucent + m.DrawWorkCapacity;
    const int capacity = m.DrawWorkCapacity;
    int opaqueCount = 0, translucentCount = 0, lastPassCount = 0;

    if (base->ShapeMeshCount != 0) MDL_Device_UpdateShapeVertices(model->head.handle);
    MDL_BeginPendingDraw(model);

    // Instanced models, and draws during an active shadow pass, skip the box test for every frame.
    const bool mayCull = base->UseInstancing == 0 && g_Transform3D.shadow.passActive == 0;
    for (int f = 0; f < base->FrameCount; ++f) {
        ModelFrame& frame = model->Frames[f];
        const ModelBaseFrame* baseFrame = frame.BaseFrame;
        const int meshCount = MDL_FrameMeshCount(&frame);
        if (meshCount == 0) continue;
        if (MDL_IsChanged(&frame.DrawChangeLink)) MDL_RefreshDrawState(&frame, nullptr);
        if (!frame.EffVisible) continue;
        if (mayCull && baseFrame->NoCulling == 0) {
            Vector3F corners[8];
            TransformBox(frame, corners);
            if (ModelBoxOutsideFrustum(corners) == 1) continue;
        }
        for (int i = 0; i < meshCount; ++i) {
            ModelMesh* mesh = &frame.FirstMesh[i];
            if (MDL_IsChanged(&mesh->DrawChangeLink)) MDL_RefreshDrawState(nullptr, mesh);
            if (!mesh->EffVisible) continue;
            // Frames whose meshes overlap could gather more meshes than the
            // base holds; the lists never overflow.
            if (opaqueCount + translucentCount + lastPassCount >= capacity) continue;
            // Inserts by material index behind equal ones, so materials 2, 0, 2 end as 0, 2, 2
            // with the two equal meshes in their first order. All these meshes go in the opaque
            // list and translucency is not asked, so pass mode 1 draws none of them.
            if (base->SortMeshesByMaterial) {
                const int index = MaterialIndex(model, mesh);
                int at = opaqueCount;
                for (int k = 0; k < opaqueCount; ++k) {
                    if (MaterialIndex(model, opaque[k]) > index) {
                        at = k;
                        break;
                    }
                }
                for (int k = opaqueCount; k > at; --k) opaque[k] = opaque[k - 1];
                opaque[at] = mesh;
                ++opaqueCount;
                continue;
            }
            if (!mesh->TranslucencyKnown) MDL_ComputeMeshTranslucency(model->head.handle, int(mesh - model->Meshes));
            if (!mesh->Translucent)
                opaque[opaqueCount++] = mesh;
            else if (!mesh->BaseMesh->DrawInLastPass)
                translucent[translucentCount++] = mesh;
            else
                lastPass[lastPassCount++] = mesh;
        }
    }

    // Mode 0 draws all three lists, 2 only the opaque one, and 1 the other two. Opaque meshes go
    // first so that translucent ones blend over them.
    const int mode = m.ModelDrawPassMode;
    if (mode == 0 || mode == 2)
        for (int i = 0; i < opaqueCount; ++i) MDL_Device_DrawMesh(opaque[i]);
    if (mode == 0 || mode == 1) {
        for (int i = 0; i < translucentCount; ++i) MDL_Device_DrawMesh(translucent[i]);
        for (int i = 0; i < lastPassCount; ++i) MDL_Device_DrawMesh(lastPass[i]);
    }
    // The failure returns all lie before the begin call, so once begun a draw reaches this end.
    MDL_EndPendingDraw();
    // The count holds for one draw only and must be set again before the next.
    model->CopyCount = 0;
    return 0;
}

} // namespace DuZiz
