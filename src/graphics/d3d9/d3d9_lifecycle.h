// The Direct3D 9 side of the dispatch layer's device operations (create,
// finish set-up with the pixel-centre probe, re-initialise states,
// terminate, release, restore, lost-device test, dialog-box mode, present,
// shader version code) and the back end's registration with the dispatch
// (RegisterDirect3D9BackEnd).
// Re-entry: waits inside an operation (the vertical blank, an upload pool
// that has nothing free, transfers) run the library's message step, which
// may handle an activation change that checks or releases the device. An
// operation holds a D3D9DeviceOperationScope; while one is open those
// requests are noted and run once the outermost operation has ended, so
// the device never goes away in the middle of an operation.
// Main thread only.
#pragma once
#include <d3d9.h>
#include "graphics/d3d9/d3d9_upload.h"

namespace DuZiz {

struct GraphicsBackEnd;

// Span offsets of the oval drawing, tuned by the probe.
struct D3D9PixelCentre {
    float spanStart, spanEnd;
};
extern D3D9PixelCentre g_D3D9PixelCentre;

// `hold` false makes a scope that does nothing: for operations that a
// loading thread may run too (only the main thread's operations count).
class D3D9DeviceOperationScope {
public:
    explicit D3D9DeviceOperationScope(bool hold = true);
    ~D3D9DeviceOperationScope();
    D3D9DeviceOperationScope(const D3D9DeviceOperationScope&) = delete;
    D3D9DeviceOperationScope& operator=(const D3D9DeviceOperationScope&) = delete;
private:
    bool hold_;
};
int D3D9DeviceOperationDepth();

int Graphics_D3D9_CreateDevice();
int Graphics_D3D9_PostInitialize();
int Graphics_D3D9_ReinitializeStates();
int Graphics_D3D9_TerminateDevice();
int Graphics_D3D9_IsDeviceCreated();
int Graphics_D3D9_ReleaseDevice();
int Graphics_D3D9_RestoreDevice(int modeChange, int width, int height, int colorBits, int refreshRate);
int Graphics_D3D9_CheckDeviceLost();
int Graphics_D3D9_SetDialogBoxMode(int flag);
int Graphics_D3D9_RefreshSubBackBuffer();
int Graphics_D3D9_PresentScreen();
int Graphics_D3D9_GetApiVersionCode();
// Frees idle upload-pool objects (the per-step upkeep).
int Graphics_D3D9_ReleaseIdleUploads();

// The probe: draws the test circle, reads pixels 5 and 26 of row 16 and
// sets the span-start offset to -0.5, -0.1 or 0.
int Graphics_D3D9_RunPixelCentreProbe();
// The probe's lit test: the read colour differs from the background in
// red, green or blue. (White with alpha reads as 0xFFFFFFFF, the same
// word as a failed read, so -1 counts as white.)
bool D3D9ProbePixelLit(int pixel, unsigned backgroundRgb);

// One pass of the wait for a busy upload-pool entry: the message step, then
// 1 ms of sleep. False when the message step reports the end.
bool D3D9UploadWaitStep();
// Runs `acquire` (an upload-pool acquire) until it gives an entry, with a
// wait step after each refusal; -1 when the device refuses to create the
// object or the message step reports the end. Callers hold a
// D3D9DeviceOperationScope across their whole use of the entry.
template <typename Acquire> int D3D9AcquireUploadWaiting(Acquire acquire) {
    for (;;) {
        const int index = acquire();
        if (index >= 0) return index;
        if (index == kD3D9UploadCreateFailed || !D3D9UploadWaitStep()) return -1;
    }
}
// The same for an upload-pool texture.
int Graphics_D3D9_AcquireUploadTextureWaiting(int cube, int width, int height, int mipLevels, D3DFORMAT format);

// Fills the drawing slots of the table (textures, quads, shapes, targets).
void FillD3D9DrawSlots(GraphicsBackEnd* table);
// Points the graph code's device table at this back end (the start-up
// does it once the device exists; the end puts the defaults back).
void InstallD3D9GraphDevice();
int RegisterDirect3D9BackEnd();

} // namespace DuZiz
