// The Media Foundation movie player behind a fake source reader (the
// platform here has no video decoders): the frames it reads, its clock,
// seeking, and the temporary copy of a movie the reader cannot open by
// its path.
#include "sound_movie/movie_platform.h"
#include "core/clocks.h"
#include "core/win_api.h"
#include "sound_movie/movie_handle.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_decoder.h"
#include "sound_movie/sound_playback.h"
#include "sound_fixture.h"
#include "core/library.h"
#include "core/window.h"
#include "core/window_neighbours.h"
#include "graphics/gpu/d3d11_hardware.h"
#include "graphics/gpu/d3d11_simple_blit.h"
#include "graphics/gpu/device_dispatch.h"
#include "graphics/gpu/gpu_filter.h"
#include "graphics/gpu/graphics_device.h"
#include "graphics/graph/graph_handle.h"
#include "graphics/graph/graphics_startup.h"
#include "test_window.h"
#include "writers/sound_writer.h"
#include <climits>
#include <fstream>
#include <string>
#include <vector>

using namespace DuZiz;

namespace {

constexpr int kWidth = 16, kHeight = 8, kFrames = 10;
constexpr int64_t kFrameTime = 1000000;   // 100-ns units at 10 frames a second
// The reader's frame rate (10 frames a second unless a test changes it)
// and its frame time in 100-ns units.
uint32_t g_rateNumerator = 10, g_rateDenominator = 1;
int64_t ReaderFrameTime() { return int64_t(g_rateDenominator) * 10000000 / g_rateNumerator; }

// Frame f: every luma sample 40 + 20 f, neutral chroma.
uint8_t Luma(int f) { return uint8_t(40 + 20 * f); }
// What the studio-range conversion makes of it (a grey).
int Grey(int f) { return std::min(255, std::max(0, int((Luma(f) - 16) * 1.164 + 0.5))); }

// The program links without the platform's identifier libraries.
constexpr GUID kFrameSize = {0x1652c33d, 0xd6b2, 0x4012, {0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d}};
constexpr GUID kFrameRate = {0xc459a2e8, 0x3d2c, 0x4e44, {0xb1, 0x32, 0xfe, 0xe5, 0x15, 0x6c, 0x7b, 0xb0}};

using CreateSampleFn = HRESULT(WINAPI*)(IMFSample**);
using CreateBufferFn = HRESULT(WINAPI*)(DWORD, IMFMediaBuffer**);

class FakeReader final : public IMFSourceReader {
public:
    ULONG refs = 1;
    int next = 0;
    IMFMediaType* type = nullptr;
    STDMETHODIMP QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG r = --refs;
        if (r == 0) {
            if (type) type->Release();
            delete this;
        }
        return r;
    }
    STDMETHODIMP GetStreamSelection(DWORD, BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP SetStreamSelection(DWORD, BOOL) override { return S_OK; }
    STDMETHODIMP GetNativeMediaType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    STDMETHODIMP GetCurrentMediaType(DWORD, IMFMediaType** out) override {
        if (type == nullptr) {
            WinApi.MFCreateMediaType(&type);
            type->SetUINT64(kFrameSize, (uint64_t(kWidth) << 32) | kHeight);
            type->SetUINT64(kFrameRate, (uint64_t(g_rateNumerator) << 32) | g_rateDenominator);
        }
        type->AddRef();
        *out = type;
        return S_OK;
    }
    STDMETHODIMP SetCurrentMediaType(DWORD, DWORD*, IMFMediaType*) override { return S_OK; }
    STDMETHODIMP SetCurrentPosition(REFGUID, REFPROPVARIANT position) override {
        next = int(position.hVal.QuadPart / ReaderFrameTime());
        return S_OK;
    }
    STDMETHODIMP ReadSample(DWORD, DWORD, DWORD* index, DWORD* flags, LONGLONG* time, IMFSample** out) override {
        *index = 0;
        *flags = 0;
        *out = nullptr;
        if (next >= kFrames) {
            *flags = MF_SOURCE_READERF_ENDOFSTREAM;
            return S_OK;
        }
        static auto createSample =
            reinterpret_cast<CreateSampleFn>(
                reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryW(L"mfplat.dll"), "MFCreateSample")));
        static auto createBuffer =
            reinterpret_cast<CreateBufferFn>(
                reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryW(L"mfplat.dll"), "MFCreateMemoryBuffer")));
        // Packed IYUV: Y, then U and V of (w / 2) x (h / 2).
        const DWORD size = kWidth * kHeight * 3 / 2;
        IMFMediaBuffer* buffer = nullptr;
        createBuffer(size, &buffer);
        BYTE* data = nullptr;
        buffer->Lock(&data, nullptr, nullptr);
        std::memset(data, Luma(next), kWidth * kHeight);
        std::memset(data + kWidth * kHeight, 128, size - kWidth * kHeight);
        buffer->Unlock();
        buffer->SetCurrentLength(size);
        IMFSample* sample = nullptr;
        createSample(&sample);
        sample->AddBuffer(buffer);
        buffer->Release();
        *time = next * ReaderFrameTime();
        sample->SetSampleTime(*time);
        ++next;
        *out = sample;
        return S_OK;
    }
    STDMETHODIMP Flush(DWORD) override { return S_OK; }
    STDMETHODIMP GetServiceForStream(DWORD, REFGUID, REFIID, LPVOID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPresentationAttribute(DWORD, REFGUID, PROPVARIANT* value) override {
        value->vt = VT_UI8;
        value->uhVal.QuadPart = kFrames * ReaderFrameTime();
        return S_OK;
    }
};

