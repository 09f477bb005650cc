/*
 * Checks the byte-level rules of the archive format: which four leading bytes pass as a header,
 * which code page a stored number stands for, and how headers, name records and stored sizes are
 * laid out. The tests share no state and touch no files. Where a test runs a table of cases, each
 * row is named through SCOPED_TRACE so that a failure tells which one broke.
 */
#include "data/archive_format.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>

using namespace DuZiz;

TEST(ArchiveHeader, Acceptance) {
    struct Row { const char* name; uint8_t bytes[4]; bool accepted; };
    // There are two ways in: DX with version 8, or four bytes that sum to 0xF5 modulo 256. 0x62 +
    // 0x10 + 0x20 + 0x63 is 0xF5, and 0xFF + 0xFF + 0xF7 is 0x2F5, whose low byte is 0xF5.
    const Row rows[] = {
        {"DX version 8", {'D', 'X', 8, 0}, true},
        {"DX version 7", {'D', 'X', 7, 0}, false},
        {"disguised, sum 0xF5", {0x62, 0x10, 0x20, 0x63}, true},
        {"sum 0xF4", {0x62, 0x10, 0x20, 0x62}, false},
        {"sum wraps to 0xF5", {0xFF, 0xFF, 0xF7, 0x00}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(IsArchiveHeaderAccepted(r.bytes), r.accepted);
    }
}

TEST(ArchiveHeader, CodePages) {
    EXPECT_EQ(EffectiveArchiveCodePage(32765), 932);
    // 12345 falls back to 932 just as 32765 does, while the neighbours 32764 and 32766 come
    // through unchanged.
    EXPECT_EQ(EffectiveArchiveCodePage(12345), 932);
    for (uint32_t cp : {932u, 936u, 949u, 950u, 1200u, 1201u, 1252u, 32764u, 32766u, 32767u, 65001u})
        EXPECT_EQ(EffectiveArchiveCodePage(cp), int(cp));
}

TEST(ArchiveHeader, StoreAndParseAgree) {
    ArchiveHeader h{};
    h.magic[0] = 'D'; h.magic[1] = 'X';
    h.version = 8;
    h.headerBlockSize = 0x01020304;
    h.dataStart = 0x1122334455667788ull;
    h.nameTableStart = 64;
    h.fileTableOffset = 5;
    h.directoryTableOffset = 6;
    h.codePage = 65001;
    // The shift binds before the or, so 3 fills the low half of the word and 314 the high half.
    h.flags = 3 | 314u << 16;
    h.huffmanKiB = 7;
    for (int i = 0; i < 15; ++i) h.cipherParameters[i] = uint8_t(i + 1);
    uint8_t b[64];
    StoreArchiveHeader(h, b);
    EXPECT_EQ(b[8], 0x88);   // little-endian
    EXPECT_EQ(b[15], 0x11);
    EXPECT_EQ(b[48], 7);
    // The 15 cipher parameters take bytes 49 to 63, so the last of them ends the 64-byte header.
    EXPECT_EQ(b[63], 15);
    ArchiveHeader back = ParseArchiveHeader(b);
    EXPECT_EQ(std::memcmp(&back, &h, sizeof h), 0);
}

TEST(ArchiveNameRecord, PaddingParityAndUpperCase) {
    struct Row { const char* name; std::string text; int codePage; uint16_t length4; std::string upper; size_t consumed; };
    // At least one zero byte follows the text, and length4 counts four-byte units of the padded
    // name: 3 bytes fit one unit, 4 bytes need two. The consumed count stops before the separator.
    const Row rows[] = {
        {"four bytes get four zero bytes", "abcd", 932, 2, std::string("ABCD\0\0\0\0", 8), 4},
        {"three bytes get one", "x.y", 932, 1, std::string("X.Y\0", 4), 3},
        {"stops at a backslash", "Sub\\file", 932, 1, std::string("SUB\0", 4), 3},
        {"stops at a slash", "Sub/file", 932, 1, std::string("SUB\0", 4), 3},
        {"non-ASCII stays", "\xC3\xA9t\xC3\xA9", 65001, 2, std::string("\xC3\xA9T\xC3\xA9\0\0\0", 8), 5},
        // 0x83 0x5C is one Shift-JIS character whose second byte is a backslash.
        {"double-byte character hides a backslash", "\x83\x5C" "a", 932, 1, std::string("\x83\x5C" "A\0", 4), 3},
        {"UTF-16 letters", std::string("a\0/\0", 4), 1200, 1, std::string("A\0\0\0", 4), 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ArchiveNameRecord rec;
        size_t consumed = 0;
        ASSERT_TRUE(MakeArchiveNameRecord(r.codePage, reinterpret_cast<const uint8_t*>(r.text.data()), r.text.size(),
                                          rec, &consumed));
        EXPECT_EQ(rec.length4, r.length4);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(rec.upper), rec.length4 * 4u), r.upper);
        EXPECT_EQ(consumed, r.consumed);
        uint16_t parity = 0;
        // Parity is the 16-bit sum of the padded upper-case bytes. ABCD gives 0x41 + 0x42 + 0x43 +
        // 0x44 = 0x10A, and the padding adds nothing.
        for (unsigned char c : r.upper) parity = uint16_t(parity + c);
        EXPECT_EQ(rec.parity, parity);
    }
    std::string tooLong(1025, 'a');
    ArchiveNameRecord rec;
    EXPECT_FALSE(MakeArchiveNameRecord(932, reinterpret_cast<const uint8_t*>(tooLong.data()), tooLong.size(), rec,
                                       nullptr));
}

TEST(ArchiveStoredLayout, HuffmanHeadAndTail) {
    struct Row { const char* name; uint64_t dataSize, packed, huffman; uint8_t kib; bool headAndTail; uint64_t stored; };
    // Only head and tail are coded when the input of the Huffman stage is longer than twice the
    // KiB figure. At 2 KiB the limit is 4096: LZ leaves 5000 bytes, so 904 middle bytes stay
    // uncoded and 1500 + 904 = 2404 are stored.
    const Row rows[] = {
        {"plain", 100, kArchiveNone, kArchiveNone, 255, false, 100},
        {"LZ only", 100, 40, kArchiveNone, 255, false, 40},
        {"whole Huffman", 100, kArchiveNone, 70, 255, false, 70},
        {"1 KiB, exactly 2048: whole", 2048, kArchiveNone, 900, 1, false, 900},
        {"1 KiB, 2049: head and tail with a 1-byte middle", 2049, kArchiveNone, 900, 1, true, 901},
        {"LZ then head and tail", 9000, 5000, 1500, 2, true, 1500 + 5000 - 4096},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ArchiveFileEntry e{};
        e.dataSize = r.dataSize;
        e.packedSize = r.packed;
        e.huffmanSize = r.huffman;
        ArchiveStoredLayout l;
        ASSERT_TRUE(GetArchiveStoredLayout(e, r.kib, l));
        EXPECT_EQ(l.headAndTail, r.headAndTail);
        EXPECT_EQ(l.storedSize, r.stored);
    }
    ArchiveFileEntry bad{};
    bad.packedSize = 8;   // below the LZ header
    bad.huffmanSize = kArchiveNone;
    ArchiveStoredLayout l;
    EXPECT_FALSE(GetArchiveStoredLayout(bad, 255, l));
}
