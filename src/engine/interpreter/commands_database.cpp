// The database commands: 250 moves a value between a database cell and a
// variable (writes always go to the changeable database), reads the names,
// numbers and counts of types, rows and fields, and resets rows to their
// defaults; 251 exports rows of any database to a CSV file and imports
// them; 252 inserts, removes and copies rows of a changeable type.
// Types, rows and fields may be named; the name index answers.
// Cell access goes through the interpreter's variable accessors, so a cell
// is reported, grown and converted as any variable is. Every error is
// reported and the interpreter goes on with the next command. Number
// arithmetic wraps at 32 bits; division and remainder by 0 use 1 and never
// fault (-2,147,483,648 / -1 wraps to itself, its remainder is 0).
#include "data/game_dat.h"
#include "data/path_utils.h"
#include "data/text_utils.h"
#include "engine/interpreter/commands_variable.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/picture/text_codes.h"
#include "engine/picture/text_expansion.h"
#include "engine/shell/error_report.h"
#include "engine/state/database_csv.h"
#include "engine/state/database_files.h"
#include "engine/state/game_database.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_report.h"
#include <algorithm>
#include <climits>

namespace {

// Bits 16 to 18 of Arg(4). When one is set, the type, row or field is found by the name in string
// 1, 2 or 3 of the command, and replaces the number from the argument.
constexpr int32_t kDataNamed = 0x20000;
constexpr int32_t kTypeNamed = 0x10000;
constexpr int32_t kFieldNamed = 0x40000;
constexpr int32_t kChangeableBase = 1100000000;
constexpr int32_t kSystemBase = 1300000000;
constexpr int32_t kUserBase = 1000000000;
constexpr int32_t kSystemRowsAdded = 10;   // rows the loader adds to system types 1 to 3

void Report(const std::string& a, const std::string& b, const std::string& c) { ReportStateError(true, a, b, c); }
std::string Location() { return GetEventLocationText(); }

// The cell's variable ID; the arithmetic wraps as the 32-bit IDs do.
VariableId CellId(int32_t base, int32_t type, int32_t data, int32_t field) {
    // Type 2, row 3, field 4 of the changeable database gives 1100000000 + 2000000 + 300 + 4 =
    // 1102000304. The parts keep to their own digits only while the field is below 100 and the row
    // below 10000.
    return VariableId(uint32_t(base) + uint32_t(type) * 1000000u + uint32_t(data) * 100u + uint32_t(field));
}

// current op operand for the number operators; false for operators that
// change nothing.
bool ApplyNumberOperator(int op, int32_t current, int32_t operand, int32_t& out) {
    // Sums and products are done unsigned, because signed overflow is undefined in C++. 2147483647
    // + 1 thus becomes -2147483648.
    const uint32_t c = uint32_t(current), o = uint32_t(operand);
    const int32_t divisor = operand == 0 ? 1 : operand;
    switch (op) {
    case 0: out = operand; return true;
    case 1: out = int32_t(c + o); return true;
    case 2: out = int32_t(c - o); return true;
    case 3: out = int32_t(c * o); return true;
    case 4: out = current == INT32_MIN && divisor == -1 ? INT32_MIN : current / divisor; return true;
    // A remainder by -1 is 0 for every number; answering directly also avoids INT32_MIN % -1,
    // which can fault.
    case 5: out = divisor == -1 ? 0 : current % divisor; return true;
    case 6: out = std::max(current, operand); return true;
    case 7: out = std::min(current, operand); return true;
    // The operator is a four-bit value, so 8 to 15 can arrive here. `out` stays unset and callers
    // must not store it.
    default: return false;
    }
}

// current op operand for texts: 0 assigns, 1 appends; others change nothing.
bool ApplyTextOperator(int op, const std::string& current, const std::string& operand, std::string& out) {
    if (op == 0) out = operand;
    else if (op == 1) out = current + operand;
    else return false;
    return true;
}

// Every "\d[n]" becomes the decimal of field + n; a "\d[" without its "]"
// loses the "\d".
std::string ExpandFieldNumbers(std::string name, int32_t field) {
    size_t at = 0;
    while ((at = name.find("\\d[", at)) != std::string::npos) {
        size_t close = name.find(']', at + 3);
        if (close == std::string::npos) {
            // Removing the two characters leaves the "[", so the search cannot find the same
            // marker again: "A\d[5" becomes "A[5".
            name.erase(at, 2);
            continue;
        }
        int32_t n = LeadingDecimalValue(name.substr(at + 3, close - at - 3));
        // For field 3, "\d[5]" becomes "8". The sum is taken in 64 bits so that a large n cannot
        // overflow it.
        std::string number = std::to_string(int64_t(field) + n);
        name.replace(at, close + 1 - at, number);
        // Goes on behind the inserted digits, so they are not searched again.
        at += number.size();
    }
    return name;
}

// The selector is four bits wide; 3 to 15 give null, which callers must check before use.
Game_DataBase* DatabaseOfSelector(int selector) {
    switch (selector) {
    case 0: return &g_ChangeableDataBase;
    case 1: return &g_SystemDataBase;
    case 2: return &g_UserDataBase;
    default: return nullptr;
    }
}

// Other selectors fall back to the changeable base, but Read, which uses this, has already
// returned for them.
int32_t BaseOfSelector(int selector) { return selector == 1 ? kSystemBase : selector == 2 ? kUserBase : kChangeableBase; }

// The name lookups of bits 16 to 18 (only `lookField` for the field).
// False (reported) when a name is not found.
bool LookUpNames(const EventCommand& c, int32_t flags, int selector, bool lookField, int32_t& type, int32_t& data,
                 int32_t& field) {
    // A command with fewer than four strings keeps its numbers even when name bits are set, so the
    // indexing of strings 1 to 3 below stays in range.
    if (!(flags & (kTypeNamed | kDataNamed | kFieldNamed | 0x80000)) || c.strings.size() < 4) return true;
    static const DatabaseNameIndex kEmpty;
    // A selector without a database gets the empty index, so a lookup by name ends as a reported
    // missing name.
    const DatabaseNameIndex& index = selector >= 0 && selector <= 2 ? g_DatabaseNameIndex[selector] : kEmpty;
    // The type comes first, because row and field names are kept per type and are searched under
    // the number found here.
    if (flags & kTypeNamed) {
        auto it = index.typeNames.find(c.strings[1]);
        if (it == index.typeNames.end()) {
            Report(LocalizeText("【DB操作】 以下のタイプ名は存在しません"), c.strings[1], Location());
            return false;
        }
        type = it->second;
    }
    if (flags & kDataNamed) {
        bool found = false;
        // The type may be a plain script number, so it is checked against the index before use;
        // one out of range counts as a name not found.
        if (type >= 0 && size_t(type) < index.dataNames.size()) {
            auto it = index.dataNames[size_t(type)].find(c.strings[2]);
            if ((found = it != index.dataNames[size_t(type)].end())) data = it->second;
        }
        if (!found) {
            Report(FormatText(LocalizeText("【DB操作】 タイプ%d  には以下のデータ名は存在しません"), type), c.strings[2],
                   Location());
            return false;
        }
    }
    if (lookField && (flags & kFieldNamed)) {
        bool found = false;
        if (type >= 0 && size_t(type) < index.fieldNames.size()) {
            auto it = index.fieldNames[size_t(type)].find(c.strings[3]);
            if ((found = it != index.fieldNames[size_t(type)].end())) field = it->second;
        }
        if (!found) {
            Report(FormatText(LocalizeText("【DB操作】 タイプ%d データ%d には以下の項目名は存在しません"), type, data),
                   c.strings[3], Location());
            return false;
        }
    }
    return true;
}

// One run of command 250. Run decodes the arguments into the members, then Write or Read works
// from them. The object holds references to the interpreter and its current command, so it must
// not outlive the call that made it.
class DatabaseCommand {
public:
    explicit DatabaseCommand(Game_EventInterpreter& in) : in_(in), c_(*in.currentCommand) {}

