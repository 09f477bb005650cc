// Direct3D 11 textures of graph images: creation of every tile's texture,
// views, multisample texture and depth buffer, their release, the transfer
// of base-image pixels into the tiles (with the edge of a partly used
// texture repeated once so that filtering never reads undefined texels,
// and mip levels built by halving), clearing a render-target graph,
// copying a rectangle of the draw target into a graph, and reading one
// pixel of the draw target. Also the graph device table the graph code
// calls while this back end draws.
// Creation and transfer may come with the asynchronous flag: they then
// use tracked memory instead of the shared upload buffer and pass the flag
// to the wrappers. Everything else runs on the main thread.
#pragma once
#include <d3d11.h>
#include <cstdint>

namespace DuZiz {

struct BaseImage;
struct ColorFormat;
struct GraphImage;
struct GraphRecord;
struct IntRect;

int Graphics_D3D11_CreateImageTextures(GraphImage* image, int async);
int Graphics_D3D11_ReleaseImageTextures(GraphImage* image);
int Graphics_D3D11_ReleaseShaderResourceViewBinding(ID3D11ShaderResourceView* view);
// transferMode 1: into the image's tiles; else into the graph's draw-info tiles.
int Graphics_D3D11_TransferImageToGraph(const IntRect* rect, int x, int y, int graph, const BaseImage* image,
                                        const BaseImage* alpha, int transparent, int edge, int transferMode,
                                        int async);
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt(const GraphImage* image, const IntRect* sourceRect,
                                                          const IntRect* destRect, ID3D11Texture2D* texture,
                                                          int textureWidth, int textureHeight, int usedWidth,
                                                          int usedHeight, const BaseImage* source,
                                                          const BaseImage* alpha, const ColorFormat* format,
                                                          int transparent, int edge, int async);
int Graphics_D3D11_BltBmpOrBaseImageToGraph3_MipMapBlt(const GraphImage* image, const IntRect* sourceRect,
                                                        const IntRect* destRect, ID3D11Texture2D* texture,
                                                        int textureWidth, int textureHeight, const BaseImage* source,
                                                        const BaseImage* alpha, const ColorFormat* format,
                                                        int transparent, int edge, int async);
// -1 without device; 2 when the graph is no render target; else 0.
int Graphics_D3D11_ClearGraph(GraphRecord* graph, int red, int green, int blue, int alpha);
int Graphics_D3D11_CopyRectToGraph(GraphRecord* dest, GraphRecord* source, int drawTarget, const IntRect* rect, int x,
                                   int y);
// 0xFFRRGGBB, or -1 when the lock fails.
int Graphics_D3D11_GetDrawTargetPixel(int x, int y);

// Repeats, in a staging block of `rows` rows, the last used column once to
// the right (`right`) and the last used row once below (`down`), and with
// both the corner. The block holds usedWidth (+1) x usedHeight (+1) pixels
// of bytesPerPixel (2 or 4).
void ExtendTileEdges(uint8_t* pixels, int pitch, int bytesPerPixel, int usedWidth, int usedHeight, bool right,
                     bool down);

// Fills / resets the graph code's device table.
void InstallD3D11GraphDevice();

} // namespace DuZiz
