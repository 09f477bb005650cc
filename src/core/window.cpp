// The main window: class, creation centred on the primary display, and the
// window procedure that hands every message to the engine's hook first.
// Every Windows call goes through the run-time table.
#include "core/window.h"
#include "core/library.h"
#include "core/win_wrappers.h"
#include <string>

namespace DuZiz {

WindowState g_WindowState;

namespace {
struct WindowSettings {
    int styleIndex = 0;
    int resizable = 0;
    double scaleX = 1.0, scaleY = 1.0;
    int screenWidth = 0, screenHeight = 0, colorBits = 0;
    std::wstring title;
    std::wstring className;
    MessageHook hook = nullptr;
};
WindowSettings g_settings;

constexpr DWORD kStyles[12] = {0x80CA0000, 0x80080000, 0x80080000, 0x80CA0000,
                               0x80080000, 0x80C80000, 0x80CA0000, 0x80CB0000,
                               0x81CB0000, 0x80CA0000, 0x80CB0000, 0x80C00000};

std::wstring Widen(const char* utf8) {
    EnsureWindowsApi();
    int n = WinApi.MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) WinApi.MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
    return w;
}

HWND MainWindow() { return static_cast<HWND>(g_WindowState.window); }

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_settings.hook && g_settings.hook(hwnd, msg, wp, lp) != 0) return 0;
    switch (msg) {
    case WM_ACTIVATEAPP: {
        ActivationEvent event{wp ? 1 : 0, g_WindowState.minimized};
        // Inside a message step the change waits for the step's drain, so
        // the modules see it between frames.
        if (!g_WindowState.inMessageStep || !QueueActivationEvent(event)) HandleActivationEvent(event);
        break;
    }
    case WM_SIZE:
        if (wp == SIZE_MINIMIZED) g_WindowState.minimized = 1;
        else if (wp == SIZE_RESTORED || wp == SIZE_MAXIMIZED) g_WindowState.minimized = 0;
        break;
    case WM_CLOSE:
        WinApi.DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        if (hwnd == MainWindow()) {
            g_WindowState.window = nullptr;
            g_WindowState.windowDestroyed = 1;
            // A window closed by the player ends the program; one closed by
            // library shut-down leaves no quit message behind, so the library
            // can start again in the same process.
            if (!g_WindowState.ending) {
                g_WindowState.quit = 1;
                g_LibrarySystem.endRequested = 1;
                WinApi.PostQuitMessage(0);
            }
        }
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = WinApi.BeginPaint(hwnd, &ps);
        WinApi.FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(WinApi.GetStockObject(BLACK_BRUSH)));
        WinApi.EndPaint(hwnd, &ps);
        g_WindowState.refreshPending = 1;
        return 0;
    }
    }
    return WinDefWindowProc(hwnd, msg, wp, lp);
}
} // namespace

bool QueueActivationEvent(const ActivationEvent& event) {
    WindowState& w = g_WindowState;
    int next = (w.activationWrite + 1) % kActivationRingSize;
    if (next == w.activationRead) return false;
    w.activationRing[w.activationWrite] = event;
    w.activationWrite = next;
    return true;
}

void HandleActivationEvent(const ActivationEvent& event) {
    g_WindowState.active = event.active;
    g_WindowState.minimized = event.minimized;
}

const wchar_t* GetMainWindowClassName() { return g_settings.className.c_str(); }

int SetWindowTitleText(const char* title) {
    g_settings.title = Widen(title ? title : "");
    if (MainWindow()) WinSetWindowText(MainWindow(), g_settings.title.c_str());
    return 0;
}
int SetMessageHook(MessageHook hook) { g_settings.hook = hook; return 0; }
int ChangeWindowMode(int windowed) { g_WindowState.windowed = windowed ? 1 : 0; return 0; }
int SetWindowStyleIndex(int index) {
    if (index < 0 || index > 11) return -1;
    g_settings.styleIndex = index;
    return 0;
}
int SetWindowSizeChangeEnable(int enable) { g_settings.resizable = enable ? 1 : 0; return 0; }
int SetWindowScale(double x, double y) {
    g_settings.scaleX = x > 0 ? x : 1.0;
    g_settings.scaleY = y > 0 ? y : g_settings.scaleX;
    return 0;
}
int SetRunInBackground(int enable) { g_WindowState.runInBackground = enable; return 0; }
void* GetMainWindowHandle() { return g_WindowState.window; }

int ChangeScreenMode(int width, int height, int colorBits, int) {
    g_settings.screenWidth = width;
    g_settings.screenHeight = height;
    g_settings.colorBits = colorBits;
    return 0;
}
int GetScreenSizeOrDefault(int* width, int* height) {
    *width = g_settings.screenWidth > 0 ? g_settings.screenWidth : 640;
    *height = g_settings.screenHeight > 0 ? g_settings.screenHeight : 480;
    return 0;
}
int GetScreenColorBits() { return g_settings.colorBits > 0 ? g_settings.colorBits : 16; }

int StartMainWindow() {
    EnsureWindowsApi();
    WindowState& w = g_WindowState;
    w.mainThreadId = WinApi.GetCurrentThreadId();
    w.windowDestroyed = 0;
    w.closeRequested = 0;
    w.ending = 0;
    w.activationRead = w.activationWrite = 0;
    HINSTANCE instance = WinGetModuleHandle(nullptr);
    if (g_settings.className.empty())
        g_settings.className = g_settings.title.empty() ? L"D123987X" : g_settings.title;
    if (WinFindWindow(g_settings.className.c_str(), nullptr)) {
        w.quit = 1;
        return -1;
    }
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = WinLoadIcon(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hCursor = WinLoadCursor(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(WinApi.GetStockObject(NULL_BRUSH));
    wc.lpszClassName = g_settings.className.c_str();
    WinRegisterClassEx(&wc);
    if (g_settings.title.empty()) g_settings.title = L"DuZiz";

    DWORD style = kStyles[g_settings.styleIndex] | (g_settings.resizable ? WS_THICKFRAME : 0);
    int sw, sh;
    GetScreenSizeOrDefault(&sw, &sh);
    RECT r = {0, 0, int(sw * g_settings.scaleX), int(sh * g_settings.scaleY)};
    WinApi.AdjustWindowRectEx(&r, style, FALSE, WS_EX_WINDOWEDGE);
    int ww = r.right - r.left, wh = r.bottom - r.top;
    int x = (WinApi.GetSystemMetrics(SM_CXSCREEN) - ww) / 2;
    int y = (WinApi.GetSystemMetrics(SM_CYSCREEN) - wh) / 2;
    HWND window = WinCreateWindowEx(WS_EX_WINDOWEDGE, g_settings.className.c_str(), g_settings.title.c_str(),
                                         style, x, y, ww, wh, nullptr, nullptr, instance, nullptr);
    if (!window) {
        WinUnregisterClass(g_settings.className.c_str(), instance);
        w.quit = 1;
        return -1;
    }
    w.window = window;
    w.active = 1;
    w.minimized = 0;
    WinApi.ShowWindow(window, SW_SHOW);
    WinApi.UpdateWindow(window);
    return 0;
}

int EndMainWindow() {
    EnsureWindowsApi();
    if (MainWindow()) {
        g_WindowState.closeRequested = 1;
        WinApi.DestroyWindow(MainWindow());
    }
    return 0;
}

} // namespace DuZiz
