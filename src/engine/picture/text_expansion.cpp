#include "engine/picture/text_expansion.h"
#include "core/char_code.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/picture/text_codes.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_database.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

PictureTextLookup g_pictureTextLookup = nullptr;

struct Pattern {
    const char* text;   // from the backslash on
    int32_t kind;
    bool display;       // not reported with valuesOnly (with \pic[)
};

// Longer codes by the byte after the backslash, tried in order.
const Pattern kCPatterns[] = {{"\\cself[", 31, false}, {"\\c[", 101, true}, {"\\cE[", 141, true},
                              {"\\cS[", 144, true}, {"\\cdb[", 51, false}};
const Pattern kFPatterns[] = {{"\\f[", 103, true}, {"\\font[", 102, true}, {"\\f+[", 147, true}};
const Pattern kIPatterns[] = {{"\\i[", 126, true}, {"\\img[", 127, true}, {"\\iS[", 137, true},
                              {"\\imgS[", 142, true}, {"\\isize[", 145, true}};
const Pattern kMPatterns[] = {{"\\m[", 104, true}, {"\\mx[", 130, true}, {"\\my[", 131, true}};
const Pattern kAPatterns[] = {{"\\ax[", 135, true}, {"\\ay[", 136, true}};
const Pattern kSPatterns[] = {{"\\s[", 20, false},      {"\\sdb[", 52, false},    {"\\self[", 30, false},
                              {"\\sh+", 148, true},     {"\\sh-", 149, true},     {"\\sp[", 114, true},
                              {"\\space[", 122, true},  {"\\sys[", 40, false},    {"\\sysS[", 41, false}};
const Pattern kUpperAPatterns[] = {{"\\A+", 132, true}, {"\\A-", 133, true}};
const Pattern kMinusPatterns[] = {{"\\-[", 107, true}};
const Pattern kBPatterns[] = {{"\\bx[", 146, true}};
const Pattern kPPatterns[] = {{"\\pic[", 150, true}};
const Pattern kRPatterns[] = {{"\\r[", 108, true}};
const Pattern kUPatterns[] = {{"\\udb[", 50, false}};
const Pattern kWPatterns[] = {{"\\wE[", 143, true}};

template <size_t N>
const Pattern* Match(const std::string& text, size_t i, const Pattern (&table)[N]) {
    for (const auto& p : table) {
        size_t n = std::strlen(p.text);
        size_t need = n + (p.kind == 150 ? 1 : 0);   // "\pic[" needs one more byte
        if (i + need <= text.size() && text.compare(i, n, p.text) == 0) return &p;
    }
    return nullptr;
}

void Report(const char* japanese) {
    ReportStateError(true, LocalizeText(japanese), GetEventLocationText(), "");
}

// Length of the written code up to and including its "[".
size_t ValueCodeLength(int32_t kind) {
    if (kind == 10) return 3;
    if (kind > 10 && kind < 20) return 4;
    switch (kind) {
    case 20: return 3;
    case 30: return 6;
    case 31: return 7;
    case 40: return 5;
    case 41: return 6;
    default: return 5;   // \pic[
    }
}

const char* BracketMessage(int32_t kind) {
    if (kind == 10) return "エラー：\\v[の「]」が見つかりません";
    if (kind > 10 && kind < 20) return "エラー：\\v?の「]」が見つかりません";
    switch (kind) {
    case 20: return "エラー：\\sの「]」が見つかりません";
    case 30: return "エラー：\\selfの「]」が見つかりません";
    case 31: return "エラー：\\cselfの「]」が見つかりません";
    case 40: return "エラー：\\sysの「]」が見つかりません";
    case 41: return "エラー：\\sysSの「]」が見つかりません";
    default: return "エラー：\\pic[の「]」が見つかりません";
    }
}

// The ID a value code's number addresses: the range's base plus the number,
// held at the ends of the ID range. A number past the top then reads what
// an ID past every range reads, where a wrapped sum would be a literal.
VariableId CodeId(int64_t base, int32_t n) {
    return VariableId(std::clamp<int64_t>(base + n, INT32_MIN, INT32_MAX));
}

