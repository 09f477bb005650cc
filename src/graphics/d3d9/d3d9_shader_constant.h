// The Direct3D 9 shader-constant cache: several users (the library's own
// state, the GPU filters, the model module, user shaders) write shader
// constants each into an area of their own; every device register gets the
// value of the highest active area that set it. Switching areas on and off
// re-uploads only the registers whose owning area changes, one device call
// per run of registers. A mirror keeps what was last uploaded, so the whole
// register file can be pushed again after the device is re-created.
// Device calls are made only while programmable shaders are in use; the
// mirror is kept either way.
// Errors: -1 without a device (mask and upload) or for a kind, area or
// register range outside the tables; else 0.
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

enum D3D9ShaderConstantKind {
    kD3D9VertexFloat, kD3D9VertexInt, kD3D9VertexBool,
    kD3D9PixelFloat, kD3D9PixelInt, kD3D9PixelBool,
    kD3D9ShaderConstantKindCount
};

// Areas, a higher one winning over a lower one.
enum D3D9ShaderConstantArea {
    kD3D9AreaLibrary, kD3D9AreaFilter, kD3D9AreaModel, kD3D9AreaUser, kD3D9ShaderConstantAreaCount
};

constexpr int kD3D9MaxConstantRegisters = 256;
constexpr int kD3D9ConstantRegisterMaxBytes = 16;
constexpr uint8_t kD3D9NoOwner = 255;

// Sorted, non-overlapping, non-touching [start, end) register ranges.
struct D3D9ShaderConstantRangeList {
    uint16_t range[kD3D9MaxConstantRegisters][2];
    int count;
};

struct D3D9ShaderConstantKindData {
    D3D9ShaderConstantRangeList ranges[kD3D9ShaderConstantAreaCount];
    int registerCount;
    int registerBytes;
    uint8_t values[kD3D9ShaderConstantAreaCount][kD3D9MaxConstantRegisters * kD3D9ConstantRegisterMaxBytes];
};

struct D3D9ShaderConstantCache {
    int areaActive[kD3D9ShaderConstantAreaCount];
    int activeMask;
    D3D9ShaderConstantKindData kind[kD3D9ShaderConstantKindCount];
    uint8_t used[kD3D9ShaderConstantKindCount][kD3D9ShaderConstantAreaCount][kD3D9MaxConstantRegisters];
    uint8_t mirror[kD3D9ShaderConstantKindCount][kD3D9MaxConstantRegisters * kD3D9ConstantRegisterMaxBytes];
    uint8_t owner[kD3D9ShaderConstantKindCount][kD3D9MaxConstantRegisters];
};
extern D3D9ShaderConstantCache g_D3D9ShaderConstants;

// Register counts and sizes per kind: 256/16/16/224/16/16 registers of
// 16/16/4/16/16/4 bytes.
int D3D9ShaderConstantRegisterCount(int kind);
int D3D9ShaderConstantRegisterBytes(int kind);

// Clears everything: no area active, mask 0, every owner 255.
void Graphics_D3D9_ShaderConstant_Initialize(D3D9ShaderConstantCache* cache);
void Graphics_D3D9_ShaderConstant_InitRanges(D3D9ShaderConstantRangeList* list);
// Adds (add != 0) or cuts out [start, end) keeping the list sorted; added
// ranges merge with every range they overlap or touch.
void Graphics_D3D9_ShaderConstant_UpdateRanges(D3D9ShaderConstantRangeList* list, int start, int end, int add);
// Writes `area` over every register of the list in `ownerMap`.
void Graphics_D3D9_ShaderConstant_FillRanges(const D3D9ShaderConstantRangeList* list, uint8_t area, uint8_t* ownerMap);

int Graphics_D3D9_ShaderConstant_SetUseAreaMask(D3D9ShaderConstantCache* cache, int mask);
int Graphics_D3D9_ShaderConstant_Set(D3D9ShaderConstantCache* cache, int kind, int area, int start, const void* data,
                                     int count, int addRange);
int Graphics_D3D9_ShaderConstant_Clear(D3D9ShaderConstantCache* cache, int kind, int area, int start, int count);
// Uploads count registers from `data`, or from the owning areas (zero for
// registers without owner) when `data` is null.
int Graphics_D3D9_ShaderConstant_Upload(D3D9ShaderConstantCache* cache, int kind, int start, const void* data, int count);

// Pushes every mirror in full straight to the device (after the device was
// re-created). -1 without a device.
int Graphics_D3D9_ShaderConstant_ReapplyMirrors(const D3D9ShaderConstantCache* cache);

} // namespace DuZiz
