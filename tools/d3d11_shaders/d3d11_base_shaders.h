// HLSL source of the Direct3D 11 back end's base shaders. One text serves
// every program: the writer compiles it once per entry with the macros that
// pick the vertex format, the pixel-stage group, the blend-image kind and
// the alpha-test variant.
//
// Constant buffers (byte offsets in the comments):
//   b0 base (vertex and pixel), b1 matrices (vertex), b2 vertex extra,
//   b1 pixel base (pixel). 2D positions arrive in pixels of the draw target
//   (x, y, z, rhw 1) and go to clip space through the viewport matrix;
//   3D positions go through world, view and projection. Matrices are kept
//   transposed, one float4 per column of the row-vector matrix.
//
// Pixel-stage groups: 0 plain, 1 colour pulled towards white by (1 - alpha)
// (weighted multiply), 2 inverted colour (the texel's, then tinted by the
// diffuse colour; untextured the diffuse colour's), 3 the diffuse colour in place of
// the texture colour, 4 straight colour written premultiplied, 5
// premultiplied texture tinted by the premultiplied diffuse colour, 6
// premultiplied colour inverted, 7 plain colour for the multiply, whose
// failing pixels come out white (see the alpha test below).
// Blend images (slot 1, blend coordinates in TEXCOORD1): kind 1
// cross-fades towards the blend image by the factor alpha; kind 2 (wipe)
// takes alpha = saturate((blend + factor.w) * factor.z); kind 3 multiplies
// the alpha by the blend image's alpha.
// Alpha variant 0 keeps pixels whose alpha is above the reference; variant
// 1 compares with the comparison function of the pixel base buffer. The
// compiler the build uses has no pixel discard, so a pixel that fails the
// test gets alpha 0 and is dropped by the blending the draw preparation
// sets for alpha-tested draws. Likewise the mask image's programs give
// alpha 1 to the pixels to keep and 0 to the others.
#pragma once

namespace d3d11_shaders {

constexpr const char* kBaseShaderSource = R"HLSL(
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

cbuffer PixelBaseBuffer : register(b1)
{
    float4 FactorColor;                                                           // 0
    float ModelSwitch; float AlphaTestRef; float PixelPad0; float PixelPad1;      // 16
    int AlphaTestFunc; int PixelIntA; int PixelIntB; int PixelPad2;               // 32
    float4 IgnoreTextureSwitches;                                                 // 48
    float4 BackgroundColor;                                                       // 64
};

Texture2D ImageTexture : register(t0);
Texture2D BlendTexture : register(t1);
Texture2D ThirdTexture : register(t2);
SamplerState ImageSampler : register(s0);
SamplerState BlendSampler : register(s1);
SamplerState ThirdSampler : register(s2);

struct StandardOut
{
    float4 Position : SV_POSITION;
    float4 Diffuse : COLOR0;
    float2 ImageUV : TEXCOORD0;
    float2 BlendUV : TEXCOORD1;
};

// The compiler takes no calls of functions of the source's own, so the
// shared steps are macros.
#define PIXEL_TO_CLIP(p) float4(dot(float4((p).xyz, 1.0), ViewportM0), dot(float4((p).xyz, 1.0), ViewportM1), \
                                dot(float4((p).xyz, 1.0), ViewportM2), dot(float4((p).xyz, 1.0), ViewportM3))
#define TRANSFORM_UV(uv) float2(dot(float4((uv), 1.0, 0.0), TexTransform0), dot(float4((uv), 1.0, 0.0), TexTransform1))

#ifdef VERTEX_FORMAT
struct StandardIn
{
#if VERTEX_FORMAT <= 2 || VERTEX_FORMAT == 7
    float4 Position : POSITION0;
#else
    float3 Position : POSITION0;
#endif
#if VERTEX_FORMAT == 6
    float4 Position1 : POSITION1;
#endif
#if VERTEX_FORMAT == 5 || VERTEX_FORMAT == 6
    float3 Normal : NORMAL0;
#endif
#if VERTEX_FORMAT == 6
    float3 Tangent : TANGENT0;
    float3 Binormal : BINORMAL0;
#endif
    float4 Diffuse : COLOR0;
#if VERTEX_FORMAT == 2 || VERTEX_FORMAT == 5 || VERTEX_FORMAT == 6 || VERTEX_FORMAT == 7
    float4 Specular : COLOR1;
#endif
#if VERTEX_FORMAT != 0 && VERTEX_FORMAT != 3
    float2 UV0 : TEXCOORD0;
#endif
#if VERTEX_FORMAT == 2 || VERTEX_FORMAT == 5 || VERTEX_FORMAT == 6 || VERTEX_FORMAT == 7
    float2 UV1 : TEXCOORD1;
#endif
};

