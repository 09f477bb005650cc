/*
 * Packs the triangle lists of a model base into shared Direct3D 9 vertex and index buffers. Lists
 * with the same vertex kind, normal map flag and coordinate set count go into one chain of blocks,
 * and a new block is opened when the last one is full. The build runs in fixed passes: assign
 * ranges, trim, create and lock, write, unlock; buffer sizes come from the counts the first pass
 * adds up. A list left without a block has a null block pointer. The buffer calls go through a
 * replaceable table of operations.
 */
#include "model/model_d3d9_buffers.h"
#include "core/base_functions.h"
#include "core/tracked_memory.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/graphics_system_state.h"
#include "model/model_device.h"
#include <cstdint>
#include <cstring>

namespace DuZiz {
namespace {

const ModelD3D9BufferOps kDeviceOps = {
    [](UINT l, DWORD u, DWORD f, D3DPOOL p, IDirect3DVertexBuffer9** o, int a) {
        return CreateD3D9VertexBuffer(l, u, f, p, o, a);
    },
    [](UINT l, DWORD u, D3DFORMAT f, D3DPOOL p, IDirect3DIndexBuffer9** o, int a) {
        return CreateD3D9IndexBuffer(l, u, f, p, o, a);
    },
    [](IDirect3DResource9* b, UINT off, UINT size, void** d, DWORD fl, int a) {
        return LockD3D9Buffer(b, off, size, d, fl, a);
    },
    [](IDirect3DResource9* b, int a) { return UnlockD3D9Buffer(b, a); },
    [](IUnknown* o, int a) { return ReleaseD3D9Object(o, a); },
};
// Never null: the setter puts the device table back when it is given null.
const ModelD3D9BufferOps* g_ops = &kDeviceOps;

// One row per [kind][normal map]: blend indices 0 and 1, weights, tangent,
// binormal, normal, diffuse, specular, first coordinate set, size without
// the sets.
const ModelD3D9VertexLayout kLayouts[3][2] = {
    {{-1, -1, -1, -1, -1, 12, 24, 28, 32, 64, 0}, {-1, -1, -1, 12, 24, 36, 48, 52, 56, 56, 0}},
    {{12, -1, 16, -1, -1, 32, 44, 48, 52, 52, 0}, {12, -1, 16, 32, 44, 56, 68, 72, 76, 76, 0}},
    {{12, 16, 20, -1, -1, 52, 64, 68, 72, 72, 0}, {12, 16, 20, 52, 64, 76, 88, 92, 96, 96, 0}},
};

// PositionData element sizes and field offsets per VertexType 0-2.
struct PositionElement {
    // Byte offsets inside one element; -1 marks a field the vertex type does not have, which must
    // not be read.
    int size, position, weights, indices0, indices1;
};
// Example: a type 1 element has its weights at bytes 0 to 15, the position at 16 and four bone
// bytes at 44. Type 2 has eight weights in bytes 0 to 31, so its position moves to 48 and the
// second four bone bytes lie at 60.
const PositionElement kElements[3] = {
    {32, 0, -1, -1, -1},
    {48, 16, 0, 44, -1},
    {64, 48, 0, 44, 60},
};

constexpr int kNormalEntrySize = 36;   // Normal, Tangent, Binormal
// The coordinate sets form a tail of varying length, so mesh vertices are stepped by the mesh's
// stride and not by the size of the struct.
constexpr int kMeshVertexUvOffset = static_cast<int>(offsetof(ModelBaseMeshVertex, Uv));

} // namespace

// Rounds up to the next multiple of 16 and leaves an aligned address alone: 0x1009 becomes 0x1010.
// The caller's allocation must have room for the shift.
uint8_t* MDL_D3D9_Align16(void* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 15) & ~static_cast<uintptr_t>(15));
}

namespace {

uint8_t* Align16(void* p) { return MDL_D3D9_Align16(p); }

ModelD3D9BufferOps const& Ops() { return *g_ops; }

} // namespace

// A rigid list of an instanced base takes kind 1, because each of its copies needs a matrix index
// in its vertices. A result of -1 keeps the list out of the blocks.
int MDL_D3D9_VertexKind(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list) {
    if (list.VertexType == 0) return base->UseInstancing ? 1 : 0;
    if (list.VertexType == 1 || list.VertexType == 2) return list.VertexType;
    return -1;
}

