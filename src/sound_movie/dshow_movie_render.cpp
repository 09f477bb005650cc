#include "sound_movie/dshow_movie_render.h"
#include "sound_movie/dshow_enums.h"
#include "sound_movie/dshow_sample_grabber.h"
#include "core/tracked_memory.h"
#include "core/win_api.h"
#include "graphics/yuv_convert.h"
#include <amvideo.h>
#include <evcode.h>
#include <vfwmsgs.h>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace DuZiz {
namespace {

constexpr const char* kSourceFile = "DzMovieWin";
constexpr int kMaxFrameSide = 16384;
const WCHAR kInputName[] = L"In";

constexpr GUID kMediaTypeVideo = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kFormatVideoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
constexpr GUID kClsidMemoryAllocator = {0x1e651cc0, 0xb199, 0x11d0, {0x82, 0x12, 0x00, 0xc0, 0x4f, 0xc3, 0x2c, 0x45}};
constexpr GUID kIidMediaEventSink = {0x56a868a2, 0x0ad4, 0x11ce, {0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};

constexpr GUID RgbSubtype(uint32_t first) {
    return {first, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
}
constexpr GUID FourccSubtype(uint32_t fourcc) {
    return {fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}
constexpr uint32_t Fourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Indexed by MovieRenderFormat.
const GUID kSubtypes[11] = {
    RgbSubtype(0xe436eb7d),                        // RGB24
    RgbSubtype(0xe436eb7e),                        // RGB32
    FourccSubtype(Fourcc('Y', 'V', '1', '2')),
    FourccSubtype(Fourcc('N', 'V', '1', '2')),
    FourccSubtype(Fourcc('Y', 'U', 'Y', '2')),
    FourccSubtype(Fourcc('U', 'Y', 'V', 'Y')),
    FourccSubtype(Fourcc('Y', 'V', 'Y', 'U')),
    FourccSubtype(Fourcc('N', 'V', '1', '1')),
    RgbSubtype(0xe436eb7b),                        // RGB565
    RgbSubtype(0xe436eb7c),                        // RGB555
    RgbSubtype(0xe436eb7a),                        // RGB8
};

using ConvertFn = int (*)(const uint8_t*, int, int, BaseImage*);
using SplitFn = int (*)(const uint8_t*, int, int, uint8_t*, uint8_t*);
const ConvertFn kConverters[11] = {nullptr,
                                   nullptr,
                                   &ConvertYV12ToBaseImage,
                                   &ConvertNV12ToBaseImage,
                                   &ConvertYUY2ToBaseImage,
                                   &ConvertUYVYToBaseImage,
                                   &ConvertYVYUToBaseImage,
                                   &ConvertNV11ToBaseImage,
                                   nullptr,
                                   nullptr,
                                   nullptr};
const SplitFn kSplitters[11] = {nullptr,
                                nullptr,
                                &SplitYV12ToYAndUV,
                                &SplitNV12ToYAndUV,
                                &SplitYUY2ToYAndUV,
                                &SplitUYVYToYAndUV,
                                &SplitYVYUToYAndUV,
                                &SplitNV11ToYAndUV,
                                nullptr,
                                nullptr,
                                nullptr};

bool IsYuv(int index) { return index >= kMovieRenderYV12 && index <= kMovieRenderNV11; }

// Bytes from one chroma row to the next as the splitters write them: the
// frame's own chroma row length. For an odd width (in NV11 one that is not
// a multiple of 4) that is more than the chroma plane's pitch.
size_t SplitChromaStride(int index, int width) {
    return index == kMovieRenderNV11 ? size_t(width / 2) : size_t(width);
}

int FormatIndexOf(const GUID& subtype) {
    for (int i = 10; i >= 0; --i)
        if (IsEqualGUID(subtype, kSubtypes[i])) return i;
    return -1;
}

// The frame's header, or null when the format block is too short for it.
const BITMAPINFOHEADER* FrameHeader(const AM_MEDIA_TYPE* type) {
    if (!type->pbFormat || type->cbFormat < sizeof(VIDEOINFOHEADER)) return nullptr;
    return &reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader;
}

HRESULT PinId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = static_cast<LPWSTR>(WinApi.CoTaskMemAlloc(sizeof kInputName));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, kInputName, sizeof kInputName);
    return S_OK;
}

} // namespace

// --- the base renderer ---

D_CBaseVideoRenderer::D_CBaseVideoRenderer() : input_(this) {
    EnsureWindowsApi();
    InitializeCriticalSection(&lock_);
    wake_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    prerolled_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

D_CBaseVideoRenderer::~D_CBaseVideoRenderer() {
    input_.Disconnect();
    if (clock_) clock_->Release();
    if (wake_) CloseHandle(wake_);
    if (prerolled_) CloseHandle(prerolled_);
    DeleteCriticalSection(&lock_);
}

HRESULT D_CBaseVideoRenderer::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, __uuidof(IMediaFilter)) ||
        IsEqualIID(iid, __uuidof(IBaseFilter))) {
        *out = static_cast<IBaseFilter*>(this);
    } else if (IsEqualIID(iid, __uuidof(IMediaSeeking))) {
        *out = static_cast<IMediaSeeking*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG D_CBaseVideoRenderer::AddRef() { return ULONG(InterlockedIncrement(&references_)); }

ULONG D_CBaseVideoRenderer::Release() {
    const LONG n = InterlockedDecrement(&references_);
    if (n == 0) delete this;
    return ULONG(n);
}

HRESULT D_CBaseVideoRenderer::GetClassID(CLSID* id) {
    if (!id) return E_POINTER;
    *id = CLSID_NULL;
    return S_OK;
}

REFERENCE_TIME D_CBaseVideoRenderer::StreamTimeLocked() {
    if (state_ != State_Running || !clock_) return pausedStreamTime_;
    REFERENCE_TIME now = 0;
    if (FAILED(clock_->GetTime(&now))) return pausedStreamTime_;
    return std::max<REFERENCE_TIME>(0, now - start_);
}

HRESULT D_CBaseVideoRenderer::Stop() {
    EnterCriticalSection(&lock_);
    state_ = State_Stopped;
    pausedStreamTime_ = 0;
    endOfStream_ = completeSent_ = false;
    ResetEvent(prerolled_);
    SetEvent(wake_);
    LeaveCriticalSection(&lock_);
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::Pause() {
    EnterCriticalSection(&lock_);
    if (state_ == State_Running) {
        pausedStreamTime_ = StreamTimeLocked();
    } else if (state_ == State_Stopped) {
        pausedStreamTime_ = 0;
        ResetEvent(prerolled_);
        if (!input_.connected_) SetEvent(prerolled_);
    }
    state_ = State_Paused;
    SetEvent(wake_);
    const bool ready = WaitForSingleObject(prerolled_, 0) == WAIT_OBJECT_0 || endOfStream_;
    LeaveCriticalSection(&lock_);
    return ready ? S_OK : S_FALSE;
}

HRESULT D_CBaseVideoRenderer::Run(REFERENCE_TIME start) {
    EnterCriticalSection(&lock_);
    if (state_ == State_Stopped) ResetEvent(prerolled_);
    start_ = start;
    state_ = State_Running;
    SetEvent(wake_);
    const bool complete = endOfStream_ && !completeSent_;
    if (complete) completeSent_ = true;
    LeaveCriticalSection(&lock_);
    if (complete) NotifyComplete();
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::GetState(DWORD timeout, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    EnterCriticalSection(&lock_);
    *state = state_;
    const bool waits = state_ == State_Paused && !endOfStream_ && input_.connected_;
    LeaveCriticalSection(&lock_);
    if (waits && WaitForSingleObject(prerolled_, timeout) != WAIT_OBJECT_0) return VFW_S_STATE_INTERMEDIATE;
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::SetSyncSource(IReferenceClock* clock) {
    EnterCriticalSection(&lock_);
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    LeaveCriticalSection(&lock_);
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    EnterCriticalSection(&lock_);
    *clock = clock_;
    if (clock_) clock_->AddRef();
    LeaveCriticalSection(&lock_);
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    IPin* one[1] = {InputPin()};
    *pins = CreatePinEnum(one, 1);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CBaseVideoRenderer::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = nullptr;
    if (std::wcscmp(id, kInputName) != 0) return VFW_E_NOT_FOUND;
    *pin = InputPin();
    (*pin)->AddRef();
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::memcpy(info->achName, name_, sizeof name_);
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    graph_ = graph;
    std::memset(name_, 0, sizeof name_);
    if (name) std::memcpy(name_, name, std::min<size_t>(std::wcslen(name), 127) * sizeof(WCHAR));
    return S_OK;
}

bool D_CBaseVideoRenderer::EndOfStreamReached() {
    EnterCriticalSection(&lock_);
    const bool reached = endOfStream_;
    LeaveCriticalSection(&lock_);
    return reached;
}

void D_CBaseVideoRenderer::NotifyComplete() {
    IMediaEventSink* sink = nullptr;
    if (graph_ && SUCCEEDED(graph_->QueryInterface(kIidMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
        sink->Notify(EC_COMPLETE, S_OK, LONG_PTR(static_cast<IBaseFilter*>(this)));
        sink->Release();
    }
}

// Holds the sample until it is due: a paused renderer shows its first
// sample and waits; a running one waits for the sample's start time.
HRESULT D_CBaseVideoRenderer::ReceiveSample(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    REFERENCE_TIME sampleStart = 0, sampleEnd = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&sampleStart, &sampleEnd));
    for (;;) {
        EnterCriticalSection(&lock_);
        if (flushing_ || state_ == State_Stopped || endOfStream_) {
            LeaveCriticalSection(&lock_);
            return S_FALSE;
        }
        if (state_ == State_Paused) {
            if (WaitForSingleObject(prerolled_, 0) != WAIT_OBJECT_0) {
                LeaveCriticalSection(&lock_);
                DoRenderSample(sample);
                SetEvent(prerolled_);
                continue;
            }
            ResetEvent(wake_);
            LeaveCriticalSection(&lock_);
            WaitForSingleObject(wake_, INFINITE);
            continue;
        }
        REFERENCE_TIME wait = 0;
        if (timed && clock_) {
            REFERENCE_TIME now = 0;
            if (SUCCEEDED(clock_->GetTime(&now))) wait = start_ + sampleStart - now;
        }
        if (wait > 0) {
            ResetEvent(wake_);
            LeaveCriticalSection(&lock_);
            WaitForSingleObject(wake_, DWORD(std::min<REFERENCE_TIME>(wait / 10000 + 1, 1000)));
            continue;
        }
        LeaveCriticalSection(&lock_);
        return DoRenderSample(sample);
    }
}

IMediaSeeking* D_CBaseVideoRenderer::Upstream() {
    IPin* pin = nullptr;
    EnterCriticalSection(&lock_);
    pin = input_.connected_;
    if (pin) pin->AddRef();
    LeaveCriticalSection(&lock_);
    if (!pin) return nullptr;
    IMediaSeeking* seeking = nullptr;
    if (FAILED(pin->QueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void**>(&seeking)))) seeking = nullptr;
    pin->Release();
    return seeking;
}

#define DZ_PASS_UPSTREAM(call)                   \
    IMediaSeeking* up = Upstream();              \
    if (!up) return E_NOTIMPL;                   \
    const HRESULT hr = up->call;                 \
    up->Release();                               \
    return hr

HRESULT D_CBaseVideoRenderer::GetCapabilities(DWORD* c) { DZ_PASS_UPSTREAM(GetCapabilities(c)); }
HRESULT D_CBaseVideoRenderer::CheckCapabilities(DWORD* c) { DZ_PASS_UPSTREAM(CheckCapabilities(c)); }
HRESULT D_CBaseVideoRenderer::IsFormatSupported(const GUID* f) { DZ_PASS_UPSTREAM(IsFormatSupported(f)); }
HRESULT D_CBaseVideoRenderer::QueryPreferredFormat(GUID* f) { DZ_PASS_UPSTREAM(QueryPreferredFormat(f)); }
HRESULT D_CBaseVideoRenderer::GetTimeFormat(GUID* f) { DZ_PASS_UPSTREAM(GetTimeFormat(f)); }
HRESULT D_CBaseVideoRenderer::IsUsingTimeFormat(const GUID* f) { DZ_PASS_UPSTREAM(IsUsingTimeFormat(f)); }
HRESULT D_CBaseVideoRenderer::SetTimeFormat(const GUID* f) { DZ_PASS_UPSTREAM(SetTimeFormat(f)); }
HRESULT D_CBaseVideoRenderer::GetDuration(LONGLONG* d) { DZ_PASS_UPSTREAM(GetDuration(d)); }
HRESULT D_CBaseVideoRenderer::GetStopPosition(LONGLONG* s) { DZ_PASS_UPSTREAM(GetStopPosition(s)); }
HRESULT D_CBaseVideoRenderer::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) {
    DZ_PASS_UPSTREAM(ConvertTimeFormat(t, tf, s, sf));
}
HRESULT D_CBaseVideoRenderer::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) {
    DZ_PASS_UPSTREAM(SetPositions(c, cf, s, sf));
}
HRESULT D_CBaseVideoRenderer::GetAvailable(LONGLONG* e, LONGLONG* l) { DZ_PASS_UPSTREAM(GetAvailable(e, l)); }
HRESULT D_CBaseVideoRenderer::SetRate(double r) { DZ_PASS_UPSTREAM(SetRate(r)); }
HRESULT D_CBaseVideoRenderer::GetRate(double* r) { DZ_PASS_UPSTREAM(GetRate(r)); }
HRESULT D_CBaseVideoRenderer::GetPreroll(LONGLONG* p) { DZ_PASS_UPSTREAM(GetPreroll(p)); }
#undef DZ_PASS_UPSTREAM

// The segment's start plus the stream time, at most the stop position.
HRESULT D_CBaseVideoRenderer::GetCurrentPosition(LONGLONG* current) {
    if (!current) return E_POINTER;
    EnterCriticalSection(&lock_);
    LONGLONG position = segmentStart_ + StreamTimeLocked();
    LeaveCriticalSection(&lock_);
    LONGLONG stop = 0;
    if (SUCCEEDED(GetStopPosition(&stop)) && position > stop) position = stop;
    *current = position;
    return S_OK;
}

HRESULT D_CBaseVideoRenderer::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current) GetCurrentPosition(current);
    return stop ? GetStopPosition(stop) : S_OK;
}

