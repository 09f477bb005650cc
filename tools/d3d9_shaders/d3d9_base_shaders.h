// Source of the Direct3D 9 back end's base shaders: shader model 2
// assembly, put together per program from the macros of its archive name
// and assembled with D3DAssemble. (The HLSL compiler the build runs under
// Wine neither samples textures in shader model 2 nor keeps register
// bindings, and these programs must read fixed registers.)
//
// Registers (area 0 of the back end's constant cache):
//   vertex c0    (0, 1, 0, 0)
//   vertex c60   (2 / viewport width, -2 / viewport height,
//                 -1 - 2 x / width, 1 + 2 y / height): pixels of the draw
//                target to clip space (written by the viewport setter;
//                kD3D9PixelToClipRegister, clear of the shadow-map
//                matrices in c44-c55);
//   pixel  c0    (0, 0.5, 1, 2)
//   pixel  c5    the texture factor as (blue, green, red, alpha); with a
//                wipe image (blend group 2) z is the rate scale (4, 2 or
//                1) and w the signed factor alpha.
// Samplers: s0 the drawn image (the mask screen), s1 the blend image (the
// mask).
//
// 2D vertices arrive in pixels (x, y, z, rhw) with the diffuse colour and
// up to two coordinate sets. Without a blend image the drawn image's
// coordinates are set 0; with one, set 0 belongs to the blend image and
// set 1 to the drawn image.
//
// Pixel types are the stage modes of the blend rows, computed like the
// fixed-function stages they stand for (t the drawn texel, d the diffuse
// colour):
//   0  t x d
//   1  t x d pulled towards white by (1 - alpha)
//   2  (1 - t) x d
//   3  4 t x d (saturated)
//   4  t x d x d.a (premultiplied output)
//   5  (1 - t) x d x d.a
//   6  4 t x d (saturated) x d.a
// Untextured programs take the diffuse colour where the stages take the
// texel (type 2: 1 - d). igcolor replaces the texel colour by white,
// igtalpha its alpha by 1. Blend groups: 0 no blend image; 1 cross-fade
// towards the blend image by the factor alpha; 2 wipe: alpha from the
// blend image's alpha plus the signed factor alpha, scaled by the rate
// scale; 3 the alpha multiplied by the blend image's alpha.
// The device runs the alpha test and the blending itself, so both alpha-
// channel variants (ach) share one program.
#pragma once
#include "graphics/d3d9/d3d9_shader.h"
#include <string>

namespace d3d9_shaders {

inline std::string VertexShader2D() {
    const std::string map = "c" + std::to_string(DuZiz::kD3D9PixelToClipRegister);
    return "vs_2_0\n"
           "dcl_position v0\n"
           "dcl_color v1\n"
           "dcl_texcoord0 v2\n"
           "dcl_texcoord1 v3\n"
           "mad r0.xy, v0, " + map + ", " + map + ".zwzw\n"
           "mov r0.z, v0.z\n"
           "mov r0.w, c0.y\n"
           "rcp r1.x, v0.w\n"
           "mul oPos, r0, r1.x\n"
           "mov oD0, v1\n"
           "mov oT0, v2\n"
           "mov oT1, v3\n";
}

// textured 0: the untextured family (blendGroup and the ig flags unused).
inline std::string PixelShader(int type, int textured, int blendGroup, int ignoreColor, int ignoreAlpha) {
    std::string s = "ps_2_0\ndcl v0\n";
    if (!textured) {
        // r1 = the result.
        if (type == 2 || type == 5) s += "add r1.rgb, c0.z, -v0\n";
        else if (type == 3 || type == 6) s += "add r2.rgb, v0, v0\nadd_sat r1.rgb, r2, r2\n";
        else s += "mov r1.rgb, v0\n";
        s += "mov r1.a, v0.a\n";
    } else {
        // r0 = the drawn texel, r3 = the blend texel.
        if (blendGroup == 0) {
            s += "dcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\n";
        } else {
            s += "dcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\ntexld r0, t1, s0\ntexld r3, t0, s1\n";
        }
        if (ignoreColor) {
            s += "mov r0.rgb, c0.z\n";
            if (blendGroup != 0) s += "mov r3.rgb, c0.z\n";
        }
        if (ignoreAlpha && blendGroup != 1) s += "mov r0.a, c0.z\n";
        if (blendGroup == 1) s += "lrp r0, c5.w, r3, r0\n";
        if (blendGroup == 3) s += "mul r0.a, r0.a, r3.a\n";
        if (blendGroup == 2) {
            // The border's coverage is saturated before the blend
            // parameter (v0.a) weighs it, as on the other paths.
            s += "add_sat r4.a, r3.a, c5.w\nmul_sat r4.a, r4.a, c5.z\n";
            if (!ignoreAlpha) s += "mul r4.a, r4.a, r0.a\n";
            s += "mul r1.a, r4.a, v0.a\n";
        } else {
            s += "mul r1.a, r0.a, v0.a\n";
        }
        if (type == 2 || type == 5) s += "add r2.rgb, c0.z, -r0\nmul r1.rgb, r2, v0\n";
        else if (type == 3 || type == 6) s += "mul r2.rgb, r0, v0\nadd r2.rgb, r2, r2\nadd_sat r1.rgb, r2, r2\n";
        else s += "mul r1.rgb, r0, v0\n";
    }
    if (type == 1) s += "lrp r1.rgb, r1.a, r1, c0.z\n";
    else if (type >= 4) s += "mul r1.rgb, r1, v0.a\n";
    s += "mov oC0, r1\n";
    return s;
}

// channel: 0 a, 1 r, 2 g, 3 b. graph 0: the mask image (channel a); 1 a
// user mask graph, reversed or not.
inline std::string MaskShader(int channel, int graph, int reversed) {
    static const char* const swizzles[4] = {"a", "r", "g", "b"};
    std::string s = "ps_2_0\ndcl t0.xy\ndcl t1.xy\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\ntexld r1, t1, s1\n";
    const std::string m = std::string("r1.") + swizzles[channel];
    if (!graph) s += "cmp r0.a, -" + m + ", c0.z, c0.x\n";
    else if (reversed) s += "mov r0.a, " + m + "\n";
    else s += "add r0.a, c0.z, -" + m + "\n";
    s += "mov oC0, r0\n";
    return s;
}

} // namespace d3d9_shaders
