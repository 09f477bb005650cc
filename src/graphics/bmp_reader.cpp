// Windows bitmap reader.
#include <cstring>
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "graphics/image_reader_util.h"
#include "graphics/image_readers.h"

namespace DuZiz {

namespace {
// Turns a Windows bitmap read from a loader stream into a BaseImage whose rows run top-down.
// LoadBmpImage parses and checks the header, then picks one path by compression and depth: RLE and
// 1- or 4-bit files are expanded to one palette index per byte, files whose layout has a
// ColorFormat keep their bytes, and other bit field layouts are drawn by GDI into 24 bits. With
// headerOnly set the same checks run, but it stops before any pixels are read. Pixels stay in an
// OwnedBuffer until the last step and are released to the image only on success.
constexpr const char* kSourceFile = "VeDadeVuzer";
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3;

// Zero-filled by LoadBmpImage before parsing, so masks and colours the file does not supply read
// as 0. The height keeps the file's sign: positive means the rows are stored bottom-up.
struct BmpHeader {
    uint32_t headerSize;
    int32_t width, height;
    int bitCount;
    uint32_t compression;
    uint32_t masks[4];          // red, green, blue, alpha (bit fields)
    bool hasAlphaMask;          // a V4 or V5 header, which carries an alpha mask
    uint8_t colors[256][4];     // blue, green, red, reserved
    int colorCount;
};

// Bits are rounded up to whole bytes, then to a multiple of 4, as BMP rows are stored. Ten pixels
// of 24 bits take 30 bytes and give a stride of 32.
int64_t RowStride(int64_t width, int bitCount) { return ((width * bitCount + 7) / 8 + 3) & ~int64_t(3); }

// File colours and palette entries share the order blue, green, red, so three bytes are copied as
// they are. The reserved fourth byte is forced to 0, and entries from count on stay black.
void SetPaletteFormat(BaseImage* image, const BmpHeader& h, int count) {
    SetColorFormatP8(&image->format);
    std::memset(image->format.palette, 0, sizeof image->format.palette);
    for (int i = 0; i < count && i < 256; ++i) {
        std::memcpy(image->format.palette[i], h.colors[i], 3);
        image->format.palette[i][3] = 0;
    }
}

// RLE8 and RLE4 into one byte per pixel. Runs, literals and deltas that
// would leave the image are clipped; the end of the data ends the bitmap.
void DecodeRle(const uint8_t* data, int64_t size, bool rle4, uint8_t* out, int64_t pitch, int64_t width,
               int64_t height, bool bottomUp) {
    int64_t x = 0, y = 0, pos = 0;
    // x advances even for a clipped pixel, so later codes keep their place. Nothing wraps to the
    // next row here; only the end-of-line and delta codes change y.
    auto put = [&](uint8_t v) {
        if (x < width && y < height) out[(bottomUp ? height - 1 - y : y) * pitch + x] = v;
        ++x;
    };
    // Each code is a byte pair, so a single byte left over at the end is ignored.
    while (pos + 2 <= size && y < height) {
        uint8_t n = data[pos], v = data[pos + 1];
        pos += 2;
        if (n > 0) {
            // An RLE4 run alternates the high and low nibble of v: n = 5 with v = 0x3A gives 3,
            // 10, 3, 10, 3.
            for (int i = 0; i < n; ++i) put(rle4 ? uint8_t(i & 1 ? v & 15 : v >> 4) : v);
            continue;
        }
        if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            // A delta holds two unsigned bytes, right and then on by rows, so the position never
            // moves back. The pixels jumped over are not written.
            if (pos + 2 > size) break;
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
        } else {
            // A literal has at least 3 pixels, since 0, 1 and 2 are the escapes above. RLE4 packs
            // two per byte, so 5 pixels need 3 bytes; the count is then cut to what the data still
            // holds.
            int64_t bytes = rle4 ? (v + 1) / 2 : v;
            if (pos + bytes > size) bytes = size - pos;
            for (int i = 0; i < v; ++i) {
                int64_t b = rle4 ? i / 2 : i;
                if (b >= bytes) break;
                put(rle4 ? uint8_t(i & 1 ? data[pos + b] & 15 : data[pos + b] >> 4) : data[pos + b]);
            }
            // Literals are padded to an even length: 3 bytes advance by 4. After cut data this can
            // step one past the end, which the loop condition catches.
            pos += (bytes + 1) & ~int64_t(1);
        }
    }
}

// Hands the pixels to the system: a 24-bit top-down DIB section of the
// image's size receives the file's rows drawn with its own header.
int ConvertBySystem(const BmpHeader& h, const uint8_t* bits, BaseImage* image) {
    EnsureWindowsApi();
    // BITMAPINFO itself has room for just one colour, so the table is laid out here in full. For
    // bit fields the three masks take the place of the first colours, where GDI looks for them
    // after a 40-byte header.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[256];
    } src = {};
    src.header.biSize = sizeof(BITMAPINFOHEADER);
    src.header.biWidth = h.width;
    src.header.biHeight = h.height;
    src.header.biPlanes = 1;
    src.header.biBitCount = WORD(h.bitCount);
    src.header.biCompression = h.compression;
    if (h.compression == kBiBitFields)
        std::memcpy(src.colors, h.masks, 12);
    else
        std::memcpy(src.colors, h.colors, sizeof(RGBQUAD) * (h.colorCount < 256 ? h.colorCount : 256));

