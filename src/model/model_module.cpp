/*
 * Manages the life of model bases (shared data with a reference count) and of the models made from
 * them. Start-up registers both handle types with delete callbacks. A model's callback frees what
 * the model owns, unlinks it from the base's instance list and then drops one reference on the
 * base, so models are deleted before bases. The device hooks flush waiting draws before touching
 * buffers. Around a screen-mode change, base textures are kept first and then either made again or
 * released. Default textures are kept as handles in g_ModelModule.
 */
#include "model/model_module.h"
#include "core/async_load.h"
#include "core/handle_manager.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/base_image.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/image_decode_chain.h"
#include "model/model_device.h"
#include "model/model_draw.h"
#include "model/model_state.h"
#include <btBulletDynamicsCommon.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace DuZiz {

ModelModuleState g_ModelModule = {0, nullptr, 0, -1, -1, -1, -1, 0, 0, 0, 0, {0, 0, 0}};

namespace {

// ---- Embedded default images: run-length encoded true-colour TGA files
// with the version 2 footer ----

#define TGA_FOOTER 0, 0, 0, 0, 0, 0, 0, 0, 'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I', 'L', 'E', '.', 0
// One run of 64 pixels of one grey level, 24 bits.
#define TGA_RUN64(g) 0xBF, g, g, g
// Four runs of 64 give one row of 256 pixels in four flat grey steps: 0, 85, 170 and 255. The
// steps have hard edges, unlike the smooth ramp that MDL_CreateGradientRampTexture fills in.
#define TGA_RAMP_ROW TGA_RUN64(0), TGA_RUN64(85), TGA_RUN64(170), TGA_RUN64(255)

const uint8_t kWhiteTga[] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 32, 0x08,
                             0xBF, 0xFF, 0xFF, 0xFF, 0xFF, TGA_FOOTER};
const uint8_t kBlackTga[] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 24, 0x00,
                             0xBF, 0, 0, 0, TGA_FOOTER};
const uint8_t kToonRampTga[] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 8, 0, 24, 0x00,
                                TGA_RAMP_ROW, TGA_RAMP_ROW, TGA_RAMP_ROW, TGA_RAMP_ROW,
                                TGA_RAMP_ROW, TGA_RAMP_ROW, TGA_RAMP_ROW, TGA_RAMP_ROW, TGA_FOOTER};

#undef TGA_RAMP_ROW
#undef TGA_RUN64
#undef TGA_FOOTER

constexpr const char* kSourceName = "VeZivad";

ModelModuleState& M() { return g_ModelModule; }

int InitRecord(HandleHeader*) { return 0; }

// The pointer is taken by reference so that the owner's own field becomes null, and later teardown
// steps do not see the freed address.
void FreeAndClear(void*& pointer) {
    TrackedFree(pointer);
    pointer = nullptr;
}

template <class T> void FreeAndClearTyped(T*& pointer) {
    TrackedFree(pointer);
    pointer = nullptr;
}

// Used by the delete callbacks for handles that a record refers to: the graphs of a base and the
// base of a model. The last argument is 1 only while asynchronous loading is enabled.
int DeleteMaybeDeferred(int handle) { return DeleteHandle(handle, 0, IsAsyncLoadEnabled() ? 1 : 0); }

// Turns a handle into its record, or null when the handle is negative, carries another type in its
// five type bits, or no longer exists. It can block: a record that is still loading is waited for,
// so the caller gets finished data.
template <class Record> Record* CheckedRecord(int handle, int type) {
    if (handle < 0 || ((handle >> kHandleTypeShift) & 31) != type) return nullptr;
    HandleHeader* header = GetHandleObject(handle);
    if (!header) return nullptr;
    // With exactly one load outstanding and its request known, only that request is waited for;
    // with two or more, or no known request, the wait is on the handle as a whole.
    if (header->pendingLoads > 0) {
        int waited = header->pendingLoads == 1 && header->requestIndex >= 0
                         ? WaitAsyncLoadRequestDone(header->requestIndex)
                         : WaitHandleLoadDone(handle);
        if (waited < 0) return nullptr;
        // The object is looked up again because the handle may have been deleted during the wait,
        // which would leave the earlier pointer dangling.
        header = GetHandleObject(handle);
        if (!header) return nullptr;
    }
    // The cast holds only while the handle header is the first member of both record types.
    return reinterpret_cast<Record*>(header);
}

