// The facts and services the main window shares with its neighbours: the
// screen settings (kept by the graphics front end, which defines those
// functions), the chosen display, touch frames and the pause of sounds and
// movies while the program is inactive (through the library's module table).
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

// Screen settings, kept by the graphics front end. Before start-up
// ChangeScreenMode only stores.
int ChangeScreenMode(int width, int height, int colorBits, int refreshRate);
int GetScreenSizeOrDefault(int* width, int* height);   // 640 x 480 when unset
int GetScreenColorBits();                              // 16 when unset
int GetEffectiveFullScreenMode();                      // 0: desktop resolution

// The chosen display: the one the graphics front end selected, else the
// primary one. Its records belong to the graphics front end, which the
// window code does not choose: the program's assembly installs that query
// in g_WindowDisplay. Until then (and in a test that installs nothing) the
// query reads the primary screen from the system metrics, which is also
// what the front end answers when the displays cannot be enumerated.
struct DesktopDisplayInfo {
    int dpiX, dpiY;
    int desktop[4];   // left, top, right, bottom on the virtual desktop
    int width, height;
    int colorBits, refreshRate;
};
struct WindowDisplayLink {
    int (*QueryChosenDisplay)(DesktopDisplayInfo* out);   // 0
};
extern WindowDisplayLink g_WindowDisplay;
int QueryDisplayInfo(DesktopDisplayInfo* out);
// The primary screen from GetSystemMetrics and GetDeviceCaps; 0.
int QueryScreenMetricsDisplay(DesktopDisplayInfo* out);


// Touch: one frame as the window procedure hands it to input.
constexpr int kTouchFramePoints = 16;
struct TouchPoint { int device, id, x, y; };
struct TouchFrame {
    int64_t timeMicroseconds;
    int count;
    TouchPoint points[kTouchFramePoints];
};

// Sound and movies: paused by the system while the program is inactive.
int PauseSystemSounds();
int ResumeSystemSounds();
int AreSystemSoundsPaused();

} // namespace DuZiz
