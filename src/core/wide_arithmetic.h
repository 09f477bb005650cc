// 64 x 64 -> 128-bit multiplication and 128 / 64-bit division on 32-bit
// words, for the clocks: counter x 1,000,000 / frequency without overflow.
// Callers: the library's microsecond and millisecond clocks.
// Bad input: a zero divisor gives a quotient of all ones; a quotient
// above 64 bits keeps its low 64 bits. Always returns.
// Threading: reentrant.
#pragma once
#include <cstdint>

namespace DuZiz {

struct UInt128 {
    uint32_t word[4];   // least significant first
};

UInt128* Multiply64To128(const uint64_t* a, const uint64_t* b, UInt128* out);
uint64_t* Divide128By64(const UInt128* dividend, const uint64_t* divisor, uint64_t* out);

} // namespace DuZiz
