// The platform movie players. Source file "DzMovieWin".
#include "sound_movie/movie_platform.h"
#include <algorithm>
#include <cstring>
#include <cwchar>
#include "core/clocks.h"
#include "core/tracked_memory.h"
#include "core/wide_arithmetic.h"
#include "core/win_api.h"
#include "data/stream_function_table.h"
#include "data/win_file_access.h"
#include "core/log.h"
#include "sound_movie/dshow_movie_render.h"
#include "sound_movie/mf_byte_stream.h"
#include "sound_movie/mf_sound_guids.h"
#include "sound_movie/movie_handle.h"
#include "sound_movie/movie_planes.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_playback.h"
#include <control.h>

namespace DuZiz {
namespace {

// Opens, plays, seeks and closes one movie through either Media Foundation or DirectShow, with
// PlatformMovie::kind choosing the branch in each public call. The Media Foundation half turns
// elapsed microseconds into a target frame, reads samples until that frame is reached, keeps it as
// Y and interleaved UV, and makes plane graphs or RGB from those on demand, while a separate sound
// handle runs beside it. The DirectShow half leaves timing to the filter graph and collects the
// renderer's newest frame on update. Opening must succeed before playing or seeking, and closing
// releases both halves and then the temporary copy.
constexpr const char* kSourceFile = "DzMovieWin";
constexpr int kCopyChunk = 1048576;
// Sides up to 16384 keep the int pitch arithmetic small: 16384 pixels of 4 bytes make a row of
// 65536 bytes.
constexpr int kMaxFrameSide = 16384;
constexpr DWORD kFirstVideoStream = 0xFFFFFFFC;   // MF_SOURCE_READER_FIRST_VIDEO_STREAM
constexpr DWORD kMediaSource = 0xFFFFFFFF;        // MF_SOURCE_READER_MEDIASOURCE
constexpr DWORD kEndOfStream = 0x2;               // MF_SOURCE_READERF_ENDOFSTREAM
constexpr DWORD kTypeChanged = 0x20;              // MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED

constexpr GUID kMF_MT_FRAME_SIZE = {0x1652c33d, 0xd6b2, 0x4012, {0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d}};
constexpr GUID kMF_MT_FRAME_RATE = {0xc459a2e8, 0x3d2c, 0x4e44, {0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0}};
constexpr GUID kMF_MT_PIXEL_ASPECT_RATIO = {0xc6376a1e, 0x8d0a, 0x4027,
                                            {0xbe, 0x45, 0x6d, 0x9a, 0x0a, 0xd3, 0x9b, 0xb6}};
constexpr GUID kMF_MT_DEFAULT_STRIDE = {0x644b4e48, 0x1e02, 0x4516, {0xb0, 0xeb, 0xc0, 0x1c, 0xa9, 0xd4, 0x9a, 0xc6}};
constexpr GUID kMF_MT_ALL_SAMPLES_INDEPENDENT = {0xc9173739, 0x5e56, 0x461c,
                                                 {0xb7, 0x13, 0x46, 0xfb, 0x99, 0x5c, 0xb9, 0x5f}};
constexpr GUID kMFMediaType_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kMFVideoFormat_IYUV = {0x56555949, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Takes the pointer by reference and nulls it, so the cleanup functions can run again on the same
// movie without releasing an interface twice.
template <class T> void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Computes a * b / c, rounded down, through a 128-bit product, so a long duration times a frame
// rate does not overflow before the division. A zero divisor gives 0.
uint64_t MulDiv64(uint64_t a, uint64_t b, uint64_t c) {
    if (c == 0) return 0;
    UInt128 product;
    Multiply64To128(&a, &b, &product);
    uint64_t q = 0;
    Divide128By64(&product, &c, &q);
    return q;
}

// The tempFile flag is what allows the deletion: while it is 0, p.path names the caller's own
// movie, which must stay. Clearing the flag makes a second call do nothing.
void DeleteTempCopy(PlatformMovie& p) {
    if (!p.tempFile) return;
    EnsureWindowsApi();
    if (WinApi.DeleteFileW) WinApi.DeleteFileW(p.path);
    p.tempFile = 0;
}

// Copies the movie at p.path through the file layer into a new temporary
// file, whose name then replaces p.path. 0, or -1 with nothing left.
int CopyToTempFile(PlatformMovie& p, const wchar_t* extension) {
    void* in = FileStreamOpen(p.path, 0);
    if (in == nullptr) return -1;
    wchar_t tempPath[1536];
    void* out = CreateTempFile(tempPath, extension);
    void* buffer = out ? TrackedAlloc(kCopyChunk, kSourceFile, __LINE__) : nullptr;
    if (out == nullptr || buffer == nullptr) {
        if (out) {
            WinApi.CloseHandle(out);
            WinApi.DeleteFileW(tempPath);
        }
        FileStreamClose(in);
        return -1;
    }
    bool ok = true;
    for (;;) {
        const size_t n = FileStreamRead(buffer, 1, kCopyChunk, in);
        // Zero ends the copy, and a count larger than the buffer is treated the same way, so it is
        // not passed on to WriteFile.
        if (n == 0 || n > size_t(kCopyChunk)) break;
        DWORD written = 0;
        // A short write counts as a failure too, since a truncated movie must not replace the
        // original path as if it were complete.
        if (!WinApi.WriteFile(out, buffer, DWORD(n), &written, nullptr) || written != n) {
            ok = false;
            break;
        }
        if (n < size_t(kCopyChunk)) break;
    }
    TrackedFree(buffer);
    WinApi.CloseHandle(out);
    FileStreamClose(in);
    // The name is stored and flagged before the result is tested, so a failed write can be cleaned
    // up through DeleteTempCopy. After such a failure p.path names a deleted file, which is why
    // the DirectShow attempt starts again from the caller's path.
    std::wcsncpy(p.path, tempPath, 1535);
    p.path[1535] = 0;
    p.tempFile = 1;
    if (!ok) {
        DeleteTempCopy(p);
        return -1;
    }
    return 0;
}

// The sound handle is not touched here; ClosePlatformMovie deletes it. The movie's frame image
// borrows p.rgb, so its pixels must not be read after this call.
void ReleaseMediaFoundation(PlatformMovie& p) {
    ReleaseAndClear(p.reader);
    ReleaseAndClear(p.currentType);
    ReleaseAndClear(p.requestedType);
    TrackedFree(p.rgb);
    TrackedFree(p.yPlane);
    TrackedFree(p.uvPlane);
    p.rgb = p.yPlane = p.uvPlane = nullptr;
}

// Y and interleaved UV (planeWidth bytes a row) into the RGB buffer, the
// way the Theora decoder converts a 4:2:0 picture.
void ConvertPlanesToRgb(PlatformMovie& p) {
    const uint8_t* clamp = ByteClampTable;
    // Two neighbouring pixels share one U and V pair. With an odd width the last pixel has no pair
    // of its own and reuses the one before: at width 5 there are 2 pairs, and x = 4 gives index 2,
    // which is held at 1.
    const int pairs = p.width / 2;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* yRow = p.yPlane + size_t(y) * p.planeWidth;
        const uint8_t* uvRow = p.uvPlane + size_t(y / 2) * p.planeWidth;
        uint8_t* out = p.rgb + size_t(y) * p.rgbPitch;
        for (int x = 0; x < p.width; ++x) {
            const int c = x / 2 < pairs ? x / 2 : pairs - 1;
            const int u = uvRow[2 * c], v = uvRow[2 * c + 1];
            const int l = YuvToRgbTables[4][yRow[x]];
            // The table values carry 14 fraction bits, removed by the shift before the clamp table
            // limits the sum to a byte. Bytes go out as blue, green, red, 255, matching the
            // X8R8G8B8 format set on the frame image.
            out[4 * x] = clamp[(l + YuvToRgbTables[3][u]) >> 14];
            out[4 * x + 1] = clamp[(l + YuvToRgbTables[1][u] + YuvToRgbTables[2][v]) >> 14];
            out[4 * x + 2] = clamp[(l + YuvToRgbTables[0][v]) >> 14];
            out[4 * x + 3] = 255;
        }
    }
}

// Copies the IYUV picture of a locked buffer into the plane buffers; false
// when no known layout fits the buffer's length.
bool CopyIyuv(PlatformMovie& p, const uint8_t* data, DWORD length) {
    // Each row holds the alignments of Y stride, Y rows, chroma stride and chroma rows. They are
    // tried from the most padded to the tightest, because the buffer's length is the one hint used
    // to tell the layouts apart.
    static const int kLayouts[5][4] = {{16, 32, 8, 16}, {16, 16, 8, 8}, {8, 8, 4, 4}, {4, 4, 2, 2}, {2, 2, 1, 1}};
    auto align = [](int64_t v, int a) { return (v + a - 1) / a * a; };
    const int w = p.width, h = p.height, cw = w / 2, ch = h / 2;
    for (const auto& l : kLayouts) {
        const int64_t yStride = align(w, l[0]), yRows = align(h, l[1]);
        const int64_t cStride = align(cw, l[2]), cRows = align(ch, l[3]);
        // For 1920 x 1080 the first two layouts pad to 1088 rows and need 3133440 bytes. A buffer
        // of 3110400 bytes skips both and matches the third, which needs 1920 * 1080 + 2 * 960 *
        // 540. Reordering the table could pick a tighter layout for a padded buffer and shift the
        // chroma.
        if (yStride * yRows + 2 * cStride * cRows > int64_t(length)) continue;
        for (int y = 0; y < h; ++y) std::memcpy(p.yPlane + size_t(y) * p.planeWidth, data + y * yStride, size_t(w));
        // The U plane follows the padded Y rows and V follows the padded U rows, so both offsets
        // use the aligned sizes rather than the picture's. The loop below interleaves them into U,
        // V byte pairs.
        const uint8_t* u = data + yStride * yRows;
        const uint8_t* v = u + cStride * cRows;
        for (int y = 0; y < ch; ++y) {
            uint8_t* out = p.uvPlane + size_t(y) * p.planeWidth;
            for (int x = 0; x < cw; ++x) {
                out[2 * x] = u[y * cStride + x];
                out[2 * x + 1] = v[y * cStride + x];
            }
        }
        return true;
    }
    return false;
}

// Puts the Y and UV buffers into the movie's plane graphs, making them
// first when missing. 0, or -1.
int TransferPlanesMF(MovieHandle* m) {
    PlatformMovie& p = m->platform;
    const int cw = p.width / 2, ch = p.height / 2;
    // A graph value of -1 means not made yet. A graph that was made stays in the handle even if a
    // later step fails, and the next call uses it again.
    if (m->yPlaneGraph == -1 && CreateMoviePlaneGraph(p.width, p.height, 1, &m->yPlaneGraph) < 0) return -1;
    if (m->uvPlaneGraph == -1 && CreateMoviePlaneGraph(cw, ch, 2, &m->uvPlaneGraph) < 0) return -1;
    if (TransferMoviePlane(m->yPlaneGraph, p.yPlane, p.width, p.height, p.planeWidth, 1) < 0) return -1;
    return TransferMoviePlane(m->uvPlaneGraph, p.uvPlane, cw, ch, p.planeWidth, 2);
}

// Reads samples up to the target frame and delivers it as plane graphs
// and/or RGB. 0, or -1 when the reader has nothing more (the last picture
// stays). Planes that cannot be made give RGB instead.
int ReadMovieFrameMF(MovieHandle* m, int wantRgb, int wantPlanes) {
    PlatformMovie& p = m->platform;
    // When the picture held is already at or past the target, nothing is decoded and the call just
    // supplies whichever form is not up to date. A lastFrame of -1, set by opening and seeking,
    // forces a read.
    if (p.lastFrame < p.targetFrame) {
        for (;;) {
            DWORD index = 0, flags = 0;
            LONGLONG time = 0;
            IMFSample* sample = nullptr;
            HRESULT hr = p.reader->ReadSample(kFirstVideoStream, 0, &index, &flags, &time, &sample);
            if (FAILED(hr) || (flags & kEndOfStream)) {
                ReleaseAndClear(sample);
                return -1;
            }
            // The reader may report a new media type without delivering a picture; the loop then
            // asks again. An empty result without that flag ends the read.
            if (sample == nullptr) {
                if (flags & kTypeChanged) continue;
                return -1;
            }
            p.lastTimestamp = time;
            p.lastFrame = MovieSampleFrameIndex(time, p.frameDuration, p.rateNumerator, p.rateDenominator);
            // Samples before the target are dropped without being copied. This is how skipped
            // frames are caught up and how a seek that landed earlier reaches its frame.
            if (p.lastFrame < p.targetFrame) {
                sample->Release();
                continue;
            }
            IMFMediaBuffer* buffer = nullptr;
            BYTE* data = nullptr;
            DWORD maxLength = 0, length = 0;
            bool copied = false;
            if (SUCCEEDED(sample->GetBufferByIndex(0, &buffer)) && buffer &&
                SUCCEEDED(buffer->Lock(&data, &maxLength, &length))) {
                copied = data != nullptr && CopyIyuv(p, data, length);
                buffer->Unlock();
            }
            ReleaseAndClear(buffer);
            sample->Release();
            if (!copied) return -1;
            // A new picture makes both derived forms stale. They are rebuilt below when wanted, so
            // repeated calls for the same frame do not convert it twice.
            p.rgbUpToDate = p.planesUpToDate = 0;
            break;
        }
    }
    // If the planes cannot be made or filled, the RGB conversion runs instead, so the caller still
    // has a picture to show.
    if (wantPlanes && !p.planesUpToDate) {
        if (MoviePlanesAvailable(m->options.noYuvPlanes) && TransferPlanesMF(m) == 0)
            p.planesUpToDate = 1;
        else
            wantRgb = 1;
    }
    if (wantRgb && !p.rgbUpToDate) {
        ConvertPlanesToRgb(p);
        p.rgbUpToDate = 1;
    }
    return 0;
}

// The frame as plane graphs while the GPU converts them, else as RGB.
int ReadFrameMF(MovieHandle* m) {
    const int planes = MoviePlanesAvailable(m->options.noYuvPlanes);
    return ReadMovieFrameMF(m, planes ? 0 : 1, planes);
}

// Frames per second scaled by 65536, the frame that `elapsed` microseconds
// reach and the first microsecond of a frame, as the advance counts them.
uint64_t ScaledRate(const PlatformMovie& p) {
    // The result is rounded down: 30000/1001 gives 1966080000 / 1001 = 1964115. A zero denominator
    // gives 0.
    return p.rateDenominator ? uint64_t(p.rateNumerator) * 65536 / p.rateDenominator : 0;
}
int64_t FrameAtUs(const PlatformMovie& p, int64_t elapsed) {
    return int64_t(MovieFrameAtUs(uint64_t(elapsed), ScaledRate(p)));
}
int64_t FrameStartUs(const PlatformMovie& p, int64_t frame) {
    return int64_t(MovieFrameStartUs(uint64_t(std::max<int64_t>(frame, 0)), ScaledRate(p)));
}

// Moves the reader, the movie clock and the sound to one frame. `frame` is the picture to show and
// `position` the reader's time in 100-ns units; the caller must derive both from the same point.
// It answers -1 if the reader refuses the position, and the result of the picture read does not
// change the answer.
int SeekToFrameMF(MovieHandle* m, int64_t frame, int64_t position) {
    PlatformMovie& p = m->platform;
    PROPVARIANT var;
    PropVariantInit(&var);
    var.vt = VT_I8;
    var.hVal.QuadPart = position;
    // This comes before the state changes, so a refused seek leaves the clock, target frame and
    // sound as they were.
    if (FAILED(p.reader->SetCurrentPosition(GUID_NULL, var))) return -1;
    p.targetFrame = frame;
    p.elapsed = FrameStartUs(p, frame);
    // The reader can land on an earlier sample than asked. With no last frame recorded,
    // ReadMovieFrameMF reads on from there until it reaches targetFrame.
    p.lastFrame = -1;
    p.rgbUpToDate = p.planesUpToDate = 0;
    if (p.sound != -1) {
        if (m->playing) StopSoundHandle(p.sound);
        // A sound ending before the picture waits at its end past it.
        SetSoundPositionMs(p.sound, std::min<int64_t>(p.elapsed / 1000, p.soundLengthMs));
        if (m->playing) PlaySoundHandle(p.sound, 1, 0);
    }
    ReadFrameMF(m);
    return 0;
}

// Opens the reader, checks the stream's size and rate, asks for IYUV output, allocates the picture
// buffers, adds the sound and reads the first frame. kind becomes 1 near the end, after the last
// step that can fail. With sizeOnly it stops once width and height are known and keeps nothing
// open.
int OpenMovieMediaFoundation(MovieHandle* m, const wchar_t* path, int* width, int* height, int sizeOnly) {
    PlatformMovie& p = m->platform;
    EnsureWindowsApi();
    if (!WinApi.mfplat_module || !WinApi.mfreadwrite_module || !WinApi.MFStartup ||
        !WinApi.MFCreateSourceReaderFromURL || !WinApi.MFCreateMediaType)
        return -1;
    if (!g_MediaFoundationStarted) {
        g_MediaFoundationStarted = 1;
        if (FAILED(WinApi.MFStartup(0x20070, MFSTARTUP_FULL))) return -1;
    }
    std::wcsncpy(p.path, path, 1535);
    p.path[1535] = 0;
    for (wchar_t* c = p.path; *c; ++c)
        if (*c == L'/') *c = L'\\';
    if (FAILED(WinApi.MFCreateSourceReaderFromURL(p.path, nullptr, &p.reader))) {
        p.reader = nullptr;
        // The copy goes through the file layer, which can open movies that the system cannot reach
        // by path. The second attempt then uses the temporary name now in p.path.
        if (p.tempFile || CopyToTempFile(p, nullptr) < 0) return -1;
        if (FAILED(WinApi.MFCreateSourceReaderFromURL(p.path, nullptr, &p.reader))) {
            p.reader = nullptr;
            DeleteTempCopy(p);
            return -1;
        }
    }
    // Gives back the interfaces, buffers and temporary file made so far. It does not delete a
    // sound, so a new failure exit placed after the sound is created would have to do that itself.
    auto fail = [&]() {
        ReleaseMediaFoundation(p);
        DeleteTempCopy(p);
        return -1;
    };
    UINT64 packed = 0;
    if (FAILED(p.reader->GetCurrentMediaType(kFirstVideoStream, &p.currentType)) || p.currentType == nullptr ||
        FAILED(p.currentType->GetUINT64(kMF_MT_FRAME_SIZE, &packed)))
        return fail();
    // The attribute packs the width in the high 32 bits and the height in the low ones. A value
    // too large for int turns negative and is caught by the lower bound below.
    p.width = int(packed >> 32);
    p.height = int(packed & 0xFFFFFFFF);
    // The lower bound matters to the colour conversion: a width under 2 has no chroma pair, and
    // its index would become -1.
    if (p.width < 2 || p.height < 2 || p.width > kMaxFrameSide || p.height > kMaxFrameSide) return fail();
    *width = p.width;
    *height = p.height;
    if (sizeOnly) {
        ReleaseMediaFoundation(p);
        DeleteTempCopy(p);
        return 0;
    }
    if (FAILED(p.currentType->GetUINT64(kMF_MT_FRAME_RATE, &packed))) packed = 0;
    p.rateNumerator = uint32_t(packed >> 32);
    p.rateDenominator = uint32_t(packed & 0xFFFFFFFF);
    // Both parts of the rate are used as divisors later on, so a missing or zero rate refuses the
    // movie here.
    if (p.rateNumerator == 0 || p.rateDenominator == 0) return fail();
    // Without an aspect attribute the pixels are taken as square, 1 to 1.
    if (FAILED(p.currentType->GetUINT64(kMF_MT_PIXEL_ASPECT_RATIO, &packed))) packed = (uint64_t(1) << 32) | 1;
    p.aspectNumerator = uint32_t(packed >> 32);
    p.aspectDenominator = uint32_t(packed & 0xFFFFFFFF);
    PROPVARIANT var;
    PropVariantInit(&var);
    if (SUCCEEDED(p.reader->GetPresentationAttribute(kMediaSource, kMF_PD_DURATION, &var)) && var.vt == VT_UI8)
        p.duration = int64_t(var.uhVal.QuadPart);
    PropVariantClear(&var);
    // Duration is in 100-ns units, hence the factor 10000000. Ten seconds at 30000/1001 give
    // 100000000 * 30000 / 10010000000 = 299 frames, rounded down.
    p.frameCount = int64_t(MulDiv64(uint64_t(p.duration), p.rateNumerator, uint64_t(p.rateDenominator) * 10000000));

    if (FAILED(WinApi.MFCreateMediaType(&p.requestedType)) || p.requestedType == nullptr) return fail();
    IMFMediaType* t = p.requestedType;
    t->SetGUID(kMF_MT_MAJOR_TYPE, kMFMediaType_Video);
    t->SetGUID(kMF_MT_SUBTYPE, kMFVideoFormat_IYUV);
    t->SetUINT32(kMF_MT_DEFAULT_STRIDE, UINT32(p.width));
    t->SetUINT64(kMF_MT_FRAME_RATE, (uint64_t(p.rateNumerator) << 32) | p.rateDenominator);
    t->SetUINT64(kMF_MT_FRAME_SIZE, (uint64_t(p.width) << 32) | uint32_t(p.height));
    t->SetUINT32(kMF_MT_ALL_SAMPLES_INDEPENDENT, 1);
    t->SetUINT64(kMF_MT_PIXEL_ASPECT_RATIO, (uint64_t(p.aspectNumerator) << 32) | p.aspectDenominator);
    // The reader must agree to deliver IYUV, since CopyIyuv understands no other format. If it
    // refuses, the open fails and OpenPlatformMovie goes on to DirectShow.
    if (FAILED(p.reader->SetCurrentMediaType(kFirstVideoStream, nullptr, t))) return fail();

    // At 30000/1001 this gives 333666 units of 100 ns. A rate above ten million frames a second
    // would round to 0, so the next line puts in about a sixtieth of a second.
    p.frameDuration = int64_t(uint64_t(p.rateDenominator) * 10000000 / p.rateNumerator);
    if (p.frameDuration <= 0) p.frameDuration = 166666;
    p.rate = 1.0;
    // Rows are rounded up to 16 bytes: a width of 1366 gives an RGB pitch of 5472 and a plane
    // width of 1376. The plane width also holds a row of interleaved UV, which needs no more bytes
    // than the picture is wide.
    p.rgbPitch = (p.width * 4 + 15) & ~15;
    p.planeWidth = (p.width + 15) & ~15;
    p.rgb = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(p.rgbPitch) * p.height, kSourceFile, __LINE__));
    p.yPlane = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(p.planeWidth) * p.height, kSourceFile, __LINE__));
    // The extra row covers odd heights, where the conversion reads chroma row height / 2: at
    // height 5 that is row 2, so three rows are needed.
    p.uvPlane =
        static_cast<uint8_t*>(TrackedAllocZeroed(size_t(p.planeWidth) * (p.height / 2 + 1), kSourceFile, __LINE__));
    if (!p.rgb || !p.yPlane || !p.uvPlane) return fail();

    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.keepOnDeleteAll = 1;
    params.decoderSkipFlags = -65;
    params.decoderVariant = 1;
    params.dataType = 3;
    // The sound comes from p.path, which may by now be the temporary copy, so that file has to
    // outlive the handle. If no sound can be made, the movie still opens and plays silently with
    // sound at -1.
    p.sound = CreateSoundFromFile(&params, p.path, 0, nullptr);
    if (p.sound < 0) {
        p.sound = -1;
    } else {
        p.soundLengthMs = GetSoundLengthMs(p.sound);
        p.soundFrequency = GetSoundFrequency(p.sound);
    }
    // With no last frame and target 0, the ReadFrameMF call at the end of this function fetches
    // the first picture.
    p.lastFrame = -1;
    p.targetFrame = 0;
    p.kind = 1;

    BaseImage& frame = m->frameImage;
    std::memset(&frame, 0, sizeof(frame));
    SetColorFormatX8R8G8B8(&frame.format);
    frame.width = p.width;
    frame.height = p.height;
    frame.pitch = p.rgbPitch;
    // The image borrows the RGB buffer rather than copying it, so later conversions show up in it
    // directly. frameNotOwned records that the pixels belong to the platform movie.
    frame.pixels = p.rgb;
    m->frameNotOwned = 1;
    ReadFrameMF(m);
    return 0;
}

