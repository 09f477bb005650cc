// The library's own PNG decoder.
#include "graphics/png_decoder.h"
#include <zlib.h>
#include <cstdlib>
#include <cstring>
#include "data/memory_stream.h"
#include "graphics/image_reader_util.h"

namespace DuZiz {

namespace {
// Decodes a non-interlaced PNG straight from the memory stream's bytes, without copying them. A
// first walk over the chunks finds the header, palette and transparency and adds up the compressed
// bytes; from these the output format is chosen and the sizes are checked. A second walk feeds the
// image data to zlib, which fills one buffer with the filtered rows. Each row is then unfiltered
// in place, because the next row's filter refers to it, and converted to blue-first colour or to
// grey or palette bytes. Whatever is refused returns -1 and is left to the next loader.
constexpr const char* kSourceFile = "ZuDurODuz";
constexpr int64_t kMaxDeflateRatio = 1032;
constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// `data` points into the stream's memory, so a chunk is valid only while the stream lives.
// `length` counts the body alone.
struct Chunk {
    uint32_t length;
    uint32_t type;
    const uint8_t* data;
};

// Packs the letters big-endian to match ReadBe32 on the type field: "IEND" is 0x49454E44.
constexpr uint32_t Tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Walks the chunks from the one after the signature.
class ChunkWalker {
public:
    ChunkWalker(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    // 1: a chunk; 0: the end of the data; -1: broken.
    int Next(Chunk* c) {
        if (pos_ >= size_ || size_ - pos_ < 12) return 0;   // a tail shorter than a chunk ends the walk
        uint32_t length = ReadBe32(data_ + pos_);
        // 12 bytes surround each body: length, type and a trailing check value. Subtracting from
        // size_ instead of adding to pos_ keeps a huge length from wrapping the comparison.
        if (length > size_ - pos_ - 12) return -1;
        c->length = length;
        c->type = ReadBe32(data_ + pos_ + 4);
        c->data = data_ + pos_ + 8;
        pos_ += 12 + length;
        return 1;
    }

private:
    const uint8_t* data_;
    uint32_t size_;
    uint32_t pos_ = 8;
};

// The Paeth predictor of left a, above b and upper left c: with
// p = a + b - c, |p - a| = |b - c|, |p - b| = |a - c|, |p - c| = |a + b - 2c|;
// a wins ties over b and c, b over c.
inline int Paeth(int a, int b, int c) {
    // With a = 10, b = 20, c = 12 the distances are 8, 2 and 6, so b is the predictor. pc must be
    // summed from the signed differences, before they are made positive.
    int pa = b - c, pb = a - c, pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    int pred = a, least = pa;
    if (pb < least) {
        least = pb;
        pred = b;
    }
    return pc < least ? c : pred;
}

// Undoes one row's filter in place; `prev` is the unfiltered row above (a
// row of zeros for the first row). The left neighbour lies BPP bytes back;
// a loop per filter type and pixel size keeps the inner loops free of
// tests. False for an unknown filter type.
template <size_t BPP>
bool UnfilterRow(int type, uint8_t* row, const uint8_t* prev, size_t n) {
    // Sums wrap at 256, as the filters define them: 250 + 10 gives 4. Types 1, 3 and 4 must run
    // from left to right, since they use bytes of the same row that are already unfiltered.
    switch (type) {
    case 0: return true;
    case 1:
        for (size_t i = BPP; i < n; ++i) row[i] = uint8_t(row[i] + row[i - BPP]);
        return true;
    case 2:
        for (size_t i = 0; i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
        return true;
    case 3:
        for (size_t i = 0; i < BPP && i < n; ++i) row[i] = uint8_t(row[i] + (prev[i] >> 1));
        // The sum is taken in more than 8 bits, so 255 and 255 average to 255 instead of losing
        // the carry.
        for (size_t i = BPP; i < n; ++i) row[i] = uint8_t(row[i] + ((unsigned(row[i - BPP]) + prev[i]) >> 1));
        return true;
    case 4:
        // With no left neighbour the predictor is the byte above.
        for (size_t i = 0; i < BPP && i < n; ++i) row[i] = uint8_t(row[i] + prev[i]);
        for (size_t i = BPP; i < n; ++i) row[i] = uint8_t(row[i] + Paeth(row[i - BPP], prev[i], prev[i - BPP]));
        return true;
    default: return false;
    }
}

// The sizes that occur are 1, 2, 3, 4, 6 and 8 bytes; the default stands for 8, RGBA with 16 bits
// a channel.
bool Unfilter(int type, uint8_t* row, const uint8_t* prev, size_t n, size_t bpp) {
    switch (bpp) {
    case 1: return UnfilterRow<1>(type, row, prev, n);
    case 2: return UnfilterRow<2>(type, row, prev, n);
    case 3: return UnfilterRow<3>(type, row, prev, n);
    case 4: return UnfilterRow<4>(type, row, prev, n);
    case 6: return UnfilterRow<6>(type, row, prev, n);
    default: return UnfilterRow<8>(type, row, prev, n);
    }
}

// The 8-bit RGB and RGBA rows, the usual game images: each pixel's bytes
// are unfiltered and stored in the output format in one pass.
template <size_t BPP, class Store>
bool UnfilterAndStore(int type, uint8_t* row, const uint8_t* prev, size_t n, Store store) {
    // The first pixel is handled apart in types 1, 3 and 4 because it has no left neighbour. This
    // relies on n being a non-zero multiple of BPP, as rows of whole 8-bit pixels are. The row is
    // unfiltered in place as well, since it serves as `prev` for the next one.
    size_t x = 0;
    switch (type) {
    case 0:
        for (size_t i = 0; i < n; i += BPP) store(x++, row + i);
        return true;
    case 1:
        store(x++, row);
        for (size_t i = BPP; i < n; i += BPP) {
            for (size_t k = 0; k < BPP; ++k) row[i + k] = uint8_t(row[i + k] + row[i + k - BPP]);
            store(x++, row + i);
        }
        return true;
    case 2:
        for (size_t i = 0; i < n; i += BPP) {
            for (size_t k = 0; k < BPP; ++k) row[i + k] = uint8_t(row[i + k] + prev[i + k]);
            store(x++, row + i);
        }
        return true;
    case 3:
        for (size_t k = 0; k < BPP; ++k) row[k] = uint8_t(row[k] + (prev[k] >> 1));
        store(x++, row);
        for (size_t i = BPP; i < n; i += BPP) {
            for (size_t k = 0; k < BPP; ++k)
                row[i + k] = uint8_t(row[i + k] + ((unsigned(row[i + k - BPP]) + prev[i + k]) >> 1));
            store(x++, row + i);
        }
        return true;
    case 4:
        for (size_t k = 0; k < BPP; ++k) row[k] = uint8_t(row[k] + prev[k]);
        store(x++, row);
        for (size_t i = BPP; i < n; i += BPP) {
            for (size_t k = 0; k < BPP; ++k)
                row[i + k] = uint8_t(row[i + k] + Paeth(row[i + k - BPP], prev[i + k], prev[i + k - BPP]));
            store(x++, row + i);
        }
        return true;
    default: return false;
    }
}

// The key layouts and the two with alpha give 4 bytes a pixel, Rgb 3, Grey and Palette 1; the
// output row must be sized to match.
enum class Layout { Grey, GreyKey, Rgb, RgbKey, Palette, GreyAlpha, Rgba };

struct Decode {
    Layout layout;
    int depth;
    int channels;
    uint8_t key[3];     // transparent grey, or red, green, blue, as compared
};

// One unfiltered row into one output row. A loop per layout and depth.
void ConvertRow(const Decode& d, const uint8_t* src, uint8_t* dst, int width) {
    static const uint8_t kScale1[2] = {0, 255}, kScale2[4] = {0, 85, 170, 255};
    const int step = d.depth == 16 ? 2 : 1;   // the high byte comes first
    switch (d.layout) {
    case Layout::Grey:
    case Layout::Palette:
    case Layout::GreyKey:
        if (d.depth < 8) {
            const int perByte = 8 / d.depth, mask = (1 << d.depth) - 1;
            for (int x = 0; x < width; ++x) {
                // Pixels are packed from the high bits down: at depth 2, x = 1 shifts by 4, so
                // byte 0xE4 gives 2, which is grey 170.
                int v = src[x / perByte] >> (8 - d.depth * (x % perByte + 1)) & mask;
                int grey = d.depth == 1 ? kScale1[v] : d.depth == 2 ? kScale2[v] : v * 17;
                if (d.layout == Layout::Palette) {
                    dst[x] = uint8_t(v);
                } else if (d.layout == Layout::Grey) {
                    dst[x] = uint8_t(grey);
                } else {
                    uint8_t* p = dst + 4 * x;
                    p[0] = p[1] = p[2] = uint8_t(grey);
                    // The key is compared with the value before scaling, the form in which the
                    // file stores it.
                    p[3] = v == d.key[0] ? 0 : 255;
                }
            }
        } else if (d.layout == Layout::GreyKey) {
            for (int x = 0; x < width; ++x) {
                uint8_t g = src[x * step];
                uint8_t* p = dst + 4 * x;
                p[0] = p[1] = p[2] = g;
                p[3] = g == d.key[0] ? 0 : 255;
            }
        } else if (step == 1) {
            std::memcpy(dst, src, size_t(width));
        } else {
            for (int x = 0; x < width; ++x) dst[x] = src[2 * x];
        }
        return;
    case Layout::Rgb:
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = src + 3 * step * x;
            uint8_t* p = dst + 3 * x;
            // Red, green and blue lie `step` bytes apart in the source, red first; the output
            // wants blue first.
            p[0] = s[2 * step];
            p[1] = s[step];
            p[2] = s[0];
        }
        return;
    case Layout::RgbKey:
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = src + 3 * step * x;
            uint8_t r = s[0], g = s[step], b = s[2 * step];
            uint8_t* p = dst + 4 * x;
            p[0] = b;
            p[1] = g;
            p[2] = r;
            p[3] = r == d.key[0] && g == d.key[1] && b == d.key[2] ? 0 : 255;
        }
        return;
    case Layout::GreyAlpha:
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = src + 2 * step * x;
            uint8_t* p = dst + 4 * x;
            p[0] = p[1] = p[2] = s[0];
            p[3] = s[step];
        }
        return;
    case Layout::Rgba:
        if (step == 1) {
            for (int x = 0; x < width; ++x) {
                uint32_t v;
                std::memcpy(&v, src + 4 * x, 4);
                // R G B A in memory -> B G R A: swap the red and blue bytes.
                v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
                std::memcpy(dst + 4 * x, &v, 4);
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const uint8_t* s = src + 8 * x;
                uint8_t* p = dst + 4 * x;
                // Samples take two bytes with the high one first, so the even offsets 4, 2, 0 and
                // 6 pick the high bytes of blue, green, red and alpha.
                p[0] = s[4];
                p[1] = s[2];
                p[2] = s[0];
                p[3] = s[6];
            }
        }
        return;
    }
}
} // namespace

