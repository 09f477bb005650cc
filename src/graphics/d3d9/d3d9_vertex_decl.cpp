/*
 * Builds the Direct3D vertex declarations for batch and model vertices from constant tables and
 * keeps them in `g_D3D9VertexDecls`. The element functions expand a table row into a terminated
 * `D3DVERTEXELEMENT9` array, which the create pass turns into one device object per slot. Model
 * declarations are selected by family, skinning and number of extra texture coordinates, batch
 * declarations by id. `Graphics_D3D9_VertexDecl_CreateAll` must have run before the model setter
 * can hand a declaration to the state cache.
 */
#include "graphics/d3d9/d3d9_vertex_decl.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_state_cache.h"

namespace DuZiz {

D3D9VertexDeclarations g_D3D9VertexDecls = {};

namespace {
// The offsets in the tables below follow from the sizes of these types: F2 takes 8 bytes, F3 12,
// F4 16, COL and U4 4 each.
enum : BYTE { F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4, COL = D3DDECLTYPE_D3DCOLOR,
              U4 = D3DDECLTYPE_UBYTE4 };
enum : BYTE { POS = D3DDECLUSAGE_POSITION, NRM = D3DDECLUSAGE_NORMAL, CLR = D3DDECLUSAGE_COLOR,
              TEXC = D3DDECLUSAGE_TEXCOORD, TAN = D3DDECLUSAGE_TANGENT, BIN = D3DDECLUSAGE_BINORMAL,
              BI = D3DDECLUSAGE_BLENDINDICES, BW = D3DDECLUSAGE_BLENDWEIGHT };

// Stream and method are left out because `Fill` gives every element stream 0 and the default
// method.
struct Element {
    WORD offset;
    BYTE type, usage, index;
};

// Only the first `count` elements are meaningful; the rest of the array is zero and must not reach
// the device.
struct Layout {
    int count;
    Element e[14];
};

// The position in this table is the declaration id, so rows must not be reordered. Some rows are
// equal (0 and 2, 3 and 4, 7 and 10, 8 and 11), yet each id gets its own device object.
const Layout kBatch[kD3D9BatchDeclarations] = {
    {3, {{0, F4, POS, 0}, {16, COL, CLR, 0}, {20, F2, TEXC, 0}}},
    {2, {{0, F4, POS, 0}, {16, COL, CLR, 0}}},
    {3, {{0, F4, POS, 0}, {16, COL, CLR, 0}, {20, F2, TEXC, 0}}},
    {5, {{0, F4, POS, 0}, {16, COL, CLR, 0}, {20, COL, CLR, 1}, {24, F2, TEXC, 0}, {32, F2, TEXC, 1}}},
    {5, {{0, F4, POS, 0}, {16, COL, CLR, 0}, {20, COL, CLR, 1}, {24, F2, TEXC, 0}, {32, F2, TEXC, 1}}},
    {2, {{0, F3, POS, 0}, {12, COL, CLR, 0}}},
    {3, {{0, F3, POS, 0}, {12, COL, CLR, 0}, {16, F2, TEXC, 0}}},
    {6, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, COL, CLR, 0}, {28, COL, CLR, 1}, {32, F2, TEXC, 0}, {40, F2, TEXC, 1}}},
    {9, {{0, F3, POS, 0}, {12, F4, POS, 1}, {28, F3, NRM, 0}, {40, F3, TAN, 0}, {52, F3, BIN, 0}, {64, COL, CLR, 0},
         {68, COL, CLR, 1}, {72, F2, TEXC, 0}, {80, F2, TEXC, 1}}},
    {10, {{0, F4, POS, 0}, {16, COL, CLR, 0}, {20, F2, TEXC, 0}, {28, F2, TEXC, 1}, {36, F2, TEXC, 2},
          {44, F2, TEXC, 3}, {52, F2, TEXC, 4}, {60, F2, TEXC, 5}, {68, F2, TEXC, 6}, {76, F2, TEXC, 7}}},
    {6, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, COL, CLR, 0}, {28, COL, CLR, 1}, {32, F2, TEXC, 0}, {40, F2, TEXC, 1}}},
    {9, {{0, F3, POS, 0}, {12, F4, POS, 1}, {28, F3, NRM, 0}, {40, F3, TAN, 0}, {52, F3, BIN, 0}, {64, COL, CLR, 0},
         {68, COL, CLR, 1}, {72, F2, TEXC, 0}, {80, F2, TEXC, 1}}},
};

// [family][skinning] base layouts and their sizes.
const Layout kModel[2][3] = {
    {{4, {{0, F3, POS, 0}, {12, F3, NRM, 0}, {24, COL, CLR, 0}, {28, COL, CLR, 1}}},
     {6, {{0, F3, POS, 0}, {12, U4, BI, 0}, {16, F4, BW, 0}, {32, F3, NRM, 0}, {44, COL, CLR, 0}, {48, COL, CLR, 1}}},
     {8, {{0, F3, POS, 0}, {12, U4, BI, 0}, {16, U4, BI, 1}, {20, F4, BW, 0}, {36, F4, BW, 1}, {52, F3, NRM, 0},
          {64, COL, CLR, 0}, {68, COL, CLR, 1}}}},
    {{6, {{0, F3, POS, 0}, {12, F3, TAN, 0}, {24, F3, BIN, 0}, {36, F3, NRM, 0}, {48, COL, CLR, 0}, {52, COL, CLR, 1}}},
     {8, {{0, F3, POS, 0}, {12, U4, BI, 0}, {16, F4, BW, 0}, {32, F3, TAN, 0}, {44, F3, BIN, 0}, {56, F3, NRM, 0},
          {68, COL, CLR, 0}, {72, COL, CLR, 1}}},
     {10, {{0, F3, POS, 0}, {12, U4, BI, 0}, {16, U4, BI, 1}, {20, F4, BW, 0}, {36, F4, BW, 1}, {52, F3, TAN, 0},
           {64, F3, BIN, 0}, {76, F3, NRM, 0}, {88, COL, CLR, 0}, {92, COL, CLR, 1}}}},
};
// Each size is the end of the last element in the matching `kModel` row, such as 28 + 4 = 32 for
// the first. Extra coordinates start there, so a changed row needs its size changed too. Family 1
// is 24 bytes larger throughout, for its tangent and binormal.
const WORD kModelBaseSize[2][3] = {{32, 52, 72}, {56, 76, 96}};

