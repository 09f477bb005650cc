// Start and end points of the model, Live2D and network modules. The
// library's start-up and shut-down call them; the message step pumps the
// network. The modules hold nothing yet: the engine creates no model,
// Live2D model or network handle, so each start succeeds and each end and
// pump has nothing to release.
// Main thread only.
#pragma once
#include <cstdint>

namespace DuZiz {

int MDL_StartUp();                 // 0 always
void MDL_ShutDown();
int Live2DModel_StartUp();         // 0, or -1 when the core library cannot be bound
void Live2DModel_ShutDown();
int PumpNetworkMessages();         // 1
void ShutDownNetwork();
// The window procedure's answer for a socket event (WM_USER + 261).
intptr_t DispatchSocketEvent(uintptr_t socket, intptr_t eventWord);

} // namespace DuZiz
