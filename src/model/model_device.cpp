/*
 * Sends each model operation through the function table of the graphics interface in use. Active
 * looks the table up on every call, so a table installed by SetModelDeviceSide serves the very
 * next operation. The wrappers share one macro and so the same outcomes: 0 without an interface, a
 * refusal for a null slot, otherwise the side's own result.
 */
#include "model/model_device.h"
#include "core/log.h"
#include "model/model_d3d9_buffers.h"
#include "model/model_d3d9_draw.h"
#include "model/model_d3d9_shapes.h"
#include "graphics/gpu/device_dispatch.h"
#include "model/model_d3d11_buffers.h"
#include "model/model_d3d11_draw.h"

namespace DuZiz {
namespace {

// Fills slots that need no work; a null there would be refused with -1 instead of answering 0.
int NothingToDo() { return 0; }

// Slots of the refusal log: one line per side and slot per run.
enum Slot {
    // Nothing ties an enumerator to its table member, so each wrapper must name the matching pair.
    kTerminate,
    kReleaseTriangleList,
    kSetupBaseBuffers,
    kSetupModelBuffers,
    kReleaseBaseBuffers,
    kReleaseModelBuffers,
    kUpdateShapeVertices,
    kBeginModelDraw,
    kEndModelDraw,
    kDrawMesh,
    kSlotCount
};
// The first index is the GraphicsApiType value itself, so row 0 stays unused.
bool g_refusalLogged[3][kSlotCount] = {};

const ModelDeviceSide* g_sides[3] = {nullptr, &kModelD3D9Side, &kModelD3D11Side};

// Call only after Active has returned a side: the interface value indexes both arrays unchecked.
// Installing another side does not clear the flags, so its refusals may go unlogged.
int Refuse(const wchar_t* operation, Slot slot) {
    const int api = GraphicsApiType;
    if (!g_refusalLogged[api][slot]) {
        g_refusalLogged[api][slot] = true;
        AddLogLineFormat(L"%s : %s のモデル処理はまだありません", operation, g_sides[api]->name);
    }
    return -1;
}

const ModelDeviceSide* Active() {
    const int api = GraphicsApiType;
    return (api == 1 || api == 2) ? g_sides[api] : nullptr;
}

} // namespace

// Filled in as each side's operations are built.
const ModelDeviceSide kModelD3D11Side = {
    L"Direct3D 11",
    &MDL_D3D11_Terminate,
    &MDL_D3D11_FreeTriangleListSkinCache,
    &MDL_D3D11_BuildBaseBuffers,
    &MDL_D3D11_CreateModelShapeBuffers,
    &MDL_D3D11_ReleaseBaseBuffers,
    &MDL_D3D11_ReleaseModelShapeBuffers,
    &MDL_D3D11_UpdateModelShapeVertices,
    &MDL_D3D11_BeginModelDraw,
    &MDL_D3D11_EndModelDraw,
    &MDL_D3D11_DrawMesh,
};

// Filled by position, so the order must follow ModelDeviceSide. Swapping two slots of one
// signature, such as the two buffer releases, would still compile.
const ModelDeviceSide kModelD3D9Side = {
    L"Direct3D 9",
    &NothingToDo,   // the side has nothing to terminate
    &MDL_D3D9_FreeTriangleListArrays,
    &MDL_D3D9_SetupBaseBuffers,
    &MDL_D3D9_CreateModelShapeBuffers,
    &MDL_D3D9_ReleaseBaseBuffers,
    &MDL_D3D9_ReleaseModelShapeBuffers,
    &MDL_D3D9_UpdateModelShapeVertices,
    &MDL_D3D9_BeginModelDraw,
    &NothingToDo,   // nor an end-of-draw step
    &MDL_D3D9_DrawMesh,
};

// Keeps the pointer, not a copy, so the table must stay alive while installed. Passing the
// returned pointer back restores the previous side.
const ModelDeviceSide* SetModelDeviceSide(int apiType, const ModelDeviceSide* side) {
    if (apiType != 1 && apiType != 2) return nullptr;
    const ModelDeviceSide* old = g_sides[apiType];
    g_sides[apiType] = side ? side : (apiType == 1 ? &kModelD3D9Side : &kModelD3D11Side);
    return old;
}

// Declares a variable and returns, so it must be the whole body of a function. The slot name is
// also turned into text for the log, as in MDL_Device_DrawMesh.
#define MODEL_DEVICE_CALL(slotName, slotEnum, ...)                                  \
    const ModelDeviceSide* side = Active();                                         \
    if (!side) return 0;                                                            \
    if (!side->slotName) return Refuse(L"MDL_Device_" L## #slotName, slotEnum);     \
    return side->slotName(__VA_ARGS__)

int MDL_Device_Terminate() { MODEL_DEVICE_CALL(Terminate, kTerminate); }
int MDL_Device_ReleaseTriangleList(ModelBaseTriangleList* list) {
    MODEL_DEVICE_CALL(ReleaseTriangleList, kReleaseTriangleList, list);
}
int MDL_Device_SetupBaseBuffers(int baseHandle, int async) {
    // The copy count is fixed at 1 here; callers of this wrapper cannot choose it.
    MODEL_DEVICE_CALL(SetupBaseBuffers, kSetupBaseBuffers, baseHandle, 1, async);
}
int MDL_Device_SetupModelBuffers(int modelHandle, int async) {
    MODEL_DEVICE_CALL(SetupModelBuffers, kSetupModelBuffers, modelHandle, async);
}
int MDL_Device_ReleaseBaseBuffers(int baseHandle) {
    MODEL_DEVICE_CALL(ReleaseBaseBuffers, kReleaseBaseBuffers, baseHandle);
}
int MDL_Device_ReleaseModelBuffers(int modelHandle) {
    MODEL_DEVICE_CALL(ReleaseModelBuffers, kReleaseModelBuffers, modelHandle);
}
int MDL_Device_UpdateShapeVertices(int modelHandle) {
    MODEL_DEVICE_CALL(UpdateShapeVertices, kUpdateShapeVertices, modelHandle);
}
int MDL_Device_BeginModelDraw(ModelHandleRecord* model) { MODEL_DEVICE_CALL(BeginModelDraw, kBeginModelDraw, model); }
int MDL_Device_EndModelDraw() { MODEL_DEVICE_CALL(EndModelDraw, kEndModelDraw); }
int MDL_Device_DrawMesh(ModelMesh* mesh) { MODEL_DEVICE_CALL(DrawMesh, kDrawMesh, mesh, -1); }

#undef MODEL_DEVICE_CALL

} // namespace DuZiz