// --- the input pin ---

D_CRendererInputPin::D_CRendererInputPin(D_CBaseVideoRenderer* filter) : D_CInputPinBase(filter), filter_(filter) {}

HRESULT D_CRendererInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (filter_->state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (filter_->CheckMediaType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (FAILED(CopyMediaType(&type_, type))) return E_OUTOFMEMORY;
    if (FAILED(filter_->SetMediaType(&type_))) {
        ClearConnectionType();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    EnterCriticalSection(&filter_->lock_);
    connected_ = connector;
    connected_->AddRef();
    LeaveCriticalSection(&filter_->lock_);
    return S_OK;
}

HRESULT D_CRendererInputPin::Disconnect() {
    EnterCriticalSection(&filter_->lock_);
    if (allocator_) allocator_->Release();
    allocator_ = nullptr;
    IPin* was = connected_;
    connected_ = nullptr;
    LeaveCriticalSection(&filter_->lock_);
    if (!was) return S_FALSE;
    was->Release();
    ClearConnectionType();
    return S_OK;
}

HRESULT D_CRendererInputPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = PINDIR_INPUT;
    std::memset(info->achName, 0, sizeof info->achName);
    std::memcpy(info->achName, kInputName, sizeof kInputName);
    return S_OK;
}

HRESULT D_CRendererInputPin::QueryId(LPWSTR* id) { return PinId(id); }

HRESULT D_CRendererInputPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    return type && filter_->CheckMediaType(type) == S_OK ? S_OK : S_FALSE;
}

