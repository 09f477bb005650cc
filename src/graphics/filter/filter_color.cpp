// Software colour filters: each recolours pixel by pixel with fixed-point
// integer arithmetic; with programmable shaders each hands its arguments
// to the GPU filter layer instead.
#include "core/handle_manager.h"
#include "graphics/filter/filter_impl.h"
#include "graphics/filter/filter_pixels.h"
#include "graphics/gpu/gpu_filter.h"
#include "graphics/graph/graph_blank.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include <cmath>
#include <cstring>

namespace DuZiz {

using namespace filter_px;

namespace {

bool Shaders() { return g_GraphicsSystemState.programmableShaders != 0; }

// Gammas are at least 0.001 after clamping, so none comes near this value and the first use always
// builds the table or curve.
constexpr float kNoGamma = -10000000.0f;
float g_levelTableGamma = kNoGamma;   // the gamma the CPU table was built for
int g_levelTable[256];

// Colour bytes as the filter sees them: divided by alpha when premultiplied.
inline void Straight(const uint8_t* p, int premultiplied, int* b, int* g, int* r) {
    if (premultiplied) {
        *b = Div(p[0], p[3]);
        *g = Div(p[1], p[3]);
        *r = Div(p[2], p[3]);
    } else {
        *b = p[0];
        *g = p[1];
        *r = p[2];
    }
}

// The hue at full saturation and middle lightness: one channel is 255, another 0, and the third
// places the hue between them.
struct HueColor {
    int red, green, blue;
};

// Lightness, saturation (0-256) and the hue differences of one pixel.
struct Hsl {
    int max, min, diff, sum, lightness, saturation;
};

// Works on integers, with saturation 256 as the full value. For red 200, green 100, blue 50 the
// sum is 250 and the difference 150, so lightness is 125 and saturation 150 * 256 / 250 = 153.
// Above lightness 128 the divisor is the distance to white instead.
Hsl Analyse(int b, int g, int r) {
    Hsl h;
    h.max = r > g ? (r > b ? r : b) : (g > b ? g : b);
    h.min = r < g ? (r < b ? r : b) : (g < b ? g : b);
    h.diff = h.max - h.min;
    h.sum = h.max + h.min;
    h.lightness = h.sum >> 1;
    // A brightness past 255 lifts channels above 255, and at lightness 256
    // the divisor is 0; the rebuild makes that pixel white whatever its
    // saturation, so it takes 0.
    int divisor = h.lightness > 128 ? 512 - h.sum : h.sum;
    h.saturation = h.max == h.min || divisor == 0 ? 0 : (h.diff * 256) / divisor;
    return h;
}

// The shared rebuild of a pixel from a hue colour, saturation and
// lightness, written blue, green, red (alpha left to the caller).
void RebuildHsl(const HueColor& hue, int saturation, int lightness, int premultiplied, int alpha, uint8_t* out) {
    const int components[3] = {hue.blue, hue.green, hue.red};
    for (int k = 0; k < 3; ++k) {
        int c = components[k];
        // Missing saturation pulls the component towards 128: 255 at saturation 128 becomes 191,
        // and at saturation 0 every component is 128, whatever the hue.
        int c2 = c + (((128 - c) * (256 - saturation)) >> 8);
        int channel;
        // Lightness 128 leaves the component as it is. Lower values scale it towards black, so 191
        // at lightness 64 becomes 95; higher ones move it towards 255.
        if (lightness <= 128)
            channel = (2 * lightness * c2) >> 8;
        else
            channel = c2 + ((((255 - c2) * (lightness - 128)) * 2) >> 8);
        channel &= 255;
        out[k] = uint8_t(premultiplied ? Mul(channel, alpha) : channel);
    }
}

// The hue circle has 1536 steps in six stretches of 256, with red at 0, green at 512 and blue at
// 1024. The value 300 gives f = 44 and so red 211, green 255, blue 0. The caller must first fold
// the value into 0 to 1535.
HueColor HueColorOfValue(int v) {
    int f = v & 255;
    if (v < 256) return {255, f, 0};
    if (v < 512) return {255 - f, 255, 0};
    if (v < 768) return {0, 255, f};
    if (v < 1024) return {0, 255 - f, 255};
    if (v < 1280) return {f, 0, 255};
    return {255, 0, 255 - f};
}

} // namespace

// Raises the level, as a fraction of 255, to 1 / gamma and rounds down. Levels 0 and 255 stay put,
// while 64 at gamma 2 becomes 127. Both the CPU table and the GPU curve are filled from here, so
// they agree.
int LevelGammaEntry(int i, float gamma) {
    double v = 255.0 * std::pow(double(i) / 255.0, 1.0 / double(gamma));
    int e = int(v);
    return e > 255 ? 255 : e;
}

int FilterMono(GraphFilterOperation* op, float cbIn, float crIn) {
    // Inputs from -100 to 100 become chroma offsets from -0.5 to 0.5; anything beyond is clamped.
    float cb = ClampF(cbIn / 200.0f, -0.5f, 0.5f), cr = ClampF(crIn / 200.0f, -0.5f, 0.5f);
    if (Shaders()) {
        FilterMonoOnDevice(op, cb, cr);
        return 0;
    }
    // The offsets carry 12 fraction bits, the scale of Luma, so they can be added before the
    // shift. The full red offset of 0.5 adds about 178 levels.
    int redOffset = int(cr * 1.402f * 255.0f * 4096.0f);
    int greenOffset = int(-(cb * 0.34414f + cr * 0.71414f) * 255.0f * 4096.0f);
    int blueOffset = int(cb * 1.772f * 255.0f * 4096.0f);
    return ForEachPixel(op, 1, [&](const uint8_t* s, uint8_t* d) {
        int y = Luma(s[0], s[1], s[2]);
        d[0] = uint8_t(Clamp255((y + blueOffset) >> 12));
        d[1] = uint8_t(Clamp255((y + greenOffset) >> 12));
        d[2] = uint8_t(Clamp255((y + redOffset) >> 12));
        d[3] = s[3];
    });
}

int FilterBrightClip(GraphFilterOperation* op, int compare, float threshold, int fillFlag,
                     const FloatColor* fillColor, int premultiplied) {
    // Both checks come before the shader branch, so the two paths refuse the same arguments.
    if (compare != kBrightClipLess && compare != kBrightClipGreater) return -1;
    if (fillFlag != 0 && fillColor == nullptr) return -1;
    float t = ClampF(threshold / 255.0f, 0.0f, 1.0f);
    if (Shaders()) {
        FilterBrightClipOnDevice(op, compare, t, fillFlag, fillColor, premultiplied);
        return 0;
    }
    // The limit is in Luma's scale of 4096 per level, so a threshold of 128 is about 524288.
    int limit = int(t * 255.0f * 4096.0f);
    uint32_t fill = fillFlag != 0 ? PixelOfFloatColor(*fillColor, premultiplied) : 0;
    return ForEachPixel(op, 0, [&](const uint8_t* s, uint8_t* d) {
        int b, g, r;
        Straight(s, premultiplied, &b, &g, &r);
        int y = Luma(b, g, r);
        // A pixel exactly at the limit is kept in both modes.
        bool keep = compare == kBrightClipLess ? y >= limit : y <= limit;
        // A clipped pixel without a fill colour writes nothing, so the destination keeps what it
        // had.
        if (keep)
            std::memcpy(d, s, 4);
        else if (fillFlag != 0)
            std::memcpy(d, &fill, 4);
    });
}

int FilterBrightnessScale(GraphFilterOperation* op, int minimum, int maximum, int premultiplied) {
    int lo = minimum < 0 ? 0 : minimum > 254 ? 254 : minimum;
    int hi = maximum < 1 ? 1 : maximum > 255 ? 255 : maximum;
    // Equal bounds would divide by zero below. As the lower one is at most 254, adding 1 stays
    // within 255.
    if (lo == hi) hi = lo + 1;
    if (Shaders()) {
        FilterBrightnessScaleOnDevice(op, lo, hi, premultiplied);
        return 0;
    }
    // The scale is 255 * 4096 divided by the span. With bounds 50 and 200 it is 6963, and
    // lightness 125 becomes 75 * 6963 >> 12 = 127. If the minimum lies above the maximum the scale
    // is negative and the lightness runs backwards.
    int scale = 0xFF000 / (hi - lo);
    return ForEachPixel(op, 1, [&](const uint8_t* s, uint8_t* d) {
        int b, g, r;
        Straight(s, premultiplied, &b, &g, &r);
        Hsl h = Analyse(b, g, r);
        // A grey pixel has no hue, and this red never shows: its saturation is 0, so the rebuild
        // moves every component to 128.
        HueColor hue = {255, 0, 0};
        if (h.max != h.min) {
            // Each distance from the largest channel is scaled so that the smallest channel gets
            // 256. The division needs the maximum and minimum to differ, as checked above.
            int dB = ((h.max - b) * 256) / h.diff, dG = ((h.max - g) * 256) / h.diff;
            int dR = ((h.max - r) * 256) / h.diff;
            // The largest channel becomes 255, the smallest 0, and the difference of the two
            // distances gives the middle one. Red 200, green 100, blue 50 has dB = 256 and dG =
            // 170, so the hue is 255, 86, 0.
            if (r == h.max) {
                hue = dB <= dG ? HueColor{255, 0, dG - dB} : HueColor{255, dB - dG, 0};
            } else if (g == h.max) {
                hue = dR > dB ? HueColor{0, 255, dR - dB} : HueColor{dB - dR, 255, 0};
            } else {
                hue = dG > dR ? HueColor{dG - dR, 0, 255} : HueColor{0, dR - dG, 255};
            }
        }
        int l2 = ((h.lightness - lo) * scale) >> 12;
        l2 = Clamp255(l2);
        RebuildHsl(hue, h.saturation, l2, premultiplied, s[3], d);
        d[3] = s[3];
    });
}

int FilterHsb(GraphFilterOperation* op, int mode, float hueIn, float saturationIn, float brightnessIn,
              int premultiplied) {
    float h = hueIn / 360.0f;
    // Mode 0 turns the pixel's own hue by up to half a circle either way; otherwise the input is
    // limited to one full circle from 0.
    h = mode == 0 ? ClampF(h, -0.5f, 0.5f) : ClampF(h, 0.0f, 1.0f);
    float s = ClampF(saturationIn / 100.0f, -1.0f, 1.0f);
    float bright = brightnessIn / 100.0f;
    if (Shaders()) {
        FilterHsbOnDevice(op, mode, h * 6.0f, s, bright, premultiplied);
        return 0;
    }
    // One sixth of the circle is 256 steps, so 90 degrees become 384, in the units HueColorOfValue
    // expects.
    int hueStep = int(h * 6.0f * 256.0f);
    // Raising saturation is five times as strong as lowering it: with the 256 added further down,
    // 100 multiplies it by 6 and -100 brings it to 0.
    int s2 = s > 0.0f ? int(s * 5.0f * 256.0f) : int(s * 256.0f);
    int b2 = int(bright * 256.0f);
    return ForEachPixel(op, 1, [&](const uint8_t* px, uint8_t* d) {
        int c[3];
        Straight(px, premultiplied, &c[0], &c[1], &c[2]);
        // A positive brightness moves each channel towards 255 and a negative one scales it
        // towards 0. The value 100 becomes 177 at +50 percent and 50 at -50 percent.
        for (int& v : c) v = b2 > 0 ? v + (((255 - v) * b2) >> 8) : (v * (b2 + 256)) >> 8;
        int b = c[0], g = c[1], r = c[2];
        Hsl hs = Analyse(b, g, r);
        int value;
        if (mode == 1) {
            // A full circle is the same hue as 0, and folding it keeps the value below 1536.
            value = hueStep == 1536 ? 0 : hueStep;
        } else {
            // The pixel's own hue is counted from its largest channel's base, 0, 512 or 1024, plus
            // the signed difference of the other two distances. Red 200, green 50, blue 100 gives
            // 170 - 256 = -86, which wraps to 1450. A grey pixel keeps 0.
            int own = 0;
            if (hs.max != hs.min) {
                int dB = ((hs.max - b) * 256) / hs.diff, dG = ((hs.max - g) * 256) / hs.diff;
                int dR = ((hs.max - r) * 256) / hs.diff;
                if (r == hs.max)
                    own = dB - dG;
                else if (g == hs.max)
                    own = dR - dB + 512;
                else
                    own = dG - dR + 1024;
                if (own < 0) own += 1536;
            }
            value = own + hueStep;
            // The step is at most 768 either way in this mode, so one correction always brings the
            // sum back into the circle.
            if (value < 0)
                value += 1536;
            else if (value >= 1536)
                value -= 1536;
        }
        int s3 = ((s2 + 256) * hs.saturation) >> 8;
        if (s3 > 256) s3 = 256;
        RebuildHsl(HueColorOfValue(value), s3, hs.lightness, premultiplied, px[3], d);
        d[3] = px[3];
    });
}

int FilterInvert(GraphFilterOperation* op, int premultiplied) {
    if (Shaders()) {
        FilterInvertOnDevice(op, premultiplied);
        return 0;
    }
    return ForEachPixel(op, 1, [&](const uint8_t* s, uint8_t* d) {
        // Premultiplied colours are inverted in straight form and multiplied again, because 255
        // minus the stored byte could exceed alpha: 20 at alpha 100 would become 235.
        for (int k = 0; k < 3; ++k)
            d[k] = uint8_t(premultiplied ? Mul(255 - Div(s[k], s[3]), s[3]) : 255 - s[k]);
        d[3] = s[3];
    });
}

int FilterLevel(GraphFilterOperation* op, float minimum, float maximum, float gammaIn, float outMinimum,
                float outMaximum, int premultiplied) {
    float lo = ClampF(minimum / 255.0f, 0.0f, 1.0f), hi = ClampF(maximum / 255.0f, 0.0f, 1.0f);
    float outLo = ClampF(outMinimum / 255.0f, 0.0f, 1.0f), outHi = ClampF(outMaximum / 255.0f, 0.0f, 1.0f);
    float gamma = gammaIn < 0.001f ? 0.001f : gammaIn;
    // Only the minimum is replaced when the bounds are crossed, so the range is never negative. A
    // minimum above the maximum collapses onto it and gives the hard step; crossed output bounds
    // likewise give one constant level.
    float effMin = lo < hi ? lo : hi;
    float effOutMin = outLo < outHi ? outLo : outHi;
    if (Shaders()) {
        int& graph = FilterShaderHandleTable[kFilterShaderLevelGammaGraph];
        // This slot is an int but holds the bits of a float, so it is read and written with memcpy
        // and never converted.
        int& remembered = FilterShaderHandleTable[kFilterShaderLevelGammaValue];
        if (graph < 0 || GetGraphRecord(graph, 0) == nullptr) {
            GraphCreateSettings settings;
            std::memset(&settings, 0, sizeof settings);
            InitGraphCreateSettings(&settings, 32, 0, 0);
            graph = CreateEmptyGraphRequest(&settings, 256, 1, nullptr, 0, 0, 0, 0);
            if (graph >= 0) SetHandleDeleteMarker(graph, &graph);
            // A new graph has no curve yet; forgetting the gamma forces the fill below even if the
            // same gamma was used before.
            std::memcpy(&remembered, &kNoGamma, sizeof remembered);
        }
        float was;
        std::memcpy(&was, &remembered, sizeof was);
        if (graph >= 0 && std::fabs(was - gamma) > 0.0001f) {
            BaseImage curve;
            std::memset(&curve, 0, sizeof curve);
            if (AllocBaseImageXRGB8(256, 1, &curve) == 0 && curve.pixels != nullptr) {
                for (int i = 0; i < 256; ++i) {
                    uint8_t e = uint8_t(LevelGammaEntry(i, gamma));
                    // All four bytes get the same level, so the curve reads the same from each
                    // channel.
                    std::memset(At(&curve, i, 0), e, 4);
                }
                WriteBaseImageToGraph(&curve, 0, 0, graph);
                FreeBaseImageCore(&curve);
                // The gamma is remembered only after the curve has been handed to the graph, so a
                // failed allocation is tried again on the next call.
                std::memcpy(&remembered, &gamma, sizeof remembered);
            }
        }
        FilterLevelOnDevice(op, premultiplied, effMin, hi, effOutMin, outHi);
        return 0;
    }
    // The CPU table has its own remembered gamma, since it and the GPU curve are filled at
    // different times.
    if (std::fabs(g_levelTableGamma - gamma) > 0.0001f) {
        for (int i = 0; i < 256; ++i) g_levelTable[i] = LevelGammaEntry(i, gamma);
        g_levelTableGamma = gamma;
    }
    int l0 = int(255.0f * effMin), range = int(255.0f * hi) - l0;
    int o0 = int(255.0f * effOutMin), outRange = int(255.0f * outHi) - o0;
    return ForEachPixel(op, 1, [&](const uint8_t* s, uint8_t* d) {
        for (int k = 0; k < 3; ++k) {
            int c = premultiplied ? Div(s[k], s[3]) : s[k];
            int v;
            if (range == 0) {
                // Minimum and maximum meet: a hard step at that level.
                v = c < l0 ? g_levelTable[0] : g_levelTable[255];
            } else {
                // Stretches the input range over the 256 table entries: with l0 = 50 and range =
                // 150, level 125 gives index 128. The maximum itself gives 256, which the next
                // line holds at the last entry.
                int i = ((c - l0) * 256) / range;
                v = i < 0 ? g_levelTable[0] : i > 255 ? g_levelTable[255] : g_levelTable[i];
            }
            // Scales the table value into the output range with 8 fraction bits: v = 128 with o0 =
            // 50 and outRange = 100 gives (12800 + 12800) >> 8 = 100.
            int out = (v * outRange + o0 * 256) >> 8;
            d[k] = uint8_t(premultiplied ? Mul(Clamp255(out), s[3]) : out);
        }
        d[3] = s[3];
    });
}

int FilterTwoColor(GraphFilterOperation* op, float threshold, const FloatColor* below, const FloatColor* above,
                   int premultiplied) {
    if (below == nullptr || above == nullptr) return -1;
    if (Shaders()) {
        FilterTwoColorOnDevice(op, below, threshold, above, premultiplied);
        return 0;
    }
    // Unlike the clip filter, this threshold is taken directly in levels, without clamping.
    int limit = int(threshold * 4096.0f);
    uint32_t low = PixelOfFloatColor(*below, premultiplied), high = PixelOfFloatColor(*above, premultiplied);
    return ForEachPixel(op, 1, [&](const uint8_t* s, uint8_t* d) {
        int b, g, r;
        Straight(s, premultiplied, &b, &g, &r);
        // A pixel exactly at the threshold takes the upper colour. The whole pixel is replaced,
        // alpha included.
        uint32_t out = Luma(b, g, r) < limit ? low : high;
        std::memcpy(d, &out, 4);
    });
}

int FilterGradientMap(GraphFilterOperation* op, int gradientGraph, int reverse, int premultiplied) {
    if (Shaders()) {
        FilterGradientMapOnDevice(op, gradientGraph, reverse, premultiplied);
        return 0;
    }
    int width = 0, height = 0;
    if (QueryGraphSize(gradientGraph, &width, &height) < 0) return -1;
    BaseImage gradient;
    if (PrepareFilterSourceImage(gradientGraph, &gradient, nullptr) < 0) return -1;
    uint32_t table[256];
    for (int i = 0; i < 256; ++i) {
        // Only the top row is read, with the 256 levels spread over its width: in a graph 64 wide,
        // level 255 reads column 63.
        const uint8_t* p = At(&gradient, (i * width) >> 8, 0);
        int a = p[3];
        uint32_t entry = premultiplied ? Pack(Mul(p[0], a), Mul(p[1], a), Mul(p[2], a), a) : Pack(p[0], p[1], p[2], a);
        // Reversing flips the table once, so the pixel loop is the same for both directions.
        table[reverse ? 255 - i : i] = entry;
    }
    FreeBaseImageCore(&gradient);
    return ForEachPixel(op, 1, [&](const uint8_t* s, uint8_t* d) {
        int b, g, r;
        Straight(s, premultiplied, &b, &g, &r);
        // Dropping the 12 fraction bits of the luminance gives the table index. The entry brings
        // its own alpha, so the pixel's alpha is lost.
        std::memcpy(d, &table[Luma(b, g, r) >> 12], 4);
    });
}

int FilterReplacement(GraphFilterOperation* op, int premultiplied, uint32_t target, uint32_t replacement) {
    if (Shaders()) {
        FilterReplacementOnDevice(op, premultiplied, target, replacement);
        return 0;
    }
    uint32_t written = replacement;
    // The replacement comes in straight form, so its colours are multiplied once here, ahead of
    // the loop.
    if (premultiplied) {
        int a = int(replacement >> 24);
        written = Pack(Mul(int(replacement & 255), a), Mul(int(replacement >> 8 & 255), a),
                       Mul(int(replacement >> 16 & 255), a), a);
    }
    return ForEachPixel(op, 1, [&](const uint8_t* s, uint8_t* d) {
        uint32_t px;
        std::memcpy(&px, s, 4);
        bool match;
        // The target is a straight colour too, so a premultiplied pixel is divided by its alpha
        // before the comparison. A match needs all four bytes equal, alpha included.
        if (premultiplied) {
            int b, g, r;
            Straight(s, 1, &b, &g, &r);
            match = Pack(b, g, r, s[3]) == target;
        } else {
            match = px == target;
        }
        // A pixel that doesn't match is written back with its original bytes, not the divided
        // ones, so it loses nothing to rounding.
        std::memcpy(d, match ? &written : &px, 4);
    });
}

int FilterPremultipliedAlpha(GraphFilterOperation* op) {
    if (Shaders()) {
        FilterPremultipliedAlphaOnDevice(op);
        return 0;
    }
    return ForEachPixel(op, 1, [&](const uint8_t* s, uint8_t* d) {
        // Divides by 256 with a shift: 200 at alpha 128 becomes 100.
        for (int k = 0; k < 3; ++k) d[k] = uint8_t((s[k] * s[3]) >> 8);
        d[3] = s[3];
    });
}

int FilterInterpolatedAlpha(GraphFilterOperation* op) {
    if (Shaders()) {
        FilterInterpolatedAlphaOnDevice(op);
        return 0;
    }
    return ForEachPixel(op, 1, [&](const uint8_t* s, uint8_t* d) {
        // Alpha 0 can't be divided by, so the pixel becomes all zero.
        if (s[3] == 0) {
            std::memset(d, 0, 4);
            return;
        }
        for (int k = 0; k < 3; ++k) {
            // Undoes the multiplication, rounding down: 100 at alpha 128 becomes 199. A channel
            // larger than its alpha would pass 255, as 200 at alpha 128 gives 398, so the result
            // is capped.
            unsigned v = (unsigned(s[k]) * 255u) / s[3];
            d[k] = uint8_t(v > 255 ? 255 : v);
        }
        d[3] = s[3];
    });
}

} // namespace DuZiz
