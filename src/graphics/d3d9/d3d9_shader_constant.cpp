/*
 * Keeps a copy of the constants for each area, decides per register which area the device sees,
 * and sends the result. Set stores values and claims registers, Clear hands them down to a lower
 * active area, and SetUseAreaMask recomputes the owners from the range lists; all three send
 * through Upload, which fills the mirror. The owner map must be current before Upload gets null
 * data, since it then collects values through that map. Initialize has to run first: in a merely
 * zeroed cache, area 0 would own every register.
 */
#include "graphics/d3d9/d3d9_shader_constant.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/graphics_system_state.h"
#include <cstring>

namespace DuZiz {

D3D9ShaderConstantCache g_D3D9ShaderConstants = {};

namespace {

// Both tables are indexed by D3D9ShaderConstantKind and must keep its order. No count may pass
// kD3D9MaxConstantRegisters, which sizes the owner, used and scratch arrays.
constexpr int kRegisterCount[kD3D9ShaderConstantKindCount] = {256, 16, 16, 224, 16, 16};
constexpr int kRegisterBytes[kD3D9ShaderConstantKindCount] = {16, 16, 4, 16, 16, 4};

bool ValidRange(int kind, int start, int count) {
    return kind >= 0 && kind < kD3D9ShaderConstantKindCount && start >= 0 && count >= 0 &&
           start + count <= kRegisterCount[kind];
}

bool ValidArea(int area) { return area >= 0 && area < kD3D9ShaderConstantAreaCount; }

void DeviceUpload(int kind, int start, const void* data, int count) {
    switch (kind) {
    case kD3D9VertexFloat: SetD3D9VertexShaderConstantF(start, static_cast<const float*>(data), count); break;
    case kD3D9VertexInt: SetD3D9VertexShaderConstantI(start, static_cast<const int*>(data), count); break;
    case kD3D9VertexBool: SetD3D9VertexShaderConstantB(start, static_cast<const BOOL*>(data), count); break;
    case kD3D9PixelFloat: SetD3D9PixelShaderConstantF(start, static_cast<const float*>(data), count); break;
    case kD3D9PixelInt: SetD3D9PixelShaderConstantI(start, static_cast<const int*>(data), count); break;
    case kD3D9PixelBool: SetD3D9PixelShaderConstantB(start, static_cast<const BOOL*>(data), count); break;
    }
}

} // namespace

int D3D9ShaderConstantRegisterCount(int kind) {
    return kind >= 0 && kind < kD3D9ShaderConstantKindCount ? kRegisterCount[kind] : 0;
}
int D3D9ShaderConstantRegisterBytes(int kind) {
    return kind >= 0 && kind < kD3D9ShaderConstantKindCount ? kRegisterBytes[kind] : 0;
}

void Graphics_D3D9_ShaderConstant_InitRanges(D3D9ShaderConstantRangeList* list) { list->count = 0; }

void Graphics_D3D9_ShaderConstant_Initialize(D3D9ShaderConstantCache* cache) {
    std::memset(cache, 0, sizeof *cache);
    // Zero is a real area number, so the owner map needs its own fill after the general clear.
    std::memset(cache->owner, kD3D9NoOwner, sizeof cache->owner);
    for (int k = 0; k < kD3D9ShaderConstantKindCount; ++k) {
        for (auto& list : cache->kind[k].ranges) Graphics_D3D9_ShaderConstant_InitRanges(&list);
        cache->kind[k].registerCount = kRegisterCount[k];
        cache->kind[k].registerBytes = kRegisterBytes[k];
    }
}

// Builds the new list in a scratch array and copies it back; an empty range changes nothing.
// Adding [4, 8) to [0, 4) and [8, 12) gives [0, 12), and cutting [4, 8) out of that gives the two
// ranges back. As ranges never touch, 256 registers hold at most 128 of them, so the arrays have
// room.
void Graphics_D3D9_ShaderConstant_UpdateRanges(D3D9ShaderConstantRangeList* list, int start, int end, int add) {
    if (start >= end) return;
    uint16_t result[kD3D9MaxConstantRegisters][2];
    int n = 0;
    if (add) {
        int newStart = start, newEnd = end;
        bool placed = false;
        for (int i = 0; i < list->count; ++i) {
            int s = list->range[i][0], e = list->range[i][1];
            if (e < newStart) {                 // wholly before, not touching
                result[n][0] = s, result[n][1] = e, ++n;
            } else if (s > newEnd) {            // wholly after
                // The merged range is final once a range lies wholly after it; placing it before
                // that one keeps the list sorted.
                if (!placed) result[n][0] = newStart, result[n][1] = newEnd, ++n, placed = true;
                result[n][0] = s, result[n][1] = e, ++n;
            } else {                            // overlaps or touches: merge
                if (s < newStart) newStart = s;
                if (e > newEnd) newEnd = e;
            }
        }
        if (!placed) result[n][0] = newStart, result[n][1] = newEnd, ++n;
    } else {
        for (int i = 0; i < list->count; ++i) {
            int s = list->range[i][0], e = list->range[i][1];
            if (e <= start || s >= end) {
                result[n][0] = s, result[n][1] = e, ++n;
                continue;
            }
            if (s < start) result[n][0] = s, result[n][1] = start, ++n;
            if (e > end) result[n][0] = end, result[n][1] = e, ++n;
        }
    }
    std::memcpy(list->range, result, sizeof(result[0]) * n);
    list->count = n;
}

void Graphics_D3D9_ShaderConstant_FillRanges(const D3D9ShaderConstantRangeList* list, uint8_t area, uint8_t* ownerMap) {
    for (int i = 0; i < list->count; ++i)
        for (int r = list->range[i][0]; r < list->range[i][1]; ++r) ownerMap[r] = area;
}

int Graphics_D3D9_ShaderConstant_Upload(D3D9ShaderConstantCache* cache, int kind, int start, const void* data, int count) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (!ValidRange(kind, start, count)) return -1;
    if (count == 0) return 0;
    const int bytes = kRegisterBytes[kind];
    uint8_t block[kD3D9MaxConstantRegisters * kD3D9ConstantRegisterMaxBytes];
    if (!data) {
        for (int i = 0; i < count; ++i) {
            uint8_t owner = cache->owner[kind][start + i];
            if (owner == kD3D9NoOwner)
                std::memset(block + i * bytes, 0, bytes);
            else
                std::memcpy(block + i * bytes, cache->kind[kind].values[owner] + (start + i) * bytes, bytes);
        }
        data = block;
    }
    if (g_GraphicsSystemState.programmableShaders) DeviceUpload(kind, start, data, count);
    // The mirror follows even when no device call was made, so ReapplyMirrors can send these
    // values later.
    std::memcpy(cache->mirror[kind] + start * bytes, data, static_cast<size_t>(count) * bytes);
    return 0;
}

