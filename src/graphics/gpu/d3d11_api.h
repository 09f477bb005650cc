// The thin layer through which every call of the library into dxgi.dll and
// d3d11.dll passes: loading the two DLLs at run time, the DXGI factory, the
// device on the adapter that shows the main window, the global interface
// pointers, a live-object counter per Direct3D 11 interface, and wrappers
// that a loading thread may call: with a non-zero trailing `fromLoadingThread`
// flag they queue themselves through RequestMainThreadCall and run again on
// the main thread with the flag 0.
// The DLLs are loaded and their entry points fetched through the entry
// table `D3D11Platform`, which tests replace slot by slot (with
// WinApiSlotOverride) to reach refusals.
// Library and device management return 0 or -1; create wrappers return the
// HRESULT of the device call; release wrappers return 0.
// Threads: the device is created single-threaded and only the main thread
// touches it; wrappers without the flag must not be reached from a loading
// thread. The counters are plain ints changed on the main thread.
#pragma once
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_6.h>

namespace DuZiz {

// Run-time entry points used to reach the two DLLs.
struct D3D11PlatformEntries {
    decltype(&::LoadLibraryW) LoadLibraryW;
    decltype(&::GetProcAddress) GetProcAddress;
    decltype(&::FreeLibrary) FreeLibrary;
};
extern D3D11PlatformEntries D3D11Platform;

// The global interface pointers (null when absent).
struct D3D11Globals {
    HMODULE d3d11Module;
    HMODULE dxgiModule;
    IDXGIFactory* factory;          // the interface of the attempt that succeeded
    IDXGIFactory1* factory1;
    IDXGIFactory2* factory2;
    IDXGIFactory6* factory6;        // queried separately; may be missing
    IDXGIAdapter* adapter;
    IDXGIAdapter1* adapter1;
    IDXGIAdapter2* adapter2;
    IDXGIAdapter3* adapter3;
    IDXGIAdapter4* adapter4;
    ID3D11Device* device;
    ID3D11DeviceContext* context;   // the immediate context
    IDXGIDevice1* dxgiDevice1;
    int featureLevel;
    int adapterIndex;               // kept across device creations
};
extern D3D11Globals g_D3D11;

// One counter per interface, in this order.
enum D3D11ObjectKind {
    kD3D11Buffer, kD3D11Texture1D, kD3D11Texture2D, kD3D11Texture3D, kD3D11ShaderResourceView,
    kD3D11RenderTargetView, kD3D11DepthStencilView, kD3D11InputLayout, kD3D11VertexShader,
    kD3D11GeometryShader, kD3D11PixelShader, kD3D11BlendState, kD3D11DepthStencilState,
    kD3D11RasterizerState, kD3D11SamplerState, kD3D11ObjectKindCount
};
struct D3D11LiveObjectCounts {
    int count[kD3D11ObjectKindCount];
};
extern D3D11LiveObjectCounts g_D3D11ObjectCounts;

// One entry per enumerated adapter (built by the device set-up, at most 16).
constexpr int kD3D11MaxAdapters = 16;
constexpr int kD3D11MaxOutputs = 32;
struct D3D11AdapterInfo {
    DXGI_ADAPTER_DESC desc;
    int outputCount;
    DXGI_OUTPUT_DESC outputs[kD3D11MaxOutputs];
};
extern D3D11AdapterInfo g_D3D11Adapters[kD3D11MaxAdapters];
extern int g_D3D11AdapterCount;

// Library and device management.
int LoadD3D11Library();
int LoadDxgiLibrary();      // failure also frees d3d11.dll
int FreeD3D11Library();
int FreeDxgiLibrary();
int CreateDxgiFactory();
int ReleaseDxgiFactory();
int CreateD3D11DeviceObject();
int ReleaseD3D11Device();
int LogD3D11ObjectCounts();
int IsD3D11DeviceCreated();
int HasDxgiFactory();
int HasDxgiFactory6();

// The adapter whose outputs show `window` (screen coordinates): the
// current one when one of its outputs holds the window completely, else
// the first that does, else the one whose last desktop-attached output
// overlaps the window most; `current` when nothing overlaps.
int ChooseD3D11AdapterIndex(const D3D11AdapterInfo* adapters, int count, const RECT& window, int current);

// Wrappers a loading thread may reach (trailing flag).
int ReleaseD3D11Buffer(ID3D11Buffer* buffer, int fromLoadingThread = 0);
int ReleaseD3D11VertexShader(ID3D11VertexShader* shader, int fromLoadingThread = 0);
int ReleaseD3D11PixelShader(ID3D11PixelShader* shader, int fromLoadingThread = 0);
HRESULT CreateD3D11Buffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial, ID3D11Buffer** out,
                          int fromLoadingThread = 0);
HRESULT CreateD3D11Texture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                             ID3D11Texture2D** out, int fromLoadingThread = 0);
HRESULT CreateD3D11ShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                      ID3D11ShaderResourceView** out, int fromLoadingThread = 0);
HRESULT CreateD3D11RenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                    ID3D11RenderTargetView** out, int fromLoadingThread = 0);
HRESULT CreateD3D11DepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                    ID3D11DepthStencilView** out, int fromLoadingThread = 0);
HRESULT CreateD3D11VertexShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                ID3D11VertexShader** out, int fromLoadingThread = 0);
HRESULT CreateD3D11GeometryShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                                  ID3D11GeometryShader** out, int fromLoadingThread = 0);
HRESULT CreateD3D11PixelShader(const void* code, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11PixelShader** out, int fromLoadingThread = 0);
// Lowers *count (and *quality) to what both `format` and the depth format
// D16_UNORM support. 0; -1 with the exact flag when the count is refused.
int FindD3D11MultisampleQuality(DXGI_FORMAT format, int* count, int* quality, int exact, int fromLoadingThread = 0);
int UpdateD3D11Subresource(ID3D11Resource* resource, UINT subresource, const D3D11_BOX* box, const void* data,
                           UINT rowPitch, UINT depthPitch, int fromLoadingThread = 0);
