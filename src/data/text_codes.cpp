/*
 * Turns bytes into printable characters and back by regrouping their bits. PackGroups and
 * UnpackGroups move the bits through a small accumulator; Encode and Decode put a four-byte
 * length, low byte first, in front and cut the data into groups. The public functions only choose
 * bit width, group size and alphabet. The reverse tables are built at compile time from the same
 * alphabets the encoders use, so both directions stay in step.
 */
#include "data/text_codes.h"
#include <array>

namespace DuZiz {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 7-bit alphabet: the 94 visible ASCII characters, then 0x7F to 0xA0.
constexpr std::array<uint8_t, 128> Make7BitAlphabet() {
    std::array<uint8_t, 128> a{};
    for (int i = 0; i < 128; ++i) a[i] = uint8_t(0x21 + i);
    return a;
}
constexpr auto k7BitAlphabet = Make7BitAlphabet();

template <class Alphabet>
constexpr std::array<uint8_t, 256> MakeReverse(const Alphabet& alphabet, int count) {
    // Entries that no alphabet character claims stay 0, so a stray byte decodes like the first
    // character, 'A' in base64.
    std::array<uint8_t, 256> r{};
    for (int i = 0; i < count; ++i) r[uint8_t(alphabet[i])] = uint8_t(i);
    return r;
}
// The count 64 leaves out the literal's terminating zero, which would otherwise get the value 64,
// one bit too wide for a 6-bit character.
constexpr auto kBase64Reverse = MakeReverse(kBase64Alphabet, 64);
constexpr auto k7BitReverse = MakeReverse(k7BitAlphabet, 128);

// Writes `count` bytes as `bits`-bit characters, most significant bit first,
// the last character padded with zero bits; returns the characters written.
template <int kBits, class Alphabet>
size_t PackGroups(const uint8_t* data, size_t count, char* text, const Alphabet& alphabet) {
    uint32_t acc = 0;
    int held = 0;
    size_t written = 0;
    for (size_t i = 0; i < count; ++i) {
        acc = acc << 8 | data[i];
        held += 8;
        while (held >= kBits) {
            held -= kBits;
            if (text) text[written] = char(alphabet[(acc >> held) & ((1u << kBits) - 1)]);
            ++written;
        }
        // Drops the bits already written. At most 6 stay, so the next byte brings the accumulator
        // to 14 bits at most.
        acc &= (1u << held) - 1;
    }
    if (held) {
        // The left-over bits move to the top of the last character. A single byte 0xFF in 6-bit
        // code gives 63, then the two bits left become 48: "/w".
        if (text) text[written] = char(alphabet[(acc << (kBits - held)) & ((1u << kBits) - 1)]);
        ++written;
    }
    return written;
}

template <int kBits>
void UnpackGroups(const char* text, size_t count, uint8_t* data, const std::array<uint8_t, 256>& reverse) {
    uint32_t acc = 0;
    int held = 0;
    size_t produced = 0;
    // The loop is bounded by the bytes to produce and not by the text, so the caller must first
    // make sure that enough characters are there.
    for (size_t i = 0; produced < count; ++i) {
        acc = acc << kBits | reverse[uint8_t(text[i])];
        held += kBits;
        if (held >= 8) {
            held -= 8;
            data[produced++] = uint8_t(acc >> held);
            acc &= (1u << held) - 1;
        }
    }
}

// Data is coded in groups that start on whole characters: 3 bytes per 4
// characters (6-bit), 7 bytes per 8 characters (7-bit).
template <int kBits, int kGroupBytes, class Alphabet>
size_t Encode(const uint8_t* data, size_t size, char* text, const Alphabet& alphabet) {
    uint8_t header[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
    size_t written = PackGroups<kBits>(header, 4, text, alphabet);
    for (size_t i = 0; i < size; i += kGroupBytes) {
        size_t n = size - i < size_t(kGroupBytes) ? size - i : size_t(kGroupBytes);
        // A null text has to stay null here: with an offset added it would pass for a buffer and
        // be written to.
        written += PackGroups<kBits>(data + i, n, text ? text + written : nullptr, alphabet);
    }
    return written;
}

template <int kBits, int kGroupBytes>
int64_t Decode(const char* text, size_t textLength, uint8_t* destination, size_t destinationSize,
               const std::array<uint8_t, 256>& reverse, uint64_t (*lengthOf)(uint64_t)) {
    const size_t headerChars = (32 + kBits - 1) / kBits;
    if (!text || textLength < headerChars) return -1;
    uint8_t header[4];
    UnpackGroups<kBits>(text, 4, header, reverse);
    uint32_t size = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                    uint32_t(header[3]) << 24;
    // The needed length is worked out in 64 bits, so a huge size in the header cannot wrap to a
    // small one. Five bytes in base64 need 6 + 4 + 3 = 13 characters; longer text is accepted and
    // its tail ignored.
    if (lengthOf(size) > textLength) return -1;
    // A size query comes after the length check, so it also gives -1 for a text that is cut.
    if (!destination) return size;
    if (size > destinationSize) return -1;
    const char* in = text + headerChars;
    const size_t groupChars = (kGroupBytes * 8 + kBits - 1) / kBits;
    for (size_t i = 0; i < size; i += kGroupBytes) {
        size_t n = size - i < size_t(kGroupBytes) ? size - i : size_t(kGroupBytes);
        UnpackGroups<kBits>(in, n, destination + i, reverse);
        in += groupChars;
    }
    return size;
}

uint64_t Base64Length(uint64_t n) { return Base64TextLength(n); }
uint64_t SevenBitLength(uint64_t n) { return SevenBitTextLength(n); }

} // namespace

size_t EncodeBase64Text(const uint8_t* data, size_t size, char* text) {
    return Encode<6, 3>(data, size, text, kBase64Alphabet);
}
size_t Encode7BitText(const uint8_t* data, size_t size, char* text) {
    return Encode<7, 7>(data, size, text, k7BitAlphabet);
}
int64_t DecodeBase64Text(const char* text, size_t textLength, uint8_t* destination, size_t destinationSize) {
    return Decode<6, 3>(text, textLength, destination, destinationSize, kBase64Reverse, Base64Length);
}
int64_t Decode7BitText(const char* text, size_t textLength, uint8_t* destination, size_t destinationSize) {
    return Decode<7, 7>(text, textLength, destination, destinationSize, k7BitReverse, SevenBitLength);
}

} // namespace DuZiz