HRESULT D_CRendererInputPin::EndOfStream() {
    D_CBaseVideoRenderer* f = filter_;
    EnterCriticalSection(&f->lock_);
    if (f->flushing_ || f->state_ == State_Stopped) {
        LeaveCriticalSection(&f->lock_);
        return S_OK;
    }
    f->endOfStream_ = true;
    SetEvent(f->prerolled_);
    const bool complete = f->state_ == State_Running && !f->completeSent_;
    if (complete) f->completeSent_ = true;
    LeaveCriticalSection(&f->lock_);
    if (complete) f->NotifyComplete();
    return S_OK;
}

HRESULT D_CRendererInputPin::BeginFlush() {
    D_CBaseVideoRenderer* f = filter_;
    EnterCriticalSection(&f->lock_);
    f->flushing_ = true;
    SetEvent(f->wake_);
    LeaveCriticalSection(&f->lock_);
    return S_OK;
}

HRESULT D_CRendererInputPin::EndFlush() {
    D_CBaseVideoRenderer* f = filter_;
    EnterCriticalSection(&f->lock_);
    f->flushing_ = false;
    f->endOfStream_ = f->completeSent_ = false;
    f->pausedStreamTime_ = 0;
    if (f->state_ != State_Running) ResetEvent(f->prerolled_);
    LeaveCriticalSection(&f->lock_);
    return S_OK;
}

