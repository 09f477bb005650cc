// Process entry of the player.
#include "engine/shell/message_box.h"
#include "engine/shell/shell.h"
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    UseMessageBoxFileFromEnvironment();
    DetectDataMode();
    RunEngine(instance, commandLine);
    ShutDownGame();
}
