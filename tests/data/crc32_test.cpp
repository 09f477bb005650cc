/*
 * Checks Crc32Buffer against fixed checksums and shows that Crc32Update can carry a checksum from
 * one piece of the data to the next.
 */
#include "data/crc32.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

using namespace DuZiz;

TEST(Crc32Buffer, KnownValues) {
    struct Row { const char* name; std::string text; uint32_t want; };
    const Row rows[] = {
        {"check string", "123456789", 0xCBF43926u},
        {"nothing", "", 0u},
        {"one letter", "a", 0xE8B7BE43u},
        {"sentence", "The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Crc32Buffer(r.text.data(), r.text.size()), r.want);
    }
}

TEST(Crc32Buffer, UpdateInPiecesEqualsWhole) {
    std::string text = "The quick brown fox jumps over the lazy dog";
    // Both ends are included, so each piece is empty once, and an empty piece must leave the value
    // as it was.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        uint32_t c = Crc32Update(0, text.data(), cut);
        c = Crc32Update(c, text.data() + cut, text.size() - cut);
        EXPECT_EQ(c, 0x414FA339u) << cut;
    }
}
