// Stand-in until graphics start-up and the GPU layer land; the lead removes this file at merge.
//
// The graphics start-up facts the font system asks about.
#pragma once
#include "font_input/font/draw_access.h"
#include "graphics/draw/startup_standin.h"

namespace DuZiz {

int IsHardwareAccelerated();
int IsNativePixelCenter();
int IsGraphicsDeviceCreated();

} // namespace DuZiz