// The mesh that a cache operation names: mesh m of frame f when f is a
// valid frame index, else mesh m of the model. Null when out of range.
ModelMesh* SelectMesh(ModelHandleRecord* model, int f, int m) {
    const ModelBaseHandleRecord* base = model->Base;
    if (!base) return nullptr;
    // A frame index past the end does not fail but falls through to the model's own list: with 10
    // frames, f = 10 and m = 2 give Meshes[2]. Only the upper bound of m is tested, so callers
    // must pass m of 0 or more.
    if (f >= 0 && f < base->FrameCount) {
        const ModelFrame& frame = model->Frames[f];
        if (m >= MDL_FrameMeshCount(&frame)) return nullptr;
        return &frame.FirstMesh[m];
    }
    if (m >= base->MeshCount) return nullptr;
    return &model->Meshes[m];
}

// Empties the owner's pointer before freeing anything, then frees the chain that hangs from the
// block and last the block itself. A null cache is accepted and does nothing.
void FreeChainCache(ModelChainBlock*& cache) {
    ModelChainBlock* block = cache;
    cache = nullptr;
    if (!block) return;
    // The block's first pointer heads the chain it owns.
    ModelChainBlock* chain = *reinterpret_cast<ModelChainBlock**>(block);
    MDL_FreeBlockChain(&chain);
    TrackedFree(block);
}

// A registered type has a list head even when it holds no handles, so a null head means that the
// type is not registered.
bool TypeRegistered(int type) { return GetHandleTypeListHead(type) != nullptr; }

// A graph made from a base image with 32-bit colour and alpha; the
// transparent colour 0xFF00FF becomes transparent unless `skipKeying`.
int GraphFromImage(const BaseImage* image, bool skipKeying) {
    GraphCreateSettings settings;
    SnapshotGraphCreateSettings(&settings);
    InitGraphCreateSettings(&settings, 32, 1, 0);
    settings.transparentColor = 0xFF00FF;
    // The keying option is global and would affect graphs made later by other code, so it is set
    // for this one creation and put back whether or not the creation succeeds.
    const int savedKeying = g_GraphCreateOptions.noKeying;
    g_GraphCreateOptions.noKeying = skipKeying ? 1 : 0;
    int handle = CreateGraphFromBaseImageRequest(&settings, -1, image, nullptr);
    g_GraphCreateOptions.noKeying = savedKeying;
    return handle;
}

// The decoded image is only a stepping stone: it is freed after the graph request, also when that
// request failed. A decoding failure returns -1 before a graph is attempted.
int GraphFromEmbedded(ModelEmbeddedImage embedded, bool skipKeying) {
    BaseImage image;
    std::memset(&image, 0, sizeof(image));
    if (DecodeImageToBaseImage(nullptr, embedded.bytes, embedded.size, 1, 0, &image, nullptr, nullptr) < 0)
        return -1;
    int handle = GraphFromImage(&image, skipKeying);
    FreeBaseImage(&image);
    return handle;
}

// A failed handle is stored as well, so the global then reads as negative and a later request can
// try again.
void KeepInternal(int handle, int32_t* global) {
    *global = handle;
    if (handle < 0) return;
    // The handle is given the address of the global, so the global has to live at least as long as
    // the graph.
    SetHandleDeleteMarker(handle, global);
    MarkGraphAsInternal(handle);
}

} // namespace

// The returned pointer refers to static bytes; the caller must not free it. The size comes from
// sizeof on the array itself, which would be wrong on a plain pointer.
ModelEmbeddedImage MDL_WhiteImage() { return {kWhiteTga, int(sizeof(kWhiteTga))}; }
ModelEmbeddedImage MDL_BlackImage() { return {kBlackTga, int(sizeof(kBlackTga))}; }
ModelEmbeddedImage MDL_ToonRampImage() { return {kToonRampTga, int(sizeof(kToonRampTga))}; }

ModelBaseHandleRecord* GetModelBaseRecord(int handle) {
    return CheckedRecord<ModelBaseHandleRecord>(handle, kHandleTypeModelBase);
}

ModelHandleRecord* GetModelRecord(int handle) { return CheckedRecord<ModelHandleRecord>(handle, kHandleTypeModel); }