    void Run() {
        type_ = in_.GetVariable(in_.Arg(1));
        data_ = in_.GetVariable(in_.Arg(2));
        field_ = in_.GetVariable(in_.Arg(3));
        flags_ = in_.Arg(4);
        // The low 16 bits of the flags are four fields of four bits: mode, operator, selector and
        // direction. 0x11210, for example, is mode 0, operator 1 (add), selector 2 (user
        // database), direction 1 (read), and bit 16 adds that the type is named.
        mode_ = flags_ & 15;
        op_ = (flags_ >> 4) & 15;
        selector_ = (flags_ >> 8) & 15;
        // Runs after the numbers are taken, so a name found replaces its number. A missing name
        // ends the command before anything is read or written.
        if (!LookUpNames(c_, flags_, selector_, true, type_, data_, field_)) return;
        switch ((flags_ >> 12) & 15) {
        case 0: Write(); break;
        case 1: Read(); break;
        default: break;
        }
    }

private:
    std::string Expand(const std::string& text) { return g_InterpreterLinks.expandText(text, &in_); }

    // The cell's present value is the left operand: a cell of 10 with operator 2 and operand 3
    // becomes 7. An operator without a meaning leaves the cell unset rather than storing 0.
    void WriteNumber(VariableId cell, int32_t current, int32_t operand) {
        int32_t value = 0;
        if (ApplyNumberOperator(op_, current, operand, value)) in_.SetVariable(cell, value);
    }
    void WriteText(VariableId cell, const std::string& current, const std::string& operand) {
        std::string value;
        if (ApplyTextOperator(op_, current, operand, value)) in_.SetStringVariable(cell, value);
    }

