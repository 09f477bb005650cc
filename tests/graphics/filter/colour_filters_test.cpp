// Software colour filters on one-pixel fixtures: each row names a filter
// call and a source pixel, and gives the result worked out by hand from the
// filters' fixed-point formulas. Pixels are 0xAARRGGBB.
#include "graphics/base_image.h"
#include "graphics/filter/filter_impl.h"
#include "graphics/filter/graph_filter.h"
#include "graphics/filter/graph_fixture.h"
#include <functional>
#include <vector>

using namespace DuZiz;

namespace {

struct PixelCase {
    const char* name;
    std::function<int(int graph)> call;
    uint32_t in, want;
};

class ColourFilters : public graph_fixture::SoftwareGraphics {
protected:
    // Each case on a fresh 1 x 1 graph with alpha, filtered in place.
    void RunCases(const std::vector<PixelCase>& cases) {
        for (const PixelCase& c : cases) {
            SCOPED_TRACE(c.name);
            int g = NewGraph(1, 1);
            ASSERT_GE(g, 0);
            Put(g, 0, 0, c.in);
            ASSERT_EQ(c.call(g), 0);
            EXPECT_EQ(Get(g, 0, 0), c.want) << std::hex << Get(g, 0, 0);
            DeleteGraph(g);
        }
    }
};

} // namespace

