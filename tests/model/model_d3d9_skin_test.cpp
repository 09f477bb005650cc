// The Direct3D 9 model side's software skinning: blended positions and
// normals worked out by hand, refused lists, and the normal check.
#include "model/model_d3d9_buffers.h"
#include "model/model_d3d9_skin.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

// M0 moves by (10, 0, 0), M1 by (0, 20, 0), M2 scales by 2 (3 x 4 rows).
const float kM0[12] = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0};
const float kM1[12] = {1, 0, 0, 0, 0, 1, 0, 20, 0, 0, 1, 0};
const float kM2[12] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};

// Slots index the list's BoneList, not the frame's references directly. Type 1 uses the first four
// weights and slots, type 2 all eight.
struct Vertex {
    float weights[8];
    uint8_t slots[8];
};
// Copied into the elements as raw bytes, so it must stay 8 bytes: index, then weight. The index
// picks a frame reference directly, without BoneList.
struct FreeEntry {
    int32_t index;
    float weight;
};

// A list of one vertex at (1, 1, 1) with normal (0, 0, 1).
struct SkinFixture {
    ModelBaseTriangleList list{};
    // The 16 spare bytes leave a full 256 after the start is moved up to a 16-byte boundary.
    std::vector<uint8_t> elements = std::vector<uint8_t>(256 + 16, 0);
    // The 0xEE fill shows which bytes the skinning wrote and which it left alone.
    std::vector<uint8_t> cpu = std::vector<uint8_t>(80, 0xEE);
    float m0[12], m1[12], m2[12];
    double d0[12], d1[12], d2[12];
    // These point into the fixture's own arrays, so a copied fixture would still refer to the
    // original's matrices.
    void* refs[6] = {};

    SkinFixture(int type, const Vertex& v, bool doubles = false) {
        std::memcpy(m0, kM0, 48), std::memcpy(m1, kM1, 48), std::memcpy(m2, kM2, 48);
        for (int i = 0; i < 12; ++i) d0[i] = kM0[i], d1[i] = kM1[i], d2[i] = kM2[i];
        // Frame references: BoneList maps slots 0, 1, 2 to refs 3, 4, 1.
        refs[3] = doubles ? static_cast<void*>(d0) : m0;
        refs[4] = doubles ? static_cast<void*>(d1) : m1;
        refs[1] = doubles ? static_cast<void*>(d2) : m2;
        // Entries the bone list does not name get a valid matrix too, since a free-bone list may
        // reach any of the six.
        refs[0] = refs[2] = refs[5] = refs[3];
        list.VertexType = uint16_t(type);
        list.VertexCount = 1;
        list.BoneCount = 3;
        list.BoneList[0] = 3, list.BoneList[1] = 4, list.BoneList[2] = 1;
        list.CpuVertexStride = 80;
        list.DeviceScratch.D3D9CpuVertices = cpu.data();
        uint8_t* e = MDL_D3D9_Align16(elements.data());
        const float pos[3] = {1, 1, 1}, nrm[3] = {0, 0, 1};
        if (type == 1) {
            // 48 bytes: four weights, position at 16, normal at 32. The slots sit at 44, right
            // after the normal's three floats.
            std::memcpy(e, v.weights, 16);
            std::memcpy(e + 16, pos, 12);
            std::memcpy(e + 32, nrm, 12);
            std::memcpy(e + 44, v.slots, 4);
        } else {
            // 64 bytes: eight weights, normal at 32, position at 48. The slots are split, four
            // behind the normal at 44 and four behind the position at 60.
            std::memcpy(e, v.weights, 32);
            std::memcpy(e + 32, nrm, 12);
            std::memcpy(e + 44, v.slots, 4);
            std::memcpy(e + 48, pos, 12);
            std::memcpy(e + 60, v.slots + 4, 4);
        }
    }
    const float* Out() const { return reinterpret_cast<const float*>(cpu.data()); }
};

TEST(ModelD3D9Skin, BlendsPositionsAndNormals) {
    struct Case {
        const char* what;
        int type;
        Vertex v;
        float expected[6];
    };
    // Expected values are position, then normal. Weights are used as given: 0.4 + 0.4 on slot 0
    // gives 0.8 x (11, 1, 1). Normals are not brought back to length 1, so M2's doubling gives 0.5
    // + 0.25 + 0.5 = 1.25. In the last case slot 9 is past the three bones but has weight 0, so
    // the list is still accepted.
    const Case cases[] = {
        {"weight 1 takes slot 0 alone", 1, {{1.0f, 0.3f}, {0, 1}}, {11, 1, 1, 0, 0, 1}},
        // 0.5 (11, 1, 1) + 0.25 (1, 21, 1) + 0.25 (2, 2, 2); slot 3 names no bone and is not read.
        {"three weights", 1, {{0.5f, 0.25f, 0.25f, 0}, {0, 1, 2, 200}}, {6.25f, 6.25f, 1.25f, 0, 0, 1.25f}},
        {"weights summing to 0.8", 1, {{0.4f, 0.4f}, {0, 0}}, {8.8f, 0.8f, 0.8f, 0, 0, 0.8f}},
        {"second slot group", 2, {{0.5f, 0, 0, 0, 0, 0, 0, 0.5f}, {0, 9, 9, 9, 9, 9, 9, 1}}, {6, 11, 1, 0, 0, 1}},
    };
    for (const Case& c : cases)
        for (bool doubles : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (doubles ? " (double)" : ""));
            SkinFixture f(c.type, c.v, doubles);
            // The elements go in unaligned, although the fixture wrote them from the aligned
            // address; the skinning has to find the same start.
            ASSERT_EQ(MDL_D3D9_SkinList(&f.list, f.elements.data(), f.refs, 6, doubles), 0);
            for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(f.Out()[k], c.expected[k]) << k;
            EXPECT_EQ(f.cpu[24], 0xEE);   // colours untouched
        }
}

