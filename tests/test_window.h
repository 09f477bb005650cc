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

} // namespace test_support
