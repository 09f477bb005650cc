/*
 * Chooses how frames reach the display and carries that choice through start, release, restore and
 * termination. CreateGraphicsDevice tries Direct3D 11, then Direct3D 9, then settles for
 * GraphicsApiType 0, where a DirectDraw object and, if needed, a changed display mode take the
 * place of a device. Later calls use GraphicsApiType to find the back end and forward through one
 * of its slots. ReleaseGraphicsDevice notes the interface it let go for the next
 * RestoreGraphicsDevice. The settings that steer the choice are read during creation, so they must
 * be set before it.
 */
#include "graphics/gpu/graphics_device.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graph/display_modes.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "core/async_load.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/win_wrappers.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include <ddraw.h>
#include <cstring>

namespace DuZiz {

GraphicsDeviceSettings g_GraphicsDeviceSettings = {};

namespace {
// Owned here: replaced only through CreateDirectDrawObject and ReleaseDirectDrawObject, and null
// while there is none. The two getters lend the pointer without adding a reference.
IDirectDraw7* g_directDraw = nullptr;
// The interface whose device `ReleaseGraphicsDevice` let go (0 none): the
// back end's release clears the in-use flag, yet the next restore must
// bring that interface back rather than take the path without one.
int g_releasedInterface = 0;

const GUID kClsidDirectDraw7 = {0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
const GUID kIidDirectDraw7 = {0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

int Log(const wchar_t* text) { return LibraryModules.AddLogLine(text); }

bool LibraryInitialised() { return g_LibrarySystem.started != 0; }

// A back end's life-cycle slot, or null.
template <class Slot> Slot BackEndSlot(int apiType, Slot GraphicsBackEnd::*slot) {
    const GraphicsBackEnd* b = GetGraphicsBackEnd(apiType);
    return b ? b->*slot : nullptr;
}

// GraphicsApiType keeps the tried type even when the start fails, so the caller must set it again.
// A missing back end or slot gives -1 here, not the 0 of ActiveSlot, because the choice has to
// fall through to the next interface.
int StartBackEnd(int apiType) {
    GraphicsApiType = apiType;
    auto start = BackEndSlot(apiType, &GraphicsBackEnd::InitializeHardware);
    return start ? start() : -1;
}

// Forbidding Direct3D 11 is what makes CreateGraphicsDevice go straight to back end 1. The second
// setting is stored inverted: useEx 0 gives direct3D9WithoutEx 1.
void SelectDirect3D9(int useEx) {
    g_GraphicsDeviceSettings.direct3D11Forbidden = 1;
    g_GraphicsDeviceSettings.direct3D9WithoutEx = useEx ? 0 : 1;
}

// An empty slot counts as nothing to do and gives 0, so callers can't tell it from a step that
// succeeded.
int ActiveSlot(int (*GraphicsBackEnd::*slot)()) {
    auto f = BackEndSlot(GraphicsApiType, slot);
    return f ? f() : 0;
}

// Full screen at the desktop's own mode without a 3D interface: the window
// covers the display in use, whose rectangle the full-screen mouse mapping
// subtracts (a device takes it when it is made). A changed display mode is
// the primary display's, at the desktop's corner, and keeps the rectangle.
void TakeDesktopFullScreenDisplay() {
    if (g_GraphicsSystemState.screen.effectiveFullScreenMode == 0) StoreWindowDisplayRect();
}
} // namespace

int CreateGraphicsDevice() {
    g_releasedInterface = 0;
    if (!GetGraphicsBackEnd(2)) RegisterDirect3D11BackEnd();
    if (!g_GraphicsSystemState.softwareRenderingRequested) {
        if (!g_GraphicsDeviceSettings.direct3D11Forbidden && StartBackEnd(2) == 0) return 0;
        if (StartBackEnd(1) == 0) return 0;
        GraphicsApiType = 0;
    }
    // From here on there is no 3D interface. A DirectDraw object that can't be made is tolerated:
    // the vertical-blank functions check for null and frames are then shown without that wait.
    GraphicsApiType = 0;
    TakeDesktopFullScreenDisplay();
    CreateDirectDrawObject();
    if (!IsWindowedMode() && g_GraphicsSystemState.screen.effectiveFullScreenMode != 0) {
        if (ChangeDisplayMode() < 0) {
            ReleaseDirectDrawObject();
            return -1;
        }
    }
    // Comes after the mode change, so the measured period is that of the display mode the frames
    // will be shown in.
    MeasureVSyncInterval();
    return 0;
}

int PostInitializeGraphicsDevice() {
    if (GraphicsApiType != 1 && GraphicsApiType != 2) return 0;
    return ActiveSlot(&GraphicsBackEnd::PostInitialize) < 0 ? -1 : 0;
}

int ReinitializeDeviceStates() { return ActiveSlot(&GraphicsBackEnd::ReinitializeStates); }

// Only the Direct3D 11 result reaches the caller; the other two paths return 0. The display
// records and the record of the shown picture are dropped in each case, so a later start lists the
// displays afresh and copies its first frame.
int TerminateGraphicsDevice() {
    int result = 0;
    if (GraphicsApiType == 2) {
        result = ActiveSlot(&GraphicsBackEnd::TerminateHardware);
    } else if (GraphicsApiType == 1) {
        ActiveSlot(&GraphicsBackEnd::TerminateHardware);
    } else {
        // The device-less path's own objects: the DirectDraw object and a
        // display mode changed for full screen go with it.
        ReleaseDirectDrawObject();
        if (g_GraphicsDeviceSettings.displayModeChanged) {
            EnsureWindowsApi();
            // A null mode brings back the display mode stored in the registry. Clearing the flag
            // keeps a second termination from switching again.
            if (WinApi.ChangeDisplaySettingsA) WinApi.ChangeDisplaySettingsA(nullptr, 0);
            g_GraphicsDeviceSettings.displayModeChanged = 0;
        }
    }
    FreeDisplayInfo();
    ForgetShownPicture();
    return result;
}

int GetActiveGraphicsInterface() { return g_GraphicsSystemState.gpuInterfaceInUse ? GraphicsApiType : 0; }

// The interface must be read before the release, which clears the flag it depends on. A second
// release finds no active interface and leaves the earlier note standing.
int ReleaseGraphicsDevice() {
    const int active = GetActiveGraphicsInterface();
    const int result = ActiveSlot(&GraphicsBackEnd::ReleaseDevice);
    if (active == 1 || active == 2) g_releasedInterface = active;
    return result;
}

int RestoreGraphicsDevice(int modeChange, int width, int height, int colorBits, int refreshRate) {
    EnsureWindowsApi();
    // Lets pending asynchronous loads finish before any device object is replaced. The main-thread
    // calls are run inside the loop because a load may be waiting for one of them. The sleep gives
    // way to other threads: 2 ms on a single processor, otherwise just the rest of the time slice.
    while (LibraryModules.GetAsyncLoadRequestCount() > 0) {
        LibraryModules.ProcessMainThreadCalls();
        if (WinApi.Sleep) WinApi.Sleep(g_WindowState.processorCount <= 1 ? 2 : 0);
    }
    const int released = g_releasedInterface;
    g_releasedInterface = 0;
    // After ReleaseGraphicsDevice the in-use flag is 0 but the note is, say, 2, so the restore
    // still goes to the back end. GraphicsApiType, which the release leaves to the back end, picks
    // which one.
    if (g_GraphicsSystemState.gpuInterfaceInUse || released) {
        if (GraphicsApiType != 1 && GraphicsApiType != 2) return 0;
        auto restore = BackEndSlot(GraphicsApiType, &GraphicsBackEnd::RestoreDevice);
        const int result = restore ? restore(modeChange, width, height, colorBits, refreshRate) : 0;
        // A back end's restore releases through the same call: nothing is
        // left released once it has run.
        g_releasedInterface = 0;
        return result;
    }
    // The path without an interface: the old DirectDraw object goes, the new screen settings are
    // stored, and only then are the display rectangle, the object and the mode set up from them.
    // Here, unlike in CreateGraphicsDevice, a missing DirectDraw object fails the call.
    ReleaseDirectDrawObject();
    ScreenSettings& s = g_GraphicsSystemState.screen;
    if (modeChange) {
        SetScreenSize(width, height);
        s.colorBitDepth = colorBits;
        s.refreshRate = refreshRate;
    }
    s.effectiveFullScreenMode = s.requestedFullScreenMode;
    TakeDesktopFullScreenDisplay();
    if (CreateDirectDrawObject() < 0) return -1;
    if (!IsWindowedMode() && s.effectiveFullScreenMode != 0 && ChangeDisplayMode() < 0) {
        ReleaseDirectDrawObject();
        return -1;
    }
    MeasureVSyncInterval();
    return 0;
}

int IsGraphicsDeviceCreated() {
    if (GraphicsApiType != 1 && GraphicsApiType != 2) return 0;
    return ActiveSlot(&GraphicsBackEnd::IsDeviceCreated) ? 1 : 0;
}

// Only Direct3D 11 is judged by its device. Direct3D 9 and the path without an interface count as
// ready once the DirectDraw object exists.
int IsDisplayDeviceReady() {
    if (!QueryMainWindow()) return 0;
    if (g_GraphicsSystemState.gpuInterfaceInUse && GraphicsApiType == 2) return IsGraphicsDeviceCreated();
    return g_directDraw ? 1 : 0;
}

int CheckD3D9DeviceLost() { return GraphicsApiType == 1 ? ActiveSlot(&GraphicsBackEnd::CheckDeviceLost) : 0; }

int ReleaseIdleUploadBuffers() {
    return GraphicsApiType == 1 ? ActiveSlot(&GraphicsBackEnd::ReleaseIdleUploads) : 0;
}

int SetDirect3D11Allowed(int allow) {
    if (LibraryInitialised()) return -1;
    g_GraphicsDeviceSettings.direct3D11Forbidden = allow == 0 ? 1 : 0;
    return 0;
}

int SetUseHardwareGraphics(int use) {
    if (LibraryInitialised()) return -1;
    g_GraphicsSystemState.softwareRenderingRequested = use == 0 ? 1 : 0;
    return 0;
}

int SelectDirect3D9WithoutEx() {
    if (LibraryInitialised()) return -1;
    RequestHardwareRendering(1);
    SelectDirect3D9(0);
    return 0;
}

int SelectDirect3D9Forward(int useEx) {
    SelectDirect3D9(useEx);
    return 0;
}

int SetDeviceDialogBoxMode(int flag) {
    if (GraphicsApiType != 1) return 0;
    auto f = BackEndSlot(1, &GraphicsBackEnd::SetDialogBoxMode);
    return f ? f(flag) : 0;
}

// The flag is stored even without a device. On a live Direct3D 9 device the mode is first switched
// off and then on for a flag of exactly 1; other values leave it off.
int SetFullScreenDialogMode(int flag) {
    g_GraphicsDeviceSettings.fullScreenDialog = flag;
    if (g_GraphicsSystemState.gpuInterfaceInUse && GraphicsApiType == 1 && IsGraphicsDeviceCreated()) {
        SetDeviceDialogBoxMode(0);
        if (flag == 1) SetDeviceDialogBoxMode(1);
    }
    return 0;
}

int GetFullScreenDialogMode() { return g_GraphicsDeviceSettings.fullScreenDialog; }

IDirectDraw7* QueryDirectDrawObject() { return g_directDraw; }
IDirectDraw7* GetDirectDrawObject() { return g_directDraw; }

// Releases the old object first, so a failure at any step leaves none. The new one is stored only
// after Initialize succeeds, which an object made through COM needs before use.
int CreateDirectDrawObject(int forWindow) {
    ReleaseDirectDrawObject();
    Log(L"DirectDraw オブジェクトの取得を行います....  ");
    void* object = nullptr;
    HRESULT hr = WinCoCreateInstance(kClsidDirectDraw7, nullptr, CLSCTX_ALL, kIidDirectDraw7, &object, 0);
    if (FAILED(hr) || object == nullptr) {
        LibraryModules.AddErrorLogLine(0x01020001, L"オブジェクトの取得に失敗しました\n");
        return -1;
    }
    IDirectDraw7* dd = static_cast<IDirectDraw7*>(object);
    Log(L"成功\n");
    Log(L"引き続き初期化処理... ");
    if (FAILED(dd->Initialize(nullptr))) {
        LibraryModules.AddErrorLogLine(0x01020002, L"DirectDrawオブジェクトの初期化に失敗しました\n");
        dd->Release();
        return -1;
    }
    Log(L"初期化に成功しました\n");
    g_directDraw = dd;
    dd->SetCooperativeLevel(forWindow ? static_cast<HWND>(QueryMainWindow()) : nullptr, DDSCL_NORMAL);
    return 0;
}

int ReleaseDirectDrawObject() {
    if (g_directDraw) {
        g_directDraw->Release();
        g_directDraw = nullptr;
    }
    return 0;
}

// Tries up to three forms of the mode, each asking for less than the one before. Every exit must
// undo the log indent taken here.
int ChangeDisplayMode() {
    EnsureWindowsApi();
    ScreenSettings& s = g_GraphicsSystemState.screen;
    ModuleLogFormat(false, L"画面モードの変更処理を開始します %u x %u  %u bit ", unsigned(s.width), unsigned(s.height),
                    unsigned(s.colorBitDepth));
    LibraryModules.IncreaseLogIndent();
    // Must run before fullScreenDisplayMode is read below, for the colour depth check and for the
    // size requested.
    SetupFullScreenResolution();
    const int bits = s.fullScreenDisplayMode[2];
    if (bits != 16 && bits != 32) {
        Log(L"失敗しました\n");
        LibraryModules.AddErrorLogLine(0x01020003, L"DAvarerが対応していない画面カラーモードが指定されました\n");
        LibraryModules.DecreaseLogIndent();
        return -1;
    }
    Log(L"画面解像度を変更します... ");
    DEVMODEA mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = 156;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmBitsPerPel = DWORD(s.colorBitDepth);
    mode.dmPelsWidth = DWORD(s.fullScreenDisplayMode[0]);
    mode.dmPelsHeight = DWORD(s.fullScreenDisplayMode[1]);
    // A refresh rate of 0 means no wish: without its bit in dmFields the system ignores the
    // frequency and chooses one itself.
    if (s.refreshRate != 0) {
        mode.dmDisplayFrequency = DWORD(s.refreshRate);
        mode.dmFields |= DM_DISPLAYFREQUENCY;
    }
    // Captures the mode by reference, so each retry sends the fields as edited since the last
    // attempt.
    auto change = [&](DWORD flags) {
        return WinApi.ChangeDisplaySettingsA && WinApi.ChangeDisplaySettingsA(&mode, flags) == DISP_CHANGE_SUCCESSFUL;
    };
    bool ok = change(CDS_FULLSCREEN);
    // For example, 640 x 480 at 16 bits and 75 Hz is asked for again without the 75 Hz, and the
    // stored rate drops to 0. If that fails too, software rendering alone goes on to try 32 bits.
    if (!ok) {
        mode.dmFields &= ~DWORD(DM_DISPLAYFREQUENCY);
        s.refreshRate = 0;
        ok = change(0);
    }
    if (!ok && g_GraphicsSystemState.softwareRenderingRequested) {
        mode.dmBitsPerPel = 32;
        ok = change(0);
    }
    if (!ok) {
        LibraryModules.AddErrorLogLine(0x01020004, L"画面モードの変更に失敗しました\n");
        LibraryModules.DecreaseLogIndent();
        return -1;
    }
    // Makes TerminateGraphicsDevice put the desktop's mode back.
    g_GraphicsDeviceSettings.displayModeChanged = 1;
    Log(L"成功しました\n");
    // While this is above 0, PresentScreen paints the display black before its copy and doesn't
    // skip the frame as already shown.
    g_GraphicsDeviceSettings.fullScreenClearCount = 10;
    LibraryModules.DecreaseLogIndent();
    return 0;
}

} // namespace DuZiz
