// Software filters that move pixels: the separable Gaussian blur, the box
// shrink and the YUV-to-RGB conversions; and the filters that only the GPU
// performs, which leave the destination alone without shaders.
#include "graphics/filter/filter_impl.h"
#include "graphics/filter/filter_pixels.h"
#include "graphics/gpu/gpu_filter.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graphics_system_state.h"
#include <cmath>
#include <cstring>

namespace DuZiz {

using namespace filter_px;

namespace {

bool Shaders() { return g_GraphicsSystemState.programmableShaders != 0; }

// The weight cache, shared by the CPU and the GPU path.
float g_gaussWeights[16];
// Neither this strength nor the width 0 below stands for computed weights; since rounded widths
// are 8, 16 or 32, the first request always fills the cache.
float g_gaussStrength = -10000000.0f;
int g_gaussWidth = 0;

// Half of the result is the number of weights, so 32 is the largest width that the 16-entry arrays
// can hold. A width of 12 becomes 16 and uses 8 weights.
int RoundGaussWidth(int width) { return width <= 8 ? 8 : width <= 16 ? 16 : 32; }

// One line of the blur: length values `step` bytes apart, all four
// channels. A tap past either end takes the end pixel.
void BlurLine(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int length, const int* weights, int n) {
    for (int i = 0; i < length; ++i) {
        for (int c = 0; c < 4; ++c) {
            auto tap = [&](int j) {
                j = j < 0 ? 0 : j >= length ? length - 1 : j;
                return int(src[j * srcStep + c]);
            };
            // Weight k covers two neighbouring taps on each side, at distances 2k - 1 and 2k. With
            // n = 4 the line therefore reaches 6 pixels either way.
            int pairs = 0;
            for (int k = 1; k < n; ++k)
                pairs += weights[k] * (tap(i - (2 * k - 1)) + tap(i - 2 * k) + tap(i + 2 * k - 1) + tap(i + 2 * k));
            // Halving the pair sum turns each two taps into their average, so the weights in
            // effect are w0 + 2(w1 + w2 + ...), about 65536 in all. The shift by 16 removes that
            // scale and the result fits a byte.
            dst[i * dstStep + c] = uint8_t((tap(i) * weights[0] + (pairs >> 1)) >> 16);
        }
    }
}

// Removes 15 fraction bits with saturation: 8355840 is 255 * 32768, so larger values give 255 and
// negative ones 0.
inline int Clamp15(int x) { return x < 0 ? 0 : x > 8355840 ? 255 : x >> 15; }

} // namespace

int ComputeGaussWeights(int pixelWidth, float strength, float* weights) {
    int width = RoundGaussWidth(pixelWidth);
    int n = width / 2;
    // A strength within 0.0002 of the cached one reuses the old weights. Both the width and the
    // strength must match, since a different width changes the number of terms in the total.
    if (g_gaussWidth != width || std::fabs(g_gaussStrength - strength) > 0.0002f) {
        // The strength divides the exponent like a variance, so the floor prevents a division by
        // zero. At the floor the centre weight is 1 and the others vanish.
        float s = strength > 1e-10f ? strength : 1e-10f;
        float e[16];
        float total = 0.0f;
        for (int k = 0; k < n; ++k) e[k] = std::exp(-0.5f * float(k * k) / s);
        for (int k = 1; k < n; ++k) total += e[k];
        // The centre counts once and every other weight twice, once for each side, which matches
        // how BlurLine applies them.
        total = e[0] + 2.0f * total;
        for (int k = 0; k < n; ++k) g_gaussWeights[k] = e[k] / total;
        g_gaussWidth = width;
        g_gaussStrength = strength;
    }
    std::memcpy(weights, g_gaussWeights, sizeof(float) * size_t(n));
    return n;
}

int FilterGauss(GraphFilterOperation* op, int pixelWidth, float strength) {
    float weights[16];
    // The weights are computed before the path is chosen because the device filter takes the same
    // array, together with the rounded width.
    int n = ComputeGaussWeights(pixelWidth, strength, weights);
    if (Shaders()) {
        FilterGaussOnDevice(op, RoundGaussWidth(pixelWidth), weights);
        return 0;
    }
    int fixed[16];
    // The CPU path uses 16 fraction bits: a weight of 0.25 becomes 16384.
    for (int k = 0; k < n; ++k) fixed[k] = int(weights[k] * 65536.0f);
    if (PrepareFilterImages(op, 1, -1, -1, nullptr) < 0) return -1;
    int w = op->resultWidth, h = op->resultHeight;
    BaseImage* src = &op->sourceImage;
    BaseImage* dst = &op->destinationImage;
    // Almost no strength means a plain copy, row by row because the two images may have different
    // pitches.
    if (strength < 1e-7f) {
        for (int y = 0; y < h; ++y) std::memcpy(At(dst, 0, y), At(src, 0, y), size_t(w) * 4);
        return FinishFilterImages(op);
    }
    BaseImage temp;
    std::memset(&temp, 0, sizeof temp);
    if (AllocBaseImageARGB8(w, h, &temp) < 0 || temp.pixels == nullptr) {
        // Without the work image nothing is computed, so nothing is written.
        ReleaseFilterImages(op);
        return -1;
    }
    // The rows are blurred into the work image, then its columns into the destination, stepping by
    // 4 bytes and by the pitch. A line can't be blurred in place, because later taps still need
    // the unblurred neighbours.
    for (int y = 0; y < h; ++y) BlurLine(At(src, 0, y), 4, At(&temp, 0, y), 4, w, fixed, n);
    for (int x = 0; x < w; ++x) BlurLine(At(&temp, x, 0), temp.pitch, At(dst, x, 0), dst->pitch, h, fixed, n);
    FreeBaseImageCore(&temp);
    return FinishFilterImages(op);
}

int FilterDownScale(GraphFilterOperation* op, int divisor) {
    if (Shaders()) {
        FilterDownScaleOnDevice(op, divisor);
        return 0;
    }
    // Incomplete blocks at the right and bottom are dropped: 101 pixels divided by 4 give 25, and
    // the last column is not read.
    int w = (op->sourceRect.right - op->sourceRect.left) / divisor;
    int h = (op->sourceRect.bottom - op->sourceRect.top) / divisor;
    if (w < 1 || h < 1) return 0;   // narrower than one block: nothing to write
    if (PrepareFilterImages(op, 1, w, h, nullptr) < 0) return -1;
    // The shift is the base-2 logarithm of the block's pixel count: 2 x 2 gives 2, 4 x 4 gives 4
    // and 8 x 8 gives 6. Shifting the sum by it yields the average, rounded down.
    int shift = divisor == 2 ? 2 : divisor == 4 ? 4 : divisor == 8 ? 6 : 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* d = At(&op->destinationImage, x, y);
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int j = 0; j < divisor; ++j)
                    for (int i = 0; i < divisor; ++i) sum += At(&op->sourceImage, x * divisor + i, y * divisor + j)[c];
                d[c] = uint8_t(sum >> shift);
            }
        }
    }
    ClearFilterSourceInPlace(op);
    return FinishFilterImages(op);
}

