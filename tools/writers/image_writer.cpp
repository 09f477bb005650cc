// Image file writers for tests and benchmarks.
#include "writers/image_writer.h"
#include <zlib.h>
#include <png.h>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <tiffio.h>

namespace kivo_tools {

namespace {
void PutBytes(Bytes& out, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
void PutBe32(Bytes& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}
void PutValue(Bytes& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Runs of equal indices as (count, index); other stretches as literals.
Bytes EncodeRleRow(const std::vector<uint8_t>& row, bool rle4) {
    // The row {5,5,5,5,1,2,3,4} becomes 04 05, then 00 04 01 02 03 04. With 4-bit indices it
    // becomes 04 55, then 00 04 12 34; counts are in pixels in both cases.
    Bytes out;
    size_t i = 0, n = row.size();
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 255 && row[i + run] == row[i]) ++run;
        // A run is used from three pixels on, and also for the last one or two pixels of a row,
        // where a literal stretch would be too short.
        if (run >= 3 || n - i < 3) {
            out.push_back(uint8_t(run));
            out.push_back(rle4 ? uint8_t(row[i] << 4 | row[i]) : row[i]);
            i += run;
            continue;
        }
        size_t lit = 0;
        while (i + lit < n && lit < 254) {
            size_t r = 1;
            while (i + lit + r < n && row[i + lit + r] == row[i + lit]) ++r;
            // The stretch stops just before three equal pixels, so that they can go out as a run
            // in the next round; pairs stay inside the stretch.
            if (r >= 3) break;
            ++lit;
        }
        // After a zero byte, the values 0, 1 and 2 mean end of line, end of bitmap and a position
        // jump, so a literal stretch needs at least three pixels.
        if (lit < 3) {
            out.push_back(uint8_t(lit));
            out.push_back(rle4 ? uint8_t(row[i] << 4 | row[i]) : row[i]);
            // a short stretch goes as one-pixel runs
            out.resize(out.size() - 2);
            for (size_t k = 0; k < lit; ++k) {
                out.push_back(1);
                // A run starts with the high nibble, so a single 4-bit pixel needs only that half.
                out.push_back(rle4 ? uint8_t(row[i + k] << 4) : row[i + k]);
            }
            i += lit;
            continue;
        }
        out.push_back(0);
        out.push_back(uint8_t(lit));
        // Two 4-bit pixels share a byte, rounded up: 5 pixels take 3 bytes, with the last low
        // nibble 0.
        size_t bytes = rle4 ? (lit + 1) / 2 : lit;
        for (size_t b = 0; b < bytes; ++b) {
            if (rle4) {
                uint8_t hi = row[i + 2 * b], lo = 2 * b + 1 < lit ? row[i + 2 * b + 1] : 0;
                out.push_back(uint8_t(hi << 4 | lo));
            } else {
                out.push_back(row[i + b]);
            }
        }
        // Literal data must end on a 16-bit boundary; the filler is not part of the count.
        if (bytes & 1) out.push_back(0);
        i += lit;
    }
    return out;
}
} // namespace

// Takes the values row by row from the top and builds the pixel data first, because the headers
// state its size. Values are palette indices up to 8 bits per pixel and packed colours above that.
Bytes WriteBmp(const BmpOptions& o, const std::vector<uint32_t>& values) {
    const int w = o.width, h = o.height;
    Bytes pixels;
    const bool rle = o.compression == 1 || o.compression == 2;
    // Rows are rounded up to whole bytes and then to a multiple of 4: 5 pixels of 24 bits are 15
    // bytes and take 16.
    const size_t stride = ((size_t(w) * o.bitCount + 7) / 8 + 3) & ~size_t(3);
    for (int k = 0; k < h; ++k) {
        // Files run bottom-up by default, so the last image row is stored first unless topDown is
        // set.
        int y = o.topDown ? k : h - 1 - k;
        const uint32_t* row = values.data() + size_t(y) * w;
        if (rle) {
            std::vector<uint8_t> idx(row, row + w);
            Bytes enc = EncodeRleRow(idx, o.compression == 2);
            PutBytes(pixels, enc.data(), enc.size());
            pixels.push_back(0);
            // A zero byte followed by 0 ends a row; followed by 1 it ends the bitmap, which only
            // the last stored row may do.
            pixels.push_back(k == h - 1 ? 1 : 0);
            continue;
        }
        Bytes line(stride, 0);
        for (int x = 0; x < w; ++x) {
            uint32_t v = row[x];
            if (o.bitCount < 8) {
                int perByte = 8 / o.bitCount;
                // The leftmost pixel takes the highest bits: with 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0. Values must fit bitCount, as larger ones would spill into their
                // neighbours.
                line[x / perByte] |= uint8_t(v << (8 - o.bitCount * (x % perByte + 1)));
            } else {
                for (int b = 0; b < o.bitCount / 8; ++b) line[size_t(x) * (o.bitCount / 8) + b] = uint8_t(v >> (8 * b));
            }
        }
        PutBytes(pixels, line.data(), line.size());
    }
    Bytes info;
    PutU32(info, o.headerSize);
    PutU32(info, uint32_t(w));
    // A negative height is how the format marks top-down rows.
    PutU32(info, uint32_t(o.topDown ? -h : h));
    PutU16(info, 1);
    PutU16(info, uint16_t(o.bitCount));
    PutU32(info, o.compression);
    PutU32(info, uint32_t(pixels.size()));
    PutU32(info, 2835);
    PutU32(info, 2835);
    PutU32(info, 0);
    PutU32(info, 0);
    if (o.headerSize > 40) {
        for (int i = 0; i < 4; ++i) PutU32(info, o.masks[i]);
        // Longer headers hold the masks inside themselves; this cuts or zero-fills the header to
        // exactly the size it declares.
        info.resize(o.headerSize, 0);
    } else if (o.compression == 3) {
        // With the 40-byte header the three masks follow it and lie outside its stated size.
        for (int i = 0; i < 3; ++i) PutU32(info, o.masks[i]);
    }
    if (o.bitCount <= 8) {
        // The full table for the bit depth is written, with 0 for missing colours, since the
        // header's colour count of 0 means all of them.
        for (int i = 0; i < (1 << o.bitCount); ++i) PutU32(info, i < int(o.palette.size()) ? o.palette[i] : 0);
    }
    Bytes out = {'B', 'M'};
    PutU32(out, uint32_t(14 + info.size() + pixels.size()));
    PutU32(out, 0);
    // The pixels start after the 14-byte file header, the info header, any masks and the palette,
    // all of which are in info by now.
    PutU32(out, uint32_t(14 + info.size()));
    PutBytes(out, info.data(), info.size());
    PutBytes(out, pixels.data(), pixels.size());
    return out;
}

Bytes WriteTga(const TgaOptions& o, const std::vector<uint32_t>& values) {
    const bool mapped = o.type == 1 || o.type == 9;
    // For mapped types, depth describes the colour map entries while each pixel is a one-byte
    // index.
    const int unit = mapped ? 1 : o.depth / 8;
    Bytes out;
    PutU8(out, uint8_t(o.idLength));
    PutU8(out, mapped ? 1 : 0);
    PutU8(out, uint8_t(o.type));
    PutU16(out, uint16_t(o.firstMapIndex));
    PutU16(out, uint16_t(o.colorMap.size()));
    PutU8(out, uint8_t(mapped ? o.depth : 0));
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, uint16_t(o.width));
    PutU16(out, uint16_t(o.height));
    PutU8(out, uint8_t(mapped ? 8 : o.depth));
    // Bit 0x20 says that the first stored row is the top one, bit 0x10 that pixels run from right
    // to left.
    PutU8(out, uint8_t((o.topDown ? 0x20 : 0) | (o.rightToLeft ? 0x10 : 0)));
    for (int i = 0; i < o.idLength; ++i) out.push_back(uint8_t('a' + i % 26));
    for (uint32_t e : o.colorMap) PutValue(out, e, o.depth / 8);
    // Pixels are first put into file order, so that the coding below works on one flat sequence
    // and a packet may cross a row's end.
    std::vector<uint32_t> stored;
    for (int k = 0; k < o.height; ++k) {
        int y = o.topDown ? k : o.height - 1 - k;
        for (int j = 0; j < o.width; ++j) {
            int x = o.rightToLeft ? o.width - 1 - j : j;
            stored.push_back(values[size_t(y) * o.width + x]);
        }
    }
    if (o.type == 1 || o.type == 2) {
        for (uint32_t v : stored) PutValue(out, v, unit);
    } else {
        size_t i = 0;
        while (i < stored.size()) {
            size_t run = 1;
            while (i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) ++run;
            if (run >= 2) {
                // The top bit marks a run and the low seven bits hold the length less one, hence
                // the limit of 128. Values 7,7,7,1,2,2 give 0x82 with 7, 0x00 with 1, and 0x81
                // with 2.
                PutU8(out, uint8_t(0x80 | (run - 1)));
                PutValue(out, stored[i], unit);
                i += run;
            } else {
                size_t lit = 1;
                // A literal packet grows until the next pixel would begin a pair, which is left
                // for a run packet.
                while (i + lit < stored.size() && lit < 128 &&
                       !(i + lit + 1 < stored.size() && stored[i + lit + 1] == stored[i + lit]))
                    ++lit;
                PutU8(out, uint8_t(lit - 1));
                for (size_t k = 0; k < lit; ++k) PutValue(out, stored[i + k], unit);
                i += lit;
            }
        }
    }
    if (o.footer) {
        PutU32(out, 0);
        PutU32(out, 0);
        // The 18 bytes include the string's terminating zero; the two zero offsets before it mean
        // that there is no extension or developer area.
        PutBytes(out, "TRUEVISION-XFILE.", 18);
    }
    return out;
}

