// Start-up, shut-down and object restore of the Direct3D 11 back end.
#include "graphics/gpu/d3d11_user_shader.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "core/handle_manager.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/draw/draw_state.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_buffers.h"
#include "graphics/gpu/d3d11_device.h"
#include "model/model_d3d11_shaders.h"
#include "model/model_draw.h"
#include "model/model_module.h"
#include "sound_movie/movie_handle.h"
#include "graphics/gpu/d3d11_swap_chain.h"
#include "graphics/gpu/d3d11_texture.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_shader_3d.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"

namespace DuZiz {

// After a creation attempt on a live device the two pointers are either both set or both null,
// because each failing step there releases what the earlier steps made.
D3D11BrightnessVolume g_D3D11BrightnessVolume = {};

namespace {
constexpr int kVolumeSide = kBrightnessVolumeSide;

// Every live graph image, once per graph record (images shared by several
// graphs are visited again; the texture functions skip what is done).
template <class F>
void ForEachGraphImage(F f) {
    // The walk starts at the head's successor, so the head's own object is not looked at. The next
    // link is read only after f returns, so f may free an image's GPU objects but must not delete
    // the handle itself.
    HandleListNode* head = GetHandleTypeListHead(kHandleTypeGraph);
    if (!head) return;
    for (HandleListNode* node = head->next; node && node->object; node = node->next) {
        // The wait comes before the record's image is read, since a load still running for this
        // handle could be changing it.
        WaitHandleLoadDone(node->handle);
        GraphRecord* record = static_cast<GraphRecord*>(node->object);
        if (record->image && record->image->hardware) f(record->image);
    }
}

// Clearing the struct makes a second call do nothing, which lets creation, its failure paths and
// the shut-down all call this without checking first.
void ReleaseBrightnessVolume() {
    if (g_D3D11BrightnessVolume.view) ReleaseD3D11ShaderResourceView(g_D3D11BrightnessVolume.view);
    if (g_D3D11BrightnessVolume.texture) ReleaseD3D11Texture3D(g_D3D11BrightnessVolume.texture);
    g_D3D11BrightnessVolume = {};
}

// Drops the remembered pointers without releasing them or unbinding anything on the context. Once
// the objects are gone these pointers would dangle, and a new object may be given the same address
// as an old one, so a comparison against them would wrongly match.
void ForgetCachedBindings() {
    for (auto*& v : g_D3D11StateCache.views) v = nullptr;
    // Eight is the number of render targets Direct3D 11 can bind at once.
    for (int i = 0; i < 8; ++i) {
        g_D3D11StateCache.renderTargetTexture[i] = nullptr;
        g_D3D11StateCache.renderTargetView[i] = nullptr;
    }
    g_D3D11StateCache.depthTexture = nullptr;
    g_D3D11StateCache.depthView = nullptr;
}
} // namespace

// An existing volume is released first, so this can be called again on the same device.
int Graphics_D3D11_CreateBrightnessVolume() {
    if (!g_D3D11.device) return -1;
    ReleaseBrightnessVolume();
    D3D11_TEXTURE3D_DESC desc = {};
    desc.Width = desc.Height = desc.Depth = kVolumeSide;
    desc.MipLevels = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // No initial data is passed; the texels follow through the update below, which default usage
    // permits.
    if (FAILED(CreateD3D11Texture3D(&desc, nullptr, &g_D3D11BrightnessVolume.texture))) {
        AddLogLine(L"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
        ReleaseBrightnessVolume();
        return -1;
    }
    D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
    view.Format = desc.Format;
    view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
    view.Texture3D.MostDetailedMip = 0;
    view.Texture3D.MipLevels = 1;
    if (FAILED(CreateD3D11ShaderResourceView(g_D3D11BrightnessVolume.texture, &view, &g_D3D11BrightnessVolume.view))) {
        AddLogLine(L"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
        ReleaseBrightnessVolume();
        return -1;
    }
    // With a side of 128 this is 128 x 128 x 128 x 4 = 8,388,608 bytes, needed only until the
    // upload.
    const size_t bytes = size_t(kVolumeSide) * kVolumeSide * kVolumeSide * 4;
    uint8_t* texels = static_cast<uint8_t*>(TrackedAlloc(bytes, __FILE__, __LINE__));
    if (!texels) {
        AddLogLine(L"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
        ReleaseBrightnessVolume();
        return -1;
    }
    // The pitches are 128 x 4 = 512 bytes from row to row and 512 x 128 = 65,536 from slice to
    // slice; the upload must be given the same two values.
    FillBrightnessVolume(texels, size_t(kVolumeSide) * 4, size_t(kVolumeSide) * kVolumeSide * 4);
    // The right, bottom and back edges of a box are exclusive, so 0 to 128 covers texels 0 to 127
    // on each axis.
    D3D11_BOX box = {0, 0, 0, kVolumeSide, kVolumeSide, kVolumeSide};
    UpdateD3D11Subresource(g_D3D11BrightnessVolume.texture, 0, &box, texels, kVolumeSide * 4,
                           kVolumeSide * kVolumeSide * 4);
    // The update has taken its copy of the source by the time it returns, so the memory can go at
    // once.
    TrackedFree(texels);
    return 0;
}

int Graphics_D3D11_Initialize() {
    // A failed start hands over to the next interface: the decoded shader
    // code goes too, which only the back end's end would free otherwise.
    auto fail = [] {
        // The shut-down runs here on a half-built back end, so each release it calls has to cope
        // with objects that were not made yet.
        Graphics_D3D11_Terminate();
        Graphics_D3D11_FreeBaseShaderCode();
        Graphics_D3D11_Free3DShaderCode();
        Graphics_D3D11_ShaderArchive_Model_Terminate();
        return -1;
    };
    // Both libraries come first, as the device and swap chain functions live in them.
    if (LoadD3D11Library() < 0 || LoadDxgiLibrary() < 0) return fail();
    if (Graphics_D3D11_Device_Create() < 0) return fail();
    if (Graphics_D3D11_CreateStandardVertexBuffer() < 0) return fail();
    if (Graphics_D3D11_CreateBaseShaders() < 0) return fail();
    if (Graphics_D3D11_CreateBaseConstantBuffers() < 0) return fail();
    if (Graphics_D3D11_CreateInputLayouts() < 0) return fail();
    Graphics_D3D11_CreateBrightnessVolume();   // logged by itself; the model shaders go without
    if (Graphics_D3D11_SetupSimpleBlit() < 0) return fail();
    if (Graphics_D3D11_CreateDepthBuffer() < 0) return fail();
    // In a window, or with full-screen mode 0, the screen buffer is not made here; the frame
    // hand-over makes it at the latest.
    if (!IsWindowedMode() && LibraryModules.GetEffectiveFullScreenMode() != 0 &&
        Graphics_D3D11_CreateSubBackBuffer() < 0)
        return fail();
    // The dispatch is switched over only after the last step that can fail, so a failed start does
    // not leave the front end calling into this back end.
    InstallD3D11GraphDevice();
    g_GraphicsSystemState.gpuInterfaceInUse = 1;
    g_LibrarySystem.graphicsInterfaceName = L"DirectX 11";
    // The front end reads this flag to run its filters on the device.
    g_GraphicsSystemState.programmableShaders = g_D3D11Shaders.shadersUsable ? 1 : 0;
    return 0;
}

// Runs from dependants to owners: resources and state objects, then swap chains, the device, the
// factory and finally the libraries, whose code the releases before them still execute.
int Graphics_D3D11_Terminate() {
    MDL_ReleaseAllDeviceBuffers();
    Graphics_D3D11_ReleaseSimpleBlit();
    Graphics_D3D11_ReleaseCommonBuffer();
    Graphics_D3D11_StateCache_ReleaseSamplers();
    Graphics_D3D11_StateCache_ReleaseRasterizerStates();
    Graphics_D3D11_StateCache_ReleaseDepthStencilStates();
    Graphics_D3D11_StateCache_ReleaseBlendStates();
    Graphics_D3D11_ReleaseGeneralVertexBuffer();
    Graphics_D3D11_ReleaseGeneralIndexBuffer(DXGI_FORMAT_R16_UINT);
    Graphics_D3D11_ReleaseGeneralIndexBuffer(DXGI_FORMAT_R32_UINT);
    Graphics_D3D11_ReleaseStandardVertexBuffer();
    Graphics_D3D11_ReleaseInputLayouts();
    Graphics_D3D11_InputLayout_Model_ReleaseAll();
    Graphics_D3D11_ReleaseAllShaders();
    Graphics_D3D11_ReleaseBaseConstantBuffers();
    // DXGI does not allow a swap chain to be released while it is full screen, so it goes back to
    // windowed before the slots are released below.
    if (g_D3D11MainFullScreenState && g_D3D11SwapChains[0].swapChain) {
        SetD3D11FullscreenState(g_D3D11SwapChains[0].swapChain, FALSE, nullptr);
        g_D3D11MainFullScreenState = 0;
    }
    Graphics_D3D11_ReleaseDepthBuffer();
    Graphics_D3D11_ReleaseSubBackBuffer();
    ReleaseBrightnessVolume();
    for (int i = 0; i < kD3D11SwapChainSlots; ++i)
        if (g_D3D11SwapChains[i].used) Graphics_D3D11_ReleaseSwapChain(i);
    // Noted before the device goes, so that a start that failed before creating one logs no object
    // counts.
    const bool hadDevice = g_D3D11.device != nullptr;
    ReleaseD3D11Device();
    g_D3D11DeviceLostCount = 0;
    ReleaseDxgiFactory();
    FreeD3D11Library();
    FreeDxgiLibrary();
    if (hadDevice) LogD3D11ObjectCounts();
    ForgetCachedBindings();
    g_D3D11StateCache = {};
    // The flag is set at the end of a successful start, so a start that failed earlier leaves the
    // dispatch table as it was.
    if (g_GraphicsSystemState.gpuInterfaceInUse) ResetGraphDeviceDispatch();
    g_GraphicsSystemState.gpuInterfaceInUse = 0;
    g_GraphicsSystemState.programmableShaders = 0;
    return 0;
}

// Frees the GPU side only: the handles and their records stay, and
// Graphics_D3D11_RestoreAllObjects builds the objects again from them.
int Graphics_D3D11_ReleaseAllObjects() {
    ForEachGraphImage([](GraphImage* image) {
        Graphics_D3D11_ReleaseImageTextures(image);
        // A movie's decoder must know that what it drew into is gone.
        if (image->movie > 0) MarkMovieSurfaceLost(image->movie);
    });
    Graphics_D3D11_ReleaseHandleBuffers();
    Graphics_D3D11_ReleaseAllUserShaders();
    // The cache and the standard draw's texture are cleared after the releases, since both may
    // still name textures that no longer exist.
    ForgetCachedBindings();
    Graphics_D3D11_StandardDraw_SetTexture(nullptr, nullptr);
    return 0;
}

// Needs a working device. Model buffers are rebuilt here although the matching release does not
// touch them, because Graphics_D3D11_Terminate releases those.
int Graphics_D3D11_RestoreAllObjects() {
    ForEachGraphImage([](GraphImage* image) { Graphics_D3D11_CreateImageTextures(image, 0); });
    Graphics_D3D11_RestoreHandleBuffers();
    Graphics_D3D11_RestoreAllUserShaders();
    MDL_RecreateAllModelBaseBuffers();
    return 0;
}

int Graphics_D3D11_SetDefaultDeviceState() {
    ResetFilterShaderTable();
    // Only entries still at zero get the value 3; a mode the game has already chosen survives a
    // new start.
    for (int i = 0; i < 16; ++i) {
        if (g_DrawState.textureAddressU[i] == 0) g_DrawState.textureAddressU[i] = 3;
        if (g_DrawState.textureAddressV[i] == 0) g_DrawState.textureAddressV[i] = 3;
        if (g_DrawState.textureAddressW[i] == 0) g_DrawState.textureAddressW[i] = 3;
    }
    int width = 0, height = 0;
    GetScreenSizeOrDefault(&width, &height);
    Graphics_D3D11_StateCache_SetDefaults(width, height);
    Graphics_D3D11_ResetStandardDraw();
    if (g_D3D11.device) Graphics_D3D11_SetDefaultConstants();
    if (g_D3D11.context) {
        D3D11_VIEWPORT viewport = {0, 0, float(width), float(height), 0, 1};
        // Forcing sends the viewport and target even where the cache already records the same
        // values. The earlier flag is put back afterwards, so a caller that is itself forcing is
        // not disturbed.
        const int force = g_D3D11StateCache.forceFlag;
        g_D3D11StateCache.forceFlag = 1;
        Graphics_D3D11_StateCache_SetViewport(&viewport);
        D3D11SwapChainSlot& main = g_D3D11SwapChains[0];
        // Drawing goes to the sub back buffer when there is one, as the frame hand-over copies
        // from it; otherwise the main window's own buffer is the target.
        if (g_D3D11SubBackBuffer.target)
            Graphics_D3D11_StateCache_SetRenderTarget(g_D3D11SubBackBuffer.texture, g_D3D11SubBackBuffer.target, 0);
        else if (main.used)
            Graphics_D3D11_StateCache_SetRenderTarget(main.buffer, main.bufferTarget, 0);
        g_D3D11StateCache.forceFlag = force;
    }
    Graphics_D3D11_StateCache_ApplyDirty();
    if (g_D3D11.device) Graphics_D3D11_MapStandardVertexBuffer();
    return 0;
}

int Graphics_D3D11_ReapplyDeviceState(const D3D11FixedFunctionState* given) {
    if (!g_D3D11.device) return -1;
    // A copy: the setters below write the cache's own record.
    const D3D11FixedFunctionState lighting = given ? *given : g_D3D11FixedFunction;
    g_D3D11StateCache.forceFlag = 1;
    Graphics_D3D11_StateCache_RefreshAll();
    // Set a second time so that the setters below are forced whatever the refresh left in the
    // flag.
    g_D3D11StateCache.forceFlag = 1;
    for (int i = 0; i < 16; ++i) {
        Graphics_D3D11_StateCache_SetTextureAddressU(g_DrawState.textureAddressU[i], i);
        Graphics_D3D11_StateCache_SetTextureAddressV(g_DrawState.textureAddressV[i], i);
    }
    Graphics_D3D11_StateCache_SetTextureFilterMode(g_DrawState.textureFilterMode);
    Graphics_D3D11_StateCache_SetFogEnable(g_DrawState.fogEnable);
    Graphics_D3D11_StateCache_SetLightingEnable(lighting.lighting);
    Graphics_D3D11_StateCache_SetMaterial(&lighting.material, lighting.materialParams);
    Graphics_D3D11_StateCache_SetAmbientColor(lighting.ambient);
    // Disabled lights are skipped, not switched off. For an enabled one the data is sent before
    // the switch, so it is not lit with old values.
    for (int i = 0; i < 6; ++i) {
        if (!lighting.lightEnabled[i]) continue;
        Graphics_D3D11_StateCache_SetLight(i, &lighting.lights[i]);
        Graphics_D3D11_StateCache_SetLightEnable(i, 1);
    }
    // Forcing ends here with a plain 0, whatever the flag was on entry, and the states gathered
    // above are then applied together.
    g_D3D11StateCache.forceFlag = 0;
    Graphics_D3D11_StateCache_ApplyDirty();
    return 0;
}

} // namespace DuZiz
