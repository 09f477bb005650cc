/*
 * Checks the LZ encoder and decoder with known streams, corrupt streams and round trips. A stream
 * is a 9-byte header (unpacked size, packed size including the header, escape value) followed by
 * literals and matches. Encode and Decode wrap the two codec calls and size the buffers, so a
 * result's length can be compared directly. Stream puts a header of the test's choosing before a
 * body, which allows sizes that disagree with the data.
 */
#include "data/lz_codec.h"
#include "codec_test_util.h"
#include <gtest/gtest.h>
#include <string>

using namespace DuZiz;
using codec_test::Bytes;
using codec_test::Shape;

namespace {

// Allocates the worst case first because the encoder is given no capacity, then cuts the buffer to
// the size it returns.
Bytes Encode(const Bytes& in) {
    Bytes out(LzWorstCaseSize(in.size()));
    out.resize(EncodeLz(in.data(), in.size(), out.data()));
    return out;
}

// Stream of the given body with a header naming `unpacked` bytes.
Bytes Stream(uint32_t unpacked, uint8_t escape, const Bytes& body) {
    Bytes s = {uint8_t(unpacked), uint8_t(unpacked >> 8), uint8_t(unpacked >> 16), uint8_t(unpacked >> 24)};
    // The packed size counts the header too: 4 bytes unpacked size, 4 bytes packed size and 1
    // escape byte, hence the 9.
    uint32_t packed = uint32_t(body.size() + 9);
    for (int i = 0; i < 4; ++i) s.push_back(uint8_t(packed >> (8 * i)));
    s.push_back(escape);
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

// On failure the result is -1 and the buffer keeps its full capacity; on success it shrinks to the
// bytes decoded. The capacity is separate from the size in the header so that a test can make the
// two disagree.
int64_t Decode(const Bytes& s, Bytes& out, size_t capacity) {
    out.assign(capacity, 0xCC);
    int64_t n = DecodeLz(s.data(), s.size(), out.data(), out.size());
    if (n >= 0) out.resize(size_t(n));
    return n;
}

} // namespace

TEST(EncodeLz, TenLettersGiveTheKnownStream) {
    Bytes in(10, 'a');
    // The total is 0x0D = 13 bytes. After the header come the literal 0x61 and a match for the
    // other nine letters: escape 0xFF, code (9 - 4) * 8 = 0x28, and 0x00 for distance 1.
    EXPECT_EQ(Encode(in), (Bytes{0x0A, 0, 0, 0, 0x0D, 0, 0, 0, 0xFF, 0x61, 0xFF, 0x28, 0x00}));
}

TEST(EncodeLz, EmptyInputIsAHeaderAlone) {
    Bytes s = Encode({});
    ASSERT_EQ(s.size(), 9u);
    Bytes out;
    EXPECT_EQ(Decode(s, out, 0), 0);
}

TEST(EncodeLz, EscapeIsRarestHighestValue) {
    // Every value occurs once except 0x00 (twice): the highest of the rarest is 0xFF.
    Bytes in(256);
    for (int i = 0; i < 256; ++i) in[i] = uint8_t(i);
    in.push_back(0);
    EXPECT_EQ(Encode(in)[8], 0xFF);
    in.push_back(0xFF);   // 0xFF now occurs twice; 0xFE is the highest rarest
    EXPECT_EQ(Encode(in)[8], 0xFE);
}

// A match is the escape, a code byte, perhaps a length byte, then the distance minus one. The code
// holds ((length - 4) & 31) * 8, plus 4 when a length byte follows, and its low two bits select
// the distance bytes. A code at or above the escape is written one higher, so it cannot be taken
// for a doubled escape: length 12 gives 0x40, stored as 0x41 when the escape is 0x40.
TEST(DecodeLz, HandMadeStreams) {
    struct Row { const char* name; uint32_t unpacked; uint8_t escape; Bytes body; std::string want; };
    const Row rows[] = {
        {"distance 1 length 10 repeats the last byte", 11, 0xFF, {'x', 0xFF, (10 - 4) * 8, 0x00},
         std::string(11, 'x')},
        {"code above the escape is one more", 13, 0x40, {'y', 0x40, 0x41, 0x00}, std::string(13, 'y')},
        {"escape twice is the escape byte", 3, 0x40, {'a', 0x40, 0x40, 'b'}, "a@b"},
        {"overlapping distance 3", 9, 0x00, {'a', 'b', 'c', 0x00, (6 - 4) * 8 + 1, 0x02}, "abcabcabc"},
        // v = ((36 - 4) & 31) * 8 + 4 = 4, written as 5 (at or above the escape 0).
        {"length byte adds 32 each", 40, 0x00, {'a', 'b', 'c', 'd', 0x00, 5, 1, 3},
         "abcdabcdabcdabcdabcdabcdabcdabcdabcdabcd"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes out;
        ASSERT_EQ(Decode(Stream(r.unpacked, r.escape, r.body), out, r.unpacked), int64_t(r.unpacked));
        EXPECT_EQ(std::string(out.begin(), out.end()), r.want);
    }
}

TEST(DecodeLz, LengthByteAndLongDistance) {
    // 300 zero bytes, then a match of 300 at distance 300 (two distance bytes).
    Bytes body(300, 'q');
    body[0] = 'r';
    // Length 300 leaves 296 after the minimum of 4: 296 & 31 = 8 goes into the code, 8 * 8 + 4 + 1
    // = 69, and 296 >> 5 = 9 into the length byte. The final 1 in the code selects two distance
    // bytes, 0x2B and 0x01 for 299.
    uint32_t len = 300, d = 300 - 1;
    body.push_back(0xFF);
    body.push_back(uint8_t(((len - 4) & 31) * 8 + 4 + 1));
    body.push_back(uint8_t((len - 4) >> 5));
    body.push_back(uint8_t(d));
    body.push_back(uint8_t(d >> 8));
    Bytes out;
    ASSERT_EQ(Decode(Stream(600, 0xFF, body), out, 600), 600);
    for (size_t i = 0; i < 300; ++i) ASSERT_EQ(out[i + 300], out[i]) << i;
}

TEST(DecodeLz, RefusesCorruptStreams) {
    struct Row { const char* name; Bytes stream; size_t capacity; };
    // One literal and a match of 10 fill exactly 11 bytes. Most rows below change a single thing
    // in this stream, so that each refusal has one cause.
    Bytes good = Stream(11, 0xFF, {'x', 0xFF, (10 - 4) * 8, 0x00});
    Bytes longPacked = good;
    longPacked[4] = uint8_t(good.size() + 1);
    Bytes shortPacked = good;
    shortPacked[4] = 8;
    const Row rows[] = {
        {"header cut short", Bytes(good.begin(), good.begin() + 8), 11},
        {"packed size beyond the bytes", longPacked, 11},
        {"packed size below the header", shortPacked, 11},
        {"destination smaller than unpacked", good, 10},
        {"distance field 3", Stream(11, 0xFF, {'x', 0xFF, (10 - 4) * 8 + 3, 0, 0, 0, 0}), 11},
        {"distance before the start", Stream(11, 0xFF, {'x', 0xFF, (10 - 4) * 8, 0x01}), 11},
        {"match longer than the output", Stream(5, 0xFF, {'x', 0xFF, (10 - 4) * 8, 0x00}), 11},
        {"output not filled", Stream(12, 0xFF, {'x', 0xFF, (10 - 4) * 8, 0x00}), 12},
        {"escape at the end", Stream(2, 0xFF, {'x', 0xFF}), 2},
        {"length byte missing", Stream(40, 0xFF, {'x', 0xFF, 4}), 40},
        {"distance byte missing", Stream(11, 0xFF, {'x', 0xFF, (10 - 4) * 8}), 11},
        {"literals overflow the output", Stream(2, 0xFF, {'a', 'b', 'c'}), 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes out;
        EXPECT_EQ(Decode(r.stream, out, r.capacity), -1);
    }
}

TEST(LzCodec, RoundTripsManySizesAndShapes) {
    const size_t sizes[] = {0, 1, 2, 3, 4, 5, 6, 15, 16, 17, 35, 36, 255, 256, 1000, 4095, 65536, 70001, 300000};
    const Shape shapes[] = {Shape::Random, Shape::Text, Shape::Runs, Shape::FewSymbols};
    uint32_t start = 1;
    for (size_t n : sizes) {
        for (Shape shape : shapes) {
            Bytes in = codec_test::MakeData(n, shape, start++);
            Bytes packed = Encode(in);
            ASSERT_LE(packed.size(), LzWorstCaseSize(n));
            Bytes out;
            ASSERT_EQ(Decode(packed, out, n), int64_t(n)) << n << " shape " << int(shape);
            ASSERT_EQ(out, in) << n << " shape " << int(shape);
            // Equality alone would also pass for an encoder that stored only literals; long runs
            // must shrink to less than a quarter.
            if (shape == Shape::Runs && n >= 1000) {
                EXPECT_LT(packed.size(), n / 4) << n;
            }
        }
    }
}

TEST(LzCodec, MutatedStreamsNeverOverrun) {
    Bytes in = codec_test::MakeData(5000, Shape::Text, 7);
    Bytes packed = Encode(in);
    std::mt19937 rng(3);
    for (int round = 0; round < 3000; ++round) {
        Bytes s = packed;
        // Picks a position after the 9-byte header. The byte is changed before the cut, while the
        // position is still certain to be inside the stream.
        size_t at = 9 + rng() % (s.size() - 9);
        s[at] = uint8_t(rng());
        s.resize(9 + rng() % (s.size() - 8));   // and maybe cut it
        // Makes the packed size match the cut stream, so the decoder gets past its size check and
        // into the damaged body. Two bytes are enough because the packed sample stays below 65,536
        // bytes.
        s[4] = uint8_t(s.size()); s[5] = uint8_t(s.size() >> 8); s[6] = 0; s[7] = 0;
        // Guard bytes after the destination catch a write past its end.
        Bytes out(in.size() + 64, 0xA5);
        // Passes the real destination size and not the buffer's, which leaves the 64 guard bytes
        // outside what the decoder may write.
        int64_t n = DecodeLz(s.data(), s.size(), out.data(), in.size());
        ASSERT_TRUE(n == -1 || n == int64_t(in.size()));
        for (size_t i = in.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << "round " << round;
    }
}
