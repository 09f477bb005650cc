/*
 * Creates, resizes and releases the DXGI swap chains, one slot per window, along with the shared
 * depth buffer and an off-screen buffer that can stand in for the main back buffer. A window
 * lookup finds or claims a slot, builds its chain and then wraps the chain's buffer in views.
 * Building a chain also settles the multisample setting, which the depth and off-screen buffers
 * read afterwards, so the chain has to come first. Resize and recreate go through the state cache
 * to unbind the old buffer and bind its successor to the same target.
 */
#include "graphics/gpu/d3d11_swap_chain.h"
#include "core/library_modules.h"
#include "core/log.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/graphics_system_state.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_device.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "model/model_draw.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/display_modes.h"

namespace DuZiz {

D3D11SwapChainSlot g_D3D11SwapChains[kD3D11SwapChainSlots] = {};
// Number of slots whose used flag is set. It rises only when a window claims a slot and falls only
// in Graphics_D3D11_ReleaseSwapChain; the lookup relies on it to end its scan early.
int g_D3D11SwapChainCount = 0;
// 1 while the main chain is full screen, otherwise 0. Chain creation and
// Graphics_D3D11_SetMainFullScreenState both write it, and the latter compares against it to skip
// needless switches.
int g_D3D11MainFullScreenState = 0;
D3D11SubBackBuffer g_D3D11SubBackBuffer = {};
D3D11DepthBuffer g_D3D11DepthBuffer = {};

namespace {

// Used both for the multisample query and for the two chain descriptions, so the sample count
// asked about is valid for the format really created.
constexpr DXGI_FORMAT kSwapChainFormat = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr UINT kSwapChainFlags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;

bool ValidSlot(int slot) { return slot >= 0 && slot < kD3D11SwapChainSlots; }

// Releases a COM reference and clears the pointer, so a second call on the same field does
// nothing.
template <class T>
void ReleasePlain(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// output1 comes from QueryInterface on output and holds a reference of its own, so both have to be
// released.
void ReleaseOutputsAndExtras(D3D11SwapChainSlot& s) {
    ReleasePlain(s.output1);
    ReleasePlain(s.output);
    if (s.extraView) ReleaseD3D11ShaderResourceView(s.extraView);
    s.extraView = nullptr;
    if (s.extraTexture) ReleaseD3D11Texture2D(s.extraTexture);
    s.extraTexture = nullptr;
    ReleasePlain(s.extraObject);
}

// Everything of the slot but the slot itself.
void ReleaseSlotObjects(int slot) {
    D3D11SwapChainSlot& s = g_D3D11SwapChains[slot];
    // The buffer and its views go before the chain that owns the buffer. The used flag, window,
    // mainTarget and fullScreenState survive, which lets Graphics_D3D11_RecreateSwapChain build
    // again in the same slot.
    Graphics_D3D11_ReleaseBackBuffer(slot);
    ReleaseOutputsAndExtras(s);
    ReleasePlain(s.swapChain);
}

// The render-target slot of the state cache holding the slot's buffer, -1
// when none; unbinds it.
int UnbindBackBuffer(const D3D11SwapChainSlot& s) {
    // Without this test a null buffer would match the first empty entry of the cache and be
    // reported as bound there.
    if (!s.buffer) return -1;
    for (int i = 0; i < 8; ++i) {
        if (g_D3D11StateCache.renderTargetTexture[i] == s.buffer) {
            Graphics_D3D11_StateCache_SetRenderTarget(nullptr, nullptr, i);
            return i;
        }
    }
    return -1;
}

// Takes the index UnbindBackBuffer returned; -1 means the buffer was not bound and nothing
// happens. Call it after Graphics_D3D11_SetupBackBuffer, since it binds the slot's new buffer and
// view.
void Rebind(const D3D11SwapChainSlot& s, int target) {
    if (target >= 0) Graphics_D3D11_StateCache_SetRenderTarget(s.buffer, s.bufferTarget, target);
}

// Returns the sample count and quality to create with, and stores them in the screen settings for
// the buffers made later. With a requested count of 4 below feature level 10.0, the caller gets 1
// sample and quality 0, while the settings hold 0.
void ScreenMultisample(int* count, int* quality) {
    int c = g_GraphicsSystemState.screen.multisampleCount, q = g_GraphicsSystemState.screen.multisampleQuality;
    if (c > 1 && g_D3D11.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
        FindD3D11MultisampleQuality(kSwapChainFormat, &c, &q, 0);
    } else {
        c = 1;
        q = 0;
    }
    // One sample is written back as 0, "none": the count is shared with
    // Direct3D 9, where 1 asks for non-maskable multisampling, and a
    // restart on that interface would otherwise draw with soft edges.
    // Every reader here takes 0 and 1 alike as one sample.
    g_GraphicsSystemState.screen.multisampleCount = c > 1 ? c : 0;
    g_GraphicsSystemState.screen.multisampleQuality = q;
    *count = c;
    *quality = q;
}

} // namespace

// Returns the slot of the window, building one if it has none, or -1 when the table is full or
// creation fails. The scan stops once every used slot was seen: with slots 0 and 2 in use it
// visits 0, 1 and 2, remembers 1 as free and goes no further.
int Graphics_D3D11_GetSwapChainForWindow(HWND window) {
    int lastFreeSeen = -1;
    for (int i = 0, usedSeen = 0; i < kD3D11SwapChainSlots && usedSeen < g_D3D11SwapChainCount; ++i) {
        const D3D11SwapChainSlot& s = g_D3D11SwapChains[i];
        if (!s.used) {
            lastFreeSeen = i;
            continue;
        }
        ++usedSeen;
        if (s.window == window) return i;
    }

    EnsureWindowsApi();
    // Before a new slot is claimed, slots whose window no longer exists are released. This can
    // make room in a full table, so the count is tested only afterwards.
    for (int i = 0; i < kD3D11SwapChainSlots; ++i)
        if (g_D3D11SwapChains[i].used && WinApi.IsWindow && !WinApi.IsWindow(g_D3D11SwapChains[i].window))
            Graphics_D3D11_ReleaseSwapChain(i);
    if (g_D3D11SwapChainCount >= kD3D11SwapChainSlots) return -1;

    int slot = lastFreeSeen >= 0 && !g_D3D11SwapChains[lastFreeSeen].used ? lastFreeSeen : -1;
    // Reached with slot still -1 when the first scan passed no free slot, for example with an
    // empty table, where that scan ends at once and slot 0 is taken here.
    for (int i = 0; slot < 0 && i < kD3D11SwapChainSlots; ++i)
        if (!g_D3D11SwapChains[i].used) slot = i;
    if (slot < 0) return -1;

    D3D11SwapChainSlot& s = g_D3D11SwapChains[slot];
    s = {};
    s.used = 1;
    s.window = window;
    // Makes Graphics_D3D11_CreateSwapChain take its size from the screen settings instead of the
    // window's client area.
    s.mainTarget = 1;
    // Counted before creation because the failure path below calls
    // Graphics_D3D11_ReleaseSwapChain, which subtracts one again.
    ++g_D3D11SwapChainCount;
    if (Graphics_D3D11_CreateSwapChain(slot) < 0 || Graphics_D3D11_SetupBackBuffer(slot) < 0) {
        Graphics_D3D11_ReleaseSwapChain(slot);
        return -1;
    }
    return slot;
}

// Builds the chain and fetches its output from the slot's window and the current screen settings.
// Returns 0, or -1 with the slot's objects released but the slot still marked used. The buffer
// views are not made here; Graphics_D3D11_SetupBackBuffer has to follow.
int Graphics_D3D11_CreateSwapChain(int slot) {
    if (!ValidSlot(slot)) return -1;
    EnsureWindowsApi();
    D3D11SwapChainSlot& s = g_D3D11SwapChains[slot];
    ScreenSettings& screen = g_GraphicsSystemState.screen;

    int width = 0, height = 0;
    BOOL windowed = TRUE;
    if (s.mainTarget) {
        // Both tests must pass: an effective full-screen mode of 0 takes the windowed branch even
        // when the library is not in windowed mode.
        if (!IsWindowedMode() && LibraryModules.GetEffectiveFullScreenMode() != 0) {
            s.fullScreenState = 1;
            SetupFullScreenResolution();
            width = screen.fullScreenDisplayMode[0];
            height = screen.fullScreenDisplayMode[1];
            windowed = FALSE;
            g_D3D11MainFullScreenState = 1;
            AddLogLineFormat(L"[フルスクリーンモード %dx%d]", width, height);
        } else {
            s.fullScreenState = 0;
            GetScreenSizeOrDefault(&width, &height);
            g_D3D11MainFullScreenState = 0;
            // This rectangle serves the log line only; the size of the chain comes from the screen
            // size above.
            RECT r = {};
            HWND main = static_cast<HWND>(QueryMainWindow());
            if (WinApi.GetWindowRect) WinApi.GetWindowRect(main ? main : s.window, &r);
            AddLogLineFormat(L"[ウインドウモード %dx%d ( %d, %d )-( %d, %d )]", width, height, int(r.left), int(r.top),
                             int(r.right), int(r.bottom));
        }
    } else {
        RECT client = {}, r = {};
        if (WinApi.GetClientRect) WinApi.GetClientRect(s.window, &client);
        if (WinApi.GetWindowRect) WinApi.GetWindowRect(s.window, &r);
        width = client.right - client.left;
        height = client.bottom - client.top;
        AddLogLineFormat(L"[ウインドウモード %dx%d ( %d, %d )-( %d, %d ) Not Main Target]", width, height, int(r.left),
                         int(r.top), int(r.right), int(r.bottom));
    }

    int sampleCount = 1, sampleQuality = 0;
    ScreenMultisample(&sampleCount, &sampleQuality);
    // A refresh rate of 0 means none was set and becomes 60, passed to DXGI as the fraction 60/1.
    const UINT refresh = screen.refreshRate != 0 ? UINT(screen.refreshRate) : 60;

    HRESULT hr = E_FAIL;
    const wchar_t* resultLine;
    // The two branches differ only in the DXGI interface they use; size, format, samples, usage
    // and flags have to be kept the same in both.
    if (g_D3D11.factory2) {
        AddLogLine(L"IDXGISwapChain2 を作成します.... ");
        DXGI_SWAP_CHAIN_DESC1 desc = {};
        desc.Width = UINT(width);
        desc.Height = UINT(height);
        desc.Format = kSwapChainFormat;
        desc.Stereo = FALSE;
        desc.SampleDesc.Count = UINT(sampleCount);
        desc.SampleDesc.Quality = UINT(sampleQuality);
        // Shader input is needed because Graphics_D3D11_SetupBackBuffer makes a shader resource
        // view of the buffer, and the sub back buffer is filled by reading it.
        desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.Scaling = DXGI_SCALING_STRETCH;
        // The discard effect accepts multisampled buffers, which the flip-model effects refuse.
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
        desc.Flags = kSwapChainFlags;
        DXGI_SWAP_CHAIN_FULLSCREEN_DESC full = {};
        full.RefreshRate.Numerator = refresh;
        full.RefreshRate.Denominator = 1;
        full.Windowed = windowed;
        IDXGISwapChain1* chain = nullptr;
        hr = DxgiFactory2_CreateSwapChainForHwnd(g_D3D11.device, s.window, &desc, &full, &chain);
        s.swapChain = SUCCEEDED(hr) ? chain : nullptr;
        resultLine = L"IDXGIFactory2->CreateSwapChainForHwnd の戻り値：0x%08x";
    } else {
        AddLogLine(L"IDXGISwapChain を作成します.... ");
        DXGI_SWAP_CHAIN_DESC desc = {};
        desc.BufferDesc.Width = UINT(width);
        desc.BufferDesc.Height = UINT(height);
        desc.BufferDesc.RefreshRate.Numerator = refresh;
        desc.BufferDesc.RefreshRate.Denominator = 1;
        desc.BufferDesc.Format = kSwapChainFormat;
        desc.SampleDesc.Count = UINT(sampleCount);
        desc.SampleDesc.Quality = UINT(sampleQuality);
        desc.BufferUsage = DXGI_USAGE_SHADER_INPUT | DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 2;
        desc.OutputWindow = s.window;
        desc.Windowed = windowed;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        desc.Flags = kSwapChainFlags;
        IDXGISwapChain* chain = nullptr;
        hr = DxgiFactory_CreateSwapChain(g_D3D11.device, &desc, &chain);
        s.swapChain = SUCCEEDED(hr) ? chain : nullptr;
        resultLine = L"IDXGIFactory->CreateSwapChain の戻り値：0x%08x";
    }

    if (s.swapChain) {
        DxgiFactory_MakeWindowAssociation(s.window);
        AddLogLine(L"成功\n");
        AddLogLineFormat(resultLine, unsigned(hr));
        GetComObjectDesc(s.swapChain, &s.desc);
        AddLogLine(L"IDXGIOutput を取得します.... ");
        hr = DxgiSwapChain_GetContainingOutput(s.swapChain, &s.output);
        if (SUCCEEDED(hr) && s.output) {
            // The newer output interface is optional: without it output1 stays null and creation
            // still succeeds. The plain output is required, and creation fails if it cannot be
            // had.
            if (FAILED(s.output->QueryInterface(IID_IDXGIOutput1, reinterpret_cast<void**>(&s.output1))))
                s.output1 = nullptr;
            AddLogLine(L"成功\n");
            return 0;
        }
        s.output = nullptr;
        // A success code with no output would be logged as an error code of 0, so it is turned
        // into a failure first.
        if (SUCCEEDED(hr)) hr = E_FAIL;
    }
    AddLogLineFormat(L"失敗 エラーコード：0x%08x", unsigned(hr));
    // Also drops a chain that was created properly but whose output could not be fetched.
    ReleaseSlotObjects(slot);
    return -1;
}

int Graphics_D3D11_ReleaseSwapChain(int slot) {
    // The used test keeps a repeated release from lowering the slot count twice.
    if (!ValidSlot(slot) || !g_D3D11SwapChains[slot].used) return -1;
    ReleaseSlotObjects(slot);
    D3D11SwapChainSlot& s = g_D3D11SwapChains[slot];
    s = {};
    --g_D3D11SwapChainCount;
    return 0;
}

// Fetches the chain's buffer and makes the two views of it. On failure it returns -1 and leaves
// what was already made in the slot; each field is either valid or null, so
// Graphics_D3D11_ReleaseBackBuffer can clear a partial set.
int Graphics_D3D11_SetupBackBuffer(int slot) {
    if (!ValidSlot(slot)) return -1;
    D3D11SwapChainSlot& s = g_D3D11SwapChains[slot];
    // Buffer 0 is the one a discard chain lets the program draw to.
    if (FAILED(GetD3D11SwapChainBuffer(s.swapChain, 0, &s.buffer)) || !s.buffer) {
        s.buffer = nullptr;
        AddLogLine(L"スワップチェインのバッファの ID3D11Texture2D の取得に失敗しました\n");
        return -1;
    }
    D3D11Texture2D_GetDesc(s.buffer, &s.bufferDesc);
    // A null description makes the view take its format and dimension from the buffer, so the same
    // call serves plain and multisampled chains.
    if (FAILED(CreateD3D11ShaderResourceView(s.buffer, nullptr, &s.bufferView)) || !s.bufferView) {
        s.bufferView = nullptr;
        AddLogLine(L"スワップチェインのバッファの ID3D11ShaderResourceView の作成に失敗しました\n");
        return -1;
    }
    if (FAILED(CreateD3D11RenderTargetView(s.buffer, nullptr, &s.bufferTarget)) || !s.bufferTarget) {
        s.bufferTarget = nullptr;
        AddLogLine(L"スワップチェインのバッファの ID3D11RenderTargetView の作成に失敗しました\n");
        return -1;
    }
    return 0;
}

int Graphics_D3D11_ReleaseBackBuffer(int slot) {
    if (!ValidSlot(slot)) return -1;
    D3D11SwapChainSlot& s = g_D3D11SwapChains[slot];
    if (s.bufferView) ReleaseD3D11ShaderResourceView(s.bufferView);
    s.bufferView = nullptr;
    if (s.bufferTarget) ReleaseD3D11RenderTargetView(s.bufferTarget);
    s.bufferTarget = nullptr;
    if (s.buffer) ReleaseD3D11Texture2D(s.buffer);
    s.buffer = nullptr;
    s.bufferDesc = {};
    return 0;
}

int Graphics_D3D11_ResizeSwapChain(int slot, int width, int height) {
    // Zero is refused because DXGI would read it as a request for the window's client size.
    if (!ValidSlot(slot) || width == 0 || height == 0) return -1;
    D3D11SwapChainSlot& s = g_D3D11SwapChains[slot];
    // DXGI refuses to resize while references to the buffer remain, so the order is fixed: unbind,
    // release the views and buffer, resize, fetch the new buffer, bind it again.
    const int target = UnbindBackBuffer(s);
    Graphics_D3D11_ReleaseBackBuffer(slot);
    if (FAILED(ResizeD3D11SwapChainBuffers(s.swapChain, UINT(width), UINT(height)))) {
        AddLogLine(L"バックバッファのサイズ変更に失敗しました\n");
        return -1;
    }
    if (Graphics_D3D11_SetupBackBuffer(slot) < 0) return -1;
    Rebind(s, target);
    return 0;
}

// Rebuilds the chain in place from the present settings, for instance after a change of window
// mode or sample count. The slot index and the slot count stay as they were.
int Graphics_D3D11_RecreateSwapChain(int slot) {
    if (!ValidSlot(slot)) return -1;
    D3D11SwapChainSlot& s = g_D3D11SwapChains[slot];
    const int target = UnbindBackBuffer(s);
    // A chain has to leave full screen before its last reference is released.
    if (s.fullScreenState) SetD3D11FullscreenState(s.swapChain, FALSE, nullptr);
    ReleaseSlotObjects(slot);
    if (Graphics_D3D11_CreateSwapChain(slot) < 0 || Graphics_D3D11_SetupBackBuffer(slot) < 0) {
        // Clears a partly built buffer set. The slot stays claimed with its window, unlike in
        // Graphics_D3D11_GetSwapChainForWindow, which gives the slot back on failure.
        ReleaseSlotObjects(slot);
        return -1;
    }
    Rebind(s, target);
    return 0;
}

int Graphics_D3D11_SetMainFullScreenState(int on) {
    D3D11SwapChainSlot& s = g_D3D11SwapChains[0];
    // Reduced to 0 or 1 so the comparison with the stored state holds for any nonzero argument.
    // Having no chain, or being in the wanted state already, counts as success.
    const int state = on ? 1 : 0;
    if (!s.swapChain || g_D3D11MainFullScreenState == state) return 0;
    if (state)
        SetD3D11FullscreenState(s.swapChain, TRUE, s.output);
    else
        SetD3D11FullscreenState(s.swapChain, FALSE, nullptr);
    g_D3D11MainFullScreenState = state;
    return 0;
}

int Graphics_D3D11_ReleaseDepthBuffer() {
    D3D11DepthBuffer& d = g_D3D11DepthBuffer;
    if (d.view) ReleaseD3D11DepthStencilView(d.view);
    d.view = nullptr;
    if (d.texture) ReleaseD3D11Texture2D(d.texture);
    d.texture = nullptr;
    return 0;
}

// Replaces the depth buffer with one of the present screen size, then binds and clears it. If the
// view fails, the texture stays in the structure until the next create or release call.
int Graphics_D3D11_CreateDepthBuffer() {
    D3D11DepthBuffer& d = g_D3D11DepthBuffer;
    Graphics_D3D11_ReleaseDepthBuffer();
    AddLogLine(L"深度バッファを作成します.... ");
    d.depthBits = 16;
    const D3D11DepthFormatSet& set = g_D3D11DepthFormats[0];
    GetScreenSizeOrDefault(&d.width, &d.height);
    // The stored count may be 0 for no multisampling, while Direct3D needs at least 1. Depth and
    // colour targets bound together must have equal sample counts, so this reads the values
    // ScreenMultisample stored.
    const UINT samples = g_GraphicsSystemState.screen.multisampleCount > 1 ? UINT(g_GraphicsSystemState.screen.multisampleCount) : 1;

    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = UINT(d.width);
    desc.Height = UINT(d.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = set.texture;
    desc.SampleDesc.Count = samples;
    desc.SampleDesc.Quality = samples > 1 ? UINT(g_GraphicsSystemState.screen.multisampleQuality) : 0;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &d.texture)) || !d.texture) {
        d.texture = nullptr;
        AddLogLine(L"深度バッファ用 Texture2D の作成に失敗しました\n");
        return -1;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
    view.Format = set.depthView;
    // The view's dimension has to agree with the texture's sample count, or creating the view
    // fails.
    if (samples > 1) {
        view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
    } else {
        view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipSlice = 0;
    }
    if (FAILED(CreateD3D11DepthStencilView(d.texture, &view, &d.view)) || !d.view) {
        d.view = nullptr;
        AddLogLine(L"深度バッファ用 DepthStencilView の作成に失敗しました\n");
        return -1;
    }
    Graphics_D3D11_StateCache_SetDepthStencilTarget(d.texture, d.view);
    // 1.0 is the far end of the depth range, so with a less-than test the first drawing passes.
    ClearD3D11DepthStencilView(d.view, D3D11_CLEAR_DEPTH, 1.0f, 0);
    AddLogLine(L"成功\n");
    return 0;
}

// Makes an off-screen target of the screen size, moves the main buffer's picture into it and makes
// it render target 0. Returns 0 at once when a complete set exists, and -1 without a device or
// when an object cannot be created.
int Graphics_D3D11_CreateSubBackBuffer() {
    D3D11SubBackBuffer& b = g_D3D11SubBackBuffer;
    if (b.texture && b.target && b.view) return 0;
    if (!g_D3D11.device) return -1;
    Graphics_D3D11_ReleaseSubBackBuffer();   // what an earlier failed attempt left
    // Vertices and model draws still waiting belong to the old target; they must land there before
    // its picture is copied below.
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    GetScreenSizeOrDefault(&b.width, &b.height);
    b.format = DXGI_FORMAT_R8G8B8A8_UNORM;

    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = UINT(b.width);
    desc.Height = UINT(b.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = b.format;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;

    // With multisampling there are two textures: drawing goes to the multisampled one, while the
    // shader view reads the single-sample one made next.
    if (g_GraphicsSystemState.screen.multisampleCount > 1 && g_D3D11.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
        int count = g_GraphicsSystemState.screen.multisampleCount, quality = g_GraphicsSystemState.screen.multisampleQuality;
        FindD3D11MultisampleQuality(b.format, &count, &quality, 0);
        desc.SampleDesc.Count = UINT(count);
        desc.SampleDesc.Quality = UINT(quality);
        if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &b.multisampleTexture)) || !b.multisampleTexture) {
            b.multisampleTexture = nullptr;
            AddLogLineFormat(L"サブバックバッファマルチサンプリング用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                             int(b.format), b.width, b.height);
            return -1;
        }
    }

