// Library life cycle: start-up, the per-frame message step and shut-down,
// and the fatal-error exit.
// The engine calls only the Locked* entry points, from its main thread;
// the library's own waiting loops call RunMessageStep directly. Start-up
// brings the modules up in a fixed order; when a step fails it ends the
// modules started so far and returns -1, so a later start begins afresh.
// The message step never fails: it returns -1 once the program is to quit
// (WM_QUIT seen or the window destroyed), and on every call after that.
// A message step on a thread other than the main thread pumps one pass.
#pragma once
#include "core/clocks.h"
#include <cstdint>

namespace DuZiz {

int LockedInitializeLibrary();   // 0 (also when started already) or -1
int LockedRunMessageStep();      // 0, or -1 once the program is to quit
int LockedTerminateLibrary();    // 0

int InitializeLibrary();
int RunMessageStep();
int TerminateLibrary();
int IsLibraryStarted();
int IsEndRequested();

// Logs the text, takes the library down and ends the process with exit
// code -1.
[[noreturn]] void FatalErrorExit(const wchar_t* text);
// The same for UTF-16 text (the library's wide format in this program).
[[noreturn]] void FatalErrorExitWide(const wchar_t* text);
// printf-style; the message is cut to 1,024 characters.
[[noreturn]] void FatalErrorFormat(const wchar_t* format, ...);

// The library-wide state; zero at load.
struct LibrarySystemState {
    int started;                  // set once the graphics start has passed
    int starting;                 // 1 while InitializeLibrary runs
    int endRequested;             // set with the quit flag
    wchar_t savedDirectory[1536]; // 3,072 bytes: the current directory at start-up
    // Settings the graphics device creation reads (nothing in this program
    // switches them on), and the name of the graphics interface in use.
    int multithread;              // the Direct3D 9 device is created multithreaded
    int fpuPreserve;              // the Direct3D 9 device keeps the caller's FPU mode
    const wchar_t* graphicsInterfaceName;   // "DirectX 11" or "DirectX 9", written by the back end's start
};
extern LibrarySystemState g_LibrarySystem;

} // namespace DuZiz