int Graphics_D3D9_ShaderConstant_Set(D3D9ShaderConstantCache* cache, int kind, int area, int start, const void* data,
                                     int count, int addRange) {
    if (!ValidRange(kind, start, count) || !ValidArea(area) || !data) return -1;
    if (count == 0) return 0;
    const int bytes = kRegisterBytes[kind];
    // Without addRange the values count now, but unless an earlier call listed these registers,
    // the next change of the area mask rebuilds the ownership without them.
    if (addRange) Graphics_D3D9_ShaderConstant_UpdateRanges(&cache->kind[kind].ranges[area], start, start + count, 1);
    // Stored before the upload, which may read them back from here. An inactive area's values wait
    // here until the mask switches it on.
    std::memcpy(cache->kind[kind].values[area] + start * bytes, data, static_cast<size_t>(count) * bytes);
    const bool active = cache->areaActive[area] != 0;
    bool covered = false;
    for (int r = start; r < start + count; ++r) {
        cache->used[kind][area][r] = 1;
        if (!active) continue;
        uint8_t& owner = cache->owner[kind][r];
        if (owner == kD3D9NoOwner || owner <= area)
            owner = static_cast<uint8_t>(area);
        else
            covered = true;
    }
    // A higher owner keeps its registers. If area 1 writes registers 0-3 while area 2 owns
    // register 2, the null upload sends area 2's value for register 2 and the new values for the
    // rest.
    if (active) Graphics_D3D9_ShaderConstant_Upload(cache, kind, start, covered ? nullptr : data, count);
    return 0;
}

