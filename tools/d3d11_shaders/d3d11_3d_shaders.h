// HLSL source of the Direct3D 11 back end's standard 3D drawing programs.
// One text serves every entry of the 3D image: the writer compiles it per
// entry with the macros that pick the program kind, the light types, the
// specular and fog options, the pixel-stage group and the render-target
// kind.
//
// Macros:
//   KIND 0 basic vertex program (view-space position and normal handed to
//          per-pixel lighting), 1 per-pixel lit pixel program (LIGHT0-5),
//          2 shadow-map vertex program, 3 unlit vertex program, 4 vertex-lit
//          vertex program (LIGHT0-2), 5 shadow-map pixel program, 6 unlit
//          pixel program, 7 pixel program of the vertex-lit pair.
//   FORMAT 5 or 6: the vertex format (48-byte lit vertex or the 88-byte
//          vertex with tangent frame).
//   LIGHTn light type of slot n (0 none, 1 point, 2 spot, 3 directional).
//   SPECULAR, FOG: 0 or 1.  GROUP: pixel-stage group 0-6 (as the 2D
//   programs).  RT_FLOAT: 1 for a floating-point draw target (colours are
//   not clamped; the shadow-map depth goes to red unpacked).
//
// Lighting follows the fixed pipeline in view space with the viewer at the
// origin: directional lights shine along their direction; point and spot
// lights fade by 1 / (a0 + a1 d + a2 d^2) and vanish beyond their range;
// spots scale by ((cos(angle) - cos(phi/2)) / (cos(theta/2) - cos(phi/2)))
// ^ falloff, clamped to 0-1. Colour = global ambient x material ambient +
// emissive + sum of (light ambient x material ambient) + diffuse source x
// sum of (light diffuse x N.L); specular = specular source x sum of (light
// specular x (N.H)^power). Diffuse and specular sources are the vertex
// colours or the material by the matrix buffer's switches.
// Fog factor f (1 no fog) from the view-space depth: linear (end - z) /
// (end - start), exp e^-(density z), exp2 e^-(density z)^2; the colour
// becomes lerp(fog colour, colour, f).
// The compiler the build uses takes no calls of the source's own functions
// and has no pixel discard: shared steps are macros and a pixel failing
// the alpha test gets alpha 0 (as the 2D programs). Its macros do not nest
// arguments either, so the light blocks are written out per slot and type:
// the text below has a line LIGHT_SLOTS(count, position) where they go,
// and ThreeDShaderSource() writes them there from the one template of a
// slot at the end of this file (position: the view-space point lit).
#pragma once
#include <string>
#include <utility>

