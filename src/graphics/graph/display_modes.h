// Full-screen resolution modes and displays. Decides, for full screen,
// which display mode is set (SetupFullScreenResolution: mode 0 the desktop
// mode, 1 the desktop when it holds the screen, 2 a whole multiple of the
// screen size, 3 the largest mode) and where the screen image is shown in
// it (ComputeScreenLetterboxRect: centred, aspect kept); converts mouse
// coordinates between the display and the screen; answers the display
// queries (count, modes, refresh rate, the chosen display's facts) and
// chooses the display.
// Every query builds the display records first (SetupDisplayInfo) when
// they do not exist; when that fails the queries answer -1 and the desktop
// values come from the system metrics. Nothing here logs.
// Main thread only.
#pragma once

namespace DuZiz {

struct DesktopDisplayInfo;

int SetupFullScreenResolution();
int ComputeScreenLetterboxRect();
int WindowToScreenCoords(int x, int y, int* outX, int* outY);
int ScreenToWindowCoords(int x, int y, int* outX, int* outY);
int SelectExactFullScreenMode();
int GetEffectiveFullScreenMode();
int IsScaledFullScreen();
int SetScreenStretchFilter(int filter);
int SelectDisplay(int index);                 // negative: the display under the mouse cursor
int GetDisplayCount();
int GetDisplayModeCount(int display);
// Copies (width, height, colour bits, refresh rate) to `out` and returns
// it; all four -1 for a bad index.
int* GetDisplayModeInfo(int mode, int display, int out[4]);
int GetDisplayRefreshRate();
// The chosen display when one was selected, else the primary one.
int GetSelectedDisplay();
// The facts of that display (desktop rectangle, size, DPI, colour bits,
// refresh rate) for the main window; without display records, and for a
// fact a record lacks (DPI where the system gives none per monitor), the
// primary screen's system metrics. 0.
int QueryChosenDisplayInfo(DesktopDisplayInfo* out);

} // namespace DuZiz
