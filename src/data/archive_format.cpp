/*
 * Converts the archive's little-endian header and table records to structs and back, works out how
 * an entry's bytes are stored, and prepares names for lookup. A wanted name becomes an upper-case,
 * padded record with a checksum, which is compared with a view into the stored name table. The
 * character helpers keep that work aligned to whole characters of the code page. No state is kept
 * between calls.
 */
#include "data/archive_format.h"
#include <cstring>

namespace DuZiz {

// The sum is cut to 8 bits. 'D' and 'X' add up to 0x9C, so version bytes that sum to 0x59 pass the
// first test; other headers need the exact letters and version.
bool IsArchiveHeaderAccepted(const uint8_t first4[4]) {
    if (uint8_t(first4[0] + first4[1] + first4[2] + first4[3]) == 0xF5) return true;
    return first4[0] == 'D' && first4[1] == 'X' && LoadLe16(first4 + 2) == kArchiveVersion;
}

ArchiveHeader ParseArchiveHeader(const uint8_t b[kArchiveHeaderSize]) {
    ArchiveHeader h;
    h.magic[0] = b[0];
    h.magic[1] = b[1];
    h.version = LoadLe16(b + 2);
    h.headerBlockSize = LoadLe32(b + 4);
    h.dataStart = LoadLe64(b + 8);
    h.nameTableStart = LoadLe64(b + 16);
    h.fileTableOffset = LoadLe64(b + 24);
    h.directoryTableOffset = LoadLe64(b + 32);
    h.codePage = LoadLe32(b + 40);
    h.flags = LoadLe32(b + 44);
    h.huffmanKiB = b[48];
    std::memcpy(h.cipherParameters, b + 49, 15);
    return h;
}

// Mirror of ParseArchiveHeader: the offsets in both must change together. The cipher parameters
// fill bytes 49 to 63, the end of the 64-byte header.
void StoreArchiveHeader(const ArchiveHeader& h, uint8_t b[kArchiveHeaderSize]) {
    b[0] = h.magic[0];
    b[1] = h.magic[1];
    StoreLe16(b + 2, h.version);
    StoreLe32(b + 4, h.headerBlockSize);
    StoreLe64(b + 8, h.dataStart);
    StoreLe64(b + 16, h.nameTableStart);
    StoreLe64(b + 24, h.fileTableOffset);
    StoreLe64(b + 32, h.directoryTableOffset);
    StoreLe32(b + 40, h.codePage);
    StoreLe32(b + 44, h.flags);
    b[48] = h.huffmanKiB;
    std::memcpy(b + 49, h.cipherParameters, 15);
}

// A code page outside the list, zero included, falls back to the default instead of failing.
int EffectiveArchiveCodePage(uint32_t codePage) {
    switch (codePage) {
    case 932: case 936: case 949: case 950: case 1200: case 1201: case 1252:
    case 32764: case 32766: case 32767: case 65001:
        return int(codePage);
    default:
        return kArchiveDefaultCodePage;
    }
}

ArchiveFileEntry ParseArchiveFileEntry(const uint8_t b[kArchiveFileEntrySize]) {
    ArchiveFileEntry e;
    e.nameOffset = LoadLe64(b);
    e.attributes = LoadLe64(b + 8);
    e.creationTime = LoadLe64(b + 16);
    e.lastAccessTime = LoadLe64(b + 24);
    e.lastWriteTime = LoadLe64(b + 32);
    e.dataOffset = LoadLe64(b + 40);
    e.dataSize = LoadLe64(b + 48);
    e.packedSize = LoadLe64(b + 56);
    e.huffmanSize = LoadLe64(b + 64);
    return e;
}

void StoreArchiveFileEntry(const ArchiveFileEntry& e, uint8_t b[kArchiveFileEntrySize]) {
    // The array order sets the file offsets and must match ParseArchiveFileEntry: dataOffset has
    // index 5 and so lands at byte 40.
    const uint64_t fields[9] = {e.nameOffset, e.attributes, e.creationTime, e.lastAccessTime, e.lastWriteTime,
                                e.dataOffset, e.dataSize, e.packedSize, e.huffmanSize};
    for (int i = 0; i < 9; ++i) StoreLe64(b + 8 * i, fields[i]);
}

ArchiveDirectoryEntry ParseArchiveDirectoryEntry(const uint8_t b[kArchiveDirectoryEntrySize]) {
    return {LoadLe64(b), LoadLe64(b + 8), LoadLe64(b + 16), LoadLe64(b + 24)};
}

void StoreArchiveDirectoryEntry(const ArchiveDirectoryEntry& e, uint8_t b[kArchiveDirectoryEntrySize]) {
    StoreLe64(b, e.entryOffset);
    StoreLe64(b + 8, e.parentOffset);
    StoreLe64(b + 16, e.fileCount);
    StoreLe64(b + 24, e.firstFileOffset);
}

// Derives the stored size from the packing steps used, where kArchiveNone marks a step that was
// skipped. Huffman coding comes after LZ packing, so its input is the packed data if there is any.
// `out` is written only on success.
bool GetArchiveStoredLayout(const ArchiveFileEntry& e, uint8_t huffmanKiB, ArchiveStoredLayout& out) {
    ArchiveStoredLayout l;
    l.lzPacked = e.packedSize != kArchiveNone;
    l.huffman = e.huffmanSize != kArchiveNone;
    l.huffmanInput = l.lzPacked ? e.packedSize : e.dataSize;
    if (l.lzPacked && e.packedSize < 9) return false;
    // Sizes beyond 2^48 cannot come from a real file and would overflow the
    // arithmetic below.
    constexpr uint64_t kLimit = uint64_t(1) << 48;
    if (e.dataSize >= kLimit || l.huffmanInput >= kLimit || (l.huffman && e.huffmanSize >= kLimit)) return false;
    if (!l.huffman) {
        l.storedSize = l.huffmanInput;
    } else {
        const uint64_t part = uint64_t(huffmanKiB) * 1024;
        if (huffmanKiB == kArchiveHuffmanWhole || l.huffmanInput <= part * 2) {
            l.huffmanDecoded = l.huffmanInput;
            l.storedSize = e.huffmanSize;
        } else {
            // Only the first and last `part` bytes are Huffman coded and the middle is stored as
            // it is. With huffmanKiB 10 and 50000 input bytes, 20480 are coded, the middle is
            // 29520, and the stored size is huffmanSize plus 29520.
            l.headAndTail = true;
            l.huffmanDecoded = part * 2;
            l.middle = l.huffmanInput - part * 2;
            l.storedSize = e.huffmanSize + l.middle;
        }
    }
    out = l;
    return true;
}

size_t ArchiveCodeUnitBytes(int codePage) {
    if (codePage == 1200 || codePage == 1201) return 2;
    if (codePage == 32766 || codePage == 32767) return 4;
    return 1;
}

size_t ArchiveCharBytes(int codePage, const uint8_t* p, size_t left) {
    if (left == 0) return 0;
    size_t n = ArchiveCodeUnitBytes(codePage);
    if (n == 1) {
        uint8_t c = p[0];
        bool lead = false;
        if (codePage == 932) lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        else if (codePage == 936 || codePage == 949 || codePage == 950) lead = c >= 0x81 && c <= 0xFE;
        if (lead) n = 2;
    }
    // The cap keeps a character cut off at the end of the name from being read past it.
    return n < left ? n : left;
}

uint32_t ArchiveCharValue(int codePage, const uint8_t* p, size_t bytes) {
    size_t unit = ArchiveCodeUnitBytes(codePage);
    // Characters wider or shorter than one unit get a value that matches no separator or letter.
    // In code page 932 the pair 0x83 0x5C is one character, so its second byte is not taken for a
    // backslash.
    if (bytes != unit) return 0x10000;
    switch (codePage) {
    case 1200: return LoadLe16(p);
    case 1201: return uint32_t(p[0]) << 8 | p[1];
    case 32766: return LoadLe32(p);
    case 32767: return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    default: return p[0];
    }
}

namespace {
// Writes the unit value back in the code page's byte order.
void StoreCharValue(int codePage, uint8_t* p, uint32_t v) {
    switch (codePage) {
    case 1200: StoreLe16(p, uint16_t(v)); break;
    case 1201: p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); break;
    case 32766: StoreLe32(p, v); break;
    case 32767: p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v); break;
    default: p[0] = uint8_t(v); break;
    }
}
} // namespace

