// The variable operation command: number assignments with two operands
// and an operator in integer or real mode over one variable, a run, an
// indirect target or a changeable-database cell; and text assignment when
// the target holds a string.
#include "engine/interpreter/commands_variable.h"
#include "data/text_utils.h"
#include "engine/interpreter/interpreter_internal.h"
#include "engine/messages/localize.h"
#include "engine/shell/engine_random.h"
#include "engine/shell/error_report.h"
#include "engine/state/game_variable_store.h"
#include "engine/state/state_report.h"
#include "engine/state/int_range.h"
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// The engine's pi: angles, sines and cosines use exactly this value.
constexpr double kEnginePi = 3.1415926535;
// Numbers from this limit up count as variable IDs. Smaller ones are taken as plain values in a
// database address and refused as indirect places.
constexpr int32_t kLiteralLimit = 1000000;
// Serves twice: as the value of the first argument that selects a database cell, and as the base
// of the cell's computed ID.
constexpr int32_t kChangeableDbMarker = 1100000000;


// A double truncated toward zero and saturated to the value limit.
int32_t TruncToLimit(double v) {
    // NaN needs its own test because it fails both comparisons below, and converting it to an
    // integer is undefined.
    if (std::isnan(v)) return 0;
    // Huge values are cut off while still doubles, since the cast is only defined within the int64
    // range. Values between the limit and 4e9 are left to ClampToValueLimit.
    if (v > 4e9) return 2000000000;
    if (v < -4e9) return -2000000000;
    return ClampToValueLimit(int64_t(std::trunc(v)));
}

void Report(const std::string& message, const std::string& detail) {
    ReportStateError(true, message, detail, GetEventLocationText());
}

} // namespace

int32_t ClampToValueLimit(int64_t value) {
    return int32_t(value > 2000000000 ? 2000000000 : value < -2000000000 ? -2000000000 : value);
}

int32_t ClampToVariableRange(bool clamp, int32_t value) {
    if (!clamp) return value;
    return value > 999999 ? 999999 : value < -999999 ? -999999 : value;
}

int32_t LeadingDecimalValue(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Capping after each digit keeps long digit strings from overflowing. The cap is one above
        // INT32_MAX so that "-2147483648" still reaches INT32_MIN, while the positive form
        // saturates.
        if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
    }
    return SaturateToInt(negative ? -v : v);
}

int32_t DivideGuarded(int32_t a, int32_t b) { return SaturateToInt(int64_t(a) / (b == 0 ? 1 : b)); }
int32_t RemainderGuarded(int32_t a, int32_t b) { return int32_t(int64_t(a) % (b == 0 ? 1 : b)); }

int32_t IntegerRightSide(int32_t op, int32_t a, int32_t b) {
    switch (op) {
    case 0: return ClampToValueLimit(int64_t(a) + b);
    case 1: return ClampToValueLimit(int64_t(a) - b);
    case 2: return ClampToValueLimit(int64_t(a) * b);
    case 3: return DivideGuarded(a, b);
    case 4: return RemainderGuarded(a, b);
    case 5: return a & b;
    case 6: {
        // Both ends are included: operands 5 and 2 give span 4 and low 2, so results run from 2 to
        // 5. The 64-bit width is needed because the full int32 range spans 2^32 values.
        uint64_t span = uint64_t(std::llabs(int64_t(a) - b)) + 1;
        int64_t low = a < b ? a : b;
        return int32_t(low + int64_t(uint64_t(GetRandom(0)) % span));
    }
    default: return 0;
    }
}

int32_t AngleOf(int32_t x, int32_t y) {
    // Dividing by minus pi makes t the negated angle, so 3600 - t is positive before the
    // remainder. For (0, 1), t is -900 and the result is 900; for (0, -1) it is 2700; (0, 0) gives
    // 0.
    int64_t t = int64_t(std::trunc(std::atan2(double(y), double(x)) / -kEnginePi * 1800.0));
    return int32_t((3600 - t) % 3600);
}

// Truncation makes the result sensitive to the value of pi: 300 tenths gives 499, because the
// product lands just under 500.
int32_t SineOf(double tenths) { return TruncToLimit(std::sin(tenths * kEnginePi / 1800.0) * 1000.0); }
int32_t CosineOf(double tenths) { return TruncToLimit(std::cos(tenths * kEnginePi / 1800.0) * 1000.0); }