namespace d3d11_shaders {

constexpr const char* kThreeDShaderText = R"HLSL(
cbuffer BaseBuffer : register(b0)
{
    float4 Lights[42];                                                            // 0, 7 per light
    float4 MaterialDiffuse;                                                       // 672
    float4 MaterialSpecular;                                                      // 688
    float4 AmbientEmissive;                                                       // 704
    float MaterialPower; int MaterialParam0; int MaterialParam1; int MaterialParam2; // 720
    int FogMode; int FogPad0; int FogPad1; int FogPad2;                           // 736
    float4 FogParams;                                                             // 752
    float4 FogE;                                                                  // 768
    float4 FogColor;                                                              // 784
};

#if KIND == 0 || KIND == 2 || KIND == 3 || KIND == 4
cbuffer MatrixBuffer : register(b1)
{
    float4 ViewportM0; float4 ViewportM1; float4 ViewportM2; float4 ViewportM3;   // 0
    float4 ProjM0; float4 ProjM1; float4 ProjM2; float4 ProjM3;                   // 64
    float4 ViewM0; float4 ViewM1; float4 ViewM2;                                  // 128
    float4 WorldM0; float4 WorldM1; float4 WorldM2;                               // 176
    float4 ModelScalar;                                                           // 224
    float UseVertexDiffuse; float UseVertexSpecular; float UseSpecular; float MatrixPad; // 240
};

cbuffer VertexExtraBuffer : register(b2)
{
    float4 VertexExtraUnused[12];                                                 // 0
    float4 TexTransform0; float4 TexTransform1;                                   // 192
    float4 VertexExtraTail[4];                                                    // 224
};
#endif

#if KIND == 1 || KIND >= 5
cbuffer PixelBaseBuffer : register(b1)
{
    float4 FactorColor;                                                           // 0
    float ModelSwitch; float AlphaTestRef; float PixelPad0; float PixelPad1;      // 16
    int AlphaTestFunc; int PixelIntA; int PixelIntB; int PixelPad2;               // 32
    float4 IgnoreTextureSwitches;                                                 // 48
    float4 BackgroundColor;                                                       // 64
};
#endif

Texture2D ImageTexture : register(t0);
SamplerState ImageSampler : register(s0);

struct ThreeDIn
{
    float3 Position : POSITION0;
#if FORMAT == 6
    float4 Position1 : POSITION1;
#endif
    float3 Normal : NORMAL0;
#if FORMAT == 6
    float3 Tangent : TANGENT0;
    float3 Binormal : BINORMAL0;
#endif
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float2 UV0 : TEXCOORD0;
    float2 UV1 : TEXCOORD1;
};

struct ThreeDOut
{
    float4 Position : SV_POSITION;
    float4 Diffuse : COLOR0;
    float4 Specular : COLOR1;
    float2 ImageUV : TEXCOORD0;
    float2 SecondUV : TEXCOORD1;
    float4 ViewPosFog : TEXCOORD2;   // view-space position, fog factor
    float3 ViewNormal : TEXCOORD3;
};

#define TRANSFORM_UV(uv) float2(dot(float4((uv), 1.0, 0.0), TexTransform0), dot(float4((uv), 1.0, 0.0), TexTransform1))

// The lights are written out per slot and type (the compiler's macros do
// not nest arguments): absent lights cost nothing.
// The fog factor of view depth Z.
#if FOG
#define FOG_FACTOR(Z, F)                                                                        \
    F = 1.0;                                                                                    \
    {                                                                                           \
        float fd = (Z) * FogParams.z;                                                           \
        if (FogMode == 1) F = pow(FogE.x, -fd);                                                 \
        if (FogMode == 2) F = pow(FogE.x, -(fd * fd));                                          \
        if (FogMode == 3) F = (Z) * FogParams.y + FogParams.x;                                  \
        F = saturate(F);                                                                        \
    }
#else
#define FOG_FACTOR(Z, F) F = 1.0;
#endif

#if KIND == 0 || KIND == 2 || KIND == 3 || KIND == 4
ThreeDOut VertexMain(ThreeDIn input)
{
    ThreeDOut output;
    float4 model = float4(input.Position, 1.0);
    float4 world = float4(dot(model, WorldM0), dot(model, WorldM1), dot(model, WorldM2), 1.0);
    float4 view = float4(dot(world, ViewM0), dot(world, ViewM1), dot(world, ViewM2), 1.0);
    output.Position = float4(dot(view, ProjM0), dot(view, ProjM1), dot(view, ProjM2), dot(view, ProjM3));
    float3 wn = float3(dot(input.Normal, WorldM0.xyz), dot(input.Normal, WorldM1.xyz), dot(input.Normal, WorldM2.xyz));
    float3 vn = float3(dot(wn, ViewM0.xyz), dot(wn, ViewM1.xyz), dot(wn, ViewM2.xyz));
    output.ViewNormal = vn;
    output.ImageUV = TRANSFORM_UV(input.UV0);
    output.SecondUV = input.UV1;
    float4 diffuseSource = lerp(MaterialDiffuse, input.Diffuse, UseVertexDiffuse);
    float4 specularSource = lerp(MaterialSpecular, input.Specular, UseVertexSpecular);
    float fog;
    FOG_FACTOR(view.z, fog)
    output.ViewPosFog = float4(view.xyz, fog);
#if KIND == 0
    output.Diffuse = diffuseSource;
    output.Specular = specularSource * (UseSpecular * (float)(SPECULAR != 0));
#elif KIND == 2
    output.Diffuse = float4(1.0, 1.0, 1.0, 1.0);
    output.Specular = float4(0.0, 0.0, 0.0, 0.0);
    output.ViewPosFog = float4(output.Position.z, output.Position.w, 0.0, 1.0);
#elif KIND == 3
    output.Diffuse = input.Diffuse;
    output.Specular = input.Specular * (UseSpecular * (float)(SPECULAR != 0));
#else
    float3 n = normalize(vn);
    float3 diff = float3(0.0, 0.0, 0.0);
    float3 specularSum = float3(0.0, 0.0, 0.0);
    float3 amb = float3(0.0, 0.0, 0.0);
LIGHT_SLOTS(3, view.xyz)
    output.Diffuse = float4(saturate(AmbientEmissive.rgb + amb + diffuseSource.rgb * diff), diffuseSource.a);
    output.Specular = float4(saturate(specularSource.rgb * specularSum) * UseSpecular, 0.0);
#endif
    return output;
}
#endif

#if KIND == 1 || KIND == 6 || KIND == 7
float4 PixelMain(ThreeDOut input) : SV_TARGET
{
    float4 texel = ImageTexture.Sample(ImageSampler, input.ImageUV);
    texel.rgb = lerp(texel.rgb, float3(1.0, 1.0, 1.0), IgnoreTextureSwitches.xyz);
    texel.a = lerp(texel.a, 1.0, IgnoreTextureSwitches.w);
#if KIND == 1
    float3 p = input.ViewPosFog.xyz;
    float3 n = normalize(input.ViewNormal);
    float3 diff = float3(0.0, 0.0, 0.0);
    float3 specularSum = float3(0.0, 0.0, 0.0);
    float3 amb = float3(0.0, 0.0, 0.0);
LIGHT_SLOTS(6, p)
    float4 diffuse = float4(saturate(AmbientEmissive.rgb + amb + input.Diffuse.rgb * diff), input.Diffuse.a);
    float3 specular = saturate(input.Specular.rgb * specularSum);
#else
    float4 diffuse = input.Diffuse;
    float3 specular = input.Specular.rgb;
#endif
    float4 c = texel * diffuse;
    c.rgb = c.rgb + specular;
    c.rgb = lerp(FogColor.rgb, c.rgb, input.ViewPosFog.w);
#if GROUP == 1
    c.rgb = lerp(float3(1.0, 1.0, 1.0), c.rgb, c.a);
#elif GROUP == 2
    c.rgb = float3(1.0, 1.0, 1.0) - c.rgb;
#elif GROUP == 3
    c.rgb = diffuse.rgb;
#elif GROUP == 4
    c.rgb = c.rgb * c.a;
#elif GROUP == 5
    c.rgb = texel.rgb * diffuse.rgb * diffuse.a;
#elif GROUP == 6
    c.rgb = c.a - texel.rgb * diffuse.rgb * diffuse.a;
#endif
    float a = floor(saturate(c.a) * 255.0 + 0.5);
    float r = floor(AlphaTestRef * 255.0 + 0.5);
    float keep = (float)(a > r);
    if (AlphaTestFunc == 1) keep = 0.0;
    if (AlphaTestFunc == 2) keep = (float)(a < r);
    if (AlphaTestFunc == 3) keep = (float)(a == r);
    if (AlphaTestFunc == 4) keep = (float)(a <= r);
    if (AlphaTestFunc == 6) keep = (float)(a != r);
    if (AlphaTestFunc == 7) keep = (float)(a >= r);
    if (AlphaTestFunc == 8) keep = 1.0;
#if GROUP == 1
    c.rgb = lerp(float3(1.0, 1.0, 1.0), c.rgb, keep);
#elif GROUP >= 4
    c.rgb = c.rgb * keep;
#endif
    c.a = c.a * keep;
#if RT_FLOAT == 0
    c = saturate(c);
#endif
    return c;
}
#endif

#if KIND == 5
float4 PixelMain(ThreeDOut input) : SV_TARGET
{
    float depth = input.ViewPosFog.x / input.ViewPosFog.y;
#if RT_FLOAT
    return float4(depth, 0.0, 0.0, 1.0);
#else
    float3 scaled = depth * float3(1.0, 255.0, 65025.0);
    float3 bytes = scaled - floor(scaled);
    bytes.xy = bytes.xy - bytes.yz / 255.0;
    return float4(bytes, 1.0);
#endif
}
#endif
)HLSL";

