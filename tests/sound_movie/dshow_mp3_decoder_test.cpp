// The DirectShow MP3 decoder: the library's memory reader filter as the
// filter graph sees it, and the open on the platform's own graph, which
// either decodes the frames or fails with exactly one of its log lines.
#include "decoder_test_support.h"
#include "core/log.h"
#include "core/scratch_log.h"
#include "core/win_api.h"
#include "core/window.h"
#include "sound_movie/dshow_pcm_image.h"
#include <control.h>
#include <evcode.h>
#include "sound_movie/dshow_sample_grabber.h"
#include "sound_movie/dshow_mem_reader.h"
#include "sound_movie/mpeg_audio_frames.h"
#include <vfwmsgs.h>

using namespace DuZiz;
using namespace decoder_test;

namespace {

constexpr int kOnlyDirectShow = 0x5F;

// Null while no test is listening; CaptureLog then drops the text. It points at a vector owned by
// the running test, so it has to be cleared before that vector goes out of scope.
std::vector<std::wstring>* g_logTexts = nullptr;
// Takes the place of OutputDebugStringW in the WinApi table, so whatever the log writes through
// that slot ends up in the listening test's vector. The text is copied into a wstring, so the
// caller's buffer need not outlive the call.
void WINAPI CaptureLog(const wchar_t* text) {
    if (g_logTexts) g_logTexts->push_back(text);
}

// Builds frames with an MPEG-1 Layer III header for 128 kbit/s at 44,100 Hz without padding. The
// frame length follows from that: 144 * 128000 / 44100 = 417.9, cut to 417. Changing a header byte
// means changing the length too, or the next frame no longer starts where the header says. All
// bytes after the header are zero, which carries no audio data and so plays as silence.
Bytes SilentMp3(int frames) {
    Bytes file;
    for (int i = 0; i < frames; ++i) {
        Bytes frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

} // namespace

// Walks the reader the way a filter graph would: filter to pin, pin to media type, pin to
// IAsyncReader. Each interface obtained on the way is released again, because the last line checks
// that no reference is left.
TEST(DirectShowMemReader, ServesTheImageThroughItsOutputPin) {
    const Bytes data = Counting(5000);
    // The stream refers to the bytes in data, and the reader to the stream; both are locals
    // declared before the reader and so outlive it.
    D_CMemStream stream{data.data(), LONGLONG(data.size())};
    auto* reader = new D_CMemReader(&stream);
    IEnumPins* pins = nullptr;
    ASSERT_EQ(reader->EnumPins(&pins), S_OK);
    IPin* pin = nullptr;
    ULONG got = 0;
    ASSERT_EQ(pins->Next(1, &pin, &got), S_OK);
    // The enumerator is exhausted here, and the call must leave pin as it was, since the rest of
    // the test goes on using the pin from the first call.
    EXPECT_EQ(pins->Next(1, &pin + 0, &got), S_FALSE) << "one pin only";
    pins->Release();
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_OUTPUT);

    IEnumMediaTypes* types = nullptr;
    ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(types->Next(1, &type, &got), S_OK);
    EXPECT_EQ(pin->QueryAccept(type), S_OK);
    const GUID mpeg1Audio = {0xe436eb87, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    EXPECT_TRUE(IsEqualGUID(type->subtype, mpeg1Audio));
    CoTaskMemFree(type);
    types->Release();

    // The pin itself answers for IAsyncReader, which is how a downstream parser gets at the bytes:
    // it pulls them by position rather than having samples pushed to it.
    IAsyncReader* async = nullptr;
    ASSERT_EQ(pin->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&async)), S_OK);
    LONGLONG total = 0, available = 0;
    EXPECT_EQ(async->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 5000);
    BYTE buffer[300];
    // A read wholly inside the image: bytes 100 to 399 of 5000, so the full count arrives and the
    // result is S_OK.
    EXPECT_EQ(async->SyncRead(100, 300, buffer), S_OK);
    EXPECT_EQ(Bytes(buffer, buffer + 300), Bytes(data.begin() + 100, data.begin() + 400));
    // Bytes 4900 to 5199 are asked for but the image ends at 5000, so 100 bytes are delivered and
    // S_FALSE reports the short read. The remaining 200 bytes of the buffer are not checked.
    EXPECT_EQ(async->SyncRead(4900, 300, buffer), S_FALSE) << "cut at the end of the image";
    EXPECT_EQ(Bytes(buffer, buffer + 100), Bytes(data.begin() + 4900, data.end()));
    // A start past the end is a short read with nothing in it, not an error code.
    EXPECT_EQ(async->SyncRead(9000, 10, buffer), S_FALSE);
    IMediaSample* none = nullptr;
    DWORD_PTR user = 0;
    // No request was queued, so nothing can ever complete; the wait has to come back with a
    // timeout instead of blocking the caller.
    EXPECT_EQ(async->WaitForNext(10, &none, &user), VFW_E_TIMEOUT);
    async->Release();
    pin->Release();
    // The count reaches zero only if the enumerators, the pin and the async interface gave back
    // every reference they took on the filter.
    EXPECT_EQ(reader->Release(), 0u);
}

