// The Direct3D 9 model base buffers: the layout table against the back
// end's vertex declarations, and the blocks a build makes and fills, on
// system-memory stand-ins for the Direct3D buffers.
#include "core/library.h"
#include "core/scratch_log.h"
#include "core/tracked_memory.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graphics_startup.h"
#include "core/handle_manager.h"
#include "test_support.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_vertex_decl.h"
#include "graphics/graphics_system_state.h"
#include "model/model_d3d9_buffers.h"
#include "model/model_d3d9_shapes.h"
#include "model_test_support.h"
#include <cstring>
#include <map>
#include <memory>

using namespace DuZiz;
using namespace model_test;

namespace {

// ---- Layout table ----

TEST(ModelD3D9Layout, OffsetsAndSizesFollowTheSixLayouts) {
    // Expected byte offsets of the fields, where -1 marks a field the layout does not have; size0
    // is the size before coordinate sets are added.
    struct Case {
        int kind, normalMap;
        int bi0, bi1, bw, tan, bin, nrm, dif, spe, tex, size0;
    };
    // Each row follows from the field sizes. Kind 1 without a map has the position in bytes 0 to
    // 11, four bone bytes at 12, four weights at 16, the normal at 32, the colours at 44 and 48
    // and coordinates from 52. A normal map inserts a tangent and a binormal, 24 bytes, ahead of
    // the normal, which moves it to 56.
    const Case cases[] = {
        {0, 0, -1, -1, -1, -1, -1, 12, 24, 28, 32, 64}, {0, 1, -1, -1, -1, 12, 24, 36, 48, 52, 56, 56},
        {1, 0, 12, -1, 16, -1, -1, 32, 44, 48, 52, 52}, {1, 1, 12, -1, 16, 32, 44, 56, 68, 72, 76, 76},
        {2, 0, 12, 16, 20, -1, -1, 52, 64, 68, 72, 72}, {2, 1, 12, 16, 20, 52, 64, 76, 88, 92, 96, 96},
    };
    for (const Case& c : cases)
        for (int s : {0, 3, 8}) {
            SCOPED_TRACE(testing::Message() << "kind " << c.kind << " map " << c.normalMap << " sets " << s);
            ModelD3D9VertexLayout l;
            ASSERT_TRUE(MDL_D3D9_GetVertexLayout(c.kind, c.normalMap, s, &l));
            EXPECT_EQ(l.blendIndices0, c.bi0);
            EXPECT_EQ(l.blendIndices1, c.bi1);
            EXPECT_EQ(l.blendWeights, c.bw);
            EXPECT_EQ(l.tangent, c.tan);
            EXPECT_EQ(l.binormal, c.bin);
            EXPECT_EQ(l.normal, c.nrm);
            EXPECT_EQ(l.diffuse, c.dif);
            EXPECT_EQ(l.specular, c.spe);
            EXPECT_EQ(l.texCoord0, c.tex);
            // Without sets the layouts other than the rigid one keep room
            // for the two the programs read.
            const bool padded = c.kind == 0 && c.normalMap == 0;
            // A set takes 16 bytes. Kind 1 without a map is 52 + 32 = 84 bytes for no sets and 52
            // + 48 = 100 for three; the rigid layout is 64 and 112.
            EXPECT_EQ(l.size, c.size0 + 16 * (s == 0 && !padded ? 2 : s));
            // Only the rigid layout without a normal map has a fixed vertex format; the others
            // report 0.
            EXPECT_EQ(l.fvf, (c.kind == 0 && c.normalMap == 0) ? MDL_D3D9_RigidFvf(s) : 0u);
        }
}

// The format is a sum of Direct3D 9 flags that grows with the set count; counts outside 0 to 8
// give 0 and no layout.
TEST(ModelD3D9Layout, RigidFvfCarriesFourFloatSetsAndStaysInsideTheTable) {
    // 0xD2 is position, normal, diffuse and specular. Each set adds 0x100 to the count and a
    // two-bit size code of 2, meaning four floats, from bit 16 up. Two sets give 0xD2 + 0x200 +
    // 0x20000 + 0x80000 = 0xA02D2.
    const struct { int sets; uint32_t fvf; } cases[] = {
        {0, 0xD2}, {1, 0x201D2}, {2, 0xA02D2}, {8, 0xAAAA08D2}, {-1, 0}, {9, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(MDL_D3D9_RigidFvf(c.sets), c.fvf) << c.sets;
    ModelD3D9VertexLayout l;
    // The refused arguments lie just outside the ranges: sets 0 to 8, kinds 0 to 2, and a
    // normal-map flag of 0 or 1.
    EXPECT_FALSE(MDL_D3D9_GetVertexLayout(0, 0, 9, &l));
    EXPECT_FALSE(MDL_D3D9_GetVertexLayout(0, 0, -1, &l));
    EXPECT_FALSE(MDL_D3D9_GetVertexLayout(3, 0, 0, &l));
    EXPECT_FALSE(MDL_D3D9_GetVertexLayout(0, 2, 0, &l));
}

// Every declaration of the back end names exactly the fields of the layout
// of its kind, normal-map flag and set count, at the same offsets.
TEST(ModelD3D9Layout, MatchesTheBackEndsVertexDeclarations) {
    for (int kind = 0; kind < 3; ++kind)
        for (int map = 0; map < 2; ++map)
            for (int s = 0; s <= 8; ++s) {
                SCOPED_TRACE(testing::Message() << "kind " << kind << " map " << map << " sets " << s);
                ModelD3D9VertexLayout l;
                ASSERT_TRUE(MDL_D3D9_GetVertexLayout(kind, map, s, &l));
                // Keyed by usage and usage index, since colours, weights and coordinates occur
                // more than once; the value is the byte offset. Fields that only some layouts have
                // are added below.
                std::map<std::pair<int, int>, int> expected = {
                    {{D3DDECLUSAGE_POSITION, 0}, 0},
                    {{D3DDECLUSAGE_NORMAL, 0}, l.normal},
                    {{D3DDECLUSAGE_COLOR, 0}, l.diffuse},
                    {{D3DDECLUSAGE_COLOR, 1}, l.specular},
                };
                if (l.blendIndices0 >= 0) expected[{D3DDECLUSAGE_BLENDINDICES, 0}] = l.blendIndices0;
                if (l.blendIndices1 >= 0) expected[{D3DDECLUSAGE_BLENDINDICES, 1}] = l.blendIndices1;
                if (l.blendWeights >= 0) expected[{D3DDECLUSAGE_BLENDWEIGHT, 0}] = l.blendWeights;
                // Eight weights take two elements of four floats, so the second starts 16 bytes
                // after the first.
                if (kind == 2) expected[{D3DDECLUSAGE_BLENDWEIGHT, 1}] = l.blendWeights + 16;
                if (map) {
                    expected[{D3DDECLUSAGE_TANGENT, 0}] = l.tangent;
                    expected[{D3DDECLUSAGE_BINORMAL, 0}] = l.binormal;
                }
                for (int j = 0; j < s; ++j) expected[{D3DDECLUSAGE_TEXCOORD, j}] = l.texCoord0 + 16 * j;
                D3DVERTEXELEMENT9 el[24];
                // The flag comes before the kind here, the other way round from
                // MDL_D3D9_GetVertexLayout.
                const int n = D3D9ModelDeclarationElements(map, kind, s, el);
                // The count is compared first, so a field missing from the declaration fails here,
                // while the loop catches fields the layout lacks and wrong offsets.
                ASSERT_EQ(n, int(expected.size()));
                for (int i = 0; i < n; ++i) {
                    auto it = expected.find({el[i].Usage, el[i].UsageIndex});
                    ASSERT_NE(it, expected.end()) << "usage " << int(el[i].Usage);
                    EXPECT_EQ(el[i].Offset, it->second) << "usage " << int(el[i].Usage);
                }
            }
}

// ---- System-memory buffers in place of the device's ----

struct FakeBuffer {
    std::vector<uint8_t> bytes;
    DWORD fvf = 0;
    DWORD usage = 0;
    bool locked = false;
};
struct FakeDevice {
    // Owns the buffers, keyed by the pointer handed out as a Direct3D interface. An entry still
    // here after a release is a leak.
    std::map<void*, std::unique_ptr<FakeBuffer>> live;
    // Counts attempts, the failed one included, so failAtCreation can name a position in the
    // sequence.
    int creations = 0;
    int failAtCreation = -1;   // 0-based creation that fails
    int unlocks = 0;
    int locks = 0;
};
// The operations below are plain function pointers without captures, so they reach the shared
// state through this function. The fixture assigns a new FakeDevice before each test.
FakeDevice& Fake() {
    static FakeDevice device;
    return device;
}

// Makes a buffer in system memory and hands out its address as a T pointer. That pointer serves
// only as a key: calling a Direct3D method through it would be invalid, so the code under test has
// to go through the operations table.
template <class T>
int FakeCreate(UINT length, DWORD fvf, T** out, DWORD usage = 0) {
    // The count before this creation is compared, so failAtCreation 2 lets two succeed and fails
    // the third. The default of -1 is never met.
    if (Fake().creations++ == Fake().failAtCreation) return -1;
    auto buffer = std::make_unique<FakeBuffer>();
    // Filled with a non-zero pattern, so bytes the build should have written as 0 cannot pass by
    // accident.
    buffer->bytes.assign(length, 0xCD);
    buffer->fvf = fvf;
    buffer->usage = usage;
    *out = reinterpret_cast<T*>(buffer.get());
    Fake().live[buffer.get()] = std::move(buffer);
    return 0;
}
// Returns null for a pointer that was not created here or has already been released.
FakeBuffer* AsFake(void* p) {
    auto it = Fake().live.find(p);
    return it == Fake().live.end() ? nullptr : it->second.get();
}

// The operations in the order the table expects: create vertex buffer, create index buffer, lock,
// unlock, release. Lock ignores the requested range and returns the start of the whole buffer, and
// release frees the memory by erasing the entry.
const ModelD3D9BufferOps kFakeOps = {
    [](UINT l, DWORD u, DWORD f, D3DPOOL, IDirect3DVertexBuffer9** o, int) { return FakeCreate(l, f, o, u); },
    [](UINT l, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9** o, int) { return FakeCreate(l, 0, o); },
    [](IDirect3DResource9* b, UINT, UINT, void** d, DWORD, int) -> HRESULT {
        FakeBuffer* f = AsFake(b);
        if (!f) return E_FAIL;
        // Only successful locks count; the shape tests compare this number to show that an update
        // touched no buffer.
        ++Fake().locks;
        f->locked = true;
        *d = f->bytes.data();
        return S_OK;
    },
    [](IDirect3DResource9* b, int) -> HRESULT {
        if (FakeBuffer* f = AsFake(b)) f->locked = false;
        ++Fake().unlocks;
        return S_OK;
    },
    [](IUnknown* o, int) {
        Fake().live.erase(o);
        return 0;
    },
};

// Geometry of one triangle list, kept by the test (not owned by the base).
struct ListData {
    // The base holds raw pointers into these vectors, so they must not be resized or destroyed
    // while it is in use.
    std::vector<uint8_t> meshVertices, normals, positions;
    std::vector<int32_t> vertexIndices;
    std::vector<uint16_t> indices, outline;
};

constexpr int kMeshStride = 20 + 8 * 8;   // head and eight coordinate sets

// Runs the Direct3D 9 buffer code on the fake operations. SetUp forces the globals into a state
// where vertex buffers are usable, Base builds an empty base and Fill gives its lists geometry;
// the tests then build and look into the fake buffers through Vertex, Indices and F. TearDown
// checks that nothing stays alive.
class ModelD3D9Buffers : public ::testing::Test {
protected:
    void SetUp() override {
        savedApi_ = GraphicsApiType;
        savedState_ = g_GraphicsSystemState;
        savedCaps_ = g_D3D9Caps;
        GraphicsApiType = 1;
        // These four settings let a build make buffers with every list type; tests turn single
        // ones off to see lists or whole builds refused.
        g_GraphicsSystemState.gpuInterfaceInUse = 1;
        g_GraphicsSystemState.softwareRenderingRequested = 0;
        g_GraphicsSystemState.programmableShaders = 1;
        g_D3D9Caps.mixedVertexProcessing = 1;
        Fake() = FakeDevice();
        // Installed before the model module starts, so no buffer is requested from a real device.
        savedOps_ = SetModelD3D9BufferOps(&kFakeOps);
        ASSERT_EQ(MDL_StartUp(), 0);
    }
    void TearDown() override {
        // Shutting down releases the remaining buffers through the operations table, so the fake
        // one must stay in place until after the check for leftovers.
        MDL_ShutDown();
        EXPECT_TRUE(Fake().live.empty()) << "buffers left behind";
        SetModelD3D9BufferOps(savedOps_);
        g_D3D9Caps = savedCaps_;
        g_GraphicsSystemState = savedState_;
        GraphicsApiType = savedApi_;
    }

    // A base of `lists` meshes with one list each.
    ModelBaseHandleRecord* Base(int lists, int instancing = 0) {
        BaseDesc desc;
        desc.meshes.resize(lists);
        desc.useInstancing = instancing;
        handle_ = BuildModelBase(desc);
        // Emptied before resizing, so no list keeps old geometry. This frees the arrays of the
        // base built before, which is why the loops delete that base's handle first.
        data_.clear();
        data_.resize(lists);
        return reinterpret_cast<ModelBaseHandleRecord*>(GetHandleObject(handle_));
    }

    // Fills list t: vertex type, vertex count, uv sets, indices; vertex i's
    // position is (i, 10 + i, 20 + i), normal (0.5, i, 2), colours
    // (i, 1, 2, 3) and (4, 5, 6, i), set j (100 j + i, 0.25 j).
    ModelBaseTriangleList& Fill(ModelBaseHandleRecord* base, int t, int type, int vertices, int sets,
                                int indexCount = 3, int outlineCount = 0) {
        ListData& d = data_[t];
        ModelBaseTriangleList& list = base->TriangleLists[t];
        ModelBaseMesh& mesh = *list.Mesh;
        // Bytes per element of position data: rigid 32, four-bone 48, eight-bone 64. Free-bone
        // lists also get 64 here, and the shape fixture replaces their data with elements of its
        // own size.
        const int elementSize = type == 0 ? 32 : type == 1 ? 48 : 64;
        d.meshVertices.assign(size_t(vertices) * kMeshStride, 0);
        // Nine floats per entry: normal, tangent and binormal.
        d.normals.assign(size_t(vertices) * 36 + 36, 0);
        d.positions.assign(size_t(vertices) * elementSize + 16, 0);
        d.vertexIndices.resize(vertices);
        // Elements start at the first 16-byte boundary inside the vector; the 16 spare bytes
        // allocated above pay for the shift. Element and CopyPosition round in the same way.
        uint8_t* elements = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(d.positions.data()) + 15) & ~uintptr_t(15));
        // In a four-bone element the position follows 16 bytes of weights; in an eight-bone
        // element it is at 48, just before the second group of bone bytes at 60.
        const int positionAt = type == 0 ? 0 : type == 1 ? 16 : 48;
        for (int i = 0; i < vertices; ++i) {
            auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(d.meshVertices.data() + size_t(i) * kMeshStride);
            mv->NormalIndex = i;
            const uint8_t dif[4] = {uint8_t(i), 1, 2, 3}, spe[4] = {4, 5, 6, uint8_t(i)};
            std::memcpy(mv->DiffuseColor, dif, 4);
            std::memcpy(mv->SpecularColor, spe, 4);
            auto* uv = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(mv) + 20);
            // All eight sets are written whatever the list's set count is, as the mesh stride has
            // room for them. Set 2 of vertex 0 reads (200, 0.5).
            for (int j = 0; j < 8; ++j) uv[2 * j] = 100.0f * j + i, uv[2 * j + 1] = 0.25f * j;
            float n[9] = {0.5f, float(i), 2, 7, 8, 9, -7, -8, -9};
            std::memcpy(d.normals.data() + size_t(i) * 36, n, 36);
            float p[3] = {float(i), 10.0f + i, 20.0f + i};
            std::memcpy(elements + size_t(i) * elementSize + positionAt, p, 12);
            d.vertexIndices[i] = i;
        }
        d.indices.resize(indexCount);
        // Wraps around the vertex count to keep the indices valid; the inner test avoids a
        // division by zero for an empty list.
        for (int i = 0; i < indexCount; ++i) d.indices[i] = uint16_t(i % (vertices ? vertices : 1));
        d.outline.resize(outlineCount);
        // Shifted by one from the main indices, so that the two runs can be told apart in the
        // index buffer.
        for (int i = 0; i < outlineCount; ++i) d.outline[i] = uint16_t((i + 1) % (vertices ? vertices : 1));
        mesh.Frame->Normals = d.normals.data();
        mesh.Vertices = d.meshVertices.data();
        mesh.VertexCount = vertices;
        mesh.VertexStride = kMeshStride;
        mesh.UvSetCount = sets;
        list.VertexType = uint16_t(type);
        list.VertexCount = vertices;
        list.VertexIndices = d.vertexIndices.data();
        list.PositionData = d.positions.data();
        list.IndexCount = uint16_t(indexCount);
        list.Indices = d.indices.data();
        list.OutlineIndexCount = uint16_t(outlineCount);
        list.OutlineIndices = d.outline.data();
        // One copy is the plain case; tests of instancing raise it after this call.
        list.CopiesPerBatch = 1;
        return list;
    }
    // Element i of list t's position data.
    uint8_t* Element(int t, int i, int elementSize) {
        uint8_t* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(data_[t].positions.data()) + 15) & ~uintptr_t(15));
        return p + size_t(i) * elementSize;
    }

    // Vertex i of the list inside its shared block: the list's first vertex is added before
    // scaling by the vertex size. The list must have a block.
    static const uint8_t* Vertex(const ModelBaseTriangleList& list, int i) {
        const ModelBufferBlock* b = list.BufferBlock;
        return AsFake(b->Device.D3D9.VertexBuffer)->bytes.data() + size_t(list.BlockFirstVertex + i) * b->VertexSize;
    }
    // The start of the block's index buffer, not of the list's part, so it suits tests whose block
    // holds a single list.
    static const uint16_t* Indices(const ModelBaseTriangleList& list) {
        return reinterpret_cast<const uint16_t*>(AsFake(list.BufferBlock->Device.D3D9.IndexBuffer)->bytes.data());
    }
    // Copies the bytes instead of casting, since a field offset need not suit a float pointer.
    static float F(const uint8_t* p, int at) {
        float f;
        std::memcpy(&f, p + at, 4);
        return f;
    }

    int handle_ = -1;
    std::vector<ListData> data_;
    int savedApi_ = 0;
    GraphicsSystemState savedState_{};
    D3D9DeviceCapsRecord savedCaps_{};
    const ModelD3D9BufferOps* savedOps_ = nullptr;
};

