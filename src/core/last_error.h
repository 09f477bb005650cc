// The library's last-error record: the code and text of the most recent
// error log line or SetLastErrorInfo call. Kept for a debugger; the
// program itself does not read it. Texts longer than 4,095 characters are
// stored cut. Not locked: writers are the log (under its lock) and the
// main thread.
#pragma once

namespace DuZiz {

int SetLastErrorInfo(int code, const wchar_t* text);   // null text stores ""
int GetLastErrorCode();
const wchar_t* GetLastErrorText();

} // namespace DuZiz
