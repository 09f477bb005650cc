/*
 * Turns compiled shader images into device shaders and keeps both in the handle's record, so that
 * the shader can be built again after the device is lost. Creation resolves the handle, builds the
 * new object and a private copy of the image, and only then replaces what the record held.
 * Releasing drops just the device object; restoring walks the records and rebuilds from the kept
 * image and kind.
 */
#include "graphics/gpu/d3d11_user_shader.h"
#include "core/handle_manager.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/three_d/gpu_objects.h"
#include <cstring>

namespace DuZiz {

namespace {

// Returns a reference, so callers can also store through it. The pointer is untyped, which makes
// record->kind the only clue to the type it must be cast back to.
IUnknown*& DeviceObject(ShaderRecord* record) { return *reinterpret_cast<IUnknown**>(record->device); }

// The device shader of `kind` from `code`; null with the kind's message.
IUnknown* CreateObject(int kind, const void* code, int size, int fromLoad) {
    const SIZE_T length = SIZE_T(size);
    if (kind == 0) {
        ID3D11VertexShader* s = nullptr;
        if (SUCCEEDED(CreateD3D11VertexShader(code, length, nullptr, &s, fromLoad)) && s) return s;
        AddLogLine(L"頂点シェーダーの作成に失敗しました\n");
    } else if (kind == 1) {
        ID3D11PixelShader* s = nullptr;
        if (SUCCEEDED(CreateD3D11PixelShader(code, length, nullptr, &s, fromLoad)) && s) return s;
        AddLogLine(L"ピクセルシェーダーの作成に失敗しました\n");
    } else if (kind == 2) {
        ID3D11GeometryShader* s = nullptr;
        if (SUCCEEDED(CreateD3D11GeometryShader(code, length, nullptr, &s, fromLoad)) && s) return s;
        AddLogLine(L"ジオメトリシェーダーの作成に失敗しました\n");
    } else {
        AddLogLine(L"対応していないタイプのシェーダーを作成しようとしました\n");
    }
    return nullptr;
}

void ReleaseObject(int kind, IUnknown* object, int fromLoad) {
    if (object == nullptr) return;
    if (kind == 0) ReleaseD3D11VertexShader(static_cast<ID3D11VertexShader*>(object), fromLoad);
    else if (kind == 1) ReleaseD3D11PixelShader(static_cast<ID3D11PixelShader*>(object), fromLoad);
    else ReleaseD3D11GeometryShader(static_cast<ID3D11GeometryShader*>(object));
}

// The type bits and the sign are checked before the handle is looked up. A call from a load skips
// the wait for that handle's load to finish.
ShaderRecord* RecordOf(int handle, int fromLoad) {
    if (((handle >> kHandleTypeShift) & 31) != kHandleTypeShader || handle < 0) return nullptr;
    if (!fromLoad && WaitHandleLoadDone(handle) < 0) return nullptr;
    return reinterpret_cast<ShaderRecord*>(GetHandleObject(handle));
}

} // namespace

int Graphics_D3D11_CreateUserShader(int handle, int kind, const void* code, int size, int freeCode, int fromLoad) {
    // Runs on every exit, failures included, so with freeCode the caller gives up its tracked
    // block whatever the result.
    auto done = [&](int result) {
        if (freeCode && code) TrackedFree(const_cast<void*>(code));
        return result;
    };
    ShaderRecord* record = RecordOf(handle, fromLoad);
    if (record == nullptr || code == nullptr || size <= 0) return done(-1);
    IUnknown* object = CreateObject(kind, code, size, fromLoad);
    if (object == nullptr) return done(-1);
    // Object and copy both exist before the record is touched, so a failure up to here leaves the
    // previous shader in place.
    void* copy = TrackedAllocZeroed(size_t(size), __FILE__, __LINE__);
    if (copy == nullptr) {
        AddLogLine(L"メモリの確保に失敗しました");
        ReleaseObject(kind, object, fromLoad);
        return done(-1);
    }
    std::memcpy(copy, code, size_t(size));
    if (record->code) TrackedFree(record->code);
    // Must come before record->kind changes, because the old object is released by its old kind.
    ReleaseObject(record->kind, DeviceObject(record), fromLoad);
    record->kind = kind;
    record->code = copy;
    record->codeSize = size;
    DeviceObject(record) = object;
    return done(0);
}

int Graphics_D3D11_ReleaseUserShader(void* shader) {
    ShaderRecord* record = static_cast<ShaderRecord*>(shader);
    if (record == nullptr || record->device == nullptr) return 0;
    // Code, size and kind stay in the record for a later restore.
    ReleaseObject(record->kind, DeviceObject(record), 0);
    DeviceObject(record) = nullptr;
    return 0;
}

ID3D11PixelShader* Graphics_D3D11_UserShaderPixelObject(const ShaderRecord* record) {
    if (record == nullptr || record->kind != 1 || record->device == nullptr) return nullptr;
    return static_cast<ID3D11PixelShader*>(*reinterpret_cast<IUnknown* const*>(record->device));
}

int Graphics_D3D11_ReleaseAllUserShaders() {
    return ForEachShaderRecord([](ShaderRecord* record) { Graphics_D3D11_ReleaseUserShader(record); });
}

int Graphics_D3D11_RestoreAllUserShaders() {
    // Failures leave the record without an object; its kind's message is logged.
    return ForEachShaderRecord([](ShaderRecord* record) {
        // Records that still own an object are skipped, so a repeated restore does not overwrite a
        // live pointer.
        if (record->code == nullptr || DeviceObject(record) != nullptr) return;
        DeviceObject(record) = CreateObject(record->kind, record->code, record->codeSize, 0);
    });
}

} // namespace DuZiz
