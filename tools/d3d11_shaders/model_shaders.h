// HLSL source of the Direct3D 11 model shaders. One text serves every
// entry of the model shader table: the writer compiles it once per entry
// with the macros that entry stands for.
//
// Vertex macros: VS_MODE 0 lit with light types T0 T1 T2 (1 point, 2 spot,
// 3 directional, 0 off) of device lights 0 to 2, 1 lit by light count (the
// pixel stage reads the light types), 2 unlit, 3 outline (extruded along
// the normal by the outline width), 4 drawing into a shadow map; BUMP
// (tangent and binormal in the vertex), SKIN 0 rigid, 1 four bones, 2 eight
// bones; FOG 0 to 3 (none, exp, exp2, linear); SHADOW (shadow-map
// coordinates of three maps).
// Pixel macros: PS_MODE 0 lit by the kinds K0 K1 K2 of lights 0 to 2 (1
// point or spot: the vector and attenuation come from the vertex stage, 2
// directional), 1 lit by the first LIGHTS lights of any type, 2 unlit, 3
// depth into a shadow map, 4 the view-space normal (alternative render
// mode); TOON 0 plain, 1 diffuse and specular gradations (GRADMUL:
// multiply the gradation into the lit colour, else it replaces the
// lighting; SPECADD: the specular gradation is added as it is, else scaled
// by the specular light), 2 diffuse gradation and sphere map (SPHERE 1
// multiply, 2 add); LAYER 0 no second diffuse layer, 1 to 4 its blend type
// + 1 (alpha blend, add, multiply, replace); ALPHA the alpha test with the
// function of the pixel constants (without it a pixel is kept when its
// alpha is above the reference, which is -1 while the test is off); BUMP normal map in slot 1; SHADOW the
// shadow maps in slots 8 to 10.
//
// Constant buffers: b0 lights and material (both stages; six 112-byte
// lights in view space, material at 672, fog at 736), b1 matrices (vertex),
// b2 texture transform at 192 and the three shadow-map matrices at 0
// (vertex), b1 pixel base (pixel: factor colour, alpha test,
// premultiplied-alpha switch).
// Texture slots: 0 diffuse, 1 normal map, 2 specular map, 3 diffuse
// gradation, 4 specular gradation, 5 sphere map, 7 second diffuse layer,
// 8 to 10 shadow maps; vertex slot 16 the skinning matrices (the rows of
// the skinning constants as a 162 x 1 float texture; a blend index names
// the first of the matrix's three rows).
//
// The compiler has no calls of user functions and no pixel discard: the
// shared steps are macros, and a pixel that fails the alpha test gets
// alpha 0.
#pragma once

