/*
 * Checks the base64 and 7-bit text codecs with fixed texts, length rules and round trips. Both put
 * a 4-byte length, low byte first, before the data and encode it as a group of its own. Encoders
 * and decoders return the needed size when given no output buffer, so callers ask first and then
 * convert.
 */
#include "data/text_codes.h"
#include "codec_test_util.h"
#include <gtest/gtest.h>
#include <string>

using namespace DuZiz;
using codec_test::Bytes;

namespace {
std::string Base64(const Bytes& b) {
    // The first call, without output, measures; the second fills the string.
    std::string t(EncodeBase64Text(b.data(), b.size(), nullptr), '\0');
    EncodeBase64Text(b.data(), b.size(), t.data());
    return t;
}
std::string SevenBit(const Bytes& b) {
    std::string t(Encode7BitText(b.data(), b.size(), nullptr), '\0');
    Encode7BitText(b.data(), b.size(), t.data());
    return t;
}
} // namespace

TEST(TextCodes, KnownTexts) {
    struct Row { const char* name; std::string got; std::string want; };
    // "AwAAAA" is the length 3 and "TWFu" is "Man"; no "=" padding is added. The split literal in
    // the last row keeps the "a" from being read as part of the hexadecimal escape.
    const Row rows[] = {
        {"base64 of nothing is the length header", Base64({}), "AAAAAA"},
        {"base64 header then data", Base64({'M', 'a', 'n'}), "AwAAAATWFu"},
        {"base64 one byte gives 8 characters", Base64({0xFF}), "AQAAAA/w"},
        // Length 1 as bits 00000001 00000000 ... cut into 7-bit groups:
        // 0, 64, 0, 0, 0; then 0xFF gives 127 and 64 (0x21 + value).
        {"7-bit header then one byte", SevenBit({0xFF}), std::string("!a!!!\xA0" "a")},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.got, r.want);
    }
}

TEST(TextCodes, LengthsFollowTheGroupRule) {
    struct Row { size_t n; size_t base64; size_t sevenBit; };
    // The header takes 6 or 5 characters and the data its bits divided by 6 or 7, rounded up.
    // Seven bytes are 56 bits: 6 + 10 = 16 and 5 + 8 = 13.
    const Row rows[] = {{0, 6, 5}, {1, 8, 7}, {2, 9, 8}, {3, 10, 9}, {7, 16, 13}, {8, 17, 15}, {14, 25, 21}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        Bytes data(r.n, 0x5A);
        EXPECT_EQ(Base64(data).size(), r.base64);
        EXPECT_EQ(SevenBit(data).size(), r.sevenBit);
    }
}

TEST(TextCodes, RoundTripAndRefuseCutTexts) {
    for (size_t n : {0u, 1u, 2u, 3u, 6u, 7u, 8u, 100u, 4097u}) {
        Bytes data = codec_test::MakeData(n, codec_test::Shape::Random, uint32_t(n) + 11);
        struct Codec {
            const char* name;
            std::string text;
            int64_t (*decode)(const char*, size_t, uint8_t*, size_t);
        };
        const Codec codecs[] = {{"base64", Base64(data), DecodeBase64Text},
                                {"7-bit", SevenBit(data), Decode7BitText}};
        for (const Codec& c : codecs) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(n));
            EXPECT_EQ(c.decode(c.text.data(), c.text.size(), nullptr, 0), int64_t(n));
            // The 8 extra bytes are a guard that shows writing past n.
            Bytes out(n + 8, 0xA5);
            ASSERT_EQ(c.decode(c.text.data(), c.text.size(), out.data(), n), int64_t(n));
            EXPECT_EQ(Bytes(out.begin(), out.begin() + n), data);
            EXPECT_EQ(out[n], 0xA5);
            EXPECT_EQ(c.decode(c.text.data(), c.text.size() - 1, out.data(), n), -1);
            // Without this, n - 1 would wrap to a huge capacity for empty data.
            if (n) {
                EXPECT_EQ(c.decode(c.text.data(), c.text.size(), out.data(), n - 1), -1);
            }
        }
    }
}