// Returns a copy of the handles, so callers can delete or wait while they walk it without
// following changed list nodes. Sorting by slot makes the order independent of the list's own
// order.
std::vector<int> CollectModelHandles(int type) {
    std::vector<int> handles;
    HandleListNode* node = GetHandleTypeListHead(type);
    if (!node) return handles;
    // The first and last nodes are markers and not handles. With head, a, b, tail the loop starts
    // at a and stops at the tail, whose next is null, so only a and b are collected.
    for (node = node->next; node && node->next; node = node->next) handles.push_back(node->handle);
    std::sort(handles.begin(), handles.end(),
              [](int a, int b) { return (a & kHandleSlotMask) < (b & kHandleSlotMask); });
    return handles;
}

// ---- Life cycle ----

int MDL_StartUp() {
    ModelModuleState& m = M();
    // A return of 0 does not prove that the module runs: without hardware acceleration nothing is
    // registered and ModelModuleStarted stays 0. A second start also ends here, which avoids
    // registering the types twice.
    if (m.ModelModuleStarted || !IsHardwareAccelerated()) return 0;
    RegisterHandleType(kHandleTypeModelBase, int(sizeof(ModelBaseHandleRecord)), kModelHandleMax, &InitRecord,
                       &MDL_DeleteModelBaseCallback, nullptr, L"ModelBase");
    RegisterHandleType(kHandleTypeModel, int(sizeof(ModelHandleRecord)), kModelHandleMax, &InitRecord,
                       &MDL_DeleteModelCallback, nullptr, L"Model");
    // Three of the default texture handles are reset here. The black one keeps its value, since
    // MDL_CreateDefaultTextures checks whether that graph still exists before making another.
    m.DefaultWhiteTexture = -1;
    m.DefaultToonRampTexture = -1;
    m.DefaultGradientTexture = -1;
    m.ModelModuleStarted = 1;
    return 0;
}

// Takes the module down in dependency order: models, bases, kept texture sources, work buffer,
// device side and only then the handle types, which the deletions need for their lookups.
int MDL_ShutDown() {
    ModelModuleState& m = M();
    if (!m.ModelModuleStarted) return 0;
    MDL_DeleteAllModels();
    MDL_DeleteAllModelBases();
    MDL_ReleaseKeptBaseTextures();
    TrackedFree(m.DrawWorkBuffer);
    m.DrawWorkBuffer = nullptr;
    // The capacity must fall to 0 together with the pointer, or a later draw would take the
    // missing buffer for one that is large enough.
    m.DrawWorkCapacity = 0;
    MDL_Device_Terminate();
    UnregisterHandleType(kHandleTypeModel);
    UnregisterHandleType(kHandleTypeModelBase);
    // Cleared last because MDL_ReleaseAttachSlot, called from the model delete callback, refuses
    // to work once this flag is 0.
    m.ModelModuleStarted = 0;
    return 0;
}

int MDL_DeleteAllModels() { return DeleteAllHandlesOfType(kHandleTypeModel, nullptr); }

int MDL_DeleteAllModelBases() {
    if (!TypeRegistered(kHandleTypeModelBase)) return -1;
    // The models go first: each drops its reference on its base, and no
    // model is left pointing at a freed base.
    MDL_DeleteAllModels();
    // A base with further references stays after one deletion; it is
    // deleted again until the last reference is gone.
    for (int handle : CollectModelHandles(kHandleTypeModelBase)) {
        // The break leaves only this inner loop, so a base that cannot be deleted does not stop
        // the remaining ones from being handled.
        while (GetHandleObject(handle) != nullptr)
            if (DeleteHandle(handle, 0, 0) < 0) break;
    }
    return 0;
}