// Hand calculations (Y = 2404 G + 1224 R + 466 B):
// Mono (b30 g200 r100): Y = 617180, >> 12 = 150.
// Mono Cb 255 on black: blue offset 0.5 x 1.772 x 255 x 4096 = 925409 -> 225; green
//   offset -0.17207 x 1044480 = -179723 -> below 0; on white: green (1043970 - 179723) >> 12 = 210,
//   red 1043970 >> 12 = 254.
// Hsb mode 0 hue 120 on red: own hue 0, H = 512 -> green (0, 255, 0), S 256, L 127 ->
//   (2 x 127 x 255) >> 8 = 253.
// Hsb saturation -255 on red: S2 = 0, every c2 = 128, L 127 -> 127.
// Hsb brightness 255: every channel 255, L 255 -> 128 + ((127 x 127 x 2) >> 8) = 254.
// Hsb mode 1 hue 0 on green: red (255, 0, 0) at S 256, L 127 -> 253.
// Hsb brightness 300 (b2 301) on (r255 g243 b255): 255, 243 + (12 x 301 >> 8) = 257, 255 -> L 256,
//   whose saturation divisor 512 - 512 is 0; at L 256 every channel rebuilds to 255.
// BrightnessScale 0..255 on (b30 g200 r100): K 4096, L 115, S = 43520 / 230 = 189, green max,
//   dB 256, dR 150 -> hue (r106 g255 b0); c2 = (r111 g221 b33); (230 x c2) >> 8 = (r99 g198 b29).
// BrightnessScale 100..100 uses 101: grey 100 -> L2 0 -> black; grey 101 -> L2 255 -> 254.
// Level 0, 255, gamma 2.0: 64 -> i 64 -> trunc(255 x sqrt(64/255)) = 127 -> (127 x 255) >> 8 = 126;
//   255 -> i 256 -> entry 255 -> 254.
// Level output 100..200: 0 -> (100 x 256) >> 8 = 100; 255 -> (255 x 100 + 25600) >> 8 = 199.
// HsbPma on (r128 a128): D = 255 -> as red -> 253 -> M[253][128] = 126.
// LevelPma gamma 2 on (64 a128): D = 127 -> i 127 -> trunc(255 sqrt(127/255)) = 179 -> 178 -> M = 89.
// Premultiplied fill (255, 0, 255) alpha 128 -> M[255][128] = 128.
// InvertPma (b50 g100 r0 a128): D = 99, 199, 0 -> 156, 56, 255 -> M = 78, 28, 128.
TEST_F(ColourFilters, PixelTables) {
    const std::vector<PixelCase> cases = {
        {"mono grey", [](int g) { return FilterGraphImage(g, kGraphFilterMono, 0, 0); }, 0x7F64C81Eu, 0x7F969696u},
        {"mono Cb 255 on black", [](int g) { return FilterGraphImage(g, kGraphFilterMono, 255, 0); }, 0xFF000000u,
         0xFF0000E1u},
        {"mono Cb 255 on white", [](int g) { return FilterGraphImage(g, kGraphFilterMono, 255, 0); }, 0xFFFFFFFFu,
         0xFFFED2FFu},
        {"hsb hue 120 on red", [](int g) { return FilterGraphImage(g, kGraphFilterHsb, 0, 120, 0, 0); }, 0xFFFF0000u,
         0xFF00FD00u},
        {"hsb saturation -255", [](int g) { return FilterGraphImage(g, kGraphFilterHsb, 0, 0, -255, 0); },
         0xFFFF0000u, 0xFF7F7F7Fu},
        {"hsb brightness 255", [](int g) { return FilterGraphImage(g, kGraphFilterHsb, 0, 0, 0, 255); }, 0x40123456u,
         0x40FEFEFEu},
        {"hsb brightness -255", [](int g) { return FilterGraphImage(g, kGraphFilterHsb, 0, 0, 0, -255); },
         0x40123456u, 0x40000000u},
        {"hsb brightness past 255 at lightness 256",
         [](int g) { return FilterGraphImage(g, kGraphFilterHsb, 0, 0, 0, 300); }, 0xFFFFF3FFu, 0xFFFFFFFFu},
        {"hsb mode 1 keeps grey", [](int g) { return FilterGraphImage(g, kGraphFilterHsb, 1, 0, 0, 0); },
         0xFF646464u, 0xFF646464u},
        {"hsb mode 1 red hue on green", [](int g) { return FilterGraphImage(g, kGraphFilterHsb, 1, 0, 0, 0); },
         0xFF00FF00u, 0xFFFD0000u},
        {"brightness scale full range",
         [](int g) { return FilterGraphImage(g, kGraphFilterBrightnessScale, 0, 255); }, 0xFF64C81Eu, 0xFF63C61Du},
        {"brightness scale 100..100 grey 100",
         [](int g) { return FilterGraphImage(g, kGraphFilterBrightnessScale, 100, 100); }, 0xFF646464u,
         0xFF000000u},
        {"brightness scale 100..100 grey 101",
         [](int g) { return FilterGraphImage(g, kGraphFilterBrightnessScale, 100, 100); }, 0xFF656565u,
         0xFFFEFEFEu},
        {"invert", [](int g) { return FilterGraphImage(g, kGraphFilterInvert); }, 0x281E140Au, 0x28E1EBF5u},
        {"invert premultiplied", [](int g) { return FilterGraphImage(g, kGraphFilterInvertPma); }, 0x80006432u,
         0x80801C4Eu},
        {"level identity white", [](int g) { return FilterGraphImage(g, kGraphFilterLevel, 0, 255, 100, 0, 255); },
         0xFFFFFFFFu, 0xFFFEFEFEu},
        {"level gamma 2", [](int g) { return FilterGraphImage(g, kGraphFilterLevel, 0, 255, 200, 0, 255); },
         0xFF404040u, 0xFF7E7E7Eu},
        {"level output range black",
         [](int g) { return FilterGraphImage(g, kGraphFilterLevel, 0, 255, 100, 100, 200); }, 0x11000000u,
         0x11646464u},
        {"level output range white",
         [](int g) { return FilterGraphImage(g, kGraphFilterLevel, 0, 255, 100, 100, 200); }, 0x11FFFFFFu,
         0x11C7C7C7u},
        // Minimum equal to maximum: a step at that level, no division by zero.
        {"level zero range below", [](int g) { return FilterGraphImage(g, kGraphFilterLevel, 100, 100, 100, 0, 255); },
         0xFF101010u, 0xFF000000u},
        {"level zero range above", [](int g) { return FilterGraphImage(g, kGraphFilterLevel, 100, 100, 100, 0, 255); },
         0xFFF0F0F0u, 0xFFFEFEFEu},
        // Premultiplied variants divide by alpha first and multiply the result back.
        {"hsb premultiplied", [](int g) { return FilterGraphImage(g, kGraphFilterHsbPma, 0, 120, 0, 0); },
         0x80800000u, 0x80007E00u},
        {"level premultiplied gamma 2",
         [](int g) { return FilterGraphImage(g, kGraphFilterLevelPma, 0, 255, 200, 0, 255); }, 0x80404040u,
         0x80595959u},
        {"bright clip premultiplied fill",
         [](int g) {
             return FilterGraphImage(g, kGraphFilterBrightClipPma, kBrightClipLess, 255, 1, PackScreenColor(255, 0, 255),
                                     128);
         },
         0xFF123456u, 0x80800080u},
        {"two colour premultiplied",
         [](int g) {
             return FilterGraphImage(g, kGraphFilterTwoColorPma, 100, PackScreenColor(255, 0, 0), 128,
                                     PackScreenColor(0, 0, 255), 255);
         },
         0x40000000u, 0x80800000u},
        {"premultiply white", [](int g) { return FilterGraphImage(g, kGraphFilterPremultipliedAlpha); }, 0xFFFFFFFFu,
         0xFFFEFEFEu},
        {"premultiply half", [](int g) { return FilterGraphImage(g, kGraphFilterPremultipliedAlpha); }, 0x803264C8u,
         0x80193264u},
        {"interpolate alpha 0", [](int g) { return FilterGraphImage(g, kGraphFilterInterpolatedAlpha); },
         0x00FFFFFFu, 0x00000000u},
        {"interpolate half", [](int g) { return FilterGraphImage(g, kGraphFilterInterpolatedAlpha); }, 0x80193264u,
         0x803163C7u},
    };
    RunCases(cases);
}