// A rigid list with one coordinate set is stored with two, the second a repeat of the first, so it
// is filed under two sets and takes that format.
TEST_F(ModelD3D9Buffers, RigidVerticesWithOneSetRepeatItAsSetOne) {
    ModelBaseHandleRecord* base = Base(1);
    ModelBaseTriangleList& list = Fill(base, 0, 0, 2, 1);
    ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    ASSERT_EQ(base->BuffersCreated, 1);
    ASSERT_NE(list.BufferBlock, nullptr);
    // The list heads are indexed by kind, normal-map flag and stored set count, hence 2 for a list
    // that came with one set.
    EXPECT_EQ(base->BufferBlockListHeads[0][0][2], list.BufferBlock);
    EXPECT_EQ(base->BufferBlockCount, 1);
    const ModelBufferBlock* b = list.BufferBlock;
    EXPECT_EQ(b->VertexSize, 96);
    EXPECT_EQ(b->Device.D3D9.VertexFormat, 0xA02D2u);
    EXPECT_EQ(AsFake(b->Device.D3D9.VertexBuffer)->fvf, 0xA02D2u);
    EXPECT_EQ(AsFake(b->Device.D3D9.VertexBuffer)->bytes.size(), 2u * 96);
    EXPECT_FALSE(AsFake(b->Device.D3D9.VertexBuffer)->locked);
    // The system copy used while filling is gone once the build has finished.
    EXPECT_EQ(b->VertexData, nullptr);
    const uint8_t* v = Vertex(list, 1);
    const float expect[] = {1, 11, 21, 0.5f, 1, 2};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(F(v, 4 * k), expect[k]) << k;
    const uint8_t dif[4] = {1, 1, 2, 3}, spe[4] = {4, 5, 6, 1};
    EXPECT_EQ(std::memcmp(v + 24, dif, 4), 0);
    EXPECT_EQ(std::memcmp(v + 28, spe, 4), 0);
    // Each set is four floats: u, v, 1, 1. Vertex 1 has u = 1 and v = 0, and both sets must show
    // it.
    for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(F(v, 32 + 16 * j), 1.0f);
        EXPECT_EQ(F(v, 36 + 16 * j), 0.0f);
        EXPECT_EQ(F(v, 40 + 16 * j), 1.0f);
        EXPECT_EQ(F(v, 44 + 16 * j), 1.0f);
    }
}

