/*
 * Builds its lookup tables at compile time, then folds input four bytes at a time and finishes the
 * last zero to three bytes singly.
 */
#include "data/crc32.h"
#include <array>

namespace DuZiz {
namespace {

// Four tables so that four bytes are folded per step ("slicing by four").
constexpr std::array<std::array<uint32_t, 256>, 4> MakeCrcTables() {
    std::array<std::array<uint32_t, 256>, 4> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // Table s advances a byte's entry by s further zero bytes. It needs table 0 complete, hence
    // the second loop.
    for (uint32_t i = 0; i < 256; ++i)
        for (int s = 1; s < 4; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}
constexpr auto kCrcTables = MakeCrcTables();

} // namespace

uint32_t Crc32Update(uint32_t crc, const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Undoes the final inversion of the previous call so that a CRC can continue; 0 gives the
    // starting value 0xFFFFFFFF.
    uint32_t c = ~crc;
    while (size >= 4) {
        c ^= uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        // The lowest byte came first and has three bytes after it, so it uses table 3.
        c = kCrcTables[3][c & 0xFF] ^ kCrcTables[2][(c >> 8) & 0xFF] ^
            kCrcTables[1][(c >> 16) & 0xFF] ^ kCrcTables[0][c >> 24];
        p += 4;
        size -= 4;
    }
    while (size--) c = kCrcTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t Crc32Buffer(const void* data, size_t size) { return Crc32Update(0, data, size); }

} // namespace DuZiz
