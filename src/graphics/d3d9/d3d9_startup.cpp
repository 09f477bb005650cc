/*
 * Takes the Direct3D 9 back end through its life: start-up, shut-down, and the release and
 * rebuilding of device objects in between. Graphics_D3D9_Initialize works upwards from the library
 * through the Direct3D object and the device to the depth buffer and shaders, and marks the
 * interface in use last; Graphics_D3D9_Terminate and the failure path take the same layers down,
 * device objects before the device. Objects owned here sit in g_D3D9Objects, while formats and the
 * back buffer come from g_D3D9Caps. Graphics_D3D9_ReleaseAllObjects and
 * Graphics_D3D9_RestoreAllObjects are a pair that walks the loaded images and leaves the device
 * itself alone.
 */
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_buffers.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_ops.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "model/model_draw.h"
#include "model/model_module.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/d3d9/d3d9_vertex_decl.h"
#include "graphics/base_image.h"
#include "graphics/gpu/brightness_texel.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include "core/handle_manager.h"
#include "core/log.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "sound_movie/movie_handle.h"
#include <cstring>

namespace DuZiz {

// Starts zeroed: a null pointer means the object is not made yet, and the preset flags are off, so
// the depth buffer takes its size from the screen.
D3D9BackEndObjects g_D3D9Objects = {};

namespace {
D3D9BackEndObjects& O = g_D3D9Objects;

// Takes the address of the pointer so that it can be nulled after the release. A second call on
// the same pointer then does nothing, which lets the failure path and the normal shut-down run
// over objects that were never made.
void Release(IUnknown** object) {
    if (*object) ReleaseD3D9Object(*object);
    *object = nullptr;
}
// Passing the pointer's address as IUnknown** works because COM interfaces begin with IUnknown's
// methods; use it for COM pointers only.
template <class T> void Release(T** object) { Release(reinterpret_cast<IUnknown**>(object)); }

// Doubles from 1 until n is reached: 640 gives 1024, 1024 stays 1024, and zero or a negative n
// gives 1. The stop at 1 << 30 keeps the shift from overflowing an int.
int PowerOfTwoAtLeast(int n) {
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

void ScreenSize(int* w, int* h) { GetScreenSizeOrDefault(w, h); }

bool ExclusiveFullScreen() {
    return !IsWindowedMode() && g_GraphicsSystemState.screen.effectiveFullScreenMode != 0;
}

// Calls f for the image of each graph handle that has one with its hardware flag set. The walk
// starts behind the list head and ends at the first node without an object. The next node is read
// after f returns, so f must not delete the handle it is given.
template <class F> void ForEachGraphImage(F f) {
    HandleListNode* head = GetHandleTypeListHead(kHandleTypeGraph);
    if (!head) return;
    for (HandleListNode* node = head->next; node && node->object; node = node->next) {
        // The wait comes before the record's image is read, because a handle still loading may not
        // have its textures yet.
        WaitHandleLoadDone(node->handle);
        GraphRecord* record = static_cast<GraphRecord*>(node->object);
        if (record->image && record->image->hardware) f(record->image);
    }
}

// A display mode changed for full screen goes back to the desktop's on
// every way down, the failed start included, so that no failure leaves the
// desktop in the program's mode.
void RestoreDesktopMode() {
    // The flag is cleared before the mode is changed back, so a second call on the way down does
    // nothing.
    if (!g_GraphicsDeviceSettings.displayModeChanged) return;
    g_GraphicsDeviceSettings.displayModeChanged = 0;
    EnsureWindowsApi();
    // A null mode with no flags makes Windows return to the display mode stored in the registry.
    if (WinApi.ChangeDisplaySettingsA) WinApi.ChangeDisplaySettingsA(nullptr, 0);
}

// The way down for a failed start. It copes with a start that stopped at any step, since Release
// skips null pointers. Surfaces go before the device, the device before the Direct3D object, and
// that object before the library whose code it runs on.
void ShutDownObjects() {
    RestoreDesktopMode();
    Release(&O.depthBuffer);
    // The back buffer holds the device: kept, the device would outlive the
    // library that is unloaded below.
    Release(&g_D3D9Caps.backBuffer);
    ReleaseD3D9Device();
    g_D3D9Batch.sceneOpen = 0;
    ReleaseDirect3D9Object();
    FreeD3D9Library();
    ReleaseDirectDrawObject();
}
} // namespace

// Replaces the depth buffer: the old one is released first, then a new one is made, bound and
// cleared. Size and bit depth come from the preset values if they are set, otherwise from the
// screen size and 16 bits.
int Graphics_D3D9_CreateDepthBuffer() {
    if (!IsD3D9DeviceCreated()) return -1;
    Release(&O.depthBuffer);
    AddLogLine(L"Ｚバッファを作成します.... ");
    int w, h;
    // A preset size is taken as it is, but only when both sides are positive. Otherwise each side
    // of the screen size is rounded up to a power of two, so 640x480 gives a 1024x512 buffer.
    if (O.presetDepthSizeSet && O.presetDepthWidth > 0 && O.presetDepthHeight > 0) {
        w = O.presetDepthWidth, h = O.presetDepthHeight;
    } else {
        ScreenSize(&w, &h);
        w = PowerOfTwoAtLeast(w), h = PowerOfTwoAtLeast(h);
    }
    // Slot 0 is 16 bits, slot 1 is 24 and slot 2 is 32. A preset of 0 or of an unlisted depth such
    // as 20 ends in slot 0, and bits is set back to 16 so that the recorded depth matches the
    // slot.
    int slot = 0, bits = 16;
    if (O.presetDepthBitsSet) {
        bits = O.presetDepthBits == 0 ? 16 : O.presetDepthBits;
        slot = bits == 24 ? 1 : bits == 32 ? 2 : 0;
        if (slot == 0) bits = 16;
    }
    const D3DFORMAT format = static_cast<D3DFORMAT>(g_D3D9Caps.D3D9DepthFormatTable[slot]);
    // Direct3D 9 wants the depth surface and the render target used with it to have the same
    // multisample type and quality, so both come from the screen settings. TRUE lets the driver
    // discard the depth contents when another depth surface is bound.
    if (FAILED(CreateD3D9DepthStencilSurfaceRaw(w, h, format, static_cast<D3DMULTISAMPLE_TYPE>(g_GraphicsSystemState.screen.multisampleCount),
                                                g_GraphicsSystemState.screen.multisampleQuality, TRUE, &O.depthBuffer, nullptr))) {
        O.depthBuffer = nullptr;
        AddLogLine(L"Ｚバッファの作成に失敗しました\n");
        return -1;
    }
    // Clear works on the bound depth surface, so binding has to come first. 1.0 is the far end of
    // the depth range, which lets the first thing drawn pass a nearer-than test.
    SetD3D9DepthStencilSurface(O.depthBuffer);
    ClearD3D9Device(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f);
    O.depthWidth = w, O.depthHeight = h, O.depthBits = bits;
    AddLogLine(L"成功\n");
    return 0;
}

D3DFORMAT ChooseD3D9PaletteScreenFormat(int colorType, bool (*usableTexture)(D3DFORMAT)) {
    // Candidates in order, then the texture-format slot taken when none fits.
    struct Choice {
        // Tried from left to right; D3DFMT_UNKNOWN fills the unused places and is skipped.
        D3DFORMAT candidates[3];
        // Index into g_D3D9Caps.TextureFormatTable.
        int slot;
    };
    static const Choice kChoices[5] = {
        {{D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5}, 6},
        {{D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_R5G6B5}, 6},
        {{D3DFMT_A1R5G5B5, D3DFMT_R5G6B5, D3DFMT_UNKNOWN}, 10},
        {{D3DFMT_X8B8G8R8, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN}, 7},
        {{D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, D3DFMT_UNKNOWN}, 7},
    };
    // A colour type outside 0 to 4 uses the last row, which has no candidates and so goes straight
    // to slot 7. Type 1 tries X1R5G5B5, A1R5G5B5 and R5G6B5 in turn and then falls back to slot 6.
    // A null usableTexture also leads directly to the slot.
    const Choice& choice = kChoices[colorType >= 0 && colorType <= 4 ? colorType : 4];
    for (D3DFORMAT candidate : choice.candidates)
        if (candidate != D3DFMT_UNKNOWN && usableTexture && usableTexture(candidate)) return candidate;
    return static_cast<D3DFORMAT>(g_D3D9Caps.TextureFormatTable[choice.slot]);
}

namespace {
// Asks about a plain texture (usage 0) next to the current back buffer format, on the chosen
// display or on adapter 0 when none is chosen.
bool UsableAsTexture(D3DFORMAT format) {
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    return CheckD3D9DeviceFormat(s.displayChosen ? UINT(s.chosenDisplay) : 0, g_D3D9Caps.backBufferFormat, 0,
                                 D3DRTYPE_TEXTURE, format) == D3D_OK;
}
} // namespace

// Makes the surface that drawing goes to in place of the back buffer, and returns at once if it
// exists. Without multisampling it is level 0 of a texture; with multisampling, or if that texture
// cannot be made, it is a plain render target. The current picture is then copied in, the back
// buffer blackened and the new surface bound as target 0.
int Graphics_D3D9_CreateSubBackBuffer() {
    if (O.subBackSurface) return 0;
    if (!IsD3D9DeviceCreated()) return -1;
    // Waiting vertices and models belong to the picture drawn so far, so they must reach the back
    // buffer before it is copied below.
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    Graphics_D3D9_EndScene();
    const ScreenSettings& screen = g_GraphicsSystemState.screen;
    const bool palette = screen.paletteScreenEmulation != 0;
    // The settings themselves are changed, and the multisample type is read from them further
    // down, so palette emulation takes the texture branch.
    if (palette) g_GraphicsSystemState.screen.multisampleCount = 0, g_GraphicsSystemState.screen.multisampleQuality = 0;
    int w, h;
    ScreenSize(&w, &h);
    const D3DFORMAT format =
        palette ? ChooseD3D9PaletteScreenFormat(screen.paletteScreenColorType, UsableAsTexture) : g_D3D9Caps.backBufferFormat;
    const D3DMULTISAMPLE_TYPE multisample = static_cast<D3DMULTISAMPLE_TYPE>(g_GraphicsSystemState.screen.multisampleCount);
    if (multisample == D3DMULTISAMPLE_NONE) {
        int tw = w, th = h;
        // The texture may be larger than the screen: 800x600 becomes 1024x1024 when powers of two
        // are required. subBackWidth and subBackHeight then hold the texture's size.
        if (g_GraphicsSystemState.powerOfTwoRequired) tw = PowerOfTwoAtLeast(w), th = PowerOfTwoAtLeast(h);
        if (FAILED(CreateD3D9Texture(tw, th, 1, palette ? 0 : D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                     &O.subBackTexture, nullptr))) {
            // Without palette emulation this failure is only logged, and the render target further
            // down takes the texture's place.
            O.subBackTexture = nullptr;
            AddLogLineFormat(L"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                             static_cast<int>(format), tw, th);
        } else {
            O.subBackWidth = tw, O.subBackHeight = th;
            // The surface carries a reference of its own besides the texture's, so both pointers
            // have to be released, as Graphics_D3D9_Terminate does.
            if (FAILED(GetD3D9TextureSurfaceLevel(O.subBackTexture, 0, &O.subBackSurface))) {
                O.subBackSurface = nullptr;
                AddLogLine(L"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
                return -1;
            }
        }
    }
    // Under palette emulation the sub back buffer only receives the
    // converted software screen: no render target, nothing copied in.
    if (!O.subBackSurface && !palette) {
        if (FAILED(CreateD3D9RenderTarget(w, h, format, multisample, g_GraphicsSystemState.screen.multisampleQuality, FALSE,
                                          &O.subBackSurface, nullptr))) {
            O.subBackSurface = nullptr;
            AddLogLine(L"サブバックバッファの作成に失敗しました\n");
            return -1;
        }
        O.subBackWidth = w, O.subBackHeight = h;
    }
    O.subBackFormat = format;
    if (g_D3D9Caps.backBuffer && !palette)
        StretchD3D9Rect(g_D3D9Caps.backBuffer, nullptr, O.subBackSurface, nullptr, D3DTEXF_NONE);
    if (g_D3D9Caps.backBuffer) ColorFillD3D9SurfaceRaw(g_D3D9Caps.backBuffer, nullptr, D3DCOLOR_XRGB(0, 0, 0));
    if (palette) return 0;
    // Forcing makes the cache send the target even if it believes it is already set. The earlier
    // value is put back rather than 0, so that a caller who is forcing goes on doing so.
    const int saved = g_D3D9StateCache.forceApply;
    g_D3D9StateCache.forceApply = 1;
    Graphics_D3D9_StateCache_SetRenderTarget(O.subBackSurface, 0);
    g_D3D9StateCache.forceApply = saved;
    return 0;
}

// Fills a volume in system memory and has the device copy it into one in the default pool, which
// cannot be locked directly. Both come from the same helper and so match in size and format, as
// the copy requires.
int Graphics_D3D9_CreateBrightnessLookupTexture() {
    IDirect3DVolumeTexture9* system = nullptr;
    auto fail = [&](const wchar_t* line) {
        AddLogLine(line);
        Release(&system);
        Release(&O.brightnessVolume);
        return -1;
    };
    Release(&O.brightnessVolume);
    if (FAILED(CreateD3D9LookupVolumeTexture(D3DPOOL_DEFAULT, &O.brightnessVolume))) {
        // Nulled before fail runs, so that its Release does not touch a pointer left by the failed
        // call.
        O.brightnessVolume = nullptr;
        return fail(L"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
    }
    if (FAILED(CreateD3D9LookupVolumeTexture(D3DPOOL_SYSTEMMEM, &system))) {
        system = nullptr;
        return fail(L"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
    }
    D3DLOCKED_BOX box = {};
    if (FAILED(LockD3D9VolumeBoxRaw(system, 0, &box, nullptr, 0)))
        return fail(L"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
    // The driver may pad rows and slices, so the filler gets both pitches from the lock and must
    // not assume tightly packed texels.
    FillBrightnessVolume(static_cast<uint8_t*>(box.pBits), size_t(box.RowPitch), size_t(box.SlicePitch));
    UnlockD3D9VolumeBoxRaw(system, 0);
    UpdateD3D9TextureRaw(system, O.brightnessVolume);
    Release(&system);
    return 0;
}

// The steps up to the depth buffer can fail the start, and each failure unwinds through
// ShutDownObjects. The results of the shader, declaration, brightness and sub back buffer steps
// are not checked, so the start goes on without them.
int Graphics_D3D9_Initialize() {
    g_GraphicsSystemState.gpuInterfaceInUse = 0;
    auto fail = [] {
        ShutDownObjects();
        return -1;
    };
    if (LoadD3D9Library() < 0 || CreateDirectDrawObject(0) < 0) return fail();
    // The setting for the older interface keeps the Ex interface out for good.
    if (g_GraphicsDeviceSettings.direct3D9WithoutEx) g_D3D9.exForbidden = 1;
    // A result of -2 from the device step goes round again, beginning with the Direct3D object;
    // any other nonzero result ends the start.
    for (;;) {
        if (CreateDirect3D9Object() != 0) return fail();
        const int created = Graphics_D3D9_Device_Create();
        if (created == -2) continue;
        if (created != 0) return fail();
        break;
    }
    if (Graphics_D3D9_CreateDepthBuffer() < 0) return fail();
    Graphics_D3D9_Shader_CreateBase();
    if (g_GraphicsSystemState.programmableShaders) {
        Graphics_D3D9_VertexDecl_CreateAll();
        Graphics_D3D9_CreateBrightnessLookupTexture();
        if (ExclusiveFullScreen()) Graphics_D3D9_CreateSubBackBuffer();
    }
    InstallD3D9GraphDevice();
    g_GraphicsSystemState.gpuInterfaceInUse = 1;
    return 0;
}

// Releases what was made from the device before the device itself, then the interface objects, and
// the library after them. The dispatch is reset at the end, so later graph calls no longer go to
// this back end.
int Graphics_D3D9_Terminate() {
    MDL_ReleaseAllDeviceBuffers();
    Graphics_D3D9_VertexDecl_ReleaseAll();
    Graphics_D3D9_Shader_ReleaseAll();
    RestoreDesktopMode();
    Release(&O.depthBuffer);
    Release(&O.subBackSurface);
    Release(&O.subBackTexture);
    Release(&g_D3D9Caps.backBuffer);
    Release(&O.brightnessVolume);
    // The cache keeps these pointers without a reference of its own. Left in place, they could
    // match a surface made later at the same address, and the set would be skipped.
    for (auto*& target : g_D3D9StateCache.renderTarget) target = nullptr;
    ReleaseD3D9Device();
    g_D3D9Batch.sceneOpen = 0;
    ReleaseDirect3D9Object();
    ReleaseDirectDrawObject();
    FreeD3D9Library();
    ResetGraphDeviceDispatch();
    g_GraphicsSystemState.gpuInterfaceInUse = 0;
    return 0;
}

// Direct3D 9 refuses to reset a device while default-pool objects exist, so this runs before a
// reset and Graphics_D3D9_RestoreAllObjects after it. The upload pool goes last here and comes
// back first there.
int Graphics_D3D9_ReleaseAllObjects() {
    ForEachGraphImage([](GraphImage* image) {
        ReleaseImageTexturesOnDevice(image);
        // A movie's decoder must know that what it drew into is gone.
        if (image->movie > 0) MarkMovieSurfaceLost(image->movie);
    });
    Graphics_D3D9_ReleaseHandleBuffers();
    Graphics_D3D9_ReleaseAllShaderObjects();
    Graphics_D3D9_UploadPool_ReleaseObjects();
    return 0;
}

int Graphics_D3D9_RestoreAllObjects() {
    Graphics_D3D9_UploadPool_RestoreObjects();
    ForEachGraphImage([](GraphImage* image) { CreateImageTexturesOnDevice(image, 0); });
    Graphics_D3D9_RestoreHandleBuffers();
    Graphics_D3D9_RestoreAllShaderObjects();
    return 0;
}

int Graphics_D3D9_ResetPixelCentreProbe() {
    O.pixelCentreProbeDone = 0;
    return 0;
}

// Returns a pointer into a static table, valid for the life of the program and not to be freed, or
// null for a code not listed, such as the DXT formats.
const ColorFormat* Graphics_D3D9_GetColorFormatFromD3DFormat(D3DFORMAT format) {
    struct Entry {
        D3DFORMAT format;
        // Packed formats give their total bits and channel masks and leave the channel fields 0:
        // D3DFMT_R5G6B5 has 16 bits with red in 0xF800.
        int bits;
        uint32_t r, g, b, a;
        // The rows without masks use these instead: D3DFMT_G16R16F has 2 channels of 16 bits in
        // floating point.
        int channels, channelBits, isFloat;
    };
    // Row i describes formats[i], so both arrays and both loops must keep the same length.
    static const Entry kEntries[26] = {
        {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
        {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0, 0, 0, 0},
        {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0, 0, 0, 0},
        {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000, 0, 0, 0},
        {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000, 0, 0, 0},
        {D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x3, 0, 0, 0, 0},
        {D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x3, 0xFF00, 0, 0, 0},
        {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0, 0, 0, 0},
        {D3DFMT_A2B10G10R10, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000, 0, 0, 0},
        {D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
        {D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0},
        {D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, 0, 0, 0},
        {D3DFMT_A16B16G16R16, 0, 0, 0, 0, 0, 4, 16, 0},
        {D3DFMT_A16B16G16R16F, 0, 0, 0, 0, 0, 4, 16, 1},
        {D3DFMT_A32B32G32R32F, 0, 0, 0, 0, 0, 4, 32, 1},
        {D3DFMT_L8, 0, 0, 0, 0, 0, 1, 8, 0},
        {D3DFMT_L16, 0, 0, 0, 0, 0, 1, 16, 0},
        {D3DFMT_R16F, 0, 0, 0, 0, 0, 1, 16, 1},
        {D3DFMT_R32F, 0, 0, 0, 0, 0, 1, 32, 1},
        {D3DFMT_A8L8, 0, 0, 0, 0, 0, 2, 8, 0},
        {D3DFMT_V8U8, 0, 0, 0, 0, 0, 2, 8, 0},
        {D3DFMT_G16R16, 0, 0, 0, 0, 0, 2, 16, 0},
        {D3DFMT_G16R16F, 0, 0, 0, 0, 0, 2, 16, 1},
        {D3DFMT_G32R32F, 0, 0, 0, 0, 0, 2, 32, 1},
    };
    static ColorFormat formats[26];
    static bool built = false;
    // Built on the first call. The flag has no lock and relies on the main-thread rule.
    if (!built) {
        for (int i = 0; i < 26; ++i) {
            const Entry& e = kEntries[i];
            SetColorFormatFromMasks(&formats[i], e.bits, e.r, e.g, e.b, e.a, e.channels, e.channelBits, e.isFloat);
        }
        built = true;
    }
    for (int i = 0; i < 26; ++i)
        if (kEntries[i].format == format) return &formats[i];
    return nullptr;
}

// StretchRect from a multisampled surface to a plain one averages the samples, which is the
// resolve. The result is not checked; the return value is 0 in any case.
int Graphics_D3D9_ResolveRenderTargetSurface(IDirect3DSurface9* multisampleSurface, IDirect3DSurface9* target) {
    StretchD3D9Rect(multisampleSurface, nullptr, target, nullptr, D3DTEXF_NONE);
    return 0;
}

int Graphics_D3D9_CheckCompressedImageConversion(const TextureFormatRequest* request, int kind, int* expand,
                                                 int alphaKind, int* expandAlpha) {
    // Gives 1 if an image of kind k has to be expanded before upload. Kinds outside 1 to 7 are not
    // compressed and give 0; a missing request or one without a block kind gives 1.
    auto needs = [&](int k) -> int {
        if (k < 1 || k > 7) return 0;
        if (!request || !request->blockKind) return 1;
        // The device has block formats for DXT1 to DXT5 only: the BC7 kinds
        // are always expanded before upload.
        if (k > 5) return 1;
        const int index = GetTextureFormatIndex(request);
        // The digit is built from the kind, so kind 3 becomes DXT3. If the slot the request maps
        // to holds that code, the blocks can be uploaded as they are; a different format or an
        // index out of range means expanding.
        const DWORD fourcc = MAKEFOURCC('D', 'X', 'T', '0' + k);
        return index >= 0 && index < kD3D9TextureFormatSlots &&
                       static_cast<DWORD>(g_D3D9Caps.TextureFormatTable[index]) == fourcc
                   ? 0
                   : 1;
    };
    if (expand) *expand = needs(kind);
    if (expandAlpha) *expandAlpha = alphaKind >= 0 ? needs(alphaKind) : 0;
    return 0;
}

} // namespace DuZiz
