// The wait of the draw-state setters and the drawing functions: while the
// main window is inactive, and no activation change is being handled, the
// library's message step runs until the window comes back (or the program
// is to end). Main thread only.
#pragma once
#include "core/window.h"

namespace DuZiz {

inline void WaitIfWindowInactive() {
    if (!IsWindowActive() && !g_WindowState.activationInProgress) WaitWhileInactive();
}

} // namespace DuZiz
