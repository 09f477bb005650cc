/*
 * Lets audio of one agreed media type flow from an input pin to whatever is connected behind the
 * output pin, showing each sample to a callback, if one is set, on the way. The filter contains
 * both pins, and they work through each other's fields: the output offers the type stored by the
 * input, while the input forwards samples, flushes and end of stream to the output's peer. So the
 * accepted type must be set before the input connects, and the input must connect before the
 * output. These fields have no lock, so connections and the callback should change only while no
 * samples flow.
 */
#include "sound_movie/dshow_sample_grabber.h"
#include "sound_movie/dshow_enums.h"
#include "core/win_api.h"
#include <vfwmsgs.h>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace DuZiz {
namespace {

const WCHAR kInputName[] = L"Input";
const WCHAR kOutputName[] = L"Output";

// The byte count includes the terminating zero, as callers pass the sizeof of a name array
// ("Input" is 12 bytes). The copy comes from CoTaskMemAlloc and is the caller's to free.
HRESULT PinId(const WCHAR* name, size_t bytes, LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = static_cast<LPWSTR>(WinApi.CoTaskMemAlloc(bytes));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, name, bytes);
    return S_OK;
}

// The filter pointer is handed out with a reference of its own, which whoever asked for the info
// must release.
void FillPinInfo(PIN_INFO* info, IBaseFilter* filter, PIN_DIRECTION dir, const WCHAR* name, size_t bytes) {
    info->pFilter = filter;
    filter->AddRef();
    info->dir = dir;
    std::memset(info->achName, 0, sizeof info->achName);
    std::memcpy(info->achName, name, bytes);
}

} // namespace

// --- the filter ---

D_CSampleGrabber::D_CSampleGrabber() : input_(this), output_(this) { EnsureWindowsApi(); }

D_CSampleGrabber::~D_CSampleGrabber() {
    if (clock_) clock_->Release();
}

// The format type and format block are not compared, so a caller that needs a certain layout must
// check the connected type itself, as the open does.
bool D_CSampleGrabber::Accepts(const AM_MEDIA_TYPE* type) const {
    return type && IsEqualGUID(type->majortype, acceptedMajor_) && IsEqualGUID(type->subtype, acceptedSub_);
}

HRESULT D_CSampleGrabber::SetAcceptedMediaType(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    acceptedMajor_ = type->majortype;
    acceptedSub_ = type->subtype;
    return S_OK;
}

HRESULT D_CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (!input_.connected_) return VFW_E_NOT_CONNECTED;
    return CopyMediaType(type, &input_.type_);
}

HRESULT D_CSampleGrabber::SetCallback(GrabberSampleCallback callback, void* context) {
    callback_ = callback;
    context_ = context;
    return S_OK;
}

HRESULT D_CSampleGrabber::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, __uuidof(IMediaFilter)) ||
        IsEqualIID(iid, __uuidof(IBaseFilter))) {
        *out = static_cast<IBaseFilter*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG D_CSampleGrabber::AddRef() { return ULONG(InterlockedIncrement(&references_)); }

ULONG D_CSampleGrabber::Release() {
    LONG n = InterlockedDecrement(&references_);
    if (n == 0) delete this;
    return ULONG(n);
}

HRESULT D_CSampleGrabber::GetClassID(CLSID* id) {
    if (!id) return E_POINTER;
    *id = CLSID_NULL;
    return S_OK;
}

// The timeout is ignored because Stop, Pause and Run change the state at once and leave nothing to
// wait for.
HRESULT D_CSampleGrabber::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT D_CSampleGrabber::SetSyncSource(IReferenceClock* clock) {
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it in between. Null is accepted and means no clock.
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT D_CSampleGrabber::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
}

HRESULT D_CSampleGrabber::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    IPin* both[2] = {InputPin(), OutputPin()};
    *pins = CreatePinEnum(both, 2);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CSampleGrabber::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    *pin = std::wcscmp(id, kInputName) == 0 ? InputPin() : std::wcscmp(id, kOutputName) == 0 ? OutputPin() : nullptr;
    if (!*pin) return VFW_E_NOT_FOUND;
    (*pin)->AddRef();
    return S_OK;
}

