#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"

namespace DuZiz {

namespace {

BOOL ChecksWindowed() { return g_WindowState.windowed || GetEffectiveFullScreenMode() == 0 ? TRUE : FALSE; }

// Lowers *type until the check accepts it; false in strict mode when the
// first check fails.
bool LowerUntilAccepted(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* levels, int strict) {
    while (*type > D3DMULTISAMPLE_NONE) {
        if (CheckD3D9DeviceMultiSampleType(format, ChecksWindowed(), *type, levels) == D3D_OK) return true;
        if (strict) return false;
        *type = static_cast<D3DMULTISAMPLE_TYPE>(*type - 1);
    }
    return true;
}

} // namespace

int SelectD3D9MultiSampleTypeRaw(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int strict) {
    DWORD colourLevels = 0, depthLevels = 0;
    if (!LowerUntilAccepted(format, type, &colourLevels, strict)) {
        *quality = 0;
        return -1;
    }
    if (*type == D3DMULTISAMPLE_NONE) {
        *quality = 0;
        return 0;
    }
    if (!LowerUntilAccepted(D3DFMT_D16, type, &depthLevels, strict)) {
        *quality = 0;
        return -1;
    }
    if (*type > D3DMULTISAMPLE_NONE) {
        DWORD limit = (colourLevels < depthLevels ? colourLevels : depthLevels) - 1;
        if (*quality > limit) *quality = limit;
    } else {
        *quality = 0;
    }
    return 0;
}

} // namespace DuZiz