std::string ValueText(int32_t kind, int32_t n, int mapEventNumber, int commonEventNumber, int mapNumber) {
    if (kind == 10) return IntToText(GetVariable(CodeId(2000000, n)));
    if (kind > 10 && kind < 20) return IntToText(GetVariable(CodeId(2000000 + (kind - 10) * 100000, n)));
    switch (kind) {
    case 20: return GetStringVariable(CodeId(3000000, n));
    case 30:
        if (mapEventNumber == -1) return IntToText(GetVariable(0));
        g_VariableStore.selfVariableMap = mapNumber;
        return IntToText(GetVariable(CodeId(1000000 + 10 * int64_t(mapEventNumber), n)));
    case 31: {
        VariableId id = CodeId(15000000 + 100 * int64_t(commonEventNumber), n);
        return (n >= 5 && n <= 9) ? GetStringVariable(id) : std::string(IntToText(GetVariable(id)));
    }
    case 40: return IntToText(GetVariable(CodeId(9000000, n)));
    case 41: return GetStringVariable(CodeId(9900000, n));
    default: return GetPictureCodeText(n);
    }
}

// Limits of a database cell in a text code, so that no part can reach
// into the next type or the next database.
constexpr int32_t kMaxCodeType = 100, kMaxCodeData = 10000, kMaxCodeField = 100;

// The value of a database code with the parameter text between its "["
// and its "]".
std::string DatabaseText(int32_t kind, const std::string& params, int* passCount) {
    const Game_DataBase& db = kind == 50 ? g_UserDataBase : kind == 51 ? g_ChangeableDataBase : g_SystemDataBase;
    const VariableId base = kind == 50 ? 1000000000 : kind == 51 ? 1100000000 : 1300000000;
    size_t c1 = params.find(':');
    size_t c2 = c1 == std::string::npos ? std::string::npos : params.find(':', c1 + 1);
    int32_t t = ReadCodeNumber(params, 0);
    if (c1 == std::string::npos) return db.GetTypeName(t);
    int32_t d = ReadCodeNumber(params, c1 + 1);
    if (c2 == std::string::npos) {
        *passCount = 2;
        return db.GetDataName(t, d, 0);
    }
    int32_t f = ReadCodeNumber(params, c2 + 1);
    if (t < 0 || t >= kMaxCodeType || d < 0 || d >= kMaxCodeData || f < 0 || f >= kMaxCodeField)
        return "0";   // no such cell: what a missing number cell reads
    VariableId id = base + t * 1000000 + d * 100 + f;
    std::string s = GetStringVariable(id);
    if (s == "<<ERROR>>") return IntToText(GetVariable(id));
    *passCount = 2;
    return s;
}

bool IsDisplayKind(int32_t kind) { return kind == 1 || kind == 2 || (kind >= 100 && kind <= 149); }

// The text from the code in hand to the end, as the walk from the last
// code to the first leaves it. Every code is replaced in the text after
// it alone, and its "]" may lie in what a later code put in, so the walk
// keeps that text whole: reversed, so that a replacement takes bytes off
// the end and puts its own on, with the places of its "]" bytes, so the
// first "]" after a code is known at once. Each byte is thereby put in
// and taken out once, where replacing in place moved the rest of the
// text every time and looked for a missing "]" to the end of it.
class CodeTail {
public:
    size_t size() const { return reversed_.size(); }
    char operator[](size_t i) const { return reversed_[reversed_.size() - 1 - i]; }
    // Offset of the first "]", npos for none.
    size_t FirstBracket() const {
        return brackets_.empty() ? std::string::npos : reversed_.size() - 1 - brackets_.back();
    }
    std::string Bytes(size_t from, size_t to) const {
        std::string out;
        for (size_t i = from; i < to && i < size(); ++i) out.push_back((*this)[i]);
        return out;
    }
    void Prepend(const char* bytes, size_t count) {
        for (size_t k = count; k-- > 0;) {
            if (bytes[k] == ']') brackets_.push_back(reversed_.size());
            reversed_.push_back(bytes[k]);
        }
    }
    // Replaces the first `count` bytes (at most all) by `text`.
    void Replace(size_t count, const std::string& text) {
        reversed_.resize(reversed_.size() - std::min(count, reversed_.size()));
        while (!brackets_.empty() && brackets_.back() >= reversed_.size()) brackets_.pop_back();
        Prepend(text.data(), text.size());
    }
    void AppendTo(std::string& out) const { out.append(reversed_.rbegin(), reversed_.rend()); }

private:
    std::string reversed_;
    std::vector<uint32_t> brackets_;   // ascending places in reversed_
};

