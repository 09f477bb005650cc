/*
 * Turns a key string into a 7-byte key and XORs archive bytes with such a key. The key comes from
 * two CRCs, one over the even-indexed bytes of the string and one over the odd-indexed bytes. The
 * XOR walks the key cyclically from a position the caller gives, so a range can be handled in
 * pieces as long as each piece passes its own position. Neither function keeps state between
 * calls.
 */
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
    // The even CRC fills bytes 0 to 3, low byte first, and the odd CRC bytes 4 to 6, its top byte
    // dropped: 0x11223344 and 0xAABBCCDD give 44 33 22 11 DD CC BB.
    for (int i = 0; i < 4; ++i) key.bytes[i] = uint8_t(even >> (8 * i));
    for (int i = 0; i < 3; ++i) key.bytes[4 + i] = uint8_t(odd >> (8 * i));
    return key;
}

void XorWithArchiveKey(uint8_t* data, size_t length, uint64_t keyPosition, const ArchiveKey& key) {
    size_t phase = size_t(keyPosition % kArchiveKeySize);
    // Advances data, length and phase together, so whatever follows carries on at the right key
    // byte.
    auto bytewise = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            data[i] ^= key.bytes[phase];
            if (++phase == kArchiveKeySize) phase = 0;
        }
        data += n;
        length -= n;
    };
    // The key repeats every 7 bytes, so 7 × 16 bytes hold a whole number of
    // periods: XOR aligned 112-byte blocks with seven fixed 16-byte words.
    constexpr size_t kBlock = 7 * 16;
    // Alignment can use up to 15 bytes, so 127 are needed for one whole block to remain: 127 - 15
    // = 112.
    if (length >= kBlock + 15) {
        bytewise((16 - (reinterpret_cast<uintptr_t>(data) & 15)) & 15);
        alignas(16) uint8_t pattern[kBlock];
        // Built after the alignment step because it starts at the phase reached there.
        for (size_t i = 0; i < kBlock; ++i) pattern[i] = key.bytes[(phase + i) % kArchiveKeySize];
        const __m128i* w = reinterpret_cast<const __m128i*>(pattern);
        const __m128i w0 = _mm_load_si128(w), w1 = _mm_load_si128(w + 1), w2 = _mm_load_si128(w + 2),
                      w3 = _mm_load_si128(w + 3), w4 = _mm_load_si128(w + 4), w5 = _mm_load_si128(w + 5),
                      w6 = _mm_load_si128(w + 6);
        size_t blocks = length / kBlock;
        __m128i* p = reinterpret_cast<__m128i*>(data);
        for (size_t b = 0; b < blocks; ++b, p += 7) {
            _mm_store_si128(p, _mm_xor_si128(_mm_load_si128(p), w0));
            _mm_store_si128(p + 1, _mm_xor_si128(_mm_load_si128(p + 1), w1));
            _mm_store_si128(p + 2, _mm_xor_si128(_mm_load_si128(p + 2), w2));
            _mm_store_si128(p + 3, _mm_xor_si128(_mm_load_si128(p + 3), w3));
            _mm_store_si128(p + 4, _mm_xor_si128(_mm_load_si128(p + 4), w4));
            _mm_store_si128(p + 5, _mm_xor_si128(_mm_load_si128(p + 5), w5));
            _mm_store_si128(p + 6, _mm_xor_si128(_mm_load_si128(p + 6), w6));
        }
        data += blocks * kBlock;   // a multiple of 7: the phase is unchanged
        length -= blocks * kBlock;
    }
    bytewise(length);
}

} // namespace DuZiz
