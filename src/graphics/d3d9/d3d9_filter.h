// The Direct3D 9 side of the GPU image filters: the filter shader archive
// (the project's filter programs for shader models 2 and 3, held encoded in
// the program and opened on first use), the surfaces of graphs and of the
// screen, the user-shader quad every filter pass draws, the filter's own
// pixel shader and shader textures, and the device and draw states the
// filters save, change and put back.
//
// Bad input: a dead handle gives a null surface; a quad without device,
// target or vertices gives -1 and draws nothing. The archive that does not
// open gives null (the filters then log the missing program).
// Main thread only.
#pragma once
#include <d3d9.h>

namespace DuZiz {

struct ArchiveRecord;

// The Direct3D 9 filter archive (null when it does not open), opened on
// first use after each start of the back end.
ArchiveRecord* Graphics_D3D9_FilterShaderArchive();
// Closes the filter archive and frees its decoded image (the back end's
// shader-code shutdown); the next use opens it again.
void Graphics_D3D9_ReleaseFilterShaderArchive();

// The render-target surface of a graph (its multisample surface when it
// has one, else its first texture's level 0) or of a shadow map, or for -2
// the screen's (the sub back buffer when present, else the back buffer),
// with the texture and its size (null and the surface's size for the
// screen).
IDirect3DSurface9* Graphics_D3D9_GetGraphSurface(int handle, IDirect3DTexture9** texture, int* textureWidth,
                                                 int* textureHeight);

// The filter's pixel shader and its shader textures 1 and 2 (null: none),
// and whether the textures are sampled with point filtering.
struct D3D9FilterShaderState {
    IDirect3DPixelShader9* shader;
    IDirect3DBaseTexture9* textures[2];
    int point;
    int useAreaMask;
};
void Graphics_D3D9_SelectFilterShader(IDirect3DPixelShader9* shader, IDirect3DBaseTexture9* texture1,
                                      IDirect3DBaseTexture9* texture2, int point);
// Keeps the current selection (and the shader-constant use areas) in
// `record` / puts it back.
void Graphics_D3D9_SaveFilterShaderState(D3D9FilterShaderState* record, int textureCount);
void Graphics_D3D9_RestoreFilterShaderState(const D3D9FilterShaderState* record);

// Draws a strip of two triangles from user memory into `target` with the
// selected filter shader, `source` as texture 0 and the selected textures
// 1 and 2: the pending vertices are drawn first, the scene is opened, the
// user-shader draw state prepared and `fvf` set (the shader argument, when
// not null, replaces the selected shader). Counts one draw call. 0 or -1.
int Graphics_D3D9_DrawUserShaderQuad(IDirect3DSurface9* target, IDirect3DTexture9* source,
                                     IDirect3DPixelShader9* shader, const void* vertices, int vertexSize,
                                     unsigned fvf);

// The states of one filter call: render targets, depth-stencil surface and
// the draw settings the filter changes.
struct D3D9FilterStates {
    IDirect3DSurface9* targets[8];
    int targetCount;
    IDirect3DSurface9* depthStencil;   // a reference of its own while saved
    int depthTest3D, blendMode, blendParam, textureFilter, alphaTestMode, alphaTestRef, fog, lighting;
    int saved;
};
// Saves the states, unbinds render targets 1 and up and the depth-stencil
// surface, and sets: 3D depth test off, blend `blendMode` (14 for 0) with
// parameter 255, bilinear filtering, alpha test always, no fog, no lighting.
int Graphics_D3D9_BeginFilterStates(D3D9FilterStates* record, int blendMode);
// Puts everything back, the viewport of the draw area included.
int Graphics_D3D9_EndFilterStates(D3D9FilterStates* record);

} // namespace DuZiz
