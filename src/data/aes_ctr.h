// AES-128 in counter mode, the engine's cipher for the enciphered head of
// protected data files, the databases and the encrypted data images.
//
// The block cipher is AES-128 with the standard rounds, S-box, row shifts
// and column mixing; only the key expansion differs. For every fourth word
// the temporary word takes S[t1] ^ Rcon as AES does, but then the high
// nibble of S[t2], the complement of S[t3] and S[t0] rotated left by one
// bit in place of S[t2], S[t3] and S[t0]. Files written with this cipher
// only decipher with exactly that expansion.
//
// Callers: the readers of protected data files, the database loader and
// the archive key provision. Keys and counters are built at run time by
// those callers (usually with the key deriver) and never stored.
//
// Any length is accepted, 0 included; the data is changed in place.
// Enciphering and deciphering are the same operation.
//
// A context is a plain value: one per user, no shared state, so separate
// contexts may be used on separate threads.
#pragma once
#include <cstddef>
#include <cstdint>

struct AesCtrContext {
    uint8_t roundKeys[176];   // 11 round keys of 16 bytes, round key 0 first
    uint8_t counter[16];      // the next counter block, a 128-bit big-endian number
};

// Expands `key` into the round keys and copies the counter block.
void InitAesCtr(AesCtrContext& context, const uint8_t key[16], const uint8_t counter[16]);

// Enciphers (or deciphers) `length` bytes in place. Each call starts on a
// fresh counter block: the unused keystream of the previous call's last
// block is dropped, so two calls of 10 and 6 bytes use two counter values.
void AesCtrCrypt(AesCtrContext& context, uint8_t* data, size_t length);

// The processor's AES instructions are used when it has them; tests turn
// them off to cover the table form on such processors. Both give the same
// bytes.
void AllowAesInstructions(bool allowed);