// Takes the largest kind, eight bones with a normal map and three sets, and checks one vertex
// field by field against the offsets of the layout table.
TEST_F(ModelD3D9Buffers, NormalMappedEightBoneVerticesCarryEveryField) {
    ModelBaseHandleRecord* base = Base(1);
    base->Materials[0].NormalMapCount = 1;
    ModelBaseTriangleList& list = Fill(base, 0, 2, 1, 3);
    uint8_t* e = Element(0, 0, 64);
    const float w[8] = {0.5f, 0.25f, 0.125f, 0.125f, 0, 0, 0, 0};
    std::memcpy(e, w, 32);
    const uint8_t lo[4] = {1, 2, 3, 4}, hi[4] = {5, 6, 7, 90};
    // Weights fill the first 32 bytes of the element; bone bytes 0 to 3 sit at 44 and 4 to 7 at
    // 60, around the position.
    std::memcpy(e + 44, lo, 4);
    std::memcpy(e + 60, hi, 4);
    ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    ASSERT_NE(list.BufferBlock, nullptr);
    EXPECT_EQ(base->BufferBlockListHeads[2][1][3], list.BufferBlock);
    EXPECT_EQ(list.BufferBlock->VertexSize, 96 + 48);
    EXPECT_EQ(list.BufferBlock->Device.D3D9.VertexFormat, 0u);
    const uint8_t* v = Vertex(list, 0);
    EXPECT_EQ(F(v, 0), 0.0f);
    EXPECT_EQ(F(v, 4), 10.0f);
    // Bone numbers are stored times three.
    const uint8_t bytes[8] = {3, 6, 9, 12, 15, 18, 21, 14};   // 3 x 90 = 270 kept to 8 bits
    EXPECT_EQ(std::memcmp(v + 12, bytes, 8), 0);
    EXPECT_EQ(std::memcmp(v + 20, w, 32), 0);
    EXPECT_EQ(F(v, 52), 7.0f);    // tangent
    EXPECT_EQ(F(v, 64), -7.0f);   // binormal
    EXPECT_EQ(F(v, 76), 0.5f);    // normal
    EXPECT_EQ(v[88], 0);          // diffuse blue
    // Set 2 starts 32 bytes after set 0, so its u is at 128 and holds 100 x 2 + 0.
    EXPECT_EQ(F(v, 96 + 32), 200.0f);   // set 2 u
    EXPECT_EQ(F(v, 96 + 36), 0.5f);
}

