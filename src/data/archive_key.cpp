#include "data/archive_key.h"
#include "data/crc32.h"
#include <cstring>
#include <emmintrin.h>

namespace DuZiz {

ArchiveKey MakeArchiveKey(const char* keyString, size_t length) {
    if (!keyString) keyString = "";
    if (length == 0) length = std::strlen(keyString);
    // Short key strings are lengthened with the default one so that the
    // even and odd halves both carry enough bytes.
    char joined[kArchiveKeyStringMax + sizeof kDefaultArchiveKeyString];
    if (length < 4) {
        std::memcpy(joined, keyString, length);
        std::memcpy(joined + length, kDefaultArchiveKeyString, sizeof kDefaultArchiveKeyString - 1);
        length += sizeof kDefaultArchiveKeyString - 1;
        keyString = joined;
    }
    uint32_t even = 0, odd = 0;
    for (size_t i = 0; i < length; i += 2) even = Crc32Update(even, keyString + i, 1);
    for (size_t i = 1; i < length; i += 2) odd = Crc32Update(odd, keyString + i, 1);
    ArchiveKey key;
    for (int i = 0; i < 4; ++i) key.bytes[i] = uint8_t(even >> (8 * i));
    for (int i = 0; i < 3; ++i) key.bytes[4 + i] = uint8_t(odd >> (8 * i));
    return key;
}

void XorWithArchiveKey(uint8_t* data, size_t length, uint64_t keyPosition, const ArchiveKey& key) {
    size_t phase = size_t(keyPosition % kArchiveKeySize);
    // The key repeats every 7 bytes, so 7 × 16 bytes hold a whole number of
    // periods: XOR 112-byte blocks with seven fixed 16-byte words.
    constexpr size_t kBlock = 7 * 16;
    if (length >= kBlock) {
        alignas(16) uint8_t pattern[kBlock];
        for (size_t i = 0; i < kBlock; ++i) pattern[i] = key.bytes[(phase + i) % kArchiveKeySize];
        __m128i w[7];
        for (int i = 0; i < 7; ++i) w[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern) + i);
        while (length >= kBlock) {
            __m128i* p = reinterpret_cast<__m128i*>(data);
            for (int i = 0; i < 7; ++i) _mm_storeu_si128(p + i, _mm_xor_si128(_mm_loadu_si128(p + i), w[i]));
            data += kBlock;
            length -= kBlock;
        }
        // kBlock is a multiple of 7, so the phase is unchanged.
    }
    for (size_t i = 0; i < length; ++i) {
        data[i] ^= key.bytes[phase];
        if (++phase == kArchiveKeySize) phase = 0;
    }
}

} // namespace DuZiz
