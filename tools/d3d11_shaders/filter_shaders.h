// HLSL source of the Direct3D 11 image filters: the writer compiles it once
// per archive file (shader model 4, the constants in the filter buffer b3)
// with the macros that pick the filter (FILTER) and its variant (PMA
// premultiplied colour, REVERSE, FILL, GREATER, TAPS, HUE_LOCK, WITH_UV,
// RIGHT_ALPHA, SSAO_PASS). The Direct3D 9 programs are assembly of their
// own (tools/d3d9_shaders/d3d9_filter_shaders.h) computing the same.
//
// Every program reads the source in slot 0 at TEXCOORD0 and, where it
// needs one, a second texture in slot 1 and a third in slot 2. Colours are
// handled in 0-255 units where the CPU filters work in bytes, so both
// sides make the same decisions. The build's compiler has no pixel
// discard and no ?: in shader model 4, so choices are written with
// STEP and lerp().
//
// Constant layouts (Cn = float4 register n):
//   Mono: C0 luminance weights, C1 (Cr 1.402, -, Cb 1.772, 0).
//   Gauss: C0-C3 16 weights, C4-C11 16 offsets packed two per register.
//   DownScale: the sample offsets packed two per register.
//   BrightClip: C0 threshold, C1 weights, C2 fill colour; without FILL
//     the mask of the kept pixels in alpha.
//   BrightnessScale: C0 (minimum / 255, 255 / (maximum - minimum)).
//   Hsb: C0 (hue in sixths of a turn, saturation, brightness).
//   Level: C0 (input minimum, 1 / input range, output minimum, maximum);
//     slot 1 the 256 x 1 gamma table.
//   TwoColor: C0 (weights, threshold / 255), C1 and C2 the colours.
//   GradientMap: C0 weights; slot 1 the gradient.
//   Replacement: C0 colour to replace, C1 new colour (R, G, B, A).
//   YuvToRgb: C0 (UV scale x, y, half the Y width, half the UV width);
//     with a UV graph C1 where one- and two-channel graphs hold their bytes.
//   Bicubic / Lanczos3: C0 (W, H, step).
//   Ssao: C0 parameters (radius, bias, intensity, -), C1 (near, far, W,
//     H), C2-C5 projection, C6-C9 its inverse, C10-C73 sample vectors;
//     blur C0 (depth tolerance), C1 (W, H); mix C0 colour, C1.x factor.
//   FloatColorScale: C0 scale, C1 offset.
#pragma once

namespace d3d11_shaders {

// Each compile needs exactly one nonzero FILTER_ macro: every filter block defines its own Main,
// so two would clash and none would leave no entry point. A macro left undefined counts as 0 in
// #if, so a missing SSAO_PASS selects the occlusion pass. Brightness tests compare in units of 255
// x 4096 = 1044480: white gives 255 x (1224 + 2404 + 466) = 1043970, so it stays below a threshold
// of 1.0. The occlusion pass probes every fourth sample vector, C10 to C70, and its division by 16
// must match the number of PROBE calls. TAPS 16 in the Gauss block sums 31 samples, since each
// weight after the first serves two mirrored offsets.
inline const char* const kFilterShaderSource = R"HLSL(
Texture2D Tex0 : register(t0);
Texture2D Tex1 : register(t1);
Texture2D Tex2 : register(t2);
SamplerState Sampler0 : register(s0);
SamplerState Sampler1 : register(s1);
SamplerState Sampler2 : register(s2);
cbuffer FilterConstants : register(b3)
{
    float4 C[80];
};
#define SAMPLE0(uv) Tex0.Sample(Sampler0, (uv))
#define SAMPLE1(uv) Tex1.Sample(Sampler1, (uv))
#define SAMPLE2(uv) Tex2.Sample(Sampler2, (uv))
#define TARGET SV_TARGET
struct PSIn
{
    float4 Position : SV_POSITION;
    float2 UV0 : TEXCOORD0; float2 UV1 : TEXCOORD1; float2 UV2 : TEXCOORD2; float2 UV3 : TEXCOORD3;
    float2 UV4 : TEXCOORD4; float2 UV5 : TEXCOORD5; float2 UV6 : TEXCOORD6; float2 UV7 : TEXCOORD7;
};

// The compiler has no calls of user functions and no step(): the helpers
// are macros.
// 1 where x >= edge, else 0.
#define STEP(edge, x) ((float)((x) >= (edge)))
// Straight colour of a pixel (premultiplied: divided by alpha, 0 where
// alpha is 0), and a straight colour as the program writes it.
#if PMA
#define STRAIGHT(c) saturate((c).rgb / max((c).a, 0.000001))
#define OUTPUT(rgb, a) float4((rgb) * (a), (a))
#else
#define STRAIGHT(c) ((c).rgb)
#define OUTPUT(rgb, a) float4((rgb), (a))
#endif
// The fully saturated colour of hue h (sixths of a turn, 0 to 6), 0-255.
#define HUE_COLOR(h) (255.0 * float3(saturate(abs((h) - 3.0) - 1.0), saturate(2.0 - abs((h) - 2.0)), \
                                     saturate(2.0 - abs((h) - 4.0))))
