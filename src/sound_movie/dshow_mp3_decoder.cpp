// MP3 through DirectShow (kind 4): the file decoded whole at open time into
// a PCM image in memory, which reads and seeks are then served from.
//
// The open builds a filter graph: the library's reader filter over the file
// image in memory, whatever MP3 decoder filter the system connects to it, the
// library's sample grabber (accepting audio PCM only) whose callback appends
// every sample to the image, and a null renderer in place of the graph's
// audio renderer. The graph runs without a clock, at decoding speed, while
// the open keeps the window's messages flowing. Every failure logs one line.
// Main thread only.
#include "sound_movie/dshow_pcm_image.h"
#include "sound_movie/dshow_mem_reader.h"
#include "sound_movie/dshow_sample_grabber.h"
#include "sound_movie/sound_decoder_kinds.h"
#include "core/library.h"
#include "core/log.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include <control.h>
#include <evcode.h>
#include <new>
#include <algorithm>
#include <cstring>

namespace DuZiz {
namespace {

constexpr int64_t kImageGrowBytes = 1 << 20;
constexpr GUID kClsidNullRenderer = {0xc1f400a4, 0x3f08, 0x11d3, {0x9f, 0x0b, 0x00, 0x60, 0x08, 0x03, 0x9e, 0x37}};
constexpr GUID kClsidFilterGraph = {0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kIidMediaEvent = {0x56a868b6, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kMediaTypeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kFormatWaveFormatEx = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};

} // namespace

PcmImageState& PcmImageOf(SoundDecoder* d) { return DecoderKindState<PcmImageState>(d); }

// A null image doubles as the failure mark: once a growth has failed, later calls return at the
// first test, and the open finds the null pointer after the graph has completed. The return value
// carries no news of this.
int AppendPcmToImage(SoundDecoder* d, const void* data, int32_t length) {
    PcmImageState& s = PcmImageOf(d);
    if (!s.image || !data || length <= 0) return 0;
    int64_t needed = int64_t(s.size) + length;
    if (needed > s.capacity) {
        // Growth goes in whole steps from the present capacity: with 5,000,000 bytes held and
        // 5,100,000 needed, one step gives 6,048,576; a sample larger than one step takes several.
        int64_t capacity = s.capacity;
        while (capacity < needed) capacity += kImageGrowBytes;
        // Capacity and size are stored as int32_t, so a result above INT32_MAX is treated like a
        // failed allocation.
        void* grown = capacity <= INT32_MAX ? TrackedAlloc(size_t(capacity), __FILE__, __LINE__) : nullptr;
        if (!grown) {
            // The open fails once the graph completes.
            TrackedFree(s.image);
            s.image = nullptr;
            return 0;
        }
        std::memcpy(grown, s.image, size_t(s.size));
        TrackedFree(s.image);
        s.image = static_cast<unsigned char*>(grown);
        s.capacity = int32_t(capacity);
    }
    std::memcpy(s.image + s.size, data, size_t(length));
    s.size += length;
    return 0;
}

// Samples are laid end to end in the order they arrive; the time stamps are ignored, so a gap in
// time leaves no silence in the image. Each path answers S_OK, and a lost image shows only as the
// null pointer.
int AppendGrabbedPcm(IMediaSample* sample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL, SoundDecoder* d) {
    if (!sample || !PcmImageOf(d).image) return S_OK;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
    LONG length = sample->GetActualDataLength();
    if (length > 0 && length <= sample->GetSize()) AppendPcmToImage(d, data, length);
    return S_OK;
}

// Gives the first pin of that direction, connected or not, or null if the filter is null or has
// none. The caller owns one reference to the result and must release it.
IPin* FindFilterPin(IBaseFilter* filter, PIN_DIRECTION direction) {
    IEnumPins* pins = nullptr;
    if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
    IPin* found = nullptr;
    IPin* pin = nullptr;
    while (!found && pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction) found = pin;
        else pin->Release();
    }
    pins->Release();
    return found;
}

namespace {

HRESULT GrabberThunk(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end, BOOL typeChanged,
                     void* context) {
    return AppendGrabbedPcm(sample, start, end, typeChanged, static_cast<SoundDecoder*>(context));
}

// Everything the open makes, released in reverse whatever the outcome.
struct GraphParts {
    unsigned char* file = nullptr;
    D_CMemStream* memStream = nullptr;
    D_CMemReader* reader = nullptr;
    IBaseFilter* nullRenderer = nullptr;
    IGraphBuilder* graph = nullptr;
    D_CSampleGrabber* grabber = nullptr;
    IMediaFilter* mediaFilter = nullptr;
    IMediaControl* control = nullptr;
    IMediaEvent* event = nullptr;
    AM_MEDIA_TYPE grabbed{};
    bool haveGrabbed = false;

