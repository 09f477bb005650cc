#include "graphics/gpu/present_screen.h"
#include "graphics/d3d9/d3d9_present.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/display_modes.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/change_watch.h"
#include "graphics/soft/memimg.h"
#include "core/clocks.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/win_api.h"
#include "core/win_wrappers.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include <ddraw.h>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

namespace DuZiz {

VSyncPeriod g_VSyncPeriod = {-1, 0};

namespace {
void SleepMs(DWORD ms) {
    if (WinApi.Sleep) WinApi.Sleep(ms);
}

void WaitBlank(IDirectDraw7* dd) { dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr); }
} // namespace

void MeasureVSyncInterval() {
    EnsureWindowsApi();
    g_VSyncPeriod.period = -1;
    IDirectDraw7* dd = GetDirectDrawObject();
    if (dd) {
        const int64_t threshold = MillisecondsToTimerCount(1);
        WaitBlank(dd);
        int64_t previous = GetRawTimerCount();
        int64_t previousInterval = 0, sum = 0;
        int run = 0;
        for (int i = 0; i < 60; ++i) {
            WaitBlank(dd);
            int64_t now = GetRawTimerCount();
            int64_t interval = now - previous;
            int64_t difference = interval - previousInterval;
            if (difference < 0) difference = -difference;
            if (difference < threshold) {
                sum += interval;
                ++run;
            } else {
                sum = 0;
                run = 0;
            }
            previousInterval = interval;
            previous = now;
            SleepMs(5);
            if (run >= 10) {
                g_VSyncPeriod.period = sum / run;
                break;
            }
        }
    }
    WaitForVSync();
}

void WaitForVSync() {
    IDirectDraw7* dd = GetDirectDrawObject();
    if (!dd) return;
    EnsureWindowsApi();
    const int64_t wait = g_VSyncPeriod.period >= 0 ? g_VSyncPeriod.period - MillisecondsToTimerCount(3)
                                                   : MillisecondsToTimerCount(4);
    if (GetRawTimerCount() - g_VSyncPeriod.lastBlank >= wait) {
        WaitBlank(dd);
        g_VSyncPeriod.lastBlank = GetRawTimerCount();
        SleepMs(0);
        return;
    }
    SleepMs(0);
    while (GetRawTimerCount() - g_VSyncPeriod.lastBlank < wait) SleepMs(1);
    WaitBlank(dd);
    g_VSyncPeriod.lastBlank = GetRawTimerCount();
}

void ComputeWindowModeDestination(int otherWindow, int out[4]) {
    int sw = 0, sh = 0;
    GetScreenSizeOrDefault(&sw, &sh);
    const WindowState& w = g_WindowState;
    auto factor = [](double s) { return s > 0 ? s : 1.0; };
    if (otherWindow) {
        out[0] = out[1] = 0;
        out[2] = int(sw * factor(w.scaleX) * factor(w.userScaleX));
        out[3] = int(sh * factor(w.scaleY) * factor(w.userScaleY));
        return;
    }
    // The scale the window code shows the screen at, as the software copy
    // and the mouse positions take it: while maximised the largest that
    // fits the maximised client area, not the scale stored for the normal
    // window.
    double sx = 1.0, sy = 1.0;
    GetWindowScale(&sx, &sy);
    const int width = int(sw * sx), height = int(sh * sy);
    const bool fitted = w.fitClientSize || w.fitWindowSize;
    int left = 0, top = 0;
    if (w.maximized && !fitted) {
        const int* c = w.maxClientRect;
        left = (c[2] - width - c[0]) / 2;
        top = (c[3] - height - c[1]) / 2;
    }
    if (w.toolbar) top = fitted ? w.toolbarHeight : w.clientRect[3] - w.clientRect[1] - height;
    out[0] = left;
    out[1] = top;
    out[2] = left + width;
    out[3] = top + height;
}

