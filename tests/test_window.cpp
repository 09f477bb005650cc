/*
 * Brings the library's window and graphics up and down around a suite of device tests. A suite
 * opens its DeviceSuiteWindow, then starts and stops graphics on it as often as needed, and closes
 * the window last. Everything works on the library's global state, so each closing step also
 * resets flags the next suite would otherwise inherit.
 */
#include "test_window.h"
#include "core/library.h"
#include "core/win_api.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/base_image.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graphics_system_state.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graphics_startup.h"
#include <windows.h>

namespace test_support {

bool OpenTestWindow(const char* title) {
    using namespace DuZiz;
    g_WindowState.windowed = 1;
    SetWindowStyleIndex(0);
    SetWindowScale(1.0, -1.0);
    SetWindowTitleText(title);
    return StartMainWindow() == 0;
}

void CloseTestWindow(bool opened) {
    using namespace DuZiz;
    if (opened) EndMainWindow();
    // Removing every message also takes out a WM_QUIT, which would end the next suite's message
    // loop. The flags are cleared after this, so that a late message cannot leave them set.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    g_WindowState.quit = 0;
    g_LibrarySystem.endRequested = 0;
    g_WindowState.className[0] = 0;
}

void DeviceSuiteWindow::Open(const char* title, int width, int height) {
    using namespace DuZiz;
    EnsureWindowsApi();
    tablesStarted = InitializeBaseImageModule() == 0;
    ChangeScreenMode(width, height, 32, 0);
    windowStarted = OpenTestWindow(title);
}

void DeviceSuiteWindow::Close() {
    using namespace DuZiz;
    CloseTestWindow(windowStarted);
    windowStarted = false;
    RequestHardwareRendering(1);
    SetDirect3D11Allowed(1);
    // Both flags drop to false, so a second Close does not end the tables or the window again.
    if (tablesStarted) TerminateBaseImageModule();
    tablesStarted = false;
}

bool StartDeviceGraphics(int apiType) {
    using namespace DuZiz;
    g_LibrarySystem.started = 0;
    RegisterDirect3D9BackEnd();
    RegisterDirect3D11BackEnd();
    RequestHardwareRendering(1);
    SetDirect3D11Allowed(apiType == 2 ? 1 : 0);
    const bool started = InitializeGraphics() == 0;
    // Set even when the start failed.
    g_LibrarySystem.started = 1;
    return started && GraphicsApiType == apiType;
}

void StopDeviceGraphics() {
    using namespace DuZiz;
    g_LibrarySystem.started = 0;
    TerminateGraphics();
    SetDirect3D11Allowed(1);
}

} // namespace test_support
