/*
 * Exercises the life of an image record and the fills and copies that write its pixels. A record
 * points into a store, which holds the pitch, format, palette and a reference count; views share
 * the store of their source, and the last release frees it. Failed creation is checked by an
 * unchanged count of tracked allocations. Fills and copies are compared pixel by pixel, often with
 * a request that reaches past the image, so that clipping and untouched surroundings both show.
 */
#include "soft_test_support.h"
#include "core/tracked_memory.h"
#include "graphics/soft/memimg.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

using namespace DuZiz;

namespace {

// Releases the image when the scope ends, also when a failed ASSERT returns early from the test.
// This works after a failed creation too, because releasing an empty record does nothing.
struct Created {
    MEMIMG img{};
    ~Created() { MemImg_Release(&img); }
};

TEST(MemImg, PitchAndPixelSizeFollowTypeAndFlags) {
    struct Row { const char* name; int width, type, palette, alpha; int wantBytes, wantPitch, wantPalette, wantAlpha; };
    // The pitch is width times bytes per pixel, rounded up to a multiple of 16: 10 pixels of 2
    // bytes take 20 bytes and get 32, while 8 pixels take exactly 16 and stay there.
    const Row rows[] = {
        {"16-bit, 10 wide", 10, 0, 0, 0, 2, 32, 0, 0},
        {"16-bit, 8 wide", 8, 0, 0, 0, 2, 16, 0, 0},
        {"32-bit, 3 wide", 3, 1, 0, 0, 4, 16, 0, 0},
        {"paletted, 17 wide", 17, 0, 1, 0, 1, 32, 1, 0},
        {"16-bit with alpha, 5 wide", 5, 0, 0, 1, 4, 32, 0, 1},
        {"single channel drops the palette", 5, 2, 1, 0, 1, 16, 0, 0},
        {"16-bit single channel drops alpha", 9, 3, 0, 1, 2, 32, 0, 0},
        {"palette wins over alpha", 20, 1, 1, 1, 1, 32, 1, 0},
        {"only an alpha flag of 1 counts", 4, 0, 0, 2, 2, 16, 0, 0},
        {"only a palette flag of 1 counts", 4, 1, 3, 0, 4, 16, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Created c;
        ASSERT_EQ(MemImg_Create(&c.img, r.width, 3, 0, 0, r.type, r.palette, r.alpha), 0);
        EXPECT_EQ(c.img.store->format->bytesPerPixel, r.wantBytes);
        EXPECT_EQ(c.img.store->pitch, r.wantPitch);
        EXPECT_EQ(c.img.store->paletteFlag, r.wantPalette);
        EXPECT_EQ(c.img.store->alphaFlag, r.wantAlpha);
        EXPECT_EQ(c.img.store->palette != nullptr, r.wantPalette == 1);
        EXPECT_EQ(c.img.store->colorKeyEnable, 1);
        EXPECT_EQ(MemImg_IsValid(&c.img), 1);
    }
}

TEST(MemImg, ColourDescriptorsCarryTheMasksOfEachForm) {
    struct Row { int type, alpha, palette; int bits; uint32_t red, alphaMask, unused; };
    // With alpha, type 0 keeps its 16-bit colour masks but grows to 32 bits a pixel: alpha sits in
    // bits 16 to 23 and the top byte is unused. Type 1 has 32 bits already, so its alpha takes the
    // byte that is otherwise unused.
    const Row rows[] = {
        {0, 0, 0, 16, 0xF800, 0, 0},
        {0, 1, 0, 32, 0xF800, 0x00FF0000, 0xFF000000},
        {0, 0, 1, 8, 0xF800, 0, 0},
        {1, 0, 0, 32, 0x00FF0000, 0, 0xFF000000},
        {1, 1, 0, 32, 0x00FF0000, 0xFF000000, 0},
    };
    for (const auto& r : rows) {
        const ColorFormat* f = MemImg_GetColorFormat(r.type, r.alpha, r.palette);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->colorBitDepth, r.bits);
        EXPECT_EQ(f->redMask, r.red);
        EXPECT_EQ(f->alphaMask, r.alphaMask);
        EXPECT_EQ(f->noUseMask, r.unused) << r.type << r.alpha << r.palette;
        // Flags of 5 and 9 count as set here, unlike in MemImg_Create, which ignores an alpha flag
        // of 2 and a palette flag of 3.
        EXPECT_EQ(f, MemImg_GetColorFormat(r.type, r.alpha ? 5 : 0, r.palette ? 9 : 0)) << "shared, flags as booleans";
    }
    const ColorFormat* single = MemImg_GetColorFormat(2, 0, 0);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->bytesPerPixel, 1);
    EXPECT_EQ(single->alphaMask, 0xFFu);
    EXPECT_EQ(single->redShift, 0);
    EXPECT_EQ(MemImg_GetColorFormat(3, 0, 0)->redMask, 0xFFFFu);
    EXPECT_EQ(MemImg_GetColorFormat(4, 0, 0), nullptr);
    EXPECT_EQ(MemImg_GetColorFormat(-1, 0, 0), nullptr);
}

