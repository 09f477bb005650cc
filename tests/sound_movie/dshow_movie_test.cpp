// The DirectShow movie player on the platform's own filter graph: the
// library's renderer takes the frames of an uncompressed AVI written by the
// project's writer, the movie plays to its end and stops there, and a seek
// shows the frame at the new time. The platform here has no container
// parsers, so the graph's file rendering is reached through a graph that
// adds a small test source filter for the file and lets the real graph
// connect it (everything else is the real graph, clock and allocator).
#include "sound_movie/dshow_movie_render.h"
#include "sound_movie/dshow_enums.h"
#include "sound_movie/dshow_sample_grabber.h"
#include "sound_movie/movie_handle.h"
#include "sound_movie/movie_platform.h"
#include "sound_movie/theora_decoder.h"
#include "sound_movie/sound_decoder.h"
#include "core/clocks.h"
#include "core/win_api.h"
#include "sound_fixture.h"
#include "data/archive_cache.h"
#include "data/stream_function_table.h"
#include "test_support.h"
#include "writers/archive_writer.h"
#include "writers/movie_writer.h"
#include "core/library.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_filter.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/draw/draw_graph.h"
#include "graphics/draw/draw_state.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/movie_graph.h"
#include "graphics/graph/graph_load.h"
#include "graphics/graph/graphics_startup.h"
#include "graphics/graphics_system_state.h"
#include "graphics/yuv_convert.h"
#include "test_window.h"
#include <cstdlib>
#include <amvideo.h>
#include <control.h>
#include <vfwmsgs.h>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

using namespace DuZiz;
using kivo_tools::MovieRgb;
using kivo_tools::RawMovieFrame;

