/*
 * Loads the Direct3D 11 and DXGI libraries at run time, makes a factory and a device on the
 * adapter that shows the window, and passes resource, context and swap chain calls through thin
 * functions. The order is library loads, CreateDxgiFactory, CreateD3D11DeviceObject, and release
 * runs the other way. All of it shares g_D3D11, where a null pointer turns a dependent call into a
 * failure code or a no-op. Functions with a fromLoadingThread flag pack their arguments and run
 * themselves again on the main thread.
 */
#include "graphics/gpu/d3d11_api.h"
#include "core/async_load.h"
#include "core/base_functions.h"
#include "core/library_modules.h"
#include "core/log.h"
#include "core/math_helpers.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include <cstring>
#include <initializer_list>

namespace DuZiz {

// DLL loading, symbol lookup and freeing go through these pointers, so replacing an entry
// redirects all the library handling below.
D3D11PlatformEntries D3D11Platform = {&::LoadLibraryW, &::GetProcAddress, &::FreeLibrary};
// Zeroed at start: a null member means "not obtained", and the release functions put members back
// to null.
D3D11Globals g_D3D11 = {};
// Successful creations minus releases per object kind, kept by Count and ReleaseCounted.
D3D11LiveObjectCounts g_D3D11ObjectCounts = {};
D3D11AdapterInfo g_D3D11Adapters[kD3D11MaxAdapters] = {};
int g_D3D11AdapterCount = 0;

namespace {

// Takes the pointer by reference and clears it, so a second call on the same member does nothing
// and cleanup can run at any stage.
template <class T>
void ReleaseAndForget(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Gives null for a module that is not loaded as well as for a missing export, so callers test the
// result before calling through it.
template <class Fn>
Fn LookUp(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(D3D11Platform.GetProcAddress(module, name)));
}

// Ends a log line that was begun without a line break; every such line needs exactly one call.
void LogResult(bool ok) { AddLogLine(ok ? L"成功\n" : L"失敗\n"); }

// Arguments of the main-thread calls travel as pointer-sized words.
template <class T>
void* Word(T value) {
    // Cleared first, so the bytes beyond a value smaller than a pointer are defined. The copy
    // keeps the bits and does not convert: 1.0f travels as 0x3F800000.
    void* word = nullptr;
    static_assert(sizeof(T) <= sizeof(void*));
    std::memcpy(&word, &value, sizeof(T));
    return word;
}
// T must be the type given to Word, since the same leading bytes are read back without any
// conversion.
template <class T>
T Unword(void* word) {
    T value;
    std::memcpy(&value, &word, sizeof(T));
    return value;
}

// Arguments are stored in list order and the receiving lambda reads them back by index, so the two
// must be changed together. The list must fit the arguments array; the longest one here has six
// entries. Pointers travel as pointers, so what they refer to must stay alive until the call has
// run.
int Queue(MainThreadCallFunction function, std::initializer_list<void*> arguments) {
    MainThreadCall call{};
    call.function = function;
    int i = 0;
    for (void* a : arguments) call.arguments[i++] = a;
    return RequestMainThreadCall(&call);
}

// Only S_OK counts. S_FALSE, which Direct3D returns for a parameter check with a null out pointer,
// is a success code but makes no object.
void Count(D3D11ObjectKind kind, HRESULT result) {
    if (result == S_OK) ++g_D3D11ObjectCounts.count[kind];
}

// Lowers the count once per call, whatever the COM reference count is, so each counted creation
// needs one release with the same kind. Null changes nothing. The caller's own pointer is not
// cleared.
template <class T>
int ReleaseCounted(D3D11ObjectKind kind, T* object) {
    if (!object) return 0;
    --g_D3D11ObjectCounts.count[kind];
    object->Release();
    return 0;
}

// Unlike the factory pointers, each of these was obtained by its own call and holds its own
// reference, so each is released.
void ReleaseAdapterInterfaces() {
    ReleaseAndForget(g_D3D11.adapter4);
    ReleaseAndForget(g_D3D11.adapter3);
    ReleaseAndForget(g_D3D11.adapter2);
    ReleaseAndForget(g_D3D11.adapter1);
    ReleaseAndForget(g_D3D11.adapter);
}

// Shared edges count as inside: a window that exactly fills an output is contained.
bool Contains(const RECT& outer, const RECT& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
}

// The window has to fit within a single output; one that spans two monitors of the same adapter is
// not held by it.
bool AdapterHolds(const D3D11AdapterInfo& adapter, const RECT& window) {
    for (int i = 0; i < adapter.outputCount && i < kD3D11MaxOutputs; ++i)
        if (Contains(adapter.outputs[i].DesktopCoordinates, window)) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- DLLs

int LoadD3D11Library() {
    AddLogLine(L"d3d11.dll の読み込み.... ");
    // The module stays in g_D3D11 for the later symbol lookups; a null here is what makes
    // CreateD3D11DeviceObject return -1.
    g_D3D11.d3d11Module = D3D11Platform.LoadLibraryW(L"d3d11.dll");
    LogResult(g_D3D11.d3d11Module != nullptr);
    return g_D3D11.d3d11Module ? 0 : -1;
}

int LoadDxgiLibrary() {
    AddLogLine(L"dxgi.dll の読み込み.... ");
    g_D3D11.dxgiModule = D3D11Platform.LoadLibraryW(L"dxgi.dll");
    // Without DXGI the Direct3D module is of no use, so a failure also undoes the earlier
    // d3d11.dll load and leaves neither loaded.
    if (!g_D3D11.dxgiModule) {
        if (g_D3D11.d3d11Module) {
            D3D11Platform.FreeLibrary(g_D3D11.d3d11Module);
            g_D3D11.d3d11Module = nullptr;
        }
        LogResult(false);
        return -1;
    }
    LogResult(true);
    return 0;
}

// Release the device and its objects first: their code lives in this DLL. Repeating the call does
// nothing.
int FreeD3D11Library() {
    if (g_D3D11.d3d11Module) {
        AddLogLine(L"d3d11.dll の解放 1\n");
        D3D11Platform.FreeLibrary(g_D3D11.d3d11Module);
        g_D3D11.d3d11Module = nullptr;
    }
    return 0;
}

// The factory, adapters and swap chains must be gone before this, for the same reason.
int FreeDxgiLibrary() {
    if (g_D3D11.dxgiModule) {
        AddLogLine(L"dxgi.dll の解放 1\n");
        D3D11Platform.FreeLibrary(g_D3D11.dxgiModule);
        g_D3D11.dxgiModule = nullptr;
    }
    return 0;
}

// ---------------------------------------------------------------- factory

int CreateDxgiFactory() {
    // Dropping the former factory first keeps a repeated call from leaking it, and makes the null
    // tests below mean "not made by this call".
    ReleaseDxgiFactory();
    using Create2 = HRESULT(WINAPI*)(UINT, REFIID, void**);
    using Create1 = HRESULT(WINAPI*)(REFIID, void**);

    AddLogLine(L"API CreateDXGIFactory2 のアドレスを取得します.... ");
    // The entry points are tried from newest to oldest, as older Windows versions do not export
    // this one. Looking it up at run time lets the program start there all the same.
    if (auto create2 = LookUp<Create2>(g_D3D11.dxgiModule, "CreateDXGIFactory2")) {
        LogResult(true);
        AddLogLine(L"IDXGIFactory2 を作成します.... ");
        IDXGIFactory2* factory = nullptr;
        const HRESULT hr = create2(0, IID_IDXGIFactory2, reinterpret_cast<void**>(&factory));
        if (SUCCEEDED(hr) && factory) {
            // The interfaces derive from one another, so the three members alias one object with
            // one reference. Code that needs a newer interface tests factory2 or factory1 for
            // null.
            g_D3D11.factory2 = factory;
            g_D3D11.factory1 = factory;
            g_D3D11.factory = factory;
        }
        LogResult(g_D3D11.factory != nullptr);
    } else {
        LogResult(false);
    }
    // Reached with no factory both when the export was missing and when the call itself failed.
    if (!g_D3D11.factory) {
        AddLogLine(L"API CreateDXGIFactory1 のアドレスを取得します.... ");
        if (auto create1 = LookUp<Create1>(g_D3D11.dxgiModule, "CreateDXGIFactory1")) {
            LogResult(true);
            AddLogLine(L"IDXGIFactory1 を作成します.... ");
            IDXGIFactory1* factory = nullptr;
            const HRESULT hr = create1(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory));
            if (SUCCEEDED(hr) && factory) {
                // factory2 stays null on this path, so DxgiFactory2_CreateSwapChainForHwnd will
                // return E_FAIL.
                g_D3D11.factory1 = factory;
                g_D3D11.factory = factory;
            }
            LogResult(g_D3D11.factory != nullptr);
        } else {
            LogResult(false);
        }
    }
    if (!g_D3D11.factory) {
        AddLogLine(L"API CreateDXGIFactory のアドレスを取得します.... ");
        // CreateDXGIFactory has the same signature as CreateDXGIFactory1, hence the shared
        // function type.
        auto create = LookUp<Create1>(g_D3D11.dxgiModule, "CreateDXGIFactory");
        if (!create) {
            LogResult(false);
            // The oldest entry point is the last resort, so from here on a failure ends the whole
            // function.
            return -1;
        }
        LogResult(true);
        AddLogLine(L"IDXGIFactory を作成します.... ");
        IDXGIFactory* factory = nullptr;
        const HRESULT hr = create(IID_IDXGIFactory, reinterpret_cast<void**>(&factory));
        if (FAILED(hr) || !factory) {
            LogResult(false);
            return -1;
        }
        g_D3D11.factory = factory;
        LogResult(true);
    }
    AddLogLine(L"API CreateDXGIFactory6 のアドレスを取得します.... ");
    IDXGIFactory6* factory6 = nullptr;
    // This interface is asked of the existing factory and carries a reference of its own. Lacking
    // it is no error: the function still returns 0 and the adapter is then found by plain
    // enumeration.
    if (FAILED(g_D3D11.factory->QueryInterface(IID_IDXGIFactory6, reinterpret_cast<void**>(&factory6))))
        factory6 = nullptr;
    g_D3D11.factory6 = factory6;
    LogResult(factory6 != nullptr);
    return 0;
}

int ReleaseDxgiFactory() {
    // The three factory pointers are one object, released once.
    ReleaseAndForget(g_D3D11.factory);
    g_D3D11.factory1 = nullptr;
    g_D3D11.factory2 = nullptr;
    // Obtained by QueryInterface, so it needs its own Release.
    ReleaseAndForget(g_D3D11.factory6);
    return 0;
}

int HasDxgiFactory() { return g_D3D11.factory ? 1 : 0; }
int HasDxgiFactory6() { return g_D3D11.factory6 ? 1 : 0; }

// ---------------------------------------------------------------- device

int ChooseD3D11AdapterIndex(const D3D11AdapterInfo* adapters, int count, const RECT& window, int current) {
    // The current adapter wins if one of its outputs holds the whole window, so the choice does
    // not move without need. Next comes the first adapter that holds it, then the one with the
    // largest overlap.
    if (current >= 0 && current < count && AdapterHolds(adapters[current], window)) return current;
    for (int i = 0; i < count; ++i)
        if (AdapterHolds(adapters[i], window)) return i;
    // Stays the answer when no overlap is larger than zero, even if it is no valid index into the
    // table.
    int best = current;
    long long bestArea = 0;
    for (int i = 0; i < count; ++i) {
        IntRect bound = {0, 0, 0, 0};
        // Searches backwards, so the attached output with the highest index stands for the adapter
        // in this measure. With none attached, the bound stays empty.
        for (int o = adapters[i].outputCount - 1; o >= 0; --o) {
            if (o >= kD3D11MaxOutputs || !adapters[i].outputs[o].AttachedToDesktop) continue;
            const RECT& d = adapters[i].outputs[o].DesktopCoordinates;
            bound = {d.left, d.top, d.right, d.bottom};
            break;
        }
        IntRect clipped = {window.left, window.top, window.right, window.bottom};
        NormalizeAndClipRect(&clipped, &bound);
        // The cast comes before the multiplication, so the product is formed in 64 bits.
        const long long area =
            static_cast<long long>(clipped.right - clipped.left) * (clipped.bottom - clipped.top);
        // For a window from x = 1800 to 2200, 600 high, and outputs meeting at x = 1920, the left
        // adapter gets 120 * 600 = 72000 and the right one 280 * 600 = 168000, so the right one is
        // taken. Equal areas keep the earlier adapter.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

// Needs d3d11.dll loaded and a factory made. Returns 0 with device and context set, or -1. The
// newer adapter interfaces and IDXGIDevice1 are optional: their absence is logged and the work
// goes on.
int CreateD3D11DeviceObject() {
    if (!g_D3D11.d3d11Module) return -1;
    if (IsWindowedMode() || LibraryModules.GetEffectiveFullScreenMode() == 0) SetDesktopComposition(1);

    using CreateDevice = decltype(&::D3D11CreateDevice);
    AddLogLine(L"API D3D11CreateDevice のアドレスを取得します.... ");
    auto createDevice = LookUp<CreateDevice>(g_D3D11.d3d11Module, "D3D11CreateDevice");
    // Nothing has been obtained yet, so this exit needs no cleanup.
    if (!createDevice) {
        LogResult(false);
        return -1;
    }
    LogResult(true);

    // Closes the open log line and releases whatever this function has gathered so far; null
    // members are skipped, so it fits every later stage. The factory and the libraries stay for
    // another attempt.
    auto fail = [] {
        LogResult(false);
        ReleaseAndForget(g_D3D11.context);
        ReleaseAndForget(g_D3D11.device);
        ReleaseAdapterInterfaces();
        ReleaseAndForget(g_D3D11.dxgiDevice1);
        return -1;
    };

    AddLogLine(L"IDXGIAdapter を取得します.... ");
    const RECT window = {g_WindowState.windowRect[0], g_WindowState.windowRect[1], g_WindowState.windowRect[2],
                         g_WindowState.windowRect[3]};
    // The result is stored and becomes the preferred index of the next call. It is passed on to
    // the enumeration below, so g_D3D11Adapters has to be in the order of whichever function is
    // used there.
    g_D3D11.adapterIndex = ChooseD3D11AdapterIndex(g_D3D11Adapters, g_D3D11AdapterCount, window, g_D3D11.adapterIndex);
    HRESULT hr = g_D3D11.factory6 ? DxgiFactory6_EnumAdapterByGpuPreference(g_D3D11.adapterIndex, &g_D3D11.adapter)
                                  : DxgiFactory_EnumAdapters(g_D3D11.adapterIndex, &g_D3D11.adapter);
    if (FAILED(hr) || !g_D3D11.adapter) {
        g_D3D11.adapter = nullptr;
        return fail();
    }
    LogResult(true);

    // Sets out to null before asking and again on failure, so a plain null test tells whether the
    // interface exists.
    auto query = [](IUnknown* from, REFIID iid, auto*& out, const wchar_t* line) {
        AddLogLine(line);
        out = nullptr;
        if (from && FAILED(from->QueryInterface(iid, reinterpret_cast<void**>(&out)))) out = nullptr;
        LogResult(out != nullptr);
    };
    // Each interface is asked of the one before it, and the chain ends at the first that is
    // missing.
    query(g_D3D11.adapter, IID_IDXGIAdapter1, g_D3D11.adapter1, L"IDXGIAdapter1 を取得します.... ");
    if (g_D3D11.adapter1) query(g_D3D11.adapter1, IID_IDXGIAdapter2, g_D3D11.adapter2, L"IDXGIAdapter2 を取得します.... ");
    if (g_D3D11.adapter2) query(g_D3D11.adapter2, IID_IDXGIAdapter3, g_D3D11.adapter3, L"IDXGIAdapter3 を取得します.... ");
    if (g_D3D11.adapter3) query(g_D3D11.adapter3, IID_IDXGIAdapter4, g_D3D11.adapter4, L"IDXGIAdapter4 を取得します.... ");

    AddLogLine(L"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
    // In order of preference: the runtime takes the first level the adapter supports. An adapter
    // below 11_0 fails the creation.
    const D3D_FEATURE_LEVEL levels[2] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    AddLogLine(L"ID3D11Device オブジェクトを取得します.... ");
    D3D_FEATURE_LEVEL obtained = D3D_FEATURE_LEVEL(0);
    // With an explicit adapter the driver type must be UNKNOWN, or the call is refused. The
    // SINGLETHREADED flag turns off the device's own locking, so device calls must not overlap
    // between threads; this is why the wrappers used by loading threads go through Queue.
    hr = createDevice(g_D3D11.adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED, levels, 2,
                      D3D11_SDK_VERSION, &g_D3D11.device, &obtained, &g_D3D11.context);
    if (hr != S_OK) return fail();
    // Keeps the level actually obtained, which may be the second choice.
    g_D3D11.featureLevel = int(obtained);
    LogResult(true);

    AddLogLine(L"IDXGIDevice1 を取得します.... ");
    if (FAILED(g_D3D11.device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&g_D3D11.dxgiDevice1))))
        g_D3D11.dxgiDevice1 = nullptr;
    LogResult(g_D3D11.dxgiDevice1 != nullptr);
    if (g_D3D11.dxgiDevice1) {
        // Lets at most one frame wait in the queue, which shortens the delay between input and
        // picture.
        g_D3D11.dxgiDevice1->SetMaximumFrameLatency(1);
        AddLogLine(L"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
    }
    return 0;
}

// Releases the factory too, so CreateDxgiFactory must run again before another device is made. The
// libraries stay loaded and adapterIndex is kept. Safe to repeat, as released members are null.
int ReleaseD3D11Device() {
    if (g_D3D11.context) {
        // Clearing the state drops the context's references to bound objects, and Direct3D
        // destroys objects lazily, so the flush lets pending destruction happen before the context
        // goes.
        g_D3D11.context->ClearState();
        g_D3D11.context->Flush();
        ReleaseAndForget(g_D3D11.context);
    }
    ReleaseAndForget(g_D3D11.dxgiDevice1);
    ReleaseAndForget(g_D3D11.device);
    ReleaseAdapterInterfaces();
    ReleaseDxgiFactory();
    return 0;
}

int IsD3D11DeviceCreated() { return g_D3D11.device ? 1 : 0; }

int LogD3D11ObjectCounts() {
    // Indexed by D3D11ObjectKind, so the order must follow that enum.
    static const wchar_t* const kLines[kD3D11ObjectKindCount] = {
        L"ID3D11Buffer : %d", L"ID3D11Texture1D : %d", L"ID3D11Texture2D : %d", L"ID3D11Texture3D : %d",
        L"ID3D11ShaderResourceView : %d", L"ID3D11RenderTargetView : %d", L"ID3D11DepthStencilView : %d",
        L"ID3D11InputLayout : %d", L"ID3D11VertexShader : %d", nullptr, L"ID3D11PixelShader : %d",
        L"ID3D11BlendState : %d", L"ID3D11DepthStencilState : %d", L"ID3D11RasterizerState : %d",
        L"ID3D11SamplerState : %d"};
    AddLogLine(L"Direct3D11 のオブジェクト数を出力\n");
    int total = 0;
    for (int i = 0; i < kD3D11ObjectKindCount; ++i) {
        const int n = g_D3D11ObjectCounts.count[i];
        // A kind without a text is left out of the total as well as the listing. Three live
        // buffers and two live samplers give two lines and a total of 5.
        if (!kLines[i] || n <= 0) continue;
        AddLogLineFormat(kLines[i], n);
        total += n;
    }
    AddLogLineFormat(L"Direct3D11 のオブジェクト合計数 : %d", total);
    return 0;
}

// ---------------------------------------------------------------- wrappers a loading thread may reach

int ReleaseD3D11Buffer(ID3D11Buffer* buffer, int fromLoadingThread) {
    // The pattern of this section: with the flag set, the call is queued and a lambda runs the
    // same function on the main thread with the flag left at its default. The default has to be 0,
    // or the call would be queued again. The lambdas capture nothing, as they must convert to
    // plain function pointers.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) { return ReleaseD3D11Buffer(static_cast<ID3D11Buffer*>(c->arguments[0])); },
                     {buffer});
    return ReleaseCounted(kD3D11Buffer, buffer);
}

int ReleaseD3D11VertexShader(ID3D11VertexShader* shader, int fromLoadingThread) {
    // The count changes when the queued release runs, not when it is requested, so the counters
    // are touched on the main thread.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return ReleaseD3D11VertexShader(static_cast<ID3D11VertexShader*>(c->arguments[0]));
        }, {shader});
    return ReleaseCounted(kD3D11VertexShader, shader);
}

int ReleaseD3D11PixelShader(ID3D11PixelShader* shader, int fromLoadingThread) {
    // The shader must not be used after this request, since the main thread may release it at
    // once.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return ReleaseD3D11PixelShader(static_cast<ID3D11PixelShader*>(c->arguments[0]));
        }, {shader});
    return ReleaseCounted(kD3D11PixelShader, shader);
}

