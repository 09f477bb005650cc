// Direct3D 9 device objects behind graph images and shadow maps, and the
// transfer of base images into them.
// Each texture tile of a `GraphImage` keeps its nine back-end slots as:
// the texture (flat or cube), the six level-0 face surfaces (only the
// first for a flat texture), the multisample render-target surface and the
// depth-stencil surface.
// A transfer converts the image's pixels into the texture's format, makes
// the lower mip levels by halving, and, where the image covers only part of
// a texture, copies its last column and row into the padding so bilinear
// filtering at the edge samples image colours. Textures that cannot be
// locked (the default pool, every texture of a 9Ex device) are filled
// through pooled system-memory textures and surfaces (compressed mip
// levels too). A render-target image goes through system-memory surfaces
// of the rectangle; when they cannot be had, a one-tile image takes a
// system-memory texture of its tile instead.
// Every failure is logged and reported as -1; objects made so far stay in
// their slots and go with the image.
// Main thread only; the `post` arguments hand device calls of a loading
// thread to the main thread.
#pragma once
#include <d3d9.h>
#include "core/base_functions.h"
#include "graphics/graph/graph_handle.h"

namespace DuZiz {

struct BaseImage;

enum D3D9TileSlot : int {
    kD3D9TileTexture = 0,
    kD3D9TileFace0 = 1,        // faces 0-5 in slots 1-6
    kD3D9TileMultisample = 7,
    kD3D9TileDepth = 8,
};

inline IDirect3DBaseTexture9* D3D9TileTexture(const GraphTile& tile) {
    return tile.objects ? static_cast<IDirect3DBaseTexture9*>(tile.objects[kD3D9TileTexture]) : nullptr;
}
inline IDirect3DSurface9* D3D9TileFace(const GraphTile& tile, int face) {
    return tile.objects ? static_cast<IDirect3DSurface9*>(tile.objects[kD3D9TileFace0 + face]) : nullptr;
}
inline IDirect3DSurface9* D3D9TileMultisample(const GraphTile& tile) {
    return tile.objects ? static_cast<IDirect3DSurface9*>(tile.objects[kD3D9TileMultisample]) : nullptr;
}
inline IDirect3DSurface9* D3D9TileDepth(const GraphTile& tile) {
    return tile.objects ? static_cast<IDirect3DSurface9*>(tile.objects[kD3D9TileDepth]) : nullptr;
}

// The D3DFORMAT of an image's texture-format index (0 when the device has none).
D3DFORMAT D3D9ImageFormat(const GraphImage* image);

int Graphics_D3D9_CreateImageTextures(GraphImage* image, int post);
int Graphics_D3D9_ReleaseImageTextures(GraphImage* image);
// options: kD3D9TransferKeyColour turns the transparent colour into zero
// alpha (only for a texture format with alpha and without a separate alpha
// image); kD3D9TransferRedAsAlpha gives each texel the source's red channel
// as alpha (a blend graph's one channel, which the wipe reads from alpha).
// targetKind 1: the image's texture tiles; else the graph's draw tiles.
constexpr int kD3D9TransferKeyColour = 0x1, kD3D9TransferRedAsAlpha = 0x2;
int Graphics_D3D9_TransferImageToGraph(const IntRect* rect, int destX, int destY, int graph, const BaseImage* image,
                                       const BaseImage* alpha, int options, int targetKind, int post);

// One texture of a transfer: `tileRect` in texture texels, `sourceRect` in
// image pixels (same size); usedWidth/usedHeight the image part of the
// texture (for the edge replication).
struct D3D9TextureTransfer {
    GraphImage* image;
    IDirect3DBaseTexture9* texture;
    IDirect3DSurface9* const* faces;   // level-0 surfaces per face
    int textureWidth, textureHeight;
    int usedWidth, usedHeight;
    IntRect tileRect, sourceRect;
    const BaseImage* source;
    const BaseImage* alpha;
    int keyColour;                     // -1 none, else 0x00RRGGBB made transparent
    int post;
    int redAsAlpha;                    // the source's red channel becomes alpha
    int* written;                      // when set, made 1 once texels were written
};
int Graphics_D3D9_TransferSingleLevel(const D3D9TextureTransfer* t);
int Graphics_D3D9_TransferMipLevels(const D3D9TextureTransfer* t);

// Copies the last written column and row of a locked rectangle into the
// column right of it and the row below it (2- and 4-byte pixels); the
// corner takes its upper-left neighbour.
void D3D9ReplicateEdges(uint8_t* bits, int pitch, int bytesPerPixel, int width, int height, int extraColumn,
                        int extraRow);

// Shadow maps: size, float switch and depth bits in, objects out.
struct D3D9ShadowMapObjects {
    int size;
    int floatFormat;
    int depthBits;
    int formatIndex, depthFormatIndex;
    IDirect3DTexture9* texture;
    IDirect3DSurface9* surface;
    IDirect3DSurface9* depth;
};
int Graphics_D3D9_CreateShadowMapTextures(D3D9ShadowMapObjects* shadowMap);
int Graphics_D3D9_ReleaseShadowMapTextures(D3D9ShadowMapObjects* shadowMap);

} // namespace DuZiz
