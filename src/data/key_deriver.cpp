// Key deriver. All arithmetic is unsigned 32-bit and wraps; every
// generator call sits exactly where the derivation of the stored files
// made it, so the order of the calls below must not change.
#include "data/key_deriver.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Steps s1, the state shared with NextThird, so a call of either one changes what the other
// returns next. The shift s comes from the state before the step and lies in 1 to 8.
uint32_t NextFirst(KeyDeriver& d) {
    uint32_t old = d.s1;
    uint32_t r = old * 1664525u + 1013904223u;
    if (r == 0xFFFFFFFFu) r = 0;   // the sum is taken modulo 0xFFFFFFFF
    uint32_t s = old % 8 + 1;
    uint32_t v;
    switch (r % 3) {
    case 0: v = (r << s) ^ r; break;
    case 1: v = (r >> s) ^ r; break;
    default: v = (r << s) + ~r; break;
    }
    if (v == 0) {
        d.s1 = 1522671u;
        return d.s1;
    }
    if ((v & 0xFFFFu) == 0) v ^= 0x55AA55AAu;
    d.s1 = v;
    return v;
}

// Only this generator touches s2. A zero state gives y = 0 and restarts from the constant, so a
// start value of 0 works.
uint32_t NextSecond(KeyDeriver& d) {
    uint32_t x = d.s2 * 1566083941u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    x ^= ((x >> 11) ^ x) & 0x3FFFFFFFu;
    uint32_t y = x * 69069u;
    if (y == 0) {
        d.s2 = 1566083941u;
        return d.s2;
    }
    if ((y & 0xFFFFu) == 0) y ^= 0x59A6F141u;
    if ((y & 0xFFFFFu) == 0) y += 256;
    d.s2 = y;
    return y;
}

uint32_t NextThird(KeyDeriver& d) {
    uint32_t x = d.s1 ^ (d.s1 << 11);
    x ^= x >> 8;
    uint32_t y = x * 1664525u + 1013904223u;
    uint32_t z = (y & 1) ? y ^ (y << 2) : y ^ (y >> 3);
    uint32_t r;
    if (z & (1u << 10)) {
        uint32_t w = z ^ (z << 21);
        r = w ^ (w >> 9);
    } else {
        uint32_t w = z ^ (z << 2);
        r = w ^ (w >> 22);
    }
    // A zero result has these 20 bits clear too, so it becomes 256 and s1 is not left at zero.
    if ((r & 0xFFFFFu) == 0) r += 256;
    d.s1 = r;
    return r;
}

// The divisors of the running count c choose the extra draws for each word: c = 6 takes one more
// NextSecond and one NextThird, besides whatever the tests on s1 and a add.
void FillRow(KeyDeriver& d, uint32_t row) {
    uint32_t* words = d.rows.data() + row * kKeyDeriverRowWords;
    for (uint32_t i = 0; i < kKeyDeriverRowWords; ++i) {
        uint32_t a = NextFirst(d);
        uint32_t w = a ^ NextSecond(d);
        ++d.c;
        const uint32_t c = d.c;
        if (c % 2 == 0) w += NextSecond(d);
        if (c % 3 == 0) w ^= NextThird(d) + 3;
        if (c % 7 == 0) w += NextSecond(d) + 1;
        if (c % 8 == 0) w *= NextThird(d);
        // Tests s1 as the draws above left it, so the order of these lines is part of the result.
        if ((d.s1 + i) % 5 == 0) w ^= NextThird(d);
        if (c % 9 == 0) w += NextFirst(d) + 4;
        if (c % 24 == 0) w += NextFirst(d) + 7;
        if (c % 31 == 0) w += 3 * NextSecond(d);
        if (c % 61 == 0) w += NextSecond(d) + 1;
        if (c % 161 == 0) w += NextFirst(d);
        if ((a & 0xFFFFu) == 256) w += 3 * NextSecond(d);
        words[i] = w;
    }
}