// The reader opens only paths that pass `accept`; every path asked for is kept.
std::vector<std::wstring> g_paths;
bool (*g_accept)(const std::wstring&) = nullptr;

HRESULT WINAPI FakeCreateReader(LPCWSTR url, IMFAttributes*, IMFSourceReader** out) {
    g_paths.push_back(url);
    *out = nullptr;
    if (!g_accept(url)) return E_FAIL;
    *out = new FakeReader;
    return S_OK;
}

int CountTempCopies() {
    wchar_t pattern[MAX_PATH];
    GetTempPathW(MAX_PATH, pattern);
    wcscat(pattern, L"tmp*");
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileW(find, &data));
    FindClose(find);
    return n;
}

bool IsTempCopy(const std::wstring& path) { return path.find(L"\\tmp") != std::wstring::npos; }

class PlatformMovieTest : public sound_test::SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        InitializeBaseImageModule();
        InitSoundDecoding();
        ASSERT_EQ(InitMovieSystem(), 0);
        EnsureWindowsApi();
        ASSERT_NE(WinApi.MFCreateMediaType, nullptr);
        std::ofstream("clip.mp4", std::ios::binary) << std::string(5000, 'x');
        g_paths.clear();
    }
    void TearDown() override {
        TermMovieSystem();
        std::remove("clip.mp4");
        SoundSystemTest::TearDown();
    }
    int Open() {
        int w = 0, h = 0;
        return OpenMovieHandle(-1, nullptr, L"clip.mp4", nullptr, 0, &w, &h, 0, nullptr, 0);
    }
    // The grey of the frame image's first pixel.
    static int ShownGrey(MovieHandle* m) { return static_cast<const uint8_t*>(m->frameSource->pixels)[1]; }
    // The table is filled before its slot is replaced.
    int tableFilled_ = (EnsureWindowsApi(), 0);
    WinApiSlotOverride<decltype(WinApi.MFCreateSourceReaderFromURL)> reader_{WinApi.MFCreateSourceReaderFromURL,
                                                                            &FakeCreateReader};
};

TEST_F(PlatformMovieTest, ReadsFramesByTheClockAndSeeks) {
    g_accept = [](const std::wstring&) { return true; };
    const int h = Open();
    ASSERT_GE(h, 0);
    MovieHandle* m = GetMovieRecord(h);
    EXPECT_EQ(m->theora, 0);
    EXPECT_EQ(m->width, kWidth);
    EXPECT_EQ(m->height, kHeight);
    EXPECT_EQ(GetMovieFrameCount(h), kFrames);
    EXPECT_EQ(GetMovieFrameTimeUs(h), 100000);
    EXPECT_NEAR(ShownGrey(m), Grey(0), 1);
    ASSERT_EQ(g_paths.size(), 1u);
    EXPECT_EQ(g_paths[0], L"clip.mp4");

    PlayMovieHandle(h, 1, 0);
    PlatformMovie& p = m->platform;
    // The advance adds the clock's few microseconds since lastClock to the
    // elapsed time set here.
    for (int frame : {1, 4}) {
        p.elapsed = frame * 100000 + 1000;
        p.lastClock = GetMicrosecondCount();
        AdvanceMovieFrame(h);
        EXPECT_EQ(p.targetFrame, frame);
        EXPECT_NEAR(ShownGrey(m), Grey(frame), 1);
    }
    EXPECT_EQ(SeekMovieHandle(h, 1000), -1);   // the end
    EXPECT_EQ(SeekMovieHandle(h, 750), 0);
    EXPECT_EQ(p.targetFrame, 7);
    EXPECT_NEAR(ShownGrey(m), Grey(7), 1);
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
}

