/*
 * Keeps the Direct3D 9 library, object, device and swap chain in the shared g_D3D9 and forwards
 * rendering calls to them, answering kNoObject or another fixed value when the needed object is
 * missing. The library must be loaded before the object is created, and the object must exist
 * before a device can be; the device creators hand their result to the caller and do not store it
 * in g_D3D9. A few calls go through the replaceable D3D9Platform table, which also lets a device
 * loss be simulated. Functions taking fromLoadingThread wrap the direct call in a closure and,
 * when the flag is set, have the main thread run it while the caller waits.
 */
#include "graphics/d3d9/d3d9_api.h"
#include "core/async_load.h"
#include "core/log.h"
#include <type_traits>

namespace DuZiz {

namespace {
// A COM method has no plain function address, so this and the similar wrappers below give the
// D3D9Platform table something it can point to.
HRESULT PlatformCreateDevice(IDirect3D9* object, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                             D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) {
    return object->CreateDevice(adapter, type, focus, flags, params, out);
}
HRESULT PlatformCreateDeviceEx(IDirect3D9Ex* object, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                               D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode, IDirect3DDevice9Ex** out) {
    return object->CreateDeviceEx(adapter, type, focus, flags, params, mode, out);
}
HRESULT PlatformCheckMultiSample(IDirect3D9* object, UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                 D3DMULTISAMPLE_TYPE multisample, DWORD* levels) {
    return object->CheckDeviceMultiSampleType(adapter, type, format, windowed, multisample, levels);
}

// A device marked lost by SimulateD3D9DeviceLoss; cleared when it is released.
struct SimulatedLoss {
    // Compared by address only and holds no reference, so the mark has to be cleared when the
    // device goes away; otherwise a later device at the same address would look lost.
    IDirect3DDevice9* device;
    // May be null. Receives the reference count that Release returned, so 0 means nothing else
    // still held the device.
    void (*released)(unsigned long referencesLeft);
};
// A null device means that no loss is being simulated.
SimulatedLoss g_simulatedLoss = {};

HRESULT PlatformTestCooperativeLevel(IDirect3DDevice9* device) {
    // While no loss is simulated the marked device is null, so a null argument would match here;
    // TestD3D9CooperativeLevel rules that out before calling. The code reported is the one for a
    // device that is ready to be reset, whereas presenting reports it as lost.
    if (device == g_simulatedLoss.device) return D3DERR_DEVICENOTRESET;
    return device->TestCooperativeLevel();
}
HRESULT PlatformPresentSwapChain(IDirect3DSwapChain9* swapChain, const RECT* source, const RECT* destination,
                                 HWND window) {
    // The swap chain does not say which device it belongs to, so the mark is compared with the
    // current global device. The first test is needed because two null pointers would otherwise
    // compare equal and report a loss.
    if (g_simulatedLoss.device && g_simulatedLoss.device == g_D3D9.device) return D3DERR_DEVICELOST;
    return swapChain->Present(source, destination, window, nullptr, 0);
}
HRESULT PlatformCreateOffscreenPlainSurface(IDirect3DDevice9* device, UINT w, UINT h, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** out, HANDLE* shared) {
    return device->CreateOffscreenPlainSurface(w, h, format, pool, out, shared);
}
} // namespace

// The entries are positional and must stay in the order of the struct's fields. The null one is
// AdjustCaps, an optional hook that the two caps functions test before calling.
D3D9PlatformEntries D3D9Platform = {&::LoadLibraryW,     &::GetProcAddress,           &::FreeLibrary,
                                    &PlatformCreateDevice, &PlatformCreateDeviceEx,   &PlatformCheckMultiSample,
                                    nullptr,               &PlatformTestCooperativeLevel, &PlatformPresentSwapChain,
                                    &PlatformCreateOffscreenPlainSurface};
// Starts zeroed, and the null checks throughout rely on that: a null pointer means the object does
// not exist.
D3D9Globals g_D3D9 = {};

// Marks the current device as lost without touching it; from then on the cooperative-level test
// and presenting fail until ReleaseD3D9Device drops the device. Returns -1 when there is no
// device. A second call replaces the earlier callback.
int SimulateD3D9DeviceLoss(void (*released)(unsigned long referencesLeft)) {
    if (!g_D3D9.device) return -1;
    g_simulatedLoss = {g_D3D9.device, released};
    return 0;
}

namespace {

// Passed to both creation functions, which check it against the runtime.
constexpr UINT kSdkVersion = 32;

// Takes the pointer by reference so that the caller's own variable becomes null and cannot be
// released twice. Returns the references left, and also 0 when the pointer was already null.
template <class T>
ULONG ReleaseAndForget(T*& object) {
    ULONG count = 0;
    if (object) {
        count = object->Release();
        object = nullptr;
    }
    return count;
}

// The main thread runs the very closure the loading thread built: the direct
// path of the variant. The worker sleeps until the call is done, so the
// closure's references stay valid.
template <class F>
int RunClosure(MainThreadCall* call) {
    // Slot 0 holds the closure's address, put there by Marshal with the same type F; the two must
    // agree because the cast is unchecked. An HRESULT is 32 bits wide, so failure codes pass
    // through the int unchanged.
    return static_cast<int>((*static_cast<F*>(call->arguments[0]))());
}

// The flag is the caller's word, not a check of the current thread: with 0 the closure runs right
// here, whichever thread that is. Otherwise the result is whatever RequestMainThreadCall returns.
template <class F>
int Marshal(int fromLoadingThread, F&& direct) {
    if (!fromLoadingThread) return static_cast<int>(direct());
    // Both this record and the closure live on the worker's stack, which works only because the
    // request does not return before the main thread has finished with them.
    MainThreadCall call{};
    // F may be deduced as a reference type when a named closure is passed, and a pointer to a
    // reference cannot be formed, so the reference is stripped first.
    call.function = &RunClosure<std::remove_reference_t<F>>;
    call.arguments[0] = const_cast<void*>(static_cast<const void*>(&direct));
    return RequestMainThreadCall(&call);
}

// The runtime uses the same code for invalid calls, so a caller cannot tell a missing object from
// a rejected argument by the result alone.
constexpr HRESULT kNoObject = D3DERR_INVALIDCALL;

} // namespace

// ---------------------------------------------------------------- module and object

int LoadD3D9Library() {
    // Loaded at run time, with the entry points looked up by name later. If this fails the module
    // stays null, and CreateDirect3D9Object then treats every entry point as absent.
    g_D3D9.module = D3D9Platform.LoadLibraryW(L"d3d9.dll");
    if (!g_D3D9.module) {
        AddLogLine(L"d3d9.dll の読み込みに失敗しました\n");
        return -1;
    }
    return 0;
}

// Does nothing when no module is loaded, so it can be called repeatedly. The device and object
// have to be released first, because their code lives in the DLL being unloaded.
int FreeD3D9Library() {
    if (g_D3D9.module) {
        AddLogLine(L"d3d9.dll の解放 1\n");
        D3D9Platform.FreeLibrary(g_D3D9.module);
        g_D3D9.module = nullptr;
    }
    return 0;
}

// Tries the Ex object first unless exForbidden is set, then falls back to the plain one.
// Afterwards direct3DEx is either null or the same pointer as direct3D, with one reference shared
// between them. Returns 0 on success and -1 when neither could be created.
int CreateDirect3D9Object() {
    // An earlier object is dropped first; this also leaves direct3D null, which the fallback test
    // below depends on.
    if (g_D3D9.direct3D) ReleaseDirect3D9Object();
    g_D3D9.direct3DEx = nullptr;
    if (!g_D3D9.exForbidden) {
        AddLogLine(L"IDirect3D9Ex オブジェクトを取得します.... ");
        using CreateEx = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);
        // A missing module or a missing export both give null. The export is absent on systems
        // older than Windows Vista, so null is an ordinary outcome here and leads to the plain
        // object.
        auto create = g_D3D9.module ? reinterpret_cast<CreateEx>(reinterpret_cast<void*>(
                                          D3D9Platform.GetProcAddress(g_D3D9.module, "Direct3DCreate9Ex")))
                                    : nullptr;
        // Both pointers now name one object holding one reference, which is why
        // ReleaseDirect3D9Object releases only direct3D. On failure the Ex pointer is cleared,
        // since the call may have written to it.
        if (create && create(kSdkVersion, &g_D3D9.direct3DEx) == S_OK && g_D3D9.direct3DEx)
            g_D3D9.direct3D = g_D3D9.direct3DEx;
        else
            g_D3D9.direct3DEx = nullptr;
    }
    // Reached with a null pointer both when Ex is forbidden and when creating it failed.
    if (!g_D3D9.direct3D) {
        AddLogLine(L"IDirect3D9 オブジェクトを取得します.... ");
        using Create = IDirect3D9*(WINAPI*)(UINT);
        auto create = g_D3D9.module ? reinterpret_cast<Create>(reinterpret_cast<void*>(
                                          D3D9Platform.GetProcAddress(g_D3D9.module, "Direct3DCreate9")))
                                    : nullptr;
        if (!create) {
            AddLogLine(L"Direct3DCreate9 APIのアドレス取得に失敗しました\n");
            return -1;
        }
        // Unlike the Ex function this one returns the object itself, so null is the only sign of
        // failure.
        g_D3D9.direct3D = create(kSdkVersion);
        if (!g_D3D9.direct3D) {
            AddLogLine(L"IDirect3D9 オブジェクトの取得に失敗しました\n");
            return -1;
        }
    }
    AddLogLine(L"成功\n");
    return 0;
}