// Lightness (0-255) and saturation (0-256) of a colour in 0-255 units, as
// the CPU filters measure them: declares mx, mn, diff, lightness and
// saturation.
#define ANALYSE(c) \
    float mx = max((c).r, max((c).g, (c).b)); \
    float mn = min((c).r, min((c).g, (c).b)); \
    float diff = mx - mn; \
    float lightness = (mx + mn) * 0.5; \
    float saturation = diff * 256.0 / max(lerp(mx + mn, 512.0 - mx - mn, (float)(lightness >= 128.0001)), 0.001);
// The CPU filters' rebuild (0-1 out) of a colour from a hue colour (0-255),
// a saturation (0-256) and a lightness (0-255).
#define REBUILD(out, hue, sat, light) \
    { \
        float3 c2 = (hue) + (128.0 - (hue)) * (256.0 - (sat)) / 256.0; \
        float3 dark = 2.0 * (light) * c2 / 256.0; \
        float3 bright = c2 + (255.0 - c2) * ((light) - 128.0) * 2.0 / 256.0; \
        out = lerp(dark, bright, (float)((light) >= 128.0001)) / 255.0; \
    }
// The brightness of pixel c as the CPU filters weigh it, so that a pixel
// at a threshold falls on the same side: whole channel values
// (premultiplied: the colour over alpha truncated, as the divide table has
// it, 0 where alpha is 0) times the weights in 4096ths (w x 4096 cut down:
// 1224, 2404 and 466 for 0.299, 0.587 and 0.114, which leave white just
// under 255), and a threshold t (0-1) in the same units.
#if PMA
#define SOFT_BYTES(c) \
    (min(floor(floor((c).rgb * 255.0 + 0.5) * 255.0 / max(floor((c).a * 255.0 + 0.5), 1.0) + 0.001), 255.0) * \
     STEP(0.5, floor((c).a * 255.0 + 0.5)))
#else
#define SOFT_BYTES(c) floor((c).rgb * 255.0 + 0.5)
#endif
#define SOFT_BRIGHTNESS(y, limit, c, w, t) \
    y = dot(SOFT_BYTES(c), floor((w) * 4096.0)); \
    limit = floor((t) * 1044480.0 + 0.5);
// The hue of colour c (after ANALYSE(c)) in sixths of a turn, 0 for grey.
#define OWN_HUE(out, c) \
    { \
        float d = max(diff, 0.001); \
        float isRed = (float)((c).r >= mx); \
        float isGreen = (1.0 - isRed) * (float)((c).g >= mx); \
        float isBlue = 1.0 - isRed - isGreen; \
        float h = isRed * ((c).g - (c).b) / d + isGreen * (((c).b - (c).r) / d + 2.0) + \
                  isBlue * (((c).r - (c).g) / d + 4.0); \
        h = h + 6.0 * (float)(h < 0.0); \
        out = h * (float)(diff >= 0.0005); \
    }

#if FILTER_MONO
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    float y = dot(c.rgb, C[0].rgb);
    float cr = C[1].x / 1.402, cb = C[1].z / 1.772;
    float3 rgb = float3(y + C[1].x, y - cb * 0.34414 - cr * 0.71414, y + C[1].z);
    return float4(saturate(rgb), c.a);
}
#endif

