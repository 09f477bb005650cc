// Presentation of the finished frame, the vertical-blank timing and the
// list of displays.
// PresentScreen hands over to the active back end; without a 3D interface
// the frame is in the main software screen (a MEMIMG) and is copied to the
// window with GDI (SetDIBitsToDevice 1:1, StretchDIBits when scaled, into
// the letterbox rectangle in full screen), after waiting for the vertical
// blank measured through DirectDraw.
// SetupDisplayInfo builds, once, one DisplayInfo record per monitor with
// its display modes (16 bits and more, without duplicates) on the process
// heap; TerminateGraphicsDevice frees them. The list hangs in
// ScreenSettings (display count, records, primary display).
// In a window, the client area around a picture that does not fill it (the
// screen centred in a maximised window) is filled with the background
// colour, black when none is set, after every paint of the window.
// A frame whose pixels and copy are those of the last one copied, onto the
// library's own window when no WM_PAINT came in between, is already on show
// and is not copied again.
// A missing software screen or device context skips the frame (result 0).
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

struct DisplayMode {
    int width, height, colorBits, refreshRate;
};

struct DisplayInfo {
    int primary;
    void* monitor;
    int dpiX, dpiY;
    int desktopRect[4];            // left, top, right, bottom on the virtual desktop
    int width, height;             // HORZRES, VERTRES
    int desktopWidth, desktopHeight;
    int colorBits;
    int refreshRate;
    wchar_t deviceName[128];
    int modeCount;
    DisplayMode* modes;
};

struct VSyncPeriod {
    int64_t period;                // timer counts; -1 = not measured
    int64_t lastBlank;
};
extern VSyncPeriod g_VSyncPeriod;

int PresentScreen();
// Drops what the software present keeps of the picture on show (its copy
// of the screen), so the next frame is copied whatever it holds.
void ForgetShownPicture();
// The rectangle (left, top, right, bottom) of the target window's client
// area that the hardware hand-overs copy the screen into in window mode:
// the screen size times the window scale (`GetWindowScale`: while
// maximised, fitted to the maximised client area). For the main window's own
// target it is centred in the client area captured at maximising (unless
// a fitted-size mode is on) and, with a toolbar, bottom-aligned in the
// client height or, with a fitted size, put just below the toolbar. A
// target of its own (`otherWindow` non-zero) is scaled further by the user
// window's factors and starts at (0, 0).
void ComputeWindowModeDestination(int otherWindow, int out[4]);
void MeasureVSyncInterval();
void WaitForVSync();
int SetupDisplayInfo();            // 0, or -1 without memory
// Frees the display list and clears its fields of ScreenSettings.
void FreeDisplayInfo();
// The records and their count (null / 0 when not built).
DisplayInfo* GetDisplayInfoList(int* count);
// In full screen, stores the rectangle of the display the window is on as
// the screen's display rectangle, which the full-screen mouse mapping
// subtracts; nothing in window mode or when no display answers.
void StoreWindowDisplayRect();

} // namespace DuZiz