// One light slot: `@N` is the slot, `@R0` to `@R5` its six registers in
// Lights (7 per slot from 1: position and range, direction and falloff,
// diffuse and cos(phi/2), specular and the spot scale, ambient,
// attenuation), `@P` the point lit. LIGHT@N picks one of the three types.
constexpr const char* kLightSlotTemplate = R"HLSL(#if LIGHT@N == 1
    {
@LOADS@REACH@SHADE    }
#elif LIGHT@N == 2
    {
@LOADS@REACH@CONE@SHADE    }
#elif LIGHT@N == 3
    {
@LOADS@ALONG@SHADE    }
#endif
)HLSL";

// The steps of the types: the registers; the distance fade of point and
// spot lights; the spot's cone; the direction of a directional light; the
// diffuse, ambient and specular terms of every type.
constexpr const char* kLightLoads = R"HLSL(        float4 lp = Lights[@R0];
        float4 ld = Lights[@R1];
        float4 lc = Lights[@R2];
        float4 ls = Lights[@R3];
        float4 la = Lights[@R4];
        float4 lk = Lights[@R5];
)HLSL";
constexpr const char* kLightReach = R"HLSL(        float3 toLight = lp.xyz - @P;
        float dd = dot(toLight, toLight);
        float d = length(toLight);
        float att = (float)(dd <= lp.w) / (lk.x + lk.y * d + lk.z * dd);
)HLSL";
constexpr const char* kLightCone = R"HLSL(        float rho = dot(-normalize(toLight), normalize(ld.xyz));
        float s = saturate((rho - lc.w) * ls.w);
        att = att * pow(max(s, 1.0e-30), ld.w) * (float)(s > 0.0);
)HLSL";
constexpr const char* kLightAlong = R"HLSL(        float3 toLight = -ld.xyz;
        float att = 1.0;
)HLSL";
constexpr const char* kLightShade = R"HLSL(        float3 L = normalize(toLight);
        float ndl = max(dot(n, L), 0.0);
        diff += lc.rgb * (ndl * att);
        amb += la.rgb * att;
