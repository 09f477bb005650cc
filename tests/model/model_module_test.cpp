// The model module's records, handles, life cycle, deletions, device hooks
// and interface dispatch, on models built in memory; and the module's start
// and end with the library on Direct3D 11 and Direct3D 9.
#include "model_test_support.h"
#include "core/handle_manager.h"
#include "core/library.h"
#include "core/scratch_log.h"
#include "core/tracked_memory.h"
#include "graphics/base_image.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/image_decode_chain.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "test_support.h"
#include <btBulletDynamicsCommon.h>

using namespace DuZiz;
using namespace model_test;

namespace {

// Frame 1 is a child of frame 0. Mesh 0 belongs to frame 0 and meshes 1 and 2 to frame 1, so mesh
// i of frame 1 is mesh 1 + i of the model. Several tests below rely on these numbers.
BaseDesc TwoFrames() {
    BaseDesc desc;
    desc.frames = {FrameDesc{}, FrameDesc{0}};
    desc.meshes = {MeshDesc{0}, MeshDesc{1}, MeshDesc{1}};
    desc.textureCount = 2;
    return desc;
}

using ModelRecords = ModelModuleTest;

TEST_F(ModelRecords, HandlesCarryTypeSlotAndCheckAndAreCheckedWhole) {
    // Slots 0 to 5: the sixth base sits in slot 5.
    std::vector<int> bases;
    for (int i = 0; i < 6; ++i) bases.push_back(BuildModelBase(BaseDesc{}));
    const int h = bases[5];
    ModelBaseHandleRecord* record = GetModelBaseRecord(h);
    ASSERT_NE(record, nullptr);
    const int check = record->head.check;
    // The type, 13 for a base, starts at bit 26, the check value at bit 18 and the slot at bit 0.
    EXPECT_EQ(h, (13 << 26) | (check << 18) | 5);
    EXPECT_EQ(0x340C0005, (13 << 26) | (3 << 18) | 5);   // the layout, by hand

    // Each bad row changes one part of a good handle. The check has eight bits and wraps: adding
    // 255 and masking with 0xFF is the same as subtracting 1, so 0 becomes 255.
    struct Row { const char* name; int handle; bool valid; } rows[] = {
        {"as given", h, true},
        {"check one above", (13 << 26) | (((check + 1) & 0xFF) << 18) | 5, false},
        {"check one below", (13 << 26) | (((check + 255) & 0xFF) << 18) | 5, false},
        {"model type bits", (14 << 26) | (check << 18) | 5, false},
        {"empty slot", (13 << 26) | (check << 18) | 6, false},
        {"slot past the table", (13 << 26) | (check << 18) | kModelHandleMax, false},
        {"negative", -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GetModelBaseRecord(row.handle) != nullptr, row.valid);
        // No model exists in this test, so the model lookup has to refuse even the handle that is
        // valid as a base, and the one that carries the model type.
        EXPECT_EQ(GetModelRecord(row.handle), nullptr);
    }
}

TEST_F(ModelRecords, DeletingAModelKeepsTheInstanceListWholeAtBothEnds) {
    // The victims are the first, the middle and the last of three instances, so the list is
    // relinked at its head, inside it and at its tail. Each round uses a base of its own.
    for (int victim : {0, 1, 2}) {
        SCOPED_TRACE(victim);
        const int baseHandle = BuildModelBase(TwoFrames());
        int models[3];
        for (int& m : models) m = BuildModel(baseHandle);
        ModelBaseHandleRecord* base = GetModelBaseRecord(baseHandle);
        ModelHandleRecord* rec[3];
        // The records are looked up before the deletion, because the victim's handle no longer
        // leads to one afterwards. The victim's record is not read again.
        for (int i = 0; i < 3; ++i) rec[i] = GetModelRecord(models[i]);
        ASSERT_EQ(DeleteHandle(models[victim], 0, 0), 0);
        std::vector<ModelHandleRecord*> left;
        for (int i = 0; i < 3; ++i)
            if (i != victim) left.push_back(rec[i]);
        EXPECT_EQ(base->InstanceCount, 2);
        // Three references remain: the creator's own and one for each of the two models left.
        EXPECT_EQ(base->RefCount, 3);
        // The list keeps the order of building, so the two survivors in index order are its first
        // and last entry, linked both ways and ending in null on either side.
        EXPECT_EQ(base->FirstInstance, left[0]);
        EXPECT_EQ(base->LastInstance, left[1]);
        EXPECT_EQ(left[0]->NextInstance, left[1]);
        EXPECT_EQ(left[1]->PrevInstance, left[0]);
        EXPECT_EQ(left[0]->PrevInstance, nullptr);
        EXPECT_EQ(left[1]->NextInstance, nullptr);
    }
}

TEST_F(ModelRecords, ABaseLivesUntilItsLastReferenceGoes) {
    const int baseHandle = BuildModelBase(TwoFrames());
    // With the creator's reference and these two models the base stands at three references.
    const int a = BuildModel(baseHandle), b = BuildModel(baseHandle);
    ModelBaseHandleRecord* base = GetModelBaseRecord(baseHandle);
    // The creator's reference goes: two models still use the base.
    ASSERT_EQ(DeleteHandle(baseHandle, 0, 0), 0);
    // Deleting the base's handle just took one reference away, so the same handle still finds the
    // same record, with its data block in place.
    ASSERT_EQ(GetModelBaseRecord(baseHandle), base);
    EXPECT_EQ(base->RefCount, 2);
    EXPECT_NE(base->DataBlock, nullptr);
    EXPECT_EQ(DeleteHandle(a, 0, 0), 0);
    EXPECT_EQ(GetModelBaseRecord(baseHandle), base);
    // The last model drops the last reference: the base goes with it.
    EXPECT_EQ(DeleteHandle(b, 0, 0), 0);
    EXPECT_EQ(GetModelBaseRecord(baseHandle), nullptr);
    // The order matters: each model's buffers go when that model is deleted, and the base's follow
    // after the last model. The three triangle list calls match the three meshes of the base.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ReleaseModelBuffers " + Num(a), "ReleaseModelBuffers " + Num(b),
                                                  "ReleaseBaseBuffers " + Num(baseHandle), "ReleaseTriangleList",
                                                  "ReleaseTriangleList", "ReleaseTriangleList"}));
}