// Hands every code found, from the last to the first, to `handle` with the
// text from that code to the end, and gives the text they leave.
template <class Handle>
std::string ReplaceCodes(std::string text, const std::vector<int32_t>& kinds,
                         const std::vector<int32_t>& positions, Handle handle) {
    if (kinds.empty()) return text;
    CodeTail tail;
    size_t done = text.size();   // the text from here on is in the tail
    for (size_t k = kinds.size(); k-- > 0;) {
        const size_t p = size_t(positions[k]);
        if (p >= done) continue;
        tail.Prepend(text.data() + p, done - p);
        done = p;
        handle(kinds[k], tail);
    }
    text.resize(done);
    tail.AppendTo(text);
    return text;
}

void ConvertDisplayCode(int32_t kind, CodeTail& tail) {
    const size_t offset = DisplayCodeNumberOffset(kind);
    size_t count = 0;
    const std::string tag =
        DisplayCodeTag(kind, tail.size(), tail.FirstBracket(), offset ? ReadCodeNumberIn(tail, offset) : 0, &count);
    if (count) tail.Replace(count, tag);
}

} // namespace

PictureTextLookup SetPictureTextLookup(PictureTextLookup lookup) {
    PictureTextLookup old = g_pictureTextLookup;
    g_pictureTextLookup = lookup;
    return old;
}

std::string GetPictureCodeText(int pictureNumber) {
    std::string text;
    if (g_pictureTextLookup && g_pictureTextLookup(pictureNumber, &text)) return text;
    return "<<NotFound>>";
}

void ScanTaggedText(const std::string& text, std::vector<int32_t>& kinds, std::vector<int32_t>& positions,
                    bool valuesOnly) {
    auto record = [&](int32_t kind, size_t at) {
        kinds.push_back(kind);
        positions.push_back(int32_t(at));
    };
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\x01') {
            if (size_t n = TagLengthAt(text, i)) i += n - 1;
            continue;
        }
        if (c == '\r') {
            if (!valuesOnly) record(kCodeCarriageReturn, i);
            continue;
        }
        if (c == '<') {
            if (i + 2 < size && text[i + 2] == '>') {
                const char l = text[i + 1];
                int32_t kind = l == 'L' ? 123 : l == 'C' ? 124 : l == 'R' ? 125 : 0;
                if (kind) {
                    if (!valuesOnly) record(kind, i);
                    i += 2;
                }
            }
            continue;
        }
        if (c == '\\') {
            const char next = i + 1 < size ? text[i + 1] : '\0';
            const Pattern* p = nullptr;
            switch (next) {
            case '\\':
                if (!valuesOnly) record(kCodeEscapedBackslash, i);
                ++i;
                continue;
            case 'E': if (!valuesOnly) record(105, i); continue;
            case 'N': if (!valuesOnly) record(106, i); continue;
            case '>': if (!valuesOnly) record(112, i); continue;
            case '<': if (!valuesOnly) record(113, i); continue;
            case '.': if (!valuesOnly) record(116, i); continue;
            case '!': if (!valuesOnly) record(117, i); continue;
            case '^': if (!valuesOnly) record(120, i); continue;
            case 'c': p = Match(text, i, kCPatterns); break;
            case 'f': p = Match(text, i, kFPatterns); break;
            case 'i': p = Match(text, i, kIPatterns); break;
            case 'm': p = Match(text, i, kMPatterns); break;
            case 'a': p = Match(text, i, kAPatterns); break;
            case 's': p = Match(text, i, kSPatterns); break;
            case 'A': p = Match(text, i, kUpperAPatterns); break;
            case '-': p = Match(text, i, kMinusPatterns); break;
            case 'b': p = Match(text, i, kBPatterns); break;
            case 'p': p = Match(text, i, kPPatterns); break;
            case 'r': p = Match(text, i, kRPatterns); break;
            case 'u': p = Match(text, i, kUPatterns); break;
            case 'w': p = Match(text, i, kWPatterns); break;
            case 'v':
                if (i + 3 < size) {
                    if (text[i + 3] == '[') {
                        const char k = text[i + 2];
                        if (k >= '1' && k <= '9') record(kCodeVariable + (k - '0'), i);
                    } else if (text[i + 2] == '[') {
                        record(kCodeVariable, i);
                    }
                }
                continue;
            default:
                if (!valuesOnly) record(kCodeUnknownEscape, i);
                continue;
            }
            if (p && !(valuesOnly && p->display)) record(p->kind, i);
            continue;
        }
        int n = DuZiz::MeasureCharBytesInFormat(DuZiz::kEncodingUtf8, text.data() + i);
        if (n > 1) i += std::min<size_t>(size_t(n) - 1, size - 1 - i);
    }
}

