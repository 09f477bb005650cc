// Small helpers the game-data writers share: byte buffers in the data
// files' little-endian layout, and writing them to disk.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kivo_tools {

using Bytes = std::vector<uint8_t>;

void PutU8(Bytes& out, uint8_t v);
void PutU16(Bytes& out, uint16_t v);
void PutU32(Bytes& out, uint32_t v);

// Creates the folders of `path` (UTF-8, "/" or "\\") and writes the file.
bool WriteFileBytes(const std::string& path, const Bytes& bytes);
bool MakeFolders(const std::string& folder);

} // namespace kivo_tools