// Writes no terminator, so the caller can append elements after the returned count before calling
// `End`.
int Fill(const Layout& layout, D3DVERTEXELEMENT9* out) {
    for (int i = 0; i < layout.count; ++i)
        out[i] = MakeD3D9VertexElement(0, layout.e[i].offset, layout.e[i].type, D3DDECLMETHOD_DEFAULT, layout.e[i].usage,
                                       layout.e[i].index);
    return layout.count;
}

// Stream 0xFF marks the end of the array; Direct3D finds the element count by it.
void End(D3DVERTEXELEMENT9* at) { *at = D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}; }

// Nulls the slot on failure, so that a later release pass does not touch a stale pointer.
void Create(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** slot) {
    if (FAILED(CreateD3D9VertexDeclaration(elements, slot))) *slot = nullptr;
}
} // namespace

D3DVERTEXELEMENT9 MakeD3D9VertexElement(WORD stream, WORD offset, BYTE type, BYTE method, BYTE usage, BYTE usageIndex) {
    return D3DVERTEXELEMENT9{stream, offset, type, method, usage, usageIndex};
}

// `out` needs room for the terminator as well, 11 elements for the longest row. The returned count
// excludes it, and a bad id gives -1 with nothing written.
int D3D9BatchDeclarationElements(int id, D3DVERTEXELEMENT9* out) {
    if (id < 0 || id >= kD3D9BatchDeclarations) return -1;
    const int n = Fill(kBatch[id], out);
    End(out + n);
    return n;
}

// Needs room for up to 19 elements: 10 from the longest base row, 8 extra and the terminator.
int D3D9ModelDeclarationElements(int family, int skinning, int extra, D3DVERTEXELEMENT9* out) {
    if (family < 0 || family > 1 || skinning < 0 || skinning > 2 || extra < 0 || extra > 8) return -1;
    int n = Fill(kModel[family][skinning], out);
    // Each extra is a float4 with its own texture coordinate index. Family 1 with skinning 2
    // starts at 96, so `k` = 7 lies at 96 + 112 = 208 and the vertex ends at 224.
    for (int k = 0; k < extra; ++k)
        out[n++] = MakeD3D9VertexElement(0, static_cast<WORD>(kModelBaseSize[family][skinning] + 16 * k), F4,
                                         D3DDECLMETHOD_DEFAULT, TEXC, static_cast<BYTE>(k));
    End(out + n);
    return n;
}

// Without a device it returns before touching the slots. Otherwise each slot is nulled after its
// release, so a repeated call releases nothing twice.
int Graphics_D3D9_VertexDecl_ReleaseAll() {
    if (!IsD3D9DeviceCreated()) return 0;
    Graphics_D3D9_StateCache_ResetVertexShader(0);
    Graphics_D3D9_StateCache_ResetPixelShader(0);
    for (auto*& d : g_D3D9VertexDecls.batch)
        if (d) ReleaseD3D9Object(d), d = nullptr;
    for (auto& family : g_D3D9VertexDecls.model)
        for (auto& skin : family)
            for (auto*& d : skin)
                if (d) ReleaseD3D9Object(d), d = nullptr;
    return 0;
}

int Graphics_D3D9_VertexDecl_CreateAll() {
    // The slots are overwritten below, so declarations from an earlier call have to be released
    // first or they would leak.
    Graphics_D3D9_VertexDecl_ReleaseAll();
    D3DVERTEXELEMENT9 elements[24];
    // Makes 2 * 3 * 9 = 54 model declarations. A refused one leaves its slot null while the loop
    // goes on, and the function still returns 0.
    for (int family = 0; family < 2; ++family)
        for (int skinning = 0; skinning < 3; ++skinning)
            for (int extra = 0; extra < 9; ++extra) {
                D3D9ModelDeclarationElements(family, skinning, extra, elements);
                Create(elements, &g_D3D9VertexDecls.model[family][skinning][extra]);
            }
    for (int id = 0; id < kD3D9BatchDeclarations; ++id) {
        D3D9BatchDeclarationElements(id, elements);
        Create(elements, &g_D3D9VertexDecls.batch[id]);
    }
    return 0;
}

int Graphics_D3D9_StateCache_SetModelVertexDeclaration(int family, int skinning, int extra) {
    // The arguments index the array directly, so the ranges must match the loops that filled it;
    // `extra` may be 0 to 8 inclusive.
    if (family < 0 || family > 1 || skinning < 0 || skinning > 2 || extra < 0 || extra > 8) return -1;
    return Graphics_D3D9_StateCache_SetVertexDeclaration(g_D3D9VertexDecls.model[family][skinning][extra]);
}

} // namespace DuZiz
