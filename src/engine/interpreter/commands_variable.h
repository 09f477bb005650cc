// Arithmetic shared by the variable commands: the saturation of sums and
// products, the optional clamp of stored values, the leading number of a
// text, and the assignment operators that both variable commands use.
// Division and remainder by 0 divide by 1; no operation faults on
// -2,147,483,648 / -1 (the quotient saturates to the int32 range).
// Main thread only (the random operator advances the engine's generator).
#pragma once
#include <cstdint>
#include <string>

// A 64-bit value saturated to -2,000,000,000..2,000,000,000.
int32_t ClampToValueLimit(int64_t value);
// With `clamp` the value limited to -999,999..999,999, else unchanged.
int32_t ClampToVariableRange(bool clamp, int32_t value);
// The leading decimal integer of a text (optional sign); 0 when none.
int32_t LeadingDecimalValue(const std::string& text);

// a / b truncated, b = 0 taken as 1; a % b with the sign of a, likewise.
int32_t DivideGuarded(int32_t a, int32_t b);
int32_t RemainderGuarded(int32_t a, int32_t b);
// Right side of operator `op` (0-6) over two integers; other codes give 0.
int32_t IntegerRightSide(int32_t op, int32_t a, int32_t b);
// Angle of the vector (x, y) in tenths of a degree, 0..3599.
int32_t AngleOf(int32_t x, int32_t y);
// trunc(sin or cos(tenths x pi / 1800) x 1000), with the engine's pi.
int32_t SineOf(double tenths);
int32_t CosineOf(double tenths);
// The assignments 0-8 of both variable commands (x the old value, r the
// right side). False for codes that store nothing.
bool AssignInteger(int32_t code, int32_t x, int32_t r, int32_t& out);

// Chip numbers of old games (data version below 230) shifted to (direction
// 1) or from (direction -1) the current numbering.
int ShiftLegacyChipNumber(int chip, int direction);
// Arms the one-time report of an out-of-map position again (a new run).
void ArmPositionCheck();