    void Write() {
        // -2 is a marker in the raw argument: as the row it resets the whole type, as the field
        // only the row data_. The row marker wins when both are given. These resets come before
        // the checks for negative numbers, which would refuse the command.
        if (in_.Arg(2) == -2 || in_.Arg(3) == -2) {
            if (in_.Arg(2) == -2) {
                // A type without a recorded initial row count is left alone, with no report.
                if (type_ < 0 || size_t(type_) >= InitialChangeableRowCounts.size()) return;
                const int32_t rows = InitialChangeableRowCounts[size_t(type_)];
                // The type first returns to its initial number of rows, so rows added since are
                // dropped and removed ones exist again before each row is reset.
                g_ChangeableDataBase.ResizeType(type_, rows);
                for (int32_t d = 0; d < rows; ++d) ResetDatabaseData(type_, d);
            } else {
                ResetDatabaseData(type_, data_);
            }
            return;
        }
        // The three checks all run before the return, so one command can report several wrong
        // numbers.
        bool negative = false;
        if (type_ < 0) {
            Report(LocalizeText("DB操作：タイプ番号がマイナスです！"), std::to_string(type_), Location());
            negative = true;
        }
        if (data_ < 0) {
            Report(FormatText(LocalizeText("DB操作：データ番号がマイナスです！ => データ %d"), data_), Location(), "");
            negative = true;
        }
        if (field_ < 0) {
            Report(LocalizeText("DB操作：内容番号がマイナスです！"), std::to_string(data_), Location());
            negative = true;
        }
        if (negative) return;
        const VariableId cell = CellId(kChangeableBase, type_, data_, field_);
        // The cell's ID tells whether it holds a number or a text. Only the matching accessor is
        // called, and the other current value stays empty and unused.
        const bool numberCell = IsNumberVariableId(cell);
        const int32_t currentNumber = numberCell ? in_.GetVariable(cell) : 0;
        const std::string currentText = numberCell ? std::string() : in_.GetStringVariable(cell);
        const VariableId side = in_.Arg(5);
        switch (mode_) {
        // Mode 0 takes the operand from Arg(5) itself. Cell and operand must be of the same kind;
        // a mismatch is reported and nothing is written.
        case 0:
            if (numberCell) {
                if (!IsNumberVariableId(side))
                    Report(LocalizeText("DB書込 ERROR1：変数を格納すべき場所に文字列を代入しようとしました"), Location(), "");
                else WriteNumber(cell, currentNumber, in_.GetVariable(side));
            } else {
                if (IsNumberVariableId(side))
                    Report(LocalizeText("DB書込 ERROR2：文字列を格納すべき場所に変数を代入しようとしました"), Location(),
                           std::to_string(cell));
                else WriteText(cell, currentText, in_.GetStringVariable(side));
            }
            return;
        case 1: {
            // Mode 1 goes one step further: the value of Arg(5) is itself an ID. If it is
            // 1102000304, the operand is read from that database cell.
            const VariableId id = in_.GetVariable(side);
            if (numberCell) {
                if (!IsNumberVariableId(id))
                    Report(LocalizeText("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"),
                           FormatText(LocalizeText("代入先 %d"), cell), Location());
                else WriteNumber(cell, currentNumber, in_.GetVariable(id));
            } else {
                if (IsNumberVariableId(id))
                    Report(LocalizeText("DB書込 ERROR4：文字列を格納すべき場所に変数を代入しようとしました"), Location(), "");
                else WriteText(cell, currentText, in_.GetStringVariable(id));
            }
            return;
        }
        // Mode 2 takes the command's own first string, with its text codes expanded, so only a
        // text cell can receive it.
        case 2:
            if (numberCell)
                Report(LocalizeText("DB書込 ERROR5：変数を格納すべき場所に文字列を代入しようとしました"), Location(), "");
            else WriteText(cell, currentText, Expand(CommandString(c_, 0)));
            return;
        default: return;
        }
    }

