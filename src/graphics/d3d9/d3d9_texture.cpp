/*
 * Creates and releases the Direct3D textures, face surfaces, samples and depth buffers behind
 * hardware images and shadow maps, and copies base image pixels into them. Creation fills the
 * object slots of an image's tiles, and it has to succeed before a transfer can reach them. A
 * transfer first draws what is pending, then splits the source rectangle over the tiles. Draw
 * targets are fed from staging surfaces, while other images go to the single-level or mip-level
 * routine in a D3D9TextureTransfer. Those routines lock managed textures directly and reach
 * default-pool textures through g_D3D9UploadPool. The post argument is handed on to the device and
 * pool calls.
 */
#include "graphics/d3d9/d3d9_texture.h"
#include "core/library.h"
#include "core/library_thread.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "graphics/base_image.h"
#include "graphics/base_image_ops.h"
#include "graphics/block_decode.h"
#include "graphics/convert_blit.h"
#include "graphics/d3d9/d3d9_api.h"
#include "graphics/d3d9/d3d9_batch.h"
#include "graphics/d3d9/d3d9_blend.h"
#include "graphics/d3d9/d3d9_draw_prep.h"
#include "graphics/d3d9/d3d9_lifecycle.h"
#include "graphics/d3d9/d3d9_startup.h"
#include "graphics/d3d9/d3d9_upload.h"
#include "graphics/d3d9/d3d9_device.h"
#include "graphics/graphics_system_state.h"
#include "model/model_draw.h"
#include <cstring>

namespace DuZiz {

// Looks the image's format index up in the table of the device caps. A null image or an index
// outside the table gives D3DFMT_UNKNOWN, which callers treat as having no usable texture format.
D3DFORMAT D3D9ImageFormat(const GraphImage* image) {
    if (!image || image->formatIndex < 0 || image->formatIndex >= kD3D9TextureFormatSlots) return D3DFMT_UNKNOWN;
    return D3DFORMAT(g_D3D9Caps.TextureFormatTable[image->formatIndex]);
}

namespace {

// Nulls the slot after the release, so that releasing twice does no harm and creation sees the
// slot as empty and fills it again.
void ReleaseSlot(void** slot) {
    if (*slot) ReleaseD3D9Object(static_cast<IUnknown*>(*slot));
    *slot = nullptr;
}

// True when the texture format is the very block format the source's kind names, so blocks can be
// copied unconverted. Kind 3 matches DXT3 and no other; kind 0 or a kind above 5 matches nothing,
// which also keeps the array index in range.
bool IsDxtFormat(D3DFORMAT f, int kind) {
    static const D3DFORMAT kDxt[6] = {D3DFMT_UNKNOWN, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
    return kind >= 1 && kind <= 5 && f == kDxt[kind];
}

bool IsAnyDxt(D3DFORMAT f) {
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}


int FaceCount(const GraphImage* image) { return image->request.cubeMap ? 6 : 1; }

// Locks level `level` of face `face` of the texture (rect null: whole).
HRESULT LockLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, D3DLOCKED_RECT* out, const RECT* rect,
                  DWORD flags, int post) {
    // The cast relies on the cube flag agreeing with how the texture was created. Face is ignored
    // for a plain texture.
    if (cube)
        return LockD3D9CubeTextureRect(static_cast<IDirect3DCubeTexture9*>(texture), D3DCUBEMAP_FACES(face), UINT(level),
                                       out, rect, flags, post);
    return LockD3D9TextureRect(static_cast<IDirect3DTexture9*>(texture), UINT(level), out, rect, flags, post);
}
// The upload pool belongs to the main thread: a loading thread reaches it
// through a posted call, as it does the device.
void* PoolPost(const int& post) { return post ? const_cast<int*>(&post) : nullptr; }

void UnlockLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, int post) {
    if (cube)
        UnlockD3D9CubeTextureRect(static_cast<IDirect3DCubeTexture9*>(texture), D3DCUBEMAP_FACES(face), UINT(level), post);
    else
        UnlockD3D9TextureRect(static_cast<IDirect3DTexture9*>(texture), UINT(level), post);
}

// The surface comes back with a reference of its own, which the caller has to release or keep in a
// slot. A failed call shows up as null, since the result code is not passed on.
IDirect3DSurface9* LevelSurface(IDirect3DBaseTexture9* texture, bool cube, int face, int level, int post) {
    IDirect3DSurface9* s = nullptr;
    if (cube)
        GetD3D9CubeTextureSurface(static_cast<IDirect3DCubeTexture9*>(texture), D3DCUBEMAP_FACES(face), UINT(level), &s,
                                  post);
    else
        GetD3D9TextureSurfaceLevel(static_cast<IDirect3DTexture9*>(texture), UINT(level), &s, post);
    return s;
}

// Start of one face in an image whose faces lie one below the other. With a pitch of 256 and a
// height of 64, face 2 starts at byte 32768. Null is returned for a missing image or missing
// pixels.
const uint8_t* FacePixels(const BaseImage* image, int face) {
    if (!image || !image->pixels) return nullptr;
    const int faces = image->cubeFaceCount > 0 ? image->cubeFaceCount : 1;
    // A face the image does not have falls back to face 0, so a single picture given to a cube map
    // fills all six sides.
    if (face >= faces) face = 0;
    return static_cast<const uint8_t*>(image->pixels) + size_t(face) * size_t(image->pitch) * size_t(image->height);
}

// The blocks of face `face` of a block image: each face holds all of its
// levels, so the faces lie whole blocks of every level apart (a block image
// has no row pitch to step by).
const uint8_t* BlockFacePixels(const BaseImage* image, int face) {
    // Mip levels are part of the step from face to face. A negative size counts as 0, so every
    // face then reads from the start of the pixels.
    const int64_t bytes = BlockImageFaceBytes(image->format.kind, image->width, image->height, image->mipLevelCount);
    return static_cast<const uint8_t*>(image->pixels) + size_t(face) * size_t(bytes < 0 ? 0 : bytes);
}

// Of the transfer it reads only source, alpha, keyColour and redAsAlpha, so callers may leave the
// other fields zero. The source must not be null, the alpha image may be. A negative keyColour
// switches colour keying off. A negative result means the conversion was refused.
int Convert(uint8_t* dst, int pitch, const ColorFormat* format, const D3D9TextureTransfer* t, int face, int dstX,
            int dstY, const IntRect& src) {
    const int rect[4] = {src.left, src.top, src.right, src.bottom};
    const ColorFormat* alphaFormat = t->alpha ? &t->alpha->format : nullptr;
    return ConvertImageFormatBlit(dst, pitch, format, FacePixels(t->source, face), t->source->pitch,
                                  &t->source->format, FacePixels(t->alpha, face), t->alpha ? t->alpha->pitch : 0,
                                  alphaFormat, rect, t->keyColour >= 0 ? 1 : 0, uint32_t(t->keyColour < 0 ? 0 : t->keyColour),
                                  0, 0, t->redAsAlpha, 0, dstX, dstY);
}

constexpr const wchar_t* kBlockTransferRefused = L"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n";
constexpr const wchar_t* kTargetTransferFailed = L"描画可能テクスチャへの画像の転送に失敗しました\n";

// A source the texture's format cannot take (block data into a plain
// texture: the conversion refuses block sources) fails the transfer, so
// that the texture is never left holding another image's bytes.
int RefusedConversion() {
    AddLogLine(kBlockTransferRefused);
    return -1;
}

} // namespace

