/*
 * Checks that call arguments packed one after another into a flat byte area come back unchanged. A
 * packer given a null area only advances the position, so one packing sequence run twice yields
 * first the size to allocate and then the content. The area holds no type tags, so values must be
 * read in the order they were written.
 */
#include "core/async_load_args.h"
#include <gtest/gtest.h>
#include <vector>

using namespace DuZiz;

namespace {
// Both passes go through this one sequence, so the measured size cannot drift from what is packed.
// The sum of the return values lets the test compare them with the advance of the position.
int PackAll(unsigned char* area, int* position, const std::vector<unsigned char>& block, const wchar_t* name,
            const wchar_t* empty) {
    int used = 0;
    used += PackAsyncArgInt(area, position, -5);
    used += PackAsyncArgInt64(area, position, 0x1122334455667788LL);
    used += PackAsyncArgBytes(area, position, block.data(), int(block.size()));
    used += PackAsyncArgWideString(area, position, name);
    used += PackAsyncArgWideString(area, position, empty);
    used += PackAsyncArgWideString(area, position, nullptr);
    return used;
}
} // namespace

TEST(AsyncLoadArgs, SizingPassThenPackThenUnpack) {
    const std::vector<unsigned char> block = {9, 8, 7};
    int size = 0;
    const int used = PackAll(nullptr, &size, block, L"画像.png", L"");
    // 4 + 8 + (2 + 3) + (2 + 7 × 2) + 2 + 2
    EXPECT_EQ(size, 4 + 8 + 5 + 16 + 2 + 2);
    EXPECT_EQ(used, size);

    // The fill is not zero, so a zero checked below, such as area[13], must have been written by
    // the packer.
    std::vector<unsigned char> area(size_t(size), 0xCD);
    int position = 0;
    PackAll(area.data(), &position, block, L"画像.png", L"");
    EXPECT_EQ(position, size);
    // The 64-bit value is stored as two halves, low first.
    const unsigned char want64[8] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::vector<unsigned char>(area.begin() + 4, area.begin() + 12),
              std::vector<unsigned char>(want64, want64 + 8));
    EXPECT_EQ(area[12], 5);   // block length counts its own two bytes
    EXPECT_EQ(area[13], 0);

    position = 0;
    EXPECT_EQ(UnpackAsyncArgInt(area.data(), &position), -5);
    EXPECT_EQ(UnpackAsyncArgInt64(area.data(), &position), 0x1122334455667788LL);
    int length = 0;
    // The length handed back leaves out the two-byte prefix: 5 is stored, 3 is returned.
    const unsigned char* bytes = UnpackAsyncArgBytes(area.data(), &position, &length);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + length), block);
    EXPECT_STREQ(UnpackAsyncArgWideString(area.data(), &position), L"画像.png");
    EXPECT_EQ(UnpackAsyncArgWideString(area.data(), &position), nullptr) << "an empty string is no string";
    EXPECT_EQ(UnpackAsyncArgWideString(area.data(), &position), nullptr);
    // The empty and the null string still take two bytes each, so reading them must advance the
    // position although both give nullptr.
    EXPECT_EQ(position, size);
}

TEST(AsyncLoadArgs, RefusesWhatItsLengthCannotHold) {
    std::vector<unsigned char> big(70000);
    int position = 10;
    // The prefix is 16 bits wide and includes itself: 65534 + 2 = 65536 no longer fits, while
    // 65533 + 2 = 65535 just does. A refusal must leave the position at 10.
    EXPECT_EQ(PackAsyncArgBytes(nullptr, &position, big.data(), 65534), -1);
    EXPECT_EQ(position, 10);
    EXPECT_EQ(PackAsyncArgBytes(nullptr, &position, big.data(), 65533), 65535);
    std::wstring longText(40000, L'x');
    position = 0;
    EXPECT_EQ(PackAsyncArgWideString(nullptr, &position, longText.c_str()), -1);
    EXPECT_EQ(position, 0);
}
