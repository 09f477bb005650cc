// The remainder of an unsigned 64-bit value by an unsigned 32-bit divisor,
// for code that must not pull in the compiler's 64-bit division helpers.
// A divisor of 0 gives 0. Any thread.
#pragma once
#include <cstdint>

namespace DuZiz {

inline uint32_t RemainderOf64(const uint64_t* value, uint32_t divisor) {
    return divisor ? static_cast<uint32_t>(*value % divisor) : 0u;
}

} // namespace DuZiz
