// Vertex declarations of the Direct3D 9 back end, made once per device
// when programmable shaders are used: 12 for the batch and user vertex
// formats (by vertex format id) and 54 for the model layouts, [family
// 0 normal, 1 tangent space][skinning 0 rigid, 1 four bones, 2 eight
// bones][extra float4 coordinates 0-8]. A failed creation leaves its slot
// null and the others go on.
// Main thread only.
#pragma once
#include <d3d9.h>

namespace DuZiz {

constexpr int kD3D9BatchDeclarations = 12;
constexpr int kD3D9ModelDeclarations = 54;

struct D3D9VertexDeclarations {
    IDirect3DVertexDeclaration9* batch[kD3D9BatchDeclarations];
    IDirect3DVertexDeclaration9* model[2][3][9];
};
extern D3D9VertexDeclarations g_D3D9VertexDecls;

D3DVERTEXELEMENT9 MakeD3D9VertexElement(WORD stream, WORD offset, BYTE type, BYTE method, BYTE usage, BYTE usageIndex);
// The element list (with the end marker) of a declaration; returns the
// element count without the marker, -1 outside the tables. out holds at
// least 24 elements.
int D3D9BatchDeclarationElements(int id, D3DVERTEXELEMENT9* out);
int D3D9ModelDeclarationElements(int family, int skinning, int extra, D3DVERTEXELEMENT9* out);

int Graphics_D3D9_VertexDecl_CreateAll();
int Graphics_D3D9_VertexDecl_ReleaseAll();
int Graphics_D3D9_StateCache_SetModelVertexDeclaration(int family, int skinning, int extra);

} // namespace DuZiz