StandardOut VertexMain(StandardIn input)
{
    StandardOut output;
#if VERTEX_FORMAT <= 2 || VERTEX_FORMAT == 7
    output.Position = PIXEL_TO_CLIP(input.Position);
#else
    float4 model = float4(input.Position, 1.0);
    float4 world = float4(dot(model, WorldM0), dot(model, WorldM1), dot(model, WorldM2), 1.0);
    float4 view = float4(dot(world, ViewM0), dot(world, ViewM1), dot(world, ViewM2), 1.0);
    output.Position = float4(dot(view, ProjM0), dot(view, ProjM1), dot(view, ProjM2), dot(view, ProjM3));
#endif
    output.Diffuse = input.Diffuse;
#if VERTEX_FORMAT == 0 || VERTEX_FORMAT == 3
    output.ImageUV = float2(0.0, 0.0);
    output.BlendUV = float2(0.0, 0.0);
#elif VERTEX_FORMAT == 1
    output.ImageUV = input.UV0;
    output.BlendUV = float2(0.0, 0.0);
#elif VERTEX_FORMAT == 2 || VERTEX_FORMAT == 7
    output.ImageUV = input.UV1;
    output.BlendUV = input.UV0;
#elif VERTEX_FORMAT == 4
    output.ImageUV = TRANSFORM_UV(input.UV0);
    output.BlendUV = float2(0.0, 0.0);
#else
    output.ImageUV = TRANSFORM_UV(input.UV0);
    output.BlendUV = input.UV1;
#endif
    return output;
}
#endif

#ifdef PIXEL_GROUP
float4 PixelMain(StandardOut input) : SV_TARGET
{
#if TEXTURED
    float4 texel = ImageTexture.Sample(ImageSampler, input.ImageUV);
#if IGNORE_COLOR
    texel.rgb = float3(1.0, 1.0, 1.0);
#endif
#if IGNORE_ALPHA
    texel.a = 1.0;
#endif
#if BLEND_KIND == 1
    float4 blend = BlendTexture.Sample(BlendSampler, input.BlendUV);
    texel = lerp(texel, blend, FactorColor.a);
#elif BLEND_KIND == 2
    float border = BlendTexture.Sample(BlendSampler, input.BlendUV).r;
    texel.a = texel.a * saturate((border + FactorColor.w) * FactorColor.z);
#elif BLEND_KIND == 3
    texel.a = texel.a * BlendTexture.Sample(BlendSampler, input.BlendUV).a;
#endif
#else
    float4 texel = float4(1.0, 1.0, 1.0, 1.0);
#endif
    float4 diffuse = input.Diffuse;
    float4 c = texel * diffuse;
#if PIXEL_GROUP == 1
    c.rgb = lerp(float3(1.0, 1.0, 1.0), c.rgb, c.a);
#elif PIXEL_GROUP == 2
#if TEXTURED
    c.rgb = (float3(1.0, 1.0, 1.0) - texel.rgb) * diffuse.rgb;
#else
    c.rgb = float3(1.0, 1.0, 1.0) - diffuse.rgb;
#endif
#elif PIXEL_GROUP == 3
    c.rgb = diffuse.rgb;
#elif PIXEL_GROUP == 4
    c.rgb = c.rgb * c.a;
#elif PIXEL_GROUP == 5
    c.rgb = texel.rgb * diffuse.rgb * diffuse.a;
#elif PIXEL_GROUP == 6
    c.rgb = c.a - texel.rgb * diffuse.rgb * diffuse.a;
#endif
#if ALPHA_VARIANT == 0
    float keep = (float)(c.a > AlphaTestRef);
#else
    float a = floor(c.a * 255.0 + 0.5);
    float r = floor(AlphaTestRef * 255.0 + 0.5);
    float keep = 1.0;
    if (AlphaTestFunc == 1) keep = 0.0;
    if (AlphaTestFunc == 2) keep = (float)(a < r);
    if (AlphaTestFunc == 3) keep = (float)(a == r);
    if (AlphaTestFunc == 4) keep = (float)(a <= r);
    if (AlphaTestFunc == 5) keep = (float)(a > r);
    if (AlphaTestFunc == 6) keep = (float)(a != r);
    if (AlphaTestFunc == 7) keep = (float)(a >= r);
#endif
    // A pixel that fails the test leaves the target as it was: no
    // contribution under every blending row (the draw preparation blends
    // alpha-tested draws), white under the multiplying ones.
#if PIXEL_GROUP == 1 || PIXEL_GROUP == 7
    c.rgb = lerp(float3(1.0, 1.0, 1.0), c.rgb, keep);
#elif PIXEL_GROUP >= 4
    c.rgb = c.rgb * keep;
#endif
    c.a = c.a * keep;
    return c;
}
#endif