    BITMAPINFO dst = {};
    dst.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    dst.bmiHeader.biWidth = h.width;
    // A negative height makes the section top-down. The source header above keeps the file's
    // signed height, so GDI itself turns bottom-up rows over.
    dst.bmiHeader.biHeight = -image->height;
    dst.bmiHeader.biPlanes = 1;
    dst.bmiHeader.biBitCount = 24;
    HDC dc = WinApi.CreateCompatibleDC(nullptr);
    void* sectionBits = nullptr;
    HBITMAP section = WinApi.CreateDIBSection(dc, &dst, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    if (!section || !sectionBits) {
        if (section) WinApi.DeleteObject(section);
        AddLogLine(L"ＤＩＢの作成に失敗しました3\n");
        WinApi.DeleteDC(dc);
        return -1;
    }
    // The previous bitmap is kept so that it can be selected back before the DC is deleted, which
    // leaves the section free of the DC.
    HGDIOBJ old = WinApi.SelectObject(dc, section);
    // The system draws no row of a layout it does not know (bit fields of
    // 24 bits or 8 bits and below): such a file is not a picture to show
    // black, it is refused.
    const int drawn = WinApi.SetDIBitsToDevice(dc, 0, 0, DWORD(h.width), DWORD(image->height), 0, 0, 0,
                                               UINT(image->height), bits, reinterpret_cast<BITMAPINFO*>(&src),
                                               DIB_RGB_COLORS);
    WinApi.SelectObject(dc, old);
    WinApi.DeleteDC(dc);
    if (drawn <= 0) {
        WinApi.DeleteObject(section);
        return -1;
    }
    // This equals the row size of the 24-bit section, so a single memcpy can take all rows. A
    // width of 5 gives 15 bytes, rounded to 16.
    int64_t stride = (int64_t(h.width) * 3 + 3) & ~int64_t(3);
    OwnedBuffer pixels;
    if (!pixels.Alloc(stride * image->height, kSourceFile, __LINE__)) {
        AddLogLine(L"２４ビットカラー化したグラフィックを格納するメモリ領域の確保に失敗しました\n");
        WinApi.DeleteObject(section);
        return -1;
    }
    // The section owns sectionBits, so the rows must be copied out before DeleteObject.
    std::memcpy(pixels.get(), sectionBits, size_t(stride * image->height));
    WinApi.DeleteObject(section);
    SetColorFormatR8G8B8(&image->format);
    image->pitch = int32_t(stride);
    image->pixels = pixels.release();
    return 0;
}

// Rows in file order into a top-down buffer: a top-down file keeps its own
// buffer, a bottom-up one is reversed into a new one.
bool TakeRows(OwnedBuffer& data, int64_t stride, int64_t height, bool bottomUp, BaseImage* image) {
    // When the new buffer cannot be had, the image's pixels and pitch are left untouched. A buffer
    // passed on for a top-down file may be longer than stride x height, because it holds all data
    // up to the end of the file.
    if (bottomUp) {
        OwnedBuffer flipped;
        if (!flipped.Alloc(stride * height, kSourceFile, __LINE__)) return false;
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(flipped.get() + y * stride, data.get() + (height - 1 - y) * stride, size_t(stride));
        image->pixels = flipped.release();
    } else {
        image->pixels = data.release();
    }
    image->pitch = int32_t(stride);
    return true;
}

// Returns false, with the format untouched, when the masks match no layout listed here;
// LoadBmpImage then turns to ConvertBySystem. The uncompressed 16-bit case is tested by
// compression because such a file carries no masks and they are all 0.
bool SetBitFieldFormat(const BmpHeader& h, ColorFormat* f) {
    const uint32_t* m = h.masks;
    if (h.bitCount == 16 && h.compression == kBiRgb) return SetColorFormatX1R5G5B5(f), true;
    if (h.bitCount == 32 && m[0] == 0xFF000000 && m[1] == 0xFF0000 && m[2] == 0xFF00) {
        SetColorFormatFromMasks(f, 32, m[0], m[1], m[2], 0, 0, 0, 0);
        return true;
    }
    if (h.bitCount == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF) {
        // A V4 or V5 header names its alpha channel; image editors write
        // 32-bit pictures with alpha this way.
        if (h.hasAlphaMask && m[3] == 0xFF000000)
            SetColorFormatA8R8G8B8(f);
        else
            SetColorFormatX8R8G8B8(f);
        return true;
    }
    if (h.bitCount == 16 && m[0] == 0xF800 && m[1] == 0x7E0 && m[2] == 0x1F) return SetColorFormatR5G6B5(f), true;
    if (h.bitCount == 16 && m[0] == 0x7C00 && m[1] == 0x3E0 && m[2] == 0x1F) {
        SetColorFormatX1R5G5B5(f);
        // Bit 15 is the one bit the masks 0x7C00, 0x3E0 and 0x1F leave free.
        f->noUseShift = 15;
        f->noUseWidth = 1;
        return true;
    }
    return false;
}
} // namespace

