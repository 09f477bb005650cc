#include "data/huffman_codec.h"
#include <cstring>

namespace DuZiz {

void InitBitStream(BitStream& stream, uint8_t* buffer, size_t size, bool clear) {
    stream.buffer = buffer;
    stream.size = size;
    stream.position = 0;
    stream.overrun = false;
    if (clear && size) buffer[0] = 0;
}

uint64_t ReadBits(BitStream& stream, int count) {
    uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        uint64_t byte = stream.position >> 3;
        unsigned bit = 0;
        if (byte < stream.size)
            bit = (stream.buffer[byte] >> (7 - (stream.position & 7))) & 1;
        else
            stream.overrun = true;
        value = value << 1 | bit;
        ++stream.position;
    }
    return value;
}

void WriteBits(BitStream& stream, int count, uint64_t value) {
    for (int i = count - 1; i >= 0; --i) {
        uint64_t byte = stream.position >> 3;
        if (byte >= stream.size) {
            stream.overrun = true;
            return;
        }
        if ((value >> i) & 1) stream.buffer[byte] |= uint8_t(0x80 >> (stream.position & 7));
        ++stream.position;
    }
}

size_t BitStreamBytes(const BitStream& stream) { return size_t((stream.position + 7) >> 3); }

void BuildHuffmanTree(const uint16_t weights[256], HuffmanTree& tree) {
    for (int i = 0; i < HuffmanTree::kNodes; ++i) {
        tree.weight[i] = i < 256 ? weights[i] : 0;
        tree.parent[i] = -1;
        tree.child[i][0] = tree.child[i][1] = -1;
    }
    for (int made = 256; made < HuffmanTree::kNodes; ++made) {
        int smallest = -1, next = -1;
        for (int i = 0; i < made; ++i) {
            if (tree.parent[i] != -1) continue;
            if (smallest < 0) {
                smallest = i;
            } else if (next < 0) {
                next = i;   // the second one met, whatever its weight
            } else if (tree.weight[i] < tree.weight[smallest]) {
                next = smallest;
                smallest = i;
            } else if (tree.weight[i] < tree.weight[next]) {
                next = i;
            }
        }
        tree.weight[made] = tree.weight[smallest] + tree.weight[next];
        tree.child[made][0] = int16_t(smallest);
        tree.child[made][1] = int16_t(next);
        tree.parent[smallest] = tree.parent[next] = int16_t(made);
    }
}

bool ReadHuffmanHeader(const uint8_t* source, size_t size, HuffmanHeader& header) {
    BitStream bits;
    InitBitStream(bits, const_cast<uint8_t*>(source), size, false);
    int width = int(ReadBits(bits, 6)) + 1;
    header.decodedSize = ReadBits(bits, width);
    width = int(ReadBits(bits, 6)) + 1;
    ReadBits(bits, width);   // the coded size; nothing depends on it
    uint16_t previous = 0;
    for (int i = 0; i < 256; ++i) {
        int k = int(ReadBits(bits, 3));
        bool minus = ReadBits(bits, 1) != 0;
        uint16_t value = uint16_t(ReadBits(bits, 2 * k + 2));
        if (i == 0)
            header.weights[i] = value;
        else
            header.weights[i] = minus ? uint16_t(previous - value) : uint16_t(previous + value);
        previous = header.weights[i];
    }
    header.codeStart = BitStreamBytes(bits);
    return !bits.overrun;
}

namespace {

constexpr int kTableBits = 11;

// One lookup resolves up to kTableBits code bits. An entry holds one or two
// whole codes (their bytes, the bits of both and of the first), or, when
// the first code is longer, the inner node reached after kTableBits bits:
//   bits 0-4 bits taken (first, so that the shift needs no extraction),
//   5-9 bits of the first code, 10-11 codes (0: inner), 16-23 first byte
//   (or 16-24 the inner node), 24-31 second byte.
using TableEntry = uint32_t;

TableEntry Entry(unsigned symbols, unsigned bits, unsigned firstBits, unsigned codes) {
    return TableEntry(bits | firstBits << 5 | codes << 10 | symbols << 16);
}
inline unsigned Codes(TableEntry e) { return (e >> 10) & 3; }

// Code bits are read least significant first: bit j of an index is branch
// j, so every index with these low bits lands on the same entry.
void Fill(TableEntry* table, unsigned code, int bits, TableEntry e) {
    for (unsigned i = code; i < (1u << kTableBits); i += 1u << bits) table[i] = e;
}

// After a first code of `firstBits` bits, the codes that still fit.
void FillSecond(const HuffmanTree& tree, TableEntry* table, int node, unsigned code, int depth, int first,
                int firstBits) {
    const int total = firstBits + depth;
    if (node < 256) {
        Fill(table, code, total, Entry(unsigned(first) | unsigned(node) << 8, total, firstBits, 2));
        return;
    }
    if (total == kTableBits) {
        Fill(table, code, total, Entry(unsigned(first), firstBits, firstBits, 1));
        return;
    }
    FillSecond(tree, table, tree.child[node][0], code, depth + 1, first, firstBits);
    FillSecond(tree, table, tree.child[node][1], code | 1u << total, depth + 1, first, firstBits);
}

void FillTable(const HuffmanTree& tree, int node, unsigned code, int depth, TableEntry* table) {
    if (node < 256) {
        FillSecond(tree, table, HuffmanTree::kRoot, code, 0, node, depth);
        return;
    }
    if (depth == kTableBits) {
        Fill(table, code, depth, Entry(unsigned(node), kTableBits, kTableBits, 0));
        return;
    }
    FillTable(tree, tree.child[node][0], code, depth + 1, table);
    FillTable(tree, tree.child[node][1], code | 1u << depth, depth + 1, table);
}

} // namespace

