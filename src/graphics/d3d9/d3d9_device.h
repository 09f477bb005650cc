// Direct3D 9 device creation: present parameters for the current screen
// settings (exclusive full screen with a real mode change, or a window),
// the Ex device before the plain one, the fallbacks to other screen
// settings, the device's capabilities and format tables, and the
// back-buffer lock-timing probe. Every step is logged.
// Results: 0; -1 on failure; -2 when the Ex device could not be made (Ex
// is then forbidden and the caller re-creates the Direct3D object plain
// and tries again).
// Main thread only.
#pragma once
#include <d3d9.h>

namespace DuZiz {

constexpr int kD3D9TextureFormatSlots = 51;

struct D3D9DeviceCapsRecord {
    D3DCAPS9 caps;
    int tempRegisterUsable;          // D3DPMISCCAPS_TSSARGTEMP
    int nativeSubtractiveBlend;      // D3DPMISCCAPS_BLENDOP
    int stageCount;
    int renderTargetCount;
    D3DFORMAT backBufferFormat;
    int TextureFormatTable[kD3D9TextureFormatSlots];   // 0 = not available
    int D3D9DepthFormatTable[3];                      // 16-, 24- and 32-bit depth
    IDirect3DSurface9* backBuffer;
    int backBufferLockUsable;
    int mixedVertexProcessing;
    DWORD vertexShaderVersion;       // the adapter's full word
    int vertexShader20, pixelShader20, vertexShader30, pixelShader30;
    int lockTimeNs, copyTimeNs;      // the last probe's times, -1 when a step failed
};
extern D3D9DeviceCapsRecord g_D3D9Caps;

int Graphics_D3D9_Device_Create();
int CreateD3D9DeviceObject();
int CheckD3D9DepthFormat(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat, D3DFORMAT depthFormat);
// Edge of the square the lock-timing probe copies: 256 halved while it
// exceeds the screen width or height.
int D3D9LockProbeEdge(int screenWidth, int screenHeight);
// The Direct3D constant name of a format ("D3DFMT_X8R8G8B8"); "?" when unknown.
const char* D3D9FormatName(D3DFORMAT format);

} // namespace DuZiz
