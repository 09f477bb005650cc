// Conversions between the engine's UTF-8 text, UTF-16 and the system code
// page. Invalid input is replaced, never read past its terminator.
#pragma once
#include <string>

std::string SystemCodePageToUtf8(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
