// The Theora decoder and movie handles, on movies the project's own writer
// encodes: every frame has known colours, so a decoded frame is checked by
// its mean colour within the codec's loss.
#include "sound_movie/movie_handle.h"
#include "sound_movie/theora_decoder.h"
#include "core/clocks.h"
#include "core/handle_manager.h"
#include "core/tracked_memory.h"
#include "data/memory_stream.h"
#include "graphics/base_image.h"
#include "sound_movie/sound_decoder.h"
#include "sound_movie/sound_playback.h"
#include "sound_fixture.h"
#include "refused_resume.h"
#include "test_support.h"
#include "writers/movie_writer.h"
#include "writers/sound_writer.h"
#include <ogg/ogg.h>
#include <windows.h>
#include <tlhelp32.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

using namespace DuZiz;
using kivo_tools::Bytes;
using kivo_tools::MovieFrameColors;
using kivo_tools::MovieRgb;
using kivo_tools::TheoraMovieContent;

namespace {

constexpr int kTolerance = 16;

const MovieRgb kPalette[] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {220, 220, 40}, {40, 200, 200},
                             {200, 40, 200}, {230, 230, 230}, {90, 90, 90}, {240, 140, 20}, {120, 40, 160}};

// Frame f: left half kPalette[f], right half kPalette[9 - f].
TheoraMovieContent MovieContent(int width, int height, int frames, bool chroma444, int keyInterval, int soundMs = 0) {
    TheoraMovieContent s;
    s.width = width;
    s.height = height;
    s.chroma444 = chroma444;
    s.keyframeInterval = keyInterval;
    s.soundMs = soundMs;
    for (int f = 0; f < frames; ++f) s.frames.push_back({kPalette[f % 10], kPalette[9 - f % 10]});
    return s;
}

struct Mean {
    double r, g, b;
};

// Mean colour of x in [x0, x1), y in [y0, y1) of an X8R8G8B8 image.
Mean MeanColour(const BaseImage* image, int x0, int x1, int y0, int y1) {
    double r = 0, g = 0, b = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = static_cast<const uint8_t*>(image->pixels) + y * image->pitch + x * 4;
            b += p[0];
            g += p[1];
            r += p[2];
            ++n;
        }
    return {r / n, g / n, b / n};
}

::testing::AssertionResult Near(Mean m, MovieRgb c) {
    if (std::fabs(m.r - c.r) <= kTolerance && std::fabs(m.g - c.g) <= kTolerance &&
        std::fabs(m.b - c.b) <= kTolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "mean (" << m.r << ", " << m.g << ", " << m.b << ") expected ("
                                         << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

// Both halves of the selected frame of a picture width x height.
::testing::AssertionResult ShowsFrame(TheoraDecoder* d, int frame, int width, int height) {
    const BaseImage* image = GetTheoraFrameImage(d);
    if (image == nullptr) return ::testing::AssertionFailure() << "no image";
    auto left = Near(MeanColour(image, 2, width / 2 - 4, 2, height - 2), kPalette[frame % 10]);
    if (!left) return left << " (left half of frame " << frame << ")";
    auto right = Near(MeanColour(image, width / 2 + 4, width - 2, 2, height - 2), kPalette[9 - frame % 10]);
    if (!right) return right << " (right half of frame " << frame << ")";
    return ::testing::AssertionSuccess();
}

struct OpenDecoder {
    explicit OpenDecoder(const Bytes& bytes) {
        stream = CreateMemoryStream(bytes.data(), uint32_t(bytes.size()));
        decoder = OpenTheoraDecoder(GetMemoryStreamOps(), stream, 0, 0);
    }
    ~OpenDecoder() {
        if (decoder) CloseTheoraDecoder(decoder);
        FreeMemoryStream(stream);
    }
    MemoryStream* stream;
    TheoraDecoder* decoder;
};

class TheoraDecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeBaseImageModule(); }
};

