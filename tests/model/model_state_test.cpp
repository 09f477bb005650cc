// Draw-state propagation through a model's frame tree (visibility, colour
// scales, opacity; which change bits a refresh clears), deep trees, and the
// matrix helpers. Expected values are worked out by hand.
#include "model_test_support.h"
#include "model/model_state.h"
#include <cmath>

using namespace DuZiz;
using namespace model_test;

namespace {

using ModelDrawState = ModelModuleTest;

bool AllClear(const ModelHandleRecord* m) {
    for (int i = 0; i < m->ChangeBitsSize / 4; ++i)
        if (m->ChangeBits[i]) return false;
    return true;
}

// The index of F(levels - 1) in Comb's frame order.
int Deepest(int levels) { return levels == 1 ? 0 : 2 * levels - 3; }

// Frame 0 root with child 1, which has child 2; frame 3 a second root.
// One mesh on each frame.
ModelHandleRecord* Tree() {
    BaseDesc desc;
    desc.frames = {FrameDesc{}, FrameDesc{0}, FrameDesc{1}, FrameDesc{}};
    desc.meshes = {MeshDesc{0}, MeshDesc{1}, MeshDesc{2}, MeshDesc{3}};
    return GetModelRecord(BuildModel(BuildModelBase(desc)));
}

TEST_F(ModelDrawState, AWholeModelChangeRefreshesEverythingAndClearsEveryBit) {
    ModelHandleRecord* m = Tree();
    m->Opacity = 0.5f;
    m->Frames[1].Opacity = 0.5f;
    m->Meshes[2].Opacity = 0.5f;
    EXPECT_EQ(MDL_RefreshDrawState(&m->Frames[2], nullptr), 0);
    EXPECT_TRUE(AllClear(m));
    const float frames[] = {0.5f, 0.25f, 0.25f, 0.5f};
    const float meshes[] = {0.5f, 0.25f, 0.125f, 0.5f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m->Frames[i].EffOpacity, frames[i]) << i;
        EXPECT_EQ(m->Meshes[i].EffOpacity, meshes[i]) << i;
        EXPECT_EQ(m->Meshes[i].TranslucencyKnown, 0);
    }
}

TEST_F(ModelDrawState, ASubtreeChangeRefreshesFromItsHighestChangedAncestor) {
    ModelHandleRecord* m = Tree();
    MDL_RefreshDrawState(&m->Frames[0], nullptr);
    // A leaf at 0.5 under a parent whose effective opacity is 0.5.
    m->Frames[1].Opacity = 0.5f;
    m->Frames[2].Opacity = 0.5f;
    MDL_MarkChanged(&m->Frames[2].DrawChangeLink);
    MDL_MarkChanged(&m->Frames[1].DrawChangeLink);
    m->Frames[3].Opacity = 0.1f;   // not marked: not recomputed
    EXPECT_EQ(MDL_RefreshDrawState(&m->Frames[2], nullptr), 0);
    EXPECT_EQ(m->Frames[1].EffOpacity, 0.5f);
    EXPECT_EQ(m->Frames[2].EffOpacity, 0.25f);
    EXPECT_EQ(m->Meshes[2].EffOpacity, 0.25f);
    EXPECT_EQ(m->Frames[3].EffOpacity, 1.0f);
    EXPECT_TRUE(AllClear(m));
}

