// The DirectShow source side of the MP3 decoder: D_CMemStream, a file image
// in memory, and D_CMemReader, an asynchronous reader filter with one output
// pin that serves that image with a fixed media type (a byte stream of
// MPEG-1 audio) to whatever parser the filter graph connects. Reads never
// leave the image; a request beyond it is cut to what the image holds.
// Threads: the graph's threads call the pin; one lock guards the queue of
// finished requests and the flushing state.
// Internal to the DirectShow MP3 decoder.
#pragma once
#include "core/tracked_lock.h"
#include <windows.h>
#include <strmif.h>
#include <deque>

namespace DuZiz {

struct D_CMemStream {
    const BYTE* data;
    LONGLONG size;
};

class D_CMemReader;

class D_CMemReaderPin final : public IPin, public IAsyncReader {
public:
    explicit D_CMemReaderPin(D_CMemReader* filter) : filter_(filter) {}
    ~D_CMemReaderPin();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Connect(IPin* receive, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                               IMemAllocator** actual) override;
    HRESULT STDMETHODCALLTYPE Request(IMediaSample* sample, DWORD_PTR user) override;
    HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeout, IMediaSample** sample, DWORD_PTR* user) override;
    HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) override;

    void Init();

private:
    HRESULT ReadInto(IMediaSample* sample);
    struct Done { IMediaSample* sample; DWORD_PTR user; };
    D_CMemReader* filter_;
    IPin* connected_ = nullptr;
    TrackedLock lock_;
    HANDLE ready_ = nullptr;
    bool flushing_ = false;
    std::deque<Done> done_;
};

class D_CMemReader final : public IBaseFilter {
public:
    // The stream must outlive the filter.
    explicit D_CMemReader(const D_CMemStream* stream);
    ~D_CMemReader();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;
    HRESULT STDMETHODCALLTYPE Stop() override { state_ = State_Stopped; return S_OK; }
    HRESULT STDMETHODCALLTYPE Pause() override { state_ = State_Paused; return S_OK; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { state_ = State_Running; return S_OK; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    const D_CMemStream* stream() const { return stream_; }
    IPin* OutputPin() { return static_cast<IPin*>(&pin_); }
    // The one media type the pin offers: a stream of MPEG-1 audio.
    static void FillMediaType(AM_MEDIA_TYPE* type);

private:
    volatile LONG references_ = 1;
    const D_CMemStream* stream_;
    D_CMemReaderPin pin_;
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;   // not held: the graph holds the filter
    WCHAR name_[128] = {};
    friend class D_CMemReaderPin;
};

} // namespace DuZiz