TEST_F(TheoraDecoderTest, IndexesAndShowsEveryFrameInAnyOrder) {
    struct Case {
        int width, height, frames;
        bool chroma444;
        int keyInterval;
        int codedWidth, codedHeight;
    };
    const Case cases[] = {
        {64, 48, 10, false, 4, 64, 48},
        {50, 30, 7, true, 3, 64, 32},    // picture smaller than the coded frame; per-pixel conversion
        {72, 40, 12, false, 1, 80, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const Bytes bytes = kivo_tools::EncodeTheoraMovie(MovieContent(c.width, c.height, c.frames, c.chroma444,
                                                                c.keyInterval));
        ASSERT_FALSE(bytes.empty());
        OpenDecoder open(bytes);
        ASSERT_NE(open.decoder, nullptr);
        TheoraDecoder* d = open.decoder;
        TheoraInfo info;
        ASSERT_EQ(GetTheoraInfo(d, &info), 0);
        EXPECT_EQ(info.frameCount, c.frames);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_DOUBLE_EQ(info.framesPerSecond, 10.0);
        EXPECT_EQ(GetTheoraFrameImage(d)->width, c.codedWidth);
        EXPECT_EQ(GetTheoraFrameImage(d)->height, c.codedHeight);

        EXPECT_EQ(GetTheoraCurrentFrame(d), 0);
        EXPECT_TRUE(ShowsFrame(d, 0, c.width, c.height));
        for (int f : {5, 1, c.frames - 1, 2, 0}) {
            SetTheoraFrame(d, f);
            EXPECT_EQ(GetTheoraCurrentFrame(d), f);
            EXPECT_TRUE(ShowsFrame(d, f, c.width, c.height));
        }
        // Forward one by one through the end and round to the start.
        SetTheoraFrame(d, c.frames - 3);
        for (int step = 0, f = c.frames - 3; step < 6; ++step) {
            AdvanceTheoraFrames(d, 1);
            f = (f + 1) % c.frames;
            EXPECT_EQ(GetTheoraCurrentFrame(d), f);
            EXPECT_TRUE(ShowsFrame(d, f, c.width, c.height));
        }
        AdvanceTheoraFrames(d, 4);
        EXPECT_EQ(GetTheoraCurrentFrame(d), 7 % c.frames);
        EXPECT_TRUE(ShowsFrame(d, 7 % c.frames, c.width, c.height));
        // Out of range selections are clamped.
        SetTheoraFrame(d, c.frames + 5);
        EXPECT_EQ(GetTheoraCurrentFrame(d), c.frames - 1);
        SeekTheoraTimeUs(d, 250000);   // 10 frames a second
        EXPECT_EQ(GetTheoraCurrentFrame(d), 2);
        EXPECT_TRUE(ShowsFrame(d, 2, c.width, c.height));
    }
}

TEST_F(TheoraDecoderTest, RefusesWhatIsNotATheoraMovieAndLeavesNothing) {
    const Bytes movie = kivo_tools::EncodeTheoraMovie(MovieContent(32, 32, 3, false, 2));
    std::vector<int16_t> tone(8000, 1000);
    const Bytes notOgg = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"not Ogg", notOgg},
        {"Ogg Vorbis only", kivo_tools::EncodeOggVorbis(tone, 1, 8000, {})},
        {"headers cut short", Bytes(movie.begin(), movie.begin() + 60)},
        {"headers only", Bytes(movie.begin(), movie.begin() + 400)},
        {"just the magic", Bytes{'O', 'g', 'g', 'S'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int blocks = GetTrackedAllocCount();
        {
            OpenDecoder open(c.bytes);
            EXPECT_EQ(open.decoder, nullptr);
        }
        EXPECT_EQ(GetTrackedAllocCount(), blocks);
    }
}

// A decoding thread that Windows will not resume is asked once: the movie
// is refused and leaves nothing behind.
TEST_F(TheoraDecoderTest, AMovieWhoseThreadCannotResumeIsRefused) {
    const Bytes movie = kivo_tools::EncodeTheoraMovie(MovieContent(32, 32, 3, false, 2));
    const int blocks = GetTrackedAllocCount();
    {
        test_support::RefusedResume refused;
        OpenDecoder open(movie);
        EXPECT_EQ(open.decoder, nullptr);
        EXPECT_EQ(refused.asks(), 1);
    }
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

// The movie with every granule position of the Theora stream moved on by
// `add` (the page checksums made again).
Bytes ShiftGranules(const Bytes& in, int64_t add) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(in.size()));
    std::memcpy(buffer, in.data(), in.size());
    ogg_sync_wrote(&sync, long(in.size()));
    Bytes out;
    ogg_page page;
    int serial = -1;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (serial == -1) serial = ogg_page_serialno(&page);
        if (ogg_page_serialno(&page) == serial && ogg_page_granulepos(&page) > 0) {
            const int64_t g = ogg_page_granulepos(&page) + add;
            for (int i = 0; i < 8; ++i) page.header[6 + i] = uint8_t(g >> (8 * i));
            ogg_page_checksum_set(&page);
        }
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_sync_clear(&sync);
    return out;
}

