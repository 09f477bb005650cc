/*
 * Lets drawing pass through a mask under Direct3D 11 and Direct3D 9: while the mask is active,
 * drawing goes to an offscreen mask screen instead of the real target. Begin copies the real
 * target's rectangle into that screen, and End puts it back through the mask image or through the
 * user mask graph. The functions at the end choose a branch by GraphicsApiType, 2 for Direct3D 11
 * and 1 for Direct3D 9, and do nothing for other values. Both branches read g_MaskScreen and keep
 * their device objects in a global of their own. A resize goes detach, create, then finish, or
 * reattach to return to the kept objects.
 */
#include "graphics/gpu/gpu_mask.h"
#include "core/log.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/d3d9/d3d9_shader.h"
#include "graphics/d3d9/d3d9_state_cache.h"
#include "graphics/d3d9/d3d9_texture.h"
#include "graphics/d3d9/d3d9_target.h"
#include "graphics/draw/draw_state.h"
#include "graphics/draw/mask_screen.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_device.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "model/model_draw.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include <cstdint>
#include <cstring>
#include <utility>

namespace DuZiz {

// Holds the set in use, the old set kept during a resize, and the real target noted by Begin11 for
// End11.
D3D11MaskObjects g_D3D11Mask = {};

namespace {

// The first tile of the user mask graph, or null without one; a graph that
// has vanished (or has no hardware tile) is forgotten.
const GraphTile* UserMaskTile() {
    if (!g_MaskScreen.userGraph) return nullptr;
    GraphRecord* graph = GetGraphRecord(g_MaskScreen.userGraph, 0);
    if (!graph || !graph->image || !graph->image->hardware || graph->image->tileCount < 1 ||
        !graph->image->tiles[0].objects) {
        // Clearing the handle makes later calls stop at the first test, and End then falls back to
        // the mask image.
        g_MaskScreen.userGraph = 0;
        return nullptr;
    }
    return &graph->image->tiles[0];
}

// ---------------------------------------------------------------- Direct3D 11

void ReleaseScreenSet(ID3D11Texture2D*& texture, ID3D11ShaderResourceView*& view, ID3D11RenderTargetView*& target) {
    // The views go before the texture they were made from, the reverse of the order in Create11.
    // The pointers come in by reference and end up null, so a second call on the same set does
    // nothing and Create11 sees the objects as absent.
    if (target) ReleaseD3D11RenderTargetView(target);
    if (view) ReleaseD3D11ShaderResourceView(view);
    if (texture) ReleaseD3D11Texture2D(texture);
    target = nullptr;
    view = nullptr;
    texture = nullptr;
}

void ReleaseImageSet(ID3D11Texture2D*& texture, ID3D11ShaderResourceView*& view) {
    if (view) ReleaseD3D11ShaderResourceView(view);
    if (texture) ReleaseD3D11Texture2D(texture);
    view = nullptr;
    texture = nullptr;
}

void ReleaseMaskImage11() { ReleaseImageSet(g_D3D11Mask.imageTexture, g_D3D11Mask.imageView); }

// With a null box the whole image is sent, otherwise just the box. Nothing happens without an
// image texture or a mask buffer.
void UploadMask11(const D3D11_BOX* box) {
    const MaskScreenState& m = g_MaskScreen;
    if (!g_D3D11Mask.imageTexture || !m.buffer) return;
    const uint8_t* from = m.buffer;
    // UpdateSubresource expects the source pointer at the first texel of the box, not at the start
    // of the image. The buffer has one byte per pixel: with a pitch of 640, a box at left 8, top 2
    // starts at byte 2 * 640 + 8 = 1288.
    if (box) from += size_t(box->top) * m.pitch + box->left;
    UpdateD3D11Subresource(g_D3D11Mask.imageTexture, 0, box, from, UINT(m.pitch), 0);
}

// The active flag alone is not enough: without a screen target, after a failed creation for
// example, drawing stays on the real target.
bool Masking11() { return g_MaskScreen.active && g_D3D11Mask.screenTarget; }

// The rectangle cut to the mask screen (smaller than the target when it
// could not grow with it); false when nothing is left.
bool CutToMaskScreen11(const IntRect* rect, RECT* out) {
    // Works on a copy, so the caller's rectangle is unchanged. With a mask screen 640 wide, a
    // rectangle from 600 to 700 becomes 600 to 640. The output is written even when the result is
    // false.
    IntRect r = *rect;
    const IntRect bound = {0, 0, g_D3D11Mask.width, g_D3D11Mask.height};
    ClampRectIntoRect(&r, &bound);
    *out = {r.left, r.top, r.right, r.bottom};
    return r.left < r.right && r.top < r.bottom;
}

// Returns 0 on success and -1 on failure. The image and the screen are each made only when their
// texture is absent, so calling it again with both present just records the size.
int Create11(int width, int height) {
    const DXGI_FORMAT colour = DXGI_FORMAT(D3D11TextureFormatTable[49]);
    const DXGI_FORMAT alpha = DXGI_FORMAT(D3D11TextureFormatTable[50]);
    // Both formats are checked before anything is stored, so a device lacking one of them leaves
    // the size and the objects as they were.
    if (colour == 0) {
        AddLogLine(L"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
        return -1;
    }
    if (alpha == 0) {
        AddLogLine(L"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
        return -1;
    }
    g_D3D11Mask.width = width;
    g_D3D11Mask.height = height;
    const MaskScreenState& m = g_MaskScreen;
    if (!g_D3D11Mask.imageTexture) {
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = UINT(m.width);
        desc.Height = UINT(m.height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = alpha;
        desc.SampleDesc = {1, 0};
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &g_D3D11Mask.imageTexture))) {
            g_D3D11Mask.imageTexture = nullptr;
            AddLogLine(L"マスクイメージ用テクスチャの作成に失敗しました");
            return -1;
        }
        D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = alpha;
        view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        view.Texture2D.MipLevels = 1;
        if (FAILED(CreateD3D11ShaderResourceView(g_D3D11Mask.imageTexture, &view, &g_D3D11Mask.imageView))) {
            g_D3D11Mask.imageView = nullptr;
            AddLogLine(L"マスクイメージテクスチャ用シェーダーリソースビューの作成に失敗しました");
            return -1;
        }
        // The texture was created without initial data, so its contents are undefined until the
        // mask buffer is copied in.
        UploadMask11(nullptr);
    }
    if (g_D3D11Mask.screenTexture) return 0;
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = UINT(m.width);
    desc.Height = UINT(m.height);
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = colour;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    // The screen needs both uses: it is a render target while masked drawing goes on and a shader
    // input when End11 puts it back.
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &g_D3D11Mask.screenTexture))) {
        g_D3D11Mask.screenTexture = nullptr;
        AddLogLine(L"マスク用スクリーンテクスチャの作成に失敗しました\n");
        return -1;
    }
    if (FAILED(CreateD3D11ShaderResourceView(g_D3D11Mask.screenTexture, nullptr, &g_D3D11Mask.screenView))) {
        g_D3D11Mask.screenView = nullptr;
        AddLogLine(L"マスクスクリーンテクスチャ用シェーダーリソースビューの作成に失敗しました");
        return -1;
    }
    if (FAILED(CreateD3D11RenderTargetView(g_D3D11Mask.screenTexture, nullptr, &g_D3D11Mask.screenTarget))) {
        g_D3D11Mask.screenTarget = nullptr;
        AddLogLine(L"マスクスクリーンテクスチャ用レンダーターゲットビューの作成に失敗しました");
        return -1;
    }
    return 0;
}