// The Ex pointer is an alias without a reference of its own, so it is only cleared. Returns the
// references left, 0 if there was no object.
int ReleaseDirect3D9Object() {
    g_D3D9.direct3DEx = nullptr;
    return static_cast<int>(ReleaseAndForget(g_D3D9.direct3D));
}

int IsDirect3D9Created() { return g_D3D9.direct3D ? 1 : 0; }
int IsDirect3D9ExCreated() { return g_D3D9.direct3DEx ? 1 : 0; }
int IsD3D9DeviceCreated() { return g_D3D9.device ? 1 : 0; }

// Releases the queries and the swap chain before the device: they belong to it and can keep it
// alive, so the count taken below would otherwise include them. Can be called with no device, in
// which case it only clears the leftovers.
int ReleaseD3D9Device() {
    for (IDirect3DQuery9*& query : g_D3D9.presentedQueries) ReleaseAndForget(query);
    // The slots are empty again, so the next device starts its alternation at the first one.
    g_D3D9.nextPresentedQuery = 0;
    ReleaseAndForget(g_D3D9.swapChain);
    if (g_D3D9.device) {
        AddLogLine(L"Direct3DDevice9 の解放 2\n");
        // Has to be read before the release, which sets g_D3D9.device to null.
        const bool simulatedLoss = g_D3D9.device == g_simulatedLoss.device;
        const ULONG left = ReleaseAndForget(g_D3D9.device);
        if (simulatedLoss) {
            // The mark is copied and cleared before the callback runs, so the callback no longer
            // sees a simulated loss, and a new one it starts is not wiped out afterwards.
            const SimulatedLoss loss = g_simulatedLoss;
            g_simulatedLoss = {};
            if (loss.released) loss.released(left);
        }
    }
    // Cleared without a Release: this function gives up only the reference held through device.
    g_D3D9.deviceEx = nullptr;
    return 0;
}