TEST_F(TheoraDecoderTest, FarGranulePositionsDoNotGrowTheIndex) {
    // Frame 100,000 claimed on every data page (key-frame shift 6).
    const Bytes bytes = ShiftGranules(kivo_tools::EncodeTheoraMovie(MovieContent(32, 32, 6, false, 1)), int64_t(100000) << 6);
    OpenDecoder open(bytes);
    ASSERT_NE(open.decoder, nullptr);
    TheoraInfo info;
    GetTheoraInfo(open.decoder, &info);
    EXPECT_EQ(info.frameCount, 6);
    SetTheoraFrame(open.decoder, 4);
    EXPECT_TRUE(ShowsFrame(open.decoder, 4, 32, 32));
}

// The pages of an Ogg file, each whole (header and body).
std::vector<Bytes> SplitPages(const Bytes& in) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(in.size()));
    std::memcpy(buffer, in.data(), in.size());
    ogg_sync_wrote(&sync, long(in.size()));
    std::vector<Bytes> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        Bytes p(page.header, page.header + page.header_len);
        p.insert(p.end(), page.body, page.body + page.body_len);
        pages.push_back(std::move(p));
    }
    ogg_sync_clear(&sync);
    return pages;
}

// The movie followed by `pages` pages of the Theora stream holding one empty
// packet each, every page claiming a frame `jump` frames after the last.
Bytes AppendJumpPages(Bytes file, int pages, int jump) {
    int serial = -1;
    int64_t granule = 0;
    for (const Bytes& p : SplitPages(file)) {
        const uint32_t s = uint32_t(p[14]) | uint32_t(p[15]) << 8 | uint32_t(p[16]) << 16 | uint32_t(p[17]) << 24;
        if (serial == -1) serial = int(s);
        int64_t g = 0;
        for (int i = 0; i < 8; ++i) g |= int64_t(p[6 + i]) << (8 * i);
        if (int(s) == serial && g > granule) granule = g;
    }
    int64_t frame = (granule >> 6) + (granule & 63);   // key-frame shift 6
    for (int k = 0; k < pages; ++k) {
        frame += jump;
        Bytes p(28, 0);
        std::memcpy(p.data(), "OggS", 4);
        for (int i = 0; i < 8; ++i) p[size_t(6 + i)] = uint8_t((frame << 6) >> (8 * i));
        for (int i = 0; i < 4; ++i) p[size_t(14 + i)] = uint8_t(uint32_t(serial) >> (8 * i));
        for (int i = 0; i < 4; ++i) p[size_t(18 + i)] = uint8_t(uint32_t(1000 + k) >> (8 * i));
        p[26] = 1;   // one segment of 0 bytes: an empty packet
        file.insert(file.end(), p.begin(), p.end());
    }
    kivo_tools::SealOggPages(file);
    return file;
}

TEST_F(TheoraDecoderTest, SmallPagesOfFarGranulesClaimNoMoreFramesThanTheFileHasBytes) {
    // 4,000 pages of 28 bytes, each a believable 1,000 frames on: four
    // million frames from some 120 KB.
    const Bytes bytes = AppendJumpPages(kivo_tools::EncodeTheoraMovie(MovieContent(32, 32, 3, false, 1)), 4000, 1000);
    OpenDecoder open(bytes);
    ASSERT_NE(open.decoder, nullptr);
    TheoraInfo info;
    GetTheoraInfo(open.decoder, &info);
    EXPECT_GE(info.frameCount, 3);
    EXPECT_LE(int64_t(info.frameCount), int64_t(bytes.size()));
    SetTheoraFrame(open.decoder, 2);
    EXPECT_TRUE(ShowsFrame(open.decoder, 2, 32, 32));
}