namespace {

// The identifiers are spelled out as constants here, so the tests need no library that defines
// them. The media types, formats and time formats below must match the platform's bit for bit,
// because pins and renderer compare them whole.
constexpr GUID kClsidFilterGraph = {0xe436ebb3, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
constexpr GUID kClsidMemoryAllocator = {0x1e651cc0, 0xb199, 0x11d0, {0x82, 0x12, 0x00, 0xc0, 0x4f, 0xc3, 0x2c, 0x45}};
constexpr GUID kMediaTypeVideo = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kMediaTypeAudio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
constexpr GUID kFormatVideoInfo = {0x05589f80, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
constexpr GUID kFormatWaveFormatEx = {0x05589f81, 0xc356, 0x11ce, {0xbf, 0x01, 0x00, 0xaa, 0x00, 0x55, 0x59, 0x5a}};
constexpr GUID kTimeFormatFrame = {0x7b785570, 0x8c82, 0x11cf, {0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6}};
constexpr GUID kTimeFormatMediaTime = {0x7b785574, 0x8c82, 0x11cf, {0xbc, 0x0c, 0x00, 0xaa, 0x00, 0xac, 0x74, 0xf6}};

// The RGB subtypes used by these tests differ in their first 32 bits alone, so a caller passes
// that part and the shared tail is filled in here.
constexpr GUID RgbSubtype(uint32_t first) {
    return {first, 0x524f, 0x11ce, {0x9f, 0x53, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70}};
}
// Packs four characters into the first field, the first character in the lowest byte: "YUY2" gives
// 0x32595559. Each character passes through uint8_t so that a negative char can't spread sign bits
// over the others. The array reference of length 5 accepts exactly four characters and the
// terminator.
constexpr GUID FourccSubtype(const char (&c)[5]) {
    return {uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
                uint32_t(uint8_t(c[3])) << 24,
            0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

using CoCreateFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
// Names the system function directly rather than the WinApi slot. The fixture puts ClipCoCreate in
// that slot, so a call through it from ClipCoCreate would come back to itself.
CoCreateFn RealCoCreate() { return &::CoCreateInstance; }

// --- an uncompressed AVI, read back for the test source ---

struct AviClip {
    // Copied from the stream format chunk. Its biBitCount and biCompression later choose the media
    // subtype that ClipSource offers.
    BITMAPINFOHEADER header{};
    // In units of 100 ns, the unit of DirectShow times. ReadAvi refuses a clip where it is zero,
    // since SeekTo divides by it.
    REFERENCE_TIME frameTime = 0;
    // The bytes of each frame as the file stores them, so the rows of an RGB clip are still
    // bottom-up when they reach the renderer.
    std::vector<std::vector<uint8_t>> frames;
};

// The low three bytes are combined as int, which can't overflow. The top byte is widened to
// uint32_t first, because a value of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Walks the chunks of [at, end): the stream format, the frame time and the frames.
bool ParseChunks(const std::vector<uint8_t>& d, size_t at, size_t end, AviClip& clip) {
    // A chunk header is a four-byte tag and a four-byte size, so a tail shorter than eight bytes
    // ends the walk without an error.
    while (at + 8 <= end) {
        const uint32_t size = Le32(&d[at + 4]);
        const size_t body = at + 8;
        // The loop condition guarantees body <= end, so the subtraction can't wrap, whereas body +
        // size could with a huge size on a 32-bit build. A chunk that claims more than its parent
        // holds fails the whole parse.
        if (size > end - body) return false;
        const char* tag = reinterpret_cast<const char*>(&d[at]);
        // A LIST begins with a four-byte list type, skipped here, and then holds ordinary chunks.
        // The type isn't looked at: headers and frame data are both found by the same recursion,
        // into the same clip.
        if (std::memcmp(tag, "LIST", 4) == 0 && size >= 4) {
            if (!ParseChunks(d, body + 4, body + size, clip)) return false;
        } else if (std::memcmp(tag, "avih", 4) == 0 && size >= 4) {
            // The first field of the main header is microseconds per frame, and ten units of 100
            // ns make one microsecond: 100000 becomes 1000000.
            clip.frameTime = REFERENCE_TIME(Le32(&d[body])) * 10;
        } else if (std::memcmp(tag, "strf", 4) == 0 && size >= sizeof(BITMAPINFOHEADER)) {
            // Formats shorter than the bitmap header are passed over. If several long enough ones
            // occur, the last one stays.
            std::memcpy(&clip.header, &d[body], sizeof(BITMAPINFOHEADER));
        } else if (std::memcmp(tag, "00db", 4) == 0) {
            clip.frames.emplace_back(d.begin() + long(body), d.begin() + long(body + size));
        }
        // Chunks start at even offsets, so an odd size has a padding byte after it that the size
        // doesn't count: a body of 5 bytes advances by 6. Without this the next tag would be read
        // one byte early.
        at = body + size + (size & 1);
    }
    return true;
}

// Reads the whole file into memory and closes it before parsing, so nothing holds the file while
// the movie plays. False covers a missing file, a wrong signature, a chunk that runs past its
// parent, and a clip without frames, frame time or positive width. ClipSource relies on these
// checks: it takes the size of frames[0] without testing for an empty list.
bool ReadAvi(const wchar_t* path, AviClip& clip) {
    FILE* f = _wfopen(path, L"rb");
    if (!f) return false;
    std::vector<uint8_t> d;
    uint8_t buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) d.insert(d.end(), buffer, buffer + n);
    fclose(f);
    // The first twelve bytes are the RIFF tag, the size and the form type; the chunks begin after
    // them. The length test must come first, since memcmp reads from the buffer.
    return d.size() >= 12 && std::memcmp(d.data(), "RIFF", 4) == 0 && ParseChunks(d, 12, d.size(), clip) &&
           !clip.frames.empty() && clip.frameTime > 0 && clip.header.biWidth > 0;
}

// --- the test source: pushes the clip's frames from its own thread ---

class ClipSource;

// The single output pin of ClipSource, which also answers the graph's seeking calls. It lives
// inside the filter and has no count of its own: AddRef and Release go to the filter, so a
// reference to the pin keeps the whole source alive. The connection pointers are set in Connect,
// cleared in Disconnect, and read by the pushing thread between the two.
class ClipPin final : public IPin, public IMediaSeeking {
public:
    explicit ClipPin(ClipSource* f) : filter_(f) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP Connect(IPin* receive, const AM_MEDIA_TYPE*) override;
    // An output pin starts connections and doesn't receive them. End of stream and flushes also
    // travel downstream from here, so they are refused below in the same way.
    STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override {
        *pin = connected_;
        // The out pointer is already null at this point, as COM callers expect on failure. On
        // success the caller receives a reference of its own to release.
        if (!connected_) return VFW_E_NOT_CONNECTED;
        connected_->AddRef();
        return S_OK;
    }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override { return CopyMediaType(type, &type_); }
    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
        *dir = PINDIR_OUTPUT;
        return S_OK;
    }
    STDMETHODIMP QueryId(LPWSTR* id) override {
        *id = static_cast<LPWSTR>(CoTaskMemAlloc(8));
        // Three wide characters and the terminator take eight bytes on this platform. The string
        // comes from CoTaskMemAlloc because the caller frees it with CoTaskMemFree.
        std::memcpy(*id, L"Out", 8);
        return S_OK;
    }
    // The type is fixed when the source is built, so a change of format proposed during streaming
    // is turned down.
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_FALSE; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override {
        *types = CreateMediaTypeEnum(&type_);
        return S_OK;
    }
    STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* c) override {
        *c = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
             AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
        return S_OK;
    }
    STDMETHODIMP CheckCapabilities(DWORD* c) override {
        DWORD mine;
        GetCapabilities(&mine);
        *c &= mine;
        return S_OK;
    }
    // Both units are supported because frame counts and times are asked for in different formats.
    // SetTimeFormat uses this test too, so the two can't disagree.
    STDMETHODIMP IsFormatSupported(const GUID* f) override {
        return IsEqualGUID(*f, kTimeFormatMediaTime) || IsEqualGUID(*f, kTimeFormatFrame) ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID* f) override {
        *f = kTimeFormatMediaTime;
        return S_OK;
    }
    STDMETHODIMP GetTimeFormat(GUID* f) override {
        *f = frameFormat_ ? kTimeFormatFrame : kTimeFormatMediaTime;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID* f) override {
        GUID mine;
        GetTimeFormat(&mine);
        return IsEqualGUID(*f, mine) ? S_OK : S_FALSE;
    }
    // The chosen format sets the unit of GetDuration and SetPositions. For five frames of 100 ms
    // the duration reads 5 in frames and 5000000 in media time. A format that isn't supported
    // leaves the current one in place.
    STDMETHODIMP SetTimeFormat(const GUID* f) override {
        if (IsFormatSupported(f) != S_OK) return E_INVALIDARG;
        frameFormat_ = IsEqualGUID(*f, kTimeFormatFrame);
        return S_OK;
    }
    STDMETHODIMP GetDuration(LONGLONG* d) override;
    // The clip always plays to its end, so the stop position is the duration, in whichever format
    // is active.
    STDMETHODIMP GetStopPosition(LONGLONG* s) override { return GetDuration(s); }
    STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) override;
    STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override {
        if (current) *current = 0;
        return GetStopPosition(stop);
    }
    STDMETHODIMP GetAvailable(LONGLONG* e, LONGLONG* l) override {
        *e = 0;
        return GetDuration(l);
    }
    STDMETHODIMP SetRate(double r) override { return r > 0 ? S_OK : E_INVALIDARG; }
    STDMETHODIMP GetRate(double* r) override {
        *r = 1.0;
        return S_OK;
    }
    STDMETHODIMP GetPreroll(LONGLONG* p) override {
        *p = 0;
        return S_OK;
    }

    // A plain pointer without a reference. The pin is a member of the filter, so counting it would
    // keep the filter alive through itself.
    ClipSource* filter_;
    // Set last in Connect, so a non-null value means that the connection is complete. The pin
    // holds one reference on it, as it does on input_ and allocator_.
    IPin* connected_ = nullptr;
    IMemInputPin* input_ = nullptr;
    IMemAllocator* allocator_ = nullptr;
    // Built once by the ClipSource constructor, and freed by its destructor. It is the one type
    // offered to a receiving pin.
    AM_MEDIA_TYPE type_{};
    // True while positions and durations are counted in frames rather than in 100 ns units.
    bool frameFormat_ = false;
};

// A minimal push source: Pause or Run from the stopped state starts a thread that sends frames
// from firstFrame_ on, Stop ends it, and a seek ends it and starts it again at another frame. The
// graph drives it through IBaseFilter and seeks through the pin. The thread shares the clip, the
// pin's connection and quit_ with the caller, so those pointers may change only while no thread
// runs.
class ClipSource final : public IBaseFilter {
public:
    explicit ClipSource(AviClip clip) : clip_(std::move(clip)), pin_(this) {
        VIDEOINFOHEADER info{};
        info.AvgTimePerFrame = clip_.frameTime;
        info.bmiHeader = clip_.header;
        AM_MEDIA_TYPE t{};
        t.majortype = kMediaTypeVideo;
        // Uncompressed clips are taken as 32 bits or, for any other depth, as 24 bits.
        t.subtype = clip_.header.biBitCount == 32 ? RgbSubtype(0xe436eb7e) : RgbSubtype(0xe436eb7d);
        if (clip_.header.biCompression != BI_RGB) {   // a four-character code: YUV frames
            // The call supplies the tail common to four-character subtypes. The first field is
            // then replaced by the code from the file, so "YUY2" stands here for the layout of the
            // identifier and not for the format.
            t.subtype = FourccSubtype("YUY2");
            t.subtype.Data1 = clip_.header.biCompression;
        }
        t.bFixedSizeSamples = TRUE;
        // The first frame sets the sample size, from which Connect sizes the allocator's buffers.
        // Push copies whole frames into them, so the frames of a clip must all be of this size.
        t.lSampleSize = ULONG(clip_.frames[0].size());
        t.formattype = kFormatVideoInfo;
        t.cbFormat = sizeof info;
        t.pbFormat = reinterpret_cast<BYTE*>(&info);
        // The format block `info` is a local variable, so the pin needs a copy of its own that
        // lasts beyond the constructor. The destructor frees it.
        CopyMediaType(&pin_.type_, &t);
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        // Seeking isn't offered on the filter itself; callers find IMediaSeeking on the pin.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) ||
            IsEqualIID(iid, __uuidof(IMediaFilter)) || IsEqualIID(iid, __uuidof(IBaseFilter))) {
            *out = static_cast<IBaseFilter*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    // The decremented value is kept in a local because `this` may be gone by the return.
    STDMETHODIMP_(ULONG) Release() override {
        const LONG n = InterlockedDecrement(&refs_);
        if (n == 0) delete this;
        return ULONG(n);
    }
    STDMETHODIMP GetClassID(CLSID* id) override {
        *id = CLSID_NULL;
        return S_OK;
    }
    // The thread is ended first, while the allocator and the connection are still in use by it.
    // Decommit is also called when no thread was running, which covers a graph stopped before it
    // ever pushed.
    STDMETHODIMP Stop() override {
        StopPushing();
        if (pin_.allocator_) pin_.allocator_->Decommit();
        state_ = State_Stopped;
        return S_OK;
    }
    STDMETHODIMP Pause() override {
        // Pushing starts on the way out of the stopped state, so a paused graph already has a
        // frame to show. Going from running to paused leaves the thread alone; a second one would
        // send the frames twice.
        if (state_ == State_Stopped && pin_.connected_) StartPushing();
        state_ = State_Paused;
        return S_OK;
    }
    // The start time is ignored, because samples carry times relative to the start of the stream
    // and not clock times. Normally the graph pauses first and the thread is already running; the
    // test covers a direct start.
    STDMETHODIMP Run(REFERENCE_TIME) override {
        if (state_ == State_Stopped && pin_.connected_) StartPushing();
        state_ = State_Running;
        return S_OK;
    }
    STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override {
        *s = state_;
        return S_OK;
    }
    // The source needs no clock. It fills buffers as fast as they come free, and the allocator's
    // few buffers hold the thread back while downstream still uses them.
    STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
    STDMETHODIMP GetSyncSource(IReferenceClock** c) override {
        *c = nullptr;
        return S_OK;
    }
    STDMETHODIMP EnumPins(IEnumPins** pins) override {
        IPin* one[1] = {&pin_};
        *pins = CreatePinEnum(one, 1);
        return S_OK;
    }
    STDMETHODIMP FindPin(LPCWSTR, IPin** pin) override {
        *pin = nullptr;
        return VFW_E_NOT_FOUND;
    }
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
        std::memset(info, 0, sizeof *info);
        info->pGraph = graph_;
        // The caller takes over a reference to the graph and must release it. The name stays empty
        // from the memset.
        if (graph_) graph_->AddRef();
        return S_OK;
    }
    STDMETHODIMP JoinFilterGraph(IFilterGraph* g, LPCWSTR) override {
        // Kept without a reference, as DirectShow asks of filters: the graph owns its filters, so
        // counting it here would form a cycle. The graph passes null when the filter leaves.
        graph_ = g;
        return S_OK;
    }
    STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    // The order matters. The allocator must be committed before the thread asks it for a buffer,
    // quit_ must be cleared before the thread reads it, and the segment must be announced before
    // its first sample. The pin must be connected, which Pause and Run check.
    void StartPushing() {
        pin_.allocator_->Commit();
        quit_ = 0;
        // The segment starts at the first frame to be sent, in media time: after a seek to 350 ms
        // in a clip of 100 ms frames, firstFrame_ is 3 and the segment starts at 3000000.
        const REFERENCE_TIME from = REFERENCE_TIME(firstFrame_) * clip_.frameTime;
        pin_.connected_->NewSegment(from, REFERENCE_TIME(clip_.frames.size()) * clip_.frameTime, 1.0);
        thread_ = CreateThread(nullptr, 0, &ClipSource::Push, this, 0, nullptr);
    }
    // Ends the thread and empties the pipeline. quit_ stops the loop, BeginFlush frees a thread
    // held in Receive, and Decommit frees one held in GetBuffer, so the wait can end. EndFlush
    // comes after the wait, because a sample sent once flushing is over would be taken as new
    // data. A thread that has already run to the end still has its handle here, so it is flushed
    // and closed too.
    void StopPushing() {
        if (!thread_) return;
        quit_ = 1;
        pin_.connected_->BeginFlush();
        pin_.allocator_->Decommit();
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
        pin_.connected_->EndFlush();
    }
    // Takes a position in 100 ns units and rounds down to the frame that covers it: 3500000 /
    // 1000000 gives frame 3. On a stopped source it just records the frame for the next start. A
    // position at or past the end leaves no frames, and Push then goes straight to the end of the
    // stream.
    void SeekTo(LONGLONG position) {
        // Read before StopPushing, which clears thread_. The handle remains after the last frame
        // was sent, so a seek in a finished clip starts pushing again.
        const bool pushing = thread_ != nullptr;
        StopPushing();
        firstFrame_ = int(position / clip_.frameTime);
        if (pushing) StartPushing();
    }
    // The thread's procedure, static because CreateThread takes a plain function. It sends frames
    // until the clip ends, a stop is asked for, or a call downstream refuses to go on.
    static DWORD WINAPI Push(void* self) {
        auto* s = static_cast<ClipSource*>(self);
        for (size_t f = size_t(s->firstFrame_); f < s->clip_.frames.size() && !s->quit_; ++f) {
            IMediaSample* sample = nullptr;
            // GetBuffer blocks while the buffers are in use and fails once the allocator is
            // decommitted. That failure is how StopPushing gets a waiting thread out.
            if (FAILED(s->pin_.allocator_->GetBuffer(&sample, nullptr, nullptr, 0)) || !sample) return 0;
            BYTE* data = nullptr;
            sample->GetPointer(&data);
            const std::vector<uint8_t>& frame = s->clip_.frames[f];
            std::memcpy(data, frame.data(), frame.size());
            sample->SetActualDataLength(long(frame.size()));
            // Sample times count from the first frame of the segment, not of the clip. After a
            // seek to frame 3, frame 3 is stamped 0 to 1000000 and frame 4 starts at 1000000; clip
            // times would make the renderer wait for the skipped part.
            REFERENCE_TIME t0 = REFERENCE_TIME(f - size_t(s->firstFrame_)) * s->clip_.frameTime;
            REFERENCE_TIME t1 = t0 + s->clip_.frameTime;
            sample->SetTime(&t0, &t1);
            const HRESULT hr = s->pin_.input_->Receive(sample);
            // Released before the result is looked at, so the buffer goes back to the allocator on
            // the early return as well. Receive gives S_FALSE during a flush, so the loop goes on
            // only for S_OK.
            sample->Release();
            if (hr != S_OK) return 0;
        }
        // The end is announced only when the frames ran out. After a stop, an end of stream would
        // tell the renderer that the movie is over in the middle of a seek.
        if (!s->quit_) s->pin_.connected_->EndOfStream();
        return 0;
    }

