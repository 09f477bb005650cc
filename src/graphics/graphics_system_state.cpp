/*
 * Gives the global graphics record its storage, zeroed at program start.
 */
#include "graphics/graphics_system_state.h"

namespace DuZiz {

GraphicsSystemState g_GraphicsSystemState = {};

} // namespace DuZiz