// A movie damaged in one of the ways a broken download or a careless tool
// damages one; most keep the page checksums good, so that the headers and
// pictures themselves are wrong instead of whole pages being dropped.
// `pages` are the pages of `original`.
Bytes DamageMovie(std::mt19937& rng, const Bytes& original, std::vector<Bytes> pages) {
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    Bytes file;
    const int kind = int(pick(6));
    if (kind == 0) {   // bytes changed with the checksums left as they were
        file = original;
        for (int k = 0, n = 1 + int(pick(4)); k < n; ++k) file[pick(file.size())] = uint8_t(rng());
        return file;
    }
    if (kind == 5) {
        file = original;
        file.resize(pick(file.size()));
        return file;
    }
    // The first pages hold the headers: damage them more often.
    Bytes& p = pages[pick(2) ? pick(std::min<size_t>(pages.size(), 3)) : pick(pages.size())];
    const size_t body = 27 + size_t(p[26]);
    switch (kind) {
    case 1:   // body bytes
        for (int k = 0, n = 1 + int(pick(4)); k < n && p.size() > body; ++k)
            p[body + pick(std::min<size_t>(p.size() - body, pick(2) ? 48 : p.size()))] = uint8_t(rng());
        break;
    case 2: {   // a header or picture field set to an extreme
        static const uint32_t kValues[] = {0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFF, 1, 0x1000};
        if (p.size() >= body + 4) {
            const size_t at = body + pick(std::min<size_t>(p.size() - body - 3, 42));
            const uint32_t v = kValues[pick(std::size(kValues))];
            for (int k = 0; k < 4; ++k) p[at + size_t(k)] = uint8_t(v >> (8 * (3 - k)));
        }
        break;
    }
    case 3: {   // granule position, flags, serial or sequence number
        static const int kFields[] = {5, 6, 13, 14, 18};
        const int at = kFields[pick(std::size(kFields))];
        for (int k = 0; k < (at == 5 ? 1 : 4); ++k) p[size_t(at + k)] = uint8_t(rng());
        break;
    }
    default:   // a page lost, repeated or moved
        if (pick(2)) {
            pages.erase(pages.begin() + ptrdiff_t(pick(pages.size())));
        } else {
            const Bytes copy = pages[pick(pages.size())];
            pages.insert(pages.begin() + ptrdiff_t(pick(pages.size() + 1)), copy);
        }
        break;
    }
    for (const Bytes& q : pages) file.insert(file.end(), q.begin(), q.end());
    kivo_tools::SealOggPages(file);
    return file;
}

// Damaged movies must be refused, or open with at least one frame and show
// any frame asked for, in bounded time, with nothing of the decoder left
// behind. The start value is fixed; KIVO_LONG_MUTATION runs ten times as
// many.
TEST_F(TheoraDecoderTest, DamagedMoviesAreRefusedOrShowEveryFrame) {
    const Bytes originals[] = {
        kivo_tools::EncodeTheoraMovie(MovieContent(32, 32, 5, false, 2)),
        kivo_tools::EncodeTheoraMovie(MovieContent(48, 32, 4, true, 3)),
        kivo_tools::EncodeTheoraMovie(MovieContent(40, 24, 6, false, 4, 600)),
    };
    std::vector<std::vector<Bytes>> split;
    for (const Bytes& b : originals) {
        ASSERT_FALSE(b.empty());
        split.push_back(SplitPages(b));
        ASSERT_GE(split.back().size(), 3u);
    }
    const char* longRun = std::getenv("KIVO_LONG_MUTATION");
    const int runs = longRun && *longRun ? 4000 : 400;
    std::mt19937 rng(20261215);
    int opened = 0;
    for (int i = 0; i < runs; ++i) {
        const size_t which = rng() % std::size(originals);
        const Bytes file = DamageMovie(rng, originals[which], split[which]);
        SCOPED_TRACE(testing::Message() << "case " << i);
        const int blocks = GetTrackedAllocCount();
        const DWORD start = GetTickCount();
        {
            OpenDecoder open(file);
            if (open.decoder) {
                ++opened;
                TheoraInfo info;
                ASSERT_EQ(GetTheoraInfo(open.decoder, &info), 0);
                ASSERT_GT(info.frameCount, 0);
                // A damaged granule position may claim frames a packet skips,
                // up to the jump the index believes.
                ASSERT_LE(info.frameCount, 64 * 1001);
                for (int frame : {info.frameCount - 1, 0, int(rng() % unsigned(info.frameCount))}) {
                    SetTheoraFrame(open.decoder, frame);
                    const BaseImage* image = GetTheoraFrameImage(open.decoder);
                    ASSERT_NE(image, nullptr);
                    ASSERT_NE(image->pixels, nullptr);
                }
                AdvanceTheoraFrames(open.decoder, 1 + int(rng() % 3));
                ASSERT_NE(GetTheoraFrameImage(open.decoder), nullptr);
            }
        }
        ASSERT_EQ(GetTrackedAllocCount(), blocks);
        ASSERT_LT(GetTickCount() - start, 5000u);
    }
    std::printf("%d damaged movies: %d opened\n", runs, opened);
}

// The movie with the three reserved bits of every key frame's header set,
// which the decoder refuses: none of its pictures can be decoded.
Bytes BreakKeyFrames(Bytes file) {
    for (size_t at = 0; at + 27 <= file.size();) {
        const size_t segments = file[at + 26];
        size_t packet = at + 27 + segments;
        bool start = (file[at + 5] & 1) == 0;   // not the tail of a packet begun before
        for (size_t i = 0; i < segments; ++i) {
            const size_t lace = file[at + 27 + i];
            // A Theora data packet: type bit clear; a key frame: frame-type bit clear.
            if (start && lace >= 2 && (file[packet] & 0xC0) == 0)
                file[packet + 1] = uint8_t((file[packet + 1] & 0x0F) | 0x70);
            packet += lace;
            start = lace < 255;   // a lace of 255 continues the packet
        }
        at = packet;
    }
    kivo_tools::SealOggPages(file);
    return file;
}