int FinishResize11(int width, int height) {
    // Create11 uploads only when it makes the image, so the whole buffer is sent here in any case.
    UploadMask11(nullptr);
    if (g_D3D11Mask.oldScreenTexture && g_D3D11Mask.screenTexture) {
        // The same rectangle serves as source and destination, so the old picture keeps its place
        // and scale.
        RECT r = {0, 0, width, height};
        Graphics_D3D11_SimpleBlit(g_D3D11Mask.oldScreenTexture, g_D3D11Mask.oldScreenView, &r,
                                  g_D3D11Mask.screenTexture, g_D3D11Mask.screenTarget, &r, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    // Any of the eight render target slots still holding the old mask screen is switched to the
    // new one. This must come before the release below, or the state cache would go on naming a
    // view that has been let go.
    for (int i = 0; i < 8; ++i)
        if (g_D3D11Mask.oldScreenTarget && g_D3D11StateCache.renderTargetView[i] == g_D3D11Mask.oldScreenTarget)
            Graphics_D3D11_StateCache_SetRenderTarget(g_D3D11Mask.screenTexture, g_D3D11Mask.screenTarget, i);
    ReleaseScreenSet(g_D3D11Mask.oldScreenTexture, g_D3D11Mask.oldScreenView, g_D3D11Mask.oldScreenTarget);
    ReleaseImageSet(g_D3D11Mask.oldImageTexture, g_D3D11Mask.oldImageView);
    return 0;
}

// Moves the mask screen, the mask image and the size between the objects
// in use and those kept during a resize (`aside`: into the kept ones); the
// receiving side's objects are released first.
void MoveSet11(bool aside) {
    // The receiving pointers are null after the release, so the swaps leave the giving side empty.
    // After a move aside, Create11 therefore builds everything anew; on the way back, whatever a
    // failed resize had already created is released first.
    D3D11MaskObjects& o = g_D3D11Mask;
    if (aside) {
        ReleaseScreenSet(o.oldScreenTexture, o.oldScreenView, o.oldScreenTarget);
        ReleaseImageSet(o.oldImageTexture, o.oldImageView);
    } else {
        ReleaseScreenSet(o.screenTexture, o.screenView, o.screenTarget);
        ReleaseMaskImage11();
    }
    std::swap(o.screenTexture, o.oldScreenTexture);
    std::swap(o.screenView, o.oldScreenView);
    std::swap(o.screenTarget, o.oldScreenTarget);
    std::swap(o.imageTexture, o.oldImageTexture);
    std::swap(o.imageView, o.oldImageView);
    std::swap(o.width, o.oldWidth);
    std::swap(o.height, o.oldHeight);
}

// A rectangle of the mask screen where it lies on the real target: a
// sub-graph's pixels lie at its place in the texture it shares, while the
// mask screen is the sub-graph's own size.
RECT InRealTarget(const RECT& r) {
    // With the sub-graph placed at (128, 64), the rectangle (0, 0, 32, 32) becomes (128, 64, 160,
    // 96).
    int x = 0, y = 0;
    GetDrawTargetPlace(&x, &y);
    return {r.left + x, r.top + y, r.right + x, r.bottom + y};
}

void SetDrawAreaViewport11() {
    const IntRect& a = g_DrawState.drawArea;
    int x = 0, y = 0;
    // The offset is needed only on the real target; the mask screen starts at the sub-graph's own
    // origin.
    if (!Masking11()) GetDrawTargetPlace(&x, &y);
    D3D11_VIEWPORT viewport = {float(a.left + x), float(a.top + y), float(a.right - a.left), float(a.bottom - a.top),
                               0, 1};
    // The flag is raised so that the viewport is sent even if the cache already holds the same
    // one, then put back to its former value rather than to 0.
    const int force = g_D3D11StateCache.forceFlag;
    g_D3D11StateCache.forceFlag = 1;
    Graphics_D3D11_StateCache_SetViewport(&viewport);
    g_D3D11StateCache.forceFlag = force;
}

int Select11() {
    // Queued vertices and models belong to the target bound until now, so they are drawn before it
    // changes. The depth buffer and the viewport follow the new target, as both depend on which
    // one is chosen.
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    if (Masking11()) {
        Graphics_D3D11_StateCache_SetRenderTarget(g_D3D11Mask.screenTexture, g_D3D11Mask.screenTarget, 0);
    } else {
        ID3D11Texture2D* texture;
        ID3D11ShaderResourceView* view;
        ID3D11RenderTargetView* target;
        // If the real target can't be had, the one already bound stays.
        if (Graphics_D3D11_GetRealDrawTarget(&texture, &view, &target) == 0)
            Graphics_D3D11_StateCache_SetRenderTarget(texture, target, 0);
    }
    BindDepthBufferForDrawTarget();
    SetDrawAreaViewport11();
    return 0;
}

// Opens the bracket that End11 closes. It returns 0 in every case, including when there is nothing
// to do.
int Begin11(const IntRect* rect) {
    if (!Masking11()) return 0;
    if (Graphics_D3D11_GetRealDrawTarget(&g_D3D11Mask.realTexture, &g_D3D11Mask.realView, &g_D3D11Mask.realTarget) < 0)
        return 0;
    RECT r;
    if (!CutToMaskScreen11(rect, &r)) return 0;
    // Vertices still queued have to be drawn before the copy, or the mask screen would start
    // without them.
    FlushPendingVertices(0);
    const RECT real = InRealTarget(r);
    // The mask screen starts with what the real target shows, so blended drawing in the bracket
    // mixes with the proper background. The source is shifted to the sub-graph's place, the
    // destination is not.
    Graphics_D3D11_SimpleBlit(g_D3D11Mask.realTexture, g_D3D11Mask.realView, &real, g_D3D11Mask.screenTexture,
                              g_D3D11Mask.screenTarget, &r, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, 0);
    return 0;
}

int End11(const IntRect* rect) {
    RECT r;
    // The real target noted by Begin11 is required here, as it is the destination of the blit.
    if (!Masking11() || !g_D3D11Mask.realTarget || !CutToMaskScreen11(rect, &r)) return 0;
    FlushPendingVertices(0);
    // The mask programs give the pixels to keep alpha 1 and the others 0:
    // the alpha blend leaves the real target where the mask holds. A user
    // mask graph's programs give its channel as the blend alpha.
    const D3D11BaseShaders& shaders = g_D3D11Shaders.shaders;
    ID3D11PixelShader* shader = g_MaskScreen.reverse ? shaders.reversedMaskPixel : shaders.maskPixel;
    ID3D11Texture2D* maskTexture = g_D3D11Mask.imageTexture;
    ID3D11ShaderResourceView* maskView = g_D3D11Mask.imageView;
    // A user mask graph replaces both the mask texture and the program, and its own reverse flag
    // is read instead of the mask's.
    if (const GraphTile* tile = UserMaskTile()) {
        const D3D11TileObjects& t = D3D11Tile(*tile);
        // Without a texture or a view for the graph, nothing is put back at all; the mask image is
        // not used in its stead.
        if (!t.texture || !t.view) return 0;
        maskTexture = t.texture;
        maskView = t.view;
        // The low two bits keep the index within the four programs: 5 gives 1.
        const int channel = g_MaskScreen.userChannel & 3;
        shader = g_MaskScreen.userReverse ? shaders.reversedMaskPixelByChannel[channel]
                                          : shaders.maskPixelByChannel[channel];
    }
    const RECT real = InRealTarget(r);
    // The rectangle r applies both to the mask screen and to the mask, which share coordinates;
    // just the destination is shifted to the sub-graph's place.
    Graphics_D3D11_SimpleBlit(g_D3D11Mask.screenTexture, g_D3D11Mask.screenView, &r, g_D3D11Mask.realTexture,
                              g_D3D11Mask.realTarget, &real, 0, 1, shader, maskTexture, maskView, &r, nullptr,
                              nullptr, nullptr, 0);
    return 0;
}

// ----------------------------------------------------------------- Direct3D 9

struct D3D9MaskSet {
    IDirect3DTexture9* image;
    IDirect3DTexture9* screen;
    // Level 0 of the screen texture. It holds a reference of its own, so it is released as well as
    // the texture.
    IDirect3DSurface9* screenSurface;
    int width, height;         // the powers of two of the textures
};
struct D3D9MaskObjects {
    D3D9MaskSet set;
    D3D9MaskSet old;           // kept during a resize
    IDirect3DSurface9* real;   // the real target of the open bracket
};
// The set in use, the set kept during a resize and the open bracket's target. The target is
// borrowed: this code clears the pointer but does not release it.
D3D9MaskObjects g_d3d9 = {};

// The smallest power of two not below n: 640 gives 1024, 512 stays 512, and 0 or 1 gives 1.
int PowerOfTwo(int n) {
    int p = 1;
    while (p < n) p <<= 1;
    return p;
}

void Release9(IUnknown* object) {
    if (object) ReleaseD3D9Object(object);
}

void ReleaseSet9(D3D9MaskSet& set) {
    Release9(set.image);
    Release9(set.screenSurface);
    Release9(set.screen);
    // The sizes go to 0 too, so a later cut to this set's textures leaves nothing.
    set = {};
}

// `to` takes the objects and the size of `from`, which is left empty;
// what `to` held is released.
void MoveSet9(D3D9MaskSet& to, D3D9MaskSet& from) {
    ReleaseSet9(to);
    // A plain copy of the pointers hands over ownership without touching reference counts.
    // Emptying the source afterwards keeps the two sets from releasing the same objects twice.
    to = from;
    from = {};
}

bool Masking9() { return g_MaskScreen.active && g_d3d9.set.screenSurface; }

// Bytes per pixel of the mask image's format; the mask byte is the last
// (the alpha byte of A8R8G8B8, the high byte of A1R5G5B5 and A4R4G4B4).
int MaskImageBytes() {
    return D3DFORMAT(g_D3D9Caps.TextureFormatTable[50]) == D3DFMT_A8R8G8B8 ? 4 : 2;
}

// The rectangle cut to the mask textures; false when nothing is left.
bool CutToMaskTextures(IntRect* r) {
    // The bound is the power-of-two texture size, not the mask's: a 640 by 480 mask allows
    // rectangles up to 1024 by 512.
    const IntRect bound = {0, 0, g_d3d9.set.width, g_d3d9.set.height};
    ClampRectIntoRect(r, &bound);
    return r->left < r->right && r->top < r->bottom;
}

// Copies a rectangle of the mask buffer into the mask image's alpha bytes.
int UploadRect9(IntRect r) {
    if (!g_d3d9.set.image || !g_MaskScreen.buffer) return 0;
    // The first cut keeps reads inside the mask buffer, the second keeps writes inside the
    // texture, so the rectangle may come in with any extent.
    IntRect bound = {0, 0, g_MaskScreen.width, g_MaskScreen.height};
    ClampRectIntoRect(&r, &bound);
    if (!CutToMaskTextures(&r)) return 0;
    const int bytes = MaskImageBytes();
    RECT lock = {r.left, r.top, r.right, r.bottom};
    D3DLOCKED_RECT locked = {};
    // Only the rectangle is locked, so pBits points at its top left pixel. Destination offsets are
    // therefore counted from r.left and r.top, while the mask buffer is read with the full x and
    // y.
    if (FAILED(LockD3D9TextureRectRaw(g_d3d9.set.image, 0, &locked, &lock, 0))) return 0;
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = static_cast<uint8_t*>(locked.pBits) + size_t(y - r.top) * locked.Pitch;
        const uint8_t* mask = g_MaskScreen.buffer + size_t(y) * g_MaskScreen.pitch;
        // Writes the last byte of each pixel and leaves the colour bytes alone. For the third
        // pixel of the rectangle that is byte 2 * 4 + 3 = 11 with four bytes per pixel, or 2 * 2 +
        // 1 = 5 with two.
        for (int x = r.left; x < r.right; ++x) row[(x - r.left) * bytes + bytes - 1] = mask[x];
    }
    UnlockD3D9TextureRectRaw(g_d3d9.set.image, 0);
    return 0;
}

// Every byte of the mask image (colour and alpha) set to `value`.
void FillImage9(uint8_t value) {
    D3DLOCKED_RECT locked = {};
    if (!g_d3d9.set.image || FAILED(LockD3D9TextureRectRaw(g_d3d9.set.image, 0, &locked, nullptr, 0))) return;
    // Rows are filled one at a time because the locked pitch may be longer than the pixels of a
    // row.
    for (int y = 0; y < g_d3d9.set.height; ++y)
        std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, value,
                    size_t(g_d3d9.set.width) * MaskImageBytes());
    UnlockD3D9TextureRectRaw(g_d3d9.set.image, 0);
}

