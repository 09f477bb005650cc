// Matrices and skinning of the Direct3D 11 model side, without a device:
// the constants' system copies stand in for the buffers.
#include "model_test_support.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_d3d11_buffers.h"
#include "model/model_d3d11_skinning.h"
#include "model/model_d3d9_skin.h"
#include "graphics/three_d/transform3d.h"
#include <cstring>

using namespace DuZiz;
using namespace model_test;

namespace {

// Exercises the Direct3D 11 matrix constants and CPU skinning on plain memory and reads the
// results back byte by byte. The fixture swaps the global constant-buffer records for ones whose
// system copies are its own arrays, so an upload lands where World and Skin can read it.
// FreeBoneList builds a base holding one vertex and points it at its own arrays; the skinning
// tests then run it through the Direct3D 11 path and, in one case, the Direct3D 9 path.
// UseDoubleMatrices has to be set before matrices are built, because it decides which member of a
// matrix is filled. The instancing test needs neither fixture nor buffers.
ModelMatrix3x4 FloatMatrix(std::initializer_list<float> rows) {
    ModelMatrix3x4 m{};
    int i = 0;
    for (float v : rows) m.f[i / 4][i % 4] = v, ++i;
    return m;
}
// Fills the double member row by row, four values to a row, so values 3, 7 and 11 are the
// translation. The tests use it only while UseDoubleMatrices is set.
ModelMatrix3x4 DoubleMatrix(std::initializer_list<double> rows) {
    ModelMatrix3x4 m{};
    int i = 0;
    for (double v : rows) m.d[i / 4][i % 4] = v, ++i;
    return m;
}

// Puts system copies in place of the matrix and skinning constants.
class D3D11ModelMatrices : public ModelModuleTest {
protected:
    void SetUp() override {
        ModelModuleTest::SetUp();
        saved_ = g_D3D11ConstantBuffers;
        savedDouble_ = UseDoubleMatrices;
        savedView_ = g_Transform3D.view;
        matrix_ = {256, nullptr, matrixBytes_, 0, nullptr, nullptr};
        // 2592 bytes is 54 matrices of 48 bytes, the most the skinning constants take.
        skin_ = {2592, nullptr, skinBytes_, 0, nullptr, nullptr};
        g_D3D11ConstantBuffers.matrix = &matrix_;
        g_D3D11ConstantBuffers.vertexModel = &skin_;
    }
    // The globals point at arrays inside this fixture, which die with it, so they are put back
    // before the base teardown and before another test runs.
    void TearDown() override {
        g_D3D11ConstantBuffers = saved_;
        UseDoubleMatrices = savedDouble_;
        g_Transform3D.view = savedView_;
        ModelModuleTest::TearDown();
    }
    // Float i of the world matrix, which starts at byte 176 of the constants. Four floats make a
    // row, so 3, 7 and 11 are the x, y and z translation.
    float World(int i) const { float v; std::memcpy(&v, matrixBytes_ + 176 + 4 * i, 4); return v; }
    // Float i of bone k; a bone takes twelve floats, 48 bytes. Skin(0, 7) is therefore row 1,
    // column 3 of the first bone, its y translation.
    float Skin(int k, int i) const { float v; std::memcpy(&v, skinBytes_ + 48 * k + 4 * i, 4); return v; }

    D3D11BaseConstantBuffers saved_{};
    int savedDouble_ = 0;
    Matrix4D savedView_{};
    unsigned char matrixBytes_[256] = {};
    unsigned char skinBytes_[2592] = {};
    D3D11ConstantBuffer matrix_{}, skin_{};
};

// Float matrices go as they are; doubles are narrowed, and folded with
// the view (translation 10, 20, 30) unless the draw is in world space.
TEST_F(D3D11ModelMatrices, WorldMatrixUploads) {
    struct Row {
        const char* what;
        int useDouble, worldSpace;
        // The matrix itself translates by (1, 2, 3); folding in the view adds (10, 20, 30) and
        // gives (11, 22, 33).
        float translation[3];
    };
    const Row rows[] = {
        {"floats", 0, 0, {1, 2, 3}},
        {"doubles in world space", 1, 1, {1, 2, 3}},
        {"doubles folded with the view", 1, 0, {11, 22, 33}},
    };
    Matrix4D view{};
    // With an identity rotation the view changes only the translation, so the scales 2, 3 and 4
    // are expected in each row of the table.
    for (int i = 0; i < 4; ++i) view.m[i][i] = 1;
    view.m[3][0] = 10, view.m[3][1] = 20, view.m[3][2] = 30;   // row-vector translation
    g_Transform3D.view = view;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        UseDoubleMatrices = r.useDouble;
        // Cleared for each row, so that the check below proves this call marked the constants for
        // upload.
        matrix_.dirty = 0;
        const ModelMatrix3x4 s = r.useDouble ? DoubleMatrix({2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3})
                                             : FloatMatrix({2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3});
        MDL_D3D11_SetWorldMatrixConstants(&s, r.worldSpace);
        EXPECT_EQ(matrix_.dirty, 1);
        EXPECT_EQ(World(0), 2.0f);
        EXPECT_EQ(World(5), 3.0f);
        EXPECT_EQ(World(10), 4.0f);
        EXPECT_EQ(World(3), r.translation[0]);
        EXPECT_EQ(World(7), r.translation[1]);
        EXPECT_EQ(World(11), r.translation[2]);
    }
}