// The decoder's output picture is only set once it has taken a packet;
// asking for it before reads whatever the library's memory held. A movie
// whose every picture is refused opens and shows its black frame, however
// often it is opened.
TEST_F(TheoraDecoderTest, AMovieWithNoDecodablePictureShowsBlack) {
    const Bytes movie = BreakKeyFrames(kivo_tools::EncodeTheoraMovie(MovieContent(32, 32, 3, false, 1)));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        {   // leave a decoded movie's memory behind for the next one
            OpenDecoder good(kivo_tools::EncodeTheoraMovie(MovieContent(32, 32, 2, false, 1)));
            ASSERT_NE(good.decoder, nullptr);
            ASSERT_TRUE(ShowsFrame(good.decoder, 0, 32, 32));
        }
        OpenDecoder open(movie);
        ASSERT_NE(open.decoder, nullptr);
        for (int frame : {2, 0, 1}) {
            SetTheoraFrame(open.decoder, frame);
            const BaseImage* image = GetTheoraFrameImage(open.decoder);
            ASSERT_NE(image, nullptr);
            const Mean m = MeanColour(image, 0, 32, 0, 32);
            ASSERT_EQ(m.r + m.g + m.b, 0.0) << "frame " << frame;
        }
    }
}

int CountOwnThreads() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 e{};
    e.dwSize = sizeof(e);
    int n = 0;
    for (BOOL ok = Thread32First(snap, &e); ok; ok = Thread32Next(snap, &e))
        if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    CloseHandle(snap);
    return n;
}

class MovieHandleTest : public sound_test::SoundSystemTest {
protected:
    void SetUp() override {
        SoundSystemTest::SetUp();
        InitializeBaseImageModule();
        InitSoundDecoding();
        ASSERT_EQ(InitMovieSystem(), 0);
    }
    void TearDown() override {
        TermMovieSystem();
        SoundSystemTest::TearDown();
    }
    int OpenMemory(const Bytes& bytes) {
        int w = 0, h = 0;
        return OpenMovieHandle(-1, nullptr, nullptr, bytes.data(), int(bytes.size()), &w, &h, 0, nullptr, 0);
    }
    static const Bytes& Silent() {
        static const Bytes bytes = kivo_tools::EncodeTheoraMovie(MovieContent(64, 48, 10, false, 4));
        return bytes;
    }
};

TEST_F(MovieHandleTest, ClockSelectsTheFrameAndEndsOrLoops) {
    struct Case {
        int playType;
        double rate;
        int64_t elapsedUs;
        int frame;
        int playing;
    };
    const Case cases[] = {
        {1, 1.0, 350000, 3, 1},
        {1, 1.0, 3000000, 9, 0},    // clamped to the last frame, then the end
        {3, 1.0, 1350000, 3, 1},    // 13 mod 10
        {3, 1.0, 990000, 9, 1},
        {1, 2.0, 200000, 4, 1},     // twice as fast
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.playType << " at " << c.elapsedUs);
        const int h = OpenMemory(Silent());
        ASSERT_GE(h, 0);
        MovieHandle* m = GetMovieRecord(h);
        EXPECT_EQ(GetMovieFrameCount(h), 10);
        EXPECT_EQ(GetMovieFrameTimeUs(h), 100000);
        EXPECT_EQ(m->totalTimeMs, 1000);
        EXPECT_EQ(m->sound, -1);
        EXPECT_EQ(GetMoviePlayState(h), 0);
        SetMoviePlaybackRate(h, c.rate);
        ASSERT_EQ(PlayMovieHandle(h, c.playType, 0), 0);
        EXPECT_EQ(GetMoviePlayState(h), 1);
        const int64_t start = m->lastClock;
        AdvanceTheoraMovieAt(m, start + c.elapsedUs);
        AdvanceTheoraMovieAt(m, start + c.elapsedUs);
        EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), c.frame);
        EXPECT_EQ(m->playing, c.playing);
        EXPECT_EQ(m->paused, 1 - c.playing);
        EXPECT_TRUE(ShowsFrame(m->decoder, c.frame, 64, 48));
        EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
    }
}