#if FILTER_GAUSS
float4 Main(PSIn input) : TARGET
{
    float4 sum = C[0].x * SAMPLE0(input.UV0);
    sum += C[0].y * (SAMPLE0(input.UV0 + C[4].zw) + SAMPLE0(input.UV0 - C[4].zw));
    sum += C[0].z * (SAMPLE0(input.UV0 + C[5].xy) + SAMPLE0(input.UV0 - C[5].xy));
    sum += C[0].w * (SAMPLE0(input.UV0 + C[5].zw) + SAMPLE0(input.UV0 - C[5].zw));
#if TAPS >= 8
    sum += C[1].x * (SAMPLE0(input.UV0 + C[6].xy) + SAMPLE0(input.UV0 - C[6].xy));
    sum += C[1].y * (SAMPLE0(input.UV0 + C[6].zw) + SAMPLE0(input.UV0 - C[6].zw));
    sum += C[1].z * (SAMPLE0(input.UV0 + C[7].xy) + SAMPLE0(input.UV0 - C[7].xy));
    sum += C[1].w * (SAMPLE0(input.UV0 + C[7].zw) + SAMPLE0(input.UV0 - C[7].zw));
#endif
#if TAPS >= 16
    sum += C[2].x * (SAMPLE0(input.UV0 + C[8].xy) + SAMPLE0(input.UV0 - C[8].xy));
    sum += C[2].y * (SAMPLE0(input.UV0 + C[8].zw) + SAMPLE0(input.UV0 - C[8].zw));
    sum += C[2].z * (SAMPLE0(input.UV0 + C[9].xy) + SAMPLE0(input.UV0 - C[9].xy));
    sum += C[2].w * (SAMPLE0(input.UV0 + C[9].zw) + SAMPLE0(input.UV0 - C[9].zw));
    sum += C[3].x * (SAMPLE0(input.UV0 + C[10].xy) + SAMPLE0(input.UV0 - C[10].xy));
    sum += C[3].y * (SAMPLE0(input.UV0 + C[10].zw) + SAMPLE0(input.UV0 - C[10].zw));
    sum += C[3].z * (SAMPLE0(input.UV0 + C[11].xy) + SAMPLE0(input.UV0 - C[11].xy));
    sum += C[3].w * (SAMPLE0(input.UV0 + C[11].zw) + SAMPLE0(input.UV0 - C[11].zw));
#endif
    return sum;
}
#endif

#if FILTER_DOWNSCALE
float4 Main(PSIn input) : TARGET
{
#if TAPS == 1
    return SAMPLE0(input.UV0 + C[0].xy);
#else
    float4 sum = SAMPLE0(input.UV0 + C[0].xy) + SAMPLE0(input.UV0 + C[0].zw) + SAMPLE0(input.UV0 + C[1].xy) +
                 SAMPLE0(input.UV0 + C[1].zw);
#if TAPS == 16
    sum += SAMPLE0(input.UV0 + C[2].xy) + SAMPLE0(input.UV0 + C[2].zw) + SAMPLE0(input.UV0 + C[3].xy) +
           SAMPLE0(input.UV0 + C[3].zw);
    sum += SAMPLE0(input.UV0 + C[4].xy) + SAMPLE0(input.UV0 + C[4].zw) + SAMPLE0(input.UV0 + C[5].xy) +
           SAMPLE0(input.UV0 + C[5].zw);
    sum += SAMPLE0(input.UV0 + C[6].xy) + SAMPLE0(input.UV0 + C[6].zw) + SAMPLE0(input.UV0 + C[7].xy) +
           SAMPLE0(input.UV0 + C[7].zw);
#endif
    return sum / TAPS;
#endif
}
#endif

#if FILTER_BRIGHTCLIP
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    float y, limit;
    SOFT_BRIGHTNESS(y, limit, c, C[1].rgb, C[0].x)
#if GREATER
    float keep = STEP(y, limit);
#else
    float keep = STEP(limit, y);
#endif
#if FILL
    float4 other = OUTPUT(C[2].rgb, C[2].a);
    return lerp(other, c, keep);
#else
    // Without a fill the clipped pixels keep the target's: this program
    // writes only the mask of the kept pixels, which the first of two
    // blended passes takes out of the target; the fill program with a
    // clear fill colour then adds the kept pixels.
    return float4(0.0, 0.0, 0.0, keep);
#endif
}
#endif

#if FILTER_BRIGHTNESSSCALE
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    float3 s = STRAIGHT(c) * 255.0;
    ANALYSE(s)
    float3 hue = lerp(float3(255.0, 0.0, 0.0), min(255.0, (s - mn) * 256.0 / max(diff, 0.001)), STEP(0.0005, diff));
    float scaled = clamp((lightness - C[0].x * 255.0) * C[0].y, 0.0, 255.0);
    float3 rgb;
    REBUILD(rgb, hue, saturation, scaled)
    return OUTPUT(rgb, c.a);
}
#endif

