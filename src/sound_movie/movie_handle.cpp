// Movie handles.
#include "sound_movie/movie_handle.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include "core/clocks.h"
#include "core/log.h"
#include "core/wide_arithmetic.h"
#include "core/tracked_memory.h"
#include "data/memory_stream.h"
#include "data/stream_function_table.h"
#include "sound_movie/mf_byte_stream.h"
#include "sound_movie/sound_create.h"
#include "sound_movie/sound_playback.h"
#include "sound_movie/theora_decoder.h"

namespace DuZiz {

int g_MovieSystemStarted = 0;
MovieOpenParams g_MovieOpenSettings = {0, 0, 0};

namespace {

constexpr const char* kSourceFile = "DzMovie";
constexpr int kMaxMovies = 100;

// Resolves a value to its record, or null when it is negative, of another handle type or dead. A
// call made during an asynchronous open blocks here until loading ends; the object is then looked
// up again because a failed open deletes its handle, so the earlier pointer may no longer hold.
MovieHandle* Record(int handle) {
    if (handle < 0 || ((handle >> kHandleTypeShift) & 0x1F) != kHandleTypeMovie) return nullptr;
    if (GetHandleObject(handle) == nullptr) return nullptr;
    if (IsHandleLoading(handle) && WaitHandleLoadDone(handle) < 0) return nullptr;
    return reinterpret_cast<MovieHandle*>(GetHandleObject(handle));
}

bool Loops(const MovieHandle* m) { return (m->playType & 2) != 0; }

// Frames per second scaled by 65536, as the advance counts frames.
uint64_t ScaledFps(double fps) { return uint64_t(int64_t(fps * 65536)); }

// Negative frames count as frame 0 here, since the unsigned conversion would otherwise turn them
// into huge numbers.
int64_t FrameStartUs(int frame, double fps) {
    return int64_t(MovieFrameStartUs(uint64_t(std::max(frame, 0)), ScaledFps(fps)));
}

// Whether the time a frame reports (its start in milliseconds, rounded
// down: GetMovieTimeMs) is at most `ms`.
bool FrameReportedBy(int frame, int ms, double fps) { return double(frame) * 1000.0 / fps < double(ms) + 1; }

// The frame a seek to `ms` shows: the last one that reports a time at or
// before it. A frame's start rounded down lies in the frame before (at 30
// frames a second frame 7 reports 233 ms, and 233 ms is in frame 6), so the
// time alone would put a movie sought to its own position a frame back.
int FrameSoughtTo(int ms, double fps, int count) {
    // One millisecond is added because a frame reports its start rounded down. At 30 frames a
    // second 233 ms gives 234 * 30 / 1000 = 7.02, so frame 7; the loops below only correct
    // rounding of this estimate.
    const double estimate = (double(ms) + 1) * fps / 1000.0;
    // The limits are applied while the value is still a double, since converting one beyond the
    // int range is undefined.
    int frame = estimate < 0 ? 0 : estimate > double(count - 1) ? count - 1 : int(estimate);
    while (frame > 0 && !FrameReportedBy(frame, ms, fps)) --frame;
    while (frame + 1 < count && FrameReportedBy(frame + 1, ms, fps)) ++frame;
    return frame;
}

} // namespace

// Computes elapsed * perSecond / (65536 * 1000000), rounded down. At 30 frames a second perSecond
// is 1966080, so 1000000 microseconds give frame 30. The product is held in 128 bits because a
// long play time at a high rate exceeds 64.
uint64_t MovieFrameAtUs(uint64_t elapsed, uint64_t perSecond) {
    const uint64_t divisor = 65536000000ULL;
    UInt128 scaled;
    uint64_t frame = 0;
    Divide128By64(Multiply64To128(&elapsed, &perSecond, &scaled), &divisor, &frame);
    return frame;
}

// The comparison comes before the cast because an out-of-range conversion is undefined. A NaN
// fails it and also yields INT_MAX.
int MsInIntRange(double ms) { return ms < double(INT_MAX) ? int(ms) : INT_MAX; }

// Inverse of MovieFrameAtUs. The division rounds down, so the loop steps up to the first
// microsecond that really counts as the frame: frame 1 at 30 frames a second divides to 33333,
// which still counts as frame 0, and becomes 33334. A zero rate returns 0 before it can be used as
// a divisor.
uint64_t MovieFrameStartUs(uint64_t frame, uint64_t perSecond) {
    if (frame == 0 || perSecond == 0) return 0;
    const uint64_t scale = 65536000000ULL;
    UInt128 product;
    uint64_t start = 0;
    Divide128By64(Multiply64To128(&frame, &scale, &product), &perSecond, &start);
    while (MovieFrameAtUs(start, perSecond) < frame) ++start;
    return start;
}

namespace {

// Marks the handle fields as empty with -1, the value DeleteMovieRecord tests for. It must hold
// from the start, because OpenMovieHandle deletes the record of a failed open through the same
// path.
int InitMovieRecord(HandleHeader* record) {
    auto* m = reinterpret_cast<MovieHandle*>(record);
    m->yPlaneGraph = m->uvPlaneGraph = -1;
    m->sound = -1;
    m->platform.sound = -1;
    return 0;
}

// Releases things in order of use: the decoder before the stream it reads, and the stream and the
// sound before memoryCopy, from which both were made in a memory movie. It also has to cope with a
// record that was only partly opened, hence the test before each release.
int DeleteMovieRecord(HandleHeader* record) {
    auto* m = reinterpret_cast<MovieHandle*>(record);
    if (m->yPlaneGraph != -1) DeleteHandle(m->yPlaneGraph, 0, 0);
    if (m->uvPlaneGraph != -1) DeleteHandle(m->uvPlaneGraph, 0, 0);
    m->yPlaneGraph = m->uvPlaneGraph = -1;
    ClosePlatformMovie(m);
    if (m->theora) {
        CloseTheoraDecoder(m->decoder);
        m->decoder = nullptr;
    }
    if (m->stream) {
        if (m->memoryStream) FreeMemoryStream(m->stream);
        else FileStreamClose(m->stream);
        m->stream = nullptr;
    }
    if (m->sound != -1) DeleteHandle(m->sound, 0, 0);
    m->sound = -1;
    m->theora = 0;
    TrackedFree(m->memoryCopy);
    m->memoryCopy = nullptr;
    // A Theora movie sets frameNotOwned because its frame image comes from the decoder; only
    // pixels held in the record's own frameImage are freed here.
    if (!m->frameNotOwned && m->frameImage.pixels) FreeBaseImageCore(&m->frameImage);
    m->frameSource = nullptr;
    m->callback = nullptr;
    return 0;
}

// Opens the movie's data a second time, as a sound, from the path or from the memory copy. Failure
// is not an error for the movie, which then plays without sound.
void OpenTheoraSound(MovieHandle* m, const wchar_t* path, const void* image, int size) {
    SoundLoadParams params;
    InitSoundLoadParams(&params);
    params.keepOnDeleteAll = 1;
    params.decoderSkipFlags = -3;
    params.decoderVariant = 1;
    if (path) {
        params.dataType = 3;
        m->sound = CreateSoundFromFile(&params, path, 0, nullptr);
    } else {
        params.dataType = 2;
        m->sound = CreateSoundFromImage(&params, 1, -1, image, size, 1, 0, nullptr);
    }
    // Any negative result becomes exactly -1, since the other functions compare with -1 to see
    // whether there is a sound.
    if (m->sound < 0) {
        m->sound = -1;
        return;
    }
    m->soundLengthMs = GetSoundLengthMs(m->sound);
    m->soundFrequency = GetSoundFrequency(m->sound);
}

} // namespace

int InitMovieSystem() {
    if (g_MovieSystemStarted) return -1;
    if (RegisterHandleType(kHandleTypeMovie, sizeof(MovieHandle), kMaxMovies, &InitMovieRecord, &DeleteMovieRecord,
                           nullptr, L"Movie") < 0)
        return -1;
    g_MovieSystemStarted = 1;
    return 0;
}

int TermMovieSystem() {
    if (!g_MovieSystemStarted) return -1;
    UnregisterHandleType(kHandleTypeMovie);
    ShutdownMediaFoundation();
    g_MovieSystemStarted = 0;
    return 0;
}

int InitMovieOpenParams(MovieOpenParams* params) {
    if (params == nullptr) return -1;
    *params = g_MovieOpenSettings;
    return 0;
}

// Tries the Theora decoder first and hands a file it refuses to the platform player. A memory
// image has no such second chance, so it fails if it is not Theora. On failure the handle is
// deleted and -1 returned; on success the movie is paused on return and needs PlayMovieHandle.
int OpenMovieHandle(int graph, const MovieOpenParams* options, const wchar_t* path, const void* image, int size,
                    int* width, int* height, int platformOption, void*, int async) {
    if (path == nullptr && (image == nullptr || size <= 0)) return -1;
    int handle = CreateHandle(kHandleTypeMovie, async, -1);
    if (handle < 0) return -1;
    auto* m = reinterpret_cast<MovieHandle*>(GetHandleObject(handle));
    m->graph = graph;
    if (options) m->options = *options;

    const StreamDataOps* ops = nullptr;
    if (path) {
        m->stream = FileStreamOpen(path, 0);
        ops = GetFileStreamOps();
    } else {
        // The caller may free its image once the graph is made.
        m->memoryCopy = TrackedAlloc(size_t(size), kSourceFile, __LINE__);
        // Without the copy the stream stays null, no decoder is made and the open fails below.
        if (m->memoryCopy) {
            std::memcpy(m->memoryCopy, image, size_t(size));
            m->stream = CreateMemoryStream(m->memoryCopy, uint32_t(size));
            m->memoryStream = 1;
            ops = GetMemoryStreamOps();
        }
    }
    if (m->stream) m->decoder = OpenTheoraDecoder(ops, m->stream, m->options.noYuvPlanes, async);
    // A refused stream is closed at once, because the platform player is given the path and not
    // this stream. The null keeps DeleteMovieRecord from closing it again.
    if (m->decoder == nullptr && m->stream) {
        if (m->memoryStream) FreeMemoryStream(m->stream);
        else FileStreamClose(m->stream);
        m->stream = nullptr;
    }

    if (m->decoder) {
        TheoraInfo info;
        GetTheoraInfo(m->decoder, &info);
        m->framesPerSecond = info.framesPerSecond;
        m->frameCount = info.frameCount;
        m->width = info.width;
        m->height = info.height;
        m->totalTimeMs = MsInIntRange(1000.0 / info.framesPerSecond * info.frameCount);
        OpenTheoraSound(m, path, m->memoryCopy, size);
        m->rate = 1.0;
        m->theora = 1;
        // Decides who repeats the sound. With a 10000 ms picture and 12000 ms of sound this is 1,
        // and the sound plays with the movie's own play type; otherwise it plays once and
        // AdvanceTheoraMovieAt restarts it at each wrap. Equal lengths give 0.
        m->soundLonger = m->sound != -1 && m->totalTimeMs < m->soundLengthMs ? 1 : 0;
        m->frameSource = GetTheoraFrameImage(m->decoder);
        m->frameNotOwned = 1;
    } else {
        int w = 0, h = 0;
        if (path == nullptr || OpenPlatformMovie(m, path, &w, &h, platformOption, 0, async) < 0) {
            AddLogLine(path == nullptr ? L"ムービーファイルオープン処理時に失敗しました\n"
                                       : L"ムービーファイルオープン処理時にエラーが発生しました\n");
            if (async) EndHandleAsyncLoad(handle);
            DeleteHandle(handle, 0, 0);
            return -1;
        }
        m->width = w;
        m->height = h;
        m->frameSource = &m->frameImage;
    }
    if (width) *width = m->width;
    if (height) *height = m->height;
    m->frameChanged = 0;
    // PlayMovieHandle does nothing unless paused is set, so a new movie has to start with it. With
    // playing at 0, ResumeAllMovies leaves the movie alone until it has been played.
    m->paused = 1;
    m->playing = 0;
    m->playType = 1;
    m->volume = 10000;
    // This comes after every field is filled, since it lets calls waiting in Record go on to use
    // them.
    if (async) EndHandleAsyncLoad(handle);
    return handle;
}

int PlayMovieHandle(int handle, int playType, int systemResume) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    if (playType == -1) playType = m->playType;
    // A system resume restarts only movies whose playing flag survived the pause, so one the
    // program paused itself or one that ended stays still.
    if (m->paused == 0 || (systemResume == 1 && m->playing == 0)) return 0;
    m->frameChanged = 0;
    m->paused = 0;
    m->playType = playType == 0 ? 1 : playType;
    m->playing = 1;
    if (m->theora) {
        // Restarting the clock here keeps the time spent paused out of the next advance.
        m->lastClock = GetMicrosecondCount();
        // A pause stopped the sound where the clock stood; the clock goes on
        // from there too while it still lies in the frame shown, so that
        // every pause does not put the picture behind its sound.
        const int current = GetTheoraCurrentFrame(m->decoder);
        uint64_t reached = MovieFrameAtUs(uint64_t(m->elapsed), ScaledFps(m->framesPerSecond));
        // Elapsed time is not reset when a loop wraps, so it is folded here as the advance does,
        // but by the new play type. With 300 frames, a loop paused at count 310 shows frame 10;
        // played on as a loop it matches and keeps its time, played once it clamps to 299,
        // differs, and the clock is set to the start of frame 10.
        if (m->frameCount > 0 && reached >= uint64_t(m->frameCount))
            reached = Loops(m) ? reached % uint64_t(m->frameCount) : uint64_t(m->frameCount - 1);
        if (m->elapsed < 0 || reached != uint64_t(current)) m->elapsed = FrameStartUs(current, m->framesPerSecond);
        if (m->sound != -1) PlaySoundHandle(m->sound, m->soundLonger ? m->playType : 1, 0);
    } else {
        PlayPlatformMovie(m, m->playType);
    }
    return 0;
}

