// The data archive format: the 64-byte header, the file, directory and
// name records of the header block, how a file's bytes are stored (LZ,
// Huffman, head-and-tail Huffman) and how names are compared.
// Called by the archive reader, the entry streams and the archive writer.
// Parsing takes fixed-size byte ranges the caller has already bounded;
// functions that take a size check against it and return false on a short
// or inconsistent record. All numbers little-endian. Pure, thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DuZiz {

constexpr size_t kArchiveHeaderSize = 64;
constexpr size_t kArchiveFileEntrySize = 72;
constexpr size_t kArchiveDirectoryEntrySize = 32;
constexpr uint64_t kArchiveNone = ~uint64_t(0);   // "not packed", "no parent"
constexpr uint16_t kArchiveVersion = 8;
constexpr uint32_t kArchiveFlagNoKey = 1;          // nothing is enciphered
constexpr uint32_t kArchiveFlagPlainHeader = 2;    // header block stored unpacked
constexpr uint8_t kArchiveHuffmanWhole = 255;
constexpr uint64_t kArchiveDirectoryAttribute = 0x10;
constexpr int kArchiveDefaultCodePage = 932;

struct ArchiveHeader {
    uint8_t magic[2];
    uint16_t version;
    uint32_t headerBlockSize;
    uint64_t dataStart;
    uint64_t nameTableStart;
    uint64_t fileTableOffset;
    uint64_t directoryTableOffset;
    uint32_t codePage;
    uint32_t flags;
    uint8_t huffmanKiB;
    uint8_t cipherParameters[15];
};

// "DX" with version 8, or the disguised form whose first four bytes sum to
// 0xF5 modulo 256.
bool IsArchiveHeaderAccepted(const uint8_t first4[4]);
ArchiveHeader ParseArchiveHeader(const uint8_t bytes[kArchiveHeaderSize]);
void StoreArchiveHeader(const ArchiveHeader& header, uint8_t bytes[kArchiveHeaderSize]);
// The code pages names may use; anything else (32765 included) reads as 932.
int EffectiveArchiveCodePage(uint32_t codePage);

struct ArchiveFileEntry {
    uint64_t nameOffset;
    uint64_t attributes;
    uint64_t creationTime;
    uint64_t lastAccessTime;
    uint64_t lastWriteTime;
    uint64_t dataOffset;    // a directory: offset of its record in the directory table
    uint64_t dataSize;
    uint64_t packedSize;    // kArchiveNone when not LZ-packed
    uint64_t huffmanSize;   // kArchiveNone when not Huffman-coded
    bool IsDirectory() const { return (attributes & kArchiveDirectoryAttribute) != 0; }
};
ArchiveFileEntry ParseArchiveFileEntry(const uint8_t bytes[kArchiveFileEntrySize]);
void StoreArchiveFileEntry(const ArchiveFileEntry& entry, uint8_t bytes[kArchiveFileEntrySize]);

struct ArchiveDirectoryEntry {
    uint64_t entryOffset;       // in the file table
    uint64_t parentOffset;      // in the directory table; kArchiveNone for the root
    uint64_t fileCount;
    uint64_t firstFileOffset;   // in the file table
};
ArchiveDirectoryEntry ParseArchiveDirectoryEntry(const uint8_t bytes[kArchiveDirectoryEntrySize]);
void StoreArchiveDirectoryEntry(const ArchiveDirectoryEntry& entry, uint8_t bytes[kArchiveDirectoryEntrySize]);

// How a file's bytes are stored, derived from its entry and HuffmanKiB.
struct ArchiveStoredLayout {
    bool lzPacked = false;
    bool huffman = false;
    bool headAndTail = false;      // only head and tail Huffman-coded
    uint64_t huffmanInput = 0;     // L: packed size, or the contents' size
    uint64_t huffmanDecoded = 0;   // what the Huffman block decodes to
    uint64_t middle = 0;           // head-and-tail: bytes stored as they are
    uint64_t storedSize = 0;       // bytes at DataStart + DataOffset
};
// False when the sizes cannot belong to one file (a packed size without
// room for the LZ header, a head-and-tail middle that overflows).
bool GetArchiveStoredLayout(const ArchiveFileEntry& entry, uint8_t huffmanKiB, ArchiveStoredLayout& out);

// Bytes of the character at `p` in `codePage` (1, 2 for double-byte lead
// bytes and UTF-16, 4 for UTF-32); never more than `left`.
size_t ArchiveCharBytes(int codePage, const uint8_t* p, size_t left);
// The value of that character's code unit when it is one unit (for the
// ASCII tests: separators, '.', letters), else 0x10000.
uint32_t ArchiveCharValue(int codePage, const uint8_t* p, size_t bytes);
// Unit size of the code page: 2 for UTF-16, 4 for UTF-32, else 1.
size_t ArchiveCodeUnitBytes(int codePage);

// A name prepared for lookup: its UpperName padded with zero bytes to the
// next multiple of 4 strictly above its length, its Parity and Length4.
constexpr size_t kArchiveNameMax = 1024;
struct ArchiveNameRecord {
    uint8_t upper[kArchiveNameMax + 4];
    uint16_t parity;
    uint16_t length4;
};
// Reads characters of `name` (at most `size` bytes) until the end, a zero
// character, a backslash or a slash; ASCII a-z become A-Z. `consumed`
// receives the bytes read, the separator excluded. False for a name above
// kArchiveNameMax bytes.
bool MakeArchiveNameRecord(int codePage, const uint8_t* name, size_t size, ArchiveNameRecord& out,
                           size_t* consumed);

// The name record stored at `offset` in a name table of `tableSize` bytes:
// its Length4, Parity and where UpperName and OriginalName begin. False
// when it does not fit.
struct ArchiveNameView {
    uint16_t length4;
    uint16_t parity;
    const uint8_t* upper;
    const uint8_t* original;
    size_t bytes() const { return size_t(length4) * 4; }
};
bool GetArchiveNameView(const uint8_t* table, uint64_t tableSize, uint64_t offset, ArchiveNameView& out);
bool ArchiveNameEquals(const ArchiveNameRecord& wanted, const ArchiveNameView& stored);

// Little-endian loads and stores shared by the readers and the writer.
inline uint16_t LoadLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t LoadLe64(const uint8_t* p) { return LoadLe32(p) | uint64_t(LoadLe32(p + 4)) << 32; }
inline void StoreLe16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void StoreLe32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }
inline void StoreLe64(uint8_t* p, uint64_t v) { for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i)); }

} // namespace DuZiz
