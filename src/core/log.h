// The library log "Log.txt": a running record, in Japanese, of what the
// library does and of every failure. Written to the file in the folder that
// was current at the first write of the process (UTF-8 with a byte-order
// mark, lines ended by CR LF) and, text for text, to the debugger output.
// Each write that starts a line begins with the milliseconds since the log
// started, a colon and one tab per indent level; a write without a final
// line feed is continued by the next write on the same line.
// Texts carry their own line feeds unless the function says it adds one.
// A file that cannot be opened loses the text silently (the debugger still
// gets it). The wide format of this library is UTF-16 and its narrow
// format UTF-8.
// Any thread: writes are serialised by the log lock. The indent level and
// the disabled flag are plain values meant for the main thread.
#pragma once

namespace DuZiz {

int AddLogLine(const wchar_t* text);                 // no line feed added
int AddLogTextNative(const wchar_t* text);           // text in the wide format
int AddLogTextCp932(const char* text);               // code page 932 text
int AddLogTextChar(const char* text);                // narrow (UTF-8) text
int AddLogTextCharError(const char* text);           // as AddLogTextChar, result -1
int AddLogLineFormat(const wchar_t* format, ...);    // appends a line feed
int AddLogLineFormatNative(const wchar_t* format, ...);
int AddLogLineFormatCp932(const char* format, ...);
// -1 when the code is not 0, else 0; a non-zero code is also recorded as
// the library's last error with the text.
int AddErrorLogLine(int errorCode, const wchar_t* text);
int AddErrorLogLineFormat(int errorCode, const wchar_t* format, ...);
int IncreaseLogIndent();
int DecreaseLogIndent();                             // never below 0

int StartLogFile();
int EndLogFile();
// The engine's log setting: 0 switches the file and debugger output off
// (error codes are still recorded).
void UpdateLogEnabledFromSetting(int logSetting);

// The full path of "Log.txt" into buffer (size in bytes); 0, or -1 when it
// does not fit.
int BuildLogFilePath(wchar_t* buffer, int bufferBytes);
// Deletes any old file and creates it holding only the byte-order mark.
int CreateLogFile(const wchar_t* path);
// Appends the text as UTF-8 and sends it to the debugger output.
int AppendLogFile(const wchar_t* path, const wchar_t* text);
// The core writer behind every entry point above.
int WriteLogText(int errorCode, const wchar_t* text);
// Forgets the log folder, so that the next path is built in the folder
// current then. Tests use it to keep their logs apart; call it only while
// the log is ended.
void ResetLogFolder();

} // namespace DuZiz
