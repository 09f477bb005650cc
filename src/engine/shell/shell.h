// Program entry, start-up, title step, main loop and shut-down.
#pragma once
#include <cstdint>

void DetectDataMode();

int RunEngine(void* instance, const char* commandLine);
[[noreturn]] void ShutDownGame();
int EngineWindowHook(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);

// The title step: brings the engine into the state of a fresh game.
void RunTitleStep(bool firstTime);