// Repeats the last column and row of a picture one pixel further out, so that filtering at its
// border blends with the same colour and not with whatever the padding holds. The caller must have
// locked that extra column and row. Pixel sizes other than 2 and 4 bytes are left alone.
void D3D9ReplicateEdges(uint8_t* bits, int pitch, int bpp, int width, int height, int extraColumn, int extraRow) {
    if ((bpp != 2 && bpp != 4) || width < 1 || height < 1) return;
    if (extraColumn)
        for (int y = 0; y < height; ++y) {
            uint8_t* row = bits + size_t(y) * size_t(pitch);
            // With 4 bytes per pixel and a width of 100, bytes 396-399 of the row are copied to
            // 400-403.
            std::memcpy(row + size_t(width) * bpp, row + size_t(width - 1) * bpp, size_t(bpp));
        }
    if (extraRow) {
        std::memcpy(bits + size_t(height) * size_t(pitch), bits + size_t(height - 1) * size_t(pitch),
                    size_t(width) * bpp);
        if (extraColumn) {
            // The corner lies outside both copies above. One row up and one pixel left of it is
            // the last real pixel, so (width, height) takes the colour of (width - 1, height - 1).
            uint8_t* corner = bits + size_t(height) * size_t(pitch) + size_t(width) * bpp;
            std::memcpy(corner, corner - pitch - bpp, size_t(bpp));
        }
    }
}