// Runs against whatever codecs the machine has, so both outcomes are accepted. Success must give a
// readable PCM image of consistent size; failure must leave the decoder closed and log exactly one
// of the known messages.
TEST(DirectShowMp3Decoder, DecodesOnThePlatformGraphOrFailsWithOneLine) {
    ScratchLog scratch;
    UpdateLogEnabledFromSetting(1);
    std::vector<std::wstring> texts;
    g_logTexts = &texts;
    EnsureWindowsApi();
    // Needs the table filled by EnsureWindowsApi first, since it replaces an entry in it. The
    // capture must be in place before Open, as the failure line is logged during that call.
    WinApiSlotOverride<decltype(WinApi.OutputDebugStringW)> capture(WinApi.OutputDebugStringW, &CaptureLog);

    MemoryDecoder m(SilentMp3(40));
    int result = m.Open(kOnlyDirectShow);
    // Cleared before the branch so that both the early return and the failure path leave no
    // pointer to the local vector behind.
    g_logTexts = nullptr;
    if (result == 0) {
        EXPECT_EQ(m.decoder.kind, kSoundDecoderPcmImage);
        DecoderWaveFormat f;
        GetDecoderFormat(&m.decoder, &f);
        EXPECT_EQ(f.samplesPerSec, 44100u);
        // Reads to the end in chunks of 8192 bytes; the sum must equal the announced total, so a
        // size that was only estimated from the MP3 length would show up here.
        Bytes all = ReadAll(&m.decoder, 8192);
        EXPECT_EQ(int64_t(all.size()), GetDecoderTotalBytes(&m.decoder));
        return;
    }
    const wchar_t* const messages[] = {
        L"MP3変換用 NullRender の作成に失敗しました",
        L"MP3変換用 IGraphBuilder の作成に失敗しました",
        L"MP3変換用 D_CSampleGrabber の作成に失敗しました",
        L"グラフの構築に失敗しました",
        L"既存レンダラーをNullレンダラーと交換する処理が失敗しました",
        L"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。",
        L"MP3変換の途中でエラーが発生しました",
    };
    // Counts pairs of log line and message, matching by substring because a logged line may hold
    // more than the message. Two different failures, or the same one logged twice, give 2 and fail
    // the test.
    int found = 0;
    for (const std::wstring& t : texts)
        for (const wchar_t* message : messages)
            if (t.find(message) != std::wstring::npos) ++found;
    EXPECT_EQ(found, 1) << "the platform refused the graph; it says so once";
    EXPECT_EQ(m.decoder.open, 0);
}

// --- the open against a fake filter graph ---
//
// CoCreateInstance hands out a fake graph, sample grabber and null
// renderer. Rendering the reader's pin "connects" a fake audio renderer
// fed by a fake decoder pin; running the graph sends the configured PCM
// samples to the grabber's callback and completes with the configured
// event.
namespace {

// IUnknown for a fake with a single COM base, where this converts to the interface without
// ambiguity. The count starts at 1 for whoever called new, and the object deletes itself at zero,
// so fakes must live on the heap. The count is not interlocked: one object's references should not
// be taken and dropped on two threads at once.
#define FAKE_UNKNOWN(Iface)                                                                       \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {                  \
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Iface))) {                  \
            *out = this;                                                                          \
            AddRef();                                                                             \
            return S_OK;                                                                          \
        }                                                                                         \
        *out = nullptr;                                                                           \
        return E_NOINTERFACE;                                                                     \
    }                                                                                             \
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }                           \
    ULONG STDMETHODCALLTYPE Release() override {                                                  \
        LONG n = --refs;                                                                          \
        if (n == 0) delete this;                                                                  \
        return ULONG(n);                                                                          \
    }                                                                                             \
    LONG refs = 1;

// An output pin standing in for the decoder filter's end of the connection. It does not accept
// incoming connections; Connect asks the other pin and remembers it only when that pin agrees.
struct FakePin final : IPin {
    FAKE_UNKNOWN(IPin)
    PIN_DIRECTION direction;
    // Holding a reference here could tie two connected pins into a cycle in which neither is ever
    // deleted.
    IPin* peer = nullptr;   // not held
    explicit FakePin(PIN_DIRECTION d) : direction(d) {}
    HRESULT STDMETHODCALLTYPE Connect(IPin* to, const AM_MEDIA_TYPE* type) override {
        // Callers may pass no type, but the receiving pin is given a valid pointer either way: an
        // empty type replaces the null.
        AM_MEDIA_TYPE any{};
        HRESULT hr = to->ReceiveConnection(this, type ? type : &any);
        if (SUCCEEDED(hr)) peer = to;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Disconnect() override { peer = nullptr; return S_OK; }
    // Clears the caller's pointer when unconnected. When connected, the caller receives a
    // reference of its own and must release it, even though the pin holds none itself.
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
        *pin = peer;
        if (!peer) return VFW_E_NOT_CONNECTED;
        peer->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* d) override { *d = direction; return S_OK; }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
};

