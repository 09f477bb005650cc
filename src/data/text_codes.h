// Text codes that carry binary data as printable characters: the 6-bit
// code (the RFC 4648 base64 alphabet, no padding) and the 7-bit code (an
// alphabet of 128 byte values of our own). Both put the 32-bit data length
// first and write no terminator.
// Called by the loaders of built-in font data and shader archives
// (decode); the encoders serve tools and tests.
// Bad input: characters outside the alphabet count as 0; a text shorter
// than its length header promises, or a destination smaller than that
// length, gives -1. Pure and thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DuZiz {

constexpr uint64_t Base64TextLength(uint64_t n) { return 6 + 4 * (n / 3) + (n % 3 ? n % 3 + 1 : 0); }
constexpr uint64_t SevenBitTextLength(uint64_t n) { return 5 + 8 * (n / 7) + (n % 7 ? n % 7 + 1 : 0); }

// Return the text length; with a text buffer they also write it.
size_t EncodeBase64Text(const uint8_t* data, size_t size, char* text);
size_t Encode7BitText(const uint8_t* data, size_t size, char* text);

// With a null destination: the data length from the header (-1 when the
// text is shorter than the header). With a destination: decodes and
// returns the length (-1 when the text is cut or the destination small).
int64_t DecodeBase64Text(const char* text, size_t textLength, uint8_t* destination,
                         size_t destinationSize);
int64_t Decode7BitText(const char* text, size_t textLength, uint8_t* destination,
                       size_t destinationSize);

} // namespace DuZiz