    AviClip clip_;
    // Public because ClipGraph hands the pin to Render and the pin reads clip_. It is declared
    // after clip_, and its constructor merely stores the pointer to this filter.
    ClipPin pin_;

private:
    // Private, so the object can't be put on the stack or deleted directly: Release is the way to
    // end it. Disconnect does nothing if the graph has already taken the connection apart.
    ~ClipSource() {
        pin_.Disconnect();
        FreeMediaTypeFormat(&pin_.type_);
    }
    // Starts at one for the creator; RenderFile gives that reference up once the graph holds its
    // own.
    volatile LONG refs_ = 1;
    FILTER_STATE state_ = State_Stopped;
    IFilterGraph* graph_ = nullptr;
    HANDLE thread_ = nullptr;
    // Written by StopPushing and read by the pushing thread between frames.
    volatile LONG quit_ = 0;
    // Kept over stops, so a seek made while stopped takes effect at the next start.
    int firstFrame_ = 0;
};

STDMETHODIMP ClipPin::QueryInterface(REFIID iid, void** out) {
    // The class has two COM bases, each with its own table of functions, so the pointer must be
    // cast to the one asked for. IUnknown always leads to the IPin side, since COM compares that
    // pointer to tell whether two interfaces belong to one object.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IPin))) *out = static_cast<IPin*>(this);
    else if (IsEqualIID(iid, __uuidof(IMediaSeeking))) *out = static_cast<IMediaSeeking*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}
STDMETHODIMP_(ULONG) ClipPin::AddRef() { return filter_->AddRef(); }
STDMETHODIMP_(ULONG) ClipPin::Release() { return filter_->Release(); }

// Offers the clip's one type and ignores the type the caller suggests. The renderer's input pin
// must then supply the memory interface and an allocator, because frames are pushed into its
// buffers.
STDMETHODIMP ClipPin::Connect(IPin* receive, const AM_MEDIA_TYPE*) {
    if (connected_) return VFW_E_ALREADY_CONNECTED;
    if (receive->ReceiveConnection(this, &type_) != S_OK) return VFW_E_NO_ACCEPTABLE_TYPES;
    if (FAILED(receive->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&input_))) ||
        FAILED(input_->GetAllocator(&allocator_))) {
        // The other pin has already accepted the connection at this point, so it must be told to
        // drop it.
        receive->Disconnect();
        return VFW_E_NO_TRANSPORT;
    }
    // Two buffers of one frame each, so that the next frame can be filled while the renderer still
    // holds the last one. Alignment is one byte and there is no prefix.
    ALLOCATOR_PROPERTIES want{2, long(type_.lSampleSize), 1, 0}, got{};
    allocator_->SetProperties(&want, &got);
    // FALSE says the buffers aren't read-only, so downstream may change them in place. The source
    // rewrites each buffer in full before sending it.
    input_->NotifyAllocator(allocator_, FALSE);
    connected_ = receive;
    connected_->AddRef();
    return S_OK;
}

// Releases what Connect acquired and returns S_FALSE when there is nothing to undo, so a repeated
// call does no harm. The pushing thread uses these pointers without a lock and must have ended
// before.
STDMETHODIMP ClipPin::Disconnect() {
    if (!connected_) return S_FALSE;
    if (allocator_) allocator_->Release();
    if (input_) input_->Release();
    connected_->Release();
    allocator_ = nullptr;
    input_ = nullptr;
    connected_ = nullptr;
    return S_OK;
}

STDMETHODIMP ClipPin::QueryPinInfo(PIN_INFO* info) {
    std::memset(info, 0, sizeof *info);
    info->pFilter = filter_;
    // PIN_INFO hands the filter over with a reference, which the caller releases.
    filter_->AddRef();
    info->dir = PINDIR_OUTPUT;
    std::memcpy(info->achName, L"Out", 8);
    return S_OK;
}

STDMETHODIMP ClipPin::GetDuration(LONGLONG* d) {
    const LONGLONG frames = LONGLONG(filter_->clip_.frames.size());
    *d = frameFormat_ ? frames : frames * filter_->clip_.frameTime;
    return S_OK;
}

// Moves the source when an absolute start position is given. A frame number is first turned into
// media time: 3 becomes 3000000 for frames of 100 ms. The stop position is ignored, and a call
// that sets nothing else leaves the stream undisturbed.
STDMETHODIMP ClipPin::SetPositions(LONGLONG* current, DWORD flags, LONGLONG*, DWORD) {
    if ((flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning && current)
        filter_->SeekTo(frameFormat_ ? *current * filter_->clip_.frameTime : *current);
    return S_OK;
}

// The platform's graph, whose file rendering adds the test source for the
// file and renders its pin on the graph.
class ClipGraph final : public IGraphBuilder {
public:
    // Takes over the caller's reference to the real graph, which the last Release of the wrapper
    // gives back.
    explicit ClipGraph(IGraphBuilder* real) : real_(real) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        // The wrapper answers for the interfaces whose RenderFile must be the one below. Others,
        // such as those for control, events and seeking, come straight from the real graph, and
        // their references count there and not on the wrapper.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IGraphBuilder)) ||
            IsEqualIID(iid, __uuidof(IFilterGraph))) {
            *out = static_cast<IGraphBuilder*>(this);
            AddRef();
            return S_OK;
        }
        return real_->QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG n = --refs_;
        if (n == 0) {
            real_->Release();
            delete this;
        }
        return n;
    }
    STDMETHODIMP AddFilter(IBaseFilter* f, LPCWSTR n) override { return real_->AddFilter(f, n); }
    STDMETHODIMP RemoveFilter(IBaseFilter* f) override { return real_->RemoveFilter(f); }
    STDMETHODIMP EnumFilters(IEnumFilters** e) override { return real_->EnumFilters(e); }
    STDMETHODIMP FindFilterByName(LPCWSTR n, IBaseFilter** f) override { return real_->FindFilterByName(n, f); }
    STDMETHODIMP ConnectDirect(IPin* a, IPin* b, const AM_MEDIA_TYPE* t) override {
        return real_->ConnectDirect(a, b, t);
    }
    STDMETHODIMP Reconnect(IPin* p) override { return real_->Reconnect(p); }
    STDMETHODIMP Disconnect(IPin* p) override { return real_->Disconnect(p); }
    STDMETHODIMP SetDefaultSyncSource() override { return real_->SetDefaultSyncSource(); }
    STDMETHODIMP Connect(IPin* a, IPin* b) override { return real_->Connect(a, b); }
    STDMETHODIMP Render(IPin* p) override { return real_->Render(p); }
    STDMETHODIMP RenderFile(LPCWSTR file, LPCWSTR) override {
        // Recorded before anything can fail, so a test can tell that the graph was asked for a
        // file even when the open is refused.
        renderedPaths.push_back(file);
        if (renderNothing) return S_OK;   // a file the graph takes but shows nothing of
        AviClip clip;
        if (!ReadAvi(file, clip)) return VFW_E_UNSUPPORTED_STREAM;
        auto* source = new ClipSource(std::move(clip));
        // The graph takes a reference of its own, so the Release below leaves it the owner. If
        // adding or rendering fails, that same Release still drops the creator's share.
        HRESULT hr = real_->AddFilter(source, L"Clip");
        // The real graph finds the renderer and connects the pin to it, which calls
        // ClipPin::Connect.
        if (SUCCEEDED(hr)) hr = real_->Render(&source->pin_);
        source->Release();
        return hr;
    }
    STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP SetLogFile(DWORD_PTR h) override { return real_->SetLogFile(h); }
    STDMETHODIMP Abort() override { return real_->Abort(); }
    STDMETHODIMP ShouldOperationContinue() override { return real_->ShouldOperationContinue(); }

    // Static because the player creates the graph deep inside an open and the tests never hold the
    // object. The fixture clears both settings before each test.
    static std::vector<std::wstring> renderedPaths;
    static bool renderNothing;

private:
    IGraphBuilder* real_;
    ULONG refs_ = 1;
};
std::vector<std::wstring> ClipGraph::renderedPaths;
bool ClipGraph::renderNothing = false;

// Stands in for CoCreateInstance: a request for the filter graph gets a ClipGraph around the real
// one, and other classes are created as usual.
HRESULT WINAPI ClipCoCreate(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
    if (!IsEqualGUID(clsid, kClsidFilterGraph)) return RealCoCreate()(clsid, outer, context, iid, out);
    IGraphBuilder* real = nullptr;
    // Asks for IGraphBuilder whatever the caller wanted, because that is what the wrapper needs.
    // The caller's own interface is requested from the wrapper afterwards.
    HRESULT hr = RealCoCreate()(clsid, outer, context, __uuidof(IGraphBuilder), reinterpret_cast<void**>(&real));
    if (FAILED(hr)) return hr;
    auto* graph = new ClipGraph(real);
    hr = graph->QueryInterface(iid, out);
    // Drops the creation reference. On success the caller's reference remains; if the interface
    // was refused, this destroys the wrapper and releases the real graph.
    graph->Release();
    return hr;
}