// Instancing needs a matrix number in each vertex, which the rigid layout has no field for, so the
// list is stored in the four-bone layout with one full weight.
TEST_F(ModelD3D9Buffers, InstancedRigidListIsStoredAsFourBoneCopies) {
    ModelBaseHandleRecord* base = Base(1, 1);
    ModelBaseTriangleList& list = Fill(base, 0, 0, 10, 0, 3, 2);
    list.CopiesPerBatch = 3;
    ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    ASSERT_NE(list.BufferBlock, nullptr);
    EXPECT_EQ(base->BufferBlockListHeads[1][0][0], list.BufferBlock);
    EXPECT_EQ(list.BufferBlock->VertexCount, 30);
    // Three copies of 3 main and 2 outline indices make 15. The main indices of all copies come
    // first, so the outline part starts at 3 x 3 = 9.
    EXPECT_EQ(list.BufferBlock->IndexCount, 15);
    EXPECT_EQ(list.BlockOutlineFirstIndex, 9);
    for (int k = 0; k < 3; ++k) {
        const uint8_t* v = Vertex(list, 10 * k + 4);
        // Copy k uses matrix k, stored as 3 k in the first bone byte; the other three bytes stay 0
        // and carry no weight.
        const uint8_t idx[4] = {uint8_t(3 * k), 0, 0, 0};
        EXPECT_EQ(std::memcmp(v + 12, idx, 4), 0) << k;
        EXPECT_EQ(F(v, 16), 1.0f);
        EXPECT_EQ(F(v, 20), 0.0f);
        EXPECT_EQ(F(v, 0), 4.0f);
    }
    const uint16_t* ix = Indices(list);
    // Each copy's indices are raised by the 10 vertices of the copies before it: (0, 1, 2) becomes
    // (10, 11, 12), and outline (1, 2) becomes (11, 12).
    const uint16_t expected[15] = {0, 1, 2, 10, 11, 12, 20, 21, 22, 1, 2, 11, 12, 21, 22};
    for (int i = 0; i < 15; ++i) EXPECT_EQ(ix[i], expected[i]) << i;
}

// A skinned copy k uses the BoneCount matrices that follow those of copy k - 1, so its bone
// numbers rise by 5 k before they are tripled.
TEST_F(ModelD3D9Buffers, FourBoneCopiesNameTheNextMatricesOfThePalette) {
    ModelBaseHandleRecord* base = Base(1, 1);
    ModelBaseTriangleList& list = Fill(base, 0, 1, 2, 0);
    list.BoneCount = 5;
    list.CopiesPerBatch = 2;
    for (int i = 0; i < 2; ++i) {
        const uint8_t src[4] = {1, 2, 0, 0};
        std::memcpy(Element(0, i, 48) + 44, src, 4);
    }
    ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    ASSERT_NE(list.BufferBlock, nullptr);
    EXPECT_EQ(list.BufferBlock->VertexSize, 84);   // 52, and room for the two sets the programs read
    // Bones (1, 2, 0, 0) give 3 x (1, 2, 0, 0) in copy 0. In copy 1 they become 3 x (6, 7, 5, 5) =
    // (18, 21, 15, 15); unused entries are shifted as well.
    const uint8_t copy0[4] = {3, 6, 0, 0}, copy1[4] = {18, 21, 15, 15};
    EXPECT_EQ(std::memcmp(Vertex(list, 1) + 12, copy0, 4), 0);
    // With two vertices to a copy, vertex 3 of the block is vertex 1 of copy 1.
    EXPECT_EQ(std::memcmp(Vertex(list, 3) + 12, copy1, 4), 0);
}

// Six lists of 60000 vertices share one block of 360000. The seventh would bring it to 420000 and
// opens a second block, linked after the first, in which its vertices start at 0 again.
TEST_F(ModelD3D9Buffers, SeventhLargeListStartsASecondBlock) {
    ModelBaseHandleRecord* base = Base(7);
    for (int t = 0; t < 7; ++t) Fill(base, t, 0, 60000, 0);
    ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    EXPECT_EQ(base->BufferBlockListCounts[0][0][0], 2);
    EXPECT_EQ(base->BufferBlockCount, 2);
    ModelBufferBlock* first = base->BufferBlockListHeads[0][0][0];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->VertexCount, 360000);
    EXPECT_EQ(first->Next, base->BufferBlockListTails[0][0][0]);
    EXPECT_EQ(first->Next->Prev, first);
    EXPECT_EQ(base->TriangleLists[5].BufferBlock, first);
    EXPECT_EQ(base->TriangleLists[5].BlockFirstVertex, 300000);
    EXPECT_EQ(base->TriangleLists[6].BufferBlock, first->Next);
    EXPECT_EQ(base->TriangleLists[6].BlockFirstVertex, 0);
    // Reads the last vertex of the second block, which shows that filling used that block's buffer
    // and offset.
    EXPECT_EQ(F(Vertex(base->TriangleLists[6], 59999), 0), 59999.0f);
}

