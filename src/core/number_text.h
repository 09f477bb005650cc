// Decimal text of ints in any text format, and ints from decimal text.
// Callers: the log, the system information lines, library modules that
// read numbers from text.
// Bad input: a null text or one without a number gives 0; values beyond
// the int range saturate at its limits (StringToIntInFormat); nothing
// reads past the terminator.
// Threading: reentrant.
#pragma once
#include "core/char_code.h"

namespace DuZiz {

// Writes the decimal text and a terminator (room for 11 characters and
// the terminator); returns buffer.
void* IntToStringInFormat(TextEncodingId format, int value, void* buffer);
wchar_t* IntToWideString(int value, wchar_t* buffer);
int StringToIntInFormat(TextEncodingId format, const void* text);
// One byte per character; the sum wraps; -1 for 256 digits or more.
int64_t AsciiStringToInt64(const char* text);

} // namespace DuZiz