// Makes the Media Foundation reader fail for any file, so that an open goes on to the DirectShow
// player. The tests confirm the route by platform.kind being 2.
HRESULT WINAPI NoSourceReader(LPCWSTR, IMFAttributes*, IMFSourceReader** out) {
    *out = nullptr;
    return E_FAIL;
}

// Frame f: a top colour and a bottom colour of its own.
RawMovieFrame FrameColours(int f) {
    // The red of the top rises by 40 a frame and the green of the bottom falls by 40, so one pixel
    // tells the frame: frame 0 has top red 20, frame 4 has 180. Frame 5 gives 220 and 50; at frame
    // 6 the red would pass 255 and wrap, so clips stay within six frames.
    return {{uint8_t(40 * f + 20), 200, 30}, {90, uint8_t(250 - 40 * f), 160}};
}

// What the frame callback saw last. The callback is a plain function and carries no object, so it
// reports through g_shown.
struct Shown {
    int calls = 0;
    MovieRgb top{}, bottom{};
};
Shown g_shown;

MovieRgb PixelAt(const BaseImage& image, int x, int y) {
    const uint8_t* p = static_cast<const uint8_t*>(image.pixels) + size_t(y) * image.pitch +
                       size_t(x) * image.format.bytesPerPixel;
    // Pixels lie in memory as blue, green, red, so the order is turned round for MovieRgb.
    return {p[2], p[1], p[0]};
}

// Takes one pixel from the upper half and one from the lower, a row in from each edge. An image
// stored upside down would swap the two colours and fail the comparison.
int RecordFrame(MovieHandle* m, int) {
    ++g_shown.calls;
    g_shown.top = PixelAt(*m->frameSource, 3, 1);
    g_shown.bottom = PixelAt(*m->frameSource, 3, m->frameSource->height - 2);
    return 0;
}

bool SameColour(MovieRgb a, MovieRgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Sends opens of clip.avi through ClipGraph by replacing two system functions, and supplies the
// clip, the log text and a loop that drives playback. The base fixture supplies the sound system
// and the log.
class DirectShowMovieTest : public sound_test::SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        InitializeBaseImageModule();
        InitSoundDecoding();
        ASSERT_EQ(InitMovieSystem(), 0);
        EnsureWindowsApi();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // These are static or global and would otherwise carry over from the test before.
        ClipGraph::renderedPaths.clear();
        ClipGraph::renderNothing = false;
        g_shown = Shown{};
    }
    // Takes things down in the reverse order of SetUp: the movie system first, the base fixture
    // last. The clip is written to the working directory and removed here, so no test finds the
    // clip of another.
    void TearDown() override {
        TermMovieSystem();
        std::remove("clip.avi");
        SoundSystemTest::TearDown();
    }
    static void WriteClip(int bits, int frames) {
        kivo_tools::RawAviContent movie;
        movie.bitsPerPixel = bits;
        for (int f = 0; f < frames; ++f) movie.frames.push_back(FrameColours(f));
        const kivo_tools::Bytes data = kivo_tools::WriteUncompressedAvi(movie);
        std::ofstream("clip.avi", std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                           std::streamsize(data.size()));
    }
    std::string LogText() const { return test_support::ReadWholeFile(log_.path()); }
    // The relative path is part of the tests: they compare it with the path the graph receives and
    // with the one in the log. The size outputs are required by the call but not used.
    static int Open() {
        int w = 0, h = 0;
        return OpenMovieHandle(-1, nullptr, L"clip.avi", nullptr, 0, &w, &h, 0, nullptr, 0);
    }
    // Advances the movie until `done` holds or two seconds pass.
    template <class Done> static bool AdvanceUntil(int h, Done done) {
        // Each round advances before it tests, so `done` sees the result of at least one step. The
        // short sleep gives the graph's threads time to deliver. The longest clip here lasts 600
        // ms, well inside the limit.
        const int64_t until = GetMicrosecondCount() + 2000000;
        while (GetMicrosecondCount() < until) {
            AdvanceMovieFrame(h);
            if (done()) return true;
            Sleep(5);
        }
        return false;
    }
    // The table is filled before its slots are replaced.
    int tableFilled_ = (EnsureWindowsApi(), 0);
    // Members are built in declaration order and before SetUp, so the table is filled, both slots
    // are replaced, and only then does the movie system start.
    WinApiSlotOverride<decltype(WinApi.MFCreateSourceReaderFromURL)> reader_{WinApi.MFCreateSourceReaderFromURL,
                                                                            &NoSourceReader};
    WinApiSlotOverride<decltype(WinApi.CoCreateInstance)> graph_{WinApi.CoCreateInstance, &ClipCoCreate};
};

// Plays both RGB depths, since each reaches the renderer as a different subtype and row pitch. A
// fresh clip, record and path list in each round keep the checks of one depth from being met by
// the other.
TEST_F(DirectShowMovieTest, PlaysToTheEndAndStopsThere) {
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        WriteClip(bits, 5);
        g_shown = Shown{};
        ClipGraph::renderedPaths.clear();
        const int h = Open();
        ASSERT_GE(h, 0) << LogText();
        MovieHandle* m = GetMovieRecord(h);
        EXPECT_EQ(m->platform.kind, 2);
        EXPECT_EQ(m->width, 32);
        EXPECT_EQ(m->height, 16);
        EXPECT_EQ(GetMovieFrameCount(h), 5);
        EXPECT_EQ(GetMovieFrameTimeUs(h), 100000);
        // One open must ask the graph for the file once, and with the path as the caller gave it.
        ASSERT_EQ(ClipGraph::renderedPaths.size(), 1u);
        EXPECT_EQ(ClipGraph::renderedPaths[0], L"clip.avi");
        SetMovieFrameCallback(h, &RecordFrame, 0);

        ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
        EXPECT_EQ(GetMoviePlayState(h), 1);
        ASSERT_TRUE(AdvanceUntil(h, [&] { return m->playing == 0; })) << "the movie never ended";
        EXPECT_EQ(GetMoviePlayState(h), 0);
        EXPECT_GE(g_shown.calls, 1);
        // The last frame, rows the right way up (the file stores them bottom-up).
        EXPECT_TRUE(SameColour(g_shown.top, FrameColours(4).top))
            << int(g_shown.top.r) << "," << int(g_shown.top.g) << "," << int(g_shown.top.b);
        EXPECT_TRUE(SameColour(g_shown.bottom, FrameColours(4).bottom))
            << int(g_shown.bottom.r) << "," << int(g_shown.bottom.g) << "," << int(g_shown.bottom.b);
        // The last of five frames begins at 4 x 100 ms, so an ended movie must stand at 400 ms or
        // later.
        EXPECT_GE(GetMovieTimeMs(h), 400);
        // Ended, the movie hands over no frame, until a release of the
        // device objects takes the one its graph showed.
        AdvanceMovieFrame(h);
        // The count is taken after one more advance, in case a last frame was still pending when
        // playback ended. From then on it must not change.
        const Shown shown = g_shown;
        AdvanceMovieFrame(h);
        EXPECT_EQ(g_shown.calls, shown.calls);
        // After the surface is marked lost, exactly one advance hands the frame over again, with
        // the same colour, so a redrawn movie shows its last picture and not an empty one.
        ASSERT_EQ(MarkMovieSurfaceLost(h), 0);
        AdvanceMovieFrame(h);
        EXPECT_EQ(g_shown.calls, shown.calls + 1);
        EXPECT_TRUE(SameColour(g_shown.top, shown.top));
        EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
    }
}

// The seeks go into the clip, back, and on to the last frame. 350 ms lies inside frame 3 rather
// than at its start, so it also checks the rounding down: the top red expected there is 40 x 3 +
// 20 = 140.
TEST_F(DirectShowMovieTest, SeekShowsTheFrameAtTheNewTime) {
    WriteClip(24, 6);
    const int h = Open();
    ASSERT_GE(h, 0);
    MovieHandle* m = GetMovieRecord(h);
    SetMovieFrameCallback(h, &RecordFrame, 0);
    // A paused graph shows the frame a seek lands on.
    ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
    // Playing first starts the graph. Pausing it afterwards keeps the time still, so each seek can
    // be compared with one fixed frame.
    ASSERT_EQ(PauseMovieHandle(h, 0), 0);
    for (int ms : {350, 100, 500}) {
        const int frame = ms / 100;
        SCOPED_TRACE(ms);
        ASSERT_EQ(SeekMovieHandle(h, ms), 0);
        EXPECT_TRUE(AdvanceUntil(h, [&] { return SameColour(g_shown.top, FrameColours(frame).top); }));
        EXPECT_TRUE(SameColour(g_shown.bottom, FrameColours(frame).bottom));
        // The tolerance is below one frame, so a position off by a whole frame of 100 ms would
        // fail.
        EXPECT_NEAR(GetMovieTimeMs(h), ms, 60);
    }
    EXPECT_EQ(m->playing, 0);
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
}

TEST_F(DirectShowMovieTest, UnreadableMovieLogsItsPath) {
    // 300 bytes that exist but don't begin with the signature, so ReadAvi turns them down. The
    // second open below has no file at all; both must end in the same logged error.
    std::ofstream("clip.avi", std::ios::binary) << std::string(300, 'x');
    EXPECT_EQ(Open(), -1);
    EXPECT_NE(LogText().find("Movie File Open Error : clip.avi"), std::string::npos) << LogText();
    int w = 0, h = 0;
    EXPECT_EQ(OpenMovieHandle(-1, nullptr, L"missing/clip.avi", nullptr, 0, &w, &h, 0, nullptr, 0), -1);
    // The log shows the path with a backslash although it was given with a slash.
    EXPECT_NE(LogText().find("Movie File Open Error : missing\\clip.avi"), std::string::npos) << LogText();
}

