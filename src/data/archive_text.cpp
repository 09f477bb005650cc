/*
 * Converts the UTF-16 and UTF-32 pages by hand and passes every other page to Windows, with one
 * call to measure and a second to fill. Both directions send the page number through the same
 * mapping, so a name is read and written with the same table.
 */
#include "data/archive_text.h"
#include "core/win_api.h"

namespace DuZiz {
namespace {

// Page 32764 is passed to Windows as 28605, its number for ISO-8859-15; other numbers go through
// unchanged.
UINT WindowsCodePage(int codePage) { return codePage == 32764 ? 28605 : UINT(codePage); }

} // namespace

std::wstring ArchiveTextToWide(int codePage, const uint8_t* text, size_t bytes) {
    std::wstring out;
    switch (codePage) {
    case 1200:
    case 1201:
        // A last odd byte is dropped: 5 bytes give 2 units. Surrogates are copied as they stand,
        // paired or not.
        for (size_t i = 0; i + 2 <= bytes; i += 2)
            out += wchar_t(codePage == 1200 ? text[i] | text[i + 1] << 8 : text[i] << 8 | text[i + 1]);
        return out;
    case 32766:
    case 32767:
        for (size_t i = 0; i + 4 <= bytes; i += 4) {
            uint32_t c = codePage == 32766
                             ? uint32_t(text[i]) | uint32_t(text[i + 1]) << 8 | uint32_t(text[i + 2]) << 16 |
                                   uint32_t(text[i + 3]) << 24
                             : uint32_t(text[i]) << 24 | uint32_t(text[i + 1]) << 16 | uint32_t(text[i + 2]) << 8 |
                                   uint32_t(text[i + 3]);
            // Code points past 0xFFFF need two units: 0x1F600 less 0x10000 is 0xF600, which gives
            // 0xD83D and 0xDE00.
            if (c >= 0x10000 && c <= 0x10FFFF) {
                c -= 0x10000;
                out += wchar_t(0xD800 + (c >> 10));
                out += wchar_t(0xDC00 + (c & 0x3FF));
            } else {
                out += wchar_t(c > 0x10FFFF ? 0xFFFD : c);
            }
        }
        return out;
    default:
        break;
    }
    // Windows treats a length of 0 as an error, so empty text is answered before the call.
    if (bytes == 0) return out;
    EnsureWindowsApi();
    const char* p = reinterpret_cast<const char*>(text);
    int n = WinApi.MultiByteToWideChar(WindowsCodePage(codePage), 0, p, int(bytes), nullptr, 0);
    if (n <= 0) return out;
    out.resize(size_t(n));
    WinApi.MultiByteToWideChar(WindowsCodePage(codePage), 0, p, int(bytes), out.data(), n);
    return out;
}

std::string WideToArchiveText(int codePage, const wchar_t* text, size_t length) {
    std::string out;
    switch (codePage) {
    case 1200:
    case 1201:
        for (size_t i = 0; i < length; ++i) {
            char lo = char(text[i] & 0xFF), hi = char(text[i] >> 8);
            out += codePage == 1200 ? lo : hi;
            out += codePage == 1200 ? hi : lo;
        }
        return out;
    case 32766:
    case 32767:
        for (size_t i = 0; i < length; ++i) {
            uint32_t c = text[i];
            // A high half joins only with a low half right after it, and ++i then consumes that
            // low half. A lone half is written as its own 32-bit value.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
                c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            for (int k = 0; k < 4; ++k) out += char(codePage == 32766 ? c >> (8 * k) : c >> (24 - 8 * k));
        }
        return out;
    default:
        break;
    }
    // As in the other direction, a length of 0 must not reach Windows. The explicit length also
    // means no terminator is counted in n.
    if (length == 0) return out;
    int n = ::WideCharToMultiByte(WindowsCodePage(codePage), 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.resize(size_t(n));
    ::WideCharToMultiByte(WindowsCodePage(codePage), 0, text, int(length), out.data(), n, nullptr, nullptr);
    return out;
}

} // namespace DuZiz
