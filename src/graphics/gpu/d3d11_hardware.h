// The Direct3D 11 back end as the dispatch layer sees it: its start-up,
// shut-down and the restore of every handle's GPU objects after a mode
// change or a lost device; the translation of the front end's draw state
// (bright colour, background colour, blend graph, matrices, fog, filters)
// into the state cache; the draw targets (render targets, depth buffer,
// clear, lock and read-back); the frame hand-over that copies the screen
// into the window's swap chain and presents it; and the table that hands
// all of it, with the textures, quads, shapes and mask, to the dispatch.
// Failures log their Japanese line and return -1; a failed start-up step
// shuts the back end down completely so the choice can fall through to
// Direct3D 9.
// Main thread only.
#pragma once
#include "graphics/gpu/brightness_texel.h"
#include <windows.h>
#include <d3d11.h>
#include <cstdint>

namespace DuZiz {

struct BaseImage;
struct D3D11FixedFunctionState;
struct GraphRecord;
struct GraphImage;
struct GraphTile;
struct IntRect;

// The Direct3D 11 objects of one graph tile, laid over its back-end slots.
struct D3D11TileObjects {
    ID3D11Texture2D* multisampleTexture;
    ID3D11Texture2D* texture;
    ID3D11ShaderResourceView* view;
    ID3D11RenderTargetView** targetViews;   // faces x mip levels, index face x mip count + mip
    ID3D11Texture2D* depthTexture;
    ID3D11DepthStencilView** depthViews;    // one per mip level
    ID3D11ShaderResourceView* depthView;
};
D3D11TileObjects& D3D11Tile(const GraphTile& tile);

// Registers the back end with the dispatch (type 2); called before the
// interface is chosen. 0.
int RegisterDirect3D11BackEnd();

// Start-up and shut-down.
int Graphics_D3D11_Initialize();
int Graphics_D3D11_Terminate();
int Graphics_D3D11_InitializeHardware();
int Graphics_D3D11_PostInitialize();
int Graphics_D3D11_ReinitializeStates();
int Graphics_D3D11_TerminateHardware();
int Graphics_D3D11_ReleaseDevice();
int Graphics_D3D11_RestoreDevice(int modeChange, int width, int height, int colorBits, int refreshRate);
int Graphics_D3D11_ReleaseAllObjects();
int Graphics_D3D11_RestoreAllObjects();
int Graphics_D3D11_SetDefaultDeviceState();
// Sends every state again with the state cache forced: render and sampler
// states, topology, and the lighting switch, material, ambient colour and
// each enabled light of `given` (null: of the cache's own record; a restore
// passes the record as it was before the shut-down, since the defaults of
// the new start overwrite it).
int Graphics_D3D11_ReapplyDeviceState(const D3D11FixedFunctionState* given = nullptr);

// Brightness volume: 128 x 128 x 128 texels of 4 bytes, x fastest.
struct D3D11BrightnessVolume {
    ID3D11Texture3D* texture;
    ID3D11ShaderResourceView* view;
};
extern D3D11BrightnessVolume g_D3D11BrightnessVolume;
int Graphics_D3D11_CreateBrightnessVolume();

// Colour packing of the batch (capability word for 10_0 and above).
uint32_t PackD3D11DiffuseColor();
extern uint32_t g_D3D11DiffuseColor;
int Graphics_D3D11_UpdateDiffuseColor();

// States and draw targets.
int Graphics_D3D11_SetRenderTarget(int index, int graph, int surface, int mipLevel);
int Graphics_D3D11_SetBackgroundColor(int red, int green, int blue);
// Brings the cache's fog enable and second fog block enable in line with
// the draw state's fog enable and pixel-fog switch. 0.
int Graphics_D3D11_ApplyDrawStateFog();
int Graphics_D3D11_SetBlendGraph(GraphRecord* blend, int type, const int* params);
int Graphics_D3D11_SetProjectionMatrix();
int Graphics_D3D11_ResetDrawStates();
int Graphics_D3D11_BindDepthBuffer(ID3D11DepthStencilView* explicitView);
int Graphics_D3D11_ClearDrawTarget();
int Graphics_D3D11_SetDrawTarget(GraphRecord* target, GraphRecord* previous, void* shadowMap);
int Graphics_D3D11_SetDrawArea();
// The front-screen timer slot: the dispatch layer's window timer for -4. 0.
int Graphics_D3D11_StartFrontScreenRefresh(int drawTarget);
// Reads `rect` of a graph's texture `tile` (in that texture's pixels), or of
// the screen when `graph` is null, into `out` until the unlock; -1 for a
// tile the graph does not have or a failed read-back.
int Graphics_D3D11_LockDrawTarget(const IntRect* rect, BaseImage* out, int handle, GraphRecord* graph, int surface,
                                  int mipLevel, int tile);
int Graphics_D3D11_UnlockDrawTarget();

// The real draw target 0 as texture, view and render-target view (the
// graph of the draw state, the sub back buffer or the main swap chain's
// buffer). 0, -1 when there is none.
int Graphics_D3D11_GetRealDrawTarget(ID3D11Texture2D** texture, ID3D11ShaderResourceView** view,
                                     ID3D11RenderTargetView** target);

// The frame hand-over.
int Graphics_D3D11_PresentScreen();
// The rectangle of the window's buffer the screen is copied into, for the
// slot's state (exposed for its arithmetic).
struct D3D11PresentLayout {
    RECT source, destination;
    bool clearBuffer;
};
D3D11PresentLayout ComputeD3D11PresentLayout(int slot, int bufferWidth, int bufferHeight);
// The copy of the screen (the sub back buffer) into the slot's buffer,
// scaled with the game's stretch filter: nearest pixels for filter 1,
// bilinear for any other. 0, -1 when there is nothing to copy.
int Graphics_D3D11_CopyScreenToSwapChainBuffer(int slot);

} // namespace DuZiz