TEST(MemImg, CreationRefusesBadRequestsAndLeavesNothingBehind) {
    const int blocksBefore = GetTrackedAllocCount();
    struct Row { const char* name; int width, height, type; };
    // At 4 bytes a pixel, 40000 x 40000 needs 6,400,000,000 bytes, more than a 32-bit size can
    // hold. Type -1 is refused here, though MemImg_CreatePlain replaces it with the default.
    const Row rows[] = {
        {"zero width", 0, 5, 0}, {"negative height", 5, -1, 1}, {"colour type 4", 5, 5, 4},
        {"colour type -1 unresolved", 5, 5, -1}, {"buffer beyond 31 bits", 40000, 40000, 1},
    };
    for (const auto& r : rows) {
        MEMIMG img{};
        EXPECT_EQ(MemImg_Create(&img, r.width, r.height, 0, 0, r.type, 0, 0), -1) << r.name;
        EXPECT_EQ(img.magic, 0u) << r.name;
        EXPECT_EQ(img.store, nullptr) << r.name;
    }
    // A pixel buffer the 32-bit address space cannot give: the store taken
    // before it is freed again.
    MEMIMG big{};
    // 23000 x 23000 x 4 is 2,116,000,000 bytes, just under 2^31, so this request is within the
    // size limit and has to fail at the allocation instead.
    EXPECT_EQ(MemImg_Create(&big, 23000, 23000, 0, 0, 1, 0, 0), -1);
    EXPECT_EQ(big.magic, 0u);
    EXPECT_EQ(big.store, nullptr);
    EXPECT_EQ(GetTrackedAllocCount(), blocksBefore);
}

