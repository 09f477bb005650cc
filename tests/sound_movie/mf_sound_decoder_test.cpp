// The Media Foundation decoder and its byte stream. The byte stream is
// tested directly (synchronous and asynchronous reads, a read held pending
// by a stream that blocks). The decoder runs against a fake source reader
// installed in the Windows API table, which serves PCM samples made with
// the platform's own sample objects, because Wine has no audio source for
// our byte streams; the real path is checked for leaving nothing behind.
#include "decoder_test_support.h"
#include "core/win_api.h"
#include "sound_movie/mf_byte_stream.h"
#include <atomic>

using namespace DuZiz;
using namespace decoder_test;

namespace {

constexpr int kOnlyMediaFoundation = 0x3F;

// --- the byte stream ---

struct CallbackProbe final : IMFAsyncCallback {
    // Must be set before BeginRead, because Invoke calls EndRead through it from the callback.
    IMFByteStream* stream = nullptr;
    // Manual reset, so the event stays signalled if the callback finishes before the test starts
    // to wait.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ULONG read = 0;
    HRESULT endResult = E_PENDING;
    ~CallbackProbe() { CloseHandle(done); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    // The probe lives on the test's stack. Fixed counts satisfy COM callers without ever deleting
    // it, so it must outlive the pending read.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override {
        // EndRead comes before SetEvent: once the wait on done returns, endResult and read are
        // final and the test can look at them without a lock.
        endResult = stream->EndRead(result, &read);
        SetEvent(done);
        return S_OK;
    }
};

// A stream whose reads wait until the test opens the gate.
struct GatedStream {
    // The test creates this before the worker starts and closes it after the stream is released.
    // It is a manual-reset event, so once opened it also lets later reads through, such as the
    // synchronous one after EndRead.
    static inline HANDLE gate = nullptr;
    static size_t Read(void* b, size_t s, size_t n, void* h) {
        // The wait is bounded, so a test that stops before opening the gate delays the worker by
        // five seconds at most instead of hanging it.
        WaitForSingleObject(gate, 5000);
        return MemoryStreamRead(b, s, n, h);
    }
};

SoundStreamAccess MemoryAccess(MemoryStream* s) { return SoundStreamAccess{*GetMemoryStreamOps(), s}; }

// --- the fake source reader ---

struct FakeSource {
    // The fields must agree with each other: 2 channels x 16 bits / 8 = 4 bytes a block, and 44100
    // x 4 = 176400 bytes a second.
    DecoderWaveFormat format{1, 2, 44100, 176400, 4, 16, 0};
    // Also the seek grain of the fake: SetCurrentPosition lands only on multiples of this. At 4
    // bytes a block one sample carries 4000 bytes.
    int framesPerSample = 1000;
    Bytes pcm;                       // everything the file "holds"
    int failReadsAt = -1;            // this read fails once (counted over all readers)
    int reads = 0;
    int readersMade = 0;
};
// The fakes are reached through plain function pointers that carry no test argument, so they find
// their data here. It is valid from SetUp to TearDown, and decoders must not call the fakes
// outside that span.
FakeSource* g_source = nullptr;

using CreateSampleFn = HRESULT(WINAPI*)(IMFSample**);
using CreateMemoryBufferFn = HRESULT(WINAPI*)(DWORD, IMFMediaBuffer**);
CreateSampleFn g_createSample = nullptr;
CreateMemoryBufferFn g_createBuffer = nullptr;

// Serves PCM from g_source and never reads the byte stream. It still holds a reference to it, so a
// reader that is not released shows up in the live stream count.
struct FakeReader final : IMFSourceReader {
    std::atomic<LONG> refs{1};
    IMFByteStream* byteStream;
    int64_t nextFrame = 0;
    explicit FakeReader(IMFByteStream* bs) : byteStream(bs) { byteStream->AddRef(); }
    ~FakeReader() { byteStream->Release(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = --refs;
        if (n == 0) delete this;
        return ULONG(n);
    }
    HRESULT STDMETHODCALLTYPE GetStreamSelection(DWORD, BOOL* s) override { *s = TRUE; return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStreamSelection(DWORD, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNativeMediaType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentMediaType(DWORD, IMFMediaType** type) override {
        // The type stays empty, because FakeWaveFormat ignores the type it is given and answers
        // from g_source.
        return WinApi.MFCreateMediaType(type);
    }
    HRESULT STDMETHODCALLTYPE SetCurrentMediaType(DWORD, DWORD*, IMFMediaType*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(REFGUID, REFPROPVARIANT at) override {
        // Lands on the start of the sample that holds the target, as a
        // real source lands at or before it.
        int64_t frame = at.hVal.QuadPart * g_source->format.samplesPerSec / 10000000;
        // Integer division drops the rest: frame 2500 with 1000 frames a sample gives 2000. The
        // conversion from 100 ns units above truncates too and may yield 2499, which lands on the
        // same sample.
        nextFrame = frame / g_source->framesPerSample * g_source->framesPerSample;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReadSample(DWORD, DWORD, DWORD* index, DWORD* flags, LONGLONG* time,
                                         IMFSample** out) override {
        FakeSource& src = *g_source;
        *out = nullptr;
        *flags = 0;
        if (index) *index = 0;
        // The counter sits in the source and goes up on every call, so the equality holds once and
        // a rebuilt reader does not fail again. nextFrame is untouched, so the failed read
        // consumes nothing.
        if (src.reads++ == src.failReadsAt) return E_FAIL;
        const int64_t block = src.format.blockAlign;
        int64_t frames = int64_t(src.pcm.size()) / block;
        if (nextFrame >= frames) {
            *flags = MF_SOURCE_READERF_ENDOFSTREAM;
            // The end is a success with a null sample and the flag set; callers must test the flag
            // or the sample, not just the result.
            return S_OK;
        }
        // The last sample may be short: 22050 frames in samples of 1000 give 22 full ones and one
        // of 50.
        int64_t n = std::min<int64_t>(src.framesPerSample, frames - nextFrame);
        IMFSample* sample = nullptr;
        IMFMediaBuffer* buffer = nullptr;
        if (FAILED(g_createSample(&sample)) || FAILED(g_createBuffer(DWORD(n * block), &buffer))) return E_FAIL;
        BYTE* data = nullptr;
        buffer->Lock(&data, nullptr, nullptr);
        std::memcpy(data, src.pcm.data() + nextFrame * block, size_t(n * block));
        buffer->Unlock();
        // A new memory buffer has a current length of 0, so without this the consumer would see an
        // empty sample.
        buffer->SetCurrentLength(DWORD(n * block));
        sample->AddBuffer(buffer);
        // AddBuffer took its own reference, so this drops ours and the sample alone keeps the
        // buffer alive.
        buffer->Release();
        *time = nextFrame * 10000000 / src.format.samplesPerSec;
        sample->SetSampleTime(*time);
        // Advanced only after the copy and the time stamp, which both need the first frame of this
        // sample.
        nextFrame += n;
        *out = sample;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT* v) override {
        v->vt = VT_UI8;
        // Whatever attribute is asked for, the answer is the duration in 100 ns units: 22050
        // frames at 44100 Hz give 5,000,000. The multiplication is done in 64 bits and before the
        // division, so short files keep their fraction of a second.
        v->uhVal.QuadPart = uint64_t(g_source->pcm.size() / g_source->format.blockAlign) * 10000000 /
                            g_source->format.samplesPerSec;
        return S_OK;
    }
};

HRESULT WINAPI FakeCreateReader(IMFByteStream* stream, IMFAttributes*, IMFSourceReader** out) {
    ++g_source->readersMade;
    *out = new FakeReader(stream);
    return S_OK;
}
HRESULT WINAPI FakeWaveFormat(IMFMediaType*, WAVEFORMATEX** out, UINT32* size, UINT32) {
    // Callers of the real function free the format with CoTaskMemFree, so it has to come from the
    // matching allocator.
    auto* w = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    // Relies on DecoderWaveFormat starting with the same layout as WAVEFORMATEX.
    std::memcpy(w, &g_source->format, sizeof(WAVEFORMATEX));
    *out = w;
    *size = sizeof(WAVEFORMATEX);
    return S_OK;
}

class FakeMediaFoundation : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWindowsApi();
        if (!WinApi.mfplat_module || !WinApi.mfreadwrite_module || !WinApi.MFCreateMediaType)
            GTEST_SKIP() << "no Media Foundation";
        g_createSample = reinterpret_cast<CreateSampleFn>(
            reinterpret_cast<void*>(GetProcAddress(WinApi.mfplat_module, "MFCreateSample")));
        g_createBuffer = reinterpret_cast<CreateMemoryBufferFn>(
            reinterpret_cast<void*>(GetProcAddress(WinApi.mfplat_module, "MFCreateMemoryBuffer")));
        if (!g_createSample || !g_createBuffer) GTEST_SKIP() << "no Media Foundation samples";
        g_source = &source;
    }
    void TearDown() override { g_source = nullptr; }
    FakeSource source;
    // Members are initialised before SetUp runs, so the comma expression makes sure the API table
    // is ready before its slot is used.
    WinApiSlotOverride<decltype(WinApi.MFCreateSourceReaderFromByteStream)> reader{
        (EnsureWindowsApi(), WinApi.MFCreateSourceReaderFromByteStream), &FakeCreateReader};
    // Depends on the member above having prepared the table; members initialise in declaration
    // order, so keep this one second.
    WinApiSlotOverride<decltype(WinApi.MFCreateWaveFormatExFromMFMediaType)> wave{
        WinApi.MFCreateWaveFormatExFromMFMediaType, &FakeWaveFormat};
};

} // namespace

TEST(MFByteStream, ServesTheStreamSynchronously) {
    EnsureWindowsApi();
    if (!WinApi.MFCreateAttributes) GTEST_SKIP() << "no Media Foundation";
    const Bytes data = Counting(10000);
    MemoryStream* ms = CreateMemoryStream(data.data(), uint32_t(data.size()));
    SoundStreamAccess access = MemoryAccess(ms);
    D_SoundConvertMFByteStream* bs = CreateSoundConvertMFByteStream(&access, 10000);
    ASSERT_NE(bs, nullptr);
    DWORD caps = 0;
    EXPECT_EQ(bs->GetCapabilities(&caps), S_OK);
    // Readable (1) plus seekable (4), without the writable bit (2), in line with Write being
    // refused below.
    EXPECT_EQ(caps, 5u);
    QWORD q = 0;
    EXPECT_EQ(bs->GetLength(&q), S_OK);
    EXPECT_EQ(q, 10000u);

    BYTE buffer[100];
    ULONG read = 0;
    EXPECT_EQ(bs->Read(buffer, 100, &read), S_OK);
    EXPECT_EQ(read, 100u);
    EXPECT_EQ(Bytes(buffer, buffer + 100), Bytes(data.begin(), data.begin() + 100));
    EXPECT_EQ(bs->Seek(msoCurrent, 50, 0, &q), S_OK);
    // The read left the position at 100, and 50 more makes 150.
    EXPECT_EQ(q, 150u);
    EXPECT_EQ(bs->Seek(MFBYTESTREAM_SEEK_ORIGIN(2), 0, 0, &q), E_INVALIDARG);
    BOOL end = TRUE;
    EXPECT_EQ(bs->IsEndOfStream(&end), S_OK);
    EXPECT_FALSE(end);
    // Standing exactly at the length already counts as the end; no failed read is needed first.
    EXPECT_EQ(bs->SetCurrentPosition(10000), S_OK);
    EXPECT_EQ(bs->IsEndOfStream(&end), S_OK);
    EXPECT_TRUE(end);
    EXPECT_EQ(bs->GetCurrentPosition(&q), S_OK);
    EXPECT_EQ(q, 10000u);

    void* out = nullptr;
    EXPECT_EQ(bs->QueryInterface(IID_IUnknown, &out), E_NOINTERFACE);
    EXPECT_EQ(bs->QueryInterface(__uuidof(IMFByteStream), nullptr), E_INVALIDARG);
    ASSERT_EQ(bs->QueryInterface(__uuidof(IMFByteStream), &out), S_OK);
    EXPECT_EQ(out, static_cast<IMFByteStream*>(bs));
    // Each successful QueryInterface added a reference. Both must be given back, or the final
    // Release would not return 0.
    static_cast<IUnknown*>(out)->Release();
    ASSERT_EQ(bs->QueryInterface(__uuidof(IMFAttributes), &out), S_OK);
    EXPECT_NE(out, static_cast<void*>(bs));
    static_cast<IUnknown*>(out)->Release();
    EXPECT_EQ(bs->SetLength(5), E_NOTIMPL);
    EXPECT_EQ(bs->Write(buffer, 1, &read), E_NOTIMPL);
    EXPECT_EQ(bs->Flush(), E_NOTIMPL);

    EXPECT_EQ(GetLiveMFByteStreamCount(), 1);
    EXPECT_EQ(bs->Release(), 0u);
    EXPECT_EQ(GetLiveMFByteStreamCount(), 0);
    FreeMemoryStream(ms);
}

TEST(MFByteStream, AsynchronousReadsRunOnTheWorkerOneAtATime) {
    EnsureWindowsApi();
    if (!WinApi.MFCreateAsyncResult || !WinApi.MFStartup) GTEST_SKIP() << "no Media Foundation";
    if (!g_MediaFoundationStarted) {
        g_MediaFoundationStarted = 1;
        ASSERT_TRUE(SUCCEEDED(WinApi.MFStartup(MF_VERSION, MFSTARTUP_FULL)));
    }
    const Bytes data = Counting(5000);
    MemoryStream* ms = CreateMemoryStream(data.data(), uint32_t(data.size()));
    GatedStream::gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SoundStreamAccess access = MemoryAccess(ms);
    // Replaced before the stream is created and its worker started, so the very first read meets
    // the gate.
    access.ops.read = &GatedStream::Read;
    D_SoundConvertMFByteStream* bs = CreateSoundConvertMFByteStream(&access, 5000);
    ASSERT_EQ(StartByteStreamReadWorker(bs), S_OK);
    CallbackProbe probe;
    probe.stream = bs;

    BYTE buffer[300];
    ASSERT_EQ(bs->BeginRead(buffer, 300, &probe, nullptr), S_OK);
    // The worker is held inside the read now: everything else waits.
    Sleep(50);
    EXPECT_EQ(bs->BeginRead(buffer, 10, &probe, nullptr), E_FAIL);
    ULONG read = 0;
    EXPECT_EQ(bs->Read(buffer, 10, &read), E_FAIL);
    QWORD q = 99;
    EXPECT_EQ(bs->Seek(msoBegin, 1000, 0, &q), S_OK) << "answered, but the stream stays";
    // The worker waits ahead of MemoryStreamRead, so 0 shows that neither the read nor the seek
    // has moved the stream.
    EXPECT_EQ(MemoryStreamTell(ms), 0);
    IMFAsyncResult* foreign = nullptr;
    ASSERT_EQ(WinApi.MFCreateAsyncResult(nullptr, &probe, nullptr, &foreign), S_OK);
    // A result that did not come from this stream's BeginRead is refused, and the pending read
    // still completes normally below.
    EXPECT_EQ(bs->EndRead(foreign, &read), E_FAIL);
    foreign->Release();

    SetEvent(GatedStream::gate);
    ASSERT_EQ(WaitForSingleObject(probe.done, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(probe.endResult, S_OK);
    EXPECT_EQ(probe.read, 300u);
    EXPECT_EQ(Bytes(buffer, buffer + 300), Bytes(data.begin(), data.begin() + 300));
    EXPECT_EQ(bs->Read(buffer, 10, &read), S_OK) << "free again after EndRead";

    // Close has to end the worker before the gate and the memory stream, which its reads use, are
    // destroyed.
    EXPECT_EQ(bs->Close(), S_OK);
    EXPECT_FALSE(bs->WorkerRunning());
    bs->Release();
    EXPECT_EQ(GetLiveMFByteStreamCount(), 0);
    CloseHandle(GatedStream::gate);
    FreeMemoryStream(ms);
}

TEST_F(FakeMediaFoundation, DeliversThePcmOfTheReaderInWholeBlocks) {
    source.pcm = Counting(44100 * 4 / 2);   // half a second
    // The content is a dummy: the fake reader ignores it and the PCM comes from source.pcm.
    MemoryDecoder m(Bytes(64, 'x'));
    ASSERT_EQ(m.Open(kOnlyMediaFoundation), 0);
    EXPECT_EQ(m.decoder.kind, kSoundDecoderMediaFoundation);
    DecoderWaveFormat f;
    GetDecoderFormat(&m.decoder, &f);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.avgBytesPerSec, 176400u);
    EXPECT_EQ(m.decoder.outBufferSize, 4096);
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), int64_t(source.pcm.size()));
    EXPECT_EQ(ReadAll(&m.decoder, 3000), source.pcm);
    EXPECT_EQ(IsDecoderAtEnd(&m.decoder), 1);
    EXPECT_EQ(GetDecoderLoopInfo(&m.decoder, nullptr, nullptr), -1);

    // After a seek the reader lands at the start of the sample holding the
    // target; PCM resumes with the first sample at or after it.
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 2500), 0);
    // The position counts bytes and reports the requested frame, 2500 x 4, although the PCM that
    // follows starts at frame 3000.
    EXPECT_EQ(m.decoder.position, 10000);
    EXPECT_EQ(ReadAll(&m.decoder), Bytes(source.pcm.begin() + 3000 * 4, source.pcm.end()));
    EXPECT_EQ(SeekSoundDecoder(&m.decoder, 0), 0);
    EXPECT_EQ(ReadAll(&m.decoder), source.pcm);
}

