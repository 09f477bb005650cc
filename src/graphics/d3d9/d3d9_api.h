// The thin layer through which every call of the Direct3D 9 back end into
// d3d9.dll passes: loading the DLL at run time, the one Direct3D object
// (the Ex interface when it can be had), the one device with its implicit
// swap chain, and one wrapper per interface method the back end uses, so
// that nothing else touches a vtable.
// The DLL is loaded and its entry points fetched through the entry table
// `D3D9Platform`, which tests replace slot by slot (with WinApiSlotOverride)
// to reach refusals.
// Wrappers return the method's HRESULT unchanged and never log; the module
// and object functions log their steps and return 0 or -1.
// Threads: only the main thread calls Direct3D 9. The operations a loading
// thread may need (creation, locking, release of resources) take a trailing
// `fromLoadingThread` flag: when it is set they queue themselves through
// RequestMainThreadCall and return what their run on the main thread (flag
// clear) produced. The slots are not locked.
#pragma once
#include <windows.h>
#include <d3d9.h>

namespace DuZiz {

// Run-time entry points used to reach d3d9.dll, and the two device
// creations, the multisample check and the capability reads, which tests
// replace to reach refusals, multisample answers and capabilities other
// than those the platform at hand always has.
struct D3D9PlatformEntries {
    decltype(&::LoadLibraryW) LoadLibraryW;
    decltype(&::GetProcAddress) GetProcAddress;
    decltype(&::FreeLibrary) FreeLibrary;
    HRESULT (*CreateDevice)(IDirect3D9* object, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                            D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out);
    HRESULT (*CreateDeviceEx)(IDirect3D9Ex* object, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                              D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode, IDirect3DDevice9Ex** out);
    HRESULT (*CheckDeviceMultiSampleType)(IDirect3D9* object, UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                          BOOL windowed, D3DMULTISAMPLE_TYPE multisample, DWORD* qualityLevels);
    // Applied to every capability record read (adapter and device); null = none.
    void (*AdjustCaps)(D3DCAPS9* caps);
    HRESULT (*TestCooperativeLevel)(IDirect3DDevice9* device);
    HRESULT (*PresentSwapChain)(IDirect3DSwapChain9* swapChain, const RECT* source, const RECT* destination,
                                HWND window);
    HRESULT (*CreateOffscreenPlainSurface)(IDirect3DDevice9* device, UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DSurface9** out, HANDLE* shared);
};
extern D3D9PlatformEntries D3D9Platform;

// No platform this runs on loses a device on its own. This makes the
// current device behave as a lost one until it is released: the implicit
// swap chain's Present answers D3DERR_DEVICELOST and TestCooperativeLevel
// D3DERR_DEVICENOTRESET (through the entries above, which stay replaceable).
// `released`, when given, hears the reference count the device's release
// left: 0 when nothing created on it outlived it. -1 without a device.
int SimulateD3D9DeviceLoss(void (*released)(unsigned long referencesLeft));

// The process-wide interface slots (null when absent). Each holds one
// reference; only one Direct3D object and one device exist at a time.
struct D3D9Globals {
    HMODULE module;
    IDirect3D9* direct3D;          // the Ex object when the Ex entry point succeeded
    IDirect3D9Ex* direct3DEx;      // null when the plain entry point was used
    IDirect3DDevice9* device;      // the Ex device when created through the Ex object
    IDirect3DDevice9Ex* deviceEx;  // out-parameter of CreateDeviceEx; never released separately
    IDirect3DSwapChain9* swapChain;  // implicit swap chain 0
    IDirect3DQuery9* presentedQueries[2];  // events issued after the presents, used in turn; null until needed
    int nextPresentedQuery;                // the one to issue after the next present
    int exForbidden;               // set once CreateDeviceEx failed or Ex was switched off; never cleared
};
extern D3D9Globals g_D3D9;

// Module and object.
int LoadD3D9Library();
int FreeD3D9Library();
int CreateDirect3D9Object();
int ReleaseDirect3D9Object();       // the result of Release, 0 when there was none
int IsDirect3D9Created();
int IsDirect3D9ExCreated();
int IsD3D9DeviceCreated();
int ReleaseD3D9Device();

// IDirect3D9 (device type always HAL).
HRESULT GetD3D9AdapterIdentifier(D3DADAPTER_IDENTIFIER9* out);
int GetD3D9AdapterModeCount(UINT adapter);   // modes of D3DFMT_R5G6B5
HRESULT GetD3D9AdapterDisplayMode(D3DDISPLAYMODE* out);
HRESULT CheckD3D9DeviceFormat(UINT adapter, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format);
HRESULT CheckD3D9DeviceMultiSampleType(D3DFORMAT format, BOOL windowed, D3DMULTISAMPLE_TYPE type, DWORD* qualityLevels);
HRESULT CheckD3D9DepthStencilMatch(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthFormat);
HRESULT GetD3D9AdapterCaps(UINT adapter, D3DCAPS9* out);
HMONITOR GetD3D9AdapterMonitor(UINT adapter);

// IDirect3DDevice9 (on the device slot).
HRESULT SetD3D9DialogBoxMode(BOOL on);
HRESULT GetD3D9DeviceCaps(D3DCAPS9* out);
HRESULT GetD3D9BackBuffer(IDirect3DSurface9** out);
int TestD3D9CooperativeLevel();     // 1 when the device is not usable, else 0
HRESULT CreateD3D9TextureRaw(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                             IDirect3DTexture9** out, HANDLE* shared);
HRESULT CreateD3D9LookupVolumeTexture(D3DPOOL pool, IDirect3DVolumeTexture9** out);
HRESULT CreateD3D9CubeTextureRaw(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DCubeTexture9** out, HANDLE* shared);
HRESULT CreateD3D9VertexBufferRaw(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out);
HRESULT CreateD3D9IndexBufferRaw(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out);
HRESULT CreateD3D9RenderTargetRaw(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample, DWORD quality,
                                  BOOL lockable, IDirect3DSurface9** out, HANDLE* shared);
HRESULT CreateD3D9DepthStencilSurfaceRaw(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                         DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared);
HRESULT UpdateD3D9SurfaceRaw(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const POINT* dstPoint);
HRESULT UpdateD3D9TextureRaw(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst);
HRESULT GetD3D9RenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* sysmemSurface);
HRESULT StretchD3D9Rect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                        D3DTEXTUREFILTERTYPE filter);
HRESULT ColorFillD3D9SurfaceRaw(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour);
HRESULT CreateD3D9OffscreenPlainSurfaceRaw(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out,
                                           HANDLE* shared);