TEST_F(ModelDrawState, InheritanceRulesAsTable) {
    struct Row {
        const char* name;
        void (*set)(ModelHandleRecord*);
        int frame;          // checked frame
        int visible;
        int hasScale;
        float scale0;       // diffuse red of the effective scales
    } rows[] = {
        {"hidden parent hides a visible child", [](ModelHandleRecord* m) { m->Frames[1].Visible = 0; }, 2, 0, 0, 0},
        {"hidden model hides every root",
         [](ModelHandleRecord* m) { m->Visible = 0; }, 3, 0, 0, 0},
        {"child without scales takes the parent's",
         [](ModelHandleRecord* m) { m->Frames[1].HasColorScale = 1, m->Frames[1].ColorScale[0] = 0.5f; }, 2, 1, 1, 0.5f},
        {"scales multiply along the path",
         [](ModelHandleRecord* m) {
             m->Frames[1].HasColorScale = 1, m->Frames[1].ColorScale[0] = 0.5f;
             m->Frames[2].HasColorScale = 1, m->Frames[2].ColorScale[0] = 2.0f;
         }, 2, 1, 1, 1.0f},
        {"model scales reach the roots",
         [](ModelHandleRecord* m) { m->HasColorScale = 1, m->ColorScale[0] = 0.25f; }, 0, 1, 1, 0.25f},
        {"own scales without any above", [](ModelHandleRecord* m) { m->Frames[2].HasColorScale = 1, m->Frames[2].ColorScale[0] = 3.0f; }, 2, 1, 1, 3.0f},
        {"no scales anywhere", [](ModelHandleRecord*) {}, 2, 1, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ModelHandleRecord* m = Tree();
        row.set(m);
        MDL_RefreshDrawState(&m->Frames[0], nullptr);
        const ModelFrame& f = m->Frames[row.frame];
        EXPECT_EQ(f.EffVisible, row.visible);
        EXPECT_EQ(f.EffHasColorScale, row.hasScale);
        if (row.hasScale) { EXPECT_EQ(f.EffColorScale[0], row.scale0); }
    }
}

TEST_F(ModelDrawState, MarkingAndMeshRefreshTouchOnlyTheirBits) {
    ModelHandleRecord* m = Tree();
    MDL_RefreshDrawState(&m->Frames[0], nullptr);
    ASSERT_TRUE(AllClear(m));
    // Marking a frame whose own bit is set leaves its descendants alone.
    *m->Frames[1].DrawChangeLink.Word |= m->Frames[1].DrawChangeLink.Descriptor->OwnMask;
    MDL_MarkChanged(&m->Frames[1].DrawChangeLink);
    EXPECT_FALSE(MDL_IsChanged(&m->Frames[2].DrawChangeLink));
    EXPECT_FALSE(MDL_IsChanged(&m->Meshes[1].DrawChangeLink));
    MDL_ClearChangedSubtree(&m->Frames[1].DrawChangeLink);
    // Marked from clear, the whole subtree is marked and nothing else.
    MDL_MarkChanged(&m->Frames[1].DrawChangeLink);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(MDL_IsChanged(&m->Frames[i].DrawChangeLink), i == 1 || i == 2) << i;
        EXPECT_EQ(MDL_IsChanged(&m->Meshes[i].DrawChangeLink), i == 1 || i == 2) << i;
    }
    MDL_ClearChangedSubtree(&m->Frames[1].DrawChangeLink);
    // A mesh refreshed alone clears its own bit only.
    m->Meshes[0].Opacity = 0.5f;
    MDL_MarkChanged(&m->Meshes[0].DrawChangeLink);
    MDL_MarkChanged(&m->Meshes[3].DrawChangeLink);
    EXPECT_EQ(MDL_RefreshDrawState(nullptr, &m->Meshes[0]), 0);
    EXPECT_EQ(m->Meshes[0].EffOpacity, 0.5f);
    EXPECT_FALSE(MDL_IsChanged(&m->Meshes[0].DrawChangeLink));
    EXPECT_TRUE(MDL_IsChanged(&m->Meshes[3].DrawChangeLink));
}

// A comb `levels` deep: frame F(k) at level k has F(k + 1) as its first
// child and a leaf beside it, so the walk keeps one entry per level. The
// frames: F(0), then F(k) and its leaf for k = 1, 2, ...; one mesh on the
// deepest. F(0) and F(1) have opacity 0.5.
ModelHandleRecord* Comb(int levels) {
    BaseDesc desc;
    desc.frames = {FrameDesc{}};
    for (int k = 1; k < levels; ++k) {
        const int parent = k == 1 ? 0 : 2 * k - 3;
        desc.frames.push_back(FrameDesc{parent});
        desc.frames.push_back(FrameDesc{parent});
    }
    desc.meshes = {MeshDesc{Deepest(levels)}};
    ModelHandleRecord* m = GetModelRecord(BuildModel(BuildModelBase(desc)));
    m->Frames[0].Opacity = 0.5f;
    m->Frames[1].Opacity = 0.5f;
    return m;
}

