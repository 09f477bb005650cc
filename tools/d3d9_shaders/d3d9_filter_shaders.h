// Source of the Direct3D 9 filter programs: shader model 2 assembly (shader
// model 3 for Lanczos-3, whose 36 taps do not fit), put together per
// archive file and assembled with D3DAssemble like the base shaders. Each
// program computes what the Direct3D 11 program of the same name computes
// (tools/d3d11_shaders/filter_shaders.h), with the constants in the
// Direct3D 9 layouts:
//   Gauss: c0 texture size, c1-c4 the 16 weights, c5-c20 one offset each
//     (x, y, 0, 0).
//   Bicubic: c0 (W, H, 0, 0), c1 (2 / W, 0, 0, 0); Lanczos-3: c0 (W, H,
//     0, 0), c1 (1 / W, 0, 0, 0).
//   Hsb: two passes, RGB_TO_HSB writing (hue / 6, saturation / 256,
//     lightness / 255, alpha) into a work texture and HSB_TO_RGB reading
//     it back; HSB_HLOCK in one pass.
//   BrightClip without fill: the kept pixels, the clipped ones killed (the
//     HLSL program writes a mask for two blended passes instead, having
//     no pixel discard).
//   The others as the HLSL says.
// The source is sampler s0 at t0, a second texture s1.
//
// Literals live in c23-c31, clear of the filter constants (c0-c20):
//   c23 (0, 0.5, 1, 2)          c24 (255, 256, 128, 512)
//   c25 (1/255, 1/256, 1/128, 0.000001)
//   c26 (0.001, 0.0005, 128.0001, 256.0002)
//   c27-c29 the hue-colour ramps, c30 (255, 0, 0, 0) (the hue of grey)
//   c31 (4, 6, 1/6, 0)
// and a program's own literals in c19-c22 (Gauss, the one program that
// reads c19-c20, defines none there).
// Only replicate swizzles are used in shader model 2 code. The Lanczos-3
// program keeps its literals where it likes (shader model 3).
#pragma once
#include <cstdio>
#include <string>