#if FILTER_HSB
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    float3 s = STRAIGHT(c) * 255.0;
    float b = C[0].z;
    s = lerp(s * (1.0 + b), s + (255.0 - s) * b, STEP(0.000001, b));
    ANALYSE(s)
#if HUE_LOCK
    float hue = C[0].x;
#else
    float hue;
    OWN_HUE(hue, s)
    hue = hue + C[0].x;
#endif
    hue = hue - 6.0 * floor(hue / 6.0);
    float sat = min(256.0, (1.0 + C[0].y) * saturation);
    float3 rgb;
    REBUILD(rgb, HUE_COLOR(hue), sat, lightness)
    return OUTPUT(rgb, c.a);
}
#endif

#if FILTER_INVERT
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    return OUTPUT(1.0 - STRAIGHT(c), c.a);
}
#endif

#if FILTER_LEVEL
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    float3 t = saturate((STRAIGHT(c) - C[0].x) * C[0].y) * (255.0 / 256.0) + 0.5 / 256.0;
    float3 g = float3(SAMPLE1(float2(t.r, 0.5)).r, SAMPLE1(float2(t.g, 0.5)).r, SAMPLE1(float2(t.b, 0.5)).r);
    return OUTPUT(C[0].z + g * (C[0].w - C[0].z), c.a);
}
#endif

#if FILTER_TWOCOLOR
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    float y, limit;
    SOFT_BRIGHTNESS(y, limit, c, C[0].rgb, C[0].w)
    float4 pick = lerp(C[1], C[2], STEP(limit, y));
    return OUTPUT(pick.rgb, pick.a);
}
#endif

#if FILTER_GRADIENTMAP
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    float index = floor(dot(STRAIGHT(c), C[0].rgb) * 255.0 + 0.001);
#if REVERSE
    index = 255.0 - index;
#endif
    float4 g = SAMPLE1(float2((index + 0.5) / 256.0, 0.5));
    return OUTPUT(g.rgb, g.a);
}
#endif

#if FILTER_REPLACEMENT
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    float4 d = abs(float4(STRAIGHT(c), c.a) - C[0]);
#if PMA
    float match = STEP(max(max(d.r, d.g), max(d.b, d.a)), 1.0 / 255.0);
#else
    float match = STEP(max(max(d.r, d.g), max(d.b, d.a)), 0.5 / 255.0);
#endif
    return lerp(c, OUTPUT(C[1].rgb, C[1].a), match);
}
#endif

#if FILTER_PREMULTIPLY
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    return float4(c.rgb * c.a, c.a);
}
#endif

#if FILTER_INTERPOLATE
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
    return float4(saturate(c.rgb / max(c.a, 0.000001)) * STEP(0.000001, c.a), c.a);
}
#endif

#if FILTER_YUV
// The bytes are read as the CPU filter reads them from its 32-bit view: Y
// in blue; with a UV graph U in its blue and V in its green; without one U
// and V in the source's green and red. One- and two-channel graphs (the
// movie planes) keep their first byte in red and their second in green,
// where that view repeats them: C1 says so per graph (x: the Y graph has
// one or two channels; y: the UV graph has; z: the UV graph has one).
#define YUV_TO_RGB(y, u, v) \
    saturate(float3((y) * 255.0 + (v) * 255.0 * 1.402 - 179.456, \
                    (y) * 255.0 - (u) * 255.0 * 0.34399 - (v) * 255.0 * 0.71399 + 135.422, \
                    (y) * 255.0 + ((u) * 255.0 - 128.0) * 1.77197) / 255.0)
