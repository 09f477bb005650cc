// The Direct3D 11 model side's buffers on models built in memory: vertex
// bytes, packing into blocks, the vertex layout, refused lists, the build
// without a device, the work buffer and shape rates.
#include "model_test_support.h"
#include "core/library.h"
#include "core/log.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/graphics_device.h"
#include "core/scratch_log.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "model/model_d3d11_buffers.h"
#include "test_support.h"
#include <cstring>
#include <vector>

using namespace DuZiz;
using namespace model_test;

namespace {

using D3D11ModelBuffers = ModelModuleTest;

ModelBaseHandleRecord* BaseOf(int handle) { return GetModelBaseRecord(handle); }

// A base of `count` meshes (one triangle list each) on one frame.
ModelBaseHandleRecord* BaseWithLists(int count, int useInstancing = 0) {
    BaseDesc desc;
    desc.meshes.assign(size_t(count), MeshDesc{});
    desc.materialCount = 2;
    desc.useInstancing = useInstancing;
    ModelBaseHandleRecord* base = BaseOf(BuildModelBase(desc));
    base->Materials[1].NormalMapCount = 1;
    return base;
}

std::string LogText(ScratchLog& log) {
    EndLogFile();
    return test_support::ReadWholeFile(log.path());
}

TEST(D3D11ModelVertex, BytesPerKindAndBump) {
    struct Row { int kind, bump, bytes; };
    const Row rows[] = {{0, 0, 64}, {0, 1, 88}, {1, 0, 84}, {1, 1, 108}, {2, 0, 104}, {2, 1, 128},
                        {3, 0, 64}, {-1, 1, 88}};
    for (const Row& r : rows) EXPECT_EQ(MDL_D3D11_GetVertexSize(r.bump, r.kind), r.bytes) << r.kind << " " << r.bump;
}

// Lists of one layout fill a block until one would reach 393,216 vertices
// or 786,432 indices; a list too big alone still goes whole into a block.
TEST_F(D3D11ModelBuffers, BlocksOpenAtTheirLimits) {
    struct Row {
        const char* what;
        std::vector<int> vertices;     // per list
        int indices, outline;          // per list
        int blocks;
        std::vector<int> blockOfList;  // 0-based block number per list
    };
    const std::vector<Row> rows = {
        {"two lists at half the vertex limit", {196608, 196608}, 3, 0, 2, {0, 1}},
        {"two lists one below", {196607, 196607}, 3, 0, 1, {0, 0}},
        {"500,000 vertices in five lists", {100000, 100000, 100000, 100000, 100000}, 3, 0, 2, {0, 0, 0, 1, 1}},
        {"one list over the limit alone", {400000}, 3, 0, 1, {0}},
        {"over the limit between small ones", {10, 400000, 10}, 3, 0, 3, {0, 1, 2}},
        {"six lists of 131,070 indices", {3, 3, 3, 3, 3, 3}, 65535, 65535, 1, {0, 0, 0, 0, 0, 0}},
        {"seven lists of 131,070 indices", {3, 3, 3, 3, 3, 3, 3}, 65535, 65535, 2, {0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ModelBaseHandleRecord* base = BaseWithLists(int(r.vertices.size()));
        for (size_t t = 0; t < r.vertices.size(); ++t) {
            base->TriangleLists[t].VertexCount = r.vertices[t];
            base->TriangleLists[t].IndexCount = uint16_t(r.indices);
            base->TriangleLists[t].OutlineIndexCount = uint16_t(r.outline);
        }
        ASSERT_EQ(MDL_D3D11_AssignBufferBlocks(base, nullptr), 0);
        EXPECT_EQ(base->BufferBlockCount, r.blocks);
        EXPECT_EQ(base->BufferBlockListCounts[0][0][2], r.blocks);
        std::vector<ModelBufferBlock*> blocks;
        for (ModelBufferBlock* b = base->BufferBlockListHeads[0][0][2]; b; b = b->Next) blocks.push_back(b);
        ASSERT_EQ(int(blocks.size()), r.blocks);
        EXPECT_EQ(base->BufferBlockListTails[0][0][2], blocks.back());
        // Each list's place: after the lists before it in the same block.
        std::vector<int> vertexAt(blocks.size()), indexAt(blocks.size());
        for (size_t t = 0; t < r.vertices.size(); ++t) {
            const ModelBaseTriangleList& list = base->TriangleLists[t];
            const int b = r.blockOfList[t];
            ASSERT_EQ(list.BufferBlock, blocks[b]) << t;
            EXPECT_EQ(list.BlockFirstVertex, vertexAt[b]) << t;
            EXPECT_EQ(list.BlockFirstIndex, indexAt[b]) << t;
            EXPECT_EQ(list.BlockOutlineFirstIndex, indexAt[b] + r.indices) << t;
            vertexAt[b] += r.vertices[t];
            indexAt[b] += r.indices + r.outline;
        }
        for (size_t b = 0; b < blocks.size(); ++b) {
            EXPECT_EQ(blocks[b]->VertexCount, vertexAt[b]);
            EXPECT_EQ(blocks[b]->IndexCount, indexAt[b]);
            EXPECT_EQ(blocks[b]->DeviceData, &blocks[b]->Device.D3D11);
        }
        MDL_D3D11_FreeBufferBlocks(base, 0);
        EXPECT_EQ(base->BufferBlockCount, 0);
        EXPECT_EQ(base->BufferBlockListHeads[0][0][2], nullptr);
    }
}

// Vertex type and bump select the list; other types get no block; a tail
// block without an index is dropped with its lists.
TEST_F(D3D11ModelBuffers, ListsFollowVertexKindAndBump) {
    struct Row {
        int vertexType, bump, instancing, indices;
        int kind;   // -1: no block
    };
    const Row rows[] = {
        {0, 0, 0, 3, 0}, {0, 1, 0, 3, 0}, {1, 0, 0, 3, 1}, {1, 1, 0, 3, 1}, {2, 1, 0, 3, 2},
        {3, 0, 0, 3, 0}, {0, 0, 1, 3, 1}, {4, 0, 0, 3, -1}, {0, 0, 0, 0, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.vertexType << " bump " << r.bump << " inst " << r.instancing
                                        << " indices " << r.indices);
        ModelBaseHandleRecord* base = BaseWithLists(1, r.instancing);
        base->Meshes[0].Material = &base->Materials[r.bump];
        ModelBaseTriangleList& list = base->TriangleLists[0];
        list.VertexType = uint16_t(r.vertexType);
        list.VertexCount = 3;
        list.IndexCount = uint16_t(r.indices);
        list.CopiesPerBatch = 1;
        ASSERT_EQ(MDL_D3D11_AssignBufferBlocks(base, nullptr), 0);
        if (r.kind < 0) {
            EXPECT_EQ(list.BufferBlock, nullptr);
            EXPECT_EQ(base->BufferBlockCount, 0);
        } else {
            EXPECT_EQ(base->BufferBlockCount, 1);
            EXPECT_EQ(base->BufferBlockListHeads[r.kind][r.bump][2], list.BufferBlock);
            EXPECT_NE(list.BufferBlock, nullptr);
        }
        MDL_D3D11_FreeBufferBlocks(base, 0);
    }
}

// Instanced lists take CopiesPerBatch copies of their vertices and indices.
TEST_F(D3D11ModelBuffers, InstancedListsReserveEveryCopy) {
    ModelBaseHandleRecord* base = BaseWithLists(2, 1);
    for (int t = 0; t < 2; ++t) {
        base->TriangleLists[t].VertexCount = 10;
        base->TriangleLists[t].IndexCount = 12;
        base->TriangleLists[t].OutlineIndexCount = 6;
        base->TriangleLists[t].CopiesPerBatch = 3;
    }
    ASSERT_EQ(MDL_D3D11_AssignBufferBlocks(base, nullptr), 0);
    const ModelBaseTriangleList& second = base->TriangleLists[1];
    EXPECT_EQ(base->TriangleLists[0].BlockOutlineFirstIndex, 36);
    EXPECT_EQ(second.BlockFirstVertex, 30);
    EXPECT_EQ(second.BlockFirstIndex, 54);
    EXPECT_EQ(second.BlockOutlineFirstIndex, 90);
    EXPECT_EQ(second.BufferBlock->VertexCount, 60);
    EXPECT_EQ(second.BufferBlock->IndexCount, 108);
    MDL_D3D11_FreeBufferBlocks(base, 0);
}

// Storage for one triangle list of three vertices over a mesh of four.
struct ListData {
    alignas(16) uint8_t elements[3 * 64 + 16] = {};
    std::vector<uint8_t> meshVertices;
    float normals[4 * 9] = {};
    int32_t vertexIndices[3] = {3, 1, 0};
    uint16_t indices[3] = {0, 1, 2};
    static constexpr int kStride = sizeof(ModelBaseMeshVertex) + 8;   // two coordinate sets

    // Element i of the list: position (i, 10 + i, 20 + i); weights and bone
    // numbers by type.
    void Fill(ModelBaseTriangleList& list, int type, int sets, const uint8_t bones[8]) {
        list.VertexType = uint16_t(type);
        list.VertexCount = 3;
        list.IndexCount = 3;
        list.Indices = indices;
        list.VertexIndices = vertexIndices;
        list.PositionData = elements + 1;   // element 0 at the next 16-byte boundary
        list.PositionElementSize = 48;
        list.CopiesPerBatch = 1;
        const int size = type == 0 ? 32 : type == 1 ? 48 : type == 2 ? 64 : 48;
        const int posAt = type == 1 ? 16 : type == 2 ? 48 : 0;
        for (int i = 0; i < 3; ++i) {
            uint8_t* e = elements + 16 + i * size;
            const float pos[3] = {float(i), 10.0f + i, 20.0f + i};
            std::memcpy(e + posAt, pos, 12);
            const float w[8] = {0.5f, 0.25f, 0.125f, 0.125f, 0.0625f, 0.0f, 0.0f, 0.0f};
            if (type == 1 || type == 2) {
                std::memcpy(e, w, type == 1 ? 16 : 32);
                std::memcpy(e + 44, bones, 4);
                if (type == 2) std::memcpy(e + 60, bones + 4, 4);
            }
        }
        ModelBaseMesh& mesh = *list.Mesh;
        meshVertices.assign(size_t(kStride) * 4, 0);
        for (int v = 0; v < 4; ++v) {
            auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(meshVertices.data() + v * kStride);
            mv->PositionIndex = v;
            mv->NormalIndex = 3 - v;
            const uint8_t diffuse[4] = {10, 20, 30, 40}, specular[4] = {1, 2, 3, uint8_t(v)};
            std::memcpy(mv->DiffuseColor, diffuse, 4);
            std::memcpy(mv->SpecularColor, specular, 4);
            float* uv = &mv->Uv[0][0];
            uv[0] = 0.1f * v, uv[1] = 0.2f * v, uv[2] = 0.3f * v, uv[3] = 0.4f * v;
        }
        for (int n = 0; n < 4 * 9; ++n) normals[n] = float(n) + 0.5f;
        mesh.Vertices = meshVertices.data();
        mesh.VertexStride = kStride;
        mesh.VertexCount = 4;
        mesh.UvSetCount = sets;
        mesh.Frame->Normals = normals;
    }
};

template <class T> T Read(const std::vector<uint8_t>& v, int at) {
    T value;
    std::memcpy(&value, v.data() + at, sizeof(T));
    return value;
}

// One vertex in the layout of each kind: colours exchanged, coordinate
// sets, tangent and binormal with bump, bone slots times 3, copies.
TEST_F(D3D11ModelBuffers, VerticesAreWrittenInTheirLayout) {
    struct Row {
        const char* what;
        int type, bump, sets, instancing, kind, copy, boneCount;
        uint8_t bones[8];
        uint8_t expectBones[8];
        float uv1[2];   // expected u, v of coordinate 1 for mesh vertex 1
    };
    const Row rows[] = {
        {"rigid, no sets", 0, 0, 0, 0, 0, 0, 0, {}, {}, {0, 0}},
        {"rigid, one set", 0, 1, 1, 0, 0, 0, 0, {}, {}, {0.1f, 0.2f}},
        {"four bones, two sets", 1, 0, 2, 0, 1, 0, 4, {0, 1, 2, 85}, {0, 3, 6, 255}, {0.3f, 0.4f}},
        {"eight bones with bump", 2, 1, 3, 0, 2, 0, 8, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 6, 9, 12, 15, 18, 21, 24},
         {0.3f, 0.4f}},
        {"four bones, copy 2 of 5 bones", 1, 0, 2, 1, 1, 2, 5, {0, 1, 2, 4}, {30, 33, 36, 42}, {0.3f, 0.4f}},
        {"rigid, instanced copy 2", 0, 1, 2, 1, 1, 2, 0, {}, {6, 0, 0, 0}, {0.3f, 0.4f}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ModelBaseHandleRecord* base = BaseWithLists(1, r.instancing);
        base->Meshes[0].Material = &base->Materials[r.bump];
        ModelBaseTriangleList& list = base->TriangleLists[0];
        ListData data;
        data.Fill(list, r.type, r.sets, r.bones);
        list.BoneCount = r.boneCount;
        ASSERT_EQ(MDL_D3D11_ListVertexKind(base, list), r.kind);
        const int size = MDL_D3D11_GetVertexSize(r.bump, r.kind);
        std::vector<uint8_t> v(size_t(size) + 8, 0xEE);
        MDL_D3D11_WriteVertex(v.data(), list, 1, r.kind, r.copy, nullptr);   // mesh vertex 1, normal entry 2
        EXPECT_EQ(v[size_t(size)], 0xEE) << "wrote past the vertex";
        EXPECT_EQ(Read<float>(v, 0), 1.0f);
        EXPECT_EQ(Read<float>(v, 8), 21.0f);
        EXPECT_EQ(Read<float>(v, 12), 18.5f);   // entry 2 starts at float 18
        EXPECT_EQ(Read<float>(v, 20), 20.5f);
        EXPECT_EQ((std::vector<uint8_t>(v.begin() + 24, v.begin() + 32)),
                  (std::vector<uint8_t>{30, 20, 10, 40, 3, 2, 1, 1}));
        EXPECT_EQ(Read<float>(v, 32), r.sets ? 0.1f : 0.0f);
        EXPECT_EQ(Read<float>(v, 36), r.sets ? 0.2f : 0.0f);
        EXPECT_EQ(Read<float>(v, 40), 1.0f);
        EXPECT_EQ(Read<float>(v, 44), 1.0f);
        EXPECT_EQ(Read<float>(v, 48), r.uv1[0]);
        EXPECT_EQ(Read<float>(v, 52), r.uv1[1]);
        EXPECT_EQ(Read<float>(v, 60), 1.0f);
        if (r.bump) {
            EXPECT_EQ(Read<float>(v, 64), 21.5f);   // tangent
            EXPECT_EQ(Read<float>(v, 84), 26.5f);   // last binormal float
        }
        const int B = r.bump ? 88 : 64;
        if (r.kind >= 1) {
            for (int j = 0; j < 4; ++j) EXPECT_EQ(v[size_t(B + j)], r.expectBones[j]) << j;
            EXPECT_EQ(Read<float>(v, B + 4), r.type == 0 ? 1.0f : 0.5f);
            EXPECT_EQ(Read<float>(v, B + 8), r.type == 0 ? 0.0f : 0.25f);
        }
        if (r.kind == 2) {
            for (int j = 0; j < 4; ++j) EXPECT_EQ(v[size_t(B + 20 + j)], r.expectBones[4 + j]) << j;
            EXPECT_EQ(Read<float>(v, B + 24), 0.0625f);
        }
    }
}

// Data the buffers cannot hold faithfully refuses the list with a log line.
TEST_F(D3D11ModelBuffers, UnfitListsAreRefusedWithALogLine) {
    struct Row {
        const char* what;
        int type, instancing, copies, boneCount;
        uint8_t bones[8];
        int vertexIndex0;
        uint16_t index0;
        int ok;
    };
    const Row rows[] = {
        {"bone 85 fits", 1, 0, 1, 4, {85, 0, 0, 0}, 3, 0, 1},
        {"bone 90 does not", 1, 0, 1, 4, {90, 0, 0, 0}, 3, 0, 0},
        {"eight-bone high half", 2, 0, 1, 8, {0, 0, 0, 0, 0, 0, 0, 86}, 3, 0, 0},
        {"copies push bones past the byte", 1, 1, 3, 40, {10, 0, 0, 0}, 3, 0, 0},
        {"copies fit", 1, 1, 3, 10, {10, 0, 0, 0}, 3, 0, 1},
        {"index copies wrap", 0, 1, 3, 0, {}, 3, 65532, 0},
        {"index copies fit", 0, 1, 3, 0, {}, 3, 65529, 1},
        {"mesh vertex out of range", 0, 0, 1, 0, {}, 4, 0, 0},
        {"negative mesh vertex", 0, 0, 1, 0, {}, -1, 0, 0},
        {"no copies", 0, 1, 0, 0, {}, 3, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ScratchLog log;
        ModelBaseHandleRecord* base = BaseWithLists(1, r.instancing);
        ModelBaseTriangleList& list = base->TriangleLists[0];
        ListData data;
        data.Fill(list, r.type, 2, r.bones);
        list.CopiesPerBatch = r.copies;
        list.BoneCount = r.boneCount;
        data.vertexIndices[0] = r.vertexIndex0;
        data.indices[0] = r.index0;
        EXPECT_EQ(MDL_D3D11_CheckTriangleList(base, list), r.ok);
        const std::string text = LogText(log);
        EXPECT_EQ(text.find("頂点バッファに格納できない") != std::string::npos, r.ok == 0) << text;
    }
}

// Mesh vertices are as long as their coordinate sets make them: without a
// set 20 bytes, with one 28. A stride that holds the sets the buffers read
// is taken, a shorter one is refused; a mesh without sets writes (0, 0, 1, 1).
TEST_F(D3D11ModelBuffers, MeshVerticesNeedRoomOnlyForTheirOwnSets) {
    struct Row {
        int sets, stride, ok;
    };
    const Row rows[] = {{0, 20, 1}, {0, 19, 0}, {1, 28, 1}, {1, 27, 0}, {2, 36, 1}, {2, 35, 0}, {3, 36, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.sets << " sets, " << r.stride << " bytes");
        ScratchLog log;
        ModelBaseHandleRecord* base = BaseWithLists(1);
        ModelBaseTriangleList& list = base->TriangleLists[0];
        ListData data;
        data.Fill(list, 0, 2, nullptr);
        ModelBaseMesh& mesh = base->Meshes[0];
        mesh.UvSetCount = r.sets;
        mesh.VertexStride = r.stride;
        // The mesh vertices packed at the stride under test.
        std::vector<uint8_t> packed(size_t(r.stride) * 4 + 16, 0);
        for (int v = 0; v < 4; ++v)
            std::memcpy(packed.data() + size_t(v) * r.stride, data.meshVertices.data() + size_t(v) * ListData::kStride,
                        size_t(std::min(r.stride, ListData::kStride)));
        mesh.Vertices = packed.data();
        EXPECT_EQ(MDL_D3D11_CheckTriangleList(base, list), r.ok);
        if (r.ok && r.sets == 0) {
            uint8_t out[64] = {};
            MDL_D3D11_WriteVertex(out, list, 0, 0, 0, nullptr);
            float uv[8];
            std::memcpy(uv, out + 32, sizeof uv);
            const float want[8] = {0, 0, 1, 1, 0, 0, 1, 1};
            for (int k = 0; k < 8; ++k) EXPECT_EQ(uv[k], want[k]) << k;
            EXPECT_EQ(out[24], 30);   // the diffuse colour still comes across, red first
        }
    }
}

// Index copies whose count passes what 32 bits hold (damaged instancing
// counts: 32,769 copies of 131,070 indices wrap to 65,534) are refused, so
// that the build never sizes the index buffer by the wrapped count and
// writes the copies past it; a list whose copies fit is kept.
TEST_F(D3D11ModelBuffers, IndexCopiesPastThirtyTwoBitsAreRefused) {
    std::vector<uint16_t> zeros(65535, 0);
    for (int copies : {32769, 2}) {
        SCOPED_TRACE(copies);
        ScratchLog log;
        ModelBaseHandleRecord* base = BaseWithLists(1, 1);
        ModelBaseTriangleList& list = base->TriangleLists[0];
        ListData data;
        data.Fill(list, 3, 1, nullptr);
        list.VertexCount = 1;   // the copies' indices stay within 16 bits
        list.IndexCount = list.OutlineIndexCount = 65535;
        list.Indices = list.OutlineIndices = zeros.data();
        list.CopiesPerBatch = copies;
        const int fits = copies == 2 ? 1 : 0;
        EXPECT_EQ(MDL_D3D11_CheckTriangleList(base, list), fits);
        EXPECT_EQ(LogText(log).find("頂点バッファに格納できない") != std::string::npos, fits == 0);
    }
}

// Without a device no buffer can be made: the build fails, every block
// goes again, the lists stay without one, nothing is left allocated and
// the base counts as without buffers, so that a restore tries again.
TEST_F(D3D11ModelBuffers, BuildWithoutADeviceFailsAndLeavesNoBlock) {
    ModelBaseHandleRecord* base = BaseWithLists(2);
    const int handle = base->head.handle;
    ListData a, b;
    a.Fill(base->TriangleLists[0], 0, 1, nullptr);
    const uint8_t bones[8] = {};
    b.Fill(base->TriangleLists[1], 1, 1, bones);
    const int live = GetTrackedAllocCount();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_EQ(MDL_D3D11_BuildBaseBuffers(handle, 1, 0), -1);
        EXPECT_EQ(base->BuffersCreated, 0);
        EXPECT_EQ(base->BufferBlockCount, 0);
        EXPECT_EQ(base->TriangleLists[0].BufferBlock, nullptr);
        EXPECT_EQ(base->TriangleLists[1].BufferBlock, nullptr);
        EXPECT_EQ(GetTrackedAllocCount(), live);
    }
    EXPECT_EQ(MDL_D3D11_ReleaseBaseBuffers(handle), 0);
    EXPECT_EQ(base->BuffersCreated, 0);
    EXPECT_EQ(MDL_D3D11_BuildBaseBuffers(handle + 1, 1, 0), -1);
    EXPECT_EQ(MDL_D3D11_ReleaseBaseBuffers(-1), -1);
}

// A model whose one mesh has a shape moving mesh vertices 1 and 3; its
// free-bone list (mesh vertices 3, 1, 0) keeps shaped positions in memory.
struct ShapedModel {
    ModelBaseHandleRecord* base = nullptr;
    ModelHandleRecord* model = nullptr;
    int handle = -1;
    ListData list;
    float positions[4 * 4] = {};
    ModelBaseShapeVertex shapeVertices[2] = {{1, {2, 4, 6}, {0, 0, 0}}, {3, {-8, 0, 8}, {0, 0, 0}}};
    ModelBaseShapeMesh shapeMesh{};
    ModelBaseShape shape{};
    ModelShapeState state{};
    float shaped[4 * 6] = {};
    D3D11DeviceVertexData device{};
    float channelRates[1] = {0.8f};
    ModelAnimChannel channel{nullptr, channelRates};

    void Make(int listType = 3) {
        base = BaseWithLists(1);
        ModelBaseFrame& frame = base->Frames[0];
        ModelBaseMesh& mesh = base->Meshes[0];
        const uint8_t bones[8] = {};
        list.Fill(base->TriangleLists[0], listType, 1, bones);
        for (int v = 0; v < 4; ++v) positions[v * 4] = 100.0f * v;   // (100 v, 0, 0)
        frame.Positions = positions;
        frame.PositionStride = 16;
        frame.ShapeCount = 1;
        frame.Shapes = &shape;
        mesh.HasShapes = 1;
        shapeMesh = {&mesh, 2, shapeVertices, 0};
        shape.ShapeMeshCount = 1;
        shape.FirstShapeMesh = &shapeMesh;
        handle = BuildModel(base->head.handle, 0, 1);
        MakeState();
    }
    void MakeState() {
        model = GetModelRecord(handle);
        model->Frames[0].ShapeStates = &state;
        state.Shape = &shape;
        model->Meshes[0].ShapedVertices = shaped;
        model->TriangleLists[0].DeviceVertexData = &device;
        model->FrameAttachBlend[0].Channel = &channel;
        model->FrameAttachBlend[0].BlendRate = 0.5f;
    }
    // The shaped position of list vertex i (mesh vertices 3, 1, 0).
    const float* Out(int i) const { return static_cast<const float*>(device.PositionArray) + i * 3; }
};

// Rates: own rate (mode 1), own plus active attachments (mode 0); rates
// below one ten-millionth move nothing; frozen shapes give the base back.
TEST_F(D3D11ModelBuffers, ShapesMoveTheirVerticesByTheirRate) {
    struct Row {
        const char* what;
        int mode;
        float rate;
        int active, disabled, frozen;
        float applied;
    };
    const Row rows[] = {
        {"own rate", 1, 0.5f, 0, 0, 0, 0.5f},
        {"own rate ignores attachments", 1, 0.5f, 1, 0, 0, 0.5f},
        {"below the threshold", 1, 5e-8f, 0, 0, 0, 0.0f},
        {"negative", 1, -1.0f, 0, 0, 0, 0.0f},
        {"attachment 0.8 at blend 0.5", 0, 0.0f, 1, 0, 0, 0.4f},
        {"attachment plus own", 0, 0.25f, 1, 0, 0, 0.65f},
        {"disabled attachment", 0, 0.25f, 1, 1, 0, 0.25f},
        {"inactive attachment", 0, 0.25f, 0, 0, 0, 0.25f},
        {"mode off", 2, 1.0f, 1, 0, 0, 0.0f},
        {"frozen", 1, 1.0f, 0, 0, 1, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ShapedModel m;
        m.Make();
        m.state.Mode = r.mode;
        m.state.Rate = r.rate;
        m.model->FrameAttachBlend[0].Active = uint8_t(r.active);
        m.model->AttachSlots[0].Disabled = uint8_t(r.disabled);
        m.model->ShapesFrozen = uint8_t(r.frozen);
        ASSERT_EQ(MDL_D3D11_CreateModelShapeBuffers(m.handle, 0), 0);
        ASSERT_NE(m.device.PositionArray, nullptr);
        EXPECT_EQ(m.model->ShapesChanged, 1);
        EXPECT_EQ(m.model->Frames[0].ShapesDirty, 1);
        ASSERT_EQ(MDL_D3D11_UpdateModelShapeVertices(m.handle), 0);
        EXPECT_EQ(m.model->ShapesChanged, 0);
        EXPECT_EQ(m.model->Frames[0].ShapesDirty, 0);
        // List vertex 0 is mesh vertex 3 (offset -8, 0, 8), 1 is mesh vertex
        // 1 (offset 2, 4, 6), 2 is mesh vertex 0 (untouched).
        EXPECT_FLOAT_EQ(m.Out(0)[0], 300.0f - 8.0f * r.applied);
        EXPECT_FLOAT_EQ(m.Out(0)[2], 8.0f * r.applied);
        EXPECT_FLOAT_EQ(m.Out(1)[0], 100.0f + 2.0f * r.applied);
        EXPECT_FLOAT_EQ(m.Out(1)[1], 4.0f * r.applied);
        EXPECT_FLOAT_EQ(m.Out(2)[0], 0.0f);
        EXPECT_FLOAT_EQ(m.Out(2)[1], 0.0f);
        // Nothing changed since: the next update leaves everything alone.
        const_cast<float*>(m.Out(2))[0] = 42.0f;
        ASSERT_EQ(MDL_D3D11_UpdateModelShapeVertices(m.handle), 0);
        EXPECT_EQ(m.Out(2)[0], 42.0f);
        EXPECT_EQ(MDL_D3D11_ReleaseModelShapeBuffers(m.handle), 0);
        EXPECT_EQ(m.device.PositionArray, nullptr);
    }
}

// Damaged shape data: a shape mesh naming a mesh the base does not hold, or
// an array missing behind its count. The update passes over what it cannot
// read and leaves the shaped positions of the sound parts as they come.
TEST_F(D3D11ModelBuffers, DamagedShapeDataIsPassedOver) {
    struct Row {
        const char* what;
        void (*damage)(ShapedModel&);
        bool resetRuns;   // the base positions still come back
        float applied = 0.0f;   // and the shape's rate, where it can be read
    };
    const Row rows[] = {
        {"shape mesh past the base's meshes",
         [](ShapedModel& m) { m.shapeMesh.Mesh = m.base->Meshes + (1 << 24); }, true},
        {"shape mesh before the base's meshes", [](ShapedModel& m) { m.shapeMesh.Mesh = m.base->Meshes - 4; }, true},
        {"shape vertices missing", [](ShapedModel& m) { m.shapeMesh.Vertices = nullptr; }, true},
        {"shape meshes missing", [](ShapedModel& m) { m.shape.FirstShapeMesh = nullptr; }, true},
        {"shape states missing", [](ShapedModel& m) { m.model->Frames[0].ShapeStates = nullptr; }, true},
        {"blend entries missing", [](ShapedModel& m) { m.model->FrameAttachBlend = nullptr; }, true},
        {"frame positions missing", [](ShapedModel& m) { m.base->Frames[0].Positions = nullptr; }, false},
        {"frame normals missing", [](ShapedModel& m) { m.base->Frames[0].Normals = nullptr; }, true, 0.4f},
        {"mesh vertices missing", [](ShapedModel& m) { m.base->Meshes[0].Vertices = nullptr; }, false},
        {"mesh's lists missing", [](ShapedModel& m) { m.base->Meshes[0].FirstTriangleList = nullptr; }, true},
        {"frame claiming more meshes than the base holds",
         [](ShapedModel& m) { m.base->Frames[0].MeshCount = 1 << 22; }, true, 0.4f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ShapedModel m;
        m.Make();
        m.state.Mode = 0;
        m.state.Rate = 0.0f;
        m.model->FrameAttachBlend[0].Active = 1;
        ASSERT_EQ(MDL_D3D11_CreateModelShapeBuffers(m.handle, 0), 0);
        ASSERT_NE(m.device.PositionArray, nullptr);
        auto* out = static_cast<float*>(m.device.PositionArray);
        for (int i = 0; i < 9; ++i) out[i] = -1.0f;
        r.damage(m);
        ASSERT_EQ(MDL_D3D11_UpdateModelShapeVertices(m.handle), 0);
        if (r.resetRuns && m.base->Meshes[0].FirstTriangleList) {
            // Mesh vertices 3, 1, 0 at their base places, moved by the
            // attachment's rate 0.4 only where the shape is whole.
            EXPECT_FLOAT_EQ(m.Out(0)[0], 300.0f - 8.0f * r.applied);
            EXPECT_FLOAT_EQ(m.Out(1)[0], 100.0f + 2.0f * r.applied);
            EXPECT_FLOAT_EQ(m.Out(1)[1], 4.0f * r.applied);
        }
        m.base->Meshes[0].FirstTriangleList = &m.base->TriangleLists[0];
        m.base->Frames[0].MeshCount = 1;
        EXPECT_EQ(MDL_D3D11_ReleaseModelShapeBuffers(m.handle), 0);
    }
}

TEST_F(D3D11ModelBuffers, ShapeBufferCallsRefuseBadHandles) {
    ShapedModel m;
    m.Make();
    const int base = m.base->head.handle;
    for (int handle : {-1, base, m.handle + 1}) {
        EXPECT_EQ(MDL_D3D11_CreateModelShapeBuffers(handle, 0), -1) << handle;
        EXPECT_EQ(MDL_D3D11_UpdateModelShapeVertices(handle), -1) << handle;
        EXPECT_EQ(MDL_D3D11_ReleaseModelShapeBuffers(handle), -1) << handle;
    }
    EXPECT_EQ(m.device.PositionArray, nullptr);
}

// The bytes of a GPU buffer, through a staging copy.
std::vector<uint8_t> ReadBack(void* buffer, int bytes) {
    std::vector<uint8_t> out;
    D3D11_BUFFER_DESC desc = {};
    desc.ByteWidth = UINT(bytes);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* staging = nullptr;
    if (FAILED(g_D3D11.device->CreateBuffer(&desc, nullptr, &staging))) return out;
    g_D3D11.context->CopyResource(staging, static_cast<ID3D11Buffer*>(buffer));
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    if (SUCCEEDED(g_D3D11.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        const auto* p = static_cast<const uint8_t*>(mapped.pData);
        out.assign(p, p + bytes);
        g_D3D11.context->Unmap(staging, 0);
    }
    staging->Release();
    return out;
}

// On the real device: an instanced rigid list (3 copies) and a four-bone
// list share a block; the GPU buffers hold the vertices and the raised
// index copies, and shut-down leaves no block of the side behind.
TEST(D3D11ModelBuffersOnDevice, BuildUploadsVerticesAndIndexCopies) {
    ScratchLog log;
    SetDirect3D11Allowed(1);
    ASSERT_EQ(LockedInitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 2);
    {
        BaseDesc desc;
        desc.meshes.assign(2, MeshDesc{});
        desc.useInstancing = 1;
        const int handle = BuildModelBase(desc);
        ModelBaseHandleRecord* base = GetModelBaseRecord(handle);
        ListData rigid, skinned;
        const uint8_t bones[8] = {1, 2, 0, 0};
        rigid.Fill(base->TriangleLists[0], 0, 2, bones);
        skinned.Fill(base->TriangleLists[1], 1, 2, bones);
        for (int t = 0; t < 2; ++t) base->TriangleLists[t].CopiesPerBatch = 3;
        base->TriangleLists[1].BoneCount = 3;
        ASSERT_EQ(MDL_Device_SetupBaseBuffers(handle, 0), 0);
        ASSERT_EQ(base->BuffersCreated, 1);
        ASSERT_EQ(base->BufferBlockCount, 1);
        ModelBufferBlock* block = base->TriangleLists[0].BufferBlock;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(base->TriangleLists[1].BufferBlock, block);
        EXPECT_EQ(block->VertexCount, 18);
        EXPECT_EQ(block->IndexCount, 18);
        EXPECT_EQ(block->VertexSize, 84);
        EXPECT_EQ(block->VertexData, nullptr);
        const std::vector<uint8_t> v = ReadBack(block->Device.D3D11.VertexBuffer, 18 * 84);
        const std::vector<uint8_t> ix = ReadBack(block->Device.D3D11.IndexBuffer, 18 * 2);
        ASSERT_EQ(v.size(), 18u * 84);
        ASSERT_EQ(ix.size(), 36u);
        // Vertex 4 of the block: copy 1 of the rigid list's vertex 1.
        EXPECT_EQ(Read<float>(v, 4 * 84 + 4), 11.0f);
        EXPECT_EQ(v[4 * 84 + 24], 30);
        EXPECT_EQ(v[4 * 84 + 64], 3);   // copy 1: matrix 1
        // Vertex 9 + 3 + 2: copy 1 of the skinned list's vertex 2, bones
        // (b + 3) x 3.
        EXPECT_EQ(v[14 * 84 + 64], 12);
        EXPECT_EQ(v[14 * 84 + 65], 15);
        EXPECT_EQ(Read<float>(v, 14 * 84 + 68), 0.5f);
        // Index copies: 0 1 2 / 3 4 5 / 6 7 8 for each list.
        for (int i = 0; i < 18; ++i) EXPECT_EQ(Read<uint16_t>(ix, 2 * i), uint16_t(i % 9)) << i;
        EXPECT_EQ(MDL_Device_ReleaseBaseBuffers(handle), 0);
        EXPECT_EQ(base->BufferBlockCount, 0);
        EXPECT_EQ(MDL_Device_SetupBaseBuffers(handle, 0), 0);
        EXPECT_EQ(base->BufferBlockCount, 1);
    }
    EXPECT_EQ(LockedTerminateLibrary(), 0);
    const std::string text = LogText(log);
    const size_t dump = text.find("Alloc memory dump");
    ASSERT_NE(dump, std::string::npos) << text;
    EXPECT_EQ(text.find("ZuZovovE3R11", dump), std::string::npos) << text.substr(dump);
}

// Refuses what only a request beyond the heaps' growth steps (4 and 32 MiB)
// asks the system for.
void* WINAPI RefuseHugeVirtualAlloc(void* address, SIZE_T size, DWORD type, DWORD protect) {
    if (size > (SIZE_T(33) << 20)) return nullptr;
    return VirtualAlloc(address, size, type, protect);
}

// On the device: a rigid list gets its block and buffers, then the staging
// copy of a four-bone list of 500,000 vertices (about 40 MiB, more than a
// growth step of the large heap) cannot be had. The build fails and leaves
// nothing: no block, no device buffer, no tracked block; with the memory
// there the same base builds.
TEST(D3D11ModelBuffersOnDevice, AFailedStagingCopyUndoesTheWholeBuild) {
    ScratchLog log;
    SetDirect3D11Allowed(1);
    ASSERT_EQ(LockedInitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 2);
    {
        BaseDesc desc;
        desc.meshes.assign(2, MeshDesc{});
        const int handle = BuildModelBase(desc);
        ModelBaseHandleRecord* base = GetModelBaseRecord(handle);
        ListData rigid, skinned;
        const uint8_t bones[8] = {};
        rigid.Fill(base->TriangleLists[0], 0, 1, nullptr);
        skinned.Fill(base->TriangleLists[1], 1, 1, bones);
        constexpr int kHuge = 500000;
        std::vector<int32_t> indices(kHuge, 0);
        std::vector<uint8_t> elements(size_t(kHuge) * 48 + 16, 0);
        ModelBaseTriangleList& big = base->TriangleLists[1];
        big.VertexCount = kHuge;
        big.VertexIndices = indices.data();
        big.PositionData = elements.data();
        EnsureWindowsApi();
        const int buffers = g_D3D11ObjectCounts.count[kD3D11Buffer];
        const int live = GetTrackedAllocCount();
        {
            WinApiSlotOverride<decltype(WinApi.VirtualAlloc)> refuse(WinApi.VirtualAlloc, &RefuseHugeVirtualAlloc);
            EXPECT_EQ(MDL_Device_SetupBaseBuffers(handle, 0), -1);
        }
        EXPECT_EQ(base->BuffersCreated, 0);
        EXPECT_EQ(base->BufferBlockCount, 0);
        EXPECT_EQ(base->TriangleLists[0].BufferBlock, nullptr);
        EXPECT_EQ(base->TriangleLists[1].BufferBlock, nullptr);
        EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Buffer], buffers);
        EXPECT_EQ(GetTrackedAllocCount(), live);
        ASSERT_EQ(MDL_Device_SetupBaseBuffers(handle, 0), 0);
        EXPECT_EQ(base->BuffersCreated, 1);
        EXPECT_EQ(base->BufferBlockCount, 2);
        EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Buffer], buffers + 4);
        EXPECT_EQ(MDL_Device_ReleaseBaseBuffers(handle), 0);
        EXPECT_EQ(g_D3D11ObjectCounts.count[kD3D11Buffer], buffers);
    }
    EXPECT_EQ(LockedTerminateLibrary(), 0);
}

// On the device: a shaped rigid list gets a vertex buffer of its own,
// filled by the update with the shaped positions.
TEST(D3D11ModelBuffersOnDevice, ShapedListsUploadTheirOwnVertices) {
    ScratchLog log;
    SetDirect3D11Allowed(1);
    ASSERT_EQ(LockedInitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 2);
    {
        ShapedModel m;
        m.Make(0);
        m.state.Mode = 1;
        m.state.Rate = 1.0f;
        ASSERT_EQ(MDL_Device_SetupBaseBuffers(m.base->head.handle, 0), 0);
        ASSERT_NE(m.base->TriangleLists[0].BufferBlock, nullptr);
        // The build made the model's buffer and marked it for the update.
        ASSERT_NE(m.device.DeviceVertexBuffer, nullptr);
        EXPECT_EQ(m.model->ShapesChanged, 1);
        ASSERT_EQ(MDL_Device_UpdateShapeVertices(m.handle), 0);
        const std::vector<uint8_t> v = ReadBack(m.device.DeviceVertexBuffer, 3 * 64);
        ASSERT_EQ(v.size(), 3u * 64);
        // List vertex 0 is mesh vertex 3: (300 - 8, 0, 8); vertex 1 is mesh
        // vertex 1: (100 + 2, 4, 6); colours as the shared buffer has them.
        EXPECT_EQ(Read<float>(v, 0), 292.0f);
        EXPECT_EQ(Read<float>(v, 8), 8.0f);
        EXPECT_EQ(Read<float>(v, 64), 102.0f);
        EXPECT_EQ(Read<float>(v, 68), 4.0f);
        EXPECT_EQ(v[64 + 24], 30);
        EXPECT_GE(MDL_D3D11_WorkBufferSize(), 3 * 64 + 16384);
        EXPECT_EQ(MDL_Device_ReleaseModelBuffers(m.handle), 0);
        EXPECT_EQ(m.device.DeviceVertexBuffer, nullptr);
        m.model->TriangleLists[0].DeviceVertexData = nullptr;
        m.model->Meshes[0].ShapedVertices = nullptr;
        m.model->Frames[0].ShapeStates = nullptr;
        DeleteHandle(m.handle, 0, 0);
    }
    EXPECT_EQ(LockedTerminateLibrary(), 0);
    EXPECT_EQ(MDL_D3D11_WorkBufferSize(), 0);
    const std::string text = LogText(log);
    const size_t dump = text.find("Alloc memory dump");
    ASSERT_NE(dump, std::string::npos) << text;
    EXPECT_EQ(text.find("ZuZovovE3R11", dump), std::string::npos) << text.substr(dump);
}

TEST(D3D11ModelWorkBuffer, GrowsWithHeadroomAndOnlyGrows) {
    struct Step { int request, size; };
    const std::vector<std::vector<Step>> runs = {
        {{1, 16400}, {16400, 16400}, {100, 16400}, {16401, 32800}},
        {{16384, 32768}},
        {{0, 0}},
    };
    for (const auto& run : runs) {
        MDL_D3D11_FreeWorkBuffer();
        for (const Step& s : run) {
            EXPECT_EQ(MDL_D3D11_EnsureWorkBuffer(s.request), 0) << s.request;
            EXPECT_EQ(MDL_D3D11_WorkBufferSize(), s.size) << s.request;
            EXPECT_EQ(MDL_D3D11_WorkBuffer() != nullptr, s.size > 0) << s.request;
        }
    }
    EXPECT_EQ(MDL_D3D11_Terminate(), 0);
    EXPECT_EQ(MDL_D3D11_WorkBufferSize(), 0);
    EXPECT_EQ(MDL_D3D11_WorkBuffer(), nullptr);
}

TEST(D3D11ModelWorkBuffer, ARefusedSizeLeavesItEmptyAndSaysSo) {
    ScratchLog log;
    ASSERT_EQ(MDL_D3D11_EnsureWorkBuffer(100), 0);
    EXPECT_EQ(MDL_D3D11_EnsureWorkBuffer(0x7FFFFFF0), -1);
    EXPECT_EQ(MDL_D3D11_WorkBufferSize(), 0);
    EXPECT_EQ(MDL_D3D11_WorkBuffer(), nullptr);
    EXPECT_NE(LogText(log).find("モデル処理用の汎用バッファの作成に失敗しました"), std::string::npos);
}

} // namespace