    // The graph's own thread appends to the PCM image until the graph has
    // stopped and the grabber has let go of its callback; only then may
    // the image be freed.
    void StopGraph() {
        if (control) control->Stop();
        if (grabber) grabber->SetCallback(nullptr, nullptr);
    }

    // Order matters: the graph goes before the reader it holds, and memStream is deleted only
    // after our reader reference is gone, since the reader was made over it. The image is not
    // freed here: it belongs to the decoder's state and outlives the graph.
    ~GraphParts() {
        StopGraph();
        if (event) event->Release();
        if (control) control->Release();
        if (mediaFilter) mediaFilter->Release();
        if (haveGrabbed) {
            if (grabbed.pbFormat) WinApi.CoTaskMemFree(grabbed.pbFormat);
            if (grabbed.pUnk) grabbed.pUnk->Release();
        }
        if (grabber) grabber->Release();
        if (graph) graph->Release();
        if (nullRenderer) nullRenderer->Release();
        if (reader) reader->Release();
        delete memStream;
        TrackedFree(file);
    }
};

// Tail of the open's later failure paths: logs, drops the image and gives -1 to return. It runs
// before the destructor of GraphParts, so once the graph has been started StopGraph must be called
// first; otherwise the streaming thread could append to freed memory.
int Fail(SoundDecoder* d, const wchar_t* message) {
    if (message) {
        AddLogTextNative(message);
        AddLogTextNative(L"\n");
    }
    PcmImageState& s = PcmImageOf(d);
    TrackedFree(s.image);
    s.image = nullptr;
    return -1;
}

// The graph's own renderer: the first filter with a connected input pin
// and no output pin. Its feeding pin goes to the null renderer instead.
bool ReplaceRenderer(IGraphBuilder* graph, IBaseFilter* nullRenderer) {
    IEnumFilters* filters = nullptr;
    if (FAILED(graph->EnumFilters(&filters)) || !filters) return false;
    IPin* feeder = nullptr;
    IBaseFilter* filter = nullptr;
    while (!feeder && filters->Next(1, &filter, nullptr) == S_OK) {
        IPin* in = FindFilterPin(filter, PINDIR_INPUT);
        IPin* out = FindFilterPin(filter, PINDIR_OUTPUT);
        IPin* from = nullptr;
        if (in && !out && SUCCEEDED(in->ConnectedTo(&from)) && from) {
            // IFilterGraph::Disconnect breaks only the pin it is given, so both ends of the
            // connection are undone.
            graph->Disconnect(from);
            graph->Disconnect(in);
            feeder = from;
        }
        if (in) in->Release();
        if (out) out->Release();
        filter->Release();
    }
    filters->Release();
    if (!feeder) return false;
    IPin* nullIn = FindFilterPin(nullRenderer, PINDIR_INPUT);
    bool ok = nullIn && SUCCEEDED(graph->Connect(feeder, nullIn));
    if (nullIn) nullIn->Release();
    feeder->Release();
    return ok;
}

} // namespace

// Leaves either a finished image with format, sizes and kind set (0), or no image (-1). The COM
// objects and the file copy live in g and are let go on return either way; only the image stays
// with the decoder.
int OpenDirectShowMp3Decoder(SoundDecoder* d) {
    PcmImageState& s = PcmImageOf(d);
    std::memset(&s, 0, sizeof s);
    EnsureWindowsApi();
    if (!WinApi.CoCreateInstance) return -1;
    GraphParts g;

    DecoderSeek(d, 0, 2);
    int64_t size = DecoderTell(d);
    DecoderSeek(d, 0, 0);
    if (size <= 0 || size > INT32_MAX) return -1;
    g.file = static_cast<unsigned char*>(TrackedAlloc(size_t(size), __FILE__, __LINE__));
    if (!g.file) return -1;
    // A short read shrinks the size to what arrived, so the stream does not offer bytes that were
    // not filled.
    size = int64_t(DecoderRead(d, g.file, size_t(size)));

    g.memStream = new (std::nothrow) D_CMemStream{g.file, size};
    if (!g.memStream) return Fail(d, L"MP3変換用 D_CMemStream の作成に失敗しました");
    g.reader = new (std::nothrow) D_CMemReader(g.memStream);
    if (!g.reader) return Fail(d, L"MP3変換用 D_CMemReader の作成に失敗しました");
    auto create = [](const GUID& clsid, DWORD context, REFIID iid, void** out) {
        return WinApi.CoCreateInstance(clsid, nullptr, context, iid, out);
    };
    // This is the first COM object created, so a failure here may mean that COM is not initialised
    // on the thread: initialise it as an apartment and try once more.
    if (FAILED(create(kClsidNullRenderer, CLSCTX_INPROC_SERVER, __uuidof(IBaseFilter),
                      reinterpret_cast<void**>(&g.nullRenderer)))) {
        if (WinApi.CoInitializeEx) WinApi.CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(create(kClsidNullRenderer, CLSCTX_INPROC_SERVER, __uuidof(IBaseFilter),
                          reinterpret_cast<void**>(&g.nullRenderer))))
            g.nullRenderer = nullptr;
    }
    if (!g.nullRenderer) return Fail(d, L"MP3変換用 NullRender の作成に失敗しました");
    if (FAILED(create(kClsidFilterGraph, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, __uuidof(IGraphBuilder),
                      reinterpret_cast<void**>(&g.graph))) || !g.graph) {
        g.graph = nullptr;
        return Fail(d, L"MP3変換用 IGraphBuilder の作成に失敗しました");
    }
    g.grabber = new (std::nothrow) D_CSampleGrabber;
    if (!g.grabber) return Fail(d, L"MP3変換用 D_CSampleGrabber の作成に失敗しました");
    // Set before the graph is built: since the grabber refuses anything but PCM audio, compressed
    // MP3 data cannot reach it directly and a decoder has to sit in front.
    AM_MEDIA_TYPE accepted{};
    accepted.majortype = kMediaTypeAudio;
    accepted.subtype = kSubtypePcm;
    if (FAILED(g.grabber->SetAcceptedMediaType(&accepted)))
        return Fail(d, L"サンプルグラバフィルタのメディアタイプの設定に失敗しました");
    // Has to be in the graph before Render, which tries filters already present before looking for
    // others; that is how the grabber ends up behind the decoder.
    if (FAILED(g.graph->AddFilter(g.grabber, L"SampleGrabber")))
        return Fail(d, L"サンプルグラバフィルタのグラフへの追加に失敗しました");
    if (FAILED(g.graph->AddFilter(g.reader, L"MemFile")))
        return Fail(d, L"メモリファイルフィルタのグラフへの追加に失敗しました");
    if (FAILED(g.graph->Render(g.reader->OutputPin()))) return Fail(d, L"グラフの構築に失敗しました");
    if (FAILED(g.graph->AddFilter(g.nullRenderer, L"File Renderer")))
        return Fail(d, L"ヌルレンダラーフィルタのグラフへの追加に失敗しました");
    if (!ReplaceRenderer(g.graph, g.nullRenderer))
        return Fail(d, L"既存レンダラーをNullレンダラーと交換する処理が失敗しました");

