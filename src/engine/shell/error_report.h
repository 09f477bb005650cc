// Errors of the game's data and events during play: ReportError logs the
// error to "Game_ErrorLog.txt", shows it across the middle of the game
// screen, appends it to the debug log, keeps it as the last error text and
// waits for the player's confirmation; then it puts back the screen the box
// covered and the game goes on. Main thread
// only. Silent while the live state is being replaced or no game runs.
#pragma once
#include <string>

struct Game_EventInterpreter;

// The three texts are UTF-8 and taken by position (message, location,
// detail). The flush flag writes pending saves first.
void ReportError(bool flush, std::string message, std::string location, std::string detail);

// Reports a data-file error through ReportError while a game runs, and in a
// message box (caption `caption`, already localised) before that — at
// start-up and during the title step, when ReportError is silent — so a
// bad file is never passed over without a word.
void ReportDataFileError(const std::string& message, const char* caption);

// "処理地点:【…】" for the running interpreter, with its call chain.
std::string GetEventLocationText();
// The call chain through `interpreter`: upward (innermost first) or
// downward (root first). Null gives "".
std::string GetEventCallStackText(const Game_EventInterpreter* interpreter, bool upward);

// Gives the data readers the engine's message language, error report,
// event location and message boxes. Start-up calls it first thing.
void InstallDataReportLinks();

// The debug log of the debug window (UTF-16).
extern std::wstring DebugLogText;