TEST_F(FakeMediaFoundation, SixChannelsRoundTheBufferToWholeBlocks) {
    source.format = {1, 6, 48000, 576000, 12, 16, 0};
    source.pcm = Counting(12 * 4800);
    MemoryDecoder m(Bytes(64, 'x'));
    ASSERT_EQ(m.Open(kOnlyMediaFoundation), 0);
    // 4096 / 12 is no whole number, so the size goes up to 342 blocks: 342 x 12 = 4104.
    EXPECT_EQ(m.decoder.outBufferSize, 4104);
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), 12 * 4800);
    EXPECT_EQ(ReadAll(&m.decoder, 5000), source.pcm);

    // A width that is no whole number of bytes is refused.
    source.format = {1, 1, 8000, 12000, 2, 12, 0};
    MemoryDecoder odd(Bytes(64, 'x'));
    EXPECT_EQ(odd.Open(kOnlyMediaFoundation), -1);
    EXPECT_EQ(GetLiveMFByteStreamCount(), 1) << "only the open decoder's stream lives";
}

TEST_F(FakeMediaFoundation, AFailedReadRebuildsTheReaderAtThePosition) {
    source.pcm = Counting(4 * 10000);
    source.failReadsAt = 5;   // the open reads once, so the 5th sample's read fails
    MemoryDecoder m(Bytes(64, 'x'));
    ASSERT_EQ(m.Open(kOnlyMediaFoundation), 0);
    // Equality with the whole PCM shows that the rebuild neither lost nor repeated a block.
    EXPECT_EQ(ReadAll(&m.decoder, 4096), source.pcm);
    EXPECT_EQ(source.readersMade, 2);
}

TEST(MediaFoundationDecoder, AFileItCannotOpenLeavesNothingBehind) {
    EnsureWindowsApi();
    if (!WinApi.mfplat_module || !WinApi.mfreadwrite_module) GTEST_SKIP() << "no Media Foundation";
    // A plain TEST without the fixture, so the API slots keep their real functions; 5000 equal
    // bytes are no audio file.
    MemoryDecoder m(Bytes(5000, 'q'));
    EXPECT_EQ(m.Open(kOnlyMediaFoundation), -1);
    EXPECT_EQ(m.decoder.open, 0);
    EXPECT_EQ(GetLiveMFByteStreamCount(), 0);
}