// The first letter lands in the low byte, so PutU32 writes the four letters in reading order.
uint32_t FourCc(const char* t) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

Bytes WriteDds(const DdsOptions& o, const Bytes& data) {
    Bytes out = {'D', 'D', 'S', ' '};
    // The header size does not count the four magic bytes before it.
    PutU32(out, 124);
    PutU32(out, o.flags);
    PutU32(out, o.height);
    PutU32(out, o.width);
    PutU32(out, o.pitch);
    PutU32(out, 0);               // depth
    PutU32(out, o.mipCount);
    for (int i = 0; i < 11; ++i) PutU32(out, 0);
    PutU32(out, 32);              // pixel format size
    PutU32(out, o.pixelFlags);
    // A dxgiFormat of 0 or more overrides fourCc and announces the extra header written further
    // down.
    PutU32(out, o.dxgiFormat >= 0 ? FourCc("DX10") : o.fourCc);
    PutU32(out, o.bitCount);
    for (int i = 0; i < 4; ++i) PutU32(out, o.masks[i]);
    PutU32(out, o.caps);
    PutU32(out, o.caps2);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    if (o.dxgiFormat >= 0) {
        // The extra header holds the format, dimension 3 for a 2D texture, no flags, an array of
        // one and no alpha mode.
        PutU32(out, uint32_t(o.dxgiFormat));
        PutU32(out, 3);
        PutU32(out, 0);
        PutU32(out, 1);
        PutU32(out, 0);
    }
    PutBytes(out, data.data(), data.size());
    return out;
}

