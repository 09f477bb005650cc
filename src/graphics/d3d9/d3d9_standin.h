// Stand-in until the front end's multisample, capability and library settings, the shader version code and the front end's white image land; the lead removes this file at merge.
// Each keeps the least state the Direct3D 9 caches and their tests need.
// Main thread only.
#pragma once
#include <d3d9.h>

namespace DuZiz {

// The Direct3D 9 texture of the front end's white image (null until the
// Direct3D 9 textures exist).
::IDirect3DBaseTexture9* D3D9WhiteTexture();

// Screen settings and library settings the records do not hold yet.
struct D3D9FrontEndSettingsStandin {
    int multisampleCount;
    int multisampleQuality;
    int multithread;             // adds D3DCREATE_MULTITHREADED
    int fpuPreserve;             // adds D3DCREATE_FPU_PRESERVE
    int monitorRect[4];          // written in exclusive full screen
    const wchar_t* interfaceName;
    // Capability words.
    int separateAlphaBlend;
    int maxTextureWidth, maxTextureHeight;
    int maxPrimitiveCount, maxVertexIndex;
    int furtherWords[3];
};
extern D3D9FrontEndSettingsStandin g_D3D9FrontEnd;

} // namespace DuZiz
