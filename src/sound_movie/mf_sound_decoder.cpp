// The Media Foundation decoder (kind 5), tried last: a source reader over
// the library's own byte stream asked for PCM, so whatever audio Media
// Foundation reads becomes playable, from archives and memory alike.
//
// Untrusted input: the PCM format the reader reports must have channels,
// a rate and a whole-byte sample width; a sample larger than the buffer
// grows it to that sample only; time stamps are converted with a 128-bit
// product. A reader that fails mid-stream is rebuilt once per refill; when
// that fails too, the data ends.
#include "sound_movie/mf_byte_stream.h"
#include "sound_movie/mf_sound_guids.h"
#include "sound_movie/sound_decoder_kinds.h"
#include "core/tracked_memory.h"
#include "core/wide_arithmetic.h"
#include <algorithm>
#include <cstring>

namespace DuZiz {
namespace {

constexpr DWORD kFirstAudio = DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
// The buffer's first size, and also the slack added whenever it grows.
constexpr int32_t kSampleBufferStart = 4096;
constexpr int64_t kOutBufferAtLeast = 4096;
constexpr uint64_t kHundredNsPerSecond = 10000000;

// Kept in the decoder's kind state and zeroed with memset, so it may hold plain members only. It
// owns one reference to each interface and the sample buffer. The bytes from sampleOffset to
// sampleLength are decoded but not yet handed out; equal values mean the buffer is used up.
struct MfState {
    IMFSourceReader* reader;
    IMFMediaType* currentType;
    IMFMediaType* partialType;
    D_SoundConvertMFByteStream* byteStream;
    int64_t duration;            // 100-ns units
    int32_t sampleCapacity;
    unsigned char* sampleBuffer;
    int32_t sampleOffset;
    int32_t sampleLength;
};

template <class T>
void ReleaseAndClear(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

void ReleaseReader(MfState& s) {
    // The reader goes first, as it is the one that reads through the byte stream.
    ReleaseAndClear(s.reader);
    ReleaseAndClear(s.currentType);
    ReleaseAndClear(s.partialType);
    // Media Foundation may keep the byte stream a little longer; its worker
    // stops now, while the decoder's stream access still exists.
    if (s.byteStream) s.byteStream->Close();
    // Gives up the decoder's own reference only; the object lives on while Media Foundation holds
    // others.
    ReleaseAndClear(s.byteStream);
}

bool EntriesPresent() {
    EnsureWindowsApi();
    // The Media Foundation entries listed here are called without further tests later on.
    // PropVariantClear is not in the list, so its use is guarded separately.
    return WinApi.mfplat_module && WinApi.mfreadwrite_module && WinApi.MFStartup &&
           WinApi.MFCreateSourceReaderFromURL && WinApi.MFCreateSourceReaderFromByteStream &&
           WinApi.MFCreateMediaType && WinApi.MFCreateAttributes && WinApi.MFCreateAsyncResult &&
           WinApi.MFInvokeCallback && WinApi.MFCreateWaveFormatExFromMFMediaType;
}

// a x b / c without overflow in between.
uint64_t MulDiv64(uint64_t a, uint64_t b, uint64_t c) {
    // A sample position times 10,000,000 passes 64 bits at about 1.84 x 10^12 samples, hence the
    // wide product. The divisor is either the constant or the sample rate, and a rate of zero is
    // refused on opening.
    UInt128 product;
    Multiply64To128(&a, &b, &product);
    uint64_t q = 0;
    Divide128By64(&product, &c, &q);
    return q;
}

HRESULT SetPosition(IMFSourceReader* reader, int64_t hundredNs) {
    PROPVARIANT v;
    std::memset(&v, 0, sizeof v);
    v.vt = VT_I8;
    v.hVal.QuadPart = hundredNs;
    // GUID_NULL as the time format means units of 100 ns, carried as a signed 64-bit value.
    return reader->SetCurrentPosition(GUID_NULL, v);
}

// Reader, PCM request, current type and selection over a new byte stream;
// the wave format when asked for.
bool BuildReader(SoundDecoder* d, int64_t length, WAVEFORMATEX** format) {
    MfState& s = DecoderKindState<MfState>(d);
    // The worker has to run before the reader is created, because the reader may issue
    // asynchronous reads at once. A false return from here on leaves the finished parts in the
    // state, where ReleaseReader finds them.
    s.byteStream = CreateSoundConvertMFByteStream(&d->stream, length);
    if (!s.byteStream || FAILED(s.byteStream->StartReadWorker())) return false;
    if (FAILED(WinApi.MFCreateSourceReaderFromByteStream(s.byteStream, nullptr, &s.reader)) || !s.reader)
        return false;
    if (FAILED(WinApi.MFCreateMediaType(&s.partialType)) || !s.partialType) return false;
    // Only the major type and the subtype are set. The reader fills in rate, channels and width,
    // which is why the complete type is read back afterwards.
    s.partialType->SetGUID(kMF_MT_MAJOR_TYPE, kMFMediaType_Audio);
    s.partialType->SetGUID(kMF_MT_SUBTYPE, kMFAudioFormat_PCM);
    if (FAILED(s.reader->SetCurrentMediaType(kFirstAudio, nullptr, s.partialType))) return false;
    if (FAILED(s.reader->GetCurrentMediaType(kFirstAudio, &s.currentType)) || !s.currentType) return false;
    if (FAILED(s.reader->SetStreamSelection(kFirstAudio, TRUE))) return false;
    WAVEFORMATEX* wave = nullptr;
    UINT32 size = 0;
    // The structure has 18 bytes; 16 are enough, since the trailing cbSize field is not used here.
    if (FAILED(WinApi.MFCreateWaveFormatExFromMFMediaType(s.currentType, &wave, &size, 0)) || !wave ||
        size < sizeof(WAVEFORMATEX) - 2) {
        if (wave) WinApi.CoTaskMemFree(wave);
        return false;
    }
    // Ownership passes to the caller, who frees it with CoTaskMemFree.
    if (format) *format = wave;
    else WinApi.CoTaskMemFree(wave);
    return true;
}

// Shared exit for failures once building has begun: it takes whatever exists so far, null
// included, and returns -1 so that callers can return its result directly.
int FailOpen(SoundDecoder* d, WAVEFORMATEX* wave, IMFSample* sample) {
    MfState& s = DecoderKindState<MfState>(d);
    ReleaseReader(s);
    TrackedFree(s.sampleBuffer);
    s.sampleBuffer = nullptr;
    if (wave) WinApi.CoTaskMemFree(wave);
    if (sample) sample->Release();
    return -1;
}

// Rebuilds the reader after a failed read and places it at the position.
bool RebuildReader(SoundDecoder* d) {
    MfState& s = DecoderKindState<MfState>(d);
    // Stops the old worker before the stream is moved here, so that two threads do not use it at
    // once.
    ReleaseReader(s);
    // Origin 2 is the end of the stream: the position there is the length, and the new reader then
    // starts from 0.
    DecoderSeek(d, 0, 2);
    int64_t length = DecoderTell(d);
    DecoderSeek(d, 0, 0);
    if (!BuildReader(d, length, nullptr)) return false;
    // Bytes to frames to time: position 176400 with 4-byte blocks is frame 44100, which at 44100
    // Hz gives 10,000,000 units, one second.
    uint64_t at = MulDiv64(uint64_t(d->position / d->format.blockAlign), kHundredNsPerSecond,
                           d->format.samplesPerSec);
    return SUCCEEDED(SetPosition(s.reader, int64_t(at)));
}

// The next sample's PCM into the sample buffer; false at the end.
bool ReadNextSample(SoundDecoder* d) {
    MfState& s = DecoderKindState<MfState>(d);
    // Counts within this call only, so a later refill may rebuild again.
    bool rebuilt = false;
    for (;;) {
        // The reader is null when an earlier rebuild failed before creating one.
        if (!s.reader) return false;
        DWORD index = 0, flags = 0;
        LONGLONG time = 0;
        IMFSample* sample = nullptr;
        HRESULT hr = s.reader->ReadSample(kFirstAudio, 0, &index, &flags, &time, &sample);
        if (FAILED(hr)) {
            if (rebuilt || !RebuildReader(d)) return false;
            rebuilt = true;
            continue;
        }
        if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
            if (sample) sample->Release();
            continue;
        }
        // A successful read that delivers no sample is treated as the end too.
        if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) || !sample) {
            if (sample) sample->Release();
            return false;
        }
        // Where the sample starts in the PCM data: at 176400 bytes per second, a time of 100,000
        // units (10 ms) is byte 1764. Negative times count as 0.
        uint64_t byteAt = MulDiv64(uint64_t(std::max<LONGLONG>(time, 0)), d->format.avgBytesPerSec,
                                   kHundredNsPerSecond);
        // Time stamps need not convert to whole bytes: a sample short of
        // the position by less than a block follows on.
        if (int64_t(byteAt) + d->format.blockAlign <= d->position) {
            // After a seek the reader may start earlier than asked. With position 1764 and 4-byte
            // blocks, a sample at byte 1760 is dropped whole, while one at 1761 is kept.
            sample->Release();
            continue;
        }
        IMFMediaBuffer* buffer = nullptr;
        // A sample may consist of several buffers; this gives one block of memory, with a
        // reference that has to be released separately.
        if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) || !buffer) {
            sample->Release();
            return false;
        }
        BYTE* data = nullptr;
        DWORD length = 0;
        bool ok = SUCCEEDED(buffer->Lock(&data, nullptr, &length)) && data;
        // The upper limit keeps length plus slack within int32_t. An empty buffer counts as a
        // failure and ends the data.
        if (ok && length > 0 && length <= DWORD(INT32_MAX - kSampleBufferStart)) {
            if (int64_t(length) > s.sampleCapacity) {
                // A sample of 10000 bytes gives a capacity of 14096, so slightly larger ones later
                // need no new allocation.
                int32_t capacity = int32_t(length) + kSampleBufferStart;
                auto* grown = static_cast<unsigned char*>(TrackedAlloc(size_t(capacity), __FILE__, __LINE__));
                if (grown) {
                    // The old contents need no copying, because a refill comes here only when they
                    // are used up. If the allocation fails, the old buffer stays and the size test
                    // below rejects the sample.
                    TrackedFree(s.sampleBuffer);
                    s.sampleBuffer = grown;
                    s.sampleCapacity = capacity;
                }
            }
            if (int64_t(length) <= s.sampleCapacity) {
                std::memcpy(s.sampleBuffer, data, length);
                s.sampleLength = int32_t(length);
                s.sampleOffset = 0;
            } else {
                ok = false;
            }
        } else {
            ok = false;
        }
        // data is non-null only after the buffer was locked, so Unlock is called just then.
        if (data && FAILED(buffer->Unlock())) ok = false;
        buffer->Release();
        sample->Release();
        return ok;
    }
}

} // namespace