int Create9(int width, int height) {
    const D3DFORMAT colour = D3DFORMAT(g_D3D9Caps.TextureFormatTable[49]);
    const D3DFORMAT alpha = D3DFORMAT(g_D3D9Caps.TextureFormatTable[50]);
    if (colour == 0) {
        AddLogLine(L"マスク描画用カラーバッファで使用できるテクスチャフォーマットがありませんでした");
        return -1;
    }
    if (alpha == 0) {
        AddLogLine(L"マスク描画用アルファチャンネルバッファで使用できるテクスチャフォーマットがありませんでした");
        return -1;
    }
    // The size is stored before the textures are made, since their creation, FillImage9 and the
    // cuts all read it from the set.
    g_d3d9.set.width = PowerOfTwo(width);
    g_d3d9.set.height = PowerOfTwo(height);
    if (!g_d3d9.set.image) {
        if (FAILED(CreateD3D9TextureRaw(UINT(g_d3d9.set.width), UINT(g_d3d9.set.height), 1, D3DUSAGE_DYNAMIC, alpha,
                                        D3DPOOL_DEFAULT, &g_d3d9.set.image, nullptr))) {
            g_d3d9.set.image = nullptr;
            AddLogLine(L"マスク用イメージテクスチャの作成に失敗しました");
            return -1;
        }
        // A new texture has undefined contents. Zero lets every pixel through when the mask is not
        // reversed.
        FillImage9(0);
    }
    if (g_d3d9.set.screen) return 0;
    if (FAILED(CreateD3D9TextureRaw(UINT(g_d3d9.set.width), UINT(g_d3d9.set.height), 1, D3DUSAGE_RENDERTARGET, colour,
                                    D3DPOOL_DEFAULT, &g_d3d9.set.screen, nullptr))) {
        g_d3d9.set.screen = nullptr;
        AddLogLine(L"マスク用スクリーンテクスチャの作成に失敗しました");
        return -1;
    }
    if (FAILED(GetD3D9TextureSurfaceLevelRaw(g_d3d9.set.screen, 0, &g_d3d9.set.screenSurface))) {
        g_d3d9.set.screenSurface = nullptr;
        // A screen texture without its surface can't be drawn to. Dropping it also matters for the
        // next call, which would otherwise find a screen, return 0 and never get the surface.
        Release9(g_d3d9.set.screen);
        g_d3d9.set.screen = nullptr;
        AddLogLine(L"マスク用スクリーンテクスチャの作成に失敗しました");
        return -1;
    }
    return 0;
}

