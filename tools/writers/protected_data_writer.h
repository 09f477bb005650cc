// Writes engine data files in each of their protected forms around a
// body the caller has laid out: the header letters, the key bytes, the
// preludes, the enciphered head of the twister form, the scrambling and
// the checksum. Used by the tests and by the sample game.
#pragma once
#include "data/protected_data_file.h"
#include "writers/file_writer.h"

namespace kivo_tools {

enum class ProtectedForm {
    kPlain,
    kTwister,    // 10-byte files only
    kStepped,    // for map files: the scrambled form, which has no prelude
    kUnmarked,   // 10-byte files: a header of no known form, scrambled like kStepped
};

struct ProtectionSettings {
    ProtectedForm form = ProtectedForm::kPlain;
    uint8_t keys[3] = {};        // the key bytes in the order the forms use them
    uint8_t twisterByte7 = 0;    // header byte 7 of the twister form, an input of its AES key
    uint8_t prelude[5] = {};     // bytes 10 to 14 of the twister and stepped forms
    // Twister: the 128 bytes between prelude and body (cut or padded with
    // zeros). Stepped: the block after the prelude, written with its
    // 32-bit length in front.
    Bytes passedOver;
    bool utf8 = true;
};

// The whole file. Game.dat gets no checksum; the other files get one
// whenever a key byte is not 0.
Bytes WriteProtectedDataFile(DataFileKind kind, const Bytes& body, const ProtectionSettings& settings);

} // namespace kivo_tools