int OpenMediaFoundationDecoder(SoundDecoder* d) {
    MfState& s = DecoderKindState<MfState>(d);
    // Comes before the first return, so that closing after a failed open finds null pointers.
    std::memset(&s, 0, sizeof s);
    if (!EntriesPresent()) return -1;
    int64_t length = DecoderStreamLength(d);

    if (!g_MediaFoundationStarted) {
        g_MediaFoundationStarted = 1;
        if (FAILED(WinApi.MFStartup(MF_VERSION, MFSTARTUP_FULL))) return -1;
    }
    WAVEFORMATEX* wave = nullptr;
    if (!BuildReader(d, length, &wave)) return FailOpen(d, wave, nullptr);

    DWORD index = 0, flags = 0;
    LONGLONG time = 0;
    IMFSample* sample = nullptr;
    // A trial read: the reader may announce its final format only with the first sample. The
    // sample itself is not used, and the position is set back to 0 below.
    if (FAILED(s.reader->ReadSample(kFirstAudio, 0, &index, &flags, &time, &sample)))
        return FailOpen(d, wave, sample);
    if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
        ReleaseAndClear(s.currentType);
        WinApi.CoTaskMemFree(wave);
        // Cleared so that FailOpen does not free the old format a second time.
        wave = nullptr;
        UINT32 size = 0;
        if (FAILED(s.reader->GetCurrentMediaType(kFirstAudio, &s.currentType)) || !s.currentType ||
            FAILED(WinApi.MFCreateWaveFormatExFromMFMediaType(s.currentType, &wave, &size, 0)) || !wave)
            return FailOpen(d, wave, sample);
    }
    if (FAILED(SetPosition(s.reader, 0))) return FailOpen(d, wave, sample);

    PROPVARIANT duration;
    PropVariantInit(&duration);
    if (FAILED(s.reader->GetPresentationAttribute(DWORD(MF_SOURCE_READER_MEDIASOURCE), kMF_PD_DURATION,
                                                  &duration)))
        return FailOpen(d, wave, sample);
    s.duration = int64_t(duration.uhVal.QuadPart);
    if (WinApi.PropVariantClear) WinApi.PropVariantClear(&duration);

    s.sampleBuffer = static_cast<unsigned char*>(TrackedAlloc(kSampleBufferStart, __FILE__, __LINE__));
    if (!s.sampleBuffer) return FailOpen(d, wave, sample);
    s.sampleCapacity = kSampleBufferStart;
    s.sampleOffset = s.sampleLength = 0;

    // PCM of whole bytes per sample, as the refills hand out whole blocks.
    const WORD bits = wave->wBitsPerSample;
    // Widths of 8, 16, 24 and 32 bits pass; 12 or 20 are refused. The rate must not be zero
    // because seeking divides by it.
    if (wave->nChannels == 0 || wave->nSamplesPerSec == 0 || bits == 0 || bits % 8 != 0 || bits > 32)
        return FailOpen(d, wave, sample);
    d->format = {};
    d->format.formatTag = 1;
    d->format.channels = wave->nChannels;
    d->format.samplesPerSec = wave->nSamplesPerSec;
    d->format.bitsPerSample = bits;
    // Block size and byte rate are worked out from the checked fields, not copied: 16-bit stereo
    // gives 4 bytes, and at 44100 Hz 176400 bytes per second.
    d->format.blockAlign = WORD(bits / 8 * wave->nChannels);
    d->format.avgBytesPerSec = d->format.blockAlign * wave->nSamplesPerSec;
    d->format.extraSize = 0;
    const int64_t block = d->format.blockAlign;
    // Rounded up to whole blocks: 4-byte blocks give 4096, 6-byte blocks give 683 x 6 = 4098.
    d->outBufferSize = (kOutBufferAtLeast + block - 1) / block * block;
    // Needs s.duration and avgBytesPerSec, so it follows both.
    d->dataSize = int64_t(uint32_t(GetMediaFoundationDecoderTotalBytes(d)));
    d->kind = kSoundDecoderMediaFoundation;
    WinApi.CoTaskMemFree(wave);
    if (sample) sample->Release();
    return 0;
}