int PauseMovieHandle(int handle, int systemPause) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    if (m->paused) return 0;
    if (m->theora) {
        // The shown frame catches up with the clock while the sound still
        // plays: on the last frame a sound that outlasts the picture keeps
        // the movie going, and stopped first it would end the movie there.
        AdvanceMovieFrame(handle);
        // The advance may have found the end.
        if (m->paused) return 0;
        if (m->sound != -1) StopSoundHandle(m->sound);
    } else if (PausePlatformMovie(m) < 0) {
        // When the platform player does not pause, the movie's flags stay as they were, though the
        // call still returns 0.
        return 0;
    }
    m->paused = 1;
    // A system pause leaves playing set, which is how ResumeAllMovies recognises the movies to
    // start again.
    if (!systemPause) m->playing = 0;
    return 0;
}

int SeekMovieHandle(int handle, int ms) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    // As in MarkMovieSurfaceLost, 0 makes the frame callback fill the graph again, which also
    // shows the new place of a paused movie.
    m->frameChanged = 0;
    if (!m->theora) return SeekPlatformMovie(m, ms) < 0 ? -1 : 0;
    if (ms < 0 || ms >= m->totalTimeMs) return -1;
    SetTheoraFrame(m->decoder, FrameSoughtTo(ms, m->framesPerSecond, m->frameCount));
    // The clock takes the start of the frame shown, not ms. At 30 frames a second 233 ms shows
    // frame 7, but 233000 microseconds count as frame 6, and the next advance would take that step
    // back for a wrap; the start of frame 7 is 233334.
    m->elapsed = FrameStartUs(GetTheoraCurrentFrame(m->decoder), m->framesPerSecond);
    // A paused movie's sound moves too: the next play starts both there. A
    // sound that ends before the picture waits at its end past it (the
    // sound refuses a place beyond its end and would stay where it was).
    if (m->sound != -1) {
        if (m->playing) StopSoundHandle(m->sound);
        SetSoundPositionMs(m->sound, std::min<int64_t>(ms, m->soundLengthMs));
        if (m->playing) PlaySoundHandle(m->sound, 1, 0);
    }
    return 0;
}

