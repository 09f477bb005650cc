// The library's printf-style engine: one format string works in any text
// format, and string and character arguments in one format are printed
// into text of another. Supports the flags - + space # 0, width and
// precision (digits or *; a negative * width left-justifies with its
// absolute value, a negative * precision counts as none), the lengths
// h l ll w I I32 I64 and the conversions d i u o x X e E f g G a A c C s S
// p, n and Z (ignored) and %%.
// Numbers follow the platform runtime's classic layout: three exponent
// digits (1e+006), 1.#INF and 1.#QNAN for infinities and NaNs, and a remaining
// fraction of exactly one half rounds down.
//
// Callers: the log, the heap dump, the system information lines, the pad
// detection of the input module.
// Bad input: a malformed conversion is dropped without output and
// without consuming an argument, and its offending character is printed as
// text; output never passes outChars and is always terminated when the
// buffer holds a terminator; a null string argument prints nothing.
// Limits: a precision of 1,024 or more needs a heap buffer, and is cut to
// 1,024 when the heap refuses.
// Threading: reentrant.
#pragma once
#include "core/char_code.h"
#include <cstdarg>

namespace DuZiz {

// Formats into out (outChars code units of outFormat); format is in
// outFormat. With plainSIsWide set, %s and %c take wideFormat arguments and
// %S and %C narrowFormat ones; clear, the other way round. Returns the code
// units written without the terminator; 0 when outFormat is unknown or out
// cannot hold a terminator; -1 when a working buffer could not be had.
int FormatStringInFormatV(TextEncodingId outFormat, int plainSIsWide, TextEncodingId narrowFormat,
                          TextEncodingId wideFormat, void* out, int outChars, const void* format,
                          va_list args);
int FormatStringUnboundedV(TextEncodingId outFormat, int plainSIsWide, TextEncodingId narrowFormat,
                           TextEncodingId wideFormat, void* out, const void* format, va_list args);
int FormatStringInFormat(TextEncodingId outFormat, int plainSIsWide, TextEncodingId narrowFormat,
                         TextEncodingId wideFormat, void* out, int outChars, const void* format, ...);
int FormatStringUnboundedInFormat(TextEncodingId outFormat, int plainSIsWide, TextEncodingId narrowFormat,
                                  TextEncodingId wideFormat, void* out, const void* format, ...);

// Wide output on the current formats (%s wide, %S narrow).
int FormatWideString(wchar_t* out, int outChars, const wchar_t* format, ...);
int FormatWideStringV(wchar_t* out, const wchar_t* format, va_list args);   // 2,048 units
int FormatWideStringUnbounded(wchar_t* out, const wchar_t* format, ...);

} // namespace DuZiz
