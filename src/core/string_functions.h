// String operations that take the text format of their strings as first
// argument, so one routine serves Shift-JIS, UTF-8, UTF-16 and UTF-32 text:
// unit-based (copy, length, compare, substring search) and character-based
// (count, index, character search, ASCII case change), plus front ends on
// the library's current char and wide formats.
//
// Callers: every library module that handles text; the library never uses
// the platform's string routines on its own text.
// Bad input: an unknown format writes nothing and returns 0, null or the
// text argument; bounded copies never write past the size given; a
// character cut short by the terminator ends the walk.
// Limits: buffer sizes are bytes, lengths code units unless stated.
// Threading: reentrant; the front ends only read the current formats.
#pragma once
#include "core/char_code.h"

namespace DuZiz {

int GetStringLengthInFormat(TextEncodingId format, const void* text);
void CopyStringInFormat(TextEncodingId format, void* dst, const void* src);
void CopyStringBoundedInFormat(TextEncodingId format, void* dst, int dstBytes, const void* src);
void CopyStringNUnboundedInFormat(TextEncodingId format, void* dst, const void* src, int n);
void CopyStringNInFormat(TextEncodingId format, void* dst, int dstBytes, const void* src, int n);
void AppendStringInFormat(TextEncodingId format, void* dst, const void* src);
void AppendStringBoundedInFormat(TextEncodingId format, void* dst, int dstBytes, const void* src);
int CompareStringInFormat(TextEncodingId format, const void* first, const void* second);
int CompareStringNInFormat(TextEncodingId format, const void* first, const void* second, int n);
int CompareStringWithAscii(TextEncodingId format, const void* text, const char* ascii);
const void* FindSubstringInFormat(TextEncodingId format, const void* text, const void* pattern);

int CountChars(TextEncodingId format, const void* text);
const void* GetCharPointer(TextEncodingId format, const void* text, int n);
const void* FindCharInFormat(TextEncodingId format, const void* text, uint32_t code);
void* UpperCaseStringInFormat(TextEncodingId format, void* text);
void* LowerCaseStringInFormat(TextEncodingId format, void* text);
int CompareStringNoCaseInFormat(TextEncodingId format, const void* first, const void* second);

// Front ends on the current formats (char = narrow text, wide = UTF-16).
void CopyCharString(char* dst, const char* src);
void CopyWideString(wchar_t* dst, const wchar_t* src);
void CopyCharStringBounded(char* dst, int dstBytes, const char* src);
void CopyWideStringBounded(wchar_t* dst, int dstBytes, const wchar_t* src);
void CopyWideStringN(wchar_t* dst, int dstBytes, const wchar_t* src, int n);
void AppendWideString(wchar_t* dst, const wchar_t* src);
void AppendCharStringBounded(char* dst, int dstBytes, const char* src);
void AppendWideStringBounded(wchar_t* dst, int dstBytes, const wchar_t* src);
const wchar_t* FindWideSubstring(const wchar_t* text, const wchar_t* pattern);
int GetCharStringLength(const char* text);
const wchar_t* FindWideChar(const wchar_t* text, uint32_t code);
int CompareCharString(const char* first, const char* second);
int CompareWideString(const wchar_t* first, const wchar_t* second);
int CompareWideStringNoCase(const wchar_t* first, const wchar_t* second);
wchar_t* UpperCaseWideString(wchar_t* text);

} // namespace DuZiz
