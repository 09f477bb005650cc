/*
 * Packs the triangle lists of a model base into shared vertex and index blocks and uploads them as
 * Direct3D 11 buffers. Building a base checks its lists, plans blocks and offsets, creates buffers
 * with zeroed staging copies, fills and uploads those copies, then frees the staging memory and
 * sets up the models on that base. Lists deformed by shapes also get storage per model, refilled
 * from base vertices plus weighted shape offsets whenever the model is marked changed. For lists
 * other than type 3 that storage needs the base's blocks, so the base must be built first. One
 * growing work buffer, shared by the module, holds the vertices on their way to the device.
 */
#include "model/model_d3d11_buffers.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/gpu/d3d11_api.h"
#include "model/model_device.h"
#include "model/model_module.h"
#include "model/model_state.h"
#include <cstddef>
#include <cstring>
#include <d3d11.h>
#include <vector>

namespace DuZiz {
namespace {

constexpr const char* kSourceName = "ZuZovovE3R11";
// A block is closed when adding a list would reach either limit; a single list larger than a limit
// still gets a block of its own.
constexpr int kBlockIndexLimit = 0xC0000;
constexpr int kBlockVertexLimit = 0x60000;
constexpr int kUvSlot = 2;      // this side's vertices always carry two coordinate sets

// One scratch block for the whole module; size is the rounded allocation size and is 0 exactly
// when block is null.
struct WorkBuffer {
    void* block = nullptr;
    int32_t size = 0;
} g_workBuffer;

// Elements start at the first 16-byte boundary at or after PositionData: address 0x1008 gives
// 0x1010. Code that reads elements must start here and not at the raw pointer.
const uint8_t* ElementBase(const ModelBaseTriangleList& list) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(list.PositionData);
    return reinterpret_cast<const uint8_t*>((p + 15) & ~uintptr_t(15));
}

// Type 1 holds four weights at 0, the position at 16 and four bone bytes at 44. Type 2 holds eight
// weights at 0, bone bytes at 44 and 60, and the position at 48. Type 3 brings its own element
// size.
int ElementSize(const ModelBaseTriangleList& list) {
    switch (list.VertexType) {
    case 0: return 32;
    case 1: return 48;
    case 2: return 64;
    default: return list.PositionElementSize;
    }
}

// Offsets inside a position element of each vertex type.
int PositionOffset(int type) { return type == 1 ? 16 : type == 2 ? 48 : 0; }

// Steps by the mesh's stride, not by sizeof, because the number of coordinate sets changes the
// length of a vertex.
const ModelBaseMeshVertex* MeshVertex(const ModelBaseMesh& mesh, int index) {
    return reinterpret_cast<const ModelBaseMeshVertex*>(static_cast<const uint8_t*>(mesh.Vertices) +
                                                        size_t(index) * mesh.VertexStride);
}

// Normal, tangent, binormal: nine floats per entry.
const float* NormalEntry(const ModelBaseFrame& frame, int index) {
    return static_cast<const float*>(frame.Normals) + size_t(index) * 9;
}

void PutFloats(uint8_t* out, const float* v, int n) { std::memcpy(out, v, sizeof(float) * n); }

// Swaps the first and third bytes and keeps the other two: stored 10, 20, 30, 40 is written as 30,
// 20, 10, 40.
void PutColor(uint8_t* out, const uint8_t* stored) {
    out[0] = stored[2];
    out[1] = stored[1];
    out[2] = stored[0];
    out[3] = stored[3];
}

// Coordinate set `set` as (u, v, 1, 1); a negative set gives (0, 0, 1, 1).
void PutCoordinate(uint8_t* out, const ModelBaseMeshVertex* v, int set) {
    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (set >= 0) {
        const float* s = &v->Uv[0][0] + set * 2;
        uv[0] = s[0];
        uv[1] = s[1];
    }
    PutFloats(out, uv, 4);
}

// DeviceData points into the block itself, so a block must not be copied or moved to another
// address. Zeroed memory gives it empty counts and links.
ModelBufferBlock* NewBlock() {
    auto* block = static_cast<ModelBufferBlock*>(TrackedAllocZeroed(sizeof(ModelBufferBlock), kSourceName, __LINE__));
    if (block) block->DeviceData = &block->Device.D3D11;
    return block;
}

// With a block, only the lists that use it lose their pointer, and their offsets stay. With null,
// every list loses both.
void UnassignLists(ModelBaseHandleRecord* base, const ModelBufferBlock* block) {
    for (int t = 0; t < base->TriangleListCount; ++t)
        if (block == nullptr || base->TriangleLists[t].BufferBlock == block) {
            ModelBaseTriangleList& list = base->TriangleLists[t];
            list.BufferBlock = nullptr;
            if (block == nullptr) list.BlockFirstVertex = list.BlockFirstIndex = list.BlockOutlineFirstIndex = 0;
        }
}

// Clears the four pointers after releasing them, so a second call on the same block finds nothing
// to release. The block itself stays allocated.
void ReleaseBlockDevice(ModelBufferBlock* block, int async) {
    if (block->Device.D3D11.VertexBuffer)
        ReleaseD3D11Buffer(static_cast<ID3D11Buffer*>(block->Device.D3D11.VertexBuffer), async);
    if (block->Device.D3D11.IndexBuffer)
        ReleaseD3D11Buffer(static_cast<ID3D11Buffer*>(block->Device.D3D11.IndexBuffer), async);
    block->Device.D3D11.VertexBuffer = block->Device.D3D11.IndexBuffer = nullptr;
    TrackedFree(block->VertexData);
    TrackedFree(block->IndexData);
    block->VertexData = block->IndexData = nullptr;
}

// Unlinks one block from list (k, b, s), unassigns its triangle lists and
// frees it with its buffers.
void RemoveBlock(ModelBaseHandleRecord* base, int k, int b, int s, ModelBufferBlock* block, int async) {
    // The neighbours and the list ends must be relinked while the block's own links can still be
    // read, that is, before it is freed below.
    if (block->Prev) block->Prev->Next = block->Next;
    if (block->Next) block->Next->Prev = block->Prev;
    if (base->BufferBlockListHeads[k][b][s] == block) base->BufferBlockListHeads[k][b][s] = block->Next;
    if (base->BufferBlockListTails[k][b][s] == block) base->BufferBlockListTails[k][b][s] = block->Prev;
    ReleaseBlockDevice(block, async);
    // Must come before the free, or lists would keep pointers to a freed block.
    UnassignLists(base, block);
    TrackedFree(block);
    base->BufferBlockListCounts[k][b][s]--;
    base->BufferBlockCount--;
}

// Visits the block lists by vertex kind k, bump flag b and coordinate set count s, with
// kModelUvSetMax included. It expands to three nested loops, so a break directly in its body
// leaves just the innermost one.
#define FOR_EACH_BLOCK_LIST(k, b, s)                        \
    for (int k = 0; k < kModelVertexKinds; ++k)             \
        for (int b = 0; b < 2; ++b)                         \
            for (int s = 0; s <= kModelUvSetMax; ++s)

// With instancing a list is stored CopiesPerBatch times in a row, so its vertex and index counts
// are multiplied by this number.
int Copies(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list) {
    return base->UseInstancing ? list.CopiesPerBatch : 1;
}

// Returns 0 so that a check can refuse and leave in one statement. The logged number is a pointer
// difference, so the list must be an element of base->TriangleLists and not a copy.
int Refuse(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list, const wchar_t* why) {
    AddLogLineFormat(L"モデルのトライアングルリスト %d は頂点バッファに格納できないため描画しません( %s )",
                     int(&list - base->TriangleLists), why);
    return 0;
}

} // namespace