namespace {

int KindOf(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list) {
    return MDL_D3D9_VertexKind(base, list);
}

int NormalMapFlag(const ModelBaseTriangleList& list) {
    return list.Mesh && list.Mesh->Material && list.Mesh->Material->NormalMapCount != 0 ? 1 : 0;
}

// A single set is stored twice, so meshes with one set share blocks with meshes of two. Zero stays
// zero here and is padded by the layout.
int SetCountOf(const ModelBaseMesh* mesh) { return mesh->UvSetCount == 1 ? 2 : mesh->UvSetCount; }

int CopiesOf(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list) {
    if (!base->UseInstancing) return 1;
    return list.CopiesPerBatch > 1 ? list.CopiesPerBatch : 1;
}

// What a loader handed over must hold before a block is given: the mesh
// and its arrays, coordinate sets within 8, vertex indices inside the mesh,
// main and outline indices inside the list (the draw names the list's
// vertices only; one past them reads the next list's or past the buffer),
// index copies that stay exact in 16 bits and a palette of at most 54
// matrices, and a list that fits a block on its own.
bool ListFitsABlock(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list, int kind) {
    const ModelBaseMesh* mesh = list.Mesh;
    if (!mesh || !mesh->Frame || !mesh->Frame->Normals || !mesh->Vertices) return false;
    if (mesh->UvSetCount < 0 || mesh->UvSetCount > kModelUvSetMax) return false;
    if (mesh->VertexStride < kMeshVertexUvOffset + 8 * mesh->UvSetCount) return false;
    if (list.VertexCount < 0 || (list.VertexCount > 0 && (!list.VertexIndices || !list.PositionData))) return false;
    if ((list.IndexCount && !list.Indices) || (list.OutlineIndexCount && !list.OutlineIndices)) return false;
    for (int i = 0; i < list.VertexCount; ++i)
        if (list.VertexIndices[i] < 0 || list.VertexIndices[i] >= mesh->VertexCount) return false;
    for (int i = 0; i < list.IndexCount; ++i)
        if (list.Indices[i] >= list.VertexCount) return false;
    for (int i = 0; i < list.OutlineIndexCount; ++i)
        if (list.OutlineIndices[i] >= list.VertexCount) return false;
    // The 64-bit type carries through the products below, so large counts cannot overflow before
    // they are compared.
    const long long copies = CopiesOf(base, list);
    // The highest index of the last copy is copies * vertices - 1, so 65,536 vertices still fit 16
    // bits. Twenty copies of 3,000 vertices pass; twenty of 3,300 make 66,000 and are refused.
    if (copies * list.VertexCount > 65536) return false;
    // A rigid list uses one matrix for each copy, a skinned one its bone count for each copy: 3
    // copies of 20 bones need 60 and are refused.
    if (kind == 0 || list.VertexType == 0) {
        if (copies > kModelD3D9PaletteMatrices) return false;
    } else if (copies * (list.BoneCount > 0 ? list.BoneCount : 1) > kModelD3D9PaletteMatrices) {
        return false;
    }
    // The same bounds as in the assignment pass, which puts a list into a fresh block without
    // testing again.
    if (copies * list.VertexCount >= kModelD3D9BlockVertexLimit) return false;
    if (copies * (list.IndexCount + list.OutlineIndexCount) >= kModelD3D9BlockIndexLimit) return false;
    return true;
}

ModelBufferBlock* NewBlock() {
    auto* block = static_cast<ModelBufferBlock*>(TrackedAllocZeroed(sizeof(ModelBufferBlock), "ZaReduvO3V9", __LINE__));
    // The device pointer refers into the block itself, so a block must not be moved or copied to
    // another address.
    if (block) block->DeviceData = &block->Device.D3D9;
    return block;
}

// Must run before a block is freed, or its lists would keep a pointer to freed memory.
void Unassign(ModelBaseHandleRecord* base, const ModelBufferBlock* block) {
    for (int t = 0; t < base->TriangleListCount; ++t)
        if (base->TriangleLists[t].BufferBlock == block) base->TriangleLists[t].BufferBlock = nullptr;
}

template <typename Fn>
void ForEachList(Fn fn) {
    for (int k = 0; k < kModelVertexKinds; ++k)
        for (int n = 0; n < 2; ++n)
            for (int s = 0; s <= kModelUvSetMax; ++s) fn(k, n, s);
}

void ReleaseBuffers(ModelBufferBlock* block, bool unlock, int async) {
    auto& d = block->Device.D3D9;
    if (d.VertexBuffer) {
        // A non-null data pointer is the sign of a held lock, so a buffer that was created but not
        // locked is released without an unlock.
        if (unlock && block->VertexData) Ops().Unlock(static_cast<IDirect3DVertexBuffer9*>(d.VertexBuffer), async);
        Ops().Release(static_cast<IDirect3DVertexBuffer9*>(d.VertexBuffer), async);
        d.VertexBuffer = nullptr;
    }
    if (d.IndexBuffer) {
        if (unlock && block->IndexData) Ops().Unlock(static_cast<IDirect3DIndexBuffer9*>(d.IndexBuffer), async);
        Ops().Release(static_cast<IDirect3DIndexBuffer9*>(d.IndexBuffer), async);
        d.IndexBuffer = nullptr;
    }
    block->VertexData = block->IndexData = nullptr;
}

// Frees every block (unlocking and releasing what it holds), clears every
// list and every assignment.
void DropAllBlocks(ModelBaseHandleRecord* base, bool unlock, int async) {
    ForEachList([&](int k, int n, int s) {
        for (ModelBufferBlock* b = base->BufferBlockListHeads[k][n][s]; b;) {
            // Read before the block is freed.
            ModelBufferBlock* next = b->Next;
            ReleaseBuffers(b, unlock, async);
            Unassign(base, b);
            TrackedFree(b);
            b = next;
        }
        base->BufferBlockListHeads[k][n][s] = base->BufferBlockListTails[k][n][s] = nullptr;
        base->BufferBlockListCounts[k][n][s] = 0;
    });
    base->BufferBlockCount = 0;
}

} // namespace

