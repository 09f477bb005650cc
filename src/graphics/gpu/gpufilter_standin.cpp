// Stand-in until the front end's shader handles land; the lead removes this file at merge.
#include "graphics/gpu/gpufilter_standin.h"
#include "core/math_helpers.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graph_handle.h"

namespace DuZiz {

namespace {

// The tag bits lie above the slot numbers 0 to 127, so or-ing joins the two and masking splits
// them again: slot 5 gives 0x7C000005.
constexpr int kShaderHandleTag = 0x7C000000;   // a handle type nothing registers
constexpr int kShaderHandleSlots = 128;
ShaderRecord g_shaders[kShaderHandleSlots];
int g_shaderUsed[kShaderHandleSlots];
} // namespace

// Takes the lowest free slot but fills it only once the shader is made, so a failed creation
// leaves the table as it was.
int CreateShaderFromMemoryImage(int kind, const void* image, int size, int, int) {
    if (kind != 1 || image == nullptr || size <= 0) return -1;
    int slot = 0;
    while (slot < kShaderHandleSlots && g_shaderUsed[slot]) ++slot;
    if (slot == kShaderHandleSlots) return -1;
    ShaderRecord record = {kind, nullptr, nullptr};
    if (GraphicsApiType == 2 && g_D3D11.device) {
        if (FAILED(CreateD3D11PixelShader(image, SIZE_T(size), nullptr, &record.d3d11PixelShader)))
            return -1;
    } else if (GraphicsApiType == 1 && g_D3D9.device) {
        if (FAILED(g_D3D9.device->CreatePixelShader(static_cast<const DWORD*>(image), &record.d3d9PixelShader)))
            return -1;
    } else {
        return -1;
    }
    g_shaders[slot] = record;
    g_shaderUsed[slot] = 1;
    return kShaderHandleTag | slot;
}

// A handle of -1, as a failed creation returns, has the tag bits set too; masking them off leaves
// a negative slot, which the range check refuses.
ShaderRecord* GetShaderRecord(int handle) {
    int slot = handle & ~kShaderHandleTag;
    if ((handle & kShaderHandleTag) != kShaderHandleTag || slot < 0 || slot >= kShaderHandleSlots) return nullptr;
    return g_shaderUsed[slot] ? &g_shaders[slot] : nullptr;
}

// Frees the slot for reuse. The next creation may return the same handle value, so a handle kept
// past this call can name a different shader.
int DeleteShader(int handle) {
    ShaderRecord* r = GetShaderRecord(handle);
    if (r == nullptr) return -1;
    if (r->d3d11PixelShader) ReleaseD3D11PixelShader(r->d3d11PixelShader);
    if (r->d3d9PixelShader) r->d3d9PixelShader->Release();
    *r = {};
    g_shaderUsed[handle & ~kShaderHandleTag] = 0;
    return 0;
}

} // namespace DuZiz
