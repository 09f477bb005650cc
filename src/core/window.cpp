// The main window: class, creation centred on the primary display, and the
// window procedure that hands every message to the engine's hook first.
#include "core/window.h"
#include <windows.h>
#include <string>

namespace DuZiz {
namespace {
struct WindowState {
    HWND window = nullptr;
    int windowed = 1;
    int styleIndex = 0;
    int resizable = 0;
    int runInBackground = 0;
    double scaleX = 1.0, scaleY = 1.0;
    int screenWidth = 0, screenHeight = 0, colorBits = 0;
    std::wstring title;
    std::wstring className;
    MessageHook hook = nullptr;
};
WindowState g_win;

constexpr DWORD kStyles[12] = {0x80CA0000, 0x80080000, 0x80080000, 0x80CA0000,
                               0x80080000, 0x80C80000, 0x80CA0000, 0x80CB0000,
                               0x81CB0000, 0x80CA0000, 0x80CB0000, 0x80C00000};

std::wstring Widen(const char* utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
    return w;
}

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_win.hook && g_win.hook(hwnd, msg, wp, lp) != 0) return 0;
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        if (hwnd == g_win.window) g_win.window = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
} // namespace

int SetWindowTitleText(const char* title) {
    g_win.title = Widen(title ? title : "");
    if (g_win.window) SetWindowTextW(g_win.window, g_win.title.c_str());
    return 0;
}
int SetMessageHook(MessageHook hook) { g_win.hook = hook; return 0; }
int ChangeWindowMode(int windowed) { g_win.windowed = windowed ? 1 : 0; return 0; }
int SetWindowStyleIndex(int index) {
    if (index < 0 || index > 11) return -1;
    g_win.styleIndex = index;
    return 0;
}
int SetWindowSizeChangeEnable(int enable) { g_win.resizable = enable ? 1 : 0; return 0; }
int SetWindowScale(double x, double y) {
    g_win.scaleX = x > 0 ? x : 1.0;
    g_win.scaleY = y > 0 ? y : g_win.scaleX;
    return 0;
}
int SetRunInBackground(int enable) { g_win.runInBackground = enable; return 0; }
void* GetMainWindowHandle() { return g_win.window; }

int ChangeScreenMode(int width, int height, int colorBits, int) {
    g_win.screenWidth = width;
    g_win.screenHeight = height;
    g_win.colorBits = colorBits;
    return 0;
}
int GetScreenSizeOrDefault(int* width, int* height) {
    *width = g_win.screenWidth > 0 ? g_win.screenWidth : 640;
    *height = g_win.screenHeight > 0 ? g_win.screenHeight : 480;
    return 0;
}

int StartMainWindow() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (g_win.className.empty())
        g_win.className = g_win.title.empty() ? L"D123987X" : g_win.title;
    if (FindWindowW(g_win.className.c_str(), nullptr)) return -1;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = g_win.className.c_str();
    RegisterClassExW(&wc);
    if (g_win.title.empty()) g_win.title = L"DuZiz";

    DWORD style = kStyles[g_win.styleIndex] | (g_win.resizable ? WS_THICKFRAME : 0);
    int w, h;
    GetScreenSizeOrDefault(&w, &h);
    RECT r = {0, 0, int(w * g_win.scaleX), int(h * g_win.scaleY)};
    AdjustWindowRectEx(&r, style, FALSE, WS_EX_WINDOWEDGE);
    int ww = r.right - r.left, wh = r.bottom - r.top;
    int x = (GetSystemMetrics(SM_CXSCREEN) - ww) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - wh) / 2;
    g_win.window = CreateWindowExW(WS_EX_WINDOWEDGE, g_win.className.c_str(), g_win.title.c_str(),
                                   style, x, y, ww, wh, nullptr, nullptr, instance, nullptr);
    if (!g_win.window) return -1;
    ShowWindow(g_win.window, SW_SHOW);
    UpdateWindow(g_win.window);
    return 0;
}

int EndMainWindow() {
    if (g_win.window) {
        DestroyWindow(g_win.window);
        g_win.window = nullptr;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    UnregisterClassW(g_win.className.c_str(), GetModuleHandleW(nullptr));
    return 0;
}

} // namespace DuZiz