HRESULT D_CSampleGrabber::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::memcpy(info->achName, name_, sizeof name_);
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT D_CSampleGrabber::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    graph_ = graph;
    std::memset(name_, 0, sizeof name_);
    // Cut to 127 characters so that the zeroed array keeps its terminator.
    if (name) std::memcpy(name_, name, std::min<size_t>(std::wcslen(name), 127) * sizeof(WCHAR));
    return S_OK;
}

// --- the input pin ---

D_CSampleGrabberInputPin::D_CSampleGrabberInputPin(D_CSampleGrabber* filter) : D_CInputPinBase(filter), filter_(filter) {}

D_CSampleGrabberInputPin::~D_CSampleGrabberInputPin() {
    Disconnect();
}

// The type is copied before the connector is stored, so a failed copy leaves the pin unconnected.
// The copy serves the output pin and GetConnectedMediaType until Disconnect.
HRESULT D_CSampleGrabberInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
    if (!connector || !type) return E_POINTER;
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (!filter_->Accepts(type)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (FAILED(CopyMediaType(&type_, type))) return E_OUTOFMEMORY;
    connected_ = connector;
    connected_->AddRef();
    return S_OK;
}

HRESULT D_CSampleGrabberInputPin::Disconnect() {
    // The allocator is dropped even if the pin is not connected. Only this side is undone; the
    // other pin needs its own Disconnect.
    if (allocator_) allocator_->Release();
    allocator_ = nullptr;
    if (!connected_) return S_FALSE;
    connected_->Release();
    connected_ = nullptr;
    ClearConnectionType();
    return S_OK;
}

HRESULT D_CSampleGrabberInputPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    FillPinInfo(info, filter_, PINDIR_INPUT, kInputName, sizeof kInputName);
    return S_OK;
}

HRESULT D_CSampleGrabberInputPin::QueryId(LPWSTR* id) { return PinId(kInputName, sizeof kInputName, id); }

HRESULT D_CSampleGrabberInputPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    return filter_->Accepts(type) ? S_OK : S_FALSE;
}

// Passing this on matters to the open: a renderer that never hears of the end cannot report
// completion, and the open's loop waits for that.
HRESULT D_CSampleGrabberInputPin::EndOfStream() {
    IPin* next = filter_->output_.connected_;
    return next ? next->EndOfStream() : S_OK;
}

HRESULT D_CSampleGrabberInputPin::BeginFlush() {
    IPin* next = filter_->output_.connected_;
    return next ? next->BeginFlush() : S_OK;
}

HRESULT D_CSampleGrabberInputPin::EndFlush() {
    IPin* next = filter_->output_.connected_;
    return next ? next->EndFlush() : S_OK;
}

HRESULT D_CSampleGrabberInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    IPin* next = filter_->output_.connected_;
    return next ? next->NewSegment(start, stop, rate) : S_OK;
}

// In place: the samples travel on in the allocator of the filter before.
HRESULT D_CSampleGrabberInputPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    // While the output is unconnected there is no allocator to suggest, and the filter before has
    // to bring its own; NotifyAllocator then keeps it for the output's Connect.
    IMemInputPin* next = filter_->output_.downstream_;
    return next ? next->GetAllocator(allocator) : VFW_E_NO_ALLOCATOR;
}

HRESULT D_CSampleGrabberInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
    if (!allocator) return E_POINTER;
    allocator->AddRef();
    if (allocator_) allocator_->Release();
    allocator_ = allocator;
    readOnly_ = readOnly;
    IMemInputPin* next = filter_->output_.downstream_;
    return next ? next->NotifyAllocator(allocator, readOnly) : S_OK;
}

