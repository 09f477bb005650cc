/*
 * Expands and builds LZ blocks in which plain bytes stand for themselves and an escape byte,
 * chosen per block, introduces a match or a literal escape. The header carries the unpacked size,
 * the packed size including the header, and the escape byte. DecodeLz checks each item against
 * both buffers before CopyMatch repeats earlier output; EncodeLz finds matches through hash chains
 * and writes the same item layout. The two must change together, since the code byte's bit fields
 * and its skipped escape value are spelled out in both.
 */
#include "data/lz_codec.h"
#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <new>
#include <vector>

namespace DuZiz {
namespace {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void Copy16(uint8_t* d, const uint8_t* s) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
}

// Copies a match of `length` bytes from `distance` back. The output may
// overlap the source; a distance below the length repeats the last
// `distance` bytes. `room` is the space left in the output.
inline void CopyMatch(uint8_t* out, size_t distance, size_t length, size_t room) {
    const uint8_t* from = out - distance;
    // The 16-byte steps below may write up to 15 bytes past the match (length 17 writes 32), so
    // they need that much spare room; later output overwrites the excess.
    if (room >= length + 15) {
        if (distance >= 16) {
            // Each 16-byte step reads only bytes already written.
            for (size_t i = 0; i < length; i += 16) Copy16(out + i, from + i);
            return;
        }
        // Lay down the first 16 bytes one by one, then copy 16 at a time
        // from a whole number of periods back (at least 16 bytes).
        for (size_t i = 0; i < 16; ++i) out[i] = from[i];
        // For distance 5 the step is 20: the smallest multiple of the period that is at least 16,
        // so source and target of a 16-byte copy do not overlap and the pattern stays in phase.
        const size_t step = distance * ((16 + distance - 1) / distance);
        for (size_t i = 16; i < length; i += 16) Copy16(out + i, out + i - step);
        return;
    }
    if (distance >= length) {
        std::memcpy(out, from, length);
        return;
    }
    // For distance 3 and length 10 the copies are 3, 6 and 1 bytes; each starts on a period
    // boundary and its source ends where its target begins at the latest.
    size_t done = 0, block = distance;   // doubling block copies
    while (done < length) {
        size_t n = std::min(block, length - done);
        std::memcpy(out + done, from, n);   // [from, from + block) is complete
        done += n;
        block *= 2;
    }
}

} // namespace

int64_t DecodeLz(const uint8_t* source, size_t sourceSize, uint8_t* destination,
                 size_t destinationSize) {
    if (!source || sourceSize < kLzHeaderSize) return -1;
    uint32_t unpacked = Load32(source), packed = Load32(source + 4);
    if (packed < kLzHeaderSize || packed > sourceSize) return -1;
    // A size query: only the header has been checked at this point, not the items.
    if (!destination) return unpacked;
    if (unpacked > destinationSize) return -1;

    const uint8_t escape = source[8];
    const uint8_t* in = source + kLzHeaderSize;
    const uint8_t* const inEnd = source + packed;
    uint8_t* out = destination;
    // The end follows the claimed size, not destinationSize, so the wide copies also stay inside
    // the claimed output.
    uint8_t* const outEnd = destination + unpacked;
    const __m128i escapes = _mm_set1_epi8(char(escape));

    while (in < inEnd) {
        // Literal run up to the next escape byte, 32 or 16 bytes per step
        // while both sides have room for a whole block.
        while (inEnd - in >= 32 && outEnd - out >= 32) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
            // Stored before the escape test. Bytes after an escape are written as well, but out
            // advances only over the literals, so the next item overwrites them.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), b);
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(a, escapes))) |
                            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, escapes))) << 16;
            if (mask == 0) {
                in += 32;
                out += 32;
                continue;
            }
            // The lowest set bit is the number of literals before the first escape; in then stands
            // on that escape, as the item label expects.
            unsigned n = unsigned(__builtin_ctz(mask));
            in += n;
            out += n;
            goto item;
        }
        while (inEnd - in >= 16 && outEnd - out >= 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, escapes)));
            if (mask == 0) {
                in += 16;
                out += 16;
                continue;
            }
            unsigned n = unsigned(__builtin_ctz(mask));
            in += n;
            out += n;
            goto item;
        }
        while (in < inEnd && *in != escape) {
            if (out == outEnd) return -1;
            *out++ = *in++;
        }
        // A block may end in plain literals, without a closing item.
        if (in == inEnd) break;
    item:
        if (inEnd - in < 2) return -1;
        {
            uint8_t code = in[1];
            in += 2;
            // A doubled escape is one literal byte of that value.
            if (code == escape) {
                if (out == outEnd) return -1;
                *out++ = escape;
                continue;
            }
            // Match codes skip the escape value: with escape 10, codes 0 to 9 stand as they are
            // and 11 means 10.
            unsigned v = code > escape ? code - 1u : code;
            size_t length = v >> 3;
            // Bit 2 announces an extra byte with the higher length bits, bits 3 to 7 hold the low
            // five, and bits 0 and 1 the count of distance bytes less one.
            if (v & 4) {
                if (in == inEnd) return -1;
                length += size_t(*in++) << 5;
            }
            length += 4;
            unsigned distanceBytes = (v & 3) + 1;
            if (distanceBytes == 4 || size_t(inEnd - in) < distanceBytes) return -1;   // never written
            size_t distance = in[0];
            if (distanceBytes > 1) distance |= size_t(in[1]) << 8;
            if (distanceBytes > 2) distance |= size_t(in[2]) << 16;
            distance += 1;
            in += distanceBytes;
            size_t room = size_t(outEnd - out);
            // A match may neither start before the output nor run past its end; CopyMatch relies
            // on both.
            if (distance > size_t(out - destination) || length > room) return -1;
            CopyMatch(out, distance, length, room);
            out += length;
        }
    }
    return out == outEnd ? int64_t(unpacked) : -1;
}