// Position 12, normal 12, two colours 8 and two coordinate sets 32 make 64 bytes. Four bone bytes
// with four weights add 20 (84), a second such group makes 104, and tangent with binormal add 24,
// so the largest vertex is 128 bytes. The sizes must match what MDL_D3D11_WriteVertex writes.
int MDL_D3D11_GetVertexSize(int bump, int vertexKind) {
    const int size = vertexKind == 1 ? 84 : vertexKind == 2 ? 104 : 64;
    return bump ? size + 24 : size;
}

// A rigid list (type 0) takes the four-bone layout under instancing, because its copies share one
// draw buffer and need a bone slot to tell their matrices apart. An unknown type gives -1 and gets
// no block.
int MDL_D3D11_ListVertexKind(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list) {
    switch (list.VertexType) {
    case 0: return base->UseInstancing ? 1 : 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 0;
    default: return -1;
    }
}

// The result also serves as an array index for the block lists, so it must stay 0 or 1. A list
// without mesh or material counts as having no bump data.
int MDL_D3D11_ListHasBump(const ModelBaseTriangleList& list) {
    return list.Mesh && list.Mesh->Material && list.Mesh->Material->NormalMapCount != 0 ? 1 : 0;
}

// Gives 1 when the list can go into the buffers. The counts and pointers are checked first because
// the later loops read through them; the vertex writer repeats none of these checks. An unknown
// vertex type is refused without a log line.
int MDL_D3D11_CheckTriangleList(const ModelBaseHandleRecord* base, const ModelBaseTriangleList& list) {
    if (MDL_D3D11_ListVertexKind(base, list) < 0) return 0;
    const ModelBaseMesh* mesh = list.Mesh;
    // The caps below allow 16777215 vertices; at 128 bytes each that is 2147483520 bytes, still
    // under 2^31.
    const int copies = Copies(base, list);
    // Byte widths of the buffers must stay within 32 bits.
    if (!mesh || list.VertexCount < 0 || copies < 1 || copies > 0xFFFF ||
        int64_t(list.VertexCount) * copies > 0xFFFFFF ||
        (int64_t(list.IndexCount) + list.OutlineIndexCount) * copies > 0xFFFFFF)
        return Refuse(base, list, L"不正な数");
    // A list with no vertices passes without vertex data, since nothing will be read for it.
    if (list.VertexCount > 0 && (!list.PositionData || !list.VertexIndices || !mesh->Vertices || !mesh->Frame ||
                                 !mesh->Frame->Normals))
        return Refuse(base, list, L"データがありません");
    if ((list.IndexCount && !list.Indices) || (list.OutlineIndexCount && !list.OutlineIndices))
        return Refuse(base, list, L"インデックスがありません");
    // Type 3 supplies its own element size, and the position copied from the start of an element
    // takes 12 bytes.
    if (list.VertexType == 3 && list.PositionElementSize < 12) return Refuse(base, list, L"要素サイズ");
    // A mesh vertex holds its coordinate sets after the fixed part; the
    // buffers read at most the first two.
    const int sets = mesh->UvSetCount < 0 ? 0 : mesh->UvSetCount < 2 ? mesh->UvSetCount : 2;
    if (list.VertexCount > 0 && mesh->VertexStride < int(offsetof(ModelBaseMeshVertex, Uv) + sizeof(float) * 2 * sets))
        return Refuse(base, list, L"頂点サイズ");
    // MeshVertex turns these numbers straight into addresses, so one number outside the mesh
    // refuses the whole list.
    for (int i = 0; i < list.VertexCount; ++i)
        if (list.VertexIndices[i] < 0 || list.VertexIndices[i] >= mesh->VertexCount)
            return Refuse(base, list, L"頂点番号");
    // 16-bit index copies must not wrap.
    if (copies > 1) {
        int top = 0;
        for (int i = 0; i < list.IndexCount; ++i) top = list.Indices[i] > top ? list.Indices[i] : top;
        for (int i = 0; i < list.OutlineIndexCount; ++i)
            top = list.OutlineIndices[i] > top ? list.OutlineIndices[i] : top;
        // The last copy has the largest indices. With 1000 vertices and a top index of 999, 4
        // copies reach 3999 and fit, while 70 copies reach 69999 and are refused.
        if (int64_t(top) + int64_t(copies - 1) * list.VertexCount > 0xFFFF) return Refuse(base, list, L"インデックス");
    }
    // Bone slots hold the matrix number times 3 in one byte.
    if (list.VertexType == 1 || list.VertexType == 2) {
        // The last copy is shifted furthest. With 20 bones and 4 copies the shift is 60, so bone
        // 19 gives 79 * 3 = 237 and fits; a fifth copy gives 99 * 3 = 297 and is refused. All four
        // bytes of a group are tested, whatever their weights.
        const int64_t shift = int64_t(copies - 1) * list.BoneCount;
        const int bonesAt[2] = {44, 60};
        for (int i = 0; i < list.VertexCount; ++i) {
            const uint8_t* e = ElementBase(list) + size_t(i) * ElementSize(list);
            for (int g = 0; g < list.VertexType; ++g)
                for (int j = 0; j < 4; ++j)
                    if ((e[bonesAt[g] + j] + shift) * 3 > 255) return Refuse(base, list, L"ボーン番号");
        }
    } else if (list.VertexType == 0 && copies > 1 && int64_t(copies - 1) * 3 > 255) {
        // A rigid copy uses its own number as the matrix number, so 86 copies fit (85 * 3 = 255)
        // and 87 do not.
        return Refuse(base, list, L"ボーン番号");
    }
    return 1;
}