// ---------------------------------------------------------------- IDirect3D9

#define D3D9_OBJECT(call) (g_D3D9.direct3D ? g_D3D9.direct3D->call : kNoObject)

// D3D9_OBJECT evaluates its arguments only when the object exists; otherwise the result is
// kNoObject and the output is left unwritten. This query is fixed to adapter 0.
HRESULT GetD3D9AdapterIdentifier(D3DADAPTER_IDENTIFIER9* out) { return D3D9_OBJECT(GetAdapterIdentifier(0, 0, out)); }
// Counts only the 16-bit R5G6B5 modes, so 0 can mean either no object or an adapter offering none
// in that format.
int GetD3D9AdapterModeCount(UINT adapter) {
    return g_D3D9.direct3D ? static_cast<int>(g_D3D9.direct3D->GetAdapterModeCount(adapter, D3DFMT_R5G6B5)) : 0;
}
HRESULT GetD3D9AdapterDisplayMode(D3DDISPLAYMODE* out) { return D3D9_OBJECT(GetAdapterDisplayMode(0, out)); }
HRESULT CheckD3D9DeviceFormat(UINT adapter, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE type,
                              D3DFORMAT format) {
    return D3D9_OBJECT(CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, adapterFormat, usage, type, format));
}
// Goes through the platform table, which needs the object as an argument, hence the explicit check
// in place of the macro. Always asks about adapter 0.
HRESULT CheckD3D9DeviceMultiSampleType(D3DFORMAT format, BOOL windowed, D3DMULTISAMPLE_TYPE type, DWORD* levels) {
    if (!g_D3D9.direct3D) return kNoObject;
    return D3D9Platform.CheckDeviceMultiSampleType(g_D3D9.direct3D, 0, D3DDEVTYPE_HAL, format, windowed, type, levels);
}
HRESULT CheckD3D9DepthStencilMatch(UINT adapter, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthFormat) {
    return D3D9_OBJECT(CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, adapterFormat, renderTargetFormat, depthFormat));
}
HRESULT GetD3D9AdapterCaps(UINT adapter, D3DCAPS9* out) {
    HRESULT hr = D3D9_OBJECT(GetDeviceCaps(adapter, D3DDEVTYPE_HAL, out));
    // The hook may edit the caps, so it runs only once they have been filled in. GetD3D9DeviceCaps
    // applies the same hook, so both sources of caps receive the same adjustment.
    if (hr == D3D_OK && D3D9Platform.AdjustCaps) D3D9Platform.AdjustCaps(out);
    return hr;
}
// The new device goes only to out; g_D3D9.device stays as it was, and the device wrappers keep
// failing until that field is set.
HRESULT CreateD3D9Device(UINT adapter, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) {
    if (!g_D3D9.direct3D) return kNoObject;
    return D3D9Platform.CreateDevice(g_D3D9.direct3D, adapter, D3DDEVTYPE_HAL, focus, flags, params, out);
}
// Requires the Ex object, so it returns kNoObject after CreateDirect3D9Object has fallen back to
// the plain one, even though direct3D is valid then.
HRESULT CreateD3D9DeviceEx(UINT adapter, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* params, D3DDISPLAYMODEEX* mode,
                           IDirect3DDevice9Ex** out) {
    if (!g_D3D9.direct3DEx) return kNoObject;
    return D3D9Platform.CreateDeviceEx(g_D3D9.direct3DEx, adapter, D3DDEVTYPE_HAL, focus, flags, params, mode, out);
}
HMONITOR GetD3D9AdapterMonitor(UINT adapter) {
    return g_D3D9.direct3D ? g_D3D9.direct3D->GetAdapterMonitor(adapter) : nullptr;
}

