// The debug window of test play and the debug log behind it.
// The log (DebugLogText, UTF-16, lines ending in CR LF) collects the error
// reports (always) and the debug texts and watches of the game (only while
// the window is open; AppendDebugText). The window is a small sizable
// dialog beside the game window: a read-only field with the last 2,000
// units of the log, a label for F3 and a button that saves the whole log
// to "DebugLog.txt" (UTF-8, CR LF) in the current folder, opens it with the
// program the system associates with text files and confirms the save in
// the error box. The log is emptied whenever the window opens. Game texts
// are stored as they are: never used as a format, never copied into a
// fixed buffer.
// The opener of the saved file is replaceable (tests record the call; the
// default hands the path we wrote to the shell's default action).
// Main thread only; the dialog's messages arrive through the library's
// message step.
#pragma once
#include <string>

extern std::wstring DebugLogText;
extern void* DebugWindowHandle;
extern int DebugWindowOpen;
extern int DebugWindowRefreshPending;

constexpr size_t kDebugWindowShownUnits = 2000;

void CreateDebugWindow(void* instance);
void DestroyDebugWindow();
void RefreshDebugWindow();
void SaveDebugLog();

// A debug text of the game (UTF-8): appended with CR LF while the window
// is open, which then refreshes at the end of the step; dropped otherwise.
void AppendDebugText(const std::string& text);
// Empties the log while the window is open.
void ClearDebugText();

// The last `kDebugWindowShownUnits` units of the log (the whole log when
// shorter), one less when the cut would split a surrogate pair.
std::wstring DebugWindowShownText();

using DebugLogOpener = void (*)(const std::wstring& path);
extern DebugLogOpener g_DebugLogOpener;
extern const DebugLogOpener kDefaultDebugLogOpener;
