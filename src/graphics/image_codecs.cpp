// PNG, JPEG and TIFF through their libraries, and the PNG and JPEG writers.
// Functions that set a jump point keep every object they must release in
// plain (volatile where written after the jump point) pointers: a jump back
// skips destructors.
#include "graphics/image_codecs.h"
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <png.h>
#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>
#include "core/tracked_memory.h"
#include "data/file_replace.h"
#include "data/text_encoding.h"
#include "graphics/base_image_ops.h"
#include "graphics/image_reader_util.h"

namespace DuZiz {

namespace {
constexpr const char* kSourceFile = "ZuDurODuz";

// Finds the absolute end offset by seeking there and then back to the saved offset, so a caller
// can measure a stream without losing its place in it. The origin codes 0, 1 and 2 mean start,
// current position and end.
int64_t StreamEnd(LoaderStream* s) {
    int64_t here = s->ops->tell(s->handle);
    s->ops->seek(s->handle, 0, 2);
    int64_t end = s->ops->tell(s->handle);
    s->ops->seek(s->handle, here, 0);
    return end;
}

// ---- libpng ----

struct PngSource {
    LoaderStream* stream;
    // Byte count from `start` to the end of the stream. The JPEG and TIFF sources below use the
    // same field name for the absolute end offset instead.
    int64_t dataSize;
    int64_t start;
};

// libpng needs exactly `length` bytes per call, so a request past the end or a short read becomes
// png_error, which jumps to the loader's setjmp branch and does not return. With 100 bytes of data
// and 90 used, a request for 13 fails before the stream is touched.
void PngStreamReadData(png_structp png, png_bytep data, png_size_t length) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    int64_t used = src->stream->ops->tell(src->stream->handle) - src->start;
    if (src->dataSize - used < int64_t(length) ||
        src->stream->ops->read(data, 1, length, src->stream->handle) != length)
        png_error(png, "Read Error");
}

// libpng keeps the `src` pointer for its later reads, so the record must live as long as the read
// struct; LoadPngImageLib holds it in its own frame.
void SetPngStreamSource(png_structp png, PngSource* src, LoaderStream* stream) {
    src->stream = stream;
    src->start = stream->ops->tell(stream->handle);
    src->dataSize = StreamEnd(stream) - src->start;
    png_set_read_fn(png, src, &PngStreamReadData);
}

// ---- The writers' output ----

// An encoded file is made in memory and goes to the disk whole once the
// encoder has finished (WriteFileReplacing): a failed encoding or write
// never leaves a cut-off image where the file was asked for, nor takes an
// older file of that name away.
struct EncodedFile {
    // Tracked block, null until the first append. PutEncodedFile frees it after an encoding that
    // finished, the writer's setjmp branch after one that failed.
    uint8_t* data;
    size_t size;
    size_t capacity;
};

// Copies `count` bytes to the end and grows the block by doubling. On false the record still holds
// the bytes gathered before, and the caller must still free them.
bool AppendEncoded(EncodedFile* out, const void* bytes, size_t count) {
    if (count > out->capacity - out->size) {
        // Keeps the needed total within half the size range, so the doubling below cannot wrap
        // round to a small number and loop for ever.
        if (count > SIZE_MAX / 2 - out->size) return false;
        // Growth starts at 65536 bytes. With 60000 bytes held and 200000 to add, the size goes
        // from 65536 to 131072 to 262144, the first that leaves enough room.
        size_t grown = out->capacity < 0x10000 ? 0x10000 : out->capacity;
        while (grown - out->size < count) grown *= 2;
        // The result goes to a local first, so `out->data` is not overwritten with null when the
        // allocation fails.
        void* block = TrackedRealloc(out->data, grown, kSourceFile, __LINE__);
        if (!block) return false;
        out->data = static_cast<uint8_t*>(block);
        out->capacity = grown;
    }
    std::memcpy(out->data + out->size, bytes, count);
    out->size += count;
    return true;
}

// 0 once the whole file is in place of `fileName`; the memory is freed.
int PutEncodedFile(const wchar_t* fileName, EncodedFile* out) {
    int r = -1;
    // Making the UTF-8 name can throw. Catching it here lets the free below run on each path and
    // keeps the writers reporting failure by -1.
    try {
        if (WriteFileReplacing(WideToUtf8(fileName), out->data, out->size) == FileWriteResult::kWritten) r = 0;
    } catch (const std::bad_alloc&) {
        // no memory for the name: not written
    }
    TrackedFree(out->data);
    out->data = nullptr;
    return r;
}

// Running out of memory is raised through png_error, since the callback has no return value;
// control then lands in the setjmp branch of WritePngFile, which frees the partial output.
void PngWriteCallback(png_structp png, png_bytep data, png_size_t length) {
    if (!AppendEncoded(static_cast<EncodedFile*>(png_get_io_ptr(png)), data, length)) png_error(png, "Out of memory");
}
// Memory output has nothing to flush, but the function must be given: with a null flush pointer
// libpng may fall back on its stdio flush, which takes the io pointer for a FILE.
void PngFlushNothing(png_structp) {}

void SetPngOutput(png_structp png, EncodedFile* out) { png_set_write_fn(png, out, &PngWriteCallback, &PngFlushNothing); }

// Keeps the colour masks of the 24-bit format and adds an alpha byte in bits 24 to 31, giving
// pixels stored as blue, green, red, alpha. This matches what the PNG loader writes into its
// four-byte rows.
void SetArgbFromRgb(ColorFormat* f) {
    SetColorFormatR8G8B8(f);
    f->bytesPerPixel = 4;
    f->colorBitDepth = 32;
    f->alphaWidth = 8;
    f->alphaShift = 24;
    f->alphaMask = 0xFF000000;
}

// ---- libjpeg ----

struct JpegErrorManager {
    // Must stay the first member: libjpeg holds a pointer to this part alone, and JpegErrorExit
    // casts it back to the whole record to reach `jump`.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns to it. The message is put out first, then the
// jump makes setjmp return 1 in the loader or writer that owns the record, which must still be
// running.
void JpegErrorExit(j_common_ptr info) {
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

constexpr size_t kJpegBufferBytes = 4096;

struct JpegSource {
    // First member for the same reason as in the error manager: the callbacks cast `info->src`
    // back to JpegSource.
    jpeg_source_mgr pub;
    // 1 until a fill has succeeded. It separates an empty stream, which is an error, from one that
    // ends too early, which is only a warning.
    int startOfFile;
    JOCTET buffer[kJpegBufferBytes];
    LoaderStream* stream;
    // Absolute end offset of the stream, compared directly with its current position.
    int64_t dataSize;
};

void JpegInitSource(j_decompress_ptr info) { reinterpret_cast<JpegSource*>(info->src)->startOfFile = 1; }

// Reads up to 4096 bytes into the buffer, less near the end of the stream: with 5000 bytes in all,
// the first fill takes 4096 and the second 904. It always leaves at least one byte or raises an
// error, so returning TRUE is correct.
boolean JpegFillInputBuffer(j_decompress_ptr info) {
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    int64_t remaining = src->dataSize - src->stream->ops->tell(src->stream->handle);
    size_t n = remaining <= 0 ? 0 : remaining < int64_t(kJpegBufferBytes) ? size_t(remaining) : kJpegBufferBytes;
    if (n > 0) n = src->stream->ops->read(src->buffer, 1, n, src->stream->handle);
    // The data ended before the image did. A made-up end-of-image marker lets libjpeg finish with
    // the rows it has, so a truncated file still gives a picture; the same marker is supplied
    // again if more is asked for.
    if (n == 0) {
        if (src->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->pub.next_input_byte = src->buffer;
    src->pub.bytes_in_buffer = n;
    src->startOfFile = 0;
    return TRUE;
}

// Skips by using up whole buffers, because the bytes to pass over may reach beyond the current
// one. With 96 bytes left and 5000 to skip, 4904 remain after the first buffer, 808 after a full
// second one, and the third is entered at offset 808.
void JpegSkipInputData(j_decompress_ptr info, long count) {
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    if (count <= 0) return;
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        JpegFillInputBuffer(info);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
}

// The stream belongs to the caller, so there is nothing to close or release when decoding ends.
void JpegTermNothing(j_decompress_ptr) {}

void SetJpegStreamSource(j_decompress_ptr info, LoaderStream* stream) {
    // The permanent pool lives until jpeg_destroy_decompress, which therefore frees the source as
    // well. The test relies on `info` having been zeroed before use.
    if (!info->src)
        info->src = static_cast<jpeg_source_mgr*>(
            (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegSource)));
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    src->pub.init_source = &JpegInitSource;
    src->pub.fill_input_buffer = &JpegFillInputBuffer;
    src->pub.skip_input_data = &JpegSkipInputData;
    src->pub.resync_to_restart = &jpeg_resync_to_restart;
    src->pub.term_source = &JpegTermNothing;
    src->stream = stream;
    src->dataSize = StreamEnd(stream);
    // An empty buffer makes libjpeg call the fill function for its very first byte.
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
}

struct JpegDestination {
    jpeg_destination_mgr pub;
    EncodedFile* out;
    JOCTET* buffer;
};

void JpegInitDestination(j_compress_ptr info) {
    auto* dst = reinterpret_cast<JpegDestination*>(info->dest);
    // Taken from the image pool, which libjpeg releases itself when compression finishes or the
    // object is destroyed, so no error path has to free it.
    dst->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, kJpegBufferBytes));
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = kJpegBufferBytes;
}

// Called when the buffer is full. By libjpeg's contract the whole buffer is written whatever
// `free_in_buffer` says at that moment, hence the fixed 4096 bytes.
boolean JpegEmptyOutputBuffer(j_compress_ptr info) {
    auto* dst = reinterpret_cast<JpegDestination*>(info->dest);
    if (!AppendEncoded(dst->out, dst->buffer, kJpegBufferBytes)) ERREXIT(info, JERR_OUT_OF_MEMORY);
    dst->pub.next_output_byte = dst->buffer;
    dst->pub.free_in_buffer = kJpegBufferBytes;
    return TRUE;
}

// jpeg_finish_compress calls this to hand over the partly filled last buffer: with 1000 bytes
// free, 3096 are appended. After an error it is not called, and the output is thrown away.
void JpegTermDestination(j_compress_ptr info) {
    auto* dst = reinterpret_cast<JpegDestination*>(info->dest);
    size_t used = kJpegBufferBytes - dst->pub.free_in_buffer;
    if (used > 0 && !AppendEncoded(dst->out, dst->buffer, used)) ERREXIT(info, JERR_OUT_OF_MEMORY);
}

void SetJpegOutput(j_compress_ptr info, EncodedFile* out) {
    if (!info->dest)
        info->dest = static_cast<jpeg_destination_mgr*>((*info->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(JpegDestination)));
    auto* dst = reinterpret_cast<JpegDestination*>(info->dest);
    dst->pub.init_destination = &JpegInitDestination;
    dst->pub.empty_output_buffer = &JpegEmptyOutputBuffer;
    dst->pub.term_destination = &JpegTermDestination;
    dst->out = out;
}

// ---- libtiff ----

struct TiffClient {
    LoaderStream* stream;
    int64_t dataSize;
};

// Clamps the request to what is left in the stream and returns the count really read; at or past
// the end that is 0, from which libtiff sees that data is missing.
tmsize_t TiffStreamReadProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* c = static_cast<TiffClient*>(handle);
    int64_t remaining = c->dataSize - c->stream->ops->tell(c->stream->handle);
    if (size <= 0 || remaining <= 0) return 0;
    size_t n = int64_t(size) < remaining ? size_t(size) : size_t(remaining);
    return tmsize_t(c->stream->ops->read(buffer, 1, n, c->stream->handle));
}
// libtiff wants a write procedure even for a file opened with "r"; this one stores nothing and
// reports success.
tmsize_t TiffStreamWriteProc(thandle_t, void*, tmsize_t size) { return size; }
// Translates the C origin names into the stream's own codes. The new position is returned because
// libtiff compares it with the offset it asked for.
toff_t TiffStreamSeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* c = static_cast<TiffClient*>(handle);
    int origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
    c->stream->ops->seek(c->stream->handle, int64_t(offset), origin);
    return toff_t(c->stream->ops->tell(c->stream->handle));
}
// Leaves the stream open, since TIFFClose must not end the life of something the caller owns.
int TiffStreamCloseProc(thandle_t) { return 0; }
toff_t TiffStreamSizeProc(thandle_t handle) { return toff_t(static_cast<TiffClient*>(handle)->dataSize); }
// Returning 0 says that the stream cannot be memory-mapped, so libtiff uses the read procedure.
int TiffStreamMapProc(thandle_t, void**, toff_t*) { return 0; }
void TiffStreamUnmapProc(thandle_t, void*, toff_t) {}

