// Stand-in until the front end's mask screen and the target-alpha and shadow switches land; the lead removes this file at merge.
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

} // namespace DuZiz