TEST_F(ModelRecords, DeletionFreesEveryOwnedBlockAndNoMore) {
    // The count is taken before anything is built, so the comparison at the end covers every block
    // the test causes to be allocated.
    const int before = GetTrackedAllocCount();
    BaseDesc desc = TwoFrames();
    desc.ownedBlocks = 1;
    const int baseHandle = BuildModelBase(desc);
    // The two models are built with different last arguments, so that deletion meets more than one
    // arrangement of attach slots.
    BuildModel(baseHandle, 1, 2);
    BuildModel(baseHandle, 1, 1);
    const int empty = BuildEmptyModel();   // never set up: only its data block
    // Without this lower bound the final comparison could pass simply because little had been
    // allocated.
    ASSERT_GT(GetTrackedAllocCount(), before + 40);
    EXPECT_EQ(DeleteHandle(empty, 0, 0), 0);
    // Deleting all bases takes the models first; nothing is left over.
    EXPECT_EQ(MDL_DeleteAllModelBases(), 0);
    EXPECT_TRUE(CollectModelHandles(kHandleTypeModel).empty());
    EXPECT_TRUE(CollectModelHandles(kHandleTypeModelBase).empty());
    // The count must be exactly the earlier one. A block left behind would make it higher.
    EXPECT_EQ(GetTrackedAllocCount(), before);
}

TEST_F(ModelRecords, DeletingAllBasesNeverLeavesAModelOnAFreedBase) {
    // Two bases, one with extra references beyond its models.
    const int first = BuildModelBase(TwoFrames()), second = BuildModelBase(BaseDesc{});
    const int m1 = BuildModel(first), m2 = BuildModel(second);
    // The second base now has five references: the creator's, its model's and three that belong to
    // nobody here. Dropping one for the model and one for the creator would leave it alive, yet
    // the delete-all has to remove it.
    GetModelBaseRecord(second)->RefCount += 3;
    EXPECT_EQ(MDL_DeleteAllModelBases(), 0);
    // The models were not deleted by hand, so the delete-all has to take them along. A model that
    // outlived its base would keep a pointer to a freed record.
    EXPECT_EQ(GetModelRecord(m1), nullptr);
    EXPECT_EQ(GetModelRecord(m2), nullptr);
    EXPECT_EQ(GetModelBaseRecord(first), nullptr);
    EXPECT_EQ(GetModelBaseRecord(second), nullptr);
}