// Drops one reference and frees the contents only when the last one is gone. A return of 1 tells
// the handle manager that the base stays.
int MDL_DeleteModelBaseCallback(HandleHeader* record) {
    auto* base = reinterpret_cast<ModelBaseHandleRecord*>(record);
    // With RefCount 2 the first deletion leaves 1 and returns here with nothing freed; the second
    // reaches 0 and goes on to the teardown.
    if (--base->RefCount > 0) return 1;
    MDL_Device_ReleaseBaseBuffers(base->head.handle);
    FreeAndClear(base->ExtraBlock);
    // The array pointer is tested along with the count, so a base whose count is set but whose
    // array was never made passes through. The loops below do the same.
    for (int i = 0; i < base->TextureCount && base->Textures; ++i) {
        ModelBaseTexture& t = base->Textures[i];
        // Blocks without the ownership flag belong to something else, and freeing them here would
        // free them twice or too early. The same rule holds for the other owned flags in this
        // function.
        if (t.BlocksOwned) {
            FreeAndClear(t.Blocks[0]);
            FreeAndClear(t.Blocks[1]);
        }
        DeleteMaybeDeferred(t.GraphHandle);
        if (t.AlphaBlocksOwned) {
            FreeAndClear(t.AlphaBlocks[0]);
            FreeAndClear(t.AlphaBlocks[1]);
        }
        if (t.ColorBlocksOwned) {
            FreeAndClear(t.ColorBlocks[0]);
            FreeAndClear(t.ColorBlocks[1]);
        }
        FreeAndClear(t.ColorImage);
        FreeAndClear(t.AlphaImage);
    }
    // The array goes only after the loop has released what its entries point to.
    if (base->TexturesOwned) FreeAndClearTyped(base->Textures);
    for (int i = 0; i < base->ShapeMeshCount && base->ShapeMeshes; ++i)
        if (base->ShapeMeshes[i].VerticesOwned) FreeAndClearTyped(base->ShapeMeshes[i].Vertices);
    for (int i = 0; i < base->FrameCount && base->Frames; ++i)
        if (base->Frames[i].NormalsOwned) FreeAndClear(base->Frames[i].Normals);
    for (int i = 0; i < base->MeshCount && base->Meshes; ++i)
        if (base->Meshes[i].VerticesOwned) FreeAndClear(base->Meshes[i].Vertices);
    for (int i = 0; i < base->TriangleListCount && base->TriangleLists; ++i) {
        ModelBaseTriangleList& list = base->TriangleLists[i];
        if (list.VertexIndicesOwned) FreeAndClearTyped(list.VertexIndices);
        if (list.PositionDataOwned) FreeAndClear(list.PositionData);
        MDL_Device_ReleaseTriangleList(&list);
    }
    for (int i = 0; i < base->NamedItemCount && base->NamedItems; ++i) {
        ModelBaseNamedItem& item = base->NamedItems[i];
        if (item.BlocksOwned) {
            FreeAndClear(item.Blocks[0]);
            FreeAndClear(item.Blocks[1]);
        }
    }
    MDL_FreeBlockChain(&base->ExtraBlocks);
    // The data block is freed after the loops that read the base's arrays, which matters for any
    // array that lies inside it.
    FreeAndClear(base->DataBlock);
    return 0;
}