// The area's stored values stay but no longer count. A register left without an owner causes no
// upload by itself, so the device keeps its old value; if another register of the range passes to
// a lower area, the whole range is sent and the ownerless ones become zero.
int Graphics_D3D9_ShaderConstant_Clear(D3D9ShaderConstantCache* cache, int kind, int area, int start, int count) {
    if (!ValidRange(kind, start, count) || !ValidArea(area)) return -1;
    Graphics_D3D9_ShaderConstant_UpdateRanges(&cache->kind[kind].ranges[area], start, start + count, 0);
    bool changed = false;
    for (int r = start; r < start + count; ++r) {
        cache->used[kind][area][r] = 0;
        uint8_t& owner = cache->owner[kind][r];
        if (owner != area) continue;
        owner = kD3D9NoOwner;
        // Only an active area may supply a register, or the owner map would
        // hand the device values of an area that is switched off.
        for (int lower = area - 1; lower >= 0; --lower)
            if (cache->used[kind][lower][r] && cache->areaActive[lower]) {
                owner = static_cast<uint8_t>(lower);
                changed = true;
                break;
            }
    }
    if (changed) Graphics_D3D9_ShaderConstant_Upload(cache, kind, start, nullptr, count);
    return 0;
}

int Graphics_D3D9_ShaderConstant_SetUseAreaMask(D3D9ShaderConstantCache* cache, int mask) {
    if (!IsD3D9DeviceCreated()) return -1;
    if (mask == cache->activeMask) return 0;
    cache->activeMask = mask;
    for (int a = 0; a < kD3D9ShaderConstantAreaCount; ++a) cache->areaActive[a] = (mask >> a) & 1;
    for (int k = 0; k < kD3D9ShaderConstantKindCount; ++k) {
        uint8_t next[kD3D9MaxConstantRegisters];
        std::memset(next, kD3D9NoOwner, sizeof next);
        // Areas run upwards so that a higher one overwrites a lower one in `next`.
        for (int a = 0; a < kD3D9ShaderConstantAreaCount; ++a)
            if (cache->areaActive[a])
                Graphics_D3D9_ShaderConstant_FillRanges(&cache->kind[k].ranges[a], static_cast<uint8_t>(a), next);
        // Runs of registers whose new owner exists and differs from the old.
        int runs[kD3D9MaxConstantRegisters][2];
        int runCount = 0, runStart = -1;
        const int total = kRegisterCount[k];
        // The extra step past the last register closes a run that reaches the end, and testing r <
        // total first keeps next[256] from being read. Moves at 4, 5, 6 and 9 give the runs [4, 7)
        // and [9, 10), so two uploads.
        for (int r = 0; r <= total; ++r) {
            bool moves = r < total && next[r] != kD3D9NoOwner && next[r] != cache->owner[k][r];
            if (moves && runStart < 0) runStart = r;
            if (!moves && runStart >= 0) {
                runs[runCount][0] = runStart, runs[runCount][1] = r, ++runCount;
                runStart = -1;
            }
        }
        // The new owners must be in place first, as the null uploads below look up their values
        // through them.
        std::memcpy(cache->owner[k], next, sizeof next);
        for (int i = 0; i < runCount; ++i)
            Graphics_D3D9_ShaderConstant_Upload(cache, k, runs[i][0], nullptr, runs[i][1] - runs[i][0]);
    }
    return 0;
}

// Sends the values as mirrored, without consulting the owner map, in one call per kind.
int Graphics_D3D9_ShaderConstant_ReapplyMirrors(const D3D9ShaderConstantCache* cache) {
    if (!IsD3D9DeviceCreated()) return -1;
    for (int k = 0; k < kD3D9ShaderConstantKindCount; ++k) DeviceUpload(k, 0, cache->mirror[k], kRegisterCount[k]);
    return 0;
}

} // namespace DuZiz