int FinishResize9(int width, int height) {
    // The whole kept mask, whatever the draw area: the new image starts empty.
    UploadRect9({0, 0, g_MaskScreen.width, g_MaskScreen.height});
    if (g_d3d9.old.screenSurface && g_d3d9.set.screenSurface) {
        RECT r = {0, 0, width, height};
        StretchD3D9Rect(g_d3d9.old.screenSurface, &r, g_d3d9.set.screenSurface, &r, D3DTEXF_NONE);
        // Slots that hold the old surface are moved to the new one before the old set is released
        // below, so the cache does not keep a released surface.
        for (int i = 0; i < kD3D9RenderTargets; ++i)
            if (g_D3D9StateCache.renderTarget[i] == g_d3d9.old.screenSurface)
                Graphics_D3D9_StateCache_SetRenderTarget(g_d3d9.set.screenSurface, i);
    }
    ReleaseSet9(g_d3d9.old);
    return 0;
}

// Viewport = the draw area, sent even when the cache holds it; on the real
// target (`real`) at a sub-graph's place in the surface it shares.
void SetDrawAreaViewport9(bool real) {
    const IntRect& a = g_DrawState.drawArea;
    // An empty draw area leaves the viewport and the pixel origin as they are.
    if (a.right <= a.left || a.bottom <= a.top) return;
    int x = 0, y = 0;
    if (real) GetDrawTargetPlace(&x, &y);
    const int force = g_D3D9StateCache.forceApply;
    g_D3D9StateCache.forceApply = 1;
    Graphics_D3D9_StateCache_SetPixelOrigin(x, y);
    Graphics_D3D9_SetViewportRect(a.left + x, a.top + y, a.right + x, a.bottom + y);
    g_D3D9StateCache.forceApply = force;
}

