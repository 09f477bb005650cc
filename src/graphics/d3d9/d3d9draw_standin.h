// Stand-in until the Direct3D 9 vertex batch, scene opening, draw preparation, blend-stage draw state, upload pool, screen surfaces, pixel-centre offsets and format descriptors land; the lead removes this file at merge.
// Each keeps the least behaviour the drawing, texture and target code and
// their tests need on the recording device and on the real device.
// Main thread only.
#pragma once
#include <d3d9.h>
#include <cstdint>

namespace DuZiz {

struct ColorFormat;
struct GraphImage;

// The pending vertex batch: 2D vertices collected in static arrays and
// drawn with one DrawPrimitiveUP per flush.
struct D3D9VertexBatchStandin {
    int dimension;          // 0 2D
    int vertexType;         // 0 untextured, 1 textured, 2 textured with a blend texture
    int pendingCount;
    int primitiveType;      // D3DPRIMITIVETYPE
    uint32_t batchColour;   // 0xAARRGGBB
    int skip;
    uint8_t* writePointer;
};
extern D3D9VertexBatchStandin g_D3D9Batch;

// Room for `count` vertices of the primitive type in the current vertex
// type; the caller writes them and then calls the commit.
void* Graphics_D3D9_ReserveBatchVertices(int count, int primitiveType);
void Graphics_D3D9_CommitBatchVertices(int count);
int Graphics_D3D9_FlushPendingVertices(void* postToMainThread);
int Graphics_D3D9_BeginScene();

// Draw preparation with its calling rule (front-end or back-end states
// changed, or another flag word than the remembered one).
int Graphics_D3D9_PrepareDraw(int flags);
int Graphics_D3D9_PrepareDrawIfNeeded(int flags);
// Re-applies render, texture-stage and shader states of the draw state.
int Graphics_D3D9_ApplyBlendStages(const void* description, int noShaderHandling, int texturesAreHandles, int shaderFlag);
int Graphics_D3D9_ReapplyDeviceStates();

// Draw-state textures of the blending step.
int Graphics_D3D9_DrawState_SetTexture(IDirect3DBaseTexture9* texture);
IDirect3DBaseTexture9* Graphics_D3D9_DrawState_GetTexture();
int Graphics_D3D9_DrawState_SetBlendTexture(IDirect3DBaseTexture9* texture, int width, int height);
int Graphics_D3D9_DrawState_SetBlendGraphMode(int mode, const int* params);
extern int g_D3D9TargetAlphaSwitch;
void Graphics_D3D9_MarkBlendStatesChanged();

// A blend-stage description as the blending step applies it (fields in
// the step's order; -1 = leave) and the blend-mode rows of the draw state.
struct D3D9BlendStageEntryStandin {
    void* texture;
    int texCoordIndex, result;
    int16_t alphaArg1, alphaArg2, alphaOp, colourArg1, colourArg2, colourOp;
};
struct D3D9BlendStageDescriptionStandin {
    int alphaTestEnable, alphaRef, alphaFunc;
    int alphaBlendEnable, separateAlphaEnable;
    uint32_t textureFactor;
    int srcBlend, destBlend, blendOp, srcBlendAlpha, destBlendAlpha, blendOpAlpha;
    int stageCount;
    D3D9BlendStageEntryStandin stages[16];
};
int Graphics_D3D9_StateCache_SetBlendStages(const D3D9BlendStageDescriptionStandin* description, int noShaderHandling,
                                            int texturesAreHandles, int shaderFlag);
// src, dest, op, src alpha, dest alpha, op alpha of a blend-mode row.
void Graphics_D3D9_BlendModeFactors(int mode, int out[6]);
extern int g_D3D9ShadowSwitch;

// Upload pool of system-memory textures and surfaces.
int Graphics_D3D9_UploadPool_AcquireTexture(int cube, int width, int height, int mipLevels, D3DFORMAT format,
                                            void* post);
int Graphics_D3D9_UploadPool_AcquireSurface(int width, int height, D3DFORMAT format, void* post);
int Graphics_D3D9_UploadPool_ReleaseTexture(int index, void* post);
int Graphics_D3D9_UploadPool_ReleaseSurface(int index, void* post);
IDirect3DBaseTexture9* Graphics_D3D9_UploadPool_Texture(int index);
IDirect3DSurface9* Graphics_D3D9_UploadPool_Surface(int index);
int Graphics_D3D9_UploadPool_FreeAll();

// The screen surfaces of the back end besides the back buffer.
struct D3D9ScreenSurfacesStandin {
    IDirect3DTexture9* subBackBufferTexture;
    IDirect3DSurface9* subBackBuffer;
    IDirect3DSurface9* depthSurface;
    int depthWidth, depthHeight;
};
extern D3D9ScreenSurfacesStandin g_D3D9Screen;

// Offsets added to the ends of oval spans (the pixel-centre probe tunes the start).
extern float g_D3D9SpanStartOffset;
extern float g_D3D9SpanEndOffset;

// The mask screen's surface while drawing goes through the mask screen, else null.
IDirect3DSurface9* Graphics_D3D9_MaskScreenSurface();
// The front end's projection matrices (row-vector convention) and its
// 2D-drawing switch.
struct D3D9FrontEndMatricesStandin {
    D3DMATRIX projection2D, adjust, camera, second;
    int drawing2D;
};
extern D3D9FrontEndMatricesStandin g_D3D9FrontEndMatrices;

// Records of the front end's buffer, shader and shadow-map handles as far
// as this back end reads them.
struct D3D9BufferRecordStandin {
    int formatKind;
    int elementSize, elementCount;
    void* systemCopy;
    IDirect3DResource9* buffer;     // vertex or index buffer, null before creation
    int isIndex;
};
struct D3D9ShaderRecordStandin {
    int kind;                       // 0 vertex, 1 pixel
    IUnknown* object;
    void* code;
    int codeSize;
    const void* constants;          // the constant table inside `code`, or null
    int constantCount;
};
struct D3D9ShadowMapRecordStandin {
    float matrix[16];               // the light's view-projection matrix
    float depthAdjust, gradation;
    IDirect3DTexture9* texture;
};
D3D9ShadowMapRecordStandin* Graphics_D3D9_ShadowMapRecord(int handle);
// The vertex declaration of a user vertex list by index, null when none.
IDirect3DVertexDeclaration9* Graphics_D3D9_UserVertexDeclaration(int index);
// The front end's user shaders and user-shader texture slots.
IDirect3DVertexShader9* Graphics_D3D9_UserVertexShader();
IDirect3DPixelShader9* Graphics_D3D9_UserPixelShader();
IDirect3DBaseTexture9* Graphics_D3D9_UserShaderTexture(int slot);

const ColorFormat* Graphics_D3D9_GetColorFormatFromD3DFormat(D3DFORMAT format);
int Graphics_D3D9_ResolveRenderTargetSurface(GraphImage* image, int index);
int Graphics_D3D9_Buffer_ReleaseObject(void* buffer);

} // namespace DuZiz
