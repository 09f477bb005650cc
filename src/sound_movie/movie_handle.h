// Movie handles (handle type 6 "Movie"): a movie played into a graph. The
// front end opens a movie for a graph, installs its frame callback, and
// advances every shown movie once per frame; the advance picks the frame
// due by the microsecond clock and the playback rate (looping or stopping
// at the end, kept in step with the movie's sound) and calls the callback,
// which reads the frame source, the frame-changed flag and the plane graphs.
// Ogg Theora files go to the library's own decoder (theora_decoder.h);
// everything else to the platform players (movie_platform.h).
//
// Bad input: movie files are untrusted; a file no player accepts is logged
// and refused (-1). Every operation refuses a value that is not a live
// movie handle with -1. A movie opened from memory keeps its own copy of
// the image. A movie without a sound stream plays silently.
// Main thread only (the Theora decoder's thread is hidden behind its lock).
#pragma once
#include <cstdint>
#include "core/handle_manager.h"
#include "graphics/base_image.h"
#include "sound_movie/movie_platform.h"

namespace DuZiz {

struct TheoraDecoder;
struct MovieHandle;

using MovieFrameCallback = int (*)(MovieHandle* movie, int userValue);

// The three open options (all 0 in this program: nothing changes them).
struct MovieOpenParams {
    int rightHalfAlpha;        // each frame carries its alpha in its right half
    int frameAlpha;            // 32-bit platform frames are A8R8G8B8
    int noYuvPlanes;
};

struct MovieHandle {
    HandleHeader header;
    int graph;
    int playType;              // 1 once, 3 loop (bit 1 is the loop test)
    int theora;
    TheoraDecoder* decoder;
    void* stream;
    int memoryStream;
    void* memoryCopy;          // the movie's own copy of a memory image
    int64_t lastClock;         // microseconds
    int64_t elapsed;
    int64_t lastFrameChange;
    int totalTimeMs;
    int frameCount;
    double framesPerSecond;
    double rate;
    int sound;                 // -1 none
    int soundFrequency;
    int64_t soundLengthMs;
    int soundLonger;           // 1: the sound outlasts the picture
    int volume;                // 0-10000
    int width, height;
    MovieOpenParams options;
    int paused;
    int playing;
    int frameChanged;
    BaseImage frameImage;      // filled by a platform player
    BaseImage* frameSource;
    int frameNotOwned;
    int yPlaneGraph, uvPlaneGraph;
    MovieFrameCallback callback;
    int callbackValue;
    int callbackRan;
    PlatformMovie platform;
};

extern int g_MovieSystemStarted;
// The current movie settings that every open copies; nothing in the
// library changes them (they stay 0).
extern MovieOpenParams g_MovieOpenSettings;

// The movie clocks count frames at frames per second scaled by 65536: the
// frame that `elapsedUs` microseconds of play reach (before the end's clamp
// or the loop's wrap), and the first microsecond counted as `frame`. A
// frame's start rounded down would count as the frame before, which an
// advance takes for a wrap.
uint64_t MovieFrameAtUs(uint64_t elapsedUs, uint64_t scaledFps);
uint64_t MovieFrameStartUs(uint64_t frame, uint64_t scaledFps);

// Milliseconds as an int; a time beyond the int range (a frame rate of
// next to nothing in the file's header) stops at its end.
int MsInIntRange(double ms);

int InitMovieSystem();
int TermMovieSystem();
int InitMovieOpenParams(MovieOpenParams* params);

// path null: the image of `size` bytes in memory.
int OpenMovieHandle(int graph, const MovieOpenParams* options, const wchar_t* path, const void* image, int size,
                    int* width, int* height, int platformOption, void* request, int async);
int PlayMovieHandle(int handle, int playType, int systemResume);
int PauseMovieHandle(int handle, int systemPause);
int SeekMovieHandle(int handle, int ms);
int SetMoviePlaybackRate(int handle, double rate);
int GetMoviePlayState(int handle);
int GetMovieFrameCount(int handle);
int GetMovieTimeMs(int handle);
int64_t GetMovieFrameTimeUs(int handle);
MovieHandle* GetMovieRecord(int handle);
// The graphics back end released its device objects, and with them the
// frame the movie's graph showed: the next advance puts the frame shown into
// the graph again, also while the movie is paused or has ended.
int MarkMovieSurfaceLost(int handle);
int AdvanceMovieFrame(int handle);
int SetMovieFrameCallback(int handle, MovieFrameCallback callback, int userValue);
int PauseAllMovies();
int ResumeAllMovies();

// The advance of a Theora movie at the microsecond count `now` (the clock
// seam of AdvanceMovieFrame).
int AdvanceTheoraMovieAt(MovieHandle* movie, int64_t now);

} // namespace DuZiz
