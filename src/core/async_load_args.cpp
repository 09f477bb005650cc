/*
 * Writes integers, byte blocks and UTF-16 strings one after another into a byte area and reads
 * them back, with the caller's position as the only state. Sizes are computed the same way with or
 * without an area, so a sizing pass and a writing pass over equal arguments end at the same
 * position. No type tags are stored, so a reader that takes the fields in another order misreads
 * what follows.
 */
#include "core/async_load_args.h"
#include <cstring>

namespace DuZiz {
namespace {
constexpr int kMaxLength = 0xFFFF;

void Put16(unsigned char* at, int value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

int Get16(const unsigned char* at) { return at[0] | at[1] << 8; }
} // namespace

int PackAsyncArgInt(unsigned char* area, int* position, int32_t value) {
    if (area) std::memcpy(area + *position, &value, 4);
    *position += 4;
    return 4;
}

int PackAsyncArgInt64(unsigned char* area, int* position, int64_t value) {
    const uint64_t bits = static_cast<uint64_t>(value);
    PackAsyncArgInt(area, position, static_cast<int32_t>(static_cast<uint32_t>(bits)));
    PackAsyncArgInt(area, position, static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
    return 8;
}

int PackAsyncArgBytes(unsigned char* area, int* position, const void* bytes, int length) {
    // The stored length counts its own two bytes, so the longest block is 65,533 bytes: 65,533 + 2
    // = 65,535 just fits 16 bits.
    if (length < 0 || length > kMaxLength - 2) return -1;
    if (area) {
        Put16(area + *position, length + 2);
        if (length) std::memcpy(area + *position + 2, bytes, size_t(length));
    }
    *position += length + 2;
    return length + 2;
}

int PackAsyncArgWideString(unsigned char* area, int* position, const wchar_t* text) {
    size_t characters = 0;
    if (text)
        while (text[characters]) ++characters;
    // With two-byte characters "abc" takes 2 + 4 * 2 = 10 bytes. The shortest real text takes 6,
    // so a stored length of 2 is free to mean no string.
    const size_t stored = characters ? 2 + (characters + 1) * sizeof(wchar_t) : 2;
    if (stored > size_t(kMaxLength)) return -1;
    if (area) {
        Put16(area + *position, int(stored));
        if (characters) std::memcpy(area + *position + 2, text, (characters + 1) * sizeof(wchar_t));
    }
    *position += int(stored);
    return int(stored);
}

int32_t UnpackAsyncArgInt(const unsigned char* area, int* position) {
    int32_t value;
    std::memcpy(&value, area + *position, 4);
    *position += 4;
    return value;
}

int64_t UnpackAsyncArgInt64(const unsigned char* area, int* position) {
    const uint32_t low = static_cast<uint32_t>(UnpackAsyncArgInt(area, position));
    const uint32_t high = static_cast<uint32_t>(UnpackAsyncArgInt(area, position));
    return static_cast<int64_t>(uint64_t(high) << 32 | low);
}

// The result points into the area itself, so it lasts only as long as the request's memory.
const unsigned char* UnpackAsyncArgBytes(const unsigned char* area, int* position, int* length) {
    const int stored = Get16(area + *position);
    const unsigned char* bytes = area + *position + 2;
    if (length) *length = stored - 2;
    *position += stored;
    return bytes;
}

const wchar_t* UnpackAsyncArgWideString(const unsigned char* area, int* position) {
    const int stored = Get16(area + *position);
    const unsigned char* characters = area + *position + 2;
    *position += stored;
    // Read in place: x86 reads UTF-16 units at any alignment.
    return stored <= 2 ? nullptr : reinterpret_cast<const wchar_t*>(characters);
}

} // namespace DuZiz
