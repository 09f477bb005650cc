// The library's scanf-style engine: reads text by a format, both in the
// same text format, and stores through pointer arguments. Directives:
// %[*][width][h|H|l|L|I64] with d D u U o O x X i I e E f F g G c C s S
// and [set]; white space in the format skips white space in the text;
// other characters must match the text one by one.
//
// Callers: the pad detection of the input module and library modules that
// read values from text.
// Bad input: a conversion that finds no digits, the end of the text or a
// width of 0 ends the scan; the result counts the fields stored so far.
// Limits: digit runs of at most 255 digits. %s, %c and %[ write as much as
// the text holds (bounded by the width when one is given): callers give a
// width or a buffer as large as the text.
// Threading: reentrant.
#pragma once
#include "core/char_code.h"
#include <cstdarg>

namespace DuZiz {

int ScanStringInFormatV(TextEncodingId textFormat, int plainSIsWide, TextEncodingId narrowFormat,
                        TextEncodingId wideFormat, const void* text, const void* format, va_list args);
int ScanStringInFormat(TextEncodingId textFormat, int plainSIsWide, TextEncodingId narrowFormat,
                       TextEncodingId wideFormat, const void* text, const void* format, ...);

} // namespace DuZiz