int FilterYuvToRgb(GraphFilterOperation* op, int uvGraph) {
    if (Shaders()) {
        FilterYuvToRgbOnDevice(op, uvGraph);
        return 0;
    }
    bool rightAlpha = op->type == kGraphFilterY2uv2ToRgbRra || op->type == kGraphFilterY2uv1ToRgbRra;
    int graphWidth = 0, graphHeight = 0;
    if (QueryGraphSize(op->sourceHandle, &graphWidth, &graphHeight) < 0) return -1;
    int width = op->sourceRect.right - op->sourceRect.left, height = op->sourceRect.bottom - op->sourceRect.top;
    if (rightAlpha) {
        const IntRect& r = op->sourceRect;
        // In the right-alpha layouts the colour lies in the left half of the graph and the alpha
        // in the right, so only exactly the left half is accepted as the source rectangle.
        if (r.left != 0 || r.top != 0 || r.right != graphWidth / 2 || r.bottom != graphHeight) return -1;
        // The whole graph is prepared although only half is converted, because the alpha is read W
        // / 2 pixels to the right of each colour pixel.
        IntRect whole = {0, 0, graphWidth, graphHeight};
        if (PrepareFilterImages(op, 1, graphWidth / 2, graphHeight, &whole) < 0) return -1;
        width = graphWidth / 2;
        height = graphHeight;
    } else if (PrepareFilterImages(op, 1, -1, -1, nullptr) < 0) {
        return -1;
    }
    BaseImage uv;
    // The luma and destination images are already prepared here, so every failure from this point
    // on must release them.
    if (uvGraph < 0 || PrepareFilterSourceImage(uvGraph, &uv, nullptr) < 0) {
        ReleaseFilterImages(op);
        return -1;
    }
    int uw = uv.width, uh = uv.height, W = graphWidth, H = graphHeight;
    int bw, bh;
    // The ratio of the luma size to the chroma size gives the block that shares one chroma sample:
    // 640 x 480 luma with 320 x 240 chroma makes 2 x 2 blocks.
    if (uw == W && uh == H) { bw = 1; bh = 1; }
    else if (uw == W / 2 && uh == H / 2) { bw = 2; bh = 2; }
    else if (uw == W / 2 && uh == H) { bw = 2; bh = 1; }
    else if (uw == W && uh == H / 2) { bw = 1; bh = 2; }
    else if (uw == W / 4 && uh == H) { bw = 4; bh = 1; }
    else {
        // A chroma layout without a block shape: no pixel would be defined.
        FreeBaseImageCore(&uv);
        ReleaseFilterImages(op);
        return -1;
    }
    BaseImage* dst = &op->destinationImage;
    // Pixels outside a complete block, or beyond the chroma image, are skipped by the loops below
    // and stay transparent black.
    for (int y = 0; y < height; ++y) std::memset(At(dst, 0, y), 0, size_t(width) * 4);
    for (int by = 0; by < height / bh; ++by) {
        for (int bx = 0; bx < width / bw; ++bx) {
            if (bx >= uw || by >= uh) continue;
            const uint8_t* chroma = At(&uv, bx, by);
            int u = chroma[0], v = chroma[1];
            // The factors have 15 fraction bits: 58064 / 32768 is about 1.772 for blue and 45940 /
            // 32768 about 1.402 for red. The constants subtract the neutral chroma 128, so u = v =
            // 128 makes all three terms 0 and the pixel a grey of its luma.
            int blueTerm = (u - 128) * 58064, greenTerm = -u * 11272 - v * 23396 + 4437504;
            int redTerm = v * 45940 - 5880320;
            int alphaTerm = 0;
            if (rightAlpha) {
                // The alpha is decoded like a red channel, from the chroma and luma of the right
                // half.
                int ax = bx + uw / 2;
                int v2 = ax < uw ? At(&uv, ax, by)[1] : 0;
                alphaTerm = v2 * 45940 - 5880320;
            }
            for (int j = 0; j < bh; ++j) {
                for (int i = 0; i < bw; ++i) {
                    int x = bx * bw + i, yy = by * bh + j;
                    int luma = At(&op->sourceImage, x, yy)[0] * 32768;
                    uint8_t* d = At(dst, x, yy);
                    d[0] = uint8_t(Clamp15(luma + blueTerm));
                    d[1] = uint8_t(Clamp15(luma + greenTerm));
                    d[2] = uint8_t(Clamp15(luma + redTerm));
                    if (rightAlpha)
                        d[3] = uint8_t(Clamp15(At(&op->sourceImage, x + W / 2, yy)[0] * 32768 + alphaTerm));
                    else
                        d[3] = 255;
                }
            }
        }
    }
    FreeBaseImageCore(&uv);
    return FinishFilterImages(op);
}

int FilterBicubicScale(GraphFilterOperation* op, int width, int height) {
    if (Shaders()) FilterBicubicScaleOnDevice(op, width, height);
    return 0;
}

int FilterLanczos3Scale(GraphFilterOperation* op, int width, int height) {
    if (Shaders()) FilterLanczos3ScaleOnDevice(op, width, height);
    return 0;
}

int FilterSsao(GraphFilterOperation* op, int graph, const float* values, int color, float value, int graphAgain) {
    if (Shaders()) FilterSsaoOnDevice(op, graph, values, color, value, graphAgain);
    return 0;
}

int FilterFloatColorScale(GraphFilterOperation* op, const float* scales) {
    // The scales go to the device as two groups, the second starting at the fifth float, so the
    // array must reach past four values.
    if (Shaders()) FilterFloatColorScaleOnDevice(op, scales, scales + 4);
    return 0;
}

} // namespace DuZiz