std::string ConvertTextCodesToTags(std::string text) {
    std::vector<int32_t> kinds, positions;
    ScanTaggedText(text, kinds, positions, false);
    return ReplaceCodes(std::move(text), kinds, positions, [](int32_t kind, CodeTail& tail) {
        if (IsDisplayKind(kind)) ConvertDisplayCode(kind, tail);
    });
}

std::string ExpandSpecialCharacters(std::string text, int mapEventNumber, int commonEventNumber, int mapNumber,
                                    bool valuesOnly, bool wrap, const std::string* prefix,
                                    const std::string* suffix, bool readNumberLine) {
    if (readNumberLine && !text.empty() && text[0] == '@') {
        size_t lineEnd = text.find('\n');
        if (lineEnd == std::string::npos) {
            text.clear();
        } else {
            int32_t number = 0;
            if (lineEnd - 1 > 9) {
                ReportStateError(true, LocalizeText("＠後に数字だけでなく、文字が入っている可能性があります"), "", "");
            } else {
                number = ReadCodeNumber(text.substr(1, lineEnd - 1), 0);
            }
            SetVariable(9000000, number);
            text.erase(0, lineEnd + 1);
        }
    }
    if (wrap) text = (prefix ? *prefix : std::string()) + text + (suffix ? *suffix : std::string());

    int passCount = 1;
    for (int pass = 1; pass <= passCount && pass <= 2; ++pass) {
        std::vector<int32_t> kinds, positions;
        ScanTaggedText(text, kinds, positions, valuesOnly);
        text = ReplaceCodes(std::move(text), kinds, positions, [&](int32_t kind, CodeTail& tail) {
            if (IsDisplayKind(kind)) {
                if (!valuesOnly) ConvertDisplayCode(kind, tail);
            } else if (kind >= 50 && kind <= 52) {
                const size_t end = tail.FirstBracket();
                if (end == std::string::npos) {
                    Report("エラー：\\?dbの「]」が見つかりません");
                    return;
                }
                const std::string value = DatabaseText(kind, tail.Bytes(5, end), &passCount);
                tail.Replace(end + 1, value);
            } else if ((kind >= 10 && kind <= 41) || kind == 150) {
                size_t end = tail.FirstBracket();
                if (end == std::string::npos) {
                    Report(BracketMessage(kind));
                    end = 1;
                }
                const int32_t n = ReadCodeNumberIn(tail, ValueCodeLength(kind));
                const std::string value = ValueText(kind, n, mapEventNumber, commonEventNumber, mapNumber);
                tail.Replace(std::min(end, tail.size() - 1) + 1, value);
            }
        });
    }
    return text;
}