// A file the graph renders without giving the video to the movie renderer
// (sound only, or a video another renderer took) has no frame to show: the
// open is refused and logged as an unreadable movie.
TEST_F(DirectShowMovieTest, AMovieTheRendererDidNotTakeIsRefused) {
    // The clip itself is good, so the refusal can come only from the renderer getting no video.
    // Opening the same file again below, with the switch off, shows that the failed attempt left
    // nothing behind that blocks it.
    WriteClip(24, 3);
    ClipGraph::renderNothing = true;
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(ClipGraph::renderedPaths.size(), 1u);
    EXPECT_NE(LogText().find("Movie File Open Error : clip.avi"), std::string::npos) << LogText();
    ClipGraph::renderNothing = false;
    const int h = Open();
    EXPECT_GE(h, 0);
    if (h >= 0) {
        EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
    }
}

// Counts the entries in the temporary folder whose names begin with "tmp". Other programs may have
// some there too, so the result means something only as a difference between two calls.
int CountTempCopies() {
    wchar_t pattern[MAX_PATH];
    GetTempPathW(MAX_PATH, pattern);
    wcscat(pattern, L"tmp*");
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    // No match is reported as an invalid handle, which mustn't be passed on to FindNextFileW or
    // FindClose. After a success the first match is already in hand, hence the do loop.
    if (find == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileW(find, &data));
    FindClose(find);
    return n;
}

// The graph renders files by path, so a movie inside an archive needs a real file. The test
// follows that file: one more in the temporary folder while the movie is open, and none left after
// its handle is deleted.
TEST_F(DirectShowMovieTest, MovieInAnArchivePlaysFromATemporaryCopy) {
    test_support::ScratchFolder scratch;
    kivo_tools::RawAviContent movie;
    for (int f = 0; f < 3; ++f) movie.frames.push_back(FrameColours(f));
    kivo_tools::ArchiveWriterOptions options;
    // The writer and the archive settings below must use the same key string, or the file couldn't
    // be read back.
    options.keyString = "movie-test";
    kivo_tools::ArchiveWriter writer(options);
    ASSERT_TRUE(writer.AddFile("Movie/clip.avi", kivo_tools::WriteUncompressedAvi(movie)));
    const kivo_tools::Bytes archive = writer.Finish();
    ASSERT_TRUE(test_support::WriteWholeFile(scratch / L"Data.nusk", std::string(archive.begin(), archive.end())));
    // The cache is restarted and the settings reset so that nothing from an earlier test takes
    // part. The stream functions go in last, once the extension and key are set.
    TermArchiveCache();
    InitArchiveCache();
    ResetArchiveSettings();
    SetArchiveExtension(L"nusk");
    SetArchiveKeyString("movie-test");
    InstallArchiveStreamFunctions();

    const int before = CountTempCopies();
    // The folder holds Data.nusk and no directory named Data, so this path can be opened only
    // through the archive.
    const std::wstring path = scratch / L"Data\\Movie\\clip.avi";
    int w = 0, ht = 0;
    const int h = OpenMovieHandle(-1, nullptr, path.c_str(), nullptr, 0, &w, &ht, 0, nullptr, 0);
    EXPECT_GE(h, 0) << LogText();
    if (h >= 0) {
        EXPECT_EQ(w, 32);
        EXPECT_EQ(GetMovieFrameCount(h), 3);
        ASSERT_EQ(ClipGraph::renderedPaths.size(), 1u);
        const std::wstring& copy = ClipGraph::renderedPaths[0];
        EXPECT_NE(copy.find(L"\\tmp"), std::wstring::npos) << test_support::Narrow(copy);
        EXPECT_EQ(copy.substr(copy.size() - 4), L".avi") << "the copy keeps the movie's extension";
        EXPECT_EQ(CountTempCopies(), before + 1);
        EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
    }
    EXPECT_EQ(CountTempCopies(), before) << "no copy outlives the movie";
    // File access goes back to the ordinary functions before the cache they read from is closed.
    SetArchiveStreamFunctions(nullptr);
    TermArchiveCache();
    ResetArchiveSettings();
}

// YUY2 frames through the real graph into a movie graph: on Direct3D 11
// they arrive as Y and UV plane graphs that the GPU converts, and the graph
// shows what the software conversion of the same bytes gives; on the
// software path they stay RGB.
class DirectShowPlanesTest : public DirectShowMovieTest {
protected:
    void SetUp() override {
        DirectShowMovieTest::SetUp();
        // The screen mode is chosen before the window opens. Graphics aren't started here, because
        // each test starts them itself with the renderer it needs.
        ChangeScreenMode(160, 120, 32, 0);
        windowStarted_ = test_support::OpenTestWindow("Movie planes test");
    }
    void TearDown() override {
        test_support::CloseTestWindow(windowStarted_);
        // Tests here may have asked for software rendering, a global setting, so the hardware
        // request is put back for whatever runs next.
        RequestHardwareRendering(1);
        DirectShowMovieTest::TearDown();
    }
    static void WriteYuy2Clip(int frames) {
        kivo_tools::RawAviContent movie;
        // Stored as YUY2, the colours no longer come back exactly as written. Tests of this clip
        // therefore compare with SoftwareYuy2 and not with FrameColours itself.
        movie.yuy2 = true;
        for (int f = 0; f < frames; ++f) movie.frames.push_back(FrameColours(f));
        const kivo_tools::Bytes data = kivo_tools::WriteUncompressedAvi(movie);
        std::ofstream("clip.avi", std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                           std::streamsize(data.size()));
    }
    // Plays the clip into a graph to its end; the graph's top and bottom
    // colours, whether the frames came as planes, and whether it all worked.
    struct Played {
        bool ok = false;
        bool planes = false;
        MovieRgb top{}, bottom{};
        bool planesRead = false;
        uint8_t y[2] = {}, uv[2] = {};   // the first texel of each plane graph on the device
    };
    // One complete graphics session: start, load the clip as a graph, play to the end, read the
    // result, stop. The started flag is 0 while graphics start and stop, and 1 while graphs are in
    // use. `ok` stays false if any stage fails, including when Direct3D 11 was asked for but
    // another interface came up.
    static Played PlayIntoGraph(bool direct3d11) {
        Played out;
        g_LibrarySystem.started = 0;
        RequestHardwareRendering(direct3d11 ? 1 : 0);
        SetDirect3D11Allowed(1);
        const bool started = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        EXPECT_TRUE(started);
        if (started && (!direct3d11 || GraphicsApiType == 2)) {
            const int graph = LoadImageAsGraphWide(L"clip.avi");
            EXPECT_GE(graph, 0);
            // The movie is reached from the graph through its record and image. Each link is
            // checked, since a failed load leaves none of them.
            GraphRecord* record = graph >= 0 ? GetGraphRecord(graph, 0) : nullptr;
            MovieHandle* m = record && record->image ? GetMovieRecord(record->image->movie) : nullptr;
            if (m != nullptr && m->platform.kind == 2 && PlayMovieHandle(record->image->movie, 1, 0) == 0 &&
                AdvanceUntil(record->image->movie, [&] { return m->playing == 0; })) {
                // All three must hold: a Y graph, a UV graph and the renderer's plane buffer. The
                // graphs are read here because they go away with the graph below.
                out.planes = m->yPlaneGraph != -1 && m->uvPlaneGraph != -1 && m->platform.renderer->planeBuffer;
                if (out.planes && direct3d11)
                    out.planesRead = ReadPlaneTexture(m->yPlaneGraph, 1, out.y) &&
                                     ReadPlaneTexture(m->uvPlaneGraph, 2, out.uv);
                // Read while the device still exists; the colours are copied into `out`, so the
                // result can outlive the session.
                out.ok = direct3d11 ? ReadDeviceGraph(graph, &out) : ReadSoftwareGraph(record, &out);
            }
            // The graph must go before graphics are terminated, while the handle is still valid.
            if (graph >= 0) DeleteGraph(graph);
        }
        g_LibrarySystem.started = 0;
        TerminateGraphics();
        return out;
    }
    // The Direct3D 11 play of the three-frame YUY2 clip (written first by
    // the caller), made once for the suite: each device start costs seconds
    // under emulation, and the cases that look at it only read the result.
    static const Played& Yuy2ClipOnDirect3D11() {
        static bool played = false;
        static Played device;
        // Set after the first play whether or not it worked, so a failure is reported by each test
        // that looks at it but not tried again.
        if (!played) {
            device = PlayIntoGraph(true);
            played = true;
        }
        return device;
    }
    // The first texel of a plane graph: one channel (R8) or two (R8G8).
    static bool ReadPlaneTexture(int graph, int channels, uint8_t* texel) {
        D3D11FilterSurface surface;
        if (Graphics_D3D11_GetFilterSurface(graph, 0, &surface) < 0) return false;
        D3D11_TEXTURE2D_DESC desc = {};
        surface.texture->GetDesc(&desc);
        // The format is part of the check: one channel must be R8 and two must be R8G8. Another
        // format makes the read fail before any bytes are interpreted.
        if (desc.Format != (channels == 1 ? DXGI_FORMAT_R8_UNORM : DXGI_FORMAT_R8G8_UNORM)) return false;
        D3D11ReadBack back = {};
        ID3D11Texture2D* staging = nullptr;
        const RECT rect = {0, 0, 1, 1};
        if (Graphics_D3D11_ReadBackTexture(surface.texture, 0, 0, &rect, &back, &staging) < 0) return false;
        // Copied out before the staging texture is released, because the read-back pixels belong
        // to it.
        std::memcpy(texel, back.pixels, size_t(channels));
        Graphics_D3D11_ReleaseReadBack(staging);
        return true;
    }
    // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is dropped.
    static MovieRgb Rgb(uint32_t bgra) { return {uint8_t(bgra >> 16), uint8_t(bgra >> 8), uint8_t(bgra)}; }
    // Steps between rows with the pitch of the backing store, not the view's width, because the
    // view may be part of a wider store. Pixels are read as four bytes each.
    static bool ReadSoftwareGraph(GraphRecord* record, Played* out) {
        const MEMIMG& view = record->view;
        if (view.pixels == nullptr || view.store == nullptr) return false;
        auto at = [&](int x, int y) {
            uint32_t v;
            std::memcpy(&v, view.pixels + size_t(y) * view.store->pitch + size_t(x) * 4, 4);
            return Rgb(v);
        };
        out->top = at(3, 1);
        out->bottom = at(3, view.height - 2);
        return true;
    }
    static bool ReadDeviceGraph(int graph, Played* out) {
        MovieRgb pixels[2];
        // Row 14 is 16 - 2, the same row from the bottom that the software reader takes, so the
        // two results can be compared.
        if (!ReadDevicePixels(graph, {{3, 1}, {3, 14}}, pixels)) return false;
        out->top = pixels[0];
        out->bottom = pixels[1];
        return true;
    }
    // Pixels of a 32 x 16 movie graph on the device, at the points given.
    static bool ReadDevicePixels(int graph, std::initializer_list<POINT> at, MovieRgb* out) {
        D3D11FilterSurface surface;
        if (Graphics_D3D11_GetFilterSurface(graph, 0, &surface) < 0) return false;
        D3D11_TEXTURE2D_DESC desc = {};
        surface.texture->GetDesc(&desc);
        // A movie graph without alpha may be B8G8R8X8.
        const bool bgra = desc.Format == DXGI_FORMAT_B8G8R8A8_UNORM || desc.Format == DXGI_FORMAT_B8G8R8X8_UNORM;
        if (!bgra && desc.Format != DXGI_FORMAT_R8G8B8A8_UNORM) return false;
        D3D11ReadBack back = {};
        ID3D11Texture2D* staging = nullptr;
        const RECT rect = {0, 0, 32, 16};
        if (Graphics_D3D11_ReadBackTexture(surface.texture, 0, 0, &rect, &back, &staging) < 0) return false;
        for (const POINT& point : at) {
            // The pitch of a read-back row can be larger than 32 x 4 bytes, so rows are found
            // through it.
            const uint8_t* p = static_cast<const uint8_t*>(back.pixels) + size_t(point.y) * back.pitch + 4 * point.x;
            *out++ = MovieRgb{bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2]};
        }
        Graphics_D3D11_ReleaseReadBack(staging);
        return true;
    }
    bool windowStarted_ = false;
};

