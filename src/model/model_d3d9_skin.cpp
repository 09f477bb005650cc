/*
 * Deforms a triangle list on the CPU by blending its bone matrices into one 3 x 4 matrix per
 * vertex and transforming position and normal with it. MDL_D3D9_SkinList aligns the source, lets
 * ListIsSound walk the elements, and runs Skin on a list that passed. Skin tests no index itself,
 * so both walks must pick the same slots and stop at the same entry; a change to one has to be
 * made in the other. MDL_D3D9_SkinNeedsNormalising stands apart: it only looks at the matrices and
 * writes nothing.
 */
#include "model/model_d3d9_skin.h"
#include "model/model_d3d9_buffers.h"
#include <cstring>

namespace DuZiz {
namespace {

// A free-bone element keeps the 16-byte fields of the other layouts:
// position at 0, normal at 16 (each followed by an unread float), then
// the bone entries, so both interfaces read one PositionData.
constexpr int kFreeBoneNormal = 16;
constexpr int kFreeBoneHead = 32;   // position and normal with their pads
// Entry k starts at 32 + 8 * k: entry 2 has its index at byte 48 and its weight at byte 52.
constexpr int kFreeBoneEntry = 8;   // int32 matrix index, float32 weight

// Byte offsets inside a four- or eight-bone element; -1 marks a part the layout does not have,
// which must not be read.
struct Element {
    int size, position, normal, weights0, weights1, slots0, slots1;
};
// The slot bytes fill the gap behind a three-float vector: 32 + 12 = 44 after the normal, and 48 +
// 12 = 60 after the eight-bone position.
const Element kFour = {48, 16, 32, 0, -1, 44, -1};
const Element kEight = {64, 48, 32, 0, 16, 44, 60};

// Matrix of table position j (four- and eight-bone: via BoneList).
template <class T>
const T* BoneMatrix(const ModelBaseTriangleList& list, void* const* refs, int slot) {
    // Two lookups without a check: slot 5 with BoneList[5] = 12 gives refs[12]. ListIsSound has
    // tested both indices by then.
    return static_cast<const T*>(refs[list.BoneList[slot]]);
}

// Stops at the first bad index, before anything is written, so a list is skinned whole or not at
// all. A list of no vertices still needs valid bone settings and a CPU array to pass.
bool ListIsSound(const ModelBaseTriangleList& list, const uint8_t* elements, void* const* refs, int refCount) {
    if (!refs || refCount <= 0 || list.VertexCount < 0 || !list.DeviceScratch.D3D9CpuVertices) return false;
    if (list.VertexType == 1 || list.VertexType == 2) {
        if (list.BoneCount <= 0 || list.BoneCount > kModelMaxTriangleListBones) return false;
        // Each palette entry has to resolve, even one that no vertex uses.
        for (int j = 0; j < list.BoneCount; ++j)
            if (list.BoneList[j] < 0 || list.BoneList[j] >= refCount || !refs[list.BoneList[j]]) return false;
        const Element& e = list.VertexType == 1 ? kFour : kEight;
        const int slots = list.VertexType == 1 ? 4 : 8;
        // Only the slots the skinning reads: slot 0 and those of non-zero weight.
        for (int v = 0; v < list.VertexCount; ++v) {
            const uint8_t* el = elements + static_cast<size_t>(v) * e.size;
            float weights[8] = {};
            std::memcpy(weights, el + e.weights0, 16);
            if (slots == 8) std::memcpy(weights + 4, el + e.weights1, 16);
            for (int k = 0; k < slots; ++k) {
                // The same choice as in Skin: a slot number under an unused weight is never looked
                // up, so a stray value there does not refuse the list.
                if (k > 0 && (weights[0] == 1.0f || weights[k] == 0.0f)) continue;
                const uint8_t slot = k < 4 ? el[e.slots0 + k] : el[e.slots1 + k - 4];
                if (slot >= list.BoneCount) return false;
            }
        }
        return true;
    }
    if (list.VertexType != 3) return false;
    // With four bones per vertex an element needs at least 32 + 8 * 4 = 64 bytes.
    if (list.MaxBonesPerVertex <= 0 || list.PositionElementSize < kFreeBoneHead + kFreeBoneEntry * list.MaxBonesPerVertex)
        return false;
    for (int v = 0; v < list.VertexCount; ++v) {
        const uint8_t* el = elements + static_cast<size_t>(v) * list.PositionElementSize;
        for (int k = 0; k < list.MaxBonesPerVertex; ++k) {
            int32_t index;
            std::memcpy(&index, el + kFreeBoneHead + kFreeBoneEntry * k, 4);
            // -1 ends the entries, except in entry 0: there it goes on to the range test and
            // refuses the list, since Skin fetches that matrix whatever its weight.
            if (index == -1 && k > 0) break;
            float w;
            std::memcpy(&w, el + kFreeBoneHead + kFreeBoneEntry * k + 4, 4);
            if (k > 0 && w == 0.0f) continue;
            if (index < 0 || index >= refCount || !refs[index]) return false;
            if (k == 0 && w == 1.0f) break;
        }
    }
    return true;
}

template <class T>
void Accumulate(T b[12], const T* m, T w, bool first) {
    // The first matrix overwrites b, which the caller leaves uninitialised; later ones add to it.
    for (int i = 0; i < 12; ++i) b[i] = first ? w * m[i] : b[i] + w * m[i];
}

// Expects a list that ListIsSound accepted and matrices that really hold T, since refs is untyped.
template <class T>
void Skin(ModelBaseTriangleList& list, const uint8_t* elements, void* const* refs) {
    auto* dst = static_cast<uint8_t*>(list.DeviceScratch.D3D9CpuVertices);
    const int type = list.VertexType;
    const Element& e = type == 1 ? kFour : kEight;
    const int stride = type == 3 ? list.PositionElementSize : e.size;
    for (int v = 0; v < list.VertexCount; ++v) {
        const uint8_t* el = elements + static_cast<size_t>(v) * stride;
        float pos[3], nrm[3];
        float weights[8] = {};
        const T* mats[8] = {};
        int count;
        if (type == 3) {
            std::memcpy(pos, el, 12);
            std::memcpy(nrm, el + kFreeBoneNormal, 12);
            count = 0;
            for (int k = 0; k < list.MaxBonesPerVertex && k < 8; ++k) {
                int32_t index;
                std::memcpy(&index, el + kFreeBoneHead + kFreeBoneEntry * k, 4);
                if (index == -1 && k > 0) break;
                std::memcpy(&weights[k], el + kFreeBoneHead + kFreeBoneEntry * k + 4, 4);
                // Counted before the zero-weight test, so a gap does not cut off later entries:
                // weights 0.5, 0, 0.5 give a count of 3, and mats[1] stays null behind its zero
                // weight.
                count = k + 1;
                if (k > 0 && weights[k] == 0.0f) continue;
                mats[k] = static_cast<const T*>(refs[index]);
                if (k == 0 && weights[0] == 1.0f) break;
            }
        } else {
            std::memcpy(pos, el + e.position, 12);
            std::memcpy(nrm, el + e.normal, 12);
            count = type == 1 ? 4 : 8;
            std::memcpy(weights, el + e.weights0, 16);
            if (type == 2) std::memcpy(weights + 4, el + e.weights1, 16);
            for (int k = 0; k < count; ++k)
                if (k == 0 || (weights[0] != 1.0f && weights[k] != 0.0f))
                    mats[k] = BoneMatrix<T>(list, refs, k < 4 ? el[e.slots0 + k] : el[e.slots1 + k - 4]);
        }
        T b[12];
        if (weights[0] == 1.0f) {
            for (int i = 0; i < 12; ++i) b[i] = mats[0][i];
        } else {
            Accumulate(b, mats[0], static_cast<T>(weights[0]), true);
            for (int k = 1; k < count; ++k)
                if (weights[k] != 0.0f) Accumulate(b, mats[k], static_cast<T>(weights[k]), false);
        }
        // Free-bone walks beyond eight entries (rare) go on from here.
        if (type == 3 && weights[0] != 1.0f && count == 8) {
            // A count of 8 means no end mark was met so far, so the walk resumes at entry 8 and
            // adds to the sum already in b.
            for (int k = 8; k < list.MaxBonesPerVertex; ++k) {
                int32_t index;
                float w;
                std::memcpy(&index, el + kFreeBoneHead + kFreeBoneEntry * k, 4);
                if (index == -1) break;
                std::memcpy(&w, el + kFreeBoneHead + kFreeBoneEntry * k + 4, 4);
                if (w != 0.0f) Accumulate(b, static_cast<const T*>(refs[index]), static_cast<T>(w), false);
            }
        }
        float out[6];
        // Positions take the translation in row[3]; normals leave it out and are not brought back
        // to unit length here.
        for (int r = 0; r < 3; ++r) {
            const T* row = b + 4 * r;
            out[r] = static_cast<float>(row[0] * T(pos[0]) + row[1] * T(pos[1]) + row[2] * T(pos[2]) + row[3]);
            out[3 + r] = static_cast<float>(row[0] * T(nrm[0]) + row[1] * T(nrm[1]) + row[2] * T(nrm[2]));
        }
        std::memcpy(dst + static_cast<size_t>(v) * list.CpuVertexStride, out, 24);
    }
}

// Compares squared lengths, which needs no root: a row scaled by 1.01 gives 1.0201 and is
// reported, one scaled by 1.0002 gives about 1.0004 and is not.
template <class T>
bool RowsOffUnit(const T* m) {
    for (int r = 0; r < 3; ++r) {
        const float s = static_cast<float>(m[4 * r] * m[4 * r] + m[4 * r + 1] * m[4 * r + 1] + m[4 * r + 2] * m[4 * r + 2]);
        if (s < 0.999f || static_cast<double>(s) > 1.001) return true;
    }
    return false;
}

} // namespace

int MDL_D3D9_SkinList(ModelBaseTriangleList* list, void* source, void* const* boneMatrixRefs, int boneMatrixRefCount,
                      int doubleMatrices) {
    if (!list || !source) return -1;
    // The check and the skinning both have to start from this aligned address, not from source
    // itself.
    const uint8_t* elements = MDL_D3D9_Align16(source);
    if (!ListIsSound(*list, elements, boneMatrixRefs, boneMatrixRefCount)) return -1;
    if (doubleMatrices) Skin<double>(*list, elements, boneMatrixRefs);
    else Skin<float>(*list, elements, boneMatrixRefs);
    return 0;
}

bool MDL_D3D9_SkinNeedsNormalising(const ModelBaseTriangleList* list, void* const* boneMatrixRefs,
                                   int boneMatrixRefCount, int doubleMatrices) {
    if (!list || !boneMatrixRefs) return false;
    auto check = [&](const void* m) {
        if (!m) return false;
        return doubleMatrices ? RowsOffUnit(static_cast<const double*>(m)) : RowsOffUnit(static_cast<const float*>(m));
    };
    // Free-bone elements name their matrices directly, so the frame's references are tested as a
    // whole instead of walking the vertices; a scaled matrix that this list does not use also
    // answers true.
    if (list->VertexType == 3) {
        for (int i = 0; i < boneMatrixRefCount; ++i)
            if (check(boneMatrixRefs[i])) return true;
        return false;
    }
    // Nothing here relies on ListIsSound having run, so the count is capped and entries outside
    // the references are passed over.
    const int bones = list->BoneCount < kModelMaxTriangleListBones ? list->BoneCount : kModelMaxTriangleListBones;
    for (int j = 0; j < bones; ++j)
        if (list->BoneList[j] >= 0 && list->BoneList[j] < boneMatrixRefCount && check(boneMatrixRefs[list->BoneList[j]]))
            return true;
    return false;
}

} // namespace DuZiz
