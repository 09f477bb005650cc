// The swap chains of the windows the library draws into (a table of 256
// slots; slot 0 is the main window's, the one the screen is presented to),
// the screen-sized depth buffer, and the sub back buffer: a screen-sized
// texture that stands in for the swap chain's back buffer as the screen's
// render target whenever the picture is scaled, copied or multisampled
// before it is shown. Every object is made through the DXGI and Direct3D 11
// wrappers, so the live-object counters follow them.
// Failures log their line and return -1; the caller decides (start-up shuts
// the back end down, the present step gives up the frame).
// Main thread only.
#pragma once
#include <windows.h>
#include <d3d11.h>
#include <dxgi1_2.h>

namespace DuZiz {

constexpr int kD3D11SwapChainSlots = 256;

struct D3D11SwapChainSlot {
    int used;
    HWND window;
    int mainTarget;          // 1 for windows taken through Graphics_D3D11_GetSwapChainForWindow
    int fullScreenState;     // 1 while created for exclusive full screen
    IDXGISwapChain* swapChain;
    DXGI_SWAP_CHAIN_DESC desc;
    IDXGIOutput* output;     // the containing output
    IDXGIOutput1* output1;
    // What the present step may attach; released with the slot.
    IUnknown* extraObject;
    ID3D11Texture2D* extraTexture;
    ID3D11ShaderResourceView* extraView;
    // Buffer 0.
    ID3D11Texture2D* buffer;
    D3D11_TEXTURE2D_DESC bufferDesc;
    ID3D11ShaderResourceView* bufferView;
    ID3D11RenderTargetView* bufferTarget;
};
extern D3D11SwapChainSlot g_D3D11SwapChains[kD3D11SwapChainSlots];
extern int g_D3D11SwapChainCount;
extern int g_D3D11MainFullScreenState;

struct D3D11SubBackBuffer {
    int width, height;
    ID3D11Texture2D* multisampleTexture;   // null without multisampling
    ID3D11Texture2D* texture;
    ID3D11RenderTargetView* target;
    ID3D11ShaderResourceView* view;
    DXGI_FORMAT format;
};
extern D3D11SubBackBuffer g_D3D11SubBackBuffer;

struct D3D11DepthBuffer {
    int width, height;
    int depthBits;
    ID3D11Texture2D* texture;
    ID3D11DepthStencilView* view;
};
extern D3D11DepthBuffer g_D3D11DepthBuffer;

int Graphics_D3D11_GetSwapChainForWindow(HWND window);   // slot index or -1
int Graphics_D3D11_CreateSwapChain(int slot);
int Graphics_D3D11_ReleaseSwapChain(int slot);
int Graphics_D3D11_SetupBackBuffer(int slot);
int Graphics_D3D11_ReleaseBackBuffer(int slot);
int Graphics_D3D11_ResizeSwapChain(int slot, int width, int height);
int Graphics_D3D11_RecreateSwapChain(int slot);
int Graphics_D3D11_SetMainFullScreenState(int on);
int Graphics_D3D11_CreateDepthBuffer();
int Graphics_D3D11_ReleaseDepthBuffer();
int Graphics_D3D11_CreateSubBackBuffer();
int Graphics_D3D11_ReleaseSubBackBuffer();

} // namespace DuZiz