// Writes one vertex: position at 0, normal at 12, colours at 24 and 28, coordinate sets at 32 and
// 48, then tangent and binormal at 64 and 76 if the list has bump data, then the bone part. The
// list must have passed MDL_D3D11_CheckTriangleList. A non-null position gives three floats that
// replace the list's own.
void MDL_D3D11_WriteVertex(uint8_t* out, const ModelBaseTriangleList& list, int i, int kind, int copy,
                           const float* position) {
    const ModelBaseMesh& mesh = *list.Mesh;
    const uint8_t* e = ElementBase(list) + size_t(i) * ElementSize(list);
    const ModelBaseMeshVertex* v = MeshVertex(mesh, list.VertexIndices[i]);
    const float* n = NormalEntry(*mesh.Frame, v->NormalIndex);
    const int bump = MDL_D3D11_ListHasBump(list);

    if (position) PutFloats(out, position, 3);
    else std::memcpy(out, e + PositionOffset(list.VertexType), 12);
    PutFloats(out + 12, n, 3);
    PutColor(out + 24, v->DiffuseColor);
    PutColor(out + 28, v->SpecularColor);
    const int sets = mesh.UvSetCount;
    PutCoordinate(out + 32, v, sets >= 1 ? 0 : -1);
    // The second set is always written: a mesh with one set repeats it here, and a mesh with none
    // gets (0, 0, 1, 1) twice.
    PutCoordinate(out + 48, v, sets >= 2 ? 1 : sets == 1 ? 0 : -1);
    if (bump) {
        PutFloats(out + 64, n + 3, 3);
        PutFloats(out + 76, n + 6, 3);
    }
    if (kind != 1 && kind != 2) return;
    // The bone part follows the bump part when there is one, so its start moves from 64 to 88.
    uint8_t* b = out + (bump ? 88 : 64);
    if (list.VertexType == 1 || list.VertexType == 2) {
        // Each copy has its own run of BoneCount matrices. In copy 2 of a list with 20 bones, bone
        // 5 becomes (5 + 40) * 3 = 135.
        const int shift = copy * list.BoneCount;
        for (int j = 0; j < 4; ++j) b[j] = uint8_t((e[44 + j] + shift) * 3);
        std::memcpy(b + 4, e, 16);
        if (kind == 2) {
            for (int j = 0; j < 4; ++j) b[20 + j] = uint8_t((e[60 + j] + shift) * 3);
            // The second group repeats the first one's order, bone bytes and then weights, 20
            // bytes further on.
            std::memcpy(b + 24, e + 16, 16);
        }
    } else {
        // A rigid list in the four-bone layout: one full weight on the copy's matrix.
        const float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        // Copy 5 gets slot 15. The other three slots have zero weight, so their matrix number 0
        // has no effect.
        b[0] = uint8_t(copy * 3);
        b[1] = b[2] = b[3] = 0;
        PutFloats(b + 4, weights, 4);
    }
}

