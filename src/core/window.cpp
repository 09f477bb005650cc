// The main window: start and end, style and size in window mode and full
// screen, centring, fitting, and the settings the engine makes.
// Every Windows call goes through the run-time table; log lines and error
// lines go through the module table so that the life cycle's log order
// holds.
#include "core/window.h"
#include "core/async_load.h"
#include "core/clocks.h"
#include "core/format_engine.h"
#include "core/library.h"
#include "core/library_modules.h"
#include "core/mersenne_twister.h"
#include "core/win_wrappers.h"
#include <cmath>
#include <cstring>
#include <cwchar>
#include <vector>

namespace DuZiz {

// One record holds everything about the main window, and the functions here read and change it
// through W(). Settings may be stored before a window exists; StartMainWindow carries them over a
// clear, builds the window from them and records its handle. Later changes of style, scale or mode
// go through ApplyWindowStyle, which sets the style bits and placement and refreshes clientRect.
// The cursor and coordinate functions depend on clientRect matching the real client area.
// EndMainWindow takes the window down and then ends the file layer, loading threads and timer
// period that belong to the same start.
WindowState g_WindowState;

// Declared here so that StartMainWindow can put its address into the window class.
LRESULT CALLBACK MainWindowProcEntry(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

namespace {
// Set between a window start and its end, also when the player closed the
// window in between, so that the end always stops the loading threads.
bool g_windowStarted = false;

// One row per style index. ApplyWindowStyle uses the two style fields on each change, while show
// is used once, for the first ShowWindow in StartMainWindow; changing the index later does not
// apply the new row's show command.
struct StyleRow {
    DWORD style, exStyle;
    int show;
};
// Indexed by styleIndex without a further check, so SetWindowStyleIndex must keep the index within
// 0 to kWindowStyleCount - 1. No row contains WS_VISIBLE or WS_THICKFRAME; WindowModeStyle adds
// those two from their own flags.
constexpr StyleRow kStyles[kWindowStyleCount] = {
    {0x80CA0000, WS_EX_WINDOWEDGE, SW_SHOW},  {0x80080000, WS_EX_WINDOWEDGE, SW_SHOW},
    {0x80080000, 0, SW_SHOW},                 {0x80CA0000, WS_EX_TOOLWINDOW, SW_SHOW},
    {0x80080000, WS_EX_TOOLWINDOW, SW_SHOW},  {0x80C80000, WS_EX_WINDOWEDGE, SW_SHOW},
    {0x80CA0000, WS_EX_WINDOWEDGE, SW_SHOW},  {0x80CB0000, WS_EX_WINDOWEDGE, SW_SHOW},
    {0x81CB0000, WS_EX_WINDOWEDGE, SW_SHOWMAXIMIZED}, {0x80CA0000, WS_EX_WINDOWEDGE, SW_SHOW},
    {0x80CB0000, WS_EX_WINDOWEDGE, SW_SHOW},  {0x80C00000, WS_EX_WINDOWEDGE, SW_SHOW},
};

WindowState& W() { return g_WindowState; }
HWND MainWindow() { return static_cast<HWND>(g_WindowState.window); }
LibraryModuleTable& M() { return LibraryModules; }

void Log(const wchar_t* text) { M().AddLogLine(text); }

// True for any full-screen mode other than 0. Mode 1 therefore counts as exclusive here although
// GetWindowBaseSize gives it the desktop size, as it does for mode 0. The window scale and
// FitMainWindow have no effect while this holds.
bool ExclusiveFullScreen() { return W().windowed == 0 && M().GetEffectiveFullScreenMode() != 0; }

// A scale that is zero or negative reads as 1.0, so callers can multiply and divide by the result
// without a check of their own.
double StoredScale(double v) { return v > 0 ? v : 1.0; }

// Builds the window-mode style from the table row plus the bits that are switched on separately.
// Changing visibleStyle or resizable has no visible effect until ApplyWindowStyle writes this
// value to the window.
DWORD WindowModeStyle() {
    const WindowState& w = W();
    DWORD style = kStyles[w.styleIndex].style;
    if (w.visibleStyle) style |= WS_VISIBLE;
    if (w.resizable) style |= WS_THICKFRAME;
    return style;
}

void ToRect(const RECT& r, int out[4]) {
    out[0] = r.left;
    out[1] = r.top;
    out[2] = r.right;
    out[3] = r.bottom;
}

// The client area in screen coordinates.
void ReadClientRectOnScreen() {
    // Refreshes clientRect after a move or resize. When there is no window or a call fails, the
    // previous rectangle stays.
    HWND window = MainWindow();
    RECT client;
    POINT origin = {0, 0};
    if (!window || !WinApi.GetClientRect(window, &client) || !WinApi.ClientToScreen(window, &origin)) return;
    int* c = W().clientRect;
    c[0] = origin.x;
    c[1] = origin.y;
    // GetClientRect reports left and top as 0, so right and bottom are the width and height. The
    // stored right and bottom edges are exclusive, which is how MouseInsideClient compares them.
    c[2] = origin.x + client.right;
    c[3] = origin.y + client.bottom;
}

// The frame widths around a client area of the given style.
void FrameMargins(DWORD style, DWORD exStyle, int clientWidth, int clientHeight, RECT* windowRect) {
    // The client area is placed at (0, 0), so AdjustWindowRectEx pushes left and top below zero.
    // With borders of 8 and a caption of 31, a 640 by 480 client gives (-8, -31, 648, 488) and
    // frame becomes 8, 31, 8, 8. As a side effect the widths stay in the window state, where
    // StartMainWindow reads them.
    RECT r = {0, 0, clientWidth, clientHeight};
    WinApi.AdjustWindowRectEx(&r, style, FALSE, exStyle);
    int* f = W().frame;
    f[0] = -r.left;
    f[1] = -r.top;
    f[2] = r.right - clientWidth;
    f[3] = r.bottom - clientHeight;
    *windowRect = r;
}

// Scales come from divisions such as 120 / 96 and from the program, so they are compared with a
// tolerance and not bit for bit.
bool SameWithin(double a, double b) { return std::fabs(a - b) < 1e-7; }

// Resets the state left by an earlier window while keeping the program's settings. A field that is
// not copied back here returns to its default at each StartMainWindow, so a new setting that must
// survive a restart needs its own line.
void KeepSettingsAndClear() {
    WindowState& w = W();
    WindowState kept = w;
    w = WindowState{};
    w.processorCount = kept.processorCount;
    w.osVersion = kept.osVersion;
    w.windowed = kept.windowed;
    w.styleIndex = kept.styleIndex;
    w.resizable = kept.resizable;
    w.scaleX = kept.scaleX;
    w.scaleY = kept.scaleY;
    w.scaleSet = kept.scaleSet;
    std::wmemcpy(w.className, kept.className, 256);
    std::wmemcpy(w.windowText, kept.windowText, 256);
    w.windowTextSet = kept.windowTextSet;
    w.iconId = kept.iconId;
    w.runInBackground = kept.runInBackground;
    w.registeredHook = kept.registeredHook;
    w.hook = kept.hook;
}


// Chooses the clock: the performance counter unless it changes less often
// than the multimedia timer.
void TestTimers() {
    // Both clocks are watched side by side in a busy loop and their visible changes are counted.
    // The result goes to SetTimerBase; a missing or zero counter frequency skips the comparison
    // and selects the multimedia timer.
    LARGE_INTEGER frequency = {};
    if (WinApi.QueryPerformanceFrequency) WinApi.QueryPerformanceFrequency(&frequency);
    int hasCounter = frequency.QuadPart != 0;
    // The defaults give a period of 1 ms when timeGetDevCaps is not available.
    TIMECAPS caps = {1, 1};
    if (WinApi.timeGetDevCaps) WinApi.timeGetDevCaps(&caps, sizeof caps);
    W().timerPeriod = int(caps.wPeriodMin);
    // The finest period is requested before the comparison, so timeGetTime is judged at its best
    // rate. The value is kept in timerPeriod because timeEndPeriod must later be given the same
    // number.
    if (WinApi.timeBeginPeriod) WinApi.timeBeginPeriod(caps.wPeriodMin);
    if (hasCounter && WinApi.timeGetTime && WinApi.QueryPerformanceCounter) {
        Log(L"タイマーの精度を検査します\n");
        int mmChanges = 0, counterChanges = 0;
        DWORD start = WinApi.timeGetTime(), lastMm = start;
        LARGE_INTEGER lastCounter;
        WinApi.QueryPerformanceCounter(&lastCounter);
        for (;;) {
            // Sixty changes of either clock are enough to tell which is finer, so a fast counter
            // ends the loop almost at once.
            if (mmChanges >= 60 || counterChanges >= 60) break;
            DWORD now = WinApi.timeGetTime();
            // Upper limit of one second for clocks that hardly change. The unsigned subtraction
            // stays right when timeGetTime wraps around to 0 during the test.
            if (now - start >= 1000) break;
            if (now != lastMm) {
                ++mmChanges;
                lastMm = now;
            }
            LARGE_INTEGER counter;
            WinApi.QueryPerformanceCounter(&counter);
            if (counter.QuadPart != lastCounter.QuadPart) {
                ++counterChanges;
                lastCounter = counter;
            }
        }
        ModuleLogFormat(false, L"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", mmChanges, counterChanges);
        Log(L" ");
        // A tie keeps the performance counter. If timeGetTime changes every 1 ms and the counter
        // every 15 ms, the loop ends at 60 changes against about 4 and the multimedia timer is
        // taken.
        if (counterChanges < mmChanges) {
            hasCounter = 0;
            ModuleLogFormat(false, L"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", W().timerPeriod);
        } else {
            ModuleLogFormat(false, L"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ", double(frequency.QuadPart) / 1000.0);
        }
        Log(L" \n");
    }
    SetTimerBase(hasCounter, frequency.QuadPart);
}

// Raises both end flags and then logs the error. It undoes nothing and does not leave the caller,
// so each caller must release what it has already opened and return -1 itself.
void Fail(int code, const wchar_t* text) {
    W().quit = 1;
    g_LibrarySystem.endRequested = 1;
    M().AddErrorLogLine(code, text);
}

} // namespace

const wchar_t* GetMainWindowClassName() { return g_WindowState.className; }

// ---- Settings ---------------------------------------------------------

int SetWindowTitleText(const char* title) {
    // The text is stored whether or not a window exists; StartMainWindow uses the stored text when
    // it creates one. A null title becomes an empty one and still counts as set, which keeps the
    // default title from replacing it.
    EnsureWindowsApi();
    WindowState& w = W();
    int length = title ? int(std::strlen(title)) : 0;
    std::vector<wchar_t> text(size_t(length) + 16);
    NarrowToWideText(title ? title : "", length, text.data(), int(text.size()));
    // wcsncpy writes no terminator when the source has 255 characters or more, so the last element
    // is set by hand. A title of 300 characters is cut to its first 255.
    std::wcsncpy(w.windowText, text.data(), 255);
    w.windowText[255] = 0;
    // A character of two units across the cut goes whole: half of it
    // would leave a lone surrogate in the title.
    if (w.windowText[254] >= 0xD800 && w.windowText[254] <= 0xDBFF) w.windowText[254] = 0;
    w.windowTextSet = 1;
    if (MainWindow()) WinSetWindowText(MainWindow(), w.windowText);
    return 0;
}

// The id is remembered so that a later StartMainWindow loads the same icon into the window class.
// With a window already open, the icon of its class is replaced at once.
int ApplyWindowIcon() {
    EnsureWindowsApi();
    W().iconId = 100;
    if (MainWindow()) {
        HICON icon = WinLoadIcon(WinGetModuleHandle(nullptr), MAKEINTRESOURCEW(100));
        WinSetClassLong(MainWindow(), GCL_HICON, LONG(reinterpret_cast<intptr_t>(icon)));
    }
    return 0;
}

int SetWindowStyleIndex(int index) {
    // Checked before anything is stored, because the index is later used on the style table as it
    // stands.
    if (index < 0 || index >= kWindowStyleCount) return -1;
    EnsureWindowsApi();
    W().styleIndex = index;
    // In full screen the new index is only stored; it takes effect when ApplyWindowStyle next runs
    // in window mode.
    if (W().windowed) ApplyWindowStyle(1);
    if (MainWindow()) {
        // Windows keeps the old frame after a style change until it is told to recalculate it,
        // which SWP_FRAMECHANGED does. The other flags leave position, size and stacking order
        // alone.
        WinApi.SetWindowPos(MainWindow(), nullptr, 0, 0, 0, 0,
                            SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
        WinApi.UpdateWindow(MainWindow());
    }
    return 0;
}

int EnableWindowResize() {
    // A repeated call must not run ApplyWindowStyle again, since that would move the window back
    // to the centre.
    if (W().resizable) return 0;
    W().resizable = 1;
    if (W().windowed) ApplyWindowStyle(1);
    return 0;
}

int SetWindowSizeChangeEnable(int enable) {
    if (enable) return EnableWindowResize();
    W().resizable = 0;   // the engine only ever enables; switching off only stores
    return 0;
}

int SetWindowScale(double x, double y) {
    WindowState& w = W();
    // A y of zero or less means the same scale in both directions: (1.5, 0) becomes (1.5, 1.5).
    if (y <= 0) y = x;
    if (x == w.scaleX && y == w.scaleY) return 0;
    // Marks the scale as the program's own choice, which stops StartMainWindow from multiplying it
    // by the display's DPI factor.
    w.scaleSet = 1;
    w.scaleX = x > 0 ? x : 1.0;
    w.scaleY = y > 0 ? y : 1.0;
    if (ExclusiveFullScreen()) return 0;
    // ApplyWindowStyle keeps the present outer size when the scale counts as unscaled. Without
    // this flag, going from 2.0 back to 1.0 would leave the window at its doubled size.
    w.scaleChanging = 1;
    ApplyWindowStyle(1);
    w.scaleChanging = 0;
    return 0;
}

// Reports the scale in effect, which can differ from the stored one: 1.0 in exclusive full screen,
// and a fitted value while maximized. Either output may be null.
int GetWindowScale(double* x, double* y) {
    const WindowState& w = W();
    double sx = StoredScale(w.scaleX), sy = StoredScale(w.scaleY);
    if (ExclusiveFullScreen()) {
        sx = sy = 1.0;
    } else if (w.maximized) {
        int width, height;
        GetWindowBaseSize(&width, &height);
        // The smaller ratio is used for both directions, so the whole picture fits and keeps its
        // shape. A maximized client of 1920 by 1017 with a 640 by 480 base gives 1919 / 640 =
        // 2.998 and 1016 / 480 = 2.117, so both scales are 2.117.
        double fx = double(w.maxClientRect[2] - w.maxClientRect[0] - 1) / width;
        double fy = double(w.maxClientRect[3] - w.maxClientRect[1] - 1) / height;
        sx = sy = fx < fy ? fx : fy;
    }
    if (x) *x = sx;
    if (y) *y = sy;
    return 0;
}

// Places the window at (x, 0). FitMainWindow uses the position and, outside creation and library
// start, clears the request again, so later fits leave the window where it then is.
int MoveMainWindowTo(int x) {
    W().userX = x;
    W().userY = 0;
    W().userPositionSet = 1;
    FitMainWindow();
    return 0;
}

int SetRunInBackground(int enable) {
    W().runInBackground = enable;
    return 0;
}

int ChangeWindowMode(int windowed) {
    EnsureWindowsApi();
    WindowState& w = W();
    Log(L"ChangeWindowMode実行 \n");
    windowed = windowed ? 1 : 0;
    // Asking for the current mode changes nothing and reports success.
    if (windowed == w.windowed) return 0;
    w.visibleStyle = 1;
    w.windowed = windowed;
    Log(windowed ? L"ウインドウモードフラグが立てられました\n" : L"ウインドウモードフラグが倒されました\n");
    // Before the window exists the flag is all that is needed, because StartMainWindow reads it to
    // choose the kind of window.
    if (!MainWindow()) return 0;
    // Tells ApplyWindowStyle not to keep the present outer size. Coming from full screen, that
    // size is the full-screen one and would be wrong for an unscaled window.
    w.modeChanging = 1;
    ApplyWindowStyle(1);
    // The window gets its new style and place first, and the screen mode follows. The result of
    // this call is what the caller receives; modeChanging covers both steps.
    int result = M().ApplyScreenModeChange(-1, -1, -1, 1, -1, 0);
    w.modeChanging = 0;
    return result;
}

namespace {
// Compares the pointer with clientRect, both in desktop coordinates. An unavailable or failed
// query counts as outside, so SetMouseCursorVisible then does not hide a pointer in window mode.
bool MouseInsideClient() {
    POINT p;
    if (!WinApi.GetCursorPos || !WinApi.GetCursorPos(&p)) return false;
    const int* c = W().clientRect;
    return p.x >= c[0] && p.x < c[2] && p.y >= c[1] && p.y < c[3];
}
} // namespace

// A value of -1 applies the stored setting again, even if it was applied before; ApplyWindowStyle
// uses this in window mode. Any other value is stored, and exactly 1 means visible.
int SetMouseCursorVisible(int value) {
    EnsureWindowsApi();
    WindowState& w = W();
    if (value != -1) w.cursorSetting = value;
    int shown = w.cursorSetting == 1 ? 1 : 0;
    if (value != -1 && shown == w.cursorApplied) return 0;
    if (WinApi.ShowCursor) {
        // ShowCursor changes a counter, and the pointer is visible while that counter is 0 or
        // more, so it is called until the sign is right. The limit of 64 ends the loop if the
        // counter never gets there. A hide request with the pointer outside a window-mode client
        // takes the other branch and keeps it visible.
        if (!shown && (ExclusiveFullScreen() || MouseInsideClient())) {
            for (int i = 0; i < 64 && WinApi.ShowCursor(FALSE) >= 0; ++i) {}
        } else {
            for (int i = 0; i < 64 && WinApi.ShowCursor(TRUE) < 0; ++i) {}
        }
    }
    // Lets the window procedure choose the cursor again now; otherwise the old one could stay
    // until the mouse moves.
    if (MainWindow()) WinPostMessage(MainWindow(), WM_SETCURSOR, WPARAM(MainWindow()), HTCLIENT);
    w.cursorApplied = shown;
    return 0;
}

int SetDesktopComposition(int enable) {
    EnsureWindowsApi();
    if (enable == W().compositionSetting) return 0;
    W().compositionSetting = enable;
    // The setting is stored even when the function is absent, in which case nothing else happens.
    if (WinApi.DwmEnableComposition) WinApi.DwmEnableComposition(enable ? DWM_EC_ENABLECOMPOSITION : 0);
    return 0;
}

// registeredHook keeps what the program asked for and hook is the copy that
// InstallEngineWindowHook puts in force. Both survive KeepSettingsAndClear.
int SetMessageHook(MessageHook hook) {
    W().registeredHook = hook;
    return InstallEngineWindowHook();
}
int InstallEngineWindowHook() {
    W().hook = W().registeredHook;
    return 0;
}
int ClearWindowHookHandled() {
    W().hookHandled = 0;
    return 0;
}
int RegisterDialogWindow(void* dialog) {
    W().dialogWindow = dialog;
    return 0;
}
int ApplyFileDropSetting() {
    EnsureWindowsApi();
    // Accepting dropped files belongs to a window, so the setting can do nothing before one
    // exists. StartMainWindow and ApplyWindowStyle call this again to bring the window into line.
    if (MainWindow() && WinApi.DragAcceptFiles) WinApi.DragAcceptFiles(MainWindow(), W().fileDrop);
    return 0;
}

// ---- Queries ----------------------------------------------------------

int IsWindowActive() { return W().active; }
void* QueryMainWindow() { return W().window; }
void* GetMainWindowHandle() { return W().window; }
int IsWindowedMode() { return W().windowed; }
int GetRunInBackgroundFlag() { return W().runInBackground; }
int IsWindowCloseRequested() { return W().closeRequested; }
int GetCursorShownSetting() { return W().cursorSetting; }
// A window supplied by the program takes precedence over the main window as the drawing target.
void* GetDrawTargetWindow() { return W().userWindow ? W().userWindow : W().window; }
int QueryToolbarHeight() { return W().toolbar ? W().toolbarHeight : 0; }

int QueryMainWindowPosition(int* left, int* top) {
    EnsureWindowsApi();
    // Without a window the position is reported as (0, 0), still with success. Either output may
    // be null.
    RECT r = {};
    if (MainWindow()) WinApi.GetWindowRect(MainWindow(), &r);
    if (left) *left = r.left;
    if (top) *top = r.top;
    return 0;
}

int GetWindowBaseSize(int* width, int* height) {
    // Full screen at the desktop's own mode covers the whole display, and
    // the frame is scaled into it; otherwise the window holds the screen at
    // its configured size (before the window scale).
    const int mode = W().windowed ? -1 : M().GetEffectiveFullScreenMode();
    // Modes 2 and 3 and window mode fall through to the configured screen size. Window mode uses
    // -1, which matches neither desktop-sized mode.
    if (mode == 0 || mode == 1) {
        DesktopDisplayInfo display;
        QueryDisplayInfo(&display);
        if (width) *width = display.width;
        if (height) *height = display.height;
        return 0;
    }
    return GetScreenSizeOrDefault(width, height);
}

int QueryDisplayDpi(int* dpiX, int* dpiY) {
    DesktopDisplayInfo d;
    QueryDisplayInfo(&d);
    if (dpiX) *dpiX = d.dpiX;
    if (dpiY) *dpiY = d.dpiY;
    return 0;
}

int DesktopToScreenPosition(int desktopX, int desktopY, int* x, int* y) {
    const WindowState& w = W();
    if (!w.windowed) {
        // Full screen, either kind: the screen is shown through the
        // full-screen mapping (letterboxed on the desktop), not the window's
        // scale; without a mapping the point stays as it is.
        int sx = 0, sy = 0;
        const bool mapped = M().WindowToScreenCoords(desktopX, desktopY, &sx, &sy) == 0;
        *x = mapped ? sx : desktopX;
        *y = mapped ? sy : desktopY;
        return 0;
    }
    // In window mode the client origin is removed first and the scale divided out after. With the
    // client at (100, 50) and scale 2, the desktop point (300, 250) becomes (100, 100). Points
    // outside the client are not clamped, so results can be negative or beyond the screen size.
    double sx, sy;
    GetWindowScale(&sx, &sy);
    int dx = desktopX - w.clientRect[0], dy = desktopY - w.clientRect[1];
    // The picture is centred in a maximized client, so half of the unused space is removed before
    // the division. A 1920 wide client with a 640 wide base at scale 2.117 shows 1354 pixels,
    // which leaves 283 on the left.
    if (w.maximized) {
        int width, height;
        GetWindowBaseSize(&width, &height);
        dx -= (w.maxClientRect[2] - w.maxClientRect[0] - int(width * sx)) / 2;
        dy -= (w.maxClientRect[3] - w.maxClientRect[1] - int(height * sy)) / 2;
    }
    *x = int(dx / sx);
    *y = int(dy / sy);
    return 0;
}

int ScreenToDesktopPosition(int x, int y, int* desktopX, int* desktopY) {
    const WindowState& w = W();
    if (!w.windowed) {
        int dx = 0, dy = 0;
        const bool mapped = M().ScreenToWindowCoords(x, y, &dx, &dy) == 0;
        *desktopX = mapped ? dx : x;
        *desktopY = mapped ? dy : y;
        return 0;
    }
    double sx, sy;
    GetWindowScale(&sx, &sy);
    int width, height;
    GetWindowBaseSize(&width, &height);
    // Scaling comes before clamping, so the limits are in desktop pixels. With a base width of 640
    // at scale 1.5, an x of 700 gives 1050 and is held at 960. The client origin and the maximized
    // offset are added only after this.
    double px = x * sx, py = y * sy;
    if (px < 0) px = 0;
    if (px > width * sx) px = width * sx;
    if (py < 0) py = 0;
    if (py > height * sy) py = height * sy;
    int ox = w.clientRect[0], oy = w.clientRect[1];
    if (w.maximized) {
        ox += (w.maxClientRect[2] - w.maxClientRect[0] - int(width * sx)) / 2;
        oy += (w.maxClientRect[3] - w.maxClientRect[1] - int(height * sy)) / 2;
    }
    *desktopX = ox + int(px);
    *desktopY = oy + int(py);
    return 0;
}

int GetCursorScreenPosition(int* x, int* y) {
    EnsureWindowsApi();
    POINT p = {};
    if (WinApi.GetCursorPos) WinApi.GetCursorPos(&p);
    return DesktopToScreenPosition(p.x, p.y, x, y);
}

int SetCursorScreenPosition(int x, int y) {
    EnsureWindowsApi();
    int dx, dy;
    // The window-mode conversion clamps to the picture, so a position beyond the screen moves the
    // pointer to its edge.
    ScreenToDesktopPosition(x, y, &dx, &dy);
    if (WinApi.SetCursorPos) WinApi.SetCursorPos(dx, dy);
    return 0;
}

// ---- Placement --------------------------------------------------------

void CentreWindowPosition(const int display[4], const int* taskbar, int windowWidth, int windowHeight,
                          const int current[2], int* left, int* top) {
    // The local W is the display width and hides the function W() in this body. The display is
    // given as edges, the window as a size; the result is the window's outer top-left corner.
    int dl = display[0], dt = display[1];
    int W = display[2] - display[0], H = display[3] - display[1];
    // Centre of the whole display, used directly when there is no taskbar: an 800 by 600 window on
    // a 1920 by 1080 display goes to (560, 240).
    int plainLeft = dl + (W - windowWidth) / 2, plainTop = dt + (H - windowHeight) / 2;
    if (!taskbar) {
        *left = plainLeft;
        *top = plainTop;
        return;
    }
    int L = taskbar[0], T = taskbar[1], R = taskbar[2], B = taskbar[3];
    // The side on which the bar stops short of the display tells which edge it occupies, and the
    // window is centred in what remains. A bar (0, 0, 1920, 40) on a 1920 by 1080 display puts a
    // 600 high window at 40 + (1040 - 600) / 2 = 260. A rectangle that matches none of the four
    // edges leaves the window at current.
    if (L <= 0 && T <= 0 && R >= W && B < H) {   // along the top
        *left = plainLeft;
        *top = dt + B - T + (H - (B - T) - windowHeight) / 2;
    } else if (L > 0 && T <= 0 && R >= W && B >= H) {   // along the right
        *left = dl + (W - (R - L) - windowWidth) / 2;
        *top = plainTop;
    } else if (L <= 0 && T > 0 && R >= W && B >= H) {   // along the bottom
        *left = plainLeft;
        *top = dt + (H - (B - T) - windowHeight) / 2;
    } else if (L <= 0 && T <= 0 && R < W && B >= H) {   // along the left
        *left = dl + (R - L) + (W - (R - L) - windowWidth) / 2;
        *top = plainTop;
    } else {
        *left = current[0];
        *top = current[1];
    }
}

// Writes the style for the current mode and then places the window. A nonzero centre asks for
// centring in window mode; zero keeps the present corner. It does nothing without a window, so the
// setters may call it at any time.
int ApplyWindowStyle(int centre) {
    EnsureWindowsApi();
    WindowState& w = W();
    HWND window = MainWindow();
    if (!window) return 0;
    RECT windowRect, clientRect;
    // Read before the style changes, since the old outer size and corner may be kept below.
    WinApi.GetWindowRect(window, &windowRect);
    WinApi.GetClientRect(window, &clientRect);
    int baseWidth, baseHeight;
    GetWindowBaseSize(&baseWidth, &baseHeight);
    DesktopDisplayInfo display;
    QueryDisplayInfo(&display);

    if (w.windowed) {
        Log(L"ウインドウスタイルをウインドウモード用に変更します... ");
        DWORD style = WindowModeStyle(), exStyle = kStyles[w.styleIndex].exStyle;
        WinSetWindowLong(window, GWL_EXSTYLE, LONG(exStyle));
        WinSetWindowLong(window, GWL_STYLE, LONG(style));
        double sx = StoredScale(w.scaleX), sy = StoredScale(w.scaleY);
        // Besides 1.0, the display's own DPI factor counts as unscaled, because StartMainWindow
        // applies that factor by itself. At 144 DPI this is 1.5.
        bool unscaled = (SameWithin(sx, 1) && SameWithin(sy, 1)) ||
                        ((display.dpiX != 96 || display.dpiY != 96) && SameWithin(sx, display.dpiX / 96.0) &&
                         SameWithin(sy, display.dpiY / 96.0));
        RECT r;
        FrameMargins(style, exStyle, int(baseWidth * sx), int(baseHeight * sy), &r);
        int width = r.right - r.left, height = r.bottom - r.top;
        // Fallback corner for CentreWindowPosition. These values are the negated frame widths, so
        // the client area would start at desktop (0, 0).
        int current[2] = {r.left, r.top};
        if (unscaled && !w.scaleChanging && !w.modeChanging) {
            // A window the player has not rescaled keeps its outer size.
            width = windowRect.right - windowRect.left;
            height = windowRect.bottom - windowRect.top;
            current[0] = windowRect.left;
            current[1] = windowRect.top;
        }
        int left = windowRect.left, top = windowRect.top;
        if (centre) {
            // The taskbar is found by its window class. If it is absent or its rectangle cannot be
            // read, trayPtr stays null and the window is centred on the whole display.
            HWND tray = WinFindWindow(L"Shell_TrayWnd", nullptr);
            RECT trayRect;
            int tr[4];
            const int* trayPtr = nullptr;
            if (tray && WinApi.GetWindowRect(tray, &trayRect)) {
                ToRect(trayRect, tr);
                trayPtr = tr;
            }
            CentreWindowPosition(display.desktop, trayPtr, width, height, current, &left, &top);
        }
        // A requested position overrides both centring and the old corner, and the correction
        // further down leaves it alone.
        if (w.userPositionSet) {
            left = w.userX;
            top = w.userY;
        }
        // The first call takes away the topmost state that full screen gives the window, and the
        // second raises it above the other ordinary windows. With no flags set, both also apply
        // position and size.
        WinApi.SetWindowPos(window, HWND_NOTOPMOST, left, top, width, height, 0);
        WinApi.SetWindowPos(window, HWND_TOP, left, top, width, height, 0);
        ReadClientRectOnScreen();
        // A window larger than its display starts its client area at the
        // display's corner, on that display.
        if (!w.userPositionSet && (w.clientRect[0] < display.desktop[0] || w.clientRect[1] < display.desktop[1])) {
            // A 1000 high window on an 800 high display at 0 is centred at top -100. With a
            // caption of 31 its client begins at -69, so top moves by 69 to -31 and the client
            // starts at 0.
            if (w.clientRect[0] < display.desktop[0]) left += display.desktop[0] - w.clientRect[0];
            if (w.clientRect[1] < display.desktop[1]) top += display.desktop[1] - w.clientRect[1];
            WinApi.SetWindowPos(window, HWND_TOP, left, top, width, height, 0);
            ReadClientRectOnScreen();
        }
    } else {
        Log(L"ウインドウスタイルをフルスクリーンモード用に変更します... ");
        WinSetWindowLong(window, GWL_EXSTYLE, WS_EX_TOPMOST);
        WinSetWindowLong(window, GWL_STYLE, LONG(WS_POPUP));
        // The client rectangle is set from the display and not read back, since the popup has no
        // frame. Modes 2 and 3 keep the display's corner but take the configured size.
        std::copy(display.desktop, display.desktop + 4, w.clientRect);
        int mode = M().GetEffectiveFullScreenMode();
        if (mode == 2 || mode == 3) {
            w.clientRect[2] = w.clientRect[0] + baseWidth;
            w.clientRect[3] = w.clientRect[1] + baseHeight;
        }
        WinApi.ShowWindow(window, SW_SHOW);
        WinApi.UpdateWindow(window);
        // HWND_TOPMOST is what lifts the window above ordinary ones; writing WS_EX_TOPMOST with
        // SetWindowLong does not restack it.
        WinApi.SetWindowPos(window, HWND_TOPMOST, w.clientRect[0], w.clientRect[1], baseWidth, baseHeight,
                            SWP_NOREDRAW);
    }
    // Window mode applies the stored cursor setting again, while full screen hides the pointer and
    // also stores 0 as the setting.
    SetMouseCursorVisible(w.windowed ? -1 : 0);
    Log(L"完了\n");
    WinApi.SetActiveWindow(window);
    ApplyFileDropSetting();
    WinPostMessage(window, WM_SETCURSOR, WPARAM(window), HTCLIENT);
    return 0;
}

// Sizes the window so that its client area holds the scaled picture, or the whole display in
// desktop full screen. The position stays unless one was requested or the window is maximized.
int FitMainWindow() {
    EnsureWindowsApi();
    WindowState& w = W();
    HWND window = MainWindow();
    if (!window || ExclusiveFullScreen()) return 0;
    int clientWidth, clientHeight;
    if (w.windowed) {
        int baseWidth, baseHeight;
        GetWindowBaseSize(&baseWidth, &baseHeight);
        clientWidth = int(baseWidth * StoredScale(w.scaleX));
        clientHeight = int(baseHeight * StoredScale(w.scaleY));
    } else {
        DesktopDisplayInfo display;
        QueryDisplayInfo(&display);
        clientWidth = display.width;
        clientHeight = display.height;
    }
    RECT windowRect, client;
    WinApi.GetWindowRect(window, &windowRect);
    WinApi.GetClientRect(window, &client);
    w.clientRect[2] = w.clientRect[0] + client.right;
    w.clientRect[3] = w.clientRect[1] + client.bottom;
    // The frame is measured as outer size minus client size, so it matches the window as it is
    // now. An outer size of 656 by 519 around 640 by 480 gives 16 and 39, and scale 2 then needs
    // 1296 by 999.
    int frameWidth = (windowRect.right - windowRect.left) - client.right;
    int frameHeight = (windowRect.bottom - windowRect.top) - client.bottom;
    int left = windowRect.left, top = windowRect.top;
    int width = clientWidth + frameWidth, height = clientHeight + frameHeight;
    if (w.userPositionSet) {
        left = w.userX;
        top = w.userY;
        // The request is used up by the first fit in normal running. During creation and library
        // start it is kept, so that further fits in that phase still use it.
        if (!w.creating && !g_LibrarySystem.starting) w.userPositionSet = 0;
    } else if (w.maximized) {
        left = w.maxWindowRect[0];
        top = w.maxWindowRect[1];
        width = w.maxWindowRect[2] - w.maxWindowRect[0];
        height = w.maxWindowRect[3] - w.maxWindowRect[1];
        w.fitPosition[0] = left;
        w.fitPosition[1] = top;
    }
    WinApi.MoveWindow(window, left, top, width, height, TRUE);
    // The first fit of a window-mode window switches on WS_VISIBLE in the stored style.
    // visibleStyle is set before ApplyWindowStyle so that WindowModeStyle includes the bit.
    if (w.windowed && !w.visibleStyle) {
        w.visibleStyle = 1;
        ApplyWindowStyle(1);
    }
    return 0;
}

int BringWindowToFront(void* target) {
    EnsureWindowsApi();
    HWND window = static_cast<HWND>(target);
    if (!window) return -1;
    // Windows normally refuses a foreground change asked for by a background process. Joining the
    // input of the foreground thread and setting the lock timeout to 0 for a moment gets round
    // that; both are undone after SetForegroundWindow.
    HWND foreground = WinApi.GetForegroundWindow();
    DWORD self = WinApi.GetWindowThreadProcessId(window, nullptr);
    DWORD other = foreground ? WinApi.GetWindowThreadProcessId(foreground, nullptr) : 0;
    // Joined only when another thread owns the foreground window. The result is remembered so that
    // a join that failed or was not needed is not undone.
    bool attached = other && other != self && WinApi.AttachThreadInput(self, other, TRUE);
    DWORD timeout = 0;
    WinSystemParametersInfo(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    WinSystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    WinApi.SetForegroundWindow(window);
    // For this action the timeout travels in the pointer argument itself, not in memory it points
    // to. The last argument of 0 keeps the change out of the user profile.
    WinSystemParametersInfo(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(uintptr_t(timeout)), 0);
    if (attached) WinApi.AttachThreadInput(self, other, FALSE);
    if (MainWindow())
        WinApi.SetWindowPos(MainWindow(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
    return 0;
}

// ---- Life -------------------------------------------------------------

// The memory line shares its log line with what follows (the timer test).
int LogMemoryLine(int osVersion) {
    HMODULE kernel = GetWinApiModule(3);   // kernel32.dll, the fourth DLL bound
    using StatusEx = BOOL(WINAPI*)(MEMORYSTATUSEX*);
    StatusEx statusEx = nullptr;
    // Looked up at run time, so the program still loads where the function does not exist. If it
    // is missing or fails, GlobalMemoryStatus supplies the numbers instead.
    if (osVersion > 261 && kernel)
        statusEx = reinterpret_cast<StatusEx>(reinterpret_cast<void*>(GetProcAddress(kernel, "GlobalMemoryStatusEx")));
    MEMORYSTATUSEX ex = {};
    // The size must be filled in beforehand, or GlobalMemoryStatusEx fails.
    ex.dwLength = sizeof ex;
    if (statusEx && statusEx(&ex)) {
        ModuleLogFormat(false, L"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", double(ex.ullTotalPhys) / 1048576.0,
                  double(ex.ullAvailPhys) / 1048576.0);
        return 0;
    }
    if (!WinApi.GlobalMemoryStatus) return -1;
    MEMORYSTATUS status = {};
    status.dwLength = sizeof status;
    WinApi.GlobalMemoryStatus(&status);
    ModuleLogFormat(false, L"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", double(status.dwTotalPhys) / 1048576.0,
              double(status.dwAvailPhys) / 1048576.0);
    wchar_t line[64];
    // If formatting fails the buffer is emptied, so the debug output does not read undefined
    // characters.
    if (FormatStringInFormat(1200, 1, 65001, 1200, line, 64, L"%.2fMB\n", double(status.dwAvailPhys) / 1048576.0) < 0)
        line[0] = 0;
    WinOutputDebugString(line);
    return 0;
}

// The order matters: old state is cleared, the clock chosen and a second instance ruled out before
// the loading and file layers open. Then come the class, the window and its first fit, and last
// the loading threads. Each failure after the layers open must close them again; the result is 0
// or -1.
int StartMainWindow() {
    EnsureWindowsApi();
    KeepSettingsAndClear();
    WindowState& w = W();
    HINSTANCE instance = WinGetModuleHandle(nullptr);
    w.instance = instance;
    w.mainThreadId = WinApi.GetCurrentThreadId();
    // A name set earlier, including one from a previous start, is kept. Otherwise the title serves
    // as class name, so programs with the same title and no class name of their own count as the
    // same program below.
    if (!w.className[0]) std::wcsncpy(w.className, w.windowTextSet && w.windowText[0] ? w.windowText : L"D123987X", 255);

    LogMemoryLine(w.osVersion);
    TestTimers();
    SeedMersenneTwister(uint32_t(GetMillisecondCount()));
    WinSystemParametersInfo(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDWININICHANGE);

    Log(L"ソフトの二重起動検査... ");
    // This runs before the program creates its own main window, so a window of this class found
    // here belongs to another running instance.
    if (WinFindWindow(w.className, nullptr)) {
        Fail(0x01010002, L"二重起動されています、ソフトを終了します\n");
        return -1;
    }
    Log(L"二重起動はされていませんでした\n");
    // Opened once the second-instance check has passed, so that a refused
    // start leaves a running window's loading threads alone.
    OpenAsyncLoad(int(w.mainThreadId));
    M().InitFileAccess();
    // From here EndMainWindow has the file layer and loading to close, even if the window itself
    // is already gone.
    g_windowStarted = true;

    w.creating = 1;
    Log(L"ウインドウクラスを登録します... ");
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &MainWindowProcEntry;
    wc.hInstance = instance;
    wc.hIcon = w.iconId ? WinLoadIcon(instance, MAKEINTRESOURCEW(w.iconId))
                        : WinLoadIcon(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hCursor = WinLoadCursor(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // With an empty background brush Windows does not erase the client area, which would flicker
    // between drawn frames.
    wc.hbrBackground = static_cast<HBRUSH>(WinApi.GetStockObject(NULL_BRUSH));
    wc.lpszClassName = w.className;
    if (WinRegisterClassEx(&wc)) {
        Log(L"登録に成功しました\n");
    } else {
        // The start does not return here. It goes on to the window creation, whose failure branch
        // does the cleaning up.
        w.quit = 1;
        g_LibrarySystem.endRequested = 1;
    }
    if (!w.windowTextSet) std::wcscpy(w.windowText, L"DuZiz");

    int baseWidth, baseHeight;
    GetWindowBaseSize(&baseWidth, &baseHeight);
    DesktopDisplayInfo display;
    QueryDisplayInfo(&display);
    HWND window = nullptr;
    if (w.windowed) {
        Log(L"ウインドウモード起動用のウインドウを作成します\n");
        DWORD style = WindowModeStyle(), exStyle = kStyles[w.styleIndex].exStyle;
        w.cursorSetting = 1;
        double sx = StoredScale(w.scaleX), sy = StoredScale(w.scaleY);
        // Unless the program chose a scale, the window grows with the display's DPI. At 144 DPI
        // the factor is 1.5 and a 640 by 480 screen gets a 960 by 720 client. The result is stored
        // so that the coordinate conversions use it too.
        if (!w.scaleSet && (display.dpiX != 96 || display.dpiY != 96)) {
            sx *= display.dpiX / 96.0;
            sy *= display.dpiY / 96.0;
            w.scaleX = sx;
            w.scaleY = sy;
        }
        RECT r;
        FrameMargins(style, exStyle, int(baseWidth * sx), int(baseHeight * sy), &r);
        int width = r.right - r.left, height = r.bottom - r.top;
        int clientLeft = display.desktop[0] + (display.width - width) / 2;
        int clientTop = display.desktop[1] + (display.height - height) / 2;
        int left = clientLeft - w.frame[0], top = clientTop - w.frame[1];
        ModuleLogFormat(false, L"ウインドウ矩形 ( %d, %d )-( %d, %d )", left, top, left + width, top + height);
        if (w.userPositionSet) {
            left = w.userX;
            top = w.userY;
        }
        window = WinCreateWindowEx(exStyle, w.className, w.windowText, style, left, top, width, height, nullptr,
                                   nullptr, instance, nullptr);
    } else {
        Log(L"フルスクリーンモード用のウインドウを作成します\n");
        w.cursorSetting = 0;
        window = WinCreateWindowEx(WS_EX_TOPMOST, w.className, w.windowText, WS_POPUP, display.desktop[0],
                                   display.desktop[1], baseWidth, baseHeight, nullptr, nullptr, instance, nullptr);
        std::copy(display.desktop, display.desktop + 4, w.clientRect);
        int mode = M().GetEffectiveFullScreenMode();
        if (mode == 2 || mode == 3) {
            w.clientRect[2] = w.clientRect[0] + baseWidth;
            w.clientRect[3] = w.clientRect[1] + baseHeight;
        }
    }
    // Undoes the steps taken so far and clears g_windowStarted, so that a later EndMainWindow does
    // not close the same layers twice.
    if (!window) {
        w.creating = 0;
        WinUnregisterClass(w.className, instance);
        Fail(0x01010003, L"ウインドウの作成に失敗しました\n");
        M().TermFileAccess();
        CloseAsyncLoad();
        g_windowStarted = false;
        return -1;
    }
    // Stored after creation has succeeded. Messages that Windows sends from inside the creation
    // call arrive while the window state does not yet hold this handle.
    w.window = window;
    Log(L"ウインドウの作成に成功しました\n");
    Log(L"ウインドウを表示します\n");
    WinApi.ShowWindow(window, w.windowed ? kStyles[w.styleIndex].show : SW_SHOW);
    WinApi.UpdateWindow(window);
    if (WinApi.RegisterTouchWindow) WinApi.RegisterTouchWindow(window, 0);

    w.closeRequested = 0;
    w.windowDestroyed = 0;
    w.active = 1;
    if (ExclusiveFullScreen()) {
        Log(L"カーソルを不可視にしました\n");
        WinApi.SetCursor(nullptr);
    }
    // The input method stays off for the new window unless the program has
    // already switched it on (a library started again in the same process):
    // text input keeps that switch and would not enable it a second time.
    Log(L"ＩＭＥを無効にしました\n");
    if (WinApi.WINNLSEnableIME) WinApi.WINNLSEnableIME(window, M().GetProgramImeSwitch() ? TRUE : FALSE);
    if (w.windowed) ReadClientRectOnScreen();

    SetMouseCursorVisible(w.cursorSetting);
    w.ending = 0;
    WinApi.BringWindowToTop(window);
    FitMainWindow();
    // Cleared after the fit above, because FitMainWindow keeps a requested position while creating
    // is set. The request is then dropped here.
    w.creating = 0;
    w.userPositionSet = 0;
    ApplyFileDropSetting();

    if (StartAsyncLoadThreads(w.processorCount) != 0) {
        // Fail has set the quit flag, so EndMainWindow pumps no messages for this window and
        // destroys it directly.
        Fail(0x01010004, L"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        // Life-cycle shut-down ends only a window that started, so this
        // one is taken down here.
        EndMainWindow();
        return -1;
    }
    return 0;
}

// Works in two parts: the first needs a window, the second needs g_windowStarted. The flag is
// cleared at the end, so a second call does not stop the layers or the timer period again.
int EndMainWindow() {
    EnsureWindowsApi();
    WindowState& w = W();
    HWND window = MainWindow();
    if (window) {
        Log(L"ウィンドウ関連の終了処理... ");
        // Switches the screen saver back on after StartMainWindow turned it off.
        WinSystemParametersInfo(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDWININICHANGE);
        if (WinApi.WINNLSEnableIME) WinApi.WINNLSEnableIME(window, TRUE);
        SetMouseCursorVisible(1);
        if (WinApi.SetWindowRgn) WinApi.SetWindowRgn(window, nullptr, FALSE);
        // A close that is already under way gets no second WM_CLOSE.
        if (!w.closeRequested) {
            w.closeRequested = 1;
            WinPostMessage(window, WM_CLOSE, 0, 0);
        }
        // Bounded: a window that never answers must not hang shut-down.
        for (int pass = 0; pass < 1000 && !w.windowDestroyed && RunMessageStep() == 0; ++pass) {}
        // With the quit flag already set the step pumps nothing; the window
        // goes now, or its class could not be unregistered and a later
        // start in this process would fail to register it.
        if (!w.windowDestroyed && WinApi.IsWindow(window)) WinApi.DestroyWindow(window);
        WinUnregisterClass(w.className, static_cast<HINSTANCE>(w.instance));
        M().DeleteAllTextInputHandles();
    }
    // A window the player closed still leaves the file layer, the loading
    // threads and the timer period to end. The file layer's handle type
    // lives in the tracked heaps, which shut-down releases after this.
    if (g_windowStarted) {
        M().TermFileAccess();
        // The threads stop before the loading layer they work with is closed.
        StopAsyncLoadThreads();
        CloseAsyncLoad();
        // Each timeBeginPeriod needs one timeEndPeriod with the same value. Setting timerPeriod to
        // 0 afterwards marks the request as ended.
        if (WinApi.timeEndPeriod && w.timerPeriod) WinApi.timeEndPeriod(UINT(w.timerPeriod));
        w.timerPeriod = 0;
        g_windowStarted = false;
    }
    if (window) Log(L"完了\n");
    return 0;
}

} // namespace DuZiz