// Draws both queues, the vertices and the models, into the target still bound. Callers run it
// before changing targets or copying surfaces.
void FlushAll9() {
    FlushPendingVertices(0);
    if (PendingDrawModel) MDL_FlushPendingDraw();
}

int Select9() {
    FlushAll9();
    // Without a real surface the target already bound is kept. The viewport gets the sub-graph's
    // offset only when the mask screen is not in use.
    IDirect3DSurface9* target = Masking9() ? g_d3d9.set.screenSurface : D3D9RealDrawTargetSurface();
    if (target) Graphics_D3D9_StateCache_SetRenderTarget(target, 0);
    BindDepthBufferForDrawTarget();
    SetDrawAreaViewport9(!Masking9());
    return 0;
}

int Begin9(const IntRect* rect) {
    // Cleared first, so that a Begin9 that finds no mask leaves End9 nothing to act on.
    g_d3d9.real = nullptr;
    if (!Masking9()) return 0;
    g_d3d9.real = D3D9RealDrawTargetSurface();
    IntRect r = *rect;
    if (!g_d3d9.real || !CutToMaskTextures(&r)) return 0;
    FlushAll9();
    // Queued drawing is finished and the scene ended before the surface copy; End9 begins a scene
    // again for its own draw.
    Graphics_D3D9_EndScene();
    int x = 0, y = 0;
    GetDrawTargetPlace(&x, &y);
    const RECT from = {r.left + x, r.top + y, r.right + x, r.bottom + y};
    RECT copy = {r.left, r.top, r.right, r.bottom};
    StretchD3D9Rect(g_d3d9.real, &from, g_d3d9.set.screenSurface, &copy, D3DTEXF_NONE);
    return 0;
}