// Returns 0 or -1. On -1 the width, height, format and pitch may already be overwritten, but
// pixels is not. A header-only call leaves pixels alone too.
int LoadBmpImage(LoaderStream* stream, BaseImage* image, int headerOnly) {
    LoaderReader in(stream);
    in.Seek(0);
    uint8_t fileHeader[14];
    if (!in.Read(fileHeader, 14) || fileHeader[0] != 'B' || fileHeader[1] != 'M') return -1;
    uint32_t dataOffset = ReadLe32(fileHeader + 10);

    // The info header's own size says where the masks and colours start:
    // 40 bytes, or the 108 and 124 bytes of the later versions.
    uint8_t info[124] = {};
    if (!in.Read(info, 4)) return -1;
    BmpHeader h = {};
    h.headerSize = ReadLe32(info);
    // The 4 bytes of the size field are already consumed, so the whole header can be as long as
    // Remaining() plus 4.
    if (h.headerSize < 40 || h.headerSize > in.Remaining() + 4) return -1;
    if (!in.Read(info + 4, (h.headerSize < 124 ? h.headerSize : 124) - 4)) return -1;
    // Headers longer than 124 bytes are read only in part, so the position is set explicitly to
    // the header's end, where masks or colours follow.
    if (!in.Seek(14 + int64_t(h.headerSize))) return -1;
    h.width = int32_t(ReadLe32(info + 4));
    h.height = int32_t(ReadLe32(info + 8));
    h.bitCount = int(ReadLe16(info + 14));
    h.compression = ReadLe32(info + 16);
    // INT32_MIN is refused because its negation does not fit the image's 32-bit height.
    if (h.width <= 0 || h.height == 0 || h.height == INT32_MIN) return -1;
    bool bottomUp = h.height > 0;
    int64_t width = h.width, height = bottomUp ? h.height : -int64_t(h.height);

    if (h.bitCount <= 8) {
        // The table length follows from the depth alone. A shorter table is accepted, and the
        // missing colours stay black.
        h.colorCount = 1 << h.bitCount;
        int64_t got = in.ReadSome(h.colors, 4 * int64_t(h.colorCount));
        if (got == 0) return -1;
    } else if (h.compression == kBiBitFields) {
        // Headers of 52 bytes or more hold the masks at offset 40, and from 56 bytes an alpha mask
        // at 52. With a shorter header the three masks are the 12 bytes after it.
        if (h.headerSize >= 52) {
            for (int i = 0; i < 3; ++i) h.masks[i] = ReadLe32(info + 40 + 4 * i);
            if (h.headerSize >= 56) {
                h.masks[3] = ReadLe32(info + 52);
                h.hasAlphaMask = true;
            }
        } else {
            uint8_t m[12];
            if (!in.Read(m, 12)) return -1;
            for (int i = 0; i < 3; ++i) h.masks[i] = ReadLe32(m + 4 * i);
        }
    }
    image->width = h.width;
    image->height = int32_t(height);

    int64_t stride = RowStride(width, h.bitCount);
    if (h.bitCount == 0 || CheckedImageBytes(width, height, 4) < 0) return -1;
    // Everything from the data offset to the end of the file counts as pixel data; the header's
    // own size field is not consulted.
    int64_t pixelBytes = in.Size() - int64_t(dataOffset);
    if (pixelBytes < 0) return -1;
    const bool plainDepth = h.compression == kBiRgb &&
                            (h.bitCount == 1 || h.bitCount == 4 || h.bitCount == 8 || h.bitCount == 24 ||
                             h.bitCount == 32);
    if (plainDepth || h.compression == kBiBitFields || (h.compression == kBiRgb && h.bitCount == 16)) {
        // Raw rows must be present in full. RLE data has no such test, because DecodeRle simply
        // stops where the data ends.
        if (pixelBytes < stride * height) return -1;
    } else if (!(h.compression == kBiRle8 && h.bitCount == 8) && !(h.compression == kBiRle4 && h.bitCount == 4)) {
        return -1;   // other compressions: nothing here or in the system decodes them from memory safely
    }

    OwnedBuffer data;
    if (!headerOnly) {
        if (!in.Seek(dataOffset) || !data.Alloc(pixelBytes, kSourceFile, __LINE__)) return -1;
        if (!in.Read(data.get(), pixelBytes)) return -1;
    }

    if (h.compression == kBiRle8 || h.compression == kBiRle4) {
        bool rle4 = h.compression == kBiRle4;
        SetPaletteFormat(image, h, rle4 ? 16 : 256);
        int64_t pitch = (width + 3) & ~int64_t(3);
        image->pitch = int32_t(pitch);
        if (headerOnly) return 0;
        OwnedBuffer out;
        if (!out.Alloc(pitch * height, kSourceFile, __LINE__, true)) return -1;
        DecodeRle(data.get(), pixelBytes, rle4, out.get(), pitch, width, height, bottomUp);
        image->pixels = out.release();
        return 0;
    }

    if (h.compression == kBiRgb && (h.bitCount == 1 || h.bitCount == 4)) {
        SetPaletteFormat(image, h, h.colorCount);
        image->format.highestPaletteIndex = h.colorCount - 1;
        int64_t pitch = (width + 3) & ~int64_t(3);
        image->pitch = int32_t(pitch);
        if (headerOnly) return 0;
        OwnedBuffer out;
        if (!out.Alloc(pitch * height, kSourceFile, __LINE__, true)) return -1;
        int perByte = 8 / h.bitCount, mask = (1 << h.bitCount) - 1;
        for (int64_t y = 0; y < height; ++y) {
            const uint8_t* row = data.get() + (bottomUp ? height - 1 - y : y) * stride;
            uint8_t* dst = out.get() + y * pitch;
            for (int64_t x = 0; x < width; ++x) {
                // The leftmost pixel sits in the highest bits. At 4 bits x = 0 shifts by 4 and x =
                // 1 by 0; at 1 bit x = 10 reads byte 1 with a shift of 5.
                int shift = 8 - h.bitCount * int(x % perByte + 1);
                dst[x] = uint8_t(row[x / perByte] >> shift & mask);
            }
        }
        image->pixels = out.release();
        return 0;
    }

    if (h.compression == kBiRgb && (h.bitCount == 8 || h.bitCount == 24 || h.bitCount == 32)) {
        if (h.bitCount == 8)
            SetPaletteFormat(image, h, 256);
        else if (h.bitCount == 24)
            SetColorFormatR8G8B8(&image->format);
        else
            SetColorFormatA8R8G8B8(&image->format);
        image->pitch = int32_t(stride);
        if (headerOnly) return 0;
        return TakeRows(data, stride, height, bottomUp, image) ? 0 : -1;
    }

    if (SetBitFieldFormat(h, &image->format)) {
        image->pitch = int32_t(stride);
        if (headerOnly) return 0;
        return TakeRows(data, stride, height, bottomUp, image) ? 0 : -1;
    }

    // The format is the one ConvertBySystem will produce, while pitch 0 tells that no row size has
    // been worked out yet.
    if (headerOnly) {
        SetColorFormatR8G8B8(&image->format);
        image->pitch = 0;
        return 0;
    }
    if (CheckedImageBytes(width, height, 3) < 0) return -1;
    // Only bit field files whose masks SetBitFieldFormat does not know get this far; every other
    // kind has returned above.
    return ConvertBySystem(h, data.get(), image);
}

} // namespace DuZiz