HRESULT D_CRendererInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) {
    EnterCriticalSection(&filter_->lock_);
    filter_->segmentStart_ = start;
    LeaveCriticalSection(&filter_->lock_);
    return S_OK;
}

HRESULT D_CRendererInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    if (!WinApi.CoCreateInstance) return VFW_E_NO_ALLOCATOR;
    return WinApi.CoCreateInstance(kClsidMemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMemAllocator),
                                   reinterpret_cast<void**>(allocator));
}

HRESULT D_CRendererInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
    if (!allocator) return E_POINTER;
    allocator->AddRef();
    if (allocator_) allocator_->Release();
    allocator_ = allocator;
    return S_OK;
}

HRESULT D_CRendererInputPin::Receive(IMediaSample* sample) { return filter_->ReceiveSample(sample); }

// --- the movie renderer ---

D_CMovieRender::D_CMovieRender(int disabled) : planesDisabled(disabled) {}

D_CMovieRender::~D_CMovieRender() { FreeFrameBuffers(); }

D_CMovieRender* CreateMovieRender(int planesDisabled) {
    return new (std::nothrow) D_CMovieRender(planesDisabled);
}

void D_CMovieRender::FreeFrameBuffers() {
    TrackedFree(rgbBuffer);
    TrackedFree(planeBuffer);
    rgbBuffer = planeBuffer = uvPart = nullptr;
    if (conversionImage) {
        TrackedFree(conversionImage->pixels);
        delete conversionImage;
        conversionImage = nullptr;
    }
}

