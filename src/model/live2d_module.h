// The Live2D module: the handle type 20 "Live2DModel", the static JSON
// values and the id pool of the support code, the binding of the Live2D
// core library and an archive of Live2D shaders for the active graphics
// interface, unpacked from a text blob embedded in the program.
// Callers: library start-up runs Live2DModel_StartUp after the model module
// and ignores its result, so the library starts with or without Live2D;
// library shut-down runs Live2DModel_ShutDown; graphics shut-down and the
// screen-mode change call DeleteAllLive2DModels.
// Without the core library the start-up fails quietly (no log line) and
// undoes itself; with the library but no Direct3D interface it fails after
// logging the load and undoes itself too. Nothing in this program creates a
// Live2D model handle, reads a shader file or calls the core library.
// Main thread only; the module's own state has no lock.
#pragma once
#include "core/handle_manager.h"
#include "data/archive_reader.h"
#include "model/live2d_vector.h"
#include <cstddef>
#include <cstdint>

namespace DuZiz {

// What the module needs of the graphics front end: the interface the
// device runs on. The program's assembly installs it; the default answers
// 0 (no interface), with which the start-up fails after binding the core.
struct Live2DGraphicsLink {
    int (*GetGraphicsApiType)();   // 0 no interface, 1 Direct3D 9, 2 Direct3D 11
};
extern Live2DGraphicsLink g_Live2DGraphics;

// The model object a Live2D model handle owns.
class Live2DModelObject {
public:
    virtual ~Live2DModelObject() = default;
};

// The drawing side's objects that the shut-down releases when they exist.
class Live2DDrawObject {
public:
    virtual ~Live2DDrawObject() = default;
};
struct D_CubismRenderState_DuZiz {
    struct Stored {   // one saved device state; nothing here touches it
        int32_t words[8];
    };
    D_csmVector<Stored> StoredStates;
};

struct Live2DIdPool;

struct Live2DModuleState {
    int ModuleStarted;
    Live2DIdPool* IdPoolPtr;
    ArchiveRecord ShaderArchive;
    uint8_t* ShaderArchiveImage;            // owned; the archive reads it in place
    D_CubismRenderState_DuZiz* RenderState;
    Live2DDrawObject* DrawObject;
};
extern Live2DModuleState g_Live2DModule;

constexpr int kLive2DModelHandleMax = 0x8000;

struct Live2DModelHandleRecord {
    HandleHeader head;
    uint32_t AuxValueA;
    uint32_t AuxValueB;
    float AuxFactorA;
    float AuxFactorB;
    uint32_t AuxValueC;
    int32_t AuxValueD;
    Live2DModelObject* ModelObject;   // owned
};

// 0 on success or when already started; -1 when the core library or the
// shader archive cannot be set up, with everything the start made released.
int Live2DModel_StartUp();
// Safe in any state; 0.
int Live2DModel_ShutDown();
// DeleteAllHandlesOfType for type 20: 0, or -1 while it is not registered.
int DeleteAllLive2DModels();

int Live2DModel_SetupCore();       // 0 or -1
int Live2DModel_TerminateCore();   // 0
// Decodes the blob's text in place when `decodedFlag` is given and still 0
// (setting it to 1), unpacks it into the module's image and opens the
// archive on it. 0, or -1 with the image freed.
int Live2DModel_LoadShaderArchive(int* decodedFlag, char* blob, size_t blobLength);

int Live2DModel_InitHandle(HandleHeader* record);
int Live2DModel_TermHandle(HandleHeader* record);

} // namespace DuZiz
