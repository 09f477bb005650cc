// D_CSampleGrabber: the DirectShow filter that the MP3 decoder puts behind
// the system's MP3 decoder filter. It accepts one media type (major type and
// subtype, set before the graph is built), passes every sample on unchanged
// to whatever follows it (in place, with the upstream allocator), and calls
// its callback once per sample before passing it on. It reports the media
// type its input was connected with, format block included.
// Threads: samples arrive on DirectShow's streaming thread; connections and
// state changes come from the graph on the thread that builds and runs it.
// Internal to the DirectShow MP3 decoder.
#pragma once
#include <windows.h>
#include <strmif.h>
#include "sound_movie/dshow_input_pin.h"

namespace DuZiz {

// Called once per sample; the result is ignored.
using GrabberSampleCallback = HRESULT (*)(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          BOOL typeChanged, void* context);

class D_CSampleGrabber;

class D_CSampleGrabberInputPin final : public D_CInputPinBase {
public:
    explicit D_CSampleGrabberInputPin(D_CSampleGrabber* filter);
    ~D_CSampleGrabberInputPin();
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

private:
    friend class D_CSampleGrabber;
    friend class D_CSampleGrabberOutputPin;
    D_CSampleGrabber* filter_;
    BOOL readOnly_ = FALSE;
};

class D_CSampleGrabberOutputPin final : public IPin {
public:
    explicit D_CSampleGrabberOutputPin(D_CSampleGrabber* filter) : filter_(filter) {}
    ~D_CSampleGrabberOutputPin();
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
    HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

private:
    friend class D_CSampleGrabberInputPin;
    D_CSampleGrabber* filter_;
    IPin* connected_ = nullptr;
    IMemInputPin* downstream_ = nullptr;
};

class D_CSampleGrabber final : public IBaseFilter {
public:
    D_CSampleGrabber();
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

    // The one type the input accepts (major type and subtype).
    HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type);
    // The input's connection type; the format block is the caller's to free
    // with CoTaskMemFree. VFW_E_NOT_CONNECTED before a connection.
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type);
    HRESULT SetCallback(GrabberSampleCallback callback, void* context);

    IPin* InputPin() { return static_cast<IPin*>(&input_); }
    IPin* OutputPin() { return &output_; }

private:
    ~D_CSampleGrabber();
    friend class D_CSampleGrabberInputPin;
    friend class D_CSampleGrabberOutputPin;
    bool Accepts(const AM_MEDIA_TYPE* type) const;
    volatile LONG references_ = 1;
    GUID acceptedMajor_{};
    GUID acceptedSub_{};
    GrabberSampleCallback callback_ = nullptr;
    void* context_ = nullptr;
    D_CSampleGrabberInputPin input_;
    D_CSampleGrabberOutputPin output_;
    FILTER_STATE state_ = State_Stopped;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;   // not held: the graph holds the filter
    WCHAR name_[128] = {};
};

// Deep copy and release of a media type's format block (CoTaskMemAlloc).
HRESULT CopyMediaType(AM_MEDIA_TYPE* to, const AM_MEDIA_TYPE* from);
void FreeMediaTypeFormat(AM_MEDIA_TYPE* type);

} // namespace DuZiz