    // The target gets `value` with the number operators.
    void ReadNumberInto(VariableId target, int32_t value) {
        // The target's old value is the left operand: reading 5 into a variable of 10 with
        // operator 1 stores 15.
        int32_t out = 0;
        if (ApplyNumberOperator(op_, in_.GetVariable(target), value, out)) in_.SetVariable(target, out);
    }
    void ReadTextInto(VariableId target, const std::string& text) {
        std::string out;
        // Operators above 1 have no meaning for texts and return before the target is touched. The
        // old text is fetched only for appending, the one case that needs it.
        if (op_ > 1) return;
        if (ApplyTextOperator(op_, op_ == 1 ? in_.GetStringVariable(target) : std::string(), text, out))
            in_.SetStringVariable(target, out);
    }

    // A name read (type, row or field): the name into a text target, or
    // with the name bit the number found by name into a number target.
    void ReadName(VariableId target, bool byName, int32_t number, const std::string& name, const char* numberError) {
        const bool numberTarget = IsNumberVariableId(target);
        if (!byName) {
            if (numberTarget) Report(FormatText(LocalizeText(numberError), target), Location(), "");
            else ReadTextInto(target, Expand(name));
            return;
        }
        // The number found by the lookup can go only into a number target; a text target is
        // reported and keeps its value.
        if (numberTarget) ReadNumberInto(target, number);
        else Report(LocalizeText("DB書込 ERROR3.5：変数を格納すべき場所に文字列を代入しようとしました"), Location(), "");
    }