TEST_F(ModelRecords, CacheReleaseRefusesIndicesOutOfRange) {
    const int model = BuildModel(BuildModelBase(TwoFrames()), 1);
    ModelHandleRecord* rec = GetModelRecord(model);
    // A frame of -1 means the model as a whole and a mesh of -1 means no mesh. With a frame given,
    // the mesh index counts within that frame: mesh 1 of frame 1 is the model's mesh 2. Mesh
    // caches are picked by the first index alone, so (1, 0) there leads to Caches[1].
    struct Row { const char* name; int frame, a, b, mesh, result; void** freed; } rows[] = {
        {"the model's own (1, 1)", -1, 1, 1, -1, 0, &rec->Caches[1][1]},
        {"frame 1 (0, 1)", 1, 0, 1, -1, 0, &rec->Frames[1].Caches[0][1]},
        {"frame equal to the count", 2, 0, 0, -1, -1, nullptr},
        {"mesh 1 of frame 1", 1, 1, 0, 1, 0, &rec->Meshes[2].Caches[1]},
        {"mesh equal to the frame's count", 1, 0, 0, 2, -1, nullptr},
        {"mesh 2 of the model", -1, 0, 0, 2, 0, &rec->Meshes[2].Caches[0]},
        {"mesh equal to the model's count", -1, 0, 0, 3, -1, nullptr},
        {"bad handle", -1, 0, 0, -1, -1, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The slot is in the low bits of a handle, so adding 1 names the next slot, which holds no
        // model.
        const int handle = std::string(row.name) == "bad handle" ? model + 1 : model;
        EXPECT_EQ(MDL_ReleaseCache(handle, row.frame, row.a, row.b, row.mesh), row.result);
        // Checking the result alone is not enough: the pointer has to be cleared as well, or a
        // later release would find the freed block again.
        if (row.freed) { EXPECT_EQ(*row.freed, nullptr); }
    }
    // Frame 2 equals the frame count and is the first index refused.
    EXPECT_EQ(MDL_ReleaseChainCache(model, 2, -1), -1);
    EXPECT_EQ(MDL_ReleaseChainCache(model, 0, -1), 0);
    EXPECT_EQ(rec->Frames[0].ChainCache, nullptr);
    // A frame claiming more meshes than the model holds (damaged data):
    // a mesh past the model's is refused all the same.
    rec->Base->Frames[1].MeshCount = 1 << 22;
    // Mesh 2 of frame 1 would be the model's mesh 1 + 2 = 3, one past its last. It is below the
    // falsified count, so the refusal has to come from the model's own mesh count.
    EXPECT_EQ(MDL_ReleaseCache(model, 1, 0, 0, 2), -1);
    EXPECT_EQ(MDL_ReleaseCache(model, 1, 0, 0, 1 << 21), -1);
    EXPECT_EQ(MDL_ReleaseChainCache(model, 1, 1 << 21), -1);
    // A real mesh of the frame is still accepted. Its cache was already released through the model
    // by a row above, so releasing an empty cache also answers 0.
    EXPECT_EQ(MDL_ReleaseCache(model, 1, 0, 0, 1), 0);
    rec->Base->Frames[1].MeshCount = 2;
}

TEST_F(ModelRecords, ReleasingAnAttachSlotMarksItsFramesAndShapes) {
    BaseDesc desc = TwoFrames();
    // The last argument gives the model two attach slots, 0 and 1, which is also the row length of
    // FrameAttachBlend.
    const int model = BuildModel(BuildModelBase(desc), 0, 2);
    ModelHandleRecord* rec = GetModelRecord(model);
    rec->ChangeBits[0] = 0;
    // Frame 1 has a shape; slot 1 drives frame 1 through one channel.
    ModelBaseShape shape{};
    rec->Base->Frames[1].ShapeCount = 1;
    rec->Base->Frames[1].Shapes = &shape;
    // The descriptor has no parent and a single bit, and the link below points at a local word.
    // Marking frame 1's matrix as changed therefore shows up as matrixWord becoming 1.
    static const ModelChangeDescriptor kMatrixBit = {nullptr, 0, 1u};
    uint32_t matrixWord = 0;
    rec->Frames[1].MatrixChangeLink = {&kMatrixBit, &matrixWord};
    // State, data and channel lie one behind the other in one zeroed block, so the pointers below
    // are just the addresses after the previous part. The slot gets the whole block, and releasing
    // the slot ends its use.
    auto* state = static_cast<ModelAnimState*>(TrackedAllocZeroed(sizeof(ModelAnimState) + sizeof(ModelAnimData) +
                                                                  sizeof(ModelAnimChannel), "test", __LINE__));
    auto* data = reinterpret_cast<ModelAnimData*>(state + 1);
    auto* channel = reinterpret_cast<ModelAnimChannel*>(data + 1);
    data->ChannelCount = 1;
    channel->Target = &rec->Frames[1];
    state->Data = data;
    state->Channels = channel;
    rec->AttachSlots[1] = {1, 0, state};
    rec->AttachedCount = 1;
    // Entries are ordered by frame, then slot: frame 1, slot 1 of two slots is index 1 * 2 + 1 =
    // 3.
    rec->FrameAttachBlend[1 * 2 + 1] = {1, 0.5f, channel};

    // Slot 2 equals the slot count and is refused before the good slot is released, so the checks
    // below also show that the refusal changed nothing they depend on.
    EXPECT_EQ(MDL_ReleaseAttachSlot(model, 2), -1);
    EXPECT_EQ(MDL_ReleaseAttachSlot(model, 1), 0);
    EXPECT_EQ(matrixWord, 1u);
    EXPECT_EQ(rec->AttachSlots[1].InUse, 0);
    EXPECT_EQ(rec->AttachSlots[1].State, nullptr);
    EXPECT_EQ(rec->FrameAttachBlend[1 * 2 + 1].Channel, nullptr);
    EXPECT_EQ(rec->FrameAttachBlend[1 * 2 + 1].Active, 0);
    EXPECT_EQ(rec->ShapesChanged, 1);
    // Frame 0 has no shape and is not driven by the slot, so it must stay unmarked while frame 1
    // is marked.
    EXPECT_EQ(rec->Frames[0].ShapesDirty, 0);
    EXPECT_EQ(rec->Frames[1].ShapesDirty, 1);
    EXPECT_EQ(rec->AttachedCount, 0);
    // The shape is a local variable, so the base must not keep pointing at it once the test ends.
    rec->Base->Frames[1].Shapes = nullptr;
    rec->Base->Frames[1].ShapeCount = 0;
}

TEST_F(ModelRecords, PhysicsTeardownDeletesTheWorldAndLeavesKeptBodies) {
    // The destructor counts, which makes the deletion of a motion state visible. Bullet does not
    // delete a body's motion state itself, so the teardown has to.
    struct CountedMotion : btDefaultMotionState {
        explicit CountedMotion(int* n) : count(n) {}
        ~CountedMotion() override { ++*count; }
        int* count;
    };
    BaseDesc desc;
    desc.physicsBodies = 2;
    const int model = BuildModel(BuildModelBase(desc));
    ModelHandleRecord* rec = GetModelRecord(model);
    // No world has been made yet, and the teardown reports that with -1.
    EXPECT_EQ(MDL_DestroyPhysicsWorld(&rec->Physics), -1);

    ModelPhysicsWorld& w = rec->Physics;
    // The dispatcher is built on the configuration and the world on all four parts. Bullet's world
    // does not own them, so the teardown has to delete them itself, after the world that uses
    // them.
    auto* configuration = new btDefaultCollisionConfiguration();
    w.Configuration = configuration;
    w.Dispatcher = new btCollisionDispatcher(configuration);
    w.Broadphase = new btDbvtBroadphase();
    w.Solver = new btSequentialImpulseConstraintSolver();
    w.World = new btDiscreteDynamicsWorld(w.Dispatcher, w.Broadphase, w.Solver, configuration);
    // The bodies share one static shape. A body does not own its shape, and this one has to
    // outlive them.
    static btSphereShape sphere(1.0f);
    int motionsDeleted = 0;
    btRigidBody* inWorld[2];
    for (auto*& body : inWorld) {
        body = new btRigidBody(1.0f, new CountedMotion(&motionsDeleted), &sphere);
        w.World->addRigidBody(body);
    }
    // The constraint refers to both bodies, so the teardown also has to deal with a constraint
    // whose bodies are about to go.
    w.World->addConstraint(new btPoint2PointConstraint(*inWorld[0], *inWorld[1], btVector3(0, 0, 0), btVector3(1, 0, 0)));
    // Two bodies of the model's own, outside the world: one kept.
    btRigidBody kept(0.0f, nullptr, &sphere);
    // The first number marks a body that is to be kept. That one lives on the stack, so deleting
    // it would be an error in memory; the second is on the heap and is the teardown's to delete.
    rec->PhysicsBodies[0] = {1, &kept};
    rec->PhysicsBodies[1] = {0, new btRigidBody(0.0f, nullptr, &sphere)};

    EXPECT_EQ(MDL_ShutDownModelPhysics(rec), 0);
    // Just the two bodies in the world have motion states, so a count of 2 means that each was
    // deleted once.
    EXPECT_EQ(motionsDeleted, 2);
    EXPECT_EQ(rec->PhysicsBodies[0].Body, &kept);
    EXPECT_EQ(rec->PhysicsBodies[1].Body, nullptr);
    EXPECT_EQ(w.World, nullptr);
    EXPECT_EQ(w.Configuration, nullptr);
    EXPECT_EQ(w.Dispatcher, nullptr);
    EXPECT_EQ(w.Broadphase, nullptr);
    EXPECT_EQ(w.Solver, nullptr);
}

TEST_F(ModelRecords, DeviceHooksWalkEveryBaseAndModelLowestSlotFirst) {
    const int b1 = BuildModelBase(BaseDesc{}), b2 = BuildModelBase(BaseDesc{});
    // The models are attached crosswise, the first one to the second base. A walk over each base's
    // instances would meet them in the other order, so the expected calls show that the models'
    // own slots decide.
    const int m1 = BuildModel(b2), m2 = BuildModel(b1);
    // Building may have been recorded, and the comparison below is for the two hooks alone.
    Calls().clear();
    EXPECT_EQ(MDL_ReleaseAllDeviceBuffers(), 0);
    EXPECT_EQ(MDL_RecreateAllModelBaseBuffers(), 0);
    // The bases' buffers are released before the models', and the recreate step sets up the bases'
    // again without touching the models'.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "ReleaseBaseBuffers " + Num(b1), "ReleaseBaseBuffers " + Num(b2),
                           "ReleaseModelBuffers " + Num(m1), "ReleaseModelBuffers " + Num(m2),
                           "SetupBaseBuffers " + Num(b1) + " 1 0", "SetupBaseBuffers " + Num(b2) + " 1 0"}));
}