// Bone k of the list takes the matrix its BoneList entry names; a number
// outside the frame's table gives the identity; at most 54 are written.
TEST_F(D3D11ModelMatrices, SkinMatricesFollowTheBoneList) {
    ModelMatrix3x4 bones[3] = {FloatMatrix({1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}),
                               FloatMatrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}),
                               FloatMatrix({1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1, 0})};
    void* refs[3] = {&bones[0], &bones[1], &bones[2]};
    ModelBaseFrame baseFrame{};
    // Three entries in the frame's table make bone number 7 below fall outside it.
    baseFrame.BoneMatrixRefCount = 3;
    ModelFrame frame{};
    frame.BaseFrame = &baseFrame;
    frame.BoneMatrixRefs = refs;
    ModelBaseTriangleList list{};
    list.BoneCount = 3;
    list.BoneList[0] = 2, list.BoneList[1] = 0, list.BoneList[2] = 7;
    // Fills the copy with a pattern no expected matrix produces, so bytes the call leaves alone
    // can be recognised.
    std::memset(skinBytes_, 0xFF, sizeof(skinBytes_));
    MDL_D3D11_SetSkinMatrixConstants(&frame, &list, 0);
    EXPECT_EQ(skin_.dirty, 1);
    // List bone 0 names matrix 2, which lifts y by 100; list bone 1 names matrix 0, which moves x
    // by 10.
    EXPECT_EQ(Skin(0, 7), 100.0f);
    EXPECT_EQ(Skin(1, 3), 10.0f);
    EXPECT_EQ(Skin(2, 0), 1.0f);    // identity for bone 7
    EXPECT_EQ(Skin(2, 3), 0.0f);
    EXPECT_EQ(skinBytes_[48 * 3], 0xFF);   // nothing past the list's bones

    list.BoneCount = 60;
    // Only 54 entries are filled although the count says 60, as no more than 54 matrices are to be
    // written.
    for (int k = 0; k < 54; ++k) list.BoneList[k] = k % 3;
    MDL_D3D11_SetSkinMatrixConstants(&frame, &list, 0);
    EXPECT_EQ(Skin(52, 0), 2.0f);     // 52 % 3 = 1: the scale
    EXPECT_EQ(Skin(53, 7), 100.0f);   // 53 % 3 = 2: the lift
}

// Bones of the free-bone fixture: 0 translates by (10, 0, 0), 1 scales by
// 2, 2 translates by (0, 100, 0). The vertex is (1, 2, 3), normal (0, 0, 1).
struct FreeBoneList {
    ModelBaseHandleRecord* base = nullptr;
    ModelMatrix3x4 bones[3];
    // Points into bones of the same object, so a filled FreeBoneList must stay where it is.
    void* refs[3];
    ModelFrame frame{};
    // One vertex: position at byte 0, normal at 16, then pairs of bone number and weight from byte
    // 32, eight bytes each. A 64-byte element holds four pairs.
    alignas(16) uint8_t element[64 + 16] = {};
    int32_t vertexIndices[1] = {0};
    uint8_t meshVertex[64] = {};
    float normals[9] = {0, 0, 1};
    ModelBufferBlock block{};