// The software conversion of a solid colour as the writer stores it.
MovieRgb SoftwareYuy2(MovieRgb c) {
    uint8_t y, u, v;
    kivo_tools::RgbToStudioYuv(c, &y, &u, &v);
    const uint8_t pair[4] = {y, u, y, v};
    uint32_t pixels[2] = {};
    BaseImage image{};
    SetColorFormatX8R8G8B8(&image.format);
    image.width = 2;
    image.height = 1;
    // Two pixels of four bytes.
    image.pitch = 8;
    image.pixels = pixels;
    ConvertYUY2ToBaseImage(pair, 2, 1, &image);
    return {uint8_t(pixels[0] >> 16), uint8_t(pixels[0] >> 8), uint8_t(pixels[0])};
}

int Difference(MovieRgb a, MovieRgb b) {
    // The largest difference in any channel. The bytes are promoted to int before the subtraction,
    // so it can go below zero and std::abs gets the true distance.
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The frame the graph ends on is one after the first: the renderer may
// drop a late last frame when the machine is busy, so frame 1 counts too.
TEST_F(DirectShowPlanesTest, Yuy2FramesBecomePlaneGraphsOnDirect3D11AndStayRgbInSoftware) {
    ASSERT_TRUE(windowStarted_);
    WriteYuy2Clip(3);
    // Frame 0 is left out on purpose: seeing it would prove just that the movie opened, not that
    // later frames arrive by the path under test.
    const int later[] = {1, 2};

    // Software: RGB frames converted on the processor, no plane graphs.
    const Played software = PlayIntoGraph(false);
    ASSERT_TRUE(software.ok);
    EXPECT_FALSE(software.planes);
    // Top and bottom must match the same frame exactly, since both sides use the same conversion.
    // The loop accumulates with |=, so either later frame will do.
    bool softwareFrame = false;
    for (int f : later)
        softwareFrame |= Difference(software.top, SoftwareYuy2(FrameColours(f).top)) == 0 &&
                         Difference(software.bottom, SoftwareYuy2(FrameColours(f).bottom)) == 0;
    EXPECT_TRUE(softwareFrame) << int(software.top.r) << "," << int(software.top.g) << "," << int(software.top.b);

    // Direct3D 11: a later frame (not the first, which the RGB buffer
    // keeps) in a Y graph of one channel and an interleaved UV graph.
    const Played& device = Yuy2ClipOnDirect3D11();
    ASSERT_TRUE(device.ok);
    ASSERT_TRUE(device.planes);
    ASSERT_TRUE(device.planesRead) << "plane graphs of R8 and R8G8 textures";
    bool deviceFrame = false;
    for (int f : later) {
        // The first texel belongs to the top colour. Its luma and both chroma bytes must match one
        // frame together; U comes first in the interleaved texture.
        uint8_t y, u, v;
        kivo_tools::RgbToStudioYuv(FrameColours(f).top, &y, &u, &v);
        deviceFrame |= device.y[0] == y && device.uv[0] == u && device.uv[1] == v;
    }
    EXPECT_TRUE(deviceFrame) << "planes " << int(device.y[0]) << ", " << int(device.uv[0]) << ", " << int(device.uv[1]);
}

// The colours the GPU conversion of the plane graphs gives, against the
// software conversion of the same bytes (float shader arithmetic against
// 15-bit fixed point: within 2 a channel).
TEST_F(DirectShowPlanesTest, Direct3D11GraphShowsTheSoftwareColours) {
    ASSERT_TRUE(windowStarted_);
    WriteYuy2Clip(3);
    const Played& device = Yuy2ClipOnDirect3D11();
    ASSERT_TRUE(device.ok);
    ASSERT_TRUE(device.planes);
    // The frame it ends on: frame 2, or frame 1 when a busy machine dropped the last.
    int best = 255;
    for (int f : {1, 2})
        best = std::min(best, std::max(Difference(device.top, SoftwareYuy2(FrameColours(f).top)),
                                       Difference(device.bottom, SoftwareYuy2(FrameColours(f).bottom))));
    EXPECT_LE(best, 2) << int(device.top.r) << "," << int(device.top.g) << "," << int(device.top.b) << " / "
                       << int(device.bottom.r) << "," << int(device.bottom.g) << "," << int(device.bottom.b);
}

// A Theora movie graph on Direct3D 11 (the decoder's planes converted by
// the GPU filter) against the frame the software path makes of the same
// picture. The filter takes Y and chroma at full range where the software
// frame stretches the studio range (Y - 16) x 1.164, which parts them by up
// to about 20 at these colours; a plane read from the wrong channel is off
// by far more.
TEST_F(DirectShowPlanesTest, TheoraGraphOnDirect3D11ShowsTheSoftwareFrameColours) {
    ASSERT_TRUE(windowStarted_);
    kivo_tools::TheoraMovieContent content;
    content.width = 32;
    // The two frames have clearly different colours, and so do the two halves of each, so a frame
    // or position mixed up shows as a large difference.
    content.height = 16;
    content.frames = {{{200, 60, 40}, {40, 90, 210}}, {{60, 200, 120}, {220, 200, 40}}};
    const kivo_tools::Bytes bytes = kivo_tools::EncodeTheoraMovie(content);
    ASSERT_FALSE(bytes.empty());
    g_LibrarySystem.started = 0;
    RequestHardwareRendering(1);
    const bool started = InitializeGraphics() == 0;
    g_LibrarySystem.started = 1;
    ASSERT_TRUE(started);
    if (GraphicsApiType == 2) {
        const int graph = MakeGraphFromMemoryImage(bytes.data(), int(bytes.size()));
        ASSERT_GE(graph, 0);
        MovieHandle* m = GetMovieRecord(GetGraphRecord(graph, 0)->image->movie);
        ASSERT_TRUE(m != nullptr && m->theora);
        ASSERT_EQ(PlayMovieHandle(GetGraphRecord(graph, 0)->image->movie, 1, 0), 0);
        // The time is passed in, a fixed step past the movie's last clock value, so the result
        // doesn't depend on how long the test took to get here.
        AdvanceTheoraMovieAt(m, m->lastClock + 100000);
        EXPECT_NE(GetTheoraYPlaneGraph(m->decoder), -1) << "the frame went through the plane graphs";
        MovieRgb shown[2];
        // Column 8 is the middle of the left half and column 24 that of the right, far from the
        // edge between the colours, where compression and chroma scaling blend them.
        ASSERT_TRUE(ReadDevicePixels(graph, {{8, 8}, {24, 8}}, shown));
        // The software picture of the same decoder and the same frame, so compression losses are
        // the same on both sides and only the conversion differs.
        const BaseImage* frame = GetTheoraFrameImage(m->decoder);
        ASSERT_NE(frame, nullptr);
        for (int i = 0; i < 2; ++i) {
            const uint8_t* p = static_cast<const uint8_t*>(frame->pixels) + 8 * frame->pitch + (8 + 16 * i) * 4;
            const MovieRgb software = {p[2], p[1], p[0]};
            // The limit leaves a little room above the expected difference of about 20.
            EXPECT_LE(Difference(shown[i], software), 24)
                << i << ": " << int(shown[i].r) << "," << int(shown[i].g) << "," << int(shown[i].b) << " against "
                << int(software.r) << "," << int(software.g) << "," << int(software.b);
        }
        DeleteGraph(graph);
    }
    g_LibrarySystem.started = 0;
    TerminateGraphics();
}

// A played movie graph that nothing but the drawing touches: each draw
// moves the movie on, so the graph comes to show the movie's later
// frames, in software and on Direct3D 11 alike.
TEST_F(DirectShowPlanesTest, DrawingAPlayedGraphShowsItsLaterFrames) {
    ASSERT_TRUE(windowStarted_);
    WriteClip(24, 5);
    // Both renderers run in the same test with a full start and stop of graphics each, so the
    // second round doesn't reuse a graph or device of the first.
    for (const bool direct3d11 : {false, true}) {
        SCOPED_TRACE(direct3d11 ? "Direct3D 11" : "software");
        g_LibrarySystem.started = 0;
        RequestHardwareRendering(direct3d11 ? 1 : 0);
        SetDirect3D11Allowed(1);
        const bool started = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        ASSERT_TRUE(started);
        if (!direct3d11 || GraphicsApiType == 2) {
            const int graph = LoadImageAsGraphWide(L"clip.avi");
            ASSERT_GE(graph, 0) << LogText();
            GraphRecord* record = GetGraphRecord(graph, 0);
            MovieHandle* m = GetMovieRecord(record->image->movie);
            ASSERT_TRUE(m != nullptr && m->platform.kind == 2);
            ASSERT_EQ(PlayMovieGraph(graph), 0);
            bool later = false;
            Played shown;
            const int64_t until = GetMicrosecondCount() + 3000000;
            // The loop never calls AdvanceMovieFrame: if drawing didn't move the movie on, the
            // graph would keep its first frame and the three seconds would run out.
            while (!later && GetMicrosecondCount() < until) {
                ClearDrawTarget();
                ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
                // Frames 2 to 4 count as later. Their top reds are 100, 140 and 180, so a
                // tolerance of 2 can't take one frame for another or for the first.
                if (direct3d11 ? ReadDeviceGraph(graph, &shown) : ReadSoftwareGraph(record, &shown))
                    for (int f = 2; f < 5; ++f) later |= Difference(shown.top, FrameColours(f).top) <= 2;
                Sleep(5);
            }
            EXPECT_TRUE(later) << int(shown.top.r) << "," << int(shown.top.g) << "," << int(shown.top.b);
            DeleteGraph(graph);
        }
        g_LibrarySystem.started = 0;
        TerminateGraphics();
    }
}

// A movie opened while Direct3D 11 took its frames as planes keeps playing
// after graphics restart in software: its frames come as RGB again (not the
// first frame, which the RGB buffer held while planes were shown).
TEST_F(DirectShowPlanesTest, PlanesGiveWayToRgbFramesAfterASoftwareRestart) {
    ASSERT_TRUE(windowStarted_);
    WriteYuy2Clip(3);
    // Starts graphics with or without hardware and reports whether that worked. The started flag
    // is 0 during the start, as in PlayIntoGraph.
    auto start = [](int hardware) {
        g_LibrarySystem.started = 0;
        RequestHardwareRendering(hardware);
        const bool started = InitializeGraphics() == 0;
        g_LibrarySystem.started = 1;
        return started;
    };
    ASSERT_TRUE(start(1));
    // The case needs a movie opened on Direct3D 11; without such a device there is nothing to
    // switch away from.
    if (GraphicsApiType != 2) {
        TerminateGraphics();
        GTEST_SKIP() << "no Direct3D 11 device";
    }
    const int h = Open();
    ASSERT_GE(h, 0) << LogText();
    MovieHandle* m = GetMovieRecord(h);
    ASSERT_EQ(m->platform.kind, 2);
    ASSERT_EQ(m->platform.renderer->planesDisabled, 0) << "the movie opened with planes";
    // Graphics stop while the movie stays open. The handle and `m` are used again below, so they
    // must survive the restart.
    g_LibrarySystem.started = 0;
    TerminateGraphics();
    const bool software = start(0);
    EXPECT_TRUE(software);
    // Set after the restart, so that the recorded colours can come only from frames delivered in
    // software.
    SetMovieFrameCallback(h, &RecordFrame, 0);
    ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
    // Frame 2 is the last of the clip. Waiting for its exact colour shows that new RGB frames are
    // made, and not just the one kept from the opening.
    const MovieRgb top = SoftwareYuy2(FrameColours(2).top), bottom = SoftwareYuy2(FrameColours(2).bottom);
    EXPECT_TRUE(AdvanceUntil(h, [&] { return Difference(g_shown.top, top) == 0; }))
        << int(g_shown.top.r) << "," << int(g_shown.top.g) << "," << int(g_shown.top.b);
    EXPECT_EQ(Difference(g_shown.bottom, bottom), 0);
    EXPECT_EQ(m->yPlaneGraph, -1) << "no plane graph is made without the GPU";
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
    g_LibrarySystem.started = 0;
    TerminateGraphics();
}

// The renderer's accepted layouts and the buffer geometry of each, for a
// 10 x 6 frame.
TEST(MovieRender, AcceptsTheTableLayoutsWithTheirPitches) {
    struct Case {
        GUID subtype;
        HRESULT check;
        // The expected RGB pitch and chroma geometry. YUV layouts convert to four bytes a pixel,
        // hence 40 for a width of 10. A chroma row holds U and V pairs, so its pitch is twice its
        // width: 5 pairs take 10 bytes. YV12 and NV12 halve the height (6 to 3), the packed
        // layouts keep it, and NV11 has a quarter of the width, 10 / 4 = 2.
        int rgbPitch, uvWidth, uvHeight, uvPitch;
    };
    const Case cases[] = {
        {RgbSubtype(0xe436eb7a), S_OK, 12, 0, 0, 0},     // RGB8: (10 + 3) & ~3
        {RgbSubtype(0xe436eb7c), S_OK, 20, 0, 0, 0},     // RGB555: (20 + 3) & ~3
        {RgbSubtype(0xe436eb7b), S_OK, 20, 0, 0, 0},     // RGB565
        {RgbSubtype(0xe436eb7d), S_OK, 32, 0, 0, 0},     // RGB24: (30 + 3) & ~3
        {RgbSubtype(0xe436eb7e), S_OK, 40, 0, 0, 0},     // RGB32
        {FourccSubtype("YV12"), S_OK, 40, 5, 3, 10},
        {FourccSubtype("NV12"), S_OK, 40, 5, 3, 10},
        {FourccSubtype("YUY2"), S_OK, 40, 5, 6, 10},
        {FourccSubtype("UYVY"), S_OK, 40, 5, 6, 10},
        {FourccSubtype("YVYU"), S_OK, 40, 5, 6, 10},
        {FourccSubtype("NV11"), S_OK, 40, 2, 6, 4},
        {FourccSubtype("I420"), E_FAIL, 0, 0, 0, 0},
    };
    VIDEOINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 10;
    info.bmiHeader.biHeight = 6;
    for (const Case& c : cases) {
        // A fresh renderer for each layout, so no geometry is left from the case before. Refused
        // layouts are checked no further, as they never get a geometry.
        D_CMovieRender* r = CreateMovieRender(0);
        AM_MEDIA_TYPE t{};
        t.majortype = kMediaTypeVideo;
        t.subtype = c.subtype;
        t.formattype = kFormatVideoInfo;
        t.cbFormat = sizeof info;
        t.pbFormat = reinterpret_cast<BYTE*>(&info);
        EXPECT_EQ(r->CheckMediaType(&t), c.check);
        if (c.check == S_OK) {
            EXPECT_EQ(r->SetMediaType(&t), S_OK);
            EXPECT_EQ(r->rgbPitch, c.rgbPitch);
            EXPECT_EQ(r->uvWidth, c.uvWidth);
            EXPECT_EQ(r->uvHeight, c.uvHeight);
            EXPECT_EQ(r->uvPitch, c.uvPitch);
            // A positive height means bottom-up rows for RGB alone. The chroma pitch of zero marks
            // the RGB cases in the table.
            EXPECT_EQ(r->bottomUp, c.uvPitch == 0 ? 1 : 0) << "YUV frames are never bottom-up";
        }
        r->Release();
    }
    // Wrong format block, wrong major type, a frame too large or empty.
    D_CMovieRender* r = CreateMovieRender(0);
    AM_MEDIA_TYPE t{};
    t.majortype = kMediaTypeVideo;
    t.subtype = RgbSubtype(0xe436eb7e);
    t.formattype = kFormatWaveFormatEx;
    t.cbFormat = sizeof info;
    t.pbFormat = reinterpret_cast<BYTE*>(&info);
    // One field at a time is made wrong and put right again before the next check, so each refusal
    // has a single cause.
    EXPECT_EQ(r->CheckMediaType(&t), E_INVALIDARG);
    t.formattype = kFormatVideoInfo;
    t.majortype = kMediaTypeAudio;
    EXPECT_EQ(r->CheckMediaType(&t), E_FAIL);
    t.majortype = kMediaTypeVideo;
    t.cbFormat = 20;
    EXPECT_NE(r->CheckMediaType(&t), S_OK) << "format block shorter than its header";
    t.cbFormat = sizeof info;
    // The first width is empty and the second too large; the rest of the type is valid.
    for (LONG width : {0L, 100000L}) {
        info.bmiHeader.biWidth = width;
        EXPECT_NE(r->CheckMediaType(&t), S_OK) << width;
    }
    r->Release();
}

// A video media type of `subtype` at `width` x `height`; `info` holds its
// format block and must outlive it.
AM_MEDIA_TYPE VideoType(VIDEOINFO& info, const GUID& subtype, LONG width, LONG height) {
    info = VIDEOINFO{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    AM_MEDIA_TYPE t{};
    t.majortype = kMediaTypeVideo;
    t.subtype = subtype;
    t.formattype = kFormatVideoInfo;
    t.cbFormat = sizeof info;
    t.pbFormat = reinterpret_cast<BYTE*>(&info);
    return t;
}

// One sample of the platform's memory allocator, as a decoder hands it to
// the renderer; released with the allocator at the end of the scope.
struct AllocatorSample {
    // Both pointers may be null when Make fails part of the way, so the destructor tests each one.
    IMemAllocator* allocator = nullptr;
    IMediaSample* sample = nullptr;
    BYTE* data = nullptr;
    // Meant to be called once for each object. The allocator has a single buffer, which stays in
    // use, so a second GetBuffer would wait for it forever.
    bool Make(long bytes) {
        if (RealCoCreate()(kClsidMemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IMemAllocator),
                           reinterpret_cast<void**>(&allocator)) != S_OK)
            return false;
        ALLOCATOR_PROPERTIES want{1, bytes, 1, 0}, got{};
        allocator->SetProperties(&want, &got);
        // GetBuffer fails on an allocator that isn't committed, and the size must be set before
        // the commit.
        allocator->Commit();
        if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) return false;
        sample->GetPointer(&data);
        return data != nullptr;
    }
    // The sample returns to its allocator first; after that the allocator can be decommitted and
    // released.
    ~AllocatorSample() {
        if (sample) sample->Release();
        if (allocator) {
            allocator->Decommit();
            allocator->Release();
        }
    }
};