// A screen-mode change makes the base textures' graphs again: a slot that
// had no graph (its model takes the caller's graph) stays without one and
// is no failure, while a graph gone without an image to make it from is.
TEST_F(ModelRecords, AModeChangeCountsOnlyBaseTexturesWhoseGraphWasLost) {
    const int handle = BuildModelBase(TwoFrames());
    ModelBaseHandleRecord* base = GetModelBaseRecord(handle);
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(base->TextureCount, 2);
    // The keep step has to run before the recreate step, which then counts the textures whose
    // graphs were there and could not be made again.
    EXPECT_EQ(MDL_KeepBaseTexturesForModeChange(), 0);
    EXPECT_EQ(MDL_RecreateKeptBaseTextures(), 0);
    EXPECT_EQ(base->Textures[0].GraphHandle, -1);
    EXPECT_EQ(base->Textures[1].GraphHandle, -1);

    // Any handle other than -1 says that the slot had a graph. As this one leads to none, there is
    // no image to make it from again and the recreate step answers -1, leaving the slot at -1.
    base->Textures[1].GraphHandle = 0x12345;   // no such graph
    EXPECT_EQ(MDL_KeepBaseTexturesForModeChange(), 0);
    EXPECT_EQ(MDL_RecreateKeptBaseTextures(), -1);
    EXPECT_EQ(base->Textures[0].GraphHandle, -1);
    EXPECT_EQ(base->Textures[1].GraphHandle, -1);
}

