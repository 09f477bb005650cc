// Writes save files of every header version around a body the caller has
// laid out (the bytes from the start marker to the end marker), so tests
// can build files of older revisions, damaged files and files of another
// game. The check value and the sum are computed here from the format's
// own rules.
#pragma once
#include "writers/file_writer.h"
#include <string>

namespace kivo_tools {

struct SaveFileSettings {
    int headerVersion = 2;            // 0, 1 or 2 (any byte for refused versions)
    uint8_t keys[3] = {17, 42, 99};   // version 0: bytes 0, 3, 9; else bytes 0, 1, 5
    uint8_t checkParameter = 0x7F;    // byte 9 for versions 1 and 2
    bool utf8 = true;
    bool corruptCheck = false;        // store a wrong check value (versions 1, 2)
    bool corruptSum = false;          // store a wrong sum byte (versions 0, 1)
};

// The body's opening: start marker, title (int16 length with its zero) and
// the int16 format revision.
Bytes SaveBodyOpening(const std::string& title, int16_t revision);

// The 16-bit check value of `body` (all its bytes) with parameter c.
uint16_t SaveCheckValue(const Bytes& body, uint8_t c);

Bytes WriteSaveFileImage(const Bytes& body, const SaveFileSettings& settings);

} // namespace kivo_tools