// For a Theora movie the rate scales the clock in the advance and the sound's frequency here. The
// frequency is worked out from the one read at open, so calls do not build up: 44100 at 1.5 gives
// 66150, and a later 1.0 gives 44100 again.
int SetMoviePlaybackRate(int handle, double rate) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    if (!m->theora) return SetPlatformMovieRate(m, rate);
    m->rate = rate;
    // A rate far above normal (a speed in the millions of percent) asks
    // for more than the int range; the sound then runs as fast as it can,
    // rather than keeping its old frequency.
    if (m->sound != -1)
        SetSoundFrequency(int(std::clamp(std::trunc(m->soundFrequency * rate), double(INT32_MIN), double(INT32_MAX))), m->sound);
    return 0;
}

// A Theora movie stopped by a system pause still reports 1, because only an ordinary pause or the
// end clears playing.
int GetMoviePlayState(int handle) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    return m->theora ? m->playing : GetPlatformMoviePlayState(m);
}

int GetMovieFrameCount(int handle) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    if (m->theora) return m->frameCount;
    if (m->platform.kind != 0) return int(GetPlatformMovieFrameCount(m));
    return -1;
}

// Advances the movie first, so asking for the time can change the frame, run the callback and end
// the movie. A Theora movie's answer is the start of the frame shown and moves in whole frames.
int GetMovieTimeMs(int handle) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    if (!m->theora) return GetPlatformMovieTimeMs(m);
    AdvanceMovieFrame(handle);
    return MsInIntRange(double(GetTheoraCurrentFrame(m->decoder)) * 1000.0 / m->framesPerSecond);
}

