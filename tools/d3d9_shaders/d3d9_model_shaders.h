// Source of the Direct3D 9 model programs: shader model 2 assembly for the
// blocks of the model code table (numbering in d3d9_shader.h), assembled
// with D3DAssemble like the base shaders.
//
// Vertex registers: c1 global ambient x material ambient + emissive, c2-c5
// the projection and c6-c9 the view (columns, one per register), c11 the
// material diffuse, c12 its specular, c13.x the power, light 0 at c14-c20
// (c15 its view-space direction, c16 diffuse, c17 specular, c18 ambient x
// material ambient), c42 the outline width, c43 (diffuse from the vertex,
// specular from the vertex) as 0 or 1, c88-c89 the texture-coordinate
// rows, c94 on the matrices (three rows each; a bone's rows from 94 + its
// blend index, which the vertex buffers hold already multiplied by 3).
// Vertex input as the model vertex declarations give it: v0 position, v1
// blend weights, v2 blend indices, v3 normal, v4 diffuse, v5 specular, v6
// the first coordinate set.
// Lighting follows the fixed-function pipeline: the directional light's
// diffuse by the normal's cosine, the ambient terms, and (with specular)
// the half-vector term towards a local viewer raised to the power. Unlit
// programs pass the vertex colours through, as the pipeline does with
// lighting off.
// Pixel registers: c5.w the texture factor's alpha (the mesh's opacity).
#pragma once
#include <string>

namespace d3d9_shaders {

// light 0: unlit; 1: one directional light. skinned: four bones.
inline std::string ModelVertexShader(int specular, int light, int skinned, int outline) {
    std::string s = "vs_2_0\ndcl_position v0\ndcl_normal v3\ndcl_color0 v4\ndcl_color1 v5\n"
                    "dcl_texcoord0 v6\n";
    if (skinned) {
        s += "dcl_blendweight v1\ndcl_blendindices v2\nmov r2, v2\n";
        static const char* const c[4] = {"x", "y", "z", "w"};
        for (int b = 0; b < 4; ++b) {
            s += std::string("mova a0.x, r2.") + c[b] + "\n";
            s += "dp4 r3.x, v0, c[a0.x + 94]\ndp4 r3.y, v0, c[a0.x + 95]\ndp4 r3.z, v0, c[a0.x + 96]\n";
            s += "dp3 r4.x, v3, c[a0.x + 94]\ndp3 r4.y, v3, c[a0.x + 95]\ndp3 r4.z, v3, c[a0.x + 96]\n";
            if (b == 0) s += "mul r0.xyz, r3, v1.x\nmul r1.xyz, r4, v1.x\n";
            else s += std::string("mad r0.xyz, r3, v1.") + c[b] + ", r0\nmad r1.xyz, r4, v1." + c[b] + ", r1\n";
        }
    } else {
        s += "dp4 r0.x, v0, c94\ndp4 r0.y, v0, c95\ndp4 r0.z, v0, c96\n";
        s += "dp3 r1.x, v3, c94\ndp3 r1.y, v3, c95\ndp3 r1.z, v3, c96\n";
    }
    s += "mov r0.w, c0.y\n";
    if (outline) s += "mad r0.xyz, r1, c42.x, r0\n";
    // View and clip space.
    s += "dp4 r5.x, r0, c6\ndp4 r5.y, r0, c7\ndp4 r5.z, r0, c8\nmov r5.w, c0.y\n";
    s += "dp4 oPos.x, r5, c2\ndp4 oPos.y, r5, c3\ndp4 oPos.z, r5, c4\ndp4 oPos.w, r5, c5\n";
    s += "dp4 oT0.x, v6, c88\ndp4 oT0.y, v6, c89\n";
    if (outline) return s + "mov oD0, c11\n";
    if (!light) {
        s += "mov oD0, v4\n";
        if (specular) s += "mov oD1, v5\n";
        return s;
    }
    // Material colours from the vertex or the material.
    s += "add r7, v4, -c11\nmad r7, r7, c43.x, c11\n";
    s += "dp3 r6.x, r1, c6\ndp3 r6.y, r1, c7\ndp3 r6.z, r1, c8\nnrm r8.xyz, r6\n";
    s += "mov r6.xyz, -c15\nnrm r9.xyz, r6\n";       // towards the light
    s += "dp3 r10.x, r8, r9\nmax r10.x, r10.x, c0.x\n";
    s += "mul r11, c16, r7\nmad r11.xyz, r11, r10.x, c1\nadd r11.xyz, r11, c18\nmov r11.w, r7.w\nmov oD0, r11\n";
    if (specular) {
        s += "mov r6.xyz, -r5\nnrm r3.xyz, r6\nadd r3.xyz, r3, r9\nnrm r6.xyz, r3\n";
        s += "dp3 r6.x, r8, r6\nmax r6.x, r6.x, c0.x\npow r6.x, r6.x, c13.x\n";
        s += "slt r6.y, c0.x, r10.x\nmul r6.x, r6.x, r6.y\n";
        s += "add r3, v5, -c12\nmad r3, r3, c43.y, c12\nmul r3, r3, c17\nmul oD1, r3, r6.x\n";
    }
    return s;
}

inline std::string ModelPixelShader(int specular) {
    std::string s = "ps_2_0\ndcl t0.xy\ndcl v0\n";
    if (specular) s += "dcl v1\n";
    s += "dcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\n";
    if (specular) s += "add r0.rgb, r0, v1\n";
    s += "mul r0.a, r0.a, c5.w\nmov oC0, r0\n";
    return s;
}

} // namespace d3d9_shaders
