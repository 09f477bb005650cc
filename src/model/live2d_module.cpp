/*
 * Brings the Live2D side up and down as one unit. Start-up registers the handle type, makes the
 * support code's shared objects, binds the core and then unpacks the shader archive that fits the
 * graphics interface, keeping what it owns in g_Live2DModule. The graphics link must therefore be
 * installed before it runs. Shut-down doubles as the undo of a failed start, so its steps have to
 * accept parts that were not made.
 */
#include "model/live2d_module.h"
#include "core/tracked_memory.h"
#include "data/lz_codec.h"
#include "data/text_codes.h"
#include "model/live2d_core_binding.h"
#include "model/live2d_id_pool.h"
#include "model/live2d_json.h"
#include "model/live2d_shader_blobs.h"
#include "model/live2d_support_memory.h"
#include <cstdint>

namespace DuZiz {

namespace {
constexpr const char* kModuleSource = "DaVeze2ZUverur4";
constexpr int kShaderImageLine = 154;

int NoGraphicsInterface() { return 0; }
} // namespace

Live2DGraphicsLink g_Live2DGraphics = {&NoGraphicsInterface};
Live2DModuleState g_Live2DModule = {};

int Live2DModel_InitHandle(HandleHeader* header) {
    auto* record = reinterpret_cast<Live2DModelHandleRecord*>(header);
    record->AuxValueA = 0;
    record->AuxValueB = 0;
    record->AuxFactorA = 1.0f;
    record->AuxFactorB = 1.0f;
    record->AuxValueC = 0;
    record->AuxValueD = -1;
    return 0;
}

int Live2DModel_TermHandle(HandleHeader* header) {
    auto* record = reinterpret_cast<Live2DModelHandleRecord*>(header);
    DeleteLive2DObject(record->ModelObject);
    record->ModelObject = nullptr;
    return 0;
}

int DeleteAllLive2DModels() { return DeleteAllHandlesOfType(kHandleTypeLive2DModel, nullptr); }

int Live2DModel_LoadShaderArchive(int* decodedFlag, char* blob, size_t blobLength) {
    Live2DModuleState& m = g_Live2DModule;
    if (!blob) return -1;
    auto* bytes = reinterpret_cast<uint8_t*>(blob);
    // Decoding in place destroys the text, so the flag keeps a later start-up from decoding the
    // resulting bytes as text again. A null flag means the blob is taken as decoded already.
    if (decodedFlag && *decodedFlag == 0) {
        *decodedFlag = 1;
        // Six bits per character: the bytes never overtake the text they
        // come from, so the blob is its own destination.
        if (DecodeBase64Text(blob, blobLength, bytes, blobLength) < 0) return -1;
    }
    // With no destination the call answers only the unpacked size; the second call must then
    // answer exactly the same size for the image to count as good.
    int64_t size = DecodeLz(bytes, blobLength, nullptr, 0);
    if (size <= 0 || uint64_t(size) > SIZE_MAX / 2) return -1;
    // The pointer is overwritten without a free, so an earlier image must have been released by
    // the shut-down before this runs.
    m.ShaderArchiveImage = static_cast<uint8_t*>(TrackedAlloc(size_t(size), kModuleSource, kShaderImageLine));
    if (!m.ShaderArchiveImage) return -1;
    bool opened = DecodeLz(bytes, blobLength, m.ShaderArchiveImage, size_t(size)) == size;
    if (opened) {
        InitArchiveRecord(m.ShaderArchive);
        opened = OpenArchiveFromMemory(m.ShaderArchive, m.ShaderArchiveImage, size_t(size), false, false, nullptr,
                                       nullptr) == 0;
    }
    if (opened) return 0;
    TrackedFree(m.ShaderArchiveImage);
    // Nulled so that the shut-down, which follows a failed start, does not free the image a second
    // time.
    m.ShaderArchiveImage = nullptr;
    return -1;
}

int Live2DModel_SetupCore() {
    if (BindLive2DCore() != 0) return -1;
    // A null link counts as no interface. Only the chosen blob is decoded; the other stays text.
    switch (g_Live2DGraphics.GetGraphicsApiType ? g_Live2DGraphics.GetGraphicsApiType() : 0) {
    case 1:
        return Live2DModel_LoadShaderArchive(&Live2DShaderBlobD3D9Decoded, Live2DShaderBlobD3D9,
                                             Live2DShaderBlobD3D9Length);
    case 2:
        return Live2DModel_LoadShaderArchive(&Live2DShaderBlobD3D11Decoded, Live2DShaderBlobD3D11,
                                             Live2DShaderBlobD3D11Length);
    default:
        return -1;   // the core stays bound; the caller's shut-down unbinds it
    }
}

int Live2DModel_TerminateCore() { return UnbindLive2DCore(); }

int Live2DModel_StartUp() {
    Live2DModuleState& m = g_Live2DModule;
    if (m.ModuleStarted == 1) return 0;
    RegisterHandleType(kHandleTypeLive2DModel, int(sizeof(Live2DModelHandleRecord)), kLive2DModelHandleMax,
                       &Live2DModel_InitHandle, &Live2DModel_TermHandle, nullptr, L"Live2DModel");
    MakeStaticJsonValues();
    // A null pool does not fail the start: the result depends on the core and the shader archive
    // alone.
    m.IdPoolPtr = CreateLive2DIdPool();
    if (Live2DModel_SetupCore() != 0) {
        // ModuleStarted is still 0 here; the shut-down does not test it and so releases a partial
        // start too.
        Live2DModel_ShutDown();
        return -1;
    }
    m.ModuleStarted = 1;
    return 0;
}

int Live2DModel_ShutDown() {
    Live2DModuleState& m = g_Live2DModule;
    // Must come before the type is unregistered, because the handles' models are deleted through
    // the type's Live2DModel_TermHandle.
    DeleteAllHandlesOfType(kHandleTypeLive2DModel, nullptr);
    UnregisterHandleType(kHandleTypeLive2DModel);
    Live2DModel_TerminateCore();
    DestroyStaticJsonValues();
    DeleteLive2DIdPool(m.IdPoolPtr);
    m.IdPoolPtr = nullptr;
    if (m.RenderState) {
        m.RenderState->StoredStates.FreeItems();
        // The record lies in support memory, so its vector is destroyed by hand before the block
        // is freed.
        m.RenderState->StoredStates.~D_csmVector();
        Live2DSupportFree(m.RenderState);
        m.RenderState = nullptr;
    }
    DeleteLive2DObject(m.DrawObject);
    m.DrawObject = nullptr;
    // The archive reads the image in place: close it before the image goes.
    TermArchiveRecord(m.ShaderArchive);
    TrackedFree(m.ShaderArchiveImage);
    m.ShaderArchiveImage = nullptr;
    m.ModuleStarted = 0;
    return 0;
}

} // namespace DuZiz