// Releases everything that hangs on the model while its base can still be read, because the frame,
// mesh, texture and physics counts come from the base. A model without a base has only its data
// block freed.
int MDL_DeleteModelCallback(HandleHeader* record) {
    auto* model = reinterpret_cast<ModelHandleRecord*>(record);
    ModelBaseHandleRecord* base = model->Base;
    if (base) {
        const int handle = model->head.handle;
        // Done before AttachSlots is freed, as each release reads its slot there and marks the
        // frames that the animation was driving as changed.
        for (int s = 0; s < model->AttachSlotCount; ++s) MDL_ReleaseAttachSlot(handle, s);
        MDL_Device_ReleaseModelBuffers(handle);
        FreeAndClearTyped(model->AttachSlots);

        // The four pairs address the 2 by 2 cache tables of the model and of its frames. A mesh
        // cache depends on the first selector alone, so {0, 0} and {0, 1} name the same mesh cache
        // and the second call finds it already empty.
        static const int kSelectors[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
        for (const auto& sel : kSelectors) MDL_ReleaseCache(handle, -1, sel[0], sel[1], -1);
        for (int f = 0; f < base->FrameCount; ++f)
            for (const auto& sel : kSelectors) MDL_ReleaseCache(handle, f, sel[0], sel[1], -1);
        for (int i = 0; i < base->MeshCount; ++i)
            for (const auto& sel : kSelectors) MDL_ReleaseCache(handle, -1, sel[0], sel[1], i);
        MDL_ReleaseChainCache(handle, -1, -1);
        for (int f = 0; f < base->FrameCount; ++f) MDL_ReleaseChainCache(handle, f, -1);
        for (int i = 0; i < base->MeshCount; ++i) MDL_ReleaseChainCache(handle, -1, i);

        // Must come before the base reference is dropped, since the body and joint counts are read
        // from the base.
        if (base->PhysicsBodyCount != 0) MDL_ShutDownModelPhysics(model);

        for (int i = 0; i < base->TextureCount && model->Textures; ++i) {
            ModelTexture& t = model->Textures[i];
            // A texture without its own graph has nothing here for the model to release; the
            // base's graphs are left to the base's callback.
            if (!t.HasOwnGraph) continue;
            for (void*& block : t.OwnBlocks) FreeAndClear(block);
            DeleteHandle(t.OwnGraphHandle, 0, 0);
            t.OwnGraphHandle = -1;
            t.HasOwnGraph = 0;
        }
        if (model->TexturesOwned) FreeAndClearTyped(model->Textures);

        // Takes the model out of the base's doubly linked instance list. Removing B from A, B, C
        // links A and C directly; removing the only instance leaves both FirstInstance and
        // LastInstance null.
        if (model->PrevInstance) model->PrevInstance->NextInstance = model->NextInstance;
        if (model->NextInstance) model->NextInstance->PrevInstance = model->PrevInstance;
        if (base->LastInstance == model) base->LastInstance = model->PrevInstance;
        if (base->FirstInstance == model) base->FirstInstance = model->NextInstance;
        model->PrevInstance = model->NextInstance = nullptr;
        base->InstanceCount--;
        // Without this the next flush would draw through a freed record.
        if (PendingDrawModel == model) PendingDrawModel = nullptr;

        // This may be the base's last reference, so `base` must not be used after this line.
        DeleteMaybeDeferred(model->BaseHandle);
    }
    FreeAndClear(model->DataBlock);
    return 0;
}

// ---- Device hooks ----

int MDL_RecreateAllModelBaseBuffers() {
    if (!TypeRegistered(kHandleTypeModelBase)) return -1;
    // Waiting vertices and the deferred model draw go out first, while the buffers they were
    // queued against are still in place.
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    for (int handle : CollectModelHandles(kHandleTypeModelBase))
        if (GetHandleObject(handle)) MDL_Device_SetupBaseBuffers(handle, 0);
    return 0;
}

// Frees the device side of bases and models but leaves the handles and their loaded data alive.
// When a type is not registered its handle list is simply empty, so the function still returns 0.
int MDL_ReleaseAllDeviceBuffers() {
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    for (int handle : CollectModelHandles(kHandleTypeModelBase)) {
        if (!GetHandleObject(handle)) continue;
        // A load still under way is finished first, so that it does not work on the record while
        // its buffers are being released.
        WaitHandleLoadDone(handle);
        MDL_Device_ReleaseBaseBuffers(handle);
        // The lists' system-memory arrays are the interface's own (one place
        // serves either interface's kind): they go with its device, so that
        // a base kept across a screen-mode change is never drawn through
        // arrays the other interface made. The next draw makes them again.
        ModelBaseHandleRecord* base = GetModelBaseRecord(handle);
        for (int i = 0; base && base->TriangleLists && i < base->TriangleListCount; ++i)
            MDL_Device_ReleaseTriangleList(&base->TriangleLists[i]);
    }
    for (int handle : CollectModelHandles(kHandleTypeModel)) {
        if (!GetHandleObject(handle)) continue;
        WaitHandleLoadDone(handle);
        MDL_Device_ReleaseModelBuffers(handle);
    }
    return 0;
}

// ---- Base textures across a screen-mode change ----

namespace {

// One base texture whose graph goes with the graphics restart: the image
// it was made from is held (one reference on the graph's restore source)
// until the texture gets a new graph.
struct KeptBaseTexture {
    // Kept as a handle and an index, not as pointers, because the base may be deleted between
    // keeping and making again; both are checked afresh then.
    int baseHandle;
    int texture;
    // Null when the graph had no restore source. Such a texture cannot be made again and is later
    // counted as failed.
    GraphRestoreSource* source;
};
// Filled by MDL_KeepBaseTexturesForModeChange and emptied by either the recreate or the release
// function; each non-null source in it accounts for one reference.
std::vector<KeptBaseTexture> g_KeptBaseTextures;

// Gives back one reference. The source is freed only by its last holder, which may be the graph or
// this list.
void DropKeptSource(GraphRestoreSource* source) {
    if (source != nullptr && --source->refCount <= 0) TrackedFree(source);
}

// A new graph of the kept image with the current creation options; -1 when
// the image cannot be made again.
int GraphFromKeptSource(const GraphRestoreSource& source) {
    GraphLoadRequest request;
    SnapshotGraphLoadRequestSettings(&request);
    request.noKeying = source.colorKeyFlag;
    // The first origin present wins, in the order file name, memory image, base image. The mirror
    // flag is passed on only for the first two, which are read anew.
    if (source.fileName != nullptr) {
        request.fileName = source.fileName;
        request.mirror = source.mirror;
    } else if (source.memoryImage != nullptr) {
        request.memory = source.memoryImage;
        request.memorySize = source.memoryImageSize;
        request.alphaMemory = source.alphaMemoryImage;
        request.alphaMemorySize = source.alphaMemoryImageSize;
        request.mirror = source.mirror;
    } else if (source.baseImage != nullptr) {
        // A kept base image is already mirrored.
        request.base = source.baseImage;
        request.alphaBase = source.alphaBaseImage;
    } else {
        return -1;
    }
    return LoadGraphRequest(&request);
}

} // namespace

// Has to run before the graphics restart, while the graphs still exist and their restore sources
// can be reached.
int MDL_KeepBaseTexturesForModeChange() {
    // Gives back references from an earlier call that was never followed by a recreate; otherwise
    // they would be lost when the list is filled again.
    MDL_ReleaseKeptBaseTextures();
    if (!TypeRegistered(kHandleTypeModelBase)) return 0;
    for (int handle : CollectModelHandles(kHandleTypeModelBase)) {
        ModelBaseHandleRecord* base = GetModelBaseRecord(handle);
        if (!base || !base->Textures) continue;
        for (int t = 0; t < base->TextureCount; ++t) {
            ModelBaseTexture& texture = base->Textures[t];
            // A slot without a graph (its models take the caller's) has none to make again.
            if (texture.GraphHandle == -1) continue;
            GraphRecord* graph = GetGraphRecord(texture.GraphHandle, 0);
            GraphRestoreSource* source = graph != nullptr ? graph->restoreSource : nullptr;
            // The extra reference keeps the source alive after the graph that owns it has been
            // deleted.
            if (source != nullptr) ++source->refCount;
            g_KeptBaseTextures.push_back({handle, t, source});
        }
    }
    return 0;
}

// Gives each kept texture a new graph and empties the list. One failure does not stop the others;
// the result is -1 if at least one texture could not be made.
int MDL_RecreateKeptBaseTextures() {
    int failed = 0;
    for (const KeptBaseTexture& kept : g_KeptBaseTextures) {
        ModelBaseHandleRecord* base = GetModelBaseRecord(kept.baseHandle);
        // An entry whose base or texture slot has gone is skipped without counting as a failure,
        // but its source reference is still given back below.
        if (base && base->Textures && kept.texture < base->TextureCount) {
            // The old handle is overwritten and not deleted, because its graph went with the
            // graphics restart.
            int& graph = base->Textures[kept.texture].GraphHandle;
            graph = kept.source != nullptr ? GraphFromKeptSource(*kept.source) : -1;
            // A failure is stored as exactly -1, the value that marks a slot without a graph, so
            // the next keep passes over it.
            if (graph < 0) {
                graph = -1;
                ++failed;
            }
        }
        DropKeptSource(kept.source);
    }
    g_KeptBaseTextures.clear();
    if (failed) AddLogLineFormat(L"画面モード変更後にモデルのテクスチャを %d 個作り直せませんでした", failed);
    return failed ? -1 : 0;
}

// Gives up the kept sources without making textures. On an empty list it does nothing, so it may
// be called at any time.
void MDL_ReleaseKeptBaseTextures() {
    for (const KeptBaseTexture& kept : g_KeptBaseTextures) DropKeptSource(kept.source);
    g_KeptBaseTextures.clear();
}

// ---- What a model owns ----

int MDL_ReleaseAttachSlot(int modelHandle, int slot) {
    // Ends one attached animation: frees its state, detaches the slot from the frames' blend
    // entries and marks what it influenced for recalculation.
    if (!M().ModelModuleStarted || !TypeRegistered(kHandleTypeModel)) return -1;
    ModelHandleRecord* model = GetModelRecord(modelHandle);
    if (!model || slot < 0 || slot >= model->AttachSlotCount || !model->AttachSlots) return -1;
    ModelAnimAttach& attach = model->AttachSlots[slot];
    // A slot that is not in use returns 0 before the count is touched, so releasing it twice does
    // not lower AttachedCount twice.
    if (!attach.InUse) return 0;
    ModelAnimState* state = attach.State;
    if (state) {
        const int channels = state->Data ? state->Data->ChannelCount : 0;
        // The target frames are marked changed so that their matrices are worked out again without
        // this animation. It has to happen before the state, through which the channels are
        // reached, is freed.
        for (int c = 0; c < channels && state->Channels; ++c)
            if (state->Channels[c].Target) MDL_MarkChanged(&state->Channels[c].Target->MatrixChangeLink);
        TrackedFree(state);
    }
    attach.State = nullptr;
    attach.InUse = 0;
    const ModelBaseHandleRecord* base = model->Base;
    const int frames = base ? base->FrameCount : 0;
    for (int f = 0; f < frames; ++f) {
        if (model->FrameAttachBlend) {
            // The table holds one row per frame and one column per slot: with 4 slots, frame 2 and
            // slot 1 use entry 2 * 4 + 1 = 9.
            ModelFrameAnimBlend& blend = model->FrameAttachBlend[f * model->AttachSlotCount + slot];
            blend.Channel = nullptr;
            blend.Active = 0;
        }
    }
    // Shape blending may have depended on this slot, so the model and its frames that have shapes
    // are marked for a new evaluation.
    model->ShapesChanged = 1;
    for (int f = 0; f < frames; ++f)
        if (model->Frames[f].BaseFrame && model->Frames[f].BaseFrame->ShapeCount > 0) model->Frames[f].ShapesDirty = 1;
    model->AttachedCount--;
    return 0;
}

// Frees one cache, chosen by the signs of the indices: both negative means the model, only m
// negative means frame f, and m of 0 or more means a mesh through SelectMesh. An index out of
// range gives -1; a cache that is already empty gives 0.
int MDL_ReleaseCache(int modelHandle, int f, int a, int b, int m) {
    ModelHandleRecord* model = GetModelRecord(modelHandle);
    if (!model || !model->Base) return -1;
    // Any non-zero selector counts as 1, so the values are always valid indices into the 2 by 2
    // tables.
    const int x = a != 0 ? 1 : 0, y = b != 0 ? 1 : 0;
    void** cache;
    uint8_t* valid;
    if (m < 0 && f < 0) {
        cache = &model->Caches[x][y];
        valid = &model->CacheValid[x][y];
    } else if (m < 0) {
        if (f >= model->Base->FrameCount) return -1;
        cache = &model->Frames[f].Caches[x][y];
        valid = &model->Frames[f].CacheValid[x][y];
    } else {
        ModelMesh* mesh = SelectMesh(model, f, m);
        if (!mesh) return -1;
        // Meshes keep caches by the first selector only; y is not used on this path.
        cache = &mesh->Caches[x];
        valid = &mesh->CacheValid[x];
    }
    if (*cache) {
        TrackedFree(*cache);
        *cache = nullptr;
        *valid = 0;
    }
    return 0;
}

// Chooses model, frame or mesh by the same index rules as MDL_ReleaseCache, without selectors. An
// empty cache still gives 0.
int MDL_ReleaseChainCache(int modelHandle, int f, int m) {
    ModelHandleRecord* model = GetModelRecord(modelHandle);
    if (!model || !model->Base) return -1;
    if (m < 0 && f < 0) {
        FreeChainCache(model->ChainCache);
    } else if (m < 0) {
        if (f >= model->Base->FrameCount) return -1;
        FreeChainCache(model->Frames[f].ChainCache);
    } else {
        ModelMesh* mesh = SelectMesh(model, f, m);
        if (!mesh) return -1;
        FreeChainCache(mesh->ChainCache);
    }
    return 0;
}

void MDL_FreeBlockChain(ModelChainBlock** head) {
    if (!head) return;
    // The caller's head is emptied before the walk, so it never points at a freed block, and an
    // empty chain ends at once.
    ModelChainBlock* block = *head;
    *head = nullptr;
    while (block) {
        // The link is read before the block is freed, because it lies inside the block.
        ModelChainBlock* next = block->Next;
        TrackedFree(block);
        block = next;
    }
}

int MDL_ShutDownModelPhysics(ModelHandleRecord* model) {
    const ModelBaseHandleRecord* base = model->Base;
    for (int i = 0; i < base->PhysicsBodyCount && model->PhysicsBodies; ++i) {
        ModelPhysicsBody& body = model->PhysicsBodies[i];
        if (body.KeepOnTeardown) continue;
        delete body.Body;
        body.Body = nullptr;
    }
    for (int i = 0; i < base->PhysicsJointCount && model->PhysicsJoints; ++i)
        if (!model->PhysicsJoints[i].Flag) model->PhysicsJoints[i].State = 0;
    // A model that has no physics world makes this call return -1; that is not passed on, since
    // there is simply nothing to take down.
    MDL_DestroyPhysicsWorld(&model->Physics);
    return 0;
}

// Empties the world first and then deletes its parts. Returns -1 when there is no world.
int MDL_DestroyPhysicsWorld(ModelPhysicsWorld* w) {
    if (!w || !w->World) return -1;
    btDiscreteDynamicsWorld* world = w->World;
    // Constraints go before the bodies because they refer to them. Walking from the last index
    // down keeps the remaining indices valid as each removal shortens the list.
    for (int i = world->getNumConstraints() - 1; i >= 0; --i) {
        btTypedConstraint* constraint = world->getConstraint(i);
        world->removeConstraint(constraint);
        delete constraint;
    }
    for (int i = world->getNumCollisionObjects() - 1; i >= 0; --i) {
        btCollisionObject* object = world->getCollisionObjectArray()[i];
        btRigidBody* body = btRigidBody::upcast(object);
        // Bullet does not delete a body's motion state with the body, so it is freed separately
        // while the body can still be asked for it. The upcast gives null for objects that are not
        // rigid bodies.
        if (body && body->getMotionState()) delete body->getMotionState();
        world->removeCollisionObject(object);
        delete object;
    }
    delete w->PairCallback;
    w->PairCallback = nullptr;
    // The world goes before the solver, broadphase, dispatcher and configuration, because it holds
    // pointers to them and may use them while it is destroyed.
    delete w->World;
    w->World = nullptr;
    delete w->Solver;
    w->Solver = nullptr;
    delete w->Broadphase;
    w->Broadphase = nullptr;
    delete w->Dispatcher;
    w->Dispatcher = nullptr;
    delete w->Configuration;
    w->Configuration = nullptr;
    return 0;
}

// ---- Default textures ----

void MDL_CreateDefaultTextures() {
    // Reports nothing to the caller: a texture that could not be made shows only as a negative
    // handle in the module state.
    ModelModuleState& m = M();
    KeepInternal(GraphFromEmbedded(MDL_WhiteImage(), false), &m.DefaultWhiteTexture);
    // A black texture that outlived a failed white one is kept, not made twice.
    if (m.DefaultBlackTexture < 0 || !GetGraphRecord(m.DefaultBlackTexture, 1))
        KeepInternal(GraphFromEmbedded(MDL_BlackImage(), false), &m.DefaultBlackTexture);
}

// Makes the ramps on first use and then returns the stored handle: -1 selects the stepped ramp, -2
// the smooth one, and any other selector gives -1. After a failure the stored handle stays
// negative, so the next call tries again.
int MDL_GetDefaultRampTexture(int selector) {
    ModelModuleState& m = M();
    if (selector == -1) {
        if (m.DefaultToonRampTexture >= 0) return m.DefaultToonRampTexture;
        KeepInternal(GraphFromEmbedded(MDL_ToonRampImage(), true), &m.DefaultToonRampTexture);
        return m.DefaultToonRampTexture;
    }
    if (selector == -2) {
        if (m.DefaultGradientTexture >= 0) return m.DefaultGradientTexture;
        KeepInternal(MDL_CreateGradientRampTexture(), &m.DefaultGradientTexture);
        return m.DefaultGradientTexture;
    }
    return -1;
}

int MDL_CreateGradientRampTexture() {
    BaseImage image;
    std::memset(&image, 0, sizeof(image));
    if (AllocBaseImageXRGB8(256, 8, &image) < 0) return -1;
    for (int y = 0; y < 8; ++y) {
        // Rows are found through the pitch in bytes, not through 256 * 4, since a row may be
        // longer than its pixels.
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.pixels) + y * image.pitch);
        // The column number is the grey level in all three colour channels: column 0 is black,
        // column 128 is 0x808080 and column 255 is 0xFFFFFF. The 8 rows are identical.
        for (uint32_t x = 0; x < 256; ++x) row[x] = (x << 16) | (x << 8) | x;
    }
    int handle = GraphFromImage(&image, true);
    FreeBaseImageCore(&image);
    return handle;
}

} // namespace DuZiz
