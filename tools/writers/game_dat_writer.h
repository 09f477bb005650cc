// Writes Game.dat: the byte settings, the strings, the gathered string 2,
// the 16-bit settings and the trailer, in any protected form.
#pragma once
#include "writers/file_writer.h"
#include "writers/protected_data_writer.h"
#include <string>
#include <vector>

namespace kivo_tools {

struct GameDatContents {
    std::vector<uint8_t> bytes;          // byte settings
    std::vector<std::string> strings;    // string 2 is written through the gather tables
    std::vector<int16_t> shorts;         // 16-bit settings
    uint8_t trailer = 0xC2;              // 0xC2, 0xC3 or 0xC4 in a good file

    // The settings a new game of the authoring tool has: 640 x 480 at 60
    // frames per second, 32-pixel chips, UTF-8 strings.
    static GameDatContents Defaults(const std::string& title);
};

Bytes WriteGameDat(const GameDatContents& contents, const ProtectionSettings& protection = {});

} // namespace kivo_tools