TEST(MemImg, CreateOverALiveRecordChangesNothing) {
    Created c;
    ASSERT_EQ(MemImg_Create(&c.img, 4, 4, 0, 7, 1, 0, 0), 0);
    const MEMIMG before = c.img;
    const MemImgStore storeBefore = *c.img.store;
    EXPECT_EQ(MemImg_Create(&c.img, 8, 8, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(std::memcmp(&before, &c.img, sizeof(MEMIMG)), 0);
    EXPECT_EQ(std::memcmp(&storeBefore, c.img.store, sizeof(MemImgStore)), 0);
}

TEST(MemImg, ViewsShareTheStoreUntilTheLastRelease) {
    const int blocksBefore = GetTrackedAllocCount();
    MEMIMG image{}, view{}, inner{};
    ASSERT_EQ(MemImg_Create(&image, 10, 6, 0, 0, 1, 0, 0), 0);
    MemImg_CreateView(&view, &image, 4, 1, 6, 5);   // x + width equals the source width
    ASSERT_EQ(MemImg_IsValid(&view), 1);
    EXPECT_EQ(view.store, image.store);
    EXPECT_EQ(view.pixels, image.pixels + 1 * image.store->pitch + 4 * 4);
    MemImg_CreateView(&inner, &view, 1, 1, 2, 2);   // a view of a view views the same store
    EXPECT_EQ(inner.store, image.store);
    EXPECT_EQ(inner.pixels, image.pixels + 2 * image.store->pitch + 5 * 4);
    EXPECT_EQ(image.store->refCount, 3);

    // Release clears the record's store pointer, so a copy is kept to read the count afterwards.
    // Reading through it is valid only while the two views still hold references.
    MemImgStore* store = image.store;
    MemImg_Release(&image);
    EXPECT_EQ(MemImg_IsValid(&image), 0);
    EXPECT_EQ(image.store, nullptr);
    EXPECT_EQ(store->refCount, 2) << "the store lives on for its views";
    MemImg_Release(&inner);
    EXPECT_GT(GetTrackedAllocCount(), blocksBefore);
    MemImg_Release(&view);
    EXPECT_EQ(GetTrackedAllocCount(), blocksBefore) << "freed at the last release";
    MemImg_Release(&view);   // an empty record is ignored
}

TEST(MemImg, ViewsOutsideTheSourceOrOverLiveRecordsAreRefused) {
    Created src, live;
    ASSERT_EQ(MemImg_Create(&src.img, 10, 6, 0, 0, 0, 0, 0), 0);
    ASSERT_EQ(MemImg_Create(&live.img, 2, 2, 0, 0, 0, 0, 0), 0);
    struct Row { const char* name; int x, y, w, h; };
    // The source is 10 x 6, so 4 + 7 and 1 + 6 pass the edge by one. In the last row, 5 +
    // 0x7FFFFFFF does not fit in a signed 32-bit int, so a check on the plain sum could wrap to a
    // negative value and let the view through.
    const Row rows[] = {{"one pixel too wide", 4, 0, 7, 2}, {"one row too tall", 0, 1, 3, 6},
                        {"negative x", -1, 0, 2, 2},       {"zero width", 0, 0, 0, 2},
                        {"overflowing x + width", 5, 0, 0x7FFFFFFF, 1}};
    for (const auto& r : rows) {
        MEMIMG view{};
        // The 0xCD filling makes a write to a refused view show in the byte comparison; magic is
        // then zeroed so that the record counts as empty and the refusal comes from the rectangle.
        std::memset(&view, 0xCD, sizeof(view));
        view.magic = 0;
        const MEMIMG before = view;
        MemImg_CreateView(&view, &src.img, r.x, r.y, r.w, r.h);
        EXPECT_EQ(std::memcmp(&before, &view, sizeof(view)), 0) << r.name;
    }
    const MEMIMG liveBefore = live.img;
    MemImg_CreateView(&live.img, &src.img, 0, 0, 2, 2);
    EXPECT_EQ(std::memcmp(&liveBefore, &live.img, sizeof(MEMIMG)), 0) << "a live record is not overwritten";
    // Refused views must not take a reference, or the store would outlive its last release.
    EXPECT_EQ(src.img.store->refCount, 1);
    MEMIMG empty{}, view{};
    MemImg_CreateView(&view, &empty, 0, 0, 1, 1);
    EXPECT_EQ(MemImg_IsValid(&view), 0) << "no view of an empty record";
}

TEST(MemImg, FillRectWritesTheClampedRectangleAtThePixelSize) {
    soft_test::Image img(10, 10, 0);
    img.fill(0x1111);
    const IntRect corner = {-5, -5, 3, 3};
    // The negative corner is clamped to 0 and the right and bottom edges are exclusive, which
    // leaves 3 x 3 = 9 pixels. A 16-bit image stores the low half of the colour, 0x1234.
    MemImg_FillRect(img.get(), &corner, 0xABCD1234);
    int changed = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x < 3 && y < 3;
            EXPECT_EQ(img.at(x, y), inside ? 0x1234u : 0x1111u) << x << "," << y;
            changed += inside;
        }
    EXPECT_EQ(changed, 9);
    const IntRect reversed = {6, 0, 2, 5};
    MemImg_FillRect(img.get(), &reversed, 0);
    EXPECT_EQ(img.at(4, 2), 0x1111u) << "a reversed rectangle is empty";

    Created single;
    ASSERT_EQ(MemImg_Create(&single.img, 5, 2, 0, 0, 2, 0, 0), 0);
    // A null rectangle fills the whole image, and a one-byte pixel keeps the low byte of 0x3FE.
    // The second row is reached through the pitch, not the width.
    MemImg_FillRect(&single.img, nullptr, 0x3FE);
    EXPECT_EQ(single.img.pixels[4], 0xFE);
    EXPECT_EQ(single.img.pixels[single.img.store->pitch + 4], 0xFE);
}

// 32-bit rows are filled several pixels a round: every width up to two
// rounds and a tail, from an aligned and an unaligned start, ends exactly
// at the rectangle.
TEST(MemImg, FillRectOf32BitRowsEndsAtTheRectangleForEveryWidth) {
    soft_test::Image img(40, 3, 1);
    for (int left : {0, 3})
        for (int width = 0; width <= 17; ++width) {
            img.fill(0x11111111);
            // The farthest right edge is 3 + 17 = 20 of 40 columns, so an overrun lands on pixels
            // that are checked.
            const IntRect r = {left, 1, left + width, 2};
            MemImg_FillRect(img.get(), &r, 0xABCD1234);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 40; ++x) {
                    const bool inside = y == 1 && x >= left && x < left + width;
                    ASSERT_EQ(img.at(x, y), inside ? 0xABCD1234u : 0x11111111u)
                        << "left " << left << ", width " << width << ", at " << x << "," << y;
                }
        }
}

