/*
 * Draws one textured quad from texture to texture with its own set of states, outside the batch
 * and the state cache, and also copies texture contents back for the CPU.
 * Graphics_D3D11_SetupSimpleBlit must have made the states before Graphics_D3D11_SimpleBlit can
 * draw; each blit overwrites bindings on the shared context and ends by putting the cached ones
 * back. A read-back hands out a mapped staging texture, which stays mapped until
 * Graphics_D3D11_ReleaseReadBack gets it. The common buffer is a single scratch block, shared by
 * its callers and grown on demand.
 */
#include "graphics/gpu/d3d11_simple_blit.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/base_image.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_device.h"
#include "graphics/gpu/d3d11_shader.h"
#include "model/model_draw.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/graph/texture_format.h"
#include "graphics/graphics_system_state.h"
#include <cstring>
#include <initializer_list>

namespace DuZiz {

// A null member is one not yet made: setup fills just those, and release empties them all again.
D3D11SimpleBlitObjects g_D3D11SimpleBlit = {};

namespace {

// Owned here. Pointer and size change together, so the size is 0 whenever the pointer is null.
void* g_commonBuffer = nullptr;
size_t g_commonBufferSize = 0;

D3D11_SAMPLER_DESC BlitSampler(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address) {
    D3D11_SAMPLER_DESC d = {};
    d.Filter = filter;
    d.AddressU = d.AddressV = d.AddressW = address;
    // Matters only to anisotropic filters, which none of the blit samplers use; the LOD range
    // below sets no limit.
    d.MaxAnisotropy = 16;
    d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    d.MinLOD = -3.402823466e38f;
    d.MaxLOD = 3.402823466e38f;
    return d;
}

// Pixel edge to clip space: with a width of 640, 0 gives -1, 320 gives 0 and 640 gives 1.
float ClipX(float x, int width) { return x / float(width) * 2.0f - 1.0f; }
// Negated because clip space points up while rows count down: with a height of 480, 0 gives 1 and
// 480 gives -1.
float ClipY(float y, int height) { return -(y / float(height) * 2.0f - 1.0f); }

RECT WholeOf(const D3D11_TEXTURE2D_DESC& d) { return RECT{0, 0, LONG(d.Width), LONG(d.Height)}; }

// Puts back on the context what the state cache holds.
void RestoreCachedState() {
    // The blit binds directly on the context without telling the cache. Left like that, the cache
    // would go on describing bindings that are no longer there.
    const D3D11StateCache& c = g_D3D11StateCache;
    ID3D11DeviceContext* x = g_D3D11.context;
    const UINT stride = UINT(c.vertexStride), offset = 0;
    x->IASetVertexBuffers(0, 1, &c.vertexBuffer, &stride, &offset);
    x->IASetInputLayout(c.inputLayout);
    x->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY(c.topology));
    x->VSSetShader(c.vertexShader, nullptr, 0);
    x->PSSetShader(c.pixelShader, nullptr, 0);
    const float factors[4] = {0, 0, 0, 0};
    x->OMSetBlendState(c.blend, factors, 0xFFFFFFFF);
    x->OMSetDepthStencilState(c.depthStencil, 0);
    x->RSSetState(c.rasterizer);
    x->PSSetSamplers(0, 3, c.sampler);
    x->RSSetViewports(1, &c.viewport);
    // Targets go before the views: Direct3D nulls a shader input whose texture is still bound for
    // output, and the blit's destination may be behind one of the cached views.
    x->OMSetRenderTargets(8, c.renderTargetView, c.depthView);
    x->PSSetShaderResources(0, 3, c.views);
}

} // namespace

