// Data protection: the two XOR forms that scramble the engine's data and
// save files, and their one-byte checksum.
//
// Callers: the data-file readers (through protected_data_file.h), the
// database loader and the save-data reader and writer. Both forms are
// their own inverse, so one call scrambles for writing and the same call
// unscrambles for reading.
//
// On a checksum mismatch the file named by `path` is renamed, the player
// is told and the program ends (broken_data_file.h). Nothing else fails:
// any range and any key bytes are accepted; a range with start >= end
// covers no byte. The caller guarantees that `end` does not pass its
// buffer.
//
// Pure computation on the caller's buffer; any thread, one buffer per call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum ProtectionForm : int {
    kProtectionNone = 0,
    kProtectionStepped = 1,   // a generator run per key byte, over every 1st, 2nd and 5th byte
    kProtectionTwister = 2,   // a 128-byte table from a Mersenne Twister
};

// Check direction: negative stores the 8-bit sum of the plain bytes in
// *checkByte before scrambling; 0 leaves the sum alone; positive compares
// the sum after unscrambling with *checkByte (callers pass -3, 0 and 3).
//
// keyCount bytes (0 to 3) are read from keyBytes; when there is at least
// one and all are 0, nothing at all happens, not even the check. The
// twister form always takes three key bytes; missing ones count as 0.
//
// Returns false only after a failed check whose end-of-program step
// returned (which only a test's replacement does).
bool DecodeProtectedData(uint8_t* buffer, size_t start, size_t end, int keyCount,
                         const uint8_t* keyBytes, int checkDirection, uint8_t* checkByte, int form,
                         const std::string& path);

// The 8-bit sum (modulo 256) of `length` bytes.
uint8_t SumBytes8(const uint8_t* data, size_t length);
