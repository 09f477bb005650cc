// The library's main window for device tests that draw through a real
// back end: opened windowed, in the plain style, at scale 1, and closed
// again so that the next suite in the binary can open its own.
#pragma once

namespace test_support {

// True when the window opened.
bool OpenTestWindow(const char* title);
// Closes the window when `opened`, dispatches what is left in the queue and
// clears the end requests the closing leaves behind.
void CloseTestWindow(bool opened);

// What a device suite starts once: the library's image tables, a 32-bit
// screen of the given size and the main window. Close undoes it and puts
// hardware rendering and Direct3D 11 back on for the next suite.
struct DeviceSuiteWindow {
    bool tablesStarted = false;
    bool windowStarted = false;
    void Open(const char* title, int width, int height);
    void Close();
};

// Starts graphics with hardware rendering asked for, on Direct3D 11 when
// `apiType` is 2 and on Direct3D 9 otherwise (both back ends registered
// again, since other suites may have taken them away); true when the start
// succeeded on that interface.
bool StartDeviceGraphics(int apiType);
// Ends graphics started by StartDeviceGraphics and allows Direct3D 11 again.
void StopDeviceGraphics();

} // namespace test_support