TEST_F(MovieHandleTest, SeekLandsOnTheFrameAndRefusesTheEnd) {
    const int h = OpenMemory(Silent());
    ASSERT_GE(h, 0);
    MovieHandle* m = GetMovieRecord(h);
    EXPECT_EQ(SeekMovieHandle(h, 1000), -1);
    EXPECT_EQ(SeekMovieHandle(h, 550), 0);
    EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 5);
    EXPECT_EQ(m->elapsed, 500000);
    EXPECT_TRUE(ShowsFrame(m->decoder, 5, 64, 48));
    // Playing on from there.
    PlayMovieHandle(h, 1, 0);
    EXPECT_EQ(m->elapsed, 500000);
    AdvanceTheoraMovieAt(m, m->lastClock + 200000);
    EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 7);
    EXPECT_EQ(DeleteHandle(h, 0, 0), 0);
    EXPECT_EQ(SeekMovieHandle(h, 0), -1);
    EXPECT_EQ(GetMoviePlayState(h), -1);
}

// The position a movie reports is its frame's start in whole milliseconds,
// rounded down; a seek to that position lands on that frame again, so that
// a paused movie put back where it was (a loaded save, the settings applied
// again after a restore of the graphics device) shows the same frame.
TEST_F(MovieHandleTest, SeekToTheReportedPositionKeepsTheFrame) {
    struct Case {
        int numerator, denominator;
    };
    const Case cases[] = {{30, 1}, {60, 1}, {24, 1}, {30000, 1001}, {10, 1}};
    for (const Case& c : cases) {
        TheoraMovieContent content = MovieContent(32, 16, 10, false, 2);
        content.fpsNumerator = c.numerator;
        content.fpsDenominator = c.denominator;
        const int h = OpenMemory(kivo_tools::EncodeTheoraMovie(content));
        ASSERT_GE(h, 0);
        MovieHandle* m = GetMovieRecord(h);
        for (int frame = 0; frame < 10; ++frame) {
            SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " fps, frame " << frame);
            ASSERT_EQ(SetTheoraFrame(m->decoder, frame), 0);
            const int ms = GetMovieTimeMs(h);
            ASSERT_EQ(SeekMovieHandle(h, ms), 0);
            EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), frame) << "sought to " << ms << " ms";
        }
        DeleteHandle(h, 0, 0);
    }
}

// A frame rate so low (one frame a billion seconds) that the movie's times
// leave the int range: the length and the position stop at its end instead
// of turning negative, so the first frame can still be sought.
TEST_F(MovieHandleTest, TimesBeyondTheIntRangeStopAtItsEnd) {
    TheoraMovieContent content = MovieContent(32, 16, 2, false, 1);
    content.fpsDenominator = 1000000000;
    const int h = OpenMemory(kivo_tools::EncodeTheoraMovie(content));
    ASSERT_GE(h, 0);
    MovieHandle* m = GetMovieRecord(h);
    EXPECT_EQ(m->totalTimeMs, INT_MAX);
    EXPECT_EQ(SeekMovieHandle(h, 0), 0);
    EXPECT_EQ(SeekMovieHandle(h, INT_MAX - 1), 0);
    EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 0);
    EXPECT_EQ(GetMovieTimeMs(h), 0);
    ASSERT_EQ(SetTheoraFrame(m->decoder, 1), 0);
    EXPECT_EQ(GetMovieTimeMs(h), INT_MAX);
    DeleteHandle(h, 0, 0);
}

// The clock set by a seek or a play must lie in the frame shown, else the
// next advance, coming at once, finds the frame before it and takes it for
// a wrap (sound from the top, the whole movie decoded to get back).
TEST_F(MovieHandleTest, PlayAfterASeekStaysOnTheFrameAtAnyRate) {
    struct Case {
        int numerator, denominator, seekMs;
    };
    const Case cases[] = {{30, 1, 40}, {60, 1, 20}, {30000, 1001, 40}, {30000, 1001, 110}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " fps, seek " << c.seekMs);
        TheoraMovieContent content = MovieContent(64, 48, 6, false, 1);
        content.fpsNumerator = c.numerator;
        content.fpsDenominator = c.denominator;
        const int h = OpenMemory(kivo_tools::EncodeTheoraMovie(content));
        ASSERT_GE(h, 0);
        MovieHandle* m = GetMovieRecord(h);
        ASSERT_EQ(SeekMovieHandle(h, c.seekMs), 0);
        const int frame = GetTheoraCurrentFrame(m->decoder);
        ASSERT_GT(frame, 0);
        ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
        AdvanceTheoraMovieAt(m, m->lastClock);
        EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), frame);
        EXPECT_EQ(m->frameChanged, 0);
        EXPECT_TRUE(ShowsFrame(m->decoder, frame, 64, 48));
        DeleteHandle(h, 0, 0);
    }
}