// A dataSize of 0 or more replaces the computed size in the header, so the stated size can differ
// from the pixels the image has. A negative one means that the size is computed.
Bytes WriteDbim(const DuZiz::BaseImage& image, int64_t dataSize) {
    const DuZiz::ColorFormat& f = image.format;
    Bytes out = {'D', 'B', 'I', 'M'};
    PutU32(out, uint32_t(image.width));
    PutU32(out, uint32_t(image.height));
    PutU32(out, uint32_t(image.pitch));
    PutU32(out, uint32_t(image.mipLevelCount));
    PutU32(out, uint32_t(image.cubeFaceCount));
    size_t offsetAt = out.size();
    PutU32(out, 0);
    int64_t size = dataSize >= 0 ? dataSize : DuZiz::ComputeBaseImageByteSize(&image);
    PutU32(out, uint32_t(size));
    PutU32(out, uint32_t(uint64_t(size) >> 32));
    const uint8_t* head = reinterpret_cast<const uint8_t*>(&f);
    // The format goes out as it lies in memory, so these byte counts depend on the member layout
    // of ColorFormat.
    PutBytes(out, head, 5);
    if (f.kind == 0 && (f.channelBits == 0 || f.channelCount == 0)) {
        PutBytes(out, head + 5, 31);
        if (f.colorBitDepth <= 8) {
            PutU32(out, uint32_t(f.highestPaletteIndex));
            // One 4-byte colour for each possible index: a depth of 8 gives 1024 bytes, a depth of
            // 4 gives 64.
            PutBytes(out, f.palette, size_t(4) << f.colorBitDepth);
        }
    }
    uint32_t offset = uint32_t(out.size());
    // The data offset varies with the optional format and palette parts, so its placeholder is
    // filled in once they are written.
    std::memcpy(out.data() + offsetAt, &offset, 4);
    size_t have = image.pixels ? size_t(DuZiz::ComputeBaseImageByteSize(&image)) : 0;
    // Copies no more than the image holds and no more than the stated size; an image without
    // pixels adds nothing.
    PutBytes(out, image.pixels, have < size_t(size) ? have : size_t(size));
    return out;
}

