// Packing of a load request's arguments into the bytes that follow the
// request. A loader sizes first (area null: only the position advances,
// and the final position is the size to allocate), then packs into the
// request's argument area; the load procedure unpacks in the same order.
// Layout: a 32-bit value is 4 bytes; a 64-bit value two 32-bit halves,
// low first; a byte block a 16-bit length counting its own two bytes,
// then the bytes; a UTF-16 string a 16-bit byte length counting itself,
// then the characters with their terminator (length 2: no string, which
// is how both null and "" are packed).
// A block or string too long for its 16-bit length is refused with -1
// and the position stays. Unpacking trusts what packing wrote.
// Any thread; one request per thread at a time.
#pragma once
#include <cstdint>

namespace DuZiz {

// Each returns the bytes used (or -1 when refused).
int PackAsyncArgInt(unsigned char* area, int* position, int32_t value);
int PackAsyncArgInt64(unsigned char* area, int* position, int64_t value);
int PackAsyncArgBytes(unsigned char* area, int* position, const void* bytes, int length);
int PackAsyncArgWideString(unsigned char* area, int* position, const wchar_t* text);

int32_t UnpackAsyncArgInt(const unsigned char* area, int* position);
int64_t UnpackAsyncArgInt64(const unsigned char* area, int* position);
// The bytes (and their count in *length when given).
const unsigned char* UnpackAsyncArgBytes(const unsigned char* area, int* position, int* length);
// The string, or null for "no string".
const wchar_t* UnpackAsyncArgWideString(const unsigned char* area, int* position);

} // namespace DuZiz
