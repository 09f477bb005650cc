/*
 * Computes a model's shape-deformed vertex positions and hands them to whatever its triangle lists
 * are drawn from. Creation gives shaped lists a dynamic vertex buffer of their own, and release
 * gives those buffers back. The update resets the dirty meshes to their base positions, adds each
 * active shape's weighted offsets into ShapedVertices, and then rewrites the lists' buffers or
 * system-memory copies. ShapesChanged on the model and ShapesDirty on the frame decide what is
 * redone; creating a buffer raises both, so that the next update fills it.
 */
#include "model/model_d3d9_shapes.h"
#include "core/handle_manager.h"
#include "graphics/graphics_system_state.h"
#include "model/model_d3d9_buffers.h"
#include "model/model_module.h"
#include "model/model_state.h"
#include <cstring>

namespace DuZiz {
namespace {

// The record of a live model handle without waiting for its loads.
ModelHandleRecord* LiveModel(int handle) {
    // The cast below is valid only for a model, so the five type bits are compared before the
    // object is looked up.
    if (handle < 0 || ((handle >> kHandleTypeShift) & 31) != kHandleTypeModel) return nullptr;
    return reinterpret_cast<ModelHandleRecord*>(GetHandleObject(handle));
}

bool ModuleStarted() { return g_ModelModule.ModelModuleStarted != 0; }

// Lists of vertex type 0 only need usable vertex buffers; the other types need programmable
// shaders before a buffer serves them.
bool BufferCondition(const ModelBaseTriangleList& list) {
    return list.VertexType == 0 ? MDL_D3D9_VertexBuffersUsable() : g_GraphicsSystemState.programmableShaders != 0;
}

D3D9DeviceVertexData* DeviceData(ModelTriangleList& list) {
    return static_cast<D3D9DeviceVertexData*>(list.DeviceVertexData);
}

// Calls fn with the base list, the model's own list and the model's own mesh. The model's arrays
// run parallel to the base's, so an index worked out from a base pointer serves both: a mesh whose
// lists start at entry 5 reaches entry 7 at t = 2. The caller must have checked that the model's
// arrays exist.
template <typename Fn>
void ForEachShapedList(ModelHandleRecord* model, int frameIndex, Fn fn) {
    ModelBaseHandleRecord* base = model->Base;
    const ModelBaseFrame& frame = base->Frames[frameIndex];
    const int meshes = MDL_BaseFrameMeshCount(base, &frame);
    for (int m = 0; m < meshes; ++m) {
        const ModelBaseMesh& mesh = frame.FirstMesh[m];
        if (!mesh.HasShapes || !mesh.FirstTriangleList) continue;
        const long long meshIndex = &mesh - base->Meshes;
        for (int t = 0; t < mesh.TriangleListCount; ++t) {
            const long long listIndex = (mesh.FirstTriangleList - base->TriangleLists) + t;
            if (listIndex < 0 || listIndex >= base->TriangleListCount) break;
            fn(base->TriangleLists[listIndex], model->TriangleLists[listIndex], model->Meshes[meshIndex]);
        }
    }
}

// The deformed positions into the list's system-memory copy, which the
// fixed-function stages and the software skinning draw from.
void WriteCopyPositions(const ModelBaseTriangleList& baseList, ModelTriangleList& list, const ModelMesh& mesh) {
    if (!list.ShapedPositions || !baseList.VertexIndices) return;
    // Byte offset of the position and size of one element for vertex types 0 to 2. For type 1,
    // vertex 3 has its position at 3 * 48 + 16 = 160. Higher types keep the position first and
    // take their size from the list.
    static const int kPositionAt[3] = {0, 16, 48};
    static const int kElementSize[3] = {32, 48, 64};
    const int type = baseList.VertexType;
    const int at = type <= 2 ? kPositionAt[type] : 0;
    const int size = type <= 2 ? kElementSize[type] : baseList.PositionElementSize;
    // An element under 12 bytes cannot hold three floats, and the copy would run into the next
    // element.
    if (size < 12) return;
    uint8_t* elements = MDL_D3D9_Align16(list.ShapedPositions);
    const int meshVertices = baseList.Mesh ? baseList.Mesh->VertexCount : 0;
    for (int i = 0; i < baseList.VertexCount; ++i) {
        const int v = baseList.VertexIndices[i];
        // A list without a mesh has a limit of 0, so none of its positions are written.
        if (v < 0 || v >= meshVertices) continue;
        // ShapedVertices holds six floats for each mesh vertex, with the position in the first
        // three.
        std::memcpy(elements + static_cast<size_t>(i) * size + at, mesh.ShapedVertices + static_cast<size_t>(v) * 6, 12);
    }
}

// Lists of types 0 to 2 that meet the buffer condition go to both places; other lists are written
// to the copy, and only when they have no buffer.
void RewriteList(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& baseList, ModelTriangleList& list, const ModelMesh& mesh) {
    if (!mesh.ShapedVertices) return;
    D3D9DeviceVertexData* device = DeviceData(list);
    IDirect3DVertexBuffer9* buffer = device ? static_cast<IDirect3DVertexBuffer9*>(device->DeviceVertexBuffer) : nullptr;
    const bool condition = BufferCondition(baseList);
    if (condition && baseList.VertexType <= 2) {
        const ModelBufferBlock* block = baseList.BufferBlock;
        if (!buffer || !block) return;
        // A list whose programs cannot be set (no shaders, a toon mesh
        // under four lights) is drawn from its copy instead of its buffer:
        // both get the deformed positions.
        WriteCopyPositions(baseList, list, mesh);
        void* memory = nullptr;
        const auto& ops = ModelD3D9Buffers();
        // Discarding drops the old contents, so every copy in the buffer has to be written again,
        // not just the changed vertices. If the lock fails there is nothing to unlock, and the
        // buffer keeps its earlier positions.
        if (ops.Lock(buffer, 0, 0, &memory, D3DLOCK_DISCARD, 0) != 0) return;
        MDL_D3D9_WriteListCopies(base, baseList, static_cast<uint8_t*>(memory), block->VertexSize, mesh.ShapedVertices);
        ops.Unlock(buffer, 0);
        return;
    }
    if (!buffer) WriteCopyPositions(baseList, list, mesh);
}

} // namespace

// Returns -1 when the module is not started or the handle finds no model, and 0 otherwise, even if
// no buffer was needed. An async call looks the model up without waiting for its loads.
int MDL_D3D9_CreateModelShapeBuffers(int modelHandle, int async) {
    if (!ModuleStarted()) return -1;
    ModelHandleRecord* model = async ? LiveModel(modelHandle) : GetModelRecord(modelHandle);
    if (!model) return -1;
    if (!MDL_D3D9_VertexBuffersUsable() && !g_GraphicsSystemState.programmableShaders) return 0;
    ModelBaseHandleRecord* base = model->Base;
    if (!base || !model->TriangleLists || !model->Meshes || !model->Frames) return 0;
    for (int f = 0; f < base->FrameCount; ++f) {
        if (!base->Frames[f].ShapeCount) continue;
        ForEachShapedList(model, f, [&](const ModelBaseTriangleList& baseList, ModelTriangleList& list, ModelMesh& mesh) {
            D3D9DeviceVertexData* device = DeviceData(list);
            // A list that already has a buffer is passed over, so a repeated call creates only
            // those still absent. The size covers all copies: 32-byte vertices, 100 of them, in 4
            // copies take 12800 bytes.
            if (!device || !BufferCondition(baseList) || device->DeviceVertexBuffer || !baseList.BufferBlock) return;
            // Every copy an instanced draw names, as the block holds them.
            ModelD3D9Buffers().CreateVertexBuffer(
                static_cast<UINT>(baseList.BufferBlock->VertexSize) * baseList.VertexCount *
                    MDL_D3D9_ListCopies(base, baseList),
                D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, baseList.BufferBlock->Device.D3D9.VertexFormat, D3DPOOL_DEFAULT,
                reinterpret_cast<IDirect3DVertexBuffer9**>(&device->DeviceVertexBuffer), async);
            // A new buffer has no defined contents; without these two flags the next update would
            // pass it by.
            model->ShapesChanged = 1;
            if (mesh.Frame) mesh.Frame->ShapesDirty = 1;
        });
    }
    return 0;
}

// Buffers in the default pool do not survive a device reset and must be released before one.
// Clearing the pointer lets MDL_D3D9_CreateModelShapeBuffers make them again afterwards.
int MDL_D3D9_ReleaseModelShapeBuffers(int modelHandle) {
    ModelHandleRecord* model = LiveModel(modelHandle);
    if (!model) return -1;
    const ModelBaseHandleRecord* base = model->Base;
    if (!base || !model->TriangleLists) return 0;
    for (int t = 0; t < base->TriangleListCount; ++t) {
        D3D9DeviceVertexData* device = DeviceData(model->TriangleLists[t]);
        if (!device || !device->DeviceVertexBuffer) continue;
        ModelD3D9Buffers().Release(static_cast<IDirect3DVertexBuffer9*>(device->DeviceVertexBuffer), 0);
        device->DeviceVertexBuffer = nullptr;
    }
    return 0;
}

// The reset pass must finish before shapes are summed, because offsets are added onto whatever
// ShapedVertices holds. It also reads ShapesDirty, which the second pass clears.
int MDL_D3D9_UpdateModelShapeVertices(int modelHandle) {
    if (!ModuleStarted()) return -1;
    ModelHandleRecord* model = GetModelRecord(modelHandle);
    if (!model) return -1;
    if (!model->ShapesChanged) return 0;
    model->ShapesChanged = 0;
    ModelBaseHandleRecord* base = model->Base;
    if (!base || !model->Meshes || !model->Frames || !model->TriangleLists) return 0;

    // Reset the dirty frames' shaped meshes to the base positions.
    for (int m = 0; m < base->MeshCount; ++m) {
        const ModelBaseMesh& mesh = base->Meshes[m];
        ModelMesh& own = model->Meshes[m];
        if (!mesh.HasShapes || !own.Frame || !own.Frame->ShapesDirty || !own.ShapedVertices || !mesh.Vertices) continue;
        const ModelBaseFrame* frame = mesh.Frame;
        if (!frame || !frame->Positions) continue;
        for (int v = 0; v < mesh.VertexCount; ++v) {
            const auto* mv = reinterpret_cast<const ModelBaseMeshVertex*>(static_cast<const uint8_t*>(mesh.Vertices) +
                                                                          static_cast<size_t>(v) * mesh.VertexStride);
            // Mesh vertices name their position by index, so several may share one; index 7 at a
            // stride of 12 starts at byte 84.
            const uint8_t* position =
                static_cast<const uint8_t*>(frame->Positions) + static_cast<size_t>(mv->PositionIndex) * frame->PositionStride;
            std::memcpy(own.ShapedVertices + static_cast<size_t>(v) * 6, position, 12);
        }
    }

    for (int f = 0; f < base->FrameCount; ++f) {
        const ModelBaseFrame& frame = base->Frames[f];
        ModelFrame& own = model->Frames[f];
        if (!frame.ShapeCount || !own.ShapesDirty) continue;
        own.ShapesDirty = 0;
        // A frozen model skips the sum but not the rewrite, so its dirty frames go back to the
        // base positions.
        if (!model->ShapesFrozen && own.ShapeStates && frame.Shapes) {
            for (int s = 0; s < frame.ShapeCount; ++s) {
                const ModelShapeState& state = own.ShapeStates[s];
                float rate;
                // Mode 0 adds the attached animations to the shape's own rate: 0.2 plus a channel
                // rate of 0.5 blended at 0.6 gives 0.5. Mode 1 uses the own rate alone, and any
                // other mode leaves the shape out.
                if (state.Mode == 0) {
                    rate = state.Rate;
                    for (int j = 0; j < model->AttachSlotCount && model->FrameAttachBlend && model->AttachSlots; ++j) {
                        // One row of slots per frame: with 4 slots, frame 2 and slot 1 is entry 9.
                        const ModelFrameAnimBlend& blend = model->FrameAttachBlend[f * model->AttachSlotCount + j];
                        if (!blend.Active || model->AttachSlots[j].Disabled || !blend.Channel ||
                            !blend.Channel->ShapeRates)
                            continue;
                        rate += blend.Channel->ShapeRates[s] * blend.BlendRate;
                    }
                } else if (state.Mode == 1) {
                    rate = state.Rate;
                } else {
                    continue;
                }
                // This drops negative rates too; there is no upper limit, so a sum above 1
                // overshoots the shape.
                if (rate < 1e-7f) continue;
                const ModelBaseShape& shape = frame.Shapes[s];
                for (int k = 0; k < shape.ShapeMeshCount && shape.FirstShapeMesh; ++k) {
                    const ModelBaseShapeMesh& shapeMesh = shape.FirstShapeMesh[k];
                    const ModelMesh* target = MDL_ShapeMeshTarget(model, shapeMesh);
                    if (!target || !shapeMesh.Vertices) continue;
                    float* shaped = target->ShapedVertices;
                    const int vertices = shapeMesh.Mesh->VertexCount;
                    if (!shaped) continue;
                    for (uint32_t i = 0; i < shapeMesh.VertexCount; ++i) {
                        const ModelBaseShapeVertex& sv = shapeMesh.Vertices[i];
                        // TargetVertex comes from the shape data and indexes ShapedVertices, so a
                        // value outside the mesh is skipped.
                        if (sv.TargetVertex < 0 || sv.TargetVertex >= vertices) continue;
                        float* p = shaped + static_cast<size_t>(sv.TargetVertex) * 6;
                        // Shapes on the same vertex add up: from 1.0, an offset of 2 at rate 0.5
                        // and one of 4 at rate 0.25 give 3.0.
                        for (int c = 0; c < 3; ++c) p[c] += rate * sv.Position[c];
                    }
                }
            }
        }
        // Runs once all of the frame's shapes are summed, so each list is written a single time
        // per update.
        ForEachShapedList(model, f, [&](const ModelBaseTriangleList& baseList, ModelTriangleList& list, ModelMesh& mesh) {
            RewriteList(base, baseList, list, mesh);
        });
    }
    return 0;
}

} // namespace DuZiz
