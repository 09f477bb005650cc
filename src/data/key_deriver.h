// Key deriver: turns four parameter bytes taken from a data file into a
// 16-byte AES key and a 16-byte initial counter for AesCtrContext.
//
// Callers: the readers of protected data files (Game.dat, CommonEvent.dat,
// TileSetData.dat), the database loader and the archive key provision.
// The derivation is a fixed mixer (three 32-bit generators, a table of
// 32 x 256 words, a 48-byte key area) finished by a shuffle with the C
// run-time library's rand(); files were enciphered with exactly this
// mixer, so every step is kept as it is, and the shuffle must draw from
// the run-time library's own generator.
//
// Which output is which: the first 16 bytes of the key area are the AES
// key and the next 16 bytes the initial counter; every caller uses them
// that way round (InitAesCtr(context, key, counter)).
//
// Any parameter bytes are valid. A deriver that InitKeyDeriver has not
// enabled does nothing, and DeriveKeyAndIv then returns false and leaves
// its outputs untouched.
//
// A deriver belongs to one thread. DeriveKeyAndIv restarts the calling
// thread's run-time generator and draws 48 values from it, which later
// users of rand() on that thread see.
#pragma once
#include <cstdint>
#include <vector>

struct KeyDeriver {
    std::vector<uint32_t> rows;   // 32 rows of 256 words, row k at k * 256; empty until set-up
    uint32_t s1 = 0;              // state of the first and third generator
    uint32_t s2 = 0;              // state of the second generator
    uint32_t c = 0;               // counts filled words
    int enabled = 0;              // 1 once InitKeyDeriver has run
    uint8_t keyArea[48] = {};
};

constexpr int kKeyDeriverRows = 32;
constexpr int kKeyDeriverRowWords = 256;

// Empties the rows, clears the states and the key area and enables the deriver.
void InitKeyDeriver(KeyDeriver& deriver);

// Restarts the generators from the two start values and refills all 32 rows.
void SetupKeyDeriver(KeyDeriver& deriver, uint32_t start1, uint32_t start2);

// Derives from p[0..3]; set-up happens inside, so a reused deriver gives
// the same result for the same bytes.
bool DeriveKeyAndIv(KeyDeriver& deriver, const uint8_t parameters[4], uint8_t key[16],
                    uint8_t counter[16]);