namespace d3d9_shaders {

namespace filter_detail {

inline std::string Literals() {
    return "def c23, 0, 0.5, 1, 2\n"
           "def c24, 255, 256, 128, 512\n"
           "def c25, 0.00392156863, 0.00390625, 0.0078125, 0.000001\n"
           "def c26, 0.001, 0.0005, 128.0001, 256.0002\n"
           "def c27, -3, -2, -4, 0\n"
           "def c28, 1, -1, -1, 0\n"
           "def c29, -1, 2, 2, 0\n"
           "def c30, 255, 0, 0, 0\n"
           "def c31, 4, 6, 0.166666667, 0\n";
}

// ps_2_0 head: literals, the source at t0 read into r0 (and s1 declared
// when `second`).
// (Literals, then `defs`, come before every instruction.)
inline std::string Head(bool second, const std::string& defs = "", bool sample = true) {
    std::string s = "ps_2_0\n" + Literals() + defs + "dcl t0.xy\ndcl_2d s0\n";
    if (second) s += "dcl_2d s1\n";
    if (sample) s += "texld r0, t0, s0\n";
    return s;
}

// r1 = the straight colour of r0 (premultiplied: divided by alpha, 0 where
// alpha is 0, saturated), alpha r0's.
inline std::string Straight(bool pma) {
    if (!pma) return "mov r1, r0\n";
    return "max r2.w, r0.a, c25.w\nrcp r2.w, r2.w\nmul_sat r1.rgb, r0, r2.w\nmov r1.a, r0.a\n";
}

// Writes rN.rgb (straight colour) with alpha `alpha` (premultiplied when
// `pma`).
inline std::string Output(const std::string& r, const std::string& alpha, bool pma) {
    std::string s = "mov " + r + ".a, " + alpha + "\n";
    if (pma) s += "mul " + r + ".rgb, " + r + ", " + r + ".a\n";
    return s + "mov oC0, " + r + "\n";
}

// The brightness of r0 in the CPU filters' units, as the HLSL programs
// have it: r2.x the whole channel values (premultiplied: over alpha,
// truncated, 0 where alpha is 0) times `weights` x 4096 cut down, r6.x the
// threshold `threshold` (0-1) x 255 x 4096 rounded. Needs the c22
// literals of SoftBrightnessLiterals().
inline std::string SoftBrightnessLiterals() { return "def c22, 1044480, 4096, 0.001, 0\n"; }
inline std::string SoftBrightness(bool pma, const std::string& weights, const std::string& threshold) {
    std::string s = "mad r1, r0, c24.x, c23.y\n"
                    "frc r2, r1\n"
                    "add r1, r1, -r2\n";
    if (pma)
        s += "max r2.w, r1.a, c23.z\n"
             "rcp r2.w, r2.w\n"
             "mul r3.rgb, r1, c24.x\n"
             "mad r3.rgb, r3, r2.w, c22.z\n"
             "frc r4.rgb, r3\n"
             "add r3.rgb, r3, -r4\n"
             "min r3.rgb, r3, c24.x\n"
             "cmp r1.rgb, -r1.a, c23.x, r3\n";
    return s + "mul r5.rgb, " + weights + ", c22.y\n"
               "frc r6.rgb, r5\n"
               "add r5.rgb, r5, -r6\n"
               "dp3 r2.x, r1, r5\n"
               "mad r6.x, " + threshold + ", c22.x, c23.y\n"
               "frc r7.x, r6.x\n"
               "add r6.x, r6.x, -r7.x\n";
}

// r1.rgb in 0-255 units: r2 (max, min, max - min, max + min), r3.x the
// lightness, r3.y the saturation (0-256) as the software filters measure
// them.
inline std::string Analyse() {
    return "max r2.x, r1.r, r1.g\n"
           "max r2.x, r2.x, r1.b\n"
           "min r2.y, r1.r, r1.g\n"
           "min r2.y, r2.y, r1.b\n"
           "add r2.z, r2.x, -r2.y\n"
           "add r2.w, r2.x, r2.y\n"
           "mul r3.x, r2.w, c23.y\n"
           "add r4.x, c24.w, -r2.w\n"
           "add r4.y, r2.w, -c26.w\n"
           "cmp r4.x, r4.y, r4.x, r2.w\n"
           "max r4.x, r4.x, c26.x\n"
           "rcp r4.x, r4.x\n"
           "mul r4.x, r4.x, r2.z\n"
           "mul r3.y, r4.x, c24.y\n";
}

// r6.rgb = the fully saturated colour (0-255) of the hue in r5.x (sixths
// of a turn).
inline std::string HueColor() {
    return "add r6.rgb, r5.x, c27\n"
           "abs r6.rgb, r6\n"
           "mad_sat r6.rgb, r6, c28, c29\n"
           "mul r6.rgb, r6, c24.x\n";
}

// r5.rgb (0-1) = the colour rebuilt from the hue colour r6.rgb (0-255),
// the saturation r3.y (0-256) and the lightness r3.z (0-255).
inline std::string Rebuild() {
    return "add r7.x, c24.y, -r3.y\n"
           "mul r7.x, r7.x, c25.y\n"
           "add r8.rgb, c24.z, -r6\n"
           "mad r8.rgb, r8, r7.x, r6\n"
           "mul r7.y, r3.z, c25.z\n"
           "mul r9.rgb, r8, r7.y\n"
           "add r7.z, r3.z, -c24.z\n"
           "mul r7.z, r7.z, c25.z\n"
           "add r10.rgb, c24.x, -r8\n"
           "mad r10.rgb, r10, r7.z, r8\n"
           "add r7.w, r3.z, -c26.z\n"
           "cmp r10.rgb, r7.w, r10, r9\n"
           "mul r5.rgb, r10, c25.x\n";
}

inline std::string Format(const char* pattern, int a, int b = 0, int c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

} // namespace filter_detail

inline std::string FilterMono() {
    using namespace filter_detail;
    // G = Y - 0.34414 Cb - 0.71414 Cr with Cr = c1.x / 1.402, Cb = c1.z / 1.772.
    return Head(false, "def c22, 0.509372325, 0.194209932, 0, 0\n") +
           "dp3 r1.x, r0, c0\n"
           "mul r2.x, c1.x, c22.x\n"
           "mad r2.x, c1.z, c22.y, r2.x\n"
           "add_sat r3.r, r1.x, c1.x\n"
           "add_sat r3.g, r1.x, -r2.x\n"
           "add_sat r3.b, r1.x, c1.z\n"
           "mov r3.a, r0.a\n"
           "mov oC0, r3\n";
}

// taps 4, 8 or 16: the centre and taps - 1 pairs.
inline std::string FilterGauss(int taps) {
    using namespace filter_detail;
    static const char comps[4] = {'x', 'y', 'z', 'w'};
    std::string s = Head(false) + "mul r0, r0, c1.x\n";
    for (int k = 1; k < taps; ++k) {
        s += Format("add r1.xy, t0, c%d\nadd r2.xy, t0, -c%d\n", 5 + k, 5 + k);
        s += "texld r1, r1, s0\ntexld r2, r2, s0\nadd r1, r1, r2\n";
        s += Format("mad r0, r1, c%d.", 1 + k / 4) + comps[k % 4] + ", r0\n";
    }
    return s + "mov oC0, r0\n";
}

// factor 2 (one tap at c0.xy), 4 (c0, c1: four taps) or 8 (c0-c7:
// sixteen), two offsets per register.
inline std::string FilterDownScale(int factor) {
    using namespace filter_detail;
    std::string s = Head(false, factor == 4 ? "def c22, 0.25, 0, 0, 0\n" : "def c22, 0.0625, 0, 0, 0\n", false);
    if (factor == 2) return s + "add r0.xy, t0, c0\ntexld r0, r0, s0\nmov oC0, r0\n";
    const int registers = factor == 4 ? 2 : 8;
    for (int r = 0; r < registers; ++r) {
        s += Format("add r1.xy, t0, c%d\n", r);
        s += Format("mov r2.x, c%d.z\nmov r2.y, c%d.w\nadd r2.xy, r2, t0\n", r, r);
        s += "texld r1, r1, s0\ntexld r2, r2, s0\n";
        s += r == 0 ? "add r0, r1, r2\n" : "add r0, r0, r1\nadd r0, r0, r2\n";
    }
    return s + "mul r0, r0, c22.x\nmov oC0, r0\n";
}

inline std::string FilterBrightClip(bool greater, bool fill, bool pma) {
    using namespace filter_detail;
    std::string s = Head(false, SoftBrightnessLiterals()) + SoftBrightness(pma, "c1", "c0.x");
    s += greater ? "add r2.x, r6.x, -r2.x\n" : "add r2.x, r2.x, -r6.x\n";
    // Without a fill a clipped pixel is not written: the target keeps what
    // it held there.
    if (!fill) return s + "mov r5, r2.x\ntexkill r5\nmov oC0, r0\n";
    if (pma) s += "mul r4.rgb, c2, c2.a\nmov r4.a, c2.a\n";
    else s += "mov r4, c2\n";
    return s + "cmp r3, r2.x, r0, r4\nmov oC0, r3\n";
}

inline std::string FilterBrightnessScale(bool pma) {
    using namespace filter_detail;
    return Head(false) + Straight(pma) + "mul r1.rgb, r1, c24.x\n" + Analyse() +
           // The hue colour: the channels over the range, red for grey.
           "max r4.z, r2.z, c26.x\n"
           "rcp r4.z, r4.z\n"
           "mul r4.z, r4.z, c24.y\n"
           "add r6.rgb, r1, -r2.y\n"
           "mul r6.rgb, r6, r4.z\n"
           "min r6.rgb, r6, c24.x\n"
           "add r4.w, r2.z, -c26.y\n"
           "cmp r6.rgb, r4.w, r6, c30\n"
           // The lightness scaled into the output range.
           "mul r3.z, c0.x, c24.x\n"
           "add r3.z, r3.x, -r3.z\n"
           "mul r3.z, r3.z, c0.y\n"
           "max r3.z, r3.z, c23.x\n"
           "min r3.z, r3.z, c24.x\n" +
           Rebuild() + Output("r5", "r0.a", pma);
}

// stage 0: the hue-locked single pass; 1: into the work texture; 2: back
// from it.
inline std::string FilterHsb(int stage, bool pma) {
    using namespace filter_detail;
    if (stage == 2) {
        return Head(false) +
               "mul r5.x, r0.r, c31.y\n" + HueColor() +
               "mul r3.y, r0.g, c24.y\n"
               "mul r3.z, r0.b, c24.x\n" +
               Rebuild() + Output("r5", "r0.a", pma);
    }
    std::string s = Head(false) + Straight(pma) + "mul r1.rgb, r1, c24.x\n" +
                    // Brightness: towards white above 0, towards black below.
                    "add r2.rgb, c24.x, -r1\n"
                    "mad r2.rgb, r2, c0.z, r1\n"
                    "add r3.x, c23.z, c0.z\n"
                    "mul r4.rgb, r1, r3.x\n"
                    "add r3.w, c0.z, -c25.w\n"
                    "cmp r1.rgb, r3.w, r2, r4\n" +
                    Analyse();
    if (stage == 0) {
        s += "mov r5.x, c0.x\n";
    } else {
        // The colour's own hue: from the largest channel (red first, then
        // green), 0 for grey; then turned by c0.x.
        s += "max r4.y, r2.z, c26.x\n"
             "rcp r4.y, r4.y\n"
             "add r5.x, r1.g, -r1.b\n"
             "mul r5.x, r5.x, r4.y\n"
             "add r5.y, r1.b, -r1.r\n"
             "mad r5.y, r5.y, r4.y, c23.w\n"
             "add r5.z, r1.r, -r1.g\n"
             "mad r5.z, r5.z, r4.y, c31.x\n"
             "add r4.z, r1.g, -r2.x\n"
             "cmp r5.y, r4.z, r5.y, r5.z\n"
             "add r4.w, r1.r, -r2.x\n"
             "cmp r5.x, r4.w, r5.x, r5.y\n"
             "add r5.y, r5.x, c31.y\n"
             "cmp r5.x, r5.x, r5.x, r5.y\n"
             "add r5.y, r2.z, -c26.y\n"
             "cmp r5.x, r5.y, r5.x, c23.x\n"
             "add r5.x, r5.x, c0.x\n";
    }
    // The hue wrapped into 0-6 (r5.y: in turns), the saturation scaled.
    s += "mul r5.y, r5.x, c31.z\n"
         "frc r5.y, r5.y\n"
         "mul r5.x, r5.y, c31.y\n"
         "add r5.z, c23.z, c0.y\n"
         "mul r5.z, r5.z, r3.y\n"
         "min r3.y, r5.z, c24.y\n";
    if (stage == 1) {
        return s + "mov r6.x, r5.y\n"
                   "mul r6.y, r3.y, c25.y\n"
                   "mul r6.z, r3.x, c25.x\n"
                   "mov r6.w, r0.a\n"
                   "mov oC0, r6\n";
    }
    return s + HueColor() + "mov r3.z, r3.x\n" + Rebuild() + Output("r5", "r0.a", pma);
}

inline std::string FilterInvert(bool pma) {
    using namespace filter_detail;
    return Head(false) + Straight(pma) + "add r5.rgb, c23.z, -r1\n" + Output("r5", "r0.a", pma);
}

inline std::string FilterLevel(bool pma) {
    using namespace filter_detail;
    // Each channel looks its gamma up in the 256 x 1 table at the middle of
    // its entry.
    std::string s = Head(true, "def c22, 0.99609375, 0.001953125, 0, 0\n") + Straight(pma) +
                    "add r1.rgb, r1, -c0.x\n"
                    "mul_sat r1.rgb, r1, c0.y\n"
                    "mad r1.rgb, r1, c22.x, c22.y\n"
                    "mov r2.x, r1.r\nmov r2.y, c23.y\n"
                    "mov r3.x, r1.g\nmov r3.y, c23.y\n"
                    "mov r4.x, r1.b\nmov r4.y, c23.y\n"
                    "texld r2, r2, s1\ntexld r3, r3, s1\ntexld r4, r4, s1\n"
                    "mov r5.r, r2.r\nmov r5.g, r3.r\nmov r5.b, r4.r\n"
                    "add r6.x, c0.w, -c0.z\n"
                    "mad r5.rgb, r5, r6.x, c0.z\n";
    return s + Output("r5", "r0.a", pma);
}

inline std::string FilterTwoColor(bool pma) {
    using namespace filter_detail;
    return Head(false, SoftBrightnessLiterals()) + SoftBrightness(pma, "c0", "c0.w") +
           "add r2.x, r2.x, -r6.x\n"
           "cmp r5, r2.x, c2, c1\n" +
           Output("r5", "r5.a", pma);
}

inline std::string FilterGradientMap(bool reverse, bool pma) {
    using namespace filter_detail;
    std::string s = Head(true, "def c22, 0.001, 0, 0, 0\n") + Straight(pma) +
                    "dp3 r2.x, r1, c0\n"
                    "mad r2.x, r2.x, c24.x, c22.x\n"
                    "frc r2.y, r2.x\n"
                    "add r2.x, r2.x, -r2.y\n";
    if (reverse) s += "add r2.x, c24.x, -r2.x\n";
    s += "add r2.x, r2.x, c23.y\n"
         "mul r3.x, r2.x, c25.y\n"
         "mov r3.y, c23.y\n"
         "texld r5, r3, s1\n";
    return s + Output("r5", "r5.a", pma);
}

inline std::string FilterReplacement(bool pma) {
    using namespace filter_detail;
    std::string s = Head(false, pma ? "def c22, 0.00392156863, 0, 0, 0\n" : "def c22, 0.00196078431, 0, 0, 0\n") +
                    Straight(pma);
    s += "add r2, r1, -c0\n"
         "abs r2, r2\n"
         "max r3.x, r2.r, r2.g\n"
         "max r3.y, r2.b, r2.a\n"
         "max r3.x, r3.x, r3.y\n"
         "add r3.x, c22.x, -r3.x\n";
    if (pma) s += "mul r4.rgb, c1, c1.a\nmov r4.a, c1.a\n";
    else s += "mov r4, c1\n";
    return s + "cmp r5, r3.x, r4, r0\nmov oC0, r5\n";
}

inline std::string FilterPremultiply() {
    using namespace filter_detail;
    return Head(false) + "mul r0.rgb, r0, r0.a\nmov oC0, r0\n";
}

inline std::string FilterInterpolate() {
    using namespace filter_detail;
    return Head(false) +
           "max r2.w, r0.a, c25.w\n"
           "rcp r2.w, r2.w\n"
           "mul_sat r1.rgb, r0, r2.w\n"
           "add r2.x, r0.a, -c25.w\n"
           "cmp r1.rgb, r2.x, r1, c23.x\n"
           "mov r1.a, r0.a\n"
           "mov oC0, r1\n";
}

// Y in the source's blue; U and V the UV graph's blue and green, or the
// source's green and red without one.
inline std::string FilterYuv(bool withUv, bool rightAlpha) {
    using namespace filter_detail;
    std::string s = Head(withUv,
                         "def c20, 0, -0.34399, 1.77197, 0\n"
                         "def c21, 1.402, -0.71399, 0, 0\n"
                         "def c22, -0.703749020, 0.531066667, -0.889459451, 0\n");
    std::string u = "r0.g", v = "r0.r";
    if (withUv) {
        s += "mul r1.xy, t0, c0\ntexld r2, r1, s1\n";
        u = "r2.b";
        v = "r2.g";
    }
    s += "mad r5.rgb, " + u + ", c20, c22\n";
    s += "mad r5.rgb, " + v + ", c21, r5\n";
    s += "add_sat r5.rgb, r5, r0.b\n";
    if (!rightAlpha) return s + "mov r5.a, c23.z\nmov oC0, r5\n";
    // The alpha from the right half: its luma and its V.
    s += "mov r3.xy, t0\nadd r3.x, r3.x, c0.z\ntexld r3, r3, s0\n";
    std::string alphaV = "r3.r";
    if (withUv) {
        s += "mov r4.xy, r1\nadd r4.x, r4.x, c0.w\ntexld r4, r4, s1\n";
        alphaV = "r4.g";
    }
    s += "mad r6.x, " + alphaV + ", c21.x, c22.x\n";
    s += "add_sat r5.a, r6.x, r3.b\n";
    return s + "mov oC0, r5\n";
}

// Two columns of four rows arrive in t0-t3 and t4-t7; the other two
// columns are c1.x (2 / W) to the right.
inline std::string FilterBicubic() {
    using namespace filter_detail;
    std::string s = "ps_2_0\n" + Literals();
    // Catmull-Rom weights (a t^3 + b t^2 + c t + d) / 2 for the taps at
    // -1, 0, 1, 2.
    s += "def c20, -0.5, 1.5, -1.5, 0.5\n"
         "def c21, 1, -2.5, 2, -0.5\n"
         "def c22, -0.5, 0, 0.5, 0\n"
         "def c19, 0, 1, 0, 0\n";
    for (int i = 0; i < 8; ++i) s += Format("dcl t%d.xy\n", i);
    s += "dcl_2d s0\n";
    s += "mul r0.xy, t4, c0\n"
         "frc r0.xy, r0\n"
         "mad r1, r0.x, c20, c21\n"
         "mad r1, r1, r0.x, c22\n"
         "mad r1, r1, r0.x, c19\n"
         "mad r2, r0.y, c20, c21\n"
         "mad r2, r2, r0.y, c22\n"
         "mad r2, r2, r0.y, c19\n";
    static const char comps[4] = {'x', 'y', 'z', 'w'};
    for (int k = 0; k < 4; ++k) {
        s += Format("add r4.xy, t%d, c1\nadd r5.xy, t%d, c1\n", k, 4 + k);
        s += Format("texld r3, t%d, s0\ntexld r6, t%d, s0\n", k, 4 + k);
        s += "texld r4, r4, s0\ntexld r5, r5, s0\n"
             "mul r3, r3, r1.x\n"
             "mad r3, r6, r1.y, r3\n"
             "mad r3, r4, r1.z, r3\n"
             "mad r3, r5, r1.w, r3\n";
        s += k == 0 ? "mul r7, r3, r2.x\n" : std::string("mad r7, r3, r2.") + comps[k] + ", r7\n";
    }
    return s + "mov oC0, r7\n";
}

// Six rows arrive in t0-t5 (column -2 .. 3 reached with c1.x = 1 / W);
// the weights are sinc(x) sinc(x / 3), normalised per direction.
inline std::string FilterLanczos3() {
    using namespace filter_detail;
    std::string s = "ps_3_0\n";
    s += "def c20, 3.14159265, 1.04719755, 0.00001, 1\n"
         "def c21, -2, -1, 0, 1\n"
         "def c22, 2, 3, 0, 0\n"
         "def c23, -1, 1, -1, 1\n"
         "def c24, -1, 1, 0, 0\n"
         "def c25, 0.303963551, 0, 0, 0\n";   // 3 / pi^2
    for (int i = 0; i < 6; ++i) s += Format("dcl_texcoord%d v%d.xy\n", i, i);
    s += "dcl_2d s0\n";
    s += "mul r0.xy, v0, c0\n"
         "frc r0.xy, r0\n";
    // r10 (taps -2..1) and r11.xy (taps 2, 3) for one fraction in f; the
    // sum of the six in sum.
    auto weights = [&](const char* f, const char* lo, const char* hi, const char* sum) {
        std::string w;
        w += std::string("mul r1.x, ") + f + ", c20.x\n";
        w += "sincos r2.y, r1.x\n";   // sin(pi f)
        w += std::string("add r3, c21, -") + f + "\n";   // x for taps -2..1
        w += std::string("add r4.xy, c22, -") + f + "\n";   // x for taps 2, 3
        // sign x sin(pi f) x sin(pi x / 3) x 3 / (pi^2 x^2)
        const char* xs[6] = {"r3.x", "r3.y", "r3.z", "r3.w", "r4.x", "r4.y"};
        const char* outs[6] = {"r5.x", "r5.y", "r5.z", "r5.w", "r6.x", "r6.y"};
        for (int j = 0; j < 6; ++j) {
            w += std::string("mul r1.x, ") + xs[j] + ", c20.y\n";
            w += "sincos r7.y, r1.x\n";
            w += std::string("mov ") + outs[j] + ", r7.y\n";
        }
        w += "mul r5, r5, c23\n"
             "mul r6.xy, r6, c24\n"
             "mul r5, r5, r2.y\n"
             "mul r6.xy, r6, r2.y\n"
             "mul r7, r3, r3\n"
             "mul r8.xy, r4, r4\n"
             "max r9, r7, c20.z\n"
             "max r17.xy, r8, c20.z\n"
             "rcp r1.x, r9.x\nrcp r1.y, r9.y\nrcp r1.z, r9.z\nrcp r1.w, r9.w\n"
             "mul r5, r5, r1\n"
             "rcp r1.x, r17.x\nrcp r1.y, r17.y\n"
             "mul r6.xy, r6, r1\n"
             "mul r5, r5, c25.x\n"
             "mul r6.xy, r6, c25.x\n"
             // 1 where x is 0
             "add r7, r7, -c20.z\n"
             "add r8.xy, r8, -c20.z\n"
             "cmp r5, -r7, c20.w, r5\n"
             "cmp r6.xy, -r8, c20.w, r6\n";
        w += std::string("mov ") + lo + ", r5\n";
        w += std::string("mov ") + hi + ".xy, r6\n";
        w += std::string("dp4 ") + sum + ", r5, c20.w\n";
        w += std::string("add ") + sum + ", " + sum + ", r6.x\n";
        w += std::string("add ") + sum + ", " + sum + ", r6.y\n";
        return w;
    };
    // r10/r11 the column weights (normalised), r12/r13 the row weights.
    s += weights("r0.x", "r10", "r11", "r14.x");
    s += weights("r0.y", "r12", "r13", "r14.y");
    s += "rcp r14.x, r14.x\nmul r10, r10, r14.x\nmul r11.xy, r11, r14.x\nrcp r14.y, r14.y\n";
    const char* rows[6] = {"r12.x", "r12.y", "r12.z", "r12.w", "r13.x", "r13.y"};
    const char* cols[6] = {"r10.x", "r10.y", "r10.z", "r10.w", "r11.x", "r11.y"};
    s += "mov r15, c21.z\n";
    for (int r = 0; r < 6; ++r) {
        s += "mov r16, c21.z\n";
        for (int c = 0; c < 6; ++c) {
            // v_r + ((c - 2) / W, 0)
            static const char comps[4] = {'x', 'y', 'z', 'w'};
            s += Format("mov r1.xy, v%d\n", r);
            s += Format("mad r1.x, c1.x, c%d.", c < 4 ? 21 : 22) + comps[c % 4] + ", r1.x\n";
            s += "texld r2, r1, s0\n";
            s += std::string("mad r16, r2, ") + cols[c] + ", r16\n";
        }
        s += std::string("mad r15, r16, ") + rows[r] + ", r15\n";
    }
    return s + "mul r15, r15, r14.y\nmov oC0, r15\n";
}

} // namespace d3d9_shaders