Bytes WriteRawBgra(int width, int height, const std::vector<uint32_t>& argb, bool sixteen, uint8_t lowBytes) {
    Bytes out = {'B', 'G', 'R', 'A'};
    PutU32(out, sixteen ? 0x10101010 : 0x08080808);
    PutU32(out, uint32_t(width));
    PutU32(out, uint32_t(height));
    for (uint32_t v : argb) {
        const uint8_t ch[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        for (uint8_t c : ch) {
            if (sixteen) {
                // The 8-bit channel becomes the high byte of a little-endian 16-bit value: channel
                // 0x80 with lowBytes 0x01 gives 0x8001.
                out.push_back(lowBytes);
                out.push_back(c);
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

namespace {
void PutChunk(Bytes& out, const std::string& type, const Bytes& data) {
    PutBe32(out, uint32_t(data.size()));
    // Taken after the length, because the checksum covers the type and the data but not the
    // length.
    size_t start = out.size();
    PutBytes(out, type.data(), 4);
    PutBytes(out, data.data(), data.size());
    PutBe32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

int Paeth(int a, int b, int c) {
    // The distances from a + b - c pick the nearest neighbour, with ties going to a, then b. For a
    // = 10, b = 20, c = 10 the estimate is 20, so b is taken. Decoders rely on this tie order.
    int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}
} // namespace

// Builds the chunks by hand, so callers control the filters, the IDAT split and the surrounding
// chunks. The rows must already be packed for the depth and colour type; their sizes are not
// compared with the width.
Bytes WritePngRaw(const PngRawOptions& o, const std::vector<Bytes>& rows) {
    static const int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    // Distance in bytes to the pixel on the left, at least 1: one 1-bit grey channel gives (1 + 7)
    // / 8 = 1.
    int bpp = (o.depth * kChannels[o.colorType] + 7) / 8;
    Bytes raw;
    for (size_t y = 0; y < rows.size(); ++y) {
        // The filter list repeats down the image: {0, 2} leaves even rows unfiltered and predicts
        // odd ones from the row above.
        int filter = o.filters.empty() ? 0 : o.filters[y % o.filters.size()];
        raw.push_back(uint8_t(filter));
        const Bytes& r = rows[y];
        for (size_t i = 0; i < r.size(); ++i) {
            // Neighbours come from the unfiltered rows, which is what a decoder has rebuilt at
            // that point; outside the image they count as 0. Each row needs a predecessor at least
            // as long as itself.
            int a = i >= size_t(bpp) ? r[i - bpp] : 0, b = y ? rows[y - 1][i] : 0;
            int c = y && i >= size_t(bpp) ? rows[y - 1][i - bpp] : 0;
            int pred = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : filter == 4 ? Paeth(a, b, c) : 0;
            // The difference wraps to a byte: 3 less a prediction of 5 is stored as 254.
            raw.push_back(uint8_t(r[i] - pred));
        }
    }
    if (o.extraRawBytes > 0) raw.resize(raw.size() + size_t(o.extraRawBytes), 0);
    // A negative count cuts bytes off the end before packing and must not exceed what is there.
    if (o.extraRawBytes < 0) raw.resize(raw.size() - size_t(-o.extraRawBytes));
    uLongf packedSize = compressBound(uLong(raw.size()));
    Bytes packed(packedSize);
    compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6);
    // compress2 replaced the bound in packedSize with the real length.
    packed.resize(packedSize);

    Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
    Bytes ihdr;
    PutBe32(ihdr, uint32_t(o.width));
    PutBe32(ihdr, uint32_t(o.height));
    ihdr.push_back(uint8_t(o.depth));
    ihdr.push_back(uint8_t(o.colorType));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    PutChunk(out, "IHDR", ihdr);
    for (const PngChunk& c : o.before) PutChunk(out, c.type, c.data);
    if (!o.palette.empty()) PutChunk(out, "PLTE", o.palette);
    if (!o.trns.empty()) PutChunk(out, "tRNS", o.trns);
    size_t parts = o.idatParts < 1 ? 1 : size_t(o.idatParts);
    // Rounded up, so 10 bytes in 4 parts go as 3, 3, 3 and 1. Very short data can yield fewer
    // chunks than asked for.
    size_t per = (packed.size() + parts - 1) / parts;
    for (size_t at = 0; at < packed.size(); at += per)
        PutChunk(out, "IDAT", Bytes(packed.begin() + at, packed.begin() + std::min(packed.size(), at + per)));
    PutChunk(out, "IEND", {});
    for (const PngChunk& c : o.after) PutChunk(out, c.type, c.data);
    return out;
}

namespace {
void PngAppend(png_structp png, png_bytep data, png_size_t length) {
    PutBytes(*static_cast<Bytes*>(png_get_io_ptr(png)), data, length);
}
// A real function is needed because libpng would otherwise flush the stream as a C file, and here
// it is a byte vector.
void PngNoFlush(png_structp) {}
} // namespace

// Encodes through libpng, which picks the filters and does the interlacing; an empty result means
// that the library reported an error.
Bytes WritePngLib(int width, int height, int depth, int colorType, const std::vector<Bytes>& rows,
                  const Bytes& palette, const Bytes& trns, int interlace) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this must be set up before the calls that
    // follow.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, &PngAppend, &PngNoFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colorType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    // Three bytes make a colour; one or two left over at the end are ignored.
    for (size_t i = 0; i + 2 < palette.size(); i += 3) plte.push_back({palette[i], palette[i + 1], palette[i + 2]});
    if (!plte.empty()) png_set_PLTE(png, info, plte.data(), int(plte.size()));
    if (!trns.empty()) {
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            // For palette images trns is a list of alpha values, one per palette entry from the
            // first on.
            png_set_tRNS(png, info, trns.data(), int(trns.size()), nullptr);
        } else {
            png_color_16 key = {};
            // Otherwise it is a single transparent colour in big-endian 16-bit samples, so grey
            // needs 2 bytes and RGB needs 6.
            auto v = [&](size_t i) { return png_uint_16(trns[i] << 8 | trns[i + 1]); };
            if (colorType == PNG_COLOR_TYPE_GRAY) {
                key.gray = v(0);
            } else {
                key.red = v(0);
                key.green = v(2);
                key.blue = v(4);
            }
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    // Writes the chunks that precede the pixels, so the palette and transparency must be set by
    // now.
    png_write_info(png, info);
    std::vector<png_bytep> pointers;
    for (const Bytes& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes WriteJpeg(int width, int height, int components, const Bytes& pixels, int quality) {
    return WriteJpeg(width, height, components, pixels, quality, JpegCoding());
}

// Compresses tightly packed 8-bit rows of 1, 3 or 4 components in memory. The standard error
// handler is used, which ends the process on a fatal library error.
Bytes WriteJpeg(int width, int height, int components, const Bytes& pixels, int quality, const JpegCoding& coding) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    // Starting from null and 0 makes the library allocate the output itself and grow it as needed.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on the input colour space set above and would overwrite the adjustments
    // below, so the call belongs between them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (coding.progressive) jpeg_simple_progression(&info);
    info.arith_code = coding.arithmetic ? TRUE : FALSE;
    info.restart_in_rows = coding.restartRows;
    if (components > 1) {
        // For RGB input, component 0 is the luma. A factor of 2 against 1 for the others halves
        // the colour resolution in both directions, while 1 keeps it full.
        info.comp_info[0].h_samp_factor = coding.lumaSampling;
        info.comp_info[0].v_samp_factor = coding.lumaSampling;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Finishing flushes the last data and sets the final buffer and size, so the copy must come
    // after it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    // Destroying the compressor leaves this buffer to the caller.
    free(buffer);
    return out;
}

namespace {
// A growable file in memory for libtiff's client callbacks. Reads and writes share one position,
// as in a real file.
struct TiffSink {
    Bytes data;
    size_t pos = 0;
};
tmsize_t SinkRead(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<TiffSink*>(h);
    // Clamping the position first keeps the subtraction from wrapping when a seek went past the
    // end; such a read returns 0 bytes.
    size_t k = std::min(size_t(n), s->data.size() - std::min(s->pos, s->data.size()));
    std::memcpy(buf, s->data.data() + s->pos, k);
    s->pos += k;
    return tmsize_t(k);
}
tmsize_t SinkWrite(thandle_t h, void* buf, tmsize_t n) {
    auto* s = static_cast<TiffSink*>(h);
    // Writing past the end grows the data and fills any gap with zeros, while overwriting earlier
    // bytes keeps the size.
    if (s->pos + size_t(n) > s->data.size()) s->data.resize(s->pos + size_t(n));
    std::memcpy(s->data.data() + s->pos, buf, size_t(n));
    s->pos += size_t(n);
    return n;
}
toff_t SinkSeek(thandle_t h, toff_t off, int whence) {
    auto* s = static_cast<TiffSink*>(h);
    size_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->data.size() : 0;
    // Seeking alone does not grow the data; a later write does.
    s->pos = base + size_t(off);
    return s->pos;
}
int SinkClose(thandle_t) { return 0; }
toff_t SinkSize(thandle_t h) { return static_cast<TiffSink*>(h)->data.size(); }
// Returning 0 declines memory mapping, so the library uses the read callback instead.
int SinkMap(thandle_t, void**, toff_t*) { return 0; }
void SinkUnmap(thandle_t, void*, toff_t) {}
} // namespace

// Writes 8-bit RGBA rows, top row first, with the fourth sample marked as premultiplied alpha.
Bytes WriteTiff(int width, int height, const Bytes& rgba, int rowsPerStrip) {
    TiffSink sink;
    TIFF* t = TIFFClientOpen("fixture", "w", &sink, &SinkRead, &SinkWrite, &SinkSeek, &SinkClose, &SinkSize,
                             &SinkMap, &SinkUnmap);
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(rowsPerStrip));
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t*>(rgba.data() + size_t(y) * width * 4), uint32_t(y), 0);
    // Closing writes out the pending strip and the directory into the sink, so the data is
    // complete only afterwards.
    TIFFClose(t);
    return sink.data;
}

// Makes a file from a description of its layout, filled with a computed pattern instead of caller
// pixels. The tags come first, because the block size and count are worked out from them.
Bytes WriteTiffLayout(const TiffLayout& l) {
    TiffSink sink;
    TIFF* t = TIFFClientOpen("fixture", l.mode, &sink, &SinkRead, &SinkWrite, &SinkSeek, &SinkClose, &SinkSize,
                             &SinkMap, &SinkUnmap);
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(l.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(l.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(l.bitsPerSample));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(l.samplesPerPixel));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(l.photometric));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(l.compression));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(l.planar));
    if (l.sampleFormat) TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, uint16_t(l.sampleFormat));
    // Here a negative value means leaving the tag out, because 0 is a valid kind of extra sample;
    // the optional tags below use 0 for that.
    if (l.extraSamples >= 0) {
        uint16_t extra = uint16_t(l.extraSamples);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (l.subsampling) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(l.subsampling), uint16_t(l.subsampling));
    if (l.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(l.orientation));
    // The predictor tag belongs to the codec, so the compression must already be set.
    if (l.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, uint16_t(l.predictor));
    if (l.fillOrder) TIFFSetField(t, TIFFTAG_FILLORDER, uint16_t(l.fillOrder));
    if (l.photometric == PHOTOMETRIC_LOGLUV || l.photometric == PHOTOMETRIC_LOGL)
        TIFFSetField(t, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    if (l.photometric == PHOTOMETRIC_PALETTE) {
        // Each channel needs one entry per possible index. The products wrap to 16 bits: index 16
        // in the first channel gives 65584 - 65536 = 48.
        std::vector<uint16_t> map[3];
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 1 << l.bitsPerSample; ++i) map[c].push_back(uint16_t(i * (4099 + c * 977)));
        TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    }
    if (l.tileSize > 0) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, uint32_t(l.tileSize));
        TIFFSetField(t, TIFFTAG_TILELENGTH, uint32_t(l.tileSize));
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(l.rowsPerStrip));
    }
    const bool floats = l.photometric == PHOTOMETRIC_LOGLUV || l.photometric == PHOTOMETRIC_LOGL ||
                        l.sampleFormat == SAMPLEFORMAT_IEEEFP;
    const bool tiled = TIFFIsTiled(t) != 0;
    tmsize_t blockSize = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
    // With separate planes the count covers the blocks of each plane, so the loop below fills them
    // all.
    uint32_t blocks = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    Bytes block(size_t(blockSize > 0 ? blockSize : 0));
    if (floats) {
        for (size_t i = 0; i + 4 <= block.size(); i += 4) {
            // Gives values from 0 up to just under 1: 0, 4/97, 8/97 and so on, wrapping to 3/97 at
            // byte 100.
            float f = float(i % 97) / 97.0f;
            std::memcpy(block.data() + i, &f, 4);
        }
    } else {
        // A repeatable byte pattern: 11, 48, 85 and so on, wrapping at 256.
        for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 37 + 11);
    }
    for (uint32_t b = 0; b < blocks; ++b) {
        // Raw blocks bypass the encoder and store only about a third of the pattern, for example
        // 101 bytes of 300; the other branches encode the full block.
        if (l.raw) TIFFWriteRawStrip(t, b, block.data(), tmsize_t(block.size() / 3 + 1));
        else if (tiled) TIFFWriteEncodedTile(t, b, block.data(), tmsize_t(block.size()));
        else TIFFWriteEncodedStrip(t, b, block.data(), tmsize_t(block.size()));
    }
    TIFFClose(t);
    return sink.data;
}

} // namespace kivo_tools