// ---------------------------------------------------------------- IDirect3DDevice9

#define D3D9_DEVICE(call) (g_D3D9.device ? g_D3D9.device->call : kNoObject)

HRESULT SetD3D9DialogBoxMode(BOOL on) { return D3D9_DEVICE(SetDialogBoxMode(on)); }
HRESULT GetD3D9DeviceCaps(D3DCAPS9* out) {
    HRESULT hr = D3D9_DEVICE(GetDeviceCaps(out));
    if (hr == D3D_OK && D3D9Platform.AdjustCaps) D3D9Platform.AdjustCaps(out);
    return hr;
}
// Fetches buffer 0 of swap chain 0. The surface comes with a reference that the caller must
// release, or it will block a device reset.
HRESULT GetD3D9BackBuffer(IDirect3DSurface9** out) { return D3D9_DEVICE(GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, out)); }
namespace {
// Upper bound on one wait, so that a query that never completes delays a present by about a second
// and does not hang the program.
constexpr DWORD kPresentedFrameWaitLimitMs = 1000;

// The query of the frame presented two presents ago (one on an Ex device).
IDirect3DQuery9* QueryToWaitFor() {
    // The low bit keeps the index at 0 or 1. This is the slot MarkPresentedFrame fills next, so
    // once both are in use it holds the older query and the other slot the newer one.
    const int next = g_D3D9.nextPresentedQuery & 1;
    // For example, after frames 1 and 2 went to slots 0 and 1, next is 0: a plain device waits for
    // frame 1 and an Ex device for frame 2 before presenting frame 3.
    return g_D3D9.presentedQueries[g_D3D9.deviceEx ? next ^ 1 : next];
}

// Keeps the CPU from queueing frames far ahead of the GPU by blocking until an earlier frame has
// been processed.
void WaitForPresentedFrame() {
    IDirect3DQuery9* query = QueryToWaitFor();
    // Slots are empty at first, so an Ex device presents once and a plain device twice before
    // there is anything to wait for.
    if (!query) return;
    // The unsigned subtraction below stays correct when the tick counter wraps: from 0xFFFFFFF0 to
    // 0x10 is still 32 ms.
    const DWORD start = ::GetTickCount();
    // With no output buffer this only polls for completion. The flush flag pushes queued commands
    // to the GPU, without which the event might never be reached. Only S_FALSE means not finished,
    // so an error such as a lost device ends the wait at once.
    while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE &&
           ::GetTickCount() - start < kPresentedFrameWaitLimitMs)
        ::Sleep(1);
}

// Puts an end marker into the command stream just after a present, for a later
// WaitForPresentedFrame to poll.
void MarkPresentedFrame() {
    const int next = g_D3D9.nextPresentedQuery & 1;
    IDirect3DQuery9*& query = g_D3D9.presentedQueries[next];
    // Queries are created on first use and then reused until the device is released. When creation
    // fails the slot stays empty, the index does not move, and the next present tries again.
    if (!query && g_D3D9.device && FAILED(g_D3D9.device->CreateQuery(D3DQUERYTYPE_EVENT, &query))) query = nullptr;
    if (!query) return;
    query->Issue(D3DISSUE_END);
    // Advances only after a marker was issued, so the slots alternate strictly with the marked
    // frames.
    g_D3D9.nextPresentedQuery = next ^ 1;
}
} // namespace