// The callback sees the sample first, on the calling thread, and its result is dropped; the answer
// upstream is that of the next filter, or S_OK when nothing is connected behind.
HRESULT D_CSampleGrabberInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    if (filter_->callback_) {
        REFERENCE_TIME start = 0, end = 0;
        sample->GetTime(&start, &end);
        AM_MEDIA_TYPE* changed = nullptr;
        // GetMediaType hands out a type only when the format changes at this sample, allocated for
        // the caller to free. The callback gets just the flag, so the type is freed at once.
        BOOL typeChanged = sample->GetMediaType(&changed) == S_OK && changed;
        if (changed) {
            FreeMediaTypeFormat(changed);
            WinApi.CoTaskMemFree(changed);
        }
        filter_->callback_(sample, &start, &end, typeChanged, filter_->context_);
    }
    IMemInputPin* next = filter_->output_.downstream_;
    return next ? next->Receive(sample) : S_OK;
}

HRESULT D_CSampleGrabberInputPin::ReceiveCanBlock() {
    IMemInputPin* next = filter_->output_.downstream_;
    return next ? next->ReceiveCanBlock() : S_FALSE;
}

// --- the output pin ---

D_CSampleGrabberOutputPin::~D_CSampleGrabberOutputPin() {
    Disconnect();
}

HRESULT D_CSampleGrabberOutputPin::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IPin))) {
        *out = static_cast<IPin*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The pin is a member of the filter, so its references keep the whole filter alive.
ULONG D_CSampleGrabberOutputPin::AddRef() { return filter_->AddRef(); }
ULONG D_CSampleGrabberOutputPin::Release() { return filter_->Release(); }

HRESULT D_CSampleGrabberOutputPin::Connect(IPin* receive, const AM_MEDIA_TYPE* type) {
    if (!receive) return E_POINTER;
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    D_CSampleGrabberInputPin& in = filter_->input_;
    // Only what came in goes out.
    if (!in.connected_) return VFW_E_NO_ACCEPTABLE_TYPES;
    if (type && QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    // The receiver is offered the input's full type, format block included. Nothing is stored on
    // this side until the interface query has succeeded too, so a failure there has only the
    // receiver's side to undo.
    HRESULT hr = receive->ReceiveConnection(this, &in.type_);
    if (FAILED(hr)) return hr;
    IMemInputPin* memory = nullptr;
    if (FAILED(receive->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&memory))) || !memory) {
        receive->Disconnect();
        return E_NOINTERFACE;
    }
    // An allocator agreed before this pin had a peer is made known to the new one here, because
    // the samples travel on in the same buffers.
    if (in.allocator_) memory->NotifyAllocator(in.allocator_, in.readOnly_);
    connected_ = receive;
    connected_->AddRef();
    downstream_ = memory;
    return S_OK;
}

HRESULT D_CSampleGrabberOutputPin::Disconnect() {
    if (downstream_) downstream_->Release();
    downstream_ = nullptr;
    if (!connected_) return S_FALSE;
    connected_->Release();
    connected_ = nullptr;
    return S_OK;
}

HRESULT D_CSampleGrabberOutputPin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = connected_;
    if (!connected_) return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

HRESULT D_CSampleGrabberOutputPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (!connected_) {
        std::memset(type, 0, sizeof *type);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(type, &filter_->input_.type_);
}

HRESULT D_CSampleGrabberOutputPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    FillPinInfo(info, filter_, PINDIR_OUTPUT, kOutputName, sizeof kOutputName);
    return S_OK;
}

HRESULT D_CSampleGrabberOutputPin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
}

HRESULT D_CSampleGrabberOutputPin::QueryId(LPWSTR* id) { return PinId(kOutputName, sizeof kOutputName, id); }

// Compares against the type that actually came in, not the accepted one, so with no input
// connection every type is refused.
HRESULT D_CSampleGrabberOutputPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    const D_CSampleGrabberInputPin& in = filter_->input_;
    return in.connected_ && type && IsEqualGUID(type->majortype, in.type_.majortype) &&
                   IsEqualGUID(type->subtype, in.type_.subtype)
               ? S_OK
               : S_FALSE;
}

HRESULT D_CSampleGrabberOutputPin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    const D_CSampleGrabberInputPin& in = filter_->input_;
    *types = CreateMediaTypeEnum(in.connected_ ? &in.type_ : nullptr);
    return *types ? S_OK : E_OUTOFMEMORY;
}

} // namespace DuZiz