// Fills the empty object slots of each tile and keeps textures, samples and faces that already
// exist; only the depth buffer is made anew. An image without hardware textures succeeds at once.
// On failure it returns -1 and leaves what was made so far in the slots, where
// Graphics_D3D9_ReleaseImageTextures can find it.
int Graphics_D3D9_CreateImageTextures(GraphImage* image, int post) {
    if (!g_D3D9.device) return -1;
    if (!image || !image->hardware) return 0;
    const D3DFORMAT format = D3D9ImageFormat(image);
    if (format == D3DFMT_UNKNOWN) {
        AddLogLine(L"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    // A Direct3D 9Ex device has no managed pool. The flag is cleared in the image itself because
    // the transfers read it later to decide whether the texture can be locked.
    if (IsDirect3D9ExCreated()) image->request.managed = 0;
    const bool cube = image->request.cubeMap != 0;
    const bool target = image->request.drawTarget != 0;
    const int levels = image->mipLevels > 0 ? image->mipLevels : 1;
    for (int i = 0; i < image->tileCount; ++i) {
        GraphTile& tile = image->tiles[i];
        if (!tile.objects) return -1;
        const UINT w = UINT(tile.textureWidth), h = UINT(tile.textureHeight);
        // Samples and a depth buffer are set up here for plain draw targets only; a cube map
        // target gets neither.
        if (target && !cube) {
            D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
            DWORD quality = 0;
            if (image->request.multisampleCount > 0) {
                type = D3DMULTISAMPLE_TYPE(image->request.multisampleCount);
                quality = image->request.multisampleQuality;
                // Type and quality are passed by address, so the tests below work with the values
                // left after this call and not with the request.
                SelectD3D9MultiSampleType(format, &type, &quality, 0, post);
            }
            if (type != D3DMULTISAMPLE_NONE && !tile.objects[kD3D9TileMultisample]) {
                IDirect3DSurface9* s = nullptr;
                if (FAILED(CreateD3D9RenderTarget(w, h, format, type, quality, FALSE, &s, nullptr, post))) {
                    AddLogLine(L"書き込み専用サーフェスの作成に失敗しました\n");
                    return -1;
                }
                tile.objects[kD3D9TileMultisample] = s;
            }
            const bool screenMultisampled = g_GraphicsSystemState.screen.multisampleCount > 0;
            // A depth buffer must match the multisampling of the target it is used with. The tile
            // therefore gets its own when the image asks for one, or when one of target and screen
            // is multisampled and the other is not: with a multisampled screen and a plain target,
            // false != true creates one.
            if (image->depthBuffer || (type != D3DMULTISAMPLE_NONE) != screenMultisampled) {
                ReleaseSlot(&tile.objects[kD3D9TileDepth]);
                // A depth format outside 0-2 falls back to entry 0 of the table.
                const int d = image->depthFormat >= 0 && image->depthFormat < 3 ? image->depthFormat : 0;
                IDirect3DSurface9* s = nullptr;
                if (FAILED(CreateD3D9DepthStencilSurface(w, h, D3DFORMAT(g_D3D9Caps.D3D9DepthFormatTable[d]), type,
                                                         quality, FALSE, &s, nullptr, post))) {
                    AddLogLine(L"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
                    return -1;
                }
                tile.objects[kD3D9TileDepth] = s;
            } else {
                // Without a need for its own depth buffer the tile must not keep one from an
                // earlier call, so the slot is emptied.
                ReleaseSlot(&tile.objects[kD3D9TileDepth]);
            }
        }
        if (!tile.objects[kD3D9TileTexture]) {
            const DWORD usage = target ? D3DUSAGE_RENDERTARGET : 0;
            // Direct3D 9 accepts render targets in the default pool only, so the managed flag
            // counts just for images that are not drawn to.
            const D3DPOOL pool = image->request.managed && !target ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
            if (cube) {
                IDirect3DCubeTexture9* t = nullptr;
                if (FAILED(CreateD3D9CubeTexture(w, UINT(levels), usage, format, pool, &t, nullptr, post))) {
                    AddLogLine(L"キューブマップテクスチャの作成に失敗しました\n");
                    return -1;
                }
                tile.objects[kD3D9TileTexture] = t;
            } else {
                IDirect3DTexture9* t = nullptr;
                if (FAILED(CreateD3D9Texture(w, h, UINT(levels), usage, format, pool, &t, nullptr, post))) {
                    AddLogLine(L"テクスチャの作成に失敗しました\n");
                    return -1;
                }
                tile.objects[kD3D9TileTexture] = t;
            }
        }
        for (int f = 0; f < (cube ? 6 : 1); ++f) {
            if (tile.objects[kD3D9TileFace0 + f]) continue;
            // Level 0 of each face is kept as a surface for the life of the texture, since copies
            // and drawing address surfaces. A plain texture has the one face 0.
            IDirect3DSurface9* s = LevelSurface(D3D9TileTexture(tile), cube, f, 0, post);
            if (!s) {
                AddLogLine(cube ? L"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n"
                                : L"テクスチャのサーフェスアドレスの取得に失敗しました\n");
                return -1;
            }
            tile.objects[kD3D9TileFace0 + f] = s;
        }
        // A new render target has undefined contents, so its faces are filled with 0. This also
        // happens to a texture kept from an earlier call, so calling creation again wipes a draw
        // target's faces.
        if (target)
            for (int f = 0; f < (cube ? 6 : 1); ++f) ColorFillD3D9Surface(D3D9TileFace(tile, f), nullptr, 0, post);
    }
    return 0;
}

// Empties the slots of all tiles but keeps the tiles themselves, so the textures can be created
// again later. All six face slots are tried whatever the image is, because empty ones are skipped.
// Repeated calls and a null image are harmless.
int Graphics_D3D9_ReleaseImageTextures(GraphImage* image) {
    if (!image) return 0;
    for (int i = 0; i < image->tileCount; ++i) {
        GraphTile& tile = image->tiles[i];
        if (!tile.objects) continue;
        for (int f = 0; f < 6; ++f) ReleaseSlot(&tile.objects[kD3D9TileFace0 + f]);
        ReleaseSlot(&tile.objects[kD3D9TileMultisample]);
        ReleaseSlot(&tile.objects[kD3D9TileDepth]);
        ReleaseSlot(&tile.objects[kD3D9TileTexture]);
    }
    return 0;
}

// Writes one tile rectangle into level 0 of each face. Default-pool textures are filled through a
// pooled surface and a device copy, managed ones by locking them. It returns -1 when a lock or a
// conversion fails. A block format that cannot be copied straight is logged and still returns 0,
// so a caller that must know whether pixels arrived has to look at t->written.
int Graphics_D3D9_TransferSingleLevel(const D3D9TextureTransfer* t) {
    // The pool wait runs the message step; the device stays until the transfer ends.
    D3D9DeviceOperationScope operation(!t->post);
    const GraphImage* image = t->image;
    const bool cube = image->request.cubeMap != 0;
    const D3DFORMAT format = D3D9ImageFormat(image);
    const ColorFormat* cf = Graphics_D3D9_GetColorFormatFromD3DFormat(format);
    // Textures that are not managed lie in the default pool, where they cannot be locked.
    const bool pooled = !image->request.managed;
    const int w = t->tileRect.right - t->tileRect.left, h = t->tileRect.bottom - t->tileRect.top;
    // The border is repeated only where the rectangle reaches the end of the used area and the
    // texture goes on beyond it. With 100 of 128 columns used and a rectangle ending at 100, one
    // more column is locked and written; a rectangle ending at 60 gets none.
    const int extraColumn = t->usedWidth < t->textureWidth && t->tileRect.right == t->usedWidth ? 1 : 0;
    const int extraRow = t->usedHeight < t->textureHeight && t->tileRect.bottom == t->usedHeight ? 1 : 0;
    const RECT lockRect = {t->tileRect.left, t->tileRect.top, t->tileRect.right + extraColumn,
                           t->tileRect.bottom + extraRow};
    for (int face = 0; face < FaceCount(image); ++face) {
        D3DLOCKED_RECT locked = {};
        int poolIndex = -1;
        IDirect3DSurface9* surface = nullptr;
        if (pooled) {
            // The index stands for a claimed pool surface, which every way out of this pass has to
            // give back.
            poolIndex = D3D9AcquireUploadWaiting([&] {
                return Graphics_D3D9_UploadPool_AcquireSurface(t->textureWidth, t->textureHeight, format, PoolPost(t->post));
            });
            surface = poolIndex >= 0 ? g_D3D9UploadPool.surfaces[poolIndex].surface : nullptr;
            // The pooled surface is asked for at the size of the whole texture, so the same
            // rectangle serves for the lock, as source and as destination.
            if (!surface || FAILED(LockD3D9SurfaceRect(surface, &locked, &lockRect, D3DLOCK_DISCARD, t->post))) {
                if (poolIndex >= 0) Graphics_D3D9_UploadPool_ReleaseSurface(poolIndex, PoolPost(t->post));
                AddLogLine(L"テクスチャのロックに失敗しました\n");
                return -1;
            }
        } else if (FAILED(LockLevel(t->texture, cube, face, 0, &locked, &lockRect, 0, t->post))) {
            AddLogLine(L"テクスチャのロックに失敗しました\n");
            return -1;
        }
        uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
        const int kind = t->source->format.kind;
        int converted = 0;
        bool written = false;
        // Measured against the texture and not the used area, because the block copy below writes
        // the complete level from its first block on.
        const bool whole = t->tileRect.left == 0 && t->tileRect.top == 0 && w == t->textureWidth && h == t->textureHeight;
        if (IsDxtFormat(format, kind) && whole) {
            const int rows = (t->textureHeight + 3) / 4;
            // Blocks cover 4x4 pixels and take 8 bytes for kind 1, else 16. A 64x64 texture has 16
            // block rows of 128 or 256 bytes. Rows are copied one by one because the locked pitch
            // may be larger than that.
            const int rowBytes = (t->textureWidth + 3) / 4 * (kind == 1 ? 8 : 16);
            const uint8_t* src = BlockFacePixels(t->source, face);
            const int srcPitch = rowBytes;
            for (int r = 0; r < rows; ++r)
                std::memcpy(bits + size_t(r) * locked.Pitch, src + size_t(r) * srcPitch, size_t(rowBytes));
            written = true;
        } else if (IsAnyDxt(format) || !cf) {
            // The face keeps its contents.
            AddLogLine(kBlockTransferRefused);
        } else {
            // The locked pointer already stands at the corner of the rectangle, hence the
            // destination 0, 0.
            converted = Convert(bits, locked.Pitch, cf, t, face, 0, 0, t->sourceRect);
            written = converted == 0;
            if (written) D3D9ReplicateEdges(bits, locked.Pitch, cf->bytesPerPixel, w, h, extraColumn, extraRow);
        }
        // Is set but never cleared, so one written face is enough to make it 1. The caller has to
        // zero it beforehand.
        if (written && t->written) *t->written = 1;
        if (pooled) {
            // The surface must be unlocked before the device may copy from it.
            UnlockD3D9SurfaceRect(surface, t->post);
            const POINT at = {lockRect.left, lockRect.top};
            // A pooled surface holds whatever its last user left: only
            // what was written here goes to the face.
            if (written) UpdateD3D9Surface(surface, &lockRect, t->faces[face], &at, t->post);
            Graphics_D3D9_UploadPool_ReleaseSurface(poolIndex, PoolPost(t->post));
        } else {
            UnlockLevel(t->texture, cube, face, 0, t->post);
        }
        // Tested only now so that a refused conversion has already given back its lock and its
        // pool surface. Faces done before it keep their new pixels.
        if (converted < 0) return RefusedConversion();
    }
    return 0;
}

// Fills all mip levels of a tile rectangle in one of two ways: ready-made block levels are copied
// as they are, anything else is converted at full size and halved from level to level. As in the
// single-level transfer, a block texture that cannot take the source is logged, left alone and
// reported as 0.
int Graphics_D3D9_TransferMipLevels(const D3D9TextureTransfer* t) {
    // The pool wait runs the message step; the device stays until the transfer ends.
    D3D9DeviceOperationScope operation(!t->post);
    const GraphImage* image = t->image;
    const bool cube = image->request.cubeMap != 0;
    const D3DFORMAT format = D3D9ImageFormat(image);
    const ColorFormat* cf = Graphics_D3D9_GetColorFormatFromD3DFormat(format);
    const bool pooled = !image->request.managed;
    const int levels = image->mipLevels;
    const int w0 = t->tileRect.right - t->tileRect.left, h0 = t->tileRect.bottom - t->tileRect.top;
    const int kind = t->source->format.kind;
    const bool whole = t->tileRect.left == 0 && t->tileRect.top == 0 && w0 == t->textureWidth && h0 == t->textureHeight;
    // A block source with too few levels fails this test and ends at the refusal below, since no
    // smaller levels are calculated for block formats.
    if (IsDxtFormat(format, kind) && whole && t->source->mipLevelCount >= levels) {
        for (int face = 0; face < FaceCount(image); ++face) {
            // From here src runs through the levels of the face, which follow each other without
            // gaps.
            const uint8_t* src = BlockFacePixels(t->source, face);
            int w = t->textureWidth, h = t->textureHeight;
            for (int level = 0; level < levels; ++level) {
                // Rounding up keeps one block for levels smaller than 4 pixels: a height of 2
                // gives (2 + 3) / 4 = 1 row.
                const int rows = (h + 3) / 4, rowBytes = (w + 3) / 4 * (kind == 1 ? 8 : 16);
                // A default-pool texture cannot be locked: its levels go
                // through pooled system-memory surfaces of their size.
                D3DLOCKED_RECT locked = {};
                int poolIndex = -1;
                IDirect3DSurface9* surface = nullptr;
                HRESULT hr;
                if (pooled) {
                    poolIndex = D3D9AcquireUploadWaiting(
                        [&] { return Graphics_D3D9_UploadPool_AcquireSurface(w, h, format, PoolPost(t->post)); });
                    surface = poolIndex >= 0 ? g_D3D9UploadPool.surfaces[poolIndex].surface : nullptr;
                    if (!surface) {
                        AddLogLine(L"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n");
                        return -1;
                    }
                    hr = LockD3D9SurfaceRect(surface, &locked, nullptr, 0, t->post);
                } else {
                    hr = LockLevel(t->texture, cube, face, level, &locked, nullptr, 0, t->post);
                }
                if (FAILED(hr)) {
                    if (poolIndex >= 0) Graphics_D3D9_UploadPool_ReleaseSurface(poolIndex, PoolPost(t->post));
                    AddLogLine(cube ? L"キューブマップミップマップテクスチャのロックに失敗しました\n"
                                    : L"ミップマップテクスチャのロックに失敗しました\n");
                    return -1;
                }
                for (int r = 0; r < rows; ++r)
                    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(r) * locked.Pitch, src + size_t(r) * rowBytes,
                                size_t(rowBytes));
                // Set as soon as one level is in place, so it can be 1 even if a later level
                // fails.
                if (t->written) *t->written = 1;
                // For a 256x256 level of kind 1 this is 64 rows of 512 bytes, 32768 in all; the
                // 128x128 level starts there.
                src += size_t(rows) * rowBytes;
                if (pooled) {
                    UnlockD3D9SurfaceRect(surface, t->post);
                    // Unlike level 0, the smaller levels have no surface kept in the tile, so one
                    // is fetched for the copy and released right after it.
                    IDirect3DSurface9* dst = LevelSurface(t->texture, cube, face, level, t->post);
                    if (dst) {
                        UpdateD3D9Surface(surface, nullptr, dst, nullptr, t->post);
                        ReleaseD3D9Object(dst, t->post);
                    }
                    Graphics_D3D9_UploadPool_ReleaseSurface(poolIndex, PoolPost(t->post));
                } else {
                    UnlockLevel(t->texture, cube, face, level, t->post);
                }
                // Halving rounds down and stops at 1, so a 4x1 level is followed by 2x1 and then
                // 1x1.
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
            }
        }
        return 0;
    }
    if (IsAnyDxt(format) || !cf) {
        // The texture keeps its contents.
        AddLogLine(kBlockTransferRefused);
        return 0;
    }
    // The work picture is as large as the next powers of two: a 100x60 rectangle gets 128x64. All
    // levels use the row pitch of this width, however small they become.
    int pw = 1, ph = 1;
    while (pw < w0) pw <<= 1;
    while (ph < h0) ph <<= 1;
    const int bpp = cf->bytesPerPixel;
    // Bytes of one work picture. Two are allocated, because halving reads one level while it
    // writes the next.
    const size_t half = size_t(pw) * size_t(bpp) * size_t(ph);
    uint8_t* work = static_cast<uint8_t*>(TrackedAlloc(half * 2, __FILE__, __LINE__));
    if (!work) {
        AddLogLine(L"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
        return -1;
    }
    int result = 0;
    for (int face = 0; face < FaceCount(image) && result == 0; ++face) {
        uint8_t* level0 = work;
        const int pitch = pw * bpp;
        // The conversion runs before anything of this face is locked, so a refusal has only the
        // work memory to clean up.
        if (Convert(level0, pitch, cf, t, face, 0, 0, t->sourceRect) < 0) {
            result = RefusedConversion();
            break;
        }
        int w = w0, h = h0;
        uint8_t* cur = level0;
        for (int level = 0; level < levels; ++level) {
            if (level > 0) {
                // The two halves of the work memory take turns: level 1 goes to the second, level
                // 2 back to the first.
                uint8_t* next = cur == work ? work + half : work;
                // Has to come before w and h are halved, as it takes the size of the level it
                // reads.
                HalveImageForMipMap(cf, next, pitch, cur, pitch, w, h);
                cur = next;
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
            }
            // The rectangle shrinks with the level: an edge at 100 lies at 12 on level 3 and at 0
            // on level 7. A side that would vanish is widened to one pixel below, so small levels
            // still receive something.
            RECT r = {t->tileRect.left >> level, t->tileRect.top >> level, t->tileRect.right >> level,
                      t->tileRect.bottom >> level};
            if (r.right <= r.left) r.right = r.left + 1;
            if (r.bottom <= r.top) r.bottom = r.top + 1;
            // Shifting the edges can give one pixel more than halving the size. Edges 3 and 8
            // become 1 and 4 on level 1, 3 pixels wide, while the halved picture has 5 / 2 = 2.
            // The smaller count keeps the copy inside the valid pixels.
            const int rw = int(r.right - r.left) < w ? int(r.right - r.left) : w;
            const int rh = int(r.bottom - r.top) < h ? int(r.bottom - r.top) : h;
            D3DLOCKED_RECT locked = {};
            int poolIndex = -1;
            IDirect3DSurface9* surface = nullptr;
            // Size of the complete texture level, not of the rectangle, so that r addresses the
            // same pixels in the pooled surface as in the level.
            int lw = t->textureWidth >> level, lh = t->textureHeight >> level;
            lw = lw > 0 ? lw : 1;
            lh = lh > 0 ? lh : 1;
            HRESULT hr;
            if (pooled) {
                poolIndex = D3D9AcquireUploadWaiting([&] { return Graphics_D3D9_UploadPool_AcquireSurface(lw, lh, format, PoolPost(t->post)); });
                surface = poolIndex >= 0 ? g_D3D9UploadPool.surfaces[poolIndex].surface : nullptr;
                if (!surface) {
                    AddLogLine(L"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n");
                    // The break leaves just the level loop. The non-zero result then ends the face
                    // loop, and the work memory is still freed.
                    result = -1;
                    break;
                }
                hr = LockD3D9SurfaceRect(surface, &locked, &r, 0, t->post);
            } else {
                hr = LockLevel(t->texture, cube, face, level, &locked, &r, 0, t->post);
            }
            if (FAILED(hr)) {
                if (poolIndex >= 0) Graphics_D3D9_UploadPool_ReleaseSurface(poolIndex, PoolPost(t->post));
                AddLogLine(cube ? L"キューブマップミップマップテクスチャのロックに失敗しました\n"
                                : L"ミップマップテクスチャのロックに失敗しました\n");
                result = -1;
                break;
            }
            for (int y = 0; y < rh; ++y)
                std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch, cur + size_t(y) * pitch,
                            size_t(rw) * bpp);
            if (t->written) *t->written = 1;
            if (pooled) {
                UnlockD3D9SurfaceRect(surface, t->post);
                IDirect3DSurface9* dst = LevelSurface(t->texture, cube, face, level, t->post);
                // The copy lands where it was locked, since surface and level share one coordinate
                // system.
                const POINT at = {r.left, r.top};
                if (dst) {
                    UpdateD3D9Surface(surface, &r, dst, &at, t->post);
                    ReleaseD3D9Object(dst, t->post);
                }
                Graphics_D3D9_UploadPool_ReleaseSurface(poolIndex, PoolPost(t->post));
            } else {
                UnlockLevel(t->texture, cube, face, level, t->post);
            }
        }
    }
    TrackedFree(work);
    return result;
}

// Copies a source rectangle, and optionally an alpha image, to destX, destY of a graph. With
// targetKind 1 the position is worked out against the tiles of the whole image, otherwise against
// the draw infos of this graph. An empty rectangle or a null image counts as done and returns 0; a
// missing device or graph gives -1. Tiles already written before a failure keep their new pixels.
int Graphics_D3D9_TransferImageToGraph(const IntRect* rect, int destX, int destY, int graph, const BaseImage* image,
                                       const BaseImage* alpha, int options, int targetKind, int post) {
    if (!g_D3D9.device) return -1;
    D3D9DeviceOperationScope operation(!post);
    // Drawing that is still batched may use this graph with its old pixels, so it has to reach the
    // device before they change. The same goes for the pending model below.
    Graphics_D3D9_FlushPendingVertices(post ? &post : nullptr);
    if (PendingDrawModel) MDL_FlushPendingDraw();
    if (!rect || !image || rect->right <= rect->left || rect->bottom <= rect->top) return 0;
    GraphRecord* record = GetGraphRecord(graph, post);
    if (!record || !record->image) return -1;
    GraphImage* gi = record->image;
    const D3DFORMAT format = D3D9ImageFormat(gi);
    const ColorFormat* cf = Graphics_D3D9_GetColorFormatFromD3DFormat(format);
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    const int faces = FaceCount(gi);
    // Colour keying needs an alpha channel to write to and gives way to a separate alpha image.
    // The value -1 means no key, which is why the key is cut to 24 bits: 0xFF00FF00 becomes
    // 0x00FF00 and can never be negative.
    const int keyColour =
        (options & kD3D9TransferKeyColour) && cf && cf->alphaMask && !alpha ? (gi->transparentColor & 0xFFFFFF) : -1;
    const int redAsAlpha = (options & kD3D9TransferRedAsAlpha) ? 1 : 0;
    const int tiles = targetKind == 1 ? gi->tileCount : record->drawInfoCount;
    const GraphDrawInfo* infos = GetGraphDrawInfo(record);

    if (gi->request.drawTarget) {
        // A draw target is filled by conversion alone, so a format without a colour layout cannot
        // be served.
        if (!cf) return -1;
        // The transfer rectangle of tile i and the part of `rect` it takes
        // (relative to `rect`); false when the tile gets nothing.
        auto tileRects = [&](int i, GraphTile** tile, IntRect* tr, IntRect* sr) {
            if (targetKind == 1) {
                *tile = &gi->tiles[i];
                if (ComputeTileTransferRect(*tile, 0, 0, width, height, destX, destY, tr, sr, 0) < 0) return false;
            } else {
                *tile = infos[i].tile;
                if (ComputeDrawInfoTransferRect(&infos[i], 0, 0, width, height, destX, destY, tr, sr, 0) < 0)
                    return false;
            }
            return *tile != nullptr;
        };
        // Starts out null so that the clean-up loops can tell which surfaces exist, including one
        // that was created but could not be locked.
        IDirect3DSurface9* staged[6] = {};
        int result = 0;
        int made = 0;
        for (int f = 0; f < faces; ++f) {
            if (FAILED(CreateD3D9OffscreenPlainSurface(UINT(width), UINT(height), format, D3DPOOL_SYSTEMMEM, &staged[f],
                                                       nullptr, post)) || !staged[f])
                break;
            D3DLOCKED_RECT locked = {};
            if (FAILED(LockD3D9SurfaceRect(staged[f], &locked, nullptr, 0, post))) break;
            // The zeroed transfer serves only to carry the fields Convert reads.
            D3D9TextureTransfer t = {};
            t.source = image;
            t.alpha = alpha;
            t.keyColour = keyColour;
            t.redAsAlpha = redAsAlpha;
            // Pixel 0, 0 of the staging surface is the corner of rect. That is why tileRects works
            // from 0, 0 and its source parts can be used on the surface unchanged.
            const int converted = Convert(static_cast<uint8_t*>(locked.pBits), locked.Pitch, cf, &t, f, 0, 0, *rect);
            UnlockD3D9SurfaceRect(staged[f], post);
            if (converted < 0) {
                for (auto* s : staged)
                    if (s) ReleaseD3D9Object(s, post);
                AddLogLine(kTargetTransferFailed);
                return -1;
            }
            ++made;
        }
        // Reached when creating or locking a staging surface failed. The detour handles a single
        // face and a single tile; anything larger is reported as a failure in the next branch.
        if (made != faces && faces == 1 && gi->tileCount == 1 && gi->tiles && D3D9TileTexture(gi->tiles[0])) {
            // No staging surface: a one-tile image takes the rectangle
            // through a system-memory texture of its tile's size instead.
            GraphTile* tile = nullptr;
            IntRect tr, sr;
            IDirect3DTexture9* system = nullptr;
            if (tileRects(0, &tile, &tr, &sr)) {
                if (FAILED(CreateD3D9Texture(UINT(tile->textureWidth), UINT(tile->textureHeight), 1, 0, format,
                                             D3DPOOL_SYSTEMMEM, &system, nullptr, post)) || !system) {
                    system = nullptr;
                    result = -1;
                } else {
                    // The system-memory texture has the size of the tile, and a texture update
                    // keeps positions, so the pixels are placed where they belong in the tile.
                    const RECT at = {tr.left, tr.top, tr.right, tr.bottom};
                    D3DLOCKED_RECT locked = {};
                    if (FAILED(LockD3D9TextureRect(system, 0, &locked, &at, 0, post))) {
                        result = -1;
                    } else {
                        D3D9TextureTransfer t = {};
                        t.source = image;
                        t.alpha = alpha;
                        t.keyColour = keyColour;
                        t.redAsAlpha = redAsAlpha;
                        // Moves the part back into source coordinates: with rect starting at 10
                        // and the part at 5, reading starts at 15.
                        const IntRect part = {rect->left + sr.left, rect->top + sr.top, rect->left + sr.right,
                                              rect->top + sr.bottom};
                        const int converted =
                            Convert(static_cast<uint8_t*>(locked.pBits), locked.Pitch, cf, &t, 0, 0, 0, part);
                        UnlockD3D9TextureRect(system, 0, post);
                        if (converted < 0) {
                            AddLogLine(kTargetTransferFailed);
                            ReleaseD3D9Object(system, post);
                            return -1;
                        }
                        if (FAILED(UpdateD3D9Texture(system, D3D9TileTexture(*tile), post)))
                            result = -1;
                        else if (D3D9TileMultisample(*tile))
                            StretchD3D9Rect(D3D9TileFace(*tile, 0), &at, D3D9TileMultisample(*tile), &at,
                                            D3DTEXF_NONE, post);
                    }
                    ReleaseD3D9Object(system, post);
                }
            }
            if (result < 0) AddLogLine(L"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
        } else if (made != faces) {
            AddLogLine(L"画像転送用のシステムメモリテクスチャの作成に失敗しました\n");
            result = -1;
        } else {
            for (int i = 0; i < tiles; ++i) {
                IntRect tr, sr;
                GraphTile* tile;
                // A tile the rectangle does not touch is no error.
                if (!tileRects(i, &tile, &tr, &sr)) continue;
                const RECT src = {sr.left, sr.top, sr.right, sr.bottom};
                const POINT at = {tr.left, tr.top};
                // One staging surface per face supplies all tiles, each taking its own part of it.
                for (int f = 0; f < faces; ++f) {
                    if (FAILED(UpdateD3D9Surface(staged[f], &src, D3D9TileFace(*tile, f), &at, post)) &&
                        targetKind != 1)
                        AddLogLine(L"描画可能テクスチャへの画像の転送に失敗しました\n");
                    // Drawing goes to the samples, which are copied over the
                    // face when the graph stops being the target; the device
                    // takes no update into samples, so the face's new
                    // rectangle is copied into them.
                    if (D3D9TileMultisample(*tile)) {
                        const RECT r = {tr.left, tr.top, tr.right, tr.bottom};
                        StretchD3D9Rect(D3D9TileFace(*tile, f), &r, D3D9TileMultisample(*tile), &r, D3DTEXF_NONE,
                                        post);
                    }
                }
            }
        }
        // Covers both finished surfaces and one left over from a failed lock.
        for (auto* s : staged)
            if (s) ReleaseD3D9Object(s, post);
        return result;
    }

    // Images that are not draw targets: each tile is handled on its own, and the source rectangle
    // is in image coordinates because the corner of rect is passed in.
    for (int i = 0; i < tiles; ++i) {
        IntRect tr, sr;
        GraphTile* tile;
        if (targetKind == 1) {
            tile = &gi->tiles[i];
            if (ComputeTileTransferRect(tile, rect->left, rect->top, width, height, destX, destY, &tr, &sr, 0) < 0)
                continue;
        } else {
            tile = infos[i].tile;
            if (ComputeDrawInfoTransferRect(&infos[i], rect->left, rect->top, width, height, destX, destY, &tr, &sr,
                                            0) < 0)
                continue;
        }
        if (!tile || !D3D9TileTexture(*tile)) continue;
        // The transfer holds a pointer to this array, so it has to outlive the calls below.
        IDirect3DSurface9* faceSurfaces[6];
        for (int f = 0; f < 6; ++f) faceSurfaces[f] = D3D9TileFace(*tile, f);
        D3D9TextureTransfer t = {gi, D3D9TileTexture(*tile), faceSurfaces, tile->textureWidth, tile->textureHeight,
                                 tile->usedWidth, tile->usedHeight, tr, sr, image, alpha, keyColour, post,
                                 redAsAlpha, nullptr};
        // Compared with the used size, since what lies beyond it is padding. A rectangle covering
        // less must not take the pooled route, which replaces the whole texture and would
        // overwrite the rest of the tile.
        const bool wholeTile = tr.left == 0 && tr.top == 0 && tr.right >= tile->usedWidth && tr.bottom >= tile->usedHeight;
        int poolIndex = -1;
        if (wholeTile && !gi->request.managed) {
            // Fill a pooled system-memory texture of the tile's description
            // and send it whole.
            poolIndex = D3D9AcquireUploadWaiting([&] {
                return Graphics_D3D9_UploadPool_AcquireTexture(gi->request.cubeMap, tile->textureWidth,
                                                               tile->textureHeight,
                                                               gi->mipLevels > 0 ? gi->mipLevels : 1, format,
                                                               PoolPost(post));
            });
            if (poolIndex < 0) return -1;
            t.texture = g_D3D9UploadPool.textures[poolIndex].texture;
            // The changed flag makes the transfer routines lock the pooled texture directly
            // instead of claiming a pool surface for each level. It is set in a copy so that the
            // real image still counts as default pool. The copy has to live until the transfer
            // returns, as t.image points to it.
            GraphImage staged = *gi;
            staged.request.managed = 1;   // the pooled texture is lockable
            t.image = &staged;
            // The pooled texture holds what its last user left: it is sent
            // only when this transfer wrote into it (a refused one leaves
            // the tile as it was).
            int written = 0;
            t.written = &written;
            // An image with fewer than two levels takes the single-level routine, which also
            // repeats the border pixels.
            const int r = gi->mipLevels < 2 ? Graphics_D3D9_TransferSingleLevel(&t) : Graphics_D3D9_TransferMipLevels(&t);
            if (r == 0 && written) UpdateD3D9Texture(t.texture, D3D9TileTexture(*tile), post);
            // Given back before the result is tested, so a failed transfer does not keep the pool
            // texture.
            Graphics_D3D9_UploadPool_ReleaseTexture(poolIndex, PoolPost(post));
            if (r < 0) return -1;
            continue;
        }
        // Partly covered tiles and managed textures are written in place, each routine choosing
        // lock or pool surface by the managed flag of the real image.
        const int r = gi->mipLevels < 2 ? Graphics_D3D9_TransferSingleLevel(&t) : Graphics_D3D9_TransferMipLevels(&t);
        if (r < 0) return -1;
    }
    return 0;
}

// Creates the depth surface and the one-level render target of a shadow map, both size x size, and
// skips those that already exist. On failure it returns -1 and leaves the finished objects in the
// structure for Graphics_D3D9_ReleaseShadowMapTextures.
int Graphics_D3D9_CreateShadowMapTextures(D3D9ShadowMapObjects* m) {
    if (!g_D3D9.device || !m) return -1;
    // Picks the slot in the texture format table: 16 bits take 43 for a float map and 42
    // otherwise, while any other depth takes 44 in both cases.
    m->formatIndex = m->floatFormat ? (m->depthBits == 16 ? 43 : 44) : (m->depthBits == 16 ? 42 : 44);
    m->depthFormatIndex = m->depthBits == 16 ? 0 : 2;
    const D3DFORMAT format = D3DFORMAT(g_D3D9Caps.TextureFormatTable[m->formatIndex]);
    if (format == D3DFMT_UNKNOWN) {
        AddLogLine(L"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
        return -1;
    }
    if (!m->depth &&
        FAILED(CreateD3D9DepthStencilSurface(UINT(m->size), UINT(m->size),
                                             D3DFORMAT(g_D3D9Caps.D3D9DepthFormatTable[m->depthFormatIndex]),
                                             D3DMULTISAMPLE_NONE, 0, FALSE, &m->depth, nullptr))) {
        AddLogLine(L"シャドウマップ用深度サーフェスの作成に失敗しました\n");
        return -1;
    }
    if (!m->texture) {
        // A render target has to lie in the default pool, so this texture can never be locked; it
        // is filled by drawing to its surface.
        if (FAILED(CreateD3D9Texture(UINT(m->size), UINT(m->size), 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                     &m->texture, nullptr))) {
            AddLogLine(L"シャドウマップ用テクスチャの作成に失敗しました\n");
            return -1;
        }
        if (FAILED(GetD3D9TextureSurfaceLevel(m->texture, 0, &m->surface))) {
            AddLogLine(L"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
            return -1;
        }
    }
    return 0;
}

// Clears each pointer after its release, so that a second call does nothing and the textures can
// be created again. A null argument is accepted.
int Graphics_D3D9_ReleaseShadowMapTextures(D3D9ShadowMapObjects* m) {
    if (!m) return 0;
    if (m->depth) ReleaseD3D9Object(m->depth);
    if (m->surface) ReleaseD3D9Object(m->surface);
    if (m->texture) ReleaseD3D9Object(m->texture);
    m->depth = nullptr;
    m->surface = nullptr;
    m->texture = nullptr;
    return 0;
}

} // namespace DuZiz
