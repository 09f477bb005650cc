/*
 * Places a triangle list for the Direct3D 11 draw by matrix constants or by skinning on the
 * processor. Both constant writers pass their matrices through one helper, which narrows them to
 * twelve floats and may fold the view in; when it does, the device's view must become the identity
 * for that draw. The processor path blends a matrix for each vertex in the precision in use,
 * writes position and normal into a copy kept on the list, then sends that copy to the list's
 * range of the block's buffer. The last two functions split queued copies into instanced calls by
 * the same matrix limit.
 */
#include "model/model_d3d11_skinning.h"
#include "core/tracked_memory.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_d3d11_buffers.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_state.h"
#include <cstring>

namespace DuZiz {
namespace {

constexpr const char* kSourceName = "ZuZovovE3R11";
// A byte offset: the twelve floats written there cover bytes 176 to 223.
constexpr int kWorldRowsOffset = 176;   // world rows in the matrix constants

const double kIdentity3x4D[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

// The twelve floats of S as the shaders take them; true when the view
// was folded in.
bool Upload(float out[12], const ModelMatrix3x4* s, int worldSpace) {
    if (!UseDoubleMatrices) {
        std::memcpy(out, s->f, sizeof(float) * 12);
        return false;
    }
    if (worldSpace) {
        for (int i = 0; i < 12; ++i) out[i] = float(s->d[i / 4][i % 4]);
        return false;
    }
    // Model and view are multiplied in double and rounded once at the end, so large translations
    // that nearly cancel keep their small difference. The result already holds the view, and the
    // caller learns this from the return value; leaving the device's view in place would apply it
    // twice.
    double view[3][4], r[3][4];
    MDL_Matrix4x4DTo3x4D(view, g_Transform3D.view.m);
    MDL_MultiplyMatrix3x4D(r, s->d, view);
    for (int i = 0; i < 12; ++i) out[i] = float(r[i / 4][i % 4]);
    return true;
}

void IdentityView() {
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics_D3D11_StateCache_SetViewMatrix(identity);
}

ModelMatrix3x4 IdentityMatrix() {
    ModelMatrix3x4 m;
    if (UseDoubleMatrices) std::memcpy(m.d, kIdentity3x4D, sizeof(m.d));
    else
        for (int i = 0; i < 12; ++i) m.f[i / 4][i % 4] = float(kIdentity3x4D[i / 4][i % 4]);
    return m;
}

// Sums the weighted bone matrices of one vertex into m. The weights are used as stored, without
// being scaled to a sum of 1. When valid comes back false, m may be unset or half summed and must
// not be applied.
template <class T> void Blend(T m[12], const ModelMatrix3x4* const* table, const int32_t* bones, const float* weights,
                              int pairs, bool& valid, int n) {
    // bones/weights: pair k at bones[2k] / weights[2k] (interleaved records).
    const auto matrixOf = [&](int k) -> const T* {
        if constexpr (sizeof(T) == 8) return &table[bones[2 * k]]->d[0][0];
        else return &table[bones[2 * k]]->f[0][0];
    };
    // A bone outside the frame's table, or one whose entry points at no
    // matrix, leaves the vertex as it stands.
    const auto usable = [&](int bone) { return bone >= 0 && bone < n && table[bone]; };
    if (!usable(bones[0])) { valid = false; return; }
    const T* first = matrixOf(0);
    // A full first weight copies the matrix as it is, and later pairs are not read.
    if (weights[0] == 1.0f) {
        for (int i = 0; i < 12; ++i) m[i] = first[i];
        return;
    }
    for (int i = 0; i < 12; ++i) m[i] = T(weights[0]) * first[i];
    for (int k = 1; k < pairs; ++k) {
        // Bone -1 ends the pairs. The zero-weight test comes before the bone test, so an unusable
        // bone number with no weight does not reject the vertex.
        if (bones[2 * k] == -1) break;
        if (weights[2 * k] == 0.0f) continue;
        if (!usable(bones[2 * k])) { valid = false; return; }
        const T* b = matrixOf(k);
        for (int i = 0; i < 12; ++i) m[i] += T(weights[2 * k]) * b[i];
    }
}

// Each row gives one coordinate. The fourth column, the translation, is added to the position
// only; the normal is turned but not brought back to unit length.
template <class T> void Apply(const T m[12], const float* p, const float* n, float* out) {
    for (int r = 0; r < 3; ++r) {
        out[r] = float(m[r * 4] * T(p[0]) + m[r * 4 + 1] * T(p[1]) + m[r * 4 + 2] * T(p[2]) + m[r * 4 + 3]);
        out[3 + r] = float(m[r * 4] * T(n[0]) + m[r * 4 + 1] * T(n[1]) + m[r * 4 + 2] * T(n[2]));
    }
}

} // namespace

void MDL_D3D11_SetWorldMatrixConstants(const ModelMatrix3x4* matrix, int worldSpace) {
    D3D11ConstantBuffer* buffer = g_D3D11ConstantBuffers.matrix;
    float out[12];
    const bool folded = Upload(out, matrix, worldSpace);
    if (buffer && buffer->system) {
        std::memcpy(buffer->system + kWorldRowsOffset, out, sizeof(out));
        buffer->dirty = 1;
    }
    // Done even when there was no buffer to write, so the view state depends only on the matrix
    // mode.
    if (folded) IdentityView();
}

void MDL_D3D11_SetSkinMatrixConstants(ModelFrame* frame, const ModelBaseTriangleList* list, int worldSpace) {
    D3D11ConstantBuffer* buffer = g_D3D11ConstantBuffers.vertexModel;
    const int count = list->BoneCount < kD3D11SkinMatrixCount ? list->BoneCount : kD3D11SkinMatrixCount;
    const int n = frame->BaseFrame ? frame->BaseFrame->BoneMatrixRefCount : 0;
    const ModelMatrix3x4 identity = IdentityMatrix();
    for (int k = 0; k < count && buffer && buffer->system; ++k) {
        const int ref = list->BoneList[k];
        const ModelMatrix3x4* s = ref >= 0 && ref < n && frame->BoneMatrixRefs && frame->BoneMatrixRefs[ref]
                                      ? static_cast<const ModelMatrix3x4*>(frame->BoneMatrixRefs[ref])
                                      : &identity;
        float out[12];
        Upload(out, s, worldSpace);
        // Matrix k fills 48 bytes, so the clamp to 54 keeps the writes below byte 2,592.
        std::memcpy(buffer->system + k * 48, out, sizeof(out));
    }
    if (buffer) buffer->dirty = 1;
    if (UseDoubleMatrices && !worldSpace) IdentityView();
}

int MDL_D3D11_SkinTriangleListOnCpu(const ModelBaseFrame* baseFrame, ModelBaseTriangleList* list, ModelFrame* frame,
                                    ModelTriangleList* modelList) {
    // The flag keeps a list from being skinned twice; it must be clear again before a new pose can
    // take effect.
    if (list->DeviceScratch.D3D11SkinnedThisDraw) return 0;
    ModelBufferBlock* block = list->BufferBlock;
    if (!block) return -1;
    const int s = block->VertexSize;
    const auto* device = modelList ? static_cast<const D3D11DeviceVertexData*>(modelList->DeviceVertexData) : nullptr;
    // Shaped positions, where present, are three floats for each list vertex and replace the
    // element's position; the normal still comes from the element.
    const float* shaped = device ? static_cast<const float*>(device->PositionArray) : nullptr;

    auto* vertices = static_cast<uint8_t*>(list->DeviceArray.D3D11VertexData);
    // The full vertices are built once and stay with the list. Later calls overwrite only the
    // first 24 bytes of a vertex, its position and normal.
    if (!vertices) {
        vertices = static_cast<uint8_t*>(TrackedAlloc(size_t(list->VertexCount) * s, kSourceName, __LINE__));
        if (!vertices) return -1;
        for (int i = 0; i < list->VertexCount; ++i)
            MDL_D3D11_WriteVertex(vertices + size_t(i) * s, *list, i, 0, 0, nullptr);
        list->DeviceArray.D3D11VertexData = vertices;
    }

    const int n = baseFrame->BoneMatrixRefCount;
    const auto* const* table = reinterpret_cast<const ModelMatrix3x4* const*>(frame->BoneMatrixRefs);
    const uintptr_t p = reinterpret_cast<uintptr_t>(list->PositionData);
    const auto* elements = reinterpret_cast<const uint8_t*>((p + 15) & ~uintptr_t(15));
    // Bone pairs start at byte 32 and must lie inside the element.
    int pairs = list->MaxBonesPerVertex < 1 ? 1 : list->MaxBonesPerVertex;
    // Example: an element of 64 bytes has room for (64 - 32) / 8 = 4 pairs, so a list that claims
    // 6 is read with 4. With no room at all the loop is skipped and the vertices are sent as they
    // stand.
    const int room = (int(list->PositionElementSize) - 32) / 8;
    if (pairs > room) pairs = room;
    for (int i = 0; i < list->VertexCount && pairs >= 1 && table; ++i) {
        const uint8_t* e = elements + size_t(i) * list->PositionElementSize;
        const float* position = shaped ? shaped + i * 3 : reinterpret_cast<const float*>(e);
        const float* normal = reinterpret_cast<const float*>(e + 16);
        const auto* bones = reinterpret_cast<const int32_t*>(e + 32);
        const auto* weights = reinterpret_cast<const float*>(e + 36);
        float out[6];
        bool valid = true;
        if (UseDoubleMatrices) {
            double m[12];
            Blend(m, table, bones, weights, pairs, valid, n);
            if (valid) Apply(m, position, normal, out);
        } else {
            float m[12];
            Blend(m, table, bones, weights, pairs, valid, n);
            if (valid) Apply(m, position, normal, out);
        }
        if (valid) std::memcpy(vertices + size_t(i) * s, out, sizeof(out));
    }
    list->DeviceScratch.D3D11SkinnedThisDraw = 1;

    if (auto* buffer = static_cast<ID3D11Buffer*>(block->Device.D3D11.VertexBuffer)) {
        // For a buffer the box counts bytes from left to right. With first vertex 100, 50 vertices
        // and a size of 48 it runs from 4,800 to 7,200.
        const D3D11_BOX box = {UINT(list->BlockFirstVertex * s), 0, 0, UINT((list->BlockFirstVertex + list->VertexCount) * s),
                               1, 1};
        // The source is the list's own copy; the box places it in the block.
        UpdateD3D11Subresource(buffer, 0, &box, vertices, 0, 0, 0);
    }
    return 0;
}

int MDL_D3D11_CopiesPerCall(const ModelBaseTriangleList& list) {
    const int perCopy = list.VertexType == 0 || list.BoneCount < 1 ? 1 : list.BoneCount;
    int copies = list.CopiesPerBatch;
    // Example: with 20 bones a copy, 54 / 20 allows 2 copies even if the batch holds 8. With more
    // than 54 bones the division gives 0, which the return raises to 1 so that the caller's loop
    // still advances.
    if (copies > kD3D11SkinMatrixCount / perCopy) copies = kD3D11SkinMatrixCount / perCopy;
    return copies < 1 ? 1 : copies;
}

std::vector<int> MDL_D3D11_InstancedCalls(int copyCount, const ModelBaseTriangleList& list) {
    std::vector<int> calls;
    const int per = MDL_D3D11_CopiesPerCall(list);
    // Ten copies at four a call give 4, 4, 2; a count of zero or less gives no calls.
    for (int remaining = copyCount; remaining > 0; remaining -= per) calls.push_back(remaining < per ? remaining : per);
    return calls;
}

} // namespace DuZiz
