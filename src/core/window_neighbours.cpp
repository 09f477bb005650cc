// Stand-ins for the screen settings and display record that the main
// window uses.
#include "core/window_neighbours.h"
#include "core/win_api.h"

namespace DuZiz {

namespace {
struct ScreenSettings {
    int width = 0, height = 0, colorBits = 0, refreshRate = 0;
};
ScreenSettings g_screen;


int g_soundsPaused = 0;

} // namespace

int ChangeScreenMode(int width, int height, int colorBits, int refreshRate) {
    g_screen = ScreenSettings{width, height, colorBits, refreshRate};
    return 0;
}

int GetScreenSizeOrDefault(int* width, int* height) {
    if (width) *width = g_screen.width > 0 ? g_screen.width : 640;
    if (height) *height = g_screen.height > 0 ? g_screen.height : 480;
    return 0;
}

int GetScreenColorBits() { return g_screen.colorBits > 0 ? g_screen.colorBits : 16; }

int GetEffectiveFullScreenMode() { return 0; }

int QueryDisplayInfo(DisplayInfo* out) {
    EnsureWindowsApi();
    DisplayInfo d = {96, 96, {0, 0, 640, 480}, 640, 480, 32, 60};
    if (WinApi.GetSystemMetrics) {
        d.width = WinApi.GetSystemMetrics(SM_CXSCREEN);
        d.height = WinApi.GetSystemMetrics(SM_CYSCREEN);
        d.desktop[2] = d.width;
        d.desktop[3] = d.height;
    }
    if (WinApi.GetDC && WinApi.GetDeviceCaps && WinApi.ReleaseDC) {
        HDC dc = WinApi.GetDC(nullptr);
        d.dpiX = WinApi.GetDeviceCaps(dc, LOGPIXELSX);
        d.dpiY = WinApi.GetDeviceCaps(dc, LOGPIXELSY);
        d.colorBits = WinApi.GetDeviceCaps(dc, BITSPIXEL) * WinApi.GetDeviceCaps(dc, PLANES);
        d.refreshRate = WinApi.GetDeviceCaps(dc, VREFRESH);
        WinApi.ReleaseDC(nullptr, dc);
    }
    // A display that reports nothing is taken at the standard density.
    if (d.dpiX <= 0) d.dpiX = 96;
    if (d.dpiY <= 0) d.dpiY = 96;
    *out = d;
    return 0;
}



int PauseSystemSounds() { g_soundsPaused = 1; return 0; }
int ResumeSystemSounds() { g_soundsPaused = 0; return 0; }
int AreSystemSoundsPaused() { return g_soundsPaused; }


} // namespace DuZiz
