/*
 * Puts a 20-byte header in front of a save body, LZ4-packed for version 2 and as it is otherwise,
 * and runs the scrambling over what follows the header. The check value is computed beforehand
 * from unpacked bytes, while the sum comes out of the scrambling call, so both enter the header
 * after it.
 */
#include "writers/save_file_writer.h"
#include "data/data_protection.h"
#include <lz4.h>

namespace kivo_tools {

Bytes SaveBodyOpening(const std::string& title, int16_t revision) {
    Bytes b;
    PutU8(b, 25);
    PutU16(b, uint16_t(title.size() + 1));
    b.insert(b.end(), title.begin(), title.end());
    PutU8(b, 0);
    PutU16(b, uint16_t(revision));
    return b;
}

// The remainder of c by 3 picks the formula, and the result is cut to 16 bits. The nibble swap is
// done in int and keeps its high bits: c = 0x7F gives 0x7F7, and with a body XOR of 0 the value is
// (0x7F7 ^ 0x55) + 0x7F = 0x821.
uint16_t SaveCheckValue(const Bytes& body, uint8_t c) {
    int b = 0;
    for (uint8_t v : body) b ^= v;
    int x = b ^ c, value = 0;
    if (c % 3 == 0) value = 7 * x + 17;
    else if (c % 3 == 1) value = (((c >> 4) | (c << 4)) ^ b ^ 0x55) + c;
    else value = (150 - 3 * x) ^ c;
    return uint16_t(value);
}

Bytes WriteSaveFileImage(const Bytes& body, const SaveFileSettings& s) {
    // Header bytes that no later line sets keep this filler, such as 10 to 19.
    Bytes file(20, 0xA5);
    const bool packed = s.headerVersion == 2;
    Bytes stored = body;
    if (packed) {
        // The check value covers the eight zero bytes of the two lengths.
        Bytes withLengths(8, 0);
        withLengths.insert(withLengths.end(), body.begin(), body.end());
        stored = withLengths;
    }
    const uint16_t check = uint16_t(SaveCheckValue(stored, s.checkParameter) ^ (s.corruptCheck ? 1 : 0));
    if (packed) {
        Bytes block(size_t(LZ4_compressBound(int(body.size()))));
        int n = LZ4_compress_default(reinterpret_cast<const char*>(body.data()), reinterpret_cast<char*>(block.data()),
                                     int(body.size()), int(block.size()));
        block.resize(size_t(n));
        // The two lengths sit at 20 and 24, inside the scrambled range, and the packed block
        // follows at 28.
        PutU32(file, uint32_t(body.size()));
        PutU32(file, uint32_t(n));
        file.insert(file.end(), block.begin(), block.end());
    } else {
        file.insert(file.end(), body.begin(), body.end());
    }
    uint8_t sum = 0;
    if (s.headerVersion == 0) {
        file[0] = s.keys[0], file[3] = s.keys[1], file[9] = s.keys[2];
        DecodeProtectedData(file.data(), 20, file.size(), 3, s.keys, -3, &sum, kProtectionStepped, "");
        file[2] = uint8_t(sum + (s.corruptSum ? 1 : 0));
    } else {
        file[0] = s.keys[0], file[1] = s.keys[1], file[5] = s.keys[2];
        DecodeProtectedData(file.data(), 20, file.size(), 3, s.keys, -3, &sum, kProtectionTwister, "");
        file[3] = uint8_t(sum + (s.corruptSum ? 1 : 0));
        file[9] = s.checkParameter;
        file[4] = uint8_t(check >> 8), file[7] = uint8_t(check);
    }
    file[6] = s.utf8 ? 'U' : 0;
    file[8] = uint8_t(s.headerVersion);
    return file;
}

} // namespace kivo_tools
