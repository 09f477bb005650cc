// Process entry of the player.
#include "engine/shell/device_loss_drill.h"
#include "engine/shell/message_box.h"
#include "engine/shell/shell.h"
#include <windows.h>

// Both environment switches are read before the engine starts; the game shut-down follows once
// RunEngine has returned.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    UseMessageBoxFileFromEnvironment();
    UseDeviceLossDrillFromEnvironment();
    DetectDataMode();
    RunEngine(instance, commandLine);
    ShutDownGame();
}
