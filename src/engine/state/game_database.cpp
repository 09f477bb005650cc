/*
 * Keeps typed tables whose cells are reached by type, row and field; the field's code tells which
 * of a row's two lists holds the cell and at what index. Cell reads and writes check the three
 * numbers in turn, then the cell list itself, before touching it. A read of a missing type or
 * field goes through Report, which raises the global error flag, while a refused write just
 * returns false. Changes of shape handle the data and the definitions together, so that names and
 * defaults keep matching rows and fields. GetDataName resolves borrowed row names by recursion
 * through other types and linked databases.
 */
#include "engine/state/game_database.h"
#include "data/text_utils.h"
#include "engine/messages/localize.h"
#include "engine/shell/error_report.h"
#include "engine/state/state_report.h"

// Each starts with kind 1, null links and no types. The accessors choose their reporting by kind,
// so the user and system databases need 0 and 2 set before use.
Game_DataBase g_UserDataBase;
Game_DataBase g_ChangeableDataBase;
Game_DataBase g_SystemDataBase;
int32_t DatabaseReadErrorFlag = 0;

namespace {

constexpr const char* kError = "<<ERROR>>";

// A code carries kind and cell index together: 1003 is a row's fourth number cell, 2000 its first
// string cell. A code outside both ranges, such as the 0 UpgradeTypeFields gives a new field of
// another kind, has no cell.
bool IsNumberCode(int32_t code) { return code >= 1000 && code <= 1999; }
bool IsStringCode(int32_t code) { return code >= 2000 && code <= 2999; }

// The flag is global, so const readers can raise it too. Nothing here lowers it again.
void Report(std::string a, std::string b, std::string c) {
    ReportStateError(true, std::move(a), std::move(b), std::move(c));
    DatabaseReadErrorFlag = 1;
}

} // namespace

std::string Game_DataBase::KindText() const {
    switch (kind) {
    case 0: return LocalizeText("ユーザDB");
    case 1: return LocalizeText("可変DB");
    case 2: return LocalizeText("システムDB");
    default: return "Error DB";
    }
}

// The accessors ask this before checking the type, so an absent changeable database gives its own
// message instead of a missing-type one. True means the report has already been made.
bool Game_DataBase::IsMissingChangeable() const {
    if (kind != 1 || !types.empty()) return false;
    Report(LocalizeText("【DBアクセスエラー】 対象のセーブデータ内に可変DBが存在しません！"),
           LocalizeText("※Tips:「セーブデータへの書き込み」機能で無から作成したセーブデータには可変DBが保存されません"),
           GetEventLocationText());
    return true;
}

int32_t Game_DataBase::GetDataCount(int32_t type) const {
    // The sign test comes first because a negative number cast to size_t would become huge. The -1
    // keeps a missing type apart from one with zero rows.
    if (type < 0 || size_t(type) >= types.size()) return -1;
    return int32_t(types[type].rows.size());
}

int32_t Game_DataBase::GetFieldCount(int32_t type) const {
    if (type < 0 || size_t(type) >= types.size()) return 0;
    return int32_t(types[type].fieldCodes.size());
}

int32_t Game_DataBase::GetFieldKind(int32_t type, int32_t field) const {
    if (type < 0 || size_t(type) >= types.size()) return -1;
    const auto& codes = types[type].fieldCodes;
    if (field < 0 || size_t(field) >= codes.size()) return -1;
    // Integer division leaves the kind: 1003 gives 1 and 2001 gives 2. A field without a cell,
    // code 0, gives 0 rather than -1.
    return codes[field] / 1000;
}

// Silent on every failure, so the caller decides whether null is an error; SetDatabaseInt turns it
// into false.
int32_t* Game_DataBase::GetNumberCellPointer(int32_t type, int32_t data, int32_t field) {
    if (type < 0 || size_t(type) >= types.size()) return nullptr;
    DatabaseRowGroup& g = types[type];
    if (data < 0 || size_t(data) >= g.rows.size()) return nullptr;
    if (field < 0 || size_t(field) >= g.fieldCodes.size()) return nullptr;
    int32_t code = g.fieldCodes[field];
    if (!IsNumberCode(code)) return nullptr;
    auto& numbers = g.rows[data].numbers;
    // A row can hold fewer cells than the field codes promise, so the list is checked as well as
    // the code.
    if (size_t(code - 1000) >= numbers.size()) return nullptr;
    return &numbers[code - 1000];
}

