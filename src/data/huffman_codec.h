// The archive's Huffman code over bytes: a header of the decoded size and
// 256 byte weights, then the code bits. Also the bit stream the header
// uses and the tree rule the archive writer must share with the decoder.
// Called by the archive reader and entry streams (decode) and by the
// archive writer of tools/ (tree and bit stream).
// Bad input: every header field and code bit is read inside the given
// bytes; a block that claims more output than the destination holds, or
// more symbols than it has code bits, or whose code bits run out, gives -1
// without writing past `destinationSize`.
// Pure and thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DuZiz {

// Bits written and read most significant first within each byte. Reading
// past the end yields zero bits and sets `overrun`.
struct BitStream {
    uint8_t* buffer = nullptr;
    size_t size = 0;          // bytes readable or writable
    uint64_t position = 0;    // in bits
    bool overrun = false;
};
void InitBitStream(BitStream& stream, uint8_t* buffer, size_t size, bool clear);
uint64_t ReadBits(BitStream& stream, int count);                 // count 0..64
void WriteBits(BitStream& stream, int count, uint64_t value);    // buffer zeroed beforehand
size_t BitStreamBytes(const BitStream& stream);                  // a started byte counts

// The tree of the 256 byte weights: nodes 0-255 are the leaves, 256-510 are
// made in order and 510 is the root. Each step joins the two parentless
// nodes of least weight met first in index order (a later node replaces one
// only when strictly lighter); the lighter is child 0 (branch bit 0).
struct HuffmanTree {
    static constexpr int kNodes = 511;
    static constexpr int kRoot = 510;
    uint32_t weight[kNodes];
    int16_t parent[kNodes];     // -1 for the root
    int16_t child[kNodes][2];   // -1 for leaves
};
void BuildHuffmanTree(const uint16_t weights[256], HuffmanTree& tree);

// Header of a block: decoded size, byte weights and where the code bits
// begin. False when the header does not fit in `size` bytes.
struct HuffmanHeader {
    uint64_t decodedSize = 0;
    uint16_t weights[256] = {};
    size_t codeStart = 0;   // byte offset of the code bits
};
bool ReadHuffmanHeader(const uint8_t* source, size_t size, HuffmanHeader& header);

// With a null destination: the decoded size from the header. With one of at
// least that size: decodes and returns the decoded size. -1 on a bad block.
int64_t DecodeHuffman(const uint8_t* source, size_t sourceSize, uint8_t* destination,
                      size_t destinationSize);

} // namespace DuZiz
