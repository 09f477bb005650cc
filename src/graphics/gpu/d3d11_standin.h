// Stand-in until the front end's multisample and capability words, and back-end flags land; the lead removes this file at merge.
// Each keeps the least state the Direct3D 11 device, swap-chain and
// depth-buffer code and its tests need.
// Main thread only.
#pragma once
#include <d3d11.h>

namespace DuZiz {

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
