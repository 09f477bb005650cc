// The device side of graphs: the few operations a GPU back end performs on
// graph images. A back end fills GraphDeviceDispatch when its device
// exists and puts the defaults back when it goes; the defaults report that
// there is no device (-1), so the graph code, which takes the hardware form
// only while a GPU interface draws, never reaches them in software.
// Main thread only.
#pragma once
#include "core/base_functions.h"
#include "graphics/base_image.h"

namespace DuZiz {

struct GraphImage;
struct TextureFormatRequest;

struct GraphDeviceTable {
    // Creates / releases the textures of every tile of the image.
    int (*CreateImageTextures)(GraphImage* image, int async);
    int (*ReleaseImageTextures)(GraphImage* image);
    // Releases the back end's cached work textures.
    int (*ReleaseWorkTextures)();
    // Which sources the back end needs expanded to 32 bits first (1 each),
    // for an image whose textures were made from `request`: block data goes
    // up as it is only into a texture of that block format.
    int (*QueryTransferConversion)(const TextureFormatRequest* request, int kind, int alphaKind, int* expandImage,
                                   int* expandAlpha);
    int (*TransferBaseImage)(const IntRect* rect, int destX, int destY, int graph, const BaseImage* image,
                             const BaseImage* alpha, int blendGraph, int colorKey, int wholeImage, int async);
    // 0 or more: cleared; 2: not a draw target; negative: failure.
    int (*ClearGraph)(int graph, int red, int green, int blue, int alpha);
    int (*CopyDrawTargetRect)(int source, int surface, int mipLevel, const IntRect* rect, int destX, int destY,
                              int destGraph);
};

extern GraphDeviceTable GraphDeviceDispatch;
// The defaults (no device).
void ResetGraphDeviceDispatch();

} // namespace DuZiz