HRESULT D_CMovieRender::CheckMediaType(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (!IsEqualGUID(type->formattype, kFormatVideoInfo)) return E_INVALIDARG;
    if (!IsEqualGUID(type->majortype, kMediaTypeVideo)) return E_FAIL;
    const int index = FormatIndexOf(type->subtype);
    if (index < 0) return E_FAIL;
    // The sizes must be usable before the type is taken.
    const BITMAPINFOHEADER* h = FrameHeader(type);
    if (!h) return E_INVALIDARG;
    const int64_t w = h->biWidth, ht = h->biHeight < 0 ? -int64_t(h->biHeight) : int64_t(h->biHeight);
    if (w < 1 || ht < 1 || w > kMaxFrameSide || ht > kMaxFrameSide) return E_FAIL;
    if (IsYuv(index) && (w < 4 || ht < 2)) return E_FAIL;
    return S_OK;
}

HRESULT D_CMovieRender::SetMediaType(const AM_MEDIA_TYPE* type) {
    if (CheckMediaType(type) != S_OK) return E_FAIL;
    const BITMAPINFOHEADER* h = FrameHeader(type);
    const int index = formatIndex = FormatIndexOf(type->subtype);
    width = h->biWidth;
    height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    averageFrameTime = std::max<int64_t>(0, reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat)->AvgTimePerFrame);
    bottomUp = IsYuv(index) ? 0 : (h->biHeight >= 0 ? 1 : 0);
    const int w = width, ht = height;
    conversionNeeded = IsYuv(index) ? 1 : 0;
    yWidth = yHeight = yPitch = uvWidth = uvHeight = uvPitch = 0;
    switch (index) {
    case kMovieRenderRGB8: rgbPitch = (w + 3) & ~3; break;
    case kMovieRenderRGB555:
    case kMovieRenderRGB565: rgbPitch = (2 * w + 3) & ~3; break;
    case kMovieRenderRGB32: rgbPitch = 4 * w; break;
    case kMovieRenderRGB24: rgbPitch = (3 * w + 3) & ~3; break;
    case kMovieRenderNV11:
        rgbPitch = 4 * w;
        uvWidth = w / 4, uvHeight = ht, uvPitch = 2 * (w / 4);
        break;
    case kMovieRenderYVYU:
    case kMovieRenderUYVY:
    case kMovieRenderYUY2:
        rgbPitch = 4 * w;
        uvWidth = w / 2, uvHeight = ht, uvPitch = 2 * (w / 2);
        break;
    default:   // YV12, NV12
        rgbPitch = 4 * w;
        uvWidth = w / 2, uvHeight = ht / 2, uvPitch = w & ~1;
        break;
    }
    if (IsYuv(index)) yWidth = w, yHeight = ht, yPitch = w;
    if (index == kMovieRenderRGB8) {
        const auto* info = reinterpret_cast<const VIDEOINFO*>(type->pbFormat);
        const size_t header = offsetof(VIDEOINFO, bmiColors);
        size_t entries = type->cbFormat > header ? (type->cbFormat - header) / sizeof(RGBQUAD) : 0;
        entries = std::min<size_t>(entries, 256);
        if (h->biClrUsed != 0) entries = std::min<size_t>(entries, h->biClrUsed);
        std::memset(palette, 0, sizeof palette);
        for (size_t i = 0; i < entries; ++i) {
            palette[i][0] = info->bmiColors[i].rgbBlue;
            palette[i][1] = info->bmiColors[i].rgbGreen;
            palette[i][2] = info->bmiColors[i].rgbRed;
        }
        for (auto& entry : palette) entry[3] = 255;
    }
    // A new type makes new buffers (the first sample makes them otherwise).
    const bool hadType = mediaTypeSet != 0;
    FreeFrameBuffers();
    if (hadType) AllocateFrameBuffers();
    rgbProduced = 0;
    newFrame = 0;
    mediaTypeSet = 1;
    return S_OK;
}

