// The library's DirectShow video renderer: the filter at the end of a movie's
// filter graph, which copies every frame it is handed into memory for the
// movie handle to show.
//
// D_CBaseVideoRenderer is the renderer's shell: one input pin, the filter's
// states (a paused renderer shows the first frame it gets and holds the
// stream there; a running one shows each frame when the graph's clock
// reaches its start time), end of stream reported to the graph as
// EC_COMPLETE, flushing, and the filter's IMediaSeeking, which passes every
// call to the filter feeding it. Derived renderers decide the accepted media
// types and what showing a frame means.
//
// D_CMovieRender accepts uncompressed RGB (8, 15, 16, 24 and 32 bits) and
// seven YUV layouts, and keeps the newest frame as top-down RGB rows (YUV
// converted to X8R8G8B8), plus Y and interleaved UV planes when the GPU can
// convert them. The sizes in the media type are checked before any buffer is
// made; a sample shorter than its frame is dropped.
// Threads: samples arrive on DirectShow's streaming thread and write the
// frame buffers and the new-frame flag while the main thread reads them (no
// lock: a frame may show partly updated, never out of bounds, as no buffer
// changes size while the graph runs). Connections and state changes come
// from the graph on the main thread.
#pragma once
#include <windows.h>
#include <strmif.h>
#include "sound_movie/dshow_input_pin.h"
#include <cstdint>
#include "graphics/base_image.h"

namespace DuZiz {

class D_CBaseVideoRenderer;

class D_CRendererInputPin final : public D_CInputPinBase {
public:
    explicit D_CRendererInputPin(D_CBaseVideoRenderer* filter);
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
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

private:
    friend class D_CBaseVideoRenderer;
    D_CBaseVideoRenderer* filter_;
};

class D_CBaseVideoRenderer : public IBaseFilter, public IMediaSeeking {
public:
    D_CBaseVideoRenderer();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD timeout, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
    // IMediaSeeking, passed upstream (the current position is the renderer's).
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                const GUID* sourceFormat) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override;

    // What a derived renderer decides.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;

    IPin* InputPin() { return static_cast<IPin*>(&input_); }
    // True once the stream's end arrived (after its last frame was shown),
    // until a flush or a stop.
    bool EndOfStreamReached();

protected:
    virtual ~D_CBaseVideoRenderer();

private:
    friend class D_CRendererInputPin;
    // The upstream pin's seeking interface (a new reference), or null.
    IMediaSeeking* Upstream();
    HRESULT ReceiveSample(IMediaSample* sample);
    void NotifyComplete();
    REFERENCE_TIME StreamTimeLocked();

    volatile LONG references_ = 1;
    D_CRendererInputPin input_;
    CRITICAL_SECTION lock_;
    HANDLE wake_;              // manual reset: set on every state change
    HANDLE prerolled_;         // manual reset: set once a paused renderer holds a frame
    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME start_ = 0;
    REFERENCE_TIME pausedStreamTime_ = 0;
    REFERENCE_TIME segmentStart_ = 0;
    bool flushing_ = false;
    bool endOfStream_ = false;
    bool completeSent_ = false;
    IReferenceClock* clock_ = nullptr;
    IFilterGraph* graph_ = nullptr;   // not held: the graph holds the filter
    WCHAR name_[128] = {};
};

// The accepted layouts, in the order they are tested; the index is stored.
enum MovieRenderFormat {
    kMovieRenderRGB24 = 0,
    kMovieRenderRGB32 = 1,
    kMovieRenderYV12 = 2,
    kMovieRenderNV12 = 3,
    kMovieRenderYUY2 = 4,
    kMovieRenderUYVY = 5,
    kMovieRenderYVYU = 6,
    kMovieRenderNV11 = 7,
    kMovieRenderRGB565 = 8,
    kMovieRenderRGB555 = 9,
    kMovieRenderRGB8 = 10,
};

class D_CMovieRender final : public D_CBaseVideoRenderer {
public:
    // planesDisabled: 1 keeps YUV frames as RGB only.
    explicit D_CMovieRender(int planesDisabled);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT DoRenderSample(IMediaSample* sample) override;

    // The frame image format of the current layout (alpha32: RGB32 frames
    // keep their alpha).
    void FrameFormat(ColorFormat* format, int alpha32) const;

    int mediaTypeSet = 0;
    int planesDisabled = 0;
    int rgbProduced = 0;
    // 1 while the plane buffer cannot be shown (graphics restarted without
    // the GPU conversion): every frame goes to the RGB buffer too.
    volatile LONG rgbEveryFrame = 0;
    int conversionNeeded = 0;
    BaseImage* conversionImage = nullptr;
    int formatIndex = -1;
    uint8_t palette[256][4] = {};    // blue, green, red, alpha 255
    uint8_t* rgbBuffer = nullptr;
    uint8_t* planeBuffer = nullptr;
    uint8_t* uvPart = nullptr;
    volatile LONG newFrame = 0;
    int bottomUp = 0;
    int width = 0, height = 0, rgbPitch = 0;
    int yWidth = 0, yHeight = 0, yPitch = 0;
    int uvWidth = 0, uvHeight = 0, uvPitch = 0;
    int64_t averageFrameTime = 0;    // 100-ns units from the media type, 0 unknown

private:
    ~D_CMovieRender() override;
    int AllocateFrameBuffers();
    void FreeFrameBuffers();
    int64_t SampleBytes() const;
};

// A new renderer (one reference), null when out of memory.
D_CMovieRender* CreateMovieRender(int planesDisabled);

} // namespace DuZiz
