// Source of the Direct3D 9 model programs: shader model 2 assembly for the
// blocks of the model code table (numbering in d3d9_shader.h), assembled
// with D3DAssemble like the base shaders.
//
// Vertex registers: c1 global ambient x material ambient + emissive, c2-c5
// the projection and c6-c9 the view (columns, one per register), c10 the
// fog range and density, c11 the material diffuse, c12 its specular, c13.x
// the power, light i at c14 + 7i to c20 + 7i (view-space position and
// direction, diffuse, specular, ambient x material ambient, (range
// squared, falloff, attenuation 0, attenuation 1), (attenuation 2,
// cos(phi / 2), 1 / (cos(theta / 2) - cos(phi / 2)))), c42 the outline
// width, c43 (diffuse from the vertex, specular from the vertex) as 0 or
// 1, c44 the programs' own literal (1e-6, the least attenuation sum; the
// toon programs add 1e-5, 0.5, -0.5), c88-c89 the texture-coordinate rows, c94 on the matrices (three rows
// each; a bone's rows from 94 + its blend index, which the vertex buffers
// hold already multiplied by 3). Boolean registers: b0-b2 linear,
// exponential and squared exponential fog, b3 fog on, b4 + 3i light i on,
// b5 + 3i light i is a point or spot light, b6 + 3i light i is a spot.
// Vertex input as the model vertex declarations give it: v0 position, v1
// blend weights, v2 blend indices (v7, v8 the second four of eight), v3
// normal, v4 diffuse, v5 specular, v6 the first coordinate set, v9 the
// tangent and v10 the binormal of normal-mapped vertices.
// Lighting follows the fixed-function pipeline for lights 0-3 of any type,
// chosen by the boolean registers: per light the diffuse by the normal's
// cosine, the ambient, and (with specular) the half-vector term towards a
// local viewer raised to the power, each scaled by the distance
// attenuation (nothing beyond the range) and the spot cone with its
// falloff. Fog is vertex fog on the view-space depth. Unlit programs pass
// the vertex colours through, as the pipeline does with lighting off.
// Pixel registers: c0 (0, 0.5, 1, 2), c1 as the vertex c1, c2-c4 the
// material as c11-c13, c32 + 7i the light blocks of lights 0-5 and c74 + i
// their flags (on, point or spot, spot) for the per-pixel pair, c9 + 3i light i's diffuse colour
// (lights 0-2), c5.w the texture factor's alpha (the
// mesh's opacity), c22.x the premultiplied-alpha switch, c23.x 1 for the
// multiplying blend mode whose opacity fades the colour towards white.
#pragma once
#include <string>

