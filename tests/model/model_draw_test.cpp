// The deferred model draw against a recording interface side: which meshes
// are drawn in which order (opaque, translucent, last pass; by material),
// the translucency rules, frame culling, and what the flush leaves behind.
#include "model_test_support.h"
#include "core/tracked_memory.h"
#include "graphics/draw/draw_state.h"
#include "graphics/three_d/transform3d.h"
#include "model/model_state.h"
#include <cmath>
#include <limits>

using namespace DuZiz;
using namespace model_test;

namespace {

// The two helpers share the fixture's state: Build leaves the new model in handle_ and in
// DrawnModel(), and Flush then makes a model pending and hands back what the recording side noted.
// DrawnModel() has to name the model being flushed, so a test with two models switches it itself
// before flushing the other one.
class ModelDraw : public ModelModuleTest {
protected:
    // Builds, draws through the flush and returns the recorded calls.
    ModelHandleRecord* Build(const BaseDesc& desc) {
        handle_ = BuildModel(BuildModelBase(desc));
        ModelHandleRecord* model = GetModelRecord(handle_);
        DrawnModel() = model;
        return model;
    }
    std::vector<std::string> Flush(ModelHandleRecord* model) {
        // Calls left from an earlier flush would otherwise stand in front of this one's. The list
        // is returned by value, so a caller's copy survives the next clear.
        Calls().clear();
        PendingDrawModel = model;
        // These are EXPECT checks rather than ASSERT ones, because ASSERT cannot be used in a
        // function that returns a value. The recorded calls are still compared when the flush
        // fails.
        EXPECT_EQ(MDL_FlushPendingDraw(), 0);
        EXPECT_EQ(PendingDrawModel, nullptr);
        return Calls();
    }
    int handle_ = -1;
};

// In MeshDesc the first number is the frame and the second the material, so these meshes differ by
// their index alone. Frames and materials stay at the BaseDesc defaults.
BaseDesc MeshesOnOneFrame(int count) {
    BaseDesc desc;
    for (int i = 0; i < count; ++i) desc.meshes.push_back(MeshDesc{0, 0});
    return desc;
}

TEST_F(ModelDraw, NothingPendingDrawsNothing) {
    PendingDrawModel = nullptr;
    EXPECT_EQ(MDL_FlushPendingDraw(), 0);
    EXPECT_TRUE(Calls().empty());
}

// Meshes 0 and 1 are made translucent and 2 and 3 stay opaque. In mode 0 this gives the opaque 2
// and 3 in index order, then 1, then 0, which is held back by its last-pass flag. Mode 1 keeps the
// translucent part of that order and mode 2 the opaque part.
TEST_F(ModelDraw, OpaqueThenTranslucentThenLastPassByPassMode) {
    BaseDesc desc = MeshesOnOneFrame(4);
    desc.meshes[0].drawInLastPass = 1;   // translucent, drawn last
    desc.meshes[3].drawInLastPass = 1;   // opaque: the flag does not matter
    ModelHandleRecord* model = Build(desc);
    model->Meshes[0].Opacity = 0.5f;
    // A blend mode other than 1 is enough to make a mesh translucent, even at full opacity.
    model->Meshes[1].BlendMode = 2;
    struct Row { int mode; std::vector<std::string> draws; } rows[] = {
        {0, {"Draw 2", "Draw 3", "Draw 1", "Draw 0"}},
        {1, {"Draw 1", "Draw 0"}},
        {2, {"Draw 2", "Draw 3"}},
    };
    // One model serves the three modes, so the differences between the rows come from the pass
    // mode and not from the way the model was built.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mode);
        g_ModelModule.ModelDrawPassMode = row.mode;
        std::vector<std::string> want = {"Begin"};
        want.insert(want.end(), row.draws.begin(), row.draws.end());
        want.push_back("End");
        EXPECT_EQ(Flush(model), want);
    }
    // The pass mode is module state and outlives the model, so it goes back to 0 for whatever is
    // drawn next.
    g_ModelModule.ModelDrawPassMode = 0;
}