HRESULT CreateD3D11Buffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial, ID3D11Buffer** out,
                          int fromLoadingThread) {
    // The casts drop const only because arguments are stored as void*; the lambda restores it. The
    // description, the initial data and the out pointer belong to the caller and must outlast the
    // queued call.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return int(CreateD3D11Buffer(static_cast<const D3D11_BUFFER_DESC*>(c->arguments[0]),
                                         static_cast<const D3D11_SUBRESOURCE_DATA*>(c->arguments[1]),
                                         static_cast<ID3D11Buffer**>(c->arguments[2])));
        }, {const_cast<D3D11_BUFFER_DESC*>(desc), const_cast<D3D11_SUBRESOURCE_DATA*>(initial), out});
    // No device: out is left as it was, so callers go by the result and not by the pointer.
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateBuffer(desc, initial, out);
    Count(kD3D11Buffer, hr);
    return hr;
}

HRESULT CreateD3D11Texture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                             ID3D11Texture2D** out, int fromLoadingThread) {
    // The initial data may be an array with one entry per mip level and array slice. Only its
    // address travels, so the whole array and the pixels behind it must stay valid.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return int(CreateD3D11Texture2D(static_cast<const D3D11_TEXTURE2D_DESC*>(c->arguments[0]),
                                            static_cast<const D3D11_SUBRESOURCE_DATA*>(c->arguments[1]),
                                            static_cast<ID3D11Texture2D**>(c->arguments[2])));
        }, {const_cast<D3D11_TEXTURE2D_DESC*>(desc), const_cast<D3D11_SUBRESOURCE_DATA*>(initial), out});
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateTexture2D(desc, initial, out);
    Count(kD3D11Texture2D, hr);
    return hr;
}

