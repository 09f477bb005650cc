// Stand-in until the front end's shader handles and the Direct3D 9 back end's filter archive, textures and draw calls land; the lead removes this file at merge.
#include "graphics/gpu/gpufilter_standin.h"
#include "core/math_helpers.h"
#include "core/tracked_memory.h"
#include "data/archive_reader.h"
#include "data/lz_codec.h"
#include "data/text_codes.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graph_handle.h"

namespace DuZiz {

namespace {
#include "graphics/gpu/gpu_filter_d3d9_image.inc"

constexpr int kShaderHandleTag = 0x7C000000;   // a handle type nothing registers
constexpr int kShaderHandleSlots = 128;
ShaderRecord g_shaders[kShaderHandleSlots];
int g_shaderUsed[kShaderHandleSlots];

ArchiveRecord g_d3d9Archive;
int g_d3d9ArchiveState = 0;   // 0 not tried, 1 open, -1 failed
uint8_t* g_d3d9ArchiveImage = nullptr;
} // namespace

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

ShaderRecord* GetShaderRecord(int handle) {
    int slot = handle & ~kShaderHandleTag;
    if ((handle & kShaderHandleTag) != kShaderHandleTag || slot < 0 || slot >= kShaderHandleSlots) return nullptr;
    return g_shaderUsed[slot] ? &g_shaders[slot] : nullptr;
}

int DeleteShader(int handle) {
    ShaderRecord* r = GetShaderRecord(handle);
    if (r == nullptr) return -1;
    if (r->d3d11PixelShader) ReleaseD3D11PixelShader(r->d3d11PixelShader);
    if (r->d3d9PixelShader) r->d3d9PixelShader->Release();
    *r = {};
    g_shaderUsed[handle & ~kShaderHandleTag] = 0;
    return 0;
}

ArchiveRecord* Graphics_D3D9_FilterShaderArchive() {
    if (g_d3d9ArchiveState == 0) {
        g_d3d9ArchiveState = -1;
        size_t length = sizeof(D3D9FilterShaderImage) - 1;
        int64_t packed = DecodeBase64Text(D3D9FilterShaderImage, length, reinterpret_cast<uint8_t*>(D3D9FilterShaderImage),
                                          length);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(D3D9FilterShaderImage);
        int64_t size = packed > 0 ? DecodeLz(bytes, size_t(packed), nullptr, 0) : -1;
        if (size > 0) g_d3d9ArchiveImage = static_cast<uint8_t*>(TrackedAlloc(size_t(size), __FILE__, __LINE__));
        if (g_d3d9ArchiveImage && DecodeLz(bytes, size_t(packed), g_d3d9ArchiveImage, size_t(size)) == size) {
            InitArchiveRecord(g_d3d9Archive);
            if (OpenArchiveFromMemory(g_d3d9Archive, g_d3d9ArchiveImage, size_t(size), false, false, nullptr,
                                      nullptr) >= 0)
                g_d3d9ArchiveState = 1;
            else
                TermArchiveRecord(g_d3d9Archive);
        }
    }
    return g_d3d9ArchiveState == 1 ? &g_d3d9Archive : nullptr;
}

IDirect3DSurface9* Graphics_D3D9_GetGraphSurface(int, IDirect3DTexture9**, int*, int*) { return nullptr; }

int Graphics_D3D9_DrawUserShaderQuad(IDirect3DSurface9*, IDirect3DTexture9*, IDirect3DPixelShader9*, const void*, int,
                                     unsigned) {
    return -1;
}

} // namespace DuZiz