// Joins three sources for each vertex: the list's element (position, bones, weights), the mesh
// vertex it names (colours, coordinates) and the frame's normal entry that mesh vertex names. The
// vertex and normal indices must already be in range, as nothing is tested here.
void MDL_D3D9_WriteListVertices(const ModelBaseTriangleList& list, int kind, int normalMap, uint8_t* dst, int stride,
                                const float* shapedVertices) {
    const ModelBaseMesh* mesh = list.Mesh;
    const int sets = SetCountOf(mesh);
    ModelD3D9VertexLayout lay;
    MDL_D3D9_GetVertexLayout(kind, normalMap, sets, &lay);
    const PositionElement& el = kElements[list.VertexType];
    const uint8_t* elements = Align16(list.PositionData);
    const auto* normals = static_cast<const uint8_t*>(mesh->Frame->Normals);
    const auto* meshVertices = static_cast<const uint8_t*>(mesh->Vertices);
    for (int i = 0; i < list.VertexCount; ++i) {
        uint8_t* v = dst + static_cast<size_t>(i) * stride;
        const uint8_t* e = elements + static_cast<size_t>(i) * el.size;
        const auto* mv = reinterpret_cast<const ModelBaseMeshVertex*>(
            meshVertices + static_cast<size_t>(list.VertexIndices[i]) * mesh->VertexStride);
        const uint8_t* nrm = normals + static_cast<size_t>(mv->NormalIndex) * kNormalEntrySize;
        // Shaped data is indexed by mesh vertex, not list vertex, with six floats each; the first
        // three are the position.
        if (shapedVertices) std::memcpy(v, shapedVertices + static_cast<size_t>(list.VertexIndices[i]) * 6, 12);
        else std::memcpy(v, e + el.position, 12);
        if (kind == 1 && list.VertexType == 0) {
            // A rigid list stored for instancing: one full-weight matrix.
            const float w[4] = {1.0f, 0, 0, 0};
            std::memset(v + lay.blendIndices0, 0, 4);
            std::memcpy(v + lay.blendWeights, w, 16);
        } else if (kind >= 1) {
            // Bone numbers are stored as row numbers, three rows to a matrix: bone 5 becomes 15.
            // With at most 54 matrices the highest first row is 53 * 3 = 159, which fits a byte.
            for (int b = 0; b < 4; ++b) v[lay.blendIndices0 + b] = static_cast<uint8_t>(e[el.indices0 + b] * 3);
            if (kind == 2)
                for (int b = 0; b < 4; ++b) v[lay.blendIndices1 + b] = static_cast<uint8_t>(e[el.indices1 + b] * 3);
            std::memcpy(v + lay.blendWeights, e + el.weights, kind == 2 ? 32 : 16);
        }
        if (normalMap) {
            std::memcpy(v + lay.tangent, nrm + 12, 12);
            std::memcpy(v + lay.binormal, nrm + 24, 12);
        }
        std::memcpy(v + lay.normal, nrm, 12);
        std::memcpy(v + lay.diffuse, mv->DiffuseColor, 4);
        std::memcpy(v + lay.specular, mv->SpecularColor, 4);
        const auto* uv = reinterpret_cast<const float*>(reinterpret_cast<const uint8_t*>(mv) + kMeshVertexUvOffset);
        for (int j = 0; j < sets; ++j) {
            // With one set in the mesh, the second stored set repeats the first instead of reading
            // past the mesh vertex.
            const int src = (j == 1 && mesh->UvSetCount == 1) ? 0 : j;
            const float set[4] = {uv[src * 2], uv[src * 2 + 1], 1.0f, 1.0f};
            std::memcpy(v + lay.texCoord0 + 16 * j, set, 16);
        }
        if (sets == 0) {
            // The two sets the programs read, at the texture's corner.
            const float none[8] = {0, 0, 1, 1, 0, 0, 1, 1};
            // These 32 bytes are there because the layout reserves room for two sets even when the
            // count is zero.
            std::memcpy(v + lay.texCoord0, none, sizeof none);
        }
    }
}

