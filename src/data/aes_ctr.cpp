// AES-128 counter mode with the engine's key expansion. The processor's
// AES instructions run the standard rounds, so they serve here once the
// round keys are expanded our way; without them the rounds use the usual
// four 1 KiB lookup tables (S-box and column mixing combined), built at
// compile time from the S-box.
#include "data/aes_ctr.h"
#include <cpuid.h>
#include <wmmintrin.h>
#include <atomic>
#include <cstring>

namespace {

constexpr uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};

// Round constants for word i / 4 = 1 to 10.
constexpr uint8_t kRcon[11] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

// Doubles a byte in the AES field: when bit 7 is shifted out, 0x1b is XORed in to bring the result
// back to eight bits, so 0x80 gives 0x1b and 0x63 gives plain 0xc6.
constexpr uint8_t Xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }
// n must be 1 to 31, since n = 0 would shift by 32, which is undefined for a 32-bit value.
constexpr uint32_t RotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Column words are big-endian: byte 0 of a column in the top byte.
struct RoundTables {
    uint32_t t0[256], t1[256], t2[256], t3[256];
};

constexpr RoundTables MakeRoundTables() {
    RoundTables t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t s = kSbox[i];
        uint8_t s2 = Xtime(s);
        uint8_t s3 = uint8_t(s2 ^ s);
        // For i = 0: s = 0x63, s2 = 0xc6 and s3 = 0xa5, so t0[0] is 0xc66363a5 and t1[0], turned
        // by one byte, is 0xa5c66363. Each table thus serves one row of the state, with its
        // product already in the right byte places.
        uint32_t w = uint32_t(s2) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | s3;
        t.t0[i] = w;
        t.t1[i] = RotateRight(w, 8);
        t.t2[i] = RotateRight(w, 16);
        t.t3[i] = RotateRight(w, 24);
    }
    return t;
}

constexpr RoundTables kTables = MakeRoundTables();

inline uint32_t LoadBig(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline void StoreBig(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Assembles the words byte by byte, so the stored round keys keep one byte layout that the AES
// instructions can load as it is.
void LoadRoundKeyWords(const AesCtrContext& context, uint32_t rk[44]) {
    for (int i = 0; i < 44; ++i) rk[i] = LoadBig(context.roundKeys + 4 * i);
}

// Input is read completely before any output is written, so in and out may be the same block.
void EncryptBlock(const uint32_t rk[44], const uint8_t in[16], uint8_t out[16]) {
    const auto& T = kTables;
    uint32_t s0 = LoadBig(in) ^ rk[0];
    uint32_t s1 = LoadBig(in + 4) ^ rk[1];
    uint32_t s2 = LoadBig(in + 8) ^ rk[2];
    uint32_t s3 = LoadBig(in + 12) ^ rk[3];
    for (int r = 1; r < 10; ++r) {
        const uint32_t* k = rk + 4 * r;
        // Taking each lower byte from the next column along performs ShiftRows within the lookup.
        // Every new column needs all four old ones, hence the separate t0 to t3 until the round is
        // done.
        uint32_t t0 = T.t0[s0 >> 24] ^ T.t1[(s1 >> 16) & 0xff] ^ T.t2[(s2 >> 8) & 0xff] ^ T.t3[s3 & 0xff] ^ k[0];
        uint32_t t1 = T.t0[s1 >> 24] ^ T.t1[(s2 >> 16) & 0xff] ^ T.t2[(s3 >> 8) & 0xff] ^ T.t3[s0 & 0xff] ^ k[1];
        uint32_t t2 = T.t0[s2 >> 24] ^ T.t1[(s3 >> 16) & 0xff] ^ T.t2[(s0 >> 8) & 0xff] ^ T.t3[s1 & 0xff] ^ k[2];
        uint32_t t3 = T.t0[s3 >> 24] ^ T.t1[(s0 >> 16) & 0xff] ^ T.t2[(s1 >> 8) & 0xff] ^ T.t3[s2 & 0xff] ^ k[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    // Last round: SubBytes and ShiftRows without the column mixing.
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return uint32_t(kSbox[a >> 24]) << 24 | uint32_t(kSbox[(b >> 16) & 0xff]) << 16 |
               uint32_t(kSbox[(c >> 8) & 0xff]) << 8 | kSbox[d & 0xff];
    };
    StoreBig(out, last(s0, s1, s2, s3) ^ rk[40]);
    StoreBig(out + 4, last(s1, s2, s3, s0) ^ rk[41]);
    StoreBig(out + 8, last(s2, s3, s0, s1) ^ rk[42]);
    StoreBig(out + 12, last(s3, s0, s1, s2) ^ rk[43]);
}

// Counts as one 128-bit big-endian number: a byte that wraps to 0 carries into the one before it,
// so an ending of 00 ff becomes 01 00, and sixteen ff bytes wrap to all zeros.
void IncrementCounter(uint8_t counter[16]) {
    for (int i = 15; i >= 0; --i)
        if (++counter[i] != 0) break;
}

bool ProcessorHasAesInstructions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    return (c >> 25) & 1;   // the XMM registers they use are saved by any system that runs SSE2 code
}

// Relaxed order is enough because the flag guards no other data and both paths produce the same
// bytes.
std::atomic<bool> g_aesInstructionsAllowed{true};

bool UseAesInstructions() {
    // The processor is asked once, on the first call; later calls only read the switch.
    static const bool available = ProcessorHasAesInstructions();
    return available && g_aesInstructionsAllowed.load(std::memory_order_relaxed);
}

// The target attribute permits these intrinsics here without building the whole file for AES
// processors. Call it only after UseAesInstructions has returned true, or the processor may meet
// an instruction it doesn't know.
__attribute__((target("aes,sse2"))) void CryptWithAesInstructions(AesCtrContext& context, uint8_t* data,
                                                                   size_t length) {
    __m128i rk[11];
    for (int r = 0; r < 11; ++r) rk[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(context.roundKeys + 16 * r));
    while (length > 0) {
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(context.counter)), rk[0]);
        for (int r = 1; r < 10; ++r) b = _mm_aesenc_si128(b, rk[r]);
        b = _mm_aesenclast_si128(b, rk[10]);
        // A partial last block uses up a whole counter value too, and the rest of its key stream
        // is dropped. Data of 20 bytes advances the counter by two.
        IncrementCounter(context.counter);
        if (length >= 16) {
            __m128i* p = reinterpret_cast<__m128i*>(data);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), b));
            data += 16;
            length -= 16;
        } else {
            // The tail goes through a local block so that nothing beyond data + length is read or
            // written.
            uint8_t stream[16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(stream), b);
            for (size_t i = 0; i < length; ++i) data[i] ^= stream[i];
            length = 0;
        }
    }
}

} // namespace