// One row of pixels as red, green, blue (and alpha) bytes for the writers.
bool FillRows(BaseImage* image, uint8_t* rows, int channels) {
    for (int y = 0; y < image->height; ++y) {
        // Rows are packed without padding: with 101 pixels of 3 channels, row 2 starts at byte
        // 606.
        uint8_t* p = rows + int64_t(y) * image->width * channels;
        for (int x = 0; x < image->width; ++x, p += channels) {
            int r = 0, g = 0, b = 0, a = 255;
            // One unreadable pixel stops the whole fill, and both writers then give up through
            // their library's error path, so no file is written.
            if (ReadBaseImagePixel(image, x, y, &r, &g, &b, &a) < 0) return false;
            p[0] = uint8_t(r);
            p[1] = uint8_t(g);
            p[2] = uint8_t(b);
            if (channels == 4) p[3] = uint8_t(a);
        }
    }
    return true;
}
} // namespace

// Decodes through libpng into a tracked block, with the format chosen from the colour type and the
// presence of a tRNS chunk. Rows that cannot carry their alpha as decoded are widened to four
// bytes in a second pass. Returns 0, or -1 for data that is not PNG or fails to decode.
int LoadPngImageLib(LoaderStream* stream, BaseImage* image, int headerOnly) {
    uint8_t sig[8];
    if (stream->ops->read(sig, 1, 8, stream->handle) != 8) return -1;
    // Back to offset 0, so libpng reads the signature itself; that is why png_set_sig_bytes is
    // given 0 below.
    stream->ops->seek(stream->handle, 0, 0);
    if (png_sig_cmp(sig, 0, 8) != 0) return -1;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return -1;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return -1;
    }
    // These three are what the setjmp branch releases. Each is set as soon as its block exists and
    // nulled or replaced once that block is freed, so a jump at any point frees nothing twice.
    png_bytep* volatile rows = nullptr;
    png_bytep volatile block = nullptr;
    uint8_t* volatile pixels = nullptr;
    PngSource source;
    if (setjmp(png_jmpbuf(png))) {
        TrackedFree(rows);
        if (block) png_free(png, block);
        TrackedFree(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        // Width, height and format may already have been written when an error strikes; only
        // `pixels` is reset, so callers must go by the return value.
        image->pixels = nullptr;
        return -1;
    }
    SetPngStreamSource(png, &source, stream);
    png_set_sig_bytes(png, 0);
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    // Samples are brought to one byte each and colours to blue, green, red order. All transforms
    // must be requested before png_read_update_info, because the row size read after it has to
    // include them.
    png_set_strip_16(png);
    png_set_packing(png);
    png_set_packswap(png);
    png_set_bgr(png);
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // Checks both the decoded size and the four-byte size that widening may need, before any
    // allocation or narrowing to 32-bit fields relies on them.
    if (CheckedImageBytes(int64_t(rowBytes), height, 1) < 0 || CheckedImageBytes(width, height, 4) < 0)
        png_error(png, "Image too large");

    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = int32_t(rowBytes);
    bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    ColorFormat& f = image->format;
    bool widen = false;
    switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE: {
        SetColorFormatP8(&f);
        png_colorp plte = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &plte, &entries);
        for (int i = 0; i < entries && i < 256; ++i) {
            f.palette[i][0] = plte[i].blue;
            f.palette[i][1] = plte[i].green;
            f.palette[i][2] = plte[i].red;
            f.palette[i][3] = 0;
        }
        // tRNS may list fewer entries than the palette; the rest are opaque. With 3 alphas given,
        // entries 0 to 2 take them and 3 to 255 get 255.
        if (hasTrns) {
            png_bytep alphas = nullptr;
            int count = 0;
            png_get_tRNS(png, info, &alphas, &count, nullptr);
            for (int i = 0; i < 256; ++i) f.palette[i][3] = i < count ? alphas[i] : 255;
            f.alphaWidth = 8;
            f.alphaShift = 24;
            f.alphaMask = 0xFF000000;
            f.noUseMask = 0;
        }
        break;
    }
    case PNG_COLOR_TYPE_GRAY:
        // For grey and RGB images tRNS names a single transparent colour rather than alphas, so
        // the result needs a real alpha channel, filled in during widening.
        if (hasTrns) {
            SetArgbFromRgb(&f);
            widen = true;
        } else {
            SetColorFormatP8Gray(&f);
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        SetColorFormatA8R8G8B8(&f);
        widen = true;
        break;
    case PNG_COLOR_TYPE_RGB:
        if (hasTrns) {
            SetArgbFromRgb(&f);
            widen = true;
        } else {
            SetColorFormatR8G8B8(&f);
        }
        break;
    default: SetArgbFromRgb(&f); break;
    }
    // The pitch must describe the widened rows, not libpng's. It is set before the header-only
    // return, so that such a caller sees the same layout as a full load gives.
    if (widen) image->pitch = int32_t(width * 4);
    if (headerOnly) {
        png_destroy_read_struct(&png, &info, nullptr);
        return 0;
    }

    rows = static_cast<png_bytep*>(TrackedAlloc(sizeof(png_bytep) * height, kSourceFile, __LINE__));
    if (!rows) png_error(png, "Out of memory");
    // png_malloc raises png_error itself on failure, so no null test follows, and the block must
    // go back through png_free.
    block = static_cast<png_bytep>(png_malloc(png, rowBytes * height));
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = block + y * rowBytes;
    png_read_image(png, rows);
    pixels = static_cast<uint8_t*>(TrackedAlloc(rowBytes * height, kSourceFile, __LINE__));
    if (!pixels) png_error(png, "Out of memory");
    // The pixels move into tracked memory because the image keeps them after the libpng structures
    // are gone.
    std::memcpy(pixels, block, rowBytes * height);
    png_free(png, block);
    block = nullptr;
    TrackedFree(rows);
    rows = nullptr;
    // Reads the chunks behind the image data. An error here still fails the load, and at this
    // point `pixels` is the one block left to free.
    png_read_end(png, nullptr);

    // Packing unpacks grey samples of 1, 2 and 4 bits to one byte each but
    // leaves them 0 to 2^depth - 1; their levels span 0 to 255 (x 255, 85,
    // 17), as the own decoder gives them. The transparent grey stays a
    // sample value and is compared before scaling.
    const int greyStep = colorType == PNG_COLOR_TYPE_GRAY && depth < 8 ? 255 / ((1 << depth) - 1) : 1;
    // Images that will be widened are skipped here, since their samples must stay unscaled until
    // they have been compared with the transparent grey.
    if (greyStep != 1 && !widen)
        for (size_t i = 0; i < rowBytes * height; ++i) pixels[i] = uint8_t(pixels[i] * greyStep);

    if (widen) {
        // `wide` is not known to the setjmp branch, so nothing between its null test and the
        // handover to `pixels` may raise a libpng error, or the block would leak.
        auto* wide = static_cast<uint8_t*>(TrackedAlloc(size_t(width) * 4 * height, kSourceFile, __LINE__));
        if (!wide) png_error(png, "Out of memory");
        png_color_16p key = nullptr;
        if (hasTrns) png_get_tRNS(png, info, nullptr, nullptr, &key);
        // The key is stored at the file's own depth, while 16-bit samples have lost their low
        // byte. A key of 0x1234 is therefore compared as 0x12; at lower depths it is used as it
        // stands.
        auto keyed = [&](uint16_t v) { return uint8_t(depth == 16 ? v >> 8 : v); };
        for (png_uint_32 y = 0; y < height; ++y) {
            const uint8_t* s = pixels + y * rowBytes;
            uint8_t* d = wide + size_t(y) * width * 4;
            for (png_uint_32 x = 0; x < width; ++x, d += 4) {
                // After the reduction to 8 bits each pixel is a grey byte followed by an alpha
                // byte; the grey is repeated for the three colours.
                if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                    d[0] = d[1] = d[2] = s[2 * x];
                    d[3] = s[2 * x + 1];
                } else if (colorType == PNG_COLOR_TYPE_GRAY) {
                    // In a 2-bit image with key 1, a sample of 1 becomes grey 85 with alpha 0, and
                    // a sample of 2 becomes grey 170 with alpha 255.
                    d[0] = d[1] = d[2] = uint8_t(s[x] * greyStep);
                    d[3] = s[x] == keyed(key->gray) ? 0 : 255;
                } else {
                    const uint8_t* p = s + 3 * x;   // blue, green, red
                    d[0] = p[0];
                    d[1] = p[1];
                    d[2] = p[2];
                    // All three channels must match for a pixel to be transparent. The decoded
                    // bytes run blue, green, red, so index 2 is compared with the key's red.
                    d[3] = p[2] == keyed(key->red) && p[1] == keyed(key->green) && p[0] == keyed(key->blue) ? 0 : 255;
                }
            }
        }
        TrackedFree(pixels);
        pixels = wide;
    }
    // Ownership passes to the image here, after the last call that could jump back and free the
    // block.
    image->pixels = pixels;
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
}

