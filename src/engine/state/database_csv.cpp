#include "engine/state/database_csv.h"
#include "data/data_read_stream.h"
#include "data/file_replace.h"
#include "data/game_dat.h"
#include "data/text_encoding.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_database.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <climits>
#include <vector>

namespace {

const char kBom[] = "\xEF\xBB\xBF";

std::vector<int> FieldKinds(const Game_DataBase& db, int32_t type) {
    std::vector<int> kinds;
    if (type >= 0 && size_t(type) < db.types.size())
        for (int32_t code : db.types[type].fieldCodes) kinds.push_back(code / 1000);
    return kinds;
}

// The bytes an escape at `at` (0x01) spans: itself, its length byte L and
// L - 1 more, at least two and never past the text. A text tag is such an
// escape, and the reader takes it whole.
size_t EscapeSpan(const std::string& text, size_t at) {
    const int l = at + 1 < text.size() ? int(static_cast<signed char>(text[at + 1])) : 1;
    return std::min<size_t>(size_t(std::max(l, 1)) + 1, text.size() - at);
}

// A string cell between double quotes, each double quote written twice;
// a text tag goes out as it stands, since the reader takes its bytes
// whole: a quote among a tag's number bytes (the size code of 20, for
// one) would otherwise grow the tag and swallow the rest of the row.
// A tag cut short by the end of the cell (a stray 0x01 near the end of a
// text loaded from a file) is left out: the reader would take its full
// length from the bytes behind it, the closing quote and the rows after.
std::string QuotedField(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\x01') {
            const size_t span = EscapeSpan(text, i);
            if (i + 1 >= text.size() || size_t(std::max(int(static_cast<signed char>(text[i + 1])), 1)) + 1 > span)
                break;
            out.append(text, i, span);
            i += span;
            continue;
        }
        if (text[i] == '"') out += '"';
        out += text[i++];
    }
    return out + "\",";
}

int32_t DecimalValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = std::min<int64_t>(v * 10 + (text[i] - '0'), int64_t(INT32_MAX) + 1);
    v = negative ? -v : v;
    return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v)));
}

} // namespace

std::string BuildDatabaseCsvText(const Game_DataBase& db, int32_t type, int32_t firstData, int32_t count) {
    std::vector<int> kinds = FieldKinds(db, type);
    std::string out = kBom;
    const std::vector<std::string>* names =
        type >= 0 && size_t(type) < db.definitions.size() ? &db.definitions[type].fieldNames : nullptr;
    for (size_t j = 0; j < kinds.size(); ++j)
        out += "\"" + (names && j < names->size() ? (*names)[j] : std::string()) + "\",";
    out += "\r\n";
    for (int64_t r = firstData; r < int64_t(firstData) + count; ++r) {
        for (size_t j = 0; j < kinds.size(); ++j) {
            if (kinds[j] == 1) {
                out += IntToText(db.GetDatabaseInt(type, int32_t(r), int32_t(j)));
                out += ",";
            } else if (kinds[j] == 2) {
                out += QuotedField(db.GetDatabaseString(type, int32_t(r), int32_t(j)));
            }
        }
        out += "\r\n";
    }
    return out;
}

bool ExportDatabaseCsv(const Game_DataBase& db, const std::string& path, int32_t type, int32_t firstData,
                       int32_t count) {
    const std::string text = BuildDatabaseCsvText(db, type, firstData, count);
    // A write that fails halfway (a full disk) leaves the previous export
    // as it was: an import would read a cut-off file as the whole export.
    return DuZiz::WriteFileReplacing(path, text.data(), text.size()) == DuZiz::FileWriteResult::kWritten;
}

int32_t ParseDatabaseCsv(Game_DataBase& db, const std::string& whole, int32_t type, int32_t firstData,
                         int32_t maxRows, bool store) {
    const std::string text = whole.substr(0, whole.find('\0'));
    const size_t len = text.size();
    std::vector<int> kinds = FieldKinds(db, type);
    size_t i = 0;
    bool utf8;
    if (text.compare(0, 3, kBom) == 0) {
        utf8 = true;
        i = 3;
    } else {
        utf8 = IsValidUtf8(text.c_str());
    }
    g_DataReadStream.utf8 = utf8 ? 1 : 0;
    const char* locale = LocaleNameOfCharacterSet(GameCharacterSet);

    size_t lf = text.find('\n', i);
    if (lf == std::string::npos) return 1;
    i = lf + 1;

    enum State { kFieldStart, kQuoted, kPlain, kAfterQuote } state = kFieldStart;
    int64_t row = firstData;
    int32_t column = 0, rowsDone = 0;
    std::string field;
    auto storeField = [&] {
        if (store && column >= 0 && size_t(column) < kinds.size() && row <= INT32_MAX) {
            if (kinds[column] == 1) db.SetDatabaseInt(type, int32_t(row), column, DecimalValue(field));
            else if (kinds[column] == 2)
                db.SetDatabaseString(type, int32_t(row), column, utf8 ? field : LocaleTextToUtf8(field, nullptr, locale));
        }
        field.clear();
    };
    auto nextColumn = [&] { if (column < INT32_MAX) ++column; };
    while (i < len) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b == 0x01) {
            const size_t span = EscapeSpan(text, i);
            if (store && state != kAfterQuote) field.append(text, i, span);
            if (state == kFieldStart) state = kPlain;
            i += span;
            continue;
        }
        if (b == '\r') { ++i; continue; }
        bool endRow = false;
        switch (state) {
        case kFieldStart:
            if (b == '"') state = kQuoted;
            else if (b == ',') { storeField(); nextColumn(); }
            else if (b == '\n') endRow = true;
            else { if (store) field += char(b); state = kPlain; }
            break;
        case kQuoted:
            if (b == '"') {
                if (i + 1 < len && text[i + 1] == '"') { if (store) field += '"'; ++i; }
                else { storeField(); state = kAfterQuote; }
            } else if (b == '\n') {
                if (store) field += "\r\n";
            } else if (store) {
                field += char(b);
            }
            break;
        case kPlain:
            if (b == ',') { storeField(); nextColumn(); state = kFieldStart; }
            else if (b == '\n') { storeField(); endRow = true; }
            else if (b != '"' && store) field += char(b);
            break;
        case kAfterQuote:
            if (b == ',') { nextColumn(); state = kFieldStart; }
            else if (b == '\n') endRow = true;
            break;
        }
        ++i;
        if (endRow) {
            ++row;
            ++rowsDone;
            if (rowsDone >= maxRows) return rowsDone;
            column = 0;
            state = kFieldStart;
            field.clear();
        }
    }
    if (state == kPlain) storeField();
    int64_t result = row - firstData + 1;
    if (state == kFieldStart && column == 0) --result;
    return int32_t(std::min<int64_t>(result, INT32_MAX));
}

int32_t ImportDatabaseCsv(Game_DataBase& db, const std::string& path, int32_t type, int32_t firstData,
                          int32_t maxRows, bool store) {
    DataReadStream& s = g_DataReadStream;
    if (!s.LoadFile(path)) {
        ReportStateError(true, LocalizeText("読み込みエラー"),
                         FormatText(LocalizeText("データファイル %s がありません"), path.c_str()), GetEventLocationText());
        return 0;
    }
    std::string text(reinterpret_cast<const char*>(s.data()), s.size());
    s.Free();
    return ParseDatabaseCsv(db, text, type, firstData, maxRows, store);
}