// Lists that get no block are drawn from system memory; the build still
// succeeds and the other lists keep theirs.
TEST_F(ModelD3D9Buffers, ListsWithoutABlock) {
    struct Case {
        const char* what;
        int type, vertices, indices, copies, bones, instancing, shaders;
        int badVertexIndex, sets;
        int badIndex = 0;   // 1 a main, 2 an outline index past the list's vertices
    };
    // Some rows follow from limits. Three copies of 30000 vertices need indices up to 89999,
    // beyond the 65535 of 16 bits. Six copies of ten bones need 60 matrices, and 55 rigid copies
    // need 55, against 54 available.
    const Case cases[] = {
        {"free-bone list", 3, 4, 3, 1, 0, 0, 1, 0, 0},
        {"four-bone list without shaders", 1, 4, 3, 1, 1, 0, 0, 0, 0},
        {"no main and no outline indices", 0, 4, 0, 1, 0, 0, 1, 0, 3},
        {"vertex index outside the mesh", 0, 4, 3, 1, 0, 0, 1, 1, 0},
        {"more than eight coordinate sets", 0, 4, 3, 1, 0, 0, 1, 0, 9},
        {"index copies that wrap 16 bits", 1, 30000, 3, 3, 1, 1, 1, 0, 0},
        {"copies beyond the 54 matrices", 1, 4, 3, 6, 10, 1, 1, 0, 0},
        {"rigid copies beyond the palette", 0, 4, 3, 55, 0, 1, 1, 0, 0},
        {"index past the list's vertices", 0, 4, 3, 1, 0, 0, 1, 0, 0, 1},
        {"outline index past the list's vertices", 1, 4, 3, 1, 1, 0, 1, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelBaseHandleRecord* base = Base(2, c.instancing);
        g_GraphicsSystemState.programmableShaders = c.shaders;
        ModelBaseTriangleList& odd = Fill(base, 0, c.type, c.vertices, 0, c.indices, c.indices ? 3 : 0);
        // The list has vertices 0 to c.vertices - 1, so this index is the first one out of range.
        if (c.badIndex) (c.badIndex == 1 ? data_[0].indices : data_[0].outline)[1] = uint16_t(c.vertices);
        // These fields are set after Fill, which would overwrite the copy and set counts.
        odd.CopiesPerBatch = c.copies;
        odd.BoneCount = c.bones;
        odd.Mesh->UvSetCount = c.sets;
        if (c.badVertexIndex) data_[0].vertexIndices[2] = c.vertices;
        ModelBaseTriangleList& plain = Fill(base, 1, 0, 4, 0);
        ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
        EXPECT_EQ(odd.BufferBlock, nullptr);
        EXPECT_NE(plain.BufferBlock, nullptr);
        // Adds up the counts of all kinds, so that a refused list which still left a block behind
        // shows up; each block must own exactly two live buffers.
        int blocks = 0;
        for (auto& k : base->BufferBlockListCounts)
            for (auto& n : k)
                for (int count : n) blocks += count;
        EXPECT_EQ(base->BufferBlockCount, blocks);
        EXPECT_EQ(Fake().live.size(), size_t(2 * blocks));
        ASSERT_EQ(MDL_D3D9_ReleaseBaseBuffers(handle_), 0);
        EXPECT_TRUE(Fake().live.empty());
        // Must come before the next Base call, which frees the geometry this base points to.
        DeleteHandle(handle_, 0, 0);
        g_GraphicsSystemState.programmableShaders = 1;
    }
}

// A build is all or nothing: when a creation fails, the blocks already made are released and the
// lists' pointers cleared, so a later build can start from the beginning.
TEST_F(ModelD3D9Buffers, AFailedCreationLeavesNothingAndTheNextBuildStartsAfresh) {
    // The rigid and the four-bone list need a block each, and a block needs a vertex and an index
    // buffer, which makes four creations to fail in turn.
    for (int failAt = 0; failAt < 4; ++failAt) {
        SCOPED_TRACE(failAt);
        ModelBaseHandleRecord* base = Base(2);
        base->Materials[0].NormalMapCount = 0;
        Fill(base, 0, 0, 4, 0);
        Fill(base, 1, 1, 4, 2);
        Fake().creations = 0;
        Fake().failAtCreation = failAt;
        EXPECT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), -1);
        EXPECT_TRUE(Fake().live.empty());
        EXPECT_EQ(base->BuffersCreated, 0);
        EXPECT_EQ(base->BufferBlockCount, 0);
        EXPECT_EQ(base->BufferBlockListHeads[0][0][0], nullptr);
        EXPECT_EQ(base->TriangleLists[0].BufferBlock, nullptr);
        EXPECT_EQ(base->TriangleLists[1].BufferBlock, nullptr);
        Fake().failAtCreation = -1;
        EXPECT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
        EXPECT_EQ(base->BufferBlockCount, 2);
        EXPECT_EQ(Fake().live.size(), 4u);
        // Deleting the base also releases its buffers, without a release call beforehand.
        DeleteHandle(handle_, 0, 0);
        EXPECT_TRUE(Fake().live.empty());
    }
}

// Both calls may be repeated: a second build keeps the same block and creates nothing, and a
// release with nothing built returns 0. Stale or negative handles give -1.
TEST_F(ModelD3D9Buffers, BuildAndReleaseAreIdempotentAndCheckTheHandle) {
    ModelBaseHandleRecord* base = Base(1);
    ModelBaseTriangleList& list = Fill(base, 0, 0, 4, 0);
    EXPECT_EQ(MDL_D3D9_ReleaseBaseBuffers(handle_), 0);   // nothing built yet
    ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    ModelBufferBlock* block = list.BufferBlock;
    const int creations = Fake().creations;
    EXPECT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    EXPECT_EQ(list.BufferBlock, block);
    EXPECT_EQ(Fake().creations, creations);
    // Through the dispatch while Direct3D 9 is the interface.
    EXPECT_EQ(MDL_Device_ReleaseBaseBuffers(handle_), 0);
    EXPECT_EQ(base->BuffersCreated, 0);
    EXPECT_EQ(list.BufferBlock, nullptr);
    EXPECT_TRUE(Fake().live.empty());
    EXPECT_EQ(MDL_Device_SetupBaseBuffers(handle_, 0), 0);
    EXPECT_NE(list.BufferBlock, nullptr);
    // Changing one bit of the handle gives a number that no longer matches the live base.
    EXPECT_EQ(MDL_D3D9_BuildBaseBuffers(handle_ ^ 0x10000, 0), -1);
    EXPECT_EQ(MDL_D3D9_ReleaseBaseBuffers(-1), -1);
}

// Unusable vertex buffers are not an error. The build returns 0 and leaves the base unmarked, with
// no creation attempted.
TEST_F(ModelD3D9Buffers, NothingIsBuiltWithoutUsableVertexBuffers) {
    ModelBaseHandleRecord* base = Base(1);
    ModelBaseTriangleList& list = Fill(base, 0, 0, 4, 0);
    g_GraphicsSystemState.softwareRenderingRequested = 1;
    EXPECT_EQ(MDL_D3D9_BuildBaseBuffers(-1, 0), 0);   // the handle is not even looked at
    EXPECT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    g_GraphicsSystemState.softwareRenderingRequested = 0;
    // Both capabilities are taken away together: the device then has neither mixed vertex
    // processing nor vertex shaders 2.0.
    g_D3D9Caps.mixedVertexProcessing = 0;
    g_D3D9Caps.vertexShader20 = 0;
    EXPECT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    EXPECT_EQ(base->BuffersCreated, 0);
    EXPECT_EQ(list.BufferBlock, nullptr);
    EXPECT_EQ(Fake().creations, 0);
}

