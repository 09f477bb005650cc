#include "data/text_encoding.h"
#include "core/win_api.h"
#include <climits>

namespace {

// Counts beyond INT_MAX cannot be handed to the Windows conversions.
bool FitsInt(size_t n) { return n <= size_t(INT_MAX) / 4; }

std::wstring ToWide(unsigned codePage, std::string_view text) {
    if (text.empty() || !FitsInt(text.size())) return {};
    // Through the run-time table once it is bound; conversions made before
    // (the command line, start-up paths) do not bind it early.
    auto convert = (DuZiz::WinApi.bound && DuZiz::WinApi.MultiByteToWideChar) ? DuZiz::WinApi.MultiByteToWideChar
                                                                             : &::MultiByteToWideChar;
    int n = convert(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(size_t(n), L'\0');
    n = convert(codePage, 0, text.data(), int(text.size()), out.data(), n);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

// WideCharToMultiByte has no slot in the run-time table; it lives in
// kernel32, which every process has loaded.
std::string FromWide(unsigned codePage, std::wstring_view text) {
    if (text.empty() || !FitsInt(text.size())) return {};
    int n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(size_t(n), '\0');
    n = WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

// Text before the first zero unit: the conversions work on terminated text.
std::wstring_view UpToZero(const std::wstring& text) {
    std::wstring_view v(text);
    size_t z = v.find(L'\0');
    return z == std::wstring_view::npos ? v : v.substr(0, z);
}
std::string_view UpToZero(std::string_view v) {
    size_t z = v.find('\0');
    return z == std::string_view::npos ? v : v.substr(0, z);
}

} // namespace

unsigned CodePageFromLocaleName(const char* localeName) {
    if (!localeName) return 0;
    const char* p = localeName;
    for (const char* q = localeName; *q; ++q)
        if (*q == '.') { p = q + 1; break; }
    unsigned value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value > 99999) return 0;   // no code page has more digits
        value = value * 10 + unsigned(*p - '0');
    }
    return value;
}

std::wstring Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, text); }

std::string WideToUtf8(const std::wstring& text) { return FromWide(CP_UTF8, text); }

std::string SystemCodePageToUtf8(const std::string& text) { return LocaleTextToUtf8(text, nullptr, ""); }

std::string WideToLocaleText(const std::wstring& text, const char* localeName) {
    std::wstring_view v = UpToZero(text);
    if (v.size() >= 2 && (v[0] == 0xFEFF || v[0] == 0xFFFE)) v.remove_prefix(1);
    return FromWide(CodePageFromLocaleName(localeName), v);
}

std::string Utf8ToLocaleText(const std::string& text, const char* localeName) {
    return FromWide(CodePageFromLocaleName(localeName), Utf8ToWide(text));
}

std::string LocaleTextToUtf8(std::string_view text, int* utf8Length, const char* localeName) {
    std::string out = FromWide(CP_UTF8, ToWide(CodePageFromLocaleName(localeName), UpToZero(text)));
    if (utf8Length) *utf8Length = int(out.size());
    return out;
}

std::string CodedTextToUtf8(std::string_view text, const char* localeName) {
    text = UpToZero(text);
    if (text.find('\x01') == std::string_view::npos) return LocaleTextToUtf8(text, nullptr, localeName);
    std::string out;
    size_t segment = 0;   // start of the pending ordinary text
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '\x01') { ++i; continue; }
        if (i > segment) out += LocaleTextToUtf8(text.substr(segment, i - segment), nullptr, localeName);
        // An escape with a long length byte or one cut off by the end is
        // not a real escape: the whole text is converted as it stands.
        if (i + 1 >= text.size()) return LocaleTextToUtf8(text, nullptr, localeName);
        size_t length = uint8_t(text[i + 1]);
        if (length >= 16 || text.size() - i < length + 1) return LocaleTextToUtf8(text, nullptr, localeName);
        size_t take = length + 1 < 2 ? 2 : length + 1;   // the marker and its length byte at least
        out.append(text.substr(i, take));
        i += take;
        segment = i;
    }
    if (segment < text.size()) out += LocaleTextToUtf8(text.substr(segment), nullptr, localeName);
    return out;
}

bool IsValidUtf8(const char* text) {
    if (!text) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        int extra;
        if (*p < 0x80) extra = 0;
        else if (*p >= 0xC0 && *p <= 0xDF) extra = 1;
        else if (*p >= 0xE0 && *p <= 0xEF) extra = 2;
        else if (*p >= 0xF0 && *p <= 0xF7) extra = 3;
        else return false;
        ++p;
        // A terminator is no continuation byte, so the walk stops there.
        for (int k = 0; k < extra; ++k, ++p)
            if ((*p & 0xC0) != 0x80) return false;
    }
    return true;
}