// A frame sample through the renderer: bottom-up RGB32 lands top-down, and
// a sample shorter than a frame is dropped.
TEST(MovieRender, StoresBottomUpFramesTopDownAndDropsShortSamples) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EnsureWindowsApi();
    VIDEOINFO info;
    // 2 x 3 pixels of four bytes: rows of 8 bytes, 24 in all.
    AM_MEDIA_TYPE t = VideoType(info, RgbSubtype(0xe436eb7e), 2, 3);
    D_CMovieRender* r = CreateMovieRender(1);
    ASSERT_EQ(r->SetMediaType(&t), S_OK);

    AllocatorSample a;
    ASSERT_TRUE(a.Make(24));
    IMediaSample* sample = a.sample;
    BYTE* data = a.data;
    // i / 8 is the stored row, so the bytes run 0, 1, 2 from the bottom up. Stored top-down, the
    // buffer must start its rows with 2, 1, 0.
    for (int i = 0; i < 24; ++i) data[i] = uint8_t(i / 8);   // stored row 0 (the bottom) is all 0
    sample->SetActualDataLength(24);
    EXPECT_EQ(r->DoRenderSample(sample), S_OK);
    ASSERT_NE(r->rgbBuffer, nullptr);
    EXPECT_EQ(LONG(r->newFrame), 1);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(r->rgbBuffer[row * 8], 2 - row) << row;

    r->newFrame = 0;
    // 16 bytes are two rows of three. The call still returns S_OK, so a short sample doesn't stop
    // the stream; newFrame staying 0 is the sign that it was dropped.
    sample->SetActualDataLength(16);
    EXPECT_EQ(r->DoRenderSample(sample), S_OK);
    EXPECT_EQ(LONG(r->newFrame), 0);
    r->Release();
}