// Builds a base image over the caller's vector without copying: the vector must outlive the result
// and must not be resized while it is in use. Rows are packed with no padding, and the pixels
// start at zero.
BaseImage MakeBase(int width, int height, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                         std::vector<uint8_t>& storage) {
    BaseImage base{};
    SetColorFormatFromMasks(&base.format, bits, r, g, b, a, 0, 0, 0);
    base.width = width;
    base.height = height;
    base.pitch = width * bits / 8;
    storage.assign(size_t(base.pitch * height), 0);
    base.pixels = storage.data();
    return base;
}

TEST(MemImg, BaseImagePaletteBecomesTheImagesPaletteWords) {
    std::vector<uint8_t> bytes;
    BaseImage base = MakeBase(4, 2, 8, 0, 0, 0, 0, bytes);
    struct Entry { uint8_t r, g, b; uint16_t want16; uint32_t want32; };
    // 16-bit words keep the top 5, 6 and 5 bits: 200, 100, 50 become 25, 25, 6, which packs to
    // 0xCB26, and 7, 3, 7 vanish to 0. 32-bit words keep the bytes as they are.
    const Entry entries[] = {{255, 255, 255, 0xFFFF, 0x00FFFFFF}, {8, 4, 8, 0x0821, 0x00080408},
                             {7, 3, 7, 0x0000, 0x00070307}, {200, 100, 50, 0xCB26, 0x00C86432}};
    for (int i = 0; i < 4; ++i) {
        base.format.palette[i][0] = entries[i].b;
        base.format.palette[i][1] = entries[i].g;
        base.format.palette[i][2] = entries[i].r;
        base.format.palette[i][3] = 0x80;   // alpha is not carried over
        bytes[i] = uint8_t(3 - i);
    }
    for (int type : {0, 1}) {
        Created c;
        ASSERT_EQ(MemImg_Create(&c.img, 4, 2, 0, 0, type, 1, 0), 0);
        EXPECT_GE(MemImg_BltFromBaseImage(&base, nullptr, &c.img, 0, 0, 4, 2, 0, 0, 0), 0);
        for (int i = 0; i < 4; ++i) {
            if (type == 0) EXPECT_EQ(static_cast<uint16_t*>(c.img.store->palette)[i], entries[i].want16) << i;
            else EXPECT_EQ(static_cast<uint32_t*>(c.img.store->palette)[i], entries[i].want32) << i;
        }
        EXPECT_EQ(c.img.pixels[0], 3) << "indices are copied";
        EXPECT_EQ(c.img.pixels[3], 0);
    }
}

TEST(MemImg, BaseImageFillSetsTheKeyEnableOfDirectImagesWithoutAlpha) {
    std::vector<uint8_t> bytes;
    BaseImage base = MakeBase(3, 3, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, bytes);
    struct Row { const char* name; int type, alpha, keyFlag, wantEnable; };
    // Creation leaves the key enabled, so the rows with the key off are the ones that show the
    // fill writing it. With alpha the flag is also 0, yet the value stays 1.
    const Row rows[] = {{"16-bit, key off", 0, 0, 0, 0}, {"16-bit, key on", 0, 0, 1, 1},
                        {"32-bit, key off", 1, 0, 0, 0}, {"with alpha keeps 1", 0, 1, 0, 1}};
    for (const auto& r : rows) {
        Created c;
        ASSERT_EQ(MemImg_Create(&c.img, 3, 3, 0, 0, r.type, 0, r.alpha), 0);
        EXPECT_GE(MemImg_BltFromBaseImage(&base, nullptr, &c.img, 0, 0, 3, 3, 0, 0, r.keyFlag), 0) << r.name;
        EXPECT_EQ(c.img.store->colorKeyEnable, r.wantEnable) << r.name;
    }
}