// Matches D3DFVF_XYZRHW with three texture coordinate pairs: 16 bytes of position and 3 * 8 bytes
// of coordinates make 40. The first pair addresses the mask screen, the second the mask, and the
// third is filler.
struct MaskVertex9 {
    float x, y, z, rhw;
    float u0, v0, u1, v1;
    float pad[2];
};
static_assert(sizeof(MaskVertex9) == 40, "40-byte pre-transformed vertices");

// Stage 0 takes the colour of the mask screen, stage 1 the alpha of the
// mask image; the alpha test writes where the mask byte is 0 (reversed:
// where it is not). With a user mask graph (`graph` not null) stage 1 gives
// 1 - the graph's alpha (reversed: the alpha itself) and the mask screen is
// blended onto the target by it.
BlendStageDescription MaskStages9(IDirect3DTexture9* graph) {
    BlendStageDescription d;
    std::memset(&d, 0, sizeof d);
    // The mask image decides each pixel outright by the alpha test, whereas a graph can let a
    // pixel through in part, so it uses blending and no test.
    d.alphaTestEnable = graph ? 0 : 1;
    d.alphaRef = 0;
    d.alphaFunc = g_MaskScreen.reverse ? D3DCMP_NOTEQUAL : D3DCMP_EQUAL;
    d.alphaBlendEnable = graph ? 1 : 0;
    d.separateAlphaEnable = 0;
    d.textureFactor = 0xFFFFFFFF;
    d.srcBlend = d.destBlend = d.blendOp = -1;
    if (graph) {
        d.srcBlend = D3DBLEND_SRCALPHA;
        d.destBlend = D3DBLEND_INVSRCALPHA;
        d.blendOp = D3DBLENDOP_ADD;
    }
    d.srcBlendAlpha = d.destBlendAlpha = d.blendOpAlpha = -1;
    d.stageCount = 2;
    // Every stage starts out unset, so the entries not filled in below hold no stray texture.
    for (BlendStageEntry& e : d.stages) e = {nullptr, -1, -1, -1, -1, -1, -1, -1, -1};
    d.stages[0] = {g_d3d9.set.screen, 0, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
                   D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1};
    d.stages[1] = {g_d3d9.set.image, 1, 0, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1,
                   D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_SELECTARG1};
    if (graph) {
        d.stages[1].texture = graph;
        if (g_MaskScreen.userReverse) {
            d.stages[1].alphaArg1 = D3DTA_TEXTURE;
            d.stages[1].alphaArg2 = D3DTA_CURRENT;
            d.stages[1].alphaOp = D3DTOP_SELECTARG1;
        } else {
            // The texture factor is all ones, so the subtraction gives 1 - alpha: a graph alpha of
            // 0.25 lets the mask screen through at 0.75.
            d.stages[1].alphaArg1 = D3DTA_TFACTOR;
            d.stages[1].alphaArg2 = D3DTA_TEXTURE;
            d.stages[1].alphaOp = D3DTOP_SUBTRACT;
        }
    }
    d.stages[2] = {nullptr, -1, 0, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE,
                   D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE};
    return d;
}