HRESULT CreateD3D11ShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                      ID3D11ShaderResourceView** out, int fromLoadingThread) {
    // A null description means a view of the entire resource in its own format. The view keeps a
    // reference to the resource, so the caller may release its own afterwards.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return int(CreateD3D11ShaderResourceView(static_cast<ID3D11Resource*>(c->arguments[0]),
                                                     static_cast<const D3D11_SHADER_RESOURCE_VIEW_DESC*>(c->arguments[1]),
                                                     static_cast<ID3D11ShaderResourceView**>(c->arguments[2])));
        }, {resource, const_cast<D3D11_SHADER_RESOURCE_VIEW_DESC*>(desc), out});
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateShaderResourceView(resource, desc, out);
    Count(kD3D11ShaderResourceView, hr);
    return hr;
}

HRESULT CreateD3D11RenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                    ID3D11RenderTargetView** out, int fromLoadingThread) {
    // The resource is not retained by the request; it must still be alive when the main thread
    // makes the view.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return int(CreateD3D11RenderTargetView(static_cast<ID3D11Resource*>(c->arguments[0]),
                                                   static_cast<const D3D11_RENDER_TARGET_VIEW_DESC*>(c->arguments[1]),
                                                   static_cast<ID3D11RenderTargetView**>(c->arguments[2])));
        }, {resource, const_cast<D3D11_RENDER_TARGET_VIEW_DESC*>(desc), out});
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateRenderTargetView(resource, desc, out);
    Count(kD3D11RenderTargetView, hr);
    return hr;
}

