// The protected forms of the engine's data files: reads the header of a
// file loaded whole, unscrambles it in place, deciphers the enciphered
// head of the twister form and says where the body starts.
//
// Callers: the readers of Game.dat, CommonEvent.dat, TileSetData.dat and
// the map files, right after the whole file is in memory, and again with
// VerifyParsedDataFile once the body has been parsed.
//
// Headers (bytes from 0):
//   10-byte files: 'N' at 1, 'U' at 4, 'S' at 5, 'K' at 7 and the kind
//   letter at 8 ('M' for Game.dat and TileSetData.dat, 'C' for
//   CommonEvent.dat) mark the plain form. Otherwise 'P' at 1 with 'U' at 5
//   is the twister form, 'P' at 1 with 'T' at 5 and 'K' at 7 the
//   stepped form, and any other header is unscrambled like the
//   stepped form without its prelude.
//   Key bytes: Game.dat 0, 8, 6; the other files 0, 3, 9. Check byte 2
//   (not in Game.dat, which has no checksum). UTF-8 flag 'U': Game.dat
//   byte 9, CommonEvent.dat and TileSetData.dat byte 6, map files byte 16.
//   Map files: 20 bytes; "NUSKM" at 10 to 14 marks the plain form, any
//   other map file is in the stepped form without a prelude.
//
// Bad input: a file too short for its header or its prelude, or whose
// prelude length runs past the end, gives false and the reader reports
// the damaged file. A checksum mismatch renames the file, reports and
// ends the program (broken_data_file.h).
//
// Main thread, like the readers; the only shared state is the run-time
// generator that the key deriver restarts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/data_file_kind.h"

struct DataFileLayout {
    int protectionKind = 0;        // 0 plain or unrecognised header, 1 stepped, 2 twister
    bool utf8 = false;             // the file's strings are UTF-8
    size_t bodyStart = 0;          // first byte of the body
    size_t checkedFrom = 10;       // first byte the checksum covers (20 for map files)
    uint8_t keyBytes[3] = {};      // in the order the forms use them
    bool verifyAfterParse = false; // the checksum over the parsed bytes is still due
};

// The twister form: five prelude bytes at 10 to 14, then 128 bytes the
// readers pass over; the body follows at 143. The head from byte 20 on,
// at most 326 bytes, is enciphered with AES-128 in counter mode.
constexpr size_t kTwisterBodyStart = 143;
constexpr size_t kTwisterCipherStart = 20;
constexpr size_t kTwisterCipherMax = 326;

bool OpenDataFileBody(uint8_t* buffer, size_t size, DataFileKind kind, const std::string& pathUtf8,
                      DataFileLayout& layout);

// After the body has been parsed up to (not including) `parseEnd`, which
// must not pass the buffer's end: checks
// the sum of bytes checkedFrom to parseEnd - 1 against header byte 2 when
// the layout says so. `buffer` is the buffer that was parsed (for a map
// file, the header followed by the unpacked body).
bool VerifyParsedDataFile(uint8_t* buffer, size_t parseEnd, const DataFileLayout& layout,
                          const std::string& pathUtf8);

// The parameters of the key derivation of the twister form, from header
// byte 7 and the prelude bytes 11 to 14 (all byte arithmetic); the first
// two are also the deriver's start values.
void TwisterKeyParameters(uint8_t headerByte7, const uint8_t prelude11to14[4], uint8_t parameters[4]);

// Deciphers (or enciphers) the head of a twister-form file in place:
// bytes 20 to 20 + min(size - 20, 326) - 1, nothing when size <= 20.
void CryptTwisterHead(uint8_t* buffer, size_t size);
