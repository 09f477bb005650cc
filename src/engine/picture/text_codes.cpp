#include "engine/picture/text_codes.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <cstdio>

namespace {

// How a code with a number is written and read back.
enum class Limit { Plain, Colour, Size, LineHeight, Spacing, Speed, Font, LineGap, Offset, EdgeColour,
                   EdgeWidth, Percent, Icon };

struct NumberCode {
    int kind;
    const char* text;    // "\c" ... written before "["
    uint8_t code;
    uint8_t digits;      // 1: one byte (\- n+120, \font n+14); 2 or 3 base-64 digits
    bool trailer;        // one more 0x01 after the digits
    Limit limit;
    const char* bracketMessage;
};

const NumberCode kNumberCodes[] = {
    {101, "\\c", kTagColour, 3, true, Limit::Colour, "エラー：\\cの「]」が見つかりません"},
    {102, "\\font", kTagFont, 1, true, Limit::Font, "エラー：\\fontの「]」が見つかりません"},
    {103, "\\f", kTagSize, 2, true, Limit::Size, "エラー：\\fの「]」が見つかりません"},
    {104, "\\m", kTagLineHeight, 2, true, Limit::LineHeight, "エラー：\\mの「]」が見つかりません"},
    {107, "\\-", kTagLetterSpacing, 1, false, Limit::Spacing, "エラー：\\-の「]」が見つかりません"},
    {114, "\\sp", kTagSpeed, 3, true, Limit::Speed, "エラー：\\spの「]」が見つかりません"},
    {122, "\\space", kTagLineSpacing, 2, false, Limit::LineGap, "エラー：\\spaceの「]」が見つかりません"},
    {126, "\\i", kTagIcon, 3, false, Limit::Icon, "エラー：\\iの「]」が見つかりません"},
    {130, "\\mx", kTagMoveX, 2, true, Limit::Offset, "エラー：\\mxの「]」が見つかりません"},
    {131, "\\my", kTagMoveY, 2, true, Limit::Offset, "エラー：\\myの「]」が見つかりません"},
    {135, "\\ax", kTagSetX, 2, true, Limit::Offset, "エラー：\\axの「]」が見つかりません"},
    {136, "\\ay", kTagSetY, 2, true, Limit::Offset, "エラー：\\ayの「]」が見つかりません"},
    {137, "\\iS", kTagIconNearest, 3, false, Limit::Icon, "エラー：\\iの「]」が見つかりません"},
    {141, "\\cE", kTagEdgeColour, 3, false, Limit::EdgeColour, "エラー：\\cE[の「]」が見つかりません"},
    {143, "\\wE", kTagEdgeWidth, 2, true, Limit::EdgeWidth, "エラー：\\wE[の「]」が見つかりません"},
    {144, "\\cS", kTagShadowColour, 3, false, Limit::EdgeColour, "エラー：\\cS[の「]」が見つかりません"},
    {145, "\\isize", kTagIconSize, 3, false, Limit::Percent, "エラー：\\isize[の「]」が見つかりません"},
    {146, "\\bx", kTagLineStartX, 2, true, Limit::Offset, "エラー：\\bx[の「]」が見つかりません"},
    {147, "\\f+", kTagSizeChange, 2, true, Limit::Offset, "エラー：\\f+[の「]」が見つかりません"},
};

// Codes without a number: kind, bytes replaced, tag code, text written back.
struct PlainCode {
    int kind;
    uint8_t length;
    uint8_t code;
    const char* text;
};

const PlainCode kPlainCodes[] = {
    {105, 2, kTagEdgeOn, "\\E"},        {106, 2, kTagEdgeOff, "\\N"},
    {108, 3, kTagRuby, "\\r["},         {112, 2, kTagInstantStart, "\\>"},
    {113, 2, kTagInstantEnd, "\\<"},    {116, 2, kTagShortWait, "\\."},
    {117, 2, kTagKeyWait, "\\!"},       {120, 2, kTagClose, "\\^"},
    {123, 3, kTagAlignLeft, "<L>"},     {124, 3, kTagAlignCentre, "<C>"},
    {125, 3, kTagAlignRight, "<R>"},    {127, 5, kTagImage, "\\img["},
    {132, 3, kTagSmoothOn, "\\A+"},     {133, 3, kTagSmoothOff, "\\A-"},
    {142, 6, kTagImageNearest, "\\imgS["}, {148, 4, kTagShadowOn, "\\sh+"},
    {149, 4, kTagShadowOff, "\\sh-"},
};

const NumberCode* FindNumberCodeByKind(int kind) {
    for (const auto& c : kNumberCodes)
        if (c.kind == kind) return &c;
    return nullptr;
}

const NumberCode* FindNumberCodeByTag(uint8_t code) {
    for (const auto& c : kNumberCodes)
        if (c.code == code) return &c;
    return nullptr;
}

void Report(const char* japanese, std::string second, std::string third) {
    ReportStateError(true, LocalizeText(japanese), std::move(second), std::move(third));
}

// Offset subtracted from the raw base-64 number when it is read back.
int32_t ReadBackOffset(uint8_t code, int digits) {
    if (digits == 3) return (code == kTagEdgeColour || code == kTagShadowColour) ? 58255 : 58254;
    switch (code) {
    case kTagLineSpacing: return 1910;
    case kTagMoveX: case kTagMoveY: case kTagSetX: case kTagSetY: case kTagLineStartX: case kTagSizeChange:
        return 5910;
    default: return 910;
    }
}

// Checks and limits n; returns the value to store.
int32_t LimitNumber(const NumberCode& c, int32_t n) {
    switch (c.limit) {
    case Limit::Colour:
        if (n > 9999) {
            char line[256];
            std::snprintf(line, sizeof line, LocalizeText("指定色 > %d"), n);
            Report("エラー：\\cの[]内は9999以下までしか受け付けません", line, GetEventLocationText());
        }
        return std::clamp(n, 0, 9999);
    case Limit::Font:
        // Clamped here so that no 0x00 or 0x01 byte can enter prepared text.
        if (n < 0 || n > 3) Report("エラー：\\fontの[ ]内の値が0～3の範囲を超えています", "", "");
        return std::clamp(n, 0, 3);
    case Limit::Size: return std::clamp(n, 2, 999);
    case Limit::LineHeight: return std::clamp(n, 1, std::max(1, ScreenWidth));
    case Limit::Spacing:
        if ((n < -100 || n > 100) && g_StateLinks.testPlay && g_StateLinks.testPlay())
            Report("エラー：\\-の数値が-100～100の範囲を超えています", IntToText(n), GetEventLocationText());
        return std::clamp(n, -100, 100);
    case Limit::Speed: return n <= 0 ? 65535 : std::min(n, 60000);
    case Limit::LineGap: return std::clamp(int64_t(n) + 1000, int64_t(0), int64_t(2000));
    case Limit::Offset: return std::clamp(int64_t(n) + 5000, int64_t(0), int64_t(10000));
    case Limit::EdgeColour: return std::clamp(n, -1, 9999) + 1;
    case Limit::EdgeWidth: return std::clamp(n, 1, 5);
    case Limit::Percent: return std::clamp(n, 0, 999);
    case Limit::Icon: return std::clamp(n, 0, 9999);
    case Limit::Plain: break;
    }
    return n;
}

std::string TagHead(uint8_t length, uint8_t code) {
    return std::string{'\x01', char(length), char(code)};
}

} // namespace

