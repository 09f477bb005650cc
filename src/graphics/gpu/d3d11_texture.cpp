/*
 * Builds and frees the Direct3D 11 objects behind each tile of an image, and moves pixels into,
 * between and out of them. Graph code reaches it through GraphDeviceDispatch, pointed here at the
 * thin Table functions by InstallD3D11GraphDevice. The objects live in the tile's own slots, seen
 * through D3D11Tile: a plain texture that shaders sample, a multisampled twin if asked for, and
 * target and depth views for images that are drawn into. Uploads cut the rectangle up by tile,
 * convert in staging memory where layouts differ, and update the texture. Vertices still queued
 * are flushed before uploads, clears, copies and pixel reads, so drawing order holds.
 */
#include "graphics/gpu/d3d11_texture.h"
#include "graphics/graphics_system_state.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/base_image.h"
#include "graphics/base_image_ops.h"
#include "graphics/convert_blit.h"
#include "graphics/gpu/d3d11_api.h"
#include "graphics/gpu/d3d11_device.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_swap_chain.h"
#include "graphics/gpu/d3d11_constants.h"
#include "graphics/gpu/d3d11_draw_prep.h"
#include "graphics/gpu/d3d11_shader.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/d3d11_state_cache.h"
#include "graphics/gpu/d3d11_vertex_buffer.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/graph/graph_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graph_transfer.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/draw/draw_state.h"
#include "core/half_float.h"
#include <cstring>

namespace DuZiz {

namespace {

// A stored level count of 0 or 1 both mean a single level, so loops and array sizes built on this
// never come out empty.
int MipCount(const GraphImage* image) { return image->mipLevels > 1 ? image->mipLevels : 1; }
int FaceCount(const GraphImage* image) { return image->request.cubeMap ? 6 : 1; }

// Kinds 1 to 7 are stored as 4x4 pixel blocks; their sizes have to be worked out per block and not
// per pixel.
bool IsBlockKind(int kind) { return kind >= 1 && kind <= 7; }

// Whether pixels of `source` can go into a texture of `texture` byte for
// byte: same size, same channels in the same places, no palette.
bool SamePixelLayout(const ColorFormat& source, const ColorFormat* texture) {
    if (texture == nullptr) return true;   // no colour format known: nothing to convert to
    // Single-byte pixels are turned down by the size test of at least 2, so they go through
    // conversion even when all the other fields agree.
    return source.kind == kColorKindPlain && source.bytesPerPixel == texture->bytesPerPixel &&
           source.bytesPerPixel >= 2 && source.channelCount == texture->channelCount &&
           source.channelBits == texture->channelBits && source.floatFlag == texture->floatFlag &&
           source.redMask == texture->redMask && source.greenMask == texture->greenMask &&
           source.blueMask == texture->blueMask && source.alphaMask == texture->alphaMask;
}

// Staging memory: tracked for a loading thread, else the shared buffer.
struct Staging {
    // Get may be called once per object: a second tracked call would overwrite the pointer and
    // lose the first block.
    void* data = nullptr;
    bool tracked = false;
    // Frees only a block this object allocated. The shared buffer stays for its next user, so a
    // pointer into it must not be kept once the transfer is over.
    ~Staging() {
        if (tracked) TrackedFree(data);
    }
    bool Get(size_t bytes, int async, const wchar_t* failure) {
        if (async) {
            data = TrackedAlloc(bytes, __FILE__, __LINE__);
            // Set only on success, so the destructor has nothing to free after a failed
            // allocation.
            tracked = data != nullptr;
            if (!data) AddLogLine(failure);
            return data != nullptr;
        }
        // The shared buffer is set up for at least the size asked before its address is fetched;
        // an address taken earlier may no longer be the right one.
        if (Graphics_D3D11_Texture_SetupCommonBuffer(bytes) < 0) {
            AddLogLine(failure);
            return false;
        }
        data = Graphics_D3D11_CommonBuffer();
        return true;
    }
};

// The pixels of face `face` of an uncompressed base image.
const uint8_t* FacePixels(const BaseImage* image, int face) {
    // Faces lie one after another, each pitch * height bytes long: with a pitch of 256 and a
    // height of 64, face 2 starts at byte 32768. The cast comes first so that the product is
    // formed in size_t.
    return static_cast<const uint8_t*>(image->pixels) + size_t(face) * image->pitch * image->height;
}

// Takes the pointer by reference and nulls it, so a second call does nothing. The count must be
// the one the array was allocated with; entries left null by a creation that stopped half way are
// skipped.
void ReleaseViewArray(ID3D11RenderTargetView**& views, int count) {
    if (!views) return;
    for (int i = 0; i < count; ++i)
        if (views[i]) ReleaseD3D11RenderTargetView(views[i]);
    TrackedFree(views);
    views = nullptr;
}

// Leaves all three depth fields null, so it can run on a tile with no depth, with part of one, or
// twice in a row. The count of levels must match the one used in CreateDepth.
void ReleaseDepthViews(D3D11TileObjects& t, int mips) {
    if (t.depthViews) {
        for (int i = 0; i < mips; ++i)
            if (t.depthViews[i]) ReleaseD3D11DepthStencilView(t.depthViews[i]);
        TrackedFree(t.depthViews);
        t.depthViews = nullptr;
    }
    // The shader view goes through the binding release and not straight to the wrapper, because it
    // may still sit in a texture slot of the state cache.
    if (t.depthView) Graphics_D3D11_ReleaseShaderResourceViewBinding(t.depthView);
    t.depthView = nullptr;
    if (t.depthTexture) ReleaseD3D11Texture2D(t.depthTexture);
    t.depthTexture = nullptr;
}

int ScreenSampleCount() { return g_GraphicsSystemState.screen.multisampleCount > 1 ? g_GraphicsSystemState.screen.multisampleCount : 1; }

// Replaces the tile's depth texture with a new one of the tile's size, with one depth view per
// level and, where the format allows it, a view for shaders. The sample count and quality must be
// those of the colour target it is used with, as Direct3D 11 refuses to bind the two together
// otherwise. On failure the parts already made stay in the tile for ReleaseDepthViews.
int CreateDepth(const GraphImage* image, const GraphTile& tile, D3D11TileObjects& t, int samples, int quality,
                int async) {
    const int mips = MipCount(image);
    ReleaseDepthViews(t, mips);
    // A depth format outside 0 to 2 falls back to entry 0, which keeps the table access in range.
    const D3D11DepthFormatSet& set = g_D3D11DepthFormats[image->depthFormat >= 0 && image->depthFormat <= 2
                                                             ? image->depthFormat
                                                             : 0];
    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = UINT(tile.textureWidth);
    desc.Height = UINT(tile.textureHeight);
    desc.MipLevels = UINT(mips);
    desc.ArraySize = 1;
    desc.Format = set.texture;
    desc.SampleDesc = {UINT(samples), UINT(quality)};
    desc.Usage = D3D11_USAGE_DEFAULT;
    // With a 16-bit depth view no shader access is asked for, and depthView stays null for such a
    // tile.
    const bool readable = set.depthView != DXGI_FORMAT_D16_UNORM;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL | (readable ? D3D11_BIND_SHADER_RESOURCE : 0);
    if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &t.depthTexture, async))) {
        // Second try without shader access: a device may refuse a depth texture that is also
        // readable, and depth testing needs only this flag. The changed flags are tested again
        // below, so no shader view is tried on such a texture.
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &t.depthTexture, async))) {
            t.depthTexture = nullptr;
            AddLogLine(L"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
            return -1;
        }
    }
    // Zeroed memory matters here: if a view fails part way through the loop, the entries after it
    // are null and the release skips them.
    t.depthViews = static_cast<ID3D11DepthStencilView**>(
        TrackedAllocZeroed(sizeof(ID3D11DepthStencilView*) * size_t(mips), __FILE__, __LINE__));
    if (!t.depthViews) {
        AddLogLine(L"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
        return -1;
    }
    for (int m = 0; m < mips; ++m) {
        D3D11_DEPTH_STENCIL_VIEW_DESC view = {};
        view.Format = set.depthView;
        if (samples > 1) {
            // A multisampled texture has a single level in Direct3D 11, so its view has no level
            // to choose.
            view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DMS;
        } else {
            view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
            view.Texture2D.MipSlice = UINT(m);
        }
        if (FAILED(CreateD3D11DepthStencilView(t.depthTexture, &view, &t.depthViews[m], async))) {
            t.depthViews[m] = nullptr;
            AddLogLine(L"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
            return -1;
        }
    }
    if (readable && (desc.BindFlags & D3D11_BIND_SHADER_RESOURCE)) {
        D3D11_SHADER_RESOURCE_VIEW_DESC view = {};
        view.Format = set.shaderView;
        if (samples > 1) {
            view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DMS;
        } else {
            view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
            view.Texture2D.MipLevels = UINT(mips);
        }
        // A failure here is not an error: the depth buffer still works for drawing, and depthView
        // is left null to say that it cannot be read.
        if (FAILED(CreateD3D11ShaderResourceView(t.depthTexture, &view, &t.depthView, async))) t.depthView = nullptr;
    }
    return 0;
}

} // namespace

