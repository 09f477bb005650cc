// Stand-in until graphics start-up and the GPU layer land; the lead removes this file at merge.
#include "font_input/font/draw_standin.h"
#include "graphics/graphics_system_state.h"

namespace DuZiz {

int IsHardwareAccelerated() { return IsGpuPath() ? 1 : 0; }
int IsNativePixelCenter() { return g_GraphicsSystemState.nativePixelCenter; }
int IsGraphicsDeviceCreated() { return g_GraphicsSystemState.gpuInterfaceInUse ? 1 : 0; }

} // namespace DuZiz
