// The screen as the engine sees it: presenting the finished frame.
#pragma once

namespace DuZiz {

// Presents the frame drawn into the back screen. Returns 0.
int PresentFrame();

} // namespace DuZiz
