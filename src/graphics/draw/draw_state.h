// The global draw state (`DrawState`): blend mode and parameter, bright
// colour, texture filtering, alpha test, the blend image of wipes, the draw
// target with the draw area (clip rectangle) inside it, and the depth, fog,
// cull and addressing words the back ends read. Also the four software
// screens that every screen draw target draws into while no graphics
// device draws, and the software target and blend image the software
// renderer draws with.
//
// Callers: graphics start-up and the screen-mode change (CreateSoftwareScreens,
// ResetDrawState, ClearDrawTarget, SetClipRect...), the drawing functions of
// graphs, shapes and strings, the mask screen, the filters, the back ends,
// and the engine's draw settings.
//
// Every setter takes one of two paths by IsGpuPath(): on the GPU path the
// value goes to the active back end through the GPU layer's dispatchers;
// otherwise into the software renderer's own draw state. A setter given
// the stored value returns 0 at once. Out-of-range blend parameters, bright
// channels, alpha-test references and wipe borders are clamped to 0-255;
// blend modes, filter modes and anisotropy are stored as given. Nothing
// here logs except the creation of the software screens. Bad handles give
// -1 and change nothing.
// Main thread only, without locks.
#pragma once
#include "core/base_functions.h"
#include "core/math_helpers.h"
#include "graphics/soft/memimg.h"