namespace {
// What the window shows since the last copy: the form of that copy (the
// call, its rectangles and the pixels' description) and the screen's
// pixels as copied. A frame that would copy the same pixels the same way
// onto a window that has not been painted since is already on show, and
// the copy is left out. A paint (WM_PAINT) means part of the window may
// have lost its picture, so the next frame is copied whatever it holds;
// so is every frame onto a window that is not the library's own, whose
// paints are not seen here.
struct CopyForm {
    int call;                       // 1 SetDIBitsToDevice, 2 StretchDIBits
    int x, y, width, height;        // destination
    int sourceWidth, sourceHeight;  // rows and columns taken from the screen
    void* window;
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

struct ShownPicture {
    bool valid = false;
    unsigned paintCount = 0;
    CopyForm form;
    std::vector<uint32_t> words;    // the screen's rows, each padded to whole words
};
ShownPicture g_shown;

// Which full take of the screen the kept rows come from: the change watch
// of the screen answers for the latest only.
uint64_t g_shownTake = 0;

// True when the rows equal the kept ones. Either way the kept rows are the
// screen's afterwards: from the first row that differs on, the rest is
// copied, so one pass over the screen serves both.
bool SameAsShownAndKeepWhole(const MEMIMG* screen, int rowBytes, std::vector<uint32_t>& kept) {
    const size_t rowWords = (size_t(rowBytes) + 3) / 4;
    const size_t rows = size_t(screen->height);
    if (kept.size() != rowWords * rows) {
        kept.assign(rowWords * rows, 0);
        for (size_t r = 0; r < rows; ++r)
            std::memcpy(&kept[r * rowWords], screen->pixels + r * screen->store->pitch, size_t(rowBytes));
        return false;
    }
    const size_t fullWords = size_t(rowBytes) / 4, tailBytes = size_t(rowBytes) % 4;
    for (size_t r = 0; r < rows; ++r) {
        const uint8_t* row = screen->pixels + r * screen->store->pitch;
        uint32_t* keptRow = &kept[r * rowWords];
        bool same = tailBytes == 0 || std::memcmp(row + fullWords * 4, keptRow + fullWords, tailBytes) == 0;
        size_t i = 0;
        for (; same && i + 4 <= fullWords; i += 4) {
            uint32_t w[4];
            std::memcpy(w, row + i * 4, sizeof w);
            same = ((w[0] ^ keptRow[i]) | (w[1] ^ keptRow[i + 1]) | (w[2] ^ keptRow[i + 2]) |
                    (w[3] ^ keptRow[i + 3])) == 0;
        }
        for (; same && i < fullWords; ++i) {
            uint32_t w;
            std::memcpy(&w, row + i * 4, 4);
            same = w == keptRow[i];
        }
        if (same) continue;
        for (; r < rows; ++r)
            std::memcpy(&kept[r * rowWords], screen->pixels + r * screen->store->pitch, size_t(rowBytes));
        return false;
    }
    return true;
}

// The same, looking only where the screen's writers marked a change since
// the last comparison, when the watch can tell; the rest of the screen
// still holds the kept rows.
bool SameAsShownAndKeep(const MEMIMG* screen, int rowBytes, std::vector<uint32_t>& kept) {
    const size_t rowWords = (size_t(rowBytes) + 3) / 4;
    bool same = true;
    const size_t bytes = screen->store->format->bytesPerPixel;
    const bool known = kept.size() == rowWords * size_t(screen->height) &&
                       soft::ForChangedRects(soft::WatchSlot::ShownPicture, screen, g_shownTake, [&](const IntRect& r) {
                           const size_t from = size_t(r.left) * bytes;
                           const size_t to = std::min(size_t(r.right) * bytes, size_t(rowBytes));
                           if (to <= from) return;
                           for (int y = r.top; y < r.bottom; ++y) {
                               const uint8_t* row = screen->pixels + std::ptrdiff_t(y) * screen->store->pitch + from;
                               uint8_t* keptRow = reinterpret_cast<uint8_t*>(&kept[size_t(y) * rowWords]) + from;
                               if (std::memcmp(row, keptRow, to - from) == 0) continue;
                               same = false;
                               std::memcpy(keptRow, row, to - from);
                           }
                       });
    if (!known) {
        same = SameAsShownAndKeepWhole(screen, rowBytes, kept);
        ++g_shownTake;
    }
    soft::WatchViewChanges(soft::WatchSlot::ShownPicture, screen, g_shownTake);
    return same;
}

// A screen that keeps changing is not watched for a while: after this many
// changed frames in a row, this many frames are copied without comparing
// (nor keeping) their pixels, so a moving game pays for the comparison on
// few frames only; a game that has come to rest is skipped again within a
// second.
constexpr int kChangedFramesBeforeRest = 8;
constexpr int kUnwatchedFrames = 60;
int g_changedInARow = 0;
int g_unwatchedLeft = 0;

// True when the copy of this form would show what the window already
// shows; otherwise the record becomes this copy's (or, while the screen is
// not watched, no record is kept).
bool AlreadyShown(const CopyForm& form, const MEMIMG* screen, int rowBytes) {
    const unsigned paints = g_WindowState.paintCount;
    // Frames presented while graphics start or change mode, and onto a
    // window that is not the library's own, are always copied.
    const bool watched = g_LibrarySystem.started && !g_GraphicsSystemState.screen.modeChangeInProgress &&
                         form.window == QueryMainWindow();
    if (!watched || g_unwatchedLeft > 0) {
        if (watched) --g_unwatchedLeft;
        g_shown.valid = false;
        return false;
    }
    const bool sameForm = g_shown.valid && std::memcmp(&g_shown.form, &form, sizeof form) == 0 &&
                          g_shown.paintCount == paints;
    bool samePixels = false;
    try {
        samePixels = SameAsShownAndKeep(screen, rowBytes, g_shown.words);
    } catch (const std::bad_alloc&) {
        ForgetShownPicture();
        return false;
    }
    g_shown.form = form;
    g_shown.paintCount = paints;
    g_shown.valid = true;
    if (samePixels) {
        g_changedInARow = 0;
    } else if (++g_changedInARow >= kChangedFramesBeforeRest) {
        g_changedInARow = 0;
        g_unwatchedLeft = kUnwatchedFrames;
    }
    return sameForm && samePixels;
}
// The client area around a picture that does not fill it (the screen
// centred in a maximised window) holds whatever an earlier picture left
// there: nothing else draws into it and the window class erases nothing.
// It is filled with the background colour (black when none is set) on the
// first copy after each paint of the window and whenever the picture, the
// client area or the colour change.
struct MarginsShown {
    bool valid = false;
    unsigned paintCount = 0;
    void* window = nullptr;
    RECT client = {}, picture = {};
    COLORREF colour = 0;
};
MarginsShown g_margins;

void PaintMarginsAroundPicture(HDC dc, void* window, const RECT& client, const RECT& picture) {
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    const int* bg = s.backgroundColor;
    const COLORREF colour = s.backgroundColorSet ? RGB(bg[0], bg[1], bg[2]) : RGB(0, 0, 0);
    const unsigned paints = g_WindowState.paintCount;
    const MarginsShown& m = g_margins;
    if (m.valid && m.paintCount == paints && m.window == window && EqualRect(&m.client, &client) &&
        EqualRect(&m.picture, &picture) && m.colour == colour)
        return;
    RECT bands[4];
    ComputeMarginBands(client, picture, bands);
    HBRUSH created = s.backgroundColorSet ? WinApi.CreateSolidBrush(colour) : nullptr;
    HBRUSH brush = created ? created : static_cast<HBRUSH>(WinApi.GetStockObject(BLACK_BRUSH));
    for (const RECT& band : bands)
        if (band.right > band.left && band.bottom > band.top) WinApi.FillRect(dc, &band, brush);
    if (created) WinApi.DeleteObject(created);
    g_margins = {true, paints, window, client, picture, colour};
}
} // namespace

void ForgetShownPicture() {
    g_shown.valid = false;
    g_margins.valid = false;
    g_changedInARow = 0;
    g_unwatchedLeft = 0;
    std::vector<uint32_t>().swap(g_shown.words);
}

int PresentScreen() {
    GraphicsSystemState& gs = g_GraphicsSystemState;
    if (gs.gpuInterfaceInUse) {
        g_shown.valid = false;   // the back end draws onto the window
        if (GraphicsApiType != 1 && GraphicsApiType != 2) return 0;
        const GraphicsBackEnd* b = ActiveGraphicsBackEnd();
        return b && b->PresentBackEnd ? b->PresentBackEnd() : 0;
    }
    EnsureWindowsApi();
    const ScreenSettings& s = gs.screen;
    const bool windowed = IsWindowedMode() != 0;
    const bool exclusive = !windowed && s.effectiveFullScreenMode != 0;
    int screenW = 0, screenH = 0;
    GetScreenSizeOrDefault(&screenW, &screenH);
    int destW = screenW, destH = screenH, offset = 0;
    if (!exclusive) {
        double sx = 1.0, sy = 1.0;
        GetWindowScale(&sx, &sy);
        destW = int(screenW * sx);
        destH = int(screenH * sy);
        if (QueryToolbarHeight() > 0 && WinApi.GetClientRect && QueryMainWindow()) {
            RECT client = {};
            WinApi.GetClientRect(static_cast<HWND>(QueryMainWindow()), &client);
            destH = client.bottom - client.top;
            offset = destH - screenH;
        }
    }
    MEMIMG* main = GetMainSoftwareScreen();
    MEMIMG* aux = GetAuxSoftwareScreen();
    if (!main || !aux || !MemImg_IsValid(main) || !MemImg_IsValid(aux)) return 0;
    if (!s.vblankWaitOff) WaitForVSync();

    const MemImgStore* store = main->store;
    const ColorFormat* f = store->format;
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info;
    std::memset(&info, 0, sizeof info);
    info.header.biSize = 40;
    info.header.biWidth = store->pitch / (f->bytesPerPixel ? f->bytesPerPixel : 1);
    info.header.biHeight = -main->height;
    info.header.biPlanes = 1;
    info.header.biBitCount = WORD(f->colorBitDepth);
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = f->redMask;
    info.masks[1] = f->greenMask;
    info.masks[2] = f->blueMask;
    const BITMAPINFO* bmi = reinterpret_cast<const BITMAPINFO*>(&info);
    const void* pixels = main->pixels;
    const int width = main->width, height = main->height;

    HWND window = static_cast<HWND>(GetDrawTargetWindow());
    if (!window || !WinApi.GetDC) return 0;

    // The copy this frame makes, worked out before the device context is
    // taken: a frame already on show needs neither.
    CopyForm form;
    std::memset(&form, 0, sizeof form);
    form.window = window;
    form.header = info.header;
    std::memcpy(form.masks, info.masks, sizeof form.masks);
    form.sourceWidth = width;
    form.sourceHeight = height;
    RECT client = {};
    if (windowed) {
        const int h = destH - offset;
        if (destW == width && destH == height) {
            form = {1, 0, 0, width, h, width, h, window, info.header, {}};
        } else {
            WinApi.GetClientRect(window, &client);
            form = {2, (client.right - destW) / 2, (client.bottom - h) / 2, destW, h, width, height, window,
                    info.header, {}};
        }
    } else if (g_GraphicsDeviceSettings.fullScreenClearCount > 0) {
        form.call = 0;   // the display is painted black first: always copied
    } else if (s.effectiveFullScreenMode == 2) {
        form = {1, 0, 0, width, height, width, height, window, info.header, {}};
    } else {
        ComputeScreenLetterboxRect();
        const int* r = s.letterboxRect;
        form = {2, r[0], r[1], r[2] - r[0], r[3] - r[1], width, height, window, info.header, {}};
    }
    std::memcpy(form.masks, info.masks, sizeof form.masks);
    const int rowBytes = width * (f->bytesPerPixel ? f->bytesPerPixel : 1);
    if (form.call != 0 && AlreadyShown(form, main, rowBytes)) return 0;
    if (form.call == 0) g_shown.valid = false;

    HDC dc = WinApi.GetDC(window);
    if (!dc) {
        g_shown.valid = false;
        return 0;
    }
    if (windowed) {
        if (form.call == 1) {
            WinApi.SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(form.height), 0, 0, 0, UINT(form.height), pixels,
                                     bmi, DIB_RGB_COLORS);
        } else {
            WinApi.StretchDIBits(dc, form.x, form.y, destW, form.height, 0, 0, width, height, pixels, bmi,
                                 DIB_RGB_COLORS, SRCCOPY);
            const RECT picture = {form.x, form.y, form.x + destW, form.y + form.height};
            PaintMarginsAroundPicture(dc, window, client, picture);
        }
    } else {
        while (g_GraphicsDeviceSettings.fullScreenClearCount > 0) {
            --g_GraphicsDeviceSettings.fullScreenClearCount;
            MoveMainWindowTo(0);
            HGDIOBJ old = WinApi.SelectObject(dc, WinApi.GetStockObject(BLACK_BRUSH));
            WinApi.Rectangle(dc, 0, 0, s.fullScreenDisplayMode[0], s.fullScreenDisplayMode[1]);
            WinApi.SelectObject(dc, old);
        }
        if (s.effectiveFullScreenMode == 2) {
            WinApi.SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), pixels, bmi,
                                     DIB_RGB_COLORS);
        } else {
            ComputeScreenLetterboxRect();
            const int* r = s.letterboxRect;
            WinApi.StretchDIBits(dc, r[0], r[1], r[2] - r[0], r[3] - r[1], 0, 0, width, height, pixels, bmi,
                                 DIB_RGB_COLORS, SRCCOPY);
            // The letterbox bars: the black fill after a display-mode change
            // comes once, and a switch from the window at run time, or to the
            // desktop's own mode, makes none.
            WinApi.GetClientRect(window, &client);
            const RECT picture = {r[0], r[1], r[2], r[3]};
            PaintMarginsAroundPicture(dc, window, client, picture);
        }
    }
    WinApi.ReleaseDC(window, dc);
    return 0;
}