size_t TagLengthAt(const std::string& text, size_t pos) {
    if (pos + 1 >= text.size() || text[pos] != '\x01') return 0;
    int length = int8_t(text[pos + 1]);
    if (length < 2 || pos + size_t(length) >= text.size()) return 0;
    return size_t(length) + 1;
}

int32_t ReadCodeNumber(const std::string& text, size_t pos) {
    size_t i = pos;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(1) << 32);
    if (negative) value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

bool ReadTagNumber(const std::string& text, size_t pos, int32_t* value) {
    size_t length = TagLengthAt(text, pos);
    if (length < 3) return false;
    const NumberCode* c = FindNumberCodeByTag(uint8_t(text[pos + 2]));
    if (!c || length < size_t(3 + c->digits)) return false;
    auto byte = [&](int k) { return int32_t(uint8_t(text[pos + 3 + k])); };
    // The font digit is n + 14 kept to 8 bits, so a byte above 127 stands
    // for a negative slot number and is read back signed.
    if (c->digits == 1) *value = c->code == kTagLetterSpacing ? byte(0) - 120 : int8_t(byte(0)) - 14;
    else if (c->digits == 2) *value = 64 * byte(0) + byte(1) - ReadBackOffset(c->code, 2);
    else *value = 4096 * byte(0) + 64 * byte(1) + byte(2) - ReadBackOffset(c->code, 3);
    return true;
}