int MDL_D3D9_ListCopies(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list) {
    return CopiesOf(base, list);
}

// Writes the first copy in full, then makes each further copy from the one before and moves only
// its matrix indices. The destination must therefore be readable and hold all copies.
void MDL_D3D9_WriteListCopies(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list, uint8_t* dst,
                              int stride, const float* shapedVertices) {
    const int kind = KindOf(base, list);
    const int normalMap = NormalMapFlag(list);
    const int copies = CopiesOf(base, list);
    const size_t copyBytes = static_cast<size_t>(list.VertexCount) * stride;
    MDL_D3D9_WriteListVertices(list, kind, normalMap, dst, stride, shapedVertices);
    ModelD3D9VertexLayout lay;
    MDL_D3D9_GetVertexLayout(kind, normalMap, SetCountOf(list.Mesh), &lay);
    // A base without instancing has one copy and never enters this loop, so the blend index offset
    // of -1 in the rigid layout is not used.
    for (int k = 1; k < copies; ++k) {
        uint8_t* copy = dst + copyBytes * k;
        std::memcpy(copy, dst + copyBytes * (k - 1), copyBytes);
        for (int i = 0; i < list.VertexCount; ++i) {
            uint8_t* bytes = copy + static_cast<size_t>(i) * stride + lay.blendIndices0;
            if (list.VertexType == 0) {
                // Copy k of a rigid list uses matrix k alone: copy 4 gets row 12. The other three
                // index bytes stay zero, as does their weight.
                bytes[0] = static_cast<uint8_t>(3 * k);
            } else {
                // Copy k - 1 already carries (k - 1) steps: one more step.
                const int count = kind == 2 ? 8 : 4;
                // With 10 bones the step is 30 rows, so bone 2 reads 6, 36, 66 in copies 0, 1, 2.
                // For kind 2 the two index groups lie side by side, so eight bytes in a row cover
                // both.
                for (int b = 0; b < count; ++b) bytes[b] = static_cast<uint8_t>(bytes[b] + 3 * list.BoneCount);
            }
        }
    }
}