// Decodes to 8-bit grey or 24-bit blue, green, red. The first byte is tested before libjpeg is set
// up, so most other formats are turned away cheaply; libjpeg checks the rest of the header.
int LoadJpegImage(LoaderStream* stream, BaseImage* image, int headerOnly) {
    uint8_t first = 0;
    if (stream->ops->read(&first, 1, 1, stream->handle) != 1) return -1;
    stream->ops->seek(stream->handle, 0, 0);
    if (first != 0xFF) return -1;

    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    JpegErrorManager err;
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = &JpegErrorExit;
    uint8_t* volatile pixels = nullptr;
    // Set before jpeg_create_decompress because that call can already raise an error. The zeroed
    // `info` lets the destroy call work even when creation did not get far.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        TrackedFree(pixels);
        image->pixels = nullptr;
        return -1;
    }
    jpeg_create_decompress(&info);
    SetJpegStreamSource(&info, stream);
    jpeg_read_header(&info, TRUE);
    if (headerOnly) {
        // The format a full decode would give, so that a header-only caller
        // can choose a texture format from it.
        image->width = int32_t(info.image_width);
        image->height = int32_t(info.image_height);
        image->pitch = 0;
        if (info.num_components == 1)
            SetColorFormatP8Gray(&image->format);
        else
            SetColorFormatR8G8B8(&image->format);
        jpeg_destroy_decompress(&info);
        return 0;
    }
    if (CheckedImageBytes(info.image_width, info.image_height, 4) < 0) ERREXIT(&info, JERR_IMAGE_TOO_BIG);
    jpeg_start_decompress(&info);
    // 1 is grey, 3 is RGB and 4 is CMYK. The last is converted to three bytes while copying, so
    // `n` sizes the decoded row and `b` the stored one: 100 CMYK pixels take 400 bytes in `line`
    // and 300 in the image.
    int n = info.output_components;
    if (n != 1 && n != 3 && n != 4) ERREXIT(&info, JERR_BAD_J_COLORSPACE);
    int b = n == 4 ? 3 : n;
    int64_t pitch = int64_t(b) * info.output_width;
    if (CheckedImageBytes(pitch, info.output_height, 1) < 0) ERREXIT(&info, JERR_IMAGE_TOO_BIG);
    JSAMPARRAY line = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                JDIMENSION(n) * info.output_width, 1);
    pixels = static_cast<uint8_t*>(TrackedAlloc(size_t(pitch) * info.output_height, kSourceFile, __LINE__));
    if (!pixels) ERREXIT(&info, JERR_OUT_OF_MEMORY);
    while (info.output_scanline < info.output_height) {
        // Must be worked out before the read, because jpeg_read_scanlines advances
        // `output_scanline`.
        uint8_t* d = pixels + int64_t(info.output_scanline) * pitch;
        if (jpeg_read_scanlines(&info, line, 1) != 1) ERREXIT(&info, JERR_INPUT_EOF);
        const uint8_t* s = line[0];
        if (n == 1) {
            std::memcpy(d, s, info.output_width);
        } else if (n == 3) {
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                d[3 * x] = s[3 * x + 2];
                d[3 * x + 1] = s[3 * x + 1];
                d[3 * x + 2] = s[3 * x];
            }
        } else {
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                // Samples are taken as inverted inks, where 255 means no ink, so each colour is
                // simply scaled by black: c = 200 and k = 128 give red 128 * 200 / 255 = 100.
                unsigned c = s[4 * x], m = s[4 * x + 1], yl = s[4 * x + 2], k = s[4 * x + 3];
                d[3 * x] = uint8_t(k * yl / 255);
                d[3 * x + 1] = uint8_t(k * m / 255);
                d[3 * x + 2] = uint8_t(k * c / 255);
            }
        }
    }
    // Can still raise an error, so the image's fields are filled in only afterwards.
    jpeg_finish_decompress(&info);
    image->width = int32_t(info.output_width);
    image->height = int32_t(info.output_height);
    image->pitch = int32_t(pitch);
    if (b == 1)
        SetColorFormatP8Gray(&image->format);
    else
        SetColorFormatR8G8B8(&image->format);
    image->pixels = pixels;
    jpeg_destroy_decompress(&info);
    return 0;
}

