// Program entry, start-up, title step, main loop and shut-down.
#pragma once
#include <cstdint>

void DetectDataMode();

int RunEngine(void* instance, const char* commandLine);
[[noreturn]] void ShutDownGame();
// The first part of ShutDownGame: pending saves written, the debug window,
// MIDI, the download and the archives ended, the text windows, the mask
// screen, every graph, soft image, font and sound released. The library
// still runs afterwards.
void ReleaseEngineHoldings();
int EngineWindowHook(void* window, unsigned message, uintptr_t wparam, intptr_t lparam);

// The title step: brings the engine into the state of a fresh game.
void RunTitleStep(bool firstTime);
