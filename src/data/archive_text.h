// Conversions between UTF-16 and the code page an archive stores its names
// in (Shift-JIS and the other double-byte pages, Windows-1252,
// ISO-8859-15, UTF-8, UTF-16 and UTF-32 in either byte order).
// Called by the archive reader for paths and found names. Invalid input is
// replaced, never read past `bytes`. Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace DuZiz {

std::wstring ArchiveTextToWide(int codePage, const uint8_t* text, size_t bytes);
std::string WideToArchiveText(int codePage, const wchar_t* text, size_t length);

} // namespace DuZiz
