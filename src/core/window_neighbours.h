// The facts and services the main window shares with its neighbours: the
// screen settings (kept by the graphics front end, which defines those
// functions), the display record and the pause of sounds and movies while
// the program is inactive (here, through the library's module table).
// Display facts come from GetSystemMetrics and GetDeviceCaps of the
// screen (the primary display at the desktop origin).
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

// The chosen display.
struct DesktopDisplayInfo {
    int dpiX, dpiY;
    int desktop[4];   // left, top, right, bottom
    int width, height;
    int colorBits, refreshRate;
};
int QueryDisplayInfo(DesktopDisplayInfo* out);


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