// The order matters: wait for an earlier frame, present, then mark this one. Marking first would
// overwrite the query a plain device is about to wait for. A failed present adds no marker.
HRESULT PresentD3D9SwapChain(const RECT* source, const RECT* destination, HWND window) {
    if (!g_D3D9.swapChain) return kNoObject;
    WaitForPresentedFrame();
    const HRESULT hr = D3D9Platform.PresentSwapChain(g_D3D9.swapChain, source, destination, window);
    if (SUCCEEDED(hr)) MarkPresentedFrame();
    return hr;
}
// Note the sense: 0 means the device is usable, 1 means it is missing, lost or waiting for a
// reset. These cases are not told apart.
int TestD3D9CooperativeLevel() {
    return g_D3D9.device && D3D9Platform.TestCooperativeLevel(g_D3D9.device) == D3D_OK ? 0 : 1;
}
// The Raw functions run on the calling thread; their namesakes without the suffix further down add
// the thread choice. D3D9_DEVICE leaves out unwritten when there is no device.
HRESULT CreateD3D9TextureRaw(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                             IDirect3DTexture9** out, HANDLE* shared) {
    return D3D9_DEVICE(CreateTexture(w, h, levels, usage, format, pool, out, shared));
}
// One level of 128 x 128 x 128 texels at 4 bytes each, which is 8 MB per texture before any driver
// padding.
HRESULT CreateD3D9LookupVolumeTexture(D3DPOOL pool, IDirect3DVolumeTexture9** out) {
    return D3D9_DEVICE(CreateVolumeTexture(128, 128, 128, 1, 0, D3DFMT_X8R8G8B8, pool, out, nullptr));
}
HRESULT CreateD3D9CubeTextureRaw(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DCubeTexture9** out, HANDLE* shared) {
    return D3D9_DEVICE(CreateCubeTexture(edge, levels, usage, format, pool, out, shared));
}
HRESULT CreateD3D9VertexBufferRaw(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out) {
    return D3D9_DEVICE(CreateVertexBuffer(length, usage, fvf, pool, out, nullptr));
}
HRESULT CreateD3D9IndexBufferRaw(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out) {
    return D3D9_DEVICE(CreateIndexBuffer(length, usage, format, pool, out, nullptr));
}
HRESULT CreateD3D9RenderTargetRaw(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample, DWORD quality,
                                  BOOL lockable, IDirect3DSurface9** out, HANDLE* shared) {
    return D3D9_DEVICE(CreateRenderTarget(w, h, format, multisample, quality, lockable, out, shared));
}
HRESULT CreateD3D9DepthStencilSurfaceRaw(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                         DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared) {
    return D3D9_DEVICE(CreateDepthStencilSurface(w, h, format, multisample, quality, discard, out, shared));
}
HRESULT UpdateD3D9SurfaceRaw(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const POINT* dstPoint) {
    return D3D9_DEVICE(UpdateSurface(src, srcRect, dst, dstPoint));
}
HRESULT UpdateD3D9TextureRaw(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) {
    return D3D9_DEVICE(UpdateTexture(src, dst));
}
// Reads back from video memory, so the CPU has to wait for pending rendering to that target;
// costly when done every frame.
HRESULT GetD3D9RenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* sysmemSurface) {
    return D3D9_DEVICE(GetRenderTargetData(renderTarget, sysmemSurface));
}
HRESULT StretchD3D9Rect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                        D3DTEXTUREFILTERTYPE filter) {
    return D3D9_DEVICE(StretchRect(src, srcRect, dst, dstRect, filter));
}
HRESULT ColorFillD3D9SurfaceRaw(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) {
    return D3D9_DEVICE(ColorFill(surface, rect, colour));
}
// Uses the platform table rather than the macro, so the device is checked here before being passed
// on.
HRESULT CreateD3D9OffscreenPlainSurfaceRaw(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out,
                                           HANDLE* shared) {
    if (!g_D3D9.device) return kNoObject;
    return D3D9Platform.CreateOffscreenPlainSurface(g_D3D9.device, w, h, format, pool, out, shared);
}
HRESULT SetD3D9RenderTarget(DWORD index, IDirect3DSurface9* surface) { return D3D9_DEVICE(SetRenderTarget(index, surface)); }
HRESULT SetD3D9DepthStencilSurface(IDirect3DSurface9* surface) { return D3D9_DEVICE(SetDepthStencilSurface(surface)); }
// The returned surface carries a reference the caller must release.
HRESULT GetD3D9DepthStencilSurface(IDirect3DSurface9** out) { return D3D9_DEVICE(GetDepthStencilSurface(out)); }
HRESULT BeginD3D9Scene() { return D3D9_DEVICE(BeginScene()); }
HRESULT EndD3D9Scene() { return D3D9_DEVICE(EndScene()); }
// The stencil value is fixed at 0; flags decide whether stencil is cleared at all.
HRESULT ClearD3D9Device(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z) {
    return D3D9_DEVICE(Clear(count, rects, flags, colour, z, 0));
}
HRESULT SetD3D9Transform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) { return D3D9_DEVICE(SetTransform(state, matrix)); }
HRESULT SetD3D9Viewport(const D3DVIEWPORT9* viewport) { return D3D9_DEVICE(SetViewport(viewport)); }
HRESULT SetD3D9Material(const D3DMATERIAL9* material) { return D3D9_DEVICE(SetMaterial(material)); }
HRESULT GetD3D9Material(D3DMATERIAL9* out) { return D3D9_DEVICE(GetMaterial(out)); }
HRESULT SetD3D9Light(DWORD index, const D3DLIGHT9* light) { return D3D9_DEVICE(SetLight(index, light)); }
HRESULT EnableD3D9Light(DWORD index, BOOL on) { return D3D9_DEVICE(LightEnable(index, on)); }
HRESULT SetD3D9RenderState(D3DRENDERSTATETYPE state, DWORD value) { return D3D9_DEVICE(SetRenderState(state, value)); }
// The device keeps a reference to a bound texture, so one that is released while bound lives on
// until the sampler is given another texture or null.
HRESULT SetD3D9Texture(DWORD sampler, IDirect3DBaseTexture9* texture) { return D3D9_DEVICE(SetTexture(sampler, texture)); }
HRESULT SetD3D9TextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    return D3D9_DEVICE(SetTextureStageState(stage, type, value));
}
HRESULT SetD3D9SamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    return D3D9_DEVICE(SetSamplerState(sampler, type, value));
}
HRESULT SetD3D9ScissorRect(const RECT* rect) { return D3D9_DEVICE(SetScissorRect(rect)); }
// The lowest index is fixed at 0, so vertexCount covers vertices from baseVertex on. With
// baseVertex 100, vertexCount 4 and primitiveCount 2, six indices are read from startIndex, each 0
// to 3, reaching vertices 100 to 103.
HRESULT DrawD3D9IndexedTriangleList(INT baseVertex, UINT vertexCount, UINT startIndex, UINT primitiveCount) {
    return D3D9_DEVICE(DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, vertexCount, startIndex, primitiveCount));
}
// Direct3D clears the stream 0 binding after this call, so a vertex buffer must be set again
// before the next buffered draw.
HRESULT DrawD3D9PrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
    return D3D9_DEVICE(DrawPrimitiveUP(type, primitiveCount, vertices, stride));
}
// Besides stream 0 this also clears the index buffer binding, so both must be set again before
// DrawD3D9IndexedTriangleList.
HRESULT DrawD3D9IndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT vertexCount, UINT primitiveCount, const void* indices,
                                   D3DFORMAT indexFormat, const void* vertices, UINT stride) {
    return D3D9_DEVICE(DrawIndexedPrimitiveUP(type, 0, vertexCount, primitiveCount, indices, indexFormat, vertices, stride));
}
HRESULT CreateD3D9VertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
    return D3D9_DEVICE(CreateVertexDeclaration(elements, out));
}
HRESULT SetD3D9VertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    return D3D9_DEVICE(SetVertexDeclaration(declaration));
}
HRESULT SetD3D9FVF(DWORD fvf) { return D3D9_DEVICE(SetFVF(fvf)); }
HRESULT CreateD3D9VertexShaderRaw(const DWORD* code, IDirect3DVertexShader9** out) { return D3D9_DEVICE(CreateVertexShader(code, out)); }
HRESULT SetD3D9VertexShader(IDirect3DVertexShader9* shader) { return D3D9_DEVICE(SetVertexShader(shader)); }
HRESULT CreateD3D9PixelShaderRaw(const DWORD* code, IDirect3DPixelShader9** out) { return D3D9_DEVICE(CreatePixelShader(code, out)); }
HRESULT SetD3D9PixelShader(IDirect3DPixelShader9* shader) { return D3D9_DEVICE(SetPixelShader(shader)); }
// Start and count are in registers of four floats: start 4 with count 2 reads eight floats into
// registers 4 and 5. The integer variants count in fours as well.
HRESULT SetD3D9VertexShaderConstantF(UINT start, const float* data, UINT count) { return D3D9_DEVICE(SetVertexShaderConstantF(start, data, count)); }
HRESULT SetD3D9VertexShaderConstantI(UINT start, const int* data, UINT count) { return D3D9_DEVICE(SetVertexShaderConstantI(start, data, count)); }
// Boolean registers hold a single value, so here count is simply the number of BOOLs read.
HRESULT SetD3D9VertexShaderConstantB(UINT start, const BOOL* data, UINT count) { return D3D9_DEVICE(SetVertexShaderConstantB(start, data, count)); }
HRESULT SetD3D9PixelShaderConstantF(UINT start, const float* data, UINT count) { return D3D9_DEVICE(SetPixelShaderConstantF(start, data, count)); }
HRESULT SetD3D9PixelShaderConstantI(UINT start, const int* data, UINT count) { return D3D9_DEVICE(SetPixelShaderConstantI(start, data, count)); }
HRESULT SetD3D9PixelShaderConstantB(UINT start, const BOOL* data, UINT count) { return D3D9_DEVICE(SetPixelShaderConstantB(start, data, count)); }
// Always stream 0 from byte offset 0; draws select a later part of the buffer through their base
// vertex or start index.
HRESULT SetD3D9StreamSource(IDirect3DVertexBuffer9* buffer, UINT stride) { return D3D9_DEVICE(SetStreamSource(0, buffer, 0, stride)); }
HRESULT SetD3D9Indices(IDirect3DIndexBuffer9* indexBuffer) { return D3D9_DEVICE(SetIndices(indexBuffer)); }