int64_t DecodeHuffman(const uint8_t* source, size_t sourceSize, uint8_t* destination,
                      size_t destinationSize) {
    if (!source) return -1;
    HuffmanHeader header;
    if (!ReadHuffmanHeader(source, sourceSize, header)) return -1;
    if (!destination) return header.decodedSize > uint64_t(INT64_MAX) ? -1 : int64_t(header.decodedSize);
    const size_t codeBytes = sourceSize - header.codeStart;
    // Every code is at least one bit long (the root has two children).
    if (header.decodedSize > destinationSize || header.decodedSize > uint64_t(codeBytes) * 8) return -1;
    const size_t count = size_t(header.decodedSize);

    HuffmanTree tree;
    BuildHuffmanTree(header.weights, tree);
    TableEntry table[1u << kTableBits];
    FillTable(tree, HuffmanTree::kRoot, 0, 0, table);

    const uint8_t* const codeStart = source + header.codeStart;
    const uint8_t* in = codeStart;
    const uint8_t* const inEnd = source + sourceSize;
    uint32_t buffer = 0;   // pending bits, next bit in bit 0
    int held = 0;
    uint32_t padding = 0;  // zero bits supplied past the block
    constexpr uint32_t kMask = (1u << kTableBits) - 1;
    auto refill = [&] {
        if (inEnd - in >= 4) {
            // Take whole bytes up to 24..31 held bits; bits above are the
            // next byte's, which the next refill ORs in again unchanged.
            uint32_t v;
            std::memcpy(&v, in, 4);
            buffer |= v << held;
            in += (31 - held) >> 3;
            held |= 24;
        } else {
            while (held <= 24) {
                if (in < inEnd) {
                    buffer |= uint32_t(*in++) << held;
                } else {
                    padding += 8;
                }
                held += 8;
            }
        }
    };
    auto walk = [&](int node) {
        while (node >= 256) {
            if (held == 0) refill();
            node = tree.child[node][buffer & 1];
            buffer >>= 1;
            --held;
        }
        return uint8_t(node);
    };
    uint8_t* out = destination;
    uint8_t* const outEnd = destination + count;
    // After a refill at least 24 bits are held: decode while a whole table
    // index is held and two bytes of room are left, then refill again.
    while (outEnd - out >= 2) {
        refill();
        do {
            const TableEntry e = table[buffer & kMask];
            buffer >>= e & 31;
            held -= int(e & 31);
            if (__builtin_expect(Codes(e) != 0, 1)) {
                const uint16_t pair = uint16_t(e >> 16);
                std::memcpy(out, &pair, 2);   // the second byte is overwritten when unused
                out += Codes(e);
            } else {
                *out++ = walk(int(e >> 16));
            }
        } while (held >= kTableBits && outEnd - out >= 2);
        // A block whose bits ran out stops here, before it fills the output
        // from padding.
        if (padding && uint64_t(in - codeStart) * 8 + padding - uint64_t(held) > uint64_t(codeBytes) * 8) return -1;
    }
    if (out < outEnd) {   // the last byte: its first code only
        if (held < kTableBits) refill();
        const TableEntry e = table[buffer & kMask];
        const unsigned bits = Codes(e) ? (e >> 5) & 31 : kTableBits;
        buffer >>= bits;
        held -= int(bits);
        *out++ = Codes(e) ? uint8_t(e >> 16) : walk(int(e >> 16));
    }
    // Bits taken: whole bytes read plus zero padding, less what is held.
    const uint64_t consumed = uint64_t(in - codeStart) * 8 + padding - uint64_t(held);
    if (consumed > uint64_t(codeBytes) * 8) return -1;   // ran past the block
    return int64_t(count);
}

} // namespace DuZiz