float4 Main(PSIn input) : TARGET
{
    float4 c = SAMPLE0(input.UV0);
#if WITH_UV
    float luma = lerp(c.b, c.r, C[1].x);
    float2 uvAt = input.UV0 * C[0].xy;
    float4 chroma = SAMPLE1(uvAt);
    float u = lerp(chroma.b, chroma.r, C[1].y);
    float v = lerp(chroma.g, chroma.r, C[1].z);
#else
    float luma = c.b;
    float u = c.g;
    float v = c.r;
#endif
    float3 rgb = YUV_TO_RGB(luma, u, v);
#if RIGHT_ALPHA
    float4 alphaLuma = SAMPLE0(input.UV0 + float2(C[0].z, 0.0));
#if WITH_UV
    float alphaY = lerp(alphaLuma.b, alphaLuma.r, C[1].x);
    float4 alphaChroma = SAMPLE1(uvAt + float2(C[0].w, 0.0));
    float alphaV = lerp(alphaChroma.g, alphaChroma.r, C[1].z);
#else
    float alphaY = alphaLuma.b;
    float alphaV = alphaLuma.r;
#endif
    float a = saturate((alphaY * 255.0 + alphaV * 255.0 * 1.402 - 179.456) / 255.0);
#else
    float a = 1.0;
#endif
    return float4(rgb, a);
}
#endif

#if FILTER_BICUBIC
#define STEP_X C[0].z
// Catmull-Rom weights for the taps at -1, 0, 1, 2 of fraction t.
#define CUBIC(t) (0.5 * float4(-(t) * (t) * (t) + 2.0 * (t) * (t) - (t), 3.0 * (t) * (t) * (t) - 5.0 * (t) * (t) + 2.0, \
                              -3.0 * (t) * (t) * (t) + 4.0 * (t) * (t) + (t), (t) * (t) * (t) - (t) * (t)))
float4 Main(PSIn input) : TARGET
{
    float tx = input.UV4.x * C[0].x;
    float ty = input.UV4.y * C[0].y;
    tx = tx - floor(tx);
    ty = ty - floor(ty);
    float4 wx = CUBIC(tx);
    float4 wy = CUBIC(ty);
    float4 sum = wy.x * (wx.x * SAMPLE0(input.UV0) + wx.y * SAMPLE0(input.UV4) + wx.z * SAMPLE0(input.UV0 + float2(STEP_X, 0.0)) + wx.w * SAMPLE0(input.UV4 + float2(STEP_X, 0.0)));
    sum += wy.y * (wx.x * SAMPLE0(input.UV1) + wx.y * SAMPLE0(input.UV5) + wx.z * SAMPLE0(input.UV1 + float2(STEP_X, 0.0)) + wx.w * SAMPLE0(input.UV5 + float2(STEP_X, 0.0)));
    sum += wy.z * (wx.x * SAMPLE0(input.UV2) + wx.y * SAMPLE0(input.UV6) + wx.z * SAMPLE0(input.UV2 + float2(STEP_X, 0.0)) + wx.w * SAMPLE0(input.UV6 + float2(STEP_X, 0.0)));
    sum += wy.w * (wx.x * SAMPLE0(input.UV3) + wx.y * SAMPLE0(input.UV7) + wx.z * SAMPLE0(input.UV3 + float2(STEP_X, 0.0)) + wx.w * SAMPLE0(input.UV7 + float2(STEP_X, 0.0)));
    return sum;
}
#endif

#if FILTER_LANCZOS3
#define STEP_X C[0].z
// sinc(x) sinc(x / 3) for the tap j of fraction f, 1 at 0; the compiler
// has no sin(), so sine is a polynomial (good to 0.0005 up to pi), and
// sin(pi (j - f)) is sign x sin(pi f).
#define SINE(out, t) \
    { \
        float t2 = (t) * (t); \
        out = (t) * (1.0 + t2 * (-0.16666667 + t2 * (0.0083333333 + t2 * (-0.00019841270 + \
              t2 * (0.0000027557319 - t2 * 0.000000025052108))))); \
    }
#define LANCZOS_WEIGHT(out, j, sign, f, sinF) \
    { \
        float x = (j) - (f); \
        float third; \
        float t = 1.0471976 * x; \
        SINE(third, t) \
        out = lerp(3.0 * (sign) * (sinF) * third / (9.8696044 * max(x * x, 0.00001)), 1.0, (float)(x * x <= 0.00001)); \
    }