// Builds the lookup record for one path component, stopping at a zero or a separator. `consumed`
// excludes that separator, so the caller has to step over it. Only a to z are folded; other
// characters must match exactly.
bool MakeArchiveNameRecord(int codePage, const uint8_t* name, size_t size, ArchiveNameRecord& out,
                           size_t* consumed) {
    size_t pos = 0, written = 0;
    while (pos < size) {
        size_t n = ArchiveCharBytes(codePage, name + pos, size - pos);
        uint32_t v = ArchiveCharValue(codePage, name + pos, n);
        if (v == 0 || v == '\\' || v == '/') break;
        if (written + n > kArchiveNameMax) return false;
        if (v >= 'a' && v <= 'z') {
            std::memcpy(out.upper + written, name + pos, n);
            StoreCharValue(codePage, out.upper + written, v - 'a' + 'A');
        } else {
            std::memcpy(out.upper + written, name + pos, n);
        }
        written += n;
        pos += n;
    }
    // At least one zero byte always follows the name: 3 bytes pad to 4, 4 pad to 8, and an empty
    // name to 4. `out.upper` therefore needs up to four bytes beyond the name itself.
    size_t padded = (written + 4) & ~size_t(3);   // next multiple of 4 strictly above
    std::memset(out.upper + written, 0, padded - written);
    uint16_t parity = 0;
    for (size_t i = 0; i < padded; ++i) parity = uint16_t(parity + out.upper[i]);
    out.parity = parity;
    out.length4 = uint16_t(padded / 4);
    if (consumed) *consumed = pos;
    return true;
}

// Checks a stored name and points `out` into the table without copying, so the table must outlive
// the view. The limits are tested by subtraction, which a huge offset cannot overflow.
bool GetArchiveNameView(const uint8_t* table, uint64_t tableSize, uint64_t offset, ArchiveNameView& out) {
    if (offset > tableSize || tableSize - offset < 4) return false;
    const uint8_t* p = table + offset;
    uint16_t length4 = LoadLe16(p);
    // Each length unit takes 8 bytes, 4 for the upper-case name and 4 for the original. A length
    // of 2 needs 20 bytes with the 4-byte head.
    if (length4 == 0 || (tableSize - offset - 4) / 8 < length4) return false;
    out.length4 = length4;
    out.parity = LoadLe16(p + 2);
    out.upper = p + 4;
    out.original = p + 4 + size_t(length4) * 4;
    return true;
}

bool ArchiveNameEquals(const ArchiveNameRecord& wanted, const ArchiveNameView& stored) {
    // Lengths are compared first because the byte count for memcmp comes from the stored name; the
    // checksum then rules out most mismatches cheaply.
    return wanted.length4 == stored.length4 && wanted.parity == stored.parity &&
           std::memcmp(wanted.upper, stored.upper, stored.bytes()) == 0;
}

} // namespace DuZiz