// Frees whole lists at once, so it resets heads, tails and counts instead of unlinking block by
// block. BuffersCreated is left to the caller.
void MDL_D3D11_FreeBufferBlocks(ModelBaseHandleRecord* base, int async) {
    FOR_EACH_BLOCK_LIST(k, b, s) {
        ModelBufferBlock* block = base->BufferBlockListHeads[k][b][s];
        while (block) {
            ModelBufferBlock* next = block->Next;
            ReleaseBlockDevice(block, async);
            TrackedFree(block);
            block = next;
        }
        base->BufferBlockListHeads[k][b][s] = base->BufferBlockListTails[k][b][s] = nullptr;
        base->BufferBlockListCounts[k][b][s] = 0;
    }
    base->BufferBlockCount = 0;
    UnassignLists(base, nullptr);
}

// Plans only: it sets counts and offsets and creates no device object. The old heads are
// overwritten without being freed, so earlier blocks must already be gone. A null usable admits
// every list of a known type; otherwise a zero entry leaves that list without a block.
int MDL_D3D11_AssignBufferBlocks(ModelBaseHandleRecord* base, const uint8_t* usable) {
    FOR_EACH_BLOCK_LIST(k, b, s) {
        base->BufferBlockListHeads[k][b][s] = base->BufferBlockListTails[k][b][s] = nullptr;
        base->BufferBlockListCounts[k][b][s] = 0;
    }
    base->BufferBlockCount = 0;
    UnassignLists(base, nullptr);

    // The current block of a list is its tail: blocks only ever append.
    for (int t = 0; t < base->TriangleListCount; ++t) {
        ModelBaseTriangleList& list = base->TriangleLists[t];
        const int kind = MDL_D3D11_ListVertexKind(base, list);
        if (kind < 0 || (usable && !usable[t])) continue;
        const int copies = Copies(base, list);
        const int nv = list.VertexCount * copies;
        const int ni = (list.IndexCount + list.OutlineIndexCount) * copies;
        const int bump = MDL_D3D11_ListHasBump(list);
        // A reference, so assigning tail further down also moves the tail stored in the base.
        ModelBufferBlock*& tail = base->BufferBlockListTails[kind][bump][kUvSlot];
        // An empty block never counts as full, or an oversized list would find no place. A block
        // with 700000 indices that is offered 90000 more would pass 786432, so a new block is
        // started.
        const bool full = tail && (tail->VertexCount || tail->IndexCount) &&
                          (tail->IndexCount + ni >= kBlockIndexLimit || tail->VertexCount + nv >= kBlockVertexLimit);
        if (!tail || full) {
            ModelBufferBlock* block = NewBlock();
            if (!block) {
                AddLogLineFormat(L"モデルの頂点バッファ管理データの確保に失敗しました");
                // Frees the blocks linked so far and unassigns their lists, so no half-made plan
                // is left behind.
                MDL_D3D11_FreeBufferBlocks(base, 0);
                return -1;
            }
            if (tail) {
                tail->Next = block;
                block->Prev = tail;
            } else {
                base->BufferBlockListHeads[kind][bump][kUvSlot] = block;
            }
            tail = block;
            base->BufferBlockListCounts[kind][bump][kUvSlot]++;
            base->BufferBlockCount++;
        }
        list.BufferBlock = tail;
        // The offsets are read before the counts grow. In a block with 300 vertices and 600
        // indices, a list of 100 vertices, 150 indices and 50 outline indices in 2 copies starts
        // at vertex 300, index 600 and outline index 900, and leaves the block at 500 and 1000.
        list.BlockFirstVertex = tail->VertexCount;
        list.BlockFirstIndex = tail->IndexCount;
        list.BlockOutlineFirstIndex = list.BlockFirstIndex + list.IndexCount * copies;
        tail->VertexCount += nv;
        tail->IndexCount += ni;
    }

    FOR_EACH_BLOCK_LIST(k, b, s) {
        ModelBufferBlock* tail = base->BufferBlockListTails[k][b][s];
        // A tail without indices would ask for an index buffer of zero bytes, which Direct3D 11
        // does not create. Its lists lose their block with it.
        if (tail && tail->IndexCount == 0) RemoveBlock(base, k, b, s, tail, 0);
    }
    return 0;
}

