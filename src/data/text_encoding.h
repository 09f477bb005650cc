// Conversions between the engine's UTF-8 text, UTF-16 and the code page of
// a locale name ("jpn_jpn.932" names code page 932; "" is the system's ANSI
// code page), the conversion of escaped ("coded") event text that leaves
// its escapes untouched, and a well-formedness test for UTF-8.
// Called by the data readers, the file layer and the engine shell.
// Results are returned by value, so a result never changes under its
// holder. Invalid input is replaced by the system's default character; no
// function reads past the given text (or its terminator, for pointers).
// Any thread; the functions keep no state.
#pragma once
#include <string>
#include <string_view>

// Code page of a locale name: the decimal number after the first ".", or
// the number at the start of a name without "."; 0 for "" or no number.
unsigned CodePageFromLocaleName(const char* localeName);

// The whole string is converted, zero units included.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// The system's ANSI code page to UTF-8 (command line, Windows ANSI names).
std::string SystemCodePageToUtf8(const std::string& text);

// UTF-16 to the locale's code page. A leading 0xFEFF or 0xFFFE is dropped
// when more text follows it (no byte swapping is done for 0xFFFE).
std::string WideToLocaleText(const std::wstring& text, const char* localeName);
std::string Utf8ToLocaleText(const std::string& text, const char* localeName);
// The locale's code page to UTF-8; `utf8Length` (optional) receives the
// byte count of the result.
std::string LocaleTextToUtf8(std::string_view text, int* utf8Length, const char* localeName);
// Coded text in the locale's code page to UTF-8 coded text: the ordinary
// text between escapes is converted, each escape (0x01, a length byte L,
// L - 1 further bytes) is copied unchanged. An escape with L of 16 or more,
// or one cut off by the end of the text, makes the whole text convert as
// ordinary text.
std::string CodedTextToUtf8(std::string_view text, const char* localeName);

// True when the zero-terminated text is made of whole UTF-8 sequences by
// their lead and continuation bytes (overlong forms and surrogates are not
// tested). A null pointer is not valid.
bool IsValidUtf8(const char* text);
