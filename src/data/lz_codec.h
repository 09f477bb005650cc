// The archive's LZ codec: a byte stream with one escape byte that
// introduces matches (length 4 to 8195, distance 1 to 16 MiB).
// Called by the archive reader and entry streams (decode), by the font,
// shader and protected-data loaders (decode), and by the archive writer of
// tools/ (encode).
// Bad input: the decoder checks the header against the bytes it was given,
// every item against the body and every match against the output written so
// far; a cut or corrupt stream returns -1 and never writes past
// `destinationSize` nor reads past `sourceSize`.
// Limits: 32-bit sizes in the header (4 GiB). Pure and thread-safe; the
// encoder allocates its own tables per call.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DuZiz {

constexpr size_t kLzHeaderSize = 9;
constexpr size_t kLzMaxMatch = 8195;

// Bytes an encoded stream of n input bytes may need at most.
constexpr size_t LzWorstCaseSize(size_t n) { return 2 * n + kLzHeaderSize; }

// With a null destination: the unpacked size named by the header. With a
// destination of at least that many bytes: decodes into it and returns the
// unpacked size. -1 when the header's packed size is below 9 or above
// `sourceSize`, when the destination is too small, or when the body is
// corrupt (cut item, distance before the start, output not exactly filled).
int64_t DecodeLz(const uint8_t* source, size_t sourceSize, uint8_t* destination,
                 size_t destinationSize);

// Packs `size` bytes into `destination` (LzWorstCaseSize(size) bytes) and
// returns the packed size, header included. The escape byte is the rarest
// byte value (the highest among equals); at each position the match with
// the largest saving over the chain of earlier positions sharing its first
// three bytes wins, the nearest on ties. `maxChain` bounds the candidates
// tried per position (0 = every candidate in the window).
size_t EncodeLz(const uint8_t* source, size_t size, uint8_t* destination, size_t maxChain = 256);

} // namespace DuZiz