// Answers 0 at once when the buffers exist, and -1 when the module is not started, the base is
// unknown or a resource cannot be had. Failure leaves BuffersCreated at 0, so the call can be
// repeated.
int MDL_D3D11_BuildBaseBuffers(int baseHandle, int copyCount, int async) {
    (void)copyCount;
    if (!g_ModelModule.ModelModuleStarted) return -1;
    ModelBaseHandleRecord* base = GetModelBaseRecord(baseHandle);
    if (!base) return -1;
    if (base->BuffersCreated) return 0;

    std::vector<uint8_t> usable(size_t(base->TriangleListCount));
    // All lists are judged before blocks are planned, so a refused list takes up no space in them.
    for (int t = 0; t < base->TriangleListCount; ++t)
        usable[t] = uint8_t(MDL_D3D11_CheckTriangleList(base, base->TriangleLists[t]));
    if (MDL_D3D11_AssignBufferBlocks(base, usable.data()) < 0) return -1;

    // Every block gets its two buffers and their staging copies; one that
    // cannot be had empties every list again, so that the base stays
    // without buffers and the next device restore tries anew.
    bool complete = true;
    FOR_EACH_BLOCK_LIST(k, b, s) {
        // After the first failure the complete test keeps the remaining lists from being entered,
        // which stands in for a break out of all the nested loops.
        for (ModelBufferBlock* block = base->BufferBlockListHeads[k][b][s]; block && complete; block = block->Next) {
            // The order of arguments is bump flag first, while the block lists are indexed by kind
            // first.
            block->VertexSize = MDL_D3D11_GetVertexSize(b, k);
            D3D11_BUFFER_DESC desc = {};
            desc.ByteWidth = UINT(block->VertexCount) * UINT(block->VertexSize);
            desc.Usage = D3D11_USAGE_DEFAULT;
            desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
            ID3D11Buffer* buffer = nullptr;
            if (SUCCEEDED(CreateD3D11Buffer(&desc, nullptr, &buffer, async))) block->Device.D3D11.VertexBuffer = buffer;
            else complete = false;
            if (complete) {
                block->VertexData = TrackedAllocZeroed(desc.ByteWidth, kSourceName, __LINE__);
                complete = block->VertexData != nullptr;
            }
            if (complete) {
                // The same description is reused for the index buffer with 2 bytes per index; this
                // width is also the size of the index staging block below.
                desc.ByteWidth = UINT(block->IndexCount) * 2;
                desc.BindFlags = D3D11_BIND_INDEX_BUFFER;
                buffer = nullptr;
                if (SUCCEEDED(CreateD3D11Buffer(&desc, nullptr, &buffer, async))) block->Device.D3D11.IndexBuffer = buffer;
                else complete = false;
            }
            if (complete) {
                block->IndexData = TrackedAllocZeroed(desc.ByteWidth, kSourceName, __LINE__);
                complete = block->IndexData != nullptr;
            }
        }
    }
    if (!complete) {
        // Also drops the blocks that did succeed, so a base has either all its buffers or none.
        MDL_D3D11_FreeBufferBlocks(base, async);
        return -1;
    }

    for (int t = 0; t < base->TriangleListCount; ++t) {
        const ModelBaseTriangleList& list = base->TriangleLists[t];
        ModelBufferBlock* block = list.BufferBlock;
        // Lists that were refused, or whose block was dropped, have no block here and are passed
        // over.
        if (!block || !block->Device.D3D11.VertexBuffer || !block->Device.D3D11.IndexBuffer || !block->VertexData ||
            !block->IndexData)
            continue;
        const int kind = MDL_D3D11_ListVertexKind(base, list);
        const int copies = Copies(base, list);
        uint8_t* vertices = static_cast<uint8_t*>(block->VertexData) + size_t(list.BlockFirstVertex) * block->VertexSize;
        // A type 3 list stored in several copies gets no vertices here; its range stays zero from
        // the zeroed allocation, while its indices are still written.
        if (list.VertexType != 3 || copies == 1)
            for (int c = 0; c < (list.VertexType == 3 ? 1 : copies); ++c)
                for (int i = 0; i < list.VertexCount; ++i)
                    MDL_D3D11_WriteVertex(vertices + size_t(c * list.VertexCount + i) * block->VertexSize, list, i,
                                          kind, c, nullptr);
        uint16_t* indices = static_cast<uint16_t*>(block->IndexData);
        for (int c = 0; c < copies; ++c) {
            // Indices count from the list's first vertex, not the block's, which lets 16 bits
            // suffice in a block of more than 65536 vertices. In copy 2 of a list with 100
            // vertices, index 7 becomes 207.
            const uint16_t add = uint16_t(c * list.VertexCount);
            for (int i = 0; i < list.IndexCount; ++i)
                indices[list.BlockFirstIndex + c * list.IndexCount + i] = uint16_t(list.Indices[i] + add);
            for (int i = 0; i < list.OutlineIndexCount; ++i)
                indices[list.BlockOutlineFirstIndex + c * list.OutlineIndexCount + i] =
                    uint16_t(list.OutlineIndices[i] + add);
        }
    }

    FOR_EACH_BLOCK_LIST(k, b, s) {
        ModelBufferBlock* block = base->BufferBlockListHeads[k][b][s];
        while (block) {
            // Read before the branch below, because RemoveBlock frees the block.
            ModelBufferBlock* next = block->Next;
            auto* vb = static_cast<ID3D11Buffer*>(block->Device.D3D11.VertexBuffer);
            auto* ib = static_cast<ID3D11Buffer*>(block->Device.D3D11.IndexBuffer);
            if (vb && ib && block->VertexData && block->IndexData) {
                // For a buffer the box counts bytes from left to right, with right exclusive; the
                // other two dimensions must span 0 to 1.
                D3D11_BOX box = {0, 0, 0, UINT(block->VertexCount * block->VertexSize), 1, 1};
                UpdateD3D11Subresource(vb, 0, &box, block->VertexData, 0, 0, async);
                box.right = UINT(block->IndexCount) * 2;
                UpdateD3D11Subresource(ib, 0, &box, block->IndexData, 0, 0, async);
            } else {
                RemoveBlock(base, k, b, s, block, async);
            }
            block = next;
        }
    }
    // The sources are freed straight after the upload pass, so the upload calls must be done with
    // them when they return.
    FOR_EACH_BLOCK_LIST(k, b, s) {
        for (ModelBufferBlock* block = base->BufferBlockListHeads[k][b][s]; block; block = block->Next) {
            TrackedFree(block->VertexData);
            TrackedFree(block->IndexData);
            block->VertexData = block->IndexData = nullptr;
        }
    }
    base->BuffersCreated = 1;

    // Models already made from this base get their own device buffers now; handles that are still
    // loading are passed over.
    for (int handle : CollectModelHandles(kHandleTypeModel)) {
        HandleHeader* header = GetHandleObject(handle);
        if (!header || header->pendingLoads > 0) continue;
        if (reinterpret_cast<ModelHandleRecord*>(header)->Base == base) MDL_Device_SetupModelBuffers(handle, async);
    }
    return 0;
}

