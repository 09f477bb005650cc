// Start and end points of the model, Live2D and network modules. The
// library's start-up and shut-down call them; the message step pumps the
// network. The model and network modules hold nothing yet: the engine
// creates no model or network handle, so their start succeeds and their
// end and pump have nothing to release. The Live2D module lives in
// live2d_module.h.
// Main thread only.
#pragma once
#include "model/live2d_module.h"
#include <cstdint>

namespace DuZiz {

int MDL_StartUp();                 // 0 always
void MDL_ShutDown();
int PumpNetworkMessages();         // 1
void ShutDownNetwork();
// The window procedure's answer for a socket event (WM_USER + 261).
intptr_t DispatchSocketEvent(uintptr_t socket, intptr_t eventWord);

} // namespace DuZiz
