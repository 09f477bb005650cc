// The Gaussian blur against a reference built from its formula (float
// weights exp(-k^2 / 2s) normalised, 16.16 taps in pairs, edge pixels
// repeated), and the YUV conversions against the fixed-point formulas.
#include "graphics/filter/filter_impl.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/filter/graph_fixture.h"
#include <cmath>
#include <vector>

using namespace DuZiz;

namespace {

class BlurYuv : public graph_fixture::SoftwareGraphics {};

// Reference weights in 16.16 for a rounded width and a strength.
std::vector<int> ReferenceWeights(int width, float strength) {
    int n = width / 2;
    std::vector<float> e(static_cast<size_t>(n));
    float total = 0.0f;
    for (int k = 0; k < n; ++k) e[size_t(k)] = std::exp(-0.5f * float(k * k) / strength);
    for (int k = 1; k < n; ++k) total += e[size_t(k)];
    total = e[0] + 2.0f * total;
    std::vector<int> w(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) w[size_t(k)] = int(e[size_t(k)] / total * 65536.0f);
    return w;
}

std::vector<int> ReferenceBlur1D(const std::vector<int>& line, const std::vector<int>& w) {
    int len = int(line.size()), n = int(w.size());
    auto at = [&](int i) { return line[size_t(i < 0 ? 0 : i >= len ? len - 1 : i)]; };
    std::vector<int> out(line.size());
    for (int i = 0; i < len; ++i) {
        int pairs = 0;
        for (int k = 1; k < n; ++k)
            pairs += w[size_t(k)] * (at(i - 2 * k + 1) + at(i - 2 * k) + at(i + 2 * k - 1) + at(i + 2 * k));
        out[size_t(i)] = (at(i) * w[0] + (pairs >> 1)) >> 16;
    }
    return out;
}

TEST_F(BlurYuv, GaussMatchesTheSeparableFormula) {
    const int W = 20, H = 3;
    int g = NewGraph(W, H);
    Fill(g, 0xFF000000u);
    Put(g, 9, 1, 0xFFC80000u);   // a red impulse; every other channel stays flat
    ASSERT_EQ(FilterGraphImage(g, kGraphFilterGauss, 8, 400), 0);   // strength 4.0
    std::vector<int> w = ReferenceWeights(8, 4.0f);
    // Rows: horizontal pass of the impulse row; columns then mix the three rows.
    std::vector<int> impulse(W, 0);
    impulse[9] = 200;
    std::vector<int> row = ReferenceBlur1D(impulse, w);
    for (int x = 0; x < W; ++x) {
        std::vector<int> column = {0, row[size_t(x)], 0};
        std::vector<int> want = ReferenceBlur1D(column, w);
        for (int y = 0; y < H; ++y) {
            uint32_t px = Get(g, x, y);
            EXPECT_EQ(int(px >> 16 & 255), want[size_t(y)]) << x << "," << y;
            EXPECT_EQ(px & 0xFFFFu, 0u);
        }
    }
    // Alpha is blurred too: a flat 255 loses at most the weights' truncation.
    EXPECT_GE(Get(g, 0, 0) >> 24, 250u);
}

TEST_F(BlurYuv, GaussStrengthZeroCopiesAndWidthsRound) {
    int g = NewGraph(3, 1);
    Put(g, 0, 0, 0x11223344u);
    Put(g, 1, 0, 0xFFFFFFFFu);
    Put(g, 2, 0, 0x00000000u);
    ASSERT_EQ(FilterGraphImage(g, kGraphFilterGauss, 8, 0), 0);
    EXPECT_EQ(Get(g, 0, 0), 0x11223344u);
    EXPECT_EQ(Get(g, 1, 0), 0xFFFFFFFFu);
    float weights[16];
    struct Row { int width, n; };
    for (Row r : {Row{5, 4}, Row{-3, 4}, Row{8, 4}, Row{9, 8}, Row{16, 8}, Row{17, 16}})
        EXPECT_EQ(ComputeGaussWeights(r.width, 1.0f, weights), r.n) << r.width;
    // A strength change of 0.01 recomputes the weights.
    ComputeGaussWeights(8, 1.0f, weights);
    float first = weights[0];
    ComputeGaussWeights(8, 1.01f, weights);
    EXPECT_NE(weights[0], first);
    EXPECT_FLOAT_EQ(weights[0], 1.0f / (1.0f + 2.0f * (std::exp(-0.5f / 1.01f) + std::exp(-2.0f / 1.01f) +
                                                       std::exp(-4.5f / 1.01f))));
}

TEST_F(BlurYuv, GaussOnOnePixelWideKeepsThePixel) {
    int g = NewGraph(1, 4);
    for (int y = 0; y < 4; ++y) Put(g, 0, y, 0xFF808080u);
    ASSERT_EQ(FilterGraphImage(g, kGraphFilterGauss, 16, 800), 0);
    // Every tap reads the same value: the output is it, less the truncation.
    std::vector<int> w = ReferenceWeights(16, 8.0f);
    std::vector<int> flat(4, 128);
    int want = ReferenceBlur1D(ReferenceBlur1D(flat, w), w)[0];
    EXPECT_EQ(int(Get(g, 0, 0) & 255), want);
    EXPECT_GE(want, 126);
}

// blue = clamp15(Y 32768 + (U - 128) 58064), green = clamp15(Y 32768 - U 11272 - V 23396 + 4437504),
// red = clamp15(Y 32768 + V 45940 - 5880320). Y 100, U 200, V 50: blue 7457408 >> 15 = 227,
// green 4290104 >> 15 = 130, red below 0 -> 0.
TEST_F(BlurYuv, YuvWithHalfSizeChromaSharesEachSampleOverTwoByTwo) {
    int y = NewGraph(4, 2), uv = NewGraph(2, 1), dst = NewGraph(4, 2);
    Fill(y, 0xFF000000u | 100);
    Put(y, 3, 1, 0xFF000000u | 255);
    Put(uv, 0, 0, 0xFF0032C8u);   // U 200 (blue), V 50 (green)
    Put(uv, 1, 0, 0xFF008080u);                  // U = V = 128
    Put(y, 2, 0, 0xFF000000u);                   // Y 0 in the neutral block
    ASSERT_EQ(FilterGraphImageInto(y, dst, kGraphFilterY2uv1ToRgb, uv), 0);
    EXPECT_EQ(Get(dst, 0, 0), 0xFF0082E3u);
    EXPECT_EQ(Get(dst, 1, 1), 0xFF0082E3u);
    EXPECT_EQ(Get(dst, 2, 0), 0xFF000000u);   // Y 0, neutral: black
    EXPECT_EQ(Get(dst, 3, 1), 0xFFFFFFFFu);   // Y 255, neutral: white
    EXPECT_EQ(Get(dst, 3, 0), 0xFF646464u);   // Y 100, neutral: grey 100
}

TEST_F(BlurYuv, YuvAlphaFromTheRightHalf) {
    // Colour picture in columns 0-1, alpha picture in 2-3; UV full size.
    int y = NewGraph(4, 1), uv = NewGraph(4, 1), dst = NewGraph(2, 1);
    Put(y, 0, 0, 0xFF0000FFu);
    Put(y, 1, 0, 0xFF0000FFu);
    Put(y, 2, 0, 0xFF0000FFu);   // alpha picture: Y' 255
    Put(y, 3, 0, 0xFF000000u);   // Y' 0
    for (int x = 0; x < 4; ++x) Put(uv, x, 0, 0xFF008080u);
    Fill(dst, 0x12345678u);
    ASSERT_EQ(FilterGraphImageRectInto(y, dst, 0, 0, 2, 1, 0, 0, kGraphFilterY2uv1ToRgbRra, uv), 0);
    EXPECT_EQ(Get(dst, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Get(dst, 1, 0), 0x00FFFFFFu);
    // Any rectangle but the left half fails and writes nothing.
    Fill(dst, 0x12345678u);
    EXPECT_EQ(FilterGraphImageRectInto(y, dst, 1, 0, 3, 1, 0, 0, kGraphFilterY2uv1ToRgbRra, uv), -1);
    EXPECT_EQ(Get(dst, 0, 0), 0x12345678u);
    // Without a UV graph the conversion fails and the destination keeps its pixels.
    EXPECT_EQ(FilterGraphImageInto(y, dst, kGraphFilterY2uv2ToRgb), -1);
    EXPECT_EQ(FilterGraphImageRectInto(y, dst, 0, 0, 2, 1, 0, 0, kGraphFilterY2uv2ToRgbRra), -1);
    EXPECT_EQ(Get(dst, 1, 0), 0x12345678u);
}

} // namespace
