// The Windows Imaging Component loader.
#include "graphics/wic_loader.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "data/memory_stream.h"
#include "graphics/image_reader_util.h"
#include <wincodec.h>

namespace DuZiz {

namespace {
constexpr const char* kSourceFile = "VeDadeVuzerWin";

IWICImagingFactory* g_factory = nullptr;

// Null pointers are skipped and released ones become null, so the loader's exit path can release
// every interface whichever step it stopped at.
template <class T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}
} // namespace

// EnsureWindowsApi comes first because CoCreateInstance is called through the WinApi table. An
// existing factory is kept, and a failed creation leaves g_factory null, which the loader tests.
int CreateWicFactory() {
    EnsureWindowsApi();
    if (!g_factory && WinApi.CoCreateInstance)
        WinApi.CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&g_factory));
    g_WicLoaderReady = 1;
    return 0;
}

int ReleaseWicFactory() {
    Release(g_factory);
    return 0;
}

// Each failing step breaks out of the one-pass loop to the shared clean-up with the result still
// -1. The image's size and pixel fields are written only once everything has succeeded, but its
// format is set earlier and may have changed on failure.
int LoadImageWithWic(LoaderStream* stream, BaseImage* image, int) {
    // The read function identifies the stream as a memory stream, which the cast of its handle
    // below relies on.
    if (!g_factory || stream->ops->read != GetMemoryStreamOps()->read) return -1;
    const MemoryStream* ms = static_cast<const MemoryStream*>(stream->handle);
    IWICStream* wicStream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    uint8_t* pixels = nullptr;
    int result = -1;
    do {
        if (FAILED(g_factory->CreateStream(&wicStream))) break;
        // WIC reads this buffer in place without copying it, so the data must outlive wicStream,
        // which is released before the return.
        if (FAILED(wicStream->InitializeFromMemory(const_cast<BYTE*>(ms->data), ms->size))) break;
        if (FAILED(g_factory->CreateDecoderFromStream(wicStream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)))
            break;
        // Only the first frame is decoded: an animated GIF gives its first picture.
        if (FAILED(decoder->GetFrame(0, &frame))) break;
        UINT width = 0, height = 0;
        WICPixelFormatGUID format;
        if (FAILED(frame->GetSize(&width, &height)) || FAILED(frame->GetPixelFormat(&format))) break;
        ColorFormat& f = image->format;
        bool convert = false;
        int bpp = 4;
        // WIC names list bytes in memory order, the ColorFormat names run from the high bits down,
        // so BGRA bytes match A8R8G8B8.
        if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
            SetColorFormatA8R8G8B8(&f);
        } else if (IsEqualGUID(format, GUID_WICPixelFormat32bppRGBA)) {
            SetColorFormatA8B8G8R8(&f);
        } else if (IsEqualGUID(format, GUID_WICPixelFormat32bppBGR)) {
            SetColorFormatX8R8G8B8(&f);
        } else if (IsEqualGUID(format, GUID_WICPixelFormat32bppRGB)) {
            SetColorFormatFromMasks(&f, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, 0);
        } else if (IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) {
            SetColorFormatR8G8B8(&f);
            bpp = 3;
        } else if (IsEqualGUID(format, GUID_WICPixelFormat24bppRGB)) {
            SetColorFormatB8G8R8(&f);
            bpp = 3;
        } else {
            // Every other layout, such as palette or grey, goes through the converter to 32-bit
            // BGRA.
            SetColorFormatA8R8G8B8(&f);
            convert = true;
        }
        int64_t bytes = CheckedImageBytes(width, height, bpp);
        if (bytes < 0) break;
        // Rows are packed without padding: 101 pixels at 3 bytes give a pitch of 303.
        UINT pitch = UINT(width * bpp);
        pixels = static_cast<uint8_t*>(TrackedAlloc(size_t(bytes), kSourceFile, __LINE__));
        if (!pixels) break;
        WICRect all = {0, 0, INT(width), INT(height)};
        if (convert) {
            BOOL can = FALSE;
            if (FAILED(g_factory->CreateFormatConverter(&converter))) break;
            if (FAILED(converter->CanConvert(format, GUID_WICPixelFormat32bppBGRA, &can)) || !can) break;
            if (FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeErrorDiffusion,
                                             nullptr, 0.0, WICBitmapPaletteTypeMedianCut)))
                break;
            if (FAILED(converter->CopyPixels(&all, pitch, UINT(bytes), pixels))) break;
        } else if (FAILED(frame->CopyPixels(&all, pitch, UINT(bytes), pixels))) {
            break;
        }
        image->width = int32_t(width);
        image->height = int32_t(height);
        image->pitch = int32_t(pitch);
        image->pixels = pixels;
        image->mipLevelCount = 0;
        image->cubeFaceCount = 0;
        // The image now owns the buffer; clearing the local pointer keeps the clean-up below from
        // freeing it.
        pixels = nullptr;
        result = 0;
    } while (false);
    TrackedFree(pixels);
    Release(converter);
    Release(frame);
    Release(decoder);
    Release(wicStream);
    return result;
}

} // namespace DuZiz