// Decodes strip by strip to 32-bit pixels. libtiff reports errors by return value and does not
// jump, so the buffers can belong to scoped objects here and the early returns only have to close
// the TIFF.
int LoadTiffImage(LoaderStream* stream, BaseImage* image, int headerOnly) {
    TiffClient client = {stream, StreamEnd(stream)};
    int64_t start = stream->ops->tell(stream->handle);
    uint8_t order[2];
    if (stream->ops->read(order, 1, 2, stream->handle) != 2) return -1;
    stream->ops->seek(stream->handle, start, 0);
    // The byte-order mark, II or MM, is the only thing tested here; TIFFClientOpen judges the rest
    // of the header.
    if (!((order[0] == 'I' && order[1] == 'I') || (order[0] == 'M' && order[1] == 'M'))) return -1;
    TIFF* tiff = TIFFClientOpen("Read", "r", &client, &TiffStreamReadProc, &TiffStreamWriteProc,
                                &TiffStreamSeekProc, &TiffStreamCloseProc, &TiffStreamSizeProc, &TiffStreamMapProc,
                                &TiffStreamUnmapProc);
    if (!tiff) return -1;
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    int64_t bytes = CheckedImageBytes(width, height, 4);
    if (bytes < 0 || rowsPerStrip == 0) {
        TIFFClose(tiff);
        return -1;
    }
    image->width = int32_t(width);
    image->height = int32_t(height);
    image->pitch = int32_t(width * 4);
    SetColorFormatA8R8G8B8(&image->format);
    if (headerOnly) {
        TIFFClose(tiff);
        return 0;
    }
    // A file may give more rows per strip than the image has; the limit keeps the strip buffer no
    // larger than the image.
    uint32_t stripRows = rowsPerStrip < height ? rowsPerStrip : height;
    OwnedBuffer strip, pixels;
    if (!strip.Alloc(int64_t(stripRows) * width * 4, kSourceFile, __LINE__) ||
        !pixels.Alloc(bytes, kSourceFile, __LINE__)) {
        TIFFClose(tiff);
        return -1;
    }
    for (uint32_t s = 0; s < height; s += stripRows) {
        if (!TIFFReadRGBAStrip(tiff, s, reinterpret_cast<uint32_t*>(strip.get()))) {
            TIFFClose(tiff);
            return -1;
        }
        // The last strip may be shorter: 10 rows in strips of 4 leave 2 for the strip that starts
        // at row 8.
        uint32_t r = height - s < stripRows ? height - s : stripRows;
        for (uint32_t i = 0; i < r; ++i) {
            const uint32_t* src = reinterpret_cast<const uint32_t*>(strip.get()) + int64_t(i) * width;
            // libtiff delivers a strip with its bottom row first, so rows are turned over within
            // it. For the strip at row 8 with 2 rows, i = 0 goes to row 9 and i = 1 to row 8.
            uint8_t* dst = pixels.get() + (int64_t(s) + r - 1 - i) * width * 4;
            for (uint32_t x = 0; x < width; ++x) {
                // The packed value has red in its lowest byte; the stored order is blue, green,
                // red, alpha.
                uint32_t v = src[x];
                dst[4 * x] = uint8_t(TIFFGetB(v));
                dst[4 * x + 1] = uint8_t(TIFFGetG(v));
                dst[4 * x + 2] = uint8_t(TIFFGetR(v));
                dst[4 * x + 3] = uint8_t(TIFFGetA(v));
            }
        }
    }
    TIFFClose(tiff);
    image->pixels = pixels.release();
    return 0;
}