namespace DuZiz {

// Draw targets that are not graph handles.
constexpr int kDrawTargetBackScreen = -2;
constexpr int kDrawTargetFrontScreen = -4;
constexpr int kDrawTargetScreenBuffer1 = -3;
constexpr int kDrawTargetScreenBuffer2 = -16;

// Blend-mode numbers of the blend-mode field. The software renderer draws
// 0, 1, 2, 3, 4, 10 and 11; the others are the back ends' own.
enum DrawBlendMode : int {
    kBlendNone = 0,
    kBlendAlpha = 1,
    kBlendAdd = 2,
    kBlendSub = 3,
    kBlendMul = 4,
    kBlendAddSecond = 5,       // the middle pass of the subtractive emulation
    kBlendDestKeep = 8,
    kBlendInvert = 9,
    kBlendInvertedSource = 10,
    kBlendMulWeighted = 11,
    kBlendOpaqueWithAlpha = 14,
    kBlendPremultiplied = 15,
    kBlendReverseSub = 16,
};

struct DrawState {
    int depth2DEnable, depth2DWrite, depth2DCompare, depth2DBias;
    int depth3DEnable, depth3DWrite, depth3DCompare, depth3DBias;
    int drawAreaEmpty;                 // every draw returns 0 at once while set
    int parameterAsAlpha;
    int fillMode;                      // 3 solid
    int cullMode;                      // 0 none, 1 counter-clockwise culled, 2 clockwise culled
    int frustumSwitch;
    int textureAddressU[16], textureAddressV[16], textureAddressW[16];   // 3 clamp
    int fogEnable, fogMode, fogColor;  // fog colour 0xAARRGGBB
    float fogStart, fogEnd;
    int pixelFogSwitch;
    float vertexDepth2D;               // z of every 2D vertex
    int textureFilterMode;             // 0 nearest, 1 bilinear, 2 anisotropic
    int maxAnisotropy;
    int modelMatrixLayout;             // kept by the reset
    int alphaRenderTarget;             // 1: the only target is a GPU graph with alpha
    int blendMode, blendParam;         // parameter 0-255
    int customBlend[7];
    int blendGraph;                    // -1 none
    int blendBorderParam, blendBorderRange;   // 0-255
    int blendGraphOffsetX, blendGraphOffsetY;
    int blendGraphPlacement;           // 0 laid over the drawn graph pixel for pixel
    int alphaTestMode;                 // -1 the back end's default
    int alphaTestRef;                  // 0-255
    int specularOff;
    int bright;                        // 0x00RRGGBB; 0xFFFFFF in the low 24 bits = no modulation
    int forceColorModulation;
    float shaderColorF[3];             // shader colour / 255
    int shaderColor[3];                // as given
    int backEndStageWords[2];          // kStageWordIgnoreTextureColor, kStageWordKeepDestAlpha
    int drawTarget;                    // target 0
    int renderTargets[7];              // targets 1-7, 0 = none
    int targetSurface[8];
    int targetMipLevel[8];
    int depthBuffer;                   // -2 the default one
    int requestedClip[4];              // x1, y1, x2, y2 as last passed to SetClipRect
    IntRect drawArea;                  // ordered and clamped; right and bottom exclusive
    float drawAreaF[4];
    int targetWidth, targetHeight;
    int rectBySubGraph;
    int begun2D;                       // the GPU has the 2D projection
    // Kept beside the record: the viewport matrix of the draw area and
    // its inverse, as doubles and floats.
    Matrix4D viewport, viewportInverse;
    Matrix4F viewportF, viewportInverseF;
};

// The back ends' blend-stage words: [0] the texture gives only its alpha
// (the colour comes from the vertex); [1] the target's alpha is kept.
constexpr int kStageWordIgnoreTextureColor = 0;
constexpr int kStageWordKeepDestAlpha = 1;

extern DrawState g_DrawState;
// Raised by every setter whose field the back ends apply in their draw
// preparation; a back end clears it when it has applied the state.
extern int g_DrawStateChanged;

// The software screens.
enum SoftwareScreenIndex : int {
    kSoftScreenMain = 0,       // every screen target draws here; the one presented
    kSoftScreenAux = 1,        // used by the presentation
    kSoftScreenWork = 2,       // string drawing
    kSoftScreenWorkAlpha = 3,  // string drawing, with an alpha channel
};
// The screen MEMIMG of one index, or null outside 0..3. The record may be
// empty (before start-up, with a GPU device).
MEMIMG* GetSoftwareScreen(int index);
MEMIMG* GetMainSoftwareScreen();
inline MEMIMG* GetAuxSoftwareScreen() { return GetSoftwareScreen(kSoftScreenAux); }
// The MEMIMG software drawing goes into, and the blend image it draws
// through (null for none).
MEMIMG* GetSoftwareDrawTarget();
// The MEMIMG of draw target 0 itself (the target graph's software view or
// the main screen), wherever software drawing is redirected meanwhile (the
// mask screen draws into its work image). Null for a GPU graph.
MEMIMG* GetDrawTargetImage();
const MEMIMG* GetSoftwareBlendImage();

int CreateSoftwareScreens();
int ReleaseSoftwareScreens();

// The current draw target 0, its size and the draw area (right and bottom
// exclusive), for the code that works on the target as a whole.
inline int GetDrawTargetHandle() { return g_DrawState.drawTarget; }
inline int GetDrawTargetSize(int* width, int* height) {
    if (width) *width = g_DrawState.targetWidth;
    if (height) *height = g_DrawState.targetHeight;
    return 0;
}
inline const IntRect* GetDrawArea() { return &g_DrawState.drawArea; }
// Target 0's surface (cube face) index and mip level; either pointer may be null.
inline int GetDrawTargetSurface(int* surface, int* mipLevel) {
    if (surface) *surface = g_DrawState.targetSurface[0];
    if (mipLevel) *mipLevel = g_DrawState.targetMipLevel[0];
    return 0;
}
// The bright colour as 0x00RRGGBB.
inline uint32_t GetDrawBrightColor() { return uint32_t(g_DrawState.bright) & 0xFFFFFF; }

// The draw-state reset of graphics start-up and of a screen-mode change.
int ResetDrawState();

int SetDrawBlend(int mode, int param);
int GetDrawBlend(int* mode, int* param);
int SetDrawColorScale(int red, int green, int blue);
int SetTextureFilterMode(int mode);
int SetAnisotropyLimit(int limit);
int SetAlphaTestState(int mode, int reference);
int SetBlendImageGraph(int graph, int borderParam, int borderRange);
// The type's integer arguments follow `type`: type 0 one (fade ratio),
// type 1 two (border parameter, border range), type 2 none.
int SetBlendImageGraphTyped(int graph, int type, ...);
int SetBlendImageGraphCore(int graph, int type, const int* args);
int SetShaderColor(int red, int green, int blue);
int GetShaderColor(int* red, int* green, int* blue);
int SetBackgroundColor(int red, int green, int blue, int alpha);
int SetDepthTestFor3D(int flag);
int SetClipRect(int x1, int y1, int x2, int y2);
int GetClipRect(int rect[4]);
int SetDrawTarget(int handle);
// SetDrawTarget without the wait for an inactive window: for the graph
// deletion, which must not run the message step in the middle of it.
int SetDrawTargetNoWait(int handle);
int GetDrawTarget();
int GetDrawTargetEntry();
// Where the current draw target's area starts in the image it shares: the
// place of a sub-graph in the graph it was cut from (at the target's mip
// level), 0, 0 for a whole graph, a screen or a shadow map. The GPU back
// ends draw into the shared texture and put their viewport there.
void GetDrawTargetPlace(int* x, int* y);
int ClearDrawTarget();
int ClearDrawTargetEntry();
int ResetDrawZBuffer();
int GetDrawTargetPixel(int x);
int CopyDrawScreenToGraph(int width, int height, int graph);
int UpdateRenderTargetFlags();
int Begin2DDrawing();
int BeginBlendMode3Pass(const int rect[4]);
int EndBlendMode3Pass(const int rect[4]);

// The settings that SaveDrawState keeps: the 2D draw settings with the 3D
// matrices and projection. The computed projection is kept but not put
// back (the restore rebuilds it from the kind and its values).
struct SavedDrawState {
    int hardwareAccelerated;
    int reserved;
    int backgroundColor[4];
    int blendMode, blendParam;
    int textureFilterMode;
    int waitForVBlank;
    int drawTarget;
    Matrix4D view, projection, adjust, world;
    int projectionKind;       // 0 perspective, 1 orthographic, 2 user matrix
    double fieldOfView, orthoSize, nearZ, farZ, aspect;
    Matrix4D userProjection;
    int drawArea[4];
    int textureAddressU[16], textureAddressV[16], textureAddressW[16];
    int maxAnisotropy;
    int cullMode;
};
int SaveDrawState(SavedDrawState* out);
int RestoreDrawState(const SavedDrawState* in);

} // namespace DuZiz