    void Read() {
        VariableId target = in_.Arg(5);
        // In mode 1, Arg(5) leads to a variable holding the ID of the target, so a script can
        // choose the target while it runs.
        if (mode_ == 1) target = in_.GetVariable(in_.Arg(5));
        Game_DataBase* db = DatabaseOfSelector(selector_);
        if (!db) return;   // no database answers to this selector
        // The markers -3 and -1 are tested on the raw arguments. A -1 that comes out of a variable
        // is therefore no marker; it goes on to the checks for negative numbers below.
        const int32_t a2 = in_.Arg(2), a3 = in_.Arg(3);
        // The test for both markers has to come first, or the single test for the field would
        // catch this case and read a row name. Both set reads the type name, the field alone the
        // row name, and the row alone the field name.
        if (a2 == -3 && a3 == -3) {
            ReadName(target, flags_ & kTypeNamed, type_, db->GetTypeName(type_),
                     "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (タイプ名を%dに)");
            return;
        }
        if (a3 == -3) {
            ReadName(target, flags_ & kDataNamed, data_, db->GetDataName(type_, data_, 0),
                     "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (データ名を%dに)");
            return;
        }
        if (a2 == -3) {
            // Only field names have their "\d[n]" markers replaced, and that happens before the
            // general text expansion in ReadName.
            ReadName(target, flags_ & kFieldNamed, field_, ExpandFieldNumbers(db->GetFieldName(type_, field_), field_),
                     "DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (項目名を%dに)");
            return;
        }
        // A -1 row asks for the row count and a -1 field for the field count. With both set, the
        // field count replaces the row count.
        if (a2 == -1 || a3 == -1) {
            int32_t count = -1;
            if (a2 == -1) {
                count = db->GetDataCount(type_);
                // Scripts see system types 1 to 3 without the added rows: 30 rows are reported as
                // 20. The test for count >= 0 keeps the -1 of a missing type intact for the error
                // below.
                if (selector_ == 1 && type_ >= 1 && type_ <= 3 && count >= 0) count -= kSystemRowsAdded;
            }
            // A missing type has no fields: its field count is 0, not an error.
            if (a3 == -1) count = db->GetFieldCount(type_);
            if (count == -1) {
                // The selector can index this table because the null check on the database has
                // already turned away values above 2.
                static const char* const kNames[3] = {"可変DB タイプ%d", "ｼｽﾃﾑDB タイプ%d", "ユーザDB タイプ%d"};
                Report(LocalizeText("DB読込 ERROR：読み込もうとしたタイプ番号が存在しません "),
                       FormatText(LocalizeText(kNames[selector_]), type_), Location());
                return;
            }
            ReadNumberInto(target, count);
            return;
        }
        bool negative = false;
        if (type_ < 0) {
            Report(LocalizeText("DB操作：タイプ番号がマイナスです！"), Location(), "");
            negative = true;
        }
        if (data_ < 0) {
            Report(FormatText(LocalizeText("DB操作：データ番号がマイナスです！ => データ %d"), data_), Location(), "");
            negative = true;
        }
        if (field_ < 0) {
            Report(LocalizeText("DB操作：内容番号がマイナスです！"), Location(), "");
            negative = true;
        }
        if (negative) return;
        // Unlike Write, a read takes the base from the selector, so it can address a cell in each
        // of the three databases.
        const VariableId cell = CellId(BaseOfSelector(selector_), type_, data_, field_);
        // Cell and target must be of the same kind, as in Write. A text is expanded before the
        // operator is applied, so the target receives the finished text and not its codes.
        if (IsNumberVariableId(cell)) {
            if (!IsNumberVariableId(target))
                Report(LocalizeText("DB読込 ERROR6：文字列を格納すべき場所に変数を代入しようとしました"),
                       FormatText(LocalizeText("代入先 %d 代入元 %d"), target, cell), Location());
            else ReadNumberInto(target, in_.GetVariable(cell));
        } else {
            if (IsNumberVariableId(target))
                Report(FormatText(LocalizeText("DB読込 ERROR7：変数を格納すべき場所に文字列を代入しようとしました (%dを%dに)"),
                                  cell, target),
                       Location(), "");
            else ReadTextInto(target, Expand(in_.GetStringVariable(cell)));
        }
    }

    Game_EventInterpreter& in_;
    const EventCommand& c_;
    // These are the values after variable and name lookup; the raw arguments, needed for the
    // markers, are read again through in_.Arg.
    int32_t type_ = 0, data_ = 0, field_ = 0, flags_ = 0;
    int mode_ = 0, op_ = 0, selector_ = 0;
};

} // namespace

bool Game_EventInterpreter::CommandDatabase() {
    if (!currentCommand) return true;
    DatabaseCommand(*this).Run();
    return true;
}