// On false, `out` is left untouched, so a caller must not store it.
bool AssignInteger(int32_t code, int32_t x, int32_t r, int32_t& out) {
    switch (code) {
    case 0: out = r; return true;
    case 1: out = ClampToValueLimit(int64_t(x) + r); return true;
    case 2: out = ClampToValueLimit(int64_t(x) - r); return true;
    case 3: out = ClampToValueLimit(int64_t(x) * r); return true;
    case 4: out = DivideGuarded(x, r); return true;
    case 5: out = RemainderGuarded(x, r); return true;
    case 6: out = x > r ? x : r; return true;
    case 7: out = x < r ? x : r; return true;
    case 8: out = SaturateToInt(std::llabs(int64_t(r))); return true;
    default: return false;
    }
}

namespace {

// Real-number mode: the right side as a double, then the assignment.
bool AssignReal(int32_t assign, int32_t op, int32_t x, int32_t a, int32_t b, int32_t& out) {
    double d = 0;
    switch (op) {
    case 0: d = double(a) + b; break;
    case 1: d = double(a) - b; break;
    // The product is limited as an integer first; sums, differences and quotients enter the
    // assignment unlimited, with any fraction kept.
    case 2: d = ClampToValueLimit(int64_t(a) * b); break;
    case 3: d = double(a) / (b == 0 ? 1 : b); break;
    case 4:
    case 5: d = IntegerRightSide(op, a, b); break;
    default: d = 0; break;
    }
    switch (assign) {
    case 0: out = TruncToLimit(d); return true;
    // The fraction is dropped only after combining: 10 plus 7 / 2 gives 13, but 10 minus 7 / 2
    // gives 6, where integer mode gives 7.
    case 1: out = TruncToLimit(x + d); return true;
    case 2: out = TruncToLimit(x - d); return true;
    case 3: {
        // The whole-number product is tried first to detect the limit, with the sign taken from
        // the factors if even 64 bits overflow. Below the limit the fraction counts: 3 times 2.5
        // has the product 6 but stores 7.
        double t = std::trunc(d);
        int64_t product = 0;
        bool overflow = __builtin_mul_overflow(int64_t(t), int64_t(x), &product);
        int32_t bound = overflow ? (t < 0) != (x < 0) ? -2000000000 : 2000000000 : ClampToValueLimit(product);
        out = (bound == 2000000000 || bound == -2000000000) ? bound : TruncToLimit(x * d);
        return true;
    }
    // Only an exact 0 becomes 1. A right side of 1 / 2 turns 10 into 20 here, while integer mode
    // truncates it to 0 and leaves 10.
    case 4: out = TruncToLimit(x / (d == 0 ? 1.0 : d)); return true;
    case 5: out = RemainderGuarded(x, TruncToLimit(d)); return true;
    case 6: out = d > x ? TruncToLimit(d) : x; return true;
    case 7: out = d < x ? TruncToLimit(d) : x; return true;
    case 8: out = TruncToLimit(std::fabs(d)); return true;
    case 9: out = AngleOf(a, b); return true;
    case 10: out = TruncToLimit(std::sin(d * kEnginePi / 1800.0) * 1000.0); return true;
    case 11: out = TruncToLimit(std::cos(d * kEnginePi / 1800.0) * 1000.0); return true;
    default: return false;
    }
}

} // namespace

// An operand: the literal, the number at an ID, or the leading number of
// the text at a string ID.
int32_t Game_EventInterpreter::ReadOperand(int32_t argument, bool constant) {
    if (constant) return argument;
    if (argument < kLiteralLimit || IsNumberVariableId(argument)) return GetVariable(argument);
    return LeadingDecimalValue(GetStringVariable(argument));
}

