// The library's main window and the settings the engine makes before and
// after start-up. Before start-up the setters only store their values.
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

// Called for every message of the main window before the library's own
// handling; a non-zero result marks the message handled.
using MessageHook = int (*)(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);

int SetWindowTitleText(const char* title);
int SetMessageHook(MessageHook hook);
int ChangeWindowMode(int windowed);
int SetWindowStyleIndex(int index);
int SetWindowSizeChangeEnable(int enable);
int SetWindowScale(double x, double y);
int SetRunInBackground(int enable);
void* GetMainWindowHandle();

int StartMainWindow();
int EndMainWindow();

// Screen settings (owned by the graphics front end once it exists).
int ChangeScreenMode(int width, int height, int colorBits, int refreshRate);
int GetScreenSizeOrDefault(int* width, int* height);

} // namespace DuZiz
