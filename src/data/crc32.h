// The standard CRC-32 (reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF), used for archive keys and file checksums.
// Called by the archive key maker and the data-file checks. Pure: reads
// exactly `size` bytes; the CRC of nothing is 0. The table is a constant,
// so any thread may call it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DuZiz {

uint32_t Crc32Buffer(const void* data, size_t size);

// Continues a CRC over more bytes: Crc32Update(Crc32Update(0, a), b) is the
// CRC of a followed by b.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);

} // namespace DuZiz