// A renderer's input pin: accepts any connection and counts the samples.
struct FakeMemPin final : IPin, IMemInputPin {
    // With two COM bases the pointer must be cast to the base that was asked for, as each has its
    // own vtable. IUnknown resolves to the IPin side each time, which keeps the object's COM
    // identity stable.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IPin))) *out = static_cast<IPin*>(this);
        else if (IsEqualIID(iid, __uuidof(IMemInputPin))) *out = static_cast<IMemInputPin*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    // One pair of AddRef and Release overrides both bases, so references taken through IPin and
    // through IMemInputPin share a single count.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = --refs;
        if (n == 0) delete this;
        return ULONG(n);
    }
    LONG refs = 1;
    IPin* peer = nullptr;   // not held
    // Tells the tests which renderer got the audio: the null renderer's pin should count every
    // sample and the replaced audio renderer's pin none.
    int received = 0;
    // An input pin is always the one being connected to; a call here means the code under test got
    // the direction wrong.
    HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    // Remembers the caller without looking at the type, so a refusal in these tests can only come
    // from the grabber or from the graph.
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* from, const AM_MEDIA_TYPE*) override {
        peer = from;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Disconnect() override { peer = nullptr; return S_OK; }
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
        *pin = peer;
        if (!peer) return VFW_E_NOT_CONNECTED;
        peer->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* d) override { *d = PINDIR_INPUT; return S_OK; }
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    // Counts only and keeps no reference, so the sender's own Release still decides when the
    // sample dies.
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample*) override { ++received; return S_OK; }
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample**, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }
};

// Enumerates a copy of the list taken at creation, so pins or filters added later do not show up.
// The copy holds plain pointers without references: the filter or graph that made the enumerator
// must outlive it.
template <class Item, class Enum>
struct FakeEnum final : Enum {
    FAKE_UNKNOWN(Enum)
    std::vector<Item*> items;
    size_t at = 0;
    explicit FakeEnum(std::vector<Item*> list) : items(std::move(list)) {}
    // Hands out up to count items, each with a reference the caller must release. With one item in
    // the list, Next(1) gives S_OK and fetched 1, and the following call gives S_FALSE and fetched
    // 0.
    HRESULT STDMETHODCALLTYPE Next(ULONG count, Item** out, ULONG* fetched) override {
        ULONG n = 0;
        while (n < count && at < items.size()) {
            out[n] = items[at++];
            out[n++]->AddRef();
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    // May move the position past the end; Next compares with the list size, so it then simply
    // finds nothing.
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override { at += count; return S_OK; }
    HRESULT STDMETHODCALLTYPE Reset() override { at = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(Enum**) override { return E_NOTIMPL; }
};

// A filter that does nothing but own pins. A pin pushed into the list hands over the reference it
// was created with, and the destructor gives it back; a pin wanted for longer needs an extra
// AddRef.
struct FakeFilter final : IBaseFilter {
    FAKE_UNKNOWN(IBaseFilter)
    std::vector<IPin*> pins;
    ~FakeFilter() {
        for (IPin* p : pins) p->Release();
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** out) override {
        *out = new FakeEnum<IPin, IEnumPins>(pins);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
};

// A media sample that owns its bytes. The pointer from GetPointer is valid only while the sample
// lives, so a receiver that releases it must have copied the data by then.
struct FakeSample final : IMediaSample {
    FAKE_UNKNOWN(IMediaSample)
    Bytes data;
    explicit FakeSample(Bytes d) : data(std::move(d)) {}
    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** p) override { *p = data.data(); return S_OK; }
    LONG STDMETHODCALLTYPE GetSize() override { return LONG(data.size()); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* a, REFERENCE_TIME* b) override { *a = *b = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return S_OK; }
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return LONG(data.size()); }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE**) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }
};

// Connects a test with the fakes. The upper fields are set before Open and steer the graph; the
// pointers, flags and counters are filled in while it runs and checked afterwards. The fakes reach
// it through g_script, so it must exist for as long as any of them is in use.
struct GraphScript {
    std::vector<Bytes> samples;        // what the decoder filter delivers
    // The event code WaitForCompletion reports once the graph is finished; EC_ERRORABORT plays a
    // decoding error.
    long completion = EC_COMPLETE;
    bool hasAudio = true;
    // 16-bit stereo PCM at 44,100 Hz. The derived fields must agree: 2 channels * 2 bytes = 4
    // bytes per block, and 44,100 * 4 = 176,400 bytes per second.
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    GUID formatType = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
    // Waits are counted from 1, so the default of -1 never matches and the window stays open.
    int quitAfterWaits = -1;           // the window closes after this many waits
    IBaseFilter* grabber = nullptr;    // the decoder's own, as added to the graph
    // Carries an extra reference taken in FakeCoCreate, as does audioRendererIn from Render.
    // Whoever discards the script has to release both, or the filter and the pin are never
    // deleted.
    FakeFilter* nullRenderer = nullptr;
    FakeMemPin* audioRendererIn = nullptr;
    bool rendererReplaced = false;
    int waits = 0;
    // Left null when a test does not care about the image's lifetime; the checks in DeliverSample
    // and Stop are then skipped. When set, it must be cleared before that decoder is destroyed.
    SoundDecoder* decoder = nullptr;   // whose PCM image Stop looks at
    std::vector<bool> imageHeldAtStop;