// The clock that a seek or a play sets lies in the frame shown: right
// after a seek at 29.97 frames a second the advance keeps the frame (the
// frame's time rounded down counted as the frame before, a wrap), and a
// play after a pause goes on where the pause stopped the sound.
TEST_F(PlatformMovieTest, PlayKeepsTheClockInTheFrameShown) {
    g_accept = [](const std::wstring&) { return true; };
    g_rateNumerator = 30000;
    g_rateDenominator = 1001;
    int h = Open();
    g_rateNumerator = 10;
    g_rateDenominator = 1;
    ASSERT_GE(h, 0);
    MovieHandle* m = GetMovieRecord(h);
    PlatformMovie& p = m->platform;
    ASSERT_EQ(SeekMovieHandle(h, 40), 0);
    ASSERT_EQ(p.targetFrame, 1);
    ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
    UpdatePlatformMovieAt(m, p.lastClock);
    EXPECT_EQ(p.targetFrame, 1);
    EXPECT_NEAR(ShownGrey(m), Grey(1), 1);
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);

    h = Open();
    ASSERT_GE(h, 0);
    m = GetMovieRecord(h);
    PlatformMovie& q = m->platform;
    ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
    // The second pause finds two frames due (300 ms) and shows one of them.
    for (int pause = 1; pause <= 3; ++pause) {
        SCOPED_TRACE(testing::Message() << "pause " << pause);
        q.lastClock = GetMicrosecondCount() - 150000;   // 150 ms of play
        ASSERT_EQ(PauseMovieHandle(h, 0), 0);
        EXPECT_EQ(q.targetFrame, pause);
        ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
    }
    UpdatePlatformMovieAt(m, q.lastClock + 60000);   // 410 ms
    EXPECT_EQ(q.targetFrame, 4);
    EXPECT_NEAR(ShownGrey(m), Grey(4), 1);
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
}

// Two frames due at once (an update that came late) move the picture one
// frame; both only when the last change lies 1.9 frames or more after now.
TEST_F(PlatformMovieTest, TwoFramesDueMoveOneUnlessTheLastChangeLiesAhead) {
    g_accept = [](const std::wstring&) { return true; };
    const int h = Open();
    ASSERT_GE(h, 0);
    MovieHandle* m = GetMovieRecord(h);
    PlatformMovie& p = m->platform;
    ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
    struct Case {
        int64_t lastChangeAfterNow;
        int64_t target;
    } cases[] = {{-100000, 1}, {0, 1}, {189999, 1}, {190000, 2}, {200000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastChangeAfterNow);
        ASSERT_EQ(SeekMovieHandle(h, 0), 0);
        const int64_t now = GetMicrosecondCount();
        p.lastClock = now;
        p.elapsed = 250000;   // frame 2 of 10 a second
        p.lastFrameChange = now + c.lastChangeAfterNow;
        UpdatePlatformMovieAt(m, now);
        EXPECT_EQ(p.targetFrame, c.target);
        EXPECT_NEAR(ShownGrey(m), Grey(int(c.target)), 1);
    }
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
}

// A seek to the position the movie reports keeps its frame, also where a
// frame starts within a millisecond (frame 7 at 30 frames a second reports
// 233 ms, which lies in frame 6).
TEST_F(PlatformMovieTest, SeekToTheReportedPositionKeepsTheFrame) {
    g_accept = [](const std::wstring&) { return true; };
    g_rateNumerator = 30;   // the reader's samples too
    struct Restore {
        ~Restore() { g_rateNumerator = 10; }
    } restore;
    const int h = Open();
    ASSERT_GE(h, 0);
    MovieHandle* m = GetMovieRecord(h);
    ASSERT_GE(m->platform.frameCount, kFrames - 1);   // the duration's frames, rounded down
    for (int frame = 0; frame < int(m->platform.frameCount); ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(SeekMovieHandle(h, (frame * 1000 + 29) / 30), 0);   // the frame's first whole millisecond
        ASSERT_EQ(m->platform.targetFrame, frame);
        const int ms = GetMovieTimeMs(h);
        ASSERT_EQ(SeekMovieHandle(h, ms), 0);
        EXPECT_EQ(m->platform.targetFrame, frame) << "sought to " << ms << " ms";
        EXPECT_NEAR(ShownGrey(m), Grey(frame), 1);
    }
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
}