float4 Main(PSIn input) : TARGET
{
    float fx = input.UV0.x * C[0].x;
    float fy = input.UV0.y * C[0].y;
    fx = fx - floor(fx);
    fy = fy - floor(fy);
    float px = 3.14159265 * fx;
    float py = 3.14159265 * fy;
    float sinX;
    float sinY;
    SINE(sinX, px)
    SINE(sinY, py)
    float3 x0;
    float3 x1;
    float3 y0;
    float3 y1;
    LANCZOS_WEIGHT(x0.x, -2.0, -1.0, fx, sinX) LANCZOS_WEIGHT(x0.y, -1.0, 1.0, fx, sinX)
    LANCZOS_WEIGHT(x0.z, 0.0, -1.0, fx, sinX) LANCZOS_WEIGHT(x1.x, 1.0, 1.0, fx, sinX)
    LANCZOS_WEIGHT(x1.y, 2.0, -1.0, fx, sinX) LANCZOS_WEIGHT(x1.z, 3.0, 1.0, fx, sinX)
    LANCZOS_WEIGHT(y0.x, -2.0, -1.0, fy, sinY) LANCZOS_WEIGHT(y0.y, -1.0, 1.0, fy, sinY)
    LANCZOS_WEIGHT(y0.z, 0.0, -1.0, fy, sinY) LANCZOS_WEIGHT(y1.x, 1.0, 1.0, fy, sinY)
    LANCZOS_WEIGHT(y1.y, 2.0, -1.0, fy, sinY) LANCZOS_WEIGHT(y1.z, 3.0, 1.0, fy, sinY)
    float sx = x0.x + x0.y + x0.z + x1.x + x1.y + x1.z;
    float sy = y0.x + y0.y + y0.z + y1.x + y1.y + y1.z;
    x0 = x0 / sx;
    x1 = x1 / sx;
    float4 sum = y0.x * (x0.x * SAMPLE0(input.UV0 + float2(-2.0 * STEP_X, 0.0)) + x0.y * SAMPLE0(input.UV0 + float2(-STEP_X, 0.0)) + x0.z * SAMPLE0(input.UV0) + x1.x * SAMPLE0(input.UV0 + float2(STEP_X, 0.0)) + x1.y * SAMPLE0(input.UV0 + float2(2.0 * STEP_X, 0.0)) + x1.z * SAMPLE0(input.UV0 + float2(3.0 * STEP_X, 0.0)));
    sum += y0.y * (x0.x * SAMPLE0(input.UV1 + float2(-2.0 * STEP_X, 0.0)) + x0.y * SAMPLE0(input.UV1 + float2(-STEP_X, 0.0)) + x0.z * SAMPLE0(input.UV1) + x1.x * SAMPLE0(input.UV1 + float2(STEP_X, 0.0)) + x1.y * SAMPLE0(input.UV1 + float2(2.0 * STEP_X, 0.0)) + x1.z * SAMPLE0(input.UV1 + float2(3.0 * STEP_X, 0.0)));
    sum += y0.z * (x0.x * SAMPLE0(input.UV2 + float2(-2.0 * STEP_X, 0.0)) + x0.y * SAMPLE0(input.UV2 + float2(-STEP_X, 0.0)) + x0.z * SAMPLE0(input.UV2) + x1.x * SAMPLE0(input.UV2 + float2(STEP_X, 0.0)) + x1.y * SAMPLE0(input.UV2 + float2(2.0 * STEP_X, 0.0)) + x1.z * SAMPLE0(input.UV2 + float2(3.0 * STEP_X, 0.0)));
    sum += y1.x * (x0.x * SAMPLE0(input.UV3 + float2(-2.0 * STEP_X, 0.0)) + x0.y * SAMPLE0(input.UV3 + float2(-STEP_X, 0.0)) + x0.z * SAMPLE0(input.UV3) + x1.x * SAMPLE0(input.UV3 + float2(STEP_X, 0.0)) + x1.y * SAMPLE0(input.UV3 + float2(2.0 * STEP_X, 0.0)) + x1.z * SAMPLE0(input.UV3 + float2(3.0 * STEP_X, 0.0)));
    sum += y1.y * (x0.x * SAMPLE0(input.UV4 + float2(-2.0 * STEP_X, 0.0)) + x0.y * SAMPLE0(input.UV4 + float2(-STEP_X, 0.0)) + x0.z * SAMPLE0(input.UV4) + x1.x * SAMPLE0(input.UV4 + float2(STEP_X, 0.0)) + x1.y * SAMPLE0(input.UV4 + float2(2.0 * STEP_X, 0.0)) + x1.z * SAMPLE0(input.UV4 + float2(3.0 * STEP_X, 0.0)));
    sum += y1.z * (x0.x * SAMPLE0(input.UV5 + float2(-2.0 * STEP_X, 0.0)) + x0.y * SAMPLE0(input.UV5 + float2(-STEP_X, 0.0)) + x0.z * SAMPLE0(input.UV5) + x1.x * SAMPLE0(input.UV5 + float2(STEP_X, 0.0)) + x1.y * SAMPLE0(input.UV5 + float2(2.0 * STEP_X, 0.0)) + x1.z * SAMPLE0(input.UV5 + float2(3.0 * STEP_X, 0.0)));
    return sum / sy;
}
#endif