namespace d3d11_shaders {

constexpr const char* kModelShaderSource = R"HLSL(
#define LIGHT_FIELDS(i) \
    int L##i##Type; float3 L##i##Pad; float3 L##i##Pos; float L##i##Range2; \
    float3 L##i##Dir; float L##i##Falloff; float3 L##i##Diffuse; float L##i##CosPhi; \
    float3 L##i##Specular; float L##i##InvSpread; float4 L##i##Ambient; \
    float3 L##i##Atten; float L##i##Pad2;

cbuffer LightBuffer : register(b0)
{
    LIGHT_FIELDS(0) LIGHT_FIELDS(1) LIGHT_FIELDS(2) LIGHT_FIELDS(3) LIGHT_FIELDS(4) LIGHT_FIELDS(5)
    float4 MatDiffuse;                                                            // 672
    float4 MatSpecular;                                                           // 688
    float4 GlobalAmbient;                                                         // 704
    float MatPower; int MatParam0; int MatParam1; int MatParam2;                  // 720
    int FogMode; float3 FogPad;                                                   // 736
    float FogEndOverRange; float FogMinusInvRange; float FogDensity; float FogPad2; // 752
    float4 FogE;                                                                  // 768
    float4 FogColor;                                                              // 784
};

#ifdef VS_MODE
cbuffer MatrixBuffer : register(b1)
{
    float4 ViewportM0; float4 ViewportM1; float4 ViewportM2; float4 ViewportM3;   // 0
    float4 ProjM0; float4 ProjM1; float4 ProjM2; float4 ProjM3;                   // 64
    float4 ViewM0; float4 ViewM1; float4 ViewM2;                                  // 128
    float4 WorldM0; float4 WorldM1; float4 WorldM2;                               // 176
    float4 OutlineWidth;                                                          // 224
    float UseVertexDiffuse; float UseVertexSpecular; float UseSpecular; float MatrixPad; // 240
};

cbuffer VertexExtraBuffer : register(b2)
{
    float4 ShadowM[12];                                                           // 0
    float4 TexTransform0; float4 TexTransform1;                                   // 192
    float4 VertexExtraTail[4];                                                    // 224
};

// The skinning rows (162 = 54 matrices of three rows) as a 162 x 1 float
// texture: the compiler cannot index a constant array by a vertex value.
Texture2D<float4> SkinRows : register(t16);
#else
cbuffer PixelBaseBuffer : register(b1)
{
    float4 FactorColor;                                                           // 0
    float PremultipliedAlpha; float AlphaTestRef; float PixelPad0; float PixelPad1; // 16
    int AlphaTestFunc; int PixelIntA; int PixelIntB; int PixelPad2;               // 32
    float4 PixelSwitches;                                                         // 48
    float4 BackgroundColor;                                                       // 64
};
#endif

struct ModelVertexOut
{
    float4 Position : SV_POSITION;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float4 UV : TEXCOORD0;
    float4 ViewPos : TEXCOORD1;       // w: fog factor (1 no fog)
    float3 Normal : TEXCOORD2;
    float3 Tangent : TEXCOORD3;
    float3 Binormal : TEXCOORD4;
    float4 Light0 : TEXCOORD5;        // xyz towards the light, w attenuation
    float4 Light1 : TEXCOORD6;
    float4 Light2 : TEXCOORD7;
    float4 Shadow0 : TEXCOORD8;
    float4 Shadow1 : TEXCOORD9;
    float4 Shadow2 : TEXCOORD10;
};

#ifdef VS_MODE
struct ModelVertexIn
{
    float3 Position : POSITION0;
    float3 Normal : NORMAL0;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float4 UV0 : TEXCOORD0;
    float4 UV1 : TEXCOORD1;
#if BUMP
    float3 Tangent : TANGENT0;
    float3 Binormal : BINORMAL0;
#endif
#if SKIN >= 1
    uint4 Bones0 : BLENDINDICES0;
    float4 Weights0 : BLENDWEIGHT0;
#endif
#if SKIN == 2
    uint4 Bones1 : BLENDINDICES1;
    float4 Weights1 : BLENDWEIGHT1;
#endif
};

// Adds weight w of the skinning matrix whose first row is r.
#define SKIN_ADD(r, w) \
    { \
        int row = (int)(r); \
        float4 m0 = SkinRows.Load(int3(row, 0, 0)); float4 m1 = SkinRows.Load(int3(row + 1, 0, 0)); \
        float4 m2 = SkinRows.Load(int3(row + 2, 0, 0)); \
        wp += (w) * float3(dot(p, m0), dot(p, m1), dot(p, m2)); \
        wn += (w) * float3(dot(n, m0.xyz), dot(n, m1.xyz), dot(n, m2.xyz)); \
        wt += (w) * float3(dot(t, m0.xyz), dot(t, m1.xyz), dot(t, m2.xyz)); \
        wb += (w) * float3(dot(bn, m0.xyz), dot(bn, m1.xyz), dot(bn, m2.xyz)); \
    }
#define TO_VIEW3(v) float3(dot((v), ViewM0.xyz), dot((v), ViewM1.xyz), dot((v), ViewM2.xyz))

// Vector towards point or spot light i and its attenuation at view
// position vp (the spot cone is applied after it for type 2).
#define POINT_LIGHT_VECTOR(out, i) \
    { \
        float3 toLight = L##i##Pos - vp; \
        float d2 = dot(toLight, toLight); float d = pow(max(d2, 0.0000000001), 0.5); \
        float att = (float)(d2 <= L##i##Range2) / max(L##i##Atten.x + L##i##Atten.y * d + L##i##Atten.z * d2, 0.000001); \
        out = float4(toLight, att); \
    }
#define SPOT_CONE(out, i) \
    { \
        float rho = dot(-normalize(out.xyz), normalize(L##i##Dir)); \
        out.w = out.w * pow(saturate((rho - L##i##CosPhi) * L##i##InvSpread), L##i##Falloff); \
    }

ModelVertexOut VertexMain(ModelVertexIn input)
{
    ModelVertexOut o;
    float4 p = float4(input.Position, 1.0);
    float3 n = input.Normal;
#if BUMP
    float3 t = input.Tangent;
    float3 bn = input.Binormal;
#else
    float3 t = float3(1.0, 0.0, 0.0);
    float3 bn = float3(0.0, 1.0, 0.0);
#endif
#if SKIN == 0
    float3 wp = float3(dot(p, WorldM0), dot(p, WorldM1), dot(p, WorldM2));
    float3 wn = float3(dot(n, WorldM0.xyz), dot(n, WorldM1.xyz), dot(n, WorldM2.xyz));
    float3 wt = float3(dot(t, WorldM0.xyz), dot(t, WorldM1.xyz), dot(t, WorldM2.xyz));
    float3 wb = float3(dot(bn, WorldM0.xyz), dot(bn, WorldM1.xyz), dot(bn, WorldM2.xyz));
#else
    float3 wp = float3(0.0, 0.0, 0.0);
    float3 wn = wp;
    float3 wt = wp;
    float3 wb = wp;
    SKIN_ADD(input.Bones0.x, input.Weights0.x)
    SKIN_ADD(input.Bones0.y, input.Weights0.y)
    SKIN_ADD(input.Bones0.z, input.Weights0.z)
    SKIN_ADD(input.Bones0.w, input.Weights0.w)
#if SKIN == 2
    SKIN_ADD(input.Bones1.x, input.Weights1.x)
    SKIN_ADD(input.Bones1.y, input.Weights1.y)
    SKIN_ADD(input.Bones1.z, input.Weights1.z)
    SKIN_ADD(input.Bones1.w, input.Weights1.w)
#endif
#endif
    float4 w4 = float4(wp, 1.0);
    float3 vp = float3(dot(w4, ViewM0), dot(w4, ViewM1), dot(w4, ViewM2));
    float3 vn = normalize(TO_VIEW3(wn));
#if VS_MODE == 3
    vp = vp + vn * OutlineWidth.x;
#endif
    float4 v4 = float4(vp, 1.0);
    o.Position = float4(dot(v4, ProjM0), dot(v4, ProjM1), dot(v4, ProjM2), dot(v4, ProjM3));
    o.Normal = vn;
    o.Tangent = TO_VIEW3(wt);
    o.Binormal = TO_VIEW3(wb);
    o.Diffuse = lerp(MatDiffuse, input.Diffuse, UseVertexDiffuse);
    o.Specular = lerp(MatSpecular, input.Specular, UseVertexSpecular) * UseSpecular;
    o.UV = float4(dot(float4(input.UV0.xy, 1.0, 0.0), TexTransform0), dot(float4(input.UV0.xy, 1.0, 0.0), TexTransform1),
                  input.UV1.xy);
    float fog = 1.0;
#if FOG == 1
    fog = 1.0 / pow(FogE.x, FogDensity * vp.z);
#elif FOG == 2
    fog = 1.0 / pow(FogE.x, FogDensity * vp.z * FogDensity * vp.z);
#elif FOG == 3
    fog = FogEndOverRange + vp.z * FogMinusInvRange;
#endif
    o.ViewPos = float4(vp, saturate(fog));
    o.Light0 = float4(0.0, 0.0, 1.0, 0.0);
    o.Light1 = o.Light0;
    o.Light2 = o.Light0;
#if VS_MODE == 0
#if T0 == 1 || T0 == 2
    POINT_LIGHT_VECTOR(o.Light0, 0)
#endif
#if T0 == 2
    SPOT_CONE(o.Light0, 0)
#endif
#if T1 == 1 || T1 == 2
    POINT_LIGHT_VECTOR(o.Light1, 1)
#endif
#if T1 == 2
    SPOT_CONE(o.Light1, 1)
#endif
#if T2 == 1 || T2 == 2
    POINT_LIGHT_VECTOR(o.Light2, 2)
#endif
#if T2 == 2
    SPOT_CONE(o.Light2, 2)
#endif
#endif
#if SHADOW
    o.Shadow0 = float4(dot(w4, ShadowM[0]), dot(w4, ShadowM[1]), dot(w4, ShadowM[2]), dot(w4, ShadowM[3]));
    o.Shadow1 = float4(dot(w4, ShadowM[4]), dot(w4, ShadowM[5]), dot(w4, ShadowM[6]), dot(w4, ShadowM[7]));
    o.Shadow2 = float4(dot(w4, ShadowM[8]), dot(w4, ShadowM[9]), dot(w4, ShadowM[10]), dot(w4, ShadowM[11]));
#else
    o.Shadow0 = float4(0.0, 0.0, 0.0, 1.0);
    o.Shadow1 = o.Shadow0;
    o.Shadow2 = o.Shadow0;
#endif
    return o;
}
#endif

#ifdef PS_MODE
Texture2D DiffuseMap : register(t0);
Texture2D NormalMap : register(t1);
Texture2D SpecularMap : register(t2);
Texture2D DiffuseGrad : register(t3);
Texture2D SpecularGrad : register(t4);
Texture2D SphereMap : register(t5);
Texture2D SecondLayer : register(t7);
Texture2D ShadowMap0 : register(t8);
Texture2D ShadowMap1 : register(t9);
Texture2D ShadowMap2 : register(t10);
SamplerState DiffuseSampler : register(s0);
SamplerState NormalSampler : register(s1);
SamplerState SpecularSampler : register(s2);
SamplerState DiffuseGradSampler : register(s3);
SamplerState SpecularGradSampler : register(s4);
SamplerState SphereSampler : register(s5);
SamplerState SecondLayerSampler : register(s7);
SamplerState ShadowSampler0 : register(s8);
SamplerState ShadowSampler1 : register(s9);
SamplerState ShadowSampler2 : register(s10);

// One light from the locals ld, la, ls (its diffuse, ambient and
// specular), lv (towards the light, normalised), att (attenuation) and sh
// (1 lit, 0 shadowed): adds to diff, amb, specularSum and light. (Arguments of a
// macro used inside another macro are not substituted by this compiler's
// preprocessor, so the light macros hand everything over in locals.)
#define LIGHT_ADD \
    { \
        float ndl = saturate(dot(N, lv)); \
        diff += ld * (ndl * att * sh); \
        amb += la.rgb * att; \
        float3 h = normalize(lv + V); \
        specularSum += ls * (pow(saturate(dot(N, h)), MatPower) * att * sh * (float)(ndl > 0.0)); \
        light += ndl * att * sh; \
    }
// Light i from the vertex stage's vector v (point or spot) or from its
// direction (directional).
#define LIGHT_FROM_VERTEX(i, v) \
    { \
        float3 ld = L##i##Diffuse; float4 la = L##i##Ambient; float3 ls = L##i##Specular; \
        float4 vv = (v); \
        float3 lv = normalize(vv.xyz); \
        float att = vv.w; \
        LIGHT_ADD \
    }
#define LIGHT_DIRECTIONAL(i) \
    { \
        float3 ld = L##i##Diffuse; float4 la = L##i##Ambient; float3 ls = L##i##Specular; \
        float3 lv = -normalize(L##i##Dir); \
        float att = 1.0; \
        LIGHT_ADD \
    }
// Light i of the type the constants name.
#define LIGHT_ANY(i) \
    { \
        float3 ld = L##i##Diffuse; float4 la = L##i##Ambient; float3 ls = L##i##Specular; \
        float3 lv = -normalize(L##i##Dir); \
        float att = 1.0; \
        if (L##i##Type != 3) { \
            float3 toLight = L##i##Pos - P; \
            float d2 = dot(toLight, toLight); float d = pow(max(d2, 0.0000000001), 0.5); \
            lv = toLight / max(d, 0.000001); \
            att = (float)(d2 <= L##i##Range2) / max(L##i##Atten.x + L##i##Atten.y * d + L##i##Atten.z * d2, 0.000001); \
            if (L##i##Type == 2) \
                att = att * pow(saturate((dot(-lv, normalize(L##i##Dir)) - L##i##CosPhi) * L##i##InvSpread), L##i##Falloff); \
        } \
        LIGHT_ADD \
    }
// 1 where shadow map m does not cover the pixel with something nearer.
#define SHADOW_TEST(m, c) \
    lerp(1.0, (float)(ShadowMap##m.Sample(ShadowSampler##m, float2((c).x / max((c).w, 0.000001) * 0.5 + 0.5, \
                      0.5 - (c).y / max((c).w, 0.000001) * 0.5)).r + 0.002 >= (c).z / max((c).w, 0.000001)), \
         (float)((c).w > 0.0))

float4 PixelMain(ModelVertexOut input) : SV_TARGET
{
    float4 texel = DiffuseMap.Sample(DiffuseSampler, input.UV.xy);
#if LAYER == 1
    float4 second = SecondLayer.Sample(SecondLayerSampler, input.UV.xy);
    texel.rgb = lerp(texel.rgb, second.rgb, second.a);
#elif LAYER == 2
    texel.rgb = saturate(texel.rgb + SecondLayer.Sample(SecondLayerSampler, input.UV.xy).rgb);
#elif LAYER == 3
    texel.rgb = texel.rgb * SecondLayer.Sample(SecondLayerSampler, input.UV.xy).rgb;
#elif LAYER == 4
    texel = SecondLayer.Sample(SecondLayerSampler, input.UV.xy);
#endif
    float3 N = normalize(input.Normal);
#if BUMP
    float3 bumped = NormalMap.Sample(NormalSampler, input.UV.xy).xyz * 2.0 - 1.0;
    N = normalize(bumped.x * normalize(input.Tangent) + bumped.y * normalize(input.Binormal) + bumped.z * N);
#endif
    float3 P = input.ViewPos.xyz;
    float3 V = -normalize(P);
    float4 c;
#if PS_MODE == 3
    c = float4(input.Position.z, input.Position.z, input.Position.z, texel.a * input.Diffuse.a);
#elif PS_MODE == 4
    c = float4(N * 0.5 + 0.5, 1.0);
#elif PS_MODE == 2
    c = texel * input.Diffuse;
#if TOON == 1
    c.rgb = c.rgb * DiffuseGrad.Sample(DiffuseGradSampler, float2(1.0, 0.5)).rgb;
#endif
#else
    float sh = 1.0;
#if SHADOW
    sh = SHADOW_TEST(0, input.Shadow0) * SHADOW_TEST(1, input.Shadow1) * SHADOW_TEST(2, input.Shadow2);
#endif
    float3 diff = float3(0.0, 0.0, 0.0);
    float3 amb = GlobalAmbient.rgb;
    float3 specularSum = float3(0.0, 0.0, 0.0);
    float light = 0.0;
#if PS_MODE == 0
#if K0 == 1
    LIGHT_FROM_VERTEX(0, input.Light0)
#elif K0 == 2
    LIGHT_DIRECTIONAL(0)
#endif
#if K1 == 1
    LIGHT_FROM_VERTEX(1, input.Light1)
#elif K1 == 2
    LIGHT_DIRECTIONAL(1)
#endif
#if K2 == 1
    LIGHT_FROM_VERTEX(2, input.Light2)
#elif K2 == 2
    LIGHT_DIRECTIONAL(2)
#endif
#else
    LIGHT_ANY(0)
#if LIGHTS >= 2
    LIGHT_ANY(1)
#endif
#if LIGHTS >= 3
    LIGHT_ANY(2)
#endif
#if LIGHTS >= 4
    LIGHT_ANY(3)
#endif
#if LIGHTS >= 5
    LIGHT_ANY(4)
#endif
#if LIGHTS >= 6
    LIGHT_ANY(5)
#endif
#endif
    float3 specular = specularSum * input.Specular.rgb * SpecularMap.Sample(SpecularSampler, input.UV.xy).rgb;
#if TOON == 0
    c = float4(saturate(input.Diffuse.rgb * diff + amb), input.Diffuse.a) * texel;
    c.rgb = saturate(c.rgb + specular);
#else
    float3 grad = DiffuseGrad.Sample(DiffuseGradSampler, float2(saturate(light), 0.5)).rgb;
#if TOON == 1 && GRADMUL
    c = float4(saturate(input.Diffuse.rgb * diff + amb) * grad, input.Diffuse.a) * texel;
#else
    c = float4(saturate(input.Diffuse.rgb * grad + amb), input.Diffuse.a) * texel;
#endif
#if TOON == 1
    float3 specularRamp = SpecularGrad.Sample(SpecularGradSampler, float2(saturate(dot(specularSum, float3(0.299, 0.587, 0.114))), 0.5)).rgb;
#if SPECADD
    c.rgb = saturate(c.rgb + input.Specular.rgb * specularRamp);
#else
    c.rgb = saturate(c.rgb + specular * specularRamp);
#endif
#else
    float3 sphere = SphereMap.Sample(SphereSampler, float2(N.x * 0.5 + 0.5, 0.5 - N.y * 0.5)).rgb;
#if SPHERE == 1
    c.rgb = c.rgb * sphere;
#elif SPHERE == 2
    c.rgb = saturate(c.rgb + sphere);
#endif
    c.rgb = saturate(c.rgb + specular);
#endif
#endif
#endif
#if PS_MODE != 3 && PS_MODE != 4
    c.rgb = lerp(FogColor.rgb, c.rgb, input.ViewPos.w);
    c = c * FactorColor;
#endif
#if ALPHA == 0
    // Without a test function the reference alone decides (-1: every pixel).
    c.a = c.a * (float)(c.a > AlphaTestRef);
#else
    float a = floor(c.a * 255.0 + 0.5);
    float r = floor(AlphaTestRef * 255.0 + 0.5);
    float keep = 1.0;
    if (AlphaTestFunc == 1) keep = 0.0;
    if (AlphaTestFunc == 2) keep = (float)(a < r);
    if (AlphaTestFunc == 3) keep = (float)(a == r);
    if (AlphaTestFunc == 4) keep = (float)(a <= r);
    if (AlphaTestFunc == 6) keep = (float)(a != r);
    if (AlphaTestFunc == 7) keep = (float)(a >= r);
    c.a = c.a * keep;
#endif
#if PS_MODE != 3 && PS_MODE != 4
    c.rgb = lerp(c.rgb, c.rgb * c.a, PremultipliedAlpha);
#endif
    return c;
}
#endif
)HLSL";

} // namespace d3d11_shaders