int32_t Game_DataBase::GetDatabaseInt(int32_t type, int32_t data, int32_t field) const {
    if (IsMissingChangeable()) return 0;
    if (type < 0 || size_t(type) >= types.size()) {
        Report(FormatText(LocalizeText("【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                          KindText().c_str(), type),
               GetEventLocationText(), "");
        return 0;
    }
    const DatabaseRowGroup& g = types[type];
    if (data < 0 || size_t(data) >= g.rows.size()) {
        // A missing row is an ordinary case for the changeable database and stays unreported.
        // Either way the result is the field's default, or 0 where the definition has none.
        if (kind != 1)
            Report(FormatText(LocalizeText("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                              KindText().c_str(), type, data),
                   GetEventLocationText(), "");
        if (size_t(type) >= definitions.size()) return 0;
        const auto& defaults = definitions[type].fieldDefaults;
        return field >= 0 && size_t(field) < defaults.size() ? defaults[field] : 0;
    }
    if (field < 0 || size_t(field) >= g.fieldCodes.size()) {
        Report(LocalizeText("エラー：存在しない内容番号を読みに行っています"),
               FormatText(LocalizeText("【%s】タイプ %d データ番号%d 項目%d(Max%d種)"), KindText().c_str(),
                          type, data, field, int(g.fieldCodes.size())),
               GetEventLocationText());
        return 0;
    }
    int32_t code = g.fieldCodes[field];
    // Reading a string field as a number gives 0 without a report or the flag.
    if (!IsNumberCode(code)) return 0;
    const auto& numbers = g.rows[data].numbers;
    return size_t(code - 1000) < numbers.size() ? numbers[code - 1000] : 0;
}

// The text is also written to alsoOut, but only when a string field of an existing row was read.
// On every other path *alsoOut keeps its old value.
std::string Game_DataBase::GetDatabaseString(int32_t type, int32_t data, int32_t field,
                                             std::string* alsoOut) const {
    if (IsMissingChangeable()) return kError;
    if (type < 0 || size_t(type) >= types.size()) {
        Report(FormatText(LocalizeText("【%s】エラー：存在しないタイプ番号 %d を読みに行っています"),
                          KindText().c_str(), type),
               GetEventLocationText(), "");
        return kError;
    }
    const DatabaseRowGroup& g = types[type];
    if (data < 0 || size_t(data) >= g.rows.size()) {
        if (kind != 1) {
            Report(FormatText(LocalizeText("【%s】エラー：タイプ %d に存在しないデータ番号 %d を読みに行っています"),
                              KindText().c_str(), type, data),
                   GetEventLocationText(), "");
            return kError;
        }
        // For a missing changeable row, a string field reads as empty text and anything else as
        // the error text, so the caller can still tell a wrong field from a row not there yet.
        bool stringField = field >= 0 && size_t(field) < g.fieldCodes.size() &&
                           IsStringCode(g.fieldCodes[field]);
        return stringField ? std::string() : kError;
    }
    if (field < 0 || size_t(field) >= g.fieldCodes.size()) {
        Report(LocalizeText("エラー：存在しない内容番号を読みに行っています"),
               FormatText(LocalizeText("【%s】タイプ %d データ番号%d 項目%d(Max%d種)"), KindText().c_str(),
                          type, data, field, int(g.fieldCodes.size())),
               GetEventLocationText());
        return kError;
    }
    int32_t code = g.fieldCodes[field];
    if (code / 1000 != 2) return kError;
    const auto& strings = g.rows[data].strings;
    // A string cell the row lacks reads as empty and counts as a success.
    std::string text = size_t(code - 2000) < strings.size() ? strings[code - 2000] : std::string();
    if (alsoOut) *alsoOut = text;
    return text;
}

bool Game_DataBase::SetDatabaseInt(int32_t type, int32_t data, int32_t field, int32_t value) {
    // True here means handled, not stored: the absence was reported and no cell was written.
    if (IsMissingChangeable()) return true;
    int32_t* cell = GetNumberCellPointer(type, data, field);
    if (!cell) return false;
    *cell = value;
    return true;
}

bool Game_DataBase::SetDatabaseString(int32_t type, int32_t data, int32_t field, std::string text) {
    if (IsMissingChangeable()) return true;
    if (type < 0 || size_t(type) >= types.size()) return false;
    DatabaseRowGroup& g = types[type];
    if (data < 0 || size_t(data) >= g.rows.size()) return false;
    if (field < 0 || size_t(field) >= g.fieldCodes.size()) return false;
    int32_t code = g.fieldCodes[field];
    if (!IsStringCode(code)) return false;
    auto& strings = g.rows[data].strings;
    if (size_t(code - 2000) >= strings.size()) return false;
    strings[code - 2000] = std::move(text);
    return true;
}

// The type must exist, since it is not checked here. Defaults are indexed by field but cells by
// code: with codes {2000, 1000, 1001} and defaults {0, 5, 7}, the row ends with numbers {5, 7} and
// one empty string. String cells take no default.
void Game_DataBase::FillRowDefaults(int32_t type, DatabaseRowRecord& row) const {
    const DatabaseRowGroup& g = types[type];
    size_t n = 0, m = 0;
    for (int32_t code : g.fieldCodes) n += IsNumberCode(code), m += IsStringCode(code);
    row.numbers.assign(n, 0);
    row.strings.assign(m, std::string());
    const std::vector<int32_t>* defaults =
        size_t(type) < definitions.size() ? &definitions[type].fieldDefaults : nullptr;
    for (size_t i = 0; i < g.fieldCodes.size() && i < n + m; ++i) {
        int32_t code = g.fieldCodes[i];
        if (!IsNumberCode(code) || size_t(code - 1000) >= row.numbers.size()) continue;
        row.numbers[code - 1000] = defaults && i < defaults->size() ? (*defaults)[i] : 0;
    }
}

void Game_DataBase::ResizeType(int32_t type, int32_t count) {
    if (type < 0 || size_t(type) >= types.size()) {
        // Not a read error: the flag stays as it is.
        const char* text = types.empty()
            ? "このDBにタイプ%dは存在しません。そもそもDB情報そのものが見つかりません！\r\n ※「セーブデータへの書き込み」機能で新規作成されたデータにはDB情報は書き込まれません"
            : "このDBにタイプ%dは存在しません、対象DBを間違えていないかご確認下さい";
        ReportStateError(true, FormatText(LocalizeText(text), type), GetEventLocationText(), "");
        return;
    }
    if (count < 0) count = 0;
    DatabaseRowGroup& g = types[type];
    // Taken before the resize, because the last loop uses it to tell new rows from kept ones.
    size_t old = g.rows.size();
    DatabaseTypeDefinition* def = size_t(type) < definitions.size() ? &definitions[type] : nullptr;
    if (size_t(count) > old) {
        g.rows.resize(count);
        // Growth adds as many names as rows: going from 3 rows to 5 adds two empty names.
        // Shrinking sets the name list to the row count outright.
        if (def) def->dataNames.resize(def->dataNames.size() + (count - old));
    } else {
        g.rows.resize(count);
        if (def) def->dataNames.resize(count);
    }
    size_t numbers = 0, strings = 0;
    for (int32_t code : g.fieldCodes) {
        if (IsNumberCode(code)) ++numbers;
        else if (IsStringCode(code)) ++strings;
    }
    // Kept rows are brought to the cell counts of the field codes with their values intact; only
    // rows from the old count on are overwritten with defaults.
    for (size_t r = 0; r < g.rows.size(); ++r) {
        g.rows[r].numbers.resize(numbers);
        g.rows[r].strings.resize(strings);
        if (r >= old) FillRowDefaults(type, g.rows[r]);
    }
}

std::string Game_DataBase::GetTypeName(int32_t type) const {
    if (type < 0 || size_t(type) >= definitions.size()) return LocalizeText("×NoData");
    return definitions[type].name;
}

std::string Game_DataBase::GetFieldName(int32_t type, int32_t field) const {
    if (type < 0 || size_t(type) >= definitions.size()) return LocalizeText("×NoData");
    const auto& names = definitions[type].fieldNames;
    if (field < 0 || size_t(field) >= names.size()) return LocalizeText("×NoData");
    return names[field];
}

// Each hop to another type adds one to depth, so naming modes that lead round in a circle end in
// the error text instead of endless recursion.
std::string Game_DataBase::GetDataName(int32_t type, int32_t data, int32_t depth) const {
    constexpr int kMaxDepth = 50;
    if (depth > kMaxDepth) return LocalizeText("×LoopError");
    if (type < 0 || data < 0 || size_t(type) >= definitions.size() ||
        size_t(data) >= definitions[type].dataNames.size())
        return LocalizeText("×NoData");
    // A type that has a definition but no data counts as mode 0 and uses its stored names.
    int32_t mode = size_t(type) < types.size() ? types[type].namingMode : 0;
    if (mode == 0) return definitions[type].dataNames[data];
    if (mode == 1) {
        if (size_t(type) >= types.size() || size_t(data) >= types[type].rows.size()) return LocalizeText("×NoData");
        const auto& strings = types[type].rows[data].strings;
        return strings.empty() ? std::string() : strings[0];
    }
    // Mode 2 borrows the name of the same row number from the nearest earlier type that is not
    // mode 2. If type 5 and types 4 and 3 are mode 2 and type 2 is not, both the cached list and
    // the walk give 2.
    if (mode == 2) {
        int32_t target = type - 1;
        if (namingTargets.size() == types.size())
            target = namingTargets[size_t(type)];
        else
            while (target >= 0 && size_t(target) < types.size() && types[target].namingMode == 2) --target;
        if (target < 0 || size_t(data) >= definitions[target].dataNames.size()) return LocalizeText("×NoData");
        return GetDataName(target, data, depth + 1);
    }
    // The order fixes the mode ranges: 10000-19999 system, 20000-29999 user, 30000-39999
    // changeable, with the type in the last four digits. Mode 20003 takes its name from type 3 of
    // the user database.
    const Game_DataBase* linked[3] = {systemDataBase, userDataBase, changeableDataBase};
    for (int i = 0; i < 3; ++i) {
        if (mode < 10000 * (i + 1) || mode > 10000 * (i + 1) + 9999 || !linked[i]) continue;
        const Game_DataBase& other = *linked[i];
        int32_t t = mode % 10000;
        // The target having this same mode catches a type that points at itself at once; longer
        // circles are left to the depth limit.
        if (size_t(t) >= other.definitions.size() || size_t(data) >= other.definitions[t].dataNames.size() ||
            (size_t(t) < other.types.size() && other.types[t].namingMode == mode))
            return LocalizeText("×NoData");
        return other.GetDataName(t, data, depth + 1);
    }
    // Reached by a mode outside the known ranges or one whose database is not linked; the name is
    // then empty.
    return {};
}

// One forward pass suffices because the target is stored before the type itself becomes a
// candidate. Modes {0, 2, 2, 1, 2} give {-1, 0, 0, 0, 3}.
std::vector<int32_t> Game_DataBase::NamingTargets() const {
    std::vector<int32_t> targets(types.size());
    int32_t last = -1;
    for (size_t t = 0; t < types.size(); ++t) {
        targets[t] = last;
        if (types[t].namingMode != 2) last = int32_t(t);
    }
    return targets;
}

void Game_DataBase::SetTypeCount(int32_t count) {
    if (count < 0) count = 0;
    // A cached list of the old types could match the new count by chance and be taken as valid, so
    // it goes first.
    namingTargets.clear();
    if (types.size() >= size_t(count)) {
        types.resize(size_t(count));
        definitions.resize(size_t(count));
        return;
    }
    while (types.size() < size_t(count)) {
        types.emplace_back();
        // The definition has to exist before ResizeType runs, or its data names would not be sized
        // with the row.
        if (definitions.size() < types.size()) definitions.resize(types.size());
        ResizeType(int32_t(types.size() - 1), 1);
    }
    // Drops definitions beyond the last type.
    definitions.resize(types.size());
}

// `kinds` must hold kindCount entries, and `defaults` is read only below defaultCount. Existing
// fields need to keep their kinds, because existing cells are not moved.
void Game_DataBase::UpgradeTypeFields(int32_t type, const uint8_t* kinds, int32_t kindCount,
                                      const int32_t* defaults, int32_t defaultCount) {
    if (type < 0 || size_t(type) >= types.size() || kindCount < 0) return;
    DatabaseRowGroup& g = types[type];
    size_t old = g.fieldCodes.size();
    g.fieldCodes.resize(size_t(kindCount), 0);
    if (size_t(type) < definitions.size()) {
        DatabaseTypeDefinition& d = definitions[type];
        d.fieldNames.resize(size_t(kindCount));
        d.fieldTextLists.resize(size_t(kindCount));
        d.fieldNumberLists.resize(size_t(kindCount));
        d.fieldTexts.resize(size_t(kindCount));
        d.fieldDefaults.resize(size_t(kindCount), 0);
    }
    // Numbers and strings are counted separately: kinds {2, 1, 1, 2} become codes 2000, 1000,
    // 1001, 2001. If the first two fields existed before, each row then gains one number and one
    // string.
    int32_t numbers = 0, strings = 0;
    for (int32_t i = 0; i < kindCount; ++i) {
        if (kinds[i] == 1) g.fieldCodes[i] = 1000 + numbers++;
        else if (kinds[i] == 2) g.fieldCodes[i] = 2000 + strings++;
    }
    // Appending in field order puts each cell at the index its new code names, provided the row
    // already had the cells of its old fields.
    for (DatabaseRowRecord& row : g.rows)
        for (size_t i = old; i < size_t(kindCount); ++i) {
            int32_t kind = g.fieldCodes[i] / 1000;
            if (kind == 1) row.numbers.push_back(int32_t(i) < defaultCount ? defaults[i] : 0);
            else if (kind == 2) row.strings.emplace_back();
        }
}
