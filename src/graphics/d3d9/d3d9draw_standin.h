// Stand-in until the front end's mask screen, projection matrices, target-alpha and shadow switches, and buffer, shader and shadow-map records land; the lead removes this file at merge.
// Each keeps the least behaviour the drawing, target and operation code
// and their tests need.
// Main thread only.
#pragma once
#include <d3d9.h>
#include <cstdint>

namespace DuZiz {

// Set while the draw target holds alpha (the blending step reads it).
extern int g_D3D9TargetAlphaSwitch;
extern int g_D3D9ShadowSwitch;

// The mask screen's surface while drawing goes through the mask screen, else null.
IDirect3DSurface9* Graphics_D3D9_MaskScreenSurface();

// Records of the front end's buffer, shader and shadow-map handles as far
// as this back end reads them.
struct D3D9BufferRecordStandin {
    int formatKind;
    int elementSize, elementCount;
    void* systemCopy;
    IDirect3DResource9* buffer;     // vertex or index buffer, null before creation
    int isIndex;
};
struct D3D9ShadowMapRecordStandin {
    float matrix[16];               // the light's view-projection matrix
    float depthAdjust, gradation;
    IDirect3DTexture9* texture;
};
D3D9ShadowMapRecordStandin* Graphics_D3D9_ShadowMapRecord(int handle);
// The vertex declaration of a user vertex list by index, null when none.
IDirect3DVertexDeclaration9* Graphics_D3D9_UserVertexDeclaration(int index);

int Graphics_D3D9_Buffer_ReleaseObject(void* buffer);

} // namespace DuZiz
