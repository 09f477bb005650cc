/*
 * Picks the display and display mode for full screen and converts points between the window and
 * the screen picture. SetupFullScreenResolution settles effectiveFullScreenMode and
 * fullScreenDisplayMode; ComputeScreenLetterboxRect turns them into letterboxRect, which the
 * coordinate conversions recompute before they scale. This state lives in ScreenSettings, so in
 * mode 3 the resolution must be set up before a conversion is of use. The display count and mode
 * queries build the display records on demand and answer -1 without them.
 */
#include "graphics/graph/display_modes.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/gpu/present_screen.h"
#include "graphics/graphics_system_state.h"
#include "graphics/soft/draw_state.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"

namespace DuZiz {

namespace {
ScreenSettings& S() { return g_GraphicsSystemState.screen; }

// The display in use, or null without records.
DisplayInfo* DisplayInUse() {
    int count = 0;
    DisplayInfo* list = GetDisplayInfoList(&count);
    if (!list || count < 1) return nullptr;
    int index = S().displayChosen ? S().chosenDisplay : S().primaryDisplay;
    // An index that does not fit the list falls back to the first record; GetSelectedDisplay
    // returns the index without this check.
    if (index < 0 || index >= count) index = 0;
    return &list[index];
}

// While the list is null each call tries to build it again; false tells the caller to do without
// records.
bool EnsureDisplays() {
    if (!GetDisplayInfoList(nullptr)) SetupDisplayInfo();
    return GetDisplayInfoList(nullptr) != nullptr;
}

// The desktop size of the display in use, from the system metrics without
// display records.
void DesktopSize(int* width, int* height) {
    if (DisplayInfo* d = DisplayInUse()) {
        *width = d->desktopWidth;
        *height = d->desktopHeight;
        return;
    }
    EnsureWindowsApi();
    *width = WinApi.GetSystemMetrics(SM_CXSCREEN);
    *height = WinApi.GetSystemMetrics(SM_CYSCREEN);
}

void TakeDesktopMode() {
    int* m = S().fullScreenDisplayMode;
    if (DisplayInfo* d = DisplayInUse()) {
        m[0] = d->desktopWidth;
        m[1] = d->desktopHeight;
        m[2] = d->colorBits;
        m[3] = d->refreshRate;
        return;
    }
    EnsureWindowsApi();
    m[0] = WinApi.GetSystemMetrics(SM_CXSCREEN);
    m[1] = WinApi.GetSystemMetrics(SM_CYSCREEN);
    HDC dc = WinApi.GetDC(nullptr);
    // Bits per plane times the number of planes gives the whole colour depth, for example 32 x 1 =
    // 32.
    m[2] = WinApi.GetDeviceCaps(dc, BITSPIXEL) * WinApi.GetDeviceCaps(dc, PLANES);
    m[3] = WinApi.GetDeviceCaps(dc, VREFRESH);
    WinApi.ReleaseDC(nullptr, dc);
}

void TakeMode(const DisplayMode& mode) {
    int* m = S().fullScreenDisplayMode;
    m[0] = mode.width;
    m[1] = mode.height;
    m[2] = mode.colorBits;
    m[3] = mode.refreshRate;
}

// Mode 3: the largest mode by area, preferring the screen's colour bits
// unless a mode of other bits is strictly larger.
void TakeLargestMode() {
    DisplayInfo* d = DisplayInUse();
    const int count = d ? d->modeCount : 0;
    int largest = -1, largestBits = -1;
    long long largestArea = -1, largestBitsArea = -1;
    for (int i = 0; i < count; ++i) {
        const DisplayMode& m = d->modes[i];
        long long area = (long long)m.width * m.height;
        // Strictly greater keeps the first of several equally large modes, so list order decides
        // between refresh rates.
        if (area > largestArea) {
            largestArea = area;
            largest = i;
        }
        if (m.colorBits == S().colorBitDepth && area > largestBitsArea) {
            largestBitsArea = area;
            largestBits = i;
        }
    }
    // For a 16-bit screen, 1920x1080 in both 16 and 32 bits gives the 16-bit mode because the
    // areas are equal; add a 2560x1440 mode in 32 bits only and that one wins.
    int pick = largestBits >= 0 && !(largestArea > largestBitsArea) ? largestBits : largest;
    if (pick < 0) {
        // No modes at all: the entry at index -1, that is all four -1.
        TakeMode(DisplayMode{-1, -1, -1, -1});
        return;
    }
    TakeMode(d->modes[pick]);
}

// Mode 2: 1 when a mode was taken, 0 when no multiple exists.
int TakeMultipleMode() {
    DisplayInfo* d = DisplayInUse();
    const int count = d ? d->modeCount : 0;
    const ScreenSettings& s = S();
    // Three candidates are tracked, each with the smallest factor k seen: any depth, matching
    // depth, and matching depth plus refresh rate. The strictest one found wins below, even if a
    // looser one has a smaller k.
    int any = -1, anyK = 0, bits = -1, bitsK = 0, exact = -1, exactK = 0;
    for (int i = 0; i < count; ++i) {
        const DisplayMode& m = d->modes[i];
        if (s.width <= 0 || s.height <= 0 || m.width % s.width != 0 || m.height % s.height != 0) continue;
        const int k = m.width / s.width;
        // Both axes need the same factor: for a 640x480 screen 1280x960 passes with k = 2, while
        // 1280x480 gives 2 and 1 and is skipped.
        if (k < 1 || m.height / s.height != k) continue;
        if (any < 0 || k < anyK) any = i, anyK = k;
        if (m.colorBits == s.colorBitDepth) {
            if (bits < 0 || k < bitsK) bits = i, bitsK = k;
            // A screen refresh rate of 0 accepts whatever rate the mode has.
            if (s.refreshRate == 0 || m.refreshRate == s.refreshRate) {
                if (exact < 0 || k < exactK) exact = i, exactK = k;
                // No factor is below 1, so a full match at the screen's own size ends the search.
                if (k == 1) break;
            }
        }
    }
    ScreenSettings& w = S();
    if (exact >= 0) {
        TakeMode(d->modes[exact]);
        // Mode 2 stays in effect only for a full match at k = 1, where the conversions do not
        // scale; a larger mode becomes 3 so that the letterbox is computed from the mode taken.
        if (exactK != 1) w.effectiveFullScreenMode = 3;
        return 1;
    }
    if (bits >= 0) {
        TakeMode(d->modes[bits]);
        w.effectiveFullScreenMode = 3;
        return 1;
    }
    if (any >= 0) {
        TakeMode(d->modes[any]);
        w.effectiveFullScreenMode = 3;
        return 1;
    }
    return 0;
}

// Mode 1: 1 when the desktop holds the screen (and was taken).
int TakeDesktopIfLargeEnough() {
    DisplayInfo* d = DisplayInUse();
    // Equal sizes are enough. Without display records the answer is 0, which sends
    // SetupFullScreenResolution on to mode 3.
    if (d && d->desktopWidth >= S().width && d->desktopHeight >= S().height) {
        TakeDesktopMode();
        return 1;
    }
    return 0;
}
} // namespace

int SetupFullScreenResolution() {
    ScreenSettings& s = S();
    if (s.width == 0 || s.height == 0) SetScreenSize(640, 480);
    EnsureDisplays();
    // The depth must be settled before a mode is chosen, since the searches compare each mode's
    // colour bits with it.
    if (s.colorBitDepth == 0) {
        s.colorBitDepth = 16;
        MemImg_SetDefaultColorType(0);
    }
    // The request itself is kept, and the fallbacks 2 to 1 to 3 change only the effective mode, so
    // each call starts again from what was asked for.
    s.effectiveFullScreenMode = s.requestedFullScreenMode;
    int mode = s.effectiveFullScreenMode;
    // A request outside 0 to 3 leaves fullScreenDisplayMode as it was.
    if (mode > 3 || mode < 0) return 0;
    if (mode == 0) {
        TakeDesktopMode();
        return 0;
    }
    if (mode == 2) {
        if (TakeMultipleMode()) return 0;
        s.effectiveFullScreenMode = mode = 1;
    }
    if (mode == 1) {
        if (TakeDesktopIfLargeEnough()) return 0;
        s.effectiveFullScreenMode = 3;
    }
    TakeLargestMode();
    return 0;
}

int ComputeScreenLetterboxRect() {
    ScreenSettings& s = S();
    int areaW = 0, areaH = 0;
    switch (s.effectiveFullScreenMode) {
    case 0:
    case 1:
        EnsureDisplays();
        DesktopSize(&areaW, &areaH);
        break;
    case 3:
        areaW = s.fullScreenDisplayMode[0];
        areaH = s.fullScreenDisplayMode[1];
        break;
    // Mode 2 has no letterbox; letterboxRect keeps its former contents.
    default:
        return 0;
    }
    if (s.width == 0) s.width = 640;
    if (s.height == 0) s.height = 480;
    int width, height;
    // Fits the height first, then the width if that is too wide. A 640x480 screen on 1920x1080
    // gives w = 1440, so the rectangle is 240, 0, 1680, 1080. A 1280x720 screen on 1280x1024 gives
    // w = 1820, so the full width is used with height 720 and top 152.
    const int w = int((long long)areaH * s.width / s.height);
    if (w < areaW) {
        width = w;
        height = areaH;
    } else {
        width = areaW;
        height = int((long long)areaW * s.height / s.width);
    }
    int* r = s.letterboxRect;
    r[0] = (areaW - width) / 2;
    r[1] = (areaH - height) / 2;
    r[2] = r[0] + width;
    r[3] = r[1] + height;
    return 0;
}

int WindowToScreenCoords(int x, int y, int* outX, int* outY) {
    ScreenSettings& s = S();
    const int* d = s.displayRect;
    if (s.effectiveFullScreenMode == 2) {
        if (outX) *outX = x - d[0];
        if (outY) *outY = y - d[1];
        return 0;
    }
    ComputeScreenLetterboxRect();
    const int* r = s.letterboxRect;
    const int lw = r[2] - r[0], lh = r[3] - r[1];
    // With the letterbox from 240 to 1680, a 640 wide screen and the display at 0, x = 960 gives
    // 720 * 640 / 1440 = 320. Points in the side bars are not clamped: x = 0 gives -106.
    if (outX) *outX = lw ? int((long long)(x - d[0] - r[0]) * s.width / lw) : 0;
    if (outY) *outY = lh ? int((long long)(y - d[1] - r[1]) * s.height / lh) : 0;
    return 0;
}

int ScreenToWindowCoords(int x, int y, int* outX, int* outY) {
    ScreenSettings& s = S();
    if (s.effectiveFullScreenMode == 2) {
        if (outX) *outX = x;
        if (outY) *outY = y;
        return 0;
    }
    ComputeScreenLetterboxRect();
    const int* r = s.letterboxRect;
    // Scales first and then adds the letterbox offset: in the same layout x = 320 gives 320 * 1440
    // / 640 + 240 = 960. displayRect plays no part here.
    if (outX) *outX = s.width ? int((long long)x * (r[2] - r[0]) / s.width) + r[0] : r[0];
    if (outY) *outY = s.height ? int((long long)y * (r[3] - r[1]) / s.height) + r[1] : r[1];
    return 0;
}

int SelectExactFullScreenMode() {
    ScreenSettings& s = S();
    if (s.requestedFullScreenMode == 2) return 0;
    s.requestedFullScreenMode = 2;
    // The effective mode is set at once as well, because otherwise it would keep its old value
    // until SetupFullScreenResolution next copies the request.
    s.effectiveFullScreenMode = 2;
    if (!IsWindowedMode()) {
        ApplyWindowStyle(1);
        ApplyScreenModeChange(-1, -1, -1, 0, -1, 1);
    }
    return 0;
}

int GetEffectiveFullScreenMode() { return S().effectiveFullScreenMode; }

// Mode 2 counts here too, although the coordinate conversions leave its points unscaled.
int IsScaledFullScreen() { return !IsWindowedMode() && S().effectiveFullScreenMode != 0 ? 1 : 0; }

int SetScreenStretchFilter(int filter) {
    S().stretchFilter = filter;
    return 0;
}

int SelectDisplay(int index) {
    EnsureDisplays();
    int count = 0;
    DisplayInfo* list = GetDisplayInfoList(&count);
    // A negative index means the display under the mouse cursor. Failure returns -1 and leaves the
    // earlier choice in place.
    if (index < 0) {
        EnsureWindowsApi();
        POINT p = {};
        if (!list || !WinApi.GetCursorPos || !WinApi.GetCursorPos(&p)) return -1;
        int found = -1;
        for (int i = 0; i < count && found < 0; ++i) {
            const int* r = list[i].desktopRect;
            // Right and bottom are exclusive, so a point on the border of two adjoining displays
            // matches just one.
            if (p.x >= r[0] && p.x < r[2] && p.y >= r[1] && p.y < r[3]) found = i;
        }
        if (found < 0) return -1;
        index = found;
    } else if (index >= count) {
        return -1;
    }
    // This only records the choice; fullScreenDisplayMode is not chosen anew here.
    S().chosenDisplay = index;
    S().displayChosen = 1;
    return 0;
}

int GetDisplayCount() { return EnsureDisplays() ? S().displayCount : -1; }

int GetDisplayModeCount(int display) {
    if (!EnsureDisplays()) return -1;
    int count = 0;
    DisplayInfo* list = GetDisplayInfoList(&count);
    if (display < 0 || display >= count) return -1;
    return list[display].modeCount;
}

int* GetDisplayModeInfo(int mode, int display, int out[4]) {
    // Filled first, so that every early return hands back four -1 values.
    out[0] = out[1] = out[2] = out[3] = -1;
    if (!EnsureDisplays()) return out;
    int count = 0;
    DisplayInfo* list = GetDisplayInfoList(&count);
    if (display < 0 || display >= count || mode < 0 || mode >= list[display].modeCount) return out;
    const DisplayMode& m = list[display].modes[mode];
    out[0] = m.width;
    out[1] = m.height;
    out[2] = m.colorBits;
    out[3] = m.refreshRate;
    return out;
}

int GetDisplayRefreshRate() {
    EnsureWindowsApi();
    HWND window = static_cast<HWND>(QueryMainWindow());
    HDC dc = WinApi.GetDC ? WinApi.GetDC(window) : nullptr;
    if (!dc) return -1;
    int rate = WinApi.GetDeviceCaps(dc, VREFRESH);
    WinApi.ReleaseDC(window, dc);
    // GetDeviceCaps reports 0 or 1 for the hardware's default rate, so values below 20 are treated
    // as unknown.
    return rate < 20 ? -1 : rate;
}

int GetSelectedDisplay() { return S().displayChosen ? S().chosenDisplay : S().primaryDisplay; }

int QueryChosenDisplayInfo(DesktopDisplayInfo* out) {
    DesktopDisplayInfo info;
    // The system metrics fill the record first, so they remain where no display record replaces
    // them.
    QueryScreenMetricsDisplay(&info);
    EnsureDisplays();
    if (const DisplayInfo* d = DisplayInUse()) {
        for (int i = 0; i < 4; ++i) info.desktop[i] = d->desktopRect[i];
        // A size that is not positive is replaced by the extent of the desktop rectangle, for
        // example 1920 to 3840 gives 1920.
        info.width = d->width > 0 ? d->width : d->desktopRect[2] - d->desktopRect[0];
        info.height = d->height > 0 ? d->height : d->desktopRect[3] - d->desktopRect[1];
        info.colorBits = d->colorBits;
        info.refreshRate = d->refreshRate;
        // Without a per-monitor density every display has the system's.
        if (d->dpiX > 0 && d->dpiY > 0) {
            info.dpiX = d->dpiX;
            info.dpiY = d->dpiY;
        }
    }
    *out = info;
    return 0;
}

} // namespace DuZiz