// Both arrays are freed and their pointers cleared, so a second call finds nothing to do and still
// returns 0.
TEST_F(ModelD3D9Buffers, FreeingAListsArraysClearsBoth) {
    ModelBaseTriangleList list{};
    // Taken from the tracked allocator, since the call under test frees them.
    list.DeviceScratch.D3D9CpuVertices = TrackedAlloc(64, "test", __LINE__);
    list.DeviceArray.D3D9OutlinePositions = TrackedAlloc(64, "test", __LINE__);
    EXPECT_EQ(MDL_D3D9_FreeTriangleListArrays(&list), 0);
    EXPECT_EQ(list.DeviceScratch.D3D9CpuVertices, nullptr);
    EXPECT_EQ(list.DeviceArray.D3D9OutlinePositions, nullptr);
    EXPECT_EQ(MDL_D3D9_FreeTriangleListArrays(&list), 0);
}

} // namespace

// ---- Per-model shape buffers ----

namespace {

// One frame, one shaped mesh with one list of 4 vertices, one shape that
// moves vertex 1 by (1, 2, 3) (and names a vertex past the mesh), and a
// model of the base with its shaped copies in place.
class ModelD3D9Shapes : public ModelD3D9Buffers {
protected:
    // Builds the base, its shape and then the model, all before any buffers exist, so that the
    // build makes the model's own buffer too. The base and the model point into this fixture,
    // which must outlive both. elementSize matters only for free-bone lists.
    ModelBaseTriangleList& Shaped(int type, int elementSize = 0) {
        ModelBaseHandleRecord* base = Base(1);
        ModelBaseTriangleList& list = Fill(base, 0, type, 4, 0);
        if (type == 3) {
            list.PositionElementSize = uint16_t(elementSize);
            data_[0].positions.assign(4 * elementSize + 16, 0);
            list.PositionData = data_[0].positions.data();
        }
        ModelBaseMesh& mesh = base->Meshes[0];
        mesh.HasShapes = 1;
        for (int i = 0; i < 4; ++i) {
            auto* mv = reinterpret_cast<ModelBaseMeshVertex*>(data_[0].meshVertices.data() + i * kMeshStride);
            // Reversed on purpose: vertex 1 takes base position 2, so code that used the vertex
            // number in place of the position index would give wrong coordinates.
            mv->PositionIndex = 3 - i;   // base positions: (3 - i, 13 - i, 23 - i)
            basePositions_[3 * i] = float(i), basePositions_[3 * i + 1] = 10.0f + i, basePositions_[3 * i + 2] = 20.0f + i;
        }
        ModelBaseFrame& frame = base->Frames[0];
        frame.Positions = basePositions_;
        frame.PositionStride = 12;
        frame.ShapeCount = 1;
        frame.Shapes = &shape_;
        shapeVertices_[0] = {1, {1, 2, 3}, {0, 0, 0}};
        shapeVertices_[1] = {99, {5, 5, 5}, {0, 0, 0}};
        shapeMesh_ = {&mesh, 2, shapeVertices_, 0};
        shape_ = {{0, 0}, 1, &shapeMesh_};

        modelHandle_ = BuildModel(handle_, 0, 1);
        model_ = reinterpret_cast<ModelHandleRecord*>(GetHandleObject(modelHandle_));
        shapedVertices_.assign(4 * 6, 0.0f);
        model_->Meshes[0].ShapedVertices = shapedVertices_.data();
        model_->TriangleLists[0].DeviceVertexData = &device_;
        // The model deforms its own copy of the position data; the base's array stays as Fill left
        // it.
        shapedPositions_ = data_[0].positions;
        model_->TriangleLists[0].ShapedPositions = shapedPositions_.data();
        // Starts in mode 0 with a rate of 0.5; tests change the mode and rate after the build.
        state_ = {0, &shape_, 1, 0.5f};
        model_->Frames[0].ShapeStates = &state_;
        return list;
    }
    // Position of list vertex i in the per-model buffer.
    const float* BufferPosition(int i) {
        FakeBuffer* b = AsFake(device_.DeviceVertexBuffer);
        return reinterpret_cast<const float*>(b->bytes.data() + size_t(i) * model_->Base->TriangleLists[0].BufferBlock->VertexSize);
    }
    const float* CopyPosition(int i, int elementSize, int at) {
        auto* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(shapedPositions_.data()) + 15) & ~uintptr_t(15));
        return reinterpret_cast<const float*>(p + size_t(i) * elementSize + at);
    }
    // Marks both the model and its frame as changed, as an update with no change pending does
    // nothing.
    void MarkChanged() {
        model_->ShapesChanged = 1;
        model_->Frames[0].ShapesDirty = 1;
    }

    float basePositions_[12] = {};
    ModelBaseShapeVertex shapeVertices_[2] = {};
    ModelBaseShapeMesh shapeMesh_{};
    ModelBaseShape shape_{};
    ModelShapeState state_{};
    ModelAnimChannel channel_{};
    float channelRates_[1] = {1.0f};
    D3D9DeviceVertexData device_{};
    std::vector<float> shapedVertices_;
    std::vector<uint8_t> shapedPositions_;
    int modelHandle_ = -1;
    ModelHandleRecord* model_ = nullptr;
};