namespace {

// Both buffers of the block must be locked, since the data pointers are written through directly.
void WriteList(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list) {
    ModelBufferBlock* block = list.BufferBlock;
    const int copies = CopiesOf(base, list);
    const int stride = block->VertexSize;
    auto* first = static_cast<uint8_t*>(block->VertexData) + static_cast<size_t>(list.BlockFirstVertex) * stride;
    MDL_D3D9_WriteListCopies(base, list, first, stride, nullptr);
    auto* indices = static_cast<uint16_t*>(block->IndexData);
    // Indices count from the list's own first vertex, not from the block's start. For a list of
    // 100 vertices, index 7 in copy 2 becomes 207. The copies of one index set follow each other
    // without a gap.
    auto copyIndices = [&](const uint16_t* src, int count, int at) {
        for (int k = 0; k < copies; ++k)
            for (int i = 0; i < count; ++i)
                indices[at + k * count + i] = static_cast<uint16_t>(src[i] + k * list.VertexCount);
    };
    copyIndices(list.Indices, list.IndexCount, list.BlockFirstIndex);
    if (list.OutlineIndexCount) copyIndices(list.OutlineIndices, list.OutlineIndexCount, list.BlockOutlineFirstIndex);
}

} // namespace

// Returns false and leaves the output untouched when an argument is out of range.
bool MDL_D3D9_GetVertexLayout(int kind, int normalMap, int setCount, ModelD3D9VertexLayout* out) {
    if (kind < 0 || kind > 2 || normalMap < 0 || normalMap > 1 || setCount < 0 || setCount > kModelUvSetMax)
        return false;
    *out = kLayouts[kind][normalMap];
    // The plain rigid row already counts 32 bytes for coordinates, so zero sets add nothing there,
    // while the other rows add 32. Examples: kind 1 without a normal map and without sets is 52 +
    // 32 = 84 bytes; plain rigid with two sets is 64 + 32 = 96.
    const bool padded = kind == 0 && normalMap == 0;
    out->size += 16 * (setCount == 0 && !padded ? 2 : setCount);
    // Zero is the format code Direct3D 9 takes for a vertex buffer not described by a fixed
    // format.
    out->fvf = (kind == 0 && normalMap == 0) ? MDL_D3D9_RigidFvf(setCount) : 0;
    return true;
}

uint32_t MDL_D3D9_RigidFvf(int setCount) {
    if (setCount < 0 || setCount > kModelUvSetMax) return 0;
    uint32_t fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
    fvf |= static_cast<uint32_t>(setCount) << D3DFVF_TEXCOUNT_SHIFT;
    // Each set has a two-bit size field from bit 16 up: two sets give 0xA0000. The eighth set
    // reaches bit 31, hence the unsigned shift.
    for (int j = 0; j < setCount; ++j) fvf |= 2u << (j * 2 + 16);   // four-float coordinates
    return fvf;
}

// Returns the table in use before, so a caller can put it back. Only the pointer is kept, so the
// given table must outlive its use.
const ModelD3D9BufferOps* SetModelD3D9BufferOps(const ModelD3D9BufferOps* ops) {
    const ModelD3D9BufferOps* old = g_ops;
    g_ops = ops ? ops : &kDeviceOps;
    return old;
}

const ModelD3D9BufferOps& ModelD3D9Buffers() { return *g_ops; }

bool MDL_D3D9_VertexBuffersUsable() {
    return g_GraphicsSystemState.gpuInterfaceInUse && !g_GraphicsSystemState.softwareRenderingRequested &&
           (g_D3D9Caps.mixedVertexProcessing || g_D3D9Caps.vertexShader20);
}