int D_CMovieRender::AllocateFrameBuffers() {
    if (!mediaTypeSet && !conversionNeeded && rgbPitch == 0) return -1;
    if (conversionNeeded && !conversionImage) {
        auto* image = new (std::nothrow) BaseImage{};
        if (!image) return -1;
        SetColorFormatX8R8G8B8(&image->format);
        image->width = width;
        image->height = height;
        image->pitch = width * 4;
        image->pixels = TrackedAllocZeroed(size_t(image->pitch) * height, kSourceFile, __LINE__);
        if (!image->pixels) {
            delete image;
            return -1;
        }
        conversionImage = image;
    }
    if (!rgbBuffer) {
        rgbBuffer = static_cast<uint8_t*>(TrackedAllocZeroed(size_t(rgbPitch) * height, kSourceFile, __LINE__));
        if (!rgbBuffer) return -1;
    }
    if (conversionNeeded && !planesDisabled && !planeBuffer) {
        const size_t ySize = size_t(yHeight) * yPitch;
        const size_t uvBytes =
            size_t(uvHeight) * std::max<size_t>(size_t(uvPitch), SplitChromaStride(formatIndex, width));
        planeBuffer = static_cast<uint8_t*>(TrackedAllocZeroed(ySize + uvBytes, kSourceFile, __LINE__));
        if (!planeBuffer) return -1;
        uvPart = planeBuffer + ySize;
    }
    return 0;
}