// The counterpart of the build: frees the base's blocks, clears the flag so that a later build
// runs again, then releases the buffers of the loaded models on that base. A base without buffers
// gives 0 and leaves its models alone.
int MDL_D3D11_ReleaseBaseBuffers(int baseHandle) {
    ModelBaseHandleRecord* base = GetModelBaseRecord(baseHandle);
    if (!base) return -1;
    if (!base->BuffersCreated) return 0;
    MDL_D3D11_FreeBufferBlocks(base, 0);
    base->BuffersCreated = 0;
    for (int handle : CollectModelHandles(kHandleTypeModel)) {
        HandleHeader* header = GetHandleObject(handle);
        if (!header || header->pendingLoads > 0) continue;
        if (reinterpret_cast<ModelHandleRecord*>(header)->Base == base) MDL_Device_ReleaseModelBuffers(handle);
    }
    return 0;
}

// Drops the cached vertices and clears their pointer, so calling it again frees nothing twice.
int MDL_D3D11_FreeTriangleListSkinCache(ModelBaseTriangleList* list) {
    TrackedFree(list->DeviceArray.D3D11VertexData);
    list->DeviceArray.D3D11VertexData = nullptr;
    // The mark shares its place with the other interface's array pointer:
    // the whole place is cleared, not the mark's byte alone.
    std::memset(&list->DeviceScratch, 0, sizeof list->DeviceScratch);
    return 0;
}

// ---- Work buffer ----

int MDL_D3D11_EnsureWorkBuffer(int bytes) {
    // A request of 0 succeeds even when no block exists, so the work buffer may still be null
    // after a successful call.
    if (bytes <= g_workBuffer.size) return 0;
    // Growing discards the old contents and makes earlier pointers to the buffer invalid. If the
    // allocation then fails, there is no buffer at all and the size is 0.
    MDL_D3D11_FreeWorkBuffer();
    // Rounds to a multiple of 16 with at least 16384 bytes to spare, so small increases need no
    // new block: 1000 becomes 17392. The sum is done in 64 bits because a large request would
    // overflow an int.
    const int64_t rounded = (int64_t(bytes) + 16399) / 16 * 16;
    void* block = rounded <= 0x7FFFFFFF ? TrackedAlloc(size_t(rounded), kSourceName, __LINE__) : nullptr;
    if (!block) {
        AddLogLineFormat(L"モデル処理用の汎用バッファの作成に失敗しました( サイズ %d byte )", int(rounded));
        return -1;
    }
    g_workBuffer.block = block;
    g_workBuffer.size = int32_t(rounded);
    return 0;
}

int MDL_D3D11_FreeWorkBuffer() {
    TrackedFree(g_workBuffer.block);
    g_workBuffer.block = nullptr;
    g_workBuffer.size = 0;
    return 0;
}

// The pointer holds until the buffer next grows or is freed, so fetch it again after
// MDL_D3D11_EnsureWorkBuffer.
void* MDL_D3D11_WorkBuffer() { return g_workBuffer.block; }
int MDL_D3D11_WorkBufferSize() { return g_workBuffer.size; }
int MDL_D3D11_Terminate() { return MDL_D3D11_FreeWorkBuffer(); }

// ---- Shape buffers ----

namespace {

// The type bits in the handle are tested first, because the cast from the common header is valid
// for a model handle alone. A model without a base also gives null.
ModelHandleRecord* CheckedModel(int modelHandle) {
    if (((modelHandle >> kHandleTypeShift) & 31) != kHandleTypeModel) return nullptr;
    auto* model = reinterpret_cast<ModelHandleRecord*>(GetHandleObject(modelHandle));
    return model && model->Base ? model : nullptr;
}

// Null for a list outside the base's lists.
D3D11DeviceVertexData* DeviceVertexData(const ModelHandleRecord* model, const ModelBaseTriangleList& list) {
    const ModelBaseHandleRecord* base = model->Base;
    // The model's lists run parallel to the base's, so the position in one array serves for the
    // other. The list must therefore be a reference into the base's array.
    const ptrdiff_t index = &list - base->TriangleLists;
    if (!model->TriangleLists || index < 0 || index >= base->TriangleListCount) return nullptr;
    return static_cast<D3D11DeviceVertexData*>(model->TriangleLists[index].DeviceVertexData);
}

} // namespace