// The rate applied is the shape's own plus what active attachments add, and the update writes base
// position + rate x offset into the model's buffer.
TEST_F(ModelD3D9Shapes, RatesFromStateAndAttachmentsDeformTheModelsBuffer) {
    struct Case {
        const char* what;
        // Mode 0 adds attachments to the own rate, 1 takes the own rate only, and 2 switches the
        // shape off.
        int mode;
        float rate;
        int active, disabled, frozen;
        float expected;
    };
    // In the first row the own 0.5 plus a blend of 0.5 times the channel's rate of 1 gives 1,
    // which moves vertex 1 from (2, 12, 22) to (3, 14, 25).
    const Case cases[] = {
        {"own rate plus an active attachment", 0, 0.5f, 1, 0, 0, 1.0f},
        {"disabled attachment", 0, 0.5f, 1, 1, 0, 0.5f},
        {"inactive attachment", 0, 0.5f, 0, 0, 0, 0.5f},
        {"own rate only", 1, 0.5f, 1, 0, 0, 0.5f},
        {"shape off", 2, 0.5f, 1, 0, 0, 0.0f},
        {"rate below the threshold", 1, 5e-8f, 0, 0, 0, 0.0f},
        {"frozen shapes", 1, 0.5f, 0, 0, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Shaped(0);
        ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
        ASSERT_NE(device_.DeviceVertexBuffer, nullptr);   // made by the build for the base's model
        FakeBuffer* buffer = AsFake(device_.DeviceVertexBuffer);
        EXPECT_EQ(buffer->usage, DWORD(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
        EXPECT_EQ(buffer->bytes.size(), 4u * 64);
        // The build leaves the model marked as changed, so the first update fills the buffer
        // without help from the test.
        EXPECT_EQ(model_->ShapesChanged, 1);
        state_.Mode = c.mode;
        state_.Rate = c.rate;
        channel_.ShapeRates = channelRates_;
        model_->FrameAttachBlend[0] = {uint8_t(c.active), 0.5f, &channel_};
        model_->AttachSlots[0].Disabled = uint8_t(c.disabled);
        model_->ShapesFrozen = uint8_t(c.frozen);
        ASSERT_EQ(MDL_D3D9_UpdateModelShapeVertices(modelHandle_), 0);
        EXPECT_EQ(model_->ShapesChanged, 0);
        EXPECT_EQ(model_->Frames[0].ShapesDirty, 0);
        const float* p = BufferPosition(1);   // base position index 2: (2, 12, 22)
        EXPECT_FLOAT_EQ(p[0], 2 + c.expected);
        EXPECT_FLOAT_EQ(p[1], 12 + 2 * c.expected);
        EXPECT_FLOAT_EQ(p[2], 22 + 3 * c.expected);
        // Vertex 0 is not named by the shape and stays at base position 3.
        EXPECT_FLOAT_EQ(BufferPosition(0)[0], 3.0f);
        EXPECT_FLOAT_EQ(BufferPosition(0)[3], 0.5f);   // the normal stays the frame's
        // Unchanged rates touch nothing.
        const int locks = Fake().locks;
        EXPECT_EQ(MDL_D3D9_UpdateModelShapeVertices(modelHandle_), 0);
        EXPECT_EQ(Fake().locks, locks);
        ASSERT_EQ(MDL_D3D9_ReleaseBaseBuffers(handle_), 0);
        EXPECT_EQ(device_.DeviceVertexBuffer, nullptr);
        EXPECT_TRUE(Fake().live.empty());
        // The model goes before the base it was built from.
        DeleteHandle(modelHandle_, 0, 0);
        DeleteHandle(handle_, 0, 0);
    }
}

// Every list gets the deformed positions in its system-memory copy: a list
// without a buffer of its own is drawn from it, and so is one with a buffer
// whenever the programs cannot draw it (no shaders, a toon mesh under four
// lights).
TEST_F(ModelD3D9Shapes, EveryListGetsItsPositionsInTheCopy) {
    struct Case {
        const char* what;
        int type, elementSize, positionAt, shaders;
        bool ownBuffer;
    };
    // elementSize and positionAt repeat the element layouts of Fill; the free-bone row uses a
    // 20-byte element with its position at the start.
    const Case cases[] = {
        {"four-bone list without shaders", 1, 48, 16, 0, false},
        {"eight-bone list without shaders", 2, 64, 48, 0, false},
        {"free-bone list", 3, 20, 0, 1, false},
        {"rigid list with a buffer, without shaders", 0, 32, 0, 0, true},
        {"four-bone list with a buffer and shaders", 1, 48, 16, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the build, which decides by it whether a four-bone or eight-bone list gets a
        // block and with it a buffer of the model's own.
        g_GraphicsSystemState.programmableShaders = c.shaders;
        Shaped(c.type, c.elementSize);
        ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
        ASSERT_EQ(device_.DeviceVertexBuffer != nullptr, c.ownBuffer);
        state_.Mode = 1;
        // Only a build that makes the model's buffer marks the shapes as changed; without one the
        // test has to do it.
        if (!c.ownBuffer) MarkChanged();
        ASSERT_EQ(MDL_D3D9_UpdateModelShapeVertices(modelHandle_), 0);
        if (c.ownBuffer) {
            EXPECT_FLOAT_EQ(BufferPosition(1)[0], 2.5f);
        }
        for (int i = 0; i < 4; ++i) {
            const float* p = CopyPosition(i, c.elementSize, c.positionAt);
            // Half of the shape's offset (1, 2, 3) reaches vertex 1 alone: x rises by 0.5 and z by
            // 1.5.
            const float moved = i == 1 ? 0.5f : 0.0f;
            EXPECT_FLOAT_EQ(p[0], float(3 - i) + moved) << i;
            EXPECT_FLOAT_EQ(p[2], float(23 - i) + 3 * moved) << i;
        }
        if (c.ownBuffer) {
            ASSERT_EQ(MDL_D3D9_ReleaseBaseBuffers(handle_), 0);
        }
        DeleteHandle(modelHandle_, 0, 0);
        DeleteHandle(handle_, 0, 0);
        g_GraphicsSystemState.programmableShaders = 1;
    }
}

// The draw of an instanced list names every copy of its vertices, from its
// own buffer as from the block: the buffer holds them all, deformed, each
// copy with its own matrix.
TEST_F(ModelD3D9Shapes, AnInstancedListsBufferHoldsEveryCopy) {
    ModelBaseTriangleList& list = Shaped(0);
    // Set between the model's creation and the build, since the build decides by it how many
    // copies to store.
    model_->Base->UseInstancing = 1;
    list.CopiesPerBatch = 2;
    ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    ASSERT_NE(device_.DeviceVertexBuffer, nullptr);
    const int stride = list.BufferBlock->VertexSize;
    // Two copies of four vertices, in the stride of the block they stand in for.
    ASSERT_EQ(AsFake(device_.DeviceVertexBuffer)->bytes.size(), size_t(2 * 4 * stride));
    state_.Mode = 1;
    ASSERT_EQ(MDL_D3D9_UpdateModelShapeVertices(modelHandle_), 0);
    for (int k = 0; k < 2; ++k) {
        EXPECT_FLOAT_EQ(BufferPosition(4 * k + 1)[0], 2.5f) << k;   // base position (2, 12, 22), moved by half
        EXPECT_FLOAT_EQ(BufferPosition(4 * k)[0], 3.0f) << k;
        // The bone bytes follow the 12-byte position. Deforming must leave them in place, so copy
        // k still names matrix 3 k.
        const uint8_t* slot = reinterpret_cast<const uint8_t*>(BufferPosition(4 * k + 1)) + 12;
        EXPECT_EQ(slot[0], 3 * k) << k;
    }
    ASSERT_EQ(MDL_D3D9_ReleaseBaseBuffers(handle_), 0);
    DeleteHandle(modelHandle_, 0, 0);
    DeleteHandle(handle_, 0, 0);
}

// A frame whose mesh count runs past the meshes the base holds (damaged
// model data): its own shaped mesh is still made and deformed, nothing
// beyond the base's meshes is read.
TEST_F(ModelD3D9Shapes, AFrameClaimingMoreMeshesThanTheBaseHoldsShapesItsOwn) {
    Shaped(0);
    // Far more than the single mesh the base has; a loop that trusted this count would run beyond
    // the mesh array.
    model_->Base->Frames[0].MeshCount = 1 << 22;
    ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    ASSERT_NE(device_.DeviceVertexBuffer, nullptr);
    state_.Mode = 1;
    state_.Rate = 0.5f;
    MarkChanged();
    ASSERT_EQ(MDL_D3D9_UpdateModelShapeVertices(modelHandle_), 0);
    EXPECT_FLOAT_EQ(BufferPosition(1)[0], 2.5f);   // base position (2, 12, 22), moved by half
    EXPECT_FLOAT_EQ(BufferPosition(1)[2], 23.5f);
    // Put back before the release and the deletions, so that they run with the true count.
    model_->Base->Frames[0].MeshCount = 1;
    ASSERT_EQ(MDL_D3D9_ReleaseBaseBuffers(handle_), 0);
    DeleteHandle(modelHandle_, 0, 0);
    DeleteHandle(handle_, 0, 0);
}

// Failing to make the model's own buffer does not fail the base's build. The later update then
// skips the list altogether, locking nothing and leaving the system copy as it was.
TEST_F(ModelD3D9Shapes, AFailedCreationLeavesTheListUndeformedAndUntouched) {
    Shaped(0);
    Fake().creations = 0;
    Fake().failAtCreation = 2;   // after the block's vertex and index buffers
    ASSERT_EQ(MDL_D3D9_BuildBaseBuffers(handle_, 0), 0);
    EXPECT_EQ(device_.DeviceVertexBuffer, nullptr);
    // A full copy taken before the update, so that any written byte shows.
    const std::vector<uint8_t> before = shapedPositions_;
    const int locks = Fake().locks;
    state_.Mode = 1;
    MarkChanged();
    ASSERT_EQ(MDL_D3D9_UpdateModelShapeVertices(modelHandle_), 0);
    EXPECT_EQ(Fake().locks, locks);
    EXPECT_EQ(shapedPositions_, before);
    EXPECT_EQ(MDL_D3D9_CreateModelShapeBuffers(modelHandle_ ^ 0x10000, 0), -1);
    EXPECT_EQ(MDL_D3D9_UpdateModelShapeVertices(-1), -1);
    EXPECT_EQ(MDL_D3D9_ReleaseModelShapeBuffers(handle_), -1);   // a base handle is no model
}

// On the real Direct3D 9 device under Wine: the blocks get default-pool
// write-only buffers of the layout's format and size, and the library's end
// releases them with the device.
class ModelD3D9BuffersOnDevice : public ModelD3D9Buffers {
protected:
    // Left empty so that neither the fake operations nor the forced globals are in place; each
    // test starts and ends the library itself.
    void SetUp() override {}
    void TearDown() override {}
};

// Builds a rigid and a four-bone list on a real device and asks Direct3D for the descriptions of
// the buffers, then ends the library with the base still alive to see that everything is released.
TEST_F(ModelD3D9BuffersOnDevice, BlocksGetBuffersOfTheirLayout) {
    ScratchLog log;
    // Has to come before initialization, which would otherwise be free to choose Direct3D 11; it
    // is allowed again at the end for the tests that follow.
    SetDirect3D11Allowed(0);
    ASSERT_EQ(LockedInitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    EXPECT_TRUE(MDL_D3D9_VertexBuffersUsable());
    if (MDL_D3D9_VertexBuffersUsable()) {
        ModelBaseHandleRecord* base = Base(2);
        base->Materials[0].NormalMapCount = 0;
        ModelBaseTriangleList& rigid = Fill(base, 0, 0, 3, 1, 3, 3);
        Fill(base, 1, 1, 3, 0);
        ASSERT_EQ(MDL_Device_SetupBaseBuffers(handle_, 0), 0);
        ASSERT_NE(rigid.BufferBlock, nullptr);
        auto* vb = static_cast<IDirect3DVertexBuffer9*>(rigid.BufferBlock->Device.D3D9.VertexBuffer);
        auto* ib = static_cast<IDirect3DIndexBuffer9*>(rigid.BufferBlock->Device.D3D9.IndexBuffer);
        ASSERT_NE(vb, nullptr);
        ASSERT_NE(ib, nullptr);
        D3DVERTEXBUFFER_DESC vd{};
        ASSERT_EQ(vb->GetDesc(&vd), D3D_OK);
        EXPECT_EQ(vd.FVF, 0xA02D2u);
        // Three vertices of 96 bytes, as the single coordinate set is stored twice.
        EXPECT_EQ(vd.Size, 3u * 96);
        EXPECT_EQ(vd.Pool, D3DPOOL_DEFAULT);
        EXPECT_TRUE(vd.Usage & D3DUSAGE_WRITEONLY);
        D3DINDEXBUFFER_DESC id{};
        ASSERT_EQ(ib->GetDesc(&id), D3D_OK);
        EXPECT_EQ(id.Format, D3DFMT_INDEX16);
        // Three main and three outline indices of two bytes each, in one buffer.
        EXPECT_EQ(id.Size, 6u * 2);
        // The four-bone list has a block only while shaders are in use.
        EXPECT_EQ(base->TriangleLists[1].BufferBlock != nullptr, g_GraphicsSystemState.programmableShaders != 0);
    }
    // The library has to end before the log is read, because the search below needs the memory
    // dump in it.
    EXPECT_EQ(LockedTerminateLibrary(), 0);
    SetDirect3D11Allowed(1);
    const std::string text = test_support::ReadWholeFile(log.path());
    const size_t dump = text.find("Alloc memory dump");
    ASSERT_NE(dump, std::string::npos) << text;
    // The search starts at the dump's heading, so earlier mentions in the log do not count.
    EXPECT_EQ(text.find("ZaReduvO3V9", dump), std::string::npos) << text.substr(dump);
}

// A screen-mode change restarts graphics: the models go, the bases stay,
// and the new device holds their buffers again.
TEST_F(ModelD3D9BuffersOnDevice, AScreenModeChangeKeepsTheBasesAndRebuildsTheirBuffers) {
    ScratchLog log;
    SetDirect3D11Allowed(0);
    ASSERT_EQ(LockedInitializeLibrary(), 0);
    ASSERT_EQ(GraphicsApiType, 1);
    ASSERT_TRUE(MDL_D3D9_VertexBuffersUsable());
    {
        ModelBaseHandleRecord* base = Base(1);
        // The rebuild reads the geometry again, so the arrays in data_ must stay alive across the
        // mode change. The reference stays valid because the base record keeps its address.
        ModelBaseTriangleList& rigid = Fill(base, 0, 0, 3, 1);
        ASSERT_EQ(MDL_Device_SetupBaseBuffers(handle_, 0), 0);
        const int model = BuildModel(handle_);
        ASSERT_NE(model, -1);
        ASSERT_NE(rigid.BufferBlock, nullptr);
        ASSERT_EQ(ChangeScreenMode(800, 600, 32, 60), 0);
        EXPECT_EQ(GetHandleObject(model), nullptr) << "the model goes";
        ASSERT_EQ(GetModelBaseRecord(handle_), base) << "the base stays";
        // The base's own reference remains, while the instance count drops to 0 with its model.
        EXPECT_EQ(base->RefCount, 1);
        EXPECT_EQ(base->InstanceCount, 0);
        EXPECT_EQ(base->BuffersCreated, 1);
        // The block is looked up anew through the list, since the old one belonged to the device
        // that is gone.
        ASSERT_NE(rigid.BufferBlock, nullptr);
        EXPECT_NE(rigid.BufferBlock->Device.D3D9.VertexBuffer, nullptr);
        EXPECT_NE(rigid.BufferBlock->Device.D3D9.IndexBuffer, nullptr);
    }
    EXPECT_EQ(LockedTerminateLibrary(), 0);
    SetDirect3D11Allowed(1);
}

} // namespace