int End9(const IntRect* rect) {
    IDirect3DSurface9* real = g_d3d9.real;
    // The target is taken once; a second End9 without a new Begin9 returns without drawing.
    g_d3d9.real = nullptr;
    IntRect r = *rect;
    if (!Masking9() || !real || !CutToMaskTextures(&r)) return 0;
    FlushAll9();
    Graphics_D3D9_StateCache_SetRenderTarget(real, 0);
    Graphics_D3D9_BeginScene();
    // The depth setting is kept for the end, because the rectangle must be drawn whatever the
    // depth buffer holds.
    const int zEnable = g_D3D9StateCache.zEnable;
    Graphics_D3D9_StateCache_SetZEnable(0);
    // Shaders and buffers left from earlier drawing are unbound, as the rectangle uses
    // pre-transformed vertices and the texture stages.
    Graphics_D3D9_StateCache_ResetVertexShader(0);
    Graphics_D3D9_StateCache_ResetPixelShader(0);
    Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
    Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
    SetDrawAreaViewport9(true);
    // The user mask graph's first tile, when it is a plain texture.
    IDirect3DTexture9* graph = nullptr;
    // The mask image has the same size as the mask screen, so these serve unless a graph brings
    // its own size.
    float gw = float(g_d3d9.set.width), gh = float(g_d3d9.set.height);
    if (const GraphTile* tile = UserMaskTile()) {
        IDirect3DBaseTexture9* base = D3D9TileTexture(*tile);
        // Other kinds of texture and tiles without a size are passed over, and the mask image is
        // used instead. The size test also prevents a division by zero below.
        if (base && base->GetType() == D3DRTYPE_TEXTURE && tile->textureWidth > 0 && tile->textureHeight > 0) {
            graph = static_cast<IDirect3DTexture9*>(base);
            gw = float(tile->textureWidth);
            gh = float(tile->textureHeight);
        }
    }
    const BlendStageDescription stages = MaskStages9(graph);
    Graphics_D3D9_StateCache_SetBlendStages(&stages, 0, 0, 0);
    const int channel = g_MaskScreen.userChannel & 3;
    // The texture stages can read only the graph's alpha, which is what channel 0 uses. The other
    // channels need a pixel shader; where none is available, the alpha of the stages is used.
    if (graph && channel != 0 && g_GraphicsSystemState.programmableShaders) {
        IDirect3DPixelShader9* shader = g_MaskScreen.userReverse ? g_D3D9BaseShaders.channelMaskReverse[channel]
                                                                 : g_D3D9BaseShaders.channelMask[channel];
        if (shader) Graphics_D3D9_StateCache_SetPixelShader(shader, 0);
    }
    Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX3);
    // Texel centres fall on pixel centres: corners half a pixel up and
    // left, texture coordinates at the rectangle's edges.
    const float w = float(g_d3d9.set.width), h = float(g_d3d9.set.height);
    const float l = float(r.left), t = float(r.top), right = float(r.right), b = float(r.bottom);
    // On the real target a sub-graph's pixels lie at its place.
    int px = 0, py = 0;
    GetDrawTargetPlace(&px, &py);
    // A left edge at 100 with the sub-graph placed at 128 is drawn from 227.5. The texture
    // coordinates leave the place out: on a texture 1024 wide that edge is at 100 / 1024.
    const float ox = float(px) - 0.5f, oy = float(py) - 0.5f;
    // Top left, top right, bottom left, bottom right: the order in which a strip makes two
    // triangles of the rectangle.
    const MaskVertex9 v[4] = {
        {l + ox, t + oy, 0, 1, l / w, t / h, l / gw, t / gh, {0, 0}},
        {right + ox, t + oy, 0, 1, right / w, t / h, right / gw, t / gh, {0, 0}},
        {l + ox, b + oy, 0, 1, l / w, b / h, l / gw, b / gh, {0, 0}},
        {right + ox, b + oy, 0, 1, right / w, b / h, right / gw, b / gh, {0, 0}},
    };
    DrawD3D9PrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(MaskVertex9));
    ++g_GraphicsSystemState.drawCallCounter;
    if (graph) {
        // Leave the states as the mask image's blit does, so the graph's
        // texture is no longer bound once drawing goes on.
        if (channel != 0) Graphics_D3D9_StateCache_ResetPixelShader(0);
        const BlendStageDescription plain = MaskStages9(nullptr);
        Graphics_D3D9_StateCache_SetBlendStages(&plain, 0, 0, 0);
    }
    Graphics_D3D9_EndScene();
    Graphics_D3D9_BeginScene();
    // The bracket ends with the mask screen bound again and the viewport without offset, so
    // drawing that follows still goes to the mask.
    Graphics_D3D9_StateCache_SetZEnable(zEnable);
    Graphics_D3D9_StateCache_SetRenderTarget(g_d3d9.set.screenSurface, 0);
    SetDrawAreaViewport9(false);
    return 0;
}

} // namespace

// Null means that drawing goes to the real target, either because the mask is off or because its
// surface does not exist.
IDirect3DSurface9* Graphics_D3D9_MaskScreenSurface() { return Masking9() ? g_d3d9.set.screenSurface : nullptr; }

