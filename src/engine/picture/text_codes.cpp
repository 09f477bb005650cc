#include "engine/picture/text_codes.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_globals.h"
#include "engine/shell/error_report.h"
#include "engine/state/state_links.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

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

int32_t ReadCodeNumber(const std::string& text, size_t pos) { return ReadCodeNumberIn(text, pos); }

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

size_t DisplayCodeNumberOffset(int kind) {
    const NumberCode* c = FindNumberCodeByKind(kind);
    return c ? std::char_traits<char>::length(c->text) + 1 : 0;   // after the "["
}

std::string DisplayCodeTag(int kind, size_t available, size_t bracket, int32_t number, size_t* count) {
    *count = 0;
    if (available == 0) return {};
    if (kind == 1) {
        *count = std::min<size_t>(2, available);
        return TagHead(2, kTagBackslash);
    }
    if (kind == 2) {
        *count = 1;
        return TagHead(2, kTagBackslash);
    }
    if (kind == 100) {
        *count = 1;
        return {};
    }
    for (const auto& c : kPlainCodes) {
        if (c.kind != kind) continue;
        *count = std::min<size_t>(c.length, available);
        return TagHead(2, c.code);
    }
    const NumberCode* c = FindNumberCodeByKind(kind);
    if (!c) return {};
    size_t end = bracket;
    if (end == std::string::npos) {
        Report(c->bracketMessage, GetEventLocationText(), "");
        end = 1;
    }
    int32_t stored = LimitNumber(*c, number);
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
    *count = std::min(end, available - 1) + 1;
    return tag;
}

void ConvertDisplayCodeToTag(std::string& text, size_t pos, int kind) {
    if (pos >= text.size()) return;
    const size_t offset = DisplayCodeNumberOffset(kind);
    const size_t bracket = offset ? text.find(']', pos) : std::string::npos;
    const int32_t number = offset ? ReadCodeNumber(text, pos + offset) : 0;
    size_t count = 0;
    const std::string tag =
        DisplayCodeTag(kind, text.size() - pos, bracket == std::string::npos ? bracket : bracket - pos, number, &count);
    if (count) text.replace(pos, count, tag);
}

std::string TagAsTextCode(const std::string& text, size_t pos, size_t* length) {
    *length = TagLengthAt(text, pos);
    if (*length == 0) return {};
    const uint8_t code = uint8_t(text[pos + 2]);
    int32_t value = 0;
    if (code == kTagBackslash) return "\\";
    if (const NumberCode* c = FindNumberCodeByTag(code); c && ReadTagNumber(text, pos, &value))
        return std::string(c->text) + "[" + std::to_string(value) + "]";
    for (const auto& p : kPlainCodes)
        if (p.code == code) return p.text;
    if (*length == 3 && code == 0) *length = 2;   // only the marker and length go
    return {};
}

namespace {

// The text as a chain of bytes, so that a tag is replaced without moving
// what follows it. Node 0 stands before the first byte; the bytes of the
// text are nodes 1 to n in their order, replacement bytes are added after.
class ByteChain {
public:
    static constexpr size_t kEnd = SIZE_MAX;

    explicit ByteChain(const std::string& text) : bytes_('\0' + text) {
        next_.resize(bytes_.size());
        prev_.resize(bytes_.size());
        for (size_t i = 0; i < bytes_.size(); ++i) {
            next_[i] = i + 1 < bytes_.size() ? i + 1 : kEnd;
            prev_[i] = i ? i - 1 : kEnd;
        }
        alive_.assign(bytes_.size(), true);
    }
    size_t next(size_t node) const { return next_[node]; }
    size_t prev(size_t node) const { return prev_[node]; }
    uint8_t at(size_t node) const { return uint8_t(bytes_[node]); }

    // The whole tag whose marker is `node`, with a length byte of 2 to 6
    // as the search for tags asks for; empty when there is none.
    std::string TagAt(size_t node) const {
        if (node == 0 || node == kEnd || !alive_[node] || at(node) != 0x01) return {};
        const size_t n = next_[node];
        if (n == kEnd || at(n) < 2 || at(n) > 6) return {};
        std::string tag(1, '\x01');
        size_t k = node;
        for (int i = 0; i < at(n); ++i) {
            k = next_[k];
            if (k == kEnd) return {};
            tag.push_back(char(at(k)));
        }
        return tag;
    }

    // Replaces `count` bytes from `node` on by `text`; gives the node
    // before them.
    size_t Replace(size_t node, size_t count, const std::string& text) {
        const size_t before = prev_[node];
        size_t after = node;
        for (size_t i = 0; i < count; ++i) {
            alive_[after] = false;
            after = next_[after];
        }
        size_t last = before;
        for (char c : text) {
            const size_t k = bytes_.size();
            bytes_.push_back(c);
            next_.push_back(kEnd);
            prev_.push_back(last);
            alive_.push_back(true);
            next_[last] = k;
            last = k;
        }
        next_[last] = after;
        if (after != kEnd) prev_[after] = last;
        return before;
    }

    std::string Text() const {
        std::string out;
        for (size_t k = next_[0]; k != kEnd; k = next_[k]) out.push_back(bytes_[k]);
        return out;
    }

private:
    std::string bytes_;
    std::vector<size_t> next_, prev_;
    std::vector<bool> alive_;
};

} // namespace