int RefillMediaFoundationDecoder(SoundDecoder* d) {
    MfState& s = DecoderKindState<MfState>(d);
    // A new sample is read only once the last one is used up; -1 stands for the end and for a
    // failure alike.
    if (s.sampleOffset >= s.sampleLength && !ReadNextSample(d)) return -1;
    // A 10000-byte sample with a 4096-byte output buffer is handed out as 4096, 4096 and 1808
    // bytes.
    int64_t n = std::min<int64_t>(s.sampleLength - s.sampleOffset, d->outBufferSize);
    std::memcpy(d->outBuffer, s.sampleBuffer + s.sampleOffset, size_t(n));
    s.sampleOffset += int32_t(n);
    d->bytesRemaining = n;
    return 0;
}

int SeekMediaFoundationDecoder(SoundDecoder* d, int64_t sample) {
    MfState& s = DecoderKindState<MfState>(d);
    int64_t at = std::max<int64_t>(sample, 0);
    // Sample 22050 at 44100 Hz becomes 5,000,000 units, half a second.
    if (s.reader)
        SetPosition(s.reader, int64_t(MulDiv64(uint64_t(at), kHundredNsPerSecond, d->format.samplesPerSec)));
    // Drops what is left of the old place, so that the next refill reads from the new one.
    s.sampleOffset = s.sampleLength = 0;
    d->bytesRemaining = 0;
    d->readOffset = 0;
    // ReadNextSample compares time stamps with this byte position to skip samples that lie before
    // the target.
    d->position = int64_t(d->format.blockAlign) * sample;
    return 0;
}

int CloseMediaFoundationDecoder(SoundDecoder* d) {
    MfState& s = DecoderKindState<MfState>(d);
    // Ends the worker while the decoder's stream still exists. Media Foundation itself stays
    // started until ShutdownMediaFoundation.
    ReleaseReader(s);
    TrackedFree(s.sampleBuffer);
    s.sampleBuffer = nullptr;
    s.sampleCapacity = s.sampleOffset = s.sampleLength = 0;
    return 0;
}

int64_t GetMediaFoundationDecoderTotalBytes(SoundDecoder* d) {
    MfState& s = DecoderKindState<MfState>(d);
    // A duration of 25,000,000 units (2.5 s) at 176400 bytes per second gives 441000 bytes; a
    // negative duration gives 0.
    return int64_t(MulDiv64(uint64_t(std::max<int64_t>(s.duration, 0)), d->format.avgBytesPerSec,
                            kHundredNsPerSecond));
}

} // namespace DuZiz
