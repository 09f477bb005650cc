// The model module's road to the graphics interfaces: ten MDL_Device_
// operations that forward each request to the Direct3D 11 or the Direct3D
// 9 model side, chosen by GraphicsApiType (1 Direct3D 9, 2 Direct3D 11) at
// every call. With no interface (any other value) every operation does
// nothing, touches no record and returns 0.
//
// Each side is one table of function pointers (ModelDeviceSide). A side
// leaves a slot null while its operation is not built: the operation then
// refuses with -1 and logs the first refusal of that slot. The Direct3D 9
// side has no terminate and no end-of-draw step by design: those answer 0.
// Tests put a recording side in place with SetModelDeviceSide.
// Main thread only.
#pragma once
#include "model/model_records.h"

namespace DuZiz {

struct ModelDeviceSide {
    const wchar_t* name;
    int (*Terminate)();
    int (*ReleaseTriangleList)(ModelBaseTriangleList* list);
    int (*SetupBaseBuffers)(int baseHandle, int copyCount, int async);
    int (*SetupModelBuffers)(int modelHandle, int async);
    int (*ReleaseBaseBuffers)(int baseHandle);
    int (*ReleaseModelBuffers)(int modelHandle);
    int (*UpdateShapeVertices)(int modelHandle);
    int (*BeginModelDraw)(ModelHandleRecord* model);
    int (*EndModelDraw)();
    int (*DrawMesh)(ModelMesh* mesh, int triangleList);   // -1: all lists
};

extern const ModelDeviceSide kModelD3D11Side;
extern const ModelDeviceSide kModelD3D9Side;

// apiType 1 or 2; null puts the built-in side back. Returns the side that
// was in place (null for another apiType).
const ModelDeviceSide* SetModelDeviceSide(int apiType, const ModelDeviceSide* side);

int MDL_Device_Terminate();
int MDL_Device_ReleaseTriangleList(ModelBaseTriangleList* list);
int MDL_Device_SetupBaseBuffers(int baseHandle, int async);
int MDL_Device_SetupModelBuffers(int modelHandle, int async);
int MDL_Device_ReleaseBaseBuffers(int baseHandle);
int MDL_Device_ReleaseModelBuffers(int modelHandle);
int MDL_Device_UpdateShapeVertices(int modelHandle);
int MDL_Device_BeginModelDraw(ModelHandleRecord* model);
int MDL_Device_EndModelDraw();
int MDL_Device_DrawMesh(ModelMesh* mesh);

} // namespace DuZiz
