// The programs of the Live2D shader archives, one set per Direct3D
// interface, as HLSL text: a mask pass that writes coverage into a mask
// target, and the normal and masked drawing of a textured mesh with the
// model's colour. make_live2d_shader_blobs packs each set into an archive
// and writes the embedded blobs; the model tests check the blobs against
// these texts.
#pragma once

namespace live2d_shaders {

// Holds two parallel tables of shader source, from which BlobText builds one archive each, adding
// the entries in table order. Within a set the mask pass multiplies texture alpha by Channel, and
// the masked draw later takes the dot product of the mask texel with Channel: with Channel (0, 1,
// 0, 0), alpha 0.8 is written as (0, 0.8, 0, 0) and read back as 0.8. Masked.ps has no vertex
// program of its own; it takes the clip position that Normal.vs outputs and Normal.ps ignores.
struct ShaderProgram {
    // Both sets use the same five paths, so a path identifies a program only within its own set.
    const char* path;   // inside the archive
    // Must end in a null character, since BlobText builds a std::string from the bare pointer.
    const char* text;
};

// Vertex and pixel constants are numbered separately here: Projection fills vertex registers c0 to
// c3, so ClipMatrix starts at c4, while Channel is pixel register c0 in the mask pass but c1 in
// Masked.ps, after BaseColor. The drawing shaders output premultiplied colour, so masking scales
// all four components: red at alpha 0.5 gives (0.5, 0, 0, 0.5), and coverage 0.5 makes it (0.25,
// 0, 0, 0.25).
inline constexpr ShaderProgram kD3D9Programs[] = {
    {"SetupMask.vs.hlsl", R"(float4x4 Projection : register(c0);
struct VsIn { float2 pos : POSITION0; float2 uv : TEXCOORD0; };
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 mask : TEXCOORD1; };
VsOut main(VsIn v) {
    VsOut o;
    o.pos = mul(float4(v.pos, 0.0, 1.0), Projection);
    o.mask = o.pos;
    o.uv = float2(v.uv.x, 1.0 - v.uv.y);
    return o;
}
)"},
    {"SetupMask.ps.hlsl", R"(sampler2D Texture0 : register(s0);
float4 Channel : register(c0);
float4 main(float2 uv : TEXCOORD0) : COLOR0 {
    return Channel * tex2D(Texture0, uv).a;
}
)"},
    {"Normal.vs.hlsl", R"(float4x4 Projection : register(c0);
float4x4 ClipMatrix : register(c4);
struct VsIn { float2 pos : POSITION0; float2 uv : TEXCOORD0; };
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float4 clip : TEXCOORD1; };
VsOut main(VsIn v) {
    VsOut o;
    o.pos = mul(float4(v.pos, 0.0, 1.0), Projection);
    o.clip = mul(float4(v.pos, 0.0, 1.0), ClipMatrix);
    o.uv = float2(v.uv.x, 1.0 - v.uv.y);
    return o;
}
)"},
    {"Normal.ps.hlsl", R"(sampler2D Texture0 : register(s0);
float4 BaseColor : register(c0);
float4 main(float2 uv : TEXCOORD0) : COLOR0 {
    float4 c = tex2D(Texture0, uv) * BaseColor;
    c.rgb *= c.a;
    return c;
}
)"},
    {"Masked.ps.hlsl", R"(sampler2D Texture0 : register(s0);
sampler2D MaskTexture : register(s1);
float4 BaseColor : register(c0);
float4 Channel : register(c1);
float4 main(float2 uv : TEXCOORD0, float4 clip : TEXCOORD1) : COLOR0 {
    float4 c = tex2D(Texture0, uv) * BaseColor;
    c.rgb *= c.a;
    float2 at = clip.xy / clip.w;
    return c * dot(tex2D(MaskTexture, at), Channel);
}
)"},
};

// Both stages declare the same b0 layout, but the mask pass has a shorter one: Channel lies at
// byte 64 there and at byte 144 in the drawing shaders, after two 64-byte matrices and BaseColor.
inline constexpr ShaderProgram kD3D11Programs[] = {
    {"SetupMask.vs.hlsl", R"(cbuffer Constants : register(b0) { float4x4 Projection; float4 Channel; };
struct VsIn { float2 pos : POSITION0; float2 uv : TEXCOORD0; };
struct VsOut { float4 pos : SV_POSITION; float2 uv : TEXCOORD0; };
VsOut main(VsIn v) {
    VsOut o;
    o.pos = mul(float4(v.pos, 0.0, 1.0), Projection);
    o.uv = float2(v.uv.x, 1.0 - v.uv.y);
    return o;
}
)"},
    {"SetupMask.ps.hlsl", R"(cbuffer Constants : register(b0) { float4x4 Projection; float4 Channel; };
Texture2D Texture0 : register(t0);
SamplerState Sampler0 : register(s0);
float4 main(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    return Channel * Texture0.Sample(Sampler0, uv).a;
}
)"},
    {"Normal.vs.hlsl", R"(cbuffer Constants : register(b0) { float4x4 Projection; float4x4 ClipMatrix; float4 BaseColor; float4 Channel; };
struct VsIn { float2 pos : POSITION0; float2 uv : TEXCOORD0; };
struct VsOut { float4 pos : SV_POSITION; float2 uv : TEXCOORD0; float4 clip : TEXCOORD1; };
VsOut main(VsIn v) {
    VsOut o;
    o.pos = mul(float4(v.pos, 0.0, 1.0), Projection);
    o.clip = mul(float4(v.pos, 0.0, 1.0), ClipMatrix);
    o.uv = float2(v.uv.x, 1.0 - v.uv.y);
    return o;
}
)"},
    {"Normal.ps.hlsl", R"(cbuffer Constants : register(b0) { float4x4 Projection; float4x4 ClipMatrix; float4 BaseColor; float4 Channel; };
Texture2D Texture0 : register(t0);
SamplerState Sampler0 : register(s0);
float4 main(float4 pos : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {
    float4 c = Texture0.Sample(Sampler0, uv) * BaseColor;
    c.rgb *= c.a;
    return c;
}
)"},
    {"Masked.ps.hlsl", R"(cbuffer Constants : register(b0) { float4x4 Projection; float4x4 ClipMatrix; float4 BaseColor; float4 Channel; };
Texture2D Texture0 : register(t0);
Texture2D MaskTexture : register(t1);
SamplerState Sampler0 : register(s0);
float4 main(float4 pos : SV_POSITION, float2 uv : TEXCOORD0, float4 clip : TEXCOORD1) : SV_TARGET {
    float4 c = Texture0.Sample(Sampler0, uv) * BaseColor;
    c.rgb *= c.a;
    float2 at = clip.xy / clip.w;
    return c * dot(MaskTexture.Sample(Sampler0, at), Channel);
}
)"},
};

} // namespace live2d_shaders