TEST(ModelModule, StartsOnceOnlyWithAGpuInterfaceAndEndsClean) {
    // The whole state is saved, since the test switches the rendering request both ways.
    GraphicsSystemState saved = g_GraphicsSystemState;
    // Software rendering asked for: nothing is registered.
    g_GraphicsSystemState.softwareRenderingRequested = 1;
    EXPECT_EQ(MDL_StartUp(), 0);
    EXPECT_EQ(g_ModelModule.ModelModuleStarted, 0);
    // With nothing registered the type has no handle list. Shutting down a module that never
    // started is still answered with 0.
    EXPECT_EQ(GetHandleTypeListHead(kHandleTypeModelBase), nullptr);
    EXPECT_EQ(MDL_ShutDown(), 0);
    g_GraphicsSystemState.softwareRenderingRequested = 0;
    // Twice: the types are registered once (a second registration would fail
    // and leave the started module alone either way; the handles survive).
    EXPECT_EQ(MDL_StartUp(), 0);
    // This base is the witness for the second start: if that start set the handle types up anew,
    // the handle would no longer be found.
    const int base = BuildModelBase(BaseDesc{});
    EXPECT_EQ(MDL_StartUp(), 0);
    EXPECT_NE(GetModelBaseRecord(base), nullptr);
    EXPECT_EQ(MDL_ShutDown(), 0);
    EXPECT_EQ(g_ModelModule.ModelModuleStarted, 0);
    // The shut-down deletes the handles that are still alive, so the caller need not have deleted
    // the base.
    EXPECT_EQ(GetModelBaseRecord(base), nullptr);
    // Graphics shut-down after the module's: the delete-alls find no type.
    EXPECT_EQ(MDL_DeleteAllModels(), -1);
    EXPECT_EQ(MDL_DeleteAllModelBases(), -1);
    EXPECT_EQ(MDL_RecreateAllModelBaseBuffers(), -1);
    // Releasing device buffers is not a failure when the types are gone, unlike the three calls
    // above.
    EXPECT_EQ(MDL_ReleaseAllDeviceBuffers(), 0);
    g_GraphicsSystemState = saved;
}

