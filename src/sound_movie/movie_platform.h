// The platform movie players: movies that are not Ogg Theora are played by
// Windows through a Media Foundation source reader, which the library
// drives frame by frame with its own clock, and when that cannot open the
// file, through a DirectShow filter graph. A file Media Foundation cannot
// open by its path, and a DirectShow movie inside the game's archives, are
// first copied to a temporary file ("tmp" prefix in the system's temporary
// folder) that lives while the movie is open; a failed open deletes it too.
//
// Bad input: what the platform hands back is checked (frame sizes, frame
// rates, buffer lengths) before it is used; a failed open releases what it
// made and answers -1.
// DirectShow's frames arrive on its streaming thread in the library's
// renderer filter (dshow_movie_render.h); the main thread picks up the
// newest one each frame. A DirectShow failure logs one line.
// Main thread (Media Foundation's reader is synchronous).
#pragma once
#include <cstdint>

struct IMFSourceReader;
struct IMFMediaType;
struct IGraphBuilder;
struct IMediaControl;
struct IMediaSeeking;
struct IBasicAudio;

namespace DuZiz {

struct MovieHandle;

struct PlatformMovie {
    int kind;                  // 0 none, 1 Media Foundation, 2 DirectShow
    int tempFile;              // 1 while a temporary copy exists
    wchar_t path[1536];
    // Media Foundation.
    IMFSourceReader* reader;
    IMFMediaType* currentType;
    IMFMediaType* requestedType;
    int width, height;
    uint32_t rateNumerator, rateDenominator;
    uint32_t aspectNumerator, aspectDenominator;
    int64_t duration;          // 100-ns units
    int64_t frameCount;
    int64_t frameDuration;     // 100-ns units
    int64_t lastTimestamp;
    int64_t lastFrame;         // -1 none
    int64_t targetFrame;
    int64_t lastClock, elapsed;
    int64_t lastFrameChange;
    double rate;
    int sound;
    int soundFrequency;
    int64_t soundLengthMs;
    uint8_t* rgb;
    int rgbPitch;
    uint8_t* yPlane;
    uint8_t* uvPlane;
    int planeWidth;            // width rounded up to 16
    int rgbUpToDate, planesUpToDate;
    // DirectShow.
    IGraphBuilder* graph;
    IMediaControl* control;
    IMediaSeeking* seeking;
    IBasicAudio* audio;
    class D_CMovieRender* renderer;
    int64_t stopPosition;      // 100-ns units; the frame count and duration are shared above
    int64_t stopReachedAt;     // microseconds when the position first reached the stop, 0 not yet
    int frameLost;             // 1: the graph lost the frame shown; the next update hands it over again
};

int OpenPlatformMovie(MovieHandle* movie, const wchar_t* path, int* width, int* height, int option, int sizeOnly,
                      int async);
int ClosePlatformMovie(MovieHandle* movie);
int PlayPlatformMovie(MovieHandle* movie, int playType);
int PausePlatformMovie(MovieHandle* movie);
int SeekPlatformMovie(MovieHandle* movie, int ms);
int SetPlatformMovieRate(MovieHandle* movie, double rate);
int GetPlatformMoviePlayState(MovieHandle* movie);
int SetMovieVolumePlatform(MovieHandle* movie, int volume);
int GetPlatformMovieTimeMs(MovieHandle* movie);
int64_t GetPlatformMovieFrameTimeUs(MovieHandle* movie);
int64_t GetPlatformMovieFrameCount(MovieHandle* movie);
int UpdatePlatformMovie(MovieHandle* movie);
// The graphics back end released its device objects, the plane graphs'
// textures and the graph's among them: the next update fills the planes
// and hands the frame shown to the callback again.
int MarkPlatformMovieFrameLost(MovieHandle* movie);
// The advance of a Media Foundation movie at the microsecond count `now`
// (the clock seam of UpdatePlatformMovie).
int UpdatePlatformMovieAt(MovieHandle* movie, int64_t now);

// The frame index of a sample time (100-ns units) at numerator /
// denominator frames per second, a quarter frame early counting as that
// frame.
int64_t MovieSampleFrameIndex(int64_t timestamp, int64_t frameDuration, uint32_t numerator, uint32_t denominator);

} // namespace DuZiz