HRESULT CreateD3D11DepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                    ID3D11DepthStencilView** out, int fromLoadingThread) {
    // The resource must have been created with the depth-stencil bind flag, or Direct3D refuses
    // the view.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return int(CreateD3D11DepthStencilView(static_cast<ID3D11Resource*>(c->arguments[0]),
                                                   static_cast<const D3D11_DEPTH_STENCIL_VIEW_DESC*>(c->arguments[1]),
                                                   static_cast<ID3D11DepthStencilView**>(c->arguments[2])));
        }, {resource, const_cast<D3D11_DEPTH_STENCIL_VIEW_DESC*>(desc), out});
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateDepthStencilView(resource, desc, out);
    Count(kD3D11DepthStencilView, hr);
    return hr;
}

HRESULT CreateD3D11VertexShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                ID3D11VertexShader** out, int fromLoadingThread) {
    // The length is a number, not a pointer, so it goes through Word and Unword; SIZE_T is as wide
    // as a pointer and loses nothing. The bytecode itself is not copied into the request.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return int(CreateD3D11VertexShader(c->arguments[0], Unword<SIZE_T>(c->arguments[1]),
                                               static_cast<ID3D11ClassLinkage*>(c->arguments[2]),
                                               static_cast<ID3D11VertexShader**>(c->arguments[3])));
        }, {const_cast<void*>(code), Word(length), linkage, out});
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateVertexShader(code, length, linkage, out);
    Count(kD3D11VertexShader, hr);
    return hr;
}

