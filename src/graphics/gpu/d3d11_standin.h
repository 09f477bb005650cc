// Stand-in until the model module (its pending draw and device buffers), the 3D and model shader images, the front end's multisample and capability words, and back-end flags land; the lead removes this file at merge.
// Each keeps the least state the Direct3D 11 device, swap-chain and
// depth-buffer code and its tests need.
// Main thread only.
#pragma once
#include <d3d11.h>

namespace DuZiz {

// Model module: no model exists, so no draw is ever pending. The Direct3D 9
// caches use the same two names (declared again in d3d9_standin.h).
extern void* PendingModelDraw;
int MDL_FlushPendingDraw();
// The model module's device buffers: released before the device goes,
// recreated after a restore. Nothing to do while no model exists.
int MDL_ReleaseAllDeviceBuffers();
int MDL_RecreateAllModelBaseBuffers();
// The 3D and model shader code and the model input layouts: none is held
// until those images exist.
int Graphics_D3D11_Free3DShaderCode();
int Graphics_D3D11_FreeModelShaderCode();
int Graphics_D3D11_ReleaseModelInputLayouts();

// Front end screen settings the record does not hold yet: the multisample
// count and quality (written back with what the device supports).
struct ScreenMultisampleSettings {
    int count;
    int quality;
};
extern ScreenMultisampleSettings g_ScreenMultisample;

// Front end capability words the record does not hold yet.
struct GraphicsCapabilityWordsStandin {
    int separateAlphaBlend;
    int maxVertexIndex;
    int bgraVertexColor;
    int maxPrimitiveCount;
    int maxTextureWidth;
    int maxTextureHeight;
    int modelShaderVariant;
};
extern GraphicsCapabilityWordsStandin g_GraphicsCapabilityWords;

// Direct3D 11 back-end flags: the device-lost counter.
extern int g_D3D11DeviceLostCount;

} // namespace DuZiz