// Encodes into memory at 8 bits per channel and touches the disk only at the end. Returns 0, or -1
// for an empty name, a failed encoding or a failed write.
int WritePngFile(const wchar_t* fileName, BaseImage* image, int compressionLevel) {
    if (!fileName || !*fileName) return -1;
    EncodedFile out = {};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        if (png) png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    uint8_t* volatile rows = nullptr;
    png_bytep* volatile pointers = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        TrackedFree(rows);
        TrackedFree(pointers);
        png_destroy_write_struct(&png, &info);
        TrackedFree(out.data);
        return -1;
    }
    SetPngOutput(png, &out);
    // Allows every filter type, so libpng picks one for each row; this costs time and usually
    // makes the file smaller.
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_set_compression_level(png, compressionLevel);
    // An alpha channel is written only if the image's format has one; FillRows must be given the
    // same channel count as the header declares.
    int channels = image->format.alphaWidth != 0 ? 4 : 3;
    png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    int64_t rowBytes = int64_t(image->width) * channels;
    if (CheckedImageBytes(rowBytes, image->height, 1) < 0) png_error(png, "Image too large");
    rows = static_cast<uint8_t*>(TrackedAlloc(size_t(rowBytes * image->height), kSourceFile, __LINE__));
    pointers = static_cast<png_bytep*>(TrackedAllocZeroed(sizeof(png_bytep) * image->height, kSourceFile, __LINE__));
    // One test for both allocations and the fill, as the setjmp branch cleans up after each of
    // them in the same way.
    if (!rows || !pointers || !FillRows(image, rows, channels)) png_error(png, "Out of memory");
    for (int y = 0; y < image->height; ++y) pointers[y] = rows + y * rowBytes;
    png_write_image(png, pointers);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    TrackedFree(rows);
    TrackedFree(pointers);
    // By now the libpng structures are gone, so no jump can happen while PutEncodedFile writes and
    // frees the output.
    return PutEncodedFile(fileName, &out);
}