// For a Theora movie this is the length of one frame, not a position: 40000 at 25 frames a second.
int64_t GetMovieFrameTimeUs(int handle) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    if (!m->theora) return GetPlatformMovieFrameTimeUs(m);
    return int64_t(1000000.0 / m->framesPerSecond);
}

MovieHandle* GetMovieRecord(int handle) { return Record(handle); }

int MarkMovieSurfaceLost(int handle) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    // The frame callback refills the graph while no new frame was selected.
    m->frameChanged = 0;
    if (m->theora) MarkTheoraSurfaceLost(m->decoder);
    else MarkPlatformMovieFrameLost(m);
    return 0;
}

// Adds the time since lastClock to elapsed, turns it into a frame number and moves the decoder
// there. The callback runs even when the movie is paused or at its end, so the graph can still be
// refilled.
int AdvanceTheoraMovieAt(MovieHandle* m, int64_t now) {
    const double fps = m->framesPerSecond;
    const int count = m->frameCount;
    if (!m->paused && count > 0) {
        const uint64_t delta = uint64_t(now) - uint64_t(m->lastClock);
        // Near normal speed the time is added unscaled, free of rounding. Otherwise the rate
        // becomes a fixed-point factor: 1.5 is 98304, and 16000 microseconds count as 24000.
        if (m->rate < 0.999999999 || m->rate > 1.0000000001)
            m->elapsed += int64_t(delta * uint64_t(int64_t(m->rate * 65536)) / 65536);
        else
            m->elapsed += int64_t(delta);
        m->lastClock = now;
        uint64_t frame64 = MovieFrameAtUs(uint64_t(m->elapsed), ScaledFps(fps));
        if (frame64 >= uint64_t(count)) frame64 = Loops(m) ? frame64 % uint64_t(count) : uint64_t(count - 1);
        const int frame = int(frame64);
        const int current = GetTheoraCurrentFrame(m->decoder);
        if (frame != current) {
            m->frameChanged = 1;
            int steps;
            if (frame < current) {
                // The decoder is moved by a count of forward steps, so a lower frame number means
                // passing the end. From frame 298 of 300 to frame 1 takes 1 + 300 - 298 = 3 steps:
                // 299, 0, 1.
                steps = frame + count - current;
                if (!m->soundLonger && m->sound != -1) PlaySoundHandle(m->sound, 1, 1);
            } else {
                steps = frame - current;
            }
            AdvanceTheoraFrames(m->decoder, steps);
            m->lastFrameChange = now;
        } else if (frame == count - 1 && !Loops(m)) {
            // A movie played once ends only when an advance finds the last frame already shown and
            // no sound still running, so that frame is seen and a longer sound is heard out.
            if (m->sound == -1 || IsSoundHandlePlaying(m->sound) != 1) {
                m->playing = 0;
                m->paused = 1;
            }
        }
    }
    if (m->callback) {
        m->callback(m, m->callbackValue);
        m->callbackRan = 1;
    }
    return 0;
}