    // Samples on the graph's own thread, as a real graph delivers them:
    // the script's samples, then (endless) one more sample after another
    // until Stop, which lets two more arrive before it ends the thread.
    bool ownThread = false;
    bool endless = false;
    HANDLE thread = nullptr;
    // Shared between the graph's thread and the thread in Open, hence volatile and changed with
    // interlocked calls. The thread sets scriptedDone, Stop sets stopRequested, and the two
    // counters let the test prove that samples did arrive and that the image was there for each of
    // them.
    volatile LONG scriptedDone = 0, stopRequested = 0, delivered = 0, deliveredWithoutImage = 0;
};
GraphScript* g_script = nullptr;

// Used on the graph's thread only. It looks for the image just before handing over the sample, so
// freeing the image while the graph still runs is counted instead of merely risking a crash.
void DeliverSample(IMemInputPin* memory, const Bytes& b) {
    auto* sample = new FakeSample(b);
    if (g_script->decoder && !PcmImageOf(g_script->decoder).image)
        InterlockedIncrement(&g_script->deliveredWithoutImage);
    memory->Receive(sample);
    sample->Release();
    // Raised after Receive has returned, so a counted sample has already been through the
    // grabber's callback.
    InterlockedIncrement(&g_script->delivered);
}

// Owns the pin reference that Run obtained and releases it on the way out. The scripted samples
// are sent in full even if Stop has been called; the stop request is looked at only between the
// endless samples after them.
DWORD WINAPI GraphThread(void* memoryPin) {
    auto* memory = static_cast<IMemInputPin*>(memoryPin);
    for (const Bytes& b : g_script->samples) DeliverSample(memory, b);
    // From here on WaitForCompletion may report the end, so an open that succeeds has received
    // every scripted sample.
    InterlockedExchange(&g_script->scriptedDone, 1);
    const Bytes more(4000, 7);
    while (g_script->endless && !g_script->stopRequested) DeliverSample(memory, more);
    memory->Release();
    return 0;
}

const GUID kIidMediaEvent = {0x56a868b6, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};