// Follows the same course as WritePngFile, but writes three channels whatever the format, since
// JPEG stores no alpha.
int WriteJpegFile(const wchar_t* fileName, BaseImage* image, int quality) {
    if (!fileName || !*fileName) return -1;
    EncodedFile out = {};
    jpeg_compress_struct info;
    std::memset(&info, 0, sizeof info);
    JpegErrorManager err;
    info.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = &JpegErrorExit;
    uint8_t* volatile rows = nullptr;
    if (setjmp(err.jump)) {
        TrackedFree(rows);
        jpeg_destroy_compress(&info);
        TrackedFree(out.data);
        return -1;
    }
    jpeg_create_compress(&info);
    SetJpegOutput(&info, &out);
    info.image_width = JDIMENSION(image->width);
    info.image_height = JDIMENSION(image->height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // TRUE limits the quantisation tables to 8-bit values, which keeps the file
    // baseline-compatible at low qualities too.
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    int64_t rowBytes = int64_t(image->width) * 3;
    if (CheckedImageBytes(rowBytes, image->height, 1) < 0) ERREXIT(&info, JERR_IMAGE_TOO_BIG);
    rows = static_cast<uint8_t*>(TrackedAlloc(size_t(rowBytes * image->height), kSourceFile, __LINE__));
    if (!rows || !FillRows(image, rows, 3)) ERREXIT(&info, JERR_OUT_OF_MEMORY);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines advances `next_scanline`, which both ends the loop and selects the
        // next row.
        JSAMPROW row = rows + int64_t(info.next_scanline) * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Flushes the last partial buffer through JpegTermDestination, so it must come before the
    // output is put on disk.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    TrackedFree(rows);
    return PutEncodedFile(fileName, &out);
}

} // namespace DuZiz