// Runs 20 to 50 rounds for key byte i. Each round replaces b by a table byte and lets c + a choose
// a side effect, which may alter b, the key area or the table itself.
void MixKeyByte(KeyDeriver& d, uint32_t a, uint8_t b, int i) {
    uint8_t* key = d.keyArea;
    uint32_t limit = 20;
    for (uint32_t n = 0; n < std::min<uint32_t>(limit, 50); ++n) {
        uint32_t c = NextThird(d);
        uint32_t e = NextFirst(d);
        b = uint8_t(d.rows[((c ^ a) & 31) * kKeyDeriverRowWords + ((e ^ b) & 0xFF)]);
        // After set-up c is 8192, so a first round with a = 9 gives 8201 % 20 = 1 and refills row
        // 14, which also raises c by 256.
        switch ((d.c + a) % 20) {
        case 1: FillRow(d, (a + 5) & 31); break;
        case 2: b ^= uint8_t(NextThird(d)); break;
        case 5:
            if ((a & 0xFFFFFu) == 0) key[i] ^= uint8_t(NextSecond(d));
            break;
        case 9:
        case 14: {
            uint32_t j = NextFirst(d) % 48;
            key[j] = uint8_t(key[j] + b);
            break;
        }
        case 11: key[i] ^= uint8_t(NextThird(d)); break;
        // Lengthens this call by one round; the loop condition caps the total at 50.
        case 17: ++limit; break;
        case 19:
            if ((a & 0xFFFFu) == 0) key[i] ^= uint8_t(NextFirst(d));
            break;
        default: break;
        }
        a += NextSecond(d);
    }
    key[i] = uint8_t(key[i] + b);
}

} // namespace

void InitKeyDeriver(KeyDeriver& deriver) {
    deriver.rows.clear();
    deriver.s1 = deriver.s2 = deriver.c = 0;
    deriver.enabled = 1;
    std::memset(deriver.keyArea, 0, sizeof deriver.keyArea);
}

void SetupKeyDeriver(KeyDeriver& deriver, uint32_t start1, uint32_t start2) {
    if (deriver.enabled != 1) return;
    deriver.s1 = start1;
    deriver.s2 = start2;
    deriver.c = 0;
    deriver.rows.assign(size_t(kKeyDeriverRows) * kKeyDeriverRowWords, 0);
    // c runs on across the rows and ends at 8192.
    for (uint32_t k = 0; k < kKeyDeriverRows; ++k) FillRow(deriver, k);
}

bool DeriveKeyAndIv(KeyDeriver& deriver, const uint8_t parameters[4], uint8_t key[16],
                    uint8_t counter[16]) {
    if (deriver.enabled != 1) return false;
    const uint8_t p0 = parameters[0], p1 = parameters[1], p2 = parameters[2], p3 = parameters[3];
    // MixKeyByte adds to what the area holds, so leftovers of an earlier derivation would change
    // the key.
    std::memset(deriver.keyArea, 0, sizeof deriver.keyArea);
    SetupKeyDeriver(deriver, p0, p1);
    // p2 - i wraps as a byte (5 - 10 gives 251), while p3 + i is kept in 32 bits and may pass 255.
    for (int i = 0; i < 48; ++i) MixKeyByte(deriver, uint32_t(p3) + uint32_t(i), uint8_t(p2 - i), i);

    // The finish shuffles with the run-time library's generator itself:
    // the stored files were made with its sequence.
    std::srand(unsigned(p2 ^ p1));
    uint8_t copy[48];
    std::memcpy(copy, deriver.keyArea, sizeof copy);
    int index[48];
    for (int i = 0; i < 48; ++i) index[i] = i;
    // Swapping keeps index a permutation, so each of the 48 bytes lands in exactly one place.
    for (int i = 0; i < 48; ++i) std::swap(index[i], index[std::rand() % 48]);
    for (int k = 0; k < 48; ++k) deriver.keyArea[k] = copy[index[k]];

    std::memcpy(key, deriver.keyArea, 16);
    std::memcpy(counter, deriver.keyArea + 16, 16);
    return true;
}