// Passing true only lifts the ban; a processor without the instructions still takes the table
// path.
void AllowAesInstructions(bool allowed) { g_aesInstructionsAllowed.store(allowed, std::memory_order_relaxed); }

// Must run before AesCtrCrypt. Each new word is the word four back XORed with the previous one,
// which is first transformed at every fourth word.
void InitAesCtr(AesCtrContext& context, const uint8_t key[16], const uint8_t counter[16]) {
    uint8_t* w = context.roundKeys;
    std::memcpy(w, key, 16);
    for (int i = 4; i < 44; ++i) {
        const uint8_t* t = w + 4 * (i - 1);
        uint8_t temp[4] = {t[0], t[1], t[2], t[3]};
        // This step departs from standard AES after the byte rotation and S-box: a substituted
        // 0x63 becomes 0x06 in byte 1, 0x9c in byte 2 and 0xc6 in byte 3. A stock key expansion
        // therefore yields other round keys and cannot replace this loop.
        if (i % 4 == 0) {
            uint8_t s0 = kSbox[t[0]];
            temp[0] = uint8_t(kSbox[t[1]] ^ kRcon[i / 4]);
            temp[1] = uint8_t(kSbox[t[2]] >> 4);
            temp[2] = uint8_t(~kSbox[t[3]]);
            temp[3] = uint8_t(s0 << 1 | s0 >> 7);
        }
        for (int j = 0; j < 4; ++j) w[4 * i + j] = uint8_t(w[4 * (i - 4) + j] ^ temp[j]);
    }
    std::memcpy(context.counter, counter, 16);
}

// XORs the key stream in place, so the same call encrypts and decrypts, given the same starting
// counter. The counter moves on in the context: a stream may be split over calls only at multiples
// of 16 bytes, and concurrent calls must not share a context.
void AesCtrCrypt(AesCtrContext& context, uint8_t* data, size_t length) {
    if (length == 0) return;
    if (UseAesInstructions()) {
        CryptWithAesInstructions(context, data, length);
        return;
    }
    uint32_t rk[44];
    LoadRoundKeyWords(context, rk);
    uint8_t stream[16];
    while (length > 0) {
        EncryptBlock(rk, context.counter, stream);
        IncrementCounter(context.counter);
        size_t n = length < 16 ? length : 16;
        for (size_t i = 0; i < n; ++i) data[i] ^= stream[i];
        data += n;
        length -= n;
    }
}
