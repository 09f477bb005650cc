// The display query and the sound pause that the main window uses.
#include "core/window_neighbours.h"
#include "core/library_modules.h"
#include "core/win_api.h"

namespace DuZiz {

namespace {

int g_soundsPaused = 0;

} // namespace

WindowDisplayLink g_WindowDisplay = {&QueryScreenMetricsDisplay};

int QueryDisplayInfo(DesktopDisplayInfo* out) {
    if (g_WindowDisplay.QueryChosenDisplay) return g_WindowDisplay.QueryChosenDisplay(out);
    return QueryScreenMetricsDisplay(out);
}

int QueryScreenMetricsDisplay(DesktopDisplayInfo* out) {
    EnsureWindowsApi();
    DesktopDisplayInfo d = {96, 96, {0, 0, 640, 480}, 640, 480, 32, 60};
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



// Deactivation pauses every playing sound, soft-sound player and movie
// (marking them); activation resumes the marked ones.
int PauseSystemSounds() {
    g_soundsPaused = 1;
    LibraryModules.PauseResumeAllSounds(1);
    LibraryModules.PauseResumeAllSoftSoundPlayers(1);
    LibraryModules.PauseAllMovies();
    return 0;
}
int ResumeSystemSounds() {
    g_soundsPaused = 0;
    LibraryModules.PauseResumeAllSounds(0);
    LibraryModules.PauseResumeAllSoftSoundPlayers(0);
    LibraryModules.ResumeAllMovies();
    return 0;
}
int AreSystemSoundsPaused() { return g_soundsPaused; }


} // namespace DuZiz