    // Builds a base with one mesh and hangs this object's arrays on its frame, mesh and list. The
    // object must therefore outlive the skinning calls, and UseDoubleMatrices must already have
    // the value the test wants.
    void Make(std::initializer_list<std::pair<int, float>> pairs, int maxBones) {
        BaseDesc desc;
        desc.meshes = {MeshDesc{}};
        base = GetModelBaseRecord(BuildModelBase(desc));
        const bool d = UseDoubleMatrices != 0;
        bones[0] = d ? DoubleMatrix({1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}) : FloatMatrix({1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0});
        bones[1] = d ? DoubleMatrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0}) : FloatMatrix({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0});
        bones[2] = d ? DoubleMatrix({1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1, 0})
                     : FloatMatrix({1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1, 0});
        for (int i = 0; i < 3; ++i) refs[i] = &bones[i];
        base->Frames[0].BoneMatrixRefCount = 3;
        base->Frames[0].Normals = normals;
        frame.BaseFrame = &base->Frames[0];
        frame.BoneMatrixRefs = refs;
        ModelBaseMesh& mesh = base->Meshes[0];
        mesh.Vertices = meshVertex;
        mesh.VertexStride = 36;
        mesh.VertexCount = 1;
        ModelBaseTriangleList& list = base->TriangleLists[0];
        list.VertexType = 3;
        list.VertexCount = 1;
        list.VertexIndices = vertexIndices;
        list.PositionData = element;
        list.PositionElementSize = 64;
        list.MaxBonesPerVertex = maxBones;
        const float pos[3] = {1, 2, 3}, nrm[3] = {0, 0, 1};
        std::memcpy(element, pos, 12);
        std::memcpy(element + 16, nrm, 12);
        int k = 0;
        for (auto [bone, weight] : pairs) {
            std::memcpy(element + 32 + 8 * k, &bone, 4);
            std::memcpy(element + 36 + 8 * k, &weight, 4);
            ++k;
        }
        // The list needs a block to be skinned at all; without one the call returns -1.
        block.VertexSize = 64;
        list.BufferBlock = &block;
    }
    ModelBaseTriangleList& List() { return base->TriangleLists[0]; }
    // The skinned vertices, or null until the list has been skinned and again after its cache is
    // freed.
    const float* Out() const { return static_cast<const float*>(base->TriangleLists[0].DeviceArray.D3D11VertexData); }
};

TEST_F(D3D11ModelMatrices, FreeBoneVerticesBlendTheirBones) {
    struct Row {
        const char* what;
        int useDouble;
        std::vector<std::pair<int, float>> pairs;
        int maxBones;
        float position[3];
        float normalZ;
        int missing = -1;   // the frame's table entry that points nowhere
    };
    // Half of bone 0 and half of bone 2 gives 0.5 x (11, 2, 3) + 0.5 x (1, 102, 3) = (6, 52, 3).
    // Weights are not brought to a sum of 1: bone 1 alone at 0.5 turns (2, 4, 6) into (1, 2, 3).
    // Normals keep their blended length, so half of bone 0 and half of bone 1 gives z = 0.5 + 1 =
    // 1.5.
    const std::vector<Row> rows = {
        {"weight 1 ignores the rest", 0, {{0, 1.0f}, {1, 0.5f}}, 4, {11, 2, 3}, 1},
        {"0.5, 0, 0.5 blends the first and last", 0, {{0, 0.5f}, {1, 0.0f}, {2, 0.5f}}, 4, {6, 52, 3}, 1},
        {"bone -1 ends the list", 0, {{1, 0.5f}, {-1, 0.5f}, {2, 0.5f}}, 4, {1, 2, 3}, 1},
        {"one bone per vertex", 0, {{1, 0.25f}, {2, 0.75f}}, 1, {0.5f, 1, 1.5f}, 0.5f},
        {"half of bone 0 and half of bone 1", 0, {{0, 0.5f}, {1, 0.5f}}, 2, {6.5f, 3, 4.5f}, 1.5f},
        {"doubles", 1, {{0, 0.5f}, {1, 0.5f}}, 2, {6.5f, 3, 4.5f}, 1.5f},
        {"bone out of the table keeps the vertex", 0, {{5, 1.0f}}, 1, {1, 2, 3}, 1},
        {"bone without a matrix keeps the vertex", 0, {{1, 1.0f}}, 1, {1, 2, 3}, 1, 1},
        {"second bone without a matrix keeps the vertex", 0, {{0, 0.5f}, {1, 0.5f}}, 2, {1, 2, 3}, 1, 1},
        {"doubles, bone without a matrix", 1, {{0, 0.5f}, {2, 0.5f}}, 2, {1, 2, 3}, 1, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        UseDoubleMatrices = r.useDouble;
        FreeBoneList f;
        // Make takes an initializer list and the row holds a vector, so it is called without pairs
        // and the loop below writes them into the element.
        f.Make({}, r.maxBones);
        // Has to follow Make, which fills the whole table.
        if (r.missing >= 0) f.refs[r.missing] = nullptr;
        int k = 0;
        for (auto [bone, weight] : r.pairs) {
            std::memcpy(f.element + 32 + 8 * k, &bone, 4);
            std::memcpy(f.element + 36 + 8 * k, &weight, 4);
            ++k;
        }
        // A bone without a matrix is no error: the call still returns 0 and the vertex comes out
        // as it went in.
        ASSERT_EQ(MDL_D3D11_SkinTriangleListOnCpu(&f.base->Frames[0], &f.List(), &f.frame, nullptr), 0);
        ASSERT_NE(f.Out(), nullptr);
        EXPECT_FLOAT_EQ(f.Out()[0], r.position[0]);
        EXPECT_FLOAT_EQ(f.Out()[1], r.position[1]);
        EXPECT_FLOAT_EQ(f.Out()[2], r.position[2]);
        EXPECT_FLOAT_EQ(f.Out()[5], r.normalZ);
        EXPECT_EQ(f.List().DeviceScratch.D3D11SkinnedThisDraw, 1);
        // Skinned once per draw: a second call changes nothing.
        const_cast<float*>(f.Out())[0] = -7.0f;
        // The value -7 planted in the output survives only if the call sees the flag and skips the
        // work.
        ASSERT_EQ(MDL_D3D11_SkinTriangleListOnCpu(&f.base->Frames[0], &f.List(), &f.frame, nullptr), 0);
        EXPECT_EQ(f.Out()[0], -7.0f);
        MDL_D3D11_FreeTriangleListSkinCache(&f.List());
        EXPECT_EQ(f.List().DeviceArray.D3D11VertexData, nullptr);
    }
}

// One free-bone element feeds both interfaces: position at 0, normal at 16,
// bone 0 at 32 and weight 0 at 36, in a 48-byte element.
TEST_F(D3D11ModelMatrices, FreeBoneElementReadsAlikeOnBothInterfaces) {
    UseDoubleMatrices = 0;
    FreeBoneList f;
    f.Make({{0, 1.0f}}, 1);
    // 48 bytes leave room for two pairs after the normal. With a single vertex the smaller step
    // moves no data.
    f.List().PositionElementSize = 48;
    ASSERT_EQ(MDL_D3D11_SkinTriangleListOnCpu(&f.base->Frames[0], &f.List(), &f.frame, nullptr), 0);
    ASSERT_NE(f.Out(), nullptr);
    // Copied out first, because freeing the cache takes the output away.
    const float d3d11[6] = {f.Out()[0], f.Out()[1], f.Out()[2], f.Out()[3], f.Out()[4], f.Out()[5]};
    MDL_D3D11_FreeTriangleListSkinCache(&f.List());

    // A copy of the list, so that the Direct3D 9 pointers and stride do not disturb the one the
    // base holds.
    ModelBaseTriangleList list = f.List();
    float cpu[20] = {};
    list.DeviceScratch = {};
    list.DeviceScratch.D3D9CpuVertices = cpu;
    list.CpuVertexStride = sizeof(cpu);
    ASSERT_EQ(MDL_D3D9_SkinList(&list, f.element, f.refs, 3, 0), 0);
    const float expected[6] = {11, 2, 3, 0, 0, 1};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(d3d11[k], expected[k]) << "Direct3D 11, " << k;
        EXPECT_FLOAT_EQ(cpu[k], expected[k]) << "Direct3D 9, " << k;
    }
}

