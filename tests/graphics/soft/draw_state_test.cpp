/*
 * Checks the lookup tables and setters behind software drawing against plain arithmetic done in
 * the test. The state is global: a setter writes MemImgBorderTable or MemImgDrawState and the
 * assertions read the same objects straight afterwards, so a call and its check must stay
 * together. The last test follows one setting on into the images created under it.
 */
#include "soft_test_support.h"
#include "graphics/soft/draw_state.h"
#include "graphics/soft/memimg.h"
#include <gtest/gtest.h>

using namespace DuZiz;
using soft_test::DrawStateTest;

namespace {

using DrawStateTables = DrawStateTest;

TEST_F(DrawStateTables, MulTableIsProductOver255RoundedDown) {
    struct Row { int a, b, want; };
    // 1 x 254 is the telling row: 254 / 255 rounds down to 0, where rounding to nearest would give
    // 1.
    const Row rows[] = {{255, 77, 77}, {77, 255, 77}, {1, 254, 0}, {128, 255, 128}, {254, 254, 253}, {0, 200, 0}};
    for (const auto& r : rows) EXPECT_EQ(MemImgMulTable[r.a][r.b], r.want) << r.a << " x " << r.b;
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) ASSERT_EQ(MemImgMulTable[a][b], a * b / 255) << a << " x " << b;
}

TEST_F(DrawStateTables, DeltaRowsTruncateTowardZeroFromTheCentre) {
    struct Row { int p, d, want; };
    const Row rows[] = {{255, -200, -200}, {255, 37, 37},  {128, -1, 0},  {128, 1, 0},   {128, -255, -128},
                        {128, 254, 127},   {1, 255, 1},    {1, 254, 0},   {1, -255, -1}, {1, -254, 0},
                        {77, 0, 0},        {0, 255, 0}};
    // The returned pointer stands at the middle of its row, so indices from -255 to 255 are valid
    // and d needs no offset. For p 128 and d -1 the quotient -128 / 255 must come out as 0, not as
    // the -1 that flooring would give.
    for (const auto& r : rows) EXPECT_EQ(MemImg_DeltaRow(r.p)[r.d], r.want) << "p " << r.p << " d " << r.d;
    for (int p = 0; p < 256; ++p) {
        const int* row = MemImg_DeltaRow(p);
        for (int d = -255; d <= 255; ++d) {
            const int magnitude = p * (d < 0 ? -d : d) / 255;
            ASSERT_EQ(row[d], d < 0 ? -magnitude : magnitude) << "p " << p << " d " << d;
        }
    }
}

TEST_F(DrawStateTables, BorderTableRampMovesWithParameterAndWidensWithRange) {
    auto expectEntries = [](const char* name, auto want) {
        SCOPED_TRACE(name);
        for (int i = 0; i < 256; ++i) ASSERT_EQ(MemImgBorderTable[i], want(i)) << "entry " << i;
    };
    MemImg_SetBlendGraphBorder(0, 37);
    expectEntries("P 0: all opaque", [](int) { return 255; });
    MemImg_SetBlendGraphBorder(128, 255);
    expectEntries("P 128, R 255: identity", [](int i) { return i; });
    MemImg_SetBlendGraphBorder(255, 255);
    expectEntries("P 255, R 255", [](int i) { return i == 255 ? 1 : 0; });
    MemImg_SetBlendGraphBorder(128, 0);
    expectEntries("P 128, R 0: a step", [](int i) { return i < 128 ? 0 : i == 128 ? 128 : 255; });
    MemImg_SetBlendGraphBorder(64, 127);
    // The ramp reaches 64 + 2 * 95 = 254 at entry 95; entry 96 would be 256, so from there on the
    // table holds 255.
    expectEntries("P 64, R 127", [](int i) { return i >= 96 ? 255 : 64 + 2 * i; });
    // Out-of-range values are clamped instead of dividing by zero.
    MemImg_SetBlendGraphBorder(300, -1);
    expectEntries("clamped to P 255, R 0", [](int i) { return i == 255 ? 1 : 0; });
}

TEST_F(DrawStateTables, SettersStoreWhatTheyAreGivenAndClampTheParameter) {
    const IntRect area = {3, 4, 50, 60};
    MemImg_SetDrawArea(&area);
    MemImg_SetDrawBright(0x12345678);
    EXPECT_EQ(MemImgDrawState.drawArea.left, 3);
    EXPECT_EQ(MemImgDrawState.drawArea.bottom, 60);
    EXPECT_EQ(MemImgDrawState.bright, 0x12345678u);
    struct Row { int mode, param, wantParam; };
    // Mode 7 is stored as given, while the parameter is held to 0..255: 256 becomes 255 and -5
    // becomes 0.
    const Row rows[] = {{1, 128, 128}, {7, 0, 0}, {2, 256, 255}, {3, -5, 0}};
    for (const auto& r : rows) {
        MemImg_SetBlendMode(r.mode, r.param);
        EXPECT_EQ(MemImgDrawState.blendMode, r.mode);
        EXPECT_EQ(MemImgDrawState.blendParam, r.wantParam) << r.param;
    }
}

TEST_F(DrawStateTables, CreatePlainFollowsTheDefaultColourType) {
    MemImgDrawState.defaultColorType = 0;   // as before any set-up
    MEMIMG a{}, b{};
    ASSERT_EQ(MemImg_CreatePlain(&a, 4, 4, -1), 0);
    EXPECT_EQ(a.store->colorType, 0);
    EXPECT_EQ(a.store->format->bytesPerPixel, 2);
    // The same request with type -1 now yields 4 bytes a pixel instead of 2, since the default is
    // looked up at creation.
    MemImg_SetDefaultColorType(1);
    ASSERT_EQ(MemImg_CreatePlain(&b, 4, 4, -1), 0);
    EXPECT_EQ(b.store->colorType, 1);
    EXPECT_EQ(b.store->format->bytesPerPixel, 4);
    MemImg_Release(&a);
    MemImg_Release(&b);
}

} // namespace
