// Data protection. Both XOR forms produce their mask in 32-bit words and
// XOR it into the data in the same pass that sums the bytes when a check
// is due, so a protected file is read from memory once. Plain 32-bit code
// on purpose: the program is also run under an emulator of 32-bit x86,
// which handles vector instructions far more slowly than ordinary ones.
#include "data/data_protection.h"
#include "data/broken_data_file.h"
#include <algorithm>
#include <cstring>
#include <random>

// For the same reason: the compiler's automatic vector form of these
// loops (of the multiplies in particular) runs two to three times slower
// than the plain form under that emulator.
#pragma GCC optimize("no-tree-vectorize")

namespace {

inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

inline void StoreWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, 4); }

// Byte sums in two 16-bit lanes per accumulator: bytes 0 and 2 of each
// word in one, 1 and 3 in the other. Up to 256 words fit before a lane
// could pass 65535, so the loops below fold after at most 255 words.
struct LaneSums {
    uint32_t even = 0, odd = 0;
    void Add(uint32_t w) {
        even += w & 0x00FF00FFu;
        odd += (w >> 8) & 0x00FF00FFu;
    }
    uint32_t Fold() const { return (even & 0xFFFF) + (even >> 16) + (odd & 0xFFFF) + (odd >> 16); }
};

constexpr size_t kWordsPerFold = 255;

// The stepped form's generator: state = state * 214013 + 2531011, and
// each step yields bits 16-30 of the new state shifted right by 12, that
// is bits 28-30 of the state, a value 0 to 7.
constexpr uint32_t kLcgMul = 214013u;
constexpr uint32_t kLcgAdd = 2531011u;

struct LcgJump {
    uint32_t mul, add;
};

// n steps at once: state -> state * mul + add.
constexpr LcgJump JumpOf(int n) {
    uint32_t mul = 1, add = 0;
    for (int i = 0; i < n; ++i) {
        mul *= kLcgMul;
        add = add * kLcgMul + kLcgAdd;
    }
    return {mul, add};
}

constexpr LcgJump kStep1 = JumpOf(1), kStep2 = JumpOf(2), kStep4 = JumpOf(4);

inline uint32_t Step(uint32_t s, LcgJump j) { return s * j.mul + j.add; }

// The stepped form, 20 bytes (five words) at a time: the first key
// byte's run covers every byte, the second's every second byte, the
// third's every fifth byte, which in 20 bytes is byte 0 of word 0, byte 1
// of word 1, byte 2 of word 2 and byte 3 of word 3. The first run is
// split into four chains and the second into two that step
// independently, so the multiplies do not wait on one another.
template <int KeyCount>
class SteppedMask {
public:
    explicit SteppedMask(const uint8_t* keys) {
        a0_ = Step(keys[0], kStep1);
        a1_ = Step(a0_, kStep1);
        a2_ = Step(a1_, kStep1);
        a3_ = Step(a2_, kStep1);
        b0_ = Step(KeyCount > 1 ? keys[1] : 0, kStep1);
        b1_ = Step(b0_, kStep1);
        c_ = KeyCount > 2 ? keys[2] : 0;
    }

    // The mask of word W (0 to 4) of the current 20 bytes. Each run puts
    // the top byte of its state into the byte it covers; bits 4 to 6 of
    // every byte are then the wanted bits 28 to 30, taken out at the end.
    template <int W>
    uint32_t Word() {
        uint32_t top = (((a3_ >> 24 << 8 | a2_ >> 24) << 8 | a1_ >> 24) << 8) | a0_ >> 24;
        a0_ = Step(a0_, kStep4);
        a1_ = Step(a1_, kStep4);
        a2_ = Step(a2_, kStep4);
        a3_ = Step(a3_, kStep4);
        if constexpr (KeyCount > 1) {
            top ^= (b1_ >> 24 << 16) | b0_ >> 24;
            b0_ = Step(b0_, kStep2);
            b1_ = Step(b1_, kStep2);
        }
        if constexpr (KeyCount > 2 && W < 4) {
            c_ = Step(c_, kStep1);
            top ^= c_ >> 24 << (8 * W);
        }
        return top >> 4 & 0x07070707u;
    }

    template <int W, bool Sum>
    void XorWord(uint8_t* p, LaneSums& sums) {
        uint32_t x = LoadWord(p + 4 * W) ^ Word<W>();
        StoreWord(p + 4 * W, x);
        if constexpr (Sum) sums.Add(x);
    }

    // XORs `groups` runs of 20 bytes; returns their byte sum when Sum.
    template <bool Sum>
    uint32_t Groups(uint8_t* p, size_t groups) {
        // The states work in a local copy: stores into the data may alias
        // members, which would send every state through memory.
        SteppedMask run = *this;
        uint32_t total = 0;
        while (groups > 0) {
            size_t g = std::min(groups, kWordsPerFold / 5);
            groups -= g;
            LaneSums sums;
            for (; g > 0; --g, p += 20) {
                run.XorWord<0, Sum>(p, sums);
                run.XorWord<1, Sum>(p, sums);
                run.XorWord<2, Sum>(p, sums);
                run.XorWord<3, Sum>(p, sums);
                run.XorWord<4, Sum>(p, sums);
            }
            total += sums.Fold();
        }
        *this = run;
        return total;
    }

private:
    uint32_t a0_, a1_, a2_, a3_, b0_, b1_, c_;
};