// A pause stops the sound where the clock stands; the play after it goes
// on from there, not from the start of the frame shown, so pauses do not
// put the picture behind its sound.
TEST_F(MovieHandleTest, PlayAfterAPauseGoesOnWhereThePauseStopped) {
    const int h = OpenMemory(Silent());
    ASSERT_GE(h, 0);
    MovieHandle* m = GetMovieRecord(h);
    ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
    for (int pause = 1; pause <= 3; ++pause) {
        SCOPED_TRACE(testing::Message() << "pause " << pause);
        // 150 ms of play, then a pause: a frame and a half each time.
        m->lastClock = GetMicrosecondCount() - 150000;
        ASSERT_EQ(PauseMovieHandle(h, 0), 0);
        EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 3 * pause / 2);
        ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
    }
    // 450 ms played; 60 ms more reach the frame of 510 ms.
    AdvanceTheoraMovieAt(m, m->lastClock + 60000);
    EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 5);
    DeleteHandle(h, 0, 0);
}

TEST_F(MovieHandleTest, SeekWhilePausedMovesTheSoundWithThePicture) {
    const int h = OpenMemory(kivo_tools::EncodeTheoraMovie(MovieContent(64, 48, 10, false, 4, 900)));
    ASSERT_GE(h, 0);
    MovieHandle* m = GetMovieRecord(h);
    ASSERT_NE(m->sound, -1);
    ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
    ASSERT_EQ(PauseMovieHandle(h, 0), 0);
    ASSERT_EQ(SeekMovieHandle(h, 500), 0);
    EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 5);
    EXPECT_NEAR(double(GetSoundPositionMs(m->sound)), 500, 2);
    ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
    EXPECT_EQ(IsSoundHandlePlaying(m->sound), 1);
    EXPECT_NEAR(double(GetSoundPositionMs(m->sound)), 500, 2);
    DeleteHandle(h, 0, 0);
}

// A movie whose sound ends before its picture, sought past the sound's
// end: the sound stays silent from there on, paused or playing, and does
// not go on from where it stood (a save loaded in the movie's silent tail
// seeks a freshly opened movie there).
TEST_F(MovieHandleTest, SeekPastTheSoundsEndLeavesTheSoundAtItsEnd) {
    const Bytes bytes = kivo_tools::EncodeTheoraMovie(MovieContent(64, 48, 10, false, 4, 500));
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "paused");
        const int h = OpenMemory(bytes);
        ASSERT_GE(h, 0);
        MovieHandle* m = GetMovieRecord(h);
        ASSERT_NE(m->sound, -1);
        ASSERT_EQ(m->soundLonger, 0);
        if (playing) {
            ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
            ASSERT_EQ(SeekMovieHandle(h, 200), 0);
            EXPECT_NEAR(double(GetSoundPositionMs(m->sound)), 200, 2);
        }
        ASSERT_EQ(SeekMovieHandle(h, 800), 0);
        EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 8);
        ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
        EXPECT_NEAR(double(GetSoundPositionMs(m->sound)), double(m->soundLengthMs), 2);
        DeleteHandle(h, 0, 0);
    }
}

