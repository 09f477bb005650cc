// Direct3D 9 draw targets, screen locks and pixel reads: which surfaces
// drawing goes to (render targets 0-7, the draw target with its depth
// buffer, the draw area as viewport and scissor), clearing, locking a
// rectangle of a draw target as a base image for the software side (the
// back buffer directly when that was measured faster, else through a
// render target and a pooled system-memory surface), reading one pixel,
// filling graphs with a colour and copying draw-target rectangles into
// graphs. Every operation that touches surfaces first draws the batch and
// ends the scene.
// The target surface of a graph is its first tile's multisample surface
// when it has one, else the face surface of the surface index; that of the
// screen the sub back buffer when it exists, else the back buffer.
// Main thread only.
#pragma once
#include <d3d9.h>
#include "core/base_functions.h"

namespace DuZiz {

struct BaseImage;
struct ColorFormat;
struct GraphRecord;
struct D3D9ShadowMapObjects;

IDirect3DSurface9* D3D9GraphTargetSurface(const GraphRecord* graph, int surface);
IDirect3DSurface9* D3D9ScreenTargetSurface();
// The surface drawing goes to without the mask screen: the shadow map's,
// else the graph's target surface (surface index of target 0), else the
// screen's.
IDirect3DSurface9* D3D9TargetSurfaceOf(GraphRecord* target, D3D9ShadowMapObjects* shadowMap);
// The same for the draw target the draw state holds (null for a vanished
// graph or shadow map).
IDirect3DSurface9* D3D9RealDrawTargetSurface();

// Index 1-7; -1 without programmable shaders or a device, or for a graph
// that is no render target.
int Graphics_D3D9_SetRenderTarget(int index, int graph, int surface);
// Forgets which graphs slots 1-7 were bound to (the device has ended).
void Graphics_D3D9_ForgetBoundRenderTargets();
int Graphics_D3D9_SetDrawTarget(GraphRecord* target, GraphRecord* previous, D3D9ShadowMapObjects* shadowMap);
int Graphics_D3D9_StartFrontScreenRefresh(int handle);
int Graphics_D3D9_BindDepthBuffer(GraphRecord* target, D3D9ShadowMapObjects* shadowMap);
int Graphics_D3D9_SetDrawArea();
// rect null: the whole target.
int Graphics_D3D9_ClearDrawTarget(const RECT* rect);
int Graphics_D3D9_LockDrawTarget(const IntRect* rect, BaseImage* out, int handle, GraphRecord* graph, int surface,
                                 int mipLevel, int readOnly, int tile);
int Graphics_D3D9_UnlockDrawTarget();
// 0xFFRRGGBB of the current draw target, -1 when the lock fails.
int Graphics_D3D9_GetDrawTargetPixel(int x, int y);
int Graphics_D3D9_CheckDepthBufferGraph(GraphRecord* graph);
// The device-state cache's target-alpha switch: 1 when no render target
// 1-7 is bound and the draw target is a live graph whose image has alpha
// and lives in device textures. A change draws the batch first and marks
// the blend states changed.
int Graphics_D3D9_UpdateTargetAlphaSwitch();
// 2 when the graph is no render target.
int Graphics_D3D9_ClearGraph(GraphRecord* graph, int red, int green, int blue, int alpha);
int Graphics_D3D9_CopyDrawTargetRectToGraph(GraphRecord* dest, GraphRecord* source, int drawTarget, int surface,
                                            const IntRect* rect, int destX, int destY);
int Graphics_D3D9_CopyMovieFrameToGraph(void* movie, GraphRecord* graph);

// The colour of one locked pixel as 0xFFRRGGBB.
uint32_t D3D9PixelToColour(const ColorFormat* format, const void* pixel);

} // namespace DuZiz
