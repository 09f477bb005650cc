// Stand-in until the front end's mask screen, projection matrices, target-alpha and shadow switches, and buffer, shader and shadow-map records land; the lead removes this file at merge.
#include "graphics/d3d9/d3d9draw_standin.h"

namespace DuZiz {

int g_D3D9TargetAlphaSwitch = 0;
int g_D3D9ShadowSwitch = 0;

int Graphics_D3D9_Buffer_ReleaseObject(void*) { return 0; }

IDirect3DSurface9* Graphics_D3D9_MaskScreenSurface() { return nullptr; }

D3D9ShadowMapRecordStandin* Graphics_D3D9_ShadowMapRecord(int) { return nullptr; }
IDirect3DVertexDeclaration9* Graphics_D3D9_UserVertexDeclaration(int) { return nullptr; }

} // namespace DuZiz
