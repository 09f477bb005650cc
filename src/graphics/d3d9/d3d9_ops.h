// The remaining Direct3D 9 operations of the dispatch layer: thin setters
// that hand the front end's draw state to the device-state cache and the
// shader-constant cache (each flushes the batch before a real change), the
// projection of the draw state, the upload of vertex and index buffer
// handles, lights, the shadow-map constants, user shaders and the state
// set-up before drawing with user shaders.
// All return 0 unless stated. Main thread only.
#pragma once
#include <d3d9.h>

namespace DuZiz {

struct GraphRecord;

// A double 4 x 4 matrix (row-vector convention) as the device's floats.
D3DMATRIX D3D9MatrixFromDoubles(const double* m);

int Graphics_D3D9_SetTextureFilter(int mode);
// Pixel-shader constant c22 = (0, red, green, blue) as fractions.
int Graphics_D3D9_SetBackgroundColor(int red, int green, int blue);
// -1 without a device. A null graph removes the blend graph.
int Graphics_D3D9_SetBlendGraph(GraphRecord* blend, int type, const int* params);
int Graphics_D3D9_SetMaxAnisotropy(int maximum);
int Graphics_D3D9_SetWorldMatrix(const double* matrix);
int Graphics_D3D9_SetViewMatrix(const double* matrix);
int Graphics_D3D9_SetProjectionMatrix();
// Nothing when both are 0; else the 2D projection times the adjustment
// while 2D drawing is selected, otherwise camera x second x adjustment.
int Graphics_D3D9_SetProjectionFromDrawState(int camera, int drawArea);
int Graphics_D3D9_SetTextureAddressMode(int modeU, int modeV, int stage);
int Graphics_D3D9_SetTextureTransform(int use, const double* matrix, int stage);
int Graphics_D3D9_SetFogEnable(int flag);
int Graphics_D3D9_SetFogMode();
int Graphics_D3D9_SetFogColor();
int Graphics_D3D9_SetFogStartEnd(float start, float end);
int Graphics_D3D9_Apply3DStates();
int Graphics_D3D9_RestoreDrawStates();
// The texture of the graph in a user-shader texture slot (0-15); null for
// none.
IDirect3DBaseTexture9* Graphics_D3D9_UserShaderTexture(int slot);

int Graphics_D3D9_SetLighting(int flag);
int Graphics_D3D9_SetLight(int index, const D3DLIGHT9* light);
int Graphics_D3D9_EnableLight(int index, int flag);
int Graphics_D3D9_SetShadowMapMatrices();
int Graphics_D3D9_SetShadowMapParams();
int Graphics_D3D9_ApplyShadowMapState();
int Graphics_D3D9_MarkShadowMapDirty();
struct ShaderRecord;

// The device side of a shader handle, kept in its record's device area:
// the shader object and the constant table inside the record's code copy.
struct D3D9ShaderObject {
    IUnknown* object;
    const void* constants;          // null without a constant table
    int constantCount;
};
// The shader handle's device part, or null for a stale handle or record.
D3D9ShaderObject* Graphics_D3D9_ShaderObject(ShaderRecord* record);
// kind 0 vertex, 1 pixel; -1 for a stale handle or on failure (logged).
// With freeCode the caller's buffer is freed in every case.
int Graphics_D3D9_CreateShader(int handle, int kind, const void* code, int size, int freeCode, int post);
int Graphics_D3D9_ReleaseShader(void* record);
// The device shaders of the front end's selected user shaders, or null.
IDirect3DVertexShader9* Graphics_D3D9_UserVertexShader();
IDirect3DPixelShader9* Graphics_D3D9_UserPixelShader();
// Around a device reset: every shader handle's object released, then
// re-created from the record's code copy (failures are not reported).
int Graphics_D3D9_ReleaseAllShaderObjects();
int Graphics_D3D9_RestoreAllShaderObjects();
// Direct3D 9 keeps shader constants in registers, not in buffer objects:
// a constant-buffer handle cannot get a device buffer here (-1), and there
// is none to release (-1).
int Graphics_D3D9_CreateShaderConstantBuffer(void* buffer);
int Graphics_D3D9_ReleaseShaderConstantBuffer(void* buffer);
int Graphics_D3D9_PrepareUserShaderDraw(int flags, int declarationIndex, int shaderVertex, int filter);

// The 16 floats of the shadow-map parameter block (pixel c18-c21).
void D3D9ShadowMapParamBlock(float out[16]);

} // namespace DuZiz
