// Start and end points of the model and Live2D modules. The library's
// start-up and shut-down call them. The modules hold nothing yet: the
// engine creates no model or Live2D model, so each start succeeds and each
// end has nothing to release. The network module has its own header.
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

int MDL_StartUp();                 // 0 always
void MDL_ShutDown();
int Live2DModel_StartUp();         // 0, or -1 when the core library cannot be bound
void Live2DModel_ShutDown();

} // namespace DuZiz
