/*
 * Searches, flattens, replaces, formats, encodes and measures text. The coded-text functions step
 * over 0x01 escapes with EscapeSize, both ReplaceAll forms share one template, and the two width
 * functions walk UTF-8 by its lead bytes. Only IntToText keeps state between calls, its ring of
 * buffers.
 */
#include "data/text_utils.h"
#include <windows.h>
#include <wincrypt.h>
#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {
// Bytes an escape occupies: L + 1 in all (0x01, the length byte L and
// L - 1 more, the first being its code). The length byte is read unsigned
// so the scan always moves forward.
size_t EscapeSize(const std::string& text, size_t at) {
    if (at + 1 >= text.size()) return text.size() - at;
    // The result may point past the end of the text, so callers clamp it or test the position
    // again. A length byte of 0 still gives 1.
    return size_t(uint8_t(text[at + 1])) + 1;
}

template <class S>
S ReplaceAllImpl(S text, const S& from, const S& to) {
    // An empty pattern would match at the same place forever and the loop below would not end.
    if (from.empty()) return text;
    size_t at = text.find(from);
    if (at == S::npos) return text;
    // Built in one pass: replacing in place moves the whole tail once per
    // match, which took seconds on a file of a few MB with a CR per line.
    // The search goes on after each match in the original text, which is
    // what follows the inserted replacement, so the result is the same.
    S out;
    out.reserve(text.size());
    size_t done = 0;
    // Replaced text is not searched again: "aaa" with "aa" turned into "b" gives "ba".
    for (; at != S::npos; at = text.find(from, done)) {
        out.append(text, done, at - done);
        out += to;
        done = at + from.size();
    }
    out.append(text, done, S::npos);
    return out;
}
} // namespace

int FindInCodedText(const std::string& text, const std::string& pattern, int start) {
    if (pattern.empty() || start < 0) return -1;
    // Longer patterns use a plain search, so they can also match inside an escape.
    if (pattern.size() > 3) {
        size_t at = text.find(pattern, size_t(start));
        return at == std::string::npos ? -1 : int(at);
    }
    size_t p = size_t(start);
    while (p + pattern.size() <= text.size()) {
        // A pattern that itself starts with 0x01 looks for an escape, so escapes are skipped only
        // for other patterns.
        if (text[p] == 0x01 && pattern[0] != 0x01) {
            p += EscapeSize(text, p);
            continue;
        }
        if (text.compare(p, pattern.size(), pattern) == 0) return int(p);
        ++p;
    }
    return -1;
}

std::string CodedTextToPlain(const std::string& text, size_t limit) {
    std::string out;
    // Never more plain bytes at once than a limited result still takes.
    const size_t most = limit == std::string::npos ? limit : limit + 1;
    size_t p = 0;
    while (p < text.size() && out.size() <= limit) {
        if (text[p] != 0x01) {
            out += text[p++];
            continue;
        }
        // An escape cut off before its code byte reads as code 0 and is dropped by the last
        // branch.
        uint8_t code = p + 2 < text.size() ? uint8_t(text[p + 2]) : 0;
        if (code == 1) {
            out += '\\';
            p += 3;
        } else if (code == 9) {
            // After a code 9 escape the text up to the comma is kept and the rest through "]" is
            // dropped: "abc,def]g" leaves "abcg". Without a comma the remaining text is copied as
            // it stands, escapes included.
            p = std::min(text.size(), p + EscapeSize(text, p));
            size_t comma = text.find(',', p);
            if (comma == std::string::npos) {
                out.append(text, p, most);
                break;
            }
            out.append(text, p, std::min(comma - p, most));
            size_t close = text.find(']', comma);
            p = close == std::string::npos ? text.size() : close + 1;
        } else if (code == 23 || code == 34) {
            // Codes 23 and 34 drop all that follows through the next "]", or to the end of the
            // text when there is none.
            p = std::min(text.size(), p + EscapeSize(text, p));
            size_t close = text.find(']', p);
            p = close == std::string::npos ? text.size() : close + 1;
        } else {
            p = std::min(text.size(), p + EscapeSize(text, p));
        }
    }
    return out;
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // When formatting fails, the caller gets the bare format string instead of an empty text.
    if (n <= 0) return n == 0 ? std::string() : std::string(format);
    std::string out(size_t(n) + 1, '\0');
    // The measuring pass used up the argument list, so it has to be started again for the writing
    // pass.
    va_start(args, format);
    std::vsnprintf(out.data(), out.size(), format, args);
    va_end(args);
    out.resize(size_t(n));
    return out;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    return ReplaceAllImpl(std::move(text), from, to);
}