HRESULT CreateD3D11GeometryShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                  ID3D11GeometryShader** out, int fromLoadingThread) {
    // Creation can be queued, but ReleaseD3D11GeometryShader takes no flag and acts at once on the
    // calling thread.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return int(CreateD3D11GeometryShader(c->arguments[0], Unword<SIZE_T>(c->arguments[1]),
                                                 static_cast<ID3D11ClassLinkage*>(c->arguments[2]),
                                                 static_cast<ID3D11GeometryShader**>(c->arguments[3])));
        }, {const_cast<void*>(code), Word(length), linkage, out});
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateGeometryShader(code, length, linkage, out);
    Count(kD3D11GeometryShader, hr);
    return hr;
}

HRESULT CreateD3D11PixelShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11PixelShader** out, int fromLoadingThread) {
    // Index 0 is the code, 1 its length, 2 the linkage and 3 the out pointer, as in the other two
    // shader wrappers.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return int(CreateD3D11PixelShader(c->arguments[0], Unword<SIZE_T>(c->arguments[1]),
                                              static_cast<ID3D11ClassLinkage*>(c->arguments[2]),
                                              static_cast<ID3D11PixelShader**>(c->arguments[3])));
        }, {const_cast<void*>(code), Word(length), linkage, out});
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreatePixelShader(code, length, linkage, out);
    Count(kD3D11PixelShader, hr);
    return hr;
}

int FindD3D11MultisampleQuality(DXGI_FORMAT format, int* count, int* quality, int exact, int fromLoadingThread) {
    // count and quality are read and written by the queued call, so both must stay valid until it
    // has run.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return FindD3D11MultisampleQuality(Unword<DXGI_FORMAT>(c->arguments[0]), static_cast<int*>(c->arguments[1]),
                                               static_cast<int*>(c->arguments[2]), Unword<int>(c->arguments[3]));
        }, {Word(format), count, quality, Word(exact)});
    // No multisampling was asked for, which needs no device; zero and negative counts are
    // normalised to 1 as well.
    if (*count <= 1) {
        *count = 1;
        *quality = 0;
        return 0;
    }
    // Steps the count down until `f` has levels for it; the levels, or 0
    // once the count reached 1 (or -1 when the exact count is refused).
    auto levelsFor = [&](DXGI_FORMAT f) -> int {
        for (;;) {
            UINT levels = 0;
            const HRESULT hr = CheckD3D11MultisampleQualityLevels(f, UINT(*count), &levels);
            // Both tests are needed: an unsupported combination can come back as a success with
            // zero levels.
            if (SUCCEEDED(hr) && levels > 0) return int(levels);
            // In exact mode the first refusal ends the search with the caller's count unchanged.
            if (exact) return -1;
            if (--*count <= 1) return 0;
        }
    };
    // Asked for 8 samples where the format has levels first at 4, the loop tries 8, 7, 6, 5 and
    // stops at 4, which is written back to *count.
    const int colorLevels = levelsFor(format);
    if (colorLevels <= 0) {
        *quality = 0;
        if (colorLevels == 0) *count = 1;
        return colorLevels < 0 ? -1 : 0;
    }
    // Colour and depth targets bound together need the same sample count, so the search goes on
    // from the count found for the colour format and can only lower it.
    const int depthLevels = levelsFor(DXGI_FORMAT_D16_UNORM);
    if (depthLevels <= 0) {
        *quality = 0;
        if (depthLevels == 0) *count = 1;
        return depthLevels < 0 ? -1 : 0;
    }
    // Quality is numbered from 0, so the highest value is one below the number of levels. With 3
    // colour levels and 1 depth level it is 0, and a requested 2 becomes 0.
    const int usable = (colorLevels < depthLevels ? colorLevels : depthLevels) - 1;
    if (*quality > usable) *quality = usable;
    return 0;
}

