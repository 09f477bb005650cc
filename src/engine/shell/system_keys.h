// The engine's own function keys, read once per frame after the step:
// F2 copies the selected choice or the string picture under the mouse to
// the clipboard, F3 toggles the debug window (test play), F4 steps the
// window through its integer scales and the maximised window, F5 cycles
// the frame-skip mode, F7 and F9 open the debug screens (test play), F8
// switches the title information, F9 also toggles the mouse clip, F11
// switches between full screen and window (outside test play, or Shift+F11)
// or reloads the edited data (test play), F12 returns to the title, and
// Print Screen (or Scroll Lock, Pause) saves "ScreenShot_…png" in the
// current folder and shows a notice until the player confirms.
// The game data (bytes 22 to 27 of the basic game data) and Game.ini can
// forbid keys; a forbidden key does nothing. A screenshot whose file cannot
// be written is logged and no notice is shown.
// Also the two routines that reload every graphic after the screen was
// switched or re-created.
// The display size, window commands, the Print Screen key and the local
// time are reached through g_SystemKeyPlatform so tests script them.
// Main thread only.
#pragma once
#include <string>

void HandleSystemKeys();
void CopySelectedTextToClipboard();
void ReloadAllGraphics();
// The graphics-restore callback that start-up registers with the library.
int RestoreGraphicsAfterReset();
// The test-play reload of the edited data, run by the step that follows
// the reload key: the common events, the user and system databases (the
// changeable one stays as the game left it), the tilesets and the current
// map with its events, at the same view. The parallel common events start
// anew from the new list, as their interpreters pointed into the old one.
void ReloadEventData();

// "ScreenShot_2025_0307_09_05_04.png" for the given local time.
std::string ScreenShotFileName(int year, int month, int day, int hour, int minute, int second);

extern int ScreenClearRequest;     // the next step clears and presents the screen once
extern int PendingScreenRestore;   // the Windows key was pressed in full screen

struct SystemKeyPlatform {
    void (*displaySize)(int* width, int* height);   // the primary display
    void (*restoreWindow)();
    void (*maximiseWindow)();
    bool (*printScreenDown)();
    void (*localTime)(int out[6]);                  // year, month, day, hour, minute, second
};
extern SystemKeyPlatform g_SystemKeyPlatform;
const SystemKeyPlatform& DefaultSystemKeyPlatform();