HRESULT SetD3D9RenderTarget(DWORD index, IDirect3DSurface9* surface);
HRESULT SetD3D9DepthStencilSurface(IDirect3DSurface9* surface);
HRESULT GetD3D9DepthStencilSurface(IDirect3DSurface9** out);
HRESULT BeginD3D9Scene();
HRESULT EndD3D9Scene();
HRESULT ClearD3D9Device(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z);  // stencil 0
HRESULT SetD3D9Transform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
HRESULT SetD3D9Viewport(const D3DVIEWPORT9* viewport);
HRESULT SetD3D9Material(const D3DMATERIAL9* material);
HRESULT GetD3D9Material(D3DMATERIAL9* out);
HRESULT SetD3D9Light(DWORD index, const D3DLIGHT9* light);
HRESULT EnableD3D9Light(DWORD index, BOOL on);
HRESULT SetD3D9RenderState(D3DRENDERSTATETYPE state, DWORD value);
HRESULT SetD3D9Texture(DWORD sampler, IDirect3DBaseTexture9* texture);
HRESULT SetD3D9TextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
HRESULT SetD3D9SamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
HRESULT SetD3D9ScissorRect(const RECT* rect);
HRESULT DrawD3D9IndexedTriangleList(INT baseVertex, UINT vertexCount, UINT startIndex, UINT primitiveCount);
HRESULT DrawD3D9PrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
HRESULT DrawD3D9IndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT vertexCount, UINT primitiveCount, const void* indices,
                                   D3DFORMAT indexFormat, const void* vertices, UINT stride);  // minimum index 0
HRESULT CreateD3D9VertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out);
HRESULT SetD3D9VertexDeclaration(IDirect3DVertexDeclaration9* declaration);
HRESULT SetD3D9FVF(DWORD fvf);
HRESULT CreateD3D9VertexShaderRaw(const DWORD* code, IDirect3DVertexShader9** out);
HRESULT SetD3D9VertexShader(IDirect3DVertexShader9* shader);
HRESULT CreateD3D9PixelShaderRaw(const DWORD* code, IDirect3DPixelShader9** out);
HRESULT SetD3D9PixelShader(IDirect3DPixelShader9* shader);
HRESULT SetD3D9VertexShaderConstantF(UINT start, const float* data, UINT count);
HRESULT SetD3D9VertexShaderConstantI(UINT start, const int* data, UINT count);
HRESULT SetD3D9VertexShaderConstantB(UINT start, const BOOL* data, UINT count);
HRESULT SetD3D9PixelShaderConstantF(UINT start, const float* data, UINT count);
HRESULT SetD3D9PixelShaderConstantI(UINT start, const int* data, UINT count);
HRESULT SetD3D9PixelShaderConstantB(UINT start, const BOOL* data, UINT count);
HRESULT SetD3D9StreamSource(IDirect3DVertexBuffer9* buffer, UINT stride);   // stream 0, offset 0
HRESULT SetD3D9Indices(IDirect3DIndexBuffer9* indexBuffer);