TEST(ModelDispatch, EachInterfaceGetsItsSideAndNoneGetsNothing) {
    const int savedApi = GraphicsApiType;
    // The recording side takes the place of the one for interface 1, and the previous side is kept
    // so that it can go back at the end.
    const ModelDeviceSide* saved9 = SetModelDeviceSide(1, &kRecordingSide);
    DrawnModel() = nullptr;
    ModelMesh mesh{};
    auto callAll = [&] {
        Calls().clear();
        // The elements of a braced list are evaluated from left to right, which the language
        // guarantees. The recorded order checked below depends on that.
        std::vector<int> r = {MDL_Device_Terminate(),          MDL_Device_ReleaseTriangleList(nullptr),
                              MDL_Device_SetupBaseBuffers(7, 0), MDL_Device_SetupModelBuffers(8, 0),
                              MDL_Device_ReleaseBaseBuffers(7), MDL_Device_ReleaseModelBuffers(8),
                              MDL_Device_UpdateShapeVertices(8), MDL_Device_BeginModelDraw(nullptr),
                              MDL_Device_EndModelDraw()};
        return r;
    };
    // Neither value has a side behind it, so the nine calls answer 0 and leave no record, even
    // though the recording side is installed for interface 1.
    for (int api : {0, 3}) {
        SCOPED_TRACE(api);
        GraphicsApiType = api;
        EXPECT_EQ(callAll(), std::vector<int>(9, 0));
        // The mesh draw stands outside the lambda, so it is called here but not with the recording
        // side, where DrawnModel() is null.
        EXPECT_EQ(MDL_Device_DrawMesh(&mesh), 0);
        EXPECT_TRUE(Calls().empty());
    }
    GraphicsApiType = 1;
    callAll();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Terminate", "ReleaseTriangleList", "SetupBaseBuffers 7 1 0",
                                                  "SetupModelBuffers 8 0", "ReleaseBaseBuffers 7",
                                                  "ReleaseModelBuffers 8", "UpdateShapeVertices 8", "Begin", "End"}));
    SetModelDeviceSide(1, saved9);
    GraphicsApiType = savedApi;
}