// ---------------------------------------------------------------- resources

HRESULT GetD3D9TextureSurfaceLevelRaw(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out) {
    // These resource functions check only the resource, not g_D3D9.device. On success the surface
    // has its own reference for the caller to release.
    return texture ? texture->GetSurfaceLevel(level, out) : kNoObject;
}
HRESULT LockD3D9TextureRectRaw(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                               DWORD flags) {
    return texture ? texture->LockRect(level, locked, rect, flags) : kNoObject;
}
HRESULT UnlockD3D9TextureRectRaw(IDirect3DTexture9* texture, UINT level) {
    return texture ? texture->UnlockRect(level) : kNoObject;
}
HRESULT GetD3D9CubeTextureSurfaceRaw(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level,
                                     IDirect3DSurface9** out) {
    return cube ? cube->GetCubeMapSurface(face, level, out) : kNoObject;
}
HRESULT LockD3D9CubeTextureRectRaw(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level,
                                   D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    return cube ? cube->LockRect(face, level, locked, rect, flags) : kNoObject;
}
HRESULT UnlockD3D9CubeTextureRectRaw(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level) {
    return cube ? cube->UnlockRect(face, level) : kNoObject;
}
HRESULT LockD3D9VolumeBoxRaw(IDirect3DVolumeTexture9* volume, UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box,
                             DWORD flags) {
    return volume ? volume->LockBox(level, locked, box, flags) : kNoObject;
}
HRESULT UnlockD3D9VolumeBoxRaw(IDirect3DVolumeTexture9* volume, UINT level) {
    return volume ? volume->UnlockBox(level) : kNoObject;
}
HRESULT LockD3D9SurfaceRectRaw(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    return surface ? surface->LockRect(locked, rect, flags) : kNoObject;
}
HRESULT UnlockD3D9SurfaceRectRaw(IDirect3DSurface9* surface) { return surface ? surface->UnlockRect() : kNoObject; }
// Lock is not part of the common resource interface, so the type is asked at run time to choose
// the cast. Anything that is not an index buffer is treated as a vertex buffer, so the caller must
// pass one of these two kinds.
HRESULT LockD3D9BufferRaw(IDirect3DResource9* buffer, UINT offset, UINT size, void** outData, DWORD flags) {
    if (!buffer) return kNoObject;
    if (buffer->GetType() == D3DRTYPE_INDEXBUFFER)
        return static_cast<IDirect3DIndexBuffer9*>(buffer)->Lock(offset, size, outData, flags);
    return static_cast<IDirect3DVertexBuffer9*>(buffer)->Lock(offset, size, outData, flags);
}
HRESULT UnlockD3D9BufferRaw(IDirect3DResource9* buffer) {
    if (!buffer) return kNoObject;
    // Must choose the same interface as LockD3D9BufferRaw did, by the same type test.
    if (buffer->GetType() == D3DRTYPE_INDEXBUFFER) return static_cast<IDirect3DIndexBuffer9*>(buffer)->Unlock();
    return static_cast<IDirect3DVertexBuffer9*>(buffer)->Unlock();
}