// Returns 0 when done, already built or when vertex buffers are not usable, and -1 for a bad
// handle or a failed block or buffer. After a failure in the passes the blocks are dropped and the
// created flag stays clear, so the build can be tried again.
int MDL_D3D9_BuildBaseBuffers(int baseHandle, int async) {
    if (!MDL_D3D9_VertexBuffersUsable()) return 0;
    ModelBaseHandleRecord* base = GetModelBaseRecord(baseHandle);
    if (!base) return -1;
    if (base->BuffersCreated) return 0;
    ForEachList([&](int k, int n, int s) {
        base->BufferBlockListCounts[k][n][s] = 0;
        base->BufferBlockListHeads[k][n][s] = base->BufferBlockListTails[k][n][s] = nullptr;
    });
    base->BufferBlockCount = 0;

    // Assignment.
    for (int t = 0; t < base->TriangleListCount; ++t) {
        ModelBaseTriangleList& list = base->TriangleLists[t];
        // Cleared first, so a list refused below is left without a block.
        list.BufferBlock = nullptr;
        const int kind = KindOf(base, list);
        if (kind < 0 || !ListFitsABlock(base, list, kind)) continue;
        const int n = NormalMapFlag(list), s = SetCountOf(list.Mesh);
        const int copies = CopiesOf(base, list);
        const int v = list.VertexCount * copies;
        const int ix = (list.IndexCount + list.OutlineIndexCount) * copies;
        ModelBufferBlock*& head = base->BufferBlockListHeads[kind][n][s];
        ModelBufferBlock*& tail = base->BufferBlockListTails[kind][n][s];
        // The tail is the only block tried; earlier blocks are not searched for room.
        if (!tail || tail->IndexCount + ix >= kModelD3D9BlockIndexLimit ||
            tail->VertexCount + v >= kModelD3D9BlockVertexLimit) {
            ModelBufferBlock* block = NewBlock();
            if (!block) {
                // No buffers exist yet in this pass, so there is nothing to unlock.
                DropAllBlocks(base, false, async);
                return -1;
            }
            if (tail) {
                tail->Next = block;
                block->Prev = tail;
            } else {
                head = block;
            }
            // The tail is a reference into the base's table, so this also moves the stored end of
            // the chain.
            tail = block;
            ++base->BufferBlockListCounts[kind][n][s];
            ++base->BufferBlockCount;
        }
        list.BufferBlock = tail;
        // The ranges begin at the counts before this list is added. Example: at 300 vertices and
        // 900 indices, a list of 100 vertices, 200 main and 60 outline indices in 3 copies starts
        // at 300 and 900, its outline at 900 + 600 = 1,500, and the block ends at 600 and 1,680.
        list.BlockFirstVertex = tail->VertexCount;
        list.BlockFirstIndex = tail->IndexCount;
        list.BlockOutlineFirstIndex = list.BlockFirstIndex + list.IndexCount * copies;
        tail->VertexCount += v;
        tail->IndexCount += ix;
    }

    // Trim tail blocks without indices.
    ForEachList([&](int k, int n, int s) {
        ModelBufferBlock* tail = base->BufferBlockListTails[k][n][s];
        // An index buffer of zero bytes cannot be created, so such a tail is removed before the
        // creation pass.
        if (!tail || tail->IndexCount != 0) return;
        base->BufferBlockListTails[k][n][s] = tail->Prev;
        if (tail->Prev) tail->Prev->Next = nullptr;
        else base->BufferBlockListHeads[k][n][s] = nullptr;
        Unassign(base, tail);
        TrackedFree(tail);
        --base->BufferBlockListCounts[k][n][s];
        --base->BufferBlockCount;
    });

    // Creation and locking.
    const bool shaders = g_GraphicsSystemState.programmableShaders != 0;
    bool failed = false;
    ForEachList([&](int k, int n, int s) {
        for (ModelBufferBlock* b = base->BufferBlockListHeads[k][n][s]; b && !failed; b = b->Next) {
            // Without programmable shaders only plain rigid blocks get buffers, as they alone have
            // a fixed format. The others are passed over here and removed in the unlocking pass.
            if (!(k == 0 && n == 0) && !shaders) continue;
            ModelD3D9VertexLayout lay;
            MDL_D3D9_GetVertexLayout(k, n, s, &lay);
            b->VertexSize = lay.size;
            b->Device.D3D9.VertexFormat = lay.fvf;
            auto** vb = reinterpret_cast<IDirect3DVertexBuffer9**>(&b->Device.D3D9.VertexBuffer);
            auto** ib = reinterpret_cast<IDirect3DIndexBuffer9**>(&b->Device.D3D9.IndexBuffer);
            // The order of the conditions matters: each lock needs the buffer created just before
            // it, and the first failure ends the chain.
            if (Ops().CreateVertexBuffer(static_cast<UINT>(b->VertexCount) * lay.size, D3DUSAGE_WRITEONLY, lay.fvf,
                                         D3DPOOL_DEFAULT, vb, async) < 0 ||
                Ops().Lock(*vb, 0, 0, &b->VertexData, 0, async) != 0 ||
                Ops().CreateIndexBuffer(static_cast<UINT>(b->IndexCount) * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                        D3DPOOL_DEFAULT, ib, async) < 0 ||
                Ops().Lock(*ib, 0, 0, &b->IndexData, 0, async) != 0) {
                failed = true;
            }
        }
    });
    if (failed) {
        // Blocks handled before the failure are still locked, so this drop unlocks them before
        // release.
        DropAllBlocks(base, true, async);
        return -1;
    }

    // Writing.
    for (int t = 0; t < base->TriangleListCount; ++t) {
        const ModelBaseTriangleList& list = base->TriangleLists[t];
        const ModelBufferBlock* b = list.BufferBlock;
        // Blocks passed over at creation have no vertex size and no mapped memory to write to.
        if (b && b->Device.D3D9.VertexBuffer && b->Device.D3D9.IndexBuffer) WriteList(base, list);
    }

    // Unlocking; blocks left without buffers go.
    ForEachList([&](int k, int n, int s) {
        for (ModelBufferBlock* b = base->BufferBlockListHeads[k][n][s]; b;) {
            ModelBufferBlock* next = b->Next;
            auto& d = b->Device.D3D9;
            if (d.VertexBuffer && d.IndexBuffer) {
                Ops().Unlock(static_cast<IDirect3DVertexBuffer9*>(d.VertexBuffer), async);
                Ops().Unlock(static_cast<IDirect3DIndexBuffer9*>(d.IndexBuffer), async);
                // Null again, so that a later release does not unlock a second time.
                b->VertexData = b->IndexData = nullptr;
            } else {
                // Takes the block out of the chain from both sides, moving the head or tail when
                // it stood at an end.
                if (b->Prev) b->Prev->Next = b->Next;
                else base->BufferBlockListHeads[k][n][s] = b->Next;
                if (b->Next) b->Next->Prev = b->Prev;
                else base->BufferBlockListTails[k][n][s] = b->Prev;
                ReleaseBuffers(b, false, async);
                Unassign(base, b);
                TrackedFree(b);
                --base->BufferBlockListCounts[k][n][s];
                --base->BufferBlockCount;
            }
            b = next;
        }
    });
    // Set before the models below are served, and also when no block was left, so the same base is
    // not built again until it is released.
    base->BuffersCreated = 1;

    // Models that already use this base get their own buffers now; one with loads pending is
    // passed over.
    for (int h : CollectModelHandles(14)) {
        ModelHandleRecord* model = reinterpret_cast<ModelHandleRecord*>(GetHandleObject(h));
        if (model && model->Base == base && model->head.pendingLoads == 0) MDL_Device_SetupModelBuffers(h, async);
    }
    return 0;
}