// Writes the corners in strip order (top left, top right, bottom left, bottom right), each as clip
// x, y, source u, v and second u, v. Rectangles are in pixels, and the texture sizes must not be
// zero because they divide. A source rectangle from 0 to 64 in a texture 256 wide gives u from 0
// to 0.25.
void Graphics_D3D11_BuildBlitVertices(const RECT& s, int sw, int sh, const RECT& d, int dw, int dh, const RECT* t,
                                      int tw, int th, float out[4][6]) {
    const float xs[4] = {float(d.left), float(d.right), float(d.left), float(d.right)};
    const float ys[4] = {float(d.top), float(d.top), float(d.bottom), float(d.bottom)};
    const float us[4] = {float(s.left), float(s.right), float(s.left), float(s.right)};
    const float vs[4] = {float(s.top), float(s.top), float(s.bottom), float(s.bottom)};
    for (int i = 0; i < 4; ++i) {
        out[i][0] = ClipX(xs[i], dw);
        out[i][1] = ClipY(ys[i], dh);
        out[i][2] = us[i] / float(sw);
        out[i][3] = vs[i] / float(sh);
        if (t) {
            // Bit 0 of i picks the right side and bit 1 the bottom, which is the corner order of
            // the arrays above.
            out[i][4] = float(i & 1 ? t->right : t->left) / float(tw);
            out[i][5] = float(i & 2 ? t->bottom : t->top) / float(th);
        } else {
            out[i][4] = out[i][5] = 0.0f;
        }
    }
}

