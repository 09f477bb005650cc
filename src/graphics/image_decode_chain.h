// The image decoding chain: turns an image file, or an image held in
// memory, into a BaseImage. A load snapshots the load settings, reads the
// file whole through the file layer, wraps the bytes in a memory stream and
// offers it to the loaders in a fixed order until one accepts it (user
// loaders, the library's own readers and codecs, the imaging component
// last); then it applies the load options (mirroring, block decoding,
// transparent colour, premultiplied alpha) and, on request, makes a
// Windows bitmap. Also the alpha companion files ("chara.png" ->
// "chara_a.png") and the conversions between base images and bitmap info
// blocks.
//
// Every loader has the same signature and returns 0 only for data it
// decoded; anything else moves on to the next loader, so a broken file is
// refused by all of them and the load returns -1. Image data is untrusted:
// every loader checks sizes, counts and offsets against the data it holds
// and refuses decoded images larger than kMaxImageBytes before allocating;
// a file larger than that is not read.
// Nothing here logs except the quoted bitmap messages; the graph loader
// reports failures itself. Main thread only (each load owns its snapshot,
// file bytes and stream).
#pragma once
#include <cstdint>
#include "data/stream_function_table.h"
#include "graphics/base_image.h"

struct tagBITMAPINFO;
struct HBITMAP__;

namespace DuZiz {

// Largest decoded pixel buffer a loader makes (width x height x bytes per
// pixel, and every intermediate buffer): 256 MiB, far above any game image,
// far below what a 32-bit process can hold.
constexpr int64_t kMaxImageBytes = int64_t(256) << 20;

// What a loader gets: the memory-stream operations and the stream.
struct LoaderStream {
    const StreamDataOps* ops;
    void* handle;
};

// 0: recognised and decoded; non-zero: not this format, or broken.
using ImageLoaderFn = int (*)(LoaderStream* stream, BaseImage* image, int headerOnly);
using UserImageLoaderFn = int (*)(LoaderStream* stream, BaseImage* image);

constexpr int kMaxUserImageLoaders = 10;

struct ImageLoadSettings {
    UserImageLoaderFn userLoaders[kMaxUserImageLoaders];
    int32_t userLoaderCount;
    int32_t headerOnly;                 // 1: size and format only, no pixels
    StreamFunctionTable streamFunctions;
    StreamDataOps fileStreamOps;
    StreamDataOps memoryStreamOps;
    int32_t premultiplyAlpha;
    int32_t decompressBlockKinds;       // decode DXT results to A8R8G8B8
    int32_t transparentColorEnabled;
    uint32_t transparentColor;          // 0x00RRGGBB
};

// The global load options every snapshot copies.
struct ImageLoadOptions {
    UserImageLoaderFn userLoaders[kMaxUserImageLoaders];
    int32_t userLoaderCount;
    int32_t premultiplyAlpha;
    int32_t decompressBlockKinds;
    int32_t transparentColorEnabled;
    uint32_t transparentColor;          // written by the graph code's key-colour setter
};
extern ImageLoadOptions g_ImageLoadOptions;

// 1 once the imaging factory was attempted at module start: the imaging
// component is then the last loader, else the first.
extern int g_WicLoaderReady;

int SnapshotImageLoadSettings(ImageLoadSettings* settings);
int DecodeImageWithLoaderChain(const ImageLoadSettings* settings, LoaderStream* stream, BaseImage* image);

// fromMemory 0: `fileName` is read through the settings' stream functions;
// 1: `memory`/`memorySize` hold the image. makeBitmap 1: the result goes to
// *bitmapInfo (header and 256 colours, TrackedAlloc) and *bitmapBits
// instead of `image`. 0 or -1.
int DecodeImageToBaseImageCore(const ImageLoadSettings* settings, const wchar_t* fileName, const void* memory,
                               int memorySize, int fromMemory, int makeBitmap, int mirror,
                               int keepTransparentColor, BaseImage* image, tagBITMAPINFO** bitmapInfo,
                               void** bitmapBits);
int DecodeImageToBaseImage(const wchar_t* fileName, const void* memory, int memorySize, int fromMemory,
                           int makeBitmap, BaseImage* image, tagBITMAPINFO** bitmapInfo, void** bitmapBits);

// -1: the main image failed; 0: both loaded; 1: the main image only (no
// alpha asked for, the alpha image failed, or an unknown alpha mode).
// alphaMode 0: the companion file of `fileName`; 1: `alphaMemory`.
int LoadImageWithAlphaImage(const ImageLoadSettings* settings, const wchar_t* fileName, const void* memory,
                            int memorySize, int fromMemory, const void* alphaMemory, int alphaMemorySize,
                            int alphaMode, BaseImage* image, BaseImage* alphaImage, int mirror,
                            int keepTransparentColor);

constexpr int kAlphaFileNameBytes = 3072;
// "_a" inserted before the last "." of the whole name (appended without
// one); always terminated within kAlphaFileNameBytes.
int MakeAlphaImageFileName(const wchar_t* fileName, wchar_t* out);

int MirrorBaseImageHorizontal(BaseImage* image);
uint32_t GetBaseImageFirstPixelColor(const BaseImage* image);

// 1, or -1. Top-down 16, 24 and 32-bit sources with masks are copied; the
// rest is converted by the system into R8G8B8. The caller vouches that
// `bits` holds the rows the header describes.
int ConvertBitmapInfoToBaseImage(const tagBITMAPINFO* info, const void* bits, BaseImage* image);
// 0: *bits is the image's own buffer; 1: a new buffer; -1: no memory.
// `info` must have room for the header and 256 colours.
int ConvertBaseImageToBitmapInfo(const BaseImage* image, tagBITMAPINFO* info, void** bits);
HBITMAP__* CreateDIBGraph(const tagBITMAPINFO* info, const void* bits);
HBITMAP__* CreateDIBFromImageFileCore(const wchar_t* fileName);
HBITMAP__* CreateDIBFromImageFile(const wchar_t* fileName);

int WriteBaseImageJpegFile(const wchar_t* fileName, BaseImage* image, int quality);
int WriteBaseImagePngFile(const wchar_t* fileName, BaseImage* image, int compressionLevel);

} // namespace DuZiz