// For each target the command resolves the ID, reads the operands, computes, clamps and stores.
// Operands are read again on each pass, so a run that overwrites its own operand variable changes
// the later elements.
bool Game_EventInterpreter::CommandVariableOperation() {
    const int32_t flags = Arg(4);
    // Example: flags 0x3104 mean assignment 1, operator 3 and a literal first operand, so a / b is
    // added to the target.
    const int32_t assign = (flags >> 8) & 15, op = (flags >> 12) & 15;
    const bool range = (flags & 0x10000) != 0, clamp = (flags & 1) != 0;
    // Counts the further IDs after the first: 2 writes three variables, and a negative value
    // writes one.
    const int32_t count = range ? (Arg(5) > 0 ? Arg(5) : 0) : 0;
    const bool database = Arg(1) == kChangeableDbMarker;
    // The counter is 64 bits wide: a run of INT32_MAX further IDs ends
    // after its last element instead of wrapping the counter.
    for (int64_t i = 0; i <= count; ++i) {
        if (!database && int64_t(Arg(1)) + i > INT32_MAX) break;
        VariableId left = VariableId(int64_t(Arg(1)) + i);
        if (database) {
            int32_t type = Arg(5) >= kLiteralLimit ? GetVariable(Arg(5)) : Arg(5);
            int32_t data = Arg(6) >= kLiteralLimit ? GetVariable(Arg(6)) : Arg(6);
            int32_t field = Arg(7) >= kLiteralLimit ? GetVariable(Arg(7)) : Arg(7);
            // Type 2, data 5, field 3 gives 1,102,000,503.
            left = ClampToValueLimit(int64_t(kChangeableDbMarker) + int64_t(type) * 1000000 + int64_t(data) * 100 + field);
            // A cell gets one pass even with the run flag set, because argument 5 holds the type
            // here.
            if (i > 0) break;
        }
        VariableId target = left;
        // This early lookup only decides between text and number; the indirect target is resolved
        // again below, after the operands are read.
        if ((flags & 0x10) && left >= kLiteralLimit) target = GetVariable(left);
        if (!IsNumberVariableId(target)) {
            // Only a single target may take text; within a run, targets that are not numbers are
            // skipped.
            if (count == 0) {
                AssignText(target);
                return true;
            }
            continue;
        }
        int32_t x = GetVariable(left);
        int32_t a = ReadOperand(Arg(2), flags & 0x4);
        int32_t b = ReadOperand(Arg(3), flags & 0x8);
        // The value just read is itself an ID to read from. An error ends the whole command, but
        // elements already stored keep their new values.
        if (flags & 0x20) {
            if (a < kLiteralLimit) {
                Report(FormatText(LocalizeText("変数操作エラー：右辺１に999999以下の場所を読み込もうとしました > %d"), a), "");
                return true;
            }
            a = ReadOperand(a, false);
        }
        if (flags & 0x40) {
            if (b < kLiteralLimit) {
                Report(FormatText(LocalizeText("変数操作エラー：右辺２に999999以下の場所を読み込もうとしました > %d"), b), "");
                return true;
            }
            b = ReadOperand(b, false);
        }
        if (flags & 0x10) {
            // Until here x held the ID of the real target; now it becomes the old value found
            // there.
            target = x;
            if (target < kLiteralLimit) {
                Report(FormatText(LocalizeText("変数操作エラーD：999999以下の場所に格納しようとしました > %d"), target), "");
                return true;
            }
            x = GetVariable(target);
        }
        g_InterpreterLinks.requestRefresh();
        int32_t value = 0;
        bool stores;
        if (flags & 0x2) {
            stores = AssignReal(assign, op, x, a, b, value);
        } else if (assign == 9) {
            stores = true;
            value = AngleOf(a, b);
        } else if (assign == 10 || assign == 11) {
            int32_t r = IntegerRightSide(op, a, b);
            stores = true;
            value = assign == 10 ? SineOf(r) : CosineOf(r);
        } else {
            stores = AssignInteger(assign, x, IntegerRightSide(op, a, b), value);
        }
        if (!stores) continue;
        // Angles stay within 0 to 3599, so the clamp could not change them.
        if (assign != 9) value = ClampToVariableRange(clamp, value);
        SetVariable(target, value);
    }
    return true;
}

// The text form: operand texts joined, expanded, stored (appended with
// assignment 1).
void Game_EventInterpreter::AssignText(VariableId target) {
    const int32_t flags = Arg(4);
    // Every assignment other than 1 replaces the old text.
    std::string start = ((flags >> 8) & 15) == 1 ? GetStringVariable(target) : std::string();
    int32_t first = Arg(2), second = Arg(3);
    if (flags & 0x20) first = GetVariable(first);
    if (flags & 0x40) second = GetVariable(second);
    std::string part;
    // An operand of 0 adds no text, even when flagged as a literal.
    if (first != 0) {
        if (IsNumberVariableId(first) || (flags & 0x4)) {
            Report(LocalizeText("エラー：[変数操作] 格納先の内容が文字列なのに数値を格納しようとしました"),
                   LocalizeText("格納したい場合は、「右辺の左」にだけ、数値を格納して下さい"));
            return;
        }
        std::string text = GetStringVariable(first);
        if (text != "<<ERROR>>") part = text;
    }
    // The second operand joins only under operator 0. A number here is passed over silently,
    // whereas in the first operand it is reported and nothing is stored.
    if (((flags >> 12) & 15) == 0 && second != 0 && !IsNumberVariableId(second) && !(flags & 0x8)) {
        std::string text = GetStringVariable(second);
        if (text != "<<ERROR>>") part += text;
    }
    // Expansion runs on the joined operands, before the old text is put in front, so appending
    // does not expand the old text again.
    part = g_InterpreterLinks.expandText(part, this);
    SetStringVariable(target, start + part);
}
