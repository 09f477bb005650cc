// The debug text commands (106 writes a line to the debug log, shows a
// message box, or switches a picture or variable watch; 107 empties the
// log) and the watch of picture numbers that the picture and effect
// commands and the picture system log against. The log is written only
// while the debug window is open; the watches and the message box work
// whenever the command runs. The message box is replaceable, so tests
// record it instead of waiting for a click. Main thread only.
#pragma once
#include <cstdint>
#include <set>
#include <string>

// The watched picture numbers; empty at start, changed only by command 106,
// never saved and never cleared by a return to the title or a load.
extern std::set<int32_t> PictureWatchSet;

// The running location as the debug log writes it after a line:
// " -->[MapEv5/ｺﾓﾝ3/7行]" (the parts of the running map event and common
// event only while they run).
std::string RunningLocationSuffix();

// The log line of one watched picture: "# PictureWatch=> n <kind>", then
// the running location on the next line (UTF-8, without the final CR LF).
std::string PictureWatchLine(int32_t number, const std::string& kind);

// Logs a watch line for every watched number in first..last while the
// debug window is open.
void LogPictureWatch(int first, int last, const std::string& kind);

// Shows the text of "MessageBox:" modally (the default: the system's
// message box with the caption "Message" and one OK button).
using DebugMessageBox = void (*)(const std::wstring& text);
extern DebugMessageBox g_DebugMessageBox;
extern const DebugMessageBox kDefaultDebugMessageBox;