// Views the tile's array of back-end slots as this back end's struct. Nothing is copied: the
// reference points into the tile, so a write through it changes the tile even though the parameter
// is const, and it lives no longer than the tile does. A field added to the struct must still fit
// the slots, which the assertion checks at compile time.
D3D11TileObjects& D3D11Tile(const GraphTile& tile) {
    static_assert(sizeof(D3D11TileObjects) <= sizeof(void*) * kGraphBackEndSlots, "fits the tile's slots");
    return *reinterpret_cast<D3D11TileObjects*>(tile.objects);
}

// Makes whatever the image's tiles still lack: an object already in its slot is kept, so a
// repeated call fills the gaps. On failure it returns -1 at once and leaves what was made in the
// tiles, where Graphics_D3D11_ReleaseImageTextures can find it. Images without hardware textures
// need nothing and succeed.
int Graphics_D3D11_CreateImageTextures(GraphImage* image, int async) {
    if (!g_D3D11.device) return -1;
    if (!image->hardware) return 0;
    auto* external = static_cast<ID3D11Texture2D*>(image->externalTexture);
    const int index = image->formatIndex;
    // An index outside the table becomes format 0, which is refused below unless the caller
    // brought its own texture.
    DXGI_FORMAT format =
        index >= 0 && index < kD3D11TextureFormatCount ? DXGI_FORMAT(D3D11TextureFormatTable[index]) : DXGI_FORMAT(0);
    if (external) {
        // The caller's texture brings its own format; its views follow it.
        D3D11_TEXTURE2D_DESC own = {};
        external->GetDesc(&own);
        format = own.Format;
    } else if (format == 0) {
        AddLogLine(L"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    const bool cube = image->request.cubeMap != 0;
    const bool target = image->request.drawTarget != 0;
    int samples = 1, quality = 0;
    // Cube maps and devices below feature level 10.0 stay at one sample, whatever the request
    // says.
    if (image->request.multisampleCount > 1 && !cube && g_D3D11.featureLevel >= D3D_FEATURE_LEVEL_10_0) {
        samples = image->request.multisampleCount;
        quality = image->request.multisampleQuality;
        // The count and quality are passed by address, so the values used from here on may differ
        // from the ones requested. The test after it keeps the count from falling below 1.
        FindD3D11MultisampleQuality(format, &samples, &quality, 0, async);
        if (samples < 1) samples = 1;
    }
    const int mips = MipCount(image), faces = FaceCount(image);

    for (int i = 0; i < image->tileCount; ++i) {
        const GraphTile& tile = image->tiles[i];
        // A reference, not a copy: each object created below is stored in the tile at once, which
        // is what lets a later release clean up after an early return.
        D3D11TileObjects& t = D3D11Tile(tile);
        D3D11_TEXTURE2D_DESC desc = {};
        desc.Width = UINT(tile.textureWidth);
        desc.Height = UINT(tile.textureHeight);
        desc.MipLevels = UINT(mips);
        desc.ArraySize = UINT(faces);
        desc.Format = format;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (target ? D3D11_BIND_RENDER_TARGET : 0);
        desc.MiscFlags = cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0;
        if (external) t.texture = external;
        // With multisampling the tile holds two colour textures: this one is drawn into, and the
        // plain one below is what shaders read. They share size and format, so the samples can be
        // resolved into the plain texture.
        if (samples > 1 && !t.multisampleTexture) {
            D3D11_TEXTURE2D_DESC ms = desc;
            ms.SampleDesc = {UINT(samples), UINT(quality)};
            if (FAILED(CreateD3D11Texture2D(&ms, nullptr, &t.multisampleTexture, async))) {
                t.multisampleTexture = nullptr;
                AddLogLine(L"マルチサンプルテクスチャの作成に失敗しました\n");
                return -1;
            }
        }
        if (!t.texture) {
            // The description was zeroed, and Direct3D rejects a sample count of 0, so one sample
            // is written explicitly.
            desc.SampleDesc = {1, 0};
            if (FAILED(CreateD3D11Texture2D(&desc, nullptr, &t.texture, async))) {
                t.texture = nullptr;
                AddLogLine(L"テクスチャの作成に失敗しました\n");
                return -1;
            }
        }
        if (target) {
            if (!t.targetViews) {
                // One pointer per face and level, zeroed so that the loop below can tell the
                // missing views from those already made.
                t.targetViews = static_cast<ID3D11RenderTargetView**>(TrackedAllocZeroed(
                    sizeof(ID3D11RenderTargetView*) * size_t(faces * mips), __FILE__, __LINE__));
                if (!t.targetViews) {
                    AddLogLine(L"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
                    return -1;
                }
            }
            // Drawing goes to the samples where there are any. The plain texture then shows the
            // picture only after a resolve, which is why the clear and copy functions end with
            // one.
            ID3D11Texture2D* on = t.multisampleTexture ? t.multisampleTexture : t.texture;
            for (int f = 0; f < faces; ++f)
                for (int m = 0; m < mips; ++m) {
                    // Views are ordered by face, then by level: with 3 levels, face 2 level 1 is
                    // entry 2 * 3 + 1 = 7. Entry 0 is thus the full-size level of the first face,
                    // the one the clear and copy functions draw into.
                    ID3D11RenderTargetView*& view = t.targetViews[f * mips + m];
                    if (view) continue;
                    D3D11_RENDER_TARGET_VIEW_DESC rtv = {};
                    rtv.Format = format;
                    if (cube) {
                        // One face of a cube map is addressed as a single slice of a six-slice
                        // texture array.
                        rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
                        rtv.Texture2DArray.MipSlice = UINT(m);
                        rtv.Texture2DArray.FirstArraySlice = UINT(f);
                        rtv.Texture2DArray.ArraySize = 1;
                    } else if (t.multisampleTexture) {
                        rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
                    } else {
                        rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
                        rtv.Texture2D.MipSlice = UINT(m);
                    }
                    if (FAILED(CreateD3D11RenderTargetView(on, &rtv, &view, async))) {
                        view = nullptr;
                        AddLogLineFormat(
                            L"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                            int(format), tile.textureWidth, tile.textureHeight);
                        return -1;
                    }
                }
            // A tile gets its own depth texture when the image asks for one, or when one of screen
            // and image is multisampled and the other is not. With a 4-sample screen and a
            // 1-sample image, for example, the screen's depth buffer could not be bound beside
            // this target.
            const bool ownDepth = image->depthBuffer || (ScreenSampleCount() == 1 && samples > 1) ||
                                  (ScreenSampleCount() > 1 && samples == 1);
            if (ownDepth) {
                if (!t.depthTexture && CreateDepth(image, tile, t, samples, quality, async) < 0) return -1;
            } else {
                // Drops a depth texture left from an earlier call made when the tile still needed
                // its own.
                ReleaseDepthViews(t, mips);
            }
        }
        // This view is put on the plain texture even when samples exist, so shaders can read it as
        // an ordinary 2D or cube texture.
        if (!t.view) {
            D3D11_SHADER_RESOURCE_VIEW_DESC srv = {};
            srv.Format = format;
            if (cube) {
                srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURECUBE;
                srv.TextureCube.MipLevels = UINT(mips);
            } else {
                srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
                srv.Texture2D.MipLevels = UINT(mips);
            }
            if (FAILED(CreateD3D11ShaderResourceView(t.texture, &srv, &t.view, async))) {
                t.view = nullptr;
                AddLogLineFormat(
                    L"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                    int(format), tile.textureWidth, tile.textureHeight);
                return -1;
            }
        }
        // A new texture has no defined contents, so targets start as transparent black and depth
        // as 1.0, the far end. This runs on every call that gets here, so pixels already in a
        // target image, a caller's own texture included, are wiped too.
        if (target) {
            const float clear[4] = {0, 0, 0, 0};
            for (int v = 0; v < faces * mips; ++v)
                if (t.targetViews[v]) ClearD3D11RenderTargetView(t.targetViews[v], clear, async);
            if (t.depthViews)
                for (int m = 0; m < mips; ++m)
                    if (t.depthViews[m]) ClearD3D11DepthStencilView(t.depthViews[m], D3D11_CLEAR_DEPTH, 1.0f, 0, async);
        }
    }
    return 0;
}

// Empties the slots of every tile and accepts tiles that were only partly built. The level and
// face counts are taken from the image again, so they must not change between creation and
// release, or the view arrays would be walked with the wrong length.
int Graphics_D3D11_ReleaseImageTextures(GraphImage* image) {
    if (!image->hardware) return 0;
    const int mips = MipCount(image), faces = FaceCount(image);
    for (int i = 0; i < image->tileCount; ++i) {
        D3D11TileObjects& t = D3D11Tile(image->tiles[i]);
        ReleaseViewArray(t.targetViews, faces * mips);
        // Goes through the binding release so that no texture slot and no remembered draw setting
        // still refers to the view.
        if (t.view) Graphics_D3D11_ReleaseShaderResourceViewBinding(t.view);
        t.view = nullptr;
        if (t.multisampleTexture) ReleaseD3D11Texture2D(t.multisampleTexture);
        t.multisampleTexture = nullptr;
        // A texture the caller supplied is not released here; only the tile's pointer to it is
        // dropped.
        if (t.texture && t.texture != image->externalTexture) ReleaseD3D11Texture2D(t.texture);
        t.texture = nullptr;
        ReleaseDepthViews(t, mips);
    }
    return 0;
}

// Takes a shader view out of each place where this back end remembers it, then releases it. The
// order matters: comparing pointers after the release could match a new view that was given the
// same address. The view must not be null, since empty slots would match it.
int Graphics_D3D11_ReleaseShaderResourceViewBinding(ID3D11ShaderResourceView* view) {
    bool cleared = false;
    for (int i = 0; i < 128; ++i) {
        // The scan does not stop at the first match, because one view can be bound to several of
        // the 128 slots.
        if (g_D3D11StateCache.views[i] != view) continue;
        // Queued vertices may need this texture, so they are drawn before the first slot is
        // emptied. Once is enough, as nothing is queued between the slots.
        if (!cleared) FlushPendingVertices(0);
        cleared = true;
        ID3D11ShaderResourceView* none = nullptr;
        Graphics_D3D11_StateCache_SetShaderResourceViews(i, 1, &none);
    }
    // The standard draw keeps its own note of the current texture. It is reset also when only a
    // slot matched, so that the next draw binds its texture afresh.
    if (cleared || g_D3D11StandardDraw.textureView == view)
        Graphics_D3D11_StandardDraw_SetTexture(nullptr, nullptr);
    if (g_D3D11StandardDraw.blendTextureView == view)
        Graphics_D3D11_StandardDraw_SetBlendTexture(nullptr, nullptr, -1, -1);
    ReleaseD3D11ShaderResourceView(view);
    return 0;
}

// Repeats the last used column, the last used row, or both, one pixel outward, so that a filtered
// read at the picture's edge blends with the edge colour and not with whatever lies beyond it. The
// buffer must have room for the extra column and row: the caller sizes pitch and height for them.
void ExtendTileEdges(uint8_t* pixels, int pitch, int bytesPerPixel, int usedWidth, int usedHeight, bool right,
                     bool down) {
    // With no used pixels there is no last row or column to copy from, and the offsets below would
    // point before the buffer.
    if (usedWidth < 1 || usedHeight < 1) return;
    if (down)
        std::memcpy(pixels + size_t(usedHeight) * pitch, pixels + size_t(usedHeight - 1) * pitch,
                    size_t(usedWidth) * bytesPerPixel);
    if (right)
        for (int y = 0; y < usedHeight; ++y) {
            uint8_t* row = pixels + size_t(y) * pitch;
            std::memcpy(row + usedWidth * bytesPerPixel, row + (usedWidth - 1) * bytesPerPixel, size_t(bytesPerPixel));
        }
    // The row and column copies both stop short of the pixel diagonally outside, so it is filled
    // from the last used pixel.
    if (right && down) {
        uint8_t* corner = pixels + size_t(usedHeight) * pitch + usedWidth * bytesPerPixel;
        std::memcpy(corner, pixels + size_t(usedHeight - 1) * pitch + (usedWidth - 1) * bytesPerPixel,
                    size_t(bytesPerPixel));
    }
}

// Uploads one tile of an image with a single level. Blocks of most kinds go up untouched and must
// cover the whole texture; anything else is converted into a staging block in the texture's format
// and written to the destination rectangle. With one level per face, the subresource number is
// simply the face.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GraphImage* image, const IntRect* sourceRect,
                                                          const IntRect* destRect, ID3D11Texture2D* texture,
                                                          int textureWidth, int textureHeight, int usedWidth,
                                                          int usedHeight, const BaseImage* source,
                                                          const BaseImage* alpha, const ColorFormat* format,
                                                          int transparent, int edge, int async) {
    const int faces = FaceCount(image);
    const int kind = source->format.kind;
    // Kinds 2 and 4 are left out on purpose of the direct upload and take the conversion path
    // below, like uncompressed pixels.
    if (IsBlockKind(kind) && kind != 2 && kind != 4) {
        for (int f = 0; f < faces; ++f) {
            // The blocks go up as they are: the image must cover the whole
            // texture, or the upload would read past its pixels.
            if (destRect->left != 0 || destRect->top != 0 || destRect->right != textureWidth ||
                destRect->bottom != textureHeight || source->width < textureWidth ||
                source->height < textureHeight) {
                AddLogLine(L"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
                // Only this face is passed over; the function still returns 0, so the log line is
                // the sole sign that nothing was uploaded.
                continue;
            }
            const int bits = source->format.colorBitDepth;
            // Bytes of one face at colorBitDepth bits per pixel: 256 x 256 at 4 bits is 32768.
            // Face f starts at f times that.
            const size_t faceBytes = size_t(source->width) * source->height * bits / 8;
            if (!source->pixels) continue;
            // The pitch is for a row of blocks, which spans four pixel lines: width * bits / 8 * 4
            // = width * bits / 2. At 256 pixels and 4 bits that is 512 bytes, or 64 blocks of 8.
            UpdateD3D11Subresource(texture, UINT(f), nullptr,
                                   static_cast<const uint8_t*>(source->pixels) + faceBytes * f,
                                   UINT(textureWidth * bits / 2), 0, async);
        }
        return 0;
    }
    // Conversion needs to know the texture's colour layout; without it there is no format to
    // convert to.
    if (!format || !source->pixels) return -1;
    const int bpp = format->bytesPerPixel;
    const int w = destRect->right - destRect->left, h = destRect->bottom - destRect->top;
    if (w < 1 || h < 1) return 0;
    // An extra column is sent only if the rectangle reaches the end of the used part and the
    // texture goes on beyond it. With 100 used pixels in a 128-wide texture, a rectangle ending at
    // 100 uploads 101 columns, while one ending at 60 gets none.
    const bool right = usedWidth < textureWidth && destRect->right == usedWidth;
    const bool down = usedHeight < textureHeight && destRect->bottom == usedHeight;
    const int pitch = (w + (right ? 1 : 0)) * bpp;
    const int rows = h + (down ? 1 : 0);
    Staging staging;
    if (!staging.Get(size_t(pitch) * rows, async,
                     L"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n"))
        return -1;
    uint8_t* block = static_cast<uint8_t*>(staging.data);
    const int rect[4] = {sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom};
    for (int f = 0; f < faces; ++f) {
        // The converted picture starts at the block's first byte, whatever the source rectangle's
        // position; the extra column and row stay unwritten until ExtendTileEdges fills them.
        ConvertImageFormatBlit(block, pitch, format, FacePixels(source, f), source->pitch, &source->format,
                               alpha && alpha->pixels ? FacePixels(alpha, f) : nullptr, alpha ? alpha->pitch : 0,
                               alpha ? &alpha->format : nullptr, rect, transparent,
                               uint32_t(image->transparentColor), 0, 0, edge, 0, 0, 0);
        ExtendTileEdges(block, pitch, bpp, w, h, right, down);
        // Right and bottom are exclusive, so adding 1 takes in exactly the extra column and row.
        // The size must agree with pitch and rows above, or the device would read outside the
        // block.
        D3D11_BOX box = {UINT(destRect->left), UINT(destRect->top), 0, UINT(destRect->right + (right ? 1 : 0)),
                         UINT(destRect->bottom + (down ? 1 : 0)), 1};
        // The next face overwrites the same block, and the staging memory goes away on return, so
        // the call must be done with the pixels when it comes back.
        UpdateD3D11Subresource(texture, UINT(f), &box, block, UINT(pitch), 0, async);
    }
    return 0;
}

// Uploads one tile of an image with several levels. A source that brings enough levels of its own
// and covers the whole texture is sent level by level; otherwise the levels are made here, each by
// halving the one before. Subresources are numbered level + face * levels, as Direct3D 11 orders
// them.
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const GraphImage* image, const IntRect* sourceRect,
                                                        const IntRect* destRect, ID3D11Texture2D* texture,
                                                        int textureWidth, int textureHeight, const BaseImage* source,
                                                        const BaseImage* alpha, const ColorFormat* format,
                                                        int transparent, int edge, int async) {
    const int faces = FaceCount(image), mips = MipCount(image);
    const bool block = IsBlockKind(source->format.kind);
    const bool whole = destRect->left == 0 && destRect->top == 0 && destRect->right == textureWidth &&
                       destRect->bottom == textureHeight;
    const bool covers = source->width >= textureWidth && source->height >= textureHeight;
    // All of these must hold, since the stored levels can only replace whole levels of the
    // texture. A partial rectangle, a smaller source or too few levels leads to the halving path
    // below.
    if (whole && covers && source->mipLevelCount >= mips && source->pixels) {
        // Uncompressed levels in another layout than the texture's (a 24-bit
        // or BGR-ordered file into an RGBA texture) are converted level by
        // level; the rest go up as they are.
        const bool convert = !block && !SamePixelLayout(source->format, format);
        // Sized for the first level, the largest, so the one buffer serves every level and face.
        // It stays empty when nothing has to be converted.
        Staging staging;
        if (convert &&
            !staging.Get(size_t(source->width) * source->height * format->bytesPerPixel, async,
                         L"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n"))
            return -1;
        const uint8_t* at = static_cast<const uint8_t*>(source->pixels);
        for (int f = 0; f < faces; ++f) {
            int w = source->width, h = source->height;
            for (int m = 0; m < mips; ++m) {
                UINT rowBytes, rows;
                if (block) {
                    // A partly filled block still takes a whole one, and a block of 16 pixels
                    // holds bits * 2 bytes. A width of 10 at 4 bits gives 3 blocks of 8, so 24
                    // bytes; rounding down would lose the last columns.
                    rowBytes = UINT((w + 3) / 4 * source->format.colorBitDepth * 2);
                    rows = UINT((h + 3) / 4);
                } else {
                    rowBytes = UINT(w * source->format.bytesPerPixel);
                    rows = UINT(h);
                }
                if (convert) {
                    const int levelRect[4] = {0, 0, w, h};
                    const int pitch = w * format->bytesPerPixel;
                    ConvertImageFormatBlit(staging.data, pitch, format, at, int(rowBytes), &source->format, nullptr, 0,
                                           nullptr, levelRect, transparent, uint32_t(image->transparentColor), 0, 0,
                                           edge, 0, 0, 0);
                    UpdateD3D11Subresource(texture, UINT(m + f * mips), nullptr, staging.data, UINT(pitch), 0, async);
                } else {
                    UpdateD3D11Subresource(texture, UINT(m + f * mips), nullptr, at, rowBytes, 0, async);
                }
                // Steps by the size in the source's layout even when the level was converted,
                // because this pointer walks the source data.
                at += size_t(rowBytes) * rows;
                // Sides are halved rounding down but not below 1, so a 4 x 1 level is followed by
                // 2 x 1 and 1 x 1.
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
            }
        }
        return 0;
    }
    // Blocks that failed the test above cannot be halved as pixels, so they are logged and left
    // out, and 0 is returned.
    if (block) {
        AddLogLine(L"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        return 0;
    }
    if (!format || !source->pixels) return -1;
    const int w = destRect->right - destRect->left, h = destRect->bottom - destRect->top;
    if (w < 1 || h < 1) return 0;
    // Rounds each side up to a power of two, which only sets the buffers' size and row pitch: a
    // 100 x 60 rectangle gets rows of 128 pixels and 64 lines.
    int pw = 1, ph = 1;
    while (pw < w) pw <<= 1;
    while (ph < h) ph <<= 1;
    const int bpp = format->bytesPerPixel;
    const size_t bytes = size_t(pw) * ph * bpp;
    const wchar_t* failure = L"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n";
    Staging staging;
    // Two equal halves in one allocation, because a level cannot be shrunk in place from the
    // buffer it is written to.
    if (!staging.Get(bytes * 2, async, failure)) return -1;
    uint8_t* buffers[2] = {static_cast<uint8_t*>(staging.data), static_cast<uint8_t*>(staging.data) + bytes};
    const int rect[4] = {sourceRect->left, sourceRect->top, sourceRect->right, sourceRect->bottom};
    for (int f = 0; f < faces; ++f) {
        ConvertImageFormatBlit(buffers[0], pw * bpp, format, FacePixels(source, f), source->pitch, &source->format,
                               alpha && alpha->pixels ? FacePixels(alpha, f) : nullptr, alpha ? alpha->pitch : 0,
                               alpha ? &alpha->format : nullptr, rect, transparent,
                               uint32_t(image->transparentColor), 0, 0, edge, 0, 0, 0);
        int lw = w, lh = h;
        for (int m = 0; m < mips; ++m) {
            // The two buffers swap roles at each step: even levels are in the first and odd ones
            // in the second, so the previous level is always in the other one.
            uint8_t* level = buffers[m & 1];
            if (m > 0) {
                // The sizes passed are those of the previous level, so they are halved only after
                // the call. The pitch stays that of the first level all the way down.
                HalveImageForMipMap(format, level, pw * bpp, buffers[(m - 1) & 1], pw * bpp, lw, lh);
                lw = lw > 1 ? lw / 2 : 1;
                lh = lh > 1 ? lh / 2 : 1;
            }
            // The rectangle shrinks with the level by shifting. Small levels can shift to nothing:
            // a right edge of 100 at level 7 gives 0, and the two tests below widen the box to one
            // pixel, since Direct3D ignores an empty box.
            UINT left = UINT(destRect->left >> m), top = UINT(destRect->top >> m);
            UINT rightEdge = UINT(destRect->right >> m), bottom = UINT(destRect->bottom >> m);
            if (rightEdge <= left) rightEdge = left + 1;
            if (bottom <= top) bottom = top + 1;
            D3D11_BOX box = {left, top, 0, rightEdge, bottom, 1};
            UpdateD3D11Subresource(texture, UINT(m + f * mips), &box, level, UINT(pw * bpp), 0, async);
        }
    }
    return 0;
}

// Places an image at x, y in a graph, splitting it over the tiles it touches. Returns 0 for an
// empty rectangle and -1 if a piece fails; pieces sent before the failure stay in their textures.
int Graphics_D3D11_TransferImageToGraph(const IntRect* rect, int x, int y, int graph, const BaseImage* image,
                                        const BaseImage* alpha, int transparent, int edge, int transferMode,
                                        int async) {
    if (!g_D3D11.device) return -1;
    // Vertices queued earlier were meant to be drawn with the old pixels, so they go out before
    // the texture changes.
    Graphics_D3D11_FlushPendingVertices(-1, async);
    const int blockFlag = IsBlockKind(image->format.kind) ? 1 : 0;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (width < 1 || height < 1) return 0;
    GraphRecord* record = GetGraphRecord(graph, async);
    if (!record || !record->image || !record->image->hardware) return -1;
    GraphImage* gi = record->image;
    const int index = gi->formatIndex;
    // An index outside the table gives format 0. What is found here may be null, so the transfer
    // functions check the format before they convert to it.
    const int dxgi = index >= 0 && index < kD3D11TextureFormatCount ? D3D11TextureFormatTable[index] : 0;
    const ColorFormat* format = Graphics_D3D11_GetColorFormatOfDxgiFormat(dxgi);
    // Uploads one piece, choosing the function by the image's number of levels. Only the
    // single-level one is told the used size, as it alone adds the repeated edge.
    auto transfer = [&](const GraphTile* tile, const IntRect& tileRect, const IntRect& sourceRect) -> int {
        const D3D11TileObjects& t = D3D11Tile(*tile);
        if (!t.texture) return -1;
        const int r =
            MipCount(gi) < 2
                ? Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(
                      gi, &sourceRect, &tileRect, t.texture, tile->textureWidth, tile->textureHeight,
                      tile->usedWidth, tile->usedHeight, image, alpha, format, transparent, edge, async)
                : Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(gi, &sourceRect, &tileRect, t.texture,
                                                                    tile->textureWidth, tile->textureHeight, image,
                                                                    alpha, format, transparent, edge, async);
        // A multisampled graph is drawn into through its samples, which are
        // copied over its texture whenever it stops being the draw target:
        // the new pixels go into the samples too, or that copy would take
        // them out of the texture again.
        if (r == 0 && !async && t.multisampleTexture && t.view && t.targetViews && t.targetViews[0]) {
            // The same box serves for reading and writing. The draw reads the plain texture and
            // writes to the samples, which are separate textures, so the device accepts having
            // both bound at once.
            const RECT box = {tileRect.left, tileRect.top, tileRect.right, tileRect.bottom};
            Graphics_D3D11_SimpleBlit(t.texture, t.view, &box, t.texture, t.targetViews[0], &box, 0, 0, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
        }
        return r;
    };
    // Mode 1 goes over the tiles of the whole image. The other modes go over this record's own
    // draw pieces, so a graph that shares an image with others changes just its own part.
    if (transferMode == 1) {
        for (int i = 0; i < gi->tileCount; ++i) {
            IntRect tileRect, sourceRect;
            // A negative result means there is nothing to send to this tile, which is no failure,
            // so the loop goes on.
            if (ComputeTileTransferRect(&gi->tiles[i], rect->left, rect->top, width, height, x, y, &tileRect,
                                        &sourceRect, blockFlag) < 0)
                continue;
            if (transfer(&gi->tiles[i], tileRect, sourceRect) < 0) return -1;
        }
    } else {
        for (int i = 0; i < record->drawInfoCount; ++i) {
            const GraphDrawInfo& info = record->drawInfo[i];
            IntRect tileRect, sourceRect;
            if (ComputeDrawInfoTransferRect(&info, rect->left, rect->top, width, height, x, y, &tileRect, &sourceRect,
                                            blockFlag) < 0)
                continue;
            if (!info.tile || transfer(info.tile, tileRect, sourceRect) < 0) return -1;
        }
    }
    return 0;
}

// Fills the graph's tiles with one colour, given as channels from 0 to 255. Returns 2, and not -1,
// for a graph that is no draw target, so the caller can tell that nothing was cleared because it
// cannot be done this way.
int Graphics_D3D11_ClearGraph(GraphRecord* graph, int red, int green, int blue, int alpha) {
    if (!g_D3D11.device) return -1;
    if (!graph || !graph->image || !graph->image->request.drawTarget) return 2;
    // Without this, shapes queued before the clear would be drawn on top of it.
    FlushPendingVertices(0);
    const float colour[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, alpha / 255.0f};
    const DXGI_FORMAT format = DXGI_FORMAT(D3D11TextureFormatTable[graph->image->formatIndex]);
    for (int i = 0; i < graph->image->tileCount; ++i) {
        const D3D11TileObjects& t = D3D11Tile(graph->image->tiles[i]);
        // Entry 0 is the largest level of the first face; it is the only view cleared.
        if (!t.targetViews || !t.targetViews[0]) continue;
        ClearD3D11RenderTargetView(t.targetViews[0], colour);
        // A multisampled graph's view clears its samples; the texture that
        // a draw of the graph reads takes the colour from them.
        if (t.multisampleTexture && t.texture)
            Graphics_D3D11_ResolveTarget(t.multisampleTexture, t.texture, 0, format);
    }
    return 0;
}

// Copies a rectangle of the draw target into a graph at x, y. A null source record stands for the
// screen. A draw-target graph of another image gets a draw on the device; the remaining cases go
// through a locked copy in memory, which is slower because the processor has to wait for the
// pixels.
int Graphics_D3D11_CopyRectToGraph(GraphRecord* dest, GraphRecord* source, int drawTarget, const IntRect* rect, int x,
                                   int y) {
    if (!g_D3D11.device || !dest || !dest->image) return -1;
    FlushPendingVertices(0);
    // Within one image the device cannot read the texture it draws into:
    // such a copy goes through memory, as one into a graph that is no
    // target does.
    const bool sameImage = source && source->image == dest->image;
    if (!dest->image->request.drawTarget || sameImage) {
        BaseImage locked = {};
        // The lock already cuts out the rectangle, so the transfer after it takes the locked image
        // from 0, 0 with its full width and height.
        if (LockDrawTargetToBaseImage(rect, &locked, drawTarget, 0, 0, 0, 0) < 0) return -1;
        int r = BltBaseImageToGraphCore(0, 0, locked.width, locked.height, x, y, dest->header.handle, &locked,
                                        nullptr, 0, 0, 0, 0);
        // Unlocks before the result is looked at, so a failed transfer does not leave the target
        // locked.
        UnlockDrawTarget();
        return r < 0 ? -1 : 0;
    }
    // The source is picked in this order: the given graph's first tile, the sub back buffer if
    // there is one, and last the main window's own buffer.
    ID3D11Texture2D* fromTexture = nullptr;
    ID3D11ShaderResourceView* fromView = nullptr;
    if (source && source->image && source->image->tileCount > 0) {
        const D3D11TileObjects& s = D3D11Tile(source->image->tiles[0]);
        // A multisampled target is drawn into its samples: they are copied
        // over its texture before the texture is read.
        if (s.multisampleTexture)
            Graphics_D3D11_ResolveTarget(s.multisampleTexture, s.texture, 0,
                                         DXGI_FORMAT(D3D11TextureFormatTable[source->image->formatIndex]));
        fromTexture = s.texture;
        fromView = s.view;
    } else if (g_D3D11SubBackBuffer.texture) {
        // The same rule as for a graph: what was drawn is in the samples, so it is resolved before
        // the plain texture is read.
        if (g_D3D11SubBackBuffer.multisampleTexture)
            D3D11Context_ResolveSubresource(g_D3D11SubBackBuffer.texture, 0, g_D3D11SubBackBuffer.multisampleTexture,
                                            0, g_D3D11SubBackBuffer.format);
        fromTexture = g_D3D11SubBackBuffer.texture;
        fromView = g_D3D11SubBackBuffer.view;
    } else {
        fromTexture = g_D3D11SwapChains[0].buffer;
        fromView = g_D3D11SwapChains[0].bufferView;
    }
    const D3D11TileObjects& d = D3D11Tile(dest->image->tiles[0]);
    // With no view to read from or no target to draw into, the copy is dropped and reported as
    // done.
    if (!fromView || !d.targetViews || !d.targetViews[0]) return 0;
    // A sub-graph's area starts at its place in the image it shares, on
    // either side of the copy.
    const int fromX = source ? source->imageX : 0, fromY = source ? source->imageY : 0;
    // For a sub-graph placed at 64 in its image, a left edge of 10 reads from 74. The screen has
    // no such offset, so it counts from 0.
    RECT from = {fromX + rect->left, fromY + rect->top, fromX + rect->right, fromY + rect->bottom};
    const int left = dest->imageX + x, top = dest->imageY + y;
    // The target rectangle has the source's width and height, so the draw copies pixel for pixel
    // without scaling.
    RECT to = {left, top, left + rect->right - rect->left, top + rect->bottom - rect->top};
    Graphics_D3D11_SimpleBlit(fromTexture, fromView, &from, d.texture, d.targetViews[0], &to, 0, 0, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    // Into a multisampled graph the copy goes to its samples; the texture
    // that a draw of the graph reads takes it from them.
    if (d.multisampleTexture)
        Graphics_D3D11_ResolveTarget(d.multisampleTexture, d.texture, 0,
                                     DXGI_FORMAT(D3D11TextureFormatTable[dest->image->formatIndex]));
    return 0;
}

// Reads one pixel of the current draw target as 0xFFRRGGBB. It flushes the queue and locks the
// target on every call, so it is costly in a loop.
int Graphics_D3D11_GetDrawTargetPixel(int x, int y) {
    FlushPendingVertices(0);
    // The right and bottom edges are exclusive, so this covers exactly one pixel, which then lies
    // at the start of the locked memory.
    IntRect rect = {x, y, x + 1, y + 1};
    BaseImage locked = {};
    if (LockDrawTargetToBaseImage(&rect, &locked, GetDrawTargetHandle(), 0, 0, 0, 0) < 0) return -1;
    const ColorFormat& f = locked.format;
    const uint8_t* p = static_cast<const uint8_t*>(locked.pixels);
    int rgb[3] = {0, 0, 0};
    if (f.floatFlag) {
        for (int c = 0; c < 3; ++c) {
            float value = 1.0f;
            // Channels the format lacks keep the value 1.0 and come out as 255. The first channel
            // is read even if the format gives a count of 0.
            if (c < f.channelCount || (c == 0 && f.channelCount == 0)) {
                if (f.channelBits == 16) {
                    uint16_t half;
                    // Copied byte by byte, since the pixel's address need not be aligned for a
                    // direct read of this type.
                    std::memcpy(&half, p + 2 * c, 2);
                    value = HalfToFloat(half);
                } else {
                    std::memcpy(&value, p + 4 * c, 4);
                }
            }
            // Float targets can hold values outside 0 to 1, so these are clamped first; between
            // them the fraction is cut off, so 0.5 gives 127.
            rgb[c] = value <= 0 ? 0 : value >= 1 ? 255 : int(value * 255);
        }
    } else if (f.bytesPerPixel == 2 || f.bytesPerPixel == 4) {
        uint32_t value = 0;
        // For 2-byte pixels only the low half is filled on a little-endian machine, which is why
        // the value starts at 0.
        std::memcpy(&value, p, size_t(f.bytesPerPixel));
        UnpackColorForFormat(&f, value, &rgb[0], &rgb[1], &rgb[2], nullptr);
    }
    UnlockDrawTarget();
    // The top byte is set to 0xFF whatever alpha the target holds.
    return int(0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]));
}

namespace {
int TableCreate(GraphImage* image, int async) { return Graphics_D3D11_CreateImageTextures(image, async); }
int TableRelease(GraphImage* image) { return Graphics_D3D11_ReleaseImageTextures(image); }
// This back end keeps no work textures, so there is nothing to free, but the entry still has to be
// callable.
int TableReleaseWork() { return 0; }
int TableConversion(const TextureFormatRequest* request, int kind, int alphaKind, int* expandImage,
                    int* expandAlpha) {
    // Same values in another order: the table passes both kinds first, while the check wants each
    // kind next to its own result.
    return Graphics_D3D11_CheckCompressedImageConversion(request, kind, expandImage, alphaKind, expandAlpha);
}
int TableTransfer(const IntRect* rect, int destX, int destY, int graph, const BaseImage* image,
                  const BaseImage* alpha, int blendGraph, int colorKey, int wholeImage, int async) {
    // The table gives blendGraph before colorKey and the transfer takes them the other way round.
    // Both are int, so the compiler would not notice a mix-up. A nonzero wholeImage selects mode
    // 1, the walk over all tiles.
    return Graphics_D3D11_TransferImageToGraph(rect, destX, destY, graph, image, alpha, colorKey, blendGraph,
                                               wholeImage ? 1 : 0, async);
}
int TableClear(int graph, int red, int green, int blue, int alpha) {
    return Graphics_D3D11_ClearGraph(GetGraphRecord(graph, 0), red, green, blue, alpha);
}
int TableCopy(int source, int, int, const IntRect* rect, int destX, int destY, int destGraph) {
    GraphRecord* dest = GetGraphRecord(destGraph, 0);
    // A negative handle means the screen, which the copy expects as a null record. The handle
    // itself is passed on as well, because the path through memory locks the target by handle.
    GraphRecord* from = source >= 0 ? GetGraphRecord(source, 0) : nullptr;
    return Graphics_D3D11_CopyRectToGraph(dest, from, source, rect, destX, destY);
}
} // namespace

// Points the graph code's device calls at the functions above. It has to run before the first
// graph is created, since images made through other entries would not have these objects in their
// slots.
void InstallD3D11GraphDevice() {
    GraphDeviceDispatch.CreateImageTextures = TableCreate;
    GraphDeviceDispatch.ReleaseImageTextures = TableRelease;
    GraphDeviceDispatch.ReleaseWorkTextures = TableReleaseWork;
    GraphDeviceDispatch.QueryTransferConversion = TableConversion;
    GraphDeviceDispatch.TransferBaseImage = TableTransfer;
    GraphDeviceDispatch.ClearGraph = TableClear;
    GraphDeviceDispatch.CopyDrawTargetRect = TableCopy;
}

} // namespace DuZiz
