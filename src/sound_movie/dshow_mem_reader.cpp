#include "sound_movie/dshow_mem_reader.h"
#include "sound_movie/dshow_enums.h"
#include "core/win_api.h"
#include <vfwmsgs.h>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace DuZiz {
namespace {

constexpr GUID kMediaTypeStream = {0xe436eb83, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kSubtypeMpeg1Audio = {0xe436eb87, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kClsidMemoryAllocator = {0x1e651cc0, 0xb199, 0x11d0, {0x82, 0x12, 0x00, 0xc0, 0x4f, 0xc3, 0x2c, 0x45}};
constexpr GUID kFormatNone = {0x0f6417d6, 0xc318, 0x11d0, {0xa4, 0x3f, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};
constexpr REFERENCE_TIME kUnits = 10000000;   // sample times carry byte offsets in these units
const WCHAR kPinName[] = L"Output";

class LockScope {
public:
    explicit LockScope(TrackedLock* l) : l_(l) { ENTER_TRACKED_LOCK(l_); }
    ~LockScope() { LeaveTrackedLock(l_); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
private:
    TrackedLock* l_;
};

} // namespace

// --- the filter ---

D_CMemReader::D_CMemReader(const D_CMemStream* stream) : stream_(stream), pin_(this) {
    EnsureWindowsApi();
    pin_.Init();
}

D_CMemReader::~D_CMemReader() {
    if (clock_) clock_->Release();
}

void D_CMemReader::FillMediaType(AM_MEDIA_TYPE* type) {
    std::memset(type, 0, sizeof *type);
    type->majortype = kMediaTypeStream;
    type->subtype = kSubtypeMpeg1Audio;
    type->bFixedSizeSamples = TRUE;
    type->lSampleSize = 1;
    type->formattype = kFormatNone;
}

HRESULT D_CMemReader::QueryInterface(REFIID iid, void** out) {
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

ULONG D_CMemReader::AddRef() { return ULONG(InterlockedIncrement(&references_)); }

ULONG D_CMemReader::Release() {
    LONG n = InterlockedDecrement(&references_);
    if (n == 0) delete this;
    return ULONG(n);
}

HRESULT D_CMemReader::GetClassID(CLSID* id) {
    if (!id) return E_POINTER;
    *id = CLSID_NULL;
    return S_OK;
}

HRESULT D_CMemReader::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT D_CMemReader::SetSyncSource(IReferenceClock* clock) {
    if (clock) clock->AddRef();
    if (clock_) clock_->Release();
    clock_ = clock;
    return S_OK;
}

HRESULT D_CMemReader::GetSyncSource(IReferenceClock** clock) {
    if (!clock) return E_POINTER;
    *clock = clock_;
    if (clock_) clock_->AddRef();
    return S_OK;
}

HRESULT D_CMemReader::EnumPins(IEnumPins** pins) {
    if (!pins) return E_POINTER;
    IPin* pin = OutputPin();
    *pins = CreatePinEnum(&pin, 1);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CMemReader::FindPin(LPCWSTR id, IPin** pin) {
    if (!id || !pin) return E_POINTER;
    if (std::wcscmp(id, kPinName) != 0) {
        *pin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    *pin = OutputPin();
    (*pin)->AddRef();
    return S_OK;
}

HRESULT D_CMemReader::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::memcpy(info->achName, name_, sizeof name_);
    info->pGraph = graph_;
    if (graph_) graph_->AddRef();
    return S_OK;
}

HRESULT D_CMemReader::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    graph_ = graph;
    std::memset(name_, 0, sizeof name_);
    if (name) {
        size_t n = std::min<size_t>(std::wcslen(name), 127);
        std::memcpy(name_, name, n * sizeof(WCHAR));
    }
    return S_OK;
}

// --- the pin ---

void D_CMemReaderPin::Init() {
    InitTrackedLock(&lock_);
    ready_ = WinApi.CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

D_CMemReaderPin::~D_CMemReaderPin() {
    for (const Done& d : done_) d.sample->Release();
    if (connected_) connected_->Release();
    if (ready_) WinApi.CloseHandle(ready_);
    DeleteTrackedLock(&lock_);
}

HRESULT D_CMemReaderPin::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IPin))) {
        *out = static_cast<IPin*>(this);
    } else if (IsEqualIID(iid, __uuidof(IAsyncReader))) {
        *out = static_cast<IAsyncReader*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG D_CMemReaderPin::AddRef() { return filter_->AddRef(); }
ULONG D_CMemReaderPin::Release() { return filter_->Release(); }

HRESULT D_CMemReaderPin::Connect(IPin* receive, const AM_MEDIA_TYPE* type) {
    if (!receive) return E_POINTER;
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (type && QueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    AM_MEDIA_TYPE ours;
    D_CMemReader::FillMediaType(&ours);
    HRESULT hr = receive->ReceiveConnection(static_cast<IPin*>(this), &ours);
    if (FAILED(hr)) return hr;
    connected_ = receive;
    connected_->AddRef();
    return S_OK;
}

HRESULT D_CMemReaderPin::Disconnect() {
    if (!connected_) return S_FALSE;
    connected_->Release();
    connected_ = nullptr;
    return S_OK;
}

HRESULT D_CMemReaderPin::ConnectedTo(IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = connected_;
    if (!connected_) return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

HRESULT D_CMemReaderPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    if (!connected_) {
        std::memset(type, 0, sizeof *type);
        return VFW_E_NOT_CONNECTED;
    }
    D_CMemReader::FillMediaType(type);
    return S_OK;
}

HRESULT D_CMemReaderPin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = filter_;
    filter_->AddRef();
    info->dir = PINDIR_OUTPUT;
    std::memset(info->achName, 0, sizeof info->achName);
    std::memcpy(info->achName, kPinName, sizeof kPinName);
    return S_OK;
}

HRESULT D_CMemReaderPin::QueryDirection(PIN_DIRECTION* direction) {
    if (!direction) return E_POINTER;
    *direction = PINDIR_OUTPUT;
    return S_OK;
}

HRESULT D_CMemReaderPin::QueryId(LPWSTR* id) {
    if (!id) return E_POINTER;
    *id = static_cast<LPWSTR>(WinApi.CoTaskMemAlloc(sizeof kPinName));
    if (!*id) return E_OUTOFMEMORY;
    std::memcpy(*id, kPinName, sizeof kPinName);
    return S_OK;
}

HRESULT D_CMemReaderPin::QueryAccept(const AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    return IsEqualGUID(type->majortype, kMediaTypeStream) && IsEqualGUID(type->subtype, kSubtypeMpeg1Audio)
               ? S_OK
               : S_FALSE;
}

HRESULT D_CMemReaderPin::EnumMediaTypes(IEnumMediaTypes** types) {
    if (!types) return E_POINTER;
    AM_MEDIA_TYPE ours;
    D_CMemReader::FillMediaType(&ours);
    *types = CreateMediaTypeEnum(&ours);
    return *types ? S_OK : E_OUTOFMEMORY;
}

HRESULT D_CMemReaderPin::BeginFlush() {
    LockScope scope(&lock_);
    flushing_ = true;
    WinApi.SetEvent(ready_);
    return S_OK;
}

HRESULT D_CMemReaderPin::EndFlush() {
    LockScope scope(&lock_);
    flushing_ = false;
    if (done_.empty()) WinApi.ResetEvent(ready_);
    return S_OK;
}

HRESULT D_CMemReaderPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                          IMemAllocator** actual) {
    if (!props || !actual) return E_POINTER;
    *actual = nullptr;
    ALLOCATOR_PROPERTIES wanted = *props;
    if (wanted.cbAlign <= 0) wanted.cbAlign = 1;
    ALLOCATOR_PROPERTIES got;
    if (preferred && SUCCEEDED(preferred->SetProperties(&wanted, &got))) {
        preferred->AddRef();
        *actual = preferred;
        return S_OK;
    }
    IMemAllocator* allocator = nullptr;
    HRESULT hr = WinApi.CoCreateInstance(kClsidMemoryAllocator, nullptr, CLSCTX_INPROC_SERVER,
                                         __uuidof(IMemAllocator), reinterpret_cast<void**>(&allocator));
    if (FAILED(hr) || !allocator) return FAILED(hr) ? hr : E_FAIL;
    hr = allocator->SetProperties(&wanted, &got);
    if (FAILED(hr)) {
        allocator->Release();
        return hr;
    }
    *actual = allocator;
    return S_OK;
}

HRESULT D_CMemReaderPin::ReadInto(IMediaSample* sample) {
    REFERENCE_TIME start = 0, end = 0;
    if (FAILED(sample->GetTime(&start, &end))) return E_FAIL;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data) return E_FAIL;
    LONGLONG position = start / kUnits;
    LONGLONG length = (end - start) / kUnits;
    LONGLONG size = filter_->stream()->size;
    if (position < 0 || length < 0) return E_INVALIDARG;
    length = std::min<LONGLONG>({length, std::max<LONGLONG>(size - position, 0), sample->GetSize()});
    if (length > 0) std::memcpy(data, filter_->stream()->data + position, size_t(length));
    sample->SetActualDataLength(LONG(length));
    return S_OK;
}

HRESULT D_CMemReaderPin::Request(IMediaSample* sample, DWORD_PTR user) {
    if (!sample) return E_POINTER;
    LockScope scope(&lock_);
    if (flushing_) return VFW_E_WRONG_STATE;
    HRESULT hr = ReadInto(sample);
    if (FAILED(hr)) return hr;
    sample->AddRef();
    done_.push_back({sample, user});
    WinApi.SetEvent(ready_);
    return S_OK;
}

HRESULT D_CMemReaderPin::WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) {
    if (!sample || !user) return E_POINTER;
    *sample = nullptr;
    *user = 0;
    for (int pass = 0; pass < 2; ++pass) {
        {
            LockScope scope(&lock_);
            if (!done_.empty()) {
                Done d = done_.front();
                done_.pop_front();
                if (done_.empty() && !flushing_) WinApi.ResetEvent(ready_);
                *sample = d.sample;   // the reference taken by Request goes to the caller
                *user = d.user;
                return S_OK;
            }
            if (flushing_) return VFW_E_WRONG_STATE;
            WinApi.ResetEvent(ready_);
        }
        if (pass == 0 && WinApi.WaitForSingleObject(ready_, timeout) != WAIT_OBJECT_0) break;
    }
    return VFW_E_TIMEOUT;
}

HRESULT D_CMemReaderPin::SyncReadAligned(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    return ReadInto(sample);
}

HRESULT D_CMemReaderPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
    if (!buffer) return E_POINTER;
    LONGLONG size = filter_->stream()->size;
    if (position < 0 || length < 0) return E_INVALIDARG;
    LONGLONG n = std::min<LONGLONG>(length, std::max<LONGLONG>(size - position, 0));
    if (n > 0) std::memcpy(buffer, filter_->stream()->data + position, size_t(n));
    return n == length ? S_OK : S_FALSE;
}

HRESULT D_CMemReaderPin::Length(LONGLONG* total, LONGLONG* available) {
    if (!total || !available) return E_POINTER;
    *total = *available = filter_->stream()->size;
    return S_OK;
}

} // namespace DuZiz