// Null BufferBlock is reported as -1, and no output array is left behind.
TEST_F(D3D11ModelMatrices, FreeBoneListWithoutABlockIsLeftAlone) {
    FreeBoneList f;
    f.Make({{0, 1.0f}}, 1);
    f.List().BufferBlock = nullptr;
    EXPECT_EQ(MDL_D3D11_SkinTriangleListOnCpu(&f.base->Frames[0], &f.List(), &f.frame, nullptr), -1);
    EXPECT_EQ(f.Out(), nullptr);
}

// Instanced copies per draw call: CopiesPerBatch, capped by the 54
// matrices of the constants.
TEST(D3D11ModelInstancing, CopiesAreSplitIntoCalls) {
    struct Row {
        int type, bones, copiesPerBatch, copyCount;
        std::vector<int> calls;
    };
    // A rigid copy uses one matrix, a skinned copy BoneCount of them. Four bones allow 54 / 4 = 13
    // copies, so 30 copies become 13, 13 and 4. With 60 bones the division gives 0, which is
    // raised to one copy per call, as is a CopiesPerBatch of 0. No copies give no calls.
    const Row rows[] = {
        {0, 0, 54, 130, {54, 54, 22}},
        {0, 0, 60, 130, {54, 54, 22}},
        {1, 4, 20, 30, {13, 13, 4}},
        {1, 4, 5, 12, {5, 5, 2}},
        {2, 60, 3, 2, {1, 1}},
        {0, 0, 0, 2, {1, 1}},
        {0, 0, 54, 0, {}},
    };
    for (const Row& r : rows) {
        ModelBaseTriangleList list{};
        list.VertexType = uint16_t(r.type);
        list.BoneCount = r.bones;
        list.CopiesPerBatch = r.copiesPerBatch;
        EXPECT_EQ(MDL_D3D11_InstancedCalls(r.copyCount, list), r.calls)
            << r.type << " " << r.bones << " " << r.copiesPerBatch << " " << r.copyCount;
    }
}

} // namespace