// The meshes use materials 2, 0, 2 and 1. Material 0 gives mesh 1, material 1 gives mesh 3, and
// material 2 gives meshes 0 and 2 in the order they were gathered.
TEST_F(ModelDraw, SortingByMaterialKeepsGatheringOrderWithinAnIndex) {
    BaseDesc desc;
    desc.materialCount = 3;
    desc.sortMeshesByMaterial = 1;
    desc.meshes = {MeshDesc{0, 2}, MeshDesc{0, 0}, MeshDesc{0, 2}, MeshDesc{0, 1}};
    ModelHandleRecord* model = Build(desc);
    model->Meshes[0].Opacity = 0.5f;   // translucency does not count when sorting
    EXPECT_EQ(Flush(model), (std::vector<std::string>{"Begin", "Draw 1", "Draw 3", "Draw 0", "Draw 2", "End"}));
    // Mode 1 asks for the translucent meshes. With sorting on none is drawn, although mesh 0 has
    // opacity 0.5, while the begin and end steps still run.
    g_ModelModule.ModelDrawPassMode = 1;
    EXPECT_EQ(Flush(model), (std::vector<std::string>{"Begin", "End"}));
    g_ModelModule.ModelDrawPassMode = 0;
}

// Each row starts from a fresh mesh that counts as opaque and changes just what its name says.
// Rows that set two conflicting inputs show which one decides.
TEST_F(ModelDraw, TranslucencyTakesTheFirstRuleThatApplies) {
    struct Row {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers. They receive
        // the new model and its mesh 0.
        void (*set)(ModelHandleRecord*, ModelMesh*);
        int translucent;
    } rows[] = {
        {"blend mode 1, parameter 255, alpha 1, opacity 1, no texture", [](ModelHandleRecord*, ModelMesh*) {}, 0},
        {"opacity 0.999", [](ModelHandleRecord*, ModelMesh* m) { m->Opacity = 0.999f; }, 1},
        {"mesh blend mode 0", [](ModelHandleRecord*, ModelMesh* m) { m->BlendMode = 0; }, 1},
        {"material blend parameter 254", [](ModelHandleRecord*, ModelMesh* m) { m->Material->BlendParam = 254; }, 1},
        {"mesh parameter 255 over material 254",
         [](ModelHandleRecord*, ModelMesh* m) { m->Material->BlendParam = 254, m->BlendParam = 255; }, 0},
        {"diffuse alpha 0.5", [](ModelHandleRecord*, ModelMesh* m) { m->Material->Diffuse[3] = 0.5f; }, 1},
        {"vertex colour opaque hides diffuse alpha",
         [](ModelHandleRecord*, ModelMesh* m) {
             // The same diffuse alpha makes the mesh translucent in the row above. With vertex
             // colours in use it is ignored, and the base mesh's HasTranslucentVertex, unset here,
             // gives the answer.
             m->Material->Diffuse[3] = 0.5f;
             const_cast<ModelBaseMesh*>(m->BaseMesh)->UsesVertexColor = 1;
         }, 0},
        {"vertex colour translucent",
         [](ModelHandleRecord*, ModelMesh* m) {
             const_cast<ModelBaseMesh*>(m->BaseMesh)->UsesVertexColor = 1;
             const_cast<ModelBaseMesh*>(m->BaseMesh)->HasTranslucentVertex = 1;
         }, 1},
        {"vertex colour opaque, opacity 0.5",
         [](ModelHandleRecord*, ModelMesh* m) {
             // Vertex colours replace the diffuse alpha but not the opacity, so 0.5 still makes
             // the mesh translucent.
             const_cast<ModelBaseMesh*>(m->BaseMesh)->UsesVertexColor = 1;
             m->Opacity = 0.5f;
         }, 1},
        {"colour scale alpha 0.5 from the model",
         [](ModelHandleRecord* model, ModelMesh*) { model->HasColorScale = 1, model->ColorScale[3] = 0.5f; }, 1},
        {"colour scale alpha 0.5 on the ambient only",
         [](ModelHandleRecord* model, ModelMesh*) { model->HasColorScale = 1, model->ColorScale[7] = 0.5f; }, 0},
        {"not-a-number opacity",
         [](ModelHandleRecord*, ModelMesh* m) { m->Opacity = std::numeric_limits<float>::quiet_NaN(); }, 1},
        {"first layer's base texture has alpha",
         [](ModelHandleRecord* model, ModelMesh* m) {
             // Texture 1 is used rather than 0, so a layer that was left alone does not point at
             // the texture being changed.
             m->Material->DiffuseLayerCount = 1, m->Material->DiffuseLayers[0].Texture = 1;
             model->Textures[1].BaseTexture->HasAlpha = 1;
         }, 1},
        {"alternative image without alpha replaces it",
         [](ModelHandleRecord* model, ModelMesh* m) {
             // The base image's alpha flag is set on purpose: with the alternative image in use it
             // must be passed over, and the alternative's own flag is unset.
             m->Material->DiffuseLayerCount = 1, m->Material->DiffuseLayers[0].Texture = 1;
             model->Textures[1].BaseTexture->HasAlpha = 1;
             model->Textures[1].BaseTexture->UseAltGraph = 1;
         }, 0},
        {"own image's alpha comes before the base's",
         [](ModelHandleRecord* model, ModelMesh* m) {
             // The base texture's alpha flag stays unset here, so the 1 can come from the model's
             // own image alone.
             m->Material->DiffuseLayerCount = 1, m->Material->DiffuseLayers[0].Texture = 1;
             model->Textures[1].HasOwnGraph = 1, model->Textures[1].OwnHasAlpha = 1;
         }, 1},
        {"user image without alpha comes first",
         [](ModelHandleRecord* model, ModelMesh* m) {
             // Own image and user image are both switched on. The own one has alpha, so a result
             // of 0 means that the user image was asked first.
             m->Material->DiffuseLayerCount = 1, m->Material->DiffuseLayers[0].Texture = 1;
             model->Textures[1].HasOwnGraph = 1, model->Textures[1].OwnHasAlpha = 1;
             model->Textures[1].UseUserGraph = 1;
         }, 0},
        {"second layer's alpha does not count",
         [](ModelHandleRecord* model, ModelMesh* m) {
             // Layer 0 keeps its default texture, which has no alpha. Texture 1 with its alpha is
             // reached through layer 1 alone.
             m->Material->DiffuseLayerCount = 2, m->Material->DiffuseLayers[1].Texture = 1;
             model->Textures[1].BaseTexture->HasAlpha = 1;
         }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BaseDesc desc = MeshesOnOneFrame(1);
        // Two textures are needed because the rows about layers refer to texture index 1.
        desc.textureCount = 2;
        // The rows also write into the base's meshes and textures, so base and model are built
        // anew for each row; otherwise one row's settings would leak into the next.
        ModelHandleRecord* model = Build(desc);
        row.set(model, &model->Meshes[0]);
        EXPECT_EQ(MDL_ComputeMeshTranslucency(handle_, 0), row.translucent);
        EXPECT_EQ(model->Meshes[0].TranslucencyKnown, 1);
        // Cached until the mesh's draw state changes.
        model->Meshes[0].Opacity = 0.25f;
        // Opacity 0.25 would make the mesh translucent, so a row expecting 0 still gets 0 only
        // because the stored answer is used.
        EXPECT_EQ(MDL_ComputeMeshTranslucency(handle_, 0), row.translucent);
        // Marking the mesh's draw state drops the stored answer. The next call sees opacity 0.25
        // and returns 1, whatever the row expected before.
        MDL_MarkChanged(&model->Meshes[0].DrawChangeLink);
        EXPECT_EQ(MDL_ComputeMeshTranslucency(handle_, 0), 1);
    }
    // The model has one mesh, so index 1 is the first one out of range. Refusals return -1 and
    // cannot be mistaken for the answers 0 and 1.
    EXPECT_EQ(MDL_ComputeMeshTranslucency(handle_, 1), -1);
    EXPECT_EQ(MDL_ComputeMeshTranslucency(handle_, -1), -1);
    EXPECT_EQ(MDL_ComputeMeshTranslucency(handle_ + 1, 0), -1);
}

// The frustum test of the culling test: records each box and calls a box
// outside when its first corner's x is beyond 50.
std::vector<std::vector<float>>& Boxes() {
    // The frustum test is called through a plain function pointer and cannot carry state of its
    // own, so the boxes are kept in this static. It outlives a flush, and the test clears it
    // before each one it looks at.
    static std::vector<std::vector<float>> boxes;
    return boxes;
}
int RecordingFrustum(const Vector3F corners[8]) {
    std::vector<float> box;
    // The eight corners become 24 floats in the order received, x, y, z for each corner, so a
    // whole box can be compared at once.
    for (int i = 0; i < 8; ++i) box.insert(box.end(), {corners[i].x, corners[i].y, corners[i].z});
    Boxes().push_back(box);
    return corners[0].x > 50 ? 1 : 0;
}

TEST_F(ModelDraw, FramesOutsideTheViewAreSkippedUnlessCullingIsOff) {
    // The hook is a global pointer, so the previous function is put back at the end of the test.
    auto* saved = ModelBoxOutsideFrustum;
    ModelBoxOutsideFrustum = &RecordingFrustum;
    BaseDesc desc;
    desc.frames = {FrameDesc{}, FrameDesc{}, FrameDesc{}, FrameDesc{}};
    // The six box limits are all different numbers (0, 1, 2 and 10, 11, 12), so a swapped axis or
    // corner shows up in the recorded box.
    desc.frames[0].boxMin[0] = 0, desc.frames[0].boxMin[1] = 1, desc.frames[0].boxMin[2] = 2;
    desc.frames[0].boxMax[0] = 10, desc.frames[0].boxMax[1] = 11, desc.frames[0].boxMax[2] = 12;
    desc.frames[2].noCulling = 1;
    // Frame 3 has no meshes: never tested.
    desc.meshes = {MeshDesc{0}, MeshDesc{1}, MeshDesc{2}};
    ModelHandleRecord* model = Build(desc);
    // Frame 0 moved by (100, 0, 0): outside. Frame 2 too, but never culled.
    model->Frames[0].LocalToWorld.f[0][3] = 100;
    // The fourth column of the matrix holds the translation, so f[0][3] moves the frame along x.
    model->Frames[2].LocalToWorld.f[0][3] = 100;

    Boxes().clear();
    EXPECT_EQ(Flush(model), (std::vector<std::string>{"Begin", "Draw 1", "Draw 2", "End"}));
    // The two boxes belong to frames 0 and 1. Frame 2 is drawn without being tested, because of
    // its noCulling flag.
    ASSERT_EQ(Boxes().size(), 2u);
    // Adding 100 to x turns the limits 0 and 10 into 100 and 110. The first corner is the box
    // minimum (100, 1, 2); its x is above 50, so mesh 0 is skipped.
    EXPECT_EQ(Boxes()[0], (std::vector<float>{100, 1, 2, 110, 1, 2, 110, 11, 2, 100, 11, 2,
                                               100, 11, 12, 100, 1, 12, 110, 1, 12, 110, 11, 12}));

    // Each round switches on one of two conditions that turn culling off. Both are cleared at the
    // end of the round, so the second is tested without the first.
    for (int which : {0, 1}) {
        SCOPED_TRACE(which ? "drawing into a shadow map" : "instanced base");
        if (which) g_Transform3D.shadow.passActive = 1; else model->Base->UseInstancing = 1;
        Boxes().clear();
        EXPECT_EQ(Flush(model), (std::vector<std::string>{"Begin", "Draw 0", "Draw 1", "Draw 2", "End"}));
        // Mesh 0 is drawn again because the frustum test is not called at all, not because it gave
        // another answer.
        EXPECT_TRUE(Boxes().empty());
        g_Transform3D.shadow.passActive = 0;
        model->Base->UseInstancing = 0;
    }
    ModelBoxOutsideFrustum = saved;
}

TEST_F(ModelDraw, HiddenNodesAreNotDrawn) {
    BaseDesc desc;
    desc.frames = {FrameDesc{}, FrameDesc{0}, FrameDesc{}};
    desc.meshes = {MeshDesc{0}, MeshDesc{0}, MeshDesc{1}, MeshDesc{2}};
    ModelHandleRecord* model = Build(desc);
    // Meshes 0 and 1 go with frame 0, mesh 2 with its child frame 1, and mesh 3 by its own flag on
    // the otherwise visible frame 2.
    model->Frames[0].Visible = 0;   // hides frame 1 below it too
    model->Meshes[3].Visible = 0;
    EXPECT_EQ(Flush(model), (std::vector<std::string>{"Begin", "End"}));
    // Frame 0 shown again: only its subtree is marked and refreshed.
    model->Frames[0].Visible = 1;
    // Visible was written directly into the record, so the change has to be marked before the
    // flush takes it up. Mesh 3 stays out, since its own flag is still 0.
    MDL_MarkChanged(&model->Frames[0].DrawChangeLink);
    EXPECT_EQ(Flush(model), (std::vector<std::string>{"Begin", "Draw 0", "Draw 1", "Draw 2", "End"}));
}

// A frame whose mesh count runs past the meshes the model holds (damaged
// model data) has only the meshes that are there refreshed and drawn;
// those of the first frame and of the others are unaffected.
TEST_F(ModelDraw, AFrameClaimingMoreMeshesThanTheModelHoldsDrawsOnlyItsOwn) {
    BaseDesc desc;
    desc.frames = {FrameDesc{}, FrameDesc{0}};
    desc.meshes = {MeshDesc{0}, MeshDesc{1}, MeshDesc{1}};
    // Frame 1 really has two meshes. A claim of 3 is the nearest wrong count, and 1 << 22
    // (4194304) would lead far outside the mesh array if it were followed.
    for (int claimed : {3, 1 << 22}) {
        SCOPED_TRACE(claimed);
        ModelHandleRecord* model = Build(desc);
        // The count is falsified after building, so the model itself is laid out for its three
        // real meshes.
        model->Base->Frames[1].MeshCount = claimed;
        EXPECT_EQ(Flush(model), (std::vector<std::string>{"Begin", "Draw 0", "Draw 1", "Draw 2", "End"}));
        // A change of the frame refreshes only its own meshes too.
        model->Frames[1].Opacity = 0.5f;
        MDL_MarkChanged(&model->Frames[1].DrawChangeLink);
        EXPECT_EQ(Flush(model), (std::vector<std::string>{"Begin", "Draw 0", "Draw 1", "Draw 2", "End"}));
        // Mesh 2 is the last real mesh of frame 1 and takes the frame's 0.5. Mesh 0 on frame 0
        // keeps 1.0, so the refresh stayed inside the frame's range.
        EXPECT_EQ(model->Meshes[2].EffOpacity, 0.5f);
        EXPECT_EQ(model->Meshes[0].EffOpacity, 1.0f);
        model->Base->Frames[1].MeshCount = 2;
    }
}

TEST_F(ModelDraw, TheFlushRestoresTheShaderColourAndClearsTheCopies) {
    ModelHandleRecord* model = Build(MeshesOnOneFrame(1));
    SetShaderColor(10, 20, 30);
    model->CopyCount = 3;
    // The begin step flushes again (the recording side does): the model is
    // not drawn twice.
    EXPECT_EQ(Flush(model), (std::vector<std::string>{"Begin", "Draw 0", "End"}));
    // The colour is set again just before the second flush, so the values read below can be
    // checked against 1, 2, 3.
    SetShaderColor(1, 2, 3);
    EXPECT_EQ(Flush(model).size(), 3u);
    int r = 0, g = 0, b = 0;
    GetShaderColor(&r, &g, &b);
    // The three parts are packed into one number: 1 * 10000 + 2 * 100 + 3 = 10203. A wrong part
    // shows in its own pair of digits.
    EXPECT_EQ(r * 10000 + g * 100 + b, 10203);
    EXPECT_EQ(model->CopyCount, 0);
    SetShaderColor(0, 0, 0);
}

TEST_F(ModelDraw, TheWorkBufferGrowsOnlyForMoreMeshes) {
    ModelHandleRecord* big = Build(MeshesOnOneFrame(5));
    // The second model is built without the fixture's helper, which would replace handle_ and
    // DrawnModel().
    ModelHandleRecord* small = GetModelRecord(BuildModel(BuildModelBase(MeshesOnOneFrame(2))));
    DrawnModel() = small;
    Flush(small);
    // The smaller model is flushed first, so the capacity is its mesh count, 2. The bigger one
    // then has to raise it to 5.
    EXPECT_EQ(g_ModelModule.DrawWorkCapacity, 2);
    DrawnModel() = big;
    // Seven calls are the begin step, five draws and the end step. The two-mesh model below gives
    // four in the same way.
    EXPECT_EQ(Flush(big).size(), 7u);
    EXPECT_EQ(g_ModelModule.DrawWorkCapacity, 5);
    ModelMesh** buffer = g_ModelModule.DrawWorkBuffer;
    DrawnModel() = small;
    EXPECT_EQ(Flush(small).size(), 4u);
    // Two meshes fit into room for five, so the same block is used again instead of a smaller one
    // being allocated.
    EXPECT_EQ(g_ModelModule.DrawWorkBuffer, buffer);
}

TEST_F(ModelDraw, ShapedBasesRebuildTheirVerticesFirst) {
    ModelHandleRecord* model = Build(MeshesOnOneFrame(1));
    // The count alone triggers the step. No shape data exists behind it, which is enough because
    // the recording side just notes the call; the count goes back to 0 afterwards.
    model->Base->ShapeMeshCount = 1;
    EXPECT_EQ(Flush(model), (std::vector<std::string>{"UpdateShapeVertices " + Num(handle_), "Begin", "Draw 0", "End"}));
    model->Base->ShapeMeshCount = 0;
}

TEST_F(ModelDraw, AStoppedModuleDrawsNothing) {
    ModelHandleRecord* model = Build(MeshesOnOneFrame(1));
    // Clearing the flag, rather than shutting the module down, keeps the model alive, so the
    // refusal comes from the flag and not from a missing model.
    g_ModelModule.ModelModuleStarted = 0;
    // The Flush helper is not used because it expects a result of 0. The pending pointer must be
    // dropped here too, although the flush answers -1.
    PendingDrawModel = model;
    EXPECT_EQ(MDL_FlushPendingDraw(), -1);
    EXPECT_EQ(PendingDrawModel, nullptr);
    EXPECT_TRUE(Calls().empty());
    g_ModelModule.ModelModuleStarted = 1;
}

TEST_F(ModelDraw, DeletingThePendingModelLeavesNothingPending) {
    ModelHandleRecord* model = Build(MeshesOnOneFrame(1));
    PendingDrawModel = model;
    EXPECT_EQ(DeleteHandle(handle_, 0, 0), 0);
    // A pointer left behind would make the next flush draw from a deleted record.
    EXPECT_EQ(PendingDrawModel, nullptr);
}

} // namespace