#if SPECULAR
        float3 H = normalize(L - normalize(@P));
        specularSum += ls.rgb * (pow(max(dot(n, H), 1.0e-30), MaterialPower) * att * (float)(ndl > 0.0));
#endif
)HLSL";

// Every `key` in `text` replaced by `value`.
inline std::string Substitute(std::string text, const std::string& key, const std::string& value) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
    return text;
}

// The blocks of slots 0 to count - 1 lighting `position`.
inline std::string LightSlots(int count, const std::string& position) {
    std::string slots;
    for (int n = 0; n < count; ++n) {
        std::string slot = kLightSlotTemplate;
        for (const auto& step : {std::make_pair("@LOADS", kLightLoads), std::make_pair("@REACH", kLightReach),
                                 std::make_pair("@CONE", kLightCone), std::make_pair("@ALONG", kLightAlong),
                                 std::make_pair("@SHADE", kLightShade)})
            slot = Substitute(slot, step.first, step.second);
        for (int r = 0; r < 6; ++r) slot = Substitute(slot, "@R" + std::to_string(r), std::to_string(n * 7 + 1 + r));
        slot = Substitute(slot, "@N", std::to_string(n));
        slots += Substitute(slot, "@P", position);
    }
    return slots;
}

// The text the writer compiles: kThreeDShaderText with its LIGHT_SLOTS
// lines written out.
inline std::string ThreeDShaderSource() {
    static const std::string kMarker = "LIGHT_SLOTS(";
    std::string text = kThreeDShaderText;
    for (size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at)) {
        const size_t comma = text.find(", ", at), close = text.find(")\n", at);
        const int count = std::stoi(text.substr(at + kMarker.size(), comma - at - kMarker.size()));
        const std::string slots = LightSlots(count, text.substr(comma + 2, close - comma - 2));
        text.replace(at, close + 2 - at, slots);
        at += slots.size();
    }
    return text;
}

} // namespace d3d11_shaders
