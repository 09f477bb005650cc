// A lost Direct3D 9 device on request, for the end-to-end runs (no platform
// this runs on loses a device on its own). Off unless the environment
// variable KIVO_DEVICE_LOSS_DRILL is set; then the window message
// registered as "KivoDeviceLossDrill", posted to the main window, marks the
// device lost. The program finds the loss the way it finds a real one (its
// next activation) and restores; the log then says how many references the
// lost device's release left ("... 0 references left" when nothing leaked).
#pragma once

void UseDeviceLossDrillFromEnvironment();
// For the window hook: true when `message` was the drill's.
bool HandleDeviceLossDrillMessage(unsigned message);