namespace {

bool StartsTagSearched(const std::string& text, size_t at) {
    return text[at] == '\x01' && at + 1 < text.size() && text[at + 1] >= 2 && text[at + 1] <= 6;
}

// A whole tag of a known code at `at`, searched for and with no marker
// inside it that would be searched for.
bool SeparateTagAt(const std::string& text, size_t at, std::string* replacement, size_t* length) {
    if (!StartsTagSearched(text, at)) return false;
    *replacement = TagAsTextCode(text, at, length);
    if (*length == 0 || replacement->empty()) return false;
    for (size_t k = at + 1; k < at + *length; ++k)
        if (StartsTagSearched(text, k)) return false;
    return true;
}

// The usual text: every marker with a length byte of 2 to 6 starts a
// whole tag of a known code, and none lies inside another. No replacement
// can then change another tag or make a new one, so the order of the tags
// does not matter and they are replaced in one pass, with no more memory
// than the result. False (with `out` unfinished) for any other text.
//
// With a `limit`, the pass ends once more than `limit` bytes are written
// at a place `done` that nothing after it can reach back over: a byte
// other than a marker before it, or a whole tag of a known code at it,
// which becomes text that starts with "\" or "<" whatever happens after
// it, so no marker before it ever gets a length byte as its neighbour.
// The bytes written are then the first bytes of the whole conversion.
bool ConvertSeparateTags(const std::string& text, std::string& out, size_t limit = std::string::npos) {
    out.clear();
    if (limit == std::string::npos) out.reserve(text.size() + text.size() / 4);
    std::string replacement;
    size_t length = 0;
    auto mayEnd = [&](size_t done) {
        return out.size() > limit && (text[done - 1] != '\x01' || SeparateTagAt(text, done, &replacement, &length));
    };
    size_t done = 0;
    for (size_t at = text.find('\x01');; at = text.find('\x01', at + 1)) {
        const size_t to = at == std::string::npos ? text.size() : at;
        if (at != std::string::npos && !StartsTagSearched(text, at)) continue;
        // The plain bytes before the tag, ending early where they may.
        if (limit != std::string::npos && to > done && out.size() + (to - done) > limit) {
            size_t cut = done + (out.size() > limit ? 1 : limit + 1 - out.size());
            while (cut < to && text[cut - 1] == '\x01') ++cut;
            out.append(text, done, cut - done);
            done = cut;
            if (cut == text.size() || cut < to || mayEnd(cut)) return true;
        }
        out.append(text, done, to - done);
        done = to;
        if (at == std::string::npos) return true;
        if (!SeparateTagAt(text, at, &replacement, &length)) return false;
        out += replacement;
        done = at + length;
        at = done - 1;
        if (done < text.size() && mayEnd(done)) return true;
    }
}

} // namespace

std::string ConvertTagsToTextCodesLeading(const std::string& text, size_t bytes) {
    if (bytes == std::string::npos) return ConvertTagsToTextCodes(text);
    if (std::string out; ConvertSeparateTags(text, out, bytes)) return out;
    return ConvertTagsToTextCodes(text);
}

std::string ConvertTagsToTextCodes(std::string text) {
    if (text.find('\x01') == std::string::npos) return text;
    if (std::string out; ConvertSeparateTags(text, out)) return out;
    // Tags go in the order of a search from the start of the text that
    // starts again after every replacement: the shortest length byte
    // first, of those the first in the text. Replacing one changes only
    // the bytes around it (a tag that overlaps it, a marker that a removed
    // tag brings next to a length byte), so the tags waiting are kept in a
    // queue in that order, and after each replacement the few markers
    // that can reach it are looked at again. A queued tag is checked when
    // it is taken; one that has changed since is dropped.
    // Markers are always bytes of the text itself (no replacement holds
    // 0x01), so their node numbers give their order in the text.
    ByteChain chain(text);
    using Waiting = std::pair<uint8_t, size_t>;   // length byte, marker node
    std::priority_queue<Waiting, std::vector<Waiting>, std::greater<Waiting>> queue;
    auto consider = [&](size_t node) {
        const std::string tag = chain.TagAt(node);
        if (!tag.empty()) queue.emplace(uint8_t(tag[1]), node);
    };
    for (size_t k = text.find('\x01'); k != std::string::npos; k = text.find('\x01', k + 1)) consider(k + 1);
    while (!queue.empty()) {
        const auto [lengthByte, node] = queue.top();
        queue.pop();
        const std::string tag = chain.TagAt(node);
        if (tag.empty() || uint8_t(tag[1]) != lengthByte) continue;
        size_t length = 0;
        const std::string replacement = TagAsTextCode(tag, 0, &length);
        size_t k = chain.Replace(node, length, replacement);
        for (int i = 0; i < 6 && k != 0; ++i, k = chain.prev(k)) consider(k);
    }
    return chain.Text();
}

std::string ConvertTagsAndEscapeNewlines(std::string text) {
    // Built in one pass: replacing each line feed in place moved the whole
    // tail once per line.
    return ReplaceAll(ConvertTagsToTextCodes(std::move(text)), "\n", "\\n");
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
    // Built in one pass: each tag grows by its length byte, and growing it
    // in place moved the whole tail once per tag.
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (size_t i = 0; i < text.size();) {
        const uint8_t* row = nullptr;
        if (text[i] == '\x01' && i + 1 < text.size())
            for (const auto& r : kTable)
                if (uint8_t(text[i + 1]) == r[0]) {
                    row = r;
                    break;
                }
        if (!row) {
            out.push_back(text[i++]);
            continue;
        }
        // The parameter bytes of the tag are taken as they stand.
        out += TagHead(row[1], row[2]);
        const size_t parameters = std::min<size_t>(size_t(row[1]) - 2, text.size() - (i + 2));
        out.append(text, i + 2, parameters);
        i += 2 + parameters;
    }
    return out;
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