template <int KeyCount, bool Sum>
uint32_t ApplyStepped(uint8_t* data, size_t n, const uint8_t* keys) {
    SteppedMask<KeyCount> mask(keys);
    const size_t whole = n / 20 * 20;
    uint32_t total = mask.template Groups<Sum>(data, n / 20);
    if (whole < n) {
        // The last, partial 20 bytes: run the mask over a copy.
        uint8_t tail[20] = {};
        std::memcpy(tail, data + whole, n - whole);
        mask.template Groups<false>(tail, 1);
        std::memcpy(data + whole, tail, n - whole);
        if (Sum)
            for (size_t i = whole; i < n; ++i) total += data[i];
    }
    return total;
}

template <bool Sum>
uint32_t ApplyStepped(uint8_t* data, size_t n, const uint8_t* keys, int keyCount) {
    switch (keyCount) {
    case 1: return ApplyStepped<1, Sum>(data, n, keys);
    case 2: return ApplyStepped<2, Sum>(data, n, keys);
    default: return ApplyStepped<3, Sum>(data, n, keys);
    }
}

// Twister form: byte i of the buffer takes table[i % 128], counted from
// the buffer's first byte, not from start. The mask is laid out from
// start, so the data and mask offsets advance together.
template <bool Sum>
uint32_t XorPeriodic(uint8_t* data, size_t n, const uint8_t mask[128]) {
    uint32_t total = 0;
    size_t i = 0;
    while (n - i >= 4) {
        const size_t stop = i + std::min((n - i) / 4, kWordsPerFold) * 4;
        LaneSums sums;
        for (; i < stop; i += 4) {
            uint32_t x = LoadWord(data + i) ^ LoadWord(mask + (i & 127));
            StoreWord(data + i, x);
            if constexpr (Sum) sums.Add(x);
        }
        total += sums.Fold();
    }
    for (; i < n; ++i) {
        data[i] ^= mask[i & 127];
        if (Sum) total += data[i];
    }
    return total;
}

uint32_t ApplyTwister(uint8_t* buffer, size_t start, size_t end, const uint8_t keys[3], bool sum) {
    uint32_t origin = uint32_t(keys[0]) * 65536 + uint32_t(keys[1]) * 256 + keys[2];
    origin ^= origin << 13;
    origin ^= origin >> 17;
    origin ^= origin << 5;
    std::mt19937 twister(origin);
    uint8_t table[128];
    for (uint8_t& t : table) t = uint8_t(twister());
    uint8_t mask[128];
    for (size_t i = 0; i < 128; ++i) mask[i] = table[(start + i) % 128];
    return sum ? XorPeriodic<true>(buffer + start, end - start, mask)
               : XorPeriodic<false>(buffer + start, end - start, mask);
}

} // namespace

uint8_t SumBytes8(const uint8_t* data, size_t length) {
    uint32_t total = 0;
    size_t i = 0;
    while (length - i >= 4) {
        const size_t stop = i + std::min((length - i) / 4, kWordsPerFold) * 4;
        LaneSums sums;
        for (; i < stop; i += 4) sums.Add(LoadWord(data + i));
        total += sums.Fold();
    }
    for (; i < length; ++i) total += data[i];
    return uint8_t(total);
}

bool DecodeProtectedData(uint8_t* buffer, size_t start, size_t end, int keyCount,
                         const uint8_t* keyBytes, int checkDirection, uint8_t* checkByte, int form,
                         const std::string& path) {
    if (start > end) start = end;
    keyCount = std::clamp(keyCount, 0, 3);
    if (!keyBytes) keyCount = 0;
    uint8_t keys[3] = {};
    for (int i = 0; i < keyCount; ++i) keys[i] = keyBytes[i];
    if (keyCount > 0 && keys[0] == 0 && keys[1] == 0 && keys[2] == 0) return true;

    uint8_t* data = buffer + start;
    const size_t n = end - start;
    // The stored sum is that of the plain bytes, so it is taken first.
    if (checkDirection < 0 && checkByte) *checkByte = SumBytes8(data, n);
    const bool verify = checkDirection > 0 && checkByte;

    uint32_t sum = 0;
    if (form == kProtectionStepped && keyCount > 0)
        sum = verify ? ApplyStepped<true>(data, n, keys, keyCount) : ApplyStepped<false>(data, n, keys, keyCount);
    else if (form == kProtectionTwister && keyCount > 0)
        sum = ApplyTwister(buffer, start, end, keys, verify);
    else if (verify)
        sum = SumBytes8(data, n);

    if (verify && uint8_t(sum) != *checkByte) {
        HandleBrokenDataFile(path);
        return false;
    }
    return true;
}