// Returns 0 after a draw and also when there is nothing to draw with; -1 means the chosen blend
// state is missing. Custom `vertices` replace all three rectangles, and `wrap` changes only the
// third texture's sampler.
int Graphics_D3D11_SimpleBlit(ID3D11Texture2D* sourceTexture, ID3D11ShaderResourceView* sourceView,
                              const RECT* sourceRect, ID3D11Texture2D* destinationTexture,
                              ID3D11RenderTargetView* destinationView, const RECT* destinationRect, int bilinear,
                              int alphaBlend, ID3D11PixelShader* pixelShader, ID3D11Texture2D* secondTexture,
                              ID3D11ShaderResourceView* secondView, const RECT* secondRect, const void* vertices,
                              ID3D11Texture2D* thirdTexture, ID3D11ShaderResourceView* thirdView, int wrap) {
    if (!g_D3D11.context || !sourceTexture || !destinationTexture || !destinationView) return 0;
    // Before the back end's start has made the programs and states there
    // is nothing to draw with.
    if (!g_D3D11Shaders.shaders.blitVertex || !g_D3D11SimpleBlit.copyBlend || !g_D3D11VertexBatch.blitLayout) return 0;
    // A mode that matches none of the three named ones is a plain copy.
    ID3D11BlendState* const blend = alphaBlend == kD3D11BlitAlpha     ? g_D3D11SimpleBlit.alphaBlend
                                    : alphaBlend == kD3D11BlitMaskOut ? g_D3D11SimpleBlit.maskOutBlend
                                    : alphaBlend == kD3D11BlitAdd     ? g_D3D11SimpleBlit.addBlend
                                                                      : g_D3D11SimpleBlit.copyBlend;
    if (blend == nullptr) return -1;
    // Queued draws may write the source or the destination, so they must reach the context before
    // this quad does.
    Graphics_D3D11_FlushPendingVertices(-1, 0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    D3D11_TEXTURE2D_DESC sd = {}, dd = {}, td = {};
    D3D11Texture2D_GetDesc(sourceTexture, &sd);
    D3D11Texture2D_GetDesc(destinationTexture, &dd);
    if (secondTexture) D3D11Texture2D_GetDesc(secondTexture, &td);
    if (sd.Width == 0 || sd.Height == 0 || dd.Width == 0 || dd.Height == 0) return 0;

    float custom[4][18];
    float plain[4][6];
    const bool isCustom = vertices != nullptr;
    if (isCustom) {
        const float* in = static_cast<const float*>(vertices);
        for (int i = 0; i < 4; ++i) {
            // Each input vertex is 21 floats: the pixel position in 0 and 1 is converted, 2 to 4
            // are skipped, and 5 to 20 are copied unchanged. That leaves 18 floats, the 72-byte
            // stride set below.
            custom[i][0] = ClipX(in[21 * i + 0], int(dd.Width));
            custom[i][1] = ClipY(in[21 * i + 1], int(dd.Height));
            std::memcpy(&custom[i][2], &in[21 * i + 5], 16 * sizeof(float));
        }
    } else {
        const RECT source = sourceRect ? *sourceRect : WholeOf(sd);
        const RECT destination = destinationRect ? *destinationRect : WholeOf(dd);
        RECT second = secondTexture ? (secondRect ? *secondRect : WholeOf(td)) : RECT{};
        Graphics_D3D11_BuildBlitVertices(source, int(sd.Width), int(sd.Height), destination, int(dd.Width),
                                         int(dd.Height), secondTexture && td.Width && td.Height ? &second : nullptr,
                                         int(td.Width), int(td.Height), plain);
    }
    const int bytes = isCustom ? int(sizeof(custom)) : int(sizeof(plain));
    if (Graphics_D3D11_ReserveGeneralVertexBuffer(bytes) < 0) return 0;
    // Read after the reservation, so that it is the buffer sized for these bytes.
    ID3D11Buffer* buffer = g_D3D11VertexBatch.generalVertex;
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Discarding gives fresh memory, so a draw the device has not finished yet keeps its old
    // vertices.
    if (FAILED(MapD3D11Resource(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return 0;
    std::memcpy(mapped.pData, isCustom ? static_cast<const void*>(custom) : static_cast<const void*>(plain),
                size_t(bytes));
    UnmapD3D11Resource(buffer, 0);

    const D3D11SimpleBlitObjects& o = g_D3D11SimpleBlit;
    const D3D11BaseShaders& shaders = g_D3D11Shaders.shaders;
    ID3D11DeviceContext* x = g_D3D11.context;
    // Bound before the source view: if the source were still a render target, Direct3D would null
    // its view. No depth buffer takes part.
    x->OMSetRenderTargets(1, &destinationView, nullptr);
    ID3D11ShaderResourceView* views[3] = {sourceView, secondView, thirdView};
    // A third texture takes all three slots even when there is no second. The samplers follow the
    // same count.
    const UINT viewCount = thirdTexture ? 3 : secondTexture ? 2 : 1;
    x->PSSetShaderResources(0, viewCount, views);
    // Covers the whole destination, since the clip coordinates were computed from its size; the
    // vertices alone choose the part written.
    const D3D11_VIEWPORT viewport = {0, 0, float(dd.Width), float(dd.Height), 0, 1};
    x->RSSetViewports(1, &viewport);
    ID3D11SamplerState* first = bilinear ? o.bilinearSampler : o.pointSampler;
    ID3D11SamplerState* samplers[3] = {first, first, wrap ? o.pointWrapSampler : first};
    x->PSSetSamplers(0, viewCount, samplers);
    x->RSSetState(o.rasterizer);
    x->OMSetDepthStencilState(o.depthStencil, 0);
    const float factors[4] = {0, 0, 0, 0};
    x->OMSetBlendState(blend, factors, 0xFFFFFFFF);
    x->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // The layout, the vertex program and the stride must describe the same vertex: 72 bytes for
    // custom ones, 6 floats or 24 bytes for plain ones.
    x->IASetInputLayout(isCustom ? g_D3D11VertexBatch.blit8Layout : g_D3D11VertexBatch.blitLayout);
    x->VSSetShader(isCustom ? shaders.blit8Vertex : shaders.blitVertex, nullptr, 0);
    x->PSSetShader(pixelShader ? pixelShader : shaders.blitPixel, nullptr, 0);
    const UINT stride = isCustom ? 72 : 24, offset = 0;
    x->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
    x->Draw(4, 0);
    ++g_D3D11VertexBatch.drawCalls;
    ++g_GraphicsSystemState.drawCallCounter;
    RestoreCachedState();
    return 0;
}

// Makes only what is still null, so a call after a failure carries on with the missing objects. A
// failure returns -1 and leaves those already made for Graphics_D3D11_ReleaseSimpleBlit.
int Graphics_D3D11_SetupSimpleBlit() {
    AddLogLine(L"画像の単純転送処理の初期化... ");
    D3D11SimpleBlitObjects& o = g_D3D11SimpleBlit;
    if (!o.copyBlend) {
        D3D11_BLEND_DESC d = {};
        // One times the source plus zero times the target, so colour and alpha are both replaced.
        // Independent blending is off in the zeroed descriptor, which makes entry 0 decide for all
        // targets.
        for (auto& t : d.RenderTarget)
            t = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
                 D3D11_BLEND_OP_ADD, 0xF};
        if (FAILED(CreateD3D11BlendState(&d, &o.copyBlend))) {
            o.copyBlend = nullptr;
            AddLogLine(L"単純転送用の ID3D11BlendState の作成に失敗しました\n");
            return -1;
        }
    }
    if (!o.alphaBlend) {
        D3D11_BLEND_DESC d = {};
        for (auto& t : d.RenderTarget)
            t = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
                 D3D11_BLEND_OP_ADD, 0xF};
        // Alpha is blended with the same factors as colour, so half-transparent over opaque leaves
        // 0.5 * 0.5 + 1 * 0.5 = 0.75 in the target's alpha.
        d.RenderTarget[0] = {TRUE,
                             D3D11_BLEND_SRC_ALPHA,
                             D3D11_BLEND_INV_SRC_ALPHA,
                             D3D11_BLEND_OP_ADD,
                             D3D11_BLEND_SRC_ALPHA,
                             D3D11_BLEND_INV_SRC_ALPHA,
                             D3D11_BLEND_OP_ADD,
                             0xF};
        if (FAILED(CreateD3D11BlendState(&d, &o.alphaBlend))) {
            o.alphaBlend = nullptr;
            AddLogLine(L"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
            return -1;
        }
    }
    // The filters' two-pass writes: the first takes out of the target what
    // the second adds.
    struct BlendEntry {
        ID3D11BlendState** object;
        // Used for colour and alpha alike, so a factor of the _COLOR kind cannot go here: Direct3D
        // rejects those for alpha.
        D3D11_BLEND source, destination;
        const wchar_t* failure;
    };
    // Mask-out keeps target * (1 - source alpha) and ignores the source colour. With a target of
    // 0.8 and alpha 0.25 the first pass leaves 0.6, and adding a source of 0.1 makes 0.7.
    const BlendEntry blends[2] = {
        {&o.maskOutBlend, D3D11_BLEND_ZERO, D3D11_BLEND_INV_SRC_ALPHA,
         L"マスク転送用の ID3D11BlendState の作成に失敗しました\n"},
        {&o.addBlend, D3D11_BLEND_ONE, D3D11_BLEND_ONE, L"加算転送用の ID3D11BlendState の作成に失敗しました\n"},
    };
    for (const BlendEntry& b : blends) {
        if (*b.object) continue;
        D3D11_BLEND_DESC d = {};
        for (auto& t : d.RenderTarget)
            t = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
                 D3D11_BLEND_OP_ADD, 0xF};
        d.RenderTarget[0] = {TRUE, b.source, b.destination, D3D11_BLEND_OP_ADD, b.source, b.destination,
                             D3D11_BLEND_OP_ADD, 0xF};
        if (FAILED(CreateD3D11BlendState(&d, b.object))) {
            *b.object = nullptr;
            AddLogLine(b.failure);
            return -1;
        }
    }
    struct SamplerEntry {
        ID3D11SamplerState** object;
        D3D11_SAMPLER_DESC desc;
        const wchar_t* failure;
    };
    const SamplerEntry samplers[3] = {
        {&o.pointSampler, BlitSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP),
         L"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
        {&o.bilinearSampler, BlitSampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP),
         L"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
        {&o.pointWrapSampler, BlitSampler(D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP),
         L"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
    };
    for (const SamplerEntry& s : samplers) {
        if (*s.object) continue;
        if (FAILED(CreateD3D11SamplerState(&s.desc, s.object))) {
            *s.object = nullptr;
            AddLogLine(s.failure);
            return -1;
        }
    }
    if (!o.rasterizer) {
        D3D11_RASTERIZER_DESC d = {};
        d.FillMode = D3D11_FILL_SOLID;
        // The zeroed fields make clockwise the front side and turn the scissor test off. A
        // destination rectangle reversed in just one direction turns anticlockwise and is culled,
        // so mirroring has to be done in the source rectangle.
        d.CullMode = D3D11_CULL_BACK;
        d.DepthClipEnable = TRUE;
        if (FAILED(CreateD3D11RasterizerState(&d, &o.rasterizer))) {
            o.rasterizer = nullptr;
            AddLogLine(L"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
            return -1;
        }
    }
    if (!o.depthStencil) {
        D3D11_DEPTH_STENCIL_DESC d = {};
        // Stencil is off as well, by the zeroed StencilEnable, so the stencil fields below have no
        // effect.
        d.DepthEnable = FALSE;
        d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
        d.DepthFunc = D3D11_COMPARISON_ALWAYS;
        d.StencilReadMask = d.StencilWriteMask = 0xFF;
        d.FrontFace = d.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                    D3D11_COMPARISON_ALWAYS};
        if (FAILED(CreateD3D11DepthStencilState(&d, &o.depthStencil))) {
            o.depthStencil = nullptr;
            AddLogLine(L"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
            return -1;
        }
    }
    AddLogLine(L"成功\n");
    return 0;
}

int Graphics_D3D11_ReleaseSimpleBlit() {
    D3D11SimpleBlitObjects& o = g_D3D11SimpleBlit;
    for (ID3D11SamplerState** s : {&o.pointSampler, &o.bilinearSampler, &o.pointWrapSampler}) {
        if (*s) ReleaseD3D11SamplerState(*s);
        *s = nullptr;
    }
    if (o.rasterizer) ReleaseD3D11RasterizerState(o.rasterizer);
    if (o.depthStencil) ReleaseD3D11DepthStencilState(o.depthStencil);
    if (o.copyBlend) ReleaseD3D11BlendState(o.copyBlend);
    for (ID3D11BlendState** b : {&o.alphaBlend, &o.maskOutBlend, &o.addBlend})
        if (*b) ReleaseD3D11BlendState(*b);
    // Clears the remaining pointers, so that a second call releases nothing and setup can build
    // everything anew.
    o = {};
    return 0;
}

// Copies one mip level of one slice into a staging texture, maps it and describes `rect` inside it
// through `out`. On success the caller owns `*staging` and must hand it to
// Graphics_D3D11_ReleaseReadBack; on failure it is null and `out` is untouched. `rect` is in
// pixels of the chosen mip level, and null means the whole level.
int Graphics_D3D11_ReadBackTexture(ID3D11Texture2D* texture, int arraySlice, int mipLevel, const RECT* rect,
                                   D3D11ReadBack* out, ID3D11Texture2D** staging) {
    *staging = nullptr;
    if (!g_D3D11.device || !texture) return -1;
    // The texture may be the target of draws still queued; without this the copy would miss them.
    Graphics_D3D11_FlushPendingVertices(-1, 0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    D3D11_TEXTURE2D_DESC desc = {};
    D3D11Texture2D_GetDesc(texture, &desc);
    if (mipLevel < 0 || UINT(mipLevel) >= desc.MipLevels || arraySlice < 0 || UINT(arraySlice) >= desc.ArraySize)
        return -1;
    int width = int(desc.Width), height = int(desc.Height);
    if (mipLevel > 0) GetMipLevelSize(int(desc.Width), int(desc.Height), mipLevel, &width, &height);
    RECT r = rect ? *rect : RECT{0, 0, width, height};
    // A rectangle that is empty or partly outside is refused, not clipped.
    if (r.left < 0 || r.top < 0 || r.right > width || r.bottom > height || r.left >= r.right || r.top >= r.bottom)
        return -1;
    const ColorFormat* format = Graphics_D3D11_GetColorFormatOfDxgiFormat(desc.Format);

    // The copy covers the whole mip level, even for a small `rect`.
    D3D11_TEXTURE2D_DESC flat = desc;
    flat.Width = UINT(width);
    flat.Height = UINT(height);
    flat.MipLevels = 1;
    flat.ArraySize = 1;
    flat.SampleDesc = {1, 0};
    flat.CPUAccessFlags = 0;
    flat.MiscFlags = 0;
    ID3D11Texture2D* resolved = nullptr;
    // CopyResource needs two textures alike in size, mip count, slices and samples. Anything but a
    // plain single-level texture therefore goes through an intermediate one first.
    if (desc.SampleDesc.Count > 1 || desc.MipLevels > 1 || desc.ArraySize > 1) {
        flat.Usage = D3D11_USAGE_DEFAULT;
        flat.BindFlags = 0;
        if (FAILED(CreateD3D11Texture2D(&flat, nullptr, &resolved))) {
            AddLogLine(L"ダウンサンプリング用テクスチャの作成に失敗しました\n");
            return -1;
        }
        // Numbers run through the mips of one slice before the next slice: with 5 levels, mip 1 of
        // slice 2 is 1 + 2 * 5 = 11.
        const UINT sub = UINT(mipLevel + arraySlice * int(desc.MipLevels));
        // Samples have to be merged by a resolve; a region copy cannot change the sample count.
        if (desc.SampleDesc.Count > 1) D3D11Context_ResolveSubresource(resolved, 0, texture, sub, desc.Format);
        else g_D3D11.context->CopySubresourceRegion(resolved, 0, 0, 0, 0, texture, sub, nullptr);
    }
    // Direct3D allows no bind flags on a staging texture.
    flat.Usage = D3D11_USAGE_STAGING;
    flat.BindFlags = 0;
    flat.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    if (FAILED(CreateD3D11Texture2D(&flat, nullptr, staging))) {
        *staging = nullptr;
        AddLogLine(L"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
        if (resolved) ReleaseD3D11Texture2D(resolved);
        return -1;
    }
    D3D11Context_CopyResource(*staging, resolved ? resolved : texture);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Mapping for reading waits until the device has finished the copy.
    if (FAILED(MapD3D11Resource(*staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        AddLogLine(L"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
        ReleaseD3D11Texture2D(*staging);
        *staging = nullptr;
        if (resolved) ReleaseD3D11Texture2D(resolved);
        return -1;
    }
    if (resolved) ReleaseD3D11Texture2D(resolved);
    // A format without a table entry is taken as 4 bytes per pixel, and `out->format` is then
    // null.
    const int bytesPerPixel = format ? format->bytesPerPixel : 4;
    out->format = format;
    out->width = int(r.right - r.left);
    out->height = int(r.bottom - r.top);
    out->pitch = int(mapped.RowPitch);
    // The first pixel of `rect`: with a row pitch of 1024, top 2, left 3 and 4 bytes per pixel it
    // lies 2048 + 12 = 2060 bytes in. Rows are `pitch` bytes apart, which can be more than the
    // width needs.
    out->pixels = static_cast<uint8_t*>(mapped.pData) + size_t(mapped.RowPitch) * size_t(r.top) +
                  size_t(bytesPerPixel) * size_t(r.left);
    out->reserved[0] = out->reserved[1] = 0;
    return 0;
}

// Unmapping ends the life of the read-back's `pixels` pointer, so the caller must be done with it.
// Null is accepted and does nothing.
int Graphics_D3D11_ReleaseReadBack(ID3D11Texture2D* staging) {
    if (staging) {
        UnmapD3D11Resource(staging, 0);
        ReleaseD3D11Texture2D(staging);
    }
    return 0;
}

int Graphics_D3D11_ResolveTarget(ID3D11Texture2D* multisampled, ID3D11Texture2D* single, int subresource,
                                 DXGI_FORMAT format) {
    // Both sides use the same subresource number. With no context or a null texture the resolve is
    // skipped and the result is still 0.
    if (g_D3D11.context && multisampled && single)
        D3D11Context_ResolveSubresource(single, UINT(subresource), multisampled, UINT(subresource), format);
    return 0;
}

// Grows but does not shrink: after 4096, a request for 1000 keeps the block and one for 8192
// replaces it. The old block is freed before the new one is allocated, so its contents and
// pointers taken from Graphics_D3D11_CommonBuffer are gone, even when the allocation fails.
int Graphics_D3D11_Texture_SetupCommonBuffer(size_t size) {
    if (g_commonBuffer && g_commonBufferSize >= size) return 0;
    if (g_commonBuffer) TrackedFree(g_commonBuffer);
    // A request for 0 still allocates one byte, while the recorded size stays 0.
    g_commonBuffer = TrackedAlloc(size ? size : 1, __FILE__, __LINE__);
    g_commonBufferSize = g_commonBuffer ? size : 0;
    if (!g_commonBuffer) {
        AddLogLine(L"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
        return -1;
    }
    return 0;
}

int Graphics_D3D11_ReleaseCommonBuffer() {
    if (g_commonBuffer) TrackedFree(g_commonBuffer);
    g_commonBuffer = nullptr;
    g_commonBufferSize = 0;
    return 0;
}
void* Graphics_D3D11_CommonBuffer() { return g_commonBuffer; }
size_t Graphics_D3D11_CommonBufferSize() { return g_commonBufferSize; }

} // namespace DuZiz