// The destination needs room for the header plus n + n/256 bytes: the rarest value occurs at most
// n/256 times, and a match is taken only when it is shorter than its bytes. Sizes and positions
// are stored in 32 bits, which limits n. A maxChain of 0 searches without a limit.
size_t EncodeLz(const uint8_t* source, size_t n, uint8_t* destination, size_t maxChain) {
    // Escape byte: the rarest value, the highest among equally rare ones.
    size_t counts[256] = {};
    for (size_t i = 0; i < n; ++i) ++counts[source[i]];
    unsigned escape = 255;
    for (int v = 254; v >= 0; --v)
        if (counts[v] < counts[escape]) escape = unsigned(v);

    // Chains of earlier positions with the same first three bytes, most
    // recent first, over a ring the size of the smallest power of two above
    // n (512 to 1 MiB); positions that fell off the ring are out of reach.
    size_t ring = 512;
    while (ring <= n && ring < (size_t(1) << 20)) ring <<= 1;
    const size_t ringMask = ring - 1;
    constexpr unsigned kHashBits = 17;
    std::unique_ptr<uint32_t[]> head(new uint32_t[size_t(1) << kHashBits]);   // position + 1, 0 = none
    std::unique_ptr<uint32_t[]> chain(new uint32_t[ring]);
    std::fill_n(head.get(), size_t(1) << kHashBits, 0u);
    auto hashAt = [&](size_t p) {
        uint32_t v = uint32_t(source[p]) | uint32_t(source[p + 1]) << 8 | uint32_t(source[p + 2]) << 16;
        return (v * 2654435761u) >> (32 - kHashBits);
    };
    auto insert = [&](size_t p) {
        // The hash reads three bytes, so the last two positions are not entered.
        if (p + 3 > n) return;
        uint32_t h = hashAt(p);
        chain[p & ringMask] = head[h];
        head[h] = uint32_t(p + 1);
    };

    constexpr size_t kMaxDistance = size_t(1) << 24;
    uint8_t* out = destination + kLzHeaderSize;
    size_t pos = 0;
    while (pos < n) {
        size_t bestLength = 0, bestDistance = 0;
        long bestSaving = 0;
        if (n - pos > 4) {
            const size_t limit = std::min(kLzMaxMatch, n - pos);
            size_t tried = 0;
            for (uint32_t link = head[hashAt(pos)]; link != 0; link = chain[(link - 1) & ringMask]) {
                size_t cand = link - 1;
                size_t distance = pos - cand;
                // Links lead from newer to older positions, so the first one out of reach ends the
                // search; its ring slot may already belong to a later position.
                if (cand >= pos || distance >= ring || distance >= kMaxDistance) break;
                if (maxChain && tried++ >= maxChain) break;
                if (bestLength == limit) break;   // farther candidates cannot do better
                const uint8_t* a = source + pos;
                const uint8_t* b = source + cand;
                if (a[bestLength] != b[bestLength]) continue;   // cannot be longer than the best
                // The candidate may run on into the bytes at pos, giving a length above the
                // distance, which CopyMatch handles by repeating.
                size_t length = 0;
                while (length + 4 <= limit && Load32(a + length) == Load32(b + length)) length += 4;
                while (length < limit && a[length] == b[length]) ++length;
                if (length < 4) continue;
                long distanceBytes = distance < 256 ? 1 : distance < 65536 ? 2 : 3;
                // The length less the item's own size. Length 4 at distance 100 saves 1 byte; at
                // distance 300 it saves 0 and is not taken. On a tie the nearer candidate stays.
                long saving = long(length) - (distanceBytes - 1) - (length >= 36 ? 1 : 0) - 3;
                if (saving > bestSaving) {
                    bestSaving = saving;
                    bestLength = length;
                    bestDistance = distance;
                }
            }
        }
        // Entered after the search, so a position does not find itself.
        insert(pos);
        if (bestLength) {
            size_t d = bestDistance - 1;
            unsigned distanceBytes = bestDistance < 256 ? 1 : bestDistance < 65536 ? 2 : 3;
            // Length 40 at distance 300 gives 4 * 8 + 4 + 1 = 37, then the length byte 1 and the
            // distance bytes of 299, low byte first.
            unsigned code = unsigned((bestLength - 4) & 31) * 8 + (bestLength >= 36 ? 4 : 0) + (distanceBytes - 1);
            if (code >= escape) ++code;
            *out++ = uint8_t(escape);
            *out++ = uint8_t(code);
            if (bestLength >= 36) *out++ = uint8_t((bestLength - 4) >> 5);
            for (unsigned i = 0; i < distanceBytes; ++i) *out++ = uint8_t(d >> (8 * i));
            // Positions inside the match are entered too, so that later matches can start there.
            for (size_t i = 1; i < bestLength; ++i) insert(pos + i);
            pos += bestLength;
        } else {
            uint8_t b = source[pos++];
            *out++ = b;
            if (b == escape) *out++ = b;
        }
    }
    size_t packed = size_t(out - destination);
    Store32(destination, uint32_t(n));
    Store32(destination + 4, uint32_t(packed));
    destination[8] = uint8_t(escape);
    return packed;
}

} // namespace DuZiz