// ---- Display information ----

namespace {
int g_monitorCounter = 0;

void LogMonitor(int number, const DisplayInfo& d, bool withDpi) {
    if (withDpi)
        ModuleLogFormat(true, L"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", number, d.deviceName,
                        d.desktopWidth, d.desktopHeight, d.colorBits, d.refreshRate, d.dpiX, d.dpiY);
    else
        ModuleLogFormat(true, L"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", number, d.deviceName, d.desktopWidth,
                        d.desktopHeight, d.colorBits, d.refreshRate);
}

BOOL CALLBACK MonitorCallback(HMONITOR monitor, HDC, LPRECT, LPARAM) {
    const int number = g_monitorCounter++;
    ScreenSettings& s = g_GraphicsSystemState.screen;
    DisplayInfo* list = static_cast<DisplayInfo*>(s.displayRecords);
    if (!list || number >= s.displayCount) return TRUE;
    DisplayInfo& d = list[number];
    MONITORINFOEXW mi;
    std::memset(&mi, 0, sizeof mi);
    mi.cbSize = sizeof mi;
    if (!WinGetMonitorInfo(monitor, &mi)) return TRUE;
    d.primary = (mi.dwFlags & 1) ? 1 : 0;
    if (d.primary) s.primaryDisplay = number;
    d.desktopRect[0] = mi.rcMonitor.left;
    d.desktopRect[1] = mi.rcMonitor.top;
    d.desktopRect[2] = mi.rcMonitor.right;
    d.desktopRect[3] = mi.rcMonitor.bottom;
    std::memcpy(d.deviceName, mi.szDevice, sizeof mi.szDevice);
    d.deviceName[127] = 0;
    HDC dc = WinCreateDC(L"DISPLAY", d.deviceName, nullptr, nullptr);
    if (dc) {
        d.width = WinApi.GetDeviceCaps(dc, HORZRES);
        d.height = WinApi.GetDeviceCaps(dc, VERTRES);
        d.desktopWidth = WinApi.GetDeviceCaps(dc, DESKTOPHORZRES);
        d.desktopHeight = WinApi.GetDeviceCaps(dc, DESKTOPVERTRES);
        d.colorBits = WinApi.GetDeviceCaps(dc, BITSPIXEL) * WinApi.GetDeviceCaps(dc, PLANES);
        d.refreshRate = WinApi.GetDeviceCaps(dc, VREFRESH);
        WinApi.DeleteDC(dc);
    }
    if (d.desktopWidth < 1 || d.desktopHeight < 1) {
        d.desktopWidth = d.width;
        d.desktopHeight = d.height;
    }
    d.monitor = monitor;
    UINT dpiX = 0, dpiY = 0;
    if (WinApi.GetDpiForMonitor && SUCCEEDED(WinApi.GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) {
        d.dpiX = int(dpiX);
        d.dpiY = int(dpiY);
        LogMonitor(number, d, true);
    } else {
        LogMonitor(number, d, false);
    }
    return TRUE;
}

void* HeapZeroed(size_t bytes) {
    return WinApi.HeapAlloc(WinApi.GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
}

// The modes of one display device into its record: 16 bits and more, each
// width, height, bits and refresh once, in enumeration order.
int FillModes(DisplayInfo& d, const wchar_t* deviceName) {
    DEVMODEW mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dmSize = sizeof mode;
    int total = 0, usable = 0;
    while (WinEnumDisplaySettings(deviceName, DWORD(total), &mode)) {
        if (mode.dmBitsPerPel >= 16) ++usable;
        ++total;
    }
    if (usable == 0) return 0;
    DisplayMode* modes = static_cast<DisplayMode*>(HeapZeroed(sizeof(DisplayMode) * size_t(usable)));
    if (!modes) return -1;
    int count = 0;
    for (int n = 0; n < total && count < usable; ++n) {
        if (!WinEnumDisplaySettings(deviceName, DWORD(n), &mode) || mode.dmBitsPerPel < 16) continue;
        DisplayMode m = {int(mode.dmPelsWidth), int(mode.dmPelsHeight), int(mode.dmBitsPerPel),
                         int(mode.dmDisplayFrequency)};
        bool seen = false;
        for (int i = 0; i < count && !seen; ++i)
            seen = std::memcmp(&modes[i], &m, sizeof m) == 0;
        if (!seen) modes[count++] = m;
    }
    if (d.modes) WinApi.HeapFree(WinApi.GetProcessHeap(), 0, d.modes);
    d.modes = modes;
    d.modeCount = count;
    return 0;
}
} // namespace

DisplayInfo* GetDisplayInfoList(int* count) {
    const ScreenSettings& s = g_GraphicsSystemState.screen;
    if (count) *count = s.displayRecords ? s.displayCount : 0;
    return static_cast<DisplayInfo*>(s.displayRecords);
}

int SetupDisplayInfo() {
    ScreenSettings& s = g_GraphicsSystemState.screen;
    if (s.displayRecords) return 0;
    EnsureWindowsApi();
    LibraryModules.AddLogLine(L"ディスプレイ情報のセットアップ開始\n");
    LibraryModules.IncreaseLogIndent();
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (WinApi.GetVersionExA) WinApi.GetVersionExA(&version);
    const bool oldPlatform = version.dwPlatformId < 2 || version.dwMajorVersion < 5;
    int monitors = 1, devices = 1;
    if (!oldPlatform) {
        g_monitorCounter = 0;
        s.displayRecords = nullptr;
        s.displayCount = 0;
        WinApi.EnumDisplayMonitors(nullptr, nullptr, MonitorCallback, 0);
        monitors = g_monitorCounter;
        DISPLAY_DEVICEW device;
        devices = 0;
        for (;;) {
            std::memset(&device, 0, sizeof device);
            device.cb = sizeof device;
            if (!WinEnumDisplayDevices(DWORD(devices), &device)) break;
            ++devices;
        }
    }
    ModuleLogFormat(true, L"モニターの数：%d  ディスプレイデバイスの数：%d", monitors, devices);
    // No monitor listed gives no record: the display queries then take the
    // screen's metrics, where a made-up record would be a display of 0 x 0
    // pixels. The block still has room for one, so the built list is not
    // mistaken for a missing one.
    DisplayInfo* list =
        static_cast<DisplayInfo*>(HeapZeroed(sizeof(DisplayInfo) * size_t(monitors > 0 ? monitors : 1)));
    if (!list) {
        LibraryModules.AddLogLine(L"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました\n");
        LibraryModules.DecreaseLogIndent();
        return -1;
    }
    s.displayRecords = list;
    s.displayCount = monitors;
    s.primaryDisplay = 0;
    if (oldPlatform) {
        DisplayInfo& d = list[0];
        HDC dc = WinApi.GetDC(nullptr);
        d.width = d.desktopWidth = WinApi.GetDeviceCaps(dc, HORZRES);
        d.height = d.desktopHeight = WinApi.GetDeviceCaps(dc, VERTRES);
        d.colorBits = WinApi.GetDeviceCaps(dc, BITSPIXEL) * WinApi.GetDeviceCaps(dc, PLANES);
        d.refreshRate = WinApi.GetDeviceCaps(dc, VREFRESH);
        WinApi.ReleaseDC(nullptr, dc);
        d.desktopRect[2] = d.width;
        d.desktopRect[3] = d.height;
        d.primary = 1;
        std::wcscpy(d.deviceName, L"DISPLAY");
        LogMonitor(0, d, false);
        if (FillModes(d, nullptr) < 0) {
            LibraryModules.DecreaseLogIndent();
            return -1;
        }
    } else {
        g_monitorCounter = 0;
        WinApi.EnumDisplayMonitors(nullptr, nullptr, MonitorCallback, 0);
        for (int i = 0; i < devices; ++i) {
            DISPLAY_DEVICEW device;
            std::memset(&device, 0, sizeof device);
            device.cb = sizeof device;
            if (!WinEnumDisplayDevices(DWORD(i), &device)) break;
            DisplayInfo* match = nullptr;
            for (int m = 0; m < monitors && !match; ++m)
                if (std::wcscmp(list[m].deviceName, device.DeviceName) == 0) match = &list[m];
            if (!match) continue;
            if (FillModes(*match, device.DeviceName) < 0) {
                LibraryModules.DecreaseLogIndent();
                return -1;
            }
        }
    }
    LibraryModules.DecreaseLogIndent();
    LibraryModules.AddLogLine(L"ディスプレイ情報のセットアップ完了\n");
    return 0;
}

void FreeDisplayInfo() {
    ScreenSettings& s = g_GraphicsSystemState.screen;
    DisplayInfo* list = static_cast<DisplayInfo*>(s.displayRecords);
    if (list) {
        EnsureWindowsApi();
        HANDLE heap = WinApi.GetProcessHeap();
        for (int i = 0; i < s.displayCount; ++i)
            if (list[i].modes) WinApi.HeapFree(heap, 0, list[i].modes);
        WinApi.HeapFree(heap, 0, list);
    }
    s.displayRecords = nullptr;
    s.displayCount = 0;
    s.primaryDisplay = 0;
}

void StoreWindowDisplayRect() {
    if (IsWindowedMode()) return;
    DesktopDisplayInfo display = {};
    if (QueryDisplayInfo(&display) != 0) return;
    for (int i = 0; i < 4; ++i) g_GraphicsSystemState.screen.displayRect[i] = display.desktop[i];
}

} // namespace DuZiz