// Inserts, removes or copies rows, chosen by bits 12 to 15 of the flags, with n from Arg(5) as the
// row count or, for a copy, the source row. Only selector 0, the changeable database, is accepted.
bool Game_EventInterpreter::CommandDatabaseInsertRemove() {
    if (!currentCommand) return true;
    const EventCommand& c = *currentCommand;
    int32_t type = GetVariable(Arg(1));
    int32_t data = GetVariable(Arg(2));
    const int32_t flags = Arg(4);
    if (((flags >> 8) & 15) != 0) {
        Report(LocalizeText("DB操作：データの挿入/抜き取り　CDB以外のデータベース操作はできません"), Location(), "");
        return true;
    }
    int32_t unusedField = 0;
    if (!LookUpNames(c, flags & (kTypeNamed | kDataNamed | 0x80000), 0, false, type, data, unusedField)) return true;
    if (type < 0) Report(LocalizeText("DB操作：タイプ番号がマイナスです！"), Location(), "");
    if (data < 0) Report(FormatText(LocalizeText("DB操作：データ番号がマイナスです！ => データ %d"), data), Location(), "");
    int32_t n = GetVariable(Arg(5));
    Game_DataBase& db = g_ChangeableDataBase;
    switch ((flags >> 12) & 15) {
    case 0: {
        if (n <= 0) break;
        const int32_t count = db.GetDataCount(type);
        // Cuts the insert so that the type ends at kMaxDatabaseRows at most: a type 5 rows below
        // the limit that is asked for 8 gets 5.
        if (int64_t(n) >= int64_t(kMaxDatabaseRows) - count) n = kMaxDatabaseRows - count;
        // The name index stores row numbers, so it has to follow the move, but only if the rows
        // really moved. After a refused insert a shift would make names point to the wrong rows.
        if (InsertDatabaseData(type, data, n)) ShiftDatabaseNameIndex(0, type, data, n);
        break;
    }
    case 1: {
        if (n <= 0) break;
        // Limits the removal to the rows from `data` to the end: of 10 rows, removing 5 from row 7
        // on removes 3. The subtraction is done in 64 bits because `data` is a script value.
        const int64_t left = int64_t(db.GetDataCount(type)) - data;
        if (n >= left) n = int32_t(std::max<int64_t>(left, INT32_MIN));
        // The negative count moves the index the other way, again only after a successful removal.
        if (RemoveDatabaseData(type, data, n)) ShiftDatabaseNameIndex(0, type, data, -n);
        break;
    }
    case 2: {
        // A negative source row means row 0.
        const int32_t source = n < 0 ? 0 : n;
        // The source row must exist, while the target may lie past the end as long as it is below
        // kMaxDatabaseRows, since the type can grow to reach it.
        if (type < 0 || size_t(type) >= db.types.size() || data < 0 || data >= kMaxDatabaseRows ||
            source >= db.GetDataCount(type)) {
            Report(LocalizeText("DB操作：データのコピーに失敗しました　タイプ・コピー先・コピー元のいずれかが範囲外です"),
                   Location(), "");
            break;
        }
        // Grows the type just far enough: copying to row 12 of a type with 10 rows makes it 13
        // rows long. This must come before the references below, as resizing can move the rows in
        // memory.
        if (db.GetDataCount(type) <= data) db.ResizeType(type, data + 1);
        auto& rows = db.types[size_t(type)].rows;
        const DatabaseRowRecord copy = rows[size_t(source)];
        // Only numbers and strings are taken over; whatever else the target's record holds stays.
        // No row changes its place, so the name index is not shifted.
        rows[size_t(data)].numbers = copy.numbers;
        rows[size_t(data)].strings = copy.strings;
        break;
    }
    default: break;
    }
    return true;
}