namespace d3d9_shaders {

// Light i (0-3), when its boolean register says it is on, added to r10
// (diffuse), r11 (ambient) and r0 (specular); r5 the view position, r8 the
// view normal, r9 towards the eye. r2 is the normalised vector towards the
// light and r2.w its attenuation (with the spot cone to the power of the
// falloff, nothing beyond the range).
// normalMap: the diffuse term is left to the pixel program, which takes
// the light's direction in tangent space (r0 the view tangent, r9 the view
// binormal, r8 the view normal) and its attenuation from oT1 + i (all 0
// while the light is off); no specular.
inline std::string ModelLight(int i, int specular, int normalMap = 0) {
    const auto c = [i](int base) { return "c" + std::to_string(base + 7 * i); };
    const auto b = [i](int base) { return "b" + std::to_string(base + 3 * i); };
    std::string s = normalMap ? "mov r6, c0.x\n" : "";
    s += "if " + b(4) + "\nif " + b(5) + "\n";
    s += "add r3.xyz, " + c(14) + ", -r5\ndp3 r3.w, r3, r3\nrsq r4.x, r3.w\nmul r2.xyz, r3, r4.x\nrcp r4.y, r4.x\n";
    s += "mad r4.z, " + c(19) + ".w, r4.y, " + c(19) + ".z\nmad r4.z, " + c(20) + ".x, r3.w, r4.z\n";
    // All three terms 0 would divide by zero (and give 0 x infinity beyond
    // the range or at a grazing normal): the sum is kept from falling
    // below 1e-6, so such a light lights fully as far as its range.
    s += "max r4.z, r4.z, c44.x\nrcp r2.w, r4.z\n";
    s += "sge r4.w, " + c(19) + ".x, r3.w\nmul r2.w, r2.w, r4.w\n";
    s += "if " + b(6) + "\nnrm r4.xyz, " + c(15) + "\ndp3 r4.x, -r2, r4\nadd r4.x, r4.x, -" + c(20) + ".y\nmul r4.x, r4.x, " +
         c(20) + ".z\nmax r4.x, r4.x, c0.x\nmin r4.x, r4.x, c0.y\npow r4.x, r4.x, " + c(19) +
         ".y\nmul r2.w, r2.w, r4.x\nendif\n";
    s += "else\nmov r3.xyz, -" + c(15) + "\nnrm r2.xyz, r3\nmov r2.w, c0.y\nendif\n";
    if (normalMap)
        return s + "dp3 r6.x, r0, r2\ndp3 r6.y, r9, r2\ndp3 r6.z, r8, r2\nmov r6.w, r2.w\nmad r11.xyz, " + c(18) +
               ", r2.w, r11\nendif\nmov oT" + std::to_string(1 + i) + ", r6\n";
    s += "dp3 r3.x, r8, r2\nmax r3.x, r3.x, c0.x\nmul r3.y, r3.x, r2.w\nmad r10.xyz, " + c(16) +
         ", r3.y, r10\nmad r11.xyz, " + c(18) + ", r2.w, r11\n";
    if (specular)
        s += "add r4.xyz, r9, r2\nnrm r6.xyz, r4\ndp3 r4.x, r8, r6\nmax r4.x, r4.x, c0.x\npow r4.x, r4.x, c13.x\n"
             "slt r4.y, c0.x, r3.x\nmul r4.x, r4.x, r4.y\nmul r4.x, r4.x, r2.w\nmad r0.xyz, " + c(17) + ", r4.x, r0\n";
    return s + "endif\n";
}

// The declarations and the position part of a vertex program: skinning 0
// rigid, 1 four bones, 2 eight bones; outline: extruded along the normal;
// normalMap: the tangent and binormal are declared and taken to the world
// too (r10, r11). Leaves the world position in r0, the world normal in r1,
// the view position in r5, and writes oPos, oT0 and oFog. `literal` is the
// line that defines c44.
inline std::string ModelVertexPosition(const std::string& literal, int skinning, int outline, int normalMap = 0) {
    std::string s = "vs_2_0\n" + literal + "dcl_position v0\ndcl_normal v3\ndcl_color0 v4\n"
                    "dcl_color1 v5\ndcl_texcoord0 v6\n";
    if (normalMap) s += "dcl_tangent v9\ndcl_binormal v10\n";
    if (skinning) {
        s += "dcl_blendweight v1\ndcl_blendindices v2\n";
        if (skinning == 2) s += "dcl_blendweight1 v8\ndcl_blendindices1 v7\n";
        static const char* const c[4] = {"x", "y", "z", "w"};
        // The weighted sum of the bones' rows, then one transform.
        for (int b = 0; b < 4 * skinning; ++b) {
            if (b % 4 == 0) s += b ? "mov r2, v7\n" : "mov r2, v2\n";
            const std::string weight = std::string(b < 4 ? "v1." : "v8.") + c[b % 4];
            s += std::string("mova a0.x, r2.") + c[b % 4] + "\n";
            for (int row = 0; row < 3; ++row) {
                const std::string acc = "r" + std::to_string(6 + row), rc = "c[a0.x + " + std::to_string(94 + row) + "]";
                s += b == 0 ? "mul " + acc + ", " + rc + ", " + weight + "\n"
                            : "mad " + acc + ", " + rc + ", " + weight + ", " + acc + "\n";
            }
        }
        s += "dp4 r0.x, v0, r6\ndp4 r0.y, v0, r7\ndp4 r0.z, v0, r8\n";
        s += "dp3 r1.x, v3, r6\ndp3 r1.y, v3, r7\ndp3 r1.z, v3, r8\n";
        if (normalMap)
            s += "dp3 r10.x, v9, r6\ndp3 r10.y, v9, r7\ndp3 r10.z, v9, r8\n"
                 "dp3 r11.x, v10, r6\ndp3 r11.y, v10, r7\ndp3 r11.z, v10, r8\n";
    } else {
        s += "dp4 r0.x, v0, c94\ndp4 r0.y, v0, c95\ndp4 r0.z, v0, c96\n";
        s += "dp3 r1.x, v3, c94\ndp3 r1.y, v3, c95\ndp3 r1.z, v3, c96\n";
        if (normalMap)
            s += "dp3 r10.x, v9, c94\ndp3 r10.y, v9, c95\ndp3 r10.z, v9, c96\n"
                 "dp3 r11.x, v10, c94\ndp3 r11.y, v10, c95\ndp3 r11.z, v10, c96\n";
    }
    s += "mov r0.w, c0.y\n";
    if (outline) s += "mad r0.xyz, r1, c42.x, r0\n";
    // View and clip space.
    s += "dp4 r5.x, r0, c6\ndp4 r5.y, r0, c7\ndp4 r5.z, r0, c8\nmov r5.w, c0.y\n";
    s += "dp4 oPos.x, r5, c2\ndp4 oPos.y, r5, c3\ndp4 oPos.z, r5, c4\ndp4 oPos.w, r5, c5\n";
    s += "dp4 oT0.x, v6, c88\ndp4 oT0.y, v6, c89\n";
    // Fog factor: 1 without fog.
    s += "mov r4.x, c0.y\nif b3\nif b0\nmad r4.x, r5.z, c10.y, c10.x\nendif\n";
    s += "if b1\nmul r4.y, r5.z, c10.z\npow r4.y, c10.w, r4.y\nrcp r4.x, r4.y\nendif\n";
    s += "if b2\nmul r4.y, r5.z, c10.z\nmul r4.y, r4.y, r4.y\npow r4.y, c10.w, r4.y\nrcp r4.x, r4.y\nendif\n";
    s += "max r4.x, r4.x, c0.x\nmin r4.x, r4.x, c0.y\nendif\nmov oFog, r4.x\n";
    return s;
}

// lit: 0 unlit, 1 lights 0-2 as the boolean registers say, 2 lights 0-3
// (light 3 fits the instruction limit only without specular); skinning 0
// rigid, 1 four bones, 2 eight bones; outline: extruded along the normal,
// material diffuse, no lighting; normalMap (lit 1 without specular only):
// lights 0-2 give the pixel program their tangent-space directions and
// attenuations in oT1-oT3, the ambient sum (global ambient x material
// ambient + emissive and the lights' ambient) in oT4 and the material
// diffuse colour in oD0, for the diffuse term by the mapped normal.
inline std::string ModelVertexShader(int specular, int lit, int skinning, int outline, int normalMap = 0) {
    std::string s = ModelVertexPosition("def c44, 0.000001, 0, 0, 0\n", skinning, outline, normalMap);
    if (outline) return s + "mov oD0, c11\n";
    if (!lit) {
        s += "mov oD0, v4\n";
        if (specular) s += "mov oD1, v5\n";
        return s;
    }
    // Material colours from the vertex or the material.
    s += "add r7, v4, -c11\nmad r7, r7, c43.x, c11\n";
    s += "dp3 r6.x, r1, c6\ndp3 r6.y, r1, c7\ndp3 r6.z, r1, c8\nnrm r8.xyz, r6\n";
    if (normalMap) {
        s += "dp3 r6.x, r10, c6\ndp3 r6.y, r10, c7\ndp3 r6.z, r10, c8\nnrm r0.xyz, r6\n";
        s += "dp3 r6.x, r11, c6\ndp3 r6.y, r11, c7\ndp3 r6.z, r11, c8\nnrm r9.xyz, r6\n";
        s += "mov r11, c0.x\n";
        for (int i = 0; i < 3; ++i) s += ModelLight(i, 0, 1);
        return s + "add oT4.xyz, r11, c1\nmov oD0, r7\n";
    }
    s += "mov r6.xyz, -r5\nnrm r9.xyz, r6\n";
    s += "mov r10, c0.x\nmov r11, c0.x\nmov r0, c0.x\n";
    for (int i = 0; i < (lit == 2 ? 4 : 3); ++i) s += ModelLight(i, specular);
    s += "mad r10.xyz, r10, r7, c1\nadd r10.xyz, r10, r11\nmov r10.w, r7.w\nmov oD0, r10\n";
    if (specular) s += "add r3, v5, -c12\nmad r3, r3, c43.y, c12\nmul oD1, r3, r0\n";
    return s;
}

// The end of a model pixel program, from the colour in r0: the mesh's
// opacity (on alpha, or for the multiplying mode on the colour), then the
// premultiplied output.
inline std::string ModelPixelOutput() {
    std::string s = "mov r2, c23\nmov r3, c5\nlrp r1.rgb, r3.w, r0, c0.z\nlrp r0.rgb, r2.x, r1, r0\n";
    s += "lrp r1.a, r2.x, c0.z, r3.w\nmul r0.a, r0.a, r1.a\n";
    s += "mov r2, c22\nmul r1.rgb, r0, r0.a\nlrp r0.rgb, r2.x, r1, r0\n";
    return s + "mov oC0, r0\n";
}

// The second diffuse layer (sampler 7, first coordinate set) over the lit
// texture colour in r0, as the fixed-function stage combines it by the
// layer's blend type (`layer` = blend type + 1): 1 by the layer's alpha,
// 2 added, 3 multiplied, 4 multiplied twice; the alpha stays.
inline std::string ModelSecondLayer(int layer) {
    if (!layer) return "";
    std::string s = "texld r4, t0, s7\n";
    switch (layer) {
    case 2: return s + "add_sat r0.rgb, r0, r4\n";
    case 3: return s + "mul r0.rgb, r0, r4\n";
    case 4: return s + "mul r0.rgb, r0, r4\nadd_sat r0.rgb, r0, r0\n";
    default: return s + "lrp r0.rgb, r4.a, r4, r0\n";
    }
}

// specularMap: the specular colour multiplied by the specular map
// (sampler 2, first coordinate set) before it is added.
// normalMap (no specular): the diffuse colour lit here by the normal of
// the map (sampler 1, first coordinate set, 0-1 standing for -1 to 1)
// with lights 0-2 (their diffuse colours at c9 + 3i) from the vertex
// program's tangent-space directions and attenuations.
inline std::string ModelPixelShader(int specular, int specularMap = 0, int layer = 0, int normalMap = 0) {
    std::string s = "ps_2_0\ndcl t0.xy\ndcl v0\n";
    if (specular) s += "dcl v1\n";
    if (normalMap) s += "dcl t1\ndcl t2\ndcl t3\ndcl t4.xyz\n";
    s += "dcl_2d s0\n";
    if (normalMap) s += "dcl_2d s1\n";
    if (specular && specularMap) s += "dcl_2d s2\n";
    if (layer) s += "dcl_2d s7\n";
    if (normalMap) {
        s += "mov r5, c0\ntexld r0, t0, s0\ntexld r1, t0, s1\nmad r1.xyz, r1, r5.w, -r5.z\nnrm r2.xyz, r1\n";
        s += "dp3_sat r3.x, r2, t1\nmul r3.x, r3.x, t1.w\nmul r4.rgb, c9, r3.x\n";
        s += "dp3_sat r3.x, r2, t2\nmul r3.x, r3.x, t2.w\nmad r4.rgb, c12, r3.x, r4\n";
        s += "dp3_sat r3.x, r2, t3\nmul r3.x, r3.x, t3.w\nmad r4.rgb, c15, r3.x, r4\n";
        s += "mad_sat r4.rgb, r4, v0, t4\nmov r4.a, v0.a\nmul r0, r0, r4\n";
    } else {
        s += "texld r0, t0, s0\nmul r0, r0, v0\n";
    }
    s += ModelSecondLayer(layer);
    if (specular && specularMap) s += "texld r5, t0, s2\nmul r5.rgb, r5, v1\nadd r0.rgb, r0, r5\n";
    else if (specular) s += "add r0.rgb, r0, v1\n";
    return s + ModelPixelOutput();
}

// Toon materials (types 1 and 2). The vertex program lights as the
// software toon lighting of the fixed-function path does, for lights 0-2:
// no range cut-off, a linear spot cone, the light's direction as given,
// and specular wherever the half vector faces the normal. It passes the
// lit colours in oD0 and oD1 and the brightness values, which the pixel
// program looks up in the gradation textures, in texture coordinates:
// toon: oD0 the diffuse colour by the hue of the diffuse light sum, oD1
// the specular colour by the hue of the specular sum, oT1 the largest
// channel of the diffuse-and-ambient sum, oT2 the largest channel of the
// specular sum; toon 2: oD0 the diffuse colour by the sum of the light
// colours plus the ambient, oD1 the specular colour by the specular sum,
// oT1 the diffuse brightness, oT2 the sphere-map coordinates of the view
// normal. Light i's sums go to r10 (toon: diffuse; toon 2: light colours,
// brightness in r10.w), r11 (toon: diffuse and ambient; toon 2: ambient)
// and r0 (specular).
inline std::string ModelToonLight(int i, int toon2, int specular) {
    const auto c = [i](int base) { return "c" + std::to_string(base + 7 * i); };
    const auto b = [i](int base) { return "b" + std::to_string(base + 3 * i); };
    std::string s = "if " + b(4) + "\nif " + b(5) + "\n";
    // r2 towards the light, r2.w the attenuation with the spot cone.
    s += "add r3.xyz, " + c(14) + ", -r5\ndp3 r3.w, r3, r3\nrsq r4.x, r3.w\nmul r2.xyz, r3, r4.x\nrcp r4.y, r4.x\n";
    s += "mad r4.z, " + c(19) + ".w, r4.y, " + c(19) + ".z\nmad r4.z, " + c(20) + ".x, r3.w, r4.z\n";
    s += "max r4.z, r4.z, c44.x\nrcp r2.w, r4.z\n";
    s += "if " + b(6) + "\ndp3 r4.x, -r2, " + c(15) + "\nadd r4.x, r4.x, -" + c(20) + ".y\nmul r4.x, r4.x, " + c(20) +
         ".z\nmax r4.x, r4.x, c0.x\nmin r4.x, r4.x, c0.y\nmul r2.w, r2.w, r4.x\nendif\n";
    s += "else\nmov r2.xyz, -" + c(15) + "\nmov r2.w, c0.y\nendif\n";
    s += "dp3 r3.x, r8, r2\nmax r3.x, r3.x, c0.x\nmul r3.y, r3.x, r2.w\n";
    if (toon2)
        s += "add r10.w, r10.w, r3.y\nadd r10.xyz, r10, " + c(16) + "\nadd r11.xyz, r11, " + c(18) + "\n";
    else
        s += "mad r10.xyz, " + c(16) + ", r3.y, r10\nmul r4.xyz, " + c(16) + ", r3.x\nadd r4.xyz, r4, " + c(18) +
             "\nmad r11.xyz, r4, r2.w, r11\n";
    if (specular)
        s += "add r4.xyz, r9, r2\nnrm r6.xyz, r4\ndp3 r4.x, r8, r6\nmax r4.x, r4.x, c0.x\npow r4.x, r4.x, c13.x\n"
             "mul r4.x, r4.x, r2.w\nmad r0.xyz, " + c(17) + ", r4.x, r0\n";
    return s + "endif\n";
}

// `out` = the hue of `sum` (each channel over the largest; white for a
// sum near black or grey), with r4 and r5 as scratch.
inline std::string ModelToonHue(const std::string& out, const std::string& sum) {
    std::string s = "max r4.x, " + sum + ".x, " + sum + ".y\nmax r4.x, r4.x, " + sum + ".z\n";
    s += "min r4.y, " + sum + ".x, " + sum + ".y\nmin r4.y, r4.y, " + sum + ".z\nadd r4.y, r4.x, -r4.y\n";
    s += "dp3 r4.z, " + sum + ", c0.y\nmin r4.y, r4.y, r4.z\nslt r4.y, r4.y, c44.y\n";
    s += "max r4.x, r4.x, c44.y\nrcp r4.x, r4.x\nmul " + out + ".xyz, " + sum + ", r4.x\n";
    return s + "add r5.xyz, c0.y, -" + out + "\nmad " + out + ".xyz, r5, r4.y, " + out + "\n";
}

// toon2: material type 2; specular: the specular sums are worked out (else
// they are 0); skinning as for ModelVertexShader.
inline std::string ModelToonVertexShader(int toon2, int specular, int skinning) {
    std::string s = ModelVertexPosition("def c44, 0.000001, 0.00001, 0.5, -0.5\n", skinning, 0);
    s += "add r7, v4, -c11\nmad r7, r7, c43.x, c11\n";
    s += "dp3 r6.x, r1, c6\ndp3 r6.y, r1, c7\ndp3 r6.z, r1, c8\nnrm r8.xyz, r6\n";
    s += "mov r6.xyz, -r5\nnrm r9.xyz, r6\n";
    s += "mov r10, c0.x\nmov r11, c0.x\nmov r0, c0.x\n";
    for (int i = 0; i < 3; ++i) s += ModelToonLight(i, toon2, specular);
    s += "add r3, v5, -c12\nmad r3, r3, c43.y, c12\n";
    if (toon2) {
        s += "add r11.xyz, r11, c1\nmad oD0.xyz, r7, r10, r11\nmov oD0.w, r7.w\n";
        s += "mul oD1.xyz, r3, r0\nmov oD1.w, r3.w\nmov oT1.xy, r10.w\n";
        return s + "mad oT2.xy, r8, c44.zw, c44.z\n";
    }
    s += "add r11.xyz, r11, c1\nmax r4.x, r11.x, r11.y\nmax oT1.xy, r4.x, r11.z\n";
    s += "max r4.x, r0.x, r0.y\nmax oT2.xy, r4.x, r0.z\n";
    s += ModelToonHue("r6", "r10") + "mul oD0.xyz, r7, r6\nmov oD0.w, r7.w\n";
    s += ModelToonHue("r6", "r0") + "mul oD1.xyz, r3, r6\nmov oD1.w, r3.w\n";
    return s;
}

// The pixel program of a toon material, as the fixed-function stages
// combine the lit vertex: the texture (s0) times the diffuse colour; the
// second diffuse layer (s7, `layer` = its blend type + 1, 0 none) as the
// plain stages blend it; for toon 2 the sphere map (s5 at t2; `effect` 1
// multiplies, 2 adds); the diffuse gradation (s3 at t1) blended by its
// alpha or (multiply, and always for toon 2, whose word has no such digit
// and whose missing gradation is white) multiplied; then for toon 2 the specular colour, for
// toon the specular gradation (s4 at t2) times the specular colour, with
// `effect` 1 added, with 2 blended by the gradation's alpha (0: no
// specular). Opacity and premultiplied output as ModelPixelShader.
inline std::string ModelToonPixelShader(int toon2, int multiply, int effect, int layer) {
    std::string s = "ps_2_0\ndcl t0.xy\ndcl t1.xy\ndcl t2.xy\ndcl v0\ndcl v1\ndcl_2d s0\ndcl_2d s3\n";
    if (layer) s += "dcl_2d s7\n";
    if (effect) s += toon2 ? "dcl_2d s5\n" : "dcl_2d s4\n";
    s += "texld r0, t0, s0\nmov_sat r1.xy, t1\ntexld r1, r1, s3\n";
    if (layer) s += "texld r2, t0, s7\n";
    if (effect && toon2) s += "texld r3, t2, s5\n";
    if (effect && !toon2) s += "mov_sat r3.xy, t2\ntexld r3, r3, s4\n";
    s += "mul r0, r0, v0\n";
    if (layer == 2) s += "add_sat r0.rgb, r0, r2\n";
    else if (layer == 3) s += "mul r0.rgb, r0, r2\n";
    else if (layer == 4) s += "mul r2.rgb, r2, c0.w\nmul_sat r0.rgb, r0, r2\n";
    else if (layer) s += "lrp r0.rgb, r2.a, r2, r0\n";
    if (effect && toon2) s += effect == 1 ? "mul r0.rgb, r0, r3\n" : "add_sat r0.rgb, r0, r3\n";
    s += multiply || toon2 ? "mul r0.rgb, r0, r1\n" : "lrp r0.rgb, r1.a, r1, r0\n";
    if (toon2) s += "add_sat r0.rgb, r0, v1\n";
    else if (effect == 1) s += "mad_sat r0.rgb, r3, v1, r0\n";
    else if (effect == 2) s += "mul r3.rgb, r3, v1\nlrp r0.rgb, r3.a, r3, r0\n";
    return s + ModelPixelOutput();
}

// The shader model 3 form of a model vertex or pixel program, for the
// vertex programs past the shader model 2 instruction limit (a vertex
// program of model 3 must be paired with a pixel program of model 3):
// outputs o0 position, o1 and o2 the colours (saturated, as model 2
// clamps them), o3 the first coordinate set, o4.x the fog factor, which
// the pixel program applies itself (the device does not fog after a
// model 3 pixel program) towards the fog colour c8.
inline std::string ModelShaderModel3(std::string s) {
    const auto replace = [&s](const std::string& from, const std::string& to) {
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
            s.replace(at, from.size(), to);
    };
    if (s.compare(0, 6, "vs_2_0") == 0) {
        replace("vs_2_0\n", "vs_3_0\ndcl_position o0\ndcl_color0 o1\ndcl_color1 o2\ndcl_texcoord0 o3\n"
                             "dcl_texcoord1 o4\n");
        replace("oPos", "o0");
        replace("mov oD0,", "mov_sat o1,");
        replace("mul oD1,", "mul_sat o2,");
        replace("mov oD1,", "mov_sat o2,");
        replace("oT0", "o3");
        replace("oFog", "o4");
        return s;
    }
    replace("ps_2_0\n", "ps_3_0\ndcl_texcoord1 v3.x\n");
    replace("dcl t0.xy\n", "dcl_texcoord0 v2\n");
    replace("dcl v0\n", "dcl_color0 v0\n");
    replace("dcl v1\n", "dcl_color1 v1\n");
    replace(", t0,", ", v2,");
    replace("mov oC0, r0\n", "lrp r0.rgb, v3.x, r0, c8\nmov oC0, r0\n");
    return s;
}

// The per-pixel lighting pair (shader model 3). The vertex program
// passes what the pixel program lights with: o1 the diffuse colour (the
// vertex's or the material's, as c43.x says), o2 the specular colour
// (likewise by c43.y), o3 the first coordinate set, o4.x the fog factor,
// o5 the view position and o6 the view normal.
inline std::string ModelPerPixelVertexShader(int skinning) {
    std::string s = ModelVertexPosition("def c44, 0.000001, 0, 0, 0\n", skinning, 0);
    s += "add r7, v4, -c11\nmad r7, r7, c43.x, c11\nmov oD0, r7\n";
    s += "add r3, v5, -c12\nmad r3, r3, c43.y, c12\nmov oD1, r3\n";
    s = ModelShaderModel3(s);
    s.replace(s.find("dcl_texcoord1 o4\n"), 17, "dcl_texcoord1 o4\ndcl_texcoord2 o5\ndcl_texcoord3 o6\n");
    return s + "dp3 r6.x, r1, c6\ndp3 r6.y, r1, c7\ndp3 r6.z, r1, c8\nmov o5.xyz, r5\nmov o6.xyz, r6\n";
}

// Light i (0-5) of the per-pixel program, from its pixel light block
// (c32 + 7i: view position, view direction, diffuse, specular, ambient x
// material ambient, (range squared, falloff, attenuation 0, 1),
// (attenuation 2, cos(phi / 2), 1 / (cos(theta / 2) - cos(phi / 2)))) and
// its flags c74 + i (on, point or spot, spot), lit as the per-vertex
// programs light: diffuse by the cosine into r10, ambient into r11 and
// (with specular) the half-vector term towards the eye into r7, each by
// the distance attenuation (nothing beyond the range) and the spot cone.
// r4 the view position, r8 the normal, r9 towards the eye.
inline std::string ModelPerPixelLight(int i, int specular) {
    const auto c = [i](int base) { return "c" + std::to_string(base + 7 * i); };
    const std::string flags = "c" + std::to_string(74 + i);
    std::string s = "if_ne " + flags + ".x, c0.x\nif_ne " + flags + ".y, c0.x\n";
    s += "add r3.xyz, " + c(32) + ", -r4\ndp3 r3.w, r3, r3\nrsq r5.x, r3.w\nmul r2.xyz, r3, r5.x\nrcp r5.y, r5.x\n";
    s += "mad r5.z, " + c(37) + ".w, r5.y, " + c(37) + ".z\nmad r5.z, " + c(38) + ".x, r3.w, r5.z\n";
    s += "max r5.z, r5.z, c80.x\nrcp r2.w, r5.z\n";
    s += "add r5.w, " + c(37) + ".x, -r3.w\ncmp r5.w, r5.w, c0.z, c0.x\nmul r2.w, r2.w, r5.w\n";
    s += "if_ne " + flags + ".z, c0.x\nmov r6.xyz, " + c(33) + "\nnrm r5.xyz, r6\ndp3 r5.x, -r2, r5\nadd r5.x, r5.x, -" +
         c(38) + ".y\nmul_sat r5.x, r5.x, " + c(38) + ".z\npow r5.x, r5.x, " + c(37) + ".y\nmul r2.w, r2.w, r5.x\nendif\n";
    s += "else\nmov r3.xyz, -" + c(33) + "\nnrm r2.xyz, r3\nmov r2.w, c0.z\nendif\n";
    s += "dp3 r3.x, r8, r2\nmax r3.x, r3.x, c0.x\nmul r3.y, r3.x, r2.w\nmad r10.xyz, " + c(34) +
         ", r3.y, r10\nmad r11.xyz, " + c(36) + ", r2.w, r11\n";
    if (specular)
        s += "add r5.xyz, r9, r2\nnrm r6.xyz, r5\ndp3 r5.x, r8, r6\nmax r5.x, r5.x, c0.x\npow r5.x, r5.x, c4.x\n"
             "cmp r5.y, -r3.x, c0.x, c0.z\nmul r5.x, r5.x, r5.y\nmul r5.x, r5.x, r2.w\nmad r7.xyz, " + c(35) +
             ", r5.x, r7\n";
    return s + "endif\n";
}

// The pixel program of the per-pixel pair for a plain material: lights
// 0-5 lit per pixel, then the texture (s0), the second diffuse layer (s7,
// `layer` as for ModelPixelShader), the specular colour (times the
// specular map, s2, with specularMap), fog towards c8, the opacity and the
// premultiplied output of ModelPixelOutput.
inline std::string ModelPerPixelPixelShader(int specular, int specularMap, int layer) {
    std::string s = "ps_3_0\ndef c80, 0.000001, 0, 0, 0\ndcl_color0 v0\ndcl_color1 v1\ndcl_texcoord0 v2\n"
                    "dcl_texcoord1 v3.x\ndcl_texcoord2 v4.xyz\ndcl_texcoord3 v5.xyz\ndcl_2d s0\n";
    if (specular && specularMap) s += "dcl_2d s2\n";
    if (layer) s += "dcl_2d s7\n";
    s += "mov r4.xyz, v4\nnrm r8.xyz, v5\nmov r6.xyz, -v4\nnrm r9.xyz, r6\n";
    s += "mov r10, c0.x\nmov r11, c0.x\nmov r7, c0.x\n";
    for (int i = 0; i < 6; ++i) s += ModelPerPixelLight(i, specular);
    s += "mad r10.xyz, r10, v0, c1\nadd_sat r10.xyz, r10, r11\nmov r10.w, v0.w\n";
    s += "texld r0, v2, s0\nmul r0, r0, r10\n";
    std::string second = ModelSecondLayer(layer);
    if (!second.empty()) second.replace(second.find(", t0,"), 5, ", v2,");
    s += second;
    if (specular) {
        s += "mul_sat r5.rgb, r7, v1\n";
        if (specularMap) s += "texld r6, v2, s2\nmul r5.rgb, r5, r6\n";
        s += "add r0.rgb, r0, r5\n";
    }
    s += ModelPixelOutput();
    s.replace(s.find("mov oC0, r0\n"), 12, "lrp r0.rgb, v3.x, r0, c8\nmov oC0, r0\n");
    return s;
}

} // namespace d3d9_shaders