// ---------------------------------------------------------------- loading-thread variants

int ReleaseD3D9Object(IUnknown* object, int fromLoadingThread) {
    // Returns the references left, or 0 for null. The caller's pointer is passed by value and is
    // not cleared, unlike with ReleaseAndForget.
    return Marshal(fromLoadingThread, [&] { return object ? static_cast<int>(object->Release()) : 0; });
}
int SelectD3D9MultiSampleType(D3DFORMAT format, D3DMULTISAMPLE_TYPE* type, DWORD* quality, int strict,
                              int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return SelectD3D9MultiSampleTypeRaw(format, type, quality, strict); });
}
// Like the other variants here, captures its parameters by reference; out and shared are written
// by whichever thread runs the closure, before this function returns.
HRESULT CreateD3D9RenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample, DWORD quality,
                               BOOL lockable, IDirect3DSurface9** out, HANDLE* shared, int fromLoadingThread) {
    return Marshal(fromLoadingThread,
                   [&] { return CreateD3D9RenderTargetRaw(w, h, format, multisample, quality, lockable, out, shared); });
}
HRESULT CreateD3D9DepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared,
                                      int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] {
        return CreateD3D9DepthStencilSurfaceRaw(w, h, format, multisample, quality, discard, out, shared);
    });
}
HRESULT CreateD3D9Texture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** out, HANDLE* shared, int fromLoadingThread) {
    return Marshal(fromLoadingThread,
                   [&] { return CreateD3D9TextureRaw(w, h, levels, usage, format, pool, out, shared); });
}
HRESULT CreateD3D9CubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** out, HANDLE* shared, int fromLoadingThread) {
    return Marshal(fromLoadingThread,
                   [&] { return CreateD3D9CubeTextureRaw(edge, levels, usage, format, pool, out, shared); });
}
HRESULT ColorFillD3D9Surface(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour, int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return ColorFillD3D9SurfaceRaw(surface, rect, colour); });
}
HRESULT CreateD3D9OffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out,
                                        HANDLE* shared, int fromLoadingThread) {
    return Marshal(fromLoadingThread,
                   [&] { return CreateD3D9OffscreenPlainSurfaceRaw(w, h, format, pool, out, shared); });
}
HRESULT UpdateD3D9Surface(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const POINT* dstPoint,
                          int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return UpdateD3D9SurfaceRaw(src, srcRect, dst, dstPoint); });
}
HRESULT UpdateD3D9Texture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst, int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return UpdateD3D9TextureRaw(src, dst); });
}
HRESULT StretchD3D9Rect(IDirect3DSurface9* src, const RECT* srcRect, IDirect3DSurface9* dst, const RECT* dstRect,
                        D3DTEXTUREFILTERTYPE filter, int fromLoadingThread) {
    // The five-argument call selects the direct overload above. Passing fromLoadingThread along
    // would select this function again and recurse.
    return Marshal(fromLoadingThread, [&] { return StretchD3D9Rect(src, srcRect, dst, dstRect, filter); });
}
HRESULT CreateD3D9VertexShader(const DWORD* code, IDirect3DVertexShader9** out, int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return CreateD3D9VertexShaderRaw(code, out); });
}
HRESULT CreateD3D9PixelShader(const DWORD* code, IDirect3DPixelShader9** out, int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return CreateD3D9PixelShaderRaw(code, out); });
}
// Reduces the result to 0 or -1, unlike the texture creators, so the reason for a failure is lost
// to the caller.
int CreateD3D9VertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                           int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] {
        // Tested inside the closure, so a marshalled call sees the device as it is when the main
        // thread gets to it, not when the request was made.
        if (!g_D3D9.device) return -1;
        return CreateD3D9VertexBufferRaw(length, usage, fvf, pool, out) == D3D_OK ? 0 : -1;
    });
}
int CreateD3D9IndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out,
                          int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] {
        if (!g_D3D9.device) return -1;
        // Only D3D_OK counts as success; any other code, including a different success code,
        // becomes -1.
        return CreateD3D9IndexBufferRaw(length, usage, format, pool, out) == D3D_OK ? 0 : -1;
    });
}
HRESULT GetD3D9TextureSurfaceLevel(IDirect3DTexture9* texture, UINT level, IDirect3DSurface9** out,
                                   int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return GetD3D9TextureSurfaceLevelRaw(texture, level, out); });
}
// Only the lock itself moves to the main thread; the caller then fills or reads the memory on its
// own thread and must end with UnlockD3D9TextureRect for the same level.
HRESULT LockD3D9TextureRect(IDirect3DTexture9* texture, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                            DWORD flags, int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return LockD3D9TextureRectRaw(texture, level, locked, rect, flags); });
}
HRESULT UnlockD3D9TextureRect(IDirect3DTexture9* texture, UINT level, int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return UnlockD3D9TextureRectRaw(texture, level); });
}
HRESULT GetD3D9CubeTextureSurface(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level,
                                  IDirect3DSurface9** out, int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return GetD3D9CubeTextureSurfaceRaw(cube, face, level, out); });
}
HRESULT LockD3D9CubeTextureRect(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level,
                                D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int fromLoadingThread) {
    return Marshal(fromLoadingThread,
                   [&] { return LockD3D9CubeTextureRectRaw(cube, face, level, locked, rect, flags); });
}
HRESULT UnlockD3D9CubeTextureRect(IDirect3DCubeTexture9* cube, D3DCUBEMAP_FACES face, UINT level,
                                  int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return UnlockD3D9CubeTextureRectRaw(cube, face, level); });
}
HRESULT LockD3D9SurfaceRect(IDirect3DSurface9* surface, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags,
                            int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return LockD3D9SurfaceRectRaw(surface, locked, rect, flags); });
}
HRESULT UnlockD3D9SurfaceRect(IDirect3DSurface9* surface, int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return UnlockD3D9SurfaceRectRaw(surface); });
}
// The type query inside the direct version runs on the main thread too, so a marshalled call does
// not touch the buffer object from the worker.
HRESULT LockD3D9Buffer(IDirect3DResource9* buffer, UINT offset, UINT size, void** outData, DWORD flags,
                       int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return LockD3D9BufferRaw(buffer, offset, size, outData, flags); });
}
HRESULT UnlockD3D9Buffer(IDirect3DResource9* buffer, int fromLoadingThread) {
    return Marshal(fromLoadingThread, [&] { return UnlockD3D9BufferRaw(buffer); });
}

} // namespace DuZiz