TEST(ModelDispatch, UnbuiltOperationsRefuseAndSayItOnce) {
    const int savedApi = GraphicsApiType;
    ScratchLog log;
    GraphicsApiType = 1;
    // Direct3D 9 has no terminate and no end step: both answer 0. A side
    // without its mesh draw refuses it.
    ModelDeviceSide noDraw = kModelD3D9Side;
    noDraw.DrawMesh = nullptr;
    const ModelDeviceSide* builtIn = SetModelDeviceSide(1, &noDraw);
    EXPECT_EQ(MDL_Device_Terminate(), 0);
    EXPECT_EQ(MDL_Device_EndModelDraw(), 0);
    EXPECT_EQ(MDL_Device_DrawMesh(nullptr), -1);
    // The second call must be refused like the first but must not write the message again; the
    // search in the log checks that.
    EXPECT_EQ(MDL_Device_DrawMesh(nullptr), -1);
    SetModelDeviceSide(1, builtIn);
    // Every Direct3D 11 operation is built: a side with an empty slot
    // stands in for one that is not.
    ModelDeviceSide partial = kModelD3D11Side;
    partial.BeginModelDraw = nullptr;
    const ModelDeviceSide* savedSide = SetModelDeviceSide(2, &partial);
    GraphicsApiType = 2;
    // An operation that an interface does not need answers 0 quietly. This differs from the begin
    // step below, which is needed but empty and therefore answers -1.
    EXPECT_EQ(MDL_Device_Terminate(), 0);
    EXPECT_EQ(MDL_Device_BeginModelDraw(nullptr), -1);
    SetModelDeviceSide(2, savedSide);
    GraphicsApiType = savedApi;
    // The log has to be closed before its file is read back.
    EndLogFile();
    const std::string text = test_support::ReadWholeFile(log.path());
    const std::string d3d9 = "MDL_Device_DrawMesh : Direct3D 9 のモデル処理はまだありません";
    const std::string d3d11 = "MDL_Device_BeginModelDraw : Direct3D 11 のモデル処理はまだありません";
    ASSERT_NE(text.find(d3d9), std::string::npos) << text;
    // The search starts one character after the first hit, so finding nothing there means that two
    // refusals gave one message.
    EXPECT_EQ(text.find(d3d9, text.find(d3d9) + 1), std::string::npos) << text;
    EXPECT_NE(text.find(d3d11), std::string::npos) << text;
}

