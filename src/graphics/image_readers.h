// The library's own image readers, loaders of the decoding chain: Windows
// bitmaps (all bit depths, RLE8 and RLE4, bit fields, info headers of any
// size from 40 bytes), Truevision TGA (true-colour and colour-mapped, RLE,
// footer), DirectDraw surfaces (Direct3D 9 format numbers, masks, DXT1-5,
// the DX10 header, mip levels and cube maps), the library's own "DBIM"
// dump of a BaseImage and raw "BGRA" blocks.
//
// Each takes the chain's loader stream and a cleared BaseImage and returns
// 0 with a top-down image, or -1 (after freeing what it allocated) for data
// of another format or broken data. Headers, counts, runs, offsets and
// lengths are checked against the data: pixel data shorter than the header
// says is refused, RLE runs and deltas never write outside the image, and
// pixel buffers larger than kMaxImageBytes are refused before allocation.
// Logs only when the system's bitmap conversion fails.
#pragma once
#include "graphics/image_decode_chain.h"

namespace DuZiz {

int LoadBmpImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadTgaImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadDdsImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadDBIMImage(LoaderStream* stream, BaseImage* image, int headerOnly);
int LoadRawBGRAImage(LoaderStream* stream, BaseImage* image, int headerOnly);

} // namespace DuZiz