// A YV12 frame of odd width and height: its U plane starts w * h / 4 bytes
// after the V plane, so a sample must reach past two planes of
// (w / 2) * (h / 2) bytes; one that ends there is dropped rather than
// converted from the bytes behind it.
TEST(MovieRender, OddSizedYv12SampleMustHoldItsUPlane) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EnsureWindowsApi();
    VIDEOINFO info;
    AM_MEDIA_TYPE t = VideoType(info, FourccSubtype("YV12"), 5, 5);
    D_CMovieRender* r = CreateMovieRender(1);
    ASSERT_EQ(r->SetMediaType(&t), S_OK);

    AllocatorSample a;
    ASSERT_TRUE(a.Make(64));
    IMediaSample* sample = a.sample;
    BYTE* data = a.data;
    // Y 25 bytes at 100, V plane at 25 (6 bytes apart from U), U plane at 31:
    // every chroma sample neutral.
    std::memset(data, 0, 64);
    std::memset(data, 100, 25);
    // Covers bytes 25 to 34. V starts at 25 and U at 25 + 25 / 4 = 31 with 2 x 2 bytes, so the
    // frame ends at 35. The lengths below are 33, two bytes short, then 35, which just fits, and
    // 37.
    std::memset(data + 25, 128, 10);
    const struct { LONG length; bool taken; } cases[] = {
        {25 + 2 * 4, false},   // two planes of (w / 2) * (h / 2): U read past it
        {25 + 6 + 4, true},    // the U plane's last byte included
        {25 * 3 / 2, true},    // a 12-bit-per-pixel frame size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        r->newFrame = 0;
        sample->SetActualDataLength(c.length);
        EXPECT_EQ(r->DoRenderSample(sample), S_OK);
        EXPECT_EQ(LONG(r->newFrame), c.taken ? 1 : 0);
        if (c.taken) {
            ASSERT_NE(r->rgbBuffer, nullptr);
            // Columns 0 and 3 fall into different chroma pairs, so both chroma columns are read.
            // With neutral chroma the pixel is grey, and all three colours must be 100.
            for (int x : {0, 3})
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_EQ(r->rgbBuffer[size_t(r->rgbPitch) + 4 * x + channel], 100) << x;
        }
    }
    r->Release();
}

// The other YUV layouts of odd width keep their rows whole: an NV12 chroma
// row is width bytes, an NV11 one width / 2, a packed row 2 x width. A
// sample that holds only the pixels converted, row after row without those
// gaps, is dropped, not read past its end.
TEST(MovieRender, OddWidthYuvSamplesMustHoldWholeRows) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EnsureWindowsApi();
    struct Case {
        const char* name;
        GUID subtype;
        // packedLength is what a reader would need if rows had no gaps, wholeLength what the
        // layout really takes. For NV12 at 5 x 4 these are 20 + 8 = 28 and 20 + 10 = 30 bytes; for
        // YUY2 at 5 x 2 they are 16 and 20.
        LONG width, height, packedLength, wholeLength;
    };
    const Case cases[] = {
        {"NV12", FourccSubtype("NV12"), 5, 4, 20 + 2 * 2 * 2, 20 + 5 * 2},
        {"NV11", FourccSubtype("NV11"), 6, 3, 18 + 2 * 1 * 3, 18 + 3 * 3},
        {"YUY2", FourccSubtype("YUY2"), 5, 2, 4 * 2 * 2, 2 * 5 * 2},
        {"UYVY", FourccSubtype("UYVY"), 5, 2, 4 * 2 * 2, 2 * 5 * 2},
        {"YVYU", FourccSubtype("YVYU"), 5, 2, 4 * 2 * 2, 2 * 5 * 2},
    };
    AllocatorSample a;
    ASSERT_TRUE(a.Make(64));
    IMediaSample* sample = a.sample;
    std::memset(a.data, 128, 64);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VIDEOINFO info;
        AM_MEDIA_TYPE t = VideoType(info, c.subtype, c.width, c.height);
        // With planes disabled the frame is converted to RGB, and otherwise it may be split into
        // planes. Both ways read the sample, so both need the length check.
        for (int planesDisabled : {1, 0}) {
            // A new renderer for each setting, so newFrame starts at 0 and the first check isn't
            // affected by an accepted frame of the last round.
            D_CMovieRender* r = CreateMovieRender(planesDisabled);
            ASSERT_EQ(r->SetMediaType(&t), S_OK);
            sample->SetActualDataLength(c.packedLength);
            EXPECT_EQ(r->DoRenderSample(sample), S_OK);
            EXPECT_EQ(LONG(r->newFrame), 0) << "planes disabled " << planesDisabled;
            sample->SetActualDataLength(c.wholeLength);
            EXPECT_EQ(r->DoRenderSample(sample), S_OK);
            EXPECT_EQ(LONG(r->newFrame), 1) << "planes disabled " << planesDisabled;
            r->Release();
        }
    }
}

// Frames of odd width split into planes: each chroma row lands uvPitch
// bytes after the one before, where the plane graph reads it, and the
// splitting stays inside the plane buffer.
TEST(MovieRender, OddWidthPlanesKeepEachChromaRowAtItsPitch) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EnsureWindowsApi();
    // The first U and V of chroma row r lie at uAt + r * rowBytes and
    // vAt + r * rowBytes of the frame.
    struct Case {
        const char* name;
        GUID subtype;
        LONG width, height;
        // Offsets from the start of the frame. For YV12 at 5 x 6 the luma takes 30 bytes, V starts
        // at 30, and U at 30 + 7 = 37, each with rows of 2 bytes. In the packed layouts the
        // offsets are the places of U and V within the first four bytes, and a row is 10 bytes.
        int uAt, vAt, rowBytes;
    };
    const Case cases[] = {
        {"YV12", FourccSubtype("YV12"), 5, 6, 30 + 30 / 4, 30, 2},   // V plane, then U plane
        {"NV12", FourccSubtype("NV12"), 5, 6, 30, 31, 5},
        {"NV11", FourccSubtype("NV11"), 6, 3, 18, 19, 3},
        {"YUY2", FourccSubtype("YUY2"), 5, 3, 1, 3, 10},
        {"UYVY", FourccSubtype("UYVY"), 5, 3, 0, 2, 10},
        {"YVYU", FourccSubtype("YVYU"), 5, 3, 3, 1, 10},
    };
    AllocatorSample a;
    ASSERT_TRUE(a.Make(64));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VIDEOINFO info;
        AM_MEDIA_TYPE t = VideoType(info, c.subtype, c.width, c.height);
        D_CMovieRender* r = CreateMovieRender(0);
        ASSERT_EQ(r->SetMediaType(&t), S_OK);
        // Clears the marks of the layout before, since the one sample buffer serves all of them.
        std::memset(a.data, 128, 64);
        for (int row = 0; row < r->uvHeight; ++row) {
            // U values count from 10 and V values from 100, so a wrong row shows as a wrong number
            // and swapped channels as a value from the other range.
            a.data[c.uAt + row * c.rowBytes] = BYTE(10 + row);
            a.data[c.vAt + row * c.rowBytes] = BYTE(100 + row);
        }
        // The full 64 bytes are more than any of these layouts needs, so the length check plays no
        // part here and the placement alone is tested.
        a.sample->SetActualDataLength(64);
        EXPECT_EQ(r->DoRenderSample(a.sample), S_OK);
        ASSERT_NE(r->uvPart, nullptr);
        for (int row = 0; row < r->uvHeight; ++row) {
            // Whatever the order in the source, the plane holds U before V. A splitter that
            // stepped by another row length than uvPitch would get row 0 right and the later rows
            // wrong.
            EXPECT_EQ(r->uvPart[size_t(row) * r->uvPitch], 10 + row) << "row " << row;
            EXPECT_EQ(r->uvPart[size_t(row) * r->uvPitch + 1], 100 + row) << "row " << row;
        }
        r->Release();
    }
}

} // namespace
