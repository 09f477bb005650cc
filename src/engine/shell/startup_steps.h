// Steps of the start-up that set the library and the engine up from the
// basic game data and Game.ini, each run once by RunEngine in its place.
// They are separate so that the settings they leave can be checked on
// their own. Main thread only.
#pragma once

// The library switches after Game.dat: no "_a" alpha companion images, the
// older volume curve for old games, the system language, running while
// inactive, MIDI available, bytes 15 and 16 at least 4.
void ApplyLibrarySwitches();
// The screen: tile size, scale, size, screen mode, the sizing border, the
// stretch filter (byte 18), the frame interval; then a fresh system state.
void ApplyScreenSettings(int desktopDepth);
// The display of Game.ini's Display_Number (counted from 1), or the one
// under the mouse cursor with its monitor rectangle.
void SelectStartupDisplay();
// Game.ini's window mode: -1 exact full screen, 0 maximised window style,
// 1 a window; and Direct3D 9 without Ex when asked for.
void ApplyWindowModeSetting();
// Once the library runs: the main window, the engine's window hook, images
// keep their transparent-colour pixels, a fresh error log, the title.
void ConnectEngineToWindow();
// All three databases and their name indexes, before the first title step.
void LoadStartupDatabases();

// Set by LoadStartupDatabases; the first title step outside test play
// keeps the databases read at start-up and clears it.
extern bool DatabasesLoadedAtStartup;