// Makes storage for lists of meshes with shapes and keeps what already exists. If it fails midway,
// the finished ones stay, and a later call carries on from there.
int MDL_D3D11_CreateModelShapeBuffers(int modelHandle, int async) {
    if (!g_ModelModule.ModelModuleStarted) return -1;
    ModelHandleRecord* model = async ? CheckedModel(modelHandle) : GetModelRecord(modelHandle);
    if (!model || !model->Base) return -1;
    const ModelBaseHandleRecord* base = model->Base;
    for (int f = 0; f < base->FrameCount; ++f) {
        const ModelBaseFrame& frame = base->Frames[f];
        if (!frame.ShapeCount) continue;
        const int meshes = MDL_BaseFrameMeshCount(base, &frame);
        for (int m = 0; m < meshes; ++m) {
            const ModelBaseMesh& mesh = frame.FirstMesh[m];
            if (!mesh.HasShapes || !mesh.FirstTriangleList) continue;
            for (int t = 0; t < mesh.TriangleListCount; ++t) {
                const ModelBaseTriangleList& list = mesh.FirstTriangleList[t];
                D3D11DeviceVertexData* d = DeviceVertexData(model, list);
                if (!d) continue;   // no record behind the list: nothing to keep
                if (list.VertexType == 3) {
                    // Type 3 lists keep shaped positions in ordinary memory, three floats per
                    // vertex, and need no buffer block.
                    if (d->PositionArray) continue;
                    d->PositionArray = TrackedAlloc(size_t(list.VertexCount) * 12, kSourceName, __LINE__);
                    if (!d->PositionArray) return -1;
                } else {
                    // The vertex size comes from the base's block, so a list without one gets no
                    // buffer.
                    if (d->DeviceVertexBuffer || !list.BufferBlock) continue;
                    D3D11_BUFFER_DESC desc = {};
                    // Room for one copy of the list, even where the base's block holds several.
                    desc.ByteWidth = UINT(list.BufferBlock->VertexSize) * UINT(list.VertexCount);
                    desc.Usage = D3D11_USAGE_DEFAULT;
                    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
                    ID3D11Buffer* buffer = nullptr;
                    if (FAILED(CreateD3D11Buffer(&desc, nullptr, &buffer, async))) return -1;
                    d->DeviceVertexBuffer = buffer;
                }
                // The new storage has no vertices yet. Both marks are needed for the next update
                // to fill it: the first lets the update run, the second selects the frame.
                model->ShapesChanged = 1;
                model->Frames[f].ShapesDirty = 1;
            }
        }
    }
    return 0;
}

// Clears each pointer after its release, so MDL_D3D11_CreateModelShapeBuffers can make the storage
// again later.
int MDL_D3D11_ReleaseModelShapeBuffers(int modelHandle) {
    ModelHandleRecord* model = CheckedModel(modelHandle);
    if (!model) return -1;
    for (int t = 0; t < model->Base->TriangleListCount; ++t) {
        auto* d = static_cast<D3D11DeviceVertexData*>(model->TriangleLists[t].DeviceVertexData);
        if (!d) continue;
        TrackedFree(d->PositionArray);
        d->PositionArray = nullptr;
        if (d->DeviceVertexBuffer) ReleaseD3D11Buffer(static_cast<ID3D11Buffer*>(d->DeviceVertexBuffer), 0);
        d->DeviceVertexBuffer = nullptr;
    }
    return 0;
}

// Mode 1 uses the state's own rate alone. Mode 0 adds the active attached animations, each scaled
// by its blend rate: 0.2 plus a channel rate of 0.5 blended at 0.5 gives 0.45. Other modes give 0,
// and the sum is not clamped.
float MDL_D3D11_ShapeRate(const ModelHandleRecord* model, int f, int s) {
    const ModelShapeState& state = model->Frames[f].ShapeStates[s];
    if (state.Mode == 1) return state.Rate;
    if (state.Mode != 0) return 0.0f;
    float rate = state.Rate;
    for (int j = 0; j < model->AttachSlotCount && model->FrameAttachBlend && model->AttachSlots; ++j) {
        // The table has one row of AttachSlotCount entries per frame: with 4 slots, slot 1 of
        // frame 3 is entry 13.
        const ModelFrameAnimBlend& blend = model->FrameAttachBlend[f * model->AttachSlotCount + j];
        if (!blend.Active || model->AttachSlots[j].Disabled || !blend.Channel || !blend.Channel->ShapeRates) continue;
        rate += blend.Channel->ShapeRates[s] * blend.BlendRate;
    }
    return rate;
}

