// Stand-in until the front end's mask screen and the target-alpha and shadow switches land; the lead removes this file at merge.
#include "graphics/d3d9/d3d9draw_standin.h"

namespace DuZiz {

int g_D3D9TargetAlphaSwitch = 0;
int g_D3D9ShadowSwitch = 0;

IDirect3DSurface9* Graphics_D3D9_MaskScreenSurface() { return nullptr; }


} // namespace DuZiz