TEST(ModelD3D9Skin, FreeBoneEntriesEndAtMinusOne) {
    struct Case {
        int maxBones;
        FreeEntry entries[3];
        float expected[3];
    };
    // The second case allows one bone, so only 0.6 x (11, 1, 1) is summed. In the third, index 77
    // is past the six references but comes after a weight of 1, so it does not cause a refusal.
    const Case cases[] = {
        {3, {{2, 0.6f}, {4, 0.4f}, {-1, 0}}, {7, 9, 1}},        // 0.6 M0 + 0.4 M1
        {1, {{2, 0.6f}, {4, 0.4f}, {-1, 0}}, {6.6f, 0.6f, 0.6f}},
        {3, {{1, 1.0f}, {77, 0.5f}, {-1, 0}}, {2, 2, 2}},       // weight 1: the rest is ignored
    };
    for (const Case& c : cases) {
        SkinFixture f(1, Vertex{});
        f.list.VertexType = 3;
        f.list.MaxBonesPerVertex = c.maxBones;
        // 32 bytes of position and normal plus three entries of 8.
        f.list.PositionElementSize = 56;
        f.refs[2] = f.m0, f.refs[4] = f.m1;
        uint8_t* e = MDL_D3D9_Align16(f.elements.data());
        // Position at 0, normal at 16, entries from 32.
        const float head[8] = {1, 1, 1, 0, 0, 0, 1, 0};
        std::memcpy(e, head, 32);
        std::memcpy(e + 32, c.entries, sizeof(c.entries));
        ASSERT_EQ(MDL_D3D9_SkinList(&f.list, f.elements.data(), f.refs, 6, 0), 0) << c.maxBones;
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(f.Out()[k], c.expected[k]) << c.maxBones << " " << k;
    }
}

// Lists that would read a matrix the frame does not have are refused whole.
TEST(ModelD3D9Skin, ListsNamingMissingMatricesAreRefused) {
    struct Case {
        const char* what;
        void (*spoil)(SkinFixture&);
    };
    const Case cases[] = {
        {"bone count past the palette", [](SkinFixture& f) { f.list.BoneCount = 55; }},
        {"bone list past the references", [](SkinFixture& f) { f.list.BoneList[1] = 6; }},
        {"weighted slot past the bone count",
         [](SkinFixture& f) { MDL_D3D9_Align16(f.elements.data())[45] = 3; }},
        {"free-bone index past the references",
         [](SkinFixture& f) {
             // 40 bytes hold exactly one entry, so the index is the only fault: 6 is the first
             // past the six references. The too-short case below keeps 40 bytes but claims two
             // bones, which need 48.
             f.list.VertexType = 3, f.list.MaxBonesPerVertex = 1, f.list.PositionElementSize = 40;
             const FreeEntry bad = {6, 0.5f};
             std::memcpy(MDL_D3D9_Align16(f.elements.data()) + 32, &bad, 8);
         }},
        {"free-bone elements too short",
         [](SkinFixture& f) { f.list.VertexType = 3, f.list.MaxBonesPerVertex = 2, f.list.PositionElementSize = 40; }},
        {"no CPU vertices", [](SkinFixture& f) { f.list.DeviceScratch.D3D9CpuVertices = nullptr; }},
    };
    for (const Case& c : cases) {
        SkinFixture f(1, Vertex{{0.5f, 0.5f}, {0, 1}});
        c.spoil(f);
        EXPECT_EQ(MDL_D3D9_SkinList(&f.list, f.elements.data(), f.refs, 6, 0), -1) << c.what;
        // The first output byte is still the fill, so a refused list has written no position.
        EXPECT_EQ(f.cpu[0], 0xEE) << c.what;
    }
}

// Scales on both sides of 1 count, while a deviation as small as 0.0004 is tolerated.
TEST(ModelD3D9Skin, ScaledBonesAskForNormalisedNormals) {
    const struct { float scale; bool normalise; } cases[] = {{1.02f, true}, {1.0004f, false}, {0.99f, true}, {1.0f, false}};
    for (const auto& c : cases)
        for (bool doubles : {false, true}) {
            SkinFixture f(1, Vertex{{1.0f}, {0}}, doubles);
            // The vertex gives its whole weight to slot 0, yet scaling slot 2's matrix changes the
            // answer: the check goes by the bones the list names, not by the weights.
            f.m2[0] = f.m2[5] = f.m2[10] = c.scale;
            f.d2[0] = f.d2[5] = f.d2[10] = c.scale;
            EXPECT_EQ(MDL_D3D9_SkinNeedsNormalising(&f.list, f.refs, 6, doubles), c.normalise) << c.scale;
            // A free-bone list checks every matrix of the frame.
            f.list.VertexType = 3;
            EXPECT_EQ(MDL_D3D9_SkinNeedsNormalising(&f.list, f.refs, 6, doubles), c.normalise) << c.scale;
        }
}

} // namespace