int UpdateD3D11Subresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch, int fromLoadingThread) {
    // Only the addresses of the box and the pixels travel, unlike the clear colour below, so both
    // must stay valid until the main thread has made the copy. A null box means the whole
    // subresource.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return UpdateD3D11Subresource(static_cast<ID3D11Resource*>(c->arguments[0]), Unword<UINT>(c->arguments[1]),
                                          static_cast<const D3D11_BOX*>(c->arguments[2]), c->arguments[3],
                                          Unword<UINT>(c->arguments[4]), Unword<UINT>(c->arguments[5]));
        }, {resource, Word(subresource), const_cast<D3D11_BOX*>(box), const_cast<void*>(data), Word(rowPitch),
            Word(depthPitch)});
    if (!g_D3D11.context) return -1;
    g_D3D11.context->UpdateSubresource(resource, subresource, box, data, rowPitch, depthPitch);
    return 0;
}

int ClearD3D11RenderTargetView(ID3D11RenderTargetView* view, const float color[4], int fromLoadingThread) {
    if (fromLoadingThread) {
        // The colour often lives in the caller's short-lived array: it
        // travels by value.
        return Queue([](MainThreadCall* c) {
            // Word 0 is the view, so the four channels start at word 1.
            const float copy[4] = {Unword<float>(c->arguments[1]), Unword<float>(c->arguments[2]),
                                   Unword<float>(c->arguments[3]), Unword<float>(c->arguments[4])};
            return ClearD3D11RenderTargetView(static_cast<ID3D11RenderTargetView*>(c->arguments[0]), copy);
        }, {view, Word(color[0]), Word(color[1]), Word(color[2]), Word(color[3])});
    }
    if (!g_D3D11.context) return -1;
    g_D3D11.context->ClearRenderTargetView(view, color);
    return 0;
}

int ClearD3D11DepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, UINT8 stencil,
                               int fromLoadingThread) {
    // Everything except the view goes by value, so no caller memory has to outlast the request.
    // The flags choose whether depth, stencil or both are cleared.
    if (fromLoadingThread)
        return Queue([](MainThreadCall* c) {
            return ClearD3D11DepthStencilView(static_cast<ID3D11DepthStencilView*>(c->arguments[0]),
                                              Unword<UINT>(c->arguments[1]), Unword<float>(c->arguments[2]),
                                              Unword<UINT8>(c->arguments[3]));
        }, {view, Word(flags), Word(depth), Word(stencil)});
    if (!g_D3D11.context) return -1;
    g_D3D11.context->ClearDepthStencilView(view, flags, depth, stencil);
    return 0;
}

// ---------------------------------------------------------------- direct wrappers

HRESULT CreateD3D11Texture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                             ID3D11Texture3D** out) {
    // The functions of this section have no loading-thread path: they touch the device and the
    // counters at once and belong on the main thread.
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateTexture3D(desc, initial, out);
    Count(kD3D11Texture3D, hr);
    return hr;
}

// code is the vertex shader's bytecode, against whose input signature the elements are checked.
// The layout does not need the bytecode after creation.
HRESULT CreateD3D11InputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                               SIZE_T length, ID3D11InputLayout** out) {
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateInputLayout(elements, count, code, length, out);
    Count(kD3D11InputLayout, hr);
    return hr;
}

// Direct3D may hand back an existing object for an identical description, with one more reference.
// The count therefore follows calls, not distinct objects, and each success still needs its own
// release. The same holds for the other three state kinds.
HRESULT CreateD3D11BlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) {
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateBlendState(desc, out);
    Count(kD3D11BlendState, hr);
    return hr;
}

HRESULT CreateD3D11DepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out) {
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateDepthStencilState(desc, out);
    Count(kD3D11DepthStencilState, hr);
    return hr;
}

HRESULT CreateD3D11RasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out) {
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateRasterizerState(desc, out);
    Count(kD3D11RasterizerState, hr);
    return hr;
}

HRESULT CreateD3D11SamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) {
    if (!g_D3D11.device) return E_FAIL;
    const HRESULT hr = g_D3D11.device->CreateSamplerState(desc, out);
    Count(kD3D11SamplerState, hr);
    return hr;
}

// Also the release for back buffers from GetD3D11SwapChainBuffer, which are counted as 2D
// textures.
int ReleaseD3D11Texture2D(ID3D11Texture2D* o) { return ReleaseCounted(kD3D11Texture2D, o); }
int ReleaseD3D11Texture3D(ID3D11Texture3D* o) { return ReleaseCounted(kD3D11Texture3D, o); }
int ReleaseD3D11ShaderResourceView(ID3D11ShaderResourceView* o) { return ReleaseCounted(kD3D11ShaderResourceView, o); }
int ReleaseD3D11RenderTargetView(ID3D11RenderTargetView* o) { return ReleaseCounted(kD3D11RenderTargetView, o); }
int ReleaseD3D11DepthStencilView(ID3D11DepthStencilView* o) { return ReleaseCounted(kD3D11DepthStencilView, o); }
int ReleaseD3D11InputLayout(ID3D11InputLayout* o) { return ReleaseCounted(kD3D11InputLayout, o); }
int ReleaseD3D11GeometryShader(ID3D11GeometryShader* o) { return ReleaseCounted(kD3D11GeometryShader, o); }
int ReleaseD3D11BlendState(ID3D11BlendState* o) { return ReleaseCounted(kD3D11BlendState, o); }
int ReleaseD3D11DepthStencilState(ID3D11DepthStencilState* o) { return ReleaseCounted(kD3D11DepthStencilState, o); }
int ReleaseD3D11RasterizerState(ID3D11RasterizerState* o) { return ReleaseCounted(kD3D11RasterizerState, o); }
int ReleaseD3D11SamplerState(ID3D11SamplerState* o) { return ReleaseCounted(kD3D11SamplerState, o); }