TEST_F(ModelDrawState, ATreeAsDeepAsTheWalkRefreshesWhole) {
    ModelHandleRecord* m = Comb(kModelRefreshStackDepth);
    EXPECT_EQ(MDL_RefreshDrawState(&m->Frames[0], nullptr), 0);
    EXPECT_EQ(m->Meshes[0].EffOpacity, 0.25f);
    EXPECT_TRUE(AllClear(m));
}

TEST_F(ModelDrawState, ADeeperTreeIsWalkedInPiecesNeverPastTheStack) {
    const int levels = kModelRefreshStackDepth + 100;
    ModelHandleRecord* m = Comb(levels);
    const int deepest = Deepest(levels);
    EXPECT_EQ(MDL_RefreshDrawState(&m->Frames[0], nullptr), -1);
    // The part below the walk's reach stays marked ...
    EXPECT_TRUE(MDL_IsChanged(&m->Frames[deepest].DrawChangeLink));
    EXPECT_TRUE(MDL_IsChanged(&m->Meshes[0].DrawChangeLink));
    EXPECT_FALSE(AllClear(m));
    // ... and the refreshes that reach it go on from there.
    for (int f = 0; f < 2 * levels - 1; ++f)
        if (MDL_IsChanged(&m->Frames[f].DrawChangeLink)) MDL_RefreshDrawState(&m->Frames[f], nullptr);
    EXPECT_EQ(m->Frames[deepest].EffOpacity, 0.25f);
    EXPECT_EQ(m->Meshes[0].EffOpacity, 0.25f);
    EXPECT_TRUE(AllClear(m));
}

TEST(ModelMatrices, CompositionAndLayoutsByHand) {
    // A translation by (1, 0, 0), then a quarter turn about z: the origin
    // goes to (0, 1, 0).
    const double translate[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const double rotate[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    double r[3][4];
    MDL_MultiplyMatrix3x4D(r, translate, rotate);
    EXPECT_DOUBLE_EQ(r[0][3], 0.0);
    EXPECT_DOUBLE_EQ(r[1][3], 1.0);
    EXPECT_DOUBLE_EQ(r[2][3], 0.0);
    // The point (1, 0, 0): to (2, 0, 0), then to (0, 2, 0).
    EXPECT_DOUBLE_EQ(r[1][0] * 1 + r[1][3], 2.0);
    EXPECT_DOUBLE_EQ(r[0][0] * 1 + r[0][3], 0.0);

    const double s3[3][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    float f4[4][4];
    MDL_Matrix3x4DTo4x4F(f4, s3);
    const float want[4][4] = {{1, 5, 9, 0}, {2, 6, 10, 0}, {3, 7, 11, 0}, {4, 8, 12, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(f4[i][j], want[i][j]) << i << j;
    double back[3][4];
    double d4[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) d4[i][j] = want[i][j];
    d4[0][3] = 99;   // the last column is ignored
    MDL_Matrix4x4DTo3x4D(back, d4);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(back[i][j], s3[i][j]) << i << j;

    // A frame matrix in floats (doubles are never set here).
    ModelMatrix3x4 frame{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) frame.f[i][j] = float(s3[i][j]);
    float g4[4][4];
    MDL_FrameMatrixTo4x4F(g4, &frame);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(g4[i][j], want[i][j]) << i << j;
    const double third[3][4] = {{1.0 / 3, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    float narrowed[3][4];
    MDL_Matrix3x4DTo3x4F(narrowed, third);
    EXPECT_EQ(narrowed[0][0], 1.0f / 3.0f);
}

} // namespace