    if (FAILED(g.grabber->GetConnectedMediaType(&g.grabbed)))
        return Fail(d, L"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。");
    g.haveGrabbed = true;
    if (!IsEqualGUID(g.grabbed.formattype, kFormatWaveFormatEx) || !g.grabbed.pbFormat ||
        g.grabbed.cbFormat < sizeof(WAVEFORMAT))
        return Fail(d, L"サポート外のストリームフォーマットです。");
    WAVEFORMATEX wave{};
    // A PCM format block may end before the last WAVEFORMATEX fields; what it lacks stays zero.
    // wBitsPerSample may be among them, so the bits are worked out below from the block size.
    std::memcpy(&wave, g.grabbed.pbFormat, std::min<size_t>(g.grabbed.cbFormat, sizeof wave));
    if (wave.wFormatTag != WAVE_FORMAT_PCM || wave.nChannels == 0 || wave.nBlockAlign == 0)
        return Fail(d, L"サポート外のオーディオフォーマットです。");
    d->format = {};
    d->format.formatTag = 1;
    d->format.channels = wave.nChannels;
    d->format.samplesPerSec = wave.nSamplesPerSec;
    d->format.blockAlign = wave.nBlockAlign;
    d->format.avgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
    // Four bytes per block and two channels give 4 * 8 / 2 = 16 bits; the channel test above rules
    // out a division by zero.
    d->format.bitsPerSample = uint16_t(wave.nBlockAlign * 8 / wave.nChannels);
    d->format.extraSize = 0;

