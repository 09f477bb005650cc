// The upload pool: system-memory textures and surfaces through which
// images reach default-pool textures (UpdateTexture / UpdateSurface) and
// the back-buffer lock reads the screen. Two tables of 2048 entries keyed
// by their description; an entry is held (in use) while a transfer uses
// it, and its object is released after 2000 ms of idleness. Up to 16
// objects of one description may be in use at once; a full table evicts
// the idle entry with the lowest use count.
// An entry index is the handle a caller keeps while it uses the entry.
// Every operation takes a trailing post-to-main-thread argument: non-null
// runs it on the main thread through the main-thread call queue.
// Main thread only otherwise; no lock.
#pragma once
#include <d3d9.h>

namespace DuZiz {

struct GraphImage;

constexpr int kD3D9UploadEntries = 2048;
constexpr int kD3D9UploadBusyLimit = 16;
constexpr int kD3D9UploadIdleMs = 2000;

struct UploadTextureEntry {
    int valid, inUse, useCount;
    int cube, width, height, mipLevels;
    D3DFORMAT format;
    int lastRelease;
    IDirect3DBaseTexture9* texture;
};
struct D3D9UploadSurfaceEntry {
    int valid, inUse, useCount;
    int width, height;
    D3DFORMAT format;
    int lastRelease;
    IDirect3DSurface9* surface;
};
struct D3D9UploadPool {
    int textureCount, surfaceCount;
    UploadTextureEntry textures[kD3D9UploadEntries];
    D3D9UploadSurfaceEntry surfaces[kD3D9UploadEntries];
};
extern D3D9UploadPool g_D3D9UploadPool;

// The acquires give an entry index, -1 while every fitting entry is busy
// (a later try may succeed), or kD3D9UploadCreateFailed when the device
// refused the object even after the idle entries were freed (waiting
// cannot help).
constexpr int kD3D9UploadCreateFailed = -2;
int Graphics_D3D9_UploadPool_AcquireTexture(int cube, int width, int height, int mipLevels, D3DFORMAT format,
                                            void* post = nullptr);
int Graphics_D3D9_UploadPool_AcquireTileTexture(const GraphImage* image, int tile, void* post = nullptr);
int Graphics_D3D9_UploadPool_AcquireSurface(int width, int height, D3DFORMAT format, void* post = nullptr);
int Graphics_D3D9_UploadPool_ReleaseTexture(int index, void* post = nullptr);
int Graphics_D3D9_UploadPool_ReleaseSurface(int index, void* post = nullptr);
int Graphics_D3D9_UploadPool_FreeTextures(int onlyFree, void* post = nullptr);
int Graphics_D3D9_UploadPool_FreeSurfaces(int onlyFree, void* post = nullptr);
int Graphics_D3D9_UploadPool_FreeAll(void* post = nullptr);
int Graphics_D3D9_UploadPool_FreeIdleTextures(void* post = nullptr);
int Graphics_D3D9_UploadPool_FreeIdleSurfaces(void* post = nullptr);
// Device loss: release every object but keep the entries; restore
// re-creates the object of every valid entry and drops an entry whose
// object the new device refuses.
int Graphics_D3D9_UploadPool_ReleaseObjects();
int Graphics_D3D9_UploadPool_RestoreObjects();

// The clock of the idle upkeep (milliseconds); replaceable (tests).
extern int (*g_D3D9UploadClock)();

} // namespace DuZiz
