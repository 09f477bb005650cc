// The library log "Log.txt": Japanese diagnostic lines, UTF-8 with a
// byte-order mark, each line prefixed with the milliseconds since the log
// started and one tab per indent level.
#pragma once

namespace DuZiz {

int AddLogLine(const wchar_t* text);                 // no line feed added
int AddLogTextChar(const char* text);                // narrow (UTF-8) text
int AddLogLineFormat(const wchar_t* format, ...);    // appends a line feed
int AddErrorLogLine(int errorCode, const wchar_t* text);
int AddErrorLogLineFormat(int errorCode, const wchar_t* format, ...);
int IncreaseLogIndent();
int DecreaseLogIndent();
int StartLogFile();
int EndLogFile();

} // namespace DuZiz