// The reported time of a movie of a frame each 1,000 seconds stops at the
// int range past 24 days rather than wrapping to a negative time.
TEST_F(PlatformMovieTest, TimePastTheIntRangeStopsAtItsEnd) {
    g_accept = [](const std::wstring&) { return true; };
    g_rateNumerator = 1;
    g_rateDenominator = 1000;
    struct Restore {
        ~Restore() { g_rateNumerator = 10, g_rateDenominator = 1; }
    } restore;
    const int h = Open();
    ASSERT_GE(h, 0);
    MovieHandle* m = GetMovieRecord(h);
    m->platform.targetFrame = 2000;
    EXPECT_EQ(GetMovieTimeMs(h), 2000000000);
    m->platform.targetFrame = 3000;
    EXPECT_EQ(GetMovieTimeMs(h), INT_MAX);
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
}

// A movie whose frame rate has a zero on either side has no frame count,
// frame time or seek that can be worked out from it: it is refused at its
// open, like any movie the reader cannot describe, and the next movie opens.
TEST_F(PlatformMovieTest, AFrameRateWithAZeroIsRefused) {
    g_accept = [](const std::wstring&) { return true; };
    struct Restore {
        ~Restore() { g_rateNumerator = 10, g_rateDenominator = 1; }
    } restore;
    const struct {
        uint32_t numerator, denominator;
    } rates[] = {{0, 1}, {0, 0}, {30, 0}};
    for (const auto& rate : rates) {
        SCOPED_TRACE(testing::Message() << rate.numerator << "/" << rate.denominator);
        g_rateNumerator = rate.numerator;
        g_rateDenominator = rate.denominator;
        EXPECT_EQ(Open(), -1);
    }
    g_rateNumerator = 10;
    g_rateDenominator = 1;
    const int h = Open();
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetMovieFrameCount(h), kFrames);
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
}

// The movie's sound (a stream sound given to the player here: the reader is
// a stand-in) against a picture of a second: a sound ending before the
// picture waits at its end when the movie is sought past it, and a sound
// outlasting it keeps the movie going on its last frame through a pause
// of the window.
TEST_F(PlatformMovieTest, TheSoundStaysWithThePictureAcrossItsEnd) {
    g_accept = [](const std::wstring&) { return true; };
    for (const int soundMs : {500, 1500}) {
        SCOPED_TRACE(testing::Message() << soundMs << " ms of sound");
        const kivo_tools::Bytes sound =
            kivo_tools::EncodeOggVorbis(std::vector<int16_t>(size_t(22050) * soundMs / 1000, 1000), 1, 22050, {});
        const int h = Open();
        ASSERT_GE(h, 0);
        MovieHandle* m = GetMovieRecord(h);
        PlatformMovie& p = m->platform;
        SoundLoadParams params;
        InitSoundLoadParams(&params);
        params.dataType = 2;
        p.sound = CreateSoundFromImage(&params, 1, -1, sound.data(), int(sound.size()), 1, 0, nullptr);
        ASSERT_GE(p.sound, 0);
        p.soundLengthMs = GetSoundLengthMs(p.sound);
        p.soundFrequency = GetSoundFrequency(p.sound);
        if (soundMs < 1000) {
            ASSERT_EQ(SeekMovieHandle(h, 800), 0);
            ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
            EXPECT_NEAR(double(GetSoundPositionMs(p.sound)), double(p.soundLengthMs), 2);
        } else {
            ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
            p.elapsed = 1200000;
            p.lastClock = GetMicrosecondCount();
            AdvanceMovieFrame(h);
            AdvanceMovieFrame(h);
            ASSERT_EQ(p.targetFrame, kFrames - 1);
            ASSERT_EQ(IsSoundHandlePlaying(p.sound), 1);
            ASSERT_EQ(PauseAllMovies(), 0);
            ASSERT_EQ(ResumeAllMovies(), 0);
            EXPECT_EQ(GetMoviePlayState(h), 1);
            EXPECT_EQ(IsSoundHandlePlaying(p.sound), 1);
        }
        EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
    }
}

TEST_F(PlatformMovieTest, TemporaryCopyLivesWhileTheMovieIsOpen) {
    const int before = CountTempCopies();
    g_accept = &IsTempCopy;
    const int h = Open();
    ASSERT_GE(h, 0);
    ASSERT_EQ(g_paths.size(), 2u);
    EXPECT_TRUE(IsTempCopy(g_paths[1]));
    EXPECT_EQ(CountTempCopies(), before + 1);
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
    EXPECT_EQ(CountTempCopies(), before);

    // A movie that no reader opens leaves no copy behind either.
    g_accept = [](const std::wstring&) { return false; };
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(CountTempCopies(), before);
}