// The middle argument is ignored.
int MDL_D3D9_SetupBaseBuffers(int baseHandle, int, int async) { return MDL_D3D9_BuildBaseBuffers(baseHandle, async); }

int MDL_D3D9_ReleaseBaseBuffers(int baseHandle) {
    ModelBaseHandleRecord* base = GetModelBaseRecord(baseHandle);
    if (!base) return -1;
    if (!base->BuffersCreated) return 0;
    // The build ended with its buffers unlocked, so they are released directly.
    DropAllBlocks(base, false, 0);
    for (int t = 0; t < base->TriangleListCount; ++t) {
        base->TriangleLists[t].BufferBlock = nullptr;
        base->TriangleLists[t].BlockFirstVertex = 0;
        base->TriangleLists[t].BlockFirstIndex = 0;
    }
    // Clearing the flag lets a later build start over; the models' own buffers are released after
    // the shared ones.
    base->BuffersCreated = 0;
    for (int h : CollectModelHandles(14)) {
        ModelHandleRecord* model = reinterpret_cast<ModelHandleRecord*>(GetHandleObject(h));
        if (model && model->Base == base && model->head.pendingLoads == 0) MDL_Device_ReleaseModelBuffers(h);
    }
    return 0;
}

// Frees both arrays the list owns and clears the pointers, so a repeated call finds nothing to
// free. A null list is accepted.
int MDL_D3D9_FreeTriangleListArrays(ModelBaseTriangleList* list) {
    if (!list) return 0;
    if (list->DeviceScratch.D3D9CpuVertices) TrackedFree(list->DeviceScratch.D3D9CpuVertices);
    list->DeviceScratch.D3D9CpuVertices = nullptr;
    if (list->DeviceArray.D3D9OutlinePositions) TrackedFree(list->DeviceArray.D3D9OutlinePositions);
    list->DeviceArray.D3D9OutlinePositions = nullptr;
    return 0;
}

} // namespace DuZiz
