/*
 * Passes asynchronous reads from Media Foundation to a worker thread through a single request
 * slot. StartReadWorker creates the event and the thread and has to run before the first
 * BeginRead, which fills the slot under the lock and signals the event. The worker reads into the
 * caller's buffer, stores the byte count and invokes the callback; EndRead then collects the count
 * and empties the slot. readPending_ stays set from BeginRead to EndRead, not just while the
 * worker reads. Close ends the worker, and the destructor calls it before freeing anything the
 * worker uses.
 */
#include "sound_movie/mf_byte_stream.h"
#include "sound_movie/mf_sound_guids.h"
#include <new>

namespace DuZiz {

int g_MediaFoundationStarted = 0;

namespace {

// Changed with interlocked operations, because the last Release may come on any thread.
volatile LONG g_liveByteStreams = 0;

// Close does not signal the event, so this timeout bounds how long an idle worker takes to notice
// a stop.
constexpr DWORD kWorkerPollMs = 16;
constexpr DWORD kCloseWaitStepMs = 2;

// Leaves the lock on every return path, which the early returns in the methods below rely on.
class LockScope {
public:
    explicit LockScope(TrackedLock* lock) : lock_(lock) { ENTER_TRACKED_LOCK(lock_); }
    ~LockScope() { LeaveTrackedLock(lock_); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;
private:
    TrackedLock* lock_;
};

} // namespace

int ShutdownMediaFoundation() {
    EnsureWindowsApi();
    if (g_MediaFoundationStarted && WinApi.MFShutdown) WinApi.MFShutdown();
    g_MediaFoundationStarted = 0;
    return 0;
}

D_SoundConvertMFByteStream::D_SoundConvertMFByteStream(const SoundStreamAccess* stream, int64_t length)
    : stream_(stream), length_(length) {
    InitTrackedLock(&lock_);
    // If this yields nothing, attributes_ stays null and QueryInterface answers E_NOINTERFACE for
    // IMFAttributes.
    if (WinApi.MFCreateAttributes) WinApi.MFCreateAttributes(&attributes_, 0);
    InterlockedIncrement(&g_liveByteStreams);
}

D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
    // The worker uses the lock, the stream and the pending result, so it has to be gone before
    // they are.
    Close();
    if (attributes_) attributes_->Release();
    if (pendingResult_) pendingResult_->Release();
    DeleteTrackedLock(&lock_);
    InterlockedDecrement(&g_liveByteStreams);
}

D_SoundConvertMFByteStream* CreateSoundConvertMFByteStream(const SoundStreamAccess* stream, int64_t length) {
    // The constructor already looks at WinApi entries, so the table is prepared first.
    EnsureWindowsApi();
    return new (std::nothrow) D_SoundConvertMFByteStream(stream, length);
}

HRESULT StartByteStreamReadWorker(D_SoundConvertMFByteStream* stream) {
    return stream ? stream->StartReadWorker() : E_FAIL;
}

int GetLiveMFByteStreamCount() { return int(g_liveByteStreams); }

HRESULT D_SoundConvertMFByteStream::StartReadWorker() {
    // A running worker is kept; after Close has cleared worker_, a new one can be started.
    if (worker_) return S_OK;
    // Auto-reset: each signal wakes the worker once and needs no reset.
    event_ = WinApi.CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event_) return E_FAIL;
    // Both flags are cleared before the thread exists; a stop left from an earlier Close would end
    // the new worker at once.
    stopRequested_ = 0;
    workerEnded_ = 0;
    worker_ = WinApi.CreateThread(nullptr, 0, &WorkerEntry, this, 0, nullptr);
    if (!worker_) {
        WinApi.CloseHandle(event_);
        event_ = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

DWORD WINAPI D_SoundConvertMFByteStream::WorkerEntry(void* self) {
    static_cast<D_SoundConvertMFByteStream*>(self)->RunWorker();
    return 0;
}

void D_SoundConvertMFByteStream::RunWorker() {
    for (;;) {
        DWORD wait;
        // Leaves on a signal, on a failed wait, or at the first timeout after a stop was
        // requested.
        do {
            wait = WinApi.WaitForSingleObject(event_, kWorkerPollMs);
        } while (wait == WAIT_TIMEOUT && !stopRequested_);
        EnterTrackedLock(&lock_, __FILE__, __LINE__);
        // Tested under the lock, so the request is seen complete. Anything but a signalled,
        // pending request without a stop ends the worker.
        if (wait == WAIT_OBJECT_0 && !stopRequested_ && readPending_) {
            BYTE* buffer = pendingBuffer_;
            ULONG length = pendingLength_;
            IMFAsyncResult* result = pendingResult_;
            LeaveTrackedLock(&lock_);
            ULONG got = ULONG(stream_->ops.read(buffer, 1, length, stream_->handle));
            // Stored before the callback is invoked, since the callback leads to EndRead, which
            // hands this count out.
            pendingRead_ = got;
            WinApi.MFInvokeCallback(result);
            continue;
        }
        LeaveTrackedLock(&lock_);
        // The worker's last access to the object: once Close sees this flag, the destructor may go
        // on.
        InterlockedExchange(&workerEnded_, 1);
        return;
    }
}

HRESULT D_SoundConvertMFByteStream::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (IsEqualIID(iid, kIID_IMFByteStream)) {
        *out = static_cast<IMFByteStream*>(this);
        AddRef();
        return S_OK;
    }
    // The attribute store is a separate object with its own count, so the reference is added there
    // and not to the stream.
    if (IsEqualIID(iid, kIID_IMFAttributes) && attributes_) {
        *out = attributes_;
        attributes_->AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG D_SoundConvertMFByteStream::AddRef() { return ULONG(InterlockedIncrement(&references_)); }

ULONG D_SoundConvertMFByteStream::Release() {
    LONG count = InterlockedDecrement(&references_);
    if (count == 0) {
        // An AddRef and Release pair during destruction now goes 1, 2, 1 and cannot reach zero and
        // delete a second time.
        references_ = 1;
        delete this;
    }
    return ULONG(count);
}

HRESULT D_SoundConvertMFByteStream::GetCapabilities(DWORD* capabilities) {
    if (!capabilities) return E_POINTER;
    *capabilities = MFBYTESTREAM_IS_READABLE | MFBYTESTREAM_IS_SEEKABLE;
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::GetLength(QWORD* length) {
    if (!length) return E_POINTER;
    *length = QWORD(length_);
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetLength(QWORD) { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(QWORD* position) {
    if (!position) return E_POINTER;
    LockScope scope(&lock_);
    *position = QWORD(stream_->ops.tell(stream_->handle));
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(QWORD position) {
    return Seek(msoBegin, LONGLONG(position), 0, nullptr);
}

HRESULT D_SoundConvertMFByteStream::IsEndOfStream(BOOL* atEnd) {
    if (!atEnd) return E_POINTER;
    LockScope scope(&lock_);
    *atEnd = stream_->ops.tell(stream_->handle) >= length_ ? TRUE : FALSE;
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Read(BYTE* buffer, ULONG length, ULONG* read) {
    LockScope scope(&lock_);
    if (readPending_) return E_FAIL;
    // A short read still succeeds; the caller learns of it from the count alone.
    ULONG got = length ? ULONG(stream_->ops.read(buffer, 1, length, stream_->handle)) : 0;
    if (read) *read = got;
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::BeginRead(BYTE* buffer, ULONG length, IMFAsyncCallback* callback,
                                               IUnknown* state) {
    LockScope scope(&lock_);
    if (readPending_) return E_FAIL;
    IMFAsyncResult* result = nullptr;
    // Created before any field changes, so a failure leaves the slot free.
    HRESULT hr = WinApi.MFCreateAsyncResult(nullptr, callback, state, &result);
    if (FAILED(hr)) return hr;
    if (pendingResult_) pendingResult_->Release();
    pendingResult_ = result;
    // The worker writes straight into this buffer, so it must stay valid until the read has
    // completed.
    pendingBuffer_ = buffer;
    pendingLength_ = length;
    pendingRead_ = 0;
    readPending_ = 1;
    // Signalled last, when the slot is complete; the worker takes the lock before it looks at the
    // fields.
    WinApi.SetEvent(event_);
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::EndRead(IMFAsyncResult* result, ULONG* read) {
    LockScope scope(&lock_);
    // Only the result object made by the matching BeginRead is accepted; a refused call leaves the
    // slot as it was.
    if (!readPending_ || !result || result != pendingResult_) return E_FAIL;
    if (read) *read = pendingRead_;
    pendingResult_->Release();
    pendingResult_ = nullptr;
    readPending_ = 0;
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Write(const BYTE*, ULONG, ULONG*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::BeginWrite(const BYTE*, ULONG, IMFAsyncCallback*, IUnknown*) {
    return E_NOTIMPL;
}
HRESULT D_SoundConvertMFByteStream::EndWrite(IMFAsyncResult*, ULONG*) { return E_NOTIMPL; }
HRESULT D_SoundConvertMFByteStream::Flush() { return E_NOTIMPL; }

HRESULT D_SoundConvertMFByteStream::Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD,
                                          QWORD* position) {
    if (origin != msoBegin && origin != msoCurrent) return E_INVALIDARG;
    LockScope scope(&lock_);
    // During a pending read the stream is not moved and *position is not written, although S_OK is
    // returned.
    if (readPending_) return S_OK;
    // The origin codes are 0 for the start and 1 for the current position.
    stream_->ops.seek(stream_->handle, offset, origin == msoBegin ? 0 : 1);
    if (position) *position = QWORD(stream_->ops.tell(stream_->handle));
    return S_OK;
}

HRESULT D_SoundConvertMFByteStream::Close() {
    if (!worker_) return S_OK;
    {
        // The lock is held for the flag only. The worker needs it to reach its exit, so waiting
        // below with the lock held would never end. A read already under way is waited for.
        LockScope scope(&lock_);
        stopRequested_ = 1;
    }
    while (!workerEnded_) WinApi.Sleep(kCloseWaitStepMs);
    WinApi.CloseHandle(worker_);
    worker_ = nullptr;
    if (event_) WinApi.CloseHandle(event_);
    event_ = nullptr;
    return S_OK;
}

} // namespace DuZiz