// Grey v has Y = 4094 v; threshold t compares against 4096 t.
TEST_F(ColourFilters, BrightClipComparesAndFills) {
    uint32_t magenta = PackScreenColor(255, 0, 255);
    int g = NewGraph(3, 1);
    // Threshold 255 clips everything, white included (4094 x 255 < 4096 x 255).
    Put(g, 0, 0, 0xFF000000u);
    Put(g, 1, 0, 0xFF808080u);
    Put(g, 2, 0, 0xFFFFFFFFu);
    ASSERT_EQ(FilterGraphImage(g, kGraphFilterBrightClip, kBrightClipLess, 255, 1, magenta, 255), 0);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Get(g, x, 0), 0xFFFF00FFu) << x;
    // Comparison 5 with threshold 0 keeps only pure black.
    Put(g, 0, 0, 0xFF000000u);
    Put(g, 1, 0, 0xFF010101u);
    Put(g, 2, 0, 0xFFFFFFFFu);
    ASSERT_EQ(FilterGraphImage(g, kGraphFilterBrightClip, kBrightClipGreater, 0, 1, magenta, 0), 0);
    EXPECT_EQ(Get(g, 0, 0), 0xFF000000u);
    EXPECT_EQ(Get(g, 1, 0), 0x00FF00FFu);
    EXPECT_EQ(Get(g, 2, 0), 0x00FF00FFu);
    // Any other comparison is refused before anything is touched.
    EXPECT_EQ(FilterGraphImage(g, kGraphFilterBrightClip, 3, 0, 1, magenta, 0), -1);
    EXPECT_EQ(Get(g, 0, 0), 0xFF000000u);
}

TEST_F(ColourFilters, BrightClipWithoutFillKeepsTheDestination) {
    int src = NewGraph(2, 1), dst = NewGraph(2, 1);
    Put(src, 0, 0, 0xFF101010u);   // Y below 128 x 4096: clipped
    Put(src, 1, 0, 0xFFF0F0F0u);   // kept
    Fill(dst, 0x55443322u);
    ASSERT_EQ(FilterGraphImageInto(src, dst, kGraphFilterBrightClip, kBrightClipLess, 128, 0), 0);
    EXPECT_EQ(Get(dst, 0, 0), 0x55443322u);
    EXPECT_EQ(Get(dst, 1, 0), 0xFFF0F0F0u);
    // In place without fill nothing changes.
    ASSERT_EQ(FilterGraphImage(src, kGraphFilterBrightClip, kBrightClipLess, 128, 0), 0);
    EXPECT_EQ(Get(src, 0, 0), 0xFF101010u);
}