int AdvanceMovieFrame(int handle) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    if (m->theora) return AdvanceTheoraMovieAt(m, GetMicrosecondCount());
    return UpdatePlatformMovie(m);
}

int SetMovieFrameCallback(int handle, MovieFrameCallback callback, int userValue) {
    MovieHandle* m = Record(handle);
    if (!m) return -1;
    m->callback = callback;
    m->callbackValue = userValue;
    return 0;
}

namespace {
// Walks the nodes between the list's head and its tail, the node without a next. The next node is
// read before fn runs, because fn may reach a movie's callback, and results of fn are ignored.
template <class Fn> int ForEachMovie(Fn fn) {
    if (!g_MovieSystemStarted) return -1;
    HandleListNode* head = GetHandleTypeListHead(kHandleTypeMovie);
    if (!head) return -1;
    for (HandleListNode* n = head->next; n && n->next;) {
        HandleListNode* next = n->next;
        fn(n->handle);
        n = next;
    }
    return 0;
}
} // namespace

int PauseAllMovies() {
    return ForEachMovie([](int h) { PauseMovieHandle(h, 1); });
}

// The -1 keeps each movie's own play type, so loops go on as loops.
int ResumeAllMovies() {
    return ForEachMovie([](int h) { PlayMovieHandle(h, -1, 1); });
}

} // namespace DuZiz