#if FILTER_SSAO
// The depth-and-normal graph: view depth (0 near, 1 far) in red, the view
// normal in green, blue, alpha (0-1 for -1 to 1). Positions are rebuilt
// through the inverse projection (C6-C9) and probes projected with C2-C5.
#define ROW_DOT(v, r) dot((v), C[r])
#if SSAO_PASS == 0
#define PROBE(i) \
    { \
        float3 dir = C[10 + (i)].xyz; \
        dir = dir * (STEP(0.0, dot(dir, normal)) * 2.0 - 1.0); \
        float4 at = float4(position + dir * C[0].x, 1.0); \
        float4 clip = float4(ROW_DOT(at, 2), ROW_DOT(at, 3), ROW_DOT(at, 4), ROW_DOT(at, 5)); \
        float2 uv = float2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5); \
        float scene = lerp(C[1].x, C[1].y, SAMPLE1(uv).r); \
        occlusion += STEP(scene + C[0].y, at.z) * saturate(C[0].x / max(abs(position.z - scene), 0.0001)); \
    }
float4 Main(PSIn input) : TARGET
{
    float4 g = SAMPLE1(input.UV0);
    float z = lerp(C[1].x, C[1].y, g.r);
    float4 ndc = float4((input.UV0.x * 2.0 - 1.0) * z, (1.0 - input.UV0.y * 2.0) * z, 0.0, z);
    float4 view = float4(ROW_DOT(ndc, 6), ROW_DOT(ndc, 7), ROW_DOT(ndc, 8), ROW_DOT(ndc, 9));
    float3 position = float3(view.x, view.y, z);
    float3 normal = g.gba * 2.0 - 1.0;
    float4 jitter = SAMPLE2(input.UV0 * C[1].zw / 4.0);
    position = position + (jitter.xyz - 0.5) * 0.01 * C[0].x;
    float occlusion = 0.0;
    PROBE(0) PROBE(4) PROBE(8) PROBE(12) PROBE(16) PROBE(20) PROBE(24) PROBE(28)
    PROBE(32) PROBE(36) PROBE(40) PROBE(44) PROBE(48) PROBE(52) PROBE(56) PROBE(60)
    float ao = saturate(1.0 - occlusion / 16.0 * C[0].z);
    return float4(ao, ao, ao, 1.0);
}
#elif SSAO_PASS == 1
#define NEIGHBOUR(dx, dy) \
    { \
        float2 uv = input.UV0 + float2(dx, dy) / C[1].xy; \
        float w = STEP(abs(SAMPLE1(uv).r - depth), C[0].x); \
        sum += w * SAMPLE0(uv).r; \
        weight += w; \
    }
float4 Main(PSIn input) : TARGET
{
    float depth = SAMPLE1(input.UV0).r;
    float sum = 0.0;
    float weight = 0.0;
    NEIGHBOUR(-1.0, -1.0) NEIGHBOUR(0.0, -1.0) NEIGHBOUR(1.0, -1.0)
    NEIGHBOUR(-1.0, 0.0) NEIGHBOUR(0.0, 0.0) NEIGHBOUR(1.0, 0.0)
    NEIGHBOUR(-1.0, 1.0) NEIGHBOUR(0.0, 1.0) NEIGHBOUR(1.0, 1.0)
    float ao = sum / max(weight, 1.0);
    return float4(ao, ao, ao, 1.0);
}
#else
float4 Main(PSIn input) : TARGET
{
    float ao = SAMPLE0(input.UV0).r;
    float4 scene = SAMPLE1(input.UV0);
    float amount = (1.0 - ao) * C[1].x;
    return float4(lerp(scene.rgb, scene.rgb * C[0].rgb, amount), scene.a);
}
#endif
#endif

#if FILTER_FLOATSCALE
float4 Main(PSIn input) : TARGET
{
    return SAMPLE0(input.UV0) * C[0] + C[1];
}
#endif
)HLSL";

} // namespace d3d11_shaders