    if (FAILED(g.grabber->SetCallback(&GrabberThunk, d)))
        return Fail(d, L"コールバック関数を設定できません");
    // First guess of ten times the file: 3,000,000 bytes of MP3 reserve 30,000,000 for PCM, and
    // AppendPcmToImage grows it if that falls short. The image must exist before Run, since
    // samples arriving without one are discarded.
    int64_t capacity = std::min<int64_t>(size * 10, INT32_MAX);
    s.image = static_cast<unsigned char*>(TrackedAlloc(size_t(capacity), __FILE__, __LINE__));
    if (!s.image) return Fail(d, L"PCMデータを格納するメモリ領域の確保に失敗しました");
    s.capacity = int32_t(capacity);
    s.size = 0;

    if (FAILED(g.graph->QueryInterface(__uuidof(IMediaFilter), reinterpret_cast<void**>(&g.mediaFilter))) ||
        !g.mediaFilter)
        return Fail(d, L"IMediaFilter の取得に失敗しました");
    g.mediaFilter->SetSyncSource(nullptr);   // no clock: decode as fast as it goes
    if (FAILED(g.graph->QueryInterface(__uuidof(IMediaControl), reinterpret_cast<void**>(&g.control))) ||
        !g.control)
        return Fail(d, L"IMediaControl の取得に失敗しました");
    if (FAILED(g.graph->QueryInterface(kIidMediaEvent, reinterpret_cast<void**>(&g.event))) || !g.event)
        return Fail(d, L"IMediaEvent の取得に失敗しました");

    g.control->Run();
    for (;;) {
        // The wait below lasts at most 100 ms, so messages keep being handled while the graph
        // works; a timeout does not give S_OK and leads to another round. A nonzero step abandons
        // the open.
        if (RunMessageStep() != 0) {
            g.StopGraph();
            return Fail(d, L"MP3変換の途中でソフトが終了しました");
        }
        long code = 0;
        HRESULT hr = g.event->WaitForCompletion(100, &code);
        if (hr == S_OK && code == EC_ERRORABORT) {
            g.StopGraph();
            return Fail(d, L"MP3変換の途中でエラーが発生しました");
        }
        if (hr == S_OK && code == EC_COMPLETE) break;
    }
    g.StopGraph();
    if (!s.image) return Fail(d, L"PCMデータを格納するメモリ領域の再確保に失敗しました");
    s.readOffset = 0;
    // One second of sound per refill, 176,400 bytes for 44,100 Hz with 4-byte blocks, and never
    // less than one block.
    d->outBufferSize = std::max<int64_t>(d->format.avgBytesPerSec, d->format.blockAlign);
    d->dataSize = s.size;
    d->kind = kSoundDecoderPcmImage;
    return 0;
}

// Serves the next piece by copying, the last one being shorter: a 400,000-byte image with a
// 176,400-byte buffer yields 176,400, 176,400 and 47,200 bytes, then -1. outBuffer must have room
// for outBufferSize bytes.
int RefillPcmImageDecoder(SoundDecoder* d) {
    PcmImageState& s = PcmImageOf(d);
    if (!s.image || s.readOffset < 0 || s.readOffset >= s.size) return -1;
    int64_t n = std::min<int64_t>(s.size - s.readOffset, d->outBufferSize);
    std::memcpy(d->outBuffer, s.image + s.readOffset, size_t(n));
    d->bytesRemaining = n;
    s.readOffset += n;
    return 0;
}

// Sample 1000 with 4-byte blocks becomes byte 4000. A target past the end is not refused here: the
// next refill returns -1.
int SeekPcmImageDecoder(SoundDecoder* d, int64_t sample) {
    PcmImageState& s = PcmImageOf(d);
    int64_t target = int64_t(d->format.blockAlign) * sample;
    s.readOffset = std::clamp<int64_t>(target, 0, INT64_MAX);
    d->position = target;
    d->bytesRemaining = 0;
    d->readOffset = 0;
    return 0;
}

int64_t GetPcmImageDecoderTotalBytes(SoundDecoder* d) { return PcmImageOf(d).size; }

} // namespace DuZiz