std::wstring ReplaceAllW(std::wstring text, const std::wstring& from, const std::wstring& to) {
    return ReplaceAllImpl(std::move(text), from, to);
}

const char* IntToText(int value) {
    static char ring[10][256];
    static int index = 0;
    index = (index + 1) % 10;
    std::snprintf(ring[index], sizeof ring[index], "%d", value);
    return ring[index];
}

std::string EncodeBase64(const uint8_t* bytes, size_t count) {
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    // Base64 makes 4 characters of 3 bytes, so this cap keeps the text near 1.43 billion
    // characters, within a DWORD.
    if (count > 0x3FFFFFFF) return {};
    if (!CryptBinaryToStringA(bytes, DWORD(count), flags, nullptr, &size) || size == 0) return {};
    std::string out(size, '\0');
    if (!CryptBinaryToStringA(bytes, DWORD(count), flags, out.data(), &size)) return {};
    // The first call counted the terminating zero; the second sets size to the characters without
    // it.
    out.resize(size);
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

std::string UrlEncode(std::string text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // '&' and '=' pass unchanged, so a whole query keeps its structure: "a=1&b=x y" becomes
        // "a=1&b=x+y". Bytes of 0x80 and up are escaped one by one.
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '&' || c == '*' || c == '-' || c == '.' || c == '=' || c == '_';
        if (keep) out += char(c);
        else if (c == ' ') out += '+';
        else { out += '%'; out += kHex[c >> 4]; out += kHex[c & 15]; }
    }
    return out;
}

int GetTextDisplayWidth(const std::string& text) {
    auto length = [](uint8_t b) -> size_t {
        // Control bytes, stray continuation bytes and bytes that cannot start a valid sequence
        // have no width and are passed singly.
        if (b < 0x20 || (b >= 0x7F && b <= 0xC1) || b >= 0xF5) return 0;
        if (b < 0x7F) return 1;
        if (b <= 0xDF) return 2;
        if (b <= 0xEF) return 3;
        return 4;
    };
    int width = 0;
    size_t p = 0;
    while (p < text.size()) {
        size_t n = length(uint8_t(text[p]));
        if (n == 0) { ++p; continue; }
        if (n == 1) {
            width += 1;
        } else if (n == 3 && p + 2 < text.size()) {
            // The three bytes are compared as one number, which keeps code point order: U+FF71 is
            // 0xEFBDB1 and counts 1.
            uint32_t c = uint32_t(uint8_t(text[p])) << 16 | uint32_t(uint8_t(text[p + 1])) << 8 | uint8_t(text[p + 2]);
            width += (c >= 0xEFBDA6 && c <= 0xEFBF9F) ? 1 : 2;
        } else {
            width += 2;
        }
        p += n;
    }
    return width;
}

std::string CutTextToWidth(const std::string& text, int maxWidth, bool addDots) {
    std::string out;
    if (text.empty() || maxWidth == 0) return out;
    int width = 0;
    size_t p = 0;
    do {
        uint8_t b = uint8_t(text[p]);
        size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        // Line breaks add no width but are copied like other characters.
        if (b == '\n' || b == '\r') {
        } else if (n == 1) {
            width += 1;
        } else if (n == 3 && p + 2 < text.size()) {
            uint32_t c = uint32_t(b) << 16 | uint32_t(uint8_t(text[p + 1])) << 8 | uint8_t(text[p + 2]);
            // The two ranges together are U+FF61 to U+FF9F, split because the last byte of a
            // sequence runs from 0x80 to 0xBF.
            width += ((c >= 0xEFBDA1 && c <= 0xEFBDBF) || (c >= 0xEFBE80 && c <= 0xEFBE9F)) ? 1 : 2;
        } else {
            width += 2;
        }
        // A character that would pass maxWidth is measured but not copied, so with 3 units two
        // full-width characters leave only the first. The minimum keeps a cut sequence inside the
        // text.
        if (width <= maxWidth) out.append(text, p, std::min(n, text.size() - p));
        p += n;
    } while (p < text.size() && width < maxWidth);
    // The dots come on top of maxWidth: "abcd" cut to 3 becomes "abc..", five units wide.
    if (addDots && p < text.size()) out += "..";
    return out;
}