// The embedded default images decode through the image reader to what
// they promise: colour and alpha per column.
TEST(ModelDefaultImages, DecodeToTheirColours) {
    struct Row {
        const char* name;
        ModelEmbeddedImage image;
        int width, height, hasAlpha;
        // The toon ramp has four steps of 64 columns with the levels 0, 85, 170 and 255. Both edge
        // columns of each step are listed, such as 63 and 64, so a step shifted by one column is
        // noticed.
        std::vector<std::pair<int, int>> columnGrey;   // (x, grey level)
    } rows[] = {
        {"white", MDL_WhiteImage(), 8, 8, 1, {{0, 255}, {7, 255}}},
        {"black", MDL_BlackImage(), 8, 8, 0, {{0, 0}, {7, 0}}},
        {"toon ramp", MDL_ToonRampImage(), 256, 8, 0,
         {{0, 0}, {63, 0}, {64, 85}, {127, 85}, {128, 170}, {191, 170}, {192, 255}, {255, 255}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BaseImage image{};
        ASSERT_EQ(DecodeImageToBaseImage(nullptr, row.image.bytes, row.image.size, 1, 0, &image, nullptr, nullptr), 0);
        EXPECT_EQ(image.width, row.width);
        EXPECT_EQ(image.height, row.height);
        EXPECT_EQ(image.format.alphaWidth != 0, row.hasAlpha != 0);
        // The first and last rows are compared with the same levels, which also tests that the
        // pitch leads to the right row.
        for (int y : {0, row.height - 1}) {
            for (auto [x, grey] : row.columnGrey) {
                const uint8_t* p = static_cast<const uint8_t*>(image.pixels) + y * image.pitch +
                                   x * image.format.bytesPerPixel;
                uint32_t value = 0;
                // The pixel's bytes are put together with the lowest first, so 0x11, 0x22, 0x33
                // become 0x332211, whatever the number of bytes per pixel.
                for (int b = 0; b < image.format.bytesPerPixel; ++b) value |= uint32_t(p[b]) << (8 * b);
                // The parts start at -1, which is no colour level, so a part the unpacking left
                // alone cannot pass as black.
                int r = -1, g = -1, bl = -1, a = -1;
                UnpackColorForFormat(&image.format, value, &r, &g, &bl, &a);
                EXPECT_EQ(r, grey) << x << "," << y;
                EXPECT_EQ(g, grey) << x << "," << y;
                EXPECT_EQ(bl, grey) << x << "," << y;
                if (row.hasAlpha) { EXPECT_EQ(a, 255); }
            }
        }
        FreeBaseImage(&image);
    }
}

// The library started for real on each Direct3D interface: the module is
// up with its types, the default ramps are made on demand, and the
// shut-down's allocation dump lists no block of the module.
TEST(ModelModuleWithLibrary, StartsAndEndsOnBothInterfaces) {
    // Textures of the Direct3D 9 back end cannot be made under this Wine
    // (its font cache fails the same way): the ramps are checked on 11.
    struct Row { const char* name; int allowD3D11; int api; bool textures; } rows[] = {
        {"Direct3D 11", 1, 2, true},
        {"Direct3D 9", 0, 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own log, so the dump found below belongs to this start of the library.
        ScratchLog log;
        // The permission has to be set before the library starts, as the interface is chosen then.
        // Without Direct3D 11 the start ends up on Direct3D 9, interface 1.
        SetDirect3D11Allowed(row.allowD3D11);
        ASSERT_EQ(LockedInitializeLibrary(), 0);
        EXPECT_EQ(GraphicsApiType, row.api);
        EXPECT_EQ(g_ModelModule.ModelModuleStarted, 1);
        EXPECT_NE(GetHandleTypeListHead(kHandleTypeModel), nullptr);
        // The default ramps are asked for by negative numbers, -1 and -2. Zero is not one of them
        // and is refused.
        EXPECT_EQ(MDL_GetDefaultRampTexture(0), -1);
        if (row.textures) {
            const int toon = MDL_GetDefaultRampTexture(-1);
            const int gradient = MDL_GetDefaultRampTexture(-2);
            EXPECT_GT(toon, 0);
            EXPECT_GT(gradient, 0);
            // A second request returns the same handle, so the ramp is made once and then shared.
            EXPECT_EQ(MDL_GetDefaultRampTexture(-1), toon);
            int w = 0, h = 0;
            EXPECT_EQ(QueryGraphSize(gradient, &w, &h), 0);
            // Width and height are checked as one number, 256 * 1000 + 8 = 256008.
            EXPECT_EQ(w * 1000 + h, 256 * 1000 + 8);
            // Its graph deleted, the ramp is made again at the next use.
            EXPECT_EQ(DeleteHandle(toon, 0, 0), 0);
            // Deleting the graph also resets the module's stored handle to -1. Without that the
            // next request would hand out a handle that no longer leads to a graph.
            EXPECT_EQ(g_ModelModule.DefaultToonRampTexture, -1);
            EXPECT_GT(MDL_GetDefaultRampTexture(-1), 0);
            MDL_CreateDefaultTextures();
            EXPECT_GT(g_ModelModule.DefaultWhiteTexture, 0);
            EXPECT_GT(g_ModelModule.DefaultBlackTexture, 0);
        }
        EXPECT_EQ(LockedTerminateLibrary(), 0);
        EXPECT_EQ(g_ModelModule.ModelModuleStarted, 0);
        // The permission is a global setting, so it is given back before the checks that could end
        // the test early.
        SetDirect3D11Allowed(1);
        // The dump is written during the shut-down, so the log is read after it.
        std::string text = test_support::ReadWholeFile(log.path());
        size_t dump = text.find("Alloc memory dump");
        ASSERT_NE(dump, std::string::npos) << text;
        // The search begins at the dump, so the same text earlier in the log does not count.
        EXPECT_EQ(text.find("VeZivad", dump), std::string::npos) << text.substr(dump);
        // This search covers the whole log: no model operation was refused as unbuilt between
        // start and end.
        EXPECT_EQ(text.find("のモデル処理はまだありません"), std::string::npos) << text;
    }
}

} // namespace