// The clock advance of a Media Foundation movie.
int UpdateMediaFoundation(MovieHandle* m, int64_t now) {
    PlatformMovie& p = m->platform;
    // A paused movie refreshes its current picture without advancing elapsed or lastClock.
    // PlayPlatformMovie restarts lastClock, so the paused time is not counted.
    if (m->paused) {
        ReadFrameMF(m);
    } else {
        const uint64_t delta = uint64_t(now) - uint64_t(p.lastClock);
        // Other rates scale the step in 16-bit fixed point: at rate 1.5, 16000 microseconds become
        // 16000 * 98304 / 65536 = 24000.
        if (p.rate < 0.999999999 || p.rate > 1.0000000001)
            p.elapsed += int64_t(delta * uint64_t(int64_t(p.rate * 65536)) / 65536);
        else
            p.elapsed += int64_t(delta);
        p.lastClock = now;
        int64_t frame = FrameAtUs(p, p.elapsed);
        const bool loops = (m->playType & 2) != 0;
        // Looping wraps the frame and leaves elapsed beyond the end; the seek below then resets
        // it. With 300 frames, a clock at frame 302 gives frame 2.
        if (p.frameCount > 0 && frame >= p.frameCount) frame = loops ? frame % p.frameCount : p.frameCount - 1;
        // A frame behind the target means that the loop wrapped. The reader cannot step back by
        // reading, so it has to seek; at 25 frames a second, frame 2 gives position 2 * 10000000 /
        // 25 = 800000.
        if (frame < p.targetFrame) {
            SeekToFrameMF(m, frame, int64_t(MulDiv64(uint64_t(frame) * p.rateDenominator, 10000000, p.rateNumerator)));
            m->frameChanged = 1;
            p.lastFrameChange = now;
            if (p.sound != -1) PlaySoundHandle(p.sound, 1, 1);
        } else if (frame > p.targetFrame) {
            // Larger gaps are taken in one go, and ReadMovieFrameMF discards the samples between.
            int64_t steps = frame - p.targetFrame;
            const int64_t frameUs = p.frameDuration / 10;
            // Two frames due (an update that came late): move one, unless
            // the last change lies 1.9 frames or more after now.
            if (steps == 2 && frameUs > 0 && (p.lastFrameChange + frameUs / 10 - now) / frameUs <= 1) steps = 1;
            // When a step is held back, elapsed keeps its full value, so the next update still
            // sees the remaining frame as due.
            p.targetFrame += steps;
            m->frameChanged = 1;
            p.lastFrameChange = now;
            ReadFrameMF(m);
        } else if (!loops && frame >= p.frameCount - 1 && (p.sound == -1 || IsSoundHandlePlaying(p.sound) != 1)) {
            // Reached when the target already stands on the last frame, so that frame was handed
            // out by an earlier update. A sound that is still playing holds the end back.
            m->playing = 0;
            m->paused = 1;
        }
    }
    // The callback runs on each update here, paused or without a new frame, unlike in
    // UpdateDirectShow, which calls it for a new or lost frame.
    if (m->callback) {
        m->callback(m, m->callbackValue);
        m->callbackRan = 1;
    }
    return 0;
}