// The implicit swap chain's Present (flags 0); D3DERR_INVALIDCALL without one.
// It first waits, sleeping, until the device has finished the frame
// presented two presents before (the one before on an Ex device, whose
// frame latency is 1), at most a second: a driver that lets presents queue
// up may otherwise spin the calling thread until the device catches up,
// taking the processor from the device's own threads.
HRESULT PresentD3D9SwapChain(const RECT* source, const RECT* destination, HWND window);

// Resources (on the object passed in).
HRESULT GetD3D9TextureSurfaceLevelRaw(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out);
HRESULT LockD3D9TextureRectRaw(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                               DWORD flags);
HRESULT UnlockD3D9TextureRectRaw(IDirect3DTexture9* texture, UINT level);
HRESULT GetD3D9CubeTextureSurfaceRaw(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level,
                                     IDirect3DSurface9** out);
HRESULT LockD3D9CubeTextureRectRaw(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level,
                                   D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
HRESULT UnlockD3D9CubeTextureRectRaw(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level);
HRESULT LockD3D9VolumeBoxRaw(IDirect3DVolumeTexture9* volume, UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box,
                             DWORD flags);
HRESULT UnlockD3D9VolumeBoxRaw(IDirect3DVolumeTexture9* volume, UINT level);
HRESULT LockD3D9SurfaceRectRaw(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
HRESULT UnlockD3D9SurfaceRectRaw(IDirect3DSurface9* surface);
// Vertex and index buffers share the slot order of Lock and Unlock.
HRESULT LockD3D9BufferRaw(IDirect3DResource9* buffer, UINT offset, UINT size, void** outData, DWORD flags);
HRESULT UnlockD3D9BufferRaw(IDirect3DResource9* buffer);

// Variants a loading thread may call (see the head of this file).
int ReleaseD3D9Object(IUnknown* object, int fromLoadingThread = 0);   // the new reference count; 0 for null
int SelectD3D9MultiSampleType(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int strict,
                              int fromLoadingThread = 0);
HRESULT CreateD3D9RenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample, DWORD quality,
                               BOOL lockable, IDirect3DSurface9** out, HANDLE* shared, int fromLoadingThread = 0);
HRESULT CreateD3D9DepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared,
                                      int fromLoadingThread = 0);
HRESULT CreateD3D9Texture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** out, HANDLE* shared, int fromLoadingThread = 0);
HRESULT CreateD3D9CubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** out, HANDLE* shared, int fromLoadingThread = 0);
HRESULT ColorFillD3D9Surface(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour, int fromLoadingThread = 0);
HRESULT CreateD3D9OffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out,
                                        HANDLE* shared, int fromLoadingThread = 0);
HRESULT UpdateD3D9Surface(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const POINT* dstPoint,
                          int fromLoadingThread = 0);
HRESULT UpdateD3D9Texture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst, int fromLoadingThread = 0);
HRESULT StretchD3D9Rect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                        D3DTEXTUREFILTERTYPE filter, int fromLoadingThread);
HRESULT CreateD3D9VertexShader(const DWORD* code, IDirect3DVertexShader9** out, int fromLoadingThread = 0);
HRESULT CreateD3D9PixelShader(const DWORD* code, IDirect3DPixelShader9** out, int fromLoadingThread = 0);
// Without a device -1; else 0 when the buffer was created, -1 when not.
int CreateD3D9VertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                           int fromLoadingThread = 0);
int CreateD3D9IndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                          int fromLoadingThread = 0);
HRESULT GetD3D9TextureSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out,
                                   int fromLoadingThread = 0);
HRESULT LockD3D9TextureRect(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                            DWORD flags, int fromLoadingThread = 0);
HRESULT UnlockD3D9TextureRect(IDirect3DTexture9* texture, UINT level, int fromLoadingThread = 0);
HRESULT GetD3D9CubeTextureSurface(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level,
                                  IDirect3DSurface9** out, int fromLoadingThread = 0);
HRESULT LockD3D9CubeTextureRect(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level,
                                D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int fromLoadingThread = 0);
HRESULT UnlockD3D9CubeTextureRect(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level,
                                  int fromLoadingThread = 0);
HRESULT LockD3D9SurfaceRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags,
                            int fromLoadingThread = 0);
HRESULT UnlockD3D9SurfaceRect(IDirect3DSurface9* surface, int fromLoadingThread = 0);
HRESULT LockD3D9Buffer(IDirect3DResource9* buffer, UINT offset, UINT size, void** outData, DWORD flags,
                       int fromLoadingThread = 0);
HRESULT UnlockD3D9Buffer(IDirect3DResource9* buffer, int fromLoadingThread = 0);

// The device creations through the platform table.
HRESULT CreateD3D9Device(UINT adapter, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out);
HRESULT CreateD3D9DeviceEx(UINT adapter, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode,
                           IDirect3DDevice9Ex** out);

// Multisample choice of the device creation (the direct path of
// SelectD3D9MultiSampleType): 0, or -1 in strict mode when the first check fails.
int SelectD3D9MultiSampleTypeRaw(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int strict);

} // namespace DuZiz
