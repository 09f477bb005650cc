// Two 1280 x 1024 displays side by side on the desktop for the full-screen
// tests: the primary one at the origin, the other right of it.
#pragma once
#include "graphics/gpu/present_screen.h"

namespace gfx_test {

constexpr int kPrimaryDisplayRect[4] = {0, 0, 1280, 1024};
constexpr int kRightDisplayRect[4] = {1280, 0, 2560, 1024};

// Fills both records; `primaryIndex` is the primary one's place in the
// list (the other is right of it).
inline void SetSideBySideDisplays(DuZiz::DisplayInfo (&displays)[2], int primaryIndex) {
    for (int i = 0; i < 2; ++i) {
        DuZiz::DisplayInfo& d = displays[i];
        d = {};
        const int* rect = i == primaryIndex ? kPrimaryDisplayRect : kRightDisplayRect;
        for (int k = 0; k < 4; ++k) d.desktopRect[k] = rect[k];
        d.width = d.desktopWidth = 1280;
        d.height = d.desktopHeight = 1024;
        d.colorBits = 32;
        d.primary = i == primaryIndex ? 1 : 0;
    }
}

} // namespace gfx_test
