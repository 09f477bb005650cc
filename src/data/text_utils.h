// Small text operations shared by start-up, error reporting, event commands
// and save data: searching and flattening coded text, replacing every
// occurrence of a string, Base64 and URL encoding for downloads, and
// measuring and cutting UTF-8 text by display width. Narrow strings unless
// the name ends in W. Never reads outside the given text: escapes that
// claim more bytes than remain end the scan.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Position of the first match at or after `start`, or -1. Short patterns
// (1 to 3 bytes) skip the 0x01 escapes of coded text.
int FindInCodedText(const std::string& text, const std::string& pattern, int start);
// With a `limit`, stops once more than `limit` bytes are written: the
// first bytes of the whole result, all of it when it is no longer.
std::string CodedTextToPlain(const std::string& text, size_t limit = std::string::npos);

// printf into a string. The format is the program's own (a message of the
// table), never game data; game data goes in as arguments.
std::string FormatText(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// An empty search string leaves the text unchanged.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);
std::wstring ReplaceAllW(std::wstring text, const std::wstring& from, const std::wstring& to);

// Decimal text in a ring of 10 buffers: valid for the next 9 calls, main
// thread only.
const char* IntToText(int value);

std::string EncodeBase64(const uint8_t* bytes, size_t count);
std::string UrlEncode(std::string text);

// Width in half-width units: one for ASCII and the half-width forms
// U+FF66..U+FFDF, two for other characters, nothing for control bytes.
int GetTextDisplayWidth(const std::string& text);
// The leading part of the text that fits in `maxWidth`, with ".." when
// `addDots` is set and text was left out.
std::string CutTextToWidth(const std::string& text, int maxWidth, bool addDots);