TEST_F(MovieHandleTest, SystemResumeRestartsOnlyMoviesThatWerePlaying) {
    struct Case {
        const char* name;
        bool userPauseBeforeSystem;
        bool userPauseAfterSystem;
        int playingAfterResume;
    };
    const Case cases[] = {
        {"system pause only", false, false, 1},
        {"user pause while system-paused", false, true, 1},
        {"user pause first", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int h = OpenMemory(Silent());
        ASSERT_GE(h, 0);
        PlayMovieHandle(h, 3, 0);
        if (c.userPauseBeforeSystem) PauseMovieHandle(h, 0);
        EXPECT_EQ(PauseAllMovies(), 0);
        if (c.userPauseAfterSystem) PauseMovieHandle(h, 0);
        EXPECT_EQ(GetMovieRecord(h)->paused, 1);
        EXPECT_EQ(ResumeAllMovies(), 0);
        EXPECT_EQ(GetMoviePlayState(h), c.playingAfterResume);
        EXPECT_EQ(GetMovieRecord(h)->paused, 1 - c.playingAfterResume);
        DeleteHandle(h, 0, 0);
    }
}

// A movie on its last frame while its longer sound plays on is not over: a
// pause there (the window losing the focus, say) keeps it, and the resume
// plays the rest of the sound.
TEST_F(MovieHandleTest, PauseWhileTheSoundOutlastsThePictureKeepsTheMovie) {
    const Bytes bytes = kivo_tools::EncodeTheoraMovie(MovieContent(64, 48, 10, false, 4, 1500));
    for (const bool system : {true, false}) {
        SCOPED_TRACE(system ? "system pause" : "user pause");
        const int h = OpenMemory(bytes);
        ASSERT_GE(h, 0);
        MovieHandle* m = GetMovieRecord(h);
        ASSERT_EQ(m->soundLonger, 1);
        ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
        m->elapsed = 1200000;
        m->lastClock = GetMicrosecondCount();
        AdvanceMovieFrame(h);
        ASSERT_EQ(GetTheoraCurrentFrame(m->decoder), 9);
        ASSERT_EQ(IsSoundHandlePlaying(m->sound), 1);
        ASSERT_EQ(m->playing, 1);
        if (system) {
            ASSERT_EQ(PauseAllMovies(), 0);
            EXPECT_EQ(GetMoviePlayState(h), 1);
            ASSERT_EQ(ResumeAllMovies(), 0);
        } else {
            ASSERT_EQ(PauseMovieHandle(h, 0), 0);
            EXPECT_EQ(GetMoviePlayState(h), 0);
            ASSERT_EQ(PlayMovieHandle(h, 1, 0), 0);
        }
        EXPECT_EQ(GetMoviePlayState(h), 1);
        EXPECT_EQ(IsSoundHandlePlaying(m->sound), 1);
        DeleteHandle(h, 0, 0);
    }
}

TEST_F(MovieHandleTest, SoundFromTheFileKeepsTheMovieGoingUntilItStops) {
    const Bytes bytes = kivo_tools::EncodeTheoraMovie(MovieContent(64, 48, 10, false, 4, 1500));
    {
        std::ofstream out("sound.ogv", std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    int w = 0, h = 0;
    const int movie = OpenMovieHandle(-1, nullptr, L"sound.ogv", nullptr, 0, &w, &h, 0, nullptr, 0);
    ASSERT_GE(movie, 0);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    MovieHandle* m = GetMovieRecord(movie);
    ASSERT_NE(m->sound, -1);
    EXPECT_NEAR(double(m->soundLengthMs), 1500, 60);
    EXPECT_EQ(m->soundFrequency, 22050);
    EXPECT_EQ(m->soundLonger, 1);
    SetMoviePlaybackRate(movie, 2.0);
    EXPECT_EQ(GetSoundFrequency(m->sound), 44100);
    SetMoviePlaybackRate(movie, 21474836.47);   // 2147483647 percent
    EXPECT_EQ(GetSoundFrequency(m->sound), INT32_MAX);
    SetMoviePlaybackRate(movie, 1.0);
    PlayMovieHandle(movie, 1, 0);
    EXPECT_EQ(IsSoundHandlePlaying(m->sound), 1);
    AdvanceTheoraMovieAt(m, m->lastClock + 1200000);
    AdvanceTheoraMovieAt(m, m->lastClock);
    EXPECT_EQ(GetTheoraCurrentFrame(m->decoder), 9);
    EXPECT_EQ(m->playing, 1);   // the sound still plays
    StopSoundHandle(m->sound);
    AdvanceTheoraMovieAt(m, m->lastClock);
    EXPECT_EQ(m->playing, 0);
    const int sound = m->sound;
    DeleteHandle(movie, 0, 0);
    EXPECT_EQ(IsSoundHandlePlaying(sound), -1);   // the movie's sound goes with it
    std::remove("sound.ogv");
}

TEST_F(MovieHandleTest, HundredMoviesLeaveNoThreadOrMemoryBehind) {
    const int threads = CountOwnThreads();
    const int blocks = GetTrackedAllocCount();
    for (int i = 0; i < 100; ++i) {
        const int h = OpenMemory(Silent());
        ASSERT_GE(h, 0);
        PlayMovieHandle(h, 3, 0);
        AdvanceMovieFrame(h);
        ASSERT_EQ(DeleteHandle(h, 0, 0), 0);
    }
    // A thread that has been told to end may still be on its way out (a
    // loaded machine): give the count up to a minute to come back.
    test_support::WaitUntil([&] { return CountOwnThreads() <= threads; });
    EXPECT_EQ(CountOwnThreads(), threads);
    EXPECT_EQ(GetTrackedAllocCount(), blocks);
}

TEST_F(MovieHandleTest, DataNoPlayerAcceptsIsRefused) {
    const Bytes junk(300, 0x5A);
    EXPECT_EQ(OpenMemory(junk), -1);
    int w = 0, h = 0;
    EXPECT_EQ(OpenMovieHandle(-1, nullptr, L"missing.ogv", nullptr, 0, &w, &h, 0, nullptr, 0), -1);
    EXPECT_EQ(GetMovieRecord(12345), nullptr);
}

} // namespace

