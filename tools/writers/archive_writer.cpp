/*
 * Builds a whole archive image in memory from a tree of folders and files. AddDirectory and
 * AddFile grow nodes_, where node 0 is the root and children are held as indexes; Finish turns
 * that tree into a header, the file data and a block of name, file and directory tables. File data
 * goes through LZ, then EncodeHuffman, then at most one of two ciphers, so a reader undoes them in
 * reverse. PackFolderToArchive fills the tree from disk. EncryptArchiveImage is a separate later
 * step on a finished image, from whose header it takes its parameters.
 */
#include "writers/archive_writer.h"
#include "core/string_functions.h"
#include "data/aes_ctr.h"
#include "data/archive_cipher.h"
#include "data/archive_format.h"
#include "data/archive_key.h"
#include "data/huffman_codec.h"
#include "data/lz_codec.h"
#include "data/text_encoding.h"
#include <windows.h>
#include <algorithm>
#include <cstring>

using namespace DuZiz;

namespace kivo_tools {
namespace {

constexpr size_t kKeyTextLimit = 2040;   // the reader's bound on a per-file key text

// Weights are 16-bit: counts are scaled down when one is above 65535,
// keeping every byte that occurs at weight 1 or more.
void WeightsOf(const uint8_t* data, size_t size, uint16_t weights[256]) {
    uint64_t counts[256] = {};
    for (size_t i = 0; i < size; ++i) ++counts[data[i]];
    uint64_t most = *std::max_element(counts, counts + 256);
    for (int i = 0; i < 256; ++i) {
        uint64_t w = counts[i];
        // The most frequent byte lands on exactly 65535. With most at 131070, a byte seen once
        // gives 65535 / 131070 = 0 and is raised to 1, while the test on w keeps absent bytes at
        // 0.
        if (most > 65535 && w) w = std::max<uint64_t>(1, w * 65535 / most);
        weights[i] = uint16_t(w);
    }
}

// Bits needed to hold v, at least 1: 0 gives 1, 255 gives 8, 256 gives 9. The w < 64 test comes
// first because shifting a 64-bit value by 64 is undefined. The result is 1 to 64, so width less
// one fits the 6-bit fields in EncodeHuffman.
int BitWidth(uint64_t v) {
    int w = 1;
    while (w < 64 && (v >> w)) ++w;
    return w;
}

// Code of each leaf in stream order (first bit in bit 0 of word 0).
struct LeafCode {
    // Four words hold 256 bits, enough for the deepest leaf: in a Huffman tree over 256 leaves
    // none lies deeper than 255.
    uint64_t bits[4] = {};
    int length = 0;
};

// Climbs from each leaf to the node whose parent is -1, noting 1 where a node is its parent's
// second child, then reverses the path. A leaf reached from the root by 1, 0, 0 is climbed as 0,
// 0, 1 and stored as bits = 1, length = 3.
void CodesOf(const HuffmanTree& tree, LeafCode codes[256]) {
    for (int leaf = 0; leaf < 256; ++leaf) {
        int path[256];
        int depth = 0;
        for (int n = leaf; tree.parent[n] != -1; n = tree.parent[n])
            path[depth++] = tree.child[tree.parent[n]][1] == n ? 1 : 0;
        LeafCode& c = codes[leaf];
        c.length = depth;
        for (int i = 0; i < depth; ++i)   // path is leaf-to-root; the code runs root-first
            if (path[depth - 1 - i]) c.bits[i / 64] |= uint64_t(1) << (i % 64);
    }
}

} // namespace

// The result is a bit-packed header followed by the codes. The header carries the input size, the
// code size in bytes and the 256 weights from which the tree can be rebuilt, so the tree here must
// be built from those same scaled weights and not from raw counts.
Bytes EncodeHuffman(const uint8_t* data, size_t size) {
    uint16_t weights[256];
    WeightsOf(data, size, weights);
    HuffmanTree tree;
    BuildHuffmanTree(weights, tree);
    LeafCode codes[256];
    CodesOf(tree, codes);

    uint64_t codeBits = 0;
    for (size_t i = 0; i < size; ++i) codeBits += uint64_t(codes[data[i]].length);
    const uint64_t codeBytes = (codeBits + 7) / 8;

    // 1024 bytes cover the largest header: two sizes of at most 6 + 64 bits and 256 weights of at
    // most 3 + 1 + 16 bits make 5260 bits, or 658 bytes. The stream is set up on this buffer, so
    // it is resized only after the last WriteBits.
    Bytes header(1024, 0);
    BitStream bits;
    InitBitStream(bits, header.data(), header.size(), true);
    WriteBits(bits, 6, uint64_t(BitWidth(size) - 1));
    WriteBits(bits, BitWidth(size), size);
    WriteBits(bits, 6, uint64_t(BitWidth(codeBytes) - 1));
    WriteBits(bits, BitWidth(codeBytes), codeBytes);
    uint16_t previous = 0;
    for (int i = 0; i < 256; ++i) {
        uint16_t w = weights[i];
        bool minus = i > 0 && w < previous;
        uint16_t value = i == 0 ? w : minus ? uint16_t(previous - w) : uint16_t(w - previous);
        // Each weight is stored as its change from the previous one, in 2k + 2 bits with the
        // smallest k that fits. Going from 10 to 3 gives value 7 with minus set; 7 does not fit 2
        // bits but fits 4, so k = 1. The largest k, 7, gives 16 bits, enough for a full weight.
        int k = 0;
        while (k < 7 && (value >> (2 * k + 2))) ++k;
        WriteBits(bits, 3, uint64_t(k));
        WriteBits(bits, 1, minus ? 1 : 0);
        WriteBits(bits, 2 * k + 2, value);
        previous = w;
    }
    header.resize(BitStreamBytes(bits));

    Bytes out(header.size() + codeBytes, 0);
    std::memcpy(out.data(), header.data(), header.size());
    uint8_t* p = out.data() + header.size();
    // Codes fill each byte from its low bit up. Fewer than 8 bits remain in acc between pieces, so
    // adding at most 32 keeps it below 40 and no bit is lost off the top.
    uint64_t acc = 0;
    int held = 0;
    for (size_t i = 0; i < size; ++i) {
        const LeafCode& c = codes[data[i]];
        for (int done = 0; done < c.length;) {
            int take = std::min(c.length - done, 32);
            uint64_t chunk = (c.bits[done / 64] >> (done % 64));
            if (done % 64 + take > 64) chunk |= c.bits[done / 64 + 1] << (64 - done % 64);
            chunk &= (uint64_t(1) << take) - 1;
            acc |= chunk << held;
            held += take;
            done += take;
            while (held >= 8) {
                *p++ = uint8_t(acc);
                acc >>= 8;
                held -= 8;
            }
        }
    }
    // The last partial byte keeps zeros in its unused high bits. The + 7 in codeBytes made room
    // for it: 13 code bits take 2 bytes.
    if (held) *p++ = uint8_t(acc);
    return out;
}

ArchiveWriter::ArchiveWriter(ArchiveWriterOptions options) : options_(std::move(options)) {
    // The root has an empty name and must exist before anything is added, because path walks start
    // at index 0.
    nodes_.push_back(Node{});
    nodes_[0].directory = true;
}

namespace {

// Converts a UTF-8 name to the archive's code page; 1200 puts the low byte first and 1201 the high
// byte. 32764 is converted through Windows code page 28605, while Finish still records 32764 in
// the header.
std::string ToCodePage(const std::string& utf8, uint32_t codePage) {
    if (codePage == 65001) return utf8;
    std::wstring w = Utf8ToWide(utf8);
    if (codePage == 1200 || codePage == 1201) {
        std::string out;
        for (wchar_t c : w) {
            uint8_t lo = uint8_t(c), hi = uint8_t(c >> 8);
            out += char(codePage == 1200 ? lo : hi);
            out += char(codePage == 1200 ? hi : lo);
        }
        return out;
    }
    UINT cp = codePage == 32764 ? 28605 : codePage;
    // The first call only measures. The length is passed explicitly, so no terminator is counted.
    int n = WideCharToMultiByte(cp, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(cp, 0, w.data(), int(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Runs on UTF-8 before conversion, where a slash or backslash byte can only be that character; in
// code page 932 the second byte of a character may equal a backslash. Empty parts are dropped, so
// "/a//b/" gives a and b.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

// Changes only a to z and keeps the length, which PutName relies on for its two equal slots. It
// steps by whole characters, so a trailing byte that happens to fall in a to z is left alone. A
// two-byte unit changes only if its high byte is 0: 61 00 becomes 41 00 in code page 1200.
std::string UpperAscii(std::string s, uint32_t codePage) {
    size_t unit = ArchiveCodeUnitBytes(EffectiveArchiveCodePage(codePage));
    for (size_t i = 0; i + unit <= s.size();) {
        size_t n = ArchiveCharBytes(EffectiveArchiveCodePage(codePage), reinterpret_cast<uint8_t*>(&s[i]),
                                    s.size() - i);
        if (n == 1 && s[i] >= 'a' && s[i] <= 'z') s[i] = char(s[i] - 'a' + 'A');
        if (n == 2 && unit == 2) {
            size_t lo = codePage == 1200 ? i : i + 1, hi = codePage == 1200 ? i + 1 : i;
            if (s[hi] == 0 && s[lo] >= 'a' && s[lo] <= 'z') s[lo] = char(s[lo] - 'a' + 'A');
        }
        // A character length of 0 still advances one byte, so the loop ends.
        i += n ? n : 1;
    }
    return s;
}

// Appends one record: the padded length in 4-byte units, a 16-bit wrapping sum of the upper-case
// bytes, the upper-case name, then the name as given.
void PutName(Bytes& table, const std::string& name, uint32_t codePage) {
    std::string upper = UpperAscii(name, codePage);
    // Rounds up to a multiple of 4 with at least one zero byte after the name: 5 bytes take 8, 4
    // also take 8, and the root's empty name takes 4.
    size_t padded = (name.size() + 4) & ~size_t(3);
    size_t at = table.size();
    table.resize(at + 4 + 2 * padded, 0);
    std::memcpy(&table[at + 4], upper.data(), upper.size());
    std::memcpy(&table[at + 4 + padded], name.data(), name.size());
    uint16_t parity = 0;
    for (size_t i = 0; i < padded; ++i) parity = uint16_t(parity + table[at + 4 + i]);
    StoreLe16(&table[at], uint16_t(padded / 4));
    StoreLe16(&table[at + 2], parity);
}

} // namespace

// Matches children by upper-case name, so Data and DATA are one folder under its first spelling.
// Returns -1 if a file holds the name. Nodes are referred to by index because push_back may move
// them in memory.
int ArchiveWriter::FindOrMakeDirectory(int parent, const std::string& name) {
    std::string upper = UpperAscii(name, options_.codePage);
    for (int c : nodes_[parent].children)
        if (UpperAscii(nodes_[c].name, options_.codePage) == upper) return nodes_[c].directory ? c : -1;
    Node n;
    n.name = name;
    n.directory = true;
    nodes_.push_back(n);
    nodes_[parent].children.push_back(int(nodes_.size() - 1));
    return int(nodes_.size() - 1);
}

// Adding a folder twice succeeds, as does a path with no parts, which adds nothing. After a clash
// with a file, the folders made earlier in the path stay in the tree.
bool ArchiveWriter::AddDirectory(const std::string& path) {
    int at = 0;
    for (const std::string& part : SplitPath(path)) {
        at = FindOrMakeDirectory(at, ToCodePage(part, options_.codePage));
        if (at < 0) return false;
    }
    return true;
}

// Creates missing parent folders, then refuses a last part already used by a file or folder,
// ignoring ASCII case. Parents made before a refusal remain.
bool ArchiveWriter::AddFile(const std::string& path, const Bytes& data, uint64_t writeTime) {
    std::vector<std::string> parts = SplitPath(path);
    if (parts.empty()) return false;
    int at = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        at = FindOrMakeDirectory(at, ToCodePage(parts[i], options_.codePage));
        if (at < 0) return false;
    }
    std::string name = ToCodePage(parts.back(), options_.codePage);
    std::string upper = UpperAscii(name, options_.codePage);
    for (int c : nodes_[at].children)
        if (UpperAscii(nodes_[c].name, options_.codePage) == upper) return false;
    Node n;
    n.name = name;
    n.data = data;
    n.writeTime = writeTime;
    nodes_.push_back(std::move(n));
    nodes_[at].children.push_back(int(nodes_.size() - 1));
    return true;
}

Bytes ArchiveWriter::Finish() const {
    const std::string keyString = options_.keyString.empty()
                                      ? std::string(kDefaultArchiveKeyString)
                                      : options_.keyString.substr(0, kArchiveKeyStringMax);
    // noKey turns off both ciphers, and an engine version replaces the key string, so engine and
    // keyed are never both true.
    const bool engine = IsEngineCipherVersion(options_.engineCipherVersion) && !options_.noKey;
    const bool keyed = !options_.noKey && !engine;
    const char* pass = options_.passString.empty() ? nullptr : options_.passString.c_str();
    uint8_t tables[kArchiveCipherTablesSize] = {};
    if (engine) {
        uint8_t keyBlock[kArchiveKeyBlockSize];
        BuildArchiveKeyBlock(pass, keyBlock);
        BuildArchiveCipherTables(options_.cipherParameters, options_.engineCipherVersion, pass, keyBlock, tables);
    }

    // Directories in breadth-first order; each directory's entries sit
    // together in the file table. File-table slot 0 names the root.
    std::vector<int> dirs{0};
    // Indexed loop, because dirs grows while it is being walked.
    for (size_t i = 0; i < dirs.size(); ++i)
        for (int c : nodes_[dirs[i]].children)
            if (nodes_[c].directory) dirs.push_back(c);
    std::vector<uint64_t> dirIndex(nodes_.size()), entryIndex(nodes_.size()), parentOf(nodes_.size(), 0);
    for (size_t i = 0; i < dirs.size(); ++i) dirIndex[dirs[i]] = i;
    uint64_t nextEntry = 1;
    std::vector<uint64_t> firstEntry(nodes_.size());
    // Numbers the children of each folder consecutively, so a folder needs only a first slot and a
    // count. Adding A/x and then f gives A slot 1, f slot 2 and x slot 3; the root starts at 1 and
    // A at 3. parentOf holds node indexes, not positions in dirs.
    for (int d : dirs) {
        firstEntry[d] = nextEntry;
        for (int c : nodes_[d].children) {
            entryIndex[c] = nextEntry++;
            parentOf[c] = uint64_t(d);
        }
    }

    Bytes names;
    std::vector<uint64_t> nameOffset(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) {
        nameOffset[i] = names.size();
        PutName(names, nodes_[i].name, options_.codePage);
    }

    Bytes image(kArchiveHeaderSize, 0);
    std::vector<ArchiveFileEntry> entries(nextEntry);
    {
        ArchiveFileEntry& root = entries[0];
        root = ArchiveFileEntry{};
        root.nameOffset = nameOffset[0];
        root.attributes = kArchiveDirectoryAttribute;
        root.dataOffset = 0;
        root.packedSize = root.huffmanSize = kArchiveNone;
    }
    for (size_t i = 1; i < nodes_.size(); ++i) {
        const Node& n = nodes_[i];
        ArchiveFileEntry& e = entries[entryIndex[i]];
        e = ArchiveFileEntry{};
        e.nameOffset = nameOffset[i];
        e.creationTime = e.lastAccessTime = e.lastWriteTime = n.writeTime;
        e.packedSize = e.huffmanSize = kArchiveNone;
        if (n.directory) {
            e.attributes = kArchiveDirectoryAttribute;
            e.dataOffset = dirIndex[i] * kArchiveDirectoryEntrySize;
            continue;
        }
        e.attributes = 0x20;   // archive bit, as files copied from disk carry
        e.dataSize = n.data.size();
        // Offsets count from the end of the header, matching dataStart below. An empty file stores
        // no bytes and shares its offset with whatever data follows.
        e.dataOffset = image.size() - kArchiveHeaderSize;

        Bytes stored = n.data;
        if (options_.lz != PackChoice::Never && !n.data.empty()) {
            Bytes packed(LzWorstCaseSize(n.data.size()));
            packed.resize(EncodeLz(n.data.data(), n.data.size(), packed.data()));
            if (options_.lz == PackChoice::Always || packed.size() < n.data.size()) {
                e.packedSize = packed.size();
                stored = std::move(packed);
            }
        }
        if (options_.huffman != PackChoice::Never && !stored.empty()) {
            // Only the first and last part are coded when the data is longer than two parts. With
            // huffmanKiB at 10, 30000 bytes give 20480 coded bytes, and the 9520 between them
            // follow uncoded. huffmanSize counts the coded bytes alone, so the start of the middle
            // can be found.
            const size_t part = size_t(options_.huffmanKiB) * 1024;
            Bytes input, middle;
            if (options_.huffmanKiB == kArchiveHuffmanWhole || stored.size() <= part * 2) {
                input = stored;
            } else {
                input.assign(stored.begin(), stored.begin() + part);
                input.insert(input.end(), stored.end() - part, stored.end());
                middle.assign(stored.begin() + part, stored.end() - part);
            }
            Bytes coded = EncodeHuffman(input.data(), input.size());
            if (options_.huffman == PackChoice::Always || coded.size() < input.size()) {
                e.huffmanSize = coded.size();
                coded.insert(coded.end(), middle.begin(), middle.end());
                stored = std::move(coded);
            }
        }
        if (keyed && !stored.empty()) {
            // Per-file key: the key string, then the upper-case names of the
            // file and of each folder above it up to the root.
            // The key takes the names' characters times the code page's
            // unit size, as the reader counts them.
            std::string names;
            // Joins names without separators: file x in folder A gives "XA". This names hides the
            // name table of the same name until the block ends.
            for (size_t at = i; at != 0; at = parentOf[at]) names += UpperAscii(nodes_[at].name, options_.codePage);
            if (names.size() > kKeyTextLimit - keyString.size()) names.resize(kKeyTextLimit - keyString.size());
            std::string fileKey = keyString + names;
            // CountChars gets a bare pointer, so the text needs zeros to stop at. They are added
            // after fileKey is built and stay out of the key.
            names.append(4, '\0');
            const size_t keyLength =
                keyString.size() + size_t(CountChars(EffectiveArchiveCodePage(options_.codePage), names.data())) *
                                        ArchiveCodeUnitBytes(EffectiveArchiveCodePage(options_.codePage));
            ArchiveKey key = MakeArchiveKey(fileKey.data(), keyLength);
            XorWithArchiveKey(stored.data(), stored.size(), e.dataSize, key);
        }
        // The cipher range starts at the unpacked size, not at the place in the image: a 5000-byte
        // file stored in 3000 bytes uses 5000 up to 8000.
        if (engine && !stored.empty())
            ArchiveCipherXor(stored.data(), tables, e.dataSize, e.dataSize + stored.size(), true);
        image.insert(image.end(), stored.begin(), stored.end());
    }

    Bytes files(entries.size() * kArchiveFileEntrySize);
    for (size_t i = 0; i < entries.size(); ++i) StoreArchiveFileEntry(entries[i], &files[i * kArchiveFileEntrySize]);
    Bytes dirTable(dirs.size() * kArchiveDirectoryEntrySize);
    for (size_t i = 0; i < dirs.size(); ++i) {
        int d = dirs[i];
        ArchiveDirectoryEntry r;
        // Links between tables are byte offsets, not indexes. The root uses file slot 0 and has
        // kArchiveNone as its parent.
        r.entryOffset = (d == 0 ? 0 : entryIndex[d]) * kArchiveFileEntrySize;
        r.parentOffset = d == 0 ? kArchiveNone : dirIndex[parentOf[d]] * kArchiveDirectoryEntrySize;
        r.fileCount = nodes_[d].children.size();
        r.firstFileOffset = firstEntry[d] * kArchiveFileEntrySize;
        StoreArchiveDirectoryEntry(r, &dirTable[i * kArchiveDirectoryEntrySize]);
    }
    Bytes block = names;
    block.insert(block.end(), files.begin(), files.end());
    block.insert(block.end(), dirTable.begin(), dirTable.end());

    ArchiveHeader h{};
    h.magic[0] = 'D';
    h.magic[1] = 'X';
    h.version = kArchiveVersion;
    // This is the block's size before packing. The two table offsets count from the start of the
    // unpacked block, whereas nameTableStart is a position in the image, just after the last
    // file's data.
    h.headerBlockSize = uint32_t(block.size());
    h.dataStart = kArchiveHeaderSize;
    h.nameTableStart = image.size();
    h.fileTableOffset = names.size();
    h.directoryTableOffset = names.size() + files.size();
    h.codePage = options_.codePage;
    h.flags = (keyed || engine ? 0 : kArchiveFlagNoKey) | (options_.packHeaderBlock ? 0 : kArchiveFlagPlainHeader) |
              uint32_t(options_.flagsGeneration) << 16;
    h.huffmanKiB = options_.huffmanKiB;
    if (engine) std::memcpy(h.cipherParameters, options_.cipherParameters, 15);

    Bytes storedBlock = block;
    // Unlike file data, the block is packed without comparing sizes, since the flag in the header
    // already promises both steps.
    if (options_.packHeaderBlock) {
        Bytes packed(LzWorstCaseSize(block.size()));
        packed.resize(EncodeLz(block.data(), block.size(), packed.data()));
        storedBlock = EncodeHuffman(packed.data(), packed.size());
    }
    if (keyed) {
        // Uses the key string alone: the names that go into the per-file keys are inside this
        // block and cannot be known before it is opened.
        ArchiveKey key = MakeArchiveKey(keyString.data(), keyString.size());
        XorWithArchiveKey(storedBlock.data(), storedBlock.size(), 0, key);
    }
    if (engine) ArchiveCipherXor(storedBlock.data(), tables, 0, storedBlock.size(), true);
    image.insert(image.end(), storedBlock.begin(), storedBlock.end());
    // Fills the space reserved at the front of image, once the offsets and sizes are known. The
    // header itself goes through neither cipher here.
    StoreArchiveHeader(h, image.data());
    return image;
}

namespace {
bool PackTree(ArchiveWriter& w, const std::wstring& folder, const std::string& prefix) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        std::wstring name = fd.cFileName;
        // In a do-while, continue goes to the FindNextFileW test, so the walk still moves on.
        if (name == L"." || name == L"..") continue;
        std::string path = prefix + WideToUtf8(name);
        uint64_t time = uint64_t(fd.ftLastWriteTime.dwHighDateTime) << 32 | fd.ftLastWriteTime.dwLowDateTime;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The folder is added before its contents, so empty folders get an entry too. ok comes
            // last in the chain: were it first, one earlier failure would skip the remaining
            // subfolders.
            ok = w.AddDirectory(path) && PackTree(w, folder + L"\\" + name, path + "/") && ok;
        } else {
            Bytes data;
            FILE* f = _wfopen((folder + L"\\" + name).c_str(), L"rb");
            if (!f) { ok = false; continue; }
            uint8_t buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
            fclose(f);
            ok = w.AddFile(path, data, time) && ok;
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return ok;
}
} // namespace

void EncryptArchiveImage(Bytes& image, int version, const std::string& passString) {
    // Tested before anything is read, since the code below takes header fields at fixed positions
    // and subtracts 64 from the size. An image that fails is left unchanged.
    if (image.size() < 2 * kArchiveHeaderSize || !IsEngineCipherVersion(version)) return;
    const char* pass = passString.empty() ? nullptr : passString.c_str();
    const uint64_t size = image.size();
    uint8_t parameters[15];
    // Bytes 49 to 63 lie outside the ranges changed below, so the parameters stay readable in the
    // result.
    std::memcpy(parameters, &image[49], 15);
    // The AES-CTR layer of 331 and 1010 over two ranges, the counter running
    // on from the first to the second: up to 1,024 bytes from position 64
    // (for 1010 no further than the name table), then the name table to the
    // end.
    if (version == 331 || version == 1010) {
        // Must be read before the header mask at the end, which covers this field.
        const uint64_t nameTable = LoadLe64(&image[16]);
        const uint64_t reach = version == 331 ? size : std::max<uint64_t>(nameTable, 64);
        // The max with 64 above keeps reach - 64 from wrapping. For 1010 with the name table at
        // 500, the first range is 436 bytes; for 331 with an image of 5000 bytes it is 1024.
        const uint64_t first = std::min<uint64_t>({reach - 64, 1024, size - 64});
        uint8_t key[16], counter[16];
        DeriveImageCipherKey(parameters, version, pass, key, counter);
        AesCtrContext aes;
        InitAesCtr(aes, key, counter);
        AesCtrCrypt(aes, &image[64], size_t(first));
        if (nameTable < size) AesCtrCrypt(aes, &image[size_t(nameTable)], size_t(size - nameTable));
    }
    // The table layer over positions 64 to size - 65.
    uint8_t keyBlock[kArchiveKeyBlockSize], tables[kArchiveCipherTablesSize];
    BuildArchiveKeyBlock(pass, keyBlock);
    BuildArchiveCipherTables(parameters, version, pass, keyBlock, tables);
    ArchiveCipherXor(image.data(), tables, 64, size - 64, false);
    // The header mask over the four 64-bit fields at 8, 16, 24 and 32: four
    // 15-bit values of the run-time generator each, first value highest,
    // the generator seeded with P12 x P7 + P0.
    uint32_t state = uint32_t(parameters[12]) * parameters[7] + parameters[0];
    auto next = [&state] {
        state = state * 214013u + 2531011u;
        return uint64_t(state >> 16 & 0x7FFF);
    };
    for (size_t field = 8; field <= 32; field += 8) {
        uint64_t mask = 0;
        // Each value has 15 bits in a 16-bit slot, so bits 15, 31, 47 and 63 of a field are left
        // as they were.
        for (int k = 0; k < 4; ++k) mask = mask << 16 | next();
        StoreLe64(&image[field], LoadLe64(&image[field]) ^ mask);
    }
}

bool PackFolderToArchive(const std::wstring& folder, const ArchiveWriterOptions& options, Bytes& out) {
    ArchiveWriter w(options);
    // One entry that fails makes the whole call fail, although the walk still visits the rest; out
    // is then left untouched.
    if (!PackTree(w, folder, "")) return false;
    out = w.Finish();
    return true;
}

} // namespace kivo_tools