    // The description is reused, so the sample fields must be set back to one sample whichever way
    // the block above went.
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &b.texture)) || !b.texture) {
        b.texture = nullptr;
        AddLogLineFormat(L"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                         int(b.format), b.width, b.height);
        return -1;
    }

    D3D11_RENDER_TARGET_VIEW_DESC target = {};
    target.Format = b.format;
    ID3D11Texture2D* targetTexture = b.multisampleTexture ? b.multisampleTexture : b.texture;
    if (b.multisampleTexture) {
        target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
    } else {
        target.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        target.Texture2D.MipSlice = 0;
    }
    if (FAILED(CreateD3D11RenderTargetView(targetTexture, &target, &b.target)) || !b.target) {
        b.target = nullptr;
        AddLogLineFormat(L"サブバックバッファ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                         int(b.format), b.width, b.height);
        return -1;
    }

    D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = b.format;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    view.Texture2D.MostDetailedMip = 0;
    view.Texture2D.MipLevels = 1;
    if (FAILED(CreateD3D11ShaderResourceView(b.texture, &view, &b.view)) || !b.view) {
        b.view = nullptr;
        AddLogLineFormat(L"サブバックバッファ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                         int(b.format), b.width, b.height);
        return -1;
    }

    D3D11SwapChainSlot& main = g_D3D11SwapChains[0];
    if (main.buffer) {
        // Copies only the area both buffers share, at equal size: a 640x480 sub buffer and a
        // 1280x720 main buffer give 640x480.
        const LONG w = LONG(b.width < int(main.bufferDesc.Width) ? b.width : int(main.bufferDesc.Width));
        const LONG h = LONG(b.height < int(main.bufferDesc.Height) ? b.height : int(main.bufferDesc.Height));
        const RECT area = {0, 0, w, h};
        Graphics_D3D11_SimpleBlit(main.buffer, main.bufferView, &area, targetTexture, b.target, &area, 0, 0, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        // The main buffer is cleared only after its picture was copied, to black with alpha 0.
        const float black[4] = {0, 0, 0, 0};
        if (main.bufferTarget) ClearD3D11RenderTargetView(main.bufferTarget, black);
    }

    // The raised flag makes the setter bind the target even if the cache holds the same pointers.
    // The former value is put back rather than 0, because a caller may have raised the flag
    // itself.
    const int savedForce = g_D3D11StateCache.forceFlag;
    g_D3D11StateCache.forceFlag = 1;
    Graphics_D3D11_StateCache_SetRenderTarget(targetTexture, b.target, 0);
    g_D3D11StateCache.forceFlag = savedForce;
    return 0;
}

// Works on a complete or partial set and can be repeated, since each pointer is tested and then
// cleared. Size and format keep their last values.
int Graphics_D3D11_ReleaseSubBackBuffer() {
    D3D11SubBackBuffer& b = g_D3D11SubBackBuffer;
    if (b.view) ReleaseD3D11ShaderResourceView(b.view);
    b.view = nullptr;
    if (b.target) ReleaseD3D11RenderTargetView(b.target);
    b.target = nullptr;
    if (b.multisampleTexture) ReleaseD3D11Texture2D(b.multisampleTexture);
    b.multisampleTexture = nullptr;
    if (b.texture) ReleaseD3D11Texture2D(b.texture);
    b.texture = nullptr;
    return 0;
}

} // namespace DuZiz