int LoadPngImageFast(LoaderStream* stream, BaseImage* image, int headerOnly) {
    // The cast below is valid only for the library's own memory stream; comparing the read
    // function establishes the handle's type, and other streams are declined.
    if (stream->ops->read != GetMemoryStreamOps()->read) return -1;
    const MemoryStream* ms = static_cast<const MemoryStream*>(stream->handle);
    const uint8_t* data = ms->data;
    uint32_t size = ms->size;
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return -1;

    const uint8_t* ihdr = nullptr;
    const uint8_t* plte = nullptr;
    const uint8_t* trns = nullptr;
    uint32_t plteLength = 0, trnsLength = 0;
    bool hasIdat = false;
    int64_t idatBytes = 0;
    {
        ChunkWalker walk(data, size);
        Chunk c;
        int r;
        while ((r = walk.Next(&c)) == 1) {
            if (c.type == Tag("IEND")) break;
            if (c.type == Tag("IHDR")) {
                // The fields read later reach byte 12, so a shorter header chunk is refused, and
                // so is a second one.
                if (ihdr || c.length < 13) return -1;
                ihdr = c.data;
            } else if (c.type == Tag("PLTE")) {
                if (plte) return -1;
                plte = c.data;
                plteLength = c.length;
            } else if (c.type == Tag("tRNS")) {
                trns = c.data;
                trnsLength = c.length;
            } else if (c.type == Tag("IDAT")) {
                hasIdat = true;
                idatBytes += c.length;
            }
        }
        // Only a broken chunk stops here; data that ends without IEND is accepted if the needed
        // chunks were seen.
        if (r < 0) return -1;
    }
    if (!ihdr || !hasIdat) return -1;
    int64_t width = ReadBe32(ihdr), height = ReadBe32(ihdr + 4);
    int depth = ihdr[8], colorType = ihdr[9];
    // A non-zero last byte means interlacing, which is left to another loader.
    if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) return -1;

    Decode d = {};
    d.depth = depth;
    ColorFormat& f = image->format;
    int outBytes;
    switch (colorType) {
    case 0:
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return -1;
        d.channels = 1;
        if (trns) {
            if (trnsLength < 2) return -1;
            d.layout = Layout::GreyKey;
            // The key is stored in two bytes, high byte first; up to 8 bits the value is in the
            // second.
            d.key[0] = depth == 16 ? trns[0] : trns[1];
            SetColorFormatA8R8G8B8(&f);
            outBytes = 4;
        } else {
            d.layout = Layout::Grey;
            SetColorFormatP8Gray(&f);
            outBytes = 1;
        }
        break;
    case 2:
        if (depth != 8 && depth != 16) return -1;
        d.channels = 3;
        if (trns) {
            if (trnsLength < 6) return -1;
            d.layout = Layout::RgbKey;
            for (int i = 0; i < 3; ++i) d.key[i] = depth == 16 ? trns[2 * i] : trns[2 * i + 1];
            SetColorFormatA8R8G8B8(&f);
            outBytes = 4;
        } else {
            d.layout = Layout::Rgb;
            SetColorFormatR8G8B8(&f);
            outBytes = 3;
        }
        break;
    case 3: {
        if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return -1;
        if (!plte || plteLength / 3 > 256 || plteLength < 3 || (trns && trnsLength > 256)) return -1;
        d.channels = 1;
        d.layout = Layout::Palette;
        SetColorFormatP8RGB332(&f, trns ? 1 : 0);
        int entries = int(plteLength / 3);
        for (int i = 0; i < entries; ++i) {
            f.palette[i][0] = plte[3 * i + 2];
            f.palette[i][1] = plte[3 * i + 1];
            f.palette[i][2] = plte[3 * i];
        }
        f.highestPaletteIndex = entries - 1;
        // Entries past the end of the transparency chunk are opaque: with 2 alpha bytes, entries 2
        // to 255 get 255. Without the chunk all get 0.
        for (int i = 0; i < 256; ++i) f.palette[i][3] = trns ? (uint32_t(i) < trnsLength ? trns[i] : 255) : 0;
        outBytes = 1;
        break;
    }
    case 4:
    case 6:
        if (depth != 8 && depth != 16) return -1;
        d.channels = colorType == 4 ? 2 : 4;
        d.layout = colorType == 4 ? Layout::GreyAlpha : Layout::Rgba;
        SetColorFormatA8R8G8B8(&f);
        outBytes = 4;
        break;
    default: return -1;
    }
    int64_t pixelBytes = CheckedImageBytes(width, height, outBytes);
    int64_t bitsPerPixel = int64_t(depth) * d.channels;
    // Rows fill whole bytes: 10 pixels of 1 bit take 2. Each row also has a filter byte in front,
    // hence rowBytes + 1 in the sizes.
    int64_t rowBytes = (bitsPerPixel * width + 7) / 8;
    if (pixelBytes < 0 || CheckedImageBytes(rowBytes + 1, height, 1) < 0) return -1;
    // Deflate packs at most 1032 bytes into one: image data too short for
    // the rows is refused before the buffers are made.
    if (!headerOnly && (rowBytes + 1) * height > idatBytes * kMaxDeflateRatio + 1024) return -1;
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = int32_t(width * outBytes);
    if (headerOnly) return 0;

    OwnedBuffer pixels, filtered;
    int64_t filteredBytes = (rowBytes + 1) * height;
    if (!pixels.Alloc(pixelBytes, kSourceFile, __LINE__) || !filtered.Alloc(filteredBytes, kSourceFile, __LINE__))
        return -1;

    z_stream z = {};
    if (inflateInit(&z) != Z_OK) return -1;
    z.next_out = filtered.get();
    // The limit checked above keeps this cast from cutting the size; zlib can't write past it.
    z.avail_out = uInt(filteredBytes);
    bool ended = false, broken = false;
    {
        // The image data chunks are pieces of one zlib stream, so the same state continues across
        // them.
        ChunkWalker walk(data, size);
        Chunk c;
        while (!ended && !broken && walk.Next(&c) == 1) {
            if (c.type == Tag("IEND")) break;
            if (c.type != Tag("IDAT") || c.length == 0) continue;
            z.next_in = const_cast<Bytef*>(c.data);
            z.avail_in = c.length;
            while (z.avail_in > 0) {
                // Once the output is full, surplus data makes inflate return something other than
                // Z_OK, which ends the loop as broken.
                int r = inflate(&z, Z_NO_FLUSH);
                if (r == Z_STREAM_END) {
                    ended = true;
                    break;
                }
                if (r != Z_OK) {
                    broken = true;
                    break;
                }
            }
        }
    }
    uLong produced = z.total_out;
    inflateEnd(&z);
    // Fewer bytes would leave rows at the end of the buffer unset, so the count must match
    // exactly.
    if (!ended || broken || int64_t(produced) != filteredBytes) return -1;

    // Filters work on bytes, so pixels under 8 bits use a distance of 1.
    const size_t filterBpp = size_t(bitsPerPixel >= 8 ? bitsPerPixel / 8 : 1);
    OwnedBuffer zeros;
    if (!zeros.Alloc(rowBytes, kSourceFile, __LINE__, true)) return -1;
    // The zero row stands in for the missing row above the first; from then on `prev` is the
    // unfiltered row in `filtered`, past its filter byte.
    const uint8_t* prev = zeros.get();
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = filtered.get() + y * (rowBytes + 1);
        uint8_t* out = pixels.get() + y * width * outBytes;
        if (depth == 8 && d.layout == Layout::Rgba) {
            auto store = [out](size_t x, const uint8_t* p) {
                uint8_t* q = out + 4 * x;
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                q[3] = p[3];
            };
            if (!UnfilterAndStore<4>(row[0], row + 1, prev, size_t(rowBytes), store)) return -1;
        } else if (depth == 8 && d.layout == Layout::Rgb) {
            auto store = [out](size_t x, const uint8_t* p) {
                uint8_t* q = out + 3 * x;
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            };
            if (!UnfilterAndStore<3>(row[0], row + 1, prev, size_t(rowBytes), store)) return -1;
        } else {
            if (!Unfilter(row[0], row + 1, prev, size_t(rowBytes), filterBpp)) return -1;
            ConvertRow(d, row + 1, out, int(width));
        }
        prev = row + 1;
    }
    // Handing over comes last, so that a row with an unknown filter type still frees both buffers.
    image->pixels = pixels.release();
    return 0;
}

} // namespace DuZiz
