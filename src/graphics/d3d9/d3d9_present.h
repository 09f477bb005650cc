// The Direct3D 9 frame hand-over: all drawing of a frame goes to the sub
// back buffer; at the end of the frame it is copied into the device's back
// buffer (scaled into the letterbox in full screen) and the implicit swap
// chain is presented into the window.
// Results: 0, or -1 on a failed copy or present (the frame is then not shown).
// Main thread only.
#pragma once
#include <windows.h>

namespace DuZiz {

// Source and destination rectangles of the present for the current screen
// and window settings.
void ComputeD3D9PresentRects(RECT* source, RECT* destination);
// The four bands of `client` around `picture`: top and bottom across the
// whole width, left and right between them. A band with no area has
// right <= left or bottom <= top.
void ComputeMarginBands(const RECT& client, const RECT& picture, RECT bands[4]);
// While a maximised window shows the picture centred, the three frames
// after each paint of the window also fill the client area around the
// picture with the background colour.
int CopySubBackBufferToBackBuffer();
// The sub back buffer's `source` scaled into the letterbox of the back
// buffer, the margins cleared to the background colour: a drawn textured
// quad (nearest or bilinear after the stretch filter) when the sub back
// buffer is a texture, else a StretchRect. The device states it changes are
// put back.
int DrawSubBackBufferToBackBuffer(const RECT* source);
// The rectangle of the sub back buffer that is presented: the display
// area clamped into the screen while it is set, else the whole screen.
// False when the clamped area is empty (nothing is then presented).
bool SubBackBufferCopySource(RECT* copy);

} // namespace DuZiz