bool D3D11MaskTargetActive() { return Masking11(); }
// Binds slot 0 without testing for a mask; D3D11MaskTargetActive tells whether there is one.
void D3D11BindMaskScreenTarget() {
    Graphics_D3D11_StateCache_SetRenderTarget(g_D3D11Mask.screenTexture, g_D3D11Mask.screenTarget, 0);
}

// First step of a resize: the objects in use become the old set, which leaves room for
// CreateMaskScreenOnDevice to make new ones.
int DetachMaskScreenOnDevice() {
    if (GraphicsApiType == 2) {
        // The mask image is kept too: a resize that fails puts it back.
        MoveSet11(true);
    } else if (GraphicsApiType == 1) {
        MoveSet9(g_d3d9.old, g_d3d9.set);
    }
    return 0;
}

// Returns -1 when a format or an object is missing. Pieces already made may stay in the set;
// ReattachMaskScreenOnDevice and ReleaseMaskScreenOnDevice both release them.
int CreateMaskScreenOnDevice(int width, int height) {
    if (GraphicsApiType == 2) return Create11(width, height);
    if (GraphicsApiType == 1) return Create9(width, height);
    return 0;
}

// Closes a successful resize: the mask and the old picture go into the new objects and the old set
// is released, so reattaching is no longer possible.
int FinishMaskScreenResizeOnDevice(int width, int height) {
    if (GraphicsApiType == 2) return FinishResize11(width, height);
    if (GraphicsApiType == 1) return FinishResize9(width, height);
    return 0;
}

// Undoes a detach after a failed resize: the new set is released and the old one returns with its
// size.
int ReattachMaskScreenOnDevice() {
    if (GraphicsApiType == 2) {
        MoveSet11(false);
        return 0;
    }
    if (GraphicsApiType == 1) MoveSet9(g_d3d9.set, g_d3d9.old);
    return 0;
}

int ReleaseMaskScreenOnDevice() {
    if (GraphicsApiType == 2) {
        ReleaseScreenSet(g_D3D11Mask.screenTexture, g_D3D11Mask.screenView, g_D3D11Mask.screenTarget);
        ReleaseScreenSet(g_D3D11Mask.oldScreenTexture, g_D3D11Mask.oldScreenView, g_D3D11Mask.oldScreenTarget);
        ReleaseMaskImage11();
        ReleaseImageSet(g_D3D11Mask.oldImageTexture, g_D3D11Mask.oldImageView);
        // This also forgets the real target noted by Begin11, which is dropped without a release
        // since it is not owned here.
        g_D3D11Mask = {};
    } else if (GraphicsApiType == 1) {
        ReleaseSet9(g_d3d9.set);
        ReleaseSet9(g_d3d9.old);
        g_d3d9 = {};
    }
    return 0;
}

int SelectMaskDrawTargetOnDevice() {
    if (GraphicsApiType == 2) return Select11();
    if (GraphicsApiType == 1) return Select9();
    return 0;
}

// Expects the same rectangle as the EndMaskedDrawOnDevice that follows, as only the pixels copied
// here are sure to be current when they are put back.
int BeginMaskedDrawOnDevice(const IntRect* rect) {
    if (GraphicsApiType == 2) return Begin11(rect);
    if (GraphicsApiType == 1) return Begin9(rect);
    return 0;
}

int EndMaskedDrawOnDevice(const IntRect* rect) {
    if (GraphicsApiType == 2) return End11(rect);
    if (GraphicsApiType == 1) return End9(rect);
    return 0;
}

// Direct3D 11 sends the mask buffer, which must already hold the new contents, and ignores the
// flag. Direct3D 9 does not read the buffer and fills the image with 0xFF or 0 by the flag.
int UploadWholeMaskOnDevice(int flag) {
    if (GraphicsApiType == 2) {
        UploadMask11(nullptr);
    } else if (GraphicsApiType == 1) {
        FillImage9(flag ? 0xFF : 0);
    }
    return 0;
}

int UploadMaskRectOnDevice(const IntRect* rect) {
    if (GraphicsApiType == 2) {
        IntRect r = *rect;
        IntRect bound = {0, 0, g_MaskScreen.width, g_MaskScreen.height};
        ClampRectIntoRect(&r, &bound);
        // The cut has to come before the box is built, because its fields are unsigned and a left
        // edge of -5 would turn into a huge number.
        if (r.left >= r.right || r.top >= r.bottom) return 0;
        D3D11_BOX box = {UINT(r.left), UINT(r.top), 0, UINT(r.right), UINT(r.bottom), 1};
        UploadMask11(&box);
    } else if (GraphicsApiType == 1) {
        IntRect r = *rect;
        // Here the draw area limits the upload as well, unlike in the Direct3D 11 branch;
        // UploadRect9 then cuts to the buffer and the textures.
        ClampRectIntoRect(&r, &g_DrawState.drawArea);
        return UploadRect9(r);
    }
    return 0;
}

} // namespace DuZiz