TEST_F(ColourFilters, TwoColorSplitsAtTheThreshold) {
    uint32_t red = PackScreenColor(255, 0, 0), blue = PackScreenColor(0, 0, 255);
    int g = NewGraph(4, 1);
    Put(g, 0, 0, 0x80000000u);   // Y 0 equals threshold 0 ... (second call)
    Put(g, 1, 0, 0x80646464u);   // grey 100: 409400 < 409600
    Put(g, 2, 0, 0x80656565u);   // grey 101: 413494
    Put(g, 3, 0, 0x80FFFFFFu);
    ASSERT_EQ(FilterGraphImage(g, kGraphFilterTwoColor, 100, red, 255, blue, 0), 0);
    const uint32_t want[] = {0xFFFF0000u, 0xFFFF0000u, 0x000000FFu, 0x000000FFu};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Get(g, x, 0), want[x]) << x;
    // A pixel whose Y equals the threshold takes the upper colour.
    Put(g, 0, 0, 0x80000000u);
    ASSERT_EQ(FilterGraphImage(g, kGraphFilterTwoColor, 0, red, 255, blue, 0), 0);
    EXPECT_EQ(Get(g, 0, 0), 0x000000FFu);
}

TEST_F(ColourFilters, GradientMapSamplesTheFirstRow) {
    int gradient = NewGraph(2, 2);
    Put(gradient, 0, 0, 0xFF0000FFu);
    Put(gradient, 1, 0, 0x80FF0000u);
    Put(gradient, 0, 1, 0xFF00FF00u);   // second row is never read
    Put(gradient, 1, 1, 0xFF00FF00u);
    struct Row { const char* name; uint32_t in; int reverse; uint32_t want; };
    const Row rows[] = {
        {"grey 127 -> entry 126 -> column 0", 0xFF7F7F7Fu, 0, 0xFF0000FFu},
        {"grey 129 -> entry 128 -> column 1", 0xFF818181u, 0, 0x80FF0000u},
        {"white -> entry 254 -> column 1", 0xFFFFFFFFu, 0, 0x80FF0000u},
        {"reversed grey 127", 0xFF7F7F7Fu, 1, 0x80FF0000u},
        {"reversed white", 0xFFFFFFFFu, 1, 0xFF0000FFu},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int g = NewGraph(1, 1);
        Put(g, 0, 0, r.in);
        ASSERT_EQ(FilterGraphImage(g, kGraphFilterGradientMap, gradient, r.reverse), 0);
        EXPECT_EQ(Get(g, 0, 0), r.want);
        DeleteGraph(g);
    }
    int g = NewGraph(1, 1);
    EXPECT_EQ(FilterGraphImage(g, kGraphFilterGradientMap, -1, 0), -1);
}

TEST_F(ColourFilters, ReplacementMatchesAllFourBytes) {
    int g = NewGraph(3, 1);
    Put(g, 0, 0, 0x04010203u);   // a 4, r 1, g 2, b 3: the target
    Put(g, 1, 0, 0x05010203u);   // alpha differs
    Put(g, 2, 0, 0x04010204u);   // blue differs
    // Arguments red, green, blue, alpha; only the low byte counts.
    ASSERT_EQ(FilterGraphImage(g, kGraphFilterReplacement, 0x101, 2, 3, 4, 9, 8, 7, 6), 0);
    EXPECT_EQ(Get(g, 0, 0), 0x06090807u);
    EXPECT_EQ(Get(g, 1, 0), 0x05010203u);
    EXPECT_EQ(Get(g, 2, 0), 0x04010204u);
    // Premultiplied: the pixel is compared after dividing by its alpha and
    // the replacement written multiplied by its own.
    Put(g, 0, 0, 0x80003264u);   // D: r 0, g 50 x 255 / 128 = 99, b 100 x 255 / 128 = 199
    ASSERT_EQ(FilterGraphImage(g, kGraphFilterReplacementPma, 0, 99, 199, 128, 200, 100, 50, 128), 0);
    EXPECT_EQ(Get(g, 0, 0), 0x80643219u);   // M: 200 x 128 / 255 = 100, 50, 25
}
