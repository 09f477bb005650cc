// The seams between the library's media modules that no module may fill
// for another: the Live2D module asks which graphics interface runs, and
// the main window asks for the display the graphics front end chose. The
// back ends fill their own dispatch slots and the movie advance is part of
// the graph draw itself, so neither needs an entry here.
#include "engine/shell/program_assembly.h"
#include "core/window_neighbours.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/display_modes.h"
#include "model/live2d_module.h"

namespace {

// The interface the graphics device runs on: 0 none, 1 Direct3D 9, 2
// Direct3D 11. Read at Live2D's start-up, which follows the graphics'.
int RunningGraphicsInterface() { return DuZiz::GraphicsApiType; }

} // namespace

void AssembleMediaSeams() {
    DuZiz::g_Live2DGraphics.GetGraphicsApiType = &RunningGraphicsInterface;
    DuZiz::g_WindowDisplay.QueryChosenDisplay = &DuZiz::QueryChosenDisplayInfo;
}