TEST(MemImg, BaseImageFillsStayInsideBothImages) {
    std::vector<uint8_t> bytes;
    BaseImage base = MakeBase(4, 4, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, bytes);
    for (size_t i = 0; i < bytes.size(); i += 4) bytes[i + 2] = uint8_t(0x40 + i / 4);   // red = 0x40 + index
    soft_test::Image img(3, 3, 1);
    img.fill(0x11111111);
    // Asks for far more than either image holds, placed partly outside.
    EXPECT_GE(MemImg_BltFromBaseImage(&base, nullptr, img.get(), 1, 2, 100, 100, -1, 1, 0), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // Destination (0, 1) shows source (2, 2); rows 1 and 2 of the source remain: 2, 3.
            const bool copied = y >= 1 && x <= 1;
            // Destination (0, 1) expects red 0x40 + 2 * 4 + 2 = 0x4A, thus 0x004A0000. The start
            // at -1 skips one more source column, leaving columns 2 and 3 for destination 0 and 1.
            const uint32_t want = copied ? 0x00000000u | uint32_t(0x40 + (y + 1) * 4 + (x + 2)) << 16 : 0x11111111u;
            EXPECT_EQ(img.at(x, y), want) << x << "," << y;
        }
    EXPECT_LT(MemImg_BltFromBaseImage(&base, nullptr, img.get(), 10, 10, 2, 2, 0, 0, 0), 0)
        << "a rectangle outside the base image copies nothing";
}

TEST(MemImg, SingleChannelImagesTakeTheRedChannel) {
    std::vector<uint8_t> bytes;
    BaseImage base = MakeBase(2, 1, 16, 0xF800, 0x07E0, 0x001F, 0, bytes);
    // Green and blue of the first pixel are full so that a mix-up of channels shows. The 5-bit red
    // is stored unscaled: 17 stays 17.
    const uint16_t px[2] = {uint16_t(17 << 11 | 63 << 5 | 31), uint16_t(3 << 11)};
    std::memcpy(bytes.data(), px, 4);
    Created c;
    ASSERT_EQ(MemImg_Create(&c.img, 2, 1, 0, 0, 2, 0, 0), 0);
    EXPECT_GE(MemImg_BltFromBaseImage(&base, nullptr, &c.img, 0, 0, 2, 1, 0, 0, 1), 0);
    EXPECT_EQ(c.img.pixels[0], 17);
    EXPECT_EQ(c.img.pixels[1], 3);
    EXPECT_EQ(c.img.store->colorKeyEnable, 1);
}

TEST(MemImg, CopyRectConvertsAndClipsToBothImages) {
    soft_test::Image src(4, 4, 1), dest(3, 3, 1), dest16(2, 2, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.set(x, y, uint32_t(y * 4 + x));
    dest.fill(0xEEEEEEEE);
    // A null rectangle takes the whole source. Placed at (1, -2), its first two rows fall above
    // the image, so rows 2 and 3 land on 0 and 1, and columns 0 and 1 land on 1 and 2.
    EXPECT_EQ(MemImg_CopyRect(dest.get(), src.get(), nullptr, 1, -2), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const bool copied = x >= 1 && y <= 1;
            EXPECT_EQ(dest.at(x, y), copied ? uint32_t((y + 2) * 4 + (x - 1)) : 0xEEEEEEEEu) << x << "," << y;
        }
    src.set(0, 0, 0x00FF8040);
    const IntRect one = {0, 0, 1, 1};
    EXPECT_EQ(MemImg_CopyRect(dest16.get(), src.get(), &one, 1, 1), 0);
    EXPECT_EQ(dest16.at(1, 1), uint32_t(31 << 11 | 32 << 5 | 8)) << "32-bit to 565";
    // With nothing left after clipping the copy reports -1, whereas the partly clipped one above
    // returned 0.
    EXPECT_EQ(MemImg_CopyRect(dest16.get(), src.get(), &one, 5, 5), -1);
}

} // namespace
