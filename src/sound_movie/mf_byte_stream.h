// D_SoundConvertMFByteStream: the library's IMFByteStream over a decoder's
// stream operations, so that a Media Foundation source reader reads files
// inside archives and file images in memory the same way as plain files.
// Readable and seekable, never writable. Asynchronous reads are served by
// a worker thread of the object's own, which polls every 16 ms so that
// Close (a flag and a wait) is seen promptly.
//
// Threads: the decoder's thread, Media Foundation's threads (methods and
// callbacks) and the worker. The object's lock guards its fields and every
// stream operation except the worker's read, which runs outside the lock
// while the pending flag is set; Read and Seek refuse to touch the stream
// while a read is pending.
// Internal to the Media Foundation decoder.
#pragma once
#include "core/tracked_lock.h"
#include "core/win_api.h"
#include "sound_movie/sound_decoder.h"

namespace DuZiz {

class D_SoundConvertMFByteStream final : public IMFByteStream {
public:
    D_SoundConvertMFByteStream(const SoundStreamAccess* stream, int64_t length);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE GetLength(QWORD* length) override;
    HRESULT STDMETHODCALLTYPE SetLength(QWORD length) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(QWORD* position) override;
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(QWORD position) override;
    HRESULT STDMETHODCALLTYPE IsEndOfStream(BOOL* atEnd) override;
    HRESULT STDMETHODCALLTYPE Read(BYTE* buffer, ULONG length, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE BeginRead(BYTE* buffer, ULONG length, IMFAsyncCallback* callback,
                                        IUnknown* state) override;
    HRESULT STDMETHODCALLTYPE EndRead(IMFAsyncResult* result, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const BYTE* buffer, ULONG length, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE BeginWrite(const BYTE* buffer, ULONG length, IMFAsyncCallback* callback,
                                         IUnknown* state) override;
    HRESULT STDMETHODCALLTYPE EndWrite(IMFAsyncResult* result, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(MFBYTESTREAM_SEEK_ORIGIN origin, LONGLONG offset, DWORD flags,
                                   QWORD* position) override;
    HRESULT STDMETHODCALLTYPE Flush() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    virtual ~D_SoundConvertMFByteStream();

    // The worker: S_OK, or E_FAIL when the event or the thread cannot be made.
    HRESULT StartReadWorker();
    bool WorkerRunning() const { return worker_ != nullptr; }

private:
    static DWORD WINAPI WorkerEntry(void* self);
    void RunWorker();

    volatile LONG references_ = 1;
    int readPending_ = 0;
    IMFAsyncResult* pendingResult_ = nullptr;
    BYTE* pendingBuffer_ = nullptr;
    ULONG pendingLength_ = 0;
    ULONG pendingRead_ = 0;
    const SoundStreamAccess* stream_;
    int64_t length_;
    IMFAttributes* attributes_ = nullptr;
    TrackedLock lock_;
    HANDLE worker_ = nullptr;
    HANDLE event_ = nullptr;
    volatile LONG stopRequested_ = 0;
    volatile LONG workerEnded_ = 0;
};

// Null when the object cannot be allocated.
D_SoundConvertMFByteStream* CreateSoundConvertMFByteStream(const SoundStreamAccess* stream, int64_t length);
HRESULT StartByteStreamReadWorker(D_SoundConvertMFByteStream* stream);
// Byte streams alive now (tests check that nothing is left behind).
int GetLiveMFByteStreamCount();

// Media Foundation is started once for the sound decoders and the movie
// player alike; the flag is set before MFStartup is called. The movie
// module's shut-down ends it.
extern int g_MediaFoundationStarted;
int ShutdownMediaFoundation();

} // namespace DuZiz