// --- DirectShow ---

constexpr GUID kClsidFilterGraph = {0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kIidGraphBuilder = {0x56a868a9, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kIidMediaControl = {0x56a868b1, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kIidBasicAudio = {0x56a868b3, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kIidMediaSeeking = {0x36b73880, 0xc2c8, 0x11cf, {0x8b, 0x46, 0x00, 0x80, 0x5f, 0x6c, 0xef, 0x60}};
constexpr GUID kTimeFormatFrame = {0x7b785570, 0x8c82, 0x11cf, {0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6}};
constexpr GUID kTimeFormatMediaTime = {0x7b785574, 0x8c82, 0x11cf, {0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6}};
constexpr int64_t kDefaultFrameDuration = 166666;
// One second, the longest wait for the renderer's end of stream once the graph's position has
// reached the stop.
constexpr int64_t kEndGraceUs = 1000000;

// The graph is stopped first because its streaming thread delivers frames into the renderer, whose
// reference is given up last.
void ReleaseDirectShow(PlatformMovie& p) {
    if (p.control) p.control->Stop();
    ReleaseAndClear(p.audio);
    ReleaseAndClear(p.control);
    ReleaseAndClear(p.seeking);
    ReleaseAndClear(p.graph);
    ReleaseAndClear(p.renderer);
}

// The movie's extension (with its dot), or null.
const wchar_t* PathExtension(const wchar_t* path) {
    const wchar_t* dot = std::wcsrchr(path, L'.');
    // Just backslashes count as separators, so the path must already be converted. A dot in a
    // folder name is ignored: "a.b\movie" gives null, "a.b\movie.avi" gives ".avi".
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    return dot && (!slash || dot > slash) ? dot : nullptr;
}

// Points the movie's frame image at the renderer's RGB buffer.
void ShowRendererFrame(MovieHandle* m) {
    // The image is rebuilt from the renderer's current sizes, pitch and buffer. It borrows the
    // pixels, so it is valid no longer than the renderer is.
    const D_CMovieRender* r = m->platform.renderer;
    BaseImage& frame = m->frameImage;
    std::memset(&frame, 0, sizeof(frame));
    r->FrameFormat(&frame.format, m->options.frameAlpha);
    frame.width = r->width;
    frame.height = r->height;
    frame.pitch = r->rgbPitch;
    frame.pixels = r->rgbBuffer;
    m->frameNotOwned = 1;
}

// Puts the renderer's plane buffer into the movie's plane graphs, making
// them first when missing. 0, or -1.
int TransferPlanesDS(MovieHandle* m) {
    const D_CMovieRender* r = m->platform.renderer;
    if (m->yPlaneGraph == -1 && CreateMoviePlaneGraph(r->yWidth, r->yHeight, 1, &m->yPlaneGraph) < 0) return -1;
    if (m->uvPlaneGraph == -1 && CreateMoviePlaneGraph(r->uvWidth, r->uvHeight, 2, &m->uvPlaneGraph) < 0) return -1;
    if (TransferMoviePlane(m->yPlaneGraph, r->planeBuffer, r->yWidth, r->yHeight, r->yPitch, 1) < 0) return -1;
    return TransferMoviePlane(m->uvPlaneGraph, r->uvPart, r->uvWidth, r->uvHeight, r->uvPitch, 2);
}

// Builds a graph around the library's own renderer, lets the system connect the file to it, and
// reads the length in time and frames. The graph is left ready but not running until
// PlayPlatformMovie. The message buffer is static, so the function must not run on two threads at
// once.
int OpenMovieDirectShow(MovieHandle* m, const wchar_t* path, int* width, int* height, int sizeOnly) {
    PlatformMovie& p = m->platform;
    EnsureWindowsApi();
    static wchar_t message[1600];
    auto fail = [&](const wchar_t* text) {
        AddLogTextNative(text);
        ReleaseDirectShow(p);
        DeleteTempCopy(p);
        return -1;
    };
    if (!WinApi.CoCreateInstance ||
        FAILED(WinApi.CoCreateInstance(kClsidFilterGraph, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                       kIidGraphBuilder, reinterpret_cast<void**>(&p.graph))) ||
        p.graph == nullptr) {
        p.graph = nullptr;
        return fail(L"CoCreateInstance Error : CLSID_FilterGraph\n");
    }
    // YUV frames also come as planes while the GPU can convert them.
    p.renderer = CreateMovieRender(MoviePlanesAvailable(m->options.noYuvPlanes) ? 0 : 1);
    // The renderer has to be in the graph before RenderFile, which tries filters already present
    // when it connects the streams.
    if (p.renderer == nullptr || FAILED(p.graph->AddFilter(p.renderer, L"MovieRenderer")))
        return fail(L"Could not add renderer filter to graph!\n");
    // On failure each pointer is nulled before fail() runs, so that ReleaseDirectShow does not
    // release a value the query left behind.
    if (FAILED(p.graph->QueryInterface(kIidBasicAudio, reinterpret_cast<void**>(&p.audio))))
        return p.audio = nullptr, fail(L"QueryInterface Error : IID_IBasicAudio\n");
    if (FAILED(p.graph->QueryInterface(kIidMediaControl, reinterpret_cast<void**>(&p.control))))
        return p.control = nullptr, fail(L"QueryInterface Error : IID_IMediaControl\n");
    if (FAILED(p.graph->QueryInterface(kIidMediaSeeking, reinterpret_cast<void**>(&p.seeking))))
        return p.seeking = nullptr, fail(L"QueryInterface Error : IID_IMediaSeeking\n");

    std::wcsncpy(p.path, path, 1535);
    p.path[1535] = 0;
    for (wchar_t* c = p.path; *c; ++c)
        if (*c == L'/') *c = L'\\';
    // Built before the path can be replaced by a temporary name, so the log names the movie that
    // was asked for.
    std::swprintf(message, sizeof message / sizeof message[0], L"Movie File Open Error : %ls\n", p.path);

    // Opened just to learn whether the movie lies in an archive. It is closed again in both
    // branches, and CopyToTempFile opens the file for itself.
    void* stream = FileStreamOpen(p.path, 0);
    if (stream == nullptr) return fail(message);
    if (FileStreamIsInArchive(stream)) {
        FileStreamClose(stream);
        wchar_t extension[64] = {};
        // The copy keeps the movie's extension because DirectShow can choose its source filter by
        // it. At most 63 characters are copied into the zeroed array, which leaves the terminator
        // in place.
        if (const wchar_t* dot = PathExtension(p.path)) std::wcsncpy(extension, dot, 63);
        if (CopyToTempFile(p, extension[0] ? extension : nullptr) < 0) return fail(message);
    } else {
        FileStreamClose(stream);
    }
    // The renderer must have taken the video: a movie it cannot show is
    // refused rather than handed to another renderer.
    if (FAILED(p.graph->RenderFile(p.path, nullptr)) || !p.renderer->mediaTypeSet) return fail(message);

    const D_CMovieRender* r = p.renderer;
    *width = r->width;
    *height = r->height;
    if (sizeOnly) {
        ReleaseDirectShow(p);
        DeleteTempCopy(p);
        return 0;
    }
    LONGLONG stop = 0, frames = 0, duration = 0;
    if (FAILED(p.seeking->GetStopPosition(&stop)) || stop < 0) stop = 0;
    // In the frame format the stop position is the number of frames. If that format is not
    // supported, the count is rounded to the nearest: a stop of 100000000 with frames of 333667
    // units gives 300, where plain division would give 299.
    if (SUCCEEDED(p.seeking->SetTimeFormat(&kTimeFormatFrame))) {
        if (FAILED(p.seeking->GetStopPosition(&frames))) frames = 0;
        // Back to 100-ns units, which the position checks and seeks elsewhere rely on.
        p.seeking->SetTimeFormat(&kTimeFormatMediaTime);
    } else if (r->averageFrameTime > 0) {
        // Without frame positions the count comes from the stream's frame time.
        frames = (stop + r->averageFrameTime / 2) / r->averageFrameTime;
    }
    if (FAILED(p.seeking->GetDuration(&duration))) duration = 0;
    p.stopPosition = stop;
    p.frameCount = frames > 0 ? frames : 0;
    // An average over the whole movie: 100000000 units and 300 frames give 333333. Without a
    // duration or a frame count the default of about a sixtieth of a second stands in.
    p.frameDuration = duration != 0 && frames > 0 ? stop / frames : kDefaultFrameDuration;
    if (p.frameDuration <= 0) p.frameDuration = kDefaultFrameDuration;
    p.width = r->width;
    p.height = r->height;
    p.kind = 2;
    ShowRendererFrame(m);
    return 0;
}

// A failed query reads as position 0, so for a movie with a positive stop position it does not
// look like the end.
LONGLONG DirectShowPosition(PlatformMovie& p) {
    LONGLONG current = 0;
    if (FAILED(p.seeking->GetCurrentPosition(&current))) current = 0;
    return current;
}

// Picks up the newest frame from the renderer, then decides whether the movie has ended. The graph
// keeps its own time, so nothing is advanced here.
int UpdateDirectShow(MovieHandle* m) {
    PlatformMovie& p = m->platform;
    D_CMovieRender* r = p.renderer;
    // Planes made under a GPU that is gone (graphics restarted in software)
    // are not shown: the renderer goes back to RGB frames.
    const bool planes = r->planeBuffer && MoviePlanesAvailable(m->options.noYuvPlanes);
    // The exchange is atomic because the renderer works on the graph's streaming thread.
    InterlockedExchange(&r->rgbEveryFrame, planes ? 0 : 1);
    const bool lost = p.frameLost != 0;
    p.frameLost = 0;
    // The renderer's end of stream comes after its last frame: read before
    // the frame, it never ends the movie with that frame still unshown.
    const bool endOfStream = r->EndOfStreamReached();
    // Testing and clearing the flag in one atomic step keeps a frame that arrives meanwhile from
    // being missed. The exchange stands before `lost`, so it runs in both cases and a frame handed
    // over here is not reported again by the next update.
    if (InterlockedExchange(&r->newFrame, 0) != 0 || lost) {
        m->frameChanged = 1;
        if (m->callback && planes) {
            TransferPlanesDS(m);
            m->callback(m, m->callbackValue);
            m->callbackRan = 1;
        } else if (m->callback && r->rgbBuffer) {
            ShowRendererFrame(m);
            m->callback(m, m->callbackValue);
            m->callbackRan = 1;
        }
    }
    // A paused movie stays where it is, even at the end of a looping one.
    // The graph's position runs ahead of the frames it shows (its clock
    // starts before the first frame is due), so the end also waits for the
    // renderer to have shown the last frame (at most a second longer).
    bool ended = false;
    if (!m->paused && DirectShowPosition(p) >= p.stopPosition) {
        const int64_t now = GetMicrosecondCount();
        // Remembers the first update that saw the stop position. Pausing, or a position before the
        // stop, resets it to 0 and the wait starts afresh.
        if (p.stopReachedAt == 0) p.stopReachedAt = now;
        ended = endOfStream || now - p.stopReachedAt >= kEndGraceUs;
    } else {
        p.stopReachedAt = 0;
    }
    if (ended) {
        p.stopReachedAt = 0;
        // A looping movie is sent back to position 0 and runs on. Otherwise the graph is paused
        // rather than stopped, and the handle is marked as paused.
        if (m->playType & 2) {
            LONGLONG start = 0;
            p.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
            p.control->Run();
        } else {
            p.control->Pause();
            m->playing = 0;
            m->paused = 1;
        }
    }
    return 0;
}

} // namespace

// Adds a quarter of a frame and multiplies by the rate in 1/4096 steps; the divisor is 4096 *
// 10000000. At 25 frames a second a frame lasts 400000 units, so a sample at 310000 counts as
// frame 1 and one at 299999 as frame 0. Negative times and a zero denominator give 0.
int64_t MovieSampleFrameIndex(int64_t timestamp, int64_t frameDuration, uint32_t numerator, uint32_t denominator) {
    if (denominator == 0 || timestamp < 0) return 0;
    const uint64_t scale = uint64_t(numerator) * 4096 / denominator;
    return int64_t(MulDiv64(uint64_t(timestamp + frameDuration / 4), scale, 40960000000ULL));
}

// Tries Media Foundation, clears what it left, then tries DirectShow with the caller's path. Apart
// from tempFile and sound nothing is reset beforehand, so the interface and buffer pointers in
// m->platform must already be null, since the cleanup releases those that are not.
int OpenPlatformMovie(MovieHandle* m, const wchar_t* path, int* width, int* height, int, int sizeOnly, int) {
    if (m == nullptr || path == nullptr) return -1;
    m->platform.tempFile = 0;
    m->platform.sound = -1;
    if (OpenMovieMediaFoundation(m, path, width, height, sizeOnly) == 0) return 0;
    ReleaseMediaFoundation(m->platform);
    DeleteTempCopy(m->platform);
    m->platform.tempFile = 0;
    return OpenMovieDirectShow(m, path, width, height, sizeOnly);
}

// The sound and the readers go before the temporary file, because Windows can refuse to delete a
// file that is still open. With kind back at 0, playing, seeking and updating answer -1. A second
// call finds nothing left to release.
int ClosePlatformMovie(MovieHandle* m) {
    PlatformMovie& p = m->platform;
    if (p.sound != -1) DeleteHandle(p.sound, 0, 0);
    p.sound = -1;
    ReleaseMediaFoundation(p);
    ReleaseDirectShow(p);
    DeleteTempCopy(p);
    p.kind = 0;
    return 0;
}

int PlayPlatformMovie(MovieHandle* m, int) {
    PlatformMovie& p = m->platform;
    if (p.kind == 2) return FAILED(p.control->Run()) ? -1 : 0;
    if (p.kind != 1) return -1;
    ReadFrameMF(m);
    if (p.sound != -1) PlaySoundHandle(p.sound, 1, 0);
    // The clock starts counting here, so time spent before this call does not move the movie on.
    p.lastClock = GetMicrosecondCount();
    // After a pause the clock goes on where the pause stopped the sound,
    // while that still lies in the frame shown.
    int64_t reached = FrameAtUs(p, p.elapsed);
    // Wraps or limits the frame the same way as the update does, so that it can be compared with
    // targetFrame.
    if (p.frameCount > 0 && reached >= p.frameCount)
        reached = (m->playType & 2) ? reached % p.frameCount : p.frameCount - 1;
    // If the clock no longer lies in the frame shown, for instance because a step was held back,
    // it is set to that frame's start.
    if (p.elapsed < 0 || reached != p.targetFrame) p.elapsed = FrameStartUs(p, p.targetFrame);
    return 0;
}

// Must be called before the caller sets m->paused. With the flag already set, the update would not
// advance the clock and the sound would not be stopped.
int PausePlatformMovie(MovieHandle* m) {
    PlatformMovie& p = m->platform;
    if (p.kind == 2) return FAILED(p.control->Pause()) ? -1 : 0;
    if (p.kind != 1) return -1;
    // The frame catches up with the clock while the sound still plays: on
    // the last frame a sound outlasting the picture keeps the movie going.
    UpdateMediaFoundation(m, GetMicrosecondCount());
    if (p.sound != -1 && !m->paused) StopSoundHandle(p.sound);
    return 0;
}

// DirectShow takes the time directly, one millisecond being 10000 units of 100 ns. Media
// Foundation needs a target frame as well, and times at or past the end are refused with -1.
int SeekPlatformMovie(MovieHandle* m, int ms) {
    PlatformMovie& p = m->platform;
    if (p.kind == 2) {
        LONGLONG position = LONGLONG(ms) * 10000;
        return FAILED(p.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning))
                   ? -1
                   : 0;
    }
    if (p.kind != 1 || ms < 0) return -1;
    const uint64_t perSecond = uint64_t(p.rateNumerator) * 65536 / p.rateDenominator;
    // Uses the same 65536 scale as the clock. With 250 frames at 25 a second, 9999 ms gives frame
    // 249 and passes, while 10000 ms gives 250 and is refused.
    if (int64_t(MulDiv64(uint64_t(ms) * 1000, perSecond, 65536000000ULL)) >= p.frameCount) return -1;
    // The last frame whose reported time (its start in milliseconds, rounded
    // down) is at most ms: the time alone lies in the frame before when the
    // frame starts within that millisecond, and a movie sought to its own
    // position would step back.
    const uint64_t reported = (uint64_t(ms) + 1) * p.rateNumerator - 1;
    // At 30000/1001, frame 1 starts at 33.37 ms and is reported as 33. Seeking to 33 gives (34 *
    // 30000 - 1) / 1001000 = 1, where 33 * 30000 / 1001000 would give 0.
    const int64_t frame = std::min<int64_t>(int64_t(reported / (uint64_t(p.rateDenominator) * 1000)), p.frameCount - 1);
    // This position can lie slightly before the start of the chosen frame; the read then skips
    // forward to it.
    return SeekToFrameMF(m, frame, int64_t(ms) * 10000);
}

// For Media Foundation the rate scales both the clock step and the sound's frequency, which keeps
// the two together. The frequency is taken from the one stored at opening, so repeated calls do
// not add up: 44100 at rate 1.5 gives 66150.
int SetPlatformMovieRate(MovieHandle* m, double rate) {
    PlatformMovie& p = m->platform;
    if (p.kind == 2) return FAILED(p.seeking->SetRate(rate)) ? -1 : 0;
    if (p.kind != 1) return -1;
    p.rate = rate;
    if (p.sound != -1) SetSoundFrequency(int(p.soundFrequency * rate), p.sound);
    return 0;
}

int GetPlatformMoviePlayState(MovieHandle* m) {
    PlatformMovie& p = m->platform;
    if (p.kind == 2) {
        OAFilterState state = State_Running;
        // Waits up to 1000 ms for a pending state change. A result other than S_OK means the state
        // is not settled, and the flags are left alone.
        if (p.control->GetState(1000, &state) == S_OK && !(m->playType & 2) &&
            DirectShowPosition(p) >= p.stopPosition && state == State_Stopped) {
            m->playing = 0;
            m->paused = 1;
        }
    }
    return m->playing;
}

// Limits the volume to 0 to 10000. DirectShow counts in hundredths of a decibel from -10000 to 0,
// so 7500 becomes -2500, or -25 dB. A Media Foundation movie without sound answers 0, since there
// is nothing to set.
int SetMovieVolumePlatform(MovieHandle* m, int volume) {
    PlatformMovie& p = m->platform;
    if (volume < 0) volume = 0;
    if (volume > 10000) volume = 10000;
    if (p.kind == 2) return p.audio && SUCCEEDED(p.audio->put_Volume(volume - 10000)) ? 0 : -1;
    if (p.kind != 1) return -1;
    return p.sound != -1 ? SetSoundVolumeDbScale(volume, p.sound) : 0;
}

int GetPlatformMovieTimeMs(MovieHandle* m) {
    PlatformMovie& p = m->platform;
    if (p.kind == 2) return MsInIntRange(double(DirectShowPosition(p) / 10000));
    if (p.kind != 1) return -1;
    // The movie is brought up to the present first, which can change its frame and also runs its
    // callback. The time returned is the start of the target frame, not the exact clock: frame 1
    // at 30000/1001 gives 33.
    UpdateMediaFoundation(m, GetMicrosecondCount());
    return MsInIntRange(double(MulDiv64(uint64_t(p.targetFrame) * p.rateDenominator, 1000, p.rateNumerator)));
}

int64_t GetPlatformMovieFrameTimeUs(MovieHandle* m) {
    // From 100-ns units to microseconds: 333666 gives 33366.
    return m->platform.kind != 0 ? m->platform.frameDuration / 10 : -1;
}

int64_t GetPlatformMovieFrameCount(MovieHandle* m) { return m->platform.kind != 0 ? m->platform.frameCount : -1; }

// A DirectShow movie answers -1, because its graph runs on its own clock and cannot be advanced to
// a given time.
int UpdatePlatformMovieAt(MovieHandle* m, int64_t now) {
    return m->platform.kind == 1 ? UpdateMediaFoundation(m, now) : -1;
}

int MarkPlatformMovieFrameLost(MovieHandle* m) {
    PlatformMovie& p = m->platform;
    if (p.kind == 0) return -1;
    // The two players use different fields: a stale plane flag makes ReadMovieFrameMF fill the
    // graphs again from the picture it still holds, without decoding, while frameLost makes
    // UpdateDirectShow treat its current frame as new.
    p.planesUpToDate = 0;
    p.frameLost = 1;
    return 0;
}

int UpdatePlatformMovie(MovieHandle* m) {
    if (m->platform.kind == 2) return UpdateDirectShow(m);
    if (m->platform.kind != 1) return -1;
    return UpdateMediaFoundation(m, GetMicrosecondCount());
}

} // namespace DuZiz
