// Direct3D 9 device creation: present parameters for the current screen
// settings, the Ex device before the plain one, the fallbacks to other
// screen settings, the device's capabilities and format tables, and the
// back-buffer lock-timing probe.
// Main thread only.
#pragma once
#include <d3d9.h>

namespace DuZiz {

} // namespace DuZiz
