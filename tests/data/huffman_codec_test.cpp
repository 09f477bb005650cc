/*
 * Checks Huffman coding from the tree up: exact codes for a small alphabet, exact code bits for
 * one word, then decoding of hand-built blocks and round trips through the encoder. Decodes that
 * produce output go through one helper with guard bytes behind the destination, so an overrun
 * shows up even when the returned size looks right. Hand-built blocks reach states such as false
 * sizes or missing code bits. A fixed random seed drives the damaged-block test.
 */
#include "data/huffman_codec.h"
#include "writers/archive_writer.h"
#include "codec_test_util.h"
#include <gtest/gtest.h>
#include <string>

using namespace DuZiz;
using codec_test::Bytes;
using codec_test::Shape;

namespace {

// Climbs parent links until the node whose parent is -1, putting each bit in front so the string
// reads from root to leaf.
std::string CodeOf(const HuffmanTree& tree, int leaf) {
    std::string code;
    for (int n = leaf; tree.parent[n] != -1; n = tree.parent[n])
        code.insert(code.begin(), tree.child[tree.parent[n]][1] == n ? '1' : '0');
    return code;
}

// A block with the given decoded size, all 256 weights zero and `codeBytes`
// bytes of code bits all set to `fill`.
Bytes ZeroWeightBlock(uint64_t decodedSize, size_t codeBytes, uint8_t fill) {
    Bytes b(1024, 0);
    BitStream s;
    InitBitStream(s, b.data(), b.size(), true);
    WriteBits(s, 6, 63);
    WriteBits(s, 64, decodedSize);
    WriteBits(s, 6, 0);
    WriteBits(s, 1, 0);
    // The weights take 256 * 6 = 1536 bits and the fields before them 77, so the 1613 bits fit the
    // 1024-byte buffer.
    for (int i = 0; i < 256; ++i) WriteBits(s, 3 + 1 + 2, 0);   // k 0, sign, 2 value bits
    b.resize(BitStreamBytes(s));
    b.insert(b.end(), codeBytes, fill);
    return b;
}

// Returns the decoder's result unchanged. On a negative result `out` keeps its full capacity + 32
// bytes, so callers must check the result before comparing contents.
int64_t Decode(const Bytes& block, Bytes& out, size_t capacity) {
    out.assign(capacity + 32, 0xA5);
    int64_t n = DecodeHuffman(block.data(), block.size(), out.data(), capacity);
    for (size_t i = capacity; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << "wrote past the destination";
    if (n >= 0) out.resize(size_t(n));
    return n;
}

} // namespace

TEST(HuffmanTree, FollowsTheFirstMetRuleNotTheTextbookOne) {
    uint16_t w[256] = {};
    w['a'] = 5; w['b'] = 2; w['r'] = 2; w['c'] = 1; w['d'] = 1;
    HuffmanTree tree;
    BuildHuffmanTree(w, tree);
    struct Row { char symbol; const char* code; };
    // These codes leave only the prefix 10110 free for the 251 zero-weight symbols, which is why
    // 'c' sits one level below 'd' despite equal weight.
    const Row rows[] = {{'a', "11"}, {'b', "0"}, {'r', "100"}, {'d', "1010"}, {'c', "10111"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.symbol);
        EXPECT_EQ(CodeOf(tree, uint8_t(r.symbol)), r.code);
    }
    EXPECT_EQ(tree.weight[HuffmanTree::kRoot], 11u);
}

TEST(EncodeHuffman, AbracadabraCodeBits) {
    std::string text = "abracadabra";
    Bytes block = kivo_tools::EncodeHuffman(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    HuffmanHeader h;
    ASSERT_TRUE(ReadHuffmanHeader(block.data(), block.size(), h));
    EXPECT_EQ(h.decodedSize, 11u);
    // Bits are read from the low end of each byte: 0xCB gives 1,1,0,1,0,0,1,1, which is a=11, b=0,
    // r=100, a=11. The word needs 27 bits, leaving five zero bits of padding.
    EXPECT_EQ(Bytes(block.begin() + h.codeStart, block.end()), (Bytes{0xCB, 0xFD, 0x5A, 0x06}));
    Bytes out;
    ASSERT_EQ(Decode(block, out, 11), 11);
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
}

TEST(DecodeHuffman, AllZeroWeightsBuildABalancedTree) {
    // Equal weights join in index order into a balanced tree of depth 8:
    // eight 0 bits reach leaf 0 and eight 1 bits leaf 255.
    struct Row { const char* name; uint64_t count; uint8_t fill; uint8_t want; };
    const Row rows[] = {
        {"zeros, bit by bit from the root", 17, 0x00, 0},
        {"zeros through the table", 40, 0x00, 0},
        {"ones", 40, 0xFF, 255},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes out;
        // Each symbol costs 8 bits here, so `count` code bytes are exactly enough.
        ASSERT_EQ(Decode(ZeroWeightBlock(r.count, size_t(r.count), r.fill), out, size_t(r.count)),
                  int64_t(r.count));
        EXPECT_EQ(out, Bytes(size_t(r.count), r.want));
    }
}

TEST(DecodeHuffman, RefusesBadBlocks) {
    Bytes good = ZeroWeightBlock(40, 40, 0);
    struct Row { const char* name; Bytes block; size_t capacity; };
    // Each row breaks one condition: 39 bytes hold 312 of the 320 bits needed, and 1000 symbols
    // cannot fit in 320 bits even at one bit each.
    const Row rows[] = {
        {"code bits run out", ZeroWeightBlock(40, 39, 0), 40},
        {"more symbols than code bits", ZeroWeightBlock(1000, 40, 0), 1000},
        {"destination too small", good, 39},
        {"header cut short", Bytes(good.begin(), good.begin() + 20), 40},
        {"decoded size near 2^64", ZeroWeightBlock(~uint64_t(0), 40, 0), 40},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Bytes out;
        EXPECT_EQ(Decode(r.block, out, r.capacity), -1);
    }
}

TEST(HuffmanCodec, RoundTripsManySizesAndShapes) {
    const size_t sizes[] = {0, 1, 2, 16, 17, 18, 19, 100, 4096, 70000, 300000};
    const Shape shapes[] = {Shape::Random, Shape::Text, Shape::Runs, Shape::FewSymbols};
    uint32_t start = 100;
    for (size_t n : sizes) {
        for (Shape shape : shapes) {
            Bytes in = codec_test::MakeData(n, shape, start++);
            Bytes block = kivo_tools::EncodeHuffman(in.data(), in.size());
            // A null destination with capacity 0 asks for the decoded size alone.
            EXPECT_EQ(DecodeHuffman(block.data(), block.size(), nullptr, 0), int64_t(n));
            Bytes out;
            ASSERT_EQ(Decode(block, out, n), int64_t(n)) << n << " shape " << int(shape);
            ASSERT_EQ(out, in) << n << " shape " << int(shape);
        }
    }
}

TEST(HuffmanCodec, SkewedCountsAboveSixteenBitsStillRoundTrip) {
    // 200000 of one byte and a few others: weights must be scaled to 16 bits.
    Bytes in(200000, 'x');
    // Leaves 199800 'x' and 200 other values once each. Scaled to 16 bits, a count of 1 falls to
    // about a third, yet those symbols must still decode.
    for (size_t i = 0; i < in.size(); i += 997) in[i] = uint8_t(i);
    Bytes block = kivo_tools::EncodeHuffman(in.data(), in.size());
    Bytes out;
    ASSERT_EQ(Decode(block, out, in.size()), int64_t(in.size()));
    EXPECT_EQ(out, in);
}

TEST(HuffmanCodec, MutatedBlocksNeverOverrun) {
    Bytes in = codec_test::MakeData(3000, Shape::Text, 9);
    Bytes block = kivo_tools::EncodeHuffman(in.data(), in.size());
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        Bytes b = block;
        // The XOR value is 1 to 255, so the chosen byte really changes. The cut then keeps at
        // least one byte.
        b[rng() % b.size()] ^= uint8_t(1 + rng() % 255);
        b.resize(1 + rng() % b.size());
        Bytes out;
        int64_t n = Decode(b, out, in.size());
        // Damage may still decode to wrong bytes, so only the size limit and guard bytes are
        // checked.
        ASSERT_TRUE(n == -1 || n <= int64_t(in.size()));
    }
}
