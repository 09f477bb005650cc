#include "test_window.h"
#include "core/library.h"
#include "core/window.h"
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
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    g_WindowState.quit = 0;
    g_LibrarySystem.endRequested = 0;
    g_WindowState.className[0] = 0;
}

} // namespace test_support
