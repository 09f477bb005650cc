// Writers of image files for the image loaders' tests and benchmarks:
// Windows bitmaps (any bit count, RLE8/RLE4, bit fields, 40/108/124-byte
// info headers), TGA (true-colour and colour-mapped, RLE, orientation,
// footer), DDS headers around caller-made data, the library's DBIM dump,
// raw BGRA blocks, PNG files built chunk by chunk (any filter per row, IDAT
// split, extra chunks) or through libpng (interlaced), JPEG through libjpeg
// and TIFF through libtiff.
// Pixel values are given top row first, left to right, as the stored
// values of the format (palette indices, packed 16/24/32-bit values).
#pragma once
#include "writers/file_writer.h"
#include <cstdint>
#include <string>
#include <vector>
#include "graphics/base_image.h"

namespace kivo_tools {

struct BmpOptions {
    int width = 1, height = 1;
    int bitCount = 24;
    uint32_t compression = 0;          // 0 plain, 1 RLE8, 2 RLE4, 3 bit fields
    bool topDown = false;
    uint32_t headerSize = 40;          // 40, 108 or 124
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha (bit fields)
    std::vector<uint32_t> palette;     // 0x00RRGGBB; 2^bitCount entries are written
};
Bytes WriteBmp(const BmpOptions& options, const std::vector<uint32_t>& values);

struct TgaOptions {
    int width = 1, height = 1;
    int type = 2;                      // 1, 2, 9, 10
    int depth = 32;                    // pixel depth, or the colour-map entry size
    int firstMapIndex = 0;
    std::vector<uint32_t> colorMap;    // stored entry values
    bool topDown = true;
    bool rightToLeft = false;
    bool footer = false;
    int idLength = 0;
};
Bytes WriteTga(const TgaOptions& options, const std::vector<uint32_t>& values);

struct DdsOptions {
    uint32_t width = 4, height = 4;
    uint32_t flags = 0x1007;
    uint32_t pitch = 0;
    uint32_t mipCount = 0;
    uint32_t pixelFlags = 0x4;
    uint32_t fourCc = 0;
    uint32_t bitCount = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    uint32_t caps = 0x1000;
    uint32_t caps2 = 0;
    int dxgiFormat = -1;               // >= 0: a DX10 extension header follows
};
uint32_t FourCc(const char* text);
Bytes WriteDds(const DdsOptions& options, const Bytes& data);

// The dump of a base image: its head fields, its format as stored, its
// pixels (ComputeBaseImageByteSize bytes, or `dataSize` when given).
Bytes WriteDbim(const DuZiz::BaseImage& image, int64_t dataSize = -1);

// 8-bit: values are 0xAARRGGBB; 16-bit: each channel's 16-bit value is
// (channel << 8 | low), low taken from `lowBytes` (the same for all).
Bytes WriteRawBgra(int width, int height, const std::vector<uint32_t>& argb, bool sixteen = false,
                   uint8_t lowBytes = 0);

struct PngChunk {
    std::string type;
    Bytes data;
};
struct PngRawOptions {
    int width = 1, height = 1, depth = 8, colorType = 6;
    std::vector<int> filters;          // per row (cycled); empty: all 0
    Bytes palette;                     // PLTE data
    Bytes trns;                        // tRNS data (written when not empty)
    int idatParts = 1;                 // the compressed stream split over this many IDATs
    std::vector<PngChunk> before;      // extra chunks before IDAT
    std::vector<PngChunk> after;       // extra chunks after IEND
    int extraRawBytes = 0;             // bytes added to (negative: cut from) the inflated data
};
// `rows`: unfiltered row bytes as PNG stores them, top row first.
Bytes WritePngRaw(const PngRawOptions& options, const std::vector<Bytes>& rows);
// Through libpng; interlace 1 writes Adam7.
Bytes WritePngLib(int width, int height, int depth, int colorType, const std::vector<Bytes>& rows,
                  const Bytes& palette, const Bytes& trns, int interlace);

// Through libjpeg: components 1 (grey), 3 (RGB) or 4 (CMYK, stored as given).
Bytes WriteJpeg(int width, int height, int components, const Bytes& pixels, int quality);
// The coding choices of libjpeg's writer beyond the quality.
struct JpegCoding {
    bool progressive = false;
    bool arithmetic = false;
    int restartRows = 0;               // a restart marker every this many MCU rows
    int lumaSampling = 2;              // the first component's factors (1: 4:4:4, 2: 4:2:0)
};
Bytes WriteJpeg(int width, int height, int components, const Bytes& pixels, int quality, const JpegCoding& coding);
// Through libtiff: RGBA bytes (premultiplied alpha), strips of rowsPerStrip rows.
Bytes WriteTiff(int width, int height, const Bytes& rgba, int rowsPerStrip);

// Through libtiff, any layout its writer takes: the sample bytes are a
// fixed pattern (floats between 0 and 1 for LogLuv, LogL and floating
// samples). A codec libtiff cannot encode (`raw`) gets pattern bytes as
// its stored strips. Fields left at 0 are not written.
struct TiffLayout {
    int width = 9, height = 7;
    int bitsPerSample = 8, samplesPerPixel = 3;
    int photometric = 2;               // PHOTOMETRIC_RGB
    int compression = 1;
    int planar = 1;                    // 1 contiguous, 2 separate planes
    int rowsPerStrip = 3;
    int tileSize = 0;                  // > 0: square tiles of this side
    int subsampling = 0;               // YCbCr: both factors
    int orientation = 0;
    int extraSamples = -1;             // >= 0: one extra sample of this kind
    int predictor = 0;
    int fillOrder = 0;
    int sampleFormat = 0;
    bool raw = false;
    const char* mode = "w";            // "wb" big-endian, "w8" BigTIFF
};
Bytes WriteTiffLayout(const TiffLayout& layout);

} // namespace kivo_tools