// Plays the filter graph through the four interfaces the open may ask for. The expected order is
// AddFilter, Render, the swap of the renderer through Connect, Run, WaitForCompletion and Stop;
// what each step finds is kept here or in the script.
struct FakeGraph final : IGraphBuilder, IMediaControl, IMediaEvent, IMediaFilter {
    LONG refs = 1;
    std::vector<IBaseFilter*> filters;
    // Not a separate reference: the filter belongs to the filters list, which releases it.
    FakeFilter* audioRenderer = nullptr;
    FakePin* decoderOut = nullptr;
    // Gives back one reference for each filter, whether added by the caller or made in Render. The
    // decoder pin exists only once Render has run.
    ~FakeGraph() {
        for (IBaseFilter* f : filters) f->Release();
        if (decoderOut) decoderOut->Release();
    }
    // IGraphBuilder derives from IFilterGraph, so one pointer serves both and IUnknown too. The
    // casts pick a base explicitly because IUnknown is reachable by several paths.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IGraphBuilder)) ||
            IsEqualIID(iid, __uuidof(IFilterGraph)))
            *out = static_cast<IGraphBuilder*>(this);
        else if (IsEqualIID(iid, __uuidof(IMediaControl))) *out = static_cast<IMediaControl*>(this);
        else if (IsEqualIID(iid, kIidMediaEvent)) *out = static_cast<IMediaEvent*>(this);
        else if (IsEqualIID(iid, __uuidof(IMediaFilter))) *out = static_cast<IMediaFilter*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = --refs;
        if (n == 0) delete this;
        return ULONG(n);
    }
    // IFilterGraph / IGraphBuilder
    HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* f, LPCWSTR name) override {
        f->AddRef();
        filters.push_back(f);
        // The grabber is recognised only by the name it is added under; with another name Render
        // and Run would treat the graph as having none. The name must not be null, as it is turned
        // into a wstring. No extra reference is taken, so the pointer is good only while the graph
        // lives.
        if (std::wstring(name) == L"SampleGrabber") g_script->grabber = f;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** out) override {
        *out = new FakeEnum<IBaseFilter, IEnumFilters>(filters);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
    // Undoes one end only. The pin on the other side still remembers its peer until it is
    // disconnected by a call of its own.
    HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override { return pin->Disconnect(); }
    HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return S_OK; }
    // Accepts just one connection, the one to the null renderer's input pin. Any other target, or
    // no null renderer yet, gives E_FAIL, so rendererReplaced proves that the swap went to the
    // right place.
    HRESULT STDMETHODCALLTYPE Connect(IPin* from, IPin* to) override {
        if (!g_script->nullRenderer || to != g_script->nullRenderer->pins[0]) return E_FAIL;
        HRESULT hr = from->Connect(to, nullptr);
        if (SUCCEEDED(hr)) g_script->rendererReplaced = true;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Render(IPin*) override {
        // A decoder filter, the grabber when the stream holds audio, and the
        // system's audio renderer at the end.
        audioRenderer = new FakeFilter;
        auto* rendererIn = new FakeMemPin;
        audioRenderer->pins.push_back(rendererIn);
        // Lets a test check later that this pin, which is to be replaced, received nothing.
        g_script->audioRendererIn = rendererIn;
        rendererIn->AddRef();   // the script reads it after the decoder let go
        // No AddRef here: the reference from new passes to the list.
        filters.push_back(audioRenderer);
        decoderOut = new FakePin(PINDIR_OUTPUT);
        IPin* grabberIn = nullptr;
        IPin* grabberOut = nullptr;
        // Without audio both pin pointers stay null, the grabber is left unconnected and the
        // decoder pin is joined straight to the renderer below.
        if (g_script->hasAudio && g_script->grabber) {
            g_script->grabber->FindPin(L"Input", &grabberIn);
            g_script->grabber->FindPin(L"Output", &grabberOut);
        }
        AM_MEDIA_TYPE type{};
        type.majortype = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
        type.subtype = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
        type.formattype = g_script->formatType;
        type.cbFormat = sizeof(WAVEFORMATEX);
        // Points into the script, not at allocated memory, so the receiving pin has to copy the
        // format and must not free it.
        type.pbFormat = reinterpret_cast<BYTE*>(&g_script->format);
        // The grabber may refuse the type; the stream then bypasses it, as with a stream without
        // audio. Render still reports success, so the open has to notice the missing connection
        // itself.
        if (grabberIn && grabberIn->ReceiveConnection(decoderOut, &type) == S_OK) {
            // Set by hand because ReceiveConnection was called directly; FakePin::Connect would
            // have done it, but this code needs to see the exact result.
            decoderOut->peer = grabberIn;
            EXPECT_EQ(grabberOut->Connect(rendererIn, nullptr), S_OK);
        } else {
            decoderOut->peer = rendererIn;
            rendererIn->peer = decoderOut;
        }
        if (grabberIn) grabberIn->Release();
        if (grabberOut) grabberOut->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Abort() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override { return S_OK; }
    // IDispatch of IMediaControl and IMediaEvent
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
    // IMediaControl
    HRESULT STDMETHODCALLTYPE Run() override {
        // The samples enter the grabber's input as a decoder filter delivers them.
        IPin* grabberIn = nullptr;
        // Filled by the condition that follows even when ownThread is false. The test of ownThread
        // comes last for that reason: the second branch relies on the pin already fetched.
        IMemInputPin* memory = nullptr;
        if (g_script->grabber && SUCCEEDED(g_script->grabber->FindPin(L"Input", &grabberIn)) &&
            SUCCEEDED(grabberIn->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&memory))) &&
            g_script->ownThread) {
            // The reference in memory now belongs to the thread, so it is not released here.
            g_script->thread = CreateThread(nullptr, 0, &GraphThread, memory, 0, nullptr);
        } else if (memory) {
            // Without a thread all samples go through the grabber before Run returns. This path
            // bypasses DeliverSample, so the script's delivery counters stay at zero.
            for (const Bytes& b : g_script->samples) {
                auto* sample = new FakeSample(b);
                memory->Receive(sample);
                sample->Release();
            }
            memory->Release();
        }
        if (grabberIn) grabberIn->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Stop() override {
        // Until Stop returns the graph's thread may still write samples.
        if (g_script->decoder) g_script->imageHeldAtStop.push_back(PcmImageOf(g_script->decoder).image != nullptr);
        // Null when samples were sent inside Run, or when an earlier Stop has already ended the
        // thread; a repeated call then does nothing.
        if (g_script->thread) {
            // Up to one sample may be under way at this moment. Waiting for two more, say from 5
            // to 7, makes sure that at least one began after Stop was entered, which is when a
            // prematurely freed image would be caught. The stop request must follow the wait: set
            // earlier, it could end the thread before the count is reached and leave the loop
            // waiting for ever.
            const LONG seen = g_script->delivered;
            while (g_script->endless && g_script->delivered < seen + 2) Sleep(1);
            InterlockedExchange(&g_script->stopRequested, 1);
            // Joining the thread gives Stop the guarantee the tests rely on: once it has returned,
            // no sample can reach the callback.
            WaitForSingleObject(g_script->thread, INFINITE);
            CloseHandle(g_script->thread);
            g_script->thread = nullptr;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetState(LONG, OAFilterState*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RenderFile(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StopWhenReady() override { return E_NOTIMPL; }
    // IMediaEvent
    HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetEvent(LONG*, LONG_PTR*, LONG_PTR*, LONG) override { return E_ABORT; }
    // Returns at once whatever timeout is passed, and reports two timeouts before it can complete,
    // so the caller has to poll. Closing the window is played by setting the quit flag during the
    // chosen wait; at wait 1 or 2 the call still times out, so the caller must look at the flag
    // itself.
    HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG, LONG* code) override {
        if (++g_script->waits == g_script->quitAfterWaits) g_WindowState.quit = 1;
        // The thread is checked first because scriptedDone is set only by the thread; without one
        // it stays 0 and would block completion for ever.
        if (g_script->waits < 3 || (g_script->thread && !g_script->scriptedDone)) return E_ABORT;   // a timeout
        *code = g_script->completion;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
    // IMediaFilter
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE*) override { return E_NOTIMPL; }
    // Accepts only the removal of the clock. A graph without a clock runs as fast as it can,
    // whereas one with a clock would deliver samples at playing speed.
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override { return clock ? E_FAIL : S_OK; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock**) override { return E_NOTIMPL; }
};

// Makes the graph and the null renderer and reports every other class as not registered.
// QueryInterface adds the caller's reference and the Release after it drops the one from new, so
// the caller ends up with exactly one; if the interface is refused, that Release deletes the
// object, unless the script kept a reference.
HRESULT WINAPI FakeCoCreate(REFCLSID clsid, LPUNKNOWN, DWORD, REFIID iid, void** out) {
    const GUID graph = {0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    const GUID nullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
    IUnknown* made = nullptr;
    if (IsEqualGUID(clsid, graph)) {
        made = static_cast<IGraphBuilder*>(new FakeGraph);
    } else if (IsEqualGUID(clsid, nullRenderer)) {
        auto* f = new FakeFilter;
        // The tests cast this pin back to FakeMemPin to read its counter, so the first pin must
        // stay of that type.
        f->pins = {new FakeMemPin};
        g_script->nullRenderer = f;
        f->AddRef();   // the script reads its pin after the decoder let go
        made = static_cast<IBaseFilter*>(f);
    } else {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    HRESULT hr = made->QueryInterface(iid, out);
    made->Release();
    return hr;
}

// Puts the fake CoCreateInstance and the log capture in place and links the globals to this test's
// members. The overrides are members, so they are installed before SetUp runs and are still in
// place during TearDown.
class FakeGraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWindowsApi();
        UpdateLogEnabledFromSetting(1);
        g_logTexts = &texts;
        g_script = &script;
    }
    void TearDown() override {
        // Drops the references the script took for itself, by which time the decoder in the test
        // body has been destroyed. Only the objects of the script's current state are reached
        // here.
        if (script.nullRenderer) script.nullRenderer->Release();
        if (script.audioRendererIn) script.audioRendererIn->Release();
        g_logTexts = nullptr;
        g_script = nullptr;
        // The flag is global to the program; left set, it would make the next test's open believe
        // the window is closing.
        g_WindowState.quit = 0;
    }
    bool Logged(const wchar_t* message) const {
        for (const std::wstring& t : texts)
            if (t.find(message) != std::wstring::npos) return true;
        return false;
    }
    ScratchLog scratch;
    std::vector<std::wstring> texts;
    GraphScript script;
    // Members are built before SetUp, so the table has to be filled inside this initializer. The
    // comma expression does that and still yields the slot itself. The override below depends on
    // it too and must stay declared after this one.
    WinApiSlotOverride<decltype(WinApi.OutputDebugStringW)> capture{(EnsureWindowsApi(), WinApi.OutputDebugStringW),
                                                                    &CaptureLog};
    WinApiSlotOverride<decltype(WinApi.CoCreateInstance)> create{WinApi.CoCreateInstance, &FakeCoCreate};
};

} // namespace

TEST_F(FakeGraphTest, CapturesEveryPcmSampleIntoTheImage) {
    // 40 frames of 417 bytes: the image starts at 166,800 bytes and has to
    // grow by a whole megabyte for these samples.
    Bytes expect;
    // Sizes are 40,000, 1,000,000 and 40,000 bytes. The first fits into 166,800; the second takes
    // the total to 1,040,000 and forces one growth to 1,215,376; the third ends at 1,080,000 and
    // fits again. The samples therefore cover writing before, across and after the growth.
    for (int i = 0; i < 3; ++i) {
        script.samples.push_back(Counting(i == 1 ? 1000000 : 40000, uint8_t(i)));
        expect.insert(expect.end(), script.samples.back().begin(), script.samples.back().end());
    }
    MemoryDecoder m(SilentMp3(40));
    ASSERT_EQ(m.Open(kOnlyDirectShow), 0);
    EXPECT_TRUE(script.rendererReplaced) << "the graph's renderer gave way to the null renderer";
    EXPECT_EQ(static_cast<FakeMemPin*>(script.nullRenderer->pins[0])->received, 3) << "passed on to the null renderer";
    EXPECT_EQ(script.audioRendererIn->received, 0);
    EXPECT_EQ(m.decoder.kind, kSoundDecoderPcmImage);
    DecoderWaveFormat f;
    GetDecoderFormat(&m.decoder, &f);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.bitsPerSample, 16);
    // One second of sound in the script's format: 44,100 * 2 channels * 2 bytes.
    EXPECT_EQ(m.decoder.outBufferSize, 176400);
    EXPECT_EQ(GetDecoderTotalBytes(&m.decoder), int64_t(expect.size()));
    // The capacity shows that the image grew exactly once; a second growth would add another
    // 1,048,576.
    EXPECT_EQ(PcmImageOf(&m.decoder).capacity, 40 * 417 * 10 + 1048576);
    // Compares the content as well as the size, which catches samples lost, reordered or damaged
    // when the image was moved.
    EXPECT_EQ(ReadAll(&m.decoder, 100000), expect);
    EXPECT_TRUE(texts.empty() || !Logged(L"失敗"));
}

// Each case changes one field of an otherwise working script, so the logged line can be traced to
// that one cause.
TEST_F(FakeGraphTest, EachFailureLogsItsLine) {
    // ran: the graph ran, so it must be stopped while the PCM image is
    // still there (its thread writes into it until then).
    struct Case { const char* name; void (*setUp)(GraphScript&); const wchar_t* message; bool ran; };
    const Case cases[] = {
        {"no audio", [](GraphScript& s) { s.hasAudio = false; },
         L"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。", false},
        {"PCM subtype, extensible format", [](GraphScript& s) { s.format.wFormatTag = WAVE_FORMAT_EXTENSIBLE; },
         L"サポート外のオーディオフォーマットです。", false},
        {"no wave format", [](GraphScript& s) { s.formatType = GUID{}; }, L"サポート外のストリームフォーマットです。",
         false},
        {"decoding error", [](GraphScript& s) { s.completion = EC_ERRORABORT; },
         L"MP3変換の途中でエラーが発生しました", true},
        {"window closed", [](GraphScript& s) { s.quitAfterWaits = 1; }, L"MP3変換の途中でソフトが終了しました",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the defaults, so a setting or counter from the case before cannot
        // leak into it.
        script = GraphScript{};
        texts.clear();
        g_WindowState.quit = 0;
        c.setUp(script);
        MemoryDecoder m(SilentMp3(10));
        // Set before Open so that Stop can record whether the image is still held at that moment.
        script.decoder = &m.decoder;
        EXPECT_EQ(m.Open(kOnlyDirectShow), -1);
        EXPECT_TRUE(Logged(c.message));
        EXPECT_EQ(m.decoder.open, 0);
        if (c.ran) {
            ASSERT_FALSE(script.imageHeldAtStop.empty()) << "the graph is stopped";
            // Only the first Stop matters: any later one may rightly come after the image has been
            // freed.
            EXPECT_TRUE(script.imageHeldAtStop.front()) << "stopped before its image was freed";
        }
        // The decoder goes out of scope at the end of this pass while the script lives on.
        script.decoder = nullptr;
    }
}

// Drives the grabber by hand between two fake pins, without a graph: first what it refuses, then a
// connection, then samples through it, and last that it lets go of everything.
TEST(DirectShowSampleGrabber, AcceptsOnlyItsTypeAndPassesEverySampleOn) {
    EnsureWindowsApi();
    auto* grabber = new D_CSampleGrabber;
    AM_MEDIA_TYPE pcm{};
    pcm.majortype = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    pcm.subtype = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    ASSERT_EQ(grabber->SetAcceptedMediaType(&pcm), S_OK);
    struct Seen { int calls = 0; int64_t bytes = 0; } seen;
    // Counts calls and bytes through the context pointer; a callback without captures is needed
    // because SetCallback takes a plain function together with that pointer.
    grabber->SetCallback(
        [](IMediaSample* s, REFERENCE_TIME*, REFERENCE_TIME*, BOOL, void* c) {
            auto* seen = static_cast<Seen*>(c);
            ++seen->calls;
            seen->bytes += s->GetActualDataLength();
            return S_OK;
        },
        &seen);

    auto* upstream = new FakePin(PINDIR_OUTPUT);
    auto* downstream = new FakeMemPin;
    AM_MEDIA_TYPE got{};
    EXPECT_EQ(grabber->GetConnectedMediaType(&got), VFW_E_NOT_CONNECTED);
    // The grabber changes nothing in the stream, so its output type is the input's type and is
    // unknown until the input is connected.
    EXPECT_EQ(grabber->OutputPin()->Connect(downstream, nullptr), VFW_E_NO_ACCEPTABLE_TYPES)
        << "nothing goes out before something comes in";

    AM_MEDIA_TYPE mpeg = pcm;
    // Differs from the accepted type in the subtype alone, so the refusal shows that matching the
    // major type is not enough. The refusal must also leave the input free, as the same pin is
    // connected just below.
    mpeg.subtype = {0xe436eb87, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
    EXPECT_EQ(grabber->InputPin()->ReceiveConnection(upstream, &mpeg), VFW_E_TYPE_NOT_ACCEPTED);
    // 16-bit mono: 2 bytes per block, and 22,050 * 2 = 44,100 bytes per second.
    WAVEFORMATEX wave{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    AM_MEDIA_TYPE offered = pcm;
    offered.cbFormat = sizeof wave;
    offered.pbFormat = reinterpret_cast<BYTE*>(&wave);
    ASSERT_EQ(grabber->InputPin()->ReceiveConnection(upstream, &offered), S_OK);
    ASSERT_EQ(grabber->GetConnectedMediaType(&got), S_OK);
    ASSERT_EQ(got.cbFormat, sizeof wave);
    EXPECT_EQ(std::memcmp(got.pbFormat, &wave, sizeof wave), 0);
    // Were the pointer shared, the grabber would depend on memory of the upstream filter, and the
    // CoTaskMemFree below would be given a stack address.
    EXPECT_NE(got.pbFormat, reinterpret_cast<BYTE*>(&wave)) << "a copy of its own";
    CoTaskMemFree(got.pbFormat);

    ASSERT_EQ(grabber->OutputPin()->Connect(downstream, nullptr), S_OK);
    IMemInputPin* input = nullptr;
    ASSERT_EQ(grabber->InputPin()->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&input)), S_OK);
    // 1000 + 2500 = 3500 bytes in two calls; the callback and the downstream pin must each see
    // both samples.
    for (size_t n : {1000u, 2500u}) {
        auto* sample = new FakeSample(Counting(n));
        EXPECT_EQ(input->Receive(sample), S_OK);
        sample->Release();
    }
    input->Release();
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.bytes, 3500);
    EXPECT_EQ(downstream->received, 2);

    // Both ends are disconnected first so that the grabber no longer refers to the fake pins; its
    // own count must then drop straight to zero.
    grabber->OutputPin()->Disconnect();
    grabber->InputPin()->Disconnect();
    EXPECT_EQ(grabber->Release(), 0u);
    upstream->Release();
    downstream->Release();
}

// The graph's own thread delivers samples until Stop returns: the image is
// complete on success, and when the open gives up while the graph still
// runs, no sample arrives after the image is gone.
TEST_F(FakeGraphTest, SamplesOnTheGraphsThreadNeverMeetAFreedImage) {
    {
        SCOPED_TRACE("completes");
        Bytes expect;
        // 30 samples of 20,000 bytes make 600,000, more than the 166,800 the image starts with, so
        // it has to grow while the graph's thread is writing.
        for (int i = 0; i < 30; ++i) {
            script.samples.push_back(Counting(20000, uint8_t(i)));
            expect.insert(expect.end(), script.samples.back().begin(), script.samples.back().end());
        }
        script.ownThread = true;
        MemoryDecoder m(SilentMp3(40));
        script.decoder = &m.decoder;
        ASSERT_EQ(m.Open(kOnlyDirectShow), 0);
        EXPECT_EQ(ReadAll(&m.decoder, 100000), expect);
        EXPECT_EQ(script.deliveredWithoutImage, 0);
        script.decoder = nullptr;
    }
    // Two ways for Open to give up after the graph has started. In the first the quit flag comes
    // up on the second wait, before completion can be reported; in the second the scripted samples
    // are through and the event is an error.
    const struct { const char* name; void (*setUp)(GraphScript&); } stops[] = {
        {"window closed", [](GraphScript& s) { s.quitAfterWaits = 2; }},
        {"decoding error", [](GraphScript& s) { s.completion = EC_ERRORABORT; }},
    };
    for (const auto& c : stops) {
        SCOPED_TRACE(c.name);
        // Overwriting the script would lose the pointers, so the references it holds from the
        // previous run are released first.
        if (script.nullRenderer) script.nullRenderer->Release();
        if (script.audioRendererIn) script.audioRendererIn->Release();
        script = GraphScript{};
        g_WindowState.quit = 0;
        c.setUp(script);
        // With endless set the thread goes on after its one scripted sample and ends only through
        // Stop, so samples are certain to be arriving while the open gives up.
        script.ownThread = script.endless = true;
        script.samples.push_back(Counting(4000, 1));
        MemoryDecoder m(SilentMp3(10));
        script.decoder = &m.decoder;
        EXPECT_EQ(m.Open(kOnlyDirectShow), -1);
        // Stop alone clears the handle, and only after it has joined the thread.
        EXPECT_EQ(script.thread, nullptr) << "the graph was stopped";
        EXPECT_GT(script.delivered, 2);
        // The central check: every sample sent up to the end of the thread still found its image.
        EXPECT_EQ(script.deliveredWithoutImage, 0);
        script.decoder = nullptr;
    }
}