int ClearD3D11RenderTargetView(ID3D11RenderTargetView* view, const float color[4], int fromLoadingThread = 0);
int ClearD3D11DepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, UINT8 stencil,
                               int fromLoadingThread = 0);

// Direct wrappers with counters.
HRESULT CreateD3D11Texture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                             ID3D11Texture3D** out);
HRESULT CreateD3D11InputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code,
                               SIZE_T length, ID3D11InputLayout** out);
HRESULT CreateD3D11BlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out);
HRESULT CreateD3D11DepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out);
HRESULT CreateD3D11RasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out);
HRESULT CreateD3D11SamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out);
int ReleaseD3D11Texture2D(ID3D11Texture2D* object);
int ReleaseD3D11Texture3D(ID3D11Texture3D* object);
int ReleaseD3D11ShaderResourceView(ID3D11ShaderResourceView* object);
int ReleaseD3D11RenderTargetView(ID3D11RenderTargetView* object);
int ReleaseD3D11DepthStencilView(ID3D11DepthStencilView* object);
int ReleaseD3D11InputLayout(ID3D11InputLayout* object);
int ReleaseD3D11GeometryShader(ID3D11GeometryShader* object);
int ReleaseD3D11BlendState(ID3D11BlendState* object);
int ReleaseD3D11DepthStencilState(ID3D11DepthStencilState* object);
int ReleaseD3D11RasterizerState(ID3D11RasterizerState* object);
int ReleaseD3D11SamplerState(ID3D11SamplerState* object);
// Plain Release of any COM object (no counter); null is ignored.
int ReleaseComObject(IUnknown* object);
HRESULT MapD3D11Resource(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                         D3D11_MAPPED_SUBRESOURCE* mapped);
int UnmapD3D11Resource(ID3D11Resource* resource, UINT subresource);
HRESULT CheckD3D11FormatSupport(DXGI_FORMAT format, UINT* support);
HRESULT CheckD3D11MultisampleQualityLevels(DXGI_FORMAT format, UINT count, UINT* levels);

// Immediate-context wrappers: one device call each.
void D3D11Context_VSSetConstantBuffers(UINT slot, ID3D11Buffer* buffer);
void D3D11Context_PSSetConstantBuffers(UINT slot, ID3D11Buffer* buffer);
void D3D11Context_VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
void D3D11Context_GSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
void D3D11Context_PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
void D3D11Context_PSSetShader(ID3D11PixelShader* shader);
void D3D11Context_VSSetShader(ID3D11VertexShader* shader);
void D3D11Context_GSSetShader(ID3D11GeometryShader* shader);
void D3D11Context_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);
void D3D11Context_DrawIndexed(UINT count, UINT start, INT baseVertex);
void D3D11Context_Draw(UINT count, UINT start);
void D3D11Context_IASetInputLayout(ID3D11InputLayout* layout);
void D3D11Context_IASetVertexBuffers(ID3D11Buffer* const* buffers, const UINT* strides, const UINT* offsets);
void D3D11Context_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format);
void D3D11Context_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
void D3D11Context_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth);
void D3D11Context_OMSetBlendState(ID3D11BlendState* state, const float factors[4]);
void D3D11Context_OMSetDepthStencilState(ID3D11DepthStencilState* state);
void D3D11Context_RSSetState(ID3D11RasterizerState* state);
void D3D11Context_RSSetViewports(const D3D11_VIEWPORT* viewport);
void D3D11Context_CopyResource(ID3D11Resource* destination, ID3D11Resource* source);
void D3D11Context_ResolveSubresource(ID3D11Resource* destination, UINT destinationSub, ID3D11Resource* source,
                                     UINT sourceSub, DXGI_FORMAT format);
void D3D11Context_UnbindUnusedStages();   // HSSetShader, DSSetShader, CSSetShader with null
void D3D11Context_ClearState();
void D3D11Context_Flush();

// DXGI wrappers.
HRESULT DxgiFactory_EnumAdapters(UINT index, IDXGIAdapter** out);
HRESULT DxgiFactory6_EnumAdapterByGpuPreference(UINT index, IDXGIAdapter** out);
HRESULT DxgiFactory_CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out);
HRESULT DxgiFactory_MakeWindowAssociation(HWND window);
HRESULT DxgiFactory2_CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullScreen,
                                            IDXGISwapChain1** out);
HRESULT DxgiAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** out);
HRESULT DxgiAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc);
HRESULT DxgiOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc);
HRESULT WaitForOutputVBlank(IDXGIOutput* output);
HRESULT PresentD3D11SwapChain(IDXGISwapChain* swapChain, UINT syncInterval);
HRESULT GetD3D11SwapChainBuffer(IDXGISwapChain* swapChain, UINT index, ID3D11Texture2D** out);   // counts a Texture2D
HRESULT SetD3D11FullscreenState(IDXGISwapChain* swapChain, BOOL fullScreen, IDXGIOutput* output);
HRESULT GetComObjectDesc(IDXGISwapChain* swapChain, DXGI_SWAP_CHAIN_DESC* desc);
HRESULT ResizeD3D11SwapChainBuffers(IDXGISwapChain* swapChain, UINT width, UINT height);
HRESULT DxgiSwapChain_GetContainingOutput(IDXGISwapChain* swapChain, IDXGIOutput** out);
void D3D11Texture2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc);
void D3D11View_GetResource(ID3D11View* view, ID3D11Resource** out);

} // namespace DuZiz