// For objects outside the counters, such as DXGI outputs and swap chains. Used on a counted object
// it would leave that kind's count too high.
int ReleaseComObject(IUnknown* object) {
    if (object) object->Release();
    return 0;
}

// A successful Map must be followed by UnmapD3D11Resource before the GPU uses the subresource.
// Rows lie RowPitch bytes apart, which can exceed the width of the picture.
HRESULT MapD3D11Resource(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                         D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (!g_D3D11.context) return E_FAIL;
    return g_D3D11.context->Map(resource, subresource, type, flags, mapped);
}

int UnmapD3D11Resource(ID3D11Resource* resource, UINT subresource) {
    if (!g_D3D11.context) return -1;
    g_D3D11.context->Unmap(resource, subresource);
    return 0;
}

HRESULT CheckD3D11FormatSupport(DXGI_FORMAT format, UINT* support) {
    if (!g_D3D11.device) return E_FAIL;
    return g_D3D11.device->CheckFormatSupport(format, support);
}

// Success with *levels at 0 means the combination is unsupported.
HRESULT CheckD3D11MultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* levels) {
    if (!g_D3D11.device) return E_FAIL;
    return g_D3D11.device->CheckMultisampleQualityLevels(format, count, levels);
}

// ---------------------------------------------------------------- immediate context

#define D3D11_CONTEXT_CALL(call) \
    do {                         \
        if (g_D3D11.context) g_D3D11.context->call; \
    } while (0)

// Like all wrappers of this section, silently does nothing without a context. The parameter's
// address serves as an array of one, which is enough because it is read during the call; null
// empties the slot.
void D3D11Context_VSSetConstantBuffers(UINT slot, ID3D11Buffer* b) { D3D11_CONTEXT_CALL(VSSetConstantBuffers(slot, 1, &b)); }
void D3D11Context_PSSetConstantBuffers(UINT slot, ID3D11Buffer* b) { D3D11_CONTEXT_CALL(PSSetConstantBuffers(slot, 1, &b)); }
void D3D11Context_VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* v) {
    D3D11_CONTEXT_CALL(VSSetShaderResources(start, count, v));
}
void D3D11Context_GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* v) {
    D3D11_CONTEXT_CALL(GSSetShaderResources(start, count, v));
}
// A resource still bound as a render target is replaced by null here, so change the target before
// reading from it.
void D3D11Context_PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* v) {
    D3D11_CONTEXT_CALL(PSSetShaderResources(start, count, v));
}
// No class instances are passed. A null shader turns the stage off.
void D3D11Context_PSSetShader(ID3D11PixelShader* s) { D3D11_CONTEXT_CALL(PSSetShader(s, nullptr, 0)); }
void D3D11Context_VSSetShader(ID3D11VertexShader* s) { D3D11_CONTEXT_CALL(VSSetShader(s, nullptr, 0)); }
void D3D11Context_GSSetShader(ID3D11GeometryShader* s) { D3D11_CONTEXT_CALL(GSSetShader(s, nullptr, 0)); }
void D3D11Context_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* s) {
    D3D11_CONTEXT_CALL(PSSetSamplers(start, count, s));
}
// base is added to each index: index 2 with base 100 fetches vertex 102.
void D3D11Context_DrawIndexed(UINT count, UINT start, INT base) { D3D11_CONTEXT_CALL(DrawIndexed(count, start, base)); }
void D3D11Context_Draw(UINT count, UINT start) { D3D11_CONTEXT_CALL(Draw(count, start)); }
void D3D11Context_IASetInputLayout(ID3D11InputLayout* l) { D3D11_CONTEXT_CALL(IASetInputLayout(l)); }
// Binds slot 0 only, so each of the three arrays needs just one entry.
void D3D11Context_IASetVertexBuffers(ID3D11Buffer* const* b, const UINT* strides, const UINT* offsets) {
    D3D11_CONTEXT_CALL(IASetVertexBuffers(0, 1, b, strides, offsets));
}
// The byte offset is fixed at 0; a later part of the buffer is reached through DrawIndexed's
// start.
void D3D11Context_IASetIndexBuffer(ID3D11Buffer* b, DXGI_FORMAT f) { D3D11_CONTEXT_CALL(IASetIndexBuffer(b, f, 0)); }
void D3D11Context_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY t) { D3D11_CONTEXT_CALL(IASetPrimitiveTopology(t)); }
// Replaces the whole set: targets beyond count are unbound, and so is the depth view when d is
// null.
void D3D11Context_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* d) {
    D3D11_CONTEXT_CALL(OMSetRenderTargets(count, views, d));
}
// The full mask lets every sample be written. A null state selects the default, which is no
// blending.
void D3D11Context_OMSetBlendState(ID3D11BlendState* s, const float f[4]) {
    D3D11_CONTEXT_CALL(OMSetBlendState(s, f, 0xFFFFFFFF));
}
// The stencil reference is fixed at 0, so stencil tests compare with that value.
void D3D11Context_OMSetDepthStencilState(ID3D11DepthStencilState* s) { D3D11_CONTEXT_CALL(OMSetDepthStencilState(s, 0)); }
void D3D11Context_RSSetState(ID3D11RasterizerState* s) { D3D11_CONTEXT_CALL(RSSetState(s)); }
void D3D11Context_RSSetViewports(const D3D11_VIEWPORT* v) { D3D11_CONTEXT_CALL(RSSetViewports(1, v)); }
// Destination first. The two must differ and agree in type and size, as the copy neither scales
// nor converts.
void D3D11Context_CopyResource(ID3D11Resource* d, ID3D11Resource* s) { D3D11_CONTEXT_CALL(CopyResource(d, s)); }
// Averages a multisampled source into a single-sampled destination, given first here too.
void D3D11Context_ResolveSubresource(ID3D11Resource* d, UINT ds, ID3D11Resource* s, UINT ss, DXGI_FORMAT f) {
    D3D11_CONTEXT_CALL(ResolveSubresource(d, ds, s, ss, f));
}
// The other wrappers set vertex, geometry and pixel shaders; this one empties the hull, domain and
// compute stages, so tessellation is off for the draws that follow.
void D3D11Context_UnbindUnusedStages() {
    D3D11_CONTEXT_CALL(HSSetShader(nullptr, nullptr, 0));
    D3D11_CONTEXT_CALL(DSSetShader(nullptr, nullptr, 0));
    D3D11_CONTEXT_CALL(CSSetShader(nullptr, nullptr, 0));
}
// Puts everything back to defaults, including targets, viewport and shaders, so all of it must be
// bound again before the next draw.
void D3D11Context_ClearState() { D3D11_CONTEXT_CALL(ClearState()); }
void D3D11Context_Flush() { D3D11_CONTEXT_CALL(Flush()); }