// Works in three steps: reset the shaped vertices to the base mesh, add the weighted shapes, then
// write the results to the model's storage. It does nothing unless ShapesChanged is set.
int MDL_D3D11_UpdateModelShapeVertices(int modelHandle) {
    if (!g_ModelModule.ModelModuleStarted) return -1;
    ModelHandleRecord* model = GetModelRecord(modelHandle);
    if (!model || !model->Base) return -1;
    if (!model->ShapesChanged) return 0;
    model->ShapesChanged = 0;
    const ModelBaseHandleRecord* base = model->Base;

    // Resetting first keeps offsets from earlier updates from piling up. It must finish for all
    // meshes before the next loop, which clears the ShapesDirty marks tested here.
    for (int m = 0; m < base->MeshCount; ++m) {
        const ModelBaseMesh& mesh = base->Meshes[m];
        ModelMesh& own = model->Meshes[m];
        if (!mesh.HasShapes || !own.Frame || !own.Frame->ShapesDirty || !own.ShapedVertices || !mesh.Vertices ||
            !mesh.Frame)
            continue;
        const ModelBaseFrame& frame = *mesh.Frame;
        for (int v = 0; v < mesh.VertexCount; ++v) {
            const ModelBaseMeshVertex* mv = MeshVertex(mesh, v);
            if (frame.Positions) {
                const float* p = reinterpret_cast<const float*>(static_cast<const uint8_t*>(frame.Positions) +
                                                                size_t(mv->PositionIndex) * frame.PositionStride);
                // ShapedVertices holds six floats per mesh vertex, the position and then the
                // normal.
                std::memcpy(own.ShapedVertices + v * 6, p, 12);
            }
            if (frame.Normals) std::memcpy(own.ShapedVertices + v * 6 + 3, NormalEntry(frame, mv->NormalIndex), 12);
        }
    }

    for (int f = 0; f < base->FrameCount; ++f) {
        const ModelBaseFrame& frame = base->Frames[f];
        ModelFrame& own = model->Frames[f];
        if (!frame.ShapeCount || !own.ShapesDirty) continue;
        own.ShapesDirty = 0;
        // A frozen model skips the shapes but is still written out, so it shows the base form.
        if (!model->ShapesFrozen && own.ShapeStates) {
            for (int s = 0; s < frame.ShapeCount; ++s) {
                const ModelShapeState& state = own.ShapeStates[s];
                if (state.Mode != 0 && state.Mode != 1) continue;
                const float rate = MDL_D3D11_ShapeRate(model, f, s);
                // Written as a negation so that a NaN rate is skipped as well; zero and negative
                // rates are skipped too.
                if (!(rate >= 1e-7f)) continue;
                // A shape set in the state takes precedence over the frame's shape of the same
                // number.
                const ModelBaseShape* shape = state.Shape ? state.Shape : frame.Shapes ? &frame.Shapes[s] : nullptr;
                if (!shape || !shape->FirstShapeMesh) continue;
                for (int k = 0; k < shape->ShapeMeshCount; ++k) {
                    const ModelBaseShapeMesh& sm = shape->FirstShapeMesh[k];
                    const ModelMesh* target = MDL_ShapeMeshTarget(model, sm);
                    float* shaped = target ? target->ShapedVertices : nullptr;
                    if (!shaped || !sm.Vertices) continue;
                    for (uint32_t i = 0; i < sm.VertexCount; ++i) {
                        const ModelBaseShapeVertex& sv = sm.Vertices[i];
                        // Entries that point outside the target mesh are ignored, since the index
                        // is used directly as an address below.
                        if (sv.TargetVertex < 0 || sv.TargetVertex >= sm.Mesh->VertexCount) continue;
                        float* out = shaped + sv.TargetVertex * 6;
                        for (int c = 0; c < 3; ++c) {
                            // Shape vertices hold offsets, so several shapes add up: an offset of
                            // 2.0 at rate 0.5 moves the vertex by 1.0. Normals are summed likewise
                            // and not rescaled to unit length.
                            out[c] += rate * sv.Position[c];
                            out[3 + c] += rate * sv.Normal[c];
                        }
                    }
                }
            }
        }
        const int meshes = MDL_BaseFrameMeshCount(base, &frame);
        for (int m = 0; m < meshes; ++m) {
            const ModelBaseMesh& mesh = frame.FirstMesh[m];
            if (!mesh.HasShapes || !mesh.FirstTriangleList) continue;
            // The model's meshes are parallel to the base's, so the pointer difference finds the
            // matching one.
            const float* shaped = model->Meshes[&mesh - base->Meshes].ShapedVertices;
            if (!shaped) continue;
            for (int t = 0; t < mesh.TriangleListCount; ++t) {
                const ModelBaseTriangleList& list = mesh.FirstTriangleList[t];
                D3D11DeviceVertexData* d = DeviceVertexData(model, list);
                if (!d) continue;
                if (list.VertexType == 3) {
                    if (!d->PositionArray) continue;
                    auto* out = static_cast<float*>(d->PositionArray);
                    for (int i = 0; i < list.VertexCount; ++i) {
                        // This m is a mesh vertex number and hides the mesh counter outside. It is
                        // tested here because a type 3 list gets its array even when the base
                        // check refused it.
                        const int32_t m = list.VertexIndices[i];
                        if (m >= 0 && m < mesh.VertexCount) std::memcpy(out + i * 3, shaped + m * 6, 12);
                    }
                    continue;
                }
                // Having a block means the list passed the base check, so its vertex numbers are
                // used below without another test.
                if (!d->DeviceVertexBuffer || !list.BufferBlock) continue;
                const int size = list.BufferBlock->VertexSize;
                if (MDL_D3D11_EnsureWorkBuffer(list.VertexCount * size) < 0) continue;
                // Fetched after the size is ensured, because growing replaces the block. The next
                // list overwrites the same memory, so the upload must be done with it on return.
                auto* out = static_cast<uint8_t*>(g_workBuffer.block);
                for (int i = 0; i < list.VertexCount; ++i)
                    MDL_D3D11_WriteVertex(out + size_t(i) * size, list, i, MDL_D3D11_ListVertexKind(base, list), 0,
                                          shaped + list.VertexIndices[i] * 6);
                D3D11_BOX box = {0, 0, 0, UINT(size * list.VertexCount), 1, 1};
                UpdateD3D11Subresource(static_cast<ID3D11Buffer*>(d->DeviceVertexBuffer), 0, &box, out, 0, 0, 0);
            }
        }
    }
    return 0;
}

} // namespace DuZiz
