// The model module's life with the library: start and shut-down, deletion
// of model bases and models with everything they own, the device hooks
// that release every model buffer before a graphics device goes and
// rebuild them after it is restored, and the default textures that the
// interface sides put in place of missing ones.
//
// Callers: library start-up runs MDL_StartUp after graphics start-up (it
// registers the handle types 13 "ModelBase" and 14 "Model" only when a GPU
// interface draws, and never fails); library shut-down runs MDL_ShutDown
// before graphics shut-down, which then calls MDL_DeleteAllModels and
// MDL_DeleteAllModelBases (-1 once the types are gone); the screen-mode
// change deletes all models only (the bases stay, and their buffers are
// built again with MDL_RecreateAllModelBaseBuffers once graphics are
// back); both Direct3D back ends call
// MDL_ReleaseAllDeviceBuffers first in their terminate and
// MDL_RecreateAllModelBaseBuffers at the end of their restore.
//
// Ownership: a base lives while references are held on it (each model
// holds one); deleting its handle drops one reference and frees the record
// only at the last. Deleting a model unlinks it from its base, frees what
// it owns and drops its reference. Deleting all bases first deletes all
// models, so no model is left pointing at a freed base.
//
// Default textures: an 8 x 8 white, an 8 x 8 black, a 256 x 8 toon ramp of
// four grey steps (0, 85, 170, 255; 64 columns each) and a 256 x 8 grey
// gradient (column x has grey level x). They are library-internal graphs,
// made on first use; deleting their graph (the device's graphs go) writes
// -1 into their handle and the next use makes them again.
//
// The Live2D module lives in live2d_module.h and the network module in
// network_module.h.
// Main thread only; the module takes no lock of its own.
#pragma once
#include "model/live2d_module.h"
#include "model/model_records.h"
#include <cstdint>

namespace DuZiz {

struct ModelModuleState {
    uint8_t ModelModuleStarted;
    ModelMesh** DrawWorkBuffer;     // three lists of DrawWorkCapacity meshes
    int32_t DrawWorkCapacity;
    int32_t DefaultWhiteTexture;    // graph handles, -1 absent
    int32_t DefaultBlackTexture;
    int32_t DefaultToonRampTexture;
    int32_t DefaultGradientTexture;
    int32_t ModelUseUserShaders;
    int32_t ModelAltRenderMode;
    int32_t ModelWorldIsIdentity;
    int32_t ModelDrawPassMode;      // 0 all, 1 translucent only, 2 opaque only
    int32_t SavedShaderColor[3];
};
extern ModelModuleState g_ModelModule;

int MDL_StartUp();                 // 0 always
int MDL_ShutDown();                // 0 always

int MDL_DeleteAllModelBases();     // 0, or -1 while the type is not registered
int MDL_DeleteAllModels();
int MDL_DeleteModelBaseCallback(HandleHeader* record);   // 1 keeps the record
int MDL_DeleteModelCallback(HandleHeader* record);

int MDL_RecreateAllModelBaseBuffers();   // -1 while type 13 is not registered
// Every base's and model's device buffers, and the system-memory arrays
// the interface made for the bases' triangle lists. 0.
int MDL_ReleaseAllDeviceBuffers();

// A screen-mode change deletes every graph, the textures of the kept bases
// among them. Before the graphs go, the image of each base texture is held
// (the graph's restore source); once graphics are back each texture gets a
// new graph made from it (-1 when there was none or it could not be made;
// the result is then -1). Releasing drops what is still held.
int MDL_KeepBaseTexturesForModeChange();   // 0
int MDL_RecreateKeptBaseTextures();        // 0, or -1 when a texture got no graph
void MDL_ReleaseKeptBaseTextures();

int MDL_ReleaseAttachSlot(int modelHandle, int slot);
// Frame and mesh index -1: none. 0, or -1 for a bad handle or index.
int MDL_ReleaseCache(int modelHandle, int frame, int firstSelector, int secondSelector, int mesh);
int MDL_ReleaseChainCache(int modelHandle, int frame, int mesh);

int MDL_ShutDownModelPhysics(ModelHandleRecord* model);
int MDL_DestroyPhysicsWorld(ModelPhysicsWorld* world);   // -1 without a dynamics world

void MDL_CreateDefaultTextures();
int MDL_GetDefaultRampTexture(int selector);   // -1 toon ramp, -2 gradient; else -1
int MDL_CreateGradientRampTexture();
void MDL_FreeBlockChain(ModelChainBlock** head);

// The embedded default images (run-length encoded TGA files).
struct ModelEmbeddedImage {
    const uint8_t* bytes;
    int size;
};
ModelEmbeddedImage MDL_WhiteImage();
ModelEmbeddedImage MDL_BlackImage();
ModelEmbeddedImage MDL_ToonRampImage();

} // namespace DuZiz