// The first texel of a plane graph on the Direct3D 11 device: one channel
// (R8) or two (R8G8); false when it is not such a graph.
bool ReadPlaneTexel(int graph, int channels, uint8_t* texel) {
    D3D11FilterSurface surface;
    if (graph == -1 || Graphics_D3D11_GetFilterSurface(graph, 0, &surface) < 0) return false;
    D3D11_TEXTURE2D_DESC desc = {};
    surface.texture->GetDesc(&desc);
    if (desc.Format != (channels == 1 ? DXGI_FORMAT_R8_UNORM : DXGI_FORMAT_R8G8_UNORM)) return false;
    D3D11ReadBack back = {};
    ID3D11Texture2D* staging = nullptr;
    const RECT rect = {0, 0, 1, 1};
    if (Graphics_D3D11_ReadBackTexture(surface.texture, 0, 0, &rect, &back, &staging) < 0) return false;
    std::memcpy(texel, back.pixels, size_t(channels));
    Graphics_D3D11_ReleaseReadBack(staging);
    return true;
}

// On Direct3D 11 the reader's frames go into a Y graph and a UV graph of
// half the size each way, and the RGB conversion is skipped.
TEST_F(PlatformMovieTest, FramesBecomePlaneGraphsOnDirect3D11) {
    ChangeScreenMode(160, 120, 32, 0);
    const bool window = test_support::OpenTestWindow("Movie planes test");
    g_LibrarySystem.started = 0;
    RequestHardwareRendering(1);
    SetDirect3D11Allowed(1);
    const bool graphics = window && InitializeGraphics() == 0;
    g_LibrarySystem.started = 1;
    EXPECT_TRUE(graphics);
    EXPECT_EQ(GraphicsApiType, 2);
    g_accept = [](const std::wstring&) { return true; };
    const int h = graphics && GraphicsApiType == 2 ? Open() : -1;
    EXPECT_GE(h, 0);
    if (h >= 0) {
        MovieHandle* m = GetMovieRecord(h);
        uint8_t y = 0, uv[2] = {};
        EXPECT_TRUE(ReadPlaneTexel(m->yPlaneGraph, 1, &y));
        EXPECT_TRUE(ReadPlaneTexel(m->uvPlaneGraph, 2, uv));
        EXPECT_EQ(y, Luma(0));
        EXPECT_EQ(uv[0], 128);
        EXPECT_EQ(uv[1], 128);
        int w = 0, ht = 0;
        QueryGraphSize(m->uvPlaneGraph, &w, &ht);
        EXPECT_EQ(w, kWidth / 2);
        EXPECT_EQ(ht, kHeight / 2);
        EXPECT_EQ(m->platform.rgbUpToDate, 0);

        PlayMovieHandle(h, 1, 0);
        m->platform.elapsed = 300000 + 1000;
        m->platform.lastClock = GetMicrosecondCount();
        AdvanceMovieFrame(h);
        EXPECT_EQ(m->platform.targetFrame, 3);
        EXPECT_TRUE(ReadPlaneTexel(m->yPlaneGraph, 1, &y));
        EXPECT_EQ(y, Luma(3));
        // Paused, the frame stays: a release of the device objects (which
        // marks the movie of every movie graph) empties the plane graphs,
        // and the next advance fills them again.
        ASSERT_EQ(PauseMovieHandle(h, 0), 0);
        Graphics_D3D11_ReleaseAllObjects();
        ASSERT_EQ(MarkMovieSurfaceLost(h), 0);
        Graphics_D3D11_RestoreAllObjects();
        AdvanceMovieFrame(h);
        EXPECT_EQ(m->platform.targetFrame, 3);
        EXPECT_TRUE(ReadPlaneTexel(m->yPlaneGraph, 1, &y));
        EXPECT_EQ(y, Luma(3));
        EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
    }
    g_LibrarySystem.started = 0;
    if (graphics) TerminateGraphics();
    test_support::CloseTestWindow(window);
}

TEST(MovieSampleFrameIndex, QuarterFrameEarlyCountsAsTheFrame) {
    struct Case {
        int64_t time;
        uint32_t numerator, denominator;
        int64_t frame;
    };
    const Case cases[] = {
        {1000000, 30000, 1001, 3},   // (1,000,000 + 333,666 / 4) x 122,757 / 40,960,000,000
        {0, 30000, 1001, 0},
        {2500000, 10, 1, 2},         // 0.25 s into 10 fps: frame 2, a quarter frame early still 2
        {2750000, 10, 1, 3},
    };
    for (const Case& c : cases) {
        const int64_t duration = int64_t(c.denominator) * 10000000 / c.numerator;
        EXPECT_EQ(MovieSampleFrameIndex(c.time, duration, c.numerator, c.denominator), c.frame) << c.time;
    }
}

} // namespace