void ConvertDisplayCodeToTag(std::string& text, size_t pos, int kind) {
    if (pos >= text.size()) return;
    if (kind == 1) {
        text.replace(pos, std::min<size_t>(2, text.size() - pos), TagHead(2, kTagBackslash));
        return;
    }
    if (kind == 2) {
        text.replace(pos, 1, TagHead(2, kTagBackslash));
        return;
    }
    if (kind == 100) {
        text.erase(pos, 1);
        return;
    }
    for (const auto& c : kPlainCodes) {
        if (c.kind != kind) continue;
        text.replace(pos, std::min<size_t>(c.length, text.size() - pos), TagHead(2, c.code));
        return;
    }
    const NumberCode* c = FindNumberCodeByKind(kind);
    if (!c) return;
    size_t bracketOpen = pos + std::char_traits<char>::length(c->text);   // the "["
    size_t end = text.find(']', pos);
    if (end == std::string::npos) {
        Report(c->bracketMessage, GetEventLocationText(), "");
        end = pos + 1;
    }
    int32_t stored = LimitNumber(*c, ReadCodeNumber(text, bracketOpen + 1));
    std::string tag;
    tag.push_back('\x01');
    tag.push_back(char(2 + c->digits + (c->trailer ? 1 : 0)));
    tag.push_back(char(c->code));
    if (c->digits == 1) {
        tag.push_back(char(c->code == kTagLetterSpacing ? stored + 120 : stored + 14));
    } else if (c->digits == 2) {
        tag.push_back(char(stored / 64 + 14));
        tag.push_back(char(stored % 64 + 14));
    } else {
        tag.push_back(char(stored / 4096 + 14));
        tag.push_back(char(stored / 64 % 64 + 14));
        tag.push_back(char(stored % 64 + 14));
    }
    if (c->trailer) tag.push_back('\x01');
    text.replace(pos, std::min(end, text.size() - 1) - pos + 1, tag);
}

std::string ConvertTagsToTextCodes(std::string text) {
    if (text.find('\x01') == std::string::npos) return text;
    for (;;) {
        size_t found = std::string::npos, length = 0;
        for (char l = 2; l <= 6 && found == std::string::npos; ++l) {
            const char prefix[2] = {'\x01', l};
            for (size_t at = text.find(prefix, 0, 2); at != std::string::npos; at = text.find(prefix, at + 1, 2)) {
                if (size_t n = TagLengthAt(text, at)) {
                    found = at, length = n;
                    break;
                }
            }
        }
        if (found == std::string::npos) return text;
        uint8_t code = uint8_t(text[found + 2]);
        std::string replacement;
        int32_t value = 0;
        if (code == kTagBackslash) {
            replacement = "\\";
        } else if (const NumberCode* c = FindNumberCodeByTag(code); c && ReadTagNumber(text, found, &value)) {
            replacement = std::string(c->text) + "[" + std::to_string(value) + "]";
        } else {
            bool plain = false;
            for (const auto& p : kPlainCodes)
                if (p.code == code) replacement = p.text, plain = true;
            if (!plain && length == 3 && code == 0) length = 2;   // only the marker and length go
        }
        text.replace(found, length, replacement);
    }
}

std::string ConvertTagsAndEscapeNewlines(std::string text) {
    text = ConvertTagsToTextCodes(std::move(text));
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\\n");
    return text;
}

std::string ConvertOldTextTags(std::string text) {
    static const uint8_t kTable[][3] = {
        {0x01, 2, 0x01}, {0x02, 6, 0x02}, {0x11, 4, 0x11}, {0x03, 5, 0x03}, {0x04, 5, 0x04},
        {0x05, 2, 0x05}, {0x06, 2, 0x06}, {0x07, 3, 0x07}, {0x09, 2, 0x09}, {0x20, 2, 0x20},
        {0x0B, 2, 0x0B}, {0x0C, 6, 0x0C}, {0x0E, 2, 0x0E}, {0x0F, 2, 0x0F}, {0x10, 2, 0x10},
        {0x12, 4, 0x12}, {0x13, 2, 0x13}, {0x14, 2, 0x14}, {0x15, 2, 0x15}, {0x16, 5, 0x16},
        {0x17, 2, 0x17}, {0x18, 5, 0x18}, {0x19, 5, 0x19}, {0x1A, 2, 0x1A}, {0x1B, 2, 0x1B},
        {0x1D, 5, 0x1D}, {0x1E, 5, 0x1E}, {0x1F, 2, 0x01},
    };
    if (text.find('\x01') == std::string::npos) return text;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\x01' || i + 1 >= text.size()) continue;
        for (const auto& row : kTable) {
            if (uint8_t(text[i + 1]) != row[0]) continue;
            text.replace(i, 2, TagHead(row[1], row[2]));
            i += row[1];
            break;
        }
    }
    return text;
}

std::string RestoreBackslashes(std::string text) {
    static const std::string kTag("\x01\x02\x01", 3);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, kTag) == 0) {
            out.push_back('\\');
            i += 3;
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}