// 251: rows of one type written to a CSV file below the game folder (or
// the game's documents folder) or read back from one. An import that runs
// past the type's end grows the type first, never beyond kMaxDatabaseRows
// rows (a larger type keeps its size): the first data number is a script
// value and must not size the table.
bool Game_EventInterpreter::CommandDatabaseCsv() {
    const EventCommand& c = *currentCommand;
    int32_t type = GetVariable(Arg(1));
    int32_t data = GetVariable(Arg(2));
    const int32_t flags = Arg(4);
    const int selector = (flags >> 8) & 15;
    Game_DataBase* db = DatabaseOfSelector(selector);
    if (!db) {
        Report(LocalizeText("DB操作：CSV読み書き　データベース指定がおかしいです"), Location(), "");
        return true;
    }
    int32_t unusedField = 0;
    if (!LookUpNames(c, flags & (kTypeNamed | kDataNamed | 0x80000), selector, false, type, data, unusedField))
        return true;
    if (type < 0) Report(LocalizeText("DB操作：タイプ番号がマイナスです！"), Location(), "");
    if (data < 0) Report(FormatText(LocalizeText("DB操作：データ番号がマイナスです！ => データ %d"), data), Location(), "");
    // Kept in 64 bits so that adding the first row number below cannot overflow.
    int64_t count = GetVariable(Arg(5));
    if (count <= 0) return true;

    // Text codes are expanded before the path check, so the check sees the name that will really
    // be used and not one that a variable could still change.
    const std::string name = ConvertTagsToTextCodes(g_InterpreterLinks.expandText(CommandString(c, 0), this));
    if (!IsSafeRelativePath(name, 1)) {
        Report(LocalizeText("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), name, Location());
        return true;
    }
    // The title is the first string of the basic game data, or empty when there is none; it goes
    // into each path resolution below.
    const std::string title = g_BasicGameData.strings.empty() ? std::string() : g_BasicGameData.strings[0];
    const int64_t rows = db->GetDataCount(type);
    switch ((flags >> 12) & 15) {
    // Export writes no more rows than exist: with 10 rows, a start at 8 and a count of 5, it
    // writes 2. A start of -2 with a count of 20 gives min(20, 12, 10) = 10.
    case 1: {
        // Rows from `data` on that exist; a negative first row adds missing
        // ones, at most as many as the type has.
        count = std::min({count, rows - data, rows});
        std::string folder = ResolveMyGamesPath(name, title, 1);
        const std::string relative = ResolveMyGamesPath(name, title, 2);
        // The folder and the relative part are joined as plain text, so a separator is added where
        // the folder has none; an empty folder stays empty and the path remains relative.
        if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '\\';
        CreateFoldersForPath(relative, folder);
        // A start beyond the last row makes the count negative; it is raised to 0, and the export
        // is still called.
        ExportDatabaseCsv(*db, folder + relative, type, data, int32_t(std::max<int64_t>(count, 0)));
        break;
    }
    case 0: {
        const std::string file = ResolveMyGamesPath(name, title, 0);
        // An import that reaches the end of the type runs twice: first with false, to learn how
        // many rows the file yields without storing them, then with true. Sizing by the rows found
        // keeps a large count from a script from growing the table for nothing.
        if (int64_t(data) + count >= rows) {
            const int64_t found = ImportDatabaseCsv(*db, file, type, data, int32_t(count), false);
            if (found == 0) break;   // a missing file (reported once) or no rows: nothing to store
            const int64_t wanted = int64_t(data) + found;
            // With 10 rows, a start at 8 and 4 rows found, the type grows to 12; with 1 row found,
            // 9 is below 10 and the size stays.
            if (wanted >= rows) {
                // The limit is the larger of the present size and kMaxDatabaseRows, so a type
                // already at or above the maximum skips the resize and is not cut down.
                const int64_t limit = std::max<int64_t>(rows, kMaxDatabaseRows);
                if (rows < limit) db->ResizeType(type, int32_t(std::min(wanted, limit)));
            }
        }
        // The storing pass comes after the resize, so the rows it fills already exist.
        ImportDatabaseCsv(*db, file, type, data, int32_t(count), true);
        break;
    }
    default: break;
    }
    return true;
}
