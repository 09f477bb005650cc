// TGA, DDS, DBIM and raw BGRA readers.
#include "graphics/image_readers.h"
#include <cstring>
#include "graphics/block_decode.h"
#include "graphics/image_reader_util.h"

namespace DuZiz {

namespace {
// Turns four file formats into a BaseImage along one path: a LoaderReader measures the stream, the
// header is read from offset 0 and checked, size, pitch and format go into the image, and a
// header-only call returns there. Otherwise the pixels are read into an OwnedBuffer, which frees
// its block on the failure returns and gives it up to image->pixels as the last step. Starting at
// offset 0 makes each loader independent of where a previous one left the stream. Block-compressed
// pixels from DDS and DBIM stay compressed, with pitch 0 and a size taken from
// BlockImageFaceBytes.
constexpr const char* kSourceFile = "VeDadeVuzer";

// ---- TGA ----

void SetTgaFormat(int depth, ColorFormat* f) {
    if (depth == 16) {
        SetColorFormatX1R5G5B5(f);
        f->noUseShift = 15;
        f->noUseWidth = 1;
    } else if (depth == 24) {
        SetColorFormatR8G8B8(f);
    } else {
        SetColorFormatA8R8G8B8(f);
    }
}

// RLE packets into `count` units of `unit` bytes; values are copied as
// stored (whole pixels, or index bytes looked up through `map`). False when
// the data ends first.
bool DecodeTgaRle(const uint8_t* src, int64_t size, int64_t count, int unit, const uint8_t* map, int entry,
                  uint8_t* out) {
    int64_t pos = 0, done = 0;
    // With a map, `unit` is 1 (an index byte in) and `entry` bytes go out; without one, input and
    // output units are the same size.
    const int outUnit = map ? entry : unit;
    while (done < count) {
        if (pos >= size) return false;
        uint8_t p = src[pos++];
        // The low seven bits hold the unit count less one, the top bit marks a run: 0x83 is one
        // value repeated 4 times, 0x02 is 3 values stored in full.
        int64_t n = (p & 0x7F) + 1;
        // A last packet that overshoots the image is cut to the units still wanted, because `out`
        // has room for exactly `count` units.
        if (n > count - done) n = count - done;
        if (p & 0x80) {
            if (size - pos < unit) return false;
            // An index byte is at most 255, so the lookup stays inside the map of 256 entries that
            // the caller must supply.
            const uint8_t* value = map ? map + src[pos] * entry : src + pos;
            for (int64_t i = 0; i < n; ++i) std::memcpy(out + (done + i) * outUnit, value, size_t(outUnit));
            pos += unit;
        } else {
            if ((size - pos) / unit < n) return false;
            for (int64_t i = 0; i < n; ++i) {
                const uint8_t* value = map ? map + src[pos + i] * entry : src + pos + i * unit;
                std::memcpy(out + (done + i) * outUnit, value, size_t(outUnit));
            }
            pos += n * unit;
        }
        done += n;
    }
    return true;
}
} // namespace

// Accepts types 1 and 2 (mapped and true colour) and their run-length forms 9 and 10. The steps
// follow the file: header, identification field, colour map, pixels. The stream position carries
// from one to the next, so leaving one out would shift all that follow.
int LoadTgaImage(LoaderStream* stream, BaseImage* image, int headerOnly) {
    LoaderReader in(stream);
    int64_t end = in.Size();
    bool hasFooter = false;
    if (end >= 26 + 18) {
        uint8_t footer[26];
        in.Seek(end - 26);
        // The comparison covers 18 bytes: the 17 characters and the terminating zero. The footer
        // is cut off the pixel data only when its first field is 0 too.
        if (in.Read(footer, 26) && std::memcmp(footer + 8, "TRUEVISION-XFILE.", 18) == 0 && ReadLe32(footer) == 0)
            hasFooter = true;
    }
    int64_t dataEnd = hasFooter ? end - 26 : end;
    in.Seek(0);
    uint8_t h[18];
    if (!in.Read(h, 18)) return -1;
    if (!in.Skip(h[0])) return -1;
    int mapType = h[1], type = h[2];
    int firstIndex = int(ReadLe16(h + 3)), mapLength = int(ReadLe16(h + 5)), entryBits = h[7];
    int width = int(ReadLe16(h + 12)), height = int(ReadLe16(h + 14)), pixelBits = h[16], descriptor = h[17];
    bool mapped = type == 1 || type == 9;
    // For a mapped image the output pixels are map entries, so the entry size decides the format
    // and pixelBits only describes the index.
    int depth = mapped ? entryBits : pixelBits;
    if ((type >= 4 && type <= 8) || type > 11 || type == 0 || type == 3 || type == 11) return -1;
    if (ReadLe16(h + 8) != 0 || ReadLe16(h + 10) != 0) return -1;
    if (width > 32768 || height > 32768 || width == 0 || height == 0) return -1;
    if (depth != 16 && depth != 24 && depth != 32) return -1;
    if (mapped && pixelBits != 8) return -1;   // one index byte per pixel

    // With both sides capped at 32768 and at most 4 bytes a pixel, the pitch fits an int, but the
    // whole image can reach 4 GiB, hence the 64-bit `count`.
    int bpp = depth / 8;
    image->width = width;
    image->height = height;
    image->pitch = width * bpp;
    SetTgaFormat(depth, &image->format);
    if (headerOnly) return 0;

    int64_t count = int64_t(width) * height;
    // Data too short for the image is refused before the buffer is made: an
    // RLE packet of 1 + unit bytes stands for at most 128 pixels.
    if ((type == 9 || type == 10) && count > (in.Remaining() / 2 + 1) * 128) return -1;
    // Unpacked pixels take a unit each (an index byte, or the pixel itself).
    if ((type == 1 || type == 2) && count * (type == 1 ? 1 : bpp) > in.Remaining()) return -1;
    OwnedBuffer pixels;
    if (!pixels.Alloc(count * bpp, kSourceFile, __LINE__)) return -1;

    // A colour map stands between the identification field and the pixels
    // whenever the file has one, also in a true-colour file.
    uint8_t map[256 * 4] = {};
    // The map starts zeroed, so an index the file gives no entry for yields a pixel of zero bytes
    // rather than stray memory.
    if (mapped || mapType == 1) {
        int entryBytes = (entryBits + 7) / 8;
        int64_t mapBytes = int64_t(mapLength) * entryBytes;
        if (mapBytes > in.Remaining()) return -1;
        if (mapped) {
            // Entries past the 256 that one index byte can reach are skipped.
            for (int i = 0; i < mapLength; ++i) {
                // With firstIndex 250 and 10 entries, slots 250 to 255 are stored and 256 to 259
                // go to `scratch`; they must still be read to reach the pixels.
                int slot = firstIndex + i;
                uint8_t* dst = slot < 256 ? map + slot * bpp : nullptr;
                uint8_t scratch[4];
                if (!in.Read(dst ? dst : scratch, bpp)) return -1;
            }
        } else if (!in.Skip(mapBytes)) {
            return -1;
        }
    }

    int64_t start = in.Tell();
    int64_t available = dataEnd - start;
    if (type == 2 || type == 1) {
        int unit = type == 1 ? 1 : bpp;
        if (available < count * unit) return -1;
        if (type == 2) {
            if (!in.Read(pixels.get(), count * bpp)) return -1;
        } else {
            OwnedBuffer indices;
            if (!indices.Alloc(count, kSourceFile, __LINE__) || !in.Read(indices.get(), count)) return -1;
            for (int64_t i = 0; i < count; ++i)
                std::memcpy(pixels.get() + i * bpp, map + indices.get()[i] * bpp, size_t(bpp));
        }
    } else {
        if (available <= 0) return -1;
        OwnedBuffer packed;
        // Everything up to dataEnd is taken, since the header gives no packed length; the decoder
        // stops once `count` pixels are out and ignores the rest.
        if (!packed.Alloc(available, kSourceFile, __LINE__) || !in.Read(packed.get(), available)) return -1;
        bool ok = type == 10 ? DecodeTgaRle(packed.get(), available, count, bpp, nullptr, bpp, pixels.get())
                             : DecodeTgaRle(packed.get(), available, count, 1, map, bpp, pixels.get());
        if (!ok) return -1;
    }

    // Descriptor bit 0x20 set means the top row comes first, bit 0x10 that each row runs from
    // right to left.
    bool bottomUp = !(descriptor & 0x20), rightToLeft = (descriptor & 0x10) != 0;
    if (bottomUp || rightToLeft) {
        OwnedBuffer turned;
        if (!turned.Alloc(count * bpp, kSourceFile, __LINE__)) return -1;
        int64_t pitch = int64_t(width) * bpp;
        for (int64_t y = 0; y < height; ++y) {
            // In a bottom-up image of height 3, output row 0 comes from stored row 2.
            const uint8_t* src = pixels.get() + (bottomUp ? height - 1 - y : y) * pitch;
            uint8_t* dst = turned.get() + y * pitch;
            if (!rightToLeft) {
                std::memcpy(dst, src, size_t(pitch));
            } else {
                for (int64_t x = 0; x < width; ++x)
                    std::memcpy(dst + x * bpp, src + (width - 1 - x) * bpp, size_t(bpp));
            }
        }
        pixels.reset(turned.release());
    }
    image->pixels = pixels.release();
    return 0;
}

// ---- DDS ----

namespace {
struct D3d9Format {
    uint32_t number;
    int bits;
    uint32_t masks[4];
    int channels, channelBits, isFloat;
};

const D3d9Format kD3d9Formats[] = {
    {20, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 0, 0},
    {21, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0, 0, 0},
    {22, 32, {0xFF0000, 0xFF00, 0xFF, 0}, 0, 0, 0},
    {23, 16, {0xF800, 0x7E0, 0x1F, 0}, 0, 0, 0},
    {24, 16, {0x7C00, 0x3E0, 0x1F, 0}, 0, 0, 0},
    {25, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, 0, 0, 0},
    {26, 16, {0xF00, 0xF0, 0xF, 0xF000}, 0, 0, 0},
    {27, 8, {0xE0, 0x1C, 0x3, 0}, 0, 0, 0},
    {29, 16, {0xE0, 0x1C, 0x3, 0xFF00}, 0, 0, 0},
    {30, 16, {0xF00, 0xF0, 0xF, 0}, 0, 0, 0},
    {31, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, 0, 0, 0},
    {32, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0, 0, 0},
    {33, 32, {0xFF, 0xFF00, 0xFF0000, 0}, 0, 0, 0},
    {34, 0, {0, 0, 0, 0}, 2, 16, 0},
    {35, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, 0, 0, 0},
    {36, 0, {0, 0, 0, 0}, 4, 16, 0},
    {81, 0, {0, 0, 0, 0}, 1, 16, 0},
    {111, 0, {0, 0, 0, 0}, 1, 16, 1},
    {112, 0, {0, 0, 0, 0}, 2, 16, 1},
    {113, 0, {0, 0, 0, 0}, 4, 16, 1},
    {114, 0, {0, 0, 0, 0}, 1, 32, 1},
    {115, 0, {0, 0, 0, 0}, 2, 32, 1},
    {116, 0, {0, 0, 0, 0}, 4, 32, 1},
};

// Reads the letters in the file's little-endian order, so "DXT1" gives 0x31545844, the same value
// as the header field.
uint32_t FourCc(const char* s) { return ReadLe32(reinterpret_cast<const uint8_t*>(s)); }

// The value of a channel of `width` bits on the 0-255 scale.
uint8_t ChannelTo255(uint32_t value, int width) {
    // Width 0 would divide by zero below. Narrow channels are stretched so that their maximum
    // reaches 255: for 5 bits, 31 gives 255 and 16 gives 131.
    if (width == 0) return 0;
    if (width >= 8) return uint8_t(value >> (width - 8));
    return uint8_t(value * 255 / ((uint32_t(1) << width) - 1));
}

// Every reader of one-byte pixels takes them as palette indices, so an
// 8-bit layout of packed channels (R3G3B2) becomes a palette format whose
// 256 entries are the colours of the 256 values; the pixels stay as read.
void PackedEightBitsAsPalette(ColorFormat* f) {
    // The copy is needed because the memset wipes the masks the loop reads. Entries are in blue,
    // green, red, alpha order: with red mask 0xE0, value 0xE0 gives red 7 * 255 / 7 = 255.
    const ColorFormat packed = *f;
    const bool alpha = packed.alphaWidth != 0;
    std::memset(f, 0, sizeof *f);
    SetColorFormatP8(f);
    for (uint32_t i = 0; i < 256; ++i) {
        f->palette[i][0] = ChannelTo255((i & packed.blueMask) >> packed.blueShift, packed.blueWidth);
        f->palette[i][1] = ChannelTo255((i & packed.greenMask) >> packed.greenShift, packed.greenWidth);
        f->palette[i][2] = ChannelTo255((i & packed.redMask) >> packed.redShift, packed.redWidth);
        f->palette[i][3] = alpha ? ChannelTo255((i & packed.alphaMask) >> packed.alphaShift, packed.alphaWidth) : 0;
    }
    if (alpha) {
        f->alphaWidth = 8;
        f->alphaShift = 24;
        f->alphaMask = 0xFF000000;
        f->noUseMask = 0;
    }
}
} // namespace

int LoadDdsImage(LoaderStream* stream, BaseImage* image, int headerOnly) {
    LoaderReader in(stream);
    in.Seek(0);
    uint8_t magic[4], sizeField[4];
    if (!in.Read(magic, 4) || std::memcmp(magic, "DDS", 3) != 0 || !in.Read(sizeField, 4)) return -1;
    uint32_t headerSize = ReadLe32(sizeField);
    // hd[i] holds the byte at file offset 8 + i; fields up to offset 116.
    if (headerSize < 112 || headerSize - 4 > in.Remaining()) return -1;
    uint8_t hd[120] = {};
    // The smallest header accepted leaves 108 bytes here, offsets 8 to 115, just enough for the
    // last field at 112; whatever a longer header has past 120 bytes is skipped.
    int64_t keep = headerSize - 4 < 120 ? headerSize - 4 : 120;
    if (!in.Read(hd, keep) || !in.Skip(int64_t(headerSize) - 4 - keep)) return -1;
    auto field = [&](int offset) { return ReadLe32(hd + offset - 8); };
    uint32_t flags = field(8), height = field(12), width = field(16), headerPitch = field(20);
    uint32_t mipField = field(28), pfFlags = field(80), fourCc = field(84), bitCount = field(88);
    uint32_t masks[4] = {field(92), field(96), field(100), field(104)};
    uint32_t caps = field(108), caps2 = field(112);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return -1;

    ColorFormat* f = &image->format;
    bool plain = true;
    bool found = false;
    // Here the field first counts as a Direct3D format number; if the table lacks it, the same
    // value is tried as a four-letter code below.
    if (pfFlags == 0x4) {
        for (const D3d9Format& d : kD3d9Formats) {
            if (d.number != fourCc) continue;
            SetColorFormatFromMasks(f, d.bits, d.masks[0], d.masks[1], d.masks[2], d.masks[3], d.channels,
                                    d.channelBits, d.isFloat);
            found = true;
            break;
        }
    }
    if (!found) {
        int kind = 0;
        if (pfFlags & 0x4) {
            std::memset(f, 0, sizeof *f);
            if (fourCc == FourCc("DX10")) {
                uint8_t ext[20];
                if (!in.Read(ext, 20)) return -1;
                uint32_t dxgi = ReadLe32(ext);
                if (dxgi == 98) kind = kColorKindBc7;
                if (dxgi == 99) kind = kColorKindBc7Srgb;
            } else if (fourCc == FourCc("DXT1")) {
                kind = kColorKindDxt1;
            } else if (fourCc == FourCc("DXT2")) {
                kind = kColorKindDxt2;
            } else if (fourCc == FourCc("DXT3")) {
                kind = kColorKindDxt3;
            } else if (fourCc == FourCc("DXT4")) {
                kind = kColorKindDxt4;
            } else if (fourCc == FourCc("DXT5")) {
                kind = kColorKindDxt5;
            }
        }
        if (kind != 0) {
            // The masks describe the decoded pixels, while `kind` says the buffer holds blocks and
            // colorBitDepth gives their packed size, 4 or 8 bits a pixel.
            SetColorFormatA8R8G8B8(f);
            f->kind = uint8_t(kind);
            f->colorBitDepth = kind == kColorKindDxt1 ? 4 : 8;
            f->channelCount = f->channelBits = f->floatFlag = 0;
            plain = false;
        } else {
            if (!(pfFlags & 0x40)) return -1;
            // These two layouts must be caught before the general mask case: they become 8-bit
            // channel formats, which also keeps the first from being turned into a palette.
            if (bitCount == 8 && masks[0] == 0xFF)
                SetColorFormatFromMasks(f, 0, 0, 0, 0, 0, 1, 8, 0);
            else if (bitCount == 16 && masks[0] == 0xFF00 && masks[1] == 0xFF)
                SetColorFormatFromMasks(f, 0, 0, 0, 0, 0, 2, 8, 0);
            else if (bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32)
                SetColorFormatFromMasks(f, int(bitCount), masks[0], masks[1], masks[2], masks[3], 0, 0, 0);
            else
                return -1;
        }
    }

    if (plain && f->channelCount == 0 && f->colorBitDepth == 8) PackedEightBitsAsPalette(f);

    // A mip count is used only if the header flag and both caps bits agree. A huge mipField could
    // turn negative in the cast, so the next line tests the unsigned value.
    int mipLevels = (flags & 0x20000) && (caps & 0x8) && (caps & 0x400000) ? int(mipField) : 0;
    if (mipField > uint32_t(kMaxMipLevels) && mipLevels != 0) return -1;
    int faces = (caps2 & 0x200) && (caps2 & 0xFC00) == 0xFC00 ? 6 : 1;
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->mipLevelCount = mipLevels;
    image->cubeFaceCount = faces == 6 ? 6 : 0;

    if (!plain) {
        image->pitch = 0;
        if (headerOnly) return 0;
        int64_t face = BlockImageFaceBytes(f->kind, int(width), int(height), mipLevels);
        if (face < 0 || face * faces > kMaxImageBytes || face * faces > in.Remaining()) return -1;
        OwnedBuffer data;
        if (!data.Alloc(face * faces, kSourceFile, __LINE__) || !in.Read(data.get(), face * faces)) return -1;
        image->pixels = data.release();
        return 0;
    }

    int bpp = f->bytesPerPixel;
    if (bpp == 0) return -1;
    // With mip levels the levels lie packed, so the rows are too.
    int64_t pitch = (flags & 0x8) && mipLevels < 2 ? int64_t(headerPitch) : int64_t(bpp) * width;
    // A stored pitch may pad rows but not be shorter than one. Passing `faces` as the unit bounds
    // pitch * height * faces, so the products below can't overflow.
    if (pitch < int64_t(bpp) * width || CheckedImageBytes(pitch, height, faces) < 0) return -1;
    image->pitch = int32_t(pitch);
    if (headerOnly) return 0;
    if (mipLevels < 2) {
        int64_t bytes = pitch * height * faces;
        if (bytes > in.Remaining()) return -1;
        OwnedBuffer data;
        if (!data.Alloc(bytes, kSourceFile, __LINE__) || !in.Read(data.get(), bytes)) return -1;
        image->pixels = data.release();
        return 0;
    }
    int64_t total = 0, w = width, h = height;
    for (int i = 0; i < mipLevels; ++i) {
        // An 8x4 image with 4 levels has 32 + 8 + 2 + 1 = 43 pixels, 172 bytes at 4 a pixel.
        // Testing inside the loop stops the sum soon after it passes the limit.
        total += int64_t(bpp) * w * h * faces;
        if (total > kMaxImageBytes) return -1;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    OwnedBuffer data;
    if (!data.Alloc(total, kSourceFile, __LINE__)) return -1;
    int64_t at = 0;
    int read = 0;
    w = width;
    h = height;
    // For a single surface, data that ends early keeps the levels read whole; mipLevelCount is
    // lowered to match, and only a missing first level fails.
    for (; read < mipLevels; ++read) {
        int64_t bytes = int64_t(bpp) * w * h * faces;
        if (!in.Read(data.get() + at, bytes)) break;
        at += bytes;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    if (read == 0) return -1;
    image->mipLevelCount = read;
    image->pixels = data.release();
    return 0;
}

// ---- DBIM ----

namespace {
// The stored format must describe pixels that the conversion code can walk
// without leaving a row: sizes that agree and shifts inside 32 bits.
bool PlausibleFormat(const ColorFormat& f) {
    // Block kinds need no more checks here, since their size comes from the kind. Plain formats
    // must have a pixel size that matches their channels or bit depth: 15 bits need 2 bytes a
    // pixel.
    if (f.kind > kColorKindBc7Srgb) return false;
    if (f.kind != kColorKindPlain) return true;
    if (f.channelCount != 0 && f.channelBits != 0) {
        if (f.channelCount != 1 && f.channelCount != 2 && f.channelCount != 4) return false;
        if (f.channelBits != 8 && f.channelBits != 16 && f.channelBits != 32) return false;
        // Float channels are halves or singles: the pixel readers step 2 or
        // 4 bytes a channel for them.
        if (f.floatFlag && f.channelBits == 8) return false;
        return f.bytesPerPixel == f.channelCount * f.channelBits / 8;
    }
    // The float flag belongs to channel formats alone.
    if (f.floatFlag) return false;
    if (f.bytesPerPixel < 1 || f.bytesPerPixel > 4 || f.colorBitDepth == 0) return false;
    if ((f.colorBitDepth + 7) / 8 != f.bytesPerPixel) return false;
    const uint8_t shifts[] = {f.redShift, f.greenShift, f.blueShift, f.alphaShift, f.noUseShift};
    const uint8_t widths[] = {f.redWidth, f.greenWidth, f.blueWidth, f.alphaWidth, f.noUseWidth};
    for (int i = 0; i < 5; ++i)
        if (shifts[i] > 31 || widths[i] > 32) return false;
    return f.highestPaletteIndex >= 0 && f.highestPaletteIndex <= 255;
}
} // namespace

// Reads a header whose format part is copied byte for byte onto ColorFormat, so that structure's
// field order and sizes are part of the file format.
int LoadDBIMImage(LoaderStream* stream, BaseImage* image, int headerOnly) {
    LoaderReader in(stream);
    in.Seek(0);
    uint8_t head[41];
    if (!in.Read(head, 4) || std::memcmp(head, "DBIM", 4) != 0) return -1;
    std::memset(image, 0, sizeof *image);
    if (!in.Read(head + 4, 37)) return -1;
    image->width = int32_t(ReadLe32(head + 4));
    image->height = int32_t(ReadLe32(head + 8));
    image->pitch = int32_t(ReadLe32(head + 12));
    image->mipLevelCount = int32_t(ReadLe32(head + 16));
    image->cubeFaceCount = int32_t(ReadLe32(head + 20));
    uint32_t dataOffset = ReadLe32(head + 24);
    uint32_t dataSize = ReadLe32(head + 28);
    uint8_t* fmt = reinterpret_cast<uint8_t*>(&image->format);
    std::memcpy(fmt, head + 36, 5);
    ColorFormat& f = image->format;
    // Channel and block formats store only the first five format bytes; the rest stays zero from
    // the memset.
    if (f.kind == kColorKindPlain && (f.channelBits == 0 || f.channelCount == 0)) {
        if (!in.Read(fmt + 5, 31)) return -1;
        // Up to 8 bits a pixel the file adds a highest index and 2^depth palette entries of 4
        // bytes: 64 bytes for depth 4, and never more than 1024.
        if (f.colorBitDepth <= 8) {
            uint8_t index[4];
            if (!in.Read(index, 4) || !in.Read(f.palette, 4 * (int64_t(1) << f.colorBitDepth))) return -1;
            f.highestPaletteIndex = int32_t(ReadLe32(index));
        }
    }
    auto fail = [&] {
        std::memset(image, 0, sizeof *image);
        return -1;
    };
    if (!PlausibleFormat(f) || image->width <= 0 || image->height <= 0) return fail();
    if (image->mipLevelCount < 0 || image->mipLevelCount > kMaxMipLevels) return fail();
    if (image->cubeFaceCount != 0 && image->cubeFaceCount != 6) return fail();
    int64_t needed;
    if (f.kind == kColorKindPlain) {
        if (int64_t(image->pitch) < int64_t(image->width) * f.bytesPerPixel) return fail();
        needed = ComputeBaseImageByteSize(image);
    } else {
        image->pitch = 0;
        int64_t face = BlockImageFaceBytes(f.kind, image->width, image->height, image->mipLevelCount);
        needed = face < 0 ? -1 : face * (image->cubeFaceCount ? 6 : 1);
    }
    // dataSize may exceed what the image needs but not fall short of it, or code walking the
    // pixels would leave the buffer.
    if (needed < 0 || needed > kMaxImageBytes || dataSize < needed) return fail();
    if (headerOnly) return 0;
    // Widened before adding, so an offset near 4 GiB can't wrap round to a small end position.
    if (int64_t(dataOffset) + dataSize > in.Size() || dataSize > kMaxImageBytes) return fail();
    OwnedBuffer data;
    if (!in.Seek(dataOffset) || !data.Alloc(dataSize, kSourceFile, __LINE__) || !in.Read(data.get(), dataSize))
        return fail();
    image->pixels = data.release();
    return 0;
}

// ---- raw BGRA ----

int LoadRawBGRAImage(LoaderStream* stream, BaseImage* image, int headerOnly) {
    LoaderReader in(stream);
    in.Seek(0);
    uint8_t h[16];
    if (!in.Read(h, 16) || std::memcmp(h, "BGRA", 4) != 0) return -1;
    uint32_t tag = ReadLe32(h + 4);
    if (tag != 0x08080808 && tag != 0x10101010) return -1;
    // The cast makes values above 0x7FFFFFFF negative, which CheckedImageBytes refuses.
    int64_t width = int32_t(ReadLe32(h + 8)), height = int32_t(ReadLe32(h + 12));
    int64_t bytes = CheckedImageBytes(width, height, 4);
    if (bytes < 0) return -1;
    bool wide = tag == 0x10101010;
    if (in.Remaining() < bytes * (wide ? 2 : 1)) return -1;
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = int32_t(width * 4);
    // Starts from the 24-bit layout and widens it: the fourth byte becomes 8 bits of alpha on top.
    SetColorFormatR8G8B8(&image->format);
    image->format.bytesPerPixel = 4;
    image->format.colorBitDepth = 32;
    image->format.alphaWidth = 8;
    image->format.alphaShift = 24;
    image->format.alphaMask = 0xFF000000;
    if (headerOnly) return 0;
    OwnedBuffer pixels;
    if (!pixels.Alloc(bytes, kSourceFile, __LINE__)) return -1;
    if (!wide) {
        if (!in.Read(pixels.get(), bytes)) return -1;
    } else {
        OwnedBuffer row;
        if (!row.Alloc(width * 8, kSourceFile, __LINE__)) return -1;
        for (int64_t y = 0; y < height; ++y) {
            if (!in.Read(row.get(), width * 8)) return -1;
            uint8_t* dst = pixels.get() + y * width * 4;
            // Keeps the second byte of each two-byte sample, the high one in little-endian order:
            // 0x34 0x12 becomes 0x12.
            for (int64_t i = 0; i < width * 4; ++i) dst[i] = row.get()[2 * i + 1];
        }
    }
    image->pixels = pixels.release();
    return 0;
}

} // namespace DuZiz
