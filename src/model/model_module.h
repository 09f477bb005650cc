// Start and end points of the model module. The library's start-up and
// shut-down call them. The module holds nothing yet: the engine creates no
// model, so its start succeeds and its end has nothing to release. The
// Live2D module lives in live2d_module.h and the network module in
// network_module.h.
// Main thread only.
#pragma once
#include "model/live2d_module.h"
#include <cstdint>

namespace DuZiz {

int MDL_StartUp();                 // 0 always
void MDL_ShutDown();

} // namespace DuZiz
