// Archive keys: the 7-byte key made from a key string, and the key-mode
// XOR that enciphers and deciphers archive bytes with it.
// Called by the archive reader, the entry streams and the archive writer.
// Pure; reads exactly the bytes it is given. Thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DuZiz {

constexpr size_t kArchiveKeySize = 7;
constexpr size_t kArchiveKeyStringMax = 63;     // longer key strings are cut
inline constexpr char kDefaultArchiveKeyString[] = "KOVMETLA";

struct ArchiveKey {
    uint8_t bytes[kArchiveKeySize];
};

// `length` 0 means the text's own length (up to its terminator). A text of
// fewer than 4 bytes gets the default key string appended first.
ArchiveKey MakeArchiveKey(const char* keyString, size_t length);

// XORs `length` bytes with the key; the first byte sits at key position
// `keyPosition` (byte P uses key byte P mod 7). Its own inverse.
void XorWithArchiveKey(uint8_t* data, size_t length, uint64_t keyPosition, const ArchiveKey& key);

} // namespace DuZiz