#undef D3D11_CONTEXT_CALL

// ---------------------------------------------------------------- DXGI

HRESULT DxgiFactory_EnumAdapters(UINT index, IDXGIAdapter** out) {
    // An index past the last adapter gives DXGI_ERROR_NOT_FOUND, which can end a loop. The caller
    // owns the returned reference.
    if (!g_D3D11.factory) return E_FAIL;
    return g_D3D11.factory->EnumAdapters(index, out);
}

// Sorted with the fastest adapter first, so an index here may name a different adapter than in
// DxgiFactory_EnumAdapters.
HRESULT DxgiFactory6_EnumAdapterByGpuPreference(UINT index, IDXGIAdapter** out) {
    if (!g_D3D11.factory6) return E_FAIL;
    return g_D3D11.factory6->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_IDXGIAdapter,
                                                        reinterpret_cast<void**>(out));
}

HRESULT DxgiFactory_CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) {
    if (!g_D3D11.factory) return E_FAIL;
    return g_D3D11.factory->CreateSwapChain(device, desc, out);
}

// The flags stop DXGI from watching the window's messages and from switching to full screen on
// Alt+Enter, which leaves both to the program.
HRESULT DxgiFactory_MakeWindowAssociation(HWND window) {
    if (!g_D3D11.factory) return E_FAIL;
    return g_D3D11.factory->MakeWindowAssociation(window, DXGI_MWA_NO_WINDOW_CHANGES | DXGI_MWA_NO_ALT_ENTER);
}

HRESULT DxgiFactory2_CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreen,
                                            IDXGISwapChain1** out) {
    // Fails when only an older factory exists; DxgiFactory_CreateSwapChain works with any of them.
    if (!g_D3D11.factory2) return E_FAIL;
    return g_D3D11.factory2->CreateSwapChainForHwnd(device, window, desc, fullScreen, nullptr, out);
}

// As with adapters, an index past the end gives DXGI_ERROR_NOT_FOUND.
HRESULT DxgiAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** out) {
    return adapter ? adapter->EnumOutputs(index, out) : E_FAIL;
}
HRESULT DxgiAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) {
    return adapter ? adapter->GetDesc(desc) : E_FAIL;
}
HRESULT DxgiOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) {
    return output ? output->GetDesc(desc) : E_FAIL;
}
// Blocks the calling thread until the output's next vertical blank.
HRESULT WaitForOutputVBlank(IDXGIOutput* output) { return output ? output->WaitForVBlank() : E_FAIL; }
// An interval of 0 does not wait for the vertical blank; 1 waits for the next one.
HRESULT PresentD3D11SwapChain(IDXGISwapChain* swapChain, UINT syncInterval) {
    return swapChain ? swapChain->Present(syncInterval, 0) : E_FAIL;
}

// The buffer comes with a new reference and is counted like a created texture, so it must be
// released through ReleaseD3D11Texture2D.
HRESULT GetD3D11SwapChainBuffer(IDXGISwapChain* swapChain, UINT index, ID3D11Texture2D** out) {
    if (!swapChain) return E_FAIL;
    const HRESULT hr = swapChain->GetBuffer(index, IID_ID3D11Texture2D, reinterpret_cast<void**>(out));
    Count(kD3D11Texture2D, hr);
    return hr;
}

// A swap chain must be back in windowed state before its final release. With fullScreen set, a
// null output leaves the choice to DXGI.
HRESULT SetD3D11FullscreenState(IDXGISwapChain* swapChain, BOOL fullScreen, IDXGIOutput* output) {
    return swapChain ? swapChain->SetFullscreenState(fullScreen, output) : E_FAIL;
}
HRESULT GetComObjectDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc) {
    return swapChain ? swapChain->GetDesc(desc) : E_FAIL;
}
// Fails while any reference to a back buffer remains, so release the buffers and their views first
// and fetch them again afterwards. A width or height of 0 takes the window's client size.
HRESULT ResizeD3D11SwapChainBuffers(IDXGISwapChain* swapChain, UINT width, UINT height) {
    return swapChain ? swapChain->ResizeBuffers(2, width, height, DXGI_FORMAT_R8G8B8A8_UNORM, 0) : E_FAIL;
}
// The output is a new reference that the caller releases.
HRESULT DxgiSwapChain_GetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** out) {
    return swapChain ? swapChain->GetContainingOutput(out) : E_FAIL;
}
// With a null texture desc keeps its former contents.
void D3D11Texture2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) {
    if (texture) texture->GetDesc(desc);
}
// GetResource adds a reference, which the caller gives back with ReleaseComObject. A null view
// leaves *out untouched, so set it to null beforehand.
void D3D11View_GetResource(ID3D11View* view, ID3D11Resource** out) {
    if (view) view->GetResource(out);
}

} // namespace DuZiz