// The bytes a sample of the current layout must hold: the whole rows the
// converters and splitters step through, also where an odd width leaves
// bytes at a row's end that no pixel uses. The U plane of YV12 starts
// w * h / 4 bytes after the V plane, which for an odd width or height is
// past the end of a V plane of (w / 2) * (h / 2) bytes.
int64_t D_CMovieRender::SampleBytes() const {
    const int64_t w = width, h = height;
    switch (formatIndex) {
    case kMovieRenderYV12: return w * h + w * h / 4 + (w / 2) * (h / 2);
    case kMovieRenderNV12: return w * h + w * (h / 2);
    case kMovieRenderNV11: return w * h + (w / 2) * h;
    case kMovieRenderYUY2:
    case kMovieRenderUYVY:
    case kMovieRenderYVYU: return 2 * w * h;
    default: return int64_t(rgbPitch) * h;
    }
}

HRESULT D_CMovieRender::DoRenderSample(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    if (!mediaTypeSet || AllocateFrameBuffers() < 0) return S_OK;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
    const LONG length = sample->GetActualDataLength();
    if (length < SampleBytes() || length > sample->GetSize()) return S_OK;   // a short sample is dropped
    if (rgbBuffer && (!planeBuffer || !rgbProduced || rgbEveryFrame)) {
        rgbProduced = 1;
        const uint8_t* source = data;
        if (conversionNeeded) {
            kConverters[formatIndex](data, width, height, conversionImage);
            source = static_cast<const uint8_t*>(conversionImage->pixels);
        }
        if (bottomUp) {
            for (int y = 0; y < height; ++y)
                std::memcpy(rgbBuffer + size_t(height - 1 - y) * rgbPitch, source + size_t(y) * rgbPitch,
                            size_t(rgbPitch));
        } else {
            std::memcpy(rgbBuffer, source, size_t(rgbPitch) * height);
        }
        InterlockedExchange(&newFrame, 1);
    }
    if (planeBuffer) {
        kSplitters[formatIndex](data, width, height, planeBuffer, uvPart);
        // Close the gaps an odd width leaves between the chroma rows.
        const size_t stride = SplitChromaStride(formatIndex, width);
        if (stride > size_t(uvPitch))
            for (int row = 1; row < uvHeight; ++row)
                std::memmove(uvPart + size_t(row) * uvPitch, uvPart + size_t(row) * stride, size_t(uvPitch));
        InterlockedExchange(&newFrame, 1);
    }
    return S_OK;
}

void D_CMovieRender::FrameFormat(ColorFormat* format, int alpha32) const {
    switch (formatIndex) {
    case kMovieRenderRGB8:
        SetColorFormatP8(format);
        std::memcpy(format->palette, palette, sizeof palette);
        break;
    case kMovieRenderRGB555: SetColorFormatX1R5G5B5(format); break;
    case kMovieRenderRGB565: SetColorFormatR5G6B5(format); break;
    case kMovieRenderRGB24: SetColorFormatR8G8B8(format); break;
    case kMovieRenderRGB32:
        if (alpha32) SetColorFormatA8R8G8B8(format);
        else SetColorFormatX8R8G8B8(format);
        break;
    default: SetColorFormatX8R8G8B8(format); break;
    }
}

} // namespace DuZiz