struct BlitIn
{
    float2 Position : POSITION0;
    float2 UV0 : TEXCOORD0;
    float2 UV1 : TEXCOORD1;
};
struct BlitOut
{
    float4 Position : SV_POSITION;
    float2 UV0 : TEXCOORD0;
    float2 UV1 : TEXCOORD1;
};
BlitOut BlitVertexMain(BlitIn input)
{
    BlitOut output;
    output.Position = float4(input.Position, 0.0, 1.0);
    output.UV0 = input.UV0;
    output.UV1 = input.UV1;
    return output;
}

struct Blit8In
{
    float2 Position : POSITION0;
    float2 UV0 : TEXCOORD0; float2 UV1 : TEXCOORD1; float2 UV2 : TEXCOORD2; float2 UV3 : TEXCOORD3;
    float2 UV4 : TEXCOORD4; float2 UV5 : TEXCOORD5; float2 UV6 : TEXCOORD6; float2 UV7 : TEXCOORD7;
};
struct Blit8Out
{
    float4 Position : SV_POSITION;
    float2 UV0 : TEXCOORD0; float2 UV1 : TEXCOORD1; float2 UV2 : TEXCOORD2; float2 UV3 : TEXCOORD3;
    float2 UV4 : TEXCOORD4; float2 UV5 : TEXCOORD5; float2 UV6 : TEXCOORD6; float2 UV7 : TEXCOORD7;
};
Blit8Out Blit8VertexMain(Blit8In input)
{
    Blit8Out output;
    output.Position = float4(input.Position, 0.0, 1.0);
    output.UV0 = input.UV0; output.UV1 = input.UV1; output.UV2 = input.UV2; output.UV3 = input.UV3;
    output.UV4 = input.UV4; output.UV5 = input.UV5; output.UV6 = input.UV6; output.UV7 = input.UV7;
    return output;
}

float4 BlitPixelMain(BlitOut input) : SV_TARGET
{
    return ImageTexture.Sample(ImageSampler, input.UV0);
}

// Masks: the mask screen in slot 0, the mask in slot 1. The mask image
// (MASK_CHANNEL 4: one byte per pixel in a one-channel texture, so its
// byte is red; the alpha of such a texture always reads 1) keeps the
// pixels whose byte is 0; reversed, those whose byte is not 0. A user mask
// graph gives its channel (0 alpha, 1 red, 2 green, 3 blue) as blend
// alpha: 1 - value, reversed the value itself. The macro values stay
// non-negative: the compiler's #if compares them without sign.
#ifdef MASK_CHANNEL
float4 MaskPixelMain(BlitOut input) : SV_TARGET
{
    float4 c = ImageTexture.Sample(ImageSampler, input.UV0);
    float4 mask = BlendTexture.Sample(BlendSampler, input.UV1);
#if MASK_CHANNEL == 1 || MASK_CHANNEL == 4
    float m = mask.r;
#elif MASK_CHANNEL == 2
    float m = mask.g;
#elif MASK_CHANNEL == 3
    float m = mask.b;
#else
    float m = mask.a;
#endif
#if MASK_CHANNEL == 4
#if MASK_REVERSED
    c.a = (float)(m > 0.0);
#else
    c.a = (float)(m <= 0.0);
#endif
#else
#if MASK_REVERSED
    c.a = m;
#else
    c.a = 1.0 - m;
#endif
#endif
    return c;
}
#endif
)HLSL";

} // namespace d3d11_shaders
