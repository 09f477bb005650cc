// The engine's three displays outside the game screen proper:
// - the window title (UpdateWindowTitle): the start-up title with its
//   four-step gauge while the engine starts and the title step reloads the
//   game, and the final title built from the game's title strings;
// - the loading screen (ShowLoadingScreen): a background and a gauge image
//   named by the basic game data, with fades from and to black;
// - the information line (UpdateInfoDisplay), once per drawn frame: the
//   frame-rate text in the window title, the replay clock and, in test
//   play, the step-time title and the debug-data overlay while F8 is held.
// Every text passes through the message table. Image names come from the
// game data: a missing image is listed on screen and then left out; a
// "<RAND" count that is missing or not positive counts as 1.
// Clocks, waits, the message step and presenting go through g_EngineHooks.
// Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Game_EventInterpreter;

// -1 the final title; 0-4 the start-up title with a gauge at that stage,
// followed by one message step. Other values do nothing.
void UpdateWindowTitle(int stage);

// -1000 loads the images, -999 releases them, -100..-1 fades in, 0..100
// shows the progress, 101..199 fades out; other values do nothing.
void ShowLoadingScreen(int p);

// Once per drawn frame, after the screen transition.
void UpdateInfoDisplay();

// The texts the displays are built from (UTF-8).
std::string SoftModeNotice();               // empty unless in software mode
std::string StartupTitleText(int stage);    // sets the gauge switch as UpdateWindowTitle does
std::string FinalTitleText();               // UpdateWindowTitle(-1)'s title
std::string RestoredTitleText();            // the information line's plain title
// "t.dms" and the bar of marks for a step time of t microseconds.
std::string StepTimeText(int64_t microseconds);
// Replaces every "<RANDn...>" tag of a path by (random mod n) + 1.
std::string ExpandRandomTags(std::string path, int randomValue);
// The running-event chain of the test-play overlay, from the main
// interpreter through the events each one called: one text per drawn line,
// four entries to a line.
std::vector<std::string> RunningEventLines(const Game_EventInterpreter& main);
// The frame-rate title outside test play.
std::string FrameRateTitleText(int drawingFps, int measuredFps, int frameSkipMode);

// Forgets the information line's counters and the loading screen's
// state (tests; a process starts so).
void ResetInfoDisplay();
